// Loading the reference tables, each beside its peer in the same run: the
// Earth-orientation table through the library's reader (the FORMAT line
// resolved once, every row checked), through the run-time format interpreter
// row by row (the reader it replaced), and through plain strtod and
// std::from_chars readers that take the same columns and check nothing; the
// gravity field to degree 360 and to degree 20 beside a plain reader of the
// whole file. Run from the source root (the tables are in KALDO/files/).
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/errorheap.h"
#include "core/textio.h"
#include "orbit/gravity.h"
#include "time_frames/eop.h"

namespace {

struct PlainRow {
  int mjd;
  double xp, yp, dUT1;
};

// The data rows of the default file (lines that start with a digit), read
// once so that the peers time the parsing alone.
const std::vector<std::string>& eopLines() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> out;
    std::ifstream in(astro::kDefaultEopFile);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line[0] >= '0' && line[0] <= '9') out.push_back(line);
    }
    return out;
  }();
  return lines;
}

void BM_EopTableLoad(benchmark::State& state) {
  for (auto _ : state) {
    astro::reop(0);  // a first load each time: a file read again only merges
    astro::seop(astro::kDefaultEopFile);
    if (astro::errorPending()) state.SkipWithError("the table did not load");
    benchmark::DoNotOptimize(astro::eopState().eopTable.data());
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<long>(astro::eopState().eopTable.size()));
}
BENCHMARK(BM_EopTableLoad)->Unit(benchmark::kMillisecond);

// The reader this replaced: every line read from the file and interpreted
// through the format text.
void BM_EopRowsThroughRunTimeFormat(benchmark::State& state) {
  const std::string format = "(3(I4),I7,2(F11.6),2(F12.7),2(F11.6),2(F11.6),2(F11.7),2(F12.6))";
  std::vector<PlainRow> rows;
  for (auto _ : state) {
    rows.clear();
    std::ifstream in(astro::kDefaultEopFile);
    std::string line;
    while (astro::readTextLine(in, line)) {
      int year = 0, month = 0, day = 0, mjd = 0;
      double xp = 0.0, yp = 0.0, dUT1 = 0.0;
      if (astro::readFormatted(line, format, {year, month, day, mjd, xp, yp, dUT1}) ==
              astro::ReadStatus::Ok &&
          mjd != 0) {
        rows.push_back({mjd, xp, yp, dUT1});
      }
    }
    benchmark::DoNotOptimize(rows.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(rows.size()));
}
BENCHMARK(BM_EopRowsThroughRunTimeFormat)->Unit(benchmark::kMillisecond);

// Plain readers of the same rows from the same file: the fixed columns of
// MJD, xp, yp and UT1 - UTC, no checks.
template <bool FromChars>
void plainReader(benchmark::State& state) {
  std::vector<PlainRow> rows;
  for (auto _ : state) {
    rows.clear();
    std::ifstream in(astro::kDefaultEopFile);
    std::string line;
    while (std::getline(in, line)) {
      if (line.size() < 53 || line[0] < '0' || line[0] > '9') continue;
      PlainRow row{};
      const char* text = line.c_str();
      if (FromChars) {
        auto field = [text](std::size_t first, std::size_t width, auto& value) {
          const char* begin = text + first;
          const char* end = begin + width;
          while (begin < end && *begin == ' ') ++begin;
          std::from_chars(begin, end, value);
        };
        field(12, 7, row.mjd);
        field(19, 11, row.xp);
        field(30, 11, row.yp);
        field(41, 12, row.dUT1);
      } else {
        row.mjd = static_cast<int>(std::strtol(line.substr(12, 7).c_str(), nullptr, 10));
        row.xp = std::strtod(line.substr(19, 11).c_str(), nullptr);
        row.yp = std::strtod(line.substr(30, 11).c_str(), nullptr);
        row.dUT1 = std::strtod(line.substr(41, 12).c_str(), nullptr);
      }
      rows.push_back(row);
    }
    benchmark::DoNotOptimize(rows.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(rows.size()));
}
void BM_EopRowsPlainStrtod(benchmark::State& state) {
  plainReader<false>(state);
}
void BM_EopRowsPlainFromChars(benchmark::State& state) {
  plainReader<true>(state);
}
BENCHMARK(BM_EopRowsPlainStrtod)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EopRowsPlainFromChars)->Unit(benchmark::kMillisecond);

// One row through the resolved layout against the same row through the
// format text: the per-row cost alone, file reading aside.
void BM_EopRowResolvedLayout(benchmark::State& state) {
  const astro::RecordLayout layout("(3(I4),I7,2(F11.6),2(F12.7))");
  const std::vector<std::string>& lines = eopLines();
  std::size_t k = 0;
  for (auto _ : state) {
    int year = 0, month = 0, day = 0, mjd = 0;
    double xp = 0.0, yp = 0.0, dUT1 = 0.0;
    layout.read(lines[k], {year, month, day, mjd, xp, yp, dUT1});
    benchmark::DoNotOptimize(dUT1);
    k = k + 1 < lines.size() ? k + 1 : 0;
  }
}
BENCHMARK(BM_EopRowResolvedLayout);

void BM_EopRowRunTimeFormat(benchmark::State& state) {
  const std::vector<std::string>& lines = eopLines();
  std::size_t k = 0;
  for (auto _ : state) {
    int year = 0, month = 0, day = 0, mjd = 0;
    double xp = 0.0, yp = 0.0, dUT1 = 0.0;
    astro::readFormatted(lines[k], "(3(I4),I7,2(F11.6),2(F12.7))",
                         {year, month, day, mjd, xp, yp, dUT1});
    benchmark::DoNotOptimize(dUT1);
    k = k + 1 < lines.size() ? k + 1 : 0;
  }
}
BENCHMARK(BM_EopRowRunTimeFormat);

void BM_LeapTableLoad(benchmark::State& state) {
  for (auto _ : state) {
    astro::rlps(0);
    astro::slps(astro::kDefaultLeapFile);
    benchmark::DoNotOptimize(astro::eopState().leapTable.data());
  }
}
BENCHMARK(BM_LeapTableLoad)->Unit(benchmark::kMicrosecond);

// The gravity field, checked, to the degree given.
void BM_GravityLoad(benchmark::State& state) {
  const int degree = static_cast<int>(state.range(0));
  for (auto _ : state) {
    astro::readGGM03C(degree);
    benchmark::DoNotOptimize(astro::gravityState().packedC.data());
  }
}
BENCHMARK(BM_GravityLoad)->Arg(360)->Arg(20)->Unit(benchmark::kMillisecond);

// A plain reader of the whole degree-360 file: four numbers a line, no checks.
void BM_GravityPlainReader360(benchmark::State& state) {
  std::vector<double> C(361 * 361), S(361 * 361);
  for (auto _ : state) {
    std::ifstream in(astro::gravityState().model1File);
    std::string line;
    while (std::getline(in, line)) {
      const char* at = line.c_str();
      char* end = nullptr;
      const long n = std::strtol(at, &end, 10);
      const long m = std::strtol(end, &end, 10);
      const double c = std::strtod(end, &end);
      const double s = std::strtod(end, &end);
      if (n >= 0 && n <= 360 && m >= 0 && m <= n) {
        C[static_cast<std::size_t>(n + 361 * m)] = c;
        S[static_cast<std::size_t>(n + 361 * m)] = s;
      }
    }
    benchmark::DoNotOptimize(C.data());
  }
}
BENCHMARK(BM_GravityPlainReader360)->Unit(benchmark::kMillisecond);

}  // namespace

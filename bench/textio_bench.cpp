// Speed of the text kit on the shapes that reports and file readers use.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/textio.h"

namespace {

void BM_FormatRecordReportLine(benchmark::State& state) {
  double x = 0.0;
  for (auto _ : state) {
    // The step comes before the call, so x is at least 1.25 and 1.0 / x never divides by zero.
    x += 1.25;
    benchmark::DoNotOptimize(
        astro::formatRecord("(2X,I5,2X,F10.3,3(1X,ES20.10))", {7, x, x * 3.0, -x, 1.0 / x}));
  }
}
BENCHMARK(BM_FormatRecordReportLine);

void BM_FormatF(benchmark::State& state) {
  double x = 0.0;
  for (auto _ : state) {
    x += 0.37;
    benchmark::DoNotOptimize(astro::formatF(x, 12, 4));
  }
}
BENCHMARK(BM_FormatF);

void BM_ListReaderMatrixRows(benchmark::State& state) {
  std::string text;
  // Each row holds six numbers and mixes blank and comma separators, D and e exponents and plain
  // integers.
  for (int i = 0; i < 1000; ++i) text += " 1.25 2.5D3, 3.75e-2 4 5.125 6\n";
  for (auto _ : state) {
    // A reader is built for each iteration because the loop below runs it until the status is no
    // longer Ok, so its construction is timed too.
    astro::ListReader reader(text);
    std::vector<double> row(6);
    while (reader.readArray(row) == astro::ReadStatus::Ok) benchmark::DoNotOptimize(row.data());
  }
}
BENCHMARK(BM_ListReaderMatrixRows);

void BM_ReadFormattedRecord(benchmark::State& state) {
  // The columns follow the format below: "   42" for I5, "     12345" for F10.3, "  1.5D3" for
  // D7.1, one skipped blank, then "name".
  const std::string record = "   42     12345  1.5D3 name";
  for (auto _ : state) {
    int i = 0;
    double x = 0, y = 0;
    std::string name;
    benchmark::DoNotOptimize(astro::readFormatted(record, "(I5,F10.3,D7.1,1X,A4)", {i, x, y, name}));
  }
}
BENCHMARK(BM_ReadFormattedRecord);

}  // namespace

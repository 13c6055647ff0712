// SGP4/SDP4 propagations per second on one core, on the verification set and
// on the whole catalogue "files/input/tle_20240410.txt" (scripts/setup writes
// it) at 1-minute steps over a day, near-Earth and deep-space objects
// apart; and the whole-catalogue prediction products. Run from the source
// root. The goal: under 265 ns a near-Earth and 415 ns a deep-space
// propagation, with no allocation and no file access in the loop (the
// "allocations" counter counts operator new calls inside the loop).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "core/textio.h"
#include "tle/sgp4.h"
#include "tle/sgp4_tle.h"
#include "tle/tle.h"

namespace {
std::atomic<long> allocationCount{0};
}

void* operator new(std::size_t size) {
  allocationCount.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using astro::TYPE_SGP4REC;

struct SetUpObjects {
  std::vector<TYPE_SGP4REC> nearEarth, deepSpace;
};

// Every element set of a catalogue set up with the WGS-72 constants.
SetUpObjects setUpCatalogue(const std::vector<std::pair<std::string, std::string>>& sets) {
  SetUpObjects out;
  std::ostringstream quiet;
  astro::setConsole(&quiet);
  for (const auto& lines : sets) {
    astro::sgp4Record().operationMode = 'i';
    double start, stop, step;
    int status;
    astro::initSgp4FromTle(0, 'c', ' ', astro::SGP4_WGS72, lines.first, lines.second, start, stop,
                           step, status);
    if (status != 0) continue;
    (astro::sgp4Record().method == 'd' ? out.deepSpace : out.nearEarth)
        .push_back(astro::sgp4Record());
  }
  astro::setConsole(nullptr);
  return out;
}

std::vector<std::pair<std::string, std::string>> readLines(const std::string& file) {
  std::vector<std::pair<std::string, std::string>> sets;
  std::ifstream in(file);
  std::string line, first;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("1 ", 0) == 0) first = line;
    if (line.rfind("2 ", 0) == 0 && !first.empty()) sets.emplace_back(first, line);
  }
  return sets;
}

const SetUpObjects& catalogue() {
  static const SetUpObjects objects = setUpCatalogue(readLines("files/input/tle_20240410.txt"));
  return objects;
}

const SetUpObjects& verification() {
  static const SetUpObjects objects = setUpCatalogue(readLines("tests/data/tle/SGP4-VER.TLE"));
  return objects;
}

// Each object at 1-minute steps over a day from its epoch.
void propagateDay(benchmark::State& state, const std::vector<TYPE_SGP4REC>& objects) {
  if (objects.empty()) {
    state.SkipWithError("no element sets (run scripts/setup)");
    return;
  }
  std::vector<TYPE_SGP4REC> work = objects;
  long propagations = 0, allocations = 0;
  double sink = 0.0;
  for (auto _ : state) {
    const long before = allocationCount.load();
    for (TYPE_SGP4REC& rec : work) {
      double r[3], v[3];
      int code;
      for (int minute = 0; minute < 1440; ++minute) {
        astro::propagateSgp4(rec, astro::SGP4_WGS72, minute, r, v, code);
        sink += r[0];
      }
      propagations += 1440;
    }
    allocations += allocationCount.load() - before;
  }
  benchmark::DoNotOptimize(sink);
  state.SetItemsProcessed(propagations);
  state.counters["ns_per_propagation"] = benchmark::Counter(
      static_cast<double>(propagations), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["objects"] = static_cast<double>(objects.size());
  state.counters["allocations"] = static_cast<double>(allocations);
}

void BM_Sgp4CatalogueNearEarth(benchmark::State& state) { propagateDay(state, catalogue().nearEarth); }
void BM_Sgp4CatalogueDeepSpace(benchmark::State& state) { propagateDay(state, catalogue().deepSpace); }
void BM_Sgp4VerificationNearEarth(benchmark::State& state) {
  propagateDay(state, verification().nearEarth);
}
void BM_Sgp4VerificationDeepSpace(benchmark::State& state) {
  propagateDay(state, verification().deepSpace);
}
BENCHMARK(BM_Sgp4CatalogueNearEarth)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Sgp4CatalogueDeepSpace)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Sgp4VerificationNearEarth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sgp4VerificationDeepSpace)->Unit(benchmark::kMillisecond);

// The products of the whole catalogue: every object at 1-minute steps over
// the day of 10 April 2024 in the inertial frame, or in TEME of date as
// SGP4 gives it (kept in memory, then released), and the states at epoch
// written to files/output/TLEPV0.txt. The two predictions side by side give
// the cost of the inertial frame beyond SGP4 itself. With a stride, every
// stride-th object only.
void predictCatalogue(benchmark::State& state, int frameMode, int stride = 1) {
  std::ostringstream quiet;
  astro::setConsole(&quiet);
  std::vector<astro::TYPE_TLE> records;
  const int read = astro::TLE_readFile(30000, records, "files/input/tle_20240410.txt");
  if (read == 0) {
    astro::setConsole(nullptr);
    state.SkipWithError("no catalogue (run scripts/setup)");
    return;
  }
  std::vector<astro::TYPE_TLE> chosen;
  for (int i = 0; i < read; i += stride) chosen.push_back(records[static_cast<std::size_t>(i)]);
  records.swap(chosen);
  const int count = static_cast<int>(records.size());
  std::vector<double> times;
  for (int minute = 0; minute < 1440; ++minute) times.push_back(60410.0 + minute / 1440.0);
  for (auto _ : state) {
    astro::TLE_orbitPrediction(count, records, 1440, times, frameMode, false, true);
    quiet.str("");
  }
  astro::setConsole(nullptr);
  state.SetItemsProcessed(state.iterations() * count * 1440L);
  state.counters["objects"] = count;
}

void BM_CataloguePrediction(benchmark::State& state) {
  predictCatalogue(state, astro::TLE_FRAME_INERTIAL);
}
BENCHMARK(BM_CataloguePrediction)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CataloguePredictionTeme(benchmark::State& state) {
  predictCatalogue(state, astro::TLE_FRAME_TEME);
}
BENCHMARK(BM_CataloguePredictionTeme)->Unit(benchmark::kMillisecond)->Iterations(1);

// Every 20th object in both frames, one prediction each: short enough to
// count under callgrind, where the J2000 run's instructions less the TEME
// run's are the inertial frame's cost, whatever this machine's load.
void BM_CatalogueSampleJ2000(benchmark::State& state) {
  predictCatalogue(state, astro::TLE_FRAME_INERTIAL, 20);
}
BENCHMARK(BM_CatalogueSampleJ2000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CatalogueSampleTeme(benchmark::State& state) {
  predictCatalogue(state, astro::TLE_FRAME_TEME, 20);
}
BENCHMARK(BM_CatalogueSampleTeme)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CatalogueStatesAtEpoch(benchmark::State& state) {
  std::ostringstream quiet;
  astro::setConsole(&quiet);
  std::vector<astro::TYPE_TLE> records;
  const int count = astro::TLE_readFile(30000, records, "files/input/tle_20240410.txt");
  std::filesystem::create_directories("files/output");
  for (auto _ : state) {
    astro::TLE_savePV0(count, records, astro::TLE_FRAME_INERTIAL);
    quiet.str("");
  }
  astro::setConsole(nullptr);
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["objects"] = count;
}
BENCHMARK(BM_CatalogueStatesAtEpoch)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

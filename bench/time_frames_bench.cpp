// Conversions per second of the Earth-fixed/inertial chain and of the time
// value. Run from the source root (the chain reads KALDO/files/).
#include <benchmark/benchmark.h>

#include "time_frames/eciecef.h"
#include "time_frames/eop.h"
#include "time_frames/time.h"

namespace {

// One station position and velocity, Earth-fixed to inertial, at dates
// spread over the Earth-orientation table.
void BM_ecefToEciPV(benchmark::State& state) {
  const astro::Vec3 r{0.6, 0.5, 0.6}, v{0.0, 0.0, 0.0};
  astro::Vec3 rOut{}, vOut{};
  astro::ecefToEciPV(58000.0, r, v, rOut, vOut);  // loads the tables once
  double mjd = 57760.0;
  for (auto _ : state) {
    astro::ecefToEciPV(mjd, r, v, rOut, vOut);
    benchmark::DoNotOptimize(vOut);
    mjd += 0.37;
    if (mjd > 59900.0) mjd = 57760.0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ecefToEciPV);

// The same late in the table, where a scan from the start would cost most.
void BM_ecefToEciPVLateInTable(benchmark::State& state) {
  const astro::Vec3 r{0.6, 0.5, 0.6}, v{0.0, 0.0, 0.0};
  astro::Vec3 rOut{}, vOut{};
  for (auto _ : state) {
    astro::ecefToEciPV(59911.3, r, v, rOut, vOut);
    benchmark::DoNotOptimize(vOut);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ecefToEciPVLateInTable);

void BM_syne(benchmark::State& state) {
  double mjd = 57760.0;
  for (auto _ : state) {
    astro::syne(mjd);
    benchmark::DoNotOptimize(astro::eopState().eopDUT1);
    mjd += 0.37;
    if (mjd > 59900.0) mjd = 57760.0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_syne);

void BM_timeToGPST(benchmark::State& state) {
  double week = 0.0, sow = 0.0;
  for (auto _ : state) {
    astro::TYPE_T t = astro::timeFromMJD(59000.25);
    t.toGPST(week, sow);
    benchmark::DoNotOptimize(sow);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_timeToGPST);

void BM_show(benchmark::State& state) {
  const astro::TYPE_T t = astro::timeFromMJD(59000.123456);
  for (auto _ : state) benchmark::DoNotOptimize(t.show());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_show);

}  // namespace

// Cost of the determination's inner pieces: one f and g series with the Moon
// and Sun evaluated at the call (the public form) against one with them
// given (what every pass of the fit evaluates), a whole determination of the
// shipped 40-observation sample, and the error heap's check-in and check-out.
// Run from the source root (the determination reads KALDO/files/).
#include <benchmark/benchmark.h>

#include <array>

#include "core/errorheap.h"
#include "iod/iodor.h"
#include "objects/access.h"

namespace {

constexpr double kEpoch = 59400.5787037037;
const std::array<double, 6> kState = {0.55, -0.71, 0.61, 0.52, 0.49, -0.11};

void BM_FGSeriesMoonAndSunAtEachCall(benchmark::State& state) {
  double tau = 0.0;
  for (auto _ : state) {
    double fx, gx, fy, gy, fz, gz;
    astro::calFGSeries_IODor(kEpoch, tau, kState, true, true, true, false, 0.0, fx, gx, fy, gy, fz,
                             gz);
    benchmark::DoNotOptimize(gz);
    tau = tau < 0.5 ? tau + 1e-3 : 0.0;
  }
}
BENCHMARK(BM_FGSeriesMoonAndSunAtEachCall);

void BM_FGSeriesMoonAndSunGiven(benchmark::State& state) {
  const astro::ThirdBodies bodies = astro::thirdBodiesAt_IODor(kEpoch, true, true);
  double tau = 0.0;
  for (auto _ : state) {
    double fx, gx, fy, gy, fz, gz;
    astro::calFGSeries_IODor(bodies, tau, kState, true, true, true, false, 0.0, fx, gx, fy, gy, fz,
                             gz);
    benchmark::DoNotOptimize(gz);
    tau = tau < 0.5 ? tau + 1e-3 : 0.0;
  }
}
BENCHMARK(BM_FGSeriesMoonAndSunGiven);

// The determination of the sample's orbit from its 40 observations (tables
// loaded by the first run, outside the timing).
void BM_DetermineSampleOrbit(benchmark::State& state) {
  astro::TYPE_STATION station;
  station.id = 1;
  station.lon = 116.0;
  station.lat = 40.0;
  station.alt = 50.0;
  station.station_geodeticToECEF();
  astro::TYPE_SATELLITE satellite;
  astro::TYPE_T epoch;
  epoch.setMJD(60000.0);
  astro::TYPE_SATELLITE::InitArgs args;
  args.id = 1;
  args.eleType = 1;
  args.propagator = "two-body";
  satellite.sat_init(epoch, {1.2, 0.001, 0.785, 0.0, 0.0, 0.0}, args);
  astro::TYPE_ACCESS access;
  access.obsType = astro::OBS_AZIMUTH_ELEVATION;
  access.readData("files/input/sample_ah.txt", true, 5);
  astro::sortObservations(access);
  astro::TYPE_IODOR problem;
  problem.init_IODor(access.time[0].mjd, station, satellite, access);
  problem.solve_IODor();
  for (auto _ : state) {
    problem.init_IODor(access.time[0].mjd, station, satellite, access);
    if (!problem.solve_IODor()) state.SkipWithError("the determination failed");
    benchmark::DoNotOptimize(astro::iodorState().solvedState);
  }
}
BENCHMARK(BM_DetermineSampleOrbit)->Unit(benchmark::kMicrosecond);

// One check-in and check-out of a routine code.
void BM_RoutineScope(benchmark::State& state) {
  for (auto _ : state) {
    astro::RoutineScope scope("bnch");
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RoutineScope);

}  // namespace

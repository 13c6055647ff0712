// Cost of the force models and of the numerical propagator.
#include <benchmark/benchmark.h>

#include <cmath>

#include "orbit/gravity.h"
#include "orbit/propagator.h"
#include "orbit/two_body.h"

namespace {

void loadField() {
  astro::GravityState& s = astro::gravityState();
  if (!s.loaded) {
    astro::readGGM03C();
    s.loaded = true;
  }
}

// The spherical-harmonic sum alone, 20 x 20, at an Earth-fixed position.
void BM_Gravity20x20EarthFixed(benchmark::State& state) {
  loadField();
  double r[3] = {0.61, -0.52, 0.71};
  double acc[3];
  for (auto _ : state) {
    astro::gravityAccelerationEarthFixed(r, 20, true, acc);
    benchmark::DoNotOptimize(acc);
    r[0] += 1e-12;
  }
}
BENCHMARK(BM_Gravity20x20EarthFixed);

// The whole field term: inertial to Earth-fixed rotation, sum, and back.
void BM_Gravity20x20Inertial(benchmark::State& state) {
  loadField();
  double r[3] = {3900.0, -3300.0, 4500.0};
  double acc[3];
  double mjd = 60000.1;
  for (auto _ : state) {
    astro::aspherical_perturbation(mjd, 20, 1, r, acc);
    benchmark::DoNotOptimize(acc);
    mjd += 1e-9;
  }
}
BENCHMARK(BM_Gravity20x20Inertial);

// One day of a 500 km orbit with 20 x 20 gravity, Sun, Moon, drag and
// radiation pressure, in the nonsingular form the satellites use and in
// Cartesian form.
void BM_OneDay500km(benchmark::State& state, int mode) {
  const int switches[8] = {1, 1, 0, 1, 0, 1, 1, 0};
  const double kep[6] = {(6378.1363 + 500.0) / 6378.1363, 0.001, 0.9, 0.3, 1.1, 0.2};
  double initial[6];
  if (mode == astro::ELE_CARTESIAN) {
    astro::keplerToPV(kep, initial);
  } else {
    astro::keplerToNonsingular1(kep, initial);
  }
  double out[6];
  for (auto _ : state) {
    double start[6];
    for (int i = 0; i < 6; ++i) start[i] = initial[i];
    const bool ok = astro::numericalPrediction(switches, 20, 2.2, 0.02, 130.0, 15.0, 0.5, 0.02,
                                               mode, nullptr, start, 60000.0, 1.0, out);
    if (!ok) state.SkipWithError("propagation failed");
    benchmark::DoNotOptimize(out);
  }
  state.counters["steps"] = static_cast<double>(astro::propagatorState().acceptedSteps);
  state.counters["halvings"] = static_cast<double>(astro::propagatorState().rejectedSteps);
}
BENCHMARK_CAPTURE(BM_OneDay500km, elements, astro::ELE_NONSINGULAR1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OneDay500km, cartesian, astro::ELE_CARTESIAN)->Unit(benchmark::kMillisecond);

}  // namespace

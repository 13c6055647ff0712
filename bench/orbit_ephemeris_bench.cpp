// Cost of one geocentric Sun or Moon state from the open JPL DE file with its
// data record already in memory (run from the source root, where
// KALDO/files/JPLEPH_DE440 lies), and of the two-body conversions.
#include <benchmark/benchmark.h>

#include "orbit/jpl_ephemeris.h"
#include "orbit/planets.h"
#include "orbit/two_body.h"

namespace {

// Dates inside one 32-day record: every call interpolates, none reads the file.
constexpr double kRecordStart = 2451536.5;

void readerState(benchmark::State& state, int target) {
  double pv[6];
  astro::getJplPV(kRecordStart + 1.0, target, astro::BODY_EARTH, pv,
                  astro::EphemerisUnits::KmSecond);
  double offset = 0.0;
  for (auto _ : state) {
    offset = offset < 30.0 ? offset + 0.001 : 0.0;
    astro::getJplPV(kRecordStart + 1.0 + offset, target, astro::BODY_EARTH, pv,
                    astro::EphemerisUnits::KmSecond);
    benchmark::DoNotOptimize(pv);
  }
}

void BM_GeocentricSun(benchmark::State& state) { readerState(state, astro::BODY_SUN); }
void BM_GeocentricMoon(benchmark::State& state) { readerState(state, astro::BODY_MOON); }

void BM_PlanetsPVMoon(benchmark::State& state) {
  double pv[6];
  double offset = 0.0;
  for (auto _ : state) {
    offset = offset < 30.0 ? offset + 0.001 : 0.0;
    astro::planetsPV(51536.0 + 1.0 + offset, astro::BODY_EARTH, astro::BODY_MOON, pv);
    benchmark::DoNotOptimize(pv);
  }
}

// One item of 13 coefficients in two sub-intervals, position and velocity, at
// a new time each call (the polynomial tables are rebuilt every time).
void BM_ChebyshevItem(benchmark::State& state) {
  double coefficients[13 * 3 * 2];
  for (int k = 0; k < 13 * 3 * 2; ++k) coefficients[k] = 1.0 / (k + 1);
  double out[6];
  double t[2] = {0.0, 32.0};
  for (auto _ : state) {
    t[0] = t[0] < 0.999 ? t[0] + 0.000123 : 0.0;
    astro::interpolateChebyshev(coefficients, t, 13, 3, 2, 2, out);
    benchmark::DoNotOptimize(out);
  }
}

void BM_KeplerToPV(benchmark::State& state) {
  double kep[6] = {4.17, 0.74, 1.1, 3.0, 4.7, 0.2};
  double pv[6];
  for (auto _ : state) {
    kep[5] += 0.01;
    astro::keplerToPV(kep, pv);
    benchmark::DoNotOptimize(pv);
  }
}

void BM_PVToKepler(benchmark::State& state) {
  const double kep[6] = {4.17, 0.74, 1.1, 3.0, 4.7, 0.2};
  double pv[6], back[6];
  astro::keplerToPV(kep, pv);
  for (auto _ : state) {
    astro::pvToKepler(pv, back);
    benchmark::DoNotOptimize(back);
  }
}

BENCHMARK(BM_GeocentricSun);
BENCHMARK(BM_GeocentricMoon);
BENCHMARK(BM_PlanetsPVMoon);
BENCHMARK(BM_ChebyshevItem);
BENCHMARK(BM_KeplerToPV);
BENCHMARK(BM_PVToKepler);

}  // namespace

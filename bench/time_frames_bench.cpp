// Conversions per second of the Earth-fixed/inertial chain, of the frame
// registry (J2000 to the Earth-fixed frame) and, where ERFA is installed, of
// ERFA's IAU 1976/1980 chain in the same program; and of the time value. Run
// from the source root (the chains read KALDO/files/).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "time_frames/eciecef.h"
#include "time_frames/eop.h"
#include "time_frames/frames.h"
#include "time_frames/instant.h"
#include "time_frames/time.h"

#ifdef ASTRO_HAVE_ERFA
#include <erfa.h>
#endif

namespace {

// The dates of every chain: spread over the Earth-orientation table.
double nextDate(double mjd) {
  mjd += 0.37;
  return mjd > 59900.0 ? 57760.0 : mjd;
}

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

// A station and a satellite at one epoch: the instant resolved once and
// shared by both conversions (two conversions per iteration).
void BM_sharedInstantTwoConversions(benchmark::State& state) {
  const astro::Vec3 station{0.6, 0.5, 0.6}, zero{0.0, 0.0, 0.0};
  const astro::Vec3 satellite{1.1, -0.3, 0.2}, velocity{0.1, 0.8, 0.3};
  astro::Vec3 rOut{}, vOut{};
  double mjd = 57760.0;
  for (auto _ : state) {
    const astro::ResolvedInstant instant = astro::resolveInstant(mjd);
    astro::ecefToEciPV(instant, station, zero, rOut, vOut);
    benchmark::DoNotOptimize(vOut);
    astro::eciToEcefPV(instant, satellite, velocity, rOut, vOut);
    benchmark::DoNotOptimize(vOut);
    mjd = nextDate(mjd);
  }
  state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(BM_sharedInstantTwoConversions);

// One conversion through the frame registry per iteration, from a time set
// at dates spread over the Earth-orientation table.
void fcpvFromTo(benchmark::State& state, std::int32_t from, std::int32_t to) {
  astro::TYPE_FRAME source, target;
  astro::makeFrame(source, 3, from);
  astro::makeFrame(target, 3, to);
  const astro::Vec3 r{1.1, -0.3, 0.2}, v{0.1, 0.8, 0.3};
  astro::Vec3 rOut{}, vOut{};
  double mjd = 57760.0;
  for (auto _ : state) {
    astro::TYPE_TIMESET ts;
    ts.utc = ts.ut1 = mjd;
    ts.tt = ts.tdb = mjd + 69.184 / 86400.0;
    astro::fcpv(ts, source, target, r, v, rOut, vOut, 6378136.3, 806.8109913067326);
    benchmark::DoNotOptimize(vOut);
    mjd = nextDate(mjd);
  }
  state.SetItemsProcessed(state.iterations());
}

// The registry: J2000 to the Earth-fixed frame (fc01, analytic rates) from a
// time set, as the TLE and attitude work call it.
void BM_fcpvJ2000ToWGS84(benchmark::State& state) {
  fcpvFromTo(state, astro::FRAME_J2000, astro::FRAME_WGS84);
}
BENCHMARK(BM_fcpvJ2000ToWGS84);

// TEME of date to J2000 through the registry (cell 5 inverted).
void BM_fcpvTemeToJ2000(benchmark::State& state) {
  fcpvFromTo(state, astro::FRAME_TEME_OF_DATE, astro::FRAME_J2000);
}
BENCHMARK(BM_fcpvTemeToJ2000);

#ifdef ASTRO_HAVE_ERFA
// ERFA's chain for the same conversion (Earth-fixed to inertial position and
// velocity), with the same Earth-orientation lookup: precession-nutation
// matrix, apparent sidereal time, polar motion, and the velocity from an
// analytic Earth rate.
void BM_erfaChainPnm80(benchmark::State& state) {
  double r[3] = {0.6, 0.5, 0.6};
  double mjd = 57760.0;
  astro::loadReferenceTables();
  for (auto _ : state) {
    const astro::EopValues eop = astro::lookupEop(mjd).values;
    const double ut1 = mjd + eop.dUT1 / 86400.0, tt = mjd + 69.184 / 86400.0;
    double npb[3][3], pom[3][3], c2t[3][3];
    eraPnm80(2400000.5, tt, npb);
    eraCr(npb, c2t);
    eraRz(eraGst94(2400000.5, ut1), c2t);
    eraPom00(eop.xp, eop.yp, 0.0, pom);
    eraRxr(pom, c2t, c2t);
    double rInertial[3], pomT[3][3], rTod[3], vTod[3], vInertial[3];
    eraTrxp(c2t, r, rInertial);
    eraTr(pom, pomT);
    eraRxp(pomT, r, rTod);  // Earth-fixed before polar motion
    double spin[3] = {-7.292115855306589e-5 * rTod[1] * 806.8109913067326,
                      7.292115855306589e-5 * rTod[0] * 806.8109913067326, 0.0};
    double turned[3][3];
    eraCr(npb, turned);
    eraRz(eraGst94(2400000.5, ut1), turned);
    eraTrxp(turned, spin, vTod);
    eraCp(vTod, vInertial);
    benchmark::DoNotOptimize(rInertial);
    benchmark::DoNotOptimize(vInertial);
    mjd = nextDate(mjd);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_erfaChainPnm80);

// ERFA's leaner chain: one full nutation, the precession matrix, the
// nutation matrix and GMST 1982 with the equation of the equinoxes.
void BM_erfaChainNut80(benchmark::State& state) {
  double r[3] = {0.6, 0.5, 0.6};
  double mjd = 57760.0;
  astro::loadReferenceTables();
  for (auto _ : state) {
    const astro::EopValues eop = astro::lookupEop(mjd).values;
    const double ut1 = mjd + eop.dUT1 / 86400.0, tt = mjd + 69.184 / 86400.0;
    double dpsi = 0.0, deps = 0.0, p[3][3], n[3][3], np[3][3], pom[3][3], c2t[3][3];
    eraNut80(2400000.5, tt, &dpsi, &deps);
    const double epsa = eraObl80(2400000.5, tt);
    eraPmat76(2400000.5, tt, p);
    eraNumat(epsa, dpsi, deps, n);
    eraRxr(n, p, np);
    const double gast = eraGmst82(2400000.5, ut1) + dpsi * std::cos(epsa);
    eraCr(np, c2t);
    eraRz(gast, c2t);
    eraPom00(eop.xp, eop.yp, 0.0, pom);
    eraRxr(pom, c2t, c2t);
    double rInertial[3], rTod[3], pomT[3][3], vInertial[3], turned[3][3];
    eraTrxp(c2t, r, rInertial);
    eraTr(pom, pomT);
    eraRxp(pomT, r, rTod);
    double spin[3] = {-7.292115855306589e-5 * rTod[1] * 806.8109913067326,
                      7.292115855306589e-5 * rTod[0] * 806.8109913067326, 0.0};
    eraCr(np, turned);
    eraRz(gast, turned);
    eraTrxp(turned, spin, vInertial);
    benchmark::DoNotOptimize(rInertial);
    benchmark::DoNotOptimize(vInertial);
    mjd = nextDate(mjd);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_erfaChainNut80);
#endif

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

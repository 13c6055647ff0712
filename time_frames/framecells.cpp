// time_frames/framecells.cpp
#include "time_frames/framecells.h"

#include <cmath>

#include "core/errorheap.h"
#include "time_frames/iau1980.h"
#include "time_frames/iau2000.h"

namespace astro {

namespace {

constexpr double kMjdZero = 2400000.5;
constexpr double kSecondsPerDay = 86400.0;

// Appends a node whose axis is known to be valid.
void push(TYPE_ROTSERIES& series, int axis, double angle, double rate) {
  series.nodes.push_back({axis, angle, rate});
}

// A new cell result: empty series, zero offsets.
void start(TYPE_ROTSERIES& series, Vec3& offset, Vec3& offsetRate) {
  series.nodes.clear();
  offset = {0.0, 0.0, 0.0};
  offsetRate = {0.0, 0.0, 0.0};
}

// The pole of the instant: zero when the cells do not apply polar motion.
EopValues poleOf(const ResolvedInstant& instant) {
  EopValues eop = instant.eop;
  if (!usePolarMotion) eop.xp = eop.yp = eop.xpRate = eop.ypRate = 0.0;
  return eop;
}

// The full IAU 1980 nutation at the instant's TDB, evaluated once and kept
// by the instant for every cell that asks.
void nutation80At(const ResolvedInstant& instant, double& dpsi, double& deps) {
  InstantDerived& derived = instant.derived;
  if (!derived.nutation80Ready) {
    calNutation80(kMjdZero, instant.ts.tdb, derived.dpsi80, derived.deps80);
    derived.nutation80Ready = true;
  }
  dpsi = derived.dpsi80;
  deps = derived.deps80;
}

// g80e at the instant's TDB and UT1 with the 20 terms, evaluated once and
// kept by the instant for fc01 and fc02; null, with the error pending, when
// g80e fails (under an error pending before it).
const Pn80Results* pn80At(const ResolvedInstant& instant) {
  InstantDerived& derived = instant.derived;
  if (!derived.pn80Ready || errorCode() > 0) {
    if (!g80e(instant.ts.tdb, instant.ts.ut1, 20, derived.pn80)) return nullptr;
    derived.pn80Ready = true;
  }
  return &derived.pn80;
}

// The six nodes from J2000 to true of date with the full IAU 1980 nutation;
// eps is the mean obliquity given by the caller.
void appendTrueOfDate(double tdb, double eps, double dpsi, double deps, TYPE_ROTSERIES& series) {
  double zeta = 0.0, z = 0.0, theta = 0.0;
  calPrecession80(2451545.0, 0.0, kMjdZero, tdb, zeta, z, theta);
  push(series, 3, -zeta, 0.0);
  push(series, 2, theta, 0.0);
  push(series, 3, -z, 0.0);
  push(series, 1, eps, 0.0);
  push(series, 3, -dpsi, 0.0);
  push(series, 1, -(eps + deps), 0.0);
}

}  // namespace

void fc01(const ResolvedInstant& instant, TYPE_ROTSERIES& series, Vec3& offset, Vec3& offsetRate) {
  RoutineScope scope("fc01");
  start(series, offset, offsetRate);
  const Pn80Results* pn = pn80At(instant);
  if (pn == nullptr) return scope.fail();
  if (!requireEarthOrientation(instant)) return scope.fail();
  const EopValues eop = poleOf(instant);
  // The sidereal angle turns with the Earth, the equation of the equinoxes
  // and UT1 - UTC (seconds per day to radians per second: 2 pi / 86400^2).
  const double gastRate = pn->earthRate + pn->eqEquinoxRate + eop.dUT1Rate * 8.416904185929442e-10;
  series.nodes.reserve(9);
  push(series, 3, -pn->zeta, -pn->zetaRate);
  push(series, 2, pn->theta, pn->thetaRate);
  push(series, 3, -pn->z, -pn->zRate);
  push(series, 1, pn->eps0, pn->eps0Rate);
  push(series, 3, -pn->dpsi, -pn->dpsiRate);
  push(series, 1, -pn->eps, -pn->epsRate);
  push(series, 3, pn->gast, gastRate);
  push(series, 2, -eop.xp, -eop.xpRate / kSecondsPerDay);
  push(series, 1, -eop.yp, -eop.ypRate / kSecondsPerDay);
}

void fc02(const ResolvedInstant& instant, TYPE_ROTSERIES& series, Vec3& offset, Vec3& offsetRate) {
  RoutineScope scope("fc02");
  start(series, offset, offsetRate);
  const double tdb = instant.ts.tdb;
  double dpsi = 0.0, deps = 0.0;
  nutation80At(instant, dpsi, deps);
  const Pn80Results* pn = pn80At(instant);
  if (pn == nullptr) return scope.fail();
  appendTrueOfDate(tdb, pn->eps0, dpsi, deps, series);
}

void fc03(const ResolvedInstant& instant, TYPE_ROTSERIES& series, Vec3& offset, Vec3& offsetRate) {
  RoutineScope scope("fc03");
  start(series, offset, offsetRate);
  const double tdb = instant.ts.tdb;
  double dpsi = 0.0, deps = 0.0;
  nutation80At(instant, dpsi, deps);
  const double eps = calMeanObliquity80(kMjdZero, tdb);
  appendTrueOfDate(tdb, eps, dpsi, deps, series);
  push(series, 3, dpsi * std::cos(eps + deps), 0.0);
}

void fc04(const ResolvedInstant& instant, TYPE_ROTSERIES& series, Vec3& offset, Vec3& offsetRate) {
  RoutineScope scope("fc04");
  start(series, offset, offsetRate);
  const double tdb = instant.ts.tdb;
  double dpsi = 0.0, deps = 0.0;
  nutation80At(instant, dpsi, deps);
  const double eps = calMeanObliquity80(kMjdZero, tdb);
  const double gast = calGAST80(kMjdZero, instant.ts.ut1, dpsi);
  if (!requireEarthOrientation(instant)) return scope.fail();
  const EopValues eop = poleOf(instant);
  push(series, 3, -dpsi * std::cos(eps + deps), 0.0);
  push(series, 3, gast, 7.292115855306529e-5);
  push(series, 2, -eop.xp, 0.0);
  push(series, 1, -eop.yp, 0.0);
}

void fc05(const ResolvedInstant& instant, TYPE_ROTSERIES& series, Vec3& offset, Vec3& offsetRate) {
  RoutineScope scope("fc05");
  start(series, offset, offsetRate);
  const double tdb = instant.ts.tdb;
  double dpsi = 0.0, deps = 0.0;
  calNutation2000B(tdb, kMjdZero, dpsi, deps);
  Precession2000 p;
  calPrecession2000(tdb, kMjdZero, p);
  if (!requireEarthOrientation(instant)) return scope.fail();
  const EopValues eop = poleOf(instant);
  const double sPrime = calSprime2000(tdb, kMjdZero);
  // The sidereal angle takes UT1 for the rotation and TT for its precession
  // and equation of the equinoxes.
  const double gst = calGST2000(instant.ts.ut1, kMjdZero, instant.ts.tt, kMjdZero, dpsi);
  series.nodes.reserve(14);
  push(series, 1, eop.yp, 0.0);
  push(series, 2, eop.xp, 0.0);
  push(series, 3, -sPrime, 0.0);
  push(series, 3, -gst, -7.292115855304869e-5);
  push(series, 1, p.epsA + deps, 0.0);
  push(series, 3, dpsi, 0.0);
  push(series, 1, -p.epsA, 0.0);
  push(series, 3, -p.chiA, 0.0);
  push(series, 1, p.omegaA, 0.0);
  push(series, 3, p.psiA, 0.0);
  push(series, 1, -p.eps0, 0.0);
  push(series, 1, p.depsBias, 0.0);
  push(series, 2, -p.dpsiBias * std::sin(p.eps0), 0.0);
  push(series, 3, -p.draBias, 0.0);
}

void fc06(const ResolvedInstant& instant, TYPE_ROTSERIES& series, Vec3& offset, Vec3& offsetRate) {
  RoutineScope scope("fc06");
  start(series, offset, offsetRate);
  if (!requireEarthOrientation(instant)) return scope.fail();
  const EopValues eop = poleOf(instant);
  push(series, 2, -eop.xp, -eop.xpRate / kSecondsPerDay);
  push(series, 1, -eop.yp, -eop.ypRate / kSecondsPerDay);
}

void fc07(const ResolvedInstant& instant, TYPE_ROTSERIES& series, Vec3& offset, Vec3& offsetRate) {
  RoutineScope scope("fc07");
  start(series, offset, offsetRate);
  const double tdb = instant.ts.tdb;
  double dpsi = 0.0, deps = 0.0;
  nutation80At(instant, dpsi, deps);
  const double eps = calMeanObliquity80(kMjdZero, tdb);
  push(series, 1, eps, 0.0);
  push(series, 3, -dpsi, 0.0);
  push(series, 1, -(eps + deps), 0.0);
}

}  // namespace astro

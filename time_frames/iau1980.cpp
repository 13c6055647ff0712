// time_frames/iau1980.cpp
#include "time_frames/iau1980.h"

#include <cmath>

#include "core/errorheap.h"
#include "time_frames/phasor.h"
#include "time_frames/time.h"
#include "time_frames/truncated80.h"
#include "core/units.h"

namespace astro {

namespace {

// Evaluates the IAU 1980 nutation together with precession, mean obliquity and sidereal time,
// along two separate paths. The functions from calNutation80 to calGAST80 take two-part Julian
// dates, keep no state and sum the full 106-term series; calGAST80 needs the dpsi that
// calNutation80 produced. s80e takes single-number dates, sums at most 20 terms and leaves angles
// with their rates per second in the one shared record of pn80State, which g80e copies out for its
// caller. Both paths draw on the same coefficient table but use different constants and
// truncations, so their results do not agree exactly.
constexpr double kTwoPi = TWO_PI;
constexpr double DAS2R = 4.84813681109536e-06;
constexpr double kJ2000 = 2451545.0;
constexpr double kDaysPerCentury = 36525.0;

// One term of the IAU 1980 nutation (Seidelmann 1982): multipliers of l, l',
// F, D, Omega; longitude coefficient and its rate, obliquity coefficient and
// its rate, in 0.0001 arcsecond, the rates as ten times the published values
// (for time in units of ten Julian centuries).
struct Term80 {
  int multipliers[5];
  double sinCoefficient;
  double sinRate;
  double cosCoefficient;
  double cosRate;
};

// The 106 terms in their published order.
// clang-format off
constexpr Term80 kNutation80[106] = {
    {{0, 0, 0, 0, 1}, -171996, -1742, 92025, 89},
    {{0, 0, 0, 0, 2}, 2062, 2, -895, 5},
    {{-2, 0, 2, 0, 1}, 46, 0, -24, 0},
    {{2, 0, -2, 0, 0}, 11, 0, 0, 0},
    {{-2, 0, 2, 0, 2}, -3, 0, 1, 0},
    {{1, -1, 0, -1, 0}, -3, 0, 0, 0},
    {{0, -2, 2, -2, 1}, -2, 0, 1, 0},
    {{2, 0, -2, 0, 1}, 1, 0, 0, 0},
    {{0, 0, 2, -2, 2}, -13187, -16, 5736, -31},
    {{0, 1, 0, 0, 0}, 1426, -34, 54, -1},
    {{0, 1, 2, -2, 2}, -517, 12, 224, -6},
    {{0, -1, 2, -2, 2}, 217, -5, -95, 3},
    {{0, 0, 2, -2, 1}, 129, 1, -70, 0},
    {{2, 0, 0, -2, 0}, 48, 0, 1, 0},
    {{0, 0, 2, -2, 0}, -22, 0, 0, 0},
    {{0, 2, 0, 0, 0}, 17, -1, 0, 0},
    {{0, 1, 0, 0, 1}, -15, 0, 9, 0},
    {{0, 2, 2, -2, 2}, -16, 1, 7, 0},
    {{0, -1, 0, 0, 1}, -12, 0, 6, 0},
    {{-2, 0, 0, 2, 1}, -6, 0, 3, 0},
    {{0, -1, 2, -2, 1}, -5, 0, 3, 0},
    {{2, 0, 0, -2, 1}, 4, 0, -2, 0},
    {{0, 1, 2, -2, 1}, 4, 0, -2, 0},
    {{1, 0, 0, -1, 0}, -4, 0, 0, 0},
    {{2, 1, 0, -2, 0}, 1, 0, 0, 0},
    {{0, 0, -2, 2, 1}, 1, 0, 0, 0},
    {{0, 1, -2, 2, 0}, -1, 0, 0, 0},
    {{0, 1, 0, 0, 2}, 1, 0, 0, 0},
    {{-1, 0, 0, 1, 1}, 1, 0, 0, 0},
    {{0, 1, 2, -2, 0}, -1, 0, 0, 0},
    {{0, 0, 2, 0, 2}, -2274, -2, 977, -5},
    {{1, 0, 0, 0, 0}, 712, 1, -7, 0},
    {{0, 0, 2, 0, 1}, -386, -4, 200, 0},
    {{1, 0, 2, 0, 2}, -301, 0, 129, -1},
    {{1, 0, 0, -2, 0}, -158, 0, -1, 0},
    {{-1, 0, 2, 0, 2}, 123, 0, -53, 0},
    {{0, 0, 0, 2, 0}, 63, 0, -2, 0},
    {{1, 0, 0, 0, 1}, 63, 1, -33, 0},
    {{-1, 0, 0, 0, 1}, -58, -1, 32, 0},
    {{-1, 0, 2, 2, 2}, -59, 0, 26, 0},
    {{1, 0, 2, 0, 1}, -51, 0, 27, 0},
    {{0, 0, 2, 2, 2}, -38, 0, 16, 0},
    {{2, 0, 0, 0, 0}, 29, 0, -1, 0},
    {{1, 0, 2, -2, 2}, 29, 0, -12, 0},
    {{2, 0, 2, 0, 2}, -31, 0, 13, 0},
    {{0, 0, 2, 0, 0}, 26, 0, -1, 0},
    {{-1, 0, 2, 0, 1}, 21, 0, -10, 0},
    {{-1, 0, 0, 2, 1}, 16, 0, -8, 0},
    {{1, 0, 0, -2, 1}, -13, 0, 7, 0},
    {{-1, 0, 2, 2, 1}, -10, 0, 5, 0},
    {{1, 1, 0, -2, 0}, -7, 0, 0, 0},
    {{0, 1, 2, 0, 2}, 7, 0, -3, 0},
    {{0, -1, 2, 0, 2}, -7, 0, 3, 0},
    {{1, 0, 2, 2, 2}, -8, 0, 3, 0},
    {{1, 0, 0, 2, 0}, 6, 0, 0, 0},
    {{2, 0, 2, -2, 2}, 6, 0, -3, 0},
    {{0, 0, 0, 2, 1}, -6, 0, 3, 0},
    {{0, 0, 2, 2, 1}, -7, 0, 3, 0},
    {{1, 0, 2, -2, 1}, 6, 0, -3, 0},
    {{0, 0, 0, -2, 1}, -5, 0, 3, 0},
    {{1, -1, 0, 0, 0}, 5, 0, 0, 0},
    {{2, 0, 2, 0, 1}, -5, 0, 3, 0},
    {{0, 1, 0, -2, 0}, -4, 0, 0, 0},
    {{1, 0, -2, 0, 0}, 4, 0, 0, 0},
    {{0, 0, 0, 1, 0}, -4, 0, 0, 0},
    {{1, 1, 0, 0, 0}, -3, 0, 0, 0},
    {{1, 0, 2, 0, 0}, 3, 0, 0, 0},
    {{1, -1, 2, 0, 2}, -3, 0, 1, 0},
    {{-1, -1, 2, 2, 2}, -3, 0, 1, 0},
    {{-2, 0, 0, 0, 1}, -2, 0, 1, 0},
    {{3, 0, 2, 0, 2}, -3, 0, 1, 0},
    {{0, -1, 2, 2, 2}, -3, 0, 1, 0},
    {{1, 1, 2, 0, 2}, 2, 0, -1, 0},
    {{-1, 0, 2, -2, 1}, -2, 0, 1, 0},
    {{2, 0, 0, 0, 1}, 2, 0, -1, 0},
    {{1, 0, 0, 0, 2}, -2, 0, 1, 0},
    {{3, 0, 0, 0, 0}, 2, 0, 0, 0},
    {{0, 0, 2, 1, 2}, 2, 0, -1, 0},
    {{-1, 0, 0, 0, 2}, 1, 0, -1, 0},
    {{1, 0, 0, -4, 0}, -1, 0, 0, 0},
    {{-2, 0, 2, 2, 2}, 1, 0, -1, 0},
    {{-1, 0, 2, 4, 2}, -2, 0, 1, 0},
    {{2, 0, 0, -4, 0}, -1, 0, 0, 0},
    {{1, 1, 2, -2, 2}, 1, 0, -1, 0},
    {{1, 0, 2, 2, 1}, -1, 0, 1, 0},
    {{-2, 0, 2, 4, 2}, -1, 0, 1, 0},
    {{-1, 0, 4, 0, 2}, 1, 0, 0, 0},
    {{1, -1, 0, -2, 0}, 1, 0, 0, 0},
    {{2, 0, 2, -2, 1}, 1, 0, -1, 0},
    {{2, 0, 2, 2, 2}, -1, 0, 0, 0},
    {{1, 0, 0, 2, 1}, -1, 0, 0, 0},
    {{0, 0, 4, -2, 2}, 1, 0, 0, 0},
    {{3, 0, 2, -2, 2}, 1, 0, 0, 0},
    {{1, 0, 2, -2, 0}, -1, 0, 0, 0},
    {{0, 1, 2, 0, 1}, 1, 0, 0, 0},
    {{-1, -1, 0, 2, 1}, 1, 0, 0, 0},
    {{0, 0, -2, 0, 1}, -1, 0, 0, 0},
    {{0, 0, 2, -1, 2}, -1, 0, 0, 0},
    {{0, 1, 0, 2, 0}, -1, 0, 0, 0},
    {{1, 0, -2, -2, 0}, -1, 0, 0, 0},
    {{0, -1, 2, 0, 1}, -1, 0, 0, 0},
    {{1, 1, 0, -2, 1}, -1, 0, 0, 0},
    {{1, 0, -2, 2, 0}, -1, 0, 0, 0},
    {{2, 0, 0, 2, 0}, 1, 0, 0, 0},
    {{0, 0, 2, 4, 2}, -1, 0, 0, 0},
    {{0, 1, 0, 1, 0}, 1, 0, 0, 0},
};
// clang-format on

// The IAU 1980 argument of one polynomial (arcseconds) with its whole
// revolutions per century, reduced to (-2 pi, 2 pi).
double argument80(double c0, double c1, double c2, double c3, double revolutions, double t) {
  // Only the fraction of the whole revolutions is kept before scaling, so the large turn count
  // costs no precision in the sum: 1325 revolutions per century at t = 0.01 give 13.25 turns, of
  // which 0.25 remains. fmod keeps the sign of its argument, so the angle can be negative, which
  // sines and cosines accept.
  return std::fmod(
      (c0 + (c1 + (c2 + c3 * t) * t) * t) * DAS2R + std::fmod(revolutions * t, 1.0) * kTwoPi,
      kTwoPi);
}

double omega80(double t) {
  return argument80(450160.280, -482890.539, 7.455, 0.008, -5.0, t);
}

// The 20 largest terms, in the order of their amplitudes: indices into the
// published table. Their coefficients convert with this arcsecond.
constexpr int kLargest20[kNutationTerms] = {0,  8,  30, 1,  9,  31, 10, 32, 33, 11,
                                            34, 12, 35, 37, 36, 39, 38, 40, 13, 2};
// Differs from DAS2R by about 5 parts in 10^12. Replacing one by the other shifts the results of
// the path that uses it.
constexpr double kArcsecondsToRadians20 = 4.848136811121129e-06;

// The selected terms are the 20 terms of the shared series, in its order.
constexpr bool largestTermsAreTheSeries() {
  // Runs at compile time. The sums of s80e take their multipliers from the shared series but their
  // coefficients from the table here, so a mismatch at any position would pair an amplitude with
  // the wrong angle.
  for (int i = 0; i < kNutationTerms; ++i)
    for (int k = 0; k < 5; ++k)
      if (kNutation80[kLargest20[i]].multipliers[k] != kNutationMultipliers[i][k]) return false;
  return true;
}
// Reordering the table, kLargest20 or the shared multipliers on their own stops the build here.
static_assert(largestTermsAreTheSeries(), "the 20 terms differ from the shared series");

// Rates of l, l', F, D, Omega in radians per second.
constexpr double kArgumentRates[5] = {2.639203051856974e-06, 1.990968755632633e-07,
                                      2.67240416202857e-06, 2.4626008144510193e-06,
                                      -1.069696235896676e-08};

// The built-in coefficients of the 20 terms in radians and radians per
// Julian century: the published values (0.0001 arcsecond) converted once.
struct Coefficients20Table {
  // Longitude terms multiply sines and obliquity terms cosines; the index is the position in the
  // shared series, not in the 106-term table.
  double dpsi[kNutationTerms], dpsiRate[kNutationTerms];
  double deps[kNutationTerms], depsRate[kNutationTerms];
  Coefficients20Table() {
    for (int i = 0; i < kNutationTerms; ++i) {
      const Term80& term = kNutation80[kLargest20[i]];
      // The first term, -171996, becomes -17.1996 arcseconds before the conversion to radians.
      dpsi[i] = term.sinCoefficient / 1e4 * kArcsecondsToRadians20;
      // Dividing by 1e5 instead of 1e4 removes the extra factor of ten in the stored rates: -1742
      // becomes -0.01742 arcseconds per century.
      dpsiRate[i] = term.sinRate / 1e5 * kArcsecondsToRadians20;
      deps[i] = term.cosCoefficient / 1e4 * kArcsecondsToRadians20;
      depsRate[i] = term.cosRate / 1e5 * kArcsecondsToRadians20;
    }
  }
  NutationCoefficients20 view() const { return {dpsi, dpsiRate, deps, depsRate}; }
};

}  // namespace

void calNutation80(double d1, double d2, double& dpsi, double& deps) {
  const double t = julianCenturiesJD(d1, d2);
  // The order l, l', F, D, Omega must match the columns of the multipliers. The last number of
  // each call is the whole revolutions per century, which the linear coefficient therefore leaves
  // out.
  const double args[5] = {argument80(485866.733, 715922.633, 31.310, 0.064, 1325.0, t),
                          argument80(1287099.804, 1292581.224, -0.577, -0.012, 99.0, t),
                          argument80(335778.877, 295263.137, -13.257, 0.011, 1342.0, t),
                          argument80(1072261.307, 1105601.328, -6.891, 0.019, 1236.0, t),
                          omega80(t)};
  // The stored rates are per ten centuries. At t = 1 the first longitude coefficient becomes
  // -171996 - 1742 * 0.1 = -172170.2.
  const double tenCenturies = t / 10.0;
  double sumPsi = 0.0, sumEps = 0.0;
  // From the smallest terms up, so that the sums lose the least.
  const PhasorPowers powers[5] = {PhasorPowers(args[0]), PhasorPowers(args[1]),
                                  PhasorPowers(args[2]), PhasorPowers(args[3]),
                                  PhasorPowers(args[4])};
  // The start index is the last of the 106 entries and must follow the table if its length
  // changes.
  for (int j = 105; j >= 0; --j) {
    const Term80& term = kNutation80[j];
    const Phasor phasor = combination(powers, term.multipliers);
    const double s = term.sinCoefficient + term.sinRate * tenCenturies;
    const double c = term.cosCoefficient + term.cosRate * tenCenturies;
    if (s != 0.0) sumPsi += s * phasor.s;
    if (c != 0.0) sumEps += c * phasor.c;
  }
  // The sums are in 0.0001 arcsecond; this factor is DAS2R times 1e-4.
  dpsi = sumPsi * 4.84813681109536e-10;
  deps = sumEps * 4.84813681109536e-10;
}

double calMeanObliquity80(double d1, double d2) {
  const double t = julianCenturiesJD(d1, d2);
  // The constant is 84381.448 arcseconds already in radians, so only the polynomial in t is
  // multiplied by DAS2R.
  return 0.40909280422232897 + t * (-46.815 + t * (-0.00059 + 0.001813 * t)) * DAS2R;
}

void calPrecession80(double d01, double d02, double d11, double d12, double& zeta, double& z,
                     double& theta) {
  // t0 runs from J2000 to the starting epoch, t from the starting to the final epoch. Starting at
  // J2000 makes t0 zero and leaves w = 2306.2181; equal epochs make all three angles zero.
  const double t0 = julianCenturiesJD(d01, d02);
  // Like parts are subtracted first, so that the large day numbers cancel before the small
  // fractions are added.
  const double t = ((d11 - d01) + (d12 - d02)) / kDaysPerCentury;
  const double w = 2306.2181 + (1.39656 - 0.000139 * t0) * t0;
  zeta = (w + ((0.30188 - 0.000344 * t0) + 0.017998 * t) * t) * t * DAS2R;
  z = (w + ((1.09468 + 0.000066 * t0) + 0.018203 * t) * t) * t * DAS2R;
  theta = ((2004.3109 + (-0.85330 - 0.000217 * t0) * t0) +
           ((-0.42665 - 0.000217 * t0) - 0.041833 * t) * t) *
          t * DAS2R;
}

double calGMST80(double dj1, double dj2) {
  // Sorting the parts lets the caller pass them in either order: J2000 is taken from the larger
  // one, and the smaller keeps its digits.
  const double small = dj1 < dj2 ? dj1 : dj2;
  const double large = dj1 < dj2 ? dj2 : dj1;
  const double t = (small + (large - kJ2000)) / kDaysPerCentury;
  // Seconds of the day are counted from noon, where a Julian date begins. The constant
  // -19089.45159 below allows for this: it is 24110.54841 less the 43200 seconds of half a day.
  const double f = 86400.0 * (std::fmod(small, 1.0) + std::fmod(large, 1.0));
  // The factor turns seconds of time into radians (2 pi / 86400). The result has the sign of the
  // sum, so it can be negative for dates before J2000.
  return std::fmod((-19089.45159 + f + (8640184.812866 + (0.093104 - 6.2e-6 * t) * t) * t) *
                       7.27220521664304e-05,
                   kTwoPi);
}

double calEqEquinox80(double d1, double d2, double dpsi) {
  const double t = julianCenturiesJD(d1, d2);
  const double omega = omega80(t);
  // Besides the projection of dpsi on the equator, this adds two small terms in the node, of
  // 0.00264 and 0.000063 arcseconds. s80e forms its equation of the equinoxes without them.
  return dpsi * std::cos(calMeanObliquity80(d1, d2)) +
         (0.00264 * std::sin(omega) + 0.000063 * std::sin(omega + omega)) * DAS2R;
}

double calGAST80(double uta, double utb, double dpsi) {
  // The UT1 date also serves for the obliquity and the node, which change too slowly for the
  // difference from dynamical time to matter much. The second reduction is needed because the sum
  // can pass a full turn.
  return std::fmod(calGMST80(uta, utb) + calEqEquinox80(uta, utb, dpsi), kTwoPi);
}

// ------------------------------------------- one evaluation with rates

void calDelaunayArgs80(double mjd, double& l, double& lPrime, double& F, double& D, double& Omega) {
  const double T = julianCenturies(mjd);
  // c0 is in degrees, c1 and c2 are in arcseconds, hence the factor 1/3600 on the polynomial
  // alone.
  auto degrees = [T](double c0, double c1, double c2) {
    return std::fmod((c2 * T * T + c1 * T) * 0.0002777777777777778 + c0, 360.0) *
           0.017453292519943292;
  };
  // Here the linear coefficient includes the whole revolutions: 1325 * 1296000 + 715922.633 =
  // 1717915922.633 arcseconds per century, the same rate that calNutation80 passes in two parts.
  l = degrees(134.9629813889, 1717915922.633, 31.31);
  lPrime = degrees(357.5277233333, 129596581.224, -0.577);
  F = degrees(93.2719102778, 1739527263.137, -13.257);
  D = degrees(297.8503630556, 1602961601.328, -6.891);
  Omega = degrees(125.0445222222, -6962890.539, 7.455);
}

Pn80Results& pn80State() {
  // One record for the whole program: a reference obtained here shows new values after the next
  // s80e, so a caller that needs to keep a result must copy it.
  static Pn80Results results;
  return results;
}

void s80e(double mjdDyn, double mjdUt1, int n) {
  RoutineScope scope("s80e");
  // T, from the dynamical date, drives precession, obliquity and nutation; h, from UT1, drives
  // only the sidereal time. Swapping the two dates would turn the Earth by the wrong angle.
  const double T = julianCenturies(mjdDyn);
  const double h = julianCenturies(mjdUt1);
  double args[5];
  calDelaunayArgs80(mjdDyn, args[0], args[1], args[2], args[3], args[4]);
  // An error left pending before the call ends it here, as after a routine
  // that raised it.
  if (scope.failedAfterCall()) return;
  // The count is cut before the summation because the coefficient arrays hold exactly 20 entries.
  if (n > kNutationTerms) {
    raiseWarning("The nutation series has 20 terms; the first 20 are used.", "s80e");
    n = kNutationTerms;
  }
  Pn80Results& r = pn80State();
  precessionArcseconds76(T, r.zeta, r.z, r.theta);
  // The call above leaves the angles in arcseconds; each must be scaled once.
  r.zeta *= kArcsecondsToRadians20;
  r.z *= kArcsecondsToRadians20;
  r.theta *= kArcsecondsToRadians20;
  // Constant rates in radians per second, from the linear terms only: 2306.2181 arcseconds per
  // century for zeta and z, 2004.3109 for theta.
  r.zetaRate = 3.543001009292161e-12;
  r.zRate = 3.543001009292161e-12;
  r.thetaRate = 3.079186457532043e-12;
  // Linear in T, unlike calMeanObliquity80, so that its constant rate below is its exact
  // derivative.
  r.eps0 = 0.4090928042029363 - 0.00022696558298907098 * T;
  r.eps0Rate = -7.192105324519957e-14;
  // Static, so the conversion to radians happens once, on the first call that gets this far.
  static const Coefficients20Table table;
  const Nutation20 nutation = sumNutation20(args, T, table.view(), n, kArgumentRates);
  r.dpsi = nutation.dpsi;
  r.dpsiRate = nutation.dpsiRate;
  r.dpsiAcceleration = nutation.dpsiAcceleration;
  r.deps = nutation.deps;
  r.depsRate = nutation.depsRate;
  r.depsAcceleration = nutation.depsAcceleration;
  r.eps = r.eps0 + r.deps;
  r.epsRate = r.depsRate + r.eps0Rate;
  const double cosEps0 = std::cos(r.eps0);
  r.eqEquinox = r.dpsi * cosEps0;
  r.dpsiSinEps0 = r.dpsi * std::sin(r.eps0);
  // The mean obliquity is held constant in both derivatives; its own rate of about 7e-14 radians
  // per second is left out.
  r.eqEquinoxRate = r.dpsiRate * cosEps0;
  r.eqEquinoxAcceleration = r.dpsiAcceleration * cosEps0;
  // The first two terms are in hours, the higher ones in seconds divided by 3600, and 15 turns
  // hours into degrees. The linear term already covers the time of day, so h must carry the day
  // fraction. At h = 0 the result is about 280.46 degrees.
  r.gmst = std::fmod(15.0 * (18.6973746 + 879000.0513367 * h +
                             (0.093104 * h * h - 6.2e-6 * h * h * h) * 0.0002777777777777778),
                     360.0) *
           0.017453292519943292;
  // Not reduced again, so it can lie slightly outside one turn.
  r.gast = r.gmst + r.eqEquinox;
  // Equals the derivative of the linear sidereal term above, in radians per second.
  r.earthRate = 7.292115855304869e-05;
}

bool g80e(double mjdDyn, double mjdUt1, int n, Pn80Results& results) {
  RoutineScope scope("g80e");
  s80e(mjdDyn, mjdUt1, n);
  if (scope.failedAfterCall()) return false;
  // Copied only on success: after an error the caller's record keeps its former contents.
  results = pn80State();
  return true;
}

double mobl(double mjd) {
  return mobl(mjd, "2000");
}

double mobl(double mjd, const std::string& model) {
  RoutineScope scope("mobl");
  const double T = julianCenturies(mjd);
  double rate = 0.00022708789178454132;
  // Both names select the rate of 46.815 arcseconds per century; the default is larger by about
  // 0.025. The comparison is exact, so any other spelling warns and still returns a value with the
  // 2000 rate.
  if (model == "1977" || model == "1980") {
    rate = 0.00022696552481142927;
  } else if (model != "2000") {
    raiseWarning("Invalid precession model is specified, IAU2000 is assumed.", "mobl");
  }
  return 0.40909280422232897 - rate * T;
}

}  // namespace astro

// time_frames/iau1980.cpp
#include "time_frames/iau1980.h"

#include <cmath>

#include "core/errorheap.h"
#include "time_frames/eciecef.h"
#include "time_frames/phasor.h"
#include "time_frames/time.h"
#include "core/units.h"

namespace astro {

namespace {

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
  return std::fmod(
      (c0 + (c1 + (c2 + c3 * t) * t) * t) * DAS2R + std::fmod(revolutions * t, 1.0) * kTwoPi,
      kTwoPi);
}

double omega80(double t) {
  return argument80(450160.280, -482890.539, 7.455, 0.008, -5.0, t);
}

}  // namespace

void calNutation80(double d1, double d2, double& dpsi, double& deps) {
  const double t = julianCenturiesJD(d1, d2);
  const double args[5] = {argument80(485866.733, 715922.633, 31.310, 0.064, 1325.0, t),
                          argument80(1287099.804, 1292581.224, -0.577, -0.012, 99.0, t),
                          argument80(335778.877, 295263.137, -13.257, 0.011, 1342.0, t),
                          argument80(1072261.307, 1105601.328, -6.891, 0.019, 1236.0, t),
                          omega80(t)};
  const double tenCenturies = t / 10.0;
  double sumPsi = 0.0, sumEps = 0.0;
  // From the smallest terms up, so that the sums lose the least.
  const PhasorPowers powers[5] = {PhasorPowers(args[0]), PhasorPowers(args[1]),
                                  PhasorPowers(args[2]), PhasorPowers(args[3]),
                                  PhasorPowers(args[4])};
  for (int j = 105; j >= 0; --j) {
    const Term80& term = kNutation80[j];
    const Phasor phasor = combination(powers, term.multipliers);
    const double s = term.sinCoefficient + term.sinRate * tenCenturies;
    const double c = term.cosCoefficient + term.cosRate * tenCenturies;
    if (s != 0.0) sumPsi += s * phasor.s;
    if (c != 0.0) sumEps += c * phasor.c;
  }
  dpsi = sumPsi * 4.84813681109536e-10;
  deps = sumEps * 4.84813681109536e-10;
}

double calMeanObliquity80(double d1, double d2) {
  const double t = julianCenturiesJD(d1, d2);
  return 0.40909280422232897 + t * (-46.815 + t * (-0.00059 + 0.001813 * t)) * DAS2R;
}

void calPrecession80(double d01, double d02, double d11, double d12, double& zeta, double& z,
                     double& theta) {
  const double t0 = julianCenturiesJD(d01, d02);
  const double t = ((d11 - d01) + (d12 - d02)) / kDaysPerCentury;
  const double w = 2306.2181 + (1.39656 - 0.000139 * t0) * t0;
  zeta = (w + ((0.30188 - 0.000344 * t0) + 0.017998 * t) * t) * t * DAS2R;
  z = (w + ((1.09468 + 0.000066 * t0) + 0.018203 * t) * t) * t * DAS2R;
  theta = ((2004.3109 + (-0.85330 - 0.000217 * t0) * t0) +
           ((-0.42665 - 0.000217 * t0) - 0.041833 * t) * t) *
          t * DAS2R;
}

double calGMST80(double dj1, double dj2) {
  const double small = dj1 < dj2 ? dj1 : dj2;
  const double large = dj1 < dj2 ? dj2 : dj1;
  const double t = (small + (large - kJ2000)) / kDaysPerCentury;
  const double f = 86400.0 * (std::fmod(small, 1.0) + std::fmod(large, 1.0));
  return std::fmod((-19089.45159 + f + (8640184.812866 + (0.093104 - 6.2e-6 * t) * t) * t) *
                       7.27220521664304e-05,
                   kTwoPi);
}

double calEqEquinox80(double d1, double d2, double dpsi) {
  const double t = julianCenturiesJD(d1, d2);
  const double omega = omega80(t);
  return dpsi * std::cos(calMeanObliquity80(d1, d2)) +
         (0.00264 * std::sin(omega) + 0.000063 * std::sin(omega + omega)) * DAS2R;
}

double calGAST80(double uta, double utb, double dpsi) {
  return std::fmod(calGMST80(uta, utb) + calEqEquinox80(uta, utb, dpsi), kTwoPi);
}

// ------------------------------------------- one evaluation with rates

void calDelaunayArgs80(double mjd, double& l, double& lPrime, double& F, double& D, double& Omega) {
  double args[5];
  nutationArguments20(julianCenturies(mjd), args);
  l = args[0];
  lPrime = args[1];
  F = args[2];
  D = args[3];
  Omega = args[4];
}

Pn80Results& pn80State() {
  static Pn80Results results;
  return results;
}

void s80e(double mjdDyn, double mjdUt1, int n) {
  RoutineScope scope("s80e");
  const double T = julianCenturies(mjdDyn);
  const double h = julianCenturies(mjdUt1);
  // An error left pending before the call ends it here, as after a routine
  // that raised it.
  if (scope.failedAfterCall()) return;
  if (n > kNutationTerms) {
    raiseWarning("The nutation series has 20 terms; the first 20 are used.", "s80e");
    n = kNutationTerms;
  }
  Pn80Results& r = pn80State();
  precessionAngles20(T, r.zeta, r.z, r.theta);
  r.zetaRate = 3.543001009292161e-12;
  r.zRate = 3.543001009292161e-12;
  r.thetaRate = 3.079186457532043e-12;
  r.eps0 = meanObliquity20(T);
  r.eps0Rate = -7.192105324519957e-14;
  const Nutation20 nutation = evaluateNutation20(T, n, true);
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
  r.eqEquinoxRate = r.dpsiRate * cosEps0;
  r.eqEquinoxAcceleration = r.dpsiAcceleration * cosEps0;
  r.gmst = calGMST20(h);
  r.gast = r.gmst + r.eqEquinox;
  r.earthRate = 7.292115855304869e-05;
}

bool g80e(double mjdDyn, double mjdUt1, int n, Pn80Results& results) {
  RoutineScope scope("g80e");
  s80e(mjdDyn, mjdUt1, n);
  if (scope.failedAfterCall()) return false;
  results = pn80State();
  return true;
}

double mobl(double mjd) {
  return mobl(mjd, "2000");
}

double mobl(double mjd, const std::string& model) {
  RoutineScope scope("mobl");
  const double T = julianCenturies(mjd);
  if (model == "1977" || model == "1980") return meanObliquity20(T);
  if (model != "2000") {
    raiseWarning("Invalid precession model is specified, IAU2000 is assumed.", "mobl");
  }
  return 0.40909280422232897 - 0.00022708789178454132 * T;
}

}  // namespace astro

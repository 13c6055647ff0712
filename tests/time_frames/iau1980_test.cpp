// Tests of the IAU 1976/1980 routines against the published test values and
// ERFA, function by function, and of the single evaluation with rates.
#include "time_frames/iau1980.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/errorheap.h"
#include "core/textio.h"
#include "../core/console_capture.h"
#include "angle_wrap.h"

#ifdef ASTRO_HAVE_ERFA
#include <erfa.h>
#endif

namespace astro {
namespace {

using Iau1980Test = ConsoleTest;

TEST_F(Iau1980Test, PublishedTestValues) {
  double dpsi = 0.0, deps = 0.0;
  calNutation80(2400000.5, 53736.0, dpsi, deps);
  EXPECT_NEAR(dpsi, -9.643658353226563966e-06, 1e-13 * 9.6e-6);
  EXPECT_NEAR(deps, 4.060051006879713322e-05, 1e-13 * 4.1e-5);
  EXPECT_NEAR(calMeanObliquity80(2400000.5, 54388.0), 0.4090751347643816218, 1e-14);
  EXPECT_NEAR(calGMST80(2400000.5, 53736.0), 1.754174981860675096, 1e-12);
  double zeta = 0.0, z = 0.0, theta = 0.0;
  calPrecession80(2400000.5, 33282.0, 2400000.5, 51544.0, zeta, z, theta);
  EXPECT_NEAR(zeta, 0.005588961642000161243, 1e-15);
  EXPECT_NEAR(z, 0.005589922365870680624, 1e-15);
  EXPECT_NEAR(theta, 0.004858945471687296760, 1e-15);
  // A negative sum keeps its sign; the two parts may be swapped.
  EXPECT_NEAR(calGMST80(2400000.5, 43000.0), -0.72262, 1e-5);
  EXPECT_EQ(calGMST80(2400000.5, 53736.3), calGMST80(53736.3, 2400000.5));
}

#ifdef ASTRO_HAVE_ERFA
TEST_F(Iau1980Test, AgreeWithErfaOverTwoCenturies) {
  for (double mjd = 15000.1; mjd < 88000.0; mjd += 1234.567) {
    double dpsi = 0.0, deps = 0.0, refPsi = 0.0, refEps = 0.0;
    calNutation80(2400000.5, mjd, dpsi, deps);
    eraNut80(2400000.5, mjd, &refPsi, &refEps);
    EXPECT_NEAR(dpsi, refPsi, 1e-17) << mjd;
    EXPECT_NEAR(deps, refEps, 1e-17) << mjd;
    EXPECT_NEAR(calMeanObliquity80(2400000.5, mjd), eraObl80(2400000.5, mjd), 1e-16) << mjd;
    double zeta = 0.0, z = 0.0, theta = 0.0, rz = 0.0, rzz = 0.0, rth = 0.0;
    calPrecession80(2451545.0, 0.0, 2400000.5, mjd, zeta, z, theta);
    eraPrec76(2451545.0, 0.0, 2400000.5, mjd, &rz, &rzz, &rth);
    EXPECT_NEAR(zeta, rz, 1e-16) << mjd;
    EXPECT_NEAR(z, rzz, 1e-16) << mjd;
    EXPECT_NEAR(theta, rth, 1e-16) << mjd;
    EXPECT_NEAR(wrapped(calGMST80(2400000.5, mjd)), eraGmst82(2400000.5, mjd), 1e-12) << mjd;
    EXPECT_NEAR(calEqEquinox80(2400000.5, mjd, refPsi), eraEqeq94(2400000.5, mjd), 1e-17) << mjd;
    EXPECT_NEAR(wrapped(calGAST80(2400000.5, mjd, refPsi)), eraGst94(2400000.5, mjd), 1e-12) << mjd;
  }
}

TEST_F(Iau1980Test, SingleEvaluationAgreesWithErfaToItsTruncation) {
  for (double mjd = 51544.5 - 3000.0; mjd < 62000.0; mjd += 317.3) {
    const double ut1 = mjd - 0.0007;
    Pn80Results r;
    ASSERT_TRUE(g80e(mjd, ut1, 20, r));
    double zeta = 0.0, z = 0.0, theta = 0.0;
    eraPrec76(2451545.0, 0.0, 2400000.5, mjd, &zeta, &z, &theta);
    // The cubic terms of precession, and the quadratic and cubic ones of the
    // obliquity, are left out.
    const double t = (mjd - 51544.5) / 36525.0;
    const double T2 = t * t * 4.84813681109536e-06, T3 = t * T2;
    EXPECT_NEAR(r.zeta, zeta - 0.017998 * T3, 1e-13 * std::fabs(zeta) + 1e-16) << mjd;
    EXPECT_NEAR(r.z, z - 0.018203 * T3, 1e-13 * std::fabs(z) + 1e-16) << mjd;
    EXPECT_NEAR(r.theta, theta + 0.041833 * T3, 1e-13 * std::fabs(theta) + 1e-16) << mjd;
    EXPECT_NEAR(r.eps0, eraObl80(2400000.5, mjd) + 0.00059 * T2 - 0.001813 * T3, 1e-15) << mjd;
    double dpsi = 0.0, deps = 0.0;
    eraNut80(2400000.5, mjd, &dpsi, &deps);
    EXPECT_NEAR(r.dpsi, dpsi, 1e-7) << mjd;
    EXPECT_NEAR(r.deps, deps, 1e-7) << mjd;
    EXPECT_NEAR(wrapped(r.gmst), eraGmst82(2400000.5, ut1), 3.8e-8) << mjd;
  }
}
#endif

TEST_F(Iau1980Test, RatesAreTheDerivativesOfTheAngles) {
  const double mjd = 58000.3, h = 0.05;  // days
  Pn80Results r, before, after;
  ASSERT_TRUE(g80e(mjd, mjd, 20, r));
  ASSERT_TRUE(g80e(mjd - h, mjd - h, 20, before));
  ASSERT_TRUE(g80e(mjd + h, mjd + h, 20, after));
  auto derivative = [h](double a, double b) { return (b - a) / (2 * h * 86400.0); };
  // The T-dependence of the coefficients is not differentiated (1e-4 of
  // the rate at most), the second difference lies far below.
  EXPECT_NEAR(r.dpsiRate, derivative(before.dpsi, after.dpsi), 2e-4 * std::fabs(r.dpsiRate));
  EXPECT_NEAR(r.depsRate, derivative(before.deps, after.deps), 2e-4 * std::fabs(r.depsRate));
  EXPECT_NEAR(r.dpsiAcceleration, derivative(before.dpsiRate, after.dpsiRate),
              1e-3 * std::fabs(r.dpsiAcceleration));
  // Precession rates are the linear terms only: 1e-4 of them at this date.
  EXPECT_NEAR(r.zetaRate, derivative(before.zeta, after.zeta), 1e-4 * r.zetaRate);
  EXPECT_NEAR(r.thetaRate, derivative(before.theta, after.theta), 1e-4 * r.thetaRate);
  EXPECT_NEAR(r.eps0Rate, derivative(before.eps0, after.eps0), 1e-6 * std::fabs(r.eps0Rate));
  EXPECT_EQ(r.epsRate, r.depsRate + r.eps0Rate);
  EXPECT_EQ(r.earthRate, 7.292115855304869e-05);
  EXPECT_EQ(errorCode(), 0);
}

TEST_F(Iau1980Test, TermCountsEpochAndObliquityModels) {
  Pn80Results none, all, clamped;
  ASSERT_TRUE(g80e(58000.0, 58000.0, 0, none));
  EXPECT_EQ(none.dpsi, 0.0);
  EXPECT_EQ(none.deps, 0.0);
  EXPECT_EQ(none.eps, none.eps0);
  EXPECT_EQ(none.epsRate, none.eps0Rate);
  EXPECT_EQ(none.gast, none.gmst);
  // More than the 20 terms of the table: clamped, with a warning.
  ASSERT_TRUE(g80e(58000.0, 58000.0, 20, all));
  ASSERT_TRUE(g80e(58000.0, 58000.0, 25, clamped));
  EXPECT_EQ(clamped.dpsi, all.dpsi);
  EXPECT_EQ(warningCount(), 1);
  Pn80Results epoch;
  ASSERT_TRUE(g80e(51544.5, 51544.5, 20, epoch));
  EXPECT_EQ(epoch.zeta, 0.0);
  EXPECT_EQ(epoch.theta, 0.0);
  EXPECT_EQ(epoch.zetaRate, 3.543001009292161e-12);

  EXPECT_EQ(mobl(60000.0), mobl(60000.0, "2000"));
  const double T = 60000.0 * 2.7378507871321012e-05 - 1.411211498973306;
  EXPECT_EQ(mobl(60000.0, "1980"), 0.40909280422232897 - 0.00022696552481142927 * T);
  EXPECT_EQ(mobl(60000.0, "1977"), mobl(60000.0, "1980"));
  out.str("");
  EXPECT_EQ(mobl(60000.0, "1900"), mobl(60000.0));
  EXPECT_EQ(out.str(),
            "WARNING[mobl]: Invalid precession model is specified, IAU2000 is assumed.\n");
}

}  // namespace
}  // namespace astro

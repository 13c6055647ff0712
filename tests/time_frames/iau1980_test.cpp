// Tests of the IAU 1976/1980 routines against the published test values and
// ERFA, function by function, and of the single evaluation with rates: its
// own constants, arguments and rates, and no file read.
#include "time_frames/iau1980.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "core/errorheap.h"
#include "core/process.h"
#include "core/textio.h"
#include "time_frames/eciecef.h"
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

// The single evaluation keeps its own constants, 1980-2140: precession
// without its cubic terms in the arcsecond 4.848136811121129e-06 rad (ERFA's
// 4.84813681109536e-06 is 5.3e-12 of itself smaller), the mean obliquity
// 0.4090928042029363 - 0.00022696558298907098 T, and GMST 1982 at UT1 with
// its T^3 term, its constant rounded from 6.697374558 h to 6.6973746 h and
// its rate from 879000.05133691 h (8640184.812866 s and 36525 days) to
// 879000.0513367 h per century (1.09e-8 rad above ERFA's at J2000, 5.4e-8
// rad per century less). The rates are those of the linear terms in that
// arcsecond.
TEST_F(Iau1980Test, SingleEvaluationKeepsItsConstantsAgainstErfa) {
  constexpr double kArcsecond = 4.848136811121129e-06;
  constexpr double kSecondsPerCentury = 36525.0 * 86400.0;
  const double hoursAbove = 6.6973746 - 24110.54841 / 3600.0;
  const double hoursPerCenturyAbove =
      879000.0513367 - (8640184.812866 + 36525.0 * 86400.0) / 3600.0;
  for (double mjd = 44239.3; mjd < 102700.0; mjd += 317.3) {
    const double ut1 = mjd - 0.0007;
    Pn80Results r;
    ASSERT_TRUE(g80e(mjd, ut1, 20, r));
    double zeta = 0.0, z = 0.0, theta = 0.0;
    eraPrec76(2451545.0, 0.0, 2400000.5, mjd, &zeta, &z, &theta);
    const double t = (mjd - 51544.5) / 36525.0;
    const double T3 = t * t * t * 4.84813681109536e-06;
    const double scale = kArcsecond / 4.84813681109536e-06;
    // T of the MJD rounds to 2.2e-16 (5e-18 rad of precession).
    EXPECT_NEAR(r.zeta, (zeta - 0.017998 * T3) * scale, 1e-13 * std::fabs(zeta) + 5e-18) << mjd;
    EXPECT_NEAR(r.z, (z - 0.018203 * T3) * scale, 1e-13 * std::fabs(z) + 5e-18) << mjd;
    EXPECT_NEAR(r.theta, (theta + 0.041833 * T3) * scale, 1e-13 * std::fabs(theta) + 5e-18) << mjd;
    EXPECT_NEAR(r.eps0, 0.4090928042029363 - 0.00022696558298907098 * t, 2e-16) << mjd;
    // The angle rounds in degrees of up to 1.9e7 by 2140 (1.3e-10 rad); the
    // T^3 term alone is 1.2e-9 rad by then.
    EXPECT_NEAR(std::remainder(r.gmst - eraGmst82(2400000.5, ut1), 2 * 3.141592653589793),
                (hoursAbove + hoursPerCenturyAbove * t) * 3.141592653589793 / 12.0, 2e-10)
        << mjd;
    // 20 of the 106 terms.
    double dpsi = 0.0, deps = 0.0;
    eraNut80(2400000.5, mjd, &dpsi, &deps);
    EXPECT_NEAR(r.dpsi, dpsi, 1e-7) << mjd;
    EXPECT_NEAR(r.deps, deps, 1e-7) << mjd;
    EXPECT_NEAR(r.gast, r.gmst + r.dpsi * std::cos(r.eps0), 1e-15) << mjd;
  }
  Pn80Results r;
  ASSERT_TRUE(g80e(60000.0, 60000.0, 20, r));
  EXPECT_NEAR(r.zetaRate * kSecondsPerCentury, 2306.2181 * kArcsecond, 1e-18);
  EXPECT_EQ(r.zRate, r.zetaRate);
  EXPECT_NEAR(r.thetaRate * kSecondsPerCentury, 2004.3109 * kArcsecond, 1e-18);
  EXPECT_NEAR(r.eps0Rate * kSecondsPerCentury, -0.00022696558298907098, 1e-18);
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

// The fundamental arguments of the single evaluation follow their own table
// (degrees, arcseconds per century with the revolutions folded in), here
// summed in long double from the same T; near J2000 the tolerance is far
// below the 1e-11 degrees by which another rounding of the constants would
// move them.
TEST_F(Iau1980Test, FundamentalArgumentsFollowTheirTable) {
  constexpr long double kTable[5][3] = {{134.9629813889L, 1717915922.633L, 31.31L},
                                        {357.5277233333L, 129596581.224L, -0.577L},
                                        {93.2719102778L, 1739527263.137L, -13.257L},
                                        {297.8503630556L, 1602961601.328L, -6.891L},
                                        {125.0445222222L, -6962890.539L, 7.455L}};
  for (double mjd : {51544.5, 51544.5 + 0.37, 51460.25, 52100.8, 44239.6, 73000.2, 102600.9}) {
    double args[5];
    calDelaunayArgs80(mjd, args[0], args[1], args[2], args[3], args[4]);
    const long double T = mjd * 2.7378507871321012e-05 - 1.411211498973306;
    for (int a = 0; a < 5; ++a) {
      const long double degrees =
          (kTable[a][2] * T * T + kTable[a][1] * T) / 3600.0L + kTable[a][0];
      const long double expected = std::fmod(degrees, 360.0L) * 0.017453292519943295769L;
      // The double sum rounds to 2.2e-16 of its size in degrees.
      const double tolerance = 1e-15 + 4.5e-16 * std::fabs(static_cast<double>(degrees)) * 0.0175;
      EXPECT_NEAR(args[a], static_cast<double>(expected), tolerance) << mjd << " argument " << a;
    }
  }
}

// The single evaluation reads no file: it gives its values from a working
// folder without the nutation coefficients, and whatever coefficients the
// inertial/Earth-fixed chain holds change nothing.
TEST_F(Iau1980Test, ReadsNoFile) {
  const double mjd = 58000.3, ut1 = 58000.2997;
  Pn80Results reference;
  ASSERT_TRUE(g80e(mjd, ut1, 20, reference));
  TempDir folder("no_nutation_file");
  const std::filesystem::path home = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  resetNutation();
  Pn80Results withoutFile;
  bool done = false;
  {
    StopGuard guard;
    EXPECT_NO_THROW(done = g80e(mjd, ut1, 20, withoutFile));
  }
  EXPECT_TRUE(done);
  std::filesystem::current_path(home);
  EXPECT_FALSE(nutationState().nutationLoaded);
  NutationState& chain = nutationState();
  chain.nutationLoaded = true;
  for (int i = 0; i < kNutationTerms; ++i) chain.nutDpsi[i] = chain.nutDeps[i] = 1e-3;
  Pn80Results withOtherCoefficients;
  ASSERT_TRUE(g80e(mjd, ut1, 20, withOtherCoefficients));
  resetNutation();
  for (const Pn80Results* r : {&withoutFile, &withOtherCoefficients}) {
    EXPECT_EQ(r->dpsi, reference.dpsi);
    EXPECT_EQ(r->deps, reference.deps);
    EXPECT_EQ(r->dpsiRate, reference.dpsiRate);
    EXPECT_EQ(r->eps, reference.eps);
    EXPECT_EQ(r->gast, reference.gast);
  }
  EXPECT_EQ(errorCode(), 0);
}

}  // namespace
}  // namespace astro

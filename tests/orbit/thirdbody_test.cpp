/*
 * Compares the Moon and Sun attraction and the solid tide with formulas written out independently
 * in the two helper functions. The point-mass helper adds to its output, so the attractions of two
 * bodies can be summed into one zeroed array, while the tide helper overwrites its output. The
 * tolerances are relative to the length of the whole expected vector, so a small component is not
 * held to its own size. The tests of switched-off and undefined terms fill the result with 1.0
 * first, so a zero must have been written by the routine.
 */
#include "orbit/thirdbody.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "core/textio.h"
#include "orbit/planets.h"
#include "time_frames/time.h"

namespace astro {
namespace {

// Point-mass attraction relative to the Earth in SI, from the bodies' GM.
void thirdBodySI(const double r[3], const double s[3], double gm, double acc[3]) {
  double d[3];
  for (int i = 0; i < 3; ++i) d[i] = s[i] - r[i];
  const double dn = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  const double sn = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
  for (int i = 0; i < 3; ++i) {
    // The second term is the body's pull on the Earth itself. The sum goes on top of what acc
    // holds, so the caller must zero it first.
    acc[i] += gm * (d[i] / (dn * dn * dn) - s[i] / (sn * sn * sn)) * 1e3;  // km/s^2 -> m/s^2
  }
}

// Gradient of the degree-2 tidal potential k2 (mu / D^3) P2(cos psi) / r^3,
// psi measured from the body's direction turned by the lag in right ascension.
void tideGradient(const double r[3], const double s[3], double mu, double acc[3]) {
  const double D = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
  // About 2.5 degrees; turning about z leaves the z component of the direction unchanged.
  const double lag = 0.0436;
  const double lagged[3] = {(s[0] * std::cos(lag) - s[1] * std::sin(lag)) / D,
                            (s[0] * std::sin(lag) + s[1] * std::cos(lag)) / D, s[2] / D};
  const double rn = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
  const double sr = lagged[0] * r[0] + lagged[1] * r[1] + lagged[2] * r[2];
  const double g = 0.299 * mu / (D * D * D);
  const double r5 = std::pow(rn, 5);
  for (int i = 0; i < 3; ++i) {
    // The potential is g (1.5 sr^2 / r^5 - 0.5 / r^3). For r = 1 along the lagged direction the
    // factors are 3 + 1.5 - 7.5 = -3, the slope of g / r^3.
    acc[i] = g * (3.0 * sr * lagged[i] / r5 + (1.5 - 7.5 * sr * sr / (rn * rn)) * r[i] / r5);
  }
}

TEST(ThirdBody, MoonAndSunAgreeWithPointMassesFromTheEphemeris) {
  const double mjd = 60210.75;
  const double r[3] = {-2100.0, 6100.0, 2900.0};
  double moonPV[6];
  double sunPV[6];
  planetsPV(UTC2TT_fixed(mjd), 3, 10, moonPV);
  planetsPV(UTC2TT_fixed(mjd), 3, 11, sunPV);
  struct Case {
    int moon, sun;
  };
  // Each body alone, then both, which must give the sum.
  for (const Case c : {Case{1, 0}, Case{0, 1}, Case{1, 1}}) {
    double acc[3];
    third_body_perturbation(mjd, r, c.moon, 0, c.sun, 0, acc);
    double expected[3] = {0.0, 0.0, 0.0};
    if (c.moon == 1) thirdBodySI(r, moonPV, 4902.800269, expected);
    if (c.sun == 1) thirdBodySI(r, sunPV, 132712438000.0, expected);
    const double size = std::sqrt(expected[0] * expected[0] + expected[1] * expected[1] +
                                  expected[2] * expected[2]);
    EXPECT_GT(size, 1e-7);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(acc[i], expected[i], 1e-8 * size) << "moon " << c.moon << " sun " << c.sun;
    }
  }
}

TEST(ThirdBody, TideSwitchesNeedTheirBodyAndOnlyTheMoonIsAskedFor) {
  const double r[3] = {-2100.0, 6100.0, 2900.0};
  double acc[3] = {1.0, 1.0, 1.0};
  third_body_perturbation(60210.75, r, 0, 1, 0, 1, acc);
  for (double a : acc) EXPECT_EQ(a, 0.0);

  // The Sun's tide switch is on but its attraction is off, so the last target looked up must still
  // be the Moon, number 10 as in planetsPV above.
  third_body_perturbation(60210.8, r, 1, 1, 0, 1, acc);
  EXPECT_EQ(planetsState().cachedTarget, 10);  // the Sun was not requested
}

TEST(SolidTide, IsTheGradientOfTheLaggedDegreeTwoPotential) {
  const double bodies[][3] = {{40.0, -35.0, 18.0}, {-15000.0, 17000.0, 9000.0}};
  const double points[][3] = {{1.1, 0.2, 0.1}, {-0.3, 0.8, -0.75}, {0.05, -0.02, 1.2}};
  for (const auto& s : bodies) {
    for (const auto& r : points) {
      double acc[3];
      double expected[3];
      solid_tide_perturbation(r, s, 0.0123, acc);
      tideGradient(r, s, 0.0123, expected);
      const double size = std::sqrt(expected[0] * expected[0] + expected[1] * expected[1] +
                                    expected[2] * expected[2]);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(acc[i], expected[i], 1e-12 * size);
    }
  }
}

TEST(SolidTide, OnTheRotationAxisItIsReportedAndLeftOut) {
  std::ostringstream output;
  setConsole(&output);
  const double s[3] = {40.0, -35.0, 18.0};
  // Both points have x = y = 0, and each must print its own warning.
  const double cases[][3] = {{0.0, 0.0, 1.2}, {0.0, 0.0, 0.0}};
  for (const auto& r : cases) {
    double acc[3] = {1.0, 1.0, 1.0};
    solid_tide_perturbation(r, s, 0.0123, acc);
    for (double a : acc) EXPECT_EQ(a, 0.0);
  }
  setConsole(nullptr);
  const std::string line =
      " Warning: solid tide undefined on the Earth's rotation axis (subroutine "
      "solid_tide_perturbation); the tide term is left out.\n";
  EXPECT_EQ(output.str(), line + line);
}

}  // namespace
}  // namespace astro

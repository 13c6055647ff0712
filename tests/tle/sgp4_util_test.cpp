// tests/tle/sgp4_util_test.cpp
#include "tle/sgp4_util.h"

#include <gtest/gtest.h>

#include <cmath>

namespace astro {
namespace {

// Checks vector, anomaly, orbit element and calendar helpers against closed formulas and round
// trips. For the elements, stateOf turns chosen values into position and velocity, and
// stateToClassicalElements has to give them back. Results come through reference arguments that
// later calls overwrite, so they are checked before the next call. Quantities that an orbit does
// not define must come back as kUndefinedAngle or kUndefinedValue.
constexpr double kPi = 3.141592653589793;

TEST(Sgp4Util, VectorFloors) {
  const double tiny[3] = {1e-9, 0, 0};
  const double tiny2[3] = {0, 1e-9, 0};
  // A length of 1e-9 counts as zero, so the angle below is undefined although the two vectors are
  // perpendicular.
  EXPECT_EQ(vecMagnitude(tiny), 0.0);
  double angle = 0;
  vecAngle(tiny, tiny2, angle);
  EXPECT_EQ(angle, kUndefinedAngle);
  const double a[3] = {1, 0, 0}, b[3] = {1, 1, 0};
  vecAngle(a, b, angle);
  EXPECT_NEAR(angle, kPi / 4, 1e-15);
  double c[3];
  vecCross(a, b, c);
  EXPECT_EQ(c[2], 1.0);
  EXPECT_NEAR(arcSinh(std::sinh(0.7)), 0.7, 1e-15);
}

TEST(Sgp4Util, AnomaliesByBranch) {
  struct Case {
    double e, nu, e0, m;
  };
  const double e = 0.1, nu = 1.0;
  // Sine and cosine of the eccentric anomaly share the divisor 1 + e cos(nu), which is positive
  // for an ellipse and can be dropped inside atan2.
  const double eAnomaly = std::atan2(std::sqrt(1 - e * e) * std::sin(nu), e + std::cos(nu));
  // For the parabola e0 is tan(nu / 2) and m is e0 + e0^3 / 3: nu = 1 gives 0.5463 and 0.6006. For
  // e = 2 the asymptote lies where cos(nu) = -1/e, at 2.094 rad, so 2.2 has no solution.
  const Case cases[] = {
      {0.0, 7.0, std::fmod(7.0, 2 * kPi), std::fmod(7.0, 2 * kPi)},  // circular, reduced
      {e, nu, eAnomaly, eAnomaly - e * std::sin(eAnomaly)},          // elliptic
      {1.0, 170.0 / 57.29577951308232, kUndefinedValue, kUndefinedValue},  // parabolic, beyond 168
      {1.0, 1.0, std::tan(0.5), std::tan(0.5) + std::pow(std::tan(0.5), 3) / 3},
      {2.0, 2.2, kUndefinedValue, kUndefinedValue},  // hyperbolic beyond the asymptote
  };
  for (const Case& c : cases) {
    double e0 = 0, m = 0;
    anomaliesFromTrueAnomaly(c.e, c.nu, e0, m);
    EXPECT_NEAR(e0, c.e0, 1e-12) << c.e << " " << c.nu;
    EXPECT_NEAR(m, c.m, 1e-12) << c.e << " " << c.nu;
  }
  double h = 0, m = 0;
  anomaliesFromTrueAnomaly(2.0, 0.5, h, m);
  // Kepler's equation for a hyperbola, M = e sinh(H) - H, ties the two results together without a
  // separate expected value.
  EXPECT_NEAR(2.0 * std::sinh(h) - h, m, 1e-14);
}

// State of an orbit from its elements, mu = 1.
void stateOf(double a, double e, double i, double node, double argp, double nu, double r[3],
             double v[3]) {
  // The state is first built in the orbit plane with its x axis towards perigee. This form needs e
  // other than 1, where p would vanish.
  const double p = a * (1 - e * e);
  const double radius = p / (1 + e * std::cos(nu));
  const double rp[3] = {radius * std::cos(nu), radius * std::sin(nu), 0};
  const double vp[3] = {-std::sqrt(1 / p) * std::sin(nu), std::sqrt(1 / p) * (e + std::cos(nu)), 0};
  const double co = std::cos(node), so = std::sin(node), cw = std::cos(argp), sw = std::sin(argp),
               ci = std::cos(i), si = std::sin(i);
  // Two columns suffice, because the third coordinate in the orbit plane's own frame is zero.
  const double m[3][2] = {{co * cw - so * sw * ci, -co * sw - so * cw * ci},
                          {so * cw + co * sw * ci, -so * sw + co * cw * ci},
                          {sw * si, cw * si}};
  for (int k = 0; k < 3; ++k) {
    r[k] = m[k][0] * rp[0] + m[k][1] * rp[1];
    v[k] = m[k][0] * vp[0] + m[k][1] * vp[1];
  }
}

TEST(Sgp4Util, ClassicalElementsByOrbitType) {
  double r[3], v[3], p, a, e, i, node, argp, nu, m, arglat, truelon, lonper;
  // General elliptic inclined orbit: everything but the circular angles.
  stateOf(2.0, 0.3, 0.5, 1.0, 2.0, 0.7, r, v);
  stateToClassicalElements(r, v, 1.0, p, a, e, i, node, argp, nu, m, arglat, truelon, lonper);
  EXPECT_NEAR(a, 2.0, 1e-12);
  EXPECT_NEAR(e, 0.3, 1e-12);
  EXPECT_NEAR(i, 0.5, 1e-12);
  EXPECT_NEAR(node, 1.0, 1e-12);
  EXPECT_NEAR(argp, 2.0, 1e-10);
  EXPECT_NEAR(nu, 0.7, 1e-10);
  EXPECT_EQ(arglat, kUndefinedAngle);
  EXPECT_EQ(truelon, kUndefinedAngle);
  EXPECT_EQ(lonper, kUndefinedAngle);

  // Circular inclined: no perigee, M is the argument of latitude.
  stateOf(1.5, 0.0, 0.5, 1.0, 0.0, 0.9, r, v);
  stateToClassicalElements(r, v, 1.0, p, a, e, i, node, argp, nu, m, arglat, truelon, lonper);
  EXPECT_EQ(nu, kUndefinedAngle);
  EXPECT_EQ(argp, kUndefinedAngle);
  EXPECT_NEAR(arglat, 0.9, 1e-10);
  EXPECT_NEAR(m, 0.9, 1e-10);

  // Circular equatorial: M is the true longitude.
  stateOf(1.5, 0.0, 0.0, 0.0, 0.0, 4.0, r, v);
  stateToClassicalElements(r, v, 1.0, p, a, e, i, node, argp, nu, m, arglat, truelon, lonper);
  // 4.0 lies beyond pi on purpose: an arc cosine without a quadrant test would give 2 pi - 4 =
  // 2.283.
  EXPECT_NEAR(truelon, 4.0, 1e-10);
  EXPECT_NEAR(m, 4.0, 1e-10);
  EXPECT_EQ(node, kUndefinedAngle);

  // Radial motion has no angular momentum.
  const double radial[3] = {1, 0, 0};
  stateToClassicalElements(radial, radial, 1.0, p, a, e, i, node, argp, nu, m, arglat, truelon,
                           lonper);
  // a and m still held 1.5 and 4.0 from the orbit before, so this also shows that the call writes
  // the undefined mark itself.
  EXPECT_EQ(a, kUndefinedAngle);
  EXPECT_EQ(m, kUndefinedAngle);
}

TEST(Sgp4Util, CalendarConversions) {
  double jd = 0, fraction = 0;
  calendarToJd(2000, 1, 1, 12, 0, 0.0, jd, fraction);
  EXPECT_EQ(jd, 2451544.5);
  EXPECT_EQ(fraction, 0.5);

  int year, month, day, hour, minute;
  double second;
  double j = 2451545.0, f = 0.25;
  jdToCalendar(j, f, year, month, day, hour, minute, second);
  // The arguments are changed in place: the day moves from noon to a midnight and the fraction
  // makes up for it, even below zero. The sum stays 2451545.25, which is 18:00 on 1 January.
  EXPECT_EQ(j, 2451545.5);
  EXPECT_EQ(f, -0.25);
  EXPECT_EQ(year, 2000);
  EXPECT_EQ(month, 1);
  EXPECT_EQ(day, 1);
  EXPECT_EQ(hour, 18);
  EXPECT_EQ(minute, 0);
  EXPECT_NEAR(second, 0.0, 1e-6);
  j = 2451544.5;
  f = 0.75;
  jdToCalendar(j, f, year, month, day, hour, minute, second);
  // A day that already ends in .5 is left as it is.
  EXPECT_EQ(j, 2451544.5);
  EXPECT_EQ(f, 0.75);
  EXPECT_EQ(hour, 18);

  // Leap years follow year mod 4; day 60.25 is 29 February or 1 March.
  dayOfYearToCalendar(2024, 60.25, month, day, hour, minute, second);
  // Month and day are packed into one number, so 229 means 29 February.
  EXPECT_EQ(month * 100 + day, 229);
  EXPECT_EQ(hour, 6);
  dayOfYearToCalendar(2023, 60.25, month, day, hour, minute, second);
  EXPECT_EQ(month * 100 + day, 301);
  // Round trip over a range of dates.
  for (double mjd = 40000.3; mjd < 70000; mjd += 997.37) {
    // floor gives a whole Julian day, which begins at noon, so each pass also goes through the
    // shift to midnight.
    double whole = std::floor(mjd + 2400000.5), part = mjd + 2400000.5 - whole;
    jdToCalendar(whole, part, year, month, day, hour, minute, second);
    double jd2, fraction2;
    calendarToJd(year, month, day, hour, minute, second, jd2, fraction2);
    // Only the sums can be compared, since the two sides split day and fraction differently. 1e-8
    // day is about a millisecond.
    EXPECT_NEAR(jd2 + fraction2, mjd + 2400000.5, 1e-8) << mjd;
  }
}

}  // namespace
}  // namespace astro

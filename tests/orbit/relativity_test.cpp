/*
 * Checks post_newton_perturbation two ways: against an independent SI evaluation of the
 * Schwarzschild term for three orbital states, and against the closed form for a circular orbit.
 * Positions go in as km and velocities as km/s; the resulting accelerations are compared in m/s^2.
 */
#include "orbit/relativity.h"

#include <gtest/gtest.h>

#include <cmath>

namespace astro {
namespace {

// The term in SI units, from GM and c directly (IERS Conventions 2010, 10.12
// without the Lense-Thirring and de Sitter parts).
void schwarzschildSI(const double rKm[3], const double vKms[3], double acc[3]) {
  const double gm = 398600.4415e9;
  const double c = 299792458.0;
  double r[3];
  double v[3];
  for (int i = 0; i < 3; ++i) {
    // Kilometres become metres here, so that r, v, GM and c share SI units and acc comes out in
    // m/s^2.
    r[i] = rKm[i] * 1e3;
    v[i] = vKms[i] * 1e3;
  }
  const double rn = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
  const double v2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  const double rv = r[0] * v[0] + r[1] * v[1] + r[2] * v[2];
  const double k = gm / (c * c * rn * rn * rn);
  for (int i = 0; i < 3; ++i) acc[i] = k * ((4.0 * gm / rn - v2) * r[i] + 4.0 * rv * v[i]);
}

TEST(PostNewton, AgreesWithTheSchwarzschildTermInSI) {
  const double states[][6] = {
      {6878.1363, 0.0, 0.0, 0.0, 7.6126, 0.0},     // circular, 500 km
      {-4200.0, 5100.0, 2300.0, -5.1, -3.9, 4.4},  // eccentric, outbound
      {26560.0, -1000.0, 3000.0, 0.3, 3.8, -0.5},  // GPS height
  };
  for (const auto& s : states) {
    double acc[3];
    double expected[3];
    // Each row holds position then velocity, so s + 3 points at the velocity half.
    post_newton_perturbation(s, s + 3, acc);
    schwarzschildSI(s, s + 3, expected);
    // The tolerance scales with the whole vector because single components can vanish: the first
    // state has r.v = 0 and only an x component.
    const double size = std::sqrt(expected[0] * expected[0] + expected[1] * expected[1] +
                                  expected[2] * expected[2]);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(acc[i], expected[i], 1e-9 * size);
  }
}

TEST(PostNewton, CircularOrbitTermIsRadialOfThreeGMOverC2R2) {
  // Canonical circular speed 1/sqrt(R): (1/c^2)(4/R - 1/R)/R^2 outward.
  const double R = 1.2;
  const double r[3] = {0.0, R * 6378.1363, 0.0};
  const double v[3] = {-7.905366149846076 / std::sqrt(R), 0.0, 0.0};
  double acc[3];
  post_newton_perturbation(r, v, acc);
  // For R = 1.2 the factor 3/R^3 is 1.736, giving about 1.18e-8 m/s^2.
  const double expected = 6.953485825913944e-10 * (3.0 / R) / (R * R) * 9.79828762253515;
  EXPECT_NEAR(acc[1], expected, 1e-12 * expected);
  EXPECT_NEAR(acc[0], 0.0, 1e-14 * expected);
  EXPECT_EQ(acc[2], 0.0);
}

}  // namespace
}  // namespace astro

/*
 * Tests the Earth's shadow and the acceleration from solar radiation pressure. The shadow tests
 * place points relative to the Earth-Sun line, in Earth radii, and ask in_earth_shadow about them.
 * The pressure tests work in kilometres at one fixed epoch: the fixture fetches the Sun's
 * position, from which the tests build day and night points and the expected push. The model
 * settings are global, so the fixture resets them before each test.
 */
#include "orbit/srp.h"

#include <gtest/gtest.h>

#include <cmath>

#include "orbit/planets.h"
#include "time_frames/time.h"

namespace astro {
namespace {

TEST(EarthShadow, CylinderOfOneEarthRadiusBehindTheEarth) {
  const double sun[3] = {23000.0, 4000.0, -1500.0};
  const double sNorm = std::sqrt(23000.0 * 23000.0 + 4000.0 * 4000.0 + 1500.0 * 1500.0);
  const double toSun[3] = {sun[0] / sNorm, sun[1] / sNorm, sun[2] / sNorm};
  // A unit vector across the Earth-Sun line.
  const double across[3] = {-4000.0 / std::sqrt(23000.0 * 23000.0 + 4000.0 * 4000.0),
                            23000.0 / std::sqrt(23000.0 * 23000.0 + 4000.0 * 4000.0), 0.0};
  struct Case {
    const char* where;
    double along;   // Earth radii toward the Sun
    double offset;  // Earth radii from the Earth-Sun line
    bool shadow;
  };
  // The pair at 1 - 1e-9 and 1 + 1e-9 pins the edge to one Earth radius. The cases at positive
  // along show that closeness to the line counts only behind the Earth.
  const Case cases[] = {
      {"between the Earth and the Sun", 1.5, 0.0, false},
      {"behind, on the line", -1.5, 0.0, true},
      {"behind, inside the cylinder", -6.0, 0.9, true},
      {"behind, just inside", -3.0, 1.0 - 1e-9, true},
      {"behind, just outside", -3.0, 1.0 + 1e-9, false},
      {"beside the Earth", 0.0, 1.2, false},
      {"sunward and close to the line", 2.0, 0.5, false},
  };
  for (const Case& c : cases) {
    double r[3];
    // toSun and across are perpendicular unit vectors, so offset is exactly the distance from the
    // line. With along = -6 and offset = 0.9 the point is about 6.07 radii from the centre, yet
    // inside the cylinder.
    for (int i = 0; i < 3; ++i) r[i] = c.along * toSun[i] + c.offset * across[i];
    EXPECT_EQ(in_earth_shadow(r, sun), c.shadow) << c.where;
  }
}

TEST(EarthShadow, EveryPointOnTheLineBehindTheEarthIsInShadow) {
  int sunlit = 0;
  for (int k = 1; k <= 500; ++k) {
    // The sines and cosines scatter the Sun's direction in a repeatable way. For a point exactly
    // opposite the Sun, rounding can push a computed cosine slightly past -1, and many directions
    // exercise many roundings.
    const double s[3] = {23000.0 * std::sin(1.3 * k), 23000.0 * std::cos(0.7 * k),
                         9000.0 * std::sin(2.9 * k + 0.4)};
    const double sNorm = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    // Runs from 1.06 to 6.05 Earth radii, so every point lies outside the Earth.
    const double distance = 1.05 + 0.01 * k;
    const double r[3] = {-s[0] / sNorm * distance, -s[1] / sNorm * distance,
                         -s[2] / sNorm * distance};
    if (!in_earth_shadow(r, s)) ++sunlit;
  }
  EXPECT_EQ(sunlit, 0);
}

class RadiationPressure : public ::testing::Test {
 protected:
  void SetUp() override {
    resetSrp();
    double pv[6];
    // The ephemeris takes Terrestrial Time, so the UTC date is converted first. Only the position
    // half of pv is kept.
    planetsPV(UTC2TT_fixed(mjd_), 3, 11, pv);
    for (int i = 0; i < 3; ++i) sunKm_[i] = pv[i];
  }
  // The tests must pass this same date to the model, since sunKm_ holds for this instant alone.
  const double mjd_ = 60123.4;
  double sunKm_[3];
};

TEST_F(RadiationPressure, PushesAwayFromTheSunWithTheSolarPressure) {
  const double sNorm =
      std::sqrt(sunKm_[0] * sunKm_[0] + sunKm_[1] * sunKm_[1] + sunKm_[2] * sunKm_[2]);
  // On the day side, 7000 km from the centre toward the Sun and a bit across.
  const double r[3] = {7000.0 * sunKm_[0] / sNorm + 300.0, 7000.0 * sunKm_[1] / sNorm,
                       7000.0 * sunKm_[2] / sNorm};
  const double areaMass = 0.02;
  double plain[3];
  double reflecting[3];
  solar_radiation_pressure_perturbation(mjd_, r, 0.0, areaMass, plain);
  solar_radiation_pressure_perturbation(mjd_, r, 1.0, areaMass, reflecting);
  double d[3];
  // Points from the Sun to the satellite, the direction of the push.
  for (int i = 0; i < 3; ++i) d[i] = r[i] - sunKm_[i];
  const double dNorm = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // 4.56e-6 N/m^2 at one astronomical unit (1361 W/m^2 / c, about).
  const double au = 149597870.0 - 6378.0;
  // Pressure times area over mass gives m/s^2: 4.56e-6 * 0.02 = 9.12e-8 at the reference distance,
  // then scaled by the inverse square of the actual one.
  const double pressure = 4.56e-6 * (au / dNorm) * (au / dNorm) * areaMass;
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(plain[i], pressure * d[i] / dNorm, 1e-4 * pressure);
    // The reflectivity enters as a factor 1 + q, so going from 0 to 1 doubles the acceleration.
    EXPECT_DOUBLE_EQ(reflecting[i], 2.0 * plain[i]);
  }
}

TEST_F(RadiationPressure, NothingInTheShadowOrWithTheModelOff) {
  const double sNorm =
      std::sqrt(sunKm_[0] * sunKm_[0] + sunKm_[1] * sunKm_[1] + sunKm_[2] * sunKm_[2]);
  const double night[3] = {-7000.0 * sunKm_[0] / sNorm, -7000.0 * sunKm_[1] / sNorm,
                           -7000.0 * sunKm_[2] / sNorm};
  // The mirror point is sunlit, so a zero there can come only from the model switch and not from
  // the shadow.
  const double day[3] = {-night[0], -night[1], -night[2]};
  for (double q : {0.0, 0.5, 1.0}) {
    // Starting from 1.0 shows that the function writes zeros itself and does not just leave acc
    // untouched.
    double acc[3] = {1.0, 1.0, 1.0};
    solar_radiation_pressure_perturbation(mjd_, night, q, 0.02, acc);
    for (double a : acc) EXPECT_EQ(a, 0.0);
  }
  // Changes the global state; resetSrp in SetUp undoes it for the next test of this fixture.
  srpState().srpModel = 0;
  double acc[3] = {1.0, 1.0, 1.0};
  solar_radiation_pressure_perturbation(mjd_, day, 0.5, 0.02, acc);
  for (double a : acc) EXPECT_EQ(a, 0.0);
}

}  // namespace
}  // namespace astro

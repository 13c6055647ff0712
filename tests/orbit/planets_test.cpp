// Tests of the Sun, Moon and planet positions: the JPL DE model and its cache,
// and the analytic models against the DE file and ERFA.
#include "orbit/planets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#ifdef ASTRO_HAVE_ERFA
#include <erfa.h>
#endif

#include "core/process.h"
#include "core/textio.h"

namespace astro {
namespace {

// Radians, 23.4393 degrees: the tilt of the J2000 equator to the ecliptic that eclipticLatitude
// turns by.
constexpr double kObliquity = 0.40909280420293637;

bool haveFile() { return std::ifstream("KALDO/files/JPLEPH_DE440").good(); }

// A macro because GTEST_SKIP returns from the function it stands in: inside a helper function it
// would leave only the helper, and the test would run on without its file.
#define REQUIRE_EPHEMERIS() \
  if (!haveFile()) GTEST_SKIP() << "KALDO/files/JPLEPH_DE440 is missing: run scripts/setup"

// The model type and the one-entry cache live in process-wide state, so they are reset on both
// sides of a test; otherwise a model chosen by one test would answer the calls of the next.
class PlanetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetPlanets();
    resetJplEphemeris();
  }
  void TearDown() override {
    // The tests hand setConsole the address of a stream local to their body, which is gone by now,
    // so the pointer is dropped first.
    setConsole(nullptr);
    resetPlanets();
  }
};

double norm3(const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

double angleBetween(const double* a, const double* b) {
  // Lengths divide out, so a vector in Earth radii can be set against one in km. The clamp matters
  // for nearly parallel vectors, where rounding can put the cosine just above 1 and acos would
  // give no number.
  const double cosine = (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (norm3(a) * norm3(b));
  return std::acos(std::min(1.0, std::max(-1.0, cosine)));
}

// Ecliptic latitude of a J2000 equatorial vector.
double eclipticLatitude(const double* r) {
  // The z row of a rotation about the x axis by the obliquity. The equator's pole (0, 0, 1) gives
  // z = cos(23.44 deg), a latitude of 66.56 degrees.
  const double z = -std::sin(kObliquity) * r[1] + std::cos(kObliquity) * r[2];
  return std::asin(z / norm3(r));
}

TEST_F(PlanetsTest, KilometresByDefaultAndAuOnRequest) {
  REQUIRE_EPHEMERIS();
  const double mjd = 58849.0;
  double km[6], reader[6];
  planetsPV(mjd, BODY_EARTH, BODY_MOON, km);
  // The reader takes a Julian date and the target before the centre, the reverse of planetsPV.
  // Swapping the two bodies would flip every sign.
  getJplPV(mjd + 2400000.5, BODY_MOON, BODY_EARTH, reader, EphemerisUnits::KmSecond);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(km[k], reader[k]);
  EXPECT_NEAR(norm3(km), 385000.0, 30000.0);
  EXPECT_NEAR(norm3(km + 3), 1.0, 0.1);

  // A caller that asks for AU leaves no state behind for the next one.
  double au[6], again[6];
  // Same date and bodies as the next call, only the units differ: a cache that ignored units would
  // hand the AU values on as km.
  planetsPV(mjd, BODY_EARTH, BODY_SUN, au, EphemerisUnits::AuDay);
  planetsPV(mjd, BODY_EARTH, BODY_SUN, again);
  const double auKm = jplAuKm();
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(again[k], au[k] * auKm, 1e-6);
  for (int k = 3; k < 6; ++k) EXPECT_NEAR(again[k], au[k] * auKm / 86400.0, 1e-12);
  EXPECT_NEAR(norm3(again + 3), 30.0, 1.0);
}

TEST_F(PlanetsTest, OneEntryCache) {
  REQUIRE_EPHEMERIS();
  double first[6], second[6], swapped[6], fresh[6];
  planetsPV(58000.25, BODY_EARTH, BODY_MOON, first);
  // 5e-9 day is 0.43 ms, in which the Moon moves some 0.4 m, well above rounding in a double.
  // Bit-equal results therefore mean the stored entry was returned. The 2e-8 day used below must
  // miss, so the date tolerance lies between the two.
  planetsPV(58000.25 + 5e-9, BODY_EARTH, BODY_MOON, second);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(second[k], first[k]);
  planetsPV(58000.25, BODY_MOON, BODY_EARTH, swapped);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(swapped[k], -first[k]);
  planetsPV(58000.25 + 2e-8, BODY_EARTH, BODY_MOON, fresh);
  EXPECT_NE(fresh[0], first[0]);
  EXPECT_EQ(planetsState().cachedCentre, BODY_EARTH);
  EXPECT_EQ(planetsState().cachedTarget, BODY_MOON);
}

TEST_F(PlanetsTest, OutsideTheFileStops) {
  REQUIRE_EPHEMERIS();
  std::ostringstream out;
  setConsole(&out);
  StopGuard guard;
  double pv[6];
  try {
    // MJD 80000 is JD 2480000.5, past the file's last date of 2473488.50. The expected text holds
    // the file's own limits, so it changes with the file.
    planetsPV(80000.0, BODY_EARTH, BODY_SUN, pv);
    FAIL() << "no stop";
  } catch (const ProcessStopped& stop) {
    EXPECT_EQ(stop.status, 1);
  }
  EXPECT_EQ(out.str(),
            " ***  Requested JED,  2480000.50 not within ephemeris limits,  2436912.50  "
            "2473488.50  ***\n");
}

// Every half day over the file's span (1960 to 2059), the worst departure of
// each analytic model from the ephemeris. The bounds sit just above the worst
// found on a grid ten times finer (series direction 0.3696 deg, latitude
// 0.1927 deg, distance 1240 km; mean Moon 3.293 deg, circular Moon 8.854 deg,
// mean Sun 0.01401 deg; speeds 0.0249 and 0.0151 km/s).
TEST_F(PlanetsTest, AnalyticModelsAgainstTheEphemeris) {
  REQUIRE_EPHEMERIS();
  struct Worst {
    double value = 0.0;
    double mjd = 0.0;
    // Keeps the largest departure with its date, so that a failure names the day to look at. On a
    // tie the earlier date stays.
    void take(double departure, double at) {
      if (departure > value) {
        value = departure;
        mjd = at;
      }
    }
  };
  Worst seriesLatitude, seriesDirection, seriesDistance, mean, circular, sunDirection,
      circularRadius, moonSpeed, sunSpeed;
  std::ostringstream out;
  setConsole(&out);
  // The file covers MJD 36912 to 73488, so these 72000 dates stay inside it and the reader never
  // stops.
  for (double mjd = 37000.3; mjd < 73000.0; mjd += 0.5) {
    double moon[6], sun[6];
    getJplPV(mjd + 2400000.5, BODY_MOON, BODY_EARTH, moon, EphemerisUnits::KmSecond);
    getJplPV(mjd + 2400000.5, BODY_SUN, BODY_EARTH, sun, EphemerisUnits::KmSecond);
    double series[3];
    lunar_position_series(mjd, series);
    seriesLatitude.take(std::fabs(eclipticLatitude(series) - eclipticLatitude(moon)), mjd);
    seriesDirection.take(angleBetween(series, moon), mjd);
    // The series is in Earth radii of 6378.1363 km, the file's vector in km.
    seriesDistance.take(std::fabs(norm3(series) * 6378.1363 - norm3(moon)), mjd);
    double meanMoon[6], circularMoon[6], meanSun[6];
    mean_lunar_position(mjd, meanMoon);
    mean_lunar_position_circular(mjd, circularMoon);
    mean_solar_position(mjd, meanSun);
    mean.take(angleBetween(meanMoon, moon), mjd);
    circular.take(angleBetween(circularMoon, moon), mjd);
    sunDirection.take(angleBetween(meanSun, sun), mjd);
    // 60.268389059042214 Earth radii are 384400 km, the constant radius of the circular model.
    circularRadius.take(std::fabs(norm3(circularMoon) - 60.268389059042214), mjd);
    // Speeds: the Moon's about 1 km/s, the Sun's about 29.8 km/s.
    moonSpeed.take(std::fabs(norm3(meanMoon + 3) * 7.905366149846076 - norm3(moon + 3)), mjd);
    // 7.905366149846076 km/s is the canonical speed unit, sqrt(GM/R) of the Earth. Only magnitudes
    // are compared here.
    sunSpeed.take(std::fabs(norm3(meanSun + 3) * 7.905366149846076 - norm3(sun + 3)), mjd);
  }
  constexpr double kDegree = 0.017453292519943295;
  const struct {
    const char* name;
    const Worst& worst;
    double bound;
  } cases[] = {
      {"series latitude", seriesLatitude, 0.2 * kDegree},
      {"series direction", seriesDirection, 0.375 * kDegree},
      {"series distance (km)", seriesDistance, 1300.0},
      {"mean Moon direction", mean, 3.4 * kDegree},
      {"circular Moon direction", circular, 9.0 * kDegree},
      {"mean Sun direction", sunDirection, 0.015 * kDegree},
      {"circular Moon distance", circularRadius, 1e-12},
      {"mean Moon speed (km/s)", moonSpeed, 0.03},
      {"mean Sun speed (km/s)", sunSpeed, 0.02},
  };
  for (const auto& c : cases)
    EXPECT_LT(c.worst.value, c.bound) << c.name << " at MJD " << c.worst.mjd;
  EXPECT_NE(out.str().find("WARNING:it may be wrong! (subroutine mean_solar_position)\n"),
            std::string::npos);
}

TEST_F(PlanetsTest, MeanLunarOrbitsMoveWithTheEarthAndMoonGravitationalParameter) {
  // Vis-viva in canonical units with GM = 1 + 1/81.30056.
  const double gm = 1.0 + 1.0 / 81.30056;
  for (double mjd : {51544.5, 60000.25}) {
    double mean[6], circular[6];
    mean_lunar_position(mjd, mean);
    mean_lunar_position_circular(mjd, circular);
    EXPECT_NEAR(norm3(mean + 3), std::sqrt(gm * (2.0 / norm3(mean) - 1.0 / 60.32294747291619)),
                1e-14);
    // With r = a vis-viva reduces to sqrt(gm/a) = 0.1296, or 1.025 km/s. Leaving out the Moon's
    // mass would lower it by 0.6 percent, far outside the tolerance.
    EXPECT_NEAR(norm3(circular + 3), std::sqrt(gm / 60.268389059042214), 1e-14);
  }
}

TEST_F(PlanetsTest, AnalyticModelsThroughPlanetsPV) {
  std::ostringstream out;
  setConsole(&out);
  planetsState().planetsEphemerisType = PLANETS_MEAN_ELEMENTS;
  for (double mjd : {40000.0, 55000.5, 70000.25}) {
    double pv[6];
    planetsPV(mjd, BODY_EARTH, BODY_MOON, pv);
    // The same distance on all three dates shows that this type uses the circular orbit, not the
    // eccentric one.
    EXPECT_NEAR(norm3(pv), 384400.0, 1e-3);
  }
  resetPlanets();
  // Set after the reset, which would otherwise undo the choice.
  planetsState().planetsEphemerisType = PLANETS_ANALYTICAL;
  double moon[6], series[3];
  planetsPV(55000.5, BODY_EARTH, BODY_MOON, moon);
  lunar_position_series(55000.5, series);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(moon[k], series[k] * 6378.1363, 1e-6);
  EXPECT_NEAR(norm3(moon + 3), 1.0, 0.1);  // from the series' central difference
  // Analytic results are not stored, so they cannot be served to a later call as file values.
  EXPECT_FALSE(planetsState().cacheValid);
  double sun[6];
  planetsPV(55000.5, BODY_EARTH, BODY_SUN, sun);
  EXPECT_NEAR(norm3(sun), 1.496e8, 3e6);
  // Equality over the whole output: the Moon calls print nothing and the one Sun call warns once.
  EXPECT_EQ(out.str(), "WARNING:it may be wrong! (subroutine mean_solar_position)\n");

  const struct {
    int type, centre, target;
    const char* message;
  } stops[] = {
      {PLANETS_ANALYTICAL, BODY_SUN, BODY_MOON,
       " Error:analytical planets' ephemeris doesn't support this object or origin! "
       "(subroutine planetsPV)\n"},
      {PLANETS_MEAN_ELEMENTS, BODY_EARTH, BODY_SUN,
       " Error:analytical planets' ephemeris doesn't support this object or origin! "
       "(subroutine planetsPV)\n"},
      {7, BODY_EARTH, BODY_MOON, "Error: unaccepted planets ephemeris type! (subroutine planetsPV)\n"},
  };
  for (const auto& c : stops) {
    resetPlanets();
    planetsState().planetsEphemerisType = c.type;
    std::ostringstream message;
    setConsole(&message);
    StopGuard guard;
    double pv[6];
    try {
      planetsPV(55000.5, c.centre, c.target, pv);
      // ADD_FAILURE rather than FAIL, which would return and leave the message and the remaining
      // rows unchecked.
      ADD_FAILURE() << "no stop";
    } catch (const ProcessStopped& stop) {
      EXPECT_EQ(stop.status, 1);
    }
    EXPECT_EQ(message.str(), c.message);
  }
}

#ifdef ASTRO_HAVE_ERFA
TEST_F(PlanetsTest, PrecessionAndRotationsAgainstErfa) {
  for (double T : {-0.6, 0.0, 0.23, 1.0}) {
    double P[9], reference[3][3];
    precession_matrix_1976(T, P);
    // T counts Julian centuries of 36525 days from J2000, JD 2451545.0.
    eraPmat76(2451545.0, T * 36525.0, reference);
    // The cubic terms left out reach 0.042 arcsecond per century cubed (theta).
    for (int row = 0; row < 3; ++row) {
      for (int column = 0; column < 3; ++column) {
        // P is stored by columns, ERFA's matrix by rows: row 0, column 1 is P[3]. Mixing them up
        // would compare with the inverse rotation. The tolerance grows as T cubed, from 1e-14 at T
        // = 0 to 2.2e-7 at T = 1.
        EXPECT_NEAR(P[column * 3 + row], reference[row][column], 2.2e-7 * std::fabs(T * T * T) + 1e-14)
            << T;
      }
    }
  }
  using Rotation = void (*)(double, double[9]);
  using ErfaRotation = void (*)(double, double[3][3]);
  const std::pair<Rotation, ErfaRotation> rotations[] = {
      {rotation_matrix_x, eraRx}, {rotation_matrix_y, eraRy}, {rotation_matrix_z, eraRz}};
  for (const auto& rotation : rotations) {
    double M[9], reference[3][3];
    rotation.first(0.7, M);
    // ERFA's rotations multiply into the matrix they are given, so it must start as the identity.
    eraIr(reference);
    rotation.second(0.7, reference);
    for (int row = 0; row < 3; ++row) {
      for (int column = 0; column < 3; ++column) {
        EXPECT_EQ(M[column * 3 + row], reference[row][column]);
      }
    }
  }
}
#endif

}  // namespace
}  // namespace astro

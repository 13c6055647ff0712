#include "objects/station.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "core/errorheap.h"
#include "core/process.h"
#include "test_support.h"
#include "time_frames/eciecef.h"
#include "time_frames/eop.h"

#ifdef ASTRO_HAVE_ERFA
#include <erfa.h>
#endif

using astro::TYPE_STATION;
using astro::TYPE_T;
using astro::TYPE_TIMESERIES;
using astro_test::ConsoleCapture;

namespace {

constexpr double kRadius = 6378136.3;
const double kFlattening = 1.0 - std::sqrt(0.9933056018920972);
constexpr double kDegToRadErfa = 0.017453292519943295;

class StationTest : public ::testing::Test {
 protected:
  void SetUp() override { astro::resetErrorHeap(); }
};

TYPE_T utc(double day, double sec) {
  TYPE_T t;
  t.setMJD(day, sec);
  return t;
}

// A station whose table holds f(epoch) at the given seconds of one day.
TYPE_STATION tabulated(const std::vector<double>& seconds,
                       std::array<double, 6> (*f)(double seconds)) {
  TYPE_STATION station;
  station.posECEF = {1.0, 0.0, 0.0};
  for (double s : seconds) {
    station.ts.epochs.push_back(utc(60000.0, s));
    station.eph.push_back(f(s));
  }
  station.ts.nEpoch = static_cast<int>(seconds.size());
  return station;
}

// A point turning at w rad/s: fast enough that a wrong stencil shows.
std::array<double, 6> turning(double w, double seconds) {
  return {std::cos(w * seconds),      std::sin(w * seconds),     0.3,
          -w * std::sin(w * seconds), w * std::cos(w * seconds), 0.0};
}
std::array<double, 6> circular(double seconds) {
  return turning(0.01, seconds);
}
std::array<double, 6> slowCircular(double seconds) {
  return turning(0.001, seconds);
}

#ifdef ASTRO_HAVE_ERFA
TEST_F(StationTest, EarthFixedPositionMatchesErfa) {
  const double cases[][3] = {{0, 0, 0},
                             {0, 90, 0},
                             {-75.5, 38.9, 120.0},
                             {139.7, -35.6, 40.0},
                             {180.0, -89.9, 5000.0},
                             {300.0, 0.5, -400.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0]);
    TYPE_STATION station;
    station.station_init(1, "S", c[0], c[1], c[2]);
    double xyz[3];
    ASSERT_EQ(
        eraGd2gce(kRadius, kFlattening, c[0] * kDegToRadErfa, c[1] * kDegToRadErfa, c[2], xyz), 0);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(station.posECEF[k] * kRadius, xyz[k], 1e-6);

    // Back to geodetic: within a millimetre, and as ERFA has it.
    TYPE_STATION back;
    back.posECEF = station.posECEF;
    back.station_ECEFToGeodetic();
    double lon, lat, height;
    ASSERT_EQ(eraGc2gde(kRadius, kFlattening, xyz, &lon, &lat, &height), 0);
    EXPECT_NEAR(back.lat, c[1], 1e-3 / kRadius * 57.3);
    EXPECT_NEAR(back.alt, c[2], 1e-3);
    EXPECT_NEAR(back.lat * kDegToRadErfa, lat, 1e-12);
    EXPECT_NEAR(std::remainder(back.lon * kDegToRadErfa - lon, 2 * M_PI), 0.0, 1e-12);
  }
}

// A station's inertial velocity is the Earth's turn about its pole: seen in
// the Earth-fixed axes of its instant (M v), it is w x r with ERFA's polar
// motion at the same pole and ERFA's sidereal rate at the same UT1, to 0.01
// mm/s over 2017-2022 (a 0.1 s forward difference of the rotation tilts it
// toward the axis by 1.69 mm/s x cos(latitude)).
TEST_F(StationTest, InertialVelocityIsTheEarthsTurnAsErfaHasIt) {
  if (!std::filesystem::exists(astro::kDefaultEopFile)) GTEST_SKIP() << "run scripts/setup";
  astro::resetEop();
  constexpr double kVelocityUnit = 7905.366149846076;  // m/s
  const double sites[][3] = {{0.0, 0.0, 0.0}, {15.5, 47.1, 500.0}, {115.3, -29.0, 240.0},
                             {-76.8, 39.0, 50.0}, {0.0, 89.0, 0.0}};
  TYPE_TIMESERIES series;
  // 2017-01-01 to the table's end (2022-11-29).
  series.createSeries(utc(57754.0, 3600.0), 37.3 * 86400.0, 58);
  ASSERT_LT(series.epochs.back().mjd, 59912.0);
  for (const auto& site : sites) {
    TYPE_STATION station;
    station.station_init(1, "S", site[0], site[1], site[2]);
    ASSERT_TRUE(station.generateEph(series));
    for (std::size_t i = 0; i < series.epochs.size(); ++i) {
      const double mjd = series.epochs[i].mjd;
      const astro::ResolvedInstant instant = astro::resolveInstant(mjd);
      ASSERT_NE(instant.eop.xp, 0.0) << mjd;
      astro::Mat3 M{};
      astro::eciToEcefRotation(instant, M);
      const astro::Vec3 v{station.eph[i][3], station.eph[i][4], station.eph[i][5]};
      const astro::Vec3 turned = astro::multiply(M, v);
      // ERFA: w x r in the terrestrial intermediate frame, w the rate of
      // GMST (IAU 1982) at UT1 by a symmetric difference over 2 s, the
      // dates split so that the step keeps its digits.
      const double ut1 = mjd + instant.eop.dUT1 / 86400.0;
      const double day = std::floor(ut1), after = ut1 - day + 1.0 / 86400.0,
                   before = ut1 - day - 1.0 / 86400.0;
      const double w = eraAnpm(eraGmst82(2400000.5 + day, after) -
                               eraGmst82(2400000.5 + day, before)) /
                       ((after - before) * 86400.0);
      double pom[3][3], fixed[3], intermediate[3], spin[3], expected[3];
      eraPom00(instant.eop.xp, instant.eop.yp, 0.0, pom);
      for (int k = 0; k < 3; ++k) fixed[k] = station.posECEF[k] * kRadius;
      eraTrxp(pom, fixed, intermediate);
      spin[0] = -w * intermediate[1];
      spin[1] = w * intermediate[0];
      spin[2] = 0.0;
      eraRxp(pom, spin, expected);
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(turned[k] * kVelocityUnit, expected[k], 1e-5) << mjd << " lat " << site[1];
    }
  }
}
#endif

TEST_F(StationTest, EquatorAndPole) {
  TYPE_STATION station;
  station.station_init(1, "Equator", 0.0, 0.0, 0.0);
  EXPECT_EQ(station.posECEF[0], 1.0);
  EXPECT_EQ(station.posECEF[1], 0.0);
  EXPECT_EQ(station.posECEF[2], 0.0);
  station.station_init(std::nullopt, std::nullopt, 0.0, 90.0, 0.0);
  EXPECT_NEAR(station.posECEF[2], std::sqrt(0.9933056018920972), 1e-15);
  // Without all three coordinates the position is not recomputed.
  station.station_init(std::nullopt, std::nullopt, 10.0, 10.0);
  EXPECT_NEAR(station.posECEF[2], std::sqrt(0.9933056018920972), 1e-15);
  EXPECT_EQ(station.name, "Equator");
}

TEST_F(StationTest, GeodeticOfOriginAndNonFinite) {
  double lon = 1, lat = 1, height = 1;
  {
    ConsoleCapture console;
    astro::Geodetic({0.0, 0.0, 0.0}, lon, lat, height);
    EXPECT_EQ(console.text(), " Invalid input in Geodetic constructor\n");
  }
  EXPECT_EQ(lon, 0.0);
  EXPECT_EQ(lat, 0.0);
  EXPECT_EQ(height, -6378136.3);
  astro::Geodetic({NAN, 1.0, 2.0}, lon, lat, height);  // returns, no endless loop
  EXPECT_TRUE(std::isnan(height));
}

TEST_F(StationTest, InertialTableFollowsTheEarthFixedToJ2000Chain) {
  TYPE_STATION station;
  station.station_init(1, "Tokyo", 139.7, 35.6, 40.0);
  TYPE_TIMESERIES series;
  series.createSeries(utc(59000.0, 86000.0), 60.0, 20);
  ASSERT_TRUE(station.generateEph(series));
  ASSERT_EQ(station.eph.size(), 20u);
  EXPECT_EQ(station.ts.epochs.size(), 20u);
  const double omega = 7.292115e-5 * 806.8109913067326;  // Earth rotation, per time unit
  for (std::size_t i = 0; i < 20; i += 7) {
    astro::Vec3 r, v;
    astro::ecefToEciPV(series.epochs[i].mjd, station.posECEF, {0.0, 0.0, 0.0}, r, v);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(station.eph[i][k], r[k]);
      EXPECT_EQ(station.eph[i][k + 3], v[k]);
    }
    // The inertial point keeps its distance and moves with the Earth's spin.
    double radius = std::hypot(r[0], r[1], r[2]);
    double expected = std::hypot(station.posECEF[0], station.posECEF[1], station.posECEF[2]);
    EXPECT_NEAR(radius, expected, 1e-14);
    EXPECT_NEAR(v[0], -omega * r[1], 2e-3 * omega);
    EXPECT_NEAR(v[1], omega * r[0], 2e-3 * omega);
  }
  // Between epochs the interpolated state agrees with the chain itself.
  TYPE_T between = utc(59001.0, 30.0);  // across midnight, between epochs 7 and 8
  auto pv = station.station_getPV(between);
  astro::Vec3 r, v;
  astro::ecefToEciPV(between.mjd, station.posECEF, {0.0, 0.0, 0.0}, r, v);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(pv[k], r[k], 1e-11);
    EXPECT_NEAR(pv[k + 3], v[k], 1e-11);
  }
}

TEST_F(StationTest, StationAtTheCentreHasNoTable) {
  TYPE_STATION station;
  TYPE_TIMESERIES series;
  series.createSeries(utc(60000.0, 0.0), 60.0, 5);
  {
    ConsoleCapture console;
    EXPECT_FALSE(station.generateEph(series));
    EXPECT_EQ(console.text(), " Error @subroutine generateEph\n station's position is unknown.\n");
  }
  EXPECT_TRUE(station.eph.empty());
  astro::StopGuard guard;
  ConsoleCapture console;
  try {
    station.station_getPV(utc(60000.0, 60.0));
    FAIL() << "no stop";
  } catch (const astro::ProcessStopped& stop) {
    EXPECT_EQ(stop.status, 1);
  }
  EXPECT_EQ(console.text(),
            " error @function station_getPV.\n ephemeris is not been prepared, please execute "
            "orbit prediction first.\n");
}

TEST_F(StationTest, InterpolationAtNodesAndBetweenThem) {
  std::vector<double> seconds;
  for (int i = 0; i < 10; ++i) seconds.push_back(10.0 * i);
  TYPE_STATION station = tabulated(seconds, circular);
  // At an epoch, and 1e-13 steps from it, the row comes back unchanged.
  for (int i : {0, 4, 9}) {
    auto at = station.station_getPV(station.ts.epochs[static_cast<std::size_t>(i)]);
    EXPECT_EQ(at, station.eph[static_cast<std::size_t>(i)]);
  }
  auto near = station.station_getPV(utc(60000.0, 40.0 + 1e-12));
  EXPECT_EQ(near, station.eph[4]);
  // In the first, a middle and the last interval the cubic through the four
  // nearest nodes is good to a few 1e-6; a stencil that extrapolates is off
  // by some 1e-4.
  for (double s : {1.0, 5.0, 45.0, 85.0, 89.9}) {
    SCOPED_TRACE(s);
    auto pv = station.station_getPV(utc(60000.0, s));
    auto truth = circular(s);
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(pv[k], truth[k], k < 3 ? 1e-5 : 1e-7);
  }
}

TEST_F(StationTest, UnevenShortAndRepeatedTables) {
  // Uneven spacing, as a table read back from a file may have.
  TYPE_STATION uneven = tabulated({0, 10, 25, 100, 110, 300, 310}, slowCircular);
  for (double s : {5.0, 60.0, 105.0, 200.0, 305.0}) {
    SCOPED_TRACE(s);
    auto pv = uneven.station_getPV(utc(60000.0, s));
    EXPECT_NEAR(pv[0], slowCircular(s)[0], 1e-5);
    EXPECT_NEAR(pv[1], slowCircular(s)[1], 1e-5);
  }
  // Two and three epochs: linear and quadratic through what there is.
  TYPE_STATION two = tabulated({0, 10}, circular);
  EXPECT_NEAR(two.station_getPV(utc(60000.0, 5.0))[1], 0.5 * circular(10)[1], 1e-15);
  TYPE_STATION three = tabulated({0, 10, 20}, circular);
  EXPECT_NEAR(three.station_getPV(utc(60000.0, 15.0))[1], circular(15)[1], 2e-4);
  // A table that runs backwards, as a series with a negative step gives.
  TYPE_STATION backwards = tabulated({90, 80, 70, 60, 50, 40}, circular);
  for (double s : {85.0, 63.0, 41.0}) {
    EXPECT_NEAR(backwards.station_getPV(utc(60000.0, s))[1], circular(s)[1], 1e-5) << s;
  }
  EXPECT_EQ(backwards.station_getPV(utc(60000.0, 70.0)), backwards.eph[2]);
  // A repeated epoch is never a node twice: the result stays finite.
  TYPE_STATION repeated = tabulated({0, 10, 10, 20, 30}, circular);
  auto pv = repeated.station_getPV(utc(60000.0, 15.0));
  for (double value : pv) EXPECT_TRUE(std::isfinite(value));
  EXPECT_NEAR(pv[1], circular(15)[1], 1e-4);
}

TEST_F(StationTest, StopsOutsideTheTableOrWithOneEpoch) {
  TYPE_STATION station = tabulated({0, 60, 120, 180}, circular);
  TYPE_STATION single = tabulated({0}, circular);
  struct Case {
    const TYPE_STATION* station;
    TYPE_T t;
    std::string second;
  };
  const std::vector<Case> cases = {
      {&station, utc(60000.0, -1.0),
       astro::freeFormat({"ephemeris is not been prepared at t = ", utc(60000.0, -1.0).mjd})},
      {&station, utc(60000.0, 181.0),
       astro::freeFormat({"ephemeris is not been prepared at t = ", utc(60000.0, 181.0).mjd})},
      {&single, utc(60000.0, 0.0), " ephemeris holds fewer than 2 epochs."},
  };
  astro::StopGuard guard;
  for (const Case& c : cases) {
    ConsoleCapture console;
    EXPECT_THROW(c.station->station_getPV(c.t), astro::ProcessStopped);
    EXPECT_EQ(console.text(), " error @function station_getPV.\n" + c.second + "\n");
  }
  // Both end epochs are inside.
  EXPECT_EQ(station.station_getPV(utc(60000.0, 180.0)), station.eph[3]);
  EXPECT_TRUE(station.station_covers(utc(60000.0, 0.0)));
  EXPECT_FALSE(station.station_covers(utc(60000.0, 180.5)));
}

TEST_F(StationTest, Show) {
  TYPE_STATION station;
  station.station_init(3, "Graz", 15.5, 47.0, 500.0);
  ConsoleCapture console;
  station.station_show();
  const std::string hyphens = " " + std::string(62, '-') + "\n";
  EXPECT_EQ(
      console.text(),
      hyphens + astro::freeFormat({"Station Number: ", 3}) + "\n Station Name: Graz\n" +
          astro::freeFormat({"Longitude (deg): ", 15.5}) + "\n" +
          astro::freeFormat({"Latitude (deg): ", 47.0}) + "\n" +
          astro::freeFormat({"Altitude (m): ", 500.0}) + "\n" +
          astro::freeFormat({"Position in Earth-Fixed Frame (m): ", station.posECEF[0] * kRadius,
                             station.posECEF[1] * kRadius, station.posECEF[2] * kRadius}) +
          "\n" + hyphens);
}

}  // namespace

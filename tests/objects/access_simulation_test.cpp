#include "objects/access_simulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "core/errorheap.h"
#include "core/process.h"
#include "objects/satellitescenario.h"
#include "orbit/atmosphere.h"
#include "orbit/planets.h"
#include "orbit/srp.h"
#include "test_support.h"
#include "tests/objects/leap_scenario.h"
#include "time_frames/eciecef.h"
#include "time_frames/eop.h"

#ifdef ASTRO_HAVE_ERFA
#include <erfa.h>
#endif

using astro::Mat3;
using astro::TYPE_ACCESS;
using astro::TYPE_SATELLITE;
using astro::TYPE_STATION;
using astro::TYPE_T;
using astro::TYPE_TIMESERIES;
using astro::Vec3;
using astro_test::ConsoleCapture;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDeg = kPi / 180.0;
constexpr double kTU = 806.8109913067326;
constexpr double kDU = 6378.1363;

Vec3 sub(const Vec3& a, const Vec3& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec3 scale(const Vec3& a, double s) {
  return {a[0] * s, a[1] * s, a[2] * s};
}
double dot(const Vec3& a, const Vec3& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
double length(const Vec3& a) {
  return std::sqrt(dot(a, a));
}
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3 unit(const Vec3& a) {
  return scale(a, 1.0 / length(a));
}

TYPE_TIMESERIES seriesOf(double day, double sec, double step, int n) {
  TYPE_T start;
  start.setMJD(day, sec);
  TYPE_TIMESERIES series;
  series.createSeries(start, step, n);
  return series;
}

TYPE_STATION stationAt(double lon, double lat, double alt, const TYPE_TIMESERIES& series) {
  TYPE_STATION station;
  station.station_init(1, "GS", lon, lat, alt);
  station.generateEph(series);
  return station;
}

// A satellite whose ephemeris holds the inertial positions (canonical) that
// position(t) gives, with zero velocity.
TYPE_SATELLITE fixedPath(const TYPE_TIMESERIES& series,
                         const std::function<Vec3(const TYPE_T&)>& position) {
  astro::Matrix table(static_cast<int>(series.epochs.size()), 8, 0.0);
  for (int i = 0; i < table.rows; ++i) {
    const TYPE_T& t = series.epochs[static_cast<std::size_t>(i)];
    const Vec3 r = position(t);
    table(i, 0) = t.day;
    table(i, 1) = t.sec;
    for (int k = 0; k < 3; ++k) table(i, 2 + k) = r[static_cast<std::size_t>(k)];
  }
  TYPE_SATELLITE sat;
  sat.setEphemeris(2, table.rows, table);
  return sat;
}

// A two-body satellite on a circular orbit of the height (km) that passes
// offsetDeg away from the station's zenith at the middle epoch of the series.
TYPE_SATELLITE passingSatellite(const TYPE_STATION& station, const TYPE_TIMESERIES& series,
                                double heightKm, double offsetDeg) {
  const TYPE_T& middle = series.epochs[series.epochs.size() / 2];
  Mat3 M{};
  astro::getEciToEcefMatrix(middle.mjd, M);
  const Vec3 zenith = unit(astro::multiplyTransposed(M, station.posECEF));
  const Vec3 east = unit(cross({0.0, 0.0, 1.0}, zenith));
  const Vec3 north = cross(zenith, east);
  const double tilt = offsetDeg * kDeg;
  const double a = 1.0 + heightKm / kDU;
  const Vec3 r = scale(unit({zenith[0] * std::cos(tilt) + east[0] * std::sin(tilt),
                             zenith[1] * std::cos(tilt) + east[1] * std::sin(tilt),
                             zenith[2] * std::cos(tilt) + east[2] * std::sin(tilt)}),
                       a);
  const Vec3 v = scale(unit(cross(cross(r, north), r)), 1.0 / std::sqrt(a));
  TYPE_SATELLITE sat;
  sat.eleType = 2;
  sat.propagator = "two-body";
  sat.epoch = middle;
  sat.state = {r[0], r[1], r[2], v[0], v[1], v[2]};
  sat.generateEphemeris(series.epochs);
  return sat;
}

TYPE_ACCESS accessOf(int obsType) {
  TYPE_ACCESS access;
  access.obsType = obsType;
  access.getNpe();
  return access;
}

class SimulationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    astro::resetErrorHeap();
    astro::resetAccessSwitches();
  }
  void TearDown() override {
    astro::resetAccessSwitches();
    astro::resetSatelliteScenario();
  }
};

// A pass of a 500 km satellite over Graz, every 10 s for 20 minutes.
class PassTest : public SimulationTest {
 protected:
  PassTest()
      : series(seriesOf(59366.0, 36000.0, 10.0, 121)),
        station(stationAt(15.4933, 47.0671, 493.0, series)),
        sat(passingSatellite(station, series, 500.0, 3.0)) {}
  TYPE_TIMESERIES series;
  TYPE_STATION station;
  TYPE_SATELLITE sat;
};

// ------------------------------------------------------------- geometry

TEST_F(SimulationTest, AzimuthFromNorthTowardEast) {
  const TYPE_TIMESERIES series = seriesOf(59366.0, 0.0, 60.0, 4);
  const TYPE_STATION station = stationAt(15.0, 47.0, 500.0, series);
  struct Case {
    Vec3 direction;  // north, east, up
    double azimuth;
  };
  const double c = std::cos(30 * kDeg), s = std::sin(30 * kDeg);
  const Case cases[] = {
      {{c, 0.0, s}, 0.0}, {{0.0, c, s}, kPi / 2}, {{-c, 0.0, s}, kPi}, {{0.0, -c, s}, 1.5 * kPi}};
  for (const Case& k : cases) {
    Vec3 offset{};
    astro::topoToEcef(15.0 * kDeg, 47.0 * kDeg, scale(k.direction, 0.2), offset);
    const TYPE_SATELLITE sat = fixedPath(series, [&](const TYPE_T& t) {
      Mat3 M{};
      astro::getEciToEcefMatrix(t.mjd, M);
      return astro::multiplyTransposed(
          M, {station.posECEF[0] + offset[0], station.posECEF[1] + offset[1],
              station.posECEF[2] + offset[2]});
    });
    TYPE_ACCESS access = accessOf(16);
    access.sunlitOnly = false;
    astro::calObsData1(series, sat, station, access, false);
    ASSERT_EQ(access.nData, 4);
    EXPECT_NEAR(std::remainder(access.data(2, 0) - k.azimuth, 2 * kPi), 0.0, 1e-12);
    EXPECT_NEAR(access.data(2, 1), 0.5235987755982988, 1e-12);
  }
}

#ifdef ASTRO_HAVE_ERFA
// The same geometry through ERFA's IAU 1976/1980 Earth-rotation chain with
// the Earth orientation of the table, and ERFA's geodetic conversion.
TEST_F(PassTest, AnglesAgreeWithErfa) {
  TYPE_ACCESS azel = accessOf(16), radec = accessOf(11);
  astro::calObsData1(series, sat, station, azel, true);
  astro::calObsData1(series, sat, station, radec, true);
  ASSERT_EQ(azel.nData, 121);
  ASSERT_EQ(radec.nData, 121);
  const double flattening = 1.0 - std::sqrt(1.0 - 0.006694398107902882);
  double siteKm[3];
  ASSERT_EQ(eraGd2gce(kDU, flattening, 15.4933 * kDeg, 47.0671 * kDeg, 0.493, siteKm), 0);
  Vec3 site{siteKm[0] / kDU, siteKm[1] / kDU, siteKm[2] / kDU};
  double sinLon = std::sin(15.4933 * kDeg), cosLon = std::cos(15.4933 * kDeg);
  double sinLat = std::sin(47.0671 * kDeg), cosLat = std::cos(47.0671 * kDeg);
  const Vec3 north{-sinLat * cosLon, -sinLat * sinLon, cosLat};
  const Vec3 east{-sinLon, cosLon, 0.0};
  const Vec3 up{cosLat * cosLon, cosLat * sinLon, sinLat};
  int visible = 0;
  for (int i = 0; i < 121; i += 8) {
    const TYPE_T& t = series.epochs[static_cast<std::size_t>(i)];
    astro::syne(t.mjd);
    const astro::EopState& eop = astro::eopState();
    double pom[3][3], c2t[3][3];
    eraPom00(eop.eopXp, eop.eopYp, 0.0, pom);
    eraPnm80(2400000.5, t.mjd + 69.184 / 86400.0, c2t);
    eraRz(eraGst94(2400000.5, t.mjd + eop.eopDUT1 / 86400.0), c2t);
    eraRxr(pom, c2t, c2t);
    const auto pv = sat.getPVCartesian(t);
    double r[3] = {pv[0], pv[1], pv[2]};
    double rf[3], siteInertial[3];
    eraRxp(c2t, r, rf);
    eraTrxp(c2t, site.data(), siteInertial);
    const Vec3 los = sub({rf[0], rf[1], rf[2]}, site);
    const double el = std::asin(dot(los, up) / length(los));
    const double az = std::atan2(dot(los, east), dot(los, north));
    // About 5e-8 rad of the rotation, seen from 500 km: the angles within
    // 1e-6 rad, the azimuth and right ascension over the cosine of their
    // latitudes.
    EXPECT_NEAR(std::remainder(azel.data(i, 0) - az, 2 * kPi), 0.0, 1e-6 / std::cos(el)) << i;
    EXPECT_NEAR(azel.data(i, 1), el, 1e-6) << i;
    const Vec3 rho = sub({r[0], r[1], r[2]}, {siteInertial[0], siteInertial[1], siteInertial[2]});
    const double dec = std::asin(rho[2] / length(rho));
    EXPECT_NEAR(std::remainder(radec.data(i, 0) - std::atan2(rho[1], rho[0]), 2 * kPi), 0.0,
                1e-6 / std::cos(dec))
        << i;
    EXPECT_NEAR(radec.data(i, 1), dec, 1e-6) << i;
    visible += el > 0.0;
  }
  EXPECT_GT(visible, 3);
}
#endif

TEST_F(SimulationTest, RangeRateIsTheRateOfTheRange) {
  // Epochs 1 s apart and the five-point central difference of the ranges;
  // station to satellite and satellite to satellite. The station's inertial
  // positions carry about 1e-6 s of rounding in their epochs (MJD ~ 6e4), some
  // 5e-7 km: the tolerance is 2e-7 velocity units (1.6 mm/s).
  const TYPE_TIMESERIES series = seriesOf(59366.0, 36000.0, 1.0, 41);
  const TYPE_STATION station = stationAt(15.4933, 47.0671, 493.0, series);
  const TYPE_SATELLITE leo = passingSatellite(station, series, 500.0, 20.0);
  const TYPE_SATELLITE meo = passingSatellite(station, series, 20000.0, -30.0);
  TYPE_ACCESS fromStation = accessOf(17), fromSatellite = accessOf(17);
  astro::calObsData1(series, leo, station, fromStation, true);
  astro::calObsData2(series, meo, leo, fromSatellite, true);
  for (const TYPE_ACCESS* access : {&fromStation, &fromSatellite}) {
    ASSERT_EQ(access->nData, 41);
    for (int i = 2; i < 39; i += 6) {
      const double difference = (access->data(i - 2, 0) - 8.0 * access->data(i - 1, 0) +
                                 8.0 * access->data(i + 1, 0) - access->data(i + 2, 0)) /
                                (12.0 / kTU);
      EXPECT_NEAR(access->data(i, 1), difference, 2e-7) << i;
    }
  }
}

TEST_F(SimulationTest, VisibilitySwitchesAtTheMaskAndInTheShadow) {
  // A pass near local midnight, when a 500 km satellite overhead in June
  // crosses into the Earth's shadow.
  const TYPE_TIMESERIES series = seriesOf(59366.0, 81600.0, 10.0, 121);
  const TYPE_STATION station = stationAt(15.4933, 47.0671, 493.0, series);
  const TYPE_SATELLITE sat = passingSatellite(station, series, 500.0, 3.0);
  TYPE_ACCESS raw = accessOf(16);
  astro::calObsData1(series, sat, station, raw, true);
  ASSERT_EQ(raw.nData, 121);
  // The independent pieces: the Sun's direction and the cylindrical shadow.
  auto bodyAt = [](const TYPE_T& t, int body) {
    TYPE_T tt = t;
    tt.toTDT();
    double pv[6];
    astro::planetsPV(tt.mjd, 3, body, pv);
    return Vec3{pv[0] / kDU, pv[1] / kDU, pv[2] / kDU};
  };
  // True when the line of sight is farther than the angle from the body.
  auto farFrom = [&](const Vec3& r, const TYPE_T& t, const Vec3& body, double angle) {
    const auto R = station.station_getPV(t);
    const Vec3 los = sub(r, {R[0], R[1], R[2]});
    const Vec3 toBody = sub(body, {R[0], R[1], R[2]});
    return std::acos(dot(los, toBody) / (length(los) * length(toBody))) > angle * kDeg;
  };
  struct Case {
    double mask;
    bool sunlitOnly;
    double sunAngle;
    double moonAngle;
  };
  // A mask equal to the elevation of a rising epoch, as the degrees that give
  // it back exactly, and a mask just above it.
  double edge = 0.0;
  for (int i = 0; i < 121 && edge == 0.0; ++i) {
    const double degrees = raw.data(i, 1) / kDeg;
    if (raw.data(i, 1) > 0.1 && degrees * kDeg == raw.data(i, 1)) edge = degrees;
  }
  ASSERT_GT(edge, 0.0);
  std::vector<int> counts;
  for (const Case& c : {Case{10.0, false, 0.0, 0.0}, Case{edge, false, 0.0, 0.0},
                        Case{edge + 1e-9, false, 0.0, 0.0}, Case{10.0, true, 0.0, 0.0},
                        Case{10.0, false, 100.0, 0.0}, Case{10.0, false, 0.0, 75.0}}) {
    SCOPED_TRACE(c.mask + c.sunAngle + c.moonAngle);
    TYPE_ACCESS access = accessOf(16);
    access.minElevation = c.mask;
    access.sunlitOnly = c.sunlitOnly;
    access.sunAngle = c.sunAngle;
    access.moonAngle = c.moonAngle;
    astro::calObsData1(series, sat, station, access, false);
    std::vector<double> expected;
    for (int i = 0; i < 121; ++i) {
      const TYPE_T& t = series.epochs[static_cast<std::size_t>(i)];
      bool keep = raw.data(i, 1) >= c.mask * kDeg;
      const auto pv = sat.getPVCartesian(t);
      const Vec3 r{pv[0], pv[1], pv[2]};
      const Vec3 sun = bodyAt(t, 11);
      if (c.sunlitOnly) {
        const double along = dot(r, unit(sun));
        const bool shadow = along < 0.0 && length(sub(r, scale(unit(sun), along))) < 1.0;
        keep = keep && !shadow;
      }
      if (c.sunAngle > 0.0) keep = keep && farFrom(r, t, sun, c.sunAngle);
      if (c.moonAngle > 0.0) keep = keep && farFrom(r, t, bodyAt(t, 10), c.moonAngle);
      if (keep) expected.push_back(t.mjd);
    }
    ASSERT_EQ(access.nData, static_cast<int>(expected.size()));
    counts.push_back(access.nData);
    for (int k = 0; k < access.nData; ++k)
      EXPECT_EQ(access.time[static_cast<std::size_t>(k)].mjd,
                expected[static_cast<std::size_t>(k)]);
  }
  // Every test switched something: the pass rises and sets inside the
  // window, the edge epoch is kept at its own elevation and dropped just
  // above it, and the shadow, the Sun and the Moon each remove epochs.
  EXPECT_GT(counts[0], 10);
  EXPECT_LT(counts[0], 100);
  EXPECT_EQ(counts[1], counts[2] + 1);
  for (int k = 3; k < 6; ++k) {
    EXPECT_LT(counts[static_cast<std::size_t>(k)], counts[0]) << k;
    EXPECT_GT(counts[static_cast<std::size_t>(k)], 0) << k;
  }
  // Nothing visible: no epochs at all.
  TYPE_ACCESS none = accessOf(16);
  none.minElevation = 89.9;
  astro::calObsData1(series, sat, station, none, false);
  EXPECT_EQ(none.nData, 0);
  EXPECT_TRUE(none.time.empty());
  EXPECT_TRUE(none.data.isEmpty());
}

TEST_F(PassTest, OwnPositionAndSkippedTestsKeepEveryEpoch) {
  astro::resetPlanets();
  for (int type : {14, 15}) {
    TYPE_ACCESS access = accessOf(type);
    access.minElevation = 89.9;
    astro::calObsData1(series, sat, station, access, false);
    ASSERT_EQ(access.nData, 121);
    const auto pv = sat.getPVCartesian(series.epochs[7]);
    for (int k = 0; k < access.Npe; ++k)
      EXPECT_EQ(access.data(7, k), pv[static_cast<std::size_t>(k)]);
  }
  TYPE_ACCESS radar = accessOf(12);
  radar.minElevation = 89.9;
  astro::calObsData1(series, sat, station, radar, true);
  ASSERT_EQ(radar.nData, 121);
  EXPECT_NE(radar.data(0, 1), 0.0);  // azimuth and elevation still computed
  // Only the mask: no Sun or Moon position is asked for.
  TYPE_ACCESS masked = accessOf(13);
  masked.sunlitOnly = false;
  astro::calObsData1(series, sat, station, masked, false);
  EXPECT_FALSE(astro::planetsState().cacheValid);
}

TEST_F(PassTest, RefractionFollowsItsFormulaAboveTheHorizonOnly) {
  TYPE_ACCESS plain = accessOf(12), refracted = accessOf(12);
  astro::calObsData1(series, sat, station, plain, true);
  astro::accessSwitches().refractionOn = true;
  astro::calObsData1(series, sat, station, refracted, true);
  // N 1e-6 at 45 degrees, where tan E = 1.
  const double n = astro::refraction_correction(kPi / 4, 293.15, 0.7) - kPi / 4;
  EXPECT_NEAR(n,
              1e-6 * (79503.36 / 293.15 +
                      0.7 * 2277740.0 * std::exp((17.15 * 293.15 - 4685.38) / (293.15 - 38.5)) /
                          (293.15 * 293.15)),
              1e-15);
  int below = 0;
  for (int i = 0; i < 121; ++i) {
    const double e = plain.data(i, 1);
    if (e > 0.0) {
      EXPECT_NEAR(refracted.data(i, 1), e + n / std::tan(e), 1e-13) << i;
    } else {
      EXPECT_EQ(refracted.data(i, 1), e) << i;
      ++below;
    }
    EXPECT_EQ(refracted.data(i, 0), plain.data(i, 0));
  }
  EXPECT_GT(below, 0);
}

TEST_F(PassTest, SharedEarthRotationGivesTheSameResults) {
  astro::EarthRotations rotations;
  astro::resolveEarthRotations(series, rotations);
  TYPE_STATION shared = station;
  ASSERT_TRUE(shared.generateEph(series, rotations));
  for (std::size_t i = 0; i < series.epochs.size(); i += 10)
    for (int k = 0; k < 6; ++k) EXPECT_EQ(shared.eph[i][k], station.eph[i][k]) << i;
  TYPE_ACCESS own = accessOf(12), withShared = accessOf(12);
  own.sunlitOnly = withShared.sunlitOnly = false;
  astro::calObsData1(series, sat, station, own, false);
  astro::calObsData1(series, sat, station, withShared, false, &rotations);
  ASSERT_EQ(withShared.nData, own.nData);
  ASSERT_GT(own.nData, 0);
  for (int i = 0; i < own.nData; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(withShared.data(i, j), own.data(i, j));
  // Rotations of another series are not used.
  TYPE_ACCESS other = accessOf(16);
  astro::EarthRotations wrong;
  astro::resolveEarthRotations(seriesOf(59000.0, 0.0, 10.0, 121), wrong);
  other.sunlitOnly = false;
  astro::calObsData1(series, sat, station, other, false, &wrong);
  EXPECT_EQ(other.nData, own.nData);
}

// ------------------------------------------------------------ light time

TEST(LightTime, ThreePassesSolveTheLightTimeEquation) {
  const Vec3 R{0.3, -0.8, 0.6};
  for (const std::array<double, 6>& state :
       {std::array<double, 6>{6.6, 0.2, 0.1, -0.02, 0.38, 0.01},
        std::array<double, 6>{1.1, 0.0, 0.0, 0.0, 0.95, 0.0},
        std::array<double, 6>{2.0, -3.0, 1.0, 0.0, 0.0, 0.0}}) {
    std::array<double, 6> corrected = state;
    astro::lightTimeCorrection(corrected, R);
    // tau = |r - tau v - R| / c, solved here to the last bit.
    double tau = 0.0;
    for (int pass = 0; pass < 50; ++pass) {
      const Vec3 moved{state[0] - tau * state[3] - R[0], state[1] - tau * state[4] - R[1],
                       state[2] - tau * state[5] - R[2]};
      tau = length(moved) / (299792.458 / 7.905366149846076);
    }
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(corrected[k], state[k] - tau * state[k + 3], 1e-15);
    for (int k = 3; k < 6; ++k) EXPECT_EQ(corrected[k], state[k]);
  }
  EXPECT_NEAR(astro::kInverseLightSpeed, 7.905366149846076 / 299792.458, 1e-19);
  EXPECT_NEAR(astro::kGrazingRadius, 6458.1363 / 6378.1363, 1e-16);
}

// Keplerian elements (a in Earth radii, e, i, node, argument of perigee,
// mean anomaly at the epoch, radians) and the inertial state dtTU time units
// later, by this test's own solution of Kepler's equation (GM = 1).
struct Orbit {
  double a, e, i, node, perigee, meanAnomaly;

  std::array<double, 6> stateAfter(double dtTU) const {
    const double M = meanAnomaly + dtTU / std::sqrt(a * a * a);
    double E = M;
    for (int pass = 0; pass < 50; ++pass) E -= (E - e * std::sin(E) - M) / (1.0 - e * std::cos(E));
    const double b = a * std::sqrt(1.0 - e * e);
    const double rate = 1.0 / (std::sqrt(a * a * a) * (1.0 - e * std::cos(E)));  // dE/dt
    const double x = a * (std::cos(E) - e), y = b * std::sin(E);
    const double vx = -a * std::sin(E) * rate, vy = b * std::cos(E) * rate;
    // Perifocal axes in the inertial frame.
    const double cO = std::cos(node), sO = std::sin(node), cw = std::cos(perigee),
                 sw = std::sin(perigee), ci = std::cos(i), si = std::sin(i);
    const Vec3 P{cO * cw - sO * sw * ci, sO * cw + cO * sw * ci, sw * si};
    const Vec3 Q{-cO * sw - sO * cw * ci, -sO * sw + cO * cw * ci, cw * si};
    return {x * P[0] + y * Q[0],   x * P[1] + y * Q[1],   x * P[2] + y * Q[2],
            vx * P[0] + vy * Q[0], vx * P[1] + vy * Q[1], vx * P[2] + vy * Q[2]};
  }

  // The library's two-body satellite of these elements from the epoch.
  TYPE_SATELLITE satellite(const TYPE_TIMESERIES& series) const {
    TYPE_SATELLITE sat;
    sat.eleType = 1;
    sat.propagator = "two-body";
    sat.epoch = series.epochs.front();
    sat.state = {a, e, i, node, perigee, meanAnomaly};
    sat.generateEphemeris(series.epochs);
    return sat;
  }
};

// The light leaves the target at t - tau and reaches the observer at t: the
// target's position and velocity at the emission time, the observer's at
// reception, against this test's own solution of tau = |r(t - tau) - R(t)| / c.
// The three geometries where the target's velocity at reception was 19 mm/s
// (LEO from the ground), 45 mm/s (MEO from the ground) and 988 mm/s (LEO from
// a geosynchronous satellite) off; the target's own position and velocity
// (types 14 and 15) carry no light time.
TEST_F(SimulationTest, LightTimeTakesTheTargetAtTheEmissionTime) {
  const TYPE_TIMESERIES series = seriesOf(59366.0, 0.0, 60.0, 31);
  const TYPE_STATION station = stationAt(15.4933, 47.0671, 493.0, series);
  const Orbit leo{6878.0 / kDU, 0.0012, 97.4 * kDeg, 40 * kDeg, 90 * kDeg, 10 * kDeg};
  const Orbit meo{26560.0 / kDU, 0.005, 55 * kDeg, 120 * kDeg, 30 * kDeg, 60 * kDeg};
  const Orbit geo{42164.0 / kDU, 0.0002, 0.05 * kDeg, 80 * kDeg, 0.0, 200 * kDeg};
  const double inverseLightSpeed = 7.905366149846076 / 299792.458;  // time units per Earth radius
  struct Case {
    const char* name;
    const Orbit* target;
    const Orbit* observer;  // nullptr: the station
  };
  for (const Case& c :
       {Case{"LEO from the ground", &leo, nullptr}, Case{"MEO from the ground", &meo, nullptr},
        Case{"LEO from GEO", &leo, &geo}}) {
    SCOPED_TRACE(c.name);
    const TYPE_SATELLITE target = c.target->satellite(series);
    const TYPE_SATELLITE observer =
        c.observer != nullptr ? c.observer->satellite(series) : TYPE_SATELLITE();
    auto simulate = [&](int type, bool lightTime) {
      astro::accessSwitches().lightTimeOn = lightTime;
      TYPE_ACCESS access = accessOf(type);
      if (c.observer == nullptr)
        astro::calObsData1(series, target, station, access, true);
      else
        astro::calObsData2(series, target, observer, access, true);
      astro::accessSwitches().lightTimeOn = false;
      EXPECT_EQ(access.nData, 31);
      return access;
    };
    const TYPE_ACCESS rates = simulate(17, true), angles = simulate(11, true);
    double largestShift = 0.0;
    for (int k = 0; k < 31; ++k) {
      const TYPE_T& t = series.epochs[static_cast<std::size_t>(k)];
      const double sinceEpoch = 60.0 * k / kTU;
      std::array<double, 6> R{};
      if (c.observer == nullptr)
        R = station.station_getPV(t);
      else
        R = c.observer->stateAfter(sinceEpoch);
      double tau = 0.0;
      std::array<double, 6> r{};
      for (int pass = 0; pass < 20; ++pass) {
        r = c.target->stateAfter(sinceEpoch - tau);
        tau = length(sub({r[0], r[1], r[2]}, {R[0], R[1], R[2]})) * inverseLightSpeed;
      }
      const Vec3 rho = sub({r[0], r[1], r[2]}, {R[0], R[1], R[2]});
      const double rate = dot(sub({r[3], r[4], r[5]}, {R[3], R[4], R[5]}), rho) / length(rho);
      EXPECT_NEAR(rates.data(k, 0) * kDU, length(rho) * kDU, 1e-6) << k;  // 1 mm
      EXPECT_NEAR(rates.data(k, 1) * 7.905366149846076, rate * 7.905366149846076, 1e-7)
          << k;  // 0.1 mm/s
      EXPECT_NEAR(angles.data(k, 1), std::asin(rho[2] / length(rho)), 1e-12) << k;
      const auto atReception = c.target->stateAfter(sinceEpoch);
      largestShift = std::max(
          largestShift,
          length(sub({atReception[3], atReception[4], atReception[5]}, {r[3], r[4], r[5]})));
    }
    // The geometry moves the target's velocity by more than the tolerance.
    EXPECT_GT(largestShift * 7.905366149846076, 1e-5);
    for (int type : {14, 15}) {
      const TYPE_ACCESS on = simulate(type, true), off = simulate(type, false);
      for (int k = 0; k < 31; ++k)
        for (int j = 0; j < on.Npe; ++j) EXPECT_EQ(on.data(k, j), off.data(k, j)) << type;
    }
  }
}

// ------------------------------------------------------ satellite pairs

TEST_F(SimulationTest, EarthBlocksOnlyTheSegmentBetweenTheSatellites) {
  const TYPE_TIMESERIES series = seriesOf(59366.0, 0.0, 60.0, 2);
  auto at = [&](Vec3 r) { return fixedPath(series, [r](const TYPE_T&) { return r; }); };
  struct Case {
    Vec3 target, observer;
    bool visible;
  };
  const Case cases[] = {
      {{1.2, 0.0, 0.0}, {6.6, 0.0, 0.0}, true},    // one above the other
      {{1.2, 0.0, 0.0}, {-6.6, 0.0, 0.0}, false},  // opposite sides
      {{1.1, 0.2, 0.0}, {6.6, 0.2, 0.0}, true},    // the line, not the segment, grazes
      {{1.0, 1.0, 0.0}, {1.0, -1.0, 0.0}, false},  // the segment passes 1 Earth radius off
      {{1.1, 1.0, 0.0}, {1.1, -1.0, 0.0}, true},   // 1.1 Earth radii off
  };
  for (const Case& c : cases) {
    TYPE_ACCESS access = accessOf(13);
    astro::calObsData2(series, at(c.target), at(c.observer), access, false);
    EXPECT_EQ(access.nData, c.visible ? 2 : 0) << c.target[0] << " " << c.observer[0];
    astro::calObsData2(series, at(c.target), at(c.observer), access, true);
    EXPECT_EQ(access.nData, 2);
    EXPECT_NEAR(access.data(0, 0), length(sub(c.target, c.observer)), 1e-15);
  }
  // A radar pair has no azimuth and elevation.
  TYPE_ACCESS radar = accessOf(12);
  astro::calObsData2(series, at({1.2, 0.0, 0.0}), at({6.6, 0.0, 0.0}), radar, false);
  ASSERT_EQ(radar.nData, 2);
  EXPECT_EQ(radar.data(1, 0), 0.0);
  EXPECT_EQ(radar.data(1, 1), 0.0);
  EXPECT_NEAR(radar.data(1, 2), 5.4, 1e-15);
}

TEST_F(SimulationTest, TypesARoutineDoesNotProduceLeaveTheAccessAlone) {
  const TYPE_TIMESERIES series = seriesOf(59366.0, 0.0, 60.0, 3);
  const TYPE_SATELLITE sat = fixedPath(series, [](const TYPE_T&) { return Vec3{2.0, 0.0, 0.0}; });
  const TYPE_STATION station = stationAt(0.0, 0.0, 0.0, series);
  TYPE_ACCESS held = accessOf(16);
  held.nData = 1;
  held.time.resize(1);
  held.time[0].setMJD(59000.0, 5.0);
  held.data.assign(1, 2, 7.0);
  struct Case {
    int type;
    std::function<void(TYPE_ACCESS&)> call;
    const char* printed;
  };
  const Case cases[] = {
      {16, [&](TYPE_ACCESS& a) { astro::calObsData2(series, sat, sat, a, false); },
       " warning @calObsData2\n the Ah-type data is invalid in sat-sat access!\n"},
      {18, [&](TYPE_ACCESS& a) { astro::calObsData2(series, sat, sat, a, false); },
       " error @subroutine calObsData2.\n invalid obsType, obsType =  18\n"},
      {19, [&](TYPE_ACCESS& a) { astro::calObsData1(series, sat, station, a, false); },
       " error @subroutine calObsData1.\n invalid obsType, obsType =  19\n"},
      {12, [&](TYPE_ACCESS& a) { astro::calObsData3(series, sat, a, false); },
       " invalid obsType, obsType =  12\n"},
  };
  for (const Case& c : cases) {
    TYPE_ACCESS access = held;
    access.obsType = c.type;
    ConsoleCapture console;
    c.call(access);
    EXPECT_EQ(console.text(), c.printed);
    EXPECT_EQ(access.nData, 1);
    EXPECT_EQ(access.time[0].mjd, held.time[0].mjd);
    EXPECT_EQ(access.data(0, 1), 7.0);
  }
  TYPE_ACCESS own = accessOf(15);
  astro::calObsData3(series, sat, own, false);
  ASSERT_EQ(own.nData, 3);
  EXPECT_EQ(own.data(2, 0), 2.0);
}

// --------------------------------------------------------- the scenario

TEST_F(SimulationTest, DispatchByTheKindsOfTheEnds) {
  astro::TYPE_SATELLITESCENARIO& scenario = astro::ss();
  scenario.ts = seriesOf(59366.0, 0.0, 60.0, 5);
  scenario.satelliteScenario_addSatellite(1);
  scenario.sat[0] = fixedPath(scenario.ts, [](const TYPE_T&) { return Vec3{0.0, 0.0, 1.3}; });
  scenario.satelliteScenario_addStation(1);
  scenario.sta[0].station_init(1, "Pole", 0.0, 90.0, 0.0);
  scenario.satelliteScenario_stationEph();
  scenario.satelliteScenario_addAccess(4);
  for (TYPE_ACCESS& access : scenario.acc) access = accessOf(16);
  scenario.acc[0].fromType = 102;
  scenario.acc[0].fromIndex = 1;
  scenario.acc[0].toType = 101;
  scenario.acc[0].toIndex = 1;
  scenario.acc[1] = scenario.acc[0];
  scenario.acc[1].fromType = 101;  // as main_iod records it: not simulated
  scenario.acc[1].toType = 102;
  scenario.acc[2] = scenario.acc[0];
  scenario.acc[2].toIndex = 2;  // no such station
  scenario.acc[2].name = "x";
  scenario.acc[3] = scenario.acc[0];
  scenario.acc[3].obsType = 17;  // the satellite seen from itself
  scenario.acc[3].toType = 102;
  scenario.acc[3].name = "self";
  TYPE_TIMESERIES three = seriesOf(59366.0, 30.0, 60.0, 3);
  {
    ConsoleCapture console;
    for (TYPE_ACCESS& access : scenario.acc)
      astro::calObsData(access, three, true, scenario.sat, scenario.sta);
    EXPECT_EQ(scenario.acc[0].nData, 3);  // one row per epoch of the series passed
    EXPECT_NEAR(scenario.acc[0].data(1, 1), kPi / 2, 0.02);  // J2000 pole against the pole of date
    EXPECT_EQ(scenario.acc[1].nData, 0);
    EXPECT_EQ(scenario.acc[2].nData, 0);
    EXPECT_EQ(scenario.acc[3].nData, 0);
    EXPECT_EQ(console.text(),
              " Error @calObsData: access x names station 2, which the scenario does not hold; it "
              "is not simulated.\n"
              " Error @calObsData: access self is not simulated: its observer is its own target.\n");
  }
  // The scenario's run, listing and count judge the access made in code as
  // they judge one read from a list.
  ConsoleCapture console;
  scenario.simulateObservation();
  scenario.satelliteScenario_showAccesses();
  const std::string text = console.text();
  EXPECT_NE(text.find(" Error @simulateObservation: access 4 (self) is not simulated: its "
                      "observer is its own target.\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("access: self"), std::string::npos) << text;
  EXPECT_NE(text.find("\n   4  self is not used: its observer is its own target.\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(scenario.acc[3].nData, 0);
  EXPECT_EQ(scenario.unusableRecords(), 1);
}


// The simulation across the leap second at the end of 2016-12-31 against
// independent observations (scripts/make_leap_samples.py: a TAI axis, UTC
// labels by ERFA, among them 23:59:60.5), beside the same geometry one day
// later: the satellite's ephemeris on the scenario's 60-s grid, the
// stations' tables and the Earth's rotation at every label must agree with
// the generator's, on both sides of the inserted second.
TEST(LeapSecond, SimulatedObservationsAgreeWithIndependentOnesAcrossIt) {
  ConsoleCapture console;
  double worstArcsec[2] = {0.0, 0.0};
  const char* const names[2] = {"od_leap", "od_dayafter"};
  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE(names[c]);
    astro_test::loadLeapTables();
    const astro_test::LeapCase leapCase = astro_test::readLeapCase(names[c]);
    astro_test::buildLeapScenario(leapCase, leapCase.keplerKmDeg);
    astro::TYPE_SATELLITESCENARIO& s = astro::ss();
    s.satelliteScenario_orbitPrediction(1, {1}, false);
    for (std::size_t k = 0; k < leapCase.stations.size(); ++k) {
      TYPE_ACCESS observed = s.acc[k];
      observed.readData(leapCase.observationFile(leapCase.stations[k]), true, 0);
      ASSERT_GT(observed.nData, 0);
      TYPE_TIMESERIES series;
      series.epochs = observed.time;
      series.nEpoch = observed.nData;
      series.tStart = series.epochs.front();
      series.tEnd = series.epochs.back();
      TYPE_ACCESS simulated = s.acc[k];
      astro::calObsData(simulated, series, true, s.sat, s.sta);
      ASSERT_EQ(simulated.nData, observed.nData);
      for (int i = 0; i < observed.nData; ++i) {
        const double dAz = std::remainder(simulated.data(i, 0) - observed.data(i, 0), 2.0 * kPi);
        const double dEl = simulated.data(i, 1) - observed.data(i, 1);
        const double error =
            std::hypot(dAz * std::cos(observed.data(i, 1)), dEl) / kDeg * 3600.0;
        worstArcsec[c] = std::max(worstArcsec[c], error);
      }
    }
  }
  astro::resetSatelliteScenario();
  astro::resetEop();
  std::printf("largest angle error across the leap second %.4f arcsec, a day later %.4f arcsec\n",
              worstArcsec[0], worstArcsec[1]);
  // The day later shows what interpolating the 60-s ephemeris and the
  // stations' tables costs; the leap second may add nothing to it.
  EXPECT_LT(worstArcsec[1], 0.05);
  EXPECT_LT(worstArcsec[0], 0.05);
}

}  // namespace

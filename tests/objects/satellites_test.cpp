#include "objects/satellites.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "core/errorheap.h"
#include "core/process.h"
#include "orbit/two_body.h"
#include "time_frames/eop.h"
#include "test_support.h"

using astro::TYPE_SATELLITE;
using astro::TYPE_T;
using astro_test::ConsoleCapture;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDeg = kPi / 180.0;
constexpr double kTimeUnitsPerDay = 86400.0 / 806.8109913067326;

TYPE_T utc(double day, double sec) {
  TYPE_T t;
  t.setMJD(day, sec);
  return t;
}

// Closed-form Kepler motion, written out here as the oracle: position and
// velocity (canonical units) of elements (a, e, i, RAAN, w, M0) after dt days.
std::array<double, 6> keplerMotion(const std::array<double, 6>& elements, double dtDays) {
  const double a = elements[0], e = elements[1], inc = elements[2], node = elements[3],
               perigee = elements[4];
  const double n = 1.0 / std::sqrt(a * a * a);
  const double meanAnomaly = elements[5] + n * dtDays * kTimeUnitsPerDay;
  double E = meanAnomaly;
  for (int k = 0; k < 50; ++k) E -= (E - e * std::sin(E) - meanAnomaly) / (1.0 - e * std::cos(E));
  const double cw = std::cos(perigee), sw = std::sin(perigee), cn = std::cos(node),
               sn = std::sin(node), ci = std::cos(inc), si = std::sin(inc);
  const double P[3] = {cn * cw - sn * sw * ci, sn * cw + cn * sw * ci, sw * si};
  const double Q[3] = {-cn * sw - sn * cw * ci, -sn * sw + cn * cw * ci, cw * si};
  const double root = std::sqrt(1.0 - e * e);
  const double x = a * (std::cos(E) - e), y = a * root * std::sin(E);
  const double r = a * (1.0 - e * std::cos(E));
  const double vx = -std::sqrt(a) / r * std::sin(E), vy = std::sqrt(a) / r * root * std::cos(E);
  std::array<double, 6> pv{};
  for (int k = 0; k < 3; ++k) {
    pv[k] = x * P[k] + y * Q[k];
    pv[k + 3] = vx * P[k] + vy * Q[k];
  }
  return pv;
}

// Two-body motion of a position and velocity (canonical units) after dt days
// by Lagrange's f and g in the change of eccentric anomaly, with no elements
// in between: the oracle for states whose node and perigee are undefined.
std::array<double, 6> fgMotion(const std::array<double, 6>& pv, double dtDays) {
  const double r0 = std::sqrt(pv[0] * pv[0] + pv[1] * pv[1] + pv[2] * pv[2]);
  const double a = 1.0 / (2.0 / r0 - (pv[3] * pv[3] + pv[4] * pv[4] + pv[5] * pv[5]));
  const double sigma = pv[0] * pv[3] + pv[1] * pv[4] + pv[2] * pv[5];
  const double rootA = std::sqrt(a);
  const double meanChange = dtDays * kTimeUnitsPerDay / (a * rootA);
  double dE = meanChange;
  for (int k = 0; k < 50; ++k)
    dE -= (dE + sigma / rootA * (1.0 - std::cos(dE)) - (1.0 - r0 / a) * std::sin(dE) - meanChange) /
          (1.0 + sigma / rootA * std::sin(dE) - (1.0 - r0 / a) * std::cos(dE));
  const double c = 1.0 - std::cos(dE), s = std::sin(dE);
  const double r = a + (r0 - a) * std::cos(dE) + sigma * rootA * s;
  const double f = 1.0 - a / r0 * c, g = a * sigma * c + r0 * rootA * s;
  const double fDot = -rootA * s / (r * r0), gDot = 1.0 - a / r * c;
  std::array<double, 6> out{};
  for (int k = 0; k < 3; ++k) {
    out[k] = f * pv[k] + g * pv[k + 3];
    out[k + 3] = fDot * pv[k] + gDot * pv[k + 3];
  }
  return out;
}

// a = 7000 km, e = 0.1, i = 98, RAAN 30, w 45, M 350 (degrees).
const std::array<double, 6> kElementsKmDeg = {7000.0, 0.1, 98.0, 30.0, 45.0, 350.0};
const std::array<double, 6> kElements = {7000.0 / 6378.1363, 0.1,         98.0 * kDeg,
                                         30.0 * kDeg,        45.0 * kDeg, 350.0 * kDeg};
const double kPeriodDays = 2.0 * kPi * std::pow(kElements[0], 1.5) / kTimeUnitsPerDay;

TYPE_SATELLITE satelliteOf(int eleType, const std::string& propagator) {
  TYPE_SATELLITE sat;
  TYPE_SATELLITE::InitArgs args;
  args.eleType = eleType;
  args.propagator = propagator;
  sat.sat_init(utc(60000.0, 43200.0), kElementsKmDeg, args);
  return sat;
}

std::vector<TYPE_T> everySeconds(double step, int count, double startSec = 43200.0) {
  std::vector<TYPE_T> epochs;
  for (int i = 0; i < count; ++i) epochs.push_back(utc(60000.0, startSec + step * i));
  return epochs;
}

void expectNear6(const std::array<double, 6>& actual, const std::array<double, 6>& expected,
                 double tolerance) {
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(actual[k], expected[k], tolerance) << "value " << k;
}

class SatelliteTest : public ::testing::Test {
 protected:
  void SetUp() override { astro::resetErrorHeap(); }
};

TEST_F(SatelliteTest, InitStoresTheElementsInEachForm) {
  const double a = kElements[0], e = kElements[1], inc = kElements[2], node = kElements[3],
               w = kElements[4], M = kElements[5];
  struct Case {
    int eleType;
    std::array<double, 6> expected;
  };
  const std::vector<Case> cases = {
      {1, kElements},
      {2, keplerMotion(kElements, 0.0)},
      {3, {a, inc, node, e * std::cos(w), e * std::sin(w), w + M}},
      {4,
       {a, e * std::cos(w + node), e * std::sin(w + node), std::sin(inc / 2) * std::cos(node),
        std::sin(inc / 2) * std::sin(node), M + w + node}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.eleType);
    TYPE_SATELLITE sat;
    sat.ephemeris.resize(3);
    sat.nEph_ = 3;
    TYPE_SATELLITE::InitArgs args;
    args.eleType = c.eleType;
    sat.sat_init(utc(60000.0, 10.0), kElementsKmDeg, args);
    expectNear6(sat.state, c.expected, 1e-13);
    EXPECT_EQ(sat.eleType, c.eleType);
    EXPECT_EQ(sat.nEph_, 0);
    EXPECT_TRUE(sat.ephemeris.empty());
    EXPECT_EQ(sat.epoch.sec, 10.0);
  }
  TYPE_SATELLITE kepler = satelliteOf(1, "two-body");
  EXPECT_EQ(kepler.state[0], 7000.0 * 0.0001567856114959475);
  EXPECT_EQ(kepler.state[2], 98.0 * 0.017453292519943295);
}

TEST_F(SatelliteTest, InitStoresTheOptionsAndRejectsAnUnknownForm) {
  TYPE_SATELLITE sat = satelliteOf(1, "two-body");
  const auto before = sat.state;
  TYPE_SATELLITE::InitArgs args;
  args.id = 9;
  args.name = std::string(105, 'n') + "   ";
  args.eleType = 7;
  args.propagator = "numerical-long";
  args.par = {1.0, 2.0, 3.0, 4.0, 5.0, 6.0};
  args.gravityDegree = 20;
  args.switches = std::array<int, 8>{1, 2, 3, 4, 5, 6, 7, 8};
  sat.ephemeris.resize(2);
  ConsoleCapture console;
  sat.sat_init(utc(60001.0, 0.0), {8000.0, 0.0, 0.0, 0.0, 0.0, 0.0}, args);
  EXPECT_EQ(console.text(), "  >_< warning@sat_init\n" +
                                astro::freeFormat({"unaccepted eleType, eleType = ", 7}) + "\n");
  EXPECT_EQ(sat.state, before);
  EXPECT_EQ(sat.eleType, 7);
  EXPECT_TRUE(sat.ephemeris.empty());
  EXPECT_EQ(sat.id, 9);
  EXPECT_EQ(sat.name, std::string(100, 'n'));
  EXPECT_EQ(sat.propagator, "numerical-");
  EXPECT_EQ(sat.PAR_CD, 1.0);
  EXPECT_EQ(sat.PAR_SRP_AREA_MASS, 6.0);
  EXPECT_EQ(sat.gravityDegree, 20);
  EXPECT_EQ(sat.forceSwitches(), (std::array<int, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(sat.FORCE_POST_NEWTON, 8);
  EXPECT_EQ(sat.epoch.day, 60001.0);
}

TEST_F(SatelliteTest, TwoBodyEphemerisFollowsKeplerMotion) {
  const auto epochs = everySeconds(600.0, 20);
  for (int eleType : {1, 2, 3, 4}) {
    SCOPED_TRACE(eleType);
    TYPE_SATELLITE sat = satelliteOf(eleType, "two-body");
    sat.generateEphemeris(epochs);
    ASSERT_EQ(sat.nEph_, 20);
    ASSERT_EQ(sat.ephemeris.size(), 20u);
    for (int i = 0; i < 20; i += 3) {
      const TYPE_T& t = epochs[static_cast<std::size_t>(i)];
      EXPECT_EQ(sat.ephemeris[static_cast<std::size_t>(i)].epoch.sec, t.sec);
      expectNear6(sat.getPVCartesian(t), keplerMotion(kElements, 600.0 * i / 86400.0), 1e-12);
    }
  }
  // The Keplerian form at its own epoch: M reduced; a period later M again.
  TYPE_SATELLITE kepler = satelliteOf(1, "two-body");
  std::vector<TYPE_T> twoEpochs = {kepler.epoch, utc(60000.0, 43200.0 + kPeriodDays * 86400.0)};
  kepler.generateEphemeris(twoEpochs);
  EXPECT_EQ(kepler.ephemeris[0].state[5], std::fmod(kElements[5], 2 * kPi));
  EXPECT_NEAR(kepler.ephemeris[1].state[5], kElements[5], 1e-9);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(kepler.ephemeris[1].state[k], kepler.state[k]);
}

TEST_F(SatelliteTest, InterpolationAcrossTheAngleWrap) {
  // The mean anomaly starts at 350 degrees and wraps within the first nodes,
  // the mean longitudes of the nonsingular forms (35 and 65 degrees at the
  // start) wrap after some 5300 and 4900 s; the angle is linear in time, so
  // the cubic through unwrapped nodes is exact to rounding.
  const auto epochs = everySeconds(300.0, 24);
  for (int eleType : {1, 3, 4}) {
    SCOPED_TRACE(eleType);
    TYPE_SATELLITE sat = satelliteOf(eleType, "two-body");
    sat.generateEphemeris(epochs);
    for (double s :
         {10.0, 150.0, 299.0, 700.0, 1650.0, 3290.0, 4750.0, 4950.0, 5150.0, 5350.0, 6890.0}) {
      SCOPED_TRACE(s);
      expectNear6(sat.getPVCartesian(utc(60000.0, 43200.0 + s)),
                  keplerMotion(kElements, s / 86400.0), 1e-11);
    }
    // At a node the stored state comes back unchanged.
    EXPECT_EQ(sat.getPV(epochs[5]), sat.ephemeris[5].state);
  }
  // Cartesian states: a cubic through 60 s nodes, good to some 1e-6.
  TYPE_SATELLITE cartesian = satelliteOf(2, "two-body");
  cartesian.generateEphemeris(everySeconds(60.0, 30));
  for (double s : {1.0, 30.0, 901.0, 1739.0}) {
    SCOPED_TRACE(s);
    expectNear6(cartesian.getPVCartesian(utc(60000.0, 43200.0 + s)),
                keplerMotion(kElements, s / 86400.0), 5e-6);
  }
}

TEST_F(SatelliteTest, UnevenEphemerisFromATable) {
  // Rows as a file read back gives them: uneven steps, Cartesian form.
  const double seconds[] = {0.0, 5.0, 8.0, 20.0, 24.0, 40.0, 43.0};
  astro::Matrix table(7, 8, 0.0);
  for (int i = 0; i < 7; ++i) {
    table(i, 0) = 60000.0;
    table(i, 1) = 43200.0 + seconds[i];
    auto pv = keplerMotion(kElements, seconds[i] / 86400.0);
    for (int k = 0; k < 6; ++k) table(i, k + 2) = pv[k];
  }
  TYPE_SATELLITE sat = satelliteOf(1, "two-body");
  sat.setEphemeris(2, 7, table);
  EXPECT_EQ(sat.eleType, 2);
  EXPECT_EQ(sat.nEph_, 7);
  EXPECT_EQ(sat.ephemeris[3].epoch.tType, 1);
  EXPECT_NEAR(sat.ephemeris[3].epoch.mjd, 60000.0 + (43200.0 + 20.0) / 86400.0, 1e-11);
  for (double s : {2.0, 14.0, 30.0, 42.0}) {
    SCOPED_TRACE(s);
    expectNear6(sat.getPV(utc(60000.0, 43200.0 + s)), keplerMotion(kElements, s / 86400.0), 1e-7);
  }
}

// The working directory, moved to a folder while the object lives.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::filesystem::path& folder)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~WorkingDirectory() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

// Labels every 10 s of elapsed time from 2016-12-31 23:58:00.5 (the first 120
// s at 0, then those after the leap second that ends the day): the fourteenth
// is 23:59:60.5. elapsedSeconds[i] is the elapsed time of label i.
struct LeapArc {
  std::vector<TYPE_T> labels;
  std::vector<double> elapsedSeconds;
};
LeapArc leapArc(int count) {
  LeapArc arc;
  for (int i = 0; i < count; ++i) {
    const double second = 86280.5 + 10.0 * i;  // seconds of elapsed time from 57753 0h
    arc.labels.push_back(second < 86401.0 ? utc(57753.0, second) : utc(57754.0, second - 86401.0));
    arc.elapsedSeconds.push_back(10.0 * i);
  }
  return arc;
}

// Labels every 10 s from 2017-01-01 00:00:00.5.
std::vector<TYPE_T> afterTheLeapSecond() {
  std::vector<TYPE_T> labels;
  for (int i = 0; i < 12; ++i) labels.push_back(utc(57754.0, 0.5 + 10.0 * i));
  return labels;
}

TYPE_SATELLITE satelliteAt(const TYPE_T& epoch, int eleType) {
  TYPE_SATELLITE sat;
  TYPE_SATELLITE::InitArgs args;
  args.eleType = eleType;
  args.propagator = "two-body";
  sat.sat_init(epoch, kElementsKmDeg, args);
  return sat;
}

// A two-body ephemeris across the leap second at the end of 2016-12-31, made
// and looked up in a folder without reference data: no file is read, no
// error is left, and its states lie at elapsed time (Kepler motion over 1 s
// more than the labels differ), between points, at 23:59:60.5 itself and just
// before the first point of a table that starts after the leap second.
TEST_F(SatelliteTest, EphemerisAcrossALeapSecondNeedsNoReferenceData) {
  astro::resetEop();
  astro_test::ScratchDir empty;
  WorkingDirectory inEmpty(std::filesystem::path(empty.file("")));
  const LeapArc arc = leapArc(30);
  ASSERT_EQ(arc.labels[12].sec, 86400.5);
  TYPE_SATELLITE sat = satelliteAt(arc.labels[0], 2);
  sat.generateEphemeris(arc.labels);
  ASSERT_EQ(sat.nEph_, 30);
  struct Query {
    TYPE_T label;
    double elapsedSeconds;
  };
  const Query queries[] = {
      {arc.labels[12], 120.0},        {utc(57753.0, 86400.0), 119.5}, {utc(57754.0, 0.5), 121.0},
      {utc(57754.0, 3.0), 123.5},     {utc(57753.0, 86395.0), 114.5}, {arc.labels[20], 200.0},
  };
  for (const Query& q : queries) {
    SCOPED_TRACE(q.label.show());
    expectNear6(sat.getPVCartesian(q.label), keplerMotion(kElements, q.elapsedSeconds / 86400.0),
                1e-8);
  }
  // A table from 2017-01-01 00:00:00.5 on: 23:59:60.0 lies 1.5 s before its
  // first point, within the quarter of an interval that the extended lookup
  // reaches, though the labels differ by 0.5 s only.
  TYPE_SATELLITE late = satelliteAt(arc.labels[0], 2);
  late.generateEphemeris(afterTheLeapSecond());
  expectNear6(late.getPVCartesianExtended(utc(57753.0, 86400.0)),
              keplerMotion(kElements, 119.5 / 86400.0), 1e-8);

  const astro::EopState& state = astro::eopState();
  EXPECT_FALSE(state.leapLoaded);
  EXPECT_FALSE(state.eopLoaded);
  EXPECT_FALSE(state.leapFailure.failed());
  EXPECT_FALSE(state.eopFailure.failed());
  EXPECT_EQ(astro::errorCode(), 0);
}

// The epochs of an ephemeris are placed on the uniform scale when it is made;
// a lookup after the leap seconds changed (a table with a made-up leap second
// at the end of 2020 loaded since), or after an end epoch was changed in
// place, answers as an ephemeris of the same points made afresh.
TEST_F(SatelliteTest, PlacedEpochsFollowTheLeapSecondsAndTheirLabels) {
  astro::resetEop();
  auto madeAfresh = [](const TYPE_SATELLITE& sat) {
    const int n = sat.nEph_;
    astro::Matrix table(n, 8, 0.0);
    for (int i = 0; i < n; ++i) {
      const auto& point = sat.ephemeris[static_cast<std::size_t>(i)];
      table(i, 0) = point.epoch.day;
      table(i, 1) = point.epoch.sec;
      for (int k = 0; k < 6; ++k) table(i, k + 2) = point.state[static_cast<std::size_t>(k)];
    }
    TYPE_SATELLITE fresh;
    fresh.setEphemeris(2, n, table);
    return fresh;
  };

  // Every 10 s from 2020-12-31 23:58:00.5 to 2021-01-01 00:01:50.5, placed
  // without a leap second between.
  std::vector<TYPE_T> labels;
  for (int i = 0; i < 24; ++i) {
    const double second = 86280.5 + 10.0 * i;
    labels.push_back(second < 86400.0 ? utc(59214.0, second) : utc(59215.0, second - 86400.0));
  }
  TYPE_SATELLITE sat = satelliteAt(labels[0], 2);
  sat.generateEphemeris(labels);
  const TYPE_T queries[] = {utc(59214.0, 86395.0), utc(59215.0, 3.0), utc(59215.0, 0.5)};
  const std::array<double, 6> before = sat.getPVCartesian(queries[1]);
  const double rows[10] = {0, 0, 2017, 2021, 1, 1, 1, 1, 37, 38};
  astro::rlps(2, rows);
  ASSERT_EQ(astro::errorCode(), 0);
  const TYPE_SATELLITE fresh = madeAfresh(sat);
  for (const TYPE_T& t : queries) {
    SCOPED_TRACE(t.show());
    EXPECT_EQ(sat.getPVCartesian(t), fresh.getPVCartesian(t));
  }
  // The nodes before midnight now lie 1 s further back: the interpolated
  // position moves by far more than rounding (here some 200 m).
  const std::array<double, 6> after = sat.getPVCartesian(queries[1]);
  EXPECT_GT(std::hypot(after[0] - before[0], after[1] - before[1], after[2] - before[2]), 1e-5);

  astro::resetEop();
  TYPE_SATELLITE late = satelliteAt(utc(57753.0, 86280.5), 2);
  late.generateEphemeris(afterTheLeapSecond());
  late.ephemeris.front().epoch = utc(57753.0, 86400.5);  // 1 s before 00:00:00.5
  const TYPE_SATELLITE lateFresh = madeAfresh(late);
  for (const TYPE_T& t : {utc(57754.0, 4.0), utc(57754.0, 0.5), utc(57753.0, 86400.5)}) {
    SCOPED_TRACE(t.show());
    EXPECT_EQ(late.getPVCartesian(t), lateFresh.getPVCartesian(t));
  }
}

TEST_F(SatelliteTest, PropagatorNames) {
  const auto epochs = everySeconds(60.0, 4);
  TYPE_SATELLITE sat = satelliteOf(1, "two-body");
  sat.generateEphemeris(epochs);
  const auto kept = sat.ephemeris[1].state;
  for (const char* name : {"Two-Body", "SGP4", "kepler"}) {
    SCOPED_TRACE(name);
    sat.propagator = name;
    ConsoleCapture console;
    sat.generateEphemeris(everySeconds(30.0, 9));
    EXPECT_EQ(console.text(),
              std::string(name) == "SGP4" ? " unfinished part! @generateEphemerisSGP4\n" : "");
    EXPECT_EQ(sat.nEph_, 4);
    EXPECT_EQ(sat.ephemeris[1].state, kept);
  }
}

TEST_F(SatelliteTest, StateThatIsNoEllipseGivesNoEphemeris) {
  struct Case {
    int eleType;
    const char* propagator;
    std::array<double, 6> state;
  };
  const std::vector<Case> cases = {
      {3, "two-body", {0, 0, 0, 0, 0, 0}},  // a fresh record
      {1, "two-body", {-1.5, 0.1, 0, 0, 0, 0}},
      {2, "two-body", {1.2, 0, 0, 0, 1.5, 0}},  // hyperbolic
      {2, "numerical", {1.2, 0, 0, 0, 1.5, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.eleType) + c.propagator);
    TYPE_SATELLITE sat = satelliteOf(c.eleType, "two-body");
    sat.generateEphemeris(everySeconds(60.0, 4));
    const auto kept = sat.ephemeris[2].state;
    sat.propagator = c.propagator;
    sat.state = c.state;
    ConsoleCapture console;
    sat.generateEphemeris(everySeconds(30.0, 9));
    EXPECT_EQ(console.text(),
              " Error @generateEphemeris: the satellite's state is not an elliptic orbit.\n");
    EXPECT_EQ(sat.nEph_, 4);
    EXPECT_EQ(sat.ephemeris[2].state, kept);
  }
}

TEST_F(SatelliteTest, StopsWhenUnpreparedOrOutside) {
  TYPE_SATELLITE sat = satelliteOf(2, "two-body");
  astro::StopGuard guard;
  {
    ConsoleCapture console;
    EXPECT_THROW(sat.getPVCartesian(sat.epoch), astro::ProcessStopped);
    EXPECT_EQ(console.text(),
              " error @function getPV.\n ephemeris is not been prepared, please execute orbit "
              "prediction first.\n");
  }
  EXPECT_FALSE(sat.covers(sat.epoch));
  sat.generateEphemeris(everySeconds(60.0, 5));
  EXPECT_TRUE(sat.covers(utc(60000.0, 43200.0)));
  EXPECT_TRUE(sat.covers(utc(60000.0, 43440.0)));
  EXPECT_FALSE(sat.covers(utc(60000.0, 43440.5)));
  for (double s : {-0.5, 240.5}) {
    ConsoleCapture console;
    TYPE_T t = utc(60000.0, 43200.0 + s);
    try {
      sat.getPV(t);
      FAIL() << "no stop";
    } catch (const astro::ProcessStopped& stop) {
      EXPECT_EQ(stop.status, 1);
    }
    EXPECT_EQ(console.text(),
              " error @function getPV.\n" +
                  astro::freeFormat({"ephemeris is not been prepared at t = ", t.mjd}) + "\n");
  }
  sat.generateEphemeris(everySeconds(60.0, 1));
  {
    ConsoleCapture console;
    EXPECT_THROW(sat.getPV(sat.epoch), astro::ProcessStopped);
    EXPECT_EQ(console.text(), " error @function getPV.\n ephemeris holds fewer than 2 points.\n");
  }
  TYPE_SATELLITE unknownForm = satelliteOf(1, "numerical");
  unknownForm.eleType = 5;
  {
    ConsoleCapture console;
    EXPECT_THROW(unknownForm.generateEphemeris(everySeconds(60.0, 3)), astro::ProcessStopped);
    EXPECT_EQ(console.text(), " Error: unfinished part! @subroutine generateEphemeris.\n");
  }
}

TEST_F(SatelliteTest, NumericalEphemerisInTheCentralFieldIsKeplerMotion) {
  const auto epochs = everySeconds(120.0, 31, 43200.0 - 600.0);  // starts before the epoch
  for (int eleType : {1, 2, 3, 4}) {
    SCOPED_TRACE(eleType);
    TYPE_SATELLITE sat = satelliteOf(eleType, "numerical");
    sat.gravityDegree = 0;  // central field only: every switch is off
    sat.generateEphemeris(epochs);
    ASSERT_EQ(sat.nEph_, 31);
    for (int i = 0; i < 31; i += 5) {
      double dt = (120.0 * i - 600.0) / 86400.0;
      expectNear6(sat.getPVCartesian(epochs[static_cast<std::size_t>(i)]),
                  keplerMotion(kElements, dt), 1e-12);
    }
  }
}

// States exactly in the equator (and two tilted by 1e-9 km/s), given in
// Cartesian form or turned into first-kind elements as the satellite list
// turns them, follow two-body motion from where they are under both
// propagators; a Cartesian satellite's point at its epoch is its state. km
// and km/s.
TEST_F(SatelliteTest, EquatorialStatesArePredictedFromWhereTheyAre) {
  const struct {
    const char* name;
    double km[6];
  } states[] = {
      {"geostationary", {42164.0, 0.0, 0.0, 0.0, 3.074697, 0.0}},
      {"at 45 degrees", {29814.4503, 29814.4503, 0.0, -2.174139, 2.174139, 0.0}},
      {"low", {7000.0, 0.0, 0.0, 0.0, 7.621514, 0.0}},
      {"retrograde", {42164.0, -0.0, 0.0, 0.0, -3.074697, -0.0}},
      {"retrograde eccentric", {-20000.0, 30000.0, 0.0, 3.0, 2.5, 0.0}},
      {"tilted", {42164.0, 0.0, 0.0, 0.0, 3.074697, 1e-9}},
      {"tilted at 45 degrees", {29814.4503, 29814.4503, 0.0, -2.174139, 2.174139, 1e-9}},
  };
  const auto epochs = everySeconds(3600.0, 25);  // a day from the epoch
  for (const auto& state : states) {
    std::array<double, 6> pv{};
    astro::normalizePV(state.km, pv.data());
    for (const char* propagator : {"two-body", "numerical"}) {
      for (int eleType : {2, 3}) {
        SCOPED_TRACE(std::string(state.name) + ", " + propagator + ", form " +
                     std::to_string(eleType));
        TYPE_SATELLITE sat = satelliteOf(eleType, propagator);
        sat.gravityDegree = 0;
        sat.state = pv;
        if (eleType == 3) {
          ASSERT_TRUE(astro::pvToNonsingular1(pv.data(), sat.state.data()));
        }
        sat.generateEphemeris(epochs);
        ASSERT_EQ(sat.nEph_, 25);
        if (eleType == 2) {
          EXPECT_EQ(sat.ephemeris[0].state, pv);
        }
        for (int i = 0; i < 25; ++i) {
          const auto expected = fgMotion(pv, i / 24.0);
          const auto actual = sat.getPVCartesian(epochs[static_cast<std::size_t>(i)]);
          for (int k = 0; k < 6; ++k) {
            EXPECT_NEAR(actual[k], expected[k], 5e-11) << i << " " << k;
          }
        }
      }
    }
  }
}

TEST_F(SatelliteTest, FailedNumericalStepEndsTheEphemeris) {
  // A state that cannot be integrated: the points before the failure stay,
  // none of zeros follows them.
  TYPE_SATELLITE sat = satelliteOf(3, "numerical");
  sat.gravityDegree = 0;
  sat.state[0] = std::nan("");
  ConsoleCapture console;
  sat.generateEphemeris({sat.epoch, utc(60000.0, 43260.0), utc(60000.0, 43320.0)});
  EXPECT_NE(console.text().find(" Error @generateEphemeris: numerical propagation failed; the "
                                "ephemeris ends after 1 points.\n"),
            std::string::npos)
      << console.text();
  EXPECT_EQ(sat.nEph_, 1);
  EXPECT_EQ(sat.ephemeris.size(), 1u);
}

TEST_F(SatelliteTest, NumericalEphemerisPassesTheFieldDegreeOn) {
  // With the J2 term the node drifts by -1.5 n J2 (R/a)^2 cos i per unit time
  // (about +1 degree a day for this orbit); sampled a whole number of
  // periods apart, the short-period terms cancel.
  TYPE_SATELLITE sat;
  TYPE_SATELLITE::InitArgs args;
  args.eleType = 1;
  args.gravityDegree = 2;
  sat.sat_init(utc(60000.0, 0.0), {7000.0, 0.001, 98.0, 30.0, 45.0, 0.0}, args);
  const double gm = 398600.4415, radius = 6378.1363, a = 7000.0, j2 = 1.0826e-3;
  const double n = std::sqrt(gm / (a * a * a));
  const double period = 2.0 * kPi / n;
  sat.generateEphemeris({utc(60000.0, 0.0), utc(60000.0, 14.0 * period)});
  ASSERT_EQ(sat.nEph_, 2);
  const double drift = sat.ephemeris[1].state[3] - sat.ephemeris[0].state[3];
  const double expected =
      -1.5 * n * j2 * (radius / a) * (radius / a) * std::cos(98.0 * kDeg) * 14.0 * period;
  EXPECT_NEAR(drift, expected, 0.02 * expected);
}

TEST_F(SatelliteTest, Show) {
  TYPE_SATELLITE sat = satelliteOf(1, "two-body");
  sat.id = 1;
  sat.name = "Target Satellite";
  sat.FORCE_SUN = 1;
  sat.FORCE_DRAG = 1;
  const std::string hyphens = " " + std::string(62, '-') + "\n";
  const std::string head =
      hyphens + astro::freeFormat({"satellite number: ", 1}) +
      "\n name: Target Satellite\n initial epoch: 2023-02-25 12:00:00.000     \n";
  const std::string tail =
      astro::freeFormat({"gravity order = ", 2}) +
      "\n exclude tesseral harmonics\n gravity of the sun\n atmospherical drag\n " +
      std::string(25, '-') + "\n" + hyphens;
  {
    ConsoleCapture console;
    sat.sat_show();
    EXPECT_EQ(console.text(), head + " propagator: two-body\n ------dynamic model------\n" + tail);
  }
  sat = satelliteOf(3, "numerical");
  sat.id = 1;
  sat.name = "Target Satellite";
  sat.FORCE_SUN = 1;
  sat.FORCE_DRAG = 1;
  auto pv = keplerMotion(kElements, 0.0);
  const std::string position = astro::formatRecord(
      "(A,F25.16,1X,F25.16,1X,F25.16)",
      {" initial position(km, J2000): ", pv[0] * 6378.1363, pv[1] * 6378.1363, pv[2] * 6378.1363});
  ConsoleCapture console;
  sat.sat_show();
  const std::string text = console.text();
  ASSERT_EQ(text.substr(0, head.size()), head);
  // The position agrees with Kepler's to the last digits printed, give or take rounding.
  const std::string printed = text.substr(head.size(), position.size());
  EXPECT_EQ(printed.substr(0, 40), position.substr(0, 40));
  EXPECT_NE(text.find("\n initial velocity(km/s, J2000): "), std::string::npos);
  EXPECT_NE(text.find(" propagator: numerical\n ------dynamic model------\n" + tail),
            std::string::npos);
}

TEST_F(SatelliteTest, ShowWithEverySwitchOn) {
  // Nonsingular elements print the initial position and velocity in km and
  // km/s; the force lines come in their own order, not the fields' order.
  TYPE_SATELLITE sat = satelliteOf(3, "numerical");
  sat.id = 12;
  sat.name = "All forces";
  sat.gravityDegree = 20;
  sat.FORCE_TESSERAL = sat.FORCE_MOON = sat.FORCE_MOON_TIDE = sat.FORCE_SUN = 1;
  sat.FORCE_SUN_TIDE = sat.FORCE_SRP = sat.FORCE_DRAG = sat.FORCE_POST_NEWTON = 1;
  double kepler[6], pv[6], pvKm[6];
  astro::nonsingular1ToKepler(sat.state.data(), kepler);
  astro::keplerToPV(kepler, pv);
  astro::restorePV(pv, pvKm);
  const std::string hyphens = " " + std::string(62, '-') + "\n";
  const std::string expected =
      hyphens + astro::freeFormat({"satellite number: ", 12}) +
      "\n name: All forces\n initial epoch: 2023-02-25 12:00:00.000     \n" +
      astro::formatRecord("(A,F25.16,1X,F25.16,1X,F25.16)",
                          {" initial position(km, J2000): ", pvKm[0], pvKm[1], pvKm[2]}) +
      "\n" +
      astro::formatRecord("(A,F25.16,1X,F25.16,1X,F25.16)",
                          {" initial velocity(km/s, J2000): ", pvKm[3], pvKm[4], pvKm[5]}) +
      "\n propagator: numerical\n ------dynamic model------\n" +
      astro::freeFormat({"gravity order = ", 20}) +
      "\n include tesseral harmonics\n gravity of the moon\n gravity of the sun\n"
      " solid Earth tides induced by the Moon\n solid Earth tides induced by the Sun\n"
      " atmospherical drag\n solar radiative pressure(SRP)\n post-Newton effect\n " +
      std::string(25, '-') + "\n" + hyphens;
  ConsoleCapture console;
  sat.sat_show();
  EXPECT_EQ(console.text(), expected);
  // The printed position is Kepler's, in km.
  const auto truth = keplerMotion(kElements, 0.0);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(pvKm[k], truth[k] * 6378.1363, 1e-8);
  for (int k = 3; k < 6; ++k) EXPECT_NEAR(pvKm[k], truth[k] * 7.905366149846076, 1e-12);
}

// ------------------------------------------------------ ephemeris files

class EphemerisFileTest : public SatelliteTest {
 protected:
  astro_test::ScratchDir scratch;
};

std::vector<double> numbersOf(const std::string& line) {
  std::istringstream in(line);
  std::vector<double> values;
  double value;
  while (in >> value) values.push_back(value);
  return values;
}

TEST_F(EphemerisFileTest, CartesianFileReadsBackWithinItsDigits) {
  TYPE_SATELLITE sat = satelliteOf(1, "two-body");
  sat.generateEphemeris(everySeconds(60.0, 5));
  const std::string file = scratch.file("deeper/eph.txt");  // the folder is made
  ASSERT_EQ(sat.saveEphemeris(2, file, false), astro::ProductOutcome::Written);
  EXPECT_EQ(sat.nEph_, 5);  // kept
  const auto lines = astro_test::readLines(file);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].substr(0, 29), " 60000.0     43200.0000000000");

  TYPE_SATELLITE back;
  ASSERT_TRUE(back.readEphemeris(file));
  EXPECT_EQ(back.eleType, 2);
  ASSERT_EQ(back.nEph_, 5);
  for (int i = 0; i < 5; ++i) {
    const auto& point = back.ephemeris[static_cast<std::size_t>(i)];
    EXPECT_EQ(point.epoch.day, 60000.0);
    EXPECT_EQ(point.epoch.sec, 43200.0 + 60.0 * i);
    const auto truth = keplerMotion(kElements, 60.0 * i / 86400.0);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(point.state[k] * 6378.1363, truth[k] * 6378.1363, 6e-7);
    for (int k = 3; k < 6; ++k)
      EXPECT_NEAR(point.state[k] * 7.905366149846076, truth[k] * 7.905366149846076, 6e-8);
  }
  // With release left out the ephemeris is emptied after the file.
  ASSERT_EQ(sat.saveEphemeris(2, file), astro::ProductOutcome::Written);
  EXPECT_EQ(sat.nEph_, 0);
  EXPECT_TRUE(sat.ephemeris.empty());
}

TEST_F(EphemerisFileTest, ElementFormsWriteKilometresAndDegrees) {
  TYPE_SATELLITE sat = satelliteOf(3, "two-body");
  sat.generateEphemeris(everySeconds(60.0, 1));
  const std::string file = scratch.file("eph.txt");
  ASSERT_EQ(sat.saveEphemeris(1, file, false), astro::ProductOutcome::Written);
  auto values = numbersOf(astro_test::readLines(file).at(0));
  ASSERT_EQ(values.size(), 8u);
  EXPECT_NEAR(values[2], 7000.0, 1e-9);
  EXPECT_NEAR(values[3], 0.1, 1e-10);
  EXPECT_NEAR(values[4], 98.0, 1e-10);
  EXPECT_NEAR(values[5], 30.0, 1e-10);
  EXPECT_NEAR(values[6], 45.0, 1e-10);
  EXPECT_NEAR(std::remainder(values[7] - 350.0, 360.0), 0.0, 1e-10);
  ASSERT_EQ(sat.saveEphemeris(3, file, false), astro::ProductOutcome::Written);
  values = numbersOf(astro_test::readLines(file).at(0));
  ASSERT_EQ(values.size(), 8u);
  EXPECT_NEAR(values[2], 7000.0, 1e-7);
  EXPECT_NEAR(values[3], 98.0, 1e-10);
  EXPECT_NEAR(values[4], 30.0, 1e-10);
  EXPECT_NEAR(values[5], 0.1 * std::cos(45.0 * kDeg), 1e-10);
  EXPECT_NEAR(values[6], 0.1 * std::sin(45.0 * kDeg), 1e-10);
  EXPECT_NEAR(std::remainder(values[7] - 395.0, 360.0), 0.0, 1e-10);
}

TEST_F(EphemerisFileTest, LayoutsWithoutWriterTouchNoFileAndKeepTheEphemeris) {
  struct Case {
    int eleType;
    int form;
    const char* message;
  };
  const Case cases[] = {{1, 3, " unfinishedd part!\n"},
                        {3, 4, " unfinishedd part!\n"},
                        {2, 2, " unfinished part!\n"},
                        {4, 1, " unfinished part!\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.eleType * 10 + c.form);
    TYPE_SATELLITE sat = satelliteOf(c.eleType, "two-body");
    sat.generateEphemeris(everySeconds(60.0, 4));
    const std::string file = scratch.file("none.txt");
    ConsoleCapture console;
    EXPECT_EQ(sat.saveEphemeris(c.form, file), astro::ProductOutcome::Nothing);
    EXPECT_EQ(console.text(), c.message);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(sat.nEph_, 4);
    EXPECT_EQ(sat.ephemeris.size(), 4u);
  }
  TYPE_SATELLITE empty;
  ConsoleCapture console;
  EXPECT_EQ(empty.saveEphemeris(2, scratch.file("none.txt")), astro::ProductOutcome::Nothing);
  EXPECT_EQ(console.text(), " WARNIG:: failed to save ephemeris as this%nEph_ = 0. \n");
  EXPECT_FALSE(std::filesystem::exists(scratch.file("none.txt")));
}

TEST_F(EphemerisFileTest, ReadingMissingEmptyAndBadFiles) {
  TYPE_SATELLITE sat = satelliteOf(1, "two-body");
  {
    ConsoleCapture console;
    EXPECT_TRUE(sat.readEphemeris(scratch.file("missing.txt")));
    EXPECT_NE(console.text().find("does not exist"), std::string::npos);
  }
  EXPECT_EQ(sat.nEph_, 0);
  EXPECT_EQ(sat.eleType, 2);
  EXPECT_FALSE(std::filesystem::exists(scratch.file("missing.txt")));

  const std::string good = "60000 0 7000 0 0 0 7.5 0\n";
  struct Case {
    const char* text;
    const char* where;
  };
  const Case cases[] = {
      {"60000 0 7000 0 0 0 7.5\n", "line 1:"},                                // seven numbers
      {"60000 0 7000 0 0 0 7.5 0\n\n60000 x 7000 0 0 0 7.5 0\n", "line 3:"},  // not a number
      {"60000 60 7000 0 0 0 7.5 0\n60000 0 7000 0 0 0 7.5 0\n60000 30 1 1 1 1 1 1\n",
       "line 3:"},                                                          // order broken
      {"60000 0 7000 0 0 0 7.5 0\n60000 0 7000 0 0 0 7.5 0\n", "line 2:"},  // repeated epoch
      {"60000 0 nan 0 0 0 7.5 0\n", "line 1:"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TYPE_SATELLITE loaded;
    const std::string file = scratch.file("eph.txt");
    astro_test::writeText(file, good);
    ASSERT_TRUE(loaded.readEphemeris(file));
    astro_test::writeText(file, c.text);
    ConsoleCapture console;
    EXPECT_FALSE(loaded.readEphemeris(file));
    EXPECT_NE(console.text().find(file + ", " + c.where), std::string::npos) << console.text();
    EXPECT_EQ(loaded.nEph_, 1);  // unchanged
  }
  // A falling series reads (a backward prediction), extra numbers are ignored.
  const std::string file = scratch.file("eph.txt");
  astro_test::writeText(file, "60000 60 7000 0 0 0 7.5 0 9 9\n60000 0 7000 0 0 0 7.5 0\n");
  ASSERT_TRUE(sat.readEphemeris(file));
  EXPECT_EQ(sat.nEph_, 2);
  EXPECT_NEAR(sat.ephemeris[0].state[0], 7000.0 / 6378.1363, 1e-15);
  EXPECT_NEAR(sat.ephemeris[0].state[4], 7.5 / 7.905366149846076, 1e-15);
}

}  // namespace

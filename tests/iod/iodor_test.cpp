// The initial-orbit-determination problem (data span, observation types,
// ordering, failures) and its console and file reports.
#include "iod/iodor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/errorheap.h"
#include "core/textio.h"
#include "tests/iod/reference_data.h"
#include "time_frames/eciecef.h"
#include "time_frames/eop.h"

namespace astro {
namespace {

namespace fs = std::filesystem;

// A problem with one station near Beijing and az/el observations at the given
// seconds after midday of MJD day (59400: 2021-07-05).
TYPE_IODOR makeProblem(const std::vector<double>& seconds, int obsType = OBS_AZIMUTH_ELEVATION,
                       double day = 59400.0) {
  TYPE_STATION station;
  station.id = 1;
  station.name = "User Station";
  station.lon = 116.0;
  station.lat = 40.0;
  station.alt = 50.0;
  station.station_geodeticToECEF();
  const TYPE_SATELLITE satellite = placeholderSatellite_IODor();
  TYPE_ACCESS access;
  access.id = 1;
  access.name = "IOD Observations";
  access.obsType = obsType;
  access.nData = static_cast<int>(seconds.size());
  access.data = Matrix(access.nData, 2);
  for (int i = 0; i < access.nData; ++i) {
    TYPE_T t;
    t.setMJD(day, 43200.0 + seconds[i]);
    access.time.push_back(t);
    access.data(i, 0) = 0.1 * i;
    access.data(i, 1) = 0.5 + 0.01 * i;
  }
  TYPE_IODOR problem;
  problem.init_IODor(access.time[0].mjd, station, satellite, access);
  return problem;
}

class Iodor : public ::testing::Test {
 protected:
  void SetUp() override {
    resetErrorHeap();
    resetIodor();
    resetEop();
    setConsole(&console_);
  }
  void TearDown() override { setConsole(nullptr); }
  std::string output() const { return console_.str(); }
  std::ostringstream console_;
};

TEST_F(Iodor, FreshProblemDefaults) {
  TYPE_IODOR problem;
  EXPECT_EQ(problem.epoch, 0.0);
  EXPECT_EQ(problem.maxDataSpan, 800.0);
  EXPECT_EQ(problem.satellite.eleType, 3);
  EXPECT_EQ(problem.access.minElevation, 10.0);
}

TEST_F(Iodor, ObservationsBeyondTheSpanAreLeftOut) {
  if (!referenceDataPresent()) GTEST_SKIP() << "reference data not set up (scripts/setup)";
  // In time order, and out of it: the span is measured after sorting.
  for (const std::vector<double>& seconds :
       {std::vector<double>{0.0, 400.0, 900.0, 1000.0}, {1000.0, 0.0, 900.0, 400.0}}) {
    console_.str("");
    TYPE_IODOR problem = makeProblem(seconds);
    const std::array<double, 6> before = problem.satellite.state;
    EXPECT_FALSE(problem.solve_IODor());
    const std::string text = output();
    EXPECT_EQ(
        text.find(" Warning @solve_IODor: Data span exceeds maximum allowed length\n Data span: "),
        0u)
        << text;
    EXPECT_NE(text.find(freeFormat({"Maximum allowed: ", 800.0, " seconds"}) + "\n"),
              std::string::npos);
    EXPECT_NE(text.find(" Error @solve_IODor: Insufficient valid observations\n" +
                        freeFormat({"Valid observations: ", 2}) + "\n Minimum required: 3\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(problem.satellite.state, before);
    EXPECT_EQ(problem.access.nData, 4);
  }
}

TEST_F(Iodor, ExactlyTheMaximumSpanIsKept) {
  if (!referenceDataPresent()) GTEST_SKIP() << "reference data not set up (scripts/setup)";
  TYPE_IODOR problem = makeProblem({0.0, 800.0});
  EXPECT_FALSE(problem.solve_IODor());
  EXPECT_EQ(output(), " Error @solve_IODor: Insufficient valid observations\n" +
                          freeFormat({"Valid observations: ", 2}) + "\n Minimum required: 3\n");
}

TEST_F(Iodor, TypesWithoutASolverAreRefused) {
  if (!referenceDataPresent()) GTEST_SKIP() << "reference data not set up (scripts/setup)";
  struct Case {
    int obsType;
    std::string message;
  };
  const Case cases[] = {
      {OBS_RANGE_RANGE_RATE,
       " Error @solve_IODor: Range and Range-Rate data not yet implemented\n"},
      {OBS_RADAR, " Error @solve_IODor: Unsupported observation type\n"},
  };
  for (const Case& c : cases) {
    console_.str("");
    TYPE_IODOR problem = makeProblem({0.0, 10.0, 20.0, 30.0}, c.obsType);
    EXPECT_FALSE(problem.solve_IODor());
    EXPECT_EQ(output(), c.message);
    EXPECT_EQ(problem.station.eph.size(), 4u);  // the station table comes first
  }
}

TEST_F(Iodor, SingularFitIsAFailure) {
  if (!referenceDataPresent()) GTEST_SKIP() << "reference data not set up (scripts/setup)";
  // Every declination zero: the normal matrix of the fit is singular.
  TYPE_IODOR problem = makeProblem({0.0, 10.0, 20.0, 30.0}, OBS_ALPHA_DELTA);
  for (int i = 0; i < 4; ++i) problem.access.data(i, 1) = 0.0;
  const std::array<double, 6> before = problem.satellite.state;
  EXPECT_FALSE(problem.solve_IODor());
  // The matrix routine's line in the form of the determination's others.
  EXPECT_EQ(output(),
            " Error @solve_IODor: failed to inverse a matrix as it's singular.\n"
            " Error @solve_IODor: Singular normal matrix in the least-squares fit\n");
  EXPECT_EQ(problem.satellite.state, before);
}

TEST_F(Iodor, UnboundStateIsAFailure) {
  if (!referenceDataPresent()) GTEST_SKIP() << "reference data not set up (scripts/setup)";
  // Lines of sight to an object passing 600 km above the station at 12 km/s,
  // above the escape speed there (10.7 km/s).
  std::vector<double> seconds;
  for (int i = 0; i < 21; ++i) seconds.push_back(10.0 * i);
  TYPE_IODOR problem = makeProblem(seconds, OBS_ALPHA_DELTA);
  Vec3 start{};
  ecefToEciPos(problem.access.time[0].mjd, problem.station.posECEF, start);
  const double length = std::sqrt(start[0] * start[0] + start[1] * start[1] + start[2] * start[2]);
  const double height = 1.0 + 600.0 / 6378.1363;
  const Vec3 r0 = {height * start[0] / length, height * start[1] / length,
                   height * start[2] / length};
  const double speed = 12.0 / 7.905366149846076;
  const Vec3 v0 = {-speed * start[1] / std::hypot(start[0], start[1]),
                   speed * start[0] / std::hypot(start[0], start[1]), 0.0};
  for (int i = 0; i < 21; ++i) {
    Vec3 station{};
    ecefToEciPos(problem.access.time[i].mjd, problem.station.posECEF, station);
    double fx, gx, fy, gy, fz, gz;
    calFGSeries_IODor(problem.epoch, seconds[i] / 806.8109913067326,
                      {r0[0], r0[1], r0[2], v0[0], v0[1], v0[2]}, false, false, false, false, 0.0,
                      fx, gx, fy, gy, fz, gz);
    Vec3 line{};
    for (int k = 0; k < 3; ++k) line[k] = fx * r0[k] + gx * v0[k] - station[k];
    problem.access.data(i, 0) = std::atan2(line[1], line[0]);
    problem.access.data(i, 1) =
        std::asin(line[2] / std::sqrt(line[0] * line[0] + line[1] * line[1] + line[2] * line[2]));
  }
  const std::array<double, 6> before = problem.satellite.state;
  EXPECT_FALSE(problem.solve_IODor());
  EXPECT_EQ(output(), " Error @solve_IODor: The solved state is not an elliptic orbit\n");
  EXPECT_EQ(problem.satellite.state, before);
  // The fit found the object (up to the J2 and third-body terms that the
  // lines of sight lack): the state is refused for what it is.
  const std::array<double, 6>& solved = iodorState().solvedState;
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(solved[k], r0[k], 1e-3) << k;
    EXPECT_NEAR(solved[3 + k], v0[k], 5e-3) << k;
  }
}

TEST_F(Iodor, NoObservations) {
  TYPE_IODOR problem;
  EXPECT_FALSE(problem.solve_IODor());
  EXPECT_EQ(output(), " Error @solve_IODor: No observation data available\n");
}

// An error pending before the call is the caller's: nothing is determined
// under it, and it stays as it was (code, message, location, calling chain).
TEST_F(Iodor, AnErrorPendingBeforeTheCallStaysTheCallers) {
  TYPE_IODOR problem = makeProblem({0.0, 10.0, 20.0, 30.0});
  const std::array<double, 6> state = problem.satellite.state;
  checkIn("call");
  raiseError(4005, 3, "obs.txt");
  reportErrors();
  const std::string report = output();
  console_.str("");
  EXPECT_FALSE(problem.solve_IODor());
  EXPECT_EQ(output(),
            " Error @solve_IODor: error 4005 is pending from before the call; nothing is "
            "determined\n");
  EXPECT_EQ(problem.satellite.state, state);
  EXPECT_EQ(heapDepth(), 1);
  console_.str("");
  reportErrors();
  EXPECT_EQ(output(), report);
}

TEST_F(Iodor, SortingKeepsValuesWithTheirEpochs) {
  TYPE_IODOR problem = makeProblem({30.0, 10.0, 20.0, 10.0});
  // Rows hold 0.0, 0.1, 0.2, 0.3 in their first column.
  sortObservations(problem.access);
  const double expectedSeconds[] = {43210.0, 43210.0, 43220.0, 43230.0};
  const double expectedValues[] = {0.1, 0.3, 0.2, 0.0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(problem.access.time[i].sec, expectedSeconds[i]) << i;
    EXPECT_DOUBLE_EQ(problem.access.data(i, 0), expectedValues[i]) << i;
  }
}

// A problem whose satellite holds a chosen state of the given element type.
TYPE_IODOR reportProblem(int eleType, const std::array<double, 6>& state, double day = 59400.0) {
  TYPE_IODOR problem = makeProblem({0.0, 60.0}, OBS_AZIMUTH_ELEVATION, day);
  problem.satellite.eleType = eleType;
  problem.satellite.state = state;
  return problem;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// An arc of tests/data/iod (scripts/make_iod_arcs.py) set up as main_iod sets
// it up: the station of its truth file, the type of its name, its
// observations in time order; and its true position at the first (km).
struct KnownArc {
  TYPE_IODOR problem;
  std::array<double, 3> truePositionKm{};
};

KnownArc loadArc(const std::string& name) {
  const std::string path = "tests/data/iod/" + name;
  std::ifstream truthFile(path + "_truth.txt");
  std::string heading;
  std::getline(truthFile, heading);
  TYPE_STATION station;
  station.id = 1;
  station.name = "User Station";
  double day = 0.0, sec = 0.0;
  KnownArc arc;
  truthFile >> station.lon >> station.lat >> station.alt >> day >> sec >> arc.truePositionKm[0] >>
      arc.truePositionKm[1] >> arc.truePositionKm[2];
  EXPECT_TRUE(truthFile.good()) << name;
  station.station_geodeticToECEF();
  const TYPE_SATELLITE satellite = placeholderSatellite_IODor();
  TYPE_ACCESS access;
  access.id = 1;
  access.obsType = name.find("_ah_") != std::string::npos ? OBS_AZIMUTH_ELEVATION : OBS_ALPHA_DELTA;
  access.minElevation = 5.0;
  access.readData(path + ".txt", true, 5);
  sortObservations(access);
  EXPECT_GT(access.nData, 0) << name;
  if (access.nData > 0) arc.problem.init_IODor(access.time[0].mjd, station, satellite, access);
  return arc;
}

constexpr double kArcsecond = 4.84813681109536e-6;

// What solve_IODor made of an arc: whether it determined an orbit, the
// observations it left out and the distance (m) of its position from the truth.
struct Outcome {
  bool solved = false;
  std::vector<int> leftOut;
  double missM = 0.0;
};

Outcome solveArc(KnownArc arc) {
  Outcome outcome;
  outcome.solved = arc.problem.solve_IODor();
  outcome.leftOut = arc.problem.outliers;
  double miss = 0.0;
  for (int k = 0; k < 3; ++k) {
    miss += std::pow(iodorState().solvedState[k] * 6378.1363 - arc.truePositionKm[k], 2);
  }
  outcome.missM = std::sqrt(miss) * 1000.0;
  return outcome;
}

// The arc with the second angle (declination or elevation) of observation i
// (from 0) turned by the given arcseconds along its meridian.
KnownArc turned(KnownArc arc, int i, double arcseconds) {
  arc.problem.access.data(i, 1) += arcseconds * kArcsecond;
  return arc;
}

// The arc with the first angle (right ascension or azimuth) of every
// observation moved by the given arcseconds: an error that all of them share.
KnownArc shifted(KnownArc arc, double arcseconds) {
  for (int i = 0; i < arc.problem.access.nData; ++i) {
    arc.problem.access.data(i, 0) += arcseconds * kArcsecond;
  }
  return arc;
}

// The arc seen from its station with the latitude (deg) changed.
KnownArc withLatitude(KnownArc arc, double latitude) {
  arc.problem.station.lat = latitude;
  arc.problem.station.station_geodeticToECEF();
  return arc;
}

TEST_F(Iodor, GrossValuesAreLeftOutOfACleanArc) {
  if (!referenceDataPresent()) GTEST_SKIP() << "reference data not set up (scripts/setup)";
  // 24 observations with 0.1" noise over 443 s: at most two may be left out.
  // Each change is left out, and the orbit stays near that of the clean arc
  // (199 m from the truth); three changes are too many.
  const KnownArc clean = loadArc("leo500_ah_24obs_443s_01as");
  const Outcome whole = solveArc(clean);
  ASSERT_TRUE(whole.solved);
  ASSERT_TRUE(whole.leftOut.empty());
  struct Case {
    const char* name;
    std::function<void(TYPE_ACCESS&)> change;
    std::vector<int> leftOut;  // empty: the run fails
  };
  auto elevation = [](int i, double arcseconds) {
    return [=](TYPE_ACCESS& a) { a.data(i, 1) += arcseconds * kArcsecond; };
  };
  const Case cases[] = {
      {"elevation +5\"", elevation(7, 5.0), {7}},
      {"elevation -60\"", elevation(12, -60.0), {12}},
      {"elevation +10 deg", elevation(20, 36000.0), {20}},
      {"elevation of the other sign", [](TYPE_ACCESS& a) { a.data(15, 1) = -a.data(15, 1); }, {15}},
      {"azimuth +1 deg", [](TYPE_ACCESS& a) { a.data(3, 0) += DEG_TO_RAD; }, {3}},
      {"time 0.1 s late",
       [](TYPE_ACCESS& a) { a.time[10].setMJD(a.time[10].day, a.time[10].sec + 0.1); },
       {10}},
      {"two at once",
       [](TYPE_ACCESS& a) {
         a.data(5, 1) += 30.0 * kArcsecond;
         a.data(17, 0) -= DEG_TO_RAD;
       },
       {5, 17}},
      {"three",
       [](TYPE_ACCESS& a) {
         for (const int i : {4, 11, 19}) a.data(i, 1) += 60.0 * kArcsecond;
       },
       {}},
  };
  for (const Case& c : cases) {
    console_.str("");
    KnownArc arc = clean;
    c.change(arc.problem.access);
    const Outcome outcome = solveArc(arc);
    EXPECT_EQ(outcome.solved, !c.leftOut.empty()) << c.name << "\n" << output();
    EXPECT_EQ(outcome.leftOut, c.leftOut) << c.name;
    if (c.leftOut.empty()) {
      EXPECT_NE(output().find(" Error @solve_IODor: Too many outliers: no orbit fits the "
                              "observations when at most 2 of 24 are left out\n"),
                std::string::npos)
          << c.name << "\n"
          << output();
    } else {
      EXPECT_LT(std::fabs(outcome.missM - whole.missM), 15.0) << c.name;
    }
  }
}

TEST_F(Iodor, FewObservationsFailOnAPredictionBeyondChanceAndOnlyThen) {
  if (!referenceDataPresent()) GTEST_SKIP() << "reference data not set up (scripts/setup)";
  // Below ten observations none may be left out. Clean arcs stand whole: the
  // fit without the fourth of the eight shows a quarter of the noise drawn,
  // which the fit of all's noise makes up for; the most extreme prediction of
  // the other eight lies at a chance of 0.2 %. A declination 30" off (21
  // times the noise) among nine, which the fit of all absorbs (1.3 km from
  // the truth against 0.15 km clean), fails the run.
  for (const char* name :
       {"leo500_ah_7obs_237s_074as", "leo500_ah_8obs_102s_1as", "leo620_ah_8obs_272s_13as",
        "leo500_ad_9obs_248s_14as"}) {
    console_.str("");
    const Outcome clean = solveArc(loadArc(name));
    EXPECT_TRUE(clean.solved && clean.leftOut.empty()) << name << "\n" << output();
  }
  console_.str("");
  const Outcome changed = solveArc(turned(loadArc("leo500_ad_9obs_248s_14as"), 6, 30.0));
  EXPECT_FALSE(changed.solved);
  EXPECT_NE(output().find(" Error @solve_IODor: Outlier: no orbit fits all 9 observations, and "
                          "none of fewer than 10 may be left out\n"),
            std::string::npos)
      << output();
}

TEST_F(Iodor, ALongArcThatNoOrbitFitsFailsWhereItsResidualsBendLittle) {
  if (!referenceDataPresent()) GTEST_SKIP() << "reference data not set up (scripts/setup)";
  // With the station's latitude of the other sign the fit of these noise-free
  // arcs ends 8,817 and 8,652 km from the truth, its residuals running
  // smoothly from -900" to 1,650" and over 7,000": between neighbours they
  // differ by almost a fifth of their RMS, but they lie 40 and 22 times
  // beyond their scatter about the line through the observations on either
  // side. The clean arcs stand, and the AH arc with the longitude of the
  // other sign too: the whole geometry turns about the Earth's axis, and an
  // orbit fits it as well as the true one.
  const std::string bends =
      "times beyond their scatter about the line through the observations on either side\n";
  for (const char* name : {"leo500_ah_200s", "leo500_ah_560s"}) {
    const KnownArc clean = loadArc(name);
    console_.str("");
    const Outcome flipped = solveArc(withLatitude(clean, -clean.problem.station.lat));
    EXPECT_FALSE(flipped.solved) << name;
    EXPECT_NE(output().find(" Error @solve_IODor: No orbit fits the observations: their "
                            "residuals lie "),
              std::string::npos)
        << output();
    EXPECT_NE(output().find(bends), std::string::npos) << output();
    const Outcome whole = solveArc(clean);
    EXPECT_TRUE(whole.solved && whole.leftOut.empty()) << name;
    EXPECT_LT(whole.missM, 500.0) << name;
  }
  KnownArc turnedAbout = loadArc("leo500_ah_200s");
  turnedAbout.problem.station.lon = -turnedAbout.problem.station.lon;
  turnedAbout.problem.station.station_geodeticToECEF();
  EXPECT_TRUE(solveArc(turnedAbout).solved);
  for (const char* name :
       {"leo500_ad_32obs_537s_063as", "leo500_ah_24obs_443s_01as", "molniya_ad_32obs_416s_clean"}) {
    console_.str("");
    const Outcome clean = solveArc(loadArc(name));
    EXPECT_TRUE(clean.solved && clean.leftOut.empty()) << name << "\n" << output();
  }
}

TEST_F(Iodor, ArcsOfFewerThanTwentyAreNotJudgedOnTheirScatterAboutTheLineThroughNeighbours) {
  if (!referenceDataPresent()) GTEST_SKIP() << "reference data not set up (scripts/setup)";
  // Clean arcs whose noise is 1" over the sine of the elevation: the fit's
  // residuals (38" and 71" RMS, the series' smooth error near the horizon)
  // lie 16.5 and 12.8 times beyond their scatter about the line through the
  // observations on either side, beyond noFitBendFactor. Among clean arcs of
  // 10 to 19 observations that ratio came out above 10 at 14, 15 and 17
  // observations: kIodFewestBendJudged stays above 17.
  for (const char* name : {"leo500_ad_15obs_301s_horizon", "molniya_ah_17obs_126s_horizon"}) {
    console_.str("");
    const Outcome clean = solveArc(loadArc(name));
    EXPECT_TRUE(clean.solved && clean.leftOut.empty()) << name << "\n" << output();
  }
}

TEST_F(Iodor, EachThresholdOfTheOutlierRuleIsPinnedWithinAFactorOfTen) {
  if (!referenceDataPresent()) GTEST_SKIP() << "reference data not set up (scripts/setup)";
  // For each threshold, an arc that the rule must keep whole and one whose
  // changed observations it must catch: with the threshold ten times tighter
  // the first loses an observation or fails, ten times looser the second
  // keeps a change. Fewer than ten observations cannot lose one: a caught
  // change fails them.
  const KnownArc short8 = loadArc("leo500_ad_8obs_200s_1as");       // 1" noise
  const KnownArc short9 = loadArc("leo500_ah_9obs_208s_03as");      // 0.3" noise
  const KnownArc long24 = loadArc("leo500_ah_24obs_443s_01as");     // 0.1" noise
  const KnownArc molniya = loadArc("molniya_ad_32obs_416s_clean");  // no noise
  struct Case {
    const char* name;
    double IodOutlierRule::*threshold;
    KnownArc keep;
    KnownArc catchIt;
    std::vector<int> caughtAs;  // the observations left out; empty: the run fails
    double tighter = 0.1;       // the scale that tightens the threshold ten times
    // Whether the arc to keep shows the threshold ten times tighter: a clean
    // observation that the subsets' noise alone finds is taken back by the
    // fit of the others or, below ten, found neither by the fit without it
    // nor by the fit of all on its own noise.
    bool tightShows = true;
    // Whether the scatter about the line through neighbours goes unjudged
    // (IodOutlierRule::noFitBendFactor), for a change that both tests show.
    bool bendOff = false;
  };
  const Case cases[] = {
      // 30" is 30 times the noise, but the fit of all eight, dragged, hides
      // it from its own noise: the subsets' noise finds it.
      {"factor", &IodOutlierRule::factor, short8, turned(short8, 3, 30.0), {}},
      {"subsetFactor",
       &IodOutlierRule::subsetFactor,
       short8,
       turned(short8, 3, 30.0),
       {},
       0.1,
       false},
      // The median of 22 residuals, after the first change is left out,
      // shows the noise well, and 1.5" stands out of it ten times larger.
      // Ten times smaller, no clean arc measured loses an observation: below
      // ten observations only the fit without one or the prediction's test
      // fails a run, and from ten up the fit of the others takes a clean
      // observation back.
      {"smallSampleFactor",
       &IodOutlierRule::smallSampleFactor,
       short9,
       turned(turned(long24, 3, 60.0), 12, 1.5),
       {3, 12},
       0.1,
       false},
      // Below 1" a value is no outlier, however low the noise.
      {"floorArcsec",
       &IodOutlierRule::floorArcsec,
       turned(long24, 3, 0.9),
       turned(long24, 7, 5.0),
       {7}},
      // The series' own error leaves up to 24" in the residuals of this
      // noise-free arc near a Molniya orbit's perigee, and 1.3" that its
      // measure does not explain: a floor of half the first keeps it whole.
      {"seriesErrorFactor",
       &IodOutlierRule::seriesErrorFactor,
       molniya,
       turned(molniya, 7, 60.0),
       {7}},
      // Residuals of 1.2" RMS that lie about as far as their scatter from
      // one observation to the next are noise; every right ascension of the
      // AD sample 0.05 deg off leaves residuals of 5.5" RMS, 9.7 times their
      // scatter: no orbit fits. (Their scatter about the line through their
      // neighbours is not judged here: it shows the same change.)
      {"noFitFactor",
       &IodOutlierRule::noFitFactor,
       short8,
       shifted(loadArc("../../../files/input/sample_ad"), 180.0),
       {},
       0.1,
       true,
       true},
      // The clean arc of 32 observations whose residuals lie furthest beyond
      // their scatter about the line through their neighbours (3.1 times)
      // among those measured; the noise-free leo500_ah_200s seen with the
      // latitude of the other sign, 40 times.
      {"noFitBendFactor",
       &IodOutlierRule::noFitBendFactor,
       loadArc("leo500_ad_32obs_537s_063as"),
       withLatitude(loadArc("leo500_ah_200s"), -40.0),
       {}},
      // Six observations with 3" noise, clean: the fit without the one that
      // the subsets' least noise finds does not find it on its own noise with
      // the allowance of its six degrees of freedom; a quantile ten times
      // larger (a smaller allowance) does, and fails the arc. Ten times
      // smaller, 30" among eight is no longer found.
      {"subsetNoiseQuantile",
       &IodOutlierRule::subsetNoiseQuantile,
       loadArc("leo500_ad_6obs_228s_3as"),
       turned(short8, 3, 30.0),
       {},
       10.0},
      // The most extreme prediction of these eight clean observations lies at
      // a chance of 0.2 %, within a false alarm of 1 % per arc. The ninth
      // declination 30" off among nine lies beyond 0.1 % and within 0.01 %.
      {"predictionFalseAlarm",
       &IodOutlierRule::predictionFalseAlarm,
       loadArc("leo620_ah_8obs_272s_13as"),
       turned(loadArc("leo500_ad_9obs_248s_14as"), 6, 30.0),
       {},
       10.0},
      // The fit without the fourth of these eight shows 0.25" against 0.88"
      // that the fit of all shows: a floor of 0.06 times the latter leaves its
      // prediction beyond chance. Six times the latter hides the 30" change.
      {"predictionNoiseFloor",
       &IodOutlierRule::predictionNoiseFloor,
       loadArc("leo500_ah_8obs_102s_1as"),
       turned(loadArc("leo500_ad_9obs_248s_14as"), 6, 30.0),
       {}},
  };
  auto solveWith = [](const KnownArc& arc, double IodOutlierRule::*threshold, double scale,
                      bool bendOff) {
    resetIodor();
    iodorState().outlierRule.*threshold *= scale;
    if (bendOff) {
      iodorState().outlierRule.noFitBendFactor = std::numeric_limits<double>::infinity();
    }
    return solveArc(arc);
  };
  for (const Case& c : cases) {
    for (const double scale : {1.0, c.tighter}) {
      const Outcome kept = solveWith(c.keep, c.threshold, scale, c.bendOff);
      EXPECT_EQ(kept.solved && kept.leftOut.empty(), scale == 1.0 || !c.tightShows)
          << c.name << " times " << scale;
    }
    for (const double scale : {1.0, 1.0 / c.tighter}) {
      const Outcome caught = solveWith(c.catchIt, c.threshold, scale, c.bendOff);
      const bool changeCaught = c.caughtAs.empty() ? !caught.solved : caught.leftOut == c.caughtAs;
      EXPECT_EQ(changeCaught, scale == 1.0) << c.name << " times " << scale;
    }
  }
}

TEST_F(Iodor, ConsoleReportOfKeplerianElements) {
  reportProblem(1, {2.0, 0.1, 0.5, 1.0, 1.5, 2.0}).print_IODor();
  const std::vector<std::string> lines = splitLines(output());
  const std::string rule = " " + std::string(62, '=');
  const std::vector<std::string> head = {
      rule,
      "             INITIAL ORBIT DETERMINATION RESULTS               ",
      rule,
      " ",
      " EPOCH INFORMATION:",
      " ------------------",
      " MJD (UTC):        60000.000000",
  };
  ASSERT_EQ(lines.size(), 49u) << output();
  for (std::size_t i = 0; i < head.size(); ++i) EXPECT_EQ(lines[i], head[i]) << i;
  const std::vector<std::string> middle = {
      " ",
      " STATION INFORMATION:",
      " --------------------",
      " Station Number:        1",
      " Station Name:     User Station",
      " Longitude:         116.00000 deg",
      " Latitude:           40.00000 deg",
      " Altitude:              50.00 m",
  };
  EXPECT_EQ(lines[7], " Date/Time:        2023-02-25 00:00:00.000");
  for (std::size_t i = 0; i < middle.size(); ++i) EXPECT_EQ(lines[8 + i], middle[i]) << i;
  EXPECT_EQ(lines[16], " ECEF Position:       -2144.838    4397.570    4078.017 km");
  const std::vector<std::string> tail = {
      " ",
      " OBSERVATION INFORMATION:",
      " ------------------------",
      " Access Number:         1",
      " Access Name:      IOD Observations",
      " Observation Type: Azimuth/Elevation",
      " Number of Data:        2",
      " First Obs (MJD):  59400.500000",
      " Last Obs (MJD):   59400.500694",
      " Data Span:             60.00 sec",
      " ",
      " ORBIT DETERMINATION RESULTS:",
      " ----------------------------",
      " ",
      " Keplerian Elements:",
      "  Semi-major axis:           12756.273 km",
      "  Eccentricity:           0.1000000000",
      "  Inclination:               28.647890 deg",
      "  RAAN:                      57.295780 deg",
      "  Argument of Perigee:       85.943669 deg",
      "  Mean Anomaly:             114.591559 deg",
      " ",
      " Cartesian State Vector (J2000):",
  };
  for (std::size_t i = 0; i < tail.size(); ++i) EXPECT_EQ(lines[17 + i], tail[i]) << i;
  EXPECT_EQ(lines[40], "  Position:            -1237.992768  -12927.052834   -3246.556309 km");
  EXPECT_EQ(lines[41], "  Velocity:             4.782178   -0.359002   -2.304322 km/s");
  const std::vector<std::string> end = {
      " ",
      " Orbital Characteristics:",
      "  Perigee Altitude:           5102.509 km",
      "  Apogee Altitude:            7653.764 km",
      "  Orbital Period:           238.971119 min",
      " ",
      rule,
  };
  for (std::size_t i = 0; i < end.size(); ++i) EXPECT_EQ(lines[42 + i], end[i]) << i;
}

TEST_F(Iodor, CartesianStateIsReportedBeforeItsKeplerianElements) {
  // The state of the Keplerian report above, given as position and velocity
  // (rounded to its printed decimals, which shows in the last digits).
  const std::array<double, 6> pv = {
      -1237.99276813 / 6378.1363,      -12927.05283426 / 6378.1363,
      -3246.55630855 / 6378.1363,      4.78217779 / 7.905366149846076,
      -0.35900182 / 7.905366149846076, -2.30432213 / 7.905366149846076};
  reportProblem(2, pv).print_IODor();
  const std::string blocks =
      " ORBIT DETERMINATION RESULTS:\n"
      " ----------------------------\n"
      " \n"
      " Cartesian State Vector (J2000):\n"
      "  Position:            -1237.992768  -12927.052834   -3246.556309 km\n"
      "  Velocity:             4.782178   -0.359002   -2.304322 km/s\n"
      " \n"
      " Keplerian Elements:\n"
      "  Semi-major axis:           12756.273 km\n"
      "  Eccentricity:           0.0999999992\n"
      "  Inclination:               28.647890 deg\n"
      "  RAAN:                      57.295780 deg\n"
      "  Argument of Perigee:       85.943670 deg\n"
      "  Mean Anomaly:             114.591558 deg\n"
      " \n"
      " Orbital Characteristics:\n";
  EXPECT_NE(output().find(blocks), std::string::npos) << output();
}

TEST_F(Iodor, ObservationTypeLabels) {
  const std::pair<int, const char*> labels[] = {
      {OBS_ALPHA_DELTA, "Alpha/Delta"},
      {OBS_RADAR, "Radar"},
      {OBS_RANGE_ONLY, "Range Only"},
      {OBS_GNSS, "GNSS"},
      {OBS_POSITION_ONLY, "Position Only"},
      {OBS_AZIMUTH_ELEVATION, "Azimuth/Elevation"},
      {OBS_RANGE_RANGE_RATE, "Range/Range-Rate"},
      {0, "Unknown"},
      {18, "Unknown"},
  };
  for (const auto& [code, label] : labels) {
    console_.str("");
    TYPE_IODOR problem = reportProblem(1, {2.0, 0.1, 0.5, 1.0, 1.5, 2.0});
    problem.access.obsType = code;
    problem.print_IODor();
    EXPECT_NE(output().find(std::string("\n Observation Type: ") + label + "\n"), std::string::npos)
        << code;
  }
}

TEST_F(Iodor, NonsingularElementsAreLabelledWithWhatTheyHold) {
  reportProblem(3, {1.1, 0.5, 1.0, 0.01, 0.02, 2.0}).print_IODor();
  const std::string block =
      " Non-Singular Elements (Type 1):\n"
      "  Semi-major axis:            7015.950 km\n"
      "  Inclination:               28.647890 deg\n"
      "  RAAN:                      57.295780 deg\n"
      "  xi = e*cos(omega):      0.0100000000\n"
      "  eta = e*sin(omega):     0.0200000000\n"
      "  lambda = omega + M:       114.591559 deg\n"
      " \n"
      " Equivalent Keplerian Elements:\n";
  EXPECT_NE(output().find(block), std::string::npos) << output();
}

TEST_F(Iodor, ReportWithoutObservationsHasNoSpanLines) {
  TYPE_IODOR problem;
  problem.satellite.eleType = 1;
  problem.satellite.state = {2.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  problem.print_IODor();
  EXPECT_NE(output().find(" Number of Data:        0\n \n ORBIT DETERMINATION RESULTS:\n"),
            std::string::npos);
  EXPECT_EQ(output().find("First Obs"), std::string::npos);
  // Zero eccentricity: equal perigee and apogee altitudes.
  EXPECT_NE(output().find("  Perigee Altitude:           6378.136 km\n"
                          "  Apogee Altitude:            6378.136 km\n"),
            std::string::npos);
}

class IodorFile : public Iodor {
 protected:
  void SetUp() override {
    Iodor::SetUp();
    dir_ = fs::temp_directory_path() / ("iodor_test_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    fs::remove_all(dir_);
    Iodor::TearDown();
  }
  fs::path dir_;
};

TEST_F(IodorFile, SavedReportAddsTheStampAndTheCompactBlock) {
  const TYPE_IODOR problem = reportProblem(1, {2.0, 0.1, 0.5, 1.0, 1.5, 2.0});
  const std::string name = (dir_ / "report.txt").string();
  ASSERT_TRUE(problem.save_IODor(name + "   "));
  EXPECT_EQ(output(), " Results saved to file: " + name + "\n");
  std::ifstream in(name);
  std::vector<std::string> lines;
  for (std::string line; readTextLine(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 60u);
  const std::string rule = " " + std::string(62, '=');
  EXPECT_EQ(lines[49], rule);
  EXPECT_EQ(lines[51], rule);
  EXPECT_EQ(lines[3].substr(0, 15), " Generated on: ");
  EXPECT_EQ(lines[3].size(), 37u);
  EXPECT_EQ(lines[3].substr(25, 4), " at ");
  EXPECT_EQ(lines[50], " COMPACT DATA FORMAT (for post-processing):");
  EXPECT_EQ(lines[52], "# Epoch(MJD), a(km), e, i(deg), RAAN(deg), omega(deg), M(deg)");
  EXPECT_EQ(lines[53],
            "60000.000000  12756.27260000      0.10000000     28.64788976     57.29577951     "
            "85.94366927    "
            "114.59155903");
  EXPECT_EQ(lines[54], "# Epoch(MJD), X(km), Y(km), Z(km), VX(km/s), VY(km/s), VZ(km/s)");
  EXPECT_EQ(lines[55],
            "60000.000000  -1237.99276813 -12927.05283426  -3246.55630855      4.78217779     "
            "-0.35900182     -2.30432213");
  const std::vector<std::string> end = {" ", rule, " End of Report", rule};
  for (std::size_t i = 0; i < end.size(); ++i) EXPECT_EQ(lines[56 + i], end[i]) << i;
}

// Observations outside the Earth-orientation table: both reports say, after
// the span, on which side of the table they lie and what stands in for it;
// the compact block keeps its layout. Inside the table, or with a strict
// table, no such line.
TEST_F(IodorFile, ObservationsOutsideTheEarthOrientationTableAreSaid) {
  if (!referenceDataPresent()) GTEST_SKIP() << "reference data not set up (scripts/setup)";
  const std::string packaged =
      " the table KALDO/files/EOP20170101_20230426.txt (2017-01-01 to 2022-11-29) use zero polar "
      "motion and UT1 - UTC = 0";
  struct Case {
    double day;
    bool given;  // a table of two given rows within the observations
    std::string line;
  };
  const Case cases[] = {
      {60410.0, false, " Earth Orientation: dates after" + packaged},
      {57000.0, false, " Earth Orientation: dates before" + packaged},
      {59400.0, true,
       " Earth Orientation: dates before and after the table of given rows (2021-07-05 to "
       "2021-07-05) use zero polar motion and UT1 - UTC = 0"},
      {59400.0, false, ""},
  };
  const std::string span = " Data Span:             60.00 sec\n";
  const std::string name = (dir_ / "report.txt").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.day);
    resetEop();
    if (c.given) {
      const double rows[] = {59400.5001, 59400.5002, 0.1, 0.1, 0.2, 0.2, 0.0, 0.0};
      reop(2, rows);
    } else {
      ASSERT_EQ(loadReferenceTables(), "");
    }
    const TYPE_IODOR problem = reportProblem(1, {2.0, 0.1, 0.5, 1.0, 1.5, 2.0}, c.day);
    console_.str("");
    problem.print_IODor();
    const std::string expected = c.line.empty() ? span + " \n" : span + c.line + "\n \n";
    EXPECT_NE(output().find(expected), std::string::npos) << output();
    EXPECT_EQ(output().find("Earth Orientation") != std::string::npos, !c.line.empty());

    ASSERT_TRUE(problem.save_IODor(name));
    std::ifstream in(name);
    std::vector<std::string> lines;
    for (std::string line; readTextLine(in, line);) lines.push_back(line);
    const std::size_t extra = c.line.empty() ? 0 : 1;
    ASSERT_EQ(lines.size(), 60u + extra);
    EXPECT_EQ(lines[27], " Data Span:             60.00 sec");
    EXPECT_EQ(lines[28], c.line.empty() ? " " : c.line);
    EXPECT_EQ(lines[50 + extra], " COMPACT DATA FORMAT (for post-processing):");
    EXPECT_EQ(lines[52 + extra], "# Epoch(MJD), a(km), e, i(deg), RAAN(deg), omega(deg), M(deg)");
    EXPECT_EQ(lines[53 + extra],
              "60000.000000  12756.27260000      0.10000000     28.64788976     57.29577951     "
              "85.94366927    114.59155903");
    EXPECT_EQ(lines[54 + extra], "# Epoch(MJD), X(km), Y(km), Z(km), VX(km/s), VY(km/s), VZ(km/s)");
  }
  // A strict table makes such a date an error of the determination, not a
  // line of the report.
  resetEop();
  ASSERT_EQ(loadReferenceTables(), "");
  eopState().eopPermissive = false;
  console_.str("");
  reportProblem(1, {2.0, 0.1, 0.5, 1.0, 1.5, 2.0}, 60410.0).print_IODor();
  EXPECT_EQ(output().find("Earth Orientation"), std::string::npos);
}

TEST_F(IodorFile, UnwritableReportIsRefused) {
  const TYPE_IODOR problem = reportProblem(1, {2.0, 0.1, 0.5, 1.0, 1.5, 2.0});
  EXPECT_FALSE(problem.save_IODor(dir_.string()));
  EXPECT_EQ(output(), " Error: Cannot open file " + dir_.string() + "\n");
}

}  // namespace
}  // namespace astro

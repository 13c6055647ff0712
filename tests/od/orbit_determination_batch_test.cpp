// tests/od/orbit_determination_batch_test.cpp
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "core/errorheap.h"
#include "core/process.h"
#include "core/strings.h"
#include "core/textio.h"
#include "core/units.h"
#include "objects/access_simulation.h"
#include "objects/residual.h"
#include "objects/satellitescenario.h"
#include "od/orbit_determination.h"
#include "od/partials.h"
#include "od/sle.h"
#include "orbit/atmosphere.h"
#include "orbit/two_body.h"
#include "tests/objects/leap_scenario.h"
#include "tests/od/batch_fit_test.h"

namespace astro {
namespace {

constexpr double kArcsec = DEG_TO_RAD / 3600.0;

// Whether the line is the free-format label followed by count numbers.
bool isValuesLine(const std::string& line, const std::string& label, int count) {
  if (line.rfind(label, 0) != 0) return false;
  std::istringstream rest(line.substr(label.size()));
  double value = 0.0;
  int read = 0;
  while (rest >> value) ++read;
  return rest.eof() && read == count;
}

std::vector<std::string> readLines(const std::string& name) {
  std::ifstream in(name);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// A small scenario held in ss(): one LEO under J2 over two hours at 60 s,
// two stations, and accesses of the given types from them.
class BatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setConsole(&out);
    resetSatelliteScenario();
    resetODs1();
    resetOdResidual();
    resetAtmosphere();
    folder = std::filesystem::temp_directory_path() /
             ("astro_od_batch_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder);
    logFile = (folder / "log_batchOD.txt").string();
    batchLogFileName() = logFile;
  }
  void TearDown() override {
    setConsole(nullptr);
    batchLogFileName() = kBatchLogFile;
    resetSatelliteScenario();
    resetODs1();
    resetOdResidual();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  void buildScenario(const std::vector<std::array<int, 2>>& accesses, int satellites = 1) {
    TYPE_SATELLITESCENARIO& s = ss();
    s.eleType = 3;
    start.setMJD(59366.0, 0.0);
    s.ts.createSeries(start, 60.0, 121);
    s.satelliteScenario_addSatellite(satellites);
    const std::array<double, 6> orbits[2] = {{7000.0, 0.002, 51.6, 30.0, 40.0, 10.0},
                                            {7200.0, 0.001, 98.0, 100.0, 20.0, 200.0}};
    for (int k = 0; k < satellites; ++k) {
      TYPE_SATELLITE::InitArgs args;
      args.eleType = 3;
      args.propagator = "numerical";
      args.gravityDegree = 2;
      s.sat[static_cast<std::size_t>(k)].sat_init(start, orbits[k], args);
    }
    s.satelliteScenario_addStation(2);
    s.sta[0].station_init(1, "North", 15.0, 47.0, 500.0);
    s.sta[1].station_init(2, "South", 30.0, -25.0, 200.0);
    s.satelliteScenario_stationEph();
    s.satelliteScenario_addAccess(static_cast<int>(accesses.size()));
    for (std::size_t k = 0; k < accesses.size(); ++k) {
      TYPE_ACCESS::InitArgs args;
      args.id = static_cast<int>(k) + 1;
      args.name = "access" + std::to_string(k + 1);
      args.obsType = accesses[k][0];
      args.fromType = OBJ_SATELLITE;
      args.fromIndex = 1;
      args.toType = OBJ_STATION;
      args.toIndex = accesses[k][1];
      s.acc[k].access_init(args);
    }
    truth.assign(s.sat.size(), {});
    for (std::size_t k = 0; k < s.sat.size(); ++k) truth[k] = s.sat[k].state;
  }

  // Simulates every access from the satellites' current states at every
  // epoch, without noise (the tests that use it read or refuse data; fits
  // are tested on independent observations below).
  void simulate() {
    TYPE_SATELLITESCENARIO& s = ss();
    std::vector<int> all;
    for (int k = 1; k <= s.nSat; ++k) all.push_back(k);
    s.satelliteScenario_orbitPrediction(s.nSat, all, false);
    for (TYPE_ACCESS& a : s.acc) calObsData(a, s.ts, true, s.sat, s.sta);
  }

  std::string settings(const std::string& text) {
    const std::string name = (folder / "settings.txt").string();
    std::ofstream(name) << text;
    return name;
  }

  // One range-only access kept to its first simulated epoch, which cannot
  // determine the orbit, and the set-up that fits it; false when the set-up
  // refuses the settings.
  bool setUpOneRangeEpoch() {
    buildScenario({{OBS_RANGE_ONLY, 1}});
    simulate();
    TYPE_ACCESS& a = ss().acc[0];
    a.time.resize(1);
    a.data.assign(1, 1, a.data(0, 0));
    a.nData = 1;
    return ODs1().initializeFromFileOD(settings("sat_num = 1\nsat_NO = 1\naccess_num = 1\n"
                                                "access_NO = 1\nmethod = batch\n"));
  }

  std::ostringstream out;
  std::filesystem::path folder;
  std::string logFile;
  TYPE_T start;
  std::vector<std::array<double, 6>> truth;
};

// Observation files written by the simulation (five header lines) are read
// without warnings; access numbers 2 and 1 give residual records in that
// order.
TEST_F(BatchTest, ReadsSimulatedObservationFilesAndKeepsTheAccessOrder) {
  buildScenario({{OBS_RANGE_RANGE_RATE, 1}, {OBS_ALPHA_DELTA, 2}});
  simulate();
  const std::string file1 = (folder / "a1.txt").string();
  const std::string file2 = (folder / "a2.txt").string();
  ASSERT_EQ(ss().acc[0].saveData(file1), ProductOutcome::Written);
  ASSERT_EQ(ss().acc[1].saveData(file2), ProductOutcome::Written);
  const Matrix written = ss().acc[1].data;
  for (TYPE_ACCESS& a : ss().acc) {
    a.time.clear();
    a.data.clear();
    a.nData = 0;
  }
  TYPE_ODSCENARIO& od = ODs1();
  ASSERT_TRUE(od.initializeFromFileOD(settings("sat_num = 1\nsat_NO = 1\naccess_num = 2\n"
                                               "access_NO = 2 1\nmethod = batch\n"
                                               "obsDataFN_1_1 = " + file1 + "\nobsDataFN_2_1 = " +
                                               file2 + "\n")));
  out.str("");
  od.readObsData_OD();
  EXPECT_EQ(out.str().find("warning"), std::string::npos) << out.str();
  EXPECT_EQ(ss().acc[0].nData, 121);
  EXPECT_EQ(ss().acc[1].nData, 121);
  EXPECT_NEAR(ss().acc[1].data(5, 1), written(5, 1), 1e-7);
  allocResidualOD();
  ASSERT_EQ(odResidual().n, 2);
  EXPECT_EQ(odResidual().acc[0].id, 2);
  EXPECT_EQ(odResidual().acc[0].obsType, OBS_ALPHA_DELTA);
  EXPECT_EQ(odResidual().acc[1].id, 1);
  EXPECT_EQ(odResidual().acc[1].Npe, 2);

  // A damaged first data row is no header line: it is reported with its line.
  std::vector<std::string> lines = readLines(file1);
  ASSERT_GT(lines.size(), 6u);
  lines[5] = lines[5].substr(0, 30);
  {
    std::ofstream damaged(file1);
    for (const std::string& line : lines) damaged << line << '\n';
  }
  ss().acc[0].access_init();
  out.str("");
  od.readObsData_OD();
  EXPECT_NE(out.str().find(" skipped line 6 of file " + file1 + ": it needs 4 numbers.\n"),
            std::string::npos)
      << out.str();
  EXPECT_EQ(ss().acc[0].nData, 120);
}

TEST_F(BatchTest, MethodsOtherThanBatch) {
  TYPE_ODSCENARIO od;
  od.method = "Batch";
  EXPECT_FALSE(od.orbitDetermination());
  EXPECT_EQ(out.str(),
            " error @subroutine orbitDetermination\n"
            " invalid OD method: Batch\n"
            " valid method should be one of them: batch, squential, KF\n");
  out.str("");
  od.method = "KF";
  EXPECT_FALSE(od.orbitDetermination());
  EXPECT_EQ(out.str(), "");
  EXPECT_FALSE(std::filesystem::exists(logFile));

  // No estimated satellite: two lines and a stop with status 1.
  od.method = "batch";
  StopGuard guard;
  try {
    od.orbitDetermination();
    FAIL() << "no stop";
  } catch (const ProcessStopped& stop) {
    EXPECT_EQ(stop.status, kExitFailure);
  }
  EXPECT_EQ(out.str(), " error @orbit_determination_batch\n ODs1%nSat =  0\n");
}

// Data that cannot determine the orbit (range at a single epoch) end the
// run with a message, not the process; so do epochs outside the scenario.
TEST_F(BatchTest, UndeterminedOrbitAndEpochsOutsideTheSeriesEndTheRun) {
  ASSERT_TRUE(setUpOneRangeEpoch());
  TYPE_ACCESS& a = ss().acc[0];
  TYPE_ODSCENARIO& od = ODs1();
  StopGuard guard;
  EXPECT_FALSE(od.orbitDetermination());
  EXPECT_FALSE(od.converged);
  EXPECT_NE(out.str().find(" error @orbit_determination_batch\n the orbit determination failed: "
                           "the normal matrix is singular"),
            std::string::npos)
      << out.str();
  // Iteration 0, x, RMS, empty, iteration 1, and the line that ends the run.
  const std::vector<std::string> log = readLines(logFile);
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[5].rfind(" the orbit determination failed: the normal matrix is singular", 0), 0u);

  a.time[0] = addTime(ss().ts.tEnd, 0.0, 60.0);
  out.str("");
  EXPECT_FALSE(od.orbitDetermination());
  EXPECT_NE(out.str().find("outside the scenario's time series"), std::string::npos);
}

// The log's temporary file stays for the whole fit: one that a killed run
// left is removed by the next fit, while that of a running process stays.
TEST_F(BatchTest, TheLogTemporaryOfAnEndedRunIsRemovedByTheNextFit) {
  ASSERT_TRUE(setUpOneRangeEpoch());
  long largest = 4194304;
  std::ifstream("/proc/sys/kernel/pid_max") >> largest;
  const std::string ended = logFile + ".partial-" + std::to_string(largest + 1);
  const std::string running = logFile + ".partial-" + std::to_string(::getppid());
  std::ofstream(ended) << "> iteration  0\n";
  std::ofstream(running) << "> iteration  0\n";
  StopGuard guard;
  EXPECT_FALSE(ODs1().orbitDetermination());
  EXPECT_EQ(readLines(logFile).size(), 6u);
  EXPECT_FALSE(std::filesystem::exists(ended));
  EXPECT_TRUE(std::filesystem::exists(running));
}

// A series of one epoch leaves nothing to interpolate the predicted
// ephemeris between: the run is refused before its first iteration.
TEST_F(BatchTest, ASeriesOfOneEpochIsRefused) {
  buildScenario({{OBS_RANGE_ONLY, 1}});
  simulate();
  TYPE_ACCESS& a = ss().acc[0];
  a.time.assign(1, start);
  a.data.assign(1, 1, 0.1);
  a.nData = 1;
  ss().ts.createSeries(start, 60.0, 1);
  TYPE_ODSCENARIO& od = ODs1();
  ASSERT_TRUE(od.initializeFromFileOD(settings("sat_num = 1\nsat_NO = 1\naccess_num = 1\n"
                                               "access_NO = 1\nmethod = batch\n")));
  out.str("");
  EXPECT_FALSE(od.orbitDetermination());
  EXPECT_NE(out.str().find(" error @orbit_determination_batch\n the series of 0 steps has one "
                           "epoch, and the satellites' ephemerides are interpolated between two "
                           "at least; nothing is estimated.\n"),
            std::string::npos)
      << out.str();
  EXPECT_FALSE(std::filesystem::exists(logFile));
}

// The fit of an orbit observed across the leap second at the end of
// 2016-12-31 (scripts/make_leap_samples.py: a TAI axis, UTC labels by ERFA,
// among them 23:59:60.5; no noise; the central field of the satellite's own
// model), beside the same geometry one day later: both recover the true
// initial state, whose error the leap second may not enlarge.
TEST_F(BatchTest, FitsAnArcAcrossALeapSecondAsWellAsOneADayLater) {
  double positionErrorM[2] = {0.0, 0.0}, velocityErrorMs[2] = {0.0, 0.0};
  const char* const names[2] = {"od_leap", "od_dayafter"};
  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE(names[c]);
    astro_test::loadLeapTables();
    const astro_test::LeapCase leapCase = astro_test::readLeapCase(names[c]);
    std::array<double, 6> guess = leapCase.keplerKmDeg;
    guess[0] += 5.0;   // km
    guess[5] += 0.2;   // deg
    astro_test::buildLeapScenario(leapCase, guess);
    std::string files = "access_num = 4\naccess_NO = 1 2 3 4\n";
    for (std::size_t k = 0; k < leapCase.stations.size(); ++k)
      files += "obsDataFN_" + std::to_string(k + 1) + "_1 = " +
               leapCase.observationFile(leapCase.stations[k]) + "\n";
    resetODs1();
    resetOdResidual();
    TYPE_ODSCENARIO& od = ODs1();
    ASSERT_TRUE(od.initializeFromFileOD(
        settings("sat_num = 1\nsat_NO = 1\nmethod = batch\n" + files)));
    out.str("");
    EXPECT_EQ(od.readObsData_OD(), 0);
    EXPECT_EQ(out.str().find("@readData"), std::string::npos) << out.str();
    ASSERT_TRUE(od.orbitDetermination()) << out.str().substr(0, 4000);
    double pv[6];
    nonsingular1ToPV(ss().sat[0].state.data(), pv);
    double dr = 0.0, dv = 0.0;
    for (int k = 0; k < 3; ++k) {
      dr += std::pow(pv[k] * DU - leapCase.stateKm[static_cast<std::size_t>(k)], 2);
      dv += std::pow(pv[k + 3] * VU - leapCase.stateKm[static_cast<std::size_t>(k + 3)], 2);
    }
    positionErrorM[c] = std::sqrt(dr) * 1000.0;
    velocityErrorMs[c] = std::sqrt(dv) * 1000.0;
  }
  resetEop();
  std::printf("initial state error across the leap second %.4f m, %.6f m/s; a day later %.4f m, "
              "%.6f m/s\n",
              positionErrorM[0], velocityErrorMs[0], positionErrorM[1], velocityErrorMs[1]);
  for (int c = 0; c < 2; ++c) {
    EXPECT_LT(positionErrorM[c], 1.0) << names[c];
    EXPECT_LT(velocityErrorMs[c], 1e-3) << names[c];
  }
}
// An access made in code whose observer is its own target is refused by name
// by the set-up, and by the run when it became one after the set-up: ranges
// of a satellite from itself leave the normal matrix singular, and its own
// positions would enter the fit as residuals that no correction changes.
TEST_F(BatchTest, AnAccessObservingItselfIsRefusedByName) {
  const std::string settingsText =
      "sat_num = 1\nsat_NO = 1\naccess_num = 1\naccess_NO = 1\nmethod = batch\n";
  for (int type : {OBS_RANGE_ONLY, OBS_GNSS}) {
    SCOPED_TRACE(type);
    resetSatelliteScenario();
    resetODs1();
    buildScenario({{type, 1}});
    simulate();
    TYPE_ACCESS& a = ss().acc[0];
    TYPE_ODSCENARIO& od = ODs1();
    ASSERT_TRUE(od.initializeFromFileOD(settings(settingsText))) << out.str();
    a.toType = OBJ_SATELLITE;
    a.toIndex = 1;

    out.str("");
    std::error_code ignored;
    std::filesystem::remove(logFile, ignored);
    StopGuard guard;
    EXPECT_FALSE(od.orbitDetermination());
    EXPECT_FALSE(od.converged);
    EXPECT_EQ(out.str(),
              " error @orbit_determination_batch\n access 1 (access1) cannot be used: its observer "
              "is its own target.\n");
    EXPECT_FALSE(std::filesystem::exists(logFile));

    out.str("");
    const std::string file = settings(settingsText);
    EXPECT_FALSE(od.initializeFromFileOD(file));
    const std::string setUp = out.str();
    EXPECT_NE(setUp.find(" error @initializeFromFileOD\n access_NO names access 1 (access1), "
                         "which cannot be used: its observer is its own target (settings file " +
                         file + ")\n"),
              std::string::npos)
        << setUp;
  }
}


}  // namespace
}  // namespace astro

// ------------------------------------------------- independent observations
//
// The fits below run on observation files written by
// scripts/make_od_samples.py from orbits it integrates itself, with its own
// force model, Earth rotation (ERFA) and station geometry, and seeded noise:
// the sample of files/input and one test case per observation kind under
// tests/data/od/. Beside the files lies the truth: every estimated
// satellite's initial elements and state, and the standard deviations that
// the noise gives the batch estimate of them (the generator's own sandwich
// covariance of the unit-weight fit). An error shared by the library's
// simulation and its fit cannot cancel here.

namespace astro {
namespace {

namespace fs = std::filesystem;

// The true initial orbit of one estimated satellite and the standard
// deviations of its estimate: elements a (km), i, RAAN (deg), e cos w,
// e sin w, w + M (deg); state x, y, z (km), vx, vy, vz (km/s), J2000.
struct TrueOrbit {
  int number = 0;
  std::string name;
  std::array<double, 6> elements{}, elementsSigma{}, state{}, stateSigma{};
};

std::vector<TrueOrbit> readTruth(const std::string& file) {
  std::vector<TrueOrbit> orbits;
  std::istringstream in(readText(file));
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    int number = 0;
    std::string name, kind;
    std::array<double, 6> values{};
    fields >> number >> name >> kind;
    for (double& value : values) fields >> value;
    if (!fields) {
      ADD_FAILURE() << file << ": " << line;
      continue;
    }
    if (orbits.empty() || orbits.back().number != number) {
      orbits.emplace_back();
      orbits.back().number = number;
      orbits.back().name = name;
    }
    TrueOrbit& orbit = orbits.back();
    if (kind == "elements") orbit.elements = values;
    else if (kind == "elements_sigma") orbit.elementsSigma = values;
    else if (kind == "state") orbit.state = values;
    else if (kind == "state_sigma") orbit.stateSigma = values;
    else ADD_FAILURE() << file << ": " << line;
  }
  return orbits;
}

// An estimate further than this many standard deviations from the truth
// happens by chance about once in 1.7 million elements; the truth model
// agrees with the library's force model far better than the deviations.
constexpr double kSigmas = 5.0;

// Every estimated element within kSigmas standard deviations of the truth.
void expectNearTruth(const TYPE_ODSCENARIO& od, const std::vector<TrueOrbit>& truth) {
  ASSERT_EQ(static_cast<int>(truth.size()), od.nGroup);
  for (std::size_t g = 0; g < truth.size(); ++g) {
    const TrueOrbit& orbit = truth[g];
    ASSERT_EQ(od.group[g].satNO, orbit.number);
    const double* x = &od.X[static_cast<std::size_t>(od.group[g].idx[0] - 1)];
    const double estimate[6] = {x[0] * DU, x[1] * RAD_TO_DEG, x[2] * RAD_TO_DEG,
                                x[3],      x[4],              x[5] * RAD_TO_DEG};
    for (int k = 0; k < 6; ++k) {
      double error = estimate[k] - orbit.elements[static_cast<std::size_t>(k)];
      if (k == 2 || k == 5) error = std::remainder(error, 360.0);
      EXPECT_LT(std::fabs(error), kSigmas * orbit.elementsSigma[static_cast<std::size_t>(k)])
          << orbit.name << " element " << k << ": " << error / orbit.elementsSigma[static_cast<std::size_t>(k)]
          << " standard deviations";
    }
  }
}

// Every estimated element within the given number of standard deviations of
// another estimate of the same orbits (the run on the same data without the
// fault, or with another switch).
void expectNearEstimate(const TYPE_ODSCENARIO& od, const std::vector<double>& reference,
                        const std::vector<TrueOrbit>& truth, double sigmas) {
  const double unit[6] = {DU, RAD_TO_DEG, RAD_TO_DEG, 1.0, 1.0, RAD_TO_DEG};
  for (std::size_t g = 0; g < truth.size(); ++g)
    for (int k = 0; k < 6; ++k) {
      const std::size_t at =
          static_cast<std::size_t>(od.group[g].idx[static_cast<std::size_t>(k)] - 1);
      EXPECT_LT(std::fabs(od.X[at] - reference[at]) * unit[k],
                sigmas * truth[g].elementsSigma[static_cast<std::size_t>(k)])
          << truth[g].name << " element " << k;
    }
}

// A set of inputs: a folder holding object_satelliteScenario.txt,
// object_satellites.txt, object_stations.txt, object_accesses.txt,
// setting_orbitDetermination.txt, the observation files and their truth.
struct Inputs {
  std::string folder;
  std::string truth() const { return folder + "/obsData_truth.txt"; }
};

const Inputs kSample{"files/input"};
const Inputs kRightAscensionDeclination{"tests/data/od/leo_radec"};
const Inputs kAzimuthElevation{"tests/data/od/leo_azel"};
const Inputs kRangeRangeRate{"tests/data/od/leo_range_rate"};
const Inputs kRightAscensionDeclinationLightTime{"tests/data/od/leo_radec_light"};
// Azimuth and elevation: twelve epochs of a pass 0.8 deg from the zenith
// (1 arcsec), a telescope five times coarser at Graz and four epochs of
// another at Yarragadee, whose noise happens to be uneven.
const Inputs kNearZenith{"tests/data/od/leo_zenith"};
// The same pass, telescopes and short access with another noise draw.
const Inputs kNearZenith2{"tests/data/od/leo_zenith_2"};
// Two navigation satellites in position alone (1 mm noise) fitted with a
// simpler force model than their truth's (J2 against a 4 x 4 field): the
// residuals follow the model's smooth error, metres against the noise.
const Inputs kNavigationModelError{"tests/data/od/nav_model_error"};
// G05 and G08 of the IGS final orbit of tests/data/sp3/igs19362.sp3 as
// navigation positions in J2000 (converted with ERFA): no truth file, the
// positions are the truth.
const Inputs kIgsNavigation{"tests/data/od/igs_navigation"};
// A LEO by radar and a navigation satellite in range and range rate, from
// two stations each, without noise.
const Inputs kNoiseFree{"tests/data/od/noise_free"};
// Clean sensors of mixed precision, each another case's files with seeded
// noise added: the Graz telescope of the two near-zenith cases at 10 arcsec
// (5 before) beside the 1 arcsec pass; the noise-free day with noise, its
// navigation satellite ranged from Graz ten times more precisely (0.5 m,
// 0.2 mm/s) than the other ranges. The truth files keep the deviations of
// the source's noise.
const Inputs kNearZenithCoarseGraz{"tests/data/od/leo_zenith_coarse_graz"};
const Inputs kNearZenith2CoarseGraz{"tests/data/od/leo_zenith_2_coarse_graz"};
const Inputs kPreciseRanging{"tests/data/od/noise_free_precise_ranging"};

class IndependentFit : public BatchFitTest {
 protected:
  // The scenario of the inputs in ss() and its set-up in ODs1() (settings
  // from settingsFile, the inputs' own by default); the observation files
  // are not read yet.
  void load(const Inputs& inputs, const std::string& settingsFile = "") {
    ASSERT_TRUE(loadScenario(inputs.folder, settingsFile)) << out.str();
  }

  // A copy of the inputs in the scratch folder whose settings name the
  // copied observation files; damage(file name, row numbers) may change the
  // numbers of each data row of each observation file.
  Inputs copy(const Inputs& inputs,
              const std::function<void(const std::string&, std::vector<double>&)>& damage = {}) {
    RowChange change;
    if (damage) {
      change = [&damage](const std::string& file, int, std::vector<double>& values) {
        damage(file, values);
        return true;
      };
    }
    return Inputs{copyScenario(inputs.folder, change)};
  }
};

// The formal deviations of the fit (the square roots of the diagonal of its
// covariance, which is that of unit-weight residuals, times the noise) beside
// the deviations that the noise gives the estimate by the generator's own
// partials. Where every residual carries the same noise (angles of 1 arcsec
// alone) the two must agree: e cos w, e sin w, i, the node and w + M agree
// within 0.3 %; the semi-major axis comes out 13 to 14 % above the
// generator's (the fit carries its partials over the day with the analytic
// transition matrix, the generator by integration), which this bounds.
void expectFormalDeviations(const TYPE_ODSCENARIO& od, const std::vector<TrueOrbit>& truth,
                            double noise) {
  const double unit[6] = {DU, RAD_TO_DEG, RAD_TO_DEG, 1.0, 1.0, RAD_TO_DEG};
  ASSERT_EQ(static_cast<int>(truth.size()), od.nGroup);
  for (std::size_t g = 0; g < truth.size(); ++g) {
    const int first = od.group[g].idx[0] - 1;
    for (int k = 0; k < 6; ++k) {
      const double ratio = std::sqrt(od.P(first + k, first + k)) * noise * unit[k] /
                           truth[g].elementsSigma[static_cast<std::size_t>(k)];
      if (k == 0) {
        EXPECT_GT(ratio, 1.0) << truth[g].name;
        EXPECT_LT(ratio, 1.2) << truth[g].name;
      } else {
        EXPECT_NEAR(ratio, 1.0, 0.01) << truth[g].name << " element " << k;
      }
    }
  }
}

// Each observation kind alone, and the sample with all of them: the fit
// converges and recovers the true orbits within the noise. The log holds the
// iteration lines, the estimate after every correction and one RMS line per
// access and iteration.
TEST_F(IndependentFit, EachObservationKindAndTheSampleRecoverTheirTrueOrbits) {
  for (const Inputs& inputs : {kRightAscensionDeclination, kAzimuthElevation, kRangeRangeRate,
                               kSample}) {
    SCOPED_TRACE(inputs.folder);
    load(inputs);
    TYPE_ODSCENARIO& od = ODs1();
    out.str("");
    EXPECT_EQ(od.readObsData_OD(), 0);
    EXPECT_EQ(out.str().find("@readData"), std::string::npos) << out.str();
    ASSERT_TRUE(od.orbitDetermination()) << out.str().substr(0, 4000);
    EXPECT_TRUE(od.converged);
    expectNearTruth(od, readTruth(inputs.truth()));
    if (inputs.folder == kRightAscensionDeclination.folder ||
        inputs.folder == kAzimuthElevation.folder)
      expectFormalDeviations(od, readTruth(inputs.truth()), kArcsec);
    for (const TYPE_VARGROUP& g : od.group)
      for (int k = 0; k < 6; ++k)
        EXPECT_EQ(ss().sat[static_cast<std::size_t>(g.satNO - 1)].state[static_cast<std::size_t>(k)],
                  od.X[static_cast<std::size_t>(g.idx[static_cast<std::size_t>(k)] - 1)]);

    const std::vector<std::string> log = readLines(logFile);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "> iteration  0");
    EXPECT_TRUE(isValuesLine(log[1], " x = ", od.nVar)) << log[1];
    std::size_t line = 2;
    int iteration = 0;
    const std::size_t block = static_cast<std::size_t>(od.nAccess) + 3;
    while (line < log.size()) {
      ASSERT_LE(line + block, log.size());
      for (int k = 0; k < od.nAccess; ++k)
        ASSERT_TRUE(isValuesLine(log[line + static_cast<std::size_t>(k)], " RMS = ", 1))
            << line << ": " << log[line];
      line += static_cast<std::size_t>(od.nAccess);
      EXPECT_EQ(log[line], " ");
      EXPECT_EQ(log[line + 1], formatRecord("('> iteration ',I2)", {++iteration}));
      EXPECT_TRUE(isValuesLine(log[line + 2], " x = ", od.nVar)) << log[line + 2];
      line += 3;
    }
    // Rows and residuals agree: the fit settles within a few iterations.
    EXPECT_GE(iteration, 3);
    EXPECT_LE(iteration, 9);
  }
}

// From an a-priori orbit 20 km higher or lower than the listed one, the
// sample's fit runs on until its correction is small against what the
// observations determine, and settles on the estimate it reaches from the
// listed orbit (within a hundredth of a standard deviation of the noise's in
// every element). The atmosphere keeps the density row of the listed orbit,
// as the generator's does: the row follows the perigee height of the
// satellite list, and a list moved by 20 km would fit another atmosphere.
TEST_F(IndependentFit, TheSampleFromAStartFarOffSettlesOnTheSameEstimate) {
  const std::vector<TrueOrbit> truth = readTruth(kSample.truth());
  std::vector<double> clean;
  for (const double offsetKm : {0.0, 20.0, -20.0}) {
    SCOPED_TRACE(offsetKm);
    load(kSample);
    TYPE_ODSCENARIO& od = ODs1();
    ASSERT_EQ(od.group[0].satNO, 1);
    const std::size_t a = static_cast<std::size_t>(od.group[0].idx[0] - 1);
    ss().sat[0].state[0] += offsetKm / DU;
    od.X[a] += offsetKm / DU;
    EXPECT_EQ(od.readObsData_OD(), 0);
    out.str("");
    ASSERT_TRUE(od.orbitDetermination()) << out.str().substr(0, 4000);
    expectNearTruth(od, truth);
    if (clean.empty()) {
      clean = od.X;
      continue;
    }
    expectNearEstimate(od, clean, truth, 0.01);
  }
}

// Observations made with the light time (the generator's own solution of
// the light-time equation, the satellite seen where it was when the light
// left it): with the switch on, the fit recovers the true orbit within the
// noise; with it off, the 30 to 50 m the satellite moves while the light
// travels pull its argument of latitude (w + M) beyond 5 deviations.
TEST_F(IndependentFit, TheLightTimeSwitchFitsObservationsMadeWithTheLightTime) {
  const std::vector<TrueOrbit> truth = readTruth(kRightAscensionDeclinationLightTime.truth());
  ASSERT_EQ(truth.size(), 1u);
  for (const bool lightTime : {true, false}) {
    SCOPED_TRACE(lightTime ? "light time on" : "light time off");
    load(kRightAscensionDeclinationLightTime);
    accessSwitches().lightTimeOn = lightTime;
    TYPE_ODSCENARIO& od = ODs1();
    EXPECT_EQ(od.readObsData_OD(), 0);
    out.str("");
    ASSERT_TRUE(od.orbitDetermination()) << out.str().substr(0, 3000);
    if (lightTime) {
      expectNearTruth(od, truth);
      expectFormalDeviations(od, truth, kArcsec);
    } else {
      const double error = std::remainder(od.X[5] * RAD_TO_DEG - truth[0].elements[5], 360.0);
      EXPECT_GT(std::fabs(error), kSigmas * truth[0].elementsSigma[5]);
    }
  }
}

// Observations that no orbit of the model fits: azimuths counted from south
// in an otherwise right file, declinations with the wrong sign. The fit does
// not settle, or its prediction fails on the way; either way the run ends
// (not the process) without an estimate, says why with the last RMS on the
// console and in the log, and no ephemeris is written as an estimate. So
// does a fit from an a-priori orbit 600 km low and 5 deg off in
// inclination, which winds down towards no orbit of the observations: the
// editing keeps changing the epochs it takes in. (With the editing off it
// settles at an RMS of 0.87 rad: editFactor = 0 asks for the fit of all,
// unjudged.)
TEST_F(IndependentFit, FitsThatCannotConvergeEndWithoutAnEstimate) {
  const auto azimuthFromSouth = [](const std::string& file, std::vector<double>& values) {
    if (file.find("azel") != std::string::npos || file.find("LEO-DRAG_Graz") != std::string::npos ||
        file.find("LEO-DRAG_Greenbelt") != std::string::npos)
      values[2] = std::fmod(values[2] + 180.0, 360.0);
  };
  const auto declinationSign = [](const std::string&, std::vector<double>& values) {
    values[3] = -values[3];
  };
  const struct {
    Inputs inputs;
    std::function<void(const std::string&, std::vector<double>&)> damage;
    std::string cause;
    std::string apriori;  // the orbit of the satellite list, when it is replaced
  } cases[] = {
      {kAzimuthElevation, azimuthFromSouth, "", ""},
      {kRightAscensionDeclination, declinationSign, "", ""},
      {kSample, azimuthFromSouth, "the prediction of satellite 1 (LEO-DRAG) failed in iteration ",
       ""},
      {kAzimuthElevation, {}, "the RMS did not settle within 15 iterations",
       "6400.0  0.001  65.0  30.0  40.0  10.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inputs.folder + " " + c.apriori);
    const Inputs damaged = copy(c.inputs, c.damage);
    if (!c.apriori.empty()) {
      const std::string list = damaged.folder + "/object_satellites.txt";
      std::string text = readText(list);
      const std::string listed = "7000.0  0.001  60.0  30.0  40.0  10.0";
      ASSERT_NE(text.find(listed), std::string::npos);
      text.replace(text.find(listed), listed.size(), c.apriori);
      std::ofstream(list) << text;
    }
    load(damaged);
    TYPE_ODSCENARIO& od = ODs1();
    od.readObsData_OD();
    out.str("");
    EXPECT_FALSE(od.orbitDetermination());
    EXPECT_FALSE(od.converged);
    EXPECT_FALSE(errorPending());
    const std::string text = out.str();
    const std::string failed = " error @orbit_determination_batch\n the orbit determination failed: ";
    const std::size_t at = text.find(failed + c.cause);
    ASSERT_NE(at, std::string::npos) << text.substr(text.size() > 3000 ? text.size() - 3000 : 0);
    EXPECT_NE(text.find("; last RMS = ", at), std::string::npos);
    const std::size_t lineStart = text.find('\n', at) + 1;
    const std::vector<std::string> log = readLines(logFile);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), text.substr(lineStart, text.find('\n', lineStart) - lineStart));
    out.str("");
    EXPECT_FALSE(od.saveEph_OD());
    EXPECT_EQ(out.str(),
              " error @saveEph_OD\n no orbit determination has converged: the satellites hold no "
              "estimate, so no estimated ephemeris is written.\n");
  }
}

// Values no observation can have are refused where they are read, each with
// its file and line, and the fit on the rest is the fit without them: one
// negative range of the MEO's ranging station, one radar azimuth of 1e20
// deg of the LEO.
TEST_F(IndependentFit, ImpossibleObservationsAreRefusedWithTheirLines) {
  const Inputs damaged = copy(kSample, [](const std::string& file, std::vector<double>& values) {
    static int yarragadee = 0, greenbelt = 0;
    if (file == "obsData_access_MEO-NAV_Yarragadee.txt" && ++yarragadee == 334)
      values[2] = -values[2];
    if (file == "obsData_access_LEO-DRAG_Greenbelt.txt" && ++greenbelt == 7) values[2] = 1e20;
  });
  load(damaged);
  TYPE_ODSCENARIO& od = ODs1();
  out.str("");
  EXPECT_EQ(od.readObsData_OD(), 0);
  const std::string text = out.str();
  EXPECT_NE(text.find(" warning @readData\n skipped line 339 of file " + damaged.folder +
                      "/obsData_access_MEO-NAV_Yarragadee.txt: its range is not above 0 km.\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(" warning @readData\n skipped line 12 of file " + damaged.folder +
                      "/obsData_access_LEO-DRAG_Greenbelt.txt: its azimuth lies far outside 0 to "
                      "360 deg.\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(ss().acc[3].nData, 384);
  EXPECT_EQ(ss().acc[1].nData, 17);
  ASSERT_TRUE(od.orbitDetermination());
  expectNearTruth(od, readTruth(kSample.truth()));
}

// A damaged day (a huge value, a negated one, a digit changed) gives no date
// or an epoch outside the scenario's series: the row is refused with its file
// and line as it is read, the rest of its file is read, and the fit on the
// rest is the fit without it.
TEST_F(IndependentFit, DamagedDaysAreRefusedWithTheirLines) {
  const Inputs damaged = copy(kSample, [](const std::string& file, std::vector<double>& values) {
    static int graz = 0, yarragadee = 0, none = 0;
    if (file == "obsData_access_LEO-DRAG_Graz.txt" && ++graz == 3) values[0] = 1e20;
    if (file == "obsData_access_MEO-NAV_Yarragadee.txt" && ++yarragadee == 100)
      values[0] = -values[0];
    if (file == "obsData_access_LEO-DRAG_none.txt" && ++none == 500) values[0] = 59466.0;
  });
  // A letter in the day of a file's first row: the row is no header line.
  const std::string greenbelt = damaged.folder + "/obsData_access_LEO-DRAG_Greenbelt.txt";
  std::vector<std::string> lines = readLines(greenbelt);
  ASSERT_EQ(lines[5].substr(0, 7), "  59366");
  lines[5].replace(0, 7, "  59a66");
  {
    std::ofstream rewritten(greenbelt);
    for (const std::string& line : lines) rewritten << line << '\n';
  }
  load(damaged);
  TYPE_ODSCENARIO& od = ODs1();
  out.str("");
  EXPECT_EQ(od.readObsData_OD(), 0);
  const std::string text = out.str();
  const std::string outside =
      " lies outside the scenario's time series (2021-06-01 00:00:00.000 to 2021-06-02 "
      "00:00:00.000).\n";
  EXPECT_NE(text.find(" warning @readData\n skipped line 8 of file " + damaged.folder +
                      "/obsData_access_LEO-DRAG_Graz.txt: its day is no date of the years 1 to "
                      "9999.\n"),
            std::string::npos)
      << text;
  const std::string yarragadee = " warning @readData\n skipped line 105 of file " +
                                 damaged.folder +
                                 "/obsData_access_MEO-NAV_Yarragadee.txt: its epoch 1696-05-0";
  const std::size_t at = text.find(yarragadee);
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.compare(text.find(" lies outside", at), outside.size(), outside), 0) << text;
  EXPECT_NE(text.find(" warning @readData\n skipped line 505 of file " + damaged.folder +
                      "/obsData_access_LEO-DRAG_none.txt: its epoch 2021-09-09 "),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(" warning @readData\n skipped line 6 of file " + greenbelt +
                      ": it needs 6 numbers.\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(ss().acc[0].nData, 20);
  EXPECT_EQ(ss().acc[1].nData, 17);
  EXPECT_EQ(ss().acc[3].nData, 384);
  EXPECT_EQ(ss().acc[6].nData, 1440);
  ASSERT_TRUE(od.orbitDetermination());
  expectNearTruth(od, readTruth(kSample.truth()));
}

// Every row of the sample written with the day before and seconds past
// 86400, or with the day after and seconds below 0, in turn: each row is read
// as the instant it names, with a warning, and the fit is the clean fit.
TEST_F(IndependentFit, RowsWithSecondsOutsideTheirDayFitAsTheCleanRows) {
  const std::vector<TrueOrbit> truth = readTruth(kSample.truth());
  load(kSample);
  ASSERT_EQ(ODs1().readObsData_OD(), 0);
  ASSERT_TRUE(ODs1().orbitDetermination());
  const std::vector<double> clean = ODs1().X;
  std::vector<int> rows;
  for (const TYPE_ACCESS& access : ss().acc) rows.push_back(access.nData);
  const Inputs rewritten = copy(kSample, [](const std::string&, std::vector<double>& values) {
    static int row = 0;
    const double shift = ++row % 2 == 0 ? 1.0 : -1.0;
    values[0] += shift;
    values[1] -= shift * 86400.0;
  });
  load(rewritten);
  TYPE_ODSCENARIO& od = ODs1();
  out.str("");
  EXPECT_EQ(od.readObsData_OD(), 0);
  EXPECT_EQ(out.str().find("skipped"), std::string::npos) << out.str().substr(0, 4000);
  EXPECT_NE(out.str().find(" lies outside its day and is read as 2021-06-01 "), std::string::npos)
      << out.str().substr(0, 4000);
  ASSERT_EQ(ss().acc.size(), rows.size());
  for (std::size_t a = 0; a < rows.size(); ++a)
    EXPECT_EQ(ss().acc[a].nData, rows[a]) << "access " << a + 1;
  ASSERT_TRUE(od.orbitDetermination());
  expectNearEstimate(od, clean, truth, 0.01);
}

// One wrong but possible value among the sample's observations: a range ten
// times too long, a right ascension of 0, an epoch 100 s late, a navigation
// velocity with its sign flipped. The fit leaves that epoch out (named in
// the log with its access, epoch and value; counted on the console) and
// lands within 3 standard deviations of the clean run's estimate, the
// deviations being those the noise gives the estimate; the clean run edits
// nothing.
TEST_F(IndependentFit, OneGrossObservationIsEditedAndDoesNotMoveTheEstimate) {
  const std::vector<TrueOrbit> truth = readTruth(kSample.truth());
  load(kSample);
  TYPE_ODSCENARIO& od = ODs1();
  od.readObsData_OD();
  out.str("");
  ASSERT_TRUE(od.orbitDetermination()) << out.str().substr(0, 3000);
  EXPECT_EQ(out.str().find("edited"), std::string::npos) << out.str();
  const std::vector<double> clean = od.X;

  using Change = std::function<void(std::vector<double>&)>;
  const struct {
    const char* file;
    int row;  // data row of the file, from 1
    Change change;
    std::string access;
    int epochs;
    std::string value;
  } cases[] = {
      {"obsData_access_MEO-NAV_Yarragadee.txt", 101, [](std::vector<double>& v) { v[2] *= 10.0; },
       "access 4 (access_MEO-NAV_Yarragadee)", 385, "range"},
      {"obsData_access_MEO-NAV_Graz.txt", 101, [](std::vector<double>& v) { v[2] = 0.0; },
       "access 3 (access_MEO-NAV_Graz)", 420, "right ascension (on the sky)"},
      {"obsData_access_MEO-NAV_Yarragadee.txt", 193, [](std::vector<double>& v) { v[1] += 100.0; },
       "access 4 (access_MEO-NAV_Yarragadee)", 385, ""},
      {"obsData_access_LEO-DRAG_none.txt", 701, [](std::vector<double>& v) { v[5] = -v[5]; },
       "access 7 (access_LEO-DRAG_none)", 1441, "velocity x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " row " + std::to_string(c.row));
    int row = 0;
    const Inputs damaged = copy(kSample, [&](const std::string& file, std::vector<double>& values) {
      if (file == c.file && ++row == c.row) c.change(values);
    });
    load(damaged);
    od.readObsData_OD();
    out.str("");
    ASSERT_TRUE(od.orbitDetermination()) << out.str().substr(0, 3000);
    EXPECT_NE(out.str().find(" edited 1 of " + std::to_string(c.epochs) + " epochs of " + c.access +
                             ": a value beyond 6 times its scale\n"),
              std::string::npos)
        << out.str().substr(0, 3000);
    const std::vector<std::string> log = readLines(logFile);
    const std::string named = " edited: " + c.access + ", epoch " + std::to_string(c.row) + " (";
    const auto line = std::find_if(log.begin(), log.end(), [&](const std::string& text) {
      return text.rfind(named, 0) == 0;
    });
    ASSERT_NE(line, log.end());
    EXPECT_NE(line->find(" UTC), " + c.value), std::string::npos) << *line;
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& text) { return text.rfind(" edited: ", 0) == 0; }),
              1);
    expectNearEstimate(od, clean, truth, 3.0);
  }
}

// The epochs (from 1) the log names as left out of the estimate, per access
// text, and those the final fit left out of its normal equations (the
// residual set's selections), per access text.
using EpochSets = std::map<std::string, std::set<int>>;
EpochSets namedInLog(const std::vector<std::string>& log) {
  EpochSets named;
  for (const std::string& line : log) {
    if (line.rfind(" edited: ", 0) != 0) continue;
    const std::size_t epoch = line.find(", epoch ");
    named[line.substr(9, epoch - 9)].insert(std::stoi(line.substr(epoch + 8)));
  }
  return named;
}
EpochSets outOfTheFit(const TYPE_ODSCENARIO& od) {
  EpochSets out;
  for (int k = 0; k < od.nAccess; ++k) {
    const int a = od.accessNO[static_cast<std::size_t>(k)];
    const TYPE_ACCESS& access = ss().acc[static_cast<std::size_t>(a - 1)];
    const TYPE_ACC& record = odResidual().acc[static_cast<std::size_t>(k)];
    std::set<int> rows;
    for (int i = 1; i <= static_cast<int>(access.time.size()); ++i) rows.insert(i);
    for (int s = 0; s < record.nSel; ++s) rows.erase(record.sel[static_cast<std::size_t>(s)]);
    if (!rows.empty()) out["access " + std::to_string(a) + " (" + trimRight(access.name) + ")"] = rows;
  }
  return out;
}

// Reads the observations of the loaded scenario and fits them, expecting an
// estimate with every epoch in the final fit and none named in the log;
// true when the fit gave one.
bool fitsWithEveryEpoch(std::ostringstream& console, const std::string& logFile) {
  TYPE_ODSCENARIO& od = ODs1();
  EXPECT_EQ(od.readObsData_OD(), 0);
  console.str("");
  const bool fitted = od.orbitDetermination();
  EXPECT_TRUE(fitted) << endOf(console.str());
  EXPECT_TRUE(namedInLog(readLines(logFile)).empty());
  EXPECT_TRUE(outOfTheFit(od).empty());
  return fitted;
}

// Reads and fits the loaded scenario, expecting an estimate with exactly the
// epochs rows of access left out of the final fit and named in the log; true
// when the fit gave one.
bool fitsLeavingOut(std::ostringstream& console, const std::string& logFile,
                    const std::string& access, const std::set<int>& rows) {
  TYPE_ODSCENARIO& od = ODs1();
  od.readObsData_OD();
  console.str("");
  const bool fitted = od.orbitDetermination();
  EXPECT_TRUE(fitted) << console.str().substr(0, 3000);
  const EpochSets expected{{access, rows}};
  EXPECT_EQ(namedInLog(readLines(logFile)), expected);
  EXPECT_EQ(outOfTheFit(od), expected);
  return fitted;
}

// A pass culminating 0.8 deg from the zenith, whose raw azimuth residuals
// grow as 1/cos(elevation), beside a telescope five times coarser and a
// short access of uneven noise (its largest azimuth on the sky 8.6 times
// the median of the other three): the fit converges with every epoch in
// and recovers the true orbit; the log names no epoch. (Iterations judged
// while the orbit is still far off may leave some out for a time.)
TEST_F(IndependentFit, ANearZenithPassBesideCoarserTelescopesEditsNothing) {
  load(kNearZenith);
  ASSERT_TRUE(fitsWithEveryEpoch(out, logFile));
  expectNearTruth(ODs1(), readTruth(kNearZenith.truth()));
}

// Gross values in one pass, hidden by the orbit's error in the first
// iteration and, several of them, bending the fit towards them; and gross
// values in a short access (four epochs) and in the quiet near-zenith pass
// (20 arcsec on 1 arcsec noise, beside a coarser telescope). Each changed
// epoch is left out and named in the log, exactly those epochs are out of
// the final fit, and the estimate lies within 3 standard deviations of the
// clean run's.
TEST_F(IndependentFit, GrossValuesInAPassOrAShortAccessAreEditedAndNamedAsTheFitLeavesThemOut) {
  using Change = std::function<void(std::vector<double>&)>;
  const Change raPlusOneDegree = [](std::vector<double>& v) { v[2] += 1.0; };
  const Change decPlusOneDegree = [](std::vector<double>& v) { v[3] += 1.0; };
  const struct {
    Inputs inputs;
    const char* file;
    std::set<int> rows;  // data rows of the file, from 1
    Change change;
    std::string access;
  } cases[] = {
      {kRightAscensionDeclination, "obsData_radec_Graz.txt", {13, 14}, raPlusOneDegree,
       "access 1 (access_LEO_Graz)"},
      {kRightAscensionDeclination, "obsData_radec_Graz.txt", {11, 13, 15, 17}, decPlusOneDegree,
       "access 1 (access_LEO_Graz)"},
      {kNearZenith, "obsData_azel_Yarragadee.txt", {3},
       [](std::vector<double>& v) { v[3] += 0.05; }, "access 3 (access_LEO_Yarragadee)"},
      {kNearZenith, "obsData_azel_Zenith.txt", {3},
       [](std::vector<double>& v) { v[3] += 20.0 / 3600.0; }, "access 1 (access_LEO_Zenith)"},
      {kSample, "obsData_access_LEO-DRAG_Greenbelt.txt", {5, 6},
       [](std::vector<double>& v) { v[4] *= 10.0; }, "access 2 (access_LEO-DRAG_Greenbelt)"},
  };
  std::map<std::string, std::vector<double>> clean;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " row " + std::to_string(*c.rows.begin()));
    TYPE_ODSCENARIO& od = ODs1();
    if (clean.count(c.inputs.folder) == 0) {
      load(c.inputs);
      od.readObsData_OD();
      ASSERT_TRUE(od.orbitDetermination());
      clean[c.inputs.folder] = od.X;
    }
    int row = 0;
    const Inputs damaged = copy(c.inputs, [&](const std::string& file, std::vector<double>& values) {
      if (file == c.file && c.rows.count(++row) > 0) c.change(values);
    });
    load(damaged);
    ASSERT_TRUE(fitsLeavingOut(out, logFile, c.access, c.rows));
    const std::vector<TrueOrbit> truth = readTruth(c.inputs.truth());
    expectNearEstimate(od, clean[c.inputs.folder], truth, 3.0);
  }
}

// An error shared by every epoch of an access: the sample's Greenbelt
// azimuths 30 deg off or its elevations 36 arcsec off (1 arcsec noise), or
// the navigation receiver's x 100 km off (no other access holds navigation
// positions: the other accesses of its satellite show it, the receiver is
// named, not the radar it pulls away); two of the four epochs of a short
// access. The run ends without an estimate and names the access whose
// residuals, in the fit of the other accesses, lie far beyond theirs.
TEST_F(IndependentFit, AnErrorSharedByAWholeAccessEndsTheRunNamingTheAccess) {
  const struct {
    Inputs inputs;
    const char* file;
    std::function<void(std::vector<double>&)> change;
    std::string named;  // the access line's beginning, after its label
  } cases[] = {
      {kSample, "obsData_access_LEO-DRAG_Greenbelt.txt",
       [](std::vector<double>& v) { v[3] += 0.01; },
       "access 2 (access_LEO-DRAG_Greenbelt): its elevation residuals in the fit of the other "
       "accesses lie "},
      {kSample, "obsData_access_LEO-DRAG_Greenbelt.txt",
       [](std::vector<double>& v) { v[2] = std::fmod(v[2] + 30.0, 360.0); }, ""},
      {kSample, "obsData_access_LEO-DRAG_none.txt", [](std::vector<double>& v) { v[2] += 100.0; },
       "access 7 (access_LEO-DRAG_none): taking it in puts the range rate residuals of access 2 "
       "(access_LEO-DRAG_Greenbelt) "},
      // Every azimuth of a short access 30 deg off: no estimate, and the
      // access is not edited away epoch by epoch as values that bend the run.
      {kNearZenith, "obsData_azel_Yarragadee.txt",
       [](std::vector<double>& v) { v[2] = std::fmod(v[2] + 30.0, 360.0); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.named);
    const Inputs damaged = copy(c.inputs, [&](const std::string& file, std::vector<double>& values) {
      if (file == c.file) c.change(values);
    });
    load(damaged);
    TYPE_ODSCENARIO& od = ODs1();
    od.readObsData_OD();
    out.str("");
    EXPECT_FALSE(od.orbitDetermination());
    const std::string text = out.str();
    EXPECT_NE(text.find(" the orbit determination failed: "), std::string::npos)
        << endOf(text);
    if (!c.named.empty()) {
      EXPECT_NE(text.find("\n " + c.named), std::string::npos)
          << endOf(text);
      const std::string access = c.named.substr(0, c.named.find(':'));
      EXPECT_NE(text.find(" the orbit determination failed: the observations of " + access +
                          " disagree with the orbit of the other accesses: an error shared by "
                          "their epochs; last RMS = "),
                std::string::npos);
    }
  }
}

// A short access (four epochs) ten times coarser than its peers (offsets
// of about 50 arcsec, as a noise draw would give) is fitted with every
// epoch in.
TEST_F(IndependentFit, AShortAccessTenTimesCoarserThanItsPeersIsFitted) {
  const char* const file = "obsData_azel_Yarragadee.txt";
  {
    const double offsets[4][2] = {{55.0, -40.0}, {-45.0, 60.0}, {35.0, 50.0}, {-60.0, -35.0}};
    int row = 0;
    const Inputs coarse = copy(kNearZenith, [&](const std::string& name, std::vector<double>& v) {
      if (name != file) return;
      const double* d = offsets[row++ % 4];
      v[2] += d[0] / 3600.0 / std::cos(v[3] * DEG_TO_RAD);
      v[3] += d[1] / 3600.0;
    });
    load(coarse);
    TYPE_ODSCENARIO& od = ODs1();
    od.readObsData_OD();
    out.str("");
    ASSERT_TRUE(od.orbitDetermination()) << out.str().substr(0, 3000);
    EXPECT_TRUE(outOfTheFit(od).empty());
  }
}

// Azimuths of the near-zenith pass off, among them the culmination's (at
// 89.2 deg: 1 deg is 52 arcsec on the sky): that epoch alone pins the
// orbit's cross-track position there, keeps a residual of a few arcsec and
// bends the fit until the pass's good epochs lie tens of arcsec off, beyond
// their own scale's reach. Without it the pass fits to its noise: every
// changed epoch is left out, and the estimate lies near the clean run's
// (which the culmination helped fix) instead of tens of metres off. The
// culmination alone 0.3 deg off (16 arcsec on the sky) brings the pass's
// median down about 20 times when left out.
TEST_F(IndependentFit, AnEpochThatAlonePinsTheOrbitAndBendsItsPassIsLeftOut) {
  load(kNearZenith);
  TYPE_ODSCENARIO& od = ODs1();
  od.readObsData_OD();
  ASSERT_TRUE(od.orbitDetermination());
  const std::vector<double> clean = od.X;
  const struct {
    std::set<int> rows;  // data rows of the file, from 1
    double degrees;
  } cases[] = {{{1, 3, 5, 7}, 1.0}, {{7}, 0.3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows.size()) + " rows, " + std::to_string(c.degrees) + " deg");
    int row = 0;
    const Inputs damaged = copy(kNearZenith, [&](const std::string& file, std::vector<double>& v) {
      if (file == "obsData_azel_Zenith.txt" && c.rows.count(++row) > 0) v[2] += c.degrees;
    });
    load(damaged);
    od.readObsData_OD();
    out.str("");
    ASSERT_TRUE(od.orbitDetermination()) << out.str().substr(0, 3000);
    const EpochSets expected{{"access 1 (access_LEO_Zenith)", c.rows}};
    EXPECT_EQ(namedInLog(readLines(logFile)), expected);
    EXPECT_EQ(outOfTheFit(od), expected);
    expectNearEstimate(od, clean, readTruth(kNearZenith.truth()), 6.0);
  }
}

// Gross values that bend the fit until every access's residuals lie far
// off, the scales of the run with them, so that neither the values stand
// out from their access nor the access from the others: two elevations of a
// near-zenith pass 1 deg off one epoch apart (9 km off), the second epoch of
// a short access of four 10 s late, two azimuths of the four 0.1 deg off.
// The fit without them brings the run's residuals down to their noise: they
// are left out and named, and the estimate lies near the clean run's.
TEST_F(IndependentFit, GrossValuesThatBendTheWholeRunAreLeftOut) {
  const struct {
    Inputs inputs;
    const char* file;
    std::set<int> rows;  // data rows of the file, from 1
    int column;          // 1: seconds, 2: azimuth, 3: elevation
    double change;
    const char* access;
  } cases[] = {
      {kNearZenith2, "obsData_azel_Zenith.txt", {3, 5}, 3, 1.0, "access 1 (access_LEO_Zenith)"},
      {kNearZenith, "obsData_azel_Yarragadee.txt", {2}, 1, 10.0, "access 3 (access_LEO_Yarragadee)"},
      {kNearZenith, "obsData_azel_Yarragadee.txt", {2, 4}, 2, 0.1, "access 3 (access_LEO_Yarragadee)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " column " + std::to_string(c.column));
    load(c.inputs);
    TYPE_ODSCENARIO& od = ODs1();
    od.readObsData_OD();
    ASSERT_TRUE(od.orbitDetermination());
    EXPECT_TRUE(outOfTheFit(od).empty());
    const std::vector<double> clean = od.X;
    int row = 0;
    const Inputs damaged = copy(c.inputs, [&](const std::string& file, std::vector<double>& v) {
      if (file == c.file && c.rows.count(++row) > 0) v[static_cast<std::size_t>(c.column)] += c.change;
    });
    load(damaged);
    ASSERT_TRUE(fitsLeavingOut(out, logFile, c.access, c.rows));
    expectNearEstimate(od, clean, readTruth(c.inputs.truth()), 3.0);
  }
}

// Values that bend the whole run are left out only within what the run
// can spare: one epoch in ten, four in all, half of an access. Elevations of
// the near-zenith pass 1 deg off (its culmination, row 7, is not among them:
// beyond 90 deg it is no elevation) and azimuths of the short access 0.1 deg
// off:
// - four of the pass's twelve in a run of 50 epochs are left out, exactly;
// - two of the twelve when the run holds only the pass and the short access
//   (16 epochs: one to spare) are not: the run does not settle and gives no
//   estimate;
// - five of the twelve are not: four are left out, and the fifth still
//   bends the estimate by kilometres (rows 2, 4, 6, 8 and 10: 6.4 km); the
//   run ends naming the pass and that epoch (rows 1, 3, 5, 9 and 11: row 3);
// - three of the short access's four (half is two) are not: the run ends
//   naming that access as off as a whole.
TEST_F(IndependentFit, ValuesThatBendTheRunAreLeftOutOnlyWithinWhatTheRunCanSpare) {
  const struct {
    Inputs inputs;
    bool passAndShortAccessOnly;
    const char* file;
    std::set<int> rows;  // data rows of the file, from 1
    int column;          // 2: azimuth, 3: elevation
    double degrees;
    bool estimate;       // with the rows left out, else no estimate
    std::string failure;  // the start of the failed run's reason, if known
    std::string line;     // a line the failed run reports, if any
  } cases[] = {
      {kNearZenith2, false, "obsData_azel_Zenith.txt", {2, 4, 6, 8}, 3, 1.0, true, "", ""},
      {kNearZenith2, true, "obsData_azel_Zenith.txt", {3, 5}, 3, 1.0, false, "", ""},
      {kNearZenith2, false, "obsData_azel_Zenith.txt", {1, 3, 5, 9, 11}, 3, 1.0, false,
       "the observations of access 1 (access_LEO_Zenith) disagree with the orbit of the run's other "
       "epochs: ",
       " access 1 (access_LEO_Zenith): its elevation residual at epoch 3 lies "},
      {kNearZenith2, false, "obsData_azel_Zenith.txt", {2, 4, 6, 8, 10}, 3, 1.0, false,
       "the observations of access 1 (access_LEO_Zenith) disagree with the orbit of the run's other "
       "epochs: more values far beyond its scale than the run can leave out (at most one epoch in "
       "10, 4 in all, half of an access); ",
       " access 1 (access_LEO_Zenith): its elevation residual at epoch 4 lies "},
      {kNearZenith, false, "obsData_azel_Yarragadee.txt", {1, 2, 4}, 2, 0.1, false,
       "the observations of access 3 (access_LEO_Yarragadee) disagree with the orbit of the other "
       "accesses: ",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.rows.size()) + " rows" +
                 (c.passAndShortAccessOnly ? ", the pass and the short access alone" : ""));
    int row = 0;
    const Inputs damaged = copy(c.inputs, [&](const std::string& file, std::vector<double>& v) {
      if (file == c.file && c.rows.count(++row) > 0) v[static_cast<std::size_t>(c.column)] += c.degrees;
    });
    if (c.passAndShortAccessOnly) {
      const std::string name = damaged.folder + "/setting_orbitDetermination.txt";
      std::istringstream in(readText(name));
      std::ostringstream kept;
      for (std::string line; std::getline(in, line);) {
        if (line == "access_num = 3") line = "access_num = 2";
        if (line == "access_NO = 1 2 3") line = "access_NO = 1 3";
        if (line.rfind("obsDataFN_2_1", 0) != 0) kept << line << '\n';
      }
      std::ofstream(name) << kept.str();
    }
    load(damaged);
    if (c.estimate) {
      ASSERT_TRUE(fitsLeavingOut(out, logFile, "access 1 (access_LEO_Zenith)", c.rows));
      continue;
    }
    TYPE_ODSCENARIO& od = ODs1();
    od.readObsData_OD();
    out.str("");
    EXPECT_FALSE(od.orbitDetermination());
    const std::string text = out.str();
    EXPECT_NE(text.find(" the orbit determination failed: "), std::string::npos) << endOf(text);
    if (!c.failure.empty()) {
      EXPECT_NE(text.find(" the orbit determination failed: " + c.failure), std::string::npos)
          << endOf(text);
    }
    if (!c.line.empty()) {
      EXPECT_NE(text.find("\n" + c.line), std::string::npos) << endOf(text);
    }
  }
}

// Residuals that follow the model's own smooth error are no error of the
// data: precise navigation positions fitted with a simpler force model than
// their truth's, and a day without noise, settle with every epoch in and no
// access refused, near the truth (the navigation orbits within the model's
// error, the noise-free ones within centimetres), with the editing on or off.
// (Iterations judged while the orbit is still far off may leave some out for
// a time.)
TEST_F(IndependentFit, TheModelsOwnErrorAndNoiseFreeDataAreFitted) {
  const struct {
    Inputs inputs;
    double semiMajorAxis;  // km from the truth at most
  } cases[] = {{kNavigationModelError, 0.05}, {kNoiseFree, 1e-4}};
  for (const auto& c : cases) {
    for (const char* extra : {"", "editFactor = 0\n"}) {
      SCOPED_TRACE(c.inputs.folder + " " + extra);
      const Inputs inputs = copy(c.inputs);
      std::ofstream(inputs.folder + "/setting_orbitDetermination.txt", std::ios::app) << extra;
      load(inputs);
      ASSERT_TRUE(fitsWithEveryEpoch(out, logFile));
      const TYPE_ODSCENARIO& od = ODs1();
      const std::vector<TrueOrbit> truth = readTruth(c.inputs.truth());
      ASSERT_EQ(static_cast<int>(truth.size()), od.nGroup);
      for (std::size_t g = 0; g < truth.size(); ++g)
        EXPECT_LT(std::fabs(od.X[static_cast<std::size_t>(od.group[g].idx[0] - 1)] * DU -
                            truth[g].elements[0]),
                  c.semiMajorAxis)
            << truth[g].name;
    }
  }
}

// Precise navigation positions of two GPS satellites over a day, as the IGS
// publishes them and with 1 cm of noise added, with the editing on or off:
// the fit settles with every epoch in and no access refused, and its orbit
// lies within a metre (RMS over the day) of the IGS orbit; the positions
// residuals follow the model's smooth error, hundreds of times their
// scatter from epoch to epoch.
TEST_F(IndependentFit, PreciseNavigationPositionsAreFittedWithinAMetre) {
  std::uint64_t state = 7;
  const auto centimetre = [&state](const std::string&, std::vector<double>& values) {
    for (std::size_t k = 2; k < 5 && k < values.size(); ++k) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      // Uniform over +-sqrt(3) cm: a deviation of 1 cm.
      values[k] += 1e-5 * std::sqrt(3.0) * (2.0 * static_cast<double>(state >> 11) / 9007199254740992.0 - 1.0);
    }
  };
  for (const bool noisy : {false, true})
    for (const char* extra : {"", "editFactor = 0\n"}) {
      SCOPED_TRACE(std::string(noisy ? "1 cm " : "published ") + extra);
      const Inputs inputs = noisy ? copy(kIgsNavigation, centimetre) : copy(kIgsNavigation);
      std::ofstream(inputs.folder + "/setting_orbitDetermination.txt", std::ios::app) << extra;
      load(inputs);
      ASSERT_TRUE(fitsWithEveryEpoch(out, logFile));
      const TYPE_ODSCENARIO& od = ODs1();
      for (int k = 0; k < od.nAccess; ++k) {
        const TYPE_ACC& record = odResidual().acc[static_cast<std::size_t>(k)];
        double sum = 0.0;
        for (int i = 0; i < record.res.rows; ++i)
          for (int j = 0; j < 3; ++j) sum += std::pow(record.res(i, j) * DU * 1e3, 2);
        ASSERT_GT(record.res.rows, 90);
        EXPECT_LT(std::sqrt(sum / record.res.rows), 1.0) << "access " << k + 1 << ", m";
      }
    }
}

// A short clean pass: the sample's MEO telescope file cut to its lines 114
// to 118 (five epochs whose residuals, after the fit, follow the orbit's
// error smoothly: 0.74 arcsec against 0.043 from epoch to epoch). The fit
// settles with every epoch in and no access refused; the MEO's semi-major
// axis lies within 50 m of the truth.
TEST_F(IndependentFit, AShortCleanPassIsFitted) {
  const Inputs inputs = copy(kSample);
  const std::string file = inputs.folder + "/obsData_access_MEO-NAV_Graz.txt";
  std::istringstream in(readText(file));
  std::ostringstream kept;
  int number = 0;
  for (std::string line; std::getline(in, line);)
    if (++number <= 5 || (number >= 114 && number <= 118)) kept << line << '\n';
  std::ofstream(file) << kept.str();
  load(inputs);
  ASSERT_TRUE(fitsWithEveryEpoch(out, logFile));
  const TYPE_ODSCENARIO& od = ODs1();
  const std::vector<TrueOrbit> truth = readTruth(kSample.truth());
  ASSERT_EQ(od.nGroup, 2);
  EXPECT_LT(std::fabs(od.X[static_cast<std::size_t>(od.group[1].idx[0] - 1)] * DU -
                      truth[1].elements[0]),
            0.05);
}

// Clean sensors whose precision differs tenfold: a telescope of 10 arcsec
// beside a near-zenith pass of 1 arcsec (two draws of the pass), and a
// ranging station ten times more precise than the ranges and range rates of
// the other accesses, the LEO's radars among them. An access's residuals
// then lie far beyond those of another access of the same quantity, and the
// near-zenith pass's follow the orbit's error smoothly, beyond their scatter
// from epoch to epoch; neither is an error of the data. The fit settles with
// every epoch in and names no access (on these draws a judgement of those
// ratios refused the coarse telescope, the clean near-zenith one or the
// clean radar at Graz). The near-zenith orbits lie within twice kSigmas of
// the deviations of the source's noise (doubling one telescope's noise at
// most doubles them), the day's semi-major axes within 10 m.
TEST_F(IndependentFit, CleanSensorsOfMixedPrecisionAreFitted) {
  const struct {
    Inputs inputs;
    double sigmas;         // elements within this many of the truth's deviations
    double semiMajorAxis;  // km from the truth at most (where sigmas is 0)
  } cases[] = {{kNearZenithCoarseGraz, 2.0 * kSigmas, 0.0},
               {kNearZenith2CoarseGraz, 2.0 * kSigmas, 0.0},
               {kPreciseRanging, 0.0, 0.01}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inputs.folder);
    load(c.inputs);
    ASSERT_TRUE(fitsWithEveryEpoch(out, logFile));
    const TYPE_ODSCENARIO& od = ODs1();
    const std::vector<TrueOrbit> truth = readTruth(c.inputs.truth());
    ASSERT_EQ(static_cast<int>(truth.size()), od.nGroup);
    const double unit[6] = {DU, RAD_TO_DEG, RAD_TO_DEG, 1.0, 1.0, RAD_TO_DEG};
    for (std::size_t g = 0; g < truth.size(); ++g)
      for (int k = 0; k < 6; ++k) {
        const std::size_t i = static_cast<std::size_t>(k);
        double error = od.X[static_cast<std::size_t>(od.group[g].idx[i] - 1)] * unit[k] -
                       truth[g].elements[i];
        if (k == 2 || k == 5) error = std::remainder(error, 360.0);
        if (c.sigmas > 0.0) {
          EXPECT_LT(std::fabs(error), c.sigmas * truth[g].elementsSigma[i])
              << truth[g].name << " element " << k;
        } else if (k == 0) {
          EXPECT_LT(std::fabs(error), c.semiMajorAxis) << truth[g].name;
        }
      }
  }
}

// editFactor = 0 judges nothing: with the sample's Greenbelt elevations 36
// arcsec off the run gives the unweighted fit of every observation.
TEST_F(IndependentFit, WithTheEditingOffNoAccessIsJudged) {
  const Inputs damaged = copy(kSample, [](const std::string& file, std::vector<double>& values) {
    if (file == "obsData_access_LEO-DRAG_Greenbelt.txt") values[3] += 0.01;
  });
  std::ofstream(damaged.folder + "/setting_orbitDetermination.txt", std::ios::app)
      << "editFactor = 0\n";
  load(damaged);
  TYPE_ODSCENARIO& od = ODs1();
  od.readObsData_OD();
  out.str("");
  EXPECT_TRUE(od.orbitDetermination()) << out.str().substr(out.str().size() > 3000 ? out.str().size() - 3000 : 0);
  EXPECT_EQ(out.str().find("disagree"), std::string::npos);
  EXPECT_TRUE(outOfTheFit(od).empty());
}

// Two stations alone, one with its elevations 108 arcsec off: each fixes
// the orbit only loosely without the other, so neither can be told from the
// other, but taking Graz in puts Yarragadee's residuals about 15 times
// beyond those of its own fit. The run ends without an estimate and names
// the two as disagreeing; clean, it fits (pull about 1.2).
TEST_F(IndependentFit, TwoStationsThatDisagreeAreNamedTogether) {
  const Inputs damaged =
      copy(kAzimuthElevation, [](const std::string& file, std::vector<double>& values) {
        if (file == "obsData_azel_Graz.txt") values[3] += 0.03;
      });
  load(damaged);
  TYPE_ODSCENARIO& od = ODs1();
  od.readObsData_OD();
  out.str("");
  EXPECT_FALSE(od.orbitDetermination());
  const std::string text = out.str();
  EXPECT_NE(text.find("\n access 1 (access_LEO_Graz): taking it in puts the azimuth (on the sky) "
                      "residuals of access 2 (access_LEO_Yarragadee) "),
            std::string::npos)
      << endOf(text);
  EXPECT_NE(text.find(" the orbit determination failed: the observations of access 1 "
                      "(access_LEO_Graz) and access 2 (access_LEO_Yarragadee) disagree with each "
                      "other, and the other accesses do not fix the orbit well enough to tell "
                      "which of them holds the error; last RMS = "),
            std::string::npos);
}

// Listed files that are no observation files are named with their access
// and never opened for reading (a device that never ends, a FIFO nobody
// writes); an access left without observations is named by the run, which
// goes on with the others; an estimated satellite left without any is
// refused before the first iteration.
TEST_F(IndependentFit, FilesThatCannotBeReadAreNamedAndTheRunSaysWhatIsMissing) {
  const Inputs inputs = copy(kRightAscensionDeclination);
  const std::string fifo = (scratch / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string missing = (scratch / "missing.txt").string();
  const std::string folder = scratch.string();
  const std::string graz = inputs.folder + "/obsData_radec_Graz.txt";
  const std::string settings = (scratch / "settings.txt").string();
  const std::string common =
      "sat_num = 1\nsat_NO = 1\nstation_num = 2\nstation_NO = 1 2\naccess_num = 2\n"
      "access_NO = 2 1\nmethod = batch\n";
  std::ofstream(settings) << common << "obsDataFN_1_1 = " << graz << "\nobsDataFN_2_1 = "
                          << missing << "\nobsDataFN_2_2 = " << folder << "\nobsDataFN_2_3 = "
                          << fifo << "\nobsDataFN_2_4 = /dev/zero\n";
  load(inputs, settings);
  TYPE_ODSCENARIO& od = ODs1();
  out.str("");
  EXPECT_EQ(od.readObsData_OD(), 4);
  const std::string access = " of access 2 (access_LEO_Yarragadee) ";
  std::string expected;
  for (const auto& [file, why] : {std::pair<std::string, std::string>{missing, "does not exist"},
                                  {folder, "is not a regular file"},
                                  {fifo, "is not a regular file"},
                                  {"/dev/zero", "is not a regular file"}})
    expected += " error @readObsData_OD\n observation file " + file + access + why +
                "; it is not read.\n";
  EXPECT_EQ(out.str(), expected);
  EXPECT_EQ(ss().acc[0].nData, 34);
  EXPECT_EQ(ss().acc[1].nData, 0);
  out.str("");
  const std::string note =
      " access 2 (access_LEO_Yarragadee) holds no observations; it does not enter the fit.";
  EXPECT_TRUE(od.orbitDetermination()) << out.str().substr(0, 3000);
  EXPECT_EQ(out.str().substr(0, note.size() + 1), note + "\n");
  // The empty access, listed first, has no RMS: it says so in every
  // iteration, on the console and in the log.
  const std::vector<std::string> log = readLines(logFile);
  EXPECT_EQ(log.at(0), note);
  EXPECT_EQ(out.str().find("NaN"), std::string::npos) << out.str().substr(0, 3000);
  int iterations = 0;
  for (std::size_t k = 0; k < log.size(); ++k)
    if (log[k].rfind("> iteration ", 0) == 0 && k + 2 < log.size()) {
      ++iterations;
      EXPECT_EQ(log[k + 2], " RMS = no observations");
      EXPECT_TRUE(isValuesLine(log[k + 3], " RMS = ", 1)) << log[k + 3];
    }
  EXPECT_GE(iterations, 3);

  // No listed access observes the estimated satellite.
  std::ofstream(settings) << common << "obsDataFN_1_1 = " << missing << "\nobsDataFN_2_1 = "
                          << fifo << "\n";
  load(inputs, settings);
  ODs1().readObsData_OD();
  out.str("");
  EXPECT_FALSE(ODs1().orbitDetermination());
  EXPECT_NE(out.str().find(" error @orbit_determination_batch\n satellite 1 (LEO) is estimated, but "
                           "no listed access holds observations of it; nothing is estimated.\n"),
            std::string::npos)
      << out.str();
}

// An error left pending before the run is the caller's: the run estimates
// nothing, writes no log and leaves the error as it found it (code,
// message, location, calling chain).
TEST_F(IndependentFit, AnErrorPendingBeforeTheRunStaysTheCallers) {
  load(kRightAscensionDeclination);
  TYPE_ODSCENARIO& od = ODs1();
  od.readObsData_OD();
  const std::vector<double> apriori = od.X;
  checkIn("call");
  setErrorDetail("(obs.txt)");
  raiseError(4005, 3, "obs.txt");
  out.str("");
  reportErrors();
  const std::string report = out.str();
  out.str("");
  EXPECT_FALSE(od.orbitDetermination());
  EXPECT_EQ(out.str(),
            " error @orbit_determination_batch\n error 4005 (Opening an inexistent file is "
            "attempted.) is pending from before the run; nothing is estimated.\n");
  EXPECT_EQ(od.X, apriori);
  EXPECT_FALSE(fs::exists(logFile));
  EXPECT_EQ(errorCode(), 4005);
  EXPECT_EQ(heapDepth(), 1);
  out.str("");
  reportErrors();
  EXPECT_EQ(out.str(), report);
}

// An access without observations listed last does not stop the fit after
// its first correction: the stop test follows the RMS over every access.
TEST_F(IndependentFit, AnEmptyLastAccessDoesNotEndTheFitEarly) {
  const Inputs inputs = kRightAscensionDeclination;
  resetAll();
  TYPE_SATELLITESCENARIO& scenario = ss();
  scenario.satelliteScenario_init(inputs.folder + "/object_satelliteScenario.txt");
  scenario.addSatFromFile(inputs.folder + "/object_satellites.txt");
  scenario.addStaFromFile(inputs.folder + "/object_stations.txt");
  scenario.addAccFromFile(inputs.folder + "/object_accesses.txt");
  scenario.satelliteScenario_addAccess(1);
  TYPE_ACCESS::InitArgs args;
  args.id = 3;
  args.name = "ranging";
  args.obsType = OBS_RANGE_ONLY;
  args.fromType = OBJ_SATELLITE;
  args.fromIndex = 1;
  args.toType = OBJ_STATION;
  args.toIndex = 1;
  scenario.acc[2].access_init(args);
  const std::string settings = (scratch / "settings.txt").string();
  // The first item of a name wins: the three accesses come before the
  // case's own two.
  std::ofstream(settings) << "access_num = 3\naccess_NO = 1 2 3\n"
                          << readText(inputs.folder + "/setting_orbitDetermination.txt");
  TYPE_ODSCENARIO& od = ODs1();
  ASSERT_TRUE(od.initializeFromFileOD(settings)) << out.str();
  ASSERT_EQ(od.nAccess, 3);
  od.readObsData_OD();
  ASSERT_TRUE(od.orbitDetermination()) << out.str().substr(0, 3000);
  expectNearTruth(od, readTruth(inputs.truth()));
  int iterations = 0;
  for (const std::string& line : readLines(logFile))
    if (line.rfind("> iteration", 0) == 0) ++iterations;
  EXPECT_GE(iterations - 1, 3);
}

// The log is a product: written whole or not at all. A log that cannot be
// put in place ends the run without an estimate, naming the file; a run
// ended by a signal at any moment leaves the earlier log as it was (or the
// complete new one) and no temporary file.
TEST_F(IndependentFit, TheLogIsWholeOrAsItWas) {
  load(kRightAscensionDeclination);
  TYPE_ODSCENARIO& od = ODs1();
  od.readObsData_OD();
  const std::vector<double> apriori = od.X;
  auto leftovers = [&] {
    std::string names;
    for (const auto& entry : fs::directory_iterator(scratch))
      if (entry.path().filename().string().find(".partial-") != std::string::npos)
        names += entry.path().filename().string() + " ";
    return names;
  };

  // A log that cannot take its name (a folder holds it).
  fs::create_directory(logFile);
  out.str("");
  EXPECT_FALSE(od.orbitDetermination());
  EXPECT_FALSE(od.converged);
  EXPECT_NE(out.str().find(" error @orbit_determination_batch\n cannot put " + logFile +
                           " in place: Is a directory; the run has no estimate.\n"),
            std::string::npos)
      << out.str().substr(out.str().size() > 2000 ? out.str().size() - 2000 : 0);
  EXPECT_TRUE(fs::is_directory(logFile));
  EXPECT_EQ(leftovers(), "");
  fs::remove(logFile);

  // The same run in a child process, to its end and then ended by a signal
  // at several moments.
  auto runInChild = [&](int signalNumber, int delayMs) {
    std::ofstream(logFile) << "earlier\n";
    const pid_t child = ::fork();
    if (child == 0) {
      od.X = apriori;
      od.ODS2SS(scenarioView(ss()));
      resetOdResidual();
      ::_exit(od.orbitDetermination() ? 0 : 1);
    }
    if (signalNumber != 0) {
      ::usleep(static_cast<useconds_t>(delayMs) * 1000);
      ::kill(child, signalNumber);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
  };
  const int status = runInChild(0, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string complete = readText(logFile);
  ASSERT_EQ(complete.rfind("> iteration  0\n", 0), 0u);
  for (int signalNumber : {SIGTERM, SIGINT})
    for (int delayMs : {0, 40, 120, 250, 500}) {
      SCOPED_TRACE(std::to_string(signalNumber) + " after " + std::to_string(delayMs) + " ms");
      runInChild(signalNumber, delayMs);
      const std::string log = readText(logFile);
      EXPECT_TRUE(log == "earlier\n" || log == complete) << log.substr(0, 200);
      EXPECT_EQ(leftovers(), "");
    }
}


// After a converged fit the estimated ephemeris goes to its file over the
// output series (eph_nStep 10.9: 10 epochs), its first point the estimated
// initial state.
TEST_F(IndependentFit, EstimatedEphemerisGoesToItsFile) {
  load(kRightAscensionDeclination);
  TYPE_ODSCENARIO& od = ODs1();
  od.readObsData_OD();
  ASSERT_TRUE(od.orbitDetermination());
  od.ephTs.setMJD(59366.0, 0.0);
  od.ephStep = 60.0;
  od.ephNStep = 10.9;
  const fs::path home = fs::current_path();
  fs::current_path(scratch);
  out.str("");
  const bool written = od.saveEph_OD();
  const std::vector<std::string> lines = readLines("files/output/eph/sat_cartesian_LEO.txt");
  fs::current_path(home);
  EXPECT_TRUE(written);
  EXPECT_EQ(out.str(),
            " satellite ephemeris is saved into file : ./files/output/eph/sat_cartesian_LEO.txt\n");
  ASSERT_EQ(lines.size(), 10u);
  std::istringstream first(lines[0]);
  double day = 0.0, seconds = 0.0, value = 0.0;
  first >> day >> seconds;
  EXPECT_EQ(day, 59366.0);
  EXPECT_EQ(seconds, 0.0);
  const TrueOrbit truth = readTruth(kRightAscensionDeclination.truth()).at(0);
  for (int k = 0; k < 6 && first >> value; ++k)
    EXPECT_LT(std::fabs(value - truth.state[static_cast<std::size_t>(k)]),
              kSigmas * truth.stateSigma[static_cast<std::size_t>(k)])
        << k;
}

TEST_F(IndependentFit, ADamagedListRecordKeepsItsPlaceAndIsRefusedByName) {
  const std::string folder = scratch.string();
  const std::string settingsText = readText("files/input/setting_orbitDetermination.txt");
  // The MEO alone from one of its accesses and the MEO-to-LEO access.
  const std::string meoSettings =
      "sat_num = 1\nsat_NO = 2\nstation_num = 1\nstation_NO = 1\naccess_num = 2\n"
      "access_NO = 3 11\nkeyDrag = 0\nkeySRP = 0\nmethod = batch\neph_ts = 59366 0.0\n"
      "eph_step = 300\neph_nStep = 2\nobsDataFN_3_1 = files/input/obsData_access_MEO-NAV_Graz.txt\n"
      "obsDataFN_11_1 = none\n";
  struct Damage {
    const char* list;  // which sample list
    const char* from;  // a text of one record
    const char* to;    // what it becomes
    std::vector<int> badSatellites, badStations, badAccesses;
    std::string settings;  // the batch settings tried on the damaged scenario
    std::string refusal;   // "": the fit runs and recovers the truth
  };
  const Damage damages[] = {
      {"object_satellites.txt", "2021 6 1 0 0 0", "2021 13 1 0 0 0", {1}, {},
       {1, 2, 6, 7, 10, 11, 13}, settingsText,
       "sat_NO names satellite 1 (LEO-DRAG), whose record in the satellite list could not be "
       "used"},
      {"object_satellites.txt", "2021 6 1 0 0 0", "2021 13 1 0 0 0", {1}, {},
       {1, 2, 6, 7, 10, 11, 13}, meoSettings,
       "access_NO names access 11 (access_MEO-NAV_LEO-DRAG), which cannot be used: its second "
       "end, satellite 1 (LEO-DRAG), could not be used"},
      {"object_stations.txt", "-29.0464", "-95.0", {}, {2}, {4, 5, 6}, settingsText,
       "station_NO names station 2 (Yarragadee), whose record in the station list could not be "
       "used"},
      {"object_accesses.txt", "5  13  102  101  3  2", "5  19  102  101  3  2", {}, {}, {5},
       settingsText, ""},
  };

  auto loadLists = [&](const std::string& satellites, const std::string& stations,
                       const std::string& accesses) {
    out.str("");
    resetAll();
    ss().satelliteScenario_init("files/input/object_satelliteScenario.txt");
    ss().addSatFromFile(satellites);
    ss().addStaFromFile(stations);
    ss().addAccFromFile(accesses);
  };
  loadLists("files/input/object_satellites.txt", "files/input/object_stations.txt",
       "files/input/object_accesses.txt");
  const TYPE_SATELLITESCENARIO sample = ss();

  for (const Damage& damage : damages) {
    SCOPED_TRACE(std::string(damage.list) + ": " + damage.to);
    std::string files[3];
    std::string damaged;
    const char* const lists[3] = {"object_satellites.txt", "object_stations.txt",
                                  "object_accesses.txt"};
    for (int k = 0; k < 3; ++k) {
      files[k] = "files/input/" + std::string(lists[k]);
      if (damage.list != std::string(lists[k])) continue;
      std::string text = readText(files[k]);
      const std::size_t at = text.find(damage.from);
      ASSERT_NE(at, std::string::npos);
      text.replace(at, std::string(damage.from).size(), damage.to);
      files[k] = folder + "/" + lists[k];
      damaged = files[k];
      std::ofstream(files[k]) << text;
    }
    loadLists(files[0], files[1], files[2]);
    const std::string read = out.str();
    const TYPE_SATELLITESCENARIO& s = ss();

    // Every record in its place with its name; the damaged ones and the
    // accesses ending at them unusable, each reported with its line.
    auto listed = [](const std::vector<int>& numbers, int number) {
      return std::find(numbers.begin(), numbers.end(), number) != numbers.end();
    };
    ASSERT_EQ(s.nSat, sample.nSat);
    ASSERT_EQ(s.nSta, sample.nSta);
    ASSERT_EQ(s.nAcc, sample.nAcc);
    for (int k = 1; k <= s.nSat; ++k) {
      EXPECT_EQ(s.sat[k - 1].name, sample.sat[k - 1].name);
      EXPECT_EQ(s.sat[k - 1].usable, !listed(damage.badSatellites, k)) << "satellite " << k;
    }
    for (int k = 1; k <= s.nSta; ++k) {
      EXPECT_EQ(s.sta[k - 1].name, sample.sta[k - 1].name);
      EXPECT_EQ(s.sta[k - 1].usable, !listed(damage.badStations, k)) << "station " << k;
    }
    for (int k = 1; k <= s.nAcc; ++k) {
      EXPECT_EQ(s.acc[k - 1].name, sample.acc[k - 1].name);
      EXPECT_EQ(s.acc[k - 1].usable, !listed(damage.badAccesses, k)) << "access " << k;
      EXPECT_EQ(accessUnusableReason(s.acc[k - 1], s.sat, s.sta).empty(),
                !listed(damage.badAccesses, k));
    }
    EXPECT_NE(read.find("file " + damaged + ", line "), std::string::npos);
    const int firstBad = damage.badAccesses.front();
    const std::string badAccess = "access " + std::to_string(firstBad) + " (" +
                                  sample.acc[static_cast<std::size_t>(firstBad - 1)].name + ")";
    EXPECT_NE(read.find(badAccess + " keeps its place but is not used.\n"), std::string::npos)
        << read;

    // The listing, prediction and simulation pass over the unusable records
    // by name; the others get their data.
    out.str("");
    std::vector<int> all;
    for (int k = 1; k <= s.nSat; ++k) all.push_back(k);
    ss().satelliteScenario_showAccesses(true);
    ss().satelliteScenario_orbitPrediction(s.nSat, all);
    ss().simulateObservation();
    const std::string run = out.str();
    std::string row = std::to_string(firstBad);
    row = std::string(4 - row.size(), ' ') + row + "  " +
          sample.acc[static_cast<std::size_t>(firstBad - 1)].name + " is not used: ";
    EXPECT_NE(run.find("\n" + row), std::string::npos) << run;
    EXPECT_NE(run.find("Error @simulateObservation: " + badAccess + " is not simulated: "),
              std::string::npos);
    for (int k : damage.badSatellites)
      EXPECT_NE(run.find("Error @satelliteScenario_orbitPrediction: satellite " +
                         std::to_string(k) + " (" + s.sat[k - 1].name + ") is not predicted"),
                std::string::npos);
    for (int k = 1; k <= s.nAcc; ++k)
      EXPECT_EQ(s.acc[k - 1].nData > 0, !listed(damage.badAccesses, k)) << "access " << k;

    // The batch set-up refuses settings naming an unusable record; otherwise
    // the fit on the rest recovers the truth (on freshly read lists: the
    // fit appends the observation files to the accesses' data).
    loadLists(files[0], files[1], files[2]);
    const std::string settings = folder + "/settings.txt";
    std::ofstream(settings) << damage.settings;
    TYPE_ODSCENARIO& od = ODs1();
    out.str("");
    if (!damage.refusal.empty()) {
      EXPECT_FALSE(od.initializeFromFileOD(settings));
      const std::string expected = "\n error @initializeFromFileOD\n " + damage.refusal +
                                   " (settings file " + settings + ")\n";
      const std::string setUp = out.str();
      EXPECT_EQ(setUp.substr(setUp.size() - std::min(setUp.size(), expected.size())), expected);
      EXPECT_EQ(od.nSat, 0);
      continue;
    }
    ASSERT_TRUE(od.initializeFromFileOD(settings)) << out.str();
    od.readObsData_OD();
    ASSERT_TRUE(od.orbitDetermination()) << out.str().substr(0, 4000);
    expectNearTruth(od, readTruth(kSample.truth()));
  }
}

}  // namespace
}  // namespace astro

namespace astro {
namespace {

// The drag column of the design matrix against the change of the modelled
// position when the drag parameter changes: the analytic decay of a mean
// orbit in an exponential atmosphere against the numerical drag model.
TEST(DragColumn, FollowsTheNumericalDragModel) {
  std::ostringstream out;
  setConsole(&out);
  resetSatelliteScenario();
  resetODs1();
  resetAtmosphere();
  TYPE_SATELLITESCENARIO& s = ss();
  s.eleType = 3;
  TYPE_T start;
  start.setMJD(59366.0, 0.0);
  s.ts.createSeries(start, 300.0, 37);  // three hours
  s.satelliteScenario_addSatellite(1);
  TYPE_SATELLITE::InitArgs args;
  args.eleType = 3;
  args.propagator = "numerical";
  args.gravityDegree = 2;
  args.switches = std::array<int, 8>{0, 0, 0, 0, 0, 0, 1, 0};
  args.par[0] = 2.2;    // Cd
  args.par[1] = 0.02;   // area / mass
  s.sat[0].sat_init(start, {6728.0, 0.001, 51.6, 30.0, 40.0, 10.0}, args);
  load_density_row(350.0, 150.0, 15.0);
  s.satelliteScenario_addAccess(1);
  TYPE_ACCESS::InitArgs accessArgs;
  accessArgs.name = "gnss";
  accessArgs.obsType = OBS_POSITION_ONLY;
  accessArgs.fromType = OBJ_SATELLITE;
  accessArgs.fromIndex = 1;
  accessArgs.toType = OBJ_NONE;
  s.acc[0].access_init(accessArgs);
  s.acc[0].time = s.ts.epochs;
  s.acc[0].nData = static_cast<int>(s.ts.epochs.size());
  s.acc[0].data.assign(s.acc[0].nData, 3, 0.0);

  const std::string settings = (std::filesystem::temp_directory_path() /
                                ("astro_od_drag_" + std::to_string(::getpid()) + ".txt")).string();
  std::ofstream(settings)
      << "sat_num = 1\nsat_NO = 1\naccess_num = 1\naccess_NO = 1\nkeyDrag = 1\nmethod = batch\n";
  TYPE_ODSCENARIO& od = ODs1();
  const bool setUp = od.initializeFromFileOD(settings);
  std::filesystem::remove(settings);
  ASSERT_TRUE(setUp);
  ASSERT_EQ(od.nVar, 7);
  s.satelliteScenario_orbitPrediction(1, {1}, false);
  const int e = 37;
  Matrix B(3, 7, 0.0);
  ASSERT_TRUE(cal_B_Y(od, scenarioView(s), s.acc[0], 3, 7, e, B));

  // Central difference over the drag parameter through the area-to-mass ratio.
  const TYPE_T& t = s.ts.epochs[static_cast<std::size_t>(e - 1)];
  const double step = 0.2 * od.X[6];
  auto positionFor = [&](double parameter) {
    TYPE_SATELLITE copy = s.sat[0];
    copy.PAR_DRAG_AREA_MASS = parameter * kDragParameterInverse / (atmosphereState().row.rho0 * copy.PAR_CD);
    copy.generateEphemeris(s.ts.epochs);
    return copy.getPVCartesian(t);
  };
  const auto plus = positionFor(od.X[6] + step);
  const auto minus = positionFor(od.X[6] - step);
  double expectedNorm = 0.0, dot = 0.0, columnNorm = 0.0;
  for (int i = 0; i < 3; ++i) {
    const double expected = (plus[static_cast<std::size_t>(i)] - minus[static_cast<std::size_t>(i)]) / (2.0 * step);
    expectedNorm += expected * expected;
    columnNorm += B(i, 6) * B(i, 6);
    dot += expected * B(i, 6);
  }
  expectedNorm = std::sqrt(expectedNorm);
  columnNorm = std::sqrt(columnNorm);
  setConsole(nullptr);
  // The same direction, and a size within the differences of the two
  // atmospheres (the numerical one has an oblate surface, a day-side bulge
  // and a scale height that grows with height).
  EXPECT_GT(dot / (columnNorm * expectedNorm), 0.999);
  EXPECT_NEAR(columnNorm / expectedNorm, 1.0, 0.25);
  resetSatelliteScenario();
  resetODs1();
  resetAtmosphere();
}

}  // namespace
}  // namespace astro

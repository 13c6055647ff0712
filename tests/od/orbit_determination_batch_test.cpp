// tests/od/orbit_determination_batch_test.cpp
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/process.h"
#include "core/textio.h"
#include "core/units.h"
#include "objects/access_simulation.h"
#include "objects/residual.h"
#include "objects/satellitescenario.h"
#include "od/orbit_determination.h"
#include "od/partials.h"
#include "od/sle.h"
#include "orbit/atmosphere.h"

namespace astro {
namespace {

constexpr double kArcsec = DEG_TO_RAD / 3600.0;

// Reproducible normal deviates (splitmix64 and Box-Muller).
class Noise {
 public:
  explicit Noise(std::uint64_t seed) : state_(seed) {}
  double normal() {
    const double u1 = uniform();
    const double u2 = uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(TWO_PI * u2);
  }

 private:
  double uniform() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    return (static_cast<double>(z >> 11) + 0.5) / 9007199254740992.0;
  }
  std::uint64_t state_;
};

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
// two stations, and accesses of the given types from them, simulated from
// the true orbit at every epoch and given noise of the given size.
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
  // epoch, with noise sigma on every value (on the sky for right ascension:
  // sigma / cos(declination)).
  void simulate(double sigma, std::uint64_t seed) {
    TYPE_SATELLITESCENARIO& s = ss();
    std::vector<int> all;
    for (int k = 1; k <= s.nSat; ++k) all.push_back(k);
    s.satelliteScenario_orbitPrediction(s.nSat, all, false);
    Noise noise(seed);
    for (TYPE_ACCESS& a : s.acc) {
      calObsData(a, s.ts, true, s.sat, s.sta);
      for (int i = 0; i < a.data.rows; ++i)
        for (int j = 0; j < a.data.cols; ++j) {
          const double scale =
              (a.obsType == OBS_ALPHA_DELTA && j == 0) ? 1.0 / std::cos(a.data(i, 1)) : 1.0;
          a.data(i, j) += sigma * scale * noise.normal();
        }
    }
  }

  std::string settings(const std::string& text) {
    const std::string name = (folder / "settings.txt").string();
    std::ofstream(name) << text;
    return name;
  }

  std::ostringstream out;
  std::filesystem::path folder;
  std::string logFile;
  TYPE_T start;
  std::vector<std::array<double, 6>> truth;
};

// The closed loop: right ascension and declination of a known orbit from two
// stations with 1 arc-second noise, an
// a-priori orbit kilometres away, and the fit recovers the orbit to the
// noise level, with the formal covariance (scaled by the noise variance)
// consistent with the actual error.
TEST_F(BatchTest, RecoversAPerturbedOrbitToTheNoiseLevel) {
  buildScenario({{OBS_ALPHA_DELTA, 1}, {OBS_ALPHA_DELTA, 2}});
  const double sigma = kArcsec;
  simulate(sigma, 7);
  TYPE_SATELLITE& s = ss().sat[0];
  s.state[0] += 2.0 * KM_TO_DU;          // 2 km in a
  s.state[1] += 0.01 * DEG_TO_RAD;       // inclination
  s.state[2] -= 0.02 * DEG_TO_RAD;       // node
  s.state[3] += 2e-4;                    // e cos w
  s.state[4] -= 1e-4;                    // e sin w
  s.state[5] += 0.05 * DEG_TO_RAD;       // about 6 km along the track
  TYPE_ODSCENARIO& od = ODs1();
  ASSERT_TRUE(od.initializeFromFileOD(settings("sat_num = 1\nsat_NO = 1\naccess_num = 2\n"
                                               "access_NO = 1 2\nmethod = batch\n")));
  ASSERT_TRUE(od.orbitDetermination());

  // The error against the formal covariance: a chi-square of 6 degrees of
  // freedom, and each element within four standard deviations.
  double error[6];
  for (int k = 0; k < 6; ++k) error[k] = od.X[static_cast<std::size_t>(k)] - truth[0][static_cast<std::size_t>(k)];
  Matrix covariance = od.P;
  for (double& v : covariance.data) v *= sigma * sigma;
  Matrix information;
  ASSERT_TRUE(invertRegular(covariance, information));
  double chiSquare = 0.0;
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) chiSquare += error[i] * information(i, j) * error[j];
  EXPECT_LT(chiSquare, 22.5);  // 99.9 % of the distribution
  for (int k = 0; k < 6; ++k)
    EXPECT_LT(std::fabs(error[k]), 4.0 * std::sqrt(covariance(k, k))) << k;
  EXPECT_LT(std::fabs(error[0]) * DU * 1000.0, 20.0);  // metres in a
  // The residual RMS is the noise (one value per angle, two per epoch).
  EXPECT_NEAR(odResidual().rms / (sigma * std::sqrt(2.0)), 1.0, 0.15);
  // The satellite holds the estimate.
  for (int k = 0; k < 6; ++k) EXPECT_EQ(s.state[static_cast<std::size_t>(k)], od.X[static_cast<std::size_t>(k)]);

  // The log: the iteration line, x, one RMS line per access and an empty
  // line per iteration, x after every correction.
  const std::vector<std::string> log = readLines(logFile);
  ASSERT_GE(log.size(), 6u);
  EXPECT_EQ(log[0], "> iteration  0");
  EXPECT_TRUE(isValuesLine(log[1], " x = ", 6)) << log[1];
  std::size_t line = 2;
  int iteration = 0;
  while (line < log.size()) {
    ASSERT_LT(line + 4, log.size());
    ASSERT_TRUE(isValuesLine(log[line], " RMS = ", 1)) << line << ": " << log[line];
    ASSERT_TRUE(isValuesLine(log[line + 1], " RMS = ", 1)) << log[line + 1];
    EXPECT_EQ(log[line + 2], " ");
    EXPECT_EQ(log[line + 3], formatRecord("('> iteration ',I2)", {++iteration}));
    EXPECT_TRUE(isValuesLine(log[line + 4], " x = ", 6)) << log[line + 4];
    line += 5;
  }
  EXPECT_EQ(line, log.size());
  // Rows and residuals agree, so the fit converges in a few iterations (with
  // the plain right-ascension difference against rows multiplied by
  // cos(declination) it does not settle within fifteen).
  EXPECT_GE(iteration, 3);
  EXPECT_LE(iteration, 6);
}

// An access without accepted epochs (here its observation file was empty or
// missing) listed last does not stop the fit after its first correction: the
// stop test follows the RMS over every access.
TEST_F(BatchTest, AnEmptyLastAccessDoesNotEndTheFitEarly) {
  buildScenario({{OBS_ALPHA_DELTA, 1}, {OBS_ALPHA_DELTA, 2}, {OBS_RANGE_ONLY, 1}});
  simulate(kArcsec, 7);
  TYPE_SATELLITESCENARIO& scenario = ss();
  scenario.acc[2].access_init();  // no epochs
  TYPE_SATELLITE& s = scenario.sat[0];
  s.state[0] += 20.0 * KM_TO_DU;
  s.state[1] += 0.1 * DEG_TO_RAD;
  s.state[2] -= 0.2 * DEG_TO_RAD;
  s.state[3] += 2e-3;
  s.state[4] -= 1e-3;
  s.state[5] += 0.5 * DEG_TO_RAD;
  TYPE_ODSCENARIO& od = ODs1();
  ASSERT_TRUE(od.initializeFromFileOD(settings("sat_num = 1\nsat_NO = 1\naccess_num = 3\n"
                                               "access_NO = 1 2 3\nmethod = batch\n")));
  ASSERT_TRUE(od.orbitDetermination());
  EXPECT_LT(std::fabs(od.X[0] - truth[0][0]) * DU * 1000.0, 20.0);  // metres in a
  EXPECT_LT(std::fabs(od.X[1] - truth[0][1]) * RAD_TO_DEG, 1e-4);   // inclination, degrees
  EXPECT_LT(std::fabs(od.X[5] - truth[0][5]) * RAD_TO_DEG, 1e-4);   // along the track
  int iterations = 0;
  for (const std::string& line : readLines(logFile))
    if (line.rfind("> iteration", 0) == 0) ++iterations;
  EXPECT_GE(iterations - 1, 2);
}

// Observation files written by the simulation (five header lines) are read
// without warnings; access numbers 2 and 1 give residual records in that
// order.
TEST_F(BatchTest, ReadsSimulatedObservationFilesAndKeepsTheAccessOrder) {
  buildScenario({{OBS_RANGE_RANGE_RATE, 1}, {OBS_ALPHA_DELTA, 2}});
  simulate(0.0, 1);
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
  EXPECT_NE(out.str().find(" skipped line 6 of file " + file1 + ": it needs 4 numbers."),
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
  buildScenario({{OBS_RANGE_ONLY, 1}});
  simulate(0.0, 3);
  TYPE_ACCESS& a = ss().acc[0];
  a.time.resize(1);
  a.data.assign(1, 1, a.data(0, 0));
  a.nData = 1;
  TYPE_ODSCENARIO& od = ODs1();
  ASSERT_TRUE(od.initializeFromFileOD(settings("sat_num = 1\nsat_NO = 1\naccess_num = 1\n"
                                               "access_NO = 1\n")));
  od.method = "batch";
  StopGuard guard;
  EXPECT_FALSE(od.orbitDetermination());
  EXPECT_NE(out.str().find("the normal matrix is singular"), std::string::npos);
  EXPECT_EQ(readLines(logFile).size(), 5u);  // iteration 0, x, RMS, empty, iteration 1

  a.time[0] = addTime(ss().ts.tEnd, 0.0, 60.0);
  out.str("");
  EXPECT_FALSE(od.orbitDetermination());
  EXPECT_NE(out.str().find("outside the scenario's time series"), std::string::npos);
}

TEST_F(BatchTest, EstimatedEphemerisGoesToItsFile) {
  buildScenario({});
  TYPE_ODSCENARIO& od = ODs1();
  ASSERT_TRUE(od.initializeFromFileOD(settings("sat_num = 1\nsat_NO = 1\neph_ts = 59366 600\n"
                                               "eph_step = 60\neph_nStep = 10.9\n")));
  ss().sat[0].name = "od_test_sat";
  od.saveEph_OD();
  const std::string file = "./files/output/eph/sat_cartesian_od_test_sat.txt";
  EXPECT_NE(out.str().find(" satellite ephemeris is saved into file : " + file), std::string::npos);
  EXPECT_EQ(readLines(file).size(), 10u);
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace astro

namespace astro {
namespace {

// The fit's two satellites against the true orbits written beside the sample
// observation files.
void expectSampleTruth(const TYPE_ODSCENARIO& od) {
  std::ifstream truthFile("files/input/obsData_truth.txt");
  std::string line;
  std::getline(truthFile, line);
  std::getline(truthFile, line);
  for (int g = 0; g < 2; ++g) {
    int number = 0;
    std::string name;
    double a, i, node, xi, eta, lambda;
    ASSERT_TRUE(truthFile >> number >> name >> a >> i >> node >> xi >> eta >> lambda);
    ASSERT_EQ(od.group[static_cast<std::size_t>(g)].satNO, number);
    const double* x = &od.X[static_cast<std::size_t>(6 * g)];
    EXPECT_NEAR(x[0] * DU, a, 0.02) << name;  // km
    EXPECT_NEAR(x[1] * RAD_TO_DEG, i, 2e-5) << name;
    EXPECT_NEAR(x[2] * RAD_TO_DEG, node, 2e-5) << name;
    EXPECT_NEAR(x[3], xi, 2e-6) << name;
    EXPECT_NEAR(x[4], eta, 2e-6) << name;
    EXPECT_NEAR(std::remainder(x[5] * RAD_TO_DEG - lambda, 360.0), 0.0, 2e-5) << name;
  }
}

// The committed sample: the scenario, the settings and the simulated
// observation files give back the true orbits written beside them.
TEST(SampleBatchRun, RecoversTheTrueOrbitsOfTheSampleFiles) {
  std::ostringstream out;
  setConsole(&out);
  resetSatelliteScenario();
  resetODs1();
  resetOdResidual();
  resetAtmosphere();
  TYPE_SATELLITESCENARIO& scenario = ss();
  scenario.satelliteScenario_init("files/input/object_satelliteScenario.txt");
  scenario.addSatFromFile("files/input/object_satellites.txt");
  scenario.addStaFromFile("files/input/object_stations.txt");
  scenario.addAccFromFile("files/input/object_accesses.txt");
  TYPE_ODSCENARIO& od = ODs1();
  ASSERT_TRUE(od.initializeFromFileOD("files/input/setting_orbitDetermination.txt"));
  od.readObsData_OD();
  const std::string log = (std::filesystem::temp_directory_path() /
                           ("astro_od_sample_log_" + std::to_string(::getpid()) + ".txt")).string();
  batchLogFileName() = log;
  const bool converged = od.orbitDetermination();
  batchLogFileName() = kBatchLogFile;
  std::filesystem::remove(log);
  setConsole(nullptr);
  ASSERT_TRUE(converged) << out.str().substr(0, 4000);
  EXPECT_EQ(out.str().find("warning @readData"), std::string::npos);
  expectSampleTruth(od);
  resetSatelliteScenario();
  resetODs1();
  resetOdResidual();
  resetAtmosphere();
}


// One record of the sample lists damaged: it keeps its place, unusable, so
// every later satellite, station and access keeps its number and name (the
// settings name them by number); everything that would use it, or an access
// ending at it, refuses it by name, and the fit on the rest still finds the
// truth.
TEST(SampleBatchRun, ADamagedListRecordKeepsItsPlaceAndIsRefusedByName) {
  auto readText = [](const std::string& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  const std::string folder = (std::filesystem::temp_directory_path() /
                              ("astro_od_damaged_" + std::to_string(::getpid())))
                                 .string();
  std::filesystem::create_directories(folder);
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

  std::ostringstream out;
  auto load = [&](const std::string& satellites, const std::string& stations,
                  const std::string& accesses) {
    out.str("");
    resetSatelliteScenario();
    resetODs1();
    resetOdResidual();
    resetAtmosphere();
    ss().satelliteScenario_init("files/input/object_satelliteScenario.txt");
    ss().addSatFromFile(satellites);
    ss().addStaFromFile(stations);
    ss().addAccFromFile(accesses);
  };
  setConsole(&out);
  load("files/input/object_satellites.txt", "files/input/object_stations.txt",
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
    load(files[0], files[1], files[2]);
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
    load(files[0], files[1], files[2]);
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
    const std::string log = folder + "/log.txt";
    batchLogFileName() = log;
    const bool converged = od.orbitDetermination();
    batchLogFileName() = kBatchLogFile;
    ASSERT_TRUE(converged) << out.str().substr(0, 4000);
    expectSampleTruth(od);
  }
  setConsole(nullptr);
  std::filesystem::remove_all(folder);
  resetSatelliteScenario();
  resetODs1();
  resetOdResidual();
  resetAtmosphere();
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
  std::ofstream(settings) << "sat_num = 1\nsat_NO = 1\naccess_num = 1\naccess_NO = 1\nkeyDrag = 1\n";
  TYPE_ODSCENARIO& od = ODs1();
  ASSERT_TRUE(od.initializeFromFileOD(settings));
  std::filesystem::remove(settings);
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

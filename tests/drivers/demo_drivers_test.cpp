// Demonstration drivers run in a scratch folder on small scenarios: what they
// print first and last, how they end, and the files they write.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "driver_fixture.h"
#include "drivers/demo_drivers.h"
#include "drivers/self_tests.h"
#include "objects/satellitescenario.h"
#include "od/orbit_determination.h"
#include "orbit/atmosphere.h"
#include "orbit/two_body.h"

namespace astro {
namespace {

namespace fs = std::filesystem;

// Ten epochs from MJD 60000 at 43200 s when read by the element-table driver
// (eleType line taken as the description), eleven by the scenario reader.
const char* const kShortScenario = "60000 43200\n60\n10\n3\ndemo\n";

// One satellite at the scenario's start epoch, central gravity only.
const char* const kOneSatellite =
    "1\n1\nTEST-SAT\nMJD\n60000 43200\nKepler\n7000.0 0.001 45 10 20 30\n"
    "0.0 0.02 2.2 0.02 15 150\n2  0 0 0 0 0 0 0 0\n";

std::string endOf(const std::string& text, std::size_t size) {
  return text.size() < size ? text : text.substr(text.size() - size);
}

// True when the text ends with the end.
bool endsWith(const std::string& text, const std::string& end) {
  return endOf(text, end.size()) == end;
}

TEST_F(DriverTest, ScenarioPredictionPredictsEveryEpochAndEndsWithItsFinishedLine) {
  WorkingFolder folder;
  WorkingFolder::write("files/input/object_satelliteScenario.txt", kShortScenario);
  WorkingFolder::write("files/input/object_satellites.txt", kOneSatellite);
  EXPECT_EQ(runStopping(demoScenarioPrediction), kExitNormal);
  const std::string text = take();
  EXPECT_EQ(text.substr(0, 18), " orbit prediction\n");
  EXPECT_EQ(endOf(text, 51), "  ^_^ finished. results are saved in text files.\n \n");
  const auto lines = WorkingFolder::lines("files/output/eph/sat_cartesian_TEST-SAT.txt");
  ASSERT_EQ(lines.size(), 11u);  // the scenario file's N + 1 epochs
  EXPECT_EQ(WorkingFolder::numbers(lines[10])[0], 60000.0);
  EXPECT_EQ(WorkingFolder::numbers(lines[10])[1], 43800.0);
  EXPECT_EQ(ss().nSat, 0);  // emptied again
}

// States exactly in the equator, read from the satellite list, are predicted
// from where they are: each ephemeris starts at its state and stays within a
// metre of that of the same state tilted by 1e-9 km/s over the day.
TEST_F(DriverTest, ScenarioPredictionOfEquatorialCartesianStates) {
  WorkingFolder folder;
  WorkingFolder::write("files/input/object_satelliteScenario.txt", "60000 0\n60\n1440\n3\nday\n");
  const struct {
    const char* name;
    const char* state;
    const char* tilted;
  } cases[] = {
      {"GSO", "42164.0 0.0 0.0 0.0 3.074697 0.0", "42164.0 0.0 0.0 0.0 3.074697 1e-9"},
      {"AT45", "29814.4503 29814.4503 0.0 -2.174139 2.174139 0.0",
       "29814.4503 29814.4503 0.0 -2.174139 2.174139 1e-9"},
      {"LEO", "7000 0 0 0 7.621514 0", "7000 0 0 0 7.621514 1e-9"},
  };
  std::string list = "6\n";
  int number = 0;
  for (const auto& c : cases) {
    for (const char* state : {c.state, c.tilted}) {
      ++number;
      list += std::to_string(number) + "\n" + c.name + (state == c.tilted ? "-TILTED" : "") +
              "\nMJD\n60000 0\nCartesian\n" + state +
              "\n0.0 0.02 2.2 0.02 15 150\n2  0 0 0 0 0 0 0 0\n";
    }
  }
  WorkingFolder::write("files/input/object_satellites.txt", list);
  EXPECT_EQ(runStopping(demoScenarioPrediction), kExitNormal);
  const std::string text = take();
  EXPECT_TRUE(endsWith(text, " 6 ephemeris files written, 0 failed.\n"
                             "  ^_^ finished. results are saved in text files.\n \n"))
      << text;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = std::string("files/output/eph/sat_cartesian_") + c.name;
    const auto lines = WorkingFolder::lines(file + ".txt");
    const auto twinLines = WorkingFolder::lines(file + "-TILTED.txt");
    ASSERT_EQ(lines.size(), 1441u);
    ASSERT_EQ(twinLines.size(), 1441u);
    const std::vector<double> given = WorkingFolder::numbers(c.state);
    const std::vector<double> first = WorkingFolder::numbers(lines[0]);
    ASSERT_EQ(first.size(), 8u);
    for (std::size_t k = 0; k < 6; ++k) EXPECT_NEAR(first[k + 2], given[k], 1e-6) << k;
    double farthest = 0.0;  // km
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::vector<double> point = WorkingFolder::numbers(lines[i]);
      const std::vector<double> twin = WorkingFolder::numbers(twinLines[i]);
      ASSERT_EQ(point.size(), 8u);
      ASSERT_EQ(twin.size(), 8u);
      farthest = std::max(farthest, std::hypot(point[2] - twin[2], point[3] - twin[3],
                                               point[4] - twin[4]));
    }
    EXPECT_LT(farthest, 1e-3);
  }
}

TEST_F(DriverTest, ObservationSimulationWritesEveryAccessOfTheSamples) {
  WorkingFolder folder({"object_satelliteScenario.txt", "object_satellites.txt",
                        "object_stations.txt", "object_accesses.txt"});
  runReturning(demoObservationSimulation);
  const std::string text = take();
  EXPECT_EQ(text.substr(0, 34), " simulating observational data...\n");
  for (const char* name : {"LEO-DRAG", "MEO-NAV", "GSO-COM"})
    EXPECT_EQ(WorkingFolder::lines(std::string("files/output/eph/sat_cartesian_") + name + ".txt")
                  .size(),
              1441u)
        << name;
  int files = 0;
  for (const auto& entry : fs::directory_iterator("files/output/obsData")) {
    ++files;
    EXPECT_NE(text.find("observation data is saved into files/output/obsData/" +
                        entry.path().filename().string()),
              std::string::npos)
        << entry.path();
  }
  EXPECT_EQ(files, 13);  // one file per access of the sample list
  EXPECT_EQ(ss().nAcc, 0);
}

// Runs the driver in a child process whose files may not grow beyond
// limitBytes; returns the child's exit status and its console output.
int runUnderFileSizeLimit(void (*driver)(), rlim_t limitBytes, std::string& console) {
  const std::string consoleFile = "child_console.txt";
  const pid_t child = ::fork();
  if (child == 0) {
    std::ostringstream text;
    setConsole(&text);
    struct rlimit limit {limitBytes, limitBytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    int status = 0;
    {
      StopGuard guard;
      try {
        driver();
      } catch (const ProcessStopped& stop) {
        status = stop.status;
      }
    }
    // The limit ends here: the console is written under the parent's.
    struct rlimit none {RLIM_INFINITY, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &none);
    std::ofstream(consoleFile) << text.str();
    ::_exit(status);
  }
  int status = -1;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  console = WorkingFolder::read(consoleFile);
  fs::remove(consoleFile);
  return WEXITSTATUS(status);
}

// The files under the folder whose names hold ".partial-": none may stay.
std::vector<std::string> temporaryFiles(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(folder, error))
    if (entry.path().filename().string().find(".partial-") != std::string::npos)
      found.push_back(entry.path().string());
  return found;
}

// Under a file-size limit of 100 KiB the sample's ephemeris files (233,442
// bytes each) cannot be written: each keeps the file it replaced, the run
// says that none was written and ends with status 1; observation files that
// fit are written, the others keep their earlier files.
TEST_F(DriverTest, ProductsBeyondAFileSizeLimitKeepTheEarlierFilesAndFailTheRun) {
  WorkingFolder folder({"object_satelliteScenario.txt", "object_satellites.txt",
                        "object_stations.txt", "object_accesses.txt"});
  const std::vector<std::string> satellites = {"LEO-DRAG", "MEO-NAV", "GSO-COM"};
  auto ephemerisFile = [](const std::string& name) {
    return "files/output/eph/sat_cartesian_" + name + ".txt";
  };
  for (const std::string& name : satellites) WorkingFolder::write(ephemerisFile(name), "earlier\n");
  WorkingFolder::write("files/output/obsData/access_LEO-DRAG_none.txt", "earlier\n");

  std::string console;
  EXPECT_EQ(runUnderFileSizeLimit(demoScenarioPrediction, 102400, console), kExitFailure);
  for (const std::string& name : satellites) {
    EXPECT_EQ(WorkingFolder::read(ephemerisFile(name)), "earlier\n") << name;
    EXPECT_NE(console.find(" Error @saveEphemeris: cannot write ./" + ephemerisFile(name) + ": "),
              std::string::npos)
        << console;
  }
  EXPECT_TRUE(endsWith(console,
                       " 0 ephemeris files written, 3 failed.\n"
                       " Error @demoScenarioPrediction: not every product was written.\n"))
      << console;
  EXPECT_EQ(temporaryFiles("files"), std::vector<std::string>());

  // The observation files: the navigation data of the LEO (202,102 bytes)
  // does not fit, the passes over Graz (1,221 bytes) do.
  EXPECT_EQ(runUnderFileSizeLimit(demoObservationSimulation, 102400, console), kExitFailure);
  EXPECT_EQ(WorkingFolder::read("files/output/obsData/access_LEO-DRAG_none.txt"), "earlier\n");
  EXPECT_NE(console.find(" Error @saveData: cannot write "
                         "files/output/obsData/access_LEO-DRAG_none.txt: "),
            std::string::npos)
      << console;
  EXPECT_EQ(console.find("saved into files/output/obsData/access_LEO-DRAG_none.txt"),
            std::string::npos)
      << console;
  EXPECT_EQ(WorkingFolder::lines("files/output/obsData/access_LEO-DRAG_Graz.txt").size(), 27u);
  EXPECT_NE(console.find(" 0 ephemeris files written, 3 failed.\n"
                         " 9 observation files written, 4 failed.\n"
                         " Error @demoObservationSimulation: not every product was written.\n"),
            std::string::npos)
      << console;
  EXPECT_EQ(temporaryFiles("files"), std::vector<std::string>());

  // The two-body self-test's one day (233,442 bytes) fails the same way.
  WorkingFolder::write("files/output/eph.txt", "earlier\n");
  EXPECT_EQ(runUnderFileSizeLimit(testTwoBodySatellite, 102400, console), kExitFailure);
  EXPECT_EQ(WorkingFolder::read("files/output/eph.txt"), "earlier\n");
  EXPECT_NE(console.find(" Error @saveEphemeris: cannot write files/output/eph.txt: "),
            std::string::npos)
      << console;
  EXPECT_EQ(temporaryFiles("files"), std::vector<std::string>());

  // Without the limit every product is written and the run ends well.
  runReturning(demoObservationSimulation);
  EXPECT_NE(take().find(" 3 ephemeris files written, 0 failed.\n"
                        " 13 observation files written, 0 failed.\n"),
            std::string::npos);
  for (const std::string& name : satellites)
    EXPECT_EQ(WorkingFolder::lines(ephemerisFile(name)).size(), 1441u) << name;
}

// A refused record of an input list fails the run, though every product
// asked for that could be made was written.
TEST_F(DriverTest, ARefusedRecordFailsTheRun) {
  WorkingFolder folder;
  WorkingFolder::write("files/input/object_satelliteScenario.txt", kShortScenario);
  WorkingFolder::write(
      "files/input/object_satellites.txt",
      std::string("2\n") + (kOneSatellite + 2) +
          "2\nLOW\nMJD\n60000 43200\nKepler\n3000.0 0.001 45 10 20 30\n"
          "0.0 0.02 2.2 0.02 15 150\n2  0 0 0 0 0 0 0 0\n");
  EXPECT_EQ(runStopping(demoScenarioPrediction), kExitFailure);
  const std::string text = take();
  EXPECT_NE(text.find(", line 15: the orbit's perigee lies inside the Earth (perigee radius "
                      "2997.000 km); satellite 2 (LOW) keeps its place but is not used.\n"),
            std::string::npos)
      << text;
  EXPECT_TRUE(endsWith(text,
                       " 1 ephemeris files written, 1 failed.\n"
                       " Error @demoScenarioPrediction: not every product was written; 1 input "
                       "record was refused.\n"))
      << text;
  EXPECT_EQ(WorkingFolder::lines("files/output/eph/sat_cartesian_TEST-SAT.txt").size(), 11u);
  EXPECT_EQ(ss().nSat, 0);
}

const std::vector<std::string> kOdInputs = {
    "object_satelliteScenario.txt",       "object_satellites.txt",
    "object_stations.txt",                "object_accesses.txt",
    "setting_orbitDetermination.txt",     "obsData_access_LEO-DRAG_Graz.txt",
    "obsData_access_LEO-DRAG_Greenbelt.txt", "obsData_access_LEO-DRAG_none.txt",
    "obsData_access_MEO-NAV_Graz.txt",    "obsData_access_MEO-NAV_Yarragadee.txt",
    "obsData_truth.txt"};

class OrbitDeterminationDemoTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    resetODs1();
    resetOdResidual();
    resetAtmosphere();
  }
  void TearDown() override {
    resetODs1();
    resetOdResidual();
    DriverTest::TearDown();
  }
};

TEST_F(OrbitDeterminationDemoTest, EstimatedOrbitsOfTheSamplesMatchTheirTrueOrbits) {
  WorkingFolder folder(kOdInputs);
  runReturning(demoOrbitDetermination);
  const std::string text = take();
  EXPECT_EQ(endOf(text, 50), " precise ephemeris are saved in files/output/eph/\n");
  EXPECT_TRUE(fs::exists("files/output/log_batchOD.txt"));
  // Only the estimated satellites 1 and 2 are predicted.
  EXPECT_FALSE(fs::exists("files/output/eph/sat_cartesian_GSO-COM.txt"));
  // Their first points against the true initial states that the sample
  // observations were made from (independently of the library), within five
  // of the standard deviations that the noise gives the estimate: lines
  // "<number> <name> state x y z vx vy vz" and "... state_sigma ...".
  std::map<std::string, std::vector<double>> truth;
  for (const std::string& line : WorkingFolder::lines("files/input/obsData_truth.txt")) {
    std::istringstream fields(line);
    std::string number, name, kind;
    fields >> number >> name >> kind;
    if (number.empty() || number[0] == '#') continue;
    for (double value; fields >> value;) truth[name + " " + kind].push_back(value);
  }
  for (const char* name : {"LEO-DRAG", "MEO-NAV"}) {
    const auto lines =
        WorkingFolder::lines(std::string("files/output/eph/sat_cartesian_") + name + ".txt");
    ASSERT_EQ(lines.size(), 1441u) << name;
    const std::vector<double> first = WorkingFolder::numbers(lines[0]);
    ASSERT_EQ(first.size(), 8u);
    EXPECT_EQ(first[0], 59366.0);
    EXPECT_EQ(first[1], 0.0);
    const std::vector<double>& state = truth[std::string(name) + " state"];
    const std::vector<double>& sigma = truth[std::string(name) + " state_sigma"];
    ASSERT_EQ(state.size(), 6u) << name;
    ASSERT_EQ(sigma.size(), 6u) << name;
    for (int k = 0; k < 6; ++k)
      EXPECT_LT(std::fabs(first[2 + static_cast<std::size_t>(k)] - state[static_cast<std::size_t>(k)]),
                5.0 * sigma[static_cast<std::size_t>(k)])
          << name << " " << k;
  }
}

// Settings that are refused (a method that estimates nothing among them),
// a listed observation file that cannot be read (named, and nothing is
// estimated from the rest), and a run that ends without an estimate
// (azimuths counted from south in the sample's files: the fit cannot
// settle) end with status 1 and write no ephemeris.
TEST_F(OrbitDeterminationDemoTest, NothingEstimatedOrRefusedSettings) {
  WorkingFolder folder(kOdInputs);
  const std::string refused =
      " Error @demoOrbitDetermination: the settings of files/input/setting_orbitDetermination.txt "
      "are refused; nothing is estimated.\n";
  const std::string noEstimate =
      " Error @demoOrbitDetermination: the orbit determination ended without an estimate; no "
      "ephemeris is predicted.\n";
  const std::string sample = WorkingFolder::read("files/input/setting_orbitDetermination.txt");
  std::string missingFile = sample;
  const std::string listed = "files/input/obsData_access_MEO-NAV_Yarragadee.txt";
  missingFile.replace(missingFile.find(listed), listed.size(), "files/input/gone.txt");
  const struct {
    std::string settings;
    std::string message;
    bool azimuthsFromSouth;
  } cases[] = {
      {"sat_num = 0\nstation_num = 0\naccess_num = 0\nmethod = KF\n", refused, false},
      {"sat_num = 1\nsat_NO = 7\nmethod = batch\n", refused, false},
      {"sat_num = 1\nsat_NO = 1\nstation_num = 0\naccess_num = 0\nmethod = foo\n", refused, false},
      {missingFile,
       " error @readObsData_OD\n observation file files/input/gone.txt of access 4 "
       "(access_MEO-NAV_Yarragadee) does not exist; it is not read.\n Error "
       "@demoOrbitDetermination: 1 listed observation file was not read; nothing is estimated.\n",
       false},
      {sample, noEstimate, true},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.settings.substr(0, 40));
    resetODs1();
    resetOdResidual();
    WorkingFolder::write("files/input/setting_orbitDetermination.txt", item.settings);
    if (item.azimuthsFromSouth) {
      // The LEO's optical and radar azimuths counted from south.
      for (const char* name : {"files/input/obsData_access_LEO-DRAG_Graz.txt",
                               "files/input/obsData_access_LEO-DRAG_Greenbelt.txt"}) {
        std::string text;
        for (const std::string& line : WorkingFolder::lines(name)) {
          std::vector<double> values = WorkingFolder::numbers(line);
          if (values.size() < 4) {
            text += line + "\n";
            continue;
          }
          values[2] = std::fmod(values[2] + 180.0, 360.0);
          for (double value : values) text += " " + std::to_string(value);
          text += "\n";
        }
        WorkingFolder::write(name, text);
      }
    }
    EXPECT_EQ(runStopping(demoOrbitDetermination), kExitFailure);
    const std::string text = take();
    EXPECT_EQ(endOf(text, item.message.size()), item.message);
    EXPECT_FALSE(fs::exists("files/output/eph"));
    EXPECT_EQ(ss().nSat, 0);
    EXPECT_EQ(fs::exists("files/output/log_batchOD.txt"), item.azimuthsFromSouth);
    if (item.azimuthsFromSouth) {
      EXPECT_NE(text.find(" error @orbit_determination_batch\n the orbit determination failed: "),
                std::string::npos);
      const auto log = WorkingFolder::lines("files/output/log_batchOD.txt");
      ASSERT_FALSE(log.empty());
      EXPECT_EQ(log.back().rfind(" the orbit determination failed: ", 0), 0u) << log.back();
    }
  }
}

// A scenario of 0 steps is the start alone in every driver: the prediction
// writes it (the satellite's own state, given at the start); the simulation
// and the orbit determination, which interpolate between epochs, refuse at
// once naming the line of the count; the element-table driver, whose count
// is of epochs, writes one epoch for 1 and refuses 0.
TEST_F(DriverTest, ScenarioOfZeroStepsInEveryDriver) {
  WorkingFolder folder({"object_stations.txt", "object_accesses.txt", "obsData_truth.txt",
                        "setting_orbitDetermination.txt"});
  const char* const zeroSteps = "60000 43200\n60\n0\n3\none epoch\n";
  WorkingFolder::write("files/input/object_satelliteScenario.txt", zeroSteps);
  WorkingFolder::write("files/input/object_satellites.txt",
                       "1\n1\nONE\nMJD\n60000 43200\nCartesian\n7000 0 0 0 7.5 0.1\n"
                       "0 0.02 2.2 0.02 15 150\n2  0 0 0 0 0 0 0 0\n");
  EXPECT_EQ(runStopping(demoScenarioPrediction), kExitNormal);
  std::string text = take();
  EXPECT_TRUE(endsWith(text, " 1 ephemeris files written, 0 failed.\n"
                             "  ^_^ finished. results are saved in text files.\n \n"))
      << text;
  const auto lines = WorkingFolder::lines("files/output/eph/sat_cartesian_ONE.txt");
  ASSERT_EQ(lines.size(), 1u);
  const std::vector<double> expected = {60000.0, 43200.0, 7000.0, 0.0, 0.0, 0.0, 7.5, 0.1};
  const std::vector<double> values = WorkingFolder::numbers(lines[0]);
  ASSERT_EQ(values.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_NEAR(values[k], expected[k], 1e-6) << k;
  fs::remove_all("files/output");

  const std::string refusal =
      "file files/input/object_satelliteScenario.txt, line 3: the series of 0 steps has one "
      "epoch, and the satellites' ephemerides are interpolated between two at least; ";
  EXPECT_EQ(runStopping(demoObservationSimulation), kExitFailure);
  text = take();
  EXPECT_TRUE(endsWith(text, " epoch number:  0\n \n Error @demoObservationSimulation: " + refusal +
                                 "nothing is simulated.\n"))
      << text;
  resetODs1();
  EXPECT_EQ(runStopping(demoOrbitDetermination), kExitFailure);
  text = take();
  EXPECT_TRUE(endsWith(text, " Error @demoOrbitDetermination: " + refusal +
                                 "nothing is estimated.\n"))
      << text;
  EXPECT_FALSE(fs::exists("files/output"));
  resetODs1();

  WorkingFolder::write("files/input/kpl0_ana.txt",
                       "25544  60410.5  2024-04-10  12:00:00  6790.0  0.0005  51.6  100.0  30.0  "
                       "40.0\n");
  EXPECT_EQ(runStopping(demoElementTablePrediction), kExitFailure);
  EXPECT_NE(take().find(" Error @demoElementTablePrediction: file "
                        "files/input/object_satelliteScenario.txt, line 3: the number of epochs 0 "
                        "is outside 1 to 2000001"),
            std::string::npos);
  EXPECT_FALSE(fs::exists("files/output"));
  WorkingFolder::write("files/input/object_satelliteScenario.txt", "60000 43200\n60\n1\ndemo\n");
  EXPECT_EQ(runStopping(demoElementTablePrediction), kExitNormal);
  EXPECT_TRUE(endsWith(take(), " 1 ephemeris files written, 0 failed.\n"));
  EXPECT_EQ(WorkingFolder::lines("files/output/eph/sat_cartesian_25544.txt").size(), 1u);
}

// A driver whose satellite or access list is missing, is no regular file or
// holds no record ends with status 1 naming the list, before anything is
// predicted or written. A list that is there but no regular file is refused
// by the driver alone, in its own words.
const char* const kFifo = "<a FIFO>";

TEST_F(DriverTest, ListsThatGiveNothingFailTheDriverNamingThem) {
  WorkingFolder folder({"object_stations.txt", "object_accesses.txt",
                        "setting_orbitDetermination.txt"});
  WorkingFolder::write("files/input/object_satelliteScenario.txt", kShortScenario);
  const std::string satellites = "files/input/object_satellites.txt";
  const std::string accesses = "files/input/object_accesses.txt";
  const std::string accessText = WorkingFolder::read(accesses);
  // Three satellites, so that the sample's accesses find their ends.
  std::string threeSatellites = "3\n";
  for (int k = 1; k <= 3; ++k)
    threeSatellites += std::to_string(k) + "\nS" + std::to_string(k) +
                       "\nMJD\n60000 43200\nKepler\n" + std::to_string(7000 + 1000 * k) +
                       " 0.001 45 10 20 30\n0.0 0.02 2.2 0.02 15 150\n2  0 0 0 0 0 0 0 0\n";
  struct Case {
    void (*driver)();
    const char* name;
    std::string list;      // the list made missing, a folder, a FIFO or empty
    const char* contents;  // nullptr: missing; "": a folder; kFifo; else the text
    std::string message;
  };
  const Case cases[] = {
      {demoScenarioPrediction, "demoScenarioPrediction", satellites, nullptr,
       "the satellite list " + satellites + " does not exist; nothing is predicted."},
      {demoScenarioPrediction, "demoScenarioPrediction", satellites, "",
       "the satellite list " + satellites + " is not a regular file; nothing is predicted."},
      {demoScenarioPrediction, "demoScenarioPrediction", satellites, kFifo,
       "the satellite list " + satellites + " is not a regular file; nothing is predicted."},
      {demoObservationSimulation, "demoObservationSimulation", satellites, "",
       "the satellite list " + satellites + " is not a regular file; nothing is simulated."},
      {demoOrbitDetermination, "demoOrbitDetermination", accesses, kFifo,
       "the access list " + accesses + " is not a regular file; nothing is estimated."},
      {demoScenarioPrediction, "demoScenarioPrediction", satellites, "0\n",
       "the satellite list " + satellites + " holds no satellite; nothing is predicted."},
      {demoObservationSimulation, "demoObservationSimulation", accesses, nullptr,
       "the access list " + accesses + " does not exist; nothing is simulated."},
      {demoObservationSimulation, "demoObservationSimulation", accesses, "0\n",
       "the access list " + accesses + " holds no access; nothing is simulated."},
      {demoObservationSimulation, "demoObservationSimulation", satellites, nullptr,
       "the satellite list " + satellites + " does not exist; nothing is simulated."},
      {demoOrbitDetermination, "demoOrbitDetermination", accesses, nullptr,
       "the access list " + accesses + " does not exist; nothing is estimated."},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.message);
    resetSatelliteScenario();
    resetODs1();
    fs::remove_all(satellites);
    fs::remove_all(accesses);
    WorkingFolder::write(satellites, threeSatellites);
    WorkingFolder::write(accesses, accessText);
    fs::remove_all(item.list);
    const bool folderOrFifo =
        item.contents != nullptr && (*item.contents == '\0' || item.contents == kFifo);
    if (item.contents != nullptr && *item.contents == '\0') fs::create_directory(item.list);
    if (item.contents == kFifo) {
      ASSERT_EQ(::mkfifo(item.list.c_str(), 0600), 0);
    }
    if (item.contents != nullptr && !folderOrFifo) WorkingFolder::write(item.list, item.contents);
    EXPECT_EQ(runStopping(item.driver), kExitFailure);
    const std::string text = take();
    EXPECT_TRUE(endsWith(text, std::string(" Error @") + item.name + ": " + item.message + "\n"))
        << endOf(text, 400);
    if (folderOrFifo) {
      EXPECT_EQ(text.find(item.list), text.rfind(item.list)) << text;
      EXPECT_EQ(text.find("does not exist"), std::string::npos) << text;
    }
    EXPECT_EQ(text.find("orbit prediction for"), std::string::npos);
    EXPECT_FALSE(fs::exists("files/output"));
    EXPECT_EQ(ss().nSat, 0);
  }
  resetODs1();
}

TEST_F(DriverTest, ElementTableSatellitesAreNamedAfterTheirCatalogueNumbers) {
  WorkingFolder folder;
  WorkingFolder::write("files/input/object_satelliteScenario.txt", kShortScenario);
  const std::vector<std::string> names = {"25544", "43013", "24876"};
  WorkingFolder::write("files/input/kpl0_ana.txt",
                       "25544  60410.5  2024-04-10  12:00:00  6790.0  0.0005  51.6  100.0  30.0  40.0\n"
                       "43013  60410.2  2024-04-10  04:48:00  7204.0  0.0011  98.7  200.0  90.0  10.0\n"
                       "24876  60409.9  2024-04-09  21:36:00  26560.0  0.007  55.0  300.0  50.0  5.0\n");
  EXPECT_EQ(runStopping(demoElementTablePrediction), kExitNormal);
  std::string text = take();
  EXPECT_EQ(text.substr(0, 21), " orbit prediction...\n");
  // The scenario file's N epochs from its start; its fourth line became the
  // description and the element form kept its value.
  EXPECT_EQ(ss().ts.nEpoch, 10);
  EXPECT_EQ(ss().ts.tStart.day, 60000.0);
  EXPECT_EQ(ss().ts.tStart.sec, 43200.0);
  EXPECT_EQ(ss().text, "3");
  EXPECT_EQ(ss().eleType, 3);
  std::vector<std::string> first;
  for (const std::string& name : names) {
    const std::string file = "files/output/eph/sat_cartesian_" + name + ".txt";
    EXPECT_NE(text.find(" satellite ephemeris is saved into file : ./" + file), std::string::npos);
    ASSERT_EQ(WorkingFolder::lines(file).size(), 10u) << name;
    first.push_back(WorkingFolder::read(file));
    fs::remove(file);
  }
  EXPECT_TRUE(endsWith(text, " 3 ephemeris files written, 0 failed.\n")) << text;
  // The epoch, date and time columns have no effect; a line that is no
  // elliptic orbit, or whose perigee lies inside the Earth, is reported and
  // passed over, and the run ends with status 1.
  WorkingFolder::write("files/input/kpl0_ana.txt",
                       "25544  50000.0  2000-01-01  00:00:00  6790.0  0.0005  51.6  100.0  30.0  40.0\n"
                       "99999  60410.0  2024-04-10  00:00:00  7000.0  1.2  10.0  0.0  0.0  0.0\n"
                       "43013  1.0  1858-11-18  00:00:00  7204.0  0.0011  98.7  200.0  90.0  10.0\n"
                       "88888  60410.0  2024-04-10  00:00:00  3000.0  0.01  10.0  0.0  0.0  0.0\n"
                       "24876  60409.9  xx  yy  26560.0  0.007  55.0  300.0  50.0  5.0\n");
  EXPECT_EQ(runStopping(demoElementTablePrediction), kExitFailure);
  text = take();
  EXPECT_NE(text.find(" Error @demoElementTablePrediction: file files/input/kpl0_ana.txt, line 2: "
                      "the elements are not those of an elliptic orbit; the line is skipped.\n"),
            std::string::npos);
  EXPECT_NE(text.find(" Error @demoElementTablePrediction: file files/input/kpl0_ana.txt, line 4: "
                      "the orbit's perigee lies inside the Earth (perigee radius 2970.000 km); "
                      "the line is skipped.\n"),
            std::string::npos);
  EXPECT_TRUE(endsWith(text,
                       " 3 ephemeris files written, 0 failed.\n"
                       " Error @demoElementTablePrediction: 2 input records were refused.\n"))
      << text;
  EXPECT_FALSE(fs::exists("files/output/eph/sat_cartesian_99999.txt"));
  EXPECT_FALSE(fs::exists("files/output/eph/sat_cartesian_88888.txt"));
  for (std::size_t k = 0; k < names.size(); ++k)
    EXPECT_EQ(WorkingFolder::read("files/output/eph/sat_cartesian_" + names[k] + ".txt"), first[k])
        << names[k];
}

TEST_F(DriverTest, ShippedElementTableHoldsTenObjectsOfDifferentClasses) {
  TYPE_T epoch;
  epoch.setMJD(59366.0, 0.0);
  const std::vector<TYPE_SATELLITE> satellites = loadElementTable("files/input/kpl0_ana.txt", epoch);
  EXPECT_EQ(take(), "");
  ASSERT_EQ(satellites.size(), 10u);
  EXPECT_EQ(satellites[0].name, "25544");  // the ISS first
  int low = 0, navigation = 0, geosynchronous = 0, molniya = 0;
  for (const TYPE_SATELLITE& satellite : satellites) {
    EXPECT_EQ(satellite.name.size(), 5u);
    const double aKm = satellite.state[0] * 6378.1363;
    const double e = std::hypot(satellite.state[3], satellite.state[4]);
    if (aKm < 8000.0) ++low;
    if (aKm > 25000.0 && aKm < 27000.0 && e < 0.1) ++navigation;
    if (std::fabs(aKm - 42164.0) < 50.0) ++geosynchronous;
    if (e > 0.6) ++molniya;
  }
  EXPECT_EQ(low, 4);
  EXPECT_EQ(navigation, 2);
  EXPECT_EQ(geosynchronous, 2);
  EXPECT_EQ(molniya, 1);
}

TEST_F(DriverTest, ElementTableWithoutTableOrScenarioFile) {
  WorkingFolder folder;
  // No element table, or one without a line: nothing can be predicted, and
  // the run ends with status 1 naming the table.
  WorkingFolder::write("files/input/object_satelliteScenario.txt", kShortScenario);
  EXPECT_EQ(runStopping(demoElementTablePrediction), kExitFailure);
  std::string text = take();
  EXPECT_NE(text.find("get_lines_num"), std::string::npos) << text;
  EXPECT_TRUE(endsWith(text,
                       " Error @demoElementTablePrediction: the element table "
                       "files/input/kpl0_ana.txt does not exist; nothing is predicted.\n"))
      << text;
  EXPECT_EQ(text.find("orbit prediction for"), std::string::npos);
  WorkingFolder::write("files/input/kpl0_ana.txt", "");
  EXPECT_EQ(runStopping(demoElementTablePrediction), kExitFailure);
  text = take();
  EXPECT_TRUE(endsWith(text,
                       " Error @demoElementTablePrediction: the element table "
                       "files/input/kpl0_ana.txt holds no element set; nothing is predicted.\n"))
      << text;
  EXPECT_FALSE(fs::exists("files/output/eph"));

  // A scenario file that is missing or does not read ends the run with
  // status 1 and the file and line named; a missing file is not made.
  struct Case {
    const char* contents;  // nullptr: no file
    const char* message;
  } cases[] = {
      {nullptr, "line 0: the file does not exist."},
      {"60000 43200\n60\n", "line 3: the file ends before the number of epochs."},
      {"60000 43200\nsixty\n10\n3\ndemo\n", "line 2: cannot read the step."},
      {"60000 nan\n60\n10\n3\ndemo\n", "line 1: a value of the start epoch is not finite."},
      {"60000 43200\n60\n10\n", "line 4: the file ends before the description."},
      {"60000 43200\n\n \n0\n10\n3\ndemo\n", "line 4: the step is 0."},  // after blank lines
      {"60000 43200\n1e300\n10\n3\ndemo\n",
       "line 2: the step 1.0E+300 s over 1 intervals spans more than 36525.0 days."},
      {"60000 43200\n86400\n36527\n3\ndemo\n",
       "line 3: the step 86400.0 s over 36526 intervals spans more than 36525.0 days."},
      {"60000 43200\n60\n0\n3\ndemo\n",
       "line 3: the number of epochs 0 is outside 1 to 2000001: a series of no epoch has nothing "
       "to predict."},
      {"2e9 0\n60\n10\n3\ndemo\n",
       "line 1: the start epoch (MJD 2000000000.0) is no date from MJD 0 (1858-11-17) to the year "
       "9999."},
      {"-60000 43200\n60\n10\n3\ndemo\n",
       "line 1: the start epoch (MJD -59999.5) is no date from MJD 0 (1858-11-17) to the year "
       "9999."},
  };
  for (const Case& item : cases) {
    fs::remove("files/input/object_satelliteScenario.txt");
    if (item.contents != nullptr)
      WorkingFolder::write("files/input/object_satelliteScenario.txt", item.contents);
    EXPECT_EQ(runStopping(demoElementTablePrediction), kExitFailure) << item.message;
    text = take();
    EXPECT_NE(text.find(std::string(" Error @demoElementTablePrediction: file "
                                     "files/input/object_satelliteScenario.txt, ") +
                        item.message + "\n"),
              std::string::npos)
        << text;
    if (item.contents == nullptr) {
      EXPECT_FALSE(fs::exists("files/input/object_satelliteScenario.txt"));
    }
  }
}

}  // namespace
}  // namespace astro

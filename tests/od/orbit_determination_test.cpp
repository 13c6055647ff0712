// tests/od/orbit_determination_test.cpp
#include "od/orbit_determination.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/process.h"
#include "core/textio.h"
#include "core/units.h"
#include "orbit/atmosphere.h"

namespace astro {
namespace {

// Tests how an orbit determination setup is built from a text settings file and a scenario of
// satellites. Each test gets a view from scenario(), writes key lines with settings(), runs
// initializeFromFileOD on them, then checks the resulting groups, state vector and covariance, or
// the console text. The view holds pointers into the fixture, so changes made to the satellites or
// accesses after scenario() reach the setup, and the setup can write back to them. The console
// target and the atmosphere live outside the fixture, so they are set before each test and
// restored after it.
class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetAtmosphere();
    setConsole(&out);
    // Process id plus test name keeps test processes running side by side from overwriting each
    // other's settings file.
    folder = std::filesystem::temp_directory_path() /
             ("astro_od_setup_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder);
    start.setMJD(59366.0, 0.0);
    series.createSeries(start, 60.0, 11);
    // Six accesses exist by default; the refusal of access 7 in RefusedSettings depends on this
    // count.
    accesses.resize(6);
  }
  void TearDown() override {
    // The console must let go of the out stream before the fixture, which owns it, is destroyed.
    setConsole(nullptr);
    resetAtmosphere();
    // With an error code argument, remove_all reports a file system failure there instead of
    // throwing, so a leftover folder doesn't fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  // A scenario of three satellites of the element form at the start epoch.
  ScenarioView scenario(int eleType) {
    // Assigning fresh objects drops whatever an earlier call or test step changed. Three is also
    // the limit that makes satellite 4 unknown in RefusedSettings.
    sats.assign(3, TYPE_SATELLITE());
    const std::array<double, 6> orbits[3] = {{6878.0, 0.0012, 97.4, 40.0, 90.0, 0.0},
                                            {26560.0, 0.005, 55.0, 120.0, 30.0, 60.0},
                                            {42164.0, 0.0002, 5.0, 80.0, 10.0, 20.0}};
    for (int k = 0; k < 3; ++k) {
      TYPE_SATELLITE::InitArgs args;
      args.name = "sat" + std::to_string(k + 1);
      args.eleType = eleType;
      sats[static_cast<std::size_t>(k)].sat_init(start, orbits[k], args);
    }
    // The view borrows the fixture's members and owns nothing, so it must not outlive the test.
    ScenarioView view;
    view.eleType = eleType;
    view.ts = &series;
    view.sat = &sats;
    view.sta = &stations;
    view.acc = &accesses;
    return view;
  }

  // Writes the text to one fixed file name and returns its path. A second call replaces the
  // earlier text. The stream is a temporary, closed at the end of its statement, so the file is
  // complete before the path is handed on.
  std::string settings(const std::string& text) {
    const std::string name = (folder / "settings.txt").string();
    std::ofstream(name) << text;
    return name;
  }

  std::ostringstream out;
  std::filesystem::path folder;
  TYPE_T start;
  TYPE_TIMESERIES series;
  std::vector<TYPE_SATELLITE> sats;
  std::vector<TYPE_STATION> stations;
  std::vector<TYPE_ACCESS> accesses;
};

// The satellites are listed as 3 1 2 to show that groups follow the order of sat_NO, not that of
// the scenario. Three satellites with six elements each give 18 variables.
TEST_F(SetupTest, GroupsParametersAndAPrioriCovariance) {
  const ScenarioView view = scenario(1);
  TYPE_ODSCENARIO od;
  ASSERT_TRUE(od.initializeFromFileOD(settings("sat_num = 3\n"
                                               "sat_NO = 3 1 2\n"
                                               "access_num = 0\n"
                                               "keyDrag = 0\n"
                                               "keySRP = 0\n"
                                               "method = batch\n"
                                               "eph_ts = 59366 43200\n"
                                               "eph_step = 30\n"
                                               "eph_nStep = 10.9\n"
                                               "errStd_kpl = 1 0.001 0.01 0.01 0.01 0.01\n"
                                               "errStd_nsg1 = not read\n"),
                                      view));
  EXPECT_EQ(od.nGroup, 3);
  EXPECT_EQ(od.nVar, 18);
  // Variable indices and satellite numbers count from 1, while the C++ containers count from 0:
  // indices 7 to 12 here are X[6] to X[11].
  EXPECT_EQ(od.group[1].idx, (std::vector<int>{7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(od.group[1].satNO, 1);
  EXPECT_EQ(od.group[0].label, VARGROUP_ELEMENTS);
  // Group 0 is satellite 3, hence sats[2]; group 1 is satellite 1, hence sats[0]. The states are
  // copied unchanged, so exact equality holds.
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(od.X[static_cast<std::size_t>(k)], sats[2].state[static_cast<std::size_t>(k)]);
    EXPECT_EQ(od.X[static_cast<std::size_t>(6 + k)], sats[0].state[static_cast<std::size_t>(k)]);
  }
  // The angle deviations are given in degrees and stored as variances in radians: 0.01 degrees is
  // about 1.745e-4 rad, squared about 3.05e-8.
  const double angle = std::pow(0.01 * 0.017453292519943295, 2);
  // The 1 km deviation is divided by the length unit of 6378.1363 km before squaring, giving about
  // 2.46e-8. The second element has no unit, so 0.001 simply becomes 1e-6.
  const double expected[6] = {std::pow(1.0 / 6378.1363, 2), 1e-6, angle, angle, angle, angle};
  // The diagonal is compared with a relative tolerance because its values are tiny; off the
  // diagonal the expected value is 0, so the tolerance is absolute.
  for (int i = 0; i < 18; ++i)
    for (int j = 0; j < 18; ++j)
      EXPECT_NEAR(od.P(i, j), i == j ? expected[i % 6] : 0.0, 1e-12 * (i == j ? expected[i % 6] : 1.0))
          << i << "," << j;
  EXPECT_EQ(od.method, "batch");
  EXPECT_EQ(od.ephTs.day, 59366.0);
  EXPECT_EQ(od.ephTs.sec, 43200.0);
  // The step count is kept as a real number, neither rounded nor cut to 10.
  EXPECT_EQ(od.ephNStep, 10.9);
  EXPECT_EQ(od.epoch.mjd, start.mjd);
}

TEST_F(SetupTest, ObservationFileLists) {
  ScenarioView view = scenario(3);
  // Access 100 has to exist, so that the number limit of 99 is what it meets. That case gives a
  // warning and the setup still succeeds.
  accesses.resize(100);
  TYPE_ODSCENARIO od;
  ASSERT_TRUE(od.initializeFromFileOD(settings("sat_num = 1\nsat_NO = 2\nmethod = batch\n"
                                               "access_num = 4\naccess_NO = 3 4 5 100\n"
                                               "obsDataFN_3_1 = files/a.txt\n"
                                               "obsDataFN_3_2 = files/b.txt\n"
                                               "obsDataFN_4_1 = NONE\n"
                                               "obsDataFN_4_2 = none\n"
                                               "obsDataFN_4_3 = files/c.txt\n"
                                               "obsDataFN_5_1 = files/d.txt\n"),
                                      view));
  // Lists are stored at access number minus 1. Access 3 has two names and ends at the missing
  // third key.
  EXPECT_EQ(od.nObsFile[2], 2);
  EXPECT_EQ(od.obsDataFN[2], (std::vector<std::string>{"files/a.txt", "files/b.txt"}));
  EXPECT_EQ(od.nObsFile[3], 1);  // "NONE" is a name, "none" ends the list
  EXPECT_EQ(od.obsDataFN[3][0], "NONE");
  EXPECT_EQ(od.nObsFile[4], 1);
  EXPECT_NE(out.str().find(" warning @initializeFromFileOD\n accIdx cannot exceed 99, accIdx =  100\n"),
            std::string::npos);
  EXPECT_EQ(od.nVar, 6);
  // The outlier editing factor: the default without its key, silently.
  EXPECT_EQ(od.editFactor, kBatchEditFactor);
  EXPECT_EQ(out.str().find("editFactor"), std::string::npos) << out.str();
  // Setting up the same object again replaces the default factor with the one from the file.
  ASSERT_TRUE(od.initializeFromFileOD(settings("method = batch\neditFactor = 6.5\n"), view));
  EXPECT_EQ(od.editFactor, 6.5);
}

// The satellite starts one second after the reference epoch. Its epoch is overwritten but its
// state is not propagated, so the elements stay the same numbers.
TEST_F(SetupTest, SatelliteEpochIsReplacedByTheReferenceEpoch) {
  ScenarioView view = scenario(3);
  sats[0].epoch.setMJD(59366.0, 1.0);
  const auto state = sats[0].state;
  TYPE_ODSCENARIO od;
  ASSERT_TRUE(od.initializeFromFileOD(settings("sat_num = 1\nsat_NO = 1\nmethod = batch\n"), view));
  EXPECT_EQ(sats[0].epoch.sec, 0.0);
  EXPECT_EQ(sats[0].state, state);
  EXPECT_NE(out.str().find(" warning @SS2ODs\n epochs are different!\n"
                           " satellite's initial epoch is changed to:  59366.0 0.0\n"),
            std::string::npos);
}

TEST_F(SetupTest, DragParameterGoesToTheSatellitesAndBack) {
  ScenarioView view = scenario(3);
  // No density row: drag cannot be estimated.
  TYPE_ODSCENARIO od;
  EXPECT_FALSE(od.initializeFromFileOD(
      settings("sat_num = 1\nsat_NO = 1\nkeyDrag = 1\nmethod = batch\n"), view));
  EXPECT_NE(out.str().find(" error @initializeFromFileOD\n the drag parameter cannot be estimated"),
            std::string::npos);
  EXPECT_EQ(od.nVar, 0);

  // This row is global state; the reset in TearDown keeps it from reaching other tests.
  DensityRow& row = atmosphereState().row;
  row.loaded = true;
  row.r0 = 1.0 + 500.0 / DU;
  row.rho0 = 5e-13 * 4.3430982058260494e-05;
  row.H = 60.0 / DU;
  sats[0].PAR_CD = 2.2;
  sats[0].PAR_DRAG_AREA_MASS = 0.015;
  ASSERT_TRUE(od.initializeFromFileOD(
      settings("sat_num = 1\nsat_NO = 1\nkeyDrag = 1\nmethod = batch\nerrStd_amrDrag = 0.25\n"),
      view));
  EXPECT_EQ(od.group[0].label, VARGROUP_DRAG);
  // Six elements plus one drag parameter, which takes the last place, X[6].
  EXPECT_EQ(od.nVar, 7);
  // Cd (A/m) rho 6378136.3.
  EXPECT_NEAR(od.X[6], 2.2 * 0.015 * 5e-13 * 6378136.3, 1e-12 * od.X[6]);
  // The variance is the square of errStd_amrDrag: 0.25 * 0.25 = 0.0625, with no unit scaling.
  EXPECT_EQ(od.P(6, 6), 0.0625);
  // Clearing the ratio proves that ODS2SS restores it from X[6], by dividing out the density and
  // the drag coefficient, which is still 2.2.
  sats[0].PAR_DRAG_AREA_MASS = 0.0;
  od.ODS2SS(view);
  EXPECT_NEAR(sats[0].PAR_DRAG_AREA_MASS, 0.015, 1e-15);
}

// Rows that lack a method line yet expect another reason also fix the order of checks: those
// refusals must come before the one for the method. The long file name has 12 + 90 + 4 = 106
// characters, just over the limit of 100.
TEST_F(SetupTest, RefusedSettings) {
  ScenarioView view = scenario(3);
  struct Case {
    std::string settings;
    // Matched as the start of the message right after its heading, so a row may give a shortened
    // text.
    const char* reason;
  };
  const Case cases[] = {
      {"sat_num = 101\n", "sat_num must lie in 0 to 100"},
      {"sat_num = -1\n", "sat_num must lie in 0 to 100"},
      {"sat_num = 2\nsat_NO = 1 4\n", "sat_NO names satellite 4, which is not in the scenario"},
      {"sat_num = 2\nsat_NO = 2 2\n", "sat_NO names satellite 2 twice"},
      {"sat_num = 2\nsat_NO = 1 2 3\n", "sat_NO holds more numbers than sat_num = 2"},
      {"station_num = 0\nstation_NO = 1\naccess_num = 1\naccess_NO = 1, 2\n",
       "access_NO holds more numbers than access_num = 1"},
      {"sat_num = 1\nsat_NO = 0\n", "sat_NO names satellite 0"},
      {"station_num = 1\nstation_NO = 1\n", "station_NO names station 1"},
      {"access_num = 101\n", "access_num must lie in 0 to 100"},
      {"access_num = 1\naccess_NO = 0\n", "access_NO holds 0: access numbers count from 1"},
      {"access_num = 1\naccess_NO = 7\nmethod = batch\n",
       "access_NO names access 7, which is not in the scenario"},
      {"access_num = 2\naccess_NO = 1 1\n", "access_NO names access 1 twice"},
      {"sat_num = 1\nsat_NO = 1\nkeySRP = 1\nmethod = batch\n",
       "radiation-pressure parameters cannot be estimated"},
      {"sat_num = 1\nsat_NO = 1\nkeyDrag = 2\nmethod = batch\n",
       "radiation-pressure parameters cannot be estimated"},
      {"method = batch\neph_step = inf\n", "eph_ts, eph_step and eph_nStep must be finite numbers"},
      {"method = batch\neph_step = 0\neph_nStep = 10\n",
       "eph_step is 0 while eph_nStep asks for more than one epoch"},
      // Only the batch method estimates anything: the others, a name in
      // other letters and an absent key are refused before any run.
      {"sat_num = 1\nsat_NO = 1\nmethod = KF\n",
       "method = KF: only the batch method is built; any other would estimate nothing"},
      {"sat_num = 1\nsat_NO = 1\nmethod = squential\n", "method = squential: only the batch"},
      {"sat_num = 1\nsat_NO = 1\nmethod = Batch\n", "method = Batch: only the batch"},
      {"sat_num = 1\nsat_NO = 1\n", "method = None: only the batch"},
      {"method = batch\neditFactor = 5.9\n",
       "editFactor must be 0 (no outlier editing) or at least 6, editFactor = 5.9"},
      {"method = batch\neditFactor = -6\n", "editFactor must be 0"},
      {"method = batch\neditFactor = nan\n", "editFactor must be 0"},
      {"access_num = 1\naccess_NO = 1\nmethod = batch\nobsDataFN_1_1 = files/input/" +
           std::string(90, 'a') + ".txt\n",
       "obsDataFN_1_1 names a file of more than 100 characters: files/input/aaaa"},
  };
  for (const Case& c : cases) {
    // Without emptying the stream, a message from an earlier row could satisfy the search.
    out.str("");
    TYPE_ODSCENARIO od;
    EXPECT_FALSE(od.initializeFromFileOD(settings(c.settings), view)) << c.settings;
    EXPECT_NE(out.str().find(std::string(" error @initializeFromFileOD\n ") + c.reason),
              std::string::npos)
        << out.str();
    // A refused setup leaves the counts at zero, even where the satellite list itself was valid.
    EXPECT_EQ(od.nSat, 0);
    EXPECT_EQ(od.nVar, 0);
  }
  // A value that is no number ends the process with status 1.
  StopGuard guard;
  TYPE_ODSCENARIO od;
  // While the guard is in scope, the stop arrives as an exception carrying the exit status, so the
  // test program survives to check it.
  try {
    od.initializeFromFileOD(settings("sat_num = three\n"), view);
    FAIL() << "no stop";
  } catch (const ProcessStopped& stop) {
    EXPECT_EQ(stop.status, kExitFailure);
  }
}

}  // namespace
}  // namespace astro

/*
 * Drives the process-wide scenario object through its whole path: a scenario file sets the series
 * of epochs, list files append satellites, stations and accesses, orbits are predicted over the
 * series, observations are simulated from the stored ephemerides, and both products are written
 * and read back. The order matters, since the list readers and the prediction work on the series
 * loaded first and the simulation works on the prediction. Tests share one fixture, which resets
 * the scenario around each of them and turns a call into its console text. Most expectations are
 * therefore exact messages, including the line number of the input blamed.
 */
#include "objects/satellitescenario.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <iostream>
#include <filesystem>
#include <thread>

#include "core/errorheap.h"
#include "core/process.h"
#include "core/strings.h"
#include "orbit/atmosphere.h"
#include "orbit/jpl_ephemeris.h"
#include "orbit/two_body.h"
#include "test_support.h"

using astro::ss;
using astro::TYPE_SATELLITESCENARIO;
using astro_test::ConsoleCapture;
using astro_test::writeText;

namespace {

// Degrees to radians. Several angles are compared exactly after multiplication by this constant,
// so changing its last digits can break equality tests as well as tolerance tests.
constexpr double kDeg = 0.017453292519943295;

// GoogleTest builds a new fixture object for each test, so the scratch folder is new each time,
// while the scenario and the error heap live outside the object and have to be reset by hand.
class ScenarioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    astro::resetErrorHeap();
    astro::resetSatelliteScenario();
  }
  void TearDown() override { astro::resetSatelliteScenario(); }

  // The path depends on the name alone. Writing the same name twice in a test replaces the
  // contents and leaves the path returned earlier valid, which several tests use to feed one path
  // with changing text.
  std::string write(const std::string& name, const std::string& text) {
    const std::string file = scratch.file(name);
    writeText(file, text);
    return file;
  }

  // Runs the call and returns its console output; a stop is reported as
  // "[stop N]" at the end.
  template <class Call>
  std::string run(Call call) {
    // Both returns read the text while the capture is still alive, so what was printed before a
    // stop is part of the result. Only ProcessStopped is caught; another exception leaves the
    // helper and fails the test.
    ConsoleCapture console;
    astro::StopGuard guard;
    try {
      call();
    } catch (const astro::ProcessStopped& stopped) {
      return console.text() + "[stop " + std::to_string(stopped.status) + "]";
    }
    return console.text();
  }

  // A scenario of eleType form over 11 epochs from MJD 60000.5.
  void initScenario(int form = 3, int steps = 10) {
    // The start is a day and seconds of the day: 43200 s is half a day, hence 60000.5. N steps
    // give N + 1 epochs, 60 s apart. The console text is dropped, so a stop during this set-up
    // shows only in what the test checks afterwards.
    const std::string file = write("scenario.txt", "60000 43200\n60\n" + std::to_string(steps) +
                                                       "\n" + std::to_string(form) + "\ntest\n");
    run([&] { ss().satelliteScenario_init(file); });
  }

  astro_test::ScratchDir scratch;
};

// One satellite record of a list file.
std::string satelliteRecord(int id, const std::string& name, const std::string& epoch,
                            const std::string& elements,
                            const std::string& forces = "0.5 0.01 2.0 0.03 10 150",
                            const std::string& model = "4 1 0 0 0 0 0 0 0") {
  return std::to_string(id) + "\n" + name + "\n" + epoch + "\n" + elements + "\n" + forces + "\n" +
         model + "\n";
}

// A semi-major axis of 7000 km, no eccentricity, then inclination, node, argument of perigee and
// mean anomaly in degrees. The last two add up to 55 degrees, which the test of element form 3
// relies on.
const char* const kCircular = "Kepler\n7000 0 98 30 45 10";

// Adds to the scenario an access of that name: the navigation receiver of
// satellite 1 (positions and velocities, no station).
astro::TYPE_ACCESS& addNavigationAccess(const std::string& name) {
  ss().satelliteScenario_addAccess(1);
  astro::TYPE_ACCESS& access = ss().acc[0];
  access.name = name;
  access.obsType = 14;
  // Called after the type is set, as the number of values per epoch follows from the type: the
  // access list test gets 6 for type 14 and 2 for type 16.
  access.getNpe();
  access.fromType = 102;
  access.fromIndex = 1;
  return access;
}

// ---------------------------------------------------------------- scenario

TEST_F(ScenarioTest, ScenarioFileSetsTheSeries) {
  // The words after the start and the step stand behind the values and must not disturb the read.
  // The description is 250 characters long to show that 200 are kept.
  const std::string file =
      write("scenario.txt", "60000 43200   start\n60 step\n10\n1\n" + std::string(250, 'd') + "\n");
  const std::string output = run([&] { ss().satelliteScenario_init(file); });
  EXPECT_EQ(
      output,
      " \n  o_o created a satellite scenario\n start time(utc): 2023-02-25 12:00:00.000     \n"
      " interval:  60.0\n epoch number:  10\n \n");
  const auto& series = ss().ts;
  ASSERT_EQ(series.nEpoch, 11);
  EXPECT_EQ(series.epochs.front().mjd, 60000.5);
  EXPECT_EQ(series.epochs.back().day, 60000.0);
  // The last epoch is 43200 + 10 * 60 = 43800 s of the same day. Day and seconds are held apart,
  // so this can be compared exactly, which a sum in days would not promise.
  EXPECT_EQ(series.epochs.back().sec, 43800.0);
  EXPECT_EQ(series.epochs.front().tType, 1);
  EXPECT_EQ(ss().eleType, 1);
  EXPECT_EQ(ss().text, std::string(200, 'd'));

  // A second reading replaces the series instead of extending it: 1 step gives 2 epochs. The empty
  // fifth line counts as an empty description, whereas a file that ends before that line is
  // refused in the next test.
  write("scenario.txt", "60000 0\n60\n1\n3\n\n");
  run([&] { ss().satelliteScenario_init(file); });
  EXPECT_EQ(ss().ts.nEpoch, 2);
  EXPECT_EQ(ss().text, "");
  EXPECT_EQ(ss().interpolationProblem(), "");

  // N = 0: the start alone, whatever the step; the lines of the series are
  // kept for the paths that need two epochs.
  write("scenario.txt", "\n60000 43200\n0\n0\n3\nx\n");
  EXPECT_EQ(run([&] { ss().satelliteScenario_init(file); }),
            " \n  o_o created a satellite scenario\n start time(utc): 2023-02-25 12:00:00.000     \n"
            " interval:  0.0\n epoch number:  0\n \n");
  ASSERT_EQ(ss().ts.nEpoch, 1);
  EXPECT_EQ(ss().ts.epochs.front().mjd, 60000.5);
  // The file opens with a blank line, which the reader skips. The lines kept are those where the
  // values were found, 2, 3 and 4, not the order of the values, so that a later message points to
  // the right place in the file.
  EXPECT_EQ(ss().seriesSource.startLine, 2);
  EXPECT_EQ(ss().seriesSource.stepLine, 3);
  EXPECT_EQ(ss().seriesSource.countLine, 4);
  EXPECT_EQ(ss().interpolationProblem(),
            "file " + file +
                ", line 4: the series of 0 steps has one epoch, and the satellites' ephemerides are "
                "interpolated between two at least");
}

TEST_F(ScenarioTest, BadScenarioFilesStopNamingTheLine) {
  // The expected text leaves out the routine and the file name, which the loop puts in front.
  struct Case {
    const char* text;
    const char* expected;
  };
  // The limits are tried just outside: 36526 steps of one day exceed 36525 days, 30000 - 30001
  // gives MJD -1, and 2973482 + 2 gives 2973484, one day past the last day taken. A start of 0
  // days and -1 s is -1/86400, about -0.0000116 days, and is already too early. A file that ends
  // too soon is blamed on the line where the missing value should have begun.
  const Case cases[] = {
      {"60000 0\n60\n", "line 3: the file ends before the number of steps."},
      {"60000 0\nsixty\n10\n3\nx\n", "line 2: cannot read the step."},
      {"60000 nan\n60\n10\n3\nx\n", "line 1: a value of the start epoch is not finite."},
      {"60000 0\n60\n-1\n3\nx\n", "line 3: the number of steps -1 is outside 0 to 2000000."},
      {"60000 0\n60\n2000001\n3\nx\n",
       "line 3: the number of steps 2000001 is outside 0 to 2000000."},
      // A step that no count can take is blamed on its own line, a span or an
      // end that the count makes too long on the count's.
      {"60000 0\n0\n10\n3\nx\n", "line 2: the step is 0."},
      {"60000 0\n1e300\n1\n3\nx\n",
       "line 2: the step 1.0E+300 s over 1 intervals spans more than 36525.0 days."},
      {"60000 0\n\n1e-9\n10\n3\nx\n",
       "line 3: the step 1.0E-09 s is shorter than 1.0E-06 s: its epochs could not be told "
       "apart."},
      {"60000 0\n-86400\n36526\n3\nx\n",
       "line 3: the step -86400.0 s over 36526 intervals spans more than 36525.0 days."},
      {"30000 0\n-86400\n30001\n3\nx\n",
       "line 3: the series ends (MJD -1.0) outside MJD 0 (1858-11-17) to the year 9999."},
      {"2973482 0\n86400\n2\n3\nx\n",
       "line 3: the series ends (MJD 2973484.0) outside MJD 0 (1858-11-17) to the year 9999."},
      // A start before the day count begins (a slipped sign) or past the year
      // 9999 is refused on its line, before a satellite would be integrated
      // for centuries towards it.
      {"-59366 0\n60\n1440\n3\nx\n",
       "line 1: the start epoch (MJD -59366.0) is no date from MJD 0 (1858-11-17) to the year "
       "9999."},
      {"0 -1\n60\n10\n3\nx\n",
       "line 1: the start epoch (MJD -0.000011574074074074073) is no date from MJD 0 "
       "(1858-11-17) to the year 9999."},
      {"1e300 0\n60\n0\n3\nx\n",
       "line 1: the start epoch (MJD 1.0E+300) is no date from MJD 0 (1858-11-17) to the year "
       "9999."},
      {"60000 0\n60\n10\n2\nx\n", "line 4: the element form 2 is neither 1 nor 3."},
      {"60000 0\n60\n10\n3\n", "line 5: the file ends before the description."},
  };
  const std::string file = scratch.file("scenario.txt");
  // The scenario is not reset between the cases, so each refusal also has to leave the reader able
  // to judge the next file.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    writeText(file, c.text);
    EXPECT_EQ(run([&] { ss().satelliteScenario_init(file); }),
              " Error @satelliteScenario_init: file " + file + ", " + c.expected + "\n[stop 1]");
  }
  const std::string missing = scratch.file("missing.txt");
  EXPECT_EQ(run([&] { ss().satelliteScenario_init(missing); }),
            " Error @satelliteScenario_init: file " + missing + " does not exist.\n[stop 1]");
  // Looking for a missing input must not create an empty one.
  EXPECT_FALSE(std::filesystem::exists(missing));
}

// An empty value (",,", "r*" or a "/" before the last value) leaves its
// target unset: it stops the read with the line instead of taking whatever the
// target held.
TEST_F(ScenarioTest, EmptyValuesStopTheReadNamingTheLine) {
  struct Case {
    const char* routine;
    std::string text;
    std::string expected;
  };
  // In "4 8*" the repeat count stands for eight empty values, so the nine integers of the model
  // line are accounted for but eight are unset. In the calendar epoch the slash ends the read
  // after five of the six values. Two commas in a row leave out the value between them.
  const Case cases[] = {
      {"satelliteScenario_init", "60000 0\n60\n,\n3\nx\n",
       "line 3: a value of the number of steps is empty."},
      {"addSatFromFile", ",\n", "line 1: a value of the number of satellites is empty."},
      {"addSatFromFile", "1\n" + satelliteRecord(1, "A", "MJD\n60000 0", "Kepler\n7000,,98,30,45,10"),
       "line 7: a value of the elements is empty."},
      {"addSatFromFile",
       "1\n" + satelliteRecord(1, "A", "MJD\n60000 0", kCircular, "0.5 0.01 2.0 0.03 10 150",
                               "4 8*"),
       "line 9: a value of the gravity degree and force switches is empty."},
      {"addSatFromFile", "1\n" + satelliteRecord(1, "A", "YMD\n2023 2 25 0 0 /", kCircular),
       "line 5: a value of the calendar epoch is empty."},
      {"addStaFromFile", "1\n1\nGS1\n15.5,,500\n",
       "line 4: a value of the station coordinates is empty."},
      {"addAccFromFile", "1\n1 16 102 101,,1\n", "line 2: a value of the access is empty."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    astro::resetSatelliteScenario();
    // The list readers get a loaded series first, as they would in a run. The scenario reader is
    // tried on a scenario just reset.
    if (std::string(c.routine) != "satelliteScenario_init") initScenario();
    const std::string file = write("list.txt", c.text);
    const std::string output = run([&] {
      const std::string routine = c.routine;
      if (routine == "satelliteScenario_init") ss().satelliteScenario_init(file);
      if (routine == "addSatFromFile") ss().addSatFromFile(file);
      if (routine == "addStaFromFile") ss().addStaFromFile(file);
      if (routine == "addAccFromFile") ss().addAccFromFile(file);
    });
    // The message is searched for and not compared whole, because a routine may print other lines
    // first: the satellite reader opens with a heading of its own.
    EXPECT_NE(output.find(" Error @" + std::string(c.routine) + ": file " + file + ", " +
                          c.expected + "\n[stop 1]"),
              std::string::npos)
        << output;
    // The stop comes before the record joins its list, so no half-filled satellite, station or
    // access is left behind.
    EXPECT_EQ(ss().nSat + ss().nSta + ss().nAcc, 0);
  }
}

// ------------------------------------------------------------------- lists

TEST_F(ScenarioTest, AppendingKeepsTheRecordsHeld) {
  TYPE_SATELLITESCENARIO& scenario = ss();
  EXPECT_EQ(run([&] { scenario.satelliteScenario_addSatellite(0); }), "");
  scenario.satelliteScenario_addSatellite(3);
  // An ephemeris of 7 entries is planted in the first record to show that growing the list carries
  // over what a record already holds, not just its name and number.
  scenario.sat[0].nEph_ = 7;
  scenario.sat[0].ephemeris.resize(7);
  scenario.satelliteScenario_addSatellite(2);
  ASSERT_EQ(scenario.nSat, 5);
  // New satellites are named and numbered by their place in the whole list: after 3 records, the
  // next two become number 4 and number 5.
  EXPECT_EQ(scenario.sat[3].name, "sat4");
  EXPECT_EQ(scenario.sat[4].id, 5);
  EXPECT_EQ(scenario.sat[0].ephemeris.size(), 7u);

  scenario.satelliteScenario_addStation(2);
  EXPECT_EQ(scenario.sta[1].name, "station2");
  scenario.satelliteScenario_addAccess(3);
  ASSERT_EQ(scenario.nAcc, 3);
  // Accesses get no such defaults. Their number stays 0 and their name empty until a list file or
  // the caller sets them.
  EXPECT_EQ(scenario.acc[2].id, 0);
  EXPECT_EQ(scenario.acc[2].name, "");
  EXPECT_EQ(scenario.acc[2].Npe, 2);
  // A negative count of accesses is reported and the run goes on, while the same mistake for
  // satellites or stations stops it, as the loop below shows.
  EXPECT_EQ(run([&] { scenario.satelliteScenario_addAccess(-1); }),
            " Error @satelliteScenario_addAccess: invalid input, n =  -1\n");
  EXPECT_EQ(scenario.nAcc, 3);

  // The two values lie just outside the range of one call, 0 to 100000.
  for (int n : {-1, 100001}) {
    EXPECT_EQ(run([&] { scenario.satelliteScenario_addSatellite(n); }),
              " Error @ subroutine satelliteScenario_addSatellite\n Invalid input, n =  " +
                  std::to_string(n) + "\n[stop 1]");
    EXPECT_EQ(run([&] { scenario.satelliteScenario_addStation(n); }),
              " Invalid input, n =  " + std::to_string(n) + "\n[stop 1]");
  }
  EXPECT_EQ(scenario.nSat, 5);

  // Destroying empties the three lists and starts the numbering again at sat1.
  scenario.satelliteScenario_destroy();
  EXPECT_EQ(scenario.nSat + scenario.nSta + scenario.nAcc, 0);
  scenario.satelliteScenario_addSatellite(2);
  EXPECT_EQ(scenario.sat[0].name, "sat1");
  EXPECT_EQ(scenario.sat[1].name, "sat2");
  // The limit holds for each call and not for the total: 100000 more after 2 are accepted.
  scenario.satelliteScenario_addSatellite(100000);
  EXPECT_EQ(scenario.nSat, 100002);
}

TEST_F(ScenarioTest, AccessListing) {
  TYPE_SATELLITESCENARIO& scenario = ss();
  EXPECT_EQ(run([&] { scenario.satelliteScenario_showAccesses(); }),
            " \n There are none access.\n");
  scenario.satelliteScenario_addSatellite(2);
  scenario.sat[1].name = "LEO-A";
  scenario.satelliteScenario_addStation(1);
  scenario.sta[0].name = "GS-1";
  scenario.satelliteScenario_addAccess(2);
  scenario.acc[0].fromType = 102;
  scenario.acc[0].fromIndex = 2;
  scenario.acc[0].toType = 101;
  scenario.acc[0].toIndex = 1;
  // Biases are held in Earth radii and listed in metres: 1.0e-6 * 6378.1363 km is 6.378 m.
  scenario.acc[0].bias[0] = 1.0e-6;
  scenario.acc[1].fromType = 102;
  scenario.acc[1].fromIndex = 9;  // no such satellite
  scenario.acc[1].toType = 7;
  const std::string pad(20, ' ');
  // Pads to the 20 characters of a column. The text must not be longer than that, since the
  // unsigned difference would wrap to a huge length.
  auto left = [](const std::string& text) { return text + std::string(20 - text.size(), ' '); };
  // The second access shows the fallbacks. Satellite 9 does not exist, so its name is "unKnown"
  // though its type is still listed as satellite; end kind 7 has neither a known name nor a known
  // type. The two fallback words differ in one capital letter, and the comparison is exact.
  EXPECT_EQ(run([&] { scenario.satelliteScenario_showAccesses(); }),
            " \nThere are   2 accesses:\n"
            "  NO             from name               to name             from type  "
            "             to type                bias/m\n"
            "  --  --------------------  --------------------  --------------------  "
            "--------------------  --------------------\n"
            "   1  " +
                left("LEO-A") + "  " + left("GS-1") + "  " + left("satellite") + "  " +
                left("station") + "                 6.378\n" + "   2  " + left("unKnown") + "  " +
                left("unKnown") + "  " + left("satellite") + "  " + left("unknown") +
                "                 0.000\n \n");

  // 2 + 23 = 25 accesses. Without an argument the listing ends after number 20 with a line of
  // dots; with true it goes on to number 25 and has no dots.
  scenario.satelliteScenario_addAccess(23);
  std::string listing = run([&] { scenario.satelliteScenario_showAccesses(); });
  EXPECT_NE(listing.find("\n  20  "), std::string::npos);
  EXPECT_EQ(listing.find("\n  21  "), std::string::npos);
  EXPECT_EQ(listing.substr(listing.size() - 9), "\n  ...\n \n");
  listing = run([&] { scenario.satelliteScenario_showAccesses(true); });
  EXPECT_NE(listing.find("\n  25  "), std::string::npos);
  EXPECT_EQ(listing.find(" ..."), std::string::npos);
}

// ------------------------------------------------------- satellite lists

TEST_F(ScenarioTest, EpochKindsElementsAndForces) {
  // The same list is read under both element forms, because the scenario's form decides how the
  // elements are stored in each satellite.
  for (int form : {1, 3}) {
    SCOPED_TRACE(form);
    astro::resetSatelliteScenario();
    initScenario(form);
    // The first three records give one instant in three ways: JD 2460000.5 - 2400000.5 = MJD
    // 60000, which is 25 February 2023 at 0 h. The fourth name is quoted so that it can hold a
    // blank.
    const std::string file =
        write("sats.txt", "4\n" + satelliteRecord(11, "S1", "MJD\n60000 0", kCircular) +
                              satelliteRecord(12, "S2", "JD\n2460000.5", kCircular) +
                              satelliteRecord(13, "S3", "YMD\n2023 2 25 0 0 0", kCircular) +
                              satelliteRecord(14, "'S 4'", "YMD\n2023 2 25 12 30 15",
                                              "Cartesian\n7000 0 0 0 7.546 0"));
    const std::string output = run([&] { ss().addSatFromFile(file); });
    ASSERT_EQ(ss().nSat, 4) << output;
    for (int k = 0; k < 3; ++k) {
      const astro::TYPE_T& epoch = ss().sat[static_cast<std::size_t>(k)].epoch;
      EXPECT_EQ(epoch.tType, 1);
      EXPECT_EQ(epoch.day, 60000.0);
      EXPECT_EQ(epoch.sec, 0.0);
      EXPECT_EQ(epoch.mjd, 60000.0);
    }
    const astro::TYPE_SATELLITE& s = ss().sat[0];
    EXPECT_EQ(s.id, 11);
    EXPECT_EQ(s.name, "S1");
    EXPECT_EQ(s.eleType, form);
    // The semi-major axis is first in both forms and is held in Earth radii: 7000 / 6378.1363 =
    // 1.0975.
    EXPECT_EQ(s.state[0], 1.0974992804716324);
    // Form 1 keeps the classical order, with inclination third and mean anomaly last. Form 3 has
    // inclination and node second and third, then two eccentricity components, both 0 for this
    // circle, and the sum of perigee argument and mean anomaly, 45 + 10 = 55 degrees. That sum may
    // round, hence the tolerance.
    if (form == 1) {
      EXPECT_EQ(s.state[2], 98 * kDeg);
      EXPECT_EQ(s.state[5], 10 * kDeg);
    } else {
      EXPECT_EQ(s.state[1], 98 * kDeg);
      EXPECT_EQ(s.state[2], 30 * kDeg);
      EXPECT_EQ(s.state[3], 0.0);
      EXPECT_EQ(s.state[4], 0.0);
      EXPECT_NEAR(s.state[5], 55 * kDeg, 1e-15);
    }
    EXPECT_EQ(s.PAR_SRP_REFLECTIVITY, 0.5);
    EXPECT_EQ(s.PAR_SRP_AREA_MASS, 0.01);
    EXPECT_EQ(s.PAR_CD, 2.0);
    EXPECT_EQ(s.PAR_DRAG_AREA_MASS, 0.03);
    EXPECT_EQ(s.PAR_AP, 10.0);
    EXPECT_EQ(s.PAR_F107, 150.0);
    EXPECT_EQ(s.gravityDegree, 4);
    EXPECT_EQ(s.FORCE_TESSERAL, 1);
    EXPECT_EQ(s.propagator, "numerical");
    const astro::TYPE_SATELLITE& cartesian = ss().sat[3];
    EXPECT_EQ(cartesian.name, "S 4");
    EXPECT_EQ(cartesian.epoch.day, 60000.0);
    // 12 h 30 min 15 s is 43200 + 1800 + 15 = 45015 s.
    EXPECT_EQ(cartesian.epoch.sec, 45015.0);
    // The expected value is the semi-major axis from the energy equation, a = r / (2 - r v^2 /
    // mu), divided by the Earth's radius. The tolerance of 2e-4 radii is about 1.3 km.
    EXPECT_NEAR(cartesian.state[0],
                7000.0 / (2.0 - 7000.0 * 7.546 * 7.546 / 398600.4415) / 6378.1363, 2e-4);
    EXPECT_NE(output.find(" o_o added a satellite.\n ----"), std::string::npos);
  }
  // A scenario form without a reader: the satellite keeps its place, unusable.
  ss().eleType = 2;
  const std::string one =
      write("one.txt", "1\n" + satelliteRecord(6, "S6", "MJD\n60000 0", kCircular));
  EXPECT_NE(
      run([&] { ss().addSatFromFile(one); })
          .find(" unfinished part! @addSatFromFile\n ss%eleType =  2\n Error @addSatFromFile: "
                "file " +
                one +
                ", line 7: the scenario's element form 2 is neither 1 nor 3; satellite 5 (S6) "
                "keeps its place but is not used.\n"),
      std::string::npos);
  // The record still takes place 5, so the numbers by which accesses and predictions refer to
  // later satellites do not shift.
  ASSERT_EQ(ss().nSat, 5);
  EXPECT_FALSE(ss().sat[4].usable);
  // Predictions choose satellites by place in the list, not by the number in the record: place 5
  // holds the satellite whose own number is 6.
  EXPECT_EQ(run([&] { ss().satelliteScenario_orbitPrediction(1, {5}); }),
            " Error @satelliteScenario_orbitPrediction: satellite 5 (S6) is not predicted: its "
            "record in the satellite list could not be used.\n");
  EXPECT_TRUE(ss().sat[4].ephemeris.empty());
  ss().eleType = 3;
  // A satellite number outside the list is reported and passed over.
  EXPECT_EQ(run([&] { ss().satelliteScenario_orbitPrediction(1, {9}); }),
            " Error @satelliteScenario_orbitPrediction: no satellite number 9 in the scenario.\n");

  // A second list is appended after the satellites held.
  const std::string more =
      write("more.txt", "1\n" + satelliteRecord(5, "S5", "MJD\n60000 0", kCircular));
  run([&] { ss().addSatFromFile(more); });
  // The unusable satellite counts too, so the appended one is sixth.
  ASSERT_EQ(ss().nSat, 6);
  EXPECT_EQ(ss().sat[5].name, "S5");
  EXPECT_EQ(ss().sat[0].name, "S1");
}

TEST_F(ScenarioTest, BadSatelliteRecordsKeepTheirPlacesUnusable) {
  initScenario();
  // Each record takes 8 lines from line 2 on; the message names the line of
  // the epoch kind, the date or the elements.
  struct Record {
    const char* name;
    const char* epoch;
    const char* elements;
    const char* problem;  // nullptr: usable
    // Counted from the number line as 0: the name is 1, epoch kind 2, epoch 3, element kind 4,
    // elements 5, forces 6 and model 7.
    int line;             // of the problem, within the record (0 the number)
    const char* model = "4 1 0 0 0 0 0 0 0";
    const char* forces = "0.5 0.01 2.0 0.03 10 150";
  };
  const char* const meo = "MJD\n59366 0";
  const char* const model = "4 1 0 0 0 0 0 0 0";
  // Perigee is a(1 - e): 7000 km with 0.1 gives 6300 km, below the Earth's radius of 6378 km,
  // although the axis is above it. The Cartesian case prints a computed radius, so its expected
  // text stops before the number. 10 October 1582 falls in the days dropped between the Julian and
  // Gregorian calendars, and 1500 is a leap year only in the older one.
  const Record records[] = {
      {"BadKind", "UTC\n60000 0", kCircular, "unknown epoch kind \"UTC\"", 2},
      {"BadDate", "YMD\n2023 13 1 0 0 0", kCircular, "the calendar date is not valid", 3},
      {"Hyperbola", "MJD\n60000 0", "Kepler\n7000 1.2 98 0 0 0",
       "the Keplerian elements are not those of an elliptic orbit", 5},
      {"Good", "MJD\n60001 0", kCircular, nullptr, 0},
      {"Gap", "YMD\n1582 10 10 0 0 0", kCircular, "the calendar date is not valid", 3},
      {"Feb30", "YMD\n2021 2 30 0 0 0", kCircular, "the calendar date is not valid", 3},
      {"Feb29in1900", "YMD\n1900 2 29 0 0 0", kCircular, "the calendar date is not valid", 3},
      {"Feb29in2020", "YMD\n2020 2 29 0 0 0", kCircular, nullptr, 0},
      {"Feb29in1500", "YMD\n1500 2 29 0 0 0", kCircular, nullptr, 0},  // Julian leap year
      {"April31", "YMD\n2021 4 31 0 0 0", kCircular, "the calendar date is not valid", 3},
      {"Inside", "MJD\n60000 0", "Kepler\n3000 0 98 0 0 0",
       "the orbit's perigee lies inside the Earth (perigee radius 3000.000 km)", 5},
      {"Grazing", "MJD\n60000 0", "Kepler\n7000 0.1 98 0 0 0",
       "the orbit's perigee lies inside the Earth (perigee radius 6300.000 km)", 5},
      {"InsideCartesian", "MJD\n60000 0", "Cartesian\n6000 0 0 0 8.15 0",
       "the orbit's perigee lies inside the Earth (perigee radius", 5},
      // Angles that are none, and force switches and degrees the model does
      // not define; the edges of each range are taken.
      {"Incl400", meo, "Kepler\n26560 0.005 400 120 30 60",
       "the inclination 400.0 deg is outside 0 to 180 deg", 5},
      {"InclMinus55", meo, "Kepler\n26560 0.005 -55 120 30 60",
       "the inclination -55.0 deg is outside 0 to 180 deg", 5},
      {"Incl1e300", meo, "Kepler\n26560 0.005 1e300 120 30 60",
       "the inclination 1.0E+300 deg is outside 0 to 180 deg", 5},
      {"Node1e300", meo, "Kepler\n26560 0.005 55 1e300 30 60",
       "the right ascension of the ascending node 1.0E+300 deg is outside -360.0 to 360.0 deg", 5},
      {"Perigee361", meo, "Kepler\n26560 0.005 55 120 -361 60",
       "the argument of perigee -361.0 deg is outside -360.0 to 360.0 deg", 5},
      {"Anomaly1e20", meo, "Kepler\n26560 0.005 55 120 30 1e20",
       "the mean anomaly 1.0E+20 deg is outside -360.0 to 360.0 deg", 5},
      {"AngleEdges", meo, "Kepler\n26560 0.005 180 -360 360 -360", nullptr, 0},
      {"Equatorial", meo, "Kepler\n26560 0.005 0 360 -180 359.5", nullptr, 0},
      {"SwitchMinus1", meo, kCircular,
       "the force switch FORCE_TESSERAL is -1, neither 0 (off) nor 1 (on)", 7,
       "4 -1 0 0 0 0 0 0 0"},
      {"Switch4", meo, kCircular, "the force switch FORCE_DRAG is 4, neither 0 (off) nor 1 (on)",
       7, "4 1 1 0 1 0 1 4 0"},
      {"AllSwitches", meo, kCircular, nullptr, 0, "4 1 1 1 1 1 1 0 1"},
      {"Degree361", meo, kCircular, "the gravity degree 361 is outside 0 to 360", 7,
       "361 1 0 0 0 0 0 0 0"},
      {"DegreeMinus1", meo, kCircular, "the gravity degree -1 is outside 0 to 360", 7,
       "-1 0 0 0 0 0 0 0 0"},
      {"Degree0", meo, kCircular, nullptr, 0, "0 0 0 0 0 0 0 0 0"},
      {"Degree360", meo, kCircular, nullptr, 0, "360 1 0 0 0 0 0 0 0"},
      // Cartesian elements have no angles to bound.
      {"CartesianOtherSide", meo, "Cartesian\n-7000 0 0 0 -7.546 0", nullptr, 0},
      // Epochs outside the years 1 to 9999, of every kind; their edges.
      {"MJD1e9", "MJD\n1e9 0", kCircular, "the epoch is no date of the years 1 to 9999", 3},
      {"MJDMinus1e20", "MJD\n-1e20 0", kCircular, "the epoch is no date of the years 1 to 9999",
       3},
      {"JD1e300", "JD\n1e300", kCircular, "the epoch is no date of the years 1 to 9999", 3},
      {"Year10000", "YMD\n10000 1 1 0 0 0", kCircular,
       "the epoch is no date of the years 1 to 9999", 3},
      {"Year0", "YMD\n0 12 31 23 59 59", kCircular, "the epoch is no date of the years 1 to 9999",
       3},
      {"FirstDay", "YMD\n1 1 3 0 0 0", kCircular, nullptr, 0},  // Julian: Gregorian 1 Jan
      {"LastSecond", "MJD\n2973483 86399", kCircular, nullptr, 0},
      // Force parameters that would turn their force around; 0 leaves it out.
      {"NegativeReflectivity", meo, kCircular,
       "the reflectivity PAR_SRP_REFLECTIVITY is -0.5, below 0", 6, model,
       "-0.5 0.01 2.0 0.03 10 150"},
      {"NegativeSrpArea", meo, kCircular,
       "the radiation-pressure area-to-mass ratio PAR_SRP_AREA_MASS is -0.01, below 0", 6, model,
       "0.5 -0.01 2.0 0.03 10 150"},
      {"NegativeCd", meo, kCircular, "the drag coefficient PAR_CD is -2.2, below 0", 6, model,
       "0.5 0.01 -2.2 0.03 10 150"},
      {"NegativeDragArea", meo, kCircular,
       "the drag area-to-mass ratio PAR_DRAG_AREA_MASS is -1.0E-06, below 0", 6, model,
       "0.5 0.01 2.2 -1e-6 10 150"},
      {"ZeroParameters", meo, kCircular, nullptr, 0, model, "0 0 0 -0 10 150"},
  };
  // The count comes from the table itself, so rows can be added without touching it, but the
  // places of "Good" and "Gap" are used by index further down.
  std::string text = std::to_string(std::size(records)) + "\n";
  for (std::size_t k = 0; k < std::size(records); ++k)
    text += satelliteRecord(static_cast<int>(k) + 1, records[k].name, records[k].epoch,
                            records[k].elements, records[k].forces, records[k].model);
  const std::string file = write("sats.txt", text);
  // The whole list is read in one call: one bad record must neither stop the read nor shift the
  // lines of those after it.
  const std::string output = run([&] { ss().addSatFromFile(file); });
  ASSERT_EQ(ss().nSat, static_cast<int>(std::size(records))) << output;
  for (std::size_t k = 0; k < std::size(records); ++k) {
    const Record& r = records[k];
    SCOPED_TRACE(r.name);
    EXPECT_EQ(ss().sat[k].id, static_cast<int>(k) + 1);
    EXPECT_EQ(ss().sat[k].name, r.name);
    // A row without a problem text is expected to be usable, so the table tests acceptance at the
    // edges as well as refusal.
    EXPECT_EQ(ss().sat[k].usable, r.problem == nullptr);
    if (r.problem != nullptr) {
      // The line number is that of the record's start plus the offset in the row. It also ties the
      // message to one record, since many rows share the same wording.
      EXPECT_NE(output.find("Error @addSatFromFile: file " + file + ", line " +
                            std::to_string(2 + 8 * k + static_cast<std::size_t>(r.line)) + ": " +
                            r.problem),
                std::string::npos)
          << output;
    }
  }
  EXPECT_EQ(ss().sat[3].epoch.day, 60001.0);
  EXPECT_NE(output.find(", line 37: the calendar date is not valid; satellite 5 (Gap) keeps its "
                        "place but is not used.\n"),
            std::string::npos);

  // An unknown epoch kind followed at once by the element kind, as the list's
  // layout has it: the record keeps its lines, and the next one reads.
  astro::resetSatelliteScenario();
  initScenario();
  writeText(file, "3\n1\nNoEpoch\nGPS\n" + std::string(kCircular) +
                      "\n0.5 0.01 2.0 0.03 10 150\n4 1 0 0 0 0 0 0 0\n" +
                      satelliteRecord(2, "Next", "MJD\n60001 0", kCircular) +
                      satelliteRecord(3, "AfterBlank", "TAI\n\n  -.5e1 0", kCircular));
  const std::string unknown = run([&] { ss().addSatFromFile(file); });
  ASSERT_EQ(ss().nSat, 3) << unknown;
  EXPECT_FALSE(ss().sat[0].usable);
  EXPECT_TRUE(ss().sat[1].usable);
  EXPECT_EQ(ss().sat[1].epoch.day, 60001.0);
  EXPECT_FALSE(ss().sat[2].usable);
  EXPECT_NE(unknown.find("Error @addSatFromFile: file " + file +
                         ", line 4: unknown epoch kind \"GPS\"; satellite 1 (NoEpoch) keeps its "
                         "place but is not used.\n"),
            std::string::npos)
      << unknown;
  EXPECT_NE(unknown.find(", line 19: unknown epoch kind \"TAI\"; satellite 3 (AfterBlank)"),
            std::string::npos)
      << unknown;
  // Passing over too few or too many lines would leave text after the last record, which the
  // reader reports with a warning.
  EXPECT_EQ(unknown.find("Warning"), std::string::npos) << unknown;

  // Malformed input stops with the line; the satellites read before stay.
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"2\n" + satelliteRecord(1, "A", "MJD\n60000 0", kCircular) + "2\nB\nMJD\n60000\n",
       "line 13: the file ends before the MJD epoch."},
      {"1\n1\nA\nMJD\n60000 0\nKepler\n7000 0 98 x 0 0\n", "line 7: cannot read the elements."},
      {"1\n" + satelliteRecord(1, "A", "MJD\n60000 0", "Kepler\n7000 0 98 inf 0 0"),
       "line 7: a value of the elements is not finite."},
      {"1\n" + satelliteRecord(1, "A", "MJD\n60000 0", "Keplerian\n7000 0 98 0 0 0"),
       "line 6: the element kind is neither Kepler nor Cartesian."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    astro::resetSatelliteScenario();
    initScenario();
    writeText(file, c.text);
    const std::string stopped = run([&] { ss().addSatFromFile(file); });
    EXPECT_NE(
        stopped.find("Error @addSatFromFile: file " + file + ", " + c.expected + "\n[stop 1]"),
        std::string::npos)
        << stopped;
  }
  // The file still holds the last case of the table, the one with the unknown element kind. The
  // position found must equal the length of the heading, so this message follows the heading
  // directly.
  EXPECT_EQ(run([&] {
              ss().addSatFromFile(file);
            }).find(" Error: wrong data in 'sat_infor.txt'\n t0_type: Keplerian  "),
            std::string("  o_o Read satellites' information\n").size());

  // A count that cannot be held stops the run; a missing file changes
  // nothing.
  astro::resetSatelliteScenario();
  // The count is checked before any record is added, so a huge number is refused by its line and
  // does not become a huge allocation.
  for (const char* count : {"-1", "100000000"}) {
    writeText(file, std::string(count) + "\n");
    EXPECT_EQ(run([&] { ss().addSatFromFile(file); }),
              "  o_o Read satellites' information\n Error @addSatFromFile: file " + file +
                  ", line 1: the number of satellites " + count +
                  " is outside 0 to 100000.\n[stop 1]");
  }
  const std::string missing = scratch.file("missing.txt");
  // A missing satellite list is only a warning and the run goes on, unlike a missing station list,
  // which stops it.
  EXPECT_EQ(run([&] { ss().addSatFromFile(missing); }),
            " WARNING: file does not exist.\n file name: " + missing + "\n");
  EXPECT_EQ(ss().nSat, 0);
  EXPECT_FALSE(std::filesystem::exists(missing));
  // A folder is there but no list.
  const std::string folder = scratch.file("folder");
  std::filesystem::create_directory(folder);
  // A folder exists under that name, so a test for existence alone would let it through to the
  // reader.
  EXPECT_EQ(run([&] { ss().addSatFromFile(folder); }),
            " WARNING: file is not a regular file.\n file name: " + folder + "\n");
  EXPECT_EQ(ss().nSat, 0);
}

TEST_F(ScenarioTest, OnlyTheFirstDragSatelliteLoadsTheDensityRow) {
  // The density row belongs to the atmosphere's own state, which the fixture does not reset. The
  // test clears it before and after, so that it neither inherits a row nor leaves one.
  astro::resetAtmosphere();
  initScenario();
  // The eighth number is the drag switch, the only force switched on beside the gravity field.
  const std::string drag = "4 0 0 0 0 0 0 1 0";
  const std::string file = write(
      "sats.txt", "2\n" +
                      satelliteRecord(1, "Low", "MJD\n60000 0", "Kepler\n6778.1363 0 98 0 0 0",
                                      "0 0.01 2.2 0.02 15 150", drag) +
                      satelliteRecord(2, "High", "MJD\n60000 0", "Kepler\n7378.1363 0 98 0 0 0",
                                      "0 0.01 2.2 0.02 15 150", drag));
  run([&] { ss().addSatFromFile(file); });
  ASSERT_TRUE(astro::atmosphereState().row.loaded);
  // Kept in a local variable because the reset on the next line clears the row it came from.
  const double firstRow = astro::atmosphereState().row.r0;
  astro::resetAtmosphere();
  // The first satellite flies at 6778.1363 - 6378.1363 = 400 km, the second at 1000 km. Equality
  // with a row loaded for 400 km shows that the second did not replace it. The call takes 150
  // before 15, the reverse of their order in the list.
  astro::load_density_row(400.0, 150.0, 15.0);
  EXPECT_EQ(firstRow, astro::atmosphereState().row.r0);
  astro::resetAtmosphere();
}

// --------------------------------------------------- station and access lists

TEST_F(ScenarioTest, StationsAreTabulatedOverTheSeries) {
  // Must come first: the stations' tables are made while their list is read, one entry for each
  // epoch of the series held at that time.
  initScenario();
  const std::string file = write("stations.txt",
                                 "3\n1\nGS1\n15.5 47.1 500\n2\nPole\n0 95 0\n3\n'Cape Town'\n18.4 "
                                 "-33.9 10\n");
  const std::string output = run([&] { ss().addStaFromFile(file); });
  ASSERT_EQ(ss().nSta, 3);
  EXPECT_EQ(ss().sta[0].name, "GS1");
  EXPECT_EQ(ss().sta[1].name, "Pole");
  // A latitude of 95 degrees is no place, so the station keeps its number but gets no table.
  EXPECT_FALSE(ss().sta[1].usable);
  EXPECT_TRUE(ss().sta[1].eph.empty());
  EXPECT_EQ(ss().sta[2].name, "Cape Town");
  EXPECT_EQ(ss().sta[2].id, 3);
  EXPECT_TRUE(ss().sta[2].usable);
  // 10 steps give 11 epochs, and the table is there without a separate call.
  EXPECT_EQ(ss().sta[0].eph.size(), 11u);
  EXPECT_NE(output.find(", line 7: the coordinates are no place on or near the Earth (longitude "
                        "and latitude in degrees, altitude in metres); station 2 (Pole) keeps "
                        "its place but is not used.\n"),
            std::string::npos);
  // The series' tables leave the unusable station without one.
  ss().satelliteScenario_stationEph();
  EXPECT_TRUE(ss().sta[1].eph.empty());
  EXPECT_NE(output.find("\n \n added a station.\n ----"), std::string::npos);

  write("stations.txt", "0\n");
  // An empty station list is accepted without a word, while an empty access list gives a warning.
  EXPECT_EQ(run([&] { ss().addStaFromFile(file); }), "");
  write("stations.txt", "100001\n");
  EXPECT_EQ(run([&] { ss().addStaFromFile(file); }),
            " Error @addStaFromFile: file " + file +
                ", line 1: the number of stations 100001 is outside 0 to 100000.\n[stop 1]");
  const std::string missing = scratch.file("missing.txt");
  EXPECT_EQ(run([&] { ss().addStaFromFile(missing); }),
            " Error: File " + missing + " does not exist.\n[stop 1]");
  // Neither the empty list, the count out of range nor the missing file has touched the stations
  // held.
  EXPECT_EQ(ss().nSta, 3);
}

// The coordinates are one read of three values: what follows them on their
// last line is not read, and is named with its line (the station is kept).
TEST_F(ScenarioTest, AStationLineThatGoesOnIsNamed) {
  struct Case {
    const char* coordinates;
    int line;  // of the warning; 0: none
    const char* values;
  };
  const Case cases[] = {
      {"-76.8276  39,0206 M- 53.0", 4,
       "longitude -76.8276 deg, latitude 39.0 deg and altitude 206.0 m"},
      {"-76.8276 39.0206 53.0 / Greenbelt, MD", 4,
       "longitude -76.8276 deg, latitude 39.0206 deg and altitude 53.0 m"},
      {"-76.8276\n\n39.0206 53.0 53.0", 6,
       "longitude -76.8276 deg, latitude 39.0206 deg and altitude 53.0 m"},
      {"-76.8276 39.0206 53.0 \t", 0, ""},
      {"-76.8276, 39.0206, 53.0,", 0, ""},
      {"-76.8276\n39.0206 53.0", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.coordinates);
    astro::resetSatelliteScenario();
    initScenario();
    const std::string file =
        write("stations.txt", std::string("1\n1\nGreenbelt\n") + c.coordinates + "\n");
    const std::string output = run([&] { ss().addStaFromFile(file); });
    ASSERT_EQ(ss().nSta, 1) << output;
    EXPECT_TRUE(ss().sta[0].usable);
    const std::string warning = " Warning @addStaFromFile: file " + file + ", line " +
                                std::to_string(c.line) +
                                ": the line goes on after the three values read as " + c.values +
                                "; the rest is not read.\n";
    if (c.line > 0) {
      // Position 0 means that the warning is printed before the lines about the station added.
      EXPECT_EQ(output.find(warning), 0u) << output;
    } else {
      EXPECT_EQ(output.find("Warning"), std::string::npos) << output;
    }
  }
}

TEST_F(ScenarioTest, AccessesAreNamedAfterTheirEnds) {
  // The order is needed: the ends are looked up in the satellite and station lists when the
  // accesses are read, both to name the access and to judge whether it can be used.
  initScenario();
  run([&] {
    ss().addSatFromFile(write("sats.txt", "2\n" +
                                              satelliteRecord(1, "S1", "MJD\n60000 0", kCircular) +
                                              satelliteRecord(2, "S2", "MJD\n60000 0", kCircular)));
    ss().addStaFromFile(write("stations.txt", "1\n1\nGS1\n15.5 47.1 500\n"));
  });
  // A record holds its number, the type, the two end kinds and then the two places in their lists.
  // "1 16 102 101 2 1" runs from satellite 2 to station 1 and is named access_S2_GS1. Record n
  // stands on line n + 1.
  const std::string file = write("accesses.txt",
                                 "8\n1 16 102 101 2 1\n"
                                 "2 14 102 0 1 0\n"
                                 "3 12 102 103 1 1\n"  // unknown end kind
                                 "4 17 102 101 1 2\n"  // no station 2
                                 "5 19 102 101 1 1\n"  // no such type
                                 "6 11 102 102 0 1\n"  // no satellite 0
                                 "7 17 101 102 1 1\n"
                                 "8 17 102 102 2 2\n");  // a satellite seen from itself
  const std::string output = run([&] { ss().addAccFromFile(file); });
  // Every record keeps its place; the bad ones are unusable.
  ASSERT_EQ(ss().nAcc, 8);
  const char* const names[] = {"access_S2_GS1",     "access_S1_none", "access_S1_unknown",
                               "access_S1_unknown", "access_S1_GS1",  "access_unknown_S1",
                               "access_GS1_S1",     "access_S2_S2"};
  // Only the first, second and seventh records have a known type and two proper ends. An end that
  // cannot be found puts "unknown" in the name, while kind 0 means no second end and gives "none".
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(ss().acc[k].name, names[k]);
    EXPECT_EQ(ss().acc[k].id, k + 1);
    EXPECT_EQ(ss().acc[k].usable, k < 2 || k == 6) << k;
  }
  EXPECT_EQ(ss().acc[0].Npe, 2);
  EXPECT_EQ(ss().acc[0].minElevation, 10.0);
  EXPECT_EQ(ss().acc[1].Npe, 6);
  // A type or an end of the wrong kind is blamed separately, so each refused record shows its own
  // reason together with its place and name.
  for (const std::string expected :
       {"line 4: the second end kind 103 is none of 0, 101 and 102; access 3 (access_S1_unknown)",
        "line 5: the second end is station 2 but the scenario holds 1; access 4 "
        "(access_S1_unknown)",
        "line 6: the observation type 19 is none of 11 to 17; access 5 (access_S1_GS1)",
        "line 7: the first end is satellite 0 but the scenario holds 2; access 6 "
        "(access_unknown_S1)",
        "line 9: its observer is its own target; access 8 (access_S2_S2)"})
    EXPECT_NE(output.find("Error @addAccFromFile: file " + file + ", " + expected +
                          " keeps its place but is not used.\n"),
              std::string::npos)
        << expected;
  EXPECT_NE(output.find("\n \n added an access.\n ----"), std::string::npos);

  write("accesses.txt", "0\n");
  // For accesses both an empty and a missing list are warnings; only a count out of range stops
  // the run.
  EXPECT_EQ(run([&] { ss().addAccFromFile(file); }), " Warning: no access in file.\n");
  const std::string missing = scratch.file("missing.txt");
  EXPECT_EQ(run([&] { ss().addAccFromFile(missing); }),
            " Warning: no access file.\n filename: " + missing + "\n");
  write("accesses.txt", "-1\n1 16 102 101 2 1\n");
  EXPECT_EQ(run([&] { ss().addAccFromFile(file); }),
            " Error @addAccFromFile: file " + file +
                ", line 1: the number of accesses -1 is outside 0 to 100000.\n[stop 1]");
  EXPECT_EQ(ss().nAcc, 8);

  // A count below the records of a list reads the announced ones and names
  // the first line left unread; blank lines after the records are no text.
  write("accesses.txt", "1\n1 16 102 101 1 1\n\n2 13 102 101 2 1\n");
  EXPECT_NE(run([&] { ss().addAccFromFile(file); })
                .find(" Warning @addAccFromFile: file " + file +
                      ", line 4: the file goes on after the 1 accesses it announces; the rest is "
                      "not read.\n"),
            std::string::npos);
  // 8 held plus the one announced; the unread record is not added.
  EXPECT_EQ(ss().nAcc, 9);
  const std::string stations = write("more_stations.txt", "1\n9\nGS9\n15.5 47.1 500\n\n \n");
  EXPECT_EQ(run([&] { ss().addStaFromFile(stations); }).find("Warning"), std::string::npos);
  const std::string sats =
      write("more_sats.txt", "1\n" + satelliteRecord(3, "S3", "MJD\n60000 0", kCircular) +
                                 satelliteRecord(4, "S4", "MJD\n60000 0", kCircular));
  EXPECT_NE(run([&] { ss().addSatFromFile(sats); })
                .find(" Warning @addSatFromFile: file " + sats +
                      ", line 10: the file goes on after the 1 satellites it announces; the rest "
                      "is not read.\n"),
            std::string::npos);
  EXPECT_EQ(ss().nSat, 3);
}

// The paths are relative, so the test has to be started in the folder that holds files/input.
TEST_F(ScenarioTest, SampleScenarioLoads) {
  run([] {
    ss().satelliteScenario_init("files/input/object_satelliteScenario.txt");
    ss().addSatFromFile("files/input/object_satellites.txt");
    ss().addStaFromFile("files/input/object_stations.txt");
    ss().addAccFromFile("files/input/object_accesses.txt");
  });
  // 1440 steps and the start.
  EXPECT_EQ(ss().ts.nEpoch, 1441);
  EXPECT_GE(ss().ts.epochs.front().mjd, 57754.0);  // inside the Earth-orientation table
  EXPECT_LE(ss().ts.epochs.back().mjd, 59912.0);
  EXPECT_EQ(ss().nSat, 3);
  EXPECT_EQ(ss().nSta, 3);
  EXPECT_EQ(ss().nAcc, 13);
  for (const auto& satellite : ss().sat) EXPECT_EQ(satellite.epoch.mjd, 59366.0) << satellite.name;
}

// ------------------------------------------------- simulation run and files

// Runs a test inside a fresh folder that sees the reference data: the
// output folders under files/output/ are made there.
class WorkingFolder {
 public:
  // The starting folder is stored as an absolute path first, so the link and the copies do not
  // depend on where the process stands. The lists are copied but the scenario file is not, since
  // each test writes its own. The change of folder comes last. It applies to the whole process,
  // not to this object alone.
  WorkingFolder() : home_(std::filesystem::current_path()) {
    std::filesystem::create_symlink(home_ / "KALDO", scratch_.file("KALDO"));
    std::filesystem::create_directories(scratch_.file("files/input"));
    for (const char* name : {"object_satellites.txt", "object_stations.txt", "object_accesses.txt"})
      std::filesystem::copy_file(home_ / "files/input" / name,
                                 scratch_.file(std::string("files/input/") + name));
    std::filesystem::current_path(scratch_.file(""));
  }
  // The body runs before the members are destroyed, so the process has left the scratch folder by
  // the time scratch_ goes.
  ~WorkingFolder() { std::filesystem::current_path(home_); }

 private:
  std::filesystem::path home_;
  astro_test::ScratchDir scratch_;
};

TEST_F(ScenarioTest, ScenarioIsPredictedSimulatedWrittenAndReadBack) {
  WorkingFolder folder;
  astro::resetAtmosphere();
  // The sample objects over the first hour of the sample scenario.
  writeText("files/input/object_satelliteScenario.txt", "59366 0\n60\n60\n3\none hour\n");
  // 60 steps of 60 s make the hour, hence 61 epochs in the checks below.
  TYPE_SATELLITESCENARIO& scenario = ss();
  run([&] {
    scenario.satelliteScenario_init("files/input/object_satelliteScenario.txt");
    scenario.addSatFromFile("files/input/object_satellites.txt");
    scenario.addStaFromFile("files/input/object_stations.txt");
    scenario.addAccFromFile("files/input/object_accesses.txt");
  });
  ASSERT_EQ(scenario.nAcc, 13);
  // The prediction has to come first: the simulation interpolates the ephemerides stored here. The
  // last argument also writes them to files.
  std::string output = run([&] { scenario.satelliteScenario_orbitPrediction(3, {1, 2, 3}, true); });
  EXPECT_NE(output.find(" satellite ephemeris is saved into file : "
                        "./files/output/eph/sat_cartesian_LEO-DRAG.txt\n"),
            std::string::npos)
      << output;
  output = run([&] {
    scenario.simulateObservation();
    scenario.saveObsData();
  });
  // 52 characters cover the heading and the first access, which shows that accesses are worked
  // through from the start of the list.
  EXPECT_EQ(output.substr(0, 52), " simulate observation.\n access: access_LEO-DRAG_Graz");

  // Every kind of pair gave data, and every file reads back within its digits.
  int written = 0;
  for (const astro::TYPE_ACCESS& access : scenario.acc) {
    SCOPED_TRACE(access.name);
    const std::string file = "files/output/obsData/" + access.name + ".txt";
    // This line is printed for an access without data too, although no file is made for it, so the
    // existence of the file is checked separately.
    EXPECT_NE(output.find(" observation data is saved into " + file + "\n"), std::string::npos);
    if (access.nData == 0) {
      EXPECT_FALSE(std::filesystem::exists(file));
      continue;
    }
    ++written;
    astro::TYPE_ACCESS back;
    // The type is set before reading, because the columns and their units depend on it and the new
    // object knows nothing of the file.
    back.obsType = access.obsType;
    run([&] { back.readData(file, true, 5); });
    ASSERT_EQ(back.nData, access.nData);
    for (int i = 0; i < access.nData; ++i) {
      // 1e-8 days is just under a millisecond.
      EXPECT_NEAR(back.time[static_cast<std::size_t>(i)].mjd,
                  access.time[static_cast<std::size_t>(i)].mjd, 1e-8);
      // Tolerances are in radians and Earth radii, a little above the rounding of the digits
      // written. Half of 1e-5 degree is 8.7e-8 rad, under 1e-7; half of 0.001 km is 7.8e-8 radii,
      // under 1e-6. For type 12 the first two columns are held to the limit for angles and the
      // rest to the wider one.
      for (int j = 0; j < access.Npe; ++j) {
        // 5 decimals of a degree, 3 of a km, 6 of a km/s.
        const double tolerance = access.obsType == 12 ? (j < 2 ? 1e-7 : 1e-6)
                                 : access.obsType == 11 || access.obsType == 16 ? 1e-7
                                                                                : 1e-6;
        EXPECT_NEAR(back.data(i, j), access.data(i, j), tolerance) << i << " " << j;
      }
    }
  }
  // Not every access sees its target within one hour, so the test asks for most of the 13 and not
  // all.
  EXPECT_GE(written, 9);
  // The index refers to the seventh record of the sample access list; reordering that list changes
  // what is checked here.
  EXPECT_EQ(scenario.acc[6].nData, 61);  // navigation data at every epoch

  // The saved ephemeris reads back as the prediction.
  astro::TYPE_SATELLITE eph;
  ASSERT_TRUE(eph.readEphemeris("files/output/eph/sat_cartesian_MEO-NAV.txt"));
  ASSERT_EQ(eph.nEph_, 61);
  // Epoch 30 is in the middle of the series, and both sides are brought to kilometres, so 1e-6 is
  // one millimetre.
  const auto predicted = scenario.sat[1].getPVCartesian(scenario.ts.epochs[30]);
  const auto read = eph.getPVCartesian(scenario.ts.epochs[30]);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(read[k] * 6378.1363, predicted[k] * 6378.1363, 1e-6);
}

// Two satellites of one name: the second writes its ephemeris under its
// number instead of overwriting the first one's; a satellite predicted again
// keeps its own file.
TEST_F(ScenarioTest, SatellitesOfOneNameKeepTheirOwnEphemerisFiles) {
  WorkingFolder folder;
  // 2 steps, hence 3 epochs and short files.
  initScenario(3, 2);
  run([&] {
    ss().addSatFromFile(write("twins.txt", "2\n" +
                                               satelliteRecord(1, "Twin", "MJD\n60000 43200",
                                                               kCircular) +
                                               satelliteRecord(2, "Twin", "MJD\n60000 43200",
                                                               "Kepler\n7200 0 60 30 45 10")));
  });
  ASSERT_EQ(ss().nSat, 2);
  const std::string output =
      run([&] { ss().satelliteScenario_orbitPrediction(3, {1, 2, 1}, true); });
  const std::string first = "./files/output/eph/sat_cartesian_Twin.txt";
  // The suffix is the satellite's number in the scenario, 2.
  const std::string second = "./files/output/eph/sat_cartesian_Twin_2.txt";
  EXPECT_NE(output.find(" satellite ephemeris is saved into file : " + first + "\n"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find(" satellite ephemeris is saved into file : " + second + "\n"),
            std::string::npos)
      << output;
  EXPECT_EQ(output.find("Twin_1"), std::string::npos) << output;
  astro::TYPE_SATELLITE one, two;
  run([&] {
    one.readEphemeris(first);
    two.readEphemeris(second);
  });
  ASSERT_EQ(one.ephemeris.size(), 3u);
  ASSERT_EQ(two.ephemeris.size(), 3u);
  // The two orbits are 7000 and 7200 km in size, so swapped or overwritten files would miss the
  // tolerance of one millimetre by far.
  EXPECT_NEAR(one.ephemeris[0].state[0] * astro::DU, ss().sat[0].getPVCartesian(ss().ts.epochs[0])[0] * astro::DU, 1e-6);
  EXPECT_NEAR(two.ephemeris[0].state[0] * astro::DU, ss().sat[1].getPVCartesian(ss().ts.epochs[0])[0] * astro::DU, 1e-6);
}

TEST_F(ScenarioTest, OutputOfEmptyAndUnnamedAccesses) {
  WorkingFolder folder;
  TYPE_SATELLITESCENARIO& scenario = ss();
  // With no accesses the simulation prints its heading and the saving prints nothing.
  EXPECT_EQ(run([&] {
              scenario.simulateObservation();
              scenario.saveObsData();
            }),
            " simulate observation.\n");
  scenario.satelliteScenario_addAccess(1);
  // The slash becomes an underscore in the file name, so the name stays a single part of the path
  // inside the observation folder.
  scenario.acc[0].name = "access_../S2_GS1";  // a name from a file leads nowhere else
  scenario.acc[0].obsType = 16;
  EXPECT_EQ(run([&] { scenario.saveObsData(); }),
            " warning @saveData. None data observed.\n"
            " observation data is saved into files/output/obsData/access_.._S2_GS1.txt\n");
  // One epoch with the two values of type 16. Count, times and data matrix are set together, as
  // the writer needs all three to agree.
  scenario.acc[0].nData = 1;
  scenario.acc[0].time.resize(1);
  scenario.acc[0].data.assign(1, 2, 0.5);
  run([&] { scenario.saveObsData(); });
  EXPECT_TRUE(std::filesystem::exists("files/output/obsData/access_.._S2_GS1.txt"));
  EXPECT_FALSE(std::filesystem::exists("files/output/S2_GS1.txt"));

  // Two accesses of the same ends (azimuth/elevation and range) share a name:
  // the second file takes the access's position instead of overwriting the
  // first.
  scenario.satelliteScenario_addAccess(1);
  scenario.acc[1].name = scenario.acc[0].name;
  // Type 13 has one value per epoch, so Npe and the width of the matrix are both 1.
  scenario.acc[1].obsType = 13;
  scenario.acc[1].Npe = 1;
  scenario.acc[1].nData = 1;
  scenario.acc[1].time.resize(1);
  scenario.acc[1].data.assign(1, 1, 0.25);
  // The first access keeps the plain name though its file already exists from the call before;
  // only a name used by another access in the same list gets the suffix, here place 2.
  EXPECT_EQ(run([&] { scenario.saveObsData(); }),
            " observation data is saved into files/output/obsData/access_.._S2_GS1.txt\n"
            " observation data is saved into files/output/obsData/access_.._S2_GS1_2.txt\n");
  astro::TYPE_ACCESS first, second;
  first.obsType = 16;
  second.obsType = 13;
  run([&] {
    first.readData("files/output/obsData/access_.._S2_GS1.txt", true, 5);
    second.readData("files/output/obsData/access_.._S2_GS1_2.txt", true, 5);
  });
  ASSERT_EQ(first.nData, 1);
  ASSERT_EQ(second.nData, 1);
  EXPECT_EQ(first.Npe, 2);
  // The first file was filled with 0.5 and this one with 0.25, so the value tells which access
  // wrote it.
  EXPECT_NEAR(second.data(0, 0), 0.25, 1e-6);
}

// ------------------------------------------ one epoch, JPL span and progress

// N = 0: the prediction writes the start alone, which is the satellite's own
// state when it is given at the start; the simulation, which interpolates,
// refuses naming the scenario file and the line of the count.
TEST_F(ScenarioTest, ScenarioOfZeroStepsPredictsItsOneEpochAndIsNotInterpolated) {
  WorkingFolder folder;
  const std::string scenarioFile = write("scenario.txt", "60000 43200\n60\n0\n3\none epoch\n");
  run([&] {
    ss().satelliteScenario_init(scenarioFile);
    // The satellite's epoch is the start of the series, so there is no time to integrate over and
    // the state should come out as it went in, but for unit conversion and rounding.
    ss().addSatFromFile(write("sat.txt", "1\n" + satelliteRecord(1, "ONE", "MJD\n60000 43200",
                                                                  "Cartesian\n7000 0 0 0 7.5 0.1",
                                                                  "0 0.02 2.2 0.02 15 150",
                                                                  "2 0 0 0 0 0 0 0 0")));
  });
  ASSERT_EQ(ss().nSat, 1);
  astro::ProductTally tally;
  const std::string output =
      run([&] { tally = ss().satelliteScenario_orbitPrediction(1, {1}, true); });
  // The tally counts products written and failed, so a caller can tell success without reading the
  // console.
  EXPECT_EQ(tally.written, 1) << output;
  EXPECT_EQ(tally.failed, 0);
  const auto lines = astro_test::readLines("files/output/eph/sat_cartesian_ONE.txt");
  // The ephemeris file has no heading: one epoch is one line.
  ASSERT_EQ(lines.size(), 1u);
  std::istringstream fields(lines[0]);
  std::vector<double> values;
  for (double value; fields >> value;) values.push_back(value);
  // Day, seconds of the day, position in km and velocity in km/s.
  const std::vector<double> expected = {60000.0, 43200.0, 7000.0, 0.0, 0.0, 0.0, 7.5, 0.1};
  ASSERT_EQ(values.size(), expected.size()) << lines[0];
  for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_NEAR(values[k], expected[k], 1e-6) << k;

  // Without an access there would be nothing to simulate, and the refusal would have no result to
  // protect.
  astro::TYPE_ACCESS& access = addNavigationAccess("access_ONE_none");
  EXPECT_EQ(run([&] { ss().simulateObservation(); }),
            " simulate observation.\n Error @simulateObservation: file " + scenarioFile +
                ", line 3: the series of 0 steps has one epoch, and the satellites' ephemerides "
                "are interpolated between two at least; nothing is simulated.\n");
  EXPECT_EQ(access.nData, 0);
}

// A satellite whose forces read the JPL file is refused before any
// integration when the series starts or ends outside the file; one whose
// forces do not is predicted over the same series.
TEST_F(ScenarioTest, SeriesOutsideTheJplFileIsRefusedForSatellitesThatReadIt) {
  std::vector<std::string> names;
  std::vector<double> values;
  double span[3];
  int count = 0;
  // The test takes the span from the ephemeris file in use, so it holds for whichever one is
  // installed. The span comes as Julian dates; 2400000.5 turns them into MJD.
  astro::getJplConstants(names, values, span, count);
  const double firstMjd = span[0] - 2400000.5;
  const double lastMjd = span[1] - 2400000.5;
  const std::string spanText = "the span of the JPL ephemeris DE" +
                               std::to_string(astro::jplEphemerisNumber()) + " (MJD " +
                               astro::trimString(astro::formatF(firstMjd, 20, 1)) + " to " +
                               astro::trimString(astro::formatF(lastMjd, 20, 1)) + ")";
  // The Moon (switch 2), the Sun's radiation pressure (switch 6), no force of
  // the file.
  const char* const models[3] = {"2 0 1 0 0 0 0 0 0", "2 0 0 0 0 0 1 0 0", "2 0 0 0 0 0 0 0 0"};
  // Loads a series of one-day steps and three satellites that differ only in their forces. Their
  // epochs equal the start of the series, so only the series itself can leave the span.
  auto load = [&](double startDay, int steps) {
    const std::string day = astro::trimString(astro::formatF(startDay, 20, 1));
    const std::string file =
        write("scenario.txt", day + " 0\n86400\n" + std::to_string(steps) + "\n3\nedge\n");
    std::string list = "3\n";
    for (int k = 0; k < 3; ++k)
      list += satelliteRecord(k + 1, "S" + std::to_string(k + 1), "MJD\n" + day + " 0", kCircular,
                              "0.5 0.01 2.2 0.02 15 150", models[k]);
    // Needed before each load: the satellite list is appended to, and without this the numbers 1
    // to 3 would still mean the satellites of the previous load.
    ss().satelliteScenario_destroy();
    run([&] {
      ss().satelliteScenario_init(file);
      ss().addSatFromFile(write("sats.txt", list));
    });
    EXPECT_EQ(ss().nSat, 3);
    return file;
  };
  // Two steps from here end at floor(lastMjd) + 1, which is past the end of the file whatever its
  // fraction of a day, while the start is still inside.
  const double lastDay = std::floor(lastMjd) - 1.0;
  // Ends a day or more past the file: refused on the line of the count.
  std::string file = load(lastDay, 2);
  std::string output;
  astro::ProductTally tally;
  output = run([&] { tally = ss().satelliteScenario_orbitPrediction(3, {1, 2, 3}); });
  const std::string refusal =
      " Error @satelliteScenario_orbitPrediction: file " + file + ", line 3: the series ends at ";
  // The same opening is looked for twice, the second time from just behind the first hit, because
  // satellites 1 and 2 must each be refused.
  const std::size_t firstRefusal = output.find(refusal);
  ASSERT_NE(firstRefusal, std::string::npos) << output;
  EXPECT_NE(output.find(refusal, firstRefusal + 1), std::string::npos) << output;
  EXPECT_NE(output.find("), outside " + spanText + ", which the forces of satellite 2 (S2) read; "
                        "it is not predicted.\n"),
            std::string::npos)
      << output;
  // The line of a prediction is printed when it begins, so its absence shows that the refusal came
  // before any integration.
  EXPECT_EQ(output.find("orbit prediction for : S1"), std::string::npos);
  EXPECT_EQ(output.find("orbit prediction for : S2"), std::string::npos);
  EXPECT_NE(output.find("orbit prediction for : S3"), std::string::npos);
  EXPECT_EQ(tally.failed, 2);
  // The third satellite reads nothing from the file and gets its 3 epochs, although the two before
  // it failed.
  EXPECT_EQ(ss().sat[2].nEph_, 3);
  // Its start alone, inside the file: predicted.
  load(lastDay, 0);
  run([&] { tally = ss().satelliteScenario_orbitPrediction(3, {1, 2, 3}); });
  EXPECT_EQ(tally.failed, 0);
  // Starts before the file: refused on the line of the start.
  file = load(std::floor(firstMjd) - 1.0, 0);
  output = run([&] { tally = ss().satelliteScenario_orbitPrediction(1, {1}); });
  EXPECT_NE(output.find(" Error @satelliteScenario_orbitPrediction: file " + file +
                        ", line 1: the series starts at "),
            std::string::npos)
      << output;
  // With a single epoch the start is also the end, and the message blames the line of the start.
  EXPECT_EQ(tally.failed, 1);
}

// The console output of the prediction of satellite 1 made by a child whose
// standard output is a terminal (a pseudo-terminal, raw: no line ends
// translated) or a pipe.
std::string predictionOutputOfChild(bool terminal) {
  int master = -1;
  int pipeEnds[2] = {-1, -1};
  if (!terminal && ::pipe(pipeEnds) != 0) return "[no pipe]";
  // forkpty makes the new terminal the child's standard input, output and error and hands its
  // other end to the parent.
  const pid_t child = terminal ? ::forkpty(&master, nullptr, nullptr, nullptr) : ::fork();
  if (child < 0) return "[no child]";
  if (child == 0) {
    if (terminal) {
      struct termios raw;
      ::tcgetattr(STDOUT_FILENO, &raw);
      ::cfmakeraw(&raw);
      ::tcsetattr(STDOUT_FILENO, TCSANOW, &raw);
    } else {
      ::dup2(pipeEnds[1], STDOUT_FILENO);
      ::close(pipeEnds[0]);
      ::close(pipeEnds[1]);
    }
    astro::setConsole(nullptr);
    (void)ss().satelliteScenario_orbitPrediction(1, {1});
    // _exit ends the child without flushing streams or running the test framework's clean-up, so
    // text still buffered has to be sent here.
    std::cout.flush();
    ::_exit(0);
  }
  const int from = terminal ? master : pipeEnds[0];
  // The parent must give up its own writing end, or the pipe would never report its end and the
  // loop below would wait for ever.
  if (!terminal) ::close(pipeEnds[1]);
  std::string text;
  char buffer[4096];
  for (;;) {
    // The output is read until it ends, before the child is waited for. Waiting first could block
    // both sides once the child had filled the buffer.
    const ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // the end of the pipe, or EIO once the terminal's child is gone
    }
  }
  ::close(from);
  int status = 0;
  ::waitpid(child, &status, 0);
  return text;
}

// On a terminal the integration from the satellite's epoch, a day before
// the series, and over the series is followed on the bar, redrawn in place
// with a growing share and ended at 100 %; on a pipe (a log) the lines are
// those of a prediction without it.
TEST_F(ScenarioTest, APredictionShowsItsProgressOnATerminalOnly) {
  // Inside the Earth-orientation table, so that no warning joins the lines.
  const std::string scenarioFile = write("scenario.txt", "59366 0\n60\n10\n3\nx\n");
  run([&] {
    ss().satelliteScenario_init(scenarioFile);
    // The satellite's epoch is 59365 and the series starts at 59366, so most of the work lies
    // before the first epoch of the series.
    ss().addSatFromFile(write("sat.txt", "1\n" + satelliteRecord(1, "FAR", "MJD\n59365 0",
                                                                  kCircular, "0 0.02 2.2 0.02 15 150",
                                                                  "2 0 0 0 0 0 0 0 0")));
  });
  ASSERT_EQ(ss().nSat, 1);
  // The name is padded to 100 characters: 3 for FAR and 97 blanks.
  const std::string line = " orbit prediction for : FAR" + std::string(97, ' ') + "\n";
  EXPECT_EQ(predictionOutputOfChild(false), line);

  const std::string text = predictionOutputOfChild(true);
  ASSERT_EQ(text.substr(0, line.size()), line) << text.substr(0, 400);
  // 13 characters of opening, 40 cells and 9 characters for the share: every state of the bar has
  // this width, so each drawing covers the one before.
  const std::string full = " prediction:[" + std::string(40, '#') + "] 100.00%\n";
  ASSERT_GE(text.size(), line.size() + full.size());
  EXPECT_EQ(text.substr(text.size() - full.size()), full);
  // What is left between the heading and the full bar are the earlier drawings, each ended by a
  // carriage return.
  std::istringstream bars(text.substr(line.size(), text.size() - line.size() - full.size()));
  double previous = -1.0;
  int redrawn = 0;
  for (std::string bar; std::getline(bars, bar, '\r');) {
    SCOPED_TRACE(bar);
    ASSERT_EQ(bar.size(), full.size() - 1);
    ASSERT_EQ(bar.substr(0, 13), " prediction:[");
    // The last 7 characters are the number in 6 places and the percent sign; stod skips leading
    // blanks.
    const double percent = std::stod(bar.substr(bar.size() - 7, 6));
    EXPECT_GT(percent, previous);
    EXPECT_LT(percent, 100.0);
    // The bracket is at index 12, so with n cells filled the last mark is at 12 + n. With none
    // filled there is no mark to find.
    const std::size_t cells = bar.find_last_of('#') == std::string::npos
                                  ? 0
                                  : bar.find_last_of('#') - 12;
    // 40 cells for 100 % is 0.4 per percent: 25 % fills 10 cells. Half a cell is left for
    // rounding.
    EXPECT_NEAR(static_cast<double>(cells), percent * 0.4, 0.5);
    previous = percent;
    ++redrawn;
  }
  // Guards against a bar that jumps to its end, which would pass the checks in the loop without
  // entering it.
  EXPECT_GE(redrawn, 10);
  EXPECT_EQ(ss().sat[0].nEph_, 0);  // the parent predicted nothing itself
}

// A run ended by SIGTERM while it writes leaves each ephemeris and
// observation file whole or as it was, and no temporary file: a child writes
// the products of a two-week scenario over and over until a thread of its own
// sees a temporary file and sends the signal.
TEST_F(ScenarioTest, ASignalWhileWritingLeavesEveryProductWholeOrAsItWas) {
  WorkingFolder folder;
  // 20000 steps of 60 s are nearly 14 days. The size matters, because writing must last long
  // enough for a signal to arrive in the middle of it.
  initScenario(3, 20000);
  run([&] {
    ss().addSatFromFile(
        write("sat.txt", "1\n" + satelliteRecord(1, "S1", "MJD\n60000 43200", kCircular)));
  });
  // Two-body motion is used in place of numerical integration, so that the child spends less of
  // its time between the writings.
  ss().sat[0].propagator = "two-body";
  addNavigationAccess("access_S1_none");
  const std::string ephemeris = "files/output/eph/sat_cartesian_S1.txt";
  const std::string observations = "files/output/obsData/access_S1_none.txt";
  // The whole products, then the earlier files the run replaces.
  run([&] {
    ASSERT_EQ(ss().satelliteScenario_orbitPrediction(1, {1}, true).written, 1);
    ss().simulateObservation();
    ASSERT_EQ(ss().saveObsData().written, 1);
  });
  // The complete contents are kept as the measure: the child predicts the same orbit, so a file it
  // has finished must match byte for byte.
  const std::string wholeEphemeris = astro_test::readText(ephemeris);
  const std::string wholeObservations = astro_test::readText(observations);
  ASSERT_EQ(astro_test::readLines(ephemeris).size(), 20001u);
  // 20001 epochs and 5 lines of heading, the number passed to readData when such files are read
  // back.
  ASSERT_EQ(astro_test::readLines(observations).size(), 20006u);
  // Short, recognisable contents stand in for the results of an earlier run, so that a file not
  // yet replaced can be told from one cut short.
  writeText(ephemeris, "earlier\n");
  writeText(observations, "earlier\n");

  // Used on both sides: the child's thread waits for a first hit, and the parent afterwards
  // expects none. A folder that cannot be opened gives an empty list.
  auto temporaryFiles = [] {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator("files/output", error))
      if (entry.path().filename().string().find(".partial-") != std::string::npos)
        found.push_back(entry.path().string());
    return found;
  };
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The thread is started after the fork, as a forked process keeps only the thread that called
    // fork.
    std::thread watcher([&] {
      while (temporaryFiles().empty()) std::this_thread::sleep_for(std::chrono::microseconds(50));
      ::kill(::getpid(), SIGTERM);
    });
    watcher.detach();
    ConsoleCapture quiet;
    // There is no way out of this loop but the signal, so the child never reaches the checks meant
    // for the parent.
    for (;;) {
      (void)ss().satelliteScenario_orbitPrediction(1, {1}, true);
      (void)ss().saveObsData();
    }
  }
  int status = 0;
  pid_t ended = 0;
  // 600 waits of 50 ms make the 30 s. With WNOHANG waitpid returns 0 while the child is still
  // running.
  for (int wait = 0; wait < 600 && ended == 0; ++wait) {
    ended = ::waitpid(child, &status, WNOHANG);
    if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The child is killed and collected before the failure is reported, because it would otherwise
  // keep writing into a folder that is about to go.
  if (ended == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    FAIL() << "the child was not ended by its signal within 30 s";
  }
  // The child must have died of the signal and not have exited by itself: removing the temporary
  // file may not swallow the signal.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(temporaryFiles(), std::vector<std::string>());
  for (const auto& [file, whole] :
       {std::pair{ephemeris, wholeEphemeris}, std::pair{observations, wholeObservations}}) {
    const std::string text = astro_test::readText(file);
    // Each file is judged by itself, since the signal can fall between the two: the ephemeris may
    // be new while the observations are still the earlier ones.
    EXPECT_TRUE(text == "earlier\n" || text == whole) << file << ": " << text.size() << " bytes";
  }
}

}  // namespace

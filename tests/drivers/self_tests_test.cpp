// Self-test drivers: their printed text against the values they are known to
// give, and the stops that end them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "driver_fixture.h"
#include "core/process.h"
#include "core/random.h"
#include "core/textio.h"
#include "drivers/registry.h"
#include "drivers/rotation_tests.h"
#include "drivers/self_tests.h"

namespace astro {
namespace {

TEST_F(DriverTest, RefractionPrintsTheRefractedElevationAndTheCorrection) {
  testRefraction();
  EXPECT_EQ(take(), " 23.41362577406119\n 0.05070760646522449\n");
}

TEST_F(DriverTest, TimeSystemsPrintsOneDateInFourScalesAndStops) {
  EXPECT_EQ(runStopping(testTimeSystems), kExitNormal);
  EXPECT_EQ(take(),
            " UTC: day =  60218.0 , sec =  0.0\n"
            " UTC: 2023-10-01 00:00:00.000     \n"
            " TDT: day =  60218.0 , sec =  69.184\n"
            " BDT: day =  6482.0 , sec =  4.0 , week =  926.0 , sow =  4.0\n"
            " GPST: day =  15974.0 , sec =  18.0 , week =  2282.0 , sow =  18.0\n");
}

TEST_F(DriverTest, StationReportsZeroThenTheEarthFixedPositionThenTheSameGeodeticPoint) {
  EXPECT_EQ(runStopping(testStation), kExitNormal);
  const std::string text = take();
  EXPECT_NE(text.find("Position in Earth-Fixed Frame (m):  0.0 0.0 0.0"), std::string::npos);
  EXPECT_NE(text.find(" 5528333.98739"), std::string::npos);
  EXPECT_NE(text.find(" 3170418.3368"), std::string::npos);
}

TEST_F(DriverTest, TwoBodySatelliteWritesOneDayOfTheKeplerOrbit) {
  WorkingFolder folder;  // no files/output/ yet: the driver makes it
  runReturning(testTwoBodySatellite);
  EXPECT_EQ(take(), "");
  const std::vector<std::string> lines = WorkingFolder::lines("files/output/eph.txt");
  ASSERT_EQ(lines.size(), 1441u);

  // The same orbit computed here: a = 7000 km, e = 0.01, i = 45 deg, node,
  // perigee and mean anomaly 0 at MJD 60044.0, with the library's GM (the
  // canonical length cubed over the canonical time squared).
  const double gm = std::pow(6378.1363, 3) / std::pow(806.8109913067326, 2);
  const double a = 7000.0, e = 0.01, inclination = M_PI / 4.0;
  const double n = std::sqrt(gm / (a * a * a));
  EXPECT_NEAR(2.0 * M_PI / n, 5828.5, 0.1);  // the orbital period
  auto expected = [&](double seconds) {
    double anomaly = n * seconds;
    double E = anomaly;
    for (int k = 0; k < 50; ++k) E -= (E - e * std::sin(E) - anomaly) / (1.0 - e * std::cos(E));
    const double rate = a * n / (1.0 - e * std::cos(E));
    const double x = a * (std::cos(E) - e), y = a * std::sqrt(1.0 - e * e) * std::sin(E);
    const double vx = -rate * std::sin(E), vy = rate * std::sqrt(1.0 - e * e) * std::cos(E);
    const double c = std::cos(inclination), s = std::sin(inclination);
    return std::vector<double>{x, y * c, y * s, vx, vy * c, vy * s};
  };
  for (std::size_t index : {std::size_t{0}, std::size_t{97}, std::size_t{1440}}) {
    const std::vector<double> values = WorkingFolder::numbers(lines[index]);
    ASSERT_EQ(values.size(), 8u) << lines[index];
    const double seconds = 60.0 * static_cast<double>(index);
    EXPECT_NEAR(values[0] + values[1] / 86400.0, 60044.0 + seconds / 86400.0, 1e-9) << index;
    const std::vector<double> state = expected(seconds);
    for (std::size_t i = 0; i < 6; ++i)
      EXPECT_NEAR(values[i + 2], state[i], i < 3 ? 1e-5 : 1e-7) << index << " " << i;
  }
  EXPECT_EQ(WorkingFolder::numbers(lines[0])[2], 6930.0);  // perigee on the x axis
}

TEST_F(DriverTest, AttitudeModesPrintTheThreeHistories) {
  testAttitudeModes();
  // Earth-oriented columns -r, h x r, -h; Sun-oriented columns s, (-r) x s,
  // s x (-r x s), with the Sun far along x.
  EXPECT_EQ(take(),
            " === Testing Mode 1 (Earth-Oriented) ===\n"
            " DCM for each epoch:\n"
            " Epoch  1\n -1.0000 -0.0000 -0.0000\n  0.0000  1.0000  0.0000\n"
            " -0.0000 -0.0000 -1.0000\n \n"
            " Epoch  2\n -1.0000 -0.0000 -0.0000\n  0.0000  1.0000  0.0000\n"
            " -0.0000 -0.0000 -1.0000\n \n"
            " Epoch  3\n -0.0000 -1.0000 -0.0000\n -1.0000  0.0000  0.0000\n"
            " -0.0000  0.0000 -1.0000\n \n"
            " \n"
            " === Testing Mode 2 (Inertial) ===\n"
            " Quaternions for each epoch:\n"
            " Epoch  1  1.0000  0.0000  0.0000  0.0000\n"
            " Epoch  2  1.0000  0.0000  0.0000  0.0000\n"
            " Epoch  3  1.0000  0.0000  0.0000  0.0000\n"
            " \n"
            " === Testing Mode 3 (Sun-Oriented) ===\n"
            " DCM for each epoch:\n"
            " Epoch  1\n  1.0000 -0.0000  0.0000\n -0.0000  0.0000  1.0000\n"
            " -0.0000 -1.0000  0.0000\n \n"
            " Epoch  2\n  1.0000 -0.0000  0.0000\n -0.0000  0.0000  1.0000\n"
            " -0.0000 -1.0000  0.0000\n \n"
            " Epoch  3\n  1.0000  0.0000 -0.0000\n  0.0000 -1.0000  0.0000\n"
            " -0.0000 -0.0000 -1.0000\n \n"
            " \n");
}

TEST_F(DriverTest, CoordinateTransformGivesIdentitiesAndPasses) {
  runReturning(testCoordinateTransform);
  const std::string text = take();
  const std::string identity =
      "    1.000000    0.000000    0.000000\n"
      "    0.000000    1.000000    0.000000\n"
      "    0.000000    0.000000    1.000000\n";
  const std::string after = " ===== After Coordinate Transformation =====\n"
                            " Current Coordinate System: 3\n"
                            "Epoch  1\n" + identity + "Epoch  2\n" + identity + "Epoch  3\n" +
                            identity + " *** All tests passed \xE2\x80\x8B***\n";
  ASSERT_GE(text.size(), after.size());
  EXPECT_EQ(text.substr(text.size() - after.size()), after);
  // Before: the Earth-oriented axes of r = (2, 0, 0), v = (0, 0.7, 0) first.
  const std::string before =
      " ===== Before Coordinate Transformation =====\n"
      "Epoch  1\n"
      "   -1.000000   -0.000000   -0.000000\n"
      "    0.000000    1.000000    0.000000\n"
      "   -0.000000   -0.000000   -1.000000\n";
  EXPECT_EQ(text.substr(0, before.size()), before);
}

// Element sets of the public catalogue of 1 December 2020: two above the
// eccentricity limit (a Molniya orbit, a Delta upper stage) among three below.
const char* const kSmallCatalogue =
    "0 ISS (ZARYA)\n"
    "1 25544U 98067A   20336.23881537  .00004902  00000-0  96666-4 0  9993\n"
    "2 25544  51.6479 241.8901 0001933  98.6369   4.7960 15.49124337257915\n"
    "0 MOLNIYA 2-10\n"
    "1  7376U 74056A   20334.61342991  .00000948  00000-0  00000+0 0  9992\n"
    "2  7376  63.6155 151.8113 6681845 291.2351  12.5883  2.01181350339027\n"
    "0 HST\n"
    "1 20580U 90037B   20335.32952494  .00000975  00000-0  48323-4 0  9990\n"
    "2 20580  28.4705 302.4811 0002923  80.2013  66.9771 15.09493575481144\n"
    "0 DELTA 1 R/B\n"
    "1   862U 64047B   20335.53313629 -.00000027 +00000-0 +00000-0 0  9992\n"
    "2   862 015.8258 193.8166 7104642 022.7614 357.4609 02.05103094216600\n"
    "0 GOES 16\n"
    "1 41866U 16071A   20335.78826220 -.00000227 +00000-0 +00000-0 0  9990\n"
    "2 41866 000.0155 075.0442 0001670 213.3495 350.3272 01.00271727014814\n";

// Counts the uniform draws and gives the value wanted.
class CountedDraws {
 public:
  explicit CountedDraws(double value) {
    replaceUniformSource([this, value] {
      ++count;
      return value;
    });
  }
  ~CountedDraws() { replaceUniformSource(nullptr); }
  int count = 0;
};

// The catalogue numbers at the start of the state file's lines.
std::vector<int> stateFileNumbers() {
  std::vector<int> numbers;
  for (const std::string& line : WorkingFolder::lines("files/output/TLEPV0.txt"))
    numbers.push_back(static_cast<int>(WorkingFolder::numbers(line).at(0)));
  return numbers;
}

TEST_F(DriverTest, TleSampleDrawsForEveryElementSetReadAndKeepsLowEccentricities) {
  WorkingFolder folder;
  WorkingFolder::write("files/input/tle_20240410.txt", kSmallCatalogue);
  {
    CountedDraws draws(0.0);
    EXPECT_EQ(runStopping(testTLE), kExitNormal);
    EXPECT_EQ(draws.count, 5);  // the five read, not the room for 24356
  }
  std::string text = take();
  EXPECT_NE(text.find("\n 3  objects are selected.\n"), std::string::npos) << text;
  EXPECT_EQ(stateFileNumbers(), (std::vector<int>{25544, 20580, 41866}));

  // A catalogue of high eccentricities only: nothing taken, every set drawn
  // for all the same, a state file without object lines, and no failure.
  WorkingFolder::write("files/input/tle_20240410.txt",
                       "0 MOLNIYA 2-10\n"
                       "1  7376U 74056A   20334.61342991  .00000948  00000-0  00000+0 0  9992\n"
                       "2  7376  63.6155 151.8113 6681845 291.2351  12.5883  2.01181350339027\n");
  {
    CountedDraws draws(0.0);
    EXPECT_EQ(runStopping(testTLE), kExitNormal);
    EXPECT_EQ(draws.count, 1);
  }
  text = take();
  EXPECT_NE(text.find("\n 0  objects are selected.\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Error"), std::string::npos) << text;
  EXPECT_EQ(WorkingFolder::read("files/output/TLEPV0.txt"), "");
  // The same empty product where no file can be put is a failure.
  std::filesystem::remove("files/output/TLEPV0.txt");
  std::filesystem::create_directories("files/output/TLEPV0.txt/held");
  {
    CountedDraws draws(0.0);
    EXPECT_EQ(runStopping(testTLE), kExitFailure);
  }
  take();
  std::filesystem::remove_all("files/output/TLEPV0.txt");

  // A selection of which no object can be written is a failure: the
  // element set of 1970 lies before the leap-second table.
  WorkingFolder::write("files/input/tle_20240410.txt",
                       "0 VANGUARD 1 (EPOCH MOVED TO 1970)\n"
                       "1     5U 58002B   70335.63240427 -.00000035  00000-0 -25591-4 0  9992\n"
                       "2     5  34.2471  76.3221 1846276  20.1893 346.2957 10.84867605223408\n");
  {
    CountedDraws draws(0.0);
    EXPECT_EQ(runStopping(testTLE), kExitFailure);
  }
  text = take();
  EXPECT_NE(text.find("\n Error @testTLE: no object written to files/output/TLEPV0.txt.\n"),
            std::string::npos)
      << text;

  // No catalogue: nothing to sample is a failure.
  std::filesystem::remove("files/input/tle_20240410.txt");
  EXPECT_EQ(runStopping(testTLE), kExitFailure);
  EXPECT_NE(take().find("ERROR: TLE file not found: files/input/tle_20240410.txt"), std::string::npos);
}

// An element set dated before the leap-second table (1970): its state cannot
// be brought into the inertial frame, and its object is reported on the
// console while the state file is being written.
const char* const kObjectBefore1972 =
    "0 VANGUARD 1 (EPOCH MOVED TO 1970)\n"
    "1     5U 58002B   70335.63240427 -.00000035  00000-0 -25591-4 0  9992\n"
    "2     5  34.2471  76.3221 1846276  20.1893 346.2957 10.84867605223408\n";

// A catalogue whose first element set is dated before the leap-second table
// (1970): that object is reported and counted, every other one is written.
TEST_F(DriverTest, TleSampleWithAnObjectBefore1972WritesEveryOtherObject) {
  WorkingFolder folder;
  WorkingFolder::write("files/input/tle_20240410.txt",
                       std::string(kObjectBefore1972) + kSmallCatalogue);
  CountedDraws draws(0.0);
  EXPECT_EQ(runStopping(testTLE), kExitNormal);
  EXPECT_EQ(stateFileNumbers(), (std::vector<int>{25544, 20580, 41866}));
  const std::string text = take();
  EXPECT_NE(text.find(" satNum =  5 t =  2440922.13240427\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n 3 objects written, 1 failed.\n"), std::string::npos) << text;
}

// The files under files/output whose names hold ".partial-".
std::string temporaryFiles() {
  std::string found;
  for (const auto& entry : std::filesystem::directory_iterator("files/output"))
    if (entry.path().string().find(".partial-") != std::string::npos)
      found += entry.path().string() + " ";
  return found;
}

// A console that stops its own process (SIGSTOP) once, when the text given
// to it first ends with the mark.
class PausingConsole : public std::streambuf {
 public:
  explicit PausingConsole(std::string mark) : mark_(std::move(mark)) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    tail_.push_back(traits_type::to_char_type(c));
    if (tail_.size() > mark_.size()) tail_.erase(0, 1);
    if (!paused_ && !mark_.empty() && tail_ == mark_) {
      paused_ = true;
      ::raise(SIGSTOP);
    }
    return c;
  }

 private:
  std::string mark_;
  std::string tail_;
  bool paused_ = false;
};

// testTLE ended by a signal leaves the state file as it was or whole (the
// file of an uninterrupted run), and no temporary file. Both outcomes come
// by construction, whatever the machine's speed: a run that stops itself
// while it writes the state file (at the console report of an object in the
// middle of the catalogue) and is then ended keeps the earlier file; a run
// that ends has put the whole file in place. Runs ended at random moments
// are judged only for leaving one of the two.
TEST_F(DriverTest, TleSampleInterruptedAtAnyMomentLeavesTheStateFileWholeOrAsItWas) {
  WorkingFolder folder;
  std::string catalogue;
  for (int k = 0; k < 200; ++k) {
    if (k == 100) catalogue += kObjectBefore1972;
    catalogue += kSmallCatalogue;
  }
  WorkingFolder::write("files/input/tle_20240410.txt", catalogue);
  const std::string state = "files/output/TLEPV0.txt";
  const std::string earlier = "the state file of an earlier run\n";
  // Starts testTLE in a child, its console pausing it at the mark when one
  // is given; returns its process id.
  auto start = [&](const std::string& pauseMark) {
    std::filesystem::create_directories("files/output");
    WorkingFolder::write(state, earlier);
    const pid_t child = ::fork();
    if (child == 0) {
      PausingConsole buffer(pauseMark);
      std::ostream console(&buffer);
      setConsole(&console);
      replaceUniformSource([] { return 0.0; });
      StopGuard guard;
      try {
        testTLE();
      } catch (const ProcessStopped& stop) {
        ::_exit(stop.status);
      }
      ::_exit(99);
    }
    return child;
  };

  // Run to its end: the whole file.
  int status = 0;
  const pid_t whole = start("");
  ASSERT_GT(whole, 0);
  ASSERT_EQ(::waitpid(whole, &status, 0), whole);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string complete = WorkingFolder::read(state);
  EXPECT_EQ(std::count(complete.begin(), complete.end(), '\n'), 600);  // 200 x 3 objects
  EXPECT_EQ(temporaryFiles(), "");

  // Ended while writing: the earlier file.
  for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signalNumber));
    const pid_t child = start(" satNum =");
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status)) << status;
    EXPECT_NE(temporaryFiles(), "");  // the state file is being written
    ::kill(child, signalNumber);
    ::kill(child, SIGCONT);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << status;
    EXPECT_EQ(WorkingFolder::read(state), earlier);
    EXPECT_EQ(temporaryFiles(), "");
  }

  // Ended at random moments: one or the other.
  std::mt19937 moments(20240410);
  std::uniform_int_distribution<int> delayMs(0, 300);
  for (int k = 0; k < 8; ++k) {
    const pid_t child = start("");
    ASSERT_GT(child, 0);
    const int delay = delayMs(moments);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    ::kill(child, k % 2 == 0 ? SIGTERM : SIGINT);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::string now = WorkingFolder::read(state);
    EXPECT_TRUE(now == earlier || now == complete)
        << "ended after " << delay << " ms: " << now.size() << " bytes";
    EXPECT_EQ(temporaryFiles(), "") << delay;
  }
}

// The drivers program writing into a pipe whose reader has left: by default
// it ends silently by SIGPIPE, its state file as it was; when SIGPIPE is
// ignored it finishes, puts the whole state file in place and ends with
// status 1 for the console it could not write. Neither leaves a temporary
// file. Every object before 1972 prints its report while the state file is
// written, far more than a pipe's buffer holds.
TEST_F(DriverTest, DriverIntoAPipeWhoseReaderLeftLeavesNoTemporaryFile) {
  WorkingFolder folder;
  std::string catalogue = kSmallCatalogue;
  for (int k = 0; k < 200; ++k) catalogue += kObjectBefore1972;
  WorkingFolder::write("files/input/tle_20240410.txt", catalogue);
  const std::string state = "files/output/TLEPV0.txt";
  std::filesystem::create_directories("files/output");
  for (const bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "SIGPIPE ignored" : "SIGPIPE as by default");
    WorkingFolder::write(state, "earlier\n");
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);  // the reader has left before the first line
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::dup2(ends[1], STDOUT_FILENO);
      ::close(ends[1]);
      const int errors = ::open("errors.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(errors, STDERR_FILENO);
      ::signal(SIGPIPE, ignored ? SIG_IGN : SIG_DFL);
      ::execl(ASTRO_BINARY_DIR "/bin/drivers", "drivers", "testTLE", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(ends[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(temporaryFiles(), "");
    if (ignored) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
      EXPECT_EQ(WorkingFolder::read("errors.txt"),
                "Error: the console output could not be written\n");
      EXPECT_EQ(stateFileNumbers(), (std::vector<int>{25544, 20580, 41866}));
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
      EXPECT_EQ(WorkingFolder::read("errors.txt"), "");
      EXPECT_EQ(WorkingFolder::read(state), "earlier\n");
    }
  }
}

TEST_F(DriverTest, TleSampleOfTheWholeCatalogueAimsAt2500Objects) {
  const std::string catalogue = "files/input/tle_20240410.txt";
  if (!std::filesystem::exists(catalogue)) GTEST_SKIP() << "catalogue not set up (scripts/setup)";
  // Objects read and those within the eccentricity limit, counted here from
  // columns 27-33 of every second element line.
  int objects = 0, lowEccentricity = 0;
  for (const std::string& line : WorkingFolder::lines(catalogue)) {
    if (line.size() < 33 || line[0] != '2') continue;
    ++objects;
    if (std::stod("0." + line.substr(26, 7)) <= 0.5) ++lowEccentricity;
  }
  ASSERT_GT(objects, 2500);
  WorkingFolder folder({"tle_20240410.txt"});
  // The acceptance probability is 2500 over the number read: a draw just
  // below it takes every low eccentricity, one just above takes none.
  const double acceptance = 2500.0 / objects;
  for (const auto& [draw, expected] : {std::pair{acceptance * 0.999, lowEccentricity},
                                       std::pair{acceptance * 1.001, 0}}) {
    CountedDraws draws(draw);
    EXPECT_EQ(runStopping(testTLE), kExitNormal);
    EXPECT_EQ(draws.count, objects);
    EXPECT_NE(take().find(" " + std::to_string(expected) + "  objects are selected.\n"),
              std::string::npos)
        << draw;
  }
}

TEST_F(DriverTest, RotatorConversionsReproduceTheirReferences) {
  testRotatorConversions();
  const std::string text = take();
  // Each computed line is followed by its reference line; both must agree.
  const char* pairs[][2] = {{"Computed DCM:  \n", "Theoretical DCM:\n"},
                            {"Original DCM:  \n", "Regenerated DCM:\n"},
                            {"Computed Euler angles:  \n", "Theoretical Euler angles:\n"}};
  for (const auto& pair : pairs) {
    const std::size_t computed = text.find(pair[0]);
    const std::size_t reference = text.find(pair[1]);
    ASSERT_NE(computed, std::string::npos) << pair[0];
    ASSERT_NE(reference, std::string::npos) << pair[1];
    const std::size_t computedStart = computed + std::string(pair[0]).size();
    const std::size_t referenceStart = reference + std::string(pair[1]).size();
    EXPECT_EQ(text.substr(computedStart, text.find('\n', computedStart) - computedStart),
              text.substr(referenceStart, text.find('\n', referenceStart) - referenceStart))
        << pair[0];
  }
  const std::string quaternion =
      "       0.707106781       0.316227766       0.387298335       0.500000000\n";
  std::size_t count = 0;
  for (std::size_t at = text.find(quaternion); at != std::string::npos;
       at = text.find(quaternion, at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 4u);  // tests 2 and 4, computed and reference
}

TEST_F(DriverTest, IdentityCheckReportsTheFirstFailureInRowOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::array<double, 9> matrix;  // column by column
    const char* report;            // empty: passes
  } cases[] = {
      {{1, 0, 0, 0, 1, 0, 0, 0, 1}, ""},
      {{1, 0, 0, 0, 1, 0, 0, 0, 1 + 1e-6}, ""},  // on the tolerance passes
      {{1, 0, 0, 0, 1, 0, 0, 0, 1 + 2e-6},
       " Matrix verification failed at ( 3 , 3 )\n Expected: 1.0  Actual: 1.000002\n"
       "Test failed\n"},
      // (2,1) and (1,2) both wrong: (1,2) comes first in row order.
      {{1, 0.5, 0, 0.5, 1, 0, 0, 0, 1},
       " Matrix verification failed at ( 1 , 2 )\n Expected: 0.0  Actual: 0.5\nTest failed\n"},
      {{1, 0, 0, 0, nan, 0, 0, 0, 1},
       " Matrix verification failed at ( 2 , 2 )\n Expected: 1.0  Actual: NaN\nTest failed\n"},
  };
  for (const Case& item : cases) {
    StopGuard guard;
    int status = -1;
    try {
      verifyIdentityMatrix(item.matrix, 1e-6);
    } catch (const ProcessStopped& stop) {
      status = stop.status;
    }
    const std::string report = item.report;
    EXPECT_EQ(status, report.empty() ? -1 : kExitFailure) << report;
    EXPECT_EQ(take(), report);
  }
}

TEST(DriverRegistry, FindsDriversByExactName) {
  ASSERT_NE(findDriver("testStation"), nullptr);
  EXPECT_EQ(findDriver("teststation"), nullptr);
  EXPECT_EQ(findDriver(""), nullptr);
  for (const DriverEntry& entry : driverTable()) EXPECT_EQ(findDriver(entry.name), &entry);
}

}  // namespace
}  // namespace astro

// The main_iod program run as a process: arguments, stops and exit statuses,
// failed determinations, and orbits determined from observations of known
// orbits checked against the truth.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/textio.h"
#include "tests/iod/reference_data.h"

namespace astro {
namespace {

namespace fs = std::filesystem;

const std::string kUsage =
    " Usage: main_iod <longitude> <latitude> <altitude> <obs_type> <data_file>\n"
    " \n"
    " Parameters:\n"
    "   longitude  : Station longitude in degrees (-180 to 180)\n"
    "   latitude   : Station latitude in degrees (-90 to 90)\n"
    "   altitude   : Station altitude in meters\n"
    "   obs_type   : Observation type (AH, AD, or RRD)\n"
    "                AH  - Azimuth/Elevation\n"
    "                AD  - Right Ascension/Declination\n"
    "                RRD - Range/Range-Rate\n"
    "   data_file  : Path to observation data file\n"
    " \n"
    " Example:\n"
    "   ./main_iod 116.385 39.905 50.0 AH observations.dat\n";

std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A report without its time stamp.
std::string withoutStamp(std::string text) {
  const std::size_t stamp = text.find(" Generated on: ");
  return stamp == std::string::npos ? text : text.erase(stamp, text.find('\n', stamp) - stamp);
}

struct ProgramRun {
  int status;
  std::string output;
};

// A scratch working directory with a link to the reference data.
class MainIod : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!referenceDataPresent()) GTEST_SKIP() << "reference data not set up (scripts/setup)";
    static int counter = 0;
    dir_ = fs::temp_directory_path() /
           ("main_iod_test_" + std::to_string(getpid()) + "_" + std::to_string(++counter));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::create_directory_symlink(fs::current_path() / "KALDO", dir_ / "KALDO");
  }
  void TearDown() override { fs::remove_all(dir_); }

  ProgramRun run(const std::string& arguments) {
    const std::string command = "cd '" + dir_.string() +
                                "' && '" ASTRO_BINARY_DIR "/bin/main_iod' " + arguments +
                                " > console.txt 2>&1";
    const int raw = std::system(command.c_str());
    ProgramRun result{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readFile(dir_ / "console.txt")};
    fs::remove(dir_ / "console.txt");
    return result;
  }

  // Copies a fixture into the working directory.
  std::string stage(const std::string& fixture) {
    fs::copy_file(fixture, dir_ / fs::path(fixture).filename(),
                  fs::copy_options::overwrite_existing);
    return fs::path(fixture).filename().string();
  }

  void write(const std::string& name, const std::string& text) {
    std::ofstream out(dir_ / name);
    out << text;
  }

  bool hasResults() const { return fs::exists(dir_ / "iod_results.txt"); }

  fs::path dir_;
};

TEST_F(MainIod, UsageAndInvalidArgumentsStopWithStatusOne) {
  struct Case {
    std::string arguments;
    std::string output;
  };
  const std::string file = stage("files/input/sample_ah.txt");
  const Case cases[] = {
      {"116.0 40.0 50.0 AH", kUsage},
      {"116.0 40.0 50.0 AH " + file + " extra", kUsage},
      {"abc 40.0 50.0 AH " + file, " Error: Invalid longitude value\n" + kUsage},
      {"12,abc 40.0 50.0 AH " + file, " Error: Invalid longitude value\n" + kUsage},
      {"/ 40.0 50.0 AH " + file, " Error: Invalid longitude value\n" + kUsage},
      {"nan 40.0 50.0 AH " + file, " Error: Invalid longitude value\n" + kUsage},
      {"1e999 40.0 50.0 AH " + file, " Error: Invalid longitude value\n" + kUsage},
      {"'' 40.0 50.0 AH " + file, " Error: Invalid longitude value\n" + kUsage},
      {"116.0 123 50.0 AH " + file, " Error: Invalid latitude value\n" + kUsage},
      {"116.0 -90.5 50.0 AH " + file, " Error: Invalid latitude value\n" + kUsage},
      {"116.0 40.0 5x AH " + file, " Error: Invalid altitude value\n" + kUsage},
      {"116.0 40.0 50.0 XX missing.txt", " Error: Observation file not found: missing.txt\n"},
      {"116.0 40.0 50.0 AH " + dir_.string(),
       " Error: Observation file is not a regular file: " + dir_.string() + "\n"},
      {"116.0 40.0 50.0 AH /dev/zero", " Error: Observation file is not a regular file: /dev/zero\n"},
      {"116.0 40.0 50.0 AHX " + file,
       " Error: Unknown observation type: AHX\n Supported types: AH, AD, RRD\n"},
      {"116.0 40.0 50.0 ahxxxxxxxxxxxx " + file,
       " Error: Unknown observation type: AHXXXXXXXX\n Supported types: AH, AD, RRD\n"},
  };
  for (const Case& c : cases) {
    const ProgramRun result = run(c.arguments);
    EXPECT_EQ(result.status, 1) << c.arguments;
    EXPECT_EQ(result.output, c.output) << c.arguments;
    EXPECT_FALSE(hasResults()) << c.arguments;
  }
}

TEST_F(MainIod, ExtremeButValidNumbersAreAccepted) {
  // Exponent forms with E or D, and the poles, pass the argument checks.
  const std::string file = stage("files/input/sample_ah.txt");
  const ProgramRun result = run("1.16D2 4.0e1 +50 ah " + file);
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_NE(result.output.find(" Observation type: Azimuth/Elevation\n"), std::string::npos);
  EXPECT_NE(result.output.find(" Results saved to file: iod_results.txt\n"), std::string::npos);
  EXPECT_TRUE(hasResults());
}

TEST_F(MainIod, ReportThatCannotBeWrittenIsAFailure) {
  fs::create_directory(dir_ / "iod_results.txt");
  const ProgramRun result = run("116.0 40.0 50.0 AH " + stage("files/input/sample_ah.txt"));
  EXPECT_EQ(result.status, 1);
  const std::string last = " Error: Cannot open file iod_results.txt\n";
  ASSERT_GE(result.output.size(), last.size());
  EXPECT_EQ(result.output.substr(result.output.size() - last.size()), last);
  EXPECT_TRUE(fs::is_directory(dir_ / "iod_results.txt"));
}

// Under a file-size limit too small for the report, the run fails and leaves
// neither a cut report nor its temporary file behind.
TEST_F(MainIod, AReportBeyondTheFileSizeLimitLeavesNothingBehind) {
  const std::string file = stage("files/input/sample_ah.txt");
  const std::string command = "cd '" + dir_.string() + "' && ulimit -f 1 && '" ASTRO_BINARY_DIR
                              "/bin/main_iod' 116.0 40.0 50.0 AH " + file + " > /dev/null 2>&1";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw)) << "ended by signal " << WTERMSIG(raw);
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename().string().rfind("iod_results", 0), std::string::npos)
        << entry.path();
}

TEST_F(MainIod, LongFileNamesAreNotCut) {
  const std::string name = std::string(150, 'd') + "/" + std::string(150, 'e') + ".txt";
  fs::create_directories(dir_ / std::string(150, 'd'));
  fs::copy_file("files/input/sample_ah.txt", dir_ / name);
  const ProgramRun result = run("116.0 40.0 50.0 AH " + name);
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_TRUE(hasResults());
}

TEST_F(MainIod, FileWithoutObservationsStops) {
  write("empty.txt", "h1\nh2\nh3\nh4\nh5\n");
  const ProgramRun result = run("116.0 40.0 50.0 AH empty.txt");
  EXPECT_EQ(result.status, 1);
  const std::string last = " Error: No valid observation data found\n";
  ASSERT_GE(result.output.size(), last.size());
  EXPECT_EQ(result.output.substr(result.output.size() - last.size()), last);
  EXPECT_FALSE(hasResults());
}

// One observation line (counted from 1 in the file) of a sample changed:
// its seconds of the day and its two angles (degrees) pass through change.
std::string withChangedLine(const std::string& sample, int lineNumber,
                            const std::function<void(double&, double&, double&)>& change) {
  std::istringstream lines(sample);
  std::string out, line;
  for (int number = 1; std::getline(lines, line); ++number) {
    if (number == lineNumber) {
      std::istringstream fields(line);
      int day = 0;
      double sec = 0.0, a = 0.0, b = 0.0;
      fields >> day >> sec >> a >> b;
      change(sec, a, b);
      line = formatRecord("(I7,F12.3,2F16.8)", {day, sec, a, b});
    }
    out += line + "\n";
  }
  return out;
}

TEST_F(MainIod, FailedDeterminationClaimsNoOrbit) {
  // A report of an earlier run must not survive a failure.
  const std::string sample = readFile("files/input/sample_ah.txt");
  std::istringstream lines(sample);
  std::string twoObservations, line;
  for (int i = 0; i < 7 && std::getline(lines, line); ++i) twoObservations += line + "\n";
  write("two.txt", twoObservations);
  const std::string ah = " Observation type: Azimuth/Elevation\n";
  const std::string ad = " Observation type: Right Ascension/Declination\n";
  std::string five = readFile("files/input/sample_ad.txt");
  for (const int line : {10, 18, 28, 33, 40}) {
    five = withChangedLine(five, line, [](double&, double&, double& d) { d += 3.0; });
  }
  write("five.txt", five);
  std::string nine;
  std::istringstream adLines(withChangedLine(readFile("files/input/sample_ad.txt"), 10,
                                             [](double&, double&, double& d) { d += 0.01; }));
  for (int i = 0; i < 14 && std::getline(adLines, line); ++i) nine += line + "\n";
  write("nine.txt", nine);
  // Every observation of the AD sample changed alike: no orbit fits them.
  std::string declinations = readFile("files/input/sample_ad.txt");
  std::string rightAscensions = declinations;
  for (int line = 6; line <= 45; ++line) {
    declinations =
        withChangedLine(declinations, line, [](double&, double&, double& d) { d -= 1.0; });
    rightAscensions =
        withChangedLine(rightAscensions, line, [](double&, double& a, double&) { a += 0.05; });
  }
  write("declinations.txt", declinations);
  write("right_ascensions.txt", rightAscensions);
  const std::string noFit =
      " Error @solve_IODor: No orbit fits the observations: their residuals lie ";
  const std::string scatter = " times beyond their scatter from one observation to the next\n";
  struct Case {
    std::string arguments;
    std::string message;  // follows the type lines directly
  };
  const Case cases[] = {
      {"116.0 40.0 50.0 AH two.txt", ah + " Error @solve_IODor: Insufficient valid observations\n" +
                                         freeFormat({"Valid observations: ", 2}) +
                                         "\n Minimum required: 3\n"},
      {"116.0 40.0 50.0 rrd two.txt",
       " Observation type: Range/Range-Rate\n"
       " Warning: RRD type is not yet fully implemented in IODor module\n"
       " Error @solve_IODor: Range and Range-Rate data not yet implemented\n"},
      {"116.0 40.0 50.0 AH " + stage("tests/data/iod/high20000_ah_60s.txt"),
       ah + " Error @solve_IODor: No convergence within 50 iterations\n"},
      {"116.0 40.0 50.0 AH " + stage("tests/data/iod/high10000_ah_240s.txt"),
       ah + " Error @solve_IODor: The solved position lies inside the Earth\n"},
      // Five declinations of 40 changed by 3 degrees: more outliers than the
      // one in ten that may be left out.
      {"-70.4 -24.6 2600 AD five.txt",
       ad + " Error @solve_IODor: Too many outliers: no orbit fits the observations when at most "
            "4 of 40 are left out\n Residual RMS: "},
      // One of nine changed by 36 arcseconds: none of fewer than ten may be left out.
      {"-70.4 -24.6 2600 AD nine.txt",
       ad + " Error @solve_IODor: Outlier: no orbit fits all 9 observations, and none of fewer "
            "than 10 may be left out\n Residual RMS: "},
      // The station's latitude of the other sign; every declination 1 deg
      // off; every right ascension 0.05 deg off (the fit's residuals 5.5
      // arcsec RMS, the orbit 670 m off the truth).
      {"116.0 -40.0 50.0 AH " + stage("files/input/sample_ah.txt"),
       ah + noFit + "8.0" + scatter + " Residual RMS: 2281.608 arcsec, largest residual: "},
      {"-70.4 -24.6 2600 AD declinations.txt",
       ad + noFit + "9.1" + scatter + " Residual RMS: 563.278 arcsec, largest residual: "},
      {"-70.4 -24.6 2600 AD right_ascensions.txt",
       ad + noFit + "9.7" + scatter + " Residual RMS: 5.511 arcsec, largest residual: "},
      // A noise-free arc of 21 observations over 200 s seen with the latitude
      // of the other sign: its residuals run smoothly from -900" to 1,650"
      // (the orbit 8,817 km off the truth), too steeply for the scatter from
      // one observation to the next, but they bend little between them.
      {"116.0 -40.0 50.0 AH " + stage("tests/data/iod/leo500_ah_200s.txt"),
       ah + noFit + "40.3" +
           " times beyond their scatter about the line through the observations on either "
           "side\n Residual RMS: 794.527 arcsec, largest residual: 1662.576 arcsec on "
           "observation 21\n"},
      // Azimuths and elevations read as right ascensions and declinations.
      {"116.0 40.0 50.0 AD " + stage("files/input/sample_ah.txt"),
       " Observation type: Right Ascension/Declination\n"
       " Error @solve_IODor: The solved orbit's perigee lies below the Earth's surface\n"
       " Perigee altitude:    -4715.530 km\n"},
  };
  for (const Case& c : cases) {
    write("iod_results.txt", "an earlier run\n");
    const ProgramRun result = run(c.arguments);
    EXPECT_EQ(result.status, 1) << c.arguments;
    const std::string last = " Error: Orbit determination failed\n";
    EXPECT_EQ(result.output.find(c.message), 0u) << result.output;
    ASSERT_GE(result.output.size(), last.size());
    EXPECT_EQ(result.output.substr(result.output.size() - last.size()), last);
    EXPECT_EQ(result.output.find("INITIAL ORBIT DETERMINATION RESULTS"), std::string::npos);
    EXPECT_FALSE(hasResults()) << c.arguments;
  }
}

TEST_F(MainIod, ReferenceDataThatCannotBeLoadedEndsTheRun) {
  // One reference file missing, no regular file or unreadable at a time, the
  // others in place: status 1, a message naming the file and what is wrong
  // with it, and no report (an earlier one removed).
  const char* const names[] = {"EOP20170101_20230426.txt", "leap.txt", "Nutation.dat",
                               "JPLEPH_DE440"};
  enum Damage { kMissing, kJunk, kFolder, kDevice };
  struct Case {
    const char* broken;  // the file that is damaged
    Damage damage;
    std::string message;       // printed, ...
    bool determinationFailed;  // ... then " Error: Orbit determination failed"
  };
  const Case cases[] = {
      {"EOP20170101_20230426.txt", kMissing,
       " Error: Reference file not found: KALDO/files/EOP20170101_20230426.txt\n", true},
      {"JPLEPH_DE440", kMissing, " Error: Reference file not found: KALDO/files/JPLEPH_DE440\n",
       true},
      {"EOP20170101_20230426.txt", kDevice,
       " Error: Reference file is not a regular file: KALDO/files/EOP20170101_20230426.txt\n",
       true},
      {"leap.txt", kFolder, " Error: Reference file is not a regular file: KALDO/files/leap.txt\n",
       true},
      {"leap.txt", kDevice, " Error: Reference file is not a regular file: KALDO/files/leap.txt\n",
       true},
      {"EOP20170101_20230426.txt", kJunk,
       " Error @solve_IODor: Reference data could not be loaded: "
       "KALDO/files/EOP20170101_20230426.txt: No EOP records are read.\n",
       true},
      {"leap.txt", kJunk,
       " Error @solve_IODor: Reference data could not be loaded: KALDO/files/leap.txt, line 1: "
       "Fail to read internal/external file. The row does not read as year, month, day and "
       "TAI - UTC.\n",
       true},
      {"Nutation.dat", kJunk, "KALDO/files/Nutation.dat", false},
      {"JPLEPH_DE440", kJunk, "KALDO/files/JPLEPH_DE440", false},
  };
  const std::string file = stage("files/input/sample_ah.txt");
  for (const Case& c : cases) {
    fs::remove_all(dir_ / "KALDO");
    fs::create_directories(dir_ / "KALDO" / "files");
    for (const char* name : names) {
      if (std::string(name) == c.broken) continue;
      fs::create_symlink(fs::current_path() / "KALDO" / "files" / name,
                         dir_ / "KALDO" / "files" / name);
    }
    const fs::path broken = dir_ / "KALDO" / "files" / c.broken;
    if (c.damage == kJunk) write(std::string("KALDO/files/") + c.broken, "not a reference table\n");
    if (c.damage == kFolder) fs::create_directory(broken);
    if (c.damage == kDevice) fs::create_symlink("/dev/zero", broken);
    write("iod_results.txt", "an earlier run\n");
    const ProgramRun result = run("116.0 40.0 50.0 AH " + file);
    EXPECT_EQ(result.status, 1) << c.broken;
    const std::string expected =
        c.message + (c.determinationFailed ? " Error: Orbit determination failed\n" : "");
    EXPECT_NE(result.output.find(expected), std::string::npos) << c.broken << "\n" << result.output;
    // A table is named once, in one line, with no error report besides.
    if (c.determinationFailed) {
      EXPECT_EQ(result.output, " Observation type: Azimuth/Elevation\n" + expected) << c.broken;
    }
    EXPECT_EQ(result.output.find("INITIAL ORBIT DETERMINATION RESULTS"), std::string::npos);
    EXPECT_FALSE(hasResults()) << c.broken;
  }
}

// Observations beyond the allowed span are left out of the fit, and out of
// the report: it gives the number and span of those used, and the orbit of
// the observations alone.
TEST_F(MainIod, TheReportCountsTheObservationsUsed) {
  const std::string sample = readFile("files/input/sample_ah.txt");
  ASSERT_EQ(run("116.0 40.0 50.0 AH " + stage("files/input/sample_ah.txt")).status, 0);
  const std::string alone = readFile(dir_ / "iod_results.txt");
  // Ten more observations almost two hours later.
  std::istringstream lines(sample);
  std::string line, later;
  for (int i = 0; std::getline(lines, line); ++i) {
    if (i < 5 || i >= 15) continue;
    std::istringstream row(line);
    double day, seconds, azimuth, elevation;
    row >> day >> seconds >> azimuth >> elevation;
    later += formatRecord("(I7,F12.3,2F16.8)",
                          {static_cast<int>(day), seconds + 6900.0, azimuth, elevation}) +
             "\n";
  }
  write("longer.txt", sample + later);
  const ProgramRun result = run("116.0 40.0 50.0 AH longer.txt");
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_NE(result.output.find(" Number of Data:       40\n"
                               " First Obs (MJD):  59400.578704\n"
                               " Last Obs (MJD):   59400.583218\n"
                               " Data Span:            390.00 sec\n"),
            std::string::npos)
      << result.output;
  // The same report as for the observations used, but for its time stamp.
  auto withoutStamp = [](std::string text) {
    const std::size_t stamp = text.find(" Generated on: ");
    return stamp == std::string::npos ? text : text.erase(stamp, text.find('\n', stamp) - stamp);
  };
  EXPECT_EQ(withoutStamp(readFile(dir_ / "iod_results.txt")), withoutStamp(alone));
}

// The truth written next to each observation file.
struct Truth {
  double lon, lat, alt;
  double mjd;
  std::array<double, 6> state;  // km, km/s
};

Truth readTruth(const std::string& path) {
  std::ifstream in(path);
  ListReader reader(in);
  Truth truth{};
  double day = 0.0, sec = 0.0;
  reader.skipLine();
  EXPECT_EQ(reader.read({truth.lon, truth.lat, truth.alt}), ReadStatus::Ok) << path;
  EXPECT_EQ(reader.read({day, sec}), ReadStatus::Ok) << path;
  std::vector<double> state(6);
  EXPECT_EQ(reader.readArray(state), ReadStatus::Ok) << path;
  truth.mjd = day + sec / 86400.0;
  std::copy(state.begin(), state.end(), truth.state.begin());
  return truth;
}

// The compact Cartesian line of "iod_results.txt": MJD, then km and km/s.
std::vector<double> compactState(const std::string& report) {
  const std::string key = "# Epoch(MJD), X(km)";
  const std::size_t at = report.find(key);
  if (at == std::string::npos) return {};
  const std::string rest = report.substr(report.find('\n', at) + 1);
  ListReader reader(rest);
  std::vector<double> values(7);
  if (reader.readArray(values) != ReadStatus::Ok) return {};
  return values;
}

// Observations after the Earth-orientation table: the run says so once on
// the console, and the readable part of both reports carries a line after the
// span; the compact block keeps its layout line for line.
TEST_F(MainIod, ObservationsAfterTheEarthOrientationTableAreSaid) {
  ASSERT_EQ(run("116.0 40.0 50.0 AH " + stage("files/input/sample_ah.txt")).status, 0);
  const std::string inside = readFile(dir_ / "iod_results.txt");
  EXPECT_EQ(inside.find("Earth Orientation"), std::string::npos);
  // The same arc 1010 days on (MJD 59400, 2021-07-05, becomes 60410).
  std::string later = readFile("files/input/sample_ah.txt");
  for (std::size_t at = later.find("\n  59400 "); at != std::string::npos;
       at = later.find("\n  59400 ", at)) {
    later.replace(at, 9, "\n  60410 ");
  }
  write("later.txt", later);
  const ProgramRun result = run("116.0 40.0 50.0 AH later.txt");
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output.find(
                " Observation type: Azimuth/Elevation\n"
                "WARNING[syne]: UTC 2024-04-10 (MJD 60410.578704) lies after the Earth-orientation "
                "table KALDO/files/EOP20170101_20230426.txt (2017-01-01 to 2022-11-29): zero polar "
                "motion and UT1 - UTC = 0 are used for dates outside it.\n"
                " ====="),
            0u)
      << result.output;
  EXPECT_EQ(result.output.find("WARNING", 40), std::string::npos) << result.output;
  const std::string said =
      " Data Span:            390.00 sec\n"
      " Earth Orientation: dates after the table KALDO/files/EOP20170101_20230426.txt "
      "(2017-01-01 to 2022-11-29) use zero polar motion and UT1 - UTC = 0\n"
      " \n ORBIT DETERMINATION RESULTS:\n";
  EXPECT_NE(result.output.find(said), std::string::npos) << result.output;
  const std::string report = readFile(dir_ / "iod_results.txt");
  EXPECT_NE(report.find(said), std::string::npos) << report;
  // The compact block: the same lines, of the same widths, as inside the table.
  auto compactLines = [](const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text.substr(text.find(" COMPACT DATA FORMAT")));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  };
  const std::vector<std::string> block = compactLines(report), insideBlock = compactLines(inside);
  ASSERT_EQ(block.size(), insideBlock.size());
  for (std::size_t i = 0; i < block.size(); ++i) {
    EXPECT_EQ(block[i].size(), insideBlock[i].size()) << block[i];
    if (block[i][0] != '6' && block[i][0] != '5') {
      EXPECT_EQ(block[i], insideBlock[i]);
    }
  }
  const std::vector<double> state = compactState(report);
  ASSERT_EQ(state.size(), 7u);
  EXPECT_DOUBLE_EQ(state[0], 60410.578704);
}

// The fit's residuals block of a report, from its heading to the rule after it.
std::string residualsBlock(const std::string& report) {
  const std::size_t at = report.find(" Fit Residuals:\n");
  if (at == std::string::npos) return {};
  return report.substr(at, report.find(" =", at) - at);
}

struct Determined {
  double positionErrorM;
  double velocityErrorMs;
};

TEST_F(MainIod, DeterminesKnownOrbitsWithinTheirBounds) {
  // Bounds hold the measured errors with a margin.
  struct Case {
    const char* name;
    double positionBoundM;
    double velocityBoundMs;
    const char* folder = "tests/data/iod/";
    const char* residualRmsLine = nullptr;
  };
  const Case cases[] = {
      {"sample_ah", 130.0, 0.8, "files/input/", "  Residual RMS:                  0.301 arcsec\n"},
      {"sample_ad", 130.0, 0.6, "files/input/", "  Residual RMS:                  0.106 arcsec\n"},
      {"leo500_ah_200s", 12.0, 0.13},
      {"leo500_ad_200s", 12.0, 0.12},
      {"leo500_ah_400s", 140.0, 0.9},
      {"leo500_ad_400s", 140.0, 0.85},
      {"leo500_ah_560s", 600.0, 2.2},
      {"leo500_ad_560s", 520.0, 1.9},
      {"leo1000_ah_200s", 20.0, 0.12},
      {"leo1000_ad_200s", 10.0, 0.06},
      {"leo1000_ah_400s", 175.0, 0.8},
      {"leo1000_ad_400s", 140.0, 0.65},
      // Arcs with noise drawn (scripts/make_iod_arcs.py), solved as before the
      // outlier rule, from all their observations: the bounds lie 1 m and
      // 0.01 m/s beyond those errors. An earlier rule failed the first, the
      // second (noise-free, near a Molniya orbit's perigee) and the fourth,
      // and left an observation out of the third.
      {"leo500_ad_8obs_200s_1as", 90.2, 0.81},
      {"molniya_ah_12obs_290s_clean", 428.6, 2.09},
      {"leo500_ah_24obs_443s_01as", 200.3, 0.95},
      {"molniya_ad_32obs_416s_clean", 4054.4, 10.27},
      {"leo500_ah_9obs_208s_03as", 24.4, 0.21},
      // Few observations with 3" and 4" noise: an earlier rule failed them,
      // judging them on the noise of a subset of five or six, low by chance.
      {"leo500_ah_7obs_169s_4as", 548.3, 2.28},
      {"leo500_ad_6obs_228s_3as", 1700.8, 13.15},
      // Seven observations with 0.74" noise: a rule failed it, finding on the
      // fit of all's own noise the observation that the subsets' least noise
      // had found.
      {"leo500_ah_7obs_237s_074as", 51.5, 0.2},
  };
  for (const Case& c : cases) {
    const std::string folder = c.folder;
    const Truth truth = readTruth(folder + c.name + "_truth.txt");
    const std::string type = std::string(c.name).find("_ah") != std::string::npos ? "AH" : "AD";
    std::ostringstream arguments;
    arguments << formatF(truth.lon, 0, 6) << ' ' << formatF(truth.lat, 0, 6) << ' '
              << formatF(truth.alt, 0, 3) << ' ' << type << ' ' << stage(folder + c.name + ".txt");
    const ProgramRun result = run(arguments.str());
    ASSERT_EQ(result.status, 0) << c.name << "\n" << result.output;
    const std::string typeLine = type == "AH" ? " Observation type: Azimuth/Elevation\n"
                                              : " Observation type: Right Ascension/Declination\n";
    EXPECT_EQ(result.output.find(typeLine + " " + std::string(62, '=') + "\n"), 0u) << c.name;
    const std::string saved = " Results saved to file: iod_results.txt\n";
    ASSERT_GE(result.output.size(), saved.size());
    EXPECT_EQ(result.output.substr(result.output.size() - saved.size()), saved) << c.name;
    const std::string report = readFile(dir_ / "iod_results.txt");
    // Nothing is left out of clean observations; the readable part of both
    // reports gives the residual RMS.
    const std::string block = residualsBlock(report);
    EXPECT_EQ(block.find(" Fit Residuals:\n  Observations Left Out:             0\n"
                         "  Residual RMS:           "),
              0u)
        << c.name << "\n"
        << block;
    if (c.residualRmsLine != nullptr) {
      EXPECT_EQ(block, std::string(" Fit Residuals:\n"
                                   "  Observations Left Out:             0\n") +
                           c.residualRmsLine + " \n")
          << c.name;
    }
    EXPECT_EQ(residualsBlock(result.output), block) << c.name;
    // The compact block follows the readable part as before.
    EXPECT_NE(report.find(block + " " + std::string(62, '=') +
                          "\n COMPACT DATA FORMAT (for post-processing):\n"),
              std::string::npos)
        << c.name;
    EXPECT_EQ(result.output.find("Warning @solve_IODor: Outliers"), std::string::npos) << c.name;
    const std::vector<double> solved = compactState(report);
    ASSERT_EQ(solved.size(), 7u) << c.name;
    EXPECT_NEAR(solved[0], truth.mjd, 1e-6) << c.name;
    double dr = 0.0, dv = 0.0;
    for (int k = 0; k < 3; ++k) {
      dr += std::pow(solved[1 + k] - truth.state[k], 2);
      dv += std::pow(solved[4 + k] - truth.state[3 + k], 2);
    }
    const Determined error{std::sqrt(dr) * 1000.0, std::sqrt(dv) * 1000.0};
    EXPECT_LT(error.positionErrorM, c.positionBoundM) << c.name;
    EXPECT_LT(error.velocityErrorMs, c.velocityBoundMs) << c.name;
    std::cout << formatRecord("(A18,' position error',F9.2,' m, velocity error',F8.4,' m/s')",
                              {c.name, error.positionErrorM, error.velocityErrorMs})
              << "\n";
  }
}

TEST_F(MainIod, ARunTooShortToJudgeSaysSoInBothReports) {
  // The first observations of the AH sample: five cannot be judged
  // for outliers, and the console and the file say so; six are judged and
  // the line is absent.
  const std::string sample = readFile("files/input/sample_ah.txt");
  for (const int count : {5, 6}) {
    std::istringstream lines(sample);
    std::string text, line;
    for (int i = 0; i < 5 + count && std::getline(lines, line); ++i) text += line + "\n";
    write("short.txt", text);
    const ProgramRun result = run("116.0 40.0 50.0 AH short.txt");
    ASSERT_EQ(result.status, 0) << count << "\n" << result.output;
    const std::string block = residualsBlock(readFile(dir_ / "iod_results.txt"));
    EXPECT_EQ(residualsBlock(result.output), block) << count;
    const std::string expected =
        std::string(" Fit Residuals:\n  Observations Left Out:             0\n") +
        (count < 6 ? "  No observation could be judged for outliers.\n" : "") +
        "  Residual RMS:           ";
    EXPECT_EQ(block.substr(0, expected.size()), expected) << count;
  }
}

// An arc over the leap second at the end of 2016-12-31 (observations 10 s of
// TAI apart with ERFA's UTC labels, one of them 23:59:60.5: 380 s from
// 23:56:50.5 to 00:03:09.5) and the same geometry a day later, from
// scripts/make_leap_samples.py; the reference data hold the IERS C04 rows
// of late 2016 in place of the packaged table, which begins on 2017-01-01.
// Both orbits come out as close to the truth, and both spans count 380 s.
TEST_F(MainIod, AnArcAcrossALeapSecondIsDeterminedAsWellAsOneADayLater) {
  fs::remove(dir_ / "KALDO");
  fs::create_directories(dir_ / "KALDO" / "files");
  for (const auto& entry : fs::directory_iterator("KALDO/files")) {
    if (entry.path().filename() == "EOP20170101_20230426.txt") continue;
    fs::create_symlink(fs::absolute(entry.path()), dir_ / "KALDO" / "files" / entry.path().filename());
  }
  fs::copy_file("tests/data/leap/eop_2016_leap.txt",
                dir_ / "KALDO" / "files" / "EOP20170101_20230426.txt");
  Determined errors[2];
  const char* const names[2] = {"iod_leap_ah", "iod_dayafter_ah"};
  for (int c = 0; c < 2; ++c) {
    const std::string folder = "tests/data/leap/";
    const Truth truth = readTruth(folder + names[c] + "_truth.txt");
    const ProgramRun result = run("116.0 40.0 50.0 AH " + stage(folder + names[c] + ".txt"));
    ASSERT_EQ(result.status, 0) << names[c] << "\n" << result.output;
    EXPECT_NE(result.output.find(" Number of Data:       39\n"), std::string::npos) << names[c];
    EXPECT_NE(result.output.find(" Data Span:            380.00 sec\n"), std::string::npos)
        << names[c] << "\n" << result.output;
    const std::vector<double> solved = compactState(readFile(dir_ / "iod_results.txt"));
    ASSERT_EQ(solved.size(), 7u) << names[c];
    EXPECT_NEAR(solved[0], truth.mjd, 1e-6) << names[c];
    double dr = 0.0, dv = 0.0;
    for (int k = 0; k < 3; ++k) {
      dr += std::pow(solved[1 + k] - truth.state[k], 2);
      dv += std::pow(solved[4 + k] - truth.state[3 + k], 2);
    }
    errors[c] = {std::sqrt(dr) * 1000.0, std::sqrt(dv) * 1000.0};
    std::cout << formatRecord("(A18,' position error',F9.2,' m, velocity error',F8.4,' m/s')",
                              {names[c], errors[c].positionErrorM, errors[c].velocityErrorMs})
              << "\n";
  }
  // The day later: the f and g series' own error over 380 s.
  EXPECT_LT(errors[1].positionErrorM, 100.0);
  EXPECT_LT(errors[1].velocityErrorMs, 0.6);
  EXPECT_NEAR(errors[0].positionErrorM, errors[1].positionErrorM, 1.0);
  EXPECT_NEAR(errors[0].velocityErrorMs, errors[1].velocityErrorMs, 0.01);
}

TEST_F(MainIod, EightHundredSecondArcsOfTheHigherOrbitDoNotSettleInFiftyPasses) {
  // The passes alternate about the solution and shrink by only some 0.85 each
  // (about 130 to 150 passes would be needed, whatever the pass geometry above
  // 5 degrees), so the determination fails after its 50 passes.
  for (const char* name : {"leo1000_ah_800s", "leo1000_ad_800s"}) {
    const std::string type = std::string(name).find("_ah_") != std::string::npos ? "AH" : "AD";
    const Truth truth = readTruth(std::string("tests/data/iod/") + name + "_truth.txt");
    std::ostringstream arguments;
    arguments << formatF(truth.lon, 0, 6) << ' ' << formatF(truth.lat, 0, 6) << ' '
              << formatF(truth.alt, 0, 3) << ' ' << type << ' '
              << stage(std::string("tests/data/iod/") + name + ".txt");
    const ProgramRun result = run(arguments.str());
    EXPECT_EQ(result.status, 1) << name;
    EXPECT_NE(result.output.find(" Error @solve_IODor: No convergence within 50 iterations\n"
                                 " Error: Orbit determination failed\n"),
              std::string::npos)
        << name << "\n"
        << result.output;
    EXPECT_FALSE(hasResults()) << name;
  }
}

TEST_F(MainIod, ObservationsOutOfOrderGiveTheSameOrbit) {
  const std::string sample = readFile("files/input/sample_ah.txt");
  std::istringstream lines(sample);
  std::string header, line;
  std::vector<std::string> rows;
  for (int i = 0; std::getline(lines, line); ++i) {
    if (i < 5) {
      header += line + "\n";
    } else {
      rows.push_back(line);
    }
  }
  std::string reversed = header;
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) reversed += *it + "\n";
  write("reversed.txt", reversed);

  ASSERT_EQ(run("116.0 40.0 50.0 AH " + stage("files/input/sample_ah.txt")).status, 0);
  const std::string inOrder = readFile(dir_ / "iod_results.txt");
  const ProgramRun result = run("116.0 40.0 50.0 AH reversed.txt");
  ASSERT_EQ(result.status, 0) << result.output;
  const std::string outOfOrder = readFile(dir_ / "iod_results.txt");
  EXPECT_EQ(compactState(outOfOrder), compactState(inOrder));
  EXPECT_NE(outOfOrder.find(" First Obs (MJD):  59400.578704\n"), std::string::npos) << outOfOrder;
}

// The first row of the AD sample written with the day before and seconds
// past 86400, or with the day after and seconds below 0: the same instant,
// taken with a warning that names its line, and the clean run's orbit
// within 1 m and 1 mm/s.
TEST_F(MainIod, ARowWithSecondsOutsideItsDayGivesTheCleanOrbit) {
  ASSERT_EQ(run("-70.4 -24.6 2600 AD " + stage("files/input/sample_ad.txt")).status, 0);
  const std::vector<double> clean = compactState(readFile(dir_ / "iod_results.txt"));
  ASSERT_EQ(clean.size(), 7u);
  const std::string sample = readFile("files/input/sample_ad.txt");
  const std::string firstRow = "\n  59400   60000.000 ";
  const std::size_t at = sample.find(firstRow);
  ASSERT_NE(at, std::string::npos);
  for (const char* seconds : {"146400.000", "-26400.000"}) {
    SCOPED_TRACE(seconds);
    const std::string day = seconds[0] == '-' ? "59401" : "59399";
    write("outside.txt", std::string(sample).replace(
                             at, firstRow.size(),
                             "\n  " + day + "  " + formatA(seconds, 10) + " "));
    const ProgramRun result = run("-70.4 -24.6 2600 AD outside.txt");
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find(" warning @readData\n line 6 of file outside.txt: second " +
                                 std::string(seconds) +
                                 " lies outside its day and is read as 2021-07-05 16:40:00.000.\n"),
              std::string::npos)
        << result.output;
    const std::vector<double> solved = compactState(readFile(dir_ / "iod_results.txt"));
    ASSERT_EQ(solved.size(), 7u);
    EXPECT_EQ(solved[0], clean[0]);
    EXPECT_LT(std::hypot(solved[1] - clean[1], solved[2] - clean[2], solved[3] - clean[3]), 1e-3);
    EXPECT_LT(std::hypot(solved[4] - clean[4], solved[5] - clean[5], solved[6] - clean[6]), 1e-6);
  }
}

// Each observation with its direction changed by a rule (degrees in,
// degrees out), header kept.
std::string transformed(const std::string& sample, double (*first)(double),
                        double (*second)(double)) {
  std::istringstream lines(sample);
  std::string out, line;
  for (int i = 0; std::getline(lines, line); ++i) {
    if (i < 5) {
      out += line + "\n";
      continue;
    }
    std::istringstream fields(line);
    double day = 0.0, sec = 0.0, a = 0.0, b = 0.0;
    fields >> day >> sec >> a >> b;
    out += formatRecord("(F7.0,F12.3,2F16.8)", {day, sec, first(a), second(b)}) + "\n";
  }
  return out;
}

TEST_F(MainIod, RaysThatPointAwayFromTheSatelliteFail) {
  // A line of sight is a ray: every direction turned round, or every
  // elevation below the horizon, fits an orbit behind the station.
  const auto same = [](double x) { return x; };
  const auto negated = [](double x) { return -x; };
  const auto turned = [](double x) { return std::fmod(x + 180.0, 360.0); };
  const std::string ah = readFile("files/input/sample_ah.txt");
  const std::string ad = readFile("files/input/sample_ad.txt");
  struct Case {
    const char* name;
    std::string arguments;
    std::string text;
  };
  const Case cases[] = {
      {"below.txt", "116.0 40.0 50.0 AH", transformed(ah, same, negated)},
      {"turned_ah.txt", "116.0 40.0 50.0 AH", transformed(ah, turned, negated)},
      {"turned_ad.txt", "-70.4 -24.6 2600 AD", transformed(ad, turned, negated)},
  };
  for (const Case& c : cases) {
    write(c.name, c.text);
    write("iod_results.txt", "an earlier run\n");
    const ProgramRun result = run(c.arguments + " " + c.name);
    EXPECT_EQ(result.status, 1) << c.name;
    EXPECT_NE(result.output.find(" Error @solve_IODor: The solved orbit lies behind the station "
                                 "on observation 1\n Error: Orbit determination failed\n"),
              std::string::npos)
        << c.name << "\n"
        << result.output;
    EXPECT_FALSE(hasResults()) << c.name;
  }
}

// The two angles (degrees) of one observation line.
std::pair<double, double> anglesOfLine(const std::string& sample, int lineNumber) {
  std::istringstream lines(sample);
  std::string line;
  for (int number = 1; number <= lineNumber; ++number) std::getline(lines, line);
  std::istringstream fields(line);
  double day = 0.0, sec = 0.0, a = 0.0, b = 0.0;
  fields >> day >> sec >> a >> b;
  return {a, b};
}

// Angle (arcseconds) between two directions given as longitude and latitude
// (right ascension and declination, or azimuth and elevation) in degrees.
double separationArcsec(std::pair<double, double> one, std::pair<double, double> other) {
  const double rad = M_PI / 180.0;
  auto unit = [rad](std::pair<double, double> d) {
    return std::array<double, 3>{std::cos(d.second * rad) * std::cos(d.first * rad),
                                 std::cos(d.second * rad) * std::sin(d.first * rad),
                                 std::sin(d.second * rad)};
  };
  const std::array<double, 3> a = unit(one), b = unit(other);
  const double cross =
      std::sqrt(std::pow(a[1] * b[2] - a[2] * b[1], 2) + std::pow(a[2] * b[0] - a[0] * b[2], 2) +
                std::pow(a[0] * b[1] - a[1] * b[0], 2));
  return std::atan2(cross, a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / rad * 3600.0;
}

TEST_F(MainIod, OneCorruptedObservationIsLeftOut) {
  // One observation changed (a declination on line 28 of the right ascension
  // and declination sample, as a user found, and other kinds besides): the
  // run leaves out that one, gives the orbit of the others, within 200 m of
  // the run on the clean file, and names it with its residual, which is the
  // change made to its direction.
  using Change = std::function<void(double&, double&, double&)>;
  struct Case {
    const char* name;
    const char* sample;
    int line;
    Change change;
    bool directionChanged;
  };
  const Case cases[] = {
      {"declination +3 deg", "ad", 28, [](double&, double&, double& d) { d += 3.0; }, true},
      {"declination -3 deg", "ad", 28, [](double&, double&, double& d) { d -= 3.0; }, true},
      {"declination +10 deg", "ad", 28, [](double&, double&, double& d) { d += 10.0; }, true},
      {"declination +0.1 deg", "ad", 28, [](double&, double&, double& d) { d += 0.1; }, true},
      {"declination +0.01 deg", "ad", 28, [](double&, double&, double& d) { d += 0.01; }, true},
      {"declination of the other sign", "ad", 28, [](double&, double&, double& d) { d = -d; },
       true},
      {"declination's digit 1 read as 9", "ad", 28, [](double&, double&, double& d) { d -= 8.0; },
       true},
      {"right ascension +1 deg", "ad", 12, [](double&, double& a, double&) { a += 1.0; }, true},
      {"first sight turned round", "ad", 6,
       [](double&, double& a, double& d) {
         a = std::fmod(a + 180.0, 360.0);
         d = -d;
       },
       true},
      {"azimuth +1 deg", "ah", 20, [](double&, double& a, double&) { a += 1.0; }, true},
      {"elevation below the horizon", "ah", 35, [](double&, double&, double& e) { e = -e; }, true},
      {"time 3 s late", "ah", 30, [](double& sec, double&, double&) { sec += 3.0; }, false},
  };
  std::map<std::string, std::vector<double>> cleanState;
  for (const char* sample : {"ad", "ah"}) {
    ASSERT_EQ(run(std::string(std::strcmp(sample, "ad") == 0 ? "-70.4 -24.6 2600 AD "
                                                             : "116.0 40.0 50.0 AH ") +
                  stage(std::string("files/input/sample_") + sample + ".txt"))
                  .status,
              0);
    cleanState[sample] = compactState(readFile(dir_ / "iod_results.txt"));
  }
  for (const Case& c : cases) {
    const std::string sample = std::string("files/input/sample_") + c.sample + ".txt";
    const std::string text = readFile(sample);
    const std::string changed = withChangedLine(text, c.line, c.change);
    write("changed.txt", changed);
    const bool ad = std::string(c.sample) == "ad";
    const ProgramRun result =
        run(std::string(ad ? "-70.4 -24.6 2600 AD" : "116.0 40.0 50.0 AH") + " changed.txt");
    ASSERT_EQ(result.status, 0) << c.name << "\n" << result.output;
    EXPECT_NE(result.output.find(" Warning @solve_IODor: Outliers left out of the fit: 1\n"),
              std::string::npos)
        << c.name;
    const std::string report = readFile(dir_ / "iod_results.txt");
    const std::string block = residualsBlock(report);
    EXPECT_EQ(residualsBlock(result.output), block) << c.name;
    const std::string leftOut = " Fit Residuals:\n  Observations Left Out:             1\n" +
                                formatRecord("(A,I6,A)", {"    Observation", c.line - 5, ", MJD "});
    ASSERT_EQ(block.find(leftOut), 0u) << c.name << "\n" << block;
    if (c.directionChanged) {
      const std::size_t at = block.find("residual") + 8;
      const double residual = std::stod(block.substr(at, 12));
      const double change =
          separationArcsec(anglesOfLine(text, c.line), anglesOfLine(changed, c.line));
      EXPECT_NEAR(residual, change, 1.0) << c.name;  // less the fit's own, 0.1 to 0.3
    }
    const std::vector<double> solved = compactState(report);
    const std::vector<double>& clean = cleanState[c.sample];
    ASSERT_EQ(solved.size(), 7u) << c.name;
    double shift = 0.0;
    for (int k = 1; k <= 3; ++k) shift += std::pow(solved[k] - clean[k], 2);
    EXPECT_LT(std::sqrt(shift) * 1000.0, 200.0) << c.name;
  }
}

TEST_F(MainIod, ReportIsWholeOrAbsentWhenItCannotBeWritten) {
  const std::string file = stage("files/input/sample_ah.txt");
  ASSERT_EQ(run("116.0 40.0 50.0 AH " + file).status, 0);
  const std::uintmax_t whole = fs::file_size(dir_ / "iod_results.txt");
  // A file-size limit of 1 KB stands in for a full disk (the signal that
  // would end the process is ignored, so the write itself fails).
  write("iod_results.txt", "an earlier run\n");
  const std::string command = "cd '" + dir_.string() + "' && trap '' XFSZ && ulimit -f 2 && '" +
                              ASTRO_BINARY_DIR "/bin/main_iod' 116.0 40.0 50.0 AH " + file +
                              " > /dev/null 2>&1";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  ASSERT_GT(whole, 1024u);
  EXPECT_FALSE(hasResults());
  for (const auto& entry : fs::directory_iterator(dir_)) {
    EXPECT_EQ(entry.path().filename().string().find("iod_results.txt"), std::string::npos)
        << entry.path();
  }
}

TEST_F(MainIod, ConsoleThatCannotBeWrittenEndsWithStatusOne) {
  const std::string command = "cd '" + dir_.string() +
                              "' && '" ASTRO_BINARY_DIR "/bin/main_iod' 116.0 40.0 50.0 AH " +
                              stage("files/input/sample_ah.txt") + " > /dev/full 2> errors.txt";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  EXPECT_EQ(readFile(dir_ / "errors.txt"), "Error: the console output could not be written\n");
  // The usage text alone too.
  const int usage = std::system(("'" ASTRO_BINARY_DIR "/bin/main_iod' > /dev/full 2>/dev/null"));
  EXPECT_EQ(WEXITSTATUS(usage), 1);
}

TEST_F(MainIod, AnEarlierReportThatCannotBeRemovedIsNamed) {
  // The run's folder is made read-only: by its mode, or for a superuser (whom
  // modes do not stop) as a read-only mount.
  const fs::path folder = dir_ / "readonly";
  fs::create_directory(folder);
  bool mounted = false;
  if (geteuid() == 0) {
    mounted =
        std::system(
            ("mount -t tmpfs -o size=1m tmpfs '" + folder.string() + "' 2>/dev/null").c_str()) == 0;
    if (!mounted) GTEST_SKIP() << "no read-only folder can be made here";
  }
  fs::create_directory_symlink(fs::current_path() / "KALDO", folder / "KALDO");
  fs::copy_file("files/input/sample_ah.txt", folder / "sample_ah.txt");
  std::ofstream(folder / "iod_results.txt") << "an earlier run\n";
  if (mounted) {
    ASSERT_EQ(std::system(("mount -o remount,ro '" + folder.string() + "'").c_str()), 0);
  } else {
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  }
  const std::string command =
      "cd '" + folder.string() +
      "' && '" ASTRO_BINARY_DIR
      "/bin/main_iod' 116.0 40.0 50.0 AH sample_ah.txt > ../console.txt 2>&1";
  const int raw = std::system(command.c_str());
  const std::string output = readFile(dir_ / "console.txt");
  if (mounted) {
    std::system(("umount '" + folder.string() + "'").c_str());
  } else {
    fs::permissions(folder, fs::perms::owner_all);
  }
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  EXPECT_NE(output.find(" Error: Cannot remove the report of an earlier run: iod_results.txt\n"),
            std::string::npos)
      << output;
  const std::string last = " Error: Cannot open file iod_results.txt\n";
  ASSERT_GE(output.size(), last.size());
  EXPECT_EQ(output.substr(output.size() - last.size()), last);
}

// A report named through a link updates the file the link leads to, which
// keeps its mode; the link stays. A failed run removes that file, not the
// link, so that no earlier report is read through it.
TEST_F(MainIod, AReportThroughALinkUpdatesTheLinkedFile) {
  const std::string file = stage("files/input/sample_ah.txt");
  ASSERT_EQ(run("116.0 40.0 50.0 AH " + file).status, 0);
  const std::string plain = readFile(dir_ / "iod_results.txt");
  fs::remove(dir_ / "iod_results.txt");
  fs::create_directory(dir_ / "store");
  const fs::path target = dir_ / "store" / "report.txt";
  std::ofstream(target) << "an earlier run\n";
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink("store/report.txt", dir_ / "iod_results.txt");
  EXPECT_EQ(run("116.0 40.0 50.0 AH " + file).status, 0);
  EXPECT_TRUE(fs::is_symlink(dir_ / "iod_results.txt"));
  EXPECT_EQ(withoutStamp(readFile(target)), withoutStamp(plain));
  EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);

  std::istringstream lines(readFile("files/input/sample_ah.txt"));
  std::string two, line;
  for (int i = 0; i < 7 && std::getline(lines, line); ++i) two += line + "\n";
  write("two.txt", two);
  EXPECT_EQ(run("116.0 40.0 50.0 AH two.txt").status, 1);
  EXPECT_TRUE(fs::is_symlink(dir_ / "iod_results.txt"));
  EXPECT_FALSE(fs::exists(target));
}

// With standard output sent to a file and the report named as standard
// output, the console lines stay and the report follows them.
TEST_F(MainIod, AReportNamedAsTheConsoleFollowsTheConsoleLines) {
  const std::string file = stage("files/input/sample_ah.txt");
  const ProgramRun plain = run("116.0 40.0 50.0 AH " + file);
  ASSERT_EQ(plain.status, 0);
  const std::string report = readFile(dir_ / "iod_results.txt");
  fs::remove(dir_ / "iod_results.txt");
  fs::create_symlink("/dev/stdout", dir_ / "iod_results.txt");
  const ProgramRun linked = run("116.0 40.0 50.0 AH " + file);
  EXPECT_EQ(linked.status, 0);
  EXPECT_TRUE(fs::is_symlink(dir_ / "iod_results.txt"));
  const std::string saved = " Results saved to file: iod_results.txt\n";
  ASSERT_GT(plain.output.size(), saved.size());
  const std::string consoleLines = plain.output.substr(0, plain.output.size() - saved.size());
  EXPECT_EQ(withoutStamp(linked.output), withoutStamp(consoleLines + report + saved));
}

TEST_F(MainIod, ReferenceDataLoadFromAReadOnlyFolder) {
  // A read-only copy of the reference files; the run is watched for any of
  // them being opened for writing.
  fs::remove(dir_ / "KALDO");
  const fs::path files = dir_ / "KALDO" / "files";
  fs::create_directories(files);
  const char* const names[] = {"EOP20170101_20230426.txt", "leap.txt", "Nutation.dat",
                               "JPLEPH_DE440"};
  for (const char* name : names) {
    fs::copy_file(fs::path("KALDO/files") / name, files / name);
    fs::permissions(files / name, fs::perms::owner_read | fs::perms::group_read);
  }
  fs::permissions(files, fs::perms::owner_read | fs::perms::owner_exec);
  const int watch = inotify_init1(IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, files.c_str(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_MODIFY),
            0);
  const ProgramRun result = run("116.0 40.0 50.0 AH " + stage("files/input/sample_ah.txt"));
  EXPECT_EQ(result.status, 0) << result.output;
  std::map<std::string, int> readOnlyCloses;
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t count = read(watch, buffer, sizeof buffer);
    if (count <= 0) break;
    for (char* at = buffer; at < buffer + count;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      const std::string name = event->len > 0 ? event->name : "";
      EXPECT_EQ(event->mask & (IN_CLOSE_WRITE | IN_MODIFY), 0u) << name << " opened for writing";
      if (event->mask & IN_CLOSE_NOWRITE) ++readOnlyCloses[name];
      at += sizeof(inotify_event) + event->len;
    }
  }
  close(watch);
  for (const char* name : names) EXPECT_GE(readOnlyCloses[name], 1) << name;
  fs::permissions(files, fs::perms::owner_all);
}

}  // namespace
}  // namespace astro

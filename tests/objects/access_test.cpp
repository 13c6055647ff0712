/*
 * These tests pin down how an access record holds tracking observations: its units, its printed
 * form, and the text files it reads and writes. Records keep angles in radians and lengths and
 * speeds in scaled units, while files hold degrees, km and km/s, so most checks carry a file value
 * through a conversion factor. Reading tests write a small file into the scratch folder, set
 * obsType, call readData, and compare the captured console text, the returned counts and the
 * stored rows. obsType has to be set before reading or saving, because it decides the number and
 * meaning of the columns. Saving tests compare the file line by line and read it back to within
 * its written decimals.
 */
#include "objects/access.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "core/errorheap.h"
#include "core/edit_descriptors.h"
#include "core/process.h"
#include "test_support.h"

#ifdef ASTRO_HAVE_ERFA
#include <erfa.h>
#endif

using astro::TYPE_ACCESS;
using astro_test::ConsoleCapture;
using astro_test::readLines;
using astro_test::ScratchDir;
using astro_test::writeText;

namespace {

// A value in file units times its factor gives the value the record stores: degrees to radians, km
// by kKm, km/s by kKmS. For example 1000 km becomes 1000 / 6378.1363 = 0.15679. The tests spell
// the numbers out here instead of taking them from the code under test, so a changed constant
// there makes them fail.
constexpr double kDeg = 0.017453292519943295;
constexpr double kKm = 1.0 / 6378.1363;
constexpr double kKmS = 1.0 / 7.905366149846076;

astro::TYPE_T utcAt(double day, double sec) {
  astro::TYPE_T t;
  t.setMJD(day, sec);
  return t;
}

// A record of one type holding the rows, given in file units.
TYPE_ACCESS recordInFileUnits(int obsType, const std::vector<std::vector<double>>& rows) {
  TYPE_ACCESS access;
  access.obsType = obsType;
  // getNpe derives the column count from obsType, so it has to run after obsType is set and before
  // data is sized with Npe.
  access.getNpe();
  access.nData = static_cast<int>(rows.size());
  access.data.assign(access.nData, access.Npe, 0.0);
  access.time.resize(rows.size());
  for (int i = 0; i < access.nData; ++i) {
    // Epochs are one minute apart on one day: row 0 is at second 3600 and row 2 at 3720, which the
    // saved-file tests look for.
    access.time[static_cast<std::size_t>(i)].setMJD(60000.0, 3600.0 + 60.0 * i);
    for (int j = 0; j < access.Npe; ++j)
      access.data(i, j) = rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
  }
  return access;
}

class AccessTest : public ::testing::Test {
 protected:
  // The error heap is state outside the fixture, so it is reset before each test to keep one
  // test's entries out of the next. GoogleTest constructs a new fixture object per test, and the
  // scratch member with it.
  void SetUp() override { astro::resetErrorHeap(); }
  ScratchDir scratch;
};

// Checks the defaults of a new record, then that access_init drops the observations and takes the
// arguments given, while members without an argument keep their values.
TEST_F(AccessTest, FreshRecordAndInit) {
  TYPE_ACCESS access;
  EXPECT_EQ(access.Npe, 2);
  EXPECT_EQ(access.obsType, 0);
  EXPECT_EQ(access.minElevation, 10.0);
  EXPECT_TRUE(access.sunlitOnly);

  // The record is filled as type 16 with two columns first, so the later change to four columns
  // and the loss of both rows can be seen.
  access = recordInFileUnits(16, {{1, 2}, {3, 4}});
  access.id = 5;
  access.minElevation = 7.0;
  TYPE_ACCESS::InitArgs args;
  args.obsType = 12;
  access.access_init(args);
  EXPECT_EQ(access.Npe, 4);
  EXPECT_EQ(access.nData, 0);
  EXPECT_TRUE(access.time.empty());
  // id and minElevation were set on the record and not through args, so they have to survive the
  // call.
  EXPECT_EQ(access.id, 5);
  EXPECT_EQ(access.minElevation, 7.0);

  // An unknown type is stored but keeps Npe; a call without arguments still
  // releases the data.
  access = recordInFileUnits(16, {{1, 2}});
  args.obsType = 18;
  {
    ConsoleCapture console;
    access.access_init(args);
    EXPECT_EQ(console.text(), " warning @suborutine getNpe.\n" +
                                  astro::freeFormat({"invalid obsType, obsType = ", 18}) + "\n");
  }
  // The code 18 is stored although getNpe warned about it, and Npe stays at the 2 columns of the
  // earlier type 16. obsType and Npe can therefore disagree after a bad type.
  EXPECT_EQ(access.obsType, 18);
  EXPECT_EQ(access.Npe, 2);
  access = recordInFileUnits(16, {{1, 2}});
  access.access_init();
  EXPECT_EQ(access.nData, 0);
  EXPECT_TRUE(access.data.isEmpty());

  // A long name is cut at 100 characters.
  TYPE_ACCESS::InitArgs named;
  named.name = std::string(120, 'x');
  access.access_init(named);
  EXPECT_EQ(access.name, std::string(100, 'x'));
}

// Converts two equal rows of each type to canonical units and back in place, comparing with the
// factor of each column. The second half starts from the result of the first, so the two calls
// have to run in this order.
TEST_F(AccessTest, UnitConversionsOfEveryTypeRoundTrip) {
  struct Case {
    int obsType;
    std::vector<double> fileRow;
    std::vector<double> factors;
  };
  // One entry per observation type, with one factor per column. The sizes also fix Npe: type 13
  // has one column, type 14 has three positions followed by three velocities.
  const std::vector<Case> cases = {
      {11, {123.25, -45.5}, {kDeg, kDeg}},
      {12, {30, 45, 1000, 2}, {kDeg, kDeg, kKm, kKmS}},
      {13, {2500.125}, {kKm}},
      {14, {7000, -1200.5, 300, 1.5, -7.25, 0.125}, {kKm, kKm, kKm, kKmS, kKmS, kKmS}},
      {15, {-6500, 1, 2}, {kKm, kKm, kKm}},
      {16, {359.99999, 89.5}, {kDeg, kDeg}},
      {17, {1500.5, -3.25}, {kKm, kKmS}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.obsType);
    TYPE_ACCESS access = recordInFileUnits(c.obsType, {c.fileRow, c.fileRow});
    ASSERT_EQ(access.Npe, static_cast<int>(c.fileRow.size()));
    access.data_SI2normal();
    // Both rows are checked so that a conversion touching only the first row would fail.
    for (int row = 0; row < 2; ++row)
      for (int j = 0; j < access.Npe; ++j)
        EXPECT_NEAR(access.data(row, j), c.fileRow[j] * c.factors[j],
                    1e-15 * std::fabs(c.fileRow[j] * c.factors[j]));
    access.data_normal2SI();
    for (int row = 0; row < 2; ++row)
      for (int j = 0; j < access.Npe; ++j)
        EXPECT_NEAR(access.data(row, j), c.fileRow[j], 1e-14 * std::fabs(c.fileRow[j]));
  }

  TYPE_ACCESS radar = recordInFileUnits(12, {{30, 45, 1000, 2}});
  radar.data_SI2normal();
  // Fixed numbers back up the factor table, which would miss an error shared by both sides.
  // Doubles between 0.5 and 1 lie about 1.1e-16 apart, so for the two angles a tolerance of 1e-16
  // admits only the exact double.
  EXPECT_NEAR(radar.data(0, 0), 0.5235987755982988, 1e-16);
  EXPECT_NEAR(radar.data(0, 1), 0.7853981633974483, 1e-16);
  EXPECT_NEAR(radar.data(0, 2), 0.1567856114959475, 1e-16);
  EXPECT_NEAR(radar.data(0, 3), 0.2529927092673553, 1e-16);

  // No data: the warning and nothing else; an unknown type: nothing changes.
  TYPE_ACCESS empty;
  empty.obsType = 16;
  {
    ConsoleCapture console;
    empty.data_SI2normal();
    empty.data_normal2SI();
    // Both conversions ran on the empty record but only data_SI2normal warns; data_normal2SI
    // returns silently.
    EXPECT_EQ(console.text(), " warning @data_SI2normal\n nData = 0 !\n");
  }
  TYPE_ACCESS unknown = recordInFileUnits(16, {{30, 45}});
  // Changing obsType after the build leaves two columns of data under a type with no known units,
  // so the 30 has to stay 30 and not become 0.5236.
  unknown.obsType = 19;
  unknown.data_SI2normal();
  EXPECT_EQ(unknown.data(0, 0), 30.0);
}

// Compares the whole printed block, so a change in spacing counts as a change of the output.
TEST_F(AccessTest, ShowPrintsNameAndEnds) {
  TYPE_ACCESS access;
  access.id = 4;
  access.name = "Pass 1";
  access.fromType = astro::OBJ_STATION;
  access.fromIndex = 3;
  access.toType = astro::OBJ_SATELLITE;
  access.toIndex = 7;
  ConsoleCapture console;
  access.access_show();
  // The name is printed padded to 100 characters, the same length at which access_init cuts it:
  // \"Pass 1\" has 6, so 94 blanks follow. The end indices take two columns, hence the two blanks
  // before 3 and 7.
  const std::string hyphens = " " + std::string(62, '-') + "\n";
  EXPECT_EQ(console.text(), hyphens + astro::freeFormat({"access number: ", 4}) +
                                "\n name: Pass 1" + std::string(94, ' ') +
                                "\n from station  3 to sat  7\n" + hyphens);
}

TEST_F(AccessTest, TypeLabelsAndEndKinds) {
  // Besides the seven known codes, 0 and 18 check the fallback label; 18 is the first code past
  // the known range.
  const std::vector<std::pair<int, std::string>> labels = {
      {11, "Alpha/Delta"},   {12, "Radar"},         {13, "Range Only"},
      {14, "GNSS"},          {15, "Position Only"}, {16, "Azimuth/Elevation"},
      {17, "Range/Range-Rate"}, {0, "Unknown"},     {18, "Unknown"}};
  for (const auto& [code, label] : labels) EXPECT_EQ(astro::observationTypeLabel(code), label);

  // A satellite's own position data: the first end is the satellite, the
  // second none.
  TYPE_ACCESS access;
  access.fromType = astro::OBJ_SATELLITE;
  access.fromIndex = 12;
  access.toType = astro::OBJ_NONE;
  ConsoleCapture console;
  access.access_show();
  EXPECT_NE(console.text().find("\n from sat 12 to none  0\n"), std::string::npos)
      << console.text();
}

// Reads one file three times: replacing, appending, then replacing again. The file mixes blanks
// and commas as separators, LF and CRLF line ends, and blank lines in both the header and the
// data.
TEST_F(AccessTest, ReadDataReplacesAppendsAndSkipsBlankLines) {
  const std::string file = scratch.file("obs.txt");
  // Blank lines do not count towards the five header lines, so the header here spans seven lines
  // of the file. The first data row has a surplus fifth number, 99, which is ignored.
  writeText(file,
            "header 1\nheader 2\n\n   \nheader 3\r\nheader 4\nheader 5\n"
            "60000 3600.0 10.0 20.0 99\n"
            "60000, 3660.5, 11.0, 21.0\r\n"
            "\t\n"
            "60001.0 0.25 12.0 -22.0\n");
  TYPE_ACCESS access;
  access.obsType = 16;
  access.readData(file, true, 5);
  ASSERT_EQ(access.nData, 3);
  ASSERT_EQ(access.data.rows, 3);
  ASSERT_EQ(access.data.cols, 2);
  EXPECT_EQ(access.time[0].tType, 1);
  EXPECT_EQ(access.time[1].day, 60000.0);
  EXPECT_EQ(access.time[1].sec, 3660.5);
  // The tolerance is about one step of a double near 60000, which is roughly 7e-12 days, so the
  // MJD is checked as closely as the type allows. Exact epochs are compared through day and sec
  // instead.
  EXPECT_NEAR(access.time[1].mjd, 60000.0 + 3660.5 / 86400.0, 1e-11);
  EXPECT_EQ(access.time[2].day, 60001.0);
  EXPECT_NEAR(access.data(0, 0), 10.0 * kDeg, 1e-16);
  EXPECT_NEAR(access.data(2, 1), -22.0 * kDeg, 1e-16);

  // With false the three rows are added behind the three already held, giving six. Times and data
  // have to grow together, since row i of one belongs to row i of the other.
  access.readData(file, false, 5);
  ASSERT_EQ(access.nData, 6);
  ASSERT_EQ(access.time.size(), 6u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(access.time[static_cast<std::size_t>(i + 3)].sec,
              access.time[static_cast<std::size_t>(i)].sec);
    for (int j = 0; j < 2; ++j) EXPECT_NEAR(access.data(i + 3, j), access.data(i, j), 1e-15);
  }
  // The old rows were already in radians when the new ones arrived. Converting the whole table
  // again would scale them twice, turning 0.1745 into about 0.003.
  EXPECT_NEAR(access.data(0, 0), 10.0 * kDeg, 1e-16);

  access.readData(file, true, 5);
  EXPECT_EQ(access.nData, 3);
}

TEST_F(AccessTest, ReadDataSkipsBadLinesAndNamesThem) {
  const std::string file = scratch.file("bad.txt");
  writeText(file,
            "h\nh\nh\nh\nh\n"
            "60000 3600 10 20\n"
            "60000 3660 abc 21\n"
            "60000 3690 11\n"
            "60000 3700 11 / 5\n"
            "60000 3720 12 22\n");
  TYPE_ACCESS access;
  access.obsType = 16;
  ConsoleCapture console;
  access.readData(file, true, 5);
  ASSERT_EQ(access.nData, 2);
  EXPECT_EQ(access.time[1].sec, 3720.0);
  EXPECT_NEAR(access.data(1, 0), 12.0 * kDeg, 1e-16);
  EXPECT_NEAR(access.data(1, 1), 22.0 * kDeg, 1e-16);
  const std::string text = console.text();
  // The blank after the number is part of the search text, so the number has to end there.
  for (const char* lineNumber : {"line 7 ", "line 8 ", "line 9 "})
    EXPECT_NE(text.find(std::string(lineNumber) + "of file " + file), std::string::npos) << text;
  EXPECT_EQ(text.find("line 6 "), std::string::npos);
}

TEST_F(AccessTest, ManyBadLinesAreNamedUpToTwentyThenCounted) {
  // The shipped sample with 25 damaged lines after its observations.
  std::ifstream in("files/input/sample_ah.txt");
  std::stringstream text;
  text << in.rdbuf();
  std::string content = text.str();
  for (int i = 0; i < 25; ++i) content += "59400   51000.000    x  1.0\n";
  const std::string file = scratch.file("many_bad.txt");
  writeText(file, content);
  TYPE_ACCESS access;
  access.obsType = 16;
  ConsoleCapture console;
  access.readData(file, true, 5);
  EXPECT_EQ(access.nData, 40);
  std::string expected;
  for (int line = 46; line < 66; ++line) {
    expected += " warning @readData\n skipped line " + std::to_string(line) + " of file " + file +
                ": it needs 4 numbers.\n";
  }
  expected += " warning @readData: 5 more lines of file " + file + " were skipped.\n";
  EXPECT_EQ(console.text(), expected);
}

TEST_F(AccessTest, ReadDataOfEmptyShortOrMissingFileKeepsTheRecord) {
  TYPE_ACCESS access;
  access.obsType = 16;
  const std::string good = scratch.file("good.txt");
  writeText(good, "60000 3600 10 20\n");
  // This one row is what the failing reads below must leave in place, even though they ask for the
  // data to be replaced.
  access.readData(good, true, 0);
  ASSERT_EQ(access.nData, 1);

  // Only the header, fewer lines than the header, no readable data line, no
  // file at all: the record keeps its data.
  const std::string headerOnly = scratch.file("header.txt");
  // Five header lines and one blank one. Had the blank counted as header, the last \"h\" would be
  // read as data and named as a skipped line, which the expected text does not contain.
  writeText(headerOnly, "h\nh\n\nh\nh\nh\n");
  const std::string shortFile = scratch.file("short.txt");
  writeText(shortFile, "h\n\nh\nh\n");
  const std::string onlyBad = scratch.file("onlybad.txt");
  writeText(onlyBad, "h\nx y z\n");
  const std::string missing = scratch.file("missing.txt");
  const std::string empty = " warning @readData\n empty file:";
  struct Case {
    std::string file;
    int nHeader;
    std::string console;
  };
  // Each case ends with the \"empty file\" warning. A bad data line or a missing file puts its own
  // message before it, and the order of the two is checked as well.
  const std::vector<Case> cases = {
      {headerOnly, 5, empty + headerOnly + "\n"},
      {shortFile, 5, empty + shortFile + "\n"},
      {onlyBad, 1,
       " warning @readData\n skipped line 2 of file " + onlyBad + ": it needs 4 numbers.\n" +
           empty + onlyBad + "\n"},
      {missing, 5,
       " Warning @subroutine get_lines_num\n File \"" + missing + "\" does not exist.\n" + empty +
           missing + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ConsoleCapture console;
    access.readData(c.file, true, c.nHeader);
    EXPECT_EQ(console.text(), c.console);
    // The same record goes through all four cases, so it also has to survive several failed reads
    // in a row.
    EXPECT_EQ(access.nData, 1);
    EXPECT_EQ(access.data.rows, 1);
    EXPECT_EQ(access.time.size(), 1u);
  }
  // Trying to read a file that does not exist must not create it.
  EXPECT_FALSE(std::filesystem::exists(missing));
}

// Values that no observation can have are refused where they are read, each
// line alone with its file, line number and reason; the lines around it are
// taken.
TEST_F(AccessTest, ReadDataRefusesImpossibleValuesLineByLine) {
  struct Case {
    int obsType;
    std::string line;
    std::string reason;
  };
  // Each line breaks one rule, most of them close to its limit: a range of exactly 0 is refused,
  // as are an elevation of 90.001 and an azimuth of -361. The last two days fall just outside the
  // calendar: the day before year 1 begins, and half a second past the end of 9999-12-31. nan and
  // inf do not count as numbers, so those lines are reported as having too few.
  const std::vector<Case> cases = {
      {17, "60000 3660 -20000.5 1.2", "its range is not above 0 km"},
      {17, "60000 3660 0 1.2", "its range is not above 0 km"},
      {13, "60000 3660 -1", "its range is not above 0 km"},
      {12, "60000 3660 10 20 -5 1", "its range is not above 0 km"},
      {17, "60000 3660 20000 3e5", "its range rate is not below the speed of light"},
      {12, "60000 3660 1e20 20 900 1", "its azimuth lies far outside 0 to 360 deg"},
      {16, "60000 3660 -361 20", "its azimuth lies far outside 0 to 360 deg"},
      {16, "60000 3660 10 90.001", "its elevation lies outside -90 to 90 deg"},
      {11, "60000 3660 720.5 10", "its right ascension lies far outside 0 to 360 deg"},
      {11, "60000 3660 10 -91", "its declination lies outside -90 to 90 deg"},
      {15, "60000 3660 0 0 0", "its position lies deep inside the Earth"},
      {14, "60000 3660 7000 0 0 0 3e5 0", "its speed is not below the speed of light"},
      {16, "1e20 3660 10 20", "its day is no date of the years 1 to 9999"},
      {16, "-1e9 3660 10 20", "its day is no date of the years 1 to 9999"},
      {16, "-678576 86399 10 20", "its day is no date of the years 1 to 9999"},
      {16, "2973483 86400.5 10 20", "its day is no date of the years 1 to 9999"},
      {16, "60000 3660 nan 20", "it needs 4 numbers"},
      {17, "60000 3660 inf 1", "it needs 4 numbers"},
  };
  // The accepted side of the same limits: a range of 0.001 km, a range rate of -299792 km/s, an
  // azimuth of -360, an elevation of -90. For type 15 the length of the vector counts and not its
  // parts: (4000, 4000, 3000) is about 6403 km long.
  const std::map<int, std::string> goodRows = {
      {11, "60000 3600 359.9 -89.9"},           {12, "60000 3600 0 90 0.001 -299792"},
      {13, "60000 3600 0.001"},                 {14, "60000 3600 0 -6000 0 7.5 0 0"},
      {15, "60000 3600 4000 4000 3000"},        {16, "60000 3600 -360 -90"},
      {17, "60000 3600 42164 0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string file = scratch.file("impossible.txt");
    const std::string& good = goodRows.at(c.obsType);
    writeText(file, good + "\n" + c.line + "\n" + good + "\n");
    TYPE_ACCESS access;
    access.obsType = c.obsType;
    ConsoleCapture console;
    const astro::ObservationFileRead read = access.readData(file, true, 0);
    EXPECT_EQ(console.text(), " warning @readData\n skipped line 2 of file " + file + ": " +
                                  c.reason + ".\n");
    // Refused lines do not turn the outcome into a failure as long as rows were taken; a caller
    // learns of them from the refused count.
    EXPECT_EQ(read.outcome, astro::ObservationFileRead::Outcome::Read);
    EXPECT_EQ(read.added, 2);
    EXPECT_EQ(read.refused, 1);
    EXPECT_EQ(access.nData, 2);
  }
}

// A row in the leap second at the end of 2016-12-31 is its own instant: 1 s
// after the day's second 86399.5 and 1 s before 00:00:00.5 of the next day,
// although its MJD is that of the next day's row.
TEST_F(AccessTest, ReadDataTakesARowInsideALeapSecond) {
  const std::string file = scratch.file("leap.txt");
  writeText(file, "57753 86399.5 10 20\n57753 86400.5 11 21\n57754 0.5 12 22\n");
  TYPE_ACCESS access;
  access.obsType = astro::OBS_AZIMUTH_ELEVATION;
  ConsoleCapture console;
  access.readData(file, true, 0);
  EXPECT_EQ(console.text(), "");
  ASSERT_EQ(access.nData, 3);
  EXPECT_EQ(access.time[1].day, 57753.0);
  EXPECT_EQ(access.time[1].sec, 86400.5);
  // elapsedSeconds takes the later epoch first. Subtracting day and second without the leap second
  // would give 1 s between the outer rows, not the 2 s expected below.
  EXPECT_NEAR(astro::elapsedSeconds(access.time[1], access.time[0]), 1.0, 1e-9);
  EXPECT_NEAR(astro::elapsedSeconds(access.time[2], access.time[1]), 1.0, 1e-9);
  EXPECT_NEAR(astro::elapsedSeconds(access.time[2], access.time[0]), 2.0, 1e-9);
  EXPECT_EQ(access.time[1].show(), "2016-12-31 23:59:60.500     ");
}

// Second 86400 and on of a day that ends without a leap second is the instant
// that setMJD makes of it, the next day's first second (a writer that rounds
// 86399.9996 s to the millisecond writes 86400.000): taken with a warning
// that names the line (the first 20, then a count). The first and last days
// of the years 1 to 9999 are taken.
TEST_F(AccessTest, ReadDataTakesSecondsPastTheEndOfADayAsTheNextDay) {
  const std::string file = scratch.file("next_day.txt");
  std::string text =
      "60409 86399.5 10 20\n60409 86400.000 11 21\n60409 86400.75 12 22\n60410 1.0 13 23\n"
      "57753 86400.5 14 24\n-678575 0 15 25\n2973483 86399.5 16 26\n";
  for (int k = 0; k < 21; ++k) text += "60000 86400." + std::to_string(10 + k) + " 10 20\n";
  writeText(file, text);
  TYPE_ACCESS access;
  access.obsType = astro::OBS_AZIMUTH_ELEVATION;
  ConsoleCapture console;
  const astro::ObservationFileRead read = access.readData(file, true, 0);
  std::string expected =
      " warning @readData\n line 2 of file " + file +
      ": second 86400.000 of a day that ends without a leap second is read as 2024-04-10 "
      "00:00:00.000.\n warning @readData\n line 3 of file " + file +
      ": second 86400.750 of a day that ends without a leap second is read as 2024-04-10 "
      "00:00:00.750.\n";
  for (int k = 0; k < 18; ++k) {
    expected += " warning @readData\n line " + std::to_string(8 + k) + " of file " + file +
                ": second 86400." + std::to_string(10 + k) +
                "0 of a day that ends without a leap second is read as 2023-02-26 00:00:00." +
                std::to_string(10 + k) + "0.\n";
  }
  expected += " warning @readData: 3 more lines of file " + file +
              " were read as the next day's first second.\n";
  EXPECT_EQ(console.text(), expected);
  EXPECT_EQ(read.refused, 0);
  EXPECT_EQ(read.nextDay, 23);
  ASSERT_EQ(access.nData, 28);
  EXPECT_EQ(access.time[1].day, 60409.0);
  // Day and second stay as they were in the file, and only mjd shows the next day. Code comparing
  // epochs therefore cannot rely on the day member alone.
  EXPECT_EQ(access.time[1].sec, 86400.0);
  EXPECT_EQ(access.time[1].mjd, 60410.0);
  EXPECT_NEAR(astro::elapsedSeconds(access.time[1], access.time[0]), 0.5, 1e-9);
  // From second 86400.75 of day 60409, which is 0.75 s into day 60410, to second 1.0 of that day
  // is 0.25 s.
  EXPECT_NEAR(astro::elapsedSeconds(access.time[3], access.time[2]), 0.25, 1e-9);
  EXPECT_EQ(access.time[4].show(), "2016-12-31 23:59:60.500     ");
  EXPECT_EQ(access.time[5].show(), "   1-01-01 00:00:00.000     ");
  EXPECT_EQ(access.time[6].show(), "9999-12-31 23:59:59.500     ");
}

// Seconds below 0 or from 86401 on are the instant that setMJD makes of the
// day and seconds, the UTC date day + seconds/86400: a pass written with its
// first day and seconds running past midnight, or with its last day and
// seconds counted back. Across the leap second at the end of 2016-12-31 the
// seconds 86400 to 86401 stay that second, and 86401.5 is the next day's
// 00:00:01.500. Each is taken with a warning naming its line and instant
// (the first 20, then a count); the elapsed time from 23:59:59.5 on
// 2016-12-31 is ERFA's.
TEST_F(AccessTest, ReadDataTakesSecondsOutsideTheDayAsTheDateTheyMake) {
  struct Case {
    const char* row;
    const char* instant;
    bool warned;
  };
  // Each instant follows from day + seconds/86400. Day 57752 with 172801.5 s is two days and 1.5
  // s, so 57754 at 00:00:01.500. 59399 with 146400 s and 59401 with -26400 s both give second
  // 60000 of day 59400, which is 16:40:00. The first row lies inside the leap second and brings no
  // warning.
  const Case cases[] = {
      {"57753 86400.5", "2016-12-31 23:59:60.500", false},
      {"57753 86401.5", "2017-01-01 00:00:01.500", true},
      {"57752 172801.5", "2017-01-01 00:00:01.500", true},
      {"57754 -0.5", "2016-12-31 23:59:59.500", true},
      {"57755 -86399.5", "2017-01-01 00:00:00.500", true},
      {"59399 146400", "2021-07-05 16:40:00.000", true},
      {"59401 -26400", "2021-07-05 16:40:00.000", true},
  };
  const std::string file = scratch.file("outside_day.txt");
  // This first row, half a second before the leap second, is the reference for the elapsed times.
  // It shifts the cases by one: case k is stored as row k + 1 and stands on file line k + 2.
  std::string text = "57753 86399.5 10 20\n";
  for (const Case& c : cases) text += std::string(c.row) + " 10 20\n";
  writeText(file, text);
  TYPE_ACCESS access;
  access.obsType = astro::OBS_AZIMUTH_ELEVATION;
  ConsoleCapture console;
  const astro::ObservationFileRead read = access.readData(file, true, 0);
  ASSERT_EQ(access.nData, 8);
  std::string expected;
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.row);
    const astro::TYPE_T& epoch = access.time[k + 1];
    double day = 0.0, seconds = 0.0;
    std::istringstream(c.row) >> day >> seconds;
    // Exact equality is meant: the stored mjd has to be the plain sum of day and seconds/86400,
    // with no correction for the leap second.
    EXPECT_EQ(epoch.mjd, day + seconds / 86400.0);
    EXPECT_EQ(epoch.show(), std::string(c.instant) + "     ");
    if (c.warned) {
      expected += " warning @readData\n line " + std::to_string(k + 2) + " of file " + file +
                  ": second " + astro::formatF(seconds, 0, 3) +
                  " lies outside its day and is read as " + c.instant + ".\n";
    }
#ifdef ASTRO_HAVE_ERFA
    int year = 0, month = 0, dayOfMonth = 0, hour = 0, minute = 0;
    double second = 0.0;
    ASSERT_EQ(std::sscanf(c.instant, "%d-%d-%d %d:%d:%lf", &year, &month, &dayOfMonth, &hour,
                          &minute, &second),
              6);
    double a1 = 0, a2 = 0, b1 = 0, b2 = 0, ta1 = 0, ta2 = 0, tb1 = 0, tb2 = 0;
    // ERFA status 0 means success without a warning, so a doubtful date would stop the test here.
    // Both instants go from UTC to TAI, where a difference of dates is true elapsed time, leap
    // second included.
    ASSERT_EQ(eraDtf2d("UTC", 2016, 12, 31, 23, 59, 59.5, &a1, &a2), 0);
    ASSERT_EQ(eraDtf2d("UTC", year, month, dayOfMonth, hour, minute, second, &b1, &b2), 0);
    ASSERT_EQ(eraUtctai(a1, a2, &ta1, &ta2), 0);
    ASSERT_EQ(eraUtctai(b1, b2, &tb1, &tb2), 0);
    // ERFA returns each date as two parts. Subtracting like parts before adding keeps the digits
    // that would be lost by first summing each date to a number in the millions of days.
    EXPECT_NEAR(astro::elapsedSeconds(epoch, access.time[0]),
                ((tb1 - ta1) + (tb2 - ta2)) * 86400.0, 1e-5);
#endif
  }
  EXPECT_EQ(console.text(), expected);
  EXPECT_EQ(read.refused, 0);
  // Six of the seven cases count; the row inside the leap second is not a row outside its day.
  EXPECT_EQ(read.otherDay, 6);

  std::string many;
  for (int k = 1; k <= 23; ++k) many += "60001 -" + std::to_string(k) + " 10 20\n";
  writeText(file, many);
  // A second capture, so that the text compared below holds only the output of this read and not
  // the warnings checked above.
  ConsoleCapture counted;
  const astro::ObservationFileRead all = access.readData(file, true, 0);
  EXPECT_EQ(all.otherDay, 23);
  EXPECT_EQ(access.nData, 23);
  std::vector<std::string> lines;
  std::istringstream printed(counted.text());
  for (std::string line; std::getline(printed, line);) lines.push_back(line);
  // Each of the 20 named warnings prints two lines and the closing count prints one: 20 * 2 + 1 =
  // 41. Index 39 is thus the second line of the last named warning, and index 40 the count for the
  // remaining 3 of 23.
  ASSERT_EQ(lines.size(), 41u);
  EXPECT_EQ(lines[39], " line 20 of file " + file +
                           ": second -20.000 lies outside its day and is read as 2023-02-25 "
                           "23:59:40.000.");
  EXPECT_EQ(lines[40], " warning @readData: 3 more lines of file " + file +
                           " were read as instants outside their day.");
}

// Given a span, a row outside it is refused with its file and line while the
// rest of the file is read; its ends belong to it.
TEST_F(AccessTest, ReadDataRefusesEpochsOutsideTheSpan) {
  const std::string file = scratch.file("span.txt");
  writeText(file,
            "60000 0 10 20\n59999 86399.5 10 20\n60000 43200 10 20\n60001 0 10 20\n"
            "60001 0.001 10 20\n60000 86400.5 10 20\n6000 43200 10 20\n");
  // The third member is the wording used for the span in the refusal messages, so it has to read
  // well after \"lies outside\".
  astro::ObservationSpan span{utcAt(60000.0, 0.0), utcAt(60001.0, 0.0),
                              "the scenario's time series"};
  TYPE_ACCESS access;
  access.obsType = astro::OBS_AZIMUTH_ELEVATION;
  ConsoleCapture console;
  const astro::ObservationFileRead read = access.readData(file, true, 0, &span);
  const std::string outside =
      " lies outside the scenario's time series (2023-02-25 00:00:00.000 to 2023-02-26 "
      "00:00:00.000).\n";
  EXPECT_EQ(console.text(),
            " warning @readData\n skipped line 2 of file " + file +
                ": its epoch 2023-02-24 23:59:59.500" + outside +
                " warning @readData\n skipped line 5 of file " + file +
                ": its epoch 2023-02-26 00:00:00.001" + outside +
                " warning @readData\n skipped line 6 of file " + file +
                ": its epoch 2023-02-26 00:00:00.500" + outside +
                " warning @readData\n skipped line 7 of file " + file +
                ": its epoch 1875-04-22 12:00:00.000" + outside);
  EXPECT_EQ(read.refused, 4);
  EXPECT_EQ(read.nextDay, 0);
  ASSERT_EQ(access.nData, 3);
  EXPECT_EQ(access.time[2].mjd, 60001.0);
}

// Only a regular file is opened: a folder, a FIFO that nobody writes and a
// device that never ends are named and not read, at once; the record keeps
// what it held.
TEST_F(AccessTest, ReadDataOpensOnlyRegularFiles) {
  const std::string good = scratch.file("good.txt");
  writeText(good, "60000 3600 10 20\n");
  const std::string fifo = scratch.file("fifo");
  // Opening a FIFO for reading normally blocks until a writer appears, so the check on the file
  // type has to come before the open, or this test would hang.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = scratch.file("folder");
  std::filesystem::create_directory(folder);
  for (const std::string& file : {folder, fifo, std::string("/dev/zero")}) {
    SCOPED_TRACE(file);
    TYPE_ACCESS access;
    access.obsType = 16;
    access.readData(good, true, 0);
    ConsoleCapture console;
    // Appending is asked for here, so the count of 1 below shows that nothing was added to the row
    // already held.
    const astro::ObservationFileRead read = access.readData(file, false, 0);
    EXPECT_EQ(read.outcome, astro::ObservationFileRead::Outcome::NotRegular);
    EXPECT_EQ(console.text(),
              " error @readData\n file " + file + " is not a regular file; it is not read.\n");
    EXPECT_EQ(access.nData, 1);
  }
}

TEST_F(AccessTest, SavedAzimuthElevationRecordReadsBack) {
  TYPE_ACCESS saved;
  saved.obsType = 16;
  saved.getNpe();
  saved.nData = 3;
  saved.time.resize(3);
  saved.data.assign(3, 2, 0.0);
  // The file keeps three decimals of a second, so each value has a fourth digit to be rounded
  // away. 86399.9991 is written as 86399.999 and so stays within its own day.
  const double seconds[3] = {0.0004, 43200.1234, 86399.9991};
  // Radians, as the record stores them. The last row is about 359.995 and 89.994 deg, close to the
  // upper limits but still accepted when the file is read back.
  const double values[3][2] = {{0.0, -1.2}, {3.1, 0.3}, {6.2831, 1.5707}};
  for (int i = 0; i < 3; ++i) {
    saved.time[static_cast<std::size_t>(i)].setMJD(60000.0 + i, seconds[i]);
    saved.data(i, 0) = values[i][0];
    saved.data(i, 1) = values[i][1];
  }
  const std::string file = scratch.file("az.txt");
  ASSERT_EQ(saved.saveData(file), astro::ProductOutcome::Written);
  // Saving writes degrees to the file, so this makes sure the conversion did not stay behind in
  // the record's own data.
  EXPECT_EQ(saved.data(1, 0), 3.1);  // the record is not changed

  TYPE_ACCESS read;
  read.obsType = 16;
  read.readData(file, true, 5);
  ASSERT_EQ(read.nData, 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto& a = saved.time[static_cast<std::size_t>(i)];
    const auto& b = read.time[static_cast<std::size_t>(i)];
    EXPECT_EQ(b.day, a.day);
    EXPECT_NEAR(b.sec, a.sec, 0.0005 + 1e-9);
    // Five decimals of a degree are written, so rounding costs at most 0.5e-5 deg, turned into
    // radians here. The factor 1.0001 leaves room for floating-point error on top.
    for (int j = 0; j < 2; ++j)
      EXPECT_NEAR(read.data(i, j), saved.data(i, j), 0.5e-5 * kDeg * 1.0001);
  }
  const auto lines = readLines(file);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[1], "Optical telescope observation data in J2000.");
  EXPECT_EQ(lines[2],
            "Each line of data consists of time(UTC in MJD, day and sec), Azimuth and Elevation.");
  EXPECT_EQ(lines[3], "    Day         Sec     Azi/deg     Ele/deg");
  EXPECT_EQ(lines[4], "  -----  ----------  ----------  ----------");
}

TEST_F(AccessTest, SavedFileOfEveryTypeAndReadBack) {
  struct Case {
    int obsType;
    std::vector<double> fileRow;
    const char* title;
    const char* description;
    const char* names;
    const char* underline;
    const char* row;
  };
  // The cases below keep only a pointer into this string, so it has to outlive them and must not
  // be changed.
  const std::string angles2 = "  -----  ----------  ----------  ----------";
  // The row texts show the rounding as well as the layout: 359.999991 deg becomes 359.99999,
  // 41234.5678 km becomes 41234.568 and -6.1234567 km/s becomes -6.123457.
  const std::vector<Case> cases = {
      {11, {123.456789, -45.123456}, "Optical telescope observation data in J2000.",
       "Each line of data consists of time(UTC in MJD, day and sec), right ascension, and "
       "declination.",
       "    Day         Sec      RA/deg     DEC/deg", angles2.c_str(),
       "  60000    3600.250   123.45679   -45.12346"},
      {12, {359.999991, -0.5, 41234.5678, -6.1234567}, "Radar observation data.",
       "Each line of data consists of time(UTC in MJD, day and sec), azimuth, elevation, "
       "distance, and distance change rate.",
       "    Day         Sec     Azi/deg     Ele/deg                R/km           Rd/(km/s)",
       "  -----  ----------  ----------  ----------  ------------------  ------------------",
       "  60000    3600.250   359.99999    -0.50000           41234.568           -6.123457"},
      {13, {2500.125}, "Radar observation data.",
       "Each line of data consists of time(UTC in MJD, day and sec), range.",
       "    Day         Sec                R/km", "  -----  ----------  ------------------",
       "  60000    3600.250            2500.125"},
      {14, {7000.0, -1200.5, 300.0, 1.5, -7.25, 0.125}, "GNSS observation data.",
       "Position and Velocity.",
       "    Day         Sec                X/km                Y/km                Z/km         "
       "XDot/(km/s)         YDot/(km/s)         ZDot/(km/s)",
       "  -----  ----------  ------------------  ------------------  ------------------  "
       "------------------  ------------------  ------------------",
       "  60000    3600.250            7000.000           -1200.500             300.000         "
       "   1.500000           -7.250000            0.125000"},
      {15, {-6500.0, 1.0, 42164.1234}, "GNSS observation data.", "Position.",
       "    Day         Sec                X/km                Y/km                Z/km",
       "  -----  ----------  ------------------  ------------------  ------------------",
       "  60000    3600.250           -6500.000               1.000           42164.123"},
      {16, {12.5, 89.5}, "Optical telescope observation data in J2000.",
       "Each line of data consists of time(UTC in MJD, day and sec), Azimuth and Elevation.",
       "    Day         Sec     Azi/deg     Ele/deg", angles2.c_str(),
       "  60000    3600.250    12.50000    89.50000"},
      {17, {1500.5, -3.25}, "Range/Range rate observation data.",
       "Each line of data consists of time(UTC in MJD, day and sec), distance, and distance "
       "change rate.",
       "    Day         Sec                R/km           Rd/(km/s)",
       "  -----  ----------  ------------------  ------------------",
       "  60000    3600.250            1500.500           -3.250000"},
  };
  const std::string file = scratch.file("every.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.obsType);
    TYPE_ACCESS saved = recordInFileUnits(c.obsType, {c.fileRow});
    // 3600.25 is exact in binary and fits the three written decimals, so the second can be
    // compared for equality after reading back.
    saved.time[0].setMJD(60000.0, 3600.25);
    saved.data_SI2normal();
    // Trailing blanks of a name are not part of it.
    ASSERT_EQ(saved.saveData(file + "   "), astro::ProductOutcome::Written);
    const auto lines = readLines(file);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "Simulated observation data by KEVA.");
    EXPECT_EQ(lines[1], c.title);
    EXPECT_EQ(lines[2], c.description);
    EXPECT_EQ(lines[3], c.names);
    EXPECT_EQ(lines[4], c.underline);
    EXPECT_EQ(lines[5], c.row);

    // Read back: the file's row in canonical units, to the written decimals.
    TYPE_ACCESS read;
    read.obsType = c.obsType;
    read.readData(file + "  ", true, 5);
    ASSERT_EQ(read.nData, 1);
    EXPECT_EQ(read.time[0].day, 60000.0);
    EXPECT_EQ(read.time[0].sec, 3600.25);
    for (int j = 0; j < read.Npe; ++j) {
      // Half a unit of the last written decimal: angles 5, km 3, km/s 6.
      const double factor = saved.data(0, j) / c.fileRow[static_cast<std::size_t>(j)];
      // The unit of a column is recognised from its factor, canonical value over file value, so no
      // value in the table above may be 0. For 123.456789 deg the file holds 123.45679, an error
      // of 1e-6 deg against the 0.5e-5 allowed.
      const double halfUnit = std::fabs(factor - kDeg) < 1e-12 ? 0.5e-5
                              : std::fabs(factor - kKm) < 1e-12 ? 0.5e-3
                                                                 : 0.5e-6;
      EXPECT_NEAR(read.data(0, j), saved.data(0, j), halfUnit * factor * 1.0001)
          << "value " << j;
    }
  }
}

TEST_F(AccessTest, SavedFileLayouts) {
  // Range only: eight lines, the day rounded and right-aligned.
  TYPE_ACCESS range = recordInFileUnits(13, {{1000.0}, {1000.5}, {2000.25}});
  range.data_SI2normal();
  const std::string file = scratch.file("range.txt");
  ASSERT_EQ(range.saveData(file), astro::ProductOutcome::Written);
  auto lines = readLines(file);
  // Five header lines and three rows, with the last row two minutes after the first.
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "Simulated observation data by KEVA.");
  EXPECT_EQ(lines[1], "Radar observation data.");
  EXPECT_EQ(lines[2], "Each line of data consists of time(UTC in MJD, day and sec), range.");
  EXPECT_EQ(lines[3], "    Day         Sec                R/km");
  EXPECT_EQ(lines[4], "  -----  ----------  ------------------");
  EXPECT_EQ(lines[5], "  60000    3600.000            1000.000");
  EXPECT_EQ(lines[7], "  60000    3720.000            2000.250");

  // Radar: angles in 10 columns, range and rate in 18.
  TYPE_ACCESS radar = recordInFileUnits(12, {{30, 45, 1000, 2}});
  radar.data_SI2normal();
  // The same file name is used again: six lines where there were eight show that saving replaces
  // the old contents and does not append to them.
  ASSERT_EQ(radar.saveData(file), astro::ProductOutcome::Written);
  lines = readLines(file);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[3],
            "    Day         Sec     Azi/deg     Ele/deg                R/km           Rd/(km/s)");
  EXPECT_EQ(lines[5],
            "  60000    3600.000    30.00000    45.00000            1000.000            2.000000");

  // An unknown type leaves the first line only; no data writes no file.
  TYPE_ACCESS unknown = recordInFileUnits(16, {{1, 2}});
  unknown.obsType = 0;
  {
    ConsoleCapture console;
    // The outcome is still Written, because a file was produced even though it holds only its
    // first line. A caller that needs to know about the bad type cannot tell from the outcome.
    EXPECT_EQ(unknown.saveData(file), astro::ProductOutcome::Written);
    EXPECT_EQ(console.text(), " warning @subroutine saveData.\n" +
                                  astro::freeFormat({"invalid obsType, obsType = ", 0}) + "\n");
  }
  lines = readLines(file);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Simulated observation data by KEVA.");

  // A folder that does not exist is not created: the file is named as not
  // written, for the caller to end its run with status 1.
  const std::string noFolder = scratch.file("absent/obs.txt");
  {
    ConsoleCapture console;
    EXPECT_EQ(range.saveData(noFolder), astro::ProductOutcome::Failed);
    EXPECT_EQ(console.text(),
              " Error @saveData: cannot create " + noFolder + ": No such file or directory\n");
  }
  EXPECT_FALSE(std::filesystem::exists(scratch.file("absent")));

  TYPE_ACCESS empty;
  empty.obsType = 16;
  const std::string none = scratch.file("none.txt");
  {
    ConsoleCapture console;
    // A record without data reports Nothing, distinct from Failed: no write was attempted, so no
    // file may appear.
    EXPECT_EQ(empty.saveData(none), astro::ProductOutcome::Nothing);
    EXPECT_EQ(console.text(), " warning @saveData. None data observed.\n");
  }
  EXPECT_FALSE(std::filesystem::exists(none));
}

}  // namespace

// tests/orbit/sp3_test.cpp
// The SP3-c reader on a real IGS final orbit (header and records compared
// with the file's text) and on a small hand-made file with velocity and
// correlation records; refusals of damaged copies with file and line named.
#include "orbit/sp3.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/errorheap.h"
#include "core/filedef.h"
#include "core/process.h"
#include "core/textio.h"

namespace astro {
namespace {

// Both paths are relative, so the tests must run from the folder that contains tests/.
const char* const kIgsFile = "tests/data/sp3/igs19362.sp3";
const char* const kVelocityFile = "tests/data/sp3/velocity.sp3";

// Line ends are stripped, so index i holds line i + 1 of the file. A file that cannot be opened
// gives an empty list, and the callers index into the result directly, so the data file must be
// present.
std::vector<std::string> readLines(const std::string& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Gives each test an empty error heap, fresh file units, a captured console and a scratch folder.
// The error heap and the units are global state, hence the resets both before and after each test.
class Sp3Test : public ::testing::Test {
 protected:
  void SetUp() override {
    resetErrorHeap();
    resetFileUnits();
    setConsole(&console_);
    // The process id keeps test processes running at the same time out of each other's folder.
    scratch_ = std::filesystem::temp_directory_path() / ("astro_sp3_" + std::to_string(::getpid()));
    std::filesystem::create_directories(scratch_);
  }
  void TearDown() override {
    resetFileUnits();
    // The console must be detached before the fixture is destroyed, since it points at the member
    // console_.
    setConsole(nullptr);
    resetErrorHeap();
    std::error_code ignored;
    // The error_code overload reports a failed removal through its argument instead of throwing
    // out of TearDown.
    std::filesystem::remove_all(scratch_, ignored);
  }

  // Opens the file on a managed unit.
  int open(const std::string& file) {
    const FILE opened = newFile(file);
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
    // returning void.
    EXPECT_EQ(errorCode(), 0) << file;
    return opened.unit;
  }

  // Writes the lines as a file in the scratch folder and returns its path.
  std::string write(const std::vector<std::string>& lines) {
    // The name is fixed, so each call overwrites the file of the call before. Tests that write
    // twice reset the file units in between.
    const std::string path = (scratch_ / "damaged.sp3").string();
    // The stream closes when the function returns, so the text is on disk before the caller opens
    // the path.
    std::ofstream out(path, std::ios::trunc);
    for (const std::string& line : lines) out << line << '\n';
    return path;
  }

  // Returns what was printed since the last call and empties the buffer. Calling it without using
  // the result discards earlier output, so that a later check sees new text only.
  std::string consoleText() {
    std::string text = console_.str();
    console_.str("");
    return text;
  }

  std::ostringstream console_;
  std::filesystem::path scratch_;
};

TEST_F(Sp3Test, HeaderOfTheIgsFileMatchesItsText) {
  TYPE_SP3HEADER header;
  r3ch(header, open(kIgsFile));
  ASSERT_EQ(errorCode(), 0);
  EXPECT_EQ(heapDepth(), 0);
  EXPECT_EQ(consoleText(), "");

  // The parsed numbers are compared exactly: a decimal field and the same decimal literal round to
  // the same double.
  EXPECT_EQ(header.version, "c");
  EXPECT_EQ(header.pvFlag, "P");
  EXPECT_EQ(header.year, 2017);
  EXPECT_EQ(header.month, 2);
  EXPECT_EQ(header.day, 14);
  EXPECT_EQ(header.hour, 0);
  EXPECT_EQ(header.minute, 0);
  EXPECT_EQ(header.second, 0.0);
  EXPECT_EQ(header.nEpoch, 96);
  EXPECT_EQ(header.dataUsed, "ORBIT");
  EXPECT_EQ(header.coordinateSystem, "IGS14");
  EXPECT_EQ(header.orbitType, "HLM");
  // The agency field keeps its leading blank; it is not trimmed.
  EXPECT_EQ(header.agency, " IGS");
  // Week, seconds and MJD describe the same instant as the calendar date: GPS time starts at MJD
  // 44244, and 44244 + 1936 * 7 + 172800 / 86400 = 57798. Likewise 96 epochs of 900 s fill exactly
  // one day.
  EXPECT_EQ(header.gpsWeek, 1936);
  EXPECT_EQ(header.secondsOfWeek, 172800.0);
  EXPECT_EQ(header.intervalSec, 900.0);
  EXPECT_EQ(header.mjd, 57798);
  EXPECT_EQ(header.fractionOfDay, 0.0);
  EXPECT_EQ(header.nSatellite, 32);
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(header.satellites[i].system, 'G') << i;
    EXPECT_EQ(header.satellites[i].number, i + 1) << i;
  }
  // The empty positions of the list lines hold number 0 and a blank letter.
  EXPECT_EQ(header.satellites[32].system, ' ');
  EXPECT_EQ(header.satellites[32].number, 0);
  // Index 84 is the last of the 85 positions that the SP3-c list lines offer.
  EXPECT_EQ(header.satellites[84].number, 0);
  const std::vector<int> accuracy = {2, 2, 2, 0, 2, 2, 2, 1, 1, 2, 2, 2, 2, 2, 2, 3, 2,
                                     2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0};
  // Entry i belongs to satellites[i], so the 0 at index 3 is that of G04.
  for (std::size_t i = 0; i < accuracy.size(); ++i) EXPECT_EQ(header.accuracy[i], accuracy[i]) << i;
  EXPECT_EQ(header.fileType, "G");
  EXPECT_EQ(header.timeSystem, "GPS");
  EXPECT_EQ(header.basePosVel, 1.25);
  EXPECT_EQ(header.baseClock, 1.025);

  // PRN2Num returns the position in the header's list, counted from 1. It equals the satellite
  // number here because the list runs from G01 to G32 without gaps. A blank in place of the
  // leading zero is accepted.
  EXPECT_EQ(PRN2Num(header, "G05"), 5);
  EXPECT_EQ(PRN2Num(header, "G 5"), 5);
  EXPECT_EQ(PRN2Num(header, "G32"), 32);
}

TEST_F(Sp3Test, RecordsOfTheIgsFileMatchTheirLines) {
  // The same unit serves both readers: r3ch leaves it after the header and r3cp carries on from
  // there, so the order of the two calls matters.
  const int unit = open(kIgsFile);
  TYPE_SP3HEADER header;
  r3ch(header, unit);
  // Rows are epochs and columns are satellites, both counted from 1 when indexed.
  SP3Records data(header.nEpoch, header.nSatellite);
  r3cp(data, unit, header, header.nEpoch, header.nSatellite);
  ASSERT_EQ(errorCode(), 0);
  EXPECT_EQ(heapDepth(), 0);

  // PG01   9950.635414 -20205.485937 -13973.830231     49.177035  7  6  8 122
  const TYPE_SP3RECORD& first = data(1, 1);
  EXPECT_EQ(first.system, 'G');
  EXPECT_EQ(first.number, 1);
  EXPECT_EQ(first.positionKm[0], 9950.635414);
  EXPECT_EQ(first.positionKm[1], -20205.485937);
  EXPECT_EQ(first.positionKm[2], -13973.830231);
  EXPECT_EQ(first.clockMicroseconds, 49.177035);
  EXPECT_EQ(first.sdevExponent, (std::array<std::int32_t, 3>{7, 6, 8}));
  EXPECT_EQ(first.clockSdevExponent, 122);
  EXPECT_EQ(first.flags, (std::array<char, 4>{' ', ' ', ' ', ' '}));
  // The four booleans are derived from the flag characters, so blank flags must leave them all
  // false.
  EXPECT_FALSE(first.clockEvent || first.clockPrediction || first.manoeuvre ||
               first.orbitPrediction);

  // G04 has no clock: the marker is kept and the blank exponents read 0.
  const TYPE_SP3RECORD& g04 = data(1, 4);
  EXPECT_EQ(g04.number, 4);
  EXPECT_EQ(g04.positionKm[0], 25253.655993);
  EXPECT_EQ(g04.clockMicroseconds, 999999.999999);
  EXPECT_EQ(g04.sdevExponent, (std::array<std::int32_t, 3>{0, 0, 0}));
  EXPECT_EQ(g04.clockSdevExponent, 0);
  EXPECT_EQ(data(2, 4).positionKm[2], 1580.815048);

  // PG32  14828.637897  10725.482604 -19252.852628   -320.171696  6  7  5  89
  const TYPE_SP3RECORD& last = data(96, 32);
  EXPECT_EQ(last.number, 32);
  EXPECT_EQ(last.positionKm[0], 14828.637897);
  EXPECT_EQ(last.positionKm[2], -19252.852628);
  EXPECT_EQ(last.clockMicroseconds, -320.171696);
  EXPECT_EQ(last.clockSdevExponent, 89);

  // Every element carries its epoch.
  for (int s : {1, 17, 32}) {
    // Epoch 96 lies 95 * 900 s = 85500 s after midnight, which is 23:45; epoch 2 is at 00:15.
    EXPECT_EQ(data(96, s).hour, 23);
    EXPECT_EQ(data(96, s).minute, 45);
    EXPECT_EQ(data(2, s).minute, 15);
    EXPECT_EQ(data(2, s).year, 2017);
    EXPECT_EQ(data(2, s).day, 14);
  }

  // The data end where the file's closing line begins.
  std::string line;
  // Reading on from the same stream shows how far r3cp went: it must consume the last position
  // record and nothing after it.
  ASSERT_TRUE(readTextLine(*unitStream(unit), line));
  EXPECT_EQ(line, "EOF");
}

// Two epochs of the first three satellites: the reader still passes over the
// other 29 lines of each epoch and stops before the third epoch line.
TEST_F(Sp3Test, FirstEpochsAndSatellitesOnly) {
  const int unit = open(kIgsFile);
  TYPE_SP3HEADER header;
  r3ch(header, unit);
  // The array is sized to the request, not to the header's 96 epochs and 32 satellites.
  SP3Records data(2, 3);
  r3cp(data, unit, header, 2, 3);
  ASSERT_EQ(errorCode(), 0);
  EXPECT_EQ(data(2, 3).number, 3);
  EXPECT_EQ(data(2, 3).minute, 15);
  std::string line;
  ASSERT_TRUE(readTextLine(*unitStream(unit), line));
  EXPECT_EQ(line, "*  2017  2 14  0 30  0.00000000");
}

// Velocity (V) and correlation (EP, EV) records follow every position record;
// each position lands on the satellite it names.
TEST_F(Sp3Test, VelocityAndCorrelationRecordsArePassedOver) {
  const int unit = open(kVelocityFile);
  TYPE_SP3HEADER header;
  r3ch(header, unit);
  ASSERT_EQ(errorCode(), 0);
  // A velocity file is accepted with a warning and no error. The exact comparison also proves that
  // the warning is printed once.
  EXPECT_EQ(consoleText(),
            "WARNING[r3ch]: Velocity and clock rate-of-change are not yet supported. Relevant "
            "types will be skipped.\n");
  EXPECT_EQ(header.pvFlag, "V");
  EXPECT_EQ(header.nSatellite, 3);
  EXPECT_EQ(header.fileType, "M");
  // The list is G05, R07, E11, so the result is clearly the place in the list and not the
  // satellite number: R07 gives 2.
  EXPECT_EQ(PRN2Num(header, "R07"), 2);
  EXPECT_EQ(PRN2Num(header, "E11"), 3);

  SP3Records data(2, 3);
  r3cp(data, unit, header, 2, 3);
  ASSERT_EQ(errorCode(), 0);
  // Rows are epochs and columns are satellites, with values that differ in every cell, so a record
  // stored in the wrong place would show. These arrays count from 0 and data from 1, hence the - 1
  // in the loops.
  const double x[2][3] = {{1000.0, 4000.0, 7000.0}, {1100.0, 4100.0, 7100.0}};
  const double clock[2][3] = {{10.0, 20.0, 30.0}, {11.0, 21.0, 31.0}};
  const char system[3] = {'G', 'R', 'E'};
  const int number[3] = {5, 7, 11};
  for (int e = 1; e <= 2; ++e) {
    for (int s = 1; s <= 3; ++s) {
      EXPECT_EQ(data(e, s).system, system[s - 1]);
      EXPECT_EQ(data(e, s).number, number[s - 1]);
      EXPECT_EQ(data(e, s).positionKm[0], x[e - 1][s - 1]) << e << " " << s;
      EXPECT_EQ(data(e, s).clockMicroseconds, clock[e - 1][s - 1]) << e << " " << s;
    }
  }
  // Flags E, P, M, P on the first record only.
  EXPECT_EQ(data(1, 1).flags, (std::array<char, 4>{'E', 'P', 'M', 'P'}));
  EXPECT_TRUE(data(1, 1).clockEvent && data(1, 1).clockPrediction && data(1, 1).manoeuvre &&
              data(1, 1).orbitPrediction);
  EXPECT_FALSE(data(1, 2).clockEvent || data(1, 2).clockPrediction || data(1, 2).manoeuvre ||
               data(1, 2).orbitPrediction);
  std::string line;
  ASSERT_TRUE(readTextLine(*unitStream(unit), line));
  // r3cp returns right after the last position record requested, so the correlation record
  // belonging to it is still unread.
  EXPECT_EQ(line.substr(0, 2), "EP");
}

TEST_F(Sp3Test, VersionLetter) {
  std::vector<std::string> lines = readLines(kVelocityFile);
  // The version is the second character of the first line; a capital C is accepted as well as the
  // small letter.
  lines[0][1] = 'C';
  TYPE_SP3HEADER header;
  r3ch(header, open(write(lines)));
  EXPECT_EQ(errorCode(), 0);
  EXPECT_EQ(header.nSatellite, 3);
  // The next write reuses the same path, and errorCode must start from zero for the second read.
  resetFileUnits();
  resetErrorHeap();

  lines[0][1] = 'd';
  // The header object still holds the values of the successful read. The checks below therefore
  // show that a refused version leaves it cleared, not filled with old data.
  r3ch(header, open(write(lines)));
  EXPECT_EQ(errorCode(), 62003);
  EXPECT_EQ(heapEntry(1), "r3ch");
  EXPECT_EQ(header.version, "");
  EXPECT_EQ(header.nEpoch, 0);
  EXPECT_EQ(header.gpsWeek, 0);
  EXPECT_EQ(header.satellites[0].system, ' ');
}

// Damaged copies of the hand-made file: each is refused with its code and
// the line, and the file named in the report.
TEST_F(Sp3Test, DamagedFilesAreRefusedWithFileAndLine) {
  // One damage and its expected refusal. Lines count from 1 in both line and reportedLine; for a
  // shortened file the reported line is the first missing one.
  struct Case {
    const char* what;
    int line;          // line to replace, from 1
    std::string text;  // its new text; "" removes the lines from there on
    bool inHeader;     // r3ch refuses it (else r3cp)
    int code;
    int reportedLine;
  };
  const std::vector<std::string> original = readLines(kVelocityFile);
  const std::string good2 = original[1];
  // Code 62001 stands for a file that ends too soon or an epoch line that cannot be read, 62002
  // for a line whose content is unacceptable. Replaced fields keep their width, since the format
  // is read by column: the interval takes 14 characters, from offset 24 up to 38, and the rest of
  // the line stays in place.
  const std::vector<Case> cases = {
      {"interval not a number", 2, good2.substr(0, 24) + "    900.0000x0" + good2.substr(38), true,
       62002, 2},
      {"interval not finite", 2, good2.substr(0, 24) + "           NaN" + good2.substr(38), true,
       62002, 2},
      {"header ends early", 11, "", true, 62001, 11},
      {"86 satellites", 3, "+   86" + original[2].substr(6), true, 62002, 3},
      {"negative epoch count", 1, original[0].substr(0, 32) + "     -2" + original[0].substr(39),
       true, 62002, 1},
      {"more epochs than the file can hold", 1,
       original[0].substr(0, 32) + "9999999" + original[0].substr(39), true, 62002, 1},
      {"accuracy not a number", 8, "++         4  x  6", true, 62002, 8},
      {"epoch line garbled", 23, "*  2017  2 1x  0  0  0.00000000", false, 62001, 23},
      {"position not a number", 24,
       original[23].substr(0, 4) + "   1000.00x000" + original[23].substr(18), false, 62002, 24},
      {"position not finite", 24,
       original[23].substr(0, 4) + "           inf" + original[23].substr(18), false, 62002, 24},
      {"epoch line cut inside its minute", 36, "*  2017  2 14  0 1", false, 62001, 36},
      {"position record cut inside its values", 24, original[23].substr(0, 40), false, 62002,
       24},
      {"position record cut inside its clock", 24, original[23].substr(0, 56), false, 62002, 24},
      {"satellite not the next of the list", 28, "PE11" + original[27].substr(4), false, 62002, 28},
      {"satellite missing", 32, "*  2017  2 14  0 15  0.00000000", false, 62002, 32},
      {"epoch not later", 36, "*  2017  2 14  0  0  0.00000000", false, 62002, 36},
      {"epoch earlier", 36, "*  2017  2 13 23 45  0.00000000", false, 62002, 36},
      {"data end early", 45, "", false, 62001, 45},
      {"closing line in place of an epoch", 36, "EOF", false, 62001, 36},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case reuses the path and the global error heap, so both units and errors from the case
    // before must go first.
    resetFileUnits();
    resetErrorHeap();
    std::vector<std::string> lines = original;
    if (c.text.empty())
      lines.resize(static_cast<std::size_t>(c.line - 1));
    else
      lines[static_cast<std::size_t>(c.line - 1)] = c.text;
    const std::string path = write(lines);
    const int unit = open(path);
    TYPE_SP3HEADER header;
    r3ch(header, unit);
    if (c.inHeader) {
      EXPECT_EQ(errorCode(), c.code);
      EXPECT_EQ(heapEntry(1), "r3ch");
    } else {
      // Damage in the records must not disturb the header, otherwise the failure below would not
      // come from r3cp.
      ASSERT_EQ(errorCode(), 0);
      SP3Records data(2, 3);
      r3cp(data, unit, header, 2, 3);
      EXPECT_EQ(errorCode(), c.code);
      EXPECT_EQ(heapEntry(1), "r3cp");
      // Records not reached keep the default clock.
      EXPECT_EQ(data(2, 3).clockMicroseconds, 999999.0);
    }
    // Drops the velocity warning printed by r3ch, leaving just the error report in the buffer.
    consoleText();
    reportErrors();
    const std::string report = consoleText();
    EXPECT_NE(report.find(" - File: " + path + "\n"), std::string::npos) << report;
    EXPECT_NE(report.find(" - Line: " + std::to_string(c.reportedLine) + "\n"), std::string::npos)
        << report;
  }
}

// A failing header line leaves the lines before it in the header.
TEST_F(Sp3Test, HeaderKeepsTheLinesBeforeAFailure) {
  std::vector<std::string> lines = readLines(kVelocityFile);
  // This line stops right after the time system and is still accepted; the failure comes two lines
  // later.
  lines[12] = "%c M  cc GPS";
  lines[14] = "%f  1.25x0000  1.025000000";
  TYPE_SP3HEADER header;
  r3ch(header, open(write(lines)));
  EXPECT_EQ(errorCode(), 62002);
  EXPECT_EQ(header.nSatellite, 3);
  EXPECT_EQ(header.accuracy[2], 6);
  EXPECT_EQ(header.timeSystem, "GPS");
  // The unreadable field keeps its default 0 and takes no partial value such as 1.25.
  EXPECT_EQ(header.basePosVel, 0.0);
}

TEST_F(Sp3Test, ArgumentsOutsideTheArrayOrTheList) {
  const int unit = open(kVelocityFile);
  TYPE_SP3HEADER header;
  r3ch(header, unit);
  consoleText();
  struct Case {
    // rows and cols size the array, while nEpoch and nSatellite are what r3cp is asked to read.
    int rows, cols, nEpoch, nSatellite;
  };
  // In order: more epochs than rows, more satellites than columns, a fourth satellite that fits
  // the array but is not among the header's three, two epochs for one row, and a negative epoch
  // count.
  for (const Case& c : {Case{2, 3, 3, 3}, Case{2, 3, 2, 4}, Case{2, 4, 2, 4}, Case{1, 3, 2, 3},
                        Case{2, 3, -1, 3}}) {
    // Without the reset, the code 16 of one case would satisfy the check of the next.
    resetErrorHeap();
    SP3Records data(c.rows, c.cols);
    r3cp(data, unit, header, c.nEpoch, c.nSatellite);
    EXPECT_EQ(errorCode(), 16) << c.rows << " " << c.cols << " " << c.nEpoch << " " << c.nSatellite;
  }
}

TEST_F(Sp3Test, UnknownOrUnreadableIdentifierStops) {
  // Only the first nSatellite entries of the list are searched.
  std::vector<std::string> lines = readLines(kVelocityFile);
  // The count drops to 2 while E11 stays in the third place of the list line, so a search running
  // past nSatellite would still find it.
  lines[2] = "+    2" + lines[2].substr(6);
  TYPE_SP3HEADER header;
  r3ch(header, open(write(lines)));
  ASSERT_EQ(errorCode(), 0);
  consoleText();
  // While the guard is in scope, a stop reaches the test as a ProcessStopped exception and can be
  // caught with its status.
  StopGuard guard;
  try {
    PRN2Num(header, "E11");
    FAIL() << "no stop";
  } catch (const ProcessStopped& stopped) {
    EXPECT_EQ(stopped.status, 1);
  }
  // Reading the text also empties the buffer, so the last check sees only what the second stop
  // prints.
  EXPECT_EQ(consoleText(), " ERROR: failed to find satellite NO. @subroutine PRN2Num. PRN =E11\n");
  try {
    // The system letter is valid but no number can be read from the rest, a different failure from
    // an absent satellite.
    PRN2Num(header, "GXX");
    FAIL() << "no stop";
  } catch (const ProcessStopped& stopped) {
    EXPECT_EQ(stopped.status, 1);
  }
  EXPECT_NE(consoleText(), "");
}

}  // namespace
}  // namespace astro

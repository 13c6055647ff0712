// Tests of the Earth-orientation and leap-second tables and their lookups.
#include "time_frames/eop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/errorheap.h"
#include "core/filedef.h"
#include "core/textio.h"
#include "time_frames/instant.h"
#include "time_frames/timesync.h"

#ifdef ASTRO_HAVE_ERFA
#include <erfa.h>
#endif

namespace astro {
namespace {

constexpr double kArcsec = 4.848136811121129e-06;
const char* const kJumpFile = "tests/data/eop_leap_jump.txt";
const char* const kShortLeapFile = "tests/data/leap_two_rows.txt";

// The default tables are written by scripts/setup.
bool defaultFilesPresent() {
  return std::filesystem::exists(kDefaultEopFile) && std::filesystem::exists(kDefaultLeapFile);
}

#define REQUIRE_DEFAULT_FILES() \
  if (!defaultFilesPresent())   \
  GTEST_SKIP() << "run scripts/setup to write " << kDefaultEopFile << " and " << kDefaultLeapFile

class EopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetErrorHeap();
    resetFileUnits();
    resetEop();
    setConsole(&console_);
  }
  void TearDown() override {
    setConsole(nullptr);
    resetEop();
    resetErrorHeap();
  }
  std::ostringstream console_;
};

TEST_F(EopTest, DefaultFilesLoadOnFirstLookupAndInterpolateDailyRows) {
  REQUIRE_DEFAULT_FILES();
  syne(57754.5);
  ASSERT_EQ(errorCode(), 0) << console_.str();
  const EopState& state = eopState();
  EXPECT_TRUE(state.eopLoaded);
  EXPECT_TRUE(state.leapLoaded);
  EXPECT_EQ(state.eopTable.front().mjd, 57754.0);
  EXPECT_LE(state.eopTable.size(), 10000u);
  EXPECT_EQ(state.leapTable.front().year, 1972);
  EXPECT_EQ(state.leapTable.back().taiMinusUtc, 37);
  EXPECT_NEAR(state.eopXp, (0.080406 + 0.080234) / 2 * kArcsec, 1e-18);
  EXPECT_NEAR(state.eopYp, (0.263110 + 0.263612) / 2 * kArcsec, 1e-18);
  EXPECT_NEAR(state.eopDUT1, (0.5912977 + 0.5901980) / 2, 1e-12);
  EXPECT_NEAR(state.eopXpRate, (0.080234 - 0.080406) * kArcsec, 1e-18);
  EXPECT_NEAR(state.eopDUT1Rate, 0.5901980 - 0.5912977, 1e-12);

  // At the last row the pair ending there is taken.
  const EopRow last = state.eopTable.back();
  syne(last.mjd);
  EXPECT_EQ(errorCode(), 0);
  EXPECT_NEAR(state.eopDUT1, last.dUT1, 1e-12);
  EXPECT_NEAR(state.eopXp, last.xp * kArcsec, 1e-18);
}

#ifdef ASTRO_HAVE_ERFA
TEST_F(EopTest, DefaultLeapTableAgreesWithErfa) {
  REQUIRE_DEFAULT_FILES();
  for (double mjd = 41317.0; mjd < 60000.0; mjd += 29.5) {
    synl(mjd);
    int year = 0, month = 0, day = 0;
    double fraction = 0.0, dat = 0.0;
    eraJd2cal(2400000.5, mjd, &year, &month, &day, &fraction);
    ASSERT_EQ(eraDat(year, month, day, fraction, &dat), 0);
    EXPECT_EQ(eopState().leapTAIminusUTC, dat) << mjd;
  }
  EXPECT_EQ(errorCode(), 0);
}
#endif

TEST_F(EopTest, FileRowsFollowTheFormatLineAndSkipBlankFields) {
  eint(kJumpFile, kShortLeapFile);
  ASSERT_EQ(errorCode(), 0) << console_.str();
  const EopState& state = eopState();
  ASSERT_EQ(state.eopTable.size(), 4u);
  EXPECT_EQ(state.eopTable[0].mjd, 57753.0);
  EXPECT_EQ(state.eopTable[3].mjd, 57756.0);
  EXPECT_EQ(state.eopFormat, "(3(I4),I7,2(F11.6),F12.7)");
  ASSERT_EQ(state.leapTable.size(), 2u);
  EXPECT_EQ(state.leapTable[1].year, 2017);
  EXPECT_EQ(state.leapTable[1].mjd, 57754.0);
  EXPECT_EQ(state.leapTable[0].mjd, 57204.0);

  // A second read replaces the tables instead of appending to them.
  eint(kJumpFile, kShortLeapFile);
  EXPECT_EQ(state.eopTable.size(), 4u);
  EXPECT_EQ(state.leapTable.size(), 2u);
  EXPECT_EQ(errorCode(), 0);
}

TEST_F(EopTest, UT1IsContinuousAcrossALeapSecond) {
  eint(kJumpFile, kShortLeapFile);
  const EopState& state = eopState();
  // Midday before the leap second: UT1 - TAI interpolated, not UT1 - UTC.
  syne(57753.5);
  const double ut1MinusTaiBefore = -0.4077492 - 36.0;
  const double ut1MinusTaiAfter = 0.5912977 - 37.0;
  EXPECT_NEAR(state.eopDUT1, (ut1MinusTaiBefore + ut1MinusTaiAfter) / 2 + 36.0, 1e-12);
  EXPECT_NEAR(state.eopDUT1, -0.4083, 1e-3);
  EXPECT_NEAR(state.eopDUT1Rate, ut1MinusTaiAfter - ut1MinusTaiBefore, 1e-12);
  syne(57754.0);
  EXPECT_NEAR(state.eopDUT1, 0.5912977, 1e-12);
  EXPECT_EQ(errorCode(), 0);
}

TEST_F(EopTest, RowsOutOfDateOrderGiveTheFirstPairThatBracketsTheDate) {
  const double leapRows[] = {0, 2017, 1, 1, 37};
  rlps(1, leapRows);
  const double rows[] = {60000, 60002, 60001, 60004, 0.0, 0.0, 0.0, 0.0,
                         0.0,   0.0,   0.0,   0.0,   0.0, 0.2, 0.1, 0.4};
  reop(4, rows);
  const EopState& state = eopState();
  EXPECT_FALSE(state.eopAscending);
  syne(60001.5);  // 60000-60002 comes before 60002-60001 and 60001-60004
  EXPECT_NEAR(state.eopDUT1, 0.15, 1e-12);
  syne(60003.0);
  EXPECT_NEAR(state.eopDUT1, 0.1 + 2.0 / 3.0 * 0.3, 1e-12);
  syne(60004.0);  // the last row: the pair ending there
  EXPECT_NEAR(state.eopDUT1, 0.4, 1e-12);
  EXPECT_EQ(errorCode(), 0);
}

TEST_F(EopTest, CoincidentRowsRaiseTheInterpolationErrorInEveryLookup) {
  const double leapRows[] = {0, 2017, 1, 1, 37};
  rlps(1, leapRows);
  const double rows[] = {60000, 60000, 60001, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.1, 0.2, 0.3};
  reop(3, rows);
  syne(60000.0);
  EXPECT_EQ(errorCode(), 1008);
  EXPECT_EQ(eopState().eopDUT1, 0.0);

  resetErrorHeap();
  ResolvedInstant instant;
  EXPECT_FALSE(resolveInstant(60000.0, instant));
  EXPECT_EQ(errorCode(), 1008);
  EXPECT_EQ(instant.eopStatus, EopLookupStatus::SameDates);
  EXPECT_EQ(instant.eop.dUT1, 0.0);
}

TEST_F(EopTest, OutsideTheTable) {
  eint(kJumpFile, kShortLeapFile);
  EopState& state = eopState();
  syne(57754.25);
  const double xp = state.eopXp;
  const double dut1 = state.eopDUT1;

  state.eopPermissive = false;
  syne(57758.0);
  EXPECT_EQ(errorCode(), 3005);
  EXPECT_EQ(state.eopXp, xp);
  EXPECT_EQ(state.eopDUT1, dut1);

  resetErrorHeap();
  state.eopPermissive = true;
  syne(57700.0);
  EXPECT_EQ(errorCode(), 0);
  EXPECT_EQ(state.eopXp, 0.0);
  EXPECT_EQ(state.eopYp, 0.0);
  EXPECT_EQ(state.eopDUT1, 0.0);
  EXPECT_EQ(state.eopXpRate, 0.0);
  EXPECT_EQ(state.eopYpRate, 0.0);
  EXPECT_EQ(state.eopDUT1Rate, 0.0);
}

TEST_F(EopTest, LeapLookup) {
  eint(kJumpFile, kShortLeapFile);
  EopState& state = eopState();
  synl(57754.0);
  EXPECT_EQ(state.leapTAIminusUTC, 37);
  EXPECT_EQ(state.leapRow, 2);
  synl(57754.0 - 0.001 / 86400.0);
  EXPECT_EQ(state.leapTAIminusUTC, 36);
  EXPECT_EQ(state.leapRow, 1);
  synl(57000.0);
  EXPECT_EQ(errorCode(), 3004);
  EXPECT_EQ(state.leapTAIminusUTC, 36);

  resetErrorHeap();
  rlps(0);
  state.defaultLeapFailed = true;  // keep the default file out of it
  synl(58000.0);
  EXPECT_EQ(errorCode(), 3012);
}

TEST_F(EopTest, ExplicitRowsAndFullTables) {
  const double eopRows[] = {60000, 60001, 0.1, 0.3, 0.2, 0.4, -0.1, -0.2};
  reop(2, eopRows);
  EopState& state = eopState();
  EXPECT_TRUE(state.eopLoaded);
  ASSERT_EQ(state.eopTable.size(), 2u);
  EXPECT_EQ(state.eopTable[1].xp, 0.3);
  EXPECT_EQ(state.eopTable[1].dUT1, -0.2);

  std::vector<double> leapRows(5 * 51);
  for (int i = 0; i < 51; ++i) {
    leapRows[51 + i] = 1972 + i;
    leapRows[102 + i] = 1;
    leapRows[153 + i] = 1;
    leapRows[204 + i] = 10 + i;
  }
  // Doubles truncate toward zero; what is no 32-bit number gives 0.
  const double oddRow[] = {0, 2016.9, std::nan(""), 1.5, 1e12};
  rlps(1, oddRow);
  ASSERT_EQ(state.leapTable.size(), 1u);
  EXPECT_EQ(state.leapTable[0].year, 2016);
  EXPECT_EQ(state.leapTable[0].month, 0);
  EXPECT_EQ(state.leapTable[0].day, 1);
  EXPECT_EQ(state.leapTable[0].taiMinusUtc, 0);
  rlps(0);
  rlps(51, leapRows.data());
  rlps(51, leapRows.data());
  EXPECT_EQ(state.leapTable.size(), 50u);
  EXPECT_EQ(console_.str(),
            "WARNING[adls]: Size of the leap second table exceeds maximum. No more data will be "
            "accepted.\n");

  console_.str("");
  reop(0, eopRows);
  EXPECT_TRUE(state.eopTable.empty());
  EXPECT_FALSE(state.eopLoaded);
  EXPECT_EQ(console_.str(),
            "WARNING[reop]: The explicit EOP list will be ignored regardlessly when n=0.\n");
  state.eopXp = state.eopYp = state.eopXpRate = state.eopYpRate = state.eopDUT1 = 1.0;
  clearPolarMotion();
  EXPECT_EQ(state.eopXp + state.eopYp + state.eopXpRate + state.eopYpRate, 0.0);
  EXPECT_EQ(state.eopDUT1, 1.0);

  // The next lookup reloads the default file.
  REQUIRE_DEFAULT_FILES();
  syne(57800.0);
  EXPECT_EQ(errorCode(), 0);
  EXPECT_EQ(state.eopTable.front().mjd, 57754.0);
  EXPECT_EQ(state.leapTable.size(), 50u);  // the explicit leap rows stay
}

TEST_F(EopTest, FilesWithoutRows) {
  const auto dir = std::filesystem::temp_directory_path() / "astro_eop_test";
  std::filesystem::create_directories(dir);
  const std::string empty = (dir / "empty.txt").string();
  std::ofstream(empty) << "\n   \n";
  seop(empty);
  EXPECT_EQ(errorCode(), 4001);
  EXPECT_EQ(openFileCount(), 0);
  resetErrorHeap();
  slps(empty);
  EXPECT_EQ(errorCode(), 4002);
  EXPECT_EQ(openFileCount(), 0);
  std::filesystem::remove_all(dir);
}

TEST_F(EopTest, AMissingDefaultFileIsTriedOncePerProcess) {
  REQUIRE_DEFAULT_FILES();
  const auto dir = std::filesystem::temp_directory_path() / "astro_eop_missing";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "KALDO" / "files");
  const auto home = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  syne(57800.0);
  EXPECT_EQ(errorCode(), 4005);
  EXPECT_TRUE(eopState().defaultEopFailed);
  // The file appears later: it is not read again, the lookup changes nothing.
  std::filesystem::copy_file(home / "KALDO/files/EOP20170101_20230426.txt",
                             dir / "KALDO/files/EOP20170101_20230426.txt");
  resetErrorHeap();
  syne(57800.0);
  EXPECT_EQ(errorCode(), 0);
  EXPECT_TRUE(eopState().eopTable.empty());
  EXPECT_EQ(heapDepth(), 0);
  // Nor through the time-scale synchronisation, which loads the same files.
  TYPE_TIMESET ts;
  ts.utc = 57800.0;
  synt("utc", ts);
  EXPECT_TRUE(eopState().eopTable.empty());
  EXPECT_FALSE(eopState().leapLoaded);
  EXPECT_EQ(openFileCount(), 0);
  std::filesystem::current_path(home);
  std::filesystem::remove_all(dir);
}

// Damaged copies of the real tables: every one is refused with the file and
// the line named, and the table stays unloaded, as for a missing file.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(EopTest, DamagedTablesAreRefusedNamingFileAndLine) {
  REQUIRE_DEFAULT_FILES();
  const auto dir =
      std::filesystem::temp_directory_path() / ("astro_eop_damaged_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string eop = readAll(kDefaultEopFile);
  const std::string leap = readAll(kDefaultLeapFile);
  // Line numbers of the real file: the last row, and the row of 2020-01-01.
  const int lastLine = static_cast<int>(std::count(eop.begin(), eop.end(), '\n'));
  const std::size_t row2020 = eop.find("2020   1   1  58849");
  ASSERT_NE(row2020, std::string::npos);
  const int line2020 = static_cast<int>(std::count(eop.begin(), eop.begin() + row2020, '\n')) + 1;
  const int firstRow = static_cast<int>(std::count(
                           eop.begin(), eop.begin() + eop.find("2017   1   1  57754"), '\n')) +
                       1;
  auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  struct Case {
    const char* name;
    bool isEop;
    std::string content;
    int line;
    const char* reason;
  };
  const Case cases[] = {
      {"partial row at the end", true, eop + "2022  11  30  5\n", lastLine + 1,
       "The row does not read completely."},
      {"cut inside a row", true, eop.substr(0, eop.size() - 110), lastLine,
       "The row does not read completely."},
      {"NaN", true,
       replaced(eop, "2020   1   1  58849   0.076609", "2020   1   1  58849        NaN"), line2020,
       "A value of the row is not finite."},
      {"a day left out", true, eop.substr(0, row2020) + eop.substr(eop.find('\n', row2020) + 1),
       line2020, "The row does not follow the row before it by one day."},
      {"MJD that is not the date", true,
       replaced(eop, "2020   1   1  58849", "2020   1   2  58849"), line2020,
       "The MJD of the row is not its date."},
      {"unreadable row", true, replaced(eop, "2020   1   1  58849", "2020   1   1  58x49"),
       line2020, "The row does not read with the file's FORMAT."},
      {"first row unreadable", true, replaced(eop, "2017   1   1  57754", "2017   1   1  5x754"),
       firstRow, "The row does not read with the file's FORMAT."},
      {"leap rows out of order", false, leap + " 2016 1 1  36\n", 29,
       "The row does not follow the row before it in date order."},
      {"unreadable leap row", false, replaced(leap, " 1999 1 1  32", " 1999 1 1  3x"), 23,
       "The row does not read as year, month, day and TAI - UTC."},
      {"partial leap row", false, leap + " 2018 1\n", 29, "The row does not read completely."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetErrorHeap();
    resetEop();
    const std::string path = (dir / "table.txt").string();
    std::ofstream(path, std::ios::binary) << c.content;
    if (c.isEop) {
      seop(path);
    } else {
      slps(path);
    }
    EXPECT_EQ(errorCode(), 8);
    EXPECT_EQ(errorMessageText(), "Fail to read internal/external file.");
    console_.str("");
    reportErrors();
    EXPECT_NE(console_.str().find(std::string(" - Error message: Fail to read internal/external "
                                              "file. ") +
                                  c.reason + "\n Approximate error location:\n - File: " + path +
                                  "\n - Line: " + std::to_string(c.line) + "\n"),
              std::string::npos)
        << console_.str();
    EXPECT_FALSE(c.isEop ? eopState().eopLoaded : eopState().leapLoaded);
    EXPECT_TRUE(c.isEop ? eopState().eopTable.empty() : eopState().leapTable.empty());
    EXPECT_EQ(openFileCount(), 0);
  }
  std::filesystem::remove_all(dir);
}

// The lazy load through a lookup fails as for a missing file: the error stays
// pending and the damaged table gives no values.
TEST_F(EopTest, ALookupOverADamagedDefaultTableFails) {
  REQUIRE_DEFAULT_FILES();
  const auto dir = std::filesystem::temp_directory_path() /
                   ("astro_eop_damaged_default_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "KALDO" / "files");
  const auto home = std::filesystem::current_path();
  std::ofstream(dir / kDefaultEopFile, std::ios::binary)
      << readAll(kDefaultEopFile) << "2022  11  30  5\n";
  std::filesystem::copy_file(kDefaultLeapFile, dir / kDefaultLeapFile);
  std::filesystem::current_path(dir);
  syne(59000.0);
  EXPECT_EQ(errorCode(), 8);
  EXPECT_TRUE(eopState().defaultEopFailed);
  EXPECT_EQ(eopState().eopXp, 0.0);
  std::filesystem::current_path(home);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace astro

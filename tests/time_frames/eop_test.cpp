// Tests of the Earth-orientation and leap-second tables and their lookups.
#include "time_frames/eop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../core/console_capture.h"
#include "core/errorheap.h"
#include "core/filedef.h"
#include "core/textio.h"
#include "objects/earth_rotations.h"
#include "time_frames/eciecef.h"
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

  // A second read of the same files leaves the tables as they were.
  eint(kJumpFile, kShortLeapFile);
  EXPECT_EQ(state.eopTable.size(), 4u);
  EXPECT_EQ(state.leapTable.size(), 2u);
  EXPECT_EQ(errorCode(), 0);
}

// 23:59:60.5 of 2016-12-31 shares its MJD with 00:00:00.5 of 2017-01-01,
// but resolved from its day and seconds it is its own instant: TT, TDB and
// UT1 1 s before the next day's, its day's TAI - UTC, TT as ERFA has it.
TEST_F(EopTest, ALabelInsideTheLeapSecondResolvesToItsOwnInstant) {
  eint(kJumpFile, kShortLeapFile);
  TYPE_T labels[3];
  labels[0].setMJD(57753.0, 86399.5);
  labels[1].setMJD(57753.0, 86400.5);
  labels[2].setMJD(57754.0, 0.5);
  ResolvedInstant instants[3];
  for (int k = 0; k < 3; ++k) ASSERT_TRUE(resolveInstant(labels[k], instants[k]));
  EXPECT_EQ(instants[0].taiMinusUtc, 36);
  EXPECT_EQ(instants[1].taiMinusUtc, 36);
  EXPECT_EQ(instants[2].taiMinusUtc, 37);
  for (int k = 0; k < 2; ++k) {
    EXPECT_NEAR((instants[k + 1].ts.tt - instants[k].ts.tt) * 86400.0, 1.0, 1e-5) << k;
    EXPECT_NEAR((instants[k + 1].ts.tdb - instants[k].ts.tdb) * 86400.0, 1.0, 1e-5) << k;
    EXPECT_NEAR((instants[k + 1].ts.ut1 - instants[k].ts.ut1) * 86400.0, 1.0, 1e-5) << k;
  }
  // Away from the inserted second the label resolves as its MJD does.
  const ResolvedInstant byMjd = resolveInstant(labels[2].mjd);
  EXPECT_EQ(byMjd.ts.tt, instants[2].ts.tt);
  EXPECT_EQ(byMjd.ts.ut1, instants[2].ts.ut1);
#ifdef ASTRO_HAVE_ERFA
  double u1 = 0.0, u2 = 0.0, a1 = 0.0, a2 = 0.0, t1 = 0.0, t2 = 0.0;
  ASSERT_EQ(eraDtf2d("UTC", 2016, 12, 31, 23, 59, 60.5, &u1, &u2), 0);
  ASSERT_EQ(eraUtctai(u1, u2, &a1, &a2), 0);
  ASSERT_EQ(eraTaitt(a1, a2, &t1, &t2), 0);
  EXPECT_NEAR((instants[1].ts.tt - ((t1 - 2400000.5) + t2)) * 86400.0, 0.0, 1e-5);
#endif
  // The same label met before any table is loaded: the default tables load
  // inside, and the label is judged by them.
  if (!defaultFilesPresent()) return;
  resetEop();
  ResolvedInstant first;
  ASSERT_TRUE(resolveInstant(labels[1], first));
  EXPECT_EQ(first.taiMinusUtc, 36);
  EXPECT_EQ(first.ts.tt, instants[1].ts.tt);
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

  // A table declared loaded without a row.
  resetErrorHeap();
  rlps(0);
  const double unused[5] = {};
  rlps(-1, unused);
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
      {"UT1 - UTC of 1e300", true, replaced(eop, "0.282358  -0.1771222", "0.282358       1e300"),
       line2020, "UT1 - UTC of the row lies beyond 2 seconds."},
      {"UT1 - UTC of 2.5 s", true, replaced(eop, "0.282358  -0.1771222", "0.282358   2.5000000"),
       line2020, "UT1 - UTC of the row lies beyond 2 seconds."},
      {"pole at 11 arcseconds", true,
       replaced(eop, "2020   1   1  58849   0.076609", "2020   1   1  58849 -11.000000"), line2020,
       "The pole of the row lies beyond 10 arcseconds."},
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

// A working folder holding the default tables as a test makes them (and the
// other reference files), made the working directory while it lives.
class DefaultTablesFolder {
 public:
  DefaultTablesFolder(const std::string& eop, const std::string& leap)
      : home_(std::filesystem::current_path()),
        dir_(std::filesystem::temp_directory_path() /
             ("astro_eop_defaults_" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "KALDO" / "files");
    // The other reference files as they are.
    for (const auto& entry : std::filesystem::directory_iterator(home_ / "KALDO" / "files")) {
      const std::string name = "KALDO/files/" + entry.path().filename().string();
      if (name != kDefaultEopFile && name != kDefaultLeapFile)
        std::filesystem::create_symlink(entry.path(), dir_ / name);
    }
    if (!eop.empty()) std::ofstream(dir_ / kDefaultEopFile, std::ios::binary) << eop;
    if (!leap.empty()) std::ofstream(dir_ / kDefaultLeapFile, std::ios::binary) << leap;
    std::filesystem::current_path(dir_);
  }
  ~DefaultTablesFolder() {
    std::filesystem::current_path(home_);
    std::filesystem::remove_all(dir_);
  }
  DefaultTablesFolder(const DefaultTablesFolder&) = delete;
  DefaultTablesFolder& operator=(const DefaultTablesFolder&) = delete;

 private:
  std::filesystem::path home_;
  std::filesystem::path dir_;
};

// Once a load of a table has failed, every conversion that needs the table is
// an error naming the file, its line and why: never the zeros of an empty
// table. A default file is not tried a second time, even once it is there.
TEST_F(EopTest, AFailedLoadMakesEveryLaterConversionAnErrorNamingTheTable) {
  REQUIRE_DEFAULT_FILES();
  const std::string eop = readAll(kDefaultEopFile);
  const std::string leap = readAll(kDefaultLeapFile);
  const int eopLines = static_cast<int>(std::count(eop.begin(), eop.end(), '\n'));
  const std::string notFound = "Opening an inexistent file is attempted.";
  struct Case {
    const char* name;
    std::string eop, leap;  // empty: missing
    int firstError;
    std::string table;  // as the later errors name it
  };
  const Case cases[] = {
      {"EOP file missing", "", leap, 4005,
       std::string(kDefaultEopFile) + ": " + notFound +
           "\n Approximate error location:\n - File: " + kDefaultEopFile + "\n"},
      {"leap file missing", eop, "", 4005,
       std::string(kDefaultLeapFile) + ": " + notFound +
           "\n Approximate error location:\n - File: " + kDefaultLeapFile + "\n"},
      {"EOP file cut inside its last row", eop.substr(0, eop.size() - 110), leap, 8,
       std::string(kDefaultEopFile) + ", line " + std::to_string(eopLines) +
           ": Fail to read internal/external file. The row does not read completely.\n"
           " Approximate error location:\n - File: " +
           kDefaultEopFile + "\n - Line: " + std::to_string(eopLines) + "\n"},
  };
  struct Conversion {
    const char* name;
    void (*run)();
  };
  const Conversion conversions[] = {
      {"syne", [] { syne(59000.25); }},
      {"synl", [] { synl(59000.25); }},
      {"synt",
       [] {
         TYPE_TIMESET ts;
         ts.utc = 59000.25;
         synt("utc", ts);
         EXPECT_EQ(ts.tt, 0.0);
       }},
      {"resolveInstant",
       [] {
         ResolvedInstant instant;
         EXPECT_FALSE(resolveInstant(59000.25, instant));
       }},
      {"ecefToEciPV",
       [] {
         Vec3 r{}, v{};
         ecefToEciPV(59000.25, {0.6, 0.7, 0.4}, {0.0, 0.0, 0.0}, r, v);
       }},
      // A series stops at its first epoch: no report at every later check-in.
      {"resolveEarthRotations",
       [] {
         TYPE_T start;
         start.tType = TTYPE_UTC;
         start.setMJD(59000.0, 0.0);
         TYPE_TIMESERIES series;
         series.createSeries(start, 60.0, 100);
         EarthRotations rotations;
         EXPECT_FALSE(resolveEarthRotations(series, rotations));
         EXPECT_FALSE(rotations.matches(series));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetEop();
    resetFileUnits();
    DefaultTablesFolder folder(c.eop, c.leap);
    {
      HandledErrorScope guard;
      syne(59000.25);
      EXPECT_EQ(guard.take(false), c.firstError);
    }
    // The file is there now: it is not read again.
    if (c.eop.empty()) std::ofstream(kDefaultEopFile, std::ios::binary) << eop;
    if (c.leap.empty()) std::ofstream(kDefaultLeapFile, std::ios::binary) << leap;
    for (const Conversion& conversion : conversions) {
      SCOPED_TRACE(conversion.name);
      console_.str("");
      HandledErrorScope guard;
      conversion.run();
      EXPECT_EQ(errorCode(), 3016);
      EXPECT_EQ(console_.str(), "");
      reportErrors();
      EXPECT_NE(console_.str().find(" - Error message: Cannot sync time since EOP/Leap is not "
                                    "initialized. Table " +
                                    c.table),
                std::string::npos)
          << console_.str();
      guard.take(false);
    }
    EXPECT_EQ(referenceTableFailure().file,
              c.eop.size() < eop.size() ? std::string(kDefaultEopFile) : kDefaultLeapFile);
    EXPECT_EQ(loadReferenceTables(), referenceTableFailure().file);
    resetErrorHeap();
    // Emptied, the tables load again from the default files, whole now.
    std::ofstream(kDefaultEopFile, std::ios::binary) << eop;
    reop(0);
    rlps(0);
    syne(59000.25);
    EXPECT_EQ(errorCode(), 0);
    EXPECT_NE(eopState().eopDUT1, 0.0);
    EXPECT_EQ(openFileCount(), 0);
  }
}

// Time arithmetic counts the steps of the default leap-second file, read
// without a word the first time they are needed: an interval across a step
// has one length before and after the table loads from that file. Here the
// packaged file with a step made up for 2025-01-01 (2024-12-31 23:59:59.5
// to 2025-01-01 00:00:00.5 then lasts 2 s). Without a file that reads (none,
// a folder, a refused row) the built-in history serves, with nothing said
// or raised until the table itself is loaded.
TEST_F(EopTest, TimeArithmeticCountsTheStepsOfTheDefaultLeapFileBeforeItLoads) {
  REQUIRE_DEFAULT_FILES();
  const std::string eop = readAll(kDefaultEopFile);
  const std::string leap = readAll(kDefaultLeapFile);
  struct Case {
    const char* name;
    std::string leap;  // empty: missing
    bool folder;       // a folder of the leap file's name
    double seconds;    // the interval
    int loadError;     // of the table's load
  };
  const Case cases[] = {
      {"a newer step", leap + " 2025 1 1  38\n", false, 2.0, 0},
      {"the packaged file", leap, false, 1.0, 0},
      {"no file", "", false, 1.0, 4005},
      {"a folder", "", true, 1.0, 4003},
      {"a refused row", leap + " 2025 1 1  3x\n", false, 1.0, 8},
  };
  TYPE_T before, after, inserted;
  before.setMJD(60675.0, 86399.5);
  after.setMJD(60676.0, 0.5);
  inserted.setMJD(60675.0, 86400.5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetEop();
    resetFileUnits();
    DefaultTablesFolder folder(eop, c.leap);
    if (c.folder) std::filesystem::create_directory(kDefaultLeapFile);
    console_.str("");
    for (int loaded = 0; loaded < 2; ++loaded) {
      SCOPED_TRACE(loaded ? "after the load" : "before the load");
      EXPECT_NEAR(elapsedSeconds(after, before), c.seconds, 1e-9);
      EXPECT_EQ(inLeapSecond(inserted), c.seconds == 2.0);
      EXPECT_EQ(taiMinusUtcAt(after), c.seconds == 2.0 ? 38 : 37);
      if (loaded) break;
      EXPECT_FALSE(eopState().leapLoaded);
      EXPECT_EQ(errorCode(), 0);
      EXPECT_EQ(console_.str(), "");
      HandledErrorScope guard;
      slps(kDefaultLeapFile);
      EXPECT_EQ(guard.take(false), c.loadError);
      EXPECT_EQ(eopState().leapLoaded, c.loadError == 0);
    }
  }
}

// An error of another routine left pending is not a failure of the tables:
// they are not loaded under it, and load once it has been handled.
TEST_F(EopTest, AnotherRoutinesPendingErrorIsNotAFailureOfTheTables) {
  REQUIRE_DEFAULT_FILES();
  HandledErrorScope guard;
  raiseError(4005);  // as a matrix file that is missing leaves it
  syne(59000.25);
  EXPECT_EQ(errorCode(), 4005);
  EXPECT_FALSE(eopState().eopLoaded);
  EXPECT_FALSE(referenceTableFailure().failed());
  EXPECT_EQ(guard.take(false), 4005);
  syne(59000.25);
  EXPECT_EQ(errorCode(), 0);
  EXPECT_NEAR(eopState().eopDUT1, -0.2542, 1e-4);
}

// Pieces of the real Earth-orientation file: its header with the FORMAT line,
// and its rows before and from a date.
struct EopFilePieces {
  std::string header, before, from;
};

EopFilePieces splitEopFile(const std::string& text, const std::string& firstRowFrom) {
  const std::size_t firstRow = text.find("2017   1   1  57754");
  const std::size_t split = text.find(firstRowFrom);
  return {text.substr(0, firstRow), text.substr(firstRow, split - firstRow), text.substr(split)};
}

std::vector<std::array<double, 4>> tableRows() {
  std::vector<std::array<double, 4>> rows;
  for (const EopRow& row : eopState().eopTable) rows.push_back({row.mjd, row.xp, row.yp, row.dUT1});
  return rows;
}

// Files merge into one table in date order: adjacent spans give one table
// covering both, a file read again leaves it as it was, and a file without a
// FORMAT line is read with the layout of the one before.
TEST_F(EopTest, FilesMergeIntoOneTableInDateOrder) {
  REQUIRE_DEFAULT_FILES();
  const std::string eop = readAll(kDefaultEopFile);
  eint(kDefaultEopFile, kDefaultLeapFile);
  ASSERT_EQ(errorCode(), 0);
  const std::vector<std::array<double, 4>> whole = tableRows();
  syne(59000.25);
  const double xp = eopState().eopXp, dut1 = eopState().eopDUT1;
  ASSERT_NE(dut1, 0.0);

  const EopFilePieces pieces = splitEopFile(eop, "2020   1   1  58849");
  TempDir dir("eop_merge");
  const std::string early = dir.write("early.txt", pieces.header + pieces.before);
  const std::string lateRowsOnly = dir.write("late_rows.txt", pieces.from);
  const std::string late = dir.write("late.txt", pieces.header + pieces.from);
  struct Case {
    const char* name;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {"early, then late rows without a FORMAT line", {early, lateRowsOnly}},
      {"late, then early", {late, early}},
      {"the whole file twice", {kDefaultEopFile, kDefaultEopFile}},
      {"the whole file, then both parts", {kDefaultEopFile, late, early}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reop(0);
    eopState().eopFormat.clear();
    for (const std::string& file : c.files) {
      seop(file);
      ASSERT_EQ(errorCode(), 0) << file << console_.str();
    }
    EXPECT_EQ(tableRows(), whole);
    EXPECT_TRUE(eopState().eopAscending);
    syne(59000.25);
    EXPECT_EQ(eopState().eopXp, xp);
    EXPECT_EQ(eopState().eopDUT1, dut1);
  }
  // Rows only, with no layout known before: nothing is read.
  resetEop();
  seop(lateRowsOnly);
  EXPECT_EQ(errorCode(), 4001);
}

// Two files that leave days between them make one table: the days between
// are interpolated between the last row of the one and the first row of the
// other, strict or not, and UT1 - UTC keeps its leap second on its day.
TEST_F(EopTest, DaysBetweenTwoFilesAreInterpolatedBetweenTheirEdgeRows) {
  REQUIRE_DEFAULT_FILES();
  const std::string eop = readAll(kDefaultEopFile);
  const EopFilePieces pieces = splitEopFile(eop, "2020   1   1  58849");
  const std::size_t february = pieces.from.find("2020   2   1  58880");
  TempDir dir("eop_gap");
  const std::string early = dir.write("early.txt", pieces.header + pieces.before);
  const std::string late = dir.write("late.txt", pieces.header + pieces.from.substr(february));
  eint(early, kDefaultLeapFile);
  seop(late);
  ASSERT_EQ(errorCode(), 0);
  EopState& state = eopState();
  ASSERT_EQ(state.eopTable[1094].mjd, 58848.0);
  ASSERT_EQ(state.eopTable[1095].mjd, 58880.0);
  const EopRow a = state.eopTable[1094], b = state.eopTable[1095];
  state.eopPermissive = false;
  for (double mjd : {58848.5, 58849.0, 58864.0, 58879.5}) {
    SCOPED_TRACE(mjd);
    const double w = (mjd - 58848.0) / 32.0;
    syne(mjd);
    ASSERT_EQ(errorCode(), 0);
    EXPECT_NEAR(state.eopXp, (a.xp + w * (b.xp - a.xp)) * kArcsec, 1e-18);
    EXPECT_NEAR(state.eopYp, (a.yp + w * (b.yp - a.yp)) * kArcsec, 1e-18);
    EXPECT_NEAR(state.eopDUT1, a.dUT1 + w * (b.dUT1 - a.dUT1), 1e-12);
    EXPECT_NEAR(state.eopXpRate, (b.xp - a.xp) / 32.0 * kArcsec, 1e-20);
    EXPECT_NEAR(state.eopDUT1Rate, (b.dUT1 - a.dUT1) / 32.0, 1e-14);
    ResolvedInstant instant;
    ASSERT_TRUE(resolveInstant(mjd, instant));
    EXPECT_EQ(instant.eop.dUT1, state.eopDUT1);
    EXPECT_EQ(instant.eop.xp, state.eopXp);
  }
  // The rows on either edge keep their own values.
  syne(58848.0);
  EXPECT_NEAR(state.eopDUT1, a.dUT1, 1e-12);
  syne(58880.0);
  EXPECT_NEAR(state.eopDUT1, b.dUT1, 1e-12);
  EXPECT_EQ(console_.str(), "");

  // A gap over the leap second of 2017-01-01: UT1 - TAI is interpolated,
  // and TAI - UTC of the date itself added back.
  const std::string format = "             FORMAT(3(I4),I7,2(F11.6),F12.7)\n";
  const std::string before =
      dir.write("before.txt", format + "2016  12  30  57752   0.082873   0.263556  -0.4069175\n" +
                                  "2016  12  31  57753   0.081284   0.263013  -0.4077492\n");
  const std::string after =
      dir.write("after.txt", format + "2017   1   2  57755   0.080234   0.263612   0.5901980\n" +
                                 "2017   1   3  57756   0.080325   0.264049   0.5889489\n");
  resetEop();
  eint(before, kShortLeapFile);
  seop(after);
  ASSERT_EQ(errorCode(), 0) << console_.str();
  ASSERT_EQ(state.eopTable.size(), 4u);
  const double taiBefore = -0.4077492 - 36.0, taiAfter = 0.5901980 - 37.0;
  struct Case {
    double mjd, leap;
  };
  for (const Case c : {Case{57753.5, 36.0}, Case{57754.0, 37.0}, Case{57754.5, 37.0}}) {
    SCOPED_TRACE(c.mjd);
    syne(c.mjd);
    ASSERT_EQ(errorCode(), 0);
    const double w = (c.mjd - 57753.0) / 2.0;
    EXPECT_NEAR(state.eopDUT1, taiBefore + w * (taiAfter - taiBefore) + c.leap, 1e-12);
    EXPECT_NEAR(state.eopDUT1Rate, (taiAfter - taiBefore) / 2.0, 1e-12);
    EXPECT_NEAR(state.eopXp, (0.081284 + w * (0.080234 - 0.081284)) * kArcsec, 1e-18);
  }
  // The published value of 2017-01-01 lies within 0.1 ms of the interpolation.
  syne(57754.0);
  EXPECT_NEAR(state.eopDUT1, 0.5912977, 1e-4);
}

// A date outside a permissive table takes zero pole and UT1 - UTC and says
// so once per table, whichever lookup meets it first and however many follow
// on either side; a table that gains rows, or is emptied and loaded again, is
// a new table and says it again. A strict table raises 3005 instead.
TEST_F(EopTest, ADateOutsideTheTableIsSaidOncePerTable) {
  REQUIRE_DEFAULT_FILES();
  const std::string table =
      " the Earth-orientation table KALDO/files/EOP20170101_20230426.txt (2017-01-01 to "
      "2022-11-29): zero polar motion and UT1 - UTC = 0 are used for dates outside it.\n";
  auto said = [this] {
    const std::string text = console_.str();
    console_.str("");
    return text;
  };
  EopState& state = eopState();
  for (int k = 0; k < 200; ++k) {
    syne(60410.25 + k);
    EXPECT_EQ(state.eopDUT1, 0.0);
    EXPECT_EQ(state.eopXp, 0.0);
    EXPECT_EQ(resolveInstant(57000.5 - k).eop.dUT1, 0.0);
    TYPE_TIMESET ts;
    ts.utc = ts.ut1 = ts.tt = ts.tdb = 60500.0 + k;
    ResolvedInstant instant;
    ASSERT_TRUE(resolveInstant(ts, instant));
    EXPECT_TRUE(requireEarthOrientation(instant));
    syne(59000.0 + k);  // inside
  }
  EXPECT_EQ(errorCode(), 0);
  EXPECT_EQ(said(), "WARNING[syne]: UTC 2024-04-10 (MJD 60410.250000) lies after" + table);

  // Before the first row, met first by the resolved instant.
  resetEop();
  for (int k = 0; k < 3; ++k) resolveInstant(57000.5 - k);
  syne(60410.25);
  EXPECT_EQ(said(), "WARNING[syne]: UTC 2014-12-09 (MJD 57000.500000) lies before" + table);

  // A table of a file and given rows names both; a file read again adds no
  // row and says nothing new; given rows, or a file that adds rows, make a
  // new table.
  resetEop();
  eint(kJumpFile, kShortLeapFile);
  syne(57700.0);
  const std::string small = " the Earth-orientation table tests/data/eop_leap_jump.txt";
  const std::string rest = ": zero polar motion and UT1 - UTC = 0 are used for dates outside it.\n";
  EXPECT_EQ(said(), "WARNING[syne]: UTC 2016-11-08 (MJD 57700.000000) lies before" + small +
                        " (2016-12-31 to 2017-01-03)" + rest);
  seop(kJumpFile);
  syne(57800.0);
  EXPECT_EQ(said(), "");
  adeo(57760.0, 0.08, 0.26, 0.58);
  syne(57800.0);
  EXPECT_EQ(said(), "WARNING[syne]: UTC 2017-02-16 (MJD 57800.000000) lies after" + small +
                        " + given rows (2016-12-31 to 2017-01-07)" + rest);
  reop(0);
  const double given[] = {60000.0, 60001.5, 0.1, 0.1, 0.2, 0.2, 0.0, 0.0};
  reop(2, given);
  syne(60002.0);
  EXPECT_EQ(said(),
            "WARNING[syne]: UTC 2023-02-27 (MJD 60002.000000) lies after the Earth-orientation "
            "table of given rows (2023-02-25 to 2023-02-26)" +
                rest);

  // Emptied and loaded again from the default files: said again. Strict:
  // the error, and no line.
  reop(0);
  syne(60410.25);
  EXPECT_EQ(said(), "WARNING[syne]: UTC 2024-04-10 (MJD 60410.250000) lies after" + table);
  reop(0);
  state.eopPermissive = false;
  syne(60410.25);
  EXPECT_EQ(errorCode(), 3005);
  EXPECT_EQ(said().find("WARNING"), std::string::npos);
}

// A row of a date the table holds that says otherwise refuses the file, with
// the file and the line named; the table keeps what it held.
TEST_F(EopTest, RowsOfOneDateThatDisagreeRefuseTheFile) {
  REQUIRE_DEFAULT_FILES();
  TempDir dir("eop_disagree");
  const std::string eop = readAll(kDefaultEopFile);
  const std::string leap = readAll(kDefaultLeapFile);
  const std::string changedEop = dir.write("eop.txt", [&] {
    std::string text = eop;
    const std::string row = "2020   1   1  58849   0.076609";
    return text.replace(text.find(row), row.size(), "2020   1   1  58849   0.076610");
  }());
  const std::string changedLeap = dir.write("leap.txt", " 2016 1 1  36\n 2017 1 1  38\n");
  const std::string laterLeap = dir.write("later.txt", " 2017 1 1  37\n 2035 1 1  38\n");
  const int line2020 = static_cast<int>(std::count(
                           eop.begin(), eop.begin() + eop.find("2020   1   1  58849"), '\n')) +
                       1;
  eint(kDefaultEopFile, kDefaultLeapFile);
  ASSERT_EQ(errorCode(), 0);
  const std::vector<std::array<double, 4>> whole = tableRows();
  const std::size_t leapRows = eopState().leapTable.size();
  struct Case {
    std::string file;
    bool isEop;
    int line;
  };
  for (const Case& c : {Case{changedEop, true, line2020}, Case{changedLeap, false, 2}}) {
    SCOPED_TRACE(c.file);
    console_.str("");
    if (c.isEop) {
      seop(c.file);
    } else {
      slps(c.file);
    }
    EXPECT_EQ(errorCode(), 8);
    reportErrors();
    EXPECT_NE(console_.str().find(
                  " - Error message: Fail to read internal/external file. The row differs from "
                  "the row of its date already in the table.\n Approximate error location:\n"
                  " - File: " +
                  c.file + "\n - Line: " + std::to_string(c.line) + "\n"),
              std::string::npos)
        << console_.str();
    EXPECT_EQ(tableRows(), whole);
    EXPECT_EQ(eopState().leapTable.size(), leapRows);
    EXPECT_EQ(openFileCount(), 0);
    resetErrorHeap();
  }
  // A later leap row merges; the rows the table holds are not doubled.
  eopState().leapFailure = TableFailure{};
  slps(laterLeap);
  EXPECT_EQ(errorCode(), 0);
  ASSERT_EQ(eopState().leapTable.size(), leapRows + 1);
  EXPECT_EQ(eopState().leapTable.back().taiMinusUtc, 38);
  EXPECT_EQ(leapSecondsAt(60000.0), 37);

  // Given rows that the refused file agrees with before the row it does not
  // are left as they were too: still given, not the file's.
  const EopRow dayBefore = *std::find_if(eopState().eopTable.begin(), eopState().eopTable.end(),
                                         [](const EopRow& row) { return row.mjd == 58848.0; });
  resetEop();
  adeo(58848.0, dayBefore.xp, dayBefore.yp, dayBefore.dUT1);
  adeo(58849.0, 0.0766, 0.0, 0.0);
  seop(changedEop);
  EXPECT_EQ(errorCode(), 8);
  ASSERT_EQ(eopState().eopTable.size(), 2u);
  EXPECT_FALSE(eopState().eopTable[0].fromFile);
}

}  // namespace
}  // namespace astro

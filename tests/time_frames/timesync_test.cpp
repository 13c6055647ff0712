/*
 * Checks conversions between the UTC, UT1, TT and TDB scales, both as single day numbers and as
 * day-and-second pairs, along with GPS weeks, ISO date texts and second arithmetic. Expected
 * values come from fixed offsets, from the library's own Earth-orientation state and, where built
 * in, from ERFA. The error heap and the console are shared by the whole library, so a fixture
 * resets both around each test.
 */
#include "time_frames/timesync.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "core/errorheap.h"
#include "core/textio.h"
#include "time_frames/eop.h"

#ifdef ASTRO_HAVE_ERFA
#include <erfa.h>
#endif

using astro::TYPE_DAYSEC;
using astro::TYPE_TIMESET;
using astro::TYPE_TIMESET2;

namespace {

// Console text goes to a stream owned by the test object. TearDown detaches it before that object
// is destroyed, so the library never keeps a pointer to a dead stream.
class TimeSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    astro::resetErrorHeap();
    astro::setConsole(&out);
  }
  void TearDown() override {
    astro::setConsole(nullptr);
    astro::resetErrorHeap();
  }
  std::ostringstream out;
};

constexpr double kSecond = 1.0 / 86400.0;

TEST_F(TimeSyncTest, FromUtcAndBack) {
  TYPE_TIMESET ts;
  ts.utc = 57754.5;
  astro::synt("utc", ts);
  ASSERT_EQ(astro::errorCode(), 0);
  // TT runs 32.184 s ahead of TAI, and TAI is 37 s ahead of UTC from MJD 57754: 69.184 s together.
  EXPECT_NEAR((ts.tt - ts.utc) * 86400.0, 69.184, 1e-6);
  EXPECT_NEAR((ts.ut1 - ts.utc) * 86400.0, astro::eopState().eopDUT1, 1e-6);
  EXPECT_LT(std::fabs(ts.tdb - ts.tt) * 86400.0, 0.002);
#ifdef ASTRO_HAVE_ERFA
  // The seven-term series against ERFA's full one, at several dates.
  for (double mjd : {51544.5, 57754.5, 59000.25, 60218.0}) {
    // The four zeros drop the observer's place and time of day, leaving the geocentric value.
    double full = eraDtdb(2400000.5, mjd, 0.0, 0.0, 0.0, 0.0);
    EXPECT_NEAR(astro::calTDBminusTT(mjd), full, 5e-5) << mjd;
  }
#endif
  // Each scale as the given one reproduces the others.
  for (const char* scale : {" tt ", "tdb", "ut1"}) {
    SCOPED_TRACE(scale);
    TYPE_TIMESET again;
    // A std::string makes the tests below compare text; == on the bare pointers would compare
    // addresses.
    std::string name = scale;
    if (name == " tt ") again.tt = ts.tt;
    if (name == "tdb") again.tdb = ts.tdb;
    if (name == "ut1") again.ut1 = ts.ut1;
    astro::synt(scale, again);
    ASSERT_EQ(astro::errorCode(), 0);
    // One microsecond is about 1.16e-11 days, while doubles near 57754 are 7.3e-12 apart, so
    // little more than one rounding step is allowed.
    EXPECT_NEAR(again.utc, ts.utc, 1e-6 * kSecond);
    EXPECT_NEAR(again.ut1, ts.ut1, 1e-6 * kSecond);
    EXPECT_NEAR(again.tt, ts.tt, 1e-6 * kSecond);
    EXPECT_NEAR(again.tdb, ts.tdb, 1e-6 * kSecond);
  }
}

TEST_F(TimeSyncTest, TTJustAfterALeapSecondUsesThePreviousRow) {
  TYPE_TIMESET ts;
  ts.tt = 57754.0 + 30.0 * kSecond;
  astro::synt("tt", ts);
  ASSERT_EQ(astro::errorCode(), 0);
  // UTC midnight of 57754 falls at TT 69.184 s, so TT 30 s is still under the old 36 s offset: 30
  // - 68.184 = -38.184 s, counted back from midnight.
  EXPECT_NEAR(ts.utc, 57753.0 + (86400.0 - 38.184) * kSecond, 1e-6 * kSecond);

  TYPE_TIMESET2 pairs;
  pairs.tt = {58000.0, 10.0};
  astro::syt2("tt", pairs);
  EXPECT_EQ(pairs.utc.day, 58000.0);
  // The seconds come out as -59.184: the pair keeps its day and is not carried into the previous
  // one.
  EXPECT_NEAR(pairs.utc.sec, 10.0 - 32.184 - 37.0, 1e-9);
  EXPECT_EQ(pairs.tdb.day, 58000.0);
  EXPECT_NEAR(pairs.tdb.sec - pairs.tt.sec, astro::calTDBminusTT(58000.0 + 10.0 * kSecond), 1e-12);
}

TEST_F(TimeSyncTest, UnknownScaleAndDateBeforeTheLeapTable) {
  TYPE_TIMESET ts;
  ts.utc = 58000.0;
  astro::synt("UTC", ts);
  EXPECT_EQ(astro::errorCode(), 3001);
  EXPECT_EQ(astro::heapDepth(), 0);  // checked out as on a normal exit
  // Without this reset the leftover 3001 would satisfy the check on the early date.
  astro::resetErrorHeap();
  TYPE_TIMESET early;
  early.tt = 30000.0;  // 1941: before the first row of the table
  astro::synt("tt", early);
  EXPECT_GT(astro::errorCode(), 0);
}

TEST_F(TimeSyncTest, WeeksDaysAndIsoTexts) {
  astro::TYPE_WEEKSEC gps;
  gps.system = "GPS";
  gps.week = 2000;
  gps.sow = 86400.5;
  TYPE_DAYSEC ds;
  astro::wtod(ds, gps);
  // Week 2000 starts at 44244 + 7 * 2000 = 58244; 86400.5 s adds one day and leaves 0.5 s.
  EXPECT_EQ(ds.day, 58245.0);
  EXPECT_NEAR(ds.sec, 0.5, 1e-12);
  gps.system = "glonass";
  astro::wtod(ds, gps);
  EXPECT_EQ(astro::errorCode(), 3024);
  EXPECT_EQ(ds.day, 0.0);
  astro::resetErrorHeap();

  const double day = 60218.0;  // 2023-10-01
  const double noon = (12 * 3600 + 30 * 60 + 15) * kSecond;
  struct Case {
    const char* text;
    double mjd;
  };
  for (const Case& c : {Case{"2023-10-01T12:30:15.250", day + noon + 0.25 * kSecond},
                        Case{"2023-10-01T12:30:15", day + noon}, Case{"2023-10-01", day},
                        Case{"20231001T123015.250", day + noon + 0.25 * kSecond},
                        Case{"20231001T123015", day + noon}, Case{"2023-274", day},
                        // Fractions of any length.
                        Case{"2023-10-01T12:30:15.5", day + noon + 0.5 * kSecond},
                        Case{"2023-10-01T12:30:15.123456", day + noon + 0.123456 * kSecond},
                        Case{"20231001T123015.25", day + noon + 0.25 * kSecond}}) {
    EXPECT_NEAR(astro::is2m(c.text), c.mjd, 1e-9) << c.text;
  }
  // Must precede the rejected texts, which do write to the console.
  EXPECT_EQ(out.str(), "");
  // A fraction needs at least one digit and a time of day to belong to.
  for (const char* bad : {"01/10/2023", "2023-10-01T12:30:15.", "2023-10-01.5", "2023-274.5"})
    EXPECT_EQ(astro::is2m(bad), 0.0) << bad;
  EXPECT_NE(out.str().find("Given ISO time string is not supported. Zero is returned."),
            std::string::npos);

  TYPE_DAYSEC moved{60000.0, 86000.0};
  astro::addSeconds(moved, 500.0);
  // 86000 + 500 = 86500 s, which carries one day and leaves 100; taking off 200 then borrows it
  // back.
  EXPECT_EQ(moved.day, 60001.0);
  EXPECT_EQ(moved.sec, 100.0);
  astro::addSeconds(moved, -200.0);
  EXPECT_EQ(moved.day, 60000.0);
  EXPECT_EQ(moved.sec, 86300.0);
  // Second argument minus the first: 86400 + 5 - 10.
  EXPECT_EQ(astro::diffSeconds({60000.0, 10.0}, {60001.0, 5.0}), 86395.0);
  TYPE_TIMESET2 a, b;
  b.tt.sec = 2e-6;
  EXPECT_FALSE(astro::isSameTimeSet2(a, b));
  EXPECT_TRUE(astro::isSameTimeSet2(a, b, 1e-11, 1e-5));
}

}  // namespace

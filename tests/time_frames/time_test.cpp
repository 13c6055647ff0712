// Tests of the time value, its series and the calendar and time-scale
// arithmetic, with ERFA as the independent oracle for dates and leap seconds.
#include "time_frames/time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <sstream>

#include "core/errorheap.h"
#include "core/process.h"
#include "core/textio.h"
#include "time_frames/eop.h"

#ifdef ASTRO_HAVE_ERFA
#include <erfa.h>
#endif

namespace astro {
namespace {

// Redirects the console for the life of the object. The destructor sets nullptr and not the
// earlier stream, so captures do not nest: once an inner one ends, an outer one receives nothing
// more.
class ConsoleCapture {
 public:
  ConsoleCapture() { setConsole(&stream_); }
  ~ConsoleCapture() { setConsole(nullptr); }
  std::string text() const { return stream_.str(); }

 private:
  std::ostringstream stream_;
};

TYPE_T utcDate(const std::string& text) {
  TYPE_T t;
  t.create("date", text);
  return t;
}

#ifdef ASTRO_HAVE_ERFA
// Days by which a Julian-calendar date lies after the proleptic Gregorian
// date of the same name (Y is the year counted from March).
double julianMinusGregorian(int year, int month) {
  const double y = month <= 2 ? year - 1 : year;
  // The division is rounded down and not toward zero, which matters for negative years: y = -1
  // gives -1 + 1 - 2 = -2. For October 1582 it gives 15 - 3 - 2 = 10, the days dropped in the
  // reform.
  return std::floor(y / 100.0) - std::floor(y / 400.0) - 2.0;
}

// ERFA knows only the proleptic Gregorian calendar, so its day number is shifted for dates up to
// 1582-10-04 before it can serve as the reference. The years include century years, leap and
// common, and both sides of year 0.
TEST(Calendar, DayNumbersAgreeWithErfaAcrossBothCalendarsAndNegativeYears) {
  const int years[] = {-4712, -4701, -4700, -1001, -1000, -101, -100, -4,   -3,   -2,   -1,
                       0,     1,     4,     99,    100,   400,  1000, 1581, 1582, 1583, 1600,
                       1700,  1858,  1900,  1980,  2000,  2016, 2017, 2100, 2400};
  for (int year : years) {
    for (int month = 1; month <= 12; ++month) {
      for (int day : {1, 15, 28}) {
        if (year == 1582 && month == 10 && day > 4 && day <= 14) continue;
        double djm0 = 0.0, djm = 0.0;
        ASSERT_EQ(eraCal2jd(year, month, day, &djm0, &djm), 0);
        const bool julian =
            year < 1582 || (year == 1582 && (month < 10 || (month == 10 && day <= 4)));
        const double expected = djm + (julian ? julianMinusGregorian(year, month) : 0.0);
        TYPE_T t;
        date2JD(t, year, month, day, 3600.0);
        EXPECT_EQ(t.day, expected) << year << "-" << month << "-" << day;
        EXPECT_EQ(t.sec, 3600.0);
        double jd = 0.0;
        ASSERT_TRUE(calendar2JD(year, month, day + 0.25, jd));
        // A quarter day is exact in binary at this size, so equality can be asked for.
        EXPECT_EQ(jd, expected + 2400000.5 + 0.25) << year << "-" << month << "-" << day;
        if (!julian) {
          // ymdhms2MJD uses Gregorian rules at any date, so it is compared only where the two
          // calendars agree.
          EXPECT_EQ(ymdhms2MJD(year, month, day, 6, 0, 0.0), djm + 0.25);
        }
      }
    }
  }
}

TEST(Calendar, JulianDateToCalendarAgreesWithErfa) {
  // The same kind of date is split between the two parts in several ways, including a negative
  // fraction. The sum -68569.5 is the earliest date accepted.
  const double cases[][2] = {{2400000.5, 57754.0}, {2400000.5, 57754.75}, {2451545.0, 0.0},
                             {2451545.0, -0.5},    {0.0, -68569.5},       {2299160.5, 0.0},
                             {2400000.5, -0.25},   {2450000.0, 0.999999}, {1e6, 0.5},
                             {2460000.5, 0.3}};
  for (const auto& c : cases) {
    int year = 0, month = 0, day = 0, ey = 0, em = 0, ed = 0;
    double fraction = 0.0, ef = 0.0;
    ASSERT_EQ(eraJd2cal(c[0], c[1], &ey, &em, &ed, &ef), 0);
    ASSERT_EQ(JD2calendar(c[0], c[1], year, month, day, fraction), 0);
    EXPECT_EQ(year, ey);
    EXPECT_EQ(month, em);
    EXPECT_EQ(day, ed);
    EXPECT_NEAR(fraction, ef, 1e-12);
  }
  // The sevens are markers: a refused date must leave the outputs as they were.
  int year = 7, month = 7, day = 7, status = 0;
  double fraction = 7.0;
  JD2calendar(-68570.0, 0.0, year, month, day, fraction, status);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(JD2calendar(std::nan(""), 0.0, year, month, day, fraction), -1);
  // The parts cancel to zero, a valid Julian date, yet they are refused for their size.
  EXPECT_EQ(JD2calendar(1e300, -1e300, year, month, day, fraction), -1);
  EXPECT_EQ(year, 7);
  EXPECT_EQ(fraction, 7.0);
}

TEST(TimeScales, BuiltinLeapSecondsAgreeWithErfa) {
  // The start is 1997-07-01; earlier dates lie outside what the built-in list is asked for here.
  // The step of 17.25 days also varies the time of day.
  for (double mjd = 50630.0; mjd < 60000.0; mjd += 17.25) {
    int year = 0, month = 0, day = 0;
    double fraction = 0.0, dat = 0.0;
    eraJd2cal(2400000.5, mjd, &year, &month, &day, &fraction);
    ASSERT_EQ(eraDat(year, month, day, fraction, &dat), 0);
    EXPECT_EQ(builtinLeapSeconds(mjd), dat) << mjd;
  }
}
#endif

TEST(Calendar, ReferenceDatesAndTheGregorianGap) {
  TYPE_T t;
  date2JD(t, 2000, 1, 1, 43200.0);
  EXPECT_EQ(t.tType, TTYPE_UTC);
  EXPECT_EQ(t.day, 51544.0);
  EXPECT_EQ(t.mjd, 51544.5);
  // The dates 1582-10-04 and 1582-10-15 have adjacent day numbers, -100841 and -100840.
  const double cases[][4] = {{1858, 11, 17, 0},      {1980, 1, 6, 44244},
                             {2006, 1, 1, 53736},    {1582, 10, 15, -100840},
                             {1582, 10, 4, -100841}, {-4712, 3, 1, -2399941}};
  for (const auto& c : cases) {
    date2JD(t, c[0], c[1], c[2], 0.0);
    EXPECT_EQ(t.day, c[3]) << c[0] << "-" << c[1] << "-" << c[2];
  }
  double jd = 0.0;
  ASSERT_TRUE(calendar2JD(-4712, 3, 1, jd));
  // Julian day 0 begins at noon of January 1, so midnight is -0.5. January and the leap February
  // of -4712 add 31 + 29 days, giving 59.5.
  EXPECT_EQ(jd, 59.5);
  // Read as Gregorian, this date falls ten days before the -100841 that date2JD gives for it.
  EXPECT_EQ(ymdhms2MJD(1582, 10, 4, 0, 0, 0.0), -100851.0);

  ConsoleCapture console;
  // The value is filled with other numbers first, to show that an invalid date resets it to a UTC
  // zero instead of leaving it alone.
  t.tType = 4;
  t.day = t.sec = t.mjd = 5.0;
  date2JD(t, 1582, 10, 10, 100.0);
  EXPECT_EQ(console.text(), " Subroutine:date2JD, This is an invalid calendar date!!!!!\n");
  EXPECT_EQ(t.tType, TTYPE_UTC);
  EXPECT_EQ(t.day, 0.0);
  EXPECT_EQ(t.sec, 0.0);
  EXPECT_EQ(t.mjd, 0.0);
  double mjdDay = -1.0, sec = -1.0;
  // This variant reports failure by its return value and does not touch its outputs.
  EXPECT_FALSE(calendar2MJD(1582, 10, 5, 10.0, mjdDay, sec));
  EXPECT_EQ(mjdDay, -1.0);
}

TEST(TimeValue, CreateFromTextsAndShow) {
  TYPE_T t = utcDate("2023 10 01 00 00 00");
  EXPECT_EQ(t.tType, TTYPE_UTC);
  EXPECT_EQ(t.day, 60218.0);
  EXPECT_EQ(t.sec, 0.0);
  EXPECT_EQ(t.mjd, 60218.0);
  // The text is 28 characters wide: 23 for date and time and five blanks.
  EXPECT_EQ(t.show(), "2023-10-01 00:00:00.000     ");

  TYPE_T m;
  // Blanks after the kind and a comma between the numbers are both accepted.
  m.create("MJD  ", "57754, 43200.5");
  EXPECT_EQ(m.day, 57754.0);
  EXPECT_EQ(m.sec, 43200.5);
  EXPECT_EQ(m.mjd, 57754.0 + 43200.5 / 86400.0);
  EXPECT_EQ(m.show(), "2017-01-01 12:00:00.500     ");
}

// Rounding comes before the split into fields, so no field can show 60 on these dates:
// 12:34:59.9996 carries into minute 35, and 23:59:59.9996 into the next day.
TEST(TimeValue, ShowRoundsToTheMillisecondAndCarries) {
  const struct {
    const char* date;
    const char* shown;
  } cases[] = {
      {"2023 10 01 23 59 59.9996", "2023-10-02 00:00:00.000     "},
      {"2016 12 31 23 59 59.9999", "2017-01-01 00:00:00.000     "},
      {"2016 12 31 23 59 59.999", "2016-12-31 23:59:59.999     "},
      {"2020 02 28 12 34 59.999", "2020-02-28 12:34:59.999     "},
      {"2020 02 28 12 34 59.9996", "2020-02-28 12:35:00.000     "},
      {"2020 02 28 12 59 59.9996", "2020-02-28 13:00:00.000     "},
      {"2020 02 29 06 07 08.1234", "2020-02-29 06:07:08.123     "},
  };
  for (const auto& c : cases) EXPECT_EQ(utcDate(c.date).show(), c.shown) << c.date;

  TYPE_T withFraction;
  // The day may itself hold a fraction, so the half day and the 43199.9999 s have to be added
  // before the date is chosen.
  withFraction.setMJD(60000.5, 43199.9999);  // midnight of 60001, up to rounding
  EXPECT_EQ(withFraction.show(), "2023-02-26 00:00:00.000     ");
}

TEST(TimeValue, ShowOfAValueThatIsNotUtc) {
  ConsoleCapture console;
  TYPE_T t = utcDate("2023 10 01 00 00 00");
  // Only UTC has a calendar text. Other scales give 28 blanks, so columns keep their width, and a
  // message.
  t.tType = TTYPE_TDT;
  EXPECT_EQ(t.show(), std::string(28, ' '));
  EXPECT_EQ(console.text(), " error @subroutine show.\n Invalid input: ttype =  2\n");

  ConsoleCapture outOfRange;
  const TYPE_T early = timeFromMJD(-2500000.0);
  EXPECT_EQ(early.show(), std::string(28, ' '));
  // A position of 0 from rfind means that the text starts with these words; the numbers after them
  // are left open.
  EXPECT_EQ(outOfRange.text().rfind(" error @suborutine date\n Ivalid time: day = ", 0), 0u)
      << outOfRange.text();
}

TEST(TimeValue, CreateWithAnUnknownKindStops) {
  ConsoleCapture console;
  StopGuard guard;
  TYPE_T t;
  // A try block is used because the exit status carried by the exception is checked too.
  try {
    t.create("jd  ", "1 2");
    FAIL() << "no stop";
  } catch (const ProcessStopped& stop) {
    EXPECT_EQ(stop.status, kExitFailure);
  }
  EXPECT_EQ(console.text(), " error @suboruitne create.\n invalid input. strType = jd  \n");
}

TEST(TimeValue, CreateFromATextWithoutNumbersStops) {
  ConsoleCapture console;
  StopGuard guard;
  TYPE_T t;
  // Two readable numbers are not enough for a date, nor is one for an MJD, which needs day and
  // seconds.
  EXPECT_THROW(t.create("date", "2023 10 xx"), ProcessStopped);
  EXPECT_THROW(t.create("MJD", "60000"), ProcessStopped);
}

TEST(TimeValue, SetMJD) {
  TYPE_T t;
  t.tType = TTYPE_GPST;
  // With one argument the fraction moves into the seconds, 0.75 * 86400 = 64800, and the time
  // scale stays as it was.
  t.setMJD(60000.75);
  EXPECT_EQ(t.tType, TTYPE_GPST);
  EXPECT_EQ(t.day, 60000.0);
  EXPECT_EQ(t.sec, 64800.0);
  EXPECT_EQ(t.mjd, 60000.75);
  // With two arguments both are stored as given, so the day keeps its fraction.
  t.setMJD(60000.75, 10.0);
  EXPECT_EQ(t.day, 60000.75);
  EXPECT_EQ(t.sec, 10.0);
  EXPECT_EQ(t.mjd, 60000.75 + 10.0 / 86400.0);
  // Seconds of 86400 are not carried into the day either. UTC labels inside a leap second depend
  // on this.
  t.setMJD(60044.0, 86400.0);
  EXPECT_EQ(t.day, 60044.0);
  EXPECT_EQ(t.mjd, 60045.0);
}

// Follows the offset TT - UTC = leap seconds + 32.184 s, with a carry or borrow of one day where
// the seconds leave their range.
TEST(TimeScales, UtcAndTerrestrialTime) {
  TYPE_T t;
  t.tType = TTYPE_TDT;
  t.day = 60000.0;
  t.sec = 30.0;
  // 30 - 69.184 = -39.184 s, so a day is borrowed and 86360.816 s remain.
  t.toUTC();
  EXPECT_EQ(t.tType, TTYPE_UTC);
  EXPECT_EQ(t.day, 59999.0);
  EXPECT_NEAR(t.sec, 86360.816, 1e-9);
  EXPECT_EQ(t.mjd, t.day + t.sec / 86400.0);

  t.setMJD(57754.0);
  t.toTDT();
  EXPECT_EQ(t.tType, TTYPE_TDT);
  EXPECT_EQ(t.day, 57754.0);
  EXPECT_NEAR(t.sec, 69.184, 1e-12);
  // toTDT has changed the time scale and setMJD does not change it back, so the value is made new
  // to be UTC again.
  t = TYPE_T{};
  t.setMJD(57753.99);
  const double secBefore = t.sec;
  t.toTDT();
  // The day before 2017-01-01 still has 36 leap seconds, so the shift is 68.184 s.
  EXPECT_NEAR(t.sec - secBefore, 68.184, 1e-9);

  double ttDay = 0.0, ttSec = 0.0;
  // 86399.5 + 68.184 = 86467.684 s, which carries one day and leaves 67.684.
  UTC2TDT(57753.0, 86399.5, ttDay, ttSec);
  EXPECT_EQ(ttDay, 57754.0);
  EXPECT_NEAR(ttSec, 67.684, 1e-9);
  // 23:59:60.5 takes its own day's 36 s, 1 s before the next day's 00:00:00.5.
  UTC2TDT(57753.0, 86400.5, ttDay, ttSec);
  EXPECT_EQ(ttDay, 57754.0);
  EXPECT_NEAR(ttSec, 68.684, 1e-9);
  UTC2TDT(57754.0, 0.5, ttDay, ttSec);
  EXPECT_NEAR(ttSec, 69.684, 1e-9);

  ConsoleCapture console;
  // The date is earlier than the conversion covers. It prints a message, and the value is marked
  // as TT all the same.
  TYPE_T early = timeFromMJD(50000.0);
  early.toTDT();
  EXPECT_EQ(console.text(), " Out of range of this subroutine: UTC2TDT\n");
  EXPECT_EQ(early.tType, TTYPE_TDT);
}

TEST(TimeScales, CodesWithoutAConversionWarnAndKeepTheValue) {
  ConsoleCapture console;
  TYPE_T t;
  t.tType = TTYPE_UNFINISHED;
  t.day = 5.0;
  // The value -7 marks outputs that a refused conversion must not write.
  double week = -7.0, sow = -7.0;
  t.toUTC();
  t.toTDT();
  t.toBDST(week, sow);
  t.toGPST(week, sow);
  t.tType = 9;
  t.toUTC();
  t.toTDT();
  EXPECT_EQ(week, -7.0);
  EXPECT_EQ(sow, -7.0);
  EXPECT_EQ(t.day, 5.0);
  EXPECT_EQ(console.text(),
            " warning @toUTC.\n unfinished part.\n"
            " warning @toTDT.\n unfinished part.\n"
            " warning @toBDST.\n unfinished part.\n"
            " warning @toBDST.\n unfinished part.\n"
            " warning @toUTC.\n invalid parameter, tType =  9\n"
            " warning @toTDT.\n invalid parameter, tType =  9\n");
}

// Weeks and seconds are checked at dates that begin a week, so a missing leap second or a wrong
// start day shows at once. After a conversion, day counts from the start of that system's own week
// 0 and is no longer an MJD.
TEST(TimeScales, GpsAndBeidouWeeks) {
  double week = 0.0, sow = 0.0;
  TYPE_T t = timeFromMJD(57754.0);
  t.toGPST(week, sow);
  // 57754 - 44244 = 13510 days are exactly 1930 weeks, and the 18 s are 37 leap seconds less the
  // 19 at the GPS start.
  EXPECT_EQ(week, 1930.0);
  EXPECT_NEAR(sow, 18.0, 1e-9);
  EXPECT_EQ(t.tType, TTYPE_GPST);
  EXPECT_EQ(t.day, 13510.0);

  t = timeFromMJD(57754.0);
  t.toBDST(week, sow);
  // 57754 - 53736 = 4018 days are 574 weeks, and 37 - 33 leaves 4 s.
  EXPECT_EQ(week, 574.0);
  EXPECT_NEAR(sow, 4.0, 1e-9);
  EXPECT_EQ(t.tType, TTYPE_BDT);
  EXPECT_EQ(t.day, 4018.0);
  EXPECT_NEAR(t.sec, 4.0, 1e-9);

  // GPST -> BDT -> TT -> UTC returns to the start.
  t = timeFromMJD(60218.25);
  t.toGPST(week, sow);
  double bdtWeek = 0.0, bdtSow = 0.0;
  t.toBDST(bdtWeek, bdtSow);
  EXPECT_EQ(t.tType, TTYPE_BDT);
  // BDT runs 14 s behind GPST and starts 1356 weeks later. The week term keeps the check valid
  // when those 14 s cross a week boundary.
  EXPECT_NEAR(bdtSow, sow - 14.0 + (week - 1356.0 - bdtWeek) * 604800.0, 1e-6);
  t.toTDT();
  t.toUTC();
  EXPECT_EQ(t.day, 60218.0);
  EXPECT_NEAR(t.sec, 21600.0, 1e-6);

  TYPE_T tt;
  tt.tType = TTYPE_TDT;
  tt.day = 53736.0;
  // TT is ahead of BDT by 33 + 32.184 = 65.184 s, so this is the first instant of BDT.
  tt.sec = 65.184;
  tt.toBDST(week, sow);
  EXPECT_EQ(week, 0.0);
  EXPECT_NEAR(sow, 0.0, 1e-9);
  EXPECT_EQ(tt.day, 0.0);
  EXPECT_NEAR(tt.sec, 0.0, 1e-9);
  // Here the time lies 65.184 s before the start. Week and day round down to -1, so that the
  // seconds stay positive: 604800 - 65.184 = 604734.816.
  tt = TYPE_T{TTYPE_TDT, 53736.0, 0.0, 53736.0};
  tt.toBDST(week, sow);
  EXPECT_EQ(week, -1.0);
  EXPECT_NEAR(sow, 604734.816, 1e-9);
  EXPECT_EQ(tt.day, -1.0);
  EXPECT_NEAR(tt.sec, 86334.816, 1e-9);

  std::int32_t intWeek = 0;
  // The fraction is 65.184 s in days. An MJD of this size resolves about 6e-7 s, hence the wider
  // tolerance.
  EXPECT_EQ(MJD2BDTweek(53736.0007544444, intWeek, sow), 0);
  EXPECT_NEAR(sow, 0.0, 1e-6);
  EXPECT_EQ(TT2BDTweek(53743.0, 65.184, week, sow), 1.0);
  EXPECT_NEAR(sow, 0.0, 1e-9);
  double ttDay = 0.0, ttSec = 0.0;
  // 4 s plus one day into week 574 is day 53736 + 4018 + 1 = 57755, and 4 + 65.184 = 69.184 s.
  BDTweek2TT(574.0, 4.0 + 86400.0, ttDay, ttSec);
  EXPECT_EQ(ttDay, 57755.0);
  EXPECT_NEAR(ttSec, 69.184, 1e-9);
  double ttMjd = 0.0;
  EXPECT_EQ(BDTweek2MJD(1, 43200.0, ttMjd), 53743.0007544444);
  EXPECT_EQ(ttMjd, 53743.0007544444 + 0.5);
}

TEST(TimeSeries, CreateSeriesForwardAndBackwardAcrossMidnight) {
  TYPE_T t0;
  t0.setMJD(60000.0, 86340.0);
  TYPE_TIMESERIES series;
  // Four epochs include the start, so the span is three steps, 90 s. The third falls on 86340 + 60
  // = 86400 s and must appear as second 0 of the next day.
  series.createSeries(t0, 30.0, 4);
  ASSERT_EQ(series.epochs.size(), 4u);
  EXPECT_EQ(series.nEpoch, 4);
  EXPECT_EQ(series.epochs[2].day, 60001.0);
  EXPECT_EQ(series.epochs[2].sec, 0.0);
  EXPECT_EQ(series.tEnd.sec, 30.0);
  EXPECT_EQ(series.tEnd.mjd, 60001.0 + 30.0 / 86400.0);
  EXPECT_DOUBLE_EQ(series.spanDays, 90.0 / 86400.0);

  TYPE_T t1 = timeFromMJD(60000.0);
  t1.sec = 60.0;
  // A negative step runs back in time: 60, 15, then -30 s, which becomes 86370 s of the day
  // before. The start stays the later time.
  series.createSeries(t1, -45.0, 3);
  ASSERT_EQ(series.epochs.size(), 3u);
  EXPECT_EQ(series.epochs[1].sec, 15.0);
  EXPECT_EQ(series.epochs[2].day, 59999.0);
  EXPECT_EQ(series.epochs[2].sec, 86370.0);
  EXPECT_LT(series.spanDays, 0.0);
  EXPECT_EQ(series.tStart.sec, 60.0);

  TYPE_TIMESERIES copy = series;
  // A count of zero empties the series, while the copy keeps its own epochs.
  series.createSeries(t1, 1.0, 0);
  EXPECT_TRUE(series.epochs.empty());
  EXPECT_EQ(copy.epochs.size(), 3u);
  destroySeries(copy);
  EXPECT_EQ(copy.nEpoch, 0);
  EXPECT_TRUE(copy.epochs.empty());
}

TEST(TimeValue, DifferencesAndShifts) {
  TYPE_T bdt{TTYPE_BDT, 10.0, 0.0, 10.0};
  TYPE_T utc{TTYPE_UTC, 60000.0, 43200.0, 60000.5};
  // The labels are subtracted whatever their time scales; nothing is converted first.
  EXPECT_EQ(timeDifference(bdt, utc), 10.0 - 60000.5);
  EXPECT_EQ(getMJD(utc), 60000.5);

  // Without a seconds argument the fraction of the days goes into the seconds: 43200 + 64800 =
  // 108000 s, one more day and 21600 s.
  TYPE_T moved = addTime(utc, 1.75);
  EXPECT_EQ(moved.day, 60002.0);
  EXPECT_EQ(moved.sec, 21600.0);
  moved = addTime(utc, -0.75);
  EXPECT_EQ(moved.day, 59999.0);
  EXPECT_EQ(moved.sec, 64800.0);
  // 43200 - 50000 = -6800 s borrows a day, leaving 60001 and 79600 s.
  moved = addTime(utc, 2.0, -50000.0);
  EXPECT_EQ(moved.day, 60001.0);
  EXPECT_EQ(moved.sec, 79600.0);
  EXPECT_EQ(moved.mjd, 60001.0 + 79600.0 / 86400.0);
  // Long spans carry and borrow whole days at once.
  moved = addTime(utc, -1000.25);
  EXPECT_EQ(moved.day, 59000.0);
  EXPECT_EQ(moved.sec, 21600.0);
  // 1000043200 s hold 11574 whole days, with 49600 s left over.
  moved = addTime(utc, 0.0, 1e9);
  EXPECT_EQ(moved.day, 60000.0 + 11574.0);
  EXPECT_EQ(moved.sec, 49600.0);
  // When seconds are given as well, the half day stays in the day. The seconds sum to -1e9, which
  // borrows 11575 days and leaves 80000.
  moved = addTime(utc, 0.5, -1e9 - 43200.0);
  EXPECT_EQ(moved.day, 60000.5 - 11575.0);
  EXPECT_EQ(moved.sec, 80000.0);
}

TEST(Calendar, MonthNamesAndClockTexts) {
  EXPECT_EQ(month2num("Jan"), 1.0);
  EXPECT_EQ(month2num("Dec"), 12.0);
  // Names must match in case; an unknown name gives 0 and no stop.
  EXPECT_EQ(month2num("jan"), 0.0);
  EXPECT_EQ(month2num("Foo"), 0.0);
  EXPECT_DOUBLE_EQ(hms2sec("12:34:56.789"), 12 * 3600 + 34 * 60 + 56.789);
  ConsoleCapture console;
  StopGuard guard;
  EXPECT_THROW(hms2sec("ab:34:56.789"), ProcessStopped);
}

TEST(TimeScales, FixedOffsets) {
  double out = 0.0;
  // The offset is 69.184 s in days, the value for 37 leap seconds, whatever the date.
  EXPECT_EQ(UTC2TT_fixed(60000.0, out), 60000.0 + 0.0008007407407407408);
  // The subtraction is repeated in the expected value because the sum is rounded, so 60000 need
  // not come back exactly.
  EXPECT_EQ(TT2UTC_fixed(out, out), 60000.0 + 0.0008007407407407408 - 0.0008007407407407408);
  double day = 0.0, sec = 0.0;
  TT2UTC_fixedDaySec(60000.0, 10.0, day, sec);
  EXPECT_EQ(day, 59999.0);
  EXPECT_NEAR(sec, 86340.816, 1e-9);
  EXPECT_EQ(daySec2MJD(60000.0, 43200.0, out), 60000.5);
}

// Makes a label from day and seconds without a carry, so (57753, 86400.5) means 23:59:60.5 on
// 2016-12-31. The scale is set after setMJD, which leaves it alone.
TYPE_T utcLabel(double day, double sec, std::int32_t code = TTYPE_UTC) {
  TYPE_T t;
  t.setMJD(day, sec);
  t.tType = code;
  return t;
}

// Elapsed time between UTC labels counts the leap seconds inserted between
// them (no table is loaded here: the published ones; 2015-06-30 and
// 2016-12-31 end with one); between any other values it is the difference of
// the labels, bit for bit.
TEST(ElapsedTime, CountsTheLeapSecondsBetweenUtcLabels) {
  struct Case {
    TYPE_T later, earlier;
    double seconds;
  };
  // In the fourth case the labels differ by 189.5 + 86400 - 86210.5 = 379 s and the inserted
  // second makes it 380; a day later the same labels are 379 s apart.
  const Case cases[] = {
      {utcLabel(57753, 86400.5), utcLabel(57753, 86399.5), 1.0},
      {utcLabel(57754, 0.5), utcLabel(57753, 86400.5), 1.0},
      {utcLabel(57754, 0.5), utcLabel(57753, 86399.5), 2.0},
      {utcLabel(57754, 189.5), utcLabel(57753, 86210.5), 380.0},
      {utcLabel(57755, 189.5), utcLabel(57754, 86210.5), 379.0},
      {utcLabel(57204, 0.0), utcLabel(57203, 86399.0), 2.0},
      {utcLabel(57760, 0.0), utcLabel(57000, 0.0), 760.0 * 86400.0 + 2.0},
      // Terrestrial time is uniform already; past the inserted second of a
      // day without one, a label is the next day's.
      {utcLabel(57754, 0.5, TTYPE_TDT), utcLabel(57753, 86399.5, TTYPE_TDT), 1.0},
      {utcLabel(57752, 86400.5), utcLabel(57753, 0.5), 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.later.show() + " - " + c.earlier.show());
    EXPECT_NEAR(elapsedSeconds(c.later, c.earlier), c.seconds, 1e-6);
    // Swapping the labels must only change the sign, also when one lies inside the leap second.
    EXPECT_NEAR(elapsedSeconds(c.earlier, c.later), -c.seconds, 1e-6);
    EXPECT_NEAR(elapsedDays(c.later, c.earlier) * 86400.0, c.seconds, 1e-6);
    // uniformMJD puts the later label on a day count that runs evenly from the earlier one. The
    // tolerance is wider because an MJD resolves only about 6e-7 s.
    EXPECT_NEAR((uniformMJD(c.later, c.earlier) - c.earlier.mjd) * 86400.0, c.seconds, 1e-5);
  }
  const TYPE_T a = utcLabel(57754, 86210.5), b = utcLabel(57755, 189.25);
  // No leap second lies between these two, so the plain difference must come back without extra
  // rounding.
  EXPECT_EQ(elapsedDays(b, a), timeDifference(b, a));
  EXPECT_EQ(elapsedSeconds(b, a), timeDifference(b, a) * 86400.0);
  EXPECT_EQ(uniformMJD(b, a), b.mjd);

  // The leap second covers 86400 up to but not including 86401, only on a day that ends with one
  // and only in UTC.
  EXPECT_TRUE(inLeapSecond(utcLabel(57753, 86400.0)));
  EXPECT_TRUE(inLeapSecond(utcLabel(57753, 86400.999)));
  EXPECT_FALSE(inLeapSecond(utcLabel(57753, 86401.0)));
  EXPECT_FALSE(inLeapSecond(utcLabel(57753, 86399.9)));
  EXPECT_FALSE(inLeapSecond(utcLabel(57752, 86400.5)));
  EXPECT_FALSE(inLeapSecond(utcLabel(57753, 86400.5, TTYPE_TDT)));
  // The inserted second still belongs to the old offset; the new one starts at midnight.
  EXPECT_EQ(taiMinusUtcAt(utcLabel(57753, 86400.5)), 36);
  EXPECT_EQ(taiMinusUtcAt(utcLabel(57754, 0.5)), 37);

  EXPECT_EQ(utcLabel(57753, 86400.5).show(), "2016-12-31 23:59:60.500     ");
  // Rounded to the millisecond this would be second 61, so it is shown as the next day.
  EXPECT_EQ(utcLabel(57753, 86400.9996).show(), "2017-01-01 00:00:00.000     ");
}

// Plain time arithmetic loads no table and leaves no error: the state of the
// reference tables and the error heap after it.
void expectNothingLoadedOrRaised() {
  const EopState& state = eopState();
  EXPECT_FALSE(state.leapLoaded);
  EXPECT_FALSE(state.eopLoaded);
  EXPECT_FALSE(state.leapFailure.failed());
  EXPECT_FALSE(state.eopFailure.failed());
  EXPECT_EQ(errorCode(), 0);
}

#ifdef ASTRO_HAVE_ERFA
// Seconds of TAI from UTC label a to UTC label b (calendar fields), by ERFA.
double erfaElapsedSeconds(const int a[5], double secondsA, const int b[5], double secondsB) {
  double a1 = 0, a2 = 0, b1 = 0, b2 = 0, t1 = 0, t2 = 0, u1 = 0, u2 = 0;
  EXPECT_EQ(eraDtf2d("UTC", a[0], a[1], a[2], a[3], a[4], secondsA, &a1, &a2), 0);
  EXPECT_EQ(eraUtctai(a1, a2, &t1, &t2), 0);
  EXPECT_EQ(eraDtf2d("UTC", b[0], b[1], b[2], b[3], b[4], secondsB, &b1, &b2), 0);
  EXPECT_EQ(eraUtctai(b1, b2, &u1, &u2), 0);
  // The large and small parts are subtracted separately before they are added, which keeps digits
  // that summing each date first would lose.
  return ((u1 - t1) + (u2 - t2)) * 86400.0;
}

// Across the midnight that begins each month from 1972 to 2024, from 23:59:59.5
// to 00:00:00.5 and from 23:59:59.5 to the label 86400.5 of the day before:
// ERFA's elapsed TAI (2 s across a leap second, else 1 s) and its 23:59:60,
// before the table loads (the packaged file read quietly, or the published
// history without it) and with the packaged table loaded.
TEST(ElapsedTime, LeapSecondsFrom1972AgreeWithErfaWithoutAndWithTheTable) {
  // The first pass has to start without a table, whatever an earlier test loaded.
  resetEop();
  resetErrorHeap();
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) {
      // The skip comes only in the second pass, so the check without a loaded table has already
      // run.
      if (!std::ifstream(kDefaultLeapFile)) GTEST_SKIP() << "run scripts/setup";
      slps(kDefaultLeapFile);
      ASSERT_EQ(errorCode(), 0);
    }
    int leaps = 0;
    for (int year = 1972; year <= 2024; ++year) {
      for (int month = 1; month <= 12; ++month) {
        if (year == 1972 && month == 1) continue;  // before 1972: below
        const int first[5] = {year, month, 1, 0, 0};
        double djm0 = 0.0, day = 0.0;
        ASSERT_EQ(eraCal2jd(year, month, 1, &djm0, &day), 0);
        int y = 0, m = 0, d = 0;
        double fraction = 0.0;
        // Converting the day before back to a date gives the last day of the month without a table
        // of month lengths.
        ASSERT_EQ(eraJd2cal(djm0, day - 1.0, &y, &m, &d, &fraction), 0);
        const int last[5] = {y, m, d, 23, 59};
        const double expected = erfaElapsedSeconds(last, 59.5, first, 0.5);
        SCOPED_TRACE(std::to_string(year) + "-" + std::to_string(month) + " pass " +
                     std::to_string(pass));
        const TYPE_T before = utcLabel(day - 1.0, 86399.5), after = utcLabel(day, 0.5);
        EXPECT_NEAR(elapsedSeconds(after, before), expected, 1e-5);
        double dat = 0.0, datBefore = 0.0;
        ASSERT_EQ(eraDat(year, month, 1, 0.0, &dat), 0);
        ASSERT_EQ(eraDat(y, m, d, 0.0, &datBefore), 0);
        EXPECT_EQ(taiMinusUtcAt(after), dat);
        EXPECT_EQ(publishedLeapSeconds(day + 0.5), dat);
        // The expected time is 2 s across a leap second and 1 s otherwise, so 1.5 separates the
        // two despite rounding.
        const bool leap = expected > 1.5;
        leaps += leap ? 1 : 0;
        const TYPE_T inserted = utcLabel(day - 1.0, 86400.5);
        EXPECT_EQ(inLeapSecond(inserted), leap);
        if (leap) {
          EXPECT_NEAR(elapsedSeconds(inserted, before), erfaElapsedSeconds(last, 59.5, last, 60.5),
                      1e-5);
          // The first 17 characters reach through the minutes and their colon, so only the seconds
          // are replaced.
          EXPECT_EQ(inserted.show(), before.show().substr(0, 17) + "60.500     ");
        } else {
          // On an ordinary day the label 86400.5 is just another name for 00:00:00.5 of the next
          // day.
          EXPECT_NEAR(elapsedSeconds(inserted, before), 1.0, 1e-9);
          EXPECT_EQ(inserted.show(), after.show());
        }
      }
    }
    // Guards against a loop that agrees with ERFA merely because neither side found a leap second.
    EXPECT_EQ(leaps, 27);
  }

  // Before 1972 UTC ran in rubber seconds (ERFA: 1.108 s from 1971-12-31
  // 23:59:59.5 to 1972-01-01 00:00:00.5), which the library does not model:
  // no second was inserted there, so the labels are 1 s apart and 86400.5 of
  // 1971-12-31 is the next day's 00:00:00.500.
  for (int pass = 0; pass < 2; ++pass) {
    // The first pass still uses the packaged table; zero rows then take it away and the published
    // history answers.
    if (pass == 1) rlps(0);
    const TYPE_T before = utcLabel(41316.0, 86399.5), after = utcLabel(41317.0, 0.5);
    EXPECT_NEAR(elapsedSeconds(after, before), 1.0, 1e-9);
    EXPECT_EQ(elapsedDays(utcLabel(41317.0, 0.5), utcLabel(40000.0, 0.5)), 1317.0);
    EXPECT_FALSE(inLeapSecond(utcLabel(41316.0, 86400.5)));
    EXPECT_EQ(utcLabel(41316.0, 86400.5).show(), "1972-01-01 00:00:00.500     ");
  }
  EXPECT_EQ(errorCode(), 0);
}
#endif

// Time arithmetic loads no reference table and raises nothing, whether or not
// the default files lie in the working directory.
TEST(ElapsedTime, NeedsNoReferenceFile) {
  // Clears tables and recorded failures, so that what expectNothingLoadedOrRaised finds at the end
  // comes from the calls below.
  resetEop();
  resetErrorHeap();
  EXPECT_NEAR(elapsedSeconds(utcLabel(57754, 0.5), utcLabel(57753, 86399.5)), 2.0, 1e-9);
  EXPECT_EQ(elapsedDays(utcLabel(57760, 10.0), utcLabel(57755, 10.0)), 5.0);
  // The later label is moved on by the one inserted second, expressed in days.
  EXPECT_EQ(uniformMJD(utcLabel(57754, 0.5), utcLabel(57753, 86399.5)),
            utcLabel(57754, 0.5).mjd + 1.0 / 86400.0);
  EXPECT_TRUE(inLeapSecond(utcLabel(57753, 86400.5)));
  EXPECT_EQ(utcLabel(57753, 86400.5).show(), "2016-12-31 23:59:60.500     ");
  expectNothingLoadedOrRaised();
}

// A leap-second table, once it holds rows, is the user's data and takes
// precedence: here one from 2015-07-01 (36 s) with a made-up 38 s from
// 2020-01-01. No step is counted before its first row.
TEST(ElapsedTime, TheTableTakesPrecedenceOverThePublishedHistory) {
  resetEop();
  resetErrorHeap();
  // The values are stored column by column for three rows: after three zeros come the years,
  // months, days and offsets. The second row is therefore 2017, 1, 1 with 37 s.
  const double rows[15] = {0, 0, 0, 2015, 2017, 2020, 7, 1, 1, 1, 1, 1, 36, 37, 38};
  rlps(3, rows);
  ASSERT_EQ(errorCode(), 0);
  struct Case {
    double day;  // the day whose end is crossed
    double seconds;
    bool inserted;
  };
  // A step needs a row on each side of it. The first row gives 36 s from 2015-07-01 but nothing to
  // compare it with, so 2015-06-30 counts as an ordinary day.
  const Case cases[] = {
      {58848, 2.0, true},   // 2019-12-31: the table's own leap second
      {57753, 2.0, true},   // 2016-12-31
      {57203, 1.0, false},  // 2015-06-30: before the table's first row
      {56108, 1.0, false},  // 2012-06-30: published, but before the table
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.day);
    EXPECT_NEAR(elapsedSeconds(utcLabel(c.day + 1, 0.5), utcLabel(c.day, 86399.5)), c.seconds,
                1e-9);
    EXPECT_EQ(inLeapSecond(utcLabel(c.day, 86400.5)), c.inserted);
  }
  EXPECT_EQ(utcLabel(58848, 86400.5).show(), "2019-12-31 23:59:60.500     ");
  // The published value at this date is 37, so 38 can only come from the table.
  EXPECT_EQ(taiMinusUtcAt(utcLabel(60000, 0.0)), 38);
  EXPECT_EQ(errorCode(), 0);
  // Removes the made-up table, which would otherwise stay in the shared state for later tests.
  resetEop();
}

}  // namespace
}  // namespace astro

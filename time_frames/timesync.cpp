// time_frames/timesync.cpp
#include "time_frames/timesync.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "core/errorheap.h"
#include "core/strings.h"
#include "core/textio.h"
#include "time_frames/eop.h"
#include "time_frames/time.h"

namespace astro {

namespace {

// Seven-term series of TDB - TT in seconds, T in Julian centuries.
double seriesTDBminusTT(double T) {
  // T may come from a TT or a TDB date: the sum stays below 2 ms, and a shift that small in the
  // argument changes the result negligibly.
  return 0.001658 * std::sin(628.3076 * T + 6.2401) + 0.000022 * std::sin(575.3385 * T + 4.297) +
         0.000014 * std::sin(1256.6152 * T + 6.1969) + 0.000005 * std::sin(606.9777 * T + 4.0212) +
         0.000005 * std::sin(52.9691 * T + 0.4444) + 0.000002 * std::sin(21.3299 * T + 5.5431) +
         0.00001 * std::sin(628.3076 * T + 4.249);
}

// TAI - UTC that holds at the UTC belonging to a TT (or TDB-less TT) MJD:
// the leap row found at TT, or the row before it when UTC falls before
// that row. False (error 3004 raised) before the first row.
bool leapSecondsFromTT(double ttMJD, double& leap) {
  // TT runs ahead of UTC, so the row found at a TT date can be one too late but not too early.
  // With a row of 37 s starting at MJD 57754, TT 30 s into that day gives UTC 39.184 s before it,
  // so the 36 s of the row before applies.
  synl(ttMJD);
  if (errorPending()) return false;
  const EopState& state = eopState();
  leap = state.leapTAIminusUTC;
  double utc = ttMJD - (kTTminusTAI + leap) / 86400.0;
  // leapRow counts from 1, hence the index row - 1 here and row - 2 for the row before. A row
  // number outside the table skips the correction and keeps the looked-up value.
  const int row = state.leapRow;
  if (row >= 1 && row <= static_cast<int>(state.leapTable.size()) &&
      utc < state.leapTable[static_cast<std::size_t>(row - 1)].mjd) {
    if (row == 1) {
      raiseError(3004);
      return false;
    }
    leap = state.leapTable[static_cast<std::size_t>(row - 2)].taiMinusUtc;
  }
  return true;
}

// The caller guarantees from + count <= text.size(); nothing is checked here, and a count of 0
// gives true. The cast matters because isdigit is undefined for negative char values.
bool allDigits(const std::string& text, std::size_t from, std::size_t count) {
  for (std::size_t i = from; i < from + count; ++i)
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

// True when the text has the pattern: 'd' a digit, any other character itself.
bool matches(const std::string& text, const std::string& pattern) {
  // Equal lengths keep both indexings in range and rule out trailing characters.
  if (text.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (pattern[i] == 'd') {
      if (!allDigits(text, i, 1)) return false;
    } else if (text[i] != pattern[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace

double calTDBminusTT(double ttMJD) {
  return seriesTDBminusTT(julianCenturies(ttMJD));
}

void synt(const std::string& system, TYPE_TIMESET& ts) {
  RoutineScope scope("synt");
  const std::string name = trimString(system);
  // Without the tables nothing can be synchronised.
  if (loadDefaultTablesOnce()) return scope.fail();
  // A reference, not a copy: syne and synl leave their results in this shared state, so eopDUT1
  // and leapTAIminusUTC are valid only after the matching call for the date at hand.
  const EopState& state = eopState();
  if (name == "utc") {
    // Both lookups come before the first assignment, so a failure in either leaves ts as it was.
    syne(ts.utc);
    if (scope.failedAfterCall()) return;
    synl(ts.utc);
    if (scope.failedAfterCall()) return;
    ts.tt = ts.utc + (kTTminusTAI + state.leapTAIminusUTC) / 86400.0;
    ts.ut1 = ts.utc + state.eopDUT1 / 86400.0;
    ts.tdb = ts.tt + seriesTDBminusTT(julianCenturies(ts.tt)) / 86400.0;
  } else if (name == "ut1") {
    // UTC is not known until DUT1 is, so the table is entered with the UT1 date; the two scales
    // differ by less than a second.
    syne(ts.ut1);
    if (scope.failedAfterCall()) return;
    ts.utc = ts.ut1 - state.eopDUT1 / 86400.0;
    synl(ts.utc);
    if (scope.failedAfterCall()) return;
    ts.tt = ts.utc + (kTTminusTAI + state.leapTAIminusUTC) / 86400.0;
    ts.tdb = ts.tt + calTDBminusTT(ts.tt) / 86400.0;
  } else if (name == "tt" || name == "tdb") {
    // TDB is first reduced to TT, after which both names share one path. The series is evaluated
    // at TDB because TT is still unknown.
    if (name == "tdb") ts.tt = ts.tdb - seriesTDBminusTT(julianCenturies(ts.tdb)) / 86400.0;
    double leap = 0.0;
    if (!leapSecondsFromTT(ts.tt, leap)) return scope.fail();
    ts.utc = ts.tt - (kTTminusTAI + leap) / 86400.0;
    syne(ts.utc);
    if (scope.failedAfterCall()) return;
    ts.ut1 = ts.utc + state.eopDUT1 / 86400.0;
    // A given TDB is kept exactly as passed rather than recomputed from TT.
    if (name == "tt") ts.tdb = ts.tt + seriesTDBminusTT(julianCenturies(ts.tt)) / 86400.0;
  } else {
    raiseError(3001);
  }
}

void syt2(const std::string& system, TYPE_TIMESET2& ts2) {
  RoutineScope scope("syt2");
  const std::string name = trimString(system);
  // Without the tables nothing can be synchronised.
  if (loadDefaultTablesOnce()) return scope.fail();
  const EopState& state = eopState();
  // The single MJD serves only for lookups and series arguments. Near MJD 60000 a double resolves
  // about 0.6 microseconds, so the offsets are added to the seconds of the pairs instead.
  auto mjdOf = [](const TYPE_DAYSEC& pair) { return pair.day + pair.sec / 86400.0; };
  if (name == "utc") {
    const double utc = mjdOf(ts2.utc);
    syne(utc);
    if (scope.failedAfterCall()) return;
    synl(utc);
    if (scope.failedAfterCall()) return;
    // With 37 leap seconds, 86390 s becomes 86459.184 s on the same day. The TDB line below builds
    // on this pair, so it must come first.
    ts2.tt = {ts2.utc.day, ts2.utc.sec + kTTminusTAI + state.leapTAIminusUTC};
    ts2.ut1 = {ts2.utc.day, ts2.utc.sec + state.eopDUT1};
    ts2.tdb = {ts2.utc.day, ts2.tt.sec + seriesTDBminusTT(julianCenturies(mjdOf(ts2.tt)))};
  } else if (name == "ut1") {
    syne(mjdOf(ts2.ut1));
    if (scope.failedAfterCall()) return;
    ts2.utc = {ts2.ut1.day, ts2.ut1.sec - state.eopDUT1};
    synl(mjdOf(ts2.utc));
    if (scope.failedAfterCall()) return;
    ts2.tt = {ts2.ut1.day, ts2.utc.sec + kTTminusTAI + state.leapTAIminusUTC};
    ts2.tdb = {ts2.ut1.day, ts2.tt.sec + calTDBminusTT(mjdOf(ts2.tt))};
  } else if (name == "tt" || name == "tdb") {
    if (name == "tdb")
      ts2.tt = {ts2.tdb.day, ts2.tdb.sec - seriesTDBminusTT(julianCenturies(mjdOf(ts2.tdb)))};
    double leap = 0.0;
    if (!leapSecondsFromTT(mjdOf(ts2.tt), leap)) return scope.fail();
    // The seconds can turn negative: 10 s of TT with 37 leap seconds gives -59.184 s on the same
    // day.
    ts2.utc = {ts2.tt.day, ts2.tt.sec - kTTminusTAI - leap};
    syne(mjdOf(ts2.utc));
    if (scope.failedAfterCall()) return;
    ts2.ut1 = {ts2.tt.day, ts2.utc.sec + state.eopDUT1};
    if (name == "tt")
      ts2.tdb = {ts2.tt.day, ts2.tt.sec + seriesTDBminusTT(julianCenturies(mjdOf(ts2.tt)))};
  } else {
    raiseError(3001);
  }
}

void wtod(TYPE_DAYSEC& ds, const TYPE_WEEKSEC& ws) {
  RoutineScope scope("wtod");
  // Cleared first, so that the unknown-system exit leaves zeros instead of old values.
  ds = TYPE_DAYSEC();
  double epoch = ws.startEpoch;
  // A positive startEpoch is used as given, and the system name is then not looked at.
  if (epoch <= 0.0) {
    const std::string name = trimString(f2lo(ws.system));
    if (name == "gps" || name == "gpst") {
      epoch = 44244.0;
    } else if (name == "beidou" || name == "bd" || name == "bdt") {
      epoch = 53736.0;
    } else {
      raiseError(3024);
      return scope.fail();
    }
  }
  // The result stays in the week count's own time scale; no leap seconds enter. For GPS week 2,
  // offset 0 and sow 190000: 2 + 14 + 44244 = day 44260, with 17200 s left over.
  ds.day = std::trunc(ws.sow / 86400.0) + 7.0 * (ws.week + ws.weekOffset) + epoch;
  // fmod and trunc both round toward zero, so day and seconds stay consistent for a negative sow:
  // -10 gives no day change and -10 s.
  ds.sec = std::fmod(ws.sow, 86400.0);
}

double is2m(const std::string& rawText) {
  RoutineScope scope("is2m");
  const std::string text = trimString(rawText);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, dayOfYear = 0;
  // A fraction of seconds of any number of digits after the point.
  double fraction = 0.0;
  std::string whole = text;
  const std::size_t point = text.find('.');
  // The size test is needed because allDigits accepts an empty range; without it a text ending in
  // a bare point would pass.
  if (point != std::string::npos && point + 1 < text.size() &&
      allDigits(text, point + 1, text.size() - point - 1)) {
    whole = text.substr(0, point);
    // Parsing starts at the point itself, so ".250" reads as 0.25.
    fraction = std::strtod(text.c_str() + point, nullptr);
  } else if (point != std::string::npos) {
    // An empty text has the length of none of the patterns, so control falls through to the
    // warning.
    whole.clear();  // a point without digits after it reads as no layout
  }
  const bool hasFraction = point != std::string::npos;
  // The pattern is tested first because the 1X fields of the format skip the separators without
  // checking them.
  if (matches(whole, "dddd-dd-ddTdd:dd:dd") &&
      readFormatted(whole, "(I4,1X,I2,1X,I2,1X,I2,1X,I2,1X,I2)",
                    {year, month, day, hour, minute, second}) == ReadStatus::Ok)
    return ymdhms2MJD(year, month, day, hour, minute, second + fraction);
  // Layouts without a time of day refuse a fraction, as there are no seconds to add it to.
  if (!hasFraction && matches(whole, "dddd-dd-dd") &&
      readFormatted(whole, "(I4,1X,I2,1X,I2)", {year, month, day}) == ReadStatus::Ok)
    return ymdhms2MJD(year, month, day, 0, 0, 0.0);
  if (matches(whole, "ddddddddTdddddd") &&
      readFormatted(whole, "(I4,I2,I2,1X,I2,I2,I2)", {year, month, day, hour, minute, second}) ==
          ReadStatus::Ok)
    return ymdhms2MJD(year, month, day, hour, minute, second + fraction);
  // Day 1 is 1 January, hence the - 1: "2020-032" gives 58849 + 32 - 1 = 58880, which is
  // 2020-02-01.
  if (!hasFraction && matches(whole, "dddd-ddd") &&
      readFormatted(whole, "(I4,1X,I3)", {year, dayOfYear}) == ReadStatus::Ok)
    return ymdhms2MJD(year, 1, 1, 0, 0, 0.0) + dayOfYear - 1;
  raiseWarning("Given ISO time string is not supported. Zero is returned.", "is2m");
  // Zero is also the MJD of 1858-11-17, so the value alone does not tell a caller that the text
  // was rejected.
  return 0.0;
}

void addSeconds(TYPE_DAYSEC& ds, double seconds) {
  double total = ds.sec + seconds;
  // floor, unlike trunc, also carries backwards: 10 s moved by -20 s gives -1 day and 86390 s.
  double days = std::floor(total / 86400.0);
  ds.day += days;
  ds.sec = total - 86400.0 * days;
}

double diffSeconds(const TYPE_DAYSEC& a, const TYPE_DAYSEC& b) {
  // Days are subtracted before scaling, so large day numbers cancel first and the pairs need not
  // be normalised: (58849, 86390) to (58850, 10) gives -86380 + 86400 = 20 s.
  return (b.sec - a.sec) + 86400.0 * (b.day - a.day);
}

bool isSameTimeSet2(const TYPE_TIMESET2& a, const TYPE_TIMESET2& b, double tolDay, double tolSec) {
  // Both lists must name the scales in the same order, since they are compared index by index.
  const TYPE_DAYSEC* left[4] = {&a.ut1, &a.utc, &a.tt, &a.tdb};
  const TYPE_DAYSEC* right[4] = {&b.ut1, &b.utc, &b.tt, &b.tdb};
  // Day and seconds are compared separately, so one instant split differently, such as (1, 0) and
  // (0, 86400), counts as different.
  for (int k = 0; k < 4; ++k)
    if (std::fabs(left[k]->day - right[k]->day) > tolDay ||
        std::fabs(left[k]->sec - right[k]->sec) > tolSec)
      return false;
  return true;
}

}  // namespace astro

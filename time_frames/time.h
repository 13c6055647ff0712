// time_frames/time.h
// The library's time value (a time-system code, whole days and seconds of
// day), equally spaced series of them, and the calendar, Julian-date and
// time-scale arithmetic behind them: UTC, TT (called TDT here), BeiDou time
// and GPS time. Nothing here uses the error heap: failures print free-format
// console lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace astro {

// Time-system codes of TYPE_T::tType.
constexpr std::int32_t TTYPE_UTC = 1;
constexpr std::int32_t TTYPE_TDT = 2;
constexpr std::int32_t TTYPE_UNFINISHED = 3;
constexpr std::int32_t TTYPE_BDT = 4;
constexpr std::int32_t TTYPE_GPST = 5;

// Fixed relations between the time scales.
constexpr double kTTminusTAI = 32.184;                          // s
constexpr double kTTminusUTCFixed = 69.184;                     // s, 37 leap seconds
constexpr double kTTminusUTCFixedDays = 0.0008007407407407408;  // days
constexpr double kBDTEpochMJD = 53736.0;                        // 2006-01-01
constexpr double kTTminusBDT = 65.184;                          // s
constexpr double kBDTEpochTTMJD = 53736.0007544444;
constexpr double kGPSTEpochMJD = 44244.0;  // 1980-01-06
constexpr double kBDTminusGPST = -14.0;    // s
constexpr double kBDTDayMinusGPSTDay = -9492.0;
constexpr double kMJDminusJD = -2400000.5;

// The dates the library handles: the years 1 to 9999, from the MJD of
// 0001-01-01 to that of 10000-01-01 (Gregorian).
constexpr double kFirstHandledMJD = -678575.0;
constexpr double kEndHandledMJD = 2973484.0;
// Whether an MJD lies among those dates (false for NaN).
constexpr bool isHandledMJD(double mjd) { return mjd >= kFirstHandledMJD && mjd < kEndHandledMJD; }

// One time value. `day` counts MJD days for UTC and TDT, days since the
// BeiDou epoch (MJD 53736) for BDT and since the GPS epoch (MJD 44244) for
// GPST; `sec` is the seconds of that day and `mjd` = day + sec/86400 in the
// value's own day count.
struct TYPE_T {
  std::int32_t tType = TTYPE_UTC;
  double day = 0.0;
  double sec = 0.0;
  double mjd = 0.0;

  // Without sec: day = floor(mjd), sec = the rest in seconds, mjd kept.
  // With sec: day = mjd exactly as passed (a fraction stays), sec as passed
  // (not normalised), mjd = day + sec/86400. tType is not changed.
  void setMJD(double mjdValue);
  void setMJD(double mjdValue, double seconds);

  // Builds a UTC value from a text: kind "date" reads year, month, day, hour,
  // minute, second; kind "MJD" reads the day and the seconds of day (both
  // free format). Any other kind prints two lines and stops the process;
  // a text without the numbers stops it with a read-error message.
  void create(const std::string& strType, const std::string& text);

  // 28 characters: "yyyy-mm-dd hh:mm:ss.sss" and 5 blanks, the seconds
  // rounded to the millisecond with the carry taken into the minute, hour
  // and date. Not UTC, or a date out of range: a message and 28 blanks.
  std::string show() const;

  // Converts in place. TDT to UTC takes the fixed 69.184 s; UTC to TDT the
  // built-in leap-second list. Codes without a conversion print a warning
  // and leave the value unchanged.
  void toUTC();
  void toTDT();

  // Prints "unfinished part.".
  void reportUnfinished() const;

  // Converts in place to GPS time / BeiDou time and gives the week and the
  // seconds of week of that system. A value that cannot be converted is left
  // unchanged and week, sow are not written.
  void toGPST(double& week, double& sow);
  void toBDST(double& week, double& sow);
};

// Equally spaced epochs.
struct TYPE_TIMESERIES {
  std::int32_t nEpoch = 0;
  double stepSec = 0.0;
  TYPE_T tStart;
  TYPE_T tEnd;
  double spanDays = 0.0;
  std::vector<TYPE_T> epochs;

  // Replaces the epochs by n values t0 + (i-1) stepSec, each with its
  // seconds brought into [0, 86400) by carrying whole days. n < 1 leaves no
  // epochs (tStart and tEnd then keep their defaults).
  void createSeries(const TYPE_T& t0, double step, std::int32_t n);
};

// (a.day - b.day) + (a.sec - b.sec)/86400 days; the codes are ignored.
// Across a leap second this is not elapsed time: see elapsedSeconds.
inline double timeDifference(const TYPE_T& a, const TYPE_T& b) {
  return (a.day - b.day) + (a.sec - b.sec) / 86400.0;
}

// Where the leap seconds come from: the rows of the leap-second table when it
// holds any (the user's data, read or given); otherwise those of the default
// leap-second file "KALDO/files/leap.txt", read once without a word, so that
// an interval has one length before and after the table loads from it; and
// without that file the published history built in here
// (publishedLeapSeconds). The table is not loaded and the error heap is not
// touched: plain time arithmetic needs no reference data (see
// leapRowsForArithmetic in eop.h). Before the first row no leap second is
// counted: the first row's TAI - UTC (10 s on 1972-01-01) is an offset, not
// an inserted second.

// a - b in seconds on a uniform scale (TAI): the difference of the labels,
// timeDifference x 86400, plus the leap seconds inserted between two UTC
// values, so that 23:59:60.5 of a day that ends with a leap second lies 1 s
// after its 23:59:59.5 and 1 s before 00:00:00.5 of the next day. Equal to
// timeDifference x 86400 when no leap second lies between them or when
// either value is not UTC (the codes are otherwise ignored).
double elapsedSeconds(const TYPE_T& a, const TYPE_T& b);

// The same in days: timeDifference plus those leap seconds / 86400, so
// bit for bit timeDifference where no leap second lies between.
double elapsedDays(const TYPE_T& a, const TYPE_T& b);

// The leap seconds that place t on the uniform scale: TAI - UTC of a UTC
// label (a label inside a leap second takes its own day's value; before the
// first row, the first row's value), or kNotUtc for any other code. A value
// placed once serves every difference taken with it (elapsedDaysPlaced).
constexpr int kNotUtc = -2147483647 - 1;
int uniformOffset(const TYPE_T& t);

// elapsedDays(a, b) of two values placed by uniformOffset, bit for bit.
inline double elapsedDaysPlaced(const TYPE_T& a, int offsetA, const TYPE_T& b, int offsetB) {
  const double difference = timeDifference(a, b);
  if (offsetA == offsetB || offsetA == kNotUtc || offsetB == kNotUtc) return difference;
  return difference + (offsetA - offsetB) / 86400.0;
}

// The version of the leap seconds that uniformOffset takes: it changes
// whenever the table's rows change, so that a placed value can be checked.
std::uint64_t leapSourceVersion();

// TAI - UTC in seconds at a UTC value (uniformOffset; other codes give 0). A
// label inside a leap second (see inLeapSecond) takes its own day's value,
// not the next day's.
int taiMinusUtcAt(const TYPE_T& t);

// True for a UTC label in the second that is inserted at the end of its day:
// a whole day number and 86400 <= sec < 86400 + the leap seconds that the
// next day adds.
bool inLeapSecond(const TYPE_T& t);

// The seconds inserted at the end of a UTC day (a whole day number): 1 on a
// day that ends with a leap second, 0 on any other.
int leapSecondsInsertedAfter(double day);

// t's modified Julian date on the UTC of the reference, continued without
// the leap seconds between them: t.mjd + (TAI - UTC at t - TAI - UTC at the
// reference)/86400. Differences of such dates for one reference are elapsed
// time; t.mjd itself where no leap second lies between.
double uniformMJD(const TYPE_T& t, const TYPE_T& reference);

// The epochs of a table placed on the uniform scale (uniformOffset) once,
// when the table is built, so that a lookup need not place them again. Each
// place remembers the label it was taken for and the version of the leap
// seconds: a label changed since, or a changed leap-second table, is placed
// again where it is met.
class UniformEpochs {
 public:
  // What sharedOffset gives when the epochs do not share one offset.
  static constexpr int kMixed = kNotUtc + 1;

  // Places the n epochs epochAt(0) .. epochAt(n - 1).
  template <class EpochAt>
  void place(int n, EpochAt epochAt) {
    const std::uint64_t version = leapSourceVersion();
    places_.resize(n > 0 ? static_cast<std::size_t>(n) : 0u);
    for (int i = 0; i < n; ++i) places_[static_cast<std::size_t>(i)] = placeOf(epochAt(i), version);
    shared_ = n > 0 ? places_.front().offset : kMixed;
    for (const Place& place : places_)
      if (place.offset != shared_) shared_ = kMixed;
  }

  // The offset that every epoch of the table shares (kNotUtc when none is
  // UTC): the table of n epochs, first to last, is the one placed (its ends
  // as placed, no more epochs than placed) under the same leap seconds.
  // kMixed otherwise, or when no one offset is shared.
  int sharedOffset(int n, const TYPE_T& first, const TYPE_T& last, std::uint64_t version) const {
    if (n < 1 || static_cast<std::size_t>(n) > places_.size()) return kMixed;
    const Place& head = places_.front();
    const Place& tail = places_[static_cast<std::size_t>(n - 1)];
    if (head.version != version || !head.holds(first) || !tail.holds(last)) return kMixed;
    return shared_;
  }

  // The uniformOffset of epoch i of the table, whose label is epoch.
  int offsetOf(int i, const TYPE_T& epoch, std::uint64_t version) const {
    const std::size_t k = static_cast<std::size_t>(i);
    if (k >= places_.size()) return uniformOffset(epoch);
    Place& place = places_[k];
    if (!(place.version == version && place.holds(epoch))) {
      place = placeOf(epoch, version);
      shared_ = kMixed;  // no longer known for the table as placed
    }
    return place.offset;
  }

 private:
  struct Place {
    double day = 0.0;
    double sec = 0.0;
    std::int32_t tType = 0;
    int offset = 0;
    std::uint64_t version = 0;  // 0: not placed (versions start at 1)
    bool holds(const TYPE_T& t) const { return day == t.day && sec == t.sec && tType == t.tType; }
  };
  static Place placeOf(const TYPE_T& epoch, std::uint64_t version) {
    return {epoch.day, epoch.sec, epoch.tType, uniformOffset(epoch), version};
  }
  mutable std::vector<Place> places_;
  mutable int shared_ = kMixed;
};

// A UTC value: day = floor(mjd), sec = the rest in seconds, mjd kept.
TYPE_T timeFromMJD(double mjd);

// day + sec/86400.
double getMJD(const TYPE_T& t);

// A copy of t moved forward by days (without seconds: by days x 86400 s),
// or by days (a fraction stays in day) and seconds, with whole days carried.
TYPE_T addTime(const TYPE_T& t, double days);
TYPE_T addTime(const TYPE_T& t, double days, double seconds);

// Releases the epochs and sets nEpoch to 0.
void destroySeries(TYPE_TIMESERIES& series);

// ------------------------------------------------ calendar and Julian dates

// Sets t to a UTC value from a calendar date (Julian calendar up to
// 1582-10-04, Gregorian from 1582-10-15) and the seconds of day. A date in
// the gap prints a line and leaves t at code 1 with day, sec, mjd 0.
void date2JD(TYPE_T& t, double year, double month, double day, double seconds);

// Julian date of a calendar date (a fraction of the day carries through).
// False, with jd unwritten and a line printed, for a date in the 1582 gap.
bool calendar2JD(double year, double month, double day, double& jd);

// MJD day number of a calendar date, and the seconds copied.
bool calendar2MJD(double year, double month, double day, double seconds, double& mjdDay,
                  double& secOut);

// MJD by the Fliegel-Van Flandern day number (proleptic Gregorian).
double ymdhms2MJD(int year, int month, int day, int hour, int minute, double seconds);

// Gregorian date and day fraction of a two-part Julian date. Returns the
// status: 0, or -1 outside -68569.5 .. 1e9 (outputs then unwritten).
int JD2calendar(double dj1, double dj2, int& year, int& month, int& day, double& fraction);
void JD2calendar(double dj1, double dj2, int& year, int& month, int& day, double& fraction,
                 int& status);

// Month number 1 to 12 of "Jan" .. "Dec" (case-sensitive), 0 otherwise.
double month2num(const std::string& text);
void month2num(const std::string& text, double& month);

// Seconds of day of a text "hh:mm:ss.sss". A text whose fields are not
// numbers stops the process with a read-error message.
double hms2sec(const std::string& text);
void hms2sec(const std::string& text, double& seconds);

// ------------------------------------------------------------ time scales

// Julian centuries of 36525 days since J2000.0 (MJD 51544.5) of an MJD in
// any scale: MJD x 2.7378507871321012e-05 - 1.411211498973306.
inline double julianCenturies(double mjd) {
  return mjd * 2.7378507871321012e-05 - 1.411211498973306;
}

// The same of a two-part Julian date (JD = d1 + d2, split in any way):
// ((d1 - 2451545) + d2) / 36525.
inline double julianCenturiesJD(double d1, double d2) {
  return ((d1 - 2451545.0) + d2) / 36525.0;
}

// TT = UTC + 69.184 s for every date, as MJDs.
double UTC2TT_fixed(double utcMJD);
double UTC2TT_fixed(double utcMJD, double& ttMJD);
double TT2UTC_fixed(double ttMJD);
double TT2UTC_fixed(double ttMJD, double& utcMJD);
void TT2UTC_fixedDaySec(double day, double sec, double& utcDay, double& utcSec);

// day + sec/86400.
double daySec2MJD(double day, double sec);
double daySec2MJD(double day, double sec, double& mjd);

// TAI - UTC in seconds from the built-in list (1997-07-01 to 2017-01-01) at
// a UTC MJD. Before 1997-07-01 it prints "Out of range of this subroutine:
// UTC2TDT" and gives the list's first value, 31 s.
int builtinLeapSeconds(double utcMJD);

// TAI - UTC in seconds from the published history at a UTC MJD: 10 s from
// 1972-01-01 to 37 s from 2017-01-01, as IERS Bulletin C gives it; before
// 1972-01-01 the first value, 10 s. The source of the leap seconds when no
// table is loaded; builtinLeapSeconds takes its rows from 1997-07-01.
int publishedLeapSeconds(double utcMJD);

// TT day and seconds of a UTC day and seconds, with the built-in list.
void UTC2TDT(double utcDay, double utcSec, double& ttDay, double& ttSec);

// BeiDou week and seconds of week of a TT MJD; the week is also returned.
std::int32_t MJD2BDTweek(double ttMJD, std::int32_t& week, double& sow);

// BeiDou week (also returned) and seconds of week of a TT day and seconds.
double TT2BDTweek(double ttDay, double ttSec, double& week, double& sow);

// TT day and seconds of a BeiDou week and seconds of week.
void BDTweek2TT(double week, double sow, double& ttDay, double& ttSec);

// ttMJD = 7 week + 53736.0007544444 + sow/86400; returns the week's start,
// 7 week + 53736.0007544444.
double BDTweek2MJD(std::int32_t week, double sow, double& ttMJD);

}  // namespace astro

// time_frames/time.cpp
#include "time_frames/time.h"

#include <cmath>
#include <utility>

#include "core/process.h"
#include "core/textio.h"
#include "core/vectors.h"
#include "time_frames/eop.h"

namespace astro {

namespace {

constexpr double kSecondsPerDay = 86400.0;
constexpr double kDaysPerSecond = 1.1574074074074073e-05;

// The published TAI - UTC since 1972 (IERS Bulletin C, as in the IERS and
// tzdata leap-second lists): from UTC MJD (0h of the date), TAI - UTC.
struct BuiltinLeap {
  double mjd;
  int taiMinusUtc;
};
constexpr BuiltinLeap kPublishedLeaps[] = {
    {41317.0, 10},  // 1972-01-01
    {41499.0, 11},  // 1972-07-01
    {41683.0, 12},  // 1973-01-01
    {42048.0, 13},  // 1974-01-01
    {42413.0, 14},  // 1975-01-01
    {42778.0, 15},  // 1976-01-01
    {43144.0, 16},  // 1977-01-01
    {43509.0, 17},  // 1978-01-01
    {43874.0, 18},  // 1979-01-01
    {44239.0, 19},  // 1980-01-01
    {44786.0, 20},  // 1981-07-01
    {45151.0, 21},  // 1982-07-01
    {45516.0, 22},  // 1983-07-01
    {46247.0, 23},  // 1985-07-01
    {47161.0, 24},  // 1988-01-01
    {47892.0, 25},  // 1990-01-01
    {48257.0, 26},  // 1991-01-01
    {48804.0, 27},  // 1992-07-01
    {49169.0, 28},  // 1993-07-01
    {49534.0, 29},  // 1994-07-01
    {50083.0, 30},  // 1996-01-01
    {50630.0, 31},  // 1997-07-01
    {51179.0, 32},  // 1999-01-01
    {53736.0, 33},  // 2006-01-01
    {54832.0, 34},  // 2009-01-01
    {56109.0, 35},  // 2012-07-01
    {57204.0, 36},  // 2015-07-01
    {57754.0, 37},  // 2017-01-01
};
constexpr std::size_t kPublishedLeapCount = sizeof(kPublishedLeaps) / sizeof(kPublishedLeaps[0]);
// The built-in list of the time value's conversions: its rows from 1997-07-01.
constexpr std::size_t kBuiltinFirst = 21;
static_assert(kPublishedLeaps[kBuiltinFirst].mjd == 50630.0, "the built-in list starts in 1997");

[[noreturn]] void stopOnReadError(const std::string& what, const std::string& text) {
  printLine("Fortran runtime error: Bad value during read of " + what + ": \"" + text + "\"");
  stopProcess(kExitFailure);
}

void refresh(TYPE_T& t) {
  t.mjd = t.day + t.sec / kSecondsPerDay;
}

// The day count and Julian-calendar choice shared by date2JD, calendar2JD
// and calendar2MJD: D1 + D2 + B + day. False for a day in the 1582 gap.
bool calendarDayNumber(double year, double month, double day, double& sum) {
  double y = year;
  double m = month;
  if (month <= 2.0) {
    y = year - 1.0;
    m = month + 12.0;
  }
  double b = 0.0;
  const bool julian = year < 1582.0 || (year == 1582.0 && month < 10.0) ||
                      (year == 1582.0 && month == 10.0 && day <= 4.0);
  const bool gregorian = year > 1582.0 || (year == 1582.0 && month > 10.0) ||
                         (year == 1582.0 && month == 10.0 && day > 14.0);
  if (!julian) {
    if (!gregorian) {
      printFree({"Subroutine:date2JD, This is an invalid calendar date!!!!!"});
      return false;
    }
    double a = 0.0;
    getIntegerPart(0.01 * y, a);
    b = 2.0 - a + std::floor(a / 4.0);
  }
  // floor(365.25 Y) for every year: the -0.75 of the classic form belongs
  // with truncation toward zero and must not be combined with floor.
  const double d1 = std::floor(365.25 * y);
  const double d2 = std::floor(static_cast<double>(30.6001f) * (m + 1.0));
  sum = d1 + d2 + b + day;
  return true;
}

// Moves whole days out of sec >= 86400 (into sec < 0) so that 0 <= sec <
// 86400, with the same result as subtracting (adding) one day at a time but
// without a loop as long as the span: the division may round up to the next
// whole day, and the one correction after it is exact.
void carryWholeDays(double& day, double& sec) {
  if (!(sec >= kSecondsPerDay)) return;
  const double days = std::floor(sec / kSecondsPerDay);
  sec -= days * kSecondsPerDay;
  day += days;
  if (sec < 0.0) {
    sec += kSecondsPerDay;
    day -= 1.0;
  }
}

void borrowWholeDays(double& day, double& sec) {
  if (!(sec < 0.0)) return;
  const double days = std::ceil(-sec / kSecondsPerDay);
  sec += days * kSecondsPerDay;
  day -= days;
  if (sec < 0.0) {
    sec += kSecondsPerDay;
    day -= 1.0;
  }
  // A few ulps below a whole day can round up to it: that is the next day.
  if (sec >= kSecondsPerDay) {
    sec -= kSecondsPerDay;
    day += 1.0;
  }
}

// The week arithmetic of TT day and seconds to BeiDou week and sow.
void ttToBdtWeek(double ttDay, double ttSec, double& week, double& sow) {
  double w = std::floor((ttDay - kBDTEpochMJD) / 7.0);
  double s = (ttDay - kBDTEpochMJD - 7.0 * w) * kSecondsPerDay + ttSec - kTTminusBDT;
  if (s < 0.0) {
    s += 604800.0;
    w -= 1.0;
  }
  week = w;
  sow = s;
}

// GPST day and seconds to BDT, in place.
void gpstToBdt(TYPE_T& t) {
  t.sec += kBDTminusGPST;
  if (t.sec < 0.0) {
    t.sec += kSecondsPerDay;
    t.day -= 1.0;
  }
  t.day += kBDTDayMinusGPSTDay;
  t.tType = TTYPE_BDT;
  refresh(t);
}

// BDT day and seconds to TT, in place.
void bdtToTt(TYPE_T& t) {
  t.day += kBDTEpochMJD;
  t.sec += kTTminusBDT;
  if (t.sec >= kSecondsPerDay) {
    t.sec -= kSecondsPerDay;
    t.day += 1.0;
  }
  t.tType = TTYPE_TDT;
  refresh(t);
}

}  // namespace

// ------------------------------------------------------------------ TYPE_T

void TYPE_T::setMJD(double mjdValue) {
  day = std::floor(mjdValue);
  sec = (mjdValue - day) * kSecondsPerDay;
  mjd = mjdValue;
}

void TYPE_T::setMJD(double mjdValue, double seconds) {
  day = mjdValue;
  sec = seconds;
  mjd = mjdValue + seconds * kDaysPerSecond;
}

void TYPE_T::create(const std::string& strType, const std::string& text) {
  std::string kind = strType;
  while (!kind.empty() && kind.back() == ' ') kind.pop_back();
  if (kind == "date") {
    double year = 0, month = 0, dayOfMonth = 0, hour = 0, minute = 0, second = 0;
    ListReader reader(text);
    if (reader.read({year, month, dayOfMonth, hour, minute, second}) != ReadStatus::Ok) {
      stopOnReadError("a date", text);
    }
    const double seconds = hour * 3600.0 + (minute * 60.0 + second);
    double mjdDay = 0.0, secOut = 0.0;
    tType = TTYPE_UTC;
    if (calendar2MJD(year, month, dayOfMonth, seconds, mjdDay, secOut)) {
      day = mjdDay;
      sec = secOut;
    } else {
      day = 0.0;
      sec = 0.0;
    }
    refresh(*this);
  } else if (kind == "MJD") {
    double mjdDay = 0.0, seconds = 0.0;
    ListReader reader(text);
    if (reader.read({mjdDay, seconds}) != ReadStatus::Ok) stopOnReadError("an MJD", text);
    tType = TTYPE_UTC;
    day = mjdDay;
    sec = seconds;
    refresh(*this);
  } else {
    printFree({"error @suboruitne create."});
    printFree({"invalid input. strType = ", strType});
    stopProcess(kExitFailure);
  }
}

std::string TYPE_T::show() const {
  const std::string blanks(28, ' ');
  if (tType != TTYPE_UTC) {
    printFree({"error @subroutine show."});
    printFree({"Invalid input: ttype = ", tType});
    return blanks;
  }
  int year = 0, month = 0, dayOfMonth = 0;
  double fraction = 0.0;
  if (inLeapSecond(*this)) {
    // The inserted second is 23:59:60 of its own day; rounded up to its end,
    // the label is the next day's midnight.
    const long long millis = std::llround((sec - 86340.0) * 1000.0);
    if (millis < 60000 + 1000LL * leapSecondsInsertedAfter(day) &&
        JD2calendar(day + 2400000.5, 0.0, year, month, dayOfMonth, fraction) == 0) {
      return formatRecord("(I4,'-',I2.2,'-',I2.2,1X,I2.2,':',I2.2,':',I2.2,'.',I3.3)",
                          {year, month, dayOfMonth, 23, 59, millis / 1000, millis % 1000}) +
             "     ";
    }
    TYPE_T midnight = *this;
    midnight.day += 1.0;
    midnight.sec = 0.0;
    return midnight.show();
  }
  if (JD2calendar(day + 2400000.5, sec / kSecondsPerDay, year, month, dayOfMonth, fraction) != 0) {
    printFree({"error @suborutine date"});
    printFree({"Ivalid time: day = ", day, ", sec = ", sec});
    return blanks;
  }
  long long hour = static_cast<long long>(std::floor(24.0 * fraction));
  const double rest = fraction - static_cast<double>(hour) / 24.0;
  long long minute = static_cast<long long>(std::floor(1440.0 * rest));
  // Seconds rounded to the millisecond, then carried: 59.9995 s and above
  // become the next minute, and 24 h becomes the next day.
  long long millis = std::llround((rest - static_cast<double>(minute) / 1440.0) * 86400000.0);
  if (millis < 0) millis = 0;
  if (millis >= 60000) {
    millis -= 60000;
    minute += 1;
  }
  if (minute >= 60) {
    minute -= 60;
    hour += 1;
  }
  if (hour >= 24) {
    // Within half a millisecond of midnight: the date of the next day.
    hour -= 24;
    double ignored = 0.0;
    JD2calendar(day + 2400000.5, (sec + 0.001) / kSecondsPerDay, year, month, dayOfMonth, ignored);
  }
  return formatRecord("(I4,'-',I2.2,'-',I2.2,1X,I2.2,':',I2.2,':',I2.2,'.',I3.3)",
                      {year, month, dayOfMonth, hour, minute, millis / 1000, millis % 1000}) +
         "     ";
}

void TYPE_T::toUTC() {
  switch (tType) {
    case TTYPE_UTC:
      return;
    case TTYPE_TDT:
      sec -= kTTminusUTCFixed;
      if (sec < 0.0) {
        sec += kSecondsPerDay;
        day -= 1.0;
      }
      tType = TTYPE_UTC;
      refresh(*this);
      return;
    case TTYPE_UNFINISHED:
    case TTYPE_BDT:
    case TTYPE_GPST:
      printFree({"warning @toUTC."});
      printFree({"unfinished part."});
      return;
    default:
      printFree({"warning @toUTC."});
      printFree({"invalid parameter, tType = ", tType});
  }
}

void TYPE_T::toTDT() {
  switch (tType) {
    case TTYPE_UTC: {
      double ttDay = 0.0, ttSec = 0.0;
      UTC2TDT(day, sec, ttDay, ttSec);
      day = ttDay;
      sec = ttSec;
      tType = TTYPE_TDT;
      refresh(*this);
      return;
    }
    case TTYPE_TDT:
      return;
    case TTYPE_BDT:
      bdtToTt(*this);
      return;
    case TTYPE_GPST:
      gpstToBdt(*this);
      bdtToTt(*this);
      return;
    case TTYPE_UNFINISHED:
      printFree({"warning @toTDT."});
      printFree({"unfinished part."});
      return;
    default:
      printFree({"warning @toTDT."});
      printFree({"invalid parameter, tType = ", tType});
  }
}

void TYPE_T::reportUnfinished() const {
  printFree({"unfinished part."});
}

void TYPE_T::toBDST(double& week, double& sow) {
  switch (tType) {
    case TTYPE_UTC:
    case TTYPE_TDT: {
      if (tType == TTYPE_UTC) toTDT();
      double w = 0.0, s = 0.0;
      ttToBdtWeek(day, sec, w, s);
      const double wholeDays = std::floor(s / kSecondsPerDay);
      tType = TTYPE_BDT;
      day = 7.0 * w + wholeDays;
      sec = s - kSecondsPerDay * wholeDays;
      refresh(*this);
      week = w;
      sow = s;
      return;
    }
    case TTYPE_GPST:
      gpstToBdt(*this);
      [[fallthrough]];
    case TTYPE_BDT: {
      const double w = std::floor(day / 7.0);
      week = w;
      sow = (day - 7.0 * w) * kSecondsPerDay + sec;
      return;
    }
    case TTYPE_UNFINISHED:
      printFree({"warning @toBDST."});
      printFree({"unfinished part."});
      return;
    default:
      printFree({"warning @toBDST."});
      printFree({"invalid parameter, tType = ", tType});
  }
}

void TYPE_T::toGPST(double& week, double& sow) {
  if (tType != TTYPE_GPST) {
    double bdtWeek = 0.0, bdtSow = 0.0;
    toBDST(bdtWeek, bdtSow);
    if (tType != TTYPE_BDT) return;  // not convertible: left unchanged
    day -= kBDTDayMinusGPSTDay;
    sec -= kBDTminusGPST;
    if (sec >= kSecondsPerDay) {
      sec -= kSecondsPerDay;
      day += 1.0;
    }
    tType = TTYPE_GPST;
    refresh(*this);
  }
  const double w = std::floor(day / 7.0);
  week = w;
  sow = sec + (day - 7.0 * w) * kSecondsPerDay;
}

// ---------------------------------------------------------- TYPE_TIMESERIES

void TYPE_TIMESERIES::createSeries(const TYPE_T& t0, double step, std::int32_t n) {
  epochs.assign(n > 0 ? static_cast<std::size_t>(n) : 0u, TYPE_T{});
  for (std::int32_t i = 0; i < n; ++i) {
    TYPE_T& e = epochs[static_cast<std::size_t>(i)];
    e.tType = t0.tType;
    e.day = t0.day;
    const double offset = static_cast<double>(i) * step;
    e.sec = t0.sec + offset;
    if (offset >= 0.0) {
      carryWholeDays(e.day, e.sec);
    } else {
      borrowWholeDays(e.day, e.sec);
    }
    e.mjd = e.day + e.sec * kDaysPerSecond;
  }
  nEpoch = n;
  stepSec = step;
  if (n > 0) {
    tStart = epochs.front();
    tEnd = epochs.back();
  }
  spanDays = static_cast<double>(n - 1) * step / kSecondsPerDay;
}

// ------------------------------------------------------------ free routines

namespace {

// TAI - UTC at a UTC MJD from rows of leap steps: the last row (in the order
// of the rows) whose date is not after it, as synl selects it; before every
// row, the earliest row's value, so that no step is counted there.
template <class Row>
int offsetFromRows(const Row* rows, std::size_t count, double utcMJD) {
  for (std::size_t k = count; k-- > 0;)
    if (rows[k].mjd <= utcMJD) return rows[k].taiMinusUtc;
  const Row* earliest = rows;
  for (std::size_t k = 1; k < count; ++k)
    if (rows[k].mjd < earliest->mjd) earliest = rows + k;
  return earliest->taiMinusUtc;
}

// TAI - UTC at a UTC MJD by the rows that time arithmetic counts (the
// table's, or those of the default file), or the published history when
// there are none. The table is not loaded.
int offsetAt(double utcMJD) {
  const std::vector<TYPE_LEAP>& rows = leapRowsForArithmetic();
  if (!rows.empty()) return offsetFromRows(rows.data(), rows.size(), utcMJD);
  return offsetFromRows(kPublishedLeaps, kPublishedLeapCount, utcMJD);
}

bool isLeapSecondLabel(const TYPE_T& t) {
  return t.tType == TTYPE_UTC && t.sec >= kSecondsPerDay && t.day == std::floor(t.day) &&
         t.sec < kSecondsPerDay + leapSecondsInsertedAfter(t.day);
}

// Two labels of one whole day before its last second have no leap second
// between them: TAI - UTC changes only from one day to the next.
bool sameDayBeforeItsEnd(const TYPE_T& a, const TYPE_T& b) {
  return a.day == b.day && a.sec >= 0.0 && a.sec < kSecondsPerDay && b.sec >= 0.0 &&
         b.sec < kSecondsPerDay && a.day == std::floor(a.day);
}

// TAI - UTC at a less TAI - UTC at b: 0 unless a leap second lies between.
int leapSecondsBetween(const TYPE_T& a, const TYPE_T& b) {
  if (a.tType != TTYPE_UTC || b.tType != TTYPE_UTC || sameDayBeforeItsEnd(a, b)) return 0;
  return uniformOffset(a) - uniformOffset(b);
}

}  // namespace

int leapSecondsInsertedAfter(double day) {
  return offsetAt(day + 1.0) - offsetAt(day);
}

int uniformOffset(const TYPE_T& t) {
  if (t.tType != TTYPE_UTC) return kNotUtc;
  if (isLeapSecondLabel(t)) return offsetAt(t.day);
  return offsetAt(t.day + t.sec / kSecondsPerDay);
}

std::uint64_t leapSourceVersion() {
  return eopState().leapVersion;
}

double elapsedDays(const TYPE_T& a, const TYPE_T& b) {
  const int leap = leapSecondsBetween(a, b);
  const double difference = timeDifference(a, b);
  return leap == 0 ? difference : difference + leap / kSecondsPerDay;
}

double elapsedSeconds(const TYPE_T& a, const TYPE_T& b) {
  return elapsedDays(a, b) * kSecondsPerDay;
}

int taiMinusUtcAt(const TYPE_T& t) {
  return t.tType == TTYPE_UTC ? uniformOffset(t) : 0;
}

bool inLeapSecond(const TYPE_T& t) {
  return t.tType == TTYPE_UTC && t.sec >= kSecondsPerDay && isLeapSecondLabel(t);
}

double uniformMJD(const TYPE_T& t, const TYPE_T& reference) {
  const int leap = leapSecondsBetween(t, reference);
  return leap == 0 ? t.mjd : t.mjd + leap / kSecondsPerDay;
}

TYPE_T timeFromMJD(double mjd) {
  TYPE_T t;
  t.setMJD(mjd);
  return t;
}

double getMJD(const TYPE_T& t) {
  return t.day + t.sec / kSecondsPerDay;
}

TYPE_T addTime(const TYPE_T& t, double days) {
  TYPE_T r = t;
  r.sec = t.sec + days * kSecondsPerDay;
  if (days >= 0.0) {
    carryWholeDays(r.day, r.sec);
  } else {
    borrowWholeDays(r.day, r.sec);
  }
  refresh(r);
  return r;
}

TYPE_T addTime(const TYPE_T& t, double days, double seconds) {
  TYPE_T r = t;
  r.day += days;
  r.sec += seconds;
  carryWholeDays(r.day, r.sec);
  borrowWholeDays(r.day, r.sec);
  refresh(r);
  return r;
}

void destroySeries(TYPE_TIMESERIES& series) {
  std::vector<TYPE_T>().swap(series.epochs);
  series.nEpoch = 0;
}

void date2JD(TYPE_T& t, double year, double month, double day, double seconds) {
  t.tType = TTYPE_UTC;
  t.day = 0.0;
  t.sec = 0.0;
  t.mjd = 0.0;
  double sum = 0.0;
  if (!calendarDayNumber(year, month, day, sum)) return;
  t.day = sum - 679006.0;
  t.sec = seconds;
  refresh(t);
}

bool calendar2JD(double year, double month, double day, double& jd) {
  double sum = 0.0;
  if (!calendarDayNumber(year, month, day, sum)) return false;
  jd = sum + 1720994.5;
  return true;
}

bool calendar2MJD(double year, double month, double day, double seconds, double& mjdDay,
                  double& secOut) {
  double sum = 0.0;
  if (!calendarDayNumber(year, month, day, sum)) return false;
  mjdDay = sum - 679006.0;
  secOut = seconds;
  return true;
}

double ymdhms2MJD(int year, int month, int day, int hour, int minute, double seconds) {
  const long long y = year, m = month, d = day;
  const long long f = (m - 14) / 12;
  const long long jdn = d - 32075 + 1461 * (y + 4800 + f) / 4 + 367 * (m - 2 - 12 * f) / 12 -
                        3 * ((y + 4900 + f) / 100) / 4;
  return static_cast<double>(jdn - 2400001) + hour / 24.0 + minute / 1440.0 + seconds / 86400.0;
}

int JD2calendar(double dj1, double dj2, int& year, int& month, int& day, double& fraction) {
  const double dj = dj1 + dj2;
  // Also refuses parts that are not finite or too large for the day count.
  if (!(dj >= -68569.5 && dj <= 1e9) || !(std::fabs(dj1) < 1e15 && std::fabs(dj2) < 1e15)) {
    return -1;
  }
  const double d1 = std::round(dj1);
  const double f1 = dj1 - d1;
  const double d2 = std::round(dj2);
  const double f2 = dj2 - d2;
  long long jd = static_cast<long long>(d1) + static_cast<long long>(d2);
  double s = 0.5 + f1;
  if (s >= 1.0) {
    s -= 1.0;
    jd += 1;
  }
  s = s + f2;
  if (s >= 1.0) {
    s -= 1.0;
    jd += 1;
  }
  if (s < 0.0) {
    s += 1.0;
    jd -= 1;
  }
  if (s - 1.0 >= -std::ldexp(1.0, -54)) {
    s = std::fmax(s - 1.0, 0.0);
    jd += 1;
  }
  long long l = jd + 68569;
  const long long n = 4 * l / 146097;
  l -= (146097 * n + 3) / 4;
  const long long i = 4000 * (l + 1) / 1461001;
  l -= 1461 * i / 4 - 31;
  const long long k = 80 * l / 2447;
  day = static_cast<int>(l - 2447 * k / 80);
  l = k / 11;
  month = static_cast<int>(k + 2 - 12 * l);
  year = static_cast<int>(100 * (n - 49) + i + l);
  fraction = s;
  return 0;
}

void JD2calendar(double dj1, double dj2, int& year, int& month, int& day, double& fraction,
                 int& status) {
  status = JD2calendar(dj1, dj2, year, month, day, fraction);
}

double month2num(const std::string& text) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::string head = text.substr(0, 3);
  for (int i = 0; i < 12; ++i) {
    if (head == kMonths[i]) return i + 1.0;
  }
  return 0.0;
}

void month2num(const std::string& text, double& month) {
  month = month2num(text);
}

double hms2sec(const std::string& text) {
  auto columns = [&text](std::size_t first, std::size_t count) {
    return first < text.size() ? text.substr(first, count) : std::string();
  };
  int hours = 0, minutes = 0;
  double seconds = 0.0;
  {
    ListReader reader(columns(0, 2));
    if (reader.read({hours}) != ReadStatus::Ok) stopOnReadError("hours", text);
  }
  {
    ListReader reader(columns(3, 2));
    if (reader.read({minutes}) != ReadStatus::Ok) stopOnReadError("minutes", text);
  }
  {
    ListReader reader(columns(6, 6));
    if (reader.read({seconds}) != ReadStatus::Ok) stopOnReadError("seconds", text);
  }
  return hours * 3600.0 + seconds + minutes * 60.0;
}

void hms2sec(const std::string& text, double& seconds) {
  seconds = hms2sec(text);
}

// ------------------------------------------------------------ time scales

double UTC2TT_fixed(double utcMJD) {
  return utcMJD + kTTminusUTCFixedDays;
}

double UTC2TT_fixed(double utcMJD, double& ttMJD) {
  ttMJD = UTC2TT_fixed(utcMJD);
  return ttMJD;
}

double TT2UTC_fixed(double ttMJD) {
  return ttMJD - kTTminusUTCFixedDays;
}

double TT2UTC_fixed(double ttMJD, double& utcMJD) {
  utcMJD = TT2UTC_fixed(ttMJD);
  return utcMJD;
}

void TT2UTC_fixedDaySec(double day, double sec, double& utcDay, double& utcSec) {
  utcDay = day;
  utcSec = sec - kTTminusUTCFixed;
  if (utcSec < 0.0) {
    utcSec += kSecondsPerDay;
    utcDay -= 1.0;
  }
}

double daySec2MJD(double day, double sec) {
  return day + sec / kSecondsPerDay;
}

double daySec2MJD(double day, double sec, double& mjd) {
  mjd = daySec2MJD(day, sec);
  return mjd;
}

int builtinLeapSeconds(double utcMJD) {
  const BuiltinLeap& first = kPublishedLeaps[kBuiltinFirst];
  if (utcMJD < first.mjd) {
    printFree({"Out of range of this subroutine: UTC2TDT"});
    return first.taiMinusUtc;
  }
  if (!(utcMJD >= first.mjd)) return first.taiMinusUtc;  // not a number
  return publishedLeapSeconds(utcMJD);
}

int publishedLeapSeconds(double utcMJD) {
  return offsetFromRows(kPublishedLeaps, kPublishedLeapCount, utcMJD);
}

void UTC2TDT(double utcDay, double utcSec, double& ttDay, double& ttSec) {
  int leap = builtinLeapSeconds(utcDay + utcSec / kSecondsPerDay);
  // A label inside the leap second that ends its day counts that day's
  // leap seconds, not the next day's.
  if (utcSec >= kSecondsPerDay && utcDay == std::floor(utcDay) &&
      utcDay >= kPublishedLeaps[kBuiltinFirst].mjd) {
    const int dayLeap = builtinLeapSeconds(utcDay);
    if (utcSec < kSecondsPerDay + (leap - dayLeap)) leap = dayLeap;
  }
  ttSec = utcSec + leap + kTTminusTAI;
  ttDay = utcDay;
  if (ttSec >= kSecondsPerDay) {
    ttSec -= kSecondsPerDay;
    ttDay += 1.0;
  }
}

std::int32_t MJD2BDTweek(double ttMJD, std::int32_t& week, double& sow) {
  const double x = ttMJD - kBDTEpochTTMJD;
  const double w = std::floor(x / 7.0);
  week = static_cast<std::int32_t>(w);
  sow = (x - 7.0 * w) * kSecondsPerDay;
  return week;
}

double TT2BDTweek(double ttDay, double ttSec, double& week, double& sow) {
  ttToBdtWeek(ttDay, ttSec, week, sow);
  return week;
}

void BDTweek2TT(double week, double sow, double& ttDay, double& ttSec) {
  ttDay = 7.0 * week + kBDTEpochMJD;
  ttSec = sow + kTTminusBDT;
  carryWholeDays(ttDay, ttSec);
}

double BDTweek2MJD(std::int32_t week, double sow, double& ttMJD) {
  const double start = 7.0 * week + kBDTEpochTTMJD;
  ttMJD = start + sow / kSecondsPerDay;
  return start;
}

}  // namespace astro

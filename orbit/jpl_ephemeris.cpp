// orbit/jpl_ephemeris.cpp
#include "orbit/jpl_ephemeris.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>

#include "core/input_file.h"
#include "core/process.h"
#include "core/textio.h"

namespace astro {

namespace {

// Turns a date and a pair of body numbers into relative position and velocity by evaluating
// Chebyshev series stored in a binary ephemeris file. A request passes from getJplPV to
// getJplPVTwoPart, which works out the file items it needs; stateImpl then finds and checks the
// data record, and interpolateChebyshev sums the series. The file's items are the Earth-Moon
// barycentre and the geocentric Moon, so Earth and Moon proper are combined afterwards. One state
// object, reached through jpl(), holds the open file, header, current record and polynomial cache.
// Entry points that need the file call openFile first, and it returns at once when the header is
// already loaded.
constexpr const char* kDefaultFileName = "KALDO/files/JPLEPH_DE440";
constexpr int kRecordLengthUnit = 1;
constexpr int kKsize = 2036;
constexpr int kUnitNumber = 12;
// 2036 four-byte words make 1018 doubles, or 8144 bytes a record.
constexpr int kRecordWords = kKsize / 2;  // doubles read from a data record
constexpr std::size_t kRecordBytes = static_cast<std::size_t>(kKsize) * 4;
constexpr int kMaxConstants = 1000;
constexpr int kItems = 13;
// No coefficient of a planetary ephemeris comes near this (DE440's largest,
// Pluto's, is 6.2e9 km): a value beyond it is junk.
constexpr double kMaxCoefficient = 1e11;

// State shared by all functions here. The header fields are valid once opened is true, and the
// record only while currentRecord is not 0. Assigning a fresh object is how the reader is reset,
// so a new field needs an initial value that means "nothing loaded".
struct JplEphemeris {
  std::string fileName = kDefaultFileName;
  bool opened = false;
  // Set after the first request has gone through the open-only call in getJplPVTwoPart.
  bool computeStarted = false;
  InputFile file;
  std::string title[3];
  std::vector<std::string> names;
  std::vector<double> values;
  // First date, last date and interval length, all in days.
  double ss[3] = {0, 0, 0};
  int ncon = 0;
  double au = 0.0;
  double emrat = 0.0;
  int numde = 0;
  // For each item: its first word in a data record (counted from 1), the coefficients per
  // component and the number of sub-intervals. A coefficient count of 0 means the file lacks the
  // item.
  int ipt[kItems][3] = {};
  std::array<double, kRecordWords> record{};
  // The words of a data record that the pointer table refers to.
  int usedWords = 2;
  // File record number held in record, counted from 1; 0 means none, which forces a read.
  long currentRecord = 0;
  // The Sun from the last request that wanted it, in that request's units. It is stale after other
  // requests, so read it only after a stateImpl call with sunWanted set.
  double sun[6] = {0, 0, 0, 0, 0, 0};
  // Chebyshev polynomial values and their derivatives at the last normalised
  // time, kept between calls (pc[1] = 2 is never a valid time).
  double pc[kMaxChebyshevCoefficients] = {1.0, 2.0};
  double vc[kMaxChebyshevCoefficients] = {0.0, 1.0};
  // Number of leading entries of pc that are valid for the time in pc[1]; the first two need no
  // recursion.
  int np = 2;
  // Number of leading entries of vc that are valid. It is counted apart from np because
  // position-only calls extend pc but not vc.
  int nv = 3;
  double twot = 0.0;
};

// The state is built on first call and lives until the program ends. Even interpolateChebyshev,
// which takes its coefficients as an argument, writes to its cache, so calls must not overlap.
JplEphemeris& jpl() {
  static JplEphemeris state;
  return state;
}

// Little-endian decoding, independent of the host's byte order.
std::uint64_t readLe(const unsigned char* bytes, int count) {
  std::uint64_t value = 0;
  for (int k = count - 1; k >= 0; --k) value = (value << 8) | bytes[k];
  return value;
}

// The bits are copied with memcpy because reading them through a converted pointer would break the
// aliasing rules. The file must hold IEEE 64-bit doubles, as the host's double must be.
double leDouble(const unsigned char* bytes) {
  const std::uint64_t bits = readLe(bytes, 8);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

int leInt(const unsigned char* bytes) {
  const std::uint32_t bits = static_cast<std::uint32_t>(readLe(bytes, 4));
  std::int32_t value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Strips the padding of fixed-width text fields at the end only; leading blanks stay, and a field
// of nothing but padding becomes empty.
std::string trimBlanksAndNuls(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

[[noreturn]] void headerFailure(const JplEphemeris& state, const std::string& reason) {
  printLine(" ***  JPL ephemeris file " + state.fileName + ": " + reason + "  ***");
  stopProcess(kExitFailure);
}

// Reads record number, counted from 1, so record 3 starts at byte 16288. Returns false when the
// seek fails or fewer than 8144 bytes arrive; bytes may then be partly filled.
bool readRecord(JplEphemeris& state, long number, unsigned char* bytes) {
  // An end-of-file or failure flag left by an earlier read would make the seek fail, so the flags
  // are cleared first.
  state.file.clear();
  state.file.seekg(static_cast<std::streamoff>(number - 1) *
                   static_cast<std::streamoff>(kRecordBytes));
  if (!state.file) return false;
  state.file.read(reinterpret_cast<char*>(bytes), static_cast<std::streamsize>(kRecordBytes));
  return static_cast<std::size_t>(state.file.gcount()) == kRecordBytes;
}

// Item 11 (nutations) has two angles; the other items have three components.
int componentsOf(int item) { return item == 11 ? 2 : 3; }  // item counted from 0

// Opens the file and reads the header and the constants, checking every
// count and pointer against the record it refers to.
void openFile(JplEphemeris& state) {
  // The flag is set only on the last line of this function, so a failed attempt never counts as
  // open.
  if (state.opened) return;
  state.file.close();
  state.file.clear();
  state.file.open(state.fileName);
  if (!state.file) headerFailure(state, "cannot be opened");
  std::vector<unsigned char> bytes(kRecordBytes);
  if (!readRecord(state, 1, bytes.data())) headerFailure(state, "header record cannot be read");
  const unsigned char* p = bytes.data();
  // From here p walks through the packed header by fixed byte counts: three 84-byte titles, 400
  // six-byte names, three doubles, one integer, two doubles, 36 pointers, the ephemeris number and
  // three more pointers. Each step must match the field just read, or everything after it is
  // misread.
  for (int line = 0; line < 3; ++line) {
    state.title[line] = trimBlanksAndNuls(std::string(reinterpret_cast<const char*>(p) + 84 * line, 84));
  }
  p += 252;
  std::vector<std::string> names;
  for (int k = 0; k < 400; ++k) names.push_back(trimBlanksAndNuls(std::string(reinterpret_cast<const char*>(p) + 6 * k, 6)));
  p += 2400;
  for (int k = 0; k < 3; ++k) state.ss[k] = leDouble(p + 8 * k);
  p += 24;
  state.ncon = leInt(p);
  p += 4;
  state.au = leDouble(p);
  state.emrat = leDouble(p + 8);
  p += 16;
  for (int item = 0; item < 12; ++item) {
    for (int k = 0; k < 3; ++k) state.ipt[item][k] = leInt(p + 12 * item + 4 * k);
  }
  p += 144;
  state.numde = leInt(p);
  p += 4;
  // The thirteenth pointer triple (librations) lies after the ephemeris number, apart from the
  // other twelve.
  for (int k = 0; k < 3; ++k) state.ipt[12][k] = leInt(p + 4 * k);
  p += 12;

  if (state.ncon < 0 || state.ncon > kMaxConstants) {
    headerFailure(state, "number of constants out of range");
  }
  // Names beyond the 400th follow the last pointers, at byte 2856. With the limit of 1000
  // constants they end at 2856 + 6 * 600 = 6456, inside the record.
  if (state.ncon > 400) {
    const std::size_t used = static_cast<std::size_t>(p - bytes.data());
    if (used + 6 * static_cast<std::size_t>(state.ncon - 400) > kRecordBytes) {
      headerFailure(state, "constant names run past the header record");
    }
    for (int k = 400; k < state.ncon; ++k) {
      names.push_back(trimBlanksAndNuls(std::string(reinterpret_cast<const char*>(p) + 6 * (k - 400), 6)));
    }
  }
  // The comparisons are written as negated conditions, so a quotient that overflowed to infinity
  // is refused as well. A positive interval matters because stateImpl divides by it.
  if (!std::isfinite(state.ss[0]) || !std::isfinite(state.ss[1]) || !std::isfinite(state.ss[2]) ||
      !(state.ss[2] > 0.0) || !(state.ss[1] >= state.ss[0]) ||
      !((state.ss[1] - state.ss[0]) / state.ss[2] < 1e9)) {  // record numbers fit a long
    headerFailure(state, "invalid time span");
  }
  if (!std::isfinite(state.au) || !(state.au > 0.0) || !std::isfinite(state.emrat) ||
      !(state.emrat > 0.0)) {
    headerFailure(state, "invalid AU or Earth/Moon mass ratio");
  }
  state.usedWords = 2;
  for (int item = 0; item < kItems; ++item) {
    const int first = state.ipt[item][0], ncf = state.ipt[item][1], na = state.ipt[item][2];
    // An absent item uses no words, so its other two pointers are not checked.
    if (ncf == 0) continue;
    // The counts are bounded before they are multiplied.
    if (ncf < 0 || ncf > kMaxChebyshevCoefficients || na < 1 || na > kRecordWords || first < 1 ||
        static_cast<long>(first) - 1 + static_cast<long>(ncf) * componentsOf(item) * na >
            kRecordWords) {
      headerFailure(state, "pointer table reaches past the data record");
    }
    // The end of the furthest item. With first = 3, 14 coefficients, 3 components and 4
    // sub-intervals, the item ends at word 2 + 14 * 3 * 4 = 170. The start value of 2 covers the
    // two dates at the front of each record.
    state.usedWords = std::max(state.usedWords, first - 1 + ncf * componentsOf(item) * na);
  }
  // The header's span, interval and record length must agree with the
  // file's size: a whole number of records, with one per interval.
  state.file.clear();
  state.file.seekg(0, std::ios::end);
  const std::streamoff fileBytes = state.file.tellg();
  const double intervals = std::round((state.ss[1] - state.ss[0]) / state.ss[2]);
  const std::streamoff recordBytes = static_cast<std::streamoff>(kRecordBytes);
  // The 2 added here stands for the header and constants records. A failed tellg gives -1 and is
  // refused by the first test.
  if (fileBytes < 0 || fileBytes % recordBytes != 0 ||
      static_cast<double>(fileBytes / recordBytes) < intervals + 2.0) {
    headerFailure(state, "file size does not match the header's " +
                             formatI(static_cast<long long>(intervals), 0) + " records of " +
                             formatI(static_cast<long long>(kRecordBytes), 0) + " bytes");
  }
  if (!readRecord(state, 2, bytes.data())) headerFailure(state, "constants record cannot be read");
  // At least 400 values are kept, to pair with the 400 fixed name slots. The limit of 1000 needs
  // 8000 bytes, which fits in one record.
  const int count = std::max(state.ncon, 400);
  std::vector<double> values(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) values[static_cast<std::size_t>(k)] = leDouble(bytes.data() + 8 * k);
  names.resize(static_cast<std::size_t>(state.ncon > 400 ? state.ncon : 400));
  state.names = std::move(names);
  state.values = std::move(values);
  state.currentRecord = 0;
  state.opened = true;
}

bool hasCoefficients(const JplEphemeris& state, int item) { return state.ipt[item][1] > 0; }

// Interpolates item (counted from 0) of the current record.
void interpolateItem(JplEphemeris& state, int item, const double t[2], int ifl, double* out) {
  const int ncf = state.ipt[item][1];
  const int ncm = componentsOf(item);
  if (ncf <= 0) {
    std::fill(out, out + 2 * ncm, 0.0);
    return;
  }
  interpolateChebyshev(state.record.data() + (state.ipt[item][0] - 1), t, ncf, ncm,
                       state.ipt[item][2], ifl, out);
}

// The Sun is interpolated only when it is wanted: always for the record
// reader's heliocentric planets, otherwise only when the Sun is asked for.
void stateImpl(const double jd2[2], const int list[12], double pv[66], double nut[4],
               EphemerisUnits units, bool barycentric, bool sunWanted) {
  JplEphemeris& state = jpl();
  openFile(state);
  // Tested after openFile, so a zero date still loads the header; the output arrays are left as
  // they were.
  if (jd2[0] == 0.0) return;
  if (!std::isfinite(jd2[0]) || !std::isfinite(jd2[1])) {
    printLine(" ***  Requested JED is not a finite number  ***");
    stopProcess(kExitFailure);
  }
  double first[2], second[2];
  // Whole and fractional days are kept apart so that the fraction keeps its precision next to a
  // number in the millions. Taking off 0.5 and adding it back makes whole end in .5, the midnight
  // on which a Julian calendar day begins. For 2451545.0 this gives whole = 2451544.5 and fraction
  // = 0.5.
  splitJulianDate(jd2[0] - 0.5, first);
  splitJulianDate(jd2[1], second);
  double whole = first[0] + second[0] + 0.5;
  double fraction = first[1] + second[1];
  double third[2];
  // The two fractions can add up to 1 or more; the carry goes into whole so that fraction is again
  // below 1.
  splitJulianDate(fraction, third);
  whole = whole + third[0];
  fraction = third[1];
  if (whole + fraction < state.ss[0] || whole + fraction > state.ss[1]) {
    printFormatted("(' ***  Requested JED,',F12.2,' not within ephemeris limits,',2F12.2,'  ***')",
                   {jd2[0] + jd2[1], state.ss[0], state.ss[1]});
    stopProcess(kExitFailure);
  }
  // Data starts at record 3. With a first date of 2451536.5, 32-day intervals and whole =
  // 2451544.5, the quotient 8 / 32 truncates to 0 and gives record 3; with fraction 0.5, t[0] is
  // then 8.5 / 32 = 0.265625.
  long number = static_cast<long>((whole - state.ss[0]) / state.ss[2]) + 3;
  // The last date would fall in a record past the end, so it is taken as the end of the final
  // interval, with t[0] = 1.
  if (whole == state.ss[1]) number = number - 1;
  const double start = static_cast<double>(number - 3) * state.ss[2] + state.ss[0];
  double t[2];
  t[0] = ((whole - start) + fraction) / state.ss[2];
  if (number != state.currentRecord) {
    std::vector<unsigned char> bytes(kRecordBytes);
    if (!readRecord(state, number, bytes.data())) {
      state.currentRecord = 0;
      printFormatted("(2F12.2,A80)", {jd2[0], jd2[1], "ERROR RETURN IN STATE"});
      printLine(" ***  JPL ephemeris file " + state.fileName + ": record " + formatI(number, 0) +
                " cannot be read  ***");
      stopProcess(kExitFailure);
    }
    for (int k = 0; k < kRecordWords; ++k) state.record[static_cast<std::size_t>(k)] = leDouble(bytes.data() + 8 * k);
    // Every coefficient in use is a finite number of a plausible size.
    for (int k = 2; k < state.usedWords; ++k) {
      const double value = state.record[static_cast<std::size_t>(k)];
      if (std::isfinite(value) && std::fabs(value) <= kMaxCoefficient) continue;
      // The buffer has already been overwritten, so the old record number must not stay valid.
      state.currentRecord = 0;
      printLine(" ***  JPL ephemeris file " + state.fileName + ": record " + formatI(number, 0) +
                ", coefficient " + formatI(k - 1, 0) +
                (std::isfinite(value) ? " lies beyond 1e11" : " is not finite") + "  ***");
      stopProcess(kExitFailure);
    }
    // The record's first two words are the Julian dates it covers.
    const double jd = whole + fraction;
    // Catches a record that is out of place in the file. The length is compared exactly, with no
    // tolerance.
    if (!(state.record[0] <= jd && jd <= state.record[1] &&
          state.record[1] - state.record[0] == state.ss[2])) {
      state.currentRecord = 0;
      printLine(" ***  JPL ephemeris file " + state.fileName + ": record " + formatI(number, 0) +
                " does not cover JED " + formatF(jd, 0, 2) + "  ***");
      stopProcess(kExitFailure);
    }
    state.currentRecord = number;
  }
  // The file's positions are in kilometres. t[1] sets the time unit of the rates and factor the
  // length unit, so both must follow the same choice.
  double factor;
  if (units == EphemerisUnits::KmSecond) {
    t[1] = state.ss[2] * 86400.0;
    factor = 1.0;
  } else {
    t[1] = state.ss[2];
    factor = 1.0 / state.au;
  }
  if (sunWanted) {
    // Done before the planets, and scaled by the same factor, because the loop below subtracts
    // state.sun from them.
    interpolateItem(state, 10, t, 2, state.sun);
    for (double& value : state.sun) value = value * factor;
  }
  for (int item = 0; item < 10; ++item) {
    if (list[item] == 0) continue;
    double* column = pv + 6 * item;
    const int ifl = list[item] >= 2 ? 2 : 1;
    interpolateItem(state, item, t, ifl, column);
    const int count = ifl == 2 ? 6 : 3;
    // A position-only request gets zero rates in its column instead of whatever the caller had
    // there.
    if (ifl == 1) std::fill(column + 3, column + 6, 0.0);
    for (int k = 0; k < count; ++k) column[k] = column[k] * factor;
    // The tenth item, the Moon, is left out because it is relative to the Earth, not to the solar
    // system barycentre.
    if (item < 9 && !barycentric) {
      for (int k = 0; k < count; ++k) column[k] = column[k] - state.sun[k];
    }
  }
  // Angles are not multiplied by factor: they are radians in either unit system, and only their
  // rates change, through t[1]. An item the file lacks leaves the output untouched.
  if (list[10] > 0 && hasCoefficients(state, 11)) interpolateItem(state, 11, t, list[10], nut);
  if (list[11] > 0 && hasCoefficients(state, 12)) interpolateItem(state, 12, t, list[11], pv + 60);
}

// N components (at most three) of one sub-interval: each summed from the
// highest order down, side by side so that their sums overlap and stay in
// registers. With derivative values dp the rates, times scale, go to rates.
template <int N>
void sumSeries(const double* c, int ncf, const double* p, const double* dp, double scale,
               double* values, double* rates) {
  double sums[N] = {};
  double slopes[N] = {};
  // Adding the usually small high-order terms first limits rounding loss. Order 0 is left out: its
  // polynomial is 1, added last, and its derivative is 0.
  for (int k = ncf - 1; k >= 1; --k) {
    for (int m = 0; m < N; ++m) sums[m] = sums[m] + p[k] * c[m * ncf + k];
    if (dp) {
      for (int m = 0; m < N; ++m) slopes[m] = slopes[m] + dp[k] * c[m * ncf + k];
    }
  }
  // With no coefficients the result is zero and c is not read.
  for (int m = 0; m < N; ++m) values[m] = ncf > 0 ? sums[m] + p[0] * c[m * ncf] : sums[m];
  if (dp) {
    for (int m = 0; m < N; ++m) rates[m] = slopes[m] * scale;
  }
}

}  // namespace

void getJplFileParams(int& nrecl, int& ksize, int& unit, std::string& name) {
  nrecl = kRecordLengthUnit;
  ksize = kKsize;
  unit = kUnitNumber;
  name = kDefaultFileName;
}

// Works as a floor: -2.25 truncates to -2 with rest -0.25, and becomes -3 and 0.75. A negative
// whole number has no rest and is left alone.
void splitJulianDate(double x, double parts[2]) {
  const double whole = std::trunc(x);
  double rest = x - whole;
  double integer = whole;
  if (x < 0.0 && rest != 0.0) {
    integer = integer - 1.0;
    rest = rest + 1.0;
  }
  parts[0] = integer;
  parts[1] = rest;
}

void interpolateChebyshev(const double* coefficients, const double t[2], int ncf, int ncm, int na,
                          int ifl, double* out) {
  JplEphemeris& state = jpl();
  ncf = std::min(std::max(ncf, 0), kMaxChebyshevCoefficients);
  na = std::max(na, 1);
  // dt is 1 only when t[0] is 1, the very end of the interval. It keeps that point in the last
  // sub-interval: with na = 4, s = 4 gives sub = 4 and tc = 1, not a fifth sub-interval.
  const double dt = std::trunc(t[0]);
  const double s = static_cast<double>(na) * t[0];
  int sub = static_cast<int>(s - dt) + 1;
  sub = std::min(std::max(sub, 1), na);
  // Maps the place within the sub-interval to -1..1, the range of the Chebyshev polynomials. For
  // t[0] = 0.265625 and na = 4, s is 1.0625, so sub is 2 and tc is 2 * 0.0625 - 1 = -0.875.
  const double tc = 2.0 * ((s - std::trunc(s)) + dt) - 1.0;  // the fraction of s, exactly
  // Items with the same number of sub-intervals share tc within a request and reuse the
  // polynomials. A new time drops all but the entries that need no recursion.
  if (tc != state.pc[1]) {
    state.np = 2;
    state.nv = 3;
    state.pc[1] = tc;
    state.twot = tc + tc;
  }
  if (state.np < ncf) {
    for (int k = state.np; k < ncf; ++k) {
      // Recursion T[k] = 2x T[k-1] - T[k-2]; for x = 0.5 it gives -0.5 for k = 2 and -1 for k = 3.
      state.pc[k] = state.twot * state.pc[k - 1] - state.pc[k - 2];
    }
    state.np = ncf;
  }
  const double* block = coefficients + static_cast<std::ptrdiff_t>(sub - 1) * ncf * ncm;
  const bool withRates = ifl > 1;
  if (withRates) {
    // The derivative of the second polynomial is 4x. It is set on each call with rates because nv
    // starts at 3 and the loop below relies on it.
    state.vc[2] = state.twot + state.twot;
    if (state.nv < ncf) {
      for (int k = state.nv; k < ncf; ++k) {
        // The differentiated recursion, which reads pc[k-1], so pc must be extended first. For x =
        // 0.5, vc[3] is 1 * 2 + 2 * (-0.5) - 1 = 0.
        state.vc[k] = state.twot * state.vc[k - 1] + 2.0 * state.pc[k - 1] - state.vc[k - 2];
      }
      state.nv = ncf;
    }
  }
  // Chain rule from tc back to time: tc runs over a width of 2 in each sub-interval. With 4
  // sub-intervals in 32 days the factor is 8 / 32 = 0.25 per day, or 2 over 8 days.
  const double scale = withRates ? static_cast<double>(na + na) / t[1] : 0.0;
  for (int group = 0; group < ncm; group += 3) {
    const int count = std::min(3, ncm - group);
    const double* c = block + group * ncf;
    double* values = out + group;
    double* rates = withRates ? out + ncm + group : nullptr;
    if (count == 3) {
      sumSeries<3>(c, ncf, state.pc, withRates ? state.vc : nullptr, scale, values, rates);
    } else if (count == 2) {
      sumSeries<2>(c, ncf, state.pc, withRates ? state.vc : nullptr, scale, values, rates);
    } else {
      sumSeries<1>(c, ncf, state.pc, withRates ? state.vc : nullptr, scale, values, rates);
    }
  }
}

// The planets come out heliocentric, so the Sun is interpolated on each call even if no planet is
// wanted. Columns whose list entry is 0 are not written.
void STATE(const double jd2[2], const int list[12], double pv[66], double nut[4],
           EphemerisUnits units) {
  stateImpl(jd2, list, pv, nut, units, false, true);
}

void getJplPVTwoPart(const double jd2[2], int target, int centre, double pv[6],
                     EphemerisUnits units) {
  JplEphemeris& state = jpl();
  if (!state.computeStarted) {
    // The zero date makes stateImpl stop after opening the file, so header errors are reported
    // before any complaint about body numbers.
    const double zero[2] = {0.0, 0.0};
    const int none[12] = {};
    double columns[66];
    double nut[4];
    stateImpl(zero, none, columns, nut, units, false, false);
    state.computeStarted = true;
  }
  if (target < 1 || target > BODY_LIBRATIONS || centre < 1 || centre > BODY_EMB) {
    printFormatted("(' ***  Invalid body numbers: target',I0,', centre',I0,'  ***')",
                   {target, centre});
    stopProcess(kExitFailure);
  }
  if (target == centre) return;
  int list[12] = {};
  if (target == BODY_NUTATIONS) {
    // Checked here because stateImpl skips an absent item silently, and the caller would receive
    // zeros as if they were data.
    if (!hasCoefficients(state, 11)) {
      printLine(" *****  NO NUTATIONS ON THE EPHEMERIS FILE  *****");
      stopProcess(kExitFailure);
    }
    list[10] = 2;
    double columns[66] = {};
    double nut[4] = {0, 0, 0, 0};
    stateImpl(jd2, list, columns, nut, units, false, false);
    for (int k = 0; k < 4; ++k) pv[k] = nut[k];
    pv[4] = 0.0;
    pv[5] = 0.0;
    return;
  }
  if (target == BODY_LIBRATIONS) {
    if (!hasCoefficients(state, 12)) {
      printLine(" *****  NO LIBRATIONS ON THE EPHEMERIS FILE  *****");
      stopProcess(kExitFailure);
    }
    list[11] = 2;
    double columns[66] = {};
    double nut[4] = {0, 0, 0, 0};
    stateImpl(jd2, list, columns, nut, units, false, false);
    for (int k = 0; k < 6; ++k) pv[k] = columns[60 + k];
    return;
  }
  // The Earth and the Moon about each other come from the file's geocentric
  // Moon alone: the barycentre is not needed then.
  const bool earthMoon = target * centre == 30 && target + centre == 13;
  // The Earth needs the barycentre and the Moon, and so does the Moon; the barycentre needs only
  // item 3. The Sun and the solar system barycentre set no entry.
  for (int body : {target, centre}) {
    if (body <= 10) list[body - 1] = 2;
    if (body == BODY_MOON) list[BODY_EARTH - 1] = 2;
    if (body == BODY_EARTH) list[BODY_MOON - 1] = 2;
    if (body == BODY_EMB) list[BODY_EARTH - 1] = 2;
  }
  if (earthMoon) list[BODY_EARTH - 1] = 0;
  double columns[66] = {};
  double nut[4] = {0, 0, 0, 0};
  stateImpl(jd2, list, columns, nut, units, true, target == BODY_SUN || centre == BODY_SUN);
  // Indexed by body number minus 1. Row 11, the solar system barycentre, stays zero because the
  // states are already relative to it.
  double work[13][6] = {};
  for (int item = 0; item < 10; ++item) {
    for (int k = 0; k < 6; ++k) work[item][k] = columns[6 * item + k];
  }
  if (target == BODY_SUN || centre == BODY_SUN) {
    for (int k = 0; k < 6; ++k) work[10][k] = state.sun[k];
  }
  // Must come before the Earth is computed, since that step turns row 2 from the barycentre into
  // the Earth itself.
  if (target == BODY_EMB || centre == BODY_EMB) {
    for (int k = 0; k < 6; ++k) work[12][k] = work[2][k];
  }
  double* earth = work[2];
  double* moon = work[9];
  // With the Earth at zero, the Moon's row stays geocentric and the final subtraction gives the
  // relative state with the right sign for either order.
  if (earthMoon) {
    std::fill(earth, earth + 6, 0.0);
  } else {
    if (list[BODY_EARTH - 1] == 2) {
      // The Earth lies opposite the Moon, at 1 / (1 + mass ratio) of their distance from the
      // barycentre: about 4671 km for a ratio of 81.3 and a distance of 384400 km. If the Moon was
      // not requested its row is zero and nothing changes.
      for (int k = 0; k < 6; ++k) earth[k] = earth[k] - moon[k] / (1.0 + state.emrat);
    }
    if (list[BODY_MOON - 1] == 2) {
      // Uses the Earth just computed, so it must follow that step; it moves the Moon from
      // geocentric to barycentric.
      for (int k = 0; k < 6; ++k) moon[k] = moon[k] + earth[k];
    }
  }
  for (int k = 0; k < 6; ++k) pv[k] = work[target - 1][k] - work[centre - 1][k];
}

void getJplPV(double jd, int target, int centre, double pv[6], EphemerisUnits units) {
  const double jd2[2] = {jd, 0.0};
  getJplPVTwoPart(jd2, target, centre, pv, units);
}

void getJplConstants(std::vector<std::string>& names, std::vector<double>& values, double sss[3],
                     int& n) {
  JplEphemeris& state = jpl();
  openFile(state);
  n = state.ncon;
  for (int k = 0; k < 3; ++k) sss[k] = state.ss[k];
  // The stored lists hold at least 400 entries, so only the first n, the real constants, are
  // handed out.
  names.assign(state.names.begin(), state.names.begin() + state.ncon);
  values.assign(state.values.begin(), state.values.begin() + state.ncon);
}

int jplEphemerisNumber() {
  openFile(jpl());
  return jpl().numde;
}

double jplAuKm() {
  openFile(jpl());
  return jpl().au;
}

double jplEarthMoonMassRatio() {
  openFile(jpl());
  return jpl().emrat;
}

// The reset comes first because it restores the default name and would wipe out the new path. The
// new file is not touched until the next request, so a bad path shows up only then.
void setJplFileName(const std::string& path) {
  resetJplEphemeris();
  jpl().fileName = path;
}

// Replacing the whole state also drops the header, the held record and the polynomial cache, so
// nothing from the old file can mix with the next one.
void resetJplEphemeris() {
  JplEphemeris& state = jpl();
  state.file.close();
  state = JplEphemeris();
}

}  // namespace astro

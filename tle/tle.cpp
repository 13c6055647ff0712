// tle/tle.cpp
// Element-set records: parsing, formatting and the catalogue file.
#include "tle/tle.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/input_file.h"
#include "core/product_file.h"
#include "core/strings.h"
#include "core/textio.h"
#include "tle/sgp4_tle.h"
#include "tle/sgp4_util.h"
#include "core/units.h"

namespace astro {

namespace {

constexpr double kDegToRad = DEG_TO_RAD;
constexpr double kRadToDeg = RAD_TO_DEG;

// Folds an angle in degrees into [0, 360] (a node, perigee or anomaly).
double foldAngle(double degrees) {
  if (degrees < 0.0) return std::fmod(degrees, 360.0) + 360.0;
  if (degrees >= 360.0) return std::fmod(degrees, 360.0);
  return degrees;
}

// A drag-like term (B*, or the second derivative of the mean motion) as the
// five digits of a mantissa with an implied leading point and a one-digit
// power of ten: x = 0.ddddd 10^power. From 1e-10 in magnitude up the
// mantissa is normalised (digits nint(m 10^4) and power p + 1 for
// x = m 10^p, 1 <= |m| < 10); below that the field's lowest power, -9, keeps
// the value with leading zeros (3e-12 is 00300-9), so that only what rounds
// to no digit at all (below 5e-15) is written as 0.
void dragDigits(double x, long long& digits, int& power) {
  digits = 0;
  power = 0;
  if (x == 0.0 || !std::isfinite(x)) return;
  double mantissa = 0.0;
  int exponent = 0;
  TLE_splitMantissa(x, mantissa, exponent);
  digits = std::llround(mantissa * 10000.0);
  power = exponent + 1;
  if (std::llabs(digits) >= 100000) {  // 9.99995 rounds up to the next power
    digits /= 10;
    power += 1;
  }
  if (power < -9) {
    digits = std::llround(x * 1.0e14);
    power = digits == 0 ? 0 : -9;
  }
}

// The six columns of a drag-like term's digits: a sign or blank and five
// digits with their leading zeros ("-00300"), a lone 0 for zero. A positive
// second derivative keeps its written point instead of the sign (".00300").
std::string dragText(long long digits, bool point) {
  if (digits == 0) return point ? ".00000" : formatI(0, 6);
  if (point && digits > 0) return formatF(static_cast<double>(digits) * 1e-5, 6, 5);
  return formatI(digits, 6, 5);
}

// A field of an element line that a record reads: one it cannot be without,
// or one that reads 0 when blank (the drag terms).
struct RequiredField {
  std::size_t first, last;  // columns, from 1
  const char* name;
  bool blankIsZero = false;
};
constexpr RequiredField kLine1Fields[] = {
    {3, 7, "catalogue number"},
    {19, 20, "epoch year"},
    {21, 32, "epoch day"},
    {34, 43, "first derivative of the mean motion", true},
    {45, 52, "second derivative of the mean motion", true},
    {54, 61, "B*", true},
};
constexpr RequiredField kLine2Fields[] = {
    {3, 7, "catalogue number"},
    {9, 16, "inclination"},
    {18, 25, "right ascension of the ascending node"},
    {27, 33, "eccentricity"},
    {35, 42, "argument of perigee"},
    {44, 51, "mean anomaly"},
    {53, 63, "mean motion"},
};

// "the inclination (columns 9-16, "200.0000")"
std::string describe(const RequiredField& field, const std::string& line) {
  return std::string("the ") + field.name + " (columns " + std::to_string(field.first) + "-" +
         std::to_string(field.last) + ", \"" +
         trimString(fixedColumns(line, field.first, field.last)) + "\")";
}

// Whether an element line holds every required field: its line number in
// column 1, no blank field (but a drag term, which reads 0), and no end
// inside one of its fields (a line cut there would read a shorter number).
// False with the fault.
template <std::size_t count>
bool requiredFieldsPresent(const std::string& line, char number,
                           const RequiredField (&fields)[count], std::string& fault) {
  const std::string prefix = std::string("line ") + number + ": ";
  if (line.empty() || line[0] != number) {
    fault = prefix + "column 1 does not hold " + number;
    return false;
  }
  for (const RequiredField& field : fields) {
    if (!field.blankIsZero && trimString(fixedColumns(line, field.first, field.last)).empty()) {
      fault = prefix + describe(field, line) + " is blank";
      return false;
    }
  }
  const std::size_t end = trimRight(line).size();
  for (const RequiredField& field : fields) {
    if (end >= field.first && end < field.last) {
      fault = prefix + "the line ends at column " + std::to_string(end) + ", inside " +
              describe(field, line);
      return false;
    }
  }
  return true;
}

// Whether the values of two element lines are those of an orbit: angles in
// their ranges, 0 <= e < 1, a positive mean motion, a day of the epoch's
// year, no negative count, and one catalogue number in both lines. False
// with the fault and its line (1 or 2).
bool plausibleFields(const TleLineFields& fields, const std::string& text1,
                     const std::string& text2, std::string& fault, int& faultLine) {
  auto refuse = [&](int line, const RequiredField& field, const std::string& why) {
    const std::string& text = line == 1 ? text1 : text2;
    fault = "line " + std::to_string(line) + ": " + describe(field, text) + " " + why;
    faultLine = line;
    return false;
  };
  const auto& one = kLine1Fields;
  const auto& two = kLine2Fields;
  if (fields.catalogueNumber < 0) return refuse(1, one[0], "is negative");
  if (fields.epochYear < 0 || fields.epochYear > 99) return refuse(1, one[1], "is not 00-99");
  const double daysInYear = fields.epochYear % 4 == 0 ? 366.0 : 365.0;
  if (!(fields.epochDay >= 1.0 && fields.epochDay < daysInYear + 1.0))
    return refuse(1, one[2], "is not a day of the year");
  if (fields.ephemerisType < 0 || fields.elementSetNumber < 0) {
    fault = "line 1: a negative ephemeris type or element-set number";
    faultLine = 1;
    return false;
  }
  int number2 = 0;
  if (readFormatted(fixedColumns(text2, 3, 7), "(I5)", {number2}) != ReadStatus::Ok ||
      number2 != fields.catalogueNumber)
    return refuse(2, two[0], "is not the catalogue number of line 1 (" +
                                 std::to_string(fields.catalogueNumber) + ")");
  if (!(fields.inclinationDeg >= 0.0 && fields.inclinationDeg <= 180.0))
    return refuse(2, two[1], "is outside 0-180 deg");
  if (!(fields.nodeDeg >= 0.0 && fields.nodeDeg <= 360.0))
    return refuse(2, two[2], "is outside 0-360 deg");
  if (!(fields.eccentricity >= 0.0 && fields.eccentricity < 1.0))
    return refuse(2, two[3], "is outside 0-1");
  if (!(fields.argPerigeeDeg >= 0.0 && fields.argPerigeeDeg <= 360.0))
    return refuse(2, two[4], "is outside 0-360 deg");
  if (!(fields.meanAnomalyDeg >= 0.0 && fields.meanAnomalyDeg <= 360.0))
    return refuse(2, two[5], "is outside 0-360 deg");
  if (!(fields.meanMotionRevPerDay > 0.0)) return refuse(2, two[6], "is not positive");
  if (fields.revolutionNumber < 0) {
    fault = "line 2: the revolution number (columns 64-68) is negative";
    faultLine = 2;
    return false;
  }
  return true;
}

// Whether a catalogue line starts element line 1 or 2 ("1 " or "2 ").
bool startsElementLine(const std::string& line, char number) {
  return line.size() >= 2 && line[0] == number && line[1] == ' ';
}

// Whether a line is an element line rather than a name: it starts as one and
// runs beyond the 24 columns of a name.
bool looksLikeElementLine(const std::string& line) {
  return (startsElementLine(line, '1') || startsElementLine(line, '2')) &&
         trimRight(line).size() > 24;
}

// One object of a catalogue file: its name in 100 columns, then its two
// element lines in 69.
void writeRecord(std::ostream& out, const TYPE_TLE& record) {
  out << fixedWidth(record.name, 100) << '\n' << fixedWidth(record.line1, 69) << '\n'
      << fixedWidth(record.line2, 69) << '\n';
}

}  // namespace

void TLE_splitMantissa(double x, double& mantissa, int& power) {
  mantissa = 0.0;
  power = 0;
  if (x == 0.0 || !std::isfinite(x)) return;
  mantissa = x;
  while (std::fabs(mantissa) >= 10.0) {
    mantissa *= 0.1;
    ++power;
  }
  while (std::fabs(mantissa) < 1.0) {
    mantissa *= 10.0;
    --power;
  }
}

void TLE_calendarToJd(int year, int month, int day, int hour, int minute, double second,
                      double& jd, double& fraction) {
  calendarToJd(year, month, day, hour, minute, second, jd, fraction);
}

void TLE_dayOfYearToCalendar(int year, double dayOfYear, int& month, int& day, int& hour,
                             int& minute, double& second) {
  dayOfYearToCalendar(year, dayOfYear, month, day, hour, minute, second);
}

bool TLE_parseLines(TYPE_TLE& record, std::string* fault, int* faultLine) {
  const std::string text1 = fixedWidth(record.line1, 69);
  const std::string text2 = fixedWidth(record.line2, 69);
  TleLineFields fields;
  std::string why;
  int line = 0;
  bool good = false;
  if (!requiredFieldsPresent(text1, '1', kLine1Fields, why))
    line = 1;
  else if (!requiredFieldsPresent(text2, '2', kLine2Fields, why))
    line = 2;
  else
    good = readTleLineFields(text1, text2, fields, why, &line) &&
           plausibleFields(fields, text1, text2, why, line);
  if (!good) {
    if (fault) *fault = why;
    if (faultLine) *faultLine = line;
    return false;
  }
  record.catalogueNumber = fields.catalogueNumber;
  record.designator = fields.designator;
  record.epochYear = fields.epochYear;
  record.epochDay = fields.epochDay;
  record.ndot = fields.ndotRevPerDay2 * kRevPerDay2ToRadPerMin2;
  record.nddot = 0.0;
  record.bstar = fields.bstarMantissa * std::pow(10.0, fields.bstarPower);
  record.ephemerisType = fields.ephemerisType;
  record.elementSetNumber = fields.elementSetNumber;
  record.inclination = fields.inclinationDeg * kDegToRad;
  record.raan = fields.nodeDeg * kDegToRad;
  record.eccentricity = fields.eccentricity;
  record.argPerigee = fields.argPerigeeDeg * kDegToRad;
  record.meanAnomaly = fields.meanAnomalyDeg * kDegToRad;
  record.meanMotion = fields.meanMotionRevPerDay * kRevPerDayToRadPerMin;
  record.revolutionNumber = fields.revolutionNumber;
  record.semiMajorAxis =
      std::pow(fields.meanMotionRevPerDay * 0.058672956351761854, -2.0 / 3.0);
  tleApsisHeights(record.semiMajorAxis, record.eccentricity, record.meanMotion,
                  record.apogeeHeight, record.perigeeHeight);
  tleEpochToJd(record.epochYear, record.epochDay, record.epochJd, record.epochFraction);
  return true;
}

int TLE_checksum(const std::string& line) {
  int sum = 0;
  for (std::size_t i = 0; i < line.size() && i < 68; ++i) {
    const char c = line[i];
    if (c >= '0' && c <= '9') sum += c - '0';
    if (c == '-') sum += 1;
  }
  return sum % 10;
}

void TLE_formatLines(TYPE_TLE& record) {
  const double inclination = [&] {
    const double i = record.inclination * kRadToDeg;
    if (i < 0.0) return std::fmod(i, 180.0) + 180.0;
    if (i > 180.0) return std::fmod(i, 180.0);
    return i;
  }();
  const double raan = foldAngle(record.raan * kRadToDeg);
  const double argPerigee = foldAngle(record.argPerigee * kRadToDeg);
  const double meanAnomaly = foldAngle(record.meanAnomaly * kRadToDeg);

  long long bstarDigits = 0, nddotDigits = 0;
  int bstarPower = 0, nddotPower = 0;
  dragDigits(record.bstar, bstarDigits, bstarPower);
  dragDigits(record.nddot * 475234113.59331, nddotDigits, nddotPower);
  const std::string nddotText = dragText(nddotDigits, true);
  const std::string bstarText = dragText(bstarDigits, false);

  long long eccentricityDigits;
  if (record.eccentricity < 0.0 || !std::isfinite(record.eccentricity))
    eccentricityDigits = 0;
  else if (record.eccentricity >= 1.0)
    eccentricityDigits = 9900000;
  else
    eccentricityDigits = std::min<long long>(std::llround(record.eccentricity * 1.0e7), 9999999);

  std::string line1 = formatRecord(
      "(I1,1X,I5.5,1X,A10,I2,F12.8,1X,F10.8,1X,A6,I2,1X,A6,I2,1X,I1,1X,I4)",
      {1, record.catalogueNumber, fixedWidth(record.designator, 10),
       record.epochYear, record.epochDay, record.ndot * 330023.68999535416, nddotText,
       nddotPower, bstarText, bstarPower, record.ephemerisType, record.elementSetNumber});
  std::string line2 = formatRecord(
      "(I1,1X,I5.5,1X,F8.4,1X,F8.4,1X,I7.7,1X,F8.4,1X,F8.4,1X,F11.8,I5)",
      {2, record.catalogueNumber, inclination, raan, eccentricityDigits, argPerigee, meanAnomaly,
       record.meanMotion * 229.1831180523293, record.revolutionNumber});
  line1 = fixedWidth(line1, 68);
  line2 = fixedWidth(line2, 68);
  record.line1 = line1 + static_cast<char>('0' + TLE_checksum(line1));
  record.line2 = line2 + static_cast<char>('0' + TLE_checksum(line2));
}

int TLE_readFile(int n, std::vector<TYPE_TLE>& records, const std::string& fileName) {
  const std::string path = trimRight(fileName);
  if (n < 0) n = 0;
  if (static_cast<int>(records.size()) < n) records.resize(static_cast<std::size_t>(n));
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    printLine("ERROR: TLE file not found: " + path);
    return 0;
  }
  InputFile in(path);
  const std::string where = "TLE file " + path + ", ";

  // A window of the next three lines with their numbers in the file.
  std::deque<std::pair<long, std::string>> window;
  long lastRead = 0;
  auto fill = [&] {
    std::string line;
    while (window.size() < 3 && readTextLine(in, line)) window.emplace_back(++lastRead, line);
  };

  // Lines that belong to no element set, reported once per run of them
  // (blank lines silently).
  long skippedFirst = 0, skippedLast = 0, skippedLines = 0;
  bool skippedText = false;
  auto flushSkipped = [&] {
    if (skippedFirst == 0) return;
    if (skippedText)
      printLine("ERROR: " + where + "line" +
                (skippedLast > skippedFirst
                     ? "s " + std::to_string(skippedFirst) + "-" + std::to_string(skippedLast)
                     : " " + std::to_string(skippedFirst)) +
                ": not part of an element set (a name line, then a line starting \"1 \" and one "
                "starting \"2 \" with its catalogue number); skipped");
    skippedFirst = 0;
    skippedText = false;
  };
  auto skip = [&] {
    if (skippedFirst == 0) skippedFirst = window.front().first;
    skippedLast = window.front().first;
    if (!trimRight(window.front().second).empty()) {
      skippedText = true;
      ++skippedLines;
    }
    window.pop_front();
  };

  int count = 0, refused = 0;
  // Element sets without a name line (a two-line catalogue has none): one
  // warning for them all, after the reading.
  long nameless = 0, firstNameless = 0;
  // Takes the object whose name line (none when nameAt < 0) and two element
  // lines stand at these places of the window, and drops them from it.
  auto take = [&](int nameAt, int firstAt) {
    const long line1Number = window[static_cast<std::size_t>(firstAt)].first;
    TYPE_TLE candidate;
    if (nameAt >= 0) candidate.name = trimRight(window[static_cast<std::size_t>(nameAt)].second.substr(0, 100));
    candidate.line1 = fixedWidth(window[static_cast<std::size_t>(firstAt)].second, 69);
    candidate.line2 = fixedWidth(window[static_cast<std::size_t>(firstAt) + 1].second, 69);
    for (int k = 0; k < firstAt + 2; ++k) window.pop_front();
    if (nameAt < 0 && nameless++ == 0) firstNameless = line1Number;
    std::string fault;
    int faultLine = 1;
    if (!TLE_parseLines(candidate, &fault, &faultLine)) {
      printLine("ERROR: " + where + "line " + std::to_string(line1Number + faultLine - 1) + ": " +
                fault + "; object skipped");
      ++refused;
      return;
    }
    for (int k = 0; k < 2; ++k) {
      const std::string& line = k == 0 ? candidate.line1 : candidate.line2;
      const int sum = TLE_checksum(line);
      if (line[68] != ' ' && line[68] != static_cast<char>('0' + sum))
        printLine("WARNING: " + where + "line " + std::to_string(line1Number + k) +
                  ": checksum column 69 holds '" + line.substr(68, 1) + "', the line sums to " +
                  std::to_string(sum));
    }
    records[static_cast<std::size_t>(count++)] = std::move(candidate);
  };

  // Each object is a name line, a line starting "1 " and one starting "2 "
  // with the same catalogue number. After a missing or extra line the next
  // such pair is found again; a pair without a name line before it is read
  // without a name.
  fill();
  while (count < n && !window.empty()) {
    const bool pairAfterName = window.size() == 3 && startsElementLine(window[1].second, '1') &&
                               startsElementLine(window[2].second, '2');
    const bool pairFirst = window.size() >= 2 && startsElementLine(window[0].second, '1') &&
                           startsElementLine(window[1].second, '2');
    if (pairAfterName && !looksLikeElementLine(window[0].second)) {
      flushSkipped();
      take(0, 1);
    } else if (pairFirst) {
      flushSkipped();
      take(-1, 0);
    } else {
      skip();
    }
    fill();
  }
  flushSkipped();
  if (nameless == 1)
    printLine("WARNING: " + where + "line " + std::to_string(firstNameless) +
              ": element lines without a name line before them; read without a name");
  else if (nameless > 1)
    printLine("WARNING: TLE file " + path + ": " + std::to_string(nameless) +
              " element sets without a name line before them, the first at line " +
              std::to_string(firstNameless) + "; read without names");
  if (refused > 0 || skippedLines > 0)
    printLine("WARNING: " + where + "objects read: " + std::to_string(count) +
              ", refused: " + std::to_string(refused) +
              ", lines skipped: " + std::to_string(skippedLines));
  if (count < n) {
    printFree({"WARNING: insufficient data in TLE file. @subroutine TLE_readFile"});
    printFree({"Objects number in file is", count, ", while need ", n});
  }
  return count;
}

bool TLE_writeFile(int n, const std::vector<TYPE_TLE>& records, const std::string& fileName) {
  const std::string path = trimRight(fileName);
  ProductFile product(path);
  const int count = std::max(0, std::min<int>(n, static_cast<int>(records.size())));
  for (int i = 0; i < count; ++i) writeRecord(product.stream(), records[static_cast<std::size_t>(i)]);
  if (product.commit()) return true;
  printLine("ERROR: cannot write the TLE file " + path + ": " + product.failure());
  return false;
}

bool TLE_appendFile(const TYPE_TLE& record, const std::string& fileName) {
  const std::string path = trimRight(fileName);
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    printLine("ERROR: TLE file not found: " + path);
    return false;
  }
  // The file is written again whole, the earlier objects first, so that it is
  // either the old catalogue or the old one with this object.
  InputFile in(path);
  std::string earlier((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    printLine("ERROR: cannot read the TLE file " + path);
    return false;
  }
  ProductFile product(path);
  product.stream() << earlier;
  if (!earlier.empty() && earlier.back() != '\n') product.stream() << '\n';
  writeRecord(product.stream(), record);
  if (product.commit()) return true;
  printLine("ERROR: cannot write the TLE file " + path + ": " + product.failure());
  return false;
}

}  // namespace astro

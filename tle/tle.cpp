// tle/tle.cpp
// Element-set records: parsing, formatting and the catalogue file.
#include "tle/tle.h"

#include <cmath>
#include <filesystem>
#include <fstream>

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

bool TLE_parseLines(TYPE_TLE& record, std::string* fault) {
  TleLineFields fields;
  std::string why;
  if (!readTleLineFields(record.line1, record.line2, fields, why)) {
    if (fault) *fault = why;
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
  std::ifstream in(path);
  int count = 0;
  long lineNumber = 0;
  std::string nameLine, line1, line2;
  while (count < n) {
    if (!readTextLine(in, nameLine)) break;
    ++lineNumber;
    if (!readTextLine(in, line1) || !readTextLine(in, line2)) break;
    lineNumber += 2;
    TYPE_TLE& record = records[static_cast<std::size_t>(count)];
    TYPE_TLE candidate;
    candidate.name = trimRight(nameLine.substr(0, 100));
    candidate.line1 = fixedWidth(line1, 69);
    candidate.line2 = fixedWidth(line2, 69);
    std::string fault;
    if (!TLE_parseLines(candidate, &fault)) {
      printLine("ERROR: TLE file " + path + ", object at line " + std::to_string(lineNumber - 2) +
                " skipped: " + fault);
      continue;
    }
    record = std::move(candidate);
    ++count;
  }
  if (count < n) {
    printFree({"WARNING: insufficient data in TLE file. @subroutine TLE_readFile"});
    printFree({"Objects number in file is", count, ", while need ", n});
  }
  return count;
}

bool TLE_writeFile(int n, const std::vector<TYPE_TLE>& records, const std::string& fileName) {
  const std::string path = trimRight(fileName);
  std::ofstream out(path, std::ios::trunc);
  if (!out) {
    printLine("ERROR: cannot write the TLE file " + path);
    return false;
  }
  const int count = std::min<int>(n, static_cast<int>(records.size()));
  for (int i = 0; i < count; ++i) writeRecord(out, records[static_cast<std::size_t>(i)]);
  out.flush();
  if (!out) {
    printLine("ERROR: cannot write the TLE file " + path);
    return false;
  }
  return true;
}

bool TLE_appendFile(const TYPE_TLE& record, const std::string& fileName) {
  const std::string path = trimRight(fileName);
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    printLine("ERROR: TLE file not found: " + path);
    return false;
  }
  std::ofstream out(path, std::ios::app);
  writeRecord(out, record);
  out.flush();
  if (!out) {
    printLine("ERROR: cannot write the TLE file " + path);
    return false;
  }
  return true;
}

}  // namespace astro

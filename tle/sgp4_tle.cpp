// tle/sgp4_tle.cpp
#include "tle/sgp4_tle.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>

#include "core/filedef.h"
#include "core/strings.h"
#include "core/textio.h"
#include "tle/sgp4_util.h"
#include "core/units.h"

namespace astro {

namespace {

constexpr double kDegToRad = DEG_TO_RAD;

// Copies the value's bytes in host order. memcpy is needed because the record layout is packed and
// puts doubles at odd offsets such as 175, where a cast pointer would be misaligned. The caller
// must keep offset + sizeof(T) within the buffer, and T must be trivially copyable.
template <typename T>
void put(std::string& buffer, std::size_t offset, const T& value) {
  std::memcpy(&buffer[offset], &value, sizeof(T));
}

// Asks one console question and reads the answer free-format; false when the
// answer does not read.
bool ask(const std::string& prompt, std::initializer_list<InputTarget> targets) {
  printFree({prompt});
  ListReader reader(std::cin);
  return reader.read(targets) == ReadStatus::Ok;
}

}  // namespace

bool openSgp4RecordFile() {
  if (unitIsOpen(kSgp4RecordUnit)) return true;
  return openFixedUnit(kSgp4RecordUnit, kSgp4RecordFile, true);
}

void closeSgp4RecordFile() {
  if (unitIsOpen(kSgp4RecordUnit)) closeFixedUnit(kSgp4RecordUnit);
}

void tleEpochToJd(int twoDigitYear, double epochDay, double& jd, double& fraction) {
  // The pivot maps 57 to 1957 and 56 to 2056. In that span every year divisible by four is a leap
  // year, 2000 included, so testing the two digits alone gives the right February.
  const int year = twoDigitYear >= 57 ? 1900 + twoDigitYear : 2000 + twoDigitYear;
  dayOfYearToJd(year, twoDigitYear % 4 == 0, epochDay, jd, fraction);
}

void tleApsisHeights(double semiMajorAxis, double eccentricity, double meanMotion,
                     double& apogeeHeight, double& perigeeHeight) {
  if (std::fabs(eccentricity - 1.0) > 1.0e-6) {
    // The semi-major axis counts from the Earth's centre in Earth radii, so subtracting 1 leaves
    // the height above the surface: a = 1.1 and e = 0.01 give 0.111 at apogee and 0.089 at
    // perigee.
    apogeeHeight = semiMajorAxis * (1.0 + eccentricity) - 1.0;
    perigeeHeight = semiMajorAxis * (1.0 - eccentricity) - 1.0;
  } else {
    apogeeHeight = 999999.9;
    perigeeHeight = 8.0 * std::pow(meanMotion * meanMotion, -1.0 / 3.0);
  }
}

void dayOfYearToJd(int year, bool leapYear, double epochDay, double& jd, double& fraction) {
  // Index 0 is a filler so that months index from 1.
  double lengths[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (leapYear) lengths[2] = 29;
  const double whole = std::trunc(epochDay);
  int month = 1;
  double before = 0.0;
  // The strict comparison keeps a month's last day in that month: day 31 stays in January. Day 60
  // becomes 1 March in a common year and 29 February in a leap year. The bound on month stops the
  // walk at the end of the table; day 366 of a common year becomes 32 December, which the formula
  // below still turns into 1 January.
  while (whole > before + lengths[month] && month < 12) {
    before += lengths[month];
    ++month;
  }
  const double day = whole - before;
  // The integer divisions are part of the formula: (month + 9) / 12 is 0 for January and February
  // and 1 from March on. For 1 January 2000 the terms are 734000 - 3500 + 30 + 1 + 1721013.5 =
  // 2451544.5. The result is for 0 h, hence the half day.
  jd = 367.0 * year - std::trunc(7.0 * (static_cast<double>(year) + (month + 9) / 12) * 0.25) +
       static_cast<double>(275 * month / 9) + day + 1721013.5;
  fraction = epochDay - whole;
  if (std::fabs(fraction) > 1.0) {
    const double carry = std::trunc(fraction);
    jd += carry;
    fraction -= carry;
  }
}

bool readTleLineFields(const std::string& line1, const std::string& line2, TleLineFields& out,
                       std::string& fault, int* faultLine) {
  const std::string text1 = fixedWidth(line1, 69);
  const std::string text2 = fixedWidth(line2, 69);
  int lineNumber = 0;
  // F6.5 supplies the decimal point that the element lines leave out: a B* field of 11606 reads as
  // 0.11606, and its power of ten follows as a separate I2 field. Column 8 is skipped by the 1X
  // before the designator.
  if (readFormatted(text1, "(I1,1X,I5,1X,A10,I2,D12.0,1X,D10.0,1X,F6.5,I2,1X,F6.5,I2,1X,I1,1X,I4)",
                    {lineNumber, out.catalogueNumber, out.designator, out.epochYear, out.epochDay,
                     out.ndotRevPerDay2, out.nddotMantissa, out.nddotPower, out.bstarMantissa,
                     out.bstarPower, out.ephemerisType, out.elementSetNumber}) != ReadStatus::Ok ||
      !std::isfinite(out.epochDay) || !std::isfinite(out.ndotRevPerDay2) ||
      !std::isfinite(out.nddotMantissa) || !std::isfinite(out.bstarMantissa)) {
    fault = "unreadable field in line 1: " + trimRight(text1);
    if (faultLine) *faultLine = 1;
    return false;
  }
  if (readFormatted(text2, "(I1,7X,D8.0,1X,D8.0,1X,F7.7,1X,D8.0,1X,D8.0,1X,D11.0,I5)",
                    {lineNumber, out.inclinationDeg, out.nodeDeg, out.eccentricity,
                     out.argPerigeeDeg, out.meanAnomalyDeg, out.meanMotionRevPerDay,
                     out.revolutionNumber}) != ReadStatus::Ok ||
      !std::isfinite(out.inclinationDeg) || !std::isfinite(out.nodeDeg) ||
      !std::isfinite(out.eccentricity) || !std::isfinite(out.argPerigeeDeg) ||
      !std::isfinite(out.meanAnomalyDeg) || !std::isfinite(out.meanMotionRevPerDay)) {
    fault = "unreadable field in line 2: " + trimRight(text2);
    if (faultLine) *faultLine = 2;
    return false;
  }
  // Powers of ten beyond what a double holds cannot come from a real set.
  if (std::abs(out.bstarPower) > 99 || std::abs(out.nddotPower) > 99) {
    fault = "unreadable field in line 1: " + trimRight(text1);
    if (faultLine) *faultLine = 1;
    return false;
  }
  return true;
}

std::string sgp4RecordBytes(const TYPE_SGP4REC& rec, double stepMinutes) {
  // 811 is the end of the last field: the 79 doubles from offset 175 take 632 bytes and end at
  // 807, where the four-byte irez follows. Adding or resizing a field shifts every later offset.
  std::string buffer(811, '\0');
  // Padding to 12 characters guarantees that the copy below has 12 bytes to read, even for an
  // empty designator.
  const std::string designator = fixedWidth(rec.designator, 12);
  std::memcpy(&buffer[0], designator.data(), 12);
  const int integers[5] = {rec.catalogueNumber, rec.elementSetNumber, rec.ephemerisType,
                           rec.revolutionNumber, rec.epochYear};
  for (int i = 0; i < 5; ++i) put(buffer, 12 + 4 * i, integers[i]);
  const double reals[12] = {rec.bstar, rec.ecco,  rec.inclo,        rec.nodeo,
                            rec.argpo, rec.noKozai, rec.mo,         rec.ndot,
                            rec.nddot, rec.apogeeHeight, rec.perigeeHeight, rec.semiMajorAxis};
  for (int i = 0; i < 12; ++i) put(buffer, 32 + 8 * i, reals[i]);
  // The step belongs to the run, not to the satellite record, so it comes in as an argument and
  // sits between the elements and the epoch.
  put(buffer, 128, stepMinutes);
  put(buffer, 136, rec.epochJd);
  put(buffer, 144, rec.epochFraction);
  put(buffer, 152, rec.reserved);
  put(buffer, 160, rec.noUnkozai);
  put(buffer, 168, rec.isimp);
  buffer[172] = rec.init;
  buffer[173] = rec.method;
  buffer[174] = rec.operationMode;
  const std::array<double, 79> model = rec.modelQuantities();
  for (int i = 0; i < 79; ++i) put(buffer, 175 + 8 * i, model[i]);
  put(buffer, 807, rec.irez);
  return buffer;
}

void initSgp4FromTle(int recordNumber, char runType, char inputType, int gravityCode,
                     const std::string& line1, const std::string& line2, double& startMinutes,
                     double& stopMinutes, double& stepMinutes, int& status) {
  status = 0;
  const double tumin = sgp4Constants(gravityCode).tumin;

  // The fields are parsed into a local first, so a line that does not read leaves the shared
  // record and the caller's times unchanged.
  TleLineFields fields;
  std::string fault;
  if (!readTleLineFields(line1, line2, fields, fault)) {
    printLine("ERROR: two-line element set skipped, " + fault);
    status = kSgp4BadElementLines;
    return;
  }

  // This is the shared record, so each successful read replaces the satellite before it. The
  // prepareSgp4 overload called below works on the same one. operationMode is not set here and
  // must be in the record before this call.
  TYPE_SGP4REC& rec = sgp4Record();
  rec.catalogueNumber = fields.catalogueNumber;
  rec.designator = fields.designator;
  rec.epochYear = fields.epochYear;
  rec.ephemerisType = fields.ephemerisType;
  rec.elementSetNumber = fields.elementSetNumber;
  rec.revolutionNumber = fields.revolutionNumber;
  rec.nddot = fields.nddotMantissa * std::pow(10.0, fields.nddotPower) * kRevPerDay3ToRadPerMin3;
  rec.bstar = fields.bstarMantissa * std::pow(10.0, fields.bstarPower);
  rec.inclo = fields.inclinationDeg * kDegToRad;
  rec.nodeo = fields.nodeDeg * kDegToRad;
  rec.argpo = fields.argPerigeeDeg * kDegToRad;
  rec.noKozai = fields.meanMotionRevPerDay * kRevPerDayToRadPerMin;
  // Kepler's third law in model units: the mean motion times tumin is radians per time unit, and
  // its -2/3 power is the axis in Earth radii. 15.5 revolutions per day give about 0.0676 rad/min
  // and an axis near 1.065. noKozai must be converted before this line, and the apsis heights
  // below need both values.
  rec.semiMajorAxis = std::pow(rec.noKozai * tumin, -2.0 / 3.0);
  rec.mo = fields.meanAnomalyDeg * kDegToRad;
  rec.ndot = fields.ndotRevPerDay2 * kRevPerDay2ToRadPerMin2;
  rec.ecco = fields.eccentricity;
  tleApsisHeights(rec.semiMajorAxis, rec.ecco, rec.noKozai, rec.apogeeHeight, rec.perigeeHeight);
  tleEpochToJd(fields.epochYear, fields.epochDay, rec.epochJd, rec.epochFraction);
  // The sum resolves only about 40 microseconds, enough for the start and stop offsets; the record
  // keeps day and fraction apart.
  const double epochFull = rec.epochJd + rec.epochFraction;

  if (runType == 'c') {
    startMinutes = -1440.0;
    stopMinutes = 1440.0;
    stepMinutes = 10.0;
  } else if (runType == 'v') {
    // The fields after column 69 of a 69-character line are blank.
    startMinutes = 0.0;
    stopMinutes = 0.0;
    stepMinutes = 0.0;
  } else if (inputType == 'M') {
    ask("input start min from epoch", {startMinutes});
    ask("input stop min from epoch", {stopMinutes});
    ask("input time step in minutes", {stepMinutes});
  } else if (inputType == 'E') {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double second = 0.0, jd = 0.0, fraction = 0.0;
    // An answer that does not read skips the assignment, so startMinutes keeps the caller's value;
    // the stop question works the same way.
    if (ask("input start y m d h m s ", {year, month, day, hour, minute, second})) {
      calendarToJd(year, month, day, hour, minute, second, jd, fraction);
      // Days become minutes from epoch, negative before it: a start six hours earlier gives -0.25
      // * 1440 = -360.
      startMinutes = (jd + fraction - epochFull) * 1440.0;
    }
    if (ask("input stop  y m d h m s ", {year, month, day, hour, minute, second})) {
      calendarToJd(year, month, day, hour, minute, second, jd, fraction);
      stopMinutes = (jd + fraction - epochFull) * 1440.0;
    }
    ask("input time step in minutes ", {stepMinutes});
  } else if (inputType == 'D') {
    int year = 0;
    double dayOfYear = 0.0, jd = 0.0, fraction = 0.0;
    if (ask("input start y dayofyr ", {year, dayOfYear}) && std::isfinite(dayOfYear)) {
      // The typed year is used as it stands, without the two-digit pivot of the element lines, so
      // it has to be given in full.
      dayOfYearToJd(year, year % 4 == 0, dayOfYear, jd, fraction);
      startMinutes = (jd + fraction - epochFull) * 1440.0;
    }
    if (ask("input stop  y dayofyr ", {year, dayOfYear}) && std::isfinite(dayOfYear)) {
      dayOfYearToJd(year, year % 4 == 0, dayOfYear, jd, fraction);
      stopMinutes = (jd + fraction - epochFull) * 1440.0;
    }
    ask("input time step in minutes ", {stepMinutes});
  }

  int modelError = 0;
  // Subtracting the 1950 base before adding the fraction keeps the small fraction from being
  // rounded against a seven-digit Julian date.
  prepareSgp4(gravityCode, rec.bstar, rec.ecco, rec.epochJd - 2433281.5 + rec.epochFraction,
              rec.argpo, rec.inclo, rec.mo, rec.noKozai, rec.nodeo, modelError);

  // Storing comes after the preparation so that the file receives the model quantities, and it
  // happens even when the model reported an error. A record number below 1 or a closed unit skips
  // it.
  if (recordNumber >= 1) {
    if (std::iostream* file = unitStream(kSgp4RecordUnit)) {
      std::string bytes = sgp4RecordBytes(rec, stepMinutes);
      // Zero padding from 811 to 4400 bytes keeps the records equally long, which the seek below
      // relies on.
      bytes.resize(kSgp4RecordBytes, '\0');
      // A failure flag left by earlier use of the stream would make seekp and write do nothing.
      file->clear();
      // Records count from 1, so record 3 starts at byte 8800. The cast comes before the product
      // so that large record numbers do not overflow int.
      file->seekp(static_cast<std::streamoff>(recordNumber - 1) * kSgp4RecordBytes);
      file->write(bytes.data(), kSgp4RecordBytes);
    }
  }

  if (modelError > 0) printFree({"# *** SGP4 Model Error ***", modelError});
  status = modelError;
}

}  // namespace astro

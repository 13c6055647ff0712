// tle/sgp4_tle.h
// Set-up of the SGP4/SDP4 satellite record from one two-line element set:
// the two lines are read by their fixed columns into the record, converted to
// the model's units, the epoch and the run's start, stop and step are
// settled, the model is prepared, and the whole record is stored as one
// 4400-byte binary record of the record file "Sgp4Rec.bak".
#pragma once

#include <string>

#include "tle/sgp4.h"

namespace astro {

// Status of a set-up whose element lines do not read (no model run).
constexpr int kSgp4BadElementLines = 10;

constexpr const char* kSgp4RecordFile = "Sgp4Rec.bak";
constexpr int kSgp4RecordUnit = 15;
constexpr int kSgp4RecordBytes = 4400;

// Element-set rates in revolutions per day (squared, cubed) to radians per
// minute (squared, cubed).
constexpr double kRevPerDayToRadPerMin = 0.004363323129985824;
constexpr double kRevPerDay2ToRadPerMin2 = 3.0300855069346002e-6;
constexpr double kRevPerDay3ToRadPerMin3 = 2.104226046482361e-9;

// Opens "Sgp4Rec.bak" in the working directory on unit 15 (created when
// missing, content kept). False when it cannot be opened; true when it is
// open already.
bool openSgp4RecordFile();
// Closes it when open.
void closeSgp4RecordFile();

// The record's 811 data bytes, little-endian, in the record-file layout.
std::string sgp4RecordBytes(const TYPE_SGP4REC& rec, double stepMinutes);

// Reads the element lines (each taken as its first 69 characters) into the
// component's record, sets it up with the gravity code and writes it as
// record recordNumber (from 1) of the record file when that file is open.
// Run type 'c': start -1440, stop 1440, step 10 minutes. Run type 'v': the
// start, stop and step fields after column 69 of line 2 (blank, so 0, in a
// 69-character line). Other run types ask on the console by input type: 'M'
// minutes from epoch, 'E' calendar dates, 'D' year and day of year; any other
// input type leaves start, stop and step as they are.
// status: 0, the model's error code (printed as "# *** SGP4 Model Error ***"
// and the code), or kSgp4BadElementLines when a field does not read (the
// fault is printed with the line, and neither the model nor the file is
// touched).
void initSgp4FromTle(int recordNumber, char runType, char inputType, int gravityCode,
                     const std::string& line1, const std::string& line2, double& startMinutes,
                     double& stopMinutes, double& stepMinutes, int& status);

}  // namespace astro

namespace astro {

// The raw fields of the two element lines as printed (degrees, revolutions
// per day, mantissas and powers).
struct TleLineFields {
  int catalogueNumber = 0;
  std::string designator;  // columns 9-18
  int epochYear = 0;
  double epochDay = 0.0;
  double ndotRevPerDay2 = 0.0;
  double nddotMantissa = 0.0;
  int nddotPower = 0;
  double bstarMantissa = 0.0;
  int bstarPower = 0;
  int ephemerisType = 0;
  int elementSetNumber = 0;
  double inclinationDeg = 0.0, nodeDeg = 0.0, eccentricity = 0.0, argPerigeeDeg = 0.0,
         meanAnomalyDeg = 0.0, meanMotionRevPerDay = 0.0;
  int revolutionNumber = 0;
};

// Reads both lines (each cut or padded to 69 characters) by their fixed
// layouts. False, with a message naming the line and its text in fault (and
// the line, 1 or 2, in faultLine when given), when a field does not read as a
// finite number of its kind.
bool readTleLineFields(const std::string& line1, const std::string& line2, TleLineFields& out,
                       std::string& fault, int* faultLine = nullptr);

// The epoch of a two-digit year (57..99 -> 19yy, else 20yy) and a day of the
// year with fraction: Julian date of 0 h of the day and the day fraction.
void tleEpochToJd(int twoDigitYear, double epochDay, double& jd, double& fraction);

// The same for a full year, with a 29-day February when leapYear is set.
void dayOfYearToJd(int year, bool leapYear, double dayOfYear, double& jd, double& fraction);

// Heights of apogee and perigee above the Earth, in Earth radii, from the
// semi-major axis (Earth radii), the eccentricity and the mean motion
// (radians per minute). A parabolic orbit (|e - 1| <= 1e-6) gets an apogee
// of 999999.9 and its perigee from the mean motion.
void tleApsisHeights(double semiMajorAxis, double eccentricity, double meanMotion,
                     double& apogeeHeight, double& perigeeHeight);

}  // namespace astro

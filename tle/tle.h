// tle/tle.h
// Catalogues of two-line element sets: the record of one element set with
// its parsed fields and ephemeris table, the parser and formatter of the two
// element lines, the catalogue file (three lines an object: name, line 1,
// line 2), prediction with SGP4/SDP4 into ephemerides and product files,
// the fit of an element set to an ephemeris, and searches and orbit classes.
//
// Ephemeris tables (eph) are rows x 7: modified Julian date (UTC), position
// in Earth radii of 6378.1363 km, velocity in units of 7.905366149846076
// km/s. Catalogues are vectors of records (record i of the text is index
// i - 1).
#pragma once

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/matrix.h"

namespace astro {

// One two-line element set.
struct TYPE_TLE {
  std::string name;   // the name line, at most 100 characters
  std::string line1;  // 69 characters
  std::string line2;  // 69 characters
  int catalogueNumber = 0;
  std::string designator;  // columns 9-18 of line 1
  int epochYear = 0;       // two digits
  double epochDay = 0.0;   // day of the year with fraction
  double ndot = 0.0;       // rad/min^2
  double nddot = 0.0;      // rad/min^3
  double bstar = 0.0;      // 1/Earth radii
  int ephemerisType = 0;
  int elementSetNumber = 0;
  double inclination = 0.0;  // rad
  double raan = 0.0;         // rad
  double eccentricity = 0.0;
  double argPerigee = 0.0;   // rad
  double meanAnomaly = 0.0;  // rad
  double meanMotion = 0.0;   // rad/min
  int revolutionNumber = 0;
  double apogeeHeight = 0.0;   // Earth radii above the surface
  double perigeeHeight = 0.0;  // Earth radii above the surface
  double semiMajorAxis = 0.0;  // Earth radii
  double epochJd = 0.0;        // Julian date of 0 h of the epoch day
  double epochFraction = 0.0;  // fraction of the epoch day
  int frameFlag = 1;           // frame of eph: 1 inertial (J2000), 2 TEME of date
  std::optional<Matrix> eph;   // absent until a routine allocates it
};

constexpr int TLE_FRAME_INERTIAL = 1;
constexpr int TLE_FRAME_TEME = 2;

// ------------------------------------------------------------ records and files

// Fills the parsed fields from line 1 and line 2 (name, lines, frame flag and
// eph untouched). The second derivative is stored as 0; the semi-major axis
// uses the WGS-84 ke. False, with the record's parsed fields unchanged, when
// the lines are not those of an orbit: a line that does not start with its
// number, a required field that is blank (line 1: catalogue number, epoch;
// line 2: catalogue number, the five angles and eccentricity, mean motion;
// a blank first or second derivative or B* reads 0), a line that ends
// inside one of these fields, a field that does not read, a value out of its range
// (inclination 0-180 deg, node, perigee and anomaly 0-360 deg, 0 <= e < 1,
// mean motion above 0, epoch day from 1 to the end of its year, no negative
// number) or two different catalogue numbers. fault then says why, naming
// the field's columns, and faultLine which line (1 or 2). The checksum in
// column 69 is not looked at here.
bool TLE_parseLines(TYPE_TLE& record, std::string* fault = nullptr, int* faultLine = nullptr);

// Rewrites line 1 and line 2 from the numeric fields (derived fields are not
// recomputed); column 8 is blank and column 69 holds the checksum.
void TLE_formatLines(TYPE_TLE& record);

// The checksum of columns 1-68: digits summed, each '-' counting 1, mod 10.
int TLE_checksum(const std::string& line);

// Reads up to n objects into records (resized to n when shorter) and
// returns how many were read. A missing file prints "ERROR: TLE file not
// found: " and the name and reads nothing (no file is made). An object is a
// name line, then a line starting "1 " and one starting "2 " with its
// catalogue number. Lines that belong to no object (a missing or an extra
// line) are reported with the file and their line numbers and passed over
// up to the next such pair, so that the damage costs only the object it
// touches; a pair without a name line before it is read without a name,
// and after the reading one warning says how many were (all of them in a
// two-line catalogue), with the line of the first. An object that
// TLE_parseLines refuses is reported with the file, the line and the reason
// and skipped. A checksum in column 69 that does not match its line is a
// warning naming the line (the object is read). A refused object or a
// skipped line ends the reading with a count line (objects read, refused,
// lines skipped); fewer than n objects print the two-line warning with the
// count read.
int TLE_readFile(int n, std::vector<TYPE_TLE>& records, const std::string& fileName);

// Writes the three lines of records 1..n (100, 69, 69 characters), replacing
// the file; appends one record to an existing file (its earlier content and
// the record are written again whole). Either way the file is written to a
// temporary file beside it and put in place complete, so that it is the new
// catalogue or the one before. False, with a message naming the file, when
// it cannot be written (or, to append, does not exist).
bool TLE_writeFile(int n, const std::vector<TYPE_TLE>& records, const std::string& fileName);
bool TLE_appendFile(const TYPE_TLE& record, const std::string& fileName);

// Copies of the calendar routines of tle/sgp4_util.h.
void TLE_calendarToJd(int year, int month, int day, int hour, int minute, double second,
                      double& jd, double& fraction);
void TLE_dayOfYearToCalendar(int year, double dayOfYear, int& month, int& day, int& hour,
                             int& minute, double& second);

// x = mantissa 10^power with 1 <= |mantissa| < 10 (0 and 0 for x = 0).
void TLE_splitMantissa(double x, double& mantissa, int& power);

// ------------------------------------------------------ prediction and products

// Prediction status: 0, or the first failure of the call.
constexpr int TLE_PREDICTION_FAILED = 1101;        // a propagation failed
constexpr int TLE_PREDICTION_UNREASONABLE = 1102;  // |r| >= 500000 km or |v| >= 80 km/s
constexpr int TLE_PREDICTION_FRAME_FAILED = 1103;  // the frame conversion failed
constexpr int TLE_PREDICTION_BAD_LINES = 1104;     // element lines that do not read
constexpr int TLE_PREDICTION_FILE_FAILED = 1105;   // an ephemeris file not written

// The status of the last TLE_orbitPrediction call.
int tlePredictionStatus();

// Propagates objects 1..n (WGS-72 constants, operation mode 'i') to the nT
// times: modified Julian dates (UTC) when |t(1)| > 1e4, else days from each
// object's epoch. Each record's eph becomes the rows computed, in the
// inertial frame (frame mode 1) or TEME of date (mode 2, frame flag := 2);
// any other mode leaves eph and the flag alone. An object whose propagation
// fails, gives an unreasonable state or cannot be converted to the inertial
// frame keeps only the rows before it (with a warning naming its catalogue
// number); one whose element lines do not read has no eph. An error that an
// object's conversion raises is reported with that object and ended there,
// so that the next object is computed as if it were the first (an error
// pending before the call is left to the caller). save writes
// "files/output/ephTLE/Eph_<number 5 digits>.txt" for each object (whole or
// not at all) and ends with the count line " <w> objects written, <f>
// failed."; release then drops eph. Returns the call's status (0 or the
// first failure).
int TLE_orbitPrediction(int n, std::vector<TYPE_TLE>& records, int nT,
                        const std::vector<double>& times, int frameMode, bool save,
                        bool release);

// TEME of date to the inertial frame (J2000), rows of eph layout (m x 7);
// column 1 is copied. Returns the rows converted: all m, or the rows before
// a failed conversion.
int TLE_temeToInertial(int m, const Matrix& input, Matrix& output);

// The ephemeris file: one line per row of eph (modified Julian date, date and
// time, position km, velocity km/s). saveEph writes it whole or not at all
// (a temporary file beside it, put in place complete): false, with a message
// naming the file, when there is no eph or the file cannot be written. readEph: eph := the rows of
// the file; a missing or empty file prints two warning lines and leaves eph
// with no rows; a file that is not a regular file (a folder, a FIFO, a
// device) or cannot be opened, and a line that does not read, are refused
// with the file (and line) named (eph then holds no rows) and false returned.
bool TLE_saveEph(const TYPE_TLE& record, const std::string& fileName);
bool TLE_readEph(TYPE_TLE& record, const std::string& fileName);

// Writes the state at epoch of objects 1..n to "files/output/TLEPV0.txt" and
// sets each eph to that one row (frame mode 1 inertial, 2 TEME). An object
// whose lines do not read, whose state at epoch fails or is unreasonable, or
// whose state cannot be converted gets a warning with its catalogue number
// and no line (its eph is released); an error it raised is reported and
// ended there, so that the next object is computed as if it were the first.
// The file is put in place whole after the last object, followed by the
// line " <w> objects written, <f> failed."; until then the earlier file
// stays. Returns the number of lines written; -1 for an invalid frame mode,
// a file that cannot be written, or objects of which none could be written
// (the earlier file then stays). n = 0 writes an empty file and returns 0.
int TLE_savePV0(int n, std::vector<TYPE_TLE>& records, int frameMode);

// TLE_savePV0 in the inertial frame, then each eph row as Keplerian
// elements; save writes "files/output/TLEkpl0.txt" (whole or not at all)
// for the objects with a state. The line " <w> objects written, <f> failed."
// comes last, once that file is in place (or after the state file without
// save), and not at all when a file could not be written. Returns the number
// of objects with elements, or -1 when TLE_savePV0 failed or the file could
// not be written.
int TLE_saveKpl0(int n, std::vector<TYPE_TLE>& records, bool save);

// Columns 2-7 of every eph row of records 1..n become Keplerian elements
// (Earth radii, radians); rows that are not elliptic become zeros.
void TLE_ephToKepler(int n, std::vector<TYPE_TLE>& records);

// -------------------------------------------- fit, search and classification

// Result of a fit.
struct TleFitResult {
  int status = 0;       // 0, a prediction status, or one of the TLE_FIT_ codes below
  int corrections = 0;  // corrections applied
  double rms = 0.0;     // residual RMS (Earth radii and velocity units) of the elements returned
  // The RMS that the check fit from the reference's own state reached; not-a-
  // number when none was made (an RMS within the RMS test, a failed fit, no
  // start through the reference).
  double checkRms = std::numeric_limits<double>::quiet_NaN();
};
constexpr int TLE_FIT_BAD_INPUT = 1201;      // no reference rows of 7 columns
constexpr int TLE_FIT_SINGULAR = 1202;       // the normal matrix is singular
constexpr int TLE_FIT_NOT_CONVERGED = 1203;  // not confirmed at the least-squares minimum
constexpr int TLE_FIT_MAX_CORRECTIONS = 11;  // corrections a fit applies at the most

// Adjusts mean motion, eccentricity, inclination, node, argument of perigee,
// mean anomaly (and B* when at least 1e-7) so that the prediction matches the
// reference (nT x 7, inertial frame) by differential correction, at most
// maxCorrections corrections (11, which is also the largest taken); it stops
// early when the RMS before a correction is at most 1e-5 or the
// correction's norm at most 1e-6. Each partial column is divided by the
// step that the perturbed element lines actually carry. A correction that
// raises the RMS (or whose prediction fails) is computed again with the
// normal equations' diagonal raised by 1e-3, 1e-2, ... 1e3 times itself,
// and the last of these is taken when none lowers the RMS.
// The fit returns 0 when the RMS of the elements returned is at most 1e-5,
// or when a check fit reaches the same RMS within a ratio of 1.1 either way:
// a second fit, in non-singular elements (smooth at e = 0 and i = 0), from
// elements that Newton's method finds through the reference's state nearest
// the epoch (to within 3 half diagonals of the cell of the lines' last
// digits; none for a reference farther from the epoch than its own span).
// That start depends on the reference alone, so a fit at its minimum gets
// the same status from every start, and a fit that settled at a far minimum
// (a start 50 km off in semi-major axis against a day that SGP4 cannot
// reproduce) or stalled short of it does not get 0. Otherwise the fit ends
// with TLE_FIT_NOT_CONVERGED and a warning naming the object and both RMS.
// After either end the record holds the elements (and lines) with the lowest
// RMS met, result.rms is their RMS, and the record has no eph. A failed
// prediction returns its status at once with the elements of the last
// completed correction and the record's eph as at entry; a singular normal
// matrix returns TLE_FIT_SINGULAR the same way.
TleFitResult TLE_fitToEph(TYPE_TLE& record, int nT, const Matrix& reference,
                          int maxCorrections = TLE_FIT_MAX_CORRECTIONS);

// The first record with the catalogue number (found 1), else a new record
// and found 0 with the warning (and a stop when stopAfterWarning is set).
void TLE_find(int n, const std::vector<TYPE_TLE>& records, int catalogueNumber,
              TYPE_TLE& result, int& found);

constexpr int kTleSelectionSize = 10000;

// Records whose name holds the text (ignoring case), at most 10000.
void TLE_findString(int n, const std::vector<TYPE_TLE>& records, const std::string& text,
                    int& count, std::vector<TYPE_TLE>& selection, int* found = nullptr);

// Records of an orbit class keyword ("geo", "sso", "gto", "gyo"; "leo",
// "cmeo", "emeo", "gso", "heo" select nothing), at most 10000.
void TLE_findType(int n, const std::vector<TYPE_TLE>& records, const std::string& keyword,
                  int& count, std::vector<TYPE_TLE>& selection, int& found);

// Orbit class 1 to 6 from the semi-major axis, eccentricity and inclination.
void TLE_orbitClass(const TYPE_TLE& record, int& orbitClass);

// sqrt(sum of squares / n); not-a-number for n = 0.
double TLE_rms(int n, const double* values, double& result);

}  // namespace astro

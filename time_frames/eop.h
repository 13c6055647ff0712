// time_frames/eop.h
// Earth-orientation and leap-second tables for the whole process: loaded
// from the IERS files on first use (or given explicitly), with lookups that
// set the current polar motion, UT1 - UTC and TAI - UTC at a UTC date.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "time_frames/time.h"

namespace astro {

constexpr int kMaxEopRows = 10000;
constexpr int kMaxLeapRows = 50;
constexpr double kArcsecondsToRadiansEop = 4.848136811121129e-06;

extern const char* const kDefaultEopFile;   // "KALDO/files/EOP20170101_20230426.txt"
extern const char* const kDefaultLeapFile;  // "KALDO/files/leap.txt"

// Bounds of a plausible Earth-orientation row, far outside what the Earth
// does (the pole stays within 0.6 arcseconds, UTC keeps |UT1 - UTC| below
// 0.9 s): a file value beyond them is junk, and the file is refused. The
// columns the library does not use (length of day, nutation offsets) are
// not read.
constexpr double kMaxPoleArcseconds = 10.0;
constexpr double kMaxUT1MinusUTCSeconds = 2.0;

// One Earth-orientation row: UTC MJD (whole day), xp and yp (arcseconds),
// UT1 - UTC (seconds). Rows of files are daily within each file; the rows of
// several files make one table, interpolated across days that no file covers
// as between any two rows.
struct EopRow {
  double mjd = 0.0;
  double xp = 0.0;
  double yp = 0.0;
  double dUT1 = 0.0;
  bool fromFile = false;
};

// One leap-second row: the date at 0h UTC from which TAI - UTC holds.
struct TYPE_LEAP {
  std::int32_t year = 0;
  std::int32_t month = 0;
  std::int32_t day = 0;
  std::int32_t taiMinusUtc = 0;
  double mjd = 0.0;
};

// A load of a table that was asked for and failed: the file, why it was not
// taken (the error's message and detail) and the line refused (0 when no
// one line is at fault). No file named: no failure.
struct TableFailure {
  std::string file;
  std::string reason;
  int line = 0;
  bool failed() const { return !file.empty(); }
};

// The component's state. The current values are those of the last
// successful syne / synl lookup.
struct EopState {
  std::vector<EopRow> eopTable;
  std::vector<TYPE_LEAP> leapTable;
  bool eopLoaded = false;
  bool leapLoaded = false;
  bool eopPermissive = true;
  bool eopFullWarned = false;
  bool leapFullWarned = false;
  // The last failed load of each table. It stands (a lookup raises 3016
  // naming it; a default file is not tried again) until the same file loads
  // or the table is emptied.
  TableFailure eopFailure;
  TableFailure leapFailure;
  // The layout of the EOP rows: the last FORMAT line read, kept for a file
  // without one.
  std::string eopFormat;
  // The EOP rows are in order of their dates, so a lookup may bisect.
  bool eopAscending = true;
  // Where the EOP rows come from: the files that added rows, in the order
  // read, and whether rows were given (adeo, reop).
  std::vector<std::string> eopFiles;
  bool eopRowsGiven = false;
  // A date outside the EOP table has been said. Once per table: a table that
  // gains rows, or is emptied, says it again.
  bool eopOutsideWarned = false;

  double eopXp = 0.0;        // radians
  double eopYp = 0.0;        // radians
  double eopDUT1 = 0.0;      // seconds
  double eopXpRate = 0.0;    // radians per day
  double eopYpRate = 0.0;    // radians per day
  double eopDUT1Rate = 0.0;  // seconds per day
  // The rows of the default leap-second file that time arithmetic takes
  // while the table holds none (leapRowsForArithmetic), and whether that file
  // has been looked at.
  std::vector<TYPE_LEAP> defaultLeapRows;
  bool defaultLeapRowsRead = false;

  std::int32_t leapTAIminusUTC = 0;
  std::int32_t leapRow = 0;  // from 1
  // A number that every change of the leap-second rows renews (never one
  // used before in the process, also across resetEop), so that values worked
  // out from the rows can tell that they still hold.
  std::uint64_t leapVersion = 1;
};

// The one state of the component.
EopState& eopState();

// Back to the start state (empty tables, nothing loaded): for tests.
void resetEop();

// Reads both files (seop, then slps); sets the permissive flag when given.
void eint(const std::string& eopFile, const std::string& leapFile);
void eint(const std::string& eopFile, const std::string& leapFile, bool permissive);

// The first step of every lookup: loads the default file of each table that
// is not loaded yet (checking in as eint). True, with an error pending, when
// the tables cannot serve: the load of this call failed (its own error), a
// failed load is on record (error 3016, naming that file, its line and why;
// a default file is not tried twice in a process), or a table is to be
// loaded while an error of another routine is pending (left as it is: the
// load is tried again once that error has been handled).
bool loadDefaultTablesOnce();

// Merge the rows of an EOP / leap-second file into its table, in date order.
// A row of a date the table holds must agree with it and adds nothing (a
// file read twice leaves the table as it was). Each row must read
// completely, be finite and plausible (EOP: its MJD its date, one day after
// the row before it; leap: in date order). An EOP file without a FORMAT line
// is read with the layout of the one before. A file that is missing, refused
// (error 8, naming the file and line) or, for an empty table, without rows
// (4001 / 4002) leaves the table as it was and the failure on record.
void seop(const std::string& file);
void slps(const std::string& file);

// Append one row (dropped, with one warning per process, when the table is
// full).
void adeo(double mjd, double xp, double yp, double dUT1);
void adls(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t taiMinusUtc);

// Append n rows given column by column (n x 4: MJD, xp, yp, UT1 - UTC;
// n x 5 for leaps: unused, year, month, day, TAI - UTC), or with n = 0 empty
// the table and forget its failed load. A null values pointer with n not 0
// changes nothing.
void reop(std::int32_t n, const double* values = nullptr);
void rlps(std::int32_t n, const double* values = nullptr);

// Earth orientation at one UTC date, as the table gives it.
struct EopValues {
  double xp = 0.0;        // radians
  double yp = 0.0;        // radians
  double dUT1 = 0.0;      // seconds
  double xpRate = 0.0;    // radians per day
  double ypRate = 0.0;    // radians per day
  double dUT1Rate = 0.0;  // seconds per day
};

enum class EopLookupStatus {
  Found,         // values interpolated between two rows
  OutsideTable,  // before the first or after the last row (values zero)
  NoRows,        // empty table, or no pair of rows brackets the date
  SameDates      // the bracketing rows carry the same date
};

struct EopLookup {
  EopLookupStatus status = EopLookupStatus::NoRows;
  EopValues values;
  std::size_t row = 0;  // first row of the bracketing pair (from 0)
};

// The pure lookup behind syne: interpolates the loaded table at a UTC MJD
// without loading anything, touching the error heap or writing state.
EopLookup lookupEop(double utcMJD);

// Whether a lookup's values may be used, as syne decides: outside a strict
// table error 3005 is raised, and coincident rows raise 1008 through the
// interpolation (routine dlin); both give false. Any other outcome is usable
// (its values are zero unless found); a date outside a permissive table is
// said once (warnDateOutsideEopTable).
bool eopLookupUsable(const EopLookup& lookup, double utcMJD);

// The EOP table as one text: the files that gave its rows (joined by " + ",
// "given rows" for rows given, "of given rows" for those alone) and the
// dates of its first and last rows, as in
// "KALDO/files/EOP20170101_20230426.txt (2017-01-01 to 2022-11-29)".
// Empty without rows.
std::string describeEopTable();

// Says once per table (the first time, with the table's state) that a date
// outside the EOP table takes zero polar motion and UT1 - UTC:
// "WARNING[syne]: UTC 2024-04-10 (MJD 60410.250000) lies after the
// Earth-orientation table <describeEopTable()>: zero polar motion and
// UT1 - UTC = 0 are used for dates outside it." ("before" for a date before
// its first row). Nothing for a date inside the table or without rows.
void warnDateOutsideEopTable(double utcMJD);

// For a report on the first count dates (UTC): appends the free-format line
// " Earth Orientation: dates after the table <describeEopTable()> use zero
// polar motion and UT1 - UTC = 0" ("before", or "before and after") when
// any of them lies outside the permissive EOP table; nothing when all lie
// inside, the table holds no rows or is strict (such a date is an error).
void appendEopCoverageLine(std::vector<std::string>& lines, const std::vector<TYPE_T>& dates,
                           std::size_t count);

// The explicit load of both reference tables (the default files of those not
// loaded yet, as the first lookup would). Returns the name of the file that
// failed (now, or before: then with error 3016), with its error pending, or
// an empty text when both are loaded. Under a pending error of another
// routine nothing loads: the name of the first table still to load.
std::string loadReferenceTables();

// The failed load of either table on record (the EOP table's first), or none.
TableFailure referenceTableFailure();

// One text for a failed load: "<file>, line <n>: <reason>" (no line part
// when no one line is at fault).
std::string describeTableFailure(const TableFailure& failure);

// Sets the current polar motion (radians), UT1 - UTC (seconds) and their
// daily rates at a UTC MJD by linear interpolation between the rows that
// bracket it (daily rows, or the last and first rows of two files that leave
// days between them); UT1 - TAI is interpolated so that a leap second between
// two rows does not leak into the days before it. Outside the table: zeros
// (permissive, said once per table) or error 3005. Loads the default files on
// first use.
void syne(double utcMJD);

// Sets the current TAI - UTC and its row at a UTC MJD. Errors 3012 (no
// table) and 3004 (before the first row). Loads the default files on first
// use.
void synl(double utcMJD);

// Sets the polar motion and its rates to 0; UT1 - UTC is untouched.
void clearPolarMotion();

// The leap-second rows that time arithmetic (time.h) counts: the table's when
// it holds any; otherwise those of the default leap-second file, read the
// first time they are needed (again after resetEop) without a message and
// without touching the error heap or loading the table, so that an interval
// has one length before and after the table loads from that file. Empty
// when the table holds no rows and the file is missing, is no regular file,
// cannot be read or holds a row that slps refuses: then the published
// history built into time.cpp serves. As slps keeps them, no more than
// kMaxLeapRows rows.
const std::vector<TYPE_LEAP>& leapRowsForArithmetic();

// TAI - UTC of the leap table at a UTC MJD without touching the error heap
// or the current values; 0 before the first row or without a table.
int leapSecondsAt(double utcMJD);

// How many dates the tables were looked up at since the counts were last
// set to zero: Earth-orientation interpolations (lookupEop, and so syne and
// the resolved instant) and leap-second row searches (synl and the resolved
// instant). Lets tests check that a date is resolved once.
struct EopLookupCounts {
  long eop = 0;
  long leap = 0;
};
EopLookupCounts& eopLookupCounts();

}  // namespace astro

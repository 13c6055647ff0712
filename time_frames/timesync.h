// time_frames/timesync.h
// One instant in the four scales UT1, UTC, TT and TDB, from any one of
// them, through the leap-second and Earth-orientation tables and a
// seven-term series for TDB - TT; week-and-seconds counts of GPS and BeiDou
// time to day and seconds; ISO 8601 date-time texts to MJD; the same
// synchronisation on (day, seconds) pairs.
#pragma once

#include <string>

namespace astro {

// Modified Julian dates of one instant.
struct TYPE_TIMESET {
  double ut1 = 0.0;
  double utc = 0.0;
  double tt = 0.0;
  double tdb = 0.0;
};

// A day number and seconds, with no time-system code.
struct TYPE_DAYSEC {
  double day = 0.0;
  double sec = 0.0;
};

struct TYPE_TIMESET2 {
  TYPE_DAYSEC ut1;
  TYPE_DAYSEC utc;
  TYPE_DAYSEC tt;
  TYPE_DAYSEC tdb;
};

// A week count: startEpoch <= 0 takes the epoch of the named system
// ("gps"/"gpst" MJD 44244, "beidou"/"bd"/"bdt" MJD 53736, any case).
struct TYPE_WEEKSEC {
  int week = 0;
  double startEpoch = 0.0;
  double weekOffset = 0.0;
  double sow = 0.0;
  std::string system;
};

// Fills the three other members of ts from the one named by system ("tt",
// "utc", "ut1" or "tdb", blanks around it allowed, case-sensitive). Loads the
// default tables on first use. Routine code synt: another name raises 3001;
// a TT or TDB before the first leap row raises 3004; a failed load of the
// tables and errors of the table lookups return at once with the error
// pending, ts unchanged.
void synt(const std::string& system, TYPE_TIMESET& ts);

// The same on (day, seconds) pairs: every pair takes the day of the given
// one and the offsets go into the seconds, which are not normalised.
void syt2(const std::string& system, TYPE_TIMESET2& ts2);

// TDB - TT in seconds at a TT (or TDB) MJD.
double calTDBminusTT(double ttMJD);

// Day and seconds of a week count. Routine code wtod: an unknown system
// without a start epoch raises 3024 and leaves ds zero.
void wtod(TYPE_DAYSEC& ds, const TYPE_WEEKSEC& ws);

// MJD of an ISO 8601 text: "yyyy-mm-ddThh:mm:ss", "yyyy-mm-dd",
// "yyyymmddThhmmss" (the two with time of day may end in a fraction of
// seconds of any number of digits, ".5" or ".250") or the ordinal date
// "yyyy-ddd"; separators must match. Any other text warns (routine code
// is2m) and gives 0.
double is2m(const std::string& text);

// ds moved by the seconds, with whole days carried (0 <= sec < 86400).
void addSeconds(TYPE_DAYSEC& ds, double seconds);

// b - a in seconds.
double diffSeconds(const TYPE_DAYSEC& a, const TYPE_DAYSEC& b);

// True when every pair agrees within tolDay in day and tolSec in seconds.
bool isSameTimeSet2(const TYPE_TIMESET2& a, const TYPE_TIMESET2& b, double tolDay = 1e-11,
                    double tolSec = 1e-6);

}  // namespace astro

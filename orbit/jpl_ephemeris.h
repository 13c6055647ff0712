// orbit/jpl_ephemeris.h
// Reader of JPL's binary planetary and lunar ephemeris (the DE4xx layout: a
// header record, a record of constant values, then one record of Chebyshev
// coefficients per time interval; little-endian, 8144-byte records). The file
// opens on first use and stays open; the current data record is kept and
// re-read only when a date falls in another interval. Dates are Julian dates
// in the file's time scale (TDB). Failures print a line and stop the program
// with status 1.
#pragma once

#include <string>
#include <vector>

namespace astro {

// Body numbers of the reader.
constexpr int BODY_MERCURY = 1;
constexpr int BODY_VENUS = 2;
constexpr int BODY_EARTH = 3;
constexpr int BODY_MARS = 4;
constexpr int BODY_JUPITER = 5;
constexpr int BODY_SATURN = 6;
constexpr int BODY_URANUS = 7;
constexpr int BODY_NEPTUNE = 8;
constexpr int BODY_PLUTO = 9;
constexpr int BODY_MOON = 10;
constexpr int BODY_SUN = 11;
constexpr int BODY_SSB = 12;
constexpr int BODY_EMB = 13;
constexpr int BODY_NUTATIONS = 14;   // as target only
constexpr int BODY_LIBRATIONS = 15;  // as target only

// Units of one request: AU and AU per day (radians per day for nutations and
// librations), or km and km/s (radians per second). Each caller chooses its
// own; nothing is shared between callers.
enum class EphemerisUnits { AuDay, KmSecond };

// Fixed parameters of the file: record length unit, KSIZE (four-byte words a
// record), unit number and file name.
void getJplFileParams(int& nrecl, int& ksize, int& unit, std::string& name);

// Position and velocity of target relative to centre at the Julian date jd.
// Targets 1..15, centres 1..13; 14 gives the two nutation angles and their
// rates then two zeros, 15 the three libration angles and their rates. When
// target equals centre pv is left untouched. A body number out of range, a
// date that is not finite or outside the file, a file that cannot be read, or
// a data record holding a coefficient that is not finite or lies beyond 1e11
// (named with its record): a message and a stop with status 1.
void getJplPV(double jd, int target, int centre, double pv[6],
              EphemerisUnits units = EphemerisUnits::AuDay);

// The same with the date in two parts (any split) whose sum is the Julian date.
void getJplPVTwoPart(const double jd2[2], int target, int centre, double pv[6],
                     EphemerisUnits units = EphemerisUnits::AuDay);

// The record reader. list (12): for items 1..10 (planets, EMB, Moon), 11
// (nutations) and 12 (librations): 0 not wanted, 1 position, 2 position and
// velocity. pv is 6 x 11, column i (pv[6 (i - 1) ...]) for item i of 1..10,
// column 11 the librations; planets 1..9 are heliocentric. nut: 4 values.
// jd2[0] exactly 0 only opens the file.
void STATE(const double jd2[2], const int list[12], double pv[66], double nut[4],
           EphemerisUnits units = EphemerisUnits::AuDay);

// Chebyshev interpolation of one item: coefficients as stored (sub-interval
// by sub-interval, component by component), t = (fraction of the interval in
// [0, 1], interval length in days or seconds), ncf coefficients a component,
// ncm components, na sub-intervals, ifl 1 position or 2 with rates; out holds
// ncm values then ncm rates. ncf must not exceed kMaxChebyshevCoefficients.
constexpr int kMaxChebyshevCoefficients = 32;
void interpolateChebyshev(const double* coefficients, const double t[2], int ncf, int ncm, int na,
                          int ifl, double* out);

// parts[0] = x truncated toward zero, parts[1] = the rest, brought into [0, 1).
void splitJulianDate(double x, double parts[2]);

// Opens the file if needed; n = NCON, sss = first date, last date, interval
// length, and the first n constant names and values.
void getJplConstants(std::vector<std::string>& names, std::vector<double>& values, double sss[3],
                     int& n);

// Header values of the open file (opens it if needed).
int jplEphemerisNumber();
double jplAuKm();
double jplEarthMoonMassRatio();

// Tests: read another file (closes the current one); reset closes the file
// and restores the default name.
void setJplFileName(const std::string& path);
void resetJplEphemeris();

}  // namespace astro

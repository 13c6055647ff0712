// drivers/self_tests.h
// Self-tests of single components with built-in inputs: each prints what it
// computes for a reader to set beside known values, and checks nothing.
#pragma once

namespace astro {

// Station 1 "station1" at 90 deg E, 30 deg N, 90 m: prints the station report
// with the Earth-fixed position at zero, computed from the geodetic
// coordinates, and the geodetic coordinates recomputed from it. Ends with a
// stop (status 0).
void testStation();

// Refracted elevation (degrees) of 0.40775984489855 rad at 303 K and 70 %
// relative humidity, and the correction (degrees), as two free-format lines.
void testRefraction();

// One day (1441 epochs a minute apart from MJD 60044.0 UTC) of a two-body
// orbit of 7000 km, e = 0.01, i = 45 deg ("ISS", number 25544) written in
// Cartesian form (km, km/s) to "files/output/eph.txt"; the folder is made
// when missing. Prints nothing itself.
void testTwoBodySatellite();

// The UTC date 2023-10-01 00:00:00 in UTC, TT, BeiDou time and GPS time (day,
// seconds, and week and seconds of week for the last two), as free-format
// lines. Ends with a stop (status 0).
void testTimeSystems();

// A random sample of the catalogue "files/input/tle_20240410.txt" (room for
// 24356 element sets): every element set read costs one uniform draw and is
// taken when its eccentricity is at most 0.5 and the draw at most 2500 over
// the number read, about 2500 objects. Prints the count taken and writes
// their inertial states at epoch to "files/output/TLEPV0.txt" (folder made
// when missing). Ends with a stop: status 0, or 1 when a reference table
// cannot be loaded, the catalogue gave no element set or the state file could
// not be written.
void testTLE();

}  // namespace astro

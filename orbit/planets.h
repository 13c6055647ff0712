// orbit/planets.h
// Sun, Moon and planet positions for the force models, the stations and the
// orbit determination: the JPL DE file (the model in use), or the analytic
// models (a low-precision lunar series and a mean solar orbit; a mean
// circular lunar orbit). The last result is kept in a one-entry cache.
#pragma once

#include "orbit/jpl_ephemeris.h"

namespace astro {

constexpr int PLANETS_JPLDE = 1;
constexpr int PLANETS_ANALYTICAL = 2;
constexpr int PLANETS_MEAN_ELEMENTS = 3;

struct PlanetsState {
  int planetsEphemerisType = PLANETS_JPLDE;
  // The cache of the last JPL DE or mean-element result.
  bool cacheValid = false;
  double cachedMjd = 0.0;
  int cachedCentre = 0;
  int cachedTarget = 0;
  EphemerisUnits cachedUnits = EphemerisUnits::KmSecond;
  double cachedPV[6] = {0, 0, 0, 0, 0, 0};
};
PlanetsState& planetsState();
void resetPlanets();

// Position and velocity of target about centre (body numbers of the JPL DE
// reader) at mjd, taken as TDB: km and km/s by default, or AU and AU per day.
// A repeat of the last call (mjd within 1e-8 day, same bodies and units) is
// served from the cache. Dates outside the file, file errors and pairs the
// analytic models do not serve: a message and a stop with status 1.
void planetsPV(double mjd, int centre, int target, double pv[6],
               EphemerisUnits units = EphemerisUnits::KmSecond);

// Sun about the Earth from the mean solar orbit (GM of the Sun and the Earth),
// canonical units, J2000 equatorial; prints a warning line on every call.
void mean_solar_position(double mjd, double pv[6]);

// Moon about the Earth from the mean and the circular mean lunar orbits,
// canonical units, turned from ecliptic to J2000 equatorial axes.
void mean_lunar_position(double mjd, double pv[6]);
void mean_lunar_position_circular(double mjd, double pv[6]);

// Moon about the Earth from the Astronomical Almanac's low-precision series:
// position in Earth radii (6378.1363 km), mean equator and equinox of J2000.
void lunar_position_series(double mjd, double r[3]);

// IAU 1976 precession matrix (without the cubic terms) from the mean equator
// and equinox of J2000 to those of T Julian centuries later; column by column.
void precession_matrix_1976(double T, double P[9]);

// Elementary frame rotations R1, R2, R3 by a radians, column by column.
void rotation_matrix_x(double a, double M[9]);
void rotation_matrix_y(double a, double M[9]);
void rotation_matrix_z(double a, double M[9]);

}  // namespace astro

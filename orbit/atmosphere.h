// orbit/atmosphere.h
// Atmospheric drag in a rotating atmosphere: an exponential density profile
// anchored at one row of a precomputed density table (chosen once per run by
// altitude, F10.7 and Ap), with a scale height that grows with height, an
// oblate reference surface and a day-side bulge that follows the Sun. Also the
// tropospheric refraction correction of elevation angles.
#pragma once

#include <string>

namespace astro {

// The density row loaded once per run: r0 and H in Earth radii, rho0 in Earth
// masses per cubic Earth radius (the table density in kg/m^3 times
// 4.3430982058260494e-05; 0 until a row is loaded).
struct DensityRow {
  bool loaded = false;
  double r0 = 0.0;
  double rho0 = 0.0;
  double H = 0.0;
};

// Component state: the model setting (1 the table-anchored exponential model;
// 2 accepted, without a density model: zero drag), the loaded row and the
// folder of the table files.
struct AtmosphereState {
  int atmosphereModel = 1;
  DensityRow row;
  std::string tableFolder = "KALDO/files/nrlmsise00_mirel/";
};

AtmosphereState& atmosphereState();

// Back to the start state (no row loaded, model 1, default folder).
void resetAtmosphere();

// Drag acceleration (m/s^2, inertial) at the UTC modified Julian date mjd for
// the inertial position r (km) and velocity v (km/s), drag coefficient cd,
// area-to-mass ratio areaMass (m^2/kg) and the indices f107 and ap (used only
// when the row is not yet loaded). An invalid model prints two lines and
// gives zero; model 2 gives zero.
void atmospherical_drag_perturbation(double mjd, const double r[3], const double v[3], double cd,
                                     double areaMass, double f107, double ap, double acc[3]);

// The same with the Sun's geocentric position (km, inertial) given; only
// model 1 reads it.
void atmospherical_drag_perturbation(const double sunKm[3], const double r[3], const double v[3],
                                     double cd, double areaMass, double f107, double ap,
                                     double acc[3]);

// Density (the row's unit) at the inertial position r with the Sun at s (both
// in Earth radii) for the row r0, rho0, H.
double atmospheric_density(const double r[3], const double s[3], double r0, double rho0, double H);

// Loads the density row for the altitude (km), F10.7 and Ap, once per run:
// does nothing once a row is loaded. The altitude is capped at 1500 km; below
// 30 km the 30-km row is used. Ap outside 5, 10, 15 and F10.7 outside
// [60, 240] print their message and take the nearest class. A missing or
// short table file stops the process with a message naming it.
void load_density_row(double altitudeKm, double f107, double ap);

// The table file name for an Ap class and an F10.7 class.
std::string densityTableName(int apClass, int f107Class);

// Refracted elevation (rad) for the elevation E (rad), air temperature T (K)
// and relative humidity RH (0..1): E + N 1e-6 / tan E.
double refraction_correction(double elevation, double temperature, double relativeHumidity);

}  // namespace astro

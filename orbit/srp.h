// orbit/srp.h
// Solar radiation pressure on a cannonball satellite, switched off inside a
// cylindrical Earth shadow of one Earth radius (no penumbra).
#pragma once

namespace astro {

// Component state: radiation pressure is computed only when srpModel is 1.
struct SrpState {
  int srpModel = 1;
};

SrpState& srpState();
void resetSrp();

// Acceleration (m/s^2, inertial) at the UTC modified Julian date mjd for the
// inertial position r (km), reflectivity q (the pressure scales with 1 + q)
// and area-to-mass ratio areaMass (m^2/kg); zero in the Earth's shadow.
void solar_radiation_pressure_perturbation(double mjd, const double r[3], double q, double areaMass,
                                           double acc[3]);

// The same with the Sun's geocentric position (km, inertial) given.
void solar_radiation_pressure_perturbation(const double sunKm[3], const double r[3], double q,
                                           double areaMass, double acc[3]);

// True when the satellite at r is in the Earth's shadow with the Sun at s
// (both geocentric, Earth radii): on the night side (cos of the angle between
// them below 0) and less than one Earth radius from the Earth-Sun line.
bool in_earth_shadow(const double r[3], const double s[3]);

}  // namespace astro

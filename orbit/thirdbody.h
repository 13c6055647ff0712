// orbit/thirdbody.h
// Point-mass attraction of the Moon and the Sun on a satellite, relative to
// the Earth, with the degree-2 solid-Earth tides they raise (k2 = 0.299,
// tidal lag 0.0436 rad in right ascension).
#pragma once

namespace astro {

// Acceleration (m/s^2, inertial) at the UTC modified Julian date mjd for the
// inertial position r (km). Each switch is on when exactly 1; a tide switch
// adds nothing without its body's switch. Sun and Moon come from the JPL
// ephemeris at mjd + 69.184 s.
void third_body_perturbation(double mjd, const double r[3], int moon, int moonTide, int sun,
                             int sunTide, double acc[3]);

// The same with the Moon's and the Sun's geocentric positions (km, inertial)
// given; a body whose switch is off is not read.
void third_body_perturbation(const double moonKm[3], const double sunKm[3], const double r[3],
                             int moon, int moonTide, int sun, int sunTide, double acc[3]);

// Degree-2 tidal acceleration (canonical units) at the satellite position r
// raised by a body at s (both inertial, Earth radii) of mass ratio mu. On the
// rotation axis, at the centre, or with the body on the axis, the formula
// divides by zero: the term is then zero and a warning line is printed.
void solid_tide_perturbation(const double r[3], const double s[3], double mu, double acc[3]);

}  // namespace astro

// orbit/lunisolar_ecf.h
// Earth-fixed positions of the Moon and the Sun at one instant, as vectors or
// as distance, longitude and latitude; the conversion of a vector to that
// spherical triple; and the inclination of the lunar orbit to the equator.
// Every routine reports through the error heap under its own code.
#pragma once

#include <string>

#include "time_frames/timesync.h"

namespace astro {

// The Moon's and the Sun's geocentric positions from the model (a keyword of
// ceph) at the TDB of the time set, turned from the inertial frame (J2000)
// to the Earth-fixed frame (WGS84) through the frame registry, with the time
// set resolved once for both bodies. option "pos_ecf": km; "orient_ecf": (r km, longitude, latitude
// radians). The option matches in any case but at its exact length, else
// 3023. Errors of the selector and of the frames pass on; the outputs are
// then not written.
void lspo(const std::string& model, const TYPE_TIMESET& ts, const std::string& option,
          double moon[3], double sun[3]);

// r, longitude in (-pi, pi] and latitude in [-pi/2, pi/2] of a vector. r <=
// 1e-10: 1001 with r written and the angles not; on the polar axis the
// warning "Longitude is undeterminable at poles. Longitude is set to zero."
// and longitude 0.
void c2sp(const double cartesian[3], double spherical[3]);

// Inclination (radians) of the lunar orbit to the Earth's equator at MJD t,
// from the longitude of the mean lunar node: from 18.3095 degrees (node 180
// degrees) to 28.5691 degrees (node 0).
double slui(double t);

}  // namespace astro

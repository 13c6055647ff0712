// orbit/relativity.h
// The post-Newtonian (Schwarzschild) acceleration of the Earth's field.
#pragma once

namespace astro {

// Acceleration (m/s^2) for the inertial position r (km) and velocity v (km/s):
// (GM/c^2 r^3) ((4 GM/r - v^2) r + 4 (r.v) v).
void post_newton_perturbation(const double r[3], const double v[3], double acc[3]);

}  // namespace astro

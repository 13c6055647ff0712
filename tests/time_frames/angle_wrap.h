// tests/time_frames/angle_wrap.h
// What the tests of the sidereal-angle routines share: an angle brought into
// [0, 2 pi), the range of ERFA's angles.
#pragma once

#include <cmath>

namespace astro {

// The angle reduced into [0, 2 pi).
inline double wrapped(double angle) {
  constexpr double kTwoPi = 6.283185307179586;
  const double a = std::fmod(angle, kTwoPi);
  return a < 0.0 ? a + kTwoPi : a;
}

}  // namespace astro

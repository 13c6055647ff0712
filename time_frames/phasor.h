// time_frames/phasor.h
// Cosine and sine of integer combinations of a few angles from one sincos
// per angle: e^(i k x) for |k| <= 4 by repeated products, and the product of
// those of each angle. Serves the nutation series, whose terms combine the
// five fundamental arguments with small multipliers.
#pragma once

#include <cmath>

namespace astro {

struct Phasor {
  double c = 1.0;
  double s = 0.0;
};

inline Phasor times(const Phasor& a, const Phasor& b) {
  return {a.c * b.c - a.s * b.s, a.s * b.c + a.c * b.s};
}

// e^(i k x) for k = -4 .. 4 at index k + 4.
struct PhasorPowers {
  Phasor power[9];
  explicit PhasorPowers(double x) {
    power[4] = Phasor{};
    power[5] = {std::cos(x), std::sin(x)};
    for (int k = 2; k <= 4; ++k) power[4 + k] = times(power[4 + k - 1], power[5]);
    for (int k = 1; k <= 4; ++k) power[4 - k] = {power[4 + k].c, -power[4 + k].s};
  }
  const Phasor& operator[](int k) const { return power[k + 4]; }
};

// e^(i (m0 x0 + ... + m4 x4)) for multipliers within -4 .. 4.
inline Phasor combination(const PhasorPowers* powers, const int* multipliers) {
  Phasor p = powers[0][multipliers[0]];
  for (int k = 1; k < 5; ++k) p = times(p, powers[k][multipliers[k]]);
  return p;
}

}  // namespace astro

// time_frames/elementary.h
// The elementary frame rotations as in-place premultiplications that touch
// only the two rows that change (rows of R1: (1, 0, 0), (0, c, s), (0, -s,
// c); R2: (c, 0, -s), (0, 1, 0), (s, 0, c); R3: (c, s, 0), (-s, c, 0), (0, 0,
// 1)). The products equal those of the full matrices: the skipped terms are
// exact zeros.
#pragma once

#include <cmath>

#include "core/matrix.h"

namespace astro {

// m := R(axis) m for the rotation of cosine c and sine s; axis 1 to 3.
inline void premultiplyAxis(int axis, double c, double s, Mat3& m) {
  const int i = axis == 1 ? 1 : axis == 2 ? 2 : 0;
  const int j = axis == 1 ? 2 : axis == 2 ? 0 : 1;
  for (int col = 0; col < 3; ++col) {
    const double a = m[col * 3 + i], b = m[col * 3 + j];
    m[col * 3 + i] = c * a + s * b;
    m[col * 3 + j] = -s * a + c * b;
  }
}

inline void premultiplyAxis(int axis, double angle, Mat3& m) {
  premultiplyAxis(axis, std::cos(angle), std::sin(angle), m);
}

}  // namespace astro

/*
 * Converts position and velocity to canonical units, evaluates the relativistic correction there
 * and scales the result to m/s^2.
 */
#include "orbit/relativity.h"

#include <cmath>

#include "core/units.h"

namespace astro {

void post_newton_perturbation(const double r[3], const double v[3], double acc[3]) {
  const double rl[3] = {r[0] * KM_TO_DU, r[1] * KM_TO_DU, r[2] * KM_TO_DU};
  const double vl[3] = {v[0] * KMS_TO_VU, v[1] * KMS_TO_VU, v[2] * KMS_TO_VU};
  const double rNorm = std::sqrt(rl[0] * rl[0] + rl[1] * rl[1] + rl[2] * rl[2]);
  const double v2 = vl[0] * vl[0] + vl[1] * vl[1] + vl[2] * vl[2];
  const double rv = rl[0] * vl[0] + rl[1] * vl[1] + rl[2] * vl[2];
  const double k = 6.953485825913944e-10 / (rNorm * rNorm * rNorm);
  // GM is 1 in these units and drops out; a circular orbit with rNorm 1 has v2 1 and rv 0, so
  // radial is 3 and the acceleration points outward.
  const double radial = 4.0 / rNorm - v2;
  for (int i = 0; i < 3; ++i) {
    acc[i] = k * (radial * rl[i] + 4.0 * rv * vl[i]) * 9.79828762253515;
  }
}

}  // namespace astro

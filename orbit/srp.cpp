/*
 * Computes the push of sunlight on a satellite, directed away from the Sun and falling with the
 * square of the distance from it. The overload that takes a date fetches the Sun's position and
 * hands it to the other one, which works in Earth radii. Both depend on the model switch in the
 * state shared through srpState.
 */
#include "orbit/srp.h"

#include <cmath>

#include "core/units.h"
#include "orbit/planets.h"
#include "time_frames/time.h"

namespace astro {

SrpState& srpState() {
  static SrpState state;
  return state;
}

void resetSrp() {
  srpState() = SrpState();
}

bool in_earth_shadow(const double r[3], const double s[3]) {
  const double rNorm = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
  const double sNorm = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
  const double c = (s[0] / sNorm) * (r[0] / rNorm) + (s[1] / sNorm) * (r[1] / rNorm) +
                   (s[2] / sNorm) * (r[2] / rNorm);
  // Rounding can take |c| a little past 1 on the Sun line itself: the
  // distance from the line is then 0, not a square root of a negative.
  const double sine = c * c < 1.0 ? std::sqrt(1.0 - c * c) : 0.0;
  // Multiplied by rNorm, the first test asks whether the distance from the Sun line is below 1.
  // With the Sun on +x, r = (-2, 0.5, 0) is 0.5 off the line and has c < 0: shadow.
  return 1.0 / rNorm > sine && c < 0.0;
}

void solar_radiation_pressure_perturbation(double mjd, const double r[3], double q, double areaMass,
                                           double acc[3]) {
  double pv[6];
  planetsPV(UTC2TT_fixed(mjd), 3, 11, pv);
  solar_radiation_pressure_perturbation(pv, r, q, areaMass, acc);
}

void solar_radiation_pressure_perturbation(const double sunKm[3], const double r[3], double q,
                                           double areaMass, double acc[3]) {
  // Cleared first so that the early return leaves zero; acc must therefore not overlap r or sunKm.
  acc[0] = 0.0;
  acc[1] = 0.0;
  acc[2] = 0.0;
  const double rl[3] = {r[0] * KM_TO_DU, r[1] * KM_TO_DU, r[2] * KM_TO_DU};
  const double s[3] = {sunKm[0] * KM_TO_DU, sunKm[1] * KM_TO_DU, sunKm[2] * KM_TO_DU};
  if (srpState().srpModel != 1 || in_earth_shadow(rl, s)) return;
  const double d[3] = {rl[0] - s[0], rl[1] - s[1], rl[2] - s[2]};
  const double dNorm = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  const double ratio = 23453.793547811136 / dNorm;
  const double f = ratio * ratio * areaMass * 4.6538929070464473e-7 * (1.0 + q);
  for (int i = 0; i < 3; ++i) acc[i] = f * (d[i] / dNorm) * 9.79828762253515;
}

}  // namespace astro

/*
 * Adds up the pull of the Moon and the Sun on a satellite as felt relative to the Earth's centre.
 * The overload that takes a date looks up the bodies that are switched on and passes their
 * positions to the other one. That one scales lengths to Earth radii, lets addBody accumulate each
 * body's share in canonical units and converts the sum to m/s^2 once at the end. The tide is added
 * inside addBody, from the same scaled vectors.
 */
#include "orbit/thirdbody.h"

#include <cmath>

#include "core/textio.h"
#include "core/units.h"
#include "core/vectors.h"
#include "orbit/planets.h"
#include "time_frames/time.h"

namespace astro {
namespace {

void addBody(const double bodyKm[3], double mu, int tide, const double rl[3], double acc[3]) {
  const double s[3] = {bodyKm[0] * KM_TO_DU, bodyKm[1] * KM_TO_DU, bodyKm[2] * KM_TO_DU};
  const double d[3] = {rl[0] - s[0], rl[1] - s[1], rl[2] - s[2]};
  const double sNorm = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
  const double dNorm = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  const double s3 = sNorm * sNorm * sNorm;
  const double d3 = dNorm * dNorm * dNorm;
  // The s term is the Earth's own acceleration towards the body, taken off because the origin
  // moves with the Earth. d runs from the body to the satellite, so the minus sign makes its term
  // an attraction.
  for (int i = 0; i < 3; ++i) acc[i] = acc[i] - mu * (s[i] / s3 + d[i] / d3);
  if (tide == 1) {
    double tideAcc[3];
    solid_tide_perturbation(rl, s, mu, tideAcc);
    for (int i = 0; i < 3; ++i) acc[i] += tideAcc[i];
  }
}

}  // namespace

void third_body_perturbation(double mjd, const double r[3], int moon, int moonTide, int sun,
                             int sunTide, double acc[3]) {
  const double t = UTC2TT_fixed(mjd);
  double moonPV[6] = {}, sunPV[6] = {};
  if (moon == 1) planetsPV(t, 3, 10, moonPV);
  if (sun == 1) planetsPV(t, 3, 11, sunPV);
  third_body_perturbation(moonPV, sunPV, r, moon, moonTide, sun, sunTide, acc);
}

void third_body_perturbation(const double moonKm[3], const double sunKm[3], const double r[3],
                             int moon, int moonTide, int sun, int sunTide, double acc[3]) {
  double sum[3] = {0.0, 0.0, 0.0};
  const double rl[3] = {r[0] * KM_TO_DU, r[1] * KM_TO_DU, r[2] * KM_TO_DU};
  if (moon == 1) addBody(moonKm, 0.012300037226627106, moonTide, rl, sum);
  if (sun == 1) addBody(sunKm, 332946.0386460711, sunTide, rl, sum);
  for (int i = 0; i < 3; ++i) acc[i] = sum[i] * 9.79828762253515;
}

void solid_tide_perturbation(const double r[3], const double s[3], double mu, double acc[3]) {
  acc[0] = 0.0;
  acc[1] = 0.0;
  acc[2] = 0.0;
  const double R = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
  const double rho = std::sqrt(r[0] * r[0] + r[1] * r[1]);
  const double D = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
  const double rhoB = std::sqrt(s[0] * s[0] + s[1] * s[1]);
  // Written as negated comparisons so that a NaN coordinate in x or y also ends here instead of
  // spreading into the sum.
  if (!(rho > 0.0) || !(rhoB > 0.0)) {
    printFree(
        {"Warning: solid tide undefined on the Earth's rotation axis"
         " (subroutine solid_tide_perturbation); the tide term is left out."});
    return;
  }
  const double sinPhi = r[2] / R;
  const double cosPhi = rho / R;
  const double cosLambda = r[0] / rho;
  const double sinLambda = r[1] / rho;
  const double east[3] = {-sinLambda, cosLambda, 0.0};

  const double sinPhiB = s[2] / D;
  const double cosPhiB = rhoB / D;
  double planeAngle = 0.0;
  getPlaneAngle(s[1] / rhoB, s[0] / rhoB, planeAngle);
  // The lag moves the tidal bulge east of the body. Whole turns in either angle do not matter,
  // because delta is used through sines and cosines alone.
  const double lambdaB = planeAngle + 0.0436;
  const double g = mu / (D * D * D);
  double lambda = 0.0;
  getPlaneAngle(sinLambda, cosLambda, lambda);
  const double delta = lambda - lambdaB;
  const double sinDelta = std::sin(delta);
  const double cosDelta = std::cos(delta);
  const double R3 = R * R * R;
  const double R5 = R3 * R * R;
  const double zAxis[3] = {0.0, 0.0, 1.0};

  // Order 0.
  const double B0 = 0.299 * g * (1.5 * sinPhiB * sinPhiB - 0.5) / R5;
  const double radial0 = 7.5 * sinPhi * sinPhi - 1.5;
  // Order 1.
  const double B1 = -0.29899999999999993 * sinPhiB * cosPhiB * g;
  const double U = 3.0 * (cosPhi * cosPhi - sinPhi * sinPhi) / cosPhi;
  const double V = U * sinPhi + 9.0 * sinPhi * cosPhi;
  // Order 2.
  const double B2 = -0.07474999999999998 * cosPhiB * cosPhiB * g;
  const double radial2 = 9.0 * cosPhi * cosPhi - 6.0 * sinPhi * sinPhi;
  const double cos2Delta = std::cos(2.0 * delta);

  for (int i = 0; i < 3; ++i) {
    const double a0 = B0 * (3.0 * sinPhi * R * zAxis[i] - radial0 * r[i]);
    const double a1 = B1 * (3.0 * sinPhi * cosPhi * sinDelta * east[i] / (R3 * rho) +
                            (cosDelta / R5) * (V * r[i] - U * R * zAxis[i]));
    const double a2 = B2 * (12.0 * cosPhi * cosPhi * sinDelta * cosDelta * east[i] / (R3 * rho) +
                            (cos2Delta / R5) * (radial2 * r[i] + 6.0 * sinPhi * R * zAxis[i]));
    acc[i] = a0 + a1 + a2;
  }
}

}  // namespace astro

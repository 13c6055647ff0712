// orbit/two_positions.cpp
#include "orbit/two_positions.h"

#include <cmath>

#include "core/textio.h"
#include "core/units.h"
#include "core/vectors.h"

namespace astro {

namespace {

constexpr double kTwoPi = TWO_PI;

double dot3(const double a[3], const double b[3]) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

double norm3(const double a[3]) { return std::sqrt(dot3(a, a)); }

}  // namespace

void twoPositionCross(const double a[3], const double b[3], double c[3]) { crossProduct(a, b, c); }

double etaEquation(double eta, double m, double l) {
  const double w = m / (eta * eta) - l;
  double W = 0.0;
  // The closed forms below are 0/0 at w = 0 and lose digits near it, so a series serves there. At
  // w = 0.05 the terms run 4/3, then 4/3 * 0.06 = 0.08, shrinking fast.
  if (std::fabs(w) < 0.1) {
    double term = 1.3333333333333333;
    W = term;
    for (int n = 1; std::fabs(term) >= 2.220446049250313e-14; ++n) {
      term = term * w * (n + 2.0) / (n + 1.5);
      W = W + term;
    }
  } else if (w >= 0.1) {
    const double g = 2.0 * std::asin(std::sqrt(w));
    W = (2.0 * g - std::sin(2.0 * g)) / std::pow(std::sin(g), 3);
  } else {
    const double g = 2.0 * std::asinh(std::sqrt(-w));
    W = (std::sinh(2.0 * g) - 2.0 * g) / std::pow(std::sinh(g), 3);
  }
  return 1.0 - eta + (m / (eta * eta)) * W;
}

double FindEta(const double rA[3], const double rB[3], double tau) {
  const double sA = norm3(rA), sB = norm3(rB);
  const double kappa = std::sqrt(2.0 * (sA * sB + dot3(rA, rB)));
  const double m = tau * tau / (kappa * kappa * kappa);
  const double L = (sA + sB) / (2.0 * kappa);
  const double l = L - 0.5;
  const double etaMin = std::sqrt(m / (l + 1.0));
  // For a vanishing m, t is 0.4545... and eta2 starts at 1, where the root then lies; eta1 lies
  // 0.1 higher to give the secant its second point.
  const double t = 0.4545454545454546 * std::sqrt(1.0 + 4.888888888888889 * m / (L + 0.33333333333333337));
  double eta2 = 0.5454545454545454 + t;
  double eta1 = 0.6454545454545454 + t;
  double F1 = etaEquation(eta1, m, l);
  double F2 = etaEquation(eta2, m, l);
  int steps = 0;
  // Equal F values end the loop before F2 - F1 can divide by zero, and a NaN ends it as well.
  while (std::fabs(F2 - F1) > 1e-16) {
    double d = (eta1 - eta2) * F2 / (F2 - F1);
    while (!(eta2 + d > etaMin)) d = d * 0.5;
    const double eta = eta2 + d;
    const double F = etaEquation(eta, m, l);
    ++steps;
    if (steps == 30) {
      printFree({"Convergence problems in FindEta"});
      return eta;
    }
    eta1 = eta2;
    F1 = F2;
    eta2 = eta;
    F2 = F;
  }
  return eta2;
}

bool elementsFromTwoPositions(double gm, double tA, double tB, const double rA[3],
                              const double rB[3], double& a, double& e, double& i, double& node,
                              double& omega, double& M) {
  const double sA = norm3(rA), sB = norm3(rB);
  const double tau = std::sqrt(gm) * 86400.0 * std::fabs(tB - tA);
  // The motion is taken from rA to rB: with tB before tA the satellite moves
  // the other way round, and the elements would describe the reversed orbit.
  if (!(sA > 0.0) || !(sB > 0.0) || !(tB > tA) || !(tau > 0.0) || !std::isfinite(tau)) {
    return false;
  }
  const double eA[3] = {rA[0] / sA, rA[1] / sA, rA[2] / sA};
  const double c = dot3(rB, eA);
  // The part of rB perpendicular to rA, of length sB sin(dnu); being positive, it fixes the arc as
  // the one under half a turn.
  const double r0[3] = {rB[0] - c * eA[0], rB[1] - c * eA[1], rB[2] - c * eA[2]};
  const double s0 = norm3(r0);
  // Collinear positions leave no orbit plane (to the rounding of the
  // subtraction above).
  if (!(s0 > 1e-12 * sB)) {
    return false;
  }
  const double e0[3] = {r0[0] / s0, r0[1] / s0, r0[2] / s0};
  double W[3];
  twoPositionCross(eA, e0, W);
  const double inc = std::atan2(std::sqrt(W[0] * W[0] + W[1] * W[1]), W[2]);
  double nodeOut = 0.0, u = 0.0;
  if (inc == 0.0) {
    // Equatorial prograde: no node line; measure from x.
    u = std::atan2(rA[1], rA[0]);
  } else if (W[0] == 0.0 && W[1] == 0.0) {
    // Equatorial retrograde: node 0, the argument of latitude measured the
    // retrograde way from x.
    u = std::atan2(-rA[1], rA[0]);
  } else {
    // (-W[1], W[0]) points to the ascending node, and both arguments for u carry the same factor
    // sin(inc). With W = (0, -1, 0) and rA along z, the node is 0 and u is pi/2.
    nodeOut = std::fmod(std::atan2(W[0], -W[1]), kTwoPi);
    u = std::atan2(eA[2], -eA[0] * W[1] + eA[1] * W[0]);
  }
  const double eta = FindEta(rA, rB, tau);
  // sA * s0 is twice the triangle's area; times eta it is twice the sector's, which the law of
  // areas makes sqrt(p) * tau.
  const double p = std::pow(sA * s0 * eta / tau, 2);
  const double cosDnu = c / sB;
  const double sinDnu = s0 / sB;
  const double eCosNu = p / sA - 1.0;
  // Solves e cos(nu + dnu) = p / sB - 1, expanded, for e sin(nu) at rA; the collinear test above
  // keeps sinDnu from zero.
  const double eSinNu = (eCosNu * cosDnu - (p / sB - 1.0)) / sinDnu;
  const double ecc = std::sqrt(eCosNu * eCosNu + eSinNu * eSinNu);
  const double nu = std::atan2(eSinNu, eCosNu);
  const double omegaOut = std::fmod(u - nu, kTwoPi);
  // An eccentricity of exactly 1 divides by zero here; the finite test on the results then returns
  // false.
  const double aOut = p / (1.0 - ecc * ecc);
  double mean = 0.0;
  if (ecc < 1.0) {
    // Both arguments are the usual ones for E multiplied by ecc, which saves dividing by a
    // vanishing eccentricity.
    const double E = std::atan2(std::sqrt((1.0 - ecc) * (1.0 + ecc)) * eSinNu, eCosNu + ecc * ecc);
    mean = std::fmod(E - ecc * std::sin(E), kTwoPi);
  } else {
    const double sinhH = std::sqrt((ecc - 1.0) * (ecc + 1.0)) * eSinNu / (ecc + ecc * eCosNu);
    mean = ecc * sinhH - std::log(sinhH + std::sqrt(1.0 + sinhH * sinhH));
  }
  const double results[6] = {aOut, ecc, inc, nodeOut, omegaOut, mean};
  for (double value : results) {
    if (!std::isfinite(value)) {
      return false;
    }
  }
  a = aOut;
  e = ecc;
  i = inc;
  node = nodeOut;
  omega = omegaOut;
  M = mean;
  return true;
}

}  // namespace astro

// orbit/two_body.cpp
#include "orbit/two_body.h"

#include <algorithm>
#include <cmath>

#include "core/textio.h"
#include "core/vectors.h"
#include "orbit/elements.h"

namespace astro {

namespace {

constexpr double kInverseTwoPi = 0.15915494309189535;
constexpr double kKeplerTolerance = 1e-13;
constexpr int kKeplerIterationCap = 100;

// Callers build all six results in a local array before copying, which is what lets input and
// output be the same array.
void copySix(const double in[6], double out[6]) { std::copy(in, in + 6, out); }

}  // namespace

// Perifocal axes P (towards perigee) and Q of a Keplerian set.
void perifocalAxes(const double kep[6], double P[3], double Q[3]) {
  // These are the first two columns of the rotation by perigee, inclination and node. At zero
  // inclination P becomes (cos(node + w), sin(node + w), 0), so only the sum of the two angles
  // counts there.
  const double cosNode = std::cos(kep[3]), sinNode = std::sin(kep[3]);
  const double cosPeri = std::cos(kep[4]), sinPeri = std::sin(kep[4]);
  const double cosInc = std::cos(kep[2]), sinInc = std::sin(kep[2]);
  P[0] = cosNode * cosPeri - sinNode * sinPeri * cosInc;
  P[1] = sinNode * cosPeri + cosNode * sinPeri * cosInc;
  P[2] = sinPeri * sinInc;
  Q[0] = -cosNode * sinPeri - sinNode * cosPeri * cosInc;
  Q[1] = -sinNode * sinPeri + cosNode * cosPeri * cosInc;
  Q[2] = cosPeri * sinInc;
}

// True minus eccentric anomaly from e sin E, e cos E and e^2: the difference
// is taken from its sine and cosine (scaled by e^2), so it holds on the whole
// orbit and is 0 for e = 0.
double trueMinusEccentric(double eSinE, double eCosE, double eSquared) {
  // beta needs eSquared <= 1. b stands for (1 - beta) / e^2 in a form that does not become 0/0 on
  // a circular orbit. Example: e = 0.5 and E = 90 degrees give atan2(0.125, 0.2165) = 30 degrees,
  // hence a true anomaly of 120.
  const double beta = std::sqrt(1.0 - eSquared);
  const double b = 1.0 / (1.0 + beta);
  return std::atan2(eSquared * eSinE * (1.0 - eCosE * b),
                    eCosE * (eCosE - eSquared) + beta * eSinE * eSinE);
}

void normalizeKepler(const double in[6], double out[6]) {
  out[0] = in[0] * KM_TO_DU;
  out[1] = in[1];
  for (int k = 2; k < 6; ++k) out[k] = in[k] * DEG_TO_RAD;
}

void restoreKepler(const double in[6], double out[6]) {
  out[0] = in[0] * DU;
  out[1] = in[1];
  for (int k = 2; k < 6; ++k) out[k] = in[k] * RAD_TO_DEG;
}

void normalizePV(const double in[6], double out[6]) {
  for (int k = 0; k < 3; ++k) out[k] = in[k] * KM_TO_DU;
  for (int k = 3; k < 6; ++k) out[k] = in[k] * KMS_TO_VU;
}

void restorePV(const double in[6], double out[6]) {
  for (int k = 0; k < 3; ++k) out[k] = in[k] * DU;
  for (int k = 3; k < 6; ++k) out[k] = in[k] * VU;
}

void keplerToNonsingular1(const double kep[6], double ns1[6]) {
  const double e = kep[1], w = kep[4];
  const double out[6] = {kep[0], kep[2], kep[3], e * std::cos(w), e * std::sin(w), w + kep[5]};
  copySix(out, ns1);
}

void keplerToNonsingular2(const double kep[6], double ns2[6]) {
  const double e = kep[1], node = kep[3];
  const double peri = node + kep[4];
  // The half angle keeps the pair p, q free of the node at zero inclination, where both vanish,
  // and distinct up to 180 degrees, where their length is 1.
  const double halfSin = std::sin(kep[2] / 2.0);
  const double out[6] = {kep[0],
                         e * std::cos(peri),
                         e * std::sin(peri),
                         halfSin * std::cos(node),
                         halfSin * std::sin(node),
                         peri + kep[5]};
  copySix(out, ns2);
}

void keplerToPV(const double kep[6], double pv[6]) {
  const double a = kep[0], e = kep[1];
  double P[3], Q[3];
  perifocalAxes(kep, P, Q);
  // Floor, unlike fmod, brings negative angles into the first turn: M = -0.5 becomes 5.7832.
  // Dropping whole turns is harmless because E is used through its sine and cosine.
  const double M = kep[5] - TWO_PI * std::floor(kep[5] * kInverseTwoPi);
  double E = M;
  // With the second component 0 the generalised equation reduces to E = M + e sin E.
  solveGeneralKepler(e, 0.0, M, kKeplerTolerance, kKeplerIterationCap, E);
  const double cosE = std::cos(E), sinE = std::sin(E);
  const double root = std::sqrt(1.0 - e * e);
  double position[3];
  for (int k = 0; k < 3; ++k) position[k] = a * (cosE - e) * P[k] + a * root * sinE * Q[k];
  const double r = std::sqrt(position[0] * position[0] + position[1] * position[1] +
                             position[2] * position[2]);
  // This is sqrt(GM a) / r with GM = 1; a must be positive and e below 1 for the roots to be real.
  const double factor = std::sqrt(a) / r;
  for (int k = 0; k < 3; ++k) {
    pv[k] = position[k];
    pv[k + 3] = factor * (-sinE * P[k] + root * cosE * Q[k]);
  }
}

bool pvToKepler(const double pv[6], double kep[6]) {
  const double R[3] = {pv[0], pv[1], pv[2]};
  const double V[3] = {pv[3], pv[4], pv[5]};
  const double r = std::sqrt(R[0] * R[0] + R[1] * R[1] + R[2] * R[2]);
  const double v = std::sqrt(V[0] * V[0] + V[1] * V[1] + V[2] * V[2]);
  // Energy equation: alpha is 1/a. Example: r = 1 at perigee with v^2 = 1.2 gives alpha = 0.8, a =
  // 1.25, e cos E = 0.2 and e = 0.2, and a (1 - e) returns r = 1.
  const double alpha = 2.0 / r - v * v;
  const double H[3] = {R[1] * V[2] - R[2] * V[1], R[2] * V[0] - R[0] * V[2],
                       R[0] * V[1] - R[1] * V[0]};
  const double angularMomentum = std::sqrt(H[0] * H[0] + H[1] * H[1] + H[2] * H[2]);
  bool finite = true;
  for (int k = 0; k < 6; ++k) finite = finite && std::isfinite(pv[k]);
  // Computed before the state is checked: a bad state may give infinities or NaN here, and the
  // negated tests below turn those into a refusal.
  const double a = 1.0 / alpha;
  const double rootA = std::sqrt(a);
  const double eCosE = 1.0 - r * alpha;
  const double eSinE = (R[0] * V[0] + R[1] * V[1] + R[2] * V[2]) / rootA;
  const double e = std::sqrt(eSinE * eSinE + eCosE * eCosE);
  // A nearly radial state can round e up to 1 although it has some angular
  // momentum: not an ellipse either.
  if (!finite || !(r > 0.0) || !(alpha > 0.0) || !std::isfinite(alpha) ||
      !(angularMomentum > 0.0) || !(e < 1.0)) {
    std::fill(kep, kep + 6, 0.0);
    return false;
  }
  // Both arguments are 0 for an exactly circular state, which gives E = 0 and puts the perigee at
  // the satellite itself.
  const double E = std::atan2(eSinE, eCosE);
  const double cosE = std::cos(E), sinE = std::sin(E);
  double P[3];
  // Solves the position and velocity formulas of keplerToPV for P. Nothing is divided by e, so P
  // stays defined on a circular orbit.
  for (int k = 0; k < 3; ++k) P[k] = (cosE / r) * R[k] - rootA * sinE * V[k];
  // The orientation comes from the angular momentum by arc tangents, which
  // keep their precision at every inclination (the arc cosine of H_z / |H|
  // loses half the digits of i near 0 and pi). An exactly equatorial state
  // has no node: it is put at the x axis. The perigee is counted from the
  // node in the direction of motion, by the components of P along the node
  // n and along m = W x n (W the unit orbit normal), so that keplerToPV
  // gives the state back at every inclination, 0 and pi included.
  const double inPlane = std::sqrt(H[0] * H[0] + H[1] * H[1]);
  // H is proportional to (sin i sin node, -sin i cos node, cos i), hence the swapped components
  // and the sign.
  const double node = inPlane > 0.0 ? std::atan2(H[0], -H[1]) : 0.0;
  const double n[3] = {std::cos(node), std::sin(node), 0.0};
  const double normal = std::sqrt(inPlane * inPlane + H[2] * H[2]);
  const double W[3] = {H[0] / normal, H[1] / normal, H[2] / normal};
  double m[3];
  crossProduct(W, n, m);
  double alongNode = 0.0;
  double ahead = 0.0;
  dotProduct(3, P, n, alongNode);
  dotProduct(3, P, m, ahead);
  kep[0] = a;
  kep[1] = e;
  // inPlane is not negative, so the angle falls in [0, pi]; a retrograde equatorial state gives
  // pi.
  kep[2] = std::atan2(inPlane, H[2]);
  kep[3] = node;
  kep[4] = std::atan2(ahead, alongNode);
  kep[5] = E - e * sinE;
  return true;
}

void nonsingular1ToKepler(const double ns1[6], double kep[6]) {
  const double xi = ns1[3], eta = ns1[4], lambda = ns1[5];
  const double squared = xi * xi + eta * eta;
  const double e = std::sqrt(squared);
  double w = 0.0, meanAnomaly = lambda;
  if (squared != 0.0) {
    // The clamp keeps a quotient rounded past 1 from making acos return NaN. acos covers the upper
    // half turn and the sign of eta selects the lower: xi = 0, eta = -0.1 gives 3 pi/2.
    w = std::acos(std::min(1.0, std::max(-1.0, xi / e)));
    if (eta < 0.0) w = TWO_PI - w;
    meanAnomaly = lambda - w;
  }
  const double out[6] = {ns1[0], e, ns1[1], ns1[2], w, std::fmod(meanAnomaly, TWO_PI)};
  copySix(out, kep);
}

void nonsingular2ToKepler(const double ns2[6], double kep[6]) {
  const double k = ns2[1], h = ns2[2], p = ns2[3], q = ns2[4], lambda = ns2[5];
  const double e = std::sqrt(k * k + h * h);
  const double halfSin = std::sqrt(p * p + q * q);
  // Rounding can lift halfSin just above 1 near 180 degrees, where asin would return NaN.
  const double inc = 2.0 * std::asin(std::min(1.0, halfSin));
  double node = 0.0;
  if (p != 0.0) {
    // atan sees only the ratio, so p < 0 needs the half turn added: p = -0.1, q = 0.1 gives -pi/4
    // + pi = 3 pi/4.
    node = std::atan(q / p);
    if (p < 0.0) node += 3.141592653589793;
    node = std::fmod(node, TWO_PI);
  } else if (q != 0.0) {
    node = q > 0.0 ? 1.5707963267948966 : -1.5707963267948966;
  }
  // Starting from the node makes w = 0 when the orbit has no perigee, and M then takes the rest of
  // lambda.
  double longPeri = node;
  if (e > 0.0) getPlaneAngle(h / e, k / e, longPeri);
  const double out[6] = {ns2[0], e, inc, node, longPeri - node, lambda - longPeri};
  copySix(out, kep);
}

void nonsingular1ToPV(const double ns1[6], double pv[6]) {
  double kep[6];
  nonsingular1ToKepler(ns1, kep);
  keplerToPV(kep, pv);
}

bool pvToNonsingular1(const double pv[6], double ns1[6]) {
  double kep[6];
  if (!pvToKepler(pv, kep)) {
    std::fill(ns1, ns1 + 6, 0.0);
    return false;
  }
  keplerToNonsingular1(kep, ns1);
  return true;
}

void nonsingular2ToPV(const double ns2[6], double pv[6]) {
  double kep[6];
  nonsingular2ToKepler(ns2, kep);
  keplerToPV(kep, pv);
}

// Going through the Keplerian set loses nothing for circular orbits: the arbitrary w = 0 is summed
// with M again, so lambda survives up to whole turns.
void nonsingular1ToNonsingular2(const double ns1[6], double ns2[6]) {
  double kep[6];
  nonsingular1ToKepler(ns1, kep);
  keplerToNonsingular2(kep, ns2);
}

void nonsingular2ToNonsingular1(const double ns2[6], double ns1[6]) {
  double kep[6];
  nonsingular2ToKepler(ns2, kep);
  keplerToNonsingular1(kep, ns1);
}

void SolveKeplerEquation(double e, double M, double& E) {
  double result = M;
  // M goes in unreduced, unlike in keplerToPV, so that E stays on the turn of M.
  solveGeneralKepler(e, 0.0, M, kKeplerTolerance, kKeplerIterationCap, result);
  E = result;
}

double trueAnomalyFromEccentric(double e, double E) {
  return E + trueMinusEccentric(e * std::sin(E), e * std::cos(E), e * e);
}

bool SolveGeneralizedKeplerEquation(double xi, double eta, double lambda, double& u) {
  double result = lambda;
  // A NaN in xi or eta fails this comparison too, and the solver is then not called.
  const bool elliptic = xi * xi + eta * eta < 1.0;
  if (elliptic && solveGeneralKepler(xi, eta, lambda, 1e-12, kKeplerIterationCap, result)) {
    u = result;
    return true;
  }
  printFree({"@subroutine SolveGeneralizedKeplerEquation"});
  printFree({"EEROR: failed to calculate u_tilde."});
  // u is set on failure as well, so the caller is left with a defined angle.
  u = lambda;
  return false;
}

void keplerRadiusAnomalies(const double kep[6], double& r, double& E, double& f) {
  const double a = kep[0], e = kep[1];
  double eccentric = kep[5];
  SolveKeplerEquation(e, kep[5], eccentric);
  const double eCosE = e * std::cos(eccentric);
  r = a * (1.0 - eCosE);
  E = eccentric;
  f = eccentric + trueMinusEccentric(e * std::sin(eccentric), eCosE, e * e);
}

void nonsingular1RadiusArgLat(const double ns1[6], double& r, double& u, double& F) {
  const double a = ns1[0], xi = ns1[3], eta = ns1[4], lambda = ns1[5];
  double eccentric = lambda;
  SolveGeneralizedKeplerEquation(xi, eta, lambda, eccentric);
  // F is w + E, so this sum equals e cos E without forming w, which a circular orbit lacks.
  const double c = xi * std::cos(eccentric) + eta * std::sin(eccentric);
  r = a * (1.0 - c);
  // By the generalised equation F - lambda equals e sin E. The correction from eccentric to true
  // anomaly is the same with w added to both, so it applies to F directly.
  u = eccentric + trueMinusEccentric(eccentric - lambda, c, xi * xi + eta * eta);
  F = eccentric;
}

void nonsingular2RadiusLongitude(const double ns2[6], double& r, double& L, double& F) {
  const double a = ns2[0], k = ns2[1], h = ns2[2], lambda = ns2[5];
  const double eccentric = keq1(k, h, lambda);
  // The same identities as in nonsingular1RadiusArgLat, with the longitude of perigee in place of
  // w.
  const double c = k * std::cos(eccentric) + h * std::sin(eccentric);
  r = a * (1.0 - c);
  L = eccentric + trueMinusEccentric(eccentric - lambda, c, k * k + h * h);
  F = eccentric;
}

void advanceMeanAnomaly(const double kep[6], double dt, double out[6]) {
  const double a = kep[0];
  // sqrt(a) / a^2 is the mean motion a^(-3/2) for GM = 1: a = 4 gives 2 / 16 = 0.125. A negative
  // dt moves the satellite backwards.
  const double M = std::fmod(kep[5] + dt * std::sqrt(a) / (a * a), TWO_PI);
  const double result[6] = {kep[0], kep[1], kep[2], kep[3], kep[4], M};
  copySix(result, out);
}

}  // namespace astro

// orbit/elements.cpp
#include "orbit/elements.h"

#include <algorithm>
#include <cmath>

#include "core/errorheap.h"
#include "core/strings.h"
#include "orbit/two_body.h"
#include "core/units.h"
#include "core/vectors.h"

namespace astro {

namespace {


// Texts are compared lower-cased and blank-padded: trailing blanks do not count.
std::string lowerAscii(const std::string& text) {
  std::string out = f2lo(text);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

bool allFinite(const double values[6]) {
  for (int k = 0; k < 6; ++k) {
    if (!std::isfinite(values[k])) return false;
  }
  return true;
}

// Rounding can push a cosine or sine slightly past 1, for which acos and asin would return NaN.
double clampUnit(double value) { return std::min(1.0, std::max(-1.0, value)); }

// Eccentric and true longitude of the first-kind (xi, eta, lambda), the
// iteration of keq1 under its code. False after raising 1002.
bool meanToEccentricLongitude(double xi, double eta, double lambda, double& F, double& L) {
  F = keq1(xi, eta, lambda);
  if (errorPending()) return false;
  // With xi = e cos w and eta = e sin w, w being the angle of the perigee, this is e cos(F - w).
  // Kepler's equation gives the matching e sin E as F - lambda, so the call below needs no
  // separate eccentricity or perigee angle.
  const double c = xi * std::cos(F) + eta * std::sin(F);  // e cos E
  L = F + trueMinusEccentric(F - lambda, c, xi * xi + eta * eta);
  return true;
}

}  // namespace

// Shared by the routines here: the tolerance and iteration limit of the Kepler solvers, the unit
// factors last used by scst, and the flag that keeps its default-unit warning to one.
ElementsState& elementsState() {
  static ElementsState state;
  return state;
}

void resetElements() { elementsState() = ElementsState(); }

// Solves x - xi sin x + eta cos x = lambda by Newton steps kept inside a shrinking bracket. keq0
// passes xi = e and eta = 0, which makes it Kepler's equation; keq1 passes the first-kind pair.
// When the iterations run out it returns false, with the last iterate in x. The caller must ensure
// e < 1.
bool solveGeneralKepler(double xi, double eta, double lambda, double tolerance,
                        int maxIterations, double& x) {
  if (!std::isfinite(xi) || !std::isfinite(eta) || !std::isfinite(lambda)) {
    x = lambda;
    return false;
  }
  const double e = std::sqrt(xi * xi + eta * eta);
  if (e == 0.0) {
    x = lambda;
    return true;
  }
  // Reduce to one turn; the turns are added back at the end.
  double turns = 0.0;
  double target = lambda;
  if (std::fabs(lambda) > PI) {
    // Rounds to the nearest turn, which leaves target within half a turn of 0: lambda = 7 gives
    // one turn and target = 0.717.
    turns = std::nearbyint(lambda / TWO_PI);
    target = lambda - turns * TWO_PI;
  }
  // g(x) = x - xi sin x + eta cos x - target changes sign on [target - e, target + e].
  double low = target - e;
  double high = target + e;
  double current = target;
  // For a large eccentricity the slope can be close to 0 near the target, where a Newton step
  // would overshoot. The start therefore moves 0.85 e towards the root: g(target) = -side, so a
  // positive side puts the root above the target.
  if (e >= 0.8) {
    const double side = xi * std::sin(target) - eta * std::cos(target);
    current = target + (side >= 0.0 ? 0.85 : -0.85) * e;
  }
  bool converged = false;
  for (int iteration = 0; iteration < maxIterations; ++iteration) {
    const double sine = std::sin(current);
    const double cosine = std::cos(current);
    const double g = current - xi * sine + eta * cosine - target;
    if (g == 0.0) {
      converged = true;
      break;
    }
    // For e < 1 the slope is at least 1 - e, so g rises everywhere and its sign tells on which
    // side of current the root lies.
    if (g < 0.0) {
      low = std::max(low, current);
    } else {
      high = std::min(high, current);
    }
    const double slope = 1.0 - xi * cosine - eta * sine;
    double next = current - g / slope;
    // A Newton step that leaves the bracket is replaced by its midpoint. With e = 0.5 and M = 1
    // the first step goes from 1 to 1.576, past the upper end 1.5; the lower end has just risen to
    // 1, so 1.25 is taken instead.
    if (!(slope > 0.0) || !(next >= low && next <= high) || !std::isfinite(next)) {
      next = 0.5 * (low + high);
    }
    const double step = current - next;
    current = next;
    // Convergence is judged by the size of the last step, not by the residual g.
    if (std::fabs(step) <= tolerance) {
      converged = true;
      break;
    }
  }
  x = turns == 0.0 ? current : current + turns * TWO_PI;
  return converged;
}

// Eccentric anomaly from the mean anomaly, in the same turn as M. An eccentricity outside [0, 1),
// or one that is not a number, raises 2002 before the solver is entered.
double keq0(double e, double M) {
  RoutineScope scope("keq0");
  if (!(e >= 0.0 && e < 1.0)) {
    raiseError(2002);
    return scope.fail(M);
  }
  const ElementsState& state = elementsState();
  double E = M;
  // One iteration more than keq1 allows, so a limit of 0 still gives one pass here, while keq1
  // refuses it.
  if (!solveGeneralKepler(e, 0.0, M, state.keplerTolerance, state.keplerMaxIterations + 1, E)) {
    raiseError(1002);
    return scope.fail(E);
  }
  return E;
}

// The eccentric longitude for the first-kind elements. Each failure raises 1002 and hands back
// lambda rather than the unfinished iterate.
double keq1(double xi, double eta, double lambda) {
  RoutineScope scope("keq1");
  const ElementsState& state = elementsState();
  if (state.keplerMaxIterations <= 0 || !(xi * xi + eta * eta < 1.0)) {
    raiseError(1002);
    return scope.fail(lambda);
  }
  double u = lambda;
  if (!solveGeneralKepler(xi, eta, lambda, state.keplerTolerance, state.keplerMaxIterations,
                          u)) {
    raiseError(1002);
    return scope.fail(lambda);
  }
  return u;
}

// Places the satellite in the orbit plane by its eccentric anomaly and turns it into space with
// the perifocal axes P (towards the perigee) and Q (90 degrees ahead). The units of a and gm must
// agree. The whole of kep is read before pv is written, and pv is left untouched when an element
// is refused.
void k2pv(const double kep[6], double pv[6], double gm) {
  RoutineScope scope("k2pv");
  const double a = kep[0];
  const double e = kep[1];
  if (!(a > 0.0)) {
    raiseError(2001);
    return scope.fail();
  }
  if (!(e >= 0.0 && e < 1.0)) {
    raiseError(2002);
    return scope.fail();
  }
  double P[3], Q[3];
  perifocalAxes(kep, P, Q);
  const double E = keq0(e, kep[5]);
  if (scope.failedAfterCall()) return;
  const double cosE = std::cos(E), sinE = std::sin(E);
  const double root = std::sqrt(1.0 - e * e);
  // a (1 - e cos E) is the radius, so this is sqrt(gm a) / r, the common factor of both velocity
  // components.
  const double factor = std::sqrt(gm * a) / (a * (1.0 - e * cosE));
  for (int k = 0; k < 3; ++k) {
    const double position = a * (cosE - e) * P[k] + a * root * sinE * Q[k];
    const double velocity = factor * (-sinE * P[k] + root * cosE * Q[k]);
    pv[k] = position;
    pv[k + 3] = velocity;
  }
}

// Works back from the energy to a, from the radius and R.V to e and E, and from these to the axes
// P and Q that k2pv would have used. The orientation angles are then read off the axes and the
// plane's normal. Only bound orbits with a definite plane are accepted.
void pv2k(const double pv[6], double kep[6], double gm) {
  RoutineScope scope("pv2k");
  const double R[3] = {pv[0], pv[1], pv[2]};
  const double V[3] = {pv[3], pv[4], pv[5]};
  const double r = std::sqrt(R[0] * R[0] + R[1] * R[1] + R[2] * R[2]);
  const double v = std::sqrt(V[0] * V[0] + V[1] * V[1] + V[2] * V[2]);
  // The energy equation solved for 1/a; with gm = 1, r = 1 and v = 1 it gives 1. Zero or less
  // means a parabola or hyperbola, which the test below refuses.
  const double alpha = 2.0 / r - v * v / gm;
  if (!allFinite(pv) || !(r > 0.0) || !(alpha > 1e-15) || !std::isfinite(alpha)) {
    raiseError(2001);
    return scope.fail();
  }
  const double a = 1.0 / alpha;
  // s is e sin E and c is e cos E, so together they give e and E without the perigee being known.
  const double s = (R[0] * V[0] + R[1] * V[1] + R[2] * V[2]) / std::sqrt(gm * a);
  const double c = 1.0 - r * alpha;
  double e = 0.0, E = 0.0;
  // Below an eccentricity of about 3e-8 the direction of the perigee is rounding noise. The orbit
  // then counts as circular with E = 0, which makes P point at the satellite and moves its place
  // in the orbit into the perigee angle.
  if (s * s + c * c >= 1e-15) {
    e = std::sqrt(s * s + c * c);
    E = std::atan2(s, c);
  }
  if (!(e < 1.0)) {  // a radial state: no orbit plane, no perifocal axes
    raiseError(2002);
    return scope.fail();
  }
  const double M = E - s;
  const double cosE = std::cos(E), sinE = std::sin(E);
  const double scale = std::sqrt(a / gm);
  const double root = std::sqrt(1.0 - e * e);
  double P[3], Q[3];
  for (int k = 0; k < 3; ++k) {
    P[k] = (cosE / r) * R[k] - scale * sinE * V[k];
    Q[k] = ((sinE / r) * R[k] + scale * (cosE - e) * V[k]) / root;
  }
  const double h = std::sqrt(gm * a * (1.0 - e * e));
  const double W[3] = {(R[1] * V[2] - R[2] * V[1]) / h, (R[2] * V[0] - R[0] * V[2]) / h,
                       (R[0] * V[1] - R[1] * V[0]) / h};
  double inc = std::acos(clampUnit(W[2]));
  // Near 0 the cosine is so flat that acos loses about half the digits; the sine, taken from the
  // in-plane components of the normal, keeps them.
  if (inc < 0.1) inc = std::asin(clampUnit(std::sqrt(W[0] * W[0] + W[1] * W[1])));
  double node, peri;
  // In the equatorial plane there is no node. It is set to 0 and the perigee angle is counted from
  // the x axis.
  if (inc == 0.0) {
    node = 0.0;
    peri = (e == 0.0) ? std::atan2(R[1], R[0]) : std::atan2(P[1], P[0]);
  } else if (W[0] == 0.0 && W[1] == 0.0) {
    // Exactly retrograde in the equator: no node either. With the node at
    // the x axis and i = pi the perigee is counted clockwise seen from +z.
    inc = PI;
    node = 0.0;
    peri = (e == 0.0) ? std::atan2(-R[1], R[0]) : std::atan2(-P[1], P[0]);
  } else {
    // The normal is (sin node sin i, -cos node sin i, cos i), and the z components of P and Q are
    // sin i times the sine and cosine of the perigee angle. The positive common factor sin i drops
    // out of both arctangents.
    node = std::atan2(W[0], -W[1]);
    peri = std::atan2(P[2], Q[2]);
  }
  kep[0] = a;
  kep[1] = e;
  // Brings the angles into one positive turn: a node of -pi/2 becomes 3 pi/2.
  kep[2] = std::fmod(inc + TWO_PI, TWO_PI);
  kep[3] = std::fmod(node + TWO_PI, TWO_PI);
  kep[4] = std::fmod(peri + TWO_PI, TWO_PI);
  kep[5] = std::fmod(M + TWO_PI, TWO_PI);
}

// Position and velocity straight from the first-kind elements, without passing through a perigee
// angle, so a circular orbit (xi = eta = 0) needs no special case.
void n12pv(const double ns1[6], double pv[6], double gm) {
  RoutineScope scope("12pv");
  const double a = ns1[0], inc = ns1[1], node = ns1[2], xi = ns1[3], eta = ns1[4];
  double lambda = ns1[5];
  if (!(a > 0.0)) {
    raiseError(2001);
    return scope.fail();
  }
  if (!(xi * xi + eta * eta < 1.0)) {
    raiseError(2006);
    return scope.fail();
  }
  double F = 0.0, u = 0.0;
  // Since lambda counts from the node, the true longitude u returned here is the angle from the
  // node to the satellite. The eccentric longitude F serves for the radius and the radial rate.
  cvlo("mean", xi, eta, &lambda, &F, &u);
  if (scope.failedAfterCall()) return;
  const double cosNode = std::cos(node), sinNode = std::sin(node);
  const double cosInc = std::cos(inc), sinInc = std::sin(inc);
  const double cosU = std::cos(u), sinU = std::sin(u);
  const double radial[3] = {cosNode * cosU - cosInc * sinNode * sinU,
                            sinNode * cosU + cosInc * cosNode * sinU, sinInc * sinU};
  const double transverse[3] = {-cosNode * sinU - cosInc * sinNode * cosU,
                                -sinNode * sinU + cosInc * cosNode * cosU, sinInc * cosU};
  const double r = a * (1.0 - xi * std::cos(F) - eta * std::sin(F));
  const double root = std::sqrt(1.0 - xi * xi - eta * eta);
  const double h = std::sqrt(gm * a * (1.0 - xi * xi - eta * eta));
  // e sin E / sqrt(1 - e^2); times h / r it is the radial velocity.
  const double radialRate = (xi * std::sin(F) - eta * std::cos(F)) / root;
  for (int k = 0; k < 3; ++k) {
    pv[k] = r * radial[k];
    pv[k + 3] = (h / r) * (radialRate * radial[k] + transverse[k]);
  }
}

// Keplerian elements from the second-kind set. The separate outputs a, e and i are filled first,
// and without kep the routine ends there, with no warning about undetermined angles. The angles
// are not reduced to one turn.
void n22k(const double ns2[6], double* kep, double* a, double* e, double* i) {
  RoutineScope scope("n22k");
  // Copied first, so kep may be the same array as ns2.
  const double in[6] = {ns2[0], ns2[1], ns2[2], ns2[3], ns2[4], ns2[5]};
  const double k = in[1], h = in[2], p = in[3], q = in[4], lambda = in[5];
  const double ecc = std::sqrt(k * k + h * h);
  // p and q are sin(i/2) times the cosine and sine of the node, so their root sum of squares is
  // sin(i/2) and must not exceed 1.
  const double inc = 2.0 * std::asin(std::sqrt(p * p + q * q));
  if (a) *a = in[0];
  if (e) *e = ecc;
  if (i) *i = inc;
  if (!kep) return;
  double node, peri, M;
  // In all four cases node + perigee + M equals lambda: an angle that cannot be determined becomes
  // 0 and its share passes to the next one. With node 1, perigee longitude 1.5 and lambda 3, the
  // regular case gives a perigee of 0.5 and M = 1.5.
  if (ecc > 0.001 && inc > 0.01) {
    node = std::atan2(q, p);
    const double longPeri = std::atan2(h, k);
    peri = longPeri - node;
    M = lambda - longPeri;
  } else if (ecc <= 0.001 && inc <= 0.01) {
    raiseWarning(
        "Orbital eccentricity and inclination are both too small. Arg. of Pericenter and RAAN "
        "are not determined.",
        "n22k");
    node = 0.0;
    peri = 0.0;
    M = lambda;
  } else if (ecc <= 0.001) {
    raiseWarning("Orbital eccentricity is too small. Arg. of Pericenter is not determined.",
                 "n22k");
    node = std::atan2(q, p);
    peri = 0.0;
    M = lambda - node;
  } else {
    raiseWarning("Orbital inclination is too small. RAAN is not determined.", "n22k");
    node = 0.0;
    peri = std::atan2(h, k);
    M = lambda - peri;
  }
  kep[0] = in[0];
  kep[1] = ecc;
  kep[2] = inc;
  kep[3] = node;
  kep[4] = peri;
  kep[5] = M;
}

void n12k(const double ns1[6], double* kep, double* a, double* e, double* i) {
  RoutineScope scope("n12k");
  const double in[6] = {ns1[0], ns1[1], ns1[2], ns1[3], ns1[4], ns1[5]};
  const double ecc = std::sqrt(in[3] * in[3] + in[4] * in[4]);
  if (a) *a = in[0];
  if (e) *e = ecc;
  if (i) *i = in[1];
  if (!kep) return;
  double peri = 0.0, M = in[5];
  // The limit is 1e-4 here, against 0.001 in n22k. Below it lambda itself serves as the mean
  // anomaly, counted from the node. The inclination and node are elements of this set and pass
  // through unchanged.
  if (ecc > 1e-4) {
    peri = std::atan2(in[4], in[3]);
    M = in[5] - peri;
  } else {
    raiseWarning("Orbital eccentricity is too small. Arg. of Pericenter is not determined.",
                 "n12k");
  }
  kep[0] = in[0];
  kep[1] = ecc;
  kep[2] = in[1];
  kep[3] = in[2];
  kep[4] = peri;
  kep[5] = M;
}

// The full set always goes into ns2, which must be given; the single outputs are copies of its
// members, each written only if wanted.
void k2n2(const double kep[6], double ns2[6], double* k, double* h, double* p, double* q,
          double* lambda) {
  RoutineScope scope("k2n2");
  keplerToNonsingular2(kep, ns2);
  if (k) *k = ns2[1];
  if (h) *h = ns2[2];
  if (p) *p = ns2[3];
  if (q) *q = ns2[4];
  if (lambda) *lambda = ns2[5];
}

void k2n1(const double kep[6], double ns1[6], double* xi, double* eta, double* lambda) {
  RoutineScope scope("k2n1");
  keplerToNonsingular1(kep, ns1);
  if (xi) *xi = ns1[3];
  if (eta) *eta = ns1[4];
  if (lambda) *lambda = ns1[5];
}

// Converts through a private copy of the input and a private result, so out may be the same array
// as in. After a failure out holds zeros, not a partial conversion.
void cvst(double out[6], const double in[6], int fromType, int toType, double gm) {
  RoutineScope scope("cvst");
  double source[6];
  std::copy(in, in + 6, source);
  std::fill(out, out + 6, 0.0);
  double result[6] = {0, 0, 0, 0, 0, 0};
  // The key is the source type times 1000 plus the target type, with 1 Cartesian, 2 Keplerian, 3
  // and 4 the nonsingular sets: 1003 is Cartesian to first kind. A pair not listed raises error 2.
  switch (fromType * 1000 + toType) {
    case 1002:
      pv2k(source, result, gm);
      break;
    case 1003: {
      double kep[6] = {0, 0, 0, 0, 0, 0};
      pv2k(source, kep, gm);
      // Without this return the zeroed kep would be converted as if it were an orbit.
      if (scope.failedAfterCall()) return;
      RoutineScope inner("k2n1");
      keplerToNonsingular1(kep, result);
      break;
    }
    case 2001:
      k2pv(source, result, gm);
      break;
    case 2003: {
      RoutineScope inner("k2n1");
      keplerToNonsingular1(source, result);
      break;
    }
    case 2004: {
      RoutineScope inner("k2n2");
      keplerToNonsingular2(source, result);
      break;
    }
    case 3001:
      n12pv(source, result, gm);
      break;
    case 3002:
      n12k(source, result);
      break;
    case 4002:
      n22k(source, result);
      break;
    default:
      raiseError(2);
      return scope.fail();
  }
  if (scope.failedAfterCall()) return;
  std::copy(result, result + 6, out);
}

// Builds six factors for the element type and multiplies by them to normalise or divides by them
// to restore, so the two actions undo each other if called with the same units.
void scst(double out[6], const double in[6], int unitSystem, const std::string& action,
          std::optional<double> lengthUnit, std::optional<double> timeUnit) {
  RoutineScope scope("scst");
  if (unitSystem < 1 || unitSystem > 4) {
    raiseError(2003);
    return scope.fail();
  }
  ElementsState& state = elementsState();
  const double length = lengthUnit ? *lengthUnit : DU;
  const double time = timeUnit ? *timeUnit : TU;
  const double d = DEG_TO_RAD;
  double factors[6];
  switch (unitSystem) {
    case 1: {
      const double inverse = 1.0 / length;
      // Velocity is length over time, hence this factor: with a length unit of 6378.137 and a time
      // unit of 806.811, a speed of 7.905 becomes 1.
      const double velocity = time / length;
      const double f[6] = {inverse, inverse, inverse, velocity, velocity, velocity};
      std::copy(f, f + 6, factors);
      break;
    }
    case 2: {
      const double f[6] = {1.0 / length, 1.0, d, d, d, d};
      std::copy(f, f + 6, factors);
      break;
    }
    case 3: {
      const double f[6] = {1.0 / length, d, d, 1.0, 1.0, d};
      std::copy(f, f + 6, factors);
      break;
    }
    default: {
      const double f[6] = {1.0 / length, 1.0, 1.0, 1.0, 1.0, d};
      std::copy(f, f + 6, factors);
      break;
    }
  }
  // The types 2 to 4 go to rows 0 to 2. This happens before the action is examined, so an unknown
  // action still replaces the stored factors.
  if (unitSystem > 1) std::copy(factors, factors + 6, state.unitFactors[unitSystem - 2]);
  const std::string verb = lowerAscii(action);
  if (verb == "norm" || verb == "normalize" || verb == "normalise" || verb == "normalization" ||
      verb == "normalisation") {
    for (int k = 0; k < 6; ++k) out[k] = in[k] * factors[k];
  } else if (verb == "reset" || verb == "restore" || verb == "restoration") {
    for (int k = 0; k < 6; ++k) out[k] = in[k] / factors[k];
  } else {
    raiseError(2004);
    return scope.fail();
  }
  // The time unit enters only the Cartesian factors, so its absence counts for that type alone.
  const bool absent = !lengthUnit || (unitSystem == 1 && !timeUnit);
  if (absent && !state.absentUnitWarned) {
    raiseWarning("Default unit is used when necessary unit is absent. Further warnings suppressed.",
                 "scst");
    state.absentUnitWarned = true;
  }
}

// The anomaly named by kind is the input, and its pointer must not be null (error 7); results are
// written only where a pointer is given.
void cvan(const std::string& kind, double e, double* M, double* E, double* f) {
  RoutineScope scope("cvan");
  const std::string which = lowerAscii(kind);
  if (which == "mean") {
    if (!M) {
      raiseError(7);
      return scope.fail();
    }
    const double eccentric = keq0(e, *M);
    if (scope.failedAfterCall()) return;
    // The two-argument form keeps the quadrant but returns an angle within half a turn of 0, so
    // turns contained in M survive in E and not in f.
    const double trueAnomaly = std::atan2(std::sqrt(1.0 - e * e) * std::sin(eccentric),
                                          std::cos(eccentric) - e);
    if (E) *E = eccentric;
    if (f) *f = trueAnomaly;
  } else if (which == "eccentric") {
    if (!E) {
      raiseError(7);
      return scope.fail();
    }
    const double eccentric = *E;
    const double trueAnomaly = std::atan2(std::sqrt(1.0 - e * e) * std::sin(eccentric),
                                          std::cos(eccentric) - e);
    const double mean = eccentric - e * std::sin(eccentric);
    if (f) *f = trueAnomaly;
    if (M) *M = mean;
  } else if (which == "true") {
    if (!f) {
      raiseError(7);
      return scope.fail();
    }
  } else {
    raiseError(2003);
    return scope.fail();
  }
}

// The counterpart of cvan for longitudes, used by n12pv, c2rm and dcdx to get the true longitude.
// Only the mean longitude is taken as input; the other two known kinds raise 2 and an unknown word
// raises 2003.
void cvlo(const std::string& kind, double xi, double eta, double* lambda, double* F, double* L) {
  RoutineScope scope("cvlo");
  const std::string which = lowerAscii(kind);
  if (which == "mean") {
    if (!lambda) {
      raiseError(7);
      return scope.fail();
    }
    double eccentric = 0.0, trueLongitude = 0.0;
    if (!meanToEccentricLongitude(xi, eta, *lambda, eccentric, trueLongitude)) {
      return scope.fail();
    }
    if (F) *F = eccentric;
    if (L) *L = trueLongitude;
  } else if (which == "eccentric" || which == "true") {
    raiseError(2);
    return scope.fail();
  } else {
    raiseError(2003);
    return scope.fail();
  }
}

// ------------------------------------------------------------------------
// Partials, orbit frames, secular rates and LVLH.

namespace {

// A 3 x 3 matrix (column by column) with the given rows.
void setRows(double m[9], const double r0[3], const double r1[3], const double r2[3]) {
  // Rows that are unit axes make a matrix that turns inertial components into components along
  // those axes. Element 2 of r1 is stored at m[2 * 3 + 1] = m[7].
  for (int col = 0; col < 3; ++col) {
    m[col * 3 + 0] = r0[col];
    m[col * 3 + 1] = r1[col];
    m[col * 3 + 2] = r2[col];
  }
}

double norm3(const double a[3]) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

// Column k (3 values) of a 3 x 6 output: a R + b V.
void setColumn(double* out, int k, double a, const double R[3], double b, const double V[3]) {
  // The in-plane partials are combinations of R and V, since these span the orbit plane. Column 5
  // occupies out[15] to out[17].
  for (int row = 0; row < 3; ++row) out[k * 3 + row] = a * R[row] + b * V[row];
}

void setColumn(double* out, int k, double x, double y, double z) {
  out[k * 3 + 0] = x;
  out[k * 3 + 1] = y;
  out[k * 3 + 2] = z;
}

}  // namespace

// The matrix from inertial to radial, transverse and normal components, from exactly one
// description of the orbit. It is cleared before the checks, so a refused call leaves zeros.
void c2rm(double matrix[9], const double* cartesian, const double* third, const double* firstKind) {
  RoutineScope scope("c2rm");
  std::fill(matrix, matrix + 9, 0.0);
  const int given = (cartesian != nullptr) + (third != nullptr) + (firstKind != nullptr);
  if (given > 1) {
    raiseError(16);
    return scope.fail();
  }
  if (given == 0) {
    raiseError(7);
    return scope.fail();
  }
  if (third != nullptr) {
    raiseError(2);
    return scope.fail();
  }
  if (cartesian != nullptr) {
    const double* R = cartesian;
    const double* V = cartesian + 3;
    double w[3];
    crossProduct(R, V, w);
    const double radius = norm3(R), h = norm3(w);
    if (!(radius > 0.0) || !(h > 0.0)) {
      // No orbit plane: the transverse and normal axes do not exist.
      raiseError(1001);
      return scope.fail();
    }
    const double ur[3] = {R[0] / radius, R[1] / radius, R[2] / radius};
    for (double& c : w) c = c / h;
    double t[3];
    // Normal and radial axes are perpendicular unit vectors, so their product has unit length
    // already.
    crossProduct(w, ur, t);
    setRows(matrix, ur, t, w);
    return;
  }
  const double inc = firstKind[1], node = firstKind[2];
  double lambda = firstKind[5], u = 0.0;
  // u runs from the node to the satellite, so these axes are the ones n12pv uses. The normal below
  // does not depend on u.
  cvlo("mean", firstKind[3], firstKind[4], &lambda, nullptr, &u);
  if (scope.failedAfterCall()) return;
  const double cO = std::cos(node), sO = std::sin(node), ci = std::cos(inc), si = std::sin(inc);
  const double cu = std::cos(u), su = std::sin(u);
  const double ur[3] = {cO * cu - ci * sO * su, sO * cu + ci * cO * su, si * su};
  const double t[3] = {-cO * su - ci * sO * cu, -sO * su + ci * cO * cu, si * cu};
  const double w[3] = {sO * si, -cO * si, ci};
  setRows(matrix, ur, t, w);
}

// Closed-form partials of position and velocity with respect to the elements; column k belongs to
// element k, in the order of the element set. The state is first converted to elements, and a
// failure there leaves the outputs unwritten.
void dcdx(const double pv[6], int elementSet, double* positionPartials, double* velocityPartials,
          double gm) {
  RoutineScope scope("dcdx");
  if (positionPartials == nullptr && velocityPartials == nullptr) {
    raiseError(7);
    return scope.fail();
  }
  const double R[3] = {pv[0], pv[1], pv[2]};
  const double V[3] = {pv[3], pv[4], pv[5]};
  const double x = R[0], y = R[1], z = R[2];
  if (elementSet == STATE_KEPLER) {
    double kep[6];
    cvst(kep, pv, STATE_CARTESIAN, STATE_KEPLER, gm);
    if (scope.failedAfterCall()) return;
    const double a = kep[0], e = kep[1], inc = kep[2];
    const double E = keq0(e, kep[5]);
    if (scope.failedAfterCall()) return;
    double W[3];
    crossProduct(R, V, W);
    const double hNorm = std::sqrt(gm * a * (1.0 - e * e));
    for (double& c : W) c = c / hNorm;
    const double n = std::sqrt(gm / (a * a * a));
    if (positionPartials != nullptr) {
      double* out = positionPartials;
      const double oneMinusE2 = 1.0 - e * e;
      // A change of a at fixed mean anomaly only scales the orbit. The drift of the mean anomaly
      // through the changed mean motion is not part of this column.
      setColumn(out, 0, 1.0 / a, R, 0.0, V);
      setColumn(out, 1, -((e + std::cos(E)) / oneMinusE2), R,
                (std::sin(E) / n) * (1.0 + (1.0 - e * std::cos(E)) / oneMinusE2), V);
      if (std::sin(inc) == 0.0) {
        // Equatorial: (z / sin i) W is 0/0; the turn about the node line
        // (node of the elements, 0 here) moves R by n x R.
        const double cO = std::cos(kep[3]), sO = std::sin(kep[3]);
        setColumn(out, 2, z * sO, -z * cO, y * cO - x * sO);
      } else {
        const double zOverSinI = z / std::sin(inc);
        setColumn(out, 2, zOverSinI * W[0], zOverSinI * W[1], zOverSinI * W[2]);
      }
      // A change of the node turns R about the z axis; a change of the perigee, in the next
      // column, turns it about the orbit normal.
      setColumn(out, 3, -y, x, 0.0);
      double WxR[3];
      crossProduct(W, R, WxR);
      setColumn(out, 4, WxR[0], WxR[1], WxR[2]);
      // Moving along the orbit by dM takes the time dM / n, hence V / n.
      setColumn(out, 5, 0.0, R, 1.0 / n, V);
    }
    if (velocityPartials != nullptr) {
      raiseError(2);
      return scope.fail();
    }
    return;
  }
  if (elementSet == STATE_NONSINGULAR1) {
    double ns1[6];
    cvst(ns1, pv, STATE_CARTESIAN, STATE_NONSINGULAR1, gm);
    if (scope.failedAfterCall()) return;
    const double a = ns1[0], node = ns1[2], xi = ns1[3], eta = ns1[4];
    double lambda = ns1[5], u = 0.0;
    cvlo("mean", xi, eta, &lambda, nullptr, &u);
    if (scope.failedAfterCall()) return;
    const double cu = std::cos(u), su = std::sin(u), cO = std::cos(node), sO = std::sin(node);
    // kappa is 1 + e cos f, beta is sqrt(1 - e^2) and s below is e sin f, f being the true
    // anomaly. Written with xi and eta they need no perigee direction.
    const double kappa = 1.0 + xi * cu + eta * su;
    const double beta = std::sqrt(1.0 - xi * xi - eta * eta);
    const double beta2 = beta * beta;
    const double p = a * beta2;
    const double r = p / kappa;
    const double n = std::sqrt(gm / (a * a * a));
    const double U = kappa / (beta * (1.0 + beta));
    const double s = xi * su - eta * cu;
    const double Z = a * std::sqrt(p / gm) / kappa;
    if (positionPartials != nullptr) {
      double* out = positionPartials;
      setColumn(out, 0, 1.0 / a, R, 0.0, V);
      // The turn about the node line, as the cross product of its unit vector with R. There is no
      // division by sin i, so an equatorial orbit needs no separate branch.
      setColumn(out, 1, z * sO, -z * cO, y * cO - x * sO);
      setColumn(out, 2, -y, x, 0.0);
      // For xi = eta = 0, kappa and beta are 1, s is 0 and Z is 1 / n. This column becomes -cos u
      // R + (2 sin u / n) V and the next one -sin u R - (2 cos u / n) V, a quick check after any
      // change.
      setColumn(out, 3, -(((su + eta) * s / kappa + cu + xi) / beta2), R,
                Z * (eta * U + (su + eta) / kappa + su), V);
      setColumn(out, 4, ((cu + xi) * s / kappa - (su + eta)) / beta2, R,
                -(Z * ((cu + xi) / kappa + cu + xi * U)), V);
      setColumn(out, 5, 0.0, R, 1.0 / n, V);
    }
    if (velocityPartials != nullptr) {
      double* out = velocityPartials;
      const double vx = V[0], vy = V[1], vz = V[2];
      const double rootGmP = std::sqrt(gm / p);
      const double shape = (beta / (1.0 + beta)) * (kappa / beta2) * (kappa / beta2);
      // Speed goes with the inverse square root of a, hence -V / (2a). The next two columns are
      // the same turns as for the position, applied to V.
      setColumn(out, 0, 0.0, R, -1.0 / (2.0 * a), V);
      setColumn(out, 1, vz * sO, -vz * cO, vy * cO - vx * sO);
      setColumn(out, 2, -vy, vx, 0.0);
      setColumn(out, 3,
                rootGmP * ((su + eta) / p - (eta * shape + (kappa * su + su + eta) / beta2) / r), R,
                cu / kappa + xi / beta2, V);
      setColumn(out, 4,
                rootGmP * ((shape * xi + (kappa * cu + cu + xi) / beta2) / r - (cu + xi) / p), R,
                su / kappa + eta / beta2, V);
      // The two-body acceleration -gm R / r^3 times the time 1 / n per radian of mean longitude.
      setColumn(out, 5, -gm / (n * r * r * r), R, 0.0, V);
    }
    return;
  }
  if (elementSet == STATE_NONSINGULAR2) {
    raiseError(2);
    return scope.fail();
  }
}

// Mean rates of the first-kind elements under a constant push, one column of six for each
// direction: radial, transverse, normal. They are linear in K and assume canonical units, as no gm
// appears. Only the first-kind set is accepted, and a refused call leaves rates unwritten.
void dxrt(const double* first, const double* firstKind, const double* third, double K,
          double rates[18]) {
  RoutineScope scope("dxrt");
  const int given = (first != nullptr) + (firstKind != nullptr) + (third != nullptr);
  if (given != 1) {
    raiseError(16);
    return scope.fail();
  }
  if (firstKind == nullptr) {
    raiseError(2);
    return scope.fail();
  }
  const double a = firstKind[0], inc = firstKind[1], xi = firstKind[3], eta = firstKind[4];
  const double beta = std::sqrt(1.0 - xi * xi - eta * eta);
  const double s = std::sin(inc);
  // The inclination must not be 0 or pi, since the normal column divides by its sine.
  const double cotI = std::cos(inc) / s;
  const double rootA = std::sqrt(a);
  auto set = [&](int row, int col, double value) { rates[col * 6 + row] = value; };
  // Entries not set below stay 0: in this model only a transverse push changes a, and only a
  // normal one tilts the plane or moves the node.
  std::fill(rates, rates + 18, 0.0);
  // Radial.
  set(3, 0, -K * eta * beta * rootA);
  set(4, 0, K * xi * beta * rootA);
  set(5, 0, K * (beta - 3.0) * rootA);
  // Transverse. The mean-longitude rate beyond the mean motion averages to
  // zero under a constant transverse push (the mean motion itself drifts).
  set(0, 1, 2.0 * K * beta * std::pow(a, 1.5));
  set(3, 1, -1.5 * K * xi * beta * rootA);
  set(4, 1, -1.5 * K * eta * beta * rootA);
  set(5, 1, 0.0);
  // Normal.
  set(1, 2, -1.5 * K * xi * rootA / beta);
  set(2, 2, -1.5 * K * eta * rootA / (s * beta));
  set(3, 2, -1.5 * K * eta * eta * cotI * rootA / beta);
  set(4, 2, 1.5 * K * xi * eta * cotI * rootA / beta);
  set(5, 2, 1.5 * K * eta * cotI * rootA / beta);
}

// Secular J2 rates for the elements asked for by name, in canonical units. The caller sizes rates
// to match names. An unknown name raises 2005 and ends the loop, so names before it have their
// rates and those after it hold 0.
void j2rt(const double kep[6], std::optional<double> j2, const std::vector<std::string>& names,
          std::vector<double>& rates) {
  RoutineScope scope("j2rt");
  if (names.size() != rates.size()) {
    raiseError(16);
    return scope.fail();
  }
  std::fill(rates.begin(), rates.end(), 0.0);
  // The default corresponds to a J2 of 0.0010826359; a given value is multiplied by 1.5 here.
  const double f = j2 ? 1.5 * *j2 : 0.00162395385;
  const double a = kep[0], e = kep[1], inc = kep[2];
  const double n = std::pow(a, -1.5);
  const double p = a * (1.0 - e * e);
  const double w = f * n / (p * p);
  const double sin2 = std::sin(inc) * std::sin(inc);
  for (std::size_t k = 0; k < names.size(); ++k) {
    const std::string name = lowerAscii(trimString(names[k]));
    if (name == "raan") {
      rates[k] = -w * std::cos(inc);
    } else if (name == "longan") {
      // The perigee rate plus the J2 part of the mean anomaly rate, without the mean motion n
      // itself. A circular equatorial orbit gives 3 w, a circular polar one -w.
      rates[k] = w * (2.0 - 2.5 * sin2 + (1.0 - 1.5 * sin2) * std::sqrt(1.0 - e * e));
    } else {
      raiseError(2005);
      return scope.fail();
    }
  }
}

void drrt() { RoutineScope scope("drrt"); }

// Axes of the local frame: z towards the Earth's centre, y against the orbit normal, x forward in
// the horizontal plane. For R = (1, 0, 0) and V = (0, 1, 0) they are z = (-1, 0, 0), y = (0, 0,
// -1) and x = (0, 1, 0). Matrix and position are each optional.
void lvlh(const double pv[6], double* matrix, double* position) {
  RoutineScope scope("lvlh");
  const double R[3] = {pv[0], pv[1], pv[2]};
  const double V[3] = {pv[3], pv[4], pv[5]};
  const double radius = norm3(R), speed = norm3(V);
  double y[3];
  // This first product only tests that R and V are not parallel; y is overwritten below.
  crossProduct(R, V, y);
  if (!(radius > 0.0) || !(speed > 0.0) || !(norm3(y) > 0.0)) {
    // A radial (or zero) state has no orbit plane.
    raiseError(1001);
    return scope.fail();
  }
  const double z[3] = {-R[0] / radius, -R[1] / radius, -R[2] / radius};
  const double vHat[3] = {V[0] / speed, V[1] / speed, V[2] / speed};
  crossProduct(z, vHat, y);
  const double ny = norm3(y);
  for (double& c : y) c = c / ny;
  double x[3];
  crossProduct(y, z, x);
  const double nx = norm3(x);
  for (double& c : x) c = c / nx;
  if (matrix != nullptr) setRows(matrix, x, y, z);
  if (position != nullptr) {
    // Apart from rounding the result is (0, 0, -radius), because z points from the satellite to
    // the centre.
    position[0] = x[0] * R[0] + x[1] * R[1] + x[2] * R[2];
    position[1] = y[0] * R[0] + y[1] * R[1] + y[2] * R[2];
    position[2] = z[0] * R[0] + z[1] * R[1] + z[2] * R[2];
  }
}

}  // namespace astro

// Tests of the two-body element conversions in canonical units.
#include "orbit/two_body.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "core/errorheap.h"
#include "core/textio.h"

namespace astro {
namespace {

constexpr double kPi = 3.141592653589793;

// The elements are a, e, inclination, node, argument of perigee and mean anomaly, angles in
// radians. With gm = 1, a circular orbit of radius 1 has speed 1.
struct Orbit {
  const char* name;
  double kep[6];
};

// Circular, equatorial, near-parabolic, retrograde, polar and ordinary orbits.
const Orbit kOrbits[] = {
    {"low circular", {1.1, 0.0, 0.9, 0.3, 0.0, 1.2}},
    {"near circular", {1.05, 1e-9, 1.2, 4.0, 2.0, 5.5}},
    {"equatorial", {2.0, 0.3, 0.0, 0.0, 1.0, 2.5}},
    {"near parabolic", {30.0, 0.99, 0.5, 1.0, 2.0, 0.01}},
    {"very eccentric", {8.0, 0.999, 1.0, 5.0, 4.0, 6.2}},
    {"retrograde", {1.3, 0.2, 2.9, 2.0, 5.0, 3.0}},
    {"polar", {1.2, 0.05, kPi / 2, 6.0, 0.5, 1.0}},
    {"molniya", {4.17, 0.74, 1.1, 3.0, 4.7, 0.2}},
};

double norm3(const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

TEST(KeplerEquation, ResidualAcrossEccentricities) {
  for (double e : {0.0, 0.01, 0.3, 0.6, 0.9, 0.97, 0.99, 0.999, 0.9999}) {
    for (double M : {-7.0, -0.001, 0.0, 1e-6, 0.5, 3.1, 3.14159, 5.0, 21.736, 100.0}) {
      double E = 0.0;
      SolveKeplerEquation(e, M, E);
      // The allowance grows with |M| because the rounding of M and E does: at M = 100 it is 2e-11,
      // at |M| below 1 it stays 2e-13.
      EXPECT_NEAR(E - e * std::sin(E), M, 2e-13 * std::max(1.0, std::fabs(M)))
          << "e " << e << " M " << M;
      // E - M equals e sin E, so the gap cannot exceed e. A root shifted by a whole turn would lie
      // more than 5 away, which shows that M = 100 is answered near 100 and not near its reduced
      // value.
      EXPECT_LT(std::fabs(E - M), 1.0 + 1e-12) << "the root of M itself, e " << e << " M " << M;
    }
  }
  double E = 0.0;
  SolveKeplerEquation(0.0, 8.5, E);
  // With e = 0 the equation is E = M, so the value must come back exactly, with no reduction of
  // 8.5 below 2 pi.
  EXPECT_EQ(E, 8.5);
  // Vallado, Example 2-1: e = 0.4, M = 235.4 deg gives E = 220.512074767522 deg.
  SolveKeplerEquation(0.4, 235.4 * DEG_TO_RAD, E);
  EXPECT_NEAR(E * RAD_TO_DEG, 220.512074767522, 1e-10);
}

TEST(KeplerEquation, TrueAnomalyOnWholeOrbit) {
  for (double e : {0.0, 0.1, 0.7, 0.97, 0.999}) {
    for (double E = -7.0; E < 7.0; E += 0.37) {
      const double f = trueAnomalyFromEccentric(e, E);
      // atan2 gives an angle within one turn around zero, while f follows E over several turns, so
      // the two are compared modulo 2 pi. The check of |f - E| below then pins the turn: for E =
      // -7, f must also lie near -7.
      const double reference =
          std::atan2(std::sqrt(1.0 - e * e) * std::sin(E), std::cos(E) - e);
      EXPECT_NEAR(std::remainder(f - reference, 2.0 * kPi), 0.0, 1e-12) << e << " " << E;
      EXPECT_LT(std::fabs(f - E), kPi) << e << " " << E;
    }
  }
}

TEST(KeplerEquation, GeneralizedConvergesAndReportsFailure) {
  for (double e : {0.0, 0.5, 0.6, 0.9, 0.99}) {
    for (double lambda : {-4.0, 0.3, 2.0, 12.0}) {
      // With xi = e cos w and eta = e sin w, here w = 0.7, the term xi sin u - eta cos u is e
      // sin(u - w). The equation is then Kepler's with E = u - w and M = lambda - w, so e must
      // stay below 1.
      const double xi = e * std::cos(0.7), eta = e * std::sin(0.7);
      double u = 0.0;
      std::ostringstream out;
      // The console is captured around the call because a successful solve must print nothing.
      setConsole(&out);
      EXPECT_TRUE(SolveGeneralizedKeplerEquation(xi, eta, lambda, u));
      setConsole(nullptr);
      EXPECT_EQ(out.str(), "");
      EXPECT_NEAR(u - xi * std::sin(u) + eta * std::cos(u), lambda, 1e-11) << e << " " << lambda;
    }
  }
  double u = 0.0;
  ASSERT_TRUE(SolveGeneralizedKeplerEquation(0.0, 0.0, 2.5, u));
  EXPECT_EQ(u, 2.5);
  std::ostringstream out;
  setConsole(&out);
  // xi = 1.2 means an eccentricity above 1, which the solver must refuse with a message. On return
  // u must be 2.5, which is lambda and also what u held before the call.
  EXPECT_FALSE(SolveGeneralizedKeplerEquation(1.2, 0.0, 2.5, u));
  setConsole(nullptr);
  EXPECT_EQ(u, 2.5);
  EXPECT_EQ(out.str(),
            " @subroutine SolveGeneralizedKeplerEquation\n EEROR: failed to calculate u_tilde.\n");
}

// The fixed-iteration forms the solvers replaced: at low eccentricity they
// converge, and the converged solvers must give the same digits. A
// fixed-point iterate stopped after a change d is itself within
// e d / (1 - e) of the root: that, plus rounding, is the allowed difference.
namespace fixed {

// The bound is the largest distance of value from the true root, rounding aside; the comparisons
// below add it to their tolerance.
struct Iterate {
  double value, bound;
};

Iterate fixedPointKepler(double e, double M) {
  double E = M, change = 0.0;
  for (int k = 0; k < 20; ++k) {
    const double next = M + e * std::sin(E);
    change = next - E;
    E = next;
    // Each step shrinks the change by at least the factor e. At e = 0.1 the first change is at
    // most 0.1, so 1e-13 is reached after some 13 steps, within the limit of 20.
    if (std::fabs(change) < 1e-13) break;
  }
  // For e = 0.1 and a last change of 1e-13 this gives 0.1 * 1e-13 / 0.9, about 1.1e-14. The
  // formula needs e below 1.
  return {E, e * std::fabs(change) / (1.0 - e)};
}

Iterate fixedPointGeneralized(double xi, double eta, double lambda) {
  const double e = std::sqrt(xi * xi + eta * eta);
  double u = lambda;
  for (int k = 0; k < 50; ++k) {
    const double next = lambda + xi * std::sin(u) - eta * std::cos(u);
    const double change = std::fabs(next - u);
    if (change <= 1e-12) return {next, e * change / (1.0 - e)};
    u = next;
  }
  // Without convergence the start value is returned with a bound of 1.0. At the eccentricities
  // used here, up to 0.1, the change falls at least tenfold per step, so 50 steps are ample.
  return {lambda, 1.0};
}

void keplerToPV(const double kep[6], double pv[6]) {
  const double a = kep[0], e = kep[1], i = kep[2], node = kep[3], w = kep[4];
  // P is the unit vector towards perigee and Q the one a quarter turn ahead of it in the orbit
  // plane. Position and velocity are both combinations of these two.
  const double P[3] = {std::cos(node) * std::cos(w) - std::sin(node) * std::sin(w) * std::cos(i),
                       std::sin(node) * std::cos(w) + std::cos(node) * std::sin(w) * std::cos(i),
                       std::sin(w) * std::sin(i)};
  const double Q[3] = {-std::cos(node) * std::sin(w) - std::sin(node) * std::cos(w) * std::cos(i),
                       -std::sin(node) * std::sin(w) + std::cos(node) * std::cos(w) * std::cos(i),
                       std::cos(w) * std::sin(i)};
  // Brings M into [0, 2 pi) by taking off whole turns; floor rounds downwards, so M = -0.4 gives
  // -1 turn and becomes about 5.883.
  const double M = kep[5] - 6.283185307179586 * std::floor(kep[5] * 0.15915494309189535);
  double E = M;
  for (int k = 0; k < 5; ++k) E = E + (M - E + e * std::sin(E)) / (1.0 - e * std::cos(E));
  for (int k = 0; k < 3; ++k) {
    pv[k] = a * (std::cos(E) - e) * P[k] + a * std::sqrt(1.0 - e * e) * std::sin(E) * Q[k];
  }
  // The velocity needs the radius, so all three position components must be filled before this
  // line. The factor sqrt(a) / r is a times dE/dt for gm = 1.
  const double r = norm3(pv);
  for (int k = 0; k < 3; ++k) {
    pv[k + 3] = (std::sqrt(a) / r) *
                (-std::sin(E) * P[k] + std::sqrt(1.0 - e * e) * std::cos(E) * Q[k]);
  }
}

}  // namespace fixed

TEST(TwoBody, LowEccentricityDigitsAsTheFixedIterationForms) {
  // Allows 8e-16 of the larger of scale and |reference|, plus the iteration bound. A reference of
  // 100 may differ by 8e-14, while one near zero with scale 1.7 still gets about 1.4e-15 and is
  // not held to its own tiny size.
  const auto close = [](double value, double reference, double scale, double bound) {
    return std::fabs(value - reference) <= 8e-16 * std::max(scale, std::fabs(reference)) + bound;
  };
  for (double e : {0.0, 1e-6, 1e-3, 0.01, 0.05, 0.1}) {
    for (double M : {-7.0, -0.4, 0.0, 0.3, 1.7, 3.1, 4.6, 6.2, 21.736, 100.0}) {
      const double kep[6] = {1.7, e, 0.9, 2.2, 4.1, M};
      const fixed::Iterate E0 = fixed::fixedPointKepler(e, M);
      double E = 0.0;
      SolveKeplerEquation(e, M, E);
      EXPECT_TRUE(close(E, E0.value, 1.0, E0.bound)) << e << " " << M;

      // Five Newton steps from M converge to rounding here.
      double pv[6], reference[6];
      keplerToPV(kep, pv);
      fixed::keplerToPV(kep, reference);
      for (int k = 0; k < 6; ++k) EXPECT_TRUE(close(pv[k], reference[k], 1.7, 0.0)) << e << " " << M;

      double r, eccentric, f;
      keplerRadiusAnomalies(kep, r, eccentric, f);
      const double r0 = 1.7 * (1.0 - e * std::cos(E0.value));
      // The arcsine gives f - E and holds while that difference stays within a quarter turn. Up to
      // e = 0.1 it is only about 0.1 rad.
      const double f0 =
          E0.value + std::asin(1.7 * e * std::sin(E0.value) *
                               (1.0 - e * std::cos(E0.value) / (1.0 + std::sqrt(1.0 - e * e))) /
                               r0);
      // An error in E enters the radius multiplied by a e sin E, so it is at most 1.7 e times the
      // bound. For f the factor is at most sqrt((1 + e) / (1 - e)), about 1.11 at e = 0.1, which
      // the 2.0 below covers.
      EXPECT_TRUE(close(r, r0, 1.7, 1.7 * e * E0.bound)) << e << " " << M;
      EXPECT_TRUE(close(f, f0, 1.0, 2.0 * E0.bound)) << e << " " << M;

      // The same orbit in the first kind: eccentric and true argument of latitude.
      const double xi = e * std::cos(4.1), eta = e * std::sin(4.1), lambda = 4.1 + M;
      // Here u is the argument of perigee plus E, and lambda the argument of perigee plus M, so
      // this is the same root as above, shifted by 4.1.
      const fixed::Iterate F0 = fixed::fixedPointGeneralized(xi, eta, lambda);
      double u = 0.0;
      ASSERT_TRUE(SolveGeneralizedKeplerEquation(xi, eta, lambda, u));
      EXPECT_TRUE(close(u, F0.value, 1.0, F0.bound)) << e << " " << M;
      // The order of the first kind is a, inclination, node, xi, eta, lambda.
      const double ns1[6] = {1.7, 0.9, 2.2, xi, eta, lambda};
      double r1, argLat, F;
      nonsingular1RadiusArgLat(ns1, r1, argLat, F);
      // This is e cos E, and F0.value - lambda below is e sin E, so the radius and the arcsine
      // take the same form as in the Keplerian case.
      const double c = xi * std::cos(F0.value) + eta * std::sin(F0.value);
      const double rF = 1.7 * (1.0 - c);
      const double u0 = F0.value + std::asin(1.7 * (F0.value - lambda) *
                                             (1.0 - c / (1.0 + std::sqrt(1.0 - e * e))) / rF);
      EXPECT_TRUE(close(r1, rF, 1.7, 1.7 * e * F0.bound)) << e << " " << M;
      EXPECT_TRUE(close(argLat, u0, 1.0, 2.0 * F0.bound)) << e << " " << M;
    }
  }
}

TEST(TwoBody, KeplerToPVKeepsEnergyMomentumAndRoundTrips) {
  for (const Orbit& orbit : kOrbits) {
    const double* kep = orbit.kep;
    double pv[6];
    keplerToPV(kep, pv);
    const double r = norm3(pv), v = norm3(pv + 3);
    // With gm = 1 the energy per unit mass is -1 / (2a) and the angular momentum sqrt(a (1 -
    // e^2)). Together they check the size and shape of the orbit without using another conversion.
    EXPECT_NEAR(v * v / 2.0 - 1.0 / r, -1.0 / (2.0 * kep[0]), 1e-12) << orbit.name;
    const double h[3] = {pv[1] * pv[5] - pv[2] * pv[4], pv[2] * pv[3] - pv[0] * pv[5],
                         pv[0] * pv[4] - pv[1] * pv[3]};
    EXPECT_NEAR(norm3(h), std::sqrt(kep[0] * (1.0 - kep[1] * kep[1])), 1e-12) << orbit.name;
    // The position satisfies Kepler's equation: r = a (1 - e cos E).
    double radius, E, f;
    keplerRadiusAnomalies(kep, radius, E, f);
    EXPECT_NEAR(r, radius, 1e-12 * kep[0]) << orbit.name;

    double back[6];
    ASSERT_TRUE(pvToKepler(pv, back)) << orbit.name;
    // Just a, e and the inclination are compared directly. In a circular or equatorial orbit the
    // node, perigee and mean anomaly are not fixed one by one, so they are checked by rebuilding
    // the state from the returned elements.
    EXPECT_NEAR(back[0], kep[0], 1e-10 * kep[0]) << orbit.name;
    EXPECT_NEAR(back[1], kep[1], 1e-10) << orbit.name;
    EXPECT_NEAR(back[2], kep[2], 1e-12) << orbit.name;
    double again[6];
    keplerToPV(back, again);
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(again[k], pv[k], 1e-10 * kep[0]) << orbit.name << k;
  }
}

TEST(TwoBody, TextbookStateAndPVToKeplerRanges) {
  // e = 0: E = M after reduction, |r| = a, speed 1/sqrt(a).
  const double circular[6] = {4.0, 0.0, 0.3, 0.2, 0.1, -0.5};
  double pv[6];
  keplerToPV(circular, pv);
  EXPECT_NEAR(norm3(pv), 4.0, 1e-14);
  EXPECT_NEAR(norm3(pv + 3), 0.5, 1e-15);
  // The mean anomaly -0.5 plus one turn describes the same point, so both states must agree.
  double reduced[6] = {4.0, 0.0, 0.3, 0.2, 0.1, 2.0 * kPi - 0.5}, other[6];
  keplerToPV(reduced, other);
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(other[k], pv[k], 1e-14);

  // Node at 200 degrees comes back as -160 degrees.
  const double kep[6] = {1.5, 0.1, 0.5, 200.0 * DEG_TO_RAD, 0.3, 0.4};
  keplerToPV(kep, pv);
  double back[6];
  ASSERT_TRUE(pvToKepler(pv, back));
  EXPECT_NEAR(back[3], -160.0 * DEG_TO_RAD, 1e-12);
  EXPECT_NEAR(back[4], 0.3, 1e-10);
  EXPECT_NEAR(back[5], 0.4, 1e-10);
}

// States in the equator (prograde, retrograde, signed zeros, circular) and
// one tilted by 1e-9 km/s: their elements give each of them back, in the
// Keplerian and the first nonsingular form. km and km/s.
TEST(TwoBody, EquatorialStatesComeBackFromTheirElements) {
  const struct {
    const char* name;
    double km[6];
    double inclination;  // < 0: not exactly equatorial
  } cases[] = {
      {"geostationary", {42164.0, 0.0, 0.0, 0.0, 3.074697, 0.0}, 0.0},
      {"at 45 degrees", {29814.4503, 29814.4503, 0.0, -2.174139, 2.174139, 0.0}, 0.0},
      {"low", {7000.0, 0.0, 0.0, 0.0, 7.621514, 0.0}, 0.0},
      {"negative zeros", {42164.0, -0.0, -0.0, -0.0, 3.074697, -0.0}, 0.0},
      {"on the -x axis", {-7000.0, 0.0, 0.0, -0.0, -7.621514, 0.0}, 0.0},
      {"eccentric", {-20000.0, 30000.0, 0.0, -3.0, -2.5, 0.0}, 0.0},
      {"retrograde", {42164.0, 0.0, 0.0, 0.0, -3.074697, 0.0}, kPi},
      {"retrograde at 45 degrees", {29814.4503, 29814.4503, 0.0, 2.174139, -2.174139, 0.0}, kPi},
      {"retrograde eccentric", {-20000.0, 30000.0, -0.0, 3.0, 2.5, 0.0}, kPi},
      {"tilted", {42164.0, 0.0, 0.0, 0.0, 3.074697, 1e-9}, -1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    double pv[6], kep[6], again[6], ns1[6], fromNs1[6];
    normalizePV(c.km, pv);
    ASSERT_TRUE(pvToKepler(pv, kep));
    // The equatorial rows must give exactly 0 or kPi and a node of exactly 0. The tilted row
    // carries -1.0 and skips these two checks, but still has to return its state.
    if (c.inclination >= 0.0) {
      EXPECT_EQ(kep[2], c.inclination);
      EXPECT_EQ(kep[3], 0.0);
    }
    keplerToPV(kep, again);
    ASSERT_TRUE(pvToNonsingular1(pv, ns1));
    nonsingular1ToPV(ns1, fromNs1);
    const double r = norm3(pv), v = norm3(pv + 3);
    for (int k = 0; k < 6; ++k) {
      // Positions are measured against the radius and velocities against the speed. The
      // geostationary radius is about 6.61 units, so its position may differ by 6.6e-14.
      EXPECT_NEAR(again[k], pv[k], 1e-14 * (k < 3 ? r : v)) << k;
      EXPECT_NEAR(fromNs1[k], pv[k], 1e-14 * (k < 3 ? r : v)) << k;
    }
  }
  // An exactly circular state: e rounds to 0 or near it, the perigee lies
  // where the eccentric anomaly puts it, and the state still comes back.
  for (double tilt : {0.0, 0.5, kPi}) {
    const double speed = 1.0 / std::sqrt(1.2);
    // The position lies on y and the velocity is at right angles to it with the circular speed, so
    // tilt is the inclination. At kPi the sine is about 1.2e-16, not zero, so that state is not
    // exactly equatorial.
    const double pv[6] = {0.0, 1.2, 0.0, -speed * std::cos(tilt), 0.0, speed * std::sin(tilt)};
    double kep[6], again[6];
    ASSERT_TRUE(pvToKepler(pv, kep));
    EXPECT_LT(kep[1], 1e-15);
    keplerToPV(kep, again);
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(again[k], pv[k], 1e-14 * 1.2) << tilt << " " << k;
  }
}

TEST(TwoBody, PVToKeplerRejectsNonEllipticStates) {
  const double cases[][6] = {
      {1.0, 0.0, 0.0, 0.0, std::sqrt(2.0), 0.0},  // parabolic
      {1.0, 0.0, 0.0, 0.0, 2.0, 0.0},             // hyperbolic
      {0.0, 0.0, 0.0, 0.0, 0.5, 0.0},             // at the centre
      {1.0, 0.0, 0.0, 0.5, 0.0, 0.0},             // radial, no angular momentum
      {1.0, 0.0, 0.0, 0.5, 1e-20, 0.0},           // nearly radial: e rounds to 1
      {NAN, 0.0, 0.0, 0.0, 1.0, 0.0},
      {1.0, 0.0, 0.0, 0.0, INFINITY, 0.0},
  };
  for (const auto& state : cases) {
    // The nines show that a refusal writes zeros to all six elements and does not leave the
    // caller's values.
    double kep[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_FALSE(pvToKepler(state, kep));
    for (double value : kep) EXPECT_EQ(value, 0.0);
    double ns1[6];
    EXPECT_FALSE(pvToNonsingular1(state, ns1));
  }
}

TEST(TwoBody, NonsingularConversionsAgreeWithKeplerian) {
  for (const Orbit& orbit : kOrbits) {
    const double* kep = orbit.kep;
    double direct[6], ns1[6], ns2[6], viaNs1[6], viaNs2[6];
    keplerToPV(kep, direct);
    keplerToNonsingular1(kep, ns1);
    keplerToNonsingular2(kep, ns2);
    nonsingular1ToPV(ns1, viaNs1);
    nonsingular2ToPV(ns2, viaNs2);
    for (int k = 0; k < 6; ++k) {
      EXPECT_NEAR(viaNs1[k], direct[k], 1e-11 * kep[0]) << orbit.name << k;
      EXPECT_NEAR(viaNs2[k], direct[k], 1e-11 * kep[0]) << orbit.name << k;
    }
    double ns2From1[6], ns1From2[6];
    nonsingular1ToNonsingular2(ns1, ns2From1);
    nonsingular2ToNonsingular1(ns2, ns1From2);
    // The first five elements have no sum of angles that could gain a turn on the way to the
    // second kind. The sixth does, so it is compared modulo 2 pi after the loop.
    for (int k = 0; k < 5; ++k) {
      EXPECT_NEAR(ns2From1[k], ns2[k], 1e-12) << orbit.name << k;
      // At zero inclination p and q are both zero, so the second kind holds no node to return.
      // Elsewhere the remainder forgives a node that differs by a whole turn.
      if (kep[2] != 0.0) {
        EXPECT_NEAR(std::remainder(ns1From2[k] - ns1[k], 2.0 * kPi), 0.0, 1e-12) << orbit.name << k;
      }
    }
    EXPECT_NEAR(std::remainder(ns2From1[5] - ns2[5], 2.0 * kPi), 0.0, 1e-12) << orbit.name;

    double fromPV[6];
    ASSERT_TRUE(pvToNonsingular1(direct, fromPV));
    double again[6];
    nonsingular1ToPV(fromPV, again);
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(again[k], direct[k], 1e-10 * kep[0]) << orbit.name;

    // Radius and true argument of latitude / true longitude.
    double r, E, f;
    keplerRadiusAnomalies(kep, r, E, f);
    double r1, u, F1, r2, L, F2;
    nonsingular1RadiusArgLat(ns1, r1, u, F1);
    nonsingular2RadiusLongitude(ns2, r2, L, F2);
    EXPECT_NEAR(r1, r, 1e-12 * kep[0]) << orbit.name;
    EXPECT_NEAR(r2, r, 1e-12 * kep[0]) << orbit.name;
    // The sums can differ from the returned angles by whole turns, so the differences are reduced
    // before the comparison.
    EXPECT_NEAR(std::remainder(u - (kep[4] + f), 2.0 * kPi), 0.0, 1e-10) << orbit.name;
    EXPECT_NEAR(std::remainder(L - (kep[3] + kep[4] + f), 2.0 * kPi), 0.0, 1e-10) << orbit.name;
  }
}

TEST(TwoBody, HighEccentricityTrueAnomaly) {
  // f - E beyond pi/2: an arcsine form would be 0.44 rad off at e = 0.97.
  const double kep[6] = {10.0, 0.97, 0.4, 0.0, 0.0, 0.3};
  double r, E, f;
  keplerRadiusAnomalies(kep, r, E, f);
  // Here E is about 1.206 and f about 2.787, so f - E is about 1.581, just past pi / 2. The
  // half-angle formula has no branch trouble while E stays between -pi and pi.
  const double reference = 2.0 * std::atan(std::sqrt((1.0 + 0.97) / (1.0 - 0.97)) * std::tan(E / 2.0));
  EXPECT_NEAR(f, reference, 1e-12);
  double pv[6];
  // Node and perigee are both zero, so the tilt about x shortens the in-plane y by cos 0.4;
  // dividing by it gives back r sin f.
  keplerToPV(kep, pv);
  // The true anomaly is the angle of the position from perigee (along x here).
  EXPECT_NEAR(f, std::atan2(pv[1] / std::cos(0.4), pv[0]), 1e-10);
}

TEST(TwoBody, NonsingularEdgeCases) {
  // The perigee angle comes from eta and xi in [0, 2 pi), and M is lambda minus it, with whole
  // turns removed but its sign kept. So -1.0 stays -1.0, 7.0 becomes about 0.717, and 1.0 - 4.712
  // stays -3.712.
  const struct {
    double ns1[6];
    double w, M;
  } first[] = {
      {{1.0, 0.1, 0.2, 0.0, 0.0, -1.0}, 0.0, -1.0},
      {{1.0, 0.1, 0.2, 0.0, -0.1, 1.0}, 3.0 * kPi / 2.0, std::fmod(1.0 - 3.0 * kPi / 2.0, 2 * kPi)},
      {{1.0, 0.1, 0.2, 0.0, 0.0, 7.0}, 0.0, 7.0 - 2.0 * kPi},
  };
  for (const auto& c : first) {
    double kep[6];
    nonsingular1ToKepler(c.ns1, kep);
    EXPECT_NEAR(kep[4], c.w, 1e-15);
    EXPECT_NEAR(kep[5], c.M, 1e-15);
  }
  // The node is the angle of the point (p, q), between -pi and pi: p = -0.1, q = 0.1 gives 135
  // degrees. With both zero it must be 0 and not NaN.
  const struct {
    double p, q, node;
  } second[] = {{-0.1, 0.1, 3.0 * kPi / 4.0}, {0.1, -0.1, -kPi / 4.0}, {0.0, 0.0, 0.0}};
  for (const auto& c : second) {
    const double ns2[6] = {1.0, 0.01, 0.02, c.p, c.q, 1.0};
    double kep[6];
    nonsingular2ToKepler(ns2, kep);
    EXPECT_NEAR(kep[3], c.node, 1e-15) << c.p << " " << c.q;
    for (double value : kep) EXPECT_TRUE(std::isfinite(value));
  }
  // A circular orbit: perigee at the node, finite elements.
  const double circular[6] = {1.0, 0.0, 0.0, 0.1, 0.1, 2.0};
  double kep[6];
  // p = q = 0.1 puts the node at 45 degrees. With the perigee angle at 0, the longitude 2.0 leaves
  // M = 2.0 - pi / 4, about 1.215.
  nonsingular2ToKepler(circular, kep);
  EXPECT_EQ(kep[1], 0.0);
  EXPECT_EQ(kep[4], 0.0);
  EXPECT_NEAR(kep[5], 2.0 - kPi / 4.0, 1e-15);
}

TEST(TwoBody, InPlaceConversions) {
  using Conversion = void (*)(const double*, double*);
  // Each conversion must accept the same array as input and output, so it has to take what it
  // needs from the input before overwriting it.
  const Conversion conversions[] = {keplerToNonsingular1, keplerToNonsingular2, keplerToPV,
                                    nonsingular1ToKepler, nonsingular2ToKepler, nonsingular1ToPV,
                                    nonsingular2ToPV, nonsingular1ToNonsingular2,
                                    nonsingular2ToNonsingular1, normalizeKepler, restoreKepler,
                                    normalizePV, restorePV};
  // The same six numbers serve as each kind of input, whatever they mean there. Exact equality is
  // asked for, which a NaN would fail as well.
  const double input[6] = {1.3, 0.2, 0.3, 0.1, 0.05, 2.0};
  for (Conversion convert : conversions) {
    double separate[6], shared[6];
    convert(input, separate);
    std::copy(input, input + 6, shared);
    convert(shared, shared);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(shared[k], separate[k]);
  }
  // These conversions return a result or take a time step, so they do not fit the function type
  // above and are called one by one. They start from a real elliptic state.
  double pv[6];
  keplerToPV(input, pv);
  double separate[6], shared[6];
  pvToKepler(pv, separate);
  std::copy(pv, pv + 6, shared);
  pvToKepler(shared, shared);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(shared[k], separate[k]);
  pvToNonsingular1(pv, separate);
  std::copy(pv, pv + 6, shared);
  pvToNonsingular1(shared, shared);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(shared[k], separate[k]);
  advanceMeanAnomaly(input, 0.5, separate);
  std::copy(input, input + 6, shared);
  advanceMeanAnomaly(shared, 0.5, shared);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(shared[k], separate[k]);
}

TEST(TwoBody, UnitConversionsAndMeanMotion) {
  // 360 degrees must become 2 pi and not 0: a change of units does not reduce angles.
  const double kmDeg[6] = {6378.1363 * 2.0, 0.1, 90.0, 180.0, 45.0, 360.0};
  double canonical[6], back[6];
  normalizeKepler(kmDeg, canonical);
  EXPECT_NEAR(canonical[0], 2.0, 1e-15);
  EXPECT_NEAR(canonical[2], kPi / 2.0, 1e-15);
  EXPECT_NEAR(canonical[5], 2.0 * kPi, 1e-15);
  restoreKepler(canonical, back);
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(back[k], kmDeg[k], 1e-12 * std::fabs(kmDeg[k]));
  // The first velocity is one canonical speed unit in km/s, so it becomes 1. The tolerance on the
  // way back is relative, so the zero components must return as exactly zero.
  const double pvKm[6] = {6378.1363, -12756.2726, 0.0, 7.905366149846076, 0.0, -3.0};
  double pv[6];
  normalizePV(pvKm, pv);
  EXPECT_NEAR(pv[0], 1.0, 1e-15);
  EXPECT_NEAR(pv[1], -2.0, 1e-15);
  EXPECT_NEAR(pv[3], 1.0, 1e-15);
  restorePV(pv, back);
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(back[k], pvKm[k], 1e-12 * std::fabs(pvKm[k]));
  // One period of a = 4 is 16 pi time units: M comes back (sign kept).
  const double kep[6] = {4.0, 0.1, 0.2, 0.3, 0.4, 1.0};
  double advanced[6];
  // The mean motion for a = 4 is 4^-1.5 = 1/8. The step of -12 below therefore takes 1.5 rad off M
  // = 1 and must give -0.5, not 2 pi - 0.5.
  advanceMeanAnomaly(kep, 16.0 * kPi, advanced);
  EXPECT_NEAR(advanced[5], 1.0, 1e-12);
  advanceMeanAnomaly(kep, -12.0, advanced);
  EXPECT_NEAR(advanced[5], -0.5, 1e-15);
}

}  // namespace
}  // namespace astro

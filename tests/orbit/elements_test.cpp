// Tests of the element library with routine codes: solvers, conversions,
// anomalies, normalisation, and their errors and warnings.
#include "orbit/elements.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "core/errorheap.h"
#include "core/textio.h"
#include "error_expectation.h"

namespace astro {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

// Error heap, element settings and console are shared state. resetElements in SetUp lets a test
// change elementsState(), such as the iteration limit, without undoing it. Within a test, calls
// after expectError rely on finding the error state clear again.
class ElementsTest : public ::testing::Test {
 protected:
  std::ostringstream console_;
  void SetUp() override {
    resetErrorHeap();
    resetElements();
    setConsole(&console_);
  }
  void TearDown() override {
    setConsole(nullptr);
    resetErrorHeap();
  }
};

double norm3(const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

TEST_F(ElementsTest, Keq0ConvergesWhereNewtonFromMDiverged) {
  // e = 0.977, M = 21.736 sent the unguarded iteration to E = -5.8e21.
  for (double e : {0.0, 0.2, 0.9, 0.977, 0.999}) {
    // M is deliberately not confined to one turn: the root must satisfy the equation for M as
    // given, and the tolerance grows with |M| because rounding does.
    for (double M : {-3.0, 0.0, 1.0, 7.0, 21.736, 100.0}) {
      const double E = keq0(e, M);
      EXPECT_EQ(errorCode(), 0) << e << " " << M;
      EXPECT_NEAR(E - e * std::sin(E), M, 1e-11 * std::max(1.0, std::fabs(M))) << e << " " << M;
    }
  }
  EXPECT_EQ(keq0(0.0, 7.0), 7.0);  // the root of M itself, not of M reduced
  EXPECT_EQ(heapDepth(), 0);
  // The range check has to refuse NaN too, for which every ordinary comparison is false.
  for (double e : {1.0, -0.1, std::nan("")}) {
    keq0(e, 1.0);
    expectError(2002, "keq0.");
  }
}

TEST_F(ElementsTest, SolversKeepTheLowEccentricityDigits) {
  // The Newton iteration from M reduced by the shorter 2 pi literal (keq0)
  // and the fixed-point iteration (keq1, and the longitudes of cvlo) converge
  // at low eccentricity: the converged solvers give the same digits.
  // A fixed-point iterate stopped after a change d is within e d / (1 - e)
  // of the root: that, plus rounding, is the allowed difference.
  double bound = 0.0;
  // Captures bound by reference, so each assignment to it below changes the tolerance of the
  // checks that follow.
  const auto close = [&bound](double value, double reference) {
    return std::fabs(value - reference) <= 8e-16 * std::max(1.0, std::fabs(reference)) + bound;
  };
  for (double e : {1e-6, 1e-3, 0.01, 0.05, 0.1}) {
    for (double M : {-7.0, -0.4, 0.3, 1.7, 3.1, 4.6, 6.2, 21.736, 100.0}) {
      // Only the starting point is reduced; the residual uses the whole M. For M = 21.736 the
      // iteration starts near 2.886 and still ends at the root close to 21.736.
      double newton = std::fmod(M, 6.28318530717959);
      for (int k = 0; k <= 50; ++k) {
        const double d = (newton - e * std::sin(newton) - M) / (1.0 - e * std::cos(newton));
        newton = newton - d;
        if (std::fabs(d) <= 1e-12) break;
      }
      bound = 0.0;
      EXPECT_TRUE(close(keq0(e, M), newton)) << e << " " << M;

      const double xi = e * std::cos(2.3), eta = e * std::sin(2.3);
      // The plain fixed-point iteration started from M. Each pass shrinks the error by about the
      // factor e, which is why it is used only at low eccentricity here.
      double u = M;
      for (int k = 0; k < 50; ++k) {
        const double next = M + xi * std::sin(u) - eta * std::cos(u);
        const double change = std::fabs(next - u);
        u = next;
        if (change <= 1e-12) {
          // For e = 0.1 and a last change of 1e-12 this allows about 1.1e-13.
          bound = e * change / (1.0 - e);
          break;
        }
      }
      EXPECT_TRUE(close(keq1(xi, eta, M), u)) << e << " " << M;
      double lambda = M, F = 0.0, L = 0.0;
      cvlo("mean", xi, eta, &lambda, &F, &L);
      // With u = w + E, c equals e cos E and u - M equals e sin E. The expected L below is u plus
      // the asin of sin(f - E), written in these terms; asin suffices because f - E stays small at
      // these eccentricities.
      const double c = xi * std::cos(u) + eta * std::sin(u);
      const double beta = std::sqrt(1.0 - xi * xi - eta * eta);
      EXPECT_TRUE(close(F, u)) << e << " " << M;
      // L is computed from u, so an error in u reaches it both directly and through the asin term;
      // the allowance is doubled.
      bound = 2.0 * bound;
      EXPECT_TRUE(close(L, u + std::asin((1.0 - c / (1.0 + beta)) * (u - M) / (1.0 - c))))
          << e << " " << M;
    }
  }
  EXPECT_EQ(errorCode(), 0);
}

TEST_F(ElementsTest, Keq0ReportsIterationLimit) {
  // One iteration is too few for e = 0.5, M = 1. The solver must still return its finite last
  // iterate, together with the error.
  elementsState().keplerMaxIterations = 1;
  const double E = keq0(0.5, 1.0);
  EXPECT_TRUE(std::isfinite(E));
  expectError(1002, "keq0.");
  // A missing input anomaly is found before any solving, so the error is 7 from cvan itself and
  // not 1002 from the solver.
  cvan("mean", 0.5, nullptr, nullptr, nullptr);
  expectError(7, "cvan.");
  double M = 1.0, eccentric = 0.0;
  cvan("mean", 0.5, &M, &eccentric);
  // When the solver fails inside a caller, the error carries the chain of routine names, joined by
  // >.
  expectError(1002, "cvan>keq0.");
  const double kep[6] = {1.0, 0.5, 0.1, 0.2, 0.3, 1.0};
  double pv[6];
  k2pv(kep, pv);
  expectError(1002, "k2pv>keq0.");
}

TEST_F(ElementsTest, EveryConversionWorksInPlace) {
  const double kep[6] = {1.3, 0.2, 0.4, 1.0, 2.0, 3.0};
  double pv[6], ns1[6], ns2[6];
  k2pv(kep, pv);
  k2n1(kep, ns1);
  k2n2(kep, ns2);
  using Call = void (*)(const double*, double*);
  // The entries capture nothing, so they convert to plain function pointers. cvst and scst take
  // the output first, and their entries swap the arguments to fit the common input-output order.
  const struct {
    const char* name;
    const double* input;
    Call call;
  } cases[] = {
      {"k2pv", kep, [](const double* in, double* out) { k2pv(in, out, 2.0); }},
      {"pv2k", pv, [](const double* in, double* out) { pv2k(in, out, 1.0); }},
      {"n12pv", ns1, [](const double* in, double* out) { n12pv(in, out, 2.0); }},
      {"n22k", ns2, [](const double* in, double* out) { n22k(in, out); }},
      {"n12k", ns1, [](const double* in, double* out) { n12k(in, out); }},
      {"k2n1", kep, [](const double* in, double* out) { k2n1(in, out); }},
      {"k2n2", kep, [](const double* in, double* out) { k2n2(in, out); }},
      {"cvst 1-2", pv, [](const double* in, double* out) { cvst(out, in, 1, 2); }},
      {"cvst 1-3", pv, [](const double* in, double* out) { cvst(out, in, 1, 3); }},
      {"cvst 2-1", kep, [](const double* in, double* out) { cvst(out, in, 2, 1); }},
      {"cvst 3-1", ns1, [](const double* in, double* out) { cvst(out, in, 3, 1); }},
      {"scst norm", pv, [](const double* in, double* out) { scst(out, in, 1, "norm", 2.0, 3.0); }},
      {"scst reset", kep, [](const double* in, double* out) { scst(out, in, 2, "reset", 2.0); }},
  };
  for (const auto& c : cases) {
    double separate[6], shared[6];
    c.call(c.input, separate);
    std::copy(c.input, c.input + 6, shared);
    // Input and output are one array here. Exact equality with the separate run holds only if a
    // routine has read what it needs before it overwrites it; any new conversion should get an
    // entry in the table.
    c.call(shared, shared);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(shared[k], separate[k]) << c.name << " " << k;
  }
  EXPECT_EQ(errorCode(), 0);
  EXPECT_EQ(console_.str(), "");
}

TEST_F(ElementsTest, Keq1SolvesTheGeneralisedEquation) {
  // With both eccentricity components zero the equation reduces to u = M.
  EXPECT_EQ(keq1(0.0, 0.0, 2.5), 2.5);
  for (double e : {0.3, 0.6, 0.9, 0.99}) {
    const double xi = e * std::cos(2.0), eta = e * std::sin(2.0);
    const double u = keq1(xi, eta, 40.0);
    EXPECT_EQ(errorCode(), 0);
    EXPECT_NEAR(u - xi * std::sin(u) + eta * std::cos(u), 40.0, 1e-10) << e;
  }
  elementsState().keplerMaxIterations = 0;
  // With no iteration allowed, the starting value M comes back unchanged along with the error.
  EXPECT_EQ(keq1(0.1, 0.1, 2.5), 2.5);
  expectError(1002, "keq1.");
}

TEST_F(ElementsTest, KeplerCartesianRoundTripWithGM) {
  const double gm = 398600.4418;  // km^3/s^2
  // In turn: nearly circular, strongly eccentric, circular and equatorial, polar, and retrograde.
  const double orbits[][6] = {{7000.0, 0.001, 0.9, 1.0, 2.0, 3.0},
                              {26600.0, 0.74, 1.1, 4.0, 4.7, 0.1},
                              {42164.0, 0.0, 0.0, 0.0, 0.0, 1.5},
                              {9000.0, 0.3, kPi / 2.0, 5.0, 1.0, 6.0},
                              {12000.0, 0.2, 2.8, 0.5, 0.4, 3.3}};
  for (const auto& kep : orbits) {
    double pv[6], back[6];
    k2pv(kep, pv, gm);
    const double r = norm3(pv), v = norm3(pv + 3);
    // The orbital energy v^2/2 - gm/r must be -gm/(2a), which checks k2pv without using pv2k.
    EXPECT_NEAR(v * v / 2.0 - gm / r, -gm / (2.0 * kep[0]), 1e-9);
    pv2k(pv, back, gm);
    EXPECT_EQ(errorCode(), 0);
    double again[6];
    // The states are compared rather than all the elements: for the circular equatorial orbit
    // node, perigee and anomaly are not separately determined, yet whatever pv2k chooses must lead
    // back to the same state.
    k2pv(back, again, gm);
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(again[k], pv[k], 1e-8 * (k < 3 ? kep[0] : 1.0));
    EXPECT_NEAR(back[0], kep[0], 1e-8 * kep[0]);
    EXPECT_NEAR(back[1], kep[1], 1e-10);
    EXPECT_NEAR(back[2], kep[2], 1e-10);  // equatorial: exactly 0, never NaN
    // The angles, from the inclination on, must lie in the half-open range from 0 to 2 pi.
    for (int k = 2; k < 6; ++k) {
      EXPECT_GE(back[k], 0.0);
      EXPECT_LT(back[k], kTwoPi);
    }
  }
  EXPECT_EQ(heapDepth(), 0);
}

TEST_F(ElementsTest, Pv2kSpecialStates) {
  // Circular: e = 0, perigee at the position's argument of latitude (here
  // the position is at the ascending node).
  const double circular[6] = {0.0, 2.0, 0.0, -std::sqrt(0.5) * std::cos(0.3), 0.0,
                              std::sqrt(0.5) * std::sin(0.3)};
  double kep[6];
  pv2k(circular, kep);
  EXPECT_EQ(kep[1], 0.0);
  // Rounding may leave the anomaly a hair below 2 pi instead of 0, so both ends are accepted, and
  // the sum with the perigee is compared modulo 2 pi.
  EXPECT_TRUE(kep[5] == 0.0 || kep[5] > kTwoPi - 1e-12);
  EXPECT_NEAR(std::remainder(kep[4] + kep[5], kTwoPi), 0.0, 1e-12);
  EXPECT_NEAR(kep[3], kPi / 2.0, 1e-15);
  // Polar: i = pi/2.
  const double polar[6] = {1.1, 0.0, 0.0, 0.0, 0.0, 0.9};
  pv2k(polar, kep);
  EXPECT_NEAR(kep[2], kPi / 2.0, 1e-15);
  // Equatorial with e > 0: node 0, perigee the longitude of perigee.
  const double input[6] = {1.5, 0.2, 0.0, 0.0, 5.5, 1.0};
  double pv[6];
  k2pv(input, pv);
  pv2k(pv, kep);
  EXPECT_EQ(kep[2], 0.0);
  EXPECT_EQ(kep[3], 0.0);
  EXPECT_NEAR(kep[4], 5.5, 1e-10);
  EXPECT_NEAR(kep[5], 1.0, 1e-10);
  EXPECT_EQ(errorCode(), 0);
  // Parabolic, hyperbolic and non-finite states.
  const double bad[][6] = {{1.0, 0.0, 0.0, 0.0, std::sqrt(2.0), 0.0},
                           {1.0, 0.0, 0.0, 0.0, 3.0, 0.0},
                           {NAN, 0.0, 0.0, 0.0, 1.0, 0.0}};
  for (const auto& state : bad) {
    pv2k(state, kep);
    expectError(2001, "pv2k.");
  }
  // Radial states (no angular momentum) have e = 1.
  const double radial[][6] = {{1.0, 0.0, 0.0, 0.5, 0.0, 0.0}, {1.0, 0.0, 0.0, 0.5, 1e-20, 0.0}};
  // In the second state the angular momentum is not zero, but it is so small that e still comes
  // out as 1.
  for (const auto& state : radial) {
    pv2k(state, kep);
    expectError(2002, "pv2k.");
  }
}

// States exactly in the equator, prograde and retrograde, eccentric and
// circular, in km and km/s: k2pv gives each back from its elements, whose
// node is 0.
TEST_F(ElementsTest, EquatorialStatesComeBackFromPv2k) {
  const double gm = 398600.4418;
  const double speed = std::sqrt(gm / 42164.0);
  const struct {
    const char* name;
    double pv[6];
    double inclination;
  } cases[] = {
      {"prograde circular", {42164.0, 0.0, 0.0, 0.0, speed, 0.0}, 0.0},
      {"prograde eccentric", {29814.4503, 29814.4503, 0.0, -2.174139, 2.174139, 0.0}, 0.0},
      {"retrograde circular", {0.0, 42164.0, 0.0, speed, 0.0, 0.0}, kPi},
      {"retrograde eccentric", {29814.4503, 29814.4503, 0.0, 2.174139, -2.174139, 0.0}, kPi},
      {"retrograde, negative zeros", {-7000.0, -0.0, -0.0, -0.0, 7.621514, -0.0}, kPi},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    double kep[6], again[6];
    pv2k(c.pv, kep, gm);
    ASSERT_EQ(errorCode(), 0);
    EXPECT_NEAR(kep[2], c.inclination, 1e-15);
    // An equatorial orbit has no node line, so 0 is chosen, for the retrograde case as well; the
    // remaining angles must then be counted to match, which the way back through k2pv proves.
    EXPECT_EQ(kep[3], 0.0);
    k2pv(kep, again, gm);
    for (int k = 0; k < 6; ++k)
      EXPECT_NEAR(again[k], c.pv[k], 1e-13 * (k < 3 ? norm3(c.pv) : norm3(c.pv + 3))) << k;
  }
}

TEST_F(ElementsTest, K2pvInputChecks) {
  const struct {
    double a, e;
    int code;
  } cases[] = {{0.0, 2.0, 2001}, {-1.0, 0.1, 2001}, {1.0, 1.0, 2002}, {1.0, -0.1, 2002}};
  for (const auto& c : cases) {
    const double kep[6] = {c.a, c.e, 0.1, 0.2, 0.3, 0.4};
    double pv[6];
    k2pv(kep, pv);
    expectError(c.code, "k2pv.");
  }
}

TEST_F(ElementsTest, NonsingularConversions) {
  const double kep[6] = {1.3, 0.2, 0.4, 1.0, 2.0, 3.0};
  double ns1[6], ns2[6], xi, eta, lambda, k, h, p, q, lambda2;
  k2n1(kep, ns1, &xi, &eta, &lambda);
  k2n2(kep, ns2, &k, &h, &p, &q, &lambda2);
  EXPECT_EQ(xi, 0.2 * std::cos(2.0));
  EXPECT_EQ(eta, 0.2 * std::sin(2.0));
  // The first kind's longitude is perigee plus anomaly, 2 + 3; the second kind's adds the node as
  // well, 1 + 2 + 3.
  EXPECT_EQ(lambda, 5.0);
  EXPECT_EQ(lambda2, 6.0);
  // The inclination enters the second kind through sin(i/2), here sin(0.2) for i = 0.4.
  EXPECT_EQ(p, std::sin(0.2) * std::cos(1.0));
  double fromNs1[6], fromNs2[6], a, e, i;
  n12k(ns1, fromNs1, &a, &e, &i);
  n22k(ns2, fromNs2);
  for (int n = 0; n < 6; ++n) {
    EXPECT_NEAR(fromNs1[n], kep[n], 1e-14) << n;
    EXPECT_NEAR(fromNs2[n], kep[n], 1e-14) << n;
  }
  EXPECT_EQ(a, 1.3);
  EXPECT_NEAR(e, 0.2, 1e-16);
  EXPECT_EQ(i, 0.4);
  // First kind straight to Cartesian, in place.
  double viaKep[6], direct[6];
  k2pv(kep, viaKep);
  std::copy(ns1, ns1 + 6, direct);
  n12pv(direct, direct);
  for (int n = 0; n < 6; ++n) EXPECT_NEAR(direct[n], viaKep[n], 1e-14);
  EXPECT_EQ(console_.str(), "");
  EXPECT_EQ(heapDepth(), 0);

  // The components (0, sqrt(1.0000001)) give an eccentricity only about 5e-8 above 1, so the limit
  // itself is tested and not merely a grossly wrong value.
  const double hyperbolic[6] = {1.0, 0.3, 0.2, 0.0, std::sqrt(1.0000001), 1.0};
  n12pv(hyperbolic, direct);
  expectError(2006, "12pv.");
}

TEST_F(ElementsTest, SmallEccentricityAndInclinationWarnings) {
  const struct {
    double k, h, p, q;
    const char* warning;
    double node, perigee;
  } cases[] = {
      {0.0012, 0.0016, 0.0025, 0.0, "Orbital inclination is too small. RAAN is not determined.",
       0.0, std::atan2(0.0016, 0.0012)},
      {0.0005, 0.0, 0.1, 0.1,
       "Orbital eccentricity is too small. Arg. of Pericenter is not determined.", kPi / 4.0, 0.0},
      {0.0005, 0.0, 0.001, 0.0,
       "Orbital eccentricity and inclination are both too small. Arg. of Pericenter and RAAN are "
       "not determined.",
       0.0, 0.0},
  };
  for (const auto& c : cases) {
    console_.str("");
    const double ns2[6] = {1.0, c.k, c.h, c.p, c.q, 2.0};
    double kep[6];
    n22k(ns2, kep);
    EXPECT_EQ(console_.str(), std::string("WARNING[n22k]: ") + c.warning + "\n");
    EXPECT_NEAR(kep[3], c.node, 1e-15);
    EXPECT_NEAR(kep[4], c.perigee, 1e-15);
    // An angle that is not determined is set to 0 and its share moves into the anomaly, so the
    // three angles still add up to the given longitude of 2. In the first row that is 0 + 0.9273 +
    // 1.0727.
    EXPECT_NEAR(kep[5], 2.0 - c.node - c.perigee, 1e-15);
  }
  console_.str("");
  const double ns1[6] = {1.0, 0.3, 0.7, 0.0, 0.0, 2.5};
  double kep[6];
  n12k(ns1, kep);
  EXPECT_EQ(console_.str(),
            "WARNING[n12k]: Orbital eccentricity is too small. Arg. of Pericenter is not "
            "determined.\n");
  // Only the perigee is lost at zero eccentricity: the node is kept, and the anomaly takes the
  // whole longitude of 2.5.
  EXPECT_EQ(kep[3], 0.7);
  EXPECT_EQ(kep[4], 0.0);
  EXPECT_EQ(kep[5], 2.5);
  EXPECT_EQ(errorCode(), 0);
}

TEST_F(ElementsTest, ConvertStates) {
  const double kep[6] = {1.4, 0.1, 0.5, 0.6, 0.7, 0.8};
  double pv[6], ns1[6], back[6];
  cvst(pv, kep, STATE_KEPLER, STATE_CARTESIAN);
  cvst(ns1, pv, STATE_CARTESIAN, STATE_NONSINGULAR1);
  cvst(back, ns1, STATE_NONSINGULAR1, STATE_KEPLER);
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(back[k], kep[k], 1e-12) << k;
  double state[6];
  std::copy(kep, kep + 6, state);
  cvst(state, state, STATE_KEPLER, STATE_NONSINGULAR2);  // in place
  cvst(state, state, STATE_NONSINGULAR2, STATE_KEPLER);
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(state[k], kep[k], 1e-14) << k;
  EXPECT_EQ(heapDepth(), 0);
  // Kinds 0 and 4 do not exist, and a conversion from a kind to itself is refused as well. The
  // output starts as nines, so the zeros must come from cvst.
  for (const auto& pair : {std::pair<int, int>{1, 4}, {2, 2}, {4, 3}, {0, 1}}) {
    double out[6] = {9, 9, 9, 9, 9, 9};
    cvst(out, kep, pair.first, pair.second);
    for (double value : out) EXPECT_EQ(value, 0.0);
    expectError(2, "cvst.");
  }
  const double parabolic[6] = {1.0, 0.0, 0.0, 0.0, std::sqrt(2.0), 0.0};
  cvst(state, parabolic, STATE_CARTESIAN, STATE_NONSINGULAR1);
  // An error from an inner routine is passed on under its own code, with cvst in front of the
  // routine's name.
  expectError(2001, "cvst>pv2k.");
}

TEST_F(ElementsTest, AnomaliesAndLongitudes) {
  const double e = 0.97;
  double M = 0.3, E = 0.0, f = 0.0;
  // The keyword is accepted in mixed or upper case, as this call and the one with ECCENTRIC show.
  cvan("Mean", e, &M, &E, &f);
  EXPECT_NEAR(E - e * std::sin(E), 0.3, 1e-12);
  const double reference = 2.0 * std::atan(std::sqrt((1.0 + e) / (1.0 - e)) * std::tan(E / 2.0));
  EXPECT_NEAR(f, reference, 1e-12);
  double M2 = 0.0, f2 = 0.0;
  cvan("ECCENTRIC", e, &M2, &E, &f2);
  EXPECT_NEAR(M2, 0.3, 1e-12);
  EXPECT_EQ(f2, f);
  double onlyTrue = 1.25;
  // With the true anomaly as input the other two may be absent, and the input itself must not be
  // altered.
  cvan("true", e, nullptr, nullptr, &onlyTrue);
  EXPECT_EQ(onlyTrue, 1.25);
  EXPECT_EQ(heapDepth(), 0);

  // The true longitude of an orbit with f - E beyond pi/2.
  const double w = 1.1;
  // Here E is about 1.206 and f about 2.787, so f - E is 1.581, just over pi/2. An asin of sin(f -
  // E) would return the wrong branch, which the low-eccentricity test cannot notice.
  double lambda = w + 0.3, F = 0.0, L = 0.0;
  cvlo("mean", e * std::cos(w), e * std::sin(w), &lambda, &F, &L);
  EXPECT_NEAR(F, w + E, 1e-11);
  EXPECT_NEAR(L, w + f, 1e-11);
  EXPECT_EQ(errorCode(), 0);

  // Each keyword requires its own input pointer; leaving out that one gives error 7 even though
  // the others are present.
  cvan("mean", e, nullptr, &E, &f);
  expectError(7, "cvan.");
  cvan("eccentric", e, &M, nullptr, &f);
  expectError(7, "cvan.");
  cvan("true", e, &M, &E, nullptr);
  expectError(7, "cvan.");
  cvan("median", e, &M, &E, &f);
  expectError(2003, "cvan.");
  cvan("mean", 1.5, &M, &E, &f);
  expectError(2002, "cvan>keq0.");
  // Code 2 marks a known keyword that cvlo does not support, whereas an unknown word below gives
  // 2003.
  cvlo("eccentric", 0.1, 0.1, &lambda, &F, &L);
  expectError(2, "cvlo.");
  cvlo("mean", 0.1, 0.1, nullptr, &F, &L);
  expectError(7, "cvlo.");
  cvlo("other", 0.1, 0.1, &lambda, &F, &L);
  expectError(2003, "cvlo.");
}

TEST_F(ElementsTest, NormaliseAndRestore) {
  const double kmState[6] = {7000.0, -6000.0, 100.0, 1.0, 7.0, -2.0};
  double normal[6], back[6];
  scst(normal, kmState, 1, "Normalise", 6378.1363, 806.8109913067326);
  EXPECT_NEAR(normal[0], 7000.0 / 6378.1363, 1e-15);
  // Lengths are divided by the length unit; speeds are also multiplied by the time unit.
  EXPECT_NEAR(normal[4], 7.0 * 806.8109913067326 / 6378.1363, 1e-14);
  scst(back, normal, 1, "RESET", 6378.1363, 806.8109913067326);
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(back[k], kmState[k], 1e-12 * std::fabs(kmState[k]));
  const double kepDeg[6] = {7000.0, 0.1, 90.0, 180.0, 45.0, 10.0};
  // For Keplerian elements only a is scaled by the length unit, while the angles go from degrees
  // to radians. No time unit is needed, so its absence gives no warning, as the empty console
  // below confirms.
  scst(normal, kepDeg, 2, "norm", 7000.0);
  EXPECT_EQ(normal[0], 1.0);
  EXPECT_NEAR(normal[2], kPi / 2.0, 1e-15);
  // The factors of the latest call remain in the shared state, where they can be read afterwards.
  EXPECT_EQ(elementsState().unitFactors[0][0], 1.0 / 7000.0);
  EXPECT_EQ(console_.str(), "");

  scst(normal, kmState, 1, "scale");  // refused before any warning
  expectError(2004, "scst.");
  EXPECT_FALSE(elementsState().absentUnitWarned);
  scst(normal, kmState, 1, "normalize", 6378.1363);  // no time unit: warns once
  // This call lacks units as well but must add no text, because the warning is given once until
  // the state is reset.
  scst(normal, kepDeg, 3, "restore");
  EXPECT_EQ(console_.str(),
            "WARNING[scst]: Default unit is used when necessary unit is absent. Further warnings "
            "suppressed.\n");
  EXPECT_EQ(errorCode(), 0);
  scst(normal, kmState, 1, "scale", 1.0, 1.0);
  expectError(2004, "scst.");
  scst(normal, kmState, 5, "norm", 1.0, 1.0);
  expectError(2003, "scst.");
}

// ------------------------------------------------ partials, frames, rates

// Central differences of a conversion elements -> state, column k for element k.
template <class Convert>
void finiteDifferences(const double elements[6], Convert convert, const double steps[6],
                       double position[18], double velocity[18]) {
  // The element index selects the column and the results are stored column after column, so entry
  // k * 3 + row matches the layout of dcdx. Stepping to both sides cancels the first-order error
  // of the difference.
  for (int k = 0; k < 6; ++k) {
    double plus[6], minus[6], pvPlus[6], pvMinus[6];
    std::copy(elements, elements + 6, plus);
    std::copy(elements, elements + 6, minus);
    // Each element has its own step because a may be 7000 while the angles are of order 1; a fixed
    // step in a would drown in rounding.
    plus[k] += steps[k];
    minus[k] -= steps[k];
    convert(plus, pvPlus);
    convert(minus, pvMinus);
    for (int row = 0; row < 3; ++row) {
      position[k * 3 + row] = (pvPlus[row] - pvMinus[row]) / (2.0 * steps[k]);
      velocity[k * 3 + row] = (pvPlus[row + 3] - pvMinus[row + 3]) / (2.0 * steps[k]);
    }
  }
}

TEST_F(ElementsTest, PartialsMatchCentralDifferencesOfTheConversions) {
  const struct {
    double gm;
    double kep[6];
  } cases[] = {
      {1.0, {1.3, 0.12, 0.9, 0.4, 1.1, 2.0}},
      {2.5, {2.0, 0.45, 2.1, 5.5, 4.0, 0.3}},
      {398600.4415, {7000.0, 0.01, 0.2, 3.0, 0.5, 5.9}},
      // Equatorial: the elements' node is 0, the i column n x R.
      {1.0, {1.1, 0.2, 0.0, 0.0, 0.8, 1.0}},
  };
  for (const auto& c : cases) {
    double pv[6];
    k2pv(c.kep, pv, c.gm);
    const double a = c.kep[0];
    const double speed = std::sqrt(c.gm / a);
    // Keplerian set: position partials only.
    double analytic[18], numericPos[18], numericVel[18];
    // For the equatorial case the lower inclination step is -1e-6, so k2pv has to accept slightly
    // negative inclinations.
    const double kepSteps[6] = {1e-5 * a, 1e-6, 1e-6, 1e-6, 1e-6, 1e-6};
    finiteDifferences(c.kep, [&](const double* el, double* out) { k2pv(el, out, c.gm); }, kepSteps,
                      numericPos, numericVel);
    // The partials are evaluated from the Cartesian state, not from the elements; the velocity
    // pointer is null because velocity partials are refused for the Keplerian set.
    dcdx(pv, STATE_KEPLER, analytic, nullptr, c.gm);
    ASSERT_EQ(errorCode(), 0);
    for (int k = 0; k < 18; ++k)
      EXPECT_NEAR(analytic[k], numericPos[k], 1e-7 * a * (k < 3 ? 1.0 / a : 1.0))
          << "Keplerian column " << k / 3 << " gm " << c.gm;

    // First kind: position and velocity partials.
    double ns1[6];
    cvst(ns1, pv, STATE_CARTESIAN, STATE_NONSINGULAR1, c.gm);
    double analyticVel[18];
    dcdx(pv, STATE_NONSINGULAR1, analytic, analyticVel, c.gm);
    ASSERT_EQ(errorCode(), 0);
    const double nsSteps[6] = {1e-5 * a, 1e-6, 1e-6, 1e-6, 1e-6, 1e-6};
    finiteDifferences(ns1, [&](const double* el, double* out) { n12pv(el, out, c.gm); }, nsSteps,
                      numericPos, numericVel);
    for (int k = 0; k < 18; ++k) {
      // Derivatives with respect to a are lengths per length, of order 1, while the others are of
      // order a. The velocity tolerance below scales likewise, with speed / a and speed.
      const double scale = k < 3 ? 1.0 : a;  // the a column is per unit of a
      EXPECT_NEAR(analytic[k], numericPos[k], 1e-7 * scale) << "first-kind R column " << k / 3;
      EXPECT_NEAR(analyticVel[k], numericVel[k], 1e-7 * speed * (k < 3 ? 1.0 / a : 1.0))
          << "first-kind V column " << k / 3 << " gm " << c.gm;
    }
  }
}

TEST_F(ElementsTest, PartialsErrors) {
  double pv[6];
  const double kep[6] = {1.2, 0.1, 0.5, 0.3, 0.2, 0.1};
  k2pv(kep, pv);
  double position[18], velocity[18];
  // The value -7 marks entries that a call has not touched.
  std::fill(position, position + 18, -7.0);
  std::fill(velocity, velocity + 18, -7.0);
  dcdx(pv, STATE_KEPLER, nullptr, velocity);
  expectError(2, "dcdx.");
  EXPECT_EQ(velocity[0], -7.0);
  dcdx(pv, STATE_KEPLER, position, velocity);
  expectError(2, "dcdx.");
  // The positions are already filled when the velocity request is refused: an error from dcdx does
  // not mean that its outputs are unchanged.
  EXPECT_NE(position[0], -7.0);
  EXPECT_EQ(velocity[0], -7.0);
  std::fill(position, position + 18, -7.0);
  dcdx(pv, 5, position, velocity);
  // An unknown kind is ignored without an error and leaves the arrays as they were, unlike the
  // second nonsingular kind below, which reports 2.
  EXPECT_EQ(errorCode(), 0);
  EXPECT_EQ(heapDepth(), 0);
  EXPECT_EQ(position[5], -7.0);
  dcdx(pv, STATE_NONSINGULAR2, position);
  expectError(2, "dcdx.");
  dcdx(pv, STATE_KEPLER, nullptr);
  expectError(7, "dcdx.");
}

// Rates of the first-kind elements (GM = 1) from the Gauss equations under an
// acceleration (radial, transverse, normal), the mean motion left out of
// lambda.
void gaussRates(const double kep[6], const double accel[3], double rates[6]) {
  const double a = kep[0], e = kep[1], inc = kep[2], omega = kep[4];
  const double E = keq0(e, kep[5]);
  // The half-angle form with atan2 keeps f in step with E through the whole turn, without a
  // division that fails at E = pi.
  const double f = 2.0 * std::atan2(std::sqrt(1.0 + e) * std::sin(E / 2.0),
                                    std::sqrt(1.0 - e) * std::cos(E / 2.0));
  const double p = a * (1.0 - e * e), h = std::sqrt(p), r = a * (1.0 - e * std::cos(E));
  const double u = omega + f;
  const double R = accel[0], T = accel[1], N = accel[2];
  const double beta = std::sqrt(1.0 - e * e);
  const double da = 2.0 * a * a / h * (e * std::sin(f) * R + p / r * T);
  const double de = (p * std::sin(f) * R + ((p + r) * std::cos(f) + r * e) * T) / h;
  const double di = r * std::cos(u) / h * N;
  // Division by sin(inc) here and by e in the next rate limits the helper to inclined, eccentric
  // orbits; the states passed to it satisfy both.
  const double dnode = r * std::sin(u) / (h * std::sin(inc)) * N;
  const double domega = (-p * std::cos(f) * R + (p + r) * std::sin(f) * T) / (h * e) -
                        r * std::sin(u) * std::cos(inc) / (h * std::sin(inc)) * N;
  const double dM = beta / (h * e) * ((p * std::cos(f) - 2.0 * r * e) * R - (p + r) * std::sin(f) * T);
  rates[0] = da;
  rates[1] = di;
  rates[2] = dnode;
  // The product rule on xi = e cos(omega), and below on eta = e sin(omega), combines the rates of
  // e and omega.
  rates[3] = std::cos(omega) * de - e * std::sin(omega) * domega;
  rates[4] = std::sin(omega) * de + e * std::cos(omega) * domega;
  rates[5] = domega + dM;
}

TEST_F(ElementsTest, AveragedRatesMatchTheAveragedGaussEquations) {
  const double K = 3e-4;
  const double states[][6] = {{1.4, 0.2, 0.7, 0.3, 1.2, 0.0}, {3.0, 0.6, 2.3, 4.0, 5.1, 0.0}};
  for (const auto& kep : states) {
    double ns1[6];
    k2n1(kep, ns1);
    double rates[18];
    dxrt(nullptr, ns1, nullptr, K, rates);
    ASSERT_EQ(errorCode(), 0);
    for (int col = 0; col < 3; ++col) {
      double accel[3] = {0, 0, 0};
      // One unit direction at a time: radial, transverse, normal. Each corresponds to one column
      // of six rates in the result of dxrt.
      accel[col] = K;
      const int samples = 4096;  // the trapezoidal rule on a periodic integrand
      double mean[6] = {0, 0, 0, 0, 0, 0};
      for (int j = 0; j < samples; ++j) {
        double state[6];
        std::copy(kep, kep + 6, state);
        // Equal steps in the mean anomaly are equal steps in time, so the plain mean is the
        // average over one revolution. For a smooth periodic integrand the sum converges very
        // fast, which permits the 1e-10 tolerance.
        state[5] = kTwoPi * j / samples;
        double one[6];
        gaussRates(state, accel, one);
        for (int row = 0; row < 6; ++row) mean[row] += one[row] / samples;
      }
      for (int row = 0; row < 6; ++row)
        EXPECT_NEAR(rates[col * 6 + row], mean[row], 1e-10) << "row " << row << " column " << col;
    }
  }
  double rates[18];
  const double ns1[6] = {1.4, 0.7, 0.3, 0.1, 0.1, 0.2};
  dxrt(nullptr, ns1, nullptr, 0.0, rates);
  for (double value : rates) EXPECT_EQ(value, 0.0);
  // The state may be given in one form only; two at once give error 16, and the third form alone
  // is refused with 2.
  dxrt(ns1, ns1, nullptr, K, rates);
  expectError(16, "dxrt.");
  dxrt(nullptr, nullptr, ns1, K, rates);
  expectError(2, "dxrt.");
}

TEST_F(ElementsTest, J2RatesMatchTheTextbookFormulas) {
  const double kep[6] = {1.15, 0.03, 1.7, 0.0, 0.0, 0.0};
  const double j2 = 0.00108262545;
  std::vector<double> rates(2);
  // The names are matched without regard to case or surrounding blanks, and the rates come back in
  // the order of the names.
  j2rt(kep, j2, {" RaAn ", "longan"}, rates);
  ASSERT_EQ(errorCode(), 0);
  EXPECT_EQ(heapDepth(), 0);
  // Node rate -3/2 n J2 (R/p)^2 cos i; omega + M beyond n:
  // 3/4 n J2 (R/p)^2 [(5 cos^2 i - 1) + sqrt(1 - e^2)(3 cos^2 i - 1)].
  const double n = std::pow(kep[0], -1.5), p = kep[0] * (1.0 - kep[1] * kep[1]);
  const double c2 = std::cos(kep[2]) * std::cos(kep[2]);
  EXPECT_NEAR(rates[0], -1.5 * n * j2 / (p * p) * std::cos(kep[2]), 1e-18);
  EXPECT_NEAR(rates[1],
              0.75 * n * j2 / (p * p) *
                  ((5.0 * c2 - 1.0) + std::sqrt(1.0 - kep[1] * kep[1]) * (3.0 * c2 - 1.0)),
              1e-18);
  // For a = 1 and e = i = 0 the node rate is -1.5 J2, which shows the default J2 to be
  // 0.0010826359. The longitude bracket is 4 + 2, so its rate is 4.5 J2, three times as large with
  // the opposite sign.
  const double unit[6] = {1.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  j2rt(unit, std::nullopt, {"raan", "longan"}, rates);
  EXPECT_DOUBLE_EQ(rates[0], -0.00162395385);
  EXPECT_DOUBLE_EQ(rates[1], 3.0 * 0.00162395385);

  std::vector<double> three = {9, 9, 9};
  j2rt(unit, std::nullopt, {"raan", "argp", "longan"}, three);
  expectError(2005, "j2rt.");
  // The rate before the refused name remains, while its own entry and the one after it are zero,
  // although longan by itself would be valid.
  EXPECT_EQ(three, (std::vector<double>{-0.00162395385, 0.0, 0.0}));
  // The result vector must already have one entry per name; it is not resized.
  j2rt(unit, std::nullopt, {"raan"}, three);
  expectError(16, "j2rt.");
  drrt();
  EXPECT_EQ(heapDepth(), 0);
}

TEST_F(ElementsTest, OrbitFrameAndLvlhAxes) {
  const double circular[6] = {1, 0, 0, 0, 1, 0};
  double m[9];
  c2rm(m, circular);
  // With the position on x and the velocity on y, the radial, transverse and normal axes coincide
  // with x, y and z; entries 0, 4 and 8 form the diagonal.
  for (int k = 0; k < 9; ++k) EXPECT_EQ(m[k], k % 4 == 0 ? 1.0 : 0.0) << k;
  double lv[9], pos[3];
  lvlh(circular, lv, pos);
  // Rows (0, 1, 0), (0, 0, -1), (-1, 0, 0), stored column by column.
  const double expected[9] = {0, 0, -1, 1, 0, 0, 0, -1, 0};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(lv[k] + 0.0, expected[k]) << k;
  EXPECT_EQ(pos[0] + 0.0, 0.0);
  EXPECT_EQ(pos[1] + 0.0, 0.0);
  EXPECT_EQ(pos[2], -1.0);

  // From a general state, the Cartesian and first-kind forms agree, and the
  // rows are the radial, transverse and normal unit vectors.
  const double kep[6] = {1.7, 0.3, 1.1, 2.0, 0.7, 4.0};
  double pv[6], ns1[6], fromPv[9], fromNs[9];
  k2pv(kep, pv);
  k2n1(kep, ns1);
  c2rm(fromPv, pv);
  c2rm(fromNs, nullptr, nullptr, ns1);
  ASSERT_EQ(errorCode(), 0);
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(fromPv[k], fromNs[k], 1e-12) << k;
  const double r = norm3(pv);
  // Storage by columns puts the radial row at entries 0, 3 and 6.
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(fromPv[k * 3], pv[k] / r, 1e-14);
  // The transverse row times the velocity must give the transverse speed: the square root of v^2
  // less the squared radial speed, with v^2 = 2/r - 1/a for GM = 1.
  EXPECT_NEAR(fromPv[0 * 3 + 1] * pv[3] + fromPv[1 * 3 + 1] * pv[4] + fromPv[2 * 3 + 1] * pv[5],
              std::sqrt((2.0 / r - 1.0 / kep[0]) -
                        std::pow((pv[0] * pv[3] + pv[1] * pv[4] + pv[2] * pv[5]) / r, 2)),
              1e-12);

  // Errors leave a zero matrix; a radial state has no orbit frame.
  c2rm(m, pv, nullptr, ns1);
  expectError(16, "c2rm.");
  for (double v : m) EXPECT_EQ(v, 0.0);
  c2rm(m);
  expectError(7, "c2rm.");
  c2rm(m, nullptr, pv);
  expectError(2, "c2rm.");
  const double radial[6] = {2, 0, 0, 0.5, 0, 0};
  c2rm(m, radial);
  expectError(1001, "c2rm.");
  // On an error lvlh leaves its output alone, whereas c2rm clears its matrix; the marker 42 checks
  // this.
  lv[0] = 42.0;
  lvlh(radial, lv, pos);
  expectError(1001, "lvlh.");
  EXPECT_EQ(lv[0], 42.0);
}

}  // namespace
}  // namespace astro

// tests/od/stm_test.cpp
#include "od/stm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>

#include "core/textio.h"
#include "core/units.h"
#include "orbit/atmosphere.h"
#include "orbit/jpl_ephemeris.h"
#include "orbit/planets.h"

namespace astro {
namespace {

// Checks state transition matrices against derivatives of models written out independently here.
// For the mean element sets, propagate moves a state by secular J2 and drag rates, and
// maxRelativeError differences that map column by column and compares it with the matrix under
// test. Further tests cover very short spans, the dispatcher, the density factor, the shadow
// factor and a short-step Cartesian matrix. The atmosphere's density row is shared state, so the
// fixture resets it before and after each of its tests.
constexpr double kJ2Factor = 0.0016239449835;

// The mean elements tau time units on, to first order in tau, from the
// secular J2 rates written in each element set's own terms, plus the drag
// decay of a and its tau^2 effect on the mean longitude (drag parameter in
// X[6]). The transition matrix is the Jacobian of this map.
using Propagated = std::function<std::array<double, 7>(const std::array<double, 7>&)>;

// Secular rates at one state: n is the mean motion, K the common J2 factor, mean2 the J2 part of
// the mean anomaly rate, and beta is sqrt(1 - e^2).
struct Rates {
  double n, K, node, perigee, mean2, beta;
};
// Takes e^2 and cos i, since every element set can form these from its own variables without
// recovering angles.
Rates ratesOf(double a, double e2, double cosI) {
  Rates r;
  r.n = std::pow(a, -1.5);
  r.beta = std::sqrt(1.0 - e2);
  r.K = kJ2Factor * r.n / std::pow(a * (1.0 - e2), 2);
  const double s2 = 1.0 - cosI * cosI;
  r.node = -r.K * cosI;
  // Vanishes at sin^2 i = 0.8, as 2 - 2.5 * 0.8 = 0. The J2 part of the mean anomaly rate below
  // vanishes at sin^2 i = 2/3 in the same way.
  r.perigee = r.K * (2.0 - 2.5 * s2);
  r.mean2 = r.K * r.beta * (1.0 - 1.5 * s2);
  return r;
}

// Rates are evaluated at the incoming state and held over tau, so differencing the input also
// captures how they depend on a, e and i. Type 1 is {a, e, i, node, w, M}; type 3 is {a, i, node,
// e cos w, e sin w, w + M}; the last branch uses the sums with the node and sin(i/2). X[6] passes
// through unchanged.
std::array<double, 7> propagate(int type, const std::array<double, 7>& x, double tau, double rho) {
  std::array<double, 7> out = x;
  double a = x[0];
  if (type == 1) {
    const Rates r = ratesOf(a, x[1] * x[1], std::cos(x[2]));
    out[3] += tau * r.node;
    out[4] += tau * r.perigee;
    // The factor 0.75 follows from the decay of a at a^2 n rho X[6]: with dn/da = -1.5 n / a, n
    // grows at 1.5 a n^2 rho X[6], and integrating twice over tau gives half of that times tau^2.
    out[5] += tau * (r.n + r.mean2) + 0.75 * tau * tau * a * r.n * r.n * rho * x[6];
    out[0] -= tau * a * a * r.n * rho * x[6];
  } else if (type == 3) {
    const Rates r = ratesOf(a, x[3] * x[3] + x[4] * x[4], std::cos(x[1]));
    out[2] += tau * r.node;
    // To first order the vector (e cos w, e sin w) turns by tau times the perigee rate. Both lines
    // read x, not out, so the second does not see the first one's change.
    out[3] += -tau * r.perigee * x[4];
    out[4] += tau * r.perigee * x[3];
    out[5] += tau * (r.n + r.perigee + r.mean2) + 0.75 * tau * tau * a * r.n * r.n * rho * x[6];
    out[0] -= tau * a * a * r.n * rho * x[6];
  } else {
    // With x[3] and x[4] holding sin(i/2) cos node and sin(i/2) sin node, this is cos i = 1 - 2
    // sin^2(i/2).
    const double c = 1.0 - 2.0 * (x[3] * x[3] + x[4] * x[4]);
    const Rates r = ratesOf(a, x[1] * x[1] + x[2] * x[2], c);
    const double lon = r.perigee + r.node;
    out[1] += -tau * lon * x[2];
    out[2] += tau * lon * x[1];
    out[3] += -tau * r.node * x[4];
    out[4] += tau * r.node * x[3];
    // This branch has no drag terms, so it can only be compared with a matrix computed with drag
    // off.
    out[5] += tau * (r.n + r.mean2 + lon);
  }
  return out;
}

double maxRelativeError(const Mat7& phi, int type, const std::array<double, 7>& x, double tau,
                        double rho, std::string& where) {
  double worst = 0.0;
  for (int col = 0; col < 7; ++col) {
    // The map is linear in X[6], so its larger step costs no truncation error and reduces
    // rounding. The other steps scale with the element but not below 1e-5.
    const double step = col == 6 ? 1e-3 : 1e-5 * std::max(1.0, std::fabs(x[col]));
    std::array<double, 7> plus = x, minus = x;
    plus[col] += step;
    minus[col] -= step;
    const auto fp = propagate(type, plus, tau, rho);
    const auto fm = propagate(type, minus, tau, rho);
    for (int row = 0; row < 7; ++row) {
      const double expected = (fp[row] - fm[row]) / (2.0 * step);
      // The floor of 1e-3 keeps entries that should be zero from dividing by almost nothing: under
      // the 1e-6 limit used below, they may be off by at most 1e-9.
      const double error = std::fabs(at7(phi, row, col) - expected) /
                           std::max(1e-3, std::fabs(expected));
      if (error > worst) {
        worst = error;
        where = "(" + std::to_string(row + 1) + "," + std::to_string(col + 1) + ")";
      }
    }
  }
  return worst;
}

class StmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetAtmosphere();
    setConsole(&out);
  }
  void TearDown() override {
    setConsole(nullptr);
    resetAtmosphere();
  }
  std::ostringstream out;
};

// Every entry of the three branches against central differences of the
// propagated mean elements, for orbits that include both critical
// inclinations (where the textbook forms are 0/0), a polar orbit and an
// eccentric one.
TEST_F(StmTest, TransitionMatrixIsTheJacobianOfThePropagatedMeanElements) {
  // A reference into the shared atmosphere state, so these assignments set the density that the
  // branches under test use.
  DensityRow& row = atmosphereState().row;
  row.loaded = true;
  row.r0 = 1.0 + 400.0 / DU;
  row.H = 60.0 / DU;
  row.rho0 = 1e-12;
  const double tau = 37.0;
  const double inclinations[] = {0.9, std::asin(std::sqrt(0.8)), std::asin(std::sqrt(2.0 / 3.0)),
                                 PI / 2.0, 2.5};
  for (double inc : inclinations) {
    for (double e : {0.0012, 0.2}) {
      // With e = 0.2 the perigee lies inside the Earth, at about 0.86 radii. That does no harm, as
      // only the mean element formulas are compared.
      const double a = 1.0 + 500.0 / DU;
      const double w = 0.7, node = 1.9, M = 2.4;
      // X[6] is zero, so the drag terms leave no trace in the first six columns and are tested
      // through the seventh alone.
      const std::array<double, 7> kep = {a, e, inc, node, w, M, 0.0};
      const std::array<double, 7> ns1 = {a, inc, node, e * std::cos(w), e * std::sin(w), w + M, 0.0};
      const double si = std::sin(inc / 2.0);
      const std::array<double, 7> ns2 = {a,
                                         e * std::cos(w + node),
                                         e * std::sin(w + node),
                                         si * std::cos(node),
                                         si * std::sin(node),
                                         M + w + node,
                                         0.0};
      const double rho = meanDensityFactor(a, e, row.r0, row.H);
      struct Branch {
        int type;
        const std::array<double, 7>* x;
        void (*fn)(const double*, double, bool, bool, Mat7&);
        bool drag;
      };
      const Branch branches[] = {{1, &kep, calSTM_kpl, true},
                                 {3, &ns1, calSTM_nsg1, true},
                                 {4, &ns2, calSTM_nsg2, false}};
      for (const Branch& b : branches) {
        Mat7 phi;
        b.fn(b.x->data(), tau, true, b.drag, phi);
        std::string where;
        // The density factor is held constant during differencing, and is zero for the branch that
        // runs without drag.
        const double error = maxRelativeError(phi, b.type, *b.x, tau, b.drag ? rho : 0.0, where);
        EXPECT_LT(error, 1e-6) << "type " << b.type << " i " << inc << " e " << e << " at "
                               << where;
      }
    }
  }
}

TEST_F(StmTest, ShortSpansAndSwitchedOffTerms) {
  const double ns1[6] = {1.1, 0.9, 1.0, 0.001, -0.002, 0.3};
  Mat7 phi;
  for (auto fn : {calSTM_kpl, calSTM_nsg1, calSTM_nsg2}) {
    // For a span this short the result is exactly the identity whatever the elements mean, so one
    // array can serve all three functions.
    fn(ns1, 5e-11, true, true, phi);
    for (int r = 0; r < 7; ++r)
      for (int c = 0; c < 7; ++c) EXPECT_EQ(at7(phi, r, c), r == c ? 1.0 : 0.0);
  }
  // Without J2 and drag only the mean motion's dependence on a is left.
  const double tau = 12.0;
  calSTM_nsg1(ns1, tau, false, false, phi);
  for (int r = 0; r < 7; ++r)
    for (int c = 0; c < 7; ++c) {
      // The derivative of tau * a^-1.5 with respect to a is -1.5 tau a^-2.5, here about -14.2.
      const double expected =
          (r == 5 && c == 0) ? -1.5 * tau * std::pow(1.1, -1.5) / 1.1 : (r == c ? 1.0 : 0.0);
      EXPECT_DOUBLE_EQ(at7(phi, r, c), expected) << r << "," << c;
    }
}

TEST_F(StmTest, DispatcherPlacesTheBranchAndMarksTheRadiationPressureParameter) {
  const double kep[6] = {1.1, 0.01, 0.9, 1.0, 2.0, 3.0};
  Mat8 phi;
  calSTM(1, kep, 20.0, false, false, phi);
  Mat7 branch;
  // J2 is on here although both flags of the dispatcher call are false, so those flags do not
  // switch it off.
  calSTM_kpl(kep, 20.0, true, false, branch);
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c)
      EXPECT_EQ(at8(phi, r, c), (r < 7 && c < 7) ? at7(branch, r, c) : 0.0);
  EXPECT_EQ(out.str(), "");

  // Type 2 yields only the message and a zero block. The last diagonal entry is still 1 with both
  // flags set, where it was 0 above.
  calSTM(2, kep, 20.0, true, true, phi);
  EXPECT_EQ(out.str(), " unfinished part!\n");
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) EXPECT_EQ(at8(phi, r, c), (r == 7 && c == 7) ? 1.0 : 0.0);
}

TEST_F(StmTest, MeanDensityFactorSeriesIsTheBesselFunctionAndAlwaysEnds) {
  const double r0 = 1.05, H = 0.01;
  // e = 0: the series stops after its first term.
  EXPECT_DOUBLE_EQ(meanDensityFactor(1.07, 0.0, r0, H), std::exp((r0 - 1.07) / H));
  for (double e : {0.001, 0.01, 0.05}) {
    // The argument of the Bessel function is a e / H, which runs from 0.107 to 5.35 over these
    // eccentricities.
    const double x = 1.07 * e / H;
    EXPECT_NEAR(meanDensityFactor(1.07, e, r0, H) / (std::exp((r0 - 1.07) / H) * std::cyl_bessel_i(0.0, x)),
                1.0, 1e-12)
        << e;
  }
  // No density row (H = 0) or a huge argument: the series ends, the factor is 0.
  EXPECT_EQ(meanDensityFactor(1.07, 0.01, 0.0, 0.0), 0.0);
  // Here a e / H is about 1e9, far too large to sum term by term.
  EXPECT_EQ(meanDensityFactor(1.07, 0.9, 1.0, 1e-9), 0.0);
  Mat7 phi;
  const double kep[6] = {1.07, 0.01, 0.9, 1.0, 2.0, 3.0};
  // The fixture's reset left no density row loaded, so drag is switched on but its two entries in
  // the seventh column must stay zero.
  calSTM_kpl(kep, 10.0, true, true, phi);
  EXPECT_EQ(at7(phi, 0, 6), 0.0);
  EXPECT_EQ(at7(phi, 5, 6), 0.0);
  EXPECT_EQ(at7(phi, 6, 6), 1.0);
}

TEST_F(StmTest, ShadowFactorIsACylinderBehindTheEarth) {
  // The Sun lies on the +x axis, so a point is behind the Earth when x is negative, and its
  // distance from the shadow axis is sqrt(y^2 + z^2), compared with one Earth radius.
  const double sun[3] = {20000.0, 0.0, 0.0};
  struct Case {
    double r[3];
    double nu;
  };
  const Case cases[] = {
      {{1.01, 0.0, 0.0}, 1.0},    // day side, close to the Earth
      {{-1.5, 0.5, 0.0}, 0.0},    // behind, inside the cylinder
      {{-1.5, 0.0, 1.2}, 1.0},    // behind, outside
      {{0.0, 1.1, 0.0}, 1.0},     // terminator
  };
  for (const Case& c : cases) {
    // Starts at a value that no case expects, so an output left unset fails.
    double nu = -1.0;
    calShadowFactor_OD(c.r, sun, nu);
    EXPECT_EQ(nu, c.nu) << c.r[0] << " " << c.r[1] << " " << c.r[2];
  }
}

}  // namespace
}  // namespace astro

namespace astro {
namespace {

// The short-step Cartesian matrix: its gravity-gradient block is the
// gradient of the Moon's and the radiation-pressure accelerations (with the
// Moon's and the Sun's positions in Earth radii) plus the Earth's, and its
// parameter column the radiation-pressure direction.
TEST(ShortStepMatrixTest, GradientBlocksMatchTheAccelerationsTheyModel) {
  const double mjd = 59366.3;
  // Position, velocity and, last, the radiation-pressure parameter.
  const double X[7] = {1.05, 0.4, 0.3, -0.2, 0.8, 0.5, 0.7};
  const double h = 0.01;
  Mat7 phi;
  calDADX_perturbation(X, mjd, h, phi);
  double moon[6], sun[6];
  planetsPV(mjd, BODY_EARTH, BODY_MOON, moon);
  planetsPV(mjd, BODY_EARTH, BODY_SUN, sun);
  for (int i = 0; i < 6; ++i) {
    moon[i] *= KM_TO_DU;
    sun[i] *= KM_TO_DU;
  }
  // Moon and radiation pressure (the satellite is in sunlight here).
  auto perturbation = [&](const double r[3], double acc[3]) {
    double d[3], s[3];
    for (int i = 0; i < 3; ++i) {
      d[i] = r[i] - moon[i];
      s[i] = r[i] - sun[i];
    }
    const double dn = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const double sn = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    // The radiation term has the constant size X[6] and points from the Sun to the satellite. The
    // Moon's pull on the Earth itself is left out, as it does not depend on r and would cancel in
    // the differences.
    for (int i = 0; i < 3; ++i) acc[i] = -0.012300037226627106 * d[i] / (dn * dn * dn) + X[6] * s[i] / sn;
  };
  const double rn = std::sqrt(X[0] * X[0] + X[1] * X[1] + X[2] * X[2]);
  for (int j = 0; j < 3; ++j) {
    double plus[3] = {X[0], X[1], X[2]}, minus[3] = {X[0], X[1], X[2]};
    const double step = 1e-3;
    plus[j] += step;
    minus[j] -= step;
    double ap[3], am[3];
    perturbation(plus, ap);
    perturbation(minus, am);
    for (int i = 0; i < 3; ++i) {
      // The Earth's gradient, 3 r_i r_j / r^5 - delta_ij / r^3, is subtracted in closed form.
      // Differencing this much stronger field with the 1e-3 step would leave errors far above the
      // 1e-11 tolerance.
      const double earth = 3.0 * X[i] * X[j] / std::pow(rn, 5) - (i == j ? 1.0 : 0.0) / std::pow(rn, 3);
      const double expected = (ap[i] - am[i]) / (2.0 * step);
      EXPECT_NEAR(at7(phi, i + 3, j) / h - earth, expected, 1e-11) << i << "," << j;
    }
  }
  double sunDirection[3];
  const double sn = std::sqrt(std::pow(X[0] - sun[0], 2) + std::pow(X[1] - sun[1], 2) +
                              std::pow(X[2] - sun[2], 2));
  double sv = 0.0;
  for (int i = 0; i < 3; ++i) {
    sunDirection[i] = (X[i] - sun[i]) / sn;
    sv += (X[i] - sun[i]) * X[i + 3];
  }
  for (int i = 0; i < 3; ++i) {
    // The time derivative of the unit vector s / |s| with the Sun held fixed: v / |s| - s (s . v)
    // / |s|^3.
    const double rate = X[i + 3] / sn - sv * (X[i] - sun[i]) / (sn * sn * sn);
    // Integrating the direction over h to second order gives h times its value plus h^2 / 2 times
    // its rate, so a first-order column would miss the second term.
    EXPECT_NEAR(at7(phi, i + 3, 6), h * sunDirection[i] + 0.5 * h * h * rate, 1e-15);
  }
  EXPECT_EQ(at7(phi, 6, 6), 1.0);
}

}  // namespace
}  // namespace astro

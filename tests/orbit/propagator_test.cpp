#include "orbit/propagator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "core/textio.h"
#include "orbit/two_body.h"
#include "time_frames/eop.h"

namespace astro {
namespace {

constexpr double kDayTU = 107.08827833401756;
const int kNoForces[8] = {0, 0, 0, 0, 0, 0, 0, 0};

double distanceKm(const double a[6], const double b[6]) {
  const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) * 6378.1363;
}

class Propagator : public ::testing::Test {
 protected:
  void SetUp() override {
    resetPropagator();
    setConsole(&output_);
  }
  void TearDown() override { setConsole(nullptr); }
  // Propagates with the central field alone (and optionally J2 / post-Newton).
  bool propagate(int mode, double state[6], double t0, double dt, double out[6], int degree = 0,
                 const int* switches = kNoForces) {
    return numericalPrediction(switches, degree, 2.2, 0.02, 130.0, 15.0, 0.5, 0.02, mode, nullptr,
                               state, t0, dt, out);
  }
  std::ostringstream output_;
};

// Rooted trees up to order 8 with their elementary weights: the pair meets
// every order condition of order 8 with b, and of order 7 with b - d.
struct Tree {
  int order;
  std::vector<int> children;  // indices of subtrees
};

std::vector<Tree> treesUpTo(int maxOrder) {
  std::vector<Tree> trees = {{1, {}}};
  // Trees of order n: a root over a multiset of smaller trees of total order
  // n - 1, children listed by non-decreasing index.
  for (int n = 2; n <= maxOrder; ++n) {
    const std::size_t known = trees.size();
    std::vector<int> current;
    std::function<void(int, int)> extend = [&](int remaining, int minIndex) {
      if (remaining == 0) {
        trees.push_back({n, current});
        return;
      }
      for (std::size_t k = minIndex; k < known; ++k) {
        if (trees[k].order > remaining) continue;
        current.push_back(static_cast<int>(k));
        extend(remaining - trees[k].order, static_cast<int>(k));
        current.pop_back();
      }
    };
    extend(n - 1, 0);
  }
  return trees;
}

TEST(RungeKuttaPair, TableauMeetsItsOrderConditions) {
  const RungeKuttaTableau& tab = rungeKuttaTableau();
  for (int s = 0; s < 13; ++s) {
    double rowSum = 0.0;
    for (int j = 0; j < s; ++j) rowSum += tab.a[s][j];
    EXPECT_NEAR(rowSum, tab.c[s], 1e-14) << "row " << s + 1;
    for (int j = s; j < 13; ++j) EXPECT_EQ(tab.a[s][j], 0.0);
  }
  const std::vector<Tree> trees = treesUpTo(8);
  ASSERT_EQ(trees.size(), 200u);  // 1 + 1 + 2 + 4 + 9 + 20 + 48 + 115
  // phi[k][i]: the stage weights of tree k; gamma[k] its density.
  std::vector<std::vector<double>> phi(trees.size(), std::vector<double>(13, 1.0));
  std::vector<double> gamma(trees.size(), 1.0);
  for (std::size_t k = 0; k < trees.size(); ++k) {
    gamma[k] = trees[k].order;
    for (int child : trees[k].children) {
      gamma[k] *= gamma[child];
      for (int i = 0; i < 13; ++i) {
        double sum = 0.0;
        for (int j = 0; j < 13; ++j) sum += tab.a[i][j] * phi[child][j];
        phi[k][i] *= sum;
      }
    }
  }
  int failedOrder7 = 0;
  for (std::size_t k = 0; k < trees.size(); ++k) {
    double high = 0.0;
    double low = 0.0;
    for (int i = 0; i < 13; ++i) {
      high += tab.b[i] * phi[k][i];
      low += (tab.b[i] - tab.d[i]) * phi[k][i];
    }
    EXPECT_NEAR(high, 1.0 / gamma[k], 1e-13) << "tree " << k << " of order " << trees[k].order;
    if (trees[k].order <= 7) {
      EXPECT_NEAR(low, 1.0 / gamma[k], 1e-13) << "tree " << k << " of order " << trees[k].order;
    } else if (std::fabs(low - 1.0 / gamma[k]) > 1e-10) {
      ++failedOrder7;
    }
  }
  EXPECT_GT(failedOrder7, 0);  // the embedded weights are of order 7 only
}

TEST_F(Propagator, CentralFieldAloneIsKeplerMotionOverADay) {
  // 500 km circular-ish orbit: some fifteen revolutions in one day.
  const double kep[6] = {6878.1363 / 6378.1363, 0.001, 0.9, 0.3, 1.1, 0.2};
  double start[6];
  keplerToPV(kep, start);
  double state[6];
  for (int i = 0; i < 6; ++i) state[i] = start[i];
  double out[6];
  ASSERT_TRUE(propagate(ELE_CARTESIAN, state, 60000.0, 1.0, out));
  double expectedKep[6];
  advanceMeanAnomaly(kep, kDayTU, expectedKep);
  double expected[6];
  keplerToPV(expectedKep, expected);
  EXPECT_LT(distanceKm(out, expected), 1e-6);               // below a millimetre
  for (int i = 0; i < 6; ++i) EXPECT_EQ(state[i], out[i]);  // mode 2 writes back

  // Backwards over the same day returns to the start.
  double back[6];
  ASSERT_TRUE(propagate(ELE_CARTESIAN, state, 60001.0, -1.0, back));
  EXPECT_LT(distanceKm(back, start), 1e-6);
}

TEST_F(Propagator, ZeroSpanAndLowOrbits) {
  double kep[6] = {(6378.1363 + 100.0) / 6378.1363 / (1.0 - 0.01), 0.01, 0.5, 0.1, 0.2, 0.3};
  double out[6] = {9, 9, 9, 9, 9, 9};
  // A perigee height of exactly 100 km is refused, even for a zero span.
  kep[0] = (6378.1363 + 100.0) / 6378.1363 / 0.99;
  const double perigeeKm = kep[0] * 6378.1363 * (1.0 - kep[1]) - 6378.1363;
  if (perigeeKm > 100.0) kep[0] = std::nextafter(kep[0], 0.0);
  EXPECT_FALSE(propagate(ELE_KEPLER, kep, 60000.0, 0.0, out));
  for (double v : out) EXPECT_EQ(v, 0.0);
  EXPECT_EQ(output_.str(), " stop prediction as the orbit is lower than 100 km.\n");

  output_.str("");
  kep[0] = (6378.1363 + 100.001) / 6378.1363 / 0.99;
  EXPECT_TRUE(propagate(ELE_KEPLER, kep, 60000.0, 0.0, out));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], kep[i]);
  EXPECT_TRUE(propagate(ELE_KEPLER, kep, 60000.0, 0.01, out));
  EXPECT_EQ(output_.str(), "");

  double pv[6] = {6478.1363 / 6378.1363, 0.0, 0.0, 0.0, 1.0, 0.0};
  EXPECT_FALSE(propagate(ELE_CARTESIAN, pv, 60000.0, 0.01, out));
}

TEST_F(Propagator, ElementModesReduceAnglesKeepingTheirSign) {
  const double kep[6] = {1.1, 0.01, 0.5, -0.4, 0.3, -20.0};
  double ns1[6];
  keplerToNonsingular1(kep, ns1);
  double out[6];
  ASSERT_TRUE(propagate(ELE_NONSINGULAR1, ns1, 60000.0, 0.001, out));
  EXPECT_EQ(out[2], -0.4);  // no force moves the node
  EXPECT_LT(out[5], 0.0);
  EXPECT_GT(out[5], -6.283185307179586);
  const double expected =
      std::fmod(ns1[5] + 0.001 * kDayTU * std::pow(1.1, -1.5), 6.283185307179586);
  EXPECT_NEAR(out[5], expected, 1e-11);

  // A span under the first step of 60 s is one step of exactly the span.
  ASSERT_TRUE(propagate(ELE_NONSINGULAR1, ns1, 60000.0, 30.0 / 86400.0, out));
  EXPECT_EQ(propagatorState().acceptedSteps, 1);
  EXPECT_EQ(propagatorState().rejectedSteps, 0);
}

TEST_F(Propagator, UnboundedOrNonFiniteStatesFailWithTheirReason) {
  // Eccentricity above 1 in the nonsingular form: the equations give no number.
  double hyperbolic[6] = {1.5, 0.5, 0.2, 1.2, 0.4, 0.0};
  double out[6] = {9, 9, 9, 9, 9, 9};
  EXPECT_FALSE(propagate(ELE_NONSINGULAR1, hyperbolic, 60000.0, 0.1, out));
  for (double v : out) EXPECT_EQ(v, 0.0);
  EXPECT_EQ(output_.str(), " stop prediction: the error estimate is not a finite number.\n");

  output_.str("");
  double broken[6] = {1.2, 0.0, 0.0, 0.0, std::nan(""), 0.0};
  EXPECT_FALSE(propagate(ELE_CARTESIAN, broken, 60000.0, 0.1, out));
  EXPECT_NE(output_.str().find("not a finite number"), std::string::npos);
}

// Gauss's equations have no node rate where sin i is 0 to rounding (below
// 1e-15, which takes in i = pi, whose sine rounds to 1.2e-16): the rates are
// then not numbers and the failure is recorded. Just beyond, in the central
// field (no force, no node rate), they are finite.
TEST_F(Propagator, GaussEquationsHaveNoNodeRateWhereSinIIsZero) {
  PropagatorState& s = propagatorState();
  for (int& sw : s.switches) sw = 0;
  s.gravityDegree = 0;
  struct Row {
    double inclination;
    bool singular;
  };
  const double pi = 3.141592653589793;
  const Row rows[] = {{0.0, true},
                      {pi, true},
                      {std::nextafter(pi, 0.0), true},  // sin i = 5.7e-16
                      {2e-15, false},
                      {pi - 2e-15, false}};
  for (const Row& row : rows) {
    s.failure.clear();
    const double kep[6] = {1.1, 0.01, row.inclination, 0.4, 1.2, 0.3};
    double ns1[6];
    keplerToNonsingular1(kep, ns1);
    double dy[6];
    gaussEquationsNs1(60000.0 * kDayTU, ns1, dy);
    EXPECT_EQ(std::isnan(dy[2]), row.singular) << "i = " << row.inclination;
    EXPECT_EQ(s.failure.empty(), !row.singular) << "i = " << row.inclination;
    if (!row.singular) {
      EXPECT_EQ(dy[2], 0.0);
    }
  }
}

// Equatorial orbits, prograde and retrograde, exactly and a nanoradian off,
// are integrated in Cartesian form and come back in their element form, a
// retrograde one still retrograde: in the central field they end at the
// Kepler motion's position to a fraction of a millimetre over a day.
TEST_F(Propagator, EquatorialOrbitsInElementModesArePredictedInCartesianForm) {
  const double pi = 3.141592653589793;
  for (double inclination : {0.0, pi, 1e-9, pi - 1e-9}) {
    for (int mode : {ELE_KEPLER, ELE_NONSINGULAR1}) {
      output_.str("");
      const double kep[6] = {1.1, 0.01, inclination, 0.4, 1.2, 0.3};
      double state[6];
      if (mode == ELE_KEPLER) {
        std::copy(kep, kep + 6, state);
      } else {
        keplerToNonsingular1(kep, state);
      }
      double out[6];
      ASSERT_TRUE(propagate(mode, state, 60000.0, 1.0, out)) << output_.str();
      EXPECT_EQ(output_.str(), "");
      EXPECT_TRUE(propagatorState().integratedInCartesian) << "i = " << inclination;
      const double endInclination = mode == ELE_KEPLER ? out[2] : out[1];
      EXPECT_NEAR(endInclination, inclination, 1e-12) << "i = " << inclination;
      double end[6];
      if (mode == ELE_KEPLER) {
        keplerToPV(out, end);
      } else {
        nonsingular1ToPV(out, end);
      }
      double kepler[6];
      advanceMeanAnomaly(kep, kDayTU, kepler);
      double expected[6];
      keplerToPV(kepler, expected);
      EXPECT_LT(distanceKm(end, expected), 2e-7) << "i = " << inclination;  // 0.2 mm
    }
  }
}

// An orbit whose element integration cannot be carried through (here no
// halving is allowed, and the elements need one on their first step where
// the Cartesian form needs none) is integrated in Cartesian form; where
// neither form can (an eccentric orbit at perigee, whose Cartesian steps
// need halvings too), the Cartesian form's reason is the one given.
TEST_F(Propagator, ElementsThatCannotBeCarriedThroughGiveWayToTheCartesianForm) {
  propagatorState().maxHalvings = 0;
  const int switches[8] = {1, 1, 0, 1, 0, 0, 0, 0};
  const double kep[6] = {7000.0 / 6378.1363, 0.001, 0.5, 0.7, 0.5, 1.0};
  double ns1[6];
  keplerToNonsingular1(kep, ns1);
  double y[6];
  double ynew[6];
  std::copy(ns1, ns1 + 6, y);
  EXPECT_FALSE(integrateWithStepControl(0, y, 59366.0, 0.01, ynew));
  double out[6];
  ASSERT_TRUE(propagate(ELE_NONSINGULAR1, ns1, 59366.0, 0.01, out, 8, switches));
  EXPECT_TRUE(propagatorState().integratedInCartesian);
  EXPECT_EQ(output_.str(), "");
  double pv[6];
  keplerToPV(kep, pv);
  double cartesian[6];
  ASSERT_TRUE(propagate(ELE_CARTESIAN, pv, 59366.0, 0.01, cartesian, 8, switches));
  double end[6];
  nonsingular1ToPV(out, end);
  EXPECT_LT(distanceKm(end, cartesian), 1e-9);

  const double eccentric[6] = {(6378.1363 + 300.0) / 6378.1363 / 0.3, 0.7, 0.0, 0.2, 1.3, 0.0};
  keplerToNonsingular1(eccentric, ns1);
  double zeros[6] = {9, 9, 9, 9, 9, 9};
  EXPECT_FALSE(propagate(ELE_NONSINGULAR1, ns1, 60000.0, 0.001, zeros));
  for (double v : zeros) EXPECT_EQ(v, 0.0);
  EXPECT_EQ(output_.str(),
            " stop prediction: the halving limit was reached without meeting the tolerance.\n");
}

// The halving loop gives up, with its reason, at the smallest step (a
// circular orbit of 6 m radius needs steps far below a microsecond) and
// after the most halvings (a perigee pass that needs two, allowed none).
TEST_F(Propagator, StepControlGivesUpAtItsLimits) {
  PropagatorState& s = propagatorState();
  for (int& sw : s.switches) sw = 0;
  s.gravityDegree = 0;
  const double tiny[6] = {1e-6, 0.0, 0.0, 0.0, 1000.0, 0.0};
  double y[6];
  for (int i = 0; i < 6; ++i) y[i] = tiny[i];
  double ynew[6];
  EXPECT_FALSE(integrateWithStepControl(1, y, 60000.0, 0.01, ynew));
  EXPECT_EQ(s.failure, "the step would fall below the smallest step without meeting the tolerance");
  EXPECT_EQ(s.acceptedSteps, 0);
  EXPECT_EQ(s.rejectedSteps, 26);  // 60 s halved to 0.9 microseconds, not beyond
  for (int i = 0; i < 6; ++i) EXPECT_EQ(y[i], tiny[i]);  // the last accepted state

  const double kep[6] = {(6378.1363 + 300.0) / 6378.1363 / 0.3, 0.7, 0.5, 0.2, 1.3, 0.0};
  double pv[6];
  keplerToPV(kep, pv);
  double out[6];
  ASSERT_TRUE(propagate(ELE_CARTESIAN, pv, 60000.0, 0.001, out));
  EXPECT_EQ(s.rejectedSteps, 2);
  keplerToPV(kep, pv);
  s.maxHalvings = 0;
  EXPECT_FALSE(propagate(ELE_CARTESIAN, pv, 60000.0, 0.001, out));
  for (double v : out) EXPECT_EQ(v, 0.0);
  EXPECT_EQ(output_.str(),
            " stop prediction: the halving limit was reached without meeting the tolerance.\n");
}

TEST_F(Propagator, OrbitFrameComponentsFromElementsAndFromTheState) {
  const double kep[6] = {1.3, 0.2, 1.1, 2.0, 0.7, 2.5};
  double pv[6];
  keplerToPV(kep, pv);
  double r = 0.0;
  double E = 0.0;
  double f = 0.0;
  keplerRadiusAnomalies(kep, r, E, f);
  const double acc[3] = {0.3, -0.8, 0.5};
  double R1, T1, N1, R2, T2, N2;
  accelerationRTN(kep, kep[4] + f, acc, R1, T1, N1);
  projectRTN(pv, acc, R2, T2, N2);
  EXPECT_NEAR(R1, R2, 1e-13);
  EXPECT_NEAR(T1, T2, 1e-13);
  EXPECT_NEAR(N1, N2, 1e-13);
}

}  // namespace
}  // namespace astro

namespace astro {
namespace {

double wrapped(double angle) {
  return std::remainder(angle, 6.283185307179586);
}

// Time derivative of an element set (made from Keplerian elements by
// fromKepler) of a Cartesian state along the perturbed flow, by central
// differences: the reference for Gauss's equations. Elements 2 and 5 (the
// node and the mean longitude of the first kind, e sin and the longitude of
// the second) are kept on one turn; the others are far inside it.
void elementRates(double t, const double pv[6], void (*fromKepler)(const double[6], double[6]),
                  double rates[6]) {
  double flow[6];
  cartesianDerivative(t, pv, flow);
  const double h = 5e-5;
  const double offsets[4] = {-2.0 * h, -h, h, 2.0 * h};
  double y[4][6];
  for (int k = 0; k < 4; ++k) {
    double moved[6];
    for (int i = 0; i < 6; ++i) moved[i] = pv[i] + offsets[k] * flow[i];
    double kep[6];
    pvToKepler(moved, kep);
    fromKepler(kep, y[k]);
    y[k][2] = wrapped(y[k][2]);
    y[k][5] = wrapped(y[k][5]);
  }
  for (int i = 0; i < 6; ++i) {
    rates[i] = (y[0][i] - 8.0 * y[1][i] + 8.0 * y[2][i] - y[3][i]) / (12.0 * h);
  }
}

// Ten one-minute output steps of one orbit (Keplerian, canonical units)
// from MJD 59366 with the field, Moon, Sun and radiation pressure; the end
// state.
std::vector<double> tenMinutes(const double kepler[6]) {
  const int switches[8] = {1, 1, 0, 1, 0, 1, 0, 0};
  double state[6], out[6] = {};
  for (int k = 0; k < 6; ++k) state[k] = kepler[k];
  for (int step = 0; step < 10; ++step) {
    EXPECT_TRUE(numericalPrediction(switches, 8, 2.2, 0.02, 130.0, 15.0, 0.5, 0.02, ELE_KEPLER,
                                    nullptr, state, 59366.0 + step / 1440.0, 1.0 / 1440.0, out));
    for (int k = 0; k < 6; ++k) state[k] = out[k];
  }
  return std::vector<double>(out, out + 6);
}

// The dates of a step (two of its stages share one) and of every orbit
// predicted over the same epochs inside one scope take the Earth's
// orientation once: the second orbit costs no lookup (and a step's last date
// may be the next step's first), and both end where they end alone.
TEST_F(Propagator, EachDateTakesTheEarthsOrientationOnce) {
  const double leo[6] = {1.08, 0.001, 1.7, 0.4, 1.0, 2.0};
  const double meo[6] = {4.16, 0.005, 0.96, 2.1, 0.5, 1.0};
  eopLookupCounts() = EopLookupCounts();
  const std::vector<double> leoAlone = tenMinutes(leo);
  const long lookups = eopLookupCounts().eop;
  EXPECT_LE(lookups, 10 * 12);
  const std::vector<double> meoAlone = tenMinutes(meo);
  eopLookupCounts() = EopLookupCounts();
  {
    const SharedEpochs shared;
    EXPECT_EQ(tenMinutes(meo), meoAlone);
    EXPECT_EQ(tenMinutes(leo), leoAlone);
  }
  EXPECT_LE(eopLookupCounts().eop, lookups);
}

class GaussEquations : public Propagator {};

TEST_F(GaussEquations, RatesFollowThePerturbedCartesianFlow) {
  PropagatorState& s = propagatorState();
  const int switches[8] = {1, 1, 0, 1, 0, 0, 0, 0};
  for (int i = 0; i < 8; ++i) s.switches[i] = switches[i];
  s.gravityDegree = 4;
  const double t = 60200.3 * 107.08827833401756;
  // Near-circular, eccentric, and beyond e = 0.94 where an arcsine form of
  // the true anomaly fails (there f - E is 93 degrees).
  const double orbits[][6] = {{1.08, 0.001, 0.9, 0.4, 1.0, 2.0},
                              {1.9, 0.45, 1.2, 2.1, 0.6, 2.6},
                              {30.0, 0.96, 0.5, -0.7, 2.2, 0.2}};
  struct Kind {
    const char* name;
    void (*fromKepler)(const double[6], double[6]);
    void (*equations)(double, const double[6], double[6]);
  };
  const Kind kinds[] = {{"first kind", keplerToNonsingular1, gaussEquationsNs1},
                        {"second kind", keplerToNonsingular2, gaussEquationsNs2}};
  for (const auto& kep : orbits) {
    double pv[6];
    keplerToPV(kep, pv);
    for (const Kind& kind : kinds) {
      double elements[6];
      kind.fromKepler(kep, elements);
      double dy[6];
      kind.equations(t, elements, dy);
      double reference[6];
      elementRates(t, pv, kind.fromKepler, reference);
      for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(dy[i], reference[i], 1e-8 * (1.0 + std::fabs(reference[i])))
            << kind.name << ", e = " << kep[1] << ", element " << i;
      }
    }
  }
}

// Distance (km) between the end points of the same orbit integrated in
// nonsingular elements and in Cartesian form, with the given forces and the
// parameters cd, drag area/mass, F10.7, Ap, reflectivity, radiation area/mass.
double elementsVersusCartesianKm(const int switches[8], int degree, const double p[6],
                                 const double kep[6], double t0, double dt) {
  double ns1[6];
  keplerToNonsingular1(kep, ns1);
  double pv[6];
  keplerToPV(kep, pv);
  double outNs1[6];
  double outPV[6];
  EXPECT_TRUE(numericalPrediction(switches, degree, p[0], p[1], p[2], p[3], p[4], p[5],
                                  ELE_NONSINGULAR1, nullptr, ns1, t0, dt, outNs1));
  EXPECT_TRUE(numericalPrediction(switches, degree, p[0], p[1], p[2], p[3], p[4], p[5],
                                  ELE_CARTESIAN, nullptr, pv, t0, dt, outPV));
  double fromElements[6];
  nonsingular1ToPV(outNs1, fromElements);
  return distanceKm(fromElements, outPV);
}

// One day under J2 alone: the elements, integrated through Gauss's equations,
// and the Cartesian state end within a millimetre of each other, also on a
// transfer orbit (an anomaly solved short of convergence puts them 0.2 m
// apart at e = 0.5 and 190 m at e = 0.73).
TEST_F(GaussEquations, ElementsAndCartesianIntegrationsAgreeOnEccentricOrbits) {
  const int switches[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  const double parameters[6] = {0.0, 0.0, 130.0, 15.0, 0.0, 0.0};
  for (double e : {0.01, 0.5, 0.6, 0.73}) {
    const double perigee = (6378.1363 + 400.0) / 6378.1363;
    const double kep[6] = {perigee / (1.0 - e), e, 0.5, 0.2, 1.3, 0.4};
    EXPECT_LT(elementsVersusCartesianKm(switches, 2, parameters, kep, 60000.0, 1.0), 1e-6)
        << "e = " << e;  // 1 mm
  }
}

// Every force on, through a shadow crossing: the element and the Cartesian
// integrations of the same low orbit agree.
TEST_F(GaussEquations, AllForcesAgreeBetweenElementsAndCartesianForms) {
  const int switches[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  const double parameters[6] = {2.2, 0.02, 150.0, 15.0, 0.5, 0.02};
  const double kep[6] = {(6378.1363 + 400.0) / 6378.1363, 0.002, 0.9, 0.3, 1.1, 0.2};
  EXPECT_LT(elementsVersusCartesianKm(switches, 8, parameters, kep, 60100.0, 0.1), 1e-5);  // 1 cm
}

// Equatorial orbits (i = 0 and 180 degrees, z = vz = 0 for the first) and
// orbits a nanoradian off, one day under the field to degree 8, the Moon and
// the Sun, beside an independent integration
// (scripts/make_equatorial_reference.py): in Keplerian, nonsingular and
// Cartesian form by one call, and (the geostationary ones) in 144 calls of
// 10 minutes from the elements each call returns, as a satellite's ephemeris
// is made. The two agree to 0.1 mm for the geostationary orbits and 1.6 cm
// for the low ones; the nanoradian moves the geostationary end point by 4 cm.
struct EquatorialCase {
  std::string name;
  double mjd = 0.0;
  double spanDays = 0.0;
  double kepler[6] = {};  // canonical units, radians
  double truth[6] = {};   // canonical units
};

std::vector<EquatorialCase> equatorialCases() {
  std::ifstream in("tests/data/orbit/equatorial_reference.txt");
  std::vector<EquatorialCase> cases;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    EquatorialCase c;
    double keplerKmDeg[6];
    double truthKm[6];
    fields >> c.name >> c.mjd >> c.spanDays;
    for (double& x : keplerKmDeg) fields >> x;
    for (double& x : truthKm) fields >> x;
    EXPECT_TRUE(static_cast<bool>(fields)) << line;
    normalizeKepler(keplerKmDeg, c.kepler);
    normalizePV(truthKm, c.truth);
    cases.push_back(c);
  }
  return cases;
}

const int kFieldMoonSun[8] = {1, 1, 0, 1, 0, 0, 0, 0};

bool predict(int mode, double state[6], double t0, double dt, double out[6]) {
  return numericalPrediction(kFieldMoonSun, 8, 2.2, 0.02, 130.0, 15.0, 0.5, 0.02, mode, nullptr,
                             state, t0, dt, out);
}

TEST_F(Propagator, EquatorialOrbitsAreThoseOfAnIndependentIntegration) {
  const std::vector<EquatorialCase> cases = equatorialCases();
  ASSERT_EQ(cases.size(), 6u);
  for (const EquatorialCase& c : cases) {
    const double toleranceKm = c.name.compare(0, 3, "geo") == 0 ? 5e-6 : 5e-5;  // 5 mm, 5 cm
    double state[6];
    double out[6];
    double end[6];
    std::copy(c.kepler, c.kepler + 6, state);
    ASSERT_TRUE(predict(ELE_KEPLER, state, c.mjd, c.spanDays, out)) << c.name;
    EXPECT_TRUE(propagatorState().integratedInCartesian) << c.name;
    keplerToPV(out, end);
    EXPECT_LT(distanceKm(end, c.truth), toleranceKm) << c.name << ", Keplerian";

    keplerToNonsingular1(c.kepler, state);
    ASSERT_TRUE(predict(ELE_NONSINGULAR1, state, c.mjd, c.spanDays, out)) << c.name;
    nonsingular1ToPV(out, end);
    EXPECT_LT(distanceKm(end, c.truth), toleranceKm) << c.name << ", nonsingular";

    keplerToPV(c.kepler, state);
    ASSERT_TRUE(predict(ELE_CARTESIAN, state, c.mjd, c.spanDays, out)) << c.name;
    EXPECT_LT(distanceKm(out, c.truth), toleranceKm) << c.name << ", Cartesian";

    if (c.name.compare(0, 3, "geo") != 0) continue;
    keplerToNonsingular1(c.kepler, state);
    for (int step = 0; step < 144; ++step) {
      ASSERT_TRUE(predict(ELE_NONSINGULAR1, state, c.mjd + step * (c.spanDays / 144.0),
                          c.spanDays / 144.0, out))
          << c.name << ", step " << step;
      std::copy(out, out + 6, state);
    }
    nonsingular1ToPV(out, end);
    EXPECT_LT(distanceKm(end, c.truth), toleranceKm) << c.name << ", in 144 calls";
  }
}

// Within 1e-4 of the equator (|sin i|) the elements give way to the
// Cartesian form: over a day of a geostationary orbit under the field, the
// Moon and the Sun, the element integration takes more steps than the
// Cartesian one 3e-5 rad off the equator (1.5 times), fewer 3e-4 rad off
// (0.6 times prograde, 0.16 retrograde). Both sides end where the Cartesian
// form does, to a millimetre.
TEST_F(Propagator, NearEquatorialOrbitsGoCartesianWhereTheirElementsCostMore) {
  const std::vector<EquatorialCase> cases = equatorialCases();
  ASSERT_FALSE(cases.empty());
  const EquatorialCase& geo = cases[0];
  ASSERT_EQ(geo.name, "geo_prograde");
  const double pi = 3.141592653589793;
  for (double offset : {3e-5, 3e-4}) {
    for (double inclination : {offset, pi - offset}) {
      double kep[6];
      std::copy(geo.kepler, geo.kepler + 6, kep);
      kep[2] = inclination;
      double ns1[6];
      keplerToNonsingular1(kep, ns1);
      double y[6];
      double ynew[6];
      std::copy(ns1, ns1 + 6, y);
      ASSERT_TRUE(integrateWithStepControl(0, y, geo.mjd, geo.spanDays, ynew));
      const long elementSteps = propagatorState().acceptedSteps + propagatorState().rejectedSteps;
      double pv[6];
      keplerToPV(kep, pv);
      double cartesian[6];
      ASSERT_TRUE(predict(ELE_CARTESIAN, pv, geo.mjd, geo.spanDays, cartesian));
      const long cartesianSteps = propagatorState().acceptedSteps + propagatorState().rejectedSteps;
      double out[6];
      ASSERT_TRUE(predict(ELE_NONSINGULAR1, ns1, geo.mjd, geo.spanDays, out));
      const bool wentCartesian = propagatorState().integratedInCartesian;
      EXPECT_EQ(wentCartesian, offset < 1e-4) << "i = " << inclination;
      EXPECT_EQ(elementSteps > cartesianSteps, offset < 1e-4)
          << "i = " << inclination << ": " << elementSteps << " element steps, " << cartesianSteps
          << " Cartesian";
      double end[6];
      nonsingular1ToPV(out, end);
      EXPECT_LT(distanceKm(end, cartesian), 1e-6) << "i = " << inclination;
    }
  }
}

// An exactly equatorial end state (no force leaves the plane) comes back
// with i = 0, the node 0 and the perigee counted from the x axis, where the
// Kepler motion puts it.
TEST_F(Propagator, AnExactlyEquatorialEndStateHasTheNodeZero) {
  const double start[6] = {1.3, 0.1, 0.0, 0.7, 2.0, 1.0};
  double state[6];
  std::copy(start, start + 6, state);
  double out[6];
  ASSERT_TRUE(propagate(ELE_KEPLER, state, 60000.0, 0.5, out));
  EXPECT_TRUE(propagatorState().integratedInCartesian);
  EXPECT_EQ(out[2], 0.0);
  EXPECT_EQ(out[3], 0.0);
  EXPECT_NEAR(out[0], start[0], 1e-12);
  EXPECT_NEAR(out[1], start[1], 1e-12);
  EXPECT_NEAR(out[4], start[3] + start[4], 1e-11);  // the longitude of perigee
  const double meanAnomaly = start[5] + 0.5 * kDayTU * std::pow(start[0], -1.5);
  EXPECT_NEAR(wrapped(out[5] - meanAnomaly), 0.0, 1e-10);
}

}  // namespace
}  // namespace astro

#include "orbit/propagator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <vector>

#include "core/textio.h"
#include "orbit/two_body.h"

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
  bool propagate(int mode, double state[6], double t0, double dt, double out[6],
                 int degree = 0, const int* switches = kNoForces) {
    return numericalPrediction(switches, degree, 2.2, 0.02, 130.0, 15.0, 0.5, 0.02, mode,
                               nullptr, state, t0, dt, out);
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
  EXPECT_LT(distanceKm(out, expected), 1e-6);  // below a millimetre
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
  const double expected = std::fmod(ns1[5] + 0.001 * kDayTU * std::pow(1.1, -1.5),
                                    6.283185307179586);
  EXPECT_NEAR(out[5], expected, 1e-11);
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

TEST_F(Propagator, EquatorialOrbitInElementsHasNoNodeRate) {
  int switches[8] = {0, 0, 0, 0, 0, 0, 0, 1};  // post-Newtonian term only
  double ns1[6] = {1.1, 0.0, 0.0, 0.001, 0.0, 0.0};
  double out[6];
  EXPECT_FALSE(propagate(ELE_NONSINGULAR1, ns1, 60000.0, 0.01, out, 0, switches));
  EXPECT_EQ(output_.str(),
            " stop prediction: the node rate is undefined for an equatorial orbit (sin i = 0).\n");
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

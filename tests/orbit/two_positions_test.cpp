// Tests of the elements from two positions: the quarter circle, round trips
// through the element conversions (elliptic, equatorial both ways,
// hyperbolic), the branches of the eta equation and the refused inputs.
#include "orbit/two_positions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "core/errorheap.h"
#include "core/textio.h"
#include "orbit/elements.h"

namespace astro {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

class TwoPositionsTest : public ::testing::Test {
 protected:
  std::ostringstream console_;
  void SetUp() override {
    resetErrorHeap();
    setConsole(&console_);
  }
  void TearDown() override {
    setConsole(nullptr);
    resetErrorHeap();
  }
};

double wrap(double angle) { return std::remainder(angle, kTwoPi); }

TEST_F(TwoPositionsTest, QuarterCircle) {
  const double rA[3] = {1, 0, 0}, rB[3] = {0, 1, 0};
  EXPECT_NEAR(FindEta(rA, rB, kPi / 2.0), kPi / 2.0, 1e-13);
  double a, e, i, node, omega, M;
  ASSERT_TRUE(elementsFromTwoPositions(1.0, 0.0, (kPi / 2.0) / 86400.0, rA, rB, a, e, i, node, omega, M));
  EXPECT_NEAR(a, 1.0, 1e-12);
  EXPECT_NEAR(e, 0.0, 1e-12);
  EXPECT_EQ(i, 0.0);
  EXPECT_EQ(node, 0.0);
  EXPECT_NEAR(wrap(omega + M), 0.0, 1e-12);
  EXPECT_EQ(console_.str(), "");
}

TEST_F(TwoPositionsTest, EllipticRoundTrips) {
  const double gm = 398600.4415;  // km^3/s^2, times in days
  const struct {
    const char* what;
    double kep[6];
    double dtSeconds;
  } cases[] = {
      {"inclined", {7200.0, 0.05, 0.9, 1.2, 2.0, 0.4}, 1500.0},
      {"eccentric backwards", {26000.0, 0.7, 1.1, 5.0, 4.0, 3.0}, 9000.0},
      {"equatorial prograde", {9000.0, 0.2, 0.0, 0.0, 2.5, 1.0}, 2000.0},
      {"equatorial prograde, x negative", {9000.0, 0.2, 0.0, 0.0, 2.0, 2.2}, 1500.0},
      {"equatorial retrograde", {9000.0, 0.2, kPi, 0.0, 2.5, 1.0}, 2000.0},
  };
  for (const auto& c : cases) {
    double pvA[6], pvB[6], kepB[6];
    k2pv(c.kep, pvA, gm);
    std::copy(c.kep, c.kep + 6, kepB);
    const double n = std::sqrt(gm / std::pow(c.kep[0], 3));
    kepB[5] = c.kep[5] + n * c.dtSeconds;
    k2pv(kepB, pvB, gm);
    const double tA = 60000.0, tB = tA + c.dtSeconds / 86400.0;
    double el[6];
    ASSERT_TRUE(elementsFromTwoPositions(gm, tA, tB, pvA, pvB, el[0], el[1], el[2], el[3], el[4], el[5]))
        << c.what;
    EXPECT_NEAR(el[0], c.kep[0], 1e-7 * c.kep[0]) << c.what;
    EXPECT_NEAR(el[1], c.kep[1], 1e-9) << c.what;
    EXPECT_NEAR(el[2], c.kep[2], 1e-9) << c.what;
    // The elements put the satellite back at the first position.
    double again[6];
    k2pv(el, again, gm);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(again[k], pvA[k], 1e-5) << c.what << " " << k;
    for (int k = 3; k < 6; ++k) EXPECT_NEAR(again[k], pvA[k], 1e-8) << c.what << " " << k;
  }
}

TEST_F(TwoPositionsTest, HyperbolicPair) {
  const double gm = 1.0, a = -2.0, e = 1.5, p = a * (1.0 - e * e);
  const double n = std::sqrt(gm / -(a * a * a));
  auto at = [&](double H, double r[3]) {
    const double nu = 2.0 * std::atan(std::sqrt((e + 1.0) / (e - 1.0)) * std::tanh(H / 2.0));
    const double radius = p / (1.0 + e * std::cos(nu));
    // In the plane tilted by 0.5 rad about x, perigee on x.
    r[0] = radius * std::cos(nu);
    r[1] = radius * std::sin(nu) * std::cos(0.5);
    r[2] = radius * std::sin(nu) * std::sin(0.5);
  };
  const double HA = 0.3, HB = 0.9;
  const double MA = e * std::sinh(HA) - HA, MB = e * std::sinh(HB) - HB;
  double rA[3], rB[3];
  at(HA, rA);
  at(HB, rB);
  double el[6];
  ASSERT_TRUE(elementsFromTwoPositions(gm, 0.0, (MB - MA) / n / 86400.0, rA, rB, el[0], el[1], el[2],
                                       el[3], el[4], el[5]));
  EXPECT_NEAR(el[0], a, 1e-9);
  EXPECT_NEAR(el[1], e, 1e-10);
  EXPECT_NEAR(el[2], 0.5, 1e-12);
  EXPECT_NEAR(el[3], 0.0, 1e-12);
  EXPECT_NEAR(el[4], 0.0, 1e-10);
  EXPECT_NEAR(el[5], MA, 1e-10);
}

TEST_F(TwoPositionsTest, EtaEquationBranchesAgreeAtTheirBorder) {
  // m / eta^2 - l = w: eta 1, l = m - w.
  const double m = 0.7;
  for (double w : {0.1, -0.1}) {
    const double nearBorder = w * (1.0 - 1e-9);  // the series side
    const double closed = etaEquation(1.0, m, m - w);
    const double series = etaEquation(1.0, m, m - nearBorder);
    EXPECT_NEAR(closed, series, 1e-8) << w;
  }
  // W(0) = 4/3.
  EXPECT_DOUBLE_EQ(etaEquation(1.0, 0.6, 0.6), 1.0 - 1.0 + 0.6 * 4.0 / 3.0);
}

TEST_F(TwoPositionsTest, CollinearPositionsAndEqualOrReversedTimesAreRefused) {
  const double rA[3] = {1, 2, 3}, along[3] = {2, 4, 6}, against[3] = {-1, -2, -3}, rB[3] = {0, 1, 0};
  const struct {
    const double* rB;
    double dt;
  } cases[] = {{along, 0.001}, {against, 0.001}, {rB, 0.0},
               // rB before rA: the conic from rA to rB would turn the wrong way.
               {rB, -0.001}};
  for (const auto& c : cases) {
    resetErrorHeap();
    double a = -1, e = -1, i = -1, node = -1, omega = -1, M = -1;
    EXPECT_FALSE(elementsFromTwoPositions(1.0, 5.0, 5.0 + c.dt, rA, c.rB, a, e, i, node, omega, M));
    EXPECT_EQ(errorCode(), 0);  // told by the result; nothing left pending
    EXPECT_EQ(a, -1.0);
    EXPECT_EQ(M, -1.0);
  }
}

}  // namespace
}  // namespace astro

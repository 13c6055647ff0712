// Tests of the rotation series: matrix order, the analytic rate against a
// central difference, inversion, joining and the axis errors.
#include "time_frames/rotseries.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/errorheap.h"

namespace astro {
namespace {

// The error heap outlives a test, so it is cleared on both sides; otherwise an error raised on
// purpose would show up in the errorCode check of the next test.
class RotSeriesTest : public ::testing::Test {
 protected:
  void SetUp() override { resetErrorHeap(); }
  void TearDown() override { resetErrorHeap(); }
};

Mat3 matrixOf(const TYPE_ROTSERIES& series) {
  Mat3 M{};
  grmv(series, M);
  return M;
}

void expectNear(const Mat3& a, const Mat3& b, double tolerance) {
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(a[k], b[k], tolerance) << "element " << k;
}

// Builds R1(-0.7) R3(0.4) by hand and expects the series to give the same bits: a node added later
// stands further left in the product.
TEST_F(RotSeriesTest, MatrixActsFirstNodeFirstAndInverseIsTheTranspose) {
  TYPE_ROTSERIES series;
  EXPECT_EQ(matrixOf(series), identity3());
  adrs(series, 3, 0.4, 0.0);
  adrs(series, 1, -0.7, 0.0);
  Mat3 expected = identity3();
  premultiplyR3(0.4, expected);
  premultiplyR1(-0.7, expected);
  EXPECT_EQ(matrixOf(series), expected);

  TYPE_ROTSERIES inverse;
  // Inversion reverses the nodes and negates the angles, so (3, 0.4), (1, -0.7) becomes (1, 0.7),
  // (3, -0.4). Doing just one of the two would not give the transpose.
  inrs(inverse, series);
  ASSERT_EQ(inverse.nodes.size(), 2u);
  EXPECT_EQ(inverse.nodes[0].axis, 1);
  EXPECT_EQ(inverse.nodes[0].angle, 0.7);
  EXPECT_EQ(inverse.nodes[1].axis, 3);
  EXPECT_EQ(inverse.nodes[1].angle, -0.4);
  expectNear(matrixOf(inverse), transpose(expected), 1e-15);
  // The series itself holds the inverse; the copy is independent of it.
  EXPECT_TRUE(isSameRotation(series.nodes[0], inverse.nodes[0]));
  dlrs(series);
  EXPECT_TRUE(series.empty());
  EXPECT_EQ(inverse.nodes.size(), 2u);
  EXPECT_EQ(errorCode(), 0);
}

TEST_F(RotSeriesTest, JoinedSeriesIsTheProductInOrder) {
  TYPE_ROTSERIES a, b, joined;
  adrs(a, 2, 0.3, 0.0);
  adrs(b, 3, 1.1, 0.0);
  adrs(b, 1, 0.2, 0.0);
  cbrs(joined, a, b);
  // Series a acts first, so its matrix is the right-hand factor.
  expectNear(matrixOf(joined), multiply(matrixOf(b), matrixOf(a)), 1e-15);
  TYPE_ROTSERIES empty, result;
  cbrs(result, a, empty);
  EXPECT_EQ(result.nodes.size(), 1u);
  cbrs(result, empty, empty);
  EXPECT_TRUE(result.empty());
  // The output is also the first input, so its node must be kept while b is appended: 1 + 2 = 3.
  cbrs(a, a, b);  // in place
  EXPECT_EQ(a.nodes.size(), 3u);
}

TEST_F(RotSeriesTest, RateAgreesWithACentralDifference) {
  // Angles moving at their rates: the matrix at t = +-h.
  const TYPE_ROTATION nodes[] = {
      {3, 0.5, 2.0}, {1, -0.3, 0.0}, {2, 1.2, -0.7}, {3, 4.0, 0.3}, {1, 0.01, 5.0}};
  TYPE_ROTSERIES series;
  for (const TYPE_ROTATION& node : nodes) adrs(series, node.axis, node.angle, node.rate);
  auto at = [&nodes](double t) {
    TYPE_ROTSERIES moved;
    for (const TYPE_ROTATION& node : nodes)
      adrs(moved, node.axis, node.angle + node.rate * t, node.rate);
    return matrixOf(moved);
  };
  // With rates adding up to 8 rad per unit of time, the truncation error is about h^2 * 8^3 / 6 =
  // 8.5e-11 and the rounding error about 1e-10. A much larger or smaller step would break the 1e-9
  // bound.
  const double h = 1e-6;
  const Mat3 plus = at(h), minus = at(-h);
  Mat3 difference{};
  for (int k = 0; k < 9; ++k) difference[k] = (plus[k] - minus[k]) / (2 * h);
  Mat3 dM{};
  grmr(series, dM);
  expectNear(dM, difference, 1e-9);

  // One node about z: w dR3/da; no rate: zero.
  TYPE_ROTSERIES single;
  adrs(single, 3, 0.8, 3.0);
  grmr(single, dM);
  Mat3 expected = identity3();
  premultiplyDR3(0.8, expected);
  for (double& e : expected) e *= 3.0;
  expectNear(dM, expected, 1e-15);
  TYPE_ROTSERIES still;
  adrs(still, 2, 0.8, 0.0);
  // dM still holds the previous result, so the exact zero also shows that grmr overwrites its
  // output.
  grmr(still, dM);
  EXPECT_EQ(dM, Mat3{});
  Vec3 w{};
  rotv(still, {1.0, 0.0, 0.0}, w);
  EXPECT_NEAR(w[0], std::cos(0.8), 1e-16);
  EXPECT_NEAR(w[2], std::sin(0.8), 1e-16);
}

TEST_F(RotSeriesTest, AxisErrors) {
  TYPE_ROTSERIES series;
  adrs(series, 1, 0.1, 0.0);
  // An axis outside 1 to 3 raises 3010 and is not stored, so the series keeps its one node.
  adrs(series, 4, 0.2, 0.0);
  EXPECT_EQ(errorCode(), 3010);
  EXPECT_EQ(series.nodes.size(), 1u);
  resetErrorHeap();
  // Pushing the node directly skips the check in adrs; grmv must then find the bad axis on its own
  // and raises a different code.
  series.nodes.push_back({0, 0.3, 0.0});
  Mat3 M{};
  grmv(series, M);
  EXPECT_EQ(errorCode(), 3011);
}

}  // namespace
}  // namespace astro

/*
 * Checks Lagrange, linear and natural cubic spline interpolation against values that can be worked
 * out by hand. Failures show up in different ways: dlin and spli return a fixed number and record
 * a code and their name on the error heap, while evaluateSpline returns a status. Tests that look
 * at the heap reset it before each failing call, so that an earlier error cannot satisfy the
 * check.
 */
#include "core/interpolation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "core/errorheap.h"
#include "core/textio.h"
#include "tests/core/console_capture.h"

namespace astro {
namespace {

class InterpolationTest : public ConsoleTest {};

TEST(Lagrange, NodeCountsAndExactness) {
  const double x[5] = {1, 2, 3, 4, 5};
  const double y[5] = {10, 5, 8, 2, 6};
  double at[5];
  interpolateLagrange(5, x, y, 5, x, at);
  EXPECT_EQ((std::vector<double>(at, at + 5)), (std::vector<double>(y, y + 5)));

  const double points[3] = {-1.0, 2.5, 40.0};
  double values[3] = {7, 7, 7};
  // With no nodes the sevens are overwritten by 0; with one node its value, 10, holds everywhere.
  interpolateLagrange(0, x, y, 3, points, values);
  EXPECT_EQ((std::vector<double>(values, values + 3)), (std::vector<double>{0, 0, 0}));
  interpolateLagrange(1, x, y, 3, points, values);
  EXPECT_EQ((std::vector<double>(values, values + 3)), (std::vector<double>{10, 10, 10}));

  // Four unevenly spaced nodes, as the ephemeris code uses them, reproduce a
  // cubic anywhere, inside and outside the nodes.
  auto cubic = [](double t) { return 0.5 * t * t * t - 2.0 * t * t + 3.0 * t - 7.0; };
  const double nodes[4] = {-60.0, 0.0, 45.0, 120.0};
  double nodeValues[4];
  for (int i = 0; i < 4; ++i) nodeValues[i] = cubic(nodes[i]);
  const double probes[4] = {-100.0, 12.5, 44.0, 150.0};
  double result[4];
  interpolateLagrange(4, nodes, nodeValues, 4, probes, result);
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(result[i], cubic(probes[i]), 1e-9 * std::fabs(cubic(probes[i])));
}

TEST_F(InterpolationTest, DemoPrintsPointsAndValues) {
  demoLagrange();
  // The last point, 5.5, lies beyond the last node, so its value is extrapolated.
  const std::vector<FormatArg> points{1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0, 4.5, 5.0, 5.5};
  // The quartic through the nodes, evaluated exactly.
  const std::vector<FormatArg> values{10.0,    4.03125, 5.0,     7.40625, 8.0,
                                      5.78125, 2.0,     0.15625, 6.0,     27.53125};
  EXPECT_EQ(take(), freeFormat(points) + "\n" + freeFormat(values) + "\n");
}

TEST_F(InterpolationTest, LinearBetweenTwoNodes) {
  EXPECT_EQ(dlin(0, 0, 10, 100, 2.5), 25.0);
  EXPECT_EQ(dlin(10, 100, 0, 0, 2.5), 25.0);
  EXPECT_EQ(take(), "");
  // Outside the nodes the line is simply extended, 100 / 10 * 12 = 120; this prints a warning but
  // leaves the error heap empty.
  EXPECT_EQ(dlin(0, 0, 10, 100, 12), 120.0);
  EXPECT_EQ(
      take(),
      "WARNING[dlin]: Given x to interpolate is not between the nodes. Going to extrapolate.\n");
  EXPECT_EQ(heapDepth(), 0);

  // Equal abscissae leave no slope to compute: the result is 0 with code 1008, whether or not the
  // shared node is itself zero.
  for (double node : {5.0, 0.0}) {
    resetErrorHeap();
    EXPECT_EQ(dlin(node, 1, node, 2, node), 0.0);
    EXPECT_EQ(errorCode(), 1008);
    EXPECT_EQ(heapEntry(1), "dlin");
  }
}

TEST_F(InterpolationTest, NaturalSpline) {
  const std::vector<double> x{0, 1, 2};
  const std::vector<double> y{0, 1, 0};
  EXPECT_EQ(spli(x, y, 1.0), 1.0);
  // The chord gives 0.5 at the midpoint; the curvature term adds (0.125 - 0.5) * -3 / 6 = 0.1875.
  EXPECT_EQ(spli(x, y, 0.5), 0.6875);
  EXPECT_EQ(spli(x, y, 1.5), 0.6875);
  EXPECT_EQ(spli(x, y, 0.0), 0.0);
  // Natural ends: a straight line stays straight, also outside the nodes.
  const std::vector<double> line{1, 3, 5};
  EXPECT_EQ(spli(x, line, 3.0), 7.0);
  EXPECT_EQ(heapDepth(), 0);
  EXPECT_EQ(errorCode(), 0);

  double y2[3];
  // Natural ends fix the outer second derivatives at 0; the middle one follows from the change of
  // slope, 2/3 * y2 = -1 - 1, so y2 = -3.
  prepareSpline(x.data(), y.data(), 3, y2);
  EXPECT_EQ((std::vector<double>(y2, y2 + 3)), (std::vector<double>{0, -3, 0}));
}

TEST_F(InterpolationTest, SplineErrors) {
  const struct {
    std::vector<double> x, y;
    int code;
  } cases[] = {
      {{0, 1, 2}, {0, 1}, 1007}, {{4}, {1}, 16}, {{}, {}, 16}, {{1, 1, 2}, {0, 1, 2}, 1008}};
  // Unequal lengths give 1007, fewer than two nodes 16, a repeated abscissa 1008; 9999 is returned
  // in each case and nothing is printed.
  for (const auto& c : cases) {
    resetErrorHeap();
    EXPECT_EQ(spli(c.x, c.y, 0.5), 9999.0) << c.code;
    EXPECT_EQ(errorCode(), c.code);
    EXPECT_EQ(heapEntry(1), "spli");
  }
  EXPECT_EQ(take(), "");
}

TEST(SplineEvaluation, EqualAbscissaeAndTooFewNodes) {
  const double x[2] = {3, 3};
  const double y[2] = {1, 2};
  const double y2[2] = {0, 0};
  // A marker value: on status 1 the output must be left as it was.
  double yi = 42.0;
  EXPECT_EQ(evaluateSpline(x, y, y2, 2, 3.0, yi), 1);
  EXPECT_EQ(evaluateSpline(x, y, y2, 1, 3.0, yi), 1);
  EXPECT_EQ(evaluateSpline(x, y, y2, 0, 3.0, yi), 1);
  EXPECT_EQ(yi, 42.0);
}

}  // namespace
}  // namespace astro

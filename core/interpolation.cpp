/*
 * Evaluates curves through given nodes: the Lagrange polynomial, a straight line and the natural
 * cubic spline. The spline works in two stages, prepareSpline filling the second derivatives that
 * evaluateSpline then needs together with the same nodes; spli checks its input and runs both for
 * a single point. For many points on one curve, calling the two stages directly avoids repeating
 * the first. The demonstrations feed fixed data to the Lagrange routine and print or store the
 * result.
 */
#include "core/interpolation.h"

#include <cmath>
#include <fstream>
#include <new>

#include "core/errorheap.h"
#include "core/matrix.h"
#include "core/process.h"
#include "core/textio.h"

namespace astro {

void interpolateLagrange(int n, const double* x, const double* y, int m, const double* xi,
                         double* yi) {
  if (m <= 0) return;
  if (n < 1) {
    for (int j = 0; j < m; ++j) yi[j] = 0.0;
    return;
  }
  const std::size_t count = static_cast<std::size_t>(n);
  // The denominators do not depend on the point: form them once.
  WorkArray<double, 8> denominators(count);
  for (int l = 0; l < n; ++l) {
    double den = 1.0;
    for (int k = 0; k < n; ++k)
      if (k != l) den *= x[l] - x[k];
    denominators[static_cast<std::size_t>(l)] = den;
  }
  // Each node contributes its y times a weight that is 1 at that node and 0 at the others. With
  // nodes (1, 10) and (2, 5) at 1.5, the terms are 10 * -0.5 / -1 = 5 and 5 * 0.5 / 1 = 2.5,
  // giving 7.5.
  for (int j = 0; j < m; ++j) {
    double sum = 0.0;
    for (int l = 0; l < n; ++l) {
      double num = 1.0;
      for (int k = 0; k < n; ++k)
        if (k != l) num *= xi[j] - x[k];
      sum += y[l] * num / denominators[static_cast<std::size_t>(l)];
    }
    yi[j] = sum;
  }
}

double dlin(double x1, double y1, double x2, double y2, double x) {
  RoutineScope scope("dlin");
  // The nodes coincide when they differ by less than 1e-10 relative to x1. Two zeros need their
  // own test, since 0/0 is NaN and fails the comparison.
  if (std::fabs(1.0 - x2 / x1) < 1e-10 || (x1 == 0.0 && x2 == 0.0)) {
    raiseError(1008);
    return scope.fail(0.0);
  }
  if (x < std::fmin(x1, x2) || x > std::fmax(x1, x2))
    raiseWarning("Given x to interpolate is not between the nodes. Going to extrapolate.", "dlin");
  return (x - x1) * (y2 - y1) / (x2 - x1) + y1;
}

void prepareSpline(const double* x, const double* y, int n, double* y2) {
  if (n < 1) return;
  std::vector<double> u(static_cast<std::size_t>(n), 0.0);
  y2[0] = 0.0;
  u[0] = 0.0;
  // Forward sweep of the tridiagonal system for the second derivatives: y2 temporarily holds the
  // reduced upper coefficients and u the reduced right-hand side. For x = 0, 1, 2 and y = 0, 1, 0
  // it leaves y2[1] = -0.25 and u[1] = -3.
  for (int i = 1; i < n - 1; ++i) {
    const double sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
    const double p = sig * y2[i - 1] + 2.0;
    y2[i] = (sig - 1.0) / p;
    u[i] = (6.0 * ((y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1])) /
                (x[i + 1] - x[i - 1]) -
            sig * u[i - 1]) /
           p;
  }
  y2[n - 1] = 0.0;
  // Back substitution runs downwards because y2[k] needs the finished y2[k + 1]; the example above
  // ends with y2[1] = -3.
  for (int k = n - 2; k >= 0; --k) y2[k] = y2[k] * y2[k + 1] + u[k];
}

int evaluateSpline(const double* x, const double* y, const double* y2, int n, double xi,
                   double& yi) {
  if (n < 2) return 1;
  int klo = 0;
  int khi = n - 1;
  // Bisection keeps klo and khi as a bracket. They start at the end nodes, so a point outside
  // settles in the first or last interval.
  while (khi - klo > 1) {
    const int k = (khi + klo) / 2;
    if (x[k] > xi) {
      khi = k;
    } else {
      klo = k;
    }
  }
  const double h = x[khi] - x[klo];
  if (h == 0.0) return 1;
  const double a = (x[khi] - xi) / h;
  const double b = (xi - x[klo]) / h;
  yi = a * y[klo] + b * y[khi] +
       ((a * a * a - a) * y2[klo] + (b * b * b - b) * y2[khi]) * (h * h) * 0.16666666666666666;
  return 0;
}

double spli(const std::vector<double>& x, const std::vector<double>& y, double xi) {
  RoutineScope scope("spli");
  if (x.size() != y.size()) {
    raiseError(1007);
    return scope.fail(9999.0);
  }
  // A spline needs an interval: fewer than two nodes are an argument error.
  if (x.size() < 2) {
    raiseError(16);
    return scope.fail(9999.0);
  }
  const int n = static_cast<int>(x.size());
  std::vector<double> y2;
  try {
    y2.assign(x.size(), 0.0);
  } catch (const std::bad_alloc&) {
    raiseError(13);
    return scope.fail(9999.0);
  }
  prepareSpline(x.data(), y.data(), n, y2.data());
  double value = 0.0;
  if (evaluateSpline(x.data(), y.data(), y2.data(), n, xi, value) != 0) {
    raiseError(1008);
    return scope.fail(9999.0);
  }
  return value;
}

void demoLagrange() {
  const double x[5] = {1.0, 2.0, 3.0, 4.0, 5.0};
  const double y[5] = {10.0, 5.0, 8.0, 2.0, 6.0};
  double xi[10];
  double yi[10];
  // The points run from 1.0 to 5.5, so the last one lies beyond the final node and is
  // extrapolated.
  for (int j = 0; j < 10; ++j) xi[j] = 1.0 + 0.5 * j;
  interpolateLagrange(5, x, y, 10, xi, yi);
  printFree(std::vector<FormatArg>(xi, xi + 10));
  printFree(std::vector<FormatArg>(yi, yi + 10));
}

void demoLagrangeFile() {
  constexpr int kCount = 1000;
  std::vector<double> nodesX(kCount), nodesY(kCount), pointsX(kCount), pointsY(kCount);
  for (int k = 1; k <= kCount; ++k) {
    const std::size_t i = static_cast<std::size_t>(k - 1);
    nodesX[i] = k;
    nodesY[i] = 5.0 * std::cos(0.06283185307179587 * k) + 2.0 * k + 10.0;
    pointsX[i] = k + 0.5;
  }
  interpolateLagrange(kCount, nodesX.data(), nodesY.data(), kCount, pointsX.data(), pointsY.data());
  std::ofstream out("files/data.txt");
  if (!out) {
    printFree({"Error: cannot open files/data.txt"});
    stopProcess(kExitFailure);
  }
  for (std::size_t i = 0; i < static_cast<std::size_t>(kCount); ++i)
    out << freeFormat({nodesX[i], nodesY[i], pointsX[i], pointsY[i]}) << '\n';
}

}  // namespace astro

// core/interpolation.h
// Lagrange interpolation through all given nodes, linear interpolation
// between two nodes and the natural cubic spline, with two small
// demonstrations of the Lagrange routine.
#pragma once

#include <vector>

namespace astro {

// yi(j) = value at xi(j) of the polynomial through the n nodes (x, y), for
// j = 1..m; 0 everywhere when n < 1. Repeated abscissae give non-finite
// values.
void interpolateLagrange(int n, const double* x, const double* y, int m, const double* xi,
                         double* yi);

// The straight line through (x1, y1) and (x2, y2) at x. Coinciding nodes
// raise error 1008 and give 0; an x outside the nodes warns and
// extrapolates. Checks in as dlin.
double dlin(double x1, double y1, double x2, double y2, double x);

// Natural cubic spline through the nodes (x increasing) at xi. Nodes of
// different counts raise error 1007, fewer than two nodes error 16, equal
// bracketing abscissae error 1008; each gives 9999.0. Checks in as spli.
double spli(const std::vector<double>& x, const std::vector<double>& y, double xi);

// Second derivatives y2(n) of the natural spline at the nodes.
void prepareSpline(const double* x, const double* y, int n, double* y2);

// Spline value yi at xi from prepareSpline's y2; points outside the nodes
// use the end interval's cubic. Returns 0 when yi is set, 1 when the
// bracketing nodes have equal x or there are fewer than two nodes (yi
// untouched).
int evaluateSpline(const double* x, const double* y, const double* y2, int n, double xi,
                   double& yi);

// Prints ten interpolated points of a small example.
void demoLagrange();

// Writes a 1000-point example to "files/data.txt".
void demoLagrangeFile();

}  // namespace astro

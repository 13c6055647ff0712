// orbit/two_positions.h
// Keplerian elements of the conic through two positions at two times (the
// two-position boundary-value problem), from the ratio eta of the orbit
// sector to the triangle between the two radius vectors, found by a secant
// iteration. The transfer is taken the short way (less than half a
// revolution). Elliptic and hyperbolic results alike.
#pragma once

namespace astro {

// The elements (a, e, i, node, argument of perigee, M) of the conic through
// rA at tA and rB at tB. Times in days, turned into seconds: GM and the
// positions must share one unit system with the second as time unit. Angles
// in radians; the node and omega lie in (-2 pi, 2 pi) with the sign of
// their arctangents; an equatorial orbit has the node 0 and the argument of
// latitude measured from x (prograde) or from the x axis the retrograde way.
// a < 0 for a hyperbola, whose M is not reduced. Positions that are zero or
// collinear, tB not after tA, or a result that is not finite: false, with the
// outputs untouched and nothing left on the error heap (the routine reports
// through its result only, so a caller that goes on computes as before).
bool elementsFromTwoPositions(double gm, double tA, double tB, const double rA[3],
                              const double rB[3], double& a, double& e, double& i, double& node,
                              double& omega, double& M);

// Sector-to-triangle ratio of the arc from rA to rB for tau = sqrt(GM) dt.
// After 30 secant steps prints "Convergence problems in FindEta" and returns
// the last estimate.
double FindEta(const double rA[3], const double rB[3], double tau);

// F(eta) = 1 - eta + (m / eta^2) W(m / eta^2 - l), W by its series for
// |w| < 0.1 and in closed form beyond.
double etaEquation(double eta, double m, double l);

// c = a x b.
void twoPositionCross(const double a[3], const double b[3], double c[3]);

}  // namespace astro

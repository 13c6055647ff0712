// orbit/two_body.h
// Two-body element conversions in canonical units (GM = 1, length unit
// 6378.1363 km, angles in radians): Keplerian, Cartesian and the two
// non-singular element sets, Kepler's equation and its generalised form, and
// the km/degree <-> canonical unit conversions. Every routine takes and
// returns arrays of six doubles; input and output may be the same array.
// Nothing here reports through the error heap.
#pragma once

#include "core/units.h"

namespace astro {

// Element-form codes (a satellite's and a scenario's eleType).
constexpr int ELE_KEPLER = 1;        // a, e, i, RAAN, argument of perigee, M
constexpr int ELE_CARTESIAN = 2;     // x, y, z, vx, vy, vz
constexpr int ELE_NONSINGULAR1 = 3;  // a, i, RAAN, e cos w, e sin w, w + M
constexpr int ELE_NONSINGULAR2 = 4;  // a, e cos(w+RAAN), e sin(w+RAAN), sin(i/2) cos RAAN,
                                     // sin(i/2) sin RAAN, M + w + RAAN

// a km -> DU, e unchanged, the four angles degrees -> radians.
void normalizeKepler(const double in[6], double out[6]);
// a DU -> km, e unchanged, the four angles radians -> degrees.
void restoreKepler(const double in[6], double out[6]);
// Position km -> DU, velocity km/s -> VU.
void normalizePV(const double in[6], double out[6]);
// Position DU -> km, velocity VU -> km/s.
void restorePV(const double in[6], double out[6]);

// (a, i, RAAN, e cos w, e sin w, w + M); lambda is not reduced.
void keplerToNonsingular1(const double kep[6], double ns1[6]);
// (a, e cos W, e sin W, sin(i/2) cos RAAN, sin(i/2) sin RAAN, W + M), W = RAAN + w;
// lambda is not reduced.
void keplerToNonsingular2(const double kep[6], double ns2[6]);

// Position and velocity of an elliptic orbit. M is reduced to [0, 2 pi) and
// Kepler's equation solved to 1e-13 rad.
void keplerToPV(const double kep[6], double pv[6]);

// Keplerian elements of an elliptic state: i in [0, pi], RAAN, w and M in
// (-pi, pi]. i and RAAN come from the angular momentum by arc tangents; an
// exactly equatorial state, prograde or retrograde, has RAAN 0, and w is
// counted from the node in the direction of motion, so that keplerToPV gives
// the state back at every inclination and eccentricity (a circular state
// has its perigee where E = atan2(e sin E, e cos E) puts it). A state that
// is not finite or not elliptic (2/r - v^2 <= 0, or r = 0, or no angular
// momentum) returns false and six zeros.
bool pvToKepler(const double pv[6], double kep[6]);

// First kind -> Keplerian: w in [0, 2 pi] (0 when e = 0), M the remainder of
// lambda - w by 2 pi with its sign.
void nonsingular1ToKepler(const double ns1[6], double kep[6]);

// Second kind -> Keplerian: RAAN in (-pi/2, 3 pi/2), w = W - RAAN and
// M = lambda - W unreduced. The node of an equatorial orbit (p = q = 0) is 0;
// the perigee of a circular orbit (k = h = 0) is at the node.
void nonsingular2ToKepler(const double ns2[6], double kep[6]);

// The composites chain the conversions above.
void nonsingular1ToPV(const double ns1[6], double pv[6]);
bool pvToNonsingular1(const double pv[6], double ns1[6]);  // false as pvToKepler
void nonsingular2ToPV(const double ns2[6], double pv[6]);
void nonsingular1ToNonsingular2(const double ns1[6], double ns2[6]);
void nonsingular2ToNonsingular1(const double ns2[6], double ns1[6]);

// Eccentric anomaly E of E - e sin E = M, to 1e-13 rad, for 0 <= e < 1. The
// root is that of M itself (not of M reduced to one turn); e = 0 gives M.
void SolveKeplerEquation(double e, double M, double& E);

// Perifocal axes of a Keplerian set: P towards perigee, Q 90 degrees ahead
// in the orbit plane.
void perifocalAxes(const double kep[6], double P[3], double Q[3]);

// True minus eccentric anomaly (or longitude) from e sin E, e cos E and e^2,
// by the two-argument arc tangent: valid on the whole orbit, 0 for e = 0.
double trueMinusEccentric(double eSinE, double eCosE, double eSquared);

// True anomaly of the eccentric anomaly E, on the same turn as E
// (|f - E| < pi), from the two-argument arc tangent.
double trueAnomalyFromEccentric(double e, double E);

// Solves u = lambda + xi sin u - eta cos u (the eccentric longitude or
// argument of latitude) to 1e-12 rad. When it cannot (xi^2 + eta^2 >= 1 or
// input not finite) it prints " @subroutine SolveGeneralizedKeplerEquation"
// and " EEROR: failed to calculate u_tilde.", sets u = lambda and returns
// false.
bool SolveGeneralizedKeplerEquation(double xi, double eta, double lambda, double& u);

// Radius r = a (1 - e cos E), eccentric anomaly E (root for the unreduced M)
// and true anomaly f on the turn of E.
void keplerRadiusAnomalies(const double kep[6], double& r, double& E, double& f);

// First kind: radius, true argument of latitude u and eccentric argument of
// latitude F (on the turn of lambda).
void nonsingular1RadiusArgLat(const double ns1[6], double& r, double& u, double& F);

// Second kind: radius, true longitude L and eccentric longitude F.
void nonsingular2RadiusLongitude(const double ns2[6], double& r, double& L, double& F);

// Keplerian set advanced by dt time units of two-body motion: M + n dt reduced
// by 2 pi with its sign kept.
void advanceMeanAnomaly(const double kep[6], double dt, double out[6]);

}  // namespace astro

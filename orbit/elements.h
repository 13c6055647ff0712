// orbit/elements.h
// The element library with routine codes and input checks: six-element states
// between Cartesian, Keplerian and the two non-singular kinds, normalisation
// to chosen units, anomaly and longitude conversions and the two Kepler
// solvers. Units are the caller's, with the gravitational parameter GM
// (default 1); angles in radians. Output and input may be the same array.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace astro {

// State-type codes of this component (not the element-form codes ELE_*).
constexpr int STATE_CARTESIAN = 1;
constexpr int STATE_KEPLER = 2;
constexpr int STATE_NONSINGULAR1 = 3;
constexpr int STATE_NONSINGULAR2 = 4;

// Component settings and state.
struct ElementsState {
  double keplerTolerance = 1e-12;
  int keplerMaxIterations = 50;
  // Normalisation factors of unit systems 2, 3 and 4 (index 0..2); the first
  // factor of each is the inverse of the length unit last given for it.
  double unitFactors[3][6] = {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}};
  bool absentUnitWarned = false;
};
ElementsState& elementsState();
void resetElements();

// Root of x - xi sin x + eta cos x = lambda (Kepler's equation for xi = e,
// eta = 0) by Newton steps kept inside a bracket of the root, from a start
// that suits the eccentricity. lambda is reduced to (-pi, pi] for the search
// and the turns added back, so the root is that of lambda itself. Stops when a
// step is at most tolerance; false when maxIterations steps did not get there
// (x is then the last iterate) or the input is not finite.
bool solveGeneralKepler(double xi, double eta, double lambda, double tolerance,
                        int maxIterations, double& x);

// Kepler's equation E - e sin E = M by Newton steps. e outside [0, 1) raises
// 2002. Not converged within keplerMaxIterations: 1002, the last iterate.
double keq0(double e, double M);

// u = lambda + xi sin u - eta cos u. Not converged (or keplerMaxIterations
// <= 0, or xi^2 + eta^2 >= 1): 1002 and lambda.
double keq1(double xi, double eta, double lambda);

// Keplerian -> Cartesian. a <= 0: 2001; e outside [0, 1): 2002.
void k2pv(const double kep[6], double pv[6], double gm = 1.0);

// Cartesian -> Keplerian, angles in [0, 2 pi). An exactly equatorial state
// (prograde or retrograde) has the node 0 and its perigee counted from the x
// axis in the direction of motion, so that k2pv gives it back. 2/r - v^2/GM
// <= 1e-15 (or a state that is not finite): 2001; a radial state (e = 1):
// 2002.
void pv2k(const double pv[6], double kep[6], double gm = 1.0);

// First kind -> Cartesian. a <= 0: 2001; xi^2 + eta^2 >= 1: 2006.
void n12pv(const double ns1[6], double pv[6], double gm = 1.0);

// Second kind -> Keplerian (angles unreduced), with the warnings for small e
// and i; a, e and i also to their optional outputs.
void n22k(const double ns2[6], double* kep = nullptr, double* a = nullptr, double* e = nullptr,
          double* i = nullptr);

// First kind -> Keplerian; warning for e <= 1e-4.
void n12k(const double ns1[6], double* kep = nullptr, double* a = nullptr, double* e = nullptr,
          double* i = nullptr);

// Keplerian -> second kind, with k, h, p, q and lambda to optional outputs.
void k2n2(const double kep[6], double ns2[6], double* k = nullptr, double* h = nullptr,
          double* p = nullptr, double* q = nullptr, double* lambda = nullptr);

// Keplerian -> first kind, with xi, eta and lambda to optional outputs.
void k2n1(const double kep[6], double ns1[6], double* xi = nullptr, double* eta = nullptr,
          double* lambda = nullptr);

// Converts a state between the types above (pairs 1->2, 1->3, 2->1, 2->3,
// 2->4, 3->1, 3->2, 4->2; others raise 2). The output is zeroed first.
void cvst(double out[6], const double in[6], int fromType, int toType, double gm = 1.0);

// Normalises ("norm", "normalize", ...) or restores ("reset", "restore", ...)
// a state of unit system 1..4 with the length unit (and, for system 1, the
// time unit). An absent unit means the canonical one (6378.1363 km,
// 806.8109913067326 s) and warns once in the run.
void scst(double out[6], const double in[6], int unitSystem, const std::string& action,
          std::optional<double> lengthUnit = std::nullopt,
          std::optional<double> timeUnit = std::nullopt);

// Anomalies: kind "mean" (M given) gives E and f; "eccentric" (E given) gives
// f and M; "true" only checks f is given. A missing input raises 7, another
// kind 2003.
void cvan(const std::string& kind, double e, double* M = nullptr, double* E = nullptr,
          double* f = nullptr);

// Longitudes: kind "mean" (lambda given) gives the eccentric longitude F and
// the true longitude L; "eccentric" and "true" raise 2; another kind 2003.
void cvlo(const std::string& kind, double xi, double eta, double* lambda = nullptr,
          double* F = nullptr, double* L = nullptr);

// ------------------------------------------------------------------------
// Partials, orbit frames, secular rates and LVLH. Matrices are stored column
// by column; a 3 x 3 rotation has the target frame's axes as its rows.

// Rotation from the inertial frame to the orbit frame (rows: radial,
// transverse, normal), from exactly one of a Cartesian state, a third input
// (not implemented: error 2) or a first-kind state. None: 7; several: 16.
// A Cartesian state with R x V = 0 (no orbit plane): 1001. The matrix is
// zero after any error.
void c2rm(double matrix[9], const double* cartesian = nullptr, const double* third = nullptr,
          const double* firstKind = nullptr);

// Partials of the two-body Cartesian state (position or velocity, 3 x 6,
// column k for element k) with respect to the Keplerian (set 2: a, e, i,
// node, argument of perigee, M) or first-kind (set 3: a, i, node, xi, eta,
// lambda) elements of the given state. Set 2 has position partials only: the
// velocity output raises 2 after the position partials are written. Set 4:
// 2; other sets: nothing. Neither output: 7.
void dcdx(const double pv[6], int elementSet, double* positionPartials,
          double* velocityPartials = nullptr, double gm = 1.0);

// Orbit-averaged rates (per canonical time unit, GM = 1) of the first-kind
// elements (rows a, i, node, xi, eta, lambda beyond the mean motion) under a
// constant acceleration K along the radial, transverse and normal directions
// (columns), 6 x 3. Exactly one input must be given (else 16); the first and
// third are not implemented (2).
void dxrt(const double* first, const double* firstKind, const double* third, double K,
          double rates[18]);

// J2 secular rates (GM = 1, Earth radius 1) by name: "raan" the node rate,
// "longan" the rate of omega + M beyond the mean motion; J2 defaults to
// 0.0010826359. Lists of different lengths: 16; an unknown name: 2005 (the
// rates after it stay 0).
void j2rt(const double kep[6], std::optional<double> j2, const std::vector<std::string>& names,
          std::vector<double>& rates);

// Checks in and out; no effect.
void drrt();

// Local-vertical local-horizontal axes of a Cartesian state: z = -R/|R|,
// y along z x V, x = y x z; the matrix (rows x, y, z) and the position in
// those axes (0, 0, -|R|). A state with R x V = 0: 1001, outputs unchanged.
void lvlh(const double pv[6], double* matrix = nullptr, double* position = nullptr);

}  // namespace astro

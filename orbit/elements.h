// orbit/elements.h
// The element library with routine codes and input checks: six-element states
// between Cartesian, Keplerian and the two non-singular kinds, normalisation
// to chosen units, anomaly and longitude conversions and the two Kepler
// solvers. Units are the caller's, with the gravitational parameter GM
// (default 1); angles in radians. Output and input may be the same array.
#pragma once

#include <optional>
#include <string>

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

// Cartesian -> Keplerian, angles in [0, 2 pi). 2/r - v^2/GM <= 1e-15 (or a
// state that is not finite): 2001; a radial state (e = 1): 2002.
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

}  // namespace astro

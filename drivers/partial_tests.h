// drivers/partial_tests.h
// Self-tests of the analytic partial derivatives of the batch orbit
// determination: each prints the analytic matrix beside its finite-difference
// counterpart (steps of 1e-4 in the element's own unit) and compares nothing.
// Values are canonical (Earth radii, GM = 1, radians); element sets are
// nonsingular of the first kind (a, i, node, e cos w, e sin w, w + M).
#pragma once

namespace astro {

// "DRDX Matrix:" with the derivatives of position and velocity with respect
// to each element (one line an element), then "Numerical Gradient:" with the
// forward differences of the element conversions, line by line comparable.
void testDRDX();

// The transition matrix of the elements of a 7000 km LEO over one day:
// "numerical STM Matrix:" from six propagations of perturbed initial states
// (degree-10 gravity, Moon and Sun), then "analytical STM Matrix:" with J2
// and without drag; one line a row, the drag row and column left out. Stops
// with status 1 first when a reference table cannot be loaded.
void testSTM();

}  // namespace astro

// od/partials.h
// Partial derivatives of the observations of one epoch with respect to the
// estimated parameters, and the design-matrix rows built from them by the
// chain B = dY/d(r, v) . d(r, v)/dX(t) . Phi(t, t0): observation partials by
// observation type, Cartesian-from-elements partials for each element form,
// and the analytic transition matrix of stm.h. Canonical units (Earth radii,
// velocity units, GM = 1, radians); positions and velocities are inertial
// (J2000). A 6 x 6 matrix is stored column by column (at(m, row, col)); an
// m x 6 block of observation partials uses rows 0 to m - 1 of one.
#pragma once

#include <array>

#include "core/matrix.h"
#include "objects/access.h"
#include "od/orbit_determination.h"

namespace astro {

// dY/d(r, v) of the observation type for the observed satellite's state and
// the observer's state (canonical units), rows 1 to m of H; the other rows
// are zero. inertialToTopo is the matrix from inertial to the station's
// north-east-up axes at the epoch: the azimuth and elevation rows (types 12
// and 16) need it and are zero without it (a satellite observer). Types 14
// and 15 give H(i,i) = 1. Right ascension rows are the derivative of the
// right ascension times cos(declination); azimuth rows the plain derivative.
// An unknown type prints "error@calDYDR" and "unknown observational type: "
// with the code and leaves H zero.
void calDYDR(int obsType, const double sat[6], const double obs[6], int m, Mat6& H,
             const Mat3* inertialToTopo = nullptr);

// The rows of each type (H zero first).
void calculateDYDR_AD(const double sat[6], const double obs[6], Mat6& H);
void calculateDYDR_radar(const double sat[6], const double obs[6], Mat6& H,
                         const Mat3* inertialToTopo = nullptr);
void calculateDYDR_RRD(const double sat[6], const double obs[6], Mat6& H);
void calculateDYDR_Ah(const double sat[6], const double obs[6], Mat6& H,
                      const Mat3* inertialToTopo = nullptr);

// Gradients of the range and the range rate with respect to the satellite's
// position and velocity.
void calDRangeDR(const double sat[6], const double obs[6], double g[6]);
void calDRangeRateDR(const double sat[6], const double obs[6], double g[6]);

// d(r, v)/dX for the element form (1 Keplerian, 2 Cartesian: identity, 3 and
// 4 nonsingular of the first and second kind); another form leaves D as it
// was. Column j is the derivative with respect to element j.
void calDRDX(int eleType, const double X[6], Mat6& D);
void calDRDX_kpl(const double X[6], Mat6& D);
void calDRDX_nsg1(const double X[6], Mat6& D);
void calDRDX_nsg2(const double X[6], Mat6& D);

// The matrix from inertial to the north-east-up axes of a station at the
// geodetic longitude and latitude (degrees) at a UTC epoch.
Mat3 inertialToTopoMatrix(double lonDeg, double latDeg, const TYPE_T& utc);

// Replaces, for epoch e (from 1) of the access A with m values per epoch,
// the columns of B (m x nVar) of every group of od whose satellite is the
// observed one (A's first end); other columns are not touched. Returns false
// with a message, B untouched, when the access cannot be used: an end whose
// number lies outside the scenario's lists, an estimated satellite that is
// only the observer, an epoch index outside the access, or a shape that
// does not fit.
bool cal_B_Y(const TYPE_ODSCENARIO& od, const ScenarioView& scenario, const TYPE_ACCESS& A, int m,
             int nVar, int e, Matrix& B);

}  // namespace astro

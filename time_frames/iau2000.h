// time_frames/iau2000.h
// The IAU 2000 models of the IERS Conventions 2003 on two-part Julian dates
// (JD = d1 + d2, split in any way): frame bias and precession with the IAU
// 2000 rate corrections, the IAU 2000B nutation, the Earth rotation angle,
// Greenwich mean and apparent sidereal time, the complementary terms of the
// equation of the equinoxes, the TIO locator s' and the matrices built from
// them. TT for precession, nutation, the complementary terms and s'; UT1 for
// the Earth rotation angle. Angles in radians; matrices column by column,
// acting as M v. No state, no error heap.
#pragma once

#include "core/matrix.h"

namespace astro {

// Precession and frame-bias quantities.
struct Precession2000 {
  double chiA = 0.0;
  double omegaA = 0.0;
  double psiA = 0.0;
  double epsA = 0.0;
  double eps0 = 0.0;      // 84381.448 arcseconds
  double depsBias = 0.0;  // -0.0068192 arcseconds
  double dpsiBias = 0.0;  // -0.041775 arcseconds
  double draBias = 0.0;   // -0.0146 arcseconds
};

void calPrecession2000(double d1, double d2, Precession2000& p);
void calPrecession2000(double d1, double d2, double& chiA, double& omegaA, double& psiA,
                       double& epsA, double& eps0, double& depsBias, double& dpsiBias,
                       double& draBias);

// IAU 2000B nutation (77 luni-solar terms and fixed planetary offsets).
void calNutation2000B(double d1, double d2, double& dpsi, double& deps);

// The complementary terms of the equation of the equinoxes.
double calEECT2000(double d1, double d2);

// dpsi cos(epsA') + the complementary terms, epsA' with the rate term
// rounded to 46.8402 arcseconds per century.
double calEqEquinox2000(double d1, double d2, double dpsi);

// Earth rotation angle at UT1, without the final normalisation to [0, 2 pi):
// a negative value for early dates stays negative.
double calERA2000(double dj1, double dj2);

// Greenwich mean sidereal time at UT1 (uta, utb) with its precession part at
// TT (tta, ttb), reduced by the remainder of division by 2 pi.
double calGMST2000(double uta, double utb, double tta, double ttb);

// Greenwich apparent sidereal time: GMST + the equation of the equinoxes of
// a given dpsi at TT.
double calGST2000(double uta, double utb, double tta, double ttb, double dpsi);

// s' = -47 microarcseconds per century.
double calSprime2000(double d1, double d2);

// W = R3(-s') R2(xp) R1(yp): terrestrial to intermediate.
void calPolarMotion2000(double xp, double yp, double sPrime, Mat3& W);

// Q: intermediate to celestial, from the CIP coordinates X, Y and the CIO
// locator s.
void calC2IfromXYS(double X, double Y, double s, Mat3& Q);

// (N P B)T: true equator and equinox of date to celestial.
void calNPB2000(double d1, double d2, double dpsi, double deps, Mat3& M);

// C = Q R3(-theta) W: terrestrial to celestial.
void calC2T2000(const Mat3& W, double theta, const Mat3& Q, Mat3& C);

}  // namespace astro

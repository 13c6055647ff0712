// time_frames/iau1980.h
// The classical IAU models on two-part Julian dates (JD = d1 + d2, split in
// any way): IAU 1976 precession angles, the full 106-term IAU 1980 nutation,
// the IAU 1980 mean obliquity, Greenwich mean sidereal time (IAU 1982), the
// equation of the equinoxes (IAU 1994) and apparent sidereal time. Angles in
// radians. No state, no error heap.
//
// And the single evaluation on modified Julian dates of precession, mean
// obliquity, a truncated nutation (the first n of the 20 largest terms) and
// sidereal time with their rates in radians per second, kept as the
// component's results and handed out by g80e. Its model is its own, apart
// from the inertial/Earth-fixed chain's (eciecef.h): built-in coefficients
// (nothing is read from files), the arcsecond 4.848136811121129e-06 rad, its
// own fundamental arguments, mean obliquity and sidereal time (with the T^3
// term), and the rates of every angle. The two share the 20 terms and their
// sum (truncated80.h).
#pragma once

#include <string>

namespace astro {

// Nutation in longitude and obliquity at TT.
void calNutation80(double d1, double d2, double& dpsi, double& deps);

// Mean obliquity of the ecliptic at TT (84381.448 arcseconds at J2000.0).
double calMeanObliquity80(double d1, double d2);

// Precession angles zeta, z, theta from the start epoch (d01, d02) to the end
// epoch (d11, d12), TDB.
void calPrecession80(double d01, double d02, double d11, double d12, double& zeta, double& z,
                     double& theta);

// Greenwich mean sidereal time at UT1 (IAU 1982), reduced by the remainder of
// division by 2 pi with the sign kept: a negative sum gives an angle in
// (-2 pi, 0).
double calGMST80(double dj1, double dj2);

// The equation of the equinoxes at TT for a given nutation in longitude:
// dpsi cos(mean obliquity) and the two complementary terms.
double calEqEquinox80(double d1, double d2, double dpsi);

// Apparent sidereal time at UT1 for a given dpsi (the equation of the
// equinoxes evaluated at the UT1 date), sign kept as calGMST80.
double calGAST80(double uta, double utb, double dpsi);

// ------------------------------------------- one evaluation with rates

// The fundamental arguments l, l', F, D, Omega (radians) of an MJD, without
// their cubic terms: each the remainder of (c2 T^2 + c1 T) / 3600 + c0 by
// 360 degrees (sign kept), c1 holding the whole revolutions.
void calDelaunayArgs80(double mjd, double& l, double& lPrime, double& F, double& D, double& Omega);

// The results of the last s80e (radians, radians per second and per second
// squared).
struct Pn80Results {
  double zeta = 0.0, z = 0.0, theta = 0.0;
  double zetaRate = 0.0, zRate = 0.0, thetaRate = 0.0;
  double eps0 = 0.0, eps0Rate = 0.0;  // mean obliquity
  double dpsi = 0.0, dpsiRate = 0.0, dpsiAcceleration = 0.0;
  double deps = 0.0, depsRate = 0.0, depsAcceleration = 0.0;
  double eps = 0.0, epsRate = 0.0;  // eps0 + deps and its rate
  double eqEquinox = 0.0, dpsiSinEps0 = 0.0;
  double eqEquinoxRate = 0.0, eqEquinoxAcceleration = 0.0;  // dpsi rates x cos eps0
  double gmst = 0.0, gast = 0.0;
  double earthRate = 0.0;  // 7.292115855304869e-05 rad/s, a constant
};

// The component's results.
Pn80Results& pn80State();

// Fills the results at a dynamical MJD (precession, obliquity, nutation over
// the first n terms) and a UT1 MJD (sidereal time). The series has 20 terms:
// a larger n warns and uses 20; n below 1 gives zero nutation. The rates of
// precession and obliquity are the constant rates of their linear terms.
// Reads no file. Checks in as s80e.
void s80e(double mjdDyn, double mjdUt1, int n);

// s80e, then a copy of the results; false (results untouched) when an error
// is pending after it. Checks in as g80e.
bool g80e(double mjdDyn, double mjdUt1, int n, Pn80Results& results);

// Mean obliquity, linear in T: model "2000" (the default, 46.84024 arcseconds
// per century), "1977" or "1980" (46.815); any other text warns and takes
// "2000". Checks in as mobl.
double mobl(double mjd);
double mobl(double mjd, const std::string& model);

}  // namespace astro

// time_frames/eciecef.h
// Conversions between the inertial frame (mean equator and equinox of
// J2000.0) and the Earth-fixed frame at a UTC instant, in the classical
// form: IAU 1976 precession, a 20-term IAU 1980 nutation read once from
// "KALDO/files/Nutation.dat", Greenwich apparent sidereal time and polar
// motion from the Earth-orientation table; and the time-free frame helpers:
// topocentric axes (north, east, up), geodetic to Earth-fixed positions, the
// rotating Earth-Moon frame and elementary matrices.
//
// Matrices are 3 x 3, column by column; a matrix acts on a column vector as
// M v. Positions are in Earth radii and velocities in canonical velocity
// units (7.905366149846076 km/s); angles in radians; longitude comes before
// latitude.
#pragma once

#include <string>

#include "core/matrix.h"
#include "time_frames/instant.h"
#include "time_frames/rotseries.h"
#include "time_frames/time.h"
#include "time_frames/truncated80.h"

namespace astro {

extern const char* const kNutationFile;  // "KALDO/files/Nutation.dat"

// The nutation coefficients in radians and radians per Julian century.
struct NutationState {
  bool nutationLoaded = false;
  double nutDpsi[kNutationTerms] = {};
  double nutDpsiRate[kNutationTerms] = {};
  double nutDeps[kNutationTerms] = {};
  double nutDepsRate[kNutationTerms] = {};
};

NutationState& nutationState();

// Forgets the coefficients so that the next use reads the file again: for
// tests.
void resetNutation();

// Reads the 80 coefficients (arcseconds: dpsi, dpsi rate, deps, deps rate of
// the 20 terms) by one free-format read. A missing file, fewer than 80
// numbers or a value that is no number prints a message naming the file and
// stops the process with status 1.
void loadNutation(const std::string& file);

// The fundamental arguments l, l', F, D, Omega of the 20-term series at T
// (the IAU 1980 polynomials without their T^3 terms), radians, each reduced
// by the remainder of division by 2 pi with its sign kept.
void nutationArguments20(double T, double args[5]);

// Mean obliquity of the series, linear in T: 84381.448" - 46.815" T.
double meanObliquity20(double T);

// The 20-term nutation at T (the coefficients of the file, loaded on first
// use): the equation of the equinoxes dpsi cos(eps), dpsi sin(eps) and deps,
// radians, eps the mean obliquity above.
void calNutation20(double T, double& eqEquinox, double& dpsiSinEps, double& deps);

// Greenwich mean sidereal time (radians) of the 1982 polynomial at T, its
// constant rounded to 18.6973746 h and without the T^3 term, kept with the
// sign of the dividend after the reduction by 2 pi.
double calGMST20(double T);

// The turn rate of calGMST20 at T, radians per second of UT1: the
// derivative of its polynomial.
double gmst20Rate(double T);

// IAU 1976 precession angles from J2000.0 to T without their T^3 terms:
// zeta = 2306.2181" T + 0.30188" T^2, z = 2306.2181" T + 1.09468" T^2,
// theta = 2004.3109" T - 0.42665" T^2, radians.
void precessionAngles20(double T, double& zeta, double& z, double& theta);

// Precession matrix from J2000.0 to T: R3(-z) R2(theta) R3(-zeta).
void getPrecessionMatrix(double T, Mat3& P);

// Nutation matrix at T: R1(-deps) R2(dpsi sin eps) R3(-dpsi cos eps).
void getNutationMatrix(double T, Mat3& N);

// R3(GMST(T) + equation of the equinoxes(T)).
void getGastMatrix(double T, Mat3& G);

// Polar motion W = R2(-xp) R1(-yp).
void getPolarMotionMatrix(double xp, double yp, Mat3& W);

// The rotation M from the inertial frame (J2000) to the Earth-fixed frame at
// an instant: M = W G N P, P = R3(-z) R2(theta) R3(-zeta), N = R1(-deps)
// R2(dpsi sin eps) R3(-E) (the small-angle form of the nutation), G =
// R3(GMST + E), W = R2(-xp) R1(-yp). The sidereal angle is taken at UT1,
// nutation and precession at TT = UTC + 69.184 s; the nutation series is
// evaluated once (at TT; the equation of the equinoxes in G then differs
// from its value at UT1 by far less than the truncation of the series).
// Polar motion is always applied. The instant keeps the angles and M.
// ratePerSecond is dM/dt per second of time, the Earth's turn alone: W
// dG/dt N P, G turning at gmst20Rate with UT1 - UTC, pole, precession and
// nutation held. The stations, accesses, gravity, IOD and OD take this
// rotation; the frame registry's J2000 -> WGS84 cell keeps its own IAU
// 1976/1980 model with rates (framecells.h).
void eciToEcefRotation(const ResolvedInstant& instant, Mat3& M);
void eciToEcefRotation(const ResolvedInstant& instant, Mat3& M, Mat3& ratePerSecond);

// The same at a UTC MJD, resolved on the spot (zero polar motion and UT1 =
// UTC outside the Earth-orientation table; a pending error is not tested).
void getEciToEcefMatrix(double mjdUtc, Mat3& M);

// Positions only: rOut = M r and rOut = MT r.
void eciToEcefPos(double mjdUtc, const Vec3& r, Vec3& rOut);
void ecefToEciPos(double mjdUtc, const Vec3& r, Vec3& rOut);

// Position and velocity, inertial to Earth-fixed and back, at a resolved
// instant or a UTC MJD; velocities per canonical time unit (806.81 s). A
// point fixed on the Earth has zero Earth-fixed velocity.
void eciToEcefPV(const ResolvedInstant& instant, const Vec3& r, const Vec3& v, Vec3& rOut,
                 Vec3& vOut);
void ecefToEciPV(const ResolvedInstant& instant, const Vec3& r, const Vec3& v, Vec3& rOut,
                 Vec3& vOut);
void eciToEcefPV(double mjdUtc, const Vec3& r, const Vec3& v, Vec3& rOut, Vec3& vOut);
void ecefToEciPV(double mjdUtc, const Vec3& r, const Vec3& v, Vec3& rOut, Vec3& vOut);

// The same with the rotation M (inertial to Earth-fixed) and its rate per
// canonical time unit given, as an instant's M and rate: rOut = M r, vOut =
// rate r + M v, and back with the transposes.
void eciToEcefPV(const Mat3& M, const Mat3& rate, const Vec3& r, const Vec3& v, Vec3& rOut,
                 Vec3& vOut);
void ecefToEciPV(const Mat3& M, const Mat3& rate, const Vec3& r, const Vec3& v, Vec3& rOut,
                 Vec3& vOut);

// ------------------------------------------------- topocentric and geodetic

// T takes Earth-fixed components to topocentric (north, east, up) ones.
void getTopoMatrix(double lon, double lat, Mat3& T);
void getTopoMatrixCopy(double lon, double lat, Mat3& T);

// vOut = T v (Earth-fixed to north, east, up) and vOut = TT v (back).
void ecefToTopo(double lon, double lat, const Vec3& v, Vec3& vOut);
void topoToEcef(double lon, double lat, const Vec3& v, Vec3& vOut);

// Earth-fixed position in Earth radii of a geodetic point on the ellipsoid
// of 1 Earth radius and 1 - e^2 = 0.9933056200098587; the height in Earth
// radii or in km.
void geodeticToEcef(double lon, double lat, double h, Vec3& r);
void geodeticKmToEcef(double lon, double lat, double hKm, Vec3& r);

// Inertial state to the rotating Earth-Moon frame (origin at the
// barycentre, x toward the Moon, z along the Moon's orbital angular
// momentum) and back, in the caller's units. The Moon state must be neither
// zero nor with its velocity parallel to its position.
void inertialToEarthMoon(const Vec3& r, const Vec3& v, const Vec3& rMoon, const Vec3& vMoon,
                         Vec3& rRot, Vec3& vRot);
void earthMoonToInertial(const Vec3& rRot, const Vec3& vRot, const Vec3& rMoon, const Vec3& vMoon,
                         Vec3& r, Vec3& v);

// B = AT.
void transpose33(const Mat3& A, Mat3& B);

// The identity with -1 at the diagonal element of axis 'x', 'y' or 'z'; any
// other character prints "Input error:: subroutine reverse" and gives the
// identity.
void reverse(char axis, Mat3& M);

// R1(a), R2(a), R3(a).
void getRotX(double angle, Mat3& M);
void getRotY(double angle, Mat3& M);
void getRotZ(double angle, Mat3& M);

}  // namespace astro

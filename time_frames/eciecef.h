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

namespace astro {

constexpr int kNutationTerms = 20;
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

// Julian centuries since J2000.0 of an MJD: MJD x 2.7378507871321012e-05 -
// 1.411211498973306.
double julianCenturies(double mjd);

// The 20-term nutation at T (loads the coefficients on first use): the
// equation of the equinoxes dpsi cos(eps), dpsi sin(eps) and deps, radians.
void calNutation20(double T, double& eqEquinox, double& dpsiSinEps, double& deps);

// Greenwich mean sidereal time (radians) of the 1982 polynomial at T, kept
// with the sign of the dividend after the reduction by 2 pi.
double calGMST20(double T);

// Precession matrix from J2000.0 to T: R3(-z) R2(theta) R3(-zeta).
void getPrecessionMatrix(double T, Mat3& P);

// Nutation matrix at T: R1(-deps) R2(dpsi sin eps) R3(-dpsi cos eps).
void getNutationMatrix(double T, Mat3& N);

// R3(GMST(T) + equation of the equinoxes(T)).
void getGastMatrix(double T, Mat3& G);

// Polar motion W = R2(-xp) R1(-yp).
void getPolarMotionMatrix(double xp, double yp, Mat3& W);

// M takes inertial (J2000) coordinates to Earth-fixed ones at an instant:
// M = W G N P, the sidereal angle at UT1, nutation and precession at TT =
// UTC + 69.184 s. The nutation series is evaluated once (at TT; the equation
// of the equinoxes in G then differs from its value at UT1 by far less than
// the truncation of the series). ratePerSecond is dM/dt per second of time:
// the forward difference of G over 0.1 s of UT1, the other factors held.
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

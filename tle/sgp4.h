// tle/sgp4.h
// The SGP4/SDP4 orbit model of two-line element sets: the near-Earth branch
// with its drag terms and the deep-space branch with lunar-solar periodics
// (Lyddane form at low inclination) and the one-day and half-day geopotential
// resonances integrated in fixed 720-minute steps.
//
// Internal units: Earth radii, minutes, radians, radians per minute. Results:
// position in km and velocity in km/s in the true-equator, mean-equinox-of-
// date frame (TEME of date).
//
// One satellite record, sgp4Record(), is the component's state: the set-up
// fills it and every propagation reads it (and moves the deep-space
// integrator). The same routines also take a caller's own record, so that
// several satellites can be held at once.
#pragma once

#include <array>
#include <string>

namespace astro {

constexpr int SGP4_WGS72 = 72;
constexpr int SGP4_WGS84 = 84;
constexpr int SGP4_WGS72OLD = 721;

// The satellite record. Field order is that of the record file (see
// tle/sgp4_tle.h); the model quantities keep the order of their groups.
struct TYPE_SGP4REC {
  std::string designator;  // columns 9-18 of line 1, at most 12 characters
  int catalogueNumber = 0;
  int elementSetNumber = 0;
  int ephemerisType = 0;
  int revolutionNumber = 0;
  int epochYear = 0;  // two digits as in line 1
  double bstar = 0.0;
  double ecco = 0.0;
  double inclo = 0.0;
  double nodeo = 0.0;
  double argpo = 0.0;
  double noKozai = 0.0;  // rad/min, the element set's mean motion
  double mo = 0.0;
  double ndot = 0.0;   // rad/min^2
  double nddot = 0.0;  // rad/min^3
  double apogeeHeight = 0.0;   // Earth radii above the surface
  double perigeeHeight = 0.0;  // Earth radii above the surface
  double semiMajorAxis = 0.0;  // Earth radii
  double epochJd = 0.0;        // Julian date of 0 h of the epoch day
  double epochFraction = 0.0;  // fraction of the epoch day
  double reserved = 0.0;
  double noUnkozai = 0.0;  // rad/min, the mean motion of every model formula

  // 1. near-Earth secular and drag set
  double aycof = 0, con41 = 0, cc1 = 0, cc4 = 0, cc5 = 0, d2 = 0, d3 = 0, d4 = 0, delmo = 0,
         eta = 0, argpdot = 0, omgcof = 0, sinmao = 0, t2cof = 0, t3cof = 0, t4cof = 0,
         t5cof = 0, x1mth2 = 0, x7thm1 = 0, mdot = 0, nodedot = 0, xlcof = 0, xmcof = 0,
         nodecf = 0;
  // 2. resonance coefficients
  double d2201 = 0, d2211 = 0, d3210 = 0, d3222 = 0, d4410 = 0, d4422 = 0, d5220 = 0,
         d5232 = 0, d5421 = 0, d5433 = 0;
  // 3. lunar-solar secular rates and one-day resonance terms
  double dedt = 0, del1 = 0, del2 = 0, del3 = 0, didt = 0, dmdt = 0, dnodt = 0, domdt = 0;
  // 4. lunar-solar periodic coefficients
  double e3 = 0, ee2 = 0, peo = 0, pgho = 0, pho = 0, pinco = 0, plo = 0, se2 = 0, se3 = 0,
         sgh2 = 0, sgh3 = 0, sgh4 = 0, sh2 = 0, sh3 = 0, si2 = 0, si3 = 0, sl2 = 0, sl3 = 0,
         sl4 = 0;
  // 5. sidereal angle at epoch, resonance and lunar periodic terms
  double gsto = 0, xfact = 0, xgh2 = 0, xgh3 = 0, xgh4 = 0, xh2 = 0, xh3 = 0, xi2 = 0,
         xi3 = 0, xl2 = 0, xl3 = 0, xl4 = 0, xlamo = 0, zmol = 0, zmos = 0;
  // 6. resonance integrator state
  double atime = 0, xli = 0, xni = 0;

  int irez = 0;   // 0 none, 1 one-day, 2 half-day resonance
  int isimp = 0;  // 1: shortened drag model
  char init = '\0';
  char method = '\0';         // 'n' near-Earth, 'd' deep space
  char operationMode = '\0';  // 'a' older sidereal angle and node handling, else current

  // Not in the record file: sine and cosine of the epoch inclination, and
  // (ke/n)^(2/3) of the un-Kozaied mean motion with the set-up's gravity code.
  double sinio = 0.0, cosio = 1.0;
  double aoCached = 0.0;
  int aoGravityCode = -1;
  // Sines and cosines of the argument of perigee and the node at epoch.
  double sinArgpo = 0.0, cosArgpo = 1.0, sinNodeo = 0.0, cosNodeo = 1.0;
  // Sines and cosines of the solar and lunar mean anomalies at epoch.
  double sinZmos = 0.0, cosZmos = 1.0, sinZmol = 0.0, cosZmol = 1.0;

  // The 79 model quantities in file order.
  std::array<double, 79> modelQuantities() const;
};

// The component's satellite record (zero at process start).
TYPE_SGP4REC& sgp4Record();

// Back to a zero record (tests).
void resetSgp4Record();

// The constants of a gravity code: 84 WGS-84, 72 WGS-72, any other the
// WGS-72 radius and zonals with the older ke.
struct Sgp4Constants {
  double radiusKm, mu, j2, j3, j4, xke, tumin, j3oj2;
};
Sgp4Constants sgp4Constants(int gravityCode);

// Fills the outputs from the table for 72, 84 or 721; any other code leaves
// them untouched.
void lookUpGravityConstants(int gravityCode, double& tumin, double& mu, double& radiusKm,
                            double& xke, double& j2, double& j3, double& j4, double& j3oj2);

// Greenwich mean sidereal angle in [0, 2 pi) of a UT1 Julian date (IAU 1982
// polynomial at the full date).
double siderealAngleFromJd(double jdUt1);

// Sets up a record from mean elements: epoch in days since 1950 January 0.0
// (Julian date - 2433281.5), angles in radians, mean motion in rad/min.
// Returns through errorCode 5 when the perigee at epoch lies below the
// surface, else the code of the propagation to time 0 (0 when it computes). The operation-mode letter is the
// caller's (stored in the record beforehand).
void prepareSgp4(TYPE_SGP4REC& rec, int gravityCode, double bstar, double ecco, double epoch,
                 double argpo, double inclo, double mo, double noKozai, double nodeo,
                 int& errorCode);
void prepareSgp4(int gravityCode, double bstar, double ecco, double epoch, double argpo,
                 double inclo, double mo, double noKozai, double nodeo, int& errorCode);

// Position (km) and velocity (km/s) in TEME of date at minutes since epoch.
// Error codes: 1 mean elements out of range, 2 mean motion not positive, 3
// perturbed eccentricity out of range, 4 semi-latus rectum negative; after
// any of these the outputs are left as they were. 6: radius below one Earth
// radius (the outputs are written). Must be called with the set-up's code.
void propagateSgp4(TYPE_SGP4REC& rec, int gravityCode, double tsince, double r[3], double v[3],
                   int& errorCode);
void propagateSgp4(int gravityCode, double tsince, double r[3], double v[3], int& errorCode);

// ------------------------------------------------- the model's building blocks

// The epoch quantities of the set-up.
struct Sgp4Auxiliaries {
  char method = 'n';
  double ainv, ao, con41, con42, cosio, cosio2, eccsq, omeosq, posq, rp, rteosq, sinio, gsto,
      noUnkozai;
};
void initSgp4Auxiliaries(int gravityCode, double ecco, double epoch, double inclo,
                         double noKozai, char operationMode, Sgp4Auxiliaries& out);

// The deep-space quantities shared by the set-up routines.
struct DeepSpaceCommon {
  double snodm, cnodm, sinim, cosim, sinomm, cosomm, day, em, emsq, gam, rtemsq, nm;
  double s1, s2, s3, s4, s5, s6, s7, ss1, ss2, ss3, ss4, ss5, ss6, ss7;
  double sz1, sz2, sz3, sz11, sz12, sz13, sz21, sz22, sz23, sz31, sz32, sz33;
  double z1, z2, z3, z11, z12, z13, z21, z22, z23, z31, z32, z33;
};

// Lunar and solar terms at the epoch (time from epoch tc minutes): fills the
// periodic coefficients of the record (e3 ... sl4, xgh2 ... xl4, zmol, zmos,
// the periodic values at epoch set to 0) and the shared quantities.
void computeDeepSpaceCommon(TYPE_SGP4REC& rec, double epoch, double ep, double argpp,
                            double tc, double inclp, double nodep, double np,
                            DeepSpaceCommon& out);

// Sines and cosines that the periodics compute on the way: of the perturbed
// inclination, and of the perturbed node when nodeKnown (the low-inclination
// form, which takes the node from its sine and cosine).
struct DeepSpaceTrig {
  double sinInclination = 0.0, cosInclination = 1.0;
  double sinNode = 0.0, cosNode = 1.0;
  bool nodeKnown = false;
};

// Adds the lunar-solar long-period periodics at time t when init is 'n';
// with any other letter changes nothing.
void applyDeepSpacePeriodics(const TYPE_SGP4REC& rec, double t, char init, double& ep,
                             double& inclp, double& nodep, double& argpp, double& mp,
                             char operationMode, DeepSpaceTrig* trig = nullptr);

// Resonance set-up and lunar-solar secular rates into the record; em, argpm,
// inclm, mm, nm, nodem are the current mean values (in-out).
void initDeepSpaceResonance(TYPE_SGP4REC& rec, int gravityCode, const DeepSpaceCommon& common,
                            double t, double tc, double xpidot, double eccsq, double& em,
                            double& argpm, double& inclm, double& mm, double& nm,
                            double& nodem, double& dndt);

// Secular lunar-solar effects and the resonance integration to time t.
void integrateDeepSpaceSecular(TYPE_SGP4REC& rec, double t, double tc, double& em,
                               double& argpm, double& inclm, double& mm, double& nodem,
                               double& dndt, double& nm);

}  // namespace astro

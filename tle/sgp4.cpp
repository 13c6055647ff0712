// tle/sgp4.cpp
#include "tle/sgp4.h"
#include "core/units.h"

#include <cmath>

namespace astro {

namespace {

constexpr double kPi = PI;
constexpr double kTwoPi = TWO_PI;
constexpr double kTwoThirds = 2.0 / 3.0;
// Stands in for 1 + cos i in the xlcof formula when the inclination is so close to 180 degrees
// that the true denominator would vanish.
constexpr double kXlcofGuard = 1.5e-12;
// The single-precision value of 0.95, the published lower bound of a.
constexpr double kMinSemiMajorAxis = 0.949999988079071;

// The values are assigned by position, so their order must match the fields of Sgp4Constants. The
// sixth and seventh are reciprocals of one another, and the eighth is the fourth divided by the
// third: -2.53215306e-6 / 0.00108262998905 gives -0.00233889. Changing one value means recomputing
// its partners.
const Sgp4Constants kWgs84{6378.137,          398600.5,
                           0.00108262998905,  -2.53215306e-6,
                           -1.61098761e-6,    0.07436685316871385,
                           13.446851082044981, -0.0023388905587420003};
const Sgp4Constants kWgs72{6378.135,          398600.8,
                           0.001082616,       -2.53881e-6,
                           -1.65597e-6,       0.07436691613317342,
                           13.446839696959309, -0.002345069720011528};
// Shares the radius and the harmonics of kWgs72. The second value, and with it the reciprocal
// pair, differ in the later digits. This set is also the fallback for unknown gravity codes in
// sgp4Constants, initSgp4Auxiliaries, prepareSgp4 and propagateSgp4.
const Sgp4Constants kWgs72Old{6378.135,          398600.79964,
                              0.001082616,       -2.53881e-6,
                              -1.65597e-6,       0.0743669161,
                              13.446839702957643, -0.002345069720011528};

// Floating remainder with the sign of the dividend: x - y trunc(x / y).
inline double remainderOf(double x, double y) { return x - y * std::trunc(x / y); }
// The same for y = 2 pi, dividing by a multiplication.
inline double remainderTwoPi(double x) {
  constexpr double inverse = 1.0 / 6.283185307179586;
  // Truncation keeps the sign of x, so 7 becomes about 0.717 and -7 becomes about -0.717. A caller
  // that needs a non-negative angle has to add a turn itself.
  return x - 6.283185307179586 * std::trunc(x * inverse);
}

// sin and cos of a + d from those of a: for |d| < 0.12 by the series of
// sin d and cos d to the ninth and tenth power (error below 1e-17), else
// by sin and cos of d.
inline void addAngle(double sinA, double cosA, double d, double& sinOut, double& cosOut) {
  double sinD, cosD;
  // At 0.12 the first dropped sine term, d^11 / 11!, is about 2e-18, which sets the limit. A d
  // that is not a number fails the test and passes through sin and cos, so the outputs are not
  // numbers either.
  if (std::fabs(d) < 0.12) {
    constexpr double s3 = -1.0 / 6.0, s5 = 1.0 / 120.0, s7 = -1.0 / 5040.0, s9 = 1.0 / 362880.0;
    constexpr double c2 = -0.5, c4 = 1.0 / 24.0, c6 = -1.0 / 720.0, c8 = 1.0 / 40320.0,
                     c10 = -1.0 / 3628800.0;
    const double d2 = d * d;
    sinD = d + d * d2 * (s3 + d2 * (s5 + d2 * (s7 + d2 * s9)));
    cosD = 1.0 + d2 * (c2 + d2 * (c4 + d2 * (c6 + d2 * (c8 + d2 * c10))));
  } else {
    sinD = std::sin(d);
    cosD = std::cos(d);
  }
  // The inputs arrive by value, so a caller may pass the same variables as input and output, as
  // the Kepler loop in propagateSgp4 does. The input pair must have unit length, because the sum
  // formulas carry a scale error straight into the result.
  const double s = sinA * cosD + cosA * sinD;
  cosOut = cosA * cosD - sinA * sinD;
  sinOut = s;
}

// sin and cos of an angle from those of a reference angle near it: by the
// series when the two lie within 0.12 rad (modulo 2 pi), else directly.
inline void angleNear(double sinRef, double cosRef, double reference, double angle,
                      double& sinOut, double& cosOut) {
  double d = angle - reference;
  // A difference of 6.3 reduces to about 0.017 and takes the series. One of 6.2 is less than a
  // full turn, stays 6.2 and is evaluated directly, which gives the same angle at a higher cost.
  if (std::fabs(d) >= 0.12) d = remainderTwoPi(d);
  if (std::fabs(d) < 0.12) {
    addAngle(sinRef, cosRef, d, sinOut, cosOut);
  } else {
    sinOut = std::sin(angle);
    cosOut = std::cos(angle);
  }
}

// A sine and cosine pair.
struct Angle {
  double s, c;
};
inline Angle angleOf(double x) { return {std::sin(x), std::cos(x)}; }
// Sum and difference formulas on pairs. They let integrateDeepSpaceSecular build its resonance
// arguments from one or two sin and cos evaluations per step instead of one for every term.
inline Angle add(const Angle& a, const Angle& b) {
  return {a.s * b.c + a.c * b.s, a.c * b.c - a.s * b.s};
}
inline Angle subtract(const Angle& a, const Angle& b) {
  return {a.s * b.c - a.c * b.s, a.c * b.c + a.s * b.s};
}

// The fixed phases of the resonance terms: one-day 0.13130908, 2 x
// 2.8843198, 3 x 0.37448087; half-day 5.7686396, 0.95240898, 1.8014998,
// 1.050833, 4.4108898.
const Angle kFasx2 = angleOf(0.13130908);
// The second resonance term is sin(2 (xli - phase)), which equals sin(2 xli - 2 phase). The phase
// is therefore stored already doubled, to be subtracted from the pair for 2 xli. The next one is
// tripled for the same reason.
const Angle kFasx4Twice = angleOf(2.0 * 2.8843198);
const Angle kFasx6Thrice = angleOf(3.0 * 0.37448087);
const Angle kG22 = angleOf(5.7686396);
const Angle kG32 = angleOf(0.95240898);
const Angle kG44 = angleOf(1.8014998);
const Angle kG52 = angleOf(1.050833);
const Angle kG54 = angleOf(4.4108898);

}  // namespace

// Flattens the model state into an array in which position is the only key, so readers depend on
// this order. The last three values are the resonance integrator's state. For deep-space orbits
// propagateSgp4 also rewrites aycof, xlcof, con41, x1mth2 and x7thm1, so the result then depends
// on the time last propagated.
std::array<double, 79> TYPE_SGP4REC::modelQuantities() const {
  return {aycof, con41, cc1,   cc4,   cc5,   d2,    d3,    d4,    delmo, eta,   argpdot, omgcof,
          sinmao, t2cof, t3cof, t4cof, t5cof, x1mth2, x7thm1, mdot, nodedot, xlcof, xmcof, nodecf,
          d2201, d2211, d3210, d3222, d4410, d4422, d5220, d5232, d5421, d5433,
          dedt,  del1,  del2,  del3,  didt,  dmdt,  dnodt, domdt,
          e3,    ee2,   peo,   pgho,  pho,   pinco, plo,   se2,   se3,   sgh2,  sgh3,  sgh4,
          sh2,   sh3,   si2,   si3,   sl2,   sl3,   sl4,
          gsto,  xfact, xgh2,  xgh3,  xgh4,  xh2,   xh3,   xi2,   xi3,   xl2,   xl3,   xl4,
          xlamo, zmol,  zmos,
          atime, xli,   xni};
}

// One record for the whole program, built on the first call and handed out by reference. The
// overloads of prepareSgp4 and propagateSgp4 without a record argument work on it, so preparing a
// second satellite through them replaces the first.
TYPE_SGP4REC& sgp4Record() {
  static TYPE_SGP4REC record;
  return record;
}

// Returns the shared record to its default member values, operationMode included. prepareSgp4
// reads operationMode but does not set it, so a chosen mode has to be stored after the reset and
// before the set-up.
void resetSgp4Record() { sgp4Record() = TYPE_SGP4REC{}; }

// A code that is neither SGP4_WGS84 nor SGP4_WGS72 yields kWgs72Old, so this returns a usable set
// for every input. lookUpGravityConstants treats an unknown code differently.
Sgp4Constants sgp4Constants(int gravityCode) {
  if (gravityCode == SGP4_WGS84) return kWgs84;
  if (gravityCode == SGP4_WGS72) return kWgs72;
  return kWgs72Old;
}

void lookUpGravityConstants(int gravityCode, double& tumin, double& mu, double& radiusKm,
                            double& xke, double& j2, double& j3, double& j4, double& j3oj2) {
  const Sgp4Constants* c = nullptr;
  if (gravityCode == SGP4_WGS84) c = &kWgs84;
  if (gravityCode == SGP4_WGS72) c = &kWgs72;
  if (gravityCode == SGP4_WGS72OLD) c = &kWgs72Old;
  // An unknown code leaves the eight outputs as the caller had them and reports nothing, so a
  // caller that may pass one should initialise its variables first.
  if (!c) return;
  tumin = c->tumin;
  mu = c->mu;
  radiusKm = c->radiusKm;
  xke = c->xke;
  j2 = c->j2;
  j3 = c->j3;
  j4 = c->j4;
  j3oj2 = c->j3oj2;
}

// Evaluates a cubic in Julian centuries from J2000 that gives sidereal seconds, then multiplies by
// 2 pi / 86400 to get radians. For jdUt1 = 2451545.0, t is 0 and the result is 67310.54841 *
// 7.2722e-5, or about 4.895 rad (280.46 degrees).
double siderealAngleFromJd(double jdUt1) {
  const double t = (jdUt1 - 2451545.0) / 36525.0;
  double theta = remainderOf(
      (67310.54841 + 3164400184.812866 * t + 0.093104 * t * t - 6.2e-6 * t * t * t) *
          7.27220521664304e-5,
      kTwoPi);
  // The remainder has the sign of the dividend, so dates before J2000 can come out negative.
  // Adding one turn brings the result into the range from 0 to 2 pi.
  if (theta < 0.0) theta += kTwoPi;
  return theta;
}

// Recovers the mean motion and semi-major axis the model works with from the Kozai mean motion of
// the element set, then derives the shared inclination and eccentricity terms and the sidereal
// angle at epoch. It expects noKozai above zero in radians per minute, ecco below 1, and epoch in
// days counted so that epoch + 2433281.5 is the Julian date.
void initSgp4Auxiliaries(int gravityCode, double ecco, double epoch, double inclo,
                         double noKozai, char operationMode, Sgp4Auxiliaries& out) {
  const Sgp4Constants& c = gravityCode == SGP4_WGS84 ? kWgs84
                           : gravityCode == SGP4_WGS72 ? kWgs72
                                                       : kWgs72Old;
  // Three quarters of the J2 of the chosen set, written out as a literal: 0.75 * 0.001082616 =
  // 0.000811962. It has to change together with J2 in the constant tables.
  const double threeQuarterJ2 = gravityCode == SGP4_WGS84 ? 0.0008119724917875 : 0.000811962;
  out.eccsq = ecco * ecco;
  out.omeosq = 1.0 - out.eccsq;
  out.rteosq = std::sqrt(out.omeosq);
  out.cosio = std::cos(inclo);
  out.cosio2 = out.cosio * out.cosio;

  // A first axis a1 from the Kozai value gives the correction del, a series in del refines the
  // axis to a0, and del is evaluated again there. Dividing by 1 + del then gives noUnkozai.
  // Distances are in Earth radii because xke is expressed in them.
  const double a1 = std::pow(c.xke / noKozai, kTwoThirds);
  const double d1 = threeQuarterJ2 * (3.0 * out.cosio2 - 1.0) / (out.rteosq * out.omeosq);
  double del = d1 / (a1 * a1);
  const double a0 = a1 * (1.0 - del * del - del * (1.0 / 3.0 + 134.0 * del * del / 81.0));
  del = d1 / (a0 * a0);
  out.noUnkozai = noKozai / (1.0 + del);

  out.ao = std::pow(c.xke / out.noUnkozai, kTwoThirds);
  out.sinio = std::sin(inclo);
  const double po = out.ao * out.omeosq;
  out.con42 = 1.0 - 5.0 * out.cosio2;
  // Reduces to 3 cos^2 i - 1. At 90 degrees con42 is 1 and con41 is -1; at 0 degrees they are -4
  // and 2.
  out.con41 = -out.con42 - out.cosio2 - out.cosio2;
  out.ainv = 1.0 / out.ao;
  out.posq = po * po;
  // Perigee radius in Earth radii. A value below 1 makes prepareSgp4 report code 5.
  out.rp = out.ao * (1.0 - ecco);
  // Starts as near-Earth; prepareSgp4 switches the record to 'd' once it finds a long period.
  out.method = 'n';

  double gsto;
  if (operationMode == 'a') {
    const double ts70 = epoch - 7305.0;
    // Whole days since the 1970 reference. The constant is 1e-8 day short of 7305, so an epoch
    // that rounding left just below midnight still counts as the new day. The next statement then
    // multiplies a day fraction near zero rather than near one.
    const double ds70 = std::trunc(epoch - 7304.99999999);
    gsto = remainderOf(1.7321343856509375 + 0.017202791694070362 * ds70 +
                           6.300388098873657 * (ts70 - ds70) + 5.075514194322695e-15 * ts70 * ts70,
                       kTwoPi);
  } else {
    // Splits the epoch into whole days and a day fraction f, so the fast rotation term acts on a
    // small number and keeps its precision. For epoch 18263.25, j0 is 2451544, f is 0.25 and t0 is
    // -0.5 / 36525: the polynomial is taken at midnight and f adds the quarter day of rotation.
    const double j0 = std::trunc(epoch + 2433281.0);
    const double f = epoch + 2433281.0 - j0;
    const double t0 = (j0 - 2451544.5) / 36525.0;
    gsto = remainderOf(1.75336855923327 + 628.331970688841 * t0 + 6.77071394490334e-6 * t0 * t0 -
                           4.50876723431868e-10 * t0 * t0 * t0 + 6.300388098984891 * f,
                       kTwoPi);
  }
  if (gsto < 0.0) gsto += kTwoPi;
  out.gsto = gsto;
}

// Computes the geometry of the Sun's and Moon's pull on the orbit at epoch. The same formulas run
// twice, with the Sun's orientation and then the Moon's. Intermediate sums go to o for
// initDeepSpaceResonance, and the periodic coefficients go to rec for applyDeepSpacePeriodics. np
// must not be zero, because the loop divides by it.
void computeDeepSpaceCommon(TYPE_SGP4REC& rec, double epoch, double ep, double argpp,
                            double tc, double inclp, double nodep, double np,
                            DeepSpaceCommon& o) {
  constexpr double zes = 0.01675, zel = 0.0549, c1ss = 2.9864797e-6, c1l = 4.7968065e-7;
  constexpr double zsinis = 0.39785416, zcosis = 0.91744867, zcosgs = 0.1945905,
                   zsings = -0.98088458;

  o.nm = np;
  o.em = ep;
  o.snodm = std::sin(nodep);
  o.cnodm = std::cos(nodep);
  o.sinomm = std::sin(argpp);
  o.cosomm = std::cos(argpp);
  o.sinim = std::sin(inclp);
  o.cosim = std::cos(inclp);
  o.emsq = o.em * o.em;
  const double betasq = 1.0 - o.emsq;
  o.rtemsq = std::sqrt(betasq);

  // These five are the offsets that applyDeepSpacePeriodics subtracts. At zero, the periodic terms
  // are applied in full.
  rec.peo = 0.0;
  rec.pinco = 0.0;
  rec.plo = 0.0;
  rec.pgho = 0.0;
  rec.pho = 0.0;
  // Days from noon of 31 December 1899, the origin of the lunar and solar angle polynomials below.
  // tc is in minutes, hence the division by 1440.
  o.day = epoch + 18261.5 + tc / 1440.0;
  const double xnodce = remainderOf(4.523602 - 9.2422029e-4 * o.day, kTwoPi);
  const double stem = std::sin(xnodce);
  const double ctem = std::cos(xnodce);
  // Cosine of the Moon's orbital inclination to the equator, which varies with the position of its
  // node on the ecliptic. It stays between about 0.878 and 0.949, so zsinil is at least about
  // 0.31. The positive root is the right one, and the divisions by it are well defined.
  const double zcosil = 0.91375164 - 0.03568096 * ctem;
  const double zsinil = std::sqrt(1.0 - zcosil * zcosil);
  const double zsinhl = 0.089683511 * stem / zsinil;
  const double zcoshl = std::sqrt(1.0 - zsinhl * zsinhl);
  o.gam = 5.8351514 + 0.001944368 * o.day;
  double zx = 0.39785416 * stem / zsinil;
  const double zy = zcoshl * ctem + 0.91744867 * zsinhl * stem;
  // atan2 keeps the quadrant, which a plain quotient of zx and zy would lose.
  zx = std::atan2(zx, zy);
  zx = o.gam + zx - xnodce;
  const double zcosgl = std::cos(zx);
  const double zsingl = std::sin(zx);

  // Solar set first, lunar set second.
  double zcosg = zcosgs, zsing = zsings, zcosi = zcosis, zsini = zsinis;
  double zcosh = o.cnodm, zsinh = o.snodm;
  double cc = c1ss;
  const double xnoi = 1.0 / o.nm;
  for (int pass = 1; pass <= 2; ++pass) {
    // a1 to a10 rotate the disturbing body's orbit axes into the satellite's orbital frame, and x1
    // to x8 then turn them by the argument of perigee. On the first pass zcosh and zsinh are
    // simply those of the satellite's node, because the Sun's node is at zero.
    const double a1 = zcosg * zcosh + zsing * zcosi * zsinh;
    const double a3 = -zsing * zcosh + zcosg * zcosi * zsinh;
    const double a7 = -zcosg * zsinh + zsing * zcosi * zcosh;
    const double a8 = zsing * zsini;
    const double a9 = zsing * zsinh + zcosg * zcosi * zcosh;
    const double a10 = zcosg * zsini;
    const double a2 = o.cosim * a7 + o.sinim * a8;
    const double a4 = o.cosim * a9 + o.sinim * a10;
    const double a5 = -o.sinim * a7 + o.cosim * a8;
    const double a6 = -o.sinim * a9 + o.cosim * a10;

    const double x1 = a1 * o.cosomm + a2 * o.sinomm;
    const double x2 = a3 * o.cosomm + a4 * o.sinomm;
    const double x3 = -a1 * o.sinomm + a2 * o.cosomm;
    const double x4 = -a3 * o.sinomm + a4 * o.cosomm;
    const double x5 = a5 * o.sinomm;
    const double x6 = a6 * o.sinomm;
    const double x7 = a5 * o.cosomm;
    const double x8 = a6 * o.cosomm;

    o.z31 = 12.0 * x1 * x1 - 3.0 * x3 * x3;
    o.z32 = 24.0 * x1 * x2 - 6.0 * x3 * x4;
    o.z33 = 12.0 * x2 * x2 - 3.0 * x4 * x4;
    o.z1 = 3.0 * (a1 * a1 + a2 * a2) + o.z31 * o.emsq;
    o.z2 = 6.0 * (a1 * a3 + a2 * a4) + o.z32 * o.emsq;
    o.z3 = 3.0 * (a3 * a3 + a4 * a4) + o.z33 * o.emsq;
    o.z11 = -6.0 * a1 * a5 + o.emsq * (-24.0 * x1 * x7 - 6.0 * x3 * x5);
    o.z12 = -6.0 * (a1 * a6 + a3 * a5) +
            o.emsq * (-24.0 * (x2 * x7 + x1 * x8) - 6.0 * (x3 * x6 + x4 * x5));
    o.z13 = -6.0 * a3 * a6 + o.emsq * (-24.0 * x2 * x8 - 6.0 * x4 * x6);
    o.z21 = 6.0 * a2 * a5 + o.emsq * (24.0 * x1 * x5 - 6.0 * x3 * x7);
    o.z22 = 6.0 * (a4 * a5 + a2 * a6) +
            o.emsq * (24.0 * (x2 * x5 + x1 * x6) - 6.0 * (x4 * x7 + x3 * x8));
    o.z23 = 6.0 * a4 * a6 + o.emsq * (24.0 * x2 * x6 - 6.0 * x4 * x8);
    // Doubles the sum formed above and adds the betasq part. z31, z32 and z33 are used in both
    // stages, so they have to be complete before z1, z2 and z3 are started.
    o.z1 = o.z1 + o.z1 + betasq * o.z31;
    o.z2 = o.z2 + o.z2 + betasq * o.z32;
    o.z3 = o.z3 + o.z3 + betasq * o.z33;
    // s3 carries the strength of the disturbing body divided by the mean motion, and s1, s2 and s4
    // scale it by eccentricity factors. For a circular orbit s1 is zero, and with it the
    // eccentricity terms built on it.
    o.s3 = cc * xnoi;
    o.s2 = -0.5 * o.s3 / o.rtemsq;
    o.s4 = o.s3 * o.rtemsq;
    o.s1 = -15.0 * o.em * o.s4;
    o.s5 = x1 * x3 + x2 * x4;
    o.s6 = x2 * x3 + x1 * x4;
    o.s7 = x2 * x4 - x1 * x3;

    // The solar results have to be saved before the second pass overwrites s1 to s7 and the z
    // terms. After the loop the ss and sz fields hold the Sun's values and the plain s and z
    // fields the Moon's, and later code relies on that split.
    if (pass == 1) {
      o.ss1 = o.s1;
      o.ss2 = o.s2;
      o.ss3 = o.s3;
      o.ss4 = o.s4;
      o.ss5 = o.s5;
      o.ss6 = o.s6;
      o.ss7 = o.s7;
      o.sz1 = o.z1;
      o.sz2 = o.z2;
      o.sz3 = o.z3;
      o.sz11 = o.z11;
      o.sz12 = o.z12;
      o.sz13 = o.z13;
      o.sz21 = o.z21;
      o.sz22 = o.z22;
      o.sz23 = o.z23;
      o.sz31 = o.z31;
      o.sz32 = o.z32;
      o.sz33 = o.z33;
      zcosg = zcosgl;
      zsing = zsingl;
      zcosi = zcosil;
      zsini = zsinil;
      // Cosine and sine of the satellite's node minus the Moon's node, from the difference
      // formulas. The second pass measures the node from the Moon's own node.
      zcosh = zcoshl * o.cnodm + zsinhl * o.snodm;
      zsinh = o.snodm * zcoshl - o.cnodm * zsinhl;
      cc = c1l;
    }
  }

  // Mean anomalies of the Moon and Sun at epoch. Their sines and cosines are stored too, because
  // applyDeepSpacePeriodics advances those pairs instead of the angles, so the angles and the
  // pairs must be changed together.
  rec.zmol = remainderOf(4.7199672 + 0.2299715 * o.day - o.gam, kTwoPi);
  rec.zmos = remainderOf(6.2565837 + 0.017201977 * o.day, kTwoPi);
  rec.sinZmos = std::sin(rec.zmos);
  rec.cosZmos = std::cos(rec.zmos);
  rec.sinZmol = std::sin(rec.zmol);
  rec.cosZmol = std::cos(rec.zmol);

  // Solar periodic coefficients.
  rec.se2 = 2.0 * o.ss1 * o.ss6;
  rec.se3 = 2.0 * o.ss1 * o.ss7;
  rec.si2 = 2.0 * o.ss2 * o.sz12;
  rec.si3 = 2.0 * o.ss2 * (o.sz13 - o.sz11);
  rec.sl2 = -2.0 * o.ss3 * o.sz2;
  rec.sl3 = -2.0 * o.ss3 * (o.sz3 - o.sz1);
  rec.sl4 = -2.0 * o.ss3 * (-21.0 - 9.0 * o.emsq) * zes;
  rec.sgh2 = 2.0 * o.ss4 * o.sz32;
  rec.sgh3 = 2.0 * o.ss4 * (o.sz33 - o.sz31);
  rec.sgh4 = -18.0 * o.ss4 * zes;
  rec.sh2 = -2.0 * o.ss2 * o.sz22;
  rec.sh3 = -2.0 * o.ss2 * (o.sz23 - o.sz21);

  // Lunar periodic coefficients.
  rec.ee2 = 2.0 * o.s1 * o.s6;
  rec.e3 = 2.0 * o.s1 * o.s7;
  rec.xi2 = 2.0 * o.s2 * o.z12;
  rec.xi3 = 2.0 * o.s2 * (o.z13 - o.z11);
  rec.xl2 = -2.0 * o.s3 * o.z2;
  rec.xl3 = -2.0 * o.s3 * (o.z3 - o.z1);
  rec.xl4 = -2.0 * o.s3 * (-21.0 - 9.0 * o.emsq) * zel;
  rec.xgh2 = 2.0 * o.s4 * o.z32;
  rec.xgh3 = 2.0 * o.s4 * (o.z33 - o.z31);
  rec.xgh4 = -18.0 * o.s4 * zel;
  rec.xh2 = -2.0 * o.s2 * o.z22;
  rec.xh3 = -2.0 * o.s2 * (o.z23 - o.z21);
}

// Adds the periodic lunar and solar disturbances at t minutes from epoch to the five elements in
// place. It needs the coefficients from computeDeepSpaceCommon and the epoch sines and cosines
// stored by prepareSgp4. When trig is given, it returns the sine and cosine of the new inclination
// and, if the low-inclination branch found them, of the node.
void applyDeepSpacePeriodics(const TYPE_SGP4REC& rec, double t, char init, double& ep,
                             double& inclp, double& nodep, double& argpp, double& mp,
                             char operationMode, DeepSpaceTrig* trig) {
  // prepareSgp4 calls this while the record's init is still 'y', so that call leaves the elements
  // and trig untouched. propagateSgp4 passes 'n' and gets the corrections.
  if (init != 'n') return;
  constexpr double zns = 1.19459e-5, zes = 0.01675, znl = 1.5835218e-4, zel = 0.0549;

  // zf = zm + 2 zes sin zm: its sine and cosine from those of zm.
  // zm = zmos + zns t and zmol + znl t from the sines and cosines at epoch.
  double sinzm, coszm;
  // The Sun's advance zns * t stays below 0.12 rad for about 10000 minutes and the Moon's for
  // about 758. Within those spans addAngle needs no library sine; beyond them it evaluates the
  // advance directly.
  addAngle(rec.sinZmos, rec.cosZmos, zns * t, sinzm, coszm);
  double sinzf, coszf;
  // Adds the first-order equation of the centre. The added angle is at most 0.0335 rad for the Sun
  // and 0.11 for the Moon, so both stay within the series range of addAngle.
  addAngle(sinzm, coszm, 2.0 * zes * sinzm, sinzf, coszf);
  // f2 and f3 equal -cos(2 zf) / 4 and -sin(2 zf) / 4. The coefficients ending in 2 and 3
  // therefore multiply terms at twice the body's frequency, and those ending in 4 multiply a term
  // at its basic frequency.
  double f2 = 0.5 * sinzf * sinzf - 0.25;
  double f3 = -0.5 * sinzf * coszf;
  const double ses = rec.se2 * f2 + rec.se3 * f3;
  const double sis = rec.si2 * f2 + rec.si3 * f3;
  const double sls = rec.sl2 * f2 + rec.sl3 * f3 + rec.sl4 * sinzf;
  const double sghs = rec.sgh2 * f2 + rec.sgh3 * f3 + rec.sgh4 * sinzf;
  const double shs = rec.sh2 * f2 + rec.sh3 * f3;

  addAngle(rec.sinZmol, rec.cosZmol, znl * t, sinzm, coszm);
  addAngle(sinzm, coszm, 2.0 * zel * sinzm, sinzf, coszf);
  f2 = 0.5 * sinzf * sinzf - 0.25;
  f3 = -0.5 * sinzf * coszf;
  const double sel = rec.ee2 * f2 + rec.e3 * f3;
  const double sil = rec.xi2 * f2 + rec.xi3 * f3;
  const double sll = rec.xl2 * f2 + rec.xl3 * f3 + rec.xl4 * sinzf;
  const double sghl = rec.xgh2 * f2 + rec.xgh3 * f3 + rec.xgh4 * sinzf;
  const double shll = rec.xh2 * f2 + rec.xh3 * f3;

  const double pe = ses + sel - rec.peo;
  const double pinc = sis + sil - rec.pinco;
  const double pl = sls + sll - rec.plo;
  double pgh = sghs + sghl - rec.pgho;
  double ph = shs + shll - rec.pho;

  // The inclination has to be updated first, because sinip, cosip and the choice of branch below
  // depend on the disturbed value.
  inclp = inclp + pinc;
  ep = ep + pe;
  // The inclination stays near its epoch value: its sine and cosine follow
  // from those at epoch.
  double sinip, cosip;
  addAngle(rec.sinio, rec.cosio, inclp - rec.inclo, sinip, cosip);
  if (trig) {
    trig->sinInclination = sinip;
    trig->cosInclination = cosip;
    // Cleared on every active call, so a node pair left from an earlier use of the same structure
    // is not mistaken for the current one.
    trig->nodeKnown = false;
  }

  // Above 0.2 rad (about 11.5 degrees) the node correction can be divided by sin i. For small
  // inclinations that quotient would grow without limit, so the other branch works with the
  // products of sin i and the node's sine and cosine.
  if (inclp >= 0.2) {
    ph = ph / sinip;
    // Uses ph after its division by sin i: it is now the node shift itself, and its projection cos
    // i * ph is taken out of the perigee correction.
    pgh = pgh - cosip * ph;
    argpp = argpp + pgh;
    nodep = nodep + ph;
    mp = mp + pl;
  } else {
    // Lyddane form near zero inclination.
    const double sinop = std::sin(nodep);
    const double cosop = std::cos(nodep);
    double alfdp = sinip * sinop;
    double betdp = sinip * cosop;
    const double dalf = ph * cosop + pinc * cosip * sinop;
    const double dbet = -ph * sinop + pinc * cosip * cosop;
    alfdp = alfdp + dalf;
    betdp = betdp + dbet;
    nodep = remainderOf(nodep, kTwoPi);
    // In mode 'a' the node is brought to a non-negative value before it enters xls. The other mode
    // keeps the sign of the remainder. Because the node is multiplied by cos i here, the two
    // choices are not interchangeable.
    if (nodep < 0.0 && operationMode == 'a') nodep += kTwoPi;
    double xls = mp + argpp + cosip * nodep;
    const double dls = pl + pgh - pinc * nodep * sinip;
    xls = xls + dls;
    const double xnoh = nodep;
    nodep = std::atan2(alfdp, betdp);
    const double radius = std::sqrt(alfdp * alfdp + betdp * betdp);
    // Normalising the vector gives the node's sine and cosine without another library call. If
    // both components are zero the direction is undefined, so nodeKnown stays false and the caller
    // computes the pair from the angle.
    if (trig && radius > 0.0) {
      trig->sinNode = alfdp / radius;
      trig->cosNode = betdp / radius;
      trig->nodeKnown = true;
    }
    if (nodep < 0.0 && operationMode == 'a') nodep += kTwoPi;
    // atan2 can return an angle a full turn away from the node used in xls. With xnoh = 3.1 and
    // nodep = -3.1 the gap is 6.2, so a turn is added and nodep becomes about 3.183. Without this,
    // cos i times a whole turn would leak into the perigee below.
    if (std::fabs(xnoh - nodep) > kPi) {
      if (nodep < xnoh)
        nodep += kTwoPi;
      else
        nodep -= kTwoPi;
    }
    mp = mp + pl;
    // Solves mp + argpp + cos i * nodep = xls for the perigee. It must come after the updates of
    // mp and nodep so that the disturbed mean longitude is kept.
    argpp = xls - mp - cosip * nodep;
  }
}

// Derives the steady lunar and solar rates of the elements, then classifies the orbit by its
// resonance with the Earth's rotation and prepares the integrator for it. It needs common from
// computeDeepSpaceCommon, and noUnkozai, gsto, mdot, nodedot and the epoch elements already in
// rec.
void initDeepSpaceResonance(TYPE_SGP4REC& rec, int gravityCode, const DeepSpaceCommon& c,
                            double t, double tc, double xpidot, double eccsq, double& em,
                            double& argpm, double& inclm, double& mm, double& nm,
                            double& nodem, double& dndt) {
  constexpr double q22 = 1.7891679e-6, q31 = 2.1460748e-6, q33 = 2.2123015e-7;
  constexpr double root22 = 1.7891679e-6, root44 = 7.3636953e-9, root54 = 2.1765803e-9;
  constexpr double root32 = 3.7393792e-7, root52 = 1.1428639e-7;
  constexpr double rptim = 0.0043752690880113;
  constexpr double znl = 1.5835218e-4, zns = 1.19459e-5;
  const double xke = sgp4Constants(gravityCode).xke;

  rec.irez = 0;
  // The limits on nm, in radians per minute, correspond to periods of 1200 to 1800 minutes; a
  // geostationary value of 0.004375 gives irez 1. The next test covers about 680 to 761 minutes,
  // but just for eccentricities of 0.5 or more. Other orbits keep irez 0.
  if (nm < 0.0052359877 && nm > 0.0034906585) rec.irez = 1;
  if (nm >= 8.26e-3 && nm <= 9.24e-3 && em >= 0.5) rec.irez = 2;

  const double sinim = c.sinim, cosim = c.cosim;
  double emsq = c.emsq;
  // True within 3 degrees of the equatorial plane: inclinations below 3 or above 177 degrees. The
  // node terms below are divided by sin i, so they are dropped there.
  const bool nearPolarExcluded = inclm < 5.2359877e-2 || inclm > 3.0892327765897933;

  // Solar terms.
  const double ses = c.ss1 * zns * c.ss5;
  const double sis = c.ss2 * zns * (c.sz11 + c.sz13);
  const double sls = -zns * c.ss3 * (c.sz1 + c.sz3 - 14.0 - 6.0 * emsq);
  const double sghs = c.ss4 * zns * (c.sz31 + c.sz33 - 6.0);
  double shs = -zns * c.ss2 * (c.sz21 + c.sz23);
  if (nearPolarExcluded) shs = 0.0;
  // Turns the term into a node rate, and the next line removes its projection from the perigee
  // rate. The zero test avoids a division by zero in an exactly equatorial orbit.
  if (sinim != 0.0) shs = shs / sinim;
  const double sgs = sghs - cosim * shs;

  // Lunar terms.
  rec.dedt = ses + c.s1 * znl * c.s5;
  rec.didt = sis + c.s2 * znl * (c.z11 + c.z13);
  rec.dmdt = sls - znl * c.s3 * (c.z1 + c.z3 - 14.0 - 6.0 * emsq);
  const double sghl = c.s4 * znl * (c.z31 + c.z33 - 6.0);
  double shll = -znl * c.s2 * (c.z21 + c.z23);
  if (nearPolarExcluded) shll = 0.0;
  rec.domdt = sgs + sghl;
  rec.dnodt = shs;
  if (sinim != 0.0) {
    rec.domdt = rec.domdt - cosim / sinim * shll;
    rec.dnodt = rec.dnodt + shll / sinim;
  }

  dndt = 0.0;
  const double theta = remainderOf(rec.gsto + tc * rptim, kTwoPi);
  em = em + rec.dedt * t;
  inclm = inclm + rec.didt * t;
  argpm = argpm + rec.domdt * t;
  nodem = nodem + rec.dnodt * t;
  mm = mm + rec.dmdt * t;

  // Without resonance the rates above are sufficient. integrateDeepSpaceSecular stops at the same
  // test, so it does not read the resonance fields set below.
  if (rec.irez == 0) return;
  // The reciprocal of the semi-major axis in Earth radii. Its powers scale the harmonics by
  // degree.
  const double aonv = std::pow(nm / xke, kTwoThirds);

  if (rec.irez == 2) {
    // Half-day resonance.
    const double cosisq = cosim * cosim;
    const double emo = em;
    // The eccentricity functions need the epoch eccentricity, so em and emsq are swapped for the
    // length of this block and restored at its end.
    em = rec.ecco;
    const double emsqo = emsq;
    emsq = eccsq;
    const double eoc = em * emsq;
    const double g201 = -0.306 - (em - 0.64) * 0.44;
    double g211, g310, g322, g410, g422, g520, g521, g532, g533;
    // The g terms are polynomial fits in eccentricity, split into ranges because one cubic does
    // not serve the whole span. The breaks differ: 0.65 for this group, 0.7 for g533, g521 and
    // g532, and a further one at 0.715 for g520. At e = 0.68 this block takes its second set, g520
    // its quadratic and g533 its first set.
    if (em <= 0.65) {
      g211 = 3.616 - 13.247 * em + 16.29 * emsq;
      g310 = -19.302 + 117.39 * em - 228.419 * emsq + 156.591 * eoc;
      g322 = -18.9068 + 109.7927 * em - 214.6334 * emsq + 146.5816 * eoc;
      g410 = -41.122 + 242.694 * em - 471.094 * emsq + 313.953 * eoc;
      g422 = -146.407 + 841.88 * em - 1629.014 * emsq + 1083.435 * eoc;
      g520 = -532.114 + 3017.977 * em - 5740.032 * emsq + 3708.276 * eoc;
    } else {
      g211 = -72.099 + 331.819 * em - 508.738 * emsq + 266.724 * eoc;
      g310 = -346.844 + 1582.851 * em - 2415.925 * emsq + 1246.113 * eoc;
      g322 = -342.585 + 1554.908 * em - 2366.899 * emsq + 1215.972 * eoc;
      g410 = -1052.797 + 4758.686 * em - 7193.992 * emsq + 3651.957 * eoc;
      g422 = -3581.69 + 16178.11 * em - 24462.77 * emsq + 12422.52 * eoc;
      if (em > 0.715)
        g520 = -5149.66 + 29936.92 * em - 54087.36 * emsq + 31324.56 * eoc;
      else
        g520 = 1464.74 - 4664.75 * em + 3763.64 * emsq;
    }
    if (em < 0.7) {
      g533 = -919.2277 + 4988.61 * em - 9064.77 * emsq + 5542.21 * eoc;
      g521 = -822.71072 + 4568.6173 * em - 8491.4146 * emsq + 5337.524 * eoc;
      g532 = -853.666 + 4690.25 * em - 8624.77 * emsq + 5341.4 * eoc;
    } else {
      g533 = -37995.78 + 161616.52 * em - 229838.2 * emsq + 109377.94 * eoc;
      g521 = -51752.104 + 218913.95 * em - 309468.16 * emsq + 146349.42 * eoc;
      g532 = -40023.88 + 170470.89 * em - 242699.48 * emsq + 115605.82 * eoc;
    }
    const double sini2 = sinim * sinim;
    const double f220 = 0.75 * (1.0 + 2.0 * cosim + cosisq);
    const double f221 = 1.5 * sini2;
    const double f321 = 1.875 * sinim * (1.0 - 2.0 * cosim - 3.0 * cosisq);
    const double f322 = -1.875 * sinim * (1.0 + 2.0 * cosim - 3.0 * cosisq);
    const double f441 = 35.0 * sini2 * f220;
    const double f442 = 39.375 * sini2 * sini2;
    const double f522 =
        9.84375 * sinim *
        (sini2 * (1.0 - 2.0 * cosim - 5.0 * cosisq) + 0.33333333 * (-2.0 + 4.0 * cosim + 6.0 * cosisq));
    const double f523 = sinim * (4.92187512 * sini2 * (-2.0 - 4.0 * cosim + 10.0 * cosisq) +
                                 6.56250012 * (1.0 + 2.0 * cosim - 3.0 * cosisq));
    const double f542 = 29.53125 * sinim *
                        (2.0 - 8.0 * cosim + cosisq * (-12.0 + 8.0 * cosim + 10.0 * cosisq));
    const double f543 = 29.53125 * sinim *
                        (-2.0 - 8.0 * cosim + cosisq * (12.0 + 8.0 * cosim - 10.0 * cosisq));
    const double xno2 = nm * nm;
    const double ainv2 = aonv * aonv;
    // temp1 starts with 1 / a^2 and gains a factor aonv for each higher degree, so the pairs must
    // stay in the order d22, d32, d44, d52 and d54. Moving one would give it the wrong power of
    // the axis.
    double temp1 = 3.0 * xno2 * ainv2;
    double temp = temp1 * root22;
    rec.d2201 = temp * f220 * g201;
    rec.d2211 = temp * f221 * g211;
    temp1 = temp1 * aonv;
    temp = temp1 * root32;
    rec.d3210 = temp * f321 * g310;
    rec.d3222 = temp * f322 * g322;
    temp1 = temp1 * aonv;
    temp = 2.0 * temp1 * root44;
    rec.d4410 = temp * f441 * g410;
    rec.d4422 = temp * f442 * g422;
    temp1 = temp1 * aonv;
    temp = temp1 * root52;
    rec.d5220 = temp * f522 * g520;
    rec.d5232 = temp * f523 * g532;
    temp = 2.0 * temp1 * root54;
    rec.d5421 = temp * f542 * g521;
    rec.d5433 = temp * f543 * g533;
    // The resonance angle is M + 2 node - 2 theta, the form for two revolutions a day. xfact is
    // its rate without the mean motion, so that the integrator can add the current xni to get the
    // full rate. integrateDeepSpaceSecular inverts this same definition.
    rec.xlamo = remainderOf(rec.mo + rec.nodeo + rec.nodeo - theta - theta, kTwoPi);
    rec.xfact = rec.mdot + rec.dmdt + 2.0 * (rec.nodedot + rec.dnodt - rptim) - rec.noUnkozai;
    em = emo;
    emsq = emsqo;
  }

  if (rec.irez == 1) {
    // One-day (synchronous) resonance.
    const double g200 = 1.0 + emsq * (-2.5 + 0.8125 * emsq);
    const double g310 = 1.0 + 2.0 * emsq;
    const double g300 = 1.0 + emsq * (-6.0 + 6.60937 * emsq);
    const double f220 = 0.75 * (1.0 + cosim) * (1.0 + cosim);
    const double f311 = 0.9375 * sinim * sinim * (1.0 + 3.0 * cosim) - 0.75 * (1.0 + cosim);
    double f330 = 1.0 + cosim;
    f330 = 1.875 * f330 * f330 * f330;
    // del1 first holds the factor shared by the three terms. del2 and del3 must be formed from it
    // before del1 is overwritten with its own final value.
    rec.del1 = 3.0 * nm * nm * aonv * aonv;
    rec.del2 = 2.0 * rec.del1 * f220 * g200 * q22;
    rec.del3 = 3.0 * rec.del1 * f330 * g300 * q33 * aonv;
    rec.del1 = rec.del1 * f311 * g310 * q31 * aonv;
    // For one revolution a day the angle is M + node + perigee - theta, and its rate includes the
    // perigee and node drift through xpidot, domdt and dnodt.
    rec.xlamo = remainderOf(rec.mo + rec.nodeo + rec.argpo - theta, kTwoPi);
    rec.xfact = rec.mdot + xpidot - rptim + rec.dmdt + rec.domdt + rec.dnodt - rec.noUnkozai;
  }

  // Places the integrator at epoch. An atime of zero also tells integrateDeepSpaceSecular to start
  // from xlamo and noUnkozai.
  rec.xli = rec.xlamo;
  rec.xni = rec.noUnkozai;
  rec.atime = 0.0;
  nm = rec.noUnkozai + dndt;
}

// Applies the steady lunar and solar rates, then for resonant orbits integrates the resonance
// angle and the mean motion to t. It keeps the last grid point in atime, xli and xni, so
// increasing times can continue from there. argpm and nodem must enter with their gravity drift
// included, because the mean anomaly is recovered from them.
void integrateDeepSpaceSecular(TYPE_SGP4REC& rec, double t, double tc, double& em,
                               double& argpm, double& inclm, double& mm, double& nodem,
                               double& dndt, double& nm) {
  constexpr double rptim = 0.0043752690880113;
  constexpr double stepp = 720.0, stepn = -720.0, step2 = 259200.0;

  dndt = 0.0;
  em = em + rec.dedt * t;
  inclm = inclm + rec.didt * t;
  argpm = argpm + rec.domdt * t;
  nodem = nodem + rec.dnodt * t;
  mm = mm + rec.dmdt * t;
  if (rec.irez == 0) return;

  const double theta = remainderOf(rec.gsto + tc * rptim, kTwoPi);
  // Restarts from epoch when t lies on the other side of epoch or nearer to it than the saved
  // point. With atime = 1440, t = 2000 continues and t = 1000 starts again. Both ways visit the
  // same 720-minute grid, so the result does not depend on the order of the requested times.
  if (rec.atime == 0.0 || t * rec.atime <= 0.0 || std::fabs(t) < std::fabs(rec.atime)) {
    rec.atime = 0.0;
    rec.xni = rec.noUnkozai;
    rec.xli = rec.xlamo;
  }
  const double delt = t > 0.0 ? stepp : stepn;

  double xndt = 0.0, xldot = 0.0, xnddt = 0.0, ft = 0.0;
  for (;;) {
    // The sines and cosines of the resonance arguments from those of the
    // longitude and the argument of perigee and their multiples.
    const Angle l1 = angleOf(rec.xli);
    const Angle l2 = add(l1, l1);
    if (rec.irez != 2) {
      const Angle l3 = add(l2, l1);
      const Angle a1 = subtract(l1, kFasx2), a2 = subtract(l2, kFasx4Twice),
                  a3 = subtract(l3, kFasx6Thrice);
      xndt = rec.del1 * a1.s + rec.del2 * a2.s + rec.del3 * a3.s;
      xldot = rec.xni + rec.xfact;
      // Derivative of xndt with respect to the angle, in which the terms in two and three times
      // the angle gain factors 2 and 3. Multiplying by xldot makes it a time derivative. The
      // half-day branch follows the same rule.
      xnddt = rec.del1 * a1.c + 2.0 * rec.del2 * a2.c + 3.0 * rec.del3 * a3.c;
      xnddt = xnddt * xldot;
    } else {
      // The half-day terms depend on the perigee as well, so it is carried to the integrator's
      // time atime, not to t.
      const Angle w1 = angleOf(rec.argpo + rec.argpdot * rec.atime);
      const Angle w2 = add(w1, w1);
      const Angle b1 = subtract(add(w2, l1), kG22), b2 = subtract(l1, kG22);
      const Angle b3 = subtract(add(w1, l1), kG32), b4 = subtract(subtract(l1, w1), kG32);
      const Angle b5 = subtract(add(w2, l2), kG44), b6 = subtract(l2, kG44);
      const Angle b7 = subtract(add(w1, l1), kG52), b8 = subtract(subtract(l1, w1), kG52);
      const Angle b9 = subtract(add(w1, l2), kG54), b10 = subtract(subtract(l2, w1), kG54);
      xndt = rec.d2201 * b1.s + rec.d2211 * b2.s + rec.d3210 * b3.s + rec.d3222 * b4.s +
             rec.d4410 * b5.s + rec.d4422 * b6.s + rec.d5220 * b7.s + rec.d5232 * b8.s +
             rec.d5421 * b9.s + rec.d5433 * b10.s;
      xldot = rec.xni + rec.xfact;
      xnddt = rec.d2201 * b1.c + rec.d2211 * b2.c + rec.d3210 * b3.c + rec.d3222 * b4.c +
              rec.d5220 * b7.c + rec.d5232 * b8.c +
              2.0 * (rec.d4410 * b5.c + rec.d4422 * b6.c + rec.d5421 * b9.c + rec.d5433 * b10.c);
      xnddt = xnddt * xldot;
    }
    // Takes full steps while at least 720 minutes remain; step2 is 720 squared over 2, the
    // second-order Taylor factor. For t = 2000 the grid goes 0, 720, 1440 and leaves ft = 560. For
    // t = -800 it makes one backward step and leaves -80.
    if (std::fabs(t - rec.atime) >= stepp) {
      rec.xli = rec.xli + xldot * delt + xndt * step2;
      rec.xni = rec.xni + xndt * delt + xnddt * step2;
      rec.atime = rec.atime + delt;
    } else {
      ft = t - rec.atime;
      break;
    }
  }

  // A second-order Taylor step covers the remaining ft minutes. It goes to nm and xl and not into
  // rec, so the saved state stays on the 720-minute grid.
  nm = rec.xni + xndt * ft + xnddt * ft * ft * 0.5;
  const double xl = rec.xli + xldot * ft + xndt * ft * ft * 0.5;
  // Undoes the definition of xlamo used by initDeepSpaceResonance, now with the node, perigee and
  // sidereal angle at t, which leaves the mean anomaly.
  if (rec.irez != 1)
    mm = xl - 2.0 * nodem + 2.0 * theta;
  else
    mm = xl - nodem - argpm + theta;
  dndt = nm - rec.noUnkozai;
  nm = rec.noUnkozai + dndt;
}

// Turns an element set into the coefficients that propagateSgp4 needs. Angles are in radians and
// the mean motion in radians per minute. rec.operationMode is an input here and must be set
// beforehand. The record then belongs to the given gravityCode and should be propagated with the
// same one.
void prepareSgp4(TYPE_SGP4REC& rec, int gravityCode, double bstar, double ecco, double epoch,
                 double argpo, double inclo, double mo, double noKozai, double nodeo,
                 int& errorCode) {
  errorCode = 0;
  rec.method = 'n';
  rec.bstar = bstar;
  rec.ecco = ecco;
  rec.argpo = argpo;
  rec.inclo = inclo;
  rec.mo = mo;
  rec.noKozai = noKozai;
  rec.nodeo = nodeo;
  const Sgp4Constants& c = gravityCode == SGP4_WGS84 ? kWgs84
                           : gravityCode == SGP4_WGS72 ? kWgs72
                                                       : kWgs72Old;
  const double radius = c.radiusKm, j2 = c.j2, j4 = c.j4, j3oj2 = c.j3oj2;

  // Default atmosphere parameters for the drag terms: a reference height of 78 km and the fourth
  // power of (120 - 78) km, both in Earth radii. Low perigees replace them further down.
  const double ss = 78.0 / radius + 1.0;
  const double qzms2ttemp = (120.0 - 78.0) / radius;
  const double qzms2t = qzms2ttemp * qzms2ttemp * qzms2ttemp * qzms2ttemp;

  // Marks the set-up as running, which makes the applyDeepSpacePeriodics call below return without
  // changing anything. It goes back to 'n' before the first propagation.
  rec.init = 'y';
  const double t = 0.0;
  Sgp4Auxiliaries aux;
  initSgp4Auxiliaries(gravityCode, ecco, epoch, inclo, noKozai, rec.operationMode, aux);
  rec.noUnkozai = aux.noUnkozai;
  rec.sinio = aux.sinio;
  rec.cosio = aux.cosio;
  // The epoch sines and cosines serve as references for angleNear and addAngle. They must stay in
  // step with argpo, nodeo and inclo, so changing an element by hand without a new set-up would
  // mix two orbits.
  rec.sinArgpo = std::sin(argpo);
  rec.cosArgpo = std::cos(argpo);
  rec.sinNodeo = std::sin(nodeo);
  rec.cosNodeo = std::cos(nodeo);
  rec.method = aux.method;
  rec.con41 = aux.con41;
  rec.gsto = aux.gsto;

  int setupCode = 0;
  // Held apart because propagateSgp4 clears errorCode when it starts; it is written back at the
  // end.
  if (aux.rp < 1.0) setupCode = 5;

  if (aux.omeosq >= 0.0 || rec.noUnkozai >= 0.0) {
    rec.isimp = 0;
    // A perigee below 220 km drops the higher-order drag terms, both here and in propagateSgp4,
    // which tests the same flag.
    if (aux.rp < 220.0 / radius + 1.0) rec.isimp = 1;
    double sfour = ss;
    double qzms24 = qzms2t;
    const double perige = (aux.rp - 1.0) * radius;
    // Below 156 km the reference height follows the perigee, down to a floor of 20 km. A perigee
    // of 130 km gives 52 km and q = 68 / radius; one of 90 km gives 20 km and q = 100 / radius.
    if (perige < 156.0) {
      sfour = perige - 78.0;
      if (perige <= 98.0) sfour = 20.0;
      const double q = (120.0 - sfour) / radius;
      qzms24 = q * q * q * q;
      sfour = sfour / radius + 1.0;
    }
    const double pinvsq = 1.0 / aux.posq;
    const double tsi = 1.0 / (aux.ao - sfour);
    rec.eta = aux.ao * ecco * tsi;
    const double etasq = rec.eta * rec.eta;
    const double eeta = ecco * rec.eta;
    const double psisq = std::fabs(1.0 - etasq);
    const double tsi2 = tsi * tsi;
    const double coef = qzms24 * tsi2 * tsi2;
    const double coef1 = coef / std::pow(psisq, 3.5);
    const double cc2 = coef1 * rec.noUnkozai *
                       (aux.ao * (1.0 + 1.5 * etasq + eeta * (4.0 + etasq)) +
                        0.375 * j2 * tsi / psisq * rec.con41 * (8.0 + 3.0 * etasq * (8.0 + etasq)));
    rec.cc1 = bstar * cc2;
    double cc3 = 0.0;
    // Divides by the eccentricity, so the term is left at zero for nearly circular orbits. xmcof
    // below has the same limit because eeta contains ecco.
    if (ecco > 1.0e-4) cc3 = -2.0 * coef * tsi * j3oj2 * rec.noUnkozai * aux.sinio / ecco;
    rec.x1mth2 = 1.0 - aux.cosio2;
    rec.cc4 = 2.0 * rec.noUnkozai * coef1 * aux.ao * aux.omeosq *
              (rec.eta * (2.0 + 0.5 * etasq) + ecco * (0.5 + 2.0 * etasq) -
               j2 * tsi / (aux.ao * psisq) *
                   (-3.0 * rec.con41 * (1.0 - 2.0 * eeta + etasq * (1.5 - 0.5 * eeta)) +
                    0.75 * rec.x1mth2 * (2.0 * etasq - eeta * (1.0 + etasq)) * std::cos(2.0 * argpo)));
    rec.cc5 = 2.0 * coef1 * aux.ao * aux.omeosq * (1.0 + 2.75 * (etasq + eeta) + eeta * etasq);
    const double cosio4 = aux.cosio2 * aux.cosio2;
    const double temp1 = 1.5 * j2 * pinvsq * rec.noUnkozai;
    const double temp2 = 0.5 * temp1 * j2 * pinvsq;
    const double temp3 = -0.46875 * j4 * pinvsq * pinvsq * rec.noUnkozai;
    rec.mdot = rec.noUnkozai + 0.5 * temp1 * aux.rteosq * rec.con41 +
               0.0625 * temp2 * aux.rteosq * (13.0 - 78.0 * aux.cosio2 + 137.0 * cosio4);
    rec.argpdot = -0.5 * temp1 * aux.con42 +
                  0.0625 * temp2 * (7.0 - 114.0 * aux.cosio2 + 395.0 * cosio4) +
                  temp3 * (3.0 - 36.0 * aux.cosio2 + 49.0 * cosio4);
    const double xhdot1 = -temp1 * aux.cosio;
    rec.nodedot = xhdot1 + (0.5 * temp2 * (4.0 - 19.0 * aux.cosio2) +
                            2.0 * temp3 * (3.0 - 7.0 * aux.cosio2)) *
                               aux.cosio;
    const double xpidot = rec.argpdot + rec.nodedot;
    rec.omgcof = bstar * cc3 * std::cos(argpo);
    rec.xmcof = 0.0;
    if (ecco > 1.0e-4) rec.xmcof = -kTwoThirds * coef * bstar / eeta;
    rec.nodecf = 3.5 * aux.omeosq * xhdot1 * rec.cc1;
    rec.t2cof = 1.5 * rec.cc1;
    if (std::fabs(aux.cosio + 1.0) > kXlcofGuard)
      rec.xlcof = -0.25 * j3oj2 * aux.sinio * (3.0 + 5.0 * aux.cosio) / (1.0 + aux.cosio);
    else
      rec.xlcof = -0.25 * j3oj2 * aux.sinio * (3.0 + 5.0 * aux.cosio) / kXlcofGuard;
    rec.aycof = -0.5 * j3oj2 * aux.sinio;
    const double delmotemp = 1.0 + rec.eta * std::cos(mo);
    // The cube of 1 + eta cos M at epoch. propagateSgp4 subtracts it, so the drag correction to
    // the mean anomaly starts from zero at epoch.
    rec.delmo = delmotemp * delmotemp * delmotemp;
    rec.sinmao = std::sin(mo);
    rec.x7thm1 = 7.0 * aux.cosio2 - 1.0;

    // A period of 225 minutes or more selects the deep-space branch. A mean motion of 0.065
    // rad/min gives 97 minutes and stays near-Earth; 0.004375 gives 1436 minutes and does not.
    if (kTwoPi / rec.noUnkozai >= 225.0) {
      rec.method = 'd';
      rec.isimp = 1;
      const double tc = 0.0;
      double inclm = inclo;
      DeepSpaceCommon common;
      // Must run before initDeepSpaceResonance, which reads common, and after the gravity rates
      // above, which that function reads from rec. The local element copies passed to the two
      // calls below are discarded; the lasting results are in rec.
      computeDeepSpaceCommon(rec, epoch, ecco, argpo, tc, inclo, nodeo, rec.noUnkozai, common);
      double ep = ecco, ip = inclo, np = nodeo, wp = argpo, mp = mo;
      applyDeepSpacePeriodics(rec, t, rec.init, ep, ip, np, wp, mp, rec.operationMode);
      double argpm = 0.0, nodem = 0.0, mm = 0.0;
      double em = common.em, nm = common.nm, dndt = 0.0;
      initDeepSpaceResonance(rec, gravityCode, common, t, tc, xpidot, aux.eccsq, em, argpm,
                             inclm, mm, nm, nodem, dndt);
    }

    // d2 to d4 and t3cof to t5cof are the higher powers of the drag expansion. They are computed
    // under the same flag that guards their use in propagateSgp4, so simplified orbits do not read
    // them.
    if (rec.isimp != 1) {
      const double cc1sq = rec.cc1 * rec.cc1;
      rec.d2 = 4.0 * aux.ao * tsi * cc1sq;
      const double temp = rec.d2 * tsi * rec.cc1 / 3.0;
      rec.d3 = (17.0 * aux.ao + sfour) * temp;
      rec.d4 = 0.5 * temp * aux.ao * tsi * (221.0 * aux.ao + 31.0 * sfour) * rec.cc1;
      rec.t3cof = rec.d2 + 2.0 * cc1sq;
      rec.t4cof = 0.25 * (3.0 * rec.d3 + rec.cc1 * (12.0 * rec.d2 + 10.0 * cc1sq));
      rec.t5cof = 0.2 * (3.0 * rec.d4 + 12.0 * rec.cc1 * rec.d3 + 6.0 * rec.d2 * rec.d2 +
                         15.0 * cc1sq * (2.0 * rec.d2 + cc1sq));
    }
  }

  const double kOverN = c.xke / rec.noUnkozai;
  // The semi-major axis before drag, stored with the gravity code it was computed for.
  // propagateSgp4 uses the same cube-root formula when it cannot reuse it, so both paths agree for
  // the same mean motion.
  rec.aoCached = std::cbrt(kOverN * kOverN);
  rec.aoGravityCode = gravityCode;
  rec.init = 'n';
  double r[3] = {0, 0, 0}, v[3] = {0, 0, 0};
  // Propagates to epoch so that elements the model rejects are reported at set-up. The position
  // and velocity are discarded, but for deep-space orbits the call also fills the
  // inclination-dependent fields of rec.
  propagateSgp4(rec, gravityCode, 0.0, r, v, errorCode);
  // A sub-orbital epoch is reported whatever the state at epoch gives.
  if (setupCode != 0) errorCode = setupCode;
}

// Sets up the shared record, so an orbit prepared there earlier is lost.
void prepareSgp4(int gravityCode, double bstar, double ecco, double epoch, double argpo,
                 double inclo, double mo, double noKozai, double nodeo, int& errorCode) {
  prepareSgp4(sgp4Record(), gravityCode, bstar, ecco, epoch, argpo, inclo, mo, noKozai, nodeo,
              errorCode);
}

// Computes position in km and velocity in km/s at tsince minutes from epoch, through secular
// drift, periodic corrections, Kepler's equation and the short-period terms. Codes 1 to 4 return
// before r and v are written, so the arrays keep their old contents. For deep-space orbits rec is
// modified, so such a record should not be propagated by two threads at once.
void propagateSgp4(TYPE_SGP4REC& rec, int gravityCode, double tsince, double r[3], double v[3],
                   int& errorCode) {
  errorCode = 0;
  const Sgp4Constants& c = gravityCode == SGP4_WGS84 ? kWgs84
                           : gravityCode == SGP4_WGS72 ? kWgs72
                                                       : kWgs72Old;
  const double radius = c.radiusKm, xke = c.xke, j2 = c.j2, j3oj2 = c.j3oj2;
  // Converts Earth radii per minute, scaled by xke, to km/s.
  const double vkmpersec = radius * xke / 60.0;
  const double t = tsince;

  // Secular gravity and atmospheric drag.
  const double xmdf = rec.mo + rec.mdot * t;
  const double argpdf = rec.argpo + rec.argpdot * t;
  const double nodedf = rec.nodeo + rec.nodedot * t;
  double argpm = argpdf;
  double mm = xmdf;
  const double t2 = t * t;
  double nodem = nodedf + rec.nodecf * t2;
  // tempa, tempe and templ collect the drag effects on the axis, eccentricity and mean longitude.
  // At t = 0 they are 1, 0 and 0, so the epoch elements come through unchanged.
  double tempa = 1.0 - rec.cc1 * t;
  double tempe = rec.bstar * rec.cc4 * t;
  double templ = rec.t2cof * t2;

  if (rec.isimp != 1) {
    const double delomg = rec.omgcof * t;
    const double sinXmdf = std::sin(xmdf), cosXmdf = std::cos(xmdf);
    const double delmtemp = 1.0 + rec.eta * cosXmdf;
    const double delm = rec.xmcof * (delmtemp * delmtemp * delmtemp - rec.delmo);
    const double temp = delomg + delm;
    // The drag correction is added to the mean anomaly and taken from the perigee, so their sum is
    // unchanged.
    mm = xmdf + temp;
    argpm = argpdf - temp;
    const double t3 = t2 * t;
    const double t4 = t3 * t;
    tempa = tempa - rec.d2 * t2 - rec.d3 * t3 - rec.d4 * t4;
    double sinMm, cosMm;
    addAngle(sinXmdf, cosXmdf, temp, sinMm, cosMm);
    tempe = tempe + rec.bstar * rec.cc5 * (sinMm - rec.sinmao);
    templ = templ + rec.t3cof * t3 + t4 * (rec.t4cof + t * rec.t5cof);
  }

  double nm = rec.noUnkozai;
  double em = rec.ecco;
  double inclm = rec.inclo;
  if (rec.method == 'd') {
    double dndt = 0.0;
    integrateDeepSpaceSecular(rec, t, t, em, argpm, inclm, mm, nodem, dndt, nm);
  }

  // The tests are written so that a value that is not a number fails them.
  if (!(nm > 0.0)) {
    errorCode = 2;
    return;
  }
  // (ke/n)^(2/3) and ke/a^1.5 through cube roots and square roots.
  // Near the Earth n is the set-up's: (ke/n)^(2/3) is kept from the set-up.
  double aFactor;
  // Exact equality is intended: nm was copied from rec.noUnkozai, and only the resonance
  // integration changes it. The gravity code is compared as well, because the stored axis depends
  // on xke.
  if (nm == rec.noUnkozai && rec.aoGravityCode == gravityCode) {
    aFactor = rec.aoCached;
  } else {
    const double kOverN = xke / nm;
    aFactor = std::cbrt(kOverN * kOverN);
  }
  const double am = aFactor * tempa * tempa;
  // Drag has changed the axis, so the mean motion is recomputed to match it before the velocity
  // terms use it.
  nm = xke / (am * std::sqrt(am));
  em = em - tempe;

  // Rejects an eccentricity of 1 or more or below -0.001, and an axis under 0.95 Earth radii.
  // Slightly negative eccentricities are let through and raised to 1e-6 below.
  if (!(em < 1.0) || em < -0.001 || !(am >= kMinSemiMajorAxis)) {
    errorCode = 1;
    return;
  }
  if (em < 1.0e-6) em = 1.0e-6;
  mm = mm + rec.noUnkozai * templ;
  // The sum is formed before the angles are reduced, and the mean anomaly is then recovered from
  // the reduced values. This keeps the four angles consistent up to whole turns.
  double xlm = mm + argpm + nodem;
  nodem = remainderTwoPi(nodem);
  argpm = remainderTwoPi(argpm);
  xlm = remainderTwoPi(xlm);
  mm = remainderTwoPi(xlm - argpm - nodem);

  double ep = em, xincp = inclm, argpp = argpm, nodep = nodem, mp = mm;
  double sinip, cosip;
  DeepSpaceTrig trig;
  if (rec.method == 'd') {
    applyDeepSpacePeriodics(rec, t, 'n', ep, xincp, nodep, argpp, mp, rec.operationMode, &trig);
    sinip = trig.sinInclination;
    cosip = trig.cosInclination;
    // An inclination of -i describes the same plane as +i with the node turned by pi and the
    // perigee turned back by pi. The stored sines and cosines have to follow: sin i and both node
    // values change sign, and cos i does not.
    if (xincp < 0.0) {
      xincp = -xincp;
      sinip = -sinip;
      nodep = nodep + kPi;
      trig.sinNode = -trig.sinNode;
      trig.cosNode = -trig.cosNode;
      argpp = argpp - kPi;
    }
    if (!(ep >= 0.0 && ep <= 1.0)) {
      errorCode = 3;
      return;
    }
    // These two coefficients depend on the inclination, which the periodic terms have just
    // changed, so the values from the set-up no longer apply. Near-Earth orbits keep theirs.
    rec.aycof = -0.5 * j3oj2 * sinip;
    if (std::fabs(cosip + 1.0) > kXlcofGuard)
      rec.xlcof = -0.25 * j3oj2 * sinip * (3.0 + 5.0 * cosip) / (1.0 + cosip);
    else
      rec.xlcof = -0.25 * j3oj2 * sinip * (3.0 + 5.0 * cosip) / kXlcofGuard;
  } else {
    sinip = rec.sinio;
    cosip = rec.cosio;
  }

  // Long-period periodics.
  // The perigee and the node move slowly from their epoch values.
  double sinArgp, cosArgp;
  angleNear(rec.sinArgpo, rec.cosArgpo, rec.argpo, argpp, sinArgp, cosArgp);
  // axnl and aynl are e cos(perigee) and e sin(perigee) plus the long-period term. Working with
  // these components avoids dividing by a small eccentricity.
  const double axnl = ep * cosArgp;
  double temp = 1.0 / (am * (1.0 - ep * ep));
  const double aynl = ep * sinArgp + temp * rec.aycof;
  const double xl = mp + argpp + nodep + temp * rec.xlcof * axnl;

  // Kepler's equation in the long-period variables.
  const double u = remainderTwoPi(xl - nodep);
  // The sine and cosine of each new iterate follow from the previous ones
  // and the step.
  double eo1 = u;
  double sineo1 = std::sin(eo1), coseo1 = std::cos(eo1);
  for (int iteration = 0; iteration < 10; ++iteration) {
    double step = 1.0 - coseo1 * axnl - sineo1 * aynl;
    // Newton's step for Kepler's equation. Limiting it to 1 rad on the next line keeps an early
    // iterate from overshooting at high eccentricity, where the divisor can be small.
    step = (u - aynl * coseo1 + axnl * sineo1 - eo1) / step;
    if (std::fabs(step) > 1.0) step = step > 0.0 ? 1.0 : -1.0;
    eo1 = eo1 + step;
    // Leaves after eo1 has moved but before its sine and cosine do. On convergence they are
    // therefore off by less than 1e-12, and the code below reads them and not eo1. Ten rounds are
    // the limit.
    if (std::fabs(step) < 1.0e-12 || iteration == 9) break;
    addAngle(sineo1, coseo1, step, sineo1, coseo1);
  }

  // Short-period preliminary quantities.
  const double ecose = axnl * coseo1 + aynl * sineo1;
  const double esine = axnl * sineo1 - aynl * coseo1;
  const double el2 = axnl * axnl + aynl * aynl;
  // The semi-latus rectum turns negative when the long-period terms push the combined eccentricity
  // el2 above 1. The test below then returns code 4 before square roots of pl and 1 - el2 are
  // taken.
  const double pl = am * (1.0 - el2);
  if (!(pl >= 0.0)) {
    errorCode = 4;
    return;
  }
  const double rl = am * (1.0 - ecose);
  const double inverseRl = 1.0 / rl;
  const double rdotl = std::sqrt(am) * esine * inverseRl;
  const double rvdotl = std::sqrt(pl) * inverseRl;
  const double betal = std::sqrt(1.0 - el2);
  temp = esine / (1.0 + betal);
  const double amOverRl = am * inverseRl;
  const double sinu = amOverRl * (sineo1 - aynl - axnl * temp);
  const double cosu = amOverRl * (coseo1 - axnl + aynl * temp);
  const double sin2u = (cosu + cosu) * sinu;
  const double cos2u = 1.0 - 2.0 * sinu * sinu;
  temp = 1.0 / pl;
  const double temp1 = 0.5 * j2 * temp;
  const double temp2 = temp1 * temp;

  if (rec.method == 'd') {
    const double cosisq = cosip * cosip;
    // Recomputed from the disturbed inclination, as with aycof above, because the short-period
    // terms that follow use them.
    rec.con41 = 3.0 * cosisq - 1.0;
    rec.x1mth2 = 1.0 - cosisq;
    rec.x7thm1 = 7.0 * cosisq - 1.0;
  }
  const double mrt = rl * (1.0 - 1.5 * temp2 * betal * rec.con41) +
                     0.5 * temp1 * rec.x1mth2 * cos2u;
  // su = u - 0.25 temp2 x7thm1 sin 2u, xinc = xincp + 1.5 temp2 cos i sin i
  // cos 2u: their sines and cosines follow from those of u and of xincp.
  const double deltaU = -0.25 * temp2 * rec.x7thm1 * sin2u;
  const double xnode = nodep + 1.5 * temp2 * cosip * sin2u;
  const double deltaI = 1.5 * temp2 * cosip * sinip * cos2u;
  const double nmOverXke = nm * temp1 / xke;
  const double mvt = rdotl - nmOverXke * rec.x1mth2 * sin2u;
  const double rvdot = rvdotl + nmOverXke * (rec.x1mth2 * cos2u + 1.5 * rec.con41);

  // Orientation vectors.
  const double unitU = 1.0 / std::sqrt(sinu * sinu + cosu * cosu);
  double sinsu, cossu, sini, cosi;
  addAngle(sinu * unitU, cosu * unitU, deltaU, sinsu, cossu);
  addAngle(sinip, cosip, deltaI, sini, cosi);
  double snod, cnod;
  // When the low-inclination branch supplied the node's sine and cosine, just the short-period
  // shift xnode - nodep has to be added. nodep and the pair were turned by pi together above, so
  // they still match.
  if (trig.nodeKnown) {
    addAngle(trig.sinNode, trig.cosNode, xnode - nodep, snod, cnod);
  } else {
    angleNear(rec.sinNodeo, rec.cosNodeo, rec.nodeo, xnode, snod, cnod);
  }
  const double xmx = -snod * cosi;
  const double xmy = cnod * cosi;
  // u is the unit vector towards the satellite and v the one at right angles to it in the orbital
  // plane, along the motion. Position lies along u, and the velocity combines mvt along u with
  // rvdot along v.
  const double ux = xmx * sinsu + cnod * cossu;
  const double uy = xmy * sinsu + snod * cossu;
  const double uz = sini * sinsu;
  const double vx = xmx * cossu - cnod * sinsu;
  const double vy = xmy * cossu - snod * sinsu;
  const double vz = sini * cossu;

  const double mr = mrt * radius;
  r[0] = mr * ux;
  r[1] = mr * uy;
  r[2] = mr * uz;
  v[0] = (mvt * ux + rvdot * vx) * vkmpersec;
  v[1] = (mvt * uy + rvdot * vy) * vkmpersec;
  v[2] = (mvt * uz + rvdot * vz) * vkmpersec;

  // A radius under one Earth radius is reported after r and v have been filled, so with code 6 the
  // arrays do hold the computed state.
  if (mrt < 1.0) errorCode = 6;
}

// Propagates the orbit last prepared in the shared record, so the matching prepareSgp4 overload
// has to be called first.
void propagateSgp4(int gravityCode, double tsince, double r[3], double v[3], int& errorCode) {
  propagateSgp4(sgp4Record(), gravityCode, tsince, r, v, errorCode);
}

}  // namespace astro

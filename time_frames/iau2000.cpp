// time_frames/iau2000.cpp
#include "time_frames/iau2000.h"

#include <cmath>

#include "time_frames/phasor.h"
#include "time_frames/time.h"
#include "core/units.h"

namespace astro {

namespace {

// Evaluates the polynomials and series of the models and turns their angles into rotation
// matrices, each call working from its arguments alone. Sidereal time builds up in layers:
// calGST2000 takes calGMST2000, which starts from calERA2000, and adds the nutation part and
// calEECT2000. Nutation is not computed inside the functions that use it: the caller passes dpsi
// and deps, for instance from calNutation2000B, evaluated at the same TT. calC2T2000 joins the
// matrices last, and its theta must suit its Q: the Earth rotation angle with calC2IfromXYS,
// apparent sidereal time with calNPB2000.
constexpr double kTwoPi = TWO_PI;
constexpr double DAS2R = 4.84813681109536e-06;
constexpr double kJ2000 = 2451545.0;
// One full turn. Arguments are reduced by it while still in arcseconds, so the conversion to
// radians acts on a value below one turn.
constexpr double kTurnArcseconds = 1296000.0;

// One luni-solar term of the IAU 2000B nutation (McCarthy and Luzum 2003):
// multipliers of l, l', F, D, Omega; in 0.1 microarcsecond the longitude
// coefficients (sine, its rate per century, cosine) and the obliquity
// coefficients (cosine, its rate, sine).
struct Term2000B {
  // Each multiplier must lie within -4 .. 4, since combination uses it as an index into the nine
  // stored powers of an angle.
  int multipliers[5];
  // The leading ps of -172064161 stands for -17.2064161 arcseconds, or about -8.342e-5 rad after
  // the scaling in calNutation2000B.
  double ps, pst, pc, ec, ect, es;
};

// The 77 terms, largest first.
// clang-format off
constexpr Term2000B kNutation2000B[77] = {
    {{0, 0, 0, 0, 1}, -172064161, -174666, 33386, 92052331, 9086, 15377},
    {{0, 0, 2, -2, 2}, -13170906, -1675, -13696, 5730336, -3015, -4587},
    {{0, 0, 2, 0, 2}, -2276413, -234, 2796, 978459, -485, 1374},
    {{0, 0, 0, 0, 2}, 2074554, 207, -698, -897492, 470, -291},
    {{0, 1, 0, 0, 0}, 1475877, -3633, 11817, 73871, -184, -1924},
    {{0, 1, 2, -2, 2}, -516821, 1226, -524, 224386, -677, -174},
    {{1, 0, 0, 0, 0}, 711159, 73, -872, -6750, 0, 358},
    {{0, 0, 2, 0, 1}, -387298, -367, 380, 200728, 18, 318},
    {{1, 0, 2, 0, 2}, -301461, -36, 816, 129025, -63, 367},
    {{0, -1, 2, -2, 2}, 215829, -494, 111, -95929, 299, 132},
    {{0, 0, 2, -2, 1}, 128227, 137, 181, -68982, -9, 39},
    {{-1, 0, 2, 0, 2}, 123457, 11, 19, -53311, 32, -4},
    {{1, 0, 0, -2, 0}, -156994, -10, -168, -1235, 0, -82},
    {{1, 0, 0, 0, 1}, 63110, 63, 27, -33228, 0, -9},
    {{-1, 0, 0, 0, 1}, -57976, -63, -189, 31429, 0, -75},
    {{-1, 0, 2, 2, 2}, -59641, -11, 149, 25543, -11, 66},
    {{1, 0, 2, 0, 1}, -51613, -42, 129, 26366, 0, 78},
    {{-2, 0, 2, 0, 1}, 45893, 50, 31, -24236, -10, 20},
    {{0, 0, 0, 2, 0}, 63384, 11, -150, -1220, 0, 29},
    {{0, 0, 2, 2, 2}, -38571, -1, 158, 16452, -11, 68},
    {{2, 0, 0, -2, 0}, 47722, 0, -18, 477, 0, 25},
    {{0, -2, 2, -2, 2}, 32481, 0, 0, -13870, 0, 0},
    {{2, 0, 2, 0, 2}, -31046, -1, 131, 13238, -11, 59},
    {{1, 0, 2, -2, 2}, 28593, 0, -1, -12338, 10, -3},
    {{-1, 0, 2, 0, 1}, 20441, 21, 10, -10758, 0, -3},
    {{2, 0, 0, 0, 0}, 29243, 0, -74, -609, 0, 13},
    {{0, 0, 2, 0, 0}, 25887, 0, -66, -550, 0, 11},
    {{-1, 0, 0, 2, 1}, 15164, 10, 11, -8001, 0, -1},
    {{0, 2, 2, -2, 2}, -15794, 72, -16, 6850, -42, -5},
    {{0, 1, 0, 0, 1}, -14053, -25, 79, 8551, -2, -45},
    {{0, 0, 2, -2, 0}, -21783, 0, 13, -167, 0, -13},
    {{1, 0, 0, -2, 1}, -12873, -10, -37, 6953, 0, -14},
    {{0, -1, 0, 0, 1}, -12654, 11, 63, 6415, 0, 26},
    {{0, 2, 0, 0, 0}, 16707, -85, -10, 168, -1, 10},
    {{-1, 0, 2, 2, 1}, -10204, 0, 25, 5222, 0, 15},
    {{2, 0, -2, 0, 0}, 11024, 0, -14, 104, 0, -2},
    {{1, 0, 2, 2, 2}, -7691, 0, 44, 3268, 0, 19},
    {{0, 1, 2, 0, 2}, 7566, -21, -11, -3250, 0, -5},
    {{0, -1, 2, 0, 2}, -7141, 21, 8, 3070, 0, 4},
    {{0, 0, 2, 2, 1}, -6637, -11, 25, 3353, 0, 14},
    {{0, 0, 0, 2, 1}, -6302, -11, 2, 3272, 0, 4},
    {{2, 0, 2, -2, 2}, 6443, 0, -7, -2768, 0, -4},
    {{1, 0, 2, -2, 1}, 5800, 10, 2, -3045, 0, -1},
    {{-2, 0, 0, 2, 1}, -5774, -11, -15, 3041, 0, -5},
    {{2, 0, 2, 0, 1}, -5350, 0, 21, 2695, 0, 12},
    {{0, 0, 0, -2, 1}, -4940, -11, -21, 2720, 0, -9},
    {{0, -1, 2, -2, 1}, -4752, -11, -3, 2719, 0, -3},
    {{1, 1, 0, -2, 0}, -7350, 0, -8, -51, 0, -4},
    {{1, 0, 0, 2, 0}, 6579, 0, -24, -199, 0, 2},
    {{2, 0, 0, -2, 1}, 4065, 0, 6, -2206, 0, 1},
    {{0, 1, 2, -2, 1}, 3579, 0, 5, -1900, 0, 1},
    {{1, -1, 0, 0, 0}, 4725, 0, -6, -41, 0, 3},
    {{1, 0, 0, -1, 0}, -4026, 0, -353, -553, 0, 139},
    {{0, 1, 0, -2, 0}, -4348, 0, -10, -81, 0, -2},
    {{-2, 0, 2, 0, 2}, -3075, 0, -2, 1313, 0, -1},
    {{0, 0, 0, 1, 0}, -4230, 0, 5, -20, 0, -2},
    {{3, 0, 2, 0, 2}, -2904, 0, 15, 1233, 0, 7},
    {{1, -1, 2, 0, 2}, -2878, 0, 8, 1232, 0, 4},
    {{1, 0, -2, 0, 0}, 4056, 0, 5, 40, 0, 2},
    {{-1, -1, 2, 2, 2}, -2819, 0, 7, 1207, 0, 3},
    {{0, -1, 2, 2, 2}, -2647, 0, 11, 1129, 0, 5},
    {{-2, 0, 0, 0, 1}, -2294, 0, -10, 1266, 0, -4},
    {{1, 1, 2, 0, 2}, 2481, 0, -7, -1062, 0, -3},
    {{1, 0, 2, 0, 0}, 3339, 0, -13, -107, 0, 1},
    {{1, 1, 0, 0, 0}, -3389, 0, 5, 35, 0, -2},
    {{2, 0, 0, 0, 1}, 2179, 0, -2, -1129, 0, -2},
    {{1, -1, 0, -1, 0}, -3276, 0, 1, -9, 0, 0},
    {{-1, 0, 2, -2, 1}, -1987, 0, -6, 1073, 0, -2},
    {{1, 0, 0, 0, 2}, -1981, 0, 0, 854, 0, 0},
    {{0, 0, 2, 1, 2}, 1660, 0, -5, -710, 0, -2},
    {{-1, 0, 2, 4, 2}, -1521, 0, 9, 647, 0, 4},
    {{-1, 0, 0, 0, 2}, 1405, 0, 4, -610, 0, 2},
    {{-1, 1, 0, 1, 1}, 1314, 0, 0, -700, 0, 0},
    {{1, 0, 2, 2, 1}, -1331, 0, 8, 663, 0, 4},
    {{-2, 0, 2, 2, 2}, 1383, 0, -2, -594, 0, -2},
    {{0, -2, 2, -2, 1}, -1283, 0, 0, 672, 0, 0},
    {{1, 1, 2, -2, 2}, 1290, 0, 0, -556, 0, 0},
};
// clang-format on

// One term of the complementary terms of the equation of the equinoxes
// (IERS Conventions 2003): multipliers of l, l', F, D, Omega, the mean
// longitudes of Venus and of the Earth and the general precession in
// longitude; sine and cosine coefficients in microarcseconds.
struct TermEECT {
  // These multipliers reach 12 and -13, beyond the range of PhasorPowers, so calEECT2000 sums the
  // angle and calls sin and cos for it directly.
  int multipliers[8];
  double sine, cosine;
};

// clang-format off
constexpr TermEECT kComplementaryTerms[33] = {
    {{0, 0, 0, 0, 1, 0, 0, 0}, 2640.96, -0.39},
    {{0, 0, 0, 0, 2, 0, 0, 0}, 63.52, -0.02},
    {{0, 0, 2, -2, 3, 0, 0, 0}, 11.75, 0.01},
    {{0, 0, 2, -2, 1, 0, 0, 0}, 11.21, 0.01},
    {{0, 0, 2, -2, 2, 0, 0, 0}, -4.55, 0.00},
    {{0, 0, 2, 0, 3, 0, 0, 0}, 2.02, 0.00},
    {{0, 0, 2, 0, 1, 0, 0, 0}, 1.98, 0.00},
    {{0, 0, 0, 0, 3, 0, 0, 0}, -1.72, 0.00},
    {{0, 1, 0, 0, 1, 0, 0, 0}, -1.41, -0.01},
    {{0, 1, 0, 0, -1, 0, 0, 0}, -1.26, -0.01},
    {{1, 0, 0, 0, -1, 0, 0, 0}, -0.63, 0.00},
    {{1, 0, 0, 0, 1, 0, 0, 0}, -0.63, 0.00},
    {{0, 1, 2, -2, 3, 0, 0, 0}, 0.46, 0.00},
    {{0, 1, 2, -2, 1, 0, 0, 0}, 0.45, 0.00},
    {{0, 0, 4, -4, 4, 0, 0, 0}, 0.36, 0.00},
    {{0, 0, 1, -1, 1, -8, 12, 0}, -0.24, -0.12},
    {{0, 0, 2, 0, 0, 0, 0, 0}, 0.32, 0.00},
    {{0, 0, 2, 0, 2, 0, 0, 0}, 0.28, 0.00},
    {{1, 0, 2, 0, 3, 0, 0, 0}, 0.27, 0.00},
    {{1, 0, 2, 0, 1, 0, 0, 0}, 0.26, 0.00},
    {{0, 0, 2, -2, 0, 0, 0, 0}, -0.21, 0.00},
    {{0, 1, -2, 2, -3, 0, 0, 0}, 0.19, 0.00},
    {{0, 1, -2, 2, -1, 0, 0, 0}, 0.18, 0.00},
    {{0, 0, 0, 0, 0, 8, -13, -1}, -0.10, 0.05},
    {{0, 0, 0, 2, 0, 0, 0, 0}, 0.15, 0.00},
    {{2, 0, -2, 0, -1, 0, 0, 0}, -0.14, 0.00},
    {{1, 0, 0, -2, 1, 0, 0, 0}, 0.14, 0.00},
    {{0, 1, 2, -2, 2, 0, 0, 0}, -0.14, 0.00},
    {{1, 0, 0, -2, -1, 0, 0, 0}, 0.14, 0.00},
    {{0, 0, 4, -2, 4, 0, 0, 0}, 0.13, 0.00},
    {{0, 0, 2, -2, 4, 0, 0, 0}, -0.11, 0.00},
    {{1, 0, -2, 0, -3, 0, 0, 0}, 0.11, 0.00},
    {{1, 0, -2, 0, -1, 0, 0, 0}, 0.11, 0.00},
};
// clang-format on

// The luni-solar arguments of the IERS Conventions 2003 (to t^4), radians.
double argumentArcseconds(double c0, double c1, double c2, double c3, double c4, double t) {
  // Horner evaluation, c0 to c4 in arcseconds and t in Julian centuries. fmod keeps the sign, so a
  // result may be negative; that is harmless because it feeds only sines and cosines.
  return std::fmod(c0 + t * (c1 + t * (c2 + t * (c3 + t * c4))), kTurnArcseconds) * DAS2R;
}

// epsA' of the equation of the equinoxes.
double obliquityForEquinoxes(double t) {
  // Shared by calEqEquinox2000 and calGST2000, so the equinox term of both uses the same cosine.
  // It differs slightly from epsA of calPrecession2000, whose linear rate sums to -46.84024.
  return (84381.448 + t * (-46.8402 + t * (-0.00059 + t * 0.001813))) * DAS2R;
}

}  // namespace

void calPrecession2000(double d1, double d2, Precession2000& p) {
  const double t = julianCenturiesJD(d1, d2);
  // Both products are already multiplied by t, so they are arcseconds and not rates: at t = 0.25
  // this one is -0.0749 arcseconds. They correct psiA, omegaA and epsA; chiA takes no correction.
  const double dpsiRate = -0.29965 * t;
  const double depsRate = -0.02524 * t;
  // Already in radians. omegaA and epsA start from it, so at t = 0 both equal eps0 while chiA and
  // psiA are zero, and the precession part of calNPB2000 cancels.
  p.eps0 = 0.40909280422232897;
  // The common factor t stands outside the bracket: at t = 1 the sum is 10.5526 - 2.38064 -
  // 0.001125 = 8.170835 arcseconds.
  p.chiA = (10.5526 + (-2.38064 - 0.001125 * t) * t) * t * DAS2R;
  p.psiA = ((5038.7784 + (-1.07259 - 0.001147 * t) * t) * t + dpsiRate) * DAS2R;
  p.omegaA = p.eps0 + ((0.05127 - 0.007726 * t) * t * t + depsRate) * DAS2R;
  p.epsA = p.eps0 + ((-46.815 + (-0.00059 + 0.001813 * t) * t) * t + depsRate) * DAS2R;
  // The bias values are constants in radians, the same at every date. calNPB2000 reads only
  // depsBias from here and holds the other two bias rotations as its own numbers, so a change here
  // must be carried over there.
  p.dpsiBias = -2.0253091528350866e-07;
  p.depsBias = -3.3060414542221477e-08;
  p.draBias = -7.078279744199226e-08;
}

void calPrecession2000(double d1, double d2, double& chiA, double& omegaA, double& psiA,
                       double& epsA, double& eps0, double& depsBias, double& dpsiBias,
                       double& draBias) {
  Precession2000 p;
  calPrecession2000(d1, d2, p);
  chiA = p.chiA;
  omegaA = p.omegaA;
  psiA = p.psiA;
  epsA = p.epsA;
  eps0 = p.eps0;
  depsBias = p.depsBias;
  dpsiBias = p.dpsiBias;
  draBias = p.draBias;
}

void calNutation2000B(double d1, double d2, double& dpsi, double& deps) {
  const double t = julianCenturiesJD(d1, d2);
  // Linear forms of l, l', F, D and Omega, in the order of the multipliers. The reduction comes
  // before the scaling: at t = 0.25 the first is 429964849.05 arcseconds, which is 331 turns and
  // 988849.05 arcseconds, or 4.7941 rad.
  const double args[5] = {std::fmod(485868.249036 + 1717915923.2178 * t, kTurnArcseconds) * DAS2R,
                          std::fmod(1287104.79305 + 129596581.0481 * t, kTurnArcseconds) * DAS2R,
                          std::fmod(335779.526232 + 1739527262.8478 * t, kTurnArcseconds) * DAS2R,
                          std::fmod(1072260.70369 + 1602961601.2090 * t, kTurnArcseconds) * DAS2R,
                          std::fmod(450160.398036 - 6962890.5431 * t, kTurnArcseconds) * DAS2R};
  double sumPsi = 0.0, sumEps = 0.0;
  // From the smallest terms up.
  const PhasorPowers powers[5] = {PhasorPowers(args[0]), PhasorPowers(args[1]),
                                  PhasorPowers(args[2]), PhasorPowers(args[3]),
                                  PhasorPowers(args[4])};
  // Small terms are added first so that less of them is lost to rounding against the large ones.
  // The start index is the table size less one and must follow any change of the table.
  for (int i = 76; i >= 0; --i) {
    const Term2000B& term = kNutation2000B[i];
    // Needs no sine or cosine call per term: the powers built above from one pair per argument are
    // only multiplied together.
    const Phasor phasor = combination(powers, term.multipliers);
    const double s = phasor.s, c = phasor.c;
    // Longitude is mainly a sine series and obliquity mainly a cosine series, so the coefficients
    // with a rate in t go with s here and with c in the next line.
    sumPsi += (term.ps + term.pst * t) * s + term.pc * c;
    sumEps += (term.ec + term.ect * t) * c + term.es * s;
  }
  // The factor is DAS2R times 1e-7, from 0.1 microarcsecond to radians. The constants added here
  // and to deps, about -0.135 and 0.388 milliarcseconds, stand for the planetary terms that the
  // table leaves out.
  dpsi = sumPsi * 4.848136811095359e-13 - 6.544984694978736e-10;
  deps = sumEps * 4.848136811095359e-13 + 1.881077082705e-09;
}

double calEECT2000(double d1, double d2) {
  const double t = julianCenturiesJD(d1, d2);
  // In the order of the TermEECT multipliers. The first five are reduced in arcseconds, the two
  // planetary longitudes are in radians and reduced by 2 pi, and the last is small enough to need
  // no reduction: 0.0061 rad at t = 0.25.
  const double args[8] = {
      argumentArcseconds(485868.249036, 1717915923.2178, 31.8792, 0.051635, -0.00024470, t),
      argumentArcseconds(1287104.793048, 129596581.0481, -0.5532, 0.000136, -0.00001149, t),
      argumentArcseconds(335779.526232, 1739527262.8478, -12.7512, -0.001037, 0.00000417, t),
      argumentArcseconds(1072260.703692, 1602961601.2090, -6.3706, 0.006593, -0.00003169, t),
      argumentArcseconds(450160.398036, -6962890.5431, 7.4722, 0.007702, -0.00005939, t),
      std::fmod(3.176146697 + 1021.3285546211 * t, kTwoPi),
      std::fmod(1.753470314 + 628.3075849991 * t, kTwoPi),
      (0.02438175 + 0.00000538691 * t) * t};
  double sum = 0.0;
  // Runs backwards from the last of the 33 terms so that the dominant 2640.96 is added after the
  // small ones.
  for (int i = 32; i >= 0; --i) {
    const TermEECT& term = kComplementaryTerms[i];
    double angle = 0.0;
    for (int k = 0; k < 8; ++k) angle += term.multipliers[k] * args[k];
    sum += term.sine * std::sin(angle) + term.cosine * std::cos(angle);
  }
  // The one term in t: -0.87 microarcseconds per century in sin(Omega).
  sum += -0.87 * std::sin(args[4]) * t;
  // Microarcseconds to radians: the leading coefficient 2640.96 becomes about 1.28e-8 rad.
  return sum * DAS2R * 1e-6;
}

// This is what calGST2000 adds to calGMST2000, apart from whole turns; a change to one sum must be
// made in the other to keep them consistent.
double calEqEquinox2000(double d1, double d2, double dpsi) {
  return dpsi * std::cos(obliquityForEquinoxes(julianCenturiesJD(d1, d2))) + calEECT2000(d1, d2);
}

double calERA2000(double dj1, double dj2) {
  // Ordering the parts by size makes the result independent of the order in which the caller
  // passes them.
  const double small = dj1 < dj2 ? dj1 : dj2;
  const double large = dj1 < dj2 ? dj2 : dj1;
  // J2000 is taken from the larger part first, so the big numbers cancel before the small part is
  // added and its digits are kept.
  const double days = small + (large - kJ2000);
  // Whole days add whole turns to the unit-rate part of the angle, so only day fractions are
  // needed there, while the slow excess rate multiplies the full day count. For 2451545.0 and 0.0,
  // days and fraction are both 0 and the angle is 2 pi x 0.779057273264 = 4.89496 rad.
  const double fraction = std::fmod(small, 1.0) + std::fmod(large, 1.0);
  return std::fmod(kTwoPi * (fraction + 0.779057273264 + 0.00273781191135448 * days), kTwoPi);
}

double calGMST2000(double uta, double utb, double tta, double ttb) {
  const double t = julianCenturiesJD(tta, ttb);
  // The polynomial in arcseconds is the precession part and uses TT, while the rotation angle uses
  // UT1. The sum can pass a full turn, hence the second reduction; a negative sum stays negative.
  return std::fmod(
      calERA2000(uta, utb) +
          (0.014506 + (4612.15739966 + (1.39667721 + (-0.00009344 + 0.00001882 * t) * t) * t) * t) *
              DAS2R,
      kTwoPi);
}

double calGST2000(double uta, double utb, double tta, double ttb, double dpsi) {
  const double t = julianCenturiesJD(tta, ttb);
  // dpsi must belong to the same TT date. calGMST2000 is already reduced, but the added terms can
  // carry it past 2 pi, so the sum is reduced again.
  return std::fmod(calGMST2000(uta, utb, tta, ttb) + dpsi * std::cos(obliquityForEquinoxes(t)) +
                       calEECT2000(tta, ttb),
                   kTwoPi);
}

double calSprime2000(double d1, double d2) {
  // The factor is -47e-6 arcseconds in radians divided by the 36525 days of a century. Taking
  // J2000 from d1 first keeps the digits of d2 when d1 holds the large part.
  return ((d1 - kJ2000) + d2) * -6.2385333366593265e-15;
}

void calPolarMotion2000(double xp, double yp, double sPrime, Mat3& W) {
  // Each premultiply call puts its rotation to the left of those already in W, so the calls run
  // from the rightmost factor, R1(yp), to the leftmost.
  setIdentity(W);
  premultiplyR1(yp, W);
  premultiplyR2(xp, W);
  premultiplyR3(-sPrime, W);
}

void calC2IfromXYS(double X, double Y, double s, Mat3& Q) {
  // Needs X^2 + Y^2 <= 1, as for components of a unit vector; beyond that the square root below is
  // NaN and so is the matrix.
  const double r2 = X * X + Y * Y;
  // The root is the third component Z of the pole, so a = 1 / (1 + Z), and 1 - a r2 equals Z
  // without dividing by r2, which would fail at X = Y = 0. With X = 0.6, Y = 0: Z = 0.8, a =
  // 0.5556 and 1 - a r2 = 0.8.
  const double a = 1.0 / (1.0 + std::sqrt(1.0 - r2));
  const Mat3 pole = mat3FromRows({1.0 - a * X * X, -a * X * Y, X}, {-a * X * Y, 1.0 - a * Y * Y, Y},
                                 {-X, -Y, 1.0 - a * r2});
  Mat3 turn{};
  setIdentity(turn);
  premultiplyR3(s, turn);
  // The turn by s stands on the right, so it acts on a vector before the tilt to the pole. With X
  // = Y = 0 the tilt is the identity and Q is that turn alone.
  Q = multiply(pole, turn);
}

void calNPB2000(double d1, double d2, double dpsi, double deps, Mat3& M) {
  Precession2000 p;
  calPrecession2000(d1, d2, p);
  // Built from the right, so the first call acts first on a vector. These three undo nutation,
  // from the true to the mean equator of date; with dpsi and deps zero the two R1 turns cancel.
  setIdentity(M);
  premultiplyR1(p.epsA + deps, M);
  premultiplyR3(dpsi, M);
  premultiplyR1(-p.epsA, M);
  // The next four undo precession, from the mean equator of date back to that of J2000.
  premultiplyR3(-p.chiA, M);
  premultiplyR1(p.omegaA, M);
  premultiplyR3(p.psiA, M);
  premultiplyR1(-p.eps0, M);
  // The last three undo the frame bias. The R2 angle is -dpsiBias sin(eps0) and the R3 angle is
  // -draBias, written out as numbers.
  premultiplyR1(p.depsBias, M);
  premultiplyR2(8.056217146976143e-08, M);
  premultiplyR3(7.078279744199226e-08, M);
}

void calC2T2000(const Mat3& W, double theta, const Mat3& Q, Mat3& C) {
  // Works on a copy because W is the caller's and may serve again with another theta.
  Mat3 turned = W;
  premultiplyR3(-theta, turned);
  C = multiply(Q, turned);
}

}  // namespace astro

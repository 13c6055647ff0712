// Tests of the IAU 2000 routines against the published test values and
// ERFA, function by function (ERFA's matrices go the other way: transposed).
#include "time_frames/iau2000.h"

#include <gtest/gtest.h>

#include <cmath>

#include "angle_wrap.h"

#ifdef ASTRO_HAVE_ERFA
#include <erfa.h>
#endif

namespace astro {
namespace {

// Checks each routine at one known date, then at inputs where the answer is exact. The absolute
// tolerances scale with the value: 1e-20 on an equinox term of 2e-9 still asks for about eleven
// digits.
TEST(Iau2000, PublishedTestValuesAndEdges) {
  double dpsi = 0.0, deps = 0.0;
  calNutation2000B(2400000.5, 53736.0, dpsi, deps);
  EXPECT_NEAR(dpsi, -9.632552291148362783e-06, 1e-13 * 9.6e-6);
  EXPECT_NEAR(deps, 4.063197106621159367e-05, 1e-13 * 4.1e-5);
  EXPECT_NEAR(calEECT2000(2400000.5, 53736.0), 2.046085004885125264e-09, 1e-20);
  EXPECT_NEAR(calSprime2000(2400000.5, 52541.0), -6.216698469981019309e-12, 1e-24);
  EXPECT_NEAR(calERA2000(2400000.5, 54388.0), 0.4022837240028158102, 1e-12);
  // The two date parts must be interchangeable to the last bit, so the comparison is exact.
  EXPECT_EQ(calERA2000(54388.0, 2400000.5), calERA2000(2400000.5, 54388.0));
  // Before J2000 the angle comes back negative: the routine does not fold it into 0 to 2 pi.
  EXPECT_NEAR(calERA2000(2400000.5, 44000.0), -2.3648, 1e-4);
  EXPECT_NEAR(calGMST2000(2400000.5, 53736.0, 2400000.5, 53736.0), 1.754174972210740592, 1e-12);

  Precession2000 p;
  // At J2000 the elapsed time is exactly zero, so chiA and psiA vanish and both obliquities equal
  // eps0 without rounding.
  calPrecession2000(2451545.0, 0.0, p);
  EXPECT_EQ(p.chiA, 0.0);
  EXPECT_EQ(p.psiA, 0.0);
  EXPECT_EQ(p.omegaA, p.eps0);
  EXPECT_EQ(p.epsA, p.eps0);
  Mat3 M{};
  calPolarMotion2000(0.0, 0.0, 0.0, M);
  EXPECT_EQ(M, identity3());
  calC2IfromXYS(0.0, 0.0, 0.0, M);
  EXPECT_EQ(M, identity3());
  calC2T2000(identity3(), 0.0, identity3(), M);
  EXPECT_EQ(M, identity3());
}

#ifdef ASTRO_HAVE_ERFA
// Brings an ERFA matrix into this library's direction: m[0][1] is stored through at(out, 1, 0).
Mat3 transposedErfa(const double m[3][3]) {
  Mat3 out{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) at(out, j, i) = m[i][j];
  return out;
}

// Reduces nine differences to the largest, so one bound covers the whole matrix.
double maxDifference(const Mat3& a, const Mat3& b) {
  double largest = 0.0;
  for (int k = 0; k < 9; ++k) largest = std::fmax(largest, std::fabs(a[k] - b[k]));
  return largest;
}

TEST(Iau2000, AgreeWithErfaOverTwoCenturies) {
  for (double mjd = 15000.1; mjd < 88000.0; mjd += 1234.567) {
    // The offset of 0.0008 days is 69.12 s, enough to expose a routine that mixes up UT1 and TT.
    const double ut1 = mjd - 0.0008;
    double dpsi = 0.0, deps = 0.0, refPsi = 0.0, refEps = 0.0;
    calNutation2000B(2400000.5, mjd, dpsi, deps);
    eraNut00b(2400000.5, mjd, &refPsi, &refEps);
    EXPECT_NEAR(dpsi, refPsi, 1e-17) << mjd;
    EXPECT_NEAR(deps, refEps, 1e-17) << mjd;
    EXPECT_NEAR(calEECT2000(2400000.5, mjd), eraEect00(2400000.5, mjd), 1e-19) << mjd;
    // The equation of the equinoxes with ERFA's epsA (obliquity with the
    // rate correction, 46.84024"/cy where ours rounds to 46.8402).
    double dpsipr = 0.0, depspr = 0.0;
    eraPr00(2400000.5, mjd, &dpsipr, &depspr);
    const double epsA = eraObl80(2400000.5, mjd) + depspr;
    // The rate difference of 0.00004" is 1.9e-10 rad after a century. Times sin(eps) of 0.4 and a
    // dpsi of up to about 9e-5 rad, this shifts the result by some 7e-15, hence the bound of
    // 1e-14.
    EXPECT_NEAR(calEqEquinox2000(2400000.5, mjd, refPsi), eraEe00(2400000.5, mjd, epsA, refPsi),
                1e-14)
        << mjd;
    // ERFA returns angles in 0 to 2 pi, ours keeps its sign, so it goes through wrapped first.
    EXPECT_NEAR(wrapped(calERA2000(2400000.5, ut1)), eraEra00(2400000.5, ut1), 1e-12) << mjd;
    EXPECT_NEAR(wrapped(calGMST2000(2400000.5, ut1, 2400000.5, mjd)),
                eraGmst00(2400000.5, ut1, 2400000.5, mjd), 1e-12)
        << mjd;
    // ERFA's 2000B sidereal time takes UT1 for TT as well.
    double psiAtUt1 = 0.0, unused = 0.0;
    eraNut00b(2400000.5, ut1, &psiAtUt1, &unused);
    EXPECT_NEAR(wrapped(calGST2000(2400000.5, ut1, 2400000.5, ut1, psiAtUt1)),
                eraGst00b(2400000.5, ut1), 1e-12)
        << mjd;
    EXPECT_NEAR(calSprime2000(2400000.5, mjd), eraSp00(2400000.5, mjd), 1e-22) << mjd;
    // Bias and precession through the nutation-precession-bias matrix.
    Precession2000 p;
    calPrecession2000(2400000.5, mjd, p);
    double dpsibi = 0.0, depsbi = 0.0, dra = 0.0;
    eraBi00(&dpsibi, &depsbi, &dra);
    // The bias angles are constants, so no date is reported on failure.
    EXPECT_NEAR(p.dpsiBias, dpsibi, 1e-22);
    EXPECT_NEAR(p.depsBias, depsbi, 1e-22);
    EXPECT_NEAR(p.draBias, dra, 1e-22);
    double epsa = 0.0, rb[3][3], rp[3][3], rbp[3][3], rn[3][3], rbpn[3][3];
    eraPn00(2400000.5, mjd, refPsi, refEps, &epsa, rb, rp, rbp, rn, rbpn);
    EXPECT_NEAR(p.epsA, epsa, 1e-15) << mjd;
    Mat3 npb{};
    // Both sides get ERFA's nutation angles, so a failure here points at the matrix and not at the
    // series.
    calNPB2000(2400000.5, mjd, refPsi, refEps, npb);
    EXPECT_LT(maxDifference(npb, transposedErfa(rbpn)), 1e-15) << mjd;
  }
}

TEST(Iau2000, MatricesAreErfasTransposed) {
  const double xp = 2.55060238e-7, yp = 1.860359247e-6, sp = -1.367174580728891460e-11;
  double pom[3][3];
  eraPom00(xp, yp, sp, pom);
  Mat3 W{};
  calPolarMotion2000(xp, yp, sp, W);
  EXPECT_LT(maxDifference(W, transposedErfa(pom)), 1e-16);
  const double X = 0.5791308486706011e-3, Y = 0.4020579816732961e-4, s = -0.1220040848472271e-7;
  double c2i[3][3];
  eraC2ixys(X, Y, s, c2i);
  Mat3 Q{};
  calC2IfromXYS(X, Y, s, Q);
  EXPECT_LT(maxDifference(Q, transposedErfa(c2i)), 1e-16);
  const double era = 1.75283325530307;
  double c2t[3][3];
  eraC2tcio(c2i, era, pom, c2t);
  Mat3 C{};
  // Transposing a product reverses its order, so the polar motion matrix comes first here and last
  // in ERFA's call. The bound is ten times wider than for the single matrices because two products
  // add their rounding.
  calC2T2000(W, era, Q, C);
  EXPECT_LT(maxDifference(C, transposedErfa(c2t)), 1e-15);
}
#endif

}  // namespace
}  // namespace astro

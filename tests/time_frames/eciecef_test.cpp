// Tests of the inertial/Earth-fixed chain against ERFA's IAU 1976/1980
// routines, and of the topocentric, geodetic and Earth-Moon helpers.
#include "time_frames/eciecef.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "core/errorheap.h"
#include "core/inverse.h"
#include "core/process.h"
#include "core/textio.h"
#include "time_frames/eop.h"

#ifdef ASTRO_HAVE_ERFA
#include <erfa.h>
#endif

namespace astro {
namespace {

constexpr double kPi = 3.141592653589793;

bool defaultEopPresent() {
  return std::filesystem::exists(kDefaultEopFile);
}

// The Earth orientation table and the error heap outlive a single test, so both are reset before
// and after each one. Otherwise a table loaded by one test would change the matrices of the next.
class EciEcefTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetErrorHeap();
    resetEop();
  }
  void TearDown() override {
    resetEop();
    resetErrorHeap();
  }
};

double maxDifference(const Mat3& a, const double b[3][3]) {
  double largest = 0.0;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) largest = std::fmax(largest, std::fabs(at(a, i, j) - b[i][j]));
  }
  return largest;
}

#ifdef ASTRO_HAVE_ERFA
TEST_F(EciEcefTest, SeriesAgreeWithErfa) {
  // From J2000 to late 2023. The step of 97.3 days is no whole number of days, so the time of day
  // varies too.
  for (double mjd = 51544.5; mjd <= 60300.0; mjd += 97.3) {
    const double T = julianCenturies(mjd);
    // Nutation: the 20 largest terms leave out some 0.02 arcseconds.
    double dpsi = 0.0, deps = 0.0;
    // ERFA takes a Julian date in two parts; 2400000.5 plus the MJD keeps the digits of the day
    // fraction.
    eraNut80(2400000.5, mjd, &dpsi, &deps);
    double eqEquinox = 0.0, dpsiSinEps = 0.0, ourDeps = 0.0;
    calNutation20(T, eqEquinox, dpsiSinEps, ourDeps);
    const double obliquity = eraObl80(2400000.5, mjd);
    // The first two results are the longitude term times the cosine and the sine of the obliquity.
    // An error of 0.02 arcseconds is about 1e-7 rad, which sets the size of these bounds.
    EXPECT_NEAR(eqEquinox, dpsi * std::cos(obliquity), 1.2e-7) << mjd;
    EXPECT_NEAR(dpsiSinEps, dpsi * std::sin(obliquity), 5e-8) << mjd;
    EXPECT_NEAR(ourDeps, deps, 5e-8) << mjd;
    // Precession without the cubic terms.
    double precession[3][3];
    eraPmat76(2400000.5, mjd, precession);
    Mat3 P{};
    getPrecessionMatrix(T, P);
    EXPECT_LT(maxDifference(P, precession), 3e-9) << mjd;
    // Sidereal time with the constant rounded to 18.6973746 h.
    const double gmst = std::fmod(calGMST20(T) + 2 * kPi, 2 * kPi);
    // ERFA's angle lies in [0, 2 pi). One turn is added to ours before the reduction, so a
    // negative value down to -2 pi ends in the same range.
    EXPECT_NEAR(gmst, eraGmst82(2400000.5, mjd), 1.2e-8) << mjd;
  }
}

// Each of the 80 coefficients read from the nutation file, recovered from
// ERFA's full 106-term series by a least-squares fit of the 20 terms (with
// their rates) over 1800-2200. The 86 left-out terms leak into the fit: term
// 2 in longitude takes some 16 units from a left-out annual term of almost
// the same frequency, the others stay within about 2.5 units (0.0001
// arcsecond) and 1.2 units per century; a coefficient off by a factor is far
// outside these bounds.
TEST_F(EciEcefTest, EachNutationCoefficientAgreesWithAFitToErfa) {
  // The coefficients are loaded on first use, so after the reset one call is needed to fill the
  // state that is examined below. Its results do not matter.
  resetNutation();
  double unused[3];
  calNutation20(0.0, unused[0], unused[1], unused[2]);
  const NutationState& state = nutationState();
  constexpr double kUnit = 4.84813681109536e-10;  // 0.0001 arcsecond in radians
  // Each row holds the whole-number factors of the five fundamental arguments, in the order of
  // kArguments. The rows must stand in the order of the terms in the nutation file, because term i
  // is compared with row i.
  constexpr int kMultipliers[20][5] = {
      {0, 0, 0, 0, 1},  {0, 0, 2, -2, 2}, {0, 0, 2, 0, 2},  {0, 0, 0, 0, 2},  {0, 1, 0, 0, 0},
      {1, 0, 0, 0, 0},  {0, 1, 2, -2, 2}, {0, 0, 2, 0, 1},  {1, 0, 2, 0, 2},  {0, -1, 2, -2, 2},
      {1, 0, 0, -2, 0}, {0, 0, 2, -2, 1}, {-1, 0, 2, 0, 2}, {1, 0, 0, 0, 1},  {0, 0, 0, 2, 0},
      {-1, 0, 2, 2, 2}, {-1, 0, 0, 0, 1}, {1, 0, 2, 0, 1},  {2, 0, 0, -2, 0}, {-2, 0, 2, 0, 1}};
  // The IAU 1980 fundamental arguments in arcseconds and whole revolutions.
  constexpr double kArguments[5][4] = {{485866.733, 715922.633, 31.310, 1325.0},
                                       {1287099.804, 1292581.224, -0.577, 99.0},
                                       {335778.877, 295263.137, -13.257, 1342.0},
                                       {1072261.307, 1105601.328, -6.891, 1236.0},
                                       {450160.280, -482890.539, 7.455, -5.0}};
  constexpr int kSamples = 24000;
  // The matrices are stored column by column, kSamples values each. Columns 0 to 19 belong to the
  // constant coefficients and columns 20 to 39 to their rates per century.
  std::vector<double> sines(kSamples * 40), cosines(kSamples * 40), dpsi(kSamples), deps(kSamples);
  // A fixed seed makes the dates, and so the fitted values, the same in each run.
  std::mt19937_64 random(20240101);
  for (int k = 0; k < kSamples; ++k) {
    // One date in each of kSamples equal slices of four centuries.
    const double jitter = static_cast<double>(random() >> 11) * 0x1p-53;
    // T runs over [-2, 2) centuries from J2000, one slice being about 6.1 days. Evenly spaced
    // dates could confuse terms with periods under some 12 days with slower ones; the random
    // offset within the slice breaks that pattern.
    const double T = -2.0 + 4.0 * (k + jitter) / kSamples;
    eraNut80(2451545.0, T * 36525.0, &dpsi[k], &deps[k]);
    dpsi[k] /= kUnit;
    deps[k] /= kUnit;
    double argument[5];
    for (int a = 0; a < 5; ++a) {
      const double* c = kArguments[a];
      // 1296000 arcseconds are one turn. The whole revolutions per century are reduced separately,
      // which keeps the large angle from costing digits of the small one.
      argument[a] = std::fmod(c[0] + (c[1] + c[2] * T) * T, 1296000.0) * 4.84813681109536e-06 +
                    std::fmod(c[3] * T, 1.0) * 2 * kPi;
    }
    for (int i = 0; i < 20; ++i) {
      double angle = 0.0;
      for (int a = 0; a < 5; ++a) angle += kMultipliers[i][a] * argument[a];
      sines[i * kSamples + k] = std::sin(angle);
      sines[(20 + i) * kSamples + k] = T * std::sin(angle);
      cosines[i * kSamples + k] = std::cos(angle);
      cosines[(20 + i) * kSamples + k] = T * std::cos(angle);
    }
  }
  double longitude[40], obliquity[40];
  // Longitude is a sum of sines and obliquity a sum of cosines of the same arguments, so each has
  // its own matrix.
  ASSERT_TRUE(solveLeastSquares(kSamples, 40, sines.data(), dpsi.data(), longitude));
  ASSERT_TRUE(solveLeastSquares(kSamples, 40, cosines.data(), deps.data(), obliquity));
  for (int i = 0; i < 20; ++i) {
    const double ours[4] = {state.nutDpsi[i] / kUnit, state.nutDpsiRate[i] / kUnit,
                            state.nutDeps[i] / kUnit, state.nutDepsRate[i] / kUnit};
    // The relative part matters for the largest term: 171996 units allow 4 + 344 = 348, while a
    // term of 50 units allows 4.1.
    EXPECT_NEAR(ours[0], longitude[i], 4.0 + 0.002 * std::fabs(ours[0])) << "term " << i + 1;
    EXPECT_NEAR(ours[1], longitude[20 + i], 2.5) << "term " << i + 1;
    EXPECT_NEAR(ours[2], obliquity[i], 2.5 + 0.002 * std::fabs(ours[2])) << "term " << i + 1;
    EXPECT_NEAR(ours[3], obliquity[20 + i], 1.5) << "term " << i + 1;
  }
}

TEST_F(EciEcefTest, WholeMatrixAgreesWithErfaWithTheSameEarthOrientation) {
  if (!defaultEopPresent()) GTEST_SKIP() << "run scripts/setup to write " << kDefaultEopFile;
  // The range starts after the leap second of January 2017, from when TT - UTC is 37 + 32.184 =
  // 69.184 s, the constant used below.
  for (double mjd = 57754.3; mjd < 59912.0; mjd += 61.7) {
    Mat3 M{};
    getEciToEcefMatrix(mjd, M);
    ASSERT_EQ(errorCode(), 0);
    const EopValues eop = resolveInstant(mjd).eop;
    // A nonzero pole coordinate shows that the table was really in use, so the comparison covers
    // polar motion.
    ASSERT_NE(eop.xp, 0.0);
    const double ut1 = mjd + eop.dUT1 / 86400.0;
    const double tt = mjd + 69.184 / 86400.0;
    double pom[3][3], npb[3][3], rc2t[3][3];
    eraPom00(eop.xp, eop.yp, 0.0, pom);
    eraPnm80(2400000.5, tt, npb);
    // eraRz turns its matrix in place, hence the copy. The order is nutation and precession first,
    // then the sidereal rotation, then polar motion on the left; matrix products do not commute,
    // so it must be kept.
    eraCr(npb, rc2t);
    eraRz(eraGst94(2400000.5, ut1), rc2t);
    eraRxr(pom, rc2t, rc2t);
    EXPECT_LT(maxDifference(M, rc2t), 5e-8) << mjd;
  }
  // Outside the table: no polar motion and UT1 = UTC.
  Mat3 M{};
  getEciToEcefMatrix(51544.5, M);
  const EopValues outside = resolveInstant(51544.5).eop;
  EXPECT_EQ(outside.xp, 0.0);
  EXPECT_EQ(outside.dUT1, 0.0);
  double npb[3][3];
  eraPnm80(2400000.5, 51544.5 + 69.184 / 86400.0, npb);
  eraRz(eraGst94(2400000.5, 51544.5), npb);
  EXPECT_LT(maxDifference(M, npb), 5e-8);
}

TEST(Geodetic, EarthFixedPositionsAgreeWithErfa) {
  // The constant under the root is 1 - e^2 of the ellipsoid, whose root is the ratio of the polar
  // to the equatorial radius.
  const double flattening = 1.0 - std::sqrt(0.9933056200098587);
  const double points[][3] = {{0.0, 0.0, 0.0},     {0.5, 0.7, 1e-4},     {-2.0, -1.2, 0.05},
                              {3.0, kPi / 2, 0.0}, {1.0, -kPi / 2, 0.0}, {-0.3, 0.2, -1e-5}};
  for (const auto& p : points) {
    double xyz[3];
    ASSERT_EQ(eraGd2gce(1.0, flattening, p[0], p[1], p[2], xyz), 0);
    Vec3 r{};
    geodeticToEcef(p[0], p[1], p[2], r);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(r[k], xyz[k], 1e-14);
    // The second form takes the height in km but still returns Earth radii, so ERFA's result in km
    // is divided by the radius.
    ASSERT_EQ(eraGd2gce(6378.1363, flattening, p[0], p[1], p[2] * 6378.1363, xyz), 0);
    geodeticKmToEcef(p[0], p[1], p[2] * 6378.1363, r);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(r[k], xyz[k] / 6378.1363, 1e-14);
  }
}
#endif

TEST_F(EciEcefTest, SiderealAngleUsesUT1AndPrecessionStartsAtJ2000) {
  Mat3 P{};
  getPrecessionMatrix(0.0, P);
  // At T = 0 the precession angles vanish, and the result must be the identity exactly.
  EXPECT_EQ(P, identity3());

  // With zero Earth orientation the matrix is R3(GMST + E) N P, GMST at
  // UT1 and the nutation (E included) at TT.
  const double rows[] = {60000.0, 60002.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  // The two rows are given column by column: both dates first, then pairs for the pole coordinates
  // and UT1 - UTC, so the last pair is UT1 - UTC.
  reop(2, rows);
  rlps(0);
  // 37 leap seconds give the TT - UTC of 69.184 s used for the expected matrix.
  const double leapRows[] = {0, 2017, 1, 1, 37};
  rlps(1, leapRows);
  Mat3 M{}, G{}, N{};
  getEciToEcefMatrix(60001.0, M);
  const double Tt = julianCenturies(60001.0 + 69.184 / 86400.0);
  double E = 0.0, unused[2];
  calNutation20(Tt, E, unused[0], unused[1]);
  getRotZ(calGMST20(julianCenturies(60001.0)) + E, G);
  getNutationMatrix(Tt, N);
  getPrecessionMatrix(Tt, P);
  const Mat3 expected = multiply(G, multiply(N, P));
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(M[k], expected[k], 1e-15);

  // UT1 - UTC of -0.3 s turns the Earth back by 0.3 s of rotation.
  const double shifted[] = {60000.0, 60002.0, 0.0, 0.0, 0.0, 0.0, -0.3, -0.3};
  // The first table is cleared before the shifted one is loaded for the same dates.
  reop(0);
  reop(2, shifted);
  Mat3 M2{};
  getEciToEcefMatrix(60001.0, M2);
  // The first row begins with the cosine and sine of the sidereal angle, up to small tilts that
  // both matrices share. The difference is therefore the extra rotation, about 2.19e-5 rad.
  const double angle = std::atan2(at(M, 0, 1), at(M, 0, 0));
  const double angle2 = std::atan2(at(M2, 0, 1), at(M2, 0, 0));
  EXPECT_NEAR(angle - angle2, 0.3 * 7.292115855e-5, 1e-10);
  EXPECT_EQ(errorCode(), 0);
}

TEST_F(EciEcefTest, PositionAndVelocityConversions) {
  if (!defaultEopPresent()) GTEST_SKIP() << "run scripts/setup to write " << kDefaultEopFile;
  const double mjd = 59000.37;
  Vec3 r{}, v{};
  ecefToEciPV(mjd, {1.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, r, v);
  EXPECT_NEAR(std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]), 1.0, 1e-14);
  const double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // A point at rest on the Earth moves with it in the inertial frame. The rotation rate times the
  // time unit of about 806.8 s gives a speed near 0.0588.
  EXPECT_NEAR(speed, 7.292115e-5 * 806.8109913067326, 1e-5 * speed);
  // The angular velocity of the rate (the axial vector of dM MT, whose
  // length no polar motion changes) is the turn rate of the sidereal
  // polynomial at UT1.
  const ResolvedInstant instant = resolveInstant(mjd);
  Mat3 M{}, rate{};
  eciToEcefRotation(instant, M, rate);
  const Mat3 spin = multiply(rate, transpose(M));
  const double axial[3] = {at(spin, 1, 2) - at(spin, 2, 1), at(spin, 2, 0) - at(spin, 0, 2),
                           at(spin, 0, 1) - at(spin, 1, 0)};
  // The spin matrix is antisymmetric, so each difference holds a component of the angular velocity
  // twice; the factor 0.5 undoes that.
  const double omega =
      0.5 * std::sqrt(axial[0] * axial[0] + axial[1] * axial[1] + axial[2] * axial[2]);
  const double Tu = julianCenturies(instant.ts.ut1);
  // The derivative of the sidereal polynomial in hours per century, turned into radians by pi / 12
  // and divided by the 3155760000 seconds of a century.
  const double turnRate =
      (2 * 2.5862222222222222e-05 * Tu + 879000.0513367) * 0.2617993877991494 / 3155760000.0;
  EXPECT_NEAR(omega, turnRate, 1e-14 * turnRate);
  EXPECT_NEAR(r[0] * v[0] + r[1] * v[1] + r[2] * v[2], 0.0, 3e-7);

  // Inertial to Earth-fixed and back: position and velocity to rounding
  // (the analytic rate leaves none of the -4.3e-7 x equatorial position of
  // two 0.1 s forward differences).
  const Vec3 position{0.3, -1.1, 0.4}, velocity{0.5, 0.2, -0.6};
  Vec3 fixedR{}, fixedV{}, backR{}, backV{};
  eciToEcefPV(mjd, position, velocity, fixedR, fixedV);
  ecefToEciPV(mjd, fixedR, fixedV, backR, backV);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(backR[k], position[k], 1e-14);
    EXPECT_NEAR(backV[k], velocity[k], 1e-14);
  }

  Vec3 positionOnly{};
  eciToEcefPos(mjd, position, positionOnly);
  // Exact equality: the position-only conversion must give the same digits as the one with
  // velocity.
  EXPECT_EQ(positionOnly, fixedR);
  ecefToEciPos(mjd, fixedR, positionOnly);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(positionOnly[k], position[k], 1e-14);
}

TEST(NutationFile, MissingOrShortFileStopsWithItsName) {
  const auto dir = std::filesystem::temp_directory_path() / "astro_nutation_test";
  std::filesystem::create_directories(dir);
  const std::string shortFile = (dir / "short.dat").string();
  const std::string badFile = (dir / "bad.dat").string();
  {
    // The file needs 80 numbers, 20 terms of four, so 79 is one short. The enclosing block closes
    // both streams before the files are read.
    std::ofstream out(shortFile);
    for (int i = 0; i < 79; ++i) out << "0.1 ";
    std::ofstream bad(badFile);
    bad << "-17.1996 x\n";
  }
  // The committed file with its first coefficient made NaN or huge.
  std::vector<std::string> damaged;
  // Both replacements have the nine characters of the number they replace, so the columns stay
  // aligned. Should that number not be found, replace throws and the test cannot go on with an
  // undamaged copy.
  for (const char* value : {"      NaN", "-1.72E+99"}) {
    std::ifstream in(kNutationFile);
    std::stringstream text;
    text << in.rdbuf();
    std::string content = text.str();
    content.replace(content.find("-17.19960"), 9, value);
    damaged.push_back((dir / ("damaged" + std::to_string(damaged.size()) + ".dat")).string());
    std::ofstream(damaged.back()) << content;
  }
  std::ostringstream console;
  setConsole(&console);
  // With the guard in place a stop arrives as a ProcessStopped exception, which lets the loop go
  // on to the next file.
  StopGuard guard;
  for (const std::string& file :
       {shortFile, badFile, (dir / "missing.dat").string(), damaged[0], damaged[1]}) {
    // Emptied for each file, so that the name found below comes from this attempt.
    console.str("");
    try {
      loadNutation(file);
      ADD_FAILURE() << "no stop for " << file;
    } catch (const ProcessStopped& stop) {
      EXPECT_EQ(stop.status, 1);
    }
    EXPECT_NE(console.str().find(file), std::string::npos) << console.str();
  }
  setConsole(nullptr);
  std::filesystem::remove_all(dir);

  // The committed file holds the published coefficients in arcseconds.
  resetNutation();
  double e = 0.0, s = 0.0, d = 0.0;
  calNutation20(0.1, e, s, d);
  const NutationState& state = nutationState();
  EXPECT_TRUE(state.nutationLoaded);
  EXPECT_DOUBLE_EQ(state.nutDpsi[0], -17.1996 * 4.84813681109536e-06);
  EXPECT_DOUBLE_EQ(state.nutDpsiRate[0], -0.01742 * 4.84813681109536e-06);
  EXPECT_DOUBLE_EQ(state.nutDeps[0], 9.2025 * 4.84813681109536e-06);
  EXPECT_DOUBLE_EQ(state.nutDepsRate[0], 0.00089 * 4.84813681109536e-06);
  EXPECT_DOUBLE_EQ(state.nutDeps[19], -0.0024 * 4.84813681109536e-06);
}

TEST(Topocentric, AxesPointNorthEastAndUp) {
  const double lon = kPi / 6, lat = 5 * kPi / 18;
  const Vec3 vertical{std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
  const Vec3 east{-std::sin(lon), std::cos(lon), 0.0};
  const Vec3 north{-std::sin(lat) * std::cos(lon), -std::sin(lat) * std::sin(lon), std::cos(lat)};
  // The topocentric components are ordered north, east, up, so the vertical maps to the third axis
  // and north to the first.
  const Vec3 expected[] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
  const Vec3 inputs[] = {vertical, east, north};
  for (int i = 0; i < 3; ++i) {
    Vec3 topo{}, back{};
    ecefToTopo(lon, lat, inputs[i], topo);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(topo[k], expected[i][k], 1e-15);
    topoToEcef(lon, lat, topo, back);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], inputs[i][k], 1e-15);
  }
  Mat3 T{}, copy{};
  getTopoMatrix(0.0, 0.0, T);
  getTopoMatrixCopy(0.0, 0.0, copy);
  EXPECT_EQ(T, copy);
  // At longitude and latitude zero, up is the x axis, east is y and north is z.
  const Mat3 rows = mat3FromRows({0, 0, 1}, {0, 1, 0}, {1, 0, 0});
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(T[k], rows[k], 1e-15);
}

TEST(Geodetic, EquatorAndPole) {
  Vec3 r{};
  geodeticToEcef(0.0, 0.0, 0.0, r);
  EXPECT_EQ(r, (Vec3{1.0, 0.0, 0.0}));
  geodeticToEcef(0.0, kPi / 2, 0.0, r);
  // The pole lies at the polar radius, about 0.99665 of the equatorial one.
  EXPECT_NEAR(r[2], std::sqrt(0.9933056200098587), 1e-15);
}

TEST(EarthMoon, RotatingFrameAndBack) {
  const double mu = 0.012150584583919613;
  const Vec3 rMoon{55.0, 25.0, 10.0}, vMoon{-0.03, 0.12, 0.01};
  Vec3 rRot{}, vRot{};
  // The Moon's own state is converted first: it must lie on the x axis at 1 - mu of its distance,
  // since the origin is the centre of mass. The distance may change, so just the cross components
  // of its velocity must vanish.
  inertialToEarthMoon(rMoon, vMoon, rMoon, vMoon, rRot, vRot);
  const double distance = std::sqrt(55.0 * 55.0 + 25.0 * 25.0 + 10.0 * 10.0);
  EXPECT_NEAR(rRot[0], (1 - mu) * distance, 1e-12);
  EXPECT_NEAR(rRot[1], 0.0, 1e-12);
  EXPECT_NEAR(rRot[2], 0.0, 1e-12);
  EXPECT_NEAR(vRot[1], 0.0, 1e-14);
  EXPECT_NEAR(vRot[2], 0.0, 1e-14);

  const Vec3 r{1.2, -0.4, 0.3}, v{0.1, 0.7, -0.2};
  Vec3 back{}, backV{};
  inertialToEarthMoon(r, v, rMoon, vMoon, rRot, vRot);
  earthMoonToInertial(rRot, vRot, rMoon, vMoon, back, backV);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(back[k], r[k], 1e-13);
    EXPECT_NEAR(backV[k], v[k], 1e-13);
  }
}

TEST(ElementaryMatrices, ReverseAndRotations) {
  std::ostringstream console;
  setConsole(&console);
  Mat3 M{};
  reverse('y', M);
  EXPECT_EQ(M, mat3FromRows({1, 0, 0}, {0, -1, 0}, {0, 0, 1}));
  // Only the lower-case letter is accepted. The capital leaves the identity and prints a message,
  // which must be the single one from both calls.
  reverse('Y', M);
  EXPECT_EQ(M, identity3());
  EXPECT_EQ(console.str(), " Input error:: subroutine reverse\n");
  setConsole(nullptr);

  Mat3 R{}, Rt{};
  getRotZ(0.3, R);
  // These matrices turn the axes, not the vector, so the sine in the first row is positive about
  // z. About y the sign at row 0, column 2 is the opposite.
  EXPECT_EQ(R, mat3FromRows({std::cos(0.3), std::sin(0.3), 0}, {-std::sin(0.3), std::cos(0.3), 0},
                            {0, 0, 1}));
  getRotX(0.3, R);
  EXPECT_EQ(at(R, 1, 2), std::sin(0.3));
  getRotY(0.3, R);
  EXPECT_EQ(at(R, 0, 2), -std::sin(0.3));
  transpose33(R, Rt);
  EXPECT_EQ(at(Rt, 2, 0), -std::sin(0.3));
}

}  // namespace
}  // namespace astro

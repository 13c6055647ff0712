// Tests of the frame registry: paths, cache, round trips of every frame
// pair, the cells against ERFA and against the direct chain, offsets of user
// cells composed as affine maps, and the printed tables.
#include "time_frames/frames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "core/errorheap.h"
#include "core/textio.h"
#include "time_frames/eciecef.h"
#include "time_frames/eop.h"
#include "time_frames/framecells.h"
#include "time_frames/iau1980.h"
#include "frames_fixture.h"

#ifdef ASTRO_HAVE_ERFA
#include <erfa.h>
#endif

namespace astro {
namespace {

constexpr double kLengthUnit = 6378136.3;
constexpr double kTimeUnit = 806.8109913067326;

TYPE_FRAME earthFrame(std::int32_t id) {
  TYPE_FRAME frame;
  makeFrame(frame, 3, id);
  return frame;
}

bool defaultEopPresent() {
  return std::filesystem::exists(kDefaultEopFile);
}

using FramesTest = FramesFixture;

double maxDifference(const Mat3& a, const Mat3& b) {
  double largest = 0.0;
  for (int k = 0; k < 9; ++k) largest = std::fmax(largest, std::fabs(a[k] - b[k]));
  return largest;
}

TEST_F(FramesTest, PathsAreSearchedOnceAndCachedInTheirFoundOrientation) {
  if (!defaultEopPresent()) GTEST_SKIP() << "run scripts/setup to write " << kDefaultEopFile;
  const TYPE_TIMESET ts = timeSet(59000.25);
  Mat3 M{};
  ASSERT_TRUE(frco(ts, earthFrame(FRAME_J2000), earthFrame(FRAME_MEAN_OF_DATE), M));
  ASSERT_TRUE(frco(ts, earthFrame(FRAME_WGS84), earthFrame(FRAME_J2000), M));
  ASSERT_TRUE(frco(ts, earthFrame(FRAME_TEME_OF_DATE), earthFrame(FRAME_J2000), M));
  // The reverse of a cached pair and a repeat add nothing.
  ASSERT_TRUE(frco(ts, earthFrame(FRAME_MEAN_OF_DATE), earthFrame(FRAME_J2000), M));
  ASSERT_TRUE(frco(ts, earthFrame(FRAME_J2000), earthFrame(FRAME_WGS84), M));
  take();
  printCache(6);
  EXPECT_EQ(take(),
            " RFCCache #01 (03/01 -> 03/**): #02 -> #03_inv\n"
            " RFCCache #02 (03/01 -> 03/02): #01\n"
            " RFCCache #03 (03/01 -> 03/**): #05\n");
  printCells(6);
  EXPECT_EQ(take(),
            " CellRF #01:                J2000 (03/001) ->                WGS84 (03/002)\n"
            " CellRF #02:                J2000 (03/001) ->     CelestTrueOfDate (03/304)\n"
            " CellRF #03:           MeanOfDate (03/305) ->     CelestTrueOfDate (03/304)\n"
            " CellRF #04:      TerreTrueOfDate (03/306) ->                WGS84 (03/002)\n"
            " CellRF #05:                J2000 (03/001) ->           TEMEofDate (03/303)\n"
            " CellRF #06:           TEMEofDate (03/303) ->                WGS84 (03/002)\n"
            " CellRF #07:                 ITRF (03/323) ->                 GCRF (03/321)\n");
  // A change of the cell table empties the cache.
  rmcc(earthFrame(FRAME_TERRE_TRUE_OF_DATE), earthFrame(FRAME_WGS84));
  EXPECT_TRUE(framesState().cache.empty());
  EXPECT_EQ(framesState().cells.size(), 6u);
  rmcc(earthFrame(FRAME_TERRE_TRUE_OF_DATE), earthFrame(FRAME_WGS84));
  EXPECT_EQ(warningCount(), 1);
  EXPECT_EQ(errorCode(), 0);
}

TEST_F(FramesTest, SameFrameIsTheIdentityAndUnjoinedFramesHaveNoPath) {
  TYPE_TIMESET ts;
  ts.utc = ts.ut1 = ts.tt = ts.tdb = 59000.0;
  Mat3 M{};
  Mat3 dM{};
  dM.fill(9.0);
  ASSERT_TRUE(
      frco(ts, earthFrame(FRAME_TEME_OF_DATE), earthFrame(FRAME_TEME_OF_DATE), M, nullptr, &dM));
  EXPECT_EQ(M, identity3());
  EXPECT_EQ(dM, Mat3{});

  // Without any Earth orientation the pole is zero: polar motion is the
  // identity with a zero rate.
  dM.fill(9.0);
  ASSERT_TRUE(frco(ResolvedInstant(), earthFrame(FRAME_TERRE_TRUE_OF_DATE), earthFrame(FRAME_WGS84),
                   M, nullptr, &dM));
  EXPECT_EQ(M, identity3());
  EXPECT_EQ(dM, Mat3{});

  TYPE_FRAME itrf = earthFrame(FRAME_ITRF);
  Vec3 pos{}, vel{};
  pos.fill(7.0);
  fcpv(ts, itrf, earthFrame(FRAME_J2000), {1.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, pos, vel);
  EXPECT_EQ(errorCode(), 3019);
  EXPECT_EQ(pos[0], 7.0);  // not written
}

TEST_F(FramesTest, TableLimitAndDuplicateCells) {
  incc();
  const std::size_t defaults = framesState().cells.size();
  // Adding a cell empties the cache (a new cell may give a better path).
  Mat3 M{};
  ASSERT_TRUE(frco(ResolvedInstant(), earthFrame(FRAME_TEME_OF_DATE), earthFrame(FRAME_J2000), M));
  EXPECT_EQ(framesState().cache.size(), 1u);
  adcc(earthFrame(FRAME_TEME_OF_DATE), earthFrame(FRAME_MEAN_OF_DATE), "conv_TEMEtoMean", fc07);
  EXPECT_TRUE(framesState().cache.empty());
  rmcc(earthFrame(FRAME_TEME_OF_DATE), earthFrame(FRAME_MEAN_OF_DATE));
  adcc(earthFrame(FRAME_J2000), earthFrame(FRAME_WGS84), "again", fc01);
  EXPECT_EQ(warningCount(), 1);
  for (std::size_t k = defaults; k < static_cast<std::size_t>(kMaxCells); ++k)
    adcc(earthFrame(1000 + static_cast<int>(k)), earthFrame(FRAME_J2000), "extra", fc06);
  EXPECT_EQ(errorCode(), 0);
  adcc(earthFrame(2000), earthFrame(FRAME_J2000), "one too many", fc06);
  EXPECT_EQ(errorCode(), 3017);
  EXPECT_EQ(framesState().cells.size(), static_cast<std::size_t>(kMaxCells));
}

// Cells with offsets: A -> B is R3(0.3) v + o1 (o1 changing), B -> C is
// R1(0.2) v + o2.
void cellAB(const ResolvedInstant&, TYPE_ROTSERIES& series, Vec3& offset, Vec3& offsetRate) {
  series.nodes.assign(1, {3, 0.3, 0.01});
  offset = {1000.0, -2000.0, 500.0};
  offsetRate = {1.0, 2.0, -3.0};
}
void cellBC(const ResolvedInstant&, TYPE_ROTSERIES& series, Vec3& offset, Vec3& offsetRate) {
  series.nodes.assign(1, {1, 0.2, 0.0});
  offset = {-300.0, 40.0, 7000.0};
  offsetRate = {0.0, 0.5, 0.0};
}

TEST_F(FramesTest, OffsetsComposeAsAffineMaps) {
  incc();
  adcc(earthFrame(900), earthFrame(901), "conv_AtoB", cellAB);
  adcc(earthFrame(902), earthFrame(901), "conv_CtoB", cellBC);  // used backwards
  const ResolvedInstant instant;
  const Vec3 v{0.3, -0.2, 0.9}, w{0.01, 0.02, -0.03};
  Vec3 pos{}, vel{};
  fcpv(instant, earthFrame(900), earthFrame(902), v, w, pos, vel, kLengthUnit, kTimeUnit);
  ASSERT_EQ(errorCode(), 0);
  // By hand: in B, u = R3 v + o1; in C, R1^T (u - o2).
  Mat3 R3 = identity3(), dR3 = identity3(), R1 = identity3();
  premultiplyR3(0.3, R3);
  premultiplyDR3(0.3, dR3);
  for (double& e : dR3) e *= 0.01 * kTimeUnit;
  premultiplyR1(0.2, R1);
  const Vec3 u =
      add(multiply(R3, v), {1000.0 / kLengthUnit, -2000.0 / kLengthUnit, 500.0 / kLengthUnit});
  const Vec3 uDot =
      add(add(multiply(dR3, v), multiply(R3, w)), scale(kTimeUnit / kLengthUnit, {1.0, 2.0, -3.0}));
  const Vec3 expected =
      multiplyTransposed(R1, subtract(u, scale(1.0 / kLengthUnit, {-300.0, 40.0, 7000.0})));
  const Vec3 expectedRate =
      multiplyTransposed(R1, subtract(uDot, scale(kTimeUnit / kLengthUnit, {0.0, 0.5, 0.0})));
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(pos[k], expected[k], 1e-15);
    EXPECT_NEAR(vel[k], expectedRate[k], 1e-15);
  }
  // And back.
  Vec3 back{}, backVel{};
  fcpv(instant, earthFrame(902), earthFrame(900), pos, vel, back, backVel, kLengthUnit, kTimeUnit);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(back[k], v[k], 1e-15);
    EXPECT_NEAR(backVel[k], w[k], 1e-15);
  }
}

TEST_F(FramesTest, OutsideAStrictEarthOrientationTableOnlyEarthFixedFramesFail) {
  const double rows[] = {60000.0, 60002.0, 0.1, 0.1, 0.2, 0.2, -0.1, -0.1};
  reop(2, rows);
  const double leapRows[] = {0, 2017, 1, 1, 37};
  rlps(1, leapRows);
  eopState().eopPermissive = false;
  TYPE_TIMESET ts;
  ts.utc = ts.ut1 = 60010.0;
  ts.tt = ts.tdb = 60010.0 + 69.184 / 86400.0;
  Vec3 pos{}, vel{};
  fcpv(ts, earthFrame(FRAME_TEME_OF_DATE), earthFrame(FRAME_J2000), {1.0, 0.0, 0.0},
       {0.0, 1.0, 0.0}, pos, vel);
  EXPECT_EQ(errorCode(), 0);
  EXPECT_NEAR(pos[0], 1.0, 1e-3);
  pos.fill(7.0);
  fcpv(ts, earthFrame(FRAME_J2000), earthFrame(FRAME_WGS84), {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, pos,
       vel);
  EXPECT_EQ(errorCode(), 3005);
  EXPECT_EQ(pos[0], 7.0);
}

TEST_F(FramesTest, CellsMayCarryTheirOwnDataAndMustHaveAProcedure) {
  // A frame that turns with a satellite's orbit: R3(u) at rate du/dt.
  const double u = 0.7, uRate = 1.1e-3;
  adcc(earthFrame(FRAME_J2000), earthFrame(950), "conv_J2000toOrbit",
       [u, uRate](const ResolvedInstant&, TYPE_ROTSERIES& series, Vec3& offset, Vec3& offsetRate) {
         series.nodes.assign(1, {3, u, uRate});
         offset = {0.0, 0.0, 0.0};
         offsetRate = {0.0, 0.0, 0.0};
       });
  Mat3 M{}, dM{};
  ASSERT_TRUE(frco(ResolvedInstant(), earthFrame(FRAME_J2000), earthFrame(950), M, nullptr, &dM));
  Mat3 expected = identity3();
  premultiplyR3(u, expected);
  EXPECT_EQ(M, expected);
  EXPECT_NEAR(at(dM, 0, 1), uRate * std::cos(u), 1e-18);

  adcc(earthFrame(960), earthFrame(961), "conv_none", CellProcedure());
  EXPECT_FALSE(frco(ResolvedInstant(), earthFrame(960), earthFrame(961), M));
  EXPECT_EQ(errorCode(), 3020);
}

TEST_F(FramesTest, EveryFramePairRoundTrips) {
  if (!defaultEopPresent()) GTEST_SKIP() << "run scripts/setup to write " << kDefaultEopFile;
  const std::int32_t ids[] = {FRAME_J2000,        FRAME_WGS84,
                              FRAME_TEME_OF_DATE, FRAME_CELEST_TRUE_OF_DATE,
                              FRAME_MEAN_OF_DATE, FRAME_TERRE_TRUE_OF_DATE};
  const ResolvedInstant instant = resolveInstant(58849.6);
  const Vec3 r{0.3, -1.1, 0.4}, v{0.5, 0.2, -0.6};
  for (std::int32_t a : ids) {
    for (std::int32_t b : ids) {
      Vec3 r1{}, v1{}, r2{}, v2{};
      fcpv(instant, earthFrame(a), earthFrame(b), r, v, r1, v1, kLengthUnit, kTimeUnit);
      fcpv(instant, earthFrame(b), earthFrame(a), r1, v1, r2, v2, kLengthUnit, kTimeUnit);
      ASSERT_EQ(errorCode(), 0) << a << " " << b;
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(r2[k], r[k], 2e-15) << a << " -> " << b;
        EXPECT_NEAR(v2[k], v[k], 2e-15) << a << " -> " << b;
      }
    }
  }
  Vec3 r1{}, v1{}, r2{}, v2{};
  fcpv(instant, earthFrame(FRAME_ITRF), earthFrame(FRAME_GCRF), r, v, r1, v1);
  fcpv(instant, earthFrame(FRAME_GCRF), earthFrame(FRAME_ITRF), r1, v1, r2, v2);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(r2[k], r[k], 2e-15);
    EXPECT_NEAR(v2[k], v[k], 2e-15);
  }
}

// The registry's J2000 -> WGS84 cell (fc01) and the direct chain are two
// IAU 1976/1980 models of one rotation, apart by
// - the nutation: fc01 turns by R1(eps0) R3(-dpsi) R1(-(eps0 + deps)), the
//   chain by the small-angle R3(-E) R2(S) R1(-deps), E = dpsi cos eps, S =
//   dpsi sin eps, whose product leaves a turn of E S / 2 (the second-order
//   term of two small rotations; 1.6e-9 rad at most for the 19.4" of the 20
//   terms);
// - the time arguments: precession and nutation at TDB against TT = UTC +
//   69.184 s (the leap-second table's TT from 2017 on, so only TDB - TT <
//   1.7 ms apart: below 1e-13 rad at their rates), and UT1 formed as UTC +
//   dUT1 / 86400 against a sum of days and seconds, at most one unit of the
//   last place of the MJD apart (4.6e-11 rad of the Earth's turn);
// - the sidereal time: fc01 keeps the T^3 term of the 1982 polynomial
//   (4.5e-10 T^3 rad, 6e-12 rad by 2023) and each rounds its own form (some
//   2e-11 rad); the order of the two pole rotations (xp yp < 1e-11 rad); the
//   arcsecond 5.3e-12 of itself apart (1e-14 rad of precession); the mean
//   obliquities 3.3e-11 rad apart (a difference of 3e-15 rad once nutation
//   turns back);
// so each element of the matrices lies within |E S| / 2 + 1e-10.
// The chain's rate is the Earth's turn alone; fc01 adds the rates of
// precession (1.0e-11 rad/s together), obliquity (1.4e-13), nutation
// (|dpsi rate| < 1.38e-11 and |deps rate| < 5.6e-12 for the 20 terms), the
// equation of the equinoxes (< 1.27e-11), UT1 - UTC (its rate per day x
// 8.42e-10) and the pole (its rates / 86400), and the Earth's turn acts on
// matrices 1.6e-9 apart (2.4e-13): so the rates lie within 4.3e-11 rad/s and
// the parts of UT1 - UTC and the pole.
TEST_F(FramesTest, EarthFixedThroughTheCellsAgreesWithTheDirectChain) {
  if (!defaultEopPresent()) GTEST_SKIP() << "run scripts/setup to write " << kDefaultEopFile;
  for (double mjd = 57800.2; mjd < 59900.0; mjd += 37.3) {
    const ResolvedInstant instant = resolveInstant(mjd);
    Mat3 direct{}, directRate{}, cells{}, cellsRate{};
    eciToEcefRotation(instant, direct, directRate);
    ASSERT_TRUE(frco(instant, earthFrame(FRAME_J2000), earthFrame(FRAME_WGS84), cells, nullptr,
                     &cellsRate));
    double E = 0.0, S = 0.0, deps = 0.0;
    calNutation20(julianCenturies(instant.ttFixed), E, S, deps);
    EXPECT_LT(maxDifference(cells, direct), std::fabs(E * S) / 2 + 1e-10) << mjd;
    const EopValues& eop = instant.eop;
    const double rateBound = 4.3e-11 + std::fabs(eop.dUT1Rate) * 8.42e-10 +
                             (std::fabs(eop.xpRate) + std::fabs(eop.ypRate)) / 86400.0;
    EXPECT_LT(maxDifference(cellsRate, directRate), rateBound) << mjd;
    // TEME of date to the Earth-fixed frame through fc04 and through fc03
    // inverted and fc01: the nutation models differ (106 against 20 terms).
    Mat3 viaFc04{}, viaJ2000{};
    ASSERT_TRUE(frco(instant, earthFrame(FRAME_TEME_OF_DATE), earthFrame(FRAME_WGS84), viaFc04));
    Mat3 temeFromJ2000{};
    ASSERT_TRUE(
        frco(instant, earthFrame(FRAME_TEME_OF_DATE), earthFrame(FRAME_J2000), temeFromJ2000));
    viaJ2000 = multiply(cells, temeFromJ2000);
    EXPECT_LT(maxDifference(viaFc04, viaJ2000), 2e-7) << mjd;
  }
}

// Every node of the J2000 -> WGS84 cell turns at the rate of its angle:
// precession, obliquity, nutation, the sidereal angle with the equation of
// the equinoxes and UT1 - UTC, and the pole. Central differences over 1/16
// day around the middle of a day of the Earth-orientation table, in which
// the pole and UT1 - UTC change linearly; the sidereal angle rounds to 5e-11
// rad at each end (6e-15 rad/s), the nutation's third derivative adds less.
TEST_F(FramesTest, EveryNodeOfTheEarthFixedCellTurnsAtTheRateOfItsAngle) {
  if (!defaultEopPresent()) GTEST_SKIP() << "run scripts/setup to write " << kDefaultEopFile;
  const double h = 1.0 / 16.0;
  for (double mjd : {57900.5, 58777.5, 59555.5}) {
    TYPE_ROTSERIES before, middle, after;
    Vec3 offset{}, offsetRate{};
    fc01(resolveInstant(mjd - h), before, offset, offsetRate);
    fc01(resolveInstant(mjd), middle, offset, offsetRate);
    fc01(resolveInstant(mjd + h), after, offset, offsetRate);
    ASSERT_EQ(errorCode(), 0);
    ASSERT_EQ(middle.nodes.size(), 9u);
    ASSERT_EQ(before.nodes.size(), 9u);
    ASSERT_EQ(after.nodes.size(), 9u);
    for (std::size_t i = 0; i < middle.nodes.size(); ++i) {
      EXPECT_EQ(before.nodes[i].axis, middle.nodes[i].axis);
      EXPECT_EQ(after.nodes[i].axis, middle.nodes[i].axis);
      const double change =
          std::remainder(after.nodes[i].angle - before.nodes[i].angle, 2 * 3.141592653589793);
      EXPECT_NEAR(middle.nodes[i].rate, change / (2 * h * 86400.0), 2e-14)
          << mjd << " node " << i + 1;
    }
  }
}

#ifdef ASTRO_HAVE_ERFA
Mat3 fromErfa(const double m[3][3]) {
  Mat3 out{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) at(out, i, j) = m[i][j];
  return out;
}

TEST_F(FramesTest, CellsAgreeWithErfa) {
  if (!defaultEopPresent()) GTEST_SKIP() << "run scripts/setup to write " << kDefaultEopFile;
  for (double mjd = 57800.7; mjd < 59900.0; mjd += 211.9) {
    const TYPE_TIMESET ts = timeSet(mjd);
    const ResolvedInstant instant = resolveInstant(mjd);
    const double tt = ts.tt, ut1 = ts.ut1;
    double npb[3][3], pom[3][3], c2t[3][3];
    eraPnm80(2400000.5, tt, npb);
    // J2000 to TEME: the equation of the equinoxes without its
    // complementary terms, with the true obliquity.
    double dpsi = 0.0, deps = 0.0;
    eraNut80(2400000.5, tt, &dpsi, &deps);
    double teme[3][3];
    eraCr(npb, teme);
    eraRz(dpsi * std::cos(eraObl80(2400000.5, tt) + deps), teme);
    Mat3 M{};
    ASSERT_TRUE(frco(ts, earthFrame(FRAME_J2000), earthFrame(FRAME_TEME_OF_DATE), M));
    EXPECT_LT(maxDifference(M, fromErfa(teme)), 1e-12) << mjd;
    ASSERT_TRUE(frco(ts, earthFrame(FRAME_J2000), earthFrame(FRAME_CELEST_TRUE_OF_DATE), M));
    EXPECT_LT(maxDifference(M, fromErfa(npb)), 1e-12) << mjd;
    double nut[3][3];
    eraNutm80(2400000.5, tt, nut);
    ASSERT_TRUE(frco(ts, earthFrame(FRAME_MEAN_OF_DATE), earthFrame(FRAME_CELEST_TRUE_OF_DATE), M));
    EXPECT_LT(maxDifference(M, fromErfa(nut)), 1e-12) << mjd;
    // J2000 to the Earth-fixed frame: the 20-term chain of fc01 against
    // ERFA's full IAU 1976/1980 chain.
    eraPom00(instant.eop.xp, instant.eop.yp, 0.0, pom);
    eraCr(npb, c2t);
    eraRz(eraGst94(2400000.5, ut1), c2t);
    eraRxr(pom, c2t, c2t);
    ASSERT_TRUE(frco(ts, earthFrame(FRAME_J2000), earthFrame(FRAME_WGS84), M));
    EXPECT_LT(maxDifference(M, fromErfa(c2t)), 5.2e-8) << mjd;
    ASSERT_TRUE(frco(ts, earthFrame(FRAME_TERRE_TRUE_OF_DATE), earthFrame(FRAME_WGS84), M));
    EXPECT_LT(maxDifference(M, fromErfa(pom)), 1e-15) << mjd;
    // ITRF to GCRF: the equinox-based IAU 2000B chain of fc05 against ERFA's
    // CIO-based one (transposed), the same models on two routes.
    eraC2t00b(2400000.5, tt, 2400000.5, ut1, instant.eop.xp, instant.eop.yp, c2t);
    ASSERT_TRUE(frco(ts, earthFrame(FRAME_ITRF), earthFrame(FRAME_GCRF), M));
    EXPECT_LT(maxDifference(M, transpose(fromErfa(c2t))), 1e-10) << mjd;
  }
}
#endif

}  // namespace
}  // namespace astro

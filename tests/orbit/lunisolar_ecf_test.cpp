// Tests of the Earth-fixed Sun and Moon: against the ephemeris turned by the
// direct Earth-rotation chain, within the two models' difference, with the
// date resolved once; the option and model checks with their calling chains,
// the spherical conversion and the lunar-orbit inclination.
#include "orbit/lunisolar_ecf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "core/errorheap.h"
#include "core/textio.h"
#include "orbit/ephemeris_selector.h"
#include "orbit/fitspec.h"
#include "orbit/jpl_ephemeris.h"
#include "orbit/jplde_setup.h"
#include "time_frames/eciecef.h"
#include "time_frames/eop.h"
#include "time_frames/frames.h"
#include "../time_frames/frames_fixture.h"
#include "error_expectation.h"

namespace astro {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDeg = 0.017453292519943295;
const char* const kJplFile = "KALDO/files/JPLEPH_DE440";

bool haveReferenceFiles() {
  return std::filesystem::exists(kJplFile) && std::filesystem::exists(kDefaultEopFile);
}

// The frames fixture with the ephemeris set-up and the selector also in
// their start state.
class LunisolarEcfTest : public FramesFixture {
 protected:
  void SetUp() override {
    FramesFixture::SetUp();
    resetJplDeSetup();
    resetEphemerisSelector();
  }
  void TearDown() override {
    FramesFixture::TearDown();
    resetJplDeSetup();
    resetEphemerisSelector();
  }
};

double norm3(const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

TEST_F(LunisolarEcfTest, EarthFixedPositionsFollowTheRotationChain) {
  if (!haveReferenceFiles()) GTEST_SKIP() << "run scripts/setup for the reference files";
  SetDE2(kJplFile, 405);
  for (double mjdUtc : {57800.3, 59000.25, 59900.75}) {
    const TYPE_TIMESET ts = timeSet(mjdUtc);
    double moon[3], sun[3];
    // The time set is resolved once for both bodies.
    eopLookupCounts() = EopLookupCounts();
    lspo("jplde", ts, "POS_ECF", moon, sun);
    ASSERT_EQ(errorCode(), 0);
    EXPECT_EQ(heapDepth(), 0);
    EXPECT_EQ(eopLookupCounts().eop, 1);
    EXPECT_EQ(eopLookupCounts().leap, 1);
    // The ephemeris at the TDB of the set, turned by the direct chain (IAU
    // 1976 precession, 20-term nutation, sidereal time, polar motion). The
    // registry's cell is another IAU 1976/1980 model of that rotation: the
    // two lie within |E S| / 2 + 1e-10 rad, E and S the chain's nutation
    // dpsi cos eps and dpsi sin eps (see the frame registry's tests), some
    // 0.24 km at the Sun's distance.
    Mat3 M;
    getEciToEcefMatrix(ts.utc, M);
    double E = 0.0, S = 0.0, deps = 0.0;
    calNutation20(julianCenturies(ts.utc + 69.184 / 86400.0), E, S, deps);
    const double bound = std::fabs(E * S) / 2 + 1e-10;
    const int bodies[2] = {BODY_MOON, BODY_SUN};
    const double* results[2] = {moon, sun};
    for (int b = 0; b < 2; ++b) {
      double pv[6];
      getJplPV(ts.tdb + 2400000.5, bodies[b], BODY_EARTH, pv, EphemerisUnits::KmSecond);
      double difference = 0.0;
      for (int row = 0; row < 3; ++row) {
        const double expected = at(M, row, 0) * pv[0] + at(M, row, 1) * pv[1] + at(M, row, 2) * pv[2];
        difference = std::fmax(difference, std::fabs(results[b][row] - expected));
      }
      EXPECT_LT(difference / norm3(pv), bound) << mjdUtc << " body " << bodies[b];
    }
    double moonSpherical[3], sunSpherical[3];
    lspo("jplde", ts, "orient_ECF", moonSpherical, sunSpherical);
    EXPECT_NEAR(moonSpherical[0], norm3(moon), 1e-6);
    EXPECT_NEAR(moonSpherical[1], std::atan2(moon[1], moon[0]), 1e-14);
    EXPECT_NEAR(sunSpherical[2], std::asin(sun[2] / norm3(sun)), 1e-14);
  }
  EXPECT_EQ(errorCode(), 0);

  // The fitted model goes the same way.
  const TYPE_TIMESET ts = timeSet(59000.25);
  double moon[3], sun[3], fitted[3];
  lspo("fitspec  ", ts, "pos_ecf", moon, sun);
  ASSERT_EQ(errorCode(), 0);
  evalFitspecMoon(fitted, ts.tdb);
  EXPECT_NEAR(norm3(moon), norm3(fitted), 1e-6);
}

TEST_F(LunisolarEcfTest, OptionModelAndSetUpErrors) {
  TYPE_TIMESET ts;
  ts.utc = ts.ut1 = ts.tt = ts.tdb = 59000.0;
  double moon[3] = {7, 7, 7}, sun[3] = {7, 7, 7};
  lspo("secular", ts, "pos_ecf   ", moon, sun);
  expectError(3023, "lspo.");
  lspo("secular", ts, "orient", moon, sun);
  expectError(3023, "lspo.");
  lspo("periodic", ts, "pos_ecf", moon, sun);
  expectError(3015, "lspo>ceph>eps0.");
  lspo("jplde", ts, "pos_ecf", moon, sun);
  expectError(4017, "lspo>ceph>epl0>epde.");
  EXPECT_EQ(moon[0], 7.0);
  EXPECT_EQ(sun[2], 7.0);
}

TEST_F(LunisolarEcfTest, SphericalTriples) {
  const struct {
    double cartesian[3];
    double spherical[3];
    const char* warning;
  } cases[] = {
      {{0, 0, 5}, {5, 0, kPi / 2}, "WARNING[c2sp]: Longitude is undeterminable at poles. Longitude is set to zero.\n"},
      {{-1, 0, 0}, {1, kPi, 0}, ""},
      {{0, -2, 0}, {2, -kPi / 2, 0}, ""},
      {{1, 1, -std::sqrt(2.0)}, {2, kPi / 4, -kPi / 4}, ""},
  };
  for (const auto& c : cases) {
    double out[3];
    c2sp(c.cartesian, out);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], c.spherical[k], 1e-15) << k;
    EXPECT_EQ(take(), c.warning);
    double back[3];
    sp2c(out, back);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], c.cartesian[k], 1e-15);
  }
  EXPECT_EQ(errorCode(), 0);
  const double zero[3] = {0, 0, 0};
  double out[3] = {9, 9, 9};
  c2sp(zero, out);
  expectError(1001, "c2sp.");
  EXPECT_EQ(out[0], 0.0);
  EXPECT_EQ(out[1], 9.0);
}

TEST_F(LunisolarEcfTest, LunarOrbitInclination) {
  EXPECT_NEAR(slui(51544.5), 0.36470, 5e-6);
  // Node 0 and 180 degrees: t where 2854.5252086242303 - 0.052953867214236824 t
  // is a multiple of 360.
  const double rate = 0.052953867214236824;
  EXPECT_NEAR(slui((2854.5252086242303 - 2520.0) / rate) / kDeg, 28.5691, 1e-4);
  EXPECT_NEAR(slui((2854.5252086242303 - 2700.0) / rate) / kDeg, 18.3095, 1e-4);
  EXPECT_EQ(heapDepth(), 0);
}

}  // namespace
}  // namespace astro

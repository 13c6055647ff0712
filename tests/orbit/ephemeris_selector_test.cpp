// Tests of the JPL DE set-up and the ephemeris selector: the set-up checks,
// the guarded request, the selector's bodies, keywords, time forms, notices
// and errors, and every model against the JPL DE file.
#include "orbit/ephemeris_selector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "core/errorheap.h"
#include "core/textio.h"
#include "orbit/elements.h"
#include "orbit/jpl_ephemeris.h"
#include "orbit/jplde_setup.h"
#include "error_expectation.h"

namespace astro {
namespace {

// The path is relative, so the tests find the file when they are started from the folder that
// holds KALDO.
const char* const kFile = "KALDO/files/JPLEPH_DE440";
bool haveFile() { return std::ifstream(kFile).good(); }
// This is a macro because GTEST_SKIP returns from the function it stands in; inside a helper
// function it would leave the helper and the test would run on.
#define REQUIRE_EPHEMERIS() \
  if (!haveFile()) GTEST_SKIP() << kFile << " is missing: run scripts/setup"

// The error heap, the DE set-up, the selector and the ephemeris reader keep state outside the
// fixture, so each test starts by resetting all four. Without this, a set-up stored or a notice
// given in one test would change what the next one sees.
class SelectorTest : public ::testing::Test {
 protected:
  std::ostringstream console_;
  void SetUp() override {
    resetErrorHeap();
    resetJplDeSetup();
    resetEphemerisSelector();
    resetJplEphemeris();
    setConsole(&console_);
  }
  // The console holds the address of console_, which dies with the fixture, so it is detached
  // first.
  void TearDown() override {
    setConsole(nullptr);
    resetErrorHeap();
    resetJplDeSetup();
    resetEphemerisSelector();
  }
  // Returns the text and empties the buffer, so each check covers what was written since the
  // previous take().
  std::string take() {
    std::string text = console_.str();
    console_.str("");
    return text;
  }
};

double norm3(const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
// The clamp keeps acos defined when rounding puts the cosine just above 1. A zero vector makes c
// NaN, which std::max(-1.0, c) turns into -1, so the angle comes out as pi and breaks any bound
// set on it below.
double angleBetween(const double* a, const double* b) {
  const double c = (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (norm3(a) * norm3(b));
  return std::acos(std::min(1.0, std::max(-1.0, c)));
}

TEST_F(SelectorTest, SetUpChecksInTheirOrder) {
  const std::string tooLong(81, 'x');
  // Some rows break two rules at once, and the expected code tells which check comes first: a
  // missing file with neither size given yields 4015, not 4011.
  const struct {
    const char* what;
    std::string name;
    int recl;
    std::optional<int> ksize, fsizer;
    int error;
  } cases[] = {
      {"neither size, missing file", "no/such/file", 4, std::nullopt, std::nullopt, 4015},
      {"name above 80", tooLong, 4, 2036, 3, 4010},
      {"missing file", "no/such/file", 4, 2036, 3, 4011},
      {"RECL 2", kFile, 2, 2036, 3, 4012},
      {"KSIZE 1000", kFile, 4, 1000, 3, 4013},
      {"FSIZER 4", kFile, 4, 2036, 4, 4014},
      {"FSIZER 3 without KSIZE", kFile, 4, std::nullopt, 3, 4016},
      {"FSIZER taken as 3 needs KSIZE", kFile, 1, std::nullopt, std::nullopt, 4015},
  };
  // expectError clears the heap after each row, so a code cannot carry over to the next one.
  for (const auto& c : cases) {
    inde(c.name, c.recl, c.ksize, c.fsizer);
    expectError(c.error, "inde.", c.what);
    EXPECT_FALSE(jplDeSetup().jplInitialised) << c.what;
  }
  // A failed set-up may already have stored the name.
  EXPECT_EQ(jplDeSetup().jplFileName, kFile);
  // The last row passed RECL 1 and was refused with 4015, so a refused record length does not
  // replace the stored 4.
  EXPECT_EQ(jplDeSetup().RECL, 4);

  inde(std::string("  ") + kFile + "   ", 1, std::nullopt, 1);
  EXPECT_EQ(errorCode(), 4011);  // the leading blanks are part of the name
  resetErrorHeap();
  // Trailing blanks do no harm, and FSIZER 1 is accepted without KSIZE, whereas FSIZER 3 without
  // it gave 4016 above.
  inde(std::string(kFile) + "   ", 1, std::nullopt, 1);
  EXPECT_EQ(errorCode(), 0);
  EXPECT_TRUE(jplDeSetup().jplInitialised);
  EXPECT_EQ(jplDeSetup().FSIZER, 1);
  EXPECT_EQ(jplDeSetup().KSIZE, 2036);  // kept from the failed set-up before
  // With KSIZE given and FSIZER left out, FSIZER becomes 3 again and replaces the 1 stored just
  // before.
  inde(kFile, 4, 2036);
  EXPECT_EQ(jplDeSetup().FSIZER, 3);

  resetJplDeSetup();
  SetDE2(kFile, 440);
  expectError(4021, "ide2.");
  EXPECT_FALSE(jplDeSetup().jplInitialised);
  // Number 406 sets KSIZE to 1456 and the 405 after it puts back 2036, so a later set-up replaces
  // an earlier good one.
  SetDE2(kFile, 406);
  EXPECT_EQ(jplDeSetup().KSIZE, 1456);
  SetDE2(kFile, 405);
  EXPECT_EQ(errorCode(), 0);
  EXPECT_EQ(heapDepth(), 0);
  EXPECT_TRUE(jplDeSetup().jplInitialised);
  EXPECT_EQ(jplDeSetup().KSIZE, 2036);
  EXPECT_EQ(jplDeSetup().RECL, 4);
  EXPECT_EQ(jplDeSetup().FSIZER, 3);
  // The chain reads from the outer routine inwards: SetDE2 accepts 430, and the missing file is
  // found by inde, which it calls.
  SetDE2("no/such/file", 430);
  expectError(4011, "ide2>inde.");
  EXPECT_TRUE(jplDeSetup().jplInitialised);  // never cleared
}

TEST_F(SelectorTest, GuardedRequestsAndTheirUnits) {
  REQUIRE_EPHEMERIS();
  // The sevens are markers: if they survive, a refused request has left the caller's array alone.
  // The file exists here, but SetUp cleared the set-up, hence 4017.
  double state[6] = {7, 7, 7, 7, 7, 7};
  epde(2455197.5, BODY_MOON, BODY_EARTH, state);
  expectError(4017, "epde.");
  EXPECT_EQ(state[0], 7.0);
  ceph("jplde", 55197.0, BODY_MOON, BODY_EARTH, state);
  expectError(4017, "ceph>epl0>epde.");
  EXPECT_EQ(state[0], 7.0);

  SetDE2(kFile, 405);
  double au[6], km[6], reference[6];
  epde(2455197.5, BODY_MOON, BODY_EARTH, au);
  getJplPV(2455197.5, BODY_MOON, BODY_EARTH, reference, EphemerisUnits::AuDay);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(au[k], reference[k]);
  setJPLDEkm(true);
  epde(2455197.5, BODY_MOON, BODY_EARTH, km);
  getJplPV(2455197.5, BODY_MOON, BODY_EARTH, reference, EphemerisUnits::KmSecond);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(km[k], reference[k]);
  // The selector asks for km whatever epde's flag says.
  setJPLDEkm(false);
  // ceph takes an MJD and getJplPV a Julian date, so 58000.25 becomes 2458000.75, which a double
  // holds exactly. That allows the comparison for equality, and the keyword in capitals with
  // trailing blanks must give the same model.
  for (int body : {BODY_MERCURY, BODY_VENUS, BODY_MARS, BODY_JUPITER, BODY_SATURN, BODY_MOON, BODY_SUN}) {
    ceph("JPLDE  ", 58000.25, body, BODY_EARTH, state);
    getJplPV(58000.25 + 2400000.5, body, BODY_EARTH, reference, EphemerisUnits::KmSecond);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(state[k], reference[k]) << body;
    // With the body as centre, the Sun's state must equal Sun from Earth minus body from Earth.
    // The margin is 1e-6 of the Sun's distance, about 150 km. For the Sun itself target and centre
    // coincide, and both sides are zero.
    ceph("jpleph", 58000.25, BODY_SUN, body, state);
    double sun[6];
    getJplPV(58000.25 + 2400000.5, BODY_SUN, BODY_EARTH, sun, EphemerisUnits::KmSecond);
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(state[k], sun[k] - reference[k], 1e-6 * norm3(sun)) << body;
  }
  EXPECT_EQ(errorCode(), 0);
  EXPECT_EQ(heapDepth(), 0);
}

TEST_F(SelectorTest, BodiesKeywordsAndTimes) {
  double state[6] = {1, 2, 3, 4, 5, 6};
  // The check for equal bodies comes before the keyword is looked at: an unknown model still gives
  // zeros and a warning, with no error code.
  ceph("nonsense", 99999.0, BODY_MOON, BODY_MOON, state);
  EXPECT_EQ(take(), "WARNING[ceph]: Target and Central are the same. Return zero vector.\n");
  for (double v : state) EXPECT_EQ(v, 0.0);
  EXPECT_EQ(errorCode(), 0);

  // The chain shows how far a request got. Bodies 0 and 12 and the codes 7 and 9 are refused in
  // ceph itself, while an unknown keyword is refused by the routine for the body. "periodic" is a
  // lunar keyword, so eps0 rejects it for the Sun with 3015.
  const struct {
    const char* model;
    int target, centre, error;
    const char* chain;
  } failures[] = {
      {"secular", 0, 3, 3014, "ceph."},
      {"secular", 12, 3, 3014, "ceph."},
      {"secular", 10, 0, 3014, "ceph."},
      {"secular", 10, 12, 3014, "ceph."},
      {"secular", 7, 3, 2, "ceph."},
      {"secular", 10, 9, 2, "ceph."},
      {"secular", 1, 3, 2, "ceph>ep10."},
      {"jplde2", 6, 3, 3015, "ceph>ep60."},
      {"spec", 10, 3, 3015, "ceph>epl0."},
      {"periodic", 11, 3, 3015, "ceph>eps0."},
      {"specfit", 3, 11, 3015, "ceph>eps0."},
  };
  for (const auto& f : failures) {
    // The nines are written again for each row, so a failing call that touched the output would
    // show.
    std::fill(state, state + 6, 9.0);
    ceph(f.model, 58000.0, f.target, f.centre, state);
    expectError(f.error, f.chain, f.model);
    for (double v : state) EXPECT_EQ(v, 9.0) << f.model;
  }

  // Moon about the Earth and the reverse; a Julian date is the same instant,
  // warned once; 2400000.5 itself is an MJD.
  double moon[6], earth[6], fromJd[6];
  ceph("Secular ", 58000.0, BODY_MOON, BODY_EARTH, moon);
  ceph("secular", 58000.0, BODY_EARTH, BODY_MOON, earth);
  ceph("secular", 58000.0 + 2400000.5, BODY_MOON, BODY_EARTH, fromJd);
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(earth[k], -moon[k]);
    EXPECT_EQ(fromJd[k], moon[k]);
  }
  ceph("secular", 58001.0 + 2400000.5, BODY_MOON, BODY_EARTH, fromJd);
  EXPECT_EQ(take(),
            "WARNING[ceph]: Input TDB is greater than 2400000.5 and will be processed as Julidan "
            "day.\n");
  // The limit is strict: 2400000.5 is still read as an MJD. The warning has already been given at
  // this point, so the silence alone does not prove it.
  ceph("secular", 2400000.5, BODY_MOON, BODY_EARTH, fromJd);
  EXPECT_EQ(take(), "");
  EXPECT_GT(norm3(moon), 3.5e5);
  EXPECT_LT(norm3(moon), 4.1e5);
  EXPECT_EQ(errorCode(), 0);

  // Position-only models: one lunar notice for the two of them, one solar.
  ceph("periodic", 58000.0, BODY_MOON, BODY_EARTH, state);
  EXPECT_EQ(state[3], 0.0);
  ceph("fitspec", 58000.0, BODY_MOON, BODY_EARTH, state);
  ceph("fitspec", 58000.0, BODY_SUN, BODY_EARTH, state);
  ceph("fitspec", 58001.0, BODY_SUN, BODY_EARTH, state);
  // Four calls give two lines. The lunar one names "periodic" because that model was asked for
  // first; the later "fitspec" request for the Moon adds none.
  EXPECT_EQ(take(),
            "WARNING[epl0]: [+] Lunar velocity is not available in \"periodic\" model.\n"
            "WARNING[eps0]: [+] Solar velocity is not available in \"fitspec\" model.\n");
  // Outside the fitted span: the series' two lines, zeros, no error.
  ceph("fitspec", 70000.0, BODY_MOON, BODY_EARTH, state);
  EXPECT_EQ(take(),
            " [ERROR] Make sure TDB is between 55197 (2010/1/1) and 62577 (2030/3/17).\n"
            "         Lunar positions are returned as zeros.\n");
  for (double v : state) EXPECT_EQ(v, 0.0);
  EXPECT_EQ(errorCode(), 0);
  EXPECT_EQ(heapDepth(), 0);

  // The order is radius, longitude, latitude; the two angles differ in size and sign, so swapping
  // them would show.
  const double spherical[3] = {2.0, 0.5, -0.25};
  double cartesian[3];
  sp2c(spherical, cartesian);
  EXPECT_DOUBLE_EQ(cartesian[0], 2.0 * std::cos(-0.25) * std::cos(0.5));
  EXPECT_DOUBLE_EQ(cartesian[1], 2.0 * std::cos(-0.25) * std::sin(0.5));
  EXPECT_DOUBLE_EQ(cartesian[2], 2.0 * std::sin(-0.25));
}

TEST_F(SelectorTest, SecularSunAndMoonElements) {
  double sun[6];
  // MJD 51544.5 is the J2000 epoch, JD 2451545.0.
  eps0("secular", 51544.5, sun);
  double scaled[6], kep[6];
  for (int k = 0; k < 3; ++k) scaled[k] = sun[k] / DU_WGS84;
  for (int k = 3; k < 6; ++k) scaled[k] = sun[k + 0] / VU_WGS84;
  // The scaling to WGS84 units makes the Earth's gravitational parameter 1, so the Sun's is its
  // mass in Earth masses, 332946. The expected semi-major axis of 23454.81 Earth radii is about
  // 1.496e8 km.
  pv2k(scaled, kep, 332946.0);
  constexpr double kDeg = 57.29577951308232;
  EXPECT_NEAR(kep[5] * kDeg, 357.5291, 1e-4);
  EXPECT_NEAR(kep[4] * kDeg, 282.9373, 1e-4);
  EXPECT_NEAR(kep[0], 23454.81487616641, 1e-6);

  // The mean Moon moves on an orbit about the Earth with the gravitational
  // parameter of the Earth and the Moon: vis-viva with 398600.4418 km^3/s^2
  // times 1.01230002 in WGS84 units.
  double moon[6];
  epl0("secular", 60000.0, moon);
  const double gm = 3.986004418e5 * 1.01230002;
  // The semi-major axis is about 384748 km. Leaving the Moon's share out of gm would change the
  // speed of about 1 km/s by some 0.006 km/s, far above the tolerance.
  const double a = 60.32294085247777 * DU_WGS84;
  const double speed2 = gm * (2.0 / norm3(moon) - 1.0 / a);
  EXPECT_NEAR(norm3(moon + 3), std::sqrt(speed2), 1e-6);
}

TEST_F(SelectorTest, ModelsFollowTheEphemeris) {
  REQUIRE_EPHEMERIS();
  SetDE2(kFile, 405);
  double worst[6] = {0, 0, 0, 0, 0, 0};  // angles (rad) and distances (km)
  // The dates stay inside the span of the fitted lunar series, so no zeros enter the comparison. A
  // step of 11.3 days is about 0.41 of a lunar month, so successive dates fall at different points
  // of the orbit.
  for (double mjd = 55197.3; mjd < 62577.0; mjd += 11.3) {
    double jplMoon[6], jplSun[6], state[6];
    ceph("jplde", mjd, BODY_MOON, BODY_EARTH, jplMoon);
    ceph("jplde", mjd, BODY_SUN, BODY_EARTH, jplSun);
    ceph("secular", mjd, BODY_MOON, BODY_EARTH, state);
    worst[0] = std::max(worst[0], angleBetween(state, jplMoon));
    ceph("periodic", mjd, BODY_MOON, BODY_EARTH, state);
    worst[1] = std::max(worst[1], angleBetween(state, jplMoon));
    worst[2] = std::max(worst[2], std::fabs(norm3(state) - norm3(jplMoon)));
    ceph("fitspec", mjd, BODY_MOON, BODY_EARTH, state);
    for (int k = 0; k < 3; ++k) state[k] -= jplMoon[k];
    worst[3] = std::max(worst[3], norm3(state));
    ceph("secular", mjd, BODY_SUN, BODY_EARTH, state);
    worst[4] = std::max(worst[4], angleBetween(state, jplSun));
    ceph("fitspec", mjd, BODY_SUN, BODY_EARTH, state);
    for (int k = 0; k < 3; ++k) state[k] -= jplSun[k];
    worst[5] = std::max(worst[5], norm3(state));
  }
  EXPECT_EQ(errorCode(), 0);
  // Here kDeg is radians per degree, the inverse of the constant of that name in the test before;
  // 3.0 * kDeg is about 0.0524 rad.
  constexpr double kDeg = 0.017453292519943295;
  // Measured over 2010-2030: 2.51 deg, 0.077 deg and 475 km, 274 km, 0.009 deg, 56600 km.
  EXPECT_LT(worst[0], 3.0 * kDeg);    // mean lunar orbit: no evection or variation
  EXPECT_LT(worst[1], 0.1 * kDeg);    // analytical lunar series, direction
  EXPECT_LT(worst[2], 550.0);         // and distance
  EXPECT_LT(worst[3], 400.0);         // fitted lunar series
  EXPECT_LT(worst[4], 0.012 * kDeg);  // mean solar orbit
  EXPECT_LT(worst[5], 62000.0);       // fitted solar series
}

}  // namespace
}  // namespace astro

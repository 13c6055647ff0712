// tests/tle/sgp4_test.cpp
// The SGP4/SDP4 model against the standard verification set (published
// element sets and the expected TEME states of the reference implementation,
// shipped with Debian's python3-sgp4), and the model's edge cases.
#include "tle/sgp4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../core/console_capture.h"
#include "tle/sgp4_tle.h"

namespace astro {
namespace {

struct VerificationCase {
  std::string line1, line2;
  double start = 0, stop = 0, step = 0;
};

std::vector<VerificationCase> readVerificationSet() {
  std::ifstream in("tests/data/tle/SGP4-VER.TLE");
  std::vector<VerificationCase> cases;
  std::string line;
  VerificationCase current;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("1 ", 0) == 0) current.line1 = line;
    if (line.rfind("2 ", 0) == 0) {
      current.line2 = line;
      std::istringstream tail(line.substr(69));
      tail >> current.start >> current.stop >> current.step;
      cases.push_back(current);
    }
  }
  return cases;
}

// Expected states: one block per satellite, "<number> xx" then rows of
// minutes, position (km) and velocity (km/s).
std::vector<std::vector<std::vector<double>>> readExpected() {
  std::ifstream in("tests/data/tle/tcppver.out");
  std::vector<std::vector<std::vector<double>>> blocks;
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("xx") != std::string::npos) {
      blocks.emplace_back();
      continue;
    }
    std::istringstream row(line);
    std::vector<double> values(7);
    bool complete = true;
    for (double& value : values) complete = complete && static_cast<bool>(row >> value);
    if (complete && !blocks.empty()) blocks.back().push_back(values);
  }
  return blocks;
}

// The last error code of each satellite that fails, and the minutes at which
// it fails (from the reference implementation, python3-sgp4 run as an oracle
// over the same times).
const std::map<std::pair<int, int>, std::pair<double, int>> kExpectedFailures = {
    {{22312, 0}, {494.2028672, 1}}, {{28350, 0}, {1560.0, 1}}, {{28872, 0}, {55.0, 6}},
    {{29141, 0}, {440.0, 6}},       {{33333, 0}, {25.0, 4}},   {{33334, 0}, {0.0, 3}},
    {{20413, 1}, {1844345.0, 6}},
};

TEST(Sgp4Verification, EveryElementSetMatchesTheReferenceStatesAndErrorCodes) {
  const auto cases = readVerificationSet();
  const auto expected = readExpected();
  ASSERT_EQ(cases.size(), 33u);
  ASSERT_EQ(expected.size(), cases.size());
  std::ostringstream console;
  setConsole(&console);
  std::map<int, int> seen;
  double worstPosition = 0.0, worstVelocity = 0.0;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const VerificationCase& c = cases[k];
    const int number = std::stoi(c.line1.substr(2, 5));
    const int occurrence = seen[number]++;
    SCOPED_TRACE("satellite " + std::to_string(number));
    sgp4Record().operationMode = 'i';
    double start = 0, stop = 0, step = 0;
    int status = -1;
    initSgp4FromTle(0, 'c', 'M', SGP4_WGS72, c.line1, c.line2, start, stop, step, status);
    // The reference run held the epoch as one Julian-date double (rounded to
    // 4.7e-10 days), which moves the states of the most eccentric orbit by a
    // few millimetres: set up again from that same epoch.
    TYPE_SGP4REC& rec = sgp4Record();
    const double epoch = (rec.epochJd + rec.epochFraction) - 2433281.5;
    prepareSgp4(SGP4_WGS72, rec.bstar, rec.ecco, epoch, rec.argpo, rec.inclo, rec.mo, rec.noKozai,
                rec.nodeo, status);

    std::vector<std::vector<double>> computed;
    std::pair<double, int> failure{0.0, 0};
    double r[3], v[3];
    int code = 0;
    propagateSgp4(SGP4_WGS72, 0.0, r, v, code);
    if (code != 0) {
      failure = {0.0, code};
      EXPECT_EQ(status, code);
    } else {
      // Sub-orbital at epoch: the set-up says so although the state computes.
      EXPECT_EQ(status, number == 28872 || number == 33333 ? 5 : 0);
      computed.push_back({0.0, r[0], r[1], r[2], v[0], v[1], v[2]});
      double t = c.start;
      if (std::fabs(t) > 1e-8) t -= c.step;
      while (t < c.stop) {
        t += c.step;
        if (t > c.stop) t = c.stop;
        propagateSgp4(SGP4_WGS72, t, r, v, code);
        if (code != 0) {
          failure = {t, code};
          break;
        }
        computed.push_back({t, r[0], r[1], r[2], v[0], v[1], v[2]});
      }
    }

    const auto known = kExpectedFailures.find({number, occurrence});
    if (known == kExpectedFailures.end()) {
      EXPECT_EQ(failure.second, 0);
    } else {
      EXPECT_EQ(failure.second, known->second.second);
      EXPECT_NEAR(failure.first, known->second.first, 1e-6);
    }
    // A set-up that fails has no state at epoch; the reference file then
    // repeats the previous satellite's last row, which is not compared.
    const auto& rows = expected[k];
    const std::size_t skip = failure.first == 0.0 && failure.second != 0 ? 1 : 0;
    ASSERT_EQ(computed.size() + skip, rows.size());
    for (std::size_t i = 0; i < computed.size(); ++i) {
      EXPECT_NEAR(computed[i][0], rows[i][0], 1e-6);
      for (int j = 1; j <= 3; ++j) {
        worstPosition = std::max(worstPosition, std::fabs(computed[i][j] - rows[i][j]));
        EXPECT_NEAR(computed[i][j], rows[i][j], 1e-6) << "t = " << rows[i][0];
      }
      for (int j = 4; j <= 6; ++j) {
        worstVelocity = std::max(worstVelocity, std::fabs(computed[i][j] - rows[i][j]));
        EXPECT_NEAR(computed[i][j], rows[i][j], 1e-8) << "t = " << rows[i][0];
      }
    }
  }
  setConsole(nullptr);
  EXPECT_LT(worstPosition, 2e-7);
  EXPECT_LT(worstVelocity, 1e-9);
}

}  // namespace
}  // namespace astro

namespace astro {
namespace {

// Element sets of the verification set used below.
const char* kMolniya1 = "1 08195U 75081A   06176.33215444  .00000099  00000-0  11873-3 0   813";
const char* kMolniya2 = "2 08195  64.1586 279.0717 6877146 264.7651  20.2257  2.00491383225656";
const char* kGeo1 = "1 28626U 05008A   06176.46683397 -.00000205  00000-0  10000-3 0  2190";
const char* kGeo2 = "2 28626   0.0164 266.5378 0003319  86.1794 182.2590  1.00273847 16981";
const char* kLeo1 = "1 06251U 62025E   06176.82412014  .00008885  00000-0  12808-3 0  3985";
const char* kLeo2 = "2 06251  58.0579  54.0425 0030035 139.1568 221.1854 15.56387291  6774";

TYPE_SGP4REC setUp(const char* line1, const char* line2, int gravityCode = SGP4_WGS72) {
  std::ostringstream console;
  setConsole(&console);
  resetSgp4Record();
  sgp4Record().operationMode = 'i';
  double start = 0, stop = 0, step = 0;
  int status = -1;
  initSgp4FromTle(0, 'c', ' ', gravityCode, line1, line2, start, stop, step, status);
  setConsole(nullptr);
  return sgp4Record();
}

struct State {
  double r[3] = {0, 0, 0}, v[3] = {0, 0, 0};
  int code = -1;
};

State propagate(TYPE_SGP4REC& rec, double t, int gravityCode = SGP4_WGS72) {
  State s;
  propagateSgp4(rec, gravityCode, t, s.r, s.v, s.code);
  return s;
}

TEST(Sgp4Model, ResonanceIntegratorRestartsOrContinuesAsIfFreshlySetUp) {
  // Half-day (Molniya) and one-day (geostationary) resonance.
  for (auto lines : {std::make_pair(kMolniya1, kMolniya2), std::make_pair(kGeo1, kGeo2)}) {
    const TYPE_SGP4REC fresh = setUp(lines.first, lines.second);
    ASSERT_EQ(fresh.method, 'd');
    ASSERT_NE(fresh.irez, 0);
    TYPE_SGP4REC running = fresh;
    for (double t : {1000.0, -1000.0, 500.0, 2000.0, -30.0, 10000.0}) {
      TYPE_SGP4REC once = fresh;
      const State expected = propagate(once, t);
      const State got = propagate(running, t);
      ASSERT_EQ(got.code, 0);
      for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(got.r[i], expected.r[i], 1e-8) << "t = " << t;
        EXPECT_NEAR(got.v[i], expected.v[i], 1e-11) << "t = " << t;
      }
    }
  }
}

TEST(Sgp4Model, GravityCodesSelectTheirConstants) {
  TYPE_SGP4REC wgs72 = setUp(kLeo1, kLeo2, SGP4_WGS72);
  TYPE_SGP4REC old72 = setUp(kLeo1, kLeo2, SGP4_WGS72OLD);
  TYPE_SGP4REC other = setUp(kLeo1, kLeo2, 0);
  TYPE_SGP4REC wgs84 = setUp(kLeo1, kLeo2, SGP4_WGS84);
  EXPECT_NE(wgs72.noUnkozai, old72.noUnkozai);
  EXPECT_EQ(other.noUnkozai, old72.noUnkozai);
  const State a = propagate(wgs72, 1440.0, SGP4_WGS72);
  const State b = propagate(old72, 1440.0, SGP4_WGS72OLD);
  const State c = propagate(other, 1440.0, 0);
  const State d = propagate(wgs84, 1440.0, SGP4_WGS84);
  double ab = 0, ad = 0;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(b.r[i], c.r[i]);
    ab = std::max(ab, std::fabs(a.r[i] - b.r[i]));
    ad = std::max(ad, std::fabs(a.r[i] - d.r[i]));
  }
  EXPECT_GT(ab, 0.0);
  EXPECT_LT(ab, 1e-3);
  // The two Earth models differ by far more than rounding after a day.
  EXPECT_GT(ad, 0.005);

  double tumin = 0, mu = 0, radius = 0, xke = 0, j2 = 0, j3 = 0, j4 = 0, j3oj2 = 0;
  lookUpGravityConstants(SGP4_WGS84, tumin, mu, radius, xke, j2, j3, j4, j3oj2);
  EXPECT_EQ(radius, 6378.137);
  EXPECT_EQ(xke, 0.07436685316871385);
  lookUpGravityConstants(99, tumin, mu, radius, xke, j2, j3, j4, j3oj2);
  EXPECT_EQ(radius, 6378.137);  // an unknown code changes nothing
}

TEST(Sgp4Model, DeepSpaceFromAPeriodOf225Minutes) {
  // The element set's mean motion whose un-Kozaied period is the given one.
  auto meanMotionFor = [](double periodMinutes) {
    double n = 6.283185307179586 / periodMinutes;
    for (int k = 0; k < 50; ++k) {
      Sgp4Auxiliaries aux;
      initSgp4Auxiliaries(SGP4_WGS72, 0.1, 20000.0, 1.0, n, 'i', aux);
      n *= (6.283185307179586 / periodMinutes) / aux.noUnkozai;
    }
    return n;
  };
  for (double periodMinutes : {224.99, 225.01}) {
    TYPE_SGP4REC rec;
    rec.operationMode = 'i';
    int code = -1;
    prepareSgp4(rec, SGP4_WGS72, 1e-4, 0.1, 20000.0, 0.5, 1.0, 0.3, meanMotionFor(periodMinutes),
                0.2, code);
    EXPECT_NEAR(6.283185307179586 / rec.noUnkozai, periodMinutes, 1e-9);
    EXPECT_EQ(rec.method, periodMinutes < 225.0 ? 'n' : 'd');
    EXPECT_EQ(code, 0);
  }
}

TEST(Sgp4Model, RetrogradeEquatorialOrbitStaysFinite) {
  for (double periodMinutes : {100.0, 1436.0}) {
    TYPE_SGP4REC rec;
    rec.operationMode = 'i';
    int code = -1;
    prepareSgp4(rec, SGP4_WGS72, 1e-5, 0.01, 20000.0, 0.5, 3.141592653589793, 0.3,
                6.283185307179586 / periodMinutes, 0.2, code);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(std::isfinite(rec.xlcof));
    for (double t : {0.0, 720.0, 1440.0}) {
      const State s = propagate(rec, t);
      EXPECT_EQ(s.code, 0);
      for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(s.r[i]) && std::isfinite(s.v[i]));
    }
  }
}

TEST(Sgp4Model, AFailedPropagationReturnsAtOnceAndLeavesTheOutputs) {
  // Verification satellite 22312 runs out of its mean elements (code 1) at
  // 494.2 min; 33333 has a negative semi-latus rectum (code 4) at 25 min.
  const char* decay1 = "1 22312U 93002D   06094.46235912  .99999999  81888-5  49949-3 0  3953";
  const char* decay2 = "2 22312  62.1486  77.4698 0308723 267.9229  88.7392 15.95744531 98783";
  const char* hyper1 = "1 33333U 05037B   05333.02012661  .25992681  00000-0  24476-3 0  1534";
  const char* hyper2 = "2 33333  96.4736 157.9986 9950000 244.0492 110.6523  4.00004038 10708";
  struct Case {
    const char *line1, *line2;
    double t;
    int code;
  };
  for (const Case& c : {Case{decay1, decay2, 494.2028672, 1}, Case{hyper1, hyper2, 25.0, 4}}) {
    TYPE_SGP4REC rec = setUp(c.line1, c.line2);
    State s;
    for (int i = 0; i < 3; ++i) s.r[i] = s.v[i] = 7.0;
    propagateSgp4(rec, SGP4_WGS72, c.t, s.r, s.v, s.code);
    EXPECT_EQ(s.code, c.code);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(s.r[i], 7.0);
      EXPECT_EQ(s.v[i], 7.0);
    }
  }
}

TEST(Sgp4Model, SiderealAngleOfAFullDate) {
  // GMST at 2000-01-01 12h UT1 is 280.46061837 degrees.
  EXPECT_NEAR(siderealAngleFromJd(2451545.0) * 57.29577951308232, 280.46061837, 1e-6);
  const double angle = siderealAngleFromJd(2451545.0 - 36525.0 * 3.3);
  EXPECT_GE(angle, 0.0);
  EXPECT_LT(angle, 6.283185307179586);
}

}  // namespace
}  // namespace astro

namespace astro {
namespace {

// Element sets that give no number anywhere fail with a code instead of
// handing back a state that is not a number.
TEST(Sgp4Model, ElementsThatAreNoNumbersFail) {
  TYPE_SGP4REC rec;
  rec.operationMode = 'i';
  int code = 0;
  prepareSgp4(rec, SGP4_WGS72, 0.0, 0.0, 20000.0, 0.0, 0.0, 0.0, 0.0, 0.0, code);
  EXPECT_NE(code, 0);
  prepareSgp4(rec, SGP4_WGS72, std::nan(""), 0.1, 20000.0, 0.0, 1.0, 0.0, 0.06, 0.0, code);
  EXPECT_NE(code, 0);
  double r[3] = {1, 2, 3}, v[3] = {4, 5, 6};
  propagateSgp4(rec, SGP4_WGS72, 100.0, r, v, code);
  EXPECT_NE(code, 0);
  EXPECT_EQ(r[0], 1.0);
}

}  // namespace
}  // namespace astro

namespace astro {
namespace {

// Under the shortened drag model the mean eccentricity is e0 - B* C4 t: a
// value down to -0.001 is taken as 1e-6, below it the elements fail.
TEST(Sgp4Model, SlightlyNegativeMeanEccentricityIsClamped) {
  TYPE_SGP4REC rec;
  rec.operationMode = 'i';
  int code = -1;
  // About 200 km high: the shortened drag model; C4 is negative here, so a
  // negative B* lowers the eccentricity.
  prepareSgp4(rec, SGP4_WGS72, -0.001, 1e-4, 20000.0, 0.5, 1.0, 0.3,
              16.3 * 0.004363323129985824, 0.2, code);
  ASSERT_EQ(code, 0);
  ASSERT_EQ(rec.isimp, 1);
  const double rate = rec.bstar * rec.cc4;  // per minute
  ASSERT_GT(rate, 0.0);
  double r[3], v[3];
  propagateSgp4(rec, SGP4_WGS72, (1e-4 + 0.0005) / rate, r, v, code);
  EXPECT_EQ(code, 0);
  propagateSgp4(rec, SGP4_WGS72, (1e-4 + 0.002) / rate, r, v, code);
  EXPECT_EQ(code, 1);
}

}  // namespace
}  // namespace astro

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

// Partial-derivative self-tests: the analytic blocks they print agree with the
// finite-difference blocks printed beside them and with the two-body values.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "driver_fixture.h"
#include "drivers/partial_tests.h"
#include "orbit/two_body.h"

namespace astro {
namespace {

// The six lines of six numbers that follow the heading line.
std::vector<std::vector<double>> blockAfter(const std::string& text, const std::string& heading) {
  const std::size_t at = text.find(heading + "\n");
  EXPECT_NE(at, std::string::npos) << heading;
  std::istringstream in(text.substr(at == std::string::npos ? text.size() : at + heading.size() + 1));
  std::vector<std::vector<double>> rows;
  for (int i = 0; i < 6; ++i) {
    std::string line;
    std::getline(in, line);
    rows.push_back(WorkingFolder::numbers(line));
    EXPECT_EQ(rows.back().size(), 6u) << heading << " line " << i + 1 << ": " << line;
    rows.back().resize(6);
  }
  return rows;
}

TEST_F(DriverTest, DrdxLinesAgreeWithTheForwardDifferences) {
  testDRDX();
  const std::string text = take();
  const auto analytic = blockAfter(text, " DRDX Matrix:");
  const auto numerical = blockAfter(text, " Numerical Gradient:");
  for (std::size_t k = 0; k < 6; ++k)
    for (std::size_t i = 0; i < 6; ++i)
      EXPECT_NEAR(analytic[k][i], numerical[k][i], 1e-3 * std::max(1.0, std::fabs(analytic[k][i])))
          << "element " << k + 1 << ", component " << i + 1;

  // With respect to a, the position scales with a.
  const double x0[6] = {6.60199252406287,     0.1,
                        1.86651021778705,     0.000741312009124271,
                        0.002248961567229719, 0.325944851734137};
  double pv[6];
  nonsingular1ToPV(x0, pv);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(analytic[0][i], pv[i] / x0[0], 1e-6) << i;
}

TEST_F(DriverTest, StmBlocksShowTheDriftOfTheMeanLongitude) {
  testSTM();
  const std::string text = take();
  const auto numerical = blockAfter(text, " numerical STM Matrix:");
  const auto analytic = blockAfter(text, " analytical STM Matrix:");
  // d(lambda)/d(a0) after one day: -1.5 n tau / a for a = 7000 km.
  const double a = 7000.0 / 6378.1363;
  const double tau = 107.08827833401756;
  const double drift = -1.5 * std::pow(a, -1.5) * tau / a;
  EXPECT_NEAR(drift, -127.3, 0.1);
  EXPECT_NEAR(analytic[5][0], drift, 0.01 * std::fabs(drift));
  EXPECT_NEAR(numerical[5][0], drift, 0.01 * std::fabs(drift));
  // It is the largest element of the analytic block.
  for (std::size_t i = 0; i < 6; ++i)
    for (std::size_t k = 0; k < 6; ++k)
      if (i != 5 || k != 0) {
        EXPECT_LT(std::fabs(analytic[i][k]), 2.0) << i << " " << k;
      }
  // Diagonal near one in both: the other elements barely move in a day.
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_NEAR(analytic[i][i], 1.0, 1e-6) << i;
    EXPECT_NEAR(numerical[i][i], 1.0, 0.2) << i;
  }
}

}  // namespace
}  // namespace astro

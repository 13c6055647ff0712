#include "core/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

class RandomTest : public ::testing::Test {
 protected:
  void SetUp() override { astro::resetRandom(); }
};

TEST_F(RandomTest, UniformDrawsAndFills) {
  std::vector<double> out = {-1.0, -1.0, -1.0, -1.0};
  astro::fillUniform(out, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_GE(out[i], 0.0);
    EXPECT_LT(out[i], 1.0);
  }
  EXPECT_EQ(out[3], -1.0);
  astro::fillUniform(out, 0);
  EXPECT_EQ(out[3], -1.0);
  EXPECT_NE(out[0], out[1]);
  EXPECT_EQ(astro::drawUniformRange(2.5, 2.5), 2.5);
  EXPECT_EQ(astro::pickRandom(1, {7.0}), 7.0);
}

TEST_F(RandomTest, WeightedPicks) {
  int second = 0;
  for (int i = 0; i < 2000; ++i) {
    EXPECT_EQ(astro::pickWeighted(2, {1.0, 2.0}, {0.0, 1.0}), 2.0);
    if (astro::pickWeighted(2, {1.0, 2.0}, {1.0, 1.0}) == 2.0) ++second;
  }
  EXPECT_NEAR(second, 1000, 150);
  double u = astro::pickWeighted(0, {}, {});
  EXPECT_GE(u, 0.0);
  EXPECT_LT(u, 1.0);
}

TEST_F(RandomTest, GaussianSampleHasItsMeanAndDeviation) {
  const std::string file =
      (std::filesystem::temp_directory_path() / "astro_random_out.txt").string();
  astro::testGaussian(file);
  std::ifstream in(file);
  double value, sum = 0, sum2 = 0;
  int n = 0;
  while (in >> value) {
    sum += value;
    sum2 += value * value;
    ++n;
  }
  std::filesystem::remove(file);
  ASSERT_EQ(n, 10000);
  double mean = sum / n;
  EXPECT_NEAR(mean, 5.0, 0.1);
  EXPECT_NEAR(std::sqrt(sum2 / n - mean * mean), 2.0, 0.1);
}

}  // namespace

/*
 * Checks the uniform, weighted and Gaussian draws in three ways: by statistics over many draws, by
 * repeating a seed, and by a scripted uniform source that makes the result exact. The generator
 * and the error heap are shared state, so the fixture resets both around each test. Sample files
 * go to the temporary directory, and the write that must fail runs in a child whose exit status is
 * compared.
 */
#include "core/random.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/errorheap.h"
#include "core/process.h"
#include "core/textio.h"
#include "tests/core/console_capture.h"

namespace {

class RandomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    astro::resetRandom();
    astro::resetErrorHeap();
  }
  // Resetting afterwards matters too: one test installs a source that refers to its own local
  // variables, which are gone once its body ends.
  void TearDown() override {
    astro::resetRandom();
    astro::resetErrorHeap();
  }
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
  // For 2000 even picks the standard deviation is sqrt(2000 * 0.25) = 22.4, so 150 allows more
  // than six of them.
  EXPECT_NEAR(second, 1000, 150);
  // With a count of zero the weighted pick still returns a value, a plain uniform number, whereas
  // pickRandom returns nothing for that count.
  double u = astro::pickWeighted(0, {}, {}).value();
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
  // Over 10000 values the standard error is 2 / sqrt(10000) = 0.02 for the mean and about 0.014
  // for the deviation, so 0.1 leaves at least five of them.
  EXPECT_NEAR(mean, 5.0, 0.1);
  EXPECT_NEAR(std::sqrt(sum2 / n - mean * mean), 2.0, 0.1);
}

// A sample file that cannot be written is not reported as written: the run
// stops with status 1 (past a file-size limit, in a child).
TEST_F(RandomTest, GaussianSampleThatCannotBeWrittenStopsTheRun) {
  const std::string file =
      (std::filesystem::temp_directory_path() / ("astro_random_limit_" + std::to_string(::getpid())))
          .string();
  // Ten thousand numbers with separators take at least 20000 bytes, well past the limit of 1024.
  // The lambda's 0 would come back only if the failed write went unnoticed.
  EXPECT_EQ(astro::exitStatusUnderFileSizeLimit(1024, [&] {
              astro::testGaussian(file);
              return 0;
            }),
            astro::kExitFailure);
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(RandomTest, SeedingRepeatsTheDrawsAndGivesTheGaussianItsMoments) {
  astro::seedRandom(20240417);
  std::vector<double> first;
  astro::fillUniform(first, 5);
  astro::seedRandom(20240417);
  std::vector<double> again;
  astro::fillUniform(again, 5);
  EXPECT_EQ(first, again);

  astro::seedRandom(7);
  const int count = 200000;
  double sum = 0, sum2 = 0;
  for (int i = 0; i < count; ++i) {
    double value = astro::drawGaussian(-3.0, 0.5);
    ASSERT_TRUE(std::isfinite(value));
    sum += value;
    sum2 += value * value;
  }
  double mean = sum / count;
  // Standard error of the mean 0.5 / sqrt(200000) = 0.0011; of the deviation 0.0008.
  EXPECT_NEAR(mean, -3.0, 0.005);
  EXPECT_NEAR(std::sqrt(sum2 / count - mean * mean), 0.5, 0.004);
}

TEST_F(RandomTest, GaussianDrawsAgainWhenTheFirstUniformIsZero) {
  std::vector<double> draws = {0.0, 0.0, 0.25, 0.0};
  std::size_t next = 0;
  astro::replaceUniformSource([&]() { return draws[next++]; });
  // u1 = 0 twice is drawn again; then u1 = 0.25, u2 = 0: cos(0) sqrt(-2 ln 0.25).
  EXPECT_DOUBLE_EQ(astro::drawGaussian(1.0, 2.0), 1.0 + 2.0 * std::sqrt(-2.0 * std::log(0.25)));
  // The script holds exactly four values, and a fifth draw would index past its end.
  EXPECT_EQ(next, 4u);
}

TEST_F(RandomTest, PicksThatCannotChoosePickNothingAndRaiseNothing) {
  const struct {
    const char* what;
    bool weighted;
    int n;
    std::vector<double> values;
    std::vector<double> weights;
  } cases[] = {
      {"no value", false, 0, {1.0}, {}},
      {"negative count", false, -2, {1.0}, {}},
      {"count beyond the list", false, 3, {1.0, 2.0}, {}},
      {"weights summing to zero", true, 2, {1.0, 2.0}, {0.0, 0.0}},
      {"weights summing below zero", true, 2, {1.0, 2.0}, {1.0, -2.0}},
      {"weight not a number", true, 2, {1.0, 2.0}, {1.0, std::nan("")}},
      {"count beyond the weights", true, 2, {1.0, 2.0}, {1.0}},
  };
  for (const auto& c : cases) {
    // A fresh heap for each case keeps an error raised by one row from being blamed on the next.
    astro::resetErrorHeap();
    std::optional<double> picked = c.weighted ? astro::pickWeighted(c.n, c.values, c.weights)
                                              : astro::pickRandom(c.n, c.values);
    EXPECT_FALSE(picked.has_value()) << c.what;
    EXPECT_EQ(astro::errorCode(), 0) << c.what;
    EXPECT_EQ(astro::heapDepth(), 0) << c.what;
  }
  // Equal values make the outcome certain whichever of the two is picked.
  EXPECT_EQ(astro::pickRandom(2, {4.0, 4.0}), 4.0);
  EXPECT_EQ(astro::errorCode(), 0);
}

}  // namespace

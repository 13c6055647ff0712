// tests/od/batch_convergence_test.cpp
#include "od/batch_convergence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "od/orbit_determination.h"
#include "od/sle.h"

namespace astro {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A linear least-squares problem of six parameters over 2000 values whose
// design columns are orthogonal (cosines and sines over whole periods), so
// that the deviations of the estimated parameters are independent: y = B x
// + noise of standard deviation sigma (Box-Muller on a seeded Mersenne
// twister, the same on every platform).
struct LinearFit {
  static constexpr int kValues = 2000;
  static constexpr int kParameters = 6;
  Matrix B{kValues, kParameters, 0.0};
  std::vector<double> y = std::vector<double>(kValues, 0.0);

  LinearFit(double sigma, unsigned seed) {
    std::mt19937 engine(seed);
    const double twoPi = 2.0 * std::acos(-1.0);
    auto uniform = [&engine]() { return (engine() + 0.5) / 4294967296.0; };
    for (int i = 0; i < kValues; ++i) {
      const double t = twoPi * i / kValues;
      for (int j = 0; j < kParameters; ++j)
        B(i, j) = j % 2 == 0 ? std::cos((j / 2 + 1) * t) : std::sin((j / 2 + 1) * t);
      const double noise = std::sqrt(-2.0 * std::log(uniform())) * std::cos(twoPi * uniform());
      y[static_cast<std::size_t>(i)] = 0.3 * B(i, 0) - 0.2 * B(i, 3) + sigma * noise;
    }
  }

  // The correction from x as the fit takes it: its decrease dx^T b, the
  // residuals' sum of squares at x, and the correction itself.
  struct Step {
    double decrease = 0.0;
    double sumOfSquares = 0.0;
    std::vector<double> dx;
  };
  Step step(const std::vector<double>& x) const {
    TYPE_SLE estimator;
    estimator.initSLE(kParameters);
    Matrix row(1, kParameters, 0.0);
    Matrix residual(1, 1, 0.0);
    Step s;
    for (int i = 0; i < kValues; ++i) {
      double r = y[static_cast<std::size_t>(i)];
      for (int j = 0; j < kParameters; ++j) {
        row(0, j) = B(i, j);
        r -= B(i, j) * x[static_cast<std::size_t>(j)];
      }
      residual(0, 0) = r;
      estimator.addData(1, kParameters, row, residual);
      s.sumOfSquares += r * r;
    }
    const Matrix b = estimator.b;
    EXPECT_EQ(estimator.solve(), SleStatus::Ok);
    for (int j = 0; j < kParameters; ++j) {
      s.dx.push_back(estimator.x(j, 0));
      s.decrease += estimator.x(j, 0) * b(j, 0);
    }
    return s;
  }

  // The least-squares estimate and the standard deviation of each of its
  // parameters (sigma times the square root of the covariance's diagonal,
  // the columns orthogonal).
  std::vector<double> estimate() const { return step(std::vector<double>(kParameters, 0.0)).dx; }
  double deviation(double sigma, int j) const {
    double norm = 0.0;
    for (int i = 0; i < kValues; ++i) norm += B(i, j) * B(i, j);
    return sigma / std::sqrt(norm);
  }
};

// The correction's size reads as its squared length in standard deviations
// of the estimate: from the estimate moved by d_j deviations in parameter j,
// the size is the sum of d_j^2. A fit is settled when that is a small part
// of the parameters' number (a tenth of a deviation each), not when the
// correction is half a deviation in one parameter, nor when it fits nothing
// but the noise (from the true parameters: about one deviation each).
TEST(BatchConvergence, TheCorrectionIsMeasuredInDeviationsOfTheEstimate) {
  const double sigma = 4.8e-6;  // 1 arcsec
  const LinearFit fit(sigma, 2024);
  const std::vector<double> best = fit.estimate();
  const SharedRms steady{3e-6, 3e-6, 100};
  const struct {
    std::vector<double> deviations;  // the start's distance from the estimate
    bool settled;
  } cases[] = {
      {{0.5, 0.0, 0.0, 0.0, 0.0, 0.0}, false},
      {{0.0, 0.0, 0.0, 0.0, 0.0, -0.5}, false},
      {{0.06, -0.06, 0.06, -0.06, 0.06, -0.06}, true},
      {{0.0, 0.12, 0.0, 0.0, 0.0, 0.0}, true},
  };
  for (const auto& c : cases) {
    std::vector<double> start = best;
    double expected = 0.0;
    for (int j = 0; j < LinearFit::kParameters; ++j) {
      const double d = c.deviations[static_cast<std::size_t>(j)];
      start[static_cast<std::size_t>(j)] -= d * fit.deviation(sigma, j);
      expected += d * d;
    }
    const LinearFit::Step s = fit.step(start);
    const double size = correctionSize(s.decrease, s.sumOfSquares, LinearFit::kValues,
                                       LinearFit::kParameters, kBatchRmsTolerance);
    EXPECT_NEAR(size, expected, 0.1 * expected) << c.deviations[0] << " " << c.deviations[1];
    EXPECT_EQ(fitSettled(size, LinearFit::kParameters, steady, kBatchRmsTolerance), c.settled)
        << size;
  }
  // From the true parameters the correction fits the noise alone.
  const LinearFit::Step fromTruth = fit.step({0.3, 0.0, 0.0, -0.2, 0.0, 0.0});
  const double noiseOnly =
      correctionSize(fromTruth.decrease, fromTruth.sumOfSquares, LinearFit::kValues,
                     LinearFit::kParameters, kBatchRmsTolerance);
  EXPECT_GT(noiseOnly, 0.5);
  EXPECT_LT(noiseOnly, 20.0);
  EXPECT_FALSE(fitSettled(noiseOnly, LinearFit::kParameters, steady, kBatchRmsTolerance));
}

// Data fitted exactly (no noise) have residuals at the rounding of the
// numbers: the deviations are taken as at least the units' resolution,
// 1e-9, so that a fit of exact data settles once its correction changes the
// residuals by less than that resolution together, and not before. A
// correction that is not a number never settles.
TEST(BatchConvergence, ExactDataSettleAtTheResolutionOfTheUnits) {
  const LinearFit fit(0.0, 7);
  const SharedRms steady{1e-15, 1e-15, 100};
  const struct {
    double offset;  // of every parameter from the exact solution
    bool settled;
  } cases[] = {{1e-13, true}, {2e-12, true}, {3e-11, false}, {1e-9, false}};
  for (const auto& c : cases) {
    const LinearFit::Step s =
        fit.step({0.3 - c.offset, c.offset, -c.offset, -0.2 + c.offset, c.offset, -c.offset});
    const double size = correctionSize(s.decrease, s.sumOfSquares, LinearFit::kValues,
                                       LinearFit::kParameters, kBatchRmsTolerance);
    EXPECT_EQ(fitSettled(size, LinearFit::kParameters, steady, kBatchRmsTolerance), c.settled)
        << c.offset << ": " << size;
  }
  // As many values as parameters: the residuals say nothing of the noise.
  EXPECT_DOUBLE_EQ(correctionSize(2e-18, 3e-18, 6, 6, 1e-9), 2.0);
  EXPECT_TRUE(std::isnan(correctionSize(kNaN, 1.0, 100, 6, 1e-9)));
  EXPECT_FALSE(fitSettled(kNaN, 6, SharedRms{1.0, 1.0, 5}, 1e-9));
}

// The RMS over the epochs both iterations took in must also have settled:
// changed by at most 1e-4 of itself, or stayed within the units'
// resolution (exact data). An iteration that shares no epoch with the one
// before (or is the first) has not settled.
TEST(BatchConvergence, TheRmsOverTheSharedEpochsMustHaveSettled) {
  const struct {
    double before, now;
    bool settled;
  } cases[] = {
      {3.0e-6, 3.0e-6 * (1.0 - 5e-5), true},
      {3.0e-6, 3.0e-6 * (1.0 + 5e-5), true},
      {3.0e-6, 3.0e-6 * (1.0 - 2e-4), false},
      {3.0e-6, 3.0e-6 * (1.0 + 2e-4), false},
      {5.0e-10, 8.0e-10, true},  // exact data: within the resolution
      {2.0e-9, 3.0e-9, false},   // beyond it
      {kNaN, 3.0e-6, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fitSettled(0.0, 6, SharedRms{c.before, c.now, 10}, kBatchRmsTolerance), c.settled)
        << c.before << " -> " << c.now;
}

// Iterations are compared over the epochs both took in. An epoch the later
// iteration leaves out does not read as a fall of the RMS, and one it takes
// back in does not read as a rise: below, the whole RMS falls from 5.1 to
// 1.05 while the epochs both took in rise from 1 to 1.05, and the whole RMS
// rises from 1 to 5 while the shared epochs fall from 1 to 0.9.
TEST(BatchConvergence, IterationsAreComparedOverTheEpochsBothTookIn) {
  const double one = 1.0, risen = 1.05 * 1.05, gross = 100.0;
  const EpochNorms first = {one, one, one, gross};
  const EpochNorms edited = {risen, risen, risen, kNaN};
  SharedRms shared = sharedRms(first, edited);
  EXPECT_EQ(shared.epochs, 3u);
  EXPECT_DOUBLE_EQ(shared.before, 1.0);
  EXPECT_DOUBLE_EQ(shared.now, 1.05);
  EarlierLowerRms lower = earlierLowerRms({first}, edited, kBatchRmsTolerance);
  EXPECT_TRUE(lower.found);
  EXPECT_EQ(lower.iteration, 1);
  EXPECT_DOUBLE_EQ(lower.rms, 1.0);
  EXPECT_DOUBLE_EQ(lower.now, 1.05);

  const EpochNorms without = {one, one, one, kNaN};
  const EpochNorms takenBack = {0.81, 0.81, 0.81, 97.0};
  shared = sharedRms(without, takenBack);
  EXPECT_DOUBLE_EQ(shared.now, 0.9);
  EXPECT_FALSE(earlierLowerRms({without}, takenBack, kBatchRmsTolerance).found);

  // The lowest of the earlier iterations that lie below this one, each over
  // the epochs it shares with it: iterations 1 and 2 lie below (2.25 and 2
  // against 2.5); iteration 3 does not over its shared epochs (3.14 against
  // 2.12), though two of them were lower; iteration 4 neither (3 against
  // 1.90).
  lower = earlierLowerRms({{5.0625, 5.0625, kNaN, kNaN},
                           {4.0, 4.0, kNaN, kNaN},
                           {2.25, 2.25, 25.0, kNaN},
                           {9.0, 9.0, 9.0, 9.0}},
                          {6.25, 6.25, 1.0, 1.0}, kBatchRmsTolerance);
  EXPECT_TRUE(lower.found);
  EXPECT_EQ(lower.iteration, 2);
  EXPECT_DOUBLE_EQ(lower.rms, 2.0);
  EXPECT_DOUBLE_EQ(lower.now, 2.5);

  // Nothing shared: no comparison.
  EXPECT_EQ(sharedRms({kNaN, one}, {one, kNaN}).epochs, 0u);
  EXPECT_EQ(sharedRms({one}, {one, one}).epochs, 0u);
  EXPECT_FALSE(earlierLowerRms({{kNaN, one}}, {one, kNaN}, kBatchRmsTolerance).found);
}

// A rise counts when the sum of squares over the shared epochs rose by more
// than kRmsRise times the earlier mean squared residual of one epoch, and
// the RMS by more than the units' resolution. As the editing takes an epoch
// near its limit out and back in, the estimate moves a little and the sum
// over the other epochs may rise: by 0.021 of one epoch's share over 48
// epochs on a clean near-zenith pass beside coarser telescopes (ten times
// tighter would end that run without an estimate). A whole right-ascension
// column 0.1 deg off rose by 0.49 over 47 epochs as the fit left the
// minimum (ten times looser would pass it). The same relative rise over a
// hundred times the epochs counts; at the resolution of the units none
// does.
TEST(BatchConvergence, ARiseCountsBeyondATenthOfOneEpochsShareAndTheResolution) {
  const struct {
    double rms;
    std::size_t epochs;
    double rise;  // of the sum of squares, in the earlier mean squared epoch norm
    bool found;
  } cases[] = {
      {3.0e-5, 48, 0.021, false},   // clean, measured
      {1.0e-3, 47, 0.49, true},     // the fit left the minimum, measured
      {3.0e-5, 4800, 2.1, true},    // the clean run's relative rise over 100 times the epochs
      {3.0e-7, 48, 0.16, false},    // RMS up 5e-10: within the resolution
      {3.0e-7, 48, 0.96, true},     // up 3e-9
  };
  for (const auto& c : cases) {
    const double before = c.rms * c.rms;
    const double after = before * (1.0 + c.rise / static_cast<double>(c.epochs));
    const EarlierLowerRms lower = earlierLowerRms({EpochNorms(c.epochs, before)},
                                                  EpochNorms(c.epochs, after), kBatchRmsTolerance);
    EXPECT_EQ(lower.found, c.found) << c.rms << " over " << c.epochs << " + " << c.rise;
  }
}

}  // namespace
}  // namespace astro

// tests/od/sle_test.cpp
#include "od/sle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "core/process.h"
#include "core/textio.h"

namespace astro {
namespace {

// Exercises a least squares estimator through its whole cycle: blocks of observations are summed
// into normal equations, solved into an estimate and covariance, propagated in time and corrected
// by further measurements. The fixture routes the console into a string stream, so tests can
// compare printed messages exactly, and detaches it before the stream is destroyed. Expected
// values come from the plain dense helpers below rather than from the estimator's own arithmetic.
// Since a successful solve zeroes the normal equations, tests that need them compare or copy them
// first.
class SleTest : public ::testing::Test {
 protected:
  void SetUp() override { setConsole(&out); }
  void TearDown() override { setConsole(nullptr); }
  std::string take() {
    // The text is copied before the stream is emptied, so a later call returns only what was
    // printed in between.
    std::string text = out.str();
    out.str("");
    return text;
  }
  std::ostringstream out;
};

Matrix column(std::initializer_list<double> values) {
  Matrix m(static_cast<int>(values.size()), 1);
  int i = 0;
  for (double v : values) m(i++, 0) = v;
  return m;
}

// Shape mismatches are recorded with EXPECT, which lets the function still return a value. The
// loop stops at the shorter array, so such a mismatch never reads past either end.
double maxDifference(const Matrix& a, const Matrix& b) {
  EXPECT_EQ(a.rows, b.rows);
  EXPECT_EQ(a.cols, b.cols);
  double largest = 0.0;
  for (std::size_t i = 0; i < a.data.size() && i < b.data.size(); ++i)
    largest = std::max(largest, std::fabs(a.data[i] - b.data[i]));
  return largest;
}

// Needs a.cols equal to b.rows. The sums build up in c, so they rely on a new Matrix starting at
// zero.
Matrix multiply(const Matrix& a, const Matrix& b) {
  Matrix c(a.rows, b.cols);
  for (int i = 0; i < a.rows; ++i)
    for (int j = 0; j < b.cols; ++j)
      for (int k = 0; k < a.cols; ++k) c(i, j) += a(i, k) * b(k, j);
  return c;
}

Matrix transposeOf(const Matrix& a) {
  Matrix t(a.cols, a.rows);
  for (int i = 0; i < a.rows; ++i)
    for (int j = 0; j < a.cols; ++j) t(j, i) = a(i, j);
  return t;
}

// Each block has two rows for three unknowns, so neither fixes the solution alone. Their four rows
// together have rank 3, which is why tests that solve add both.
const Matrix kB1 = Matrix::fromRows({{1.0, 2.0, 0.5}, {-1.0, 0.3, 2.0}});
const Matrix kY1 = column({0.7, -0.2});
const Matrix kB2 = Matrix::fromRows({{0.2, -1.5, 1.0}, {3.0, 0.1, -0.4}});
const Matrix kY2 = column({1.1, 0.4});

TEST_F(SleTest, BlocksAccumulateAsOneStackedBlockAndWithoutWeightsAsTheIdentity) {
  TYPE_SLE twoBlocks;
  twoBlocks.initSLE(3);
  twoBlocks.addData(2, 3, kB1, kY1);
  twoBlocks.addData(2, 3, kB2, kY2);

  TYPE_SLE stacked;
  stacked.initSLE(3);
  Matrix B(4, 3);
  Matrix y(4, 1);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 2; ++i) {
      // Rows 0 and 1 take the first block and rows 2 and 3 the second, the same order in which
      // twoBlocks received them.
      B(i, j) = kB1(i, j);
      B(i + 2, j) = kB2(i, j);
    }
  for (int i = 0; i < 2; ++i) {
    y(i, 0) = kY1(i, 0);
    y(i + 2, 0) = kY2(i, 0);
  }
  Matrix identity;
  setIdentitySLE(4, identity);
  // The weight is passed here and left out above, so equal results show that a missing weight acts
  // as the identity.
  stacked.addData(4, 3, B, y, &identity);
  // N and b must be compared before the solves below, which clear them.
  EXPECT_LT(maxDifference(twoBlocks.N, stacked.N), 1e-14);
  EXPECT_LT(maxDifference(twoBlocks.b, stacked.b), 1e-14);

  ASSERT_EQ(twoBlocks.solve(), SleStatus::Ok);
  ASSERT_EQ(stacked.solve(), SleStatus::Ok);
  EXPECT_LT(maxDifference(twoBlocks.x, stacked.x), 1e-13);
  EXPECT_LT(maxDifference(twoBlocks.P, stacked.P), 1e-13);
  // The solution satisfies the normal equations BT B x = BT y.
  Matrix Bt = transposeOf(B);
  // Built from B and y because the estimator's own N and b are already zero at this point.
  EXPECT_LT(maxDifference(multiply(multiply(Bt, B), twoBlocks.x), multiply(Bt, y)), 1e-13);
}

TEST_F(SleTest, WeightsScaleTheNormalEquations) {
  TYPE_SLE weighted;
  weighted.initSLE(3);
  // The off-diagonal 1.0 matters: code that used only the diagonal weights 4 and 9 would give a
  // different N and b.
  Matrix W = Matrix::fromRows({{4.0, 1.0}, {1.0, 9.0}});
  weighted.addData(2, 3, kB1, kY1, &W);
  Matrix Bt = transposeOf(kB1);
  EXPECT_LT(maxDifference(weighted.N, multiply(Bt, multiply(W, kB1))), 1e-14);
  EXPECT_LT(maxDifference(weighted.b, multiply(Bt, multiply(W, kY1))), 1e-14);
}

TEST_F(SleTest, SolveClearsTheNormalEquationsAndASecondSolveReportsASingularMatrix) {
  TYPE_SLE sle;
  sle.initSLE(3);
  sle.addData(2, 3, kB1, kY1);
  sle.addData(2, 3, kB2, kY2);
  ASSERT_EQ(sle.solve(), SleStatus::Ok);
  for (double v : sle.N.data) EXPECT_EQ(v, 0.0);
  for (double v : sle.b.data) EXPECT_EQ(v, 0.0);
  // Copies of the good solution, against which the failed second solve is checked for exact
  // equality.
  const Matrix x = sle.x;
  const Matrix P = sle.P;
  // The null normal matrix no longer stops the process: the status says so
  // and the estimate stays.
  StopGuard guard;
  EXPECT_EQ(sle.solve(), SleStatus::Singular);
  EXPECT_EQ(maxDifference(sle.x, x), 0.0);
  EXPECT_EQ(maxDifference(sle.P, P), 0.0);
  EXPECT_EQ(take(), "");
}

TEST_F(SleTest, RankDeficientNormalMatrixIsSingular) {
  // A parameter that no row touches: a zero column, as a radiation-pressure
  // parameter without partials would give.
  TYPE_SLE sle;
  sle.initSLE(3);
  // There are as many rows as unknowns, so the failure comes from the zero third column, which
  // makes the third row and column of BT B zero.
  Matrix B = Matrix::fromRows({{1.0, 2.0, 0.0}, {-1.0, 0.3, 0.0}, {0.5, 0.5, 0.0}});
  sle.addData(3, 3, B, column({1.0, 2.0, 3.0}));
  StopGuard guard;
  EXPECT_EQ(sle.solve(), SleStatus::Singular);
}

TEST_F(SleTest, AddDataWithAnotherDimensionPrintsTwoLinesAndChangesNothing) {
  TYPE_SLE sle;
  sle.initSLE(3);
  sle.addData(2, 3, kB1, kY1);
  const Matrix N = sle.N;
  const Matrix b = sle.b;
  // The column count 2 contradicts the dimension 3 given to initSLE. The block must be refused
  // before anything is added to N or b.
  sle.addData(2, 2, kB2, kY2);
  EXPECT_EQ(take(),
            " error @subroutine addData.\n"
            " The number of columns in B should equal the dimension of x.\n");
  EXPECT_EQ(maxDifference(sle.N, N), 0.0);
  EXPECT_EQ(maxDifference(sle.b, b), 0.0);
}

TEST_F(SleTest, InitialisationShapesAndReinitialisation) {
  TYPE_SLE sle;
  sle.initSLE(0);
  EXPECT_TRUE(sle.x.isEmpty());
  EXPECT_TRUE(sle.P.isEmpty());
  EXPECT_EQ(getTraceSLE(sle.P), 0.0);
  // An estimator that holds arrays is initialised again, not refused.
  sle.initSLE(2);
  // A non-zero mark, so that the zero check after the second initSLE proves x was cleared and not
  // merely resized.
  sle.x(0, 0) = 5.0;
  sle.initSLE(4);
  EXPECT_EQ(sle.n, 4);
  EXPECT_EQ(sle.x.rows, 4);
  EXPECT_EQ(sle.P.rows, 4);
  EXPECT_EQ(sle.N.cols, 4);
  for (double v : sle.x.data) EXPECT_EQ(v, 0.0);
  sle.freeSLE();
  EXPECT_TRUE(sle.N.isEmpty());
  EXPECT_TRUE(sle.b.isEmpty());
}

TEST_F(SleTest, TimeUpdatePropagatesEstimateAndCovariance) {
  TYPE_SLE sle;
  sle.initSLE(2);
  sle.x = column({1.0, 2.0});
  sle.P = Matrix::fromRows({{2.0, 0.5}, {0.5, 1.0}});
  Matrix identity;
  setIdentitySLE(2, identity);
  // With an identity transition and no process noise the update must change nothing, not even by
  // rounding.
  sle.timeUpdate(2, identity);
  EXPECT_EQ(maxDifference(sle.x, column({1.0, 2.0})), 0.0);
  EXPECT_EQ(maxDifference(sle.P, Matrix::fromRows({{2.0, 0.5}, {0.5, 1.0}})), 0.0);

  Matrix Phi = Matrix::fromRows({{1.0, 3.0}, {0.0, 1.0}});
  Matrix Q = Matrix::fromRows({{0.1, 0.0}, {0.0, 0.2}});
  const Matrix P0 = sle.P;
  sle.timeUpdate(2, Phi, &Q);
  // Phi x gives 1 + 3 * 2 = 7 and 2; these small integers are exact in floating point, hence the
  // comparison with zero.
  EXPECT_EQ(maxDifference(sle.x, column({7.0, 2.0})), 0.0);
  // Phi P0 PhiT is {{14, 3.5}, {3.5, 1}}; adding Q raises the diagonal to 14.1 and 1.2.
  Matrix expected = multiply(multiply(Phi, P0), transposeOf(Phi));
  expected(0, 0) += 0.1;
  expected(1, 1) += 0.2;
  EXPECT_LT(maxDifference(sle.P, expected), 1e-15);
}

// The measurement update against the information form
// P1 = (P0^-1 + HT R^-1 H)^-1, x = P1 HT R^-1 y, for one and several
// measurements.
TEST_F(SleTest, FusionUpdateEqualsTheInformationForm) {
  const Matrix P0 = Matrix::fromRows({{4.0, 1.0, 0.5}, {1.0, 3.0, 0.2}, {0.5, 0.2, 2.0}});
  struct Case {
    Matrix H, R, y;
  };
  // One measurement makes the innovation variance a scalar; two with correlated noise make it a
  // full matrix.
  const Case cases[] = {
      {Matrix::fromRows({{1.0, -0.5, 2.0}}), Matrix::fromRows({{0.3}}), column({0.8})},
      {kB1, Matrix::fromRows({{0.3, 0.05}, {0.05, 0.2}}), kY1},
  };
  for (const Case& c : cases) {
    const int m = c.H.rows;
    Matrix xOut, POut;
    ASSERT_EQ(fusionUpdate(3, m, c.y, P0, c.H, c.R, xOut, POut), SleStatus::Ok);
    Matrix P0inv, Rinv, P1;
    ASSERT_TRUE(invertRegular(P0, P0inv));
    ASSERT_TRUE(invertRegular(c.R, Rinv));
    Matrix Ht = transposeOf(c.H);
    Matrix information = multiply(multiply(Ht, Rinv), c.H);
    for (std::size_t i = 0; i < information.data.size(); ++i) information.data[i] += P0inv.data[i];
    ASSERT_TRUE(invertRegular(information, P1));
    // No prior estimate enters: x follows from y, P0, H and R alone.
    const Matrix expectedX = multiply(multiply(multiply(P1, Ht), Rinv), c.y);
    EXPECT_LT(maxDifference(xOut, expectedX), 2e-15) << "m = " << m;
    EXPECT_LT(maxDifference(POut, P1), 4e-15) << "m = " << m;
  }
}

TEST_F(SleTest, ZeroInnovationVarianceOrTraceLeavesStateAndCovariance) {
  TYPE_SLE sle;
  sle.initSLE(2);
  sle.x = column({1.0, 2.0});
  sle.P = Matrix::fromRows({{1.0, 0.0}, {0.0, 0.0}});
  // H looks only at the parameter with zero variance and R is zero.
  EXPECT_EQ(sle.dataFusion(1, 2, Matrix::fromRows({{0.0, 1.0}}), column({3.0}),
                           Matrix::fromRows({{0.0}})),
            SleStatus::NoInformation);
  EXPECT_EQ(maxDifference(sle.x, column({1.0, 2.0})), 0.0);
  EXPECT_EQ(maxDifference(sle.P, Matrix::fromRows({{1.0, 0.0}, {0.0, 0.0}})), 0.0);
  // The same with two measurements: both rows see only the zero-variance parameter, so the 2x2
  // innovation matrix and its trace are zero.
  EXPECT_EQ(sle.dataFusion(2, 2, Matrix::fromRows({{0.0, 1.0}, {0.0, 2.0}}), column({3.0, 1.0}),
                           Matrix(2, 2, 0.0)),
            SleStatus::NoInformation);
  EXPECT_EQ(maxDifference(sle.x, column({1.0, 2.0})), 0.0);
}

TEST_F(SleTest, DataFusionWithoutPriorSolvesTheAccumulatedBlocksFirst) {
  TYPE_SLE sle;
  sle.initSLE(3);
  sle.addData(2, 3, kB1, kY1);
  sle.addData(2, 3, kB2, kY2);
  // Copied while the blocks are still unsolved, so its solve repeats the one that dataFusion must
  // run by itself.
  TYPE_SLE reference = sle;
  ASSERT_EQ(reference.solve(), SleStatus::Ok);

  const Matrix H = Matrix::fromRows({{1.0, 0.0, 1.0}});
  const Matrix R = Matrix::fromRows({{0.5}});
  const Matrix y = column({0.25});
  ASSERT_EQ(sle.dataFusion(1, 3, H, y, R), SleStatus::Ok);
  EXPECT_EQ(take(),
            " warning @subroutine dataFusion.\n"
            " it seems that x and P are not exist, use procedure 'solve' will be better.\n"
            " procedure 'solve' will be used automatically\n");
  Matrix xOut, POut;
  // Only the covariance of the reference solution is passed on. Its x is not used, so the expected
  // estimate comes from y and that covariance.
  ASSERT_EQ(fusionUpdate(3, 1, y, reference.P, H, R, xOut, POut), SleStatus::Ok);
  EXPECT_LT(maxDifference(sle.x, xOut), 1e-15);
  EXPECT_LT(maxDifference(sle.P, POut), 1e-15);

  // A fresh estimator has nothing to solve: reported, not a stop.
  TYPE_SLE fresh;
  // No block was added, so the automatic solve meets a zero normal matrix and its status is handed
  // back to the caller.
  fresh.initSLE(3);
  StopGuard guard;
  EXPECT_EQ(fresh.dataFusion(1, 3, H, y, R), SleStatus::Singular);
}

TEST_F(SleTest, CovToNormalRestoresTheNormalEquations) {
  TYPE_SLE sle;
  sle.initSLE(3);
  sle.addData(2, 3, kB1, kY1);
  sle.addData(2, 3, kB2, kY2);
  const Matrix N = sle.N;
  const Matrix b = sle.b;
  ASSERT_EQ(sle.solve(), SleStatus::Ok);
  // The solve has just zeroed N and b, so the values compared below can only have been rebuilt
  // from x and P.
  ASSERT_EQ(sle.covToNormal(), SleStatus::Ok);
  EXPECT_LT(maxDifference(sle.N, N), 1e-12);
  EXPECT_LT(maxDifference(sle.b, b), 1e-12);
  sle.resetX();
  for (double v : sle.x.data) EXPECT_EQ(v, 0.0);
  // A zero covariance has no inverse, so no normal matrix can be formed from it.
  sle.P.assign(3, 3, 0.0);
  EXPECT_EQ(sle.covToNormal(), SleStatus::Singular);
}

}  // namespace
}  // namespace astro

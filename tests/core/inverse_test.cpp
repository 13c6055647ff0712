#include "core/inverse.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <sstream>
#include <string>

#include "core/process.h"
#include "core/textio.h"
#include "tests/core/console_capture.h"

// Counts every allocation of the test program, so that a test can show that
// small systems are solved without touching the heap.
namespace {
std::atomic<long> allocationCount{0};

// Out of line, so that the compiler does not pair malloc and free across the
// replaced operators.
[[gnu::noinline]] void* countedAllocate(std::size_t size) {
  ++allocationCount;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void countedRelease(void* p) noexcept {
  std::free(p);
}
}  // namespace

void* operator new(std::size_t size) {
  return countedAllocate(size);
}
void operator delete(void* p) noexcept {
  countedRelease(p);
}
void operator delete(void* p, std::size_t) noexcept {
  countedRelease(p);
}

namespace astro {
namespace {

const std::string kSingular = " Error: failed to inverse a matrix as it's singular.\n";

class InverseTest : public ConsoleTest {};

// The n x n Hilbert matrix and its exact (integer) inverse.
Matrix hilbert(int n) {
  Matrix h(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) h(i, j) = 1.0 / (i + j + 1);
  return h;
}

double binomial(int n, int k) {
  double value = 1.0;
  for (int i = 1; i <= k; ++i) value = value * (n - k + i) / i;
  return value;
}

Matrix hilbertInverse(int n) {
  Matrix h(n, n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      const double c = binomial(i + j - 2, i - 1);
      h(i - 1, j - 1) = ((i + j) % 2 ? -1.0 : 1.0) * (i + j - 1) * binomial(n + i - 1, n - j) *
                        binomial(n + j - 1, n - i) * c * c;
    }
  return h;
}

// A regular 6 x 6 matrix whose largest entries are off the diagonal, so that
// the pivoting interchanges rows and columns.
Matrix general6() {
  Matrix a(6, 6);
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j)
      a(i, j) = std::sin(1.0 + 7 * i + 3 * j) + ((i + 2) % 6 == j ? 4.0 : 0.0);
  return a;
}

void expectInverse(const Matrix& a, const double* inverse, double tolerance) {
  const int n = a.rows;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double sum = 0;
      for (int k = 0; k < n; ++k) sum += a(i, k) * inverse[j * n + k];
      EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, tolerance) << i << "," << j;
    }
}

TEST_F(InverseTest, GaussJordanKnownInverses) {
  const Matrix a = Matrix::fromRows({{2, -1, 0}, {-1, 2, -1}, {0, -1, 2}});
  const Matrix copy = a;
  Matrix b;
  EXPECT_TRUE(invertGaussJordan(b, a));
  const Matrix expected = Matrix::fromRows({{0.75, 0.5, 0.25}, {0.5, 1, 0.5}, {0.25, 0.5, 0.75}});
  for (std::size_t k = 0; k < 9; ++k) EXPECT_NEAR(b.data[k], expected.data[k], 1e-15);
  EXPECT_EQ(a.data, copy.data);

  EXPECT_TRUE(invertGaussJordan(b, Matrix::fromRows({{4}})));
  EXPECT_EQ(b.data, std::vector<double>{0.25});

  const Matrix g = general6();
  EXPECT_TRUE(invertGaussJordan(b, g));
  expectInverse(g, b.ptr(), 1e-13);

  double small[9];
  EXPECT_TRUE(invertMatrix(0, nullptr, small));
  EXPECT_EQ(take(), "");
}

TEST_F(InverseTest, GaussJordanIllConditioned) {
  // Hilbert 6: condition number about 1.5e7, exact integer inverse.
  const Matrix h = hilbert(6);
  const Matrix exact = hilbertInverse(6);
  double inverse[36];
  EXPECT_TRUE(invertMatrix(6, h.ptr(), inverse));
  for (int k = 0; k < 36; ++k)
    EXPECT_NEAR(inverse[k], exact.data[k], 1e-8 * std::fabs(exact.data[k]));
  EXPECT_TRUE(InvMatrix_LUsolver(6, h.ptr(), inverse));
  for (int k = 0; k < 36; ++k)
    EXPECT_NEAR(inverse[k], exact.data[k], 1e-8 * std::fabs(exact.data[k]));
  EXPECT_EQ(take(), "");
}

TEST_F(InverseTest, GaussJordanSingularIsAbsoluteAndReported) {
  Matrix b;
  Matrix tiny = Matrix::fromRows({{1e-15, 0}, {0, 1e-15}});
  EXPECT_TRUE(invertGaussJordan(b, tiny));
  EXPECT_DOUBLE_EQ(b(0, 0), 1e15);
  EXPECT_DOUBLE_EQ(b(1, 1), 1e15);
  EXPECT_EQ(b(0, 1), 0.0);
  EXPECT_EQ(take(), "");

  for (double& value : tiny.data) value *= 0.01;  // 1e-17: regular, yet below the threshold
  EXPECT_FALSE(invertGaussJordan(b, tiny));
  EXPECT_EQ(take(), kSingular);

  const Matrix rankTwo = Matrix::fromRows({{1, 2, 3}, {2, 4, 6}, {1, 0, 1}});
  double inverse[9];
  EXPECT_FALSE(invertMatrix(3, rankTwo.ptr(), inverse));
  EXPECT_EQ(take(), kSingular);
}

TEST_F(InverseTest, GaussJordanPivotTiesGoToTheFirstInRowOrder) {
  // |A(1,3)| = |A(3,1)| = 5 is the largest: (1,3) is taken. The matrix is
  // singular at the third step; B keeps the work matrix of steps 1 and 2,
  // which taking (3,1) would have left with other values and signs.
  const Matrix a = Matrix::fromRows({{1, 0, 5}, {0, 0, 0}, {-5, 0, 2}});
  Matrix b;
  EXPECT_FALSE(invertGaussJordan(b, a));
  EXPECT_EQ(take(), kSingular);
  const Matrix expected =
      Matrix::fromRows({{5.0 / 27, 1.0 / 27, 0}, {2.0 / 27, -5.0 / 27, 0}, {0, 0, 0}});
  for (std::size_t k = 0; k < 9; ++k) EXPECT_NEAR(b.data[k], expected.data[k], 1e-16) << k;
}

TEST_F(InverseTest, LeastSquares) {
  // Square and regular: the solution of A x = b.
  const Matrix g = general6();
  const double truth[6] = {1.5, -2, 0.25, 3, -1, 0.5};
  std::vector<double> rhs(6, 0.0);
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) rhs[i] += g(i, j) * truth[j];
  std::vector<double> x;
  EXPECT_TRUE(solveLeastSquares(g, rhs, x));
  for (int j = 0; j < 6; ++j) EXPECT_NEAR(x[j], truth[j], 1e-12);

  // A straight line through three points: a = 7/6, b = 3/2.
  const Matrix line = Matrix::fromRows({{1, 0}, {1, 1}, {1, 2}});
  double fit[2];
  EXPECT_TRUE(solveLeastSquares(3, 2, line.ptr(), std::vector<double>{1, 3, 4}.data(), fit));
  EXPECT_NEAR(fit[0], 7.0 / 6.0, 1e-15);
  EXPECT_NEAR(fit[1], 1.5, 1e-15);

  // Nothing to solve for: x untouched.
  fit[0] = 42;
  EXPECT_TRUE(solveLeastSquares(3, 0, line.ptr(), std::vector<double>{1, 3, 4}.data(), fit));
  EXPECT_EQ(fit[0], 42);
  EXPECT_EQ(take(), "");
  // b of the wrong length.
  EXPECT_FALSE(solveLeastSquares(line, {1, 2}, x));
}

TEST_F(InverseTest, LeastSquaresTellsTheCallerOfASingularFit) {
  // No equations: the normal matrix is zero.
  double x[3] = {5, 5, 5};
  EXPECT_FALSE(solveLeastSquares(0, 3, nullptr, nullptr, x));
  EXPECT_EQ((std::vector<double>(x, x + 3)), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(take(), kSingular);

  // Two equal columns: the fit cannot tell their coefficients apart.
  const Matrix twins = Matrix::fromRows({{1, 2, 2}, {1, 3, 3}, {1, 5, 5}, {1, 7, 7}});
  std::vector<double> fit;
  EXPECT_FALSE(solveLeastSquares(twins, {1, 2, 3, 4}, fit));
  EXPECT_EQ(take(), kSingular);

  // Left to the caller: the same answer without the console line, and a
  // regular fit is untouched by the choice.
  const std::vector<double> values = {1, 2, 3, 4};
  double quiet[3];
  EXPECT_FALSE(solveLeastSquares(4, 3, twins.ptr(), values.data(), quiet, 0.0,
                                 SingularNotice::Silent));
  EXPECT_EQ(take(), "");
  const Matrix line = Matrix::fromRows({{1, 0}, {1, 1}, {1, 2}, {1, 3}});
  double printed[2];
  EXPECT_TRUE(solveLeastSquares(4, 2, line.ptr(), values.data(), printed));
  EXPECT_TRUE(solveLeastSquares(4, 2, line.ptr(), values.data(), quiet, 0.0,
                                SingularNotice::Silent));
  EXPECT_EQ(quiet[0], printed[0]);
  EXPECT_EQ(quiet[1], printed[1]);
}

TEST_F(InverseTest, LuDecomposition) {
  // Equal figures of merit: the later row becomes the pivot; the second pivot
  // comes out exactly 0 and is replaced, which the flag reports.
  double a[4] = {1, 2, 2, 4};
  int indx[2] = {0, 0};
  int d = 0, flag = -1;
  decomposeLU(a, 2, indx, d, flag);
  EXPECT_EQ(indx[0], 2);
  EXPECT_EQ(d, -1);
  EXPECT_EQ(flag, kLuPivotReplaced);
  EXPECT_EQ(a[3], 1.5e-16);

  const double singular[4] = {1, 2, 2, 4};
  double inverse[4];
  EXPECT_FALSE(InvMatrix_LUsolver(2, singular, inverse));
  for (double value : inverse) EXPECT_TRUE(std::isfinite(value));
  EXPECT_GT(std::fabs(inverse[0]), 1e14);

  // A regular system solved by substitution, and a zero right-hand side.
  const Matrix m = Matrix::fromRows({{2, 1, 1}, {4, -6, 0}, {-2, 7, 2}});
  double lu[9];
  std::copy(m.data.begin(), m.data.end(), lu);
  int pivots[3];
  decomposeLU(lu, 3, pivots, d, flag);
  EXPECT_EQ(flag, kLuRegular);
  double b[3] = {5, -2, 9};
  solveLU(lu, 3, pivots, b);
  EXPECT_NEAR(b[0], 1, 1e-15);
  EXPECT_NEAR(b[1], 1, 1e-15);
  EXPECT_NEAR(b[2], 2, 1e-15);
  double zero[3] = {0, 0, 0};
  solveLU(lu, 3, pivots, zero);
  EXPECT_EQ((std::vector<double>(zero, zero + 3)), (std::vector<double>{0, 0, 0}));
  // Pivot records out of range are refused.
  const int bad[3] = {1, 7, 3};
  double kept[3] = {5, -2, 9};
  solveLU(lu, 3, bad, kept);
  EXPECT_EQ((std::vector<double>(kept, kept + 3)), (std::vector<double>{5, -2, 9}));

  const Matrix g = general6();
  double gInverse[36];
  EXPECT_TRUE(InvMatrix_LUsolver(6, g.ptr(), gInverse));
  expectInverse(g, gInverse, 1e-13);
  EXPECT_EQ(take(), "");
}

TEST_F(InverseTest, LuNullRowStopsWithTheInputMatrix) {
  const Matrix a = Matrix::fromRows({{1, 2}, {0, 1e-17}});
  double work[4];
  std::copy(a.data.begin(), a.data.end(), work);
  int indx[2] = {0, 0};
  int d = 0, flag = 0;
  decomposeLU(work, 2, indx, d, flag);
  EXPECT_EQ(flag, kLuNullRow);
  EXPECT_EQ((std::vector<double>(work, work + 4)), a.data);

  double inverse[4];
  StopGuard guard;
  try {
    InvMatrix_LUsolver(2, a.ptr(), inverse);
    FAIL() << "no stop";
  } catch (const ProcessStopped& stop) {
    EXPECT_EQ(stop.status, kExitFailure);
  }
  EXPECT_EQ(take(),
            " Error:: failed to inverse a matrix. (subroutine InvMatrix_LUsolver)\n"
            " Input matrix is:\n" +
                freeFormat({1.0, 2.0}) + "\n" + freeFormat({0.0, 1e-17}) + "\n");
}

TEST_F(InverseTest, ComplexGaussJordan) {
  using C = std::complex<double>;
  ComplexMatrix a(3, 3);
  const C values[3][3] = {
      {{1, 1}, {2, 0}, {0, -1}}, {{3, 0}, {4, -1}, {1, 2}}, {{0, 2}, {-1, 0}, {5, 1}}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) a(i, j) = values[i][j];
  ComplexMatrix b;
  EXPECT_TRUE(invertComplexGaussJordan(b, a));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      C sum = 0;
      for (int k = 0; k < 3; ++k) sum += a(i, k) * b(k, j);
      EXPECT_NEAR(std::abs(sum - C(i == j ? 1.0 : 0.0)), 0.0, 1e-15);
    }
  EXPECT_EQ(take(), "");

  // Entries of modulus 1e-9: their squared moduli vanish against 1.
  ComplexMatrix small(2, 2);
  small(0, 0) = {1e-9, 0};
  small(1, 1) = {0, 1e-9};
  ComplexMatrix untouched(1, 1);
  EXPECT_FALSE(invertComplexGaussJordan(untouched, small));
  EXPECT_EQ(untouched.rows, 1);
  EXPECT_EQ(take(), " flag=0,\xB8\xB4\xBE\xD8\xD5\xF3\xC6\xE6\xD2\xEC\xA3\xA1\n");
}

TEST_F(InverseTest, SmallSystemsAllocateNothing) {
  const Matrix g = general6();
  const Matrix rows12 = Matrix::fromRows({{1, 0, 2, 0, 1, 3},
                                          {0, 1, 0, 2, 1, 1},
                                          {1, 1, 1, 0, 0, 2},
                                          {2, 0, 1, 1, 0, 0},
                                          {0, 3, 0, 1, 1, 0},
                                          {1, 0, 0, 0, 2, 1},
                                          {3, 1, 0, 1, 0, 1},
                                          {0, 0, 1, 3, 1, 0},
                                          {1, 2, 1, 0, 1, 0},
                                          {0, 1, 2, 1, 0, 1},
                                          {2, 1, 0, 0, 1, 2},
                                          {1, 0, 1, 2, 0, 1}});
  const std::vector<double> b{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  double inverse[36];
  double x[6];
  int indx[6];
  int d = 0, flag = 0;
  Mat6 m6 = toMat6(g);
  Mat3 m3 = identity3();
  double spd[4] = {4, 2, 2, 3};
  double spdInverse[4];

  const long before = allocationCount.load();
  const bool inverted = invertMatrix(6, g.ptr(), inverse);
  const bool solved = solveLeastSquares(12, 6, rows12.ptr(), b.data(), x);
  const bool luInverted = InvMatrix_LUsolver(6, g.ptr(), inverse);
  std::copy(g.data.begin(), g.data.end(), inverse);
  decomposeLU(inverse, 6, indx, d, flag);
  solveLU(inverse, 6, indx, x);
  m6 = multiply(m6, transpose(m6));
  premultiplyR1(0.1, m3);
  premultiplyDR3(0.2, m3);
  ispm(2, spd, spdInverse);
  const long after = allocationCount.load();

  EXPECT_TRUE(inverted && solved && luInverted);
  EXPECT_EQ(after - before, 0);
}

}  // namespace
}  // namespace astro

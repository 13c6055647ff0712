/*
 * Checks the matrix helpers: the fixed-size Mat3 and Mat6, the Matrix sized at run time, the
 * elementary rotations with their derivatives, and the inverse, Cholesky and product routines.
 * Storage goes column by column throughout, so expected raw arrays are written in that order,
 * while fromRows and mat3FromRows let a matrix be typed as it is read. The routines that report
 * trouble do so through the error heap, the console or a marked result, and their tests check
 * these together with the values left in the output. Those tests share a fixture that captures the
 * console.
 */
#include "core/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "core/errorheap.h"
#include "core/textio.h"
#include "tests/core/console_capture.h"

#ifdef ASTRO_HAVE_ERFA
#include <erfa.h>
#endif

namespace astro {
namespace {

const double kPi = 3.141592653589793;

// A fixed, non-symmetric start matrix for the rotation checks.
Mat3 sample() {
  return mat3FromRows({0.3, -1.2, 2.5}, {4.0, 0.7, -0.9}, {-1.1, 2.2, 0.6});
}

// Compares by row and column through at, so a failure names the element and not its place in
// storage. A tolerance of 0.0 demands equal values.
void expectNear(const Mat3& actual, const Mat3& expected, double tolerance) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      EXPECT_NEAR(at(actual, i, j), at(expected, i, j), tolerance) << "(" << i << "," << j << ")";
}

// Adds nothing of its own; it gives the tests below the console capture, and with it take().
class MatrixToolsTest : public ConsoleTest {};

TEST(MatrixType, StoresColumnByColumn) {
  const Matrix m = Matrix::fromRows({{1, 2, 3}, {4, 5, 6}});
  EXPECT_EQ(m.rows, 2);
  EXPECT_EQ(m.cols, 3);
  // Element (i, j) lies at j * rows + i: for (1, 2) with two rows that is index 5, which holds 6.
  EXPECT_EQ(m.data, (std::vector<double>{1, 4, 2, 5, 3, 6}));
  EXPECT_EQ(m(1, 2), 6.0);
  // A negative extent leaves a matrix without elements instead of asking for a huge allocation.
  EXPECT_EQ(Matrix(-2, 3).size(), 0u);
  const Mat3 fixed = mat3FromRows({1, 2, 3}, {4, 5, 6}, {7, 8, 9});
  EXPECT_EQ(fixed, (Mat3{1, 4, 7, 2, 5, 8, 3, 6, 9}));
  EXPECT_EQ(toMat3(toMatrix(fixed)), fixed);
  EXPECT_EQ(toMatrix(identity6()).rows, 6);
}

TEST(FixedMatrices, ProductsAndTransposes) {
  const Mat3 a = mat3FromRows({1, 2, 3}, {4, 5, 6}, {7, 8, 10});
  const Mat3 b = mat3FromRows({2, 0, 1}, {1, 3, 0}, {0, 1, 4});
  // The first row, traced: 1*2 + 2*1 + 3*0 = 4, 1*0 + 2*3 + 3*1 = 9, 1*1 + 2*0 + 3*4 = 13. Whole
  // numbers of this size carry no rounding, so the products can be compared exactly.
  EXPECT_EQ(multiply(a, b), mat3FromRows({4, 9, 13}, {13, 21, 28}, {22, 34, 47}));
  EXPECT_EQ(multiply(a, Vec3{1, -1, 2}), (Vec3{5, 11, 19}));
  EXPECT_EQ(multiplyTransposed(a, Vec3{1, -1, 2}), multiply(transpose(a), Vec3{1, -1, 2}));
  EXPECT_EQ(transpose(a), mat3FromRows({1, 4, 7}, {2, 5, 8}, {3, 6, 10}));

  // The entries are not symmetric, for example 1 at (0, 1) and 6 at (1, 0), so a mix-up of rows
  // and columns changes the products.
  Mat6 big{};
  for (int j = 0; j < 6; ++j)
    for (int i = 0; i < 6; ++i) at(big, i, j) = i * 6 + j + (i == j ? 10 : 0);
  EXPECT_EQ(multiply(big, identity6()), big);
  Vec6 v{1, 2, 3, 4, 5, 6};
  const Vec6 y = multiply(big, v);
  for (int i = 0; i < 6; ++i) {
    double expected = 0;
    for (int j = 0; j < 6; ++j) expected += at(big, i, j) * v[j];
    EXPECT_EQ(y[i], expected);
  }
  EXPECT_EQ(multiplyTransposed(big, v), multiply(transpose(big), v));
  EXPECT_EQ(add(Vec3{1, 2, 3}, Vec3{4, 5, 6}), (Vec3{5, 7, 9}));
  EXPECT_EQ(subtract(Vec3{1, 2, 3}, Vec3{4, 5, 6}), (Vec3{-3, -3, -3}));
}

#ifdef ASTRO_HAVE_ERFA
// Built only when ERFA is available. Both sets of functions take an angle and rotate a matrix in
// place from the left, so one table of pointers drives them. The angles include a negative one and
// 7.5, which is more than a full turn.
TEST(ElementaryRotations, AgreeWithErfa) {
  using Premultiply = void (*)(double, Mat3&);
  using ErfaRotation = void (*)(double, double[3][3]);
  const struct {
    Premultiply ours;
    ErfaRotation erfa;
  } axes[] = {{premultiplyR1, eraRx}, {premultiplyR2, eraRy}, {premultiplyR3, eraRz}};
  for (const auto& axis : axes) {
    for (double angle : {0.0, 0.4, -1.3, kPi / 2, 2.9, 7.5}) {
      Mat3 ours = sample();
      axis.ours(angle, ours);
      // A C array of this shape lies row by row and Mat3 column by column, so elements are carried
      // over by index; a plain memory copy would hand ERFA the transpose.
      double theirs[3][3];
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) theirs[i][j] = at(sample(), i, j);
      axis.erfa(angle, theirs);
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(at(ours, i, j), theirs[i][j], 1e-15) << angle;
    }
  }
}
#endif

TEST(ElementaryRotations, KnownValues) {
  Mat3 m = identity3();
  premultiplyR3(kPi / 2, m);
  // kPi / 2 is a rounded number whose cosine is about 6e-17 instead of 0, which the tolerance just
  // lets through.
  expectNear(m, mat3FromRows({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}), 1e-16);
  // Frame rotation: R3(a) turns x into (cos a, -sin a, 0).
  m = identity3();
  premultiplyR3(0.3, m);
  const Vec3 x = multiply(m, Vec3{1, 0, 0});
  // Multiplying by (1, 0, 0) picks out the first column and adds only zeros, so the result is
  // exact.
  EXPECT_EQ(x, (Vec3{std::cos(0.3), -std::sin(0.3), 0.0}));

  m = sample();
  premultiplyR1(0.8, m);
  premultiplyR1(-0.8, m);
  expectNear(m, sample(), 1e-15);

  m = identity3();
  // At angle 0 the derivative of R2 keeps only the cosine terms that came from the sines. The
  // constant 1 in the middle has derivative 0, so the result is no rotation and its middle row is
  // empty.
  premultiplyDR2(0.0, m);
  expectNear(m, mat3FromRows({0, 0, -1}, {0, 0, 0}, {1, 0, 0}), 0.0);

  // A sequence applied in turn: R3(g) R1(b) R3(a).
  Mat3 sequence{};
  setIdentity(sequence);
  premultiplyR3(0.2, sequence);
  premultiplyR1(0.5, sequence);
  premultiplyR3(-0.7, sequence);
  Mat3 r3a = identity3(), r1b = identity3(), r3g = identity3();
  premultiplyR3(0.2, r3a);
  premultiplyR1(0.5, r1b);
  premultiplyR3(-0.7, r3g);
  // Each call multiplies from the left, so the rotation applied last stands leftmost in the
  // product.
  expectNear(sequence, multiply(r3g, multiply(r1b, r3a)), 1e-15);
}

TEST(ElementaryRotations, ZeroEntriesTakePartInTheProduct) {
  Mat3 m = identity3();
  at(m, 1, 0) = std::numeric_limits<double>::infinity();
  premultiplyR1(0.3, m);
  // R1 has (1, 0, 0) as its first row, so element (0, 0) is 1*1 + 0*inf + 0*0, and zero times
  // infinity is NaN. A shortcut that combined only the second and third rows would leave 1 here.
  EXPECT_TRUE(std::isnan(at(m, 0, 0)));
}

TEST(ElementaryRotations, DerivativesMatchFiniteDifferences) {
  using Premultiply = void (*)(double, Mat3&);
  const struct {
    Premultiply rotation, derivative;
  } axes[] = {{premultiplyR1, premultiplyDR1},
              {premultiplyR2, premultiplyDR2},
              {premultiplyR3, premultiplyDR3}};
  // The central difference has a truncation error of about step squared over 6, near 2e-13, and a
  // rounding error of roughly 1e-16 / step, near 1e-10. Both stay well below the 1e-8 allowed; a
  // much smaller step would let the rounding part grow.
  const double step = 1e-6;
  for (const auto& axis : axes) {
    for (double angle : {0.0, 0.7, -2.4, 4.0}) {
      Mat3 derivative = sample();
      axis.derivative(angle, derivative);
      // The rotations work in place, so each side of the difference needs a fresh start matrix.
      Mat3 ahead = sample();
      Mat3 behind = sample();
      axis.rotation(angle + step, ahead);
      axis.rotation(angle - step, behind);
      Mat3 numeric{};
      for (int k = 0; k < 9; ++k) numeric[k] = (ahead[k] - behind[k]) / (2 * step);
      expectNear(derivative, numeric, 1e-8);
    }
  }
}

TEST_F(MatrixToolsTest, IdentityForms) {
  double m[4] = {7, 7, 7, 7};
  // An order of zero or below writes nothing, so the sevens stay.
  setIdentity(0, m);
  setIdentity(-3, m);
  EXPECT_EQ(m[0], 7.0);
  setIdentity(2, m);
  EXPECT_EQ((std::vector<double>(m, m + 4)), (std::vector<double>{1, 0, 0, 1}));

  Matrix grown(2, 5, 3.0);
  // feye resizes its argument and drops the old contents: 2 x 5 threes become a 3 x 3 identity. A
  // negative order empties the matrix without raising an error.
  feye(grown, 3);
  EXPECT_EQ(grown.rows, 3);
  EXPECT_EQ(grown.cols, 3);
  EXPECT_EQ(toMat3(grown), identity3());
  feye(grown, -1);
  EXPECT_TRUE(grown.isEmpty());
  EXPECT_EQ(heapDepth(), 0);
  EXPECT_EQ(take(), "");
}

// ------------------------------------ symmetric and positive-definite tools

TEST_F(MatrixToolsTest, SymmetricInverse) {
  const Matrix a = Matrix::fromRows({{4, 2}, {2, 3}});
  double b[4];
  ispm(2, a.ptr(), b);
  // The determinant is 4*3 - 2*2 = 8, so the inverse is {3, -2, -2, 4} / 8, exact in binary.
  EXPECT_EQ((std::vector<double>(b, b + 4)), (std::vector<double>{0.375, -0.25, -0.25, 0.5}));
  // The upper triangle is not read.
  Matrix changed = a;
  changed(0, 1) = 100.0;
  double c[4];
  ispm(2, changed.ptr(), c);
  EXPECT_EQ((std::vector<double>(c, c + 4)), (std::vector<double>(b, b + 4)));

  // A larger case: A B = I.
  const Matrix spd =
      Matrix::fromRows({{10, 2, -1, 0.5}, {2, 8, 1, -2}, {-1, 1, 6, 1}, {0.5, -2, 1, 9}});
  double inverse[16];
  ispm(4, spd.ptr(), inverse);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double sum = 0;
      // Index j * 4 + k is row k of column j, so this sums row i of A against column j of B.
      for (int k = 0; k < 4; ++k) sum += spd(i, k) * inverse[j * 4 + k];
      EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, 1e-15);
    }
  EXPECT_EQ(heapDepth(), 0);

  // Order 1 comes down to a reciprocal: a negative element is accepted, and only zero, which
  // cannot be divided by, raises 1003.
  double single = 0;
  const double negative = -2.0;
  ispm(1, &negative, &single);
  EXPECT_EQ(single, -0.5);
  EXPECT_EQ(errorCode(), 0);
  const double zero = 0.0;
  ispm(1, &zero, &single);
  EXPECT_EQ(errorCode(), 1003);
  EXPECT_EQ(heapEntry(1), "ispm");
}

TEST_F(MatrixToolsTest, AsymmetryMeasureAndTrace) {
  EXPECT_EQ(cksy(Matrix::fromRows({{4, 2}, {2, 3}})), 0.0);
  EXPECT_DOUBLE_EQ(cksy(Matrix::fromRows({{1, 2}, {0, 1}})), std::sqrt(2.0 / 3.0));
  EXPECT_DOUBLE_EQ(cksy(Matrix::fromRows({{1, 2}, {1, 1}})), std::sqrt(0.25 / 3.0));
  // An empty matrix gives NaN and a non-square one the mark -9999, both without an error. trac
  // below differs: it returns 0 for each and raises 1005 for the non-square one.
  EXPECT_TRUE(std::isnan(cksy(Matrix())));
  EXPECT_EQ(cksy(Matrix(2, 3)), -9999.0);
  EXPECT_EQ(heapDepth(), 0);
  EXPECT_EQ(errorCode(), 0);

  EXPECT_EQ(trac(Matrix()), 0.0);
  EXPECT_EQ(trac(Matrix::fromRows({{4, 2}, {2, 3}})), 7.0);
  EXPECT_EQ(heapDepth(), 0);
  EXPECT_EQ(trac(Matrix(2, 3)), 0.0);
  EXPECT_EQ(errorCode(), 1005);
}

TEST_F(MatrixToolsTest, CholeskyFactors) {
  const Matrix a = Matrix::fromRows({{4, 2}, {2, 3}});
  const double r2 = std::sqrt(2.0);
  // By hand: 4 gives 2, then 2/2 = 1, then sqrt(3 - 1*1) = sqrt(2); the upper factor is the
  // transpose. The flags show that case, trailing blanks and the length of the word do not matter.
  // Only cho2 takes the scale entry.
  const struct {
    const char* flag;  // nullptr: no flag
    bool scale;
    Matrix expected;
  } cases[] = {{nullptr, false, Matrix::fromRows({{2, 0}, {1, r2}})},
               {"UP", false, Matrix::fromRows({{2, 1}, {0, r2}})},
               {"lower  ", false, Matrix::fromRows({{2, 0}, {1, r2}})},
               {"u", true, Matrix::fromRows({{2, 1}, {0, r2}})}};
  for (const auto& c : cases) {
    const auto flag = c.flag ? std::optional<std::string>(c.flag) : std::nullopt;
    // Wrong size and wrong contents on purpose: chol has to resize its output and overwrite or
    // clear every element.
    Matrix l(5, 5, 9.0);
    chol(l, a, flag);
    EXPECT_EQ(l.data, c.expected.data) << (c.flag ? c.flag : "-");
    Matrix l2;
    cho2(l2, a, flag, c.scale);
    ASSERT_EQ(l2.rows, 2);
    for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(l2.data[k], c.expected.data[k], 1e-15);
  }
  EXPECT_EQ(take(), "");
  EXPECT_EQ(heapDepth(), 0);

  // A 3 x 3 factor reproduces its matrix.
  const Matrix spd = Matrix::fromRows({{6, 2, 1}, {2, 5, 2}, {1, 2, 4}});
  Matrix l;
  chol(l, spd);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double sum = 0;
      // Row i of L times row j of L is element (i, j) of L LT.
      for (int k = 0; k < 3; ++k) sum += l(i, k) * l(j, k);
      EXPECT_NEAR(sum, spd(i, j), 1e-14);
    }

  chol(l, a, std::string("diag"));
  EXPECT_EQ(l.data, cases[0].expected.data);
  EXPECT_EQ(
      take(),
      "WARNING[chol]: Unknown LU flag is specified for Cholesky decomposition. Output lower by "
      "default.\n");
}

// Only what would give NaN or divide by zero is refused: a zero pivot in
// the last column divides nothing and its factor reproduces the matrix.
TEST_F(MatrixToolsTest, CholeskyRefusesOnlyWhatWouldDivideByZeroOrGiveNaN) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The zero last pivot of the first case is 1 - 1*1 = 0 with no row below to divide. In the
  // matrix of ones the second pivot is also 1 - 1 = 0, but a third row would be divided by it,
  // hence 1003. The negative radicand is 1 - 2*2 = -3.
  const struct {
    const char* what;
    Matrix a;
    int error;
    Matrix lower;  // expected factor when no error
  } cases[] = {
      {"semi-definite, zero last pivot", Matrix::fromRows({{4, 2}, {2, 1}}), 0,
       Matrix::fromRows({{2, 0}, {1, 0}})},
      {"zero matrix of order 1", Matrix::fromRows({{0}}), 0, Matrix::fromRows({{0}})},
      {"semi-definite 3 x 3, zero last pivot", Matrix::fromRows({{1, 1, 0}, {1, 2, 1}, {0, 1, 1}}), 0,
       Matrix::fromRows({{1, 0, 0}, {1, 1, 0}, {0, 1, 0}})},
      {"zero pivot with a row below", Matrix::fromRows({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}), 1003, {}},
      {"zero first pivot", Matrix::fromRows({{0, 0}, {0, 1}}), 1003, {}},
      {"negative radicand", Matrix::fromRows({{1, 2}, {2, 1}}), 1003, {}},
      {"negative diagonal", Matrix::fromRows({{-4, 0}, {0, 1}}), 1003, {}},
      {"NaN", Matrix::fromRows({{4, nan}, {nan, 1}}), 1003, {}},
  };
  for (const auto& c : cases) {
    resetErrorHeap();
    Matrix l;
    chol(l, c.a, std::string("up"));
    EXPECT_EQ(errorCode(), c.error) << c.what;
    const int n = c.a.rows;
    if (c.error != 0) {
      EXPECT_EQ(heapEntry(1), "chol") << c.what;
      // A refused matrix still gives an output of full size, filled with zeros, so no partly built
      // factor gets out.
      EXPECT_EQ(l.data, std::vector<double>(static_cast<std::size_t>(n * n), 0.0)) << c.what;
      continue;
    }
    EXPECT_EQ(heapDepth(), 0) << c.what;
    // The upper factor is the transpose of the lower one, and UT U = A exactly.
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        EXPECT_EQ(l(i, j), c.lower(j, i)) << c.what;
        double sum = 0;
        for (int k = 0; k < n; ++k) sum += l(k, i) * l(k, j);
        EXPECT_EQ(sum, c.a(i, j)) << c.what;
      }
  }
}

TEST_F(MatrixToolsTest, CholeskyErrors) {
  Matrix l(2, 2);
  // A matrix that is not square has no order to size the output by, so the output comes back
  // empty, not zero-filled.
  chol(l, Matrix(2, 3));
  EXPECT_EQ(errorCode(), 1005);
  EXPECT_TRUE(l.isEmpty());
  resetErrorHeap();

  // The second pivot is 1 - 2*2 = -3. cho2 reports the column counted from 1 and raises 1016,
  // where chol raises 1003 for the same matrix.
  cho2(l, Matrix::fromRows({{1, 2}, {2, 1}}));
  EXPECT_EQ(take(), "WARNING[cho2]: Cholesky decomposition failed due to column #2.\n");
  EXPECT_EQ(errorCode(), 1016);
  EXPECT_EQ(heapEntry(1), "cho2");
  EXPECT_EQ(l.data, (std::vector<double>{0, 0, 0, 0}));
  resetErrorHeap();

  // A negative trace would scale this matrix into a positive-definite one
  // and its square root turn the factor into NaN; a NaN diagonal likewise.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    Matrix a;
    bool scale;
  } failing[] = {{Matrix::fromRows({{-1, 0}, {0, -1}}), true},
                 {Matrix::fromRows({{nan, 0}, {0, 1}}), false},
                 {Matrix::fromRows({{nan, 0}, {0, 1}}), true}};
  for (const auto& c : failing) {
    cho2(l, c.a, std::nullopt, c.scale);
    EXPECT_EQ(take(), "WARNING[cho2]: Cholesky decomposition failed due to column #1.\n");
    EXPECT_EQ(errorCode(), 1016);
    EXPECT_EQ(l.data, (std::vector<double>{0, 0, 0, 0}));
    resetErrorHeap();
  }

  // The flag is read before the shape is tested.
  cho2(l, Matrix(3, 2), std::string("sideways"));
  EXPECT_EQ(
      take(),
      "WARNING[cho2]: Unknown LU flag is specified for Cholesky decomposition. Output lower by "
      "default.\n");
  EXPECT_EQ(errorCode(), 1005);
  EXPECT_TRUE(l.isEmpty());
}

TEST_F(MatrixToolsTest, MatrixVectorProduct) {
  // One element too many, so that mxv has to shrink the vector to the three rows of the matrix.
  std::vector<double> y{9, 9, 9, 9};
  mxv(y, Matrix::fromRows({{1, 2, 3}, {4, 5, 6}, {7, 8, 10}}), {1, -1, 2});
  EXPECT_EQ(y, (std::vector<double>{5, 11, 19}));
  EXPECT_EQ(heapDepth(), 0);
  // Three columns against a vector of two is error 16, and y then holds two zeros, as many as the
  // vector has elements.
  mxv(y, Matrix(3, 3, 1.0), {1, 2});
  EXPECT_EQ(errorCode(), 16);
  // The routine names on the heap are four characters long here, so this one carries a trailing
  // blank.
  EXPECT_EQ(heapEntry(1), "mxv ");
  EXPECT_EQ(y, (std::vector<double>{0, 0}));
}

}  // namespace
}  // namespace astro

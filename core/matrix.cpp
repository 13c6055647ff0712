/*
 * Does dense linear algebra on column-major doubles, in two families: fixed 3 x 3 and 6 x 6
 * arrays, and the growable Matrix. The fixed-size functions are thin wrappers over templates on
 * the order N; they return by value and report nothing. The rotation functions change the caller's
 * nine doubles in place. The larger tools open a RoutineScope, check shapes, and signal trouble
 * through raiseError and scope.fail, so a caller must look at the error state as well as the
 * result. No state is kept here between calls.
 */
#include "core/matrix.h"

#include <algorithm>
#include <cmath>

#include "core/errorheap.h"
#include "core/strings.h"

namespace astro {

// ------------------------------------------------------------------ Matrix

Matrix::Matrix(int rows, int cols, double value) {
  // Sizes are clamped in assign, each on its own: Matrix(-1, 3) ends as 0 x 3 with no elements.
  assign(rows, cols, value);
}

Matrix Matrix::fromRows(std::initializer_list<std::initializer_list<double>> rowList) {
  const int rowCount = static_cast<int>(rowList.size());
  // The first row alone fixes the width.
  const int colCount = rowCount > 0 ? static_cast<int>(rowList.begin()->size()) : 0;
  Matrix m(rowCount, colCount);
  int row = 0;
  for (const auto& values : rowList) {
    int col = 0;
    for (double value : values) {
      // Values beyond the width of the first row are dropped, while missing ones keep the zero
      // from construction. Storage is by column, so {{1, 2}, {3, 4}} lands in data as 1, 3, 2, 4.
      if (col < colCount) m(row, col) = value;
      ++col;
    }
    ++row;
  }
  return m;
}

void Matrix::assign(int newRows, int newCols, double value) {
  rows = std::max(newRows, 0);
  cols = std::max(newCols, 0);
  // Both factors are widened before multiplying, so the element count is not formed in int, where
  // large sizes would overflow.
  data.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), value);
}

void Matrix::clear() {
  rows = 0;
  cols = 0;
  // Swapping with an empty vector gives the memory back; data.clear() would keep the capacity.
  std::vector<double>().swap(data);
}

// ------------------------------------------------------------ fixed sizes

namespace {

template <std::size_t N>
std::array<double, N * N> identityOf() {
  std::array<double, N * N> m{};
  for (std::size_t i = 0; i < N; ++i) m[i * N + i] = 1.0;
  return m;
}

// Element (i, j) sits at j * N + i, so k * N + i walks along row i of a while j * N + k walks down
// column j of b. The result is a separate array, which lets a caller assign it back to one of the
// arguments.
template <std::size_t N>
std::array<double, N * N> productOf(const std::array<double, N * N>& a,
                                    const std::array<double, N * N>& b) {
  std::array<double, N * N> p{};
  for (std::size_t j = 0; j < N; ++j) {
    for (std::size_t i = 0; i < N; ++i) {
      double sum = 0.0;
      for (std::size_t k = 0; k < N; ++k) sum += a[k * N + i] * b[j * N + k];
      p[j * N + i] = sum;
    }
  }
  return p;
}

template <std::size_t N>
std::array<double, N> productOf(const std::array<double, N * N>& a,
                                const std::array<double, N>& v) {
  std::array<double, N> y{};
  for (std::size_t i = 0; i < N; ++i) {
    double sum = 0.0;
    for (std::size_t k = 0; k < N; ++k) sum += a[k * N + i] * v[k];
    y[i] = sum;
  }
  return y;
}

template <std::size_t N>
std::array<double, N> transposedProductOf(const std::array<double, N * N>& a,
                                          const std::array<double, N>& v) {
  std::array<double, N> y{};
  for (std::size_t i = 0; i < N; ++i) {
    double sum = 0.0;
    // Index i * N + k runs down column i of a, which is row i of its transpose.
    for (std::size_t k = 0; k < N; ++k) sum += a[i * N + k] * v[k];
    y[i] = sum;
  }
  return y;
}

template <std::size_t N>
std::array<double, N * N> transposeOf(const std::array<double, N * N>& a) {
  std::array<double, N * N> t{};
  for (std::size_t j = 0; j < N; ++j)
    for (std::size_t i = 0; i < N; ++i) t[i * N + j] = a[j * N + i];
  return t;
}

template <std::size_t N>
Matrix matrixOf(const std::array<double, N * N>& m) {
  Matrix result(static_cast<int>(N), static_cast<int>(N));
  std::copy(m.begin(), m.end(), result.data.begin());
  return result;
}

template <std::size_t N>
std::array<double, N * N> fixedOf(const Matrix& m) {
  std::array<double, N * N> result{};
  // Both dimensions must match, not just the element count: a 1 x 9 matrix also holds nine values
  // but gives zeros for N = 3.
  if (m.rows == static_cast<int>(N) && m.cols == static_cast<int>(N))
    std::copy(m.data.begin(), m.data.end(), result.begin());
  return result;
}

}  // namespace

Mat3 mat3FromRows(const Vec3& row1, const Vec3& row2, const Vec3& row3) {
  // The initialiser lists the first column, then the second, then the third, because storage is by
  // column.
  return Mat3{row1[0], row2[0], row3[0], row1[1], row2[1], row3[1], row1[2], row2[2], row3[2]};
}

Mat3 identity3() {
  return identityOf<3>();
}
Mat6 identity6() {
  return identityOf<6>();
}
Mat3 multiply(const Mat3& a, const Mat3& b) {
  return productOf<3>(a, b);
}
Vec3 multiply(const Mat3& a, const Vec3& v) {
  return productOf<3>(a, v);
}
Mat6 multiply(const Mat6& a, const Mat6& b) {
  return productOf<6>(a, b);
}
Vec6 multiply(const Mat6& a, const Vec6& v) {
  return productOf<6>(a, v);
}
Vec3 multiplyTransposed(const Mat3& a, const Vec3& v) {
  return transposedProductOf<3>(a, v);
}
Vec6 multiplyTransposed(const Mat6& a, const Vec6& v) {
  return transposedProductOf<6>(a, v);
}
Mat3 transpose(const Mat3& a) {
  return transposeOf<3>(a);
}
Mat6 transpose(const Mat6& a) {
  return transposeOf<6>(a);
}

Vec3 add(const Vec3& a, const Vec3& b) {
  return Vec3{a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
Vec3 subtract(const Vec3& a, const Vec3& b) {
  return Vec3{a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec3 scale(double factor, const Vec3& v) {
  return Vec3{factor * v[0], factor * v[1], factor * v[2]};
}

Matrix toMatrix(const Mat3& m) {
  return matrixOf<3>(m);
}
Matrix toMatrix(const Mat6& m) {
  return matrixOf<6>(m);
}
Mat3 toMat3(const Matrix& m) {
  return fixedOf<3>(m);
}
Mat6 toMat6(const Matrix& m) {
  return fixedOf<6>(m);
}

// ------------------------------------------- identity and elementary rotations

void feye(Matrix& m, int n) {
  m.clear();
  RoutineScope scope("feye");
  m.assign(n, n, 0.0);
  for (int i = 0; i < m.rows; ++i) m(i, i) = 1.0;
}

void setIdentity(int n, double* m) {
  if (n <= 0) return;
  const std::size_t order = static_cast<std::size_t>(n);
  std::fill(m, m + order * order, 0.0);
  // A step of order + 1 moves one column right and one row down, along the diagonal.
  for (std::size_t i = 0; i < order; ++i) m[i * order + i] = 1.0;
}

namespace {

// M = X M for the 3 x 3 matrix X given row by row; every element of the
// product is the full sum of three products.
void premultiply(const double x[3][3], double* m) {
  // The product is built in a separate array because each new element of a column needs all three
  // old elements of that column. Note the two layouts: x is indexed by row, m by column.
  double p[9];
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i)
      p[j * 3 + i] = x[i][0] * m[j * 3] + x[i][1] * m[j * 3 + 1] + x[i][2] * m[j * 3 + 2];
  std::copy(p, p + 9, m);
}

}  // namespace

// The sign convention is that of a turning frame: R1(a) takes (0, 1, 0) to (0, cos a, -sin a).
void premultiplyR1(double angle, double* m) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  const double x[3][3] = {{1.0, 0.0, 0.0}, {0.0, c, s}, {0.0, -s, c}};
  premultiply(x, m);
}

// The minus sign stands in the first row here, unlike in R1 and R3, as the cyclic order of the
// axes requires: R2(a) takes (0, 0, 1) to (-sin a, 0, cos a).
void premultiplyR2(double angle, double* m) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  const double x[3][3] = {{c, 0.0, -s}, {0.0, 1.0, 0.0}, {s, 0.0, c}};
  premultiply(x, m);
}

void premultiplyR3(double angle, double* m) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  const double x[3][3] = {{c, s, 0.0}, {-s, c, 0.0}, {0.0, 0.0, 1.0}};
  premultiply(x, m);
}

// Each element of R1 is differentiated, so the constant 1 of the axis becomes 0 and the first row
// of the result is zero. The result is the derivative of R1 M only if M itself does not depend on
// the angle.
void premultiplyDR1(double angle, double* m) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  const double x[3][3] = {{0.0, 0.0, 0.0}, {0.0, -s, c}, {0.0, -c, -s}};
  premultiply(x, m);
}

void premultiplyDR2(double angle, double* m) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  const double x[3][3] = {{-s, 0.0, -c}, {0.0, 0.0, 0.0}, {c, 0.0, -s}};
  premultiply(x, m);
}

void premultiplyDR3(double angle, double* m) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  const double x[3][3] = {{-s, c, 0.0}, {-c, -s, 0.0}, {0.0, 0.0, 0.0}};
  premultiply(x, m);
}

// ------------------------------------ symmetric and positive-definite tools

namespace {

// Work vectors up to this length live on the stack.
constexpr int kStackOrder = 8;

// Triangle choice of a Cholesky factor; an unknown text warns under code.
bool wantsUpperFactor(const std::optional<std::string>& luFlag, const char* code) {
  // An absent flag means lower without a warning; a flag that is present but blank is trimmed to
  // nothing and does warn.
  if (!luFlag) return false;
  std::string flag = f2lo(*luFlag);
  const auto end = flag.find_last_not_of(' ');
  // Only trailing blanks are removed, so " u" with a leading blank counts as unknown.
  flag.erase(end == std::string::npos ? 0 : end + 1);
  if (flag == "u" || flag == "up" || flag == "upper") return true;
  if (flag != "l" && flag != "lo" && flag != "low" && flag != "lower")
    raiseWarning(
        "Unknown LU flag is specified for Cholesky decomposition. Output lower by default.", code);
  return false;
}

Matrix transposeOf(const Matrix& a) {
  Matrix t(a.cols, a.rows);
  for (int j = 0; j < a.cols; ++j)
    for (int i = 0; i < a.rows; ++i) t(j, i) = a(i, j);
  return t;
}

}  // namespace

void ispm(int n, const double* a, double* b) {
  RoutineScope scope("ispm");
  if (n <= 0) return;
  const std::size_t order = static_cast<std::size_t>(n);
  std::copy(a, a + order * order, b);
  // B(i, j), counted from 1 as in the pass formulas below.
  auto at = [b, order](int i, int j) -> double& {
    return b[static_cast<std::size_t>(j - 1) * order + static_cast<std::size_t>(i - 1)];
  };
  // One element more than the order, since h is indexed from 2 to n and its first two places stay
  // unused.
  WorkArray<double, kStackOrder + 1> work(order + 1);
  double* h = work.data();

  for (int pass = 1; pass <= n; ++pass) {
    const double s = at(1, 1);
    // The test is against 1, not against the size of the matrix, so the scaling of A matters: a
    // pivot of 1e-17 is refused even if all other elements are as small.
    if (1.0 + s == 1.0) {
      raiseError(1003);
      return scope.fail();
    }
    if (n == 1) {
      at(1, 1) = 1.0 / s;
      return;
    }
    const double r = 1.0 / s;
    const int m = n - pass + 1;
    for (int i = 2; i <= n; ++i) {
      const double q = at(i, 1);
      // Rows beyond m were already filled by earlier passes and take the opposite sign from those
      // still waiting. In the 2 x 2 case above, m is 2 in pass 1, giving -2 * 0.25 = -0.5, and 1
      // in pass 2, giving -0.5 * 0.5 = -0.25.
      h[i] = i > m ? q * r : -q * r;
      // Rows must go upwards in i: row i is read here before the next i overwrites it, and h[j]
      // for j up to i is already set.
      for (int j = 2; j <= i; ++j) at(i - 1, j - 1) = at(i, j) + q * h[j];
    }
    at(n, n) = r;
    for (int i = 2; i <= n; ++i) at(n, i - 1) = h[i];
  }
  // The passes touch only the lower triangle; the upper still holds the copy of A until it is
  // mirrored here.
  for (int j = 2; j <= n; ++j)
    for (int i = 1; i < j; ++i) at(i, j) = at(j, i);
}

double cksy(const Matrix& a) {
  RoutineScope scope("cksy");
  // Returned without raising an error, unlike trac, so the caller has to test for the negative
  // value.
  if (a.rows != a.cols) return -9999.0;
  const int n = a.rows;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) {
      const double x = a(i, j);
      const double y = a(j, i);
      if (x == 0.0 && y == 0.0) continue;
      // With one element zero the relative difference would be 1 whatever the size of the other,
      // so its absolute value is added instead.
      if (x * y == 0.0) {
        sum += std::fabs(x + y);
      } else {
        // Relative to the larger magnitude: the pair 2 and 1 gives 0.5 and adds 0.25, so rows (1,
        // 2), (1, 1) measure sqrt(0.25 / 3), about 0.289.
        const double ratio = (x - y) / std::max(std::fabs(x), std::fabs(y));
        sum += ratio * ratio;
      }
    }
  }
  // Counts the diagonal too, although only pairs off the diagonal add to the sum.
  const int triangle = (n + 1) * n / 2;
  return std::sqrt(sum / static_cast<double>(triangle));
}

double trac(const Matrix& a) {
  RoutineScope scope("trac");
  if (a.rows != a.cols) {
    raiseError(1005);
    return scope.fail(0.0);
  }
  double sum = 0.0;
  for (int i = 0; i < a.rows; ++i) sum += a(i, i);
  return sum;
}

void chol(Matrix& l, const Matrix& a, const std::optional<std::string>& luFlag) {
  // The output is released before a is read, so l and a must be different objects.
  l.clear();
  RoutineScope scope("chol");
  if (a.rows != a.cols) {
    raiseError(1005);
    return scope.fail();
  }
  const bool upper = wantsUpperFactor(luFlag, "chol");
  const int n = a.rows;
  // Zeroed before factoring and filled only at the end, so a failure in between returns zeros and
  // no partial factor.
  l.assign(n, n, 0.0);
  Matrix w = a;
  // Column j uses the finished columns to its left, so the order is fixed. For rows (4, 2), (2, 1)
  // column 0 gives 2 and 2 * 0.5 = 1, then column 1 has radicand 1 - 1 = 0, accepted as it is the
  // last.
  for (int j = 0; j < n; ++j) {
    double squares = 0.0;
    for (int k = 0; k < j; ++k) squares += w(j, k) * w(j, k);
    const double radicand = w(j, j) - squares;
    // Refused is only what would give NaN or divide by zero: a negative (or
    // NaN) radicand, and a zero pivot in a column with rows below it. A zero
    // pivot in the last column divides nothing, and the factor of a positive
    // semi-definite matrix such as rows (4, 2), (2, 1) is exact.
    const bool rowsBelow = j + 1 < n;
    if (!(radicand >= 0.0) || (radicand == 0.0 && rowsBelow)) {
      raiseError(1003);
      return scope.fail();
    }
    w(j, j) = std::sqrt(radicand);
    // The last column has no rows to divide, so its reciprocal is not used and a zero pivot causes
    // no division.
    const double reciprocal = rowsBelow ? 1.0 / w(j, j) : 0.0;
    for (int i = j + 1; i < n; ++i) {
      double sum = 0.0;
      for (int k = 0; k < j; ++k) sum += w(i, k) * w(j, k);
      w(i, j) = (w(i, j) - sum) * reciprocal;
    }
  }
  // Only the lower part is copied, because the upper part of w still holds elements of a.
  for (int j = 0; j < n; ++j)
    for (int i = j; i < n; ++i) l(i, j) = w(i, j);
  if (upper) l = transposeOf(l);
}

void cho2(Matrix& l, const Matrix& a, const std::optional<std::string>& luFlag, bool scaleByTrace) {
  l.clear();
  RoutineScope scope("cho2");
  // Read before the shape check, so an unknown flag warns here even when a is not square; chol
  // checks the shape first.
  const bool upper = wantsUpperFactor(luFlag, "cho2");
  if (a.rows != a.cols) {
    raiseError(1005);
    return scope.fail();
  }
  const int n = a.rows;
  l.assign(n, n, 0.0);
  double traceValue = 1.0;
  if (scaleByTrace) {
    // A trace that is not positive belongs to no positive-definite matrix
    // (its square root would turn the factor into NaN): the unscaled
    // factorization below then fails at a column and reports it.
    const double trace = trac(a);
    if (trace > 0.0) traceValue = trace;
  }
  Matrix w = a;
  const double factor = 1.0 / traceValue;
  for (double& value : w.data) value = value * factor;
  // The pivots are kept apart from w, whose diagonal and upper triangle stay as the scaled input
  // while the factor grows below the diagonal.
  std::vector<double> diagonal(static_cast<std::size_t>(n), 0.0);

  // Step i reads row i of the upper triangle and writes column i of the factor. Rows (4, 2), (2,
  // 5) give the pivot 2 and 2 / 2 = 1, then sqrt(5 - 1) = 2.
  for (int i = 0; i < n; ++i) {
    for (int j = i; j < n; ++j) {
      double sum = 0.0;
      for (int k = 0; k < i; ++k) sum += w(j, k) * w(i, k);
      const double s = w(i, j) - sum;
      if (j == i) {
        // Stricter than chol: a zero pivot fails even in the last column, so rows (4, 2), (2, 1)
        // are refused at column 2.
        if (!(s > 0.0)) {  // NaN included
          raiseWarning("Cholesky decomposition failed due to column #" + intToString(i + 1) + ".",
                       "cho2");
          raiseError(1016);
          return scope.fail();
        }
        diagonal[static_cast<std::size_t>(i)] = std::sqrt(s);
      } else {
        w(j, i) = s / diagonal[static_cast<std::size_t>(i)];
      }
    }
  }
  // Dividing A by t divides its factor by sqrt(t), hence the root. With diagonal 4, 12 and trace
  // 16, the first pivot is sqrt(0.25) = 0.5, and 0.5 * 4 restores 2. Without scaling the root is
  // 1.
  const double root = std::sqrt(traceValue);
  for (int k = 0; k < n; ++k) {
    l(k, k) = diagonal[static_cast<std::size_t>(k)];
    for (int j = k + 1; j < n; ++j) l(j, k) = w(j, k);
  }
  for (double& value : l.data) value = value * root;
  if (upper) l = transposeOf(l);
}

void mxv(std::vector<double>& y, const Matrix& a, const std::vector<double>& x) {
  // y is emptied before x is read, so the two must be different vectors.
  std::vector<double>().swap(y);
  RoutineScope scope("mxv ");
  // The output holds zeros until the product is formed, so that an argument
  // error leaves no undefined values behind.
  y.assign(x.size(), 0.0);
  if (a.rows != a.cols || static_cast<std::size_t>(a.rows) != x.size()) {
    raiseError(16);
    return scope.fail();
  }
  for (int i = 0; i < a.rows; ++i) {
    double sum = 0.0;
    for (int j = 0; j < a.cols; ++j) sum += a(i, j) * x[static_cast<std::size_t>(j)];
    y[static_cast<std::size_t>(i)] = sum;
  }
}

}  // namespace astro

/*
 * Inverts and solves small dense systems held column by column. invertMatrix and invertGaussJordan
 * run through gaussJordanInPlace, which turns a copy of the input into its inverse without a
 * second matrix; the complex routine follows the same steps on separate real and imaginary parts.
 * The LU route factors once with decomposeLU and then calls solveLU for each unit column, so the
 * factors and indx must stay together. Least squares forms the normal matrix, inverts it by
 * Gauss-Jordan and multiplies it by the projected right-hand side.
 */
#include "core/inverse.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/process.h"
#include "core/textio.h"

namespace astro {
namespace {

// Systems up to this order work on the stack only.
constexpr std::size_t kStackOrder = 8;
constexpr std::size_t kStackElements = kStackOrder * kStackOrder;

// Both the limit below which decomposeLU takes a row or pivot as zero and the value it puts in
// place of such a pivot.
constexpr double kTiny = 1.5e-16;

void printSingular() {
  printFree({"Error: failed to inverse a matrix as it's singular."});
}

// Gauss-Jordan inversion with full pivoting, in place on the n x n matrix b.
// Returns false at the first step whose largest remaining magnitude vanishes
// against 1, after the singular-matrix line when notice is Printed; b then
// holds the work matrix after the completed steps.
bool gaussJordanInPlace(int n, double* b, SingularNotice notice = SingularNotice::Printed) {
  if (n < 1) return true;
  const std::size_t order = static_cast<std::size_t>(n);
  auto at = [b, order](std::size_t i, std::size_t j) -> double& { return b[j * order + i]; };
  WorkArray<std::size_t, kStackOrder> pivotRow(order);
  WorkArray<std::size_t, kStackOrder> pivotCol(order);

  // Step k takes the largest element of the block from (k, k) onwards as pivot. Columns before k
  // already hold parts of the inverse, which is why the interchanges and eliminations below cover
  // whole rows and columns.
  for (std::size_t k = 0; k < order; ++k) {
    double big = 0.0;
    std::size_t irow = k;
    std::size_t icol = k;
    for (std::size_t i = k; i < order; ++i) {
      for (std::size_t j = k; j < order; ++j) {
        if (std::fabs(at(i, j)) > big) {
          big = std::fabs(at(i, j));
          irow = i;
          icol = j;
        }
      }
    }
    pivotRow[k] = irow;
    pivotCol[k] = icol;
    // True once big is at or below about 1.1e-16. The test ignores the scale of the matrix, so one
    // whose elements are all near 1e-17 is refused even if it has an inverse.
    if (1.0 + big == 1.0) {
      if (notice == SingularNotice::Printed) printSingular();
      return false;
    }
    if (irow != k)
      for (std::size_t j = 0; j < order; ++j) std::swap(at(k, j), at(irow, j));
    if (icol != k)
      for (std::size_t i = 0; i < order; ++i) std::swap(at(i, k), at(i, icol));

    // The pivot's place receives its reciprocal, so column k can store inverse elements instead of
    // the unit column that elimination would leave. For rows (2, 1) and (1, 1), step 0 gives (0.5,
    // 0.5) and (-0.5, 0.5); step 1 gives the inverse, (1, -1) and (-1, 2).
    at(k, k) = 1.0 / at(k, k);
    const double pivotInverse = at(k, k);
    for (std::size_t j = 0; j < order; ++j)
      if (j != k) at(k, j) = at(k, j) * pivotInverse;
    // Uses the old column k and the already scaled row k, so column k itself may be rewritten only
    // after this loop.
    for (std::size_t j = 0; j < order; ++j) {
      if (j == k) continue;
      for (std::size_t i = 0; i < order; ++i)
        if (i != k) at(i, j) = at(i, j) - at(i, k) * at(k, j);
    }
    for (std::size_t i = 0; i < order; ++i)
      if (i != k) at(i, k) = -at(i, k) * pivotInverse;
  }

  // Undoes the interchanges, last one first. A column interchange of the input is a row
  // interchange of the inverse and the reverse, so pivotCol drives rows here and pivotRow columns.
  // For rows (0, 2) and (4, 0), the swapped matrix has the inverse diagonal 0.25, 0.5; exchanging
  // its columns gives (0, 0.25) and (0.5, 0).
  for (std::size_t step = order; step-- > 0;) {
    const std::size_t col = pivotCol[step];
    const std::size_t row = pivotRow[step];
    if (col != step)
      for (std::size_t j = 0; j < order; ++j) std::swap(at(step, j), at(col, j));
    if (row != step)
      for (std::size_t i = 0; i < order; ++i) std::swap(at(i, step), at(i, row));
  }
  return true;
}

// Complex product with three real multiplications.
inline void complexProduct(double ur, double ui, double vr, double vi, double& re, double& im) {
  // The factors arrive by value, so re and im may name the same elements as the inputs. For (1 +
  // 2i)(3 + 4i), rr = 3 and ii = 8, giving -5 and 3 * 7 - 11 = 10.
  const double rr = ur * vr;
  const double ii = ui * vi;
  re = rr - ii;
  im = (ur + ui) * (vr + vi) - rr - ii;
}

}  // namespace

// The size of data must come from the clamped members, not the parameters of the same names: a row
// count of -1 gives 0 rows and no data.
ComplexMatrix::ComplexMatrix(int rows, int cols)
    : rows(std::max(rows, 0)),
      cols(std::max(cols, 0)),
      data(static_cast<std::size_t>(this->rows) * static_cast<std::size_t>(this->cols)) {}

bool invertMatrix(int n, const double* a, double* aInv) {
  if (n < 1) return true;
  const std::size_t count = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  std::copy(a, a + count, aInv);
  return gaussJordanInPlace(n, aInv);
}

bool invertGaussJordan(Matrix& b, const Matrix& a) {
  const int n = a.rows;
  if (n < 1) return true;
  // b is overwritten before a is read, so the two must be different matrices.
  b.assign(n, n, 0.0);
  // Columns beyond the n-th are ignored; too few columns cannot be inverted.
  if (a.cols < n) return false;
  // Column storage makes the first n * n elements exactly the leading n columns.
  std::copy(a.data.begin(), a.data.begin() + static_cast<std::ptrdiff_t>(b.size()), b.data.begin());
  return gaussJordanInPlace(n, b.ptr());
}

// Works on its own copies and assigns b only at the end, so a failure leaves b alone and b may be
// the same object as a.
bool invertComplexGaussJordan(ComplexMatrix& b, const ComplexMatrix& a) {
  const int n = a.rows;
  if (n < 1) return true;
  if (a.cols < n) return false;
  const std::size_t order = static_cast<std::size_t>(n);
  std::vector<double> re(order * order);
  std::vector<double> im(order * order);
  for (std::size_t k = 0; k < order * order; ++k) {
    re[k] = a.data[k].real();
    im[k] = a.data[k].imag();
  }
  auto index = [order](std::size_t i, std::size_t j) { return j * order + i; };
  auto swapBoth = [&](std::size_t p, std::size_t q) {
    std::swap(re[p], re[q]);
    std::swap(im[p], im[q]);
  };
  std::vector<std::size_t> pivotRow(order), pivotCol(order);

  for (std::size_t k = 0; k < order; ++k) {
    double big = 0.0;
    std::size_t irow = k;
    std::size_t icol = k;
    for (std::size_t i = k; i < order; ++i) {
      for (std::size_t j = k; j < order; ++j) {
        const std::size_t p = index(i, j);
        // The squared modulus orders the candidates as the modulus would, without a square root.
        // The singularity test sees the square as well, so a largest modulus of 1e-8 is already
        // refused.
        const double modulus2 = re[p] * re[p] + im[p] * im[p];
        if (modulus2 > big) {
          big = modulus2;
          irow = i;
          icol = j;
        }
      }
    }
    pivotRow[k] = irow;
    pivotCol[k] = icol;
    if (1.0 + big == 1.0) {
      printFree({"flag=0,\xB8\xB4\xBE\xD8\xD5\xF3\xC6\xE6\xD2\xEC\xA3\xA1"});
      return false;
    }
    if (irow != k)
      for (std::size_t j = 0; j < order; ++j) swapBoth(index(k, j), index(irow, j));
    if (icol != k)
      for (std::size_t i = 0; i < order; ++i) swapBoth(index(i, k), index(i, icol));

    const std::size_t kk = index(k, k);
    // big is still the pivot's squared modulus, so the reciprocal is the conjugate divided by it:
    // 3 + 4i has big = 25 and becomes 0.12 - 0.16i.
    const double reciprocal = 1.0 / big;
    re[kk] = re[kk] * reciprocal;
    im[kk] = -im[kk] * reciprocal;
    const double pr = re[kk];
    const double pi = im[kk];
    for (std::size_t j = 0; j < order; ++j) {
      if (j == k) continue;
      const std::size_t p = index(k, j);
      complexProduct(re[p], im[p], pr, pi, re[p], im[p]);
    }
    for (std::size_t j = 0; j < order; ++j) {
      if (j == k) continue;
      const std::size_t kj = index(k, j);
      for (std::size_t i = 0; i < order; ++i) {
        if (i == k) continue;
        const std::size_t ik = index(i, k);
        const std::size_t ij = index(i, j);
        double productRe = 0.0;
        double productIm = 0.0;
        complexProduct(re[ik], im[ik], re[kj], im[kj], productRe, productIm);
        re[ij] = re[ij] - productRe;
        im[ij] = im[ij] - productIm;
      }
    }
    // Column k comes last because the elimination above reads its old elements.
    for (std::size_t i = 0; i < order; ++i) {
      if (i == k) continue;
      const std::size_t p = index(i, k);
      double productRe = 0.0;
      double productIm = 0.0;
      complexProduct(re[p], im[p], pr, pi, productRe, productIm);
      re[p] = -productRe;
      im[p] = -productIm;
    }
  }

  // The interchanges are undone in reverse, with rows and columns changing roles as in the real
  // routine.
  for (std::size_t step = order; step-- > 0;) {
    const std::size_t col = pivotCol[step];
    const std::size_t row = pivotRow[step];
    if (col != step)
      for (std::size_t j = 0; j < order; ++j) swapBoth(index(step, j), index(col, j));
    if (row != step)
      for (std::size_t i = 0; i < order; ++i) swapBoth(index(i, step), index(i, row));
  }
  b = ComplexMatrix(n, n);
  for (std::size_t k = 0; k < order * order; ++k) b.data[k] = {re[k], im[k]};
  return true;
}

// Works through the columns from left to right, each one using the finished columns before it. The
// product of the resulting diagonal times d is the determinant: rows (2, 1) and (4, 4) give the
// diagonal 4, -1 with d = -1, hence 4.
void decomposeLU(double* a, int n, int* indx, int& d, int& flag) {
  d = 1;
  flag = kLuRegular;
  if (n < 1) return;
  const std::size_t order = static_cast<std::size_t>(n);
  auto at = [a, order](std::size_t i, std::size_t j) -> double& { return a[j * order + i]; };
  WorkArray<double, kStackOrder> rowScale(order);

  // This pass only reads a, so leaving on a null row happens before anything in a or indx has
  // changed. The scales make pivots comparable between rows of different magnitude.
  for (std::size_t i = 0; i < order; ++i) {
    double largest = 0.0;
    for (std::size_t j = 0; j < order; ++j) largest = std::max(largest, std::fabs(at(i, j)));
    if (largest < kTiny) {
      flag = kLuNullRow;
      return;
    }
    rowScale[i] = 1.0 / largest;
  }

  for (std::size_t j = 0; j < order; ++j) {
    for (std::size_t i = 0; i < j; ++i) {
      double sum = at(i, j);
      for (std::size_t k = 0; k < i; ++k) sum -= at(i, k) * at(k, j);
      at(i, j) = sum;
    }
    double best = 0.0;
    std::size_t imax = j;
    for (std::size_t i = j; i < order; ++i) {
      double sum = at(i, j);
      for (std::size_t k = 0; k < j; ++k) sum -= at(i, k) * at(k, j);
      at(i, j) = sum;
      const double merit = rowScale[i] * std::fabs(sum);
      // With >= a tie goes to the later row. In the example above both merits of the first column
      // are 1, so row 2 becomes the pivot row and indx[0] = 2.
      if (merit >= best) {
        best = merit;
        imax = i;
      }
    }
    if (imax != j) {
      for (std::size_t k = 0; k < order; ++k) std::swap(at(imax, k), at(j, k));
      d = -d;
      // Row j is finished as a candidate, so its scale moves to the displaced row and nothing
      // needs to move back.
      rowScale[imax] = rowScale[j];
    }
    indx[j] = static_cast<int>(imax) + 1;
    // The replacement keeps the divisions here and in solveLU away from zero. It is always
    // positive, whatever sign the small pivot had.
    if (std::fabs(at(j, j)) < kTiny) {
      at(j, j) = kTiny;
      flag = kLuPivotReplaced;
    }
    if (j + 1 < order) {
      const double reciprocal = 1.0 / at(j, j);
      for (std::size_t i = j + 1; i < order; ++i) at(i, j) = at(i, j) * reciprocal;
    }
  }
}

void solveLU(const double* a, int n, const int* indx, double* b) {
  if (n < 1) return;
  // The indices are checked before b is touched; a bad one found midway would leave b half
  // permuted.
  for (int i = 0; i < n; ++i)
    if (indx[i] < 1 || indx[i] > n) return;
  const std::size_t order = static_cast<std::size_t>(n);
  auto at = [a, order](std::size_t i, std::size_t j) { return a[j * order + i]; };
  // Forward substitution applies the row interchanges as it goes and skips the leading zeros of b,
  // which saves work for unit columns. With the factors of rows (2, 1) and (4, 4), b = (3, 8)
  // becomes (8, -1) here, and the back substitution below turns that into (1, 1).
  bool active = false;
  std::size_t first = 0;
  for (std::size_t i = 0; i < order; ++i) {
    const std::size_t ll = static_cast<std::size_t>(indx[i] - 1);
    double sum = b[ll];
    b[ll] = b[i];
    if (active) {
      for (std::size_t j = first; j < i; ++j) sum -= at(i, j) * b[j];
    } else if (sum != 0.0) {
      active = true;
      first = i;
    }
    b[i] = sum;
  }
  for (std::size_t i = order; i-- > 0;) {
    double sum = b[i];
    for (std::size_t j = i + 1; j < order; ++j) sum -= at(i, j) * b[j];
    b[i] = sum / at(i, i);
  }
}

bool InvMatrix_LUsolver(int n, const double* a, double* aInv) {
  if (n < 1) return true;
  const std::size_t order = static_cast<std::size_t>(n);
  WorkArray<double, kStackElements> work(order * order);
  WorkArray<int, kStackOrder> indx(order);
  std::copy(a, a + order * order, work.data());
  int parity = 1;
  int flag = kLuRegular;
  decomposeLU(work.data(), n, indx.data(), parity, flag);
  // A null row leaves indx unset, so the factors cannot be used; a is printed from the caller's
  // untouched matrix.
  if (flag == kLuNullRow) {
    printFree({"Error:: failed to inverse a matrix. (subroutine InvMatrix_LUsolver)"});
    printFree({"Input matrix is:"});
    for (std::size_t i = 0; i < order; ++i) {
      std::vector<FormatArg> row;
      row.reserve(order);
      for (std::size_t j = 0; j < order; ++j) row.emplace_back(a[j * order + i]);
      printFree(row);
    }
    stopProcess(kExitFailure);
  }
  // Each column of aInv starts as a unit column and is solved in place. A replaced pivot still
  // fills aInv, and only the result tells the caller.
  for (std::size_t i = 0; i < order; ++i) {
    double* column = aInv + i * order;
    std::fill(column, column + order, 0.0);
    column[i] = 1.0;
    solveLU(work.data(), n, indx.data(), column);
  }
  return flag == kLuRegular;
}

bool solveLeastSquares(int m, int n, const double* a, const double* b, double* x,
                       double damping, SingularNotice notice) {
  if (n < 1) return true;
  const std::size_t rows = static_cast<std::size_t>(std::max(m, 0));
  const std::size_t cols = static_cast<std::size_t>(n);
  auto at = [a, rows](std::size_t i, std::size_t j) { return a[j * rows + i]; };

  WorkArray<double, kStackElements> normal(cols * cols);
  for (std::size_t i = 0; i < rows; ++i)
    for (std::size_t w = 0; w < cols; ++w)
      for (std::size_t v = 0; v < cols; ++v) normal[w * cols + v] += at(i, v) * at(i, w);
  // Damping scales the diagonal instead of adding to it: 0.01 turns 14 into 14.14, but a zero
  // diagonal stays zero, so a zero column of A remains singular.
  if (damping != 0.0)
    for (std::size_t w = 0; w < cols; ++w) normal[w * cols + w] *= 1.0 + damping;

  WorkArray<double, kStackElements> normalInverse(cols * cols);
  std::copy(normal.data(), normal.data() + cols * cols, normalInverse.data());
  // A failed inversion does not end the routine; x is still written from the partly reduced
  // matrix, so callers must look at the result first.
  const bool inverted = gaussJordanInPlace(n, normalInverse.data(), notice);

  WorkArray<double, kStackOrder> projected(cols);
  for (std::size_t i = 0; i < rows; ++i)
    for (std::size_t v = 0; v < cols; ++v) projected[v] += at(i, v) * b[i];

  // b has been fully read by now, so x may share its storage. For a single column of ones and b =
  // (1, 2, 6), the normal matrix is 3 and the projection 9, giving the mean, 3.
  std::fill(x, x + cols, 0.0);
  for (std::size_t v = 0; v < cols; ++v)
    for (std::size_t u = 0; u < cols; ++u) x[u] += normalInverse[v * cols + u] * projected[v];
  return inverted;
}

bool solveLeastSquares(const Matrix& a, const std::vector<double>& b, std::vector<double>& x) {
  // A size mismatch returns before x is resized. Past this point x is overwritten before b is
  // used, so they must be different vectors.
  if (b.size() != static_cast<std::size_t>(a.rows)) return false;
  x.assign(static_cast<std::size_t>(a.cols), 0.0);
  return solveLeastSquares(a.rows, a.cols, a.ptr(), b.data(), x.data());
}

}  // namespace astro

// od/sle.cpp
#include "od/sle.h"

#include <cmath>
#include <vector>

#include "core/inverse.h"
#include "core/textio.h"

namespace astro {

namespace {

// c = a b for column-major matrices.
void multiplyInto(const Matrix& a, const Matrix& b, Matrix& c) {
  // The output is resized and zeroed before a and b are read, so c must be a different object from
  // both.
  c.assign(a.rows, b.cols, 0.0);
  for (int j = 0; j < b.cols; ++j)
    for (int k = 0; k < a.cols; ++k) {
      // Column j of c is built as a sum of columns of a, which keeps the inner loop on contiguous
      // memory. A zero factor skips a whole column.
      const double factor = b(k, j);
      if (factor == 0.0) continue;
      for (int i = 0; i < a.rows; ++i) c(i, j) += a(i, k) * factor;
    }
}

// True for a matrix without elements as well; a NaN counts as non-zero. dataFusion uses this to
// recognise a covariance that was never computed.
bool allZero(const Matrix& a) {
  for (double value : a.data)
    if (value != 0.0) return false;
  return true;
}

}  // namespace

// Factorises a copy of A once, then solves for one unit vector per column. The result is moved
// into aInv only after the last check, so the failing returns leave it untouched.
bool invertRegular(const Matrix& A, Matrix& aInv) {
  const int order = A.rows;
  // An order of zero counts as success with an empty inverse, so it is not reported as singular.
  if (order < 1) {
    aInv.assign(0, 0);
    return true;
  }
  if (A.cols != order) return false;
  for (double value : A.data)
    if (!std::isfinite(value)) return false;
  // The decomposition overwrites its input, so it runs on a copy; this also lets A and aInv be the
  // same matrix.
  std::vector<double> work(A.data);
  std::vector<int> indx(static_cast<std::size_t>(order), 0);
  int parity = 1;
  int flag = kLuRegular;
  decomposeLU(work.data(), order, indx.data(), parity, flag);
  if (flag != kLuRegular) return false;
  Matrix inverse(order, order, 0.0);
  for (int column = 0; column < order; ++column) {
    // Column-major offset: for order 3, column 2 starts at element 6. The unit vector placed there
    // is overwritten by the solution, which is that column of the inverse.
    double* unit = inverse.ptr() + static_cast<std::size_t>(column) * static_cast<std::size_t>(order);
    unit[column] = 1.0;
    solveLU(work.data(), order, indx.data(), unit);
  }
  for (double value : inverse.data)
    if (!std::isfinite(value)) return false;
  aInv = std::move(inverse);
  return true;
}

// A dimension below 1 is stored in n as given while the arrays stay empty; addData, timeUpdate and
// dataFusion then reject their calls through the n < 1 test.
void TYPE_SLE::initSLE(int dimension) {
  n = dimension;
  const int size = dimension < 1 ? 0 : dimension;
  x.assign(size, size > 0 ? 1 : 0, 0.0);
  P.assign(size, size, 0.0);
  N.assign(size, size, 0.0);
  b.assign(size, size > 0 ? 1 : 0, 0.0);
}

// n keeps its value, so initSLE has to run again before new data is added.
void TYPE_SLE::freeSLE() {
  x.clear();
  N.clear();
  b.clear();
  P.clear();
}

void TYPE_SLE::addData(int m, int dimension, const Matrix& B, const Matrix& y, const Matrix* W) {
  // B, y and W may be larger than the block; only the first m rows, and the first m columns of W,
  // are read.
  if (dimension != n || n < 1 || m < 1 || B.rows < m || B.cols < n ||
      static_cast<int>(y.size()) < m || (W != nullptr && (W->rows < m || W->cols < m))) {
    printFree({"error @subroutine addData."});
    printFree({"The number of columns in B should equal the dimension of x."});
    return;
  }
  // W B and W y (W the identity when absent), in work arrays that stay on
  // the stack for the block sizes of an orbit determination.
  const std::size_t rows = static_cast<std::size_t>(m);
  WorkArray<double, 512> weightedB(rows * static_cast<std::size_t>(n));
  WorkArray<double, 8> weightedY(rows);
  for (int i = 0; i < m; ++i) {
    const std::size_t row = static_cast<std::size_t>(i);
    if (W == nullptr) {
      for (int j = 0; j < n; ++j) weightedB[static_cast<std::size_t>(j) * rows + row] = B(i, j);
      weightedY[row] = y.data[row];
      continue;
    }
    // The full row of W is used, so correlated weights are honoured. Entries are accumulated here,
    // which requires both work arrays to start at zero.
    for (int k = 0; k < m; ++k) {
      const double w = (*W)(i, k);
      if (w == 0.0) continue;
      for (int j = 0; j < n; ++j) weightedB[static_cast<std::size_t>(j) * rows + row] += w * B(k, j);
      weightedY[row] += w * y.data[static_cast<std::size_t>(k)];
    }
  }
  // Adds to N and b instead of replacing them, so blocks can arrive in any number of calls. With B
  // = [1 2], W = 2 and y = 3, W B is [2 4], N gains [2 4; 4 8] and b gains [6; 12].
  for (int j = 0; j < n; ++j) {
    const double* column = &weightedB[static_cast<std::size_t>(j) * rows];
    for (int l = 0; l < n; ++l) {
      double sum = 0.0;
      for (int i = 0; i < m; ++i) sum += B(i, l) * column[i];
      N(l, j) += sum;
    }
    double sum = 0.0;
    for (int i = 0; i < m; ++i) sum += B(i, j) * weightedY[static_cast<std::size_t>(i)];
    b(j, 0) += sum;
  }
}

SleStatus TYPE_SLE::solve() {
  Matrix covariance;
  if (!invertRegular(N, covariance)) return SleStatus::Singular;
  P = std::move(covariance);
  // Needs the new P, so the inverse must be stored first and b cleared only afterwards.
  multiplyInto(P, b, x);
  // The next batch starts from nothing; to carry this estimate into it as prior information, call
  // covToNormal before adding data.
  for (double& value : N.data) value = 0.0;
  for (double& value : b.data) value = 0.0;
  return SleStatus::Ok;
}

void TYPE_SLE::timeUpdate(int dimension, const Matrix& Phi, const Matrix* Q) {
  if (dimension != n || n < 1 || Phi.rows != n || Phi.cols != n ||
      (Q != nullptr && (Q->rows != n || Q->cols != n))) {
    printFree({"error @subroutine timeUpdate."});
    printFree({"Phi and Q should be square matrices of the dimension of x."});
    return;
  }
  // The products go into temporaries because multiplyInto clears its output first, and x and P are
  // still inputs here.
  Matrix newX;
  multiplyInto(Phi, x, newX);
  Matrix phiP;
  multiplyInto(Phi, P, phiP);
  // Multiplies by the transpose without forming it. For n = 1 with Phi = 2, P = 3 and Q = 1 the
  // result is 2 * 3 * 2 + 1 = 13.
  Matrix newP(dimension, dimension, 0.0);
  for (int j = 0; j < dimension; ++j)
    for (int k = 0; k < Phi.cols; ++k) {
      const double factor = Phi(j, k);  // (Phi T)(k, j)
      if (factor == 0.0) continue;
      for (int i = 0; i < dimension; ++i) newP(i, j) += phiP(i, k) * factor;
    }
  if (Q != nullptr)
    for (int j = 0; j < dimension; ++j)
      for (int i = 0; i < dimension; ++i) newP(i, j) += (*Q)(i, j);
  x = std::move(newX);
  P = std::move(newP);
}

SleStatus fusionUpdate(int dimension, int m, const Matrix& y, const Matrix& P, const Matrix& H,
                       const Matrix& R, Matrix& xOut, Matrix& POut) {
  // Set before the shape test, so each failing return hands back a zero correction and the prior
  // covariance. POut must not be the same object as P, which is read again at the end.
  xOut.assign(dimension, 1, 0.0);
  POut = P;
  if (dimension < 1 || m < 1 || P.rows != dimension || P.cols != dimension || H.rows != m ||
      H.cols != dimension || static_cast<int>(y.size()) != m || R.rows != m || R.cols != m)
    return SleStatus::BadShape;
  // C = P HT (n x m), S = H C + R (m x m).
  Matrix C(dimension, m, 0.0);
  for (int j = 0; j < m; ++j)
    for (int k = 0; k < dimension; ++k) {
      const double factor = H(j, k);
      if (factor == 0.0) continue;
      for (int i = 0; i < dimension; ++i) C(i, j) += P(i, k) * factor;
    }
  Matrix S;
  multiplyInto(H, C, S);
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < m; ++i) S(i, j) += R(i, j);

  Matrix K(dimension, m, 0.0);
  // A single measurement needs only a division. With P = 4, H = 1, R = 1 and y = 2: S = 5, K =
  // 0.8, the correction is 1.6 and the new covariance 0.8.
  if (m == 1) {
    const double s = S(0, 0);
    if (s == 0.0) return SleStatus::NoInformation;
    for (int i = 0; i < dimension; ++i) K(i, 0) = C(i, 0) / s;
  } else {
    // Scaling keeps small variances clear of the absolute pivot limit in invertRegular: two
    // variances of 1e-18 give t = 2e-18 and scaled diagonals of 0.5. Since S^-1 = (S / t)^-1 / t,
    // the inverse is divided by t once more.
    const double t = getTraceSLE(S);
    if (t == 0.0) return SleStatus::NoInformation;
    Matrix scaled = S;
    for (double& value : scaled.data) value /= t;
    Matrix inverse;
    if (!invertRegular(scaled, inverse)) return SleStatus::Singular;
    for (double& value : inverse.data) value /= t;
    multiplyInto(C, inverse, K);
  }
  multiplyInto(K, y, xOut);
  xOut.rows = dimension;
  xOut.cols = 1;
  // (I - K H) P.
  Matrix IminusKH;
  // This short form of the covariance holds only for the gain computed above, not for an arbitrary
  // K.
  multiplyInto(K, H, IminusKH);
  for (double& value : IminusKH.data) value = -value;
  for (int i = 0; i < dimension; ++i) IminusKH(i, i) += 1.0;
  multiplyInto(IminusKH, P, POut);
  return SleStatus::Ok;
}

SleStatus TYPE_SLE::dataFusion(int m, int dimension, const Matrix& H, const Matrix& y,
                               const Matrix& R) {
  if (dimension != n || n < 1 || m < 1 || H.rows != m || H.cols != n ||
      static_cast<int>(y.size()) != m || R.rows != m || R.cols != m) {
    printFree({"error @subroutine dataFusion."});
    printFree({"H, y and R should have m rows and H the dimension of x as columns."});
    return SleStatus::BadShape;
  }
  if (P.isEmpty() || allZero(P)) {
    printFree({"warning @subroutine dataFusion."});
    printFree({"it seems that x and P are not exist, use procedure 'solve' will be better."});
    printFree({"procedure 'solve' will be used automatically"});
    // Supplies the missing prior from the accumulated normal equations. If they are singular, the
    // measurement is not applied and N and b are kept.
    const SleStatus solved = solve();
    if (solved != SleStatus::Ok) return solved;
  }
  Matrix xOut;
  Matrix POut;
  const SleStatus status = fusionUpdate(dimension, m, y, P, H, R, xOut, POut);
  if (status == SleStatus::Ok) {
    // The correction replaces x and is not added to it, so the previous value of x is lost here.
    x = std::move(xOut);
    P = std::move(POut);
  }
  // Reached after a failed fusionUpdate too, so accumulated data is dropped whatever the status.
  for (double& value : N.data) value = 0.0;
  for (double& value : b.data) value = 0.0;
  return status;
}

void TYPE_SLE::resetX() {
  for (double& value : x.data) value = 0.0;
}

// Overwrites what addData has accumulated, so call it before adding new blocks. A following solve
// then combines the old estimate with the new data, or reproduces x and P up to rounding if none
// was added.
SleStatus TYPE_SLE::covToNormal() {
  Matrix normal;
  if (!invertRegular(P, normal)) return SleStatus::Singular;
  N = std::move(normal);
  multiplyInto(N, x, b);
  return SleStatus::Ok;
}

double getTraceSLE(const Matrix& A) {
  double trace = 0.0;
  for (int i = 0; i < A.rows && i < A.cols; ++i) trace += A(i, i);
  return trace;
}

// A dimension below 1 gives an empty matrix.
void setIdentitySLE(int dimension, Matrix& A) {
  const int size = dimension < 1 ? 0 : dimension;
  A.assign(size, size, 0.0);
  setIdentity(size, A.ptr());
}

}  // namespace astro

// od/sle.h
// A linear least-squares and data-fusion estimator for a parameter vector of
// fixed dimension n: observation blocks accumulate into normal equations that
// solve inverts, and a measurement update and a time update give the same
// estimate in the form of a linear Kalman filter. Matrices are stored column
// by column; a vector of length n is an n x 1 matrix. The estimator does not
// know what its parameters mean: weights, noise and units are the caller's.
#pragma once

#include "core/matrix.h"

namespace astro {

// Outcomes of the operations that invert a matrix.
enum class SleStatus {
  Ok,
  Singular,       // the matrix to invert has a null row or a vanishing pivot
  NoInformation,  // a measurement update whose innovation variance (or trace) is zero
  BadShape,       // arguments whose shapes do not fit the dimension
};

struct TYPE_SLE {
  int n = 0;
  Matrix x;  // n x 1: the estimate (after dataFusion: the last correction)
  Matrix P;  // n x n: covariance of x
  Matrix N;  // n x n: normal matrix, sum of BT W B
  Matrix b;  // n x 1: normal vector, sum of BT W y

  // Stores n and creates zero arrays (none with elements for n < 1). An
  // estimator that already holds arrays is re-initialised.
  void initSLE(int dimension);

  // Releases the arrays.
  void freeSLE();

  // N += BT (W B), b += BT (W y) for the m x n block B, the m values y and the
  // m x m weights W (the identity when absent; used unchanged). An n other
  // than the estimator's prints two lines and changes nothing.
  void addData(int m, int dimension, const Matrix& B, const Matrix& y, const Matrix* W = nullptr);

  // P = N^-1, x = P b, then N and b cleared. A singular N returns Singular
  // and leaves x, P, N and b as they were.
  SleStatus solve();

  // x = Phi x, P = Phi P PhiT (+ Q when given). Shapes that do not fit
  // print two lines and change nothing.
  void timeUpdate(int dimension, const Matrix& Phi, const Matrix* Q = nullptr);

  // Measurement update with H (m x n), the residuals y (m) and their noise
  // covariance R (m x m): x becomes the correction K y and P the updated
  // covariance; N and b are cleared. Without a prior (P empty or all zero)
  // prints three warning lines and solves the accumulated normal equations
  // first. A singular matrix on the way returns Singular and leaves x and P
  // as they were; a zero innovation variance returns NoInformation and leaves
  // them as they were too; shapes that do not fit print two lines and
  // return BadShape.
  SleStatus dataFusion(int m, int dimension, const Matrix& H, const Matrix& y, const Matrix& R);

  // x = 0.
  void resetX();

  // N = P^-1, b = N x: back from the estimate to normal equations. A
  // singular P returns Singular and leaves N and b as they were.
  SleStatus covToNormal();
};

// Gain, correction xOut = K y and covariance POut = (I - K H) P of one
// measurement update, K = P HT S^-1 with S = H P HT + R (for m > 1 inverted
// after scaling by its trace). A zero S (m = 1) or a zero trace gives
// NoInformation with xOut = 0 and POut = P; a singular S gives Singular with
// the same outputs; shapes that do not fit give BadShape.
SleStatus fusionUpdate(int dimension, int m, const Matrix& y, const Matrix& P, const Matrix& H,
                       const Matrix& R, Matrix& xOut, Matrix& POut);

// Sum of A(i,i) for i below the row count of A (0 for a matrix without
// elements).
double getTraceSLE(const Matrix& A);

// A becomes the n x n identity.
void setIdentitySLE(int dimension, Matrix& A);

// aInv = A^-1 for the n x n matrix A by LU decomposition with scaled partial
// pivoting; false, with aInv unchanged, when a row is null or a pivot
// vanishes (below 1.5e-16) or the inverse is not finite. Prints nothing.
bool invertRegular(const Matrix& A, Matrix& aInv);

}  // namespace astro

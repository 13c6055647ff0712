// core/matrix.h
// Dense matrices of doubles stored column by column: the growable Matrix, the
// fixed 3 x 3 and 6 x 6 forms (std::array, no heap), the identity, the
// elementary frame rotations and their angle derivatives, and the tools for
// symmetric and positive-definite matrices.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace astro {

// ------------------------------------------------------------------ types

// A growable rows x cols matrix; element (row, col), counted from 0, is
// data[col * rows + row].
struct Matrix {
  int rows = 0;
  int cols = 0;
  std::vector<double> data;

  Matrix() = default;
  // A rows x cols matrix filled with value; negative sizes count as 0.
  Matrix(int rows, int cols, double value = 0.0);
  // A matrix written row by row: fromRows({{1, 2}, {3, 4}}). Rows shorter
  // than the first are padded with zeros.
  static Matrix fromRows(std::initializer_list<std::initializer_list<double>> rowList);

  // Replaces the contents by a rows x cols matrix filled with value.
  void assign(int newRows, int newCols, double value = 0.0);
  // Releases the storage: 0 x 0.
  void clear();

  double& operator()(int row, int col) { return data[index(row, col)]; }
  double operator()(int row, int col) const { return data[index(row, col)]; }
  double* ptr() { return data.data(); }
  const double* ptr() const { return data.data(); }
  bool isSquare() const { return rows == cols; }
  bool isEmpty() const { return data.empty(); }
  std::size_t size() const { return data.size(); }

 private:
  std::size_t index(int row, int col) const {
    return static_cast<std::size_t>(col) * static_cast<std::size_t>(rows) +
           static_cast<std::size_t>(row);
  }
};

// Fixed-size vectors and matrices; a matrix element (row, col), counted from
// 0, is m[col * order + row].
using Vec3 = std::array<double, 3>;
using Mat3 = std::array<double, 9>;
using Vec6 = std::array<double, 6>;
using Mat6 = std::array<double, 36>;

inline double& at(Mat3& m, int row, int col) {
  return m[col * 3 + row];
}
inline double at(const Mat3& m, int row, int col) {
  return m[col * 3 + row];
}
inline double& at(Mat6& m, int row, int col) {
  return m[col * 6 + row];
}
inline double at(const Mat6& m, int row, int col) {
  return m[col * 6 + row];
}

// A 3 x 3 matrix written row by row.
Mat3 mat3FromRows(const Vec3& row1, const Vec3& row2, const Vec3& row3);

Mat3 identity3();
Mat6 identity6();

// Products, sums over the inner index in increasing order.
Mat3 multiply(const Mat3& a, const Mat3& b);
Vec3 multiply(const Mat3& a, const Vec3& v);
Mat6 multiply(const Mat6& a, const Mat6& b);
Vec6 multiply(const Mat6& a, const Vec6& v);
// aT v, without forming the transpose.
Vec3 multiplyTransposed(const Mat3& a, const Vec3& v);
Vec6 multiplyTransposed(const Mat6& a, const Vec6& v);
Mat3 transpose(const Mat3& a);
Mat6 transpose(const Mat6& a);

// Elementwise vector arithmetic.
Vec3 add(const Vec3& a, const Vec3& b);
Vec3 subtract(const Vec3& a, const Vec3& b);
Vec3 scale(double factor, const Vec3& v);

// A Matrix from a fixed one and back (the Matrix must be 3 x 3 or 6 x 6;
// other shapes give zeros).
Matrix toMatrix(const Mat3& m);
Matrix toMatrix(const Mat6& m);
Mat3 toMat3(const Matrix& m);
Mat6 toMat6(const Matrix& m);

// A work array of size elements (zero-initialised) that lives on the stack
// when size <= N and on the heap beyond, so that small systems allocate
// nothing.
template <class T, std::size_t N>
class WorkArray {
 public:
  explicit WorkArray(std::size_t size) {
    if (size > N) {
      heap_.assign(size, T{});
      data_ = heap_.data();
    }
  }
  WorkArray(const WorkArray&) = delete;
  WorkArray& operator=(const WorkArray&) = delete;
  T* data() { return data_; }
  T& operator[](std::size_t i) { return data_[i]; }

 private:
  std::array<T, N> stack_{};
  std::vector<T> heap_;
  T* data_ = stack_.data();
};

// ------------------------------------------- identity and elementary rotations

// M becomes the n x n identity (whatever it held is released first); n <= 0
// leaves it with no elements. Checks in as feye.
void feye(Matrix& m, int n);

// Sets the n x n column-major array m to the identity; n <= 0 writes nothing.
void setIdentity(int n, double* m);
inline void setIdentity(Mat3& m) {
  setIdentity(3, m.data());
}

// In-place premultiplication of a 3 x 3 matrix by a frame rotation about x, y
// or z (R3(a) turns (1, 0, 0) into (cos a, -sin a, 0)), or by the derivative
// of that rotation with respect to its angle (radians). The product takes
// every element of the rotation, zeros included.
void premultiplyR1(double angle, double* m);
void premultiplyR2(double angle, double* m);
void premultiplyR3(double angle, double* m);
void premultiplyDR1(double angle, double* m);
void premultiplyDR2(double angle, double* m);
void premultiplyDR3(double angle, double* m);
inline void premultiplyR1(double angle, Mat3& m) {
  premultiplyR1(angle, m.data());
}
inline void premultiplyR2(double angle, Mat3& m) {
  premultiplyR2(angle, m.data());
}
inline void premultiplyR3(double angle, Mat3& m) {
  premultiplyR3(angle, m.data());
}
inline void premultiplyDR1(double angle, Mat3& m) {
  premultiplyDR1(angle, m.data());
}
inline void premultiplyDR2(double angle, Mat3& m) {
  premultiplyDR2(angle, m.data());
}
inline void premultiplyDR3(double angle, Mat3& m) {
  premultiplyDR3(angle, m.data());
}

// ------------------------------------ symmetric and positive-definite tools

// B = inverse of the symmetric positive-definite n x n matrix A (only its
// diagonal and lower triangle are read). A diagonal element that vanishes
// against 1 before a pass raises error 1003 and leaves B partly transformed.
// Checks in as ispm.
void ispm(int n, const double* a, double* b);

// Asymmetry measure of A: 0 for a symmetric matrix, -9999 when A is not
// square. Checks in as cksy.
double cksy(const Matrix& a);

// Sum of the diagonal. A matrix that is not square raises error 1005 and
// gives 0. Checks in as trac.
double trac(const Matrix& a);

// Cholesky factor of A from its lower triangle: lower (A = L LT) unless
// luFlag is "u", "up" or "upper" (any case), upper (A = UT U) then. An
// unknown flag warns and gives the lower factor. A not square raises 1005
// (L empty). A column whose radicand is negative or NaN, or zero with rows
// below it (which would divide by zero), raises 1003 and leaves L all zero;
// a zero pivot in the last column is taken (rows (4, 2), (2, 1) give the
// exact factor (2, 0), (1, 0)). Checks in as chol.
void chol(Matrix& l, const Matrix& a, const std::optional<std::string>& luFlag = std::nullopt);

// Cholesky factor of A from its upper triangle, optionally of A scaled by its
// trace (the factor is scaled back; a trace that is not positive is not used).
// A diagonal that is not positive (or is NaN) warns with the column and
// raises 1016, leaving L all zero. Checks in as cho2.
void cho2(Matrix& l, const Matrix& a, const std::optional<std::string>& luFlag = std::nullopt,
          bool scaleByTrace = false);

// y = A x for a square A of the order of x; otherwise error 16 with y zeros
// of the length of x. Checks in as "mxv ".
void mxv(std::vector<double>& y, const Matrix& a, const std::vector<double>& x);

}  // namespace astro

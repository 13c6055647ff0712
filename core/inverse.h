// core/inverse.h
// Dense linear algebra for small systems: inversion by Gauss-Jordan
// elimination with full pivoting (real and complex), inversion by LU
// decomposition, and linear least squares through the normal equations.
// Matrices are stored column by column. Nothing here uses the error heap: a
// singular matrix prints a console line and the routine returns false.
#pragma once

#include <complex>
#include <vector>

#include "core/matrix.h"

namespace astro {

// A complex matrix stored column by column; element (row, col), counted from
// 0, is data[col * rows + row].
struct ComplexMatrix {
  int rows = 0;
  int cols = 0;
  std::vector<std::complex<double>> data;

  ComplexMatrix() = default;
  ComplexMatrix(int rows, int cols);
  std::complex<double>& operator()(int row, int col) { return data[index(row, col)]; }
  std::complex<double> operator()(int row, int col) const { return data[index(row, col)]; }

 private:
  std::size_t index(int row, int col) const {
    return static_cast<std::size_t>(col) * static_cast<std::size_t>(rows) +
           static_cast<std::size_t>(row);
  }
};

// Whether a singular matrix is told on the console or left to the caller,
// who learns it from the routine's false.
enum class SingularNotice { Printed, Silent };

// x = (AT A)^-1 AT b for the m x n matrix A (stored column by column) and
// the m values b; with damping, the diagonal of AT A is first multiplied by
// 1 + damping. Returns false, after the singular-matrix line of
// invertMatrix unless notice is Silent, when the normal matrix is singular:
// x is then not a solution. n < 1 leaves x untouched.
bool solveLeastSquares(int m, int n, const double* a, const double* b, double* x,
                       double damping = 0.0, SingularNotice notice = SingularNotice::Printed);
// The same with A's shape taken from the matrix (b must hold A.rows values);
// x is resized to A.cols.
bool solveLeastSquares(const Matrix& a, const std::vector<double>& b, std::vector<double>& x);

// aInv = A^-1 for the n x n matrix A by invertGaussJordan. Returns false when
// A is singular (the line "Error: failed to inverse a matrix as it's
// singular." is printed and aInv holds the partly reduced matrix).
bool invertMatrix(int n, const double* a, double* aInv);

// B = A^-1 (n = rows of A; B becomes n x n). The singularity test is absolute:
// a largest remaining pivot magnitude that vanishes against 1 prints the line
// above and returns false. A with fewer columns than rows returns false with
// B all zero.
bool invertGaussJordan(Matrix& b, const Matrix& a);

// B = A^-1 for a complex matrix (pivots by squared modulus). A singular
// matrix prints "flag=0,复矩阵奇异！" in the GBK code page, leaves B as it
// was and returns false.
bool invertComplexGaussJordan(ComplexMatrix& b, const ComplexMatrix& a);

// aInv = A^-1 by LU decomposition and one substitution per unit column. A
// row without an element of magnitude 1.5e-16 prints the failure, the input
// matrix, and stops the process. Returns false when a pivot had to be
// replaced by 1.5e-16 (A singular to working precision; aInv is then huge).
bool InvMatrix_LUsolver(int n, const double* a, double* aInv);

// Outcomes of decomposeLU.
constexpr int kLuRegular = 0;
constexpr int kLuNullRow = 1;        // a row below 1.5e-16: a unchanged, indx not set
constexpr int kLuPivotReplaced = 2;  // a pivot below 1.5e-16 was set to 1.5e-16

// Crout decomposition with scaled partial pivoting, in place: a holds the
// unit lower and the upper triangle of a row permutation of itself; indx(n)
// records the pivot rows counted from 1; d is +1 or -1 by the parity of the
// interchanges; flag is one of the outcomes above.
void decomposeLU(double* a, int n, int* indx, int& d, int& flag);

// b becomes the solution of a x = b for the decomposition of decomposeLU.
// An indx entry outside 1..n leaves b unchanged.
void solveLU(const double* a, int n, const int* indx, double* b);

}  // namespace astro

// od/stm.h
// Analytic state-transition matrices of mean orbital elements for the batch
// orbit determination: two-body motion with the secular rates of the Earth's
// J2 term, Phi = I + tau d(rates)/d(elements), and for an estimated drag
// parameter the decay of the semi-major axis in an exponential atmosphere
// (with its tau^2 effect on the mean longitude). No numerical integration.
// Canonical units: Earth radii, GM = 1, canonical time units, radians.
// Matrices are stored column by column: element (row, col), counted from 0,
// is m[col * order + row].
#pragma once

#include <array>

namespace astro {

using Mat7 = std::array<double, 49>;
using Mat8 = std::array<double, 64>;

inline double& at7(Mat7& m, int row, int col) {
  return m[static_cast<std::size_t>(col * 7 + row)];
}
inline double at7(const Mat7& m, int row, int col) {
  return m[static_cast<std::size_t>(col * 7 + row)];
}
inline double& at8(Mat8& m, int row, int col) {
  return m[static_cast<std::size_t>(col * 8 + row)];
}
inline double at8(const Mat8& m, int row, int col) {
  return m[static_cast<std::size_t>(col * 8 + row)];
}

// 1.5 J2 (J2 = 0.001082629989).
constexpr double kOnePointFiveJ2 = 0.0016239449835;

// Most terms of the modified Bessel series I0 of the drag terms.
constexpr int kBesselMaxTerms = 1000;

// The 8 x 8 transition matrix of the extended state (six elements of the
// element type, drag parameter, radiation-pressure parameter) over tau time
// units from the reference elements X: types 1 (Keplerian), 3 and 4
// (nonsingular of the first and second kind) fill rows and columns 1-7 with
// J2 rates always on; any other type leaves them zero. The radiation-pressure
// flag prints "unfinished part!" and sets only (8,8) = 1: that parameter has
// no partials.
void calSTM(int eleType, const double X[6], double tau, bool drag, bool srp, Mat8& Phi);

// The 7 x 7 matrices of the three element types (rows and columns: the six
// elements, the drag parameter). |tau| < 1e-10 gives the identity. The drag
// column (types 1 and 3) reads r0 and H of the loaded density row; without
// one (H = 0) its entries are 0. Type 4 has no drag terms.
void calSTM_kpl(const double X[6], double tau, bool j2, bool drag, Mat7& Phi);
void calSTM_nsg1(const double X[6], double tau, bool j2, bool drag, Mat7& Phi);
void calSTM_nsg2(const double X[6], double tau, bool j2, bool drag, Mat7& Phi);

// The mean density factor of the drag terms: exp((r0 - a)/H) I0(a e / H),
// the series of I0 summed until a term is below 1e-13 of the sum (at most
// kBesselMaxTerms terms). H <= 0 or a result that is not finite gives 0.
double meanDensityFactor(double a, double e, double r0, double H);

// Short-step Cartesian transition matrix over the step h (time units) for
// X = (position, velocity, radiation-pressure coefficient C), canonical units,
// at the modified Julian date mjd: the Earth's central attraction, the Moon's
// direct attraction and a radiation-pressure acceleration C nu s/|s| (nu the
// shadow factor). The Moon's and the Sun's positions are converted from
// kilometres into Earth radii.
void calDADX_perturbation(const double X[7], double mjd, double h, Mat7& Phi);

// 0 when r (satellite) lies in the cylindrical shadow of one Earth radius
// behind the Earth for the Sun at s (both Earth radii), else 1.
void calShadowFactor_OD(const double r[3], const double s[3], double& nu);

// A (n x n, column by column) becomes the identity; the first argument is
// not used.
void setIdentityOD(int unused, int n, double* A);

}  // namespace astro

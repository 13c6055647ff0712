// orbit/gravity.h
// The Earth's non-spherical gravity field: the gradient of the fully
// normalised spherical-harmonic potential from degree 2 up to a requested
// degree, with the coefficients read once from a coefficient file.
#pragma once

#include <string>
#include <vector>

#include "core/matrix.h"

namespace astro {

// Largest degree the coefficient tables hold (model 1), and the useful limit
// of model 2.
constexpr int kGravityTableDegree = 360;
constexpr int kGravityModel2Degree = 50;

// Component state: the model setting, the coefficient tables C and S
// (indexed n + 361 m, column by column: 361 degrees by the orders 0 to the
// degree loaded, so that degree-20 work does not fill degree-360 tables)
// and the file names.
struct GravityState {
  int gravityModel = 1;  // 1 "GGM03C.txt" (degree 2..360), 2 "GL01.dat" + "GLM1.dat" (to 50)
  bool loaded = false;
  std::string model1File = "KALDO/files/GGM03C.txt";
  std::string model2ZonalFile = "KALDO/files/GL01.dat";
  std::string model2TesseralFile = "KALDO/files/GLM1.dat";
  std::vector<double> C;
  std::vector<double> S;
  // The same coefficients packed degree by degree (n (n + 1) / 2 + m), the
  // layout the evaluation runs through; rebuilt by each reader.
  std::vector<double> packedC;
  std::vector<double> packedS;
  bool degreeWarned = false;
  int loadedDegree = 0;  // the tables hold degrees 2..loadedDegree
};

GravityState& gravityState();

// Back to the start state (unloaded, model 1, default file names).
void resetGravity();

// Index of (n, m) in the coefficient tables.
inline int gravityIndex(int n, int m) {
  return n + (kGravityTableDegree + 1) * m;
}

// Inertial acceleration (m/s^2) of the field at the inertial position r (km)
// at the UTC modified Julian date mjd, degrees 2..degree; the tesseral and
// sectorial terms only when tesseral is exactly 1. A degree below 2 gives
// zero; a degree above the model's limit (360, or 50 for model 2) is cut to
// that limit with a one-time warning. Loads the coefficients on first use.
void aspherical_perturbation(double mjd, int degree, int tesseral, const double r[3],
                             double acc[3]);

// The same with the rotation from the inertial to the Earth-fixed frame at
// that date given (eciToEcefRotation).
void aspherical_perturbation(const Mat3& eciToEcef, int degree, int tesseral, const double r[3],
                             double acc[3]);

// The same field in the Earth-fixed frame and canonical units: rf the
// position in Earth radii, acc in canonical acceleration units (GM = 1).
// A degree above the one the tables hold is taken as that degree (the
// coefficients beyond are zero); without loaded tables the result is zero. On the polar axis
// (and within 1e-7 rad of it) the acceleration is the limit at the pole.
void gravityAccelerationEarthFixed(const double rf[3], int degree, bool tesseral, double acc[3]);

// Fill the tables from "KALDO/files/GGM03C.txt" (model 1, degrees 2 to
// maxDegree, cut to 2..360; the records beyond are not read) or from
// "KALDO/files/GL01.dat" and "KALDO/files/GLM1.dat" (model 2, to degree 50).
// A missing file, a short file, a value that is not a number, not finite or
// larger than 1 in size, or (model 1) a record whose degree and order are not
// the expected ones stops the process with a message naming the file and,
// for a record that was read, its line.
void readGGM03C(int maxDegree = kGravityTableDegree);
void readGravityModel2();

// Fully normalised associated Legendre functions of t = sin(latitude) and
// their derivatives with respect to t, by the recursions of the field:
// P[n][m] and dP[n][m] for 0 <= m <= n <= degree (dP of order 0 from the
// zonal formula), degree cut to 0..360. dP needs |t| < 1.
struct LegendreTable {
  int degree = 0;
  std::vector<double> P;  // (degree + 2) x (degree + 2), index n + (degree + 2) m
  std::vector<double> dP;
  double p(int n, int m) const { return P[n + (degree + 2) * m]; }
  double dp(int n, int m) const { return dP[n + (degree + 2) * m]; }
};
void normalizedLegendre(int degree, double t, LegendreTable& table);

}  // namespace astro

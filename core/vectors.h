// core/vectors.h
// Small helpers on 3-vectors, n-vectors and quaternions. Quaternions hold
// the scalar part first: (scalar, x, y, z). Angles are in radians.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/matrix.h"

namespace astro {

using Quaternion = std::array<double, 4>;

// ip = x truncated toward zero (0 for 0, 2 for 2.7, -2 for -2.7, -3 for -3).
void getIntegerPart(double x, double& ip);

// Angle of the plane vector (x, y) from the x axis toward the y axis, in
// [0, 2 pi]; note the order (y, x). The zero vector gives pi/2.
void getPlaneAngle(double y, double x, double& angle);

// c = a x b; c may be the same storage as a or b.
void crossProduct(const double* a, const double* b, double* c);
inline void crossProduct(const Vec3& a, const Vec3& b, Vec3& c) {
  crossProduct(a.data(), b.data(), c.data());
}

// d = sum of a(i) b(i) over the first n elements; 0 when n <= 0.
void dotProduct(int n, const double* a, const double* b, double& d);
inline double dotProduct(const Vec3& a, const Vec3& b) {
  double d = 0.0;
  dotProduct(3, a.data(), b.data(), d);
  return d;
}

// a x b as a function result.
Vec3 crossVector(const Vec3& a, const Vec3& b);

// Euclidean norm of the first n of the size elements of v (all of them
// without n). An n beyond the size warns and takes the whole array. Checks
// in as norm.
double norm(const double* v, int size);
double norm(const double* v, int size, int n);
inline double norm(const Vec3& v) {
  return norm(v.data(), 3);
}
inline double norm(const std::vector<double>& v) {
  return norm(v.data(), static_cast<int>(v.size()));
}

// a1 b1 + a2 b2 + a3 b3 - a4 b4.
double fourTermProduct(const double* a, const double* b);

// Angle between a and b in radians; with flag "deg" or "degree" (any case)
// in degrees. A zero vector raises error 1006 and gives 0; an unknown flag
// warns and gives radians. Checks in as vesp.
double vesp(const Vec3& a, const Vec3& b);
double vesp(const Vec3& a, const Vec3& b, const std::string& flag);

// Hamilton product p q.
Quaternion multiplyQuaternions(const Quaternion& p, const Quaternion& q);

// Rotation matrix (column by column) of q after normalisation; M v rotates v
// as roqu does. A quaternion whose squared length differs from 1 by more
// than 1e-9 warns once per process. Checks in as qu2m.
void qu2m(const Quaternion& q, Mat3& m);

// v rotated by q (q need not be of unit length). Checks in as roqu.
Vec3 roqu(const Vec3& v, const Quaternion& q);

// Returns the component to its start state (the warned-once flag of qu2m).
void resetVectors();

}  // namespace astro

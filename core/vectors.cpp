/*
 * Computes products, lengths, angles and rotations on plain arrays, 3-vectors and scalar-first
 * quaternions. The vector routines build on crossProduct, dotProduct and one unscoped
 * root-of-squares helper, while roqu rotates through two quaternion products and qu2m writes out
 * the matrix of that same rotation. Results depend only on the arguments. The one piece of shared
 * state is a flag that silences a repeated warning in qu2m until resetVectors clears it.
 */
#include "core/vectors.h"

#include <cmath>

#include "core/errorheap.h"
#include "core/strings.h"
#include "core/units.h"

namespace astro {
namespace {

struct VectorsState {
  bool quaternionLengthWarned = false;
};

// The function-local static is built on first use, so callers do not depend on the initialisation
// order of other source files.
VectorsState& vectorsState() {
  static VectorsState state;
  return state;
}


}  // namespace

void resetVectors() {
  vectorsState() = VectorsState{};
}

void getIntegerPart(double x, double& ip) {
  if (x == 0.0) {
    ip = 0.0;
    return;
  }
  // Beyond the 32-bit range the conversion below has no defined result.
  if (!(std::fabs(x) < 2147483648.0)) {
    // The negated test also sends NaN here, and trunc passes it through.
    ip = std::trunc(x);
    return;
  }
  const double lower = std::floor(x);
  // floor goes down, so negative fractions need one added back: -2.7 gives -3, then -2, while -3
  // equals its floor and stays.
  const int t = static_cast<int>(lower);
  if (x > 0.0) {
    ip = t;
  } else {
    // Truncation toward zero: a negative whole number is its own integer part.
    ip = lower == x ? t : t + 1;
  }
}

void getPlaneAngle(double y, double x, double& angle) {
  const double r2 = x * x + y * y;
  if (r2 > 0.0) {
    const double c = 1.0 / std::sqrt(r2);
    const double a = std::acos(x * c);
    // acos covers only 0 to pi, so the sign of y picks the half plane: x = 0, y = -2 gives pi/2,
    // then 3 pi/2.
    angle = y * c < 0.0 ? TWO_PI - a : a;
  } else {
    angle = std::acos(x);
  }
}

void crossProduct(const double* a, const double* b, double* c) {
  // All six components are copied before the first write; without this, a c sharing storage with a
  // or b would corrupt the later terms.
  const double a1 = a[0], a2 = a[1], a3 = a[2];
  const double b1 = b[0], b2 = b[1], b3 = b[2];
  c[0] = a2 * b3 - a3 * b2;
  c[1] = a3 * b1 - a1 * b3;
  c[2] = a1 * b2 - a2 * b1;
}

void dotProduct(int n, const double* a, const double* b, double& d) {
  d = 0.0;
  for (int i = 0; i < n; ++i) d += a[i] * b[i];
}

Vec3 crossVector(const Vec3& a, const Vec3& b) {
  Vec3 c;
  crossProduct(a.data(), b.data(), c.data());
  return c;
}

namespace {

// Opens no scope, so angleBetween can take lengths without checking in as norm. A count of zero or
// less gives 0.
double sumOfSquaresRoot(const double* v, int m) {
  double sum = 0.0;
  for (int i = 0; i < m; ++i) sum += v[i] * v[i];
  return std::sqrt(sum);
}

}  // namespace

double norm(const double* v, int size) {
  RoutineScope scope("norm");
  return sumOfSquaresRoot(v, size);
}

double norm(const double* v, int size, int n) {
  RoutineScope scope("norm");
  int m = n;
  if (n > size) {
    raiseWarning("Specified dimension exceeds given array. Use array size.", "norm");
    m = size;
  }
  return sumOfSquaresRoot(v, m);
}

double fourTermProduct(const double* a, const double* b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] - a[3] * b[3];
}

namespace {

// A null flag means radians with no unit check. An unknown flag only warns, leaving the angle in
// radians.
double angleBetween(const Vec3& a, const Vec3& b, const std::string* flag) {
  RoutineScope scope("vesp");
  const double h = sumOfSquaresRoot(a.data(), 3) * sumOfSquaresRoot(b.data(), 3);
  // Tested before the division below, since either vector being zero makes h zero.
  if (h == 0.0) {
    raiseError(1006);
    return scope.fail(0.0);
  }
  double dot = 0.0;
  dotProduct(3, a.data(), b.data(), dot);
  // Nearly parallel vectors can give a quotient a rounding step beyond 1.
  const double cosine = std::fmax(-1.0, std::fmin(1.0, dot / h));
  double angle = std::acos(cosine);
  if (flag != nullptr) {
    const std::string unit = trimString(f2lo(*flag));
    if (unit == "deg" || unit == "degree") {
      angle = angle * RAD_TO_DEG;
    } else if (unit != "rad" && unit != "radian") {
      raiseWarning("Unknown flag is specified! Use radian as default!", "vesp");
    }
  }
  return angle;
}

}  // namespace

double vesp(const Vec3& a, const Vec3& b) {
  return angleBetween(a, b, nullptr);
}

double vesp(const Vec3& a, const Vec3& b, const std::string& flag) {
  return angleBetween(a, b, &flag);
}

// The order of factors matters: (0,1,0,0) times (0,0,1,0) gives (0,0,0,1), and swapping them gives
// (0,0,0,-1).
Quaternion multiplyQuaternions(const Quaternion& p, const Quaternion& q) {
  return Quaternion{p[0] * q[0] - p[1] * q[1] - p[2] * q[2] - p[3] * q[3],
                    p[0] * q[1] + p[1] * q[0] + p[2] * q[3] - p[3] * q[2],
                    p[0] * q[2] - p[1] * q[3] + p[2] * q[0] + p[3] * q[1],
                    p[0] * q[3] + p[1] * q[2] - p[2] * q[1] + p[3] * q[0]};
}

void qu2m(const Quaternion& q, Mat3& m) {
  RoutineScope scope("qu2m");
  const double h = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
  VectorsState& state = vectorsState();
  if (std::fabs(h - 1.0) > 1e-9 && !state.quaternionLengthWarned) {
    raiseWarning("Quaternion length is not unity (" + realToString(h, 8) + "). [+]", "qu2m");
    state.quaternionLengthWarned = true;
  }
  // Dividing by the squared length normalises without a square root. For q = (2,0,0,2), h is 8 and
  // s is 0.25, so the first row becomes 0, -1, 0: a quarter turn about z.
  const double s = 2.0 / h;
  at(m, 0, 0) = 1.0 - s * (q[2] * q[2] + q[3] * q[3]);
  at(m, 0, 1) = s * (q[1] * q[2] - q[0] * q[3]);
  at(m, 0, 2) = s * (q[0] * q[2] + q[1] * q[3]);
  at(m, 1, 0) = s * (q[0] * q[3] + q[1] * q[2]);
  at(m, 1, 1) = 1.0 - s * (q[1] * q[1] + q[3] * q[3]);
  at(m, 1, 2) = s * (q[2] * q[3] - q[0] * q[1]);
  at(m, 2, 0) = s * (q[1] * q[3] - q[0] * q[2]);
  at(m, 2, 1) = s * (q[0] * q[1] + q[2] * q[3]);
  at(m, 2, 2) = 1.0 - s * (q[1] * q[1] + q[2] * q[2]);
}

Vec3 roqu(const Vec3& v, const Quaternion& q) {
  RoutineScope scope("roqu");
  const double length = norm(q.data(), 4);
  const Quaternion pure{0.0, v[0], v[1], v[2]};
  const Quaternion product = multiplyQuaternions(q, pure);
  // Multiplying by the conjugate on the right completes q v q*, which carries the squared length
  // of q as a factor. With q = (2,0,0,2) and v = (1,0,0) this gives (0,0,8,0), and dividing by 8
  // leaves (0,1,0).
  const Quaternion rotated = multiplyQuaternions(product, Quaternion{q[0], -q[1], -q[2], -q[3]});
  const double lengthSquared = length * length;
  return Vec3{rotated[1] / lengthSquared, rotated[2] / lengthSquared, rotated[3] / lengthSquared};
}

}  // namespace astro

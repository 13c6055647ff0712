// time_frames/rotator.cpp
#include "time_frames/rotator.h"

#include <cmath>

#include "core/process.h"
#include "core/textio.h"

namespace astro {

namespace {

// Element (row, col), both from 1, of a matrix stored column by column.
double element(const std::array<double, 9>& A, int row, int col) {
  // Converts rotations between quaternion, direction cosine matrix and z-x-z Euler angles, and
  // applies them to vectors. The matrix is the hub: quaternions and Euler angles are converted
  // into each other by way of it. TYPE_ROTATOR keeps its rotation in one array of nine numbers
  // whose meaning depends on rotType: four numbers for a quaternion, three for Euler angles, all
  // nine for a matrix. The array and rotType must therefore change together, as convert does.
  return A[static_cast<std::size_t>((col - 1) * 3 + (row - 1))];
}
void setElement(std::array<double, 9>& A, int row, int col, double v) {
  // Same index rule as element: row 1, column 3 is stored at index 6.
  A[static_cast<std::size_t>((col - 1) * 3 + (row - 1))] = v;
}

[[noreturn]] void onlyZxz(const char* routine) {
  // Ends the process, so the callers need no error path; both call it before they write any
  // output.
  printFree({routine});
  printFree({"Sequence of Euler angles can only be z-x-z."});
  stopProcess(kExitFailure);
}

std::array<double, 4> quaternionOf(const std::array<double, 9>& value) {
  return {value[0], value[1], value[2], value[3]};
}

}  // namespace

void Quaternion_DCM(const std::array<double, 4>& q, std::array<double, 9>& A) {
  // q0 is the scalar part. The formulas assume a unit quaternion: one of norm n gives the matrix
  // scaled by n^2. For (0.7071, 0, 0, 0.7071), 90 degrees about z, element (2, 1) is 1 and (1, 2)
  // is -1.
  const double q0 = q[0], q1 = q[1], q2 = q[2], q3 = q[3];
  setElement(A, 1, 1, q0 * q0 + q1 * q1 - q2 * q2 - q3 * q3);
  setElement(A, 1, 2, 2.0 * (q1 * q2 - q0 * q3));
  setElement(A, 1, 3, 2.0 * (q0 * q2 + q1 * q3));
  setElement(A, 2, 1, 2.0 * (q0 * q3 + q1 * q2));
  setElement(A, 2, 2, q0 * q0 - q1 * q1 + q2 * q2 - q3 * q3);
  setElement(A, 2, 3, 2.0 * (q2 * q3 - q0 * q1));
  setElement(A, 3, 1, 2.0 * (q1 * q3 - q0 * q2));
  setElement(A, 3, 2, 2.0 * (q0 * q1 + q2 * q3));
  setElement(A, 3, 3, q0 * q0 - q1 * q1 - q2 * q2 + q3 * q3);
}

double normalizeQuaternion(std::array<double, 4>& q) {
  double norm = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  // A zero quaternion is left as it is instead of being divided by zero, and 0 is returned.
  if (norm > 0.0)
    for (double& c : q) c /= norm;
  return q[0];
}

void DCM_Quaternion(const std::array<double, 9>& A, std::array<double, 4>& q) {
  const double a11 = element(A, 1, 1), a12 = element(A, 1, 2), a13 = element(A, 1, 3);
  const double a21 = element(A, 2, 1), a22 = element(A, 2, 2), a23 = element(A, 2, 3);
  const double a31 = element(A, 3, 1), a32 = element(A, 3, 2), a33 = element(A, 3, 3);
  // For a rotation matrix t0, t1, t2 and the later t3 are four times the squares of q0, q1, q2 and
  // q3, and they add up to 4, so they cannot all be small.
  const double t0 = 1.0 + a11 + a22 + a33;
  const double t2 = 1.0 + a22 - (a11 + a33);
  const double t1 = 1.0 + a11 - (a22 + a33);
  // The component divided by must not be near zero: 0.004 means a magnitude of at least about
  // 0.032. The tests run in the order q0, q2, q1, and q3 is left for the rest.
  if (t0 >= 0.004) {
    const double root = std::sqrt(t0);
    q = {0.5 * root, (a32 - a23) / (2.0 * root), (a13 - a31) / (2.0 * root),
         (a21 - a12) / (2.0 * root)};
  } else if (t2 >= 0.004) {
    double q2 = 0.5 * std::sqrt(t2);
    // The sign is chosen so that q0 comes out non-negative, as in the other branches; q and -q are
    // the same rotation.
    if (a13 - a31 < 0.0) q2 = -q2;
    q = {(a13 - a31) / (4.0 * q2), (a12 + a21) / (4.0 * q2), q2, (a32 + a23) / (4.0 * q2)};
  } else if (t1 >= 0.004) {
    double q1 = 0.5 * std::sqrt(t1);
    if (a32 - a23 < 0.0) q1 = -q1;
    q = {(a32 - a23) / (4.0 * q1), q1, (a21 + a12) / (4.0 * q1), (a31 + a13) / (4.0 * q1)};
  } else {
    // For a half turn about z, diag(-1, -1, 1), the other three are 0 and t3 is 4, which gives (0,
    // 0, 0, 1).
    const double t3 = 1.0 - (a11 + a22) + a33;
    double q3 = 0.5 * std::sqrt(t3 > 0.0 ? t3 : 0.0);
    if (a21 - a12 < 0.0) q3 = -q3;
    // NaN elements fail every threshold above and the t3 > 0 test, so they arrive here with q3
    // zero. Returning now avoids dividing by it.
    if (q3 == 0.0) {
      q = {0.0, 0.0, 0.0, 0.0};  // not a rotation matrix
      return;
    }
    q = {(a21 - a12) / (4.0 * q3), (a13 + a31) / (4.0 * q3), (a32 + a23) / (4.0 * q3), q3};
  }
  // Removes the small departure from unit length that a matrix with rounding errors leaves.
  normalizeQuaternion(q);
}

void EulerAngles_DCM(const std::array<double, 3>& angles, int sequence, std::array<double, 9>& A) {
  if (sequence != EULER_ZXZ) onlyZxz("error@EulerAngles_DCM");
  // The angles are phi, theta, psi, and the matrix is the product Rz(phi) Rx(theta) Rz(psi), psi
  // acting first on a vector.
  const double cphi = std::cos(angles[0]), sphi = std::sin(angles[0]);
  const double ctheta = std::cos(angles[1]), stheta = std::sin(angles[1]);
  const double cpsi = std::cos(angles[2]), spsi = std::sin(angles[2]);
  setElement(A, 1, 1, cpsi * cphi - ctheta * sphi * spsi);
  setElement(A, 1, 2, -spsi * cphi - cpsi * ctheta * sphi);
  setElement(A, 1, 3, stheta * sphi);
  setElement(A, 2, 1, cpsi * sphi + ctheta * cphi * spsi);
  setElement(A, 2, 2, cpsi * ctheta * cphi - spsi * sphi);
  setElement(A, 2, 3, -stheta * cphi);
  setElement(A, 3, 1, spsi * stheta);
  setElement(A, 3, 2, cpsi * stheta);
  setElement(A, 3, 3, ctheta);
}

void DCM_EulerAngles(const std::array<double, 9>& A, int sequence, std::array<double, 3>& angles) {
  if (sequence != EULER_ZXZ) onlyZxz("error@DCM_EulerAngles");
  double a33 = element(A, 3, 3);
  // Rounding can push the element just past 1 in magnitude, where acos would give NaN.
  if (a33 > 1.0) a33 = 1.0;
  if (a33 < -1.0) a33 = -1.0;
  const double theta = std::acos(a33);
  const double a31 = element(A, 3, 1), a32 = element(A, 3, 2);
  const double a13 = element(A, 1, 3), a23 = element(A, 2, 3);
  if (std::hypot(a31, a32) < 1e-12 && std::hypot(a13, a23) < 1e-12) {
    // theta 0 or pi: only the sum (or difference) of phi and psi is defined.
    const double a11 = element(A, 1, 1), a21 = element(A, 2, 1);
    // phi is set to 0 and psi carries the whole turn: with theta 0, phi 30 and psi 20 degrees come
    // back as 0 and 50. The matrix is reproduced, the separate angles are not.
    angles = {0.0, theta, a33 > 0.0 ? std::atan2(a21, a11) : std::atan2(-a21, a11)};
    return;
  }
  // theta from acos lies in 0 .. pi, so its sine, common to both atan2 arguments, is positive and
  // cancels without changing the quadrant.
  angles = {std::atan2(a13, -a23), theta, std::atan2(a31, a32)};
}

void Quaternion_EulerAngles(const std::array<double, 4>& q, int sequence,
                            std::array<double, 3>& angles) {
  std::array<double, 9> A{};
  Quaternion_DCM(q, A);
  DCM_EulerAngles(A, sequence, angles);
}

void EulerAngles_Quaternion(const std::array<double, 3>& angles, int sequence,
                            std::array<double, 4>& q) {
  std::array<double, 9> A{};
  EulerAngles_DCM(angles, sequence, A);
  // The quaternion comes back with q0 non-negative, whichever of the two signs the angles might
  // suggest.
  DCM_Quaternion(A, q);
}

void TYPE_ROTATOR::convert(int newType) {
  if (newType < ROTTYPE_QUATERNION || newType > ROTTYPE_NONE) {
    // Storing an unknown code would leave the value unreadable.
    printFree({"warning @convert"});
    printFree({"unknown rotType, rotType = ", newType});
    return;
  }
  const int oldType = rotType;
  // Set for every accepted code. Pairs without a branch below, such as those to or from
  // ROTTYPE_NONE, change the label only and leave the nine numbers as they are.
  rotType = newType;
  std::array<double, 9> A{};
  std::array<double, 4> q{};
  std::array<double, 3> angles{};
  if (oldType == ROTTYPE_QUATERNION && newType == ROTTYPE_EULER) {
    Quaternion_DCM(quaternionOf(value), A);
    DCM_EulerAngles(A, eulerSeq, angles);
    // The slots that the new form does not use are cleared, so no numbers of the old form remain.
    value = {angles[0], angles[1], angles[2], 0, 0, 0, 0, 0, 0};
  } else if (oldType == ROTTYPE_QUATERNION && newType == ROTTYPE_DCM) {
    Quaternion_DCM(quaternionOf(value), A);
    value = A;
  } else if (oldType == ROTTYPE_EULER && newType == ROTTYPE_QUATERNION) {
    EulerAngles_DCM({value[0], value[1], value[2]}, eulerSeq, A);
    DCM_Quaternion(A, q);
    value = {q[0], q[1], q[2], q[3], 0, 0, 0, 0, 0};
  } else if (oldType == ROTTYPE_DCM && newType == ROTTYPE_QUATERNION) {
    DCM_Quaternion(value, q);
    value = {q[0], q[1], q[2], q[3], 0, 0, 0, 0, 0};
  } else if (oldType == ROTTYPE_EULER && newType == ROTTYPE_DCM) {
    EulerAngles_DCM({value[0], value[1], value[2]}, eulerSeq, A);
    value = A;
  } else if (oldType == ROTTYPE_DCM && newType == ROTTYPE_EULER) {
    DCM_EulerAngles(value, eulerSeq, angles);
    value = {angles[0], angles[1], angles[2], 0, 0, 0, 0, 0, 0};
  }
}

void TYPE_ROTATOR::convertPos(const std::array<double, 3>& vin, std::array<double, 3>& vout) const {
  std::array<double, 9> A{};
  switch (rotType) {
    case ROTTYPE_QUATERNION:
      Quaternion_DCM(quaternionOf(value), A);
      break;
    case ROTTYPE_EULER:
      EulerAngles_DCM({value[0], value[1], value[2]}, eulerSeq, A);
      break;
    case ROTTYPE_DCM:
      A = value;
      break;
    case ROTTYPE_NONE:
      // vout keeps what the caller had in it; vin is not copied. The unknown type below does the
      // same after its warning.
      return;
    default:
      printFree({"warning @convertPos"});
      printFree({"unknown rotType, rotType = ", rotType});
      return;
  }
  // Sums down column i, so the transpose of A is applied: with the 90 degree turn about z, (1, 0,
  // 0) becomes (0, -1, 0). vin and vout must be different arrays, since vout[0] is written before
  // vin[0] is read for the next component.
  for (int i = 1; i <= 3; ++i)
    vout[static_cast<std::size_t>(i - 1)] =
        element(A, 1, i) * vin[0] + element(A, 2, i) * vin[1] + element(A, 3, i) * vin[2];
}

}  // namespace astro

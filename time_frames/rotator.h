// time_frames/rotator.h
// One rotation held as a unit quaternion (scalar first), z-x-z Euler angles
// or a direction-cosine matrix (column by column), converted between them on
// request and applied to vectors. Applying the rotator to v gives A^T v, the
// components of v along the rotated axes.
#pragma once

#include <array>

namespace astro {

constexpr int ROTTYPE_QUATERNION = 1;
constexpr int ROTTYPE_EULER = 2;
constexpr int ROTTYPE_DCM = 3;
constexpr int ROTTYPE_NONE = 4;
constexpr int EULER_ZXZ = 313;

struct TYPE_ROTATOR {
  int rotType = ROTTYPE_QUATERNION;
  std::array<double, 9> value{};
  std::array<double, 9> auxValue{};  // not used by the operations
  int eulerSeq = EULER_ZXZ;

  // Converts value to the representation newType and sets rotType to it.
  // Equal codes and code 4 leave value unchanged; a code outside 1-4 prints
  // "warning @convert" and "unknown rotType, rotType = <code>" and changes
  // nothing, so that the rotator keeps a representation it can apply.
  void convert(int newType);

  // vout = A^T vin. rotType 4 leaves vout unwritten; an unknown rotType
  // prints "warning @convertPos" and "unknown rotType, rotType = <code>" and
  // leaves vout unwritten.
  void convertPos(const std::array<double, 3>& vin, std::array<double, 3>& vout) const;

  void rotator_noop() const {}
};

// The rotation matrix of a quaternion (q0 the scalar part); not normalised
// first, so a non-unit quaternion gives |q|^2 times a rotation.
void Quaternion_DCM(const std::array<double, 4>& q, std::array<double, 9>& A);

// The unit quaternion of a rotation matrix.
void DCM_Quaternion(const std::array<double, 9>& A, std::array<double, 4>& q);

// The matrix of z-x-z angles (phi, theta, psi): the transpose of the frame
// rotation R3(psi) R1(theta) R3(phi). A sequence other than 313 prints two
// lines and stops the process (status 1).
void EulerAngles_DCM(const std::array<double, 3>& angles, int sequence, std::array<double, 9>& A);

// z-x-z angles of a matrix: theta in [0, pi]; at theta 0 or pi (where only
// phi + psi or phi - psi is defined) phi is 0. A sequence other than 313
// stops the process (status 1).
void DCM_EulerAngles(const std::array<double, 9>& A, int sequence, std::array<double, 3>& angles);

void Quaternion_EulerAngles(const std::array<double, 4>& q, int sequence,
                            std::array<double, 3>& angles);
void EulerAngles_Quaternion(const std::array<double, 3>& angles, int sequence,
                            std::array<double, 4>& q);

// Scales the quaternion to unit norm in place and returns the new q0.
double normalizeQuaternion(std::array<double, 4>& q);

}  // namespace astro

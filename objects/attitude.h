// objects/attitude.h
// Attitude history of a spacecraft: one rotation per epoch, computed from the
// orbit in one of three pointing modes and expressed relative to the inertial
// J2000 frame or to the orbit frame. A rotation held as a direction-cosine
// matrix has the body axes, in the reference frame, as its columns; every
// matrix made here is a proper rotation (determinant +1). Invalid input ends
// the process with an error stop: the message on the console, status 1.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/matrix.h"
#include "time_frames/rotator.h"
#include "time_frames/time.h"

namespace astro {

// Pointing modes.
constexpr int ATTI_MODE_EARTH = 1;     // nadir, along-track, orbit normal
constexpr int ATTI_MODE_INERTIAL = 2;  // one fixed rotation at every epoch
constexpr int ATTI_MODE_SUN = 3;       // body x toward the Sun

// Reference frames of the rotations.
constexpr int ATTI_FRAME_J2000 = 1;
constexpr int ATTI_FRAME_COCS = 3;  // the orbit frame of the Earth-oriented mode

struct TYPE_ATTITUDE {
  int mode = ATTI_MODE_EARTH;
  int coor = ATTI_FRAME_J2000;
  int nEph = 0;
  int attiType = ROTTYPE_QUATERNION;  // representation of the rotators
  std::vector<TYPE_T> epochs;
  TYPE_ROTATOR fixedRotator;  // the rotation of the inertial mode
  std::vector<TYPE_ROTATOR> rotators;

  // Stores mode, nEph and attiType, copies the epochs and makes nEph default
  // rotators (a negative count gives none). An attiType outside 1-4 prints
  // " >_< warning@ini_attitude" and " unknown attiType, attiType = " with the
  // value, and goes on. coor and fixedRotator are kept.
  void ini_attitude(int newMode, int count, int newAttiType, const std::vector<TYPE_T>& times);

  // Releases the epochs and the rotators; nEph keeps its value.
  void free_attitude();

  // Converts the rotators to the representation newType and stores it; the
  // current code changes nothing. fixedRotator is not converted.
  void setAttiType(int newType);

  // Opens the existing file and closes it again; reads nothing. A file that
  // does not exist ends the process: "readAtti: file not found: " and the name.
  void readAtti(const std::string& fileName) const;

  // Replaces the file by an empty one, put in place whole; writes nothing. A
  // file that cannot be created ends the process: "saveAtti: cannot create
  // file: " and the name (and "saveAtti: " with the reason when it cannot be
  // put in place).
  void saveAtti(const std::string& fileName) const;

  void attitude_noop() const {}

  // Fills the rotators by mode, from eph (count rows of position and
  // velocity, in any one frame and unit) and sunEph (count rows of the Sun's
  // position in the same frame and unit):
  //  - Earth-oriented: columns -r, h x r, -h (unit vectors; h the orbit
  //    normal), the LVLH z, x and y axes, then converted to attiType;
  //  - inertial: every rotator a copy of fixedRotator (arguments not used);
  //  - Sun-oriented: columns s (satellite to Sun), y = (-r) x s, s x y,
  //    then converted to attiType.
  // Error stops: a missing count or table, a count beyond the rotators or a
  // table with fewer rows or columns than needed, a zero position, a position
  // parallel to the velocity, a satellite at the Sun's position or with the
  // Sun straight above or below it, an unknown mode.
  void calAtti(std::optional<int> count = std::nullopt, const Matrix* eph = nullptr,
               const Matrix* sunEph = nullptr);

  // Re-expresses the rotations of a J2000 history in the orbit frame of eph
  // (nEph rows of position and velocity): rotator i := M_i^T rotator i, M_i
  // the Earth-oriented matrix of epoch i; then coor = 3, representation kept.
  // Error stops: toCoor outside 1-4, any other pair of frames, no eph or one
  // with fewer rows or columns than needed.
  void coordinate_transform(int toCoor, const Matrix* eph = nullptr);
};

}  // namespace astro

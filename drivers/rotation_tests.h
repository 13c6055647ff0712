// drivers/rotation_tests.h
// Self-tests of the rotation representations and the attitude histories:
// each prints computed values beside the values they should reproduce.
#pragma once

#include <array>
#include <vector>

#include "objects/attitude.h"
#include "time_frames/time.h"

namespace astro {

// Converts a fixed unit quaternion and fixed z-x-z Euler angles (30, 45, 60
// degrees) between quaternion, Euler angles and direction-cosine matrix and
// prints each result beside its reference, in five numbered tests.
void testRotatorConversions();

// Attitude histories of three epochs (UTC, day 0, 0/100/200 s) in the
// Earth-oriented, inertial and Sun-oriented modes, each under its heading and
// followed by an empty line.
void testAttitudeModes();

// One mode each, on the attitude record given, for the first n epochs (the
// built-in orbit tables have three rows): sets the record up, fills it,
// prints the rotations (matrices as three lines of their columns, or
// quaternions one line an epoch) and frees the record's arrays again.
void testAttitudeEarthOriented(TYPE_ATTITUDE& attitude, int n, const std::vector<TYPE_T>& epochs);
void testAttitudeInertial(TYPE_ATTITUDE& attitude, int n, const std::vector<TYPE_T>& epochs);
void testAttitudeSunOriented(TYPE_ATTITUDE& attitude, int n, const std::vector<TYPE_T>& epochs);

// An Earth-oriented history of three epochs re-expressed in the orbit frame of
// the same orbit: prints the matrices before and after, checks that every
// one after is the identity within 1e-6 (verifyIdentityMatrix: a failure ends
// the process with status 1), and prints "*** All tests passed ***" (with a
// zero-width space before the last three stars).
void testCoordinateTransform();

// Returns when every element of the 3x3 matrix (column by column) lies within
// the tolerance of the identity. Otherwise prints the first failing element in
// row order ("Matrix verification failed at ( i , j )", expected and actual)
// and "Test failed", and ends the process with status 1. An element that is
// not a number fails.
void verifyIdentityMatrix(const std::array<double, 9>& matrix, double tolerance);

}  // namespace astro

// drivers/rotation_tests.h
// Self-tests of the rotation representations and the attitude histories:
// each prints computed values beside the values they should reproduce.
#pragma once

#include <array>

namespace astro {

// Converts a fixed unit quaternion and fixed z-x-z Euler angles (30, 45, 60
// degrees) between quaternion, Euler angles and direction-cosine matrix and
// prints each result beside its reference, in five numbered tests.
void testRotatorConversions();

// Returns when every element of the 3x3 matrix (column by column) lies within
// the tolerance of the identity. Otherwise prints the first failing element in
// row order ("Matrix verification failed at ( i , j )", expected and actual)
// and "Test failed", and ends the process with status 1. An element that is
// not a number fails.
void verifyIdentityMatrix(const std::array<double, 9>& matrix, double tolerance);

}  // namespace astro

// time_frames/rotseries.h
// A frame transformation held as a chain of elementary frame rotations, each
// about one axis with an angle and an angle rate, so that a path of several
// conversions can be inverted and joined cheaply and its matrix rate comes
// from the angle rates. A series is a plain value: copies are independent
// and nothing is shared between them.
#pragma once

#include <vector>

#include "core/matrix.h"

namespace astro {

// One node: axis 1 = x, 2 = y, 3 = z (0 marks a broken series), the angle in
// radians and its rate per time unit of the caller (the frame cells use
// seconds).
struct TYPE_ROTATION {
  int axis = 0;
  double angle = 0.0;
  double rate = 0.0;
};

// The matrix of a series of k nodes is R(node k) ... R(node 1): the first
// node acts first. An empty series is the identity.
struct TYPE_ROTSERIES {
  std::vector<TYPE_ROTATION> nodes;
  bool empty() const { return nodes.empty(); }
};

// Appends a node. An axis outside 1 to 3 raises 3010 and appends nothing.
// Checks in as adrs.
void adrs(TYPE_ROTSERIES& series, int axis, double angle, double rate);

// Empties the series. Checks in as dlrs.
void dlrs(TYPE_ROTSERIES& series);

// The matrix of the series. Axis 0 raises 3011, any other axis outside 1 to
// 3 raises 3010; the routine returns at the first error with M incomplete.
// Checks in as grmv.
void grmv(const TYPE_ROTSERIES& series, Mat3& M);

// The time derivative of the matrix when each angle changes at its rate (a
// rate that is not a number counts). Axis errors as grmv. Checks in as grmr.
void grmr(const TYPE_ROTSERIES& series, Mat3& dM);

// Both at once, sharing the sines and cosines of the angles: what the frame
// registry evaluates. Axis errors as grmv; false on error.
bool matrixAndRate(const TYPE_ROTSERIES& series, Mat3& M, Mat3* dM);

// w = M v. Checks in as rotv; on an axis error w is not written.
void rotv(const TYPE_ROTSERIES& series, const Vec3& v, Vec3& w);

// The inverse series (nodes in reverse order, angles and rates negated); the
// series itself is inverted in place and result receives a copy. Checks in
// as inrs.
void inrs(TYPE_ROTSERIES& result, TYPE_ROTSERIES& series);

// result = a followed by b (matrix M(b) M(a)); result may be a or b. Checks
// in as cbrs.
void cbrs(TYPE_ROTSERIES& result, const TYPE_ROTSERIES& a, const TYPE_ROTSERIES& b);

// True when axis, angle and rate are all equal (exact comparison).
bool isSameRotation(const TYPE_ROTATION& a, const TYPE_ROTATION& b);

}  // namespace astro

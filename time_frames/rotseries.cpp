// time_frames/rotseries.cpp
#include "time_frames/rotseries.h"

#include <algorithm>
#include <cmath>

#include "core/errorheap.h"
#include "time_frames/elementary.h"

namespace astro {

namespace {

// Raises the error of a node whose axis is not 1 to 3; false then.
bool axisValid(int axis) {
  if (axis >= 1 && axis <= 3) return true;
  raiseError(axis == 0 ? 3011 : 3010);
  return false;
}

}  // namespace

void adrs(TYPE_ROTSERIES& series, int axis, double angle, double rate) {
  RoutineScope scope("adrs");
  // Axis 0 gets 3010 here too; 3011 arises only when a series already holding such a node is
  // evaluated.
  if (axis < 1 || axis > 3) {
    raiseError(3010);
    return scope.fail();
  }
  series.nodes.push_back({axis, angle, rate});
}

void dlrs(TYPE_ROTSERIES& series) {
  RoutineScope scope("dlrs");
  series.nodes.clear();
}

bool matrixAndRate(const TYPE_ROTSERIES& series, Mat3& M, Mat3* dM) {
  // The loop multiplies onto M from the left, so it must start as the identity, which is also the
  // result for an empty series.
  setIdentity(M);
  if (dM != nullptr) dM->fill(0.0);
  // d/dt R(k) = R(k) K(k) rate(k), K(k) = skew(-e(axis)); so with P(k) =
  // R(k-1) ... R(1), dM = M skew(w) where w = -sum rate(k) P(k)T e(axis):
  // the angular velocity in the first frame, the axis row of each P(k).
  Vec3 w{0.0, 0.0, 0.0};
  bool moving = false;
  for (const TYPE_ROTATION& node : series.nodes) {
    if (!axisValid(node.axis)) return false;
    // A NaN rate compares unequal to 0.0, so it enters w and reaches dM instead of being skipped.
    if (dM != nullptr && node.rate != 0.0) {
      const int row = node.axis - 1;
      // M still holds P(k) here, so this must run before premultiplyAxis. For a first node about
      // axis 3 with rate r, M is the identity and w becomes (0, 0, -r).
      for (int col = 0; col < 3; ++col) w[col] -= node.rate * M[col * 3 + row];
      moving = true;
    }
    premultiplyAxis(node.axis, std::cos(node.angle), std::sin(node.angle), M);
  }
  if (dM == nullptr || !moving) return true;
  const Mat3 spin = mat3FromRows({0.0, -w[2], w[1]}, {w[2], 0.0, -w[0]}, {-w[1], w[0], 0.0});
  *dM = multiply(M, spin);
  return true;
}

void grmv(const TYPE_ROTSERIES& series, Mat3& M) {
  RoutineScope scope("grmv");
  if (!matrixAndRate(series, M, nullptr)) return scope.fail();
}

void grmr(const TYPE_ROTSERIES& series, Mat3& dM) {
  RoutineScope scope("grmr");
  Mat3 M{};
  // On an axis error dM stays all zeros, since it is filled first and assigned only after the
  // loop.
  if (!matrixAndRate(series, M, &dM)) return scope.fail();
}

void rotv(const TYPE_ROTSERIES& series, const Vec3& v, Vec3& w) {
  RoutineScope scope("rotv");
  Mat3 M{};
  if (!matrixAndRate(series, M, nullptr)) return scope.fail();
  w = multiply(M, v);
}

void inrs(TYPE_ROTSERIES& result, TYPE_ROTSERIES& series) {
  RoutineScope scope("inrs");
  // Inverting a product reverses its factors: nodes (3, 0.1), (1, 0.2) become (1, -0.2), (3,
  // -0.1).
  std::reverse(series.nodes.begin(), series.nodes.end());
  for (TYPE_ROTATION& node : series.nodes) {
    node.angle = -node.angle;
    node.rate = -node.rate;
  }
  if (&result != &series) result = series;
}

void cbrs(TYPE_ROTSERIES& result, const TYPE_ROTSERIES& a, const TYPE_ROTSERIES& b) {
  RoutineScope scope("cbrs");
  if (&result == &a) {
    result.nodes.insert(result.nodes.end(), b.nodes.begin(), b.nodes.end());
    return;
  }
  // Joining in a separate vector keeps b's nodes intact until they are copied, which matters when
  // result is b.
  std::vector<TYPE_ROTATION> joined;
  joined.reserve(a.nodes.size() + b.nodes.size());
  joined.insert(joined.end(), a.nodes.begin(), a.nodes.end());
  joined.insert(joined.end(), b.nodes.begin(), b.nodes.end());
  result.nodes = std::move(joined);
}

bool isSameRotation(const TYPE_ROTATION& a, const TYPE_ROTATION& b) {
  // Angles a full turn apart count as different, and a NaN angle or rate never matches, even
  // against the same node.
  return a.axis == b.axis && a.angle == b.angle && a.rate == b.rate;
}

}  // namespace astro

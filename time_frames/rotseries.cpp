// time_frames/rotseries.cpp
#include "time_frames/rotseries.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/errorheap.h"

namespace astro {

namespace {

// Premultiplies m by the elementary frame rotation about an axis (rows of
// R1: (1, 0, 0), (0, c, s), (0, -s, c); R2: (c, 0, -s), (0, 1, 0), (s, 0, c);
// R3: (c, s, 0), (-s, c, 0), (0, 0, 1)) given its cosine and sine, or by its
// derivative with respect to the angle.
void premultiply(int axis, double c, double s, Mat3& m) {
  const int i = axis == 1 ? 1 : axis == 2 ? 2 : 0;  // rows that change: i, j
  const int j = axis == 1 ? 2 : axis == 2 ? 0 : 1;
  for (int col = 0; col < 3; ++col) {
    const double a = m[col * 3 + i], b = m[col * 3 + j];
    m[col * 3 + i] = c * a + s * b;
    m[col * 3 + j] = -s * a + c * b;
  }
}

void premultiplyDerivative(int axis, double c, double s, Mat3& m) {
  const int i = axis == 1 ? 1 : axis == 2 ? 2 : 0;
  const int j = axis == 1 ? 2 : axis == 2 ? 0 : 1;
  const int k = 3 - i - j;  // the axis row, which the derivative zeroes
  for (int col = 0; col < 3; ++col) {
    const double a = m[col * 3 + i], b = m[col * 3 + j];
    m[col * 3 + i] = -s * a + c * b;
    m[col * 3 + j] = -c * a - s * b;
    m[col * 3 + k] = 0.0;
  }
}

// Postmultiplies m by the elementary rotation: columns i and j change.
void postmultiply(int axis, double c, double s, Mat3& m) {
  const int i = axis == 1 ? 1 : axis == 2 ? 2 : 0;
  const int j = axis == 1 ? 2 : axis == 2 ? 0 : 1;
  for (int row = 0; row < 3; ++row) {
    const double a = m[i * 3 + row], b = m[j * 3 + row];
    m[i * 3 + row] = c * a - s * b;
    m[j * 3 + row] = s * a + c * b;
  }
}

// Raises the error of a node whose axis is not 1 to 3; false then.
bool axisValid(int axis) {
  if (axis >= 1 && axis <= 3) return true;
  raiseError(axis == 0 ? 3011 : 3010);
  return false;
}

void addScaled(double factor, const Mat3& a, Mat3& sum) {
  for (int k = 0; k < 9; ++k) sum[k] += factor * a[k];
}

}  // namespace

void adrs(TYPE_ROTSERIES& series, int axis, double angle, double rate) {
  RoutineScope scope("adrs");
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
  const std::size_t n = series.nodes.size();
  setIdentity(M);
  if (dM != nullptr) dM->fill(0.0);
  // Cosines and sines once; prefix[k] = R(k-1) ... R(0) for the rates. Up to
  // kOnStack nodes (a path of a few cells) the work lives on the stack,
  // unfilled.
  constexpr std::size_t kOnStack = 24;
  std::array<double, kOnStack> cosineStack, sineStack;
  std::array<Mat3, kOnStack> prefixStack;
  std::vector<double> cosineHeap, sineHeap;
  std::vector<Mat3> prefixHeap;
  double* cosines = cosineStack.data();
  double* sines = sineStack.data();
  Mat3* prefix = prefixStack.data();
  if (n > kOnStack) {
    cosineHeap.resize(n);
    sineHeap.resize(n);
    prefixHeap.resize(n);
    cosines = cosineHeap.data();
    sines = sineHeap.data();
    prefix = prefixHeap.data();
  }
  for (std::size_t k = 0; k < n; ++k) {
    const TYPE_ROTATION& node = series.nodes[k];
    if (!axisValid(node.axis)) return false;
    cosines[k] = std::cos(node.angle);
    sines[k] = std::sin(node.angle);
    if (dM != nullptr) prefix[k] = M;
    premultiply(node.axis, cosines[k], sines[k], M);
  }
  if (dM == nullptr) return true;
  // dM = sum over k of rate(k) S(k) D(k) prefix[k], S(k) the rotations after
  // node k, built from the last node backward.
  Mat3 suffix = identity3();
  for (std::size_t k = n; k-- > 0;) {
    const TYPE_ROTATION& node = series.nodes[k];
    if (node.rate != 0.0) {
      Mat3 term = prefix[k];
      premultiplyDerivative(node.axis, cosines[k], sines[k], term);
      addScaled(node.rate, multiply(suffix, term), *dM);
    }
    postmultiply(node.axis, cosines[k], sines[k], suffix);
  }
  return true;
}

void grmv(const TYPE_ROTSERIES& series, Mat3& M) {
  RoutineScope scope("grmv");
  if (!matrixAndRate(series, M, nullptr)) return scope.fail();
}

void grmr(const TYPE_ROTSERIES& series, Mat3& dM) {
  RoutineScope scope("grmr");
  Mat3 M{};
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
  std::vector<TYPE_ROTATION> joined;
  joined.reserve(a.nodes.size() + b.nodes.size());
  joined.insert(joined.end(), a.nodes.begin(), a.nodes.end());
  joined.insert(joined.end(), b.nodes.begin(), b.nodes.end());
  result.nodes = std::move(joined);
}

bool isSameRotation(const TYPE_ROTATION& a, const TYPE_ROTATION& b) {
  return a.axis == b.axis && a.angle == b.angle && a.rate == b.rate;
}

}  // namespace astro

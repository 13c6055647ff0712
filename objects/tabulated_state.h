// objects/tabulated_state.h
// Interpolation of a table of six-value states at increasing epochs, shared
// by the station's inertial table and the satellite's ephemeris: the
// bracketing interval is found by search (uneven spacing works), an epoch of
// the table returns its row unchanged, and otherwise each value is taken from
// the cubic Lagrange polynomial through the four nodes around the interval
// (fewer when the table is shorter; equal epochs are never both nodes).
// Angle values are unwrapped across the 2 pi wrap before they are
// interpolated.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/interpolation.h"
#include "core/process.h"
#include "core/textio.h"
#include "time_frames/time.h"
#include "core/units.h"

namespace astro {

enum class TableLookup { Ok, TooFewPoints, Outside };

// Prints "error @function <routine>." and the reason as free-format lines,
// then ends the process with status 1: the table cannot give a state.
[[noreturn]] inline void stopWithoutTableState(const std::string& routine,
                                               const std::vector<FormatArg>& reason) {
  printFree({"error @function " + routine + "."});
  printFree(reason);
  stopProcess(kExitFailure);
}

// Makes no instruction; the compiler can no longer turn the branch that
// sets value into a conditional move.
inline void keepAsBranch(int& value) {
#if defined(__GNUC__)
  asm("" : "+r"(value));
#else
  (void)value;
#endif
}

// The reason given when a table was never prepared.
inline const char* const kTableNotPrepared =
    "ephemeris is not been prepared, please execute orbit prediction first.";

// The interpolation proper, for n points in increasing epoch order: between(i,
// j) gives the elapsed days from point j to point i, toT(i) those from point
// i to the time looked up, stateAt(i) the state of point i; isAngle[j] marks
// value j as an angle in radians. With endSlack above 0, a time before the
// first point or after the last by at most endSlack times the end interval
// takes the end interval's polynomial (a short extrapolation, as good as the
// interpolation near that end).
template <class Between, class ToT, class StateAt>
TableLookup interpolateIncreasing(int n, Between between, ToT toT, StateAt stateAt,
                                  const std::array<bool, 6>& isAngle, std::array<double, 6>& out,
                                  double endSlack);

// The state at t from a table of n points (epochAt(i) and stateAt(i) give
// point i, from 0), in increasing or decreasing epoch order (a series with a
// negative step runs backwards); scale holds the table's epochs placed on
// the uniform scale. t is placed once. When t and every epoch share one
// offset (no leap second inside the table or between it and t), the elapsed
// time is the difference of the labels.
template <class EpochAt, class StateAt>
TableLookup interpolateTable(int n, EpochAt epochAt, const UniformEpochs& scale, StateAt stateAt,
                             const TYPE_T& t, const std::array<bool, 6>& isAngle,
                             std::array<double, 6>& out, double endSlack = 0.0) {
  if (n < 2) return TableLookup::TooFewPoints;
  auto run = [&](auto between, auto toT) {
    if (between(n - 1, 0) < 0.0) {
      auto reversedBetween = [&](int i, int j) { return between(n - 1 - i, n - 1 - j); };
      auto reversedToT = [&](int i) { return toT(n - 1 - i); };
      auto reversedState = [&](int i) -> decltype(stateAt(0)) { return stateAt(n - 1 - i); };
      return interpolateIncreasing(n, reversedBetween, reversedToT, reversedState, isAngle, out,
                                   endSlack);
    }
    return interpolateIncreasing(n, between, toT, stateAt, isAngle, out, endSlack);
  };
  const std::uint64_t version = leapSourceVersion();
  const int offsetT = uniformOffset(t);
  const int shared = scale.sharedOffset(n, epochAt(0), epochAt(n - 1), version);
  if (shared != UniformEpochs::kMixed &&
      (shared == offsetT || shared == kNotUtc || offsetT == kNotUtc)) {
    return run([&](int i, int j) { return timeDifference(epochAt(i), epochAt(j)); },
               [&](int i) { return timeDifference(t, epochAt(i)); });
  }
  auto offsetAt = [&](int i) { return scale.offsetOf(i, epochAt(i), version); };
  return run(
      [&](int i, int j) {
        return elapsedDaysPlaced(epochAt(i), offsetAt(i), epochAt(j), offsetAt(j));
      },
      [&](int i) { return elapsedDaysPlaced(t, offsetT, epochAt(i), offsetAt(i)); });
}

template <class Between, class ToT, class StateAt>
TableLookup interpolateIncreasing(int n, Between between, ToT toT, StateAt stateAt,
                                  const std::array<bool, 6>& isAngle, std::array<double, 6>& out,
                                  double endSlack) {
  const double beforeFirst = -toT(0);
  const double afterLast = toT(n - 1);
  if (beforeFirst > 0.0 && !(beforeFirst <= endSlack * between(1, 0)))
    return TableLookup::Outside;
  if (afterLast > 0.0 && !(afterLast <= endSlack * between(n - 1, n - 2)))
    return TableLookup::Outside;

  // Largest lo in [0, n-2] with epoch(lo) <= t (0 before the first point).
  // Each step stays a branch: lookups in turn along a series take the same
  // path, which the processor predicts and runs ahead on, while conditional
  // moves would make every step wait for the division of the step before.
  int lo = 0;
  int hi = n - 1;
  while (hi - lo > 1) {
    int mid = lo + (hi - lo) / 2;
    if (toT(mid) >= 0.0) {
      lo = mid;
      keepAsBranch(lo);
    } else {
      hi = mid;
    }
  }
  const double step = between(lo + 1, lo);
  const double fromStart = toT(lo);
  const double toEnd = -toT(lo + 1);
  const double tolerance = 1e-12 * std::fabs(step);
  if (std::fabs(fromStart) <= tolerance) {
    const auto& row = stateAt(lo);
    for (int j = 0; j < 6; ++j) out[j] = row[j];
    return TableLookup::Ok;
  }
  if (std::fabs(toEnd) <= tolerance) {
    const auto& row = stateAt(lo + 1);
    for (int j = 0; j < 6; ++j) out[j] = row[j];
    return TableLookup::Ok;
  }

  // Nodes: the interval's two ends, then alternately one before and one
  // after, skipping a node whose epoch equals one already taken.
  int nodes[4];
  int count = 0;
  auto take = [&](int index) {
    if (index < 0 || index >= n || count == 4) return;
    for (int k = 0; k < count; ++k)
      if (between(index, nodes[k]) == 0.0) return;
    nodes[count++] = index;
  };
  take(lo);
  take(lo + 1);
  for (int offset = 1; count < 4 && (lo - offset >= 0 || lo + 1 + offset < n); ++offset) {
    take(lo - offset);
    take(lo + 1 + offset);
  }
  // Node order by index, as the table runs.
  for (int a = 1; a < count; ++a)
    for (int b = a; b > 0 && nodes[b - 1] > nodes[b]; --b) {
      int swap = nodes[b];
      nodes[b] = nodes[b - 1];
      nodes[b - 1] = swap;
    }

  double abscissae[4];
  for (int k = 0; k < count; ++k) abscissae[k] = between(nodes[k], lo);
  const double argument = fromStart;
  for (int j = 0; j < 6; ++j) {
    double values[4];
    for (int k = 0; k < count; ++k) values[k] = stateAt(nodes[k])[j];
    if (isAngle[j]) {
      for (int k = 1; k < count; ++k)
        values[k] += TWO_PI * std::nearbyint((values[k - 1] - values[k]) / TWO_PI);
    }
    interpolateLagrange(count, abscissae, values, 1, &argument, &out[j]);
  }
  return TableLookup::Ok;
}

}  // namespace astro

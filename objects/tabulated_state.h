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

// The reason given when a table was never prepared.
inline const char* const kTableNotPrepared =
    "ephemeris is not been prepared, please execute orbit prediction first.";

// epochAt(i) and stateAt(i) give point i (from 0) of n points in increasing
// epoch order; isAngle[j] marks value j as an angle in radians. With
// endSlack above 0, a time before the first point or after the last by at
// most endSlack times the end interval takes the end interval's polynomial
// (a short extrapolation, as good as the interpolation near that end).
template <class EpochAt, class StateAt>
TableLookup interpolateIncreasing(int n, EpochAt epochAt, StateAt stateAt, const TYPE_T& t,
                                  const std::array<bool, 6>& isAngle, std::array<double, 6>& out,
                                  double endSlack = 0.0);

// The same for a table in increasing or decreasing epoch order (a series
// with a negative step runs backwards).
template <class EpochAt, class StateAt>
TableLookup interpolateTable(int n, EpochAt epochAt, StateAt stateAt, const TYPE_T& t,
                             const std::array<bool, 6>& isAngle, std::array<double, 6>& out,
                             double endSlack = 0.0) {
  if (n >= 2 && elapsedDays(epochAt(n - 1), epochAt(0)) < 0.0) {
    auto reversedEpoch = [&](int i) -> decltype(epochAt(0)) { return epochAt(n - 1 - i); };
    auto reversedState = [&](int i) -> decltype(stateAt(0)) { return stateAt(n - 1 - i); };
    return interpolateIncreasing(n, reversedEpoch, reversedState, t, isAngle, out, endSlack);
  }
  return interpolateIncreasing(n, epochAt, stateAt, t, isAngle, out, endSlack);
}

template <class EpochAt, class StateAt>
TableLookup interpolateIncreasing(int n, EpochAt epochAt, StateAt stateAt, const TYPE_T& t,
                                  const std::array<bool, 6>& isAngle, std::array<double, 6>& out,
                                  double endSlack) {
  if (n < 2) return TableLookup::TooFewPoints;
  const double beforeFirst = elapsedDays(epochAt(0), t);
  const double afterLast = elapsedDays(t, epochAt(n - 1));
  if (beforeFirst > 0.0 && !(beforeFirst <= endSlack * elapsedDays(epochAt(1), epochAt(0))))
    return TableLookup::Outside;
  if (afterLast > 0.0 && !(afterLast <= endSlack * elapsedDays(epochAt(n - 1), epochAt(n - 2))))
    return TableLookup::Outside;

  // Largest lo in [0, n-2] with epoch(lo) <= t (0 before the first point).
  int lo = 0;
  int hi = n - 1;
  while (hi - lo > 1) {
    int mid = lo + (hi - lo) / 2;
    if (elapsedDays(t, epochAt(mid)) >= 0.0)
      lo = mid;
    else
      hi = mid;
  }
  const TYPE_T& start = epochAt(lo);
  const double step = elapsedDays(epochAt(lo + 1), start);
  const double fromStart = elapsedDays(t, start);
  const double toEnd = elapsedDays(epochAt(lo + 1), t);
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
      if (elapsedDays(epochAt(index), epochAt(nodes[k])) == 0.0) return;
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
  for (int k = 0; k < count; ++k) abscissae[k] = elapsedDays(epochAt(nodes[k]), start);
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

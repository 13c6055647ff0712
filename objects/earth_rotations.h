// objects/earth_rotations.h
// The Earth's rotation at every epoch of a time series, resolved once (one
// resolved instant per epoch) and shared by every station tabulated and every
// access simulated over that series.
#pragma once

#include <cstddef>
#include <vector>

#include "core/matrix.h"
#include "time_frames/time.h"

namespace astro {

struct EarthRotations {
  std::vector<Mat3> eciToEcef;  // J2000 to Earth-fixed, one per epoch
  std::vector<Mat3> rate;       // its change per canonical time unit
  // The series they were resolved for.
  std::size_t count = 0;
  double firstMjd = 0.0;
  double lastMjd = 0.0;

  // True when they were resolved for a series with these epochs.
  bool matches(const TYPE_TIMESERIES& series) const;
};

// Resolves every epoch of the series once. False, with the error of the
// first epoch that cannot be resolved pending (no later epoch tried), when
// one fails; the rotations then match no series.
bool resolveEarthRotations(const TYPE_TIMESERIES& series, EarthRotations& rotations);

}  // namespace astro

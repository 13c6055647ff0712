// objects/earth_rotations.cpp
#include "objects/earth_rotations.h"

#include "core/units.h"
#include "time_frames/eciecef.h"
#include "time_frames/instant.h"

namespace astro {

// Fills one rotation and one rate per epoch and remembers the count and the two end epochs, so
// that a caller can ask matches before using them again; the epochs between the ends are not
// compared.
bool EarthRotations::matches(const TYPE_TIMESERIES& series) const {
  const std::size_t n = series.epochs.size();
  return n == count && eciToEcef.size() == n && rate.size() == n &&
         (n == 0 || (series.epochs.front().mjd == firstMjd && series.epochs.back().mjd == lastMjd));
}

bool resolveEarthRotations(const TYPE_TIMESERIES& series, EarthRotations& rotations) {
  const std::size_t n = series.epochs.size();
  rotations.eciToEcef.resize(n);
  rotations.rate.resize(n);
  ResolvedInstant instant;
  for (std::size_t i = 0; i < n; ++i) {
    if (!resolveInstant(series.epochs[i], instant)) {
      // The vectors keep their n >= 1 elements here, so with count 0 even an empty series fails
      // the size test in matches.
      rotations.count = 0;  // matches no series: resolved again on the next use
      return false;
    }
    eciToEcefRotation(instant, rotations.eciToEcef[i], rotations.rate[i]);
    for (double& element : rotations.rate[i]) element *= TU;
  }
  rotations.count = n;
  rotations.firstMjd = n > 0 ? series.epochs.front().mjd : 0.0;
  rotations.lastMjd = n > 0 ? series.epochs.back().mjd : 0.0;
  return true;
}

}  // namespace astro

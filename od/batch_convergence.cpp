// od/batch_convergence.cpp
#include "od/batch_convergence.h"

#include <algorithm>
#include <cmath>

namespace astro {

// Example with a floor below 1: decrease 4, sumOfSquares 104, 106 values and 6 parameters keep a
// variance of 100 / 100 = 1, so the size is 4, far above the 0.06 that fitSettled allows for 6
// parameters.
double correctionSize(double decrease, double sumOfSquares, long long values, int parameters,
                      double floor) {
  // Without this test a NaN sumOfSquares would go unnoticed when values do not exceed parameters,
  // since the variance is then floor^2.
  if (std::isnan(decrease) || std::isnan(sumOfSquares))
    return std::numeric_limits<double>::quiet_NaN();
  const double floorSquared = floor * floor;
  double variance = floorSquared;
  if (values > parameters) {
    // The decrease cannot exceed the sum of squares but by rounding.
    const double kept = std::max(sumOfSquares - decrease, 0.0);
    variance = std::max(kept / static_cast<double>(values - parameters), floorSquared);
  }
  return decrease / variance;
}

SharedRms sharedRms(const EpochNorms& before, const EpochNorms& now) {
  SharedRms shared;
  if (before.size() != now.size()) return shared;
  double sumBefore = 0.0;
  double sumNow = 0.0;
  for (std::size_t i = 0; i < now.size(); ++i) {
    if (std::isnan(before[i]) || std::isnan(now[i])) continue;
    sumBefore += before[i];
    sumNow += now[i];
    ++shared.epochs;
  }
  if (shared.epochs == 0) return shared;
  shared.before = std::sqrt(sumBefore / static_cast<double>(shared.epochs));
  shared.now = std::sqrt(sumNow / static_cast<double>(shared.epochs));
  return shared;
}

bool fitSettled(double correction, int parameters, const SharedRms& change, double floor) {
  // The negated comparison also turns away a NaN correction; a NaN RMS fails both comparisons
  // below.
  if (!(correction <= kSettledCorrection * parameters)) return false;
  const double larger = std::max(change.now, change.before);
  return larger <= floor || std::fabs(change.now - change.before) <= kSettledRmsChange * larger;
}

EarlierLowerRms earlierLowerRms(const std::vector<EpochNorms>& earlier, const EpochNorms& now,
                                double floor) {
  EarlierLowerRms lowest;
  for (std::size_t j = 0; j < earlier.size(); ++j) {
    const SharedRms shared = sharedRms(earlier[j], now);
    if (shared.epochs == 0 || !(shared.now - shared.before > floor)) continue;
    // The rise of the sum of squares over the shared epochs, in the earlier
    // mean squared residual of one epoch.
    const double before = shared.before * shared.before;
    const double rise =
        static_cast<double>(shared.epochs) * (shared.now * shared.now - before) / before;
    // Over 48 shared epochs with an earlier RMS of 1, a present RMS of 1.002 gives a rise of 0.192
    // and counts, while 1.001 gives 0.096 and does not.
    if (!(rise > kRmsRise)) continue;
    // The strict comparison keeps the earliest iteration among equals.
    if (!lowest.found || shared.before < lowest.rms) {
      lowest.found = true;
      lowest.iteration = static_cast<int>(j) + 1;
      lowest.rms = shared.before;
      lowest.now = shared.now;
    }
  }
  return lowest;
}

}  // namespace astro

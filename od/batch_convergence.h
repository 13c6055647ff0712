// od/batch_convergence.h
// The batch fit's stop tests: whether the last correction is small against
// what the observations determine, and how the residuals of two iterations
// compare over the epochs both took in.
//
// In the unit-weight fit the normal equations N dx = b give the correction
// dx; dx^T N dx = dx^T b is the decrease of the residuals' sum of squares
// that the correction promises. Divided by the variance the residuals keep
// after it, it is the correction's squared length in standard deviations of
// the estimate, summed over the parameters: a correction of one deviation
// in every parameter gives about the number of parameters, and so does a
// correction that fits nothing but the noise. A fit is settled when its
// correction is a small fraction of that: the estimate it gives moves less
// than a tenth of a deviation. The deviations are those of the residuals
// the fit keeps: a fit that settles on no orbit of the observations, its
// residuals far beyond the noise and following the passes, settles too and
// is left to the judgement of whole accesses (residual_editing.h).
#pragma once

#include <cstddef>
#include <limits>
#include <vector>

namespace astro {

// A correction counts as small when its squared length in deviations
// (correctionSize) is at most this many times the number of parameters.
constexpr double kSettledCorrection = 0.01;

// ... and when the RMS over the epochs that this iteration and the one
// before both took in changed by at most this fraction of the larger (the
// correction before was small too).
constexpr double kSettledRmsChange = 1e-4;

// The correction's squared length in standard deviations: decrease / s^2
// with s^2 = (sumOfSquares - decrease) / (values - parameters), the
// variance the residuals keep after the correction, taken as at least
// floor^2 (residuals at the resolution of the units: the data are fitted
// exactly) and as floor^2 when the values do not exceed the parameters.
// decrease: dx^T b; sumOfSquares: the residuals' sum of squares at the
// estimate the correction starts from; values: the residual values in the
// fit. A decrease that is not a number gives NaN.
double correctionSize(double decrease, double sumOfSquares, long long values, int parameters,
                      double floor);

// The squared residual norm of every epoch in one iteration, the accesses
// one after another; NaN for an epoch the iteration left out of its fit.
using EpochNorms = std::vector<double>;

// The RMS of two iterations over the epochs both took in; epochs 0 (and the
// RMS NaN) when they share none or their sizes differ.
struct SharedRms {
  double before = std::numeric_limits<double>::quiet_NaN();
  double now = std::numeric_limits<double>::quiet_NaN();
  std::size_t epochs = 0;
};
SharedRms sharedRms(const EpochNorms& before, const EpochNorms& now);

// Whether the fit has settled: a correction of at most kSettledCorrection
// times the parameters in size, after an iteration whose RMS over the
// epochs it shares with the one before changed by at most
// kSettledRmsChange of the larger of the two, or stayed within floor (the
// data fitted to the resolution of the units). A size or RMS that is not a
// number is not settled, nor is an iteration that shares no epoch with the
// one before.
bool fitSettled(double correction, int parameters, const SharedRms& change, double floor);

// A settled fit whose sum of squares over the epochs it shares with an
// earlier iteration lies above that iteration's by more than this many
// times the earlier mean squared residual of one epoch left the solution.
// As the editing takes an epoch out or back in, the estimate moves by a
// small fraction of its deviation, and the sum over the shared epochs may
// rise by a little of one epoch's share; the rise of an estimate that left
// the minimum grows with the epochs it spoils. Measured: clean near-zenith
// passes beside coarser telescopes (an epoch near the editing limit taken
// out and back in) rise by up to 0.021 of one epoch's share over 48 epochs;
// a whole right-ascension column 0.1 deg off, by 0.042 (which the
// judgement of whole accesses then names) and 0.49.
constexpr double kRmsRise = 0.1;

// The lowest RMS among the earlier iterations that lies below this one's
// over the epochs the two took in, by more than floor and with a sum of
// squares over them more than kRmsRise times the earlier RMS squared below
// this one's (this iteration's RMS over them beside it, and the earlier
// iteration's number, from 1); none when no earlier iteration fitted its
// shared epochs better.
struct EarlierLowerRms {
  bool found = false;
  int iteration = 0;
  double rms = 0.0;
  double now = 0.0;
};
EarlierLowerRms earlierLowerRms(const std::vector<EpochNorms>& earlier, const EpochNorms& now,
                                double floor);

}  // namespace astro

// od/residual_editing.h
// Outlier editing of the batch fit's residuals: robust scales of each
// observed quantity, the judgement of single epochs against them and the
// judgement of whole accesses against the other accesses of the run.
//
// A quantity (azimuth, elevation, range, ...) is judged by the median of its
// absolute residuals, taken as a standard deviation (times 1.4826): one or a
// few gross values cannot inflate it as they inflate an RMS. The scale of a
// quantity over other accesses is that of the accesses observing the same
// satellite where another one holds the quantity, else that of all: the
// residuals of another satellite's orbit, fixed by other data (a precise
// station's many epochs), say nothing of the level of this one's. Angles are
// judged on the sky: right ascension times cos(declination), as the fit's
// rows take it, and azimuth times cos(elevation), so that a good epoch near
// the zenith, whose azimuth residual grows as 1/cos(elevation), is not taken
// for an outlier.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/matrix.h"
#include "objects/access.h"
#include "objects/residual.h"

namespace astro {

// Observed quantities, shared by the observation types that hold them.
enum class Quantity {
  Azimuth,         // on the sky
  Elevation,
  RightAscension,  // on the sky
  Declination,
  Range,
  RangeRate,
  PositionX,
  PositionY,
  PositionZ,
  VelocityX,
  VelocityY,
  VelocityZ,
  Other,  // a value of an unknown type: judged within its access only
};

// The quantity of value j (from 0) of an observation type's rows.
Quantity quantityOf(int obsType, int j);

// The name of a quantity as the log writes it, the factor from canonical
// units to the unit shown and that unit.
struct QuantityName {
  std::string name;
  double scale = 1.0;
  std::string unit;
};
QuantityName quantityName(Quantity quantity);

// The median absolute residual times this is the standard deviation of
// normal residuals.
constexpr double kMadToSigma = 1.4826;

// Fewest other epochs of a quantity in its access whose median alone judges
// an epoch; an access with fewer judges by the larger of its own median and
// that of the quantity over the whole run.
constexpr int kEditOwnEpochs = 10;

// A departure from the neighbours is judged against this many times the
// editing factor: it serves to find gross values that the fit has bent the
// other residuals towards, far beyond them; near the zenith or the pole the
// orbit's error itself turns quickly along a pass while the estimate is
// still off.
constexpr double kDepartureFactor = 3.0;

// Once the fit settles, the scale of departures from the neighbours is at
// least this many times the scale of the values themselves (for noise alone
// it is about 1.2 times): residuals that follow the model's smooth error,
// without noise, depart from their neighbours by next to nothing, and an
// epoch where that error bends would stand out from them, edited and taken
// back in turn. While the estimate is still off, the orbit's error shapes
// the residuals and a departure is judged against departures alone.
constexpr double kDepartureFloor = 0.5;

// The largest ratio of the gaps from an epoch to its two neighbours at
// which its departure from them is judged.
constexpr double kEvenGaps = 2.0;

// An access whose median absolute residual of a quantity, after the fit
// without it, lies beyond this many times the median of the same quantity
// over the run's other accesses holds an error shared by its epochs.
constexpr double kAccessLevelFactor = 20.0;

// The values an access's residuals are judged by: the fit's residuals
// (right ascension already on the sky), azimuth multiplied by the cosine of
// the observed elevation. Rows beyond the residual set's edit limit (not in
// the record's selection) are marked out (inLimit 0): they enter no scale
// and are not judged.
struct JudgedAccess {
  int obsType = 0;
  int satellite = 0;  // the observed satellite's number (0: none)
  Matrix values;
  std::vector<char> inLimit;
  std::vector<double> seconds;  // epochs, seconds from the first (empty: evenly spaced)
};
JudgedAccess judgedResiduals(const TYPE_ACCESS& observed, const TYPE_ACC& record);

// The number of the satellite an access observes (a satellite at its from
// end), 0 when none.
int observedSatellite(const TYPE_ACCESS& access);

// Each value's departure from its neighbours: the value less the straight
// line in time through the same value at the epochs before and after it,
// among the epochs of the access that are within the limit and not flagged
// in skip (empty: none). Only an epoch whose two neighbours lie at gaps
// within kEvenGaps of one another is judged so (the others are marked out):
// not the first or last, nor one at the start or end of a pass, whose
// neighbour across the gap follows another stretch of the orbit's error.
// While the estimate is off, residuals follow that error, smooth along a
// pass, and a gross value stands out from its neighbours before it stands
// out from the whole access, whose residuals the fit may have bent towards
// it.
JudgedAccess localDepartures(const JudgedAccess& access, const std::vector<char>& skip);

// One epoch's m design rows kept by their nonzero columns (those of the
// satellites the access observes): values row by row, columns.size() each.
struct SparseRows {
  int m = 0;
  std::vector<int> columns;
  std::vector<double> values;
};
SparseRows sparseRows(const Matrix& B);

// The leverage h = b P b^T of each of the epoch's values, b the value's
// design row, P the covariance (the inverse normal matrix) of a fit that
// took the epoch in. An epoch of great leverage (near the zenith, one that
// pins some combination of the parameters) draws the fit towards its own
// value and keeps a small residual, of variance (1 - h) times the noise's.
std::vector<double> valueLeverages(const SparseRows& rows, const Matrix& P);

// The residuals of such an epoch after that fit standardized by their
// leverage, each divided by sqrt(1 - h), so that they are judged as the
// others are. False, r left as it is, when 1 - h of some value lies below
// 1e-6 (the epoch alone determines a parameter) or the sizes differ.
bool standardizedResiduals(const std::vector<double>& leverage, std::vector<double>& r);

// The robust scales of one iteration over every access of the run.
class EditScales {
 public:
  EditScales() = default;
  explicit EditScales(std::vector<JudgedAccess> accesses);

  bool empty() const { return accesses_.empty(); }

  // The scale that epoch i (from 0) of access k (from 0) is judged by in
  // its value j, the epoch itself left out: the median over the access's
  // other epochs when it has at least kEditOwnEpochs of them, else the
  // larger of that median (if any) and the median over all other values of
  // the quantity in the run. 0 when no other value exists.
  double scale(std::size_t k, int i, int j) const;

  const JudgedAccess& access(std::size_t k) const { return accesses_[k]; }

  // The order statistics of a list of absolute values around its middle:
  // those of ranks first to first + 2 (from 0; infinite past the end), the
  // ranks of its median with one value left out or none.
  struct Middle {
    std::size_t count = 0;
    std::size_t first = 0;
    double values[3] = {0.0, 0.0, 0.0};
    double at(std::size_t rank) const { return values[rank - first]; }
  };
  // Found in linear time (the values are reordered).
  static Middle middleOf(std::vector<double>& values);

 private:
  std::vector<JudgedAccess> accesses_;
  // Per access and column, and per quantity over the run.
  std::vector<std::vector<Middle>> own_;
  std::vector<Middle> pooled_;
  // Per (quantity, satellite) held by two accesses or more, and per access
  // and column the index of its own (-1: the quantity's over the run).
  std::vector<Middle> grouped_;
  std::vector<std::vector<int>> group_;
};

// One epoch left out by the editing: its row (from 0), the value (column)
// furthest beyond its limit, that value as judged and the scale.
struct EditedEpoch {
  int row = 0;
  int column = 0;
  double value = 0.0;
  double scale = 0.0;
  bool departure = false;  // the value's departure from its neighbours
};

// The scales of one iteration: of the residuals and of their departures
// from their neighbours.
struct IterationScales {
  EditScales values;
  EditScales departures;
  bool empty() const { return values.empty(); }
};

// An access with fewer than kEditOwnEpochs epochs judges them by the larger
// of its own median and the run's: a gross value among a few epochs bends
// the fit until the access's other residuals follow it, and its own median
// then hides it. Once the fit settles, such an access whose largest value
// (an epoch the editing kept) lies beyond this many times the editing
// factor times the scale of its quantity over the run's other accesses
// holds an error the editing could not judge (for noise alone, a sensor
// ten times noisier than the others reaches about 4 x 10 / 6 of this).
constexpr double kShortAccessFactor = 10.0;

// One short access so judged: its index (from 0), the epoch's row and
// column, the value and the other accesses' scale of its quantity.
struct ShortAccessValue {
  std::size_t access = 0;
  int row = -1;  // -1: none
  int column = 0;
  double value = 0.0;
  double scale = 0.0;
};

// The value of a short access furthest beyond kShortAccessFactor x factor
// times the scale (kMadToSigma x the median absolute value) of its quantity
// over the other accesses' epochs within the limit and not edited; row -1
// when none is. Scales below floor count as floor; a factor of 0 judges
// nothing.
ShortAccessValue judgeShortAccesses(const EditScales& values,
                                    const std::vector<std::vector<EditedEpoch>>& edited,
                                    double factor, double floor);

// Judges every epoch of every access afresh (the accesses' values in the
// order of the run): an epoch is left out when a value lies beyond factor
// times its scale, or, when an iteration before is given, when it departs
// from its neighbours (those not left out by their values) by more than
// kDepartureFactor x factor times the scale of such departures. Each scale is the larger of this iteration's and, when given,
// the iteration before's (a residual that grew with a correction is not
// taken for an outlier); a scale below floor counts as floor. edited gets,
// per access, the epochs left out, each with the value (or departure)
// furthest beyond its limit; a factor of 0 leaves none out. settling: the
// last correction was small (kDepartureFloor applies). Returns this
// iteration's scales.
//
// takenBack (given once a correction of the fit was small, while the fit
// lies within accessesBeyondAnyOrbit's bound): per access and row, 1 for an
// epoch taken back in since, 2 for one never to be kept in so (out of the
// fit while the orbit was off, or bending it), else 0. An epoch marked 1 is
// not left out again; one marked 0 that the last iteration left out (edited
// on entry) and this one takes back in is marked 1. It was out of the fit:
// its residual was its prediction by the fit without it, and that lay
// within its limit. In the fit its own weight draws its residual in, and
// the scales move from one iteration to the next by a few per cent, so that
// an epoch near its limit would be edited and taken back in turn (a
// noise-free day's model error, a good epoch of a short pass beside a gross
// value) and the run would not settle.
IterationScales judgeIteration(std::vector<JudgedAccess> accesses, const IterationScales* before,
                               double factor, double floor,
                               std::vector<std::vector<EditedEpoch>>& edited,
                               bool settling = false,
                               std::vector<std::vector<char>>* takenBack = nullptr);

// The taken epochs of one access in the fit that settled: their design rows
// and residuals (the fit's: right ascension on the sky, azimuth not), values
// epoch by epoch, and per epoch the factor that brings its first value on
// the sky (cos(elevation) for azimuth, else 1).
struct AccessFit {
  int obsType = 0;
  int satellite = 0;  // the observed satellite's number (0: none)
  std::vector<SparseRows> rows;
  std::vector<double> residuals;
  std::vector<double> firstFactor;
  std::vector<int> epochRows;  // each taken epoch's row (from 0)
};

// An epoch of great leverage (a value's above kBendLeverage) can pin some
// combination of the parameters alone: a gross value there leaves itself a
// small residual and bends the fit until the access's other epochs lie far
// beyond their noise. It bends its access when the fit without it (the
// settled fit less its rows) brings the median absolute residual of a
// quantity over the access's other epochs down by more than kBendFactor,
// and that median with it in lies beyond the quantity's median over the
// other accesses (for noise alone, removing one epoch changes the median of
// the others by a few per cent; the residuals of the model's smooth error
// stay where they are).
constexpr double kBendLeverage = 0.5;
constexpr double kBendFactor = 5.0;

// The epoch that bends its access most, if any: access index, and as an
// edited epoch its row, column, its residual as the fit without it predicts
// it (on the sky) and the scale (kMadToSigma times the median of the
// access's other residuals in that fit). P: the fit's covariance, dx: its
// correction, leverage: per access and row, the leverage of each value (empty
// for epochs out of the fit). Scales below floor count as floor. Returns
// false when no epoch bends its access.
bool bendingEpoch(const std::vector<AccessFit>& fits, const Matrix& P, const std::vector<double>& dx,
                  const std::vector<std::vector<std::vector<double>>>& leverage, double floor,
                  std::size_t& access, EditedEpoch& epoch);

// A gross value can bend the fit until every access's residuals lie far
// beyond their noise: the scales of the run are then inflated, and neither
// an epoch nor an access stands out from them (masking). Once the fit
// settles, the epochs whose values lie furthest beyond the median-based
// scale of their quantity over the run's accesses of the same satellite
// (standardized by their leverage) are taken out of the settled fit (their
// rows out, one correction), the furthest first, one more at a time, each
// satellite's apart (a gross value bends the orbit it observes; beside a
// station ten times more precise, a coarser one's good values of another
// satellite would rank first); they mask the others when the median
// absolute residual of some quantity of a satellite over the run's other
// epochs falls by more than kMaskFactor without them (for noise alone,
// removing a few epochs changes it by a few per cent; the residuals of the
// model's smooth error stay where they are). They are left out of every
// later fit.
constexpr double kMaskFactor = 5.0;

// The run keeps at least this many epochs per epoch so left out, and
// leaves out at most kMaskEpochs of them, and at most half of the epochs an
// access has in the fit.
constexpr int kMaskEpochRatio = 10;
constexpr int kMaskEpochs = 4;

// The epochs that mask the others, if any: of the at most `most` epochs
// of one satellite furthest beyond their scales (the furthest first), the
// fewest whose removal together brings the median of some quantity of that
// satellite over the run's other epochs down by more than kMaskFactor. Each with its access index, and as
// an edited epoch its row, the value furthest off as the fit without them
// predicts it (on the sky) and the scale (kMadToSigma times the others'
// median without them). Arguments as for bendingEpoch. Empty when none
// masks.
struct MaskingEpoch {
  std::size_t access = 0;
  EditedEpoch epoch;
};
std::vector<MaskingEpoch> maskingEpochs(const std::vector<AccessFit>& fits, const Matrix& P,
                                        const std::vector<double>& dx,
                                        const std::vector<std::vector<std::vector<double>>>& leverage,
                                        double floor, std::size_t most);

// Whether the run without one access judges it: its residuals after the fit
// of the others (the settled normal equations less the access's share) lie
// beyond kAccessLevelFactor times the median absolute residual of the same
// quantity in the other accesses, and taking it in makes another access's
// median absolute residual of some quantity larger by kAccessPullFactor; or,
// for an access of quantities no other access holds, taking it in puts a
// quantity of another access beyond kAccessLevelFactor times its peers'
// level, kAccessLevelFactor times as far as without it. The access's
// residuals are judged against the others' level and the spread with which
// the fit of the others predicts them (where the others fix the orbit only
// loosely, an access cannot be told from them). An access whose share alone determines
// some parameter is not judged: the others do not fix the orbit it would be
// judged against. Residuals that follow the model's own smooth error show
// in the fit of the others as well and are not refused.
constexpr double kAccessPullFactor = 1.02;

// One access refused: its index k (from 0), the quantity's column, the
// ratio and the two medians; by pull: the access it pushes beyond its peers
// (index other, column otherColumn), else other -1.
struct AccessOutlier {
  std::size_t access = 0;
  int column = -1;
  double ratio = 0.0;
  double level = 0.0;    // the access's median absolute residual (of other's, by pull)
  double against = 0.0;  // the peers' level
  int other = -1;
  int otherColumn = -1;
  // No access can be told from the others, but taking this one in puts
  // the residuals of other (otherColumn) ratio times beyond their level in
  // the fit without it (level against against): the two disagree.
  bool conflict = false;
  // A conflict of two accesses each far beyond the fit of the others (the
  // ratio and medians are this access's, as when named alone).
  bool pair = false;
  // A conflict found by the offset its residuals share in the fit of the
  // others (kAccessOffsetFactor; level: the absolute signed median, against:
  // the others' level and the prediction's spread, or the floor).
  bool offset = false;
  // An access of fewer than kEditOwnEpochs epochs beyond the fit of the
  // others, while taking other in moves the other accesses more
  // (otherPull: the ratio of their level with it to that without it).
  bool pulledMore = false;
  double otherPull = 0.0;
  // Values beyond kGrossValueFactor times their scale in the fit of the
  // others: how many (of values in column), and the furthest as an edited
  // epoch (its row, column, value in the fit of the others and scale).
  bool gross = false;
  int grossCount = 0;
  int values = 0;
  EditedEpoch furthest = EditedEpoch();
};

// Where a second access lies beyond the fit of the others by more than
// 1 / kAmbiguousRatio of the worst's ratio, the two are returned as a
// disagreement (conflict) rather than one named.
constexpr double kAmbiguousRatio = 2.0;

// An access whose residuals in the fit of the others lie beyond
// kAccessLevelFactor times their peers', but within the loose prediction of
// that fit, and taking which in puts another access's residuals of some
// quantity beyond this many times their level in the fit without it: the
// two disagree (for noise alone, about 1.2 times: the fit without the
// access follows the other's noise a little more closely).
constexpr double kConflictPull = 5.0;

// Where no access is named and no two found to disagree: an access whose
// residuals of a quantity, in the fit of the others, share one offset (the
// median of the signed values) beyond this many times the larger of the
// others' level of that quantity combined with the spread of that fit's
// prediction, and offsetFloor, and taking which in moves the others
// (kAccessPullFactor), disagrees with the others: named with the access
// that lies as far beyond, else with the one it moves most. A whole
// elevation column 36 arcsec off beside a near-zenith pass and a coarser
// telescope shows 6.7 to 11.4 times (the orbit absorbs the rest); 104
// clean runs show at most 3.4 among accesses that move the others
// (near-zenith, coarse, short and multi-station days); the model's own
// error on noise-free days 4.9, in range rates whose access moves nobody.
// Signed: noise and a loose prediction change sign along a pass, an offset
// does not.
constexpr double kAccessOffsetFactor = 6.0;

// The smallest offset that kAccessOffsetFactor judges, in canonical units:
// 1 arcsec for angles, 1 m for ranges and positions, 1 mm/s for range
// rates and velocities (below, a noise-free day's own model error).
double offsetFloor(Quantity quantity);

// Where no access is named, no two found to disagree and no offset found:
// a value of an access, in the fit of the others, beyond this many times
// the scale of its quantity there (the others' level combined with the
// spread of that fit's prediction of the value, at least offsetFloor) is a
// gross value that the settled fit kept. Gross values in a third or more of
// an access bend the run until its median-based scales and its masking step
// see none of them; the fit of the others, which they do not reach, shows
// them beyond it while the access's other values lie within it. An access
// holding such values that moves the others (kAccessPullFactor) is named.
// Five or six angles 1 deg off in a 15-epoch access, or three in an
// 8-epoch one, lie 900 to 3,500 times beyond; in 105 clean runs no value
// lies beyond 31 times (the largest beside a near-zenith pass, at a
// telescope ten times coarser), and the innocent accesses of 288 corrupted
// runs within 10 times.
constexpr double kGrossValueFactor = 100.0;

// Judges every access against the fit of the others (one correction from
// the settled estimate, the normal equations less its share): the access
// most beyond is refused (none or one: the others' fit after one refusal
// would start from the estimate that access pulled). Where none is, but
// an access lies far beyond its peers within the loose prediction of the
// others' fit and taking it in puts another's residuals of a quantity
// beyond kConflictPull times their level in the fit without it, the two
// disagree and neither can be told from the other (as two stations alone,
// each fixing the orbit only loosely): the strongest such pair is returned,
// conflict set. Failing both, an access whose values share an offset
// beyond kAccessOffsetFactor is returned, conflict and offset set, with its
// partner. An access of fewer than kEditOwnEpochs epochs named alone while
// another moves the others more than it and beyond kConflictPull is named
// with that one (pulledMore): its few epochs lie beyond the fit that the
// other bent. Failing all, the access with the most values beyond
// kGrossValueFactor (gross set, other -1), or the two with the most, each
// as a conflict with the other. Scales below floor count as floor. nVar:
// the parameters.
std::vector<AccessOutlier> judgeWholeAccesses(const std::vector<AccessFit>& fits, int nVar,
                                              double floor);

// A settled fit whose residuals of some quantity over an access (their
// median, as judged) lie beyond kNoOrbitFactor times offsetFloor (2.8 deg,
// 10 km, 10 m/s) fits nothing: neither a sensor's noise nor a dynamics
// model's error over an arc comes near (the clean data sets of
// scripts/measure_od_rule.py and measure_od_editing.py show at most 18
// times the floor: coarse telescopes, radars, the model's own error on
// navigation positions), while a radar station put on the wrong hemisphere
// left 3e4 to 2e6 times, the fit settled 3,700 km from the orbit. From
// such an estimate the fits of some accesses without the others, one
// linear step away, fit nothing either: judgeWholeAccesses names no one.
constexpr double kNoOrbitFactor = 1e4;

struct BeyondAnyOrbit {
  std::size_t access = 0;
  int column = -1;
  double level = 0.0;  // the median absolute residual, as judged
};

// Each access whose residuals of some quantity, as the fit settled with
// them, lie beyond that bound, with the quantity furthest beyond it; in the
// order of the accesses.
std::vector<BeyondAnyOrbit> accessesBeyondAnyOrbit(const std::vector<AccessFit>& fits);

}  // namespace astro

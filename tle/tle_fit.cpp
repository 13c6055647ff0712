// tle/tle_fit.cpp
// Fit of an element set to an ephemeris, searches and orbit classes.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "core/inverse.h"
#include "core/messages.h"
#include "core/process.h"
#include "core/strings.h"
#include "core/textio.h"
#include "core/units.h"
#include "orbit/two_body.h"
#include "tle/sgp4_tle.h"
#include "tle/tle.h"

namespace astro {

namespace {

constexpr double kEarthRadiusKm = DU;
constexpr int kMaxParameters = 7;
constexpr double kRmsTest = 1.0e-5;
constexpr int kMaxRetries = 7;          // damped corrections tried after one that failed
constexpr double kFirstDamping = 1e-3;  // then ten times more at each retry
constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();

// A fit whose RMS is above the RMS test returns 0 only when the check fit,
// started from the reference alone (checkFitRms), reaches the same RMS
// within this ratio either way. Fits at one minimum from different starts
// end within 1.01 of the check (within 1.1 for eccentric orbits fitted with
// B* against an integrated day, still moving at the correction cap); low
// orbits started 50-100 km off that stall at a far minimum end 2.7 and more
// above it, eccentric ones that stall 1.1 and more.
constexpr double kCheckRatio = 1.1;
// The check's start passes through the reference's state to within this
// many half diagonals of the cell of the lines' last digits: starts through
// noisy states come within 1.24 of it; where SGP4 is not smooth (deep-space
// orbits of inclination below about 0.1 deg) Newton's method stops 9.0 and
// more away.
constexpr double kStartCells = 3.0;

// The parameters a fit adjusts. The fit proper adjusts the element lines'
// own: mean motion (rad/min), eccentricity, inclination, node, argument of
// perigee, mean anomaly (rad) and B* (1/Earth radii). The check fit adjusts
// non-singular ones, smooth where e = 0 or i = 0 (where the node, the
// perigee and the anomaly of the first set nearly share one direction):
// mean motion, e cos(node + perigee), e sin(node + perigee), sin(i/2) cos
// node, sin(i/2) sin node, node + perigee + mean anomaly and B*.
enum class Parameters { kElements, kNonsingular };

// The finite-difference step of each parameter.
const double* stepsOf(Parameters kind) {
  static constexpr double kElementSteps[kMaxParameters] = {1e-4, 1e-5, 1e-4, 1e-4,
                                                           1e-4, 1e-4, 1e-3};
  static constexpr double kNonsingularSteps[kMaxParameters] = {1e-6, 1e-5, 1e-5, 1e-4,
                                                               1e-4, 1e-4, 1e-3};
  return kind == Parameters::kElements ? kElementSteps : kNonsingularSteps;
}

// Whether parameter q is an angle (its differences are taken the short way
// round).
bool isAngle(Parameters kind, int q) {
  return kind == Parameters::kElements ? q >= 3 && q <= 5 : q == 5;
}

void loadParameters(Parameters kind, const TYPE_TLE& record, double x[kMaxParameters]) {
  x[0] = record.meanMotion;
  x[6] = record.bstar;
  if (kind == Parameters::kElements) {
    x[1] = record.eccentricity;
    x[2] = record.inclination;
    x[3] = record.raan;
    x[4] = record.argPerigee;
    x[5] = record.meanAnomaly;
    return;
  }
  const double perigeeLongitude = record.raan + record.argPerigee;
  const double halfSine = std::sin(0.5 * record.inclination);
  x[1] = record.eccentricity * std::cos(perigeeLongitude);
  x[2] = record.eccentricity * std::sin(perigeeLongitude);
  x[3] = halfSine * std::cos(record.raan);
  x[4] = halfSine * std::sin(record.raan);
  x[5] = perigeeLongitude + record.meanAnomaly;
}

// The record's fitted fields from the parameters; false (the record
// unchanged) when they are not those of an element set: a mean motion that
// is not positive, or non-singular parameters with e >= 1 or sin(i/2) > 1.
bool storeParameters(Parameters kind, const double x[kMaxParameters], TYPE_TLE& record) {
  if (kind == Parameters::kElements) {
    record.meanMotion = x[0];
    record.eccentricity = x[1];
    record.inclination = x[2];
    record.raan = x[3];
    record.argPerigee = x[4];
    record.meanAnomaly = x[5];
    record.bstar = x[6];
    return true;
  }
  for (int k = 0; k < kMaxParameters; ++k)
    if (!std::isfinite(x[k])) return false;
  const double e = std::hypot(x[1], x[2]);
  const double halfSine = std::hypot(x[3], x[4]);
  if (!(x[0] > 0.0) || !(e < 1.0) || !(halfSine <= 1.0)) return false;
  const double perigeeLongitude = e > 0.0 ? std::atan2(x[2], x[1]) : 0.0;
  const double raan = halfSine > 0.0 ? std::atan2(x[4], x[3]) : 0.0;
  record.meanMotion = x[0];
  record.eccentricity = e;
  record.inclination = 2.0 * std::asin(halfSine);
  record.raan = raan;
  record.argPerigee = perigeeLongitude - raan;
  record.meanAnomaly = x[5] - perigeeLongitude;
  record.bstar = x[6];
  return true;
}

// The fitted fields and the element lines of one record into another (whose
// other fields, eph included, stay).
void takeFitted(const TYPE_TLE& from, TYPE_TLE& to) {
  to.meanMotion = from.meanMotion;
  to.eccentricity = from.eccentricity;
  to.inclination = from.inclination;
  to.raan = from.raan;
  to.argPerigee = from.argPerigee;
  to.meanAnomaly = from.meanAnomaly;
  to.bstar = from.bstar;
  to.line1 = from.line1;
  to.line2 = from.line2;
}

// A copy of the record without its ephemeris, for one prediction.
TYPE_TLE trialOf(const TYPE_TLE& record) {
  TYPE_TLE trial;
  trial = record;
  trial.eph.reset();
  return trial;
}

bool warnings() { return messageSettings().printWarnings; }

// The fitted parameters as the record's element lines hold them (rounded to
// their fields); the record's own values where a line does not read.
void writtenParameters(Parameters kind, const TYPE_TLE& record, double x[kMaxParameters]) {
  TleLineFields fields;
  std::string fault;
  if (!readTleLineFields(record.line1, record.line2, fields, fault)) {
    loadParameters(kind, record, x);
    return;
  }
  TYPE_TLE written;
  written.meanMotion = fields.meanMotionRevPerDay * kRevPerDayToRadPerMin;
  written.eccentricity = fields.eccentricity;
  written.inclination = fields.inclinationDeg * DEG_TO_RAD;
  written.raan = fields.nodeDeg * DEG_TO_RAD;
  written.argPerigee = fields.argPerigeeDeg * DEG_TO_RAD;
  written.meanAnomaly = fields.meanAnomalyDeg * DEG_TO_RAD;
  written.bstar = fields.bstarMantissa * std::pow(10.0, fields.bstarPower);
  loadParameters(kind, written, x);
}

// The step of parameter q that the perturbed record's lines carry beyond the
// written values (angles taken the short way round); the nominal step when
// the lines do not show one.
double writtenStep(Parameters kind, int q, const double written[kMaxParameters],
                   const TYPE_TLE& perturbed) {
  double moved[kMaxParameters];
  writtenParameters(kind, perturbed, moved);
  double step = moved[q] - written[q];
  if (isAngle(kind, q)) step = std::remainder(step, TWO_PI);
  if (!(std::fabs(step) > 0.0) || !std::isfinite(step)) step = stepsOf(kind)[q];
  return step;
}

// One fit's least-squares problem: the reference with its times, the number
// of parameters and the work arrays of the predictions and the partials.
class FitProblem {
 public:
  FitProblem(int nT, const Matrix& reference, int parameters)
      : nT_(nT), m_(6 * nT), p_(parameters), reference_(reference),
        times_(static_cast<std::size_t>(nT)), residual_(static_cast<std::size_t>(m_)),
        base_(static_cast<std::size_t>(m_)),
        design_(static_cast<std::size_t>(m_) * kMaxParameters), trial_(1) {
    for (int j = 0; j < nT; ++j) times_[static_cast<std::size_t>(j)] = reference(j, 0);
  }
  const Matrix& reference() const { return reference_; }
  int rows() const { return nT_; }

  // The states of a prediction at the given times (the reference's when
  // none are given) in residual order; the prediction's status, or
  // TLE_PREDICTION_FAILED when it did not give every row.
  int predict(const TYPE_TLE& elements, double* states,
              const std::vector<double>* times = nullptr) {
    const std::vector<double>& at = times ? *times : times_;
    const int rows = static_cast<int>(at.size());
    trial_[0] = trialOf(elements);
    const int status = TLE_orbitPrediction(1, trial_, rows, at, TLE_FRAME_INERTIAL, false, false);
    const bool whole = trial_[0].eph && trial_[0].eph->rows == rows;
    if (status == 0 && whole) {
      const Matrix& eph = *trial_[0].eph;
      for (int j = 0; j < rows; ++j)
        for (int k = 0; k < 6; ++k) states[6 * j + k] = eph(j, 1 + k);
    }
    trial_[0].eph.reset();
    return status != 0 ? status : whole ? 0 : TLE_PREDICTION_FAILED;
  }
  // Predicts the record into the base states and takes their residuals
  // against the reference; their RMS, or not-a-number when the prediction
  // fails (its status in status).
  double baseRms(const TYPE_TLE& record, int& status) {
    status = predict(record, base_.data());
    if (status != 0) return kNotANumber;
    double sum = 0.0;
    for (int j = 0; j < nT_; ++j)
      for (int k = 0; k < 6; ++k) {
        const std::size_t i = static_cast<std::size_t>(6 * j + k);
        residual_[i] = reference_(j, 1 + k) - base_[i];
        sum += residual_[i] * residual_[i];
      }
    return std::sqrt(sum / m_);
  }
  // The partials at the record (parameters x, its states in base). Each
  // perturbed set reaches the prediction through its element lines, rounded
  // to their fields, and its column is divided by the step the lines
  // actually carry, not by the nominal one (near e = 0 the rounding of a
  // nominal step would be amplified into the correction). A failed
  // prediction's status, or TLE_PREDICTION_FAILED for a perturbed set that
  // is none; else 0.
  int partials(Parameters kind, const TYPE_TLE& record, const double x[kMaxParameters]) {
    double written[kMaxParameters];
    writtenParameters(kind, record, written);
    for (int q = 0; q < p_; ++q) {
      double perturbed[kMaxParameters];
      for (int k = 0; k < kMaxParameters; ++k) perturbed[k] = x[k];
      perturbed[q] = x[q] + stepsOf(kind)[q];
      TYPE_TLE elements = trialOf(record);
      if (!storeParameters(kind, perturbed, elements)) return TLE_PREDICTION_FAILED;
      TLE_formatLines(elements);
      const double step = writtenStep(kind, q, written, elements);
      double* column = design_.data() + static_cast<std::size_t>(q) * m_;
      if (const int status = predict(elements, column)) return status;
      for (int i = 0; i < m_; ++i)
        column[i] = (column[i] - base_[static_cast<std::size_t>(i)]) / step;
    }
    return 0;
  }
  // The correction of the residuals by the partials, with the normal
  // equations' diagonal raised by damping times itself; false when the
  // normal matrix is singular.
  bool solve(const std::vector<double>& residual, double delta[kMaxParameters],
             double damping = 0.0) const {
    return solveLeastSquares(m_, p_, design_.data(), residual.data(), delta, damping);
  }
  const std::vector<double>& residual() const { return residual_; }

 private:
  int nT_, m_, p_;
  const Matrix& reference_;
  std::vector<double> times_, residual_, base_, design_;
  std::vector<TYPE_TLE> trial_;
};

// The outcome of one run of corrections.
struct CorrectionRun {
  int status = 0;            // 0, or the failed prediction's status, or TLE_FIT_SINGULAR
  int corrections = 0;       // corrections applied
  double rms = kNotANumber;  // of the last prediction made
  // The elements with the lowest RMS met (the start until a prediction has
  // done better; a not-a-number RMS is never the lowest) and that RMS.
  TYPE_TLE best;
  double bestRms = kNotANumber;
  bool rose = false;  // the last correction raised the RMS
};

// Differential correction of the record in the given parameters, at most
// maxCorrections corrections; it stops early when the RMS before a
// correction is at most 1e-5 or the correction's norm at most 1e-6. The
// record holds the elements of the last completed correction, also when a
// prediction fails or the normal matrix is singular (the run's status).
//
// A correction that raises the RMS, or whose prediction fails, is computed
// again from the same partials with the normal equations' diagonal raised by
// 1e-3, 1e-2, ... 1e3 times itself: the linear model holds only near the
// elements. The last retry is taken as it is; a prediction that still fails
// ends the run with the elements before it.
CorrectionRun runCorrections(FitProblem& problem, Parameters kind, TYPE_TLE& record,
                             int maxCorrections, bool report) {
  CorrectionRun run;
  double x[kMaxParameters];
  loadParameters(kind, record, x);
  int status = 0;
  run.rms = problem.baseRms(record, status);
  run.best = trialOf(record);
  if (status != 0) {
    run.status = status;
    return run;
  }
  run.bestRms = run.rms;
  for (int iteration = 0;; ++iteration) {
    double delta[kMaxParameters] = {0, 0, 0, 0, 0, 0, 0};
    if ((status = problem.partials(kind, record, x)) != 0) {
      run.status = status;
      return run;
    }
    if (!problem.solve(problem.residual(), delta)) {
      if (report)
        printLine("ERROR: TLE_fitToEph: the normal matrix is singular; the last elements are kept");
      run.status = TLE_FIT_SINGULAR;
      return run;
    }
    const std::vector<double> residualBefore = problem.residual();
    double norm = 0.0;
    for (double d : delta) norm += d * d;
    norm = std::sqrt(norm);
    const bool testMet = norm <= 1.0e-6 || run.rms <= kRmsTest;

    double corrected[kMaxParameters];
    TYPE_TLE candidate;
    double lambda = 0.0;
    for (int retry = 0;; ++retry) {
      if (retry > 0) {
        lambda = lambda == 0.0 ? kFirstDamping : lambda * 10.0;
        // The undamped problem was solvable, so a damped one is too.
        problem.solve(residualBefore, delta, lambda);
      }
      for (int k = 0; k < kMaxParameters; ++k) corrected[k] = x[k] + delta[k];
      if (kind == Parameters::kElements && corrected[1] < 0.0) corrected[1] = 1.0e-10;
      candidate = trialOf(record);
      double candidateRms = kNotANumber;
      status = TLE_PREDICTION_FAILED;
      if (storeParameters(kind, corrected, candidate)) {
        TLE_formatLines(candidate);
        candidateRms = problem.baseRms(candidate, status);
      }
      run.rose = !(candidateRms <= run.rms);
      if (!run.rose || retry == kMaxRetries) {
        if (status != 0) {
          run.status = status;
          return run;
        }
        run.rms = candidateRms;
        break;
      }
    }
    for (int k = 0; k < kMaxParameters; ++k) x[k] = corrected[k];
    takeFitted(candidate, record);
    run.corrections = iteration + 1;
    if (run.rms < run.bestRms || std::isnan(run.bestRms)) {
      run.bestRms = run.rms;
      run.best = trialOf(record);
    }
    if (iteration == maxCorrections - 1 || testMet) return run;
  }
}

// The elements (a, e cos W, e sin W, sin(i/2) cos node, sin(i/2) sin node,
// W + M), W = node + perigee, of the record (a from the mean motion by
// Kepler's third law, canonical units).
void meanElements(const TYPE_TLE& record, double elements[6]) {
  const double kep[6] = {std::pow(record.meanMotion * TU / 60.0, -2.0 / 3.0),
                         record.eccentricity, record.inclination, record.raan,
                         record.argPerigee,   record.meanAnomaly};
  keplerToNonsingular2(kep, elements);
}

// The same elements of the record's lines (rounded to their fields).
void writtenMeanElements(const TYPE_TLE& record, double elements[6]) {
  double x[kMaxParameters];
  writtenParameters(Parameters::kElements, record, x);
  TYPE_TLE written;
  storeParameters(Parameters::kElements, x, written);
  meanElements(written, elements);
}

// The record with the given elements (lines written); false when they are
// not those of an ellipse.
bool storeMeanElements(const double elements[6], TYPE_TLE& record) {
  for (int k = 0; k < 6; ++k)
    if (!std::isfinite(elements[k])) return false;
  if (!(elements[0] > 0.0) || !(std::hypot(elements[1], elements[2]) < 1.0) ||
      !(std::hypot(elements[3], elements[4]) <= 1.0))
    return false;
  double kep[6];
  nonsingular2ToKepler(elements, kep);
  record.meanMotion = std::pow(kep[0], -1.5) * 60.0 / TU;
  record.eccentricity = kep[1];
  record.inclination = kep[2];
  record.raan = kep[3];
  record.argPerigee = kep[4];
  record.meanAnomaly = kep[5];
  TLE_formatLines(record);
  return true;
}

// Solves the 6 x 6 system a x = b (a stored column by column) by LU
// decomposition; false when a row or a pivot vanishes or the solution is not
// finite.
bool solveSquare6(const double a[36], const double b[6], double x[6]) {
  double lu[36];
  std::copy(a, a + 36, lu);
  int pivots[6];
  int parity = 0, flag = 0;
  decomposeLU(lu, 6, pivots, parity, flag);
  if (flag != kLuRegular) return false;
  std::copy(b, b + 6, x);
  solveLU(lu, 6, pivots, x);
  return std::all_of(x, x + 6, [](double value) { return std::isfinite(value); });
}

// A start taken from the reference alone: the record (its epoch, B* and
// other fields) with the mean elements whose prediction passes through the
// reference's state nearest the epoch. Newton's method on the non-singular
// elements of that state (partials by differences, each step halved until
// it brings the state nearer, at most four times) starts from the state's
// own elements carried back to the epoch by two-body motion (none for a
// reference farther from the epoch than its own span). Returns how far
// the state of the elements found lies from the reference's, in half
// diagonals of the cell of the lines' last digits there (infinite when no
// prediction gives a state).
double startFromReference(FitProblem& problem, const TYPE_TLE& record, TYPE_TLE& found) {
  constexpr int kNewtonSteps = 10;
  constexpr double kElementSteps[6] = {1e-6, 1e-5, 1e-5, 1e-4, 1e-4, 1e-4};  // a relative
  constexpr double kNowhere = std::numeric_limits<double>::infinity();
  const Matrix& reference = problem.reference();
  const bool absolute = std::fabs(reference(0, 0)) > 1.0e4;
  const double epochMjd = record.epochJd + record.epochFraction - 2400000.5;
  auto fromEpochDays = [&](int row) {
    return absolute ? reference(row, 0) - epochMjd : reference(row, 0);
  };
  int nearest = 0;
  for (int j = 1; j < problem.rows(); ++j)
    if (std::fabs(fromEpochDays(j)) < std::fabs(fromEpochDays(nearest))) nearest = j;
  // A reference that lies farther from the epoch than its own span leaves
  // the elements an extrapolation with more than one minimum (a
  // near-geostationary set fitted to a day 3.4 years on settles 1 km off
  // from its own states, and so does a start through them): no start.
  const double span = std::fabs(reference(problem.rows() - 1, 0) - reference(0, 0));
  if (!(std::fabs(fromEpochDays(nearest)) <= span)) return kNowhere;
  // That time, after the first so that the times keep their kind (modified
  // Julian dates or days from the epoch).
  std::vector<double> times = {reference(0, 0)};
  if (nearest > 0) times.push_back(reference(nearest, 0));
  const std::size_t last = 6 * (times.size() - 1);
  double states[12];
  double state[6], target[6];
  for (int k = 0; k < 6; ++k) state[k] = reference(nearest, 1 + k);
  if (!pvToKepler(state, target)) return kNowhere;
  keplerToNonsingular2(target, target);
  // The state of a prediction at that time, and its elements minus the
  // target's; false when there is none.
  auto predicted = [&](const TYPE_TLE& elements, double at[6], double difference[6]) {
    double kep[6];
    if (problem.predict(elements, states, &times) != 0 || !pvToKepler(states + last, kep))
      return false;
    for (int k = 0; k < 6; ++k) at[k] = states[last + static_cast<std::size_t>(k)];
    keplerToNonsingular2(kep, difference);
    for (int k = 0; k < 6; ++k) difference[k] -= target[k];
    difference[5] = std::remainder(difference[5], TWO_PI);
    return true;
  };
  auto distanceBetween = [](const double a[6], const double b[6]) {
    double sum = 0.0;
    for (int k = 0; k < 6; ++k) sum += (a[k] - b[k]) * (a[k] - b[k]);
    return std::sqrt(sum);
  };

  double elements[6];
  for (int k = 0; k < 6; ++k) elements[k] = target[k];
  elements[5] -= std::pow(elements[0], -1.5) * fromEpochDays(nearest) * DAY_TO_TU;
  found = trialOf(record);
  double at[6], difference[6];
  if (!storeMeanElements(elements, found) || !predicted(found, at, difference)) return kNowhere;
  double distance = distanceBetween(at, state);
  for (int iteration = 0; iteration < kNewtonSteps; ++iteration) {
    // The partials from the changes the element lines actually carry: each
    // perturbed set moves every written element a little (the lines round
    // the node, the perigee and the anomaly each on their own), so the
    // written moves W and the state's moves O give the correction W O^-1
    // times the offset.
    double written[36], response[36];
    writtenMeanElements(found, elements);
    bool partials = true;
    for (int q = 0; q < 6 && partials; ++q) {
      const double step = q == 0 ? kElementSteps[0] * elements[0] : kElementSteps[q];
      double perturbed[6], movedAt[6], shifted[6], movedElements[6];
      for (int k = 0; k < 6; ++k) perturbed[k] = elements[k];
      perturbed[q] += step;
      TYPE_TLE moved = found;
      partials = storeMeanElements(perturbed, moved) && predicted(moved, movedAt, shifted);
      writtenMeanElements(moved, movedElements);
      for (int k = 0; k < 6; ++k) {
        response[6 * q + k] = shifted[k] - difference[k];
        written[6 * q + k] = movedElements[k] - elements[k];
      }
      response[6 * q + 5] = std::remainder(response[6 * q + 5], TWO_PI);
      written[6 * q + 5] = std::remainder(written[6 * q + 5], TWO_PI);
    }
    double combination[6], correction[6], minus[6];
    for (int k = 0; k < 6; ++k) minus[k] = -difference[k];
    if (!partials || !solveSquare6(response, minus, combination)) break;
    for (int k = 0; k < 6; ++k) {
      correction[k] = 0.0;
      for (int q = 0; q < 6; ++q) correction[k] += written[6 * q + k] * combination[q];
    }
    bool nearer = false;
    for (int halving = 0; halving <= 4 && !nearer; ++halving) {
      double next[6], nextAt[6], nextDifference[6];
      for (int k = 0; k < 6; ++k) next[k] = elements[k] + std::ldexp(correction[k], -halving);
      TYPE_TLE candidate = found;
      if (!storeMeanElements(next, candidate) || !predicted(candidate, nextAt, nextDifference) ||
          !(distanceBetween(nextAt, state) < distance))
        continue;
      nearer = true;
      found = candidate;
      distance = distanceBetween(nextAt, state);
      for (int k = 0; k < 6; ++k) {
        at[k] = nextAt[k];
        difference[k] = nextDifference[k];
      }
    }
    if (!nearer) break;
  }
  // The half diagonal of the lines' last digits there: how far the state
  // may lie from the reference's when the elements are only rounded to
  // their fields (one step in the eccentricity's seventh decimal and in the
  // fourth decimal of each angle, in degrees).
  double cell = 0.0;
  for (int q = 0; q < 5; ++q) {
    TYPE_TLE stepped = found;
    double* field[5] = {&stepped.eccentricity, &stepped.inclination, &stepped.raan,
                        &stepped.argPerigee, &stepped.meanAnomaly};
    *field[q] += q == 0 ? 1e-7 : 1e-4 * DEG_TO_RAD;
    TLE_formatLines(stepped);
    double steppedAt[6], ignored[6];
    if (!predicted(stepped, steppedAt, ignored)) return kNowhere;
    cell += std::pow(distanceBetween(steppedAt, at), 2);
  }
  cell = 0.5 * std::sqrt(cell);
  return cell > 0.0 ? distance / cell : kNowhere;
}

// The RMS that the check fit reaches: a fit in non-singular parameters from
// the start taken from the reference alone. Not-a-number when there is no
// start, or when it does not reproduce the reference's state to within
// kStartCells half diagonals of the cell of the lines' last digits: SGP4 is
// not smooth there (its lunisolar terms near i = 0) or Newton's method found
// no way through it.
double checkFitRms(FitProblem& problem, const TYPE_TLE& record) {
  TYPE_TLE start;
  if (!(startFromReference(problem, record, start) <= kStartCells)) return kNotANumber;
  return runCorrections(problem, Parameters::kNonsingular, start, TLE_FIT_MAX_CORRECTIONS, false)
      .bestRms;
}

}  // namespace

double TLE_rms(int n, const double* values, double& result) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += values[i] * values[i];
  result = n > 0 ? std::sqrt(sum / n) : std::numeric_limits<double>::quiet_NaN();
  return result;
}

TleFitResult TLE_fitToEph(TYPE_TLE& record, int nT, const Matrix& reference,
                          int maxCorrections) {
  TleFitResult result;
  maxCorrections = std::max(1, std::min(maxCorrections, TLE_FIT_MAX_CORRECTIONS));
  if (nT < 1 || reference.rows < nT || reference.cols < 7) {
    printLine("ERROR: TLE_fitToEph needs at least one reference row of 7 columns (nT = " +
              std::to_string(nT) + ", reference " + std::to_string(reference.rows) + " x " +
              std::to_string(reference.cols) + ")");
    result.status = TLE_FIT_BAD_INPUT;
    return result;
  }
  FitProblem problem(nT, reference, record.bstar >= 1.0e-7 ? 7 : 6);
  const TYPE_TLE entry = trialOf(record);
  const CorrectionRun run = runCorrections(problem, Parameters::kElements, record,
                                           maxCorrections, true);
  result.corrections = run.corrections;
  if (run.status != 0) {
    // The record keeps the elements of the last completed correction and
    // its eph as it was at entry.
    result.status = run.status;
    result.rms = run.rms;
    return result;
  }
  record = run.best;
  result.rms = run.bestRms;
  if (!(run.bestRms <= kRmsTest)) {
    result.checkRms = checkFitRms(problem, entry);
    const double ratio = run.bestRms / result.checkRms;
    if (!(ratio <= kCheckRatio && ratio * kCheckRatio >= 1.0)) {
      result.status = TLE_FIT_NOT_CONVERGED;
      const std::string compared =
          std::isnan(result.checkRms)
              ? "no fit from the reference's own state to compare with"
              : "a fit from the reference's own state reaches an RMS of " +
                    trimString(formatRecord("(ES10.3)", {result.checkRms}));
      printLine("WARNING: TLE_fitToEph: object " + std::to_string(record.catalogueNumber) + ": " +
                compared + "; the elements with the lowest RMS (" +
                trimString(formatRecord("(ES10.3)", {run.bestRms})) + ") are kept");
    }
  }
  return result;
}

void TLE_find(int n, const std::vector<TYPE_TLE>& records, int catalogueNumber,
              TYPE_TLE& result, int& found) {
  result = TYPE_TLE{};
  n = std::min(n, static_cast<int>(records.size()));
  for (int i = 0; i < n; ++i) {
    if (records[static_cast<std::size_t>(i)].catalogueNumber == catalogueNumber) {
      result = records[static_cast<std::size_t>(i)];
      found = 1;
      return;
    }
  }
  found = 0;
  if (warnings()) {
    printFree({"WARNING @subroutine TLE_find"});
    printFree({"cannot find this TLE object! NORAD ID = ", catalogueNumber});
  }
  if (messageSettings().stopAfterWarning) stopProcess(kExitFailure);
}

void TLE_findString(int n, const std::vector<TYPE_TLE>& records, const std::string& text,
                    int& count, std::vector<TYPE_TLE>& selection, int* found) {
  selection.assign(kTleSelectionSize, TYPE_TLE{});
  count = 0;
  const std::string wanted = trimRight(text);
  n = std::min(n, static_cast<int>(records.size()));
  for (int i = 0; i < n; ++i) {
    const TYPE_TLE& record = records[static_cast<std::size_t>(i)];
    if (!containsIgnoreCase(wanted, record.name)) continue;
    if (count == kTleSelectionSize) {
      if (warnings()) {
        printFree({"Warning @subroutine TLE_findString"});
        printFree({"objects are exceed maximum 10000!"});
      }
      if (found) *found = 1;
      return;
    }
    selection[static_cast<std::size_t>(count++)] = record;
  }
  if (found) *found = count != 0 ? 1 : 0;
}

void TLE_orbitClass(const TYPE_TLE& record, int& orbitClass) {
  const double a = record.semiMajorAxis, e = record.eccentricity, i = record.inclination;
  if (a <= 1.0783928057479737)
    orbitClass = 1;
  else if (a <= 1.313571222991895)
    orbitClass = 2;
  else if (a < 6.487496402358162)
    orbitClass = e < 0.1 ? 3 : 4;
  else
    orbitClass = i < 0.17453292519943295 ? 5 : 6;
}

void TLE_findType(int n, const std::vector<TYPE_TLE>& records, const std::string& keyword,
                  int& count, std::vector<TYPE_TLE>& selection, int& found) {
  selection.assign(kTleSelectionSize, TYPE_TLE{});
  count = 0;
  found = 0;
  const std::string given = trimRight(keyword);
  const std::string type = f2lo(given);
  const std::vector<std::string> known = {"leo", "cmeo", "emeo", "gso", "geo",
                                          "heo", "sso", "gto", "gyo"};
  bool isKnown = false;
  for (const std::string& k : known) isKnown = isKnown || k == type;
  if (!isKnown && warnings()) {
    printFree({"Warning @subroutine TLE_findType."});
    printFree({"unknown type: ", given});
  }

  auto selected = [&type](const TYPE_TLE& r) {
    const double a = r.semiMajorAxis, e = r.eccentricity;
    const double aKm = a * kEarthRadiusKm;
    const double inclinationDeg = r.inclination * 57.29577951308232;
    if (type == "geo") return e <= 0.05 && aKm >= 41000.0 && aKm <= 43000.0 && inclinationDeg <= 3.0;
    if (type == "sso") {
      if (e > 0.05) return false;
      const double semiLatus = a * (1.0 - e * e);
      const double cosine = -0.09892035582314777 * semiLatus * semiLatus * std::pow(a, 1.5);
      if (!(cosine >= -1.0 && cosine <= 1.0)) return false;
      return std::fabs(r.inclination - std::acos(cosine)) * 57.29577951308232 <= 1.0;
    }
    if (type == "gto") {
      const double perigee = (1.0 - e) * aKm - kEarthRadiusKm;
      const double apogee = (1.0 + e) * aKm - kEarthRadiusKm;
      return perigee < 3000.0 && apogee >= 33000.0 && apogee <= 39000.0;
    }
    if (type == "gyo") return aKm >= 42800.0 && aKm < 46000.0 && e <= 0.01;
    return false;
  };

  if (type == "geo" || type == "sso" || type == "gto" || type == "gyo") {
    n = std::min(n, static_cast<int>(records.size()));
    for (int i = 0; i < n; ++i) {
      const TYPE_TLE& record = records[static_cast<std::size_t>(i)];
      if (!selected(record)) continue;
      if (count == kTleSelectionSize) {
        if (warnings()) {
          printFree({"Warning @subroutine TLE_findType."});
          printFree({"objects are exceed maximum 10000!"});
        }
        found = 1;
        return;
      }
      selection[static_cast<std::size_t>(count++)] = record;
    }
  }
  if (count != 0) {
    found = 1;
    return;
  }
  if (warnings()) {
    printFree({"Warning @subroutine TLE_findType."});
    printFree({"no object found. type:", given});
  }
}

}  // namespace astro

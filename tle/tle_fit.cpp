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
#include "tle/sgp4_tle.h"
#include "tle/tle.h"

namespace astro {

namespace {

constexpr double kEarthRadiusKm = DU;
constexpr int kMaxParameters = 7;
constexpr double kSteps[kMaxParameters] = {1e-4, 1e-5, 1e-4, 1e-4, 1e-4, 1e-4, 1e-3};

void loadParameters(const TYPE_TLE& record, double x[kMaxParameters]) {
  x[0] = record.meanMotion;
  x[1] = record.eccentricity;
  x[2] = record.inclination;
  x[3] = record.raan;
  x[4] = record.argPerigee;
  x[5] = record.meanAnomaly;
  x[6] = record.bstar;
}

void storeParameters(const double x[kMaxParameters], TYPE_TLE& record) {
  record.meanMotion = x[0];
  record.eccentricity = x[1];
  record.inclination = x[2];
  record.raan = x[3];
  record.argPerigee = x[4];
  record.meanAnomaly = x[5];
  record.bstar = x[6];
}

// A copy of the record without its ephemeris, for one prediction.
TYPE_TLE trialOf(const TYPE_TLE& record) {
  TYPE_TLE trial;
  trial = record;
  trial.eph.reset();
  return trial;
}

bool warnings() { return messageSettings().printWarnings; }

constexpr double kRmsTest = 1.0e-5;
// A fit has settled at its least-squares minimum when the correction solved
// for at its last partials would move the predicted states by at most this
// much (RMS, canonical units) and the correction applied changed the RMS by
// no more: 1e-4 deg, the last digit of the element lines' angles, in
// radians (11 m at one Earth radius). Against references that SGP4 cannot
// reproduce (a day of numerically integrated low orbits, or SGP4 states with
// 100 m of noise) the last correction asks for at most 1.1e-6; near-
// geostationary fits stalled 1 km or more from their own SGP4 states ask
// for 3.0e-6 and more.
constexpr double kSettledChange = 1.745e-6;
constexpr int kMaxRetries = 7;          // damped corrections tried after one that failed
constexpr double kFirstDamping = 1e-3;  // then ten times more at each retry
constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();

// The fitted parameters as the record's element lines hold them (rounded to
// their fields); the record's own values where a line does not read.
void writtenParameters(const TYPE_TLE& record, double x[kMaxParameters]) {
  loadParameters(record, x);
  TleLineFields fields;
  std::string fault;
  if (!readTleLineFields(record.line1, record.line2, fields, fault)) return;
  x[0] = fields.meanMotionRevPerDay * kRevPerDayToRadPerMin;
  x[1] = fields.eccentricity;
  x[2] = fields.inclinationDeg * DEG_TO_RAD;
  x[3] = fields.nodeDeg * DEG_TO_RAD;
  x[4] = fields.argPerigeeDeg * DEG_TO_RAD;
  x[5] = fields.meanAnomalyDeg * DEG_TO_RAD;
  x[6] = fields.bstarMantissa * std::pow(10.0, fields.bstarPower);
}

// The step of parameter q that the perturbed record's lines carry beyond the
// written values (angles taken the short way round); the nominal step when
// the lines do not show one.
double writtenStep(int q, const double written[kMaxParameters], const TYPE_TLE& perturbed) {
  double moved[kMaxParameters];
  writtenParameters(perturbed, moved);
  double step = moved[q] - written[q];
  if (q >= 3 && q <= 5) step = std::remainder(step, TWO_PI);
  if (!(std::fabs(step) > 0.0) || !std::isfinite(step)) step = kSteps[q];
  return step;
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
  const int p = record.bstar >= 1.0e-7 ? 7 : 6;
  double x[kMaxParameters];
  loadParameters(record, x);
  std::vector<double> times(static_cast<std::size_t>(nT));
  for (int j = 0; j < nT; ++j) times[static_cast<std::size_t>(j)] = reference(j, 0);

  const int m = 6 * nT;
  std::vector<double> residual(static_cast<std::size_t>(m));
  std::vector<double> base(static_cast<std::size_t>(m));
  std::vector<double> design(static_cast<std::size_t>(m) * kMaxParameters);
  std::vector<TYPE_TLE> trial(1);

  // The states of a prediction in residual order; the prediction's status,
  // or TLE_PREDICTION_FAILED when it did not give every row.
  auto predict = [&](const TYPE_TLE& elements, double* states) {
    trial[0] = trialOf(elements);
    const int status = TLE_orbitPrediction(1, trial, nT, times, TLE_FRAME_INERTIAL, false, false);
    if (status != 0 || !trial[0].eph || trial[0].eph->rows != nT)
      return status != 0 ? status : TLE_PREDICTION_FAILED;
    const Matrix& eph = *trial[0].eph;
    for (int j = 0; j < nT; ++j)
      for (int k = 0; k < 6; ++k) states[6 * j + k] = eph(j, 1 + k);
    return 0;
  };
  // The residuals of the states in base against the reference, and their RMS.
  auto residualRms = [&]() {
    double sum = 0.0;
    for (int j = 0; j < nT; ++j)
      for (int k = 0; k < 6; ++k) {
        const double r = reference(j, 1 + k) - base[static_cast<std::size_t>(6 * j + k)];
        residual[static_cast<std::size_t>(6 * j + k)] = r;
        sum += r * r;
      }
    return std::sqrt(sum / m);
  };
  // The record's eph is its own until the fit ends normally; a fit that
  // fails gives it back with the record's elements and their RMS.
  std::optional<Matrix> entryEph = std::move(record.eph);
  double rms = kNotANumber;
  auto failed = [&](int status) {
    record.eph = std::move(entryEph);
    result.status = status;
    result.rms = rms;
    return result;
  };

  if (const int status = predict(record, base.data())) return failed(status);
  rms = residualRms();
  // The elements with the lowest RMS met (a not-a-number RMS is never the
  // lowest): the record at entry until a prediction has done better.
  TYPE_TLE best = trialOf(record);
  double bestRms = rms;

  bool testMet = false;
  bool rose = false;     // the last correction raised the RMS
  bool settled = false;  // the last correction found the least-squares minimum
  for (int iteration = 0;; ++iteration) {
    double delta[kMaxParameters] = {0, 0, 0, 0, 0, 0, 0};
    // Each perturbed set reaches the prediction through its element lines,
    // rounded to their fields: its column is divided by the step the lines
    // actually carry, not by the nominal one (near e = 0 the rounding of a
    // nominal step would be amplified into the correction).
    double written[kMaxParameters];
    writtenParameters(record, written);
    for (int q = 0; q < p; ++q) {
      double perturbed[kMaxParameters];
      for (int k = 0; k < kMaxParameters; ++k) perturbed[k] = x[k];
      perturbed[q] = x[q] + kSteps[q];
      TYPE_TLE elements = trialOf(record);
      storeParameters(perturbed, elements);
      TLE_formatLines(elements);
      const double step = writtenStep(q, written, elements);
      double* column = design.data() + static_cast<std::size_t>(q) * m;
      if (const int status = predict(elements, column)) return failed(status);
      for (int i = 0; i < m; ++i)
        column[i] = (column[i] - base[static_cast<std::size_t>(i)]) / step;
    }

    if (!solveLeastSquares(m, p, design.data(), residual.data(), delta)) {
      printLine("ERROR: TLE_fitToEph: the normal matrix is singular; the last elements are kept");
      return failed(TLE_FIT_SINGULAR);
    }
    const std::vector<double> residualBefore = residual;
    // What the correction would gain by the linear model: the square root of
    // the drop in the mean square residual that it promises.
    double linearSum = 0.0;
    for (int i = 0; i < m; ++i) {
      double r = residual[static_cast<std::size_t>(i)];
      for (int q = 0; q < p; ++q) r -= design[static_cast<std::size_t>(q) * m + i] * delta[q];
      linearSum += r * r;
    }
    const double promised = std::sqrt(std::max(0.0, rms * rms - linearSum / m));
    double norm = 0.0;
    for (double d : delta) norm += d * d;
    norm = std::sqrt(norm);
    testMet = norm <= 1.0e-6 || rms <= kRmsTest;

    // The correction. When it raises the RMS, or its prediction fails, it is
    // computed again from the same partials with the normal equations' diagonal
    // raised by 1e-3, 1e-2, ... 1e3 times itself: the linear model holds only
    // near the elements, and around e = 0 and i = 0 (where the node, the
    // perigee and the anomaly nearly share one direction) that region is
    // small. The last retry is taken as it is; a prediction that still fails
    // ends the fit with the elements before it.
    double corrected[kMaxParameters];
    const double rmsBefore = rms;
    TYPE_TLE candidate;
    double lambda = 0.0;
    for (int retry = 0;; ++retry) {
      if (retry > 0) {
        lambda = lambda == 0.0 ? kFirstDamping : lambda * 10.0;
        // The undamped problem was solvable, so a damped one is too.
        solveLeastSquares(m, p, design.data(), residualBefore.data(), delta, lambda);
      }
      for (int k = 0; k < kMaxParameters; ++k) corrected[k] = x[k] + delta[k];
      if (corrected[1] < 0.0) corrected[1] = 1.0e-10;
      candidate = trialOf(record);
      storeParameters(corrected, candidate);
      TLE_formatLines(candidate);
      const int status = predict(candidate, base.data());
      const double candidateRms = status == 0 ? residualRms() : kNotANumber;
      rose = !(candidateRms <= rms);
      if (!rose || retry == kMaxRetries) {
        if (status != 0) return failed(status);
        rms = candidateRms;
        break;
      }
    }
    // The RMS change of the correction applied, in the units of the gain.
    const double change = std::sqrt(std::fabs(rms * rms - rmsBefore * rmsBefore));
    settled = promised <= kSettledChange && change <= kSettledChange;
    for (int k = 0; k < kMaxParameters; ++k) x[k] = corrected[k];
    record = std::move(candidate);
    result.corrections = iteration + 1;
    if (rms < bestRms || std::isnan(bestRms)) {
      bestRms = rms;
      best = trialOf(record);
    }
    if (iteration == maxCorrections - 1 || testMet) break;
  }

  record = std::move(best);
  result.rms = bestRms;
  if (!(bestRms <= kRmsTest) && !(testMet && !rose) && !settled) {
    result.status = TLE_FIT_NOT_CONVERGED;
    printLine("WARNING: TLE_fitToEph: object " + std::to_string(record.catalogueNumber) +
              (rose ? ": the last correction raised the RMS" : ": no convergence in " +
              std::to_string(result.corrections) + " corrections") +
              "; the elements with the lowest RMS (" + trimString(formatRecord("(ES10.3)", {bestRms})) +
              ") are kept");
  }
  trial[0].eph.reset();
  record.eph.reset();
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

// iod/iodor.cpp
// The initial-orbit-determination problem: observations to inertial lines of
// sight, station positions, the angles-only fit and the satellite re-created
// from the solved state.
#include "iod/iodor.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/errorheap.h"
#include "core/textio.h"
#include "core/vectors.h"
#include "objects/earth_rotations.h"
#include "orbit/two_body.h"
#include "time_frames/eciecef.h"
#include "time_frames/eop.h"
#include "core/units.h"

namespace astro {

namespace {

constexpr double kSecondsToDays = 1.1574074074074073e-05;

// Inertial (J2000) unit vector of a topocentric azimuth and elevation
// (radians), through the epoch's J2000 to Earth-fixed rotation (a direction
// needs the rotation alone, not its rate).
Vec3 inertialDirection(const Mat3& eciToEcef, double lonRad, double latRad, double azimuth,
                       double elevation) {
  const Vec3 topo = {std::cos(elevation) * std::cos(azimuth),
                     std::cos(elevation) * std::sin(azimuth), std::sin(elevation)};
  Vec3 fixed{};
  topoToEcef(lonRad, latRad, topo, fixed);
  return multiplyTransposed(eciToEcef, fixed);
}

bool allFinite(const std::array<double, 6>& values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// Reference data that failed to load: a failed load of a table is named in
// one line with its file and why; any other pending error is reported. The
// failure is ended at the determination's boundary, so that a caller that
// goes on computes as before (the table's failed load stays on record).
bool referenceDataFailed(HandledErrorScope& boundary) {
  if (!errorPending()) return false;
  const TableFailure failure = referenceTableFailure();
  boundary.take(!failure.failed());
  printFree({"Error @solve_IODor: Reference data could not be loaded" +
             (failure.failed() ? ": " + describeTableFailure(failure) : std::string())});
  return true;
}

// The UTC label of the epoch: the observation at the epoch's MJD when there
// is one (a label inside a leap second shares its MJD with the next day's
// first second), else the date of that MJD.
TYPE_T epochAsObserved(double epoch, const std::vector<TYPE_T>& times, int n) {
  for (int i = 0; i < n; ++i)
    if (times[static_cast<std::size_t>(i)].mjd == epoch &&
        times[static_cast<std::size_t>(i)].tType == TTYPE_UTC)
      return times[static_cast<std::size_t>(i)];
  return timeFromMJD(epoch);
}

// RMS (arcseconds) of the residuals (radians) of the observations not left out.
double rmsArcsec(const std::vector<double>& residual, const std::vector<int>& leftOut) {
  std::vector<bool> out(residual.size(), false);
  for (const int i : leftOut) out[static_cast<std::size_t>(i)] = true;
  double sum = 0.0;
  std::size_t used = 0;
  for (std::size_t i = 0; i < residual.size(); ++i) {
    if (out[i]) continue;
    sum += residual[i] * residual[i];
    ++used;
  }
  return used > 0 ? std::sqrt(sum / static_cast<double>(used)) * RAD_TO_ARCSEC : 0.0;
}

// The residual RMS of all observations and the largest residual, with its
// observation (from 1).
void reportResiduals(const std::vector<double>& residual) {
  if (residual.empty()) return;
  const auto worst = std::max_element(residual.begin(), residual.end());
  printFree({"Residual RMS: " + formatF(rmsArcsec(residual, {}), 0, 3) +
             " arcsec, largest residual: " + formatF(*worst * RAD_TO_ARCSEC, 0, 3) +
             " arcsec on observation " +
             formatI(static_cast<long long>(worst - residual.begin()) + 1, 0)});
}

}  // namespace

IodorState& iodorState() {
  static IodorState state;
  return state;
}

void resetIodor() {
  iodorState() = IodorState();
}

void TYPE_IODOR::init_IODor(double epochMjd, const TYPE_STATION& stationIn,
                            const TYPE_SATELLITE& satelliteIn, const TYPE_ACCESS& accessIn) {
  epoch = epochMjd;
  station = stationIn;
  satellite = satelliteIn;
  access = accessIn;
  dataUsed = -1;
  outliers.clear();
  outliersJudged = false;
  outlierResidualArcsec.clear();
  residualRmsArcsec = -1.0;
}

TYPE_SATELLITE placeholderSatellite_IODor() {
  TYPE_SATELLITE satellite;
  TYPE_T placeholderEpoch;  // UTC
  placeholderEpoch.setMJD(60000.0);
  TYPE_SATELLITE::InitArgs args;
  args.id = 1;
  args.name = "Target Satellite";
  args.eleType = 1;
  args.propagator = "two-body";
  satellite.sat_init(placeholderEpoch, {1.2, 0.001, 0.7853981633974483, 0.0, 0.0, 0.0}, args);
  return satellite;
}

void sortObservations(TYPE_ACCESS& record) {
  const std::size_t count =
      std::min(static_cast<std::size_t>(std::max(record.nData, 0)), record.time.size());
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), 0);
  auto earlier = [&record](std::size_t a, std::size_t b) {
    return elapsedDays(record.time[a], record.time[b]) < 0.0;
  };
  if (std::is_sorted(order.begin(), order.end(), earlier)) return;
  std::stable_sort(order.begin(), order.end(), earlier);
  std::vector<TYPE_T> times(count);
  Matrix values = record.data;
  const int rows = std::min(static_cast<int>(count), record.data.rows);
  for (std::size_t i = 0; i < count; ++i) {
    times[i] = record.time[order[i]];
    if (static_cast<int>(order[i]) < rows && static_cast<int>(i) < rows) {
      for (int column = 0; column < record.data.cols; ++column) {
        values(static_cast<int>(i), column) = record.data(static_cast<int>(order[i]), column);
      }
    }
  }
  std::copy(times.begin(), times.end(), record.time.begin());
  record.data = values;
}

bool TYPE_IODOR::solve_IODor() {
  IodorState& component = iodorState();
  // An error pending at the call is the caller's: the routines below would
  // stack their codes on its calling chain, so nothing is determined under it.
  if (errorPending()) {
    printFree({"Error @solve_IODor: error " + formatI(errorCode(), 0) +
               " is pending from before the call; nothing is determined"});
    return false;
  }
  HandledErrorScope boundary;

  // 1. Observations in use.
  outliers.clear();
  outliersJudged = false;
  outlierResidualArcsec.clear();
  residualRmsArcsec = -1.0;
  if (access.nData < 1 || access.time.empty()) {
    printFree({"Error @solve_IODor: No observation data available"});
    return false;
  }
  sortObservations(access);
  int n = std::min(access.nData, static_cast<int>(access.time.size()));

  // 2. Data span: keep what lies within maxDataSpan of the first observation.
  const double span = elapsedDays(access.time[n - 1], access.time[0]);
  const double limit = maxDataSpan * kSecondsToDays;
  if (span > limit) {
    printFree({"Warning @solve_IODor: Data span exceeds maximum allowed length"});
    printFree({"Data span: ", span * 86400.0, " seconds"});
    printFree({"Maximum allowed: ", maxDataSpan, " seconds"});
    int kept = 0;
    while (kept < n && !(elapsedDays(access.time[kept], access.time[0]) > limit)) ++kept;
    n = kept;
  }
  dataUsed = n;

  // 3-4. Work arrays and the station's inertial positions.
  std::vector<double> t(n), alpha(n), delta(n), X(n), Y(n), Z(n);
  TYPE_TIMESERIES series;
  series.epochs.assign(access.time.begin(), access.time.begin() + n);
  series.nEpoch = n;
  series.tStart = access.time[0];
  series.tEnd = access.time[n - 1];
  // The Earth-orientation and leap-second tables load first: one failed load
  // ends the determination at once.
  loadReferenceTables();
  if (referenceDataFailed(boundary)) return false;
  // The fit's times are elapsed time from the epoch: MJDs on the epoch's UTC,
  // counting the leap seconds inserted since.
  const TYPE_T epochLabel = epochAsObserved(epoch, access.time, n);
  for (int i = 0; i < n; ++i) t[i] = uniformMJD(access.time[i], epochLabel);
  // One resolved instant per epoch serves the station's positions and the
  // lines of sight; a station without a position is refused by generateEph
  // before any epoch is resolved, as before.
  EarthRotations rotations;
  const Vec3& fixed = station.posECEF;
  if (fixed[0] * fixed[0] + fixed[1] * fixed[1] + fixed[2] * fixed[2] != 0.0 &&
      !resolveEarthRotations(series, rotations)) {
    referenceDataFailed(boundary);
    return false;
  }
  if (!station.generateEph(series, rotations) || static_cast<int>(station.eph.size()) < n) {
    printFree({"Error @solve_IODor: Station positions are not available"});
    return false;
  }
  if (referenceDataFailed(boundary)) return false;
  for (int i = 0; i < n; ++i) {
    X[i] = station.eph[i][0];
    Y[i] = station.eph[i][1];
    Z[i] = station.eph[i][2];
  }

  // 5. Lines of sight.
  if (access.obsType == OBS_ALPHA_DELTA || access.obsType == OBS_AZIMUTH_ELEVATION) {
    if (access.data.rows < n || access.data.cols < 2) {
      printFree({"Error @solve_IODor: Observation values are missing"});
      return false;
    }
  }
  if (access.obsType == OBS_ALPHA_DELTA) {
    for (int i = 0; i < n; ++i) {
      alpha[i] = access.data(i, 0);
      delta[i] = access.data(i, 1);
    }
  } else if (access.obsType == OBS_AZIMUTH_ELEVATION) {
    const double lonRad = station.lon * DEG_TO_RAD;
    const double latRad = station.lat * DEG_TO_RAD;
    for (int i = 0; i < n; ++i) {
      const Vec3 w = inertialDirection(rotations.eciToEcef[static_cast<std::size_t>(i)], lonRad,
                                       latRad, access.data(i, 0), access.data(i, 1));
      delta[i] = std::asin(std::max(-1.0, std::min(1.0, w[2])));
      getPlaneAngle(w[1], w[0], alpha[i]);
    }
    if (referenceDataFailed(boundary)) return false;
  } else if (access.obsType == OBS_RANGE_RANGE_RATE) {
    printFree({"Error @solve_IODor: Range and Range-Rate data not yet implemented"});
    return false;
  } else {
    printFree({"Error @solve_IODor: Unsupported observation type"});
    return false;
  }

  // 6. At least three lines of sight.
  if (n < 3) {
    printFree({"Error @solve_IODor: Insufficient valid observations"});
    printFree({"Valid observations: ", n});
    printFree({"Minimum required: 3"});
    return false;
  }

  // 7. The fit, leaving out gross outliers.
  IodFitVerdict verdict;
  std::vector<int> leftOut;
  std::vector<double> residual;
  const int result = solveLeavingOutOutliers_IODor(n, *this, t, alpha, delta, X, Y, Z,
                                                   component.solvedState, leftOut, residual,
                                                   component.outlierRule, &verdict);
  if (referenceDataFailed(boundary)) return false;
  if (result == kIodTooManyOutliers) {
    const int most = n / kIodOutlierShare;
    if (most > 0) {
      printFree({"Error @solve_IODor: Too many outliers: no orbit fits the observations when "
                 "at most " +
                 formatI(most, 0) + " of " + formatI(n, 0) + " are left out"});
    } else {
      printFree({"Error @solve_IODor: Outlier: no orbit fits all " + formatI(n, 0) +
                 " observations, and none of fewer than " + formatI(kIodOutlierShare, 0) +
                 " may be left out"});
    }
    reportResiduals(residual);
    return false;
  }
  if (result == kIodSingularSolve) {
    printFree({"Error @solve_IODor: failed to inverse a matrix as it's singular."});
    printFree({"Error @solve_IODor: Singular normal matrix in the least-squares fit"});
    return false;
  }
  if (result == kIodNoConvergence) {
    printFree({"Error @solve_IODor: No convergence within 50 iterations"});
    return false;
  }
  if (!leftOut.empty()) {
    printFree({"Warning @solve_IODor: Outliers left out of the fit: " +
               formatI(static_cast<long long>(leftOut.size()), 0)});
  }

  // The solved state must be a finite elliptic orbit above the Earth's surface.
  const std::array<double, 6>& pv = component.solvedState;
  const double radius = std::sqrt(pv[0] * pv[0] + pv[1] * pv[1] + pv[2] * pv[2]);
  const double speed2 = pv[3] * pv[3] + pv[4] * pv[4] + pv[5] * pv[5];
  if (!allFinite(pv) || !(2.0 / radius - speed2 > 0.0)) {
    printFree({"Error @solve_IODor: The solved state is not an elliptic orbit"});
    return false;
  }
  if (radius < 1.0) {
    printFree({"Error @solve_IODor: The solved position lies inside the Earth"});
    printFormatted("(A,F12.3,A)", {" Geocentric distance: ", radius * 6378.1363, " km"});
    return false;
  }

  // Each line of sight is a ray from the station: a satellite behind the
  // station on any observation the fit used is not what was observed.
  const int behind =
      observationBehindStation_IODor(n, *this, t, alpha, delta, X, Y, Z, pv, leftOut);
  if (behind >= 0) {
    printFree({"Error @solve_IODor: The solved orbit lies behind the station on observation " +
               formatI(behind + 1, 0)});
    return false;
  }

  // 8. Keplerian elements, then kilometres and degrees.
  std::array<double, 6> kepler{};
  if (!pvToKepler(pv.data(), kepler.data()) || !allFinite(kepler)) {
    printFree({"Error @solve_IODor: The solved state is not an elliptic orbit"});
    return false;
  }
  // A satellite that was observed orbits above the Earth's surface.
  const double perigeeAltitude = kepler[0] * DU * (1.0 - kepler[1]) - DU;
  if (!(perigeeAltitude >= 0.0)) {
    printFree({"Error @solve_IODor: The solved orbit's perigee lies below the Earth's surface"});
    printFormatted("(A,F12.3,A)", {" Perigee altitude: ", perigeeAltitude, " km"});
    return false;
  }
  // Residuals that share an error far beyond their scatter from one
  // observation to the next, or about the line through the observations on
  // either side: no orbit fits what was observed.
  if (verdict.noFit) {
    const double times = verdict.remainderArcsec / verdict.scatterArcsec;
    printFree({"Error @solve_IODor: No orbit fits the observations: their residuals lie " +
               formatF(times, 0, 1) +
               (verdict.bends ? " times beyond their scatter about the line through the "
                                "observations on either side"
                              : " times beyond their scatter from one observation to the next")});
    reportResiduals(residual);
    return false;
  }
  component.solvedKepler = kepler;
  std::array<double, 6> keplerKmDeg{};
  restoreKepler(kepler.data(), keplerKmDeg.data());

  outliers = leftOut;
  outliersJudged = verdict.judged;
  outlierResidualArcsec.clear();
  for (const int i : leftOut) {
    outlierResidualArcsec.push_back(residual[static_cast<std::size_t>(i)] * RAD_TO_ARCSEC);
  }
  residualRmsArcsec = rmsArcsec(residual, leftOut);

  // 9-10. The satellite re-created at the epoch.
  TYPE_T satelliteEpoch;
  satelliteEpoch.tType = 1;
  satelliteEpoch.day = std::trunc(epoch);
  satelliteEpoch.sec = (epoch - satelliteEpoch.day) * 86400.0;
  satelliteEpoch.mjd = epoch;
  if (inLeapSecond(epochLabel)) satelliteEpoch = epochLabel;
  TYPE_SATELLITE::InitArgs args;
  args.id = satellite.id;
  args.name = satellite.name;
  args.eleType = 1;
  satellite.sat_init(satelliteEpoch, keplerKmDeg, args);
  return true;
}

}  // namespace astro

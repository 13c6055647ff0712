// objects/access_simulation.cpp
#include "objects/access_simulation.h"

#include <cmath>

#include "core/textio.h"
#include "core/units.h"
#include "core/vectors.h"
#include "orbit/atmosphere.h"
#include "orbit/planets.h"
#include "orbit/srp.h"
#include "time_frames/eciecef.h"

namespace astro {

// Simulates the noise-free observations of an access. calObsData checks the ends an access names
// and hands it to one of three routines, for a station, a satellite or no observer. Each routine
// walks the epochs of the series, takes the target's state from its ephemeris and writes one row
// per kept epoch into a Collector. Only the Collector's finish writes to the access, so a return
// before it leaves the access as it was. The switches are one static object shared by the whole
// process; the station and satellite routines read them through a reference.
AccessSwitches& accessSwitches() {
  static AccessSwitches switches;
  return switches;
}

void resetAccessSwitches() {
  // Assigns into the same static object, so references obtained earlier stay valid and see the
  // defaults.
  accessSwitches() = AccessSwitches();
}

namespace {

// Body codes in the numbering planetsPV takes for its centre and its target.
constexpr int kBodyEarth = 3;
constexpr int kBodyMoon = 10;
constexpr int kBodySun = 11;

Vec3 positionOf(const std::array<double, 6>& state) {
  return {state[0], state[1], state[2]};
}
Vec3 velocityOf(const std::array<double, 6>& state) {
  return {state[3], state[4], state[5]};
}

Vec3 difference(const Vec3& a, const Vec3& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

// Right ascension in [0, 2 pi) and declination of a line of sight; a line
// along the polar axis has right ascension 0.
void rightAscensionDeclination(const Vec3& rho, double& ra, double& dec) {
  // Needs a nonzero rho, as the range is a divisor. For rho = (0, 1, 1) the declination is asin(1
  // / 1.414) = pi/4, h is 1 and the right ascension pi/2.
  const double range = norm(rho);
  dec = std::asin(rho[2] / range);
  const double h = std::sqrt(rho[0] * rho[0] + rho[1] * rho[1]);
  ra = 0.0;
  if (h > 0.0) getPlaneAngle(rho[1] / h, rho[0] / h, ra);
}

// Position of a body about the Earth (Earth radii) at the epoch converted to
// terrestrial time.
Vec3 bodyPosition(const TYPE_T& t, int body) {
  // Works on a copy, because t is const and the conversion changes its object in place.
  TYPE_T tt = t;
  tt.toTDT();
  double pv[6];
  planetsPV(tt.mjd, kBodyEarth, body, pv);
  // Scaled from km to Earth radii, the unit of the r and R it is later differenced with.
  return {pv[0] * KM_TO_DU, pv[1] * KM_TO_DU, pv[2] * KM_TO_DU};
}

// True when the body at B is less than the angle (degrees) away from the
// line of sight from R to r.
bool nearBody(const Vec3& r, const Vec3& R, const Vec3& B, double angleDeg) {
  // Compares cosines instead of angles, which saves an acos: the cosine falls as the angle grows,
  // so "nearer than" becomes "greater than". With a limit of 10 degrees (0.985), a body 5 degrees
  // off (0.996) is near; one exactly at the limit is not.
  const Vec3 a = difference(r, R);
  const Vec3 b = difference(B, R);
  return std::cos(angleDeg * DEG_TO_RAD) < dotProduct(a, b) / (norm(a) * norm(b));
}

// True when the segment from R to r passes within the grazing radius of the
// Earth's centre.
bool earthBlocks(const Vec3& r, const Vec3& R) {
  const Vec3 d = difference(r, R);
  const double length2 = dotProduct(d, d);
  double s = 0.0;
  if (length2 > 0.0) {
    // The s that minimises |R + s d|. Clamping it to 0..1 keeps the point between the two ends.
    // For R = (2, 0, 0) and r = (-2, 0, 0), s is 8/16 = 0.5 and the point is the centre, so
    // blocked; for r = (3, 0, 0), s is -2, clamped to 0, and the point is R at distance 2, so
    // clear.
    s = -dotProduct(R, d) / length2;
    if (s < 0.0) s = 0.0;
    if (s > 1.0) s = 1.0;
  }
  const Vec3 closest{R[0] + s * d[0], R[1] + s * d[1], R[2] + s * d[2]};
  return norm(closest) < kGrazingRadius;
}

// Range and range rate of the target (r, v) from the observer (R, V).
void rangeAndRate(const Vec3& r, const Vec3& v, const Vec3& R, const Vec3& V, double& range,
                  double& rate) {
  const Vec3 rho = difference(r, R);
  range = norm(rho);
  const Vec3 dv = difference(v, V);
  // The relative velocity projected on the line of sight, positive when the target recedes: rho =
  // (2, 0, 0) and dv = (0.5, 1, 0) give 0.5. The range must not be zero.
  rate = dotProduct(dv, rho) / range;
}

// Collects the kept epochs and their rows, then hands them to the access.
class Collector {
 public:
  // The capacity is the number of epochs in the series, an upper bound on the rows kept, so the
  // vectors need not grow during the loop.
  Collector(TYPE_ACCESS& access, int npe, std::size_t capacity) : access_(access), npe_(npe) {
    epochs_.reserve(capacity);
    values_.reserve(capacity * static_cast<std::size_t>(npe));
  }
  double* add(const TYPE_T& t) {
    epochs_.push_back(t);
    // The new row starts as zeros, so columns the caller does not write read 0; calObsData2 relies
    // on this for azimuth and elevation. Use the returned pointer before the next add, which may
    // move the storage once the capacity is exceeded.
    values_.resize(values_.size() + static_cast<std::size_t>(npe_), 0.0);
    return values_.data() + values_.size() - static_cast<std::size_t>(npe_);
  }
  void finish() {
    // Counted before the epochs are moved out below. The move also means a Collector is finished
    // once.
    const int k = static_cast<int>(epochs_.size());
    access_.Npe = npe_;
    access_.nData = k;
    access_.time = std::move(epochs_);
    // With no epoch kept the table stays cleared and nData is 0, so old rows cannot survive beside
    // an empty epoch list.
    access_.data.clear();
    if (k > 0) {
      access_.data.assign(k, npe_, 0.0);
      // The values lie row after row: with 4 values per epoch, row 2 column 1 is element 9.
      for (int row = 0; row < k; ++row)
        for (int col = 0; col < npe_; ++col)
          access_.data(row, col) = values_[static_cast<std::size_t>(row * npe_ + col)];
    }
  }

 private:
  TYPE_ACCESS& access_;
  int npe_;
  std::vector<TYPE_T> epochs_;
  std::vector<double> values_;
};

void refuseType(const char* routine, int obsType) {
  // A null routine leaves out the first line, as calObsData3 wants.
  if (routine != nullptr) printFree({std::string("error @subroutine ") + routine + "."});
  printFree({"invalid obsType, obsType = ", obsType});
}

}  // namespace

double lightTime(const std::array<double, 6>& target, const Vec3& R) {
  const Vec3 r = positionOf(target);
  const Vec3 v = velocityOf(target);
  // Moves the target back in a straight line from the uncorrected r, so the shifts of successive
  // passes do not add up.
  auto delay = [&](double tau) {
    const Vec3 moved{r[0] - tau * v[0] - R[0], r[1] - tau * v[1] - R[1], r[2] - tau * v[2] - R[2]};
    return norm(moved) * kInverseLightSpeed;
  };
  // The first pass takes the target as unmoved. At 6 Earth radii it gives 1.58e-4 time units; a
  // speed of 0.4 along the line then shifts the target by 6.3e-5 radii and the second pass by only
  // 1.7e-9 time units.
  const double tau1 = norm(difference(r, R)) * kInverseLightSpeed;
  const double tau2 = delay(tau1);
  return delay(tau2);
}

void lightTimeCorrection(std::array<double, 6>& target, const Vec3& R) {
  // Taken once before the loop, since lightTime reads the position the loop overwrites.
  const double tau = lightTime(target, R);
  for (std::size_t k = 0; k < 3; ++k) target[k] = target[k] - tau * target[k + 3];
}

std::array<double, 6> emissionState(const TYPE_SATELLITE& sat, const TYPE_T& t,
                                    const std::array<double, 6>& atReception, const Vec3& R) {
  // The delay is in canonical time units; TU converts it for addTime, and the minus sign steps
  // back from reception. The result can fall just before the first epoch of the ephemeris, hence
  // the extended lookup.
  const double tau = lightTime(atReception, R);
  return sat.getPVCartesianExtended(addTime(t, 0.0, -tau * TU));
}

void calObsData1(const TYPE_TIMESERIES& series, const TYPE_SATELLITE& sat,
                 const TYPE_STATION& station, TYPE_ACCESS& access, bool skipVisibility,
                 const EarthRotations* rotations) {
  const int type = access.obsType;
  const int npe = valuesPerEpoch(type);
  // A type without a row width is refused before any work is done.
  if (npe == 0) {
    refuseType("calObsData1", type);
    return;
  }
  const AccessSwitches& switches = accessSwitches();
  const std::size_t n = series.epochs.size();
  // The table is indexed by the epoch's place in the series, so one made for other epochs is
  // dropped and each rotation is computed in the loop instead.
  if (rotations != nullptr && !rotations->matches(series)) rotations = nullptr;
  const bool ownPosition = type == OBS_GNSS || type == OBS_POSITION_ONLY;
  const bool testVisibility = !skipVisibility && !ownPosition;
  // The angles cost an Earth rotation per epoch, so they are skipped when neither a test nor the
  // row needs them, as for ranges with skipVisibility.
  const bool needAngles = testVisibility || type == OBS_RADAR || type == OBS_AZIMUTH_ELEVATION;
  const double minElevation = access.minElevation * DEG_TO_RAD;
  Mat3 topo{};
  // Depends on the station alone, so it is built once before the loop.
  getTopoMatrix(station.lon * DEG_TO_RAD, station.lat * DEG_TO_RAD, topo);
  const Vec3 Rf = station.posECEF;

  Collector collector(access, npe, n);
  for (std::size_t i = 0; i < n; ++i) {
    const TYPE_T& t = series.epochs[i];
    std::array<double, 6> target = sat.getPVCartesian(t);
    const std::array<double, 6> observer = station.station_getPV(t);
    const Vec3 R = positionOf(observer);
    // A satellite's own position and velocity carry no light time.
    if (switches.lightTimeOn && !ownPosition) target = emissionState(sat, t, target, R);
    // Taken after the light-time step, so the visibility tests and the observed values use the
    // same position. The observer stays at the reception epoch.
    const Vec3 r = positionOf(target);

    double azimuth = 0.0, elevation = 0.0;
    if (needAngles) {
      Mat3 M{};
      if (rotations != nullptr)
        M = rotations->eciToEcef[i];
      else
        eciToEcefRotation(resolveInstant(t), M);
      // The line of sight in Earth-fixed axes, turned into north, east and up at the station.
      const Vec3 topocentric = multiply(topo, difference(multiply(M, r), Rf));
      const double north = topocentric[0], east = topocentric[1], up = topocentric[2];
      // North 1, east 1 and up 1.414 give a range of 2, elevation 45 degrees and azimuth 45
      // degrees, counted from north through east. Straight overhead g is 0 and the azimuth stays
      // 0.
      elevation = std::asin(up / std::sqrt(north * north + east * east + up * up));
      const double g = std::sqrt(north * north + east * east);
      if (g > 0.0) getPlaneAngle(east / g, north / g, azimuth);
    }
    if (testVisibility) {
      // Tests the geometric elevation, before refraction, so refractionOn does not change which
      // epochs are kept. A target exactly at the mask is kept.
      if (elevation < minElevation) continue;
      Vec3 sun{};
      // Fetched once for both the angle and the shadow test, and only when one of them is on;
      // otherwise the zero vector is not read.
      if (access.sunAngle > 0.0 || access.sunlitOnly) sun = bodyPosition(t, kBodySun);
      if (access.sunAngle > 0.0 && nearBody(r, R, sun, access.sunAngle)) continue;
      if (access.moonAngle > 0.0 && nearBody(r, R, bodyPosition(t, kBodyMoon), access.moonAngle))
        continue;
      if (access.sunlitOnly && in_earth_shadow(r.data(), sun.data())) continue;
    }
    // No refraction at or below the horizon, where tan E is 0 or negative.
    if (switches.refractionOn && elevation > 0.0)
      elevation = refraction_correction(elevation, kRefractionTemperature, kRefractionHumidity);

    // Added only after all tests have passed, so a skipped epoch leaves no empty row.
    double* row = collector.add(t);
    double range = 0.0, rate = 0.0;
    switch (type) {
      case OBS_ALPHA_DELTA:
        rightAscensionDeclination(difference(r, R), row[0], row[1]);
        break;
      case OBS_RADAR:
        rangeAndRate(r, velocityOf(target), R, velocityOf(observer), range, rate);
        row[0] = azimuth;
        row[1] = elevation;
        row[2] = range;
        row[3] = rate;
        break;
      case OBS_RANGE_ONLY:
        rangeAndRate(r, velocityOf(target), R, velocityOf(observer), range, rate);
        row[0] = range;
        break;
      case OBS_GNSS:
      case OBS_POSITION_ONLY:
        // The row width decides how much of the state is copied: position alone or position and
        // velocity.
        for (int k = 0; k < npe; ++k) row[k] = target[static_cast<std::size_t>(k)];
        break;
      case OBS_AZIMUTH_ELEVATION:
        row[0] = azimuth;
        row[1] = elevation;
        break;
      case OBS_RANGE_RANGE_RATE:
        rangeAndRate(r, velocityOf(target), R, velocityOf(observer), row[0], row[1]);
        break;
      default:
        // A type this routine does not compute: the access stays as it was.
        refuseType("calObsData1", type);
        return;
    }
  }
  collector.finish();
}

void calObsData2(const TYPE_TIMESERIES& series, const TYPE_SATELLITE& target,
                 const TYPE_SATELLITE& observerSatellite, TYPE_ACCESS& access,
                 bool skipVisibility) {
  const int type = access.obsType;
  // Tested before the row width so that this type gets its own warning and not the general
  // refusal.
  if (type == OBS_AZIMUTH_ELEVATION) {
    printFree({"warning @calObsData2"});
    printFree({"the Ah-type data is invalid in sat-sat access!"});
    return;
  }
  const int npe = valuesPerEpoch(type);
  if (npe == 0) {
    refuseType("calObsData2", type);
    return;
  }
  const AccessSwitches& switches = accessSwitches();
  const bool ownPosition = type == OBS_GNSS || type == OBS_POSITION_ONLY;
  const std::size_t n = series.epochs.size();
  Collector collector(access, npe, n);
  for (std::size_t i = 0; i < n; ++i) {
    const TYPE_T& t = series.epochs[i];
    std::array<double, 6> state = target.getPVCartesian(t);
    const std::array<double, 6> observer = observerSatellite.getPVCartesian(t);
    const Vec3 R = positionOf(observer);
    // Uses both positions at the reception epoch, before any light-time step. Unlike the tests of
    // calObsData1, this one also applies to types 14 and 15.
    if (switches.earthBlockageOn && !skipVisibility && earthBlocks(positionOf(state), R)) continue;
    if (switches.lightTimeOn && !ownPosition) state = emissionState(target, t, state, R);
    const Vec3 r = positionOf(state);
    double* row = collector.add(t);
    switch (type) {
      case OBS_ALPHA_DELTA:
        rightAscensionDeclination(difference(r, R), row[0], row[1]);
        break;
      case OBS_RADAR:
        // Columns 0 and 1 keep the zeros set by Collector::add.
        rangeAndRate(r, velocityOf(state), R, velocityOf(observer), row[2], row[3]);
        break;
      case OBS_RANGE_ONLY: {
        // The row holds a single value here, so the rate goes to a local; row[1] would lie beyond
        // it.
        double rate = 0.0;
        rangeAndRate(r, velocityOf(state), R, velocityOf(observer), row[0], rate);
        break;
      }
      case OBS_GNSS:
      case OBS_POSITION_ONLY:
        for (int k = 0; k < npe; ++k) row[k] = state[static_cast<std::size_t>(k)];
        break;
      case OBS_RANGE_RANGE_RATE:
        rangeAndRate(r, velocityOf(state), R, velocityOf(observer), row[0], row[1]);
        break;
      default:
        // A type this routine does not compute: the access stays as it was.
        refuseType("calObsData2", type);
        return;
    }
  }
  collector.finish();
}

void calObsData3(const TYPE_TIMESERIES& series, const TYPE_SATELLITE& sat, TYPE_ACCESS& access,
                 bool /*skipVisibility*/) {
  const int type = access.obsType;
  // Only a satellite's own state can be given without an observer.
  if (type != OBS_GNSS && type != OBS_POSITION_ONLY) {
    refuseType(nullptr, type);
    return;
  }
  const int npe = valuesPerEpoch(type);
  Collector collector(access, npe, series.epochs.size());
  // No epoch is dropped, so row i belongs to epoch i of the series.
  for (const TYPE_T& t : series.epochs) {
    const std::array<double, 6> state = sat.getPVCartesian(t);
    double* row = collector.add(t);
    for (int k = 0; k < npe; ++k) row[k] = state[static_cast<std::size_t>(k)];
  }
  collector.finish();
}

std::string objectLabel(const char* kind, int number, const std::string& name) {
  return std::string(kind) + " " + formatI(number, 0) + " (" + name + ")";
}

std::string accessUnusableReason(const TYPE_ACCESS& access, const std::vector<TYPE_SATELLITE>& sat,
                                 const std::vector<TYPE_STATION>& sta) {
  // The same object at both ends: no line of sight, and a modelled value
  // that does not depend on the orbit.
  if (access.fromType == access.toType &&
      (access.fromType == OBJ_SATELLITE || access.fromType == OBJ_STATION) &&
      access.fromIndex == access.toIndex)
    return "its observer is its own target";
  // Both ends go through the same checks, the first end first, and the first reason found is
  // returned.
  const int kinds[2] = {access.fromType, access.toType};
  const int indices[2] = {access.fromIndex, access.toIndex};
  for (int end = 0; end < 2; ++end) {
    const char* which = end == 0 ? "first" : "second";
    const int index = indices[end];
    // Numbers count from 1, so satellite 3 is sat[2]. The range test must come before the element
    // is read; a number outside the list is passed over here.
    if (kinds[end] == OBJ_SATELLITE && index >= 1 && index <= static_cast<int>(sat.size()) &&
        !sat[static_cast<std::size_t>(index - 1)].usable)
      return std::string("its ") + which + " end, " +
             objectLabel("satellite", index, sat[static_cast<std::size_t>(index - 1)].name) +
             ", could not be used";
    if (kinds[end] == OBJ_STATION && index >= 1 && index <= static_cast<int>(sta.size()) &&
        !sta[static_cast<std::size_t>(index - 1)].usable)
      return std::string("its ") + which + " end, " +
             objectLabel("station", index, sta[static_cast<std::size_t>(index - 1)].name) +
             ", could not be used";
  }
  // Comes last, so a reason that names an object wins over this general one.
  if (!access.usable) return "its record in the access list could not be used";
  return "";
}

void calObsData(TYPE_ACCESS& access, const TYPE_TIMESERIES& series, bool skipVisibility,
                const std::vector<TYPE_SATELLITE>& satellites,
                const std::vector<TYPE_STATION>& stations, const EarthRotations* rotations) {
  if (access.fromType != OBJ_SATELLITE) return;
  if (access.toType != OBJ_STATION && access.toType != OBJ_SATELLITE && access.toType != OBJ_NONE)
    return;
  auto missing = [&](const char* kind, int index) {
    printFree({"Error @calObsData: access " + access.name + " names " + kind + " " +
               formatI(index, 0) + ", which the scenario does not hold; it is not simulated."});
  };
  // Checked here because accessUnusableReason passes over numbers outside the lists; the second
  // end is checked in its own branch below for the same reason.
  if (access.fromIndex < 1 || access.fromIndex > static_cast<int>(satellites.size())) {
    missing("satellite", access.fromIndex);
    return;
  }
  const std::string unusable = accessUnusableReason(access, satellites, stations);
  if (!unusable.empty()) {
    printFree({"Error @calObsData: access " + access.name + " is not simulated: " + unusable +
               "."});
    return;
  }
  const TYPE_SATELLITE& target = satellites[static_cast<std::size_t>(access.fromIndex - 1)];
  if (access.toType == OBJ_STATION) {
    if (access.toIndex < 1 || access.toIndex > static_cast<int>(stations.size())) {
      missing("station", access.toIndex);
      return;
    }
    calObsData1(series, target, stations[static_cast<std::size_t>(access.toIndex - 1)], access,
                skipVisibility, rotations);
  } else if (access.toType == OBJ_SATELLITE) {
    if (access.toIndex < 1 || access.toIndex > static_cast<int>(satellites.size())) {
      missing("satellite", access.toIndex);
      return;
    }
    calObsData2(series, target, satellites[static_cast<std::size_t>(access.toIndex - 1)], access,
                skipVisibility);
  } else {
    calObsData3(series, target, access, skipVisibility);
  }
}

}  // namespace astro

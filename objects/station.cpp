// objects/station.cpp
#include "objects/station.h"

#include <cmath>

#include "core/process.h"
#include "core/strings.h"
#include "core/textio.h"
#include "core/units.h"
#include "objects/tabulated_state.h"
#include "time_frames/eciecef.h"

namespace astro {

namespace {

constexpr int kNameLength = 100;
constexpr double kStationDegToRad = PI / 180.0;
// R times the double-precision machine epsilon.
constexpr double kGeodeticTolerance = 1.416230754891501e-9;
// Bounds the loop in Geodetic when the tolerance is never met; the values of the last pass are
// then used as they stand.
constexpr int kGeodeticMaxPasses = 100;

}  // namespace

// An argument without a value leaves its member untouched. posECEF is recomputed just when all
// three coordinates come in the same call: a new alt passed by itself changes alt and leaves
// posECEF as it was until station_geodeticToECEF runs.
void TYPE_STATION::station_init(std::optional<int> idValue, std::optional<std::string> nameValue,
                                std::optional<double> lonValue, std::optional<double> latValue,
                                std::optional<double> altValue) {
  if (idValue) id = *idValue;
  // The cut comes before the trim, so blanks that become the tail through the cut go too.
  if (nameValue) name = trimRight(nameValue->substr(0, kNameLength));
  if (lonValue) lon = *lonValue;
  if (latValue) lat = *latValue;
  if (altValue) alt = *altValue;
  if (altValue && lonValue && latValue) station_geodeticToECEF();
}

void TYPE_STATION::station_geodeticToECEF() {
  double lambda = lon * kStationDegToRad;
  double phi = lat * kStationDegToRad;
  double h = alt * kMetresToEarthRadii;
  double sinPhi = std::sin(phi);
  double cosPhi = std::cos(phi);
  // Radius of curvature in the prime vertical, with the equatorial radius as unit: 1 at the
  // equator and 1 / sqrt(0.9933056) = 1.003364 at a pole. There the z line below gives 0.996647
  // for h = 0, the polar radius.
  double n =
      1.0 / std::sqrt(kStationOneMinusEccentricitySquared * (sinPhi * sinPhi) + cosPhi * cosPhi);
  posECEF[0] = (n + h) * cosPhi * std::cos(lambda);
  posECEF[1] = (n + h) * cosPhi * std::sin(lambda);
  posECEF[2] = (kStationOneMinusEccentricitySquared * n + h) * sinPhi;
}

// Fixed-point iteration on dz, the amount e2 * n * sinPhi by which the ellipsoid normal meets the
// polar axis on the far side of the centre. Once dz is right, the vector (x, y, z + dz) lies along
// that normal, and latitude and height follow from it directly.
void Geodetic(const std::array<double, 3>& position, double& lon, double& lat, double& height) {
  const double x = position[0];
  const double y = position[1];
  const double z = position[2];
  // At the origin distance would be 0 and sinPhi 0/0.
  if (x == 0.0 && y == 0.0 && z == 0.0) {
    printFree({"Invalid input in Geodetic constructor"});
    lon = 0.0;
    lat = 0.0;
    height = -kStationEquatorialRadiusM;
    return;
  }
  // A NaN would fail every tolerance test and run through all the passes.
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
    lon = lat = height = std::nan("");
    return;
  }
  const double radius = kStationEquatorialRadiusM;
  const double e2 = kStationEccentricitySquared;
  const double rho2 = x * x + y * y;
  // For z = 0 this guess is already exact, and the first pass ends the loop.
  double dz = e2 * z;
  double zTotal = 0.0, distance = 0.0, n = 0.0;
  for (int pass = 0; pass < kGeodeticMaxPasses; ++pass) {
    zTotal = z + dz;
    distance = std::sqrt(rho2 + zTotal * zTotal);
    double sinPhi = zTotal / distance;
    n = radius / std::sqrt(1.0 - e2 * (sinPhi * sinPhi));
    double dzNew = n * e2 * sinPhi;
    if (std::fabs(dz - dzNew) < kGeodeticTolerance) break;
    dz = dzNew;
  }
  lon = std::atan2(y, x);
  lat = std::atan2(zTotal, std::sqrt(rho2));
  // The vector from the axis along the normal has length n + height.
  height = distance - n;
}

void TYPE_STATION::station_ECEFToGeodetic() {
  std::array<double, 3> metres{posECEF[0] * kEarthRadiiToMetres, posECEF[1] * kEarthRadiiToMetres,
                               posECEF[2] * kEarthRadiiToMetres};
  double lonRad = 0.0, latRad = 0.0, height = 0.0;
  Geodetic(metres, lonRad, latRad, height);
  lon = lonRad * RAD_TO_DEG;
  lat = latRad * RAD_TO_DEG;
  alt = height;
}

bool TYPE_STATION::generateEph(const TYPE_TIMESERIES& series) {
  return generateEph(series, EarthRotations());
}

bool TYPE_STATION::generateEph(const TYPE_TIMESERIES& series, const EarthRotations& rotations) {
  // ts and tsOnUniformScale keep their old contents here; the empty eph is what makes
  // station_covers return false and station_getPV stop.
  if (posECEF[0] * posECEF[0] + posECEF[1] * posECEF[1] + posECEF[2] * posECEF[2] == 0.0) {
    printFree({"Error @subroutine generateEph"});
    printFree({"station's position is unknown."});
    eph.clear();
    return false;
  }
  ts = series;
  const std::size_t n = series.epochs.size();
  eph.assign(n, std::array<double, 6>{});
  const Vec3 zero{0.0, 0.0, 0.0};
  const bool shared = n > 0 && rotations.matches(series);
  for (std::size_t i = 0; i < n; ++i) {
    Vec3 r{}, v{};
    if (shared) {
      // The point is at rest on the Earth, so its inertial velocity comes from the rotation alone.
      ecefToEciPV(rotations.eciToEcef[i], rotations.rate[i], posECEF, zero, r, v);
    } else {
      ecefToEciPV(resolveInstant(series.epochs[i]), posECEF, zero, r, v);
    }
    eph[i] = {r[0], r[1], r[2], v[0], v[1], v[2]};
  }
  // Must follow the assignment of ts, whose epochs it reads: the lookups use the same index i for
  // ts, eph and this scale.
  tsOnUniformScale.place(static_cast<int>(n), [this](int i) -> const TYPE_T& {
    return ts.epochs[static_cast<std::size_t>(i)];
  });
  return true;
}

// The count is tested first, which keeps front() and index n - 1 from being read on an empty
// table.
bool TYPE_STATION::station_covers(const TYPE_T& t) const {
  const int n = static_cast<int>(eph.size() < ts.epochs.size() ? eph.size() : ts.epochs.size());
  return n >= 2 && elapsedDays(t, ts.epochs.front()) >= 0.0 &&
         elapsedDays(t, ts.epochs[static_cast<std::size_t>(n - 1)]) <= 0.0;
}

std::array<double, 6> TYPE_STATION::station_getPV(const TYPE_T& t) const {
  std::array<double, 6> state{};
  if (eph.empty()) stopWithoutTableState("station_getPV", {kTableNotPrepared});
  const int n = static_cast<int>(eph.size() < ts.epochs.size() ? eph.size() : ts.epochs.size());
  // All six values are Cartesian components, so none is unwrapped across 2 pi.
  static const std::array<bool, 6> noAngles{};
  TableLookup result = interpolateTable(
      n, [this](int i) -> const TYPE_T& { return ts.epochs[static_cast<std::size_t>(i)]; },
      tsOnUniformScale,
      [this](int i) -> const std::array<double, 6>& { return eph[static_cast<std::size_t>(i)]; }, t,
      noAngles, state);
  if (result == TableLookup::TooFewPoints)
    stopWithoutTableState("station_getPV", {"ephemeris holds fewer than 2 epochs."});
  // No end slack is passed, so a time even slightly past the end of the table stops the process
  // instead of being extrapolated.
  if (result == TableLookup::Outside)
    stopWithoutTableState("station_getPV", {"ephemeris is not been prepared at t = ", t.mjd});
  return state;
}

void TYPE_STATION::station_show() const {
  const std::string hyphens(62, '-');
  printFree({hyphens});
  printFree({"Station Number: ", id});
  printFree({"Station Name: ", name});
  printFree({"Longitude (deg): ", lon});
  printFree({"Latitude (deg): ", lat});
  printFree({"Altitude (m): ", alt});
  printFree({"Position in Earth-Fixed Frame (m): ", posECEF[0] * kEarthRadiiToMetres,
             posECEF[1] * kEarthRadiiToMetres, posECEF[2] * kEarthRadiiToMetres});
  printFree({hyphens});
}

}  // namespace astro

// od/partials.cpp
#include "od/partials.h"

#include <cmath>

#include "core/textio.h"
#include "core/units.h"
#include "core/vectors.h"
#include "od/stm.h"
#include "orbit/two_body.h"
#include "time_frames/eciecef.h"

namespace astro {

namespace {

// Line of sight rho = r - r_obs and its length.
struct LineOfSight {
  double rho[3];
  // Relative velocity. It enters only the range rate and its gradient; the angle and range rows
  // use rho alone.
  double rhoDot[3];
  double length;
};

// Both states must be in the same inertial frame and units. An all-zero observer state makes rho
// the satellite's own position. The range, range-rate and right ascension/declination partials
// divide by length, so the two ends must not coincide.
LineOfSight lineOfSight(const double sat[6], const double obs[6]) {
  LineOfSight los;
  for (int i = 0; i < 3; ++i) {
    los.rho[i] = sat[i] - obs[i];
    los.rhoDot[i] = sat[i + 3] - obs[i + 3];
  }
  los.length = norm(los.rho, 3);
  return los;
}

// Writes the unit line of sight into columns 0 to 2 only. Columns 3 to 5 must already be zero,
// which is why the callers fill H first.
void rangeRow(const LineOfSight& los, Mat6& H, int row) {
  for (int j = 0; j < 3; ++j) at(H, row, j) = los.rho[j] / los.length;
}

// Azimuth and elevation rows from the north-east-up components of the line
// of sight, as rows 0 and 1 offset by firstRow.
void azimuthElevationRows(const LineOfSight& los, const Mat3& toTopo, Mat6& H, int firstRow) {
  // Rotates the inertial line of sight into the station's axes; only its direction and length
  // matter here, so the relative velocity is not needed.
  double neu[3] = {0.0, 0.0, 0.0};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) neu[i] += at(toTopo, i, j) * los.rho[j];
  const double north = neu[0];
  const double east = neu[1];
  const double up = neu[2];
  // Squared horizontal distance. Both gradients divide by it or its root, so they are undefined
  // for a satellite exactly overhead, where azimuth has no meaning.
  const double horizontal2 = north * north + east * east;
  const double horizontal = std::sqrt(horizontal2);
  const double range2 = horizontal2 + up * up;
  // Derivatives with respect to (north, east, up).
  const double dAz[3] = {-east / horizontal2, north / horizontal2, 0.0};
  // Gradient of atan2(up, horizontal), as dAz is that of atan2(east, north). For (north, east, up)
  // = (3, 4, 12): horizontal is 5 and range2 169, so dAz = (-4/25, 3/25, 0) and dEl = (-36/845,
  // -48/845, 5/169).
  const double dEl[3] = {-up * north / (range2 * horizontal), -up * east / (range2 * horizontal),
                         horizontal / range2};
  // Chain rule back to inertial axes: the gradient, as a row, times toTopo. Angles do not depend
  // on velocity, so columns 3 to 5 keep the caller's zeros.
  for (int j = 0; j < 3; ++j) {
    double az = 0.0;
    double el = 0.0;
    for (int i = 0; i < 3; ++i) {
      az += dAz[i] * at(toTopo, i, j);
      el += dEl[i] * at(toTopo, i, j);
    }
    at(H, firstRow, j) = az;
    at(H, firstRow + 1, j) = el;
  }
}

// Columns of r / a, -v / (2a) etc.: column col of D from the position and
// velocity derivatives.
void setColumn(Mat6& D, int col, const double dr[3], const double dv[3]) {
  for (int i = 0; i < 3; ++i) {
    at(D, i, col) = dr[i];
    at(D, i + 3, col) = dv[i];
  }
}

// The columns common to the three element forms: semi-major axis (0) and
// mean anomaly or mean longitude (5).
void semiMajorAxisAndMeanColumns(double a, const double pv[6], Mat6& D) {
  // Mean motion with GM = 1, so a = 4 gives n = 0.125.
  const double n = std::pow(a, -1.5);
  const double r = norm(pv, 3);
  const double r3 = r * r * r;
  double dr[3], dv[3];
  // With the other elements at t held fixed, changing a only rescales the orbit: positions grow as
  // a and velocities as a^-1/2. The drift of the anomaly through n is not included here; it
  // belongs to the transition matrix.
  for (int i = 0; i < 3; ++i) {
    dr[i] = pv[i] / a;
    dv[i] = -pv[i + 3] / (2.0 * a);
  }
  setColumn(D, 0, dr, dv);
  // Advancing the mean anomaly by dM moves the satellite along its orbit for a time dM / n, so the
  // derivatives are velocity and two-body acceleration, -r / |r|^3, each over n.
  for (int i = 0; i < 3; ++i) {
    dr[i] = pv[i + 3] / n;
    dv[i] = -pv[i] / (n * r3);
  }
  setColumn(D, 5, dr, dv);
}

// Inclination and node columns of a state whose orbit has node raan.
void inclinationAndNodeColumns(double raan, const double pv[6], Mat6& D, int colI, int colNode) {
  const double sO = std::sin(raan);
  const double cO = std::cos(raan);
  const double* r = pv;
  const double* v = pv + 3;
  // Tilting the orbit rotates it about the node direction (cO, sO, 0); this is the cross product
  // of that axis with r, and below with v.
  double dr[3] = {r[2] * sO, -r[2] * cO, r[1] * cO - r[0] * sO};
  double dv[3] = {v[2] * sO, -v[2] * cO, v[1] * cO - v[0] * sO};
  setColumn(D, colI, dr, dv);
  // Moving the node turns the whole orbit about the inertial z axis, giving z x r and z x v.
  double nr[3] = {-r[1], r[0], 0.0};
  double nv[3] = {-v[1], v[0], 0.0};
  setColumn(D, colNode, nr, nv);
}

// The two eccentricity-vector columns (xi, eta) of the nonsingular forms,
// with u the argument of latitude (first kind) or the true longitude (second
// kind).
void eccentricityVectorColumns(double a, double xi, double eta, double u, const double pv[6],
                               Mat6& D, int colXi, int colEta) {
  // Squared eccentricity, which must stay below 1 for P and beta to be real and nonzero. Nothing
  // divides by the eccentricity itself, so the columns stay finite for a circular orbit, unlike
  // ones split into eccentricity and perigee.
  const double e2 = xi * xi + eta * eta;
  const double P = a * (1.0 - e2);
  const double beta = std::sqrt(1.0 - e2);
  const double gamma = beta / (1.0 + beta);
  const double s = std::sin(u);
  const double c = std::cos(u);
  const double r = norm(pv, 3);
  const double sqrtP = std::sqrt(P);
  const double* rv = pv;
  const double* vv = pv + 3;
  // The derivatives lie in the orbit plane, so each is written as a combination of r and v: A1,
  // B1, C1, D1 for xi and A2, B2, C2, D2 for eta. The mean longitude is held fixed. With eta = 0
  // the xi set reduces to the Keplerian eccentricity column.
  const double A1 = (r * a / sqrtP) * ((r / P) * (s + eta) + s + gamma * (a / r) * eta);
  const double B1 = (a / P) * ((xi * s - eta * c) * (r / P) * (s + eta) + c + xi);
  const double C1 = (r / P) * c + (a / P) * xi;
  const double D1 = (1.0 / sqrtP) * ((s + eta) / P - ((a / P) * (s + eta) + (a / r) * s +
                                                      gamma * (a / r) * (a / r) * eta) / r);
  const double B2 = (a / P) * ((xi * s - eta * c) * (r / P) * (c + xi) - (s + eta));
  const double A2 = (r * a / sqrtP) * (gamma * (a / r) * xi + c + (r / P) * (c + xi));
  const double C2 = (r / P) * s + (a / P) * eta;
  const double D2 = (1.0 / sqrtP) * (((a / P) * (c + xi) + (a / r) * c +
                                      gamma * (a / r) * (a / r) * xi) / r - (c + xi) / P);
  double dr[3], dv[3];
  for (int i = 0; i < 3; ++i) {
    dr[i] = A1 * vv[i] - B1 * rv[i];
    dv[i] = C1 * vv[i] + D1 * rv[i];
  }
  setColumn(D, colXi, dr, dv);
  for (int i = 0; i < 3; ++i) {
    dr[i] = B2 * rv[i] - A2 * vv[i];
    dv[i] = C2 * vv[i] + D2 * rv[i];
  }
  setColumn(D, colEta, dr, dv);
}

}  // namespace

void calDRangeDR(const double sat[6], const double obs[6], double g[6]) {
  const LineOfSight los = lineOfSight(sat, obs);
  for (int j = 0; j < 3; ++j) {
    g[j] = los.rho[j] / los.length;
    g[j + 3] = 0.0;
  }
}

// The position part is the relative velocity across the line of sight divided by the range; the
// velocity part is the unit line of sight. For rho = (2, 0, 0) and rhoDot = (1, 3, 0) the rate is
// 1, the position part (0, 1.5, 0) and the velocity part (1, 0, 0).
void calDRangeRateDR(const double sat[6], const double obs[6], double g[6]) {
  const LineOfSight los = lineOfSight(sat, obs);
  double rangeRate = 0.0;
  dotProduct(3, los.rho, los.rhoDot, rangeRate);
  rangeRate /= los.length;
  for (int j = 0; j < 3; ++j) {
    const double unit = los.rho[j] / los.length;
    g[j] = (los.rhoDot[j] - rangeRate * unit) / los.length;
    g[j + 3] = unit;
  }
}

void calculateDYDR_AD(const double sat[6], const double obs[6], Mat6& H) {
  H.fill(0.0);
  const LineOfSight los = lineOfSight(sat, obs);
  const double* rho = los.rho;
  // Projection of rho on the equatorial plane. It must be nonzero: towards a celestial pole right
  // ascension is undefined.
  const double d = std::sqrt(rho[0] * rho[0] + rho[1] * rho[1]);
  const double r = los.length;
  // The plain derivative -y / d^2 times cos(declination) = d / r, hence the divisor d * r. For rho
  // = (3, 4, 12), d = 5 and r = 13, so row 0 is (-4/65, 3/65, 0).
  at(H, 0, 0) = -rho[1] / (d * r);
  at(H, 0, 1) = rho[0] / (d * r);
  at(H, 1, 0) = -rho[0] * rho[2] / (d * r * r);
  at(H, 1, 1) = -rho[1] * rho[2] / (d * r * r);
  at(H, 1, 2) = d / (r * r);
}

void calculateDYDR_Ah(const double sat[6], const double obs[6], Mat6& H,
                      const Mat3* inertialToTopo) {
  H.fill(0.0);
  // Without the station's axes there are no angles to differentiate, so both rows stay zero and
  // these values carry no information into the design matrix.
  if (inertialToTopo == nullptr) return;
  azimuthElevationRows(lineOfSight(sat, obs), *inertialToTopo, H, 0);
}

// Row order is azimuth, elevation, range, range rate. A missing matrix empties only the first two
// rows; the other two need no station axes.
void calculateDYDR_radar(const double sat[6], const double obs[6], Mat6& H,
                         const Mat3* inertialToTopo) {
  H.fill(0.0);
  const LineOfSight los = lineOfSight(sat, obs);
  if (inertialToTopo != nullptr) azimuthElevationRows(los, *inertialToTopo, H, 0);
  rangeRow(los, H, 2);
  double g[6];
  calDRangeRateDR(sat, obs, g);
  for (int j = 0; j < 6; ++j) at(H, 3, j) = g[j];
}

void calculateDYDR_RRD(const double sat[6], const double obs[6], Mat6& H) {
  H.fill(0.0);
  rangeRow(lineOfSight(sat, obs), H, 0);
  double g[6];
  calDRangeRateDR(sat, obs, g);
  for (int j = 0; j < 6; ++j) at(H, 1, j) = g[j];
}

void calDYDR(int obsType, const double sat[6], const double obs[6], int m, Mat6& H,
             const Mat3* inertialToTopo) {
  // Needed for the types that write only some entries, such as range only, and for an unknown
  // type.
  H.fill(0.0);
  switch (obsType) {
    case OBS_ALPHA_DELTA:
      calculateDYDR_AD(sat, obs, H);
      break;
    case OBS_RADAR:
      calculateDYDR_radar(sat, obs, H, inertialToTopo);
      break;
    case OBS_RANGE_ONLY:
      rangeRow(lineOfSight(sat, obs), H, 0);
      break;
    case OBS_GNSS:
    case OBS_POSITION_ONLY:
      // These types observe the state directly, so m = 3 selects the position and m = 6 adds the
      // velocity.
      for (int i = 0; i < m && i < 6; ++i) at(H, i, i) = 1.0;
      break;
    case OBS_AZIMUTH_ELEVATION:
      calculateDYDR_Ah(sat, obs, H, inertialToTopo);
      break;
    case OBS_RANGE_RANGE_RATE:
      calculateDYDR_RRD(sat, obs, H);
      break;
    default:
      printFree({"error@calDYDR"});
      printFree({"unknown observational type: ", obsType});
      break;
  }
}

// Element order is a, e, inclination, node, argument of perigee, mean anomaly (angles in radians).
// The orbit must be an ellipse.
void calDRDX_kpl(const double X[6], Mat6& D) {
  double pv[6];
  keplerToPV(X, pv);
  const double a = X[0];
  const double e = X[1];
  const double inc = X[2];
  const double raan = X[3];
  double E = 0.0;
  // The eccentricity column is written in the eccentric anomaly, while X[5] holds the mean
  // anomaly.
  SolveKeplerEquation(e, X[5], E);
  const double n = std::pow(a, -1.5);
  const double P = a * (1.0 - e * e);
  const double r = norm(pv, 3);
  const double* rv = pv;
  const double* vv = pv + 3;
  semiMajorAxisAndMeanColumns(a, pv, D);
  double dr[3], dv[3];
  const double sinE = std::sin(E);
  const double cosE = std::cos(E);
  for (int i = 0; i < 3; ++i) {
    dr[i] = -(a / P) * (cosE + e) * rv[i] + (sinE / n) * (1.0 + r / P) * vv[i];
    dv[i] = (std::sqrt(a) * sinE / (P * r)) * (1.0 - (a / r) * (1.0 + P / r)) * rv[i] +
            (a / P) * cosE * vv[i];
  }
  setColumn(D, 1, dr, dv);
  inclinationAndNodeColumns(raan, pv, D, 2, 3);
  // Unit normal of the orbit plane. Changing the argument of perigee turns the orbit about it, so
  // column 4 is h x r and h x v. At zero inclination h is (0, 0, 1) and columns 3 and 4 become
  // equal: node and perigee can no longer be told apart.
  const double h[3] = {std::sin(inc) * std::sin(raan), -std::sin(inc) * std::cos(raan),
                       std::cos(inc)};
  crossProduct(h, rv, dr);
  crossProduct(h, vv, dv);
  setColumn(D, 4, dr, dv);
}

// Element order is a, inclination, node, xi, eta, mean longitude-like angle, so the shared columns
// land at other indices than in the Keplerian form.
void calDRDX_nsg1(const double X[6], Mat6& D) {
  double pv[6];
  nonsingular1ToPV(X, pv);
  double r = 0.0, u = 0.0, F = 0.0;
  nonsingular1RadiusArgLat(X, r, u, F);
  semiMajorAxisAndMeanColumns(X[0], pv, D);
  inclinationAndNodeColumns(X[2], pv, D, 1, 2);
  eccentricityVectorColumns(X[0], X[3], X[4], u, pv, D, 3, 4);
}

void calDRDX_nsg2(const double X[6], Mat6& D) {
  double kep[6];
  double pv[6];
  nonsingular2ToKepler(X, kep);
  keplerToPV(kep, pv);
  double r = 0.0, L = 0.0, F = 0.0;
  nonsingular2RadiusLongitude(X, r, L, F);
  const double a = X[0];
  const double k = X[1];
  const double h = X[2];
  const double p = X[3];
  const double q = X[4];
  semiMajorAxisAndMeanColumns(a, pv, D);
  eccentricityVectorColumns(a, k, h, L, pv, D, 1, 2);
  const double P = a * (1.0 - k * k - h * h);
  // p and q carry the half-angle of the inclination, and c0 is 1 / cos(i/2). It requires p^2 + q^2
  // < 1, which excludes an inclination of 180 degrees.
  const double c0 = 1.0 / std::sqrt(1.0 - p * p - q * q);
  const double s = std::sin(L);
  const double c = std::cos(L);
  const double rr = norm(pv, 3);
  const double velocityScale = 1.0 / std::sqrt(P);
  // Derivatives of the two in-plane axes from which L is measured. With k, h and the mean
  // longitude fixed, p and q leave r and L unchanged, so only these axes move. At p = q = 0, dm2dp
  // is (0, 0, 2) and dr/dp is (0, 0, 2 r sin L): no singularity at zero inclination.
  const double dm1dp[3] = {0.0, 2.0 * q, 2.0 * p * q * c0};
  const double dm2dp[3] = {2.0 * q, -4.0 * p, (2.0 - 2.0 * (2.0 * p * p + q * q)) * c0};
  const double dm1dq[3] = {-4.0 * q, 2.0 * p, -2.0 * (1.0 - p * p - 2.0 * q * q) * c0};
  const double dm2dq[3] = {2.0 * p, 0.0, -2.0 * p * q * c0};
  double dr[3], dv[3];
  for (int i = 0; i < 3; ++i) {
    dr[i] = rr * (c * dm1dp[i] + s * dm2dp[i]);
    dv[i] = velocityScale * (-(s + h) * dm1dp[i] + (c + k) * dm2dp[i]);
  }
  setColumn(D, 3, dr, dv);
  for (int i = 0; i < 3; ++i) {
    dr[i] = rr * (c * dm1dq[i] + s * dm2dq[i]);
    dv[i] = velocityScale * (-(s + h) * dm1dq[i] + (c + k) * dm2dq[i]);
  }
  setColumn(D, 4, dr, dv);
}

void calDRDX(int eleType, const double X[6], Mat6& D) {
  switch (eleType) {
    case 1:
      calDRDX_kpl(X, D);
      break;
    case 2:
      D = identity6();
      break;
    case 3:
      calDRDX_nsg1(X, D);
      break;
    case 4:
      calDRDX_nsg2(X, D);
      break;
    default:
      break;
  }
}

Mat3 inertialToTopoMatrix(double lonDeg, double latDeg, const TYPE_T& utc) {
  Mat3 toFixed;
  eciToEcefRotation(resolveInstant(utc), toFixed);
  Mat3 toTopo;
  getTopoMatrix(lonDeg * DEG_TO_RAD, latDeg * DEG_TO_RAD, toTopo);
  // Applied right to left: inertial to Earth-fixed at the epoch, then Earth-fixed to
  // north-east-up.
  return multiply(toTopo, toFixed);
}

namespace {

// The constant false lets a caller report and leave in a single return statement.
bool refuse(const std::string& reason) {
  printFree({"error @cal_B_Y"});
  printFree({reason});
  return false;
}

}  // namespace

// True also covers the case in which no group concerns this access and B was left as it was.
bool cal_B_Y(const TYPE_ODSCENARIO& od, const ScenarioView& scenario, const TYPE_ACCESS& A, int m,
             int nVar, int e, Matrix& B) {
  if (e < 1 || e > static_cast<int>(A.time.size()))
    return refuse("epoch index " + formatI(e, 0) + " is outside the access " + A.name + ".");
  // H has six rows, hence the limit on m; B may be larger than m x nVar.
  if (m < 1 || m > 6 || B.rows < m || B.cols < nVar || nVar < od.nVar)
    return refuse("the design matrix does not fit the access " + A.name + ".");
  const TYPE_T& t = A.time[static_cast<std::size_t>(e - 1)];
  const bool observedIsSatellite = A.fromType == OBJ_SATELLITE;
  const bool observerIsSatellite = A.toType == OBJ_SATELLITE;

  // Which groups take part; refuse what cannot be used before touching B.
  bool anyTakesPart = false;
  // Group satellite numbers and the access ends share the scenario's numbering from 1. A satellite
  // that is both ends counts as observed and is not refused here.
  for (int g = 0; g < od.nGroup && g < static_cast<int>(od.group.size()); ++g) {
    const int s = od.group[static_cast<std::size_t>(g)].satNO;
    const bool observed = observedIsSatellite && s == A.fromIndex;
    const bool observer = observerIsSatellite && s == A.toIndex;
    if (observer && !observed)
      return refuse("satellite " + formatI(s, 0) + " is estimated but only observes in access " +
                    A.name + ": such accesses cannot be used.");
    anyTakesPart = anyTakesPart || observed;
  }
  if (!anyTakesPart) return true;
  if (A.fromIndex < 1 || A.fromIndex > scenario.nSat())
    return refuse("access " + A.name + " names satellite " + formatI(A.fromIndex, 0) +
                  ", which is not in the scenario.");
  const TYPE_SATELLITE& observed = (*scenario.sat)[static_cast<std::size_t>(A.fromIndex - 1)];
  if (!observed.covers(t))
    return refuse("the ephemeris of satellite " + observed.name + " does not cover epoch " +
                  formatI(e, 0) + " of access " + A.name + ".");

  // Observer state (zero for an access without observer: types 14 and 15).
  std::array<double, 6> observerState{};
  Mat3 toTopo{};
  // Stays null for a satellite observer and for types without azimuth and elevation, which spares
  // the frame rotation where it is not used.
  const Mat3* toTopoPointer = nullptr;
  if (A.toType == OBJ_STATION) {
    if (A.toIndex < 1 || A.toIndex > scenario.nSta())
      return refuse("access " + A.name + " names station " + formatI(A.toIndex, 0) +
                    ", which is not in the scenario.");
    const TYPE_STATION& station = (*scenario.sta)[static_cast<std::size_t>(A.toIndex - 1)];
    if (!station.station_covers(t))
      return refuse("the table of station " + station.name + " does not cover epoch " +
                    formatI(e, 0) + " of access " + A.name + ".");
    observerState = station.station_getPV(t);
    if (A.obsType == OBS_AZIMUTH_ELEVATION || A.obsType == OBS_RADAR) {
      toTopo = inertialToTopoMatrix(station.lon, station.lat, t);
      toTopoPointer = &toTopo;
    }
  } else if (A.toType == OBJ_SATELLITE) {
    if (A.toIndex < 1 || A.toIndex > scenario.nSat())
      return refuse("access " + A.name + " names satellite " + formatI(A.toIndex, 0) +
                    ", which is not in the scenario.");
    const TYPE_SATELLITE& observer = (*scenario.sat)[static_cast<std::size_t>(A.toIndex - 1)];
    if (!observer.covers(t))
      return refuse("the ephemeris of satellite " + observer.name + " does not cover epoch " +
                    formatI(e, 0) + " of access " + A.name + ".");
    observerState = observer.getPVCartesian(t);
  }
  const std::array<double, 6> observedState = observed.getPVCartesian(t);
  Mat6 H;
  calDYDR(A.obsType, observedState.data(), observerState.data(), m, H, toTopoPointer);

  const std::array<double, 6> elementsAtT = observed.getPV(t);
  // Starting from the identity matters because calDRDX leaves D alone for a form it does not know.
  Mat6 D = identity6();
  calDRDX(scenario.eleType, elementsAtT.data(), D);
  // Time from the estimation epoch in canonical units, as the transition matrix needs with GM = 1.
  const double tau = elapsedDays(t, od.epoch) * DAY_TO_TU;

  for (int g = 0; g < od.nGroup && g < static_cast<int>(od.group.size()); ++g) {
    const TYPE_VARGROUP& group = od.group[static_cast<std::size_t>(g)];
    if (!(observedIsSatellite && group.satNO == A.fromIndex)) continue;
    const int n = group.n;
    // Six elements plus at most two further parameters, the size of the 8 x 8 Phi.
    if (n < 6 || n > 8 || static_cast<int>(group.idx.size()) < n)
      return refuse("invalid parameter group of satellite " + formatI(group.satNO, 0) + ".");
    for (int l = 0; l < n; ++l) {
      const int column = group.idx[static_cast<std::size_t>(l)];
      // Indices count from 1 and must fit both B and od.X, since the first six are also used to
      // read the reference elements.
      if (column < 1 || column > nVar || column > static_cast<int>(od.X.size()))
        return refuse("invalid parameter group of satellite " + formatI(group.satNO, 0) + ".");
    }
    const bool drag = group.label == VARGROUP_DRAG || group.label == VARGROUP_DRAG_SRP;
    const bool srp = group.label == VARGROUP_SRP || group.label == VARGROUP_DRAG_SRP;
    if (group.label < VARGROUP_ELEMENTS || group.label > VARGROUP_DRAG_SRP) {
      printFree({"error @cal_B_Y"});
      printFree({"invalid label. label = ", group.label});
    }
    // The transition is linearized about the current estimate at od.epoch, whereas D and H use the
    // ephemeris at the observation time.
    double reference[6];
    for (int k = 0; k < 6; ++k)
      reference[k] = od.X[static_cast<std::size_t>(group.idx[static_cast<std::size_t>(k)] - 1)];
    Mat8 Phi;
    calSTM(scenario.eleType, reference, tau, drag, srp, Phi);
    // C = D Phi(1..6, 1..n), G = H C.
    for (int l = 0; l < n; ++l) {
      double Ccol[6];
      for (int i = 0; i < 6; ++i) {
        double sum = 0.0;
        for (int k = 0; k < 6; ++k) sum += at(D, i, k) * at8(Phi, k, l);
        Ccol[i] = sum;
      }
      const int column = group.idx[static_cast<std::size_t>(l)] - 1;
      for (int i = 0; i < m; ++i) {
        double sum = 0.0;
        for (int k = 0; k < 6; ++k) sum += at(H, i, k) * Ccol[k];
        // Assigned, not added, so repeating an epoch replaces its values. An idx of 7 to 12 fills
        // columns 6 to 11 of B, and rows from m on are left alone.
        B(i, column) = sum;
      }
    }
  }
  return true;
}

}  // namespace astro

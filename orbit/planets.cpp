// orbit/planets.cpp
#include "orbit/planets.h"

#include <algorithm>
#include <cmath>

#include "core/process.h"
#include "core/textio.h"
#include "orbit/two_body.h"
#include "core/units.h"
#include "time_frames/time.h"

namespace astro {

namespace {

constexpr double kJulianDateOffset = 2400000.5;
constexpr double kCacheTolerance = 1e-8;  // day
// The analytic models do not read the file: their AU results use the IAU value.
constexpr double kAuKm = 149597870.7;
// Obliquity of the ecliptic at J2000 (23.43929111 degrees).
constexpr double kObliquity = 0.40909280420293637;
// Gravitational parameter of the Sun and the Earth in units of the Earth's.
constexpr double kSunEarthGm = 1.0 + 332946.0;
// Gravitational parameter of the Earth and the Moon in units of the Earth's
// (Earth/Moon mass ratio 81.30056).
constexpr double kEarthMoonGm = 1.0 + 1.0 / 81.30056;

void multiply3(const double A[9], const double B[9], double C[9]) {
  double result[9];
  for (int column = 0; column < 3; ++column) {
    for (int row = 0; row < 3; ++row) {
      double sum = 0.0;
      for (int k = 0; k < 3; ++k) sum = sum + A[k * 3 + row] * B[column * 3 + k];
      result[column * 3 + row] = sum;
    }
  }
  std::copy(result, result + 9, C);
}

// Ecliptic -> J2000 equatorial axes: R1(-epsilon), applied to position and velocity.
void eclipticToEquatorial(double pv[6]) {
  const double c = std::cos(kObliquity), s = std::sin(kObliquity);
  for (int offset : {0, 3}) {
    const double y = pv[offset + 1], z = pv[offset + 2];
    pv[offset + 1] = y * c - z * s;
    pv[offset + 2] = y * s + z * c;
  }
}

void meanLunarElements(double mjd, double semiMajorAxis, double eccentricity, double kep[6]) {
  const double d = mjd - 51544.5;
  kep[0] = semiMajorAxis;
  kep[1] = eccentricity;
  kep[2] = 0.08953189996880512;
  kep[3] = 2.1824399818393014 - 0.0009242193345523101 * d;
  kep[4] = 5.555534852742874 + 0.0028685758519123227 * d;
  kep[5] = 2.355555699686115 + 0.22802726677305915 * d;
}

void scaleToKm(double pv[6]) {
  for (int k = 0; k < 3; ++k) pv[k] = pv[k] * DU;
  for (int k = 3; k < 6; ++k) pv[k] = pv[k] * VU;
}

void kmToAu(double pv[6]) {
  for (int k = 0; k < 3; ++k) pv[k] = pv[k] / kAuKm;
  for (int k = 3; k < 6; ++k) pv[k] = pv[k] * 86400.0 / kAuKm;
}

[[noreturn]] void unsupportedPair() {
  printFree({"Error:analytical planets' ephemeris doesn't ",
             "support this object or origin! (subroutine planetsPV)"});
  stopProcess(kExitFailure);
}

}  // namespace

PlanetsState& planetsState() {
  static PlanetsState state;
  return state;
}

void resetPlanets() { planetsState() = PlanetsState(); }

void planetsPV(double mjd, int centre, int target, double pv[6], EphemerisUnits units) {
  PlanetsState& state = planetsState();
  if (state.cacheValid && std::fabs(mjd - state.cachedMjd) < kCacheTolerance && centre == state.cachedCentre &&
      target == state.cachedTarget && units == state.cachedUnits) {
    std::copy(state.cachedPV, state.cachedPV + 6, pv);
    return;
  }
  double result[6] = {0, 0, 0, 0, 0, 0};
  switch (state.planetsEphemerisType) {
    case PLANETS_JPLDE:
      // The reader gives km and km/s (or AU and AU per day) directly, with
      // the file's own AU.
      getJplPV(mjd + kJulianDateOffset, target, centre, result, units);
      break;
    case PLANETS_MEAN_ELEMENTS: {
      if (centre != BODY_EARTH || target != BODY_MOON) unsupportedPair();
      mean_lunar_position_circular(mjd, result);
      scaleToKm(result);
      if (units == EphemerisUnits::AuDay) kmToAu(result);
      break;
    }
    case PLANETS_ANALYTICAL: {
      if (centre == BODY_EARTH && target == BODY_MOON) {
        // The series gives positions only: the velocity is the central
        // difference over two hours.
        const double halfStep = 1.0 / 24.0;
        double before[3], after[3];
        lunar_position_series(mjd, result);
        lunar_position_series(mjd - halfStep, before);
        lunar_position_series(mjd + halfStep, after);
        for (int k = 0; k < 3; ++k) {
          result[k] = result[k] * DU;
          result[k + 3] = (after[k] - before[k]) * DU / (2.0 * halfStep * 86400.0);
        }
      } else if (centre == BODY_EARTH && target == BODY_SUN) {
        mean_solar_position(mjd, result);
        scaleToKm(result);
      } else {
        unsupportedPair();
      }
      if (units == EphemerisUnits::AuDay) kmToAu(result);
      std::copy(result, result + 6, pv);
      return;  // analytic results do not enter the cache
    }
    default:
      printLine("Error: unaccepted planets ephemeris type! (subroutine planetsPV)");
      stopProcess(kExitFailure);
  }
  state.cacheValid = true;
  state.cachedMjd = mjd;
  state.cachedCentre = centre;
  state.cachedTarget = target;
  state.cachedUnits = units;
  std::copy(result, result + 6, state.cachedPV);
  std::copy(result, result + 6, pv);
}

void mean_solar_position(double mjd, double pv[6]) {
  printLine("WARNING:it may be wrong! (subroutine mean_solar_position)");
  const double d = mjd - 51544.5;
  const double kep[6] = {23454.817450330658,
                         0.016709,
                         0.4090929593627069,
                         0.0,
                         4.938187461702952 + 1.5291043412407542e-7 * d,
                         6.240059966692059 + 0.017201965107656113 * d};
  keplerToPV(kep, pv);
  // keplerToPV works with GM = 1; the Sun's orbit about the Earth has GM of
  // the Sun plus the Earth.
  const double speedFactor = std::sqrt(kSunEarthGm);
  for (int k = 3; k < 6; ++k) pv[k] = pv[k] * speedFactor;
}

void mean_lunar_position(double mjd, double pv[6]) {
  double kep[6];
  meanLunarElements(mjd, 60.32294747291619, 0.05488, kep);
  keplerToPV(kep, pv);
  // keplerToPV works with GM = 1; the Moon's orbit about the Earth has GM of
  // the Earth plus the Moon.
  for (int k = 3; k < 6; ++k) pv[k] = pv[k] * std::sqrt(kEarthMoonGm);
  eclipticToEquatorial(pv);
}

void mean_lunar_position_circular(double mjd, double pv[6]) {
  double kep[6];
  meanLunarElements(mjd, 60.268389059042214, 0.0, kep);
  keplerToPV(kep, pv);
  for (int k = 3; k < 6; ++k) pv[k] = pv[k] * std::sqrt(kEarthMoonGm);
  eclipticToEquatorial(pv);
}

void lunar_position_series(double mjd, double r[3]) {
  const double T = julianCenturies(mjd);
  const double A1 = 2.3544491609403506 + 8328.691119230542 * T;
  const double A2 = 4.523893421169302 + -7214.0632959819195 * T;
  const double A3 = 4.113741046950635 + 15542.754415212463 * T;
  const double A4 = 4.7106436511326955 + 16657.382238461083 * T;
  const double A5 = 6.239552075879728 + 628.3019500900648 * T;
  const double A6 = 3.256784384221419 + 16866.932577107906 * T;
  const double B1 = 1.6283921921107094 + 8433.468121149668 * T;
  const double B2 = 3.98284135305106 + 16762.157320518032 * T;
  const double B3 = 5.555383009097951 + 104.7752565898732 * T;
  const double B4 = 3.797836452339661 + -7109.288039392047 * T;
  const double L = 3.8104028229540203 + 8399.709142452844 * T + 0.10978120995044333 * std::sin(A1) -
                   0.022165681500327987 * std::sin(A2) + 0.011519173063162575 * std::sin(A3) +
                   0.003665191429188092 * std::sin(A4) - 0.0033161255787892262 * std::sin(A5) -
                   0.0019198621771937625 * std::sin(A6);
  // The Almanac's last latitude term, -0.17 deg sin(217.6 deg - 407332.20 T),
  // is -0.17 deg sin B4 with B4 = -(2D - F).
  const double B = 0.0895353906273091 * std::sin(B1) + 0.004886921905584123 * std::sin(B2) -
                   0.004886921905584123 * std::sin(B3) - 0.0029670597283903604 * std::sin(B4);
  const double parallax = 0.016594590527962087 + 0.0009040805525330627 * std::cos(A1) +
                          0.0001658062789394613 * std::cos(A2) +
                          0.0001361356816555577 * std::cos(A3) +
                          0.000048869219055841225 * std::cos(A4);
  const double distance = 1.0 / std::sin(parallax);
  const double l = std::cos(B) * std::cos(L);
  const double m = 0.9175 * std::cos(B) * std::sin(L) - 0.3978 * std::sin(B);
  const double n = 0.3978 * std::cos(B) * std::sin(L) + 0.9175 * std::sin(B);
  const double ofDate[3] = {distance * l, distance * m, distance * n};
  double P[9];
  precession_matrix_1976(T, P);
  // r = P^T r_date; P is stored column by column, so row k of P^T is column k.
  for (int k = 0; k < 3; ++k) {
    r[k] = P[k * 3 + 0] * ofDate[0] + P[k * 3 + 1] * ofDate[1] + P[k * 3 + 2] * ofDate[2];
  }
}

void precession_matrix_1976(double T, double P[9]) {
  constexpr double kArcsecond = 4.84813681109536e-6;
  const double zeta = (2306.2181 * T + 0.30188 * T * T) * kArcsecond;
  const double z = (2306.2181 * T + 1.09468 * T * T) * kArcsecond;
  const double theta = (2004.3109 * T - 0.42665 * T * T) * kArcsecond;
  double first[9], second[9], third[9];
  rotation_matrix_z(-zeta, first);
  rotation_matrix_y(theta, second);
  rotation_matrix_z(-z, third);
  double partial[9];
  multiply3(second, first, partial);
  multiply3(third, partial, P);
}

void rotation_matrix_x(double a, double M[9]) {
  const double c = std::cos(a), s = std::sin(a);
  const double values[9] = {1.0, 0.0, 0.0, 0.0, c, -s, 0.0, s, c};
  std::copy(values, values + 9, M);
}

void rotation_matrix_y(double a, double M[9]) {
  const double c = std::cos(a), s = std::sin(a);
  const double values[9] = {c, 0.0, s, 0.0, 1.0, 0.0, -s, 0.0, c};
  std::copy(values, values + 9, M);
}

void rotation_matrix_z(double a, double M[9]) {
  const double c = std::cos(a), s = std::sin(a);
  const double values[9] = {c, -s, 0.0, s, c, 0.0, 0.0, 0.0, 1.0};
  std::copy(values, values + 9, M);
}

}  // namespace astro

// orbit/ephemeris_selector.cpp
#include "orbit/ephemeris_selector.h"

#include <algorithm>
#include <cmath>

#include "core/errorheap.h"
#include "core/matrix.h"
#include "core/strings.h"
#include "orbit/elements.h"
#include "orbit/fitspec.h"
#include "orbit/jpl_ephemeris.h"
#include "orbit/jplde_setup.h"
#include "time_frames/time.h"

namespace astro {

namespace {

// Added to a Modified Julian Date to get the Julian Date the JPL reader is called with, and used
// in ceph as the threshold that tells the two scales apart.
constexpr double kJulianDateOffset = 2400000.5;
constexpr double kDegree = 0.017453292519943295;
constexpr double kArcsecond = 4.84813681109536e-6;
// Obliquity of the ecliptic at J2000, 23.43929111 degrees.
constexpr double kObliquity = 0.40909280420293637;

// The once-only warning flags live in this function-local object, so they exist from the first
// use. Code here may change them, while callers outside get only the const view from
// ephemerisSelectorState.
EphemerisSelectorState& selectorState() {
  static EphemerisSelectorState instance;
  return instance;
}

std::string modelKey(const std::string& model) { return trimRight(f2lo(model)); }

bool isJpl(const std::string& key) { return key == "jplde" || key == "jpleph"; }

// The guarded JPL request of the per-body routines: geocentric, km and km/s
// whatever units other callers of the reader use.
void jplGeocentric(double mjdTdb, int body, double state[6]) {
  // Errors raised inside getJplPV are not tested here. Each caller must call failedAfterCall on
  // its own scope afterwards, and must zero the state beforehand, because the uninitialised path
  // returns without writing it.
  RoutineScope scope("epde");
  if (!jplDeSetup().jplInitialised) {
    raiseError(4017);
    return scope.fail();
  }
  getJplPV(mjdTdb + kJulianDateOffset, body, BODY_EARTH, state, EphemerisUnits::KmSecond);
}

// Ecliptic to equatorial axes, R1(-obliquity), on position and velocity.
void eclipticToEquatorial(double state[6]) {
  // An ecliptic unit vector (0, 1, 0) comes out as about (0, 0.9175, 0.3978), the cosine and sine
  // of the obliquity. The x axis, pointing to the equinox, is unchanged.
  Mat3 R;
  setIdentity(R);
  premultiplyR1(-kObliquity, R);
  for (int offset : {0, 3}) {
    // The three components are copied first because the loop overwrites them row by row, and each
    // later row still needs the old values.
    const double v[3] = {state[offset], state[offset + 1], state[offset + 2]};
    for (int row = 0; row < 3; ++row)
      state[offset + row] = at(R, row, 0) * v[0] + at(R, row, 1) * v[1] + at(R, row, 2) * v[2];
  }
}

// Turns k2pv output into km and km/s. It fits only states computed with lengths in Earth radii and
// GM in units of the Earth's, as both secular branches do.
void scaleWgs84Units(double state[6]) {
  for (int k = 0; k < 3; ++k) state[k] = state[k] * DU_WGS84;
  for (int k = 3; k < 6; ++k) state[k] = state[k] * VU_WGS84;
}

// One of the five planets: JPL models only.
void planet(const char* code, int body, const std::string& model, double mjdTdb, double state[6]) {
  RoutineScope scope(code);
  std::fill(state, state + 6, 0.0);
  const std::string key = modelKey(model);
  if (isJpl(key)) {
    jplGeocentric(mjdTdb, body, state);
    scope.failedAfterCall();  // with an error pending, the code stays on the heap
    return;
  }
  // The secular model is a known name without planetary elements, hence error 2, while an
  // unrecognised name gives 3015. Either way the state stays zero from the fill above.
  raiseError(key == "secular" ? 2 : 3015);
  return scope.fail();
}

// Ecliptic longitude and latitude (radians) and distance (km) of the Moon
// from the analytical lunar series.
void lunarSeries(double mjdTdb, double& longitude, double& latitude, double& distanceKm) {
  // T is in Julian centuries. The rates below are arcseconds per century, so perSecond (1/3600)
  // brings them to degrees before the constant in degrees is added.
  const double T = julianCenturies(mjdTdb);
  const double toRadians = 0.017453292519943292;
  const double toRadiansDoubled = 0.034906585039886584;
  const double perSecond = 0.0002777777777777778;
  // fmod keeps the sign of its dividend, so dates before the epoch can give negative angles. That
  // does no harm, as these four angles enter only sines and cosines.
  const double Fdeg = std::fmod((1739527263.137 * T - 13.257 * T * T) * perSecond + 93.2719102778, 360.0);
  const double ldeg = std::fmod((1717915922.633 * T + 31.31 * T * T) * perSecond + 134.9629813889, 360.0);
  const double lpdeg = std::fmod((129596581.224 * T - 0.577 * T * T) * perSecond + 357.5277233333, 360.0);
  const double Ddeg = std::fmod((1602961601.328 * T - 6.891 * T * T) * perSecond + 297.8503630556, 360.0);
  // Already in radians and not reduced to one turn, so the returned longitude can be many turns.
  // The rate, about 481266.484 degrees per century, leaves out precession; longitude therefore
  // counts from the fixed J2000 equinox, which suits the constant obliquity applied afterwards.
  const double L0 = 8399.684719711557 * T + 3.810335976843669;
  const double F = Fdeg * toRadians, l = ldeg * toRadians, lp = lpdeg * toRadians, D = Ddeg * toRadians;
  // The doubled angles come straight from the degree values with twice the conversion factor; F2
  // means 2F, not F squared.
  const double F2 = Fdeg * toRadiansDoubled, l2 = ldeg * toRadiansDoubled, D2 = Ddeg * toRadiansDoubled;
  // Amplitudes are arcseconds, so the sum must be multiplied by kArcsecond before it joins L0. The
  // largest term, 22640, is about 6.29 degrees.
  const double dLambda = 22640.0 * std::sin(l) + 769.0 * std::sin(l2) - 4586.0 * std::sin(l - D2) +
                         2370.0 * std::sin(D2) - 668.0 * std::sin(lp) - 412.0 * std::sin(F2) -
                         212.0 * std::sin(l2 - D2) - 206.0 * std::sin(l + lp - D2) +
                         192.0 * std::sin(l + D2) - 165.0 * std::sin(lp - D2) +
                         148.0 * std::sin(l - lp) - 125.0 * std::sin(D) - 110.0 * std::sin(l + lp) -
                         55.0 * std::sin(F2 - D2);
  longitude = L0 + dLambda * kArcsecond;
  // The latitude series reuses the longitude correction in its main argument, still in arcseconds,
  // so dLambda has to be computed first.
  const double S = dLambda + 412.0 * std::sin(F2) + 541.0 * std::sin(lp);
  const double beta = 18520.0 * std::sin(F + S * kArcsecond) - 526.0 * std::sin(F - D2) +
                      44.0 * std::sin(l + F - D2) - 31.0 * std::sin(-l + F - D2) -
                      25.0 * std::sin(-l2 + F) - 23.0 * std::sin(lp + F - D2) +
                      21.0 * std::sin(-l + F) + 11.0 * std::sin(-lp + F - D2);
  latitude = beta * kArcsecond;
  distanceKm = 385000.0 - 20905.0 * std::cos(l) - 3699.0 * std::cos(D2 - l) - 2956.0 * std::cos(D2) -
               570.0 * std::cos(l2) + 246.0 * std::cos(l2 - D2) - 205.0 * std::cos(lp - D2) -
               171.0 * std::cos(l + D2) - 152.0 * std::cos(l + lp - D2);
}

// Relative orbit of the Moon about the Earth: GM of the Earth and the Moon
// in units of the Earth's.
constexpr double kEarthMoonGm = 1.01230002;
constexpr double kSunGm = 332946.0;

}  // namespace

const EphemerisSelectorState& ephemerisSelectorState() { return selectorState(); }

// Assigning a fresh state clears the flags, so each once-only warning can appear again.
void resetEphemerisSelector() { selectorState() = EphemerisSelectorState(); }

// This and the next four functions differ only in the routine code and body number they pass on;
// model choice and error handling are in planet.
void ep10(const std::string& model, double mjdTdb, double state[6]) {
  planet("ep10", BODY_MERCURY, model, mjdTdb, state);
}
void ep20(const std::string& model, double mjdTdb, double state[6]) {
  planet("ep20", BODY_VENUS, model, mjdTdb, state);
}
void ep40(const std::string& model, double mjdTdb, double state[6]) {
  planet("ep40", BODY_MARS, model, mjdTdb, state);
}
void ep50(const std::string& model, double mjdTdb, double state[6]) {
  planet("ep50", BODY_JUPITER, model, mjdTdb, state);
}
void ep60(const std::string& model, double mjdTdb, double state[6]) {
  planet("ep60", BODY_SATURN, model, mjdTdb, state);
}

void eps0(const std::string& model, double mjdTdb, double state[6]) {
  RoutineScope scope("eps0");
  std::fill(state, state + 6, 0.0);
  const std::string key = modelKey(model);
  if (isJpl(key)) {
    jplGeocentric(mjdTdb, BODY_SUN, state);
    if (scope.failedAfterCall()) return;
  } else if (key == "secular") {
    // The day count is the raw date, with the epoch folded into the constants. At 51544.5 the mean
    // anomaly is 50802.2592 - 50444.7301 = 357.5291 degrees.
    const double t = mjdTdb;
    // Order is a, e, i, node, argument of perigee, M, with a in Earth radii (about one
    // astronomical unit). The inclination is the obliquity itself, so k2pv yields equatorial axes
    // directly and no ecliptic rotation follows, unlike for the Moon.
    const double kep[6] = {23454.81487616641,
                           0.016709,
                           0.4090929593627069,
                           0.0,
                           std::fmod(8.761122518822724e-6 * t + 282.48571232032856, 360.0) * kDegree,
                           std::fmod(0.9856 * t - 50444.7301, 360.0) * kDegree};
    k2pv(kep, state, kSunGm);
    if (scope.failedAfterCall()) return;
    scaleWgs84Units(state);
  } else if (key == "fitspec") {
    evalFitspecSun(state, mjdTdb);
    if (scope.failedAfterCall()) return;
    if (!selectorState().solarVelocityNoticed) {
      selectorState().solarVelocityNoticed = true;
      raiseWarning("[+] Solar velocity is not available in \"fitspec\" model.", "eps0");
    }
  } else {
    raiseError(3015);
    return scope.fail();
  }
}

void epl0(const std::string& model, double mjdTdb, double state[6]) {
  RoutineScope scope("epl0");
  std::fill(state, state + 6, 0.0);
  const std::string key = modelKey(model);
  if (isJpl(key)) {
    jplGeocentric(mjdTdb, BODY_MOON, state);
    if (scope.failedAfterCall()) return;
  } else if (key == "secular") {
    // Days from J2000, so the constants in the angles below are their values at that epoch.
    const double d = mjdTdb - 51544.5;
    // The semi-major axis of 60.3229 Earth radii is about 384,748 km. The inclination, about 5.13
    // degrees, is measured from the ecliptic, so the state must be rotated after k2pv.
    const double kep[6] = {60.32294085247777,
                           0.05488,
                           0.08953189996880512,
                           std::fmod(125.0446 - 0.0529537627652293 * d, 360.0) * kDegree,
                           std::fmod(318.3087 + 0.16435728668309377 * d, 360.0) * kDegree,
                           std::fmod(134.9634 + 13.06499315537 * d, 360.0) * kDegree};
    k2pv(kep, state, kEarthMoonGm);
    if (scope.failedAfterCall()) return;
    eclipticToEquatorial(state);
    scaleWgs84Units(state);
  } else if (key == "periodic") {
    double longitude = 0.0, latitude = 0.0, distanceKm = 0.0;
    lunarSeries(mjdTdb, longitude, latitude, distanceKm);
    const double spherical[3] = {distanceKm, longitude, latitude};
    // Only the three position components are written. The velocity is still zero from the initial
    // fill when the rotation processes it.
    sp2c(spherical, state);
    if (scope.failedAfterCall()) return;
    eclipticToEquatorial(state);
    std::fill(state + 3, state + 6, 0.0);
    if (!selectorState().lunarVelocityNoticed) {
      selectorState().lunarVelocityNoticed = true;
      raiseWarning("[+] Lunar velocity is not available in \"periodic\" model.", "epl0");
    }
  } else if (key == "fitspec" || key == "spectrum" || key == "specfit") {
    evalFitspecMoon(state, mjdTdb);
    if (scope.failedAfterCall()) return;
    // The flag is shared with the periodic branch, so a warning given by either model silences the
    // other until the reset.
    if (!selectorState().lunarVelocityNoticed) {
      selectorState().lunarVelocityNoticed = true;
      raiseWarning("[+] Lunar velocity is not available in \"fitspec\" model.", "epl0");
    }
  } else {
    raiseError(3015);
    return scope.fail();
  }
}

// Latitude is measured from the xy plane, not from the pole: r = 2, longitude 90 and latitude 30
// degrees give (0, 1.732, 1). The inputs are read into locals first, so both arguments may be the
// same array.
void sp2c(const double spherical[3], double cartesian[3]) {
  RoutineScope scope("sp2c");
  const double r = spherical[0], longitude = spherical[1], latitude = spherical[2];
  cartesian[0] = r * std::cos(latitude) * std::cos(longitude);
  cartesian[1] = r * std::cos(latitude) * std::sin(longitude);
  cartesian[2] = r * std::sin(latitude);
}

void ceph(const std::string& model, double time, int target, int centre, double state[6]) {
  RoutineScope scope("ceph");
  if (target < 1 || target > 11 || centre < 1 || centre > 11) {
    raiseError(3014);
    return scope.fail();
  }
  // Tested before any model is consulted, so equal bodies give zero even for an unknown model name
  // or a body the switch below rejects.
  if (target == centre) {
    raiseWarning("Target and Central are the same. Return zero vector.", "ceph");
    std::fill(state, state + 6, 0.0);
    return;
  }
  double mjd = time;
  // 2451545.0 becomes 51544.5, while exactly 2400000.5 is still taken as a Modified Julian Date.
  // The conversion happens on every such call; only the warning is limited to one.
  if (time > kJulianDateOffset) {
    mjd = time - kJulianDateOffset;
    if (!selectorState().julianDateWarned) {
      selectorState().julianDateWarned = true;
      raiseWarning("Input TDB is greater than 2400000.5 and will be processed as Julidan day.",
                   "ceph");
    }
  }
  // Both states are geocentric, so the Earth is the origin and its entry simply stays zero. The
  // model must support both bodies: "periodic", for example, serves Moon and Earth but fails with
  // 3015 for the Sun.
  double states[2][6] = {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}};
  const int bodies[2] = {target, centre};
  for (int k = 0; k < 2; ++k) {
    double* out = states[k];
    switch (bodies[k]) {
      case BODY_EARTH:
        break;
      case BODY_MERCURY:
        ep10(model, mjd, out);
        break;
      case BODY_VENUS:
        ep20(model, mjd, out);
        break;
      case BODY_MARS:
        ep40(model, mjd, out);
        break;
      case BODY_JUPITER:
        ep50(model, mjd, out);
        break;
      case BODY_SATURN:
        ep60(model, mjd, out);
        break;
      case BODY_MOON:
        epl0(model, mjd, out);
        break;
      case BODY_SUN:
        eps0(model, mjd, out);
        break;
      default:  // Uranus, Neptune, Pluto
        raiseError(2);
        return scope.fail();
    }
    // The first failure ends the call before the subtraction, leaving the caller's array as it
    // was.
    if (scope.failedAfterCall()) return;
  }
  // Target minus centre cancels the common Earth origin. Where a model gives no velocity for a
  // body, the velocity difference is not a true relative velocity.
  for (int k = 0; k < 6; ++k) state[k] = states[0][k] - states[1][k];
}

}  // namespace astro

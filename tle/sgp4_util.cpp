// tle/sgp4_util.cpp
#include "tle/sgp4_util.h"
#include "core/units.h"

#include <cmath>
#include <string>

namespace astro {

namespace {
constexpr double kPi = PI;
constexpr double kTwoPi = TWO_PI;
// Separates the degenerate cases below: circular orbits, equatorial orbits, missing nodes and zero
// angular momentum.
constexpr double kSmall = 1.0e-8;

// Rounding can put a cosine just outside [-1, 1], where acos returns NaN. A NaN argument passes
// through unchanged.
double clipUnit(double x) { return x > 1.0 ? 1.0 : (x < -1.0 ? -1.0 : x); }
}  // namespace

double vecMagnitude(const double a[3]) {
  const double sum = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
  return sum < 1.0e-16 ? 0.0 : std::sqrt(sum);
}

void vecCross(const double a[3], const double b[3], double c[3]) {
  c[0] = a[1] * b[2] - a[2] * b[1];
  c[1] = a[2] * b[0] - a[0] * b[2];
  c[2] = a[0] * b[1] - a[1] * b[0];
}

double vecDot(const double a[3], const double b[3]) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void vecAngle(const double a[3], const double b[3], double& angle) {
  const double product = vecMagnitude(a) * vecMagnitude(b);
  if (product > kSmall * kSmall)
    angle = std::acos(clipUnit(vecDot(a, b) / product));
  else
    angle = kUndefinedAngle;
}

double arcSinh(double x) { return std::log(x + std::sqrt(x * x + 1.0)); }

void anomaliesFromTrueAnomaly(double ecc, double nu, double& e0, double& m) {
  // Set first, so that a branch without a solution leaves the markers in place.
  e0 = kUndefinedValue;
  m = kUndefinedValue;
  if (std::fabs(ecc) < 1.0e-6) {
    e0 = nu;
    m = nu;
  } else if (ecc < 0.999) {
    const double denom = 1.0 + ecc * std::cos(nu);
    const double sine = std::sqrt(1.0 - ecc * ecc) * std::sin(nu) / denom;
    const double cose = (ecc + std::cos(nu)) / denom;
    e0 = std::atan2(sine, cose);
    m = e0 - ecc * std::sin(e0);
  } else if (ecc > 1.0001) {
    // A hyperbola only reaches true anomalies inside its asymptotes: for e = 2, acos(0.5) is 60
    // deg, so |nu| must stay below 120 deg.
    if (std::fabs(nu) + 0.00001 < kPi - std::acos(1.0 / ecc)) {
      const double sine = std::sqrt(ecc * ecc - 1.0) * std::sin(nu) / (1.0 + ecc * std::cos(nu));
      e0 = arcSinh(sine);
      m = ecc * std::sinh(e0) - e0;
    }
  } else if (std::fabs(nu) < 168.0 / 57.29578) {
    // Near-parabolic case, Barker's equation: nu = 90 deg gives e0 = 1 and m = 4/3.
    e0 = std::tan(nu * 0.5);
    m = e0 + e0 * e0 * e0 / 3.0;
  }
  if (ecc < 1.0) {
    m = std::fmod(m, kTwoPi);
    // fmod keeps the sign of its dividend, so a negative mean anomaly needs one more turn; e0 may
    // stay negative.
    if (m < 0.0) m += kTwoPi;
    e0 = std::fmod(e0, kTwoPi);
  }
}

void stateToClassicalElements(const double r[3], const double v[3], double mu, double& p,
                              double& a, double& ecc, double& incl, double& omega,
                              double& argp, double& nu, double& m, double& arglat,
                              double& truelon, double& lonper) {
  double hbar[3];
  vecCross(r, v, hbar);
  const double magh = vecMagnitude(hbar);
  p = a = ecc = incl = omega = argp = nu = m = arglat = truelon = lonper = kUndefinedAngle;
  // Without angular momentum there is no orbital plane, and every output keeps the marker. The
  // negated test also catches NaN.
  if (!(magh > kSmall)) return;

  const double magr = vecMagnitude(r);
  const double magv = vecMagnitude(v);
  // The z axis crossed with hbar, which points to the ascending node; it vanishes for an
  // equatorial orbit.
  const double nbar[3] = {-hbar[1], hbar[0], 0.0};
  const double magn = vecMagnitude(nbar);
  const double c1 = magv * magv - mu / magr;
  const double rdotv = vecDot(r, v);
  double ebar[3];
  // The eccentricity vector: it points to perigee and its length is e.
  for (int i = 0; i < 3; ++i) ebar[i] = (c1 * r[i] - rdotv * v[i]) / mu;
  ecc = vecMagnitude(ebar);

  const double sme = magv * magv * 0.5 - mu / magr;
  // Zero orbital energy means a parabola, which has no finite semi-major axis.
  a = std::fabs(sme) > kSmall ? -mu / (2.0 * sme) : kUndefinedValue;
  p = magh * magh / mu;
  incl = std::acos(hbar[2] / magh);

  // Orbit type: elliptical/circular, inclined/equatorial.
  const bool equatorial = incl < kSmall || std::fabs(incl - kPi) < kSmall;
  std::string type = "EI";
  if (ecc < kSmall)
    type = equatorial ? "CE" : "CI";
  else if (equatorial)
    type = "EE";

  if (magn > kSmall) {
    omega = std::acos(clipUnit(nbar[0] / magn));
    // acos covers only [0, pi], so the sign of another component picks the half turn: a node along
    // -y gives pi/2, then 3 pi/2.
    if (nbar[1] < 0.0) omega = kTwoPi - omega;
  }
  if (type == "EI") {
    vecAngle(nbar, ebar, argp);
    if (ebar[2] < 0.0) argp = kTwoPi - argp;
  }
  if (type[0] == 'E') {
    vecAngle(ebar, r, nu);
    // A negative r.v means motion towards perigee, the second half of the orbit.
    if (rdotv < 0.0) nu = kTwoPi - nu;
  }
  if (type == "CI") {
    vecAngle(nbar, r, arglat);
    if (r[2] < 0.0) arglat = kTwoPi - arglat;
  }
  if (ecc > kSmall && type == "EE") {
    lonper = std::acos(clipUnit(ebar[0] / ecc));
    if (ebar[1] < 0.0) lonper = kTwoPi - lonper;
    // Retrograde motion reverses the sense in which the angle is counted.
    if (incl > kPi * 0.5) lonper = kTwoPi - lonper;
  }
  if (magr > kSmall && type == "CE") {
    truelon = std::acos(clipUnit(r[0] / magr));
    if (r[1] < 0.0) truelon = kTwoPi - truelon;
    if (incl > kPi * 0.5) truelon = kTwoPi - truelon;
  }

  // A circular orbit has no perigee: its mean anomaly counts from the node
  // (inclined) or from the x axis (equatorial).
  double anomaly = nu;
  if (type == "CI") anomaly = arglat;
  if (type == "CE") anomaly = truelon;
  double eccentricAnomaly;
  anomaliesFromTrueAnomaly(ecc, anomaly, eccentricAnomaly, m);
}

void calendarToJd(int year, int month, int day, int hour, int minute, double second,
                  double& jd, double& fraction) {
  // (month + 9) / 12 and 275 * month / 9 must stay integer divisions; the first is 0 in January
  // and February, then 1. For 1 January 2000: 734000 - 3500 + 30 + 1 + 1721013.5 = 2451544.5.
  jd = 367.0 * year - std::trunc(7.0 * (static_cast<double>(year) + (month + 9) / 12) * 0.25) +
       static_cast<double>(275 * month / 9) + day + 1721013.5;
  fraction = ((second / 60.0 + minute) / 60.0 + hour) / 24.0;
  if (std::fabs(fraction) > 1.0) {
    const double whole = std::trunc(fraction);
    jd += whole;
    fraction -= whole;
  }
}

void dayOfYearToCalendar(int year, double dayOfYear, int& month, int& day, int& hour,
                         int& minute, double& second) {
  int lengths[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year % 4 == 0) lengths[2] = 29;
  const int whole = static_cast<int>(std::trunc(dayOfYear));
  int i = 1, before = 0;
  // Day 60.5 of a common year passes 31 and 59, giving 1 March, 12 h. The bound on i leaves any
  // excess in December.
  while (whole > before + lengths[i] && i < 12) {
    before += lengths[i];
    ++i;
  }
  month = i;
  day = whole - before;
  double rest = (dayOfYear - whole) * 24.0;
  hour = static_cast<int>(std::trunc(rest));
  rest = (rest - hour) * 60.0;
  minute = static_cast<int>(std::trunc(rest));
  second = (rest - minute) * 60.0;
}

void jdToCalendar(double& jd, double& fraction, int& year, int& month, int& day, int& hour,
                  int& minute, double& second) {
  if (std::fabs(fraction) >= 1.0) {
    const double whole = std::trunc(fraction);
    jd += whole;
    fraction -= whole;
  }
  // Moves the offset from midnight into the fraction, which may turn negative: 2451545.0 becomes
  // 2451545.5 and -0.5.
  const double dt = jd - std::trunc(jd) - 0.5;
  if (std::fabs(dt) > 1.0e-8) {
    jd -= dt;
    fraction += dt;
  }
  // Days counted so that 1 January 1900 is 1.
  const double t = jd - 2415019.5;
  const double years = std::trunc(t * 0.0027378507871321013);
  year = 1900 + static_cast<int>(years);
  // The quarter term counts the leap days of earlier years, 1900 having none.
  double days = std::trunc(t - 365.0 * years - std::trunc((years - 1.0) * 0.25)) + fraction;
  // A negative fraction can reach back over New Year: 2451544.5 with -0.25 gives 0.75, recomputed
  // as day 365.75 of 1999.
  if (days < 1.0) {
    year -= 1;
    days = std::trunc(t - 365.0 * (years - 1.0) - std::trunc((years - 2.0) * 0.25)) + fraction;
  }
  dayOfYearToCalendar(year, days, month, day, hour, minute, second);
}

}  // namespace astro

/*
 * Carries a satellite state over a span of days with a 13-stage Runge-Kutta method whose step is
 * halved or doubled by an error estimate. numericalPrediction puts the force settings into one
 * shared PropagatorState, integrateWithStepControl drives rungeKuttaStep, and the derivative
 * routines reach perturbingAcceleration, which reads the settings back; they must be in place
 * before a derivative is asked for, and predictions must run one after another. The integration
 * works in canonical units with GM = 1, the force routines take km and km/s. A derivative cannot
 * return a failure, so it leaves a reason in the shared state for the step control to find.
 */
#include "orbit/propagator.h"

#include <cmath>
#include <cstring>

#include "core/textio.h"
#include "core/units.h"
#include "core/vectors.h"
#include "orbit/atmosphere.h"
#include "orbit/gravity.h"
#include "orbit/planets.h"
#include "orbit/relativity.h"
#include "orbit/srp.h"
#include "orbit/thirdbody.h"
#include "orbit/two_body.h"
#include "time_frames/eciecef.h"
#include "time_frames/time.h"

namespace astro {
namespace {

// About 806.8 s. It turns the integrator's time back into days for the forces, so it has to be the
// inverse of DAY_TO_TU, or they would be evaluated at shifted dates.
constexpr double kTimeUnitDays = 0.009338090177161256;  // days per time unit

// Entries left out of a row are zero, which makes the method explicit: a stage uses the stages
// before it. A row adds up to its c, as in the third, 5/72 + 1/72 = 1/12, and a changed fraction
// would break that.
RungeKuttaTableau buildTableau() {
  // Row s holds a(s, 1) .. a(s, s - 1); each entry is the double nearest to
  // its fraction.
  // clang-format off
  const double a[13][13] = {
      {},
      {1.0 / 4.0},
      {5.0 / 72.0, 1.0 / 72.0},
      {1.0 / 32.0, 0.0, 3.0 / 32.0},
      {106.0 / 125.0, 0.0, -408.0 / 125.0, 352.0 / 125.0},
      {1.0 / 48.0, 0.0, 0.0, 8.0 / 33.0, 125.0 / 528.0},
      {-1263.0 / 2401.0, 0.0, 0.0, 39936.0 / 26411.0, -64125.0 / 26411.0, 5520.0 / 2401.0},
      {37.0 / 392.0, 0.0, 0.0, 0.0, 1625.0 / 9408.0, -2.0 / 15.0, 61.0 / 6720.0},
      {17176.0 / 25515.0, 0.0, 0.0, -47104.0 / 25515.0, 1325.0 / 504.0, -41792.0 / 25515.0,
       20237.0 / 145800.0, 4312.0 / 6075.0},
      {-23834.0 / 180075.0, 0.0, 0.0, -77824.0 / 1980825.0, -636635.0 / 633864.0,
       254048.0 / 300125.0, -183.0 / 7000.0, 8.0 / 11.0, -324.0 / 3773.0},
      {12733.0 / 7600.0, 0.0, 0.0, -20032.0 / 5225.0, 456485.0 / 80256.0, -42599.0 / 7125.0,
       339227.0 / 912000.0, -1029.0 / 4180.0, 1701.0 / 1408.0, 5145.0 / 2432.0},
      {-27061.0 / 204120.0, 0.0, 0.0, 40448.0 / 280665.0, -1353775.0 / 1197504.0,
       17662.0 / 25515.0, -71687.0 / 1166400.0, 98.0 / 225.0, 1.0 / 16.0, 3773.0 / 11664.0},
      {11203.0 / 8680.0, 0.0, 0.0, -38144.0 / 11935.0, 2354425.0 / 458304.0, -84046.0 / 16275.0,
       673309.0 / 1636800.0, 4704.0 / 8525.0, 9477.0 / 10912.0, -1029.0 / 992.0, 0.0,
       729.0 / 341.0},
  };
  const double c[13] = {0.0, 1.0 / 4.0, 1.0 / 12.0, 1.0 / 8.0, 2.0 / 5.0, 1.0 / 2.0, 6.0 / 7.0,
                        1.0 / 7.0, 2.0 / 3.0, 2.0 / 7.0, 1.0, 1.0 / 3.0, 1.0};
  // The weights of the new state add up to 1, so a constant derivative K moves the state by h * K.
  const double b[13] = {31.0 / 720.0, 0.0, 0.0, 0.0, 0.0, 16.0 / 75.0, 16807.0 / 79200.0,
                        16807.0 / 79200.0, 243.0 / 1760.0, 0.0, 0.0, 243.0 / 1760.0,
                        31.0 / 720.0};
  // The weights of the error estimate add up to 0: a constant derivative gives no error.
  const double d[13] = {-1.0 / 480.0, 0.0, 0.0, 0.0, 0.0, -16.0 / 375.0, -2401.0 / 528000.0,
                        2401.0 / 132000.0, 243.0 / 14080.0, -2401.0 / 19200.0, -19.0 / 450.0,
                        243.0 / 1760.0, 31.0 / 720.0};
  // clang-format on
  RungeKuttaTableau t{};
  for (int s = 0; s < 13; ++s) {
    t.c[s] = c[s];
    t.b[s] = b[s];
    t.d[s] = d[s];
    for (int j = 0; j < 13; ++j) t.a[s][j] = a[s][j];
  }
  return t;
}

bool allFinite(const double* values, int count) {
  for (int i = 0; i < count; ++i) {
    if (!std::isfinite(values[i])) return false;
  }
  return true;
}

// Flag 0 reads y as the elements of gaussEquationsNs1, another value as a Cartesian state. t is in
// canonical time units for both.
void derivative(int flag, double t, const double y[6], double dy[6]) {
  if (flag == 0) {
    gaussEquationsNs1(t, y, dy);
  } else {
    cartesianDerivative(t, y, dy);
  }
}

// The first reason wins. A stage that fails also spoils the error estimate, and the general
// message that follows must not cover the specific one.
void recordFailure(const std::string& reason) {
  PropagatorState& s = propagatorState();
  if (s.failure.empty()) s.failure = reason;
}

}  // namespace

PropagatorState& propagatorState() {
  static PropagatorState state;
  return state;
}

void resetPropagator() {
  propagatorState() = PropagatorState();
}

const RungeKuttaTableau& rungeKuttaTableau() {
  static const RungeKuttaTableau tableau = buildTableau();
  return tableau;
}

// Takes an inertial acceleration apart along the radial, transverse and normal axes. Of the
// elements just the inclination [2] and the node [3] are read, so u must already contain the
// argument of perigee. With node, inclination and u at zero the axes are x, y and z.
void accelerationRTN(const double elements[6], double u, const double acc[3], double& R, double& T,
                     double& N) {
  const double cO = std::cos(elements[3]);
  const double sO = std::sin(elements[3]);
  const double ci = std::cos(elements[2]);
  const double si = std::sin(elements[2]);
  const double cu = std::cos(u);
  const double su = std::sin(u);
  const double radial[3] = {cO * cu - sO * ci * su, sO * cu + cO * ci * su, si * su};
  const double transverse[3] = {-cO * su - sO * ci * cu, -sO * su + cO * ci * cu, si * cu};
  const double normal[3] = {sO * si, -cO * si, ci};
  dotProduct(3, acc, radial, R);
  dotProduct(3, acc, transverse, T);
  dotProduct(3, acc, normal, N);
}

// The same split from a state instead of elements. The units of rv cancel in the unit vectors, but
// r and v must be neither zero nor parallel, as the lengths of r and r x v are divisors.
void projectRTN(const double rv[6], const double vec[3], double& R, double& T, double& N) {
  const double r[3] = {rv[0], rv[1], rv[2]};
  const double v[3] = {rv[3], rv[4], rv[5]};
  double h[3];
  crossProduct(r, v, h);
  const double rNorm = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
  const double hNorm = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
  const double radial[3] = {r[0] / rNorm, r[1] / rNorm, r[2] / rNorm};
  const double normal[3] = {h[0] / hNorm, h[1] / hNorm, h[2] / hNorm};
  // Normal x radial completes the right-handed set; on an eccentric orbit it is not the direction
  // of the velocity.
  double transverse[3];
  crossProduct(normal, radial, transverse);
  dotProduct(3, vec, radial, R);
  dotProduct(3, vec, transverse, T);
  dotProduct(3, vec, normal, N);
}

// Scopes are counted, so they may be nested: the kept dates are dropped when the outermost one
// closes.
SharedEpochs::SharedEpochs() {
  ++propagatorState().sharedDepth;
}

SharedEpochs::~SharedEpochs() {
  PropagatorState& s = propagatorState();
  // The first test keeps the count from going below zero if the state was reset while a scope was
  // open.
  if (s.sharedDepth > 0 && --s.sharedDepth == 0) s.sharedEpochs.clear();
}

namespace {

// The environment of a date: the kept one while a SharedEpochs scope is
// open, otherwise the caller's own for this one evaluation.
EpochEnvironment& environmentAt(double mjd, EpochEnvironment& own) {
  PropagatorState& s = propagatorState();
  if (s.sharedDepth <= 0) return own;
  // The key is the bit pattern of the date, so just an identical double shares an entry; a date
  // that differs in its last bit is worked out anew.
  std::uint64_t key = 0;
  std::memcpy(&key, &mjd, sizeof key);
  // A full table is emptied as a whole, and just before a new date enters. perturbingAcceleration
  // asks once per evaluation, so the reference it holds is not cut off halfway.
  if (s.sharedEpochs.size() >= kSharedEpochLimit && s.sharedEpochs.count(key) == 0)
    s.sharedEpochs.clear();
  // A new date gets a fresh entry here, which rotationOf, moonOf and sunOf fill when a force first
  // needs them.
  return s.sharedEpochs[key];
}

// Worked out on first demand, so an evaluation whose forces need no rotation does not pay for one.
const Mat3& rotationOf(EpochEnvironment& environment, double mjd) {
  if (!environment.haveRotation) {
    getEciToEcefMatrix(mjd, environment.eciToEcef);
    environment.haveRotation = true;
  }
  return environment.eciToEcef;
}

// The ephemeris is read at TT = UTC + 69.184 s.
const double* moonOf(EpochEnvironment& environment, double mjd) {
  if (!environment.haveMoon) {
    double pv[6];
    // planetsPV takes the centre before the target: 3 is the Earth and 10 the Moon, so the vector
    // runs from the Earth to the Moon, in km by default.
    planetsPV(UTC2TT_fixed(mjd), 3, 10, pv);
    for (int k = 0; k < 3; ++k) environment.moonKm[k] = pv[k];
    environment.haveMoon = true;
  }
  return environment.moonKm;
}

const double* sunOf(EpochEnvironment& environment, double mjd) {
  if (!environment.haveSun) {
    double pv[6];
    // 11 is the Sun. planetsPV keeps a single result, so Moon and Sun requests push each other out
    // of its cache; the environment holds both.
    planetsPV(UTC2TT_fixed(mjd), 3, 11, pv);
    for (int k = 0; k < 3; ++k) environment.sunKm[k] = pv[k];
    environment.haveSun = true;
  }
  return environment.sunKm;
}

}  // namespace

// t is the date in days, y a Cartesian state in canonical units, and acc comes back in canonical
// units. The central attraction is not part of the sum: cartesianDerivative adds it itself, and
// Gauss's equations carry it in the mean motion.
void perturbingAcceleration(double t, const double y[6], double acc[3]) {
  const PropagatorState& s = propagatorState();
  const double r[3] = {DU * y[0], DU * y[1], DU * y[2]};
  const double v[3] = {VU * y[3], VU * y[4], VU * y[5]};
  double sum[3] = {0.0, 0.0, 0.0};
  double term[3];
  auto add = [&sum, &term]() {
    for (int i = 0; i < 3; ++i) sum[i] += term[i];
  };
  // Every force of this evaluation takes the date's rotation, Moon and Sun
  // from one environment.
  EpochEnvironment own;
  EpochEnvironment& environment = environmentAt(t, own);
  // Degrees 0 and 1 leave the Earth a point mass, and no rotation is asked for on this account.
  if (s.gravityDegree > 1) {
    aspherical_perturbation(rotationOf(environment, t), s.gravityDegree, s.switches[FORCE_TESSERAL],
                            r, term);
    add();
  }
  if (s.switches[FORCE_SRP] == 1) {
    solar_radiation_pressure_perturbation(sunOf(environment, t), r,
                                          s.parameters[PAR_SRP_REFLECTIVITY],
                                          s.parameters[PAR_SRP_AREA_MASS], term);
    add();
  }
  if (s.switches[FORCE_DRAG] == 1) {
    static const double kNoSun[3] = {0.0, 0.0, 0.0};
    // The Sun is passed on for atmosphere model 1; other models get a zero vector and save the
    // ephemeris call.
    const double* sun = atmosphereState().atmosphereModel == 1 ? sunOf(environment, t) : kNoSun;
    atmospherical_drag_perturbation(sun, r, v, s.parameters[PAR_CD],
                                    s.parameters[PAR_DRAG_AREA_MASS], s.parameters[PAR_F107],
                                    s.parameters[PAR_AP], term);
    add();
  }
  // Moon and Sun share one call. A body that is switched off is not looked up: its vector is zero
  // and its switch goes along to say so. The tide switches have an effect only inside this branch.
  if (s.switches[FORCE_MOON] == 1 || s.switches[FORCE_SUN] == 1) {
    const bool moon = s.switches[FORCE_MOON] == 1, sun = s.switches[FORCE_SUN] == 1;
    static const double kNone[3] = {0.0, 0.0, 0.0};
    const double* moonKm = moon ? moonOf(environment, t) : kNone;
    const double* sunKm = sun ? sunOf(environment, t) : kNone;
    third_body_perturbation(moonKm, sunKm, r, s.switches[FORCE_MOON], s.switches[FORCE_MOON_TIDE],
                            s.switches[FORCE_SUN], s.switches[FORCE_SUN_TIDE], term);
    add();
  }
  if (s.switches[FORCE_POST_NEWTON] == 1) {
    post_newton_perturbation(r, v, term);
    add();
  }
  // One factor brings the whole sum to canonical units, so a new force must deliver its term in
  // the same unit as the others.
  for (int i = 0; i < 3; ++i) acc[i] = sum[i] * 0.10205864927868549;
}

// Two-body attraction with GM = 1 plus the perturbations. For y = (2, 0, 0), r3 is 8 and the
// attraction on x is -2/8 = -0.25.
void cartesianDerivative(double t, const double y[6], double dy[6]) {
  const double r = std::sqrt(y[0] * y[0] + y[1] * y[1] + y[2] * y[2]);
  const double r3 = r * r * r;
  double acc[3];
  perturbingAcceleration(t * kTimeUnitDays, y, acc);
  for (int i = 0; i < 3; ++i) {
    dy[i] = y[i + 3];
    dy[i + 3] = -y[i] / r3 + acc[i];
  }
}

// Gauss's equations for y = a, i, node, xi = e cos w, eta = e sin w and M + w, with w the argument
// of perigee. Without perturbations the first five rates are zero and the last is n, so the
// integrator has just the small changes to follow.
void gaussEquationsNs1(double t, const double y[6], double dy[6]) {
  const double tDays = t * kTimeUnitDays;
  const double a = y[0];
  // Mean motion with GM = 1, a to the power -3/2: a = 4 gives 2/16 = 1/8.
  const double n = std::sqrt(a) / (a * a);
  const double na = n * a;
  double kep[6];
  nonsingular1ToKepler(y, kep);
  const double e = kep[1];
  const double inc = kep[2];
  // The node rate divides by sin i: an equatorial orbit, prograde or
  // retrograde (sin pi rounds to 1.2e-16), has none.
  if (std::fabs(std::sin(inc)) < 1e-15) {
    // The NaN rates make the error estimate NaN too, so integrateWithStepControl stops at once
    // with this reason instead of halving the step.
    recordFailure("the node rate is undefined for an equatorial orbit (sin i = 0)");
    for (int k = 0; k < 6; ++k) dy[k] = std::nan("");
    return;
  }
  double E = 0.0;
  SolveKeplerEquation(e, kep[5], E);
  // a/r from the eccentric anomaly; pOverR below is then 1 + e cos f. For e = 0.5 at perigee, a/r
  // = 2 and p/r = 0.75 * 2 = 1.5.
  const double aOverR = 1.0 / (1.0 - e * std::cos(E));
  const double beta = std::sqrt(1.0 - e * e);
  // Written this way, nothing is divided by e: a circular orbit gives beta = 1 and B = 1/2.
  const double B = 1.0 / (1.0 + beta);
  const double pOverR = (1.0 - e * e) * aOverR;
  const double psi = kep[4] + E;
  // Argument of latitude from the true anomaly on the turn of E (the
  // two-argument arc tangent holds at every eccentricity below 1).
  const double u = kep[4] + trueAnomalyFromEccentric(e, E);

  // The forces need a position and velocity, so the elements are turned into a Cartesian state at
  // the same instant.
  double pv[6];
  keplerToPV(kep, pv);
  double acc[3];
  perturbingAcceleration(tDays, pv, acc);
  double R = 0.0;
  double T = 0.0;
  double N = 0.0;
  accelerationRTN(kep, u, acc, R, T, N);

  const double xi = y[3];
  const double eta = y[4];
  const double sinU = std::sin(u);
  const double cosU = std::cos(u);
  const double sinPsi = std::sin(psi);
  const double cosPsi = std::cos(psi);
  // xi and eta combined with u give e sin f and e cos f, and with psi = w + E they give e cos E,
  // without w being separated from the anomaly.
  const double eSinF = xi * sinU - eta * cosU;
  const double eCosF = xi * cosU + eta * sinU;
  const double eCosE = xi * cosPsi + eta * sinPsi;
  const double S = beta / na;
  const double sinI = std::sin(inc);
  const double cosI = std::cos(inc);
  const double rOverP = 1.0 / pOverR;

  dy[0] = 2.0 * (eSinF * R + pOverR * T) / (n * beta);
  dy[1] = N * cosU / (beta * na * aOverR);
  // Must come before the three rates below, which use it: w is counted from the node, so a moving
  // node shifts xi, eta and M + w by cos i times its rate.
  dy[2] = N * sinU / (beta * na * aOverR * sinI);
  dy[3] =
      eta * cosI * dy[2] + S * (R * sinU + (T / beta) * (cosPsi + beta * cosU - B * eCosE * xi));
  dy[4] =
      -xi * cosI * dy[2] + S * (-R * cosU + (T / beta) * (sinPsi + beta * sinU - B * eCosE * eta));
  dy[5] = n - cosI * dy[2] +
          S * (B * ((1.0 + rOverP) * T * eSinF - R * eCosF) - 2.0 * R * beta * rOverP);
}

// The same equations for a, h = e cos(node + w), k = e sin(node + w), P = sin(i/2) cos(node), Q =
// sin(i/2) sin(node) and the mean longitude. Here h is the cosine part and k the sine part;
// swapping them would turn the perigee.
void gaussEquationsNs2(double t, const double y[6], double dy[6]) {
  const double tDays = t * kTimeUnitDays;
  double kep[6];
  nonsingular2ToKepler(y, kep);
  double pv[6];
  keplerToPV(kep, pv);
  double acc[3];
  perturbingAcceleration(tDays, pv, acc);

  const double a = kep[0];
  const double e = kep[1];
  double E = 0.0;
  SolveKeplerEquation(e, kep[5], E);
  const double aOverR = 1.0 / (1.0 - e * std::cos(E));
  const double beta = std::sqrt(1.0 - e * e);
  const double pOverR = (1.0 - e * e) * aOverR;
  const double n = std::sqrt(a) / (a * a);
  const double na = n * a;
  const double F = kep[3] + kep[4] + E;
  const double L = kep[3] + kep[4] + trueAnomalyFromEccentric(e, E);
  // The divisor is cos(i/2) and not sin i: an equatorial prograde orbit gives 1, while it goes to
  // zero as i nears 180 degrees.
  const double c = std::cos(kep[2] / 2.0);

  double R = 0.0;
  double T = 0.0;
  double N = 0.0;
  // accelerationRTN wants the angle from the node, so the node is taken off the true longitude.
  accelerationRTN(kep, L - kep[3], acc, R, T, N);

  const double h = y[1];
  const double k = y[2];
  const double P = y[3];
  const double Q = y[4];
  const double sinL = std::sin(L);
  const double cosL = std::cos(L);
  const double sinF = std::sin(F);
  const double cosF = std::cos(F);
  const double eSinF = h * sinL - k * cosL;
  const double eCosF = h * cosL + k * sinL;
  const double eSinE = h * sinF - k * cosF;
  const double W = P * sinL - Q * cosL;
  const double G = 1.0 / (beta * (1.0 + beta));
  const double S = beta / na;
  const double rOverP = 1.0 / pOverR;

  dy[0] = 2.0 * (pOverR * T + eSinF * R) / (beta * n);
  dy[1] = S * (R * sinL + T * (cosL + cosF - G * k * eSinE) - N * k * W / (pOverR * c));
  dy[2] = S * (-R * cosL + T * (sinL + sinF + G * h * eSinE) + N * h * W / (pOverR * c));
  dy[3] = N * (cosL - P * (P * cosL + Q * sinL)) / (2.0 * c * aOverR * beta * na);
  dy[4] = N * (sinL - Q * (P * cosL + Q * sinL)) / (2.0 * c * aOverR * beta * na);
  dy[5] = n + S * (N * W / (pOverR * c) - 2.0 * R * beta / ((1.0 - e * e) * aOverR) +
                   ((rOverP + 1.0) * T * eSinF - R * eCosF) / (1.0 + beta));
}

// One trial step of size h from y, with no decision on whether it is good enough. ynew grows while
// later stages still read y, so the two must be different arrays.
void rungeKuttaStep(int flag, double t, double h, const double y[6], double ynew[6], double& err) {
  const RungeKuttaTableau& tab = rungeKuttaTableau();
  double K[13][6];
  double stage[6];
  for (int i = 0; i < 6; ++i) ynew[i] = y[i];
  for (int s = 0; s < 13; ++s) {
    for (int i = 0; i < 6; ++i) {
      double sum = 0.0;
      for (int j = 0; j < s; ++j) sum += tab.a[s][j] * K[j][i];
      stage[i] = y[i] + h * sum;
    }
    derivative(flag, t + tab.c[s] * h, stage, K[s]);
    for (int i = 0; i < 6; ++i) ynew[i] = ynew[i] + h * tab.b[s] * K[s][i];
  }
  double sumSquares = 0.0;
  for (int i = 0; i < 6; ++i) {
    double estimate = 0.0;
    for (int s = 0; s < 13; ++s) estimate += tab.d[s] * K[s][i];
    sumSquares += estimate * estimate;
  }
  // An absolute length over the six components together, whatever their units, so one tolerance
  // covers lengths, angles and velocities alike.
  err = std::fabs(h) * std::sqrt(sumSquares);
}

// t0 and dt are in days. y is moved forward step by step: after true it holds the end state, after
// false the last accepted one, which may lie partway. ynew is working space and is not written
// when dt is 0.
bool integrateWithStepControl(int flag, double y[6], double t0, double dt, double ynew[6]) {
  PropagatorState& state = propagatorState();
  state.failure.clear();
  state.acceptedSteps = 0;
  state.rejectedSteps = 0;
  double h = dt >= 0.0 ? kInitialStep : -kInitialStep;
  const double span = dt * DAY_TO_TU;
  if (span == 0.0) return true;
  if (!std::isfinite(span) || !std::isfinite(t0) || !allFinite(y, 6)) {
    recordFailure("the start state, epoch or span is not a finite number");
    return false;
  }
  const double start = t0 * DAY_TO_TU;
  double elapsed = 0.0;
  while (true) {
    // Cuts the last step to land on the end: at 9 of 10 units with h = 2, h becomes 1. The
    // absolute values make it work backwards too: -9 and -2 with a span of -10 give -1.
    if (std::fabs(h + elapsed) >= std::fabs(span)) h = span - elapsed;
    double err = 0.0;
    rungeKuttaStep(flag, start + elapsed, h, y, ynew, err);
    int halvings = 0;
    // The negated comparison lets a NaN estimate in, where the next test ends the attempt.
    while (!(err <= kStepTolerance)) {
      if (!std::isfinite(err) || !state.failure.empty()) {
        recordFailure("the error estimate is not a finite number");
        return false;
      }
      // Counted afresh for each step: with a limit of 3 the sizes h, h/2, h/4 and h/8 are tried
      // before giving up.
      if (halvings >= state.maxHalvings) {
        recordFailure("the halving limit was reached without meeting the tolerance");
        return false;
      }
      // Tested before halving, so a final step that was merely cut to fit the span may be shorter
      // than this limit.
      if (std::fabs(h) * 0.5 < state.smallestStep) {
        recordFailure("the step would fall below the smallest step without meeting the tolerance");
        return false;
      }
      h = h * 0.5;
      ++halvings;
      ++state.rejectedSteps;
      rungeKuttaStep(flag, start + elapsed, h, y, ynew, err);
    }
    // Tested before y is overwritten, so a bad result does not replace the last accepted state.
    if (!allFinite(ynew, 6) || !state.failure.empty()) {
      recordFailure("the integrated state is not a finite number");
      return false;
    }
    // The step doubles only when the error is at least a hundred times below the tolerance.
    // Otherwise the size just accepted, halvings included, carries over to the next step.
    const double next = (err * 100.0 <= kStepTolerance) ? 2.0 * h : h;
    for (int i = 0; i < 6; ++i) y[i] = ynew[i];
    // In element form y[5] is an angle and is kept within one turn; in Cartesian form it is a
    // velocity and must be left alone.
    if (flag == 0) y[5] = std::fmod(y[5], TWO_PI);
    elapsed = elapsed + h;
    ++state.acceptedSteps;
    if (state.stepObserver) state.stepObserver(t0, t0 + elapsed / DAY_TO_TU);
    h = next;
    if (std::fabs(elapsed) >= std::fabs(span)) break;
  }
  return true;
}

bool numericalPrediction(const int switches[kForceSwitchCount], int gravityDegree, double cd,
                         double dragAreaMass, double f107, double ap, double reflectivity,
                         double srpAreaMass, int mode, const TYPE_SATELLITE* /*satellite*/,
                         double state[6], double t0, double dt, double out[6]) {
  // Kepler elements are judged by their perigee, a(1 - e): a = 1.02 and e = 0.01 give 1.0098
  // radii, about 62 km up, and are refused. A Cartesian state is judged by its start radius,
  // 6378.1363 + 100 km.
  bool low = false;
  if (mode == ELE_KEPLER) {
    low = state[0] * DU * (1.0 - state[1]) - DU <= 100.0;
  } else if (mode == ELE_CARTESIAN) {
    low = std::sqrt(state[0] * state[0] + state[1] * state[1] + state[2] * state[2]) * DU <=
          6478.1363;
  }
  if (low) {
    for (int i = 0; i < 6; ++i) out[i] = 0.0;
    printFree({"stop prediction as the orbit is lower than 100 km."});
    return false;
  }
  // Returns the state as given, angles unreduced, and leaves the shared settings untouched.
  if (dt == 0.0) {
    for (int i = 0; i < 6; ++i) out[i] = state[i];
    return true;
  }
  // Stages of one step, and a step tried again at half the size, meet the
  // same dates.
  const SharedEpochs sharedEpochs;
  PropagatorState& s = propagatorState();
  // The settings stay in the shared state after the return, until another prediction gets past the
  // tests above.
  for (int i = 0; i < kForceSwitchCount; ++i) s.switches[i] = switches[i];
  s.gravityDegree = gravityDegree;
  s.parameters[PAR_CD] = cd;
  s.parameters[PAR_DRAG_AREA_MASS] = dragAreaMass;
  s.parameters[PAR_F107] = f107;
  s.parameters[PAR_AP] = ap;
  s.parameters[PAR_SRP_REFLECTIVITY] = reflectivity;
  s.parameters[PAR_SRP_AREA_MASS] = srpAreaMass;
  s.integrationMode = mode;

  auto fail = [&s, out]() {
    for (int i = 0; i < 6; ++i) out[i] = 0.0;
    printFree({"stop prediction: " + s.failure + "."});
    return false;
  };
  // Only for the result of Gauss's equations; a, xi and eta are not angles and stay as they are.
  auto reduce = [](double y[6]) {
    y[1] = std::fmod(y[1], PI);
    y[2] = std::fmod(y[2], TWO_PI);
    y[5] = std::fmod(y[5], TWO_PI);
  };
  double y[6];
  double ynew[6];
  s.integratedInCartesian = false;
  if (mode == ELE_KEPLER || mode == ELE_NONSINGULAR1) {
    if (mode == ELE_KEPLER) {
      keplerToNonsingular1(state, y);
    } else {
      for (int i = 0; i < 6; ++i) y[i] = state[i];
    }
    // Gauss's equations divide by sin i: an orbit at or near the equator is
    // integrated in Cartesian form from the same start instead, and so is
    // any state the elements cannot carry through (one that fails there too
    // is refused with the Cartesian form's reason).
    const bool nearEquatorial = std::fabs(std::sin(y[1])) < kNearEquatorialSinI;
    // Near the equator the first attempt is skipped altogether. Its second call clears the failure
    // text, so a reason left by Gauss's equations does not spoil the Cartesian attempt.
    if (nearEquatorial || !integrateWithStepControl(0, y, t0, dt, ynew)) {
      double pv[6];
      // Starts from state and not from y, because a failed attempt may have left y partway along
      // the span.
      if (mode == ELE_KEPLER) {
        keplerToPV(state, pv);
      } else {
        nonsingular1ToPV(state, pv);
      }
      if (!allFinite(pv, 6)) return fail();
      if (!integrateWithStepControl(1, pv, t0, dt, ynew)) return fail();
      double kep[6];
      // After the integration pv holds the end state, and the caller still expects elements.
      if (!pvToKepler(pv, kep)) {
        recordFailure("the end state is not an elliptic orbit");
        return fail();
      }
      s.integratedInCartesian = true;
      // i lies in [0, pi] already: taken modulo pi, an exactly retrograde
      // orbit would turn prograde.
      keplerToNonsingular1(kep, y);
      y[2] = std::fmod(y[2], TWO_PI);
      y[5] = std::fmod(y[5], TWO_PI);
    } else {
      reduce(y);
    }
    if (mode == ELE_KEPLER) {
      nonsingular1ToKepler(y, out);
    } else {
      for (int i = 0; i < 6; ++i) out[i] = y[i];
    }
    return true;
  }
  // The end state is written back into state as well as out, so a further call with the same array
  // continues from there. The element modes leave state unchanged.
  if (mode == ELE_CARTESIAN) {
    for (int i = 0; i < 6; ++i) y[i] = state[i];
    if (!integrateWithStepControl(1, y, t0, dt, ynew)) return fail();
    for (int i = 0; i < 6; ++i) {
      state[i] = y[i];
      out[i] = y[i];
    }
    return true;
  }
  // Other modes end here with false: out is not written and no message is printed.
  return false;
}

}  // namespace astro

// orbit/propagator.h
// Numerical propagation of one orbital state under the Earth's central
// attraction and the perturbing forces (gravity field, radiation pressure,
// drag, Moon and Sun with their tides, post-Newtonian term), by an embedded
// Runge-Kutta pair of orders 8 and 7 (13 stages) with step control by halving
// and doubling. Nonsingular elements of the first kind are integrated through
// Gauss's variational equations, Cartesian states directly. Everything inside
// is in canonical units (6378.1363 km, 806.8109913067326 s, GM = 1); times are
// UTC modified Julian dates.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "core/matrix.h"

namespace astro {

struct TYPE_SATELLITE;

// Positions of the force switches in the array of eight.
constexpr int FORCE_TESSERAL = 0;
constexpr int FORCE_MOON = 1;
constexpr int FORCE_MOON_TIDE = 2;
constexpr int FORCE_SUN = 3;
constexpr int FORCE_SUN_TIDE = 4;
constexpr int FORCE_SRP = 5;
constexpr int FORCE_DRAG = 6;
constexpr int FORCE_POST_NEWTON = 7;
constexpr int kForceSwitchCount = 8;

// Positions of the force parameters in the array of six.
constexpr int PAR_CD = 0;
constexpr int PAR_DRAG_AREA_MASS = 1;
constexpr int PAR_F107 = 2;
constexpr int PAR_AP = 3;
constexpr int PAR_SRP_REFLECTIVITY = 4;
constexpr int PAR_SRP_AREA_MASS = 5;
constexpr int kForceParameterCount = 6;

// Step control: first step 60 s, tolerance, and the guards of the halving
// loop (a step is refused below the smallest step or after the most halvings).
constexpr double kInitialStep = 0.07436685995417887;  // time units
constexpr double kStepTolerance = 1.5e-13;
constexpr double kSmallestStep = 1.0e-9;  // time units (about 0.8 microseconds)
constexpr int kMaxHalvings = 40;

// Element modes integrate an orbit in Cartesian form when |sin i| is below
// this at the start. Gauss's node rate divides by sin i: within 1e-4 of the
// equator the element integration takes more steps than the Cartesian one
// (under the field, Moon and Sun 3 to 13 times over a day and 5 to 130 times
// over 10 minutes at 1e-6, up to millions of times nearer), and at 0 it has
// none.
constexpr double kNearEquatorialSinI = 1e-4;

// What the force model takes from the date alone: the rotation from the
// inertial to the Earth-fixed frame and the geocentric Moon and Sun (km),
// each computed when a force first needs it.
struct EpochEnvironment {
  bool haveRotation = false;
  bool haveMoon = false;
  bool haveSun = false;
  Mat3 eciToEcef{};
  double moonKm[3] = {0.0, 0.0, 0.0};
  double sunKm[3] = {0.0, 0.0, 0.0};
};

// Component state: the settings that each propagating call of
// numericalPrediction replaces (a switch is on only when exactly 1), and the
// reason of the last failed integration.
struct PropagatorState {
  int switches[kForceSwitchCount] = {1, 1, 0, 1, 0, 1, 1, 0};
  int gravityDegree = 8;  // below 2 the field term is off
  double parameters[kForceParameterCount] = {2.2, 0.02, 130.0, 15.0, 0.5, 0.02};
  int integrationMode = 3;
  std::string failure;                  // empty, or why the last integration stopped
  long acceptedSteps = 0;               // steps of the last integration
  long rejectedSteps = 0;               // halvings of the last integration
  bool integratedInCartesian = false;   // the last element-mode prediction went Cartesian
  double smallestStep = kSmallestStep;  // guards of the halving loop
  int maxHalvings = kMaxHalvings;
  // The environments of the dates met while a SharedEpochs scope is open,
  // by the bits of the UTC modified Julian date (at most kSharedEpochLimit:
  // a new date beyond drops all kept ones and collecting starts again).
  int sharedDepth = 0;
  std::unordered_map<std::uint64_t, EpochEnvironment> sharedEpochs;
  // Told after every accepted step of integrateWithStepControl the start
  // date of the integration and the date reached (UTC modified Julian
  // dates), so that a long prediction can show how far it has come; it must
  // not change the propagator's state.
  std::function<void(double startMjd, double reachedMjd)> stepObserver;
};

constexpr std::size_t kSharedEpochLimit = 1 << 17;

// While an object of this class lives, the force model keeps the
// environment of every date it evaluates and gives it again when the same
// date comes back: every satellite of a scenario predicted over the common
// time series, or every iteration of a fit over the same epochs, then
// computes the Earth's orientation and the Moon and Sun once per date. The
// values are the same as without it. The reference tables (Earth
// orientation, ephemeris) must not change while a scope is open. Scopes
// nest; what they kept is dropped when the outermost one ends.
class SharedEpochs {
 public:
  SharedEpochs();
  ~SharedEpochs();
  SharedEpochs(const SharedEpochs&) = delete;
  SharedEpochs& operator=(const SharedEpochs&) = delete;
};

PropagatorState& propagatorState();
void resetPropagator();

// The Runge-Kutta 8(7) pair: nodes c, coefficients a (row s, column j < s),
// weights b of order 8 and error weights d = b - b^ (b^ of order 7).
struct RungeKuttaTableau {
  double c[13];
  double a[13][13];
  double b[13];
  double d[13];
};
const RungeKuttaTableau& rungeKuttaTableau();

// Propagates state (canonical units, in the element form of mode: 1 Keplerian
// a e i RAAN w M, 2 Cartesian position and velocity, 3 nonsingular first kind
// a i RAAN e cos w, e sin w, w + M) from the UTC modified Julian date t0 over
// dt days (either sign) into out, with the eight force switches, the gravity
// degree and the six force parameters (cd, drag area/mass m^2/kg, F10.7, Ap,
// reflectivity, radiation area/mass m^2/kg). The satellite is not used.
// Mode 1 refuses a perigee height of 100 km or less, mode 2 a radius of
// 6478.1363 km or less: out becomes zeros, a line is printed and false is
// returned. dt = 0 copies the state. Mode 2 also writes the end state into
// state. Element modes integrate Gauss's equations, except for an orbit near
// the equator (|sin i| below kNearEquatorialSinI at the start) and a state
// whose element integration cannot be carried through: those are integrated
// in Cartesian form from the same start and the end state turned back into
// elements, its orientation taken by arc tangents of the angular momentum;
// an exactly equatorial end state, prograde or retrograde, then has the node
// 0 and its perigee counted from the x axis. In element modes i comes back reduced
// modulo pi (in [0, pi] after a Cartesian integration) and RAAN and w + M
// modulo 2 pi, each keeping its sign. The state records which form was
// integrated (integratedInCartesian). A failed integration (the step control
// cannot meet its tolerance or the state is not finite, in both forms) sets
// out to zeros, prints the reason and returns false; any other mode leaves
// out unchanged and returns false. Returns true on success.
bool numericalPrediction(const int switches[kForceSwitchCount], int gravityDegree, double cd,
                         double dragAreaMass, double f107, double ap, double reflectivity,
                         double srpAreaMass, int mode, const TYPE_SATELLITE* satellite,
                         double state[6], double t0, double dt, double out[6]);

// Integrates y (flag 0 nonsingular elements of the first kind, 1 Cartesian)
// in place from the UTC modified Julian date t0 over dt days; ynew receives
// the result of the last step. Returns false (with the reason in the state)
// when a step cannot be made; y then holds the last accepted state.
bool integrateWithStepControl(int flag, double y[6], double t0, double dt, double ynew[6]);

// One step of size h (time units) from time t (time units from MJD 0): ynew
// the 8th-order result, err the error estimate |h| |sum d(s) K(s)|.
void rungeKuttaStep(int flag, double t, double h, const double y[6], double ynew[6], double& err);

// Time derivatives (per time unit) of nonsingular elements of the first kind
// (a, i, RAAN, e cos w, e sin w, w + M) and of the second kind (a, e cos(w +
// RAAN), e sin(w + RAAN), sin(i/2) cos RAAN, sin(i/2) sin RAAN, M + w + RAAN)
// at t time units from MJD 0. An equatorial orbit (|sin i| below 1e-15, which
// takes in i = pi, whose sine rounds to 1.2e-16) has no node rate: the first
// form then records the failure and returns not-a-number rates, which the
// step control refuses (and numericalPrediction integrates in Cartesian form).
void gaussEquationsNs1(double t, const double y[6], double dy[6]);
void gaussEquationsNs2(double t, const double y[6], double dy[6]);

// Derivative of position and velocity (canonical units) at t time units.
void cartesianDerivative(double t, const double y[6], double dy[6]);

// Sum of the switched-on perturbing accelerations (canonical units) at the UTC
// modified Julian date t for the canonical position and velocity y. The
// forces take the date's Earth rotation, Moon and Sun from one environment,
// kept for the date while a SharedEpochs scope is open.
void perturbingAcceleration(double t, const double y[6], double acc[3]);

// Radial, transverse and normal components of acc in the orbit frame given by
// the inclination and node of the Keplerian elements and the argument of
// latitude u (rad).
void accelerationRTN(const double elements[6], double u, const double acc[3], double& R, double& T,
                     double& N);

// The same components for the frame of the position and velocity rv.
void projectRTN(const double rv[6], const double vec[3], double& R, double& T, double& N);

}  // namespace astro

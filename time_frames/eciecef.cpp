// time_frames/eciecef.cpp
#include "time_frames/eciecef.h"

#include <cmath>
#include <fstream>
#include <vector>

#include "core/input_file.h"
#include "core/inverse.h"
#include "core/process.h"
#include "core/textio.h"
#include "core/units.h"
#include "core/vectors.h"
#include "time_frames/elementary.h"
#include "time_frames/eop.h"
#include "time_frames/time.h"

namespace astro {

// The path is relative, so it resolves against the directory the process runs in.
const char* const kNutationFile = "KALDO/files/Nutation.dat";

namespace {

constexpr double kArcsecondsToRadians = 4.84813681109536e-06;
constexpr double kOneMinusE2 = 0.9933056200098587;
// Fraction of the Earth-Moon distance from the Earth's centre to the barycentre: with the Moon 60
// Earth radii away, the origin of the rotating frame lies about 0.729 radii from the Earth's
// centre.
constexpr double kEarthMoonMassRatio = 0.012150584583919613;

// Never returns, which is why loadNutation can test its failures one after another without else
// branches.
[[noreturn]] void stopOnNutationFile(const std::string& file, const std::string& reason) {
  printFree({"Error: cannot read the 80 nutation coefficients of file ", file, ": ", reason});
  stopProcess(kExitFailure);
}

double dot(const Vec3& a, const Vec3& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

double length(const Vec3& a) {
  return std::sqrt(dot(a, a));
}

// The rotating Earth-Moon frame of a Moon state: rows x, y, z of C and the
// Moon's angular rate.
struct EarthMoonFrame {
  Mat3 C;
  // x and y are kept beside C because the transport velocity needs the offset's components along
  // them.
  Vec3 x;
  Vec3 y;
  double omega;
};

// Builds a right-handed unit triad: x along the Moon's position, z along position cross velocity,
// y = z cross x. Both lengths are divisors, hence the need for a Moon state with nonzero angular
// momentum. For rMoon = (2, 0, 0) and vMoon = (1, 3, 0), x is (1, 0, 0), h is (0, 0, 6) and y is
// (0, 1, 0).
EarthMoonFrame earthMoonFrame(const Vec3& rMoon, const Vec3& vMoon) {
  EarthMoonFrame frame;
  const double distance = length(rMoon);
  frame.x = scale(1.0 / distance, rMoon);
  Vec3 h{};
  crossProduct(rMoon, vMoon, h);
  const Vec3 z = scale(1.0 / length(h), h);
  crossProduct(z, frame.x, frame.y);
  frame.C = mat3FromRows(frame.x, frame.y, z);
  Vec3 vx{};
  crossProduct(vMoon, frame.x, vx);
  // The cross product with unit x keeps just the velocity across the line to the Moon, so radial
  // motion adds nothing to the rate: in the example above, 3 / 2 = 1.5.
  frame.omega = length(vx) / distance;
  return frame;
}

}  // namespace

// The one coefficient set of the process, built on the first call; loadNutation fills it,
// calNutation20 reads it and resetNutation clears it.
NutationState& nutationState() {
  static NutationState state;
  return state;
}

void resetNutation() {
  nutationState() = NutationState{};
}

void loadNutation(const std::string& file) {
  InputFile in(file);
  if (!in) stopOnNutationFile(file, "the file cannot be opened");
  std::vector<double> values(4 * kNutationTerms, 0.0);
  ListReader reader(in);
  // One read fills all four blocks, so line breaks between the blocks need not match the layout.
  const ReadStatus status = reader.readArray(values);
  if (status == ReadStatus::EndOfFile) stopOnNutationFile(file, "fewer than 80 numbers");
  if (status != ReadStatus::Ok) stopOnNutationFile(file, "a value is not a number");
  // All values are checked before the shared state is touched. The comparison is negated so that a
  // NaN, which fails every ordering test, is rejected along with large values. Messages count
  // values from 1.
  for (std::size_t k = 0; k < values.size(); ++k) {
    // Coefficients are arcseconds of at most a few tens.
    if (!(std::fabs(values[k]) < 1.0e3)) {
      stopOnNutationFile(file, "value " + std::to_string(k + 1) + " is not a finite coefficient");
    }
  }
  NutationState& state = nutationState();
  // The file holds four consecutive blocks of kNutationTerms values, not four columns per term:
  // term 0 takes values 0, 20, 40 and 60.
  for (int i = 0; i < kNutationTerms; ++i) {
    state.nutDpsi[i] = values[i] * kArcsecondsToRadians;
    state.nutDpsiRate[i] = values[kNutationTerms + i] * kArcsecondsToRadians;
    state.nutDeps[i] = values[2 * kNutationTerms + i] * kArcsecondsToRadians;
    state.nutDepsRate[i] = values[3 * kNutationTerms + i] * kArcsecondsToRadians;
  }
  // Set last, so the flag stands only over a completely filled table.
  state.nutationLoaded = true;
}

void nutationArguments20(double T, double args[5]) {
  const double T2 = T * T;
  args[0] = std::fmod(
      (134.96298138888886 + 198.86739805555555 * T + 0.008697222222222223 * T2) * DEG_TO_RAD +
          8325.220532012952 * T,
      TWO_PI);
  args[1] =
      std::fmod((357.5277233333333 + 359.05034 * T - 0.00016027777777777777 * T2) * DEG_TO_RAD +
                    622.0353454107791 * T,
                TWO_PI);
  args[2] = std::fmod((93.27191027777778 + 82.01753805555555 * T - 0.0036825 * T2) * DEG_TO_RAD +
                          8432.034682235004 * T,
                      TWO_PI);
  args[3] = std::fmod(
      (297.8503630555556 + 307.11148000000003 * T - 0.0019141666666666667 * T2) * DEG_TO_RAD +
          7766.017039673969 * T,
      TWO_PI);
  args[4] = std::fmod(
      (125.04452222222223 - 134.13626083333332 * T + 0.0020708333333333334 * T2) * DEG_TO_RAD -
          31.41592653589793 * T,
      TWO_PI);
}

double meanObliquity20(double T) {
  return 0.40909280422232897 - 0.00022696552481142927 * T;
}

void calNutation20(double T, double& eqEquinox, double& dpsiSinEps, double& deps) {
  NutationState& state = nutationState();
  // Loading happens on first use, so any caller of the nutation may end the process here if the
  // file is bad.
  if (!state.nutationLoaded) loadNutation(kNutationFile);
  double args[5];
  nutationArguments20(T, args);
  const Nutation20 nutation =
      sumNutation20(args, T, {state.nutDpsi, state.nutDpsiRate, state.nutDeps, state.nutDepsRate},
                    kNutationTerms);
  const double meanObliquity = meanObliquity20(T);
  eqEquinox = nutation.dpsi * std::cos(meanObliquity);
  dpsiSinEps = nutation.dpsi * std::sin(meanObliquity);
  deps = nutation.deps;
}

// The polynomial is in hours and 0.2617993877991494 (pi / 12) turns hours into radians; the
// constant term is already in radians. At T = 0 the result is 4.89496 rad.
double calGMST20(double T) {
  return std::fmod(
      (2.5862222222222222e-05 * T + 879000.0513367) * T * 0.2617993877991494 + 4.894961223731366,
      TWO_PI);
}

// Differentiates the hour polynomial, converts to radians and divides by the 3155760000 seconds of
// a Julian century; at T = 0 this gives about 7.29212e-5 rad/s.
double gmst20Rate(double T) {
  return (2.0 * 2.5862222222222222e-05 * T + 879000.0513367) * 0.2617993877991494 / 3155760000.0;
}

void precessionAngles20(double T, double& zeta, double& z, double& theta) {
  precessionArcseconds76(T, zeta, z, theta);
  zeta *= kArcsecondsToRadians;
  z *= kArcsecondsToRadians;
  theta *= kArcsecondsToRadians;
}

// Each premultiply puts its factor on the left of what the matrix holds, so the calls run in the
// reverse of the written product: the rightmost factor comes first. The other matrix builders here
// follow the same order.
void getPrecessionMatrix(double T, Mat3& P) {
  double zeta = 0.0, z = 0.0, theta = 0.0;
  precessionAngles20(T, zeta, z, theta);
  setIdentity(P);
  premultiplyAxis(3, -zeta, P);
  premultiplyAxis(2, theta, P);
  premultiplyAxis(3, -z, P);
}

void getNutationMatrix(double T, Mat3& N) {
  double eqEquinox = 0.0, dpsiSinEps = 0.0, deps = 0.0;
  calNutation20(T, eqEquinox, dpsiSinEps, deps);
  setIdentity(N);
  premultiplyAxis(3, -eqEquinox, N);
  premultiplyAxis(2, dpsiSinEps, N);
  premultiplyAxis(1, -deps, N);
}

// Uses one T for both sidereal time and nutation, unlike chainAngles, which takes UT1 for the
// first and TT for the second.
void getGastMatrix(double T, Mat3& G) {
  double eqEquinox = 0.0, dpsiSinEps = 0.0, deps = 0.0;
  calNutation20(T, eqEquinox, dpsiSinEps, deps);
  setIdentity(G);
  premultiplyAxis(3, calGMST20(T) + eqEquinox, G);
}

void getPolarMotionMatrix(double xp, double yp, Mat3& W) {
  setIdentity(W);
  premultiplyAxis(1, -yp, W);
  premultiplyAxis(2, -xp, W);
}

namespace {

// The angles of the chain at an instant, derived once and kept by the
// instant: precession and the nutation series at T(TT), the sidereal angle
// at T(UT1).
const ChainAngles& chainAngles(const ResolvedInstant& instant) {
  // The cache is writable through a const instant. Its ready flag is the only test made, so the
  // instant's time and Earth-orientation values must be settled before the first call.
  InstantDerived& derived = instant.derived;
  if (derived.chainAnglesReady) return derived.chain;
  ChainAngles& angles = derived.chain;
  angles.Tu = julianCenturies(daySec2MJD(instant.ts.utc, instant.eop.dUT1));
  const double Tt = julianCenturies(instant.ttFixed);
  calNutation20(Tt, angles.eqEquinox, angles.dpsiSinEps, angles.deps);
  precessionAngles20(Tt, angles.zeta, angles.z, angles.theta);
  // The sum is not reduced again and may pass a full turn slightly; it is used only as a rotation
  // angle, where that makes no difference.
  angles.siderealAngle = calGMST20(angles.Tu) + angles.eqEquinox;
  derived.chainAnglesReady = true;
  return angles;
}

// The nodes of the chain: precession, nutation, the sidereal turn, polar
// motion.
void appendChainNodes(const ResolvedInstant& instant, TYPE_ROTSERIES& series) {
  // A node is axis, angle and angular rate, listed in the order the rotations are applied. The
  // equation of the equinoxes enters twice with opposite signs, once closing the nutation and once
  // inside the sidereal angle.
  const ChainAngles& a = chainAngles(instant);
  series.nodes.push_back({3, -a.zeta, 0.0});
  series.nodes.push_back({2, a.theta, 0.0});
  series.nodes.push_back({3, -a.z, 0.0});
  series.nodes.push_back({3, -a.eqEquinox, 0.0});
  series.nodes.push_back({2, a.dpsiSinEps, 0.0});
  series.nodes.push_back({1, -a.deps, 0.0});
  series.nodes.push_back({3, a.siderealAngle, gmst20Rate(a.Tu)});
  series.nodes.push_back({1, -instant.eop.yp, 0.0});
  series.nodes.push_back({2, -instant.eop.xp, 0.0});
}

// M of the instant, kept by the instant, and when asked for its change per
// second: the analytic rate of the series, the sidereal turn alone.
void chainMatrices(const ResolvedInstant& instant, Mat3& M, Mat3* rate) {
  InstantDerived& derived = instant.derived;
  // A matrix built earlier without its rate does not satisfy a request for the rate. A plain call
  // followed by a rate call therefore builds twice, and later calls of either kind only copy.
  if (!derived.eciToEcefReady || (rate != nullptr && !derived.eciToEcefRateReady)) {
    TYPE_ROTSERIES series;
    series.nodes.reserve(9);
    appendChainNodes(instant, series);
    // The matrix comes out the same with or without its rate.
    matrixAndRate(series, derived.eciToEcef, rate != nullptr ? &derived.eciToEcefRate : nullptr);
    derived.eciToEcefReady = true;
    // The rate flag is raised only when the rate was computed; otherwise a later rate request
    // would return an unfilled matrix.
    if (rate != nullptr) derived.eciToEcefRateReady = true;
  }
  M = derived.eciToEcef;
  if (rate != nullptr) *rate = derived.eciToEcefRate;
}

}  // namespace

void eciToEcefRotation(const ResolvedInstant& instant, Mat3& M) {
  chainMatrices(instant, M, nullptr);
}

void eciToEcefRotation(const ResolvedInstant& instant, Mat3& M, Mat3& ratePerSecond) {
  chainMatrices(instant, M, &ratePerSecond);
}

void getEciToEcefMatrix(double mjdUtc, Mat3& M) {
  // A pending error is not tested: outside the table the instant holds zero
  // polar motion and UT1 = UTC.
  eciToEcefRotation(resolveInstant(mjdUtc), M);
}

// Every call resolves the instant again; for many vectors at one time, take the matrix once and
// multiply.
void eciToEcefPos(double mjdUtc, const Vec3& r, Vec3& rOut) {
  Mat3 M{};
  getEciToEcefMatrix(mjdUtc, M);
  rOut = multiply(M, r);
}

void ecefToEciPos(double mjdUtc, const Vec3& r, Vec3& rOut) {
  Mat3 M{};
  getEciToEcefMatrix(mjdUtc, M);
  rOut = multiplyTransposed(M, r);
}

// Both results are computed from the inputs before rOut is written, and the position before vOut
// is, so the outputs may overwrite r and v in place. rOut and vOut must be different vectors.
void eciToEcefPV(const Mat3& M, const Mat3& rate, const Vec3& r, const Vec3& v, Vec3& rOut,
                 Vec3& vOut) {
  const Vec3 position = multiply(M, r);
  vOut = add(multiply(rate, r), multiply(M, v));
  rOut = position;
}

// M is orthogonal, so its transpose is its inverse and the transposed rate is the derivative of
// that inverse. With v zero, the result is the velocity of a point carried round by the Earth.
void ecefToEciPV(const Mat3& M, const Mat3& rate, const Vec3& r, const Vec3& v, Vec3& rOut,
                 Vec3& vOut) {
  const Vec3 position = multiplyTransposed(M, r);
  vOut = add(multiplyTransposed(rate, r), multiplyTransposed(M, v));
  rOut = position;
}

void eciToEcefPV(const ResolvedInstant& instant, const Vec3& r, const Vec3& v, Vec3& rOut,
                 Vec3& vOut) {
  Mat3 M{}, rate{};
  chainMatrices(instant, M, &rate);
  // The chain gives the rate per second, while velocities are per canonical time unit. After
  // scaling, 7.292e-5 rad/s becomes about 0.0588, the inertial speed of a point resting on the
  // equator at 1 Earth radius.
  for (double& element : rate) element *= TU;
  eciToEcefPV(M, rate, r, v, rOut, vOut);
}

void ecefToEciPV(const ResolvedInstant& instant, const Vec3& r, const Vec3& v, Vec3& rOut,
                 Vec3& vOut) {
  Mat3 M{}, rate{};
  chainMatrices(instant, M, &rate);
  // Same conversion from per second to per canonical time unit as in the forward direction.
  for (double& element : rate) element *= TU;
  ecefToEciPV(M, rate, r, v, rOut, vOut);
}

void eciToEcefPV(double mjdUtc, const Vec3& r, const Vec3& v, Vec3& rOut, Vec3& vOut) {
  eciToEcefPV(resolveInstant(mjdUtc), r, v, rOut, vOut);
}

void ecefToEciPV(double mjdUtc, const Vec3& r, const Vec3& v, Vec3& rOut, Vec3& vOut) {
  ecefToEciPV(resolveInstant(mjdUtc), r, v, rOut, vOut);
}

// ------------------------------------------------- topocentric and geodetic

void getTopoMatrix(double lon, double lat, Mat3& T) {
  // D R3(3 pi/2) R1(lat - pi/2) R3(lon - pi/2), D = diag(1, -1, 1); the
  // cosine and sine of 3 pi/2 as stored constants.
  constexpr double kCos = -1.8369701987210297e-16;
  constexpr double kSin = -1.0;
  constexpr double kHalfPi = 1.5707963267948966;
  setIdentity(T);
  premultiplyR3(lon - kHalfPi, T);
  premultiplyR1(lat - kHalfPi, T);
  const Mat3 turn = mat3FromRows({kCos, kSin, 0.0}, {-kSin, kCos, 0.0}, {0.0, 0.0, 1.0});
  T = multiply(turn, T);
  // Before this sign change the second row points west. North, east, up is a left-handed set, so T
  // has determinant -1, yet its transpose is still its inverse. At lon = lat = 0 the rows come out
  // as north (0, 0, 1), east (0, 1, 0) and up (1, 0, 0).
  for (int col = 0; col < 3; ++col) at(T, 1, col) = -at(T, 1, col);
}

void getTopoMatrixCopy(double lon, double lat, Mat3& T) {
  getTopoMatrix(lon, lat, T);
}

void ecefToTopo(double lon, double lat, const Vec3& v, Vec3& vOut) {
  Mat3 T{};
  getTopoMatrix(lon, lat, T);
  vOut = multiply(T, v);
}

void topoToEcef(double lon, double lat, const Vec3& v, Vec3& vOut) {
  Mat3 T{};
  getTopoMatrix(lon, lat, T);
  vOut = multiplyTransposed(T, v);
}

void geodeticToEcef(double lon, double lat, double h, Vec3& r) {
  const double c = std::cos(lat), s = std::sin(lat);
  // N is the distance along the ellipsoid normal from the surface to the polar axis: 1 at the
  // equator and 1.003364 at the pole. There the z coordinate for h = 0 is 0.9933056 N = 0.996647,
  // the polar radius.
  const double N = 1.0 / std::sqrt(c * c + kOneMinusE2 * s * s);
  r = {(N + h) * c * std::cos(lon), (N + h) * c * std::sin(lon), (kOneMinusE2 * N + h) * s};
}

void geodeticKmToEcef(double lon, double lat, double hKm, Vec3& r) {
  const double c = std::cos(lat), s = std::sin(lat);
  // Here N is in km so that the height in km adds to it directly; the conversion to Earth radii
  // comes last.
  const double N = 6378.1363 / std::sqrt(c * c + kOneMinusE2 * s * s);
  r = {(N + hKm) * c * std::cos(lon) * KM_TO_DU, (N + hKm) * c * std::sin(lon) * KM_TO_DU,
       (kOneMinusE2 * N + hKm) * s * KM_TO_DU};
}

void inertialToEarthMoon(const Vec3& r, const Vec3& v, const Vec3& rMoon, const Vec3& vMoon,
                         Vec3& rRot, Vec3& vRot) {
  const Vec3 rB = scale(kEarthMoonMassRatio, rMoon);
  const Vec3 vB = scale(kEarthMoonMassRatio, vMoon);
  const EarthMoonFrame frame = earthMoonFrame(rMoon, vMoon);
  const Vec3 w = subtract(r, rB);
  // Minus the frame's turn crossed with the offset, in rotating components (omega y, -omega x, 0).
  // For the Moon itself it cancels the whole transverse velocity and leaves only the radial part.
  const Vec3 transport{frame.omega * dot(frame.y, w), -frame.omega * dot(frame.x, w), 0.0};
  rRot = multiply(frame.C, w);
  vRot = add(multiply(frame.C, subtract(v, vB)), transport);
}

// Undoes inertialToEarthMoon only when given the same Moon state. The position is recovered first
// because the transport velocity, removed before rotating back, depends on the inertial offset
// from the barycentre.
void earthMoonToInertial(const Vec3& rRot, const Vec3& vRot, const Vec3& rMoon, const Vec3& vMoon,
                         Vec3& r, Vec3& v) {
  const Vec3 rB = scale(kEarthMoonMassRatio, rMoon);
  const Vec3 vB = scale(kEarthMoonMassRatio, vMoon);
  const EarthMoonFrame frame = earthMoonFrame(rMoon, vMoon);
  Mat3 inverse{};
  invertMatrix(3, frame.C.data(), inverse.data());
  const Vec3 position = add(multiply(inverse, rRot), rB);
  const Vec3 w = subtract(position, rB);
  const Vec3 transport{frame.omega * dot(frame.y, w), -frame.omega * dot(frame.x, w), 0.0};
  v = add(multiply(inverse, subtract(vRot, transport)), vB);
  // Written last from a local copy, so r and v may share storage with rRot and vRot.
  r = position;
}

void transpose33(const Mat3& A, Mat3& B) {
  B = transpose(A);
}

void reverse(char axis, Mat3& M) {
  // Starting from the identity is what the default branch relies on for its result. The axis
  // letters are case-sensitive: 'X' takes the default branch, which prints and carries on.
  setIdentity(M);
  switch (axis) {
    case 'x':
      at(M, 0, 0) = -1.0;
      break;
    case 'y':
      at(M, 1, 1) = -1.0;
      break;
    case 'z':
      at(M, 2, 2) = -1.0;
      break;
    default:
      printFree({"Input error:: subroutine reverse"});
  }
}

// The identity must be set first because the premultiply acts on whatever M already holds; the
// same goes for the two functions below.
void getRotX(double angle, Mat3& M) {
  setIdentity(M);
  premultiplyR1(angle, M);
}

void getRotY(double angle, Mat3& M) {
  setIdentity(M);
  premultiplyR2(angle, M);
}

void getRotZ(double angle, Mat3& M) {
  setIdentity(M);
  premultiplyR3(angle, M);
}

}  // namespace astro

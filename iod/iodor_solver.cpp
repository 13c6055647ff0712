// iod/iodor_solver.cpp
// The angles-only solver: iterated linear least squares on the line-of-sight
// conditions with Lagrange f and g series.
#include <cmath>

#include "core/inverse.h"
#include "iod/iodor.h"
#include "orbit/jpl_ephemeris.h"
#include "orbit/planets.h"
#include "core/units.h"

namespace astro {

namespace {

constexpr double kSixth = 0.16666666666666666;
constexpr double kTwentyFourth = 0.041666666666666664;
constexpr double kOneTwentieth = 0.008333333333333333;
constexpr double kSevenTwentieth = 0.001388888888888889;
constexpr double kJ2 = 0.001082629989;
constexpr double kThreeJ2Quarter = 0.0008119724917500001;
constexpr double kThreeJ2Half = 0.0016239449835000002;
constexpr double kJ2Quarter = 0.00027065749725;
constexpr double kJ2Sixteenth = 6.76643743125e-05;
constexpr double kMoonMassRatio = 0.012300037226627106;
constexpr double kSunMassRatio = 332946.0386460711;
constexpr double kKmToEarthRadii = 0.0001567856114959475;
constexpr double kTolerance = 1e-7;

// Two-body series, the same for every axis.
void twoBodySeries(double tau, const std::array<double, 6>& state, double& f, double& g) {
  const double x = state[0], y = state[1], z = state[2];
  const double vx = state[3], vy = state[4], vz = state[5];
  const double r = std::sqrt(x * x + y * y + z * z);
  const double rho = 1.0 / r;
  const double d = x * vx + y * vy + z * vz;
  const double v2 = vx * vx + vy * vy + vz * vz;
  const double rho2 = rho * rho;
  const double rho3 = rho2 * rho;
  const double rho4 = rho3 * rho;
  const double rho5 = rho4 * rho;
  const double rho7 = rho5 * rho2;
  const double d2 = d * d;
  const double tau2 = tau * tau;
  const double tau3 = tau2 * tau;
  const double tau4 = tau3 * tau;
  const double tau5 = tau4 * tau;
  const double tau6 = tau5 * tau;

  f = 1.0 - rho3 * tau2 / 2.0 + rho5 * d * tau3 / 2.0 +
      rho5 * (3.0 * v2 - 2.0 * rho - 15.0 * rho2 * d2) * tau4 * kTwentyFourth +
      rho7 * d * (7.0 * rho2 * d2 + 2.0 * rho - 3.0 * v2) * (15.0 * tau5 * kOneTwentieth) +
      rho7 *
          (-945.0 * rho4 * d2 * d2 + 630.0 * rho2 * v2 * d2 - 420.0 * rho3 * d2 - 45.0 * v2 * v2 +
           66.0 * rho * v2 - 22.0 * rho2) *
          tau6 * kSevenTwentieth;
  g = tau - rho3 * tau3 * kSixth + rho5 * d * tau4 / 4.0 +
      rho5 * (9.0 * v2 - 8.0 * rho - 45.0 * rho2 * d2) * tau5 * kOneTwentieth +
      rho7 * d * (14.0 * rho2 * d2 + 5.0 * rho - 6.0 * v2) * (30.0 * tau6 * kSevenTwentieth);
}

// Lunar or solar term for a body at distance bodyDistance (Earth radii): the
// body's pull taken as a uniform extra -k r, k = mu / d^3. Its fourth-power
// term in f is -k rho^3 tau^4 / 24: the 2k rho^3 of (rho^3 + k)^2 less the
// 3k rho^3 that the pull adds to the second derivative of rho^3.
void thirdBodyTerm(double mu, double bodyDistance, double rho, double tau, double& df, double& dg) {
  const double d3 = bodyDistance * bodyDistance * bodyDistance;
  const double tau2 = tau * tau;
  df = -mu * tau2 / (2.0 * d3) - mu * rho * rho * rho * tau2 * tau2 / (24.0 * d3);
  dg = -mu * tau2 * tau / (6.0 * d3);
}

// Geocentric position of a body at the epoch, Earth radii.
std::array<double, 3> bodyPosition(double epochMjd, int body) {
  double pv[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  planetsPV(epochMjd, BODY_EARTH, body, pv);
  return {pv[0] * kKmToEarthRadii, pv[1] * kKmToEarthRadii, pv[2] * kKmToEarthRadii};
}

double norm3(const std::array<double, 3>& v) {
  return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

}  // namespace

void calFGSeries_IODor(const ThirdBodies& bodies, double tau, const std::array<double, 6>& state,
                       bool j2On, bool moonOn, bool sunOn, bool radiationOn,
                       double radiationCoefficient, double& fx, double& gx, double& fy, double& gy,
                       double& fz, double& gz) {
  double f = 0.0, g = 0.0;
  twoBodySeries(tau, state, f, g);
  fx = fy = fz = f;
  gx = gy = gz = g;

  const double x = state[0], y = state[1], z = state[2];
  const double vx = state[3], vy = state[4], vz = state[5];
  const double r = std::sqrt(x * x + y * y + z * z);
  const double rho = 1.0 / r;

  if (j2On) {
    const double d = x * vx + y * vy + z * vz;
    const double v2 = vx * vx + vy * vy + vz * vz;
    const double rho2 = rho * rho;
    const double rho5 = rho2 * rho2 * rho;
    const double rho7 = rho5 * rho2;
    const double rho8 = rho7 * rho;
    const double rho9 = rho8 * rho;
    const double zeta2 = z * z * rho2;
    const double tau2 = tau * tau;
    const double tau3 = tau2 * tau;
    const double tau4 = tau3 * tau;

    const double df = kThreeJ2Quarter * rho5 * (5.0 * zeta2 - 1.0) * tau2 +
                      kJ2Quarter * rho7 * (5.0 * d * (1.0 - 7.0 * zeta2) + 10.0 * z * vz) * tau3 +
                      kJ2Sixteenth *
                          (rho8 * (24.0 * zeta2 - 6.0) + 10.0 * rho7 * vz * vz -
                           5.0 * rho7 * v2 * (7.0 * zeta2 - 1.0) +
                           35.0 * rho9 * d * d * (9.0 * zeta2 - 1.0) - 140.0 * rho9 * d * z * vz) *
                          tau4;
    const double dg =
        kJ2Quarter * rho5 * (5.0 * zeta2 - 1.0) * tau3 +
        kJ2Sixteenth * (20.0 * rho7 * z * vz - 10.0 * rho7 * d * (7.0 * zeta2 - 1.0)) * tau4;
    const double dfz = df - kThreeJ2Half * rho5 * tau2 + (5.0 * kJ2 / 2.0) * rho7 * d * tau3 +
                       kJ2Sixteenth * rho7 * (10.0 * v2 - 6.0 * rho - 70.0 * rho2 * d * d) * tau4;
    // The z acceleration's extra -3 J rho^5 z contributes -(J/2) rho^5 vz tau^3
    // through the velocity: J/2 here, not 3J/2.
    const double dgz = dg - (kJ2 / 2.0) * rho5 * tau3 + (5.0 * kJ2 / 4.0) * rho7 * d * tau4;
    fx += df;
    fy += df;
    gx += dg;
    gy += dg;
    fz += dfz;
    gz += dgz;
  }

  const bool wanted[2] = {moonOn, sunOn};
  const double masses[2] = {kMoonMassRatio, kSunMassRatio};
  for (int k = 0; k < 2; ++k) {
    if (!wanted[k]) continue;
    const double distance = k == 0 ? bodies.moonDistance : bodies.sunDistance;
    double df = 0.0, dg = 0.0;
    thirdBodyTerm(masses[k], distance, rho, tau, df, dg);
    fx += df;
    fy += df;
    fz += df;
    gx += dg;
    gy += dg;
    gz += dg;
  }

  if (radiationOn) {
    const std::array<double, 3>& sun = bodies.sun;
    const std::array<double, 3> position = {x, y, z};
    std::array<double, 3> w = {x - sun[0], y - sun[1], z - sun[2]};
    const double length = norm3(w);
    for (double& component : w) component /= length;
    const double shadow = calShadowFactor_IODor(position, sun);
    const double scale = tau * tau / 2.0 * shadow * radiationCoefficient;
    // An axis whose position component is zero gets no term (it would divide by zero).
    if (x != 0.0) fx += scale * w[0] / x;
    if (y != 0.0) fy += scale * w[1] / y;
    if (z != 0.0) fz += scale * w[2] / z;
  }
}

ThirdBodies thirdBodiesAt_IODor(double epochMjd, bool moonOn, bool sunOn) {
  ThirdBodies bodies;
  if (moonOn) bodies.moonDistance = norm3(bodyPosition(epochMjd, BODY_MOON));
  if (sunOn) {
    bodies.sun = bodyPosition(epochMjd, BODY_SUN);
    bodies.sunDistance = norm3(bodies.sun);
  }
  return bodies;
}

void calFGSeries_IODor(double epochMjd, double tau, const std::array<double, 6>& state, bool j2On,
                       bool moonOn, bool sunOn, bool radiationOn, double radiationCoefficient,
                       double& fx, double& gx, double& fy, double& gy, double& fz, double& gz) {
  const ThirdBodies bodies = thirdBodiesAt_IODor(epochMjd, moonOn, sunOn || radiationOn);
  calFGSeries_IODor(bodies, tau, state, j2On, moonOn, sunOn, radiationOn, radiationCoefficient, fx,
                    gx, fy, gy, fz, gz);
}

double calShadowFactor_IODor(const std::array<double, 3>& r, const std::array<double, 3>& s) {
  const double rNorm = norm3(r);
  const double c = (r[0] * s[0] + r[1] * s[1] + r[2] * s[2]) / (rNorm * norm3(s));
  if (c < 0.0 && std::sqrt(1.0 - c * c) < 1.0 / rNorm) return 0.0;
  return 1.0;
}

void calFGSeriesMoon_IODor(double epochMjd, double tau, const std::array<double, 6>& state,
                           double& f, double& g) {
  twoBodySeries(tau, state, f, g);
  const double r = std::sqrt(state[0] * state[0] + state[1] * state[1] + state[2] * state[2]);
  double df = 0.0, dg = 0.0;
  thirdBodyTerm(kMoonMassRatio, norm3(bodyPosition(epochMjd, BODY_MOON)), 1.0 / r, tau, df, dg);
  f += df;
  g += dg;
}

int solveAnglesOnly_IODor(int n, const TYPE_IODOR& problem, const std::vector<double>& t,
                          const std::vector<double>& alpha, const std::vector<double>& delta,
                          const std::vector<double>& X, const std::vector<double>& Y,
                          const std::vector<double>& Z, std::array<double, 6>& state) {
  const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
  const std::size_t rows = 2 * count;
  std::vector<double> tau(count), lx(count), ly(count), lz(count);
  for (std::size_t i = 0; i < count; ++i) {
    tau[i] = (t[i] - problem.epoch) * DAY_TO_TU;
    lx[i] = std::cos(delta[i]) * std::cos(alpha[i]);
    ly[i] = std::cos(delta[i]) * std::sin(alpha[i]);
    lz[i] = std::sin(delta[i]);
  }

  // The Moon and the Sun are taken at the epoch: once for every pass.
  const ThirdBodies bodies = thirdBodiesAt_IODor(problem.epoch, true, true);

  // A is stored column by column: element (row, column) at row + column * rows.
  std::vector<double> a(rows * 6), b(rows);
  std::array<double, 6> solution{};
  for (int pass = 1; pass <= kIodMaxPasses; ++pass) {
    for (std::size_t i = 0; i < count; ++i) {
      double fx = 1.0, gx = tau[i], fy = 1.0, gy = tau[i], fz = 1.0, gz = tau[i];
      if (pass > 1) {
        calFGSeries_IODor(bodies, tau[i], state, true, true, true, false, 0.0, fx, gx, fy, gy, fz,
                          gz);
      }
      const std::size_t r1 = 2 * i, r2 = 2 * i + 1;
      a[r1 + 0 * rows] = lz[i] * fx;
      a[r1 + 1 * rows] = 0.0;
      a[r1 + 2 * rows] = -lx[i] * fz;
      a[r1 + 3 * rows] = lz[i] * gx;
      a[r1 + 4 * rows] = 0.0;
      a[r1 + 5 * rows] = -lx[i] * gz;
      b[r1] = lz[i] * X[i] - lx[i] * Z[i];
      a[r2 + 0 * rows] = 0.0;
      a[r2 + 1 * rows] = lz[i] * fx;
      a[r2 + 2 * rows] = -ly[i] * fz;
      a[r2 + 3 * rows] = 0.0;
      a[r2 + 4 * rows] = lz[i] * gx;
      a[r2 + 5 * rows] = -ly[i] * gz;
      b[r2] = lz[i] * Y[i] - ly[i] * Z[i];
    }
    if (!solveLeastSquares(static_cast<int>(rows), 6, a.data(), b.data(), solution.data())) {
      return kIodSingularSolve;
    }
    double change = 0.0;
    for (int k = 0; k < 6; ++k) {
      const double difference = solution[k] - state[k];
      change += difference * difference;
    }
    state = solution;
    if (!std::isfinite(change)) return kIodNoConvergence;
    if (std::sqrt(change) <= kTolerance) return pass;
  }
  return kIodNoConvergence;
}

int observationBehindStation_IODor(int n, const TYPE_IODOR& problem, const std::vector<double>& t,
                                   const std::vector<double>& alpha,
                                   const std::vector<double>& delta, const std::vector<double>& X,
                                   const std::vector<double>& Y, const std::vector<double>& Z,
                                   const std::array<double, 6>& state) {
  const ThirdBodies bodies = thirdBodiesAt_IODor(problem.epoch, true, true);
  for (int i = 0; i < n; ++i) {
    const double tau = (t[i] - problem.epoch) * DAY_TO_TU;
    double fx = 0.0, gx = 0.0, fy = 0.0, gy = 0.0, fz = 0.0, gz = 0.0;
    calFGSeries_IODor(bodies, tau, state, true, true, true, false, 0.0, fx, gx, fy, gy, fz, gz);
    const double range[3] = {fx * state[0] + gx * state[3] - X[i],
                             fy * state[1] + gy * state[4] - Y[i],
                             fz * state[2] + gz * state[5] - Z[i]};
    const double along = range[0] * std::cos(delta[i]) * std::cos(alpha[i]) +
                         range[1] * std::cos(delta[i]) * std::sin(alpha[i]) +
                         range[2] * std::sin(delta[i]);
    if (!(along > 0.0)) return i;
  }
  return -1;
}

}  // namespace astro

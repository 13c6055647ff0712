// iod/iodor_solver.cpp
// The angles-only solver: iterated linear least squares on the line-of-sight
// conditions with Lagrange f and g series.
#include <algorithm>
#include <cmath>
#include <limits>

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

// For each observation: the angle (radians) between the observed line of
// sight and the direction from the station to the state moved along by the
// fit's f and g series, the range along the observed direction, and the
// difference of the two unit vectors (observed less predicted).
void predictSights(int n, const TYPE_IODOR& problem, const std::vector<double>& t,
                   const std::vector<double>& alpha, const std::vector<double>& delta,
                   const std::vector<double>& X, const std::vector<double>& Y,
                   const std::vector<double>& Z, const std::array<double, 6>& state,
                   std::vector<double>& angle, std::vector<double>& along,
                   std::vector<Vec3>& difference) {
  const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
  angle.assign(count, 0.0);
  along.assign(count, 0.0);
  difference.assign(count, Vec3{});
  const ThirdBodies bodies = thirdBodiesAt_IODor(problem.epoch, true, true);
  for (std::size_t i = 0; i < count; ++i) {
    const double tau = (t[i] - problem.epoch) * DAY_TO_TU;
    double fx = 0.0, gx = 0.0, fy = 0.0, gy = 0.0, fz = 0.0, gz = 0.0;
    calFGSeries_IODor(bodies, tau, state, true, true, true, false, 0.0, fx, gx, fy, gy, fz, gz);
    const Vec3 range = {fx * state[0] + gx * state[3] - X[i], fy * state[1] + gy * state[4] - Y[i],
                        fz * state[2] + gz * state[5] - Z[i]};
    const Vec3 sight = {std::cos(delta[i]) * std::cos(alpha[i]),
                        std::cos(delta[i]) * std::sin(alpha[i]), std::sin(delta[i])};
    const Vec3 across = {sight[1] * range[2] - sight[2] * range[1],
                         sight[2] * range[0] - sight[0] * range[2],
                         sight[0] * range[1] - sight[1] * range[0]};
    along[i] = sight[0] * range[0] + sight[1] * range[1] + sight[2] * range[2];
    angle[i] = std::atan2(norm3(across), along[i]);
    const double length = norm3(range);
    for (int k = 0; k < 3; ++k) difference[i][k] = sight[k] - range[k] / length;
  }
}

// The lines of sight and station positions of some of the observations.
struct Sights {
  std::vector<double> t, alpha, delta, X, Y, Z;
};

Sights selectSights(const std::vector<int>& index, const std::vector<double>& t,
                    const std::vector<double>& alpha, const std::vector<double>& delta,
                    const std::vector<double>& X, const std::vector<double>& Y,
                    const std::vector<double>& Z) {
  Sights chosen;
  for (const int i : index) {
    const std::size_t k = static_cast<std::size_t>(i);
    chosen.t.push_back(t[k]);
    chosen.alpha.push_back(alpha[k]);
    chosen.delta.push_back(delta[k]);
    chosen.X.push_back(X[k]);
    chosen.Y.push_back(Y[k]);
    chosen.Z.push_back(Z[k]);
  }
  return chosen;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  const auto half = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), half, values.end());
  if (values.size() % 2 == 1) return *half;
  return 0.5 * (*half + *std::max_element(values.begin(), half));
}

// The largest residual (radians) that the outlier rule accepts beside
// residuals of the given median.
double outlierBound(double factor, double medianResidual) {
  return std::max(factor * medianResidual, kIodOutlierFloorArcsec / RAD_TO_ARCSEC);
}

// What stands out of the residuals (radians), for every observation: its
// difference vector less a cubic in time fitted to those of the observations
// in use (a lower degree below seven of them, the mean at four, nothing below
// four). The residuals that the truncation of the series leaves, and the
// fit's pull towards an outlier, change smoothly along the arc; an outlier
// does not.
std::vector<double> isolatedResiduals(const std::vector<int>& used, const std::vector<double>& t,
                                      const std::vector<Vec3>& difference) {
  const int degree = std::min(3, static_cast<int>(used.size()) - 4);
  double first = t[static_cast<std::size_t>(used.front())], last = first;
  for (const int i : used) {
    first = std::min(first, t[static_cast<std::size_t>(i)]);
    last = std::max(last, t[static_cast<std::size_t>(i)]);
  }
  const double middle = 0.5 * (first + last);
  const double half = 0.5 * (last - first);
  const int terms = half > 0.0 ? degree + 1 : std::min(degree + 1, 1);
  auto powers = [&](double time, double* p) {
    const double x = half > 0.0 ? (time - middle) / half : 0.0;
    double value = 1.0;
    for (int k = 0; k < terms; ++k) {
      p[k] = value;
      value *= x;
    }
  };
  // Normal equations of the cubic, x scaled to [-1, 1]; solved by elimination
  // with partial pivoting for the three components at once.
  double normal[4][7] = {};
  double p[4];
  for (const int i : used) {
    const Vec3& d = difference[static_cast<std::size_t>(i)];
    powers(t[static_cast<std::size_t>(i)], p);
    for (int r = 0; r < terms; ++r) {
      for (int c = 0; c < terms; ++c) normal[r][c] += p[r] * p[c];
      for (int k = 0; k < 3; ++k) normal[r][4 + k] += p[r] * d[k];
    }
  }
  const double scale = static_cast<double>(used.size());
  double coefficient[4][3] = {};
  bool solved = terms > 0;
  for (int c = 0; c < terms && solved; ++c) {
    int pivot = c;
    for (int r = c + 1; r < terms; ++r) {
      if (std::fabs(normal[r][c]) > std::fabs(normal[pivot][c])) pivot = r;
    }
    if (!(std::fabs(normal[pivot][c]) > 1e-12 * scale)) {
      solved = false;
      break;
    }
    for (int k = 0; k < 7; ++k) std::swap(normal[c][k], normal[pivot][k]);
    for (int r = 0; r < terms; ++r) {
      if (r == c) continue;
      const double factor = normal[r][c] / normal[c][c];
      for (int k = c; k < 7; ++k) normal[r][k] -= factor * normal[c][k];
    }
  }
  if (solved) {
    for (int r = 0; r < terms; ++r) {
      for (int k = 0; k < 3; ++k) coefficient[r][k] = normal[r][4 + k] / normal[r][r];
    }
  }
  std::vector<double> isolated(difference.size());
  for (std::size_t i = 0; i < difference.size(); ++i) {
    Vec3 rest = difference[i];
    if (solved) {
      powers(t[i], p);
      for (int r = 0; r < terms; ++r) {
        for (int k = 0; k < 3; ++k) rest[k] -= coefficient[r][k] * p[r];
      }
    }
    isolated[i] = norm3(rest);
  }
  return isolated;
}

std::vector<double> valuesOf(const std::vector<int>& index, const std::vector<double>& values) {
  std::vector<double> chosen;
  chosen.reserve(index.size());
  for (const int i : index) chosen.push_back(values[static_cast<std::size_t>(i)]);
  return chosen;
}

// The observation (from 0) of index with the largest value.
int largestOf(const std::vector<int>& index, const std::vector<double>& values) {
  int worst = index.front();
  for (const int i : index) {
    if (values[static_cast<std::size_t>(i)] > values[static_cast<std::size_t>(worst)]) worst = i;
  }
  return worst;
}

bool converged(int result) {
  return result != kIodSingularSolve && result != kIodNoConvergence;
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

void lineOfSightResiduals_IODor(int n, const TYPE_IODOR& problem, const std::vector<double>& t,
                                const std::vector<double>& alpha, const std::vector<double>& delta,
                                const std::vector<double>& X, const std::vector<double>& Y,
                                const std::vector<double>& Z, const std::array<double, 6>& state,
                                std::vector<double>& angle, std::vector<double>& along) {
  std::vector<Vec3> difference;
  predictSights(n, problem, t, alpha, delta, X, Y, Z, state, angle, along, difference);
}

int observationBehindStation_IODor(int n, const TYPE_IODOR& problem, const std::vector<double>& t,
                                   const std::vector<double>& alpha,
                                   const std::vector<double>& delta, const std::vector<double>& X,
                                   const std::vector<double>& Y, const std::vector<double>& Z,
                                   const std::array<double, 6>& state,
                                   const std::vector<int>& leftOut) {
  std::vector<double> angle, along;
  lineOfSightResiduals_IODor(n, problem, t, alpha, delta, X, Y, Z, state, angle, along);
  for (const int i : leftOut) {
    if (i >= 0 && i < n) along[static_cast<std::size_t>(i)] = 1.0;
  }
  for (int i = 0; i < n; ++i) {
    if (!(along[static_cast<std::size_t>(i)] > 0.0)) return i;
  }
  return -1;
}

int solveLeavingOutOutliers_IODor(int n, const TYPE_IODOR& problem, const std::vector<double>& t,
                                  const std::vector<double>& alpha,
                                  const std::vector<double>& delta, const std::vector<double>& X,
                                  const std::vector<double>& Y, const std::vector<double>& Z,
                                  std::array<double, 6>& state, std::vector<int>& leftOut,
                                  std::vector<double>& residual) {
  leftOut.clear();
  residual.clear();
  const int whole = solveAnglesOnly_IODor(n, problem, t, alpha, delta, X, Y, Z, state);
  if (whole == kIodSingularSolve || n < 1) return whole;
  std::vector<double> along;
  std::vector<Vec3> difference;
  predictSights(n, problem, t, alpha, delta, X, Y, Z, state, residual, along, difference);

  // The rule on the fit of the observations in use: the one whose residual
  // stands out most, or -1 when none stands out beyond the rule.
  auto outlierAmong = [&](const std::vector<int>& used, const std::vector<double>& isolated) {
    const int worst = largestOf(used, isolated);
    const double bound = outlierBound(kIodOutlierFactor, median(valuesOf(used, isolated)));
    return isolated[static_cast<std::size_t>(worst)] > bound ? worst : -1;
  };

  // A failure leaves the fit of all observations as it was.
  const int failure = converged(whole) ? kIodTooManyOutliers : kIodNoConvergence;
  const std::array<double, 6> wholeState = state;
  const std::vector<double> wholeResidual = residual;
  const std::vector<Vec3> wholeDifference = difference;
  auto fail = [&]() {
    state = wholeState;
    residual = wholeResidual;
    leftOut.clear();
    return failure;
  };
  std::vector<int> all(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) all[static_cast<std::size_t>(i)] = i;
  const int most = n / kIodOutlierShare;
  const int subsets = std::min(kIodOutlierSubsets, n / 3);

  // A gross outlier drags the fit of all observations so far that its own
  // residual need not stand out. A fit of a subset without it predicts the
  // other observations about as well as the fit of all would: the subset
  // whose residuals over all observations have the smallest median tells.
  double bestMedian = std::numeric_limits<double>::infinity();
  std::vector<double> bestResidual;
  if (subsets >= 2) {
    std::vector<double> trialResidual;
    std::vector<Vec3> trialDifference;
    for (int first = 0; first < subsets; ++first) {
      std::vector<int> index;
      for (int i = first; i < n; i += subsets) index.push_back(i);
      const Sights sub = selectSights(index, t, alpha, delta, X, Y, Z);
      std::array<double, 6> trial{};
      const int result = solveAnglesOnly_IODor(static_cast<int>(index.size()), problem, sub.t,
                                               sub.alpha, sub.delta, sub.X, sub.Y, sub.Z, trial);
      if (!converged(result)) continue;
      predictSights(n, problem, t, alpha, delta, X, Y, Z, trial, trialResidual, along,
                    trialDifference);
      const double middle = median(trialResidual);
      if (middle < bestMedian) {
        bestMedian = middle;
        bestResidual = trialResidual;
      }
    }
  }

  // The fit of all stands when it converged, no residual stands out beyond
  // the rule and no subset explains the observations ten times better.
  if (converged(whole) && outlierAmong(all, isolatedResiduals(all, t, difference)) < 0 &&
      !(median(residual) > kIodSubsetOutlierFactor * bestMedian)) {
    return whole;
  }

  // Otherwise the subset's fit marks the outliers; those that the fit of the
  // rest explains after all are taken back once.
  std::vector<bool> out(static_cast<std::size_t>(n), false);
  int outCount = 0;
  if (!bestResidual.empty()) {
    const double bound = outlierBound(kIodSubsetOutlierFactor, bestMedian);
    for (int i = 0; i < n; ++i) {
      if (bestResidual[static_cast<std::size_t>(i)] > bound) {
        out[static_cast<std::size_t>(i)] = true;
        ++outCount;
      }
    }
  }
  bool takenBack = outCount == 0;

  // The rest is fitted again, leaving out the residual that stands out most
  // while the rule finds it an outlier.
  int result = whole;
  for (;;) {
    std::vector<int> used;
    for (int i = 0; i < n; ++i) {
      if (!out[static_cast<std::size_t>(i)]) used.push_back(i);
    }
    if (outCount == 0) {
      result = whole;
      state = wholeState;
      residual = wholeResidual;
      difference = wholeDifference;
    } else {
      if (used.size() < 3) return fail();
      const Sights kept = selectSights(used, t, alpha, delta, X, Y, Z);
      state = {};
      result = solveAnglesOnly_IODor(static_cast<int>(used.size()), problem, kept.t, kept.alpha,
                                     kept.delta, kept.X, kept.Y, kept.Z, state);
      if (converged(result)) {
        predictSights(n, problem, t, alpha, delta, X, Y, Z, state, residual, along, difference);
      }
    }
    if (!converged(result)) return fail();
    const std::vector<double> isolated = isolatedResiduals(used, t, difference);
    if (!takenBack) {
      takenBack = true;
      const double bound = outlierBound(kIodOutlierFactor, median(valuesOf(used, isolated)));
      bool any = false;
      for (int i = 0; i < n; ++i) {
        if (out[static_cast<std::size_t>(i)] && isolated[static_cast<std::size_t>(i)] <= bound) {
          out[static_cast<std::size_t>(i)] = false;
          --outCount;
          any = true;
        }
      }
      if (any) continue;
    }
    if (outCount > most) return fail();
    const int worst = outlierAmong(used, isolated);
    if (worst < 0) {
      for (int i = 0; i < n; ++i) {
        if (out[static_cast<std::size_t>(i)]) leftOut.push_back(i);
      }
      return result;
    }
    if (outCount == most) return fail();
    out[static_cast<std::size_t>(worst)] = true;
    ++outCount;
  }
}

}  // namespace astro

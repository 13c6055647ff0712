// iod/iodor_solver.cpp
// The angles-only solver: iterated linear least squares on the line-of-sight
// conditions with Lagrange f and g series.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "iod/iodor.h"
#include "orbit/jpl_ephemeris.h"
#include "orbit/planets.h"
#include "core/inverse.h"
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
// The series' own error is measured against an integration in steps of at
// most 10 s, whose own error is far below it (0.1 mm over 800 s in low orbit).
constexpr double kTruncationStepTu = 10.0 / 806.8109913067326;
// The variance of a residual's noise is taken at least a millionth of an
// observed angle's (an observation that a fit of few follows exactly).
constexpr double kNoiseFloorShare = 1e-6;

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
// fit's f and g series (with the Moon and the Sun of bodies), the range along
// the observed direction, and the difference of the two unit vectors
// (observed less predicted); and, when asked for, the f and g of each axis
// (fx, gx, fy, gy, fz, gz).
void predictSights(int n, const TYPE_IODOR& problem, const std::vector<double>& t,
                   const std::vector<double>& alpha, const std::vector<double>& delta,
                   const std::vector<double>& X, const std::vector<double>& Y,
                   const std::vector<double>& Z, const std::array<double, 6>& state,
                   const ThirdBodies& bodies, std::vector<double>& angle,
                   std::vector<double>& along, std::vector<Vec3>& difference,
                   std::vector<std::array<double, 6>>* coefficients = nullptr) {
  const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
  angle.assign(count, 0.0);
  along.assign(count, 0.0);
  difference.assign(count, Vec3{});
  if (coefficients != nullptr) coefficients->assign(count, {});
  for (std::size_t i = 0; i < count; ++i) {
    const double tau = (t[i] - problem.epoch) * DAY_TO_TU;
    double fx = 0.0, gx = 0.0, fy = 0.0, gy = 0.0, fz = 0.0, gz = 0.0;
    calFGSeries_IODor(bodies, tau, state, true, true, true, false, 0.0, fx, gx, fy, gy, fz, gz);
    if (coefficients != nullptr) (*coefficients)[i] = {fx, gx, fy, gy, fz, gz};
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

// What the outlier rule needs of one observation against a fitted state.
struct SightFit {
  // Observed less predicted direction (radians), along the east and the north
  // of the observed sight on the sky.
  double angle[2] = {0.0, 0.0};
  // Those two angles' derivatives by the state (with the series' f and g held).
  double jacobian[2][6] = {};
  // The fit's two condition rows of the observation (as solveAnglesOnly_IODor
  // builds them) and how their values move with the observed direction's two
  // angles.
  double rows[2][6] = {};
  double shift[2][2] = {};
  // The series' own error there: the integrated orbit's direction less the
  // series' (radians), along the same two axes.
  double truncationAngle[2] = {0.0, 0.0};
};

// Acceleration (canonical units) of what the series stand for: the central
// field, J2 and the uniform pull -pull r that their lunar and solar terms take
// for the Moon and the Sun.
std::array<double, 3> seriesAcceleration(const std::array<double, 6>& s, double pull) {
  const double r2 = s[0] * s[0] + s[1] * s[1] + s[2] * s[2];
  const double r = std::sqrt(r2);
  const double central = -1.0 / (r2 * r) - pull;
  const double k = 1.5 * kJ2 / (r2 * r2 * r);
  const double zeta = 5.0 * s[2] * s[2] / r2;
  return {central * s[0] + k * s[0] * (zeta - 1.0), central * s[1] + k * s[1] * (zeta - 1.0),
          central * s[2] + k * s[2] * (zeta - 3.0)};
}

// One classical Runge-Kutta step of h (canonical time units).
std::array<double, 6> rungeKuttaStep(const std::array<double, 6>& s, double h, double pull) {
  auto rate = [pull](const std::array<double, 6>& y) {
    const std::array<double, 3> a = seriesAcceleration(y, pull);
    return std::array<double, 6>{y[3], y[4], y[5], a[0], a[1], a[2]};
  };
  auto moved = [&s](const std::array<double, 6>& k, double f) {
    std::array<double, 6> out;
    for (int i = 0; i < 6; ++i) out[i] = s[i] + f * k[i];
    return out;
  };
  const std::array<double, 6> k1 = rate(s);
  const std::array<double, 6> k2 = rate(moved(k1, h / 2.0));
  const std::array<double, 6> k3 = rate(moved(k2, h / 2.0));
  const std::array<double, 6> k4 = rate(moved(k3, h));
  std::array<double, 6> out;
  for (int i = 0; i < 6; ++i) out[i] = s[i] + h / 6.0 * (k1[i] + 2.0 * k2[i] + 2.0 * k3[i] + k4[i]);
  return out;
}

// Positions (Earth radii) of the state at the epoch carried to each tau by
// integrating what the series stand for (seriesAcceleration). Steps of at
// most kTruncationStepTu, out from the epoch on either side.
std::vector<Vec3> integratedPositions(const std::vector<double>& tau,
                                      const std::array<double, 6>& state, double pull) {
  std::vector<std::size_t> order(tau.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&tau](std::size_t a, std::size_t b) { return std::fabs(tau[a]) < std::fabs(tau[b]); });
  std::vector<Vec3> position(tau.size());
  for (const double side : {1.0, -1.0}) {
    std::array<double, 6> s = state;
    double reached = 0.0;
    for (const std::size_t i : order) {
      if (side > 0.0 ? tau[i] < 0.0 : tau[i] >= 0.0) continue;
      const double span = std::fabs(tau[i]) - reached;
      const int steps = static_cast<int>(std::ceil(span / kTruncationStepTu));
      for (int k = 0; k < steps; ++k) s = rungeKuttaStep(s, side * span / steps, pull);
      reached = std::fabs(tau[i]);
      position[i] = {s[0], s[1], s[2]};
    }
  }
  return position;
}

// The residual angle (radians) and the range along the observed direction of
// each observation against the state, as predictSights gives them, and what
// the outlier rule needs of each (SightFit); bodies are the Moon and the Sun
// at the problem's epoch.
void examineFit(int n, const TYPE_IODOR& problem, const std::vector<double>& t,
                const std::vector<double>& alpha, const std::vector<double>& delta,
                const std::vector<double>& X, const std::vector<double>& Y,
                const std::vector<double>& Z, const std::array<double, 6>& state,
                const ThirdBodies& bodies, std::vector<double>& angle, std::vector<double>& along,
                std::vector<SightFit>& fits) {
  const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
  std::vector<Vec3> difference;
  std::vector<std::array<double, 6>> coefficients;
  predictSights(n, problem, t, alpha, delta, X, Y, Z, state, bodies, angle, along, difference,
                &coefficients);
  fits.assign(count, SightFit{});
  std::vector<double> tau(count);
  for (std::size_t i = 0; i < count; ++i) tau[i] = (t[i] - problem.epoch) * DAY_TO_TU;
  double pull = 0.0;
  for (const auto& [mass, distance] :
       {std::pair<double, double>{kMoonMassRatio, bodies.moonDistance},
        {kSunMassRatio, bodies.sunDistance}}) {
    if (distance > 0.0) pull += mass / (distance * distance * distance);
  }
  const std::vector<Vec3> integrated = integratedPositions(tau, state, pull);
  for (std::size_t i = 0; i < count; ++i) {
    SightFit& fit = fits[i];
    const std::array<double, 6>& fg = coefficients[i];
    const double f[3] = {fg[0], fg[2], fg[4]}, g[3] = {fg[1], fg[3], fg[5]};
    const double ca = std::cos(alpha[i]), sa = std::sin(alpha[i]);
    const double cd = std::cos(delta[i]), sd = std::sin(delta[i]);
    const Vec3 sight = {cd * ca, cd * sa, sd};
    // Column c of the position's derivative by the state is f (c < 3) or g
    // along axis c % 3.
    for (int c = 0; c < 6; ++c) {
      const int axis = c % 3;
      const double value = c < 3 ? f[axis] : g[axis];
      fit.rows[0][c] = axis == 0 ? sight[2] * value : axis == 2 ? -sight[0] * value : 0.0;
      fit.rows[1][c] = axis == 1 ? sight[2] * value : axis == 2 ? -sight[1] * value : 0.0;
    }
    const Vec3 station = {X[i], Y[i], Z[i]};
    Vec3 range;
    for (int k = 0; k < 3; ++k) range[k] = f[k] * state[k] + g[k] * state[3 + k] - station[k];
    const double length = norm3(range);
    if (!(length > 0.0)) continue;
    const Vec3 u = {range[0] / length, range[1] / length, range[2] / length};
    const Vec3 axes[2] = {{-sa, ca, 0.0}, {-sd * ca, -sd * sa, cd}};
    // The residual's direction on the sky, its length the whole angle (a sight
    // turned far round is as far off as it is turned).
    double across[2];
    for (int a = 0; a < 2; ++a) {
      const Vec3& e = axes[a];
      across[a] = e[0] * difference[i][0] + e[1] * difference[i][1] + e[2] * difference[i][2];
    }
    const double acrossLength = std::hypot(across[0], across[1]);
    fit.angle[0] = acrossLength > 0.0 ? across[0] / acrossLength * angle[i] : angle[i];
    fit.angle[1] = acrossLength > 0.0 ? across[1] / acrossLength * angle[i] : 0.0;
    for (int a = 0; a < 2; ++a) {
      const Vec3& e = axes[a];
      const double eu = e[0] * u[0] + e[1] * u[1] + e[2] * u[2];
      for (int c = 0; c < 6; ++c) {
        const int axis = c % 3;
        const double value = c < 3 ? f[axis] : g[axis];
        fit.jacobian[a][c] = -(e[axis] * value - eu * u[axis] * value) / length;
      }
      // The condition values lz (x - X) - lx (z - Z) and lz (y - Y) - ly (z - Z)
      // with the sight turned along e.
      fit.shift[0][a] = length * (e[2] * u[0] - e[0] * u[2]);
      fit.shift[1][a] = length * (e[2] * u[1] - e[1] * u[2]);
    }
    Vec3 miss;
    for (int k = 0; k < 3; ++k) miss[k] = range[k] + station[k] - integrated[i][k];
    for (int a = 0; a < 2; ++a) {
      fit.truncationAngle[a] =
          -(axes[a][0] * miss[0] + axes[a][1] * miss[1] + axes[a][2] * miss[2]) / length;
    }
  }
}

// x = M^-1 b for a symmetric positive definite 6 x 6 matrix by Cholesky's
// method; false when M is not positive definite.
bool choleskySolve(const double m[6][6], double b[6]) {
  double l[6][6] = {};
  for (int r = 0; r < 6; ++r) {
    for (int c = 0; c <= r; ++c) {
      double sum = m[r][c];
      for (int k = 0; k < c; ++k) sum -= l[r][k] * l[c][k];
      if (r == c) {
        if (!(sum > 0.0)) return false;
        l[r][r] = std::sqrt(sum);
      } else {
        l[r][c] = sum / l[c][c];
      }
    }
  }
  for (int r = 0; r < 6; ++r) {
    for (int k = 0; k < r; ++k) b[r] -= l[r][k] * b[k];
    b[r] /= l[r][r];
  }
  for (int r = 5; r >= 0; --r) {
    for (int k = r + 1; k < 6; ++k) b[r] -= l[k][r] * b[k];
    b[r] /= l[r][r];
  }
  return true;
}

// How a fit stands against the outlier rule.
struct Judgement {
  // For each observation: what of its residual the series' own error does not
  // explain (radians), and that measured in the noise that the fit leaves
  // there, squared (radians squared: r' S^-1 r, S what unit noise on every
  // observed angle leaves in the residual's two angles through the fit).
  std::vector<double> standing;
  std::vector<double> square;
  // The same remainder along the east and the north of the observed sight.
  std::vector<std::array<double, 2>> rest;
  // The largest residual (radians) that the series' own error leaves in the
  // fit, over all observations.
  double seriesError = 0.0;
};

// The judgement of the fit of the observations in use (used) whose state gave
// fits. The series' own error in each residual is its truncation angle less
// what the fit's state absorbs of those angles, through the fit's own normal
// equations; the noise is propagated the same way. False when the fit's
// normal matrix is not positive definite or a value is not finite (a state
// whose orbit cannot be integrated over the arc).
bool judgeFit(const std::vector<SightFit>& fits, const std::vector<bool>& used, Judgement& out) {
  // N = sum A'A and Q = sum B B' (B = A' W) over those in use; the state moves
  // by -N^-1 sum B r when the residuals r change.
  double normal[6][6] = {}, spread[6][6] = {}, pulledBySeries[6] = {};
  std::vector<std::array<double, 12>> pull(fits.size());  // B, 6 x 2, row by row
  for (std::size_t i = 0; i < fits.size(); ++i) {
    if (!used[i]) continue;
    const SightFit& fit = fits[i];
    std::array<double, 12>& b = pull[i];
    for (int c = 0; c < 6; ++c) {
      for (int a = 0; a < 2; ++a) {
        b[2 * c + a] = fit.rows[0][c] * fit.shift[0][a] + fit.rows[1][c] * fit.shift[1][a];
      }
      pulledBySeries[c] +=
          b[2 * c] * fit.truncationAngle[0] + b[2 * c + 1] * fit.truncationAngle[1];
      for (int d = 0; d < 6; ++d) {
        normal[c][d] += fit.rows[0][c] * fit.rows[0][d] + fit.rows[1][c] * fit.rows[1][d];
      }
    }
    for (int c = 0; c < 6; ++c) {
      for (int d = 0; d < 6; ++d) spread[c][d] += b[2 * c] * b[2 * d] + b[2 * c + 1] * b[2 * d + 1];
    }
  }
  double inverse[6][6];
  for (int c = 0; c < 6; ++c) {
    double column[6] = {};
    column[c] = 1.0;
    if (!choleskySolve(normal, column)) return false;
    for (int r = 0; r < 6; ++r) inverse[r][c] = column[r];
  }
  // V = N^-1 Q N^-1, the spread of the state under unit noise, and the state's
  // move under the series' own error.
  double half[6][6] = {}, v[6][6] = {}, moved[6] = {};
  for (int r = 0; r < 6; ++r) {
    for (int c = 0; c < 6; ++c) {
      moved[r] += inverse[r][c] * pulledBySeries[c];
      for (int k = 0; k < 6; ++k) half[r][c] += inverse[r][k] * spread[k][c];
    }
  }
  for (int r = 0; r < 6; ++r) {
    for (int c = 0; c < 6; ++c) {
      for (int k = 0; k < 6; ++k) v[r][c] += half[r][k] * inverse[k][c];
    }
  }
  out.standing.assign(fits.size(), 0.0);
  out.square.assign(fits.size(), 0.0);
  out.rest.assign(fits.size(), {0.0, 0.0});
  out.seriesError = 0.0;
  for (std::size_t i = 0; i < fits.size(); ++i) {
    const SightFit& fit = fits[i];
    double rest[2];
    for (int a = 0; a < 2; ++a) {
      double series = fit.truncationAngle[a];
      for (int c = 0; c < 6; ++c) series -= fit.jacobian[a][c] * moved[c];
      rest[a] = fit.angle[a] - series;
      out.seriesError = std::max(out.seriesError, std::fabs(series));
    }
    // S = I + J V J', less H + H' (H = J N^-1 B) for an observation in use,
    // whose own noise moves the state.
    double s[2][2] = {{1.0 + kNoiseFloorShare, 0.0}, {0.0, 1.0 + kNoiseFloorShare}};
    double jv[2][6] = {}, jn[2][6] = {};
    for (int a = 0; a < 2; ++a) {
      for (int c = 0; c < 6; ++c) {
        for (int k = 0; k < 6; ++k) {
          jv[a][c] += fit.jacobian[a][k] * v[k][c];
          jn[a][c] += fit.jacobian[a][k] * inverse[k][c];
        }
      }
    }
    for (int a = 0; a < 2; ++a) {
      for (int b = 0; b < 2; ++b) {
        for (int c = 0; c < 6; ++c) {
          s[a][b] += jv[a][c] * fit.jacobian[b][c];
          if (used[i]) s[a][b] -= jn[a][c] * pull[i][2 * c + b] + jn[b][c] * pull[i][2 * c + a];
        }
      }
    }
    const double det = s[0][0] * s[1][1] - s[0][1] * s[1][0];
    out.standing[i] = std::hypot(rest[0], rest[1]);
    out.rest[i] = {rest[0], rest[1]};
    out.square[i] = det > 0.0 && s[0][0] > 0.0
                        ? (s[1][1] * rest[0] * rest[0] - 2.0 * s[0][1] * rest[0] * rest[1] +
                           s[0][0] * rest[1] * rest[1]) /
                              det
                        : out.standing[i] * out.standing[i] / kNoiseFloorShare;
    if (!std::isfinite(out.standing[i]) || !std::isfinite(out.square[i])) return false;
  }
  return std::isfinite(out.seriesError);
}

// The noise (radians) of one observed angle that the observations counted in
// a judgement show: the median of their squares over that of a chi-square
// variable of two degrees of freedom, 2 ln 2. A median, so that a few gross
// values do not raise it.
double predictionNoise(const Judgement& judgement, const std::vector<bool>& counted) {
  std::vector<double> chosen;
  for (std::size_t i = 0; i < judgement.square.size(); ++i) {
    if (counted[i]) chosen.push_back(judgement.square[i]);
  }
  return std::sqrt(median(chosen) / 1.3862943611198906);
}

// The noise that a fit's own m observations (used) show: predictionNoise of
// them, which spreads widely when they are few, taken 1 + smallSampleFactor /
// (2m - 6) times larger (two angles each, six parameters fitted).
double noiseScale(const Judgement& judgement, const std::vector<bool>& used,
                  const IodOutlierRule& rule) {
  double spare = -6.0;
  for (const bool u : used) spare += u ? 2.0 : 0.0;
  return predictionNoise(judgement, used) * (1.0 + rule.smallSampleFactor / std::max(spare, 1.0));
}

// Whether the residuals of a fit judged on its observations in use show
// that no orbit fits them (IodOutlierRule::noFitFactor, noFitBendFactor); t
// the observations' times (any unit), floor the least remainder (radians)
// that the outlier rule judges there.
IodFitVerdict fitVerdict(const Judgement& judgement, const std::vector<bool>& inUse,
                         const std::vector<double>& t, const IodOutlierRule& rule, double floor) {
  IodFitVerdict verdict;
  verdict.judged = true;
  std::vector<std::size_t> index;
  for (std::size_t i = 0; i < judgement.rest.size(); ++i) {
    if (inUse[i]) index.push_back(i);
  }
  const std::size_t used = index.size();
  if (used < 2) return verdict;
  double level = 0.0, scatter = 0.0, bend = 0.0;
  int bends = 0;
  for (std::size_t k = 0; k < used; ++k) {
    const std::array<double, 2>& r = judgement.rest[index[k]];
    level += r[0] * r[0] + r[1] * r[1];
    if (k == 0) continue;
    const std::array<double, 2>& before = judgement.rest[index[k - 1]];
    const double d0 = r[0] - before[0], d1 = r[1] - before[1];
    scatter += d0 * d0 + d1 * d1;
    if (k + 1 == used) continue;
    // The remainder less the line through its neighbours' at its time.
    const std::array<double, 2>& after = judgement.rest[index[k + 1]];
    const double span = t[index[k + 1]] - t[index[k - 1]];
    if (!(span > 0.0)) continue;
    const double a = (t[index[k + 1]] - t[index[k]]) / span, b = 1.0 - a;
    const double e0 = r[0] - a * before[0] - b * after[0];
    const double e1 = r[1] - a * before[1] - b * after[1];
    bend += (e0 * e0 + e1 * e1) / (1.0 + a * a + b * b);
    ++bends;
  }
  level = std::sqrt(level / static_cast<double>(used));
  scatter = std::sqrt(scatter / (2.0 * static_cast<double>(used - 1)));
  verdict.remainderArcsec = level * RAD_TO_ARCSEC;
  verdict.scatterArcsec = scatter * RAD_TO_ARCSEC;
  if (!(level > floor)) return verdict;
  verdict.noFit = level > rule.noFitFactor * scatter;
  if (!verdict.noFit && static_cast<int>(used) >= kIodFewestBendJudged && bends > 0) {
    bend = std::sqrt(bend / (2.0 * bends));
    if (level > rule.noFitBendFactor * bend) {
      verdict.noFit = true;
      verdict.bends = true;
      verdict.scatterArcsec = bend * RAD_TO_ARCSEC;
    }
  }
  return verdict;
}

// The noise that the fit of all but one observation shows in its own m
// observations (used), where it judges the one left out: the mean of their
// squares over k = 2m - 6 degrees of freedom, an estimate that can come out
// low by chance when they are few, taken larger by the square root of k over
// the lower rule.subsetNoiseQuantile quantile of a chi-square variable of k
// degrees of freedom (Wilson and Hilferty's cube-root form).
double subsetNoiseScale(const Judgement& judgement, const std::vector<bool>& used,
                        const IodOutlierRule& rule) {
  double spare = -6.0;
  for (const bool u : used) spare += u ? 2.0 : 0.0;
  const double k = std::max(spare, 1.0);
  // The standard normal quantile of the probability, by bisection on erfc.
  const double p = std::min(std::max(rule.subsetNoiseQuantile, 1e-12), 0.5);
  double low = -10.0, high = 0.0;
  for (int step = 0; step < 60; ++step) {
    const double mid = 0.5 * (low + high);
    (0.5 * std::erfc(-mid / std::sqrt(2.0)) < p ? low : high) = mid;
  }
  const double z = 0.5 * (low + high);
  const double w = 2.0 / (9.0 * k);
  const double root = std::max(1.0 - w + z * std::sqrt(w), 1e-3);
  const double allowance = 1.0 / std::sqrt(root * root * root);
  double sum = 0.0;
  for (std::size_t i = 0; i < judgement.square.size(); ++i) {
    if (used[i]) sum += judgement.square[i];
  }
  return std::sqrt(sum / k) * allowance;
}

// Whether the fit without observation i (withoutOne, of the others)
// predicts it beyond chance (IodOutlierRule::predictionFalseAlarm) for an arc
// of n observations: the F statistic of its remainder's two angles against
// the noise variance of the fit's own k = 2m - 6 degrees of freedom, that
// noise taken at least predictionNoiseFloor times medianNoise (radians: the
// fit of all's predictionNoise). Under noise alone P(F > f) =
// (1 + 2f / k)^(-k / 2), taken n times over for the n observations tried.
bool predictedBeyondChance(const Judgement& withoutOne, std::size_t i, int n, double medianNoise,
                           const IodOutlierRule& rule) {
  double sum = 0.0;
  for (std::size_t j = 0; j < withoutOne.square.size(); ++j) {
    if (j != i) sum += withoutOne.square[j];
  }
  const double k = std::max(2.0 * (n - 1) - 6.0, 1.0);
  const double least = rule.predictionNoiseFloor * medianNoise;
  const double variance = std::max(sum / k, least * least);
  if (!(variance > 0.0)) return false;
  const double chance = n * std::pow(1.0 + withoutOne.square[i] / (k * variance), -k / 2.0);
  return chance < rule.predictionFalseAlarm;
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
    // A singular normal matrix ends the fit quietly: the caller says so in
    // its own words (a subset's fit is only a trial).
    if (!solveLeastSquares(static_cast<int>(rows), 6, a.data(), b.data(), solution.data(), 0.0,
                           SingularNotice::Silent)) {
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
  predictSights(n, problem, t, alpha, delta, X, Y, Z, state,
                thirdBodiesAt_IODor(problem.epoch, true, true), angle, along, difference);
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
                                  std::vector<double>& residual, const IodOutlierRule& rule,
                                  IodFitVerdict* verdict) {
  leftOut.clear();
  residual.clear();
  if (verdict != nullptr) *verdict = IodFitVerdict{};
  const int whole = solveAnglesOnly_IODor(n, problem, t, alpha, delta, X, Y, Z, state);
  if (whole == kIodSingularSolve || n < 1) return whole;
  const std::size_t count = static_cast<std::size_t>(n);
  // Every fit judged here has the same epoch, so the same Moon and Sun.
  const ThirdBodies bodies = thirdBodiesAt_IODor(problem.epoch, true, true);
  std::vector<double> along;
  std::vector<SightFit> fits;
  examineFit(n, problem, t, alpha, delta, X, Y, Z, state, bodies, residual, along, fits);

  // A failure leaves the fit of all observations as it was.
  const int failure = converged(whole) ? kIodTooManyOutliers : kIodNoConvergence;
  const std::array<double, 6> wholeState = state;
  const std::vector<double> wholeResidual = residual;
  auto fail = [&]() {
    state = wholeState;
    residual = wholeResidual;
    leftOut.clear();
    return failure;
  };
  const std::vector<bool> all(count, true);
  // A fit that the rule judged: whether its residuals show that no orbit fits.
  auto judged = [&](int result, const Judgement& judgement, const std::vector<bool>& inUse,
                    double floor) {
    if (verdict != nullptr) *verdict = fitVerdict(judgement, inUse, t, rule, floor);
    return result;
  };
  // Below kIodFewestJudged observations the fit of all stands unjudged.
  if (n < kIodFewestJudged) return whole;
  Judgement wholeJudgement;
  const bool wholeJudged = converged(whole) && judgeFit(fits, all, wholeJudgement);
  const double wholeNoise = wholeJudged ? noiseScale(wholeJudgement, all, rule) : 0.0;

  // A gross outlier drags the fit of all observations so far that the others'
  // residuals grow with it, and its state can be one whose series diverge. A
  // fit of a subset without it shows the noise as it is: the noise of its
  // predictions of the others (interleaved subsets: every
  // kIodOutlierSubsets-th observation), or its own (up to
  // kIodLeaveOneOutLimit observations, all but one, each left out in turn:
  // subsets of three or four follow their own noise exactly and can settle
  // far off). The subset that shows the least is the best.
  std::vector<std::vector<bool>> candidates;
  const int subsets = std::min(kIodOutlierSubsets, n / 3);
  for (int first = 0; first < subsets && subsets >= 2; ++first) {
    std::vector<bool> inSubset(count, false);
    for (int i = first; i < n; i += subsets) inSubset[static_cast<std::size_t>(i)] = true;
    candidates.push_back(inSubset);
  }
  const bool leaveOneOut = subsets >= 2 && n <= kIodLeaveOneOutLimit;
  for (std::size_t i = 0; i < count && leaveOneOut; ++i) {
    candidates.emplace_back(count, true);
    candidates.back()[i] = false;
  }
  // The fit without each observation, and the noise that judges that
  // observation's prediction from it (0: none).
  std::vector<Judgement> withoutOne(leaveOneOut ? count : 0);
  std::vector<double> withoutOneNoise(leaveOneOut ? count : 0, 0.0);
  double bestNoise = std::numeric_limits<double>::infinity();
  Judgement best;
  std::vector<bool> bestUsed;
  std::vector<double> trialResidual;
  std::vector<SightFit> trialFits;
  Judgement trial;
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    const std::vector<bool>& inSubset = candidates[c];
    const bool interleaved = c < static_cast<std::size_t>(std::max(subsets, 0));
    std::vector<int> index;
    std::vector<bool> others(count, false);
    for (std::size_t i = 0; i < count; ++i) {
      if (inSubset[i]) index.push_back(static_cast<int>(i));
      others[i] = !inSubset[i];
    }
    const Sights sub = selectSights(index, t, alpha, delta, X, Y, Z);
    std::array<double, 6> trialState{};
    const int result = solveAnglesOnly_IODor(static_cast<int>(index.size()), problem, sub.t,
                                             sub.alpha, sub.delta, sub.X, sub.Y, sub.Z, trialState);
    if (!converged(result)) continue;
    examineFit(n, problem, t, alpha, delta, X, Y, Z, trialState, bodies, trialResidual, along,
               trialFits);
    if (!judgeFit(trialFits, inSubset, trial)) continue;
    const double noise =
        interleaved ? predictionNoise(trial, others) : noiseScale(trial, inSubset, rule);
    if (!interleaved) {
      const std::size_t i = c - static_cast<std::size_t>(std::max(subsets, 0));
      withoutOne[i] = trial;
      withoutOneNoise[i] = subsetNoiseScale(trial, inSubset, rule);
    }
    if (noise < bestNoise) {
      bestNoise = noise;
      best = trial;
      bestUsed = inSubset;
    }
  }

  // The noise and the series' own error that judge the fit of all: its own,
  // or subsetFactor times the best subset's where that is less.
  const bool subsetJudges =
      !bestUsed.empty() && (!wholeJudged || rule.subsetFactor * bestNoise < wholeNoise);
  const double noise = subsetJudges ? rule.subsetFactor * bestNoise : wholeNoise;
  double seriesError = std::numeric_limits<double>::infinity();
  if (wholeJudged) seriesError = wholeJudgement.seriesError;
  if (!bestUsed.empty()) seriesError = std::min(seriesError, rule.subsetFactor * best.seriesError);
  const double floor =
      std::max(rule.floorArcsec / RAD_TO_ARCSEC, rule.seriesErrorFactor * seriesError);

  // The rule: an observation is an outlier when what of its residual the
  // series' own error does not explain exceeds the floor and stands out of
  // the noise by more than the rule's factor.
  auto outlier = [&](std::size_t i, const Judgement& judgement, double scale) {
    return judgement.standing[i] > floor &&
           judgement.square[i] > (rule.factor * scale) * (rule.factor * scale);
  };
  // Where none may be left out: whether the fit without some observation
  // predicts it beyond chance (predictedBeyondChance), what of it the series'
  // own error does not explain above the floor.
  const int most = n / kIodOutlierShare;
  bool predicted = false;
  if (most == 0 && wholeJudged) {
    const double medianNoise = predictionNoise(wholeJudgement, all);
    for (std::size_t i = 0; i < withoutOne.size() && !predicted; ++i) {
      predicted = withoutOneNoise[i] > 0.0 && withoutOne[i].standing[i] > floor &&
                  predictedBeyondChance(withoutOne[i], i, n, medianNoise, rule);
    }
  }
  if (wholeJudged) {
    bool holds = true;
    for (std::size_t i = 0; i < count && holds; ++i) holds = !outlier(i, wholeJudgement, noise);
    if (holds && predicted) return fail();
    if (holds) return judged(whole, wholeJudgement, all, floor);
  }

  // Otherwise, where the best subset judged the fit of all, its outliers are
  // marked; those that the fit of the rest explains after all are taken back
  // once.
  std::vector<bool> out(count, false);
  int outCount = 0;
  if (subsetJudges) {
    for (std::size_t i = 0; i < count; ++i) {
      if (!bestUsed[i] && outlier(i, best, bestNoise)) {
        out[i] = true;
        ++outCount;
      }
    }
  }
  bool takenBack = outCount == 0;

  // Where none may be left out, an outlier fails the run only when the fit
  // without it finds it too, on its own noise with the allowance of its few
  // degrees of freedom, or some observation is predicted beyond chance: a
  // judgement on the least noise of many subsets alone, or on the fit of
  // all's own few residuals, can be a chance. Otherwise the fit of all
  // stands.
  auto refuse = [&](const std::vector<bool>& flagged) {
    if (most > 0 || withoutOne.empty() || !wholeJudged || predicted) return fail();
    for (std::size_t i = 0; i < count; ++i) {
      if (flagged[i] && (!(withoutOneNoise[i] > 0.0) ||
                         outlier(i, withoutOne[i], withoutOneNoise[i]))) {
        return fail();
      }
    }
    state = wholeState;
    residual = wholeResidual;
    leftOut.clear();
    return judged(whole, wholeJudgement, all, floor);
  };

  // The rest is fitted again, leaving out the observation that stands out
  // most while the rule finds one, each fit judged on its own noise.
  int result = whole;
  Judgement judgement;
  for (;;) {
    std::vector<int> used;
    std::vector<bool> inUse(count, false);
    for (std::size_t i = 0; i < count; ++i) {
      if (!out[i]) {
        used.push_back(static_cast<int>(i));
        inUse[i] = true;
      }
    }
    if (outCount == 0) {
      // A converged fit of all that the rule cannot judge stands unless a
      // subset's outliers were confirmed.
      if (!converged(whole)) return fail();
      result = whole;
      state = wholeState;
      residual = wholeResidual;
      if (!wholeJudged) return whole;
      judgement = wholeJudgement;
    } else {
      if (used.size() < 3) return fail();
      const Sights kept = selectSights(used, t, alpha, delta, X, Y, Z);
      state = {};
      result = solveAnglesOnly_IODor(static_cast<int>(used.size()), problem, kept.t, kept.alpha,
                                     kept.delta, kept.X, kept.Y, kept.Z, state);
      if (!converged(result)) return fail();
      examineFit(n, problem, t, alpha, delta, X, Y, Z, state, bodies, residual, along, fits);
      if (!judgeFit(fits, inUse, judgement)) return fail();
    }
    // The fit of all keeps the noise that judged it; a fit of the rest is
    // judged on its own.
    const double fitNoise = outCount == 0 ? noise : noiseScale(judgement, inUse, rule);
    if (!takenBack) {
      takenBack = true;
      bool any = false;
      for (std::size_t i = 0; i < count; ++i) {
        if (out[i] && !outlier(i, judgement, fitNoise)) {
          out[i] = false;
          --outCount;
          any = true;
        }
      }
      if (any) continue;
    }
    if (outCount > most) return refuse(out);
    int worst = -1;
    for (std::size_t i = 0; i < count; ++i) {
      if (inUse[i] && outlier(i, judgement, fitNoise) &&
          (worst < 0 || judgement.square[i] > judgement.square[static_cast<std::size_t>(worst)])) {
        worst = static_cast<int>(i);
      }
    }
    if (worst < 0) {
      for (int i = 0; i < n; ++i) {
        if (out[static_cast<std::size_t>(i)]) leftOut.push_back(i);
      }
      return judged(result, judgement, inUse, floor);
    }
    if (outCount == most) {
      std::vector<bool> worstOne(count, false);
      worstOne[static_cast<std::size_t>(worst)] = true;
      return refuse(worstOne);
    }
    out[static_cast<std::size_t>(worst)] = true;
    ++outCount;
  }
}

}  // namespace astro

// Lagrange f and g series against numerically integrated orbits, the shadow
// test and the angles-only fit on synthetic lines of sight.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>
#include <utility>
#include <vector>

#include "core/errorheap.h"
#include "core/textio.h"
#include "iod/iodor.h"
#include "orbit/jpl_ephemeris.h"
#include "orbit/planets.h"
#include "tests/iod/reference_data.h"

namespace astro {
namespace {

constexpr double kJ2 = 0.001082629989;
constexpr double kEarthRadiusKm = 6378.1363;
constexpr double kTimeUnitSec = 806.8109913067326;

using State = std::array<double, 6>;

// Central field with or without J2 (about the z axis), plus a uniform extra
// pull -k r, canonical units.
State derivative(const State& s, bool j2, double k = 0.0) {
  const double r2 = s[0] * s[0] + s[1] * s[1] + s[2] * s[2];
  const double r = std::sqrt(r2);
  const double central = -1.0 / (r2 * r) - k;
  State d{s[3], s[4], s[5], central * s[0], central * s[1], central * s[2]};
  if (j2) {
    const double k = 1.5 * kJ2 / (r2 * r2 * r);
    const double zeta = 5.0 * s[2] * s[2] / r2;
    d[3] += k * s[0] * (zeta - 1.0);
    d[4] += k * s[1] * (zeta - 1.0);
    d[5] += k * s[2] * (zeta - 3.0);
  }
  return d;
}

// Classical Runge-Kutta with steps of at most 0.3 s: far below the series' errors.
State integrate(State s, double tau, bool j2, double k = 0.0) {
  const int steps = std::max(1, static_cast<int>(std::ceil(std::fabs(tau) * kTimeUnitSec / 0.3)));
  const double h = tau / steps;
  for (int n = 0; n < steps; ++n) {
    auto add = [&s](const State& k, double f) {
      State out;
      for (int i = 0; i < 6; ++i) out[i] = s[i] + f * k[i];
      return out;
    };
    const State k1 = derivative(s, j2, k);
    const State k2 = derivative(add(k1, h / 2), j2, k);
    const State k3 = derivative(add(k2, h / 2), j2, k);
    const State k4 = derivative(add(k3, h), j2, k);
    for (int i = 0; i < 6; ++i) s[i] += h / 6 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]);
  }
  return s;
}

State canonical(const std::array<double, 6>& km) {
  return {km[0] / kEarthRadiusKm,    km[1] / kEarthRadiusKm,    km[2] / kEarthRadiusKm,
          km[3] / 7.905366149846076, km[4] / 7.905366149846076, km[5] / 7.905366149846076};
}

// Orbits near 500 km (inclined), 1000 km (polar) and 800 km (eccentric), km and km/s.
const std::array<double, 6> kOrbits[] = {
    {-2828.460348266, -5023.844641459, 3752.811116115, 6.047413468644, 0.091351613051,
     4.661169317203},
    {7378.0, 0.0, 120.0, 0.0, -1.2, 7.25},
    {3000.0, -4500.0, 4200.0, 5.1, 4.9, 1.4},
};

TEST(FGSeries, PredictsIntegratedOrbitOnEveryAxis) {
  // Arc (s) and the largest error on any axis (m): the series' own truncation
  // stays well inside (measured 24 m at 400 s and 1.1 km at 800 s either way,
  // growing as the seventh power of time without J2 and the fifth with it); a
  // wrong J2 coefficient of the z axis (3J/2 in place of J/2 in g_z) is some
  // 6 m off after 100 s and 50 m after 200 s.
  struct Arc {
    double seconds;
    double boundMetres;
  };
  const Arc arcs[] = {{50.0, 0.01},   {100.0, 0.1},  {-200.0, 2.0},    {200.0, 2.0},
                      {-400.0, 40.0}, {400.0, 40.0}, {-800.0, 1600.0}, {800.0, 1600.0}};
  for (const bool j2 : {false, true}) {
    for (const auto& orbit : kOrbits) {
      const State start = canonical(orbit);
      for (const Arc& arc : arcs) {
        const double tau = arc.seconds / kTimeUnitSec;
        const State truth = integrate(start, tau, j2);
        double fx, gx, fy, gy, fz, gz;
        calFGSeries_IODor(59400.0, tau, start, j2, false, false, false, 0.0, fx, gx, fy, gy, fz,
                          gz);
        const double predicted[3] = {fx * start[0] + gx * start[3], fy * start[1] + gy * start[4],
                                     fz * start[2] + gz * start[5]};
        for (int axis = 0; axis < 3; ++axis) {
          EXPECT_NEAR(predicted[axis] * kEarthRadiusKm * 1000.0,
                      truth[axis] * kEarthRadiusKm * 1000.0, arc.boundMetres)
              << "axis " << axis << ", arc " << arc.seconds << " s, J2 " << j2 << ", orbit "
              << orbit[0];
        }
        if (j2) {
          EXPECT_EQ(fx, fy);
          EXPECT_EQ(gx, gy);
          EXPECT_NE(fz, fx);
          EXPECT_NE(gz, gx);
        } else {
          EXPECT_EQ(fx, fz);
          EXPECT_EQ(gx, gz);
        }
      }
    }
  }
}

TEST(FGSeries, LunarAndSolarTermsFollowTheirUniformPull) {
  if (!referenceDataPresent()) GTEST_SKIP() << "reference data not set up (scripts/setup)";
  // The lunar and solar terms add a uniform pull -k r, k the sum of mass ratio
  // over cubed distance at the epoch: what they add to the coefficients must
  // match that pull integrated. Measured misses are below 1e-10 Earth radii
  // after 400 s; a fourth-power term of f with the wrong sign misses by 2.7e-10
  // or more.
  const double epoch = 59400.0;
  double k = 0.0;
  for (const auto& [body, mass] :
       {std::pair<int, double>{BODY_MOON, 0.012300037226627106}, {BODY_SUN, 332946.0386460711}}) {
    double pv[6];
    planetsPV(epoch, BODY_EARTH, body, pv);
    const double d = std::sqrt(pv[0] * pv[0] + pv[1] * pv[1] + pv[2] * pv[2]) / kEarthRadiusKm;
    k += mass / (d * d * d);
  }
  for (const auto& orbit : kOrbits) {
    const State start = canonical(orbit);
    for (const double seconds : {-400.0, 400.0}) {
      const double tau = seconds / kTimeUnitSec;
      const State pulled = integrate(start, tau, false, k);
      const State free = integrate(start, tau, false);
      double f[2][6];
      for (int on = 0; on < 2; ++on) {
        calFGSeries_IODor(epoch, tau, start, false, on == 1, on == 1, false, 0.0, f[on][0],
                          f[on][1], f[on][2], f[on][3], f[on][4], f[on][5]);
      }
      double miss = 0.0;
      for (int axis = 0; axis < 3; ++axis) {
        const double added = (f[1][2 * axis] - f[0][2 * axis]) * start[axis] +
                             (f[1][2 * axis + 1] - f[0][2 * axis + 1]) * start[3 + axis];
        miss += std::pow(added - (pulled[axis] - free[axis]), 2);
      }
      EXPECT_LT(std::sqrt(miss), 1.5e-10) << seconds << " s, orbit " << orbit[0];
    }
  }
}

TEST(FGSeries, AtTheEpochTheCoefficientsAreOneAndZero) {
  double fx, gx, fy, gy, fz, gz;
  calFGSeries_IODor(59400.0, 0.0, canonical(kOrbits[0]), true, false, false, false, 0.0, fx, gx, fy,
                    gy, fz, gz);
  EXPECT_EQ(fx, 1.0);
  EXPECT_EQ(fz, 1.0);
  EXPECT_EQ(gx, 0.0);
  EXPECT_EQ(gz, 0.0);
}

TEST(ShadowFactor, NightSideWithinOneEarthRadiusOfTheSunLine) {
  struct Case {
    std::array<double, 3> r;
    std::array<double, 3> s;
    double factor;
  };
  const Case cases[] = {
      {{2.0, 0.4, 0.0}, {-23000.0, 0.0, 0.0}, 0.0},  // night side, 0.4 from the line
      {{-1.96, 0.4, 0.0}, {1.0, 0.0, 0.0}, 0.0},     // only the direction of s matters
      {{-2.0, 1.5, 0.0}, {1.0, 0.0, 0.0}, 1.0},      // night side, outside the cylinder
      {{50.0, 0.1, 0.0}, {1.0, 0.0, 0.0}, 1.0},      // day side, far out
      {{1.1, 0.0, 0.2}, {1.0, 0.0, 0.0}, 1.0},       // day side, close in
  };
  for (const Case& c : cases) EXPECT_EQ(calShadowFactor_IODor(c.r, c.s), c.factor) << c.r[0];
}

// Lines of sight of an integrated J2 orbit seen from points on a rotating sphere.
struct Synthetic {
  std::vector<double> t, alpha, delta, X, Y, Z;
};

Synthetic observe(const State& start, double epochMjd, int count, double stepSec) {
  Synthetic out;
  for (int i = 0; i < count; ++i) {
    const double seconds = i * stepSec;
    const State s = integrate(start, seconds / kTimeUnitSec, true);
    const double theta = 0.3 + 7.292115e-5 * seconds;
    const double station[3] = {0.6 * std::cos(theta), 0.6 * std::sin(theta), 0.78};
    const double los[3] = {s[0] - station[0], s[1] - station[1], s[2] - station[2]};
    const double length = std::sqrt(los[0] * los[0] + los[1] * los[1] + los[2] * los[2]);
    out.t.push_back(epochMjd + seconds / 86400.0);
    out.alpha.push_back(std::atan2(los[1], los[0]));
    out.delta.push_back(std::asin(los[2] / length));
    out.X.push_back(station[0]);
    out.Y.push_back(station[1]);
    out.Z.push_back(station[2]);
  }
  return out;
}

class AnglesOnly : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!referenceDataPresent()) GTEST_SKIP() << "reference data not set up (scripts/setup)";
    resetErrorHeap();
    setConsole(&console_);
  }
  void TearDown() override { setConsole(nullptr); }
  std::ostringstream console_;
};

TEST_F(AnglesOnly, RecoversTheStateOfAShortArc) {
  TYPE_IODOR problem;
  problem.epoch = 59400.25;
  const State truth = {0.62, 0.55, 0.78, -0.55, 0.75, 0.05};
  const Synthetic obs = observe(truth, problem.epoch, 21, 10.0);
  State state{};
  const int passes =
      solveAnglesOnly_IODor(21, problem, obs.t, obs.alpha, obs.delta, obs.X, obs.Y, obs.Z, state);
  EXPECT_GE(passes, 2);
  EXPECT_LT(passes, kIodNoConvergence);
  double positionError = 0.0, velocityError = 0.0;
  for (int k = 0; k < 3; ++k) {
    positionError += std::pow((state[k] - truth[k]) * kEarthRadiusKm, 2);
    velocityError += std::pow((state[k + 3] - truth[k + 3]) * 7.905366149846076, 2);
  }
  // The lunar and solar terms, absent from the synthetic orbit, stay at metres.
  EXPECT_LT(std::sqrt(positionError), 0.05);  // km
  EXPECT_LT(std::sqrt(velocityError), 5e-4);  // km/s
  EXPECT_FALSE(errorPending());
}

TEST_F(AnglesOnly, FirstPassIsAStraightLineFitComparedWithTheStateGiven) {
  // Three lines of sight to a point moving on a straight line: the first pass
  // (f = 1, g = tau) solves its six equations exactly. Given that state on
  // entry the first pass changes nothing and meets the tolerance at once;
  // given zeros it goes on to the series passes.
  TYPE_IODOR problem;
  problem.epoch = 59400.0;
  const State line = {1.2, 0.1, 0.3, 0.05, 0.8, 0.4};
  std::vector<double> t, alpha, delta, X, Y, Z;
  for (int i = 0; i < 3; ++i) {
    const double seconds = 60.0 * i;
    const double tau = seconds / kTimeUnitSec;
    const double station[3] = {0.6 * std::cos(0.3 + 0.2 * i), 0.6 * std::sin(0.3 + 0.2 * i), 0.78};
    double los[3];
    for (int k = 0; k < 3; ++k) los[k] = line[k] + line[3 + k] * tau - station[k];
    const double length = std::sqrt(los[0] * los[0] + los[1] * los[1] + los[2] * los[2]);
    t.push_back(problem.epoch + seconds / 86400.0);
    alpha.push_back(std::atan2(los[1], los[0]));
    delta.push_back(std::asin(los[2] / length));
    X.push_back(station[0]);
    Y.push_back(station[1]);
    Z.push_back(station[2]);
  }
  State state = line;
  EXPECT_EQ(solveAnglesOnly_IODor(3, problem, t, alpha, delta, X, Y, Z, state), 1);
  // Normal equations of a short arc: the exact solution to some 1e-8.
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(state[k], line[k], 1e-7) << k;
  State fromZero{};
  EXPECT_GT(solveAnglesOnly_IODor(3, problem, t, alpha, delta, X, Y, Z, fromZero), 1);
}

TEST_F(AnglesOnly, SingularNormalMatrixIsReturnedQuietly) {
  // Every declination zero: the x and y unknowns drop out of every row.
  TYPE_IODOR problem;
  problem.epoch = 59400.0;
  const std::vector<double> t = {59400.0, 59400.0001, 59400.0002, 59400.0003};
  const std::vector<double> alpha = {0.1, 0.2, 0.3, 0.4}, delta(4, 0.0);
  const std::vector<double> X = {1.0, 0.9, 0.8, 0.7}, Y = {0.0, 0.1, 0.2, 0.3}, Z(4, 0.2);
  State state{};
  EXPECT_EQ(solveAnglesOnly_IODor(4, problem, t, alpha, delta, X, Y, Z, state), kIodSingularSolve);
  // The caller words the failure (solve_IODor); a subset's trial fit says nothing.
  EXPECT_EQ(console_.str(), "");
}

TEST_F(AnglesOnly, ResidualIsTheAngleBetweenTheSightAndTheFittedPosition) {
  // An observation at the epoch itself sees the state's own position: its
  // residual is the angle by which the sight was turned away from it, and a
  // sight turned by more than a right angle has the satellite behind it.
  TYPE_IODOR problem;
  problem.epoch = 59400.0;
  const State state = {1.1, 0.2, 0.4, 0.1, 0.8, 0.3};
  const std::vector<double> t = {problem.epoch}, X = {0.6}, Y = {0.1}, Z = {0.78};
  const double toward[3] = {state[0] - X[0], state[1] - Y[0], state[2] - Z[0]};
  const double range =
      std::sqrt(toward[0] * toward[0] + toward[1] * toward[1] + toward[2] * toward[2]);
  const double alpha0 = std::atan2(toward[1], toward[0]);
  const double delta0 = std::asin(toward[2] / range);
  for (const double turn : {1e-9, 4.84813681109536e-6, 0.05235987755982988, 2.0}) {
    // Turned in declination, along the meridian of the sight.
    const std::vector<double> alpha = {alpha0}, delta = {delta0 + turn};
    std::vector<double> angle, along;
    lineOfSightResiduals_IODor(1, problem, t, alpha, delta, X, Y, Z, state, angle, along);
    ASSERT_EQ(angle.size(), 1u);
    EXPECT_NEAR(angle[0], turn, 1e-12) << turn;
    EXPECT_NEAR(along[0], range * std::cos(turn), 1e-12) << turn;
    EXPECT_EQ(observationBehindStation_IODor(1, problem, t, alpha, delta, X, Y, Z, state, {}),
              turn > 1.5707963267948966 ? 0 : -1)
        << turn;
    // An observation left out is not looked at.
    EXPECT_EQ(observationBehindStation_IODor(1, problem, t, alpha, delta, X, Y, Z, state, {0}), -1);
  }
}

// Angle (radians) between two directions given by right ascension and declination.
double separation(double alpha1, double delta1, double alpha2, double delta2) {
  const double a[3] = {std::cos(delta1) * std::cos(alpha1), std::cos(delta1) * std::sin(alpha1),
                       std::sin(delta1)};
  const double b[3] = {std::cos(delta2) * std::cos(alpha2), std::cos(delta2) * std::sin(alpha2),
                       std::sin(delta2)};
  const double cross[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                           a[0] * b[1] - a[1] * b[0]};
  return std::atan2(std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]),
                    a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
}

TEST_F(AnglesOnly, ACorruptedSightIsLeftOutOfTheFit) {
  // 40 sights of an integrated orbit over 390 s, one of them changed: the fit
  // leaves out that one alone and recovers the orbit as from clean sights;
  // the residual of the one left out is the change made to it.
  TYPE_IODOR problem;
  problem.epoch = 59400.25;
  const State truth = {0.62, 0.55, 0.78, -0.55, 0.75, 0.05};
  const Synthetic clean = observe(truth, problem.epoch, 40, 10.0);
  const double degree = 0.017453292519943295;
  struct Case {
    const char* name;
    int index;
    double alphaChange, deltaFactor, deltaChange;
  };
  const Case cases[] = {
      {"declination +3 deg", 22, 0.0, 1.0, 3.0 * degree},
      {"declination -0.05 deg", 5, 0.0, 1.0, -0.05 * degree},
      {"declination of the other sign", 30, 0.0, -1.0, 0.0},
      {"right ascension +1 deg at the epoch", 0, 1.0 * degree, 1.0, 0.0},
      {"sight turned round", 39, 180.0 * degree, -1.0, 0.0},
  };
  for (const Case& c : cases) {
    Synthetic obs = clean;
    const std::size_t k = static_cast<std::size_t>(c.index);
    obs.alpha[k] += c.alphaChange;
    obs.delta[k] = obs.delta[k] * c.deltaFactor + c.deltaChange;
    State state{};
    std::vector<int> leftOut;
    std::vector<double> residual;
    const int result = solveLeavingOutOutliers_IODor(40, problem, obs.t, obs.alpha, obs.delta,
                                                     obs.X, obs.Y, obs.Z, state, leftOut, residual);
    EXPECT_GE(result, 1) << c.name;
    EXPECT_LE(result, kIodMaxPasses) << c.name;
    EXPECT_EQ(leftOut, std::vector<int>{c.index}) << c.name;
    double positionError = 0.0;
    for (int i = 0; i < 3; ++i) {
      positionError += std::pow((state[i] - truth[i]) * kEarthRadiusKm, 2);
    }
    EXPECT_LT(std::sqrt(positionError), 0.15) << c.name;  // km; 0.10 from the clean sights
    ASSERT_EQ(residual.size(), 40u) << c.name;
    const double change = separation(clean.alpha[k], clean.delta[k], obs.alpha[k], obs.delta[k]);
    // Within what the fit's own error shifts the predicted direction.
    EXPECT_NEAR(residual[k], change, 5e-5) << c.name;
  }
}

TEST_F(AnglesOnly, TheFitOfAllStandsUnlessItHasOutliersToLeaveOut) {
  // Clean sights: the fit of all, unchanged. More corrupted sights than one in
  // ten, or any among fewer than ten: a failure that keeps the fit of all.
  TYPE_IODOR problem;
  problem.epoch = 59400.25;
  const State truth = {0.62, 0.55, 0.78, -0.55, 0.75, 0.05};
  struct Case {
    const char* name;
    int count;
    std::vector<int> corrupted;
    int result;  // 0 for a pass count
  };
  const Case cases[] = {
      {"clean", 40, {}, 0},
      {"five of 40", 40, {3, 11, 19, 26, 34}, kIodTooManyOutliers},
      {"one of 9", 9, {4}, kIodTooManyOutliers},
  };
  for (const Case& c : cases) {
    Synthetic obs = observe(truth, problem.epoch, c.count, 10.0);
    for (const int i : c.corrupted) obs.delta[static_cast<std::size_t>(i)] += 0.05;
    State all{};
    const int allResult = solveAnglesOnly_IODor(c.count, problem, obs.t, obs.alpha, obs.delta,
                                                obs.X, obs.Y, obs.Z, all);
    State state{};
    std::vector<int> leftOut = {99};
    std::vector<double> residual;
    const int result = solveLeavingOutOutliers_IODor(c.count, problem, obs.t, obs.alpha, obs.delta,
                                                     obs.X, obs.Y, obs.Z, state, leftOut, residual);
    EXPECT_EQ(result, c.result == 0 ? allResult : c.result) << c.name;
    EXPECT_TRUE(leftOut.empty()) << c.name;
    EXPECT_EQ(state, all) << c.name;
    EXPECT_EQ(residual.size(), static_cast<std::size_t>(c.count)) << c.name;
  }
}

}  // namespace
}  // namespace astro

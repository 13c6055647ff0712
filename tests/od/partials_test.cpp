// tests/od/partials_test.cpp
#include "od/partials.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>

#include "core/textio.h"
#include "core/units.h"
#include "od/stm.h"
#include "orbit/two_body.h"
#include "time_frames/eciecef.h"

namespace astro {
namespace {

using Function6 = std::function<void(const double*, double*)>;  // 6 in, up to 6 out

// Central differences of f at x, column by column.
Mat6 numericalJacobian(const Function6& f, const double x[6], int outputs, double step) {
  // Zero at the start, so the rows from outputs on stay zero when f gives fewer than six values.
  Mat6 J{};
  for (int col = 0; col < 6; ++col) {
    double plus[6], minus[6], fp[6] = {0}, fm[6] = {0};
    for (int k = 0; k < 6; ++k) plus[k] = minus[k] = x[k];
    // The step is relative for components larger than 1 and absolute below, so a component of zero
    // still gets moved: with step 1e-6, x = 4.2 gives h = 4.2e-6 and x = 0.001 gives h = 1e-6.
    const double h = step * std::max(1.0, std::fabs(x[col]));
    plus[col] += h;
    minus[col] -= h;
    f(plus, fp);
    f(minus, fm);
    // The two-sided difference cancels the error of first order in h. With h near 1e-6 the
    // remaining error is of order 1e-12, and rounding adds about 1e-10, both well under the 1e-8
    // the tests allow.
    for (int row = 0; row < outputs; ++row) at(J, row, col) = (fp[row] - fm[row]) / (2.0 * h);
  }
  return J;
}

// Largest difference over the first rows rows, with its place written to where, counted from 1. If
// no entry differs, where keeps what the caller put there.
double worstDifference(const Mat6& a, const Mat6& b, int rows, std::string& where) {
  double worst = 0.0;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < 6; ++c) {
      // Relative to b for entries above 1, absolute for smaller ones, so entries that should be
      // zero do not divide by zero. For b = 200 and a = 200.001 this gives 0.001 / 200 = 5e-6.
      const double d = std::fabs(at(a, r, c) - at(b, r, c)) / std::max(1.0, std::fabs(at(b, r, c)));
      if (d > worst) {
        worst = d;
        where = "(" + std::to_string(r + 1) + "," + std::to_string(c + 1) + ")";
      }
    }
  return worst;
}

// Every column of the three element-to-Cartesian partials against central
// differences of the conversions, for near-circular, eccentric, inclined,
// retrograde and polar orbits.
TEST(PartialsTest, CartesianFromElementsPartialsMatchCentralDifferences) {
  struct Orbit {
    double a, e, i, raan, w, M;
  };
  const Orbit orbits[] = {{1.08, 0.001, 0.9, 0.4, 1.2, 2.0},
                          {1.6, 0.3, 1.1, 4.0, 5.5, 0.3},
                          {4.2, 0.02, 2.7, 2.0, 0.1, 4.4},
                          {1.2, 0.1, PI / 2.0, 1.0, 3.0, 5.9}};
  for (const Orbit& o : orbits) {
    const double kep[6] = {o.a, o.e, o.i, o.raan, o.w, o.M};
    double ns1[6], ns2[6];
    // One orbit is expressed in all three element sets, so each case differentiates at the same
    // point of space but with respect to its own six variables.
    keplerToNonsingular1(kep, ns1);
    keplerToNonsingular2(kep, ns2);
    struct Case {
      const char* name;
      const double* x;
      void (*partials)(const double*, Mat6&);
      void (*conversion)(const double*, double*);
    };
    // Each partials routine is paired with the conversion it must be the derivative of; a
    // mismatched pair would fail even if both routines were right.
    const Case cases[] = {{"kpl", kep, calDRDX_kpl, keplerToPV},
                          {"nsg1", ns1, calDRDX_nsg1, nonsingular1ToPV},
                          {"nsg2", ns2, calDRDX_nsg2, nonsingular2ToPV}};
    for (const Case& c : cases) {
      Mat6 D;
      c.partials(c.x, D);
      const Mat6 expected = numericalJacobian(c.conversion, c.x, 6, 1e-6);
      std::string where;
      EXPECT_LT(worstDifference(D, expected, 6, where), 1e-8)
          << c.name << " a " << o.a << " e " << o.e << " i " << o.i << " at " << where;
    }
  }
  // Type 2 takes the Cartesian state itself as its elements, so the derivative is the identity,
  // compared exactly because no arithmetic should be involved.
  const double cartesian[6] = {1.1, 0.0, 0.0, 0.0, 0.95, 0.0};
  Mat6 D{};
  calDRDX(2, cartesian, D);
  EXPECT_EQ(D, identity6());
}

// The observation functions, written from the geometry.
void observations(int type, const double sat[6], const double obs[6], const Mat3& toTopo,
                  double y[6]) {
  double rho[3], rhoDot[3];
  for (int i = 0; i < 3; ++i) {
    rho[i] = sat[i] - obs[i];
    rhoDot[i] = sat[i + 3] - obs[i + 3];
  }
  // The satellite and the observer must not coincide: range divides both the rate and the sine of
  // the elevation.
  const double range = std::sqrt(rho[0] * rho[0] + rho[1] * rho[1] + rho[2] * rho[2]);
  // The relative velocity projected on the line of sight, positive when the distance grows.
  const double rate = (rho[0] * rhoDot[0] + rho[1] * rhoDot[1] + rho[2] * rhoDot[2]) / range;
  double neu[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) neu[i] += at(toTopo, i, j) * rho[j];
  // Azimuth counts from north towards east: neu = (0, 1, 0) gives pi / 2. The argument order of
  // atan2 therefore fixes the row order of toTopo as north, east, up.
  const double az = std::atan2(neu[1], neu[0]);
  const double el = std::asin(neu[2] / range);
  switch (type) {
    case OBS_ALPHA_DELTA:
      y[0] = std::atan2(rho[1], rho[0]);
      y[1] = std::asin(rho[2] / range);
      break;
    case OBS_RADAR:
      y[0] = az;
      y[1] = el;
      y[2] = range;
      y[3] = rate;
      break;
    case OBS_RANGE_ONLY:
      y[0] = range;
      break;
    case OBS_GNSS:
      // The state is observed directly, so obs plays no part and the expected partials are the
      // identity.
      for (int i = 0; i < 6; ++i) y[i] = sat[i];
      break;
    case OBS_POSITION_ONLY:
      for (int i = 0; i < 3; ++i) y[i] = sat[i];
      break;
    case OBS_AZIMUTH_ELEVATION:
      y[0] = az;
      y[1] = el;
      break;
    case OBS_RANGE_RANGE_RATE:
      y[0] = range;
      y[1] = rate;
      break;
  }
}

TEST(PartialsTest, ObservationPartialsMatchCentralDifferences) {
  // The line of sight to the station below is (0.1, 0.2, 0.1), a range of sqrt(0.06) = 0.245, well
  // away from the zenith and the pole, where the angles would be singular. The station moves too,
  // so the rate must use the relative velocity.
  const double sat[6] = {0.4, 1.0, 0.6, -0.7, 0.2, 0.45};
  const double station[6] = {0.3, 0.8, 0.5, -0.06, 0.02, 0.0};
  Mat3 toTopo;  // some north-east-up axes
  getTopoMatrix(0.7, 0.5, toTopo);
  Mat3 rotation;
  getRotZ(1.3, rotation);
  // The product applies rotation first and the topocentric axes second, as when inertial vectors
  // are turned before they are resolved at a station. A general matrix like this exposes swapped
  // rows or a transposed product.
  toTopo = multiply(toTopo, rotation);
  struct Case {
    int type;
    int m;
  };
  const Case cases[] = {{OBS_ALPHA_DELTA, 2}, {OBS_RADAR, 4},         {OBS_RANGE_ONLY, 1},
                        {OBS_GNSS, 6},        {OBS_POSITION_ONLY, 3}, {OBS_AZIMUTH_ELEVATION, 2},
                        {OBS_RANGE_RANGE_RATE, 2}};
  for (const Case& c : cases) {
    Mat6 H;
    calDYDR(c.type, sat, station, c.m, H, &toTopo);
    // Just the satellite's state is varied; the station and its axes are captured and held fixed,
    // because H is the derivative with respect to the satellite alone.
    Mat6 expected = numericalJacobian(
        [&](const double* x, double* y) { observations(c.type, x, station, toTopo, y); }, sat, c.m,
        1e-7);
    if (c.type == OBS_ALPHA_DELTA) {
      // The right-ascension row is the derivative times cos(declination).
      double rho[3] = {sat[0] - station[0], sat[1] - station[1], sat[2] - station[2]};
      // For the line of sight (0.1, 0.2, 0.1) this is 0.2236 / 0.2449 = 0.913. The factor has to
      // be applied here because observations() returns the plain right ascension.
      const double cosDec = std::hypot(rho[0], rho[1]) / std::sqrt(rho[0] * rho[0] + rho[1] * rho[1] + rho[2] * rho[2]);
      for (int col = 0; col < 6; ++col) at(expected, 0, col) *= cosDec;
    }
    std::string where;
    EXPECT_LT(worstDifference(H, expected, c.m, where), 1e-8) << "type " << c.type << " at " << where;
    // H was declared without values, so calDYDR has to clear the rows beyond m itself.
    for (int r = c.m; r < 6; ++r)
      for (int col = 0; col < 6; ++col) EXPECT_EQ(at(H, r, col), 0.0);
  }
  // Without station axes (a satellite observer) the angle rows are zero.
  Mat6 H;
  calDYDR(OBS_RADAR, sat, station, 4, H);
  for (int col = 0; col < 6; ++col) {
    EXPECT_EQ(at(H, 0, col), 0.0);
    EXPECT_EQ(at(H, 1, col), 0.0);
  }
  // The range needs no axes, so its row is still filled: 0.1 / 0.245 = 0.41 in the first column.
  EXPECT_NE(at(H, 2, 0), 0.0);
}

TEST(PartialsTest, UnknownObservationTypeIsReportedWithZeroRows) {
  std::ostringstream out;
  setConsole(&out);
  const double sat[6] = {1.1, 0, 0, 0, 0.9, 0};
  const double obs[6] = {1.0, 0, 0, 0, 0, 0};
  Mat6 H;
  // A value other than zero, so the zeros checked below must have been written by the call.
  H.fill(7.0);
  calDYDR(18, sat, obs, 2, H);
  // The console points at the local stream, so it is reset before that stream goes out of scope.
  setConsole(nullptr);
  EXPECT_EQ(out.str(), " error@calDYDR\n unknown observational type:  18\n");
  for (double v : H) EXPECT_EQ(v, 0.0);
}

// The station axes from the inertial frame are those of the Earth-fixed
// conversion followed by the topocentric one, as the simulation uses.
TEST(PartialsTest, InertialToTopocentricAxesFollowTheEarthFixedChain) {
  const double mjd = 59000.25;
  // This function takes longitude and latitude in degrees, while ecefToTopo below takes radians.
  const Mat3 M = inertialToTopoMatrix(120.0, -30.0, timeFromMJD(mjd));
  const Vec3 r = {0.3, -1.1, 0.7};
  Vec3 fixed, fixedVelocity, neu;
  // The velocity is a dummy; the comparison uses the position alone.
  eciToEcefPV(mjd, r, Vec3{0.0, 0.0, 0.0}, fixed, fixedVelocity);
  ecefToTopo(120.0 * DEG_TO_RAD, -30.0 * DEG_TO_RAD, fixed, neu);
  const Vec3 mine = multiply(M, r);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(mine[i], neu[i], 1e-14);
}

// ---------------------------------------------------------- design matrix

class DesignMatrixTest : public ::testing::Test {
 protected:
  // Builds two satellites and two stations on one time grid. The series must exist before the
  // ephemerides are generated from it, and the satellites before their states are copied into od.
  // Each test gets a fresh fixture, so a test may change od freely.
  void SetUp() override {
    setConsole(&out);
    start.setMJD(59000.0, 0.0);
    // Eleven epochs 60 s apart, from 0 to 600 s. The tests count them from 1, so epoch e lies (e -
    // 1) * 60 s after start.
    series.createSeries(start, 60.0, 11);
    const std::array<double, 6> orbits[2] = {{7000.0, 0.01, 50.0, 20.0, 30.0, 40.0},
                                            {26000.0, 0.005, 55.0, 120.0, 10.0, 200.0}};
    sats.resize(2);
    for (int s = 0; s < 2; ++s) {
      TYPE_SATELLITE::InitArgs args;
      args.id = s + 1;
      args.name = "sat" + std::to_string(s + 1);
      args.eleType = 3;
      args.propagator = "two-body";
      sats[static_cast<std::size_t>(s)].sat_init(start, orbits[s], args);
      sats[static_cast<std::size_t>(s)].generateEphemeris(series.epochs);
    }
    stations.resize(2);
    stations[0].station_init(1, "S1", 10.0, 45.0, 100.0);
    stations[1].station_init(2, "S2", -70.0, -30.0, 2000.0);
    for (auto& st : stations) st.generateEph(series);
    view.eleType = 3;
    // The view holds pointers to the fixture's members, not copies, so it sees their current
    // content.
    view.ts = &series;
    view.sat = &sats;
    view.sta = &stations;

    od.nVar = 12;
    od.epoch = start;
    od.nGroup = 2;
    od.group.resize(2);
    for (int g = 0; g < 2; ++g) {
      TYPE_VARGROUP& group = od.group[static_cast<std::size_t>(g)];
      group.n = 6;
      group.label = VARGROUP_ELEMENTS;
      group.satNO = g + 1;
      // Indices count from 1: satellite 1 gets 1 to 6 and satellite 2 gets 7 to 12, which are
      // columns 0 to 5 and 6 to 11 of B.
      for (int k = 0; k < 6; ++k) group.idx.push_back(6 * g + k + 1);
      for (int k = 0; k < 6; ++k)
        od.X.push_back(sats[static_cast<std::size_t>(g)].state[static_cast<std::size_t>(k)]);
    }
  }
  void TearDown() override { setConsole(nullptr); }

  // Makes an access that covers the whole series, with both ends numbered from 1. The data are
  // zeros, as the expected partials in these tests come from the geometry and not from observed
  // values.
  TYPE_ACCESS access(int type, int fromType, int fromIndex, int toType, int toIndex) {
    TYPE_ACCESS a;
    TYPE_ACCESS::InitArgs args;
    args.name = "test";
    args.obsType = type;
    args.fromType = fromType;
    args.fromIndex = fromIndex;
    args.toType = toType;
    args.toIndex = toIndex;
    a.access_init(args);
    a.time = series.epochs;
    a.nData = static_cast<int>(a.time.size());
    a.data.assign(a.nData, a.Npe, 0.0);
    return a;
  }

  std::ostringstream out;
  TYPE_T start;
  TYPE_TIMESERIES series;
  std::vector<TYPE_SATELLITE> sats;
  std::vector<TYPE_STATION> stations;
  ScenarioView view;
  TYPE_ODSCENARIO od;
};

TEST_F(DesignMatrixTest, RowsAreTheChainOfTheThreeFactors) {
  const TYPE_ACCESS a = access(OBS_ALPHA_DELTA, OBJ_SATELLITE, 1, OBJ_STATION, 2);
  const int e = 7;
  // The fill of -5 shows afterwards which columns cal_B_Y wrote.
  Matrix B(2, 12, -5.0);
  ASSERT_TRUE(cal_B_Y(od, view, a, 2, 12, e, B));
  const TYPE_T& t = a.time[static_cast<std::size_t>(e - 1)];
  const auto satState = sats[0].getPVCartesian(t);
  const auto staState = stations[1].station_getPV(t);
  Mat6 H, D;
  calDYDR(OBS_ALPHA_DELTA, satState.data(), staState.data(), 2, H);
  // D is taken at the elements of the observation epoch, not of the reference epoch; Phi carries
  // the change from the reference epoch to here.
  const auto elements = sats[0].getPV(t);
  calDRDX_nsg1(elements.data(), D);
  Mat8 Phi;
  // X starts with the six elements of satellite 1, as SetUp appended them first. The time
  // difference comes in days and is converted to TU; just the first six rows and columns of Phi
  // are used below.
  calSTM(3, od.X.data(), timeDifference(t, start) * DAY_TO_TU, false, false, Phi);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 6; ++c) {
      double expected = 0.0;
      for (int k = 0; k < 6; ++k)
        for (int l = 0; l < 6; ++l) expected += at(H, r, k) * at(D, k, l) * at8(Phi, l, c);
      EXPECT_NEAR(B(r, c), expected, 1e-12 * std::max(1.0, std::fabs(expected))) << r << "," << c;
    }
  // The second satellite does not take part: its columns stay as they were.
  for (int r = 0; r < 2; ++r)
    for (int c = 6; c < 12; ++c) EXPECT_EQ(B(r, c), -5.0);
}

TEST_F(DesignMatrixTest, GnssRowsAtTheReferenceEpochAreTheElementPartials) {
  // At epoch 1 no time has passed, so the transition matrix is the identity, and for this type so
  // is H. The product of the three factors reduces to D, placed in satellite 2's columns.
  const TYPE_ACCESS a = access(OBS_GNSS, OBJ_SATELLITE, 2, OBJ_NONE, 0);
  Matrix B(6, 12, 0.0);
  ASSERT_TRUE(cal_B_Y(od, view, a, 6, 12, 1, B));
  Mat6 D;
  const auto elements = sats[1].getPV(start);
  calDRDX_nsg1(elements.data(), D);
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 6; ++c) {
      EXPECT_EQ(B(r, c), 0.0);
      EXPECT_NEAR(B(r, c + 6), at(D, r, c), 1e-15);
    }
}

// The whole chain against central differences of the modelled observation:
// change one reference element, predict the orbit again by the same
// two-body model and look at the range. Over a short arc the analytic
// transition matrix of mean elements is close to the two-body one.
TEST_F(DesignMatrixTest, RangeRowsFollowTheObservationWhenTheReferenceElementsChange) {
  const TYPE_ACCESS a = access(OBS_RANGE_ONLY, OBJ_SATELLITE, 1, OBJ_STATION, 1);
  const int e = 11;
  Matrix B(1, 12, 0.0);
  ASSERT_TRUE(cal_B_Y(od, view, a, 1, 12, e, B));
  const TYPE_T& t = a.time[static_cast<std::size_t>(e - 1)];
  const auto station = stations[0].station_getPV(t);
  // Works on a copy, so the fixture's satellite keeps its orbit. The state has to be replaced
  // before the ephemeris is generated, since the position is then read from the new ephemeris; the
  // station stays fixed.
  auto rangeFor = [&](const std::array<double, 6>& ns1) {
    TYPE_SATELLITE copy = sats[0];
    copy.state = ns1;
    copy.generateEphemeris(series.epochs);
    const auto pv = copy.getPVCartesian(t);
    return std::sqrt(std::pow(pv[0] - station[0], 2) + std::pow(pv[1] - station[1], 2) +
                     std::pow(pv[2] - station[2], 2));
  };
  for (int c = 0; c < 6; ++c) {
    std::array<double, 6> plus = sats[0].state, minus = sats[0].state;
    const double h = 1e-7;
    plus[static_cast<std::size_t>(c)] += h;
    minus[static_cast<std::size_t>(c)] -= h;
    const double expected = (rangeFor(plus) - rangeFor(minus)) / (2.0 * h);
    // J2 rates over ten minutes move the partials by far less than 1e-3.
    EXPECT_NEAR(B(0, c), expected, 1e-3 * std::max(1.0, std::fabs(expected))) << c;
  }
  // Satellite 2 is not part of this access, so its columns keep their initial zeros.
  for (int c = 6; c < 12; ++c) EXPECT_EQ(B(0, c), 0.0);
}

TEST_F(DesignMatrixTest, TakingPartAndRefusals) {
  Matrix B(2, 12, 3.0);
  // A station numbered like the estimated satellite 2 does not make it take
  // part; satellite 1 does.
  ASSERT_TRUE(cal_B_Y(od, view, access(OBS_RANGE_RANGE_RATE, OBJ_SATELLITE, 1, OBJ_STATION, 2), 2,
                      12, 1, B));
  for (int r = 0; r < 2; ++r)
    for (int c = 6; c < 12; ++c) EXPECT_EQ(B(r, c), 3.0);

  // Satellite 2 only observing satellite 1: refused, B untouched.
  Matrix untouched(2, 12, 3.0);
  const Matrix before = untouched;
  // Drops earlier console text, so the message found below must come from this call.
  out.str("");
  EXPECT_FALSE(cal_B_Y(od, view, access(OBS_RANGE_RANGE_RATE, OBJ_SATELLITE, 1, OBJ_SATELLITE, 2),
                       2, 12, 1, untouched));
  EXPECT_EQ(untouched.data, before.data);
  EXPECT_NE(out.str().find("error @cal_B_Y"), std::string::npos);

  // Ends outside the scenario and epochs outside the access.
  EXPECT_FALSE(cal_B_Y(od, view, access(OBS_RANGE_RANGE_RATE, OBJ_SATELLITE, 1, OBJ_STATION, 9), 2,
                       12, 1, untouched));
  // Epoch 12 is one past the eleven epochs of the access.
  EXPECT_FALSE(cal_B_Y(od, view, access(OBS_RANGE_RANGE_RATE, OBJ_SATELLITE, 1, OBJ_STATION, 1), 2,
                       12, 12, untouched));
  EXPECT_EQ(untouched.data, before.data);
  // An access of a satellite that is not estimated leaves B alone.
  od.nGroup = 1;
  // The group count and the list are shortened together to keep them consistent; satellite 1 alone
  // remains estimated.
  od.group.resize(1);
  // An access without an estimated satellite is not an error: the call returns true, unlike the
  // refusals above, and writes nothing.
  ASSERT_TRUE(cal_B_Y(od, view, access(OBS_RANGE_RANGE_RATE, OBJ_SATELLITE, 2, OBJ_STATION, 1), 2,
                      12, 1, untouched));
  EXPECT_EQ(untouched.data, before.data);
}

}  // namespace
}  // namespace astro

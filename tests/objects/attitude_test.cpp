// tests/objects/attitude_test.cpp
// Attitude histories in the three pointing modes against hand-computed
// frames, the orbit-frame transform against an LVLH matrix built here from
// its definition (z to nadir, y against the orbit normal, x = y x z), the
// determinant of every matrix, and the error stops.
#include "objects/attitude.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>

#include "core/process.h"
#include "test_support.h"

namespace astro {
namespace {

using astro_test::ConsoleCapture;
using astro_test::ScratchDir;
using State = std::array<double, 6>;

// Takes the column count from the first row, so the list needs at least one row and no row may be
// shorter than the first.
Matrix table(const std::vector<std::vector<double>>& rows) {
  Matrix m(static_cast<int>(rows.size()), static_cast<int>(rows.front().size()));
  for (int i = 0; i < m.rows; ++i)
    for (int j = 0; j < m.cols; ++j)
      m(i, j) = rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
  return m;
}

// Epochs 100 seconds apart from MJD 60000: index 0 gets 0 s, index 1 gets 100 s, the value the
// set-up test reads back.
std::vector<TYPE_T> epochs(int n) {
  std::vector<TYPE_T> times(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) times[static_cast<std::size_t>(i)].setMJD(60000.0, 100.0 * i);
  return times;
}

// Expands along the first row. The sign matters here: a mirrored frame also has orthonormal
// columns but gives -1.
double determinant(const Mat3& a) {
  return at(a, 0, 0) * (at(a, 1, 1) * at(a, 2, 2) - at(a, 1, 2) * at(a, 2, 1)) -
         at(a, 0, 1) * (at(a, 1, 0) * at(a, 2, 2) - at(a, 1, 2) * at(a, 2, 0)) +
         at(a, 0, 2) * (at(a, 1, 0) * at(a, 2, 1) - at(a, 1, 1) * at(a, 2, 0));
}

// A proper rotation: orthonormal columns and determinant +1.
void expectRotation(const Mat3& a) {
  EXPECT_NEAR(determinant(a), 1.0, 1e-12);
  // transpose(a) times a holds the dot products of the columns, so unit columns at right angles
  // give the identity.
  const Mat3 product = multiply(transpose(a), a);
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(product[k], identity3()[k], 1e-12) << k;
}

void expectMatrix(const Mat3& actual, const Mat3& expected, double tolerance) {
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(actual[k], expected[k], tolerance) << "element " << k;
}

// The vector must not be zero, as the length is divided by without a check.
Vec3 unit(const Vec3& v) {
  return scale(1.0 / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), v);
}
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The LVLH matrix (rows x, y, z: inertial to LVLH components).
Mat3 lvlh(const State& s) {
  const Vec3 z = scale(-1.0, unit({s[0], s[1], s[2]}));
  // The cross product drops the part of the velocity along the radius, so an eccentric state with
  // radial motion still gives a y axis normal to the orbit. For r = (1, 0, 0), v = (0, 1, 0): z =
  // (-1, 0, 0), y = z x v = (0, 0, -1) and x = y x z = (0, 1, 0).
  const Vec3 y = unit(cross(z, unit({s[3], s[4], s[5]})));
  const Vec3 x = unit(cross(y, z));
  return mat3FromRows(x, y, z);
}

// The rows of the LVLH matrix in the order z, x, y: the orbit-frame matrix of
// the Earth-oriented mode, transposed.
Mat3 orbitFrameTransposed(const State& s) {
  const Mat3 l = lvlh(s);
  auto row = [&](int i) { return Vec3{at(l, i, 0), at(l, i, 1), at(l, i, 2)}; };
  // Moving z to the front is a cyclic shift of the rows, not a swap of two, so the determinant
  // stays +1 and the result is still a rotation.
  return mat3FromRows(row(2), row(0), row(1));
}

// Runs the call, which must end the process with status 1, and returns what
// it printed.
std::string stopOutput(const std::function<void()>& call) {
  // The capture is set up before the call so that text printed on the way to the stop is kept. The
  // stop arrives as a ProcessStopped exception, which lets the test run go on afterwards.
  ConsoleCapture console;
  StopGuard guard;
  try {
    call();
  } catch (const ProcessStopped& stopped) {
    EXPECT_EQ(stopped.status, 1);
    return console.text();
  }
  // ADD_FAILURE does not leave the function, so a call that returns normally is reported here and
  // its output still goes to the caller's comparison.
  ADD_FAILURE() << "no stop";
  return console.text();
}

TEST(AttitudeTest, EarthOrientedAxesAreNadirAlongTrackAndMinusNormal) {
  struct Case {
    State state;
    // Elements run column after column: the first three are body x in inertial components. For r =
    // (0, 3, 0), v = (-1, 0, 0) the normal h points to +z, so the columns are (0, -1, 0), (-1, 0,
    // 0) and (0, 0, -1).
    Mat3 columns;  // -r, h x r, -h
  };
  // The first two states differ only in the length of r and must give the same matrix, which shows
  // that the axes are normalized.
  const std::vector<Case> cases = {
      {{1, 0, 0, 0, 1, 0}, {-1, 0, 0, 0, 1, 0, 0, 0, -1}},
      {{2, 0, 0, 0, 1, 0}, {-1, 0, 0, 0, 1, 0, 0, 0, -1}},
      {{0, 3, 0, -1, 0, 0}, {0, -1, 0, -1, 0, 0, 0, 0, -1}},
      {{0, 0, 2, 0.7, 0, 0}, {0, 0, -1, 1, 0, 0, 0, -1, 0}},
  };
  std::vector<std::vector<double>> rows;
  for (const Case& c : cases) rows.push_back({c.state.begin(), c.state.end()});
  // Here r . v = -0.11 + 0.27 - 0.06 = 0.10, so the velocity is not perpendicular to the radius
  // and the second axis cannot simply be the velocity direction. The state becomes row 4, behind
  // the four hand-computed ones.
  const State general = {1.1, 0.3, -0.2, -0.1, 0.9, 0.3};
  rows.push_back({general.begin(), general.end()});
  const Matrix eph = table(rows);

  TYPE_ATTITUDE attitude;
  // Set-up has to come first because it creates the rotators, and calAtti stops if nEph is larger
  // than their number.
  attitude.ini_attitude(ATTI_MODE_EARTH, eph.rows, ROTTYPE_DCM, epochs(eph.rows));
  attitude.calAtti(eph.rows, &eph);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(attitude.rotators[i].rotType, ROTTYPE_DCM);
    expectMatrix(attitude.rotators[i].value, cases[i].columns, 1e-15);
    expectRotation(attitude.rotators[i].value);
  }
  // An inclined eccentric state: the columns are the LVLH z, x, y axes.
  expectMatrix(attitude.rotators[4].value, transpose(orbitFrameTransposed(general)), 1e-15);
  expectRotation(attitude.rotators[4].value);

  // As quaternions: body x points to nadir and the matrix comes back whole.
  TYPE_ATTITUDE quaternions;
  quaternions.ini_attitude(ATTI_MODE_EARTH, eph.rows, ROTTYPE_QUATERNION, epochs(eph.rows));
  quaternions.calAtti(eph.rows, &eph);
  for (int i = 0; i < eph.rows; ++i) {
    SCOPED_TRACE(i);
    // A copy, because convert below changes the rotator in place.
    TYPE_ROTATOR rotator = quaternions.rotators[static_cast<std::size_t>(i)];
    EXPECT_EQ(rotator.rotType, ROTTYPE_QUATERNION);
    Vec3 bodyX{};
    Mat3 a{};
    // A quaternion uses the first four of the nine value elements, scalar first. Expanding it here
    // checks the stored numbers separately from convert, which is tested further down.
    Quaternion_DCM({rotator.value[0], rotator.value[1], rotator.value[2], rotator.value[3]}, a);
    bodyX = {a[0], a[1], a[2]};
    const Vec3 nadir = scale(-1.0, unit({eph(i, 0), eph(i, 1), eph(i, 2)}));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(bodyX[k], nadir[k], 1e-15);
    rotator.convert(ROTTYPE_DCM);
    expectMatrix(rotator.value, attitude.rotators[static_cast<std::size_t>(i)].value, 1e-15);
  }
}

TEST(AttitudeTest, InertialModeCopiesTheFixedRotation) {
  TYPE_ATTITUDE attitude;
  attitude.ini_attitude(ATTI_MODE_INERTIAL, 3, ROTTYPE_QUATERNION, epochs(3));
  attitude.fixedRotator.rotType = ROTTYPE_QUATERNION;
  // The identity quaternion, scalar part first. History and fixed rotator share one
  // representation, so no conversion rounds the numbers and the comparison below can be exact,
  // unused elements included.
  attitude.fixedRotator.value = {1, 0, 0, 0, 0, 0, 0, 0, 0};
  attitude.calAtti();
  ASSERT_EQ(attitude.rotators.size(), 3u);
  for (const TYPE_ROTATOR& rotator : attitude.rotators) {
    EXPECT_EQ(rotator.rotType, ROTTYPE_QUATERNION);
    EXPECT_EQ(rotator.value, (std::array<double, 9>{1, 0, 0, 0, 0, 0, 0, 0, 0}));
  }
}

// Body x toward the Sun, y = (-r) x s, z = s x y; the Sun at 1e8 on x.
TEST(AttitudeTest, SunOrientedAxes) {
  // The velocities can stay zero, since the Sun mode builds its axes from the two positions alone.
  const Matrix eph = table({{0, 1, 0, 0, 0, 0}, {0, 2, 0, 0, 0, 0}, {0, 0, 3, 0, 0, 0}});
  const Matrix sun = table({{1e8, 0, 0}, {1e8, 0, 0}, {1e8, 0, 0}});
  TYPE_ATTITUDE attitude;
  attitude.ini_attitude(ATTI_MODE_SUN, 3, ROTTYPE_DCM, epochs(3));
  attitude.calAtti(3, &eph, &sun);
  // Columns again. For r along +y and s = (1, 0, 0): y = (0, -1, 0) x (1, 0, 0) = (0, 0, 1) and z
  // = s x y = (0, -1, 0).
  const Mat3 expected[3] = {
      {1, 0, 0, 0, 0, 1, 0, -1, 0}, {1, 0, 0, 0, 0, 1, 0, -1, 0}, {1, 0, 0, 0, -1, 0, 0, 0, -1}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // The direction runs from the satellite to the Sun, not from the origin, so it leaves the x
    // axis by up to 3 / 1e8 = 3e-8. The tolerance has to lie above that.
    expectMatrix(attitude.rotators[static_cast<std::size_t>(i)].value, expected[i], 1e-7);
    expectRotation(attitude.rotators[static_cast<std::size_t>(i)].value);
  }

  // A Sun off every axis, as Euler angles: back to the same matrix.
  const Matrix eph2 = table({{1.2, -0.4, 0.3, 0, 0, 0}});
  // The Sun is placed close by so that the satellite's own position counts: (-3, 5, 2) - (1.2,
  // -0.4, 0.3) = (-4.2, 5.4, 1.7), the direction checked below.
  const Matrix sun2 = table({{-3.0, 5.0, 2.0}});
  TYPE_ATTITUDE euler;
  euler.ini_attitude(ATTI_MODE_SUN, 1, ROTTYPE_EULER, epochs(1));
  euler.calAtti(1, &eph2, &sun2);
  TYPE_ROTATOR rotator = euler.rotators[0];
  EXPECT_EQ(rotator.rotType, ROTTYPE_EULER);
  rotator.convert(ROTTYPE_DCM);
  expectRotation(rotator.value);
  const Vec3 toSun = unit({-4.2, 5.4, 1.7});
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(rotator.value[k], toSun[k], 1e-14);
}

TEST(AttitudeTest, OrbitFrameTransformAgainstLvlh) {
  const std::vector<State> states = {{2, 0, 0, 0, 0.7, 0},
                                     {0, 2, 0, -0.7, 0, 0},
                                     {0, 0, 2, 0.7, 0, 0},
                                     {1.1, 0.3, -0.2, -0.1, 0.9, 0.3}};
  std::vector<std::vector<double>> rows;
  for (const State& s : states) rows.push_back({s.begin(), s.end()});
  const Matrix eph = table(rows);
  const int n = eph.rows;
  // The helper gives the published LVLH example: rows (0, 1, 0), (0, 0, -1),
  // (-1, 0, 0) at r (1, 0, 0), v (0, 1, 0).
  expectMatrix(lvlh({1, 0, 0, 0, 1, 0}), mat3FromRows({0, 1, 0}, {0, 0, -1}, {-1, 0, 0}), 0.0);

  // The Earth-oriented history in its own orbit frame: identities, in the
  // representation it had.
  for (int type : {ROTTYPE_DCM, ROTTYPE_QUATERNION}) {
    SCOPED_TRACE(type);
    TYPE_ATTITUDE attitude;
    attitude.ini_attitude(ATTI_MODE_EARTH, n, type, epochs(n));
    attitude.calAtti(n, &eph);
    // The transform works on the rotators calAtti has just filled and needs the same ephemeris,
    // because each epoch has its own orbit frame.
    attitude.coordinate_transform(ATTI_FRAME_COCS, &eph);
    EXPECT_EQ(attitude.coor, ATTI_FRAME_COCS);
    EXPECT_EQ(attitude.attiType, type);
    for (TYPE_ROTATOR rotator : attitude.rotators) {
      EXPECT_EQ(rotator.rotType, type);
      rotator.convert(ROTTYPE_DCM);
      // The Earth-oriented matrix has the orbit-frame axes as its columns, so multiplying by the
      // transpose of that frame leaves the identity.
      expectMatrix(rotator.value, identity3(), 1e-15);
    }
  }

  // Body axes along J2000 (a fixed quaternion in a matrix history): in the
  // orbit frame they are the rows z, x, y of the LVLH matrix.
  TYPE_ATTITUDE inertial;
  inertial.ini_attitude(ATTI_MODE_INERTIAL, n, ROTTYPE_DCM, epochs(n));
  // Only the value is set, as the fixed rotator is already a quaternion by default. calAtti then
  // has to convert it to the matrix form of the history.
  inertial.fixedRotator.value = {1, 0, 0, 0, 0, 0, 0, 0, 0};
  inertial.calAtti();
  inertial.coordinate_transform(ATTI_FRAME_COCS, &eph);
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    const TYPE_ROTATOR& rotator = inertial.rotators[static_cast<std::size_t>(i)];
    EXPECT_EQ(rotator.rotType, ROTTYPE_DCM);
    expectMatrix(rotator.value, orbitFrameTransposed(states[static_cast<std::size_t>(i)]), 1e-15);
    expectRotation(rotator.value);
  }
}

TEST(AttitudeTest, SetUpAndRepresentation) {
  TYPE_ATTITUDE attitude;
  // Set before ini_attitude to show that set-up leaves the frame as it finds it.
  attitude.coor = ATTI_FRAME_COCS;
  {
    ConsoleCapture console;
    // Type 7 is no known representation. It draws a warning instead of a stop, and set-up carries
    // on with quaternions.
    attitude.ini_attitude(ATTI_MODE_SUN, 2, 7, epochs(2));
    EXPECT_EQ(console.text(), " >_< warning@ini_attitude\n unknown attiType, attiType =  7\n");
  }
  EXPECT_EQ(attitude.mode, ATTI_MODE_SUN);
  EXPECT_EQ(attitude.coor, ATTI_FRAME_COCS);
  EXPECT_EQ(attitude.epochs.size(), 2u);
  EXPECT_EQ(attitude.epochs[1].sec, 100.0);
  ASSERT_EQ(attitude.rotators.size(), 2u);
  EXPECT_EQ(attitude.rotators[0].rotType, ROTTYPE_QUATERNION);

  // The current code changes nothing; another converts every rotator.
  attitude.ini_attitude(ATTI_MODE_INERTIAL, 2, ROTTYPE_QUATERNION, epochs(2));
  attitude.fixedRotator.value = {0.5, 0.5, 0.5, 0.5, 0, 0, 0, 0, 0};
  attitude.calAtti();
  attitude.setAttiType(ROTTYPE_QUATERNION);
  EXPECT_EQ(attitude.rotators[1].value, attitude.fixedRotator.value);
  attitude.setAttiType(ROTTYPE_DCM);
  EXPECT_EQ(attitude.attiType, ROTTYPE_DCM);
  // Four halves are a turn of 120 degrees about (1, 1, 1), which takes x to y, y to z and z to x.
  // The columns are therefore (0, 1, 0), (0, 0, 1) and (1, 0, 0).
  expectMatrix(attitude.rotators[1].value, {0, 1, 0, 0, 0, 1, 1, 0, 0}, 1e-15);
  EXPECT_EQ(attitude.fixedRotator.rotType, ROTTYPE_QUATERNION);

  attitude.free_attitude();
  EXPECT_TRUE(attitude.rotators.empty());
  EXPECT_TRUE(attitude.epochs.empty());
  // The count outlives the vectors, so the two calls below must go by the vectors' size; a loop up
  // to nEph would index empty storage.
  EXPECT_EQ(attitude.nEph, 2);
  attitude.setAttiType(ROTTYPE_EULER);  // nothing left to convert
  attitude.calAtti();
}

TEST(AttitudeTest, AttitudeFiles) {
  ScratchDir dir;
  const std::string file = dir.file("attitude.txt");
  astro_test::writeText(file, "old contents\n");
  TYPE_ATTITUDE attitude;
  attitude.readAtti(file);
  // Saving an attitude that has no rotators replaces the old contents and leaves an empty file,
  // which readAtti then accepts without a stop.
  attitude.saveAtti(file);
  EXPECT_TRUE(astro_test::readLines(file).empty());
  attitude.readAtti(file);

  const std::string missing = dir.file("missing.txt");
  EXPECT_EQ(stopOutput([&] { attitude.readAtti(missing); }),
            "readAtti: file not found: " + missing + "\n");
  // The parent folders do not exist and saveAtti does not create them, so opening the file fails.
  const std::string noFolder = dir.file("no/such/folder.txt");
  EXPECT_EQ(stopOutput([&] { attitude.saveAtti(noFolder); }),
            "saveAtti: cannot create file: " + noFolder + "\n");
}

TEST(AttitudeTest, InvalidInputEndsTheProcess) {
  const Matrix eph = table({{1, 0, 0, 0, 1, 0}, {2, 0, 0, 0, 1, 0}});
  // The first row is valid and only the second lies at the origin, so the stop shows that later
  // rows are checked too.
  const Matrix atOrigin = table({{1, 0, 0, 0, 1, 0}, {0, 0, 0, 0, 1, 0}});
  // Velocity along the radius, and below it no velocity at all: both make r x v zero, so no orbit
  // normal exists.
  const Matrix radial = table({{1, 0, 0, 2, 0, 0}});
  const Matrix resting = table({{1, 0, 0, 0, 0, 0}});
  const Matrix narrow = table({{1, 0, 0, 0, 1}, {2, 0, 0, 0, 1}});
  // This Sun lies on the line of the positions in eph, which is itself an error. It serves only
  // the case with too few rotators, whose message shows that the sizes are checked before the
  // geometry.
  const Matrix sun = table({{1e8, 0, 0}, {1e8, 0, 0}});
  // With the satellite at (1, 0, 0) the Sun direction is (4, 0, 0), parallel to the position, so
  // (-r) x s vanishes and y is undefined.
  const Matrix sunOverhead = table({{5, 0, 0}, {0, 0, 0}});
  const Matrix sunAtSatellite = table({{1, 0, 0}, {2, 0, 0}});
  const Matrix sunOneRow = table({{1e8, 0, 0}});
  // Keeps row 0 of atOrigin valid: s = (-1, 5, 0) is not parallel to r = (1, 0, 0). The run thus
  // reaches row 1 and stops on the zero radius, not on a Sun along the position.
  const Matrix sunSideways = table({{0, 5, 0}, {0, 5, 0}});

  // Returns a new attitude each time, so no case sees state left by another.
  auto earth = [](int count) {
    TYPE_ATTITUDE a;
    a.ini_attitude(ATTI_MODE_EARTH, count, ROTTYPE_DCM, epochs(count));
    return a;
  };
  auto sunMode = [](int count) {
    TYPE_ATTITUDE a;
    a.ini_attitude(ATTI_MODE_SUN, count, ROTTYPE_DCM, epochs(count));
    return a;
  };
  struct Case {
    const char* message;
    std::function<void()> call;
  };
  const std::vector<Case> cases = {
      {"calAtti: nEph and eph required for mode 1", [&] { earth(2).calAtti(2); }},
      {"calAtti: nEph and eph required for mode 1", [&] { earth(2).calAtti(std::nullopt, &eph); }},
      {"error@calAtti_1, r_norm = 0.", [&] { earth(2).calAtti(2, &atOrigin); }},
      {"error@calAtti_1, r x v = 0.", [&] { earth(1).calAtti(1, &radial); }},
      {"error@calAtti_1, r x v = 0.", [&] { earth(1).calAtti(1, &resting); }},
      {"calAtti: nEph exceeds the number of rotators", [&] { earth(1).calAtti(2, &eph); }},
      {"calAtti: eph has fewer rows or columns than nEph x 6", [&] { earth(3).calAtti(3, &eph); }},
      {"calAtti: eph has fewer rows or columns than nEph x 6",
       [&] { earth(2).calAtti(2, &narrow); }},
      {"calAtti: nEph, eph, and sunEph required for mode 3", [&] { sunMode(2).calAtti(2, &eph); }},
      {"calAtti: nEph exceeds the number of rotators", [&] { sunMode(1).calAtti(2, &eph, &sun); }},
      {"calAtti: eph or sunEph has fewer rows or columns than nEph x 3",
       [&] { sunMode(2).calAtti(2, &eph, &sunOneRow); }},
      {"error@calAtti_3, r_norm = 0.", [&] { sunMode(2).calAtti(2, &atOrigin, &sunSideways); }},
      {"error@calAtti_3, satellite at the Sun's position.",
       [&] { sunMode(2).calAtti(2, &eph, &sunAtSatellite); }},
      {"error@calAtti_3, Sun direction along the position.",
       [&] { sunMode(2).calAtti(2, &eph, &sunOverhead); }},
      {"calAtti: invalid mode",
       [&] {
         TYPE_ATTITUDE a = earth(1);
         // Changed after set-up, so it is calAtti's own choice of mode that has to reject the
         // value.
         a.mode = 4;
         a.calAtti(1, &eph);
       }},
      {"coordinate_transform: Invalid toCoor value.",
       [&] { earth(2).coordinate_transform(5, &eph); }},
      {"coordinate_transform: Unsupported coordinate conversion",
       [&] {
         TYPE_ATTITUDE a = earth(2);
         a.calAtti(2, &eph);
         // The first transform succeeds and leaves the history in the orbit frame; the second then
         // asks for orbit frame to orbit frame, which is not supported.
         a.coordinate_transform(ATTI_FRAME_COCS, &eph);
         a.coordinate_transform(ATTI_FRAME_COCS, &eph);
       }},
      {"coordinate_transform: Unsupported coordinate conversion",
       [&] { earth(2).coordinate_transform(2, &eph); }},
      {"coordinate_transform: eph required for J2000->COCS",
       [&] { earth(2).coordinate_transform(ATTI_FRAME_COCS); }},
      {"coordinate_transform: eph has fewer rows or columns than nEph x 6",
       [&] { earth(3).coordinate_transform(ATTI_FRAME_COCS, &eph); }},
  };
  // The full output is compared, so a stop that prints anything besides its one message line fails
  // as well.
  for (const Case& c : cases) EXPECT_EQ(stopOutput(c.call), std::string(c.message) + "\n");
}

}  // namespace
}  // namespace astro

// drivers/rotation_tests.cpp
#include "drivers/rotation_tests.h"

#include <cmath>
#include <vector>

#include "core/matrix.h"
#include "core/process.h"
#include "core/textio.h"
#include "time_frames/rotator.h"

namespace astro {

namespace {

const std::array<double, 4> kTestQuaternion = {0.7071067811865476, 0.31622776601683794,
                                               0.3872983346207417, 0.5000000000000001};
const std::array<double, 3> kTestEulerAngles = {0.5235987755982988, 0.7853981633974483,
                                                1.0471975511965976};

template <std::size_t N>
void printValues(const char* format, const std::array<double, N>& values) {
  std::vector<FormatArg> args(values.begin(), values.end());
  printFormatted(format, args);
}

template <std::size_t N>
std::array<double, N> head(const TYPE_ROTATOR& rotator) {
  std::array<double, N> values{};
  for (std::size_t i = 0; i < N; ++i) values[i] = rotator.value[i];
  return values;
}

TYPE_ROTATOR rotatorOf(int type, const double* values, std::size_t count) {
  TYPE_ROTATOR rotator;
  rotator.rotType = type;
  for (std::size_t i = 0; i < count; ++i) rotator.value[i] = values[i];
  return rotator;
}

void printEmpty() { printFree({}); }

// Three epochs (UTC, day 0) at the given seconds of day.
std::vector<TYPE_T> epochsAt(const std::array<double, 3>& seconds) {
  std::vector<TYPE_T> epochs(3);
  for (std::size_t i = 0; i < 3; ++i) epochs[i].setMJD(0.0, seconds[i]);
  return epochs;
}

// An n x 6 orbit table from its rows (position, velocity).
Matrix orbitTable(std::initializer_list<std::initializer_list<double>> rows) {
  return Matrix::fromRows(rows);
}

// Prints the nine values of every rotator as three lines of three (its
// columns), each block after " Epoch  i" and followed by an empty line.
void printMatrices(const TYPE_ATTITUDE& attitude, int n) {
  printFree({"DCM for each epoch:"});
  for (int i = 1; i <= n; ++i) {
    printFormatted("(A,I2)", {" Epoch ", i});
    printValues("(3F8.4)", attitude.rotators[static_cast<std::size_t>(i - 1)].value);
    printEmpty();
  }
}

// The nine values of every rotator under "Epoch  k", three lines of three.
void printTransformBlocks(const TYPE_ATTITUDE& attitude) {
  for (int k = 1; k <= 3; ++k) {
    printFormatted("(A,I2)", {"Epoch ", k});
    printValues("(3F12.6)", attitude.rotators[static_cast<std::size_t>(k - 1)].value);
  }
}

// The orbit of the coordinate-transform test: one radius of 2, a quarter turn
// apart, velocity across.
Matrix transformOrbit() {
  return orbitTable({{2, 0, 0, 0, 0.7, 0}, {0, 2, 0, -0.7, 0, 0}, {0, 0, 2, 0.7, 0, 0}});
}

}  // namespace

void testRotatorConversions() {
  // Test 1: quaternion to matrix, and the matrix again after a round trip
  // through the quaternion.
  TYPE_ROTATOR rotator = rotatorOf(ROTTYPE_QUATERNION, kTestQuaternion.data(), 4);
  rotator.convert(ROTTYPE_DCM);
  const std::array<double, 9> matrix1 = head<9>(rotator);
  rotator.convert(ROTTYPE_QUATERNION);
  rotator.convert(ROTTYPE_DCM);
  printFree({"Test 1: Quaternion to DCM"});
  printFree({"Computed DCM:  "});
  printValues("(9F18.7)", matrix1);
  printFree({"Theoretical DCM:"});
  printValues("(9F18.7)", head<9>(rotator));

  // Test 2: the same matrix back to a quaternion.
  rotator.convert(ROTTYPE_QUATERNION);
  printFree({"Test 2: DCM to Quaternion"});
  printFree({"Computed Quaternion:  "});
  printValues("(4F18.9)", head<4>(rotator));
  printFree({"Theoretical Quaternion:"});
  printValues("(4F18.9)", kTestQuaternion);
  printEmpty();

  // Test 3: Euler angles to matrix and back.
  rotator = rotatorOf(ROTTYPE_EULER, kTestEulerAngles.data(), 3);
  rotator.eulerSeq = EULER_ZXZ;
  rotator.convert(ROTTYPE_DCM);
  const std::array<double, 9> original = head<9>(rotator);
  rotator.convert(ROTTYPE_EULER);
  rotator.convert(ROTTYPE_DCM);
  printFree({"Test 3: Euler (313) <-> DCM Consistency"});
  printFree({"Original DCM:  "});
  printValues("(9ES18.6)", original);
  printFree({"Regenerated DCM:"});
  printValues("(9ES18.6)", head<9>(rotator));
  printEmpty();

  // Test 4: quaternion to Euler angles and back.
  rotator = rotatorOf(ROTTYPE_QUATERNION, kTestQuaternion.data(), 4);
  rotator.convert(ROTTYPE_EULER);
  rotator.convert(ROTTYPE_QUATERNION);
  printFree({"Test 4: Quaternion <-> Euler (313) Consistency"});
  printFree({"Computed Quaternion:  "});
  printValues("(4F18.9)", head<4>(rotator));
  printFree({"Theoretical Quaternion:"});
  printValues("(4F18.9)", kTestQuaternion);
  printEmpty();

  // Test 5: matrix to Euler angles, twice through the matrix.
  rotator = rotatorOf(ROTTYPE_QUATERNION, kTestQuaternion.data(), 4);
  rotator.convert(ROTTYPE_DCM);
  rotator.convert(ROTTYPE_EULER);
  const std::array<double, 3> firstAngles = head<3>(rotator);
  rotator.convert(ROTTYPE_DCM);
  rotator.convert(ROTTYPE_EULER);
  printFree({"Test 5: DCM to Euler (313)"});
  printFree({"Computed Euler angles:  "});
  printValues("(3F18.9)", head<3>(rotator));
  printFree({"Theoretical Euler angles:"});
  printValues("(3F18.9)", firstAngles);
}

void testAttitudeModes() {
  TYPE_ATTITUDE attitude;
  const std::vector<TYPE_T> epochs = epochsAt({0.0, 100.0, 200.0});
  printFree({"=== Testing Mode 1 (Earth-Oriented) ==="});
  testAttitudeEarthOriented(attitude, 3, epochs);
  printEmpty();
  printFree({"=== Testing Mode 2 (Inertial) ==="});
  testAttitudeInertial(attitude, 3, epochs);
  printEmpty();
  printFree({"=== Testing Mode 3 (Sun-Oriented) ==="});
  testAttitudeSunOriented(attitude, 3, epochs);
  printEmpty();
}

void testAttitudeEarthOriented(TYPE_ATTITUDE& attitude, int n, const std::vector<TYPE_T>& epochs) {
  attitude.ini_attitude(ATTI_MODE_EARTH, n, ROTTYPE_DCM, epochs);
  const Matrix orbit = orbitTable({{1, 0, 0, 0, 1, 0}, {2, 0, 0, 0, 1, 0}, {0, 3, 0, -1, 0, 0}});
  attitude.calAtti(n, &orbit);
  printMatrices(attitude, n);
  attitude.free_attitude();
}

void testAttitudeInertial(TYPE_ATTITUDE& attitude, int n, const std::vector<TYPE_T>& epochs) {
  attitude.ini_attitude(ATTI_MODE_INERTIAL, n, ROTTYPE_QUATERNION, epochs);
  attitude.fixedRotator = TYPE_ROTATOR();
  attitude.fixedRotator.rotType = ROTTYPE_QUATERNION;
  attitude.fixedRotator.value[0] = 1.0;
  attitude.calAtti();
  printFree({"Quaternions for each epoch:"});
  for (int i = 1; i <= n; ++i) {
    const auto& value = attitude.rotators[static_cast<std::size_t>(i - 1)].value;
    printFormatted("(A,I2,4F8.4)", {" Epoch ", i, value[0], value[1], value[2], value[3]});
  }
  attitude.free_attitude();
}

void testAttitudeSunOriented(TYPE_ATTITUDE& attitude, int n, const std::vector<TYPE_T>& epochs) {
  attitude.ini_attitude(ATTI_MODE_SUN, n, ROTTYPE_DCM, epochs);
  // Only the positions are read in this mode.
  const Matrix orbit = orbitTable({{0, 1, 0, 0, 0, 0}, {0, 2, 0, 0, 0, 0}, {0, 0, 3, 0, 0, 0}});
  const Matrix sun = Matrix::fromRows({{1.0e8, 0, 0}, {1.0e8, 0, 0}, {1.0e8, 0, 0}});
  attitude.calAtti(n, &orbit, &sun);
  printMatrices(attitude, n);
  attitude.free_attitude();
}

void testCoordinateTransform() {
  TYPE_ATTITUDE attitude;
  attitude.ini_attitude(ATTI_MODE_EARTH, 3, ROTTYPE_DCM, epochsAt({0.0, 3600.0, 7200.0}));
  attitude.coor = ATTI_FRAME_J2000;
  const Matrix orbit = transformOrbit();
  attitude.calAtti(3, &orbit);
  printFree({"===== Before Coordinate Transformation ====="});
  printTransformBlocks(attitude);

  attitude.coordinate_transform(ATTI_FRAME_COCS, &orbit);
  printFree({"===== After Coordinate Transformation ====="});
  printFree({"Current Coordinate System:", attitude.coor});
  printTransformBlocks(attitude);

  for (std::size_t k = 0; k < 3; ++k) {
    std::array<double, 9> matrix{};
    for (std::size_t i = 0; i < 9; ++i) matrix[i] = attitude.rotators[k].value[i];
    verifyIdentityMatrix(matrix, 1e-6);
  }
  // The zero-width space (U+200B) before the last stars is part of the line.
  printFree({"*** All tests passed \xE2\x80\x8B***"});
  attitude.free_attitude();
}

void verifyIdentityMatrix(const std::array<double, 9>& matrix, double tolerance) {
  for (int row = 1; row <= 3; ++row) {
    for (int column = 1; column <= 3; ++column) {
      const double expected = row == column ? 1.0 : 0.0;
      const double actual = matrix[(column - 1) * 3 + (row - 1)];
      // Written so that a value that is not a number fails.
      if (!(std::fabs(actual - expected) <= tolerance)) {
        printFree({"Matrix verification failed at (", row, ",", column, ")"});
        printFree({"Expected:", expected, " Actual:", actual});
        printLine("Test failed");
        stopProcess(kExitFailure);
      }
    }
  }
}

}  // namespace astro

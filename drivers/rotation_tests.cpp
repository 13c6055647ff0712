// drivers/rotation_tests.cpp
#include "drivers/rotation_tests.h"

#include <cmath>
#include <vector>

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

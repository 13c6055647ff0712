/*
 * Checks that a rotation survives the change between quaternion, Euler angles and matrix, and that
 * a position turns the same way in each form. Quaternions have the scalar part first, matrices are
 * flat arrays stored column by column, and Euler angles are accepted only for the sequence 313.
 * Known turns and round trips serve as references, with ERFA's elementary rotations added where
 * that library is built in. Bad codes are checked through the console text, which the tests
 * redirect and must give back.
 */
#include "time_frames/rotator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "core/process.h"
#include "core/textio.h"

#ifdef ASTRO_HAVE_ERFA
#include <erfa.h>
#endif

using astro::TYPE_ROTATOR;

namespace {

using Mat = std::array<double, 9>;

// Rows and columns count from 1 and the storage runs down the columns: at(A, 2, 1) reads A[1],
// at(A, 1, 2) reads A[3].
double at(const Mat& A, int row, int col) {
  return A[(col - 1) * 3 + (row - 1)];
}

// A quaternion and its negative describe the same rotation, so b is flipped when the dot product
// is negative. For (1,0,0,0) and (-1,0,0,0) the product is -1 and the two pass as equal.
void expectSameRotation(const std::array<double, 4>& a, const std::array<double, 4>& b) {
  double sign = (a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]) < 0 ? -1.0 : 1.0;
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(a[k], sign * b[k], 1e-14) << k;
}

TEST(RotatorTest, QuaternionsAndMatrices) {
  Mat A{};
  astro::Quaternion_DCM({1, 0, 0, 0}, A);
  EXPECT_EQ(A, (Mat{1, 0, 0, 0, 1, 0, 0, 0, 1}));

  const double alpha = 0.7;
  TYPE_ROTATOR turn;
  // A turn of 0.7 rad about z holds the half angle. The x axis then gets the coordinates (cos 0.7,
  // -sin 0.7, 0), so the frame turns and not the vector.
  turn.value = {std::cos(alpha / 2), 0, 0, std::sin(alpha / 2), 0, 0, 0, 0, 0};
  std::array<double, 3> v{};
  turn.convertPos({1, 0, 0}, v);
  EXPECT_NEAR(v[0], std::cos(alpha), 1e-15);
  EXPECT_NEAR(v[1], -std::sin(alpha), 1e-15);
  EXPECT_NEAR(v[2], 0.0, 1e-15);

  // Half turns fall through to the third and the last branch.
  std::array<double, 4> q{};
  // The trace of a half turn is -1, which makes the scalar part zero and useless as a divisor.
  astro::DCM_Quaternion({1, 0, 0, 0, -1, 0, 0, 0, -1}, q);
  EXPECT_EQ(q, (std::array<double, 4>{0, 1, 0, 0}));
  astro::DCM_Quaternion({-1, 0, 0, 0, -1, 0, 0, 0, 1}, q);
  EXPECT_EQ(q, (std::array<double, 4>{0, 0, 0, 1}));

  // Any quaternion, through the matrix and the angles and back.
  std::array<double, 4> start = {0.3, -0.5, 0.7, 0.2};
  // The squares sum to 0.87, and only a unit quaternion describes a rotation without a scale.
  astro::normalizeQuaternion(start);
  astro::Quaternion_DCM(start, A);
  astro::DCM_Quaternion(A, q);
  expectSameRotation(q, start);
  std::array<double, 3> angles{};
  astro::Quaternion_EulerAngles(start, 313, angles);
  astro::EulerAngles_Quaternion(angles, 313, q);
  expectSameRotation(q, start);
}

TEST(RotatorTest, EulerAnglesAreTheTransposedFrameRotations) {
  const double phi = 0.4, theta = 1.1, psi = -2.3;
  Mat A{};
  astro::EulerAngles_DCM({phi, theta, psi}, 313, A);
#ifdef ASTRO_HAVE_ERFA
  double r[3][3];
  // ERFA applies each new rotation from the left, so r becomes Rz(psi) Rx(theta) Rz(phi), and the
  // loop compares A with its transpose.
  eraIr(r);
  eraRz(phi, r);
  eraRx(theta, r);
  eraRz(psi, r);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_NEAR(at(A, i, j), r[j - 1][i - 1], 1e-15);
#endif
  std::array<double, 3> angles{};
  astro::DCM_EulerAngles(A, 313, angles);
  EXPECT_NEAR(angles[0], phi, 1e-14);
  EXPECT_NEAR(angles[1], theta, 1e-14);
  EXPECT_NEAR(angles[2], psi, 1e-14);
  // theta 0 and pi: the angles give back the same matrix.
  for (double degenerate : {0.0, M_PI}) {
    // At theta 0 only the sum phi + psi = 1.4 is determined, at pi only the difference 0.4. The
    // single angles may therefore change, and just the matrices can be compared.
    astro::EulerAngles_DCM({0.5, degenerate, 0.9}, 313, A);
    astro::DCM_EulerAngles(A, 313, angles);
    Mat back{};
    astro::EulerAngles_DCM(angles, 313, back);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(back[k], A[k], 1e-14) << degenerate;
  }
}

TEST(RotatorTest, ConvertBetweenRepresentations) {
  TYPE_ROTATOR rotator;
  rotator.value = {0.5, 0.5, 0.5, 0.5, 0, 0, 0, 0, 0};
  const auto quaternion = rotator.value;
  std::array<double, 3> before{}, after{};
  rotator.convertPos({0.1, 0.2, 0.3}, before);
  // Starting from code 1, this order passes through all six changes between the codes 1, 2 and 3.
  for (int step : {2, 3, 1, 3, 2, 1}) {
    rotator.convert(step);
    EXPECT_EQ(rotator.rotType, step);
    rotator.convertPos({0.1, 0.2, 0.3}, after);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(after[k], before[k], 1e-15) << step;
  }
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(rotator.value[k], quaternion[k], 1e-15);
  EXPECT_EQ(rotator.value[6], 0.0);

  const auto kept = rotator.value;
  rotator.convert(1);
  // Code 4 changes only the code, so going back to 1 must return the identical numbers.
  rotator.convert(4);
  EXPECT_EQ(rotator.rotType, 4);
  rotator.convert(1);
  EXPECT_EQ(rotator.value, kept);

  std::array<double, 3> untouched = {7, 8, 9};
  rotator.rotType = 4;
  rotator.convertPos({1, 2, 3}, untouched);
  EXPECT_EQ(untouched, (std::array<double, 3>{7, 8, 9}));
  // A code outside 1 to 4 is refused: the rotator keeps what it had.
  std::ostringstream out;
  astro::setConsole(&out);
  rotator.convert(9);
  EXPECT_EQ(rotator.rotType, 4);
  EXPECT_EQ(rotator.value, kept);
  EXPECT_EQ(out.str(),
            " warning @convert\n" + astro::freeFormat({"unknown rotType, rotType = ", 9}) + "\n");
  out.str("");
  // Setting the member directly gets round the check in convert, so convertPos has to refuse the
  // code itself and leave its output alone.
  rotator.rotType = 7;
  rotator.convertPos({1, 2, 3}, untouched);
  astro::setConsole(nullptr);
  EXPECT_EQ(out.str(), " warning @convertPos\n" +
                           astro::freeFormat({"unknown rotType, rotType = ", 7}) + "\n");
  EXPECT_EQ(untouched, (std::array<double, 3>{7, 8, 9}));
}

TEST(RotatorTest, OnlyZxzSequences) {
  std::ostringstream out;
  astro::setConsole(&out);
  // While the guard lives, a stop reaches the test as a ProcessStopped exception.
  astro::StopGuard guard;
  Mat A{};
  EXPECT_THROW(astro::EulerAngles_DCM({0, 0, 0}, 123, A), astro::ProcessStopped);
  astro::setConsole(nullptr);
  EXPECT_EQ(out.str(), " error@EulerAngles_DCM\n Sequence of Euler angles can only be z-x-z.\n");
}

}  // namespace

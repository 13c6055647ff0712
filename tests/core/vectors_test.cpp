/*
 * Checks the vector, angle and quaternion routines against hand-worked results, exactly where the
 * arithmetic allows it and within a tolerance where roots or trigonometric functions round.
 * Quaternions hold the scalar part first. Tests that look at warnings or raised errors use the
 * VectorsTest fixture, which resets the state the routines keep between calls; the others are
 * plain tests of returned values.
 */
#include "core/vectors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "core/errorheap.h"
#include "core/textio.h"
#include "tests/core/console_capture.h"

namespace astro {
namespace {

const double kPi = 3.141592653589793;

class VectorsTest : public ConsoleTest {
 protected:
  // qu2m prints its length warning once and then stays silent, so the test that expects the text
  // must start from a reset state, whichever tests ran before it.
  void SetUp() override {
    ConsoleTest::SetUp();
    resetVectors();
  }
};

TEST(IntegerPart, TruncatesTowardZero) {
  const struct {
    double x, expected;
  } cases[] = {{0.0, 0.0},   {2.7, 2.0},  {3.0, 3.0},   {-2.7, -2.0},
               {-3.0, -3.0}, {-0.5, 0.0}, {1e10, 1e10}, {-1e10, -1e10}};
  // Truncation takes -2.7 to -2, where rounding down would give -3. For -0.5 either sign of zero
  // passes, since -0.0 equals 0.0.
  for (const auto& c : cases) {
    double ip = 99.0;
    getIntegerPart(c.x, ip);
    EXPECT_EQ(ip, c.expected) << c.x;
  }
}

TEST(PlaneAngle, QuadrantsAndEdges) {
  // y comes before x, as in atan2, but angles run from 0 up to 2 pi and the zero vector gives
  // pi/2. In the last case 1e-200 squared is 1e-400, below the smallest double, so the length
  // becomes zero.
  const struct {
    double y, x, expected;
  } cases[] = {{0.0, 1.0, 0.0},           {1.0, 0.0, kPi / 2},       {0.0, -1.0, kPi},
               {-1.0, 0.0, 3 * kPi / 2},  {0.0, 0.0, kPi / 2},       {1.0, 1.0, kPi / 4},
               {-1.0, -1.0, 5 * kPi / 4}, {1e-200, -1e-200, kPi / 2}};  // squares underflow: the
                                                                        // zero-vector rule
  for (const auto& c : cases) {
    double angle = -1.0;
    getPlaneAngle(c.y, c.x, angle);
    EXPECT_NEAR(angle, c.expected, 1e-15) << c.y << " " << c.x;
  }
  double angle = 0.0;
  getPlaneAngle(-1e-300, 1.0, angle);
  // The true angle is less than 2 pi by far less than a double can resolve, so the result is 2 pi
  // itself and does not wrap to 0.
  EXPECT_EQ(angle, 6.283185307179586);
}

TEST(PlaneAngle, AgreesWithAtan2AllRound) {
  for (int k = 0; k < 720; ++k) {
    // Half-degree steps cover the full circle; the small offset keeps the points off the axes. The
    // factor 3.5 below shows that the length does not matter.
    const double t = k * kPi / 360 + 0.001;
    double angle = 0.0;
    getPlaneAngle(3.5 * std::sin(t), 3.5 * std::cos(t), angle);
    double expected = std::atan2(std::sin(t), std::cos(t));
    // atan2 gives negative angles below the x axis; a full turn brings them into the range of
    // getPlaneAngle.
    if (expected < 0) expected += 2 * kPi;
    EXPECT_NEAR(angle, expected, 1e-7) << t;  // arccos is coarse near 0 and pi
  }
}

TEST(CrossAndDot, ProductsAndAliasing) {
  Vec3 a{1.0, 0.0, 0.0};
  const Vec3 b{0.0, 1.0, 0.0};
  Vec3 c{};
  crossProduct(a, b, c);
  EXPECT_EQ(c, (Vec3{0.0, 0.0, 1.0}));
  const Vec3 u{2.0, -3.0, 5.0};
  const Vec3 v{-7.0, 11.0, 13.0};
  const Vec3 expected{-3.0 * 13.0 - 5.0 * 11.0, 5.0 * -7.0 - 2.0 * 13.0, 2.0 * 11.0 - -3.0 * -7.0};
  EXPECT_EQ(crossVector(u, v), expected);
  Vec3 alias = u;
  // The output overwrites an input, so the product must be complete before anything is stored.
  // Storing the first component, -94, too early would turn the second from -61 into -35 + 94 * 13
  // = 1187.
  crossProduct(alias.data(), v.data(), alias.data());
  EXPECT_EQ(alias, expected);
  alias = v;
  crossProduct(u.data(), alias.data(), alias.data());
  EXPECT_EQ(alias, expected);

  double d = 5.0;
  // An empty sum must set the result to zero, not leave the 5.0 there.
  dotProduct(0, u.data(), v.data(), d);
  EXPECT_EQ(d, 0.0);
  dotProduct(3, u.data(), v.data(), d);
  EXPECT_EQ(d, -14.0 - 33.0 + 65.0);
  // The fourth product is subtracted, not added: 5 + 12 + 21 - 32 = 6.
  EXPECT_EQ(fourTermProduct(Quaternion{1, 2, 3, 4}.data(), Quaternion{5, 6, 7, 8}.data()),
            5.0 + 12.0 + 21.0 - 32.0);
}

TEST_F(VectorsTest, NormWithAndWithoutCount) {
  const double v[3] = {3.0, 4.0, 12.0};
  EXPECT_EQ(norm(v, 2), 5.0);
  // With three arguments the second is the array size and the third the count: two of three
  // elements give 5. A count of 5 is cut to 3 below, giving the root of 169.
  EXPECT_EQ(norm(v, 3, 2), 5.0);
  EXPECT_EQ(norm(v, 0), 0.0);
  EXPECT_EQ(take(), "");
  EXPECT_EQ(norm(v, 3, 5), 13.0);
  EXPECT_EQ(take(), "WARNING[norm]: Specified dimension exceeds given array. Use array size.\n");
  EXPECT_EQ(heapDepth(), 0);
}

TEST_F(VectorsTest, AngleBetweenVectors) {
  const Vec3 x{1.0, 0.0, 0.0};
  const Vec3 y{0.0, 1.0, 0.0};
  EXPECT_NEAR(vesp(x, y), kPi / 2, 1e-15);
  EXPECT_NEAR(vesp(x, y, "DEG"), 90.0, 1e-13);
  // Case and surrounding blanks in the unit are ignored.
  EXPECT_NEAR(vesp(x, y, " radian "), kPi / 2, 1e-15);
  EXPECT_NEAR(vesp(x, Vec3{-2.0, 0.0, 0.0}, "degree"), 180.0, 1e-13);
  EXPECT_EQ(take(), "");
  // An unknown unit only warns: the result is in radians and no error stays pending.
  EXPECT_NEAR(vesp(x, y, "grad"), kPi / 2, 1e-15);
  EXPECT_EQ(take(), "WARNING[vesp]: Unknown flag is specified! Use radian as default!\n");
  EXPECT_EQ(heapDepth(), 0);
  EXPECT_EQ(errorCode(), 0);
}

TEST_F(VectorsTest, NearlyParallelVectorsGiveZeroNotNan) {
  // The quotient of the dot product by the norms comes out above 1 here.
  const Vec3 a{0.3, 1.039, 2.1};
  const double k = 1.003;
  const Vec3 b{a[0] * k, a[1] * k, a[2] * k};
  const double angle = vesp(a, b);
  EXPECT_FALSE(std::isnan(angle));
  // arccos is steep near 1: a quotient just 1.1e-16 below it already gives about 1.5e-8, hence the
  // wide tolerance.
  EXPECT_NEAR(angle, 0.0, 1e-7);
  EXPECT_NEAR(vesp(a, scale(-1.0, a)), kPi, 1e-7);
}

TEST_F(VectorsTest, ZeroVectorRaises1006) {
  // The angle is undefined, so vesp returns 0.0 and raises an error. Unlike after a warning, its
  // name stays on the heap.
  EXPECT_EQ(vesp(Vec3{0, 0, 0}, Vec3{1, 2, 3}), 0.0);
  EXPECT_EQ(errorCode(), 1006);
  EXPECT_EQ(heapDepth(), 1);
  EXPECT_EQ(heapEntry(1), "vesp");
}

TEST(Quaternions, HamiltonProduct) {
  EXPECT_EQ(multiplyQuaternions(Quaternion{0, 1, 0, 0}, Quaternion{0, 0, 1, 0}),
            (Quaternion{0, 0, 0, 1}));
  // Swapping the factors flips the sign: i times j is k, but j times i is -k.
  EXPECT_EQ(multiplyQuaternions(Quaternion{0, 0, 1, 0}, Quaternion{0, 1, 0, 0}),
            (Quaternion{0, 0, 0, -1}));
  // (1 + 2i + 3j + 4k)(5 + 6i + 7j + 8k) = -60 + 12i + 30j + 24k
  EXPECT_EQ(multiplyQuaternions(Quaternion{1, 2, 3, 4}, Quaternion{5, 6, 7, 8}),
            (Quaternion{-60, 12, 30, 24}));
}

TEST_F(VectorsTest, QuaternionMatrixWarnsOnceForNonUnitLength) {
  Mat3 m{};
  qu2m(Quaternion{1, 0, 0, 0}, m);
  EXPECT_EQ(m, identity3());
  EXPECT_EQ(take(), "");
  qu2m(Quaternion{2, 0, 0, 0}, m);
  EXPECT_EQ(m, identity3());
  // The number shown is the squared length, 4 for a length of 2. The matrix is still the identity,
  // so the length divides out.
  EXPECT_EQ(take(), "WARNING[qu2m]: Quaternion length is not unity (4.00000000). [+]\n");
  qu2m(Quaternion{0, 0, 0, 3}, m);
  EXPECT_EQ(take(), "");
  EXPECT_EQ(heapDepth(), 0);
}

TEST_F(VectorsTest, RotationByQuaternionMatchesItsMatrix) {
  const double h = std::sqrt(0.5);
  // The quaternion (cos 45, 0, 0, sin 45), in degrees, turns by 90 about z and takes x to y.
  // Tripling it below changes nothing, because roqu divides the length out.
  const Vec3 turned = roqu(Vec3{1, 0, 0}, Quaternion{h, 0, 0, h});
  EXPECT_NEAR(turned[0], 0.0, 1e-15);
  EXPECT_NEAR(turned[1], 1.0, 1e-15);
  EXPECT_NEAR(turned[2], 0.0, 1e-15);
  const Vec3 scaled = roqu(Vec3{1, 0, 0}, Quaternion{3 * h, 0, 0, 3 * h});
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(scaled[i], turned[i], 1e-15);

  // A general quaternion: its matrix rotates like roqu and is orthonormal.
  const Quaternion q{0.3, -0.5, 0.7, 0.2};
  const double length = std::sqrt(0.3 * 0.3 + 0.25 + 0.49 + 0.04);
  // qu2m gets the unit quaternion, as another length could print the warning that the end of this
  // test rules out; roqu takes q as it is.
  const Quaternion unit{q[0] / length, q[1] / length, q[2] / length, q[3] / length};
  Mat3 m{};
  qu2m(unit, m);
  const Vec3 v{1.5, -2.0, 0.25};
  const Vec3 byMatrix = multiply(m, v);
  const Vec3 byQuaternion = roqu(v, q);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(byMatrix[i], byQuaternion[i], 1e-14);
  const Mat3 product = multiply(transpose(m), m);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(product[i], identity3()[i], 1e-15);
  EXPECT_EQ(take(), "");
  EXPECT_EQ(heapDepth(), 0);
}

}  // namespace
}  // namespace astro

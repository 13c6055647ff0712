/*
 * Checks the Earth's harmonic gravity field against results obtained in other ways: the standard
 * library's spherical harmonics, the closed J2 formula, a numerical gradient of the potential and
 * a plain term-by-term sum. The helpers read their coefficients from the shared gravityState(), so
 * a field must be loaded before they are called, which the GravityField fixture sees to. The
 * GravityFiles fixture works on the same state but points it at damaged files in a temporary
 * folder, checks the stop status and the message, and resets the state after each test. Most field
 * checks call gravityAccelerationEarthFixed in canonical units, while aspherical_perturbation
 * takes a date and a position in km.
 */
#include "orbit/gravity.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/errorheap.h"
#include "core/process.h"
#include "core/textio.h"
#include "core/vectors.h"
#include "time_frames/eop.h"

namespace astro {
namespace {

const char* const kGravityFile = "KALDO/files/GGM03C.txt";

constexpr double kPi = 3.141592653589793;

// The field turns into the Earth-fixed frame at its date; MJD 60000 lies after
// the packaged Earth-orientation table, which says so once.
std::string afterEarthOrientation(const std::string& mjd) {
  // Several tests compare the whole console text, so they need this notice to the letter; the date
  // is passed as text with its six decimals.
  return "WARNING[syne]: UTC 2023-02-25 (MJD " + mjd +
         ") lies after the Earth-orientation table KALDO/files/EOP20170101_20230426.txt "
         "(2017-01-01 to 2022-11-29): zero polar motion and UT1 - UTC = 0 are used for dates "
         "outside it.\n";
}

// Fully normalised P(n,m)(sin latitude) from the standard library's spherical
// harmonics, which carry the Condon-Shortley phase and the 4 pi normalisation.
double independentLegendre(int n, int m, double t) {
  // The library wants the angle from the pole, and t is the sine of the latitude, hence acos(t).
  const double y = std::sph_legendre(n, m, std::acos(t));
  // The factor (-1)^m takes the Condon-Shortley sign out again. For n = 1, m = 0 the library gives
  // sqrt(3 / (4 pi)) t, and the scale sqrt(4 pi) turns it into sqrt(3) t.
  const double scale = std::sqrt(4.0 * kPi * (m == 0 ? 1.0 : 2.0));
  return (m % 2 == 0 ? 1.0 : -1.0) * scale * y;
}

// Harmonic potential (degrees 2..N, canonical units) at an Earth-fixed point.
double potential(const double r[3], int N, bool tesseral) {
  // The central term is left out, as it is in the accelerations compared with it. Lengths are in
  // units of the reference radius, so the powers of rho need no further factor.
  const GravityState& s = gravityState();
  const double rho = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
  const double t = r[2] / rho;
  const double lambda = std::atan2(r[1], r[0]);
  double u = 0.0;
  for (int n = 2; n <= N; ++n) {
    double sum = s.C[gravityIndex(n, 0)] * independentLegendre(n, 0, t);
    if (tesseral) {
      for (int m = 1; m <= n; ++m) {
        sum += independentLegendre(n, m, t) * (s.C[gravityIndex(n, m)] * std::cos(m * lambda) +
                                               s.S[gravityIndex(n, m)] * std::sin(m * lambda));
      }
    }
    u += std::pow(rho, -(n + 1)) * sum;
  }
  return u;
}

void gradientOfPotential(const double r[3], int N, bool tesseral, double grad[3]) {
  // A five-point difference, whose error falls with h^4, about 1e-12 here, instead of the h^2 of a
  // two-point one. For a straight line the weights give (-2 + 8 + 8 - 2) h / (12 h) = 1.
  const double h = 1.0e-3;
  for (int axis = 0; axis < 3; ++axis) {
    double values[4];
    const double offsets[4] = {-2.0 * h, -h, h, 2.0 * h};
    for (int k = 0; k < 4; ++k) {
      double p[3] = {r[0], r[1], r[2]};
      p[axis] += offsets[k];
      values[k] = potential(p, N, tesseral);
    }
    grad[axis] = (values[0] - 8.0 * values[1] + 8.0 * values[2] - values[3]) / (12.0 * h);
  }
}

// The field term by term in the written order: Legendre functions by their
// recursions with cos(latitude) = sqrt(1 - t^2), sin and cos of m lambda
// evaluated for each order, every (n, m) term added on its own.
void fieldTermByTerm(const double rf[3], int N, bool tesseral, double acc[3]) {
  const GravityState& s = gravityState();
  const double x = rf[0];
  const double y = rf[1];
  const double z = rf[2];
  const double rho = std::sqrt(x * x + y * y + z * z);
  const double rhoXY = std::sqrt(x * x + y * y);
  const double t = z / rho;
  double lambda = 0.0;
  // Dividing by rhoXY, and by cosLat further down, means that the point must lie off the polar
  // axis.
  getPlaneAngle(y / rhoXY, x / rhoXY, lambda);
  const double cosLat = std::sqrt(1.0 - t * t);
  // Two more than N, because the derivative of order m reads P[n][m + 1]: for n = m = N that is
  // column N + 1, which stays zero.
  std::vector<std::vector<double>> P(N + 2, std::vector<double>(N + 2, 0.0));
  std::vector<std::vector<double>> dP(N + 2, std::vector<double>(N + 2, 0.0));
  P[0][0] = 1.0;
  P[1][0] = 1.7320508075688772 * t;
  for (int n = 2; n <= N; ++n) {
    // For n = 2 this gives sqrt(5/3) * (1.5 t * sqrt(3) t - 0.5 * sqrt(3)) = sqrt(5) * (1.5 t^2 -
    // 0.5), the normalised P(2,0).
    P[n][0] = std::sqrt((2.0 * n + 1) / (2.0 * n - 1)) *
              ((2.0 - 1.0 / n) * t * P[n - 1][0] -
               (1.0 - 1.0 / n) * std::sqrt((2.0 * n - 1) / (2.0 * n - 3)) * P[n - 2][0]);
    dP[n][0] =
        n * (std::sqrt((2.0 * n + 1) / (2.0 * n - 1)) * P[n - 1][0] - t * P[n][0]) / (1.0 - t * t);
  }
  P[1][1] = std::sqrt(3.0 * (1.0 - t * t));
  for (int n = 2; n <= N; ++n) {
    // The diagonal grows from the one before it and has to be there for the next degree, where m =
    // n - 1 starts from P[n - 1][n - 1]. In that case B is zero, so the unset P[n - 2][n - 1] does
    // not matter.
    P[n][n] = std::sqrt((2.0 * n + 1) / (2.0 * n)) * cosLat * P[n - 1][n - 1];
    for (int m = 1; m < n; ++m) {
      const double A = std::sqrt((4.0 * n * n - 1) / (1.0 * n * n - 1.0 * m * m));
      const double B = std::sqrt((2.0 * n + 1) * (n + m - 1.0) * (n - m - 1.0) /
                                 ((2.0 * n - 3) * (1.0 * n * n - 1.0 * m * m)));
      P[n][m] = A * t * P[n - 1][m] - B * P[n - 2][m];
    }
  }
  // A loop of its own, since the derivative of order m needs order m + 1 of the same degree, which
  // the loop above fills later than order m.
  for (int n = 2; n <= N; ++n) {
    for (int m = 1; m <= n; ++m) {
      dP[n][m] =
          (std::sqrt((n - m) * (n + m + 1.0)) * P[n][m + 1] - m * t * P[n][m] / cosLat) / cosLat;
    }
  }
  double a[3] = {0.0, 0.0, 0.0};
  for (int n = 2; n <= N; ++n) {
    // The gradient of t is (z axis - t r / rho) / rho. Its part along r joins the radial term as t
    // * dP in H, and the rest is the rho * dP term in the z component. The exponent n + 3 allows
    // x, y and z to be used without dividing them by rho.
    const double k = s.C[gravityIndex(n, 0)] * std::pow(rho, -(n + 3));
    const double H = (n + 1) * P[n][0] + t * dP[n][0];
    a[0] -= k * (H * x);
    a[1] -= k * (H * y);
    a[2] -= k * (H * z - rho * dP[n][0]);
  }
  if (tesseral) {
    const double east[3] = {-std::sin(lambda), std::cos(lambda), 0.0};
    for (int n = 2; n <= N; ++n) {
      for (int m = 1; m <= n; ++m) {
        const double c = s.C[gravityIndex(n, m)];
        const double sv = s.S[gravityIndex(n, m)];
        const double cosM = std::cos(m * lambda);
        const double sinM = std::sin(m * lambda);
        const double G = c * cosM + sv * sinM;
        const double H = (n + 1) * P[n][m] + t * dP[n][m];
        // L is minus the derivative of the term by longitude. Dividing by rhoXY turns a change per
        // radian into one per length along the east direction.
        const double L = m * P[n][m] * (c * sinM - sv * cosM);
        const double radial = -G * H * std::pow(rho, -(n + 3));
        const double polar = G * dP[n][m] * std::pow(rho, -(n + 2));
        const double eastward = -L / (std::pow(rho, n + 1) * rhoXY);
        a[0] += radial * x + eastward * east[0];
        a[1] += radial * y + eastward * east[1];
        a[2] += radial * z + polar;
      }
    }
  }
  for (int i = 0; i < 3; ++i) acc[i] = a[i];
}

double norm3(const double v[3]) {
  return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

class GravityField : public ::testing::Test {
 protected:
  // The file is read once for the suite, not for each test. It is read again if other tests have
  // reset the state or left another model in it. The loaded flag is set by hand because the reader
  // is called directly.
  static void SetUpTestSuite() {
    GravityState& s = gravityState();
    if (!s.loaded || s.gravityModel != 1) {
      resetGravity();
      readGGM03C();
      gravityState().loaded = true;
    }
  }
};

TEST(GravityLegendre, AgreesWithIndependentSphericalHarmonics) {
  // Degrees run up to the 360 of the field, and the sines take in both hemispheres, the equator
  // and a latitude near 82 degrees.
  const int degrees[] = {1, 2, 3, 7, 20, 60, 360};
  const double sines[] = {-0.93, -0.2, 0.0, 0.45, 0.99};
  for (int N : degrees) {
    for (double t : sines) {
      LegendreTable table;
      normalizedLegendre(N, t, table);
      for (int m = 0; m <= N; ++m) {
        // The margin is absolute for small values and relative for large ones. It has to be: at N
        // = 360 and t = 0.99 the highest order carries cos(latitude)^360, about 1e-306.
        const double expected = independentLegendre(N, m, t);
        EXPECT_NEAR(table.p(N, m), expected, 1e-12 * (1.0 + std::fabs(expected)))
            << "n = " << N << ", m = " << m << ", t = " << t;
      }
      // Derivatives with respect to t against central differences.
      const double h = 1e-6;
      // The step of 1e-6 keeps t + h below 1 even for 0.99. The difference quotient is far less
      // exact than the table itself, hence the margin of 1e-5 in place of 1e-12.
      LegendreTable above;
      LegendreTable below;
      normalizedLegendre(N, t + h, above);
      normalizedLegendre(N, t - h, below);
      for (int m = 0; m <= N; ++m) {
        const double numeric = (above.p(N, m) - below.p(N, m)) / (2.0 * h);
        EXPECT_NEAR(table.dp(N, m), numeric, 1e-5 * (1.0 + std::fabs(numeric)))
            << "n = " << N << ", m = " << m << ", t = " << t;
      }
    }
  }
}

TEST_F(GravityField, DegreeTwoZonalIsTheClosedFormJ2) {
  // Undoes the normalisation: sqrt(5) times 4.84165e-4 gives the familiar J2 of about 1.0826e-3.
  const double j2 = -std::sqrt(5.0) * gravityState().C[gravityIndex(2, 0)];
  const double points[][3] = {{1.1, 0.0, 0.0}, {0.7, -0.6, 0.5}, {0.1, 0.2, -1.3}};
  for (const auto& r : points) {
    double acc[3];
    gravityAccelerationEarthFixed(r, 2, false, acc);
    const double rho2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
    const double rho = std::sqrt(rho2);
    const double z2 = r[2] * r[2] / rho2;
    // The closed form has r^-5 and a factor that depends on the axis: 1 - 5 z^2/r^2 for x and y, 3
    // - 5 z^2/r^2 for z.
    const double k = -1.5 * j2 / (rho2 * rho2 * rho);
    const double expected[3] = {k * (1.0 - 5.0 * z2) * r[0], k * (1.0 - 5.0 * z2) * r[1],
                                k * (3.0 - 5.0 * z2) * r[2]};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(acc[i], expected[i], 1e-15);
  }
}

TEST_F(GravityField, DegreeTwoTesseralAddsOrdersOneAndTwo) {
  const double r[3] = {0.8, 0.5, 0.6};
  double zonal[3];
  double full[3];
  double grad[3];
  gravityAccelerationEarthFixed(r, 2, false, zonal);
  gravityAccelerationEarthFixed(r, 2, true, full);
  gradientOfPotential(r, 2, true, grad);
  for (int i = 0; i < 3; ++i) {
    // Makes sure that the flag has an effect; otherwise a field without orders one and two could
    // be compared with itself.
    EXPECT_GT(std::fabs(full[i] - zonal[i]), 1e-7);
    EXPECT_NEAR(full[i], grad[i], 1e-13);
  }
}

// The packed sums and the multiple-angle recurrence change only the
// rounding: up to degree 360, at low altitude where the high degrees count,
// the field agrees with the term-by-term sum to a few parts in 1e14 of its
// size, far below any single term of degree 300 there.
TEST_F(GravityField, PackedSumsAgreeWithTheTermByTermSum) {
  // All four points lie off the polar axis, as fieldTermByTerm requires.
  const double points[][3] = {
      {1.03, 0.02, -0.01}, {-0.55, 0.62, 0.71}, {0.3, -0.9, -0.5}, {0.21, 0.13, -1.02}};
  for (int N : {4, 20, 70, 360}) {
    for (const auto& r : points) {
      for (bool tesseral : {false, true}) {
        double acc[3];
        double expected[3];
        gravityAccelerationEarthFixed(r, N, tesseral, acc);
        fieldTermByTerm(r, N, tesseral, expected);
        // The margin follows the size of the whole vector, because a component that nearly cancels
        // cannot be held to 14 digits of its own.
        const double size = norm3(expected);
        for (int i = 0; i < 3; ++i) {
          EXPECT_NEAR(acc[i], expected[i], 5e-14 * size)
              << "degree " << N << ", z = " << r[2] << ", tesseral " << tesseral << ", component "
              << i;
        }
      }
    }
  }
}

TEST_F(GravityField, BelowDegreeTwoThereIsNoField) {
  const double r[3] = {0.8, 0.5, 0.6};
  for (int degree : {-3, 0, 1}) {
    // The ones are markers: the routine has to write zeros itself, and not just return, when the
    // degree is below 2.
    double acc[3] = {1.0, 1.0, 1.0};
    gravityAccelerationEarthFixed(r, degree, true, acc);
    for (double a : acc) EXPECT_EQ(a, 0.0);
  }
}

// The acceleration is the gradient of the potential: equator, mid-latitude,
// close to the pole, and on the polar axis itself (north and south).
TEST_F(GravityField, AccelerationIsTheGradientOfThePotential) {
  struct Case {
    const char* where;
    double r[3];
  };
  // One hundredth of a degree from the pole. The factors 0.6 and 0.8 form a unit vector in the
  // equatorial plane, so the point keeps the radius 1.1.
  const double c89 = std::cos(89.99 * kPi / 180.0);
  const double s89 = std::sin(89.99 * kPi / 180.0);
  const Case cases[] = {
      {"equator", {1.08, 0.0, 0.0}},
      {"equator, other longitude", {-0.4, -1.0, 0.0}},
      {"mid-latitude", {0.55, 0.62, 0.71}},
      {"southern mid-latitude", {-0.3, 0.9, -0.8}},
      {"near the pole", {1.1 * c89 * 0.6, 1.1 * c89 * 0.8, 1.1 * s89}},
      {"north pole", {0.0, 0.0, 1.12}},
      {"south pole", {0.0, 0.0, -1.2}},
  };
  const int N = 30;
  for (const Case& c : cases) {
    double acc[3];
    double grad[3];
    gravityAccelerationEarthFixed(c.r, N, true, acc);
    gradientOfPotential(c.r, N, true, grad);
    for (int i = 0; i < 3; ++i) {
      // On the axis the general formulas would divide by a zero cosine of the latitude, so
      // finiteness is checked first and ends the test with the name of the place.
      ASSERT_TRUE(std::isfinite(acc[i])) << c.where;
      EXPECT_NEAR(acc[i], grad[i], 2e-12) << c.where << ", component " << i;
    }
  }
}

TEST_F(GravityField, HighDegreeAccelerationIsTheGradientOfThePotential) {
  const double r[3] = {0.41, -0.77, 0.52};
  double acc[3];
  double grad[3];
  gravityAccelerationEarthFixed(r, 150, true, acc);
  gradientOfPotential(r, 150, true, grad);
  // The margin is wider than the 2e-12 used for degree 30: the higher derivatives grow with the
  // degree, and the error of the numerical gradient grows with them.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(acc[i], grad[i], 1e-11) << "component " << i;
}

// Within about 1e-7 rad of the axis the pole limit takes over from the
// general formulas; the two sides of that border agree.
TEST_F(GravityField, PoleLimitJoinsTheGeneralFormula) {
  const double z = 1.05;
  double inside[3];
  double outside[3];
  // The factor 0.99e-7 puts this point just inside the border angle and 1.01e-7 puts the next just
  // outside, so each of the two ways of computing is used once.
  const double in[3] = {0.6 * 0.99e-7 * z, 0.8 * 0.99e-7 * z, z};
  const double out[3] = {0.6 * 1.01e-7 * z, 0.8 * 1.01e-7 * z, z};
  gravityAccelerationEarthFixed(in, 40, true, inside);
  gravityAccelerationEarthFixed(out, 40, true, outside);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(inside[i], outside[i], 1e-11) << "component " << i;
}

TEST_F(GravityField, DegreeAboveTheTableIsCutWithOneWarning) {
  std::ostringstream output;
  setConsole(&output);
  // The degree warning is given once, so its flag is cleared here, and resetEop does the same for
  // the Earth-orientation notice. Otherwise the text expected below would depend on which tests
  // ran earlier.
  gravityState().degreeWarned = false;
  resetEop();
  const double r[3] = {-3100.0, 5400.0, 2800.0};
  double at360[3];
  double at400[3];
  double again[3];
  // The call with 360 comes first and must not warn. The 400 then gives the one warning, and 361
  // is cut to 360 without a word.
  aspherical_perturbation(60000.25, 360, 1, r, at360);
  aspherical_perturbation(60000.25, 400, 1, r, at400);
  aspherical_perturbation(60000.25, 361, 1, r, again);
  // The console is detached before the checks, because the stream is local and ends with the test.
  setConsole(nullptr);
  for (int i = 0; i < 3; ++i) {
    // Equality is exact because the cut leaves the same sum over the same degrees.
    EXPECT_EQ(at400[i], at360[i]);
    EXPECT_EQ(again[i], at360[i]);
    EXPECT_TRUE(std::isfinite(at360[i]));
  }
  EXPECT_EQ(output.str(),
            afterEarthOrientation("60000.250000") +
                " Warning: gravity degree 400 exceeds the field's 360; degree 360 is used.\n");
}

TEST_F(GravityField, CoefficientsAreTheFileValues) {
  const GravityState& s = gravityState();
  // Exact comparison works because the file's decimal number and the literal round to the same
  // double.
  EXPECT_EQ(s.C[gravityIndex(2, 0)], -4.84165143790815E-04);
  EXPECT_EQ(s.S[gravityIndex(2, 2)], -1.40027370385934E-06);
  // Values in the last degree show that the table was filled to its end.
  EXPECT_NE(s.C[gravityIndex(360, 360)], 0.0);
  EXPECT_NE(s.S[gravityIndex(360, 1)], 0.0);
}

// Each test gets its own files and a fresh state. The process number in the folder name keeps test
// programs that run at the same time apart.
class GravityFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    resetErrorHeap();
    resetEop();
    folder_ =
        std::filesystem::temp_directory_path() / ("gravity_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    setConsole(&output_);
  }
  void TearDown() override {
    setConsole(nullptr);
    std::filesystem::remove_all(folder_);
    // Drops the tables and the file names set by the test, so a later one does not read from the
    // deleted folder.
    resetGravity();
  }
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = (folder_ / name).string();
    // The stream is a temporary that ends with this statement, so the text is on disk before a
    // reader opens the file.
    std::ofstream(path) << text;
    return path;
  }
  // Runs the reader and returns the stop status (-1 when it did not stop).
  template <class Reader>
  int stopStatus(Reader reader) {
    // While the guard lives, a stop arrives as a ProcessStopped exception carrying its status, so
    // the test program goes on after a refused file.
    StopGuard guard;
    try {
      reader();
    } catch (const ProcessStopped& stopped) {
      return stopped.status;
    }
    return -1;
  }
  std::filesystem::path folder_;
  std::ostringstream output_;
};

TEST_F(GravityFiles, BadCoefficientFilesAreRefusedByName) {
  struct Case {
    const char* what;
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"out of order", "2 0 -4.8e-4 0\n2 2 2.4e-6 -1.4e-6\n2 1 0 0\n",
       ", line 2: record of n = 2, m = 2 found where n = 2, m = 1 was expected"},
      {"short", "2 0 -4.8e-4 0\n2 1 0 0\n", ": ends before the record of n = 2, m = 2"},
      {"not a number", "2 0 -4.8e-4 0\n\n2 1 x 0\n",
       ", line 3: unreadable record where n = 2, m = 1"},
      {"across lines", "2 0 -4.8e-4\n 0 extra\n2 1 1.0D-9 NaN\n",
       ", line 3: coefficient of n = 2, m = 1 is not a finite number within 1"},
  };
  for (const Case& c : cases) {
    // Empties the text of the case before, so its message cannot satisfy this search.
    output_.str("");
    gravityState().model1File = write("field.txt", c.text);
    EXPECT_EQ(stopStatus([] { readGGM03C(); }), kExitFailure) << c.what;
    EXPECT_NE(output_.str().find("Error: gravity coefficient file " + gravityState().model1File +
                                 c.message),
              std::string::npos)
        << c.what << ": " << output_.str();
  }
  output_.str("");
  gravityState().model1File = (folder_ / "absent.txt").string();
  EXPECT_EQ(stopStatus([] { readGGM03C(); }), kExitFailure);
  EXPECT_NE(output_.str().find("absent.txt: cannot be opened"), std::string::npos);
}

// The real field with one coefficient of degree 100 made NaN or huge: a run
// of degree 20 reads only the records it needs and is not disturbed; one that
// reads that far is refused with the line named.
TEST_F(GravityFiles, DamagedRealFieldIsRefusedAsFarAsItIsRead) {
  std::ifstream in(kGravityFile);
  if (!in) GTEST_SKIP() << "reference data not set up (scripts/setup)";
  std::stringstream text;
  text << in.rdbuf();
  const std::string real = text.str();
  // The search starts at the line break so that it matches the start of a record. If the text is
  // absent, find returns npos, and adding 1 wraps it to 0, which the next check catches.
  const std::size_t at = real.find("\n 100   50 ") + 1;
  ASSERT_NE(at, 0u);
  // Line breaks before the record plus one give its line number counted from 1, as the message
  // gives it.
  const int line = static_cast<int>(std::count(real.begin(), real.begin() + at, '\n')) + 1;
  // The text " 100   50 " is ten characters long, so the search for the first coefficient starts
  // right behind the order.
  const std::size_t value = real.find_first_not_of(' ', at + 10);
  const std::size_t end = real.find(' ', value);
  const double rKm[3] = {4100.0, -3900.0, 3500.0};
  // NaN is not a number at all, while 1.0E+300 is finite but far above 1; the same message covers
  // both.
  for (const char* damage : {"NaN", "1.0E+300"}) {
    std::string copy = real;
    copy.replace(value, end - value, damage);
    // Without the reset, the second round would go on with the tables read in the first.
    resetGravity();
    gravityState().model1File = write("field.txt", copy);
    double acc[3];
    aspherical_perturbation(60000.25, 20, 1, rKm, acc);
    EXPECT_EQ(gravityState().loadedDegree, 20);
    EXPECT_TRUE(std::isfinite(acc[0]) && acc[0] != 0.0);
    // Removes the Earth-orientation notice of the first call, so the text compared below is the
    // error alone.
    output_.str("");
    // Degree 120 is more than the 20 loaded, so the file is read again and this time the reader
    // comes to the damaged record of degree 100.
    EXPECT_EQ(stopStatus([&] { aspherical_perturbation(60000.25, 120, 1, rKm, acc); }),
              kExitFailure);
    EXPECT_EQ(output_.str(),
              "Error: gravity coefficient file " + gravityState().model1File + ", line " +
                  std::to_string(line) +
                  ": coefficient of n = 100, m = 50 is not a finite number within 1\n")
        << damage;
  }
}

TEST_F(GravityFiles, DamagedSecondModelFileIsRefusedNamingTheLine) {
  std::ifstream in("KALDO/files/GLM1.dat");
  if (!in) GTEST_SKIP() << "reference data not set up (scripts/setup)";
  std::stringstream text;
  text << in.rdbuf();
  std::string copy = text.str();
  // Two searches for a line break lead to the start of the third line, which is then replaced as a
  // whole; the lines around it stay as they were.
  const std::size_t third = copy.find('\n', copy.find('\n') + 1) + 1;
  copy.replace(third, copy.find('\n', third) - third, " 1.0E+300 0.0");
  gravityState().model2TesseralFile = write("GLM1.dat", copy);
  EXPECT_EQ(stopStatus([] { readGravityModel2(); }), kExitFailure);
  EXPECT_EQ(output_.str(), "Error: gravity coefficient file " + gravityState().model2TesseralFile +
                               ", line 3: unreadable record of n = 2, m = 2\n");
}

TEST_F(GravityFiles, ShortSecondModelFileIsRefusedByName) {
  // The three numbers stand for degrees 1, 2 and 3, so degree 4 is the first one missing.
  gravityState().model2ZonalFile = write("zonal.dat", "0\n-4.8e-4\n9.5e-7\n");
  EXPECT_EQ(stopStatus([] { readGravityModel2(); }), kExitFailure);
  EXPECT_NE(output_.str().find("zonal.dat: ends before the coefficient of degree 4"),
            std::string::npos)
      << output_.str();
}

TEST_F(GravityFiles, InvalidModelSaysSoOnceAndGivesNoField) {
  const double rf[3] = {1.1, 0.0, 0.0};
  double unloaded[3] = {1.0, 1.0, 1.0};
  gravityAccelerationEarthFixed(rf, 8, true, unloaded);  // no tables: no field
  for (double a : unloaded) EXPECT_EQ(a, 0.0);

  // Both calls must give zeros, but the message appears once. The Earth-orientation notice stands
  // before it, so the date is dealt with before the model number is refused.
  gravityState().gravityModel = 7;
  const double r[3] = {7000.0, 0.0, 0.0};
  for (int call = 0; call < 2; ++call) {
    double acc[3] = {1.0, 1.0, 1.0};
    aspherical_perturbation(60000.0, 8, 1, r, acc);
    for (double a : acc) EXPECT_EQ(a, 0.0);
  }
  EXPECT_EQ(output_.str(), afterEarthOrientation("60000.000000") +
                               " Invalid gravity model @ subroutine aspherical_perturbation\n" +
                               freeFormat({"gravityModel = ", 7}) + "\n");
}

TEST_F(GravityFiles, SecondModelStopsAtDegreeFifty) {
  gravityState().gravityModel = 2;
  const double rKm[3] = {4100.0, -3900.0, 3500.0};
  double inertial50[3];
  double inertial60[3];
  // Degree 60 is asked for first, so the cut and its warning come from this call; the call with 50
  // then has to give the same numbers without another line.
  aspherical_perturbation(60000.25, 60, 1, rKm, inertial60);
  aspherical_perturbation(60000.25, 50, 1, rKm, inertial50);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(inertial60[i], inertial50[i]);
  EXPECT_EQ(output_.str(),
            afterEarthOrientation("60000.250000") +
                " Warning: gravity degree 60 exceeds the field's 50; degree 50 is used.\n");
  const GravityState& s = gravityState();
  // The first model has -4.84165143790815E-04 here. The difference from the seventh digit on shows
  // that the tables come from the second model's files.
  EXPECT_EQ(s.C[gravityIndex(2, 0)], -4.84165374886470E-04);
  EXPECT_EQ(s.C[gravityIndex(2, 2)], 2.43926074865630E-06);
  EXPECT_EQ(s.C[gravityIndex(51, 0)], 0.0);
  // Degree 60 of model 2 is degree 50: the coefficients above are zero.
  const double r[3] = {0.6, 0.7, 0.5};
  double at50[3];
  double at60[3];
  // Called directly, this routine may sum up to degree 60, but each term above 50 adds exactly
  // zero, so the results are equal to the last bit.
  gravityAccelerationEarthFixed(r, 50, true, at50);
  gravityAccelerationEarthFixed(r, 60, true, at60);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(at50[i], at60[i]);
}

}  // namespace
}  // namespace astro

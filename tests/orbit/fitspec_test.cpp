// Tests of the fitted lunar and solar series: the published segment 1, the
// segment selection at the bounds, the out-of-range lines, and every fitted
// segment against the JPL DE file.
#include "orbit/fitspec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "core/textio.h"
#include "orbit/jpl_ephemeris.h"

namespace astro {
namespace {

// The file is needed by the last test alone; the others compare with written numbers and run
// without it.
bool haveFile() { return std::ifstream("KALDO/files/JPLEPH_DE440").good(); }

class FitspecTest : public ::testing::Test {
 protected:
  std::ostringstream console_;
  void SetUp() override {
    resetJplEphemeris();
    setConsole(&console_);
  }
  void TearDown() override {
    setConsole(nullptr);
    resetJplEphemeris();
  }
  // Emptying the buffer lets a test tell whether a second call printed its lines again.
  std::string take() {
    std::string text = console_.str();
    console_.str("");
    return text;
  }
};

// Reads three components, so a six-element state can be passed and its velocity is ignored.
double distance(const double a[3], const double b[3]) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}

TEST_F(FitspecTest, PublishedPositionsAndSegmentBounds) {
  const struct {
    bool moon;
    double t;
    double expected[3];
    double tolerance;  // km
  } cases[] = {
      // Segment 1 is the published one: its values to their printed digits.
      {true, 55197.0, {-81182.0, 319123.8, 143278.0}, 0.1},
      {false, 55197.0, {26349637.8, -132797580.5, -57571351.1}, 0.1},
      {true, 55287.0, {-298323.0, -190585.0, -116121.1}, 0.1},
      {false, 55287.0, {146720845.8, 26201695.4, 11358141.0}, 0.1},
      // The last segments are fitted here: they reproduce the published
      // positions of the original series (measured 5.1 km and 3.4 km).
      {true, 62577.0, {-289493.4, 234661.6, 70296.0}, 50.0},
      {false, 62600.0, {141856885.6, 44238364.7, 19174944.7}, 100.0},
  };
  // The two routines take their arguments in opposite order: evalFitspecMoon has the position
  // first, fitspecSunPosition the time.
  for (const auto& c : cases) {
    double position[3];
    if (c.moon)
      evalFitspecMoon(position, c.t);
    else
      fitspecSunPosition(c.t, position);
    EXPECT_LT(distance(position, c.expected), c.tolerance) << (c.moon ? "Moon " : "Sun ") << c.t;
  }
  EXPECT_EQ(take(), "");

  // A segment holds its start but not its end: 55376.999 belongs to the one from 55197 and 55377.0
  // to the next, 180 days on. The last segment holds its end too, so 62577.0 still selects 62397.
  // A start of -1 means that no segment covers the date, and NaN ends there as well.
  const struct {
    void (*get)(double, int, int, int, FitspecCoefficients&);
    int counts[3];
    double t;
    double start;
  } selections[] = {
      {getFitspecMoonCoefficients, {13, 14, 12}, 55197.0, 55197.0},
      {getFitspecMoonCoefficients, {13, 14, 12}, 55376.999, 55197.0},
      {getFitspecMoonCoefficients, {13, 14, 12}, 55377.0, 55377.0},
      {getFitspecMoonCoefficients, {13, 14, 12}, 62577.0, 62397.0},
      {getFitspecMoonCoefficients, {13, 14, 12}, 62577.001, -1.0},
      {getFitspecMoonCoefficients, {13, 14, 12}, 55196.999, -1.0},
      {getFitspecMoonCoefficients, {13, 14, 12}, std::nan(""), -1.0},
      {getFitspecSunCoefficients, {5, 5, 5}, 62757.0, 62397.0},
      {getFitspecSunCoefficients, {5, 5, 5}, 62757.5, -1.0},
      {getFitspecSunCoefficients41, {5, 5, 5}, 62577.0, 62397.0},
      {getFitspecSunCoefficients41, {5, 5, 5}, 55377.0, 55377.0},
  };
  for (const auto& s : selections) {
    // A new object for each row keeps a start found in an earlier row from passing for this one's.
    FitspecCoefficients out;
    s.get(s.t, s.counts[0], s.counts[1], s.counts[2], out);
    EXPECT_EQ(out.start, s.start) << s.t;
  }
  FitspecCoefficients first;
  getFitspecMoonCoefficients(55197.0, 13, 14, 12, first);
  EXPECT_EQ(first.x0, 20579.3996);
  EXPECT_EQ(first.z1, -72.7802775);
  // ASSERT stops the test here if terms are missing, before Cz[11] is read beyond the end.
  ASSERT_EQ(first.Cz.size(), 12u);
  EXPECT_EQ(first.Sx[8], -370035.475);
  EXPECT_EQ(first.Cz[11], -8220.92392);
  EXPECT_EQ(first.Sy[13], -2193.96113);
  getFitspecSunCoefficients(55197.0, 5, 5, 5, first);
  EXPECT_EQ(first.y0, 3290601.7);
  EXPECT_EQ(first.Cz[4], 352.025261);
  // Fewer terms than the segment holds: the leading ones.
  getFitspecMoonCoefficients(55197.0, 2, 0, -1, first);
  // The object still held the Sun's terms, so the vectors are cut to the count asked for, and a
  // count of -1 gives an empty one just as 0 does.
  EXPECT_EQ(first.Sx, (std::vector<double>{-81.2848135, -365.353732}));
  EXPECT_TRUE(first.Sy.empty());
  EXPECT_TRUE(first.Cz.empty());

  // Neighbouring lunar segments agree at their common bound.
  double before[3], after[3];
  // In 1e-9 of a day the Moon moves less than a metre, so the distance measured is the jump
  // between two separate fits.
  evalFitspecMoon(before, 55377.0 - 1e-9);
  evalFitspecMoon(after, 55377.0);
  EXPECT_LT(distance(before, after), 600.0);
}

TEST_F(FitspecTest, OutOfRangeGivesTheTwoLinesAndZeros) {
  // The two limits look alike but differ: the Moon's series ends at 62577 and the Sun's at 62757,
  // 180 days later.
  const std::string moonLines =
      " [ERROR] Make sure TDB is between 55197 (2010/1/1) and 62577 (2030/3/17).\n"
      "         Lunar positions are returned as zeros.\n";
  const std::string sunLines =
      " [ERROR] Make sure TDB is between 55197 (2010/1/1) and 62757 (2030/9/13).\n"
      "         Solar positions are returned as zeros.\n";
  double position[3] = {1, 2, 3};
  // This date lies past the Moon's limit but within the Sun's.
  evalFitspecMoon(position, 62600.0);
  EXPECT_EQ(take(), moonLines);
  EXPECT_EQ(position[0], 0.0);
  EXPECT_EQ(position[2], 0.0);
  // The lines are printed for each failing call, not once, and the other entry point gives the
  // same ones.
  fitspecMoonPosition(55196.9, position);
  EXPECT_EQ(take(), moonLines);
  for (double t : {62757.5, 55196.9, std::nan("")}) {
    // The call before left zeros, so a nonzero value is put back to show that this call writes
    // them itself.
    position[1] = 5.0;
    evalFitspecSun(position, t);
    EXPECT_EQ(take(), sunLines) << t;
    EXPECT_EQ(position[1], 0.0);
  }
  // The upper bound itself belongs to the series: no message, and a position far from zero.
  evalFitspecSun(position, 62757.0);
  EXPECT_EQ(take(), "");
  EXPECT_GT(std::fabs(position[0]), 1e7);
}

// Every segment of the three sets against the ephemeris they were fitted to.
TEST_F(FitspecTest, SeriesFollowTheEphemeris) {
  if (!haveFile()) GTEST_SKIP() << "KALDO/files/JPLEPH_DE440 is missing: run scripts/setup";
  double worstMoon = 0.0, worstSun = 0.0, worstSun41 = 0.0;
  for (double t = kFitspecFirstMjd; t <= kFitspecSunLastMjd; t += 0.73) {
    double jplMoon[6], jplSun[6], position[3];
    getJplPV(t + 2400000.5, BODY_SUN, BODY_EARTH, jplSun, EphemerisUnits::KmSecond);
    evalFitspecSun(position, t);
    worstSun = std::max(worstSun, distance(position, jplSun));
    // The Sun is checked first because its set runs on for 180 days; past the Moon's limit,
    // evalFitspecMoon would print its lines and the 41-segment set would give a start of -1.
    if (t > kFitspecMoonLastMjd) continue;
    getJplPV(t + 2400000.5, BODY_MOON, BODY_EARTH, jplMoon, EphemerisUnits::KmSecond);
    evalFitspecMoon(position, t);
    worstMoon = std::max(worstMoon, distance(position, jplMoon));
    // The 41-segment solar set through its coefficients.
    FitspecCoefficients c;
    getFitspecSunCoefficients41(t, 5, 5, 5, c);
    // With a start of -1, dt would be a whole MJD instead of days into the segment, and the sums
    // below would mean nothing.
    ASSERT_GE(c.start, 0.0);
    const double dt = t - c.start;
    // One row for each axis x, y, z, in days. The first two are a year and its half: 365.35749129
    // / 2 = 182.67874564.
    const double periods[3][5] = {
        {365.35749129, 182.67874564, 27.32801668, 64.4484327, 48.07776249},
        {365.35749129, 182.67874564, 27.30666667, 67.95696695, 49.39123881},
        {365.35749129, 182.67874564, 27.30666667, 67.86899676, 49.3215428}};
    const double linear[3][2] = {{c.x0, c.x1}, {c.y0, c.y1}, {c.z0, c.z1}};
    const std::vector<double>* sines[3] = {&c.Sx, &c.Sy, &c.Sz};
    const std::vector<double>* cosines[3] = {&c.Cx, &c.Cy, &c.Cz};
    for (int k = 0; k < 3; ++k) {
      // The position is a straight line in dt plus five sine and cosine pairs. At dt = 0 the sines
      // vanish, leaving x0 plus the sum of the Cx terms.
      position[k] = linear[k][0] + linear[k][1] * dt;
      for (int j = 0; j < 5; ++j) {
        const double angle = 6.283185307179586 * dt / periods[k][j];
        position[k] += (*sines[k])[j] * std::sin(angle) + (*cosines[k])[j] * std::cos(angle);
      }
    }
    worstSun41 = std::max(worstSun41, distance(position, jplSun));
  }
  // An empty console shows that no date of the sweep fell outside a series, so no zeros were
  // compared.
  EXPECT_EQ(take(), "");
  // Measured: 358 km, 59500 km and 2150 km at most (the fits' own residuals).
  EXPECT_LT(worstMoon, 400.0);
  // At the Sun's distance 62000 km is about 0.024 degrees.
  EXPECT_LT(worstSun, 62000.0);
  EXPECT_LT(worstSun41, 2500.0);
}

}  // namespace
}  // namespace astro

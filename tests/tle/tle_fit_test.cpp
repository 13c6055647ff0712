// tests/tle/tle_fit_test.cpp
// Fit of element sets, searches and orbit classes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "../core/console_capture.h"
#include "scratch_folder.h"
#include "tle_samples.h"
#include "core/messages.h"
#include "core/process.h"
#include "tle/tle.h"

namespace astro {
namespace {

class TleFit : public ScratchFolderTest {
 protected:
  TleFit() : ScratchFolderTest("tlefit") {}
  // The inertial ephemeris of a record at 12 times over half a day.
  static Matrix ephemerisOf(const TYPE_TLE& truth) {
    std::vector<double> times;
    for (int j = 0; j < 12; ++j) times.push_back(60410.5 + j / 24.0);
    return predicted(truth, times);
  }
  // The inertial ephemeris of a record at the times given (hourly over the
  // day from its epoch when none are).
  static Matrix predicted(const TYPE_TLE& record, std::vector<double> times = {}) {
    std::vector<TYPE_TLE> one = {record};
    one[0].eph.reset();
    if (times.empty())
      for (int h = 0; h <= 24; ++h) times.push_back(h / 24.0);
    const int nT = static_cast<int>(times.size());
    EXPECT_EQ(TLE_orbitPrediction(1, one, nT, times, TLE_FRAME_INERTIAL, false, false), 0);
    return *one[0].eph;
  }
  // The residual RMS of a record's prediction at the reference's times, and
  // its largest position difference in km.
  static double rmsAgainst(const TYPE_TLE& record, const Matrix& reference,
                           double* offKm = nullptr) {
    std::vector<double> times;
    for (int j = 0; j < reference.rows; ++j) times.push_back(reference(j, 0));
    const Matrix eph = predicted(record, times);
    double sum = 0.0, largest = 0.0;
    for (int j = 0; j < reference.rows; ++j) {
      double position = 0.0;
      for (int k = 1; k <= 6; ++k) {
        const double d = reference(j, k) - eph(j, k);
        sum += d * d;
        if (k <= 3) position += d * d;
      }
      largest = std::max(largest, std::sqrt(position) * 6378.1363);
    }
    if (offKm) *offKm = largest;
    return std::sqrt(sum / (6.0 * reference.rows));
  }
};

TEST_F(TleFit, RecoversTheElementsOfAnEphemeris) {
  const TYPE_TLE truth = parsedTle(kIss1, kIss2);
  const Matrix reference = ephemerisOf(truth);
  TYPE_TLE start = truth;
  start.meanAnomaly += 0.002;
  start.raan -= 0.001;
  start.eccentricity += 0.0002;
  start.meanMotion *= 1.00001;
  TLE_formatLines(start);
  const TleFitResult fit = TLE_fitToEph(start, 12, reference);
  EXPECT_EQ(fit.status, 0);
  EXPECT_GE(fit.corrections, 2);
  EXPECT_NEAR(start.meanAnomaly, truth.meanAnomaly, 2e-5);
  EXPECT_NEAR(start.raan, truth.raan, 2e-6);
  EXPECT_NEAR(start.eccentricity, truth.eccentricity, 2e-6);
  EXPECT_NEAR(start.meanMotion, truth.meanMotion, 1e-9);
  EXPECT_NEAR(start.bstar, truth.bstar, 1e-5);  // B* (1.027e-4) is fitted too
  EXPECT_FALSE(start.eph.has_value());
  // The lines carry the fitted set.
  TYPE_TLE lines;
  lines.line1 = start.line1;
  lines.line2 = start.line2;
  ASSERT_TRUE(TLE_parseLines(lines));
  EXPECT_NEAR(lines.meanMotion, start.meanMotion, 1e-9);
}

// Reference ephemerides made by an independent program
// (scripts/make_tle_fit_reference.py: python3-sgp4, ERFA and its own
// integrator), in tests/data/tle/.
Matrix referenceFile(const std::filesystem::path& root, const std::string& name) {
  std::ifstream in(root / "tests/data/tle" / name);
  std::vector<std::vector<double>> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::vector<double> row(7);
    for (double& value : row) fields >> value;
    EXPECT_FALSE(fields.fail()) << line;
    rows.push_back(row);
  }
  EXPECT_FALSE(rows.empty()) << name;
  Matrix reference(static_cast<int>(rows.size()), 7);
  for (std::size_t j = 0; j < rows.size(); ++j)
    for (int k = 0; k < 7; ++k)
      reference(static_cast<int>(j), k) = rows[j][static_cast<std::size_t>(k)];
  return reference;
}

// The fit's own lines of a console text (the predictions draw their
// progress bars between them).
std::string fitLines(const std::string& console) {
  std::istringstream in(console);
  std::string line, lines;
  while (std::getline(in, line))
    if (line.find("TLE_fitToEph") != std::string::npos) lines += line + "\n";
  return lines;
}

// Rows from..to-1 of a reference.
Matrix rowsOf(const Matrix& reference, int from, int to) {
  Matrix part(to - from, 7);
  for (int j = from; j < to; ++j)
    for (int k = 0; k < 7; ++k) part(j - from, k) = reference(j, k);
  return part;
}

// The element sets the references start from (their SGP4 state at epoch).
const std::string kHst1 = "1 20580U 90037B   20335.32952494  .00000975  00000-0  48323-4 0  9990";
const std::string kHst2 = "2 20580  28.4705 302.4811 0002923  80.2013  66.9771 15.09493575481144";
const std::string kMolniya1 = "1  7376U 74056A   20334.61342991  .00000948  00000-0  00000+0 0  9992";
const std::string kMolniya2 = "2  7376  63.6155 151.8113 6681845 291.2351  12.5883  2.01181350339027";
const std::string kAsiasat1 = "1 40107U 14046A   20335.79085531 -.00000012  00000-0  00000+0 0  9991";
const std::string kAsiasat2 = "2 40107   0.0448 122.8702 0002046 114.1756 113.9151  1.00272540 23208";

// A start moved from an element set: the semi-major axis by km (the mean
// motion by Kepler's third law), the angles by radians.
struct Move {
  double semiMajorAxisKm = 0.0, inclination = 0.0, raan = 0.0, meanAnomaly = 0.0;
};
TYPE_TLE movedStart(const std::string& line1, const std::string& line2, const Move& move) {
  TYPE_TLE start = parsedTle(line1, line2);
  const double a = start.semiMajorAxis;
  start.meanMotion *= std::pow(a / (a + move.semiMajorAxisKm / 6378.1363), 1.5);
  start.inclination += move.inclination;
  start.raan += move.raan;
  start.meanAnomaly += move.meanAnomaly;
  TLE_formatLines(start);
  return start;
}

// A fit whose RMS stays above the RMS test returns 0 only where a check fit,
// started from the reference's own state at the epoch, reaches the same RMS
// within a ratio of 1.1 either way. Against an integrated day (SGP4's model
// error holds the RMS near 4e-5), starts 50-100 km off in semi-major axis
// stall at a far minimum, 130 km RMS, and return 1203; starts that reach the
// minimum return 0 from every start, also after a few corrections when they
// are within the ratio. A fit cut short 1.23 or 1.67 times above the
// minimum returns 1203.
TEST_F(TleFit, ReturnsZeroOnlyWhereAFitFromTheReferenceReachesTheSameRms) {
  const Matrix hst = referenceFile(previous_, "hst_integrated_day.txt");
  const Matrix molniya = referenceFile(previous_, "molniya_integrated_day.txt");
  ASSERT_EQ(hst.rows, 145);
  ASSERT_EQ(molniya.rows, 145);
  // Both programs start from the same state: SGP4's at epoch, in J2000.
  {
    const Matrix atEpoch = predicted(parsedTle(kHst1, kHst2), {hst(0, 0)});
    double position = 0.0;
    for (int k = 1; k <= 3; ++k) position += std::pow((atEpoch(0, k) - hst(0, k)) * 6378.1363, 2);
    EXPECT_LT(std::sqrt(position), 0.001);
  }
  struct Case {
    const char* what;
    bool molniya;
    Move move;
    int corrections;  // the most the fit may apply
    int status;
  };
  const Case cases[] = {
      {"HST from its own elements", false, {}, 11, 0},
      {"HST, a + 30 km", false, {30.0}, 11, 0},
      {"HST, a - 30 km", false, {-30.0}, 11, 0},
      {"HST, node and anomaly moved", false, {0.0, 0.0, -0.005, 0.02}, 11, 0},
      {"HST, a + 10 km, three corrections (1.08 above)", false, {10.0}, 3, 0},
      {"HST, a + 50 km (a far minimum)", false, {50.0}, 11, TLE_FIT_NOT_CONVERGED},
      {"HST, a - 50 km (a far minimum)", false, {-50.0}, 11, TLE_FIT_NOT_CONVERGED},
      {"HST, node and anomaly moved, one correction (1.23 above)", false,
       {0.0, 0.0, -0.005, 0.02}, 1, TLE_FIT_NOT_CONVERGED},
      {"Molniya from its own elements", true, {}, 11, 0},
      {"Molniya, a + 50 km", true, {50.0}, 11, 0},
      {"Molniya, a - 50 km", true, {-50.0}, 11, 0},
      {"Molniya, a + 100 km", true, {100.0}, 11, 0},
      {"Molniya, inclination, node and anomaly moved", true,
       {20.0, 0.002, 0.003, -0.08}, 11, 0},
      {"Molniya, a + 50 km, two corrections (1.67 above)", true, {50.0}, 2,
       TLE_FIT_NOT_CONVERGED},
  };
  double checkRms[2] = {NAN, NAN};
  for (const Case& c : cases) {
    const Matrix& reference = c.molniya ? molniya : hst;
    TYPE_TLE start = c.molniya ? movedStart(kMolniya1, kMolniya2, c.move)
                               : movedStart(kHst1, kHst2, c.move);
    take();
    const TleFitResult fit = TLE_fitToEph(start, reference.rows, reference, c.corrections);
    const std::string console = fitLines(take());
    EXPECT_EQ(fit.status, c.status) << c.what << "\n" << console;
    EXPECT_FALSE(start.eph.has_value()) << c.what;
    // The record holds the elements with the lowest RMS met, and their RMS.
    double offKm = 0.0;
    EXPECT_EQ(fit.rms, rmsAgainst(start, reference, &offKm)) << c.what;
    // The check does not depend on the start.
    double& check = checkRms[c.molniya ? 1 : 0];
    if (std::isnan(check)) check = fit.checkRms;
    EXPECT_NEAR(fit.checkRms, check, 1e-9 * check) << c.what;
    if (c.status == 0) {
      EXPECT_LT(fit.rms, 1.1 * fit.checkRms) << c.what;
      EXPECT_EQ(console.find("WARNING"), std::string::npos) << c.what;
    } else {
      EXPECT_GT(fit.rms, 1.1 * fit.checkRms) << c.what;
      EXPECT_NE(console.find("WARNING: TLE_fitToEph: object " +
                             std::string(c.molniya ? "7376" : "20580") +
                             ": a fit from the reference's own state reaches an RMS of "),
                std::string::npos)
          << c.what << "\n" << console;
    }
  }
  EXPECT_GT(checkRms[0], 3e-5);  // SGP4's model error over the day
  EXPECT_LT(checkRms[0], 5e-5);
  EXPECT_GT(checkRms[1], 1.5e-4);
  EXPECT_LT(checkRms[1], 2e-4);

  // The far minimum, line for line: 133 km RMS, 1000 km off.
  TYPE_TLE far = movedStart(kHst1, kHst2, {50.0});
  take();
  const TleFitResult fit = TLE_fitToEph(far, hst.rows, hst);
  double offKm = 0.0;
  rmsAgainst(far, hst, &offKm);
  EXPECT_GT(offKm, 500.0);
  EXPECT_EQ(fitLines(take()),
            "WARNING: TLE_fitToEph: object 20580: a fit from the reference's own state reaches "
            "an RMS of 3.937E-05; the elements with the lowest RMS (2.086E-02) are kept\n");
  EXPECT_EQ(fit.status, TLE_FIT_NOT_CONVERGED);
}

// The check fit starts from elements through the reference's state nearest
// the epoch. Where that state lies within the reference's own span of the
// epoch, the check confirms the minimum; farther off (a reference of 7.3 h
// that begins 16.7 h after the epoch) the elements would be extrapolated and
// there is no check: 1203. A start through noisy states comes within 0.67
// half diagonals of the cell of the lines' last digits, and confirms.
TEST_F(TleFit, ConfirmsOnlyWithAStartThroughTheReferenceNearTheEpoch) {
  const Matrix hst = referenceFile(previous_, "hst_integrated_day.txt");
  const Matrix noisy = referenceFile(previous_, "molniya_noisy_day.txt");
  struct Case {
    const char* what;
    Matrix reference;
    bool molniya;
    int status;
  };
  const Case cases[] = {
      {"HST from 6 h after the epoch, 18 h (0.33 spans away)", rowsOf(hst, 36, 145), false, 0},
      {"HST from 16.7 h after the epoch, 7.3 h (2.3 spans away)", rowsOf(hst, 100, 145), false,
       TLE_FIT_NOT_CONVERGED},
      {"Molniya, noisy states", noisy, true, 0},
  };
  for (const Case& c : cases) {
    TYPE_TLE start = c.molniya ? parsedTle(kMolniya1, kMolniya2) : parsedTle(kHst1, kHst2);
    take();
    const TleFitResult fit = TLE_fitToEph(start, c.reference.rows, c.reference);
    const std::string console = fitLines(take());
    EXPECT_EQ(fit.status, c.status) << c.what << "\n" << console;
    EXPECT_GT(fit.rms, 1e-5) << c.what;
    if (c.status == 0) {
      EXPECT_NEAR(fit.rms, fit.checkRms, 0.01 * fit.rms) << c.what;
    } else {
      EXPECT_TRUE(std::isnan(fit.checkRms)) << c.what;
      EXPECT_EQ(console, "WARNING: TLE_fitToEph: object 20580: no fit from the reference's own "
                         "state to compare with; the elements with the lowest RMS (1.595E-05) "
                         "are kept\n")
          << c.what;
    }
  }
}

// A near-geostationary element set (i = 0.045 deg) fitted to its own SGP4
// states. SGP4's lunisolar terms are not smooth in the node that close to
// i = 0, and the fit has minima beside its own elements: from the
// inclination raised by 0.005 rad it settles 2.3 km off at an RMS of 6.6e-5,
// and a fit from the reference's state (which Newton's method passes only 12
// half diagonals of the lines' last digits away) settles there too. Such a
// fit returns 0 only by the RMS test: within 1e-5 (4.2e-6 from a start 1 km
// off in semi-major axis), not at 3.9e-5.
TEST_F(TleFit, NearTheEquatorOnlyTheRmsTestConfirms) {
  const Matrix geo = referenceFile(previous_, "geo_sgp4_day.txt");
  ASSERT_EQ(geo.rows, 25);
  struct Case {
    const char* what;
    Move move;
    int status;
    double rmsAbove, rmsBelow;
    const char* rmsText;
  };
  const Case cases[] = {
      {"own elements", {}, 0, 0.0, 1e-7, ""},
      {"a + 1 km", {1.0}, 0, 1e-6, 1e-5, ""},
      {"i + 1e-5 rad", {0.0, 1e-5}, TLE_FIT_NOT_CONVERGED, 1e-5, 1e-4, "3.922E-05"},
      {"i + 0.005 rad", {0.0, 0.005}, TLE_FIT_NOT_CONVERGED, 1e-5, 1e-4, "6.611E-05"},
  };
  for (const Case& c : cases) {
    TYPE_TLE start = movedStart(kAsiasat1, kAsiasat2, c.move);
    take();
    const TleFitResult fit = TLE_fitToEph(start, geo.rows, geo);
    const std::string console = fitLines(take());
    EXPECT_EQ(fit.status, c.status) << c.what << "\n" << console;
    EXPECT_GT(fit.rms, c.rmsAbove) << c.what;
    EXPECT_LT(fit.rms, c.rmsBelow) << c.what;
    EXPECT_TRUE(std::isnan(fit.checkRms)) << c.what;
    if (c.status == 0) {
      EXPECT_EQ(console, "") << c.what;
    } else {
      EXPECT_EQ(console, std::string("WARNING: TLE_fitToEph: object 40107: no fit from the "
                                     "reference's own state to compare with; the elements with "
                                     "the lowest RMS (") +
                             c.rmsText + ") are kept\n")
          << c.what;
    }
  }
}

TEST_F(TleFit, SixParametersUnlessBstarIsAtLeast1e7) {
  const Matrix reference = ephemerisOf(parsedTle(kIss1, kIss2));
  for (double bstar : {5e-8, -2e-4}) {
    TYPE_TLE start = parsedTle(kIss1, kIss2);
    start.bstar = bstar;
    TLE_formatLines(start);
    const double written = parsedTle(start.line1, start.line2).bstar;
    TLE_fitToEph(start, 12, reference);
    EXPECT_EQ(start.bstar, written) << bstar;  // not a fit parameter
  }
}

TEST_F(TleFit, RefusesWhatItCannotFit) {
  TYPE_TLE start = parsedTle(kIss1, kIss2);
  EXPECT_EQ(TLE_fitToEph(start, 0, Matrix(0, 7)).status, TLE_FIT_BAD_INPUT);
  EXPECT_EQ(take(), "ERROR: TLE_fitToEph needs at least one reference row of 7 columns (nT = 0, "
                    "reference 0 x 7)\n");
  // One epoch cannot fix seven parameters: the elements stay as they were.
  const Matrix one = ephemerisOf(start);
  Matrix single(1, 7);
  for (int k = 0; k < 7; ++k) single(0, k) = one(0, k);
  const std::string lines = start.line1 + start.line2;
  const TleFitResult fit = TLE_fitToEph(start, 1, single);
  EXPECT_EQ(fit.status, TLE_FIT_SINGULAR);
  EXPECT_EQ(start.line1 + start.line2, lines);
  // A failed prediction stops the fit with its status and the entry elements.
  TYPE_TLE decayed = parsedTle("1 29141U 85108AA  06170.26783845  .99999999  00000-0  13519-0 0   718",
                               "2 29141  82.4288 273.4882 0015848 277.2124  83.9133 15.93343074  6828");
  Matrix late(3, 7);
  for (int j = 0; j < 3; ++j) late(j, 0) = 1.0 + j;  // days from epoch, past the decay
  const std::string before = decayed.line1 + decayed.line2;
  EXPECT_EQ(TLE_fitToEph(decayed, 3, late).status, TLE_PREDICTION_FAILED);
  EXPECT_EQ(decayed.line1 + decayed.line2, before);
}

TEST(TleSearch, FindByNumberAndName) {
  std::ostringstream console;
  setConsole(&console);
  resetMessages();
  std::vector<TYPE_TLE> records(4);
  const char* names[] = {"ISS (ZARYA)", "Iss DEB", "FIRST", "HST"};
  for (int i = 0; i < 4; ++i) {
    records[i].name = names[i];
    records[i].catalogueNumber = i == 3 ? 7 : 5;
    records[i].eph = Matrix(1, 7, double(i));
  }
  TYPE_TLE found;
  int flag = -1;
  TLE_find(4, records, 5, found, flag);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(found.name, "ISS (ZARYA)");
  TLE_find(4, records, 99, found, flag);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(found.name, "");
  EXPECT_EQ(console.str(), " WARNING @subroutine TLE_find\n cannot find this TLE object! NORAD ID =  99\n");
  messageSettings().stopAfterWarning = true;
  messageSettings().printWarnings = false;
  {
    StopGuard guard;
    EXPECT_THROW(TLE_find(4, records, 99, found, flag), ProcessStopped);
  }
  resetMessages();

  int count = 0;
  std::vector<TYPE_TLE> selection;
  TLE_findString(4, records, "iss  ", count, selection, &flag);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(selection.size(), 10000u);
  EXPECT_EQ(selection[1].name, "Iss DEB");
  EXPECT_EQ((*selection[1].eph)(0, 0), 1.0);
  EXPECT_FALSE(selection[2].eph.has_value());
  TLE_findString(4, records, "none", count, selection, &flag);
  EXPECT_EQ(flag, 0);

  // More matches than places: 10000 kept, one warning.
  std::vector<TYPE_TLE> many(10001);
  for (TYPE_TLE& r : many) r.name = "ISS";
  console.str("");
  TLE_findString(10001, many, "iss", count, selection, &flag);
  EXPECT_EQ(count, 10000);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(console.str(), " Warning @subroutine TLE_findString\n objects are exceed maximum 10000!\n");
  setConsole(nullptr);
}

TYPE_TLE orbit(double aKm, double e, double inclinationDeg) {
  TYPE_TLE r;
  r.semiMajorAxis = aKm / 6378.1363;
  r.eccentricity = e;
  r.inclination = inclinationDeg * 0.017453292519943295;
  return r;
}

TEST(TleSearch, OrbitClassKeywords) {
  std::ostringstream console;
  setConsole(&console);
  resetMessages();
  // 0: geo, 1: geostationary-like beyond 42800 km (gyo only), 2: sun-synchronous
  // at 700 km (98.19 degrees), 3: transfer orbit, 4: low orbit.
  const double gtoA = (6378.1363 * 2 + 300 + 35786) / 2, gtoE = (35786.0 - 300) / (2 * gtoA);
  const std::vector<TYPE_TLE> records = {orbit(42095.7, 0.0002, 0.5), orbit(42900, 0.001, 5),
                                         orbit(7078.1363, 0.001, 98.19), orbit(gtoA, gtoE, 20),
                                         orbit(6778, 0.0, 51.6)};
  struct Case {
    std::string keyword;
    std::vector<int> selected;
  };
  const Case cases[] = {{"GEO ", {0}}, {"gyo", {1}}, {"sso", {2}}, {"gto", {3}}};
  int count = 0, found = 0;
  std::vector<TYPE_TLE> selection;
  for (const Case& c : cases) {
    TLE_findType(5, records, c.keyword, count, selection, found);
    ASSERT_EQ(count, static_cast<int>(c.selected.size())) << c.keyword;
    EXPECT_EQ(found, 1);
    for (std::size_t k = 0; k < c.selected.size(); ++k)
      EXPECT_EQ(selection[k].semiMajorAxis, records[c.selected[k]].semiMajorAxis) << c.keyword;
  }
  EXPECT_EQ(console.str(), "");
  TLE_findType(5, records, "leo", count, selection, found);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(console.str(), " Warning @subroutine TLE_findType.\n no object found. type:leo\n");
  console.str("");
  TLE_findType(5, records, " geo", count, selection, found);
  EXPECT_EQ(console.str(), " Warning @subroutine TLE_findType.\n unknown type:  geo\n"
                           " Warning @subroutine TLE_findType.\n no object found. type: geo\n");
  // More than 10000 matches stop the search with a warning.
  std::vector<TYPE_TLE> many(10002, records[0]);
  console.str("");
  TLE_findType(10002, many, "geo", count, selection, found);
  EXPECT_EQ(count, 10000);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(console.str(), " Warning @subroutine TLE_findType.\n objects are exceed maximum 10000!\n");
  setConsole(nullptr);
}

TEST(TleSearch, OrbitClassesAndRms) {
  struct Case {
    double a, e, i;
    int orbitClass;
  };
  const Case cases[] = {{1.05, 0, 0, 1},   {1.2, 0, 0, 2},    {4.2, 0.05, 0, 3},
                        {4.2, 0.7, 0, 4},  {6.61, 0, 0.01, 5}, {6.61, 0, 0.5, 6},
                        {1.313571222991895, 0, 0, 2}};
  for (const Case& c : cases) {
    TYPE_TLE r;
    r.semiMajorAxis = c.a;
    r.eccentricity = c.e;
    r.inclination = c.i;
    int orbitClass = 0;
    TLE_orbitClass(r, orbitClass);
    EXPECT_EQ(orbitClass, c.orbitClass) << c.a << " " << c.e << " " << c.i;
  }
  const double values[] = {3, 4};
  double rms = 0;
  EXPECT_DOUBLE_EQ(TLE_rms(2, values, rms), std::sqrt(12.5));
  EXPECT_TRUE(std::isnan(TLE_rms(0, values, rms)));
}

}  // namespace
}  // namespace astro

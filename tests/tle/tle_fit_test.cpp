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

// Near-geostationary element sets fitted to their own day of states, from
// the inclination raised by 0.0005 rad, where node, perigee and anomaly
// nearly share one direction. A fit either converges to within 1 km or says
// that it did not; either way it returns the elements with the lowest RMS
// met, and the RMS it reports is theirs.
TEST_F(TleFit, NearGeostationaryFitsConvergeOrSayTheyDidNot) {
  struct Case {
    std::string line1, line2;
    int status;
  };
  const Case cases[] = {
      {"1 26824U 01024A   20335.79777093 -.00000181 +00000-0 +00000-0 0  9992",  // INTELSAT 901
       "2 26824 000.0285 063.6501 0001277 176.5092 089.6988 01.00272220002676", 0},
      {"1 27718U 03014A   20335.81368799 +.00000174 +00000-0 +00000-0 0  9999",  // ASIASAT 4
       "2 27718 000.0159 109.4645 0001658 144.3906 147.4003 01.00271337024995", 0},
      {"1 41866U 16071A   20335.78826220 -.00000227 +00000-0 +00000-0 0  9990",  // GOES 16
       "2 41866 000.0155 075.0442 0001670 213.3495 350.3272 01.00271727014814",
       TLE_FIT_NOT_CONVERGED},
  };
  for (const Case& c : cases) {
    const TYPE_TLE truth = parsedTle(c.line1, c.line2);
    const Matrix reference = predicted(truth);
    TYPE_TLE start = truth;
    start.inclination += 0.0005;
    TLE_formatLines(start);
    const double entryRms = rmsAgainst(start, reference);
    take();
    const TleFitResult fit = TLE_fitToEph(start, 25, reference);
    double offKm = 0.0;
    EXPECT_EQ(fit.rms, rmsAgainst(start, reference, &offKm)) << c.line1;
    EXPECT_EQ(fit.status, c.status) << c.line1;
    if (fit.status == 0) {
      EXPECT_LT(offKm, 1.0) << c.line1;
    }
    if (fit.status == TLE_FIT_NOT_CONVERGED) {
      EXPECT_EQ(fit.corrections, 11);
      EXPECT_LT(fit.rms, entryRms);
      EXPECT_NE(take().find("\nWARNING: TLE_fitToEph: object " +
                            std::to_string(truth.catalogueNumber) +
                            ": no convergence in 11 corrections; the elements with the lowest RMS ("),
                std::string::npos);
    }
    EXPECT_FALSE(start.eph.has_value());
  }
}

// One day of J2000 states of HST every 10 minutes, integrated under the
// zonal field from its element set's SGP4 state at epoch by an independent
// program (scripts/make_tle_fit_reference.py): an orbit that SGP4 cannot
// reproduce, so that no element set brings the RMS down to 1e-5.
const std::string kHst1 = "1 20580U 90037B   20335.32952494  .00000975  00000-0  48323-4 0  9990";
const std::string kHst2 = "2 20580  28.4705 302.4811 0002923  80.2013  66.9771 15.09493575481144";

Matrix integratedHstDay(const std::filesystem::path& root) {
  std::ifstream in(root / "tests/data/tle/hst_integrated_day.txt");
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
  Matrix reference(static_cast<int>(rows.size()), 7);
  for (std::size_t j = 0; j < rows.size(); ++j)
    for (int k = 0; k < 7; ++k) reference(static_cast<int>(j), k) = rows[j][static_cast<std::size_t>(k)];
  return reference;
}

// A fit whose RMS settles at SGP4's model error, far above 1e-5, has found
// its least-squares minimum and converges, from the element set itself or
// from a perturbed one; the same perturbed start stopped after two
// corrections, its RMS still falling, has not.
TEST_F(TleFit, ConvergesWhereItsRmsSettlesAboveTheRmsTest) {
  const Matrix reference = integratedHstDay(previous_);
  ASSERT_EQ(reference.rows, 145);
  const TYPE_TLE hst = parsedTle(kHst1, kHst2);
  double offKm = 0.0;
  const double entryRms = rmsAgainst(hst, reference, &offKm);
  // Both programs start from the same state: SGP4's at epoch, in J2000.
  {
    const Matrix atEpoch = predicted(hst, {reference(0, 0)});
    double position = 0.0;
    for (int k = 1; k <= 3; ++k)
      position += std::pow((atEpoch(0, k) - reference(0, k)) * 6378.1363, 2);
    EXPECT_LT(std::sqrt(position), 0.001);
  }

  TYPE_TLE fitted = hst;
  take();
  const TleFitResult fit = TLE_fitToEph(fitted, reference.rows, reference);
  EXPECT_EQ(fit.status, 0) << take();
  EXPECT_GT(fit.rms, 3e-5);  // SGP4's model error over the day
  EXPECT_LT(fit.rms, entryRms);
  EXPECT_EQ(fit.rms, rmsAgainst(fitted, reference, &offKm));
  EXPECT_LT(offKm, 2.0);

  auto perturbed = [&] {
    TYPE_TLE start = hst;
    start.meanAnomaly += 0.02;
    start.raan -= 0.005;
    start.meanMotion *= 1.0001;
    TLE_formatLines(start);
    return start;
  };
  TYPE_TLE stopped = perturbed();
  const TleFitResult early = TLE_fitToEph(stopped, reference.rows, reference, 2);
  EXPECT_EQ(early.status, TLE_FIT_NOT_CONVERGED);
  EXPECT_EQ(early.corrections, 2);
  EXPECT_NE(take().find("WARNING: TLE_fitToEph: object 20580: no convergence in 2 corrections; "
                        "the elements with the lowest RMS ("),
            std::string::npos);
  TYPE_TLE full = perturbed();
  const TleFitResult settled = TLE_fitToEph(full, reference.rows, reference);
  EXPECT_EQ(settled.status, 0);
  EXPECT_LT(settled.rms, early.rms);
  EXPECT_NEAR(settled.rms, fit.rms, 0.01 * fit.rms);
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

// tests/tle/tle_prediction_test.cpp
// Prediction of element sets and the product files, in a scratch working
// directory with a link to the reference data.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include "../core/console_capture.h"
#include "scratch_folder.h"
#include "tle_samples.h"
#include "core/errorheap.h"
#include "tle/sgp4.h"
#include "tle/tle.h"
#include "time_frames/eop.h"
#ifdef ASTRO_HAVE_ERFA
#include <erfa.h>
#endif

namespace astro {
namespace {

namespace fs = std::filesystem;

// A decaying object of the verification set: it fails at 440 minutes.
const std::string kDecay1 = "1 29141U 85108AA  06170.26783845  .99999999  00000-0  13519-0 0   718";
const std::string kDecay2 = "2 29141  82.4288 273.4882 0015848 277.2124  83.9133 15.93343074  6828";
// An orbit whose apocentre lies beyond 500000 km.
const std::string kFar1 = "1 00005U 24001A   24101.00000000  .00000000  00000-0  00000-0 0  9990";
const std::string kFar2 = "2 00005  10.0000  20.0000 9000000  30.0000   0.0000  0.05000000    10";

double norm3(const Matrix& m, int row, int col) {
  return std::sqrt(m(row, col) * m(row, col) + m(row, col + 1) * m(row, col + 1) +
                   m(row, col + 2) * m(row, col + 2));
}

class TlePrediction : public ScratchFolderTest {
 protected:
  TlePrediction() : ScratchFolderTest("tlepred") {}
  void SetUp() override {
    ScratchFolderTest::SetUp();
    resetEop();  // each test meets the Earth-orientation table afresh
    fs::create_directories(dir_.path() / "files/output/ephTLE");
  }
  std::string read(const std::string& name) {
    std::ifstream in(name);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
};

TEST_F(TlePrediction, TimesAreDatesOrDaysFromEpochByTheFirstTime) {
  std::vector<TYPE_TLE> records = {parsedTle(kIss1, kIss2)};
  EXPECT_EQ(TLE_orbitPrediction(1, records, 2, {60410.5, 60410.75}, TLE_FRAME_TEME, false, false), 0);
  ASSERT_TRUE(records[0].eph.has_value());
  EXPECT_EQ(records[0].eph->rows, 2);
  EXPECT_NEAR((*records[0].eph)(0, 0), 60410.5, 1e-12);
  EXPECT_NEAR((*records[0].eph)(1, 0), 60410.75, 1e-12);
  EXPECT_EQ(records[0].frameFlag, TLE_FRAME_TEME);
  const Matrix dates = *records[0].eph;

  // The epoch is MJD 60410.5: days 0 and 0.25 from it are the same times.
  EXPECT_EQ(TLE_orbitPrediction(1, records, 2, {0.0, 0.25}, TLE_FRAME_TEME, false, false), 0);
  EXPECT_EQ(records[0].eph->data, dates.data);
  // Only the first time decides: 60410.5 after 0.5 is a day count too.
  TLE_orbitPrediction(1, records, 2, {0.5, 60410.5}, TLE_FRAME_TEME, false, false);
  EXPECT_DOUBLE_EQ((*records[0].eph)(0, 0), 60411.0);

  // The state is the WGS-72 model's, in Earth radii and velocity units.
  TYPE_SGP4REC rec = sgp4Record();
  double r[3], v[3];
  int code;
  propagateSgp4(rec, SGP4_WGS72, 0.0, r, v, code);
  EXPECT_EQ(dates(0, 1), r[0] / 6378.1363);
  EXPECT_EQ(dates(0, 6), v[2] / 7.905366149846076);
  // A later call in frame mode 1 keeps the TEME flag.
  TLE_orbitPrediction(1, records, 1, {0.0}, TLE_FRAME_INERTIAL, false, false);
  EXPECT_EQ(records[0].frameFlag, TLE_FRAME_TEME);
  // Any other mode leaves eph alone.
  const Matrix before = *records[0].eph;
  TLE_orbitPrediction(1, records, 1, {0.3}, 7, false, false);
  EXPECT_EQ(records[0].eph->data, before.data);
}

TEST_F(TlePrediction, InertialStatesAreTheTemeStatesRotatedToJ2000) {
  std::vector<TYPE_TLE> teme = {parsedTle(kIss1, kIss2)};
  std::vector<TYPE_TLE> inertial = teme;
  const std::vector<double> times = {60410.5, 60411.0, 60411.5};
  TLE_orbitPrediction(1, teme, 3, times, TLE_FRAME_TEME, false, false);
  TLE_orbitPrediction(1, inertial, 3, times, TLE_FRAME_INERTIAL, false, false);
  const Matrix& a = *teme[0].eph;
  const Matrix& b = *inertial[0].eph;
  // The conversion routine gives the same rows.
  Matrix converted;
  EXPECT_EQ(TLE_temeToInertial(3, a, converted), 3);
  for (std::size_t k = 0; k < b.data.size(); ++k) EXPECT_NEAR(converted.data[k], b.data[k], 1e-15);
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(b(j, 0), a(j, 0));
    EXPECT_NEAR(norm3(b, j, 1), norm3(a, j, 1), 1e-14);
#ifdef ASTRO_HAVE_ERFA
    // r(J2000) = (N P)T R3(-equation of the equinoxes) r(TEME), IAU 1976/1980.
    const double tt = a(j, 0) + 69.184 / 86400.0;
    double pn[3][3];
    eraPnm80(2400000.5, tt, pn);
    const double eqeq = eraEqeq94(2400000.5, tt);
    const double c = std::cos(eqeq), s = std::sin(eqeq);
    const double tod[3] = {c * a(j, 1) - s * a(j, 2), s * a(j, 1) + c * a(j, 2), a(j, 3)};
    for (int k = 0; k < 3; ++k) {
      const double expected = pn[0][k] * tod[0] + pn[1][k] * tod[1] + pn[2][k] * tod[2];
      // Within the two small terms of the 1994 equation of the equinoxes.
      EXPECT_NEAR(b(j, 1 + k), expected, 2e-8) << j << " " << k;
    }
#endif
  }
}

TEST_F(TlePrediction, EachDateOfTheInertialPredictionIsResolvedOnce) {
  // Dates shared by every object are resolved once for the call, a date of
  // each object's own (days from its epoch) once for that object: one
  // Earth-orientation and one leap-second lookup each.
  std::vector<TYPE_TLE> records = {parsedTle(kIss1, kIss2), parsedTle(kIss1, kIss2)};
  const std::vector<double> dates = {60410.5, 60410.75, 60411.0};
  struct Case {
    std::vector<double> times;
    long lookups;
  };
  std::vector<Matrix> states;
  for (const Case& c : {Case{dates, 3}, Case{{0.0, 0.25, 0.5}, 6}}) {
    eopLookupCounts() = EopLookupCounts();
    EXPECT_EQ(TLE_orbitPrediction(2, records, 3, c.times, TLE_FRAME_INERTIAL, false, false), 0);
    EXPECT_EQ(eopLookupCounts().eop, c.lookups);
    EXPECT_EQ(eopLookupCounts().leap, c.lookups);
    ASSERT_TRUE(records[1].eph.has_value());
    states.push_back(*records[1].eph);
  }
  // The epoch is MJD 60410.5: both give the same states, turned date by
  // date or all rows at once.
  EXPECT_EQ(states[0].data, states[1].data);
  // Rows turned one by one (the path of the states at epoch): one lookup
  // of each table a row.
  eopLookupCounts() = EopLookupCounts();
  Matrix inertial;
  EXPECT_EQ(TLE_temeToInertial(3, states[0], inertial), 3);
  EXPECT_EQ(eopLookupCounts().eop, 3);
  EXPECT_EQ(eopLookupCounts().leap, 3);
}

TEST_F(TlePrediction, AFailureStopsThatObjectAndIsThisCallsStatus) {
  std::vector<TYPE_TLE> records = {parsedTle(kDecay1, kDecay2), parsedTle(kFar1, kFar2),
                                   parsedTle(kIss1, kIss2)};
  // Days from epoch: 0, 200, 400, 600 minutes.
  const std::vector<double> times = {0.0, 200.0 / 1440, 400.0 / 1440, 600.0 / 1440};
  EXPECT_EQ(TLE_orbitPrediction(3, records, 4, times, TLE_FRAME_TEME, false, false),
            TLE_PREDICTION_FAILED);
  EXPECT_EQ(tlePredictionStatus(), TLE_PREDICTION_FAILED);
  EXPECT_EQ(records[0].eph->rows, 3);  // only the rows computed
  EXPECT_EQ(records[2].eph->rows, 4);  // the next objects go on
  const std::string console = take();
  EXPECT_NE(console.find(" WARNING: failed to calculate ephemeris. @TLE_orbitPrediction\n"
                         " satNum =  29141 t =  0.4166666666666667\n"),
            std::string::npos)
      << console;

  // Ten days from epoch the far object is near its apocentre: refused.
  std::vector<TYPE_TLE> far = {parsedTle(kFar1, kFar2)};
  EXPECT_EQ(TLE_orbitPrediction(1, far, 2, {0.0, 10.0}, TLE_FRAME_TEME, false, false),
            TLE_PREDICTION_UNREASONABLE);
  EXPECT_EQ(far[0].eph->rows, 1);
  EXPECT_NE(take().find("WARNING: got an unreasonable ephemeris. @TLE_orbitPrediction"),
            std::string::npos);

  // The status belongs to the call.
  std::vector<TYPE_TLE> good = {parsedTle(kIss1, kIss2)};
  EXPECT_EQ(TLE_orbitPrediction(1, good, 1, {0.0}, TLE_FRAME_TEME, false, false), 0);
  EXPECT_EQ(tlePredictionStatus(), 0);

  // Element lines that no longer read: the call fails and the rows of the
  // call before are gone, in either frame.
  for (int frame : {TLE_FRAME_INERTIAL, TLE_FRAME_TEME}) {
    ASSERT_EQ(TLE_orbitPrediction(1, good, 1, {0.0}, frame, false, false), 0);
    ASSERT_TRUE(good[0].eph.has_value());
    TYPE_TLE damaged = good[0];
    damaged.line2.replace(8, 8, "  51.x  ");
    std::vector<TYPE_TLE> again = {damaged};
    EXPECT_EQ(TLE_orbitPrediction(1, again, 1, {0.0}, frame, false, false),
              TLE_PREDICTION_BAD_LINES);
    EXPECT_FALSE(again[0].eph.has_value()) << frame;
  }
  take();
}

TEST_F(TlePrediction, SaveWritesEachObjectsFileAndReleaseDropsEph) {
  std::vector<TYPE_TLE> records = {parsedTle(kIss1, kIss2), parsedTle(kFar1, kFar2)};
  EXPECT_EQ(TLE_orbitPrediction(2, records, 2, {0.0, 0.5}, TLE_FRAME_INERTIAL, true, true), 0);
  EXPECT_FALSE(records[0].eph.has_value());
  EXPECT_FALSE(records[1].eph.has_value());
  EXPECT_TRUE(fs::exists("files/output/ephTLE/Eph_25544.txt"));
  EXPECT_TRUE(fs::exists("files/output/ephTLE/Eph_00005.txt"));
  EXPECT_TRUE(fs::exists("Sgp4Rec.bak"));
  EXPECT_EQ(fs::file_size("Sgp4Rec.bak"), 2u * 4400u);

  TYPE_TLE back;
  ASSERT_TRUE(TLE_readEph(back, "files/output/ephTLE/Eph_25544.txt"));
  ASSERT_EQ(back.eph->rows, 2);
  EXPECT_NEAR((*back.eph)(1, 0), 60411.0, 1e-10);

  // Without the output folder the error is clear and the status says so.
  fs::remove_all("files/output/ephTLE");
  EXPECT_EQ(TLE_orbitPrediction(1, records, 1, {0.0}, TLE_FRAME_INERTIAL, true, false),
            TLE_PREDICTION_FILE_FAILED);
  EXPECT_NE(take().find("ERROR: cannot write files/output/ephTLE/Eph_25544.txt: the folder "
                        "files/output/ephTLE/ does not exist\n"),
            std::string::npos);
}

TEST_F(TlePrediction, EphemerisFileRoundTripAndRoundedSeconds) {
  TYPE_TLE r;
  r.eph = Matrix(2, 7);
  Matrix& eph = *r.eph;
  eph(0, 0) = 60410.0 + (86399.6) / 86400.0;  // 23:59:59.6 carries into the next day
  eph(1, 0) = 60410.5 + 29.4 / 86400.0;
  for (int k = 1; k < 7; ++k) {
    eph(0, k) = 0.1 * k + 1.0 / 3.0;
    eph(1, k) = -0.2 * k - 1.0 / 7.0;
  }
  ASSERT_TRUE(TLE_saveEph(r, "eph.txt"));
  const std::string text = read("eph.txt");
  EXPECT_EQ(text.substr(0, 41), "    60410.9999953704  2024-04-11 00:00:00");
  EXPECT_EQ(text.substr(162, 41), "    60410.5003402778  2024-04-10 12:00:29");
  EXPECT_EQ(text.find('\n'), 161u);
  TYPE_TLE back;
  ASSERT_TRUE(TLE_readEph(back, "eph.txt"));
  for (int j = 0; j < 2; ++j) {
    EXPECT_NEAR((*back.eph)(j, 0), eph(j, 0), 1e-10);
    for (int k = 1; k <= 3; ++k) EXPECT_NEAR((*back.eph)(j, k) * 6378.1363, eph(j, k) * 6378.1363, 1e-5);
    for (int k = 4; k <= 6; ++k)
      EXPECT_NEAR((*back.eph)(j, k) * 7.905366149846076, eph(j, k) * 7.905366149846076, 1e-10);
  }

  TYPE_TLE empty;
  EXPECT_FALSE(TLE_saveEph(empty, "none.txt"));
  EXPECT_FALSE(fs::exists("none.txt"));
  take();
  EXPECT_TRUE(TLE_readEph(back, "missing.txt"));
  EXPECT_EQ(back.eph->rows, 0);
  EXPECT_EQ(take(), " Warning: failed to read eph for TLE as file is empty.\n file name is missing.txt\n");
  std::ofstream("bad.txt") << text.substr(0, 162) << "  60411.0 garbage\n";
  EXPECT_FALSE(TLE_readEph(back, "bad.txt"));
  EXPECT_EQ(take(), "ERROR: ephemeris file bad.txt, line 2: not a row of an ephemeris\n");
}

TEST_F(TlePrediction, StatesAndElementsAtEpoch) {
  std::vector<TYPE_TLE> records = {parsedTle(kIss1, kIss2), parsedTle(kDecay1, kDecay2)};
  records[1].line2.replace(52, 11, " 0.00001000");  // fails at its epoch
  EXPECT_EQ(TLE_savePV0(2, records, 5), -1);
  EXPECT_EQ(take(), "ERROR: TLE_savePV0: frame mode 5 is neither 1 (inertial) nor 2 (TEME of date)\n");
  EXPECT_FALSE(fs::exists("files/output/TLEPV0.txt"));

  EXPECT_EQ(TLE_saveKpl0(2, records, false), 1);
  const std::string states = read("files/output/TLEPV0.txt");
  ASSERT_EQ(states.size(), 189u);  // one line: the failed object is not written as a zero state
  EXPECT_EQ(states.substr(0, 48), "  25544    60410.5000000000  2024-04-10 12:00:00");
  EXPECT_FALSE(records[1].eph.has_value());
  ASSERT_TRUE(records[0].eph.has_value());
  const Matrix& kep = *records[0].eph;
  EXPECT_NEAR(kep(0, 1) * 6378.1363, 6730.0, 30.0);  // a, km
  EXPECT_NEAR(kep(0, 3), 51.64 * 0.017453292519943295, 0.01);
  EXPECT_FALSE(fs::exists("files/output/TLEkpl0.txt"));
  // The console names the object that failed and counts the objects; the
  // epoch lies after the Earth-orientation table, which says so once.
  EXPECT_EQ(take(),
            "WARNING[syne]: UTC 2024-04-10 (MJD 60410.500000) lies after the Earth-orientation "
            "table KALDO/files/EOP20170101_20230426.txt (2017-01-01 to 2022-11-29): zero polar "
            "motion and UT1 - UTC = 0 are used for dates outside it.\n"
            " WARNING: got an unreasonable ephemeris. @TLE_orbitPrediction\n"
            " satNum =  29141 t =  2453905.76783845\n"
            " PV0s of TLEs are saved into 'files/output/TLEPV0.txt'. \n"
            " 1 objects written, 1 failed.\n");

  EXPECT_EQ(TLE_saveKpl0(1, records, true), 1);
  const std::string elements = read("files/output/TLEkpl0.txt");
  EXPECT_EQ(elements.size(), 169u);
  EXPECT_EQ(elements.substr(0, 48), "  25544    60410.5000000000  2024-04-10 12:00:00");
}

// Element sets of the public catalogue of 1 December 2020, the first moved
// to an epoch in 1970, before the leap-second table begins: its conversion
// to the inertial frame fails with an error of the time system.
const std::string kOld1 = "1     5U 58002B   70335.63240427 -.00000035  00000-0 -25591-4 0  9992";
const std::string kOld2 = "2     5  34.2471  76.3221 1846276  20.1893 346.2957 10.84867605223408";
const std::string kHst1 = "1 20580U 90037B   20335.32952494  .00000975  00000-0  48323-4 0  9990";
const std::string kHst2 = "2 20580  28.4705 302.4811 0002923  80.2013  66.9771 15.09493575481144";

// One object's failure is reported with its catalogue number and ended
// there: the objects after it are computed as if it had not been there.
TEST_F(TlePrediction, OneObjectsFailureLeavesTheNextOnesAsIfItWereFirst) {
  std::vector<TYPE_TLE> alone = {parsedTle(kHst1, kHst2), parsedTle(kIss1, kIss2)};
  ASSERT_EQ(TLE_savePV0(2, alone, TLE_FRAME_INERTIAL), 2);
  const std::string expected = read("files/output/TLEPV0.txt");
  take();

  std::vector<TYPE_TLE> records = {parsedTle(kOld1, kOld2), parsedTle(kHst1, kHst2),
                                   parsedTle(kIss1, kIss2)};
  const int depth = heapDepth();
  EXPECT_EQ(TLE_savePV0(3, records, TLE_FRAME_INERTIAL), 2);
  EXPECT_EQ(read("files/output/TLEPV0.txt"), expected);
  EXPECT_EQ(errorCode(), 0);
  EXPECT_EQ(heapDepth(), depth);
  const std::string console = take();
  EXPECT_EQ(console.substr(0, console.find(" Current calling chain:")),
            " WARNING: failed to convert the ephemeris to the inertial frame. "
            "@TLE_orbitPrediction\n"
            " satNum =  5 t =  2440922.13240427\n");
  EXPECT_EQ(console.find(" - Error code: 3004\n"), console.rfind(" - Error code: "));  // once
  EXPECT_NE(console.find(" 2 objects written, 1 failed.\n"), std::string::npos) << console;

  // The same in a prediction: the later objects get all their rows.
  records[1].eph.reset();
  records[2].eph.reset();
  EXPECT_EQ(TLE_orbitPrediction(3, records, 2, {0.0, 0.5}, TLE_FRAME_INERTIAL, false, false),
            TLE_PREDICTION_FRAME_FAILED);
  EXPECT_EQ(records[0].eph->rows, 0);
  EXPECT_EQ(records[1].eph->rows, 2);
  EXPECT_EQ(records[2].eph->rows, 2);
  EXPECT_EQ(errorCode(), 0);
  take();
}

// A product of which no object could be written leaves the earlier file.
TEST_F(TlePrediction, AProductWithoutAnObjectLeavesTheEarlierFile) {
  std::ofstream("files/output/TLEPV0.txt") << "earlier\n";
  std::vector<TYPE_TLE> records = {parsedTle(kOld1, kOld2), parsedTle(kDecay1, kDecay2)};
  records[1].line2.replace(52, 11, " 0.00001000");
  EXPECT_EQ(TLE_savePV0(2, records, TLE_FRAME_INERTIAL), -1);
  EXPECT_EQ(TLE_saveKpl0(2, records, true), -1);
  EXPECT_EQ(read("files/output/TLEPV0.txt"), "earlier\n");
  EXPECT_FALSE(fs::exists("files/output/TLEkpl0.txt"));
  const std::string console = take();
  EXPECT_NE(console.find("ERROR: no object written to files/output/TLEPV0.txt (2 failed); the "
                         "file is left as it was\n"),
            std::string::npos)
      << console;
  // No object asked for: an empty product.
  EXPECT_EQ(TLE_savePV0(0, records, TLE_FRAME_INERTIAL), 0);
  EXPECT_EQ(read("files/output/TLEPV0.txt"), "");
  take();
}

// Under a file-size limit every product write fails as a write: the writer
// says so, the earlier file stays as it was and no temporary file is left.
// Each writer runs in a child process, whose limit ends with it.
TEST_F(TlePrediction, ProductsBeyondAFileSizeLimitLeaveTheEarlierFiles) {
  std::vector<TYPE_TLE> records(6, parsedTle(kIss1, kIss2));
  TYPE_TLE withEph = records[0];
  withEph.eph = Matrix(10, 7, 0.5);
  const std::string earlier(1000, 'e');
  struct Case {
    std::string file;
    std::function<bool()> write;
  };
  const Case cases[] = {
      {"files/output/TLEPV0.txt", [&] { return TLE_savePV0(6, records, 1) >= 0; }},
      {"files/output/TLEkpl0.txt", [&] { return TLE_saveKpl0(6, records, true) >= 0; }},
      {"files/output/ephTLE/Eph_25544.txt",
       [&] { return TLE_saveEph(withEph, "files/output/ephTLE/Eph_25544.txt"); }},
      {"catalogue.txt", [&] { return TLE_writeFile(6, records, "catalogue.txt"); }},
      {"catalogue.txt", [&] { return TLE_appendFile(records[0], "catalogue.txt"); }},
  };
  for (const Case& c : cases) {
    std::ofstream(c.file) << earlier;
    EXPECT_EQ(exitStatusUnderFileSizeLimit(1024, [&] { return c.write() ? 1 : 0; }), 0)
        << c.file << ": the write was taken as a success";
    EXPECT_EQ(read(c.file), earlier) << c.file;
    for (const auto& entry : fs::recursive_directory_iterator("."))
      EXPECT_EQ(entry.path().string().find(".partial-"), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace astro

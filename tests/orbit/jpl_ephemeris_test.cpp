// Tests of the JPL DE reader against an independent Chebyshev evaluation of
// the DE405 table (tests/data/de405_reference.txt, written by
// scripts/de405_reference.py), finite differences, record boundaries, ERFA,
// and malformed files.
#include "orbit/jpl_ephemeris.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifdef ASTRO_HAVE_ERFA
#include <erfa.h>
#include <erfam.h>
#endif

#include "core/process.h"
#include "core/textio.h"

namespace astro {
namespace {

// Each test drives the reader through its free functions, mostly getJplPV and getJplPVTwoPart, and
// compares the six returned numbers or the text of the stop message. The reader's state is shared
// by the whole process, so the fixture resets it before and after every test. DamagedFileTest
// builds on that fixture: it patches bytes of the real file, writes them to a temporary directory,
// points the reader there with setJplFileName and expects a date request to stop. Tests that need
// the real file skip themselves when it is absent.
const char* kFile = "KALDO/files/JPLEPH_DE440";
// The span is 36576 days, which is 1143 data records of 32 days, so interior record boundaries are
// numbered 1 to 1142.
constexpr double kFirstJd = 2436912.5;
constexpr double kLastJd = 2473488.5;

// The path is relative, so the result depends on the directory the tests are started from.
bool haveFile() { return std::ifstream(kFile).good(); }

// GTEST_SKIP returns from the function it stands in, so this has to be used directly in a test
// body, before anything that reads the file. SetUp has already run by then and must cope with a
// missing file itself.
#define REQUIRE_EPHEMERIS()                                               \
  if (!haveFile()) GTEST_SKIP() << kFile << " is missing: run scripts/setup"

class JplEphemerisTest : public ::testing::Test {
 protected:
  // Nothing a previous test loaded or configured may carry over, such as a file name set by a
  // DamagedFileTest.
  void SetUp() override { resetJplEphemeris(); }
  void TearDown() override {
    // Tests hand the console a stream from their own stack, which is gone by the time this runs,
    // so the pointer is cleared here.
    setConsole(nullptr);
    resetJplEphemeris();
  }
};

// One row of the reference table. The first three elements of pv are position in km, the last
// three velocity in km/s, the layout getJplPV returns with EphemerisUnits::KmSecond.
struct ReferenceState {
  double jd;
  int target, centre;
  double pv[6];
};

// Reads rows until the first read that is not Ok. End of file, a malformed row and a missing file
// all end the loop the same way, so the caller has to check how many rows came back.
std::vector<ReferenceState> loadReference() {
  std::ifstream in("tests/data/de405_reference.txt");
  ListReader reader(in);
  reader.skipLine();
  std::vector<ReferenceState> rows;
  while (true) {
    ReferenceState row{};
    if (reader.read({row.jd, row.target, row.centre, row.pv[0], row.pv[1], row.pv[2], row.pv[3],
                     row.pv[4], row.pv[5]}) != ReadStatus::Ok) {
      break;
    }
    rows.push_back(row);
  }
  return rows;
}

TEST_F(JplEphemerisTest, MatchesIndependentChebyshevEvaluation) {
  REQUIRE_EPHEMERIS();
  const std::vector<ReferenceState> rows = loadReference();
  // A table that is missing or breaks off early would otherwise let the loop below pass with few
  // or no comparisons.
  ASSERT_GT(rows.size(), 300u);
  for (const ReferenceState& row : rows) {
    double pv[6];
    getJplPV(row.jd, row.target, row.centre, pv, EphemerisUnits::KmSecond);
    for (int k = 0; k < 6; ++k) {
      const double scale = std::fabs(row.pv[k]);
      // The absolute part covers components near zero, the relative part rounding in large ones.
      // At 1.5e8 km the position tolerance is 1e-7 + 6e-7 = 7e-7 km, while neighbouring doubles
      // there are about 3e-8 km apart.
      const double tolerance = (k < 3 ? 1e-7 : 1e-12) + 4e-15 * scale;
      EXPECT_NEAR(pv[k], row.pv[k], tolerance)
          << "jd " << row.jd << " target " << row.target << " centre " << row.centre << " k " << k;
    }
  }
}

TEST_F(JplEphemerisTest, AuUnitsUseTheFilesAu) {
  REQUIRE_EPHEMERIS();
  // The conversion factor is taken from the reader, so the checks below test that the AU results
  // were scaled with this same value.
  const double au = jplAuKm();
  EXPECT_EQ(au, 149597870.691);  // DE405's AU
  for (int target : {BODY_MOON, BODY_SUN, BODY_MARS}) {
    double km[6], inAu[6];
    getJplPV(2455000.25, target, BODY_EARTH, km, EphemerisUnits::KmSecond);
    getJplPV(2455000.25, target, BODY_EARTH, inAu);  // AU and AU/day unless asked
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(inAu[k] * au, km[k], 1e-12 * std::fabs(km[k]) + 1e-9);
    for (int k = 3; k < 6; ++k) {
      // AU/day times km per AU, divided by 86400 seconds per day, gives km/s. Positions above need
      // only the first factor.
      EXPECT_NEAR(inAu[k] * au / 86400.0, km[k], 1e-12 * std::fabs(km[k]) + 1e-15);
    }
  }
}

// Compares each velocity with a central difference of positions one minute either side. The two
// halves are evaluated independently, so a wrong time scale in the velocity, such as a missed
// sub-interval length, shows up here. Librations are angles, but their rates must obey the same
// relation per second.
TEST_F(JplEphemerisTest, VelocitiesAreDerivativesOfPositions) {
  REQUIRE_EPHEMERIS();
  const double step = 1.0 / 1440.0;  // one minute
  for (const auto& pair : {std::pair<int, int>{BODY_MOON, BODY_EARTH}, {BODY_SUN, BODY_EARTH},
                           {BODY_MERCURY, BODY_SSB}, {BODY_LIBRATIONS, BODY_EARTH}}) {
    for (double jd : {2440000.3, 2451545.0, 2460123.7}) {
      double before[6], after[6], middle[6];
      getJplPV(jd - step, pair.first, pair.second, before, EphemerisUnits::KmSecond);
      getJplPV(jd + step, pair.first, pair.second, after, EphemerisUnits::KmSecond);
      getJplPV(jd, pair.first, pair.second, middle, EphemerisUnits::KmSecond);
      for (int k = 0; k < 3; ++k) {
        // The two positions are 2 * step days apart, which is 120 seconds.
        const double rate = (after[k] - before[k]) / (2.0 * step * 86400.0);
        EXPECT_NEAR(middle[k + 3], rate, 1e-7 * std::fabs(middle[k + 3]) + 1e-9)
            << pair.first << " at " << jd;
      }
    }
  }
}

TEST_F(JplEphemerisTest, ContinuousAcrossRecordBoundaries) {
  REQUIRE_EPHEMERIS();
  // Boundaries 1 and 1142 are the first and last interior ones; boundary 1 is JD 2436944.5.
  for (int record : {1, 250, 700, 1142}) {
    const double boundary = kFirstJd + 32.0 * record;
    // Just before the boundary the earlier record serves, at it the later one.
    const double before[2] = {boundary, -1e-9};
    // The offset goes in the second part because doubles near 2.4 million are about 4.7e-10 day
    // apart, so adding -1e-9 to the boundary in a single number would round it.
    const double at[2] = {boundary, 0.0};
    for (int target : {BODY_MOON, BODY_SUN, BODY_MERCURY}) {
      double left[6], right[6];
      getJplPVTwoPart(before, target, BODY_EARTH, left, EphemerisUnits::KmSecond);
      getJplPVTwoPart(at, target, BODY_EARTH, right, EphemerisUnits::KmSecond);
      // Advance the earlier state by the 1e-9 day to the boundary.
      for (int k = 0; k < 3; ++k) {
        // Without this advance the motion itself would break the tolerance: 1e-9 day is 8.64e-5 s,
        // in which the Sun moves about 0.0026 km relative to the Earth at 30 km/s, against 1e-4 km
        // allowed.
        EXPECT_NEAR(left[k] + left[k + 3] * 1e-9 * 86400.0, right[k], 1e-4) << record << " " << target;
      }
      for (int k = 3; k < 6; ++k) EXPECT_NEAR(left[k], right[k], 1e-8) << record << " " << target;
    }
  }
}

// Every date here is a binary fraction that a double holds exactly, as are the sums of the parts.
// The results must therefore be identical bit for bit, which is why the checks use EXPECT_EQ
// rather than a tolerance. It covers a positive, a negative and a reversed split.
TEST_F(JplEphemerisTest, TwoPartDatesAnySplit) {
  REQUIRE_EPHEMERIS();
  const double jd = 2451545.375;
  double whole[6], split[6], negative[6], swapped[6];
  getJplPV(jd, BODY_MOON, BODY_EARTH, whole, EphemerisUnits::KmSecond);
  const double halfSplit[2] = {jd - 0.5, 0.5};
  const double negativeSplit[2] = {jd + 3.25, -3.25};
  const double reversed[2] = {0.375, 2451545.0};
  getJplPVTwoPart(halfSplit, BODY_MOON, BODY_EARTH, split, EphemerisUnits::KmSecond);
  getJplPVTwoPart(negativeSplit, BODY_MOON, BODY_EARTH, negative, EphemerisUnits::KmSecond);
  getJplPVTwoPart(reversed, BODY_MOON, BODY_EARTH, swapped, EphemerisUnits::KmSecond);
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(split[k], whole[k]);
    EXPECT_EQ(negative[k], whole[k]);
    EXPECT_EQ(swapped[k], whole[k]);
  }
}

// The whole part is rounded down, not towards zero, so the fraction stays in [0, 1): -2.25 gives
// -3 and 0.75. An exact negative integer such as -3 keeps its value with fraction 0. This test
// needs no ephemeris file.
TEST_F(JplEphemerisTest, SplitJulianDate) {
  const struct {
    double x, whole, fraction;
  } cases[] = {{2451545.25, 2451545.0, 0.25}, {-2.25, -3.0, 0.75}, {-3.0, -3.0, 0.0}, {0.0, 0.0, 0.0}};
  for (const auto& c : cases) {
    double parts[2];
    splitJulianDate(c.x, parts);
    EXPECT_EQ(parts[0], c.whole) << c.x;
    EXPECT_EQ(parts[1], c.fraction) << c.x;
  }
}

TEST_F(JplEphemerisTest, BodyCombinations) {
  REQUIRE_EPHEMERIS();
  const double jd = 2458000.5;
  // The sevens are a marker that lets the check see whether the call wrote anything.
  double pv[6] = {7, 7, 7, 7, 7, 7};
  getJplPV(jd, BODY_MOON, BODY_MOON, pv);
  for (double value : pv) EXPECT_EQ(value, 7.0);  // target = centre: untouched

  double ssb[6], sun[6], sunFromSsb[6];
  getJplPV(jd, BODY_SSB, BODY_SUN, ssb);
  getJplPV(jd, BODY_SUN, BODY_SSB, sunFromSsb);
  // Swapping target and centre must flip the signs exactly, with no rounding difference.
  for (int k = 0; k < 6; ++k) EXPECT_EQ(ssb[k], -sunFromSsb[k]);
  // The Earth-Moon barycentre divides the Earth-Moon line by the mass ratio.
  double emb[6], moon[6];
  getJplPV(jd, BODY_EMB, BODY_EARTH, emb, EphemerisUnits::KmSecond);
  getJplPV(jd, BODY_MOON, BODY_EARTH, moon, EphemerisUnits::KmSecond);
  // This is the Earth's mass over the Moon's, about 81.3, so the barycentre lies at 1/82.3 of the
  // way to the Moon: roughly 4670 km for a distance of 384400 km.
  const double ratio = jplEarthMoonMassRatio();
  for (int k = 0; k < 6; ++k) {
    EXPECT_NEAR(emb[k], moon[k] / (1.0 + ratio), 1e-6 * std::fabs(moon[k]) + 1e-9);
  }
  getJplPV(jd, BODY_SUN, BODY_EARTH, sun);
  // The Earth's orbital eccentricity of about 0.017 keeps the distance within 0.02 of 1 AU on any
  // date.
  EXPECT_NEAR(std::sqrt(sun[0] * sun[0] + sun[1] * sun[1] + sun[2] * sun[2]), 1.0, 0.02);
}

TEST_F(JplEphemerisTest, HeaderAndConstants) {
  REQUIRE_EPHEMERIS();
  std::vector<std::string> names;
  std::vector<double> values;
  // Holds the first date, the last date and the days per data record, in that order.
  double span[3];
  int count = 0;
  getJplConstants(names, values, span, count);
  EXPECT_EQ(count, 156);
  ASSERT_EQ(names.size(), 156u);
  EXPECT_EQ(names[0], "DENUM");
  EXPECT_EQ(values[0], 405.0);
  EXPECT_EQ(span[0], kFirstJd);
  EXPECT_EQ(span[1], kLastJd);
  EXPECT_EQ(span[2], 32.0);
  EXPECT_EQ(jplEphemerisNumber(), 405);
  int nrecl, ksize, unit;
  std::string name;
  getJplFileParams(nrecl, ksize, unit, name);
  EXPECT_EQ(nrecl, 1);
  // The 8144-byte record counted in four-byte words: 8144 / 4 = 2036.
  EXPECT_EQ(ksize, 2036);
  EXPECT_EQ(unit, 12);
  EXPECT_EQ(name, "KALDO/files/JPLEPH_DE440");
}

TEST_F(JplEphemerisTest, LastDateFromLastRecordAndOutsideSpanStops) {
  REQUIRE_EPHEMERIS();
  double pv[6];
  // The end date falls exactly on a boundary: (2473488.5 - 2436912.5) / 32 = 1143, one past the
  // last zero-based record index 1142. The reader has to step back to the last record instead of
  // reading beyond the file.
  getJplPV(kLastJd, BODY_SUN, BODY_EARTH, pv);  // served from the last record
  getJplPV(kFirstJd, BODY_SUN, BODY_EARTH, pv);
  std::ostringstream out;
  setConsole(&out);
  // With the guard in place the test expects a stop to arrive as a ProcessStopped exception that
  // it can catch, with the message already written to the console stream.
  StopGuard guard;
  try {
    getJplPV(kLastJd + 0.25, BODY_SUN, BODY_EARTH, pv);
    FAIL() << "no stop";
  } catch (const ProcessStopped& stop) {
    EXPECT_EQ(stop.status, 1);
  }
  EXPECT_EQ(out.str(),
            " ***  Requested JED,  2473488.75 not within ephemeris limits,  2436912.50  "
            "2473488.50  ***\n");
}

TEST_F(JplEphemerisTest, BadArgumentsStop) {
  REQUIRE_EPHEMERIS();
  // Covers targets below and above the valid numbers, invalid centres, and dates that are not
  // finite. NaN needs its own case because it compares false with both ends of the span, so a
  // plain check for too early or too late would let it through.
  const struct {
    double jd;
    int target, centre;
  } cases[] = {{2451545.0, 0, 3},  {2451545.0, 16, 3},       {2451545.0, 10, 14},
               {2451545.0, 3, -1}, {std::nan(""), 10, 3},    {INFINITY, 11, 3}};
  for (const auto& c : cases) {
    std::ostringstream out;
    setConsole(&out);
    StopGuard guard;
    double pv[6];
    try {
      getJplPV(c.jd, c.target, c.centre, pv);
      ADD_FAILURE() << "no stop for " << c.target << " " << c.centre;
    } catch (const ProcessStopped& stop) {
      EXPECT_EQ(stop.status, 1);
    }
    // Only the message marker is checked, since the wording differs between the kinds of bad
    // argument.
    EXPECT_NE(out.str().find("***"), std::string::npos) << out.str();
  }
}

// Damaged copies of the file's first records, under a temporary directory.
class DamagedFileTest : public JplEphemerisTest {
 protected:
  // Belongs to one test and is deleted with its contents in TearDown.
  std::filesystem::path directory;
  // The two header records and the first two data records, patched in memory before being written
  // out. Empty when the real file could not supply all of them.
  std::vector<char> head;

  void SetUp() override {
    JplEphemerisTest::SetUp();
    // The test's name in the path keeps tests of this fixture from overwriting each other's files.
    directory = std::filesystem::temp_directory_path() /
                ("jplde_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                 "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(directory);
    std::ifstream in(kFile, std::ios::binary);
    head.resize(8144 * 4);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // A missing or short file makes the read fail. Clearing the buffer lets a test detect that
    // with head.empty() instead of working on zero bytes.
    if (!in) head.clear();
  }
  void TearDown() override {
    std::filesystem::remove_all(directory);
    JplEphemerisTest::TearDown();
  }
  // Stores the value low byte first, whatever the byte order of the host: 1001 is 0x3E9 and
  // becomes E9 03 00 00. The caller must keep offset + 4 within head.
  void putInt(std::size_t offset, int value) {
    for (int k = 0; k < 4; ++k) head[offset + k] = static_cast<char>((value >> (8 * k)) & 0xff);
  }
  // Copies the bit pattern instead of converting the number, so NaN and tiny values reach the file
  // unchanged. Bytes go low first, as in putInt.
  void putDouble(std::size_t offset, double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int k = 0; k < 8; ++k) head[offset + k] = static_cast<char>((bits >> (8 * k)) & 0xff);
  }
  // Writes the first bytes of head, so the count must not exceed head.size(). The stream closes on
  // return, which means the file is complete before the caller passes the path to the reader.
  std::string write(std::size_t bytes) {
    const std::string path = (directory / "JPLEPH").string();
    std::ofstream out(path, std::ios::binary);
    out.write(head.data(), static_cast<std::streamsize>(bytes));
    return path;
  }
  // Requests the Moon at jd, which makes the reader open and check the file, and returns what it
  // printed on stopping. A call that returns normally is recorded as a failure here, so callers
  // need only compare the text.
  std::string stopMessage(double jd) {
    std::ostringstream out;
    setConsole(&out);
    StopGuard guard;
    double pv[6];
    try {
      getJplPV(jd, BODY_MOON, BODY_EARTH, pv);
      ADD_FAILURE() << "no stop";
    } catch (const ProcessStopped& stop) {
      EXPECT_EQ(stop.status, 1);
    }
    return out.str();
  }
};

TEST_F(DamagedFileTest, HeaderCountsAndPointersAreChecked) {
  REQUIRE_EPHEMERIS();
  ASSERT_FALSE(head.empty());
  // Byte offsets in the first header record. Each entry of the pointer table is three four-byte
  // integers: first word, coefficients per component, sub-intervals. Entry 9, the Moon, therefore
  // starts at 2696 + 12 * 9 = 2804, with its coefficient count at 2808 and sub-intervals at 2812.
  constexpr std::size_t kNcon = 2676, kIpt = 2696, kLpt = 2844;
  const struct {
    std::size_t offset;
    int value;
    const char* reason;
  } cases[] = {
      {kNcon, 1001, "number of constants out of range"},
      {kNcon, -5, "number of constants out of range"},
      {kIpt + 12 * 9, 1000, "pointer table reaches past the data record"},      // Moon's first word
      {kIpt + 12 * 10 + 4, 40, "pointer table reaches past the data record"},   // Sun's coefficients
      {kLpt + 8, 5, "pointer table reaches past the data record"},              // librations' sub-intervals
      {kIpt + 8, 0, "pointer table reaches past the data record"},              // Mercury without sub-intervals
  };
  const std::vector<char> original = head;
  for (const auto& c : cases) {
    // Starting again from the undamaged bytes leaves exactly one defect in each case, so the
    // message can only come from that one.
    head = original;
    putInt(c.offset, c.value);
    setJplFileName(write(head.size()));
    EXPECT_EQ(stopMessage(2436930.0),
              " ***  JPL ephemeris file " + (directory / "JPLEPH").string() + ": " + c.reason +
                  "  ***\n");
  }
  // Counts so large that the pointer arithmetic itself would overflow.
  head = original;
  // Each count fits a 32-bit integer, but their product is 4e18, and times three components it is
  // 1.2e19, beyond even a signed 64-bit integer. The check has to reject the counts without
  // relying on that product.
  putInt(kIpt + 12 * 9 + 4, 2000000000);  // Moon's coefficients
  putInt(kIpt + 12 * 9 + 8, 2000000000);  // and sub-intervals
  setJplFileName(write(head.size()));
  EXPECT_EQ(stopMessage(2436930.0), " ***  JPL ephemeris file " + (directory / "JPLEPH").string() +
                                        ": pointer table reaches past the data record  ***\n");
  // Interval lengths that are not positive, or so short that record numbers
  // would overflow.
  constexpr std::size_t kIntervalLength = 2668;
  // With 1e-300 the span divided by the length is about 3.7e304, which no integer record number
  // can hold. NaN fails every ordered comparison, so a test for length <= 0 alone would accept it.
  for (double length : {0.0, -32.0, 1e-300, std::nan("")}) {
    head = original;
    putDouble(kIntervalLength, length);
    setJplFileName(write(head.size()));
    EXPECT_EQ(stopMessage(2436930.0), " ***  JPL ephemeris file " +
                                          (directory / "JPLEPH").string() +
                                          ": invalid time span  ***\n")
        << length;
  }
}

// Whole damaged copies of the real file: a file whose size does not match its
// header, or a record that does not cover the date asked for, names the file.
TEST_F(DamagedFileTest, RecordsMustCoverTheirDatesAndTheFileItsHeader) {
  REQUIRE_EPHEMERIS();
  std::ifstream in(kFile, std::ios::binary);
  const std::vector<char> real((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
  // The offsets below assume whole records of 8144 bytes, so the real file has to divide evenly.
  ASSERT_EQ(real.size() % 8144, 0u);
  const std::string path = (directory / "JPLEPH").string();
  // The temporary stream closes at the end of its statement, before the reader is told the name.
  // The path is the same every time, so the test depends on setJplFileName making the reader open
  // the file afresh.
  auto install = [&](const std::vector<char>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    setJplFileName(path);
  };
  // The count leaves out the two header records.
  const std::string sizeMessage =
      " ***  JPL ephemeris file " + path + ": file size does not match the header's " +
      std::to_string(real.size() / 8144 - 2) + " records of 8144 bytes  ***\n";
  // Cut inside a record; data re-blocked to 8000-byte records; every data
  // record shifted by 8 bytes.
  std::vector<char> cut(real.begin(), real.end() - 4000);
  std::vector<char> reblocked(real.begin(), real.begin() + 2 * 8144);
  for (std::size_t at = 2 * 8144; at < real.size(); at += 8144) {
    // Keeps the first 8000 bytes of each data record and drops the last 144; the header records
    // stay whole and still describe 8144-byte records.
    reblocked.insert(reblocked.end(), real.begin() + at, real.begin() + at + 8000);
  }
  std::vector<char> shifted = real;
  shifted.insert(shifted.begin() + 2 * 8144, 8, '\0');
  for (const auto* bytes : {&cut, &reblocked, &shifted}) {
    install(*bytes);
    EXPECT_EQ(stopMessage(2451545.0), sizeMessage);
  }
  // Two data records swapped: the file's size is right, its dates are not.
  std::vector<char> swapped = real;
  // Exchanges records 4 and 5, counted from 1. Record 4 should cover JD 2436944.5 to 2436976.5 but
  // now holds the following 32 days, so the request for 2436950 finds dates that do not match.
  std::swap_ranges(swapped.begin() + 3 * 8144, swapped.begin() + 4 * 8144,
                   swapped.begin() + 4 * 8144);
  install(swapped);
  double pv[6];
  // Shows that the file is accepted as a whole and that only reading the misplaced record stops
  // the program.
  getJplPV(2436930.0, BODY_MOON, BODY_EARTH, pv);  // record 3 is in place
  EXPECT_EQ(stopMessage(2436950.0),
            " ***  JPL ephemeris file " + path + ": record 4 does not cover JED 2436950.00  ***\n");

  setJplFileName((directory / "absent").string());
  EXPECT_EQ(stopMessage(2437000.25), " ***  JPL ephemeris file " +
                                         (directory / "absent").string() +
                                         ": cannot be opened  ***\n");
}

// A data record whose coefficients are not finite or implausibly large is
// refused when it is read, naming the file, the record and the coefficient.
TEST_F(DamagedFileTest, CoefficientsMustBeFiniteAndPlausible) {
  REQUIRE_EPHEMERIS();
  std::ifstream in(kFile, std::ios::binary);
  const std::vector<char> real((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
  const std::string path = (directory / "JPLEPH").string();
  // Coefficient k (from 1) of record 3, the first data record, follows its
  // two dates.
  auto coefficient = [](int k) { return static_cast<std::size_t>(2 * 8144 + 8 * (k + 1)); };
  const struct {
    const char* name;
    int first, last;  // coefficients replaced
    double value;
    const char* message;
  } cases[] = {
      {"one NaN", 37, 37, std::nan(""), "record 3, coefficient 37 is not finite"},
      {"one infinity", 600, 600, -HUGE_VAL, "record 3, coefficient 600 is not finite"},
      {"all 1e300", 1, 1016, 1e300, "record 3, coefficient 1 lies beyond 1e11"},
      {"one 2e11", 5, 5, -2e11, "record 3, coefficient 5 lies beyond 1e11"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<char> bytes = real;
    std::uint64_t bits;
    // Copying the bits keeps NaN and infinity exactly as they are when written byte by byte.
    std::memcpy(&bits, &c.value, sizeof bits);
    for (int k = c.first; k <= c.last; ++k)
      for (int b = 0; b < 8; ++b)
        bytes[coefficient(k) + b] = static_cast<char>((bits >> (8 * b)) & 0xff);
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    setJplFileName(path);
    // JD 2436930 is 17.5 days into the first data record, so the damaged record is the one read.
    EXPECT_EQ(stopMessage(2436930.0),
              " ***  JPL ephemeris file " + path + ": " + c.message + "  ***\n");
  }
}

#ifdef ASTRO_HAVE_ERFA
TEST_F(JplEphemerisTest, MoonAndSunAgainstErfa) {
  REQUIRE_EPHEMERIS();
  // The fractional step changes the time of day as well as the date, giving 30 samples across the
  // span.
  for (double jd = 2437000.5; jd < 2473400.0; jd += 1234.567) {
    double moon[6], erfaMoon[2][3];
    getJplPV(jd, BODY_MOON, BODY_EARTH, moon, EphemerisUnits::KmSecond);
    eraMoon98(jd, 0.0, erfaMoon);
    // ERFA_DAU is in metres; eraMoon98 returns AU and AU/day, which are brought to km and km/s for
    // the comparison.
    const double auKm = ERFA_DAU / 1000.0;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(moon[k], erfaMoon[0][k] * auKm, 10.0) << jd;
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(moon[k + 3], erfaMoon[1][k] * auKm / 86400.0, 2e-4) << jd;
    }
    double sun[6], heliocentric[2][3], barycentric[2][3];
    getJplPV(jd, BODY_SUN, BODY_EARTH, sun);
    eraEpv00(jd, 0.0, heliocentric, barycentric);
    const double r = std::sqrt(sun[0] * sun[0] + sun[1] * sun[1] + sun[2] * sun[2]);
    const double h = std::sqrt(heliocentric[0][0] * heliocentric[0][0] +
                               heliocentric[0][1] * heliocentric[0][1] +
                               heliocentric[0][2] * heliocentric[0][2]);
    double cosine = 0.0;
    // eraEpv00 gives the Earth as seen from the Sun, the opposite direction to sun, hence the
    // subtraction. For agreeing directions the cosine comes out close to 1.
    for (int k = 0; k < 3; ++k) cosine -= sun[k] * heliocentric[0][k] / (r * h);
    // Rounding can push the cosine just above 1, where acos returns NaN and the comparison would
    // fail, so it is capped. Near 1 the smallest angle acos can resolve is about 1.5e-8, still
    // below the limit.
    EXPECT_LT(std::acos(std::min(1.0, cosine)), 1e-7) << jd;  // 0.02 arcsecond
    EXPECT_NEAR(r, h, 5e-8);  // 7 km
  }
}
#endif

}  // namespace
}  // namespace astro

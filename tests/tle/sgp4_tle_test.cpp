// tests/tle/sgp4_tle_test.cpp
#include "tle/sgp4_tle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "../core/console_capture.h"
#include "tle_samples.h"
#include "core/filedef.h"

namespace astro {
namespace {

// Line 1 with its epoch and B* columns replaced.
std::string line1With(const std::string& epoch, const std::string& bstar) {
  std::string line = kIss1;
  // The replacements need exactly 14 and 8 characters; any other length shifts the fixed columns
  // behind them.
  line.replace(18, 14, epoch);
  line.replace(53, 8, bstar);
  return line;
}

// Each call of setUp fills the one record that sgp4Record() returns and the run times held here,
// so a test reads its results before it calls setUp again.
class Sgp4SetUpTest : public ConsoleTest {
 protected:
  int setUp(const std::string& line1, const std::string& line2, int record = 0,
            char runType = 'c', char inputType = ' ') {
    sgp4Record().operationMode = 'i';
    // -7.0 marks a run time that the call left alone, since the set-up may write all three or none
    // of them.
    start = stop = step = -7.0;
    int status = -1;
    initSgp4FromTle(record, runType, inputType, SGP4_WGS84, line1, line2, start, stop, step,
                    status);
    return status;
  }
  double start = 0, stop = 0, step = 0;
};

TEST_F(Sgp4SetUpTest, FieldsAndUnits) {
  EXPECT_EQ(setUp(kIss1, kIss2), 0);
  const TYPE_SGP4REC& rec = sgp4Record();
  EXPECT_EQ(rec.catalogueNumber, 25544);
  EXPECT_EQ(rec.designator, " 98067A");
  EXPECT_EQ(rec.epochYear, 24);
  EXPECT_EQ(rec.elementSetNumber, 999);
  EXPECT_EQ(rec.revolutionNumber, 56353);
  // Midnight and day fraction are kept apart: 2460410.5 + 0.5 is 10 April 2024, 12:00, which is
  // day 101.5 of the year.
  EXPECT_EQ(rec.epochJd, 2460410.5);
  EXPECT_EQ(rec.epochFraction, 0.5);
  EXPECT_DOUBLE_EQ(rec.bstar, 1.027e-4);
  EXPECT_DOUBLE_EQ(rec.ecco, 0.0006703);
  EXPECT_DOUBLE_EQ(rec.inclo, 51.6416 * 0.017453292519943295);
  // Revolutions per day become radians per minute through 2 pi / 1440; ndot below takes 2 pi /
  // 1440^2.
  EXPECT_DOUBLE_EQ(rec.noKozai, 15.72125391 * 0.004363323129985824);
  EXPECT_DOUBLE_EQ(rec.ndot, 0.00016717 * 3.0300855069346002e-6);
  // Kepler's third law with mu = 1: about 0.0686 rad/min times 13.447 is 0.9224, whose power -2/3
  // gives an axis near 1.055 Earth radii.
  EXPECT_DOUBLE_EQ(rec.semiMajorAxis, std::pow(rec.noKozai * 13.446851082044981, -2.0 / 3.0));
  EXPECT_DOUBLE_EQ(rec.perigeeHeight, rec.semiMajorAxis * (1 - rec.ecco) - 1);
  EXPECT_EQ(rec.init, 'n');
  EXPECT_EQ(rec.method, 'n');
  // Run type 'c' fixes the run whatever the input type.
  EXPECT_EQ(start, -1440.0);
  EXPECT_EQ(stop, 1440.0);
  EXPECT_EQ(step, 10.0);
  EXPECT_EQ(take(), "");
}

TEST_F(Sgp4SetUpTest, EpochsAndDragTerms) {
  struct Case {
    std::string epoch, bstar;
    double jd, fraction, bstarValue;
  };
  // The first two rows straddle the two-digit year limit, 57 being 1957 and 56 being 2056. B* has
  // an implied leading decimal point and a power of ten: " 12345-3" is 0.12345e-3.
  const Case cases[] = {
      {"57001.00000000", " 12345-3", 2435839.5, 0.0, 1.2345e-4},   // 1957
      {"56001.00000000", "-12345-3", 2471998.5, 0.0, -1.2345e-4},  // 2056
      {"00001.50000000", " 00000+5", 2451544.5, 0.5, 0.0},
      {"00060.25000000", " 10000-4", 2451603.5, 0.25, 1e-5},  // 29 February 2000
      {"23060.25000000", "+10000-4", 2460004.5, 0.25, 1e-5},  // 1 March 2023
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.epoch);
    setUp(line1With(c.epoch, c.bstar), kIss2);
    EXPECT_EQ(sgp4Record().epochJd, c.jd);
    EXPECT_EQ(sgp4Record().epochFraction, c.fraction);
    EXPECT_DOUBLE_EQ(sgp4Record().bstar, c.bstarValue);
  }
}

TEST_F(Sgp4SetUpTest, EccentricityNearOneHasNoApogee) {
  std::string line2 = kIss2;
  // The decimal point is implied, so e is 0.9999995 and 1 - e is only 5e-7.
  line2.replace(26, 7, "9999995");
  line2.replace(52, 11, " 0.50000000");
  setUp(kIss1, line2);
  EXPECT_EQ(sgp4Record().apogeeHeight, 999999.9);
  const double n = sgp4Record().noKozai;
  // The perigee height comes from the mean motion in rad/min alone here, not from a (1 - e) - 1 as
  // in FieldsAndUnits.
  EXPECT_DOUBLE_EQ(sgp4Record().perigeeHeight, 8.0 * std::pow(n * n, -1.0 / 3.0));
}

TEST_F(Sgp4SetUpTest, AMalformedFieldSkipsTheSetUp) {
  // A good set goes in first, so that the record holds a known mean motion which the refused set
  // must leave untouched.
  setUp(kIss1, kIss2);
  const double before = sgp4Record().noKozai;
  std::string bad = kIss2;
  bad.replace(52, 11, "15.72x25391");
  EXPECT_EQ(setUp(kIss1, bad), kSgp4BadElementLines);
  EXPECT_EQ(sgp4Record().noKozai, before);
  EXPECT_EQ(take(), "ERROR: two-line element set skipped, unreadable field in line 2: " + bad + "\n");
}

TEST_F(Sgp4SetUpTest, ModelErrorsArePrintedAndReturned) {
  std::string line2 = kIss2;
  line2.replace(26, 7, "9000000");  // perigee inside the Earth
  // With e = 0.9 and an axis near 1.055 the perigee radius is about 0.11 Earth radii. The model's
  // code is both printed and handed back as the status.
  EXPECT_EQ(setUp(kIss1, line2), 5);
  EXPECT_EQ(take(), " # *** SGP4 Model Error *** 5\n");
}

TEST_F(Sgp4SetUpTest, ConsoleAnswersSetTheRun) {
  // One stream serves three set-ups in turn, each taking a start, a stop and a step, so the order
  // of the calls below must match it.
  std::istringstream answers("-60\n120\n2.5\n2024 4 10 12 30 0\n2024 4 11 0 0 0\n5\n2024 101.5\n"
                             "2024 102.0\n1\n");
  std::streambuf* saved = std::cin.rdbuf(answers.rdbuf());
  setUp(kIss1, kIss2, 0, 'm', 'M');
  EXPECT_EQ(start, -60.0);
  EXPECT_EQ(stop, 120.0);
  EXPECT_EQ(step, 2.5);
  setUp(kIss1, kIss2, 0, 'm', 'E');
  // 12:30 is 30 minutes after the epoch at 12:00, and midnight is 720 minutes after it.
  EXPECT_NEAR(start, 30.0, 1e-6);
  EXPECT_NEAR(stop, 720.0, 1e-6);
  EXPECT_EQ(step, 5.0);
  setUp(kIss1, kIss2, 0, 'm', 'D');
  EXPECT_NEAR(start, 0.0, 1e-6);
  EXPECT_NEAR(stop, 720.0, 1e-6);
  // Restored before answers goes out of scope, or std::cin would keep a pointer to a destroyed
  // buffer.
  std::cin.rdbuf(saved);
  EXPECT_EQ(take(),
            " input start min from epoch\n input stop min from epoch\n input time step in minutes\n"
            " input start y m d h m s \n input stop  y m d h m s \n input time step in minutes \n"
            " input start y dayofyr \n input stop  y dayofyr \n input time step in minutes \n");
  // Run type 'v' reads the blank columns after 69 as zeros.
  setUp(kIss1, kIss2 + "      0.0      1440.0        20.00", 0, 'v', ' ');
  EXPECT_EQ(stop, 0.0);
  // Any other input type asks nothing and sets nothing.
  setUp(kIss1, kIss2, 0, 'm', 'x');
  EXPECT_EQ(start, -7.0);
}

TEST_F(Sgp4SetUpTest, RecordFileHoldsOneRecordPerNumber) {
  TempDir dir("sgp4rec");
  const auto previous = std::filesystem::current_path();
  // The record file is read back below by its bare name, so the working directory decides where it
  // lies.
  std::filesystem::current_path(dir.path());
  ASSERT_TRUE(openSgp4RecordFile());
  setUp(kIss1, kIss2, 1);
  std::string other = kIss1;
  // Only this set has number 5. If the last set-up did not replace it, the second record would
  // still show 5; if it appended, the file would be longer than three records.
  other.replace(2, 5, "00005");
  setUp(other, kIss2, 2);
  setUp(kIss1, kIss2, 3);
  setUp(kIss1, kIss2, 2);  // overwrites the second record only
  closeSgp4RecordFile();
  std::ifstream in("Sgp4Rec.bak", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Put back ahead of the ASSERT below, which can leave the test early.
  std::filesystem::current_path(previous);
  ASSERT_EQ(bytes.size(), 3u * 4400u);
  const TYPE_SGP4REC& rec = sgp4Record();
  for (int k = 0; k < 3; ++k) {
    const char* record = bytes.data() + 4400 * k;
    EXPECT_EQ(std::string(record, 12), " 98067A     ");
    int number;
    // Copied bytewise because the fields are packed: offsets such as 175 are not aligned for a
    // double.
    std::memcpy(&number, record + 12, 4);
    EXPECT_EQ(number, 25544);
    double value;
    std::memcpy(&value, record + 32, 8);
    EXPECT_EQ(value, rec.bstar);
    std::memcpy(&value, record + 128, 8);
    EXPECT_EQ(value, 10.0);  // the step
    std::memcpy(&value, record + 160, 8);
    EXPECT_EQ(value, rec.noUnkozai);
    EXPECT_EQ(std::string(record + 172, 3), std::string("nn") + 'i');
    std::memcpy(&value, record + 175, 8);
    EXPECT_EQ(value, rec.aycof);  // first model quantity
    // The 79 model quantities start at 175, so the last one fills bytes 799 to 806 and irez
    // follows at 807 without padding.
    std::memcpy(&value, record + 175 + 8 * 78, 8);
    EXPECT_EQ(value, rec.xni);  // last model quantity
    int irez;
    std::memcpy(&irez, record + 807, 4);
    EXPECT_EQ(irez, 0);
  }
}

}  // namespace
}  // namespace astro

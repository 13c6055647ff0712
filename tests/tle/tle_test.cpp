// tests/tle/tle_test.cpp
// Element-set records and catalogue files.
#include "tle/tle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "../core/console_capture.h"
#include "tle_samples.h"

namespace astro {
namespace {

// Reading the two sample lines sets the numeric fields by column. Angles, rates and the semi-major
// axis come out in the model's units rather than in those of the text.
TEST(TleRecord, ParsesTheStandardLayout) {
  const TYPE_TLE r = parsedTle(kIss1, kIss2);
  EXPECT_EQ(r.catalogueNumber, 25544);
  // The field starts at column 9, which is blank here, so that blank stays in front of the
  // designator.
  EXPECT_EQ(r.designator, " 98067A");
  EXPECT_EQ(r.epochYear, 24);
  EXPECT_EQ(r.epochDay, 101.5);
  // The epoch is held in two parts: epochJd is the midnight that begins the day and epochFraction
  // the part of the day after it. Day 101.5 of 2024 is 10 April at noon, so 2460410.5 + 0.5 = JD
  // 2460411.0, which is MJD 60410.5.
  EXPECT_EQ(r.epochJd, 2460410.5);
  EXPECT_EQ(r.epochFraction, 0.5);
  // The text " 10270-3" has an implied leading point: 0.10270e-3 = 1.027e-4.
  EXPECT_DOUBLE_EQ(r.bstar, 1.027e-4);
  EXPECT_EQ(r.nddot, 0.0);
  EXPECT_EQ(r.ephemerisType, 0);
  // Columns 65-68 hold " 999"; the 8 after them is the checksum and must not be taken into the
  // number.
  EXPECT_EQ(r.elementSetNumber, 999);
  EXPECT_DOUBLE_EQ(r.eccentricity, 0.0006703);
  // The factor turns revolutions per day into the time unit in which a = n^(-2/3) comes out in
  // Earth radii: 15.72125391 gives n of about 0.9224 and a of about 1.055.
  EXPECT_DOUBLE_EQ(r.semiMajorAxis, std::pow(15.72125391 * 0.058672956351761854, -2.0 / 3.0));
  // The mean motion and the revolution number touch in the text: "15.72125391" ends at column 63,
  // "56353" fills columns 64-68 and the last 7 is the checksum. Only the column positions separate
  // them.
  EXPECT_EQ(r.revolutionNumber, 56353);
  EXPECT_EQ(r.frameFlag, 1);
  EXPECT_FALSE(r.eph.has_value());
}

TEST(TleRecord, ARecordThatDoesNotReadIsLeftAlone) {
  TYPE_TLE r = parsedTle(kIss1, kIss2);
  // Index 25 lies in the decimals of the epoch day, a field that comes after the catalogue number.
  // The check below shows that a late fault still leaves the catalogue number as it was.
  r.line1[25] = 'x';
  std::string fault;
  EXPECT_FALSE(TLE_parseLines(r, &fault));
  EXPECT_EQ(fault, "unreadable field in line 1: " + r.line1);
  EXPECT_EQ(r.catalogueNumber, 25544);
}

// Blank drag terms (columns 34-43, 45-52, 54-61 of line 1) read as 0, as
// any all-blank numeric field does; a damaged one, or a line that ends
// inside one, is still refused.
TEST(TleRecord, BlankDragTermsReadAsZero) {
  struct Case {
    std::size_t first, last;  // columns blanked, from 1
    std::string text;         // what replaces them, when not blanks
    std::string fault;        // empty: the record reads
  };
  // The first three cases blank one drag term each and the fourth all three with the gaps between
  // them. The fifth puts a letter O among the digits. The last blanks column 41 to the end, and as
  // trailing blanks do not count as part of the line, it is reported as ending at column 40.
  const Case cases[] = {
      {34, 43, "", ""},
      {45, 52, "", ""},
      {54, 61, "", ""},
      {34, 61, "", ""},
      {54, 61, " 1O270-3", "unreadable field in line 1: "},
      {41, 69, "", "line 1: the line ends at column 40, inside the first derivative of the mean "
                   "motion (columns 34-43, \".00016\")"},
  };
  for (const Case& c : cases) {
    TYPE_TLE r;
    r.line1 = kIss1;
    r.line2 = kIss2;
    const std::size_t width = c.last - c.first + 1;
    // The replacement has the same width as the blanked columns, so the fields after it keep their
    // positions.
    r.line1.replace(c.first - 1, width, c.text.empty() ? std::string(width, ' ') : c.text);
    std::string fault;
    const bool read = TLE_parseLines(r, &fault);
    const std::string what = r.line1;
    if (!c.fault.empty()) {
      EXPECT_FALSE(read) << what;
      // Only the start of the fault is compared, because the "unreadable field" message goes on
      // with the whole line.
      EXPECT_EQ(fault.substr(0, c.fault.size()), c.fault) << what;
      continue;
    }
    ASSERT_TRUE(read) << what << ": " << fault;
    const TYPE_TLE whole = parsedTle(kIss1, kIss2);
    // A term must be 0 only if the blanked range covers its whole field; otherwise it must equal
    // the value from the intact lines, so that blanking one term cannot disturb its neighbour.
    EXPECT_EQ(r.ndot, c.first <= 34 && c.last >= 43 ? 0.0 : whole.ndot) << what;
    EXPECT_EQ(r.bstar, c.first <= 54 && c.last >= 61 ? 0.0 : whole.bstar) << what;
    EXPECT_EQ(r.nddot, 0.0);
    EXPECT_EQ(r.meanMotion, whole.meanMotion) << what;
  }
}

TEST(TleRecord, FormatsTheLinesBack) {
  TYPE_TLE r = parsedTle(kIss1, kIss2);
  // The lines are rebuilt from the numeric fields, and the record's line1 and line2 are
  // overwritten.
  TLE_formatLines(r);
  // Classification blank, the first derivative in ten columns, the second
  // derivative as .00000 and power 0, and the checksum.
  EXPECT_EQ(r.line1, "1 25544  98067A   24101.50000000 0.00016717 .00000 0  10270-3 0  9997");
  EXPECT_EQ(r.line2, kIss2.substr(0, 68) + "7");
  EXPECT_EQ(TLE_checksum(kIss1), 8);

  // Columns 45-61: the second derivative and B*, each a mantissa with an
  // implied leading point and a power of ten.
  struct Case {
    double bstar, nddot;
    std::string columns45to61;
  };
  // The divisor is 1440^3 / (2 pi), which makes this radians per minute cubed, the unit the record
  // holds. Multiplying by it lets the cases below state nddot as the number printed in the field.
  const double nddotUnit = 1.0 / 475234113.59331;  // one revolution per day cubed
  // Each string is eight columns of second derivative, one blank and eight columns of B*. A
  // positive second derivative starts with a point and a positive B* with a blank; a minus sign
  // takes that place in both. For example, -1.5e-5 = -0.15000e-4 becomes "-15000-4", and 3e-12 =
  // 0.00300e-9 keeps the power -9 because the power has a single digit.
  const Case cases[] = {
      {0.0, 0.0, ".00000 0      0 0"},
      {-1.5e-5, 0.0, ".00000 0 -15000-4"},
      {1e-4, 1.2345e-5 * nddotUnit, ".12345-4  10000-3"},
      {1e-4, -1.2345e-5 * nddotUnit, "-12345-4  10000-3"},
      {5e-10, 5e-10 * nddotUnit, ".50000-9  50000-9"},  // the field's lowest normal power
      {3e-12, 3e-12 * nddotUnit, ".00300-9  00300-9"},  // below it, with leading zeros
      {-3e-12, -3e-12 * nddotUnit, "-00300-9 -00300-9"},
      {4e-15, 4e-15 * nddotUnit, ".00000 0      0 0"},  // no digit left: written as 0
  };
  for (const Case& c : cases) {
    r.bstar = c.bstar;
    r.nddot = c.nddot;
    TLE_formatLines(r);
    EXPECT_EQ(r.line1.substr(44, 17), c.columns45to61) << c.bstar << " " << c.nddot;
    EXPECT_EQ(r.line1[68] - '0', TLE_checksum(r.line1));
    TYPE_TLE back = parsedTle(r.line1, r.line2);
    // At power -9 the fifth digit is worth 1e-14, so rounding may cost up to 5e-15. That also
    // covers 4e-15, which is written as 0.
    EXPECT_NEAR(back.bstar, c.bstar, 5e-15) << c.bstar;
  }
}

// B* across the range of its field: the eight columns 54-61 as the
// python-sgp4 exporter writes them (its "+0" for the power 0 aside), and
// the value read back to the five digits written.
TEST(TleRecord, BstarRoundTripsAcrossItsField) {
  struct Case {
    double bstar;
    std::string columns54to61;
  };
  // Rounding to five digits can carry into the power: 9.99996e-5 = 0.999996e-4 rounds up to
  // 1.00000e-4 and must be written as 0.10000e-3, " 10000-3", not with a sixth digit. 9.99996e-11
  // carries in the same way, up to the lowest normal power.
  const Case cases[] = {
      {1e-10, " 10000-9"},     {9.99996e-11, " 10000-9"}, {5e-10, " 50000-9"},
      {-2.5e-10, "-25000-9"},  {1.23456e-9, " 12346-8"},  {3.14159e-5, " 31416-4"},
      {-1.5e-5, "-15000-4"},   {9.99996e-5, " 10000-3"},  {1e-4, " 10000-3"},
      {0.123454, " 12345 0"},  {0.5, " 50000 0"},
  };
  TYPE_TLE r = parsedTle(kIss1, kIss2);
  for (const Case& c : cases) {
    r.bstar = c.bstar;
    TLE_formatLines(r);
    EXPECT_EQ(r.line1.substr(53, 8), c.columns54to61) << c.bstar;
    // The worst relative error is half a unit of the fifth digit on the smallest mantissa:
    // 0.000005 / 0.1 = 5e-5. The slight excess in the factor leaves room for floating-point
    // rounding.
    EXPECT_NEAR(parsedTle(r.line1, r.line2).bstar, c.bstar, std::fabs(c.bstar) * 5.0001e-5)
        << c.bstar;
  }
  // Every power the field holds, and the values in between.
  for (int power = -10; power <= 8; ++power)
    for (double mantissa : {1.0, 2.71828, 9.9999}) {
      // With the implied leading point, the written power is one more than the one here: 1e-10 is
      // 0.1e-9 and 9.9999e8 is 0.99999e9. The loop therefore runs through the single-digit powers
      // -9 to 9.
      r.bstar = mantissa * std::pow(10.0, power);
      TLE_formatLines(r);
      EXPECT_NEAR(parsedTle(r.line1, r.line2).bstar, r.bstar, r.bstar * 5.0001e-5) << r.bstar;
    }
}

TEST(TleRecord, FoldsAnglesAndEccentricity) {
  struct Case {
    double node, inclination, eccentricity;
    std::string nodeText, inclinationText, eccentricityText;
  };
  // The node is folded by a full turn, so -10 becomes 350, but the inclination by 180 degrees, so
  // 190 becomes 10 and -10 becomes 170. An eccentricity below 0 is written as 0 and one above 1 as
  // 0.99, because the field has only the seven digits after an implied point.
  const Case cases[] = {
      {-10, 190, -0.1, "350.0000", " 10.0000", "0000000"},
      {360, -10, 1.2, "  0.0000", "170.0000", "9900000"},
      {-360, 51.6416, 0.1, "360.0000", " 51.6416", "1000000"},
  };
  for (const Case& c : cases) {
    TYPE_TLE r = parsedTle(kIss1, kIss2);
    // The record holds angles in radians, while the cases are in degrees like the text.
    r.raan = c.node * 0.017453292519943295;
    r.inclination = c.inclination * 0.017453292519943295;
    r.eccentricity = c.eccentricity;
    r.epochYear = 5;
    TLE_formatLines(r);
    EXPECT_EQ(r.line2.substr(17, 8), c.nodeText);
    EXPECT_EQ(r.line2.substr(8, 8), c.inclinationText);
    EXPECT_EQ(r.line2.substr(26, 7), c.eccentricityText);
    // A one-digit year is padded with a blank, not a zero, and the reader has to accept that form.
    EXPECT_EQ(r.line1.substr(18, 2), " 5");
    EXPECT_EQ(parsedTle(r.line1, r.line2).epochYear, 5);
  }
}

// File tests work in a temporary folder and compare the console text exactly. take() returns what
// was printed since the previous take(), so each step must collect its own messages before the
// next one is checked.
class TleFileTest : public ConsoleTest {
 protected:
  TempDir dir{"tlefile"};
  std::string path(const std::string& name) { return (dir.path() / name).string(); }
};

TEST_F(TleFileTest, WriteThenReadRestoresTheRecords) {
  std::vector<TYPE_TLE> records = {parsedTle(kIss1, kIss2), parsedTle(kIss1, kIss2)};
  records[0].name = "ISS (ZARYA)";
  records[1].name = "SECOND";
  // Index 7 is the classification column. TLE_formatLines would blank it, so finding the S again
  // after the round trip shows that the file receives the stored lines and not rebuilt ones.
  records[1].line1[7] = 'S';
  // Trailing blanks after the file name are ignored: the file is opened below under the plain
  // name.
  ASSERT_TRUE(TLE_writeFile(2, records, path("cat.txt") + "   "));
  std::ifstream in(path("cat.txt"));
  std::string first;
  std::getline(in, first);
  // The name line is padded to a fixed width of 100 characters, and reading takes the padding off
  // again.
  EXPECT_EQ(first.size(), 100u);

  std::vector<TYPE_TLE> back;
  EXPECT_EQ(TLE_readFile(2, back, path("cat.txt")), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(back[i].name, records[i].name);
    EXPECT_EQ(back[i].line1, records[i].line1);
    EXPECT_EQ(back[i].line2, records[i].line2);
    EXPECT_EQ(back[i].meanMotion, records[i].meanMotion);
    EXPECT_EQ(back[i].epochJd, records[i].epochJd);
  }
  EXPECT_EQ(take(), "");

  ASSERT_TRUE(TLE_appendFile(records[0], path("cat.txt")));
  EXPECT_EQ(TLE_readFile(3, back, path("cat.txt")), 3);
  // Appending needs an existing file; it reports an error instead of creating one.
  EXPECT_FALSE(TLE_appendFile(records[0], path("none.txt")));
  EXPECT_EQ(take(), "ERROR: TLE file not found: " + path("none.txt") + "\n");
}

TEST_F(TleFileTest, ShortMissingAndBadFilesReportWhatWasRead) {
  {
    std::ofstream out(path("two.txt"));
    out << "A\r\n" << kIss1 << "\r\n" << kIss2 << "\r\n"
        << "BAD\n" << kIss1 << "\n" << kIss2.substr(0, 30) + "x" + kIss2.substr(31) << "\n"
        << "C\n" << kIss1 << "\n" << kIss2 << "\n"
        << "D\n" << kIss1 << "\n";  // an object cut short
  }
  std::vector<TYPE_TLE> records;
  EXPECT_EQ(TLE_readFile(4, records, path("two.txt")), 2);
  // The vector is sized to the number asked for, not the number read, so a caller must go by the
  // return value. Objects read are packed to the front: the refused one leaves no gap and C
  // follows A.
  EXPECT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].name, "A");
  EXPECT_EQ(records[1].name, "C");
  EXPECT_EQ(records[2].catalogueNumber, 0);  // nothing parsed past the end
  const std::string refusal = "ERROR: TLE file " + path("two.txt") +
                              ", line 6: unreadable field in line 2: " + kIss2.substr(0, 30) +
                              "x" + kIss2.substr(31) + "; object skipped\n";
  EXPECT_EQ(take(), refusal + "ERROR: TLE file " + path("two.txt") +
                        ", lines 10-11: not part of an element set (a name line, then a line "
                        "starting \"1 \" and one starting \"2 \" with its catalogue number); "
                        "skipped\n"
                        "WARNING: TLE file " + path("two.txt") +
                        ", objects read: 2, refused: 1, lines skipped: 2\n"
                        " WARNING: insufficient data in TLE file. @subroutine TLE_readFile\n"
                        " Objects number in file is 2 , while need  4\n");
  EXPECT_EQ(TLE_readFile(2, records, path("two.txt")), 2);
  EXPECT_EQ(take(), refusal + "WARNING: TLE file " + path("two.txt") +
                        ", objects read: 2, refused: 1, lines skipped: 0\n");

  EXPECT_EQ(TLE_readFile(3, records, path("missing.txt")), 0);
  EXPECT_FALSE(std::filesystem::exists(path("missing.txt")));
  EXPECT_EQ(take(), "ERROR: TLE file not found: " + path("missing.txt") + "\n");
}

// Four element sets of the public catalogue of 1 December 2020, and damaged
// copies of them: each damage costs at most the object it touches, is named
// with the file and the line, and the reading goes on after it.
TEST_F(TleFileTest, DamagedCataloguesLoseOnlyTheDamagedObject) {
  const std::vector<std::string> intact = {
      "0 VANGUARD 1",
      "1     5U 58002B   20335.63240427 -.00000035  00000-0 -25591-4 0  9997",
      "2     5  34.2471  76.3221 1846276  20.1893 346.2957 10.84867605223408",
      "0 HST",
      "1 20580U 90037B   20335.32952494  .00000975  00000-0  48323-4 0  9990",
      "2 20580  28.4705 302.4811 0002923  80.2013  66.9771 15.09493575481144",
      "0 ISS (ZARYA)",
      "1 25544U 98067A   20336.23881537  .00004902  00000-0  96666-4 0  9993",
      "2 25544  51.6479 241.8901 0001933  98.6369   4.7960 15.49124337257915",
      "0 GOES 16",
      "1 41866U 16071A   20335.78826220 -.00000227 +00000-0 +00000-0 0  9990",
      "2 41866 000.0155 075.0442 0001670 213.3495 350.3272 01.00271727014814",
  };
  using Lines = std::vector<std::string>;
  // Replaces columns first.. (from 1) of line k (from 1) with text.
  auto patched = [&](int k, std::size_t first, const std::string& text) {
    // The text overwrites columns in place, so the fields after it stay where they were.
    Lines lines = intact;
    lines[k - 1].replace(first - 1, text.size(), text);
    return lines;
  };
  auto without = [&](int k) {
    Lines lines = intact;
    lines.erase(lines.begin() + (k - 1));
    return lines;
  };
  auto with = [&](int before, const std::string& text) {
    Lines lines = intact;
    lines.insert(lines.begin() + (before - 1), text);
    return lines;
  };
  // Line k (from 1) ends after its first width columns.
  auto cut = [&](int k, std::size_t width) {
    Lines lines = intact;
    lines[k - 1].resize(width);
    return lines;
  };
  struct Case {
    std::string damage;
    Lines lines;
    std::vector<int> numbers;
    std::string message;  // a line of the console, after "TLE file <name>, "
  };
  const std::vector<int> all = {5, 20580, 25544, 41866};
  const std::vector<int> withoutHst = {5, 25544, 41866};
  const Case cases[] = {
      {"none", intact, all, ""},
      {"name line missing", without(4), all,
       "WARNING: line 4: element lines without a name line before them; read without a name"},
      {"line 1 missing", without(5), withoutHst, "ERROR: lines 4-5: not part of an element set"},
      {"line 2 missing", without(6), withoutHst, "ERROR: lines 4-5: not part of an element set"},
      {"extra line", with(4, "a stray line"), all, "ERROR: line 4: not part of an element set"},
      {"blank line", with(4, ""), all, ""},
      {"line 2 cut short", cut(6, 40), withoutHst,
       "ERROR: line 6: line 2: the mean anomaly (columns 44-51, \"\") is blank; object skipped"},
      {"line 2 ends inside the mean motion", patched(6, 61, std::string(9, ' ')), withoutHst,
       "ERROR: line 6: line 2: the line ends at column 60, inside the mean motion (columns "
       "53-63, \"15.09493\"); object skipped"},
      {"B* blank (read as 0)", patched(5, 54, std::string(8, ' ')), all,
       "WARNING: line 5: checksum column 69 holds '0', the line sums to 5"},
      {"line 1 ends inside the first derivative", cut(5, 40), withoutHst,
       "ERROR: line 5: line 1: the line ends at column 40, inside the first derivative of the "
       "mean motion (columns 34-43, \".00000\"); object skipped"},
      {"another catalogue number in line 2", patched(6, 3, "20581"), withoutHst,
       "ERROR: line 6: line 2: the catalogue number (columns 3-7, \"20581\") is not the "
       "catalogue number of line 1 (20580); object skipped"},
      {"negative eccentricity", patched(6, 27, "-002923"), withoutHst,
       "ERROR: line 6: line 2: the eccentricity (columns 27-33, \"-002923\") is outside 0-1; "
       "object skipped"},
      {"inclination 200 deg", patched(6, 9, "200.4705"), withoutHst,
       "ERROR: line 6: line 2: the inclination (columns 9-16, \"200.4705\") is outside 0-180 "
       "deg; object skipped"},
      {"day 400", patched(5, 21, "400"), withoutHst,
       "ERROR: line 5: line 1: the epoch day (columns 21-32, \"400.32952494\") is not a day of "
       "the year; object skipped"},
      {"wrong checksum", patched(5, 69, "5"), all,
       "WARNING: line 5: checksum column 69 holds '5', the line sums to 0"},
  };
  for (const Case& c : cases) {
    {
      std::ofstream out(path("damaged.txt"));
      for (const std::string& line : c.lines) out << line << "\n";
    }
    std::vector<TYPE_TLE> records;
    const int count = TLE_readFile(4, records, path("damaged.txt"));
    std::vector<int> numbers;
    for (int i = 0; i < count; ++i) numbers.push_back(records[i].catalogueNumber);
    EXPECT_EQ(numbers, c.numbers) << c.damage;
    const std::string console = take();
    if (c.message.empty()) {
      // Undamaged lines and a blank line must give no message about the file at all.
      EXPECT_EQ(console.find("TLE file"), std::string::npos) << c.damage << "\n" << console;
    } else {
      const std::string prefix = c.message.substr(0, c.message.find(' ') + 1);
      const std::string expected =
          prefix + "TLE file " + path("damaged.txt") + ", " + c.message.substr(prefix.size());
      // The newline put before both texts makes the message match only at the start of a console
      // line, the first line included.
      EXPECT_NE(("\n" + console).find("\n" + expected), std::string::npos)
          << c.damage << "\n" << console;
    }
  }

  // Every line 2 cut short: nothing is read.
  {
    std::ofstream out(path("damaged.txt"));
    for (std::size_t k = 0; k < intact.size(); ++k)
      out << (k % 3 == 2 ? intact[k].substr(0, 50) : intact[k]) << "\n";
  }
  std::vector<TYPE_TLE> records;
  EXPECT_EQ(TLE_readFile(4, records, path("damaged.txt")), 0);
  take();
}

// A catalogue of element lines alone (the two-line form) is read whole, with
// one warning for all its sets rather than one for each.
TEST_F(TleFileTest, ATwoLineCatalogueIsReadWithOneWarning) {
  {
    std::ofstream out(path("two-line.txt"));
    for (int k = 0; k < 3; ++k) out << kIss1 << "\n" << kIss2 << "\n";
  }
  std::vector<TYPE_TLE> records;
  // Exactly as many objects are asked for as the file holds, so the warning about insufficient
  // data does not mix with the one expected below.
  EXPECT_EQ(TLE_readFile(3, records, path("two-line.txt")), 3);
  EXPECT_EQ(records[2].catalogueNumber, 25544);
  EXPECT_EQ(records[2].name, "");
  EXPECT_EQ(take(), "WARNING: TLE file " + path("two-line.txt") +
                        ": 3 element sets without a name line before them, the first at line 1; "
                        "read without names\n");
}

// The whole catalogue with one line taken out loses that line's object.
TEST_F(TleFileTest, TheCatalogueWithOneLineMissingLosesOneObject) {
  const std::string catalogue = "files/input/tle_20240410.txt";
  if (!std::filesystem::exists(catalogue)) GTEST_SKIP() << "catalogue not set up (scripts/setup)";
  std::vector<TYPE_TLE> records;
  // The limit is far above the size of the catalogue, so the whole file is read. The shortage
  // warning this brings is not an ERROR and passes the next check.
  const int whole = TLE_readFile(100000, records, catalogue);
  EXPECT_EQ(take().find("ERROR"), std::string::npos);
  ASSERT_GT(whole, 20000);
  for (int missing : {30002, 61042}) {  // a line 1, a name line
    {
      std::ifstream in(catalogue);
      std::ofstream out(path("cut.txt"));
      std::string line;
      for (int k = 1; std::getline(in, line); ++k)
        if (k != missing) out << line << "\n";
    }
    const int read = TLE_readFile(100000, records, path("cut.txt"));
    EXPECT_EQ(read, whole - (missing % 3 == 1 ? 0 : 1)) << missing;
    take();
  }
}

// The mantissa has one digit before the point and carries the sign: -350 = -3.5 * 10^2. The
// element-line fields use a leading point instead, so their power is one higher. Zero has no such
// form and gives mantissa 0 with power 0.
TEST(TleRecord, SplitMantissa) {
  struct Case {
    double x, mantissa;
    int power;
  };
  for (const Case& c : {Case{0.0, 0.0, 0}, Case{1.027e-4, 1.027, -4}, Case{-350.0, -3.5, 2},
                        Case{1.0, 1.0, 0}}) {
    double m;
    int p;
    TLE_splitMantissa(c.x, m, p);
    EXPECT_NEAR(m, c.mantissa, 1e-12);
    EXPECT_EQ(p, c.power);
  }
}

}  // namespace
}  // namespace astro

namespace astro {
namespace {

// The catalogue the set-up writes from rtklib's (20,348 objects in
// three-line form, with '+' signs and leading zeros in some fields).
TEST(TleCatalogue, TheWholeCatalogueReads) {
  const std::string file = "files/input/tle_20240410.txt";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "catalogue not set up (scripts/setup)";
  std::ostringstream console;
  // This test has no console fixture, so it redirects the console itself. The stream is local and
  // has to be detached before the test returns, or the console would keep a pointer to a destroyed
  // object.
  setConsole(&console);
  std::vector<TYPE_TLE> records;
  // Asking for more objects than the file holds brings out the shortage message, whose count is
  // checked at the end.
  const int count = TLE_readFile(30000, records, file);
  setConsole(nullptr);
  EXPECT_EQ(count, 20348);
  // The name line is kept as it stands, with its leading "0 ".
  EXPECT_EQ(records[0].name, "0 VANGUARD 1");
  EXPECT_EQ(records[0].catalogueNumber, 5);
  // The factor is 2 pi / 1440^2, from revolutions per day squared to radians per minute squared.
  EXPECT_EQ(records[1].ndot, 0.00000387 * 3.0300855069346002e-6);
  EXPECT_EQ(records[1].inclination, 32.8630 * 0.017453292519943295);
  EXPECT_NE(console.str().find("Objects number in file is 20348 , while need  30000"),
            std::string::npos);
}

}  // namespace
}  // namespace astro

#include "core/textio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace astro {
namespace {

// Each golden string below is what gfortran writes for the same format and value.
struct WriteCase {
  const char* format;
  FormatArg value;
  const char* expected;
};

TEST(TextioWrite, MatchesGfortranFieldByField) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<WriteCase> cases = {
      {"(F5.2)", 0.125, " 0.12"},  // an exact tie goes to even
      {"(F5.2)", 0.375, " 0.38"},
      {"(F3.0)", 2.5, " 2."},
      {"(F3.0)", 0.5, " 0."},
      {"(F4.3)", 0.5, ".500"},  // the zero goes when the field is too narrow
      {"(F5.3)", 0.5, "0.500"},
      {"(F7.6)", 0.1, ".100000"},
      {"(F6.3)", -0.0001, "-0.000"},  // a negative value rounded to zero keeps its sign
      {"(F6.3)", -0.0, "-0.000"},
      {"(F5.3)", -0.0001, "-.000"},
      {"(F4.3)", -0.0001, "****"},
      {"(F0.3)", -0.0001, "-.000"},
      {"(F0.3)", 0.5, ".500"},
      {"(F0.0)", 0.4, "0."},
      {"(F0.0)", 12.6, "13."},
      {"(F3.1)", -0.5, "-.5"},
      {"(F5.1)", 1234.5, "*****"},
      {"(F6.1)", 1234.5, "1234.5"},
      {"(F8.3)", 1e300, "********"},
      {"(F0.2)", 0.0, ".00"},
      {"(F0.2)", -0.001, "-.00"},
      {"(F3.0)", 0.0, " 0."},
      {"(F1.0)", 0.0, "*"},
      {"(F2.0)", -0.0, "**"},
      {"(F8.2)", -5.0e-3, "   -0.01"},
      {"(F8.0)", -0.4, "     -0."},
      {"(ES20.10)", 1e100, "    1.0000000000+100"},  // three exponent digits drop the letter
      {"(E12.4)", 1e100, "  0.1000+101"},
      {"(E12.4)", 1e-100, "  0.1000E-99"},
      {"(E12.4)", 0.0, "  0.0000E+00"},
      {"(E12.4)", -0.0, " -0.0000E+00"},
      {"(ES12.4)", 0.0, "  0.0000E+00"},
      {"(E9.4)", 1.5, ".1500E+01"},
      {"(E10.4)", 1.5, "0.1500E+01"},
      {"(E10.4)", -1.5, "-.1500E+01"},
      {"(E12.4E3)", 1.5, " 0.1500E+001"},
      {"(E12.4E1)", 1.5e10, "************"},
      {"(E12.4E1)", 1.5e5, "   0.1500E+6"},
      {"(D12.4)", 1.5e5, "  0.1500D+06"},
      {"(ES12.4)", 9.99996e5, "  1.0000E+06"},
      {"(E12.4)", 9.99996e5, "  0.1000E+07"},
      {"(E12.4)", 1e300, "  0.1000+301"},
      {"(E8.1)", 0.05, " 0.5E-01"},
      {"(E6.1)", 0.05, ".5E-01"},
      {"(E10.3)", 0.9995, " 0.100E+01"},
      {"(ES10.3)", -1e-310, "-1.000-310"},
      {"(E10.3E4)", 1e100, ".100E+0101"},
      {"(ES12.0)", 1.5, "      2.E+00"},
      {"(1PE12.3)", 1.5, "   1.500E+00"},
      {"(G12.4)", 1.5, "   1.500    "},
      {"(G12.4)", 1.5e5, "  0.1500E+06"},
      {"(G12.4)", 0.05, "  0.5000E-01"},
      {"(G12.4)", 0.0, "   0.000    "},
      {"(G6.1)", 0.95, "1.    "},  // the range bounds are compared in binary
      {"(G7.2)", 0.995, "1.0    "},
      {"(G15.6)", 1e-05, "   0.100000E-04"},
      {"(G10.3E3)", 1e+22, "0.100E+023"},
      {"(EN8.1)", 9.995, "10.0E+00"},
      {"(EN10.1)", 0.09999, " 100.0E-03"},
      {"(EN12.3)", 123456.789, " 123.457E+03"},
      {"(-1PE12.4)", 123456.789, "  0.0123E+07"},
      {"(2PE12.4)", 123456.789, "  12.346E+04"},
      {"(1PF10.3)", 123456.789, "**********"},
      {"(-2PF10.3)", 123456.789, "  1234.568"},
      {"(F0.5)", -98765.4321, "-98765.43210"},
      {"(E13.5)", 5e-324, "  0.49407-323"},
      {"(F13.7)", 5e-324, "    0.0000000"},
      {"(ES13.5)", 1.7976931348623157e+308, "  1.79769+308"},
      {"(F9.3)", inf, " Infinity"},
      {"(F9.3)", -inf, "-Infinity"},
      {"(F5.3)", -inf, " -Inf"},
      {"(F3.3)", inf, "Inf"},
      {"(F9.3)", std::nan(""), "      NaN"},
      {"(I3.3)", 7, "007"},
      {"(I3.3)", -7, "***"},
      {"(I4.3)", -7, "-007"},
      {"(I3)", 1234, "***"},
      {"(I0)", -1234, "-1234"},
      {"(I3.0)", 0, "   "},
      {"(I5)", std::numeric_limits<int>::min(), "*****"},
      {"(A3)", "ab", " ab"},
      {"(A3)", "abcdef", "abc"},
      {"(A)", "", ""},
      {"(L3)", true, "  T"},
  };
  for (const WriteCase& c : cases) {
    EXPECT_EQ(formatRecord(c.format, {c.value}), c.expected) << c.format;
  }
}

TEST(TextioWrite, EditDescriptorFunctions) {
  EXPECT_EQ(formatI(42, 5), "   42");
  EXPECT_EQ(formatI(std::numeric_limits<long long>::min(), 0), "-9223372036854775808");
  EXPECT_EQ(formatF(3.14159, 8, 3), "   3.142");
  EXPECT_EQ(formatE(1.5e5, 12, 4), "  0.1500E+06");
  EXPECT_EQ(formatD(1.5e5, 12, 4), "  0.1500D+06");
  EXPECT_EQ(formatES(1e100, 20, 10), "    1.0000000000+100");
  EXPECT_EQ(formatA("ab", 3), " ab");
  EXPECT_EQ(formatL(false, 2), " F");
}

struct RecordCase {
  const char* format;
  std::vector<FormatArg> values;
  const char* expected;
};

TEST(TextioWrite, FormatsWithGroupsAndReversion) {
  const std::vector<RecordCase> cases = {
      {"(A,5X)", {"ab"}, "ab"},  // a trailing skip writes nothing
      {"(A,2(I3,1X),/,F6.2)", {"x", 1, 2}, "x  1   2\n"},
      {"(A,2(I3,1X),/,F6.2)", {"x", 1, 2, 3.5, 4, 5, 6.5}, "x  1   2\n  3.50\n  4   5\n  6.50"},
      {"(I2,2(1X,I2),(1X,F5.1))", {1, 2, 3, 4.0, 5.0, 6.0}, " 1  2  3   4.0\n   5.0\n   6.0"},
      {"(I2,2(1X,2(I2,':')))", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
       " 1  2: 3:  4: 5:\n  6: 7:  8: 9:\n 10:"},
      {"('a=',I2,' b=',I2)", {1}, "a= 1 b="},  // literals up to the first idle descriptor
      {"(A,T5,A,TL2,A,TR2,A)", {"abcdefgh", "X", "Y", "Z"}, "abcYXfZh"},
      {"(A,T15,A)", {"ab", "cd"}, "ab            cd"},
      {"(' - Error code: ',I0)", {4005}, " - Error code: 4005"},
      {"(1X,A)", {"text"}, " text"},
      {"(3(1X,F8.3))", {1.0, -2.5, 1e6}, "    1.000   -2.500 ********"},
      {"(2X,I5,2X,F10.3)", {12, 3.25}, "     12       3.250"},
      {"('It''s \"quoted\"')", {}, "It's \"quoted\""},
      {"(\"say \"\"hi\"\"\")", {}, "say \"hi\""},
      {"2x i3 f6.1", {7, 2.25}, "    7   2.2"},
      {"(i3/i3)", {1, 2}, "  1\n  2"},
      {"('title')", {1, 2}, "title"},  // no data descriptor: values left over end the output
      {"(I3,('x'))", {1, 2}, "  1x"},
      {"(3HabcI2)", {5}, "abc 5"},
      {"(I3)", {"abc"}, "***"},        // a text through a numeric descriptor
      {"(F10.3,(", {1.0, 2}, " 1.0 2"},  // a format that does not parse: free form
      {"(1000000(I3))", {5}, "  5"},
      // Repeats that multiply past any real format are refused, not walked.
      {"(1000000(1000000('a')))", {5}, " 5"},
      // The most decimals a format takes: a range search no longer than a
      // double's exponent range.
      {"(G10.1000000)", {1.5}, "**********"},
  };
  for (const RecordCase& c : cases) {
    EXPECT_EQ(formatRecord(c.format, c.values), c.expected) << c.format;
  }
}

TEST(TextioWrite, ConsoleAndFreeFormat) {
  std::ostringstream out;
  setConsole(&out);
  printLine("hello");
  printFormatted("(I3)", {5});
  printFree({"Value:", 5, 1.5, "a", "b", true, 0.1, 1e100, -2.0, 1e-7});
  printFormatted("(5A,F6.2,2A,$)", {"load", "[", "#", "-", "] ", 50.0, "%", "\r"});
  setConsole(nullptr);
  EXPECT_EQ(out.str(),
            "hello\n  5\n Value: 5 1.5 ab T 0.1 1.0E+100 -2.0 1.0E-07\nload[#-]  50.00%\r");
}

// The reads below and their results follow what gfortran's list-directed
// READ does with the same lines.
TEST(TextioRead, ListReaderMatchesGfortran) {
  ListReader reader(
      "1,\n"
      ",2\n"
      "1 , , 3\n"
      ", 5 ,\n"
      "1 .5 1.\n"
      "1e3,+1.0E-03 1.5D3\n"
      "1q3 1.5+3 -0.0d0\n"
      "ab/cd ef\n"
      "\"a,b c\" 'x''y'\n"
      ".true. f\n"
      "12abc\n"
      "1.5\n"
      "2*4 9\n"
      "3*\n"
      "1 2\n");
  int a = 0, b = 0, c = 0;
  const auto ints = [&](ReadStatus expected, std::vector<int> values) {
    a = b = c = -1;
    EXPECT_EQ(reader.read({a, b, c}), expected);
    EXPECT_EQ((std::vector<int>{a, b, c}), values);
  };
  ints(ReadStatus::Ok, {1, -1, 2});  // a comma at the line end, then a null value
  ints(ReadStatus::Ok, {1, -1, 3});
  ints(ReadStatus::Ok, {-1, 5, 1});  // spans two lines and drops the rest of the last
  double x = 0, y = 0, z = 0;
  ASSERT_EQ(reader.read({x, y, z}), ReadStatus::Ok);
  EXPECT_EQ((std::vector<double>{x, y, z}), (std::vector<double>{1000.0, 1e-3, 1500.0}));
  ASSERT_EQ(reader.read({x, y, z}), ReadStatus::Ok);
  EXPECT_EQ((std::vector<double>{x, y}), (std::vector<double>{1000.0, 1500.0}));
  EXPECT_TRUE(z == 0.0 && std::signbit(z));
  std::string s = "-", t = "-";
  ASSERT_EQ(reader.read({s, t}), ReadStatus::Ok);
  EXPECT_EQ(s + "|" + t, "ab|-");  // the slash ends an unquoted text and the read
  ASSERT_EQ(reader.read({s, t}), ReadStatus::Ok);
  EXPECT_EQ(s + "|" + t, "a,b c|x'y");
  bool p = false, q = true;
  ASSERT_EQ(reader.read({p, q}), ReadStatus::Ok);
  EXPECT_TRUE(p);
  EXPECT_FALSE(q);
  EXPECT_EQ(reader.read({p}), ReadStatus::BadValue);  // "12abc"
  EXPECT_EQ(reader.read({a}), ReadStatus::BadValue);  // "1.5" is not an integer
  ints(ReadStatus::Ok, {4, 4, 9});
  x = -1;
  ASSERT_EQ(reader.read({x}), ReadStatus::Ok);  // "3*": null values
  EXPECT_EQ(x, -1);
  ints(ReadStatus::EndOfFile, {1, 2, -1});  // the file ends in the middle of the list
  EXPECT_EQ(reader.read({a}), ReadStatus::EndOfFile);
}

TEST(TextioRead, ListReaderOverAStream) {
  std::istringstream in("header line\r\n1.5\t2.5\r\n3.5,'q'\r\n");
  ListReader reader(in);
  EXPECT_TRUE(reader.skipLine());
  std::vector<double> values(3);
  ASSERT_EQ(reader.readArray(values), ReadStatus::Ok);
  EXPECT_EQ(values, (std::vector<double>{1.5, 2.5, 3.5}));
  EXPECT_FALSE(reader.skipLine());
  double quoted = 0;
  ListReader texts("'1.5'\n");
  EXPECT_EQ(texts.read({quoted}), ReadStatus::BadValue);  // a quoted text is not a number
  std::string joined;
  int count = 0;
  ListReader spanning("'ab\ncd' 5\n\t 'x y',\t7 8\n");  // gfortran reads "abcd", 5 then "x y", 7
  ASSERT_EQ(spanning.read({joined, count}), ReadStatus::Ok);
  EXPECT_EQ(joined + "|" + std::to_string(count), "abcd|5");
  ASSERT_EQ(spanning.read({joined, count}), ReadStatus::Ok);
  EXPECT_EQ(joined + "|" + std::to_string(count), "x y|7");
  ListReader empty("");
  EXPECT_EQ(empty.read({quoted}), ReadStatus::EndOfFile);
  std::string line;
  std::istringstream lines("a\r\nb");
  EXPECT_TRUE(readTextLine(lines, line));
  EXPECT_EQ(line, "a");
  EXPECT_TRUE(readTextLine(lines, line));
  EXPECT_EQ(line, "b");
  EXPECT_FALSE(readTextLine(lines, line));
}

// Fixed-column reads of one real or integer; each result is gfortran's.
TEST(TextioRead, FixedColumnFieldsMatchGfortran) {
  struct RealCase {
    const char* format;
    const char* record;
    double expected;  // NaN: a bad value
  };
  const double bad = std::nan("");
  const std::vector<RealCase> reals = {
      {"(F10.3)", "     12345", 12.345},  // implied decimals
      {"(F10.3)", "   12.345 ", 12.345},  // an explicit point overrides them
      {"(F10.3)", "          ", 0.0},    // a blank field
      {"(F10.3)", "", 0.0},              // a short record is padded with blanks
      {"(F10.3)", "1 2 3 4 5", 12.345},  // blanks ignored
      {"(F10.3)", "  1.5e2", 150.0},
      {"(F10.3)", "  1.5D2", 150.0},
      {"(F10.3)", "  1.5+2", 150.0},
      {"(F10.3)", " 15-2", 1.5e-4},
      {"(F10.3)", "  -.5", -0.5},
      {"(F10.3)", "  +7", 0.007},
      {"(F10.3)", "   -", 0.0},
      {"(F10.3)", " 1.5 e 2", 150.0},
      {"(E10.3)", "   1234E2 ", 123.4},
      {"(D10.3)", " 1.5d-3", 1.5e-3},
      {"(F5.2)", "12345678", 123.45},
      {"(BZ,F6.2)", "  1 5 ", 10.5},
      {"(2X,F5.1)", "xx 123", 12.3},
      {"(T3,F4.1)", "ab1234", 123.4},
      {"(2PF10.3)", "   12345", 0.12345},
      {"(F10.3)", "  1.2.3", bad},
      {"(F10.3)", "  abc", bad},
      {"(F10.3)", "  1e", bad},
      {"(F10.3)", "1.5,", bad},
      {"(E10.3)", "  1.5E+-3", bad},
  };
  for (const RealCase& c : reals) {
    double value = -7;
    const ReadStatus status = readFormatted(c.record, c.format, {value});
    if (std::isnan(c.expected)) {
      EXPECT_EQ(status, ReadStatus::BadValue) << c.format << " [" << c.record << "]";
    } else {
      EXPECT_EQ(status, ReadStatus::Ok) << c.format << " [" << c.record << "]";
      EXPECT_EQ(value, c.expected) << c.format << " [" << c.record << "]";
    }
  }
  struct IntCase {
    const char* format;
    const char* record;
    int expected;  // -999: a bad value
  };
  const std::vector<IntCase> ints = {
      {"(I5)", "   42", 42},   {"(I5)", "  -42", -42}, {"(I5)", "     ", 0},      {"(I5)", "4 2", 42},
      {"(I5)", " +12", 12},    {"(I3)", "12345", 123}, {"(1X,I4)", "912345", 1234}, {"(I5)", "  1.5", -999},
      {"(I5)", " 12x", -999},  {"(I5)", "  -  ", -999}, {"(I12)", " 12345678901", -999},
      {"(I5)", "  +-3", -999}, {"(I5)", " --3", -999},
  };
  for (const IntCase& c : ints) {
    int value = -7;
    const ReadStatus status = readFormatted(c.record, c.format, {value});
    if (c.expected == -999) {
      EXPECT_EQ(status, ReadStatus::BadValue) << c.format << " [" << c.record << "]";
    } else {
      EXPECT_EQ(status, ReadStatus::Ok) << c.format << " [" << c.record << "]";
      EXPECT_EQ(value, c.expected) << c.format << " [" << c.record << "]";
    }
  }
}

TEST(TextioRead, FixedColumnRecords) {
  int i = -1;
  double x = -1;
  std::string name;
  bool flag = false;
  ASSERT_EQ(readFormatted("   42     12345 ABCD     .T", "(I5,F10.3,1X,A8,L3)", {i, x, name, flag}),
            ReadStatus::Ok);
  EXPECT_EQ(i, 42);
  EXPECT_EQ(x, 12.345);
  EXPECT_EQ(name, "ABCD");  // without its trailing blanks
  EXPECT_TRUE(flag);
  ASSERT_EQ(readFormatted("  7 rest of it", "(I3,A)", {i, name}), ReadStatus::Ok);
  EXPECT_EQ(name, " rest of it");
  EXPECT_EQ(readFormatted("1 2", "(I2/I2)", {i, i}), ReadStatus::EndOfFile);  // needs a second record
  EXPECT_EQ(readFormatted("1 2", "(I2,I2", {i}), ReadStatus::BadValue);     // not a format
  EXPECT_EQ(readFormatted("1 2", "(1000000(1000000(1X)),I2)", {i}), ReadStatus::BadValue);
  EXPECT_EQ(readFormatted("abc", "(I3)", {name}), ReadStatus::Ok);          // a text takes any field
  EXPECT_EQ(readFormatted("1.5", "(F3.1)", {i}), ReadStatus::BadValue);     // a real field into an integer
}

// A resolved layout reads every record as the general reader does with the
// same format, the fast conversions included (and the fields it hands back).
TEST(TextioRead, ResolvedLayoutReadsAsTheGeneralReader) {
  const char* const eopFormat = "(3(I4),I7,2(F11.6),2(F12.7))";
  const std::vector<std::pair<const char*, const char*>> cases = {
      {eopFormat, "2017   1   1  57754   0.080406   0.263110   0.5912977"},
      {eopFormat, "2017   1   1  57754  -0.080406  +0.263110  -.5912977"},
      {eopFormat,
       "2017   1   1  57754   80406      1.5E-03    5.912977D-1"},  // implied decimals, D
      {eopFormat,
       "2017   1   1  57754   0.08 406        NaN   1.0e400"},  // blank inside, NaN, overflow
      {eopFormat, "2017   1   1  5x754   0.080406   0.263110   0.5912977"},
      {eopFormat, "2022  11  30  5"},  // short record
      {eopFormat, "                 -   0.0        1.-3"},
      {eopFormat, "99999999999999999999"},
      {"(1X,I4,2(1X,I1),2X,I2)", " 2017 1 1  37"},
      // Up to 15 digits convert exactly through one division; more, and
      // exponents, through the standard conversion.
      {"(3I4,I7,2F20.6,F25.6)",
       "   1   2   3      4 123456789012.345 0.12345678901234567 9007199254740993.0"},
      {"(3I4,I7,2F20.6,F25.6)",
       "   1   2   3     -4 -1.00000000000001    1.5e-310         -0.000000000000000001"},
      {"(T5,I3,TL3,I3,F5.0)", "    123  1.5"},  // a backward tab: the general reader alone
      {"(2X,BZ,I4,F6.2)", "   1 2  1 5 "},
  };
  for (const auto& [format, record] : cases) {
    SCOPED_TRACE(std::string(format) + " | " + record);
    int a = -1, b = -1, c = -1, d = -1, a2 = -1, b2 = -1, c2 = -1, d2 = -1;
    double x = -1, y = -1, z = -1, x2 = -1, y2 = -1, z2 = -1;
    const RecordLayout layout(format);
    ASSERT_TRUE(layout.valid());
    const ReadStatus fast = layout.read(record, {a, b, c, d, x, y, z});
    const ReadStatus general = readFormatted(record, format, {a2, b2, c2, d2, x2, y2, z2});
    EXPECT_EQ(fast, general);
    EXPECT_EQ(std::vector<int>({a, b, c, d}), std::vector<int>({a2, b2, c2, d2}));
    for (const auto& [u, v] : {std::pair{x, x2}, {y, y2}, {z, z2}}) {
      EXPECT_TRUE(u == v || (std::isnan(u) && std::isnan(v))) << u << " " << v;
      EXPECT_EQ(std::signbit(u), std::signbit(v));
    }
  }
  const RecordLayout eop(eopFormat);
  ASSERT_EQ(eop.fieldCount(), 8u);
  EXPECT_EQ(eop.fieldText("2017   1   1  57754   0.080406", 4), "   0.080406");
  EXPECT_EQ(eop.fieldText("2017   1   1  57754   0.0804", 4), "   0.0804");
  EXPECT_EQ(eop.fieldText("2017   1   1", 4), "");
  EXPECT_EQ(eop.fieldEnd(6), 53u);
  // Blank items, through the fast conversions and through the general reader.
  int i1, i2, i3, i4;
  double r1, r2, r3;
  unsigned blanks = 0;
  EXPECT_EQ(eop.read("2017       1  57754   0.1", {i1, i2, i3, i4, r1, r2, r3}, &blanks),
            ReadStatus::Ok);
  EXPECT_EQ(blanks, 0b1100010u);
  EXPECT_EQ(eop.read("2017  \t    1  57754   0 1", {i1, i2, i3, i4, r1, r2, r3}, &blanks),
            ReadStatus::Ok);
  EXPECT_EQ(blanks, 0b1100010u);
  EXPECT_EQ(r1, 1.0e-6);  // blanks inside are ignored: "01" with six implied decimals
  EXPECT_FALSE(RecordLayout("(I3").valid());
  // A format from a file header that repeats without end is resolved no
  // further than any record reaches.
  const RecordLayout endless("(9999999(I1))");
  ASSERT_TRUE(endless.valid());
  EXPECT_LE(endless.fieldCount(), 1000u);
  EXPECT_EQ(endless.read("12", {i1, i2}), ReadStatus::Ok);
  EXPECT_EQ(i1 * 10 + i2, 12);
  const RecordLayout blanksOnly("(1000(1000(1X)),I1)");
  EXPECT_EQ(blanksOnly.fieldCount(), 0u);
}

}  // namespace
}  // namespace astro

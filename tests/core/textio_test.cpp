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
  setConsole(nullptr);
  EXPECT_EQ(out.str(), "hello\n  5\n Value: 5 1.5 ab T 0.1 1.0E+100 -2.0 1.0E-07\n");
}

TEST(TextioRead, ListReaderValues) {
  ListReader reader(
      "1, 2.5 'it''s' T\n"
      "3*7 ,, 1.5D3 .false.\n"
      "4 5 / 6\n"
      "+1.0E-03 .5 1. 1e3\n"
      "2*\n"
      "x y\n");
  int i = 0;
  double x = 0;
  std::string text;
  bool flag = false;
  ASSERT_EQ(reader.read({i, x, text, flag}), ReadStatus::Ok);
  EXPECT_EQ(i, 1);
  EXPECT_EQ(x, 2.5);
  EXPECT_EQ(text, "it's");
  EXPECT_TRUE(flag);
  int a = 0, b = 0, c = 0, d = -1;
  double e = 0;
  ASSERT_EQ(reader.read({a, b, c, d, e, flag}), ReadStatus::Ok);
  EXPECT_EQ(a, 7);
  EXPECT_EQ(b, 7);
  EXPECT_EQ(c, 7);
  EXPECT_EQ(d, -1);  // null value leaves the target unchanged
  EXPECT_EQ(e, 1500.0);
  EXPECT_FALSE(flag);
  int p = 0, q = 0, r = -9;
  ASSERT_EQ(reader.read({p, q, r}), ReadStatus::Ok);
  EXPECT_EQ(p, 4);
  EXPECT_EQ(q, 5);
  EXPECT_EQ(r, -9);  // after the slash
  std::vector<double> values(4);
  ASSERT_EQ(reader.readArray(values), ReadStatus::Ok);
  EXPECT_EQ(values, (std::vector<double>{1e-3, 0.5, 1.0, 1000.0}));
  double u = 8, v = 9;
  ASSERT_EQ(reader.read({u, v}), ReadStatus::Ok);
  EXPECT_EQ(u, 8);
  EXPECT_EQ(v, 9);
  std::string s1, s2;
  ASSERT_EQ(reader.read({s1, s2}), ReadStatus::Ok);
  EXPECT_EQ(s1 + s2, "xy");
  EXPECT_EQ(reader.read({i}), ReadStatus::EndOfFile);
}

TEST(TextioRead, ListReaderSpansLinesAndTellsEndFromBadValue) {
  std::istringstream in("header line\r\n1 2\r\n3 4 5\r\n1.5\n");
  ListReader reader(in);
  EXPECT_TRUE(reader.skipLine());
  int a = 0, b = 0, c = 0;
  ASSERT_EQ(reader.read({a, b, c}), ReadStatus::Ok);
  EXPECT_EQ(a + b * 10 + c * 100, 321);
  int d = 0;
  EXPECT_EQ(reader.read({d}), ReadStatus::BadValue);  // "1.5" is not an integer
  EXPECT_EQ(reader.read({d}), ReadStatus::EndOfFile);

  ListReader midway("1 2\n");
  EXPECT_EQ(midway.read({a, b, c}), ReadStatus::EndOfFile);
}

TEST(TextioRead, FixedColumns) {
  int i = -1;
  double x = -1, y = -1;
  std::string name;
  ASSERT_EQ(readFormatted("   42     12345 ABCD", "(I5,F10.3,1X,A4)", {i, x, name}), ReadStatus::Ok);
  EXPECT_EQ(i, 42);
  EXPECT_EQ(x, 12.345);
  EXPECT_EQ(name, "ABCD");
  ASSERT_EQ(readFormatted("     1.5e2  1 2", "(2X,F8.3,I5)", {x, i}), ReadStatus::Ok);
  EXPECT_EQ(x, 150.0);
  EXPECT_EQ(i, 12);  // embedded blanks ignored
  ASSERT_EQ(readFormatted("12", "(I5,F5.2,T1,F2.1)", {i, x, y}), ReadStatus::Ok);
  EXPECT_EQ(i, 12);
  EXPECT_EQ(x, 0.0);  // short record: blank field
  EXPECT_EQ(y, 1.2);
  EXPECT_EQ(readFormatted("  1.5", "(I5)", {i}), ReadStatus::BadValue);
  EXPECT_EQ(readFormatted(" 1.5D3", "(D6.1)", {x}), ReadStatus::Ok);
  EXPECT_EQ(x, 1500.0);
}

}  // namespace
}  // namespace astro

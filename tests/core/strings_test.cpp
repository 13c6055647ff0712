#include "core/strings.h"

#include <gtest/gtest.h>

#include <climits>
#include <sstream>
#include <string>
#include <vector>

#include "core/errorheap.h"
#include "core/textio.h"
#include "tests/core/console_capture.h"

namespace astro {
namespace {

class StringsTest : public ConsoleTest {};

TEST_F(StringsTest, IntToStringGivesExactlyTheDigits) {
  const struct {
    int value;
    const char* text;
  } cases[] = {{0, "0"},          {7, "7"},
               {1000, "1000"},    {-45, "-45"},
               {999999999, "999999999"},
               {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"}};
  for (const auto& c : cases) EXPECT_EQ(intToString(c.value), c.text) << c.value;
}

TEST_F(StringsTest, IntToStringWidthPadsOrCutsToTheWidth) {
  EXPECT_EQ(intToStringWidth(42, "(I5.5)", 5), "00042");
  EXPECT_EQ(intToStringWidth(42, "(I3)", 6), " 42   ");
  EXPECT_EQ(intToStringWidth(12345, "(I5)", 3), "123");
  EXPECT_EQ(intToStringWidth(42, "(I3)", -2), "");
}

TEST_F(StringsTest, RealToString) {
  const struct {
    double value;
    int decimals;
    const char* text;
  } cases[] = {
      {12.5, 6, "12.500000"},
      {12.5, 2, "12.50"},
      {0.5, 6, "0.500000"},
      {1.0e-16, 6, "0.000000"},
      {0.0, 6, "0.000000"},
      {0.1, 6, ".100000"},
      {0.05, 6, ".050000"},
      // At and below 0.01 the field used to be too narrow (asterisks).
      {0.01, 6, ".010000"},
      {0.0099999999, 6, ".010000"},
      {0.005, 6, ".005000"},
      {1.0e-10, 6, ".000000"},
      // Rounding that carries into a new digit widens the field.
      {9.9999999, 6, "10.000000"},
      {99.999, 2, "100.00"},
      // Negative values: the sign before the text of the magnitude.
      {-12.5, 6, "-12.500000"},
      {-0.5, 3, "-0.500"},
      {-0.05, 6, "-.050000"},
      {123456.789, 2, "123456.79"},
      {3.0, 0, "3."},
      {3.0, -1, "3."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(realToString(c.value, c.decimals), c.text) << c.value << " " << c.decimals;
  EXPECT_EQ(realToString(2.25), "2.250000");
}

TEST_F(StringsTest, CaseInsensitiveComparison) {
  const struct {
    const char* a;
    const char* b;
    bool scpi;
    bool scit;
  } cases[] = {
      {"Abc", "aBC", true, true},  {"abc", "abd", false, false}, {"A", "b", false, false},
      {"a1", "A1", true, true},    {"ab", "ab ", false, true},   {"", "", true, true},
      {"[", "{", false, false},    {"\xC4", "\xE4", false, false}, {" a", "a", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scpi(c.a, c.b), c.scpi) << c.a << "|" << c.b;
    EXPECT_EQ(scit(c.a, c.b), c.scit) << c.a << "|" << c.b;
  }
  EXPECT_EQ(heapDepth(), 0);
}

TEST_F(StringsTest, FsiaFindsFirstOrLastMatch) {
  const std::vector<std::string> list = {"a", "b", "B  "};
  EXPECT_EQ(fsia("B", list), 2);
  EXPECT_EQ(fsia("B", list, "first"), 2);
  EXPECT_EQ(fsia("B", list, "FIRST "), 2);
  EXPECT_EQ(fsia("B", list, "last"), 3);
  EXPECT_EQ(fsia("x", {"a"}), 0);
  EXPECT_EQ(fsia("x", {}), 0);
  EXPECT_EQ(heapDepth(), 0);
}

TEST_F(StringsTest, CaseConversionTouchesOnlyTheLetters) {
  EXPECT_EQ(f2lo("AbC 1  "), "abc 1  ");
  EXPECT_EQ(f2up("x-y"), "X-Y");
  EXPECT_EQ(f2up("\xE4z@[`{"), "\xE4Z@[`{");
  EXPECT_EQ(f2lo("\xC4Z@[`{"), "\xC4z@[`{");

  std::string out5(5, '#');
  loca("ABC", out5);
  EXPECT_EQ(out5, "abc  ");
  locaUpper("x-y", out5);
  EXPECT_EQ(out5, "X-Y  ");
  // A shorter output keeps its length and takes the start of the input.
  std::string out2(2, '#');
  loca("ABCDEF", out2);
  EXPECT_EQ(out2, "ab");
  std::string empty;
  locaUpper("abc", empty);
  EXPECT_EQ(empty, "");
  EXPECT_EQ(heapDepth(), 0);
}

TEST_F(StringsTest, TrimAndCountWords) {
  EXPECT_EQ(trimString("  a b  "), "a b");
  EXPECT_EQ(trimString("   "), "");
  const struct {
    std::string text;
    int words;
  } cases[] = {
      {"  one  two three ", 3},
      {"     ", 0},
      {"", 0},
      {"a\tb c", 2},                     // a TAB is part of a word
      {std::string(1500, 'x'), 1},       // one word longer than any work text
      {"a" + std::string(1200, ' ') + "b", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(countWords(c.text), c.words) << c.text.substr(0, 20);
}

TEST_F(StringsTest, GtwdReadsTheWords) {
  std::vector<std::string> words = {"old"};
  int count = -1;
  gtwd("alpha beta", count, words);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(words, (std::vector<std::string>{"alpha", "beta"}));

  gtwd("   ", count, words);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(words.empty());

  // Commas separate values too; a quoted value loses its quotes.
  gtwd("x,y 'p' q", words);
  EXPECT_EQ(words, (std::vector<std::string>{"x", "y", "p"}));
  EXPECT_EQ(heapDepth(), 0);
  EXPECT_EQ(errorCode(), 0);
}

TEST_F(StringsTest, GtwdRaisesEightOnAFailedRead) {
  std::vector<std::string> words;
  int count = -1;
  gtwd("'a b' c", count, words);  // three words, but only two values
  EXPECT_EQ(errorCode(), 8);
  EXPECT_EQ(count, -1);
  ASSERT_EQ(heapDepth(), 1);
  EXPECT_EQ(heapEntry(1), "gtwd");
}

TEST_F(StringsTest, SrepReplacesEveryOccurrence) {
  const struct {
    const char* text;
    const char* oldText;
    const char* newText;
    const char* result;
  } cases[] = {
      {"a-b-c", "-", "+", "a+b+c"},
      {"abc  ", "x", "y", "abc"},
      {"aXbX", "X", " ", "ab"},
      {"a X", "X", "", "a"},
      {"a b c", " ", "_ ", "a_b_c"},
      // A shorter replacement: the search starts again, and what a
      // replacement brings about is replaced as well.
      {"aabb", "ab", "", ""},
      {"a---b", "--", "-", "a-b"},
      {"xaaabbby", "ab", "", "xy"},
      {"ab cd", "b c", "", "ad"},
      {"ab ab", "ab", " ", ""},
      // As long or longer, searched from the start as long as that ends.
      {"aab", "ab", "ba", "baa"},
      {"aaab", "ab", "bbb", "bbbbbbb"},
      {"abab", "ab", "ba", "bbaa"},
      {"bbba", "ba", "aaab", "aaaaaaaaaaaaaaaaaaaaaaaaaaabbb"},
      // A replacement that holds the searched text would be replaced for
      // ever, and "aab" with "ab" -> "bbaa" would grow without end: the
      // search goes on after each inserted text.
      {"a-b", "-", "--", "a--b"},
      {"xx", "x", "xyx", "xyxxyx"},
      {"aab", "ab", "bbaa", "abbaa"},
      // An empty search text leaves the text as it is.
      {"abc  ", "", "z", "abc"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(srep(c.text, c.oldText, c.newText), c.result) << c.text << "|" << c.oldText;
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(heapDepth(), 0);
}

TEST_F(StringsTest, SrepWarnsOnABlankText) {
  EXPECT_EQ(srep("    ", "a", "b"), "");
  EXPECT_EQ(out.str(), "WARNING[srep]: Input string is empty.\n");
  EXPECT_EQ(errorCode(), 0);
  EXPECT_EQ(heapDepth(), 0);
}

TEST_F(StringsTest, ContainsIgnoreCase) {
  const struct {
    std::string sub;
    std::string text;
    bool contained;
  } cases[] = {
      {"SAT", "My sat-1", true},
      {"abc", "ab", false},
      {"", "xyz", true},
      {"   ", "xyz", true},
      {"1   ", "My sat-1" + std::string(92, ' '), true},
      {"t-1 ", "My sat-1", true},
      {"sat 2", "My sat-1", false},
      {"y s", "MY SAT", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(containsIgnoreCase(c.sub, c.text), c.contained) << c.sub << "|" << c.text;
}

TEST_F(StringsTest, CodesStayOnTheHeapWhileAnErrorIsPending) {
  raiseError(1001);
  EXPECT_TRUE(scit("a", "A"));
  // The comparison's inner routine pops; the outer one returns at once.
  ASSERT_EQ(heapDepth(), 1);
  EXPECT_EQ(heapEntry(1), "scit");
  EXPECT_NE(out.str().find(" >> Emergent abort due to an unexpected error upon check-in!"),
            std::string::npos);
}

TEST_F(StringsTest, FixedWidthRecordsAreCutOrBlankPadded) {
  EXPECT_EQ(fixedWidth("1 25544U", 10), "1 25544U  ");
  EXPECT_EQ(fixedWidth("abcdef", 3), "abc");
  EXPECT_EQ(fixedWidth("", 2), "  ");
  const std::string line = "2 25544  51.6416";
  const struct {
    std::size_t first, last;
    std::string columns;
  } cases[] = {
      {1, 1, "2"},        {3, 7, "25544"}, {9, 16, " 51.6416"}, {15, 18, "16  "},
      {17, 20, "    "},   {30, 29, ""},    {0, 3, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fixedColumns(line, c.first, c.last), c.columns) << c.first << "-" << c.last;
}

}  // namespace
}  // namespace astro

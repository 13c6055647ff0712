/*
 * Exercises sref, which reads "key = value" text into a TYPE_KEYWORDS table, and the look-ups
 * gint, gdbl, gstr and gval, which take typed values back out of it. The tests write a small file
 * into a temporary folder, read it through sref, then compare entries, error code, heap depth and
 * console text. The error code and the captured console text outlast a single call, so a test
 * clears them with resetErrorHeap and take before it looks at the next result.
 */
#include "core/keywords.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/errorheap.h"
#include "core/filedef.h"
#include "tests/core/console_capture.h"

namespace astro {
namespace {

// File units are shared by the whole process, so they are reset on both sides of a test: unit
// numbers and the open-file count then start the same whatever ran before. TearDown undoes things
// in reverse, the units before the base fixture.
class KeywordsTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    resetFileUnits();
  }
  void TearDown() override {
    resetFileUnits();
    ConsoleTest::TearDown();
  }
};

// Fifteen lines that make nine entries: three comment lines and the empty one are skipped, "step"
// falls onto "STEP", and the second loose line falls onto the first, since both are stored under
// the empty key.
const char* const kSample =
    "# settings of a run\n"
    "\n"
    "   * starred comment\n"
    "! bang comment\n"
    "  STEP = 60\n"
    "Name=  orbit one  # kept: no trailing comments\r\n"
    "ratio = 2.5D-1\n"
    "step = 30\n"
    "a loose line\n"
    "another loose line\n"
    "quoted = 'a b' c\n"
    "flag_on = 1\n"
    "flag_off = 0\n"
    "blank =\n"
    "letters = abc\n";

TEST_F(KeywordsTest, ReadsEntriesWithCommentsBlanksAndRepeatedKeys) {
  TempDir dir("keywords");
  TYPE_KEYWORDS table;
  sref(table, std::nullopt, dir.write("run.key", kSample));
  ASSERT_EQ(errorCode(), 0);
  EXPECT_EQ(heapDepth(), 0);
  EXPECT_EQ(openFileCount(), 0);
  // Each warning names the key of the repeating line, hence "step" although the stored spelling is
  // "STEP". The second one, with nothing between the brackets, comes from the loose lines.
  EXPECT_EQ(take(),
            "WARNING[sref]: Duplicate entry (step) will be overridden.\n"
            "WARNING[sref]: Duplicate entry () will be overridden.\n");
  // Fatal on a mismatch, because the loop below indexes nine entries.
  ASSERT_EQ(table.entryCount, 9);
  // A repeated key keeps its first position and spelling and takes the later value: "STEP" stays
  // at index 0 and changes from 60 to 30. Outer blanks and the carriage return are cut from a
  // value, but a "#" inside it is kept.
  const struct {
    const char* key;
    const char* value;
  } expected[] = {{"STEP", "30"},
                  {"Name", "orbit one  # kept: no trailing comments"},
                  {"ratio", "2.5D-1"},
                  {"", "another loose line"},
                  {"quoted", "'a b' c"},
                  {"flag_on", "1"},
                  {"flag_off", "0"},
                  {"blank", ""},
                  {"letters", "abc"}};
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(table.entries[k].key, expected[k].key) << k;
    EXPECT_EQ(table.entries[k].value, expected[k].value) << k;
  }

  // Keys are matched without regard to case, here and in the look-ups below.
  EXPECT_EQ(gint(table, "Step"), 30);
  // The D exponent is Fortran's double-precision form: 2.5D-1 is 2.5 times 0.1. The result 0.25
  // has an exact binary form, so plain equality holds.
  EXPECT_EQ(gdbl(table, "RATIO"), 0.25);
  EXPECT_EQ(gstr(table, "quoted"), "'a b' c");
  // With false only the first item of the value is returned: the quotes delimit "a b" and are
  // dropped, and the trailing c is left out. With true, or no argument, the whole text comes back.
  EXPECT_EQ(gstr(table, "quoted", false), "a b");
  EXPECT_EQ(gstr(table, "name", true), "orbit one  # kept: no trailing comments");
  bool flag = false;
  gval(table, "flag_on", std::nullopt, nullptr, nullptr, nullptr, &flag);
  EXPECT_TRUE(flag);
  // The flag is still true from the look-up before, so false here shows that gval wrote it.
  gval(table, "FLAG_OFF", std::nullopt, nullptr, nullptr, nullptr, &flag);
  EXPECT_FALSE(flag);
  int number = 0;
  gval(table, "step", std::nullopt, &number);
  EXPECT_EQ(number, 30);
  std::string text;
  gval(table, "quoted", false, nullptr, nullptr, &text);
  EXPECT_EQ(text, "a b");
  EXPECT_EQ(errorCode(), 0);
  EXPECT_EQ(heapDepth(), 0);
}

TEST_F(KeywordsTest, FailedLookupsRaiseTheirErrorsAndReturnTheMarks) {
  TempDir dir("keywords");
  TYPE_KEYWORDS table;
  sref(table, std::nullopt, dir.write("run.key", kSample));
  ASSERT_EQ(errorCode(), 0);
  take();
  enum Getter { Int, Double, Text, TextWord, Logical };
  // Code 4025 goes with a key that is not in the table and 8 with a value that cannot be read as
  // asked: "2.5D-1" fails as an integer though gdbl accepts it. The chain lists the routines from
  // the outside in, so "gval>gint." shows that gval gets a logical by way of gint.
  const struct {
    Getter getter;
    const char* key;
    int error;
    const char* chain;
  } cases[] = {
      {Int, "missing", 4025, "gint."},     {Double, "missing", 4025, "gdbl."},
      {Int, "letters", 8, "gint."},        {Double, "letters", 8, "gdbl."},
      {Int, "blank", 8, "gint."},          {Double, "blank", 8, "gdbl."},
      {Int, "ratio", 8, "gint."},          {TextWord, "blank", 8, "gstr."},
      {Text, "missing", 4025, "gstr."},    {Logical, "missing", 4025, "gval>gint."},
      {Logical, "letters", 8, "gval>gint."},
  };
  for (const auto& c : cases) {
    // Without this the code left by the previous case would still be pending and could pass for
    // this one's.
    resetErrorHeap();
    std::string detail;
    switch (c.getter) {
      case Int:
        EXPECT_EQ(gint(table, c.key), 9999) << c.key;
        break;
      case Double:
        EXPECT_EQ(gdbl(table, c.key), 9999.0) << c.key;
        break;
      case Text:
        EXPECT_EQ(gstr(table, c.key), "") << c.key;
        // Of these cases only gstr on an absent key adds the key to the reported message.
        detail = " (missing)";
        break;
      case TextWord:
        EXPECT_EQ(gstr(table, c.key, false), "") << c.key;
        break;
      case Logical: {
        // Starts as true so that the false must come from gval. The mark 9999 that gint returns on
        // failure is not zero, yet it must not turn into true.
        bool flag = true;
        gval(table, c.key, std::nullopt, nullptr, nullptr, nullptr, &flag);
        EXPECT_FALSE(flag) << c.key;
        break;
      }
    }
    EXPECT_EQ(errorCode(), c.error) << c.key;
    buildCallingChain();
    EXPECT_EQ(callingChain(), c.chain) << c.key;
    EXPECT_EQ(errorMessageText(), getErrorMessage(c.error)) << c.key;
    // Drops earlier output so that the search below sees the text of reportErrors alone.
    take();
    reportErrors();
    EXPECT_NE(take().find(" - Error message: " + getErrorMessage(c.error) + detail + "\n"),
              std::string::npos)
        << c.key;
  }
  resetErrorHeap();
  // gval needs exactly one destination: two of them (number and real), or none at all, raise error
  // 12.
  int number = 0;
  double real = 0;
  gval(table, "step", std::nullopt, &number, &real);
  EXPECT_EQ(errorCode(), 12);
  resetErrorHeap();
  gval(table, "step", std::nullopt, nullptr);
  EXPECT_EQ(errorCode(), 12);
  buildCallingChain();
    EXPECT_EQ(callingChain(), "gval.");
}

// An error pending from an unrelated earlier call changes no look-up: the
// values are those of a clean run, the pending code stays what it was (no
// error 5 over it) and no routine code is left behind on the heap.
TEST_F(KeywordsTest, LookUpsWithAnEarlierErrorPendingFindWhatTheyFindWithout) {
  TempDir dir("keywords");
  const std::string file = dir.write("run.key", kSample);
  TYPE_KEYWORDS table;
  sref(table, std::nullopt, file);
  ASSERT_EQ(errorCode(), 0);
  take();
  // The logical starts as the opposite of the answer, so that a value left
  // unset cannot pass for it.
  const auto logical = [&](const char* key, bool flag) {
    gval(table, key, std::nullopt, nullptr, nullptr, nullptr, &flag);
    return flag ? "T" : "F";
  };
  // gval itself follows the protocol: it tests the error code after its call
  // and so returns with its own code on the heap while any error is pending.
  const struct {
    const char* what;
    // Answers are turned into text so that integers, reals and logicals fit one table;
    // std::to_string prints six decimals, which makes 0.25 read "0.250000".
    std::function<std::string()> lookUp;
    std::string expected;
    // "EMPTY!" is the chain when no routine code is on the heap.
    const char* chain;
  } cases[] = {
      {"gint", [&] { return std::to_string(gint(table, "Step")); }, "30", "EMPTY!"},
      {"gdbl", [&] { return std::to_string(gdbl(table, "RATIO")); }, "0.250000", "EMPTY!"},
      {"gstr", [&] { return gstr(table, "quoted"); }, "'a b' c", "EMPTY!"},
      {"gstr word", [&] { return gstr(table, "QUOTED", false); }, "a b", "EMPTY!"},
      {"gval of a stored 1", [&] { return std::string(logical("flag_on", false)); }, "T", "gval."},
      {"gval of a stored 0", [&] { return std::string(logical("flag_off", true)); }, "F", "gval."},
      {"gval integer",
       [&] {
         int number = 0;
         gval(table, "step", std::nullopt, &number);
         return std::to_string(number);
       },
       "30", "gval."},
  };
  for (const auto& c : cases) {
    resetErrorHeap();
    raiseError(2001);
    EXPECT_EQ(c.lookUp(), c.expected) << c.what;
    EXPECT_EQ(errorCode(), 2001) << c.what;
    buildCallingChain();
    EXPECT_EQ(callingChain(), c.chain) << c.what;
  }
  // A reading made while an error is pending (from a unit opened before it)
  // keeps the same entries: the duplicate check matches as it does without.
  resetErrorHeap();
  const FILE opened = newFile(file);
  ASSERT_GE(opened.unit, 0);
  raiseError(2001);
  TYPE_KEYWORDS again;
  sref(again, opened.unit);
  EXPECT_EQ(errorCode(), 2001);
  // Unlike gval, sref takes its own code off the heap even while an error is pending.
  EXPECT_EQ(heapDepth(), 0);
  ASSERT_EQ(again.entryCount, table.entryCount);
  for (int k = 0; k < table.entryCount; ++k) {
    EXPECT_EQ(again.entries[k].key, table.entries[k].key) << k;
    EXPECT_EQ(again.entries[k].value, table.entries[k].value) << k;
  }
  resetErrorHeap();
  take();
}

// An empty value ("," "3*" "/") reads nothing: error 8 and the marks, not 0.
TEST_F(KeywordsTest, EmptyValuesAreNotTakenAsZero) {
  TempDir dir("keywords");
  TYPE_KEYWORDS table;
  // In list-directed reading a comma marks a null value, 3* three of them, and a slash ends the
  // input. Such a read succeeds and leaves its variable unset, so the look-ups must notice that
  // nothing arrived.
  sref(table, std::nullopt, dir.write("empty.key", "comma = ,\nnulls = 3*\nslash = /\n"));
  ASSERT_EQ(errorCode(), 0);
  for (const char* key : {"comma", "nulls", "slash"}) {
    resetErrorHeap();
    EXPECT_EQ(gint(table, key), 9999) << key;
    EXPECT_EQ(errorCode(), 8) << key;
    resetErrorHeap();
    EXPECT_EQ(gdbl(table, key), 9999.0) << key;
    EXPECT_EQ(errorCode(), 8) << key;
    resetErrorHeap();
    EXPECT_EQ(gstr(table, key, false), "") << key;
    EXPECT_EQ(errorCode(), 8) << key;
    resetErrorHeap();
    bool flag = true;
    gval(table, key, std::nullopt, nullptr, nullptr, nullptr, &flag);
    EXPECT_FALSE(flag) << key;
  }
  resetErrorHeap();
  take();
}

TEST_F(KeywordsTest, InputChoiceAppendAndLimit) {
  TempDir dir("keywords");
  const std::string first = dir.write("first.key", "alpha = 1\n");
  const std::string second = dir.write("second.key", "beta = 2\nALPHA = 3\n");

  TYPE_KEYWORDS table;
  // Neither a unit nor a file name is given, which is error 7.
  sref(table);
  EXPECT_EQ(errorCode(), 7);
  buildCallingChain();
    EXPECT_EQ(callingChain(), "sref.");
  resetErrorHeap();
  sref(table, std::nullopt, dir.file("absent.key"));
  EXPECT_EQ(errorCode(), 4005);
  resetErrorHeap();
  sref(table, 4321);  // a unit nobody opened
  EXPECT_EQ(errorCode(), 8);
  resetErrorHeap();
  take();

  // A unit and a name: the unit is read and the named file stays unopened.
  FILE file = newFile(first);
  // Units are numbered from 100 after the reset in SetUp, and the failed reads above have used
  // none up.
  ASSERT_EQ(file.unit, 100);
  sref(table, file.unit, second);
  EXPECT_EQ(take(), "WARNING[sref]: Input file unit overrides the file name.\n");
  ASSERT_EQ(table.entryCount, 1);
  EXPECT_EQ(table.entries[0].key, "alpha");
  // The one open file is the caller's: sref leaves a unit it was given open, so clfi has to close
  // it. A file that sref opens by name is closed again, as the count of 0 at the end shows.
  EXPECT_EQ(openFileCount(), 1);
  clfi(file.unit);

  // With the last argument true the table is kept and added to: ALPHA matches the stored alpha and
  // changes 1 to 3, and beta becomes the second entry.
  sref(table, std::nullopt, second, true);
  ASSERT_EQ(table.entryCount, 2);
  EXPECT_EQ(gint(table, "alpha"), 3);
  EXPECT_EQ(gint(table, "beta"), 2);
  // Without that argument the table starts afresh, so beta, the first line of the file, is now at
  // index 0.
  sref(table, std::nullopt, second);
  EXPECT_EQ(table.entryCount, 2);
  EXPECT_EQ(table.entries[0].key, "beta");
  take();

  std::string many;
  // Three lines more than the 200 entries a table takes: key201 to key203 are dropped with a
  // single warning and no error.
  for (int k = 1; k <= 203; ++k) many += "key" + std::to_string(k) + " = " + std::to_string(k) + "\n";
  sref(table, std::nullopt, dir.write("many.key", many));
  EXPECT_EQ(errorCode(), 0);
  EXPECT_EQ(table.entryCount, 200);
  EXPECT_EQ(gint(table, "key200"), 200);
  EXPECT_EQ(take(), "WARNING[sref]: Number of input exceeds limit. Excess will be ignored.\n");
  EXPECT_EQ(openFileCount(), 0);
  EXPECT_EQ(heapDepth(), 0);
}

}  // namespace
}  // namespace astro

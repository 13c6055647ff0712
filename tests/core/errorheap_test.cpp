/*
 * Pins down the error heap: a stack of routine codes, one pending error with its detail and
 * location, warnings, hit counts, switches and the message table. The calls under test are free
 * functions that share one global state, so the fixture resets it around each test. Most tests
 * drive that state and then compare the captured console text to the character; take() empties the
 * capture, so each comparison covers just what was printed since the last one. The later tests
 * turn to the scope objects that check routines in and out or absorb a failure, and to helpers
 * that must leave the heap alone.
 */
#include "core/errorheap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>

#include "core/filedef.h"
#include "core/random.h"
#include "core/textfiles.h"
#include "core/textio.h"
#include "tests/core/console_capture.h"
#include "time_frames/eciecef.h"
#include "time_frames/eop.h"

namespace astro {
namespace {

class ErrorHeapTest : public ConsoleTest {};

TEST_F(ErrorHeapTest, BalancedCheckInAndOutPrintNothing) {
  checkIn("abcd");
  checkIn("efgh");
  EXPECT_EQ(heapDepth(), 2);
  checkOut("efgh");
  checkOut("abcd");
  EXPECT_EQ(heapDepth(), 0);
  EXPECT_EQ(take(), "");
}

// Unlike a check-out of the wrong code, which raises error 5, one on an empty heap prints its
// abort text and leaves the error code at 0.
TEST_F(ErrorHeapTest, CheckOutOnEmptyHeapReportsWithoutRaising) {
  checkOut("abcd");
  EXPECT_EQ(take(),
            " No errors detected.\n"
            "  >> Emergent abort due to an unexpected error upon check-out !\n");
  EXPECT_EQ(errorCode(), 0);
}

TEST_F(ErrorHeapTest, CheckInWithErrorPendingReportsThenPushes) {
  checkIn("aaaa");
  checkIn("bbbb");
  // Raising prints nothing by itself; the report waits for the next check-in.
  raiseError(4005);
  EXPECT_EQ(take(), "");
  checkIn("cccc");
  // The chain ends at bbbb although cccc is being checked in, so the report is made before the
  // push. The push still takes place, and heapEntry counts from 1 at the bottom.
  EXPECT_EQ(take(),
            " Current calling chain: aaaa>bbbb.\n"
            " Errors detected:\n"
            " - Error code: 4005\n"
            " - Error message: Opening an inexistent file is attempted.\n"
            "  >> Emergent abort due to an unexpected error upon check-in!\n");
  ASSERT_EQ(heapDepth(), 3);
  EXPECT_EQ(heapEntry(1), "aaaa");
  EXPECT_EQ(heapEntry(2), "bbbb");
  EXPECT_EQ(heapEntry(3), "cccc");
  // The error stays pending: a check-out pops normally, the next check-in reports again.
  checkOut("cccc");
  EXPECT_EQ(take(), "");
  checkIn("dddd");
  EXPECT_NE(take().find("aaaa>bbbb."), std::string::npos);
}

// A mismatch is raised and reported at once, with no reportErrors() call, and the top entry stays
// where it was.
TEST_F(ErrorHeapTest, CheckOutOfAnotherCodeRaisesFiveAndKeepsTheHeap) {
  checkIn("aaaa");
  checkOut("bbbb");
  EXPECT_EQ(errorCode(), 5);
  EXPECT_EQ(take(),
            " Current calling chain: aaaa.\n"
            " Errors detected:\n"
            " - Error code: 5\n"
            " - Error message: Subname to be popped does not match error-heap top.\n"
            "  >> Abort due to an error !\n");
  ASSERT_EQ(heapDepth(), 1);
  EXPECT_EQ(heapEntry(1), "aaaa");
}

TEST_F(ErrorHeapTest, HundredAndFirstCheckInOverflows) {
  std::string chain;
  // Fills the heap to its last place while building the chain the report must show: ">" between
  // codes and "." after the last. formatI pads with zeros to three digits, so the codes keep one
  // width, as in c007.
  for (int i = 0; i < kErrorHeapSize; ++i) {
    const std::string code = "c" + formatI(i, 3, 3);
    checkIn(code);
    chain += code + (i + 1 < kErrorHeapSize ? ">" : ".");
  }
  EXPECT_EQ(take(), "");
  checkIn("over");
  EXPECT_EQ(errorCode(), 3);
  EXPECT_EQ(take(), " Current calling chain: " + chain +
                        "\n"
                        " Errors detected:\n"
                        " - Error code: 3\n"
                        " - Error message: Error-heap overflows.\n"
                        "  >> Abort due to an error !\n");
  // The refused code is not pushed: the depth stays at the limit and the top is still the last
  // code that fitted.
  EXPECT_EQ(heapDepth(), kErrorHeapSize);
  EXPECT_EQ(heapEntry(kErrorHeapSize), "c099");
}

// The detail is stored apart from the error code. It loses its trailing blanks, follows the
// message after one space, and is still there for the second raise, which sets none.
TEST_F(ErrorHeapTest, DetailFollowsEveryLaterMessage) {
  setErrorDetail("(key)   ");
  raiseError(4025);
  reportErrors();
  EXPECT_EQ(take(),
            " Current calling chain: EMPTY!\n"
            " Errors detected:\n"
            " - Error code: 4025\n"
            " - Error message: Cannot find the requested keyword in input. (key)\n");
  raiseError(2001);
  reportErrors();
  EXPECT_NE(take().find(" - Error message: Semi-major axis is not positive. (key)\n"), std::string::npos);
}

TEST_F(ErrorHeapTest, LocationRowsFollowTheGivenLineAndFile) {
  // A raise with a line but no file prints the Line row alone.
  raiseError(1001, 120);
  reportErrors();
  EXPECT_EQ(take(),
            " Current calling chain: EMPTY!\n"
            " Errors detected:\n"
            " - Error code: 1001\n"
            " - Error message: Zero is divided.\n"
            " Approximate error location:\n"
            " - Line: 120\n");
  // The line stays for later raises that give none; a file adds its row.
  raiseError(1016);
  reportErrors();
  EXPECT_NE(take().find(" Approximate error location:\n - Line: 120\n"), std::string::npos);
  // A raise with its own line replaces the 120 kept so far, and the File row comes before the Line
  // row.
  raiseError(4003, 7, "reader.cpp");
  reportErrors();
  EXPECT_NE(take().find(" Approximate error location:\n - File: reader.cpp\n - Line: 7\n"),
            std::string::npos);
}

// A negative line number is printed as it is, not taken as a missing one, and the refused user
// codes keep their sign too.
TEST_F(ErrorHeapTest, NonPositiveNumbersPrintAsPlainSignedDecimals) {
  raiseError(4005, -12);
  reportErrors();
  EXPECT_NE(take().find(" - Line: -12\n"), std::string::npos);
  addUserError(-5, "minus");
  addUserError(0, "zero");
  EXPECT_EQ(take(),
            " User error #-5 is not added. User-defined errors should be numbered between 90000 "
            "and 99999.\n"
            " User error #0 is not added. User-defined errors should be numbered between 90000 "
            "and 99999.\n");
}

TEST_F(ErrorHeapTest, WarningTrimsCodeAndMessage) {
  // The message comes first and the routine code second; both lose blanks at either end. A warning
  // is counted and printed at once but leaves no error pending.
  raiseWarning("  Something odd.   ", "  dlin");
  raiseWarning("x", "ab  ");
  EXPECT_EQ(take(), "WARNING[dlin]: Something odd.\nWARNING[ab]: x\n");
  EXPECT_EQ(warningCount(), 2);
  EXPECT_EQ(errorCode(), 0);
}

TEST_F(ErrorHeapTest, HitCountsAreListedWithNoErrorPending) {
  // Hits are only counted, never raised, so the report has no chain or message rows. The two hits
  // of 7 merge into one row.
  countErrorHit(7);
  countErrorHit(10000);
  countErrorHit(7);
  countErrorHit(0);        // outside 1 to 999999: ignored
  countErrorHit(1000000);  // likewise
  reportErrors();
  EXPECT_EQ(take(),
            " Errors recorded:\n"
            " - #7 is hit 2 times.\n"
            " - #10000 is hit 1 times.\n");
  // A pending error takes the place of the hit list.
  raiseError(1);
  reportErrors();
  EXPECT_EQ(take().find("Errors recorded"), std::string::npos);
}

// Were 4005 still pending, the check-in would print a report, so the empty console shows that
// raising 0 cleared it.
TEST_F(ErrorHeapTest, RaisingZeroEndsThePendingState) {
  raiseError(4005);
  raiseError(0);
  checkIn("abcd");
  checkOut("abcd");
  EXPECT_EQ(take(), "");
}

TEST_F(ErrorHeapTest, SwitchesAreSetOrFlipped) {
  EXPECT_TRUE(errorSwitch(4005));
  // Without a second argument the switch flips, from its default of true to false and back again;
  // with one it takes the value given.
  setErrorSwitch(4005);
  EXPECT_FALSE(errorSwitch(4005));
  setErrorSwitch(4005);
  EXPECT_TRUE(errorSwitch(4005));
  setErrorSwitch(0, false);
  EXPECT_FALSE(errorSwitch(0));
  setErrorSwitch(1000000, false);  // outside 0 to 999999: ignored
  EXPECT_TRUE(errorSwitch(1000000));
}

TEST_F(ErrorHeapTest, BuiltInMessages) {
  // Messages are compared to the letter, so changing a spelling in the table means changing it
  // here too. The last rows are codes with no message, among them 90000, which becomes known only
  // once a user registers it.
  const struct {
    int code;
    const char* message;
  } cases[] = {
      {1016, "Matrix is singular."},
      {4019, "Failed to request a unit with given base"},
      {16, "Subroutine/function arguments are invliad or in conflict."},
      {62003, "The sp3 file is not of a supported version."},
      // The table's own spellings are kept.
      {3008, "Unknwon body ID is specified for frame conversion."},
      {3020, "Conversion has not be defined for given cell."},
      {4009, "The required maxmum order or degree need to read exceeds general setting."},
      {5008, "Celestrail ephemeris model haven't been asigned for non-central gravity body."},
      {6012, "Optional input variables must appear in pears."},
      {61017, "Satllite system for OBS file is invalid."},
      {62002, "Failed to intepret the sp3c Header."},
      {0, "Unknown error."},
      {21, "Unknown error."},
      {999, "Unknown error."},
      {1017, "Unknown error."},
      {11001, "Unknown error."},
      {90000, "Unknown error."},
  };
  for (const auto& c : cases) EXPECT_EQ(getErrorMessage(c.code), c.message) << c.code;
  EXPECT_NE(getErrorMessage(4016), "Unknown error.");

  // Sweeps the whole code range to catch entries that the rows above do not name. Adding or
  // dropping a message changes the count of 180, and a message longer than 89 characters changes
  // the second figure. Code 4016 counts as known, but its length is left out.
  int known = 0;
  std::size_t longest = 0;
  for (int code = 1; code <= 99999; ++code) {
    const std::string message = getErrorMessage(code);
    if (message == "Unknown error.") continue;
    ++known;
    if (code != 4016) longest = std::max(longest, message.size());
  }
  EXPECT_EQ(known, 180);
  EXPECT_EQ(longest, 89u);
}

// The first registration of a code wins and the second is dropped without a word: the console
// shows only the two refusals. 89999 and 100000 lie just outside either end of the range.
TEST_F(ErrorHeapTest, UserCodesRegisterOnceInRange) {
  addUserError(90001, "First meaning.   ");
  addUserError(90001, "Second meaning.");
  EXPECT_EQ(getErrorMessage(90001), "First meaning.");
  addUserError(89999, "low");
  addUserError(100000, "high");
  EXPECT_EQ(take(),
            " User error #89999 is not added. User-defined errors should be numbered between "
            "90000 and 99999.\n"
            " User error #100000 is not added. User-defined errors should be numbered between "
            "90000 and 99999.\n");
  EXPECT_EQ(getErrorMessage(89999), "Unknown error.");

  raiseError(90001);
  EXPECT_EQ(errorMessageText(), "First meaning.");
}

TEST_F(ErrorHeapTest, FullUserTableRefusesEvenOutOfRangeCodes) {
  // 999 entries, codes 90000 to 90998, fill the table without a message.
  for (int i = 0; i < 999; ++i) addUserError(90000 + i, "user");
  EXPECT_EQ(take(), "");
  // Code 5 is out of range as well, yet the message speaks of a full table, so the room is checked
  // before the range.
  addUserError(5, "one more");
  EXPECT_EQ(take(),
            " User error #5 is not added. User-defined errors are full. Increase the hard-coded "
            "limit and try again.\n");
}

TEST_F(ErrorHeapTest, RoutineScopeLeavesTheCodeOnFailure) {
  {
    // A scope left normally checks its code out again, hence the depth of 0 after the block.
    RoutineScope scope("okay");
  }
  EXPECT_EQ(heapDepth(), 0);
  // fail() hands back its argument as the routine's result and makes the scope keep its code on
  // the heap, so that a later report can name the routine that failed.
  auto failing = [] {
    RoutineScope scope("bad1");
    raiseError(1001);
    return scope.fail(-1);
  };
  EXPECT_EQ(failing(), -1);
  ASSERT_EQ(heapDepth(), 1);
  EXPECT_EQ(heapEntry(1), "bad1");
}

// A handled failure is reported once and leaves nothing behind: the next
// check-in is silent, the heap is back where the caller stood, and a later
// error's report carries neither the old detail nor the old location.
TEST_F(ErrorHeapTest, HandledErrorScopeReportsOnceAndLeavesNoTrace) {
  checkIn("main");
  {
    HandledErrorScope guard;
    // Checked in and never checked out, as a failing routine leaves it; guard.take() has to drop
    // this entry but keep main, which was there before the guard.
    checkIn("opfi");
    setErrorDetail("(missing.txt)");
    raiseError(4005, 12, "missing.txt");
    EXPECT_EQ(guard.take(), 4005);
  }
  EXPECT_EQ(take(),
            " Current calling chain: main>opfi.\n"
            " Errors detected:\n"
            " - Error code: 4005\n"
            " - Error message: Opening an inexistent file is attempted. (missing.txt)\n"
            " Approximate error location:\n"
            " - File: missing.txt\n"
            " - Line: 12\n");
  EXPECT_EQ(errorCode(), 0);
  ASSERT_EQ(heapDepth(), 1);
  EXPECT_EQ(heapEntry(1), "main");
  checkIn("next");
  checkOut("next");
  EXPECT_EQ(take(), "");
  raiseError(2001);
  reportErrors();
  EXPECT_EQ(take(),
            " Current calling chain: main.\n"
            " Errors detected:\n"
            " - Error code: 2001\n"
            " - Error message: Semi-major axis is not positive.\n");
  // Nothing pending: take() changes nothing; a silent take prints nothing.
  resetErrorHeap();
  HandledErrorScope idle;
  EXPECT_EQ(idle.take(), 0);
  // Raised after idle was made, so it belongs to that scope; take(false) returns and clears it
  // without a report.
  raiseError(16);
  EXPECT_EQ(idle.take(false), 16);
  EXPECT_EQ(take(), "");
}

// An error pending before the scope opened is its caller's: take() returns
// 0 and leaves the code, message, detail, location and calling chain as
// they were, reporting nothing.
TEST_F(ErrorHeapTest, HandledErrorScopeLeavesTheCallersErrorAsItWas) {
  checkIn("main");
  checkIn("opfi");
  setErrorDetail("(missing.txt)");
  raiseError(4005, 12, "missing.txt");
  // Reporting leaves the error pending, so the same report can be asked for again after the guard;
  // any change to code, detail, location or chain would make the two texts differ.
  reportErrors();
  const std::string before = take();
  {
    HandledErrorScope guard;
    EXPECT_EQ(guard.take(), 0);
    EXPECT_EQ(guard.take(false), 0);
  }
  EXPECT_EQ(take(), "");
  EXPECT_EQ(errorCode(), 4005);
  ASSERT_EQ(heapDepth(), 2);
  EXPECT_EQ(heapEntry(2), "opfi");
  reportErrors();
  EXPECT_EQ(take(), before);
  // Keeps the comparison above from passing on two empty reports.
  EXPECT_NE(before.find("main>opfi."), std::string::npos) << before;
}

// The matrix-file helpers and the random picks keep off the error heap: a
// failure of theirs is told by the result (and a console line where a file
// is named), so that the Earth-orientation and leap-second tables still load
// afterwards and a conversion gives, to the bit, what a clean run gives.
TEST_F(ErrorHeapTest, HeapFreeHelpersLeaveLaterConversionsAsInACleanRun) {
  TempDir dir("handled");
  const std::string missing = dir.file("absent.txt");
  const std::string target = dir.file("w.txt");
  const Vec3 station = {0.6, -0.7, 0.4};
  const Vec3 still = {0.0, 0.0, 0.0};
  // Dropping the open units and the loaded Earth-orientation data makes each call read its tables
  // again. Without that, tables kept from the clean run would hide a pending error that stops
  // files from being opened.
  const auto convert = [&](Vec3& r, Vec3& v) {
    resetFileUnits();
    resetEop();
    ecefToEciPV(59000.25, station, still, r, v);
  };
  Vec3 cleanR{}, cleanV{};
  convert(cleanR, cleanV);
  ASSERT_EQ(take(), "");
  ASSERT_EQ(errorCode(), 0);
  // If the table had not loaded in the clean run either, equal results would prove nothing.
  ASSERT_FALSE(eopState().eopTable.empty()) << "the default Earth-orientation table did not load";

  // Each fail gives true if the helper wrongly succeeds. Where a size is at fault the data falls
  // short, such as 1 value for a 2 x 2 matrix that needs 4. The random picks name no file and must
  // print nothing.
  const struct {
    const char* what;
    std::function<bool()> fail;
    std::string console;
  } cases[] = {
      {"matrix file missing", [&] { std::vector<double> a; return readMatrix(missing, 2, 2, a); },
       " Error: Matrix file \"" + missing + "\" does not exist.\n"},
      {"matrix file missing, Matrix form", [&] { Matrix a; return readMatrix(missing, 2, 2, a); },
       " Error: Matrix file \"" + missing + "\" does not exist.\n"},
      {"matrix too small to write",
       [&] { return writeMatrix(2, 2, std::vector<double>{1.0}, target, "(2F8.3)"); },
       " Error: The matrix holds fewer than 2 x 2 values; nothing is written to " + target + "\n"},
      {"Matrix too small to write", [&] { return writeMatrix(3, 1, Matrix(2, 1), target, "(F8.3)"); },
       " Error: The matrix holds fewer than 3 x 1 values; nothing is written to " + target + "\n"},
      {"pick from no value", [] { return pickRandom(0, {1.0}).has_value(); }, ""},
      {"weighted pick with no weight", [] { return pickWeighted(2, {1.0, 2.0}, {0.0, 0.0}).has_value(); },
       ""},
  };
  for (const auto& c : cases) {
    // Starts each case from a clear heap, so that one helper's leftover cannot fail the cases
    // after it.
    resetErrorHeap();
    EXPECT_FALSE(c.fail()) << c.what;
    EXPECT_EQ(errorCode(), 0) << c.what;
    EXPECT_EQ(heapDepth(), 0) << c.what;
    Vec3 r{}, v{};
    convert(r, v);
    // Exact equality, with no tolerance: a table that failed to load could shift the result by
    // very little.
    EXPECT_EQ(r, cleanR) << c.what;
    EXPECT_EQ(v, cleanV) << c.what;
    // Taken after the conversion, so the helper's own line must be all that is printed; a report
    // or warning from the conversion would fail here.
    EXPECT_EQ(take(), c.console) << c.what;
  }
}

}  // namespace
}  // namespace astro

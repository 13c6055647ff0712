/*
 * Checks how stopProcess ends a run: as an exception carrying the status while a StopGuard lives,
 * otherwise as a real exit after the console is flushed. The real exits run as death tests in a
 * child process, so the test itself goes on.
 */
#include "core/process.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/textio.h"
#include "tests/core/console_capture.h"

namespace astro {
namespace {

TEST(StopProcess, GuardTurnsTheStopIntoAnExceptionWithItsStatus) {
  for (const int status : {kExitNormal, kExitFailure}) {
    StopGuard guard;
    try {
      stopProcess(status);
    } catch (const ProcessStopped& stop) {
      EXPECT_EQ(stop.status, status);
    }
  }
}

TEST(StopProcessDeathTest, EndsWithTheStatusAfterFlushingTheConsole) {
  TempDir dir("process");
  const std::string file = dir.file("console.txt");
  const auto stopWithPendingOutput = [&file](int status) {
    std::ofstream console(file);  // buffered, never closed: only the flush writes it
    setConsole(&console);
    console << "last words";
    stopProcess(status);
  };
  EXPECT_EXIT(stopWithPendingOutput(kExitFailure), ::testing::ExitedWithCode(1), "");
  // Read here in the parent, after the child has exited: the text can only have come through the
  // file.
  EXPECT_EQ(TempDir::read(file), "last words");
  EXPECT_EXIT(stopWithPendingOutput(kExitNormal), ::testing::ExitedWithCode(0), "");

  // A handler that returns does not keep the process alive.
  const auto stopThroughReturningHandler = [] {
    // Set inside the child, so the parent's handler stays as it was.
    setStopHandler([](int) {});
    stopProcess(kExitFailure);
  };
  EXPECT_EXIT(stopThroughReturningHandler(), ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace astro

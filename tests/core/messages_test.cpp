/*
 * Checks the message reporters, which print where a message arose and its text, then stop the
 * process or go on as messageSettings directs. Those settings are shared, so the fixture resets
 * them before and after each test. A StopGuard turns a stop into a ProcessStopped exception that a
 * test can catch.
 */
#include "core/messages.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/process.h"
#include "core/textio.h"
#include "tests/core/console_capture.h"

namespace {

class MessagesTest : public astro::ConsoleTest {
 protected:
  void SetUp() override {
    astro::ConsoleTest::SetUp();
    astro::resetMessages();
  }
  void TearDown() override {
    astro::ConsoleTest::TearDown();
    astro::resetMessages();
  }
};

TEST_F(MessagesTest, ErrorTextPrintsAndStops) {
  astro::StopGuard guard;
  try {
    astro::reportErrorText("readObs   ", "file is empty   ");
    FAIL() << "no stop";
  } catch (const astro::ProcessStopped& stop) {
    EXPECT_EQ(stop.status, 1);
  }
  // Trailing blanks of both arguments are cut before printing.
  EXPECT_EQ(out.str(), " Error @ readObs\n file is empty\n");
}

TEST_F(MessagesTest, WarningsPrintAndGoOnUnlessTold) {
  astro::reportWarningText("TLE_find", "not found");
  astro::reportObsWarning(201);
  EXPECT_EQ(out.str(),
            " Warning @TLE_find\n not found\n Warning @ unknown family\n there is no enough "
            "ephemeris in satellite.\n");

  out.str("");
  astro::messageSettings().printWarnings = false;
  astro::messageSettings().stopAfterWarning = true;
  astro::StopGuard guard;
  EXPECT_THROW(astro::reportObsWarning(101), astro::ProcessStopped);
  EXPECT_EQ(out.str(), "");

  // Printing and stopping are independent.
  astro::messageSettings().stopAfterError = false;
  // With stopAfterError off the call returns although it reports an error. Its text still prints,
  // since printWarnings covers warnings alone.
  astro::reportObsError(2202);
  EXPECT_EQ(out.str(), " Error @ observationForOD\n unknown message\n");
}

}  // namespace

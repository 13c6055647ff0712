/*
 * Console text is captured and compared to the byte, and since the shared bar keeps a running
 * count, the updates must stay in this order.
 */
#include "core/progressbar.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/textio.h"
#include "tests/core/console_capture.h"

namespace {

class ProgressBarTest : public astro::ConsoleTest {
 protected:
  void SetUp() override {
    astro::ConsoleTest::SetUp();
    astro::resetProgressBar();
  }
};

TEST_F(ProgressBarTest, DrawsCellsPercentageAndLineEnd) {
  astro::CLS_CMD_PROGRESS& bar = astro::progressBar();
  bar.updateProgress(3, 1);
  EXPECT_EQ(take(), "[" + std::string(13, '#') + std::string(27, '_') + "]  33.33%\r");
  bar.updateProgress(3, 5);
  EXPECT_EQ(take(), "[" + std::string(40, '#') + "] 100.00%\n");
  // A full bar starts over, here at 1 of 16: 40 / 16 = 2.5 cells, rounded up to three.
  bar.updateProgress(16, 1);
  EXPECT_EQ(take(), "[###" + std::string(37, '_') + "]   6.25%\r");

  bar.initProgress(8, 10, "load:");
  bar.updateProgress(8, 1, false);
  EXPECT_EQ(take(), "load:[#_________]  12.50%\r");
  bar.updateProgress(8, 2, false);
  EXPECT_EQ(take(), "load:[####______]  37.50%\r");
  bar.updateProgress(0, 2);
  EXPECT_EQ(take(), "");
}

}  // namespace

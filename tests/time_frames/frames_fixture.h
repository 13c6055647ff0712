// tests/time_frames/frames_fixture.h
// A fixture for tests of the frame registry and what builds on it: the error
// heap, the Earth-orientation tables and the registry in their start state
// before and after every test, the console captured, and time sets made
// through the synchronisation.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "core/errorheap.h"
#include "core/textio.h"
#include "time_frames/eop.h"
#include "time_frames/frames.h"
#include "time_frames/timesync.h"

namespace astro {

class FramesFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    resetErrorHeap();
    resetEop();
    resetFrames();
    setConsole(&out);
  }
  void TearDown() override {
    setConsole(nullptr);
    resetFrames();
    resetEop();
    resetErrorHeap();
  }
  // The console output so far; the capture starts empty again.
  std::string take() {
    std::string text = out.str();
    out.str("");
    return text;
  }
  // A time set at a UTC MJD through the synchronisation.
  TYPE_TIMESET timeSet(double mjdUtc) {
    TYPE_TIMESET ts;
    ts.utc = mjdUtc;
    synt("utc", ts);
    EXPECT_EQ(errorCode(), 0);
    return ts;
  }
  std::ostringstream out;
};

}  // namespace astro

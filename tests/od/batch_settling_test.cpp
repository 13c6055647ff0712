// tests/od/batch_settling_test.cpp
#include <gtest/gtest.h>

#include <string>

#include "tests/od/batch_fit_test.h"

// How the batch fit ends on clean data that scripts/make_od_samples.py
// wrote (own integration, ERFA geometry, seeded noise): leo_zenith_212 is
// the near-zenith case of scripts/measure_od_editing.py with seed 212, a LEO
// in azimuth and elevation, twelve epochs of a pass 0.8 deg from the zenith
// of one station (1 arcsec), a telescope five times coarser at Graz and four
// epochs from Yarragadee (5 arcsec).

namespace astro {
namespace {

using BatchSettling = BatchFitTest;

// On leo_zenith_212 the editing takes an azimuth of the near-zenith pass
// near its limit out and back in as the fit settles; the estimate moves a
// little with it, and the sum of squares over the 48 epochs the last
// iteration shares with the one before rises by 0.021 of one epoch's share
// (the RMS by 2.2e-4 of itself). That is no sign of having left the
// minimum: the run gives the estimate (it ended "the RMS rose over the last
// iterations" when any rise beyond the units' resolution counted).
TEST_F(BatchSettling, ASmallRiseOfTheUnweightedRmsOnCleanDataIsNoFailure) {
  const bool fitted = fitScenario("tests/data/od/leo_zenith_212");
  const std::string text = out.str();
  EXPECT_TRUE(fitted) << endOf(out.str());
  EXPECT_EQ(text.find("the RMS rose"), std::string::npos);
  EXPECT_EQ(text.find("failed"), std::string::npos);
}

}  // namespace
}  // namespace astro

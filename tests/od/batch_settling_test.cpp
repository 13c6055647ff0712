// tests/od/batch_settling_test.cpp
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "tests/od/batch_fit_test.h"

// How the batch fit ends on clean data that scripts/make_od_samples.py
// wrote (own integration, ERFA geometry, seeded noise): leo_zenith_212 is
// the near-zenith case of scripts/measure_od_editing.py with seed 212, a LEO
// in azimuth and elevation, twelve epochs of a pass 0.8 deg from the zenith
// of one station (1 arcsec), a telescope five times coarser at Graz and four
// epochs from Yarragadee (5 arcsec). noise_free_precise_ranging_3: a LEO
// seen by two radars (nine epochs at Graz, three at Yarragadee) beside a
// navigation satellite ranged over the day from both stations, the Graz
// ranging ten times more precise.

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

// A gross value at the fourth Graz epoch or the third Yarragadee one of
// noise_free_precise_ranging_3 bends the LEO's short passes so that a good
// Graz azimuth (the seventh epoch, 1.6 arcsec off, the passes' scale
// 0.26 arcsec) lies 6.0 to 6.2 times beyond its scale in the fit and 5.5
// times in its prediction by the fit without it, as the scales move from
// one iteration to the next: it was edited, taken back in and edited again
// until the run gave up ("the RMS did not settle within 15 iterations").
// Taken back in once the corrections are small, it stays in: each run
// settles with the gross value alone edited.
TEST_F(BatchSettling, AGoodEpochTakenBackInIsNotEditedAgain) {
  const struct {
    const char* file;
    int row, column;  // from 0; columns after the epoch
    double delta;     // deg, km, km/s
    std::size_t access;
  } cases[] = {{"obsData_radar_Graz.txt", 3, 2, 1.0, 0},
               {"obsData_radar_Graz.txt", 3, 3, 0.05, 0},
               {"obsData_radar_Graz.txt", 3, 1, 1.0, 0},
               {"obsData_radar_Yarragadee.txt", 2, 2, 1.0, 1},
               {"obsData_radar_Yarragadee.txt", 2, 3, 0.05, 1},
               {"obsData_radar_Yarragadee.txt", 2, 1, 1.0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " row " + std::to_string(c.row) + " column " +
                 std::to_string(c.column));
    const bool fitted = fitScenario(
        copyScenario("tests/data/od/noise_free_precise_ranging_3",
                     [&](const std::string& name, int at, std::vector<double>& values) {
                       if (name != c.file || at != c.row) return false;
                       values[static_cast<std::size_t>(c.column) + 2] += c.delta;
                       return true;
                     }));
    ASSERT_TRUE(fitted) << endOf(out.str());
    const std::vector<std::vector<int>> outside = outOfTheFinalFit();
    for (std::size_t k = 0; k < outside.size(); ++k)
      EXPECT_EQ(outside[k], k == c.access ? std::vector<int>{c.row + 1} : std::vector<int>{})
          << "access " << k + 1;
  }
}

}  // namespace
}  // namespace astro

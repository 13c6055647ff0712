// tests/od/no_orbit_test.cpp
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/units.h"
#include "od/residual_editing.h"
#include "tests/od/batch_fit_test.h"

// A fit that settles where no orbit fits its observations ends without an
// estimate, naming the accesses whose residuals lie beyond any sensor's
// noise and any model's error.

namespace astro {
namespace {

// kNoOrbitFactor with offsetFloor: 2.78 deg for azimuths and elevations,
// 10 km for ranges, 10 m/s for range rates. An access whose values of the
// quantity lie twice that away is named with that quantity; beside it, one
// at half of it is not.
TEST(NoOrbitRule, AnAccessIsNamedOnlyBeyondTheBoundOfItsQuantity) {
  const struct {
    int obsType, columns, column;
    double bound;  // canonical units
  } kinds[] = {{OBS_AZIMUTH_ELEVATION, 2, 0, 2.78 * DEG_TO_RAD},
               {OBS_AZIMUTH_ELEVATION, 2, 1, 2.78 * DEG_TO_RAD},
               {OBS_RANGE_ONLY, 1, 0, 10.0 / DU},
               {OBS_RANGE_RANGE_RATE, 2, 1, 0.01 / VU}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.obsType * 10 + kind.column);
    const std::vector<AccessFit> fits{
        lineAccess(kind.obsType, kind.columns, kind.column, 10, 0.0, 0.5 * kind.bound, 1),
        lineAccess(kind.obsType, kind.columns, kind.column, 10, 0.0, 2.0 * kind.bound, 2)};
    const std::vector<BeyondAnyOrbit> beyond = accessesBeyondAnyOrbit(fits);
    ASSERT_EQ(beyond.size(), 1u);
    EXPECT_EQ(beyond[0].access, 1u);
    EXPECT_EQ(beyond[0].column, kind.column);
    EXPECT_DOUBLE_EQ(beyond[0].level, 2.0 * kind.bound);
  }
}

// A LEO seen by radar from Graz and Yarragadee (tests/data/od/leo_radar,
// written by scripts/make_od_samples.py: own integration, ERFA geometry,
// seeded noise). With Graz's latitude of the other sign the fit settled
// 3,700 km from the orbit, its range rates 1.4 and 2.1 km/s off, and gave
// that estimate with nothing refused; it now ends without an estimate,
// naming both accesses. Clean, it fits with nothing refused.
class NoOrbit : public BatchFitTest {};

TEST_F(NoOrbit, AStationOnTheWrongHemisphereLeavesNoEstimate) {
  const std::string folder = "tests/data/od/leo_radar";
  ASSERT_TRUE(fitScenario(copyScenario(folder, {}, "leo_radar_clean"))) << endOf(out.str());
  EXPECT_EQ(out.str().find("beyond any sensor's noise"), std::string::npos);

  const std::string copy = copyScenario(folder, {}, "leo_radar_south_graz");
  const std::string stations = readText(copy + "/object_stations.txt");
  const std::string north = "15.4933  47.0671  493.0";
  const std::size_t at = stations.find(north);
  ASSERT_NE(at, std::string::npos);
  std::string south = stations;
  south.replace(at, north.size(), "15.4933  -47.0671  493.0");
  std::ofstream(copy + "/object_stations.txt") << south;

  EXPECT_FALSE(fitScenario(copy));
  const std::string text = out.str();
  for (const char* access : {"access 1 (access_LEO2_Graz)", "access 2 (access_LEO2_Yarragadee)"})
    EXPECT_NE(text.find(std::string(access) +
                        ": its range rate residuals lie beyond any sensor's noise and any "
                        "model's error (median "),
              std::string::npos)
        << access;
  EXPECT_NE(text.find(" against at most 1.000E-02 km/s)"), std::string::npos);
  EXPECT_NE(text.find(" the orbit determination failed: no orbit fits the observations of access "
                      "1 (access_LEO2_Graz) and access 2 (access_LEO2_Yarragadee): the fit "
                      "settled far from any orbit they show; last RMS = "),
            std::string::npos)
      << endOf(text);
}

// Graz's ranges written in metres where kilometres are read: every epoch of
// the access lies beyond the edit limit and is out of the fit, which the
// run now says in each iteration (it said nothing, and gave Yarragadee's
// orbit as the estimate of both).
TEST_F(NoOrbit, EpochsBeyondTheEditLimitAreSaid) {
  const std::string copy = copyScenario(
      "tests/data/od/leo_radar",
      [](const std::string& name, int, std::vector<double>& values) {
        if (name != "obsData_radar_Graz.txt" || values.size() != 6) return false;
        values[4] *= 1000.0;
        return true;
      },
      "leo_radar_graz_metres");
  fitScenario(copy);
  EXPECT_NE(out.str().find(" left out 25 of 25 epochs of access 1 (access_LEO2_Graz): a residual "
                           "beyond the edit limit of 100\n"),
            std::string::npos)
      << endOf(out.str());
  EXPECT_EQ(out.str().find("epochs of access 2 (access_LEO2_Yarragadee): a residual beyond"),
            std::string::npos);
}

}  // namespace
}  // namespace astro

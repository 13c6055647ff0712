// tests/od/batch_settling_test.cpp
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/errorheap.h"
#include "core/free_format.h"
#include "objects/access_simulation.h"
#include "objects/residual.h"
#include "objects/satellitescenario.h"
#include "od/orbit_determination.h"
#include "orbit/atmosphere.h"

// How the batch fit ends on clean data that scripts/make_od_samples.py
// wrote (own integration, ERFA geometry, seeded noise): leo_zenith_212 is
// the near-zenith case of scripts/measure_od_editing.py with seed 212, a LEO
// in azimuth and elevation, twelve epochs of a pass 0.8 deg from the zenith
// of one station (1 arcsec), a telescope five times coarser at Graz and four
// epochs from Yarragadee (5 arcsec).

namespace astro {
namespace {

namespace fs = std::filesystem;

class BatchSettling : public ::testing::Test {
 protected:
  void SetUp() override {
    setConsole(&out);
    resetAll();
    static int count = 0;
    scratch = fs::temp_directory_path() /
              ("astro_settling_" + std::to_string(::getpid()) + "_" + std::to_string(++count));
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    batchLogFileName() = (scratch / "log_batchOD.txt").string();
  }
  void TearDown() override {
    setConsole(nullptr);
    batchLogFileName() = kBatchLogFile;
    resetAll();
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
  }
  static void resetAll() {
    resetSatelliteScenario();
    resetODs1();
    resetOdResidual();
    resetAtmosphere();
    resetErrorHeap();
    resetAccessSwitches();
  }

  // Fits the folder's scenario; whether the fit gave an estimate.
  bool fit(const std::string& folder) {
    resetAll();
    TYPE_SATELLITESCENARIO& scenario = ss();
    scenario.satelliteScenario_init(folder + "/object_satelliteScenario.txt");
    scenario.addSatFromFile(folder + "/object_satellites.txt");
    scenario.addStaFromFile(folder + "/object_stations.txt");
    scenario.addAccFromFile(folder + "/object_accesses.txt");
    if (!ODs1().initializeFromFileOD(folder + "/setting_orbitDetermination.txt")) return false;
    TYPE_ODSCENARIO& od = ODs1();
    od.readObsData_OD();
    out.str("");
    return od.orbitDetermination();
  }

  std::ostringstream out;
  fs::path scratch;
};

// On leo_zenith_212 the editing takes an azimuth of the near-zenith pass
// near its limit out and back in as the fit settles; the estimate moves a
// little with it, and the sum of squares over the 48 epochs the last
// iteration shares with the one before rises by 0.021 of one epoch's share
// (the RMS by 2.2e-4 of itself). That is no sign of having left the
// minimum: the run gives the estimate (it ended "the RMS rose over the last
// iterations" when any rise beyond the units' resolution counted).
TEST_F(BatchSettling, ASmallRiseOfTheUnweightedRmsOnCleanDataIsNoFailure) {
  const bool fitted = fit("tests/data/od/leo_zenith_212");
  const std::string text = out.str();
  EXPECT_TRUE(fitted) << text.substr(text.size() > 2000 ? text.size() - 2000 : 0);
  EXPECT_EQ(text.find("the RMS rose"), std::string::npos);
  EXPECT_EQ(text.find("failed"), std::string::npos);
}

}  // namespace
}  // namespace astro

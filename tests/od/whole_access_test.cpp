// tests/od/whole_access_test.cpp
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/units.h"
#include "od/residual_editing.h"
#include "tests/od/batch_fit_test.h"

// An error shared by every epoch of an access (a whole column off) that the
// orbit absorbs for the most part: the fit of the other accesses leaves the
// access's values offset, all of one sign, beyond the others' level and the
// spread of that fit. The runs fit observation files written by
// scripts/make_od_samples.py (own integration, ERFA geometry, seeded
// noise): a LEO in azimuth and elevation, twelve epochs of a pass 0.8 deg
// from the zenith of one station (1 arcsec), a telescope five times coarser
// at Graz and four epochs from Yarragadee (5 arcsec); leo_zenith_3 is the
// same with another noise draw.

namespace astro {
namespace {

constexpr double kArcsec = DEG_TO_RAD / 3600.0;

class WholeAccess : public BatchFitTest {
 protected:
  // Fits a copy of the folder's scenario in which every elevation of the
  // file named (none: the clean files) is raised by arcsec; the console text
  // of the fit, and in fitted whether it gave an estimate.
  std::string fit(const std::string& folder, const std::string& file, double arcsec,
                  bool& fitted) {
    const std::string copy = copyScenario(
        folder,
        [&](const std::string& name, int, std::vector<double>& values) {
          if (name != file || values.size() != 4) return false;
          values[3] += arcsec / 3600.0;
          return true;
        },
        std::filesystem::path(folder).filename().string() + "_" + file);
    fitted = fitScenario(copy);
    return out.str();
  }
};

const char* const kZenith = "tests/data/od/leo_zenith";
const char* const kZenith3 = "tests/data/od/leo_zenith_3";
const char* const kZenithAccess = "access 1 (access_LEO_Zenith)";
const char* const kGrazAccess = "access 2 (access_LEO_Graz)";
const char* const kYarragadeeAccess = "access 3 (access_LEO_Yarragadee)";

std::string disagreeing(const std::string& first, const std::string& second) {
  return " the orbit determination failed: the observations of " + first + " and " + second +
         " disagree with each other, and the other accesses do not fix the orbit well enough to "
         "tell which of them holds the error; last RMS = ";
}

// kAccessOffsetFactor and offsetFloor, on independent data: every elevation
// of the near-zenith pass, or of the four Yarragadee epochs, 36 arcsec off
// (the estimate came out 0.07 to 0.31 km off, exit 0): in the fit of the
// others the access's elevations share an offset 6.7 to 11.4 times beyond the
// others' level and the spread of that fit, and the run ends naming it with
// the access it moves; clean, both scenarios fit with nothing refused
// (offsets at most about 3 times).
TEST_F(WholeAccess, AWholeElevationColumnOffThatTheOrbitAbsorbsIsNoEstimate) {
  const struct {
    const char* folder;
    const char* file;
    std::string named;   // the access changed, whose offset the console shows
    std::string other;   // the access named with it
  } cases[] = {
      {kZenith, "obsData_azel_Zenith.txt", kZenithAccess, kYarragadeeAccess},
      {kZenith, "obsData_azel_Yarragadee.txt", kYarragadeeAccess, kZenithAccess},
      {kZenith3, "obsData_azel_Zenith.txt", kZenithAccess, kYarragadeeAccess},
      {kZenith3, "obsData_azel_Yarragadee.txt", kYarragadeeAccess, kZenithAccess},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + " " + c.file);
    bool fitted = true;
    const std::string text = fit(c.folder, c.file, 36.0, fitted);
    EXPECT_FALSE(fitted);
    EXPECT_NE(text.find("\n " + c.named + ": its elevation residuals in the fit of the other "
                        "accesses share an offset "),
              std::string::npos)
        << endOf(out.str());
    EXPECT_NE(text.find(" times beyond their level and the spread of that fit (median "),
              std::string::npos);
    EXPECT_NE(text.find("), and taking it in moves " + c.other + "\n"), std::string::npos);
    EXPECT_NE(text.find(disagreeing(c.named, c.other)), std::string::npos);
  }
  for (const char* folder : {kZenith, kZenith3}) {
    SCOPED_TRACE(folder);
    bool fitted = false;
    const std::string text = fit(folder, "", 0.0, fitted);
    EXPECT_TRUE(fitted) << endOf(out.str());
    EXPECT_EQ(text.find("disagree"), std::string::npos);
  }
}

// Graz's elevations 36 arcsec off in leo_zenith_3: the fit they bend leaves
// the four innocent Yarragadee epochs far beyond the fit of the others, the
// furthest of all, while taking Graz in moves the others 20 times their
// level and Yarragadee only 3 times. The four epochs are not named alone:
// the run names them with Graz, as disagreeing.
TEST_F(WholeAccess, AShortAccessBeyondAFitThatAnotherBentIsNamedWithIt) {
  bool fitted = true;
  const std::string text = fit(kZenith3, "obsData_azel_Graz.txt", 36.0, fitted);
  EXPECT_FALSE(fitted);
  EXPECT_NE(text.find(std::string("\n ") + kYarragadeeAccess +
                      ": its azimuth (on the sky) residuals in the fit of the other accesses "
                      "lie "),
            std::string::npos)
      << endOf(out.str());
  EXPECT_NE(text.find(std::string("), but it holds few epochs and taking ") + kGrazAccess +
                      " in moves the other accesses more ("),
            std::string::npos);
  EXPECT_NE(text.find(disagreeing(kYarragadeeAccess, kGrazAccess)), std::string::npos);
  EXPECT_EQ(text.find("disagree with the orbit of the other accesses"), std::string::npos);
}

// Gross values in a third of an access (an azimuth or right ascension 1 deg
// off at five or six alternate epochs of the 15 of the second access in
// leo_azel and leo_radec, written by scripts/make_od_samples.py) bend the
// run until neither its scales nor its masking step see them: the estimate
// came out 5 to 9 km off with nothing edited, exit 0. In the fit of the
// other access they lie 1,600 to 2,800 times beyond the scale of that fit,
// the access's good values within 5 times: the run ends naming the access.
TEST_F(WholeAccess, GrossValuesInAThirdOfAnAccessThatBendTheRunAreNoEstimate) {
  const std::string named = "access 2 (access_LEO_Yarragadee)";
  const struct {
    const char* folder;
    const char* file;
    int count;
    const char* quantity;
  } cases[] = {
      {"tests/data/od/leo_azel", "obsData_azel_Yarragadee.txt", 5, "azimuth (on the sky)"},
      {"tests/data/od/leo_azel", "obsData_azel_Yarragadee.txt", 6, "azimuth (on the sky)"},
      {"tests/data/od/leo_radec", "obsData_radec_Yarragadee.txt", 5,
       "right ascension (on the sky)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + " " + std::to_string(c.count));
    const std::string copy = copyScenario(
        c.folder,
        [&](const std::string& name, int row, std::vector<double>& values) {
          if (name != c.file || row % 2 == 0 || row > 2 * c.count || values.size() != 4)
            return false;
          values[2] += 1.0;
          return true;
        },
        std::filesystem::path(c.folder).filename().string() + "_" + std::to_string(c.count));
    EXPECT_FALSE(fitScenario(copy));
    const std::string text = out.str();
    EXPECT_NE(text.find("\n " + named + ": its " + c.quantity + " residual at epoch "),
              std::string::npos)
        << endOf(text);
    EXPECT_NE(text.find(" times beyond the scale of the fit of the other accesses ("),
              std::string::npos);
    EXPECT_NE(text.find("\n " + named + ": " + std::to_string(c.count) + " of its 15 " +
                        c.quantity +
                        " residuals in the fit of the other accesses lie beyond 100 times their "
                        "scale there, and taking it in moves the others\n"),
              std::string::npos);
    EXPECT_NE(text.find(" the orbit determination failed: the observations of " + named +
                        " disagree with the orbit of the other accesses: values far beyond its "
                        "scale that bent the run, which the editing could not leave out; last "
                        "RMS = "),
              std::string::npos);
  }
}

// kAccessOffsetFactor and offsetFloor in the rule itself, for angles, ranges
// and range rates (unit: the floor): ten epochs whose values share an
// offset of 10 units beside two accesses of 1 unit of noise lie about 15
// times beyond the others' level (below the level factor's 20), 10 times
// beyond the access's own noise and the floor: they disagree, named with the
// access they move most. An offset of 3 units beside 0.3 units of noise
// lies 10 times beyond the others' level but within 3 times the floor: not
// judged (a noise-free day's own model error stays below it).
TEST(WholeAccessRule, AnOffsetSharedByAnAccessIsJudgedAgainstTheOthersItsNoiseAndTheFloor) {
  const struct {
    int obsType, columns, column;
    double unit;
  } kinds[] = {{OBS_AZIMUTH_ELEVATION, 2, 1, kArcsec},
               {OBS_RANGE_ONLY, 1, 0, 1e-3 / DU},
               {OBS_RANGE_RANGE_RATE, 2, 1, 1e-6 / VU}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.obsType);
    const auto access = [&](int n, double sigma, double offset, unsigned seed) {
      return lineAccess(kind.obsType, kind.columns, kind.column, n, sigma * kind.unit,
                        offset * kind.unit, seed);
    };
    EXPECT_DOUBLE_EQ(offsetFloor(quantityOf(kind.obsType, kind.column)), kind.unit);
    {
      const std::vector<AccessFit> fits{access(20, 1.0, 0.0, 1), access(20, 1.0, 0.0, 2),
                                        access(10, 0.1, 10.0, 3)};
      const std::vector<AccessOutlier> refused = judgeWholeAccesses(fits, 2, 1e-12);
      EXPECT_EQ(refused.size(), 1u);
      for (const AccessOutlier& outlier : refused) {
        EXPECT_EQ(outlier.access, 2u);
        EXPECT_TRUE(outlier.conflict);
        EXPECT_TRUE(outlier.offset);
        EXPECT_EQ(outlier.column, kind.column);
        EXPECT_GE(outlier.other, 0);
        EXPECT_NE(outlier.other, 2);
        EXPECT_GT(outlier.ratio, 8.0);
        EXPECT_LT(outlier.ratio, 12.0);
      }
    }
    {
      const std::vector<AccessFit> fits{access(20, 0.3, 0.0, 1), access(20, 0.3, 0.0, 2),
                                        access(10, 0.03, 3.0, 3)};
      const std::vector<AccessOutlier> refused = judgeWholeAccesses(fits, 2, 1e-12);
      EXPECT_TRUE(refused.empty()) << refused[0].access << " " << refused[0].ratio;
    }
  }
}

// kGrossValueFactor in the rule itself: five of the fifteen values of one
// access 300 times the floor off (1 arcsec; the others' noise below it),
// beside two accesses of 20 epochs, are named as gross values kept by the
// fit; 30 times off (as a clean telescope ten times coarser than its peers
// reaches), nothing is named.
TEST(WholeAccessRule, ValuesFarBeyondTheFitOfTheOthersAreGross) {
  for (const double off : {300.0, 30.0}) {
    SCOPED_TRACE(off);
    AccessFit bent = lineAccess(OBS_AZIMUTH_ELEVATION, 2, 0, 15, 0.5 * kArcsec, 0.0, 3);
    for (int i = 1; i < 10; i += 2)
      bent.residuals[static_cast<std::size_t>(2 * i)] += off * kArcsec;
    const std::vector<AccessFit> fits{
        lineAccess(OBS_AZIMUTH_ELEVATION, 2, 0, 20, 0.5 * kArcsec, 0.0, 1),
        lineAccess(OBS_AZIMUTH_ELEVATION, 2, 0, 20, 0.5 * kArcsec, 0.0, 2), bent};
    const std::vector<AccessOutlier> refused = judgeWholeAccesses(fits, 2, 1e-12);
    if (off < 100.0) {
      EXPECT_TRUE(refused.empty()) << refused[0].access << " " << refused[0].ratio;
      continue;
    }
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_TRUE(refused[0].gross);
    EXPECT_FALSE(refused[0].conflict);
    EXPECT_EQ(refused[0].access, 2u);
    EXPECT_EQ(refused[0].column, 0);
    EXPECT_EQ(refused[0].grossCount, 5);
    EXPECT_EQ(refused[0].values, 15);
    EXPECT_GT(refused[0].ratio, 200.0);
    EXPECT_LT(refused[0].ratio, 400.0);
  }
}

}  // namespace
}  // namespace astro

// tests/od/mixed_precision_test.cpp
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include "core/units.h"
#include "od/residual_editing.h"
#include "tests/od/batch_fit_test.h"

// Sensors of mixed precision over two satellites: the scale that an
// access's values are judged by, where it is set by other accesses, is that
// of the accesses observing the same satellite. A LEO seen by two radars
// (a pass of eleven epochs at Graz, three at Yarragadee, 1 arcsec, 5 m,
// 2 mm/s) beside a navigation satellite ranged over the day from Graz ten
// times more precisely (0.5 m, 0.2 mm/s) than from Yarragadee: the fit
// weighs every value alike, and the LEO's range rates, which its few ranges
// fix only loosely, lie tens of millimetres per second off, a hundred times
// the precise station's level. The observation files are written by
// scripts/make_od_samples.py (own integration, ERFA geometry, seeded noise).

namespace astro {
namespace {

// Two draws of the noise on which the fit before the scales were taken per
// satellite named the clean Graz radar ("its range rate residual at epoch 7
// lies 1.13E+02 times beyond the scale of the other accesses") or edited a
// good Yarragadee epoch, took it back and edited it again until it gave up.
const char* const kDraws[] = {"tests/data/od/noise_free_precise_ranging_2",
                              "tests/data/od/noise_free_precise_ranging_3"};

class MixedPrecision : public BatchFitTest {
 protected:
  // Fits a copy of the folder's scenario in which value column (from 0:
  // the first after the epoch) of data row row (from 0) of the file named
  // is raised by delta (canonical units of the file: deg, km, km/s); no
  // file: the files as they are. True when the fit gave an estimate.
  bool fit(const std::string& folder, const std::string& file = "", int row = 0, int column = 0,
           double delta = 0.0) {
    return fitScenario(copyScenario(
        folder, [&](const std::string& name, int at, std::vector<double>& values) {
          if (name != file || at != row) return false;
          values[static_cast<std::size_t>(column) + 2] += delta;
          return true;
        }));
  }

  // The true semi-major axis (km) of each satellite of the folder's truth.
  static std::vector<double> trueSemiMajorAxes(const std::string& folder) {
    std::vector<double> axes;
    std::istringstream in(readText(folder + "/obsData_truth.txt"));
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      int number = 0;
      std::string name, kind;
      double a = 0.0;
      if (line.empty() || line[0] == '#' || !(fields >> number >> name >> kind >> a)) continue;
      if (kind == "elements") axes.push_back(a);
    }
    return axes;
  }
};

// The clean day is fitted with every epoch in, nothing named, and both
// semi-major axes within 10 m of the truth.
TEST_F(MixedPrecision, APreciseStationBesideNominalRadarsIsFittedWithEveryEpoch) {
  for (const char* folder : kDraws) {
    SCOPED_TRACE(folder);
    ASSERT_TRUE(fit(folder)) << endOf(out.str());
    EXPECT_EQ(readText(logFile).find("edited"), std::string::npos);
    for (const std::vector<int>& rows : outOfTheFinalFit()) EXPECT_TRUE(rows.empty());
    const TYPE_ODSCENARIO& od = ODs1();
    const std::vector<double> axes = trueSemiMajorAxes(folder);
    ASSERT_EQ(static_cast<int>(axes.size()), od.nGroup);
    for (int g = 0; g < od.nGroup; ++g) {
      const int a = od.group[static_cast<std::size_t>(g)].idx[0] - 1;
      EXPECT_LT(std::fabs(od.X[static_cast<std::size_t>(a)] * DU - axes[static_cast<std::size_t>(g)]),
                0.01)
          << "satellite " << g + 1;
    }
  }
}

// A gross value in either radar pass is still edited, and only it: a range
// 1 km long at the sixth Graz epoch, a range rate 50 m/s off at the third
// of the three Yarragadee epochs (judged against the Graz radar's scale),
// an elevation 1 deg off at the second, which bends the LEO's orbit 11 km
// until both radars' residuals follow it (found by taking it out of the
// settled fit: the LEO's residuals fall back to their noise).
TEST_F(MixedPrecision, AGrossValueOfARadarPassIsStillEdited) {
  const struct {
    const char* file;
    int row, column;
    double delta;
    std::size_t access;
    int epoch;
    const char* quantity;  // as the log names the value edited
  } cases[] = {{"obsData_radar_Graz.txt", 5, 2, 1.0, 0, 6, "range"},
               {"obsData_radar_Yarragadee.txt", 2, 3, 0.05, 1, 3, "range rate"},
               {"obsData_radar_Yarragadee.txt", 1, 1, 1.0, 1, 2, "elevation"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(fit(kDraws[0], c.file, c.row, c.column, c.delta)) << endOf(out.str());
    const std::vector<std::vector<int>> out = outOfTheFinalFit();
    for (std::size_t k = 0; k < out.size(); ++k)
      EXPECT_EQ(out[k], k == c.access ? std::vector<int>{c.epoch} : std::vector<int>{})
          << "access " << k + 1;
    const std::string log = readText(logFile);
    const std::size_t line = log.find("edited: access " + std::to_string(c.access + 1));
    ASSERT_NE(line, std::string::npos) << log;
    EXPECT_NE(log.substr(line, log.find('\n', line) - line)
                  .find(", " + std::string(c.quantity) + " residual "),
              std::string::npos)
        << log.substr(line, 300);
  }
}

// The scales themselves: a LEO's accesses (satellite 1) beside a precise
// station's many epochs of another satellite (2), in range and range rate.
// Values of a quantity a few times its own noise.
std::vector<double> spread(int n, double level) {
  std::vector<double> values;
  for (int i = 0; i < n; ++i) values.push_back(level * (0.2 + 1.6 * ((i * 7) % n) / n));
  return values;
}
JudgedAccess rangeAccess(int satellite, const std::vector<double>& values) {
  JudgedAccess access;
  access.obsType = OBS_RANGE_RANGE_RATE;
  access.satellite = satellite;
  access.values.assign(static_cast<int>(values.size()), 2, 0.0);
  for (std::size_t i = 0; i < values.size(); ++i) {
    access.values(static_cast<int>(i), 0) = values[i];
    access.values(static_cast<int>(i), 1) = values[i];
  }
  access.inLimit.assign(values.size(), 1);
  return access;
}

// A short access of four epochs is judged against the run's other values
// of its own satellite (level 1) where they exist, not against the precise
// satellite's (level 0.01): a value 5 times the level stays in, 90 times
// is edited (its own three others, 0.3 to 0.5, would edit both); with no
// other access of its satellite, against the run's values of the quantity.
TEST(MixedPrecisionScales, AShortAccessIsJudgedAgainstItsOwnSatellitesAccesses) {
  const std::vector<double> shortValues = {0.3, -0.4, 0.5, 5.0};
  const std::vector<JudgedAccess> run = {rangeAccess(2, spread(200, 0.01)),
                                         rangeAccess(1, spread(12, 1.0)),
                                         rangeAccess(1, shortValues)};
  const EditScales scales(run);
  EXPECT_GT(scales.scale(2, 3, 1), kMadToSigma * 0.6);
  EXPECT_LT(scales.scale(2, 3, 1), kMadToSigma * 1.0);
  EXPECT_LT(scales.scale(0, 0, 1), kMadToSigma * 0.02);
  std::vector<std::vector<EditedEpoch>> edited;
  judgeIteration(run, nullptr, 6.0, 0.0, edited);
  ASSERT_EQ(edited.size(), 3u);
  EXPECT_TRUE(edited[2].empty());
  EXPECT_EQ(judgeShortAccesses(scales, edited, 6.0, 0.0).row, -1);

  std::vector<JudgedAccess> gross = run;
  gross[2].values(3, 1) = 90.0;
  judgeIteration(gross, nullptr, 6.0, 0.0, edited);
  ASSERT_EQ(edited[2].size(), 1u);
  EXPECT_EQ(edited[2][0].row, 3);
  EXPECT_EQ(edited[2][0].column, 1);

  // Alone with its satellite: the run's scale (the precise station's).
  std::vector<JudgedAccess> alone = run;
  alone[1].satellite = 2;
  const EditScales pooled(alone);
  EXPECT_LT(pooled.scale(2, 3, 1), kMadToSigma * 0.5);
  const ShortAccessValue worst = judgeShortAccesses(pooled, {{}, {}, {}}, 6.0, 0.0);
  EXPECT_EQ(worst.access, 2u);
  EXPECT_EQ(worst.row, 3);
}

}  // namespace
}  // namespace astro

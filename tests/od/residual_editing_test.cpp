// tests/od/residual_editing_test.cpp
// The judging rule on small residual tables made by hand: what each of its
// limits decides at its edge. Fits on independent observations are tested in
// orbit_determination_batch_test.cpp.
#include "od/residual_editing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>

#include "core/units.h"

namespace astro {
namespace {

// An access of one observation type whose rows hold the given values of
// one quantity (the other values of the row 0), every row within the limit,
// epochs 30 s apart unless seconds are given.
JudgedAccess table(int obsType, int cols, const std::vector<double>& values,
                   const std::vector<double>& seconds = {}) {
  JudgedAccess access;
  access.obsType = obsType;
  access.values.assign(static_cast<int>(values.size()), cols, 0.0);
  for (std::size_t i = 0; i < values.size(); ++i) access.values(static_cast<int>(i), 0) = values[i];
  access.inLimit.assign(values.size(), 1);
  access.seconds = seconds;
  if (seconds.empty())
    for (std::size_t i = 0; i < values.size(); ++i) access.seconds.push_back(30.0 * static_cast<double>(i));
  return access;
}

// Deterministic normal noise: n draws of a fixed linear congruential
// generator (seeded by seed) through the inverse of the normal distribution.
std::vector<double> noise(int n, double sigma, unsigned seed = 1) {
  std::uint64_t state = 0x9E3779B97F4A7C15ull * (seed + 1u);
  std::vector<double> values;
  for (int i = 0; i < n; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const double p = (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0;
    double low = -8.0, high = 8.0;
    for (int k = 0; k < 60; ++k) {
      const double mid = 0.5 * (low + high);
      (0.5 * std::erfc(-mid / std::sqrt(2.0)) < p ? low : high) = mid;
    }
    values.push_back(sigma * 0.5 * (low + high));
  }
  return values;
}

// The rows (from 0) of each access left out by one iteration (two: the
// second judges departures too, against the first's scales).
std::vector<std::set<int>> judged(const std::vector<JudgedAccess>& accesses, int iterations = 1,
                                  double factor = 6.0) {
  std::vector<std::vector<EditedEpoch>> edited;
  IterationScales before;
  for (int it = 0; it < iterations; ++it)
    before = judgeIteration(accesses, it > 0 ? &before : nullptr, factor, 1e-12, edited);
  std::vector<std::set<int>> rows;
  for (const auto& list : edited) {
    rows.emplace_back();
    for (const EditedEpoch& epoch : list) rows.back().insert(epoch.row);
  }
  return rows;
}

// The access's own scale leaves the epoch judged out: a short access whose
// two gross values of four are both edited, each judged against the median
// of the three others (one gross, two good); judged against a median that
// held itself, neither would be. A single gross value in an access of two
// is edited against its partner.
TEST(ResidualEditing, AnEpochIsJudgedWithoutItself) {
  const JudgedAccess quiet = table(OBS_RANGE_RANGE_RATE, 2, noise(30, 1.0));
  EXPECT_EQ(judged({table(OBS_RANGE_RANGE_RATE, 2, {0.8, 100.0, -1.1, 100.0}), quiet})[0],
            (std::set<int>{1, 3}));
  EXPECT_EQ(judged({table(OBS_RANGE_RANGE_RATE, 2, {0.8, 100.0}), quiet})[0], (std::set<int>{1}));
}

// kEditOwnEpochs: an access of ten other epochs judges by its own median.
// A quiet access of 12 epochs beside a ten times noisier one of 40: its
// value of 20 sigma is edited by its own scale (it would hide behind the
// pooled one, were 12 epochs too few). An access of four whose good values
// happen to be uneven (the largest 8.6 times the median of the others) is
// judged by the larger of its own and the run's scale, and keeps them (its
// own three values alone would edit one).
TEST(ResidualEditing, ShortAccessesJudgeByTheRunsScaleLongOnesByTheirOwn) {
  std::vector<double> quiet = noise(12, 1.0);
  quiet[5] = 20.0;
  const JudgedAccess noisy = table(OBS_AZIMUTH_ELEVATION, 2, noise(40, 10.0));
  EXPECT_EQ(judged({table(OBS_AZIMUTH_ELEVATION, 2, quiet), noisy})[0], (std::set<int>{5}));

  const JudgedAccess uneven = table(OBS_AZIMUTH_ELEVATION, 2, {0.2, -2.59, 0.25, -0.2});
  EXPECT_TRUE(judged({uneven, table(OBS_AZIMUTH_ELEVATION, 2, noise(40, 1.0))})[0].empty());
  // Alone, with no other access of the quantity, its own scale is all there
  // is.
  EXPECT_EQ(judged({uneven})[0], (std::set<int>{1}));
}

// editFactor: a value 20 times the scale is edited at 6, while the clean
// values are not.
TEST(ResidualEditing, TheFactorDecides) {
  std::vector<double> values = noise(50, 1.0);
  EXPECT_TRUE(judged({table(OBS_RANGE_ONLY, 1, values)})[0].empty());
  values[10] = 20.0;
  EXPECT_EQ(judged({table(OBS_RANGE_ONLY, 1, values)})[0], (std::set<int>{10}));
  EXPECT_TRUE(judged({table(OBS_RANGE_ONLY, 1, values)}, 1, 0.0)[0].empty());  // editing off
}

// Departures from the neighbours, from the second iteration: residuals that
// follow a smooth error of 1000 sigma hide a value 300 sigma off from the
// access's median, not from the line through its neighbours: two gross
// values in a row are found, with the good epoch on either side, which
// departs by half of theirs in this iteration (in a fit, the next iteration
// finds the gross values by their size and judges the good ones against
// good neighbours again). A pass boundary (a gap of ten steps) is
// no departure: the epochs on either side of it are not judged so.
TEST(ResidualEditing, DeparturesFromTheNeighboursFindValuesHiddenUnderASmoothError) {
  std::vector<double> values;
  std::vector<double> seconds;
  const std::vector<double> wiggle = noise(40, 1.0);
  for (int i = 0; i < 40; ++i) {
    const double t = 30.0 * i + (i >= 20 ? 270.0 : 0.0);  // two passes, 300 s apart
    seconds.push_back(t);
    // A different trend in each pass, large against the noise.
    values.push_back((i < 20 ? 1000.0 - 0.5 * t : -3000.0 + 1.5 * t) +
                     wiggle[static_cast<std::size_t>(i)]);
  }
  std::vector<double> gross = values;
  gross[7] += 300.0;
  gross[8] += 300.0;
  EXPECT_TRUE(judged({table(OBS_RANGE_ONLY, 1, gross, seconds)}, 1)[0].empty());
  EXPECT_EQ(judged({table(OBS_RANGE_ONLY, 1, gross, seconds)}, 2)[0], (std::set<int>{6, 7, 8, 9}));
  EXPECT_TRUE(judged({table(OBS_RANGE_ONLY, 1, values, seconds)}, 2)[0].empty());
}

IterationScales scalesOf(const std::vector<JudgedAccess>& accesses) {
  std::vector<std::vector<EditedEpoch>> edited;
  return judgeIteration(accesses, nullptr, 0.0, 1e-12, edited);
}

// Azimuth is judged on the sky: an orbit off by the same angle on the sky
// everywhere shifts the azimuth of an epoch near the zenith (89.2 deg) by
// 70 times as much as at 20 deg; on the sky it is one of the others, while a
// gross azimuth at 20 deg elevation stands out.
TEST(ResidualEditing, AzimuthIsJudgedOnTheSky) {
  TYPE_ACCESS observed;
  observed.obsType = OBS_AZIMUTH_ELEVATION;
  observed.Npe = 2;
  const int n = 15;
  observed.data.assign(n, 2, 0.0);
  observed.time.assign(static_cast<std::size_t>(n), TYPE_T());
  TYPE_ACC record;
  record.res.assign(n, 2, 0.0);
  const std::vector<double> wiggle = noise(n, 0.2);
  for (int i = 0; i < n; ++i) {
    const double elevation = (i == 7 ? 89.2 : 20.0 + 4.0 * std::abs(i - 7)) * DEG_TO_RAD;
    observed.data(i, 1) = elevation;
    observed.time[static_cast<std::size_t>(i)].setMJD(59366.0, 30.0 * i);
    record.res(i, 0) = (1.0 + wiggle[static_cast<std::size_t>(i)]) / std::cos(elevation);
    record.res(i, 1) = 1.0 + wiggle[static_cast<std::size_t>(n - 1 - i)];
    record.sel.push_back(i + 1);
  }
  record.nSel = n;
  EXPECT_TRUE(judged({judgedResiduals(observed, record)})[0].empty());
  record.res(2, 0) = 30.0 / std::cos(observed.data(2, 1));
  EXPECT_EQ(judged({judgedResiduals(observed, record)})[0], (std::set<int>{2}));
}

// kAccessLevelFactor: an access whose residuals lie 70 times beyond those
// of the same quantity elsewhere is named; one ten times beyond (a coarser
// sensor) is not; nor is an access of a quantity no other access has.
TEST(ResidualEditing, AnAccessFarBeyondTheOthersIsNamed) {
  const JudgedAccess good = table(OBS_AZIMUTH_ELEVATION, 2, noise(30, 1.0));
  std::vector<double> biased = noise(15, 1.0);
  for (double& value : biased) value += 80.0;
  const IterationScales scales =
      scalesOf({good, table(OBS_RADAR, 4, biased), table(OBS_AZIMUTH_ELEVATION, 2, noise(20, 10.0)),
                table(OBS_GNSS, 6, noise(20, 1e3))});
  EXPECT_EQ(judgeAccess(scales, 0, 1e-12).column, -1);
  const AccessOutlier outlier = judgeAccess(scales, 1, 1e-12);
  EXPECT_EQ(outlier.column, 0);
  EXPECT_GT(outlier.ratio, 50.0);
  EXPECT_EQ(judgeAccess(scales, 2, 1e-12).column, -1);
  EXPECT_EQ(judgeAccess(scales, 3, 1e-12).column, -1);
}

// kScatterFactor: residuals that follow a smooth error of 12 sigma lie
// beyond 6 times their scatter from epoch to epoch even where every access
// shares it; a smooth error of 3 sigma (a small misfit of the model) does
// not.
TEST(ResidualEditing, AnAccessFarBeyondItsOwnScatterIsNamed) {
  for (const double amplitude : {12.0, 3.0}) {
    std::vector<JudgedAccess> accesses;
    for (int k = 0; k < 2; ++k) {
      std::vector<double> values = noise(30, 1.0, static_cast<unsigned>(k) + 7u);
      for (std::size_t i = 0; i < values.size(); ++i)
        values[i] += amplitude * (k == 0 ? 1.0 : -1.0) * std::cos(0.05 * static_cast<double>(i));
      accesses.push_back(table(OBS_RANGE_ONLY, 1, values));
    }
    const IterationScales scales = scalesOf(accesses);
    const AccessOutlier outlier = judgeAccess(scales, 0, 1e-12);
    if (amplitude > 10.0) {
      EXPECT_EQ(outlier.column, 0);
      EXPECT_TRUE(outlier.scatter);
    } else {
      EXPECT_EQ(outlier.column, -1) << outlier.ratio;
    }
  }
}

}  // namespace
}  // namespace astro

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

// A short access's kept value is judged against the scale of its quantity
// in the other accesses (here about 1): 200 times it lies beyond 10 x 6,
// 40 times (a coarse sensor's noise) does not; a factor of 0 judges nothing.
TEST(ResidualEditing, AShortAccessIsJudgedByTheOtherAccessesScale) {
  const JudgedAccess others = table(OBS_AZIMUTH_ELEVATION, 2, noise(40, 1.0));
  const std::vector<std::vector<EditedEpoch>> none(2);
  const EditScales far({table(OBS_AZIMUTH_ELEVATION, 2, {0.5, 200.0, -0.3, 0.8}), others});
  const ShortAccessValue found = judgeShortAccesses(far, none, 6.0, 1e-12);
  EXPECT_EQ(found.access, 0u);
  EXPECT_EQ(found.row, 1);
  EXPECT_EQ(found.column, 0);
  EXPECT_EQ(judgeShortAccesses(far, none, 0.0, 1e-12).row, -1);
  const EditScales coarse({table(OBS_AZIMUTH_ELEVATION, 2, {0.5, 40.0, -0.3, 0.8}), others});
  EXPECT_EQ(judgeShortAccesses(coarse, none, 6.0, 1e-12).row, -1);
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

// An epoch near its limit that the editing took back in stays in: given the
// marks, an epoch left out (7 sigma), then taken back in (5 sigma) is kept
// when it lies 7 sigma off again, while another epoch 7 sigma off is still
// edited; without the marks it is edited again. Nothing is marked while the
// epoch stays out.
TEST(ResidualEditing, AnEpochTakenBackInIsNotEditedAgain) {
  std::vector<double> values = noise(50, 1.0);
  auto iterate = [&](double value, std::vector<std::vector<EditedEpoch>>& edited,
                     std::vector<std::vector<char>>* marks) {
    values[10] = value;
    judgeIteration({table(OBS_RANGE_ONLY, 1, values)}, nullptr, 6.0, 1e-12, edited, false, marks);
    std::set<int> rows;
    for (const EditedEpoch& epoch : edited[0]) rows.insert(epoch.row);
    return rows;
  };
  std::vector<std::vector<EditedEpoch>> edited;
  std::vector<std::vector<char>> marks;
  EXPECT_EQ(iterate(7.0, edited, &marks), (std::set<int>{10}));
  EXPECT_EQ(iterate(7.5, edited, &marks), (std::set<int>{10}));
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0][10], 0);
  EXPECT_TRUE(iterate(5.0, edited, &marks).empty());
  EXPECT_EQ(marks[0][10], 1);
  EXPECT_TRUE(iterate(7.0, edited, &marks).empty());
  values[20] = 7.0;
  EXPECT_EQ(iterate(7.0, edited, &marks), (std::set<int>{20}));
  values[20] = 0.0;
  std::vector<std::vector<EditedEpoch>> unmarked = {{}};
  EXPECT_EQ(iterate(7.0, unmarked, nullptr), (std::set<int>{10}));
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

// An access of a fit of a straight line (parameters first and first + 1:
// offset and slope over the epochs, 0 to 1): every value of an epoch has the
// row (1, t); value 0 of epoch i holds first[i], the others noise of 1.
AccessFit lineFit(int obsType, int cols, const std::vector<double>& first, int parameter = 0,
                  unsigned seed = 3) {
  AccessFit fit;
  fit.obsType = obsType;
  const std::size_t n = first.size();
  const std::vector<double> others = noise(static_cast<int>(n) * cols, 1.0, seed);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = n > 1 ? static_cast<double>(i) / static_cast<double>(n - 1) : 0.0;
    SparseRows rows;
    rows.m = cols;
    rows.columns.push_back(parameter);
    rows.columns.push_back(parameter + 1);
    for (int j = 0; j < cols; ++j) {
      rows.values.push_back(1.0);
      rows.values.push_back(t);
      fit.residuals.push_back(j == 0 ? first[i] : others[i * static_cast<std::size_t>(cols) +
                                                          static_cast<std::size_t>(j)]);
    }
    fit.rows.push_back(rows);
    fit.firstFactor.push_back(1.0);
  }
  return fit;
}

// The indices of the accesses refused, in order.
std::vector<std::size_t> refusedOf(const std::vector<AccessFit>& fits, int nVar) {
  std::vector<std::size_t> indices;
  for (const AccessOutlier& outlier : judgeWholeAccesses(fits, nVar, 1e-12))
    indices.push_back(outlier.access);
  return indices;
}

std::vector<double> plus(std::vector<double> values, double offset) {
  for (double& value : values) value += offset;
  return values;
}

// kAccessLevelFactor: an access of four epochs whose azimuths lie 80 sigma
// off (about 120 times the others' median), which pulls the others' fit to
// it by about three times their noise, is refused by name, and the others
// are judged without it: neither the good access nor one ten times coarser
// is. An access whose values lie 8 sigma off (about 12 times the median) is
// not refused. An access of its own parameters (its satellite observed by
// no other access) is not judged at all.
TEST(ResidualEditing, AnAccessFarBeyondTheOthersInTheirFitIsRefused) {
  const AccessFit good = lineFit(OBS_AZIMUTH_ELEVATION, 2, noise(100, 1.0, 11));
  const AccessFit coarse = lineFit(OBS_AZIMUTH_ELEVATION, 2, noise(20, 10.0, 12));
  const AccessFit alone = lineFit(OBS_AZIMUTH_ELEVATION, 2, noise(20, 30.0, 13), 2);
  for (const double offset : {80.0, 8.0}) {
    SCOPED_TRACE(offset);
    const std::vector<AccessFit> fits{
        good, lineFit(OBS_RADAR, 4, plus(noise(4, 1.0, 14), offset)), coarse, alone};
    const std::vector<AccessOutlier> refused = judgeWholeAccesses(fits, 4, 1e-12);
    if (offset > 10.0) {
      ASSERT_EQ(refused.size(), 1u);
      EXPECT_EQ(refused[0].access, 1u);
      EXPECT_EQ(refused[0].column, 0);
      EXPECT_GT(refused[0].ratio, 50.0);
      EXPECT_EQ(refused[0].other, -1);
    } else {
      EXPECT_TRUE(refused.empty()) << refused[0].access << " " << refused[0].ratio;
    }
  }
}

// kAccessPullFactor: residuals far beyond the others' that the fit of the
// others leaves as they are (a wave of 50 sigma the line cannot follow: an
// error of the model, not a shift of the data) are not refused; the same
// access with its values shifted, which pulls the line, is. Taking a short
// shifted access in moves the others by some times their noise, not by ten.
TEST(ResidualEditing, AnAccessThatDoesNotPullTheOthersIsNotRefused) {
  const AccessFit good = lineFit(OBS_RANGE_ONLY, 1, noise(100, 1.0, 21));
  const AccessFit other = lineFit(OBS_RANGE_ONLY, 1, noise(100, 1.0, 24));
  std::vector<double> wave = noise(40, 1.0, 22);
  for (std::size_t i = 0; i < wave.size(); ++i)
    wave[i] += 50.0 * std::cos(M_PI * (static_cast<double>(i) + 0.5) / 10.0);
  EXPECT_TRUE(refusedOf({good, other, lineFit(OBS_RANGE_ONLY, 1, wave)}, 2).empty());
  EXPECT_EQ(refusedOf({good, other, lineFit(OBS_RANGE_ONLY, 1, plus(noise(5, 1.0, 23), 60.0))}, 2),
            (std::vector<std::size_t>{2}));
}

// kAmbiguousRatio: two accesses alone, one of them 60 sigma off, each fixing
// the line by itself: each lies as far beyond the fit of the other, and the
// two are returned as a disagreement, neither named alone.
TEST(ResidualEditing, TwoAccessesThatCannotBeToldApartAreAPair) {
  const std::vector<AccessOutlier> refused =
      judgeWholeAccesses({lineFit(OBS_RANGE_ONLY, 1, noise(50, 1.0, 41)),
                          lineFit(OBS_RANGE_ONLY, 1, plus(noise(50, 1.0, 42), 60.0))},
                         2, 1e-12);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_TRUE(refused[0].conflict);
  EXPECT_TRUE(refused[0].pair);
  EXPECT_EQ(std::set<std::size_t>({refused[0].access, static_cast<std::size_t>(refused[0].other)}),
            (std::set<std::size_t>{0, 1}));
}

// An access of quantities no other access holds (navigation positions) is
// refused when taking it in puts another access's values far beyond their
// peers, as they are not without it; the access it pushes is not named.
TEST(ResidualEditing, AnAccessWithoutPeersIsJudgedByWhatItDoesToTheOthers) {
  const std::vector<AccessFit> fits{lineFit(OBS_GNSS, 6, plus(noise(300, 1.0, 31), 1e4)),
                                    lineFit(OBS_RANGE_ONLY, 1, noise(20, 1.0, 32)),
                                    lineFit(OBS_RANGE_ONLY, 1, noise(20, 1.0, 33), 2)};
  const std::vector<AccessOutlier> refused = judgeWholeAccesses(fits, 4, 1e-12);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].access, 0u);
  EXPECT_EQ(refused[0].other, 1);
  EXPECT_TRUE(refusedOf({lineFit(OBS_GNSS, 6, noise(300, 1.0, 31)), fits[1], fits[2]}, 4).empty());
}

}  // namespace
}  // namespace astro

// od/residual_editing.cpp
#include "od/residual_editing.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/units.h"
#include "time_frames/time.h"

namespace astro {

namespace {

constexpr int kQuantities = static_cast<int>(Quantity::Other) + 1;

// The median of a list of values with one equal to value left out (none
// left out when value is below 0, not among them), from the list's order
// statistics around its middle; 0 for no value.
double medianWithout(const EditScales::Middle& middle, double value) {
  const std::size_t n = middle.count;
  const bool without = value >= 0.0 && n > 0;
  const std::size_t m = without ? n - 1 : n;
  if (m == 0) return 0.0;
  // Ranks of the remaining values' median, and their values: the list's
  // values at rank q, or at q + 1 where the value left out lies at or below
  // it (the first of equal values taken out).
  const std::size_t low = (m - 1) / 2;
  const std::size_t high = m / 2;
  auto element = [&](std::size_t q) {
    const double at = middle.at(q);
    return without && !(at < value) ? middle.at(q + 1) : at;
  };
  return 0.5 * (element(low) + element(high));
}

// The axis ("x", "y" or "z") of a coordinate among the three from first.
std::string axisOf(Quantity quantity, Quantity first) {
  static const char* const kAxes[3] = {"x", "y", "z"};
  return kAxes[static_cast<int>(quantity) - static_cast<int>(first)];
}

int rowsOf(const JudgedAccess& access) {
  return std::min(access.values.rows, static_cast<int>(access.inLimit.size()));
}

}  // namespace

Quantity quantityOf(int obsType, int j) {
  switch (obsType) {
    case OBS_ALPHA_DELTA:
      if (j == 0) return Quantity::RightAscension;
      if (j == 1) return Quantity::Declination;
      break;
    case OBS_RADAR:
    case OBS_AZIMUTH_ELEVATION:
      if (j == 0) return Quantity::Azimuth;
      if (j == 1) return Quantity::Elevation;
      if (obsType == OBS_RADAR && j == 2) return Quantity::Range;
      if (obsType == OBS_RADAR && j == 3) return Quantity::RangeRate;
      break;
    case OBS_RANGE_ONLY:
      if (j == 0) return Quantity::Range;
      break;
    case OBS_RANGE_RANGE_RATE:
      if (j == 0) return Quantity::Range;
      if (j == 1) return Quantity::RangeRate;
      break;
    case OBS_GNSS:
    case OBS_POSITION_ONLY:
      if (j >= 0 && j < 3) return static_cast<Quantity>(static_cast<int>(Quantity::PositionX) + j);
      if (obsType == OBS_GNSS && j >= 3 && j < 6)
        return static_cast<Quantity>(static_cast<int>(Quantity::VelocityX) + j - 3);
      break;
    default:
      break;
  }
  return Quantity::Other;
}

QuantityName quantityName(Quantity quantity) {
  constexpr double arcsec = RAD_TO_DEG * 3600.0;
  switch (quantity) {
    case Quantity::Azimuth:
      return {"azimuth (on the sky)", arcsec, "arcsec"};
    case Quantity::Elevation:
      return {"elevation", arcsec, "arcsec"};
    case Quantity::RightAscension:
      return {"right ascension (on the sky)", arcsec, "arcsec"};
    case Quantity::Declination:
      return {"declination", arcsec, "arcsec"};
    case Quantity::Range:
      return {"range", DU, "km"};
    case Quantity::RangeRate:
      return {"range rate", VU, "km/s"};
    case Quantity::PositionX:
    case Quantity::PositionY:
    case Quantity::PositionZ:
      return {"position " + axisOf(quantity, Quantity::PositionX), DU, "km"};
    case Quantity::VelocityX:
    case Quantity::VelocityY:
    case Quantity::VelocityZ:
      return {"velocity " + axisOf(quantity, Quantity::VelocityX), VU, "km/s"};
    case Quantity::Other:
      break;
  }
  return {"value", 1.0, "canonical units"};
}

double offsetFloor(Quantity quantity) {
  switch (quantity) {
    case Quantity::Azimuth:
    case Quantity::Elevation:
    case Quantity::RightAscension:
    case Quantity::Declination:
      return 1.0 / (RAD_TO_DEG * 3600.0);
    case Quantity::Range:
    case Quantity::PositionX:
    case Quantity::PositionY:
    case Quantity::PositionZ:
      return 1e-3 / DU;
    case Quantity::RangeRate:
    case Quantity::VelocityX:
    case Quantity::VelocityY:
    case Quantity::VelocityZ:
      return 1e-6 / VU;
    case Quantity::Other:
      break;
  }
  return 0.0;
}

JudgedAccess judgedResiduals(const TYPE_ACCESS& observed, const TYPE_ACC& record) {
  JudgedAccess judged;
  judged.obsType = observed.obsType;
  judged.satellite = observedSatellite(observed);
  judged.values = record.res;
  const int rows = record.res.rows;
  judged.inLimit.assign(static_cast<std::size_t>(rows), 0);
  for (int s = 0; s < record.nSel && s < static_cast<int>(record.sel.size()); ++s) {
    const int row = record.sel[static_cast<std::size_t>(s)] - 1;
    if (row >= 0 && row < rows) judged.inLimit[static_cast<std::size_t>(row)] = 1;
  }
  if (!observed.time.empty()) {
    judged.seconds.reserve(observed.time.size());
    for (const TYPE_T& t : observed.time)
      judged.seconds.push_back(elapsedDays(t, observed.time.front()) * 86400.0);
  }
  const bool azimuthFirst =
      observed.obsType == OBS_AZIMUTH_ELEVATION || observed.obsType == OBS_RADAR;
  if (azimuthFirst && judged.values.cols > 1 && observed.data.cols > 1)
    for (int i = 0; i < rows && i < observed.data.rows; ++i)
      judged.values(i, 0) *= std::cos(observed.data(i, 1));
  return judged;
}

int observedSatellite(const TYPE_ACCESS& access) {
  return access.fromType == OBJ_SATELLITE ? access.fromIndex : 0;
}

JudgedAccess localDepartures(const JudgedAccess& access, const std::vector<char>& skip) {
  JudgedAccess result;
  result.obsType = access.obsType;
  result.satellite = access.satellite;
  const int rows = rowsOf(access);
  const int cols = access.values.cols;
  result.values.assign(access.values.rows, cols, 0.0);
  result.inLimit.assign(access.inLimit.size(), 0);
  std::vector<int> kept;
  for (int i = 0; i < rows; ++i)
    if (access.inLimit[static_cast<std::size_t>(i)] &&
        (static_cast<std::size_t>(i) >= skip.size() || !skip[static_cast<std::size_t>(i)]))
      kept.push_back(i);
  const int n = static_cast<int>(kept.size());
  auto value = [&](int p, int j) { return access.values(kept[static_cast<std::size_t>(p)], j); };
  const bool timed = access.seconds.size() >= static_cast<std::size_t>(rows);
  auto time = [&](int p) {
    const int i = kept[static_cast<std::size_t>(p)];
    return timed ? access.seconds[static_cast<std::size_t>(i)] : static_cast<double>(i);
  };
  for (int p = 1; p + 1 < n; ++p) {
    const double before = time(p) - time(p - 1);
    const double after = time(p + 1) - time(p);
    if (!(before > 0.0 && after > 0.0) ||
        std::max(before, after) > kEvenGaps * std::min(before, after))
      continue;
    const double weight = before / (before + after);
    const int i = kept[static_cast<std::size_t>(p)];
    result.inLimit[static_cast<std::size_t>(i)] = 1;
    for (int j = 0; j < cols; ++j)
      result.values(i, j) =
          value(p, j) - (value(p - 1, j) + weight * (value(p + 1, j) - value(p - 1, j)));
  }
  return result;
}

SparseRows sparseRows(const Matrix& B) {
  SparseRows rows;
  rows.m = B.rows;
  for (int c = 0; c < B.cols; ++c)
    for (int j = 0; j < B.rows; ++j)
      if (B(j, c) != 0.0) {
        rows.columns.push_back(c);
        break;
      }
  rows.values.reserve(static_cast<std::size_t>(B.rows) * rows.columns.size());
  for (int j = 0; j < B.rows; ++j)
    for (int c : rows.columns) rows.values.push_back(B(j, c));
  return rows;
}

namespace {

// b P b^T for the rows j to j + W - 1 (values row by row, n each), block the
// n x n block of P in their columns, row by row: the rows side by side, each
// summed in its own order.
template <std::size_t W>
void leveragesOf(const double* values, const double* block, std::size_t n, std::size_t j,
                 double* leverage) {
  const double* b[W];
  for (std::size_t t = 0; t < W; ++t) b[t] = values + (j + t) * n;
  double h[W];
  for (std::size_t t = 0; t < W; ++t) h[t] = 0.0;
  for (std::size_t a = 0; a < n; ++a) {
    const double* p = block + a * n;
    double sum[W];
    for (std::size_t t = 0; t < W; ++t) sum[t] = 0.0;
    for (std::size_t c = 0; c < n; ++c)
      for (std::size_t t = 0; t < W; ++t) sum[t] += p[c] * b[t][c];
    for (std::size_t t = 0; t < W; ++t) h[t] += b[t][a] * sum[t];
  }
  for (std::size_t t = 0; t < W; ++t) leverage[j + t] = h[t];
}

}  // namespace

std::vector<double> valueLeverages(const SparseRows& rows, const Matrix& P) {
  std::vector<double> leverage(static_cast<std::size_t>(rows.m), 0.0);
  const std::size_t n = rows.columns.size();
  for (const int c : rows.columns)
    if (c < 0 || c >= P.rows || c >= P.cols) return {};
  // The block of P in the rows' columns, row by row (on the stack for up
  // to 12 columns).
  constexpr std::size_t kStackColumns = 12;
  double stack[kStackColumns * kStackColumns];
  std::vector<double> heap(n > kStackColumns ? n * n : 0);
  double* block = n > kStackColumns ? heap.data() : stack;
  for (std::size_t a = 0; a < n; ++a)
    for (std::size_t c = 0; c < n; ++c) block[a * n + c] = P(rows.columns[a], rows.columns[c]);
  const std::size_t m = leverage.size();
  std::size_t j = 0;
  for (; j + 4 <= m; j += 4) leveragesOf<4>(rows.values.data(), block, n, j, leverage.data());
  for (; j + 2 <= m; j += 2) leveragesOf<2>(rows.values.data(), block, n, j, leverage.data());
  for (; j < m; ++j) leveragesOf<1>(rows.values.data(), block, n, j, leverage.data());
  return leverage;
}

bool standardizedResiduals(const std::vector<double>& leverage, std::vector<double>& r) {
  if (leverage.size() != r.size() || r.empty()) return false;
  for (double h : leverage)
    if (!(1.0 - h >= 1e-6)) return false;
  for (std::size_t j = 0; j < r.size(); ++j) r[j] /= std::sqrt(1.0 - leverage[j]);
  return true;
}

EditScales::Middle EditScales::middleOf(std::vector<double>& values) {
  Middle middle;
  const std::size_t n = values.size();
  middle.count = n;
  if (n == 0) return middle;
  // The lowest rank asked for: that of the median with one value left out.
  middle.first = n >= 2 ? (n - 2) / 2 : 0;
  const auto at = values.begin() + static_cast<std::ptrdiff_t>(middle.first);
  std::nth_element(values.begin(), at, values.end());
  middle.values[0] = *at;
  // The next two ranks: the two smallest of the values above.
  double next[2] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
  for (auto it = at + 1; it != values.end(); ++it) {
    if (*it < next[0]) {
      next[1] = next[0];
      next[0] = *it;
    } else if (*it < next[1]) {
      next[1] = *it;
    }
  }
  middle.values[1] = next[0];
  middle.values[2] = next[1];
  return middle;
}

EditScales::EditScales(std::vector<JudgedAccess> accesses) : accesses_(std::move(accesses)) {
  own_.resize(accesses_.size());
  pooled_.assign(static_cast<std::size_t>(kQuantities), Middle());
  std::vector<std::vector<double>> pools(static_cast<std::size_t>(kQuantities));
  std::vector<double> column;
  for (std::size_t k = 0; k < accesses_.size(); ++k) {
    const JudgedAccess& access = accesses_[k];
    const int rows = rowsOf(access);
    own_[k].assign(static_cast<std::size_t>(access.values.cols), Middle());
    for (int j = 0; j < access.values.cols; ++j) {
      column.clear();
      for (int i = 0; i < rows; ++i)
        if (access.inLimit[static_cast<std::size_t>(i)])
          column.push_back(std::fabs(access.values(i, j)));
      std::vector<double>& pool = pools[static_cast<std::size_t>(quantityOf(access.obsType, j))];
      pool.insert(pool.end(), column.begin(), column.end());
      own_[k][static_cast<std::size_t>(j)] = middleOf(column);
    }
  }
  for (std::size_t q = 0; q < pools.size(); ++q) pooled_[q] = middleOf(pools[q]);
  // The pools of (quantity, satellite) that two accesses or more hold.
  std::vector<std::pair<int, int>> keys;  // quantity, satellite
  std::vector<int> holders;
  group_.resize(accesses_.size());
  for (std::size_t k = 0; k < accesses_.size(); ++k) {
    const JudgedAccess& access = accesses_[k];
    group_[k].assign(static_cast<std::size_t>(access.values.cols), -1);
    if (access.satellite == 0) continue;
    for (int j = 0; j < access.values.cols; ++j) {
      const std::pair<int, int> key(static_cast<int>(quantityOf(access.obsType, j)), access.satellite);
      if (key.first == static_cast<int>(Quantity::Other)) continue;
      const auto found = std::find(keys.begin(), keys.end(), key);
      group_[k][static_cast<std::size_t>(j)] = static_cast<int>(found - keys.begin());
      if (found == keys.end()) {
        keys.push_back(key);
        holders.push_back(0);
      }
      ++holders[static_cast<std::size_t>(group_[k][static_cast<std::size_t>(j)])];
    }
  }
  pools.assign(keys.size(), std::vector<double>());
  for (std::size_t k = 0; k < accesses_.size(); ++k) {
    const JudgedAccess& access = accesses_[k];
    for (int j = 0; j < access.values.cols; ++j) {
      int& group = group_[k][static_cast<std::size_t>(j)];
      if (group < 0) continue;
      if (holders[static_cast<std::size_t>(group)] < 2) {
        group = -1;
        continue;
      }
      for (int i = 0; i < rowsOf(access); ++i)
        if (access.inLimit[static_cast<std::size_t>(i)])
          pools[static_cast<std::size_t>(group)].push_back(std::fabs(access.values(i, j)));
    }
  }
  grouped_.resize(pools.size());
  for (std::size_t g = 0; g < pools.size(); ++g) grouped_[g] = middleOf(pools[g]);
}

double EditScales::scale(std::size_t k, int i, int j) const {
  const JudgedAccess& access = accesses_[k];
  const Middle& column = own_[k][static_cast<std::size_t>(j)];
  const double value = std::fabs(access.values(i, j));
  const bool counted = i < rowsOf(access) && access.inLimit[static_cast<std::size_t>(i)] != 0;
  const std::size_t others = column.count - (counted ? 1 : 0);
  const double own = medianWithout(column, counted ? value : -1.0);
  if (others >= static_cast<std::size_t>(kEditOwnEpochs)) return kMadToSigma * own;
  const Quantity quantity = quantityOf(access.obsType, j);
  const int group = group_[k][static_cast<std::size_t>(j)];
  const Middle& run = quantity == Quantity::Other ? column
                      : group >= 0 ? grouped_[static_cast<std::size_t>(group)]
                                   : pooled_[static_cast<std::size_t>(quantity)];
  const double pooled = medianWithout(run, counted ? value : -1.0);
  return kMadToSigma * std::max(own, pooled);
}

namespace {

// Adds to edited (one entry per row, worst first kept) the epochs of access
// k whose value in scales lies beyond factor times its scale.
void judgeValues(const EditScales& scales, const EditScales* earlier, std::size_t k, double factor,
                 double floor, bool departure, std::vector<EditedEpoch>& edited,
                 const EditScales* least = nullptr, double leastFraction = 0.0) {
  const JudgedAccess& judged = scales.access(k);
  const int rows = rowsOf(judged);
  const bool earlierCounts = earlier != nullptr && !earlier->empty() &&
                             earlier->access(k).values.rows == judged.values.rows &&
                             earlier->access(k).values.cols == judged.values.cols;
  for (int i = 0; i < rows; ++i) {
    if (!judged.inLimit[static_cast<std::size_t>(i)]) continue;
    const bool before = earlierCounts && earlier->access(k).inLimit[static_cast<std::size_t>(i)];
    EditedEpoch worst;
    double worstRatio = 0.0;
    for (int j = 0; j < judged.values.cols; ++j) {
      double scale = scales.scale(k, i, j);
      // Within factor times this scale (or the floor), a value is within
      // factor times every larger scale: the others need not be found.
      if (!(std::fabs(judged.values(i, j)) / std::max(scale, floor) > factor)) continue;
      if (before) scale = std::max(scale, earlier->scale(k, i, j));
      if (least != nullptr && leastFraction > 0.0)
        scale = std::max(scale, leastFraction * least->scale(k, i, j));
      scale = std::max(scale, floor);
      const double ratio = std::fabs(judged.values(i, j)) / scale;
      if (ratio > factor && ratio > worstRatio) {
        worstRatio = ratio;
        worst = {i, j, judged.values(i, j), scale, departure};
      }
    }
    if (worstRatio > 0.0) edited.push_back(worst);
  }
}

}  // namespace

IterationScales judgeIteration(std::vector<JudgedAccess> accesses, const IterationScales* before,
                               double factor, double floor,
                               std::vector<std::vector<EditedEpoch>>& edited, bool settling,
                               std::vector<std::vector<char>>* takenBack) {
  const std::size_t count = accesses.size();
  const bool withBefore = before != nullptr && !before->empty();
  IterationScales now;
  now.values = EditScales(std::move(accesses));
  std::vector<std::vector<EditedEpoch>> last;
  if (takenBack != nullptr) {
    last = std::move(edited);
    last.resize(count);
    takenBack->resize(count);
  }
  edited.assign(count, {});
  // Whether epoch row of access k is marked as taken back in.
  auto back = [&](std::size_t k, int row) {
    if (takenBack == nullptr) return false;
    const std::vector<char>& marks = (*takenBack)[k];
    return row >= 0 && static_cast<std::size_t>(row) < marks.size() &&
           marks[static_cast<std::size_t>(row)] == 1;
  };
  auto dropTakenBack = [&](std::size_t k, std::vector<EditedEpoch>& epochs) {
    epochs.erase(std::remove_if(epochs.begin(), epochs.end(),
                                [&](const EditedEpoch& epoch) { return back(k, epoch.row); }),
                 epochs.end());
  };
  std::vector<JudgedAccess> departures;
  departures.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    const JudgedAccess& access = now.values.access(k);
    std::vector<char> out(static_cast<std::size_t>(access.values.rows), 0);
    if (factor > 0.0) {
      judgeValues(now.values, withBefore ? &before->values : nullptr, k, factor, floor, false,
                  edited[k]);
      dropTakenBack(k, edited[k]);
      for (const EditedEpoch& epoch : edited[k]) out[static_cast<std::size_t>(epoch.row)] = 1;
    }
    departures.push_back(localDepartures(access, out));
  }
  now.departures = EditScales(std::move(departures));
  // In the first iteration the a-priori orbit's error, not noise, shapes
  // the residuals along a pass: their departures from a straight line are
  // not judged before the fit has made one correction.
  if (factor > 0.0 && withBefore) {
    for (std::size_t k = 0; k < count; ++k) {
      std::vector<EditedEpoch> more;
      judgeValues(now.departures, &before->departures, k, kDepartureFactor * factor, floor, true,
                  more, &now.values, settling ? kDepartureFloor : 0.0);
      dropTakenBack(k, more);
      edited[k].insert(edited[k].end(), more.begin(), more.end());
      std::sort(edited[k].begin(), edited[k].end(),
                [](const EditedEpoch& a, const EditedEpoch& b) { return a.row < b.row; });
    }
  }
  // The epochs the last iteration left out that this one takes back in.
  if (takenBack != nullptr && factor > 0.0)
    for (std::size_t k = 0; k < count; ++k) {
      std::vector<char>& marks = (*takenBack)[k];
      marks.resize(static_cast<std::size_t>(rowsOf(now.values.access(k))), 0);
      for (const EditedEpoch& epoch : last[k]) {
        bool still = false;
        for (const EditedEpoch& other : edited[k]) still = still || other.row == epoch.row;
        if (!still && epoch.row >= 0 && static_cast<std::size_t>(epoch.row) < marks.size() &&
            marks[static_cast<std::size_t>(epoch.row)] == 0)
          marks[static_cast<std::size_t>(epoch.row)] = 1;
      }
    }
  return now;
}

namespace {

// The median of values (reordered); 0 for none.
double medianOf(std::vector<double>& values) {
  const std::size_t n = values.size();
  if (n == 0) return 0.0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(n / 2);
  std::nth_element(values.begin(), middle, values.end());
  const double upper = *middle;
  if (n % 2 == 1) return upper;
  return 0.5 * (*std::max_element(values.begin(), middle) + upper);
}

// Gathers into pool, through add(o), the values of the accesses o other than
// k that observe k's satellite; where those add none (or k's satellite is not
// known), the values of every access other than k. satelliteOf(o): access o's
// satellite, 0 when not known.
template <typename SatelliteOf, typename Add>
void gatherPeers(std::size_t count, std::size_t k, SatelliteOf satelliteOf,
                 std::vector<double>& pool, Add add) {
  pool.clear();
  const int satellite = satelliteOf(k);
  for (int pass = 0; pass < 2 && pool.empty(); ++pass)
    for (std::size_t o = 0; o < count; ++o) {
      if (o == k || (pass == 0 && (satellite == 0 || satelliteOf(o) != satellite))) continue;
      add(o);
    }
}

}  // namespace

ShortAccessValue judgeShortAccesses(const EditScales& values,
                                    const std::vector<std::vector<EditedEpoch>>& edited,
                                    double factor, double floor) {
  ShortAccessValue worst;
  if (factor <= 0.0 || values.empty()) return worst;
  const std::size_t count = edited.size();
  // Per access, the epochs judged: within the limit and not edited.
  std::vector<std::vector<char>> kept(count);
  for (std::size_t k = 0; k < count; ++k) {
    const JudgedAccess& access = values.access(k);
    kept[k].assign(static_cast<std::size_t>(rowsOf(access)), 0);
    for (std::size_t i = 0; i < kept[k].size(); ++i) kept[k][i] = access.inLimit[i];
    for (const EditedEpoch& epoch : edited[k])
      if (epoch.row >= 0 && static_cast<std::size_t>(epoch.row) < kept[k].size())
        kept[k][static_cast<std::size_t>(epoch.row)] = 0;
  }
  double worstRatio = 0.0;
  std::vector<double> pool;
  for (std::size_t k = 0; k < count; ++k) {
    const JudgedAccess& access = values.access(k);
    int epochs = 0;
    for (char in : kept[k]) epochs += in;
    if (epochs == 0 || epochs > kEditOwnEpochs) continue;
    for (int j = 0; j < access.values.cols; ++j) {
      const Quantity quantity = quantityOf(access.obsType, j);
      if (quantity == Quantity::Other) continue;
      gatherPeers(
          count, k, [&](std::size_t o) { return values.access(o).satellite; }, pool,
          [&](std::size_t o) {
            const JudgedAccess& other = values.access(o);
            for (int c = 0; c < other.values.cols; ++c) {
              if (quantityOf(other.obsType, c) != quantity) continue;
              for (std::size_t i = 0; i < kept[o].size(); ++i)
                if (kept[o][i]) pool.push_back(std::fabs(other.values(static_cast<int>(i), c)));
            }
          });
      if (pool.empty()) continue;
      const double scale = std::max(kMadToSigma * medianOf(pool), floor);
      for (std::size_t i = 0; i < kept[k].size(); ++i) {
        if (!kept[k][i]) continue;
        const double value = access.values(static_cast<int>(i), j);
        const double ratio = std::fabs(value) / scale;
        if (ratio > kShortAccessFactor * factor && ratio > worstRatio) {
          worstRatio = ratio;
          worst = {k, static_cast<int>(i), j, value, scale};
        }
      }
    }
  }
  return worst;
}

namespace {

// The correction of the fit without some epochs (access, epoch taken; their
// rows out of the normal equations): dx - P B^T (I - B P B^T)^-1 r, B the
// epochs' rows stacked, r their residuals after the fit. False when the
// epochs alone determine some combination of the parameters.
bool correctionWithout(const std::vector<AccessFit>& fits,
                       const std::vector<std::pair<std::size_t, std::size_t>>& out,
                       const Matrix& P, const std::vector<double>& dx, std::vector<double>& shift) {
  const int n = static_cast<int>(dx.size());
  // The stacked rows: epoch and value of each.
  std::vector<std::pair<const AccessFit*, std::size_t>> epochOf;
  std::vector<int> valueOf;
  for (const auto& taken : out) {
    const AccessFit& fit = fits[taken.first];
    for (int j = 0; j < fit.rows[taken.second].m; ++j) {
      epochOf.emplace_back(&fit, taken.second);
      valueOf.push_back(j);
    }
  }
  const std::size_t mm = valueOf.size();
  auto rowOf = [&](std::size_t i, const int*& columns, const double*& values, std::size_t& width) {
    const SparseRows& rows = epochOf[i].first->rows[epochOf[i].second];
    width = rows.columns.size();
    columns = rows.columns.data();
    values = rows.values.data() + static_cast<std::size_t>(valueOf[i]) * width;
  };
  std::vector<double> PBt(static_cast<std::size_t>(n) * mm, 0.0);  // n x mm
  const int* columns = nullptr;
  const double* values = nullptr;
  std::size_t width = 0;
  for (std::size_t j = 0; j < mm; ++j) {
    rowOf(j, columns, values, width);
    for (int a = 0; a < n; ++a) {
      double sum = 0.0;
      for (std::size_t c = 0; c < width; ++c) sum += P(a, columns[c]) * values[c];
      PBt[static_cast<std::size_t>(a) * mm + j] = sum;
    }
  }
  // A = I - B P B^T (mm x mm), solved for r by Gaussian elimination.
  std::vector<double> A(mm * mm, 0.0), r(mm, 0.0);
  for (std::size_t i = 0; i < mm; ++i) {
    rowOf(i, columns, values, width);
    const AccessFit& fit = *epochOf[i].first;
    double value = fit.residuals[epochOf[i].second * static_cast<std::size_t>(fit.rows[epochOf[i].second].m) +
                                 static_cast<std::size_t>(valueOf[i])];
    for (std::size_t c = 0; c < width; ++c) value -= values[c] * dx[static_cast<std::size_t>(columns[c])];
    r[i] = value;
    for (std::size_t j = 0; j < mm; ++j) {
      double sum = 0.0;
      for (std::size_t c = 0; c < width; ++c)
        sum += values[c] * PBt[static_cast<std::size_t>(columns[c]) * mm + j];
      A[i * mm + j] = (i == j ? 1.0 : 0.0) - sum;
    }
  }
  for (std::size_t p = 0; p < mm; ++p) {
    std::size_t pivot = p;
    for (std::size_t i = p + 1; i < mm; ++i)
      if (std::fabs(A[i * mm + p]) > std::fabs(A[pivot * mm + p])) pivot = i;
    if (!(std::fabs(A[pivot * mm + p]) > 1e-9)) return false;
    if (pivot != p) {
      for (std::size_t j = 0; j < mm; ++j) std::swap(A[p * mm + j], A[pivot * mm + j]);
      std::swap(r[p], r[pivot]);
    }
    for (std::size_t i = p + 1; i < mm; ++i) {
      const double f = A[i * mm + p] / A[p * mm + p];
      for (std::size_t j = p; j < mm; ++j) A[i * mm + j] -= f * A[p * mm + j];
      r[i] -= f * r[p];
    }
  }
  for (std::size_t p = mm; p-- > 0;) {
    double sum = r[p];
    for (std::size_t j = p + 1; j < mm; ++j) sum -= A[p * mm + j] * r[j];
    r[p] = sum / A[p * mm + p];
  }
  shift = dx;
  for (int a = 0; a < n; ++a)
    for (std::size_t j = 0; j < mm; ++j)
      shift[static_cast<std::size_t>(a)] -= PBt[static_cast<std::size_t>(a) * mm + j] * r[j];
  return true;
}

// The residual of value j of epoch e of an access after a correction x, as
// judged (the first on the sky).
double residualAfter(const AccessFit& fit, std::size_t e, int j, const std::vector<double>& x) {
  const SparseRows& rows = fit.rows[e];
  const std::size_t width = rows.columns.size();
  double value = fit.residuals[e * static_cast<std::size_t>(rows.m) + static_cast<std::size_t>(j)];
  const double* b = rows.values.data() + static_cast<std::size_t>(j) * width;
  for (std::size_t c = 0; c < width; ++c) value -= b[c] * x[static_cast<std::size_t>(rows.columns[c])];
  if (j == 0 && e < fit.firstFactor.size()) value *= fit.firstFactor[e];
  return value;
}

// Whether an access's rows, residuals and epochs agree in their sizes.
bool consistentFit(const AccessFit& fit) {
  if (fit.rows.empty() || fit.epochRows.size() != fit.rows.size()) return false;
  const int m = fit.rows.front().m;
  for (const SparseRows& rows : fit.rows)
    if (rows.m != m) return false;
  return fit.residuals.size() == fit.rows.size() * static_cast<std::size_t>(m);
}

}  // namespace

bool bendingEpoch(const std::vector<AccessFit>& fits, const Matrix& P, const std::vector<double>& dx,
                  const std::vector<std::vector<std::vector<double>>>& leverage, double floor,
                  std::size_t& access, EditedEpoch& epoch) {
  const int n = static_cast<int>(dx.size());
  if (P.rows != n || P.cols != n || leverage.size() < fits.size()) return false;
  // The median absolute residual of a quantity over the accesses other
  // than k: those of its satellite, else all.
  std::vector<double> pool;
  auto othersLevel = [&](std::size_t k, Quantity quantity) {
    gatherPeers(
        fits.size(), k, [&](std::size_t o) { return fits[o].satellite; }, pool,
        [&](std::size_t o) {
          const AccessFit& other = fits[o];
          if (!consistentFit(other)) return;
          for (std::size_t e = 0; e < other.rows.size(); ++e)
            for (int j = 0; j < other.rows[e].m; ++j)
              if (quantityOf(other.obsType, j) == quantity)
                pool.push_back(std::fabs(residualAfter(other, e, j, dx)));
        });
    return medianOf(pool);
  };
  double worst = 0.0;
  std::vector<double> column, without, shift;
  for (std::size_t k = 0; k < fits.size(); ++k) {
    const AccessFit& fit = fits[k];
    if (!consistentFit(fit) || fit.rows.size() < 3) continue;
    const int m = fit.rows.front().m;
    for (std::size_t e = 0; e < fit.rows.size(); ++e) {
      const std::size_t row = static_cast<std::size_t>(fit.epochRows[e]);
      if (row >= leverage[k].size()) continue;
      const std::vector<double>& h = leverage[k][row];
      if (h.size() != static_cast<std::size_t>(m) ||
          *std::max_element(h.begin(), h.end()) <= kBendLeverage)
        continue;
      if (!correctionWithout(fits, {{k, e}}, P, dx, shift)) continue;
      for (int j = 0; j < m; ++j) {
        column.clear();
        without.clear();
        for (std::size_t i = 0; i < fit.rows.size(); ++i) {
          if (i == e) continue;
          column.push_back(std::fabs(residualAfter(fit, i, j, dx)));
          without.push_back(std::fabs(residualAfter(fit, i, j, shift)));
        }
        const double with = medianOf(column);
        const double level = medianOf(without);
        const double ratio = with / std::max(level, floor);
        // The others' level only where the access is brought down.
        if (ratio > kBendFactor && ratio > worst &&
            with > std::max(othersLevel(k, quantityOf(fit.obsType, j)), floor)) {
          worst = ratio;
          access = k;
          const double scale = std::max(kMadToSigma * level, floor);
          epoch = {static_cast<int>(row), j, residualAfter(fit, e, j, shift), scale, false};
        }
      }
    }
  }
  return worst > 0.0;
}

std::vector<MaskingEpoch> maskingEpochs(const std::vector<AccessFit>& fits, const Matrix& P,
                                        const std::vector<double>& dx,
                                        const std::vector<std::vector<std::vector<double>>>& leverage,
                                        double floor, std::size_t most) {
  const int n = static_cast<int>(dx.size());
  if (most == 0 || P.rows != n || P.cols != n || leverage.size() < fits.size()) return {};
  // The quantities of the run per satellite, in the order they first appear
  // (access by access, value by value), each value's quantity, its residual
  // after the fit (as judged) and that residual standardized by its
  // leverage, per access whose sizes agree and value epoch by epoch.
  std::vector<std::pair<Quantity, int>> quantities;  // with the satellite
  auto indexOf = [&](Quantity quantity, int satellite) {
    const std::pair<Quantity, int> key(quantity, satellite);
    for (std::size_t q = 0; q < quantities.size(); ++q)
      if (quantities[q] == key) return q;
    quantities.push_back(key);
    return quantities.size() - 1;
  };
  const std::size_t count = fits.size();
  std::vector<char> usable(count, 0);
  std::vector<std::vector<std::size_t>> quantityIndex(count);
  std::vector<std::vector<double>> residual(count), standardized(count);
  for (std::size_t k = 0; k < count; ++k) {
    const AccessFit& fit = fits[k];
    if (!consistentFit(fit)) continue;
    usable[k] = 1;
    const int m = fit.rows.front().m;
    for (int j = 0; j < m; ++j)
      quantityIndex[k].push_back(indexOf(quantityOf(fit.obsType, j), fit.satellite));
    residual[k].reserve(fit.rows.size() * static_cast<std::size_t>(m));
    standardized[k].reserve(fit.rows.size() * static_cast<std::size_t>(m));
    for (std::size_t e = 0; e < fit.rows.size(); ++e) {
      const std::size_t row = static_cast<std::size_t>(fit.epochRows[e]);
      for (int j = 0; j < m; ++j) {
        double h = 0.0;
        if (row < leverage[k].size() && static_cast<std::size_t>(j) < leverage[k][row].size())
          h = leverage[k][row][static_cast<std::size_t>(j)];
        const double value = residualAfter(fit, e, j, dx);
        residual[k].push_back(value);
        standardized[k].push_back(1.0 - h > 1e-6 ? value / std::sqrt(1.0 - h) : 0.0);
      }
    }
  }
  if (quantities.empty()) return {};
  // Each quantity's median absolute standardized value over the run.
  std::vector<std::vector<double>> pools(quantities.size());
  for (std::size_t k = 0; k < count; ++k) {
    if (!usable[k]) continue;
    const std::size_t m = quantityIndex[k].size();
    for (std::size_t v = 0; v < standardized[k].size(); ++v)
      pools[quantityIndex[k][v % m]].push_back(std::fabs(standardized[k][v]));
  }
  std::vector<double> scale(quantities.size());
  for (std::size_t q = 0; q < quantities.size(); ++q)
    scale[q] = std::max(kMadToSigma * medianOf(pools[q]), floor);
  // A gross value bends the orbit of the satellite it observes: the epochs
  // of each satellite are ranked and taken out apart from the others'.
  std::vector<int> satellites;
  for (std::size_t k = 0; k < count; ++k)
    if (usable[k] && std::find(satellites.begin(), satellites.end(), fits[k].satellite) ==
                         satellites.end())
      satellites.push_back(fits[k].satellite);
  struct Ranked {
    double ratio;
    std::size_t access, epoch;
  };
  std::vector<Ranked> ranked;
  std::vector<std::pair<std::size_t, std::size_t>> out;
  std::vector<double> shift;
  std::vector<std::vector<double>> with(quantities.size()), without(quantities.size());
  std::vector<double> levels(quantities.size());
  for (const int satellite : satellites) {
    // The satellite's epochs furthest beyond their quantities' scales, the
    // furthest first.
    ranked.clear();
    for (std::size_t k = 0; k < count; ++k) {
      if (!usable[k] || fits[k].satellite != satellite) continue;
      const std::size_t m = quantityIndex[k].size();
      for (std::size_t e = 0; e < fits[k].rows.size(); ++e) {
        double ratio = 0.0;
        for (std::size_t j = 0; j < m; ++j)
          ratio = std::max(ratio, std::fabs(standardized[k][e * m + j]) / scale[quantityIndex[k][j]]);
        ranked.push_back({ratio, k, e});
      }
    }
    const std::size_t tries = std::min(most, ranked.size());
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(tries),
                      ranked.end(), [](const Ranked& a, const Ranked& b) { return a.ratio > b.ratio; });
    // The fewest of them whose removal brings the run's median absolute
    // residual of some quantity over the other epochs down by kMaskFactor.
    out.clear();
    for (std::size_t tried = 1; tried <= tries; ++tried) {
      // At most half of an access's epochs: an error shared by all of them
      // is the judgement of whole accesses'.
      const std::size_t k = ranked[tried - 1].access;
      std::size_t already = 0;
      for (const auto& taken : out) already += taken.first == k ? 1 : 0;
      if (2 * (already + 1) > fits[k].rows.size()) continue;
      out.emplace_back(k, ranked[tried - 1].epoch);
      if (!correctionWithout(fits, out, P, dx, shift)) continue;
      for (std::size_t q = 0; q < quantities.size(); ++q) {
        with[q].clear();
        without[q].clear();
      }
      for (std::size_t o = 0; o < count; ++o) {
        if (!usable[o]) continue;
        const AccessFit& fit = fits[o];
        const std::size_t m = quantityIndex[o].size();
        for (std::size_t e = 0; e < fit.rows.size(); ++e) {
          if (std::find(out.begin(), out.end(), std::make_pair(o, e)) != out.end()) continue;
          for (std::size_t j = 0; j < m; ++j) {
            const std::size_t q = quantityIndex[o][j];
            with[q].push_back(std::fabs(residual[o][e * m + j]));
            without[q].push_back(std::fabs(residualAfter(fit, e, static_cast<int>(j), shift)));
          }
        }
      }
      double worst = 0.0;
      for (std::size_t q = 0; q < quantities.size(); ++q) {
        levels[q] = 0.0;
        if (with[q].empty()) continue;
        levels[q] = medianOf(without[q]);
        worst = std::max(worst, medianOf(with[q]) / std::max(levels[q], floor));
      }
      if (!(worst > kMaskFactor)) continue;
      // Each epoch named by its value furthest beyond the scale of its
      // quantity over the other epochs without them (an epoch of a radar
      // holds angles, a range and a rate).
      std::vector<MaskingEpoch> found;
      for (const auto& taken : out) {
        const AccessFit& fit = fits[taken.first];
        MaskingEpoch epoch;
        epoch.access = taken.first;
        double furthest = -1.0;
        for (int j = 0; j < fit.rows[taken.second].m; ++j) {
          const double value = residualAfter(fit, taken.second, j, shift);
          const std::size_t q = quantityIndex[taken.first][static_cast<std::size_t>(j)];
          const double level = std::max(kMadToSigma * levels[q], floor);
          if (std::fabs(value) / level > furthest) {
            furthest = std::fabs(value) / level;
            epoch.epoch = {fit.epochRows[taken.second], j, value, level, false};
          }
        }
        found.push_back(epoch);
      }
      return found;
    }
  }
  return {};
}

namespace {

// The Cholesky factor L (lower, column by column) of N scaled as S N S, S
// the diagonal of the scales s.
struct ScaledFactor {
  std::size_t n = 0;
  std::vector<double> L, s;
  // b^T N^-1 b for every row b of an epoch's design (rows of SparseRows),
  // into q (rows.m values), by forward substitution in L. Only the elements
  // of z that the rows' columns reach through nonzero elements of L are
  // substituted: the others stay zero, and a zero term changes no sum but
  // in the sign of a zero (with every element of L finite). The rows are
  // substituted side by side, each in its own order.
  void quadratics(const SparseRows& rows, std::vector<double>& q) const {
    const std::size_t m = static_cast<std::size_t>(std::max(rows.m, 0));
    q.assign(m, 0.0);
    const std::size_t width = rows.columns.size();
    if (width == 0 || m == 0) return;
    if (rows.columns != work.columns) reachOf(rows.columns);
    work.z.assign(m * n, 0.0);
    bool finite = true;
    for (std::size_t r = 0; r < m; ++r) {
      const double* b = rows.values.data() + r * width;
      for (std::size_t c = 0; c < width; ++c) {
        const std::size_t i = static_cast<std::size_t>(rows.columns[c]);
        work.z[r * n + i] = b[c] * s[i];
        finite = finite && std::isfinite(work.z[r * n + i]);
      }
    }
    // A term of a zero element of L and an infinite or undefined element of
    // z is undefined: every element is then substituted.
    if (!finite && work.all.size() != n) {
      work.all.resize(n);
      for (std::size_t i = 0; i < n; ++i) work.all[i] = i;
    }
    const std::vector<std::size_t>& reach = finite ? work.reach : work.all;
    std::size_t r = 0;
    for (; r + 4 <= m; r += 4) substitute<4>(reach, r, q);
    for (; r + 2 <= m; r += 2) substitute<2>(reach, r, q);
    for (; r < m; ++r) substitute<1>(reach, r, q);
  }

  // Work space of quadratics: the columns last given and the elements of z
  // they reach (ascending), every element, and z, row r's at r * n.
  struct Work {
    std::vector<int> columns;
    std::vector<std::size_t> reach, all;
    std::vector<double> z;
  };
  mutable Work work;

 private:
  void reachOf(const std::vector<int>& columns) const {
    work.columns = columns;
    work.reach.clear();
    bool finite = true;
    for (std::size_t i = 0; i < n && finite; ++i)
      for (std::size_t k = 0; k <= i; ++k) finite = finite && std::isfinite(L[k * n + i]);
    std::vector<char> in(n, finite ? 0 : 1);
    for (const int c : columns) in[static_cast<std::size_t>(c)] = 1;
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t k = 0; k < i && !in[i]; ++k) in[i] = in[k] && L[k * n + i] != 0.0;
      if (in[i]) work.reach.push_back(i);
    }
  }

  // The substitution of rows r to r + W - 1.
  template <std::size_t W>
  void substitute(const std::vector<std::size_t>& elements, std::size_t r,
                  std::vector<double>& q) const {
    double* z[W];
    for (std::size_t t = 0; t < W; ++t) z[t] = work.z.data() + (r + t) * n;
    double sum[W];
    for (std::size_t t = 0; t < W; ++t) sum[t] = 0.0;
    const std::size_t* reach = elements.data();
    const std::size_t count = elements.size();
    for (std::size_t a = 0; a < count; ++a) {
      const std::size_t i = reach[a];
      double value[W];
      for (std::size_t t = 0; t < W; ++t) value[t] = z[t][i];
      for (std::size_t b = 0; b < a; ++b) {
        const std::size_t k = reach[b];
        const double l = L[k * n + i];
        for (std::size_t t = 0; t < W; ++t) value[t] -= l * z[t][k];
      }
      const double pivot = L[i * n + i];
      for (std::size_t t = 0; t < W; ++t) {
        z[t][i] = value[t] / pivot;
        sum[t] += z[t][i] * z[t][i];
      }
    }
    for (std::size_t t = 0; t < W; ++t) q[r + t] = sum[t];
  }
};

// Solves N x = b for the symmetric n x n N (column by column in a vector)
// by a Cholesky factor of N scaled by the diagonal of reference: a pivot
// below 1e-10 of its reference (a parameter the equations no longer fix)
// gives false.
bool solveScaled(std::vector<double> N, std::vector<double> b, const std::vector<double>& reference,
                 int n, std::vector<double>& x, ScaledFactor* factor = nullptr) {
  const std::size_t size = static_cast<std::size_t>(n);
  std::vector<double> s(size);
  for (std::size_t i = 0; i < size; ++i) {
    if (!(reference[i * size + i] > 0.0)) return false;
    s[i] = 1.0 / std::sqrt(reference[i * size + i]);
  }
  auto at = [&](std::size_t i, std::size_t j) -> double& { return N[j * size + i]; };
  for (std::size_t j = 0; j < size; ++j) {
    for (std::size_t i = 0; i < size; ++i) at(i, j) *= s[i] * s[j];
    b[j] *= s[j];
  }
  for (std::size_t j = 0; j < size; ++j) {
    double pivot = at(j, j);
    for (std::size_t k = 0; k < j; ++k) pivot -= at(j, k) * at(j, k);
    if (!(pivot > 1e-10)) return false;
    pivot = std::sqrt(pivot);
    at(j, j) = pivot;
    for (std::size_t i = j + 1; i < size; ++i) {
      double sum = at(i, j);
      for (std::size_t k = 0; k < j; ++k) sum -= at(i, k) * at(j, k);
      at(i, j) = sum / pivot;
    }
  }
  for (std::size_t i = 0; i < size; ++i) {
    double sum = b[i];
    for (std::size_t k = 0; k < i; ++k) sum -= at(i, k) * b[k];
    b[i] = sum / at(i, i);
  }
  for (std::size_t i = size; i-- > 0;) {
    double sum = b[i];
    for (std::size_t k = i + 1; k < size; ++k) sum -= at(k, i) * b[k];
    b[i] = sum / at(i, i);
  }
  x.assign(size, 0.0);
  for (std::size_t i = 0; i < size; ++i) x[i] = b[i] * s[i];
  if (factor != nullptr) *factor = {size, std::move(N), std::move(s), {}};
  return true;
}

// The absolute residuals, as judged, of every access after the correction
// dx: per access and column, the values of its taken epochs.
using Columns = std::vector<std::vector<std::vector<double>>>;
Columns judgedAfter(const std::vector<AccessFit>& fits, const std::vector<double>& dx,
                    std::vector<double>* squares = nullptr, const ScaledFactor* factor = nullptr,
                    std::size_t outside = static_cast<std::size_t>(-1)) {
  Columns result(fits.size());
  if (squares != nullptr) squares->assign(fits.size(), 0.0);
  for (std::size_t k = 0; k < fits.size(); ++k) {
    const AccessFit& fit = fits[k];
    const int m = fit.rows.empty() ? 0 : fit.rows.front().m;
    result[k].assign(static_cast<std::size_t>(m), {});
    for (auto& column : result[k]) column.reserve(fit.rows.size());
    const bool standardize = factor != nullptr && k != outside;
    std::vector<double> leverage;
    for (std::size_t e = 0; e < fit.rows.size(); ++e) {
      const SparseRows& rows = fit.rows[e];
      const std::size_t n = rows.columns.size();
      if (standardize) factor->quadratics(rows, leverage);
      for (int j = 0; j < m && j < rows.m; ++j) {
        double value = fit.residuals[e * static_cast<std::size_t>(m) + static_cast<std::size_t>(j)];
        const double* b = rows.values.data() + static_cast<std::size_t>(j) * n;
        for (std::size_t c = 0; c < n; ++c) value -= b[c] * dx[static_cast<std::size_t>(rows.columns[c])];
        if (squares != nullptr) (*squares)[k] += value * value;
        // In the fit: standardized by the value's leverage in it, so that
        // an access that pins the fit (a few epochs beside a loose rest)
        // is not read as fitted far below its noise.
        if (standardize)
          value /= std::sqrt(std::max(1.0 - leverage[static_cast<std::size_t>(j)], 1e-6));
        if (j == 0 && e < fit.firstFactor.size()) value *= fit.firstFactor[e];
        result[k][static_cast<std::size_t>(j)].push_back(std::fabs(value));
      }
    }
  }
  return result;
}

// The median of the signed residuals of one access after the correction
// dx, per column (the first times its factor, as judged), and in scatter
// the median of their absolute changes from one epoch to the next over
// sqrt(2): the access's own noise (as a median of absolute values), which
// neither an offset shared by its epochs nor a smooth error reaches.
std::vector<double> signedMedians(const AccessFit& fit, const std::vector<double>& dx,
                                  std::vector<double>& scatter) {
  const int m = fit.rows.empty() ? 0 : fit.rows.front().m;
  std::vector<std::vector<double>> columns(static_cast<std::size_t>(m));
  for (std::size_t e = 0; e < fit.rows.size(); ++e)
    for (int j = 0; j < m && j < fit.rows[e].m; ++j)
      columns[static_cast<std::size_t>(j)].push_back(residualAfter(fit, e, j, dx));
  std::vector<double> medians;
  scatter.clear();
  for (auto& column : columns) {
    std::vector<double> steps;
    for (std::size_t e = 1; e < column.size(); ++e) steps.push_back(std::fabs(column[e] - column[e - 1]));
    scatter.push_back(steps.empty() ? 0.0 : medianOf(steps) / std::sqrt(2.0));
    medians.push_back(medianOf(column));
  }
  return medians;
}

// The median per access and column of such values, and per quantity of the
// values of the accesses in (those flagged in, but not skip).
std::vector<std::vector<double>> columnMedians(const Columns& columns) {
  std::vector<std::vector<double>> medians(columns.size());
  std::vector<double> work;
  for (std::size_t k = 0; k < columns.size(); ++k)
    for (const auto& column : columns[k]) {
      work.assign(column.begin(), column.end());
      medians[k].push_back(medianOf(work));
    }
  return medians;
}

double quantityMedian(const std::vector<AccessFit>& fits, const Columns& columns,
                      const std::vector<char>& in, std::size_t skip, std::size_t skipToo,
                      Quantity quantity, bool& found) {
  std::vector<double> pool;
  gatherPeers(
      fits.size(), skip, [&](std::size_t k) { return fits[k].satellite; }, pool,
      [&](std::size_t k) {
        if (!in[k] || k == skipToo) return;
        for (std::size_t j = 0; j < columns[k].size(); ++j)
          if (quantityOf(fits[k].obsType, static_cast<int>(j)) == quantity)
            pool.insert(pool.end(), columns[k][j].begin(), columns[k][j].end());
      });
  found = !pool.empty();
  return medianOf(pool);
}

// The worst ratio of a quantity of an access other than k to the same
// quantity in the accesses in, other than it and k, beyond kAccessLevelFactor;
// column -1 when none.
struct BeyondPeers {
  std::size_t access = 0;
  int column = -1;
  double ratio = 0.0, level = 0.0, against = 0.0;
};
BeyondPeers worstBeyondPeers(const std::vector<AccessFit>& fits, const Columns& columns,
                             const std::vector<std::vector<double>>& medians,
                             const std::vector<char>& in, std::size_t k, double floor) {
  BeyondPeers worst;
  for (std::size_t o = 0; o < fits.size(); ++o) {
    if (!in[o] || o == k) continue;
    for (std::size_t j = 0; j < medians[o].size(); ++j) {
      const Quantity quantity = quantityOf(fits[o].obsType, static_cast<int>(j));
      if (quantity == Quantity::Other) continue;
      bool found = false;
      const double peers = quantityMedian(fits, columns, in, o, k, quantity, found);
      if (!found) continue;
      const double ratio = medians[o][j] / std::max(peers, floor);
      if (ratio > kAccessLevelFactor && ratio > worst.ratio)
        worst = {o, static_cast<int>(j), ratio, medians[o][j], peers};
    }
  }
  return worst;
}

}  // namespace

std::vector<AccessOutlier> judgeWholeAccesses(const std::vector<AccessFit>& fits, int nVar,
                                              double floor) {
  std::vector<AccessOutlier> refused;
  if (nVar < 1) return refused;
  const std::size_t n = static_cast<std::size_t>(nVar);
  const std::size_t count = fits.size();
  // Each access's share of the normal equations.
  std::vector<std::vector<double>> shareN(count, std::vector<double>(n * n, 0.0));
  std::vector<std::vector<double>> shareB(count, std::vector<double>(n, 0.0));
  std::vector<char> in(count, 0);
  for (std::size_t k = 0; k < count; ++k) {
    const AccessFit& fit = fits[k];
    for (std::size_t e = 0; e < fit.rows.size(); ++e) {
      const SparseRows& rows = fit.rows[e];
      const std::size_t width = rows.columns.size();
      for (const int c : rows.columns)
        if (c < 0 || static_cast<std::size_t>(c) >= n) return refused;
      for (int j = 0; j < rows.m; ++j) {
        const double* b = rows.values.data() + static_cast<std::size_t>(j) * width;
        const double y = fit.residuals[e * static_cast<std::size_t>(rows.m) + static_cast<std::size_t>(j)];
        for (std::size_t p = 0; p < width; ++p) {
          const std::size_t cp = static_cast<std::size_t>(rows.columns[p]);
          shareB[k][cp] += b[p] * y;
          for (std::size_t q = 0; q < width; ++q)
            shareN[k][static_cast<std::size_t>(rows.columns[q]) * n + cp] += b[p] * b[q];
        }
      }
      in[k] = 1;
    }
  }
  {
    std::vector<double> N(n * n, 0.0), b(n, 0.0);
    for (std::size_t k = 0; k < count; ++k) {
      if (!in[k]) continue;
      for (std::size_t i = 0; i < n * n; ++i) N[i] += shareN[k][i];
      for (std::size_t i = 0; i < n; ++i) b[i] += shareB[k][i];
    }
    std::vector<double> dx;
    ScaledFactor all;
    if (!solveScaled(N, b, N, nVar, dx, &all)) return refused;
    const Columns withAll = judgedAfter(fits, dx, nullptr, &all);
    const std::vector<std::vector<double>> levelsWith = columnMedians(withAll);
    AccessOutlier worst, second;
    AccessOutlier conflict;
    bool any = false;
    // Per access: how far taking it in moves the others, the access it
    // moves most, and the offset its values share in the fit without it.
    std::vector<double> pulls(count, 0.0);
    std::vector<int> pulledMost(count, -1);
    std::vector<AccessOutlier> offsets(count);
    // Per access: its values beyond kGrossValueFactor in the fit of the
    // others, in the column with the most.
    std::vector<AccessOutlier> gross(count);
    for (std::size_t k = 0; k < count; ++k) {
      if (!in[k]) continue;
      std::vector<double> NWithout = N, bWithout = b, dxWithout;
      for (std::size_t i = 0; i < n * n; ++i) NWithout[i] -= shareN[k][i];
      for (std::size_t i = 0; i < n; ++i) bWithout[i] -= shareB[k][i];
      ScaledFactor factor;
      if (!solveScaled(NWithout, bWithout, N, nVar, dxWithout, &factor)) continue;
      std::vector<double> squares;
      const Columns without = judgedAfter(fits, dxWithout, &squares, &factor, k);
      // The variance of a unit-weight value of the others, and that of the
      // access's values as the fit of the others predicts them, per column
      // (its median over the epochs): the others may fix the orbit where
      // the access sees it only loosely.
      double othersSquares = 0.0;
      long long othersValues = 0;
      for (std::size_t o = 0; o < count; ++o) {
        if (!in[o] || o == k) continue;
        othersSquares += squares[o];
        for (const SparseRows& rows : fits[o].rows) othersValues += rows.m;
      }
      const double variance =
          othersValues > nVar ? othersSquares / static_cast<double>(othersValues - nVar) : 0.0;
      std::vector<double> predicted(without[k].size(), 0.0);
      std::vector<std::vector<double>> quadratic(predicted.empty() ? 0 : fits[k].rows.size());
      for (std::size_t e = 0; e < quadratic.size(); ++e) factor.quadratics(fits[k].rows[e], quadratic[e]);
      // The spread, per unit variance, with which the fit of the others
      // predicts value j of epoch e (as judged: the first on the sky).
      const auto spreadOf = [&](std::size_t e, std::size_t j) {
        double h = e < quadratic.size() && j < quadratic[e].size() ? quadratic[e][j] : 0.0;
        if (j == 0 && e < fits[k].firstFactor.size())
          h *= fits[k].firstFactor[e] * fits[k].firstFactor[e];
        return h;
      };
      for (std::size_t j = 0; j < predicted.size(); ++j) {
        std::vector<double> spread;
        spread.reserve(fits[k].rows.size());
        for (std::size_t e = 0; e < fits[k].rows.size(); ++e) spread.push_back(spreadOf(e, j));
        predicted[j] = medianOf(spread) * variance;
      }
      const std::vector<std::vector<double>> levelsWithout = columnMedians(without);
      // How far taking the access in moves the others.
      double pull = 0.0;
      AccessOutlier strongest;
      for (std::size_t o = 0; o < count; ++o) {
        if (!in[o] || o == k) continue;
        for (std::size_t j = 0; j < levelsWith[o].size(); ++j) {
          const double ratio = levelsWith[o][j] / std::max(levelsWithout[o][j], floor);
          if (ratio > pull) pulledMost[k] = static_cast<int>(o);
          pull = std::max(pull, ratio);
          // A median of a few epochs says little of their level: the pull
          // on them alone names no disagreement.
          if (fits[o].rows.size() >= static_cast<std::size_t>(kEditOwnEpochs) &&
              ratio > strongest.ratio)
            strongest = {k, 0, ratio, levelsWith[o][j], levelsWithout[o][j],
                         static_cast<int>(o), static_cast<int>(j), true};
        }
      }
      pulls[k] = pull;
      std::vector<double> scatter;
      const std::vector<double> shared = signedMedians(fits[k], dxWithout, scatter);
      AccessOutlier verdict;
      verdict.access = k;
      bool peersOfAny = false;
      double beyondPeers = 0.0;  // without the spread of the prediction
      for (std::size_t j = 0; j < levelsWithout[k].size(); ++j) {
        const Quantity quantity = quantityOf(fits[k].obsType, static_cast<int>(j));
        if (quantity == Quantity::Other) continue;
        bool found = false;
        const double peers = quantityMedian(fits, without, in, k, k, quantity, found);
        if (!found) continue;
        peersOfAny = true;
        // Each value against the others' level and the spread of that
        // fit's prediction of it: gross values far beyond.
        AccessOutlier values;
        values.access = k;
        values.column = static_cast<int>(j);
        values.values = static_cast<int>(without[k][j].size());
        for (std::size_t e = 0; e < without[k][j].size(); ++e) {
          const double spread = std::sqrt(peers * peers + 0.455 * spreadOf(e, j) * variance);
          const double scale = std::max({spread, offsetFloor(quantity), floor});
          const double ratio = without[k][j][e] / scale;
          if (ratio > kGrossValueFactor) ++values.grossCount;
          if (ratio > values.ratio) {
            values.ratio = ratio;
            const int row = e < fits[k].epochRows.size() ? fits[k].epochRows[e]
                                                          : static_cast<int>(e);
            values.furthest = {row, static_cast<int>(j), without[k][j][e], scale, false};
          }
        }
        if (values.grossCount > gross[k].grossCount ||
            (values.grossCount == gross[k].grossCount && values.ratio > gross[k].ratio))
          gross[k] = values;
        // Both as medians of absolute values: the median of |x| for a
        // normal x is 0.6745 of its deviation.
        const double against = std::sqrt(peers * peers + 0.455 * predicted[j]);
        const double ratio = levelsWithout[k][j] / std::max(against, floor);
        beyondPeers = std::max(beyondPeers, levelsWithout[k][j] / std::max(peers, floor));
        if (j < shared.size()) {
          // Against the others' level and the prediction's spread, or the
          // access's own noise where larger (a coarse access of a few
          // epochs may show an offset of its noise's size).
          const double offsetAgainst =
              std::max({std::hypot(against, scatter[j]), offsetFloor(quantity), floor});
          const double offset = std::fabs(shared[j]) / offsetAgainst;
          if (offset > offsets[k].ratio)
            offsets[k] = {k, static_cast<int>(j), offset, std::fabs(shared[j]), offsetAgainst};
        }
        if (ratio > kAccessLevelFactor && pull > kAccessPullFactor && ratio > verdict.ratio) {
          verdict.column = static_cast<int>(j);
          verdict.ratio = ratio;
          verdict.level = levelsWithout[k][j];
          verdict.against = against;
        }
      }
      // Far beyond its peers, but only within the loose prediction of the
      // others' fit, and pulling another access far from its own fit: the
      // two disagree.
      if (beyondPeers > kAccessLevelFactor && strongest.ratio > kConflictPull &&
          strongest.ratio > conflict.ratio)
        conflict = strongest;
      if (!peersOfAny) {
        const BeyondPeers pushed = worstBeyondPeers(fits, withAll, levelsWith, in, k, floor);
        if (pushed.column >= 0 &&
            pushed.level > kAccessLevelFactor *
                               std::max(levelsWithout[pushed.access]
                                                     [static_cast<std::size_t>(pushed.column)],
                                        floor)) {
          verdict.column = 0;
          verdict.ratio = pushed.ratio;
          verdict.level = pushed.level;
          verdict.against = pushed.against;
          verdict.other = static_cast<int>(pushed.access);
          verdict.otherColumn = pushed.column;
        }
      }
      if (verdict.column >= 0) {
        if (verdict.ratio > worst.ratio) {
          second = worst;
          worst = verdict;
        } else if (verdict.ratio > second.ratio) {
          second = verdict;
        }
        any = true;
      }
    }
    if (!any) {
      if (conflict.conflict) {
        refused.push_back(conflict);
        return refused;
      }
      // Values that share an offset far beyond the others and the
      // prediction: named with the one as far beyond, else with the access
      // they move most.
      std::vector<std::size_t> beyond;
      for (std::size_t k = 0; k < count; ++k)
        if (in[k] && offsets[k].column >= 0 && offsets[k].ratio > kAccessOffsetFactor &&
            pulls[k] > kAccessPullFactor)
          beyond.push_back(k);
      std::sort(beyond.begin(), beyond.end(), [&](std::size_t a, std::size_t b) {
        return offsets[a].ratio > offsets[b].ratio;
      });
      if (!beyond.empty()) {
        AccessOutlier verdict = offsets[beyond.front()];
        verdict.other =
            beyond.size() > 1 ? static_cast<int>(beyond[1]) : pulledMost[beyond.front()];
        if (verdict.other >= 0) {
          verdict.otherColumn = 0;
          verdict.conflict = true;
          verdict.offset = true;
          refused.push_back(verdict);
          return refused;
        }
      }
      // Gross values the settled fit kept: the access with the most, named
      // alone, or with the one that holds as many.
      std::vector<std::size_t> holding;
      for (std::size_t k = 0; k < count; ++k)
        if (in[k] && gross[k].grossCount > 0 && pulls[k] > kAccessPullFactor) holding.push_back(k);
      std::sort(holding.begin(), holding.end(), [&](std::size_t a, std::size_t b) {
        return gross[a].grossCount != gross[b].grossCount
                   ? gross[a].grossCount > gross[b].grossCount
                   : gross[a].ratio > gross[b].ratio;
      });
      if (holding.empty()) return refused;
      for (std::size_t i = 0; i < std::min<std::size_t>(holding.size(), 2); ++i) {
        AccessOutlier verdict = gross[holding[i]];
        verdict.gross = true;
        if (holding.size() > 1) {
          const std::size_t other = holding[1 - i];
          verdict.other = static_cast<int>(other);
          verdict.otherColumn = gross[other].column;
          verdict.conflict = true;
          verdict.pair = true;
        }
        refused.push_back(verdict);
      }
      return refused;
    }
    // Two accesses each beyond the fit of the other(s), about as far (as
    // two stations alone, each fitting some orbit of its own), or an access
    // and the only other one that observes its satellites (the fit of
    // either alone absorbs some of an error of its own and blames the
    // other): neither can be told from the other.
    int partner = -1;
    if (second.column >= 0 && second.ratio * kAmbiguousRatio > worst.ratio) {
      partner = static_cast<int>(second.access);
    } else {
      std::vector<char> mine(n, 0);
      for (const SparseRows& rows : fits[worst.access].rows)
        for (const int c : rows.columns) mine[static_cast<std::size_t>(c)] = 1;
      int sharing = 0;
      for (std::size_t o = 0; o < count; ++o) {
        if (!in[o] || o == worst.access) continue;
        bool shares = false;
        for (std::size_t e = 0; e < fits[o].rows.size() && !shares; ++e)
          for (const int c : fits[o].rows[e].columns)
            shares = shares || mine[static_cast<std::size_t>(c)] != 0;
        if (shares) {
          ++sharing;
          partner = static_cast<int>(o);
        }
      }
      if (sharing != 1) partner = -1;
    }
    // A short access beyond the fit of the others while another moves the
    // others more than it: its few epochs may lie beyond a fit that the
    // other bent.
    bool pulledMore = false;
    if (partner < 0 && fits[worst.access].rows.size() < static_cast<std::size_t>(kEditOwnEpochs)) {
      for (std::size_t o = 0; o < count; ++o) {
        if (!in[o] || o == worst.access) continue;
        if (pulls[o] > std::max(pulls[worst.access], kConflictPull) &&
            (partner < 0 || pulls[o] > pulls[static_cast<std::size_t>(partner)]))
          partner = static_cast<int>(o);
      }
      pulledMore = partner >= 0;
    }
    if (partner >= 0) {
      worst.conflict = true;
      worst.pair = !pulledMore;
      worst.pulledMore = pulledMore;
      if (pulledMore) worst.otherPull = pulls[static_cast<std::size_t>(partner)];
      worst.other = partner;
      worst.otherColumn = 0;
    }
    // The fit the others would be judged against after this refusal still
    // starts from the estimate the access pulled: one access (or pair) is
    // named.
    refused.push_back(worst);
  }
  return refused;
}

std::vector<BeyondAnyOrbit> accessesBeyondAnyOrbit(const std::vector<AccessFit>& fits) {
  std::vector<BeyondAnyOrbit> beyond;
  // The residuals the fit settled with (no further correction: the last is
  // small against what the observations determine).
  std::size_t parameters = 0;
  for (const AccessFit& fit : fits)
    for (const SparseRows& rows : fit.rows)
      for (const int c : rows.columns) {
        if (c < 0) return beyond;
        parameters = std::max(parameters, static_cast<std::size_t>(c) + 1);
      }
  const std::vector<double> dx(parameters, 0.0);
  const std::vector<std::vector<double>> levels = columnMedians(judgedAfter(fits, dx));
  for (std::size_t k = 0; k < fits.size(); ++k) {
    BeyondAnyOrbit worst;
    worst.access = k;
    double furthest = 1.0;
    for (std::size_t j = 0; j < levels[k].size(); ++j) {
      const Quantity quantity = quantityOf(fits[k].obsType, static_cast<int>(j));
      if (quantity == Quantity::Other) continue;
      const double ratio = levels[k][j] / (kNoOrbitFactor * offsetFloor(quantity));
      if (ratio > furthest) {
        furthest = ratio;
        worst.column = static_cast<int>(j);
        worst.level = levels[k][j];
      }
    }
    if (worst.column >= 0) beyond.push_back(worst);
  }
  return beyond;
}

}  // namespace astro

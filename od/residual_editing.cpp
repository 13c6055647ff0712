// od/residual_editing.cpp
#include "od/residual_editing.h"

#include <algorithm>
#include <cmath>

#include "core/units.h"
#include "time_frames/time.h"

namespace astro {

namespace {

constexpr int kQuantities = static_cast<int>(Quantity::Other) + 1;

// The median of the sorted values with the one equal to value left out
// (none left out when value is not among them); 0 for no value.
double medianWithout(const std::vector<double>& sorted, double value) {
  const std::size_t n = sorted.size();
  const auto at = std::lower_bound(sorted.begin(), sorted.end(), value);
  const bool found = at != sorted.end() && *at == value;
  const std::size_t gap = found ? static_cast<std::size_t>(at - sorted.begin()) : n;
  const std::size_t m = found ? n - 1 : n;
  if (m == 0) return 0.0;
  auto element = [&](std::size_t index) { return sorted[index < gap ? index : index + 1]; };
  return m % 2 == 1 ? element(m / 2) : 0.5 * (element(m / 2 - 1) + element(m / 2));
}

// The median of sorted values with those of the other sorted list (a subset
// of them) left out, by merging past them.
double medianExcluding(const std::vector<double>& all, const std::vector<double>& excluded) {
  const std::size_t m = all.size() - excluded.size();
  if (m == 0) return 0.0;
  // The wanted ranks among the remaining values.
  const std::size_t low = (m - 1) / 2;
  const std::size_t high = m / 2;
  double lowValue = 0.0;
  std::size_t rank = 0;
  std::size_t e = 0;
  for (double value : all) {
    if (e < excluded.size() && excluded[e] == value) {
      ++e;
      continue;
    }
    if (rank == low) lowValue = value;
    if (rank == high) return 0.5 * (lowValue + value);
    ++rank;
  }
  return lowValue;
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

JudgedAccess judgedResiduals(const TYPE_ACCESS& observed, const TYPE_ACC& record) {
  JudgedAccess judged;
  judged.obsType = observed.obsType;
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

JudgedAccess localDepartures(const JudgedAccess& access, const std::vector<char>& skip) {
  JudgedAccess result;
  result.obsType = access.obsType;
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

std::vector<double> valueLeverages(const SparseRows& rows, const Matrix& P) {
  std::vector<double> leverage(static_cast<std::size_t>(rows.m), 0.0);
  const std::size_t n = rows.columns.size();
  for (const int c : rows.columns)
    if (c < 0 || c >= P.rows || c >= P.cols) return {};
  for (int j = 0; j < rows.m; ++j) {
    const double* b = rows.values.data() + static_cast<std::size_t>(j) * n;
    double h = 0.0;
    for (std::size_t a = 0; a < n; ++a) {
      double sum = 0.0;
      for (std::size_t c = 0; c < n; ++c) sum += P(rows.columns[a], rows.columns[c]) * b[c];
      h += b[a] * sum;
    }
    leverage[static_cast<std::size_t>(j)] = h;
  }
  return leverage;
}

bool standardizedResiduals(const std::vector<double>& leverage, std::vector<double>& r) {
  if (leverage.size() != r.size() || r.empty()) return false;
  for (double h : leverage)
    if (!(1.0 - h >= 1e-6)) return false;
  for (std::size_t j = 0; j < r.size(); ++j) r[j] /= std::sqrt(1.0 - leverage[j]);
  return true;
}

EditScales::EditScales(std::vector<JudgedAccess> accesses) : accesses_(std::move(accesses)) {
  own_.resize(accesses_.size());
  pooled_.assign(static_cast<std::size_t>(kQuantities), {});
  for (std::size_t k = 0; k < accesses_.size(); ++k) {
    const JudgedAccess& access = accesses_[k];
    const int rows = rowsOf(access);
    std::vector<std::vector<double>>& columns = own_[k];
    columns.assign(static_cast<std::size_t>(access.values.cols), {});
    for (int j = 0; j < access.values.cols; ++j) {
      std::vector<double>& column = columns[static_cast<std::size_t>(j)];
      for (int i = 0; i < rows; ++i)
        if (access.inLimit[static_cast<std::size_t>(i)])
          column.push_back(std::fabs(access.values(i, j)));
      std::sort(column.begin(), column.end());
      std::vector<double>& pool = pooled_[static_cast<std::size_t>(quantityOf(access.obsType, j))];
      pool.insert(pool.end(), column.begin(), column.end());
    }
  }
  for (std::vector<double>& pool : pooled_) std::sort(pool.begin(), pool.end());
}

double EditScales::scale(std::size_t k, int i, int j) const {
  const JudgedAccess& access = accesses_[k];
  const std::vector<double>& column = own_[k][static_cast<std::size_t>(j)];
  const double value = std::fabs(access.values(i, j));
  const bool counted = i < rowsOf(access) && access.inLimit[static_cast<std::size_t>(i)] != 0;
  const std::size_t others = column.size() - (counted ? 1 : 0);
  const double own = medianWithout(column, counted ? value : -1.0);
  if (others >= static_cast<std::size_t>(kEditOwnEpochs)) return kMadToSigma * own;
  const Quantity quantity = quantityOf(access.obsType, j);
  const std::vector<double>& run =
      quantity == Quantity::Other ? column : pooled_[static_cast<std::size_t>(quantity)];
  const double pooled = medianWithout(run, counted ? value : -1.0);
  return kMadToSigma * std::max(own, pooled);
}

std::size_t EditScales::count(std::size_t k, int j) const {
  return own_[k][static_cast<std::size_t>(j)].size();
}

EditScales::Level EditScales::level(std::size_t k, int j) const {
  Level result;
  const std::vector<double>& column = own_[k][static_cast<std::size_t>(j)];
  const Quantity quantity = quantityOf(accesses_[k].obsType, j);
  result.own = medianWithout(column, -1.0);
  if (quantity == Quantity::Other) return result;
  const std::vector<double>& pool = pooled_[static_cast<std::size_t>(quantity)];
  result.peers = static_cast<long long>(pool.size() - column.size());
  if (result.peers > 0) result.others = medianExcluding(pool, column);
  return result;
}

namespace {

// Adds to edited (one entry per row, worst first kept) the epochs of access
// k whose value in scales lies beyond factor times its scale.
void judgeValues(const EditScales& scales, const EditScales* earlier, std::size_t k, double factor,
                 double floor, bool departure, std::vector<EditedEpoch>& edited) {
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
      if (before) scale = std::max(scale, earlier->scale(k, i, j));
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
                               std::vector<std::vector<EditedEpoch>>& edited) {
  const std::size_t count = accesses.size();
  const bool withBefore = before != nullptr && !before->empty();
  IterationScales now;
  now.values = EditScales(std::move(accesses));
  edited.assign(count, {});
  std::vector<JudgedAccess> departures;
  departures.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    const JudgedAccess& access = now.values.access(k);
    std::vector<char> out(static_cast<std::size_t>(access.values.rows), 0);
    if (factor > 0.0) {
      judgeValues(now.values, withBefore ? &before->values : nullptr, k, factor, floor, false,
                  edited[k]);
      for (const EditedEpoch& epoch : edited[k]) out[static_cast<std::size_t>(epoch.row)] = 1;
    }
    departures.push_back(localDepartures(access, out));
  }
  now.departures = EditScales(std::move(departures));
  // In the first iteration the a-priori orbit's error, not noise, shapes
  // the residuals along a pass: their departures from a straight line are
  // not judged before the fit has made one correction.
  if (factor <= 0.0 || !withBefore) return now;
  for (std::size_t k = 0; k < count; ++k) {
    std::vector<EditedEpoch> more;
    judgeValues(now.departures, &before->departures, k, kDepartureFactor * factor, floor, true,
                more);
    edited[k].insert(edited[k].end(), more.begin(), more.end());
    std::sort(edited[k].begin(), edited[k].end(),
              [](const EditedEpoch& a, const EditedEpoch& b) { return a.row < b.row; });
  }
  return now;
}

AccessOutlier judgeAccess(const IterationScales& scales, std::size_t k, double floor) {
  AccessOutlier worst;
  const JudgedAccess& access = scales.values.access(k);
  for (int j = 0; j < access.values.cols; ++j) {
    const EditScales::Level level = scales.values.level(k, j);
    if (level.peers > 0) {
      const double ratio = level.own / std::max(level.others, floor);
      if (ratio > kAccessLevelFactor && ratio > worst.ratio)
        worst = {j, ratio, false, level.own, level.others};
    }
    const EditScales::Level departures = scales.departures.level(k, j);
    const std::size_t own = scales.departures.count(k, j);
    if (own == 0 && departures.peers == 0) continue;
    double scatter = departures.own;
    if (own < static_cast<std::size_t>(kEditOwnEpochs) && departures.peers > 0)
      scatter = std::max(scatter, departures.others);
    const double ratio = level.own / std::max(scatter, floor);
    if (ratio > kScatterFactor && ratio > worst.ratio) worst = {j, ratio, true, level.own, scatter};
  }
  return worst;
}

}  // namespace astro

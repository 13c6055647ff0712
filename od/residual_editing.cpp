// od/residual_editing.cpp
#include "od/residual_editing.h"

#include <algorithm>
#include <cmath>

#include "core/units.h"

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
    case Quantity::PositionZ: {
      static const char* const axes[3] = {"x", "y", "z"};
      return {std::string("position ") +
                  axes[static_cast<int>(quantity) - static_cast<int>(Quantity::PositionX)],
              DU, "km"};
    }
    case Quantity::VelocityX:
    case Quantity::VelocityY:
    case Quantity::VelocityZ: {
      static const char* const axes[3] = {"x", "y", "z"};
      return {std::string("velocity ") +
                  axes[static_cast<int>(quantity) - static_cast<int>(Quantity::VelocityX)],
              VU, "km/s"};
    }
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
  const bool azimuthFirst =
      observed.obsType == OBS_AZIMUTH_ELEVATION || observed.obsType == OBS_RADAR;
  if (azimuthFirst && judged.values.cols > 1 && observed.data.cols > 1)
    for (int i = 0; i < rows && i < observed.data.rows; ++i)
      judged.values(i, 0) *= std::cos(observed.data(i, 1));
  return judged;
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
        if (access.inLimit[static_cast<std::size_t>(i)]) column.push_back(std::fabs(access.values(i, j)));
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
  const std::vector<double>& run = quantity == Quantity::Other
                                       ? column
                                       : pooled_[static_cast<std::size_t>(quantity)];
  const double pooled = medianWithout(run, counted ? value : -1.0);
  return kMadToSigma * std::max(own, pooled);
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

std::vector<EditedEpoch> editEpochs(const EditScales& now, const EditScales* before,
                                    std::size_t k, double factor, double floor) {
  std::vector<EditedEpoch> edited;
  const JudgedAccess& access = now.access(k);
  const int rows = rowsOf(access);
  const bool withBefore = before != nullptr && !before->empty() &&
                          before->access(k).values.rows == access.values.rows &&
                          before->access(k).values.cols == access.values.cols;
  for (int i = 0; i < rows; ++i) {
    if (!access.inLimit[static_cast<std::size_t>(i)]) continue;
    EditedEpoch worst;
    double worstRatio = 0.0;
    for (int j = 0; j < access.values.cols; ++j) {
      double scale = now.scale(k, i, j);
      if (withBefore) scale = std::max(scale, before->scale(k, i, j));
      scale = std::max(scale, floor);
      const double ratio = std::fabs(access.values(i, j)) / scale;
      if (ratio > factor && ratio > worstRatio) {
        worstRatio = ratio;
        worst = {i, j, access.values(i, j), scale};
      }
    }
    if (worstRatio > 0.0) edited.push_back(worst);
  }
  return edited;
}

AccessOutlier judgeAccess(const EditScales& scales, std::size_t k, double floor) {
  AccessOutlier worst;
  const JudgedAccess& access = scales.access(k);
  for (int j = 0; j < access.values.cols; ++j) {
    const EditScales::Level level = scales.level(k, j);
    if (level.peers == 0) continue;
    const double ratio = level.own / std::max(level.others, floor);
    if (ratio > kAccessLevelFactor && ratio > worst.ratio) worst = {j, ratio};
  }
  return worst;
}

}  // namespace astro

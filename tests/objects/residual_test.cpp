/*
 * Checks how observed-minus-computed residuals are formed, edited and summarised, and how they are
 * saved to numbered files. Control runs in a fixed order: setResidual fills a record from two
 * accesses, editResidual picks the rows below editLimit, and calRMS pools the picked rows of the
 * records. Two helpers build small accesses and records by hand, so that the expected numbers can
 * be worked out on paper. The file numbering is state shared by the whole process, so the test
 * that uses it resets it before and after.
 */
#include "objects/residual.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "core/errorheap.h"
#include "test_support.h"

using astro::TYPE_ACC;
using astro::TYPE_ACCESS;
using astro::TYPE_RESIDUAL;

namespace {

constexpr double kPi = 3.141592653589793;

TYPE_ACCESS accessWith(int obsType, const std::vector<std::vector<double>>& rows) {
  TYPE_ACCESS access;
  access.id = 4;
  access.obsType = obsType;
  // Sets Npe from obsType, so it has to come before data is sized; each row given must hold at
  // least Npe values.
  access.getNpe();
  access.nData = static_cast<int>(rows.size());
  access.time.resize(rows.size());
  access.data.assign(access.nData, access.Npe, 0.0);
  for (int i = 0; i < access.nData; ++i) {
    access.time[static_cast<std::size_t>(i)].setMJD(59366.0, 60.0 * i);
    for (int j = 0; j < access.Npe; ++j)
      access.data(i, j) = rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
  }
  return access;
}

// A record whose residual rows are the given ones, every row accepted.
TYPE_ACC recordOf(const std::vector<std::vector<double>>& rows) {
  // nSel and sel stay as constructed, so calRMS counts none of these rows until editResidual has
  // run.
  TYPE_ACC record;
  const int cols = static_cast<int>(rows.front().size());
  record.nData = static_cast<int>(rows.size());
  record.Npe = cols;
  record.time.resize(rows.size());
  record.res.assign(record.nData, cols, 0.0);
  for (int i = 0; i < record.nData; ++i)
    for (int j = 0; j < cols; ++j)
      record.res(i, j) = rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
  return record;
}

TEST(Residual, RmsOverTheAcceptedRowsOfAllRecords) {
  TYPE_RESIDUAL set;
  set.calRMS();
  EXPECT_TRUE(std::isnan(set.rms));
  set.initResidual(2);
  set.acc[0] = recordOf({{3, 4}, {6, 8}, {30, 40}});  // the last row is edited out
  set.acc[1] = recordOf({{5}});
  set.calRMS();
  EXPECT_TRUE(std::isnan(set.rms));  // nothing accepted yet
  set.editLimit = 20.0;
  // Record numbers start at 1 here, as do the row numbers in sel, while acc itself is indexed from
  // 0.
  set.editResidual(1);
  set.editResidual(2);
  set.editResidual(3);  // no such record: nothing happens
  ASSERT_EQ(set.acc[0].nSel, 2);
  EXPECT_EQ(set.acc[0].sel[0], 1);
  EXPECT_EQ(set.acc[0].sel[1], 2);
  set.calRMS();
  // The squares are summed over columns but divided by the number of rows: (25 + 100 + 25) / 3 =
  // 50, whose root is 7.071.
  EXPECT_DOUBLE_EQ(set.rms, 7.0710678118654755);

  // The limit is strict.
  set.editLimit = 5.0;
  // The limit applies to the norm of a row, not to each value: 3 and 4 give exactly 5 and are
  // dropped, the second row gives about 4.999 and stays.
  set.acc[0] = recordOf({{3, 4}, {2.9994, 3.9992}});
  set.editResidual(1);
  ASSERT_EQ(set.acc[0].nSel, 1);
  EXPECT_EQ(set.acc[0].sel[0], 2);

  // Setting the size again discards the old records, so the first one is empty afterwards.
  set.initResidual(3);
  EXPECT_EQ(set.n, 3);
  EXPECT_EQ(set.acc[0].nData, 0);
  set.initResidual(0);
  EXPECT_EQ(set.n, 0);
  EXPECT_TRUE(set.acc.empty());
  set.initResidual(2);
  set.clearResidual();
  EXPECT_EQ(set.n, 0);
  EXPECT_TRUE(set.acc.empty());
}

TEST(Residual, ObservedMinusComputedWithAnglesWrapped) {
  // An exact copy: zero residuals, all epochs accepted.
  const TYPE_ACCESS radar = accessWith(12, {{1.0, 0.5, 0.2, 0.01}, {2.0, 0.6, 0.3, -0.01}});
  TYPE_RESIDUAL set;
  set.initResidual(1);
  ASSERT_TRUE(set.acc[0].setResidual(radar, radar));
  EXPECT_EQ(set.acc[0].id, 4);
  EXPECT_EQ(set.acc[0].Npe, 4);
  EXPECT_EQ(set.acc[0].time[1].mjd, radar.time[1].mjd);
  // Under a strict limit this small only residuals of exactly zero pass.
  set.editLimit = 1e-300;
  set.editResidual(1);
  EXPECT_EQ(set.acc[0].nSel, 2);

  // Azimuth and right ascension either side of north: a small residual.
  struct Case {
    int type;
    std::vector<double> observed, computed, expected;
  };
  const double near2Pi = 2 * kPi - 1e-4;
  // In the first case 1e-4 - (2 pi - 1e-4) is 2e-4 - 2 pi, which wraps to 2e-4.
  const Case cases[] = {
      {16, {1e-4, 0.3}, {near2Pi, 0.3}, {2e-4, 0.0}},
      {11, {near2Pi, -0.2}, {1e-4, -0.1}, {-2e-4, -0.1}},
      {12, {1e-4, 0.3, 0.2, 0.0}, {near2Pi, 0.3, 0.1, 0.0}, {2e-4, 0.0, 0.1, 0.0}},
      {17, {0.2, 0.001}, {0.1, 0.002}, {0.1, -0.001}},  // no angles: plain differences
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    TYPE_ACC record;
    ASSERT_TRUE(
        record.setResidual(accessWith(c.type, {c.observed}), accessWith(c.type, {c.computed})));
    for (std::size_t j = 0; j < c.expected.size(); ++j)
      EXPECT_NEAR(record.res(0, static_cast<int>(j)), c.expected[j], 1e-12) << j;
  }
  // The wrapped range is open at -pi and closed at pi, so both ends give pi.
  EXPECT_EQ(astro::wrapAngleResidual(kPi), kPi);
  EXPECT_EQ(astro::wrapAngleResidual(-kPi), kPi);
  EXPECT_NEAR(astro::wrapAngleResidual(3 * kPi / 2), -kPi / 2, 1e-15);

  // A computed access with fewer epochs gives no residuals.
  TYPE_ACC record;
  astro_test::ConsoleCapture console;
  EXPECT_FALSE(record.setResidual(radar, accessWith(12, {{1.0, 0.5, 0.2, 0.01}})));
  EXPECT_EQ(record.nData, 0);
  EXPECT_TRUE(record.time.empty());
  EXPECT_NE(console.text().find("Error @setResidual: access 4"), std::string::npos);
}

TEST(Residual, FilesAreNumberedFromOne) {
  astro_test::ScratchDir scratch;
  const auto home = std::filesystem::current_path();
  std::filesystem::current_path(scratch.file(""));
  astro::resetResidualFiles();
  TYPE_ACC record;
  record.saveResidual();
  record.saveResidual("named.txt");
  record.saveResidual();
  // An unnamed save takes the next number, and a record without data still makes a file, of zero
  // bytes.
  const bool first = std::filesystem::file_size("files/output/res_001.txt") == 0;
  const bool second = std::filesystem::file_size("files/output/res_002.txt") == 0;
  const bool named = std::filesystem::exists("named.txt");
  // The named save used up no number, so the third call wrote 002.
  const bool third = std::filesystem::exists("files/output/res_003.txt");
  std::filesystem::current_path(home);
  astro::resetResidualFiles();
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
  EXPECT_TRUE(named);
  EXPECT_FALSE(third);
}

}  // namespace

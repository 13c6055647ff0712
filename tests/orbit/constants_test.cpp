// Tests of the physical constants: the set-up routines, the tables, and the
// values against their published sources.
#include "orbit/constants.h"

#include <gtest/gtest.h>

#include <cmath>

namespace astro {
namespace {

class ConstantsTest : public ::testing::Test {
 protected:
  void SetUp() override { resetConstants(); }
  void TearDown() override { resetConstants(); }
};

TEST_F(ConstantsTest, TablesFillOnlyWhatIsAsked) {
  initSqrtTable();
  EXPECT_EQ(constants().sqrtTable[1000], 31.622776601683793);
  EXPECT_EQ(constants().factorialTable[20], 0.0);
  EXPECT_EQ(constants().earthGm, 0.0);
  initFactorialTable();
  EXPECT_EQ(constants().factorialTable[20], 2.43290200817664e18);
  double factorial = 1.0;
  for (int k = 0; k < kFactorialTableSize; ++k) {
    if (k > 0) factorial *= k;
    EXPECT_EQ(constants().factorialTable[k], factorial) << k;
  }
  EXPECT_EQ(constants().currentTimeUnit, 0.0);
}

TEST_F(ConstantsTest, ValuesAgainstPublishedOnes) {
  initConstants();
  const ConstantsState& c = constants();
  const struct {
    const char* what;
    double value;
    double published;
    double relative;
  } cases[] = {
      // IERS Conventions (2010), table 1.1: GM of the Earth (TT-compatible).
      {"GM", c.earthGm, 3.986004418e14, 0.0},
      // WGS84 / GRS80 semi-major axis.
      {"R", c.earthRadius, 6378137.0, 0.0},
      {"R km", c.earthRadiusKm, 6378.137, 0.0},
      // IAU 2012 resolution B2: 149 597 870 700 m exactly.
      {"AU", c.astronomicalUnit, 149597870700.0, 0.0},
      {"AU km", c.astronomicalUnitKm, 149597870.7, 0.0},
      // IERS Conventions (2010): J2 = 1.0826359e-3, here to seven digits.
      {"J2", c.j2, 1.0826359e-3, 1e-7},
      // IERS Conventions (2010): G = 6.67428e-11 (CODATA 2006).
      {"G", c.gravitationalConstant, 6.67428e-11, 0.0},
      // IERS Conventions (2010): mean equatorial gravity ge = 9.7803278 m/s^2.
      {"ge", c.equatorialGravity, 9.7803278, 0.0},
      // IERS Conventions (2010), ocean loading: density of sea water 1025 kg/m^3.
      {"rho", c.seawaterDensity, 1025.0, 0.0},
      // The time unit is sqrt(R^3 / GM) to fifteen digits.
      {"TU", c.timeUnit, std::sqrt(std::pow(6378137.0, 3) / 3.986004418e14), 1e-15},
      {"length unit", c.currentLengthUnit, 6378137.0, 0.0},
      {"GM unit", c.currentGm, 3.986004418e14, 0.0},
      {"time unit", c.currentTimeUnit, 806.811123824292, 0.0},
  };
  for (const auto& k : cases)
    EXPECT_NEAR(k.value, k.published, k.relative * std::fabs(k.published)) << k.what;
  EXPECT_EQ(c.sqrtTable[1000], 31.622776601683793);
  EXPECT_EQ(c.sqrtTable[49], 7.0);
  EXPECT_EQ(c.factorialTable[20], 2.43290200817664e18);
}

TEST_F(ConstantsTest, SetUnitsStoresWhatItIsGiven) {
  setUnits(1000.0, 2.0, 3.0);  // 3 is not sqrt(1000^3 / 2)
  EXPECT_EQ(constants().currentLengthUnit, 1000.0);
  EXPECT_EQ(constants().currentGm, 2.0);
  EXPECT_EQ(constants().currentTimeUnit, 3.0);
  EXPECT_EQ(constants().earthGm, 0.0);
}

}  // namespace
}  // namespace astro

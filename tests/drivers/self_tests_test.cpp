// Self-test drivers: their printed text against the values they are known to
// give, and the stops that end them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "../core/console_capture.h"
#include "core/process.h"
#include "drivers/registry.h"
#include "drivers/rotation_tests.h"
#include "drivers/self_tests.h"

namespace astro {
namespace {

class DriverTest : public ConsoleTest {
 protected:
  // Runs a driver that ends with a stop and returns the stop's status.
  int runStopping(void (*driver)()) {
    StopGuard guard;
    try {
      driver();
    } catch (const ProcessStopped& stop) {
      return stop.status;
    }
    ADD_FAILURE() << "the driver returned instead of stopping";
    return -1;
  }
};

TEST_F(DriverTest, RefractionPrintsTheRefractedElevationAndTheCorrection) {
  testRefraction();
  EXPECT_EQ(take(), " 23.41362577406119\n 0.05070760646522449\n");
}

TEST_F(DriverTest, TimeSystemsPrintsOneDateInFourScalesAndStops) {
  EXPECT_EQ(runStopping(testTimeSystems), kExitNormal);
  EXPECT_EQ(take(),
            " UTC: day =  60218.0 , sec =  0.0\n"
            " UTC: 2023-10-01 00:00:00.000     \n"
            " TDT: day =  60218.0 , sec =  69.184\n"
            " BDT: day =  6482.0 , sec =  4.0 , week =  926.0 , sow =  4.0\n"
            " GPST: day =  15974.0 , sec =  18.0 , week =  2282.0 , sow =  18.0\n");
}

TEST_F(DriverTest, StationReportsZeroThenTheEarthFixedPositionThenTheSameGeodeticPoint) {
  EXPECT_EQ(runStopping(testStation), kExitNormal);
  const std::string text = take();
  EXPECT_NE(text.find("Position in Earth-Fixed Frame (m):  0.0 0.0 0.0"), std::string::npos);
  EXPECT_NE(text.find(" 5528333.98739"), std::string::npos);
  EXPECT_NE(text.find(" 3170418.3368"), std::string::npos);
}

TEST_F(DriverTest, RotatorConversionsReproduceTheirReferences) {
  testRotatorConversions();
  const std::string text = take();
  // Each computed line is followed by its reference line; both must agree.
  const char* pairs[][2] = {{"Computed DCM:  \n", "Theoretical DCM:\n"},
                            {"Original DCM:  \n", "Regenerated DCM:\n"},
                            {"Computed Euler angles:  \n", "Theoretical Euler angles:\n"}};
  for (const auto& pair : pairs) {
    const std::size_t computed = text.find(pair[0]);
    const std::size_t reference = text.find(pair[1]);
    ASSERT_NE(computed, std::string::npos) << pair[0];
    ASSERT_NE(reference, std::string::npos) << pair[1];
    const std::size_t computedStart = computed + std::string(pair[0]).size();
    const std::size_t referenceStart = reference + std::string(pair[1]).size();
    EXPECT_EQ(text.substr(computedStart, text.find('\n', computedStart) - computedStart),
              text.substr(referenceStart, text.find('\n', referenceStart) - referenceStart))
        << pair[0];
  }
  const std::string quaternion =
      "       0.707106781       0.316227766       0.387298335       0.500000000\n";
  std::size_t count = 0;
  for (std::size_t at = text.find(quaternion); at != std::string::npos;
       at = text.find(quaternion, at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 4u);  // tests 2 and 4, computed and reference
}

TEST_F(DriverTest, IdentityCheckReportsTheFirstFailureInRowOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::array<double, 9> matrix;  // column by column
    const char* report;            // empty: passes
  } cases[] = {
      {{1, 0, 0, 0, 1, 0, 0, 0, 1}, ""},
      {{1, 0, 0, 0, 1, 0, 0, 0, 1 + 1e-6}, ""},  // on the tolerance passes
      {{1, 0, 0, 0, 1, 0, 0, 0, 1 + 2e-6},
       " Matrix verification failed at ( 3 , 3 )\n Expected: 1.0  Actual: 1.000002\n"
       "Test failed\n"},
      // (2,1) and (1,2) both wrong: (1,2) comes first in row order.
      {{1, 0.5, 0, 0.5, 1, 0, 0, 0, 1},
       " Matrix verification failed at ( 1 , 2 )\n Expected: 0.0  Actual: 0.5\nTest failed\n"},
      {{1, 0, 0, 0, nan, 0, 0, 0, 1},
       " Matrix verification failed at ( 2 , 2 )\n Expected: 1.0  Actual: NaN\nTest failed\n"},
  };
  for (const Case& item : cases) {
    StopGuard guard;
    int status = -1;
    try {
      verifyIdentityMatrix(item.matrix, 1e-6);
    } catch (const ProcessStopped& stop) {
      status = stop.status;
    }
    const std::string report = item.report;
    EXPECT_EQ(status, report.empty() ? -1 : kExitFailure) << report;
    EXPECT_EQ(take(), report);
  }
}

TEST(DriverRegistry, FindsDriversByExactName) {
  ASSERT_NE(findDriver("testStation"), nullptr);
  EXPECT_EQ(findDriver("teststation"), nullptr);
  EXPECT_EQ(findDriver(""), nullptr);
  for (const DriverEntry& entry : driverTable()) EXPECT_EQ(findDriver(entry.name), &entry);
}

}  // namespace
}  // namespace astro

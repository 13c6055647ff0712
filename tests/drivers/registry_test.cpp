// The drivers program: a known name runs its driver, anything else lists the
// drivers and ends with status 1.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "driver_fixture.h"
#include "drivers/registry.h"

namespace astro {
namespace {

// Runs the built drivers binary through the shell in a fresh working folder and compares its exit
// status and combined output with what the driver table and one known driver lead to expect.
struct ProgramRun {
  int status;
  std::string console;
};

ProgramRun runProgram(const std::string& arguments) {
  WorkingFolder folder;
  // The arguments go in unquoted so that the shell splits them: "testStation extra" arrives as
  // two, an empty string as none.
  const int raw = std::system(("'" ASTRO_BINARY_DIR "/bin/drivers' " + arguments +
                               " > console.txt 2>&1")
                                  .c_str());
  // The relative name resolves only while folder lives, so the console is read before its
  // destructor restores the previous directory. A status of -1 means the shell did not exit
  // normally.
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, WorkingFolder::read("console.txt")};
}

TEST(DriversProgram, WithoutAKnownNameListsTheDriversAndFails) {
  for (const std::string arguments : {"", "noSuchDriver", "teststation", "testStation extra"}) {
    const ProgramRun run = runProgram(arguments);
    EXPECT_EQ(run.status, 1) << arguments;
    EXPECT_NE(run.console.find("Usage: drivers <name>"), std::string::npos) << arguments;
    // The spaces around the name keep it from matching inside a longer one.
    for (const DriverEntry& entry : driverTable())
      EXPECT_NE(run.console.find(std::string("  ") + entry.name + " "), std::string::npos)
          << arguments << ": " << entry.name;
  }
  EXPECT_NE(runProgram("noSuchDriver").console.find("Unknown driver: noSuchDriver"),
            std::string::npos);
}

TEST(DriversProgram, RunsTheNamedDriver) {
  const ProgramRun run = runProgram("testRefraction");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.console, " 23.41362577406119\n 0.05070760646522449\n");
}

}  // namespace
}  // namespace astro

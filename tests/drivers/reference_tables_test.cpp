// Every program and driver that needs the Earth-orientation and leap-second
// tables stops at its start, with status 1 and one line naming the table and
// why, when a table is missing or refused: nothing computed, nothing written,
// no error report repeated.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "../core/console_capture.h"
#include "time_frames/eop.h"

namespace astro {
namespace {

namespace fs = std::filesystem;

TEST(ReferenceTables, ProgramsThatNeedATableStopNamingIt) {
  if (!fs::exists(kDefaultEopFile) || !fs::exists(kDefaultLeapFile))
    GTEST_SKIP() << "reference data not set up (scripts/setup)";
  const std::string eop = TempDir::read(kDefaultEopFile);
  const std::string lastLine = std::to_string(std::count(eop.begin(), eop.end(), '\n'));
  const std::string notFound = ": Opening an inexistent file is attempted.";
  struct Table {
    const char* name;
    const char* file;
    std::string contents;  // empty: the file is missing
    std::string named;     // as the stop names it
  };
  const Table tables[] = {
      {"EOP file missing", kDefaultEopFile, "", kDefaultEopFile + notFound},
      {"leap file missing", kDefaultLeapFile, "", kDefaultLeapFile + notFound},
      {"EOP file cut inside its last row", kDefaultEopFile, eop.substr(0, eop.size() - 110),
       std::string(kDefaultEopFile) + ", line " + lastLine +
           ": Fail to read internal/external file. The row does not read completely."},
  };
  struct Program {
    const char* command;  // under the build's bin/
    const char* caller;
  };
  const Program programs[] = {
      {"drivers demoScenarioPrediction", "demoScenarioPrediction"},
      {"drivers demoObservationSimulation", "demoObservationSimulation"},
      {"drivers demoOrbitDetermination", "demoOrbitDetermination"},
      {"drivers demoElementTablePrediction", "demoElementTablePrediction"},
      {"drivers testTLE", "testTLE"},
      {"drivers testSTM", "testSTM"},
      {"make_element_table", "make_element_table"},
  };
  for (const Table& table : tables) {
    SCOPED_TRACE(table.name);
    // A working folder with the reference files, one of them missing or damaged.
    TempDir folder("reference_tables");
    fs::create_directories(folder.file("KALDO/files"));
    for (const auto& entry : fs::directory_iterator("KALDO/files")) {
      const std::string name = "KALDO/files/" + entry.path().filename().string();
      if (name != table.file) fs::create_symlink(fs::absolute(entry.path()), folder.file(name));
    }
    if (!table.contents.empty()) folder.write(table.file, table.contents);
    for (const Program& program : programs) {
      SCOPED_TRACE(program.command);
      const int raw =
          std::system(("cd '" + folder.path().string() + "' && '" ASTRO_BINARY_DIR "/bin/'" +
                       program.command + " > console.txt 2>&1")
                          .c_str());
      ASSERT_TRUE(WIFEXITED(raw));
      EXPECT_EQ(WEXITSTATUS(raw), 1);
      EXPECT_EQ(TempDir::read(folder.file("console.txt")),
                std::string(" Error @") + program.caller +
                    ": Reference data could not be loaded: " + table.named + "\n");
      EXPECT_FALSE(fs::exists(folder.file("files")));
    }
  }
}

}  // namespace
}  // namespace astro

// The program that makes the element table of the element-table driver, run
// in a scratch folder beside the catalogue.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "../core/console_capture.h"

namespace astro {
namespace {

namespace fs = std::filesystem;

const char* const kCatalogue = "files/input/tle_20240410.txt";

// Runs the program in the folder; its exit status, and its console in console.
int runProgram(const TempDir& folder, std::string& console) {
  const int raw = std::system(("cd '" + folder.path().string() + "' && '" ASTRO_BINARY_DIR
                               "/bin/make_element_table' > console.txt 2>&1")
                                  .c_str());
  console = TempDir::read(folder.file("console.txt"));
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// The element product written beside the table cannot be made (its name is
// taken by a folder): the run ends with status 1 saying so, with no count of
// objects, and no table is written.
TEST(MakeElementTable, AProductThatCannotBeWrittenIsNamedWithoutACount) {
  if (!fs::exists(kCatalogue)) GTEST_SKIP() << "TLE catalogue not set up (scripts/setup)";
  TempDir folder("make_element_table");
  fs::create_directory_symlink(fs::absolute("KALDO"), folder.file("KALDO"));
  fs::create_directories(folder.file("files/input"));
  fs::create_directories(folder.file("files/output/TLEPV0.txt"));
  fs::create_symlink(fs::absolute(kCatalogue), folder.file(kCatalogue));
  std::string console;
  EXPECT_EQ(runProgram(folder, console), 1);
  const std::string last =
      " Error @make_element_table: files/output/TLEkpl0.txt could not be made; the element table "
      "is not written.\n";
  ASSERT_GE(console.size(), last.size()) << console;
  EXPECT_EQ(console.substr(console.size() - last.size()), last) << console;
  EXPECT_EQ(console.find("objects written"), std::string::npos) << console;
  EXPECT_FALSE(fs::exists(folder.file("files/input/kpl0_ana.txt")));

  // With the way clear the table is written.
  fs::remove(folder.file("files/output/TLEPV0.txt"));
  EXPECT_EQ(runProgram(folder, console), 0) << console;
  EXPECT_TRUE(fs::exists(folder.file("files/input/kpl0_ana.txt")));
}

}  // namespace
}  // namespace astro

// The program that makes the element table of the element-table driver, run
// in a scratch folder beside the catalogue.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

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

// A product on the way to the table cannot be made (its name is taken by a
// folder): the state file before the elements, or the element file after the
// state file was made. The run ends with status 1 saying so, with no count of
// objects, and no table is written.
TEST(MakeElementTable, AProductThatCannotBeWrittenIsNamedWithoutACount) {
  if (!fs::exists(kCatalogue)) GTEST_SKIP() << "TLE catalogue not set up (scripts/setup)";
  TempDir folder("make_element_table");
  fs::create_directory_symlink(fs::absolute("KALDO"), folder.file("KALDO"));
  fs::create_directories(folder.file("files/input"));
  // The ten objects of the table out of the catalogue (name line and two
  // element lines each): the program reads no more than it needs.
  std::istringstream catalogue(TempDir::read(kCatalogue));
  std::string selection;
  std::vector<std::string> lines;
  for (std::string line; std::getline(catalogue, line);) lines.push_back(line);
  for (std::size_t k = 1; k + 1 < lines.size(); ++k)
    for (const char* number : {"25544", "20580", "33591", "40697", " 8820", "24876", "20024",
                               "43539", "41866", " 7376"})
      if (lines[k].rfind(std::string("1 ") + number, 0) == 0 && lines[k + 1].rfind("2 ", 0) == 0)
        selection += lines[k - 1] + "\n" + lines[k] + "\n" + lines[k + 1] + "\n";
  folder.write(kCatalogue, selection);
  std::string console;
  for (const char* blocked : {"files/output/TLEPV0.txt", "files/output/TLEkpl0.txt"}) {
    SCOPED_TRACE(blocked);
    fs::remove_all(folder.file("files/output"));
    fs::create_directories(folder.file(blocked));
    EXPECT_EQ(runProgram(folder, console), 1);
    const std::string last =
        " Error @make_element_table: files/output/TLEkpl0.txt could not be made; the element "
        "table is not written.\n";
    ASSERT_GE(console.size(), last.size()) << console;
    EXPECT_EQ(console.substr(console.size() - last.size()), last) << console;
    EXPECT_EQ(console.find("objects written"), std::string::npos) << console;
    EXPECT_FALSE(fs::exists(folder.file("files/input/kpl0_ana.txt")));
  }

  // With the way clear the table is written, the count last but one.
  fs::remove_all(folder.file("files/output"));
  EXPECT_EQ(runProgram(folder, console), 0) << console;
  EXPECT_TRUE(fs::exists(folder.file("files/input/kpl0_ana.txt")));
  const std::string end =
      " 10 objects written, 0 failed.\n element table written to files/input/kpl0_ana.txt\n";
  ASSERT_GE(console.size(), end.size()) << console;
  EXPECT_EQ(console.substr(console.size() - end.size()), end) << console;
}

}  // namespace
}  // namespace astro

// tests/tle/scratch_folder.h
// A console-capturing fixture whose tests run in a fresh working folder that
// sees the reference data (a link to KALDO), with the progress bar reset; the
// previous working directory comes back at the end.
#pragma once

#include <filesystem>
#include <string>

#include "../core/console_capture.h"
#include "core/progressbar.h"

namespace astro {

class ScratchFolderTest : public ConsoleTest {
 protected:
  // prefix names the temporary folder (see TempDir).
  explicit ScratchFolderTest(const std::string& prefix) : dir_(prefix) {}
  void SetUp() override {
    ConsoleTest::SetUp();
    resetProgressBar();
    previous_ = std::filesystem::current_path();
    std::filesystem::create_directory_symlink(previous_ / "KALDO", dir_.path() / "KALDO");
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    ConsoleTest::TearDown();
  }
  TempDir dir_;
  std::filesystem::path previous_;
};

}  // namespace astro

// tests/core/console_capture.h
// What the core tests share: a fixture that captures the console and starts
// and ends every test with a clean error heap, a temporary folder that a
// test writes its files into, and a child process under a file-size limit.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <system_error>

#include "core/errorheap.h"
#include "core/textio.h"

namespace astro {

// Console output of the test collects in out; take() hands it over and
// empties it.
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetErrorHeap();
    setConsole(&out);
  }
  void TearDown() override {
    setConsole(nullptr);
    resetErrorHeap();
  }
  std::string take() {
    std::string text = out.str();
    out.str("");
    return text;
  }
  std::ostringstream out;
};

// A fresh folder under the system's temporary directory, named after the
// running test and the process, removed with its contents at the end.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string test = info != nullptr ? info->name() : "none";
    path_ = std::filesystem::temp_directory_path() /
            ("astro_" + prefix + "_" + test + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // The path of a file in the folder (the file need not exist).
  std::string file(const std::string& name) const { return (path_ / name).string(); }

  // Writes the bytes to a file in the folder and returns its path.
  std::string write(const std::string& name, const std::string& contents) const {
    const std::string target = file(name);
    std::ofstream(target, std::ios::binary) << contents;
    return target;
  }

  // The bytes of a file.
  static std::string read(const std::string& target) {
    std::ifstream in(target, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::filesystem::path path_;
};

// Runs body in a child process whose files may not grow beyond limitBytes,
// its console output dropped: the child's exit status (what body returns,
// or the status of a run the library stopped), or -1 when the child could
// not run or ended by a signal.
inline int exitStatusUnderFileSizeLimit(rlim_t limitBytes, const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    std::ostringstream quiet;
    setConsole(&quiet);
    struct rlimit limit {limitBytes, limitBytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace astro

// tests/core/console_capture.h
// What the core tests share: a fixture that captures the console and starts
// and ends every test with a clean error heap, a temporary folder that a
// test writes its files into, a FIFO that tells whether it was opened, a
// child process under a file-size limit and one with its own standard output.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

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

// A FIFO with a writer waiting on it. Should code open it for reading, the
// writer gets through, marks it and closes at once, so that the reader sees
// the end of the file instead of waiting for ever; opened() then tells.
class WatchedFifo {
 public:
  explicit WatchedFifo(std::string path) : path_(std::move(path)) {
    made_ = ::mkfifo(path_.c_str(), 0600) == 0;
    if (!made_) return;
    writer_ = std::thread([this] {
      const int end = ::open(path_.c_str(), O_WRONLY);
      if (end < 0) return;
      if (!closing_) opened_ = true;
      ::close(end);
    });
  }
  ~WatchedFifo() {
    if (!made_) return;
    closing_ = true;
    const int end = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);  // lets the writer through
    writer_.join();
    if (end >= 0) ::close(end);
  }
  WatchedFifo(const WatchedFifo&) = delete;
  WatchedFifo& operator=(const WatchedFifo&) = delete;

  bool made() const { return made_; }
  bool opened() const { return opened_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool made_ = false;
  std::atomic<bool> closing_{false};
  std::atomic<bool> opened_{false};
  std::thread writer_;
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

// Runs body in a child whose standard output is the descriptor given; true
// when the child ended normally with status 0.
inline bool runWithStandardOutput(int descriptor, const std::function<bool()>& body) {
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    if (::dup2(descriptor, 1) < 0) ::_exit(2);
    const bool ok = body();
    std::cout.flush();
    std::fflush(stdout);
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace astro

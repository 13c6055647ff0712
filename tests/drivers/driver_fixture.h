// tests/drivers/driver_fixture.h
// What the driver tests share: a console-capturing fixture that runs a driver
// ending with a stop and returns its status, and a working folder in which a
// driver reads and writes its relative paths.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../core/console_capture.h"
#include "core/process.h"
#include "objects/satellitescenario.h"

namespace astro {

class DriverTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    resetSatelliteScenario();
  }
  void TearDown() override {
    resetSatelliteScenario();
    ConsoleTest::TearDown();
  }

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

  // Runs a driver that returns; a stop is a failure of the test.
  void runReturning(void (*driver)()) {
    StopGuard guard;
    try {
      driver();
    } catch (const ProcessStopped& stop) {
      ADD_FAILURE() << "the driver stopped with status " << stop.status;
    }
  }
};

// A fresh folder, made the working directory while the object lives, that
// sees the reference data (KALDO) and holds copies of the named sample inputs
// under files/input/. Nothing under files/output/ exists at the start.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::vector<std::string>& inputs = {})
      : home_(std::filesystem::current_path()), scratch_("drivers") {
    std::filesystem::create_directory_symlink(home_ / "KALDO", scratch_.file("KALDO"));
    std::filesystem::create_directories(scratch_.file("files/input"));
    for (const std::string& name : inputs)
      std::filesystem::copy_file(home_ / "files/input" / name, scratch_.file("files/input/" + name));
    std::filesystem::current_path(scratch_.path());
  }
  ~WorkingFolder() { std::filesystem::current_path(home_); }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

  // Writes a file under the folder (relative name).
  static void write(const std::string& name, const std::string& contents) {
    std::filesystem::create_directories(std::filesystem::path(name).parent_path());
    std::ofstream(name, std::ios::binary) << contents;
  }

  static std::string read(const std::string& name) { return TempDir::read(name); }

  // The lines of a file.
  static std::vector<std::string> lines(const std::string& name) {
    std::istringstream in(read(name));
    std::vector<std::string> result;
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
  }

  // The numbers of one line.
  static std::vector<double> numbers(const std::string& line) {
    std::istringstream in(line);
    std::vector<double> result;
    for (double value; in >> value;) result.push_back(value);
    return result;
  }

 private:
  std::filesystem::path home_;
  TempDir scratch_;
};

}  // namespace astro

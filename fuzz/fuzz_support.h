// fuzz/fuzz_support.h
// What the libFuzzer targets share: the input written to a file in a private
// temporary folder, every component's state reset before each input, a stop
// of the process (stopProcess after a refused file) turned into a normal
// return, and standard output silenced so that messages do not flood the run.
//
// A target is one file fuzz/<name>_fuzz.cpp with its seed corpus in
// fuzz/corpus/<name>/:
//
//   extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
//     astro::fuzz::beginInput();
//     const std::string file = astro::fuzz::writeInput("table.txt", data, size);
//     astro::fuzz::runGuarded([&] { readTheTable(file); });
//     return 0;
//   }
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "core/errorheap.h"
#include "core/filedef.h"
#include "core/messages.h"
#include "core/process.h"
#include "orbit/atmosphere.h"
#include "orbit/gravity.h"
#include "orbit/jpl_ephemeris.h"
#include "time_frames/eciecef.h"
#include "time_frames/eop.h"

namespace astro {
namespace fuzz {

// The process's own temporary folder (with a trailing '/'), made on first use
// and removed when the process exits normally.
inline const std::string& folder() {
  // Never freed: the exit handler below still needs it after static
  // destructors have run.
  static const std::string* path = [] {
    const std::filesystem::path made =
        std::filesystem::temp_directory_path() / ("astro_fuzz_" + std::to_string(::getpid()));
    std::filesystem::create_directories(made);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder(), ignored);
    });
    return new std::string(made.string() + "/");
  }();
  return *path;
}

// Writes the bytes to the named file in the folder; returns its path.
inline std::string writeInput(const std::string& name, const uint8_t* data, size_t size) {
  const std::string path = folder() + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path;
}

// Standard output goes to /dev/null from the first call on (libFuzzer reports
// on standard error).
inline void silenceStdout() {
  static const bool silenced = [] {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      ::dup2(null, STDOUT_FILENO);
      ::close(null);
    }
    return true;
  }();
  (void)silenced;
}

// Every component a reader touches back in its start state.
inline void resetState() {
  resetErrorHeap();
  resetMessages();
  resetFileUnits();
  resetEop();
  resetNutation();
  resetGravity();
  resetAtmosphere();
  resetJplEphemeris();
}

// The first call of every input.
inline void beginInput() {
  silenceStdout();
  resetState();
}

// Runs the work; a stop of the process inside it ends the work, not the run.
template <typename Work>
void runGuarded(Work&& work) {
  StopGuard guard;
  try {
    work();
  } catch (const ProcessStopped&) {
  }
}

}  // namespace fuzz
}  // namespace astro

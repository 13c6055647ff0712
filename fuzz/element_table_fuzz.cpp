// fuzz/element_table_fuzz.cpp
// The readers of the element-table demonstration on one input: the bytes as
// its scenario file, then as its element table. Every reader runs on its own;
// a refused file stops the reader, not the run.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "core/errorheap.h"
#include "core/process.h"
#include "drivers/demo_drivers.h"
#include "objects/satellitescenario.h"

namespace {

std::string inputFile() {
  static const std::string path = (std::filesystem::temp_directory_path() /
                                   ("astro_element_table_fuzz_" + std::to_string(::getpid())))
                                      .string();
  return path;
}

template <typename Work>
void guarded(Work&& work) {
  astro::StopGuard guard;
  try {
    work();
  } catch (const astro::ProcessStopped&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool silenced = [] {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      ::dup2(null, STDOUT_FILENO);
      ::close(null);
    }
    return true;
  }();
  (void)silenced;
  const std::string file = inputFile();
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  astro::resetErrorHeap();
  astro::resetSatelliteScenario();
  guarded([&] { astro::readElementTableScenario(file); });
  astro::TYPE_T epoch;
  epoch.setMJD(59366.0, 0.0);
  guarded([&] { (void)astro::loadElementTable(file, epoch); });
  astro::resetSatelliteScenario();
  astro::resetErrorHeap();
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  return 0;
}

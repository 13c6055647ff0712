// fuzz/sp3_fuzz.cpp
// libFuzzer target of the SP3-c reader: the input becomes a file that is
// read with r3ch and, when the header reads, r3cp; a satellite identifier
// taken from the input's first bytes goes through PRN2Num. A stop is caught;
// the error heap, the file units and the console are reset after each input.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/errorheap.h"
#include "core/filedef.h"
#include "core/process.h"
#include "core/textio.h"
#include "tle/sp3.h"

namespace {

// Enough epochs to reach every record kind while keeping each input fast.
constexpr int kMaxEpochs = 64;

const std::string& inputPath() {
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("astro_sp3_fuzz_" + std::to_string(::getpid())))
          .string();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  {
    std::ofstream out(inputPath(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  }
  std::ostringstream console;
  astro::setConsole(&console);
  {
    astro::StopGuard guard;
    try {
      const astro::FILE file = astro::newFile(inputPath());
      if (astro::errorCode() == 0) {
        astro::TYPE_SP3HEADER header;
        astro::r3ch(header, file.unit);
        if (astro::errorCode() == 0) {
          const int epochs = std::min(header.nEpoch, kMaxEpochs);
          astro::SP3Records data(epochs, header.nSatellite);
          astro::r3cp(data, file.unit, header, epochs, header.nSatellite);
          std::string identifier(reinterpret_cast<const char*>(bytes), std::min<size_t>(size, 3));
          astro::PRN2Num(header, identifier);
        }
      }
    } catch (const astro::ProcessStopped&) {
    }
  }
  astro::resetFileUnits();
  astro::resetErrorHeap();
  astro::setConsole(nullptr);
  return 0;
}

// fuzz/sp3_fuzz.cpp
// libFuzzer target of the SP3-c reader: the input becomes a file that is
// read with r3ch and, when the header reads, r3cp; a satellite identifier
// taken from the input's first bytes goes through PRN2Num. A stop is caught;
// the error heap, the file units and the console are reset after each input.
#include <algorithm>
#include <cstddef>
#include <sstream>
#include <string>

#include "core/textio.h"
#include "fuzz/fuzz_support.h"
#include "orbit/sp3.h"

namespace {

// Enough epochs to reach every record kind while keeping each input fast.
constexpr int kMaxEpochs = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  astro::fuzz::beginInput();
  const std::string path = astro::fuzz::writeInput("input.sp3", bytes, size);
  std::ostringstream console;
  astro::setConsole(&console);
  astro::fuzz::runGuarded([&] {
    const astro::FILE file = astro::newFile(path);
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
  });
  astro::resetFileUnits();
  astro::resetErrorHeap();
  astro::setConsole(nullptr);
  return 0;
}

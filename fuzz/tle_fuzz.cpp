// fuzz/tle_fuzz.cpp
// The two-line element catalogue reader (name line, line 1, line 2 per
// object) and the ephemeris-file reader on the same bytes; every object read
// is formatted back and parsed again.
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include "core/textio.h"
#include "fuzz/fuzz_support.h"
#include "tle/tle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace astro;
  fuzz::beginInput();
  const std::string path = fuzz::writeInput("tle.txt", data, size);
  std::ostringstream console;
  setConsole(&console);
  fuzz::runGuarded([&] {
    std::vector<TYPE_TLE> records;
    const int count = TLE_readFile(50, records, path);
    for (int i = 0; i < count; ++i) {
      TYPE_TLE copy = records[static_cast<std::size_t>(i)];
      TLE_formatLines(copy);
      TLE_parseLines(copy);
      int orbitClass = 0;
      TLE_orbitClass(copy, orbitClass);
    }
    TYPE_TLE eph;
    TLE_readEph(eph, path);
  });
  setConsole(nullptr);
  resetErrorHeap();
  return 0;
}

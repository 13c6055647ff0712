// fuzz/tle_fuzz.cpp
// The two-line element catalogue reader (name line, line 1, line 2 per
// object) and the ephemeris-file reader on the same bytes; every object read
// is formatted back and parsed again.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/errorheap.h"
#include "core/process.h"
#include "core/textio.h"
#include "tle/tle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace astro;
  static const std::string path = "/tmp/astro_tle_fuzz_" + std::to_string(::getpid()) + ".txt";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::ostringstream console;
  setConsole(&console);
  resetErrorHeap();
  try {
    StopGuard guard;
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
  } catch (const ProcessStopped&) {
  }
  setConsole(nullptr);
  resetErrorHeap();
  std::remove(path.c_str());
  return 0;
}

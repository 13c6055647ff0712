// fuzz/sgp4_tle_fuzz.cpp
// The SGP4 set-up from two element lines (initSgp4FromTle) on arbitrary
// bytes: every pair of lines that starts with "1 " and "2 " is set up (no
// record file open), and a set-up that succeeds is propagated at the epoch and
// a day either side.
#include <sstream>

#include "core/textio.h"
#include "fuzz/fuzz_support.h"
#include "tle/sgp4.h"
#include "tle/sgp4_tle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace astro;
  fuzz::beginInput();
  std::ostringstream quiet;
  setConsole(&quiet);
  resetSgp4Record();
  std::vector<std::string> lines;
  {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::string line;
    while (readTextLine(in, line) && lines.size() < 16) lines.push_back(line);
  }
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].rfind("1 ", 0) != 0 || lines[i + 1].rfind("2 ", 0) != 0) continue;
    for (int gravity : {72, 84}) {
      fuzz::runGuarded([&] {
        double start = 0.0, stop = 0.0, step = 0.0;
        int status = 0;
        initSgp4FromTle(0, 'c', ' ', gravity, lines[i], lines[i + 1], start, stop, step, status);
        if (status != 0) return;
        for (double minutes : {0.0, -1440.0, 1440.0}) {
          double r[3] = {}, v[3] = {};
          int error = 0;
          propagateSgp4(gravity, minutes, r, v, error);
        }
      });
    }
  }
  resetSgp4Record();
  setConsole(nullptr);
  return 0;
}

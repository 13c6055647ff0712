// fuzz/leap_fuzz.cpp
// The leap-second table reader (slps: fixed columns year, month, day,
// TAI - UTC), then lookups before, inside and after its rows.
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace astro;
  fuzz::beginInput();
  const std::string file = fuzz::writeInput("leap.txt", data, size);
  // A fixed Earth-orientation table, so that no lookup reads the default file.
  const double rows[8] = {57754.0, 57755.0, 0.08, 0.08, 0.26, 0.26, 0.59, 0.59};
  reop(2, rows);
  fuzz::runGuarded([&] {
    slps(file);
    if (!eopState().leapLoaded) return;
    for (double mjd : {41317.0, 41499.5, 57754.0, 60000.0, -1e9, 1e9}) {
      resetErrorHeap();
      synl(mjd);
      leapSecondsAt(mjd);
    }
  });
  return 0;
}

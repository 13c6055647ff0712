// fuzz/eop_fuzz.cpp
// The Earth-orientation table reader (seop: the FORMAT line of the header and
// the rows it describes), then lookups inside, between and outside its rows.
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace astro;
  fuzz::beginInput();
  const std::string file = fuzz::writeInput("eop.txt", data, size);
  // A fixed leap-second table, so that no lookup reads the default file.
  const double leaps[10] = {0.0, 0.0, 1972.0, 2017.0, 1.0, 1.0, 1.0, 1.0, 10.0, 37.0};
  rlps(2, leaps);
  fuzz::runGuarded([&] {
    seop(file);
    if (!eopState().eopLoaded) return;
    const std::vector<EopRow>& table = eopState().eopTable;
    const double first = table.front().mjd;
    const double last = table.back().mjd;
    for (double mjd : {first, first + 0.25, 0.5 * (first + last), last, last + 1.0, 57754.5}) {
      resetErrorHeap();
      syne(mjd);
    }
  });
  return 0;
}

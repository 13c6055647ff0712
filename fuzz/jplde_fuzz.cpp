// fuzz/jplde_fuzz.cpp
// The JPL DE binary reader: the header and constants records, then data
// records at dates in the first two records and across the span the header
// claims, for a body, the nutations and the librations.
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace astro;
  fuzz::beginInput();
  const std::string file = fuzz::writeInput("JPLEPH", data, size);
  setJplFileName(file);
  std::vector<std::string> names;
  std::vector<double> values;
  double span[3] = {0.0, 0.0, 0.0};
  int count = 0;
  bool opened = false;
  fuzz::runGuarded([&] {
    getJplConstants(names, values, span, count);
    opened = true;
  });
  if (opened) {
    const double dates[] = {span[0], span[0] + 0.3 * span[2], span[0] + 1.7 * span[2],
                            0.5 * (span[0] + span[1]), span[1]};
    for (double jd : dates) {
      for (int target : {BODY_MOON, BODY_NUTATIONS, BODY_LIBRATIONS}) {
        fuzz::runGuarded([&] {
          double pv[6];
          getJplPV(jd, target, BODY_EARTH, pv, EphemerisUnits::KmSecond);
        });
      }
    }
  }
  resetJplEphemeris();
  return 0;
}

// fuzz/gravity_fuzz.cpp
// The gravity coefficient readers. The whole input is the model-1 file
// ("GGM03C.txt": n, m, C, S records); for model 2 it is cut at its first
// form feed into the zonal file ("GL01.dat") and the tesseral file
// ("GLM1.dat"). A field read in full is evaluated once.
#include <algorithm>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace astro;
  fuzz::beginInput();
  GravityState& state = gravityState();
  state.model1File = fuzz::writeInput("GGM03C.txt", data, size);
  const uint8_t* cut = std::find(data, data + size, static_cast<uint8_t>('\f'));
  state.model2ZonalFile = fuzz::writeInput("GL01.dat", data, static_cast<size_t>(cut - data));
  const size_t rest = cut == data + size ? 0 : static_cast<size_t>(data + size - cut - 1);
  state.model2TesseralFile = fuzz::writeInput("GLM1.dat", cut == data + size ? cut : cut + 1, rest);
  const double position[3] = {0.6, -0.7, 0.5};
  double acc[3];
  fuzz::runGuarded([&] {
    readGGM03C();
    gravityAccelerationEarthFixed(position, 12, true, acc);
  });
  fuzz::runGuarded([&] {
    readGravityModel2();
    gravityAccelerationEarthFixed(position, 50, true, acc);
  });
  return 0;
}

// fuzz/nutation_fuzz.cpp
// The nutation coefficient file (one free-format read of 80 numbers), then
// the nutation and the Earth-fixed rotation it enters.
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace astro;
  fuzz::beginInput();
  const std::string file = fuzz::writeInput("Nutation.dat", data, size);
  fuzz::runGuarded([&] {
    loadNutation(file);
    double eqEquinox = 0.0, dpsiSinEps = 0.0, deps = 0.0;
    calNutation20(0.17, eqEquinox, dpsiSinEps, deps);
    Mat3 N;
    getNutationMatrix(0.17, N);
  });
  return 0;
}

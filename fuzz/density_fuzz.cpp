// fuzz/density_fuzz.cpp
// The density table reader (rows "h=0030km density scale-height" from 30 km
// by 10 km), at the lowest row, a middle row and the 1500-km row, then the
// density the loaded row gives.
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace astro;
  fuzz::beginInput();
  AtmosphereState& state = atmosphereState();
  state.tableFolder = fuzz::folder();
  fuzz::writeInput("Ap=10_F10.7=150.txt", data, size);
  const double position[3] = {1.07, 0.0, 0.0};
  const double sun[3] = {0.0, 23000.0, 0.0};
  for (double altitude : {10.0, 455.0, 2000.0}) {
    state.row = DensityRow();
    fuzz::runGuarded([&] {
      load_density_row(altitude, 150.0, 10.0);
      atmospheric_density(position, sun, state.row.r0, state.row.rho0, state.row.H);
    });
  }
  return 0;
}

// fuzz/observation_file_fuzz.cpp
// The observation data file reader (TYPE_ACCESS::readData, five header lines)
// for the two-value angle types and the four-value radar type, then the
// sorting of the epochs that main_iod applies.
#include "fuzz/fuzz_support.h"
#include "iod/iodor.h"
#include "objects/access.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace astro;
  fuzz::beginInput();
  const std::string file = fuzz::writeInput("observations.txt", data, size);
  for (int obsType : {OBS_AZIMUTH_ELEVATION, OBS_ALPHA_DELTA, OBS_RADAR}) {
    fuzz::runGuarded([&] {
      TYPE_ACCESS access;
      TYPE_ACCESS::InitArgs args;
      args.obsType = obsType;
      access.access_init(args);
      access.readData(file, true, 5);
      sortObservations(access);
    });
  }
  return 0;
}

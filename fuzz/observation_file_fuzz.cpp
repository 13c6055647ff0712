// fuzz/observation_file_fuzz.cpp
// The observation data file reader (TYPE_ACCESS::readData) for every
// observation type: read anew with five header lines, then appended with
// none and within a series' span as the batch orbit determination reads its
// files, followed by the sorting of the epochs that main_iod applies.
#include "fuzz/fuzz_support.h"
#include "iod/iodor.h"
#include "objects/access.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace astro;
  fuzz::beginInput();
  const std::string file = fuzz::writeInput("observations.txt", data, size);
  for (int obsType = OBS_ALPHA_DELTA; obsType <= OBS_RANGE_RANGE_RATE; ++obsType) {
    fuzz::runGuarded([&] {
      TYPE_ACCESS access;
      TYPE_ACCESS::InitArgs args;
      args.obsType = obsType;
      access.access_init(args);
      access.readData(file, true, 5);
      ObservationSpan span{timeFromMJD(59366.0), timeFromMJD(59367.0), "the series"};
      access.readData(file, false, 0, &span);
      sortObservations(access);
    });
  }
  return 0;
}

// fuzz/element_table_fuzz.cpp
// The readers of the element-table demonstration on one input: the bytes as
// its scenario file, then as its element table. Every reader runs on its own;
// a refused file stops the reader, not the run.
#include <string>

#include "drivers/demo_drivers.h"
#include "fuzz/fuzz_support.h"
#include "objects/satellitescenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  astro::fuzz::beginInput();
  const std::string file = astro::fuzz::writeInput("element_table.txt", data, size);
  astro::resetSatelliteScenario();
  astro::fuzz::runGuarded([&] { astro::readElementTableScenario(file); });
  astro::TYPE_T epoch;
  epoch.setMJD(59366.0, 0.0);
  astro::fuzz::runGuarded([&] { (void)astro::loadElementTable(file, epoch); });
  astro::resetSatelliteScenario();
  astro::resetErrorHeap();
  return 0;
}

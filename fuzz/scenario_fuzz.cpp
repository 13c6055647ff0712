// fuzz/scenario_fuzz.cpp
// The scenario readers on one input: the scenario file, then the same bytes
// as a satellite list, a station list (over a short series), an access list
// (into a scenario of two satellites and two stations) and a satellite
// ephemeris file (then asked for a state inside it). Every reader runs on its
// own; a refused file stops the reader, not the run.
#include <string>

#include "fuzz/fuzz_support.h"
#include "objects/satellitescenario.h"
#include "orbit/atmosphere.h"

namespace {

// A scenario of three epochs, two satellites and two stations.
void smallScenario() {
  astro::resetSatelliteScenario();
  astro::TYPE_SATELLITESCENARIO& scenario = astro::ss();
  astro::TYPE_T start;
  start.setMJD(59366.0, 0.0);
  scenario.ts.createSeries(start, 60.0, 3);
  scenario.satelliteScenario_addSatellite(2);
  scenario.satelliteScenario_addStation(2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  astro::fuzz::beginInput();
  const std::string file = astro::fuzz::writeInput("scenario.txt", data, size);
  astro::resetSatelliteScenario();
  astro::fuzz::runGuarded([&] { astro::ss().satelliteScenario_init(file); });
  smallScenario();
  astro::fuzz::runGuarded([&] { astro::ss().addSatFromFile(file); });
  smallScenario();
  astro::fuzz::runGuarded([&] { astro::ss().addStaFromFile(file); });
  smallScenario();
  astro::fuzz::runGuarded([&] { astro::ss().addAccFromFile(file); });
  astro::fuzz::runGuarded([&] {
    astro::TYPE_SATELLITE satellite;
    if (satellite.readEphemeris(file) && satellite.nEph_ >= 2) {
      const astro::TYPE_T& first = satellite.ephemeris.front().epoch;
      const astro::TYPE_T& last = satellite.ephemeris.back().epoch;
      astro::TYPE_T middle = first;
      middle.sec += 0.5 * astro::timeDifference(last, first) * 86400.0;
      middle.mjd = middle.day + middle.sec / 86400.0;
      satellite.getPVCartesian(middle);
    }
  });
  astro::resetSatelliteScenario();
  astro::resetAtmosphere();
  astro::resetErrorHeap();
  return 0;
}

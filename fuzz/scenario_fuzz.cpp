// fuzz/scenario_fuzz.cpp
// The scenario readers on one input: the scenario file, then the same bytes
// as a satellite list, a station list (over a short series), an access list
// (into a scenario of two satellites and two stations) and a satellite
// ephemeris file (then asked for a state inside it). Every reader runs on its
// own; a refused file stops the reader, not the run.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/errorheap.h"
#include "core/process.h"
#include "objects/satellitescenario.h"
#include "orbit/atmosphere.h"

namespace {

std::string inputFile() {
  static const std::string path = (std::filesystem::temp_directory_path() /
                                   ("astro_scenario_fuzz_" + std::to_string(::getpid())))
                                      .string();
  return path;
}

template <typename Work>
void guarded(Work&& work) {
  astro::StopGuard guard;
  try {
    work();
  } catch (const astro::ProcessStopped&) {
  }
}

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
  static const bool silenced = [] {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      ::dup2(null, STDOUT_FILENO);
      ::close(null);
    }
    return true;
  }();
  (void)silenced;
  const std::string file = inputFile();
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  astro::resetErrorHeap();
  astro::resetAtmosphere();
  astro::resetSatelliteScenario();
  guarded([&] { astro::ss().satelliteScenario_init(file); });
  smallScenario();
  guarded([&] { astro::ss().addSatFromFile(file); });
  smallScenario();
  guarded([&] { astro::ss().addStaFromFile(file); });
  smallScenario();
  guarded([&] { astro::ss().addAccFromFile(file); });
  guarded([&] {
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
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  return 0;
}

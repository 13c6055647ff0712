// fuzz/od_settings_fuzz.cpp
// The orbit-determination settings reader on arbitrary bytes: the set-up is
// built over a small scenario of three satellites, two stations and three
// accesses, so that valid numbers reach the group, file-list and covariance
// code. A stop of the process (a value that is no number) is caught.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "core/process.h"
#include "core/textio.h"
#include "objects/satellitescenario.h"
#include "od/orbit_determination.h"
#include "orbit/atmosphere.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace astro;
  static const std::string fileName =
      "/tmp/astro_od_settings_fuzz_" + std::to_string(::getpid()) + ".txt";
  {
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::ostringstream quiet;
  setConsole(&quiet);
  resetSatelliteScenario();
  resetODs1();
  resetAtmosphere();
  TYPE_SATELLITESCENARIO& scenario = ss();
  TYPE_T start;
  start.setMJD(59366.0, 0.0);
  scenario.ts.createSeries(start, 60.0, 3);
  scenario.satelliteScenario_addSatellite(3);
  for (TYPE_SATELLITE& s : scenario.sat) {
    TYPE_SATELLITE::InitArgs args;
    args.eleType = scenario.eleType;
    s.sat_init(start, {7000.0, 0.001, 50.0, 10.0, 20.0, 30.0}, args);
  }
  scenario.satelliteScenario_addAccess(3);
  scenario.sta.resize(2);
  scenario.nSta = 2;
  {
    StopGuard guard;
    try {
      ODs1().initializeFromFileOD(fileName);
    } catch (const ProcessStopped&) {
    }
  }
  resetODs1();
  resetSatelliteScenario();
  setConsole(nullptr);
  std::remove(fileName.c_str());
  return 0;
}

// drivers/registry.cpp
#include "drivers/registry.h"

#include "drivers/demo_drivers.h"
#include "drivers/partial_tests.h"
#include "drivers/rotation_tests.h"
#include "drivers/self_tests.h"

namespace astro {

// Maps driver names to routines so that a caller can list them or run one by name. The table is a
// function-local static, built on the first call and kept until the program ends, so the returned
// reference and the entry pointers from findDriver stay valid. A new driver needs its header
// included above and one entry here, with a signature of no arguments and no result.
const std::vector<DriverEntry>& driverTable() {
  static const std::vector<DriverEntry> table = {
      {"demoScenarioPrediction", demoScenarioPrediction,
       "orbit prediction of the sample scenario's satellites"},
      {"demoObservationSimulation", demoObservationSimulation,
       "observation simulation of the whole sample scenario"},
      {"demoOrbitDetermination", demoOrbitDetermination,
       "batch orbit determination of the sample scenario and its estimated ephemerides"},
      {"demoElementTablePrediction", demoElementTablePrediction,
       "orbit prediction of the satellites of files/input/kpl0_ana.txt"},
      {"testStation", testStation, "ground-station coordinate conversions"},
      {"testRefraction", testRefraction, "tropospheric refraction at one elevation"},
      {"testTwoBodySatellite", testTwoBodySatellite,
       "one day of a two-body orbit written to files/output/eph.txt"},
      {"testTimeSystems", testTimeSystems, "one date in UTC, TT, BeiDou and GPS time"},
      {"testTLE", testTLE,
       "states at epoch of a random sample of the catalogue, in files/output/TLEPV0.txt"},
      {"testRotatorConversions", testRotatorConversions,
       "quaternion, Euler angles and direction cosines converted both ways"},
      {"testAttitudeModes", testAttitudeModes,
       "attitude histories in the Earth-oriented, inertial and Sun-oriented modes"},
      {"testCoordinateTransform", testCoordinateTransform,
       "an Earth-oriented history in the orbit frame is the identity"},
      {"testDRDX", testDRDX, "position and velocity partials against finite differences"},
      {"testSTM", testSTM, "element transition matrix over one day, numerical and analytic"},
  };
  return table;
}

// Scans the table in order and compares text, not pointers, because name is a std::string.
// "testSTM" finds its entry, while "teststm" or an empty name gives nullptr, which the caller must
// check before using run.
const DriverEntry* findDriver(const std::string& name) {
  for (const DriverEntry& entry : driverTable()) {
    if (name == entry.name) return &entry;
  }
  return nullptr;
}

}  // namespace astro

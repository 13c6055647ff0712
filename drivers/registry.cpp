// drivers/registry.cpp
#include "drivers/registry.h"

#include "drivers/rotation_tests.h"
#include "drivers/self_tests.h"

namespace astro {

const std::vector<DriverEntry>& driverTable() {
  static const std::vector<DriverEntry> table = {
      {"testStation", testStation, "ground-station coordinate conversions"},
      {"testRefraction", testRefraction, "tropospheric refraction at one elevation"},
      {"testTimeSystems", testTimeSystems, "one date in UTC, TT, BeiDou and GPS time"},
      {"testRotatorConversions", testRotatorConversions,
       "quaternion, Euler angles and direction cosines converted both ways"},
  };
  return table;
}

const DriverEntry* findDriver(const std::string& name) {
  for (const DriverEntry& entry : driverTable()) {
    if (name == entry.name) return &entry;
  }
  return nullptr;
}

}  // namespace astro

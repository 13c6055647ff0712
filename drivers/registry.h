// drivers/registry.h
// The table of demonstration and self-test drivers that the `drivers` program
// runs by name. Each driver is a routine without arguments; some end the
// process themselves with a stop, the others return to the caller.
#pragma once

#include <string>
#include <vector>

namespace astro {

struct DriverEntry {
  const char* name;     // the driver's routine name, as typed on the command line
  void (*run)();        // the routine
  const char* summary;  // one line for the list of drivers
};

// Every driver, in the order the sample inputs need them (the observation
// simulation before the orbit determination).
const std::vector<DriverEntry>& driverTable();

// The entry of the named driver (exact, case-sensitive), or nullptr.
const DriverEntry* findDriver(const std::string& name);

}  // namespace astro

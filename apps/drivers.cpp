// apps/drivers.cpp
// Runs one demonstration or self-test driver by its routine name:
//   drivers <name>
// Run from the top of the checkout: the drivers read files/input/ and
// KALDO/files/ and write files/output/. Without a name, or with an unknown
// one, lists the drivers and exits with status 1.
#include <string>

#include "core/process.h"
#include "core/textio.h"
#include "drivers/registry.h"

namespace {

void printUsage() {
  astro::printLine("Usage: drivers <name>");
  astro::printLine("");
  astro::printLine("Drivers:");
  for (const astro::DriverEntry& entry : astro::driverTable()) {
    std::string name = entry.name;
    name.resize(28, ' ');
    astro::printLine("  " + name + entry.summary);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    printUsage();
    astro::stopProcess(astro::kExitFailure);
  }
  const astro::DriverEntry* driver = astro::findDriver(argv[1]);
  if (driver == nullptr) {
    astro::printLine(std::string("Unknown driver: ") + argv[1]);
    astro::printLine("");
    printUsage();
    astro::stopProcess(astro::kExitFailure);
  }
  driver->run();
  astro::stopProcess(astro::kExitNormal);
}

// iod/main_iod.cpp
// The main routine of main_iod.
#include "iod/main_iod.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <unistd.h>

#include "core/errorheap.h"
#include "core/input_file.h"
#include "core/process.h"
#include "core/product_file.h"
#include "core/textio.h"
#include "iod/iodor.h"
#include "time_frames/eciecef.h"
#include "time_frames/eop.h"
#include "core/strings.h"

namespace astro {

namespace {

const char* const kResultsFile = "iod_results.txt";
constexpr std::size_t kTypeTextLength = 10;

// The planetary ephemeris that the lunar and solar terms read.
const char* const kEphemerisFile = "KALDO/files/JPLEPH_DE440";

// True when `name` is a regular file that opens for reading; otherwise says
// why in the free format ("Error: <what> file not found: <name>", "... is not
// a regular file: ..." for a folder or device, "... cannot be read: ... (reason)")
// and returns false.
bool inputFileReadable(const char* what, const std::string& name) {
  InputRefusal refusal = InputRefusal::None;
  std::string reason;
  const int descriptor = openRegularFile(name, &refusal, &reason);
  if (descriptor >= 0) ::close(descriptor);
  const std::string head = std::string("Error: ") + what + " file ";
  if (refusal == InputRefusal::Missing) {
    printFree({head + "not found: ", name});
  } else if (refusal == InputRefusal::NotRegular) {
    printFree({head + "is not a regular file: ", name});
  } else if (refusal == InputRefusal::Unreadable) {
    printFree({head + "cannot be read: ", name, " (" + reason + ")"});
  }
  return refusal == InputRefusal::None;
}

[[noreturn]] void invalidValue(const char* what) {
  printFree({std::string("Error: Invalid ") + what + " value"});
  printUsage();
  stopProcess(kExitFailure);
}

// Removes a report left by an earlier run, so that it cannot be taken for
// this run's: the file of that name, or the file its links lead to, the links
// kept (the report is then written through them). Says so when it cannot.
// Said once.
void removeEarlierReport() {
  static bool refusedAlready = false;
  std::string why;
  if (!removeProduct(kResultsFile, &why) && !refusedAlready) {
    refusedAlready = true;
    printFree({std::string("Error: Cannot remove the report of an earlier run: ") + kResultsFile});
  }
}

// A failed run after the inputs were accepted: no orbit is claimed.
[[noreturn]] void determinationFailed() {
  printFree({"Error: Orbit determination failed"});
  removeEarlierReport();
  stopProcess(kExitFailure);
}

}  // namespace

void printUsage() {
  printFree({"Usage: main_iod <longitude> <latitude> <altitude> <obs_type> <data_file>"});
  printFree({});
  printFree({"Parameters:"});
  printFree({"  longitude  : Station longitude in degrees (-180 to 180)"});
  printFree({"  latitude   : Station latitude in degrees (-90 to 90)"});
  printFree({"  altitude   : Station altitude in meters"});
  printFree({"  obs_type   : Observation type (AH, AD, or RRD)"});
  printFree({"               AH  - Azimuth/Elevation"});
  printFree({"               AD  - Right Ascension/Declination"});
  printFree({"               RRD - Range/Range-Rate"});
  printFree({"  data_file  : Path to observation data file"});
  printFree({});
  printFree({"Example:"});
  printFree({"  ./main_iod 116.385 39.905 50.0 AH observations.dat"});
}

void toUpperInPlace(std::string& text) {
  const std::size_t end = text.find_last_not_of(' ');
  if (end == std::string::npos) return;
  for (std::size_t i = 0; i <= end; ++i) {
    if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 'a' + 'A');
  }
}

bool parseNumberArgument(const std::string& text, double& value) {
  std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return false;
  std::size_t end = text.find_last_not_of(" \t") + 1;
  std::string number = text.substr(begin, end - begin);
  // [sign] (digits [. [digits]] | . digits) [(E|D) [sign] digits]
  std::size_t i = 0;
  auto digits = [&number, &i]() {
    std::size_t start = i;
    while (i < number.size() && std::isdigit(static_cast<unsigned char>(number[i]))) ++i;
    return i - start;
  };
  if (i < number.size() && (number[i] == '+' || number[i] == '-')) ++i;
  std::size_t mantissaDigits = digits();
  if (i < number.size() && number[i] == '.') {
    ++i;
    mantissaDigits += digits();
  }
  if (mantissaDigits == 0) return false;
  if (i < number.size() && std::strchr("EeDd", number[i]) != nullptr) {
    number[i] = 'E';
    ++i;
    if (i < number.size() && (number[i] == '+' || number[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  if (i != number.size()) return false;
  char* stop = nullptr;
  const double parsed = std::strtod(number.c_str(), &stop);
  if (stop != number.c_str() + number.size() || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

void main_iod(const std::vector<std::string>& arguments) {
  // 1. Five arguments.
  if (arguments.size() != 5) {
    printUsage();
    stopProcess(kExitFailure);
  }

  // 2. Station coordinates.
  double longitude = 0.0, latitude = 0.0, altitude = 0.0;
  if (!parseNumberArgument(arguments[0], longitude)) invalidValue("longitude");
  if (!parseNumberArgument(arguments[1], latitude) || latitude < -90.0 || latitude > 90.0) {
    invalidValue("latitude");
  }
  if (!parseNumberArgument(arguments[2], altitude)) invalidValue("altitude");

  // 3. Type (cut to its ten characters) and file name.
  std::string typeText = arguments[3].substr(0, std::min(arguments[3].size(), kTypeTextLength));
  toUpperInPlace(typeText);
  typeText = trimRight(typeText);
  const std::string fileName = trimRight(arguments[4]);

  // 4. The file must be there and be a regular file that can be read.
  if (!inputFileReadable("Observation", fileName)) stopProcess(kExitFailure);

  // 5. Observation type.
  int obsType = 0;
  if (typeText == "AH") {
    printFree({"Observation type: Azimuth/Elevation"});
    obsType = OBS_AZIMUTH_ELEVATION;
  } else if (typeText == "AD") {
    printFree({"Observation type: Right Ascension/Declination"});
    obsType = OBS_ALPHA_DELTA;
  } else if (typeText == "RRD") {
    printFree({"Observation type: Range/Range-Rate"});
    printFree({"Warning: RRD type is not yet fully implemented in IODor module"});
    obsType = OBS_RANGE_RANGE_RATE;
  } else {
    printFree({"Error: Unknown observation type: ", typeText});
    printFree({"Supported types: AH, AD, RRD"});
    stopProcess(kExitFailure);
  }

  // 6. Station.
  TYPE_STATION station;
  station.id = 1;
  station.name = "User Station";
  station.lon = longitude;
  station.lat = latitude;
  station.alt = altitude;
  station.station_geodeticToECEF();

  // 7. Placeholder satellite, replaced by the determined orbit.
  const TYPE_SATELLITE satellite = placeholderSatellite_IODor();

  // 8. Observations.
  TYPE_ACCESS access;
  access.id = 1;
  access.name = "IOD Observations";
  access.fromType = OBJ_STATION;
  access.fromIndex = station.id;
  access.toType = OBJ_SATELLITE;
  access.toIndex = satellite.id;
  access.obsType = obsType;
  access.minElevation = 5.0;
  access.readData(fileName, true, 5);

  // 9. Something to work on.
  if (access.nData < 1) {
    printFree({"Error: No valid observation data found"});
    stopProcess(kExitFailure);
  }

  // 10. The epoch is the earliest observation.
  sortObservations(access);
  const TYPE_T epoch = access.time[0];

  // From here on a run can end inside a reference-data loader; a report of an
  // earlier run must not survive it.
  removeEarlierReport();

  // The reference data must be there before anything is determined.
  // The reference files that the determination loads on first use.
  for (const char* reference : {kDefaultEopFile, kDefaultLeapFile, kNutationFile, kEphemerisFile}) {
    if (!inputFileReadable("Reference", reference)) determinationFailed();
  }

  // 11. Determination and reports.
  TYPE_IODOR problem;
  problem.init_IODor(epoch.mjd, station, satellite, access);
  if (!problem.solve_IODor()) determinationFailed();
  if (errorPending()) {
    reportErrors();
    determinationFailed();
  }
  problem.print_IODor();
  if (!problem.save_IODor(kResultsFile)) stopProcess(kExitFailure);
  stopProcess(kExitNormal);
}

}  // namespace astro

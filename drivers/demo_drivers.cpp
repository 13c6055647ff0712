// drivers/demo_drivers.cpp
#include "drivers/demo_drivers.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "core/matrix.h"
#include "core/process.h"
#include "core/strings.h"
#include "core/table.h"
#include "core/textfiles.h"
#include "core/textio.h"
#include "objects/satellites.h"
#include "objects/satellitescenario.h"
#include "od/orbit_determination.h"
#include "orbit/two_body.h"
#include "time_frames/time.h"

namespace astro {

namespace {

const char* const kScenarioFile = "files/input/object_satelliteScenario.txt";
const char* const kSatelliteFile = "files/input/object_satellites.txt";
const char* const kStationFile = "files/input/object_stations.txt";
const char* const kAccessFile = "files/input/object_accesses.txt";
const char* const kElementTable = "files/input/kpl0_ana.txt";
const char* const kOdSettings = "files/input/setting_orbitDetermination.txt";

constexpr double kSecondsToDays = 1.1574074074074073e-05;
constexpr std::size_t kDescriptionLength = 200;

// The numbers 1 .. n.
std::vector<int> allNumbers(int n) {
  std::vector<int> numbers;
  for (int k = 1; k <= n; ++k) numbers.push_back(k);
  return numbers;
}

void loadScenarioWithObjects() {
  TYPE_SATELLITESCENARIO& scenario = ss();
  scenario.satelliteScenario_init(kScenarioFile);
  scenario.addSatFromFile(kSatelliteFile);
  scenario.addStaFromFile(kStationFile);
  scenario.addAccFromFile(kAccessFile);
}

[[noreturn]] void refuseScenarioFile(int line, const std::string& reason) {
  printFree({std::string("Error @demoElementTablePrediction: file ") + kScenarioFile + ", line " +
             formatI(line, 0) + ": " + reason + "."});
  stopProcess(kExitFailure);
}

// Reads the first lines of the scenario file itself: the start epoch (MJD day
// and seconds, UTC), the step (s), the epoch count N and the description, and
// makes the scenario's series N epochs long. The element form is not read.
void readElementTableScenario() {
  std::error_code error;
  if (!std::filesystem::is_regular_file(kScenarioFile, error))
    refuseScenarioFile(0, "the file does not exist");
  std::ifstream in(kScenarioFile);
  int lineNumber = 0;
  // One free-format read: starts on a new line, takes further lines until it
  // has its values, drops the rest of its last line.
  auto read = [&](const std::vector<InputTarget>& targets, const char* what) {
    const int first = lineNumber + 1;
    std::string text;
    for (int taken = 0;; ++taken) {
      std::string next;
      if (!readTextLine(in, next))
        refuseScenarioFile(first, std::string("the file ends before ") + what);
      ++lineNumber;
      if (taken > 0) text += '\n';
      text += next;
      ListReader reader(text);
      const ReadStatus status = reader.read(targets);
      if (status == ReadStatus::Ok) break;
      if (status == ReadStatus::BadValue)
        refuseScenarioFile(first, std::string("cannot read ") + what);
    }
    for (const InputTarget& target : targets)
      if (target.kind() == InputTarget::Kind::Real &&
          !std::isfinite(*static_cast<double*>(target.pointer())))
        refuseScenarioFile(first, std::string("a value of ") + what + " is not finite");
    return first;
  };
  double day = 0.0;
  double seconds = 0.0;
  double step = 0.0;
  int count = 0;
  read({day, seconds}, "the start epoch");
  read({step}, "the step");
  const int countLine = read({count}, "the number of epochs");
  if (count < 0 || count > kMaxScenarioSteps + 1)
    refuseScenarioFile(countLine, "the number of epochs " + formatI(count, 0) +
                                      " is outside 0 to " + formatI(kMaxScenarioSteps + 1, 0));
  if (step == 0.0 && count > 1) refuseScenarioFile(countLine - 1, "the step is 0");
  std::string description;
  if (!readTextLine(in, description))
    refuseScenarioFile(lineNumber + 1, "the file ends before the description");

  TYPE_T start;
  start.tType = TTYPE_UTC;
  start.day = day;
  start.sec = seconds;
  start.mjd = day + seconds * kSecondsToDays;
  TYPE_SATELLITESCENARIO& scenario = ss();
  scenario.ts.createSeries(start, step, count);
  scenario.text = trimRight(description.substr(0, kDescriptionLength));
}

// One satellite of the element table: osculating elements (km, degrees) at
// the epoch, degree-30 gravity with the Moon and the Sun.
TYPE_SATELLITE elementTableSatellite(int number, const std::string& name, const TYPE_T& epoch,
                                     const double elements[6]) {
  TYPE_SATELLITE satellite;
  satellite.id = number;
  satellite.name = name;
  satellite.epoch = epoch;
  double kepler[6];
  double nonsingular[6];
  normalizeKepler(elements, kepler);
  keplerToNonsingular1(kepler, nonsingular);
  for (int i = 0; i < 6; ++i) satellite.state[static_cast<std::size_t>(i)] = nonsingular[i];
  satellite.gravityDegree = 30;
  satellite.FORCE_TESSERAL = 1;
  satellite.FORCE_MOON = 1;
  satellite.FORCE_MOON_TIDE = 0;
  satellite.FORCE_SUN = 1;
  satellite.FORCE_SUN_TIDE = 0;
  satellite.FORCE_SRP = 0;
  satellite.FORCE_DRAG = 0;
  satellite.FORCE_POST_NEWTON = 0;
  satellite.PAR_DRAG_AREA_MASS = 0.001;
  satellite.PAR_SRP_AREA_MASS = 0.001;
  return satellite;
}

bool ellipticElements(const double elements[6]) {
  for (int i = 0; i < 6; ++i)
    if (!std::isfinite(elements[i])) return false;
  return elements[0] > 0.0 && elements[1] >= 0.0 && elements[1] < 1.0;
}

}  // namespace

void demoScenarioPrediction() {
  printFree({"orbit prediction"});
  TYPE_SATELLITESCENARIO& scenario = ss();
  scenario.satelliteScenario_init(kScenarioFile);
  scenario.addSatFromFile(kSatelliteFile);
  scenario.satelliteScenario_orbitPrediction(scenario.nSat, allNumbers(scenario.nSat), true);
  scenario.satelliteScenario_destroy();
  printFree({" ^_^ finished. results are saved in text files."});
  printFree({});
  stopProcess(kExitNormal);
}

void demoObservationSimulation() {
  printFree({"simulating observational data..."});
  loadScenarioWithObjects();
  TYPE_SATELLITESCENARIO& scenario = ss();
  scenario.satelliteScenario_orbitPrediction(scenario.nSat, allNumbers(scenario.nSat), true);
  scenario.simulateObservation();
  scenario.saveObsData();
  scenario.satelliteScenario_destroy();
}

void demoOrbitDetermination() {
  loadScenarioWithObjects();
  TYPE_ODSCENARIO& od = ODs1();
  TYPE_SATELLITESCENARIO& scenario = ss();
  if (!od.initializeFromFileOD(kOdSettings)) {
    printFree({std::string("Error @demoOrbitDetermination: the settings of ") + kOdSettings +
               " are refused; nothing is estimated."});
    scenario.satelliteScenario_destroy();
    stopProcess(kExitFailure);
  }
  od.readObsData_OD();
  const bool estimated = od.orbitDetermination();
  // The sequential and Kalman-filter methods are not built and estimate
  // nothing; any other method that ends without an estimate is a failure,
  // whose states must not be passed off as estimated ephemerides.
  const std::string method = trimRight(od.method);
  if (!estimated && method != "squential" && method != "KF") {
    printFree({"Error @demoOrbitDetermination: the orbit determination ended without an "
               "estimate; no ephemeris is predicted."});
    scenario.satelliteScenario_destroy();
    stopProcess(kExitFailure);
  }
  const int count = std::min(std::max(od.nSat, 0), kOdMaxObjects);
  const std::vector<int> estimatedSatellites(od.satNO.begin(), od.satNO.begin() + count);
  scenario.satelliteScenario_orbitPrediction(count, estimatedSatellites, true);
  printFree({"precise ephemeris are saved in files/output/eph/"});
  scenario.satelliteScenario_destroy();
}

void demoElementTablePrediction() {
  printFree({"orbit prediction..."});
  readElementTableScenario();

  int lines = 0;
  get_lines_num(kElementTable, lines);
  TYPE_TABLE table;
  Matrix elements;
  if (lines > 0) {
    table.table_create(lines, 10, {COLUMN_CHARACTER, COLUMN_REAL, COLUMN_CHARACTER,
                                   COLUMN_CHARACTER, COLUMN_REAL, COLUMN_REAL, COLUMN_REAL,
                                   COLUMN_REAL, COLUMN_REAL, COLUMN_REAL});
    table.table_load(".txt", kElementTable, 0);
    table_get_matrix(elements, table, lines, 6, {}, {5, 6, 7, 8, 9, 10});
  }

  TYPE_SATELLITESCENARIO& scenario = ss();
  scenario.sat.clear();
  for (int k = 1; k <= lines; ++k) {
    double row[6];
    for (int j = 0; j < 6; ++j) row[j] = elements(k - 1, j);
    if (!ellipticElements(row)) {
      printFree({std::string("Error @demoElementTablePrediction: file ") + kElementTable +
                 ", line " + formatI(k, 0) +
                 ": the elements are not those of an elliptic orbit; the line is skipped."});
      continue;
    }
    const std::string name = trimRight(table.columns[0].textValues[static_cast<std::size_t>(k - 1)]);
    const int number = static_cast<int>(scenario.sat.size()) + 1;
    scenario.sat.push_back(elementTableSatellite(number, name, scenario.ts.tStart, row));
  }
  scenario.nSat = static_cast<int>(scenario.sat.size());
  scenario.satelliteScenario_orbitPrediction(scenario.nSat, allNumbers(scenario.nSat), true);
  scenario.satelliteScenario_destroy();
  table.table_destroy();
  stopProcess(kExitNormal);
}

}  // namespace astro

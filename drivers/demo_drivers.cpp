// drivers/demo_drivers.cpp
#include "drivers/demo_drivers.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "core/input_file.h"
#include "core/matrix.h"
#include "core/process.h"
#include "core/strings.h"
#include "core/table.h"
#include "core/textfiles.h"
#include "core/textio.h"
#include "core/units.h"
#include "drivers/reference_tables.h"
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

constexpr std::size_t kDescriptionLength = 200;

// The numbers 1 .. n.
std::vector<int> allNumbers(int n) {
  std::vector<int> numbers;
  for (int k = 1; k <= n; ++k) numbers.push_back(k);
  return numbers;
}

// Ends the driver with status 1, its lists emptied, after the line
// "Error @<driver>: <reason>; <consequence>.".
[[noreturn]] void refuseRun(const char* driver, const std::string& reason,
                            const char* consequence) {
  printFree({std::string("Error @") + driver + ": " + reason + "; " + consequence + "."});
  ss().satelliteScenario_destroy();
  stopProcess(kExitFailure);
}

// Why a list file that its reader passed over was not read, in words that
// follow its name: "does not exist", "is not a regular file" or "cannot be
// read (<the system's reason>)".
std::string whyNotRead(const std::string& file) {
  InputFile probe(file);
  if (probe.is_open() || probe.reason().empty()) return "could not be read";
  if (probe.refusal() == InputRefusal::Unreadable) return "cannot be read (" + probe.reason() + ")";
  return probe.reason();
}

// Ends the driver with status 1 when a list it needs is there but cannot be
// read (a folder, a FIFO, a device, a file without permission), before its
// reader is called, so that the refusal is said once, by the driver. A
// missing list is left to its reader, which says so in its own words.
void refuseUnreadableList(const char* driver, const char* list, const char* file,
                          const char* consequence) {
  InputFile probe(file);
  if (probe.is_open() || probe.refusal() == InputRefusal::Missing) return;
  refuseRun(driver, std::string("the ") + list + " " + file + " " + whyNotRead(file), consequence);
}

// Ends the driver with status 1 when a list it needs was not read (missing,
// or no regular file) or gave no record: nothing it was asked to make could
// be made without it.
void requireList(const char* driver, const char* list, const char* file, bool read, int records,
                 const char* record, const char* consequence) {
  if (!read) refuseRun(driver, std::string("the ") + list + " " + file + " " + whyNotRead(file),
                       consequence);
  if (records == 0)
    refuseRun(driver, std::string("the ") + list + " " + file + " holds no " + record,
              consequence);
}

// Reads the scenario and its satellite, station and access lists for a
// driver that interpolates the satellites' ephemerides: a series of one
// epoch, or a satellite or access list that is not read or holds no record,
// ends the driver with status 1 before anything is predicted.
void loadScenarioWithObjects(const char* driver, const char* consequence) {
  TYPE_SATELLITESCENARIO& scenario = ss();
  scenario.satelliteScenario_init(kScenarioFile);
  const std::string tooShort = scenario.interpolationProblem();
  if (!tooShort.empty()) refuseRun(driver, tooShort, consequence);
  refuseUnreadableList(driver, "satellite list", kSatelliteFile, consequence);
  const bool satellitesRead = scenario.addSatFromFile(kSatelliteFile);
  requireList(driver, "satellite list", kSatelliteFile, satellitesRead, scenario.nSat, "satellite",
              consequence);
  scenario.addStaFromFile(kStationFile);
  refuseUnreadableList(driver, "access list", kAccessFile, consequence);
  const bool accessesRead = scenario.addAccFromFile(kAccessFile);
  requireList(driver, "access list", kAccessFile, accessesRead, scenario.nAcc, "access",
              consequence);
}

// Says how many products of a kind were written and how many failed; true
// when none failed.
bool reportProducts(const char* kind, const ProductTally& tally) {
  std::string line = formatI(tally.written, 0) + " " + kind + " written";
  if (tally.empty > 0) line += ", " + formatI(tally.empty, 0) + " without data";
  line += ", " + formatI(tally.failed, 0) + " failed.";
  printFree({line});
  return tally.failed == 0;
}

// Ends the driver with status 1 when a product failed or a record of its
// input lists was refused, saying which.
void endOnFailure(const char* driver, bool productsWritten, int refusedRecords) {
  if (productsWritten && refusedRecords == 0) return;
  std::string line = std::string("Error @") + driver + ": ";
  if (!productsWritten) line += "not every product was written";
  if (!productsWritten && refusedRecords > 0) line += "; ";
  if (refusedRecords > 0)
    line += formatI(refusedRecords, 0) + " input record" +
            (refusedRecords == 1 ? " was" : "s were") + " refused";
  printFree({line + "."});
  stopProcess(kExitFailure);
}

[[noreturn]] void refuseFile(const std::string& file, int line, const std::string& reason) {
  printFree({"Error @demoElementTablePrediction: file " + file + ", line " + formatI(line, 0) +
             ": " + reason + "."});
  stopProcess(kExitFailure);
}

}  // namespace

void readElementTableScenario(const std::string& fileName) {
  InputFile in(fileName);
  if (!in.is_open())
    refuseFile(fileName, 0,
               "the file " + (in.refusal() == InputRefusal::Unreadable
                                  ? "cannot be read (" + in.reason() + ")"
                                  : in.reason()));
  int lineNumber = 0;
  // One free-format read: starts on a new line, takes further lines until it
  // has its values, drops the rest of its last line. Gives the line of its
  // first value, which messages name.
  auto read = [&](const std::vector<InputTarget>& targets, const char* what) {
    int first = 0;
    std::string text;
    while (true) {
      std::string next;
      if (!readTextLine(in, next))
        refuseFile(fileName, first > 0 ? first : lineNumber + 1,
                   std::string("the file ends before ") + what);
      ++lineNumber;
      // A blank line adds no value: the text is not parsed again for it.
      if (next.find_first_not_of(" \t") == std::string::npos) continue;
      if (text.empty()) {
        first = lineNumber;
      } else {
        text += '\n';
      }
      text += next;
      ListReader reader(text);
      const ReadStatus status = reader.read(targets);
      if (status == ReadStatus::Ok) break;
      if (status == ReadStatus::BadValue)
        refuseFile(fileName, first, std::string("cannot read ") + what);
    }
    for (const InputTarget& target : targets)
      if (target.kind() == InputTarget::Kind::Real &&
          !std::isfinite(*static_cast<double*>(target.pointer())))
        refuseFile(fileName, first, std::string("a value of ") + what + " is not finite");
    return first;
  };
  double day = 0.0;
  double seconds = 0.0;
  double step = 0.0;
  int count = 0;
  const int startLine = read({day, seconds}, "the start epoch");
  const std::string startProblem = seriesProblem(day, seconds, 0.0, 0);
  if (!startProblem.empty()) refuseFile(fileName, startLine, startProblem);
  const int stepLine = read({step}, "the step");
  const int countLine = read({count}, "the number of epochs");
  // The count is of epochs here: 0 leaves nothing to predict.
  if (count < 1 || count > kMaxScenarioSteps + 1)
    refuseFile(fileName, countLine,
               "the number of epochs " + formatI(count, 0) + " is outside 1 to " +
                   formatI(kMaxScenarioSteps + 1, 0) +
                   (count == 0 ? ": a series of no epoch has nothing to predict" : ""));
  const SeriesProblem problem = seriesStepOrCountProblem(day, seconds, step, count - 1);
  if (!problem.reason.empty())
    refuseFile(fileName, problem.stepAtFault ? stepLine : countLine, problem.reason);
  std::string description;
  if (!readTextLine(in, description))
    refuseFile(fileName, lineNumber + 1, "the file ends before the description");

  TYPE_T start;
  start.tType = TTYPE_UTC;
  start.setMJD(day, seconds);
  TYPE_SATELLITESCENARIO& scenario = ss();
  scenario.ts.createSeries(start, step, count);
  scenario.seriesSource.file = fileName;
  scenario.seriesSource.startLine = startLine;
  scenario.seriesSource.stepLine = stepLine;
  scenario.seriesSource.countLine = countLine;
  scenario.text = trimRight(description.substr(0, kDescriptionLength));
}

namespace {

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

// Why the elements (km, degrees) cannot be predicted, or "".
std::string elementsProblem(const double elements[6]) {
  for (int i = 0; i < 6; ++i)
    if (!std::isfinite(elements[i])) return "the elements are not those of an elliptic orbit";
  if (!(elements[0] > 0.0 && elements[1] >= 0.0 && elements[1] < 1.0))
    return "the elements are not those of an elliptic orbit";
  return perigeeProblem(elements[0] / DU, elements[1]);
}

}  // namespace

void demoScenarioPrediction() {
  requireReferenceTables("demoScenarioPrediction");
  printFree({"orbit prediction"});
  TYPE_SATELLITESCENARIO& scenario = ss();
  scenario.satelliteScenario_init(kScenarioFile);
  refuseUnreadableList("demoScenarioPrediction", "satellite list", kSatelliteFile,
                       "nothing is predicted");
  const bool satellitesRead = scenario.addSatFromFile(kSatelliteFile);
  requireList("demoScenarioPrediction", "satellite list", kSatelliteFile, satellitesRead,
              scenario.nSat, "satellite", "nothing is predicted");
  const ProductTally ephemerides =
      scenario.satelliteScenario_orbitPrediction(scenario.nSat, allNumbers(scenario.nSat), true);
  const int refused = scenario.unusableRecords();
  scenario.satelliteScenario_destroy();
  endOnFailure("demoScenarioPrediction", reportProducts("ephemeris files", ephemerides), refused);
  printFree({" ^_^ finished. results are saved in text files."});
  printFree({});
  stopProcess(kExitNormal);
}

void demoObservationSimulation() {
  requireReferenceTables("demoObservationSimulation");
  printFree({"simulating observational data..."});
  loadScenarioWithObjects("demoObservationSimulation", "nothing is simulated");
  TYPE_SATELLITESCENARIO& scenario = ss();
  const ProductTally ephemerides =
      scenario.satelliteScenario_orbitPrediction(scenario.nSat, allNumbers(scenario.nSat), true);
  scenario.simulateObservation();
  const ProductTally observations = scenario.saveObsData();
  const int refused = scenario.unusableRecords();
  scenario.satelliteScenario_destroy();
  const bool ephemeridesWritten = reportProducts("ephemeris files", ephemerides);
  const bool observationsWritten = reportProducts("observation files", observations);
  endOnFailure("demoObservationSimulation", ephemeridesWritten && observationsWritten, refused);
}

void demoOrbitDetermination() {
  requireReferenceTables("demoOrbitDetermination");
  loadScenarioWithObjects("demoOrbitDetermination", "nothing is estimated");
  TYPE_ODSCENARIO& od = ODs1();
  TYPE_SATELLITESCENARIO& scenario = ss();
  if (!od.initializeFromFileOD(kOdSettings)) {
    printFree({std::string("Error @demoOrbitDetermination: the settings of ") + kOdSettings +
               " are refused; nothing is estimated."});
    scenario.satelliteScenario_destroy();
    stopProcess(kExitFailure);
  }
  // The settings ask for an estimate from every listed file: one from part
  // of them is not that estimate, and is not made.
  const int notRead = od.readObsData_OD();
  if (notRead > 0) {
    printFree({"Error @demoOrbitDetermination: " + formatI(notRead, 0) + " listed observation file" +
               (notRead == 1 ? " was" : "s were") + " not read; nothing is estimated."});
    scenario.satelliteScenario_destroy();
    stopProcess(kExitFailure);
  }
  // A run that ends without an estimate is a failure, whose states must not
  // be passed off as estimated ephemerides.
  if (!od.orbitDetermination()) {
    printFree({"Error @demoOrbitDetermination: the orbit determination ended without an "
               "estimate; no ephemeris is predicted."});
    scenario.satelliteScenario_destroy();
    stopProcess(kExitFailure);
  }
  const int count = std::min(std::max(od.nSat, 0), kOdMaxObjects);
  const std::vector<int> estimatedSatellites(od.satNO.begin(), od.satNO.begin() + count);
  if (scenario.satelliteScenario_orbitPrediction(count, estimatedSatellites, true).failed > 0) {
    scenario.satelliteScenario_destroy();
    stopProcess(kExitFailure);
  }
  printFree({"precise ephemeris are saved in files/output/eph/"});
  scenario.satelliteScenario_destroy();
}

std::vector<TYPE_SATELLITE> loadElementTable(const std::string& fileName, const TYPE_T& epoch,
                                             int* refused) {
  if (refused != nullptr) *refused = 0;
  int lines = 0;
  get_lines_num(fileName, lines);
  std::vector<TYPE_SATELLITE> satellites;
  if (lines <= 0) return satellites;
  TYPE_TABLE table;
  table.table_create(lines, 10, {COLUMN_CHARACTER, COLUMN_REAL, COLUMN_CHARACTER, COLUMN_CHARACTER,
                                 COLUMN_REAL, COLUMN_REAL, COLUMN_REAL, COLUMN_REAL, COLUMN_REAL,
                                 COLUMN_REAL});
  table.table_load(".txt", fileName, 0);
  Matrix elements;
  table_get_matrix(elements, table, lines, 6, {}, {5, 6, 7, 8, 9, 10});
  for (int k = 1; k <= lines; ++k) {
    double row[6];
    for (int j = 0; j < 6; ++j) row[j] = elements(k - 1, j);
    const std::string problem = elementsProblem(row);
    if (!problem.empty()) {
      printFree({"Error @demoElementTablePrediction: file " + fileName + ", line " + formatI(k, 0) +
                 ": " + problem + "; the line is skipped."});
      if (refused != nullptr) ++*refused;
      continue;
    }
    const std::string name = trimRight(table.columns[0].textValues[static_cast<std::size_t>(k - 1)]);
    const int number = static_cast<int>(satellites.size()) + 1;
    satellites.push_back(elementTableSatellite(number, name, epoch, row));
  }
  table.table_destroy();
  return satellites;
}

void demoElementTablePrediction() {
  requireReferenceTables("demoElementTablePrediction");
  printFree({"orbit prediction..."});
  readElementTableScenario(kScenarioFile);
  TYPE_SATELLITESCENARIO& scenario = ss();
  int refused = 0;
  scenario.sat = loadElementTable(kElementTable, scenario.ts.tStart, &refused);
  scenario.nSat = static_cast<int>(scenario.sat.size());
  // A table that is not there, or holds no line, gives nothing to predict.
  if (scenario.nSat == 0 && refused == 0) {
    InputFile table(kElementTable);
    requireList("demoElementTablePrediction", "element table", kElementTable, table.is_open(), 0,
                "element set", "nothing is predicted");
  }
  const ProductTally ephemerides =
      scenario.satelliteScenario_orbitPrediction(scenario.nSat, allNumbers(scenario.nSat), true);
  scenario.satelliteScenario_destroy();
  endOnFailure("demoElementTablePrediction", reportProducts("ephemeris files", ephemerides),
               refused);
  stopProcess(kExitNormal);
}

}  // namespace astro

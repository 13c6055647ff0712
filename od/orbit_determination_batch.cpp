// od/orbit_determination_batch.cpp
// The working half of the orbit-determination set-up: observation files into
// the scenario's accesses, the iterated batch least-squares fit and the
// estimated ephemerides.
#include <cmath>
#include <fstream>
#include <vector>

#include "core/process.h"
#include "core/strings.h"
#include "core/textio.h"
#include "core/units.h"
#include "objects/access_simulation.h"
#include "objects/output_files.h"
#include "objects/residual.h"
#include "objects/satellitescenario.h"
#include "od/orbit_determination.h"
#include "od/partials.h"
#include "od/sle.h"

namespace astro {

TYPE_RESIDUAL& odResidual() {
  static TYPE_RESIDUAL instance;
  return instance;
}

std::string& batchLogFileName() {
  static std::string name = kBatchLogFile;
  return name;
}

void resetOdResidual() {
  odResidual() = TYPE_RESIDUAL();
}

namespace {

// The residuals the fit uses: angle differences wrapped into (-pi, pi], and
// right-ascension differences multiplied by cos(declination), so that they
// meet the right-ascension rows of the design matrix.
void fitResiduals(const TYPE_ACCESS& observed, TYPE_ACC& record) {
  const bool azimuthFirst =
      observed.obsType == OBS_AZIMUTH_ELEVATION || observed.obsType == OBS_RADAR;
  const bool rightAscensionFirst = observed.obsType == OBS_ALPHA_DELTA;
  if (!azimuthFirst && !rightAscensionFirst) return;
  for (int i = 0; i < record.res.rows; ++i) {
    double value = wrapAngleResidual(record.res(i, 0));
    if (rightAscensionFirst && i < observed.data.rows && observed.data.cols > 1)
      value *= std::cos(observed.data(i, 1));
    record.res(i, 0) = value;
  }
}

// Whether a non-blank line opens with a number, as every data row does (a
// damaged row included, which the reader then reports with its line).
bool opensWithNumber(const std::string& line) {
  double first = 0.0;
  ListReader reader(line);
  return reader.read({first}) == ReadStatus::Ok;
}

// The leading non-blank lines of the file that are not data rows: those that
// do not open with a number (the text lines of a file written by the
// simulation).
int leadingHeaderLines(const std::string& fileName) {
  std::ifstream in(fileName);
  std::string line;
  int headers = 0;
  while (readTextLine(in, line)) {
    if (trimRight(line).find_first_not_of(" \t") == std::string::npos) continue;
    if (opensWithNumber(line)) break;
    ++headers;
  }
  return headers;
}

bool endRun(std::ofstream& log, const std::string& reason) {
  printFree({"error @orbit_determination_batch"});
  printFree({reason});
  log.close();
  return false;
}

std::vector<FormatArg> estimateLine(const std::vector<double>& X) {
  std::vector<FormatArg> line;
  line.reserve(X.size() + 1);
  line.emplace_back("x = ");
  for (double value : X) line.emplace_back(value);
  return line;
}

}  // namespace

void TYPE_ODSCENARIO::readObsData_OD() {
  TYPE_SATELLITESCENARIO& scenario = ss();
  for (int k = 0; k < nAccess && k < kOdMaxObjects; ++k) {
    const int a = accessNO[static_cast<std::size_t>(k)];
    if (a < 1 || a > kOdMaxAccessNumber) continue;
    if (a > static_cast<int>(scenario.acc.size())) {
      printFree({"error @readObsData_OD"});
      printFree({"access " + intToString(a) + " is not in the scenario; its files are not read."});
      continue;
    }
    TYPE_ACCESS& access = scenario.acc[static_cast<std::size_t>(a - 1)];
    access.getNpe();
    const std::vector<std::string>& names = obsDataFN[static_cast<std::size_t>(a - 1)];
    const int count = nObsFile[static_cast<std::size_t>(a - 1)];
    for (int j = 0; j < count && j < static_cast<int>(names.size()); ++j) {
      const std::string name = trimRight(names[static_cast<std::size_t>(j)]);
      access.readData(name, false, leadingHeaderLines(name));
    }
  }
}

bool TYPE_ODSCENARIO::orbitDetermination() {
  const std::string name = trimRight(method);
  if (name == "batch") return orbit_determination_batch();
  if (name == "squential" || name == "KF") return false;
  printFree({"error @subroutine orbitDetermination"});
  printFree({"invalid OD method: " + name});
  printFree({"valid method should be one of them: batch, squential, KF"});
  return false;
}

bool TYPE_ODSCENARIO::orbit_determination_batch() {
  if (nSat < 1) {
    printFree({"error @orbit_determination_batch"});
    printFree({"ODs1%nSat = ", nSat});
    stopProcess(kExitFailure);
  }
  TYPE_SATELLITESCENARIO& scenario = ss();
  const ScenarioView view = scenarioView(scenario);
  std::vector<int> satellites(satNO.begin(), satNO.begin() + nSat);

  // Every access used must lie in the scenario and inside its series.
  const TYPE_TIMESERIES& series = scenario.ts;
  for (int k = 0; k < nAccess; ++k) {
    const int a = accessNO[static_cast<std::size_t>(k)];
    if (a < 1 || a > static_cast<int>(scenario.acc.size())) {
      printFree({"error @orbit_determination_batch"});
      printFree({"access " + intToString(a) + " is not in the scenario."});
      return false;
    }
    const TYPE_ACCESS& access = scenario.acc[static_cast<std::size_t>(a - 1)];
    for (const TYPE_T& t : access.time)
      if (series.epochs.empty() || timeDifference(t, series.tStart) < 0.0 ||
          timeDifference(t, series.tEnd) > 0.0) {
        printFree({"error @orbit_determination_batch"});
        printFree({"access " + access.name + " holds an epoch (" + t.show() +
                   ") outside the scenario's time series."});
        return false;
      }
  }

  TYPE_SLE estimator;
  estimator.initSLE(nVar);
  TYPE_RESIDUAL& residuals = odResidual();
  residuals.initResidual(nAccess);

  const std::string logFile = batchLogFileName();
  ensureParentFolder(logFile);
  std::ofstream log(logFile, std::ios::out | std::ios::trunc);
  if (!log) {
    printFree({"error @orbit_determination_batch"});
    printFree({"cannot open the log file " + logFile + "; nothing is estimated."});
    return false;
  }
  printFree({""});
  printFormatted("(' o_o iteration ',I2)", {0});
  log << formatRecord("('> iteration ',I2)", {0}) << '\n' << freeFormat(estimateLine(X)) << '\n';

  Matrix B;
  Matrix y;
  for (int iteration = 1; iteration <= kBatchMaxIterations; ++iteration) {
    scenario.satelliteScenario_orbitPrediction(nSat, satellites, false);
    // The stop test compares the RMS over every access with the RMS of the
    // iteration before (the held value in the first): an access that adds no
    // accepted epoch, such as an empty file, leaves its own RMS step at 0 and
    // must not end the fit.
    const double rmsBefore = residuals.rms;
    double rmsAfter = residuals.rms;
    for (int k = 0; k < nAccess; ++k) {
      const int a = accessNO[static_cast<std::size_t>(k)];
      const TYPE_ACCESS& access = scenario.acc[static_cast<std::size_t>(a - 1)];
      const int m = access.Npe;
      if (B.rows != m) {
        B.assign(m, nVar, 0.0);
        y.assign(m, 1, 0.0);
      }
      TYPE_TIMESERIES epochs;
      epochs.nEpoch = static_cast<int>(access.time.size());
      epochs.epochs = access.time;
      if (!access.time.empty()) {
        epochs.tStart = access.time.front();
        epochs.tEnd = access.time.back();
      }
      TYPE_ACCESS modelled = access;
      calObsData(modelled, epochs, true, scenario.sat, scenario.sta);

      TYPE_ACC& record = residuals.acc[static_cast<std::size_t>(k)];
      record.setResidual(access, modelled);
      fitResiduals(access, record);
      residuals.editResidual(k + 1);
      residuals.calRMS();
      rmsAfter = residuals.rms;
      printFree({"RMS = ", rmsAfter});
      log << freeFormat({"RMS = ", rmsAfter}) << '\n';

      // Every accepted epoch has unit weight.
      for (int s = 0; s < record.nSel; ++s) {
        const int e = record.sel[static_cast<std::size_t>(s)];
        for (double& value : B.data) value = 0.0;
        if (!cal_B_Y(*this, view, access, m, nVar, e, B))
          return endRun(log, "access " + access.name + " cannot be used; the run ends.");
        for (int i = 0; i < m; ++i) y(i, 0) = record.res(e - 1, i);
        estimator.addData(m, nVar, B, y);
      }
    }
    printFree({""});
    printFormatted("(' o_o iteration ',I2)", {iteration});
    log << freeFormat({""}) << '\n' << formatRecord("('> iteration ',I2)", {iteration}) << '\n';

    if (estimator.solve() != SleStatus::Ok)
      return endRun(log,
                    "the normal matrix is singular: the accepted observations do not determine "
                    "the estimated parameters; the run ends with the estimate of the iteration "
                    "before.");
    for (int i = 0; i < nVar; ++i) X[static_cast<std::size_t>(i)] += estimator.x(i, 0);
    P = estimator.P;
    ODS2SS(view);
    log << freeFormat(estimateLine(X)) << '\n';
    if (residuals.rms < kBatchRmsTolerance || std::fabs(rmsAfter - rmsBefore) < kBatchRmsTolerance)
      break;
  }
  log.close();
  if (!log) {
    printFree({"error @orbit_determination_batch"});
    printFree({"cannot write the log file " + logFile + "."});
    return false;
  }
  return true;
}

void TYPE_ODSCENARIO::saveEph_OD() {
  TYPE_SATELLITESCENARIO& scenario = ss();
  TYPE_TIMESERIES output;
  const double steps = std::trunc(ephNStep);
  const int count = steps > 2000000.0 ? 2000000 : (steps < 0.0 ? 0 : static_cast<int>(steps));
  output.createSeries(ephTs, ephStep, count);
  OutputFilesTaken written;
  for (int k = 0; k < nSat; ++k) {
    const int number = satNO[static_cast<std::size_t>(k)];
    if (number < 1 || number > static_cast<int>(scenario.sat.size())) continue;
    TYPE_SATELLITE& satellite = scenario.sat[static_cast<std::size_t>(number - 1)];
    satellite.generateEphemeris(output.epochs);
    // Satellites of one name take their numbers into their file names.
    const std::string fileName =
        outputFileName("./files/output/eph/sat_cartesian_", fileNamePart(trimRight(satellite.name)),
                       number, 100, written);
    ensureParentFolder(fileName);
    if (satellite.saveEphemeris(2, trimRight(fileName), false) == ProductOutcome::Failed)
      stopProcess(kExitFailure);
    printFormatted("(A,A)", {" satellite ephemeris is saved into file : ", trimRight(fileName)});
  }
}

void allocResidualOD() {
  TYPE_ODSCENARIO& od = ODs1();
  TYPE_SATELLITESCENARIO& scenario = ss();
  TYPE_RESIDUAL& residuals = odResidual();
  residuals.initResidual(od.nAccess);
  for (int i = 0; i < od.nAccess; ++i) {
    TYPE_ACC& record = residuals.acc[static_cast<std::size_t>(i)];
    const int a = od.accessNO[static_cast<std::size_t>(i)];
    record.id = a;
    if (a < 1 || a > static_cast<int>(scenario.acc.size())) continue;
    const TYPE_ACCESS& access = scenario.acc[static_cast<std::size_t>(a - 1)];
    record.obsType = access.obsType;
    record.Npe = access.Npe;
    record.nData = access.nData;
    record.time.assign(static_cast<std::size_t>(access.nData > 0 ? access.nData : 0), TYPE_T());
    record.res.assign(access.nData > 0 ? access.nData : 0, access.Npe, 0.0);
    record.nSel = 0;
    record.sel.clear();
  }
}

}  // namespace astro

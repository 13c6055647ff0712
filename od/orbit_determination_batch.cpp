// od/orbit_determination_batch.cpp
// The working half of the orbit-determination set-up: observation files into
// the scenario's accesses, the iterated batch least-squares fit and the
// estimated ephemerides.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <vector>

#include "core/errorheap.h"
#include "core/input_file.h"
#include "core/process.h"
#include "core/product_file.h"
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
#include "orbit/propagator.h"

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

// Whether a line that does not open with a number is a data row whose day is
// damaged: its first field is followed by the valuesAfterDay numbers of a row
// (the seconds and the observed values), as no text line of a header is.
bool rowWithDamagedDay(const std::string& line, int valuesAfterDay) {
  if (valuesAfterDay < 1) return false;
  std::string day;
  // Not a number: a value that a slash leaves unread stays so.
  std::vector<double> values(static_cast<std::size_t>(valuesAfterDay),
                             std::numeric_limits<double>::quiet_NaN());
  std::vector<InputTarget> targets{day};
  for (double& value : values) targets.emplace_back(value);
  ListReader reader(line);
  if (reader.read(targets) != ReadStatus::Ok) return false;
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// The leading non-blank lines of the file that are not data rows: those that
// do not open with a number (the text lines of a file written by the
// simulation), unless the rest of the line is that of a row of valuesAfterDay
// numbers after the day (a damaged first row, which the reader then reports
// with its line).
int leadingHeaderLines(const std::string& fileName, int valuesAfterDay) {
  InputFile in(fileName);
  std::string line;
  int headers = 0;
  while (readTextLine(in, line)) {
    if (trimRight(line).find_first_not_of(" \t") == std::string::npos) continue;
    if (opensWithNumber(line) || rowWithDamagedDay(line, valuesAfterDay)) break;
    ++headers;
  }
  return headers;
}

// Why the listed file cannot be read as observations; empty when it can be
// opened. Only a regular file is opened: a device such as /dev/zero never
// ends and a FIFO may never deliver.
std::string unreadableReason(const std::string& fileName) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(fileName, error);
  if (status.type() == std::filesystem::file_type::not_found) return "does not exist";
  if (error) return "cannot be examined (" + error.message() + ")";
  if (status.type() != std::filesystem::file_type::regular) return "is not a regular file";
  InputFile in(fileName);
  if (!in) return "cannot be opened";
  return "";
}

// Lines that go to the console and, once it is open, to the batch log.
class RunReport {
 public:
  void line(const std::vector<FormatArg>& items) {
    printFree(items);
    if (log_ != nullptr) {
      log_->stream() << freeFormat(items) << '\n';
    } else {
      pending_.push_back(freeFormat(items));
    }
  }
  // From now on lines go to the log too; the lines before go there first.
  void attach(ProductFile& log) {
    log_ = &log;
    for (const std::string& text : pending_) log.stream() << text << '\n';
    pending_.clear();
  }

 private:
  ProductFile* log_ = nullptr;
  std::vector<std::string> pending_;
};

// The name of value j of an observation type's row and the factor and unit
// in which its residual is shown (canonical units otherwise).
struct ValueName {
  std::string name;
  double scale = 1.0;
  const char* unit = "";
};

ValueName valueName(int obsType, int j) {
  constexpr double arcsec = RAD_TO_DEG * 3600.0;
  static const char* const axes[3] = {"x", "y", "z"};
  switch (obsType) {
    case OBS_ALPHA_DELTA:
      return j == 0 ? ValueName{"right ascension (on the sky)", arcsec, "arcsec"}
                    : ValueName{"declination", arcsec, "arcsec"};
    case OBS_RADAR:
    case OBS_AZIMUTH_ELEVATION:
      if (j == 0) return {"azimuth", arcsec, "arcsec"};
      if (j == 1) return {"elevation", arcsec, "arcsec"};
      return j == 2 ? ValueName{"range", DU, "km"} : ValueName{"range rate", VU, "km/s"};
    case OBS_RANGE_ONLY:
      return {"range", DU, "km"};
    case OBS_RANGE_RANGE_RATE:
      return j == 0 ? ValueName{"range", DU, "km"} : ValueName{"range rate", VU, "km/s"};
    case OBS_GNSS:
    case OBS_POSITION_ONLY:
      if (j >= 0 && j < 3) return {std::string("position ") + axes[j], DU, "km"};
      if (j >= 3 && j < 6) return {std::string("velocity ") + axes[j - 3], VU, "km/s"};
      break;
    default:
      break;
  }
  return {"value " + intToString(j + 1), 1.0, "canonical units"};
}

// One epoch left out by the outlier editing: its row (from 1) and the value
// that lay furthest beyond its limit, with the RMS it was judged against.
struct EditedEpoch {
  int row = 0;
  int column = 0;
  double residual = 0.0;
  double rms = 0.0;
};

// Fewest other epochs whose RMS can judge an epoch of the access.
constexpr int kEditMinEpochs = 10;

// The RMS of each value of a record's rows over a set of its epochs, with
// any one epoch left out on request.
class ValueRms {
 public:
  // The epochs: flags per row (1 = in the set).
  ValueRms(const Matrix& res, const std::vector<char>& inSet) : res_(res), inSet_(inSet) {
    sumSquares_.assign(static_cast<std::size_t>(res.cols), 0.0);
    for (int i = 0; i < res.rows; ++i) {
      if (!inSet[static_cast<std::size_t>(i)]) continue;
      ++count_;
      for (int j = 0; j < res.cols; ++j) sumSquares_[static_cast<std::size_t>(j)] += res(i, j) * res(i, j);
    }
  }
  // The number of epochs of the set other than row i.
  int others(int i) const { return count_ - (inSet_[static_cast<std::size_t>(i)] ? 1 : 0); }
  // The RMS of value j over the set without row i (others(i) > 0).
  double without(int i, int j) const {
    double sum = sumSquares_[static_cast<std::size_t>(j)];
    if (inSet_[static_cast<std::size_t>(i)]) sum -= res_(i, j) * res_(i, j);
    return std::sqrt(std::max(sum, 0.0) / others(i));
  }

 private:
  const Matrix& res_;
  const std::vector<char>& inSet_;
  int count_ = 0;
  std::vector<double> sumSquares_;
};

// The rows of a selection as flags.
std::vector<char> selectedRows(const TYPE_ACC& record, int rows) {
  std::vector<char> flags(static_cast<std::size_t>(rows), 0);
  for (int s = 0; s < record.nSel && s < static_cast<int>(record.sel.size()); ++s) {
    const int row = record.sel[static_cast<std::size_t>(s)] - 1;
    if (row >= 0 && row < rows) flags[static_cast<std::size_t>(row)] = 1;
  }
  return flags;
}

// Outlier editing of one access's record, its selection made by the edit
// limit. Each value of an epoch is judged against the RMS of the same value
// over the other epochs of the access: those accepted in this iteration,
// and, from the second iteration on (previous: the record as the iteration
// before left it), those accepted in the iteration before, whichever RMS is
// larger. Leaving the epoch itself out of the RMS keeps one gross value from
// hiding behind the RMS it inflates; the larger of the two keeps residuals
// that grew with a correction from passing for outliers. A value beyond
// factor times its RMS takes its epoch out of the selection. Epochs flagged
// in edited stay out and count in no RMS; with sticky, the epochs edited
// here are flagged too, so that they stay out for the rest of the run and
// later RMS values are taken over the same or fewer epochs. An RMS below the
// fit's tolerance counts as the tolerance; an epoch with fewer than
// kEditMinEpochs others in this iteration is not judged. Returns the epochs
// edited here; left becomes the number of epochs the editing leaves out.
std::vector<EditedEpoch> editOutliers(TYPE_ACC& record, const TYPE_ACC* previous, double factor,
                                      bool sticky, std::vector<char>& edited, int& left) {
  std::vector<EditedEpoch> newlyEdited;
  left = 0;
  const int rows = record.res.rows;
  const int cols = record.res.cols;
  edited.resize(static_cast<std::size_t>(rows), 0);
  std::vector<char> current = selectedRows(record, rows);
  for (int i = 0; i < rows; ++i)
    if (edited[static_cast<std::size_t>(i)]) current[static_cast<std::size_t>(i)] = 0;
  const bool withPrevious =
      previous != nullptr && previous->res.rows == rows && previous->res.cols == cols;
  const std::vector<char> before = withPrevious ? selectedRows(*previous, rows) : std::vector<char>(
                                                                                     static_cast<std::size_t>(rows), 0);
  const ValueRms now(record.res, current);
  const ValueRms then(withPrevious ? previous->res : record.res, before);
  int kept = 0;
  for (int s = 0; s < record.nSel && s < static_cast<int>(record.sel.size()); ++s) {
    const int e = record.sel[static_cast<std::size_t>(s)];
    const int i = e - 1;
    bool out = edited[static_cast<std::size_t>(i)] != 0;
    if (!out && now.others(i) >= kEditMinEpochs) {
      EditedEpoch worst;
      double worstRatio = 0.0;
      for (int j = 0; j < cols; ++j) {
        double rms = now.without(i, j);
        if (then.others(i) >= kEditMinEpochs) rms = std::max(rms, then.without(i, j));
        const double ratio = std::fabs(record.res(i, j)) / std::max(rms, kBatchRmsTolerance);
        if (ratio > factor && ratio > worstRatio) {
          worstRatio = ratio;
          worst = {e, j, record.res(i, j), rms};
        }
      }
      if (worstRatio > 0.0) {
        out = true;
        if (sticky) edited[static_cast<std::size_t>(i)] = 1;
        newlyEdited.push_back(worst);
      }
    }
    if (out) ++left;
    else record.sel[static_cast<std::size_t>(kept++)] = e;
  }
  record.nSel = kept;
  return newlyEdited;
}

// The log's text of one edited epoch: "edited: <access>, epoch <i> (<UTC>),
// <value> residual <residual> <unit>, <ratio> times its RMS".
std::string editedEpochText(const std::string& accessText, const TYPE_ACCESS& access,
                            const EditedEpoch& epoch) {
  const ValueName value = valueName(access.obsType, epoch.column);
  const TYPE_T& t = access.time[static_cast<std::size_t>(epoch.row - 1)];
  const double ratio = std::fabs(epoch.residual) / std::max(epoch.rms, kBatchRmsTolerance);
  return "edited: " + accessText + ", epoch " + intToString(epoch.row) + " (" +
         trimRight(t.show()) + " UTC), " + value.name + " residual " +
         trimString(formatES(epoch.residual * value.scale, 12, 3)) + " " + value.unit + ", " +
         trimString(formatES(ratio, 12, 2)) + " times its RMS";
}

// The editing factor as written in a line: 6, or 4.50.
std::string factorText(double factor) {
  return factor == std::trunc(factor) && std::fabs(factor) < 1e9
             ? intToString(static_cast<int>(factor))
             : realToString(factor, 2);
}

std::vector<FormatArg> estimateLine(const std::vector<double>& X) {
  std::vector<FormatArg> line;
  line.reserve(X.size() + 1);
  line.emplace_back("x = ");
  for (double value : X) line.emplace_back(value);
  return line;
}

}  // namespace

int TYPE_ODSCENARIO::readObsData_OD() {
  TYPE_SATELLITESCENARIO& scenario = ss();
  int notRead = 0;
  // A row outside the scenario's series can enter no fit: it is refused with
  // its file and line, and the rest of its file is read.
  ObservationSpan series{scenario.ts.tStart, scenario.ts.tEnd, "the scenario's time series"};
  const ObservationSpan* span = scenario.ts.epochs.empty() ? nullptr : &series;
  for (int k = 0; k < nAccess && k < kOdMaxObjects; ++k) {
    const int a = accessNO[static_cast<std::size_t>(k)];
    if (a < 1 || a > kOdMaxAccessNumber) continue;
    if (a > static_cast<int>(scenario.acc.size())) {
      printFree({"error @readObsData_OD"});
      printFree({"access " + intToString(a) + " is not in the scenario; its files are not read."});
      notRead += nObsFile[static_cast<std::size_t>(a - 1)];
      continue;
    }
    TYPE_ACCESS& access = scenario.acc[static_cast<std::size_t>(a - 1)];
    access.getNpe();
    const std::vector<std::string>& names = obsDataFN[static_cast<std::size_t>(a - 1)];
    const int count = nObsFile[static_cast<std::size_t>(a - 1)];
    for (int j = 0; j < count && j < static_cast<int>(names.size()); ++j) {
      const std::string name = trimRight(names[static_cast<std::size_t>(j)]);
      const std::string why = unreadableReason(name);
      if (!why.empty()) {
        printFree({"error @readObsData_OD"});
        printFree({"observation file " + name + " of " + objectLabel("access", a, access.name) +
                   " " + why + "; it is not read."});
        ++notRead;
        continue;
      }
      const ObservationFileRead read =
          access.readData(name, false, leadingHeaderLines(name, access.Npe + 1), span);
      if (read.outcome != ObservationFileRead::Outcome::Read &&
          read.outcome != ObservationFileRead::Outcome::Empty)
        ++notRead;
    }
  }
  return notRead;
}

bool TYPE_ODSCENARIO::orbitDetermination() {
  converged = false;
  const std::string name = trimRight(method);
  if (name == "batch") return orbit_determination_batch();
  if (name == "squential" || name == "KF") return false;
  printFree({"error @subroutine orbitDetermination"});
  printFree({"invalid OD method: " + name});
  printFree({"valid method should be one of them: batch, squential, KF"});
  return false;
}

bool TYPE_ODSCENARIO::orbit_determination_batch() {
  converged = false;
  if (nSat < 1) {
    printFree({"error @orbit_determination_batch"});
    printFree({"ODs1%nSat = ", nSat});
    stopProcess(kExitFailure);
  }
  // An error pending before the run is the caller's: the library routines
  // the fit calls would stack their codes on its calling chain, so the run
  // leaves it as it is and estimates nothing.
  if (errorPending()) {
    printFree({"error @orbit_determination_batch"});
    printFree({"error " + intToString(errorCode()) + " (" + trimRight(errorMessageText()) +
               ") is pending from before the run; nothing is estimated."});
    return false;
  }
  // A library routine that fails inside the run ends it; its error is
  // reported once and ended here, where the run stops.
  HandledErrorScope guard;
  TYPE_SATELLITESCENARIO& scenario = ss();
  const ScenarioView view = scenarioView(scenario);
  std::vector<int> satellites(satNO.begin(), satNO.begin() + nSat);
  auto estimated = [&](int number) {
    return std::find(satellites.begin(), satellites.end(), number) != satellites.end();
  };
  auto refuse = [](const std::string& reason) {
    printFree({"error @orbit_determination_batch"});
    printFree({reason});
    return false;
  };
  // Every iteration predicts over the same epochs.
  const SharedEpochs sharedEpochs;

  // Every access used must lie in the scenario and inside its series, and
  // every object it names must have states at its epochs: the estimated
  // satellites get theirs from the prediction of each iteration.
  RunReport report;
  const TYPE_TIMESERIES& series = scenario.ts;
  for (int k = 0; k < nAccess; ++k) {
    const int a = accessNO[static_cast<std::size_t>(k)];
    if (a < 1 || a > static_cast<int>(scenario.acc.size()))
      return refuse("access " + intToString(a) + " is not in the scenario.");
    const TYPE_ACCESS& access = scenario.acc[static_cast<std::size_t>(a - 1)];
    const std::string accessText = objectLabel("access", a, access.name);
    // The set-up judges the accesses it is given; one changed or made since
    // is judged again here.
    const std::string unusable = accessUnusableReason(access, scenario.sat, scenario.sta);
    if (!unusable.empty()) return refuse(accessText + " cannot be used: " + unusable + ".");
    for (const TYPE_T& t : access.time)
      if (series.epochs.empty() || elapsedDays(t, series.tStart) < 0.0 ||
          elapsedDays(t, series.tEnd) > 0.0)
        return refuse("access " + access.name + " holds an epoch (" + t.show() +
                      ") outside the scenario's time series.");
    if (access.time.empty()) {
      report.line({accessText + " holds no observations; it does not enter the fit."});
      continue;
    }
    const int ends[2][2] = {{access.fromType, access.fromIndex}, {access.toType, access.toIndex}};
    for (const auto& end : ends) {
      const int number = end[1];
      if (end[0] == OBJ_SATELLITE && number >= 1 && number <= view.nSat() && !estimated(number)) {
        const TYPE_SATELLITE& s = scenario.sat[static_cast<std::size_t>(number - 1)];
        for (const TYPE_T& t : access.time)
          if (!s.covers(t))
            return refuse(accessText + " names " + objectLabel("satellite", number, s.name) +
                          ", which is not estimated and has no ephemeris at its epoch " +
                          t.show() + ".");
      }
      if (end[0] == OBJ_STATION && number >= 1 && number <= view.nSta()) {
        const TYPE_STATION& s = scenario.sta[static_cast<std::size_t>(number - 1)];
        for (const TYPE_T& t : access.time)
          if (!s.station_covers(t))
            return refuse(accessText + " names " + objectLabel("station", number, s.name) +
                          ", which has no states at its epoch " + t.show() + ".");
      }
    }
  }
  // Each estimated satellite needs observations of it.
  for (int number : satellites) {
    bool observed = false;
    for (int k = 0; k < nAccess && !observed; ++k) {
      const TYPE_ACCESS& access =
          scenario.acc[static_cast<std::size_t>(accessNO[static_cast<std::size_t>(k)] - 1)];
      observed = access.fromType == OBJ_SATELLITE && access.fromIndex == number &&
                 !access.time.empty();
    }
    if (!observed)
      return refuse(objectLabel("satellite", number,
                               scenario.sat[static_cast<std::size_t>(number - 1)].name) +
                    " is estimated, but no listed access holds observations of it; nothing is "
                    "estimated.");
  }

  TYPE_SLE estimator;
  estimator.initSLE(nVar);
  TYPE_RESIDUAL& residuals = odResidual();
  residuals.initResidual(nAccess);

  const std::string logFile = batchLogFileName();
  if (!ensureParentFolder(logFile)) return refuse("nothing is estimated.");
  ProductFile log(logFile);
  if (!log.ok()) return refuse(log.failure() + "; nothing is estimated.");
  report.attach(log);
  std::ostream& logStream = log.stream();
  printFree({""});
  printFormatted("(' o_o iteration ',I2)", {0});
  logStream << formatRecord("('> iteration ',I2)", {0}) << '\n' << freeFormat(estimateLine(X)) << '\n';

  // The RMS of each iteration (at the estimate it starts from) and why the
  // run ended without an estimate, if it did.
  std::vector<double> rmsOfIteration;
  std::string failure;
  // Per access, the epochs the outlier editing has left out of the run, and
  // those named in the log (once each).
  std::vector<std::vector<char>> edited(static_cast<std::size_t>(nAccess));
  std::vector<std::vector<char>> named(static_cast<std::size_t>(nAccess));
  Matrix B;
  Matrix y;
  for (int iteration = 1; iteration <= kBatchMaxIterations && failure.empty(); ++iteration) {
    scenario.satelliteScenario_orbitPrediction(nSat, satellites, false);
    for (int number : satellites) {
      const TYPE_SATELLITE& s = scenario.sat[static_cast<std::size_t>(number - 1)];
      if (!s.covers(series.tStart) || !s.covers(series.tEnd))
        failure = "the prediction of " + objectLabel("satellite", number, s.name) +
                  " failed in iteration " + intToString(iteration);
    }
    if (failure.empty() && errorPending())
      failure = "error " + intToString(errorCode()) + " was raised in iteration " +
                intToString(iteration);
    if (!failure.empty()) break;
    // The stop test compares the RMS over every access with the RMS of the
    // iteration before (the held value in the first): an access that adds no
    // accepted epoch, such as an empty file, leaves its own RMS step at 0 and
    // must not end the fit.
    const double rmsBefore = residuals.rms;
    double rmsAfter = residuals.rms;
    for (int k = 0; k < nAccess && failure.empty(); ++k) {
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
      // Outlier editing: from the second iteration against the RMS of the
      // iteration before, whose estimate did not yet see these residuals; in
      // the first against the iteration's own RMS, provisionally (the
      // second judges those epochs again), so that one gross value cannot
      // throw the first correction far from the solution.
      TYPE_ACC previous;
      if (iteration > 1 && editFactor > 0.0) std::swap(previous, record);
      record.setResidual(access, modelled);
      fitResiduals(access, record);
      residuals.editResidual(k + 1);
      std::vector<EditedEpoch> newlyEdited;
      int editedCount = 0;
      if (editFactor > 0.0)
        newlyEdited = editOutliers(record, iteration > 1 ? &previous : nullptr, editFactor,
                                   iteration > 1, edited[static_cast<std::size_t>(k)],
                                   editedCount);
      residuals.calRMS();
      rmsAfter = residuals.rms;
      if (access.time.empty())
        report.line({"RMS = no observations"});
      else if (std::isnan(rmsAfter))
        report.line({"RMS = no accepted observations"});
      else
        report.line({"RMS = ", rmsAfter});
      const std::string accessText = objectLabel("access", a, access.name);
      if (editedCount > 0)
        report.line({"edited " + intToString(editedCount) + " of " +
                     intToString(static_cast<int>(access.time.size())) + " epochs of " +
                     accessText + ": a value beyond " + factorText(editFactor) +
                     " times its RMS"});
      std::vector<char>& namedRows = named[static_cast<std::size_t>(k)];
      namedRows.resize(access.time.size(), 0);
      for (const EditedEpoch& epoch : newlyEdited) {
        if (namedRows[static_cast<std::size_t>(epoch.row - 1)]) continue;
        namedRows[static_cast<std::size_t>(epoch.row - 1)] = 1;
        logStream << freeFormat({editedEpochText(accessText, access, epoch)}) << '\n';
      }

      // Every accepted epoch has unit weight.
      for (int s = 0; s < record.nSel; ++s) {
        const int e = record.sel[static_cast<std::size_t>(s)];
        for (double& value : B.data) value = 0.0;
        if (!cal_B_Y(*this, view, access, m, nVar, e, B)) {
          failure = objectLabel("access", a, access.name) + " cannot be used";
          break;
        }
        for (int i = 0; i < m; ++i) y(i, 0) = record.res(e - 1, i);
        estimator.addData(m, nVar, B, y);
      }
    }
    if (!failure.empty()) break;
    rmsOfIteration.push_back(rmsAfter);
    printFree({""});
    printFormatted("(' o_o iteration ',I2)", {iteration});
    logStream << freeFormat({""}) << '\n' << formatRecord("('> iteration ',I2)", {iteration}) << '\n';

    if (estimator.solve() != SleStatus::Ok) {
      failure =
          "the normal matrix is singular: the accepted observations do not determine the "
          "estimated parameters";
      break;
    }
    for (int i = 0; i < nVar; ++i) X[static_cast<std::size_t>(i)] += estimator.x(i, 0);
    P = estimator.P;
    ODS2SS(view);
    logStream << freeFormat(estimateLine(X)) << '\n';
    if (errorPending()) {
      failure = "error " + intToString(errorCode()) + " was raised in iteration " +
                intToString(iteration);
      break;
    }
    if (residuals.rms < kBatchRmsTolerance || std::fabs(rmsAfter - rmsBefore) < kBatchRmsTolerance) {
      // Settled, but not above the best estimate of the run: an RMS that
      // rose and then stopped changing is a fit that left the solution.
      const double lowest = *std::min_element(rmsOfIteration.begin(), rmsOfIteration.end());
      if (rmsAfter - lowest > kBatchRmsTolerance)
        failure = "the RMS rose over the last iterations, from its lowest " +
                  freeFormat({lowest}).substr(1);
      else
        converged = true;
      break;
    }
  }
  if (!converged && failure.empty()) {
    const std::size_t n = rmsOfIteration.size();
    failure = n >= 2 && rmsOfIteration[n - 1] > rmsOfIteration[n - 2]
                  ? "the RMS rose over the last iterations and did not settle within " +
                        intToString(kBatchMaxIterations) + " iterations"
                  : "the RMS did not settle within " + intToString(kBatchMaxIterations) +
                        " iterations";
  }
  if (!failure.empty()) {
    const double lastRms = rmsOfIteration.empty() ? std::numeric_limits<double>::quiet_NaN()
                                                  : rmsOfIteration.back();
    printFree({"error @orbit_determination_batch"});
    report.line({"the orbit determination failed: " + failure + "; last RMS = ", lastRms});
    guard.take();
  }
  if (!log.commit()) {
    printFree({"error @orbit_determination_batch"});
    printFree({log.failure() + "; the run has no estimate."});
    converged = false;
  }
  return converged;
}

bool TYPE_ODSCENARIO::saveEph_OD() {
  if (!converged) {
    printFree({"error @saveEph_OD"});
    printFree({"no orbit determination has converged: the satellites hold no estimate, so no "
               "estimated ephemeris is written."});
    return false;
  }
  TYPE_SATELLITESCENARIO& scenario = ss();
  TYPE_TIMESERIES output;
  const double steps = std::trunc(ephNStep);
  const int count = steps > 2000000.0 ? 2000000 : (steps < 0.0 ? 0 : static_cast<int>(steps));
  output.createSeries(ephTs, ephStep, count);
  OutputFilesTaken written;
  bool allWritten = true;
  for (int k = 0; k < nSat; ++k) {
    const int number = satNO[static_cast<std::size_t>(k)];
    if (number < 1 || number > static_cast<int>(scenario.sat.size())) continue;
    TYPE_SATELLITE& satellite = scenario.sat[static_cast<std::size_t>(number - 1)];
    satellite.generateEphemeris(output.epochs);
    // Satellites of one name take their numbers into their file names.
    const std::string fileName =
        outputFileName("./files/output/eph/sat_cartesian_", fileNamePart(trimRight(satellite.name)),
                       number, 100, written);
    if (satellite.saveEphemeris(2, trimRight(fileName), false) != ProductOutcome::Written) {
      allWritten = false;
      continue;
    }
    printFormatted("(A,A)", {" satellite ephemeris is saved into file : ", trimRight(fileName)});
  }
  return allWritten;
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

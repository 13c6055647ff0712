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
#include "od/batch_convergence.h"
#include "od/orbit_determination.h"
#include "od/partials.h"
#include "od/residual_editing.h"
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

// The log's text of one epoch left out of the fit: "edited: <access>, epoch
// <i> (<UTC>), <quantity> residual <value> <unit>, <ratio> times its scale",
// or, when its departure from its neighbours was judged, "..., residual
// <value> <unit> departing <departure> <unit> from its neighbours, <ratio>
// times their scale". residual: the value as judged (azimuth on the sky).
std::string editedEpochText(const std::string& accessText, const TYPE_ACCESS& access,
                            const EditedEpoch& epoch, double residual) {
  const QuantityName value = quantityName(quantityOf(access.obsType, epoch.column));
  const TYPE_T& t = access.time[static_cast<std::size_t>(epoch.row)];
  const double ratio = std::fabs(epoch.value) / std::max(epoch.scale, kBatchRmsTolerance);
  std::string text = "edited: " + accessText + ", epoch " + intToString(epoch.row + 1) + " (" +
                     trimRight(t.show()) + " UTC), " + value.name + " residual " +
                     trimString(formatES(residual * value.scale, 12, 3)) + " " + value.unit;
  if (epoch.departure)
    return text + " departing " + trimString(formatES(epoch.value * value.scale, 12, 3)) + " " +
           value.unit + " from its neighbours, " + trimString(formatES(ratio, 12, 2)) +
           " times their scale";
  return text + ", " + trimString(formatES(ratio, 12, 2)) + " times its scale";
}

// The editing factor as written in a line: 6, or 6.50.
std::string factorText(double factor) {
  return factor == std::trunc(factor) && std::fabs(factor) < 1e9
             ? intToString(static_cast<int>(factor))
             : realToString(factor, 2);
}

// A value in the unit of its quantity, as a line shows it.
std::string quantityValueText(Quantity quantity, double value) {
  const QuantityName name = quantityName(quantity);
  return trimString(formatES(value * name.scale, 12, 3)) + " " + name.unit;
}

// "a", "a and b", "a, b and c".
std::string listText(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i)
    text += (i == 0 ? "" : (i + 1 == items.size() ? " and " : ", ")) + items[i];
  return text;
}

// The cause of a run refused for two accesses that disagree.
std::string disagreeingPairText(const std::string& accessText, const std::string& otherText) {
  return "the observations of " + accessText + " and " + otherText +
         " disagree with each other, and the other accesses do not fix the orbit well enough to "
         "tell which of them holds the error";
}

// "<access>: its <quantity> residual at epoch <row + 1> lies <ratio> times
// beyond the scale of <whose> (<|value|> against <scale>)".
std::string valueBeyondText(const std::string& accessText, const TYPE_ACCESS& access,
                            const EditedEpoch& epoch, const std::string& whose) {
  const Quantity quantity = quantityOf(access.obsType, epoch.column);
  return accessText + ": its " + quantityName(quantity).name + " residual at epoch " +
         intToString(epoch.row + 1) + " lies " +
         trimString(formatES(std::fabs(epoch.value) / epoch.scale, 12, 2)) +
         " times beyond the scale of " + whose + " (" +
         quantityValueText(quantity, std::fabs(epoch.value)) + " against " +
         quantityValueText(quantity, epoch.scale) + ")";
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
  // The modelled observations interpolate the predicted ephemerides.
  const std::string tooShort = scenario.interpolationProblem();
  if (!tooShort.empty()) return refuse(tooShort + "; nothing is estimated.");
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
  // The robust scales of the iteration before and of this one, and per
  // access the epochs the editing of the last iteration left out.
  IterationScales before;
  IterationScales now;
  std::vector<std::vector<EditedEpoch>> edited(static_cast<std::size_t>(nAccess));
  // Per access and row, 1: an epoch in the fit when a correction was first
  // small, left out since and taken back in: in every later fit, unless it
  // bends it; 2: an epoch out of the fit then, or one that bends it (never
  // kept in so); 0: neither.
  std::vector<std::vector<char>> takenBack(static_cast<std::size_t>(nAccess));
  // Per access, the epochs found bending it once the fit settled: out of
  // every later fit.
  std::vector<std::vector<EditedEpoch>> bending(static_cast<std::size_t>(nAccess));
  // Per access and epoch, the design rows of this iteration's fit and the
  // leverage of each value in the last fit (empty: not in it).
  std::vector<std::vector<SparseRows>> fitRows(static_cast<std::size_t>(nAccess));
  std::vector<std::vector<std::vector<double>>> leverage(static_cast<std::size_t>(nAccess));
  // Per access, the rows and residuals of the epochs the last fit took in.
  std::vector<AccessFit> fits(static_cast<std::size_t>(nAccess));
  // Per iteration, the squared residual norm of every epoch it took in: the
  // stop tests compare iterations over the epochs both took in, so that an
  // edit does not read as a change of the RMS, nor hide one.
  std::vector<EpochNorms> epochNorms;
  // Whether the last correction was small: from then on the residuals show
  // the model's error and the noise, no longer the orbit's error.
  bool settling = false;
  // Whether some correction was small: from then on an epoch taken back in
  // stays in (takenBack).
  bool settledOnce = false;
  // The epochs left out because they bent the whole run.
  int masked = 0;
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
    // The residuals of every access at this iteration's estimate, each
    // record's selection made by the edit limit, before any is judged: an
    // epoch is judged against the same quantity in the run's other accesses
    // too.
    TYPE_RESIDUAL current;
    current.editLimit = residuals.editLimit;
    current.initResidual(nAccess);
    std::vector<JudgedAccess> judged(static_cast<std::size_t>(nAccess));
    for (int k = 0; k < nAccess && failure.empty(); ++k) {
      const int a = accessNO[static_cast<std::size_t>(k)];
      const TYPE_ACCESS& access = scenario.acc[static_cast<std::size_t>(a - 1)];
      TYPE_TIMESERIES epochs;
      epochs.nEpoch = static_cast<int>(access.time.size());
      epochs.epochs = access.time;
      if (!access.time.empty()) {
        epochs.tStart = access.time.front();
        epochs.tEnd = access.time.back();
      }
      TYPE_ACCESS modelled = access;
      calObsData(modelled, epochs, true, scenario.sat, scenario.sta);
      TYPE_ACC& record = current.acc[static_cast<std::size_t>(k)];
      record.setResidual(access, modelled);
      fitResiduals(access, record);
      current.editResidual(k + 1);
      // The epochs the last fit took in are judged by their residuals
      // standardized by their leverage in it; the others by their residuals.
      const std::vector<std::vector<double>>& levers = leverage[static_cast<std::size_t>(k)];
      if (editFactor <= 0.0) {
        // Nothing is judged.
      } else if (static_cast<int>(levers.size()) == record.res.rows) {
        TYPE_ACC standardized = record;
        std::vector<double> r;
        for (int i = 0; i < record.res.rows; ++i) {
          const std::vector<double>& h = levers[static_cast<std::size_t>(i)];
          if (h.empty()) continue;
          r.assign(static_cast<std::size_t>(record.res.cols), 0.0);
          for (int j = 0; j < record.res.cols; ++j) r[static_cast<std::size_t>(j)] = record.res(i, j);
          if (standardizedResiduals(h, r))
            for (int j = 0; j < record.res.cols; ++j)
              standardized.res(i, j) = r[static_cast<std::size_t>(j)];
        }
        judged[static_cast<std::size_t>(k)] = judgedResiduals(access, standardized);
      } else {
        judged[static_cast<std::size_t>(k)] = judgedResiduals(access, record);
      }
    }
    if (!failure.empty()) break;
    before = std::move(now);
    // Every epoch judged afresh against the robust scales of its quantity,
    // in this iteration and in the one before, whichever is larger; in the
    // first against this iteration's alone.
    // With the editing off nothing is judged, and no scale is needed.
    // Once a correction was small, an epoch taken back in stays in, unless
    // the last fit lies far from any orbit (its residuals, not the epoch,
    // decide then). Taken in, it draws the estimate towards it: the other
    // epochs' sum of squares rises by its pull, which is no departure from
    // the minimum; the iterations before, which fitted without it, are not
    // compared with the ones that follow.
    if (editFactor > 0.0) {
      // The epochs kept in so; an epoch that bends the fit is out of it for
      // good.
      auto markedEpochs = [&]() {
        std::size_t count = 0;
        for (std::size_t k = 0; k < takenBack.size(); ++k) {
          for (const EditedEpoch& epoch : bending[k])
            if (static_cast<std::size_t>(epoch.row) < takenBack[k].size())
              takenBack[k][static_cast<std::size_t>(epoch.row)] = 2;
          count += static_cast<std::size_t>(std::count(takenBack[k].begin(), takenBack[k].end(), 1));
        }
        return count;
      };
      const std::size_t marked = markedEpochs();
      now = judgeIteration(std::move(judged), &before, editFactor, kBatchRmsTolerance, edited,
                           settling,
                           settledOnce && accessesBeyondAnyOrbit(fits).empty() ? &takenBack
                                                                                : nullptr);
      if (markedEpochs() > marked) epochNorms.clear();
    }
    for (std::size_t k = 0; k < bending.size() && editFactor > 0.0; ++k) {
      for (const EditedEpoch& epoch : bending[k]) {
        bool known = false;
        for (const EditedEpoch& other : edited[k]) known = known || other.row == epoch.row;
        if (!known) edited[k].push_back(epoch);
      }
      std::sort(edited[k].begin(), edited[k].end(),
                [](const EditedEpoch& a, const EditedEpoch& b) { return a.row < b.row; });
    }

    // The RMS after each access, and this iteration's residuals as the
    // stop tests take them.
    double rmsAfter = residuals.rms;
    EpochNorms norms;
    double sumOfSquares = 0.0;
    long long values = 0;
    for (int k = 0; k < nAccess && failure.empty(); ++k) {
      const std::size_t index = static_cast<std::size_t>(k);
      const int a = accessNO[index];
      const TYPE_ACCESS& access = scenario.acc[static_cast<std::size_t>(a - 1)];
      const int m = access.Npe;
      if (B.rows != m) {
        B.assign(m, nVar, 0.0);
        y.assign(m, 1, 0.0);
      }
      TYPE_ACC& record = residuals.acc[index];
      record = std::move(current.acc[index]);
      fitRows[index].assign(static_cast<std::size_t>(record.res.rows), SparseRows());
      AccessFit& fit = fits[index];
      fit = AccessFit();
      fit.obsType = access.obsType;
      fit.satellite = observedSatellite(access);
      const bool azimuthFirst =
          access.obsType == OBS_AZIMUTH_ELEVATION || access.obsType == OBS_RADAR;
      // Epochs whose residual lies beyond the edit limit (a value in the
      // wrong unit, a wrong station) are out of the fit: said, so that no
      // access drops out unseen.
      const int observed = std::min(static_cast<int>(record.time.size()), record.res.rows);
      const int beyondLimit = observed - record.nSel;
      // The epochs the editing leaves out of this iteration's fit.
      if (!edited[index].empty()) {
        std::vector<char> out(static_cast<std::size_t>(record.res.rows), 0);
        for (const EditedEpoch& epoch : edited[index]) out[static_cast<std::size_t>(epoch.row)] = 1;
        int kept = 0;
        for (int s = 0; s < record.nSel; ++s) {
          const int e = record.sel[static_cast<std::size_t>(s)];
          if (!out[static_cast<std::size_t>(e - 1)]) record.sel[static_cast<std::size_t>(kept++)] = e;
        }
        record.nSel = kept;
      }
      residuals.calRMS();
      rmsAfter = residuals.rms;
      if (access.time.empty())
        report.line({"RMS = no observations"});
      else if (std::isnan(rmsAfter))
        report.line({"RMS = no accepted observations"});
      else
        report.line({"RMS = ", rmsAfter});
      if (beyondLimit > 0)
        report.line({"left out " + intToString(beyondLimit) + " of " + intToString(observed) +
                     " epochs of " + objectLabel("access", a, access.name) +
                     ": a residual beyond the edit limit of " + factorText(residuals.editLimit)});
      if (!edited[index].empty())
        report.line({"edited " + intToString(static_cast<int>(edited[index].size())) + " of " +
                     intToString(static_cast<int>(access.time.size())) + " epochs of " +
                     objectLabel("access", a, access.name) + ": a value beyond " +
                     factorText(editFactor) + " times its scale"});

      // Every accepted epoch has unit weight.
      std::vector<double> taken(static_cast<std::size_t>(record.res.rows),
                                std::numeric_limits<double>::quiet_NaN());
      for (int s = 0; s < record.nSel; ++s) {
        const int e = record.sel[static_cast<std::size_t>(s)];
        for (double& value : B.data) value = 0.0;
        if (!cal_B_Y(*this, view, access, m, nVar, e, B)) {
          failure = objectLabel("access", a, access.name) + " cannot be used";
          break;
        }
        double normSquared = 0.0;
        for (int i = 0; i < m; ++i) {
          y(i, 0) = record.res(e - 1, i);
          normSquared += y(i, 0) * y(i, 0);
        }
        estimator.addData(m, nVar, B, y);
        for (int i = 0; i < m; ++i) fit.residuals.push_back(y(i, 0));
        fit.epochRows.push_back(e - 1);
        fit.firstFactor.push_back(azimuthFirst && access.data.cols > 1 && e - 1 < access.data.rows
                                      ? std::cos(access.data(e - 1, 1))
                                      : 1.0);
        taken[static_cast<std::size_t>(e - 1)] = normSquared;
        sumOfSquares += normSquared;
        values += m;
        fitRows[index][static_cast<std::size_t>(e - 1)] = sparseRows(B);
      }
      norms.insert(norms.end(), taken.begin(), taken.end());
    }
    if (!failure.empty()) break;
    rmsOfIteration.push_back(rmsAfter);
    printFree({""});
    printFormatted("(' o_o iteration ',I2)", {iteration});
    logStream << freeFormat({""}) << '\n' << formatRecord("('> iteration ',I2)", {iteration}) << '\n';

    const Matrix normalVector = estimator.b;
    if (estimator.solve() != SleStatus::Ok) {
      failure =
          "the normal matrix is singular: the accepted observations do not determine the "
          "estimated parameters";
      break;
    }
    for (int i = 0; i < nVar; ++i) X[static_cast<std::size_t>(i)] += estimator.x(i, 0);
    P = estimator.P;
    // The leverage of each epoch in this fit, for the next iteration's
    // judgement.
    for (std::size_t k = 0; k < fitRows.size(); ++k) {
      leverage[k].assign(fitRows[k].size(), {});
      fits[k].rows.clear();
      for (std::size_t i = 0; i < fitRows[k].size(); ++i)
        if (fitRows[k][i].m > 0) {
          if (editFactor > 0.0) leverage[k][i] = valueLeverages(fitRows[k][i], P);
          fits[k].rows.push_back(std::move(fitRows[k][i]));
        }
      fitRows[k].clear();
    }
    ODS2SS(view);
    logStream << freeFormat(estimateLine(X)) << '\n';
    if (errorPending()) {
      failure = "error " + intToString(errorCode()) + " was raised in iteration " +
                intToString(iteration);
      break;
    }
    // Settled: the correction just applied is small against what the
    // observations determine, and the RMS over the epochs this iteration
    // shares with the one before changed little. A fit that settles above
    // an earlier iteration's RMS over the epochs the two share rose and then
    // stopped changing: it left the solution.
    double decrease = 0.0;
    for (int i = 0; i < nVar; ++i) decrease += estimator.x(i, 0) * normalVector(i, 0);
    const double correction =
        correctionSize(decrease, sumOfSquares, values, nVar, kBatchRmsTolerance);
    const SharedRms change =
        epochNorms.empty() ? SharedRms() : sharedRms(epochNorms.back(), norms);
    bool settled = fitSettled(correction, nVar, change, kBatchRmsTolerance);
    settling = correction <= static_cast<double>(nVar);
    // The epochs out of the fit when a correction is small for the first
    // time were left out while the orbit was off: they are judged afresh in
    // every iteration, never kept in for good.
    if (settling && !settledOnce)
      for (std::size_t k = 0; k < edited.size(); ++k) {
        takenBack[k].assign(static_cast<std::size_t>(residuals.acc[k].res.rows), 0);
        for (const EditedEpoch& epoch : edited[k])
          if (static_cast<std::size_t>(epoch.row) < takenBack[k].size())
            takenBack[k][static_cast<std::size_t>(epoch.row)] = 2;
      }
    settledOnce = settledOnce || settling;
    // Near the estimate, an epoch of great leverage whose fit bends its
    // access is left out of the fits that follow.
    if (settling && editFactor > 0.0) {
      std::vector<double> dx(static_cast<std::size_t>(nVar));
      for (int i = 0; i < nVar; ++i) dx[static_cast<std::size_t>(i)] = estimator.x(i, 0);
      std::size_t k = 0;
      EditedEpoch epoch;
      bool found = bendingEpoch(fits, P, dx, leverage, kBatchRmsTolerance, k, epoch);
      // Else gross values that bent the whole run, within the few epochs the
      // run can spare: one in kMaskEpochRatio, at most kMaskEpochs.
      std::size_t epochs = static_cast<std::size_t>(masked);
      for (const AccessFit& fit : fits) epochs += fit.rows.size();
      const std::size_t allowed = std::min(epochs / kMaskEpochRatio, static_cast<std::size_t>(kMaskEpochs));
      const std::size_t spare = allowed > static_cast<std::size_t>(masked) ? allowed - masked : 0;
      if (!found)
        for (const MaskingEpoch& mask : maskingEpochs(fits, P, dx, leverage, kBatchRmsTolerance, spare)) {
          bending[mask.access].push_back(mask.epoch);
          ++masked;
          settled = false;
        }
      if (found) {
        bool known = false;
        for (const EditedEpoch& other : bending[k]) known = known || other.row == epoch.row;
        if (!known) {
          bending[k].push_back(epoch);
          settled = false;
        }
      }
      // The run settled with all the epochs it can spare left out, and a
      // further group of up to kMaskEpochs still bends it: the estimate holds
      // gross values, and is not given. Each epoch of the group is named.
      if (settled && masked > 0) {
        const std::vector<MaskingEpoch> further = maskingEpochs(
            fits, P, dx, leverage, kBatchRmsTolerance, static_cast<std::size_t>(kMaskEpochs));
        std::vector<std::size_t> holding;
        for (const MaskingEpoch& mask : further) {
          const int a = accessNO[mask.access];
          const TYPE_ACCESS& access = scenario.acc[static_cast<std::size_t>(a - 1)];
          report.line({valueBeyondText(objectLabel("access", a, access.name), access, mask.epoch,
                                       "the run's other epochs")});
          if (std::find(holding.begin(), holding.end(), mask.access) == holding.end())
            holding.push_back(mask.access);
        }
        if (!holding.empty()) {
          std::sort(holding.begin(), holding.end());
          std::vector<std::string> names;
          for (const std::size_t k : holding) {
            const int a = accessNO[k];
            names.push_back(
                objectLabel("access", a, scenario.acc[static_cast<std::size_t>(a - 1)].name));
          }
          failure = "the observations of " + listText(names) +
                    " disagree with the orbit of the run's other epochs: more values far beyond "
                    "its scale than the run can leave out (at most one epoch in " +
                    intToString(kMaskEpochRatio) + ", " + intToString(kMaskEpochs) +
                    " in all, half of an access)";
          break;
        }
      }
    }
    if (settled) {
      const EarlierLowerRms lower = earlierLowerRms(epochNorms, norms, kBatchRmsTolerance);
      if (lower.found)
        failure = "the RMS rose over the last iterations, from its lowest " +
                  freeFormat({lower.rms}).substr(1);
      else
        converged = true;
      break;
    }
    epochNorms.push_back(std::move(norms));
  }
  // A fit that settled is judged whole: an access whose residuals, in the
  // fit of the other accesses, lie far beyond those of the same quantity
  // there, and which pulls the others away from it, holds an error shared
  // by its epochs (a bias, a wrong sign, a wrong station), which editing
  // single epochs cannot find; the estimate, pulled by it, is not given.
  // Residuals that the fit of the others leaves as they are (the model's own
  // smooth error) are no such error. Values of an access far beyond the fit
  // of the others, kept in a fit they bent until the editing saw none of
  // them, leave no estimate either. With the editing off nothing is judged.
  if (converged && editFactor > 0.0) {
    std::vector<AccessOutlier> refused = judgeWholeAccesses(fits, nVar, kBatchRmsTolerance);
    // A short access that holds a value far beyond its quantity over the
    // others: the fit bent to it, and the access's own scale hides it.
    // Judged before gross values kept in the fit, which it names as well.
    ShortAccessValue beyond;
    if (refused.empty() || refused.front().gross) {
      beyond = judgeShortAccesses(now.values, edited, editFactor, kBatchRmsTolerance);
      if (beyond.row >= 0) refused.clear();
    }
    std::vector<std::string> outliers;
    for (const AccessOutlier& outlier : refused) {
      const int a = accessNO[outlier.access];
      const TYPE_ACCESS& access = scenario.acc[static_cast<std::size_t>(a - 1)];
      const std::string accessText = objectLabel("access", a, access.name);
      // Gross values that the settled fit kept: the furthest, and how many
      // lie beyond kGrossValueFactor.
      if (outlier.gross) {
        const Quantity quantity = quantityOf(access.obsType, outlier.column);
        report.line({valueBeyondText(accessText, access, outlier.furthest,
                                     "the fit of the other accesses")});
        report.line({accessText + ": " + intToString(outlier.grossCount) + " of its " +
                     intToString(outlier.values) + " " + quantityName(quantity).name +
                     " residuals in the fit of the other accesses lie beyond " +
                     factorText(kGrossValueFactor) +
                     " times their scale there, and taking it in moves the others"});
        if (!outlier.conflict) {
          failure = "the observations of " + accessText +
                    " disagree with the orbit of the other accesses: values far beyond its "
                    "scale that bent the run, which the editing could not leave out";
        } else if (failure.empty()) {
          const int o = accessNO[static_cast<std::size_t>(outlier.other)];
          const TYPE_ACCESS& other = scenario.acc[static_cast<std::size_t>(o - 1)];
          failure = disagreeingPairText(accessText, objectLabel("access", o, other.name));
        }
        converged = false;
        continue;
      }
      // The access's residuals in the fit of the others: how far beyond,
      // their median against the others', and what follows.
      const auto residualsLine = [&](const std::string& beyond, const std::string& then) {
        const Quantity quantity = quantityOf(access.obsType, outlier.column);
        report.line({accessText + ": its " + quantityName(quantity).name +
                     " residuals in the fit of the other accesses " + beyond + " (median " +
                     quantityValueText(quantity, outlier.level) + " against " +
                     quantityValueText(quantity, outlier.against) + ")" + then});
      };
      const std::string ratio = trimString(formatES(outlier.ratio, 12, 2));
      // What taking the access in does to another access's residuals.
      const auto takingInLine = [&](const TYPE_ACCESS& other, const std::string& otherText,
                                    const std::string& against) {
        const Quantity quantity = quantityOf(other.obsType, outlier.otherColumn);
        report.line({accessText + ": taking it in puts the " + quantityName(quantity).name +
                     " residuals of " + otherText + " " + ratio + " times beyond those of " +
                     against + " (median " + quantityValueText(quantity, outlier.level) +
                     " against " + quantityValueText(quantity, outlier.against) + ")"});
      };
      if (outlier.conflict) {
        const int o = accessNO[static_cast<std::size_t>(outlier.other)];
        const TYPE_ACCESS& other = scenario.acc[static_cast<std::size_t>(o - 1)];
        const std::string otherText = objectLabel("access", o, other.name);
        if (outlier.offset) {
          residualsLine("share an offset " + ratio +
                            " times beyond their level and the spread of that fit",
                        ", and taking it in moves " + otherText);
        } else if (outlier.pulledMore) {
          residualsLine("lie " + ratio + " times beyond theirs",
                        ", but it holds few epochs and taking " + otherText +
                            " in moves the other accesses more (" +
                            trimString(formatES(outlier.otherPull, 12, 2)) +
                            " times their level without it)");
        } else if (outlier.pair) {
          residualsLine("lie " + ratio + " times beyond theirs", ", and so do those of " + otherText);
        } else {
          takingInLine(other, otherText, "the fit without it");
        }
        failure = disagreeingPairText(accessText, otherText);
        converged = false;
        continue;
      }
      if (outlier.other < 0) {
        residualsLine("lie " + ratio + " times beyond theirs", "");
      } else {
        const int o = accessNO[static_cast<std::size_t>(outlier.other)];
        const TYPE_ACCESS& other = scenario.acc[static_cast<std::size_t>(o - 1)];
        takingInLine(other, objectLabel("access", o, other.name), "the other accesses");
      }
      outliers.push_back(accessText);
    }
    if (refused.empty()) {
      if (beyond.row >= 0) {
        const int a = accessNO[beyond.access];
        const TYPE_ACCESS& access = scenario.acc[static_cast<std::size_t>(a - 1)];
        const std::string accessText = objectLabel("access", a, access.name);
        const EditedEpoch epoch{beyond.row, beyond.column, beyond.value, beyond.scale, false};
        report.line({valueBeyondText(accessText, access, epoch, "the other accesses")});
        converged = false;
        failure = "the observations of " + accessText +
                  " disagree with the orbit of the other accesses: a value far beyond their "
                  "scale, in an access too short to judge its own epochs";
      }
    }
    if (!outliers.empty() && failure.empty()) {
      converged = false;
      const std::string names = listText(outliers);
      failure = (outliers.size() == 1 ? "the observations of " + names + " disagree"
                                      : "the observations of " + names + " each disagree") +
                " with the orbit of the other accesses: an error shared by their epochs";
    }
    // Residuals beyond any sensor's noise and any model's error: the fit
    // settled where no orbit fits, and the judgements above, one linear
    // step from there, name no one.
    if (failure.empty()) {
      const std::vector<BeyondAnyOrbit> beyond = accessesBeyondAnyOrbit(fits);
      std::vector<std::string> names;
      for (const BeyondAnyOrbit& access : beyond) {
        const int a = accessNO[access.access];
        const TYPE_ACCESS& observed = scenario.acc[static_cast<std::size_t>(a - 1)];
        const Quantity quantity = quantityOf(observed.obsType, access.column);
        names.push_back(objectLabel("access", a, observed.name));
        report.line({names.back() + ": its " + quantityName(quantity).name +
                     " residuals lie beyond any sensor's noise and any model's error (median " +
                     quantityValueText(quantity, access.level) + " against at most " +
                     quantityValueText(quantity, kNoOrbitFactor * offsetFloor(quantity)) + ")"});
      }
      if (!names.empty()) {
        converged = false;
        failure = "no orbit fits the observations of " + listText(names) +
                  ": the fit settled far from any orbit they show";
      }
    }
  }
  // The epochs the last iteration left out of the normal equations: those
  // out of the estimate.
  for (int k = 0; k < nAccess; ++k) {
    const int a = accessNO[static_cast<std::size_t>(k)];
    const TYPE_ACCESS& access = scenario.acc[static_cast<std::size_t>(a - 1)];
    for (const EditedEpoch& epoch : edited[static_cast<std::size_t>(k)]) {
      const double residual =
          now.values.access(static_cast<std::size_t>(k)).values(epoch.row, epoch.column);
      logStream << freeFormat({editedEpochText(objectLabel("access", a, access.name), access, epoch,
                                               residual)})
                << '\n';
    }
  }
  if (!converged && failure.empty()) {
    const std::size_t n = epochNorms.size();
    const SharedRms last = n >= 2 ? sharedRms(epochNorms[n - 2], epochNorms[n - 1]) : SharedRms();
    const std::string within = " within " + intToString(kBatchMaxIterations) + " iterations";
    if (last.now > last.before)
      failure = "the RMS rose over the last iterations and did not settle" + within;
    else if (fitSettled(0.0, nVar, last, kBatchRmsTolerance))
      failure = "the corrections did not become small" + within;
    else
      failure = "the RMS did not settle" + within;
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

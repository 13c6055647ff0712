// objects/satellitescenario.cpp
#include "objects/satellitescenario.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <optional>

#include <unistd.h>

#include "core/input_file.h"
#include "core/progressbar.h"
#include "core/process.h"
#include "core/strings.h"
#include "core/textio.h"
#include "core/units.h"
#include "objects/access_simulation.h"
#include "objects/output_files.h"
#include "orbit/atmosphere.h"
#include "orbit/gravity.h"
#include "orbit/jpl_ephemeris.h"
#include "orbit/planets.h"
#include "orbit/propagator.h"
#include "orbit/two_body.h"

namespace astro {

TYPE_SATELLITESCENARIO& ss() {
  static TYPE_SATELLITESCENARIO scenario;
  return scenario;
}

void resetSatelliteScenario() {
  ss() = TYPE_SATELLITESCENARIO();
}

namespace {

constexpr int kNameLength = 100;
constexpr int kTextLength = 200;
constexpr double kSecondsToDays = 1.1574074074074073e-05;

// Whether the named file can be read (None for a regular file that opens)
// and, when not, why in words that follow its name: "does not exist", "is
// not a regular file" (a folder, a FIFO, a device) or "cannot be read (<the
// system's reason>)". Nothing is read from it, and a FIFO is not waited on.
InputRefusal fileRefusal(const std::string& file, std::string& words) {
  InputRefusal refusal = InputRefusal::None;
  const int descriptor = openRegularFile(file, &refusal, &words);
  if (descriptor >= 0) ::close(descriptor);
  if (refusal == InputRefusal::Unreadable) words = "cannot be read (" + words + ")";
  return refusal;
}

// One free-format read after another over a file, each starting on a new
// line and taking further lines until it has its values, with the number of
// the line each read starts on. A value that does not read, is not finite or
// is missing at the end of the file prints a line naming the file and the
// line and stops the process with status 1.
// Reads the targets from the text, telling whether every one of them took a
// value: a free-format read leaves a target as it was for an empty value
// (",,", "3*") or when a "/" ends the read before it, so the text is read
// twice over two different fillings and a target that differs was not set.
ReadStatus readEveryTarget(const std::string& text, const std::vector<InputTarget>& targets,
                           bool& complete) {
  const std::size_t count = targets.size();
  std::vector<int> ints[2];
  std::vector<long long> longs[2];
  std::vector<double> reals[2];
  std::vector<std::string> texts[2];
  for (int pass = 0; pass < 2; ++pass) {
    ints[pass].assign(count, pass == 0 ? 0 : -1);
    longs[pass].assign(count, pass == 0 ? 0 : -1);
    reals[pass].assign(count, pass == 0 ? 0.0 : -1.0);
    texts[pass].assign(count, pass == 0 ? std::string() : std::string(1, '\x01'));
    std::vector<InputTarget> filled;
    filled.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
      switch (targets[k].kind()) {
        case InputTarget::Kind::Int: filled.emplace_back(ints[pass][k]); break;
        case InputTarget::Kind::Long: filled.emplace_back(longs[pass][k]); break;
        case InputTarget::Kind::Real: filled.emplace_back(reals[pass][k]); break;
        case InputTarget::Kind::Text: filled.emplace_back(texts[pass][k]); break;
        case InputTarget::Kind::Logical: filled.push_back(targets[k]); break;
      }
    }
    ListReader reader(text);
    const ReadStatus status = reader.read(filled);
    if (status != ReadStatus::Ok) return status;
  }
  complete = true;
  for (std::size_t k = 0; k < count; ++k) {
    void* target = targets[k].pointer();
    switch (targets[k].kind()) {
      case InputTarget::Kind::Int:
        complete = complete && ints[0][k] == ints[1][k];
        *static_cast<int*>(target) = ints[0][k];
        break;
      case InputTarget::Kind::Long:
        complete = complete && longs[0][k] == longs[1][k];
        *static_cast<long long*>(target) = longs[0][k];
        break;
      case InputTarget::Kind::Real:
        // NaN read from the text compares unequal to itself: the finite
        // check after the read reports it.
        complete = complete && (reals[0][k] == reals[1][k] || std::isnan(reals[0][k]));
        *static_cast<double*>(target) = reals[0][k];
        break;
      case InputTarget::Kind::Text:
        complete = complete && texts[0][k] == texts[1][k];
        *static_cast<std::string*>(target) = texts[0][k];
        break;
      case InputTarget::Kind::Logical:
        break;
    }
  }
  return ReadStatus::Ok;
}

class ItemReader {
 public:
  ItemReader(const std::string& file, const char* routine)
      : file_(file), routine_(routine), in_(file) {}

  bool isOpen() const { return static_cast<bool>(in_); }
  int line() const { return startLine_; }
  const std::string& file() const { return file_; }

  // Reads the targets (one item); reals must be finite.
  void read(const std::vector<InputTarget>& targets, const char* what) {
    std::string text;
    int lines = 0;
    bool anyText = false;
    startLine_ = lineNumber_ + 1;
    while (true) {
      std::string next;
      if (!readTextLine(in_, next)) stop(std::string("the file ends before ") + what);
      ++lineNumber_;
      if (lines++ > 0) text += '\n';
      text += next;
      // A blank line adds no value: no new read of the lines so far. The
      // read is said to start on its first line that holds text.
      if (next.find_first_not_of(" \t") == std::string::npos) continue;
      if (!anyText) startLine_ = lineNumber_;
      anyText = true;
      bool complete = true;
      const ReadStatus status = readEveryTarget(text, targets, complete);
      if (status == ReadStatus::Ok) {
        if (!complete) stop(std::string("a value of ") + what + " is empty");
        break;
      }
      if (status == ReadStatus::BadValue) stop(std::string("cannot read ") + what);
    }
    lastText_ = text;
    lastLine_ = lineNumber_;
    for (const InputTarget& target : targets)
      if (target.kind() == InputTarget::Kind::Real &&
          !std::isfinite(*static_cast<double*>(target.pointer())))
        stop(std::string("a value of ") + what + " is not finite");
  }

  // True when the line that ended the last read holds more after the count
  // values the read took: a further value, or a "/" and what follows it (a
  // comma or blanks alone are separators).
  bool moreAfterLastRead(std::size_t count) const {
    std::vector<std::string> texts(count + 1);
    const std::vector<InputTarget> targets(texts.begin(), texts.end());
    ListReader reader(lastText_);
    return reader.read(targets) == ReadStatus::Ok;
  }

  // The line that ended the last read.
  int lastLine() const { return lastLine_; }

  // True when the next line that holds text begins with a number (a digit,
  // or a sign or point before one); nothing is consumed.
  bool nextBeginsWithNumber() {
    const std::streampos position = in_.tellg();
    if (position == std::streampos(-1)) return false;
    std::string next;
    bool number = false;
    while (readTextLine(in_, next)) {
      const std::size_t first = next.find_first_not_of(" \t");
      if (first == std::string::npos) continue;
      std::size_t at = first;
      if (next[at] == '+' || next[at] == '-') ++at;
      if (at < next.size() && next[at] == '.') ++at;
      number = at < next.size() && next[at] >= '0' && next[at] <= '9';
      break;
    }
    in_.clear();
    in_.seekg(position);
    return number;
  }

  // Passes over the next line that holds text.
  void skipTextLine() {
    std::string next;
    while (readTextLine(in_, next)) {
      ++lineNumber_;
      if (next.find_first_not_of(" \t") != std::string::npos) return;
    }
  }

  // The next line as it stands (a fixed-layout text item).
  std::string readLine(const char* what) {
    std::string next;
    startLine_ = lineNumber_ + 1;
    if (!readTextLine(in_, next)) stop(std::string("the file ends before ") + what);
    ++lineNumber_;
    return next;
  }

  // Reports the first line with text after the records a list announces: a
  // count below the records of the file would otherwise leave the rest unread
  // without a word. Reading goes on as before.
  void reportTextAfter(int count, const char* records) {
    std::string next;
    while (readTextLine(in_, next)) {
      ++lineNumber_;
      if (next.find_first_not_of(" \t") == std::string::npos) continue;
      printFree({"Warning @" + routine_ + ": file " + file_ + ", line " +
                 formatI(lineNumber_, 0) + ": the file goes on after the " + formatI(count, 0) +
                 " " + records + " it announces; the rest is not read."});
      return;
    }
  }

  // A warning naming the file and the line; reading goes on.
  void warnAt(int line, const std::string& reason) const {
    printFree({"Warning @" + routine_ + ": file " + file_ + ", line " + formatI(line, 0) + ": " +
               reason + "."});
  }

  // Reports a record that keeps its place in its list but cannot be used
  // (object: "satellite 1 (LEO-DRAG)"); the line is the record's read line
  // unless given.
  void keep(const std::string& reason, const std::string& object, int line = 0) const {
    printFree({"Error @" + routine_ + ": file " + file_ + ", line " +
               formatI(line > 0 ? line : startLine_, 0) + ": " + reason + "; " + object +
               " keeps its place but is not used."});
  }

  [[noreturn]] void stop(const std::string& reason) const { stopAt(startLine_, reason); }

  // The same for the read that began on the line.
  [[noreturn]] void stopAt(int line, const std::string& reason) const {
    printFree({"Error @" + routine_ + ": file " + file_ + ", line " + formatI(line, 0) + ": " +
               reason + "."});
    stopProcess(kExitFailure);
  }

 private:
  std::string file_;
  std::string routine_;
  InputFile in_;
  int lineNumber_ = 0;
  int startLine_ = 0;
  int lastLine_ = 0;
  std::string lastText_;
};

std::string cut(const std::string& text, std::size_t length) {
  return trimRight(text.substr(0, length));
}

// A calendar date and time that date2JD can take: a day that its month has
// (the Julian calendar's leap years up to 1582, the Gregorian ones after).
bool plausibleDate(const double v[6]) {
  auto whole = [](double x) { return x == std::floor(x); };
  if (!(whole(v[0]) && whole(v[1]) && whole(v[2]) && v[1] >= 1.0 && v[1] <= 12.0 && v[2] >= 1.0 &&
        v[3] >= 0.0 && v[3] < 24.0 && v[4] >= 0.0 && v[4] < 60.0 && v[5] >= 0.0 && v[5] < 61.0 &&
        v[0] > -4712.0 && v[0] < 100000.0))
    return false;
  const long long year = static_cast<long long>(v[0]);
  const bool leap =
      year <= 1582 ? year % 4 == 0 : (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0));
  static const int kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int month = static_cast<int>(v[1]);
  const int days = kDaysInMonth[month - 1] + (month == 2 && leap ? 1 : 0);
  return v[2] <= days;
}

// The satellite named by end number index (from 1), or nullptr.
const TYPE_SATELLITE* satelliteAt(const TYPE_SATELLITESCENARIO& scenario, int index) {
  if (index < 1 || index > scenario.nSat || index > static_cast<int>(scenario.sat.size()))
    return nullptr;
  return &scenario.sat[static_cast<std::size_t>(index - 1)];
}

const TYPE_STATION* stationAt(const TYPE_SATELLITESCENARIO& scenario, int index) {
  if (index < 1 || index > scenario.nSta || index > static_cast<int>(scenario.sta.size()))
    return nullptr;
  return &scenario.sta[static_cast<std::size_t>(index - 1)];
}

// True when the console is standard output and that is a terminal: only
// there is a bar redrawn in place; a log or a pipe keeps its lines.
bool consoleIsTerminal() { return &console() == &std::cout && ::isatty(STDOUT_FILENO) == 1; }

// One satellite's prediction followed on the shared progress bar while the
// object lives, when the console is a terminal: the share of the days to
// integrate, from the satellite's epoch to the series' first epoch and then
// over the series, that the integrator has covered. The bar is redrawn when
// its count (of kProgressCount) grows and ends its line when the object
// goes, also after a prediction that stopped short.
class PredictionProgress {
 public:
  static constexpr int kProgressCount = 1000;

  PredictionProgress(const TYPE_SATELLITE& satellite, const TYPE_TIMESERIES& series) {
    if (series.epochs.empty() || !consoleIsTerminal()) return;
    epochMjd_ = satellite.epoch.mjd;
    firstMjd_ = series.epochs.front().mjd;
    firstLegDays_ = std::fabs(firstMjd_ - epochMjd_);
    totalDays_ = firstLegDays_ + std::fabs(series.epochs.back().mjd - firstMjd_);
    if (!(totalDays_ > 0.0) || !std::isfinite(totalDays_)) return;
    progressBar().initProgress(kProgressCount, 40, " prediction:");
    propagatorState().stepObserver = [this](double startMjd, double reachedMjd) {
      advance(startMjd, reachedMjd);
    };
    active_ = true;
  }

  ~PredictionProgress() {
    if (!active_) return;
    propagatorState().stepObserver = nullptr;
    if (drawn_ >= 0 && drawn_ < kProgressCount) console() << '\n' << std::flush;
  }

  PredictionProgress(const PredictionProgress&) = delete;
  PredictionProgress& operator=(const PredictionProgress&) = delete;

  // Draws the full bar (which ends its line) once the prediction is whole,
  // when a share was drawn before (a prediction without integration steps,
  // such as two-body motion, draws none).
  void complete() {
    if (!active_ || drawn_ < 0 || drawn_ == kProgressCount) return;
    drawn_ = kProgressCount;
    progressBar().updateProgress(kProgressCount, kProgressCount, true);
  }

 private:
  void advance(double startMjd, double reachedMjd) {
    // The integration from the satellite's epoch comes first; every later
    // one starts at an epoch of the series.
    if (startMjd != epochMjd_) firstLegDone_ = true;
    const double covered = firstLegDone_ ? firstLegDays_ + std::fabs(reachedMjd - firstMjd_)
                                         : std::fabs(reachedMjd - epochMjd_);
    double share = covered / totalDays_;
    if (!(share >= 0.0)) share = 0.0;
    // The last count is drawn by complete(), once every epoch is there.
    const int count = std::min(kProgressCount - 1, static_cast<int>(share * kProgressCount));
    if (count <= drawn_) return;
    drawn_ = count;
    progressBar().updateProgress(kProgressCount, count, true);
  }

  bool active_ = false;
  bool firstLegDone_ = false;
  int drawn_ = -1;  // the count drawn last; -1 before the first
  double epochMjd_ = 0.0;
  double firstMjd_ = 0.0;
  double firstLegDays_ = 0.0;
  double totalDays_ = 0.0;
};

// True when the satellite's forces read the JPL ephemeris file: the Moon,
// the Sun, the Sun's radiation pressure, or drag with the Sun's direction.
bool readsJplEphemeris(const TYPE_SATELLITE& satellite) {
  if (planetsState().planetsEphemerisType != PLANETS_JPLDE) return false;
  return satellite.FORCE_MOON == 1 || satellite.FORCE_SUN == 1 || satellite.FORCE_SRP == 1 ||
         (satellite.FORCE_DRAG == 1 && atmosphereState().atmosphereModel == 1);
}

}  // namespace

// ------------------------------------------------------------ scenario file

std::string perigeeProblem(double a, double e) {
  const double perigee = a * (1.0 - e);
  if (perigee >= 1.0) return "";
  return "the orbit's perigee lies inside the Earth (perigee radius " +
         trimString(formatF(perigee * DU, 20, 3)) + " km)";
}

std::string keplerAngleProblem(const double elements[6]) {
  auto number = [](double value) { return trimString(freeFormat({value})); };
  if (!(elements[2] >= 0.0 && elements[2] <= 180.0))
    return "the inclination " + number(elements[2]) + " deg is outside 0 to 180 deg";
  const char* const names[3] = {"right ascension of the ascending node", "argument of perigee",
                                "mean anomaly"};
  const std::string bound = number(kMaxListAngleDegrees);
  for (int k = 0; k < 3; ++k) {
    const double angle = elements[3 + k];
    if (!(std::fabs(angle) <= kMaxListAngleDegrees))
      return std::string("the ") + names[k] + " " + number(angle) + " deg is outside -" + bound +
             " to " + bound + " deg";
  }
  return "";
}

std::string forceModelProblem(const int model[9]) {
  if (model[0] < 0 || model[0] > kGravityTableDegree)
    return "the gravity degree " + formatI(model[0], 0) + " is outside 0 to " +
           formatI(kGravityTableDegree, 0);
  const char* const names[8] = {"FORCE_TESSERAL", "FORCE_MOON", "FORCE_MOON_TIDE",
                                "FORCE_SUN",      "FORCE_SUN_TIDE", "FORCE_SRP",
                                "FORCE_DRAG",     "FORCE_POST_NEWTON"};
  for (int k = 0; k < 8; ++k)
    if (model[1 + k] != 0 && model[1 + k] != 1)
      return std::string("the force switch ") + names[k] + " is " + formatI(model[1 + k], 0) +
             ", neither 0 (off) nor 1 (on)";
  return "";
}

std::string forceParameterProblem(const double parameters[6]) {
  // File order; Ap and F10.7 pick a density row and are not checked here.
  const char* const names[4] = {"the reflectivity PAR_SRP_REFLECTIVITY",
                                "the radiation-pressure area-to-mass ratio PAR_SRP_AREA_MASS",
                                "the drag coefficient PAR_CD",
                                "the drag area-to-mass ratio PAR_DRAG_AREA_MASS"};
  for (int k = 0; k < 4; ++k)
    if (parameters[k] < 0.0)
      return std::string(names[k]) + " is " + trimString(freeFormat({parameters[k]})) +
             ", below 0";
  return "";
}

std::string seriesProblem(double startDay, double startSeconds, double step, int intervals) {
  // MJD 0 (1858-11-17), where the day count begins, and MJD of 10000-01-01:
  // a negative day is a slip of the sign that would have a prediction
  // integrate for centuries before its first epoch.
  constexpr double kFirstDay = 0.0;
  constexpr double kEndDay = kEndHandledMJD;
  auto number = [](double value) { return trimString(freeFormat({value})); };
  const double start = startDay + startSeconds * kSecondsToDays;
  if (!(start >= kFirstDay && start < kEndDay))
    return "the start epoch (MJD " + number(start) +
           ") is no date from MJD 0 (1858-11-17) to the year 9999";
  if (intervals <= 0) return "";
  if (step == 0.0) return "the step is 0";
  if (std::fabs(step) < kMinScenarioStepSeconds)
    return "the step " + number(step) + " s is shorter than " + number(kMinScenarioStepSeconds) +
           " s: its epochs could not be told apart";
  const double spanDays = std::fabs(step) * kSecondsToDays * intervals;
  if (!(spanDays <= kMaxScenarioSpanDays))
    return "the step " + number(step) + " s over " + formatI(intervals, 0) +
           " intervals spans more than " + number(kMaxScenarioSpanDays) + " days";
  const double end = start + step * kSecondsToDays * intervals;
  if (!(end >= kFirstDay && end < kEndDay))
    return "the series ends (MJD " + number(end) + ") outside MJD 0 (1858-11-17) to the year 9999";
  return "";
}

SeriesProblem seriesStepOrCountProblem(double startDay, double startSeconds, double step,
                                       int intervals) {
  const std::string stepProblem =
      seriesProblem(startDay, startSeconds, step, std::min(intervals, 1));
  if (!stepProblem.empty()) return {stepProblem, true};
  return {seriesProblem(startDay, startSeconds, step, intervals), false};
}

std::string SeriesSource::at(int line) const {
  if (file.empty()) return "";
  return "file " + file + ", line " + formatI(line, 0) + ": ";
}

std::string TYPE_SATELLITESCENARIO::interpolationProblem() const {
  if (ts.epochs.size() >= 2) return "";
  if (ts.epochs.empty()) return "the scenario has no time series";
  return seriesSource.at(seriesSource.countLine) +
         "the series of 0 steps has one epoch, and the satellites' ephemerides are interpolated "
         "between two at least";
}

const EarthRotations& TYPE_SATELLITESCENARIO::seriesRotations() {
  if (!earthRotations.matches(ts)) resolveEarthRotations(ts, earthRotations);
  return earthRotations;
}

void TYPE_SATELLITESCENARIO::satelliteScenario_init(const std::string& fileName) {
  const std::string file = trimRight(fileName);
  std::string refusal;
  if (fileRefusal(file, refusal) != InputRefusal::None) {
    printFree({"Error @satelliteScenario_init: file " + file + " " + refusal + "."});
    stopProcess(kExitFailure);
  }
  ItemReader reader(file, "satelliteScenario_init");
  double day = 0.0, seconds = 0.0, step = 0.0;
  int steps = 0, form = 0;
  SeriesSource source;
  source.file = file;
  reader.read({day, seconds}, "the start epoch");
  source.startLine = reader.line();
  const std::string startProblem = seriesProblem(day, seconds, 0.0, 0);
  if (!startProblem.empty()) reader.stop(startProblem);
  reader.read({step}, "the step");
  source.stepLine = reader.line();
  reader.read({steps}, "the number of steps");
  source.countLine = reader.line();
  // N = 0 is a series of the start alone: its step is never taken.
  if (steps < 0 || steps > kMaxScenarioSteps)
    reader.stop("the number of steps " + formatI(steps, 0) + " is outside 0 to " +
                formatI(kMaxScenarioSteps, 0));
  const SeriesProblem problem = seriesStepOrCountProblem(day, seconds, step, steps);
  if (!problem.reason.empty())
    reader.stopAt(problem.stepAtFault ? source.stepLine : source.countLine, problem.reason);
  reader.read({form}, "the element form");
  if (form != ELE_KEPLER && form != ELE_NONSINGULAR1)
    reader.stop("the element form " + formatI(form, 0) + " is neither 1 nor 3");
  const std::string description = reader.readLine("the description");

  TYPE_T start;
  start.tType = TTYPE_UTC;
  start.day = day;
  start.sec = seconds;
  start.mjd = day + seconds * kSecondsToDays;
  ts.createSeries(start, step, steps + 1);
  seriesSource = source;
  eleType = form;
  text = cut(description, kTextLength);

  printFree({});
  printFree({" o_o created a satellite scenario"});
  printFree({"start time(utc): ", start.show()});
  printFree({"interval: ", step});
  printFree({"epoch number: ", steps});
  printFree({});
}

// ------------------------------------------------------------------- lists

void TYPE_SATELLITESCENARIO::satelliteScenario_addSatellite(int n) {
  if (n < 0 || n > kMaxScenarioObjects) {
    printFree({"Error @ subroutine satelliteScenario_addSatellite"});
    printFree({"Invalid input, n = ", n});
    stopProcess(kExitFailure);
  }
  if (n == 0) return;
  const int m = nSat;
  sat.resize(static_cast<std::size_t>(m + n));
  for (int k = m + 1; k <= m + n; ++k) {
    TYPE_SATELLITE& fresh = sat[static_cast<std::size_t>(k - 1)];
    fresh = TYPE_SATELLITE();
    fresh.id = k;
    fresh.name = "sat" + intToString(k);
  }
  nSat = m + n;
}

void TYPE_SATELLITESCENARIO::satelliteScenario_addStation(int n) {
  if (n < 0 || n > kMaxScenarioObjects) {
    printFree({"Invalid input, n = ", n});
    stopProcess(kExitFailure);
  }
  if (n == 0) return;
  const int m = nSta;
  sta.resize(static_cast<std::size_t>(m + n));
  for (int k = m + 1; k <= m + n; ++k) {
    TYPE_STATION& fresh = sta[static_cast<std::size_t>(k - 1)];
    fresh = TYPE_STATION();
    fresh.id = k;
    fresh.name = "station" + intToString(k);
  }
  nSta = m + n;
}

void TYPE_SATELLITESCENARIO::satelliteScenario_addAccess(int n) {
  if (n < 0) {
    printFree({"Error @satelliteScenario_addAccess: invalid input, n = ", n});
    return;
  }
  if (n == 0) return;
  acc.resize(static_cast<std::size_t>(nAcc + n), TYPE_ACCESS());
  nAcc += n;
}

void TYPE_SATELLITESCENARIO::satelliteScenario_destroy() {
  sat.clear();
  sat.shrink_to_fit();
  sta.clear();
  sta.shrink_to_fit();
  acc.clear();
  acc.shrink_to_fit();
  nSat = 0;
  nSta = 0;
  nAcc = 0;
}

// -------------------------------------------------- prediction and tables

ProductTally TYPE_SATELLITESCENARIO::satelliteScenario_orbitPrediction(int n,
                                                                       const std::vector<int>& list,
                                                                       bool save) {
  ProductTally tally;
  if (n > static_cast<int>(list.size())) n = static_cast<int>(list.size());
  // The satellites share the epochs of the series.
  const SharedEpochs sharedEpochs;
  OutputFilesTaken written;
  // Why the series lies outside the JPL ephemeris file, for the satellites
  // that read it; found once, when the first of them comes.
  std::optional<std::string> jplProblem;
  for (int i = 0; i < n; ++i) {
    const int number = list[static_cast<std::size_t>(i)];
    if (satelliteAt(*this, number) == nullptr) {
      printFree({"Error @satelliteScenario_orbitPrediction: no satellite number " +
                 formatI(number, 0) + " in the scenario."});
      ++tally.failed;
      continue;
    }
    TYPE_SATELLITE& satellite = sat[static_cast<std::size_t>(number - 1)];
    if (!satellite.usable) {
      printFree({"Error @satelliteScenario_orbitPrediction: " +
                 objectLabel("satellite", number, satellite.name) +
                 " is not predicted: its record in the satellite list could not be used."});
      ++tally.failed;
      continue;
    }
    if (readsJplEphemeris(satellite)) {
      if (!jplProblem) jplProblem = jplSpanProblem();
      if (!jplProblem->empty()) {
        printFree({"Error @satelliteScenario_orbitPrediction: " + *jplProblem + ", which the " +
                   "forces of " + objectLabel("satellite", number, satellite.name) +
                   " read; it is not predicted."});
        ++tally.failed;
        continue;
      }
    }
    std::string paddedName = satellite.name.substr(0, kNameLength);
    paddedName.resize(kNameLength, ' ');
    printFormatted("(A,A)", {" orbit prediction for : ", paddedName});
    {
      PredictionProgress progress(satellite, ts);
      satellite.generateEphemeris(ts.epochs);
      if (satellite.nEph_ == static_cast<int>(ts.epochs.size())) progress.complete();
    }
    const int points = std::min(satellite.nEph_, static_cast<int>(satellite.ephemeris.size()));
    if (points != static_cast<int>(ts.epochs.size())) {
      printFree({"Error @satelliteScenario_orbitPrediction: the ephemeris of " +
                 objectLabel("satellite", number, satellite.name) + " holds " + formatI(points, 0) +
                 " of the " + formatI(static_cast<long long>(ts.epochs.size()), 0) +
                 " epochs of the series" + (save ? "; it is not written." : ".")});
      ++tally.failed;
      continue;
    }
    if (!save) continue;
    // Satellites of one name take their numbers into their file names.
    const std::string file =
        outputFileName("./files/output/eph/sat_cartesian_", fileNamePart(satellite.name), number,
                       kNameLength, written);
    const ProductOutcome outcome = satellite.saveEphemeris(2, file, false);
    if (outcome == ProductOutcome::Written)
      printFormatted("(A,A)", {" satellite ephemeris is saved into file : ", file});
    tally.add(outcome);
  }
  return tally;
}

std::string TYPE_SATELLITESCENARIO::jplSpanProblem() const {
  if (ts.epochs.empty()) return "";
  std::vector<std::string> names;
  std::vector<double> values;
  double span[3];
  int count = 0;
  getJplConstants(names, values, span, count);
  // The file is read at TT, a fixed 69.184 s after UTC; its span is given
  // in Julian dates.
  const double firstMjd = span[0] - 2400000.5;
  const double lastMjd = span[1] - 2400000.5;
  auto inside = [&](const TYPE_T& t) {
    const double tt = UTC2TT_fixed(t.mjd);
    return tt >= firstMjd && tt <= lastMjd;
  };
  const std::string spanText = "the span of the JPL ephemeris DE" +
                               formatI(jplEphemerisNumber(), 0) + " (MJD " +
                               trimString(formatF(firstMjd, 20, 1)) + " to " +
                               trimString(formatF(lastMjd, 20, 1)) + ")";
  const TYPE_T& first = ts.epochs.front();
  const TYPE_T& last = ts.epochs.back();
  if (!inside(first))
    return seriesSource.at(seriesSource.startLine) + "the series starts at " +
           trimRight(first.show()) + " (MJD " + trimString(formatF(first.mjd, 20, 5)) +
           "), outside " + spanText;
  if (!inside(last))
    return seriesSource.at(seriesSource.countLine) + "the series ends at " +
           trimRight(last.show()) + " (MJD " + trimString(formatF(last.mjd, 20, 5)) +
           "), outside " + spanText;
  return "";
}

void TYPE_SATELLITESCENARIO::satelliteScenario_stationEph() {
  for (int i = 0; i < nSta && i < static_cast<int>(sta.size()); ++i)
    if (sta[static_cast<std::size_t>(i)].usable)
      sta[static_cast<std::size_t>(i)].generateEph(ts, seriesRotations());
}

// ----------------------------------------------------------------- listing

void TYPE_SATELLITESCENARIO::satelliteScenario_showAccesses(bool showAll) const {
  printFree({});
  const int count = nAcc < static_cast<int>(acc.size()) ? nAcc : static_cast<int>(acc.size());
  if (count <= 0) {
    printFree({"There are none access."});
    return;
  }
  const int rows = (count <= 20 || showAll) ? count : 20;
  printFormatted("('There are ',I3,' accesses:')", {count});
  printFormatted("(2X,A2,2X,A20,2X,A20,2X,A20,2X,A20,2X,A20)",
                 {"NO", "from name", "to name", "from type", "to type", "bias/m"});
  printFormatted("(2X,2('-'),2X,20('-'),2X,20('-'),2X,20('-'),2X,20('-'),2X,20('-'))");
  auto endTexts = [this](int kind, int index, std::string& name, std::string& kindText) {
    name = "unKnown";
    kindText = "unknown";
    if (kind == OBJ_SATELLITE) {
      kindText = "satellite";
      if (const TYPE_SATELLITE* s = satelliteAt(*this, index)) name = s->name.substr(0, 20);
    } else if (kind == OBJ_STATION) {
      kindText = "station";
      if (const TYPE_STATION* s = stationAt(*this, index)) name = s->name.substr(0, 20);
    }
    name.resize(20, ' ');
    kindText.resize(20, ' ');
  };
  for (int i = 0; i < rows; ++i) {
    const TYPE_ACCESS& a = acc[static_cast<std::size_t>(i)];
    const std::string unusable = accessUnusableReason(a, sat, sta);
    if (!unusable.empty()) {
      printFormatted("(I4,2X,A)", {i + 1, a.name + " is not used: " + unusable + "."});
      continue;
    }
    std::string fromName, fromKind, toName, toKind;
    endTexts(a.fromType, a.fromIndex, fromName, fromKind);
    endTexts(a.toType, a.toIndex, toName, toKind);
    printFormatted("(I4,2X,A20,2X,A20,2X,A20,2X,A20,2X,F20.3)",
                   {i + 1, fromName, toName, fromKind, toKind, a.bias[0] * kEarthRadiiToMetres});
  }
  if (rows < count) printFree({" ..."});
  printFree({});
}

// ------------------------------------------------------------ list files

bool TYPE_SATELLITESCENARIO::addSatFromFile(const std::string& fileName) {
  const std::string file = trimRight(fileName);
  std::string refusal;
  if (fileRefusal(file, refusal) != InputRefusal::None) {
    printFree({"WARNING: file " + refusal + "."});
    printFree({"file name: ", file});
    return false;
  }
  printFree({" o_o Read satellites' information"});
  ItemReader reader(file, "addSatFromFile");
  int n = 0;
  reader.read({n}, "the number of satellites");
  if (n < 0 || n > kMaxScenarioObjects)
    reader.stop("the number of satellites " + formatI(n, 0) + " is outside 0 to " +
                formatI(kMaxScenarioObjects, 0));
  TYPE_T previousEpoch;
  for (int k = 0; k < n; ++k) {
    TYPE_SATELLITE s;
    std::string problem;
    int problemLine = 0;
    auto refuse = [&](const std::string& why, int line) {
      if (problem.empty()) {
        problem = why;
        problemLine = line;
      }
    };
    reader.read({s.id}, "the satellite number");
    reader.read({s.name}, "the satellite name");
    s.name = cut(s.name, kNameLength);
    std::string epochKind;
    reader.read({epochKind}, "the epoch kind");
    epochKind = trimRight(epochKind);
    TYPE_T epoch = previousEpoch;
    if (epochKind == "YMD") {
      double v[6];
      reader.read({v[0], v[1], v[2], v[3], v[4], v[5]}, "the calendar epoch");
      if (!plausibleDate(v)) {
        refuse("the calendar date is not valid", reader.line());
      } else {
        date2JD(epoch, v[0], v[1], v[2], v[3] * 3600.0 + v[4] * 60.0 + v[5]);
        if (epoch.day == 0.0 && epoch.sec == 0.0)
          refuse("the calendar date is not valid", reader.line());
      }
    } else if (epochKind == "MJD") {
      double day = 0.0, seconds = 0.0;
      reader.read({day, seconds}, "the MJD epoch");
      epoch = TYPE_T();
      epoch.day = day;
      epoch.sec = seconds;
      epoch.mjd = day + seconds * kSecondsToDays;
    } else if (epochKind == "JD") {
      double jd = 0.0;
      reader.read({jd}, "the Julian date");
      epoch = TYPE_T();
      epoch.setMJD(jd - 2400000.5);
    } else {
      // No epoch can be read for an unknown kind: the list goes on with the
      // element kind, unless the record gives an epoch line (numbers) all the
      // same, which is then passed over with the record.
      const int kindLine = reader.line();
      if (reader.nextBeginsWithNumber()) reader.skipTextLine();
      refuse("unknown epoch kind \"" + epochKind + "\"", kindLine);
    }
    if (problem.empty() && !isHandledMJD(epoch.mjd))
      refuse("the epoch is no date of the years 1 to 9999", reader.line());
    std::string elementKind;
    reader.read({elementKind}, "the element kind");
    elementKind = trimRight(elementKind);
    const int elementKindLine = reader.line();
    double elements[6];
    reader.read({elements[0], elements[1], elements[2], elements[3], elements[4], elements[5]},
                "the elements");
    const int elementsLine = reader.line();
    double fileParameters[6];
    reader.read({fileParameters[0], fileParameters[1], fileParameters[2], fileParameters[3],
                 fileParameters[4], fileParameters[5]},
                "the force parameters");
    const int parametersLine = reader.line();
    int model[9];
    reader.read(
        {model[0], model[1], model[2], model[3], model[4], model[5], model[6], model[7], model[8]},
        "the gravity degree and force switches");
    const int modelLine = reader.line();

    const bool kepler = elementKind == "Kepler" || elementKind == "kepler";
    const bool cartesian = elementKind == "Cartesian" || elementKind == "cartesian";
    if (!kepler && !cartesian) {
      printFree({"Error: wrong data in 'sat_infor.txt'"});
      std::string held = elementKind.substr(0, kNameLength);
      held.resize(kNameLength, ' ');
      printFree({"t0_type: ", held});
      printFree({"Error @addSatFromFile: file " + file + ", line " + formatI(elementKindLine, 0) +
                 ": the element kind is neither Kepler nor Cartesian."});
      stopProcess(kExitFailure);
    }
    double keplerian[6] = {};
    if (kepler) {
      if (!(elements[0] > 0.0) || !(elements[1] >= 0.0 && elements[1] < 1.0))
        refuse("the Keplerian elements are not those of an elliptic orbit", elementsLine);
      const std::string angles = keplerAngleProblem(elements);
      if (!angles.empty()) refuse(angles, elementsLine);
      normalizeKepler(elements, keplerian);
    } else {
      double pv[6];
      normalizePV(elements, pv);
      if (!pvToKepler(pv, keplerian) || !(keplerian[1] < 1.0))
        refuse("the position and velocity are not those of an elliptic orbit", elementsLine);
    }
    const std::string perigee = perigeeProblem(keplerian[0], keplerian[1]);
    if (!perigee.empty()) refuse(perigee, elementsLine);
    const std::string parameters = forceParameterProblem(fileParameters);
    if (!parameters.empty()) refuse(parameters, parametersLine);
    const std::string forces = forceModelProblem(model);
    if (!forces.empty()) refuse(forces, modelLine);
    s.epoch = epoch;
    s.PAR_SRP_REFLECTIVITY = fileParameters[0];
    s.PAR_SRP_AREA_MASS = fileParameters[1];
    s.PAR_CD = fileParameters[2];
    s.PAR_DRAG_AREA_MASS = fileParameters[3];
    s.PAR_AP = fileParameters[4];
    s.PAR_F107 = fileParameters[5];
    s.gravityDegree = model[0];
    s.FORCE_TESSERAL = model[1];
    s.FORCE_MOON = model[2];
    s.FORCE_MOON_TIDE = model[3];
    s.FORCE_SUN = model[4];
    s.FORCE_SUN_TIDE = model[5];
    s.FORCE_SRP = model[6];
    s.FORCE_DRAG = model[7];
    s.FORCE_POST_NEWTON = model[8];
    if (eleType == ELE_KEPLER) {
      s.eleType = ELE_KEPLER;
      for (int j = 0; j < 6; ++j) s.state[static_cast<std::size_t>(j)] = keplerian[j];
    } else if (eleType == ELE_NONSINGULAR1) {
      s.eleType = ELE_NONSINGULAR1;
      keplerToNonsingular1(keplerian, s.state.data());
    } else {
      printFree({"unfinished part! @addSatFromFile"});
      printFree({"ss%eleType = ", eleType});
      refuse("the scenario's element form " + formatI(eleType, 0) + " is neither 1 nor 3",
             elementsLine);
    }
    if (!problem.empty()) {
      // The record keeps its place: accesses and the orbit-determination
      // settings name satellites by position.
      satelliteScenario_addSatellite(1);
      TYPE_SATELLITE& kept = sat[static_cast<std::size_t>(nSat - 1)];
      kept.id = s.id;
      kept.name = s.name;
      kept.usable = false;
      reader.keep(problem, objectLabel("satellite", nSat, kept.name), problemLine);
      continue;
    }
    previousEpoch = epoch;

    if (s.FORCE_DRAG == 1 && !atmosphereState().row.loaded) {
      const double a = s.state[0];
      const double e = s.eleType == ELE_KEPLER
                           ? s.state[1]
                           : std::sqrt(s.state[3] * s.state[3] + s.state[4] * s.state[4]);
      const double perigeeHeight = a * DU * (1.0 - e) - DU;
      load_density_row(perigeeHeight, s.PAR_F107, s.PAR_AP);
    }
    satelliteScenario_addSatellite(1);
    TYPE_SATELLITE& added = sat[static_cast<std::size_t>(nSat - 1)];
    added = std::move(s);
    printFree({});
    printFree({" o_o added a satellite."});
    added.sat_show();
  }
  reader.reportTextAfter(n, "satellites");
  return true;
}

void TYPE_SATELLITESCENARIO::addStaFromFile(const std::string& fileName) {
  const std::string file = trimRight(fileName);
  std::string refusal;
  if (fileRefusal(file, refusal) != InputRefusal::None) {
    printFree({"Error: File " + file + " " + refusal + "."});
    stopProcess(kExitFailure);
  }
  ItemReader reader(file, "addStaFromFile");
  int n = 0;
  reader.read({n}, "the number of stations");
  if (n < 0 || n > kMaxScenarioObjects)
    reader.stop("the number of stations " + formatI(n, 0) + " is outside 0 to " +
                formatI(kMaxScenarioObjects, 0));
  if (n > 0 && ts.epochs.empty()) {
    printFree(
        {"Error @addStaFromFile: the scenario has no time series to tabulate the stations "
         "of file " +
         file + " over; no station is read."});
    return;
  }
  for (int k = 0; k < n; ++k) {
    TYPE_STATION t;
    reader.read({t.id}, "the station number");
    reader.read({t.name}, "the station name");
    t.name = cut(t.name, kNameLength);
    double lon = 0.0, lat = 0.0, alt = 0.0;
    reader.read({lon, lat, alt}, "the station coordinates");
    // A comma in a number ("39,0206") splits it into two values and leaves
    // the altitude meant unread; a comment after the three values may be
    // meant as well: anything after them on their last line is said.
    if (reader.moreAfterLastRead(3))
      reader.warnAt(reader.lastLine(),
                    "the line goes on after the three values read as longitude " +
                        trimString(freeFormat({lon})) + " deg, latitude " +
                        trimString(freeFormat({lat})) + " deg and altitude " +
                        trimString(freeFormat({alt})) + " m; the rest is not read");
    if (std::fabs(lat) > 90.0 || std::fabs(lon) > 360.0 || alt < -1.0e5 || alt > 1.0e8) {
      // The record keeps its place (accesses name stations by position),
      // without coordinates or table.
      satelliteScenario_addStation(1);
      TYPE_STATION& kept = sta[static_cast<std::size_t>(nSta - 1)];
      kept.id = t.id;
      kept.name = t.name;
      kept.usable = false;
      reader.keep(
          "the coordinates are no place on or near the Earth (longitude and latitude in "
          "degrees, altitude in metres)",
          objectLabel("station", nSta, kept.name));
      continue;
    }
    t.lon = lon;
    t.lat = lat;
    t.alt = alt;
    t.station_geodeticToECEF();
    t.generateEph(ts, seriesRotations());
    satelliteScenario_addStation(1);
    TYPE_STATION& added = sta[static_cast<std::size_t>(nSta - 1)];
    added = std::move(t);
    printFree({});
    printFree({"added a station."});
    added.station_show();
  }
  reader.reportTextAfter(n, "stations");
}

bool TYPE_SATELLITESCENARIO::addAccFromFile(const std::string& fileName) {
  const std::string file = trimRight(fileName);
  std::string refusal;
  const InputRefusal kind = fileRefusal(file, refusal);
  if (kind != InputRefusal::None) {
    printFree({kind == InputRefusal::Missing ? std::string("Warning: no access file.")
                                             : "Warning: the access file " + refusal + "."});
    printFree({"filename: ", file});
    return false;
  }
  ItemReader reader(file, "addAccFromFile");
  int n = 0;
  reader.read({n}, "the number of accesses");
  if (n == 0) {
    printFree({"Warning: no access in file."});
    return true;
  }
  if (n < 0 || n > kMaxScenarioObjects)
    reader.stop("the number of accesses " + formatI(n, 0) + " is outside 0 to " +
                formatI(kMaxScenarioObjects, 0));
  for (int k = 0; k < n; ++k) {
    TYPE_ACCESS a;
    reader.read({a.id, a.obsType, a.fromType, a.toType, a.fromIndex, a.toIndex}, "the access");
    std::string problem;
    const bool knownType = valuesPerEpoch(a.obsType) != 0;
    if (!knownType)
      problem = "the observation type " + formatI(a.obsType, 0) + " is none of 11 to 17";
    // An end that names nothing in the lists is named "unknown".
    std::string endNames[2] = {"unknown", "unknown"};
    const int kinds[2] = {a.fromType, a.toType};
    const int indices[2] = {a.fromIndex, a.toIndex};
    for (int end = 0; end < 2; ++end) {
      const char* which = end == 0 ? "first" : "second";
      std::string endProblem;
      if (kinds[end] == OBJ_SATELLITE) {
        if (const TYPE_SATELLITE* s = satelliteAt(*this, indices[end]))
          endNames[end] = s->name;
        else
          endProblem = std::string("the ") + which + " end is satellite " +
                       formatI(indices[end], 0) + " but the scenario holds " + formatI(nSat, 0);
      } else if (kinds[end] == OBJ_STATION) {
        if (const TYPE_STATION* s = stationAt(*this, indices[end]))
          endNames[end] = s->name;
        else
          endProblem = std::string("the ") + which + " end is station " +
                       formatI(indices[end], 0) + " but the scenario holds " + formatI(nSta, 0);
      } else if (kinds[end] == OBJ_NONE) {
        endNames[end] = "none";
      } else {
        endProblem = std::string("the ") + which + " end kind " + formatI(kinds[end], 0) +
                     " is none of 0, 101 and 102";
      }
      if (problem.empty()) problem = endProblem;
    }
    a.name = cut("access_" + trimRight(endNames[0]) + "_" + trimRight(endNames[1]), kNameLength);
    if (knownType) a.getNpe();
    // An access that observes itself, or whose end is an unusable satellite
    // or station, cannot be used either.
    if (problem.empty()) problem = accessUnusableReason(a, sat, sta);
    satelliteScenario_addAccess(1);
    TYPE_ACCESS& added = acc[static_cast<std::size_t>(nAcc - 1)];
    added = std::move(a);
    if (!problem.empty()) {
      // The record keeps its place: the orbit-determination settings name
      // accesses by position.
      added.usable = false;
      reader.keep(problem, objectLabel("access", nAcc, added.name));
      continue;
    }
    printFree({});
    printFree({"added an access."});
    added.access_show();
  }
  reader.reportTextAfter(n, "accesses");
  return true;
}

// -------------------------------------------------------------- simulation

void TYPE_SATELLITESCENARIO::simulateObservation() {
  printFree({"simulate observation."});
  const std::string tooShort = interpolationProblem();
  if (!tooShort.empty() && nAcc > 0) {
    printFree({"Error @simulateObservation: " + tooShort + "; nothing is simulated."});
    return;
  }
  const EarthRotations* rotations = nullptr;
  for (int i = 0; i < nAcc && i < static_cast<int>(acc.size()); ++i) {
    TYPE_ACCESS& access = acc[static_cast<std::size_t>(i)];
    const std::string unusable = accessUnusableReason(access, sat, sta);
    if (!unusable.empty()) {
      printFree({"Error @simulateObservation: " + objectLabel("access", i + 1, access.name) +
                 " is not simulated: " + unusable + "."});
      continue;
    }
    printFree({"access: ", access.name});
    if (rotations == nullptr && access.fromType == OBJ_SATELLITE && access.toType == OBJ_STATION)
      rotations = &seriesRotations();
    calObsData(access, ts, false, sat, sta, rotations);
  }
}

ProductTally TYPE_SATELLITESCENARIO::saveObsData() const {
  const std::string folder = "files/output/obsData/";
  ProductTally tally;
  OutputFilesTaken written;
  for (int i = 0; i < nAcc && i < static_cast<int>(acc.size()); ++i) {
    const TYPE_ACCESS& access = acc[static_cast<std::size_t>(i)];
    const std::string unusable = accessUnusableReason(access, sat, sta);
    if (!unusable.empty()) {
      printFree({"Error @saveObsData: " + objectLabel("access", i + 1, access.name) +
                 " writes no file: " + unusable + "."});
      ++tally.failed;
      continue;
    }
    const std::string part = fileNamePart(access.name);
    std::string file = cut(folder + part + ".txt", kNameLength);
    // Accesses between the same two ends (say angles and ranges of one pass)
    // share a name: a later one takes its position in the list into its file
    // name rather than overwrite the file of the earlier one.
    ProductOutcome outcome = ProductOutcome::Failed;
    if (access.nData > 0) file = outputFileName(folder, part, i + 1, kNameLength, written);
    if (access.nData == 0 || ensureParentFolder(file)) outcome = access.saveData(file);
    if (outcome != ProductOutcome::Failed) printFree({"observation data is saved into ", file});
    tally.add(outcome);
  }
  return tally;
}

int TYPE_SATELLITESCENARIO::unusableRecords() const {
  int count = 0;
  for (const TYPE_SATELLITE& s : sat) count += s.usable ? 0 : 1;
  for (const TYPE_STATION& s : sta) count += s.usable ? 0 : 1;
  for (const TYPE_ACCESS& a : acc) count += accessUnusableReason(a, sat, sta).empty() ? 0 : 1;
  return count;
}

}  // namespace astro

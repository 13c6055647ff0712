// od/orbit_determination.h
// The orbit-determination set-up and state: which satellites of the scenario
// are estimated, with which extra force parameters, from the observation
// files of which accesses, by which method, and the ephemeris wanted
// afterwards; the estimated parameter vector X (grouped per satellite) and
// its covariance P. One instance, ODs1(), filled from a key = value settings
// file over the satellites, stations and accesses of the scenario. The batch
// run that fits X to the observations is in orbit_determination_batch.cpp.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/matrix.h"
#include "objects/access.h"
#include "objects/satellites.h"
#include "objects/satellitescenario.h"
#include "objects/station.h"
#include "time_frames/time.h"

namespace astro {

struct TYPE_RESIDUAL;

// The default of the outlier editing factor (settings key editFactor), and
// the smallest factor accepted other than 0 (no editing).
constexpr double kBatchEditFactor = 6.0;
constexpr double kBatchEditFactorMin = 6.0;

// Parameter-group labels.
constexpr int VARGROUP_ELEMENTS = 1;  // six elements
constexpr int VARGROUP_DRAG = 2;      // six elements, drag parameter
constexpr int VARGROUP_SRP = 3;       // six elements, radiation-pressure area-to-mass ratio
constexpr int VARGROUP_DRAG_SRP = 4;  // six elements, drag, radiation pressure

// Limits of the set-up.
constexpr int kOdMaxObjects = 100;         // satellites, stations, accesses
constexpr int kOdMaxAccessNumber = 99;     // access numbers that may name files
constexpr int kOdMaxFilesPerAccess = 100;  // observation files of one access

// The drag parameter is PAR_DRAG_AREA_MASS x this x PAR_CD x rho0; the
// inverse factor takes it back.
constexpr double kDragParameterFactor = 146856828874.92734;
constexpr double kDragParameterInverse = 6.809353079873896e-12;

// The estimated parameters of one satellite.
struct TYPE_VARGROUP {
  int n = 0;             // 6, 7 or 8
  std::vector<int> idx;  // positions in X, from 1
  int label = 0;         // VARGROUP_*
  int satNO = 0;         // position in the scenario's satellite list, from 1
};

// What the orbit determination reads and writes of the satellite scenario:
// its time series, element form and lists (numbered from 1 by position).
struct ScenarioView {
  int eleType = 3;
  const TYPE_TIMESERIES* ts = nullptr;
  std::vector<TYPE_SATELLITE>* sat = nullptr;
  std::vector<TYPE_STATION>* sta = nullptr;
  std::vector<TYPE_ACCESS>* acc = nullptr;

  int nSat() const { return sat == nullptr ? 0 : static_cast<int>(sat->size()); }
  int nSta() const { return sta == nullptr ? 0 : static_cast<int>(sta->size()); }
  int nAcc() const { return acc == nullptr ? 0 : static_cast<int>(acc->size()); }
};

// The view of a scenario record (ss() for the component's own).
ScenarioView scenarioView(TYPE_SATELLITESCENARIO& scenario);

struct TYPE_ODSCENARIO {
  int nVar = 0;
  TYPE_T epoch;           // reference epoch: the scenario's first epoch
  std::vector<double> X;  // nVar estimated parameters
  Matrix P;               // nVar x nVar covariance
  int nGroup = 0;
  std::vector<TYPE_VARGROUP> group;
  int nSat = 0;
  std::array<int, kOdMaxObjects> satNO{};
  int nStation = 0;
  std::array<int, kOdMaxObjects> stationNO{};
  int nAccess = 0;
  std::array<int, kOdMaxObjects> accessNO{};
  std::array<int, kOdMaxObjects> nObsFile{};
  // obsDataFN[a - 1][j - 1]: file j of access a (nObsFile[a - 1] names).
  std::array<std::vector<std::string>, kOdMaxObjects> obsDataFN;
  std::string method = "batch";  // at most 50 characters
  TYPE_T ephTs;
  double ephStep = 0.0;   // seconds
  double ephNStep = 0.0;  // truncated toward zero where used
  // Outlier editing of the batch fit (settings key editFactor): an epoch
  // with a value beyond this many times the robust scale of that value
  // leaves the iteration's fit (od/residual_editing.h); 0 switches every
  // judgement off (no epoch edited, no access refused): the unweighted fit
  // of all observations.
  double editFactor = kBatchEditFactor;

  // Reads the settings file and builds the whole set-up over the scenario.
  // A count above 100 or below 0, a satellite, station or access number
  // outside the scenario's lists, a list holding more numbers than its
  // count, a satellite or access named twice, an access that cannot be used
  // (accessUnusableReason, such as one whose observer is its own target) or
  // names a satellite or station that cannot, a zero eph_step with more than
  // one output epoch, an access number below 1, more than 100 files for one
  // access, a file name longer than 100 characters, force parameters that cannot be estimated (drag without a loaded
  // density row, scale height and drag coefficient; radiation pressure,
  // which has no partials), or a method other than "batch" (the only one
  // built: "squential", "KF", an absent key and any other name would
  // estimate nothing) print "error @initializeFromFileOD" and the reason,
  // leave a fresh set-up and return false.
  bool initializeFromFileOD(const std::string& fileName, const ScenarioView& scenario);
  bool initializeFromFileOD(const std::string& fileName);  // over ss()

  // Satellites' initial states and force parameters into X. A satellite
  // whose epoch differs from the reference epoch takes the reference epoch
  // (three warning lines), its state unchanged.
  void SS2ODs(const ScenarioView& scenario);

  // X back into the satellites' initial states and force parameters.
  void ODS2SS(const ScenarioView& scenario);

  // Runs the method: "batch" the batch fit; "squential" and "KF" return at
  // once; anything else prints three lines. True only when the batch fit
  // converged (converged then holds true as well).
  bool orbitDetermination();

  // The iterated batch least-squares fit of X to the observations of the
  // listed accesses of ss(), at most 15 iterations, with its log written as
  // a product to batchLogFileName() (whole or not at all). It converges when
  // the RMS test is met (the RMS below 1e-9, or changed by less than 1e-9
  // since the iteration before) at an RMS not above the lowest of the run.
  // A run that reaches the iteration cap without meeting the test, whose RMS
  // rose over its last iterations, whose prediction of an estimated
  // satellite fails, in which a library routine raises an error, whose
  // normal matrix is singular or whose access cannot be used ends without an
  // estimate: "error @orbit_determination_batch" and "the orbit
  // determination failed: <cause>; last RMS = <value>" on the console and in
  // the log, any error raised inside reported once and ended, and false.
  // Before iterating, the run names every listed access without
  // observations, and refuses (false, no log) an access that cannot be used
  // (accessUnusableReason: say one whose observer is its own target), one
  // with an epoch
  // outside the scenario's series or naming an object without states there,
  // and an estimated satellite that no listed access observes. A log that
  // cannot be written is named and the run returns false. No estimated
  // satellite prints two lines and stops the process. Under an error pending
  // before the call the run prints two lines naming it, estimates nothing
  // and returns false, the error left as it was.
  // Each access prints its RMS line every iteration ("RMS = no
  // observations" for one without any), and, when the outlier editing
  // (editFactor) leaves epochs of it out, the line "edited <n> of <m> epochs
  // of access <k> (<name>): a value beyond <factor> times its scale"; at the
  // end the log names the epochs out of the last fit, with their values. A
  // settled fit in which an access disagrees with the orbit of the other
  // accesses (judgeWholeAccesses) names the access and ends without an
  // estimate; with editFactor 0 no access is judged.
  bool orbit_determination_batch();

  // Appends the observation files of every listed access to it. Leading
  // lines that do not open with a number (the header of a file written by the
  // simulation) are skipped without warnings; a refused data row is reported
  // with its line by the reader. A listed file that does not exist, is not a
  // regular file or cannot be opened is named with its access and not read.
  // Returns the number of listed files that could not be read.
  int readObsData_OD();

  // True after a batch fit that converged: X and the satellites then hold
  // the estimate. Set false when a run starts.
  bool converged = false;

  // Generates the estimated satellites' ephemerides over the output series
  // (ephTs, ephStep, ephNStep truncated) and writes each in Cartesian form
  // to "./files/output/eph/sat_cartesian_<name>.txt" ("<name>_<number>" for
  // a satellite whose name another one has written). Without a converged
  // fit it writes nothing, says so and returns false; false also when a file
  // could not be written.
  bool saveEph_OD();
};

// The one instance and its reset (for tests).
TYPE_ODSCENARIO& ODs1();
void resetODs1();

// The residual set of the batch fit, one record per listed access; it keeps
// its contents between runs. Its reset gives a fresh set (edit limit and RMS
// 100).
TYPE_RESIDUAL& odResidual();
void resetOdResidual();

// Fills odResidual() with one record per listed access of ODs1(): number,
// observation type, values per epoch and epoch count of that access of ss(),
// zero epochs and residuals, no selection.
void allocResidualOD();

// The log of the batch fit, and the name the run writes it to (the default
// unless a test points it elsewhere).
inline const char* const kBatchLogFile = "files/output/log_batchOD.txt";
std::string& batchLogFileName();

// Most iterations of the batch fit, and the resolution of its residuals in
// canonical units: an RMS within it fits the data exactly, a rise of the RMS
// within it is none, and the robust scales of the editing are at least it.
constexpr int kBatchMaxIterations = 15;
constexpr double kBatchRmsTolerance = 1e-9;

}  // namespace astro

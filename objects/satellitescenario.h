// objects/satellitescenario.h
// The simulation scenario: one time series of equally spaced epochs and the
// lists of satellites, ground stations and observation records ("accesses")
// between them, each numbered by position from 1. The component holds one
// instance, ss(), which the batch orbit determination reads; the
// observation simulation is given the objects it needs. The scenario file
// sets up the series; the satellite, station and access list files fill the
// lists.
//
// Input files are checked as they are read: a value that does not read, is
// empty (",,", "r*", a "/" before it) or is not finite, or a file that ends
// before its announced records, prints a line naming the file and the line
// and stops the process with status 1; so does a count outside its range
// (below 0, above kMaxScenarioObjects) and a series that cannot be made. A
// record that reads but cannot be used (an unknown epoch kind, end kind or
// observation type, an end number outside its list, an impossible calendar
// date, an orbit that is no ellipse or whose perigee lies inside the Earth,
// an inclination outside 0 to 180 deg or another angle beyond
// kMaxListAngleDegrees, a gravity degree outside 0 to 360, a force switch
// other than 0 and 1, an access whose observer is its own target) is
// reported with the file and the line and keeps its place in its list,
// marked unusable (`usable` false), so that every later record keeps its
// number: accesses and the orbit-determination settings name satellites,
// stations and accesses by position. An access whose end names an unusable
// object, or whose observer is its own target however it was made, is
// unusable too (accessUnusableReason).
// The prediction, the station tables, the simulation, the listing and the
// orbit determination refuse unusable records with a line naming them. Text
// after the records a list announces is reported with its line (a warning).
#pragma once

#include <string>
#include <vector>

#include "objects/access.h"
#include "objects/access_simulation.h"
#include "objects/earth_rotations.h"
#include "objects/satellites.h"
#include "objects/station.h"
#include "time_frames/time.h"

namespace astro {

// The largest count of satellites or stations that one call appends.
constexpr int kMaxScenarioObjects = 100000;
// The largest number of steps of a scenario's time series.
constexpr int kMaxScenarioSteps = 2000000;
// The longest span of a scenario's time series, days (a century).
constexpr double kMaxScenarioSpanDays = 36525.0;
// The shortest step between a scenario's epochs, seconds: the seconds of a
// day are held to about 1e-11 s, so that closer epochs would not be told
// apart by the interpolation.
constexpr double kMinScenarioStepSeconds = 1e-6;

// The largest magnitude of the node, the argument of perigee and the mean
// anomaly that a satellite list gives, degrees: every angle has a value within
// one turn either way, so that both the ranges 0 to 360 and -180 to 180 are
// taken, and a larger value is a slip of the pen (or loses the angle to
// rounding: 1e20 deg holds no digit of its fraction of a turn).
constexpr double kMaxListAngleDegrees = 360.0;

// "" for the angles of Keplerian elements of a satellite list (a, e, i, node,
// argument of perigee, mean anomaly; km and degrees) that can be taken; else
// why not: an inclination outside 0 to 180 deg, or another angle beyond
// kMaxListAngleDegrees either way.
std::string keplerAngleProblem(const double elements[6]);

// "" for the gravity degree and eight force switches of a satellite list
// (file order) that can be taken; else why not: a degree outside 0 to 360 (0
// and 1 leave the field out) or a switch other than 0 (off) and 1 (on).
std::string forceModelProblem(const int model[9]);

// "" for the six force parameters of a satellite list (file order:
// reflectivity, radiation-pressure area-to-mass ratio, drag coefficient,
// drag area-to-mass ratio, Ap, F10.7) that can be taken; else why not: a
// negative reflectivity, area-to-mass ratio or drag coefficient, which would
// turn its force around (0 leaves the force out).
std::string forceParameterProblem(const double parameters[6]);

// "" for an orbit of semi-major axis a (Earth radii) and eccentricity e whose
// perigee lies outside the Earth (perigee radius at least one Earth radius);
// else why it cannot be predicted, with the perigee radius in km.
std::string perigeeProblem(double a, double e);

// Why a series of intervals + 1 epochs step seconds apart from the start
// (MJD day and seconds of that day) cannot be made, or "" when it can: a
// start before MJD 0 (1858-11-17, where the day count begins) or after the
// year 9999, or, with intervals above 0, a step of 0, one shorter than
// kMinScenarioStepSeconds, one whose series spans more than
// kMaxScenarioSpanDays or one whose series ends outside those dates. The
// count itself is the caller's to check.
std::string seriesProblem(double startDay, double startSeconds, double step, int intervals);

// seriesProblem of a start already found good, with the line to blame: a
// step that no count can take (seriesProblem over one interval) is the
// step's; a span or an end that only this count makes too long is the
// count's.
struct SeriesProblem {
  std::string reason;  // "" when the series can be made
  bool stepAtFault = false;
};
SeriesProblem seriesStepOrCountProblem(double startDay, double startSeconds, double step,
                                       int intervals);

// Where a scenario's series was read: the file and the lines of its start
// epoch, its step and its count (lines 0 and no file for a series made in
// code).
struct SeriesSource {
  std::string file;
  int startLine = 0;
  int stepLine = 0;
  int countLine = 0;

  // "file <file>, line <line>: ", or "" for a series made in code.
  std::string at(int line) const;
};

// What a call that writes one product per object did: files written,
// objects with nothing to write (an access without data), and objects whose
// product could not be made whole or written.
struct ProductTally {
  int written = 0;
  int empty = 0;
  int failed = 0;

  // Counts one writer's outcome.
  void add(ProductOutcome outcome) {
    switch (outcome) {
      case ProductOutcome::Written:
        ++written;
        break;
      case ProductOutcome::Nothing:
        ++empty;
        break;
      case ProductOutcome::Failed:
        ++failed;
        break;
    }
  }
};

struct TYPE_SATELLITESCENARIO {
  TYPE_TIMESERIES ts;  // the epochs, UTC
  int eleType = 3;     // element form of satellites read from a list: 1 or 3
  int nSat = 0;
  std::vector<TYPE_SATELLITE> sat;
  int nSta = 0;
  std::vector<TYPE_STATION> sta;
  int nAcc = 0;
  std::vector<TYPE_ACCESS> acc;
  std::string text;  // the description line, at most 200 characters
  SeriesSource seriesSource;  // where ts was read
  // The Earth's rotation at the epochs of ts, resolved once for every station
  // and access; refreshed when ts changes.
  EarthRotations earthRotations;

  const EarthRotations& seriesRotations();

  // Reads the scenario file: start epoch (MJD day and seconds, UTC), step
  // (s), number of steps N, eleType and a description line; the series gets
  // N + 1 epochs (one, the start, for N = 0). Prints the six lines of a
  // created scenario. The lists are not touched. A missing file stops the
  // process with status 1 (no file is created); N outside 0 to
  // kMaxScenarioSteps, a series that cannot be made (seriesProblem: a start
  // that is refused is blamed on the start's line, a step that is refused by
  // itself on the step's line, a span or an end that the count makes too long
  // on the count's line) or an eleType other than 1 and 3 stop it too, with
  // the file and the line.
  void satelliteScenario_init(const std::string& fileName);

  // "" when the series has two epochs at least; else why a path that
  // interpolates the satellites' ephemerides between epochs (the observation
  // simulation, the batch fit) cannot run on it, naming the file and the line
  // of the step count.
  std::string interpolationProblem() const;

  // Generates the ephemeris of the satellites numbered list[0 .. n-1] over
  // the series; with save, writes each in Cartesian form to
  // "./files/output/eph/sat_cartesian_<name>.txt" (folder made when
  // missing; "<name>_<number>" for a satellite whose name another one of the
  // call has written) and keeps it. A number outside the list or of an
  // unusable satellite is reported and passed over; so is, before any
  // integration, a satellite whose forces read the JPL ephemeris file (the
  // Moon, the Sun, radiation pressure, drag with the Sun) when the series
  // starts or ends outside that file's span, naming the scenario file and
  // the line of the start or the count. A prediction that does not reach
  // every epoch of the series is reported and not written. Each of these,
  // and a file that cannot be written (the earlier file, or none, stays),
  // counts as failed. When the console is a terminal, each satellite's
  // integration is followed on the progress bar (share of the days from its
  // epoch to the series' start and over the series); on any other console
  // (a log, a pipe) nothing is added to the lines.
  ProductTally satelliteScenario_orbitPrediction(int n, const std::vector<int>& list,
                                                 bool save = false);

  // Tabulates every usable station's inertial position and velocity over the
  // series.
  void satelliteScenario_stationEph();

  // Prints the access listing: at most 20 rows unless showAll; an unusable
  // access gets a line saying so in place of its row.
  void satelliteScenario_showAccesses(bool showAll = false) const;

  // Empties the three lists; the series, eleType and text stay.
  void satelliteScenario_destroy();

  // Append n fresh satellites (named satK, numbered K), stations (stationK)
  // or accesses (defaults). A satellite or station count outside 0 to
  // kMaxScenarioObjects prints its lines and stops the process with status 1;
  // a negative access count prints a line and appends nothing (the list
  // reader stops before on a count it cannot take).
  void satelliteScenario_addSatellite(int n);
  void satelliteScenario_addStation(int n);
  void satelliteScenario_addAccess(int n);

  // Read the satellite, station and access list files and append their
  // records. A missing satellite or access list (or one that is no regular
  // file) is reported and changes nothing: then addSatFromFile and
  // addAccFromFile return false, so that a caller that needs the list can
  // refuse to go on; true when the file was read. A missing station list
  // stops the process with status 1. The stations are tabulated over the
  // series as they are read (the series must be set); accesses are named
  // "access_<first end>_<second end>" after objects already in the lists.
  bool addSatFromFile(const std::string& fileName);
  void addStaFromFile(const std::string& fileName);
  bool addAccFromFile(const std::string& fileName);

  // Simulates every access over the series with the visibility tests on,
  // in list order, resolving the Earth's rotation once per epoch for all of
  // them. Unusable accesses are reported and passed over. A series of one
  // epoch (interpolationProblem) is reported and nothing is simulated.
  void simulateObservation();

  // Writes every access to "files/output/obsData/<name>.txt" (folder made
  // when missing), in list order. An access whose file name an earlier access
  // of the call has written (the same two ends) writes "<name>_<position>.txt"
  // instead of overwriting it. An access without data writes no file
  // (counted as empty). Unusable accesses are reported and write no file;
  // they, and files that cannot be written, count as failed.
  ProductTally saveObsData() const;

  // "" when the series' first and last epochs lie within the span of the
  // JPL ephemeris file; else why not, naming the scenario file and the line
  // of the start or the count. Opens the file.
  std::string jplSpanProblem() const;

  // The records of the lists that could not be used (unusable satellites,
  // stations and accesses, and accesses whose ends are unusable).
  int unusableRecords() const;
};

// The component's one scenario.
TYPE_SATELLITESCENARIO& ss();

// Back to a fresh scenario: for tests.
void resetSatelliteScenario();

}  // namespace astro

// objects/access.h
// The observation record ("access"): the timed measurements that one object
// takes of another, with the observation-type and end-kind codes, the unit
// conversions between file units (degrees, km, km/s) and the canonical units
// held inside (radians, Earth radii, velocity units), and the observation
// data file that readData reads and saveData writes.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/matrix.h"
#include "objects/output_files.h"
#include "time_frames/time.h"
#include "core/units.h"

namespace astro {

// Observation-type codes.
constexpr int OBS_ALPHA_DELTA = 11;        // right ascension, declination (J2000)
constexpr int OBS_RADAR = 12;              // azimuth, elevation, range, range rate
constexpr int OBS_RANGE_ONLY = 13;         // range
constexpr int OBS_GNSS = 14;               // position and velocity
constexpr int OBS_POSITION_ONLY = 15;      // position
constexpr int OBS_AZIMUTH_ELEVATION = 16;  // azimuth, elevation
constexpr int OBS_RANGE_RANGE_RATE = 17;   // range, range rate

// End-kind codes of an access.
constexpr int OBJ_NONE = 0;
constexpr int OBJ_STATION = 101;
constexpr int OBJ_SATELLITE = 102;

// Unit factors, applied by multiplication.
constexpr double kKmToEarthRadii = 0.0001567856114959475;

// The number of values per epoch of an observation type (11 to 17); 0 for
// any other code.
int valuesPerEpoch(int obsType);

// The label of an observation-type code ("Alpha/Delta", ... "Unknown").
std::string observationTypeLabel(int obsType);

// The kind text of an end-kind code: "sat", "station", "none" ("unknown" for
// any other code).
std::string endKindText(int kind);

// What readData made of one observation file.
struct ObservationFileRead {
  enum class Outcome {
    Read,        // at least one data line was taken
    Empty,       // no data line could be taken
    Missing,     // no such file
    NotRegular,  // a directory, device, FIFO or the like: not opened
    Unreadable,  // could not be opened or read
  };
  Outcome outcome = Outcome::Empty;
  int added = 0;    // epochs taken
  int refused = 0;  // data lines refused
  int nextDay = 0;   // epochs taken at seconds 86400 to 86401 of a day without a leap second
  int otherDay = 0;  // epochs taken at seconds below 0 or from 86401 on
};

// The span that the epochs of an observation file must lie in, both ends
// included (elapsed time), and its name in the message of a row outside it.
struct ObservationSpan {
  TYPE_T first;
  TYPE_T last;
  std::string name;  // "the scenario's time series"
};

struct TYPE_ACCESS {
  int id = 0;
  std::string name;  // at most 100 characters, no trailing blanks
  // False for a list record that could not be used or whose end names an
  // unusable satellite or station: it keeps its place (so later accesses keep
  // their numbers) but is never simulated or fitted.
  bool usable = true;
  int fromType = OBJ_NONE;
  int fromIndex = 0;
  int toType = OBJ_NONE;
  int toIndex = 0;
  int obsType = 0;
  int nData = 0;
  int Npe = 2;
  std::vector<TYPE_T> time;  // nData epochs, UTC
  Matrix data;               // nData rows by Npe columns, canonical units
  std::array<double, 10> bias{};
  std::array<double, 10> spare{};
  double minElevation = 10.0;  // degrees
  double sunAngle = 0.0;       // degrees, 0 turns the test off
  double moonAngle = 0.0;      // degrees, 0 turns the test off
  bool sunlitOnly = true;

  // Optional arguments of access_init: only those set are stored.
  struct InitArgs {
    std::optional<int> id;
    std::optional<std::string> name;
    std::optional<int> fromType;
    std::optional<int> fromIndex;
    std::optional<int> toType;
    std::optional<int> toIndex;
    std::optional<int> obsType;
    std::optional<double> minElevation;
    std::optional<double> sunAngle;
    std::optional<double> moonAngle;
  };

  // Stores the given arguments (the name cut to 100 characters; obsType runs
  // getNpe at once), then always releases the epochs and values (nData 0).
  void access_init(const InitArgs& args = InitArgs());

  // Reads an observation data file: nHeader header lines, then per epoch the
  // MJD day, the seconds of day (UTC) and Npe values in file units. Replaces
  // the held data when newData is true or the record holds no epochs, else
  // appends. Only a regular file is opened (never a device or a FIFO); a
  // missing file, one that is not regular or cannot be read, and an empty
  // one (no data line taken) print their messages and leave the record
  // unchanged. Data lines are checked one by one: a line that is short or
  // not numeric, holds a value that is not finite, or values that no
  // observation can have (a day and seconds that are no date of the years
  // 1 to 9999; an epoch outside the span, when one is given; a range not
  // above 0; a range rate or speed not below the speed of light; an
  // elevation or declination outside -90 to 90 deg; an azimuth or right
  // ascension beyond one turn outside 0 to 360 deg; a position within
  // 6000 km of the Earth's centre) is refused
  // alone, with a message naming the file, the line and the reason (the
  // first 20, then a count); the other lines are taken. The epoch of a line
  // is the instant that setMJD(day, seconds) makes of it, for any seconds:
  // the UTC date day + seconds/86400, except that seconds 86400 to 86401 of
  // a day that ends with a leap second are that second (23:59:60). Seconds
  // outside 0 to 86400 that are no leap second are taken with a warning that
  // names the line and the instant (the first 20 lines of each kind, then a
  // count): 86400 to 86401 the next day's first second, 86401 and on a later
  // day's (on a day that ends with a leap second too: 86401.5 is the next
  // day's 00:00:01.500), below 0 an earlier day's.
  ObservationFileRead readData(const std::string& fileName, bool newData, int nHeader,
                               const ObservationSpan* span = nullptr);

  // Writes the record as an observation data file (five header lines, then
  // one line per epoch in file units); the record is not changed. A record
  // without data prints a warning and writes no file (Nothing). The file is
  // written whole beside its name and put in place once complete; one that
  // cannot be written leaves the earlier file, or none, and prints a line
  // naming it (Failed). The folder must exist.
  ProductOutcome saveData(const std::string& fileName) const;

  // Sets Npe from obsType; an unknown code prints a warning and keeps Npe.
  void getNpe();

  // Converts data in place from file units to canonical units (and back).
  void data_SI2normal();
  void data_normal2SI();

  // Prints the record's number, name and ends.
  void access_show() const;
};

}  // namespace astro

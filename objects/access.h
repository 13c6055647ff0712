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
  // appends. An empty file (no lines after the header) prints a warning and
  // leaves the record unchanged; a data line that is short or not numeric is
  // skipped with a message naming the file and the line number.
  void readData(const std::string& fileName, bool newData, int nHeader);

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

// objects/satellites.h
// An Earth satellite: its initial epoch and state, force-model switches and
// parameters, the name of the propagator that generates its ephemeris, and
// the ephemeris itself (states in the satellite's element form, canonical
// units: Earth radii, velocity units, radians).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/matrix.h"
#include "objects/output_files.h"
#include "time_frames/time.h"

namespace astro {

// One ephemeris point.
struct TYPE_EPHEMERIS {
  TYPE_T epoch;
  std::array<double, 6> state{};
};

struct TYPE_SATELLITE {
  int id = 0;
  std::string name;               // at most 100 characters, no trailing blanks
  // False for a list record that could not be used: it keeps its place (so
  // later satellites keep their numbers) but is never predicted or fitted.
  bool usable = true;
  TYPE_T epoch;                   // initial epoch
  std::array<double, 6> state{};  // initial state in the eleType form
  double PAR_CD = 2.2;
  double PAR_DRAG_AREA_MASS = 0.02;  // m^2/kg
  double PAR_F107 = 130.0;
  double PAR_AP = 15.0;
  double PAR_SRP_REFLECTIVITY = 0.0;
  double PAR_SRP_AREA_MASS = 0.02;  // m^2/kg
  int gravityDegree = 2;
  // Force switches (1 on, anything else off).
  int FORCE_TESSERAL = 0;
  int FORCE_MOON = 0;
  int FORCE_MOON_TIDE = 0;
  int FORCE_SUN = 0;
  int FORCE_SUN_TIDE = 0;
  int FORCE_SRP = 0;
  int FORCE_DRAG = 0;
  int FORCE_POST_NEWTON = 0;
  int eleType = 3;  // ELE_KEPLER 1, ELE_CARTESIAN 2, ELE_NONSINGULAR1 3, ELE_NONSINGULAR2 4
  std::vector<TYPE_EPHEMERIS> ephemeris;
  int nEph_ = 0;
  std::string propagator = "numerical";  // "numerical", "two-body" or "SGP4"; at most 10 characters
  // The ephemeris epochs placed on the uniform scale when the ephemeris is
  // made, for the lookups.
  UniformEpochs ephemerisOnUniformScale;

  // Optional arguments of sat_init: only those set are stored.
  struct InitArgs {
    std::optional<int> id;
    std::optional<std::string> name;
    std::optional<int> eleType;
    std::optional<std::string> propagator;
    // PAR_CD, PAR_DRAG_AREA_MASS, PAR_F107, PAR_AP, PAR_SRP_REFLECTIVITY,
    // PAR_SRP_AREA_MASS.
    std::array<std::optional<double>, 6> par;
    std::optional<int> gravityDegree;
    std::optional<std::array<int, 8>> switches;  // in the order of the fields above
  };

  // Sets the satellite from Keplerian elements in file units (a in km,
  // angles in degrees) at the epoch: stores the given options, then the
  // elements in canonical units in the eleType form (1 Keplerian, 2 position
  // and velocity, 3 and 4 nonsingular of the first and second kind). Another
  // eleType prints " >_< warning@sat_init" and "unaccepted eleType, eleType
  // = " and keeps the previous state. The ephemeris is always released.
  void sat_init(const TYPE_T& initialEpoch, const std::array<double, 6>& keplerKmDeg,
                const InitArgs& args = InitArgs());

  // Fills the ephemeris at the epochs by the propagator: "numerical"
  // (step by step with numericalPrediction in nonsingular elements),
  // "two-body" (Kepler motion), "SGP4" (prints "unfinished part!
  // @generateEphemerisSGP4" and keeps the ephemeris); any other name does
  // nothing. A Cartesian satellite's point at its own epoch is its state
  // itself; the others come from the elements of that state, whose node and
  // perigee reproduce it at every inclination (equatorial ones included).
  void generateEphemeris(const std::vector<TYPE_T>& epochs);

  // Writes the ephemeris to a text file, one line per point (day, seconds,
  // six values), in the form: 1 Keplerian (km, degrees), 2 inertial position
  // and velocity (km, km/s), 3 nonsingular of the first kind (km, degrees).
  // Keplerian satellites write forms 1 and 2, first-kind nonsingular ones
  // forms 1 to 3. Without points it prints a warning and touches no file. A
  // form or element type without a writer prints "unfinishedd part!" or
  // "unfinished part!", opens no file and keeps the ephemeris (Nothing).
  // The file is written whole beside its name and put in place once
  // complete; its folder is made when missing. A file that cannot be written
  // (a full disk, a file-size limit) leaves the earlier file, or none, prints
  // a line naming it and keeps the ephemeris (Failed). After a written file
  // the ephemeris is released when release is true.
  ProductOutcome saveEphemeris(int form, const std::string& fileName, bool release = true);

  // Replaces the ephemeris by the points of a Cartesian ephemeris file (day,
  // seconds, x y z in km, vx vy vz in km/s per line, more numbers ignored);
  // eleType becomes 2. A missing or empty file gives an empty ephemeris. A
  // line with fewer than eight finite numbers, or epochs that do not run
  // strictly one way, print a line naming the file and the line and leave the
  // satellite unchanged (false).
  bool readEphemeris(const std::string& fileName);

  // Replaces the ephemeris by n rows of the table (columns: day, seconds,
  // six state values in canonical units); each epoch is UTC.
  void setEphemeris(int newEleType, int n, const Matrix& table);

  // The state at t in the eleType form, interpolated in the ephemeris
  // (angles unwrapped across 2 pi). An unprepared satellite, an ephemeris of
  // fewer than 2 points or a time outside it prints two lines and stops the
  // process with status 1.
  std::array<double, 6> getPV(const TYPE_T& t) const;

  // getPV converted to inertial position and velocity (canonical units).
  std::array<double, 6> getPVCartesian(const TYPE_T& t) const;

  // getPVCartesian that also answers just outside the ephemeris: a time
  // before its first point or after its last by at most a quarter of the end
  // interval takes the end interval's polynomial (the emission time of light
  // that reaches an observer at the first epoch lies a fraction of a second
  // before it). Farther out it stops as getPV does.
  std::array<double, 6> getPVCartesianExtended(const TYPE_T& t) const;

  // True when the ephemeris holds at least 2 points and t lies inside it.
  bool covers(const TYPE_T& t) const;

  // The eight force switches in field order.
  std::array<int, 8> forceSwitches() const;

  // Prints the satellite report.
  void sat_show() const;

 private:
  // Places the ephemeris epochs (ephemerisOnUniformScale).
  void placeEphemeris();
  // getPV whose ends reach endSlack of the end interval beyond the ephemeris.
  std::array<double, 6> lookUp(const TYPE_T& t, double endSlack) const;
  // A state in the eleType form as inertial position and velocity.
  std::array<double, 6> cartesianOf(const std::array<double, 6>& elements) const;
};

}  // namespace astro

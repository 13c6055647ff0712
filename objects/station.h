// objects/station.h
// A ground station: a named point fixed on the rotating Earth, given by
// geodetic longitude, latitude (degrees) and altitude (metres), with its
// Earth-fixed position in Earth radii and, once prepared, its inertial (J2000)
// positions and velocities at the epochs of a time series.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "objects/earth_rotations.h"
#include "time_frames/time.h"

namespace astro {

// Ellipsoid of the station coordinates.
constexpr double kStationEquatorialRadiusM = 6378136.3;
constexpr double kStationEccentricitySquared = 0.006694398107902882;
constexpr double kStationOneMinusEccentricitySquared = 0.9933056018920972;
constexpr double kMetresToEarthRadii = 1.5678561149594748e-7;
constexpr double kEarthRadiiToMetres = 6378136.3;

struct TYPE_STATION {
  int id = 0;
  std::string name;                 // at most 100 characters, no trailing blanks
  // False for a list record that could not be used: it keeps its place (so
  // later stations keep their numbers) but is never tabulated or observed from.
  bool usable = true;
  double lon = 0.0;                 // degrees, east positive
  double lat = 0.0;                 // degrees, geodetic
  double alt = 0.0;                 // metres above the ellipsoid
  std::array<double, 3> posECEF{};  // Earth radii
  TYPE_TIMESERIES ts;               // the series of the last generateEph
  // Row i: inertial position (Earth radii) and velocity (velocity units) at
  // epoch i of ts. Empty: not prepared.
  std::vector<std::array<double, 6>> eph;
  // The epochs of ts placed on the uniform scale by generateEph, for the
  // lookups.
  UniformEpochs tsOnUniformScale;

  // Stores the given values (the name cut to 100 characters); when lon, lat
  // and alt are all given, computes posECEF.
  void station_init(std::optional<int> id = std::nullopt,
                    std::optional<std::string> name = std::nullopt,
                    std::optional<double> lon = std::nullopt,
                    std::optional<double> lat = std::nullopt,
                    std::optional<double> alt = std::nullopt);

  // Tabulates the inertial position and velocity at every epoch of the
  // series (Earth-fixed position with zero velocity through the
  // Earth-fixed to J2000 chain). A station without position (posECEF all 0)
  // prints "Error @subroutine generateEph" and "station's position is
  // unknown.", releases any earlier table and returns false.
  bool generateEph(const TYPE_TIMESERIES& series);
  // The same with the Earth's rotation already resolved for the series (the
  // rotations of another series are not used).
  bool generateEph(const TYPE_TIMESERIES& series, const EarthRotations& rotations);

  // posECEF from lon, lat, alt.
  void station_geodeticToECEF();

  // lon, lat (degrees) and alt (metres) from posECEF.
  void station_ECEFToGeodetic();

  // Inertial position and velocity at t (canonical units) from the table.
  // An unprepared station, a table of fewer than 2 epochs or a time outside
  // the table prints two lines and stops the process with status 1.
  std::array<double, 6> station_getPV(const TYPE_T& t) const;

  // True when the table holds at least 2 epochs and t lies inside it.
  bool station_covers(const TYPE_T& t) const;

  // Prints the station report.
  void station_show() const;
};

// Earth-fixed position (metres) to geodetic longitude and latitude (radians)
// and height (metres), by iteration. The origin prints "Invalid input in
// Geodetic constructor" and gives 0, 0, -6378136.3; a position that is not
// finite gives NaN.
void Geodetic(const std::array<double, 3>& position, double& lon, double& lat, double& height);

}  // namespace astro

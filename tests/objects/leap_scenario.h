// A scenario across the leap second at the end of 2016-12-31 (and the same
// geometry one day later) from the independent observations of
// scripts/make_leap_samples.py: one satellite in the central field, observed
// in azimuth and elevation from four stations over 12 h of UTC.
#pragma once

#include <array>
#include <fstream>
#include <string>
#include <vector>

#include "core/units.h"
#include "objects/access_simulation.h"
#include "objects/satellitescenario.h"
#include "orbit/two_body.h"
#include "time_frames/eop.h"

namespace astro_test {

// The Earth-orientation rows of the C04 series around the leap second (the
// packaged table begins on 2017-01-01) and the packaged leap-second table.
inline const char* const kLeapEopFixture = "tests/data/leap/eop_2016_leap.txt";

inline void loadLeapTables() {
  astro::resetEop();
  astro::eint(kLeapEopFixture, "KALDO/files/leap.txt");
}

struct LeapStation {
  std::string name;
  double lon, lat, alt;
};

// What the generator wrote beside the observation files of a case.
struct LeapCase {
  std::string name;  // od_leap or od_dayafter
  std::vector<LeapStation> stations;
  double startDay = 0.0, startSec = 0.0;
  std::array<double, 6> stateKm{};       // J2000 position (km) and velocity (km/s)
  std::array<double, 6> keplerKmDeg{};  // a (km), e, i, node, perigee, mean anomaly (deg)

  std::string observationFile(const LeapStation& station) const {
    return "tests/data/leap/" + name + "_" + station.name + ".txt";
  }
};

inline LeapCase readLeapCase(const std::string& name) {
  LeapCase c;
  c.name = name;
  std::ifstream in("tests/data/leap/" + name + "_truth.txt");
  std::string comment;
  std::getline(in, comment);
  for (int k = 0; k < 4; ++k) {
    LeapStation s;
    in >> s.name >> s.lon >> s.lat >> s.alt;
    c.stations.push_back(s);
  }
  in >> c.startDay >> c.startSec;
  for (double& value : c.stateKm) in >> value;
  for (double& value : c.keplerKmDeg) in >> value;
  return c;
}

// The case in ss(): 12 h at 60 s from the start, the satellite from the
// elements given (numerical, central field only), the four stations
// tabulated over the series, and one azimuth/elevation access from each.
inline void buildLeapScenario(const LeapCase& c, const std::array<double, 6>& keplerKmDeg) {
  using namespace astro;
  resetSatelliteScenario();
  TYPE_SATELLITESCENARIO& s = ss();
  s.eleType = ELE_NONSINGULAR1;
  TYPE_T start;
  start.setMJD(c.startDay, c.startSec);
  s.ts.createSeries(start, 60.0, 721);
  s.satelliteScenario_addSatellite(1);
  TYPE_SATELLITE::InitArgs args;
  args.id = 1;
  args.name = "LEO";
  args.eleType = ELE_NONSINGULAR1;
  args.propagator = "numerical";
  args.gravityDegree = 1;
  s.sat[0].sat_init(start, keplerKmDeg, args);
  const int n = static_cast<int>(c.stations.size());
  s.satelliteScenario_addStation(n);
  s.satelliteScenario_addAccess(n);
  for (int k = 0; k < n; ++k) {
    const LeapStation& station = c.stations[static_cast<std::size_t>(k)];
    s.sta[static_cast<std::size_t>(k)].station_init(k + 1, station.name, station.lon, station.lat,
                                                    station.alt);
    TYPE_ACCESS::InitArgs access;
    access.id = k + 1;
    access.name = "LEO_" + station.name;
    access.obsType = OBS_AZIMUTH_ELEVATION;
    access.fromType = OBJ_SATELLITE;
    access.fromIndex = 1;
    access.toType = OBJ_STATION;
    access.toIndex = k + 1;
    s.acc[static_cast<std::size_t>(k)].access_init(access);
  }
  s.satelliteScenario_stationEph();
}

}  // namespace astro_test

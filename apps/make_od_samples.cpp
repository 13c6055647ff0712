// apps/make_od_samples.cpp
// Writes the sample observation files of the batch orbit determination:
// loads the sample scenario, moves the initial states of the estimated
// satellites (LEO-DRAG and MEO-NAV) to their "true" orbits, a few kilometres
// from the states listed in files/input/object_satellites.txt, predicts,
// simulates the accesses with the visibility tests on, adds Gaussian noise
// from a fixed seed (1 arc-second on angles, 5 m on ranges, 2 mm/s on range
// rates, 5 m and 5 mm/s on navigation positions and velocities) and writes
// each access used by files/input/setting_orbitDetermination.txt to
// files/input/obsData_<access name>.txt, and the true initial states to
// files/input/obsData_truth.txt. Run from the top of the clone:
//   build/bin/make_od_samples
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "core/textio.h"
#include "core/units.h"
#include "objects/satellitescenario.h"
#include "orbit/two_body.h"

namespace {

using namespace astro;

// A reproducible normal deviate: splitmix64 and the Box-Muller transform,
// the same on every platform.
class Noise {
 public:
  explicit Noise(std::uint64_t seed) : state_(seed) {}
  double uniform() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    return (static_cast<double>(z >> 11) + 0.5) / 9007199254740992.0;
  }
  double normal() {
    const double u1 = uniform();
    const double u2 = uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(TWO_PI * u2);
  }

 private:
  std::uint64_t state_;
};

// Standard deviation (canonical units) of value column of the type.
double deviation(int obsType, int column) {
  const double arcsec = DEG_TO_RAD / 3600.0;
  const double metre = 1e-3 * KM_TO_DU;
  const double mmPerSecond = 1e-6 * KMS_TO_VU;
  switch (obsType) {
    case OBS_ALPHA_DELTA:
    case OBS_AZIMUTH_ELEVATION:
      return arcsec;
    case OBS_RADAR:
      return column < 2 ? arcsec : (column == 2 ? 5.0 * metre : 2.0 * mmPerSecond);
    case OBS_RANGE_ONLY:
      return 5.0 * metre;
    case OBS_RANGE_RANGE_RATE:
      return column == 0 ? 5.0 * metre : 2.0 * mmPerSecond;
    case OBS_GNSS:
      return column < 3 ? 5.0 * metre : 5.0 * mmPerSecond;
    case OBS_POSITION_ONLY:
      return 5.0 * metre;
    default:
      return 0.0;
  }
}

}  // namespace

int main() {
  TYPE_SATELLITESCENARIO& scenario = ss();
  scenario.satelliteScenario_init("files/input/object_satelliteScenario.txt");
  scenario.addSatFromFile("files/input/object_satellites.txt");
  scenario.addStaFromFile("files/input/object_stations.txt");
  scenario.addAccFromFile("files/input/object_accesses.txt");

  // The true orbits: a-priori Keplerian elements (km, degrees) plus offsets.
  struct Offset {
    int satellite;
    double elements[6];  // a km, e, i, RAAN, argument of perigee, mean anomaly (degrees)
  };
  const Offset offsets[] = {{1, {1.5, 0.0002, 0.01, -0.02, 0.0, 0.04}},
                            {2, {-3.0, 0.0003, -0.01, 0.015, 0.0, -0.02}}};
  std::ofstream truth("files/input/obsData_truth.txt");
  truth << "True initial states of the sample observation files: satellite number, name,\n"
           "then a (km), i (deg), RAAN (deg), e cos w, e sin w, w + M (deg) at the scenario start.\n";
  for (const Offset& offset : offsets) {
    TYPE_SATELLITE& s = scenario.sat[static_cast<std::size_t>(offset.satellite - 1)];
    double kepler[6];
    nonsingular1ToKepler(s.state.data(), kepler);
    double shift[6];
    normalizeKepler(offset.elements, shift);
    shift[1] = offset.elements[1];
    for (int k = 0; k < 6; ++k) kepler[k] += shift[k];
    keplerToNonsingular1(kepler, s.state.data());
    truth << formatRecord("(I3,2X,A10,F16.6,2F14.8,2F14.10,F14.8)",
                          {offset.satellite, s.name, s.state[0] * DU, s.state[1] * RAD_TO_DEG,
                           s.state[2] * RAD_TO_DEG, s.state[3], s.state[4],
                           s.state[5] * RAD_TO_DEG})
          << '\n';
  }
  std::vector<int> all;
  for (int k = 1; k <= scenario.nSat; ++k) all.push_back(k);
  scenario.satelliteScenario_orbitPrediction(scenario.nSat, all, false);
  scenario.simulateObservation();

  Noise noise(20210601);
  const int used[] = {1, 2, 3, 4, 7};
  for (int a : used) {
    TYPE_ACCESS& access = scenario.acc[static_cast<std::size_t>(a - 1)];
    for (int i = 0; i < access.data.rows; ++i)
      for (int j = 0; j < access.data.cols; ++j)
        access.data(i, j) += deviation(access.obsType, j) * noise.normal();
    // Angles back into their ranges after the noise.
    if (access.obsType == OBS_ALPHA_DELTA || access.obsType == OBS_AZIMUTH_ELEVATION ||
        access.obsType == OBS_RADAR)
      for (int i = 0; i < access.data.rows; ++i)
        access.data(i, 0) = access.data(i, 0) - TWO_PI * std::floor(access.data(i, 0) / TWO_PI);
    const std::string file = "files/input/obsData_" + access.name + ".txt";
    if (access.saveData(file) == ProductOutcome::Failed) return 1;
    std::cout << file << ": " << access.nData << " epochs\n";
  }
  return 0;
}

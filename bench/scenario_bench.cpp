// The sample scenario of files/input/ (run from the source root): orbit
// prediction of its satellites in satellite-days per second, and the
// observation simulation of its accesses in observation epochs per second
// (every epoch of every access tested, kept or not).
#include <benchmark/benchmark.h>

#include <sstream>
#include <vector>

#include "core/textio.h"
#include "objects/satellitescenario.h"

namespace {

void loadSample() {
  astro::TYPE_SATELLITESCENARIO& scenario = astro::ss();
  if (scenario.nSat > 0) return;
  scenario.satelliteScenario_init("files/input/object_satelliteScenario.txt");
  scenario.addSatFromFile("files/input/object_satellites.txt");
  scenario.addStaFromFile("files/input/object_stations.txt");
  scenario.addAccFromFile("files/input/object_accesses.txt");
}

std::vector<int> allSatellites() {
  std::vector<int> list;
  for (int k = 1; k <= astro::ss().nSat; ++k) list.push_back(k);
  return list;
}

void BM_ScenarioPrediction(benchmark::State& state) {
  std::ostringstream sink;
  astro::setConsole(&sink);
  loadSample();
  astro::TYPE_SATELLITESCENARIO& scenario = astro::ss();
  const std::vector<int> list = allSatellites();
  for (auto _ : state) {
    scenario.satelliteScenario_orbitPrediction(scenario.nSat, list);
    sink.str("");
  }
  astro::setConsole(nullptr);
  const double days = scenario.ts.spanDays * scenario.nSat;
  state.counters["satellite_days_per_second"] =
      benchmark::Counter(days, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ScenarioSimulation(benchmark::State& state) {
  std::ostringstream sink;
  astro::setConsole(&sink);
  loadSample();
  astro::TYPE_SATELLITESCENARIO& scenario = astro::ss();
  if (scenario.sat.front().nEph_ == 0)
    scenario.satelliteScenario_orbitPrediction(scenario.nSat, allSatellites());
  for (auto _ : state) {
    scenario.simulateObservation();
    sink.str("");
  }
  astro::setConsole(nullptr);
  const double epochs = static_cast<double>(scenario.ts.nEpoch) * scenario.nAcc;
  state.counters["observation_epochs_per_second"] =
      benchmark::Counter(epochs, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_ScenarioPrediction)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScenarioSimulation)->Unit(benchmark::kMillisecond);

}  // namespace

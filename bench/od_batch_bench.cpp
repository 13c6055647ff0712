// Cost of the sample batch orbit determination (run from the source root):
// the sample scenario and its settings file are loaded and the observation
// files read outside the timing; each timed run fits the estimated
// satellites from their listed a-priori states. Reported: the iterations of
// the fit, the observation epochs processed per second (epochs of the used
// accesses times iterations) and the wall time of one run. The argument is
// editFactor (6, the default; 0 judges nothing). The dense run takes the
// sample's scenario over a series of 10,001 epochs (8.64 s) and the
// observations of its listed accesses simulated over it from the listed
// orbits (the navigation receiver sees all 10,001 epochs, the stations
// their passes), the a-priori orbits moved by 1 km in the semi-major axis.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/textio.h"
#include "core/units.h"
#include "objects/access_simulation.h"
#include "objects/satellitescenario.h"
#include "od/orbit_determination.h"

namespace {

using namespace astro;

int loggedIterations() {
  std::ifstream in(batchLogFileName());
  std::string line;
  int count = -1;
  while (std::getline(in, line))
    if (line.rfind("> iteration", 0) == 0) ++count;
  return count;
}

void batchRun(benchmark::State& state, bool dense) {
  std::ostringstream quiet;
  setConsole(&quiet);
  int iterations = 0;
  long observations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    resetSatelliteScenario();
    resetODs1();
    resetOdResidual();
    TYPE_SATELLITESCENARIO& scenario = ss();
    scenario.satelliteScenario_init("files/input/object_satelliteScenario.txt");
    scenario.addSatFromFile("files/input/object_satellites.txt");
    scenario.addStaFromFile("files/input/object_stations.txt");
    scenario.addAccFromFile("files/input/object_accesses.txt");
    TYPE_ODSCENARIO& od = ODs1();
    od.initializeFromFileOD("files/input/setting_orbitDetermination.txt");
    od.editFactor = static_cast<double>(state.range(0));
    if (dense) {
      const TYPE_T start = scenario.ts.tStart;
      scenario.ts.createSeries(start, 8.64, 10001);
      std::vector<int> all;
      for (int n = 1; n <= static_cast<int>(scenario.sat.size()); ++n) all.push_back(n);
      scenario.satelliteScenario_orbitPrediction(static_cast<int>(all.size()), all, false);
      for (int k = 0; k < od.nAccess; ++k) {
        TYPE_ACCESS& access =
            scenario.acc[static_cast<std::size_t>(od.accessNO[static_cast<std::size_t>(k)] - 1)];
        calObsData(access, scenario.ts, false, scenario.sat, scenario.sta);
      }
      for (int g = 0; g < od.nGroup; ++g)
        od.X[static_cast<std::size_t>(od.group[static_cast<std::size_t>(g)].idx[0] - 1)] += 1.0 / DU;
    } else {
      od.readObsData_OD();
    }
    long epochs = 0;
    for (int k = 0; k < od.nAccess; ++k)
      epochs += scenario.acc[static_cast<std::size_t>(od.accessNO[static_cast<std::size_t>(k)] - 1)].nData;
    quiet.str("");
    state.ResumeTiming();
    if (!od.orbitDetermination()) state.SkipWithError("the batch run failed");
    state.PauseTiming();
    iterations = loggedIterations();
    observations += epochs * iterations;
    state.ResumeTiming();
  }
  setConsole(nullptr);
  state.counters["iterations"] = iterations;
  state.counters["observations_per_second"] =
      benchmark::Counter(static_cast<double>(observations), benchmark::Counter::kIsRate);
}
void BM_SampleBatchRun(benchmark::State& state) { batchRun(state, false); }
void BM_DenseBatchRun(benchmark::State& state) { batchRun(state, true); }
BENCHMARK(BM_SampleBatchRun)->Arg(6)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DenseBatchRun)->Arg(6)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

// Cost of the sample batch orbit determination (run from the source root):
// the sample scenario and its settings file are loaded and the observation
// files read outside the timing; each timed run fits the estimated
// satellites from their listed a-priori states. Reported: the iterations of
// the fit, the observation epochs processed per second (epochs of the used
// accesses times iterations) and the wall time of one run.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/textio.h"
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

void BM_SampleBatchRun(benchmark::State& state) {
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
    od.readObsData_OD();
    long epochs = 0;
    for (int k = 0; k < od.nAccess; ++k)
      epochs += scenario.acc[static_cast<std::size_t>(od.accessNO[static_cast<std::size_t>(k)] - 1)].nData;
    quiet.str("");
    state.ResumeTiming();
    if (!od.orbitDetermination()) state.SkipWithError("the sample batch run failed");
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
BENCHMARK(BM_SampleBatchRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

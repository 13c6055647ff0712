// A whole main_iod process on the shipped 40-observation azimuth/elevation
// sample beside the same binary printing its usage text only, paired run by
// run so that both see the same machine load. Reports the wall time of each
// (milliseconds) and their ratio. Run from the source root (the runs link
// KALDO/ from there); main_iod is taken from the benchmark's build folder,
// or from the environment variable ASTRO_MAIN_IOD.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Runs the program with its output to /dev/null; wall seconds.
double timedRun(const std::string& program, std::vector<std::string> arguments,
                const fs::path& folder) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const fs::path home = fs::current_path();
  fs::current_path(folder);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  int status = 0;
  if (spawned == 0) waitpid(pid, &status, 0);
  const auto end = std::chrono::steady_clock::now();
  fs::current_path(home);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? std::chrono::duration<double>(end - start).count() : -1.0;
}

void BM_MainIodSampleAgainstUsageOnly(benchmark::State& state) {
  // ASTRO_MAIN_IOD names another build of the program to time the same way.
  const char* other = std::getenv("ASTRO_MAIN_IOD");
  const std::string program = other != nullptr ? other : ASTRO_BINARY_DIR "/bin/main_iod";
  const fs::path folder =
      fs::temp_directory_path() / ("main_iod_bench_" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::create_directory_symlink(fs::current_path() / "KALDO", folder / "KALDO");
  fs::copy_file("files/input/sample_ah.txt", folder / "sample_ah.txt");
  const std::vector<std::string> sample = {"116.0", "40.0", "50.0", "AH", "sample_ah.txt"};
  timedRun(program, sample, folder);  // the file cache warmed
  double sampleSeconds = 0.0, usageSeconds = 0.0;
  for (auto _ : state) {
    const double run = timedRun(program, sample, folder);
    const double usage = timedRun(program, {}, folder);
    if (run < 0.0 || usage < 0.0) state.SkipWithError("main_iod could not be started");
    sampleSeconds += run;
    usageSeconds += usage;
  }
  fs::remove_all(folder);
  const double runs = static_cast<double>(state.iterations());
  state.counters["sample_ms"] = 1e3 * sampleSeconds / runs;
  state.counters["usage_ms"] = 1e3 * usageSeconds / runs;
  state.counters["ratio"] = usageSeconds > 0.0 ? sampleSeconds / usageSeconds : 0.0;
}
BENCHMARK(BM_MainIodSampleAgainstUsageOnly)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace

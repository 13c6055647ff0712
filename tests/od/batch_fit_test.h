// tests/od/batch_fit_test.h
// What the tests of whole batch fits on scenario folders share: a scratch
// folder per test (the fit's log there), the console captured, every state
// of the fit reset before and after, and copies of a scenario folder whose
// observation rows a test may change.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "core/errorheap.h"
#include "core/free_format.h"
#include "objects/access_simulation.h"
#include "objects/residual.h"
#include "objects/satellitescenario.h"
#include "od/orbit_determination.h"
#include "od/residual_editing.h"
#include "orbit/atmosphere.h"

namespace astro {

inline std::string readText(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The end of a console text, where a run says why it ended.
inline std::string endOf(const std::string& text) {
  return text.substr(text.size() > 3000 ? text.size() - 3000 : 0);
}

// Normal draws (a fixed generator: sums of twelve uniform values).
inline std::vector<double> draws(int n, unsigned seed) {
  std::uint64_t state = 0x9e3779b97f4a7c15ull * (seed + 1u);
  std::vector<double> values;
  for (int i = 0; i < n; ++i) {
    double sum = -6.0;
    for (int k = 0; k < 12; ++k) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      sum += static_cast<double>(state >> 11) / 9007199254740992.0;
    }
    values.push_back(sum);
  }
  return values;
}

// An access of a fit of a straight line (two parameters: offset and slope
// over the epochs): every value has the row (1, t); noise of sigma, value
// column of the type's rows offset by offset (canonical units).
inline AccessFit lineAccess(int obsType, int columns, int column, int n, double sigma,
                            double offset, unsigned seed) {
  AccessFit fit;
  fit.obsType = obsType;
  const std::vector<double> noise = draws(columns * n, seed);
  for (int i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / static_cast<double>(n - 1);
    SparseRows rows;
    rows.m = columns;
    rows.columns = {0, 1};
    for (int j = 0; j < columns; ++j) {
      rows.values.push_back(1.0);
      rows.values.push_back(t);
      fit.residuals.push_back((j == column ? offset : 0.0) +
                              sigma * noise[static_cast<std::size_t>(columns * i + j)]);
    }
    fit.rows.push_back(rows);
    fit.firstFactor.push_back(1.0);
    fit.epochRows.push_back(i);
  }
  return fit;
}

// Changes the numbers of one data row (from 0, counted per file: the rows
// of at least three numbers and nothing else) of an observation file;
// whether the row is written again from them.
using RowChange =
    std::function<bool(const std::string& file, int row, std::vector<double>& values)>;

class BatchFitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setConsole(&out);
    resetAll();
    // Short: the settings hold file names of at most 100 characters.
    static int count = 0;
    scratch = std::filesystem::temp_directory_path() /
              ("astro_od_batch_" + std::to_string(::getpid()) + "_" + std::to_string(++count));
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directories(scratch);
    logFile = (scratch / "log_batchOD.txt").string();
    batchLogFileName() = logFile;
  }
  void TearDown() override {
    setConsole(nullptr);
    batchLogFileName() = kBatchLogFile;
    resetAll();
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
  }
  static void resetAll() {
    resetSatelliteScenario();
    resetODs1();
    resetOdResidual();
    resetAtmosphere();
    resetErrorHeap();
    resetAccessSwitches();
  }

  // The folder's scenario in ss() and the set-up of settingsFile (the
  // folder's own when empty) in ODs1(); whether the set-up was taken.
  static bool loadScenario(const std::string& folder, const std::string& settingsFile = "") {
    resetAll();
    TYPE_SATELLITESCENARIO& scenario = ss();
    scenario.satelliteScenario_init(folder + "/object_satelliteScenario.txt");
    scenario.addSatFromFile(folder + "/object_satellites.txt");
    scenario.addStaFromFile(folder + "/object_stations.txt");
    scenario.addAccFromFile(folder + "/object_accesses.txt");
    return ODs1().initializeFromFileOD(
        settingsFile.empty() ? folder + "/setting_orbitDetermination.txt" : settingsFile);
  }

  // Loads the folder's scenario, reads its observations and fits them, the
  // console holding the fit's text alone; whether the fit gave an estimate.
  bool fitScenario(const std::string& folder) {
    if (!loadScenario(folder)) return false;
    TYPE_ODSCENARIO& od = ODs1();
    EXPECT_EQ(od.readObsData_OD(), 0) << out.str();
    out.str("");
    return od.orbitDetermination();
  }

  // A copy of the folder's scenario under the scratch folder (name: the
  // folder's own by default) whose settings name the copied files; change
  // may change the data rows of each observation file (not the truth).
  std::string copyScenario(const std::string& folder, const RowChange& change = {},
                           const std::string& name = "") {
    namespace fs = std::filesystem;
    const fs::path target = scratch / (name.empty() ? fs::path(folder).filename().string() : name);
    fs::create_directories(target);
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string file = entry.path().filename().string();
      if (file.rfind("object_", 0) != 0 && file.rfind("obsData_", 0) != 0) continue;
      if (!change || file.rfind("obsData_", 0) != 0 || file == "obsData_truth.txt") {
        fs::copy_file(entry.path(), target / file, fs::copy_options::overwrite_existing);
        continue;
      }
      std::istringstream in(readText(entry.path().string()));
      std::ostringstream text;
      int row = 0;
      for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::vector<double> values;
        for (double value; fields >> value;) values.push_back(value);
        if (fields.eof() && values.size() >= 3 && change(file, row++, values)) {
          line.clear();
          for (double value : values) line += "  " + freeFormat({value}).substr(1);
        }
        text << line << '\n';
      }
      std::ofstream(target / file) << text.str();
    }
    std::string settings = readText(folder + "/setting_orbitDetermination.txt");
    for (std::size_t at; (at = settings.find(folder + "/")) != std::string::npos;)
      settings.replace(at, folder.size(), target.string());
    std::ofstream(target / "setting_orbitDetermination.txt") << settings;
    return target.string();
  }

  // Per access of the run (from 0), the rows (from 1) out of the final fit.
  std::vector<std::vector<int>> outOfTheFinalFit() const {
    const TYPE_ODSCENARIO& od = ODs1();
    std::vector<std::vector<int>> out(static_cast<std::size_t>(od.nAccess));
    for (int k = 0; k < od.nAccess; ++k) {
      const TYPE_ACCESS& access =
          ss().acc[static_cast<std::size_t>(od.accessNO[static_cast<std::size_t>(k)] - 1)];
      const TYPE_ACC& record = odResidual().acc[static_cast<std::size_t>(k)];
      std::vector<char> in(access.time.size() + 1, 0);
      for (int s = 0; s < record.nSel; ++s)
        in[static_cast<std::size_t>(record.sel[static_cast<std::size_t>(s)])] = 1;
      for (std::size_t i = 1; i < in.size(); ++i)
        if (!in[i]) out[static_cast<std::size_t>(k)].push_back(static_cast<int>(i));
    }
    return out;
  }

  std::ostringstream out;
  std::filesystem::path scratch;
  std::string logFile;
};

}  // namespace astro

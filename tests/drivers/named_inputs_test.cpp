// Every reader of a named file, pointed at a folder, at a FIFO that nobody
// writes and at a device that never ends: each refuses the file, naming it,
// without reading from it and without waiting for a writer.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/errorheap.h"
#include "core/filedef.h"
#include "core/input.h"
#include "core/keywords.h"
#include "core/process.h"
#include "core/table.h"
#include "core/textfiles.h"
#include "core/textio.h"
#include "driver_fixture.h"
#include "drivers/demo_drivers.h"
#include "objects/access.h"
#include "objects/attitude.h"
#include "objects/satellites.h"
#include "objects/satellitescenario.h"
#include "od/orbit_determination.h"
#include "orbit/atmosphere.h"
#include "orbit/gravity.h"
#include "orbit/jpl_ephemeris.h"
#include "orbit/sp3.h"
#include "time_frames/eciecef.h"
#include "time_frames/eop.h"
#include "tle/tle.h"

namespace astro {
namespace {

namespace fs = std::filesystem;

// One reader: reads the named file; the words its refusal must hold; and,
// for a reader of a fixed name, the name, which is made a link to the file.
struct Reader {
  const char* what;
  std::function<void(const std::string& name)> read;
  const char* refusal;
  const char* fixedName = nullptr;
};

const std::vector<Reader>& readers() {
  static const std::vector<Reader> table = {
      {"Earth-orientation file", [](const std::string& f) { seop(f); },
       "is not a regular file"},
      {"leap-second file", [](const std::string& f) { slps(f); },
       "is not a regular file"},
      {"nutation file", [](const std::string& f) { loadNutation(f); },
       "cannot be opened"},
      {"gravity GGM03C",
       [](const std::string& f) {
         gravityState().model1File = f;
         readGGM03C(4);
       },
       "cannot be opened"},
      {"gravity GL01",
       [](const std::string& f) {
         gravityState().model2ZonalFile = f;
         readGravityModel2();
       },
       "cannot be opened"},
      {"gravity GLM1",
       [](const std::string& f) {
         gravityState().model2ZonalFile = "KALDO/files/GL01.dat";
         gravityState().model2TesseralFile = f;
         readGravityModel2();
       },
       "cannot be opened"},
      {"density table",
       [](const std::string&) {
         resetAtmosphere();  // a row left loaded by an earlier test is not read again
         atmosphereState().tableFolder = "densities/";
         load_density_row(400.0, 150.0, 10.0);
       },
       "cannot be opened", "densities/Ap=10_F10.7=150.txt"},
      {"JPL DE file",
       [](const std::string& f) {
         setJplFileName(f);
         jplEphemerisNumber();
       },
       "cannot be opened"},
      {"SP3 file (a unit opened for reading)",
       [](const std::string& f) {
         const FILE file = newInputFile(f);
         if (file.unit >= 0) {
           TYPE_SP3HEADER header;
           r3ch(header, file.unit);
         }
       },
       "is not a regular file"},
      {"TLE catalogue",
       [](const std::string& f) {
         std::vector<TYPE_TLE> records;
         TLE_readFile(10, records, f);
       },
       "TLE file not found"},
      {"TLE catalogue appended to",
       [](const std::string& f) {
         TLE_appendFile(TYPE_TLE(), f);
       },
       "TLE file not found"},
      {"observation file",
       [](const std::string& f) {
         TYPE_ACCESS access;
         access.readData(f, true, 0);
       },
       "is not a regular file"},
      {"satellite ephemeris file",
       [](const std::string& f) {
         TYPE_SATELLITE satellite;
         satellite.readEphemeris(f);
       },
       "Cannot open file"},
      {"element-set ephemeris file",
       [](const std::string& f) {
         TYPE_TLE record;
         TLE_readEph(record, f);
       },
       "is not a regular file; it is not read"},
      {"attitude file",
       [](const std::string& f) {
         TYPE_ATTITUDE attitude;
         attitude.readAtti(f);
       },
       "file not found"},
      {"scenario file",
       [](const std::string& f) {
         ss().satelliteScenario_init(f);
       },
       "is not a regular file"},
      {"satellite list", [](const std::string& f) { ss().addSatFromFile(f); },
       "is not a regular file"},
      {"station list", [](const std::string& f) { ss().addStaFromFile(f); },
       "is not a regular file"},
      {"access list", [](const std::string& f) { ss().addAccFromFile(f); },
       "is not a regular file"},
      {"batch-fit settings",
       [](const std::string& f) {
         TYPE_ODSCENARIO settings;
         settings.initializeFromFileOD(f);
       },
       "Cannot open file"},
      {"key=value file",
       [](const std::string& f) {
         TYPE_INPUT input;
         input.loadItems(f);
       },
       "Cannot open file"},
      {"keyword file",
       [](const std::string& f) {
         TYPE_KEYWORDS keywords;
         sref(keywords, std::nullopt, f);
       },
       "is not a regular file"},
      {"text table",
       [](const std::string& f) {
         TYPE_TABLE table;
         table.table_create(1, 1, {COLUMN_REAL});
         table.table_load(".txt", f);
       },
       "cannot be opened"},
      {"matrix file",
       [](const std::string& f) {
         std::vector<double> matrix;
         readMatrix(f, 1, 1, matrix);
       },
       "Cannot open file"},
      {"line count",
       [](const std::string& f) {
         int count = 0;
         get_lines_num(f, count);
       },
       "Cannot open file"},
      {"element table",
       [](const std::string& f) {
         TYPE_T epoch;
         loadElementTable(f, epoch);
       },
       "Cannot open file", "files/input/kpl0_ana.txt"},
      {"element-table scenario", [](const std::string& f) { readElementTableScenario(f); },
       "is not a regular file"},
  };
  return table;
}

// What became of one read, run in a child process: its console (with the
// error report when an error is pending), whether it ended by itself
// (returned or stopped, not killed by a limit), and whether the reader
// opened the FIFO (which a writer waiting on it then sees).
struct Outcome {
  std::string text;
  bool ended = false;
  bool fifoOpened = false;
};

Outcome readInChild(const Reader& reader, const std::string& name, const std::string& fifo) {
  const std::string report = "report.txt";
  const std::string opened = "fifo_opened";
  fs::remove(report);
  fs::remove(opened);
  const pid_t child = ::fork();
  if (child == 0) {
    // A reader that reads a device without end runs into these limits
    // instead of filling the machine.
    struct rlimit cpu {20, 20};
    ::setrlimit(RLIMIT_CPU, &cpu);
#if !defined(__SANITIZE_ADDRESS__)
    struct rlimit memory {1ul << 31, 1ul << 31};
    ::setrlimit(RLIMIT_AS, &memory);
#endif
    if (!fifo.empty()) {
      // Should the reader open the FIFO, this writer gets through, marks it
      // and leaves, so that the reader sees the end of the file.
      std::thread([fifo, opened] {
        const int writer = ::open(fifo.c_str(), O_WRONLY);
        if (writer >= 0) {
          std::ofstream(opened) << "opened";
          ::close(writer);
        }
      }).detach();
    }
    std::ostringstream console;
    setConsole(&console);
    {
      StopGuard guard;
      try {
        reader.read(name);
      } catch (const ProcessStopped&) {
      } catch (...) {
        ::_exit(3);  // out of memory, say: not a refusal
      }
    }
    if (errorPending()) reportErrors();
    std::ofstream(report) << console.str();
    ::_exit(0);
  }
  Outcome outcome;
  int status = 0;
  if (child > 0 && ::waitpid(child, &status, 0) == child)
    outcome.ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  outcome.text = TempDir::read(report);
  outcome.fifoOpened = fs::exists(opened);
  return outcome;
}

TEST_F(DriverTest, EveryReaderRefusesAFolderAFifoAndADeviceNamingIt) {
  WorkingFolder folder;
  const std::string fifo = fs::absolute("a_fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory("a_folder");
  const struct {
    const char* kind;
    std::string path;
  } kinds[] = {{"folder", fs::absolute("a_folder").string()}, {"FIFO", fifo}, {"device", "/dev/zero"}};
  for (const Reader& reader : readers()) {
    for (const auto& kind : kinds) {
      SCOPED_TRACE(std::string(reader.what) + " on a " + kind.kind + ": " + kind.path);
      std::string name = kind.path;
      if (reader.fixedName != nullptr) {
        name = reader.fixedName;
        fs::create_directories(fs::path(name).parent_path());
        fs::create_symlink(kind.path, name);
      }
      const Outcome outcome = readInChild(reader, name, kind.path == fifo ? fifo : "");
      if (reader.fixedName != nullptr) fs::remove(name);
      EXPECT_TRUE(outcome.ended) << outcome.text.substr(0, 600);
      EXPECT_FALSE(outcome.fifoOpened);
      EXPECT_NE(outcome.text.find(name), std::string::npos) << outcome.text.substr(0, 600);
      EXPECT_NE(outcome.text.find(reader.refusal), std::string::npos)
          << outcome.text.substr(0, 600);
    }
  }
}

}  // namespace
}  // namespace astro

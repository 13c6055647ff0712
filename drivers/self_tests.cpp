// drivers/self_tests.cpp
#include "drivers/self_tests.h"

#include <cstddef>
#include <vector>

#include "core/process.h"
#include "core/textio.h"
#include "core/random.h"
#include "drivers/reference_tables.h"
#include "objects/output_files.h"
#include "objects/satellites.h"
#include "objects/station.h"
#include "orbit/atmosphere.h"
#include "time_frames/time.h"
#include "tle/tle.h"
#include "core/units.h"

namespace astro {

namespace {

// The catalogue of the TLE self-test, the room kept for it and the size of
// the sample wanted.
const char* const kTleCatalogue = "files/input/tle_20240410.txt";
constexpr int kTleCatalogueRoom = 24356;
constexpr double kTleSampleSize = 2500.0;
constexpr double kTleEccentricityLimit = 0.5;

}  // namespace

void testStation() {
  TYPE_STATION station;
  station.station_init(1, "station1");
  station.lon = 90.0;
  station.lat = 30.0;
  station.alt = 90.0;
  station.station_show();
  station.station_geodeticToECEF();
  station.station_show();
  station.station_ECEFToGeodetic();
  station.station_show();
  stopProcess(kExitNormal);
}

void testRefraction() {
  const double elevation = 0.40775984489855;
  const double refracted = refraction_correction(elevation, 303.0, 0.7);
  printFree({refracted * RAD_TO_DEG});
  printFree({(refracted - elevation) * RAD_TO_DEG});
}

void testTwoBodySatellite() {
  TYPE_T epoch;
  epoch.tType = TTYPE_UTC;
  epoch.setMJD(60044.0, 0.0);
  TYPE_TIMESERIES series;
  series.createSeries(epoch, 60.0, 1441);

  TYPE_SATELLITE satellite;
  TYPE_SATELLITE::InitArgs args;
  args.id = 25544;
  args.name = "ISS";
  args.propagator = "two-body";
  args.par[0] = 2.5;    // PAR_CD
  args.par[2] = 150.0;  // PAR_F107
  satellite.sat_init(epoch, {7000.0, 0.01, 45.0, 0.0, 0.0, 0.0}, args);
  satellite.generateEphemeris(series.epochs);
  if (satellite.saveEphemeris(2, "files/output/eph.txt", true) != ProductOutcome::Written)
    stopProcess(kExitFailure);
}

void testTimeSystems() {
  TYPE_T utc;
  utc.create("date", "2023 10 01 00 00 00");
  printFree({"UTC: day = ", utc.day, ", sec = ", utc.sec});
  printFree({"UTC: " + utc.show()});

  TYPE_T tt = utc;
  tt.toTDT();
  printFree({"TDT: day = ", tt.day, ", sec = ", tt.sec});

  double week = 0.0;
  double secondsOfWeek = 0.0;
  TYPE_T beidou = utc;
  beidou.toBDST(week, secondsOfWeek);
  printFree({"BDT: day = ", beidou.day, ", sec = ", beidou.sec, ", week = ", week,
             ", sow = ", secondsOfWeek});

  TYPE_T gps = utc;
  gps.toGPST(week, secondsOfWeek);
  printFree({"GPST: day = ", gps.day, ", sec = ", gps.sec, ", week = ", week,
             ", sow = ", secondsOfWeek});
  stopProcess(kExitNormal);
}

void testTLE() {
  requireReferenceTables("testTLE");
  std::vector<TYPE_TLE> catalogue;
  const int count = TLE_readFile(kTleCatalogueRoom, catalogue, kTleCatalogue);
  if (count <= 0) {
    printFree({std::string("Error @testTLE: no element set read from ") + kTleCatalogue + "."});
    stopProcess(kExitFailure);
  }
  // The acceptance probability keeps the expected sample at 2500 objects
  // (times the share of low eccentricities) for the number actually read.
  const double acceptance = kTleSampleSize / static_cast<double>(count);
  std::vector<TYPE_TLE> selection;
  for (int i = 0; i < count; ++i) {
    const double draw = drawUniform();  // one draw for every element set
    const TYPE_TLE& record = catalogue[static_cast<std::size_t>(i)];
    if (record.eccentricity <= kTleEccentricityLimit && draw <= acceptance)
      selection.push_back(record);
  }
  const int selected = static_cast<int>(selection.size());
  printFree({selected, " objects are selected."});
  const std::string stateFile = "files/output/TLEPV0.txt";
  if (!ensureParentFolder(stateFile)) stopProcess(kExitFailure);
  // An empty sample is an empty product; a sample of which no object could
  // be written, or a product that could not be written, is no result.
  const int written = TLE_savePV0(selected, selection, TLE_FRAME_INERTIAL);
  if (written < 0 || (selected > 0 && written == 0)) {
    printFree({"Error @testTLE: no object written to " + stateFile + "."});
    stopProcess(kExitFailure);
  }
  stopProcess(kExitNormal);
}

}  // namespace astro

// drivers/self_tests.cpp
#include "drivers/self_tests.h"

#include "core/process.h"
#include "core/textio.h"
#include "objects/satellites.h"
#include "objects/station.h"
#include "orbit/atmosphere.h"
#include "time_frames/time.h"

namespace astro {

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;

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
  printFree({refracted * kDegreesPerRadian});
  printFree({(refracted - elevation) * kDegreesPerRadian});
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
  satellite.saveEphemeris(2, "files/output/eph.txt", true);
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

}  // namespace astro

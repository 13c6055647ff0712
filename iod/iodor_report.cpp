// iod/iodor_report.cpp
// The report "INITIAL ORBIT DETERMINATION RESULTS": on the console, and in a
// file with a time stamp and a compact machine-readable block.

#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>

#include "core/product_file.h"
#include "core/strings.h"
#include "core/textio.h"
#include "core/units.h"
#include "iod/iodor.h"
#include "orbit/two_body.h"
#include "time_frames/eop.h"

namespace astro {

namespace {

// The printed period is sqrt(a^3) times this factor, with a still in units of DU. So a = 1 gives
// 84.489 min, and a = 4 gives eight times that, 675.912 min. Scaling a to km first would break the
// result.
constexpr double kPeriodMinutesFactor = 84.48904943749099;

std::string rule() {
  // The parentheses in the string constructor matter: they ask for 62 copies of '='. With braces
  // the string would hold just two characters, the one with code 62 and '='.
  return freeFormat({std::string(62, '=')});
}

// " Generated on: YYYY-MM-DD at HH:MM:SS" from the local clock.
std::string timeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the caller's own struct, so no static buffer is shared with other callers of
  // the time functions.
  localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0, hence the two offsets: March 2024 is held as 124
  // and 2 and comes out as 2024 and 03. tm_mday already starts at 1.
  const std::string date = formatI(local.tm_year + 1900, 4, 4) + "-" +
                           formatI(local.tm_mon + 1, 2, 2) + "-" + formatI(local.tm_mday, 2, 2);
  const std::string clock = formatI(local.tm_hour, 2, 2) + ":" + formatI(local.tm_min, 2, 2) + ":" +
                            formatI(local.tm_sec, 2, 2);
  return formatRecord("(A,A,A,A)", {" Generated on: ", date, " at ", clock});
}

// Expects a, e, i, RAAN, argument of perigee and mean anomaly in that order, a in units of DU and
// the angles in radians. Conversion to km and degrees is done only in the printed text, so the
// caller can go on calculating with the same array.
void keplerBlock(std::vector<std::string>& lines, const std::string& heading,
                 const std::array<double, 6>& kep) {
  lines.push_back(freeFormat({}));
  lines.push_back(freeFormat({heading}));
  lines.push_back(
      formatRecord("(A,F12.3,A)", {"  Semi-major axis:        ", kep[0] * DU, " km"}));
  lines.push_back(formatRecord("(A,F12.10)", {"  Eccentricity:           ", kep[1]}));
  lines.push_back(formatRecord("(A,F12.6,A)",
                               {"  Inclination:            ", kep[2] * RAD_TO_DEG, " deg"}));
  lines.push_back(formatRecord("(A,F12.6,A)",
                               {"  RAAN:                   ", kep[3] * RAD_TO_DEG, " deg"}));
  lines.push_back(formatRecord("(A,F12.6,A)",
                               {"  Argument of Perigee:    ", kep[4] * RAD_TO_DEG, " deg"}));
  lines.push_back(formatRecord("(A,F12.6,A)",
                               {"  Mean Anomaly:           ", kep[5] * RAD_TO_DEG, " deg"}));
}

// Components 0 to 2 are position and scale with DU; 3 to 5 are velocity and scale with VU. The
// array itself stays in canonical units, which the compact block relies on when it scales it
// again.
void cartesianBlock(std::vector<std::string>& lines, const std::array<double, 6>& pv) {
  lines.push_back(freeFormat({}));
  lines.push_back(freeFormat({"Cartesian State Vector (J2000):"}));
  lines.push_back(
      formatRecord("(A,3F15.6,A)", {"  Position:         ", pv[0] * DU,
                                    pv[1] * DU, pv[2] * DU, " km"}));
  lines.push_back(formatRecord(
      "(A,3F12.6,A)", {"  Velocity:         ", pv[3] * VU,
                       pv[4] * VU, pv[5] * VU, " km/s"}));
}

// Non-singular elements of the first kind: a, i, RAAN, e cos(omega),
// e sin(omega), omega + M, each line labelled with what it holds.
void nonsingularBlock(std::vector<std::string>& lines, const std::array<double, 6>& ns) {
  // The layout differs from the Keplerian one after the first element: index 1 is the inclination
  // here but the eccentricity there. Both are arrays of six doubles, so the compiler won't notice
  // a mix-up.
  lines.push_back(freeFormat({}));
  lines.push_back(freeFormat({"Non-Singular Elements (Type 1):"}));
  lines.push_back(
      formatRecord("(A,F12.3,A)", {"  Semi-major axis:        ", ns[0] * DU, " km"}));
  lines.push_back(formatRecord("(A,F12.6,A)",
                               {"  Inclination:            ", ns[1] * RAD_TO_DEG, " deg"}));
  lines.push_back(formatRecord("(A,F12.6,A)",
                               {"  RAAN:                   ", ns[2] * RAD_TO_DEG, " deg"}));
  // xi and eta are pure numbers and get no scaling. With e = 0.01 and omega = 90 deg, xi is 0 and
  // eta is 0.01.
  lines.push_back(formatRecord("(A,F12.10)", {"  xi = e*cos(omega):      ", ns[3]}));
  lines.push_back(formatRecord("(A,F12.10)", {"  eta = e*sin(omega):     ", ns[4]}));
  lines.push_back(formatRecord("(A,F12.6,A)",
                               {"  lambda = omega + M:     ", ns[5] * RAD_TO_DEG, " deg"}));
}

// The report's lines; withFileParts adds the time stamp and the compact block.
std::vector<std::string> reportLines(const TYPE_IODOR& problem, bool withFileParts,
                                     std::array<double, 6>& kep, std::array<double, 6>& pv) {
  const TYPE_SATELLITE& sat = problem.satellite;
  const TYPE_STATION& st = problem.station;
  const TYPE_ACCESS& acc = problem.access;
  std::vector<std::string> lines;
  lines.push_back(rule());
  lines.push_back(freeFormat({"            INITIAL ORBIT DETERMINATION RESULTS               "}));
  lines.push_back(rule());
  // The console report carries no time stamp; it is the one line in the upper part that differs
  // between the two outputs.
  if (withFileParts) lines.push_back(timeStamp());
  lines.push_back(freeFormat({}));
  lines.push_back(freeFormat({"EPOCH INFORMATION:"}));
  lines.push_back(freeFormat({"------------------"}));
  lines.push_back(formatRecord("(A,F12.6)", {" MJD (UTC):        ", sat.epoch.mjd}));
  lines.push_back(formatRecord("(A,A)", {" Date/Time:        ", trimRight(sat.epoch.show())}));
  lines.push_back(freeFormat({}));
  lines.push_back(freeFormat({"STATION INFORMATION:"}));
  lines.push_back(freeFormat({"--------------------"}));
  lines.push_back(formatRecord("(A,I6)", {" Station Number:   ", st.id}));
  lines.push_back(formatRecord("(A,A)", {" Station Name:     ", trimRight(st.name)}));
  lines.push_back(formatRecord("(A,F10.5,A)", {" Longitude:        ", st.lon, " deg"}));
  lines.push_back(formatRecord("(A,F10.5,A)", {" Latitude:         ", st.lat, " deg"}));
  lines.push_back(formatRecord("(A,F10.2,A)", {" Altitude:         ", st.alt, " m"}));
  // The station's ECEF position is held in units of DU and needs scaling, while longitude,
  // latitude and altitude above are printed as stored.
  lines.push_back(formatRecord(
      "(A,3F12.3,A)", {" ECEF Position:    ", st.posECEF[0] * DU,
                       st.posECEF[1] * DU, st.posECEF[2] * DU, " km"}));
  lines.push_back(freeFormat({}));
  lines.push_back(freeFormat({"OBSERVATION INFORMATION:"}));
  lines.push_back(freeFormat({"------------------------"}));
  lines.push_back(formatRecord("(A,I6)", {" Access Number:    ", acc.id}));
  lines.push_back(formatRecord("(A,A)", {" Access Name:      ", trimRight(acc.name)}));
  lines.push_back(
      formatRecord("(A,A)", {" Observation Type: ", observationTypeLabel(acc.obsType)}));
  // The observations the solve used, or all of them before a solve.
  const int count = problem.dataUsed >= 0 ? std::min(problem.dataUsed, acc.nData) : acc.nData;
  lines.push_back(formatRecord("(A,I6)", {" Number of Data:   ", count}));
  // The time list can be shorter than the count, so indexing goes by the smaller of the two. With
  // a count of 12 and 10 times, the report still says 12, but the last observation is taken from
  // index 9.
  const int last = std::min(count, static_cast<int>(acc.time.size()));
  // Without this test an empty list would be read at index 0 and at last - 1. After a solve with
  // dataUsed = 0 the count line shows 0 and the times are skipped.
  if (count > 0 && last > 0) {
    lines.push_back(formatRecord("(A,F12.6)", {" First Obs (MJD):  ", acc.time[0].mjd}));
    lines.push_back(formatRecord("(A,F12.6)", {" Last Obs (MJD):   ", acc.time[last - 1].mjd}));
    lines.push_back(formatRecord(
        "(A,F10.2,A)", {" Data Span:        ",
                        elapsedSeconds(acc.time[last - 1], acc.time[0]), " sec"}));
    appendEopCoverageLine(lines, acc.time, static_cast<std::size_t>(last));
  }
  lines.push_back(freeFormat({}));
  lines.push_back(freeFormat({"ORBIT DETERMINATION RESULTS:"}));
  lines.push_back(freeFormat({"----------------------------"}));

  // The converters get a pointer into this copy, so the satellite's stored state stays untouched.
  std::array<double, 6> state = sat.state;
  // eleType tells what the six numbers of the state mean. Each handled case must fill both kep and
  // pv, whichever blocks it prints, because the orbital characteristics read kep and the compact
  // block reads both.
  switch (sat.eleType) {
    case 1:
      kep = state;
      keplerToPV(state.data(), pv.data());
      keplerBlock(lines, "Keplerian Elements:", kep);
      cartesianBlock(lines, pv);
      break;
    case 2:
      pv = state;
      pvToKepler(state.data(), kep.data());
      cartesianBlock(lines, pv);
      keplerBlock(lines, "Keplerian Elements:", kep);
      break;
    case 3:
      nonsingular1ToKepler(state.data(), kep.data());
      // No Cartesian block is printed for this type, but pv is still needed for the second row of
      // the compact block.
      nonsingular1ToPV(state.data(), pv.data());
      nonsingularBlock(lines, state);
      keplerBlock(lines, "Equivalent Keplerian Elements:", kep);
      break;
    default:
      break;  // no element block; the vectors keep what they held
  }

  const double a = kep[0];
  const double e = kep[1];
  lines.push_back(freeFormat({}));
  lines.push_back(freeFormat({"Orbital Characteristics:"}));
  // Altitudes are taken above a sphere of radius DU. For a = 1.1 and e = 0.05 the perigee radius
  // is 1.045 DU, so the altitude is 0.045 DU; the apogee below comes to 1.155 - 1 = 0.155 DU.
  lines.push_back(formatRecord(
      "(A,F12.3,A)",
      {"  Perigee Altitude:       ", a * DU * (1.0 - e) - DU, " km"}));
  lines.push_back(formatRecord(
      "(A,F12.3,A)",
      {"  Apogee Altitude:        ", DU * a * (1.0 + e) - DU, " km"}));
  lines.push_back(formatRecord(
      "(A,F12.6,A)",
      {"  Orbital Period:         ", std::sqrt(a * a * a) * kPeriodMinutesFactor, " min"}));
  // A negative RMS means there are no fit residuals to report, and the whole section is dropped.
  // An RMS of exactly zero still prints.
  if (problem.residualRmsArcsec >= 0.0) {
    lines.push_back(freeFormat({}));
    lines.push_back(freeFormat({"Fit Residuals:"}));
    lines.push_back(formatRecord(
        "(A,I12)", {"  Observations Left Out:  ", static_cast<int>(problem.outliers.size())}));
    // Tells a count of zero because nothing could be judged from a count of zero because nothing
    // stood out.
    if (!problem.outliersJudged) {
      lines.push_back(formatRecord("(A)", {"  No observation could be judged for outliers."}));
    }
    for (std::size_t k = 0; k < problem.outliers.size(); ++k) {
      // Outliers are held as zero-based indexes into the access's observations. A negative one
      // turns into a huge unsigned value here, so the bounds test on the next line catches it too.
      const std::size_t i = static_cast<std::size_t>(problem.outliers[k]);
      const double mjd = i < acc.time.size() ? acc.time[i].mjd : 0.0;
      // The residual list runs parallel to the outlier list by k, not by observation index. Where
      // it is shorter, 0.0 is printed and the row is kept, so the rows still match the count
      // above.
      const double residual =
          k < problem.outlierResidualArcsec.size() ? problem.outlierResidualArcsec[k] : 0.0;
      // The printed number is one-based: index 0 appears as observation 1.
      lines.push_back(formatRecord("(A,I6,A,F12.6,A,F12.3,A)",
                                   {"    Observation", problem.outliers[k] + 1, ", MJD ", mjd,
                                    ", residual",
                                    residual, " arcsec"}));
    }
    lines.push_back(formatRecord(
        "(A,F12.3,A)", {"  Residual RMS:           ", problem.residualRmsArcsec, " arcsec"}));
  }
  lines.push_back(freeFormat({}));
  lines.push_back(rule());
  // The rule just added closes the console report; in the file the same rule also opens the
  // compact block's heading.
  if (!withFileParts) return lines;

  lines.push_back(freeFormat({"COMPACT DATA FORMAT (for post-processing):"}));
  lines.push_back(rule());
  lines.push_back(
      formatRecord("(A)", {"# Epoch(MJD), a(km), e, i(deg), RAAN(deg), omega(deg), M(deg)"}));
  // The repeat group takes six values after the epoch, seven in all, and the row is 12 + 6 * 16 =
  // 108 characters wide. The order must stay in step with the '#' line above it, which is what
  // names the columns.
  lines.push_back(formatRecord(
      "(F12.6,6(1X,F15.8))",
      {sat.epoch.mjd, a * DU, e, kep[2] * RAD_TO_DEG, kep[3] * RAD_TO_DEG,
       kep[4] * RAD_TO_DEG, kep[5] * RAD_TO_DEG}));
  lines.push_back(
      formatRecord("(A)", {"# Epoch(MJD), X(km), Y(km), Z(km), VX(km/s), VY(km/s), VZ(km/s)"}));
  lines.push_back(formatRecord("(F12.6,6(1X,F15.8))",
                               {sat.epoch.mjd, pv[0] * DU, pv[1] * DU,
                                pv[2] * DU, pv[3] * VU,
                                pv[4] * VU, pv[5] * VU}));
  lines.push_back(freeFormat({}));
  lines.push_back(rule());
  lines.push_back(freeFormat({"End of Report"}));
  lines.push_back(rule());
  return lines;
}

}  // namespace

void TYPE_IODOR::print_IODor() const {
  // Printing and saving keep their element vectors in separate slots of the shared state. For an
  // unhandled eleType the figures therefore come from what that same kind of output held before,
  // not from the other. It also means this const method still changes state outside the object.
  IodorState& component = iodorState();
  for (const std::string& line :
       reportLines(*this, false, component.printKepler, component.printCartesian)) {
    printLine(line);
  }
}

bool TYPE_IODOR::save_IODor(const std::string& fileName) const {
  // Trailing blanks are cut once, and the same trimmed name is used for the file and for the
  // messages.
  const std::string name = trimRight(fileName);
  IodorState& component = iodorState();
  // The full text is put together before the file is opened, so only one write follows.
  std::string text;
  for (const std::string& line :
       reportLines(*this, true, component.saveKepler, component.saveCartesian)) {
    text += line;
    text += '\n';
  }
  // The report is whole or absent: a full disk, a failed write or an
  // interrupted run never leaves a cut report under its name.
  ProductFile report(name);
  if (!report.ok()) {
    printFree({"Error: Cannot open file ", name});
    return false;
  }
  report.stream() << text;
  // Success is decided here, not at the stream write above: only a commit that succeeds leads to
  // the saved message and true.
  if (!report.commit()) {
    // Only a failure at the Write stage is reported as a write error; any other stage gets the
    // same message as a file that couldn't be opened.
    const bool opened = report.failedAt() == ProductFile::Failure::Write;
    printFree({opened ? "Error: Cannot write file " : "Error: Cannot open file ", name});
    return false;
  }
  printFree({"Results saved to file: ", name});
  return true;
}

}  // namespace astro

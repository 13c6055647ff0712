// objects/access.cpp
#include "objects/access.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "core/input_file.h"
#include "core/process.h"
#include "core/product_file.h"
#include "core/textfiles.h"
#include "core/textio.h"
#include "core/strings.h"
#include "core/units.h"

namespace astro {

namespace {

// The values of a line of plain numbers separated by blanks (the usual
// observation line), converted directly; false for anything else (commas,
// slashes, repeats, quotes, D exponents, too few values), which the
// free-format reader then takes by its own rules. Values after the last one
// wanted are ignored, as the free-format read drops them.
bool plainNumbers(const std::string& line, std::vector<double>& values) {
  if (line.find_first_of(",/*'\"") != std::string::npos) return false;
  const char* at = line.data();
  const char* end = at + line.size();
  for (double& value : values) {
    while (at < end && (*at == ' ' || *at == '\t')) ++at;
    const char* token = at;
    while (at < end && *at != ' ' && *at != '\t') ++at;
    if (token == at) return false;
    const auto result = std::from_chars(token, at, value);
    if (result.ec != std::errc() || result.ptr != at) return false;
  }
  return true;
}

constexpr int kNameLength = 100;

// Why the values of one data line (day, seconds of day, then the type's
// values in file units: degrees, km, km/s) cannot be an observation; empty
// when they can. The values are finite; epoch is their time.
std::string impossibleObservation(int obsType, const std::vector<double>& values,
                                  const TYPE_T& epoch, const ObservationSpan* span) {
  constexpr double kLightSpeedKmS = 299792.458;
  // Below this distance from the Earth's centre (km) no satellite can be.
  constexpr double kDeepInsideEarthKm = 6000.0;
  // Right ascension and azimuth may lie one turn beyond their circle either
  // way; anything further is no angle written by an observer.
  const auto offCircle = [](double degrees) { return degrees < -360.0 || degrees > 720.0; };
  const auto offQuadrant = [](double degrees) { return degrees < -90.0 || degrees > 90.0; };
  if (!isHandledMJD(epoch.mjd))
    return "its day is no date of the years 1 to 9999";
  if (span != nullptr &&
      (elapsedDays(epoch, span->first) < 0.0 || elapsedDays(epoch, span->last) > 0.0))
    return "its epoch " + trimRight(epoch.show()) + " lies outside " + span->name + " (" +
           trimRight(span->first.show()) + " to " + trimRight(span->last.show()) + ")";
  const double* v = values.data() + 2;
  switch (obsType) {
    case OBS_ALPHA_DELTA:
      if (offCircle(v[0])) return "its right ascension lies far outside 0 to 360 deg";
      if (offQuadrant(v[1])) return "its declination lies outside -90 to 90 deg";
      return "";
    case OBS_AZIMUTH_ELEVATION:
    case OBS_RADAR:
      if (offCircle(v[0])) return "its azimuth lies far outside 0 to 360 deg";
      if (offQuadrant(v[1])) return "its elevation lies outside -90 to 90 deg";
      if (obsType == OBS_AZIMUTH_ELEVATION) return "";
      if (!(v[2] > 0.0)) return "its range is not above 0 km";
      if (std::fabs(v[3]) >= kLightSpeedKmS) return "its range rate is not below the speed of light";
      return "";
    case OBS_RANGE_ONLY:
      return v[0] > 0.0 ? "" : "its range is not above 0 km";
    case OBS_RANGE_RANGE_RATE:
      if (!(v[0] > 0.0)) return "its range is not above 0 km";
      if (std::fabs(v[1]) >= kLightSpeedKmS) return "its range rate is not below the speed of light";
      return "";
    case OBS_GNSS:
    case OBS_POSITION_ONLY: {
      if (std::hypot(v[0], v[1], v[2]) < kDeepInsideEarthKm)
        return "its position lies deep inside the Earth";
      if (obsType == OBS_GNSS && std::hypot(v[3], v[4], v[5]) >= kLightSpeedKmS)
        return "its speed is not below the speed of light";
      return "";
    }
    default:
      return "";
  }
}
const std::string kHyphens62(62, '-');

bool isBlankLine(const std::string& line) {
  return line.find_first_not_of(" \t") == std::string::npos;
}

// The factor that turns column `column` (from 0) of an observation type from
// file units into canonical units; 0 for a column the type does not have and
// for an unknown type.
double fileToCanonicalFactor(int obsType, int column) {
  switch (obsType) {
    case OBS_ALPHA_DELTA:
    case OBS_AZIMUTH_ELEVATION:
      return column < 2 ? DEG_TO_RAD : 0.0;
    case OBS_RADAR:
      if (column < 2) return DEG_TO_RAD;
      if (column == 2) return kKmToEarthRadii;
      return column == 3 ? KMS_TO_VU : 0.0;
    case OBS_RANGE_ONLY:
      return column == 0 ? kKmToEarthRadii : 0.0;
    case OBS_GNSS:
      if (column < 3) return kKmToEarthRadii;
      return column < 6 ? KMS_TO_VU : 0.0;
    case OBS_POSITION_ONLY:
      return column < 3 ? kKmToEarthRadii : 0.0;
    case OBS_RANGE_RANGE_RATE:
      if (column == 0) return kKmToEarthRadii;
      return column == 1 ? KMS_TO_VU : 0.0;
    default:
      return 0.0;
  }
}

// The inverse factor of fileToCanonicalFactor, written as its own constant.
double canonicalToFileFactor(int obsType, int column) {
  double forward = fileToCanonicalFactor(obsType, column);
  if (forward == DEG_TO_RAD) return RAD_TO_DEG;
  if (forward == kKmToEarthRadii) return DU;
  if (forward == KMS_TO_VU) return VU;
  return 0.0;
}

}  // namespace

int valuesPerEpoch(int obsType) {
  switch (obsType) {
    case OBS_ALPHA_DELTA:
      return 2;
    case OBS_RADAR:
      return 4;
    case OBS_RANGE_ONLY:
      return 1;
    case OBS_GNSS:
      return 6;
    case OBS_POSITION_ONLY:
      return 3;
    case OBS_AZIMUTH_ELEVATION:
      return 2;
    case OBS_RANGE_RANGE_RATE:
      return 2;
    default:
      return 0;
  }
}

namespace {

// Multiplies the type's columns of rows [firstRow, lastRow) by the factors.
void convertRows(Matrix& data, int obsType, int firstRow, int lastRow, bool toCanonical) {
  int columns = valuesPerEpoch(obsType);
  if (columns > data.cols) columns = data.cols;
  if (lastRow > data.rows) lastRow = data.rows;
  for (int column = 0; column < columns; ++column) {
    double factor = toCanonical ? fileToCanonicalFactor(obsType, column)
                                : canonicalToFileFactor(obsType, column);
    for (int row = firstRow; row < lastRow; ++row) data(row, column) = data(row, column) * factor;
  }
}

// The saved file's layout of one observation type.
struct FileLayout {
  const char* title;
  const char* description;
  std::vector<const char*> columnNames;
  int angleColumns;  // the first angleColumns values are angles
  const char* rowFormat;
};

bool fileLayout(int obsType, FileLayout& layout) {
  switch (obsType) {
    case OBS_ALPHA_DELTA:
      layout = {"Optical telescope observation data in J2000.",
                "Each line of data consists of time(UTC in MJD, day and sec), right ascension, "
                "and declination.",
                {"RA/deg", "DEC/deg"},
                2,
                "(2X,I5,2X,F10.3,2X,F10.5,2X,F10.5)"};
      return true;
    case OBS_RADAR:
      layout = {"Radar observation data.",
                "Each line of data consists of time(UTC in MJD, day and sec), azimuth, "
                "elevation, distance, and distance change rate.",
                {"Azi/deg", "Ele/deg", "R/km", "Rd/(km/s)"},
                2,
                "(2X,I5,2X,F10.3,2X,F10.5,2X,F10.5,2X,F18.3,2X,F18.6)"};
      return true;
    case OBS_RANGE_ONLY:
      layout = {"Radar observation data.",
                "Each line of data consists of time(UTC in MJD, day and sec), range.",
                {"R/km"},
                0,
                "(2X,I5,2X,F10.3,2X,F18.3)"};
      return true;
    case OBS_GNSS:
      layout = {"GNSS observation data.",
                "Position and Velocity.",
                {"X/km", "Y/km", "Z/km", "XDot/(km/s)", "YDot/(km/s)", "ZDot/(km/s)"},
                0,
                "(2X,I5,2X,F10.3,3(2X,F18.3),3(2X,F18.6))"};
      return true;
    case OBS_POSITION_ONLY:
      layout = {"GNSS observation data.",
                "Position.",
                {"X/km", "Y/km", "Z/km"},
                0,
                "(2X,I5,2X,F10.3,3(2X,F18.3))"};
      return true;
    case OBS_AZIMUTH_ELEVATION:
      layout = {"Optical telescope observation data in J2000.",
                "Each line of data consists of time(UTC in MJD, day and sec), Azimuth and "
                "Elevation.",
                {"Azi/deg", "Ele/deg"},
                2,
                "(2X,I5,2X,F10.3,2X,F10.5,2X,F10.5)"};
      return true;
    case OBS_RANGE_RANGE_RATE:
      layout = {"Range/Range rate observation data.",
                "Each line of data consists of time(UTC in MJD, day and sec), distance, and "
                "distance change rate.",
                {"R/km", "Rd/(km/s)"},
                0,
                "(2X,I5,2X,F10.3,2X,F18.3,2X,F18.6)"};
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string observationTypeLabel(int obsType) {
  switch (obsType) {
    case OBS_ALPHA_DELTA:
      return "Alpha/Delta";
    case OBS_RADAR:
      return "Radar";
    case OBS_RANGE_ONLY:
      return "Range Only";
    case OBS_GNSS:
      return "GNSS";
    case OBS_POSITION_ONLY:
      return "Position Only";
    case OBS_AZIMUTH_ELEVATION:
      return "Azimuth/Elevation";
    case OBS_RANGE_RANGE_RATE:
      return "Range/Range-Rate";
    default:
      return "Unknown";
  }
}

std::string endKindText(int kind) {
  switch (kind) {
    case OBJ_SATELLITE:
      return "sat";
    case OBJ_STATION:
      return "station";
    case OBJ_NONE:
      return "none";
    default:
      return "unknown";
  }
}

void TYPE_ACCESS::access_init(const InitArgs& args) {
  if (args.id) id = *args.id;
  if (args.name) name = trimRight(args.name->substr(0, kNameLength));
  if (args.fromType) fromType = *args.fromType;
  if (args.fromIndex) fromIndex = *args.fromIndex;
  if (args.toType) toType = *args.toType;
  if (args.toIndex) toIndex = *args.toIndex;
  if (args.obsType) {
    obsType = *args.obsType;
    getNpe();
  }
  if (args.minElevation) minElevation = *args.minElevation;
  if (args.sunAngle) sunAngle = *args.sunAngle;
  if (args.moonAngle) moonAngle = *args.moonAngle;
  time.clear();
  time.shrink_to_fit();
  data.clear();
  nData = 0;
}

void TYPE_ACCESS::getNpe() {
  int values = valuesPerEpoch(obsType);
  if (values == 0) {
    printFree({"warning @suborutine getNpe."});
    printFree({"invalid obsType, obsType = ", obsType});
    return;
  }
  Npe = values;
}

void TYPE_ACCESS::data_SI2normal() {
  if (nData == 0) {
    printFree({"warning @data_SI2normal"});
    printFree({"nData = 0 !"});
    return;
  }
  convertRows(data, obsType, 0, nData, true);
}

void TYPE_ACCESS::data_normal2SI() {
  if (nData == 0) return;
  convertRows(data, obsType, 0, nData, false);
}

ObservationFileRead TYPE_ACCESS::readData(const std::string& fileName, bool newData, int nHeader,
                                          const ObservationSpan* span) {
  const std::string file = trimRight(fileName);
  ObservationFileRead result;
  if (nHeader < 0) nHeader = 0;
  // Only a regular file is read: a device such as /dev/zero never ends and a
  // FIFO may never deliver, so neither is opened.
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(file, error);
  if (status.type() == std::filesystem::file_type::not_found) {
    int lineCount = 0;
    get_lines_num(file, lineCount);  // its warning names the missing file
    printFree({"warning @readData"});
    printFree({"empty file:", file});
    result.outcome = ObservationFileRead::Outcome::Missing;
    return result;
  }
  if (status.type() != std::filesystem::file_type::regular && !error) {
    printFree({"error @readData"});
    printFree({"file " + file + " is not a regular file; it is not read."});
    result.outcome = ObservationFileRead::Outcome::NotRegular;
    return result;
  }
  InputFile in;
  if (!error) in.open(file);
  if (!in.is_open()) {
    printFree({"error @readData"});
    printFree({"file " + file + " cannot be opened; it is not read."});
    result.outcome = ObservationFileRead::Outcome::Unreadable;
    return result;
  }
  getNpe();
  const int valuesPerLine = Npe + 2;

  // Header lines are the first nHeader lines that are not blank; every later
  // line that is not blank holds one epoch.
  std::vector<std::vector<double>> rows;
  std::string line;
  int lineNumber = 0;
  int headersLeft = nHeader;
  constexpr int kNamedSkippedLines = 20;
  const double notRead = std::numeric_limits<double>::quiet_NaN();
  while (readTextLine(in, line)) {
    ++lineNumber;
    if (isBlankLine(line)) continue;
    if (headersLeft > 0) {
      --headersLeft;
      continue;
    }
    std::vector<double> values(static_cast<std::size_t>(valuesPerLine), notRead);
    bool good = plainNumbers(line, values);
    if (!good) {
      ListReader reader(line);
      good = reader.readArray(values) == ReadStatus::Ok;
    }
    for (double value : values) good = good && std::isfinite(value);
    TYPE_T epoch;
    if (good) epoch.setMJD(values[0], values[1]);
    const std::string problem = good ? impossibleObservation(obsType, values, epoch, span)
                                     : "it needs " + formatI(valuesPerLine, 0) + " numbers";
    if (!problem.empty()) {
      // The first refused lines are named; the rest are only counted.
      if (++result.refused <= kNamedSkippedLines) {
        printFree({"warning @readData"});
        printFree({"skipped line " + formatI(lineNumber, 0) + " of file " + file + ": " + problem +
                   "."});
      }
      continue;
    }
    // Seconds outside the day are the instant that setMJD makes of them, the
    // day and seconds/86400 summed as a UTC date: second 86400 and on of a
    // day without a leap second is the next day's (a writer that rounds
    // 86399.9996 s to the millisecond writes 86400.000), and so are second
    // 86401 and on of any day (a pass written with its first day and seconds
    // running past midnight) and negative seconds a day before; only seconds
    // 86400 to 86401 of a day that ends with a leap second are that second.
    const double seconds = values[1];
    if ((seconds < 0.0 || seconds >= 86400.0) && !inLeapSecond(epoch)) {
      const bool nextDay = seconds >= 86400.0 && seconds < 86401.0;
      const int named = nextDay ? ++result.nextDay : ++result.otherDay;
      if (named <= kNamedSkippedLines) {
        printFree({"warning @readData"});
        const char* what =
            nextDay ? " of a day that ends without a leap second" : " lies outside its day and";
        printFree({"line " + formatI(lineNumber, 0) + " of file " + file + ": second " +
                   formatF(seconds, 0, 3) + what + " is read as " + trimRight(epoch.show()) + "."});
      }
    }
    rows.push_back(std::move(values));
  }
  if (in.bad()) {
    printFree({"error @readData"});
    printFree({"file " + file + " could not be read to its end; it is not read."});
    result = ObservationFileRead();
    result.outcome = ObservationFileRead::Outcome::Unreadable;
    return result;
  }
  if (result.refused > kNamedSkippedLines) {
    printFree({"warning @readData: " + formatI(result.refused - kNamedSkippedLines, 0) +
               " more lines of file " + file + " were skipped."});
  }
  if (result.nextDay > kNamedSkippedLines) {
    printFree({"warning @readData: " + formatI(result.nextDay - kNamedSkippedLines, 0) +
               " more lines of file " + file + " were read as the next day's first second."});
  }
  if (result.otherDay > kNamedSkippedLines) {
    printFree({"warning @readData: " + formatI(result.otherDay - kNamedSkippedLines, 0) +
               " more lines of file " + file + " were read as instants outside their day."});
  }
  const int newCount = static_cast<int>(rows.size());
  if (newCount == 0) {
    printFree({"warning @readData"});
    printFree({"empty file:", file});
    return result;
  }

  int firstNew = 0;
  if (newData || time.empty()) {
    time.assign(static_cast<std::size_t>(newCount), TYPE_T());
    data.assign(newCount, Npe, 0.0);
    nData = 0;
  } else {
    // Keep the held rows (canonical units) and grow the table below them.
    Matrix held = data;
    firstNew = nData;
    time.resize(static_cast<std::size_t>(nData + newCount), TYPE_T());
    data.assign(nData + newCount, Npe, 0.0);
    int keptColumns = held.cols < Npe ? held.cols : Npe;
    for (int column = 0; column < keptColumns; ++column)
      for (int row = 0; row < nData && row < held.rows; ++row)
        data(row, column) = held(row, column);
  }
  for (int i = 0; i < newCount; ++i) {
    const std::vector<double>& values = rows[static_cast<std::size_t>(i)];
    TYPE_T& epoch = time[static_cast<std::size_t>(firstNew + i)];
    epoch = TYPE_T();
    epoch.setMJD(values[0], values[1]);
    for (int column = 0; column < Npe; ++column)
      data(firstNew + i, column) = values[static_cast<std::size_t>(column + 2)];
  }
  nData = firstNew + newCount;
  convertRows(data, obsType, firstNew, nData, true);
  result.outcome = ObservationFileRead::Outcome::Read;
  result.added = newCount;
  return result;
}

ProductOutcome TYPE_ACCESS::saveData(const std::string& fileName) const {
  if (nData == 0) {
    printFree({"warning @saveData. None data observed."});
    return ProductOutcome::Nothing;
  }
  const std::string file = trimRight(fileName);
  ProductFile product(file);
  std::ostream& out = product.stream();
  out << "Simulated observation data by KEVA." << '\n';
  FileLayout layout;
  if (!fileLayout(obsType, layout)) {
    printFree({"warning @subroutine saveData."});
    printFree({"invalid obsType, obsType = ", obsType});
  } else {
    out << layout.title << '\n' << layout.description << '\n';
    std::string names = "  " + formatA("Day", 5) + "  " + formatA("Sec", 10);
    std::string underline = "  " + std::string(5, '-') + "  " + std::string(10, '-');
    for (std::size_t column = 0; column < layout.columnNames.size(); ++column) {
      int width = static_cast<int>(column) < layout.angleColumns ? 10 : 18;
      names += "  " + formatA(layout.columnNames[column], width);
      underline += "  " + std::string(static_cast<std::size_t>(width), '-');
    }
    out << names << '\n' << underline << '\n';

    const int columns = static_cast<int>(layout.columnNames.size());
    std::vector<FormatArg> values;
    values.reserve(static_cast<std::size_t>(columns) + 2);
    for (int row = 0; row < nData && row < static_cast<int>(time.size()) && out; ++row) {
      const TYPE_T& epoch = time[static_cast<std::size_t>(row)];
      values.clear();
      values.emplace_back(static_cast<long long>(std::llround(epoch.day)));
      values.emplace_back(epoch.sec);
      for (int column = 0; column < columns; ++column) {
        double value = column < data.cols && row < data.rows ? data(row, column) : 0.0;
        values.emplace_back(value * canonicalToFileFactor(obsType, column));
      }
      out << formatRecord(layout.rowFormat, values) << '\n';
    }
  }
  if (!product.commit()) {
    printFree({"Error @saveData: " + product.failure()});
    return ProductOutcome::Failed;
  }
  return ProductOutcome::Written;
}

void TYPE_ACCESS::access_show() const {
  printFree({kHyphens62});
  printFree({"access number: ", id});
  std::string paddedName = name.substr(0, kNameLength);
  paddedName.resize(kNameLength, ' ');
  printFormatted("(A,A)", {" name: ", paddedName});
  printFormatted("(' from ',A,I3,' to ',A,I3)",
                 {endKindText(fromType), fromIndex, endKindText(toType), toIndex});
  printFree({kHyphens62});
}

}  // namespace astro

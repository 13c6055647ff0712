// orbit/sp3.cpp
#include "orbit/sp3.h"

#include <cmath>
#include <istream>
#include <tuple>

#include "core/errorheap.h"
#include "core/filedef.h"
#include "core/process.h"
#include "core/strings.h"
#include "core/textio.h"

namespace astro {

namespace {

constexpr int kReadFailed = 62001;
constexpr int kDecodeFailed = 62002;
constexpr int kUnsupportedVersion = 62003;
constexpr int kBadArguments = 16;

// The lines of the open file, counted from 1, with its name for the reports.
struct LineSource {
  std::istream* in = nullptr;
  std::string file;
  int lineNumber = 0;  // the last line read

  bool next(std::string& line) {
    if (in == nullptr || !readTextLine(*in, line)) return false;
    ++lineNumber;
    return true;
  }
};

// Raises the error at the line (the one read last, or the one after it when
// the file ended before it) and abandons the routine's scope.
void failAt(RoutineScope& scope, int code, const LineSource& source, int line) {
  raiseError(code, line, source.file);
  scope.fail();
}

bool allFinite(std::initializer_list<double> values) {
  for (double value : values)
    if (!std::isfinite(value)) return false;
  return true;
}

// The first character of a text read by A1, blank for an empty one.
char letterOf(const std::string& text) {
  return text.empty() ? ' ' : text[0];
}

// System letter and number of a three-column identifier such as "G05".
bool decodeIdentifier(const std::string& text, SP3Satellite& satellite) {
  std::string letter;
  std::int32_t number = 0;
  if (readFormatted(fixedColumns(text, 1, 3), "(A1,I2)", {letter, number}) != ReadStatus::Ok) {
    return false;
  }
  satellite.system = letterOf(letter);
  satellite.number = number;
  return true;
}

// The k-th (from 0) of the 17 three-column entries of a list line, which
// start at column 10.
std::string listEntry(const std::string& line, int k) {
  const std::size_t first = 10 + 3 * static_cast<std::size_t>(k);
  return fixedColumns(line, first, first + 2);
}

// 17 identifiers from column 10 into the list from entry first (from 0).
bool decodeIdentifiers(const std::string& line, TYPE_SP3HEADER& header, int first) {
  for (int k = 0; k < 17; ++k) {
    SP3Satellite satellite;
    if (!decodeIdentifier(listEntry(line, k), satellite)) return false;
    header.satellites[static_cast<std::size_t>(first + k)] = satellite;
  }
  return true;
}

// 17 accuracy exponents from column 10 into the list from entry first.
bool decodeAccuracies(const std::string& line, TYPE_SP3HEADER& header, int first) {
  for (int k = 0; k < 17; ++k) {
    std::int32_t exponent = 0;
    if (readFormatted(listEntry(line, k), "(I3)", {exponent}) != ReadStatus::Ok) return false;
    header.accuracy[static_cast<std::size_t>(first + k)] = exponent;
  }
  return true;
}

// Bytes from the stream's position to its end; -1 when the stream cannot
// tell.
long long bytesLeft(std::istream& in) {
  const std::streampos here = in.tellg();
  if (here < 0) return -1;
  in.seekg(0, std::ios::end);
  const std::streampos end = in.tellg();
  in.seekg(here);
  if (end < 0) return -1;
  return static_cast<long long>(end - here);
}

// Number of line ends before the stream's position: the lines already read.
// The header's length when the stream cannot tell.
int linesBefore(std::istream& in) {
  const std::streampos here = in.tellg();
  if (here < 0) return kSp3HeaderLines;
  in.seekg(0);
  int count = 0;
  char c = 0;
  for (std::streamoff i = 0; i < static_cast<std::streamoff>(here) && in.get(c); ++i)
    if (c == '\n') ++count;
  in.clear();
  in.seekg(here);
  return count;
}

// Kinds of data records, from their first columns.
bool isEpochLine(const std::string& line) {
  return !line.empty() && line[0] == '*';
}
bool isPositionLine(const std::string& line) {
  return !line.empty() && line[0] == 'P';
}
// Whether the line reaches the given column with text: a record that ends
// before the end of its last value was cut inside its values, which would
// read as blanks (zeros). Position records end their clock field in column
// 60, epoch records their seconds in column 31.
constexpr std::size_t kPositionValueColumns = 60;
constexpr std::size_t kEpochValueColumns = 31;
bool reachesColumn(const std::string& line, std::size_t column) {
  const std::size_t last = line.find_last_not_of(" \t");
  return last != std::string::npos && last + 1 >= column;
}
// Velocity and correlation records: passed over after a position record.
bool isSkippedRecord(const std::string& line) {
  return (!line.empty() && line[0] == 'V') || line.rfind("EP", 0) == 0 || line.rfind("EV", 0) == 0;
}

using EpochKey = std::tuple<int, int, int, int, int, double>;

}  // namespace

void SP3Records::resize(int epochs, int satellites) {
  epochs_ = epochs > 0 ? epochs : 0;
  satellites_ = satellites > 0 ? satellites : 0;
  values_.assign(static_cast<std::size_t>(epochs_) * static_cast<std::size_t>(satellites_),
                 TYPE_SP3RECORD());
}

void r3ch(TYPE_SP3HEADER& header, int unit) {
  header = TYPE_SP3HEADER();
  TYPE_SP3HEADER work;
  RoutineScope scope("r3ch");
  LineSource source{unitStream(unit), unitFileName(unit), 0};
  std::string line;

  // A failure keeps the lines decoded before the failing one.
  auto fail = [&](int code, int lineNumber) {
    header = work;
    failAt(scope, code, source, lineNumber);
  };
  auto readLine = [&]() {
    if (!source.next(line)) {
      fail(kReadFailed, source.lineNumber + 1);
      return false;
    }
    line = fixedWidth(line, 80);
    return true;
  };

  // Line 1: version, flag, start, epoch count and the names.
  if (!readLine()) return;
  {
    std::string version, pvFlag, dataUsed, coordinateSystem, orbitType, agency;
    std::int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, nEpoch = 0;
    double second = 0.0;
    if (readFormatted(line, "(1X,A1,A1,I4,4(1X,I2),1X,F11.8,1X,I7,1X,A5,1X,A5,1X,A3,1X,A4)",
                      {version, pvFlag, year, month, day, hour, minute, second, nEpoch, dataUsed,
                       coordinateSystem, orbitType, agency}) != ReadStatus::Ok ||
        !allFinite({second}) || nEpoch < 0) {
      return fail(kDecodeFailed, source.lineNumber);
    }
    work.version = version;
    work.pvFlag = pvFlag;
    work.year = year;
    work.month = month;
    work.day = day;
    work.hour = hour;
    work.minute = minute;
    work.second = second;
    work.nEpoch = nEpoch;
    work.dataUsed = dataUsed;
    work.coordinateSystem = coordinateSystem;
    work.orbitType = orbitType;
    work.agency = agency;
  }

  // Line 2: GPS week and seconds, interval, modified Julian day.
  if (!readLine()) return;
  {
    std::int32_t week = 0, mjd = 0;
    double secondsOfWeek = 0.0, interval = 0.0, fraction = 0.0;
    if (readFormatted(line, "(3X,I4,1X,F15.8,1X,F14.8,1X,I5,1X,F16.13)",
                      {week, secondsOfWeek, interval, mjd, fraction}) != ReadStatus::Ok ||
        !allFinite({secondsOfWeek, interval, fraction})) {
      return fail(kDecodeFailed, source.lineNumber);
    }
    work.gpsWeek = week;
    work.secondsOfWeek = secondsOfWeek;
    work.intervalSec = interval;
    work.mjd = mjd;
    work.fractionOfDay = fraction;
  }

  if (f2lo(work.version) != "c") {
    raiseError(kUnsupportedVersion, 1, source.file);
    return scope.fail();
  }
  if (f2lo(work.pvFlag) == "v") {
    raiseWarning(
        "Velocity and clock rate-of-change are not yet supported. Relevant types will be "
        "skipped.",
        "r3ch");
  }

  // Line 3: satellite count and the first 17 identifiers; lines 4-7: the
  // next 68.
  if (!readLine()) return;
  {
    std::int32_t count = 0;
    if (readFormatted(line, "(3X,I3)", {count}) != ReadStatus::Ok || count < 0 ||
        count > kSp3ListedSatellites || !decodeIdentifiers(line, work, 0)) {
      return fail(kDecodeFailed, source.lineNumber);
    }
    work.nSatellite = count;
  }
  for (int k = 1; k <= 4; ++k) {
    if (!readLine()) return;
    if (!decodeIdentifiers(line, work, 17 * k)) return fail(kDecodeFailed, source.lineNumber);
  }

  // Lines 8-12: accuracy exponents.
  for (int k = 0; k < 5; ++k) {
    if (!readLine()) return;
    if (!decodeAccuracies(line, work, 17 * k)) return fail(kDecodeFailed, source.lineNumber);
  }

  // Line 13: file type and time system; line 14 is not used.
  if (!readLine()) return;
  {
    std::string fileType, timeSystem;
    if (readFormatted(line, "(3X,A2,4X,A3)", {fileType, timeSystem}) != ReadStatus::Ok) {
      return fail(kDecodeFailed, source.lineNumber);
    }
    work.fileType = fileType;
    work.timeSystem = timeSystem;
  }
  if (!readLine()) return;

  // Line 15: floating-point bases; lines 16-22 are not used.
  if (!readLine()) return;
  {
    double basePosVel = 0.0, baseClock = 0.0;
    if (readFormatted(line, "(3X,F10.7,1X,F12.9)", {basePosVel, baseClock}) != ReadStatus::Ok ||
        !allFinite({basePosVel, baseClock})) {
      return fail(kDecodeFailed, source.lineNumber);
    }
    work.basePosVel = basePosVel;
    work.baseClock = baseClock;
  }
  for (int k = 16; k <= kSp3HeaderLines; ++k)
    if (!readLine()) return;

  // Every epoch takes at least one line per listed satellite and its own
  // epoch line, each of at least one byte: a count beyond that is no count
  // of this file (and would have the caller size a needlessly large array).
  const long long left = bytesLeft(*source.in);
  const long long linesClaimed =
      static_cast<long long>(work.nEpoch) * (static_cast<long long>(work.nSatellite) + 1);
  if (left >= 0 && linesClaimed > left + 1) return fail(kDecodeFailed, 1);

  header = work;
}

void r3cp(SP3Records& data, int unit, const TYPE_SP3HEADER& header, int nEpoch, int nSatellite) {
  data.resize(data.epochs(), data.satellites());  // every record back to its defaults
  RoutineScope scope("r3cp");
  if (nEpoch < 0 || nSatellite < 0 || nSatellite > header.nSatellite ||
      header.nSatellite > kSp3ListedSatellites || nEpoch > data.epochs() ||
      nSatellite > data.satellites()) {
    raiseError(kBadArguments);
    return scope.fail();
  }
  if (nEpoch == 0) return;

  LineSource source{unitStream(unit), unitFileName(unit), 0};
  if (source.in != nullptr) source.lineNumber = linesBefore(*source.in);
  std::string line;
  bool afterPosition = false;  // velocity and correlation records may follow

  // The next line that is not a velocity or correlation record following a
  // position record; false (with 62001 raised) at the end of the file.
  auto nextRecord = [&]() {
    while (source.next(line)) {
      if (!(afterPosition && isSkippedRecord(line))) return true;
    }
    failAt(scope, kReadFailed, source, source.lineNumber + 1);
    return false;
  };

  EpochKey previous;
  for (int e = 1; e <= nEpoch; ++e) {
    if (!nextRecord()) return;
    TYPE_SP3RECORD epoch;
    if (!isEpochLine(line) || !reachesColumn(line, kEpochValueColumns) ||
        readFormatted(line, "(3X,I4,4(1X,I2),1X,F11.8)",
                      {epoch.year, epoch.month, epoch.day, epoch.hour, epoch.minute,
                       epoch.second}) != ReadStatus::Ok ||
        !allFinite({epoch.second})) {
      return failAt(scope, kReadFailed, source, source.lineNumber);
    }
    const EpochKey key{epoch.year, epoch.month, epoch.day, epoch.hour, epoch.minute, epoch.second};
    if (e > 1 && !(previous < key)) return failAt(scope, kDecodeFailed, source, source.lineNumber);
    previous = key;
    afterPosition = false;

    for (int s = 1; s <= header.nSatellite; ++s) {
      if (!nextRecord()) return;
      TYPE_SP3RECORD record = epoch;
      record.clockMicroseconds = 0.0;
      std::string letter, flag1, flag2, flag3, flag4;
      const SP3Satellite& listed = header.satellites[static_cast<std::size_t>(s - 1)];
      if (!isPositionLine(line) || !reachesColumn(line, kPositionValueColumns) ||
          readFormatted(line, "(1X,A1,I2,4F14.6,3(1X,I2),1X,I3,1X,2A1,2X,2A1)",
                        {letter, record.number, record.positionKm[0], record.positionKm[1],
                         record.positionKm[2], record.clockMicroseconds, record.sdevExponent[0],
                         record.sdevExponent[1], record.sdevExponent[2], record.clockSdevExponent,
                         flag1, flag2, flag3, flag4}) != ReadStatus::Ok ||
          !allFinite({record.positionKm[0], record.positionKm[1], record.positionKm[2],
                      record.clockMicroseconds}) ||
          letterOf(letter) != listed.system || record.number != listed.number) {
        return failAt(scope, kDecodeFailed, source, source.lineNumber);
      }
      afterPosition = true;
      record.system = letterOf(letter);
      record.flags = {letterOf(flag1), letterOf(flag2), letterOf(flag3), letterOf(flag4)};
      record.clockEvent = record.flags[0] == 'E';
      record.clockPrediction = record.flags[1] == 'P';
      record.manoeuvre = record.flags[2] == 'M';
      record.orbitPrediction = record.flags[3] == 'P';
      if (s <= nSatellite) data(e, s) = record;
    }
  }
}

int PRN2Num(const TYPE_SP3HEADER& header, const std::string& identifier) {
  const std::string text = fixedColumns(identifier, 1, 3);
  SP3Satellite wanted;
  if (!decodeIdentifier(text, wanted)) {
    printFree({"Error @PRN2Num: the satellite number does not read. PRN =", text});
    stopProcess(kExitFailure);
  }
  const int count = header.nSatellite < kSp3MaxSatellites ? header.nSatellite : kSp3MaxSatellites;
  for (int i = 1; i <= count; ++i) {
    const SP3Satellite& listed = header.satellites[static_cast<std::size_t>(i - 1)];
    if (listed.system == wanted.system && listed.number == wanted.number) return i;
  }
  printFree({"ERROR: failed to find satellite NO. @subroutine PRN2Num. PRN =", text});
  stopProcess(kExitFailure);
}

}  // namespace astro

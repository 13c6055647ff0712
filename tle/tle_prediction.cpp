// tle/tle_prediction.cpp
// Prediction of element sets with SGP4/SDP4 and the product files.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <ostream>

#include "core/errorheap.h"
#include "core/filedef.h"
#include "core/input_file.h"
#include "core/product_file.h"
#include "core/progressbar.h"
#include "core/strings.h"
#include "core/textio.h"
#include "core/units.h"
#include "orbit/two_body.h"
#include "time_frames/frames.h"
#include "tle/sgp4.h"
#include "tle/sgp4_tle.h"
#include "tle/sgp4_util.h"
#include "tle/tle.h"

namespace astro {

namespace {

constexpr double kEarthRadiusKm = DU;
constexpr double kVelocityUnitKms = VU;
constexpr double kLengthUnitM = 6378136.3;
constexpr double kTimeUnitS = TU;
constexpr int kGravityCode = SGP4_WGS72;  // the constants element sets are made with
constexpr const char* kStateFile = "files/output/TLEPV0.txt";
constexpr const char* kElementsFile = "files/output/TLEkpl0.txt";

struct PredictionState {
  int status = 0;
};

PredictionState& predictionState() {
  static PredictionState state;
  return state;
}

// The rotation from TEME of date to the inertial frame (J2000) at a UTC
// modified Julian date, from the frame registry, and its rate per canonical
// time unit.
struct TemeRotation {
  Mat3 m{};
  Mat3 rate{};
};

const TYPE_FRAME& temeFrame() {
  static const TYPE_FRAME frame = [] {
    TYPE_FRAME f;
    makeFrame(f, 3, FRAME_TEME_OF_DATE, 0, std::string("teme_date"));
    return f;
  }();
  return frame;
}

const TYPE_FRAME& inertialFrame() {
  static const TYPE_FRAME frame = [] {
    TYPE_FRAME f;
    makeFrame(f, 3, FRAME_J2000, 0, std::string("inertial"));
    return f;
  }();
  return frame;
}

// The date is resolved once (one Earth-orientation and one leap-second
// lookup) and the registry converts at that instant; as the synchronisation
// from UTC, a date before the leap-second table is refused. False (error
// pending) when the conversion fails.
bool temeRotation(double mjdUtc, TemeRotation& out) {
  ResolvedInstant instant;
  if (!resolveInstant(mjdUtc, instant) || !requireLeapSeconds(instant)) return false;
  Mat3 ratePerSecond{};
  if (!frco(instant, temeFrame(), inertialFrame(), out.m, nullptr, &ratePerSecond)) return false;
  for (int k = 0; k < 9; ++k) out.rate[k] = ratePerSecond[k] * kTimeUnitS;
  return true;
}

// The rotations of a series of dates, column by column (element k of date j
// at k count + j), each computed when its date is first needed: once for the
// call when the dates are the same for every object, once per object when
// they count from each object's epoch.
struct SharedRotations {
  int count = 0;
  std::vector<double> m, rate;
  std::vector<char> done;
  bool turning = false;  // a rate not zero (TEME of date to J2000 has none)

  void resize(int dates) {
    count = dates;
    const std::size_t n = static_cast<std::size_t>(dates);
    m.assign(9 * n, 0.0);
    rate.assign(9 * n, 0.0);
    done.assign(n, 0);
    turning = false;
  }

  // False (error pending) when the rotation of date j cannot be made.
  bool ready(int row, double mjdUtc) {
    const std::size_t j = static_cast<std::size_t>(row), n = static_cast<std::size_t>(count);
    if (done[j]) return true;
    TemeRotation rotation;
    if (!temeRotation(mjdUtc, rotation)) return false;
    for (std::size_t k = 0; k < 9; ++k) {
      m[k * n + j] = rotation.m[k];
      rate[k * n + j] = rotation.rate[k];
      if (rotation.rate[k] != 0.0) turning = true;
    }
    done[j] = 1;
    return true;
  }

  // Rows 0 to rows - 1 of work (date, TEME position and velocity) into the
  // same rows of eph, row j turned by date j's rotation: M r and M v + rate r,
  // the sums running as the matrix product's, column by column.
  void turn(const Matrix& work, int rows, Matrix& eph) const {
    const std::size_t n = static_cast<std::size_t>(count);
    const std::size_t inRows = static_cast<std::size_t>(work.rows);
    const std::size_t outRows = static_cast<std::size_t>(eph.rows);
    const std::size_t last = static_cast<std::size_t>(rows);
    const double* in = work.ptr();
    double* out = eph.ptr();
    for (std::size_t j = 0; j < last; ++j) out[j] = in[j];
    const double* __restrict x = in + inRows;
    const double* __restrict y = in + 2 * inRows;
    const double* __restrict z = in + 3 * inRows;
    const double* __restrict vx = in + 4 * inRows;
    const double* __restrict vy = in + 5 * inRows;
    const double* __restrict vz = in + 6 * inRows;
    for (std::size_t i = 0; i < 3; ++i) {
      const double* m0 = m.data() + i * n;
      const double* m1 = m.data() + (3 + i) * n;
      const double* m2 = m.data() + (6 + i) * n;
      const double* d0 = rate.data() + i * n;
      const double* d1 = rate.data() + (3 + i) * n;
      const double* d2 = rate.data() + (6 + i) * n;
      double* __restrict position = out + (1 + i) * outRows;
      double* __restrict velocity = out + (4 + i) * outRows;
      for (std::size_t j = 0; j < last; ++j)
        position[j] = 0.0 + m0[j] * x[j] + m1[j] * y[j] + m2[j] * z[j];
      // The rate's term is +0 without a rate; (a + 0) + b is a + b.
      for (std::size_t j = 0; j < last; ++j)
        velocity[j] = (0.0 + m0[j] * vx[j] + m1[j] * vy[j] + m2[j] * vz[j]) + 0.0;
      if (!turning) continue;
      for (std::size_t j = 0; j < last; ++j)
        velocity[j] = velocity[j] + (0.0 + d0[j] * x[j] + d1[j] * y[j] + d2[j] * z[j]);
    }
  }
};

// Calendar date and time of a split Julian date with the seconds rounded to
// the nearest whole second, carried into the minute, hour and day.
struct DateTime {
  int year, month, day, hour, minute, second;
};

DateTime roundedDateTime(double jdWhole, double fraction) {
  int year, month, day, hour, minute;
  double second;
  jdToCalendar(jdWhole, fraction, year, month, day, hour, minute, second);
  // jdWhole is now x.5 and |fraction| < 1: round the seconds of the day.
  double seconds = std::round(fraction * 86400.0);
  const double days = std::floor(seconds / 86400.0);
  seconds -= days * 86400.0;
  double midnight = jdWhole + days, zero = 0.0;
  jdToCalendar(midnight, zero, year, month, day, hour, minute, second);
  const int whole = static_cast<int>(seconds);
  return {year, month, day, whole / 3600, (whole / 60) % 60, whole % 60};
}

std::vector<FormatArg> dateArgs(const DateTime& t) {
  return {t.year, t.month, t.day, t.hour, t.minute, t.second};
}

// Whether a product file could be started; when not, says why (naming a
// missing folder).
bool productStarted(const ProductFile& product) {
  if (product.ok()) return true;
  const std::filesystem::path folder = std::filesystem::path(product.name()).parent_path();
  std::error_code error;
  if (!folder.empty() && !std::filesystem::is_directory(folder, error))
    printLine("ERROR: cannot write " + product.name() + ": the folder " + folder.string() +
              "/ does not exist");
  else
    printLine("ERROR: " + product.failure());
  return false;
}

// Puts a finished product in place; false, with the reason, when it could
// not be written.
bool productCommitted(ProductFile& product) {
  if (product.commit()) return true;
  printLine("ERROR: " + product.failure());
  return false;
}

// The count line of a catalogue product.
void reportCounts(int written, int failed) {
  printLine(" " + std::to_string(written) + " objects written, " + std::to_string(failed) +
            " failed.");
}

void predictionWarning(const char* what, int catalogueNumber, double t) {
  printFree({what});
  printFree({"satNum = ", catalogueNumber, "t = ", t});
}

bool reasonable(const double r[3], const double v[3]) {
  const double radius = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
  const double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  return radius < 500000.0 && speed < 80.0;
}

}  // namespace

int tlePredictionStatus() { return predictionState().status; }

int TLE_temeToInertial(int m, const Matrix& input, Matrix& output) {
  const int rows = std::max(0, std::min(m, input.rows));
  if (output.rows != rows || output.cols != 7) output.assign(rows, 7);
  for (int j = 0; j < rows; ++j) {
    if (errorPending()) return j;
    // One resolution of the date serves the refusal of a date before the
    // leap-second table and the conversion.
    ResolvedInstant instant;
    if (!resolveInstant(input(j, 0), instant) || !requireLeapSeconds(instant)) return j;
    const Vec3 r{input(j, 1), input(j, 2), input(j, 3)};
    const Vec3 v{input(j, 4), input(j, 5), input(j, 6)};
    Vec3 rOut{}, vOut{};
    fcpv(instant, temeFrame(), inertialFrame(), r, v, rOut, vOut, kLengthUnitM, kTimeUnitS);
    if (errorPending()) return j;
    output(j, 0) = input(j, 0);
    for (int k = 0; k < 3; ++k) {
      output(j, 1 + k) = rOut[k];
      output(j, 4 + k) = vOut[k];
    }
  }
  return rows;
}

int TLE_orbitPrediction(int n, std::vector<TYPE_TLE>& records, int nT,
                        const std::vector<double>& times, int frameMode, bool save,
                        bool release) {
  int status = 0;
  bool objectFailed = false;
  auto fail = [&status, &objectFailed](int code) {
    if (status == 0) status = code;
    objectFailed = true;
  };
  n = std::min(n, static_cast<int>(records.size()));
  // An error left pending by the caller is the caller's; one raised for an
  // object is reported with that object and ended there, so that the next
  // object is computed as if it were the first.
  const bool pendingAtEntry = errorPending();
  int written = 0, failed = 0;
  nT = std::max(0, std::min(nT, static_cast<int>(times.size())));
  sgp4Record().operationMode = 'i';
  // The record file is opened here unless the caller holds it open already,
  // and then closed again.
  const bool openedHere = !unitIsOpen(kSgp4RecordUnit) && openSgp4RecordFile();
  const bool recordFileOpen = unitIsOpen(kSgp4RecordUnit);

  // Absolute times are the same for every object: their rotations are
  // computed once for the call.
  const bool absoluteTimes = nT > 0 && std::fabs(times[0]) > 1.0e4;
  SharedRotations rotations;
  if (absoluteTimes && frameMode == TLE_FRAME_INERTIAL) rotations.resize(nT);

  Matrix work(nT, 7);
  for (int i = 0; i < n; ++i) {
    TYPE_TLE& record = records[static_cast<std::size_t>(i)];
    progressBar().updateProgress(n, i + 1, true);
    HandledErrorScope guard;
    objectFailed = false;
    double start = 0, stop = 0, step = 0;
    int setupStatus = 0;
    initSgp4FromTle(recordFileOpen ? i + 1 : 0, 'c', ' ', kGravityCode, record.line1,
                    record.line2, start, stop, step, setupStatus);
    if (setupStatus == kSgp4BadElementLines) {
      // Nothing of an earlier call may pass for this one's rows.
      record.eph.reset();
      fail(TLE_PREDICTION_BAD_LINES);
      if (!pendingAtEntry) guard.take();
      ++failed;
      continue;
    }
    TYPE_SGP4REC& sat = sgp4Record();
    const double epochMjd = sat.epochJd + sat.epochFraction - 2400000.5;

    int rows = 0;
    for (int j = 0; j < nT; ++j) {
      const double tau = absoluteTimes ? (times[j] - epochMjd) * 1440.0 : times[j] * 1440.0;
      double r[3], v[3];
      int code = 0;
      propagateSgp4(kGravityCode, tau, r, v, code);
      if (code > 0) {
        predictionWarning("WARNING: failed to calculate ephemeris. @TLE_orbitPrediction",
                          sat.catalogueNumber, times[j]);
        fail(TLE_PREDICTION_FAILED);
        break;
      }
      if (!reasonable(r, v)) {
        predictionWarning("WARNING: got an unreasonable ephemeris. @TLE_orbitPrediction",
                          sat.catalogueNumber, times[j]);
        fail(TLE_PREDICTION_UNREASONABLE);
        break;
      }
      work(j, 0) = epochMjd + tau / 1440.0;
      for (int k = 0; k < 3; ++k) {
        work(j, 1 + k) = r[k] / kEarthRadiusKm;
        work(j, 4 + k) = v[k] / kVelocityUnitKms;
      }
      rows = j + 1;
    }

    if (frameMode == TLE_FRAME_INERTIAL) {
      Matrix eph(rows, 7);
      // Dates of this object's own are its own series; shared dates keep
      // the rotations earlier objects needed.
      if (!absoluteTimes) rotations.resize(rows);
      int converted = 0;
      for (; converted < rows; ++converted) {
        if (errorPending() || !rotations.ready(converted, work(converted, 0))) break;
      }
      rotations.turn(work, converted, eph);
      if (converted < rows) {
        predictionWarning("WARNING: failed to convert the ephemeris to the inertial frame. "
                          "@TLE_orbitPrediction",
                          sat.catalogueNumber, times[converted]);
        fail(TLE_PREDICTION_FRAME_FAILED);
        if (!pendingAtEntry) guard.take();
        Matrix kept(converted, 7);
        for (int j = 0; j < converted; ++j)
          for (int k = 0; k < 7; ++k) kept(j, k) = eph(j, k);
        eph = std::move(kept);
      }
      record.eph = std::move(eph);
    } else if (frameMode == TLE_FRAME_TEME) {
      record.frameFlag = TLE_FRAME_TEME;
      Matrix eph(rows, 7);
      for (int j = 0; j < rows; ++j)
        for (int k = 0; k < 7; ++k) eph(j, k) = work(j, k);
      record.eph = std::move(eph);
    }

    if (save) {
      const std::string name =
          formatRecord("('files/output/ephTLE/Eph_',I5.5,'.txt')", {sat.catalogueNumber});
      if (!TLE_saveEph(record, name)) fail(TLE_PREDICTION_FILE_FAILED);
    }
    if (release) record.eph.reset();
    if (!pendingAtEntry) guard.take();
    if (objectFailed)
      ++failed;
    else
      ++written;
  }
  if (openedHere) closeSgp4RecordFile();
  if (save) reportCounts(written, failed);
  predictionState().status = status;
  return status;
}

bool TLE_saveEph(const TYPE_TLE& record, const std::string& fileName) {
  if (!record.eph) {
    printFree({"WARNING: no data in TLE%eph. @subroutine TLE_saveEph"});
    return false;
  }
  ProductFile product(trimRight(fileName));
  if (!productStarted(product)) return false;
  const Matrix& eph = *record.eph;
  std::ostream& out = product.stream();
  for (int j = 0; j < eph.rows; ++j) {
    const double jd = eph(j, 0) + 2400000.5;
    const double whole = std::floor(jd);
    std::vector<FormatArg> values{eph(j, 0)};
    for (const FormatArg& a : dateArgs(roundedDateTime(whole, jd - whole))) values.push_back(a);
    for (int k = 1; k <= 3; ++k) values.emplace_back(eph(j, k) * kEarthRadiusKm);
    for (int k = 4; k <= 6; ++k) values.emplace_back(eph(j, k) * kVelocityUnitKms);
    out << formatRecord(
               "(2X,F18.10,2X,I4.4,'-',I2.2,'-',I2.2,1X,I2.2,':',I2.2,':',I2.2,3(2X,F18.5),"
               "3(2X,F18.10))",
               values)
        << '\n';
  }
  return productCommitted(product);
}

bool TLE_readEph(TYPE_TLE& record, const std::string& fileName) {
  const std::string path = trimRight(fileName);
  record.eph.reset();
  std::vector<std::string> lines;
  {
    InputFile in(path);
    if (!in.is_open() && in.refusal() != InputRefusal::Missing) {
      printLine("ERROR: ephemeris file " + path + " " + in.reason() + "; it is not read");
      record.eph = Matrix(0, 7);
      return false;
    }
    std::string line;
    while (in && readTextLine(in, line)) lines.push_back(line);
  }
  // A final empty line is the end of the last row, not a row.
  while (!lines.empty() && trimRight(lines.back()).empty()) lines.pop_back();
  if (lines.empty()) {
    printFree({"Warning: failed to read eph for TLE as file is empty."});
    printFree({"file name is ", path});
    record.eph = Matrix(0, 7);
    return true;
  }
  Matrix eph(static_cast<int>(lines.size()), 7);
  for (std::size_t j = 0; j < lines.size(); ++j) {
    double values[7] = {};
    const ReadStatus read =
        readFormatted(lines[j], "(2X,F18.10,23X,3(2X,F18.5),3(2X,F18.10))",
                      {values[0], values[1], values[2], values[3], values[4], values[5],
                       values[6]});
    bool good = read == ReadStatus::Ok && !trimRight(lines[j]).empty();
    for (double value : values) good = good && std::isfinite(value);
    if (!good) {
      printLine("ERROR: ephemeris file " + path + ", line " + std::to_string(j + 1) +
                ": not a row of an ephemeris");
      record.eph = Matrix(0, 7);
      return false;
    }
    const int row = static_cast<int>(j);
    eph(row, 0) = values[0];
    for (int k = 1; k <= 3; ++k) eph(row, k) = values[k] * 0.0001567856114959475;
    for (int k = 4; k <= 6; ++k) eph(row, k) = values[k] * 0.12649635463367764;
  }
  record.eph = std::move(eph);
  return true;
}

namespace {

// TLE_savePV0 without its count line: the number of objects written (or -1,
// as TLE_savePV0) and, in failed, the number that failed.
int writeStatesAtEpoch(int n, std::vector<TYPE_TLE>& records, int frameMode, int& failed) {
  failed = 0;
  if (frameMode != TLE_FRAME_INERTIAL && frameMode != TLE_FRAME_TEME) {
    printLine("ERROR: TLE_savePV0: frame mode " + std::to_string(frameMode) +
              " is neither 1 (inertial) nor 2 (TEME of date)");
    return -1;
  }
  n = std::max(0, std::min(n, static_cast<int>(records.size())));
  ProductFile product(kStateFile);
  if (!productStarted(product)) return -1;
  sgp4Record().operationMode = 'i';
  // The record file is opened here unless the caller holds it open already,
  // and then closed again.
  const bool openedHere = !unitIsOpen(kSgp4RecordUnit) && openSgp4RecordFile();
  const bool recordFileOpen = unitIsOpen(kSgp4RecordUnit);
  // An error left pending by the caller is the caller's; one raised for an
  // object is reported with that object and ended there.
  const bool pendingAtEntry = errorPending();

  int written = 0;
  for (int i = 0; i < n; ++i) {
    TYPE_TLE& record = records[static_cast<std::size_t>(i)];
    HandledErrorScope guard;
    auto objectFails = [&](const char* what, int catalogueNumber, double epoch) {
      if (what != nullptr) predictionWarning(what, catalogueNumber, epoch);
      if (!pendingAtEntry) guard.take();
      ++failed;
    };
    double start = 0, stop = 0, step = 0;
    int setupStatus = 0;
    initSgp4FromTle(recordFileOpen ? i + 1 : 0, 'c', ' ', kGravityCode, record.line1,
                    record.line2, start, stop, step, setupStatus);
    record.eph.reset();
    if (setupStatus == kSgp4BadElementLines) {
      objectFails(nullptr, record.catalogueNumber, 0.0);
      continue;
    }
    TYPE_SGP4REC& sat = sgp4Record();
    const double epoch = sat.epochJd + sat.epochFraction;
    double r[3], v[3];
    int code = 0;
    propagateSgp4(kGravityCode, 0.0, r, v, code);
    if (code > 0) {
      objectFails("WARNING: failed to calculate ephemeris. @TLE_orbitPrediction",
                  sat.catalogueNumber, epoch);
      continue;
    }
    if (!reasonable(r, v)) {
      objectFails("WARNING: got an unreasonable ephemeris. @TLE_orbitPrediction",
                  sat.catalogueNumber, epoch);
      continue;
    }
    Matrix row(1, 7);
    row(0, 0) = epoch - 2400000.5;
    for (int k = 0; k < 3; ++k) {
      row(0, 1 + k) = r[k] / kEarthRadiusKm;
      row(0, 4 + k) = v[k] / kVelocityUnitKms;
    }
    if (frameMode == TLE_FRAME_INERTIAL) {
      Matrix inertial;
      if (TLE_temeToInertial(1, row, inertial) < 1) {
        objectFails("WARNING: failed to convert the ephemeris to the inertial frame. "
                    "@TLE_orbitPrediction",
                    sat.catalogueNumber, epoch);
        continue;
      }
      record.eph = std::move(inertial);
    } else {
      record.frameFlag = TLE_FRAME_TEME;
      record.eph = std::move(row);
    }
    const Matrix& eph = *record.eph;
    std::vector<FormatArg> values{record.catalogueNumber, eph(0, 0)};
    for (const FormatArg& a : dateArgs(roundedDateTime(sat.epochJd, sat.epochFraction)))
      values.push_back(a);
    for (int k = 1; k <= 3; ++k) values.emplace_back(eph(0, k) * kEarthRadiusKm);
    for (int k = 4; k <= 6; ++k) values.emplace_back(eph(0, k) * kVelocityUnitKms);
    values.emplace_back(record.bstar * 12.741620760032538);
    product.stream() << formatRecord(
                            "(2X,I5.5,2X,F18.10,2X,I4.4,'-',I2.2,'-',I2.2,1X,I2.2,':',I2.2,':',"
                            "I2.2,3(2X,F18.5),3(2X,F18.10),2X,F18.14)",
                            values)
                     << '\n';
    ++written;
  }
  if (openedHere) closeSgp4RecordFile();
  if (n > 0 && written == 0) {
    printLine(std::string("ERROR: no object written to ") + kStateFile + " (" +
              std::to_string(failed) + " failed); the file is left as it was");
    return -1;
  }
  if (!productCommitted(product)) return -1;
  printFree({"PV0s of TLEs are saved into ", "'files/output/TLEPV0.txt'. "});
  return written;
}

}  // namespace

int TLE_savePV0(int n, std::vector<TYPE_TLE>& records, int frameMode) {
  int failed = 0;
  const int written = writeStatesAtEpoch(n, records, frameMode, failed);
  if (written >= 0) reportCounts(written, failed);
  return written;
}

void TLE_ephToKepler(int n, std::vector<TYPE_TLE>& records) {
  n = std::min(n, static_cast<int>(records.size()));
  for (int i = 0; i < n; ++i) {
    TYPE_TLE& record = records[static_cast<std::size_t>(i)];
    if (!record.eph) continue;
    Matrix& eph = *record.eph;
    for (int j = 0; j < eph.rows; ++j) {
      double pv[6], kep[6];
      for (int k = 0; k < 6; ++k) pv[k] = eph(j, 1 + k);
      pvToKepler(pv, kep);
      for (int k = 0; k < 6; ++k) eph(j, 1 + k) = kep[k];
    }
  }
}

int TLE_saveKpl0(int n, std::vector<TYPE_TLE>& records, bool save) {
  int failed = 0;
  if (writeStatesAtEpoch(n, records, TLE_FRAME_INERTIAL, failed) < 0) return -1;
  n = std::max(0, std::min(n, static_cast<int>(records.size())));
  TLE_ephToKepler(n, records);
  int count = 0;
  std::string text;
  for (int i = 0; i < n; ++i) {
    TYPE_TLE& record = records[static_cast<std::size_t>(i)];
    if (!record.eph || record.eph->rows < 1) continue;
    const Matrix& eph = *record.eph;
    std::vector<FormatArg> values{record.catalogueNumber, eph(0, 0)};
    for (const FormatArg& a : dateArgs(roundedDateTime(record.epochJd, record.epochFraction)))
      values.push_back(a);
    values.emplace_back(eph(0, 1) * kEarthRadiusKm);
    values.emplace_back(eph(0, 2));
    for (int k = 3; k <= 6; ++k) values.emplace_back(eph(0, k) * 57.29577951308232);
    text += formatRecord(
        "(2X,I5.5,2X,F18.10,2X,I4.4,'-',I2.2,'-',I2.2,1X,I2.2,':',I2.2,':',I2.2,3(2X,F18.5),"
        "3(2X,F18.10))",
        values);
    text += '\n';
    ++count;
  }
  if (save) {
    ProductFile product(kElementsFile);
    if (!productStarted(product)) return -1;
    product.stream() << text;
    if (!productCommitted(product)) return -1;
  }
  // The count is said once the product is made: an element file that could
  // not be written has no objects written.
  reportCounts(count, failed);
  return count;
}

}  // namespace astro

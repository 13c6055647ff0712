// orbit/sp3.h
// Reader of SP3-c precise GNSS orbit files. The caller opens the file on a
// unit; r3ch reads the 22 header lines, r3cp the epoch and position records
// that follow, and PRN2Num finds a satellite's column from its identifier.
// The file is outside input: a field that does not read completely, a value
// that is not finite, an epoch that does not follow the one before it and a
// record of a satellite other than the next one of the header's list are
// refused with the file and the line named in the error report.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace astro {

constexpr int kSp3MaxSatellites = 500;    // entries of the header's lists
constexpr int kSp3ListedSatellites = 85;  // what the five list lines hold
constexpr int kSp3HeaderLines = 22;

// One entry of the header's satellite list.
struct SP3Satellite {
  std::int32_t number = 0;
  char system = ' ';
};

// One SP3-c header. Texts hold the columns read less trailing blanks.
struct TYPE_SP3HEADER {
  std::int32_t nEpoch = 0;
  std::int32_t nSatellite = 0;
  std::array<std::int32_t, kSp3MaxSatellites> accuracy{};  // exponents, list order
  double intervalSec = 0.0;
  double basePosVel = 0.0;
  double baseClock = 0.0;
  std::string version;     // column 2 of line 1
  std::string pvFlag;      // column 3 of line 1: P, or V when velocities follow
  std::string fileType;    // G, R, M, ... of the first %c line
  std::string timeSystem;  // GPS, UTC, ... of the first %c line
  std::int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0;
  double second = 0.0;
  std::int32_t mjd = 0;
  double fractionOfDay = 0.0;
  std::int32_t gpsWeek = 0;
  double secondsOfWeek = 0.0;
  std::string orbitType;
  std::string agency;
  std::string dataUsed;
  std::string coordinateSystem;
  std::array<SP3Satellite, kSp3MaxSatellites> satellites{};
};

// One satellite at one epoch, as the file gives it: no scale applied to the
// exponents and the markers of bad or absent values kept. The default clock
// 999999.0 marks a record that was not read.
struct TYPE_SP3RECORD {
  std::array<std::int32_t, 3> sdevExponent{};
  std::int32_t clockSdevExponent = 0;
  std::array<char, 4> flags{' ', ' ', ' ', ' '};  // columns 75, 76, 79, 80
  std::array<double, 3> positionKm{};
  double clockMicroseconds = 999999.0;
  bool clockEvent = false;
  bool clockPrediction = false;
  bool manoeuvre = false;
  bool orbitPrediction = false;
  std::int32_t number = 0;
  char system = ' ';
  std::int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0;
  double second = 0.0;
};

// The records of a file: epochs by satellites, column j belonging to the j-th
// satellite of the header's list. Sized by the caller.
class SP3Records {
 public:
  SP3Records() = default;
  SP3Records(int epochs, int satellites) { resize(epochs, satellites); }

  // epochs x satellites default records (negative sizes count as 0).
  void resize(int epochs, int satellites);
  int epochs() const { return epochs_; }
  int satellites() const { return satellites_; }

  // Record of an epoch and a satellite column, both counted from 1 (the
  // column is what PRN2Num gives). Indices must lie inside the array.
  TYPE_SP3RECORD& operator()(int epoch, int satellite) { return values_[index(epoch, satellite)]; }
  const TYPE_SP3RECORD& operator()(int epoch, int satellite) const {
    return values_[index(epoch, satellite)];
  }

 private:
  std::size_t index(int epoch, int satellite) const {
    return static_cast<std::size_t>(satellite - 1) * static_cast<std::size_t>(epochs_) +
           static_cast<std::size_t>(epoch - 1);
  }
  int epochs_ = 0;
  int satellites_ = 0;
  std::vector<TYPE_SP3RECORD> values_;
};

// Reads the 22 header lines from the open unit, positioned at its first line.
// Version letter other than c or C: error 62003 with the header at its
// default. A missing line (the file ends early, or the unit is not open):
// 62001; a line that does not decode, a value that is not finite, an epoch
// count below 0 or beyond what the rest of the file can hold, or a satellite
// count outside 0-85: 62002. On 62001 and 62002 the header keeps the lines
// decoded before the failing one. A position/velocity flag V (any case) warns
// "Velocity and clock rate-of-change are not yet supported. Relevant types
// will be skipped." and goes on. Checks in as r3ch.
void r3ch(TYPE_SP3HEADER& header, int unit);

// Reads nEpoch epochs of the file whose header r3ch has just read, keeping
// the first nSatellite satellites of the list (0 <= nSatellite <= the
// header's count, else error 16). data is sized by the caller and must hold
// nEpoch x nSatellite records (else error 16); its elements become the
// default first. After each epoch line comes one position line for every
// satellite of the header's list, in list order; velocity records and the
// EP/EV correlation records are passed over. A line that cannot be read
// (the file ends) or an epoch line that is missing, does not decode or ends
// before column 31 (the end of its seconds):
// 62001; a position line that does not decode or ends before column 60 (the
// end of its clock field), a value that is not finite,
// a satellite other than the next of the list, an epoch that is not later
// than the one before: 62002, each with the file and the line. The records
// not yet read keep their defaults. Checks in as r3cp.
void r3cp(SP3Records& data, int unit, const TYPE_SP3HEADER& header, int nEpoch, int nSatellite);

// Index, from 1, of the satellite of the header's list with the identifier
// (system letter and two-digit number, "G05" or "G 5"). An identifier that is
// not in the list prints " ERROR: failed to find satellite NO. @subroutine
// PRN2Num. PRN =" and the identifier; one whose number does not read prints
// why; both then stop the process (status 1).
int PRN2Num(const TYPE_SP3HEADER& header, const std::string& identifier);

}  // namespace astro

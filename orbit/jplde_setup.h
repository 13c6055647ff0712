// orbit/jplde_setup.h
// Set-up of the JPL DE ephemeris for the ephemeris selector: the file name,
// record length, KSIZE and FSIZER are checked and recorded, and the selector's
// JPL requests fail with error 4017 until one set-up has passed. The reader
// itself (orbit/jpl_ephemeris.h) opens its own fixed file; of this set-up
// only the "initialised" flag is read. epde is the guarded JPL request.
#pragma once

#include <optional>
#include <string>

namespace astro {

struct JplDeSetupState {
  std::string jplFileName;  // left-adjusted, without trailing blanks
  int RECL = 0;
  int KSIZE = 0;   // 0 when never given
  int FSIZER = 0;  // 3 when not given at a set-up
  bool jplInitialised = false;
  // Units of epde's results: km and km/s when true, AU and AU per day when
  // false. Only epde reads it; the selector's routines always ask for km.
  bool jplKmFlag = false;
};

const JplDeSetupState& jplDeSetup();

// Back to the start state (tests): blank, zero and false.
void resetJplDeSetup();

// Set-up for DE 405 or 430 (KSIZE 2036) or 406 (KSIZE 1456), each with RECL
// 4 and FSIZER 3, through inde. Another number: error 4021 (code ide2).
void SetDE2(const std::string& fileName, int deNumber);

// Checks and records a set-up, in this order: neither KSIZE nor FSIZER 4015;
// a name above 80 characters 4010; no file under the name 4011; the name is
// stored; RECL not 1 or 4 4012; KSIZE not 652, 1456 or 2036 4013; FSIZER not
// 1, 2 or 3 4014 (absent: 3); FSIZER 3 without KSIZE 4016. Then the set-up
// is marked initialised (for the rest of the run).
void inde(const std::string& fileName, int RECL, std::optional<int> KSIZE = std::nullopt,
          std::optional<int> FSIZER = std::nullopt);

// Sets the unit flag of epde's results.
void setJPLDEkm(bool flag);

// State of target about centre (reader body numbers) at the TDB Julian date
// jd from the JPL DE reader, in the units of setJPLDEkm. Before a successful
// set-up: error 4017, state untouched. The reader's own failures (a date
// outside the file, a body number out of range) print a message and stop.
void epde(double jd, int target, int centre, double state[6]);

}  // namespace astro

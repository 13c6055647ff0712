// orbit/jplde_setup.cpp
#include "orbit/jplde_setup.h"

#include <filesystem>
#include <system_error>

#include "core/errorheap.h"
#include "core/strings.h"
#include "orbit/jpl_ephemeris.h"

namespace astro {

namespace {

// Built on the first call, so the record exists whenever another routine asks for it, even during
// static initialisation.
JplDeSetupState& state() {
  static JplDeSetupState instance;
  return instance;
}

}  // namespace

const JplDeSetupState& jplDeSetup() { return state(); }

void resetJplDeSetup() { state() = JplDeSetupState(); }

void SetDE2(const std::string& fileName, int deNumber) {
  RoutineScope scope("ide2");
  int ksize = 0;
  switch (deNumber) {
    case 405:
    case 430:
      ksize = 2036;
      break;
    case 406:
      ksize = 1456;
      break;
    default:
      raiseError(4021);
      return scope.fail();
  }
  inde(fileName, 4, ksize, 3);
  if (scope.failedAfterCall()) return;
}

void inde(const std::string& fileName, int RECL, std::optional<int> KSIZE,
          std::optional<int> FSIZER) {
  RoutineScope scope("inde");
  JplDeSetupState& s = state();
  if (!KSIZE && !FSIZER) {
    raiseError(4015);
    return scope.fail();
  }
  const std::string name = trimRight(fileName);
  if (name.size() > 80) {
    raiseError(4010);
    return scope.fail();
  }
  std::error_code error;
  // The error_code overload of exists does not throw: a failed query answers false and ends in
  // 4011 like a missing file.
  if (name.empty() || !std::filesystem::exists(name, error)) {
    raiseError(4011);
    return scope.fail();
  }
  // Values are recorded as their checks pass, so a call that stops at 4012 has already replaced
  // the name, and an earlier jplInitialised stays as it was.
  s.jplFileName = trimString(name);
  if (RECL != 1 && RECL != 4) {
    raiseError(4012);
    return scope.fail();
  }
  s.RECL = RECL;
  // Without KSIZE the value of an earlier set-up stays.
  if (KSIZE) {
    if (*KSIZE != 652 && *KSIZE != 1456 && *KSIZE != 2036) {
      raiseError(4013);
      return scope.fail();
    }
    s.KSIZE = *KSIZE;
  }
  const int fsizer = FSIZER.value_or(3);
  if (fsizer < 1 || fsizer > 3) {
    raiseError(4014);
    return scope.fail();
  }
  s.FSIZER = fsizer;
  // Both absent ended at 4015, so an explicit FSIZER 3 is what leads here: FSIZER 2 alone passes,
  // FSIZER 3 alone raises 4016.
  if (fsizer == 3 && !KSIZE) {
    raiseError(4016);
    return scope.fail();
  }
  s.jplInitialised = true;
}

void setJPLDEkm(bool flag) { state().jplKmFlag = flag; }

void epde(double jd, int target, int centre, double pvOut[6]) {
  RoutineScope scope("epde");
  if (!state().jplInitialised) {
    raiseError(4017);
    return scope.fail();
  }
  getJplPV(jd, target, centre, pvOut,
           state().jplKmFlag ? EphemerisUnits::KmSecond : EphemerisUnits::AuDay);
}

}  // namespace astro

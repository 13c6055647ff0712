// time_frames/instant.cpp
#include "time_frames/instant.h"

#include "core/errorheap.h"
#include "time_frames/time.h"

namespace astro {

namespace {

// The last leap row at or before a UTC MJD, as synl selects it.
bool leapRowAt(double utcMJD, int& taiMinusUtc) {
  ++eopLookupCounts().leap;
  const EopState& state = eopState();
  if (!state.leapLoaded || state.leapTable.empty() || utcMJD < state.leapTable.front().mjd)
    return false;
  taiMinusUtc = leapSecondsAt(utcMJD);
  return true;
}

// The Earth orientation at the instant's UTC; false with the error raised.
bool lookUpEarthOrientation(RoutineScope& scope, ResolvedInstant& instant) {
  instant.eop = EopValues();
  const EopLookup lookup = lookupEop(instant.ts.utc);
  instant.eopStatus = lookup.status;
  if (!eopLookupUsable(lookup, instant.ts.utc)) {
    scope.fail();
    return false;
  }
  if (lookup.status == EopLookupStatus::Found) instant.eop = lookup.values;
  return true;
}

// The instant of a UTC MJD. The label, when given, is the value the MJD comes
// from: a label inside the leap second that ends its day, whose MJD is that
// of the next day's first second, keeps its own day's TAI - UTC (judged by
// the table once it is loaded).
bool resolveAt(double mjdUtc, const TYPE_T* label, ResolvedInstant& instant) {
  RoutineScope scope("syne");
  instant = ResolvedInstant();
  TYPE_TIMESET& ts = instant.ts;
  ts.utc = mjdUtc;
  instant.ttFixed = UTC2TT_fixed(mjdUtc);
  const bool loadFailed = loadDefaultTablesOnce();
  instant.leapKnown = leapRowAt(mjdUtc, instant.taiMinusUtc);
  int labelCorrection = 0;  // the label's TAI - UTC less that of its MJD
  if (label != nullptr && instant.leapKnown && inLeapSecond(*label)) {
    const int labelLeap = leapSecondsAt(label->day);
    labelCorrection = labelLeap - instant.taiMinusUtc;
    instant.taiMinusUtc = labelLeap;
  }
  ts.tt =
      instant.leapKnown ? mjdUtc + (kTTminusTAI + instant.taiMinusUtc) / 86400.0 : instant.ttFixed;
  ts.tdb = ts.tt + calTDBminusTT(ts.tt) / 86400.0;
  ts.ut1 = mjdUtc;
  if (loadFailed) return scope.fail(false);
  if (!lookUpEarthOrientation(scope, instant)) return false;
  // UT1 - UTC of the table holds for the MJD's TAI - UTC; UT1 itself is the
  // same whatever the label.
  instant.eop.dUT1 += labelCorrection;
  ts.ut1 = mjdUtc + instant.eop.dUT1 / 86400.0;
  return true;
}

}  // namespace

bool resolveInstant(double mjdUtc, ResolvedInstant& instant) {
  return resolveAt(mjdUtc, nullptr, instant);
}

bool resolveInstant(const TYPE_T& utc, ResolvedInstant& instant) {
  return resolveAt(utc.mjd, utc.sec >= 86400.0 ? &utc : nullptr, instant);
}

ResolvedInstant resolveInstant(const TYPE_T& utc) {
  ResolvedInstant instant;
  resolveInstant(utc, instant);
  return instant;
}

ResolvedInstant resolveInstant(double mjdUtc) {
  ResolvedInstant instant;
  resolveInstant(mjdUtc, instant);
  return instant;
}

bool resolveInstant(const TYPE_TIMESET& ts, ResolvedInstant& instant) {
  RoutineScope scope("syne");
  instant = ResolvedInstant();
  instant.ts = ts;
  instant.ttFixed = UTC2TT_fixed(ts.utc);
  if (loadDefaultTablesOnce()) return scope.fail(false);
  instant.leapKnown = leapRowAt(ts.utc, instant.taiMinusUtc);
  const EopLookup lookup = lookupEop(ts.utc);
  instant.eopStatus = lookup.status;
  if (lookup.status == EopLookupStatus::Found) instant.eop = lookup.values;
  return true;
}

bool requireLeapSeconds(const ResolvedInstant& instant) {
  if (instant.leapKnown) return true;
  RoutineScope scope("synl");
  const EopState& state = eopState();
  raiseError(state.leapLoaded && !state.leapTable.empty() ? 3004 : 3012);
  return scope.fail(false);
}

bool requireEarthOrientation(const ResolvedInstant& instant) {
  switch (instant.eopStatus) {
    case EopLookupStatus::OutsideTable:
      if (!eopState().eopPermissive) {
        raiseError(3005);
        return false;
      }
      warnDateOutsideEopTable(instant.ts.utc);
      return true;
    case EopLookupStatus::SameDates:
      raiseError(1008);
      return false;
    default:
      return true;
  }
}

}  // namespace astro

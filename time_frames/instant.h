// time_frames/instant.h
// One instant resolved once from a UTC date: its time scales, the
// interpolated pole and UT1 - UTC with their daily rates. The Earth-rotation
// paths (the classical inertial/Earth-fixed chain, the frame cells, IAU 2000,
// TEME) take such an instant; every station, satellite and cell at one epoch
// can share it, so the tables are looked up once per epoch.
#pragma once

#include "core/matrix.h"
#include "time_frames/eop.h"
#include "time_frames/time.h"
#include "time_frames/iau1980.h"
#include "time_frames/timesync.h"

namespace astro {

// The angles of the classical inertial/Earth-fixed chain at an instant
// (eciecef.h), radians: precession and the 20-term nutation at T(TT), the
// sidereal angle GMST + E at T(UT1) = Tu.
struct ChainAngles {
  double zeta = 0.0, z = 0.0, theta = 0.0;
  double eqEquinox = 0.0, dpsiSinEps = 0.0, deps = 0.0;
  double siderealAngle = 0.0;
  double Tu = 0.0;
};

// What the Earth-rotation paths derive from an instant, kept on first use so
// that every path and every station, satellite and cell at the instant
// evaluates each series once. A newly resolved instant starts without it; an
// instant is not to be changed once a path has used it (resolve another).
struct InstantDerived {
  bool chainAnglesReady = false;
  ChainAngles chain;
  // J2000 to the Earth-fixed frame and its change per second.
  bool eciToEcefReady = false;
  bool eciToEcefRateReady = false;
  Mat3 eciToEcef{};
  Mat3 eciToEcefRate{};
  // The frame cells: the full IAU 1980 nutation at TDB, and the single IAU
  // 1976/1980 evaluation with rates (g80e at TDB and UT1, 20 terms).
  bool nutation80Ready = false;
  double dpsi80 = 0.0, deps80 = 0.0;
  bool pn80Ready = false;
  Pn80Results pn80;
};

struct ResolvedInstant {
  // UT1, UTC, TT and TDB as modified Julian dates, as the synchronisation
  // from UTC gives them (TT from the leap-second table).
  TYPE_TIMESET ts;
  // UTC + 69.184 s: the TT of the classical inertial/Earth-fixed chain.
  double ttFixed = 0.0;
  // TAI - UTC of the leap-second table; false when no row applies (TT is
  // then UTC + 69.184 s).
  int taiMinusUtc = 0;
  bool leapKnown = false;
  // Pole (radians), UT1 - UTC (seconds) and their rates per day; zero
  // outside the Earth-orientation table.
  EopValues eop;
  // What the lookup found; an instant resolved from a time set keeps a date
  // outside a strict table here instead of raising (see requireEarthOrientation).
  EopLookupStatus eopStatus = EopLookupStatus::NoRows;
  // Derived by the rotation paths on demand.
  mutable InstantDerived derived;
};

// Resolves a UTC MJD, loading the default tables on first use. Checks in as
// syne, whose lookup it shares: outside the Earth-orientation table the pole
// and UT1 - UTC are zero (said once per table), or, when the table is strict,
// error 3005 is raised; coincident rows raise 1008; a failed load leaves its
// error pending, and once a load has failed every call raises 3016 naming the
// table. On failure the instant still holds the time scales with zero Earth
// orientation and the result is false.
bool resolveInstant(double mjdUtc, ResolvedInstant& instant);
ResolvedInstant resolveInstant(double mjdUtc);

// The same for a UTC value, from its day and seconds: a label inside a leap
// second (23:59:60.x of a day that ends with one, see inLeapSecond) is its
// own instant, with its day's TAI - UTC, 1 s before 00:00:00.x of the next
// day in TT, TDB and UT1 (its MJD, ts.utc, is the next day's). Any other
// value resolves as its MJD does.
bool resolveInstant(const TYPE_T& utc, ResolvedInstant& instant);
ResolvedInstant resolveInstant(const TYPE_T& utc);

// The instant of a time set filled by the caller: the scales as given, the
// Earth orientation looked up at its UTC. Only a failed load of the tables
// (now or before, as above) is an error here (pending, result false); what
// the lookup found is kept in eopStatus for the conversions that need the
// Earth orientation.
bool resolveInstant(const TYPE_TIMESET& ts, ResolvedInstant& instant);

// For a conversion that needs TT from the leap-second table, as the
// synchronisation from UTC does: true when a leap row applies to the
// instant; otherwise raises 3012 (no table) or 3004 (a date before its first
// row), checking in as synl, and gives false.
bool requireLeapSeconds(const ResolvedInstant& instant);

// For a conversion that uses the pole or UT1: true when the instant's Earth
// orientation may be used (found, or zero outside a permissive table, said
// once per table: warnDateOutsideEopTable); otherwise raises 3005 (outside a
// strict table) or 1008 (coincident rows) and gives false.
bool requireEarthOrientation(const ResolvedInstant& instant);

}  // namespace astro

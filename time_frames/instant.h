// time_frames/instant.h
// One instant resolved once from a UTC date: its time scales, the
// interpolated pole and UT1 - UTC with their daily rates. The Earth-rotation
// paths (the classical inertial/Earth-fixed chain, the frame cells, IAU 2000,
// TEME) take such an instant; every station, satellite and cell at one epoch
// can share it, so the tables are looked up once per epoch.
#pragma once

#include "time_frames/eop.h"
#include "time_frames/timesync.h"

namespace astro {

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
};

// Resolves a UTC MJD, loading the default tables on first use. Checks in as
// syne, whose lookup it shares: outside the Earth-orientation table the pole
// and UT1 - UTC are zero, or, when the table is strict, error 3005 is raised;
// coincident rows raise 1008; a failed load leaves its error pending, and
// once a load has failed every call raises 3016 naming the table. On
// failure the instant still holds the time scales with zero Earth
// orientation and the result is false.
bool resolveInstant(double mjdUtc, ResolvedInstant& instant);
ResolvedInstant resolveInstant(double mjdUtc);

// The instant of a time set filled by the caller: the scales as given, the
// Earth orientation looked up at its UTC. Only a failed load of the tables
// (now or before, as above) is an error here (pending, result false); what
// the lookup found is kept in eopStatus for the conversions that need the
// Earth orientation.
bool resolveInstant(const TYPE_TIMESET& ts, ResolvedInstant& instant);

// For a conversion that uses the pole or UT1: true when the instant's Earth
// orientation may be used (found, or zero outside a permissive table);
// otherwise raises 3005 (outside a strict table) or 1008 (coincident rows)
// and gives false.
bool requireEarthOrientation(const ResolvedInstant& instant);

}  // namespace astro

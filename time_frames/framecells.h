// time_frames/framecells.h
// The seven default frame-conversion cells. Each builds, at one resolved
// instant, the rotation series that turns its frame A into its frame B (with
// angle rates in radians per second where the cell models motion) and a zero
// origin offset and offset rate. Precession and nutation take TDB, sidereal
// angles UT1, the pole and the rate of UT1 - UTC come from the instant. The
// full IAU 1980 nutation and the single evaluation with rates (g80e) are
// evaluated once per instant and kept by it.
#pragma once

#include <functional>

#include "core/matrix.h"
#include "time_frames/instant.h"
#include "time_frames/rotseries.h"

namespace astro {

// A cell: at the instant, a vector v of frame A is R v + offset in frame B,
// R the matrix of the series; offsets in metres, rates per second. A plain
// function or a callable that carries its own data (an orbit frame that
// follows a satellite, say).
using CellProcedure = std::function<void(const ResolvedInstant& instant, TYPE_ROTSERIES& series,
                                         Vec3& offset, Vec3& offsetRate)>;

// Whether the cells apply polar motion (fixed true: nothing changes it).
constexpr bool usePolarMotion = true;

// J2000 to the Earth-fixed frame (WGS84), IAU 1976/1980 with the 20-term
// nutation and the rates of every angle (g80e at TDB and UT1): R3(-zeta),
// R2(theta), R3(-z), R1(eps0), R3(-dpsi), R1(-(eps0 + deps)), R3(GAST),
// R2(-xp), R1(-yp). GAST turns at the Earth's rate plus those of the
// equation of the equinoxes and of UT1 - UTC. Its own model, not the
// inertial/Earth-fixed chain's (eciecef.h): the two differ by at most some
// 1.6e-9 rad, mostly the chain's small-angle nutation. Checks in as fc01;
// errors of g80e and of the Earth orientation return at once.
void fc01(const ResolvedInstant& instant, TYPE_ROTSERIES& series, Vec3& offset, Vec3& offsetRate);

// J2000 to true equator and equinox of date (full IAU 1980 nutation, the
// mean obliquity of g80e), rates 0. Checks in as fc02; errors of g80e return
// at once.
void fc02(const ResolvedInstant& instant, TYPE_ROTSERIES& series, Vec3& offset, Vec3& offsetRate);

// J2000 to TEME of date: fc02's nodes, then R3(dpsi cos(eps + deps)). Checks
// in as fc03.
void fc03(const ResolvedInstant& instant, TYPE_ROTSERIES& series, Vec3& offset, Vec3& offsetRate);

// TEME of date to the Earth-fixed frame: R3(-dpsi cos(eps + deps)), R3(GAST)
// at the constant rate 7.292115855306529e-5 rad/s, polar motion. Checks in as
// fc04.
void fc04(const ResolvedInstant& instant, TYPE_ROTSERIES& series, Vec3& offset, Vec3& offsetRate);

// ITRF to GCRF, IAU 2000 (2000B nutation), equinox based, the sidereal angle
// turning at 7.292115855304869e-5 rad/s. Checks in as fc05.
void fc05(const ResolvedInstant& instant, TYPE_ROTSERIES& series, Vec3& offset, Vec3& offsetRate);

// Earth-fixed before polar motion to after, with the pole's rates. Checks in
// as fc06.
void fc06(const ResolvedInstant& instant, TYPE_ROTSERIES& series, Vec3& offset, Vec3& offsetRate);

// Mean of date to true of date (full IAU 1980 nutation), rates 0. Checks in
// as fc07.
void fc07(const ResolvedInstant& instant, TYPE_ROTSERIES& series, Vec3& offset, Vec3& offsetRate);

}  // namespace astro

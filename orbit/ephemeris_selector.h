// orbit/ephemeris_selector.h
// State of one solar-system body about another at one TDB instant, by a model
// named with a keyword: "jplde"/"jpleph" (the JPL DE file, after its set-up),
// "secular" (mean-element orbits of the Sun and the Moon), "periodic" (an
// analytical lunar series) and "fitspec" (fitted series; "spectrum" and
// "specfit" for the Moon too). Keywords are compared lower-cased without
// trailing blanks. States are six doubles, km and km/s, geocentric on
// equatorial axes (the JPL file's; for the mean-element and analytical models
// those reached from the ecliptic with a fixed obliquity). Every routine
// reports through the error heap under its own code.
#pragma once

#include <string>

namespace astro {

// Units of the mean-element orbits: 6378.137 km and 6378.137 km per 806.811 s.
constexpr double DU_WGS84 = 6378.137;
constexpr double VU_WGS84 = 7.905366932280298;

// Once-only flags of the component (false at start; tests reset them).
struct EphemerisSelectorState {
  bool julianDateWarned = false;
  bool solarVelocityNoticed = false;
  bool lunarVelocityNoticed = false;
};
const EphemerisSelectorState& ephemerisSelectorState();
void resetEphemerisSelector();

// state = state of target minus state of centre (bodies 1..11 of the JPL
// numbering; 3 the Earth, the origin). The time is a TDB MJD, or a Julian
// date when above 2400000.5 (warned once in the run). Target equal to
// centre: a warning and the zero state. A body outside 1..11: 3014; Uranus,
// Neptune, Pluto: 2; errors of the per-body routines pass on. After an error
// state is untouched.
void ceph(const std::string& model, double time, int target, int centre, double state[6]);

// Geocentric states of Mercury, Venus, Mars, Jupiter and Saturn at a TDB MJD:
// JPL models only ("secular": 2; another keyword: 3015). A JPL model before
// the JPL DE set-up: 4017 under epde. The state is zeroed first.
void ep10(const std::string& model, double mjdTdb, double state[6]);
void ep20(const std::string& model, double mjdTdb, double state[6]);
void ep40(const std::string& model, double mjdTdb, double state[6]);
void ep50(const std::string& model, double mjdTdb, double state[6]);
void ep60(const std::string& model, double mjdTdb, double state[6]);

// Geocentric Sun: JPL, "secular" (mean solar orbit) or "fitspec" (position
// only; the first use warns that the velocity is not available). Another
// keyword: 3015.
void eps0(const std::string& model, double mjdTdb, double state[6]);

// Geocentric Moon: JPL, "secular" (mean lunar orbit about the Earth with the
// gravitational parameter of the Earth and the Moon), "periodic" (analytical
// series) or "fitspec"/"spectrum"/"specfit" (positions only; one notice in
// the run for the two position-only models together). Another keyword: 3015.
void epl0(const std::string& model, double mjdTdb, double state[6]);

// x, y, z of (r, longitude, latitude), in the unit of r.
void sp2c(const double spherical[3], double cartesian[3]);

}  // namespace astro

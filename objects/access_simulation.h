// objects/access_simulation.h
// Observation simulation: the noise-free observations that the second end of
// an access (a ground station, another satellite, or none for a satellite's
// own navigation data) takes of its first end, a satellite, at the epochs of
// a time series. Epochs at which the target cannot be seen (below the
// elevation mask, near the Sun or the Moon, in the Earth's shadow, behind the
// Earth) are left out unless the caller skips the visibility tests. All
// vectors are J2000 in canonical units; angles in radians.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/matrix.h"
#include "objects/access.h"
#include "objects/earth_rotations.h"
#include "objects/satellites.h"
#include "objects/station.h"
#include "time_frames/time.h"

namespace astro {

// Inverse speed of light, time units per Earth radius.
constexpr double kInverseLightSpeed = 2.6369463069835045e-05;
// Earth radius plus 80 km, Earth radii: a line of sight between two
// satellites that passes closer to the Earth's centre is blocked.
constexpr double kGrazingRadius = 1.0125428489196757;
// Air temperature (K) and relative humidity of the refraction correction.
constexpr double kRefractionTemperature = 293.15;
constexpr double kRefractionHumidity = 0.7;

// Settings of the simulation for library users; nothing in the library
// changes them.
struct AccessSwitches {
  // The target's position and velocity at the emission time of the light
  // observed (not for types 14 and 15: a receiver's own state).
  bool lightTimeOn = false;
  bool refractionOn = false;    // tropospheric refraction of the elevation
  bool earthBlockageOn = true;  // the Earth blocks satellite-to-satellite sight
};

AccessSwitches& accessSwitches();
void resetAccessSwitches();

// A satellite seen from a ground station. Types 11 (right ascension,
// declination), 12 (azimuth, elevation, range, range rate), 13 (range), 14
// (target position and velocity), 15 (position), 16 (azimuth, elevation), 17
// (range, range rate). Unless skipVisibility (or for types 14 and 15), an
// epoch is kept only when the target is at or above the access's minimum
// elevation, at least sunAngle and moonAngle (degrees, 0 off) from the Sun
// and the Moon, and, with sunlitOnly, outside the Earth's shadow. The
// access's epochs, values, nData and Npe are replaced; another type prints
// two lines and leaves the access as it was. rotations, when given, belong
// to the series. The satellite's ephemeris and the station's table must
// cover the series (else the process stops).
void calObsData1(const TYPE_TIMESERIES& series, const TYPE_SATELLITE& sat,
                 const TYPE_STATION& station, TYPE_ACCESS& access, bool skipVisibility,
                 const EarthRotations* rotations = nullptr);

// A satellite (target) seen from another satellite (observer): types 11, 12
// (azimuth and elevation 0), 13, 14, 15 and 17. Unless skipVisibility, an
// epoch is dropped when earthBlockageOn and the segment between the two
// passes within kGrazingRadius of the Earth's centre. Type 16 prints
// "warning @calObsData2" and "the Ah-type data is invalid in sat-sat
// access!", another type two error lines; both leave the access as it was.
void calObsData2(const TYPE_TIMESERIES& series, const TYPE_SATELLITE& target,
                 const TYPE_SATELLITE& observer, TYPE_ACCESS& access, bool skipVisibility);

// A satellite's own position and velocity (14) or position (15) at every
// epoch; another type prints a line and leaves the access as it was.
void calObsData3(const TYPE_TIMESERIES& series, const TYPE_SATELLITE& sat, TYPE_ACCESS& access,
                 bool skipVisibility);

// The light time (time units) from a target with the inertial state (r, v)
// at the reception epoch to an observer at R: three fixed passes of
// tau = |r - tau v - R| / c, each from the uncorrected r.
double lightTime(const std::array<double, 6>& target, const Vec3& R);

// Moves the target position (the first three of the state) back along its
// velocity by the light time to the observer at R; the velocity is kept.
void lightTimeCorrection(std::array<double, 6>& target, const Vec3& R);

// The satellite's inertial position and velocity at the emission time
// t - tau of the light that reaches the observer at R at t, tau the light
// time of its state atReception (at t); both are taken from the ephemeris,
// which may end up to a quarter of a step after the emission time.
std::array<double, 6> emissionState(const TYPE_SATELLITE& sat, const TYPE_T& t,
                                    const std::array<double, 6>& atReception, const Vec3& R);

// Fills the access by the kinds of its ends, taking the objects it names by
// number from the lists given (the scenario's satellites and stations):
// satellite from a station (102, 101), from a satellite (102, 102), from none
// (102, 0); any other pair is passed over in silence. An end number outside
// its list, an access whose observer is its own target, an unusable access or
// an end that is an unusable satellite or station prints a line and leaves
// the access as it was. rotations, when given, belong to the series.
void calObsData(TYPE_ACCESS& access, const TYPE_TIMESERIES& series, bool skipVisibility,
                const std::vector<TYPE_SATELLITE>& satellites,
                const std::vector<TYPE_STATION>& stations,
                const EarthRotations* rotations = nullptr);

// Why the access cannot be used, or "" when it can: the one judgement of an
// access, whether read from a list or made in code, that the list reader, the
// simulation, the listing, the file output and the orbit determination's
// set-up and run share. Its observer is its own target (both ends the same
// satellite or station), its own list record could not be used, or an end
// names a satellite or station of the lists whose record could not be used
// (ends outside the lists are left to the callers' own checks).
std::string accessUnusableReason(const TYPE_ACCESS& access, const std::vector<TYPE_SATELLITE>& sat,
                                 const std::vector<TYPE_STATION>& sta);

// "satellite 2 (MEO-NAV)": an object of a scenario list by its kind, number
// and name.
std::string objectLabel(const char* kind, int number, const std::string& name);

}  // namespace astro

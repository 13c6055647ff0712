// core/units.h
// The canonical units of the library (Earth radius, the velocity and time
// units that make GM = 1) and the angle constants, written once with the
// digits every component uses.
#pragma once

namespace astro {

constexpr double DU = 6378.1363;                   // length unit, km
constexpr double VU = 7.905366149846076;           // velocity unit, km/s
constexpr double TU = 806.8109913067326;           // time unit, s
constexpr double KM_TO_DU = 1.567856114959475e-4;  // 1/DU
constexpr double KMS_TO_VU = 0.12649635463367764;  // 1/VU
constexpr double DAY_TO_TU = 107.08827833401756;   // time units in one day
constexpr double PI = 3.141592653589793;
constexpr double TWO_PI = 6.283185307179586;
constexpr double DEG_TO_RAD = 0.017453292519943295;
constexpr double RAD_TO_DEG = 57.29577951308232;
constexpr double RAD_TO_ARCSEC = 206264.80624709636;

}  // namespace astro

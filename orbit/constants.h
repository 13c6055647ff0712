// orbit/constants.h
// A set of physical constants in SI and kilometre units, the current units of
// length, gravitational parameter and time, and tables of the square roots of
// 0..1000 and of the factorials 0!..20!. Everything is 0 until a set-up
// routine fills it. The orbit code itself works in the canonical units of
// core/units.h; these values are offered to callers that want them.
#pragma once

namespace astro {

constexpr int kSqrtTableSize = 1001;
constexpr int kFactorialTableSize = 21;

struct ConstantsState {
  double earthGm = 0.0;          // m^3/s^2
  double earthRadius = 0.0;      // equatorial, m
  double earthRadiusKm = 0.0;    // equatorial, km
  double timeUnit = 0.0;         // sqrt(R^3 / GM), s
  double astronomicalUnit = 0.0;    // m
  double astronomicalUnitKm = 0.0;  // km
  double j2 = 0.0;
  double gravitationalConstant = 0.0;  // m^3/(kg s^2)
  double equatorialGravity = 0.0;      // m/s^2
  double seawaterDensity = 0.0;        // kg/m^3 (the ocean-loading value)
  double currentLengthUnit = 0.0;      // m
  double currentGm = 0.0;              // m^3/s^2
  double currentTimeUnit = 0.0;        // s
  double sqrtTable[kSqrtTableSize] = {};            // element k = sqrt(k)
  double factorialTable[kFactorialTableSize] = {};  // element k = k!
};

// The component's values (read them after a set-up routine).
const ConstantsState& constants();

// Back to all zeros (tests).
void resetConstants();

// Sets every constant, fills both tables and sets the current units to
// 6378137 m, 3.986004418e14 m^3/s^2 and 806.811123824292 s.
void initConstants();

// Fills the square-root table only.
void initSqrtTable();

// Fills the factorial table only.
void initFactorialTable();

// Replaces the three current units, as given: nothing is checked or derived.
void setUnits(double lengthUnit, double gm, double timeUnit);

}  // namespace astro

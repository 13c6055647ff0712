// orbit/constants.cpp
#include "orbit/constants.h"

#include <cmath>

namespace astro {

namespace {

// Built on first use. The routines of this component write through this reference, while callers
// get the const one from constants().
ConstantsState& state() {
  static ConstantsState instance;
  return instance;
}

// 0! .. 20!, exact doubles.
constexpr double kFactorials[kFactorialTableSize] = {1.0,
                                                     1.0,
                                                     2.0,
                                                     6.0,
                                                     24.0,
                                                     120.0,
                                                     720.0,
                                                     5040.0,
                                                     40320.0,
                                                     362880.0,
                                                     3628800.0,
                                                     39916800.0,
                                                     479001600.0,
                                                     6227020800.0,
                                                     87178291200.0,
                                                     1307674368000.0,
                                                     20922789888000.0,
                                                     355687428096000.0,
                                                     6402373705728000.0,
                                                     121645100408832000.0,
                                                     2432902008176640000.0};

}  // namespace

const ConstantsState& constants() { return state(); }

void resetConstants() { state() = ConstantsState(); }

void initSqrtTable() {
  for (int k = 0; k < kSqrtTableSize; ++k) state().sqrtTable[k] = std::sqrt(static_cast<double>(k));
}

void initFactorialTable() {
  // 19! and 20! lie above 2^53, but they contain enough factors of two to be held exactly.
  for (int k = 0; k < kFactorialTableSize; ++k) state().factorialTable[k] = kFactorials[k];
}

// May be called again at any time: it also undoes an earlier setUnits.
void initConstants() {
  ConstantsState& s = state();
  s.earthGm = 3.986004418e14;
  s.earthRadius = 6378137.0;
  s.earthRadiusKm = 6378.137;
  // Equals sqrt(6378137^3 / 3.986004418e14), so it has to change together with the radius and GM.
  s.timeUnit = 806.811123824292;
  s.astronomicalUnit = 1.495978707e11;
  s.astronomicalUnitKm = 149597870.7;
  s.j2 = 0.001082636;
  s.gravitationalConstant = 6.67428e-11;
  s.equatorialGravity = 9.7803278;
  s.seawaterDensity = 1025.0;
  initSqrtTable();
  initFactorialTable();
  // The same radius, GM and time unit as above, with the length in metres.
  setUnits(6378137.0, 3.986004418e14, 806.811123824292);
}

// Touches the current units only; earthRadius, earthGm and timeUnit keep their values, so the two
// sets can differ after this call.
void setUnits(double lengthUnit, double gm, double timeUnit) {
  ConstantsState& s = state();
  s.currentLengthUnit = lengthUnit;
  s.currentGm = gm;
  s.currentTimeUnit = timeUnit;
}

}  // namespace astro

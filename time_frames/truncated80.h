// time_frames/truncated80.h
// What the two truncated IAU 1976/1980 models have in common: the
// inertial/Earth-fixed chain (eciecef.h, coefficients read from the nutation
// file) and the single evaluation with rates (iau1980.h, coefficients built
// in). The 20 largest nutation terms and their sum over coefficients and
// fundamental arguments that each model supplies, and the IAU 1976
// precession polynomials without their T^3 terms. Each model keeps its own
// arguments, coefficients, arcsecond, obliquity and sidereal time.
#pragma once

#include "time_frames/phasor.h"

namespace astro {

constexpr int kNutationTerms = 20;

// Multipliers of l, l', F, D, Omega of the 20 terms, in the order of
// decreasing amplitude.
inline constexpr int kNutationMultipliers[kNutationTerms][5] = {
    {0, 0, 0, 0, 1},  {0, 0, 2, -2, 2}, {0, 0, 2, 0, 2},  {0, 0, 0, 0, 2},  {0, 1, 0, 0, 0},
    {1, 0, 0, 0, 0},  {0, 1, 2, -2, 2}, {0, 0, 2, 0, 1},  {1, 0, 2, 0, 2},  {0, -1, 2, -2, 2},
    {1, 0, 0, -2, 0}, {0, 0, 2, -2, 1}, {-1, 0, 2, 0, 2}, {1, 0, 0, 0, 1},  {0, 0, 0, 2, 0},
    {-1, 0, 2, 2, 2}, {-1, 0, 0, 0, 1}, {1, 0, 2, 0, 1},  {2, 0, 0, -2, 0}, {-2, 0, 2, 0, 1}};

// The coefficients of the 20 terms (radians and radians per Julian century),
// as four lists of kNutationTerms values held by the model.
struct NutationCoefficients20 {
  const double* dpsi;
  const double* dpsiRate;
  const double* deps;
  const double* depsRate;
};

// Nutation in longitude and obliquity (radians) and, when asked for, their
// first and second time derivatives (per second and per second squared).
struct Nutation20 {
  double dpsi = 0.0, deps = 0.0;
  double dpsiRate = 0.0, dpsiAcceleration = 0.0;
  double depsRate = 0.0, depsAcceleration = 0.0;
};

// The sum over the first `terms` terms (at most 20; none below 1) at the
// fundamental arguments args (radians) and T (Julian centuries, for the
// coefficients' rates): dpsi = sum (dpsi_i + dpsiRate_i T) sin a_i, deps =
// sum (deps_i + depsRate_i T) cos a_i, a_i the multipliers times the
// arguments. With argumentRates (radians per second of l, l', F, D, Omega)
// also the derivatives, the dependence of the coefficients on T not
// differentiated; without them the derivatives stay zero.
inline Nutation20 sumNutation20(const double args[5], double T, const NutationCoefficients20& k,
                                int terms, const double* argumentRates = nullptr) {
  Nutation20 result;
  if (terms > kNutationTerms) terms = kNutationTerms;
  if (terms < 1) return result;
  // The sine and cosine of each term from those of the five arguments.
  const PhasorPowers powers[5] = {PhasorPowers(args[0]), PhasorPowers(args[1]),
                                  PhasorPowers(args[2]), PhasorPowers(args[3]),
                                  PhasorPowers(args[4])};
  for (int i = 0; i < terms; ++i) {
    const int* multipliers = kNutationMultipliers[i];
    const Phasor term = combination(powers, multipliers);
    const double longitude = k.dpsi[i] + k.dpsiRate[i] * T;
    const double obliquity = k.deps[i] + k.depsRate[i] * T;
    result.dpsi += longitude * term.s;
    result.deps += obliquity * term.c;
    if (argumentRates == nullptr) continue;
    double w = 0.0;
    for (int a = 0; a < 5; ++a) w += multipliers[a] * argumentRates[a];
    result.dpsiRate += longitude * w * term.c;
    result.dpsiAcceleration -= longitude * w * w * term.s;
    result.depsRate -= obliquity * w * term.s;
    result.depsAcceleration -= obliquity * w * w * term.c;
  }
  return result;
}

// IAU 1976 precession angles from J2000.0 to T (Julian centuries) without
// their T^3 terms, in arcseconds: zeta = 2306.2181 T + 0.30188 T^2, z =
// 2306.2181 T + 1.09468 T^2, theta = 2004.3109 T - 0.42665 T^2.
inline void precessionArcseconds76(double T, double& zeta, double& z, double& theta) {
  zeta = 2306.2181 * T + 0.30188 * T * T;
  z = 2306.2181 * T + 1.09468 * T * T;
  theta = 2004.3109 * T - 0.42665 * T * T;
}

}  // namespace astro

// orbit/fitspec_tables.h
// The coefficient tables of the fitted lunar and solar series (generated
// source: orbit/fitspec_tables.cpp). Per segment: start and end (TDB MJD),
// x0, x1, y0, y1, z0, z1, then the sine and cosine coefficients in the order
// Sx, Cx, Sy, Cy, Sz, Cz.
#pragma once

namespace astro {

constexpr int kFitspecMoonSegments = 41;
constexpr int kFitspecMoonRow = 2 + 6 + 2 * (13 + 14 + 12);
constexpr int kFitspecSunSegments21 = 21;
constexpr int kFitspecSunSegments41 = 41;
constexpr int kFitspecSunRow = 2 + 6 + 2 * (5 + 5 + 5);

extern const double kFitspecMoonTable[kFitspecMoonSegments][kFitspecMoonRow];
extern const double kFitspecSunTable21[kFitspecSunSegments21][kFitspecSunRow];
extern const double kFitspecSunTable41[kFitspecSunSegments41][kFitspecSunRow];

}  // namespace astro

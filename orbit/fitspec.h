// orbit/fitspec.h
// Geocentric Moon and Sun positions from series fitted piecewise over fixed
// segments of TDB: within a segment each coordinate (km, on the equatorial
// axes of the JPL ephemeris) is a constant, a linear term and sine and cosine
// terms of fixed periods. The Moon covers MJD 55197 to 62577 in 41 segments
// of 180 days, the Sun MJD 55197 to 62757 in 21 segments of 360 days (a
// 41-segment solar set over the lunar span has its own selection routine).
// Positions only. Segments are closed at their start and open at their end,
// the last one closed at both.
#pragma once

#include <vector>

namespace astro {

constexpr double kFitspecFirstMjd = 55197.0;
constexpr double kFitspecMoonLastMjd = 62577.0;
constexpr double kFitspecSunLastMjd = 62757.0;

// Lunar position (km) at TDB MJD t. Outside the span (or t not finite) prints
// "[ERROR] Make sure TDB is between 55197 (2010/1/1) and 62577 (2030/3/17)."
// and "        Lunar positions are returned as zeros." and gives zeros; no
// error is raised.
void evalFitspecMoon(double position[3], double t);
void fitspecMoonPosition(double t, double position[3]);

// Solar position (km) from the 21-segment set. Outside the span: the same
// two lines naming the solar span's end, 62757 (2030/9/13), and "Solar", and
// zeros.
void evalFitspecSun(double position[3], double t);
void fitspecSunPosition(double t, double position[3]);

// The coefficients of the segment holding t: its start, the six linear
// coefficients and the sine and cosine arrays, each resized to its count
// (nx, ny, nz; a negative count counts as 0, and at most the segment's own
// number of terms is copied). t outside the span (or not finite): start -1
// and nothing else written.
struct FitspecCoefficients {
  double start = -1.0;
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0, z0 = 0, z1 = 0;
  std::vector<double> Sx, Cx, Sy, Cy, Sz, Cz;
};
void getFitspecMoonCoefficients(double t, int nx, int ny, int nz, FitspecCoefficients& out);
void getFitspecSunCoefficients(double t, int nx, int ny, int nz, FitspecCoefficients& out);
void getFitspecSunCoefficients41(double t, int nx, int ny, int nz, FitspecCoefficients& out);

}  // namespace astro

// iod/iodor.h
// Angles-only initial orbit determination: one problem (a station, the
// satellite that receives the orbit and the observation record), the solver
// with Lagrange f and g series (two-body to the sixth power of time, J2, lunar
// and solar terms), and the console and file reports.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "objects/access.h"
#include "objects/satellites.h"
#include "objects/station.h"

namespace astro {

// Result codes of solveAnglesOnly_IODor besides the pass count 1..50.
constexpr int kIodMaxPasses = 50;
constexpr int kIodNoConvergence = 51;    // no pass met the tolerance
constexpr int kIodSingularSolve = 0;     // a normal matrix was singular
constexpr int kIodTooManyOutliers = 52;  // solveLeavingOutOutliers_IODor: no fit passes the rule

// The outlier rule of solveLeavingOutOutliers_IODor (below).
constexpr double kIodOutlierFactor = 5.0;
constexpr double kIodOutlierFloorArcsec = 1.0;
constexpr int kIodOutlierShare = 10;
constexpr int kIodOutlierSubsets = 4;
constexpr double kIodSubsetOutlierFactor = 10.0;

// One initial-orbit-determination problem with its own copies of the objects.
struct TYPE_IODOR {
  double epoch = 0.0;  // UTC modified Julian date of the state sought
  TYPE_STATION station;
  TYPE_SATELLITE satellite;
  TYPE_ACCESS access;
  double maxDataSpan = 800.0;  // seconds
  // The observations the last solve used: the first ones in time order, those
  // within maxDataSpan of the first; -1 before a solve. The reports give the
  // number and the span of these (of every observation before a solve); the
  // fit may leave outliers among them out (below).
  int dataUsed = -1;
  // Of the last solve that determined an orbit: the observations that the fit
  // left out as outliers (from 0, in time order), and the RMS of the angular
  // residuals (arcseconds) of those it used against the solved orbit; empty
  // and -1 otherwise.
  std::vector<int> outliers;
  std::vector<double> outlierResidualArcsec;  // of each outlier, against the solved orbit
  double residualRmsArcsec = -1.0;

  // Sets the epoch and replaces the three copies.
  void init_IODor(double epochMjd, const TYPE_STATION& stationIn, const TYPE_SATELLITE& satelliteIn,
                  const TYPE_ACCESS& accessIn);

  // Determines the orbit at the epoch and re-creates the satellite copy from
  // it. Every failure prints its messages and returns false; the satellite
  // copy then keeps the orbit it was given.
  bool solve_IODor();

  // The report "INITIAL ORBIT DETERMINATION RESULTS" on the console.
  void print_IODor() const;

  // The same report with a time stamp and a compact block, to the file named
  // by the argument without trailing blanks; then "Results saved to file: ".
  // Returns false (after "Error: Cannot open file ") when it cannot be opened.
  bool save_IODor(const std::string& fileName) const;
};

// Component state: the solved inertial state (Earth radii, velocity units),
// its Keplerian elements, and the element and state vectors of each report.
struct IodorState {
  std::array<double, 6> solvedState{};
  std::array<double, 6> solvedKepler{};
  std::array<double, 6> printKepler{};
  std::array<double, 6> printCartesian{};
  std::array<double, 6> saveKepler{};
  std::array<double, 6> saveCartesian{};
};
IodorState& iodorState();
void resetIodor();

// Lagrange coefficients of the x, y and z axes at time tau (canonical time
// units) from the epoch for the state (canonical units): the two-body series
// to tau^6, with J2, lunar, solar and radiation-pressure terms as switched.
// The Moon and Sun are taken at the epoch (UTC modified Julian date).
void calFGSeries_IODor(double epochMjd, double tau, const std::array<double, 6>& state, bool j2On,
                       bool moonOn, bool sunOn, bool radiationOn, double radiationCoefficient,
                       double& fx, double& gx, double& fy, double& gy, double& fz, double& gz);

// The Moon's and the Sun's geocentric distances and the Sun's position
// (Earth radii) at an epoch, the part of the f and g series that does not
// change between passes; zeros for a body that is not wanted.
struct ThirdBodies {
  double moonDistance = 0.0;
  double sunDistance = 0.0;
  std::array<double, 3> sun{};
};
ThirdBodies thirdBodiesAt_IODor(double epochMjd, bool moonOn, bool sunOn);

// calFGSeries_IODor with the bodies given (from thirdBodiesAt_IODor at the
// epoch): what the fit evaluates for each observation of each pass.
void calFGSeries_IODor(const ThirdBodies& bodies, double tau, const std::array<double, 6>& state,
                       bool j2On, bool moonOn, bool sunOn, bool radiationOn,
                       double radiationCoefficient, double& fx, double& gx, double& fy, double& gy,
                       double& fz, double& gz);

// 0 when the satellite at r (Earth radii) is on the night side within one
// Earth radius of the Earth-Sun line (s the Sun's direction), else 1.
double calShadowFactor_IODor(const std::array<double, 3>& r, const std::array<double, 3>& s);

// The two-body series plus the lunar term, one f and g for all axes.
void calFGSeriesMoon_IODor(double epochMjd, double tau, const std::array<double, 6>& state,
                           double& f, double& g);

// Angles-only solution for the state at the problem's epoch from n lines of
// sight (right ascension, declination in radians, J2000) seen from station
// positions X, Y, Z (Earth radii) at modified Julian dates t on the epoch's
// UTC (t - epoch is elapsed time: leap seconds since the epoch are added to
// later dates, see uniformMJD). On entry state holds the previous estimate, on return the solution. Returns the pass
// that met the tolerance (1..50), kIodNoConvergence, or kIodSingularSolve
// when a normal matrix was singular (state then holds the last good pass).
int solveAnglesOnly_IODor(int n, const TYPE_IODOR& problem, const std::vector<double>& t,
                          const std::vector<double>& alpha, const std::vector<double>& delta,
                          const std::vector<double>& X, const std::vector<double>& Y,
                          const std::vector<double>& Z, std::array<double, 6>& state);

// solveAnglesOnly_IODor that leaves out gross outliers. A residual is the
// angle between an observed line of sight and the fitted orbit
// (lineOfSightResiduals_IODor). The rule looks at what stands out of the
// residuals: each residual less a cubic in time fitted to those of the
// observations in use (the series' truncation leaves smooth residuals along
// the arc, an outlier does not); an observation whose part that stands out
// exceeds kIodOutlierFactor times the median of those parts, and
// kIodOutlierFloorArcsec, is an outlier.
// The fit of all n stands when it converged, the rule finds no outlier, and
// no fit of a subset has a median residual kIodSubsetOutlierFactor times
// smaller (a gross outlier drags the fit of all so far that its own residual
// need not stand out). The subsets (from 6 observations on) take every
// kIodOutlierSubsets-th observation, from the first, the second and so on
// (fewer subsets below 12 observations), each fitted alone. Otherwise the
// subset fit with the smallest median residual over all n marks those beyond
// kIodSubsetOutlierFactor times that median (and the floor); the rest is
// fitted again, marked observations that this fit's rule accepts are taken
// back once, and the outlier that the rule finds is left out and the rest
// fitted again until it finds none. At most n / kIodOutlierShare observations
// are left out. Returns the pass count of the final fit, kIodSingularSolve,
// kIodNoConvergence (the fit of all did not converge and no fit without
// outliers did), or kIodTooManyOutliers (no fit passes the rule with at most
// n / kIodOutlierShare left out); after a failure state and residual are
// those of the fit of all. leftOut receives the observations left out (from
// 0, rising) and residual the angle (radians) of each of the n observations
// against the returned state.
int solveLeavingOutOutliers_IODor(int n, const TYPE_IODOR& problem, const std::vector<double>& t,
                                  const std::vector<double>& alpha,
                                  const std::vector<double>& delta, const std::vector<double>& X,
                                  const std::vector<double>& Y, const std::vector<double>& Z,
                                  std::array<double, 6>& state, std::vector<int>& leftOut,
                                  std::vector<double>& residual);

// For each of n observations, the angle (radians) between the observed line
// of sight and the direction from the station to the state (canonical units,
// at the problem's epoch, moved along by the fit's f and g series), and the
// range along the observed direction (Earth radii; not positive when the
// satellite lies behind the station).
void lineOfSightResiduals_IODor(int n, const TYPE_IODOR& problem, const std::vector<double>& t,
                                const std::vector<double>& alpha, const std::vector<double>& delta,
                                const std::vector<double>& X, const std::vector<double>& Y,
                                const std::vector<double>& Z, const std::array<double, 6>& state,
                                std::vector<double>& angle, std::vector<double>& along);

// The first observation (from 0) of n, those left out not counted, on which
// the state (canonical units, at the problem's epoch, moved along by the
// fit's f and g series) lies behind the station: its range along the
// observed direction is not positive. -1 when the satellite is in front of
// the station on all of them.
int observationBehindStation_IODor(int n, const TYPE_IODOR& problem, const std::vector<double>& t,
                                   const std::vector<double>& alpha,
                                   const std::vector<double>& delta, const std::vector<double>& X,
                                   const std::vector<double>& Y, const std::vector<double>& Z,
                                   const std::array<double, 6>& state,
                                   const std::vector<int>& leftOut);

// Puts the observations of the record in time order (stable: equal times keep
// their order); values move with their epochs.
void sortObservations(TYPE_ACCESS& access);

}  // namespace astro

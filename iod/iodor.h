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

// The outlier rule of solveLeavingOutOutliers_IODor (below). Its values were
// chosen on arcs of known orbits (scripts/measure_iod_outliers.py; README,
// "Outliers"): none fails a clean arc there, and none leaves out an
// observation of a clean arc of one noise (an arc whose noise grows towards
// the horizon can lose a good low one).
struct IodOutlierRule {
  // An outlier stands out of the noise by more than factor...
  double factor = 6.0;
  // ... and what of its residual the series' own error does not explain
  // exceeds floorArcsec and seriesErrorFactor times the largest residual that
  // the series' own error leaves in the fit.
  double floorArcsec = 1.0;
  double seriesErrorFactor = 0.5;
  // A subset's fit judges the fit of all observations when the noise of its
  // predictions is this many times less than the fit of all shows.
  double subsetFactor = 2.0;
  // The median of a fit's m residuals is taken 1 + smallSampleFactor / (2m - 6)
  // times larger: it spreads widely when they are few.
  double smallSampleFactor = 5.0;
  // Where none may be left out, an outlier fails the run only when the fit
  // without it finds it too, on its own noise taken larger for its few
  // degrees of freedom: divided by the root of this lower quantile of their
  // chi-square spread.
  double subsetNoiseQuantile = 0.01;
  // There, too, an observation fails the run when the fit without it
  // predicts it beyond chance: the prediction's remainder against that fit's
  // own noise, by Fisher's F test of two over k = 2m - 6 degrees of freedom
  // (m the fit's observations), at this chance of a false alarm for the whole
  // arc (over its n observations). That noise is taken at least
  // predictionNoiseFloor times the noise that the fit of all shows (the
  // median of its residuals): a fit of few can follow its own noise closely by
  // chance, and a clean observation then looks gross.
  double predictionFalseAlarm = 1e-3;
  double predictionNoiseFloor = 0.6;
  // No orbit fits the observations when what the series' own error does not
  // explain of the residuals of the fit (their RMS over the observations in
  // use) lies more than noFitFactor times beyond its RMS scatter from one
  // observation to the next, and above the least remainder that the rule
  // judges (floorArcsec, seriesErrorFactor): an error that the observations
  // share, not noise.
  double noFitFactor = 5.0;
  // From kIodFewestBendJudged observations in use, no orbit fits them also
  // when that RMS lies more than noFitBendFactor times beyond its scatter
  // about the line through the observations on either side (at their times):
  // a shared error that grows steadily along the arc moves neighbours apart,
  // which the first test takes for noise, but bends little between them.
  double noFitBendFactor = 10.0;
};

// What solveLeavingOutOutliers_IODor found of the fit that it returns.
struct IodFitVerdict {
  // The rule judged the observations: there were at least kIodFewestJudged
  // and the fit of all converged with a normal matrix that it could use.
  bool judged = false;
  // No orbit fits them (IodOutlierRule::noFitFactor): the RMS (arcseconds)
  // of what the series' own error does not explain of the residuals of the
  // observations in use, and its RMS scatter from one to the next (the
  // square root of half the mean square of the differences).
  bool noFit = false;
  double remainderArcsec = 0.0;
  double scatterArcsec = 0.0;
  // noFit by noFitBendFactor: scatterArcsec is then the RMS scatter of each
  // remainder about the line through its neighbours' (the root of the mean
  // square over both angles, each divided by the root of 1 + a^2 + b^2 for
  // the line's weights a and b on the neighbours, their share under equal
  // independent noise).
  bool bends = false;
};
// At most one observation in kIodOutlierShare is left out; subsets take every
// kIodOutlierSubsets-th observation, and up to kIodLeaveOneOutLimit
// observations all but one in turn.
constexpr int kIodOutlierShare = 10;
constexpr int kIodOutlierSubsets = 4;
constexpr int kIodLeaveOneOutLimit = 20;
// Below this many observations the fit is not judged: no observation is left
// out and the test of a fit that fits nothing is not made.
constexpr int kIodFewestJudged = 6;
// Below this many observations in use the scatter about the line through
// neighbours is not judged (IodOutlierRule::noFitBendFactor): a fit of few
// follows its own noise, and on clean arcs of 5 to 9 observations measured
// that scatter came out up to 20 times below the RMS; on clean arcs of 10 to
// 19 (noise growing towards the horizon) up to 16.5 times, beyond the factor
// at 14, 15 and 17 observations.
constexpr int kIodFewestBendJudged = 20;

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
  // Whether the fit judged its observations for outliers (IodFitVerdict):
  // not below kIodFewestJudged observations. The reports say when it did not.
  bool outliersJudged = false;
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
  // The outlier rule that solve_IODor applies.
  IodOutlierRule outlierRule;
};
IodorState& iodorState();

// The satellite that main_iod gives init_IODor before anything is known of
// it: number 1, "Target Satellite", on a two-body placeholder orbit at MJD
// 60000 that solve_IODor replaces with the orbit it determines.
TYPE_SATELLITE placeholderSatellite_IODor();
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
// when a normal matrix was singular (state then holds the last good pass;
// nothing is printed: solve_IODor prints "Error @solve_IODor: failed to
// inverse a matrix as it's singular.").
int solveAnglesOnly_IODor(int n, const TYPE_IODOR& problem, const std::vector<double>& t,
                          const std::vector<double>& alpha, const std::vector<double>& delta,
                          const std::vector<double>& X, const std::vector<double>& Y,
                          const std::vector<double>& Z, std::array<double, 6>& state);

// solveAnglesOnly_IODor that leaves out gross outliers. A residual is the
// angle between an observed line of sight and the fitted orbit
// (lineOfSightResiduals_IODor). The rule judges what of each residual the
// series' own error does not explain: the series' positions miss those of an
// integration of the fitted state (central field and J2) by a smooth error,
// and the fit, through its own normal equations, leaves a known part of it in
// each residual. That part taken away, an observation is an outlier when the
// rest exceeds rule.floorArcsec and rule.seriesErrorFactor times the largest
// such part, and stands out by more than rule.factor in units of the noise
// that the fit leaves there: unit noise on every observed angle, carried
// through the fit (an observation whose sight the conditions hardly hold, or
// one left out, is allowed more), scaled by the noise the fit's own residuals
// show (their median, taken larger when they are few; IodOutlierRule).
// A gross outlier can drag the fit of all n so far that the noise its
// residuals show grows with it. Subsets (from 6 observations on) take every
// kIodOutlierSubsets-th observation, from the first, the second and so on
// (fewer subsets below 12 observations), and up to kIodLeaveOneOutLimit
// observations all but one, each left out in turn; each is fitted alone. The
// best subset is the one that shows the least noise: in its predictions of
// the others (interleaved subsets) or in its own residuals (all but one). The
// fit of all is judged on its own noise and series' error, or on
// rule.subsetFactor times the best subset's where those are less; it stands
// when it converged and the rule finds no outlier (a fit whose normal matrix
// the rule cannot use stands too). Otherwise, where the best subset judged it, the subset's fit marks its
// outliers; the rest is fitted again, marked observations that this fit's
// rule accepts are taken back once, and the outlier that stands out most is
// left out and the rest fitted again until the rule finds none, each fit
// judged on its own noise. At most n / kIodOutlierShare observations are left
// out; where that is none (fewer than 10 observations), an outlier fails the
// run only when the fit without it (rule.subsetNoiseQuantile) or the fit of
// all on its own noise finds it too, else the fit of all stands. Below kIodFewestJudged observations nothing is
// judged and the fit of all stands. verdict, when given, receives whether
// the returned fit was judged and whether its residuals show that no orbit
// fits (rule.noFitFactor, rule.noFitBendFactor). Returns the pass count of
// the final fit, kIodSingularSolve,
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
                                  std::vector<double>& residual,
                                  const IodOutlierRule& rule = IodOutlierRule{},
                                  IodFitVerdict* verdict = nullptr);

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

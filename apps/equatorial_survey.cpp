// apps/equatorial_survey.cpp
// Survey of the numerical propagator's element modes on equatorial and
// near-equatorial orbits, against the independent reference states of
// scripts/equatorial_survey_truth.py.
//
// For every case of the reference file (force set, orbit, prograde or
// retrograde, distance of the inclination from the equator) the orbit is
// predicted in nonsingular elements of the first kind over 10 minutes, 1
// hour and 1 day by one call each, and over the day in 144 calls of 10
// minutes as a satellite's ephemeris is made (each call starting from the
// elements the last one returned). Each prediction is integrated in elements
// (E) or, near the equator (|sin i| below kNearEquatorialSinI at the start)
// or where the elements cannot be carried through, in Cartesian form (C).
//
// The rule that picks the form is judged by cost: beside each one-call
// prediction the same span is integrated by Gauss's equations alone and in
// Cartesian form alone, and their steps (accepted and halved) compared. A
// miss is a prediction kept in elements that took more than twice the
// Cartesian steps; a false alarm is one sent to Cartesian form although the
// elements would have taken fewer than half of them. The elements alone are
// not tried within 1e-7 of the equator, where they fail at once or take up
// to millions of steps (minutes for 10 minutes of orbit). A prediction more
// than 1 m from the reference is an error miss.
//
// Prints one line per miss and false alarm, then a table by class. Usage,
// from the top of the checkout:
//   equatorial_survey [files/output/equatorial_survey_truth.txt]
// Ends with status 1 when the file cannot be read or a prediction was
// refused or more than 1 m off.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/textio.h"
#include "orbit/propagator.h"
#include "orbit/two_body.h"

namespace {

using namespace astro;

constexpr double kErrorMissMetres = 1.0;
constexpr double kCostMissRatio = 2.0;         // elements kept at more than twice the cost
constexpr double kFalseAlarmRatio = 0.5;       // Cartesian chosen at twice the elements' cost
constexpr double kElementsTriedFrom = 1e-7;    // offsets below: elements alone not tried
const int kFull[8] = {1, 1, 0, 1, 0, 0, 0, 0};
const int kJ2[8] = {0, 0, 0, 0, 0, 0, 0, 0};
constexpr double kStartMjd = 59366.0;

struct Case {
  std::string force;
  std::string orbit;
  int direction = 1;
  double offset = 0.0;
  double kepler[6] = {};  // km, degrees
  double seconds[3] = {};
  double truth[3][6] = {};  // km, km/s
};

bool readCase(const std::string& line, Case& c) {
  std::istringstream in(line);
  in >> c.force >> c.orbit >> c.direction >> c.offset;
  for (double& x : c.kepler) in >> x;
  for (int k = 0; k < 3; ++k) {
    in >> c.seconds[k];
    for (double& x : c.truth[k]) in >> x;
  }
  return static_cast<bool>(in) && (c.force == "full" || c.force == "j2");
}

double distanceM(const double pvCanonical[6], const double truthKm[6]) {
  double pv[6];
  restorePV(pvCanonical, pv);
  double sum = 0.0;
  for (int k = 0; k < 3; ++k) sum += (pv[k] - truthKm[k]) * (pv[k] - truthKm[k]);
  return std::sqrt(sum) * 1000.0;
}

long stepsTaken() {
  return propagatorState().acceptedSteps + propagatorState().rejectedSteps;
}

struct Outcome {
  bool ok = false;
  bool cartesian = false;
  double errorM = 0.0;
  long steps = 0;  // accepted and halved, all calls
};

// Predicts the nonsingular elements over the steps (days each) from the
// start date; the end compared with truthKm.
Outcome predict(const int* switches, int degree, const double ns1[6],
                const std::vector<double>& steps, const double truthKm[6]) {
  Outcome o;
  double state[6];
  std::copy(ns1, ns1 + 6, state);
  double out[6] = {};
  double t = kStartMjd;
  o.ok = true;
  for (double step : steps) {
    if (!numericalPrediction(switches, degree, 2.2, 0.02, 130.0, 15.0, 0.5, 0.02,
                             ELE_NONSINGULAR1, nullptr, state, t, step, out)) {
      o.ok = false;
      return o;
    }
    o.cartesian = o.cartesian || propagatorState().integratedInCartesian;
    o.steps += stepsTaken();
    std::copy(out, out + 6, state);
    t += step;
  }
  double pv[6];
  nonsingular1ToPV(out, pv);
  o.errorM = distanceM(pv, truthKm);
  return o;
}

// Steps of one form alone over the span (-1 when it fails).
long stepsAlone(int flag, const double start[6], double days) {
  double y[6];
  double ynew[6];
  std::copy(start, start + 6, y);
  return integrateWithStepControl(flag, y, kStartMjd, days, ynew) ? stepsTaken() : -1;
}

struct Tally {
  int runs = 0, elements = 0, cartesian = 0, refused = 0, errorMisses = 0, costMisses = 0,
      falseAlarms = 0;
  double worstErrorM = 0.0;
  double worstKeptRatio = 0.0;       // elements / Cartesian steps, kept in elements
  double lowestAvoidedRatio = 1e300;  // the same, sent to Cartesian (where tried)
};

}  // namespace

int main(int argc, char** argv) {
  const std::string fileName = argc > 1 ? argv[1] : "files/output/equatorial_survey_truth.txt";
  std::ifstream file(fileName);
  if (!file) {
    std::printf("cannot open %s (made by scripts/equatorial_survey_truth.py)\n", fileName.c_str());
    return 1;
  }
  std::ostringstream quiet;
  std::map<std::string, Tally> tallies;
  std::vector<std::string> order;
  std::string line;
  int lineNumber = 0;
  bool bad = false;
  while (std::getline(file, line)) {
    ++lineNumber;
    if (line.empty() || line[0] == '#') continue;
    Case c;
    if (!readCase(line, c)) {
      std::printf("%s, line %d: does not read\n", fileName.c_str(), lineNumber);
      return 1;
    }
    const bool full = c.force == "full";
    const int* switches = full ? kFull : kJ2;
    const int degree = full ? 8 : 2;
    PropagatorState& s = propagatorState();
    for (int k = 0; k < kForceSwitchCount; ++k) s.switches[k] = switches[k];
    s.gravityDegree = degree;
    double kep[6];
    normalizeKepler(c.kepler, kep);
    double ns1[6];
    keplerToNonsingular1(kep, ns1);
    double pv[6];
    keplerToPV(kep, pv);

    const std::string key =
        c.force + " " + c.orbit + (c.direction > 0 ? " prograde" : " retrograde");
    if (tallies.count(key) == 0) order.push_back(key);
    Tally& tally = tallies[key];
    struct Run {
      const char* name;
      std::vector<double> steps;
      int truth;
    };
    const std::vector<Run> runs = {{"10 min", {600.0 / 86400.0}, 0},
                                   {"1 h", {3600.0 / 86400.0}, 1},
                                   {"1 day", {1.0}, 2},
                                   {"1 day in 144 calls", std::vector<double>(144, 1.0 / 144.0), 2}};
    for (const Run& run : runs) {
      setConsole(&quiet);
      const Outcome o = predict(switches, degree, ns1, run.steps, c.truth[run.truth]);
      double ratio = -1.0;  // elements alone / Cartesian alone, one-call spans
      if (run.steps.size() == 1 && c.offset >= kElementsTriedFrom) {
        const long elementSteps = stepsAlone(0, ns1, run.steps[0]);
        const long cartesianSteps = stepsAlone(1, pv, run.steps[0]);
        if (elementSteps > 0 && cartesianSteps > 0)
          ratio = static_cast<double>(elementSteps) / static_cast<double>(cartesianSteps);
      }
      setConsole(nullptr);
      ++tally.runs;
      const bool errorMiss = o.ok && o.errorM > kErrorMissMetres;
      const bool costMiss = o.ok && !o.cartesian && ratio > kCostMissRatio;
      const bool falseAlarm = o.ok && o.cartesian && ratio >= 0.0 && ratio < kFalseAlarmRatio;
      if (!o.ok) {
        ++tally.refused;
      } else if (o.cartesian) {
        ++tally.cartesian;
        if (ratio >= 0.0) tally.lowestAvoidedRatio = std::min(tally.lowestAvoidedRatio, ratio);
      } else {
        ++tally.elements;
        tally.worstKeptRatio = std::max(tally.worstKeptRatio, ratio);
      }
      if (o.ok) tally.worstErrorM = std::max(tally.worstErrorM, o.errorM);
      tally.errorMisses += errorMiss;
      tally.costMisses += costMiss;
      tally.falseAlarms += falseAlarm;
      bad = bad || errorMiss || !o.ok;
      if (!o.ok || errorMiss || costMiss || falseAlarm) {
        std::printf("%-22s offset %-7.0e %-18s %-7s %10.4f m %8ld steps, elements/Cartesian %6.2f%s\n",
                    key.c_str(), c.offset, run.name, !o.ok ? "refused" : (o.cartesian ? "C" : "E"),
                    o.errorM, o.steps, ratio,
                    !o.ok ? "" : (errorMiss ? "  ERROR MISS" : (costMiss ? "  COST MISS" : "  FALSE ALARM")));
      }
    }
  }
  std::printf("\n%-22s %4s %4s %4s %7s %11s %10s %12s %11s %14s %16s\n", "class", "runs", "E", "C",
              "refused", "error miss", "cost miss", "false alarm", "worst (m)",
              "worst kept E/C", "lowest sent E/C");
  for (const std::string& key : order) {
    const Tally& t = tallies[key];
    std::printf("%-22s %4d %4d %4d %7d %11d %10d %12d %11.4f %14.2f %16.2f\n", key.c_str(), t.runs,
                t.elements, t.cartesian, t.refused, t.errorMisses, t.costMisses, t.falseAlarms,
                t.worstErrorM, t.worstKeptRatio,
                t.lowestAvoidedRatio > 1e299 ? -1.0 : t.lowestAvoidedRatio);
  }
  return bad ? 1 : 0;
}

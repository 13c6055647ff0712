// objects/satellites.cpp
#include "objects/satellites.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "core/input_file.h"
#include "core/process.h"
#include "core/product_file.h"
#include "core/strings.h"
#include "core/textfiles.h"
#include "core/textio.h"
#include "core/units.h"
#include "objects/output_files.h"
#include "objects/tabulated_state.h"
#include "orbit/propagator.h"
#include "orbit/two_body.h"

namespace astro {

namespace {

// Holds a satellite's initial state and force model, turns them into a table of states over time
// and answers positions and velocities from that table. sat_init sets the state;
// generateEphemeris, setEphemeris or readEphemeris then fills the table, and one of them has to
// come before a lookup, which interpolates in it. eleType tells how the six values of a state are
// to be read, so it has to agree with the table. Calculation runs in canonical units, with
// kilometres and degrees at the input, in the files and in the printout. saveEphemeris writes the
// table and may release it.
constexpr int kNameLength = 100;
constexpr int kPropagatorLength = 10;
// One second in days, 1/86400: 43200 s become 0.5 day.
constexpr double kSecondsToDays = 0.000011574074074074073;

// The values of a state form that are angles and may wrap at 2 pi.
std::array<bool, 6> angleValues(int eleType) {
  // Marks the values that jump from 2 pi to 0, so that interpolation can treat the jump as a small
  // step. An inclination is an angle too but does not run round the circle, so it stays unmarked:
  // the third value of the Kepler form, the second of the first nonsingular form.
  switch (eleType) {
    case ELE_KEPLER:
      return {false, false, false, true, true, true};
    case ELE_NONSINGULAR1:
      return {false, false, true, false, false, true};
    case ELE_NONSINGULAR2:
      return {false, false, false, false, false, true};
    default:
      return {false, false, false, false, false, false};
  }
}

// The angle that grows uniformly in two-body motion, dtDays after it was
// angle, on a semi-major axis of a Earth radii (gravitational parameter 1).
double advancedAngle(double angle, double a, double dtDays) {
  // sqrt(a) / a^2 is the mean motion a^(-3/2) in radians per time unit: for a = 4 it is 2 / 16 =
  // 0.125. fmod keeps the sign of its first argument, so going back in time can give a negative
  // angle, above -2 pi.
  return std::fmod(angle + dtDays * DAY_TO_TU * std::sqrt(a) / (a * a), TWO_PI);
}

void reportNotElliptic() {
  printFree({"Error @generateEphemeris: the satellite's state is not an elliptic orbit."});
}

}  // namespace

// The order is a contract: sat_init reads its switches argument in the same order, and
// numericalPrediction receives this array without names. A new or moved switch has to change in
// every one of these places.
std::array<int, 8> TYPE_SATELLITE::forceSwitches() const {
  return {FORCE_TESSERAL, FORCE_MOON, FORCE_MOON_TIDE, FORCE_SUN,
          FORCE_SUN_TIDE, FORCE_SRP,  FORCE_DRAG,      FORCE_POST_NEWTON};
}

// Arguments that are not given leave their member as it is, so a second call keeps the earlier
// settings. The element type is taken over before the state is converted, because it decides the
// form in which the state is stored.
void TYPE_SATELLITE::sat_init(const TYPE_T& initialEpoch, const std::array<double, 6>& keplerKmDeg,
                              const InitArgs& args) {
  if (args.id) id = *args.id;
  // Trimmed a second time because the cut at 100 characters can fall just behind a blank inside
  // the name.
  if (args.name) name = trimRight(trimRight(*args.name).substr(0, kNameLength));
  if (args.eleType) eleType = *args.eleType;
  if (args.propagator) propagator = trimRight(args.propagator->substr(0, kPropagatorLength));
  // args.par has to follow this order: entry 0 is the drag coefficient, entry 5 the area to mass
  // ratio for radiation pressure.
  double* parameters[6] = {&PAR_CD, &PAR_DRAG_AREA_MASS,   &PAR_F107,
                           &PAR_AP, &PAR_SRP_REFLECTIVITY, &PAR_SRP_AREA_MASS};
  for (int k = 0; k < 6; ++k)
    if (args.par[static_cast<std::size_t>(k)])
      *parameters[k] = *args.par[static_cast<std::size_t>(k)];
  if (args.gravityDegree) gravityDegree = *args.gravityDegree;
  if (args.switches) {
    const std::array<int, 8>& s = *args.switches;
    FORCE_TESSERAL = s[0];
    FORCE_MOON = s[1];
    FORCE_MOON_TIDE = s[2];
    FORCE_SUN = s[3];
    FORCE_SUN_TIDE = s[4];
    FORCE_SRP = s[5];
    FORCE_DRAG = s[6];
    FORCE_POST_NEWTON = s[7];
  }
  epoch = initialEpoch;
  double kepler[6];
  // Each branch below starts from the same normalized elements, so the conversion from kilometres
  // and degrees happens once.
  normalizeKepler(keplerKmDeg.data(), kepler);
  switch (eleType) {
    case ELE_KEPLER:
      for (int k = 0; k < 6; ++k) state[static_cast<std::size_t>(k)] = kepler[k];
      break;
    case ELE_CARTESIAN:
      keplerToPV(kepler, state.data());
      break;
    case ELE_NONSINGULAR1:
      keplerToNonsingular1(kepler, state.data());
      break;
    case ELE_NONSINGULAR2:
      keplerToNonsingular2(kepler, state.data());
      break;
    default:
      printFree({" >_< warning@sat_init"});
      printFree({"unaccepted eleType, eleType = ", eleType});
      break;
  }
  // The old table belongs to the state just replaced, so it is dropped and has to be generated
  // again.
  nEph_ = 0;
  ephemeris.clear();
  ephemeris.shrink_to_fit();
}

// Fills one point per requested epoch, in the order given. The numerical way integrates from each
// point to the next in the first nonsingular form and converts each result to eleType; the
// two-body way computes each point straight from the initial state. A state found not to be
// elliptic is reported before the table is touched, so an earlier ephemeris then stays as it was.
void TYPE_SATELLITE::generateEphemeris(const std::vector<TYPE_T>& epochs) {
  const std::string method = trimRight(propagator);
  const int n = static_cast<int>(epochs.size());
  if (method == "numerical") {
    double start[6];
    switch (eleType) {
      case ELE_KEPLER:
        keplerToNonsingular1(state.data(), start);
        break;
      case ELE_CARTESIAN:
        if (!pvToNonsingular1(state.data(), start)) {
          reportNotElliptic();
          return;
        }
        break;
      case ELE_NONSINGULAR1:
        for (int k = 0; k < 6; ++k) start[k] = state[static_cast<std::size_t>(k)];
        break;
      case ELE_NONSINGULAR2:
        nonsingular2ToNonsingular1(state.data(), start);
        break;
      default:
        printFree({"Error: unfinished part! @subroutine generateEphemeris."});
        stopProcess(kExitFailure);
    }
    nEph_ = n;
    ephemeris.assign(static_cast<std::size_t>(n), TYPE_EPHEMERIS());
    const std::array<int, 8> switches = forceSwitches();
    TYPE_T startEpoch = epoch;
    for (int i = 0; i < n; ++i) {
      const TYPE_T& target = epochs[static_cast<std::size_t>(i)];
      double result[6];
      // Start state and start epoch are those of the previous point, and the span is the time from
      // there to the target. With epochs 60 s apart, each call covers 60 s, not the whole time
      // since the initial epoch.
      if (!numericalPrediction(switches.data(), gravityDegree, PAR_CD, PAR_DRAG_AREA_MASS, PAR_F107,
                               PAR_AP, PAR_SRP_REFLECTIVITY, PAR_SRP_AREA_MASS, ELE_NONSINGULAR1,
                               this, start, startEpoch.mjd, elapsedDays(target, startEpoch),
                               result)) {
        // Keep the points before the failure; none of zeros.
        printFree(
            {"Error @generateEphemeris: numerical propagation failed; the ephemeris ends "
             "after " +
             formatI(i, 0) + " points."});
        // i points, numbers 0 to i - 1, are complete at this moment, so both the count and the
        // table are cut to i. The placement is then made for the shortened table.
        nEph_ = i;
        ephemeris.resize(static_cast<std::size_t>(i));
        placeEphemeris();
        return;
      }
      TYPE_EPHEMERIS& point = ephemeris[static_cast<std::size_t>(i)];
      point.epoch = target;
      // result is always in the first nonsingular form. The default branch serves the second
      // nonsingular form, since the switch before the loop sends any unlisted type to stopProcess.
      switch (eleType) {
        case ELE_KEPLER:
          nonsingular1ToKepler(result, point.state.data());
          break;
        case ELE_CARTESIAN:
          // At the satellite's own epoch the point is the given state itself.
          if (elapsedDays(target, epoch) == 0.0) {
            point.state = state;
          } else {
            nonsingular1ToPV(result, point.state.data());
          }
          break;
        case ELE_NONSINGULAR1:
          for (int k = 0; k < 6; ++k) point.state[static_cast<std::size_t>(k)] = result[k];
          break;
        default:
          nonsingular1ToNonsingular2(result, point.state.data());
          break;
      }
      // Epoch and state move on together; changing one without the other would integrate the next
      // span from the wrong moment. The unconverted result is carried on, so conversions to
      // eleType do not add up along the table.
      startEpoch = target;
      for (int k = 0; k < 6; ++k) start[k] = result[k];
    }
    placeEphemeris();
    return;
  }
  if (method == "two-body") {
    // Keplerian elements of a Cartesian state; any other form is advanced in
    // its sixth value, the angle that grows uniformly.
    double kepler[6] = {};
    if (eleType == ELE_CARTESIAN && !pvToKepler(state.data(), kepler)) {
      reportNotElliptic();
      return;
    }
    // The first value of every element form is the semi-major axis; a Cartesian state has none and
    // takes it from the converted elements.
    const double a = eleType == ELE_CARTESIAN ? kepler[0] : state[0];
    // Written as a negated comparison so that NaN is refused as well as zero and negative values;
    // the mean motion needs a finite positive axis.
    if (!(a > 0.0) || !std::isfinite(a)) {
      reportNotElliptic();
      return;
    }
    nEph_ = n;
    ephemeris.assign(static_cast<std::size_t>(n), TYPE_EPHEMERIS());
    for (int i = 0; i < n; ++i) {
      const TYPE_T& target = epochs[static_cast<std::size_t>(i)];
      // Counted from the satellite's own epoch for every point, so errors do not build up from
      // point to point and the order of the epochs does not affect the states.
      const double dt = elapsedDays(target, epoch);
      TYPE_EPHEMERIS& point = ephemeris[static_cast<std::size_t>(i)];
      point.epoch = target;
      // At the initial epoch the given state is copied, because going through elements and back
      // would bring rounding into its digits.
      if (eleType == ELE_CARTESIAN && dt == 0.0) {
        point.state = state;
      } else if (eleType == ELE_CARTESIAN) {
        double current[6] = {kepler[0], kepler[1], kepler[2],
                             kepler[3], kepler[4], advancedAngle(kepler[5], a, dt)};
        keplerToPV(current, point.state.data());
      } else {
        point.state = state;
        // The other five elements are constant in two-body motion; only the sixth advances.
        point.state[5] = advancedAngle(state[5], a, dt);
      }
    }
    placeEphemeris();
    return;
  }
  if (method == "SGP4") printFree({"unfinished part! @generateEphemerisSGP4"});
}

// Takes a ready table with one point per row: day, seconds, then six values. The values are stored
// without conversion, so they must already be in the canonical units of newEleType. n is held
// between 0 and the number of rows, and a table with fewer than 8 columns gives an empty
// ephemeris.
void TYPE_SATELLITE::setEphemeris(int newEleType, int n, const Matrix& table) {
  if (n < 0) n = 0;
  if (n > table.rows) n = table.rows;
  if (table.cols < 8) n = 0;
  ephemeris.assign(static_cast<std::size_t>(n), TYPE_EPHEMERIS());
  for (int i = 0; i < n; ++i) {
    TYPE_EPHEMERIS& point = ephemeris[static_cast<std::size_t>(i)];
    point.epoch = TYPE_T();
    point.epoch.day = table(i, 0);
    point.epoch.sec = table(i, 1);
    // Day and seconds are kept beside the sum: day 60000 with 43200 s gives mjd 60000.5.
    point.epoch.mjd = point.epoch.day + point.epoch.sec * kSecondsToDays;
    for (int k = 0; k < 6; ++k) point.state[static_cast<std::size_t>(k)] = table(i, k + 2);
  }
  eleType = newEleType;
  nEph_ = n;
  placeEphemeris();
}

// lookUp hands this placement to interpolateTable together with the epochs, so both have to
// describe the same table. For that reason the methods that fill the ephemeris call it last, after
// the size and all epochs are final.
void TYPE_SATELLITE::placeEphemeris() {
  ephemerisOnUniformScale.place(static_cast<int>(ephemeris.size()), [this](int i) -> const TYPE_T& {
    return ephemeris[static_cast<std::size_t>(i)].epoch;
  });
}

// Both ends count as covered, and fewer than 2 points cover nothing, as there is no interval to
// interpolate in. The first point has to be the earliest one.
bool TYPE_SATELLITE::covers(const TYPE_T& t) const {
  int n = nEph_ < static_cast<int>(ephemeris.size()) ? nEph_ : static_cast<int>(ephemeris.size());
  return n >= 2 && elapsedDays(t, ephemeris.front().epoch) >= 0.0 &&
         elapsedDays(t, ephemeris[static_cast<std::size_t>(n - 1)].epoch) <= 0.0;
}

// Interpolates the six values in the form of eleType. An empty table, one with fewer than 2
// points, or a time outside it by more than endSlack ends in stopWithoutTableState, so callers
// that cannot accept this should ask covers first.
std::array<double, 6> TYPE_SATELLITE::lookUp(const TYPE_T& t, double endSlack) const {
  std::array<double, 6> result{};
  if (ephemeris.empty()) stopWithoutTableState("getPV", {kTableNotPrepared});
  int n = nEph_ < static_cast<int>(ephemeris.size()) ? nEph_ : static_cast<int>(ephemeris.size());
  TableLookup lookup = interpolateTable(
      n, [this](int i) -> const TYPE_T& { return ephemeris[static_cast<std::size_t>(i)].epoch; },
      ephemerisOnUniformScale,
      [this](int i) -> const std::array<double, 6>& {
        return ephemeris[static_cast<std::size_t>(i)].state;
      },
      t, angleValues(eleType), result, endSlack);
  if (lookup == TableLookup::TooFewPoints)
    stopWithoutTableState("getPV", {"ephemeris holds fewer than 2 points."});
  if (lookup == TableLookup::Outside)
    stopWithoutTableState("getPV", {"ephemeris is not been prepared at t = ", t.mjd});
  return result;
}

std::array<double, 6> TYPE_SATELLITE::getPV(const TYPE_T& t) const { return lookUp(t, 0.0); }

std::array<double, 6> TYPE_SATELLITE::getPVCartesian(const TYPE_T& t) const {
  return cartesianOf(getPV(t));
}

std::array<double, 6> TYPE_SATELLITE::getPVCartesianExtended(const TYPE_T& t) const {
  // With points 60 s apart, a time up to 15 s beyond either end is still answered.
  constexpr double kEndSlack = 0.25;  // of the end interval
  return cartesianOf(lookUp(t, kEndSlack));
}

// Reads the values by the current eleType, the same one that lookUp used for its angles. The
// result stays in canonical units.
std::array<double, 6> TYPE_SATELLITE::cartesianOf(const std::array<double, 6>& elements) const {
  std::array<double, 6> pv{};
  switch (eleType) {
    case ELE_KEPLER:
      keplerToPV(elements.data(), pv.data());
      break;
    case ELE_CARTESIAN:
      pv = elements;
      break;
    case ELE_NONSINGULAR1:
      nonsingular1ToPV(elements.data(), pv.data());
      break;
    case ELE_NONSINGULAR2:
      nonsingular2ToPV(elements.data(), pv.data());
      break;
    default:
      printFree({"error @function getPVCartesian."});
      printFree({"unaccepted eleType, eleType = ", eleType});
      stopProcess(kExitFailure);
  }
  return pv;
}

void TYPE_SATELLITE::sat_show() const {
  printFree({std::string(62, '-')});
  printFree({"satellite number: ", id});
  printFree({"name: ", name});
  printFree({"initial epoch: ", epoch.show()});
  // Position and velocity are printed for this form alone; the way leads over Kepler elements, and
  // restorePV brings them to km and km/s.
  if (eleType == ELE_NONSINGULAR1) {
    double kepler[6], pv[6], pvKm[6];
    nonsingular1ToKepler(state.data(), kepler);
    keplerToPV(kepler, pv);
    restorePV(pv, pvKm);
    printFormatted("(A,F25.16,1X,F25.16,1X,F25.16)",
                   {" initial position(km, J2000): ", pvKm[0], pvKm[1], pvKm[2]});
    printFormatted("(A,F25.16,1X,F25.16,1X,F25.16)",
                   {" initial velocity(km/s, J2000): ", pvKm[3], pvKm[4], pvKm[5]});
  }
  printFree({"propagator: ", trimRight(propagator)});
  printFree({"------dynamic model------"});
  printFree({"gravity order = ", gravityDegree});
  printFree({FORCE_TESSERAL == 1 ? "include tesseral harmonics" : "exclude tesseral harmonics"});
  if (FORCE_MOON == 1) printFree({"gravity of the moon"});
  if (FORCE_SUN == 1) printFree({"gravity of the sun"});
  if (FORCE_MOON_TIDE == 1) printFree({"solid Earth tides induced by the Moon"});
  if (FORCE_SUN_TIDE == 1) printFree({"solid Earth tides induced by the Sun"});
  if (FORCE_DRAG == 1) printFree({"atmospherical drag"});
  if (FORCE_SRP == 1) printFree({"solar radiative pressure(SRP)"});
  if (FORCE_POST_NEWTON == 1) printFree({"post-Newton effect"});
  printFree({std::string(25, '-')});
  printFree({std::string(62, '-')});
}

}  // namespace astro

// ------------------------------------------------------ ephemeris files

namespace astro {

namespace {

const char* ephemerisLineFormat(int form) {
  // Each layout holds eight fields, day, seconds and six values, and has to agree in order and
  // number with what ephemerisFileValues delivers for the same form.
  switch (form) {
    case 1:
      return "(F8.1,3X,F18.10,3X,F18.3,3X,F13.10,4(3X,F18.12))";
    case 2:
      return "(F8.1,3X,F18.10,3(3X,F20.6),3(3X,F18.7))";
    default:
      return "(F8.1,3X,F18.10,3X,F20.7,5(3X,F20.10))";
  }
}

// The six file values of one state in the form; false when the element type
// has no writer of that form.
bool ephemerisFileValues(int eleType, int form, const std::array<double, 6>& state,
                         double values[6]) {
  // Kepler states have forms 1 (elements) and 2 (position and velocity), the first nonsingular
  // form also has form 3 (its own elements). Other types have none, so an ephemeris taken from
  // readEphemeris, which is Cartesian, gives false. On false the values must not be used.
  double kepler[6], pv[6];
  if (eleType == ELE_KEPLER) {
    if (form == 1) {
      restoreKepler(state.data(), values);
      return true;
    }
    if (form == 2) {
      keplerToPV(state.data(), pv);
      restorePV(pv, values);
      return true;
    }
    return false;
  }
  if (eleType == ELE_NONSINGULAR1) {
    if (form == 1 || form == 2) nonsingular1ToKepler(state.data(), kepler);
    if (form == 1) {
      restoreKepler(kepler, values);
      return true;
    }
    if (form == 2) {
      keplerToPV(kepler, pv);
      restorePV(pv, values);
      return true;
    }
    if (form == 3) {
      // The axis goes to kilometres and the three angles to degrees; the fourth and fifth values
      // have no unit and are written unchanged.
      values[0] = state[0] * DU;
      values[1] = state[1] * RAD_TO_DEG;
      values[2] = state[2] * RAD_TO_DEG;
      values[3] = state[3];
      values[4] = state[4];
      values[5] = state[5] * RAD_TO_DEG;
      return true;
    }
  }
  return false;
}

}  // namespace

ProductOutcome TYPE_SATELLITE::saveEphemeris(int form, const std::string& fileName, bool release) {
  if (nEph_ == 0) {
    printFree({"WARNIG:: failed to save ephemeris as this%nEph_ = 0. "});
    return ProductOutcome::Nothing;
  }
  if (ephemeris.empty()) {
    printFree(
        {"WARNING:: failed to save ephemeris as this%ephemeris", " has not been allocated. "});
    return ProductOutcome::Nothing;
  }
  // The layout is checked before the file is touched.
  double probe[6];
  // The answer depends on type and form alone, not on the numbers, so the first point speaks for
  // all and the loop below need not test the result again.
  if (!ephemerisFileValues(eleType, form, ephemeris.front().state, probe)) {
    printFree({eleType == ELE_KEPLER || eleType == ELE_NONSINGULAR1 ? "unfinishedd part!"
                                                                    : "unfinished part!"});
    return ProductOutcome::Nothing;
  }
  const std::string file = trimRight(fileName);
  if (!ensureParentFolder(file)) return ProductOutcome::Failed;
  ProductFile product(file);
  const int n =
      nEph_ < static_cast<int>(ephemeris.size()) ? nEph_ : static_cast<int>(ephemeris.size());
  const std::string format = ephemerisLineFormat(form);
  std::vector<FormatArg> fields;
  fields.reserve(8);
  std::ostream& out = product.stream();
  // Writing ends at the first failure of the product or its stream; commit afterwards decides the
  // outcome.
  for (int i = 0; i < n && product.ok() && out; ++i) {
    const TYPE_EPHEMERIS& point = ephemeris[static_cast<std::size_t>(i)];
    double values[6];
    ephemerisFileValues(eleType, form, point.state, values);
    fields.clear();
    fields.emplace_back(point.epoch.day);
    fields.emplace_back(point.epoch.sec);
    for (double value : values) fields.emplace_back(value);
    out << formatRecord(format, fields) << '\n';
  }
  if (!product.commit()) {
    printFree({"Error @saveEphemeris: " + product.failure()});
    return ProductOutcome::Failed;
  }
  // Only after a successful commit: on a failed write the table is still in memory and can be
  // saved again.
  if (release) {
    ephemeris.clear();
    ephemeris.shrink_to_fit();
    nEph_ = 0;
  }
  return ProductOutcome::Written;
}

// Reads a Cartesian table in kilometres and km/s, checks every line and hands it over only when
// all are good. After a bad line the earlier ephemeris remains, since setEphemeris is not reached.
bool TYPE_SATELLITE::readEphemeris(const std::string& fileName) {
  const std::string file = trimRight(fileName);
  int count = 0;
  get_lines_num(file, count);
  // The line count is an upper bound for the rows, because blank lines are counted but skipped in
  // the loop.
  Matrix table(count, 8, 0.0);
  int rows = 0;
  if (count > 0) {
    InputFile in(file);
    std::string line;
    int lineNumber = 0;
    int direction = 0;  // +1 rising epochs, -1 falling
    std::vector<double> values(8);
    while (rows < count && readTextLine(in, line)) {
      ++lineNumber;
      if (line.find_first_not_of(" \t") == std::string::npos) continue;
      // Any value the reader leaves untouched on a short line stays NaN and fails the finite test,
      // instead of keeping the number of the line before.
      std::fill(values.begin(), values.end(), std::nan(""));
      ListReader reader(line);
      bool good = reader.readArray(values) == ReadStatus::Ok;
      for (double value : values) good = good && std::isfinite(value);
      std::string problem;
      if (!good) problem = "it needs eight finite numbers";
      if (good && rows > 0) {
        // In days, with day and seconds subtracted separately to keep the digits of the seconds.
        // From day 60000, 86370 s to day 60001, 0 s the step is 1 - 86370 / 86400, about 0.00035,
        // so the epochs rise.
        const double step =
            (values[0] - table(rows - 1, 0)) + (values[1] - table(rows - 1, 1)) / 86400.0;
        const int sign = step > 0.0 ? 1 : (step < 0.0 ? -1 : 0);
        // The second row fixes the direction and later rows have to keep it. A repeated epoch has
        // sign 0 and is refused, as it would leave an interval of no length.
        if (sign == 0 || (direction != 0 && sign != direction))
          problem = "its epoch does not follow the epochs before it";
        direction = sign;
      }
      if (!problem.empty()) {
        printFree({"Error @readEphemeris: file " + file + ", line " + formatI(lineNumber, 0) +
                   ": " + problem + "; the ephemeris is not read."});
        return false;
      }
      for (int k = 0; k < 8; ++k) table(rows, k) = values[static_cast<std::size_t>(k)];
      ++rows;
    }
  }
  // Columns 0 and 1 are the epoch and keep their units; the position and velocity columns go to
  // canonical units, as setEphemeris does not convert.
  for (int i = 0; i < rows; ++i) {
    for (int k = 2; k < 5; ++k) table(i, k) = table(i, k) * KM_TO_DU;
    for (int k = 5; k < 8; ++k) table(i, k) = table(i, k) * KMS_TO_VU;
  }
  // Passes the rows really filled, not the line count, so skipped blank lines leave no points of
  // zeros at the end.
  setEphemeris(ELE_CARTESIAN, rows, table);
  return true;
}

}  // namespace astro

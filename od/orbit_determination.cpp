// od/orbit_determination.cpp
#include "od/orbit_determination.h"

#include <cmath>

#include "core/input.h"
#include "core/process.h"
#include "core/strings.h"
#include "core/textio.h"
#include "core/units.h"
#include "orbit/atmosphere.h"

namespace astro {

// The one shared instance, built at the first call and kept until the program ends.
TYPE_ODSCENARIO& ODs1() {
  static TYPE_ODSCENARIO instance;
  return instance;
}

// Assigns into the existing instance, so references obtained from ODs1 stay valid, while pointers
// into its vectors do not.
void resetODs1() {
  ODs1() = TYPE_ODSCENARIO();
}

// The view holds pointers into scenario, not copies: scenario must outlive it, and what SS2ODs and
// ODS2SS write through the view changes the scenario's own satellites.
ScenarioView scenarioView(TYPE_SATELLITESCENARIO& scenario) {
  ScenarioView view;
  view.eleType = scenario.eleType;
  view.ts = &scenario.ts;
  view.sat = &scenario.sat;
  view.sta = &scenario.sta;
  view.acc = &scenario.acc;
  return view;
}

namespace {

// The group label of the (keyDrag, keySRP) pair, and its size.
int labelOf(int keyDrag, int keySRP) {
  // Any pair not matched by the first three tests ends as VARGROUP_DRAG_SRP, including key values
  // other than 0 and 1: keyDrag = 2 with keySRP = 0 does so, and initializeFromFileOD then refuses
  // it as a radiation-pressure request when there are satellites.
  if (keyDrag == 0 && keySRP == 0) return VARGROUP_ELEMENTS;
  if (keyDrag == 1 && keySRP == 0) return VARGROUP_DRAG;
  if (keyDrag == 0 && keySRP == 1) return VARGROUP_SRP;
  return VARGROUP_DRAG_SRP;
}

// Six elements, plus one for drag and one for radiation pressure where the label has them.
int sizeOf(int label) {
  return label == VARGROUP_ELEMENTS ? 6 : (label == VARGROUP_DRAG_SRP ? 8 : 7);
}

bool hasDrag(int label) {
  return label == VARGROUP_DRAG || label == VARGROUP_DRAG_SRP;
}

bool hasSrp(int label) {
  return label == VARGROUP_SRP || label == VARGROUP_DRAG_SRP;
}

// Empties od completely, so a failed read leaves none of the values taken in before the failure.
// It returns false so that a caller can report, reset and leave in a single return statement.
bool refuse(TYPE_ODSCENARIO& od, const std::string& fileName, const std::string& reason) {
  printFree({"error @initializeFromFileOD"});
  printFree({reason + " (settings file " + fileName + ")"});
  od = TYPE_ODSCENARIO();
  return false;
}

// A count read from the settings: 0 to 100.
bool countInRange(int count) {
  return count >= 0 && count <= kOdMaxObjects;
}

// Whether the value of key holds a further whole number after the count
// read from it: a list longer than its count, whose tail would be dropped.
bool holdsMoreThan(const TYPE_INPUT& input, const std::string& key, int count) {
  // Asks the reader for count + 1 numbers, which succeeds just when there is one too many: with
  // count 3, "1 2 3 4" fills all four targets and gives true, while "1 2 3" leaves the fourth
  // unfilled. A count of 0 is never reported, whatever the list holds.
  if (count < 1) return false;
  std::vector<int> numbers(static_cast<std::size_t>(count) + 1, 0);
  std::vector<InputTarget> targets;
  targets.reserve(numbers.size());
  for (int& number : numbers) targets.emplace_back(number);
  ListReader reader(input.getItem(key));
  return reader.read(targets) == ReadStatus::Ok;
}

bool allFinite(const std::vector<double>& values) {
  for (double v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

// Six a-priori standard deviations of the key, or zeros for "None".
std::vector<double> readDeviations(const TYPE_INPUT& input, const std::string& key, int count) {
  // The values stay in the units of the file; the caller converts them.
  std::string text;
  text = trimRight(input.getItem(key));
  std::vector<double> values(static_cast<std::size_t>(count), 0.0);
  if (text != "None") getRealArray(input, key, count, values);
  return values;
}

// Prints and returns: the callers then go on to copy the six state values without converting them.
void reportElementForms(const char* routine, int scenarioForm, int satelliteForm) {
  printFree({std::string("error @") + routine});
  printFree({"eleTypes are different!"});
  printFree({"ss%eleType = ", scenarioForm});
  printFree({"sat%eleType = ", satelliteForm});
}

}  // namespace

bool TYPE_ODSCENARIO::initializeFromFileOD(const std::string& fileName) {
  return initializeFromFileOD(fileName, scenarioView(ss()));
}

// Reads the settings in stages: counts and lists checked against the scenario, ephemeris and
// editing numbers, observation file names, then the parameter groups with X and P. A stage relies
// on the checks before it, such as the satellite numbers proved valid before the drag test uses
// them as indices. Each refusal goes through refuse and leaves the object in its default state.
bool TYPE_ODSCENARIO::initializeFromFileOD(const std::string& fileName,
                                           const ScenarioView& scenario) {
  const std::string file = trimRight(fileName);
  TYPE_INPUT input;
  input.loadItems(file);
  *this = TYPE_ODSCENARIO();

  // Counts and numbers, each list with the count read just before it.
  getInteger(input, "sat_num", nSat);
  // Checked before the count is used to size the list and to index satNO.
  if (!countInRange(nSat))
    return refuse(*this, file, "sat_num must lie in 0 to 100, sat_num = " + formatI(nSat, 0));
  std::vector<int> numbers;
  getIntegerArray(input, "sat_NO", nSat, numbers);
  if (holdsMoreThan(input, "sat_NO", nSat))
    return refuse(*this, file,
                  "sat_NO holds more numbers than sat_num = " + formatI(nSat, 0));
  for (int k = 0; k < nSat; ++k) {
    const int number = numbers[static_cast<std::size_t>(k)];
    satNO[static_cast<std::size_t>(k)] = number;
    // Numbers count from 1. This test must come before the lookup below, which uses number - 1 as
    // an index.
    if (number < 1 || number > scenario.nSat())
      return refuse(*this, file,
                    "sat_NO names satellite " + formatI(number, 0) + ", which is not in the scenario");
    // A satellite named twice would get two groups and two sets of entries in X for the same
    // state, and ODS2SS would let the later one overwrite the earlier.
    for (int earlier = 0; earlier < k; ++earlier)
      if (satNO[static_cast<std::size_t>(earlier)] == number)
        return refuse(*this, file, "sat_NO names satellite " + formatI(number, 0) + " twice");
    const TYPE_SATELLITE& satellite = (*scenario.sat)[static_cast<std::size_t>(number - 1)];
    if (!satellite.usable)
      return refuse(*this, file,
                    "sat_NO names satellite " + formatI(number, 0) + " (" + satellite.name +
                        "), whose record in the satellite list could not be used");
  }
  getInteger(input, "station_num", nStation);
  if (!countInRange(nStation))
    return refuse(*this, file,
                  "station_num must lie in 0 to 100, station_num = " + formatI(nStation, 0));
  getIntegerArray(input, "station_NO", nStation, numbers);
  if (holdsMoreThan(input, "station_NO", nStation))
    return refuse(*this, file,
                  "station_NO holds more numbers than station_num = " + formatI(nStation, 0));
  for (int k = 0; k < nStation; ++k) {
    stationNO[static_cast<std::size_t>(k)] = numbers[static_cast<std::size_t>(k)];
    if (numbers[static_cast<std::size_t>(k)] < 1 ||
        numbers[static_cast<std::size_t>(k)] > scenario.nSta())
      return refuse(*this, file,
                    "station_NO names station " + formatI(numbers[static_cast<std::size_t>(k)], 0) +
                        ", which is not in the scenario");
    const TYPE_STATION& station =
        (*scenario.sta)[static_cast<std::size_t>(numbers[static_cast<std::size_t>(k)] - 1)];
    if (!station.usable)
      return refuse(*this, file,
                    "station_NO names station " +
                        formatI(numbers[static_cast<std::size_t>(k)], 0) + " (" + station.name +
                        "), whose record in the station list could not be used");
  }
  getInteger(input, "access_num", nAccess);
  if (!countInRange(nAccess))
    return refuse(*this, file,
                  "access_num must lie in 0 to 100, access_num = " + formatI(nAccess, 0));
  getIntegerArray(input, "access_NO", nAccess, numbers);
  if (holdsMoreThan(input, "access_NO", nAccess))
    return refuse(*this, file,
                  "access_NO holds more numbers than access_num = " + formatI(nAccess, 0));
  for (int k = 0; k < nAccess; ++k) {
    const int number = numbers[static_cast<std::size_t>(k)];
    accessNO[static_cast<std::size_t>(k)] = number;
    // The lower bound is needed already here, because accIdx - 1 indexes obsDataFN below; the
    // upper bound against the scenario is tested after the file names have been read.
    if (number < 1)
      return refuse(*this, file, "access_NO holds " + formatI(number, 0) + ": access numbers count from 1");
    // A repeated access would read its files again and enter the fit once
    // more for every copy, outweighing the other accesses.
    for (int earlier = 0; earlier < k; ++earlier)
      if (accessNO[static_cast<std::size_t>(earlier)] == number)
        return refuse(*this, file, "access_NO names access " + formatI(number, 0) + " twice");
  }
  int keyDrag = 0;
  int keySRP = 0;
  getInteger(input, "keyDrag", keyDrag);
  getInteger(input, "keySRP", keySRP);
  std::string text;
  getString(input, "method", text);
  method = trimRight(text.substr(0, 50));
  if (method != "batch")
    return refuse(*this, file,
                  "method = " + method +
                      ": only the batch method is built; any other would estimate nothing");
  std::vector<double> reals;
  getRealArray(input, "eph_ts", 2, reals);
  getReal(input, "eph_step", ephStep);
  getReal(input, "eph_nStep", ephNStep);
  // Tested before the zero-step check, whose comparisons are false for NaN and would let it
  // through to setMJD. That next check truncates the count, so with a zero step 1.9 passes as one
  // epoch and 2.0 is refused.
  if (!allFinite(reals) || !std::isfinite(ephStep) || !std::isfinite(ephNStep))
    return refuse(*this, file, "eph_ts, eph_step and eph_nStep must be finite numbers");
  // A zero step would write the same epoch again and again: a file that the
  // ephemeris reader refuses.
  if (ephStep == 0.0 && std::trunc(ephNStep) > 1.0)
    return refuse(*this, file, "eph_step is 0 while eph_nStep asks for more than one epoch");
  ephTs.setMJD(reals[0], reals[1]);
  // The outlier editing factor: optional, the default without the key.
  for (int i = 0; i < input.itemCount && i < static_cast<int>(input.items.size()); ++i)
    if (trimRight(input.items[static_cast<std::size_t>(i)].name) == "editFactor") {
      // Read once the key has been found in the items, so a file without it leaves editFactor at
      // the default set by the reset above.
      getReal(input, "editFactor", editFactor);
      // Below 6, clean runs were measured to toggle good epochs in and out
      // of the fit and end without an estimate.
      if (!std::isfinite(editFactor) || (editFactor != 0.0 && editFactor < kBatchEditFactorMin))
        return refuse(*this, file,
                      "editFactor must be 0 (no outlier editing) or at least 6, editFactor = " +
                          input.items[static_cast<std::size_t>(i)].value);
      // The first item with this name ends the search.
      break;
    }

  // Observation files.
  for (int k = 0; k < nAccess; ++k) {
    const int accIdx = accessNO[static_cast<std::size_t>(k)];
    if (accIdx > kOdMaxAccessNumber) {
      printFree({"warning @initializeFromFileOD"});
      printFree({"accIdx cannot exceed 99, accIdx = ", accIdx});
      break;
    }
    std::vector<std::string>& names = obsDataFN[static_cast<std::size_t>(accIdx - 1)];
    // The loop has no end condition of its own: it runs through the keys obsDataFN_3_1,
    // obsDataFN_3_2 and so on for access 3 until one has the value "None" or "none", or until a
    // name is refused. The numbering therefore has to be closed by such an entry.
    for (int j = 1;; ++j) {
      const std::string key = "obsDataFN_" + intToString(accIdx) + "_" + intToString(j);
      std::string value;
      getString(input, key, value);
      value = trimRight(value);
      if (value == "None" || value == "none") break;
      // A longer name cannot be held; cut, it would name another file.
      if (value.size() > 100)
        return refuse(*this, file,
                      key + " names a file of more than 100 characters: " + value);
      // Comes after the test for "None", so a full set of 100 names followed by "None" at j = 101
      // is accepted, while a 101st name is refused.
      if (j > kOdMaxFilesPerAccess)
        return refuse(*this, file,
                      "access " + intToString(accIdx) + " names more than 100 observation files");
      names.push_back(value);
      // Keeps the count equal to the number of names stored for this access.
      nObsFile[static_cast<std::size_t>(accIdx - 1)] = j;
    }
  }
  // Every access used must be in the scenario.
  const std::vector<TYPE_SATELLITE> noSatellites;
  const std::vector<TYPE_STATION> noStations;
  for (int k = 0; k < nAccess; ++k) {
    const int number = accessNO[static_cast<std::size_t>(k)];
    // Guards the index number - 1 into the scenario's accesses just below.
    if (number > scenario.nAcc())
      return refuse(*this, file,
                    "access_NO names access " + formatI(number, 0) + ", which is not in the scenario");
    // An access that could not be used, or whose end could not, would feed
    // the fit with another object's observations or none.
    const TYPE_ACCESS& access = (*scenario.acc)[static_cast<std::size_t>(number - 1)];
    // If the view has no satellite or station list, an empty one is passed in its place, so a null
    // pointer is not dereferenced.
    const std::string unusable =
        accessUnusableReason(access, scenario.sat != nullptr ? *scenario.sat : noSatellites,
                             scenario.sta != nullptr ? *scenario.sta : noStations);
    if (!unusable.empty())
      return refuse(*this, file,
                    "access_NO names access " + formatI(number, 0) + " (" + access.name +
                        "), which cannot be used: " + unusable);
  }

  // Groups.
  const int label = labelOf(keyDrag, keySRP);
  // The label holds for the whole run: one keyDrag and keySRP pair applies to every satellite, and
  // so all the groups have the same size.
  if (nSat > 0 && hasSrp(label))
    return refuse(*this, file,
                  "radiation-pressure parameters cannot be estimated: their partial derivatives "
                  "are not built (keyDrag = " +
                      intToString(keyDrag) + ", keySRP = " + intToString(keySRP) + ")");
  // The drag entry of X is a product with rho0 and PAR_CD as factors, and ODS2SS divides by both
  // to recover the area-to-mass ratio. If either were 0, the entry would be 0 whatever the ratio,
  // and no estimate could be carried back.
  if (nSat > 0 && hasDrag(label)) {
    const DensityRow& row = atmosphereState().row;
    if (!row.loaded || row.rho0 == 0.0 || row.H == 0.0)
      return refuse(*this, file,
                    "the drag parameter cannot be estimated without a loaded density row "
                    "(a satellite with drag read from the satellite list loads it)");
    for (int k = 0; k < nSat; ++k) {
      const TYPE_SATELLITE& s = (*scenario.sat)[static_cast<std::size_t>(satNO[static_cast<std::size_t>(k)] - 1)];
      if (s.PAR_CD == 0.0)
        return refuse(*this, file,
                      "the drag parameter of satellite " + s.name +
                          " cannot be estimated: its drag coefficient is 0");
    }
  }
  nGroup = nSat;
  group.assign(static_cast<std::size_t>(nGroup), TYPE_VARGROUP());
  nVar = 0;
  for (int k = 0; k < nSat; ++k) {
    TYPE_VARGROUP& g = group[static_cast<std::size_t>(k)];
    g.satNO = satNO[static_cast<std::size_t>(k)];
    g.label = label;
    g.n = sizeOf(label);
    // Positions in X count from 1 and run on from group to group: two satellites with drag take 1
    // to 7 and 8 to 14, giving nVar = 14. Code that indexes X or P has to subtract 1.
    for (int i = 1; i <= g.n; ++i) g.idx.push_back(nVar + i);
    nVar += g.n;
  }

  // Reference epoch, X and P.
  if (scenario.ts != nullptr) epoch = scenario.ts->tStart;
  // X needs its size before SS2ODs, which writes into it by index. The groups and epoch must be
  // set by then as well, since SS2ODs walks the groups and imposes epoch on their satellites.
  X.assign(static_cast<std::size_t>(nVar), 0.0);
  P.assign(nVar, nVar, 0.0);
  SS2ODs(scenario);

  std::vector<double> deviations(6, 0.0);
  // The deviations are brought to the units of the state: lengths from km to Earth radii, angles
  // from degrees to radians. In form 1 entry 0 is a length, entry 1 is left as read and entries 2
  // to 5 are angles; in form 3 entry 0 is a length, entries 1, 2 and 5 are angles, and 3 and 4 are
  // left as read.
  switch (scenario.eleType) {
    case 1:
      deviations = readDeviations(input, "errStd_kpl", 6);
      deviations[0] *= KM_TO_DU;
      for (int k = 2; k < 6; ++k) deviations[static_cast<std::size_t>(k)] *= DEG_TO_RAD;
      break;
    case 3:
      deviations = readDeviations(input, "errStd_nsg1", 6);
      deviations[0] *= KM_TO_DU;
      deviations[1] *= DEG_TO_RAD;
      deviations[2] *= DEG_TO_RAD;
      deviations[5] *= DEG_TO_RAD;
      break;
    case 2:
      printFree({"unifnished part! @initializeFromFileOD"});
      break;
    default:
      printFree({"unfinished part!"});
      stopProcess(kExitFailure);
  }
  const double dragDeviation = readDeviations(input, "errStd_amrDrag", 1)[0];
  const double srpDeviation = readDeviations(input, "errStd_amrSRP", 1)[0];
  // Appended as a seventh entry so that the finiteness test covers it; the loop over the groups
  // reads dragDeviation itself.
  deviations.push_back(dragDeviation);
  // A refusal here comes after SS2ODs, so satellites of the scenario may already have had their
  // epoch changed; refuse resets this object and not the scenario.
  if (!allFinite(deviations) || !std::isfinite(srpDeviation))
    return refuse(*this, file, "the a-priori standard deviations must be finite numbers");
  for (const TYPE_VARGROUP& g : group)
    for (int i = 0; i < g.n; ++i) {
      // The first six places are the elements. Place 6 is drag if the group has it and radiation
      // pressure otherwise; place 7 exists just when the group has both, and is radiation
      // pressure.
      double deviation = 0.0;
      if (i < 6)
        deviation = deviations[static_cast<std::size_t>(i)];
      else if (i == 6 && hasDrag(g.label))
        deviation = dragDeviation;
      else
        deviation = srpDeviation;
      // From the 1-based position to the 0-based index of P: with two groups of six, the first
      // element of the second has idx 7 and goes to P(6, 6).
      const int position = g.idx[static_cast<std::size_t>(i)] - 1;
      P(position, position) = deviation * deviation;
    }
  return true;
}

// Copies the satellites' states and force parameters into X. Besides filling X it writes to the
// scenario, giving a satellite the reference epoch where its own differs. Groups whose satNO is
// not in the scenario are skipped and leave their entries in X as they were.
void TYPE_ODSCENARIO::SS2ODs(const ScenarioView& scenario) {
  const double rho0 = atmosphereState().row.rho0;
  for (const TYPE_VARGROUP& g : group) {
    if (g.satNO < 1 || g.satNO > scenario.nSat()) continue;
    TYPE_SATELLITE& s = (*scenario.sat)[static_cast<std::size_t>(g.satNO - 1)];
    if (s.eleType != scenario.eleType) reportElementForms("SS2ODs", scenario.eleType, s.eleType);
    // The limit of 1e-15 day is about 8.6e-11 s, so practically any difference counts. Just the
    // epoch is replaced; the state values are not moved to the new time.
    if (std::fabs(elapsedDays(epoch, s.epoch)) > 1e-15) {
      printFree({"warning @SS2ODs"});
      printFree({"epochs are different!"});
      printFree({"satellite's initial epoch is changed to: ", epoch.day, epoch.sec});
      s.epoch = epoch;
    }
    // Every valid label has at least six entries in idx, which the copy below takes for granted.
    if (g.label < VARGROUP_ELEMENTS || g.label > VARGROUP_DRAG_SRP) {
      printFree({"error @SS2ODS"});
      printFree({"invalid label, label = ", g.label});
      stopProcess(kExitFailure);
    }
    for (int k = 0; k < 6; ++k)
      X[static_cast<std::size_t>(g.idx[static_cast<std::size_t>(k)] - 1)] =
          s.state[static_cast<std::size_t>(k)];
    if (hasDrag(g.label))
      X[static_cast<std::size_t>(g.idx[6] - 1)] =
          s.PAR_DRAG_AREA_MASS * kDragParameterFactor * s.PAR_CD * rho0;
    // Radiation pressure is the last entry of its group: idx[6] when it stands alone, idx[7]
    // behind drag.
    if (hasSrp(g.label))
      X[static_cast<std::size_t>(g.idx[static_cast<std::size_t>(g.n - 1)] - 1)] =
          s.PAR_SRP_AREA_MASS;
  }
}

// The way back from X to the satellites, through the same idx positions that SS2ODs filled. The
// epoch is not written here. The density row should be the one in force when X was filled, because
// the drag entry was scaled with its rho0.
void TYPE_ODSCENARIO::ODS2SS(const ScenarioView& scenario) {
  const double rho0 = atmosphereState().row.rho0;
  for (const TYPE_VARGROUP& g : group) {
    if (g.satNO < 1 || g.satNO > scenario.nSat()) continue;
    TYPE_SATELLITE& s = (*scenario.sat)[static_cast<std::size_t>(g.satNO - 1)];
    if (s.eleType != scenario.eleType) reportElementForms("ODS2SS", scenario.eleType, s.eleType);
    if (g.label < VARGROUP_ELEMENTS || g.label > VARGROUP_DRAG_SRP) {
      printFree({"error @ODS2SS"});
      printFree({"invalid label, label = ", g.label});
      stopProcess(kExitFailure);
    }
    for (int k = 0; k < 6; ++k)
      s.state[static_cast<std::size_t>(k)] =
          X[static_cast<std::size_t>(g.idx[static_cast<std::size_t>(k)] - 1)];
    // PAR_CD stays fixed, so a change in the drag estimate goes entirely into the area-to-mass
    // ratio. With rho0 or PAR_CD at 0 the division is impossible, and the satellite keeps the
    // ratio it had.
    if (hasDrag(g.label) && rho0 != 0.0 && s.PAR_CD != 0.0)
      s.PAR_DRAG_AREA_MASS =
          X[static_cast<std::size_t>(g.idx[6] - 1)] * kDragParameterInverse / (rho0 * s.PAR_CD);
    if (hasSrp(g.label))
      s.PAR_SRP_AREA_MASS = X[static_cast<std::size_t>(g.idx[static_cast<std::size_t>(g.n - 1)] - 1)];
  }
}

}  // namespace astro

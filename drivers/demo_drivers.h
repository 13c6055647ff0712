// drivers/demo_drivers.h
// Demonstration drivers: run the library end to end on the sample inputs
// under "files/input/" (paths relative to the working directory), working on
// the component's one scenario ss(). They print the lines of the scenario
// operations they call and write what those write: ephemerides under
// "files/output/eph/", observation files under "files/output/obsData/", the
// batch run's log; output folders are made when missing. Each assumes a fresh
// scenario and empties its lists again at the end. Each first loads the
// Earth-orientation and leap-second tables and stops with status 1, naming
// the table, when one cannot be loaded.
#pragma once

#include <string>
#include <vector>

#include "objects/satellites.h"
#include "time_frames/time.h"

namespace astro {

// Predicts the orbits of the satellites of "object_satellites.txt" over the
// scenario's series (its start alone for 0 steps) and writes their
// ephemerides; says how many were written and ends with a stop: status 0
// after " ^_^ finished. results are saved in text files.", status 1 when the
// satellite list is missing, no regular file or holds no satellite (said
// before anything is predicted), when a satellite of the list was refused or
// when an ephemeris was not predicted or written whole.
void demoScenarioPrediction();

// Predicts the scenario's satellites and simulates the observations of every
// access between its satellites and stations, writing the observation files;
// says how many ephemeris and observation files were written. Returns, or
// stops with status 1 when a record of the lists was refused or a product
// was not written; and, before anything is predicted, when the scenario has
// 0 steps (the simulation interpolates between epochs) or the satellite or
// access list is missing, no regular file or holds no record, naming it.
void demoObservationSimulation();

// Batch orbit determination of the scenario with the settings of
// "setting_orbitDetermination.txt", then the prediction of the estimated
// satellites from their estimated states, with their ephemeris files. Stops
// with status 1 before the fit for the scenario and lists that the
// observation simulation refuses.
void demoOrbitDetermination();

// Builds one satellite per line of the element table "kpl0_ana.txt"
// (catalogue number, epoch MJD, date, time, a km, e, i, node, argument of
// perigee, mean anomaly deg), taken as osculating elements at the scenario's
// start epoch, with degree-30 gravity, the Moon and the Sun; predicts them over
// the N epochs of the scenario file and writes their ephemerides, saying how
// many were written. A line whose elements are not those of an elliptic
// orbit, or whose perigee lies inside the Earth, is reported with the file and
// line and skipped. Ends with a stop: status 1 when the table is missing or
// holds no line (naming it), when a line was skipped or an ephemeris was not
// written, else 0.
void demoElementTablePrediction();

// The reading of the element-table demonstration, on any file:
// readElementTableScenario reads a scenario file's start epoch (MJD day and
// seconds, UTC), step (s), epoch count N and description line into ss() (a
// series of N epochs; the element form is not read), and where it read them
// (seriesSource). A missing file, a value that does not read or is not
// finite, a missing line, N outside 1 to kMaxScenarioSteps + 1 (0 epochs
// leave nothing to predict) or a series that cannot be made (seriesProblem:
// the start on its line, a step that is refused by itself on its line, a span
// or end that the count makes too long on the count's) print a line naming
// the file and the line and stop the process with status 1; no file is made.
// loadElementTable gives one satellite per line of the table,
// numbered from 1 in line order (lines that are no elliptic orbit, or whose
// perigee lies inside the Earth, reported, skipped and counted in refused); a
// missing table gives none (with the line-count warning), a line that does not
// read stops the process with status 1.
void readElementTableScenario(const std::string& fileName);
std::vector<TYPE_SATELLITE> loadElementTable(const std::string& fileName, const TYPE_T& epoch,
                                             int* refused = nullptr);

}  // namespace astro

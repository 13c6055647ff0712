// drivers/partial_tests.cpp
#include "drivers/partial_tests.h"

#include <array>
#include <cstddef>
#include <vector>

#include "core/textio.h"
#include "core/units.h"
#include "drivers/reference_tables.h"
#include "objects/satellites.h"
#include "od/partials.h"
#include "od/stm.h"
#include "orbit/two_body.h"
#include "time_frames/time.h"

namespace astro {

namespace {

// Checks two analytic derivative matrices by printing each beside a forward difference of the
// function it differentiates. testDRDX differences the element-to-state conversion through
// stateOf, while testSTM differences whole one-day propagations. Both share one step and the row
// printer, and agreement is left to the reader's eye. The difference error shrinks only in
// proportion to the step, so the last printed decimals need not match.
constexpr double kStep = 1e-4;
// Must stay the reciprocal of kStep, since the differences are multiplied by it instead of divided
// by the step.
constexpr double kInverseStep = 1e4;

void printRow(const std::array<double, 6>& row) {
  printFormatted("(6F12.6)", {row[0], row[1], row[2], row[3], row[4], row[5]});
}

std::array<double, 6> stateOf(const double ns1[6]) {
  double kepler[6];
  double pv[6];
  nonsingular1ToKepler(ns1, kepler);
  keplerToPV(kepler, pv);
  return {pv[0], pv[1], pv[2], pv[3], pv[4], pv[5]};
}

}  // namespace

void testDRDX() {
  const double x0[6] = {6.60199252406287,     0.1,
                        1.86651021778705,     0.000741312009124271,
                        0.002248961567229719, 0.325944851734137};
  Mat6 partials{};
  calDRDX_nsg1(x0, partials);
  printFree({"DRDX Matrix:"});
  for (int k = 0; k < 6; ++k) {
    // Column k of the matrix is printed as a line, matching the numerical loop, which yields all
    // six state components for one element at a time.
    std::array<double, 6> column{};
    for (int i = 0; i < 6; ++i) column[static_cast<std::size_t>(i)] = at(partials, i, k);
    printRow(column);
  }

  printFree({"Numerical Gradient:"});
  const std::array<double, 6> s0 = stateOf(x0);
  for (int k = 0; k < 6; ++k) {
    double x1[6];
    for (int j = 0; j < 6; ++j) x1[j] = x0[j];
    // Only element k moves; for k = 0 it goes from 6.60199252406287 to 6.60209252406287.
    x1[k] = x0[k] + kStep;
    const std::array<double, 6> s1 = stateOf(x1);
    std::array<double, 6> difference{};
    for (std::size_t i = 0; i < 6; ++i) difference[i] = (s1[i] - s0[i]) * kInverseStep;
    printRow(difference);
  }
}

void testSTM() {
  requireReferenceTables("testSTM");
  TYPE_T t0;
  TYPE_T t1;
  t0.setMJD(60044.0, 0.0);
  t1.setMJD(60044.0, 86400.0);

  TYPE_SATELLITE satellite;
  TYPE_SATELLITE::InitArgs args;
  args.id = 1;
  args.name = "LEO1";
  args.eleType = 3;
  args.propagator = "numerical";
  args.par[0] = 2.5;    // PAR_CD
  args.par[2] = 150.0;  // PAR_F107
  args.gravityDegree = 10;
  args.switches = std::array<int, 8>{1, 1, 0, 1, 0, 0, 0, 0};
  satellite.sat_init(t0, {7000.0, 0.001, 45.0, 30.0, 40.0, 50.0}, args);
  const std::vector<TYPE_T> epochs = {t0, t1};
  satellite.generateEphemeris(epochs);

  // Column k: the change of the state after one day per unit change of
  // initial element k.
  std::array<std::array<double, 6>, 6> numerical{};  // [column][row]
  for (std::size_t k = 0; k < 6; ++k) {
    // The copy restarts from the unperturbed state on every pass, so steps never accumulate. This
    // needs generateEphemeris to leave state at its initial value, as does the calSTM_nsg1 call
    // below.
    TYPE_SATELLITE perturbed = satellite;
    perturbed.state[k] += kStep;
    perturbed.generateEphemeris(epochs);
    for (std::size_t i = 0; i < 6; ++i) {
      // Index 1 is the epoch t1; index 0 is the start.
      numerical[k][i] = (perturbed.ephemeris[1].state[i] - satellite.ephemeris[1].state[i]) *
                        kInverseStep;
    }
  }
  printFree({"numerical STM Matrix:"});
  for (std::size_t i = 0; i < 6; ++i) {
    std::array<double, 6> row{};
    // Swaps the indices, because each propagation filled one column but the output goes row by
    // row.
    for (std::size_t k = 0; k < 6; ++k) row[k] = numerical[k][i];
    printRow(row);
  }

  const double tau = elapsedDays(t1, t0) * DAY_TO_TU;
  Mat7 phi{};
  calSTM_nsg1(satellite.state.data(), tau, true, false, phi);
  printFree({"analytical STM Matrix:"});
  for (int i = 0; i < 6; ++i) {
    std::array<double, 6> row{};
    for (int k = 0; k < 6; ++k) row[static_cast<std::size_t>(k)] = at7(phi, i, k);
    printRow(row);
  }
}

}  // namespace astro

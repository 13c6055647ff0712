// objects/residual.cpp
#include "objects/residual.h"

#include <cmath>
#include <fstream>
#include <limits>

#include "core/process.h"
#include "core/strings.h"
#include "core/textio.h"
#include "core/units.h"
#include "objects/output_files.h"

namespace astro {

namespace {

// Forms the observed-minus-computed residuals of each access, edits them and sums them up.
// setResidual fills one record and empties its selection, editResidual then lists the rows whose
// norm is under the limit, and calRMS reads only the listed rows, so it has to run after editing,
// and both again when the residuals or the limit change. Record numbers and accepted epochs count
// from 1, while the arrays count from 0. The file counter is one state shared by all records.
struct ResidualFilesState {
  int counter = 1;
};

ResidualFilesState& residualFilesState() {
  static ResidualFilesState state;
  return state;
}

// True for the columns of a type that hold azimuth or right ascension.
bool wrapsRound(int obsType, int column) {
  // Only the first column of these types runs round the full circle; the other columns are
  // subtracted plainly.
  return column == 0 &&
         (obsType == OBS_ALPHA_DELTA || obsType == OBS_RADAR || obsType == OBS_AZIMUTH_ELEVATION);
}

double rowNormSquared(const Matrix& res, int row) {
  double sum = 0.0;
  for (int j = 0; j < res.cols; ++j) sum += res(row, j) * res(row, j);
  return sum;
}

}  // namespace

void resetResidualFiles() {
  residualFilesState() = ResidualFilesState();
}

double wrapAngleResidual(double angle) {
  // The remainder lies in [-pi, pi], and the next line moves the lower end to +pi. An observed 0.1
  // and a computed 6.2 differ by -6.1, which becomes about 0.183.
  double wrapped = std::remainder(angle, TWO_PI);
  if (wrapped <= -PI) wrapped += TWO_PI;
  return wrapped;
}

bool TYPE_ACC::setResidual(const TYPE_ACCESS& observed, const TYPE_ACCESS& computed) {
  id = observed.id;
  obsType = observed.obsType;
  Npe = observed.Npe;
  nData = observed.nData;
  nSel = 0;
  sel.clear();
  // nData may name more rows than the matrix holds; the smaller number counts, and nData is set to
  // it below.
  const int rows = observed.data.rows < nData ? observed.data.rows : nData;
  const int cols = observed.data.cols < Npe ? observed.data.cols : Npe;
  if (computed.data.rows < rows || computed.data.cols < cols ||
      static_cast<int>(observed.time.size()) < rows) {
    printFree({"Error @setResidual: access " + formatI(observed.id, 0) +
               ": the computed values do not cover the observed ones; no residuals."});
    nData = 0;
    time.clear();
    res.clear();
    return false;
  }
  nData = rows;
  time.assign(observed.time.begin(), observed.time.begin() + rows);
  // Columns past the observed ones stay zero and so add nothing to a row's norm.
  res.assign(rows, Npe, 0.0);
  for (int j = 0; j < cols; ++j)
    for (int i = 0; i < rows; ++i) {
      const double difference = observed.data(i, j) - computed.data(i, j);
      res(i, j) = wrapsRound(obsType, j) ? wrapAngleResidual(difference) : difference;
    }
  return true;
}

void TYPE_ACC::saveResidual(const std::string& fileName) {
  std::string file = trimRight(fileName);
  if (file.empty()) {
    ResidualFilesState& state = residualFilesState();
    file = "files/output/res_" + formatI(state.counter, 3, 3) + ".txt";
    ++state.counter;
  }
  if (!ensureParentFolder(file)) stopProcess(kExitFailure);
  // Append mode creates a missing file and keeps what an existing one holds.
  std::ofstream out(file, std::ios::app);
  if (!out) {
    printFree({"Error @saveResidual: cannot open file ", file});
    stopProcess(kExitFailure);
  }
}

void TYPE_RESIDUAL::editResidual(int k) {
  if (k < 1 || k > n || k > static_cast<int>(acc.size())) return;
  TYPE_ACC& record = acc[static_cast<std::size_t>(k - 1)];
  int m = static_cast<int>(record.time.size());
  if (m > record.res.rows) m = record.res.rows;
  record.sel.assign(static_cast<std::size_t>(m), 0);
  record.nSel = 0;
  // The limit itself is not accepted, and a NaN norm fails the comparison, so such a row is left
  // out. With rows 1 and 3 of three accepted, sel becomes 1, 3, 0 and nSel 2.
  for (int i = 0; i < m; ++i)
    if (editLimit > std::sqrt(rowNormSquared(record.res, i))) record.sel[record.nSel++] = i + 1;
}

void TYPE_RESIDUAL::initResidual(int count) {
  n = count > 0 ? count : 0;
  acc.assign(static_cast<std::size_t>(n), TYPE_ACC());
}

void TYPE_RESIDUAL::clearResidual() {
  n = 0;
  acc.clear();
  acc.shrink_to_fit();
}

void TYPE_RESIDUAL::calRMS() {
  if (n < 1) {
    rms = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  double sum = 0.0;
  long long count = 0;
  for (int k = 0; k < n && k < static_cast<int>(acc.size()); ++k) {
    const TYPE_ACC& record = acc[static_cast<std::size_t>(k)];
    for (int s = 0; s < record.nSel && s < static_cast<int>(record.sel.size()); ++s) {
      const int row = record.sel[static_cast<std::size_t>(s)] - 1;
      if (row < 0 || row >= record.res.rows) continue;
      sum += rowNormSquared(record.res, row);
      ++count;
    }
  }
  // The mean is taken over rows, not single values: norms 3 and 4 give sqrt(25 / 2), about 3.54.
  rms = count > 0 ? std::sqrt(sum / static_cast<double>(count))
                  : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace astro

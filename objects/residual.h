// objects/residual.h
// Observed-minus-computed residuals of the batch orbit determination: one
// record per observation record (access) with the epochs accepted by editing,
// and the set of records with its edit limit and the root mean square of the
// accepted residuals.
#pragma once

#include <string>
#include <vector>

#include "core/matrix.h"
#include "objects/access.h"
#include "time_frames/time.h"

namespace astro {

// The residuals of one access.
struct TYPE_ACC {
  int id = 0;
  int obsType = 0;
  int Npe = 0;
  int nData = 0;
  std::vector<TYPE_T> time;
  Matrix res;  // nData rows by Npe columns, canonical units of the type
  int nSel = 0;
  std::vector<int> sel;  // accepted epochs (from 1), ascending, in sel[0 .. nSel-1]

  // Observed minus computed at the observed epochs: res(i, j) =
  // observed.data(i, j) - computed.data(i, j), with the residuals of
  // azimuth and right ascension brought into (-pi, pi]. A computed access
  // with fewer epochs or values than the observed one prints a line and
  // leaves a record without epochs (false).
  bool setResidual(const TYPE_ACCESS& observed, const TYPE_ACCESS& computed);

  // Creates the file empty (and its folder when missing): the given name, or
  // "files/output/res_NNN.txt" with the next number of the component's
  // counter (from 1).
  void saveResidual(const std::string& fileName = std::string());
};

struct TYPE_RESIDUAL {
  int n = 0;
  std::vector<TYPE_ACC> acc;
  double editLimit = 100.0;  // a row is accepted when its norm is below this
  double rms = 100.0;

  // Accepts, in record k (from 1), the epochs whose residual norm is below
  // editLimit. A number outside 1 to n does nothing.
  void editResidual(int k);

  // Replaces the records by max(count, 0) fresh ones; n becomes that number.
  void initResidual(int count);

  // No records.
  void clearResidual();

  // rms = the root mean square of the norms of the accepted rows of all
  // records; NaN without records or without accepted rows.
  void calRMS();
};

// The residual of an angle that runs round the circle, in (-pi, pi].
double wrapAngleResidual(double angle);

// The component's name counter of saveResidual back to 1: for tests.
void resetResidualFiles();

}  // namespace astro

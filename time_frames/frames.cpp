// time_frames/frames.cpp
#include "time_frames/frames.h"

#include <algorithm>
#include <array>
#include <ostream>

#include "core/errorheap.h"
#include "core/filedef.h"
#include "core/textio.h"

namespace astro {

namespace {

// Turns positions and velocities from one reference frame into another by chaining conversion
// cells kept in a table. A request enters through rfcp, rfcv or fcpv and reaches frco, which
// registers the default cells on first use, has pathOf find a chain of cells, runs their
// procedures at the instant and merges the results into one matrix, offset and their rates. The
// cell table, the path cache and two working series live in the single framesState, so calls share
// them. Paths name cells by their position in the table, counted from 1, which is why adcc and
// rmcc empty the cache whenever the table changes.
constexpr std::int32_t kEarth = 3;

// Cuts to length first and then drops trailing blanks, so a blank just before the cut goes too.
// Leading blanks stay, and a text of blanks gives an empty name.
std::string trimmedName(const std::string& text, std::size_t length) {
  std::string name = text.substr(0, length);
  const std::size_t end = name.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : name.substr(0, end + 1);
}

// A unit that is not open, or has no stream, falls back to the console, so printing never fails
// for want of a unit.
std::ostream& outputOf(std::int32_t unit) {
  std::iostream* stream = unitIsOpen(unit) ? unitStream(unit) : nullptr;
  if (stream != nullptr) return *stream;
  return console();
}

// The comparison is exact. A NaN component counts as not zero, so frco carries it into the result
// instead of skipping it as an absent offset.
bool isZero(const Vec3& v) {
  return v[0] == 0.0 && v[1] == 0.0 && v[2] == 0.0;
}

Vec3 negated(const Vec3& v) {
  return {-v[0], -v[1], -v[2]};
}

// The cached path of a pair in either orientation; null when none.
const TYPE_FRAMECACHE* cachedPath(const TYPE_FRAME& from, const TYPE_FRAME& to, bool& inverse) {
  // When nothing matches, inverse is left as the caller had it; pathOf then sets it on its own
  // branches.
  for (const TYPE_FRAMECACHE& record : framesState().cache) {
    if (isSameFrame(record.from, from) && isSameFrame(record.to, to)) {
      inverse = false;
      return &record;
    }
    if (isSameFrame(record.from, to) && isSameFrame(record.to, from)) {
      inverse = true;
      return &record;
    }
  }
  return nullptr;
}

// Depth-first search from one frame to another: neighbours in table order,
// forward cells before backward ones, no frame visited twice. False (error
// 3019 raised) when there is no path.
bool searchPath(const TYPE_FRAME& from, const TYPE_FRAME& to, std::vector<TYPE_CELLSEQ>& path) {
  // The search state is the frame reached (current), the direction being scanned and the index
  // after which the scan goes on. Cells are tried forwards first, then backwards from the start of
  // the table. The first path found wins, which need not be the shortest, so the order of the
  // cells decides the result.
  const std::vector<TYPE_CELL>& cells = framesState().cells;
  const std::int32_t count = static_cast<std::int32_t>(cells.size());
  path.clear();
  TYPE_FRAME current = from;
  std::int32_t scanStart = 0;
  bool forward = true;
  while (true) {
    std::int32_t found = 0;
    if (forward) {
      for (std::int32_t k = scanStart + 1; k <= count; ++k) {
        const TYPE_CELL& cell = cells[static_cast<std::size_t>(k - 1)];
        // While the path is empty no frame counts as visited; from the first step on, the starting
        // frame is covered because it is an end of that step's cell.
        if (isSameFrame(cell.frameA, current) && !isFrameInSequence(cell.frameB, path)) {
          found = k;
          break;
        }
      }
      if (found == 0) {
        forward = false;
        scanStart = 0;
      }
    }
    if (!forward) {
      for (std::int32_t k = scanStart + 1; k <= count; ++k) {
        const TYPE_CELL& cell = cells[static_cast<std::size_t>(k - 1)];
        if (isSameFrame(cell.frameB, current) && !isFrameInSequence(cell.frameA, path)) {
          found = k;
          break;
        }
      }
    }
    if (found != 0) {
      const TYPE_CELL& cell = cells[static_cast<std::size_t>(found - 1)];
      path.push_back({found, forward ? 1 : -1});
      current = forward ? cell.frameB : cell.frameA;
      if (isSameFrame(current, to)) return true;
      forward = true;
      scanStart = 0;
      continue;
    }
    if (path.empty()) {
      raiseError(3019);
      return false;
    }
    // Dead end: the last step is undone, the frame before it is restored and the scan goes on
    // after that cell in the same direction. With the default table alone, J2000 to mean of date
    // first tries cell 1 to WGS84, then cells 4 and 6 backwards from there, backs out of all
    // three, and succeeds with cell 2 forwards and cell 3 backwards.
    const TYPE_CELLSEQ last = path.back();
    path.pop_back();
    const TYPE_CELL& cell = cells[static_cast<std::size_t>(last.cellIndex - 1)];
    forward = last.direction > 0;
    current = forward ? cell.frameA : cell.frameB;
    scanStart = last.cellIndex;
  }
}

// The path of a pair: from the cache, a direct cell or a search (then
// cached); it stays valid until the cache changes. Null with the error
// raised.
const std::vector<TYPE_CELLSEQ>* pathOf(const TYPE_FRAME& from, const TYPE_FRAME& to,
                                        bool& inverse) {
  FramesState& state = framesState();
  if (const TYPE_FRAMECACHE* record = cachedPath(from, to, inverse)) return &record->path;
  std::vector<TYPE_CELLSEQ> path;
  bool direct = false;
  for (std::size_t k = 0; k < state.cells.size() && !direct; ++k) {
    const TYPE_CELL& cell = state.cells[k];
    const bool forwards = isSameFrame(cell.frameA, from) && isSameFrame(cell.frameB, to);
    const bool backwards = isSameFrame(cell.frameA, to) && isSameFrame(cell.frameB, from);
    if (forwards || backwards) {
      // The direction stays 1 even when the cell runs the other way; the reversal is told through
      // inverse alone. Asking for WGS84 to J2000 with cell 1 being J2000 to WGS84 gives path {1,
      // 1} with inverse true, stored below as J2000 to WGS84. Marking the step -1 as well would
      // invert it twice.
      path.assign(1, {static_cast<std::int32_t>(k + 1), 1});
      inverse = backwards;
      direct = true;
    }
  }
  if (!direct) {
    inverse = false;
    if (!searchPath(from, to, path)) return nullptr;
  }
  TYPE_FRAMECACHE record;
  record.from = inverse ? to : from;
  record.to = inverse ? from : to;
  record.path = std::move(path);
  state.cache.push_back(std::move(record));
  return &state.cache.back().path;
}

// The offset of a transformation (M, dM, o, do) after its inverse: -MT o and
// -(dMT o + MT do).
void invertOffsets(const Mat3& M, const Mat3& dM, Vec3& offset, Vec3& offsetRate) {
  // The old offset is needed again for the rate after offset has been overwritten. M and dM must
  // be those of the transformation before its inversion.
  const Vec3 o = offset;
  offset = negated(multiplyTransposed(M, o));
  offsetRate = negated(add(multiplyTransposed(dM, o), multiplyTransposed(M, offsetRate)));
}

}  // namespace

void makeFrame(TYPE_FRAME& frame, std::int32_t body, std::int32_t id,
               std::optional<std::int32_t> option, const std::optional<std::string>& name) {
  frame.body = body;
  frame.id = id;
  // An option or name that is not given leaves the frame's present value in place.
  if (option) frame.option = *option;
  if (name) frame.name = trimmedName(*name, 20);
}

bool isSameFrame(const TYPE_FRAME& a, const TYPE_FRAME& b) {
  // Option and name take no part: frames that differ in these alone are one frame for cells, paths
  // and cache.
  return a.body == b.body && a.id == b.id;
}

FramesState& framesState() {
  static FramesState state;
  return state;
}

void resetFrames() {
  framesState() = FramesState();
}

void adcc(const TYPE_FRAME& frameA, const TYPE_FRAME& frameB, const std::string& name,
          CellProcedure procedure) {
  RoutineScope scope("adcc");
  FramesState& state = framesState();
  // The limit is checked before the search for duplicates, so a full table raises 3017 even for a
  // cell it already holds. It also keeps any path within the fixed array that frco copies it to.
  if (static_cast<std::int32_t>(state.cells.size()) >= kMaxCells) {
    raiseError(3017);
    return scope.fail();
  }
  for (const TYPE_CELL& cell : state.cells) {
    // Only the same orientation counts as a duplicate, and the earlier procedure stays. To replace
    // a cell, remove it with rmcc first; the new one then goes to the end of the table and is
    // searched last.
    if (isSameFrame(cell.frameA, frameA) && isSameFrame(cell.frameB, frameB)) {
      raiseWarning("The cell conversion to be added already exists and it will be ignored.",
                   "adcc");
      return;
    }
  }
  state.cells.push_back({frameA, frameB, trimmedName(name, 50), procedure});
  // Cached paths name cells by their index: they may no longer be the best.
  state.cache.clear();
}

void rmcc(const TYPE_FRAME& frameA, const TYPE_FRAME& frameB) {
  RoutineScope scope("rmcc");
  FramesState& state = framesState();
  for (std::size_t k = 0; k < state.cells.size(); ++k) {
    const TYPE_CELL& cell = state.cells[k];
    if (isSameFrame(cell.frameA, frameA) && isSameFrame(cell.frameB, frameB)) {
      // The cells behind the removed one move down by one, so an index obtained earlier from fice
      // may now name another cell.
      state.cells.erase(state.cells.begin() + static_cast<std::ptrdiff_t>(k));
      // Cached paths would name removed or moved cells.
      state.cache.clear();
      return;
    }
  }
  raiseWarning("Removing an inexistent cell is attempted and will be ignored.", "rmcc");
}

void registerCell(std::int32_t bodyA, std::int32_t idA, const std::string& nameA,
                  std::int32_t bodyB, std::int32_t idB, const std::string& nameB,
                  CellProcedure procedure) {
  TYPE_FRAME a, b;
  // The names are trimmed before they are joined, giving for example "conv_J2000toWGS84".
  makeFrame(a, bodyA, idA, std::nullopt, nameA);
  makeFrame(b, bodyB, idB, std::nullopt, nameB);
  adcc(a, b, "conv_" + a.name + "to" + b.name, procedure);
}

void incc() {
  RoutineScope scope("incc");
  // The order of registration is the search order of searchPath and fixes the cell numbers: in an
  // empty table fc01 becomes cell 1 and fc05 cell 7.
  registerCell(kEarth, FRAME_J2000, "J2000", kEarth, FRAME_WGS84, "WGS84", fc01);
  if (scope.failedAfterCall()) return;
  registerCell(kEarth, FRAME_J2000, "J2000", kEarth, FRAME_CELEST_TRUE_OF_DATE, "CelestTrueOfDate",
               fc02);
  if (scope.failedAfterCall()) return;
  registerCell(kEarth, FRAME_MEAN_OF_DATE, "MeanOfDate", kEarth, FRAME_CELEST_TRUE_OF_DATE,
               "CelestTrueOfDate", fc07);
  if (scope.failedAfterCall()) return;
  registerCell(kEarth, FRAME_TERRE_TRUE_OF_DATE, "TerreTrueOfDate", kEarth, FRAME_WGS84, "WGS84",
               fc06);
  if (scope.failedAfterCall()) return;
  registerCell(kEarth, FRAME_J2000, "J2000", kEarth, FRAME_TEME_OF_DATE, "TEMEofDate", fc03);
  if (scope.failedAfterCall()) return;
  registerCell(kEarth, FRAME_TEME_OF_DATE, "TEMEofDate", kEarth, FRAME_WGS84, "WGS84", fc04);
  if (scope.failedAfterCall()) return;
  registerCell(kEarth, FRAME_ITRF, "ITRF", kEarth, FRAME_GCRF, "GCRF", fc05);
  if (scope.failedAfterCall()) return;
  // Set after the last registration, so that a failure on the way lets the next frco try again;
  // cells already in the table are then met as duplicates and ignored.
  framesState().cellsInitialised = true;
}

std::int32_t fice(std::int32_t side, std::int32_t start, const TYPE_FRAME& frame) {
  RoutineScope scope("fice");
  if (side == 0) return 0;
  const std::vector<TYPE_CELL>& cells = framesState().cells;
  // The search begins after start, so passing the last result back steps through the matches. With
  // the default table alone, side 1 and J2000 give 1, then 2, then 5, then 0 for no more. A
  // negative side compares frame B, and a negative start counts as 0.
  for (std::int32_t k = (start < 0 ? 0 : start) + 1; k <= static_cast<std::int32_t>(cells.size());
       ++k) {
    const TYPE_CELL& cell = cells[static_cast<std::size_t>(k - 1)];
    if (isSameFrame(side > 0 ? cell.frameA : cell.frameB, frame)) return k;
  }
  return 0;
}

bool isFrameInSequence(const TYPE_FRAME& frame, const std::vector<TYPE_CELLSEQ>& path) {
  const std::vector<TYPE_CELL>& cells = framesState().cells;
  for (const TYPE_CELLSEQ& step : path) {
    // A step whose index lies outside the table is passed over, since it has no frames to compare.
    if (step.cellIndex < 1 || step.cellIndex > static_cast<std::int32_t>(cells.size())) continue;
    const TYPE_CELL& cell = cells[static_cast<std::size_t>(step.cellIndex - 1)];
    if (isSameFrame(cell.frameA, frame) || isSameFrame(cell.frameB, frame)) return true;
  }
  return false;
}

void printCells(std::int32_t unit) {
  std::ostream& out = outputOf(unit);
  const std::vector<TYPE_CELL>& cells = framesState().cells;
  for (std::size_t k = 0; k < cells.size(); ++k) {
    const TYPE_CELL& cell = cells[k];
    out << formatRecord(
               "(1X,'CellRF #',I2.2,': ',A20,' (',I2.2,'/',I3.3,') -> ',A20,' (',I2.2,'/',I3.3,"
               "')')",
               {static_cast<int>(k + 1), cell.frameA.name, cell.frameA.body, cell.frameA.id,
                cell.frameB.name, cell.frameB.body, cell.frameB.id})
        << '\n';
  }
  out.flush();
}

void printCache(std::int32_t unit) {
  std::ostream& out = outputOf(unit);
  const std::vector<TYPE_FRAMECACHE>& cache = framesState().cache;
  for (std::size_t k = 0; k < cache.size(); ++k) {
    const TYPE_FRAMECACHE& record = cache[k];
    std::string line = formatRecord(
        "(1X,'RFCCache #',I2.2,' (',I2.2,'/',I2.2,' -> ',I2.2,'/',"
        "I2.2,'): ')",
        {static_cast<int>(k + 1), record.from.body, record.from.id, record.to.body, record.to.id});
    // Steps appear in walking order, a backward one marked "_inv", as in "#02 -> #03_inv". The
    // pair printed is the stored one, which for a direct cell asked for backwards is the cell's
    // own orientation.
    for (std::size_t s = 0; s < record.path.size(); ++s) {
      if (s > 0) line += " -> ";
      line += "#" + formatI(record.path[s].cellIndex, 2, 2);
      if (record.path[s].direction < 0) line += "_inv";
    }
    out << line << '\n';
  }
  out.flush();
}

void dlfc() {
  RoutineScope scope("dlfc");
  // The cells stay; paths are searched again when next asked for.
  framesState().cache.clear();
}

void dlcs(std::vector<TYPE_CELLSEQ>& path) {
  RoutineScope scope("dlcs");
  path.clear();
}

bool frco(const ResolvedInstant& instant, const TYPE_FRAME& from, const TYPE_FRAME& to, Mat3& M,
          Vec3* offset, Mat3* dM, Vec3* offsetRate) {
  RoutineScope scope("frco");
  FramesState& state = framesState();
  if (!state.cellsInitialised) {
    // Cells added with adcc before the first conversion keep the lower indices: they are searched
    // before the defaults, and one for the same pair takes the place of the default.
    incc();
    if (scope.failedAfterCall()) return false;
  }
  Vec3 o{0.0, 0.0, 0.0}, oRate{0.0, 0.0, 0.0};
  Mat3 rate{};
  if (isSameFrame(from, to)) {
    setIdentity(M);
    if (dM != nullptr) dM->fill(0.0);
    if (offset != nullptr) *offset = o;
    if (offsetRate != nullptr) *offsetRate = oRate;
    return true;
  }
  bool inverse = false;
  const std::vector<TYPE_CELLSEQ>* found = pathOf(from, to, inverse);
  if (found == nullptr) return scope.fail(false);
  // The steps are copied (a path uses each cell at most once) so that a cell
  // that changes the table cannot pull them away during the walk.
  std::array<TYPE_CELLSEQ, kMaxCells> steps;
  const std::size_t stepCount = std::min(found->size(), steps.size());
  std::copy(found->begin(), found->begin() + static_cast<std::ptrdiff_t>(stepCount), steps.begin());
  // Both series belong to the shared state. A cell procedure must therefore not convert between
  // two different frames through frco itself: that call would clear total in the middle of this
  // walk.
  TYPE_ROTSERIES& total = state.total;
  TYPE_ROTSERIES& step = state.cellSeries;
  total.nodes.clear();
  for (std::size_t index = 0; index < stepCount; ++index) {
    const TYPE_CELLSEQ& s = steps[index];
    if (s.direction != 1 && s.direction != -1) {
      raiseError(12);
      return scope.fail(false);
    }
    if (s.cellIndex < 1 || s.cellIndex > static_cast<std::int32_t>(state.cells.size())) {
      raiseError(12);
      return scope.fail(false);
    }
    const TYPE_CELL& cell = state.cells[static_cast<std::size_t>(s.cellIndex - 1)];
    if (!cell.procedure) {
      raiseError(3020);
      return scope.fail(false);
    }
    Vec3 cellOffset{}, cellOffsetRate{};
    cell.procedure(instant, step, cellOffset, cellOffsetRate);
    if (scope.failedAfterCall()) return false;
    const bool hasOffset = !isZero(cellOffset) || !isZero(cellOffsetRate);
    Mat3 stepM{}, stepRate{};
    if (s.direction < 0) {
      if (hasOffset) {
        // The offset is inverted while step still holds the forward series; after inrs the matrix
        // would already be the inverse. Without an offset the matrix is not needed and is not
        // computed.
        if (!matrixAndRate(step, stepM, &stepRate)) return scope.fail(false);
        invertOffsets(stepM, stepRate, cellOffset, cellOffsetRate);
      }
      inrs(step, step);
    }
    // Affine composition: o = Ms o + os, do = dMs o + Ms do + dos.
    if (!isZero(o) || !isZero(oRate)) {
      if (!matrixAndRate(step, stepM, &stepRate)) return scope.fail(false);
      const Vec3 previous = o;
      o = add(multiply(stepM, previous), cellOffset);
      oRate = add(add(multiply(stepRate, previous), multiply(stepM, oRate)), cellOffsetRate);
    } else {
      o = cellOffset;
      oRate = cellOffsetRate;
    }
    cbrs(total, total, step);
  }
  // A path stored for the opposite pair is walked in its stored direction and inverted here as a
  // whole, apart from any single steps inverted above.
  if (inverse) inrs(total, total);
  if (!matrixAndRate(total, M, &rate)) return scope.fail(false);
  if (inverse && (!isZero(o) || !isZero(oRate))) {
    // M and rate are those of the inverse already: the offset of the path
    // (-MT o with the path's M = the inverse's transpose) is -M o.
    const Vec3 previous = o;
    o = negated(multiply(M, previous));
    oRate = negated(add(multiply(rate, previous), multiply(M, oRate)));
  }
  if (dM != nullptr) *dM = rate;
  if (offset != nullptr) *offset = o;
  if (offsetRate != nullptr) *offsetRate = oRate;
  return true;
}

bool frco(const TYPE_TIMESET& ts, const TYPE_FRAME& from, const TYPE_FRAME& to, Mat3& M,
          Vec3* offset, Mat3* dM, Vec3* offsetRate) {
  // The instant is resolved anew on each call, so nutation kept by it is not shared between calls.
  // For several conversions at one date, resolve once and use the overload that takes the instant.
  ResolvedInstant instant;
  if (!resolveInstant(ts, instant)) return false;
  return frco(instant, from, to, M, offset, dM, offsetRate);
}

void rfcp(const TYPE_TIMESET& ts, const TYPE_FRAME& from, const TYPE_FRAME& to, const Vec3& pos,
          Vec3& posOut, double lengthUnit, Mat3* M, Vec3* offset) {
  RoutineScope scope("rfcp");
  Mat3 matrix{};
  Vec3 o{};
  if (!frco(ts, from, to, matrix, &o)) return scope.fail();
  // Offsets come in metres and lengthUnit is the caller's unit in metres: with 1000, an offset of
  // 7000000 m becomes 7000 km, also in the offset handed back. The unit must not be zero: even a
  // zero offset would then turn into NaN.
  o = scale(1.0 / lengthUnit, o);
  posOut = add(multiply(matrix, pos), o);
  if (M != nullptr) *M = matrix;
  if (offset != nullptr) *offset = o;
}

void rfcv(const TYPE_TIMESET& ts, const TYPE_FRAME& from, const TYPE_FRAME& to, const Vec3& pos,
          const Vec3& vel, Vec3& velOut, double lengthUnit, double timeUnit) {
  RoutineScope scope("rfcv");
  Mat3 matrix{}, rate{};
  Vec3 o{}, oRate{};
  if (!frco(ts, from, to, matrix, &o, &rate, &oRate)) return scope.fail();
  // Rates are per second and timeUnit is the caller's unit in seconds. With 86400 the Earth's
  // 7.292e-5 rad/s becomes about 6.3004 rad per day, and with kilometres an offset rate of 1 m/s
  // becomes 86.4 km per day. The position must still be that of the from frame, so do not let rfcp
  // overwrite it before this call.
  for (double& element : rate) element *= timeUnit;
  velOut =
      add(add(multiply(rate, pos), multiply(matrix, vel)), scale(timeUnit / lengthUnit, oRate));
}

namespace {

// fcpv's work: false with the error pending, outputs unwritten.
bool convertPV(const ResolvedInstant& instant, const TYPE_FRAME& from, const TYPE_FRAME& to,
               const Vec3& pos, const Vec3& vel, Vec3& posOut, Vec3& velOut, double lengthUnit,
               double timeUnit) {
  Mat3 matrix{}, rate{};
  Vec3 o{}, oRate{};
  if (!frco(instant, from, to, matrix, &o, &rate, &oRate)) return false;
  for (double& element : rate) element *= timeUnit;
  // The new position is held back until the velocity has been worked out from the old one, so
  // posOut may be the same vector as pos, and velOut the same as vel.
  const Vec3 position = add(multiply(matrix, pos), scale(1.0 / lengthUnit, o));
  velOut =
      add(add(multiply(rate, pos), multiply(matrix, vel)), scale(timeUnit / lengthUnit, oRate));
  posOut = position;
  return true;
}

}  // namespace

void fcpv(const ResolvedInstant& instant, const TYPE_FRAME& from, const TYPE_FRAME& to,
          const Vec3& pos, const Vec3& vel, Vec3& posOut, Vec3& velOut, double lengthUnit,
          double timeUnit) {
  RoutineScope scope("fcpv");
  // Gives position and velocity from a single walk of the path, where rfcp followed by rfcv would
  // walk it twice.
  if (!convertPV(instant, from, to, pos, vel, posOut, velOut, lengthUnit, timeUnit))
    return scope.fail();
}

void fcpv(const TYPE_TIMESET& ts, const TYPE_FRAME& from, const TYPE_FRAME& to, const Vec3& pos,
          const Vec3& vel, Vec3& posOut, Vec3& velOut, double lengthUnit, double timeUnit) {
  RoutineScope scope("fcpv");
  ResolvedInstant instant;
  // A date that cannot be resolved ends the call before either output is written.
  if (!resolveInstant(ts, instant)) return scope.fail();
  if (!convertPV(instant, from, to, pos, vel, posOut, velOut, lengthUnit, timeUnit))
    return scope.fail();
}

}  // namespace astro

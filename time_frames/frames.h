// time_frames/frames.h
// Conversions of positions and velocities between named reference frames.
// Each registered cell turns one frame into another at an instant as a
// rotation series plus an origin offset; a conversion between two frames is
// a path of cells, each used forwards or backwards, found by a depth-first
// search over the cells and cached. The seven default cells are registered on
// first use. A conversion takes the instant as a time set (UT1, UTC, TT, TDB)
// or as an instant resolved once, which several conversions can share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/matrix.h"
#include "time_frames/framecells.h"
#include "time_frames/instant.h"
#include "time_frames/timesync.h"

namespace astro {

// Frame ids of the Earth (body 3).
constexpr std::int32_t FRAME_J2000 = 1;                  // mean equator and equinox of J2000
constexpr std::int32_t FRAME_WGS84 = 2;                  // Earth-fixed, IAU 1976/1980 chain
constexpr std::int32_t FRAME_TEME_OF_DATE = 303;         // true equator, mean equinox of date
constexpr std::int32_t FRAME_CELEST_TRUE_OF_DATE = 304;  // true equator and equinox of date
constexpr std::int32_t FRAME_MEAN_OF_DATE = 305;         // mean equator and equinox of date
constexpr std::int32_t FRAME_TERRE_TRUE_OF_DATE = 306;   // Earth-fixed before polar motion
constexpr std::int32_t FRAME_GCRF = 321;                 // celestial, IAU 2000 chain
constexpr std::int32_t FRAME_ITRF = 323;                 // terrestrial, IAU 2000 chain
constexpr std::int32_t kMaxCells = 20;

// A frame: two frames are the same when body and id are equal; option is the
// caller's and is not compared; the name holds at most 20 characters.
struct TYPE_FRAME {
  std::int32_t body = 0;
  std::int32_t option = 0;
  std::int32_t id = 0;
  std::string name;
};

// Sets body and id; option and name only when given (the name without
// trailing blanks, cut at 20 characters).
void makeFrame(TYPE_FRAME& frame, std::int32_t body, std::int32_t id,
               std::optional<std::int32_t> option = std::nullopt,
               const std::optional<std::string>& name = std::nullopt);

bool isSameFrame(const TYPE_FRAME& a, const TYPE_FRAME& b);

// One conversion cell from frame A to frame B; the name holds at most 50
// characters ("conv_J2000toWGS84").
struct TYPE_CELL {
  TYPE_FRAME frameA;
  TYPE_FRAME frameB;
  std::string name;
  CellProcedure procedure;
};

// One step of a path: a cell (from 1) used from A to B (+1) or back (-1).
struct TYPE_CELLSEQ {
  std::int32_t cellIndex = 0;
  std::int32_t direction = 0;
};

// One cached path between two frames (its reverse shares it).
struct TYPE_FRAMECACHE {
  TYPE_FRAME from;
  TYPE_FRAME to;
  std::string name;
  std::vector<TYPE_CELLSEQ> path;
};

struct FramesState {
  std::vector<TYPE_CELL> cells;
  bool cellsInitialised = false;
  std::vector<TYPE_FRAMECACHE> cache;
  // Work series reused by every conversion.
  TYPE_ROTSERIES cellSeries;
  TYPE_ROTSERIES total;
};

FramesState& framesState();

// Back to no cells and an empty cache: for tests.
void resetFrames();

// Adds a cell from A to B. With 20 cells error 3017; a cell with the same A
// and B warns and adds nothing. A change of the table empties the cache.
// Checks in as adcc.
void adcc(const TYPE_FRAME& frameA, const TYPE_FRAME& frameB, const std::string& name,
          CellProcedure procedure);

// Removes the first cell from A to B (the cells after it move down) and
// empties the cache; without such a cell a warning. Checks in as rmcc.
void rmcc(const TYPE_FRAME& frameA, const TYPE_FRAME& frameB);

// Registers the default cells: 1 J2000 -> WGS84 (fc01), 2 J2000 ->
// CelestTrueOfDate (fc02), 3 MeanOfDate -> CelestTrueOfDate (fc07), 4
// TerreTrueOfDate -> WGS84 (fc06), 5 J2000 -> TEMEofDate (fc03), 6
// TEMEofDate -> WGS84 (fc04), 7 ITRF -> GCRF (fc05). Checks in as incc.
void incc();

// Builds both frames of the Earth or another body and the cell name
// conv_<A>to<B>, and adds the cell.
void registerCell(std::int32_t bodyA, std::int32_t idA, const std::string& nameA,
                  std::int32_t bodyB, std::int32_t idB, const std::string& nameB,
                  CellProcedure procedure);

// Index (from 1) of the first cell after start whose frame A (side > 0) or
// frame B (side < 0) is the frame; 0 if none or for side 0. Checks in as
// fice.
std::int32_t fice(std::int32_t side, std::int32_t start, const TYPE_FRAME& frame);

// True when the frame is frame A or B of a cell on the path.
bool isFrameInSequence(const TYPE_FRAME& frame, const std::vector<TYPE_CELLSEQ>& path);

// Lists the cells, and the cached paths, on a unit (the console when the
// unit is not open).
void printCells(std::int32_t unit);
void printCache(std::int32_t unit);

// Empties the cache (checks in as dlfc), or one path (dlcs).
void dlfc();
void dlcs(std::vector<TYPE_CELLSEQ>& path);

// The transformation from one frame to another: v(to) = M v(from) + offset,
// with dM and the offset rate per second when asked for. A frame to itself
// is the identity. No path between the frames raises 3019, a cell without
// a procedure 3020; an error of a cell (such as 3005 outside a strict
// Earth-orientation table) returns at once with the outputs incomplete.
// False on error. Checks in as frco.
bool frco(const ResolvedInstant& instant, const TYPE_FRAME& from, const TYPE_FRAME& to, Mat3& M,
          Vec3* offset = nullptr, Mat3* dM = nullptr, Vec3* offsetRate = nullptr);
bool frco(const TYPE_TIMESET& ts, const TYPE_FRAME& from, const TYPE_FRAME& to, Mat3& M,
          Vec3* offset = nullptr, Mat3* dM = nullptr, Vec3* offsetRate = nullptr);

// out = M pos + offset / lengthUnit (metres in the caller's length unit);
// M and the scaled offset when asked for. Checks in as rfcp.
void rfcp(const TYPE_TIMESET& ts, const TYPE_FRAME& from, const TYPE_FRAME& to, const Vec3& pos,
          Vec3& posOut, double lengthUnit = 1.0, Mat3* M = nullptr, Vec3* offset = nullptr);

// out = (dM timeUnit) pos + M vel + offset rate timeUnit / lengthUnit
// (timeUnit the seconds in the caller's time unit). Checks in as rfcv.
void rfcv(const TYPE_TIMESET& ts, const TYPE_FRAME& from, const TYPE_FRAME& to, const Vec3& pos,
          const Vec3& vel, Vec3& velOut, double lengthUnit = 1.0, double timeUnit = 1.0);

// Position and velocity from one evaluation; on error the outputs are not
// written. Checks in as fcpv.
void fcpv(const TYPE_TIMESET& ts, const TYPE_FRAME& from, const TYPE_FRAME& to, const Vec3& pos,
          const Vec3& vel, Vec3& posOut, Vec3& velOut, double lengthUnit = 1.0,
          double timeUnit = 1.0);
void fcpv(const ResolvedInstant& instant, const TYPE_FRAME& from, const TYPE_FRAME& to,
          const Vec3& pos, const Vec3& vel, Vec3& posOut, Vec3& velOut, double lengthUnit = 1.0,
          double timeUnit = 1.0);

}  // namespace astro

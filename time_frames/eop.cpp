// time_frames/eop.cpp
#include "time_frames/eop.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string_view>

#include "core/errorheap.h"
#include "core/filedef.h"
#include "core/input_file.h"
#include "core/interpolation.h"
#include "core/textio.h"
#include "time_frames/time.h"

namespace astro {

const char* const kDefaultEopFile = "KALDO/files/EOP20170101_20230426.txt";
const char* const kDefaultLeapFile = "KALDO/files/leap.txt";

namespace {

const char* const kEopFullWarning =
    "Size of the EOP table exceeds maximum. No more data will be accepted.";
const char* const kLeapFullWarning =
    "Size of the leap second table exceeds maximum. No more data will be accepted.";

std::string withoutTrailingBlanks(const std::string& text) {
  std::size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

bool isBlank(std::string_view text) {
  for (const char c : text) {
    if (c != ' ' && c != '\t') return false;
  }
  return true;
}

// An optionally signed whole number between blanks.
bool isInteger(std::string_view text) {
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) return false;
  if (text[i] == '+' || text[i] == '-') ++i;
  const std::size_t digits = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  return i > digits && isBlank(text.substr(i));
}

// Items of an EOP row that are used: year, month, day, MJD, xp, yp, UT1 - UTC.
constexpr std::size_t kEopItems = 7;

// The lines of an open file, read in large blocks into one buffer that is
// reused (no copy of the whole file is kept), without their line ends and a
// trailing '\r', counted from 1. A line stays valid until the next call.
class TextLines {
 public:
  explicit TextLines(std::istream& in) : in_(in), buffer_(new char[kBlock]), size_(kBlock) {}
  bool next(std::string_view& line) {
    for (;;) {
      const char* begin = buffer_.get() + pos_;
      const char* stop = buffer_.get() + filled_;
      const char* end = static_cast<const char*>(
          std::memchr(begin, '\n', static_cast<std::size_t>(stop - begin)));
      if (end == nullptr && !atEnd_) {
        refill();
        continue;
      }
      if (end == nullptr) {
        if (begin == stop) return false;
        end = stop;  // a last line without its line end
      }
      line = std::string_view(begin, static_cast<std::size_t>(end - begin));
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      pos_ = static_cast<std::size_t>(end - buffer_.get()) + (end == stop ? 0 : 1);
      ++number_;
      return true;
    }
  }
  int number() const { return number_; }

 private:
  static constexpr std::size_t kBlock = 1 << 15;

  // Moves the unread part to the front and appends the next block; a line
  // longer than the buffer makes it grow.
  void refill() {
    const std::size_t kept = filled_ - pos_;
    if (size_ - kept < kBlock / 2) {
      std::unique_ptr<char[]> larger(new char[2 * size_]);
      std::memcpy(larger.get(), buffer_.get() + pos_, kept);
      buffer_ = std::move(larger);
      size_ *= 2;
    } else {
      std::memmove(buffer_.get(), buffer_.get() + pos_, kept);
    }
    pos_ = 0;
    filled_ = kept;
    in_.read(buffer_.get() + filled_, static_cast<std::streamsize>(size_ - filled_));
    const std::streamsize count = in_.gcount();
    filled_ += static_cast<std::size_t>(count > 0 ? count : 0);
    if (!in_) atEnd_ = true;
  }

  std::istream& in_;
  std::unique_ptr<char[]> buffer_;
  std::size_t size_;
  std::size_t pos_ = 0;
  std::size_t filled_ = 0;
  bool atEnd_ = false;
  int number_ = 0;
};

// A load that failed: on record for the lookups that need the table.
void recordFailure(TableFailure& failure, const std::string& file, const std::string& reason,
                   int line) {
  failure.file = file;
  failure.reason = reason;
  failure.line = line;
}

// A load of the file succeeded: a failure of that same file is over.
void forgetFailureOf(TableFailure& failure, const std::string& file) {
  if (failure.file == file) failure = TableFailure{};
}

// A row that cannot be trusted refuses its table file: error 8 names the
// file and the line, with the reason, and the failure is put on record.
void refuseRow(RoutineScope& scope, const std::string& file, int line, const std::string& reason,
               TableFailure& failure) {
  setErrorDetail(reason);
  raiseError(8, line, file);
  recordFailure(failure, file, errorMessageText() + " " + reason, line);
  scope.fail();
}

// The same while the file is open: it is closed first.
void refuseTableFile(RoutineScope& scope, int unit, const std::string& file, int line,
                     const std::string& reason, TableFailure& failure) {
  clfi(unit);
  refuseRow(scope, file, line, reason, failure);
}

const char* const kDisagreeingRow =
    "The row differs from the row of its date already in the table.";

// Opens a file through the unit manager. -1 with the error pending when it
// cannot be opened; -1 with error 8 raised when it is open on another unit
// (nothing would be read). Either failure is put on record. With an error
// of another routine pending, nothing is opened and nothing put on record.
int openManaged(const std::string& file, TableFailure& failure) {
  // An error raised elsewhere and still pending is not this file's failure.
  if (errorPending()) return -1;
  FILE record;
  record.name = file;
  record.readOnly = true;
  record.opfi();
  if (errorPending()) {
    recordFailure(failure, file, errorMessageText(), 0);
    return -1;
  }
  if (record.unit < 0) {
    const char* reason = "The file is open on another unit and cannot be read.";
    setErrorDetail(reason);
    raiseError(8, 0, file);
    recordFailure(failure, file, errorMessageText() + " " + reason, 0);
  }
  return record.unit;
}

// A value truncated toward zero; 0 for a value that is not a number or lies
// outside the 32-bit range, where the conversion would be undefined.
std::int32_t truncatedToInt32(double value) {
  if (!(value > -2147483649.0 && value < 2147483648.0)) return 0;
  return static_cast<std::int32_t>(value);
}

// The end of a table file with rows to merge: closed, then merged. A table
// that is still empty raises the file's error (4001 / 4002) instead.
bool closeTableFile(RoutineScope& scope, int unit, const std::string& file, bool tableEmpty,
                    int emptyError, TableFailure& failure) {
  clfi(unit);
  if (tableEmpty) {
    raiseError(emptyError);
    recordFailure(failure, file, errorMessageText(), 0);
    scope.fail();
    return false;
  }
  if (scope.failedAfterCall()) {
    recordFailure(failure, file, errorMessageText(), 0);
    return false;
  }
  return true;
}

// One line of a leap-second file (" yyyy m d  nn"): its row is appended to
// rows, which hold the file's rows before it. Blank lines, '#' remarks and
// lines whose four fields are blank hold no row. nullptr, or why the line is
// refused.
const char* takeLeapLine(std::string_view line, std::vector<TYPE_LEAP>& rows) {
  static const RecordLayout layout("(1X,I4,2(1X,I1),2X,I2)");
  if (isBlank(line) || line.front() == '#') return nullptr;
  int year = 0, month = 0, day = 0, taiMinusUtc = 0;
  const ReadStatus status = layout.read(line, {year, month, day, taiMinusUtc});
  bool anyBlank = false;
  bool allBlank = true;
  for (std::size_t k = 0; k < 4; ++k) {
    const bool blank = isBlank(layout.fieldText(line, k));
    anyBlank = anyBlank || blank;
    allBlank = allBlank && blank;
  }
  if (allBlank) return nullptr;
  const double mjd = ymdhms2MJD(year, month, day, 0, 0, 0.0);
  if (status != ReadStatus::Ok) return "The row does not read as year, month, day and TAI - UTC.";
  if (anyBlank || line.size() < layout.fieldEnd(3)) return "The row does not read completely.";
  if (month < 1 || day < 1) return "The date of the row is not a date.";
  if (!rows.empty() && !(mjd > rows.back().mjd))
    return "The row does not follow the row before it in date order.";
  rows.push_back({year, month, day, taiMinusUtc, mjd});
  return nullptr;
}

// How many of the wanted rows the table has room for; the first time rows
// are dropped, the warning is printed.
template <class Row>
std::size_t roomFor(const std::vector<Row>& table, int maxRows, std::size_t wanted,
                    bool& fullWarned, const char* fullWarning, const char* code) {
  const std::size_t room =
      static_cast<std::size_t>(std::max(0, maxRows - static_cast<int>(table.size())));
  if (wanted <= room) return wanted;
  if (!fullWarned) {
    fullWarned = true;
    raiseWarning(fullWarning, code);
  }
  return room;
}

void appendEopRow(const EopRow& row) {
  EopState& state = eopState();
  if (roomFor(state.eopTable, kMaxEopRows, 1, state.eopFullWarned, kEopFullWarning, "adeo") == 0)
    return;
  if (!state.eopTable.empty() && row.mjd < state.eopTable.back().mjd) state.eopAscending = false;
  state.eopTable.push_back(row);
  state.eopRowsGiven = true;
  state.eopOutsideWarned = false;
}

// Gives the leap-second rows a new version number.
void leapRowsChanged(EopState& state) {
  static std::uint64_t lastVersion = 1;
  state.leapVersion = ++lastVersion;
}

void appendLeapRow(const TYPE_LEAP& row) {
  EopState& state = eopState();
  if (roomFor(state.leapTable, kMaxLeapRows, 1, state.leapFullWarned, kLeapFullWarning, "adls") ==
      0)
    return;
  state.leapTable.push_back(row);
  leapRowsChanged(state);
}

template <class Row>
bool earlierDate(const Row& a, const Row& b) {
  return a.mjd < b.mjd;
}

// The row of the table with the date, or nullptr.
template <class Row>
Row* rowOfDate(std::vector<Row>& table, bool ascending, double mjd) {
  if (ascending) {
    const auto found = std::lower_bound(table.begin(), table.end(), mjd,
                                        [](const Row& row, double date) { return row.mjd < date; });
    return found != table.end() && found->mjd == mjd ? &*found : nullptr;
  }
  for (Row& row : table) {
    if (row.mjd == mjd) return &row;
  }
  return nullptr;
}

// Merges the rows of one file (dates rising) into a table. A row of a date
// the table holds must agree with it (agree) and then stands as the file
// gives it, adding no row; the others go
// in date order, as many as the table has room for (the first time rows are
// dropped, the warning is printed). A table whose dates do not rise (explicit
// rows in the order given) takes them at its end. The index of the first row
// that disagrees, with nothing changed, or -1. The rows are taken over (an
// empty table takes the file's rows as they are, without a copy).
template <class Row, class Agree>
long mergeRows(std::vector<Row>& table, std::vector<Row>& rows, int maxRows, bool& fullWarned,
               const char* fullWarning, const char* code, Agree agree) {
  const auto keepRoom = [&](std::vector<Row>& fresh) {
    fresh.resize(roomFor(table, maxRows, fresh.size(), fullWarned, fullWarning, code));
  };
  if (table.empty()) {
    keepRoom(rows);
    table.swap(rows);
    return -1;
  }
  const bool ascending =
      std::adjacent_find(table.begin(), table.end(), [](const Row& a, const Row& b) {
        return !(a.mjd < b.mjd);
      }) == table.end();
  std::vector<Row> fresh;
  fresh.reserve(rows.size());
  std::vector<std::pair<Row*, const Row*>> agreeing;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    Row* same = rowOfDate(table, ascending, rows[k].mjd);
    if (same == nullptr) {
      fresh.push_back(rows[k]);
    } else if (agree(*same, rows[k])) {
      agreeing.emplace_back(same, &rows[k]);
    } else {
      return static_cast<long>(k);
    }
  }
  for (const auto& [held, read] : agreeing) *held = *read;
  keepRoom(fresh);
  if (!ascending || fresh.empty() || table.back().mjd < fresh.front().mjd) {
    table.insert(table.end(), fresh.begin(), fresh.end());
  } else {
    std::vector<Row> merged;
    merged.reserve(table.size() + fresh.size());
    std::merge(table.begin(), table.end(), fresh.begin(), fresh.end(), std::back_inserter(merged),
               earlierDate<Row>);
    table.swap(merged);
  }
  return -1;
}

}  // namespace

EopState& eopState() {
  static EopState state;
  return state;
}

void resetEop() {
  EopState& state = eopState();
  state = EopState{};
  leapRowsChanged(state);
}

bool loadDefaultTablesOnce() {
  EopState& state = eopState();
  const bool failedBefore = state.eopFailure.failed() || state.leapFailure.failed();
  if (!failedBefore && state.eopLoaded && state.leapLoaded) return false;
  // A pending error of another routine: nothing is loaded, it stays pending.
  if (errorPending()) return true;
  RoutineScope scope("eint");
  if (failedBefore) {
    const TableFailure& failure = referenceTableFailure();
    setErrorDetail("Table " + describeTableFailure(failure));
    raiseError(3016, failure.line, failure.file);
    return scope.fail(true);
  }
  if (!state.eopLoaded) {
    seop(kDefaultEopFile);
    if (scope.failedAfterCall()) return true;
  }
  if (!state.leapLoaded) {
    slps(kDefaultLeapFile);
    if (scope.failedAfterCall()) return true;
  }
  return false;
}

TableFailure referenceTableFailure() {
  const EopState& state = eopState();
  return state.eopFailure.failed() ? state.eopFailure : state.leapFailure;
}

std::string describeTableFailure(const TableFailure& failure) {
  std::string text = failure.file;
  if (failure.line != 0) text += ", line " + std::to_string(failure.line);
  return text + ": " + failure.reason;
}

void eint(const std::string& eopFile, const std::string& leapFile) {
  RoutineScope scope("eint");
  seop(eopFile);
  if (scope.failedAfterCall()) return;
  slps(leapFile);
  if (scope.failedAfterCall()) return;
}

void eint(const std::string& eopFile, const std::string& leapFile, bool permissive) {
  eopState().eopPermissive = permissive;
  eint(eopFile, leapFile);
}

void seop(const std::string& fileName) {
  RoutineScope scope("seop");
  EopState& state = eopState();
  const std::string file = withoutTrailingBlanks(fileName);
  const int unit = openManaged(file, state.eopFailure);
  if (scope.failedAfterCall()) return;
  // The layout of the file's FORMAT line, or the one kept from the file
  // before; resolved into columns once.
  std::string format = state.eopFormat;
  std::unique_ptr<RecordLayout> layout =
      format.empty() ? nullptr : std::make_unique<RecordLayout>(format);
  std::istream& in = *unitStream(unit);
  // Room for a row per 50 bytes of the file: the rows are not moved while
  // they grow, and pages that no row reaches are never touched.
  in.seekg(0, std::ios::end);
  const std::streamoff bytes = in.tellg();
  in.seekg(0, std::ios::beg);
  in.clear();
  std::vector<EopRow> rows;
  std::vector<int> rowLines;
  if (bytes > 0) {
    const std::size_t room =
        static_cast<std::size_t>(std::min<std::streamoff>(bytes / 50 + 1, kMaxEopRows));
    rows.reserve(room);
    rowLines.reserve(room);
  }
  TextLines lines(in);
  std::string_view line;
  int previousMjd = 0;
  // A file with a FORMAT line of its own is read with its own layouts only:
  // rows taken with the kept layout before it, and the fault of such a row,
  // count only when no FORMAT line follows.
  bool ownFormat = false;
  const char* keptLayoutFault = nullptr;
  int keptLayoutFaultLine = 0;
  while (lines.next(line)) {
    if (isBlank(line)) continue;
    // Only a line with an opening parenthesis can hold the FORMAT keyword.
    const std::size_t keyword =
        line.find('(') == std::string_view::npos ? std::string_view::npos : line.find("FORMAT(");
    if (keyword != std::string_view::npos) {
      const std::size_t open = keyword + 6;
      const std::size_t close = line.find_last_of(')');
      format = close != std::string_view::npos && close > open
                   ? std::string(line.substr(open, close - open + 1))
                   : std::string();
      layout = format.empty() ? nullptr : std::make_unique<RecordLayout>(format);
      if (!ownFormat) {
        ownFormat = true;
        rows.clear();
        rowLines.clear();
        keptLayoutFault = nullptr;
      }
      continue;
    }
    if (!layout || keptLayoutFault != nullptr) continue;
    int year = 0, month = 0, day = 0, mjd = 0;
    double xp = 0.0, yp = 0.0, dUT1 = 0.0;
    unsigned blanks = 0;
    const ReadStatus status = layout->read(line, {year, month, day, mjd, xp, yp, dUT1}, &blanks);
    // Columns of the used items: a line whose used columns are all blank
    // holds no row (a remark beyond them).
    const bool columnsKnown = layout->fieldCount() >= kEopItems;
    const unsigned allItems = (1u << kEopItems) - 1;
    const bool allBlank = columnsKnown && (blanks & allItems) == allItems;
    const bool anyBlank = columnsKnown && (blanks & allItems) != 0;
    if (allBlank) continue;
    if (!columnsKnown && status == ReadStatus::Ok && year == 0 && month == 0 && day == 0 &&
        mjd == 0 && xp == 0.0 && yp == 0.0 && dUT1 == 0.0) {
      continue;
    }
    // Header lines between the FORMAT line and the first row do not start
    // with a year: a line that does is a row, and must read as one.
    const bool startsRow =
        columnsKnown ? isInteger(layout->fieldText(line, 0)) : status == ReadStatus::Ok;
    if (rows.empty() && !startsRow) continue;
    const char* fault = nullptr;
    if (status != ReadStatus::Ok) {
      fault = "The row does not read with the file's FORMAT.";
    } else if (columnsKnown && (anyBlank || line.size() < layout->fieldEnd(kEopItems - 1))) {
      fault = "The row does not read completely.";
    } else if (!std::isfinite(xp) || !std::isfinite(yp) || !std::isfinite(dUT1)) {
      fault = "A value of the row is not finite.";
    } else if (std::fabs(xp) > kMaxPoleArcseconds || std::fabs(yp) > kMaxPoleArcseconds) {
      fault = "The pole of the row lies beyond 10 arcseconds.";
    } else if (std::fabs(dUT1) > kMaxUT1MinusUTCSeconds) {
      fault = "UT1 - UTC of the row lies beyond 2 seconds.";
    } else if (month < 1 || month > 12 || day < 1 || day > 31 ||
               ymdhms2MJD(year, month, day, 0, 0, 0.0) != mjd) {
      fault = "The MJD of the row is not its date.";
    } else if (!rows.empty() && mjd != previousMjd + 1) {
      fault = "The row does not follow the row before it by one day.";
    }
    if (fault != nullptr && !ownFormat) {
      keptLayoutFault = fault;
      keptLayoutFaultLine = lines.number();
      continue;
    }
    if (fault != nullptr) {
      refuseTableFile(scope, unit, file, lines.number(), fault, state.eopFailure);
      return;
    }
    previousMjd = mjd;
    rows.push_back({static_cast<double>(mjd), xp, yp, dUT1, true});
    rowLines.push_back(lines.number());
  }
  if (keptLayoutFault != nullptr) {
    refuseTableFile(scope, unit, file, keptLayoutFaultLine, keptLayoutFault, state.eopFailure);
    return;
  }
  if (!closeTableFile(scope, unit, file, rows.empty() && state.eopTable.empty(), 4001,
                      state.eopFailure)) {
    return;
  }
  const std::size_t rowsBefore = state.eopTable.size();
  const long disagreeing =
      mergeRows(state.eopTable, rows, kMaxEopRows, state.eopFullWarned, kEopFullWarning, "adeo",
                [](const EopRow& held, const EopRow& read) {
                  return held.xp == read.xp && held.yp == read.yp && held.dUT1 == read.dUT1;
                });
  if (disagreeing >= 0) {
    return refuseRow(scope, file, rowLines[static_cast<std::size_t>(disagreeing)], kDisagreeingRow,
                     state.eopFailure);
  }
  state.eopAscending =
      std::is_sorted(state.eopTable.begin(), state.eopTable.end(), earlierDate<EopRow>);
  if (state.eopTable.size() > rowsBefore) {
    if (std::find(state.eopFiles.begin(), state.eopFiles.end(), file) == state.eopFiles.end()) {
      state.eopFiles.push_back(file);
    }
    state.eopOutsideWarned = false;
  }
  state.eopFormat = format;
  state.eopLoaded = true;
  forgetFailureOf(state.eopFailure, file);
}

void slps(const std::string& fileName) {
  RoutineScope scope("slps");
  EopState& state = eopState();
  const std::string file = withoutTrailingBlanks(fileName);
  const int unit = openManaged(file, state.leapFailure);
  if (scope.failedAfterCall()) return;
  TextLines lines(*unitStream(unit));
  std::string_view line;
  std::vector<TYPE_LEAP> rows;
  std::vector<int> rowLines;
  while (lines.next(line)) {
    const std::size_t rowsBefore = rows.size();
    const char* fault = takeLeapLine(line, rows);
    if (fault != nullptr) {
      refuseTableFile(scope, unit, file, lines.number(), fault, state.leapFailure);
      return;
    }
    if (rows.size() > rowsBefore) rowLines.push_back(lines.number());
  }
  if (!closeTableFile(scope, unit, file, rows.empty() && state.leapTable.empty(), 4002,
                      state.leapFailure)) {
    return;
  }
  const long disagreeing =
      mergeRows(state.leapTable, rows, kMaxLeapRows, state.leapFullWarned, kLeapFullWarning, "adls",
                [](const TYPE_LEAP& held, const TYPE_LEAP& read) {
                  return held.taiMinusUtc == read.taiMinusUtc;
                });
  leapRowsChanged(state);
  if (disagreeing >= 0) {
    return refuseRow(scope, file, rowLines[static_cast<std::size_t>(disagreeing)], kDisagreeingRow,
                     state.leapFailure);
  }
  state.leapLoaded = true;
  forgetFailureOf(state.leapFailure, file);
}

void adeo(double mjd, double xp, double yp, double dUT1) {
  RoutineScope scope("adeo");
  appendEopRow({mjd, xp, yp, dUT1, false});
}

void adls(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t taiMinusUtc) {
  RoutineScope scope("adls");
  appendLeapRow({year, month, day, taiMinusUtc, ymdhms2MJD(year, month, day, 0, 0, 0.0)});
}

void reop(std::int32_t n, const double* values) {
  RoutineScope scope("reop");
  EopState& state = eopState();
  if (n == 0) {
    if (values != nullptr) {
      raiseWarning("The explicit EOP list will be ignored regardlessly when n=0.", "reop");
    }
    state.eopTable.clear();
    state.eopAscending = true;
    state.eopLoaded = false;
    state.eopFailure = TableFailure{};
    state.eopFiles.clear();
    state.eopRowsGiven = false;
    state.eopOutsideWarned = false;
    return;
  }
  if (values == nullptr) return;
  for (std::int32_t i = 0; i < n; ++i) {
    adeo(values[i], values[n + i], values[2 * n + i], values[3 * n + i]);
    if (scope.failedAfterCall()) return;
  }
  state.eopLoaded = true;
}

void rlps(std::int32_t n, const double* values) {
  RoutineScope scope("rlps");
  EopState& state = eopState();
  if (n == 0) {
    if (values != nullptr) {
      raiseWarning("The explicit Leap list will be ignored regardlessly when n=0.", "rlps");
    }
    state.leapTable.clear();
    leapRowsChanged(state);
    state.leapLoaded = false;
    state.leapFailure = TableFailure{};
    return;
  }
  if (values == nullptr) return;
  for (std::int32_t i = 0; i < n; ++i) {
    adls(truncatedToInt32(values[n + i]), truncatedToInt32(values[2 * n + i]),
         truncatedToInt32(values[3 * n + i]), truncatedToInt32(values[4 * n + i]));
    if (scope.failedAfterCall()) return;
  }
  state.leapLoaded = true;
}

const std::vector<TYPE_LEAP>& leapRowsForArithmetic() {
  EopState& state = eopState();
  if (!state.leapTable.empty()) return state.leapTable;
  if (!state.defaultLeapRowsRead) {
    state.defaultLeapRowsRead = true;
    std::vector<TYPE_LEAP> rows;
    InputFile in(kDefaultLeapFile);
    bool good = in.is_open();
    if (good) {
      TextLines lines(in);
      std::string_view line;
      while (good && lines.next(line)) good = takeLeapLine(line, rows) == nullptr;
      good = good && !in.bad();
    }
    if (good && rows.size() > static_cast<std::size_t>(kMaxLeapRows))
      rows.resize(static_cast<std::size_t>(kMaxLeapRows));
    if (good) state.defaultLeapRows.swap(rows);
  }
  return state.defaultLeapRows;
}

int leapSecondsAt(double utcMJD) {
  const std::vector<TYPE_LEAP>& table = eopState().leapTable;
  int leap = 0;
  for (const TYPE_LEAP& row : table) {
    if (row.mjd <= utcMJD) leap = row.taiMinusUtc;
  }
  return leap;
}

std::string loadReferenceTables() {
  if (!loadDefaultTablesOnce()) return std::string();
  const TableFailure failure = referenceTableFailure();
  if (failure.failed()) return failure.file;
  const EopState& state = eopState();
  return !state.eopLoaded ? kDefaultEopFile : kDefaultLeapFile;
}

EopLookupCounts& eopLookupCounts() {
  static EopLookupCounts counts;
  return counts;
}

EopLookup lookupEop(double utcMJD) {
  ++eopLookupCounts().eop;
  EopLookup result;
  const EopState& state = eopState();
  const std::vector<EopRow>& table = state.eopTable;
  const std::size_t count = table.size();
  if (count == 0) return result;
  if (utcMJD < table.front().mjd || utcMJD > table.back().mjd) {
    result.status = EopLookupStatus::OutsideTable;
    return result;
  }
  // Daily rows: the pair is found by its index; otherwise the first pair
  // that brackets the date, by bisection when the rows are in date order.
  auto brackets = [&table, utcMJD](std::size_t k) {
    return table[k].mjd <= utcMJD && utcMJD <= table[k + 1].mjd;
  };
  std::size_t j = count;
  const double offset = std::floor(utcMJD - table.front().mjd);
  if (offset >= 0.0 && offset + 1.0 < static_cast<double>(count)) {
    const std::size_t i = static_cast<std::size_t>(offset);
    if (brackets(i)) j = i;
  }
  if (j == count && count > 1) {
    if (state.eopAscending) {
      // The first row not before the date ends the first bracketing pair.
      const auto first =
          std::lower_bound(table.begin(), table.end(), utcMJD,
                           [](const EopRow& row, double mjd) { return row.mjd < mjd; });
      const std::size_t k = static_cast<std::size_t>(first - table.begin());
      const std::size_t candidate = k > 0 ? k - 1 : 0;
      if (candidate + 1 < count && brackets(candidate)) j = candidate;
    } else {
      for (std::size_t k = 0; k + 1 < count; ++k) {
        if (brackets(k)) {
          j = k;
          break;
        }
      }
    }
  }
  if (j == count) return result;
  result.row = j;
  const EopRow& a = table[j];
  const EopRow& b = table[j + 1];
  // The test of the linear interpolation for coincident nodes.
  if (std::fabs(1.0 - b.mjd / a.mjd) < 1e-10 || (a.mjd == 0.0 && b.mjd == 0.0)) {
    result.status = EopLookupStatus::SameDates;
    return result;
  }
  auto linear = [&a, &b, utcMJD](double ya, double yb) {
    return (utcMJD - a.mjd) * (yb - ya) / (b.mjd - a.mjd) + ya;
  };
  // UT1 - TAI is continuous across a leap second where UT1 - UTC jumps by
  // one second: interpolate it and add TAI - UTC back at the date itself.
  const double leapA = leapSecondsAt(a.mjd);
  const double leapB = leapSecondsAt(b.mjd);
  const double ut1MinusTai = linear(a.dUT1 - leapA, b.dUT1 - leapB);
  EopValues& v = result.values;
  v.xp = linear(a.xp, b.xp) * kArcsecondsToRadiansEop;
  v.yp = linear(a.yp, b.yp) * kArcsecondsToRadiansEop;
  v.dUT1 = ut1MinusTai + leapSecondsAt(utcMJD);
  const double span = b.mjd - a.mjd;
  v.xpRate = (b.xp - a.xp) * kArcsecondsToRadiansEop / span;
  v.ypRate = (b.yp - a.yp) * kArcsecondsToRadiansEop / span;
  v.dUT1Rate = ((b.dUT1 - leapB) - (a.dUT1 - leapA)) / span;
  result.status = EopLookupStatus::Found;
  return result;
}

bool eopLookupUsable(const EopLookup& lookup, double utcMJD) {
  const EopState& state = eopState();
  switch (lookup.status) {
    case EopLookupStatus::OutsideTable:
      if (!state.eopPermissive) {
        raiseError(3005);
        return false;
      }
      warnDateOutsideEopTable(utcMJD);
      return true;
    case EopLookupStatus::SameDates: {
      // The interpolation raises its error for the coincident rows.
      const EopRow& a = state.eopTable[lookup.row];
      dlin(a.mjd, a.xp, state.eopTable[lookup.row + 1].mjd, a.xp, utcMJD);
      return !errorPending();
    }
    case EopLookupStatus::NoRows:
    case EopLookupStatus::Found:
      break;
  }
  return true;
}

namespace {

// "2024-04-10" for the day of a UTC MJD; "MJD <mjd>" when it is no calendar
// date.
std::string calendarDay(double utcMJD) {
  int year = 0, month = 0, day = 0;
  double fraction = 0.0;
  if (JD2calendar(2400000.5, utcMJD, year, month, day, fraction) != 0) {
    return "MJD " + formatF(utcMJD, 0, 6);
  }
  return formatI(year, 0, 4) + "-" + formatI(month, 2, 2) + "-" + formatI(day, 2, 2);
}

// Which side of the table a span of dates reaches beyond: "before", "after",
// "before and after", or empty.
std::string sidesOutside(double firstUtcMJD, double lastUtcMJD) {
  const std::vector<EopRow>& table = eopState().eopTable;
  const bool before = firstUtcMJD < table.front().mjd;
  const bool after = lastUtcMJD > table.back().mjd;
  return before && after ? "before and after" : before ? "before" : after ? "after" : "";
}

}  // namespace

std::string describeEopTable() {
  const EopState& state = eopState();
  if (state.eopTable.empty()) return std::string();
  std::string sources;
  for (const std::string& file : state.eopFiles) {
    sources += (sources.empty() ? "" : " + ") + file;
  }
  if (state.eopRowsGiven) sources += sources.empty() ? "of given rows" : " + given rows";
  return sources + " (" + calendarDay(state.eopTable.front().mjd) + " to " +
         calendarDay(state.eopTable.back().mjd) + ")";
}

void warnDateOutsideEopTable(double utcMJD) {
  EopState& state = eopState();
  if (state.eopOutsideWarned || state.eopTable.empty()) return;
  const std::string side = sidesOutside(utcMJD, utcMJD);
  if (side.empty()) return;
  state.eopOutsideWarned = true;
  std::string date = calendarDay(utcMJD);
  if (date.compare(0, 4, "MJD ") != 0) date += " (MJD " + formatF(utcMJD, 0, 6) + ")";
  raiseWarning("UTC " + date + " lies " + side + " the Earth-orientation table " +
                   describeEopTable() +
                   ": zero polar motion and UT1 - UTC = 0 are used for dates outside it.",
               "syne");
}

void appendEopCoverageLine(std::vector<std::string>& lines, const std::vector<TYPE_T>& dates,
                           std::size_t count) {
  const EopState& state = eopState();
  count = std::min(count, dates.size());
  if (count == 0 || state.eopTable.empty() || !state.eopPermissive) return;
  double first = dates[0].mjd, last = dates[0].mjd;
  for (std::size_t k = 1; k < count; ++k) {
    first = std::min(first, dates[k].mjd);
    last = std::max(last, dates[k].mjd);
  }
  const std::string side = sidesOutside(first, last);
  if (side.empty()) return;
  lines.push_back(freeFormat({"Earth Orientation: dates " + side + " the table " +
                              describeEopTable() + " use zero polar motion and UT1 - UTC = 0"}));
}

void syne(double utcMJD) {
  RoutineScope scope("syne");
  if (loadDefaultTablesOnce()) return scope.fail();
  EopState& state = eopState();
  const EopLookup lookup = lookupEop(utcMJD);
  if (!eopLookupUsable(lookup, utcMJD)) return scope.fail();
  // Outside a permissive table the values are zero; no rows, or coincident
  // rows that let the interpolation pass, leave the current values.
  if (lookup.status == EopLookupStatus::NoRows || lookup.status == EopLookupStatus::SameDates) {
    return;
  }
  const EopValues& v = lookup.values;
  state.eopXp = v.xp;
  state.eopYp = v.yp;
  state.eopDUT1 = v.dUT1;
  state.eopXpRate = v.xpRate;
  state.eopYpRate = v.ypRate;
  state.eopDUT1Rate = v.dUT1Rate;
}

void synl(double utcMJD) {
  RoutineScope scope("synl");
  if (loadDefaultTablesOnce()) return scope.fail();
  EopState& state = eopState();
  ++eopLookupCounts().leap;
  const std::vector<TYPE_LEAP>& table = state.leapTable;
  if (!state.leapLoaded || table.empty()) {
    raiseError(3012);
    return scope.fail();
  }
  if (utcMJD < table.front().mjd) {
    raiseError(3004);
    return scope.fail();
  }
  std::size_t j = table.size();
  if (utcMJD >= table.back().mjd) {
    j = table.size() - 1;
  } else {
    for (std::size_t k = 0; k + 1 < table.size(); ++k) {
      if (table[k].mjd <= utcMJD && utcMJD < table[k + 1].mjd) {
        j = k;
        break;
      }
    }
    if (j == table.size()) return;
  }
  state.leapRow = static_cast<std::int32_t>(j + 1);
  state.leapTAIminusUTC = table[j].taiMinusUtc;
}

void clearPolarMotion() {
  EopState& state = eopState();
  state.eopXp = 0.0;
  state.eopYp = 0.0;
  state.eopXpRate = 0.0;
  state.eopYpRate = 0.0;
}

}  // namespace astro

#include "core/filedef.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <system_error>
#include <vector>

#include "core/errorheap.h"
#include "core/strings.h"

namespace astro {
namespace {

namespace fs = std::filesystem;

// The buffer of a unit. On a sequential unit (one opened by opfi) a write
// ends the file: what lay beyond the last character written is cut off
// before the unit is next read, repositioned, flushed or closed, as a
// sequential text file is left after a write. Other units are written in
// place.
class UnitBuffer : public std::filebuf {
 public:
  explicit UnitBuffer(bool endFileOnWrite) : endFileOnWrite_(endFileOnWrite) {}
  UnitBuffer(const UnitBuffer&) = delete;
  UnitBuffer& operator=(const UnitBuffer&) = delete;
  ~UnitBuffer() override { endFile(); }

  bool openFile(const std::string& path, std::ios::openmode mode) {
    // The file is cut by its absolute name: a later change of the working
    // directory must not turn the cut onto another file.
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    path_ = error ? path : absolute.string();
    return open(path, mode) != nullptr;
  }

  // Ends the file after what was written, then closes; false when either fails.
  bool closeFile() {
    const bool ended = endFile();
    return close() != nullptr && ended;
  }

 protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof()) || pptr() > pbase()) written_ = true;
    return std::filebuf::overflow(c);
  }
  std::streamsize xsputn(const char_type* s, std::streamsize n) override {
    if (n > 0) written_ = true;
    return std::filebuf::xsputn(s, n);
  }
  int sync() override {
    const int flushed = std::filebuf::sync();
    return endFile() && flushed == 0 ? 0 : -1;
  }
  pos_type seekoff(off_type offset, std::ios_base::seekdir way,
                   std::ios_base::openmode which) override {
    endFile();
    return std::filebuf::seekoff(offset, way, which);
  }
  pos_type seekpos(pos_type position, std::ios_base::openmode which) override {
    endFile();
    return std::filebuf::seekpos(position, which);
  }
  int_type underflow() override {
    endFile();
    return std::filebuf::underflow();
  }
  std::streamsize xsgetn(char_type* s, std::streamsize n) override {
    endFile();
    return std::filebuf::xsgetn(s, n);
  }

 private:
  // Cuts the file after the last character written since the last cut;
  // false when the file could not be flushed or cut.
  bool endFile() {
    if (!endFileOnWrite_ || !is_open() || !(written_ || pptr() > pbase())) return true;
    const bool flushed = std::filebuf::sync() == 0;
    const pos_type end = std::filebuf::seekoff(0, std::ios_base::cur, std::ios_base::out);
    written_ = false;
    if (!flushed || end == pos_type(off_type(-1))) return false;
    std::error_code error;
    fs::resize_file(path_, static_cast<std::uintmax_t>(static_cast<off_type>(end)), error);
    return !error;
  }

  bool endFileOnWrite_;
  bool written_ = false;
  std::string path_;
};

// The stream of a unit over its own buffer.
class UnitStream : public std::iostream {
 public:
  explicit UnitStream(bool endFileOnWrite) : std::iostream(nullptr), buffer_(endFileOnWrite) {
    rdbuf(&buffer_);
  }
  bool open(const std::string& path, std::ios::openmode mode) {
    if (!buffer_.openFile(path, mode)) return false;
    clear();
    return true;
  }
  bool close() { return buffer_.closeFile(); }

 private:
  UnitBuffer buffer_;
};

struct OpenUnit {
  std::unique_ptr<UnitStream> stream;
  std::string path;
};

struct FileUnitState {
  std::vector<FILE> registry;    // managed files in the order of registration
  std::map<int, OpenUnit> units;  // every open unit, managed or fixed
};

FileUnitState& fileUnits() {
  static FileUnitState state;
  return state;
}

// The open unit on which the file lies, -1 when it is open on none. When the
// preferred unit is one of them, it is the answer.
int unitOpenOnFile(const std::string& path, int preferred) {
  int found = -1;
  for (const auto& [unit, open] : fileUnits().units) {
    std::error_code error;
    if (!fs::equivalent(path, open.path, error) || error) continue;
    if (unit == preferred) return unit;
    if (found < 0) found = unit;
  }
  return found;
}

// Opens the file for reading and writing (for reading only when asked to or
// when writing is not permitted), creating it first when asked to and it is
// missing. A sequential unit ends the file at each write.
std::unique_ptr<UnitStream> openStream(const std::string& path, bool createIfMissing,
                                       bool readOnly, bool sequential) {
  std::error_code error;
  if (createIfMissing && !fs::exists(path, error)) {
    std::ofstream create(path);
    if (!create) return nullptr;
  }
  if (fs::is_directory(path, error)) return nullptr;
  if (readOnly) {
    auto stream = std::make_unique<UnitStream>(false);
    return stream->open(path, std::ios::in | std::ios::binary) ? std::move(stream) : nullptr;
  }
  auto stream = std::make_unique<UnitStream>(sequential);
  if (stream->open(path, std::ios::in | std::ios::out)) return stream;
  stream = std::make_unique<UnitStream>(false);
  return stream->open(path, std::ios::in) ? std::move(stream) : nullptr;
}

}  // namespace

int rqfu(int base) {
  RoutineScope scope("rqfu");
  const std::vector<FILE>& registry = fileUnits().registry;
  if (static_cast<int>(registry.size()) >= kMaxManagedFiles) {
    raiseError(4018);
    return scope.fail(-1);
  }
  if (registry.empty()) return base;
  std::vector<int> used;
  used.reserve(registry.size());
  for (const FILE& file : registry) used.push_back(file.unit);
  std::sort(used.begin(), used.end());
  const int last = base > kMaxUnitNumber ? base : kMaxUnitNumber;
  for (int unit = base; unit <= last; ++unit) {
    if (!std::binary_search(used.begin(), used.end(), unit)) return unit;
  }
  raiseError(4019);
  return scope.fail(-1);
}

void FILE::opfi() {
  RoutineScope scope("opfi");
  const std::string path = trimRight(name);
  std::error_code error;
  const bool exists = !path.empty() && fs::exists(path, error);
  if (exists) {
    const int openOn = unitOpenOnFile(path, unit);
    if (openOn >= 0) {
      raiseWarning("Opening an opened file is attempted and will be ignored.", "opfi");
      if (openOn != unit) unit = -1;
      return;
    }
  }
  if (!exists && !statusUnknown) {
    unit = -1;
    raiseError(4005);
    return;
  }
  const int newUnit = rqfu(deleteOnClose ? 300 : 100);
  if (scope.failedAfterCall()) {
    unit = -1;
    return;
  }
  FileUnitState& state = fileUnits();
  FILE entry = *this;
  entry.unit = newUnit;
  state.registry.push_back(entry);
  std::unique_ptr<UnitStream> stream;
  if (state.units.count(newUnit) == 0) stream = openStream(path, statusUnknown, readOnly, true);
  if (!stream) {
    // A failed open keeps no unit reserved.
    state.registry.pop_back();
    unit = -1;
    raiseError(4003);
    return scope.fail();
  }
  state.units[newUnit] = OpenUnit{std::move(stream), path};
  unit = newUnit;
}

FILE newFile(const std::string& name, bool statusUnknown) {
  FILE file;
  file.name = trimRight(name);
  file.statusUnknown = statusUnknown;
  file.opfi();
  return file;
}

void clfi(int unit) {
  RoutineScope scope("clfi");
  FileUnitState& state = fileUnits();
  const auto open = state.units.find(unit);
  if (open == state.units.end()) {
    raiseWarning("Closing an unopened file is attempted and will be ignored.", "clfi");
    return;
  }
  const auto entry = std::find_if(state.registry.begin(), state.registry.end(),
                                  [unit](const FILE& file) { return file.unit == unit; });
  if (entry == state.registry.end()) {
    raiseError(4020);
    return scope.fail();
  }
  const bool deleteFile = entry->deleteOnClose;
  state.registry.erase(entry);

  const std::string path = open->second.path;
  bool failed = !open->second.stream->close();
  state.units.erase(open);
  if (deleteFile) {
    std::error_code error;
    if (!fs::remove(path, error) || error) failed = true;
  }
  if (failed) {
    raiseError(4004);
    return scope.fail();
  }
}

std::iostream* unitStream(int unit) {
  const auto open = fileUnits().units.find(unit);
  return open == fileUnits().units.end() ? nullptr : open->second.stream.get();
}

bool unitIsOpen(int unit) { return fileUnits().units.count(unit) > 0; }

std::string unitFileName(int unit) {
  const auto found = fileUnits().units.find(unit);
  return found == fileUnits().units.end() ? std::string() : found->second.path;
}

bool openFixedUnit(int unit, const std::string& name, bool createIfMissing) {
  FileUnitState& state = fileUnits();
  if (state.units.count(unit) > 0) return false;
  const std::string path = trimRight(name);
  if (path.empty()) return false;
  auto stream = openStream(path, createIfMissing, false, false);
  if (!stream) return false;
  state.units[unit] = OpenUnit{std::move(stream), path};
  return true;
}

bool closeFixedUnit(int unit) {
  FileUnitState& state = fileUnits();
  const auto open = state.units.find(unit);
  if (open == state.units.end()) return false;
  const bool managed = std::any_of(state.registry.begin(), state.registry.end(),
                                   [unit](const FILE& file) { return file.unit == unit; });
  if (managed) return false;
  open->second.stream->close();
  state.units.erase(open);
  return true;
}

int openFileCount() { return static_cast<int>(fileUnits().registry.size()); }

void resetFileUnits() {
  FileUnitState& state = fileUnits();
  state.units.clear();
  state.registry.clear();
}

}  // namespace astro

#include "core/filedef.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ext/stdio_filebuf.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>
#include <vector>

#include "core/errorheap.h"
#include "core/input_file.h"
#include "core/product_file.h"
#include "core/strings.h"

namespace astro {
namespace {

namespace fs = std::filesystem;

// How the writes of a unit reach its file.
enum class Writes {
  InPlace,     // where the unit stands, the file's length kept
  EndTheFile,  // a sequential unit on a regular file: cut after the last write
  Shared,      // a copy of the process's own descriptor: after the console, unbuffered
};

// The buffer of a unit, over a descriptor the unit opened. On a sequential
// unit (one opened by opfi) on a regular file a write ends the file: what lay
// beyond the last character written is cut off before the unit is next read,
// repositioned, flushed or closed, as a sequential text file is left after a
// write. A pipe, a terminal or a device has no end to cut and takes every
// write as it comes; other units are written in place. A unit on a copy of
// one of the process's own descriptors shares that descriptor's position
// with the console: each write goes through at once, after what the console
// printed before it, and the unit is never repositioned.
class UnitBuffer : public __gnu_cxx::stdio_filebuf<char> {
 public:
  UnitBuffer(int descriptor, std::ios::openmode mode, Writes writes)
      : __gnu_cxx::stdio_filebuf<char>(descriptor, mode, writes == Writes::Shared ? 1 : BUFSIZ),
        endFileOnWrite_(writes == Writes::EndTheFile),
        shared_(writes == Writes::Shared) {}
  UnitBuffer(const UnitBuffer&) = delete;
  UnitBuffer& operator=(const UnitBuffer&) = delete;
  ~UnitBuffer() override { endFile(); }

  // Ends the file after what was written, then closes; false when either fails.
  bool closeFile() {
    const bool ended = endFile();
    return close() != nullptr && ended;
  }

 protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof()) || pptr() > pbase()) written_ = true;
    if (shared_ && !traits_type::eq_int_type(c, traits_type::eof())) flushConsole();
    return __gnu_cxx::stdio_filebuf<char>::overflow(c);
  }
  std::streamsize xsputn(const char_type* s, std::streamsize n) override {
    if (n > 0) written_ = true;
    if (shared_ && n > 0) flushConsole();
    return __gnu_cxx::stdio_filebuf<char>::xsputn(s, n);
  }
  int sync() override {
    const int flushed = __gnu_cxx::stdio_filebuf<char>::sync();
    return endFile() && flushed == 0 ? 0 : -1;
  }
  // A unit on the console's descriptor tells its position but does not move
  // it: the console would go on writing from there, over what it wrote.
  pos_type seekoff(off_type offset, std::ios_base::seekdir way,
                   std::ios_base::openmode which) override {
    if (shared_ && (offset != 0 || way != std::ios_base::cur)) return pos_type(off_type(-1));
    endFile();
    return __gnu_cxx::stdio_filebuf<char>::seekoff(offset, way, which);
  }
  pos_type seekpos(pos_type position, std::ios_base::openmode which) override {
    if (shared_) return pos_type(off_type(-1));
    endFile();
    return __gnu_cxx::stdio_filebuf<char>::seekpos(position, which);
  }
  int_type underflow() override {
    endFile();
    return __gnu_cxx::stdio_filebuf<char>::underflow();
  }
  std::streamsize xsgetn(char_type* s, std::streamsize n) override {
    endFile();
    return __gnu_cxx::stdio_filebuf<char>::xsgetn(s, n);
  }

 private:
  // Cuts the file after the last character written since the last cut;
  // false when the file could not be flushed or cut. The cut goes to the
  // descriptor itself, whatever its name now means.
  bool endFile() {
    if (!endFileOnWrite_ || !is_open() || !(written_ || pptr() > pbase())) return true;
    const bool flushed = __gnu_cxx::stdio_filebuf<char>::sync() == 0;
    const pos_type end =
        __gnu_cxx::stdio_filebuf<char>::seekoff(0, std::ios_base::cur, std::ios_base::out);
    written_ = false;
    if (!flushed || end == pos_type(off_type(-1))) return false;
    return ::ftruncate(fd(), static_cast<off_t>(static_cast<off_type>(end))) == 0;
  }

  bool endFileOnWrite_;
  bool shared_;
  bool written_ = false;
};

// The stream of a unit over its own buffer.
class UnitStream : public std::iostream {
 public:
  explicit UnitStream(std::unique_ptr<UnitBuffer> buffer)
      : std::iostream(buffer.get()), buffer_(std::move(buffer)) {}
  bool close() { return buffer_->closeFile(); }

 private:
  std::unique_ptr<UnitBuffer> buffer_;
};

struct OpenUnit {
  std::unique_ptr<UnitStream> stream;
  std::string path;
  bool intoOwnDescriptor = false;  // on a copy of one of the process's own descriptors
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

std::unique_ptr<UnitStream> streamOn(int descriptor, std::ios::openmode mode, Writes writes) {
  auto buffer = std::make_unique<UnitBuffer>(descriptor, mode, writes);
  if (!buffer->is_open()) {
    ::close(descriptor);
    return nullptr;
  }
  return std::make_unique<UnitStream>(std::move(buffer));
}

// Opens the file for reading and writing (for reading only when writing is
// not permitted), creating it first when asked to and it is missing. A file
// opened for reading only must be a regular file (openRegularFile); why
// tells otherwise. A folder is never opened. No open waits for the other
// end of a FIFO. A sequential unit on a regular file ends the file at each
// write.
std::unique_ptr<UnitStream> openStream(const std::string& path, bool createIfMissing,
                                       bool readOnly, bool sequential, std::string* why) {
  if (readOnly) {
    if (createIfMissing) {
      const int created = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
      if (created >= 0) ::close(created);
    }
    const int descriptor = openRegularFile(path, nullptr, why);
    if (descriptor < 0) return nullptr;
    return streamOn(descriptor, std::ios::in | std::ios::binary, Writes::InPlace);
  }
  int descriptor = openWithoutWaiting(path, O_RDWR | (createIfMissing ? O_CREAT : 0));
  std::ios::openmode mode = std::ios::in | std::ios::out;
  if (descriptor < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    descriptor = openWithoutWaiting(path, O_RDONLY);
    mode = std::ios::in;
  }
  if (descriptor < 0) return nullptr;
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode)) {
    ::close(descriptor);
    return nullptr;
  }
  return streamOn(descriptor, mode,
                  sequential && S_ISREG(status.st_mode) ? Writes::EndTheFile : Writes::InPlace);
}

// A unit on a copy of the process's own descriptor, open for writing (and
// for reading when the descriptor is): it goes on where the console stands.
// nullptr when no copy could be made.
std::unique_ptr<UnitStream> openOwnDescriptor(int descriptor) {
  const int flags = ::fcntl(descriptor, F_GETFL);
  const int copy = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
  if (flags == -1 || copy < 0) {
    if (copy >= 0) ::close(copy);
    return nullptr;
  }
  const std::ios::openmode mode =
      (flags & O_ACCMODE) == O_RDWR ? std::ios::in | std::ios::out : std::ios::out;
  return streamOn(copy, mode, Writes::Shared);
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
  std::string why;
  // A unit named as one of the process's own descriptors, or on the very file
  // of standard input, output or error, writes into it where the console
  // stands: reopened, it would start at the beginning and cut the console's
  // lines after its own.
  const int own = readOnly ? -1 : ownDescriptor(path);
  if (state.units.count(newUnit) == 0)
    stream =
        own >= 0 ? openOwnDescriptor(own) : openStream(path, statusUnknown, readOnly, true, &why);
  if (!stream) {
    // A failed open keeps no unit reserved.
    state.registry.pop_back();
    unit = -1;
    if (!why.empty()) setErrorDetail("(" + path + " " + why + ")");
    raiseError(4003);
    return scope.fail();
  }
  state.units[newUnit] = OpenUnit{std::move(stream), path, own >= 0};
  unit = newUnit;
}

FILE newFile(const std::string& name, bool statusUnknown) {
  FILE file;
  file.name = trimRight(name);
  file.statusUnknown = statusUnknown;
  file.opfi();
  return file;
}

FILE newInputFile(const std::string& name) {
  FILE file;
  file.name = trimRight(name);
  file.readOnly = true;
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
  const bool intoOwnDescriptor = open->second.intoOwnDescriptor;
  bool failed = !open->second.stream->close();
  state.units.erase(open);
  // The console's file is not the unit's to delete.
  if (deleteFile && !intoOwnDescriptor) {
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
  auto stream = openStream(path, createIfMissing, false, false, nullptr);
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

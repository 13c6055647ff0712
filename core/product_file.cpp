#include "core/product_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "core/free_format.h"
#include "core/input_file.h"

namespace astro {
namespace {

// The temporary files that exist now, kept where a signal handler can reach
// them without allocating: fixed slots of fixed length, a slot in use once
// its path is stored.
constexpr int kSlots = 64;
constexpr std::size_t kPathLength = 4096;

struct PartialSlots {
  char paths[kSlots][kPathLength];
  std::atomic<bool> used[kSlots];
};

PartialSlots& partialSlots() {
  static PartialSlots slots{};
  return slots;
}

// The signals whose default action ends the process: SIGPIPE ends a
// program whose output's reader has left, SIGXCPU one past its processor-time
// limit.
constexpr int kCleanedSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGPIPE, SIGXCPU,
                                   SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF};

extern "C" void removePartialsAndEnd(int signalNumber) {
  PartialSlots& slots = partialSlots();
  for (int k = 0; k < kSlots; ++k)
    if (slots.used[k].load(std::memory_order_acquire)) ::unlink(slots.paths[k]);
  // End with the signal itself, as the default action would have.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signalNumber, &fallback, nullptr);
  ::raise(signalNumber);
}

// At each product: the handlers above for every signal that has its default
// action (a program's own handler, or a signal it ignores, is kept), and
// SIGXFSZ ignored where it has its default action.
void installSignalCleanup() {
  for (int signalNumber : kCleanedSignals) {
    struct sigaction current {};
    if (::sigaction(signalNumber, nullptr, &current) != 0) continue;
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction handler {};
    handler.sa_handler = removePartialsAndEnd;
    sigemptyset(&handler.sa_mask);
    for (int other : kCleanedSignals) sigaddset(&handler.sa_mask, other);
    ::sigaction(signalNumber, &handler, nullptr);
  }
  struct sigaction current {};
  if (::sigaction(SIGXFSZ, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
      current.sa_handler == SIG_DFL) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
  }
}

// Stores the path in a free slot: its index, or -1 when every slot is taken
// or the path is too long (the file is then written all the same, only not
// removed by a signal).
int claimSlot(const std::string& path) {
  if (path.size() >= kPathLength) return -1;
  PartialSlots& slots = partialSlots();
  static std::mutex guard;
  std::lock_guard<std::mutex> lock(guard);
  for (int k = 0; k < kSlots; ++k) {
    if (slots.used[k].load(std::memory_order_acquire)) continue;
    std::memcpy(slots.paths[k], path.c_str(), path.size() + 1);
    slots.used[k].store(true, std::memory_order_release);
    return k;
  }
  return -1;
}

void releaseSlot(int slot) {
  if (slot >= 0) partialSlots().used[slot].store(false, std::memory_order_release);
}

// The files that removeProduct removed, by their path after links, with
// their status: a product written there later in the run takes their mode
// and owner, as it would have from the file had it still been there.
struct RemovedProducts {
  std::map<std::string, struct stat> files;
};

RemovedProducts& removedProducts() {
  static RemovedProducts removed;
  return removed;
}

std::string systemReason(int error) { return error != 0 ? std::strerror(error) : "write failed"; }

namespace fs = std::filesystem;

constexpr int kMaxLinks = 40;  // as the system follows them

// Moves path one step along its chain of symbolic links: true when it was a
// link, now replaced by what the link names; false when it is no link, or
// (error set) a link that cannot be read.
bool followLink(fs::path& path, std::error_code& error) {
  if (fs::symlink_status(path, error).type() != fs::file_type::symlink) {
    error.clear();
    return false;
  }
  const fs::path target = fs::read_symlink(path, error);
  if (error) return false;
  path = target.is_absolute() ? target : path.parent_path() / target;
  return true;
}

// The file that a write to name replaces: name itself, or the file at the
// end of its chain of symbolic links (which need not exist). Empty, with
// why set, when a link cannot be read or the chain does not end.
std::string linkTarget(const std::string& name, std::string* why) {
  fs::path path = name;
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    std::error_code error;
    if (followLink(path, error)) continue;
    if (!error) return path.string();
    *why = error.message();
    return "";
  }
  *why = std::strerror(ELOOP);
  return "";
}

bool writableDescriptor(int descriptor) {
  const int flags = ::fcntl(descriptor, F_GETFL);
  return flags != -1 && (flags & O_ACCMODE) != O_RDONLY;
}

// The descriptor that a path names by its form (/dev/stdin, /dev/stdout,
// /dev/stderr, /dev/fd/N, /proc/self/fd/N, /proc/thread-self/fd/N or
// /proc/<this process>/fd/N), whether open or not; -1 for any other path.
int namedDescriptor(const fs::path& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error).lexically_normal();
  if (error) return -1;
  if (absolute == "/dev/stdin") return 0;
  if (absolute == "/dev/stdout") return 1;
  if (absolute == "/dev/stderr") return 2;
  const fs::path folder = absolute.parent_path();
  if (folder != "/dev/fd" && folder != "/proc/self/fd" && folder != "/proc/thread-self/fd" &&
      folder != "/proc/" + std::to_string(::getpid()) + "/fd")
    return -1;
  const std::string number = absolute.filename().string();
  int descriptor = -1;
  const auto [end, failed] =
      std::from_chars(number.data(), number.data() + number.size(), descriptor);
  if (failed != std::errc() || end != number.data() + number.size()) return -1;
  return descriptor;
}

}  // namespace

int ownDescriptor(const std::string& name) {
  fs::path path = name;
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    const int named = namedDescriptor(path);
    if (named >= 0) return writableDescriptor(named) ? named : -1;
    std::error_code error;
    if (!followLink(path, error)) break;
  }
  struct stat status {};
  if (::stat(name.c_str(), &status) != 0) return -1;
  for (int standard = 0; standard <= 2; ++standard) {
    struct stat open {};
    if (::fstat(standard, &open) == 0 && open.st_dev == status.st_dev &&
        open.st_ino == status.st_ino && writableDescriptor(standard))
      return standard;
  }
  return -1;
}

void flushConsole() {
  console().flush();
  std::cout.flush();
  std::cerr.flush();
  std::fflush(stdout);
  std::fflush(stderr);
}

namespace {

bool changeOwner(int descriptor, uid_t owner, gid_t group) {
  return ::fchown(descriptor, owner, group) == 0;
}

// Gives the new file at descriptor the owner and group of the file it will
// replace, as far as the process may (root may; others get EPERM, but may
// give a group they belong to), and that file's mode, with the set-user-ID,
// set-group-ID and sticky bits only where both owner and group were kept.
// What is refused leaves the new file as made: created with mode 0600, it is
// never more open than the file it replaces.
void keepModeAndOwner(int descriptor, const struct stat& replaced) {
  struct stat made {};
  if (::fstat(descriptor, &made) != 0) return;
  bool ownerKept = made.st_uid == replaced.st_uid && made.st_gid == replaced.st_gid;
  if (!ownerKept) ownerKept = changeOwner(descriptor, replaced.st_uid, replaced.st_gid);
  if (!ownerKept && made.st_gid != replaced.st_gid)
    changeOwner(descriptor, static_cast<uid_t>(-1), replaced.st_gid);
  ::fchmod(descriptor, replaced.st_mode & (ownerKept ? 07777 : 0777));
}

constexpr char kPartialMark[] = ".partial-";

// The process number of a temporary file's name: the digits that follow
// "<file>.partial-" in it, written as this code writes them (no sign, no
// leading zero), or 0 when the name is no temporary file of that file.
pid_t temporaryOwner(const std::string& entry, const std::string& file) {
  const std::string prefix = file + kPartialMark;
  if (entry.size() <= prefix.size() || entry.compare(0, prefix.size(), prefix) != 0) return 0;
  const char* first = entry.data() + prefix.size();
  const char* last = entry.data() + entry.size();
  if (*first < '1' || *first > '9') return 0;
  pid_t pid = 0;
  const auto [end, failed] = std::from_chars(first, last, pid);
  return failed == std::errc() && end == last ? pid : 0;
}

// Removes the temporary files of target that earlier runs left when they
// ended without their cleanup (SIGKILL, a crash, a power cut): in target's
// folder, each regular file named exactly "<target's name>.partial-<pid>"
// whose process no longer exists (kill(pid, 0) fails with ESRCH). The file
// of a process that exists, of any user, stays: it may be writing the same
// product now, or have taken the number of the process that left the file.
// This process's own is made new by the caller.
void removeStaleTemporaries(const std::string& target) {
  const fs::path path = target;
  const std::string file = path.filename().string();
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return;
  std::vector<std::string> stale;
  while (const struct dirent* entry = ::readdir(listing)) {
    const pid_t pid = temporaryOwner(entry->d_name, file);
    if (pid <= 0 || pid == ::getpid()) continue;
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    stale.push_back((folder / entry->d_name).string());
  }
  ::closedir(listing);
  for (const std::string& name : stale) {
    struct stat status {};
    if (::lstat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode)) ::unlink(name.c_str());
  }
}

// A stream buffer over the descriptor; nullptr, the descriptor closed, when
// none could be made.
std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> writeBuffer(int descriptor) {
  auto buffer = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(
      descriptor, std::ios::out | std::ios::binary);
  if (buffer->is_open()) return buffer;
  ::close(descriptor);
  return nullptr;
}

}  // namespace

ProductFile::ProductFile(std::string finalName) : finalName_(std::move(finalName)) {
  installSignalCleanup();
  targetName_ = finalName_;
  const int own = ownDescriptor(finalName_);
  if (own >= 0) {
    openOwnDescriptor(own);
    return;
  }
  // A device, a FIFO or a socket is written straight into: a temporary file
  // renamed over it would put a plain file in its place.
  struct stat status {};
  if (::stat(finalName_.c_str(), &status) == 0 && !S_ISREG(status.st_mode) &&
      !S_ISDIR(status.st_mode) && openDevice())
    return;
  openTemporary();
}

void ProductFile::failToOpen(const std::string& text) {
  failure_ = text;
  failedAt_ = Failure::Open;
}

void ProductFile::openOwnDescriptor(int descriptor) {
  direct_ = true;
  // What the console printed so far comes first; the product then goes on
  // where the descriptor stands (at its end, for a console still being
  // written), sharing its offset with the console's own writes.
  flushConsole();
  const int copy = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
  const int error = errno;
  if (copy >= 0) buffer_ = writeBuffer(copy);
  open_ = buffer_ != nullptr;
  if (!open_) {
    failToOpen("cannot open " + finalName_ + ": " + systemReason(copy < 0 ? error : 0));
    return;
  }
  out_.rdbuf(buffer_.get());
}

bool ProductFile::openDevice() {
  // Without blocking: a FIFO that nobody reads refuses (ENXIO) at once.
  const int descriptor = openWithoutWaiting(finalName_, O_WRONLY);
  const int error = errno;
  if (descriptor >= 0) {
    // The file opened decides: a regular file put in the name's place since
    // the look is replaced whole, as any, not written over where it stands.
    struct stat opened {};
    if (::fstat(descriptor, &opened) == 0 && S_ISREG(opened.st_mode)) {
      ::close(descriptor);
      return false;
    }
    buffer_ = writeBuffer(descriptor);
  }
  direct_ = true;
  open_ = buffer_ != nullptr;
  if (!open_) {
    failToOpen("cannot open " + finalName_ + ": " +
               (error == ENXIO ? std::string("no process reads it")
                               : systemReason(descriptor < 0 ? error : 0)));
    return true;
  }
  out_.rdbuf(buffer_.get());
  return true;
}

void ProductFile::openTemporary() {
  std::string why;
  targetName_ = linkTarget(finalName_, &why);
  if (targetName_.empty()) {
    failToOpen("cannot create " + finalName_ + ": " + why);
    return;
  }
  removeStaleTemporaries(targetName_);
  partialName_ = targetName_ + kPartialMark + std::to_string(::getpid());
  slot_ = claimSlot(partialName_);
  // A file replaced passes its mode and owner on; until they are set the
  // temporary file is its owner's alone.
  struct stat replaced {};
  bool replacing = ::stat(targetName_.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode);
  std::map<std::string, struct stat>& removed = removedProducts().files;
  const auto earlier = removed.find(targetName_);
  if (earlier != removed.end()) {
    if (!replacing) replaced = earlier->second;
    replacing = true;
    removed.erase(earlier);
  }
  // The temporary file is made new (one that a process of the same number
  // left is removed first), so that it has the mode given here; O_NOFOLLOW:
  // a link planted under its name is not written through.
  ::unlink(partialName_.c_str());
  const int descriptor = ::open(partialName_.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                                replacing ? 0600 : 0666);
  const int error = errno;
  if (descriptor >= 0) {
    if (replacing) keepModeAndOwner(descriptor, replaced);
    buffer_ = writeBuffer(descriptor);
  }
  open_ = buffer_ != nullptr;
  if (!open_) {
    if (descriptor >= 0) ::unlink(partialName_.c_str());
    failToOpen("cannot create " + finalName_ + ": " + systemReason(descriptor < 0 ? error : 0));
    releaseSlot(slot_);
    slot_ = -1;
    return;
  }
  out_.rdbuf(buffer_.get());
}

ProductFile::~ProductFile() { discard(); }

// Flushes and closes the stream; false when a write or the close failed,
// with error set to the system's reason (0 when it gave none).
bool ProductFile::closeStream(int& error) {
  error = 0;
  if (buffer_ == nullptr) return true;
  errno = 0;
  out_.flush();
  bool written = !out_.fail();
  error = errno;
  errno = 0;
  if (buffer_->close() == nullptr) {
    written = false;
    if (error == 0) error = errno;
  }
  out_.rdbuf(nullptr);
  buffer_.reset();
  return written;
}

void ProductFile::discard() {
  if (!open_) return;
  int error = 0;
  closeStream(error);
  if (!direct_) ::unlink(partialName_.c_str());
  releaseSlot(slot_);
  slot_ = -1;
  open_ = false;
}

bool ProductFile::commit() {
  if (!open_) {
    if (failure_.empty()) {
      failure_ = "cannot write " + finalName_ + ": already given up";
      failedAt_ = Failure::Write;
    }
    return false;
  }
  int error = 0;
  if (!closeStream(error)) {
    failure_ = "cannot write " + finalName_ + ": " + systemReason(error);
    failedAt_ = Failure::Write;
    discard();
    return false;
  }
  if (!direct_ && ::rename(partialName_.c_str(), targetName_.c_str()) != 0) {
    failure_ = "cannot put " + finalName_ + " in place: " + systemReason(errno);
    failedAt_ = Failure::Open;
    discard();
    return false;
  }
  releaseSlot(slot_);
  slot_ = -1;
  open_ = false;
  return true;
}

bool writeProductFile(const std::string& fileName, const std::string& text, std::string* why) {
  ProductFile product(fileName);
  if (product.ok()) product.stream().write(text.data(), static_cast<std::streamsize>(text.size()));
  if (product.commit()) return true;
  if (why != nullptr) *why = product.failure();
  return false;
}

bool removeProduct(const std::string& fileName, std::string* why) {
  if (ownDescriptor(fileName) >= 0) return true;
  std::string unused;
  const std::string target = linkTarget(fileName, &unused);
  struct stat status {};
  if (target.empty() || ::lstat(target.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
    return true;
  if (::unlink(target.c_str()) != 0 && errno != ENOENT) {
    if (why != nullptr) *why = std::strerror(errno);
    return false;
  }
  removedProducts().files[target] = status;
  return true;
}

}  // namespace astro

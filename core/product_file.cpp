#include "core/product_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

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

std::string systemReason(int error) { return error != 0 ? std::strerror(error) : "write failed"; }

// The file that a write to name replaces: name itself, or the file at the
// end of its chain of symbolic links (which need not exist). Empty, with
// why set, when a link cannot be read or the chain does not end.
std::string linkTarget(const std::string& name, std::string* why) {
  namespace fs = std::filesystem;
  constexpr int kMaxLinks = 40;  // as the system follows them
  fs::path path = name;
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    std::error_code error;
    if (fs::symlink_status(path, error).type() != fs::file_type::symlink) return path.string();
    const fs::path target = fs::read_symlink(path, error);
    if (error) {
      *why = error.message();
      return "";
    }
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  *why = std::strerror(ELOOP);
  return "";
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
  // A device, a FIFO or a socket is written straight into: a temporary file
  // renamed over it would put a plain file in its place.
  struct stat status {};
  if (::stat(finalName_.c_str(), &status) == 0 && !S_ISREG(status.st_mode) &&
      !S_ISDIR(status.st_mode)) {
    direct_ = true;
    targetName_ = finalName_;
    // Without blocking: a FIFO that nobody reads refuses (ENXIO) at once.
    const int descriptor = openWithoutWaiting(finalName_, O_WRONLY);
    const int error = errno;
    if (descriptor >= 0) buffer_ = writeBuffer(descriptor);
    open_ = buffer_ != nullptr;
    if (!open_) {
      failure_ = "cannot open " + finalName_ + ": " +
                 (error == ENXIO ? std::string("no process reads it") : systemReason(error));
      failedAt_ = Failure::Open;
      return;
    }
    out_.rdbuf(buffer_.get());
    return;
  }
  std::string why;
  targetName_ = linkTarget(finalName_, &why);
  if (targetName_.empty()) {
    failure_ = "cannot create " + finalName_ + ": " + why;
    failedAt_ = Failure::Open;
    return;
  }
  partialName_ = targetName_ + ".partial-" + std::to_string(::getpid());
  slot_ = claimSlot(partialName_);
  // O_NOFOLLOW: a link planted under the temporary name is not written through.
  const int descriptor = ::open(partialName_.c_str(),
                                O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                                0666);
  const int error = errno;
  if (descriptor >= 0) buffer_ = writeBuffer(descriptor);
  open_ = buffer_ != nullptr;
  if (!open_) {
    if (descriptor >= 0) ::unlink(partialName_.c_str());
    failure_ = "cannot create " + finalName_ + ": " + systemReason(descriptor < 0 ? error : 0);
    failedAt_ = Failure::Open;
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

}  // namespace astro

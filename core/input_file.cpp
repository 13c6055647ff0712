/*
 * Turns a file name into a readable descriptor or stream, and records a refusal code with words
 * when it cannot. The stream's open goes through openRegularFile, which examines the name with
 * stat, opens it through openWithoutWaiting and examines the result with fstat. The stream then
 * owns the descriptor through its buffer, so dropping the buffer closes the file. The hook is one
 * process-wide setting, consulted at each openWithoutWaiting call.
 */
#include "core/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace astro {
namespace {

void tell(InputRefusal what, const std::string& words, InputRefusal* refusal,
          std::string* reason) {
  if (refusal != nullptr) *refusal = what;
  if (reason != nullptr) *reason = words;
}

// Why a stat or an open failed, from its errno.
void tellSystemError(int error, InputRefusal* refusal, std::string* reason) {
  // ENOTDIR counts as missing too: with data.txt a plain file, the name "data.txt/x" cannot exist.
  if (error == ENOENT || error == ENOTDIR)
    tell(InputRefusal::Missing, "does not exist", refusal, reason);
  else
    tell(InputRefusal::Unreadable, std::strerror(error), refusal, reason);
}

struct InputFileState {
  BeforeOpenHook beforeOpen = nullptr;
};

InputFileState& inputFileState() {
  static InputFileState state;
  return state;
}

}  // namespace

void setBeforeOpenHook(BeforeOpenHook hook) { inputFileState().beforeOpen = hook; }

int openWithoutWaiting(const std::string& path, int flags, unsigned mode) {
  if (inputFileState().beforeOpen != nullptr) inputFileState().beforeOpen(path);
  const int descriptor =
      ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, static_cast<mode_t>(mode));
  if (descriptor < 0) return -1;
  const int current = ::fcntl(descriptor, F_GETFL);
  // The non-blocking flag serves the open alone; left set, later reads could fail with EAGAIN
  // instead of waiting.
  if (current == -1 || ::fcntl(descriptor, F_SETFL, current & ~O_NONBLOCK) == -1) {
    // close may overwrite errno, so the cause is kept for the caller.
    const int error = errno;
    ::close(descriptor);
    errno = error;
    return -1;
  }
  return descriptor;
}

int openRegularFile(const std::string& name, InputRefusal* refusal, std::string* reason) {
  // The look before the open: a device or a FIFO is refused without being
  // opened at all (opening some devices does something).
  struct stat before {};
  if (::stat(name.c_str(), &before) != 0) {
    tellSystemError(errno, refusal, reason);
    return -1;
  }
  if (!S_ISREG(before.st_mode)) {
    tell(InputRefusal::NotRegular, "is not a regular file", refusal, reason);
    return -1;
  }
  // Without waiting: should the name now be a FIFO, the open returns at once.
  const int descriptor = openWithoutWaiting(name, O_RDONLY);
  if (descriptor < 0) {
    tellSystemError(errno, refusal, reason);
    return -1;
  }
  // The file actually opened decides.
  struct stat opened {};
  if (::fstat(descriptor, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(descriptor);
    tell(InputRefusal::NotRegular, "is not a regular file", refusal, reason);
    return -1;
  }
  tell(InputRefusal::None, "", refusal, reason);
  return descriptor;
}

InputFile::InputFile() : std::istream(nullptr) {}

InputFile::InputFile(const std::string& name) : std::istream(nullptr) { open(name); }

InputFile::~InputFile() { close(); }

InputFile::InputFile(InputFile&& other) noexcept
    : std::istream(std::move(other)),
      buffer_(std::move(other.buffer_)),
      refusal_(other.refusal_),
      reason_(std::move(other.reason_)) {
  // set_rdbuf attaches the buffer without touching the stream state, so an end-of-file or failure
  // state taken over from other survives; rdbuf would clear it.
  set_rdbuf(buffer_.get());
  other.set_rdbuf(nullptr);
  other.setstate(std::ios::badbit);
}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this == &other) return *this;
  close();
  // This exchanges the stream states but not the buffer pointers, hence the separate hand-over
  // below.
  std::istream::operator=(std::move(other));
  buffer_ = std::move(other.buffer_);
  refusal_ = other.refusal_;
  reason_ = std::move(other.reason_);
  set_rdbuf(buffer_.get());
  if (buffer_ == nullptr) setstate(std::ios::badbit);
  other.set_rdbuf(nullptr);
  other.setstate(std::ios::badbit);
  return *this;
}

void InputFile::open(const std::string& name) {
  close();
  const int descriptor = openRegularFile(name, &refusal_, &reason_);
  if (descriptor >= 0) {
    auto buffer = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(
        descriptor, std::ios::in | std::ios::binary);
    // A buffer that failed to attach does not own the descriptor, which is then closed by hand.
    if (buffer->is_open()) {
      buffer_ = std::move(buffer);
      rdbuf(buffer_.get());  // clears the state
      return;
    }
    ::close(descriptor);
    refusal_ = InputRefusal::Unreadable;
    reason_ = "cannot be read";
  }
  rdbuf(nullptr);
  setstate(std::ios::failbit);
}

bool InputFile::is_open() const { return buffer_ != nullptr && buffer_->is_open(); }

void InputFile::close() {
  if (buffer_ == nullptr) return;
  // Detached before the buffer is destroyed, so the stream keeps no dangling pointer; without a
  // buffer its state becomes bad.
  rdbuf(nullptr);
  buffer_.reset();  // closes the descriptor
}

}  // namespace astro

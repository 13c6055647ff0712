// core/input_file.h
// The one way a named input file is opened for reading: only a regular file
// (or a symbolic link to one) is taken. A folder, a device such as /dev/zero
// (which never ends), a FIFO (which may never deliver) or a socket is refused
// without a byte read from it and without waiting for a writer: the name is
// examined, then opened without blocking, then the opened descriptor itself
// is examined, so that a name changed between the look and the open cannot
// slip another kind of file in.
#pragma once

#include <ext/stdio_filebuf.h>

#include <istream>
#include <memory>
#include <string>

namespace astro {

// Why a named file was not opened for reading.
enum class InputRefusal {
  None,        // opened
  Missing,     // there is no file of that name
  NotRegular,  // a folder, a device, a FIFO or a socket
  Unreadable,  // a regular file that could not be opened (permissions, ...)
};

// A descriptor of path opened with flags (O_NOCTTY and O_CLOEXEC added,
// mode for a file O_CREAT makes) without waiting for the other end of a
// FIFO, then set to block as usual; the caller closes it. -1, with errno
// set, when the open or the change of mode failed.
int openWithoutWaiting(const std::string& path, int flags, unsigned mode = 0666);

// For tests: a routine that openWithoutWaiting calls with the path just before
// it opens it (nullptr, the start, for none), so that a test can change the
// file in the gap between a look at the name and its open.
using BeforeOpenHook = void (*)(const std::string& path);
void setBeforeOpenHook(BeforeOpenHook hook);

// A descriptor open for reading on the regular file of that name, positioned
// at its start and in blocking mode; the caller closes it. -1 when it is not
// opened; then refusal (when given) says why and reason (when given) says it
// in words: "does not exist", "is not a regular file" or the system's reason.
int openRegularFile(const std::string& name, InputRefusal* refusal = nullptr,
                    std::string* reason = nullptr);

// An input stream over a regular file opened through openRegularFile. Reads
// and seeks as std::ifstream does. A refused file leaves the stream failed
// (!stream, is_open() false) with the reason kept.
class InputFile : public std::istream {
 public:
  InputFile();
  explicit InputFile(const std::string& name);
  ~InputFile() override;
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;

  // Opens the file (closing any open one first); the stream state is cleared
  // on success and failed otherwise.
  void open(const std::string& name);
  bool is_open() const;
  void close();

  InputRefusal refusal() const { return refusal_; }
  // "does not exist", "is not a regular file", the system's reason, or empty.
  const std::string& reason() const { return reason_; }

 private:
  std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> buffer_;
  InputRefusal refusal_ = InputRefusal::None;
  std::string reason_;
};

}  // namespace astro

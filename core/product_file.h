// core/product_file.h
// A product file that is whole or absent. The text goes to a temporary file
// beside the final one, "<name>.partial-<pid>", and commit() flushes it,
// checks that every byte was written and renames it into place in one step.
// Until then the final name keeps the earlier file (or nothing): a failed
// write, a full disk, a file-size limit or an interrupted run never leaves a
// cut product under it.
//
// A run ended where it cannot clean up (SIGKILL, a crash) leaves its
// temporary file; the next product of the same file removes it: each
// regular file beside the file replaced named exactly "<its name>.partial-"
// and a process number, whose process no longer exists (kill(pid, 0) fails
// with ESRCH). The temporary file of a process that exists stays, whoever
// runs it: it may be writing the same product now, or have taken the number
// of the one that left the file.
//
// The file replaced passes on its permission bits and, as far as the process
// may change them (root; or an owner giving a group it belongs to), its owner
// and group; the set-ID and sticky bits only along with both. A product kept
// private stays so, and its temporary file is never more open than it. A new
// product has the default mode (0666 less the umask).
//
// A name that is a symbolic link is written through it: the temporary file
// lies beside the file the link leads to (after every link of a chain), and
// that file is replaced, the link kept. A link whose file does not exist yet
// makes that file, as writing through it always did (its folder must exist).
// A name that is a device, a FIFO or a socket (/dev/null, a pipe) is written
// straight into; such a product cannot be kept back, and an open that would
// wait for the reader of a FIFO fails instead.
//
// A name that is one of the process's own descriptors open for writing goes
// into that descriptor, after what the console printed before it, as if
// printed there: named as such (/dev/stdout, /dev/stderr, /dev/stdin,
// /dev/fd/N, /proc/self/fd/N), by the name or by a link on its way; or the
// very file (device and inode) of standard input, output or error, such as
// the log file that standard output is sent to. The file is neither cut nor
// replaced, so the console lines already in it stay. Only the standard three
// are recognised by their file: the process's other descriptors are its own
// input, temporary and unit files, which a product of the same name replaces.
//
// While a temporary file exists, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE,
// SIGXCPU, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM and SIGPROF remove it before
// the process ends with that signal: each product installs the handler for
// every one of them that has its default action then (a program's own
// handler, or a signal it ignores, is left so). SIGXFSZ is ignored from the
// first product on, so that a write past the file-size limit fails as a
// write, which commit() reports, instead of ending the process with the
// temporary file left behind. A program whose standard output is a pipe
// that its reader has closed thus ends silently by SIGPIPE, as a filter
// does, its products as they were; one that ignores SIGPIPE finishes and
// ends with status 1 for the console it could not write.
#pragma once

#include <ext/stdio_filebuf.h>

#include <memory>
#include <ostream>
#include <string>

namespace astro {

class ProductFile {
 public:
  // Creates the temporary file beside finalName, or beside the file its
  // links lead to (the folder must exist), or opens a device or FIFO of that
  // name, or the process's own descriptor it names. ok() tells whether that
  // worked; failure() says why.
  explicit ProductFile(std::string finalName);
  // Removes the temporary file unless commit() succeeded.
  ~ProductFile();
  ProductFile(const ProductFile&) = delete;
  ProductFile& operator=(const ProductFile&) = delete;

  bool ok() const { return open_; }
  // The stream to write the product to (a failed stream when !ok()).
  std::ostream& stream() { return out_; }
  const std::string& name() const { return finalName_; }

  // Flushes and closes the temporary file and renames it to the final name.
  // False, with the temporary file removed and the final name untouched,
  // when any write, the close or the rename failed; failure() then says
  // which, naming the final file and the system's reason.
  bool commit();
  // Removes the temporary file now: the product is given up.
  void discard();
  const std::string& failure() const { return failure_; }
  // Where it failed: the file could not be created or put in place (Open),
  // or a write or the close failed (Write).
  enum class Failure { None, Open, Write };
  Failure failedAt() const { return failedAt_; }

 private:
  // The three ways a product is opened: into one of the process's own
  // descriptors, straight into a device or FIFO (false, nothing done, when
  // the name turned out a regular file when opened), or to a temporary file.
  void openOwnDescriptor(int descriptor);
  bool openDevice();
  void openTemporary();
  void failToOpen(const std::string& text);
  bool closeStream(int& error);

  std::string finalName_;
  std::string targetName_;  // the file replaced: finalName_ after its links
  std::string partialName_;
  std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> buffer_;
  std::ostream out_{nullptr};
  bool direct_ = false;  // written straight into a device, FIFO or own descriptor
  std::string failure_;
  Failure failedAt_ = Failure::None;
  int slot_ = -1;
  bool open_ = false;
};

// Writes text as the whole product fileName through a ProductFile. False when
// it could not be written; then why names the file and the reason.
bool writeProductFile(const std::string& fileName, const std::string& text, std::string* why);

// The process's own descriptor, open for writing, that name leads to: one
// named as such (/dev/stdin, /dev/stdout, /dev/stderr, /dev/fd/N,
// /proc/self/fd/N) by name itself or by a link on its way, or a standard
// descriptor (0, 1, 2) that is the very file name leads to. -1 for none. The
// standard descriptors alone are matched by their file: the process's other
// descriptors are its own input, temporary and unit files, which a product of
// the same name replaces and never writes into.
int ownDescriptor(const std::string& name);

// Writes out what the console holds (the console stream and the standard C++
// and C output streams), so that what goes next into the console's own
// descriptor follows the lines printed before it.
void flushConsole();

// Removes what a product of that name would replace, so that no earlier
// product is found under it: the regular file of that name, or at the end of
// its links (the links kept, as a product written through them keeps them).
// Nothing, a folder, a device, a FIFO, a chain of links that does not end and
// one of the process's own descriptors (see above) are left as they are.
// A product of that name written later in the run takes the removed file's
// mode and owner, as if it had replaced it. False when the file is there but
// could not be removed; then why (when given) holds the system's reason.
bool removeProduct(const std::string& fileName, std::string* why);

}  // namespace astro

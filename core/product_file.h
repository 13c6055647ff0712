// core/product_file.h
// A product file that is whole or absent. The text goes to a temporary file
// beside the final one, "<name>.partial-<pid>", and commit() flushes it,
// checks that every byte was written and renames it into place in one step.
// Until then the final name keeps the earlier file (or nothing): a failed
// write, a full disk, a file-size limit or an interrupted run never leaves a
// cut product under it.
//
// While a temporary file exists, SIGINT, SIGTERM, SIGHUP and SIGQUIT remove
// it before the process ends with that signal (only where the signal still
// has its default action), and SIGXFSZ is ignored from the first product on,
// so that a write past the file-size limit fails as a write, which commit()
// reports, instead of ending the process with the temporary file left behind.
#pragma once

#include <fstream>
#include <string>

namespace astro {

class ProductFile {
 public:
  // Creates the temporary file beside finalName (the folder must exist).
  // ok() tells whether that worked; failure() says why.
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
  std::string finalName_;
  std::string partialName_;
  std::ofstream out_;
  std::string failure_;
  Failure failedAt_ = Failure::None;
  int slot_ = -1;
  bool open_ = false;
};

// Writes text as the whole product fileName through a ProductFile. False when
// it could not be written; then why names the file and the reason.
bool writeProductFile(const std::string& fileName, const std::string& text, std::string* why);

}  // namespace astro

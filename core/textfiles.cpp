/*
 * Counts the data lines of a text file and moves matrices between text files and storage held
 * column by column. Reading passes over the header lines, then gives the same open stream to a
 * list reader that takes one free-format read per row. Writing builds the text of all rows in
 * memory and hands it over in one call. A missing input file or an undersized matrix comes back as
 * false, while other file errors print a message and end the process.
 */
#include "core/textfiles.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/input_file.h"
#include "core/process.h"
#include "core/product_file.h"
#include "core/textio.h"
#include "core/strings.h"

namespace astro {
namespace {

bool holdsData(const std::string& line) { return line.find_first_not_of(" \t") != std::string::npos; }

// printFree puts no blank between two neighbouring texts, so message has to end with its own.
// Because this does not return, the error cases of the switch in readMatrix need no break.
[[noreturn]] void stopOnFileError(const std::string& message, const std::string& fileName) {
  printFree({message, fileName});
  stopProcess(kExitFailure);
}

// The console line of a matrix file that is not there; false for the caller.
bool missingMatrixFile(const std::string& path) {
  printFree({"Error: Matrix file \"", path, "\" does not exist."});
  return false;
}

bool matrixTooSmall(int n, int m, const std::string& fileName) {
  printFree({"Error: The matrix holds fewer than " + std::to_string(n) + " x " + std::to_string(m) +
             " values; nothing is written to " + trimRight(fileName)});
  return false;
}

bool matrixFileMissing(const std::string& path) {
  // With an error_code, exists does not throw; a check that itself fails gives false and so counts
  // as missing.
  std::error_code error;
  return !std::filesystem::exists(path, error);
}

std::size_t matrixSize(int n, int m) {
  // Negative sizes become 0 before the cast, which would otherwise turn -1 into a huge size.
  return static_cast<std::size_t>(std::max(n, 0)) * static_cast<std::size_t>(std::max(m, 0));
}

}  // namespace

void get_lines_num(const std::string& fileName, int& count) {
  const std::string path = trimRight(fileName);
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    printFree({"Warning @subroutine get_lines_num"});
    printFree({"File \"", path, "\" does not exist."});
    count = 0;
    return;
  }
  InputFile in(path);
  if (!in.is_open()) stopOnFileError("Error: Cannot open file ", path);
  count = 0;
  std::string line;
  while (readTextLine(in, line)) {
    if (holdsData(line)) ++count;
  }
}

bool readMatrix(const std::string& fileName, int n, int m, std::vector<double>& A,
                int headerCount) {
  const std::string path = trimRight(fileName);
  if (matrixFileMissing(path)) return missingMatrixFile(path);
  InputFile in(path);
  if (!in.is_open()) stopOnFileError("Error: Cannot open file ", path);

  std::string line;
  for (int header = 0; header < headerCount; ++header) {
    // Blank lines do not count as headers: with headerCount 2, the lines "a", "" and "b" are all
    // consumed.
    bool taken = false;
    while (!taken && readTextLine(in, line)) taken = holdsData(line);
    if (!taken) stopOnFileError("Error: Unexpected end of file in the header of ", path);
  }

  // An empty matrix succeeds here, but its headers have already been required.
  if (n <= 0 || m <= 0) return true;
  const std::size_t rows = static_cast<std::size_t>(n);
  // A larger A keeps its size, yet its elements are still addressed with n as the column length.
  if (A.size() < matrixSize(n, m)) A.resize(matrixSize(n, m), 0.0);
  ListReader reader(in);
  std::vector<InputTarget> targets;
  for (std::size_t i = 0; i < rows; ++i) {
    targets.clear();
    // For n = 3 and m = 2, row i = 1 fills elements 1 and 4. The targets hold addresses into A, so
    // A must not be resized while they are in use.
    for (int j = 0; j < m; ++j) targets.emplace_back(A[static_cast<std::size_t>(j) * rows + i]);
    const std::string row = " in row " + std::to_string(i + 1) + " of the matrix of ";
    switch (reader.read(targets)) {
      case ReadStatus::Ok:
        break;
      case ReadStatus::EndOfFile:
        stopOnFileError("Error: Unexpected end of file" + row, path);
      case ReadStatus::BadValue:
        stopOnFileError("Error: A value that is not a number" + row, path);
    }
    // NaN and Infinity read as reals but are no data.
    for (int j = 0; j < m; ++j)
      if (!std::isfinite(A[static_cast<std::size_t>(j) * rows + i]))
        stopOnFileError("Error: A value that is not a finite number" + row, path);
  }
  return true;
}

namespace {

// Writes rows 0 to n - 1 of the matrix whose element (i, j) is element(i, j)
// as one whole file: it replaces the earlier file only once every byte is
// written, so a write that fails (a full disk, a file-size limit) stops the
// run with the earlier file kept.
template <class Element>
void writeRows(int n, int m, Element element, const std::string& fileName,
               const std::string& format) {
  const std::string path = trimRight(fileName);
  std::string text;
  std::vector<FormatArg> row;
  for (int i = 0; i < n; ++i) {
    row.clear();
    for (int j = 0; j < m; ++j) row.emplace_back(element(i, j));
    // With "(3F12.4)" and m = 5, one matrix row takes two lines of the file.
    text += formatRecord(format, row);
    text += '\n';
  }
  std::string why;
  if (!writeProductFile(path, text, &why)) {
    printFree({"Error: " + why});
    stopProcess(kExitFailure);
  }
}

}  // namespace

bool readMatrix(const std::string& fileName, int n, int m, Matrix& A, int headerCount) {
  const std::string path = trimRight(fileName);
  // Checked before the reshape, so that a missing file leaves A alone.
  if (matrixFileMissing(path)) return missingMatrixFile(path);
  // A matching shape keeps its values, which then remain wherever a '/' cuts a row short.
  if (A.rows != n || A.cols != m) A.assign(n, m, 0.0);
  return readMatrix(fileName, n, m, A.data, headerCount);
}

bool writeMatrix(int n, int m, const std::vector<double>& A, const std::string& fileName,
                 const std::string& format) {
  if (A.size() < matrixSize(n, m)) return matrixTooSmall(n, m, fileName);
  const std::size_t rows = static_cast<std::size_t>(std::max(n, 0));
  const auto element = [&](int i, int j) {
    return A[static_cast<std::size_t>(j) * rows + static_cast<std::size_t>(i)];
  };
  writeRows(n, m, element, fileName, format);
  return true;
}

bool writeMatrix(int n, int m, const Matrix& A, const std::string& fileName,
                 const std::string& format) {
  if (n > A.rows || m > A.cols) return matrixTooSmall(n, m, fileName);
  writeRows(n, m, [&](int i, int j) { return A(i, j); }, fileName, format);
  return true;
}

}  // namespace astro

// core/textfiles.h
// Line count and matrix text files: the helpers that the readers of
// observation, ephemeris and element files build on. Matrices are n x m
// doubles stored column by column (element (i, j), from 0, at j * n + i).
// These helpers keep off the error heap: a missing matrix file, or a matrix
// too small for what is asked, is reported on the console and by the result,
// so that nothing is left pending for later routines. A file that cannot be
// opened or written, and a matrix file that ends early or holds a value that
// is not a number, end the process with a failure status after a message.
#pragma once

#include <string>
#include <vector>

#include "core/matrix.h"

namespace astro {

// count = number of lines of the file that hold anything but blanks and tabs
// (a header line counts like a data line). A missing file prints the lines
// " Warning @subroutine get_lines_num" and ' File "name" does not exist.' and
// gives 0.
void get_lines_num(const std::string& fileName, int& count);

// Skips headerCount non-blank header lines (blank lines among them are passed
// over), then fills rows 1 to n of A with one free-format read of m numbers
// each: a row may continue on the next lines, the rest of the last line taken
// is skipped, and a '/' ends the row, which keeps its previous values from
// there on. A is enlarged to n * m when it is smaller. A missing file prints
// ' Error: Matrix file "name" does not exist.' and gives false with A
// unchanged; no file is created.
bool readMatrix(const std::string& fileName, int n, int m, std::vector<double>& A,
                int headerCount = 0);
// The same into a Matrix, which is reshaped to n x m (zeros) when its shape
// differs; a missing file leaves it as it was.
bool readMatrix(const std::string& fileName, int n, int m, Matrix& A, int headerCount = 0);

// Writes rows 1 to n of A with the format (for example "(3F12.4)"), one
// formatted write per row, replacing what the file held once the whole file
// is written (a write that fails stops the run and keeps the earlier file).
// An A smaller than n * m prints " Error: The matrix holds fewer than n x m
// values; nothing is written to name" and gives false; the file is not
// touched.
bool writeMatrix(int n, int m, const std::vector<double>& A, const std::string& fileName,
                 const std::string& format);
// The same from the first n rows and m columns of a Matrix; a Matrix smaller
// than n x m is refused in the same way.
bool writeMatrix(int n, int m, const Matrix& A, const std::string& fileName,
                 const std::string& format);

}  // namespace astro

// fuzz/textfiles_fuzz.cpp
// The matrix file helpers on arbitrary bytes: the line count (get_lines_num),
// then readMatrix of as many rows of three values as the count allows after
// one header line, into an array and into a Matrix; and the attitude file
// reader (readAtti), which only checks that the file opens. A refused file
// stops the reader, not the run.
#include <sstream>

#include "core/matrix.h"
#include "core/textfiles.h"
#include "core/textio.h"
#include "fuzz/fuzz_support.h"
#include "objects/attitude.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace astro;
  fuzz::beginInput();
  std::ostringstream quiet;
  setConsole(&quiet);
  const std::string file = fuzz::writeInput("matrix.txt", data, size);
  int lines = 0;
  fuzz::runGuarded([&] { get_lines_num(file, lines); });
  const int rows = std::min(std::max(lines - 1, 1), 64);
  fuzz::runGuarded([&] {
    std::vector<double> A;
    readMatrix(file, rows, 3, A, 1);
  });
  fuzz::runGuarded([&] {
    Matrix A;
    readMatrix(file, 2, 6, A);
  });
  fuzz::runGuarded([&] {
    TYPE_ATTITUDE attitude;
    attitude.readAtti(file);
  });
  setConsole(nullptr);
  return 0;
}

// fuzz/table_fuzz.cpp
// The typed text table reader (table_load) on arbitrary bytes: a saved table
// of a text, an integer and two real columns behind its five header lines,
// and the same bytes as rows alone; then the numeric columns as a matrix. A
// refused file stops the reader, not the run.
#include <sstream>

#include "core/matrix.h"
#include "core/table.h"
#include "core/textio.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace astro;
  fuzz::beginInput();
  std::ostringstream quiet;
  setConsole(&quiet);
  const std::string file = fuzz::writeInput("table.txt", data, size);
  for (int skip : {5, 0}) {
    fuzz::runGuarded([&] {
      TYPE_TABLE table;
      table.table_create(3, 5, {COLUMN_CHARACTER, COLUMN_CHARACTER, COLUMN_INTEGER, COLUMN_REAL,
                                COLUMN_REAL},
                         {"Index", "name", "ID", "X", "Y"});
      table.table_load(".txt", file, skip);
      Matrix M;
      table_get_matrix(M, table, 3, 3, {}, {3, 4, 5});
    });
  }
  setConsole(nullptr);
  return 0;
}

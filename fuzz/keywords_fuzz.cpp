// fuzz/keywords_fuzz.cpp
// The keyword file reader (sref, by name through the file-unit manager, then
// appended to the same table) on arbitrary bytes, then every lookup on the
// first keys read and on an absent key. Failures go to the error heap.
#include <sstream>

#include "core/keywords.h"
#include "core/textio.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace astro;
  fuzz::beginInput();
  std::ostringstream quiet;
  setConsole(&quiet);
  const std::string file = fuzz::writeInput("run.key", data, size);
  fuzz::runGuarded([&] {
    TYPE_KEYWORDS table;
    sref(table, std::nullopt, file);
    resetErrorHeap();
    sref(table, std::nullopt, file, true);
    std::vector<std::string> keys = {"absent"};
    for (int i = 0; i < table.entryCount && i < 4; ++i)
      keys.push_back(table.entries[static_cast<std::size_t>(i)].key);
    for (const std::string& key : keys) {
      resetErrorHeap();
      (void)gint(table, key);
      resetErrorHeap();
      (void)gdbl(table, key);
      resetErrorHeap();
      (void)gstr(table, key);
      resetErrorHeap();
      (void)gstr(table, key, false);
      resetErrorHeap();
      bool flag = false;
      gval(table, key, std::nullopt, nullptr, nullptr, nullptr, &flag);
    }
  });
  setConsole(nullptr);
  return 0;
}

// fuzz/input_fuzz.cpp
// The name = value settings reader (TYPE_INPUT::loadItems) on arbitrary
// bytes, then every getter on the first items read and on an absent name. A
// value that does not hold the numbers asked for stops the getter, not the run.
#include <sstream>

#include "core/input.h"
#include "core/textio.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace astro;
  fuzz::beginInput();
  std::ostringstream quiet;
  setConsole(&quiet);
  const std::string file = fuzz::writeInput("settings.txt", data, size);
  TYPE_INPUT input;
  input.loadItems(file);
  std::vector<std::string> keys = {"absent"};
  for (int i = 0; i < input.itemCount && i < 4; ++i)
    keys.push_back(input.items[static_cast<std::size_t>(i)].name);
  for (const std::string& key : keys) {
    fuzz::runGuarded([&] {
      int number = 0;
      getInteger(input, key, number);
    });
    fuzz::runGuarded([&] {
      double number = 0.0;
      getReal(input, key, number);
    });
    fuzz::runGuarded([&] {
      std::vector<int> numbers;
      getIntegerArray(input, key, 2, numbers);
    });
    fuzz::runGuarded([&] {
      std::vector<double> numbers;
      getRealArray(input, key, 3, numbers);
    });
    std::string text;
    getString(input, key, text);
  }
  setConsole(nullptr);
  return 0;
}

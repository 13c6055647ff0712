// fuzz/textio_format_fuzz.cpp
// The text kit's run-time format interpreter (formats come from file headers,
// such as the Earth-orientation file's FORMAT line) and its readers. The first
// line of the input is the format, the rest the record: the format writes a
// mixed list of values and reads the record, and the record also goes through
// the free-format reader.
#include <algorithm>

#include "core/textio.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace astro;
  fuzz::beginInput();
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t end = std::min(input.find('\n'), input.size());
  const std::string format = input.substr(0, end);
  const std::string record = end < input.size() ? input.substr(end + 1) : std::string();
  fuzz::runGuarded([&] {
    formatRecord(format, {2017, -1.5e-300, "text", true, 57754L, 0.263110, -0.0, 1e300});
    int year = 0, mjd = 0;
    double x = 0.0, y = 0.0;
    std::string text;
    bool flag = false;
    readFormatted(record, format, {year, x, text, mjd, y, flag});
    ListReader reader(record);
    reader.read({year, x, text, flag});
    std::vector<double> values(6);
    ListReader(record).readArray(values);
  });
  return 0;
}

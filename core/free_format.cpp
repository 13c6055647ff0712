// core/free_format.cpp
#include "core/free_format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iostream>

#include "core/edit_descriptors.h"

namespace astro {

namespace {

// Turns values into the text of free-format lines and writes them to one console stream shared by
// the whole process. printFree has freeFormat build the line item by item, with reals worked out
// by freeFormatReal, and printLine sends it out. The stream is a borrowed pointer held in a
// function-local static, so a stream given to setConsole must stay alive until another one or
// nullptr replaces it.
struct ConsoleState {
  std::ostream* stream = nullptr;  // nullptr: standard output
};

ConsoleState& consoleState() {
  static ConsoleState s;
  return s;
}

}  // namespace

std::ostream& console() {
  std::ostream* stream = consoleState().stream;
  return stream != nullptr ? *stream : std::cout;
}

void setConsole(std::ostream* stream) { consoleState().stream = stream; }

void printLine(const std::string& text) { console() << text << '\n'; }

std::string freeFormatReal(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  char buffer[64];
  // With no precision given, to_chars yields the fewest digits that read back as the same double.
  // The sign is left off here and put back at the end by signbit, which keeps the minus of -0.0.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                    std::chars_format::scientific);
  const std::string text(buffer, result.ptr);
  const auto ePos = text.find('e');
  std::string digits;
  for (std::size_t i = 0; i < ePos; ++i) {
    if (text[i] != '.') digits += text[i];
  }
  int exponent = 0;
  // from_chars takes a minus but no plus, so a plus is stepped over: e+20 is read from the 2, e-07
  // from the minus.
  std::from_chars(text.data() + ePos + (text[ePos + 1] == '+' ? 2 : 1), text.data() + text.size(),
                  exponent);
  if (value == 0.0) exponent = 0;
  std::string body;
  if (exponent >= -5 && exponent < 15) {
    if (exponent >= 0) {
      const auto intLength = static_cast<std::size_t>(exponent) + 1;
      // 100.0 arrives as digit 1 with exponent 2 and is filled up to 100; with fewer digits than
      // intLength the substr below would throw.
      if (digits.size() < intLength) digits.append(intLength - digits.size(), '0');
      const std::string fraction = digits.substr(intLength);
      body = digits.substr(0, intLength) + "." + (fraction.empty() ? "0" : fraction);
    } else {
      // 0.00012 has digits 12 and exponent -4, so three zeros follow the point.
      body = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
  } else {
    const std::string fraction = digits.substr(1);
    body = digits.substr(0, 1) + "." + (fraction.empty() ? "0" : fraction) + "E" +
           (exponent < 0 ? "-" : "+") + (std::abs(exponent) < 10 ? "0" : "") +
           std::to_string(std::abs(exponent));
  }
  return (std::signbit(value) ? "-" : "") + body;
}

std::string freeFormatItem(const FormatArg& arg) {
  switch (arg.kind()) {
    case FormatArg::Kind::Integer:
      return formatI(arg.integer(), 0);
    case FormatArg::Kind::Real:
      return freeFormatReal(arg.real());
    case FormatArg::Kind::Logical:
      return arg.logical() ? "T" : "F";
    case FormatArg::Kind::Text:
      break;
  }
  return arg.text();
}

std::string freeFormat(const std::vector<FormatArg>& values) {
  std::string line = " ";
  bool previousText = true;  // the leading blank already separates the first item
  bool first = true;
  for (const FormatArg& arg : values) {
    const bool isText = arg.kind() == FormatArg::Kind::Text;
    // The items 1, "a", "b" give " 1 ab".
    if (!first && !(isText && previousText)) line += ' ';
    line += freeFormatItem(arg);
    previousText = isText;
    first = false;
  }
  return line;
}

void printFree(const std::vector<FormatArg>& values) { printLine(freeFormat(values)); }

}  // namespace astro

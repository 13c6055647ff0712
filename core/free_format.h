// core/free_format.h
// The console and free-format (list-directed) output: the values handed to
// a line or a format, and the free-format line that starts with one blank.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace astro {

// ---------------------------------------------------------------- console

// The stream that console output goes to: standard output unless redirected.
std::ostream& console();

// Redirects console output (tests capture it); nullptr restores standard output.
void setConsole(std::ostream* stream);

// Writes the text and a line end to the console.
void printLine(const std::string& text);

// ------------------------------------------------------------------ values

// One value handed to a format or to a free-format line.
class FormatArg {
 public:
  enum class Kind { Integer, Real, Text, Logical };

  FormatArg(int value) : kind_(Kind::Integer), integer_(value) {}
  FormatArg(long value) : kind_(Kind::Integer), integer_(value) {}
  FormatArg(long long value) : kind_(Kind::Integer), integer_(value) {}
  FormatArg(unsigned value) : kind_(Kind::Integer), integer_(value) {}
  FormatArg(unsigned long value) : kind_(Kind::Integer), integer_(static_cast<long long>(value)) {}
  FormatArg(unsigned long long value)
      : kind_(Kind::Integer), integer_(static_cast<long long>(value)) {}
  FormatArg(double value) : kind_(Kind::Real), real_(value) {}
  FormatArg(const char* value) : kind_(Kind::Text), text_(value) {}
  FormatArg(std::string value) : kind_(Kind::Text), text_(std::move(value)) {}
  FormatArg(bool value) : kind_(Kind::Logical), logical_(value) {}

  Kind kind() const { return kind_; }
  long long integer() const { return integer_; }
  double real() const { return real_; }
  const std::string& text() const { return text_; }
  bool logical() const { return logical_; }

 private:
  Kind kind_;
  long long integer_ = 0;
  double real_ = 0.0;
  std::string text_;
  bool logical_ = false;
};

// ------------------------------------------------------ free-format output

// A free-format line: one leading blank, items separated by one blank;
// adjacent texts follow one another with no blank between them. Integers are
// minimal (I0); logicals T or F; reals take the shortest form that reads back
// as the same double, always with a point: fixed for decimal exponents -5..14
// ("1.5", "100.0", "0.00012", "-0.0"), else "1.5E+20" / "1.0E-07" (two
// exponent digits at least); Infinity, -Infinity and NaN.
std::string freeFormat(const std::vector<FormatArg>& values);

// freeFormat, then a line end, to the console.
void printFree(const std::vector<FormatArg>& values);

// One item of a free-format line, without separators.
std::string freeFormatItem(const FormatArg& arg);

// A real in the free form of freeFormat.
std::string freeFormatReal(double value);

}  // namespace astro

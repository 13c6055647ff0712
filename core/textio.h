// core/textio.h
// The text input/output kit: every report, file and message of the library is
// written and read through it. Fields follow the classic edit descriptors
// (Iw, Iw.m, Fw.d, Ew.d, ESw.d, Dw.d, Aw, Lw, nX, literals, groups and '/'),
// free-format (list-directed) lines start with one blank, and the readers keep
// the end of a file apart from a value that is not a number.
#pragma once

#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace astro {

// ---------------------------------------------------------------- console

// The stream that console output goes to: standard output unless redirected.
std::ostream& console();

// Redirects console output (tests capture it); nullptr restores standard output.
void setConsole(std::ostream* stream);

// Writes the text and a line end to the console.
void printLine(const std::string& text);

// ------------------------------------------------------- edit descriptors

// Iw and Iw.m: right-justified in width columns with at least minDigits digits
// (zero-filled). Width 0 is I0: the minimal width. Asterisks when too wide.
std::string formatI(long long value, int width, int minDigits = 1);

// Fw.d: fixed point, rounded to decimals. Width 0 is F0.d: the minimal width.
// A leading "0." loses its zero when the field is too narrow; negative zero
// keeps its sign; asterisks when the value does not fit.
std::string formatF(double value, int width, int decimals);

// Ew.d[Ee]: 0.ddddE+xx. Without exponentDigits, a three-digit exponent drops
// the letter (0.1+100); asterisks when the field or exponent does not fit.
std::string formatE(double value, int width, int decimals, int exponentDigits = 0);

// Dw.d: as Ew.d with the letter D.
std::string formatD(double value, int width, int decimals);

// ESw.d[Ee]: scientific form d.ddddE+xx (one non-zero digit before the point).
std::string formatES(double value, int width, int decimals, int exponentDigits = 0);

// Aw: a shorter text is right-justified, a longer one keeps its first width
// characters.
std::string formatA(const std::string& text, int width);

// Lw: T or F right-justified.
std::string formatL(bool value, int width);

// ------------------------------------------------------ run-time formats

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

// Writes the values through a format text such as "(2X,I5,2X,F10.3)" or
// "(' - Error code: ',I0)". Records are separated by '\n' (a '/' and the
// reversion of the format each start a new record); no line end at the end.
// Descriptors: Iw[.m], Fw.d, Ew.d[Ee], ESw.d[Ee], ENw.d, Dw.d, Gw.d, Aw, A,
// Lw, nX, Tn, TLn, TRn, kP, '/', ':', '$' (printFormatted then adds no line
// end), BN, BZ, 'literal', "literal", nHliteral, repeat counts and nested
// groups; S, SP and SS are accepted and have no effect. Case-insensitive,
// commas optional where unambiguous, outer parentheses optional.
// Output stops at the first data descriptor with no value left; values left
// over revert to the last top-level group (a new record), and the output
// stops when that part takes no value. An integer through a real descriptor
// is converted, a real through I is rounded, a text or logical through a
// numeric descriptor fills the field with asterisks, and a real descriptor
// without a width writes the free form. A format that does not parse writes
// freeFormat(values). Parsed formats are cached by their text.
std::string formatRecord(const std::string& format, const std::vector<FormatArg>& values = {});

// formatRecord, then a line end (none when the format holds '$'), to the console.
void printFormatted(const std::string& format, const std::vector<FormatArg>& values = {});

// ------------------------------------------------- free-format output

// A free-format line: one leading blank, items separated by one blank;
// adjacent texts follow one another with no blank between them. Integers are
// minimal (I0); logicals T or F; reals take the shortest form that reads back
// as the same double, always with a point: fixed for decimal exponents -5..14
// ("1.5", "100.0", "0.00012", "-0.0"), else "1.5E+20" / "1.0E-07" (two
// exponent digits at least); Infinity, -Infinity and NaN.
std::string freeFormat(const std::vector<FormatArg>& values);

// freeFormat, then a line end, to the console.
void printFree(const std::vector<FormatArg>& values);

// ---------------------------------------------------------------- readers

enum class ReadStatus { Ok, EndOfFile, BadValue };

// A variable that a read fills.
class InputTarget {
 public:
  enum class Kind { Int, Long, Real, Text, Logical };

  InputTarget(int& value) : kind_(Kind::Int), pointer_(&value) {}
  InputTarget(long long& value) : kind_(Kind::Long), pointer_(&value) {}
  InputTarget(double& value) : kind_(Kind::Real), pointer_(&value) {}
  InputTarget(std::string& value) : kind_(Kind::Text), pointer_(&value) {}
  InputTarget(bool& value) : kind_(Kind::Logical), pointer_(&value) {}

  Kind kind() const { return kind_; }
  void* pointer() const { return pointer_; }

 private:
  Kind kind_;
  void* pointer_;
};

// Reads one line, without its line end and a trailing '\r'; false at the end.
bool readTextLine(std::istream& in, std::string& line);

// Free-format (list-directed) reader over a file or an internal text.
// Blanks, tabs and commas separate values; a read may span lines and drops
// the rest of its last line; '/' ends the read and leaves the remaining
// targets unchanged; D exponents, quoted texts and r*value repeats are taken.
class ListReader {
 public:
  explicit ListReader(std::istream& in);
  explicit ListReader(const std::string& text);
  ~ListReader();
  ListReader(const ListReader&) = delete;
  ListReader& operator=(const ListReader&) = delete;

  // Fills the targets in order. EndOfFile when the input ends before the
  // first value or in the middle of the list; BadValue when a value does not
  // read as its target's kind.
  ReadStatus read(std::initializer_list<InputTarget> targets);
  ReadStatus read(const std::vector<InputTarget>& targets);

  // Fills values.size() reals (one free-format read of an array).
  ReadStatus readArray(std::vector<double>& values);

  // The next raw line (for skipping headers); false at the end.
  bool skipLine();

 private:
  struct Impl;
  Impl* impl_;
};

// Fixed-column read of one record by a format such as "(I5,1X,F10.3,A8)":
// a blank field reads as 0, a real without a point takes the implied
// decimals of its descriptor (an explicit point or exponent overrides them),
// blanks inside a number are ignored (BZ reads them as zeros), a short record
// is padded with blanks, Aw fills the text with its field less trailing
// blanks (A alone takes the rest of the record). A field that does not read
// as its target's kind, or a format that does not parse, is BadValue; a
// target that would need a further record ('/', reversion) is EndOfFile.
ReadStatus readFormatted(const std::string& record, const std::string& format,
                         std::initializer_list<InputTarget> targets);

// A read format resolved once into the columns of its data items, for files
// that read many records with one format (such as an Earth-orientation file
// with its FORMAT line). read() gives what readFormatted gives with the same
// format; integer fields and reals written with a point are converted
// straight from their columns, anything else takes the general reader.
class RecordLayout {
 public:
  explicit RecordLayout(const std::string& format);
  ~RecordLayout();
  RecordLayout(const RecordLayout&) = delete;
  RecordLayout& operator=(const RecordLayout&) = delete;

  // False when the format does not parse.
  bool valid() const;

  // Number of data items of one record whose columns are known (0 when the
  // format moves backwards or spans records, where only the general reader
  // applies).
  std::size_t fieldCount() const;

  // The columns of item k of one record, cut to the record's end (empty when
  // the record ends before them), and the column after the item (0-based).
  std::string_view fieldText(std::string_view record, std::size_t k) const;
  std::size_t fieldEnd(std::size_t k) const;

  // With blankFields, bit k tells that the columns of item k (k < 32) are
  // blank or lie beyond the record's end.
  ReadStatus read(std::string_view record, std::initializer_list<InputTarget> targets,
                  unsigned* blankFields = nullptr) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace astro

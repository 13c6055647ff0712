// core/text_readers.h
// The readers of the text kit: one text line, the free-format (list-directed)
// reader over a line or a file, and the fixed-column reader of one record by
// a run-time format. The end of a file is kept apart from a value that is
// not a number.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace astro {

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

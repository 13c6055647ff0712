// core/runtime_format.h
// Run-time formats: a format given as text, such as "(2X,I5,2X,F10.3)" or the
// FORMAT line of an Earth-orientation file, parsed once into nodes and
// walked by one interpreter, which the writer of records and the
// fixed-column reader both drive.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core/free_format.h"

namespace astro {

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

// ------------------------------------------------------- parsed formats

// One edit descriptor or group of a parsed format.
struct FormatNode {
  enum class Type { Literal, Data, Skip, Tab, TabLeft, Slash, Colon, Scale, BlankZero, BlankNull, Group };
  Type type = Type::Literal;
  std::string text;        // literal text; data descriptor name ("I", "F", "ES", ...)
  int count = 1;           // repeat count (groups, data, slashes), column or skip for positions
  int width = -1;          // -1: absent
  int decimals = -1;       // d of Fw.d, m of Iw.m; -1: absent
  int exponentDigits = 0;  // e of Ew.dEe; 0: absent
  std::vector<FormatNode> children;
};

struct ParsedFormat {
  bool valid = false;
  std::vector<FormatNode> items;
  std::size_t reversion = 0;  // index of the last top-level group (0 without one)
  bool hasData = false;
  bool reversionHasData = false;  // the part that reversion repeats takes values
  bool keepOpen = false;          // '$': the last record gets no line end
};

// The parsed form of a format text, parsed once and kept (a format that
// does not parse has valid false).
std::shared_ptr<const ParsedFormat> parsedFormat(const std::string& text);

// Where a walk through a format stands in its record.
struct FormatCursor {
  std::size_t column = 0;  // from 0
  int scale = 0;           // the scale factor kP in force
  bool blankZero = false;  // BZ in force (blanks inside a number read as zeros)
};

// The one interpreter of parsed formats. Walks nodes from index first, in
// order and with their repeat counts, keeping positions (nX, TRn, Tn, TLn and
// literals), kP, BN and BZ in visitor.cursor, and hands the rest to the
// visitor, which writes or reads:
//   bool more()                        a value (or target) is left;
//   bool data(const FormatNode& node)  one item through a data descriptor;
//                                      false stops the walk;
//   void literal(const std::string&)   a literal at the cursor's column (the
//                                      walk then moves past it);
//   void endRecord()                   a '/': the record ends.
// A data descriptor or ':' reached with nothing left stops the walk. Returns
// false when the walk stopped, true when it went through the nodes.
template <class Visitor>
bool walkFormat(const std::vector<FormatNode>& nodes, std::size_t first, Visitor& visitor) {
  FormatCursor& cursor = visitor.cursor;
  for (std::size_t i = first; i < nodes.size(); ++i) {
    const FormatNode& node = nodes[i];
    switch (node.type) {
      case FormatNode::Type::Literal:
        visitor.literal(node.text);
        cursor.column += node.text.size();
        break;
      case FormatNode::Type::Data:
        for (int r = 0; r < node.count; ++r) {
          if (!visitor.more() || !visitor.data(node)) return false;
        }
        break;
      case FormatNode::Type::Skip:
        cursor.column += static_cast<std::size_t>(node.count);
        break;
      case FormatNode::Type::Tab:
        cursor.column = static_cast<std::size_t>(node.count) - 1;
        break;
      case FormatNode::Type::TabLeft:
        cursor.column -= std::min(cursor.column, static_cast<std::size_t>(node.count));
        break;
      case FormatNode::Type::Slash:
        for (int r = 0; r < node.count; ++r) visitor.endRecord();
        break;
      case FormatNode::Type::Colon:
        if (!visitor.more()) return false;
        break;
      case FormatNode::Type::Scale:
        cursor.scale = node.count;
        break;
      case FormatNode::Type::BlankZero:
        cursor.blankZero = true;
        break;
      case FormatNode::Type::BlankNull:
        cursor.blankZero = false;
        break;
      case FormatNode::Type::Group:
        for (int r = 0; r < node.count; ++r) {
          if (!walkFormat(node.children, 0, visitor)) return false;
        }
        break;
    }
  }
  return true;
}

}  // namespace astro

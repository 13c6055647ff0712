/*
 * Turns values into text and text into values by the rules of Fortran formats, both free-format
 * and by a run-time format string. A format string is parsed once into a tree of nodes and kept in
 * a cache guarded by a mutex; RecordWriter walks that tree to build output records and
 * RecordReader walks it to take fields from one record. RecordLayout flattens the tree into fixed
 * columns for quick conversion and goes back to RecordReader when a field needs the full rules.
 * Free-format input goes through ListReader, which splits lines into items and shares the value
 * parsers with the fixed-column reader. Console output goes to one replaceable stream shared by
 * the whole process.
 */
#include "core/textio.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>

namespace astro {

// ================================================================ console

namespace {

struct ConsoleState {
  std::ostream* stream = nullptr;  // nullptr: standard output
};

ConsoleState& consoleState() {
  // Built on first use, so output from the initialization of another file's statics finds it
  // ready.
  static ConsoleState s;
  return s;
}

}  // namespace

std::ostream& console() {
  std::ostream* stream = consoleState().stream;
  return stream != nullptr ? *stream : std::cout;
}

// The stream is borrowed, so it has to outlive its use as the console. Passing nullptr goes back
// to standard output.
void setConsole(std::ostream* stream) { consoleState().stream = stream; }

void printLine(const std::string& text) { console() << text << '\n'; }

// ======================================================= edit descriptors

namespace {

// At least one asterisk, so that a failed field of width 0 still shows up in the output.
std::string stars(int width) { return std::string(static_cast<std::size_t>(std::max(width, 1)), '*'); }

// Right-justifies body in width columns; asterisks when it does not fit.
// Width 0 is the minimal width: the body itself.
std::string justify(const std::string& body, int width) {
  if (width <= 0) return body;
  const auto w = static_cast<std::size_t>(width);
  // A number that does not fit is replaced as a whole, since cut digits would look like a valid
  // value: 12345 in width 3 gives "***".
  if (body.size() > w) return stars(width);
  return std::string(w - body.size(), ' ') + body;
}

// Infinity and NaN as the classic runtime writes them in a numeric field.
std::string nonFinite(double value, int width) {
  if (std::isnan(value)) return width == 0 ? "NaN" : (width < 3 ? stars(width) : justify("NaN", width));
  const std::string sign = value < 0 ? "-" : "";
  if (width == 0) return sign + "Infinity";
  // 8 is the length of "Infinity". A negative infinity needs 9 columns, so width 8 gets "
  // -Inf", and width 3 ends as asterisks in justify.
  if (static_cast<int>(sign.size()) + 8 <= width) return justify(sign + "Infinity", width);
  return justify(sign + "Inf", width);
}

// The digits of |value| in scientific form with the given number of
// significant digits, correctly rounded from the exact binary value
// (ties to even, as the classic runtime does). exponent is that of the
// form d.ddd; a zero value has exponent 0.
struct Scientific {
  std::string digits;
  int exponent = 0;
};

Scientific scientificDigits(double magnitude, int significant) {
  // to_chars counts the digits after the point, one fewer than the significant ones. For 1234.56
  // with 4 significant digits it writes "1.235e+03", which becomes digits "1235" and exponent 3.
  const int precision = std::max(significant - 1, 0);
  // The 16 extra characters hold the first digit, the point and the exponent, which takes at most
  // five characters for a double ("e-308").
  std::string buffer(static_cast<std::size_t>(precision) + 16, '\0');
  const auto result = std::to_chars(&buffer[0], &buffer[0] + buffer.size(), magnitude,
                                    std::chars_format::scientific, precision);
  const std::string text(&buffer[0], result.ptr);
  const auto ePos = text.find('e');
  Scientific out;
  for (std::size_t i = 0; i < ePos; ++i) {
    if (text[i] != '.') out.digits += text[i];
  }
  int exponent = 0;
  // from_chars refuses a leading '+', so the start moves past it; a '-' is left in place to be
  // read.
  std::from_chars(text.data() + ePos + (text[ePos + 1] == '+' ? 2 : 1), text.data() + text.size(),
                  exponent);
  out.exponent = magnitude == 0.0 ? 0 : exponent;
  return out;
}

// The exponent part of an E-type field: "E+05", "+105" (three digits drop the
// letter) or, with explicit exponent digits, "E+005"; empty when it cannot fit.
std::string exponentField(int exponent, char letter, int exponentDigits) {
  const std::string sign = exponent < 0 ? "-" : "+";
  const int magnitude = std::abs(exponent);
  std::string digits = std::to_string(magnitude);
  if (exponentDigits > 0) {
    // With two exponent digits, 105 does not fit; the empty result tells the caller to fill its
    // field with asterisks.
    if (static_cast<int>(digits.size()) > exponentDigits) return std::string();
    return std::string(1, letter) + sign +
           std::string(static_cast<std::size_t>(exponentDigits) - digits.size(), '0') + digits;
  }
  // At least two digits are written, so 5 gives "E+05" and 105 gives "+105". Both take four
  // columns, which keeps the field width independent of the exponent.
  if (magnitude <= 99) return std::string(1, letter) + sign + (magnitude < 10 ? "0" : "") + digits;
  if (magnitude <= 999) return sign + digits;
  return std::string();
}

// Ew.d with scale factor k (kP): 0.ddd for k = 0, k digits before the point
// for k > 0, |k| leading zeros after the point for k < 0.
std::string formatScaledE(double value, int width, int decimals, int exponentDigits, int scale,
                          char letter) {
  if (!std::isfinite(value)) return nonFinite(value, width);
  // The scale factor k must satisfy -d < k < d + 2, or no significant digit would be left or the
  // point would fall beyond the digits. With d = 3, k may run from -2 to 4. This check also keeps
  // the substr calls below within the digits.
  if (decimals < 0 || scale <= -decimals || scale >= decimals + 2) return stars(width);
  // signbit rather than a comparison, so that negative zero keeps its minus sign.
  const bool negative = std::signbit(value);
  const double magnitude = std::fabs(value);
  // A positive k gives d + 1 significant digits, while zero or a negative k gives d + k, because
  // leading zeros use up the decimals. For 1234.56 with d = 3, k = 0 gives "0.123E+04", k = 1
  // gives "1.235E+03" and k = -1 gives "0.012E+05".
  const int significant = scale > 0 ? decimals + 1 : decimals + scale;
  const Scientific sci = scientificDigits(magnitude, significant);
  // The digits come in the form d.ddd. Moving the point in front of them adds 1 to the exponent,
  // and k digits before the point take k away. Zero keeps exponent 0 for any k.
  const int exponent = magnitude == 0.0 ? 0 : sci.exponent + 1 - scale;
  std::string lead;
  std::string mantissa;
  if (scale > 0) {
    lead = sci.digits.substr(0, static_cast<std::size_t>(scale));
    mantissa = lead + "." + sci.digits.substr(static_cast<std::size_t>(scale));
  } else {
    lead = "0";
    mantissa = "0." + std::string(static_cast<std::size_t>(-scale), '0') + sci.digits;
  }
  const std::string expo = exponentField(exponent, letter, exponentDigits);
  if (expo.empty()) return stars(width);
  std::string body = (negative ? "-" : "") + mantissa + expo;
  // The zero before the point may go when space is short: "-0.123E+04" needs 10 columns and
  // becomes "-.123E+04" in width 9. With k > 0 the leading digits carry the value and have to
  // stay.
  if (width > 0 && static_cast<int>(body.size()) > width && scale <= 0) {
    body = (negative ? "-" : "") + mantissa.substr(1) + expo;  // drop the optional zero
  }
  return justify(body, width);
}

// |value| times 10^scale in fixed point with the given decimals, rounded
// from the exact binary value: "123.450", "0.5", "12." (no decimals).
std::string fixedDigits(double magnitude, int decimals, int scale) {
  // The value is converted before scaling, with as many more decimals as the point will move to
  // the right, so the rounding sees the exact value. For 1.25 with one decimal and scale 1, "1.25"
  // is written and the point is moved to give "12.5".
  int precision = decimals + scale;
  // A negative precision cannot make to_chars round to tens or hundreds. With no decimals and
  // scale -1, 25 becomes 2.5 first and is then written as "2.".
  if (precision < 0) {  // rounding left of the point: scale in binary
    magnitude *= std::pow(10.0, scale);
    scale = 0;
    precision = decimals;
  }
  // A double has at most 309 integer digits.
  std::string buffer(static_cast<std::size_t>(precision) + 340, '\0');
  const auto result = std::to_chars(&buffer[0], &buffer[0] + buffer.size(), magnitude,
                                    std::chars_format::fixed, precision);
  std::string digits(&buffer[0], result.ptr);
  const auto point = digits.find('.');
  int intLength = static_cast<int>(point == std::string::npos ? digits.size() : point);
  if (point != std::string::npos) digits.erase(point, 1);
  // The scale is applied by moving the point within the digit string, which adds no rounding.
  intLength += scale;
  // A negative scale can move the point before the first digit. For 0.5 with three decimals and
  // scale -1, the digits "050" get one more zero in front and read "0.050".
  if (intLength < 1) {
    digits.insert(0, static_cast<std::size_t>(1 - intLength), '0');
    intLength = 1;
  }
  // A positive scale can leave zeros in front: 0.5 with scale 1 and one decimal has the digits
  // "050" with two before the point, and comes out as "5.0".
  std::size_t lead = 0;  // leading zeros of the integer part, keeping one
  while (lead + 1 < static_cast<std::size_t>(intLength) && digits[lead] == '0') ++lead;
  return digits.substr(lead, static_cast<std::size_t>(intLength) - lead) + "." +
         digits.substr(static_cast<std::size_t>(intLength));
}

std::string formatScaledF(double value, int width, int decimals, int scale) {
  if (!std::isfinite(value)) return nonFinite(value, width);
  if (decimals < 0) return stars(width);
  // The sign comes from the value before rounding, so -0.001 with two decimals is written as
  // "-0.00".
  const bool negative = std::signbit(value);
  const std::string text = fixedDigits(std::fabs(value), decimals, scale);
  const std::string sign = negative ? "-" : "";
  std::string body = sign + text;
  // Requiring decimals keeps the "0." of a zero without decimals from shrinking to a bare point.
  const bool zeroLead = text[0] == '0' && text[1] == '.' && decimals > 0;
  // Width 0 asks for the shortest form, so 0.5 with three decimals gives ".500"; a fixed width
  // drops the zero just when the body is one column too long.
  if (zeroLead && (width == 0 || static_cast<int>(body.size()) > width)) {
    body = sign + text.substr(1);
  }
  return justify(body, width);
}

std::string integerDigits(long long value) {
  // The negation is done in unsigned arithmetic because the smallest long long has no positive
  // counterpart.
  const unsigned long long magnitude =
      value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  return std::to_string(magnitude);
}

}  // namespace

std::string formatI(long long value, int width, int minDigits) {
  // The digits are padded with zeros up to minDigits before the sign is added: -7 with width 6 and
  // minDigits 3 gives "  -007".
  std::string digits = integerDigits(value);
  // With minDigits 0, a zero value shows no digits and its field stays blank.
  if (minDigits == 0 && value == 0) digits.clear();
  if (minDigits > static_cast<int>(digits.size())) {
    digits.insert(0, static_cast<std::size_t>(minDigits) - digits.size(), '0');
  }
  const std::string body = (value < 0 ? "-" : "") + digits;
  // A width of 0 would make that blank field vanish, so one blank is written for it.
  if (width == 0 && body.empty()) return " ";
  return justify(body, width);
}

std::string formatF(double value, int width, int decimals) {
  return formatScaledF(value, width, decimals, 0);
}

std::string formatE(double value, int width, int decimals, int exponentDigits) {
  return formatScaledE(value, width, decimals, exponentDigits, 0, 'E');
}

std::string formatD(double value, int width, int decimals) {
  return formatScaledE(value, width, decimals, 0, 0, 'D');
}

// One digit stands before the point, so decimals + 1 significant digits are asked for and the
// exponent is used as it comes: 1234.56 with 3 decimals gives "1.235E+03". Unlike formatScaledE,
// this form takes no scale factor.
std::string formatES(double value, int width, int decimals, int exponentDigits) {
  if (!std::isfinite(value)) return nonFinite(value, width);
  if (decimals < 0) return stars(width);
  const bool negative = std::signbit(value);
  const Scientific sci = scientificDigits(std::fabs(value), decimals + 1);
  const std::string expo = exponentField(sci.exponent, 'E', exponentDigits);
  if (expo.empty()) return stars(width);
  return justify((negative ? "-" : "") + sci.digits.substr(0, 1) + "." + sci.digits.substr(1) + expo,
                 width);
}

std::string formatA(const std::string& text, int width) {
  // Text is cut on the right when too long but pushed to the right when short: "abc" gives "ab" in
  // width 2 and "  abc" in width 5. Width 0 or less means the text as it is.
  if (width <= 0) return text;
  const auto w = static_cast<std::size_t>(width);
  if (text.size() >= w) return text.substr(0, w);
  return std::string(w - text.size(), ' ') + text;
}

std::string formatL(bool value, int width) { return formatA(value ? "T" : "F", std::max(width, 1)); }

// ===================================================== free-format output

namespace {

// The shortest decimal form that reads back as the same double: fixed point
// for exponents -5..14 ("1.5", "100.0", "0.00012"), else "1.5E+20".
std::string freeReal(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  char buffer[64];
  // Without a precision, to_chars writes the fewest digits that read back as the same double. The
  // digits and the exponent are then taken apart and laid out again below.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                    std::chars_format::scientific);
  const std::string text(buffer, result.ptr);
  const auto ePos = text.find('e');
  std::string digits;
  for (std::size_t i = 0; i < ePos; ++i) {
    if (text[i] != '.') digits += text[i];
  }
  int exponent = 0;
  std::from_chars(text.data() + ePos + (text[ePos + 1] == '+' ? 2 : 1), text.data() + text.size(),
                  exponent);
  if (value == 0.0) exponent = 0;
  std::string body;
  if (exponent >= -5 && exponent < 15) {
    if (exponent >= 0) {
      const auto intLength = static_cast<std::size_t>(exponent) + 1;
      // Whole numbers lose their trailing zeros in the shortest form: 100.0 arrives as digit "1"
      // with exponent 2 and is padded to "100" before ".0" is added.
      if (digits.size() < intLength) digits.append(intLength - digits.size(), '0');
      const std::string fraction = digits.substr(intLength);
      body = digits.substr(0, intLength) + "." + (fraction.empty() ? "0" : fraction);
    } else {
      // 0.00012 has digits "12" and exponent -4, so three zeros follow the point.
      body = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
  } else {
    // Outside the fixed range at least one decimal and two exponent digits are written: 1e20 gives
    // "1.0E+20" and 1e-6 gives "1.0E-06".
    const std::string fraction = digits.substr(1);
    body = digits.substr(0, 1) + "." + (fraction.empty() ? "0" : fraction) + "E" +
           (exponent < 0 ? "-" : "+") + (std::abs(exponent) < 10 ? "0" : "") +
           std::to_string(std::abs(exponent));
  }
  return (std::signbit(value) ? "-" : "") + body;
}

std::string freeItem(const FormatArg& arg) {
  switch (arg.kind()) {
    case FormatArg::Kind::Integer:
      return formatI(arg.integer(), 0);
    case FormatArg::Kind::Real:
      return freeReal(arg.real());
    case FormatArg::Kind::Logical:
      return arg.logical() ? "T" : "F";
    case FormatArg::Kind::Text:
      break;
  }
  return arg.text();
}

}  // namespace

std::string freeFormat(const std::vector<FormatArg>& values) {
  // The line starts with a blank, and an empty list of values yields just that blank.
  std::string line = " ";
  bool previousText = true;  // the leading blank already separates the first item
  bool first = true;
  for (const FormatArg& arg : values) {
    const bool isText = arg.kind() == FormatArg::Kind::Text;
    // Two neighbouring texts are joined without a blank, so callers can build a message from
    // pieces; a number is set off on both sides. {"x =", 5, "km"} gives " x = 5 km", while {"File
    // ", "a"} gives " File a".
    if (!first && !(isText && previousText)) line += ' ';
    line += freeItem(arg);
    previousText = isText;
    first = false;
  }
  return line;
}

void printFree(const std::vector<FormatArg>& values) { printLine(freeFormat(values)); }

// ====================================================== run-time formats

namespace {

// One edit descriptor or group of a parsed format.
struct FormatNode {
  // TRn has no type of its own, since it is stored as Skip like nX. Sign controls leave no node at
  // all.
  enum class Type { Literal, Data, Skip, Tab, TabLeft, Slash, Colon, Scale, BlankZero, BlankNull, Group };
  Type type = Type::Literal;
  std::string text;        // literal text; data descriptor name ("I", "F", "ES", ...)
  // For Scale this is the signed factor k, so it can be zero or negative there.
  int count = 1;           // repeat count (groups, data, slashes), column or skip for positions
  int width = -1;          // -1: absent
  int decimals = -1;       // d of Fw.d, m of Iw.m; -1: absent
  int exponentDigits = 0;  // e of Ew.dEe; 0: absent
  std::vector<FormatNode> children;
};

struct ParsedFormat {
  // A default-constructed value is the refused format, and parse() returns exactly that on
  // failure.
  bool valid = false;
  std::vector<FormatNode> items;
  // When the values outlast the format, output starts again at this item: 1 for "(A,2(F8.3))", and
  // 0, the whole format, for "(I5,F8.3)".
  std::size_t reversion = 0;  // index of the last top-level group (0 without one)
  bool hasData = false;
  bool reversionHasData = false;  // the part that reversion repeats takes values
  bool keepOpen = false;          // '$': the last record gets no line end
};

// Recursive descent over the format text: parseList reads a sequence and parseItem one element,
// calling parseList again for a group. Letters may be in either case, and blanks between tokens
// are skipped, though those inside literals are kept. The text is held by reference and must
// outlive the parser.
class FormatParser {
 public:
  explicit FormatParser(const std::string& text) : text_(text) {}

  ParsedFormat parse() {
    ParsedFormat out;
    skipBlanks();
    bool ok = true;
    // An opening parenthesis must be matched, with nothing but blanks after it, so "(I5) X" is
    // refused. Without one, the list runs to the end of the text.
    if (pos_ < text_.size() && text_[pos_] == '(') {
      ++pos_;
      ok = parseList(out.items, true);
      skipBlanks();
      ok = ok && pos_ == text_.size();
    } else {
      ok = parseList(out.items, false);
    }
    // A format whose one pass would take more columns and records than any
    // real one (nested repeat counts multiply) is refused rather than walked.
    if (!ok || workOf(out.items) > kMaxFormatWork) return ParsedFormat();
    out.valid = true;
    // Later groups overwrite earlier ones, so the last top-level group remains. Groups nested
    // inside others are not looked at.
    for (std::size_t i = 0; i < out.items.size(); ++i) {
      if (out.items[i].type == FormatNode::Type::Group) out.reversion = i;
    }
    out.hasData = hasData(out.items);
    out.keepOpen = keepOpen_;
    // Tells the writer whether going back can use up values at all; without that knowledge a tail
    // of literals could repeat with no value taken.
    out.reversionHasData =
        hasData(std::vector<FormatNode>(out.items.begin() + static_cast<long>(out.reversion), out.items.end()));
    return out;
  }

 private:
  static constexpr long long kMaxFormatWork = 10000000;

  // Columns, records and steps of one pass through the nodes that take no
  // value, saturating just above kMaxFormatWork. A data descriptor counts one
  // step a repeat: the values given bound how often it is reached.
  static long long workOf(const std::vector<FormatNode>& nodes) {
    long long total = 0;
    for (const FormatNode& node : nodes) {
      long long each = 1;
      switch (node.type) {
        case FormatNode::Type::Literal:
          each = std::max<long long>(static_cast<long long>(node.text.size()), 1);
          break;
        case FormatNode::Type::Skip:
        case FormatNode::Type::Tab:
          // The count of a skip or a tab is a number of columns, and those columns may have to be
          // filled with blanks, so it is charged in full.
          each = std::max(node.count, 1);
          break;
        case FormatNode::Type::Group:
          each = workOf(node.children);
          break;
        default:
          break;
      }
      // For the other types the count is already charged above or means something else, so it must
      // not multiply the work a second time.
      const long long repeat = (node.type == FormatNode::Type::Data || node.type == FormatNode::Type::Slash ||
                                node.type == FormatNode::Type::Group)
                                   ? std::max(node.count, 1)
                                   : 1;
      // Comparing with the quotient keeps the product from overflowing. In 1000(1000(1000X)) the
      // inner group costs 1000000, which is above 10000000 / 1000, so the outer group saturates
      // without multiplying.
      total += each > kMaxFormatWork / repeat ? kMaxFormatWork + 1 : each * repeat;
      if (total > kMaxFormatWork) return kMaxFormatWork + 1;
    }
    return total;
  }

  static bool hasData(const std::vector<FormatNode>& nodes) {
    for (const FormatNode& node : nodes) {
      if (node.type == FormatNode::Type::Data) return true;
      if (node.type == FormatNode::Type::Group && hasData(node.children)) return true;
    }
    return false;
  }

  void skipBlanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }

  // Gives the next character that is not blank, in upper case, and leaves pos_ on it, so a caller
  // accepts it with ++pos_. The end of the text gives '\0'.
  char peekUpper() {
    skipBlanks();
    return pos_ < text_.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(text_[pos_])))
                               : '\0';
  }

  bool peekDigit() {
    skipBlanks();
    return pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]));
  }

  // An unsigned number (-1 when there is none); values beyond 10^6 are refused.
  int number() {
    if (!peekDigit()) return -1;
    long value = 0;
    while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
      value = value * 10 + (text_[pos_] - '0');
      // Holding the value at 1000001 lets a long run of digits be consumed without overflowing.
      if (value > 1000000) value = 1000001;
      ++pos_;
      skipBlanks();
    }
    return static_cast<int>(value);
  }

  // Reads items until the list ends. With closed set it has to end at ')', which is consumed;
  // otherwise it has to end with the text. Commas may be missing or repeated, which is what lets
  // "1PE12.4" hold two items.
  bool parseList(std::vector<FormatNode>& items, bool closed) {
    for (;;) {
      while (peekUpper() == ',') ++pos_;
      const char c = peekUpper();
      if (c == '\0') return !closed;
      if (c == ')') {
        if (!closed) return false;
        ++pos_;
        return true;
      }
      if (!parseItem(items)) return false;
    }
  }

  // Reads one element and appends its node, or returns false to refuse the whole format. The order
  // of the tests matters: literals and signs come first, then the repeat count, then the letter
  // that says what the count means.
  bool parseItem(std::vector<FormatNode>& items) {
    FormatNode node;
    char c = peekUpper();
    if (c == '\'' || c == '"') {
      node.type = FormatNode::Type::Literal;
      ++pos_;
      for (;;) {
        if (pos_ >= text_.size()) return false;
        // Two quotes in a row stand for one inside the literal, so 'it''s' holds it's. The opening
        // character decides which quote closes, and the other kind is plain text.
        if (text_[pos_] == c) {
          if (pos_ + 1 < text_.size() && text_[pos_ + 1] == c) {
            node.text += c;
            pos_ += 2;
            continue;
          }
          ++pos_;
          break;
        }
        node.text += text_[pos_++];
      }
      items.push_back(node);
      return true;
    }
    if (c == '$' || c == '\\') {  // the record stays open: no line end follows it
      ++pos_;
      keepOpen_ = true;
      return true;
    }
    if (c == ':') {
      ++pos_;
      node.type = FormatNode::Type::Colon;
      items.push_back(node);
      return true;
    }
    bool negative = false;
    if (c == '-' || c == '+') {  // only a scale factor takes a sign
      negative = c == '-';
      ++pos_;
      if (!peekDigit()) return false;
    }
    const int repeat = number();
    // A repeat of zero is refused, but 0P is valid because it switches the scale factor off.
    if (repeat == 0 && !negative && peekUpper() != 'P') return false;
    c = peekUpper();
    if (negative && c != 'P') return false;
    if (c == 'P') {
      ++pos_;
      if (repeat < 0) return false;
      node.type = FormatNode::Type::Scale;
      node.count = negative ? -repeat : repeat;
      items.push_back(node);
      return true;
    }
    node.count = repeat < 0 ? 1 : repeat;
    if (c == '(') {
      ++pos_;
      node.type = FormatNode::Type::Group;
      if (!parseList(node.children, true)) return false;
      items.push_back(node);
      return true;
    }
    if (c == '/') {
      ++pos_;
      node.type = FormatNode::Type::Slash;
      items.push_back(node);
      return true;
    }
    // The number before H is the length of the text, not a repeat. The characters are taken raw
    // from right after the H, so blanks, commas and parentheses can belong to them: 3Ha,b holds
    // "a,b".
    if (c == 'H' && repeat > 0) {  // Hollerith literal nH...
      ++pos_;
      if (pos_ + static_cast<std::size_t>(repeat) > text_.size()) return false;
      node.type = FormatNode::Type::Literal;
      node.text = text_.substr(pos_, static_cast<std::size_t>(repeat));
      // The number has served as a length, so the literal itself is written once.
      node.count = 1;
      pos_ += static_cast<std::size_t>(repeat);
      items.push_back(node);
      return true;
    }
    if (c == 'X') {
      ++pos_;
      // 5X is one node that moves five columns, not five nodes.
      node.type = FormatNode::Type::Skip;
      items.push_back(node);
      return true;
    }
    if (!std::isalpha(static_cast<unsigned char>(c))) return false;
    ++pos_;
    const char next = peekUpper();
    std::string name(1, c);
    // Two-letter names are tried before the single letter is accepted; otherwise ES12.4 would be
    // taken as E followed by a stray S.
    if ((c == 'E' && (next == 'S' || next == 'N')) || (c == 'T' && (next == 'L' || next == 'R')) ||
        (c == 'B' && (next == 'N' || next == 'Z')) || (c == 'S' && (next == 'P' || next == 'S'))) {
      name += next;
      ++pos_;
    }
    if (name == "T" || name == "TL" || name == "TR") {
      // For tabs the number follows the letter, so a number in front is an error. T counts columns
      // from 1, which makes T0 invalid, while TL0 and TR0 simply do not move.
      if (repeat >= 0) return false;
      const int n = number();
      if (n < 0 || (name == "T" && n == 0)) return false;
      node.type = name == "T" ? FormatNode::Type::Tab
                              : (name == "TL" ? FormatNode::Type::TabLeft : FormatNode::Type::Skip);
      node.count = n;
      items.push_back(node);
      return true;
    }
    if (name == "BN" || name == "BZ") {
      node.type = name == "BZ" ? FormatNode::Type::BlankZero : FormatNode::Type::BlankNull;
      items.push_back(node);
      return true;
    }
    if (name == "S" || name == "SP" || name == "SS") return true;  // sign control: accepted, no effect
    if (name != "I" && name != "F" && name != "E" && name != "ES" && name != "EN" && name != "D" &&
        name != "G" && name != "A" && name != "L") {
      return false;
    }
    node.type = FormatNode::Type::Data;
    node.text = name;
    // Without digits the width stays -1, which differs from an explicit 0: A alone takes the text
    // at its own length, and F0.3 asks for the minimal width.
    node.width = number();
    if (peekUpper() == '.') {
      ++pos_;
      node.decimals = number();
      if (node.decimals < 0) return false;
      const char e = peekUpper();
      // The E may also begin the next item when a comma is left out. In "E12.4ES10.2" no digit
      // follows it, so the position is restored and ES is read as a new descriptor.
      if (e == 'E' && (name == "E" || name == "ES" || name == "EN" || name == "D" || name == "G")) {
        const std::size_t save = pos_;
        ++pos_;
        if (peekDigit()) {
          node.exponentDigits = number();
        } else {
          pos_ = save;
        }
      }
    }
    items.push_back(node);
    return true;
  }

  const std::string& text_;
  std::size_t pos_ = 0;
  bool keepOpen_ = false;
};

// Parsed formats by their exact text, so two spellings of one format are separate entries. The
// mutex covers both lookup and insertion.
struct FormatCache {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<const ParsedFormat>> formats;
};

FormatCache& formatCache() {
  static FormatCache cache;
  return cache;
}

// The parsed form of a format text, parsed once and kept.
std::shared_ptr<const ParsedFormat> parsedFormat(const std::string& text) {
  FormatCache& cache = formatCache();
  // Held during the parse too, so threads that ask for the same new format at once parse it a
  // single time.
  std::lock_guard<std::mutex> lock(cache.mutex);
  auto found = cache.formats.find(text);
  if (found != cache.formats.end()) return found->second;
  // At 1024 entries the whole cache is dropped, which bounds the memory of a program that builds
  // formats on the fly.
  if (cache.formats.size() >= 1024) cache.formats.clear();  // formats built at run time
  auto parsed = std::make_shared<const ParsedFormat>(FormatParser(text).parse());
  cache.formats.emplace(text, parsed);
  return parsed;
}

double powerOfTen(int n) {
  double r = 1.0;
  for (int i = 0; i < n; ++i) r *= 10.0;
  for (int i = 0; i > n; --i) r /= 10.0;
  return r;
}

// Gw.d for a real: Fw'.d' and four trailing blanks (e + 2 with Ee) when
// 10^(k-1)(1 - 0.5 10^-d) <= |x| < 10^k(1 - 0.5 10^-d) for some k in 0..d,
// the bounds computed in binary as the classic runtime does; else Ew.d.
std::string formatG(double value, int width, int decimals, int exponentDigits, int scale) {
  if (!std::isfinite(value)) return nonFinite(value, width);
  const int d = std::max(decimals, 1);
  const int trailing = exponentDigits > 0 ? exponentDigits + 2 : 4;
  const double magnitude = std::fabs(value);
  // The factor moves the limits to where rounding to d digits would reach the next power of ten.
  // With d = 4 it is 0.99995, so 999.96 is already treated as 1000.
  const double factor = 1.0 - 0.5 * powerOfTen(-d);
  int k = -1;
  if (magnitude == 0.0) {
    // Zero is shown as if it had one digit before the point, so G12.4 writes it with three
    // decimals.
    k = 1;
  } else {
    // Beyond 10^310 the bounds are infinite and no finite value lies below
    // them: the search stops there, however many decimals the format asks.
    for (int i = 0; i <= d && i <= 310 && k < 0; ++i) {
      if (powerOfTen(i - 1) * factor <= magnitude && magnitude < powerOfTen(i) * factor) k = i;
    }
  }
  if (k < 0) return formatScaledE(value, width, d, exponentDigits, scale, 'E');
  // For 123.456 through G12.4, k is 3: the number gets 12 - 4 = 8 columns and 4 - 3 = 1 decimal,
  // giving "   123.5" and four blanks. The blanks stand where an exponent would, so both forms
  // line up.
  const int fWidth = width - trailing;
  if (fWidth <= 0) return stars(width);
  // The scale factor is passed as 0 because it acts on the exponent form and must not change a
  // value shown in fixed form.
  const std::string fixed = formatScaledF(value, fWidth, d - k, 0);
  // Asterisks from the narrower number field are spread over the full width, including the columns
  // kept for the blanks.
  if (fixed.find('*') != std::string::npos) return stars(width);
  return fixed + std::string(static_cast<std::size_t>(trailing), ' ');
}

// ENw.d: engineering form, exponent a multiple of three.
std::string formatEN(double value, int width, int decimals, int exponentDigits) {
  if (!std::isfinite(value)) return nonFinite(value, width);
  const bool negative = std::signbit(value);
  const double magnitude = std::fabs(value);
  // The exact decimal exponent, then the rounding to lead + decimals digits.
  int exponent = magnitude == 0.0 ? 0 : scientificDigits(magnitude, 40).exponent;
  // One to three digits stand before the point. C++ remainders are negative for negative
  // exponents, hence the second + 3: exponent 4 gives 2 digits and exponent -1 gives 3, so 0.1
  // shows as 100 with E-03.
  int lead = ((exponent % 3) + 3) % 3 + 1;
  Scientific sci = scientificDigits(magnitude, lead + decimals);
  // For 999.96 with one decimal, four digits round to "1000" with exponent 3. The leading digits
  // then shrink from 3 to 1, and the result is "1.0E+03" instead of a four-digit lead.
  if (magnitude != 0.0 && sci.exponent != exponent) {  // rounding reached the next power of ten
    exponent = sci.exponent;
    lead = ((exponent % 3) + 3) % 3 + 1;
    sci.digits = "1" + std::string(static_cast<std::size_t>(lead + decimals - 1), '0');
  }
  const std::string expo = exponentField(exponent - (lead - 1), 'E', exponentDigits);
  if (expo.empty()) return stars(width);
  return justify((negative ? "-" : "") + sci.digits.substr(0, static_cast<std::size_t>(lead)) + "." +
                     sci.digits.substr(static_cast<std::size_t>(lead)) + expo,
                 width);
}

double asReal(const FormatArg& arg) {
  return arg.kind() == FormatArg::Kind::Integer ? static_cast<double>(arg.integer()) : arg.real();
}

// One value through one data descriptor. A value of another kind than the
// descriptor is converted where that is meaningful (an integer through F, a
// real through I is rounded); a text through a numeric descriptor fills the
// field with asterisks. A numeric descriptor without a width writes the value
// in its free form.
std::string writeData(const FormatNode& node, const FormatArg& arg, int scale) {
  const std::string& name = node.text;
  const int w = node.width;
  const FormatArg::Kind kind = arg.kind();
  if (name == "A") {
    // Through A a number is first written in its free form and then cut or padded like a text.
    const std::string text = freeItem(arg);
    return w < 0 ? text : formatA(text, w);
  }
  if (name == "L" || (name == "G" && kind == FormatArg::Kind::Logical)) {
    const bool value = kind == FormatArg::Kind::Logical ? arg.logical()
                       : kind == FormatArg::Kind::Integer ? arg.integer() != 0
                                                           : false;
    if (kind == FormatArg::Kind::Text || kind == FormatArg::Kind::Real) return stars(w < 0 ? 1 : w);
    return formatL(value, w < 0 ? 1 : w);
  }
  if (kind == FormatArg::Kind::Text) {
    if (name == "G") return w < 0 ? arg.text() : formatA(arg.text(), w);
    return stars(w < 0 ? 1 : w);
  }
  if (kind == FormatArg::Kind::Logical) return stars(w < 0 ? 1 : w);
  if (name == "I" || (name == "G" && kind == FormatArg::Kind::Integer)) {
    long long value = arg.integer();
    if (kind == FormatArg::Kind::Real) {
      const double rounded = std::round(arg.real());
      // Written as a negated comparison so that NaN fails it too. The limit lies just below 2^63,
      // beyond which the cast to long long would be undefined.
      if (!(std::fabs(rounded) < 9.2e18)) return stars(w <= 0 ? 1 : w);
      value = static_cast<long long>(rounded);
    }
    return formatI(value, w < 0 ? 0 : w, node.decimals < 0 ? 1 : node.decimals);
  }
  const double value = asReal(arg);
  // F0 without decimals is the exception: it goes on with none, so 12.3 gives "12.".
  if (w < 0 || (node.decimals < 0 && !(name == "F" && w == 0))) return freeReal(value);
  const int d = node.decimals < 0 ? 0 : node.decimals;
  if (name == "F") return formatScaledF(value, w, d, scale);
  if (name == "E") return formatScaledE(value, w, d, node.exponentDigits, scale, 'E');
  if (name == "D") return formatScaledE(value, w, d, node.exponentDigits, scale, 'D');
  if (name == "ES") return formatES(value, w, d, node.exponentDigits);
  if (name == "EN") return formatEN(value, w, d, node.exponentDigits);
  return formatG(value, w, d, node.exponentDigits, scale);
}

// Builds the output text by walking the parsed nodes with a column position that moves separately
// from the text written. The values, the position and the scale factor carry over from node to
// node and into nested groups. The list of values is held by reference and must outlive the
// writer.
class RecordWriter {
 public:
  explicit RecordWriter(const std::vector<FormatArg>& values) : values_(values) {}

  std::string run(const ParsedFormat& format) {
    // False means that the values ran out or a colon stopped the output, so there is nothing to
    // repeat.
    if (!run(format.items, 0)) return finish();
    for (;;) {
      if (next_ >= values_.size() || !format.reversionHasData) return finish();
      const std::size_t before = next_;
      // Going back to an earlier part of the format starts a new record: "(2I4)" with the values
      // 1, 2, 3 gives "   1   2", a line end, and "   3". The scale factor is kept across this
      // step.
      newRecord();
      if (!run(format.items, format.reversion)) return finish();
      if (next_ == before) return finish();  // the reverted part takes no value
    }
  }

 private:
  // The last record comes without a line end; the caller adds one where it wants it.
  std::string finish() { return done_ + record_; }

  void newRecord() {
    done_ += record_;
    done_ += '\n';
    record_.clear();
    pos_ = 0;
  }

  void put(const std::string& text) {
    // Skipped columns turn into blanks when something is written behind them, so a trailing 5X
    // adds nothing to the record.
    if (record_.size() < pos_) record_.resize(pos_, ' ');
    // After a backward tab the new text replaces the columns it covers and leaves the ones further
    // right; past the end, it extends the record.
    record_.replace(pos_, std::min(text.size(), record_.size() - pos_), text);
    pos_ += text.size();
  }

  // Writes the nodes from index first on; false when the output stops.
  bool run(const std::vector<FormatNode>& nodes, std::size_t first) {
    for (std::size_t i = first; i < nodes.size(); ++i) {
      const FormatNode& node = nodes[i];
      switch (node.type) {
        case FormatNode::Type::Literal:
          put(node.text);
          break;
        case FormatNode::Type::Data:
          for (int r = 0; r < node.count; ++r) {
            // Output stops at the first descriptor that has no value, after the literals in front
            // of it: "(I3,' km',I3)" with one value still writes " km".
            if (next_ >= values_.size()) return false;
            put(writeData(node, values_[next_++], scale_));
          }
          break;
        case FormatNode::Type::Skip:
          // Just the position moves here; put() supplies the blanks if they turn out to be needed.
          pos_ += static_cast<std::size_t>(node.count);
          break;
        case FormatNode::Type::Tab:
          pos_ = static_cast<std::size_t>(node.count) - 1;
          break;
        case FormatNode::Type::TabLeft:
          // A move to the left stops at the first column, since the unsigned position would
          // otherwise wrap.
          pos_ -= std::min(pos_, static_cast<std::size_t>(node.count));
          break;
        case FormatNode::Type::Slash:
          for (int r = 0; r < node.count; ++r) newRecord();
          break;
        case FormatNode::Type::Colon:
          // A colon ends the output early, which keeps literals behind it from being written when
          // no value is left for them.
          if (next_ >= values_.size()) return false;
          break;
        case FormatNode::Type::Scale:
          // The factor stays in force for later descriptors, also outside the group that set it,
          // until another P changes it.
          scale_ = node.count;
          break;
        case FormatNode::Type::BlankZero:
        case FormatNode::Type::BlankNull:
          break;
        case FormatNode::Type::Group:
          for (int r = 0; r < node.count; ++r) {
            if (!run(node.children, 0)) return false;
          }
          break;
      }
    }
    return true;
  }

  const std::vector<FormatArg>& values_;
  std::size_t next_ = 0;
  std::string done_;
  std::string record_;
  std::size_t pos_ = 0;
  int scale_ = 0;
};

}  // namespace

std::string formatRecord(const std::string& format, const std::vector<FormatArg>& values) {
  const std::shared_ptr<const ParsedFormat> parsed = parsedFormat(format);
  // A format that does not parse still shows the values, in free form, so no output is lost.
  if (!parsed->valid) return freeFormat(values);
  return RecordWriter(values).run(*parsed);
}

void printFormatted(const std::string& format, const std::vector<FormatArg>& values) {
  const std::string text = formatRecord(format, values);
  // An open record has no line end to push it out, so it is flushed to make a prompt visible
  // before input is read. A refused format has keepOpen false and prints as a full line.
  if (parsedFormat(format)->keepOpen) {
    console() << text << std::flush;
  } else {
    printLine(text);
  }
}

// ====================================================== value conversion

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool equalsUpper(const std::string& text, const char* word) {
  std::string upper;
  for (char c : text) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper == word;
}

// An optionally signed decimal integer, nothing else.
bool parseInteger(const std::string& text, long long& out) {
  if (text.empty()) return false;
  const char* begin = text.data();
  const char* end = begin + text.size();
  // from_chars does not take a leading '+', so it is stepped over here.
  if (*begin == '+') ++begin;
  if (begin == end || (*begin == '-' && begin + 1 == end)) return false;
  const auto result = std::from_chars(begin, end, out);
  // The conversion must use the whole text, so "12.0" and "12a" are refused, as is a number too
  // large for long long.
  return result.ec == std::errc() && result.ptr == end;
}

// A real: [sign] digits [. digits] [exponent], the exponent being a letter
// E, D or Q (either case) with an optionally signed integer, or a signed
// integer alone. Without a point the mantissa takes impliedDecimals; without
// an exponent the scale factor divides by 10^scale. Inf, Infinity and NaN too.
bool parseReal(const std::string& text, int impliedDecimals, int scale, double& out) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  bool negative = false;
  // The sign is taken off first and put back at the end, so that the words and the digits below
  // are handled without it, and "-0" gives negative zero.
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::string rest = text.substr(i);
  if (equalsUpper(rest, "INF") || equalsUpper(rest, "INFINITY")) {
    out = negative ? -HUGE_VAL : HUGE_VAL;
    return true;
  }
  if (equalsUpper(rest, "NAN")) {
    out = std::nan("");
    return true;
  }
  // The digits are collected without the point, and pointShift remembers where it was: "12.5"
  // gives "125" and 1.
  std::string digits;
  int pointShift = 0;  // digits after the point
  bool point = false;
  for (; i < n; ++i) {
    if (isDigit(text[i])) {
      digits += text[i];
      if (point) ++pointShift;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits.empty()) return false;
  long long exponent = 0;
  bool hasExponent = false;
  if (i < n) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    // The letter may be missing when a signed integer follows the mantissa, so "1.5+3" reads as
    // 1500.
    if (c == 'E' || c == 'D' || c == 'Q') ++i;
    if (i >= n || !parseInteger(text.substr(i), exponent)) return false;
    if (c != 'E' && c != 'D' && c != 'Q' && text[i] != '+' && text[i] != '-') return false;
    hasExponent = true;
    // Far outside the range of a double already, so the limit does not change the outcome for
    // ordinary mantissas and keeps the sums below small.
    if (exponent > 100000 || exponent < -100000) exponent = exponent > 0 ? 100000 : -100000;
  }
  // A written point overrides the implied decimals. "12345" with three implied decimals becomes
  // 12345e-3, or 12.345, while "12.5E2" becomes 125e1, or 1250.
  long long total = exponent - (point ? pointShift : impliedDecimals);
  // An explicit exponent switches the scale factor off. With scale 2, "50." reads as 0.5 but
  // "50.E0" as 50.
  if (!hasExponent) total -= scale;
  // Digits and one combined exponent go through a single conversion, so the value is rounded once.
  // Dividing afterwards by a power of ten could round a second time.
  const std::string normal = digits + "e" + std::to_string(total);
  double value = 0.0;
  const auto result = std::from_chars(normal.data(), normal.data() + normal.size(), value);
  // The error code does not tell overflow from underflow, so the sign of the exponent decides:
  // "1E400" is refused and "1E-400" gives 0.
  if (result.ec == std::errc::result_out_of_range) {
    // Underflow reads as zero; overflow is not a value.
    if (digits.find_first_not_of('0') != std::string::npos && total > 0) return false;
    value = 0.0;
  } else if (result.ec != std::errc()) {
    return false;
  }
  out = negative ? -value : value;
  return true;
}

bool parseLogical(const std::string& text, bool& out) {
  // A leading point is optional and the first letter decides, so "T", ".TRUE." and "true" all read
  // as true; whatever follows that letter is not looked at.
  std::size_t i = 0;
  if (i < text.size() && text[i] == '.') ++i;
  if (i >= text.size()) return false;
  const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
  if (c != 'T' && c != 'F') return false;
  out = c == 'T';
  return true;
}

bool storeInteger(const InputTarget& target, long long value) {
  if (target.kind() == InputTarget::Kind::Int) {
    // The range is checked before narrowing, so 3000000000 into a 32-bit int is refused and the
    // target keeps its value. Any kind other than Int is written as long long, so callers pass Int
    // and Long targets.
    if (value < INT_MIN || value > INT_MAX) return false;
    *static_cast<int*>(target.pointer()) = static_cast<int>(value);
  } else {
    *static_cast<long long*>(target.pointer()) = value;
  }
  return true;
}

}  // namespace

// ================================================================ readers

bool readTextLine(std::istream& in, std::string& line) {
  // A last line without a line end still succeeds; failure means that no character was left to
  // take.
  if (!std::getline(in, line)) {
    line.clear();
    return false;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// Holds the current line and the place within it, and pulls further lines from the stream as items
// need them. nextItem() splits off one item, assign() converts it, and read() matches items to
// targets. Between reads haveLine is false, so a new read begins on a new line.
struct ListReader::Impl {
  // Backs the reader when it was made from a text; in then points here. Otherwise in points to a
  // stream that the caller owns.
  std::istringstream own;
  std::istream* in = nullptr;
  std::string line;
  std::size_t pos = 0;
  bool haveLine = false;  // a line is being read; false: the next read starts a new one

  enum class ItemKind { Value, Null, Slash, End };
  struct Item {
    // End is the default, so nextItem() can return an untouched item when the input runs out.
    ItemKind kind = ItemKind::End;
    std::string text;
    bool quoted = false;
    long repeat = 1;
  };

  bool nextLine() {
    haveLine = readTextLine(*in, line);
    pos = 0;
    return haveLine;
  }

  static bool isBlank(char c) { return c == ' ' || c == '\t'; }
  // A slash also ends a value, so "1/2" gives 1 and then the end of the read.
  static bool isSeparator(char c) { return isBlank(c) || c == ',' || c == '/'; }

  // Moves to the next character that is not a blank, across lines.
  bool skipBlanks() {
    for (;;) {
      // Running off a line leads to the next one, which is how a list continues over several lines
      // and how blank lines are passed over.
      if (haveLine) {
        while (pos < line.size() && isBlank(line[pos])) ++pos;
        if (pos < line.size()) return true;
      }
      if (!nextLine()) return false;
    }
  }

  // After a value: blanks and at most one comma belong to its separator.
  void skipSeparator() {
    while (pos < line.size() && isBlank(line[pos])) ++pos;
    // Taking one comma and no more is what makes "1,,3" hold an empty item: the second comma is
    // left for nextItem(), which reports it as Null.
    if (pos < line.size() && line[pos] == ',') ++pos;
  }

  std::string quoted() {
    const char quote = line[pos++];
    std::string text;
    for (;;) {
      if (pos >= line.size()) {  // the text goes on in the next line
        // The line end adds no character to the text. If the input ends before the closing quote,
        // what was gathered so far is returned.
        if (!nextLine()) return text;
        continue;
      }
      const char c = line[pos++];
      if (c == quote) {
        // A doubled quote inside the text stands for a single one.
        if (pos < line.size() && line[pos] == quote) {
          text += quote;
          ++pos;
          continue;
        }
        return text;
      }
      text += c;
    }
  }

  Item nextItem() {
    Item item;
    if (!skipBlanks()) return item;
    char c = line[pos];
    // A comma found where a value should start marks an omitted value, whose target is left as it
    // is.
    if (c == ',') {
      ++pos;
      item.kind = ItemKind::Null;
      return item;
    }
    // The slash is not consumed; read() stops on it and drops the line, so it is not seen again.
    if (c == '/') {
      item.kind = ItemKind::Slash;
      return item;
    }
    // r*value or r*: a repeat count.
    std::size_t end = pos;
    while (end < line.size() && isDigit(line[end])) ++end;
    // Digits count as a repeat if a '*' follows directly. Otherwise pos has not moved and they are
    // read as the start of an ordinary value.
    if (end > pos && end < line.size() && line[end] == '*') {
      long repeat = 0;
      std::from_chars(line.data() + pos, line.data() + end, repeat);
      // from_chars leaves repeat at 0 when the count is too large for a long, so that case lands
      // here together with 0*.
      if (repeat <= 0) {
        item.kind = ItemKind::Value;
        item.text = "*";  // not a value of any kind
        pos = end + 1;
        return item;
      }
      item.repeat = repeat;
      pos = end + 1;
      // A count with no value behind it skips that many targets: "2*,5" leaves two unchanged and
      // gives 5 to the third.
      if (pos >= line.size() || isSeparator(line[pos])) {
        item.kind = ItemKind::Null;
        skipSeparator();
        return item;
      }
      c = line[pos];
    }
    item.kind = ItemKind::Value;
    if (c == '\'' || c == '"') {
      item.text = quoted();
      item.quoted = true;
    } else {
      const std::size_t start = pos;
      while (pos < line.size() && !isSeparator(line[pos])) ++pos;
      item.text = line.substr(start, pos - start);
    }
    skipSeparator();
    return item;
  }

  static bool assign(const InputTarget& target, const Item& item) {
    switch (target.kind()) {
      case InputTarget::Kind::Int:
      case InputTarget::Kind::Long: {
        long long value = 0;
        // A quoted item fits a Text target and no other kind, so '5' in quotes is not a number. An
        // integer target also refuses "5.0".
        return !item.quoted && parseInteger(item.text, value) && storeInteger(target, value);
      }
      case InputTarget::Kind::Real: {
        double value = 0.0;
        // Free-format input has no descriptor, so there are no implied decimals and no scale
        // factor.
        if (item.quoted || !parseReal(item.text, 0, 0, value)) return false;
        *static_cast<double*>(target.pointer()) = value;
        return true;
      }
      case InputTarget::Kind::Text:
        *static_cast<std::string*>(target.pointer()) = item.text;
        return true;
      case InputTarget::Kind::Logical: {
        bool value = false;
        if (item.quoted || !parseLogical(item.text, value)) return false;
        *static_cast<bool*>(target.pointer()) = value;
        return true;
      }
    }
    return false;
  }

  template <typename Targets>
  ReadStatus read(const Targets& targets) {
    // A read without targets still uses up one line, which makes it a way to skip a line.
    if (targets.size() == 0) {
      const bool ok = haveLine || nextLine();
      haveLine = false;
      return ok ? ReadStatus::Ok : ReadStatus::EndOfFile;
    }
    ReadStatus status = ReadStatus::Ok;
    Item pending;
    long pendingCount = 0;
    for (const InputTarget& target : targets) {
      Item item;
      // For "3*1.5" the item serves the current target and pendingCount is set to 2, so the next
      // two targets take the stored copy without touching the input.
      if (pendingCount > 0) {
        item = pending;
        --pendingCount;
      } else {
        item = nextItem();
        if (item.repeat > 1) {
          pending = item;
          pendingCount = item.repeat - 1;
        }
      }
      // Targets filled before the input ended keep their new values; the same holds when a later
      // value is bad.
      if (item.kind == ItemKind::End) {
        status = ReadStatus::EndOfFile;
        break;
      }
      // The read ends with Ok, and this target and those after it keep their old values.
      if (item.kind == ItemKind::Slash) break;
      if (item.kind == ItemKind::Null) continue;
      if (!assign(target, item)) {
        status = ReadStatus::BadValue;
        break;
      }
    }
    // Repeats not yet used go as well, since pending is local to this call.
    haveLine = false;  // the rest of the last line is dropped
    return status;
  }
};

// The stream is borrowed and must outlive the reader. It can be read directly between reads,
// because the reader takes whole lines and looks no further ahead.
ListReader::ListReader(std::istream& in) : impl_(new Impl) { impl_->in = &in; }

// The text is copied into the reader's own stream, so the argument may be a temporary.
ListReader::ListReader(const std::string& text) : impl_(new Impl) {
  impl_->own.str(text);
  impl_->in = &impl_->own;
}

ListReader::~ListReader() { delete impl_; }

ReadStatus ListReader::read(std::initializer_list<InputTarget> targets) { return impl_->read(targets); }

ReadStatus ListReader::read(const std::vector<InputTarget>& targets) { return impl_->read(targets); }

// The size on entry sets how many numbers are read; values is not resized. An empty vector takes
// one line, like a read without targets.
ReadStatus ListReader::readArray(std::vector<double>& values) {
  std::vector<InputTarget> targets;
  targets.reserve(values.size());
  for (double& value : values) targets.emplace_back(value);
  return impl_->read(targets);
}

bool ListReader::skipLine() {
  std::string discarded;
  // Forces the next read onto a fresh line.
  impl_->haveLine = false;
  return readTextLine(*impl_->in, discarded);
}

// ====================================================== fixed-column read

namespace {

// The reading counterpart of RecordWriter: it walks the same nodes over one record, with pos_ as
// the column and next_ as the target to fill. The record is held by reference and must outlive the
// reader, while the targets are copied.
class RecordReader {
 public:
  RecordReader(const std::string& record, const InputTarget* first, const InputTarget* last)
      : record_(record), targets_(first, last) {}

  ReadStatus run(const ParsedFormat& format) {
    // A false result is not always an error: status_ is still Ok when the walk stopped because the
    // targets were used up.
    if (!run(format.items, 0)) return status_;
    // Targets left over would need the next record, and there is only one.
    return next_ < targets_.size() && format.hasData ? ReadStatus::EndOfFile : ReadStatus::Ok;
  }

 private:
  // The field of width columns at the current position, blank-padded.
  std::string field(int width) {
    std::string text;
    // Columns past the end of the record read as blanks: the record "12" through I5 gives "12   ".
    // The position still moves by the full width, so the fields after it are blank too.
    if (pos_ < record_.size()) text = record_.substr(pos_, static_cast<std::size_t>(width));
    text.resize(static_cast<std::size_t>(width), ' ');
    pos_ += static_cast<std::size_t>(width);
    return text;
  }

  // The field with leading blanks removed and the other blanks ignored (or
  // read as zeros under BZ); empty for a blank field.
  std::string numeric(const std::string& raw) const {
    std::string out;
    bool started = false;
    for (char c : raw) {
      if (c == ' ' || c == '\t') {
        // Under BZ a blank after the first character counts as 0, also at the end and in the
        // padding of a short record: "1 2 " reads as 1020, but as 12 without BZ.
        if (started && blankZero_) out += '0';
        continue;
      }
      started = true;
      out += c;
    }
    return out;
  }

  bool readData(const FormatNode& node, const InputTarget& target) {
    const std::string& name = node.text;
    // Numeric and logical fields need a width to know where they end; A is the exception and takes
    // the rest of the record.
    if (node.width < 0 && name != "A") return false;
    if (name == "A") {
      std::string text;
      if (node.width < 0) {
        text = pos_ < record_.size() ? record_.substr(pos_) : std::string();
        // max keeps the position from moving backwards when it already lies beyond the record's
        // end.
        pos_ = std::max(pos_, record_.size());
      } else {
        text = field(node.width);
      }
      if (target.kind() != InputTarget::Kind::Text) return false;
      const auto end = text.find_last_not_of(' ');
      // find_last_not_of gives npos for a blank field, which then becomes an empty text.
      text.erase(end == std::string::npos ? 0 : end + 1);
      *static_cast<std::string*>(target.pointer()) = text;
      return true;
    }
    const std::string raw = field(node.width);
    if (name == "L") {
      bool value = false;
      const auto begin = raw.find_first_not_of(' ');
      // A blank logical field is a bad value, unlike a blank number, which reads as 0.
      if (target.kind() != InputTarget::Kind::Logical || begin == std::string::npos ||
          !parseLogical(raw.substr(begin), value)) {
        return false;
      }
      *static_cast<bool*>(target.pointer()) = value;
      return true;
    }
    const std::string text = numeric(raw);
    switch (target.kind()) {
      case InputTarget::Kind::Int:
      case InputTarget::Kind::Long: {
        if (name != "I" && name != "G") return false;
        long long value = 0;
        // A blank field skips the conversion and stores 0, so a blank column cannot be told from a
        // written zero by the value alone.
        if (!text.empty() && !parseInteger(text, value)) return false;
        return storeInteger(target, value);
      }
      case InputTarget::Kind::Real: {
        double value = 0.0;
        const int decimals = name == "I" ? 0 : std::max(node.decimals, 0);
        const bool blank = text.empty() || text == "+" || text == "-";  // a lone sign reads as 0
        if (!blank && !parseReal(text, decimals, name == "I" ? 0 : scale_, value)) return false;
        // parseReal would accept "12.5", "1E3" or "INF", which an integer field must not hold.
        if (name == "I" && text.find_first_not_of("+-0123456789") != std::string::npos) return false;
        *static_cast<double*>(target.pointer()) = value;
        return true;
      }
      case InputTarget::Kind::Text: {
        // A text target takes the field as it stands, leading blanks included, and not the form
        // with its blanks removed.
        const auto end = raw.find_last_not_of(' ');
        *static_cast<std::string*>(target.pointer()) = raw.substr(0, end == std::string::npos ? 0 : end + 1);
        return true;
      }
      case InputTarget::Kind::Logical:
        return false;
    }
    return false;
  }

  bool run(const std::vector<FormatNode>& nodes, std::size_t first) {
    for (std::size_t i = first; i < nodes.size(); ++i) {
      const FormatNode& node = nodes[i];
      switch (node.type) {
        case FormatNode::Type::Literal:
          // The columns under a literal are skipped without comparing them with its text.
          pos_ += node.text.size();
          break;
        case FormatNode::Type::Data:
          for (int r = 0; r < node.count; ++r) {
            // Tested before exhausted_, so a read whose targets are all filled succeeds even if a
            // '/' came before this descriptor.
            if (next_ >= targets_.size()) return false;
            if (exhausted_) {
              status_ = ReadStatus::EndOfFile;
              return false;
            }
            if (!readData(node, targets_[next_++])) {
              status_ = ReadStatus::BadValue;
              return false;
            }
          }
          break;
        case FormatNode::Type::Skip:
          pos_ += static_cast<std::size_t>(node.count);
          break;
        case FormatNode::Type::Tab:
          // T may move back, which lets the same columns be read again for another target.
          pos_ = static_cast<std::size_t>(node.count) - 1;
          break;
        case FormatNode::Type::TabLeft:
          pos_ -= std::min(pos_, static_cast<std::size_t>(node.count));
          break;
        case FormatNode::Type::Slash:
          exhausted_ = true;  // a single record has no next one
          break;
        case FormatNode::Type::Colon:
          if (next_ >= targets_.size()) return false;
          break;
        case FormatNode::Type::Scale:
          scale_ = node.count;
          break;
        case FormatNode::Type::BlankZero:
          blankZero_ = true;
          break;
        case FormatNode::Type::BlankNull:
          blankZero_ = false;
          break;
        case FormatNode::Type::Group:
          // Position, scale factor and blank handling are not reset between repeats, so a change
          // made inside a group lasts.
          for (int r = 0; r < node.count; ++r) {
            if (!run(node.children, 0)) return false;
          }
          break;
      }
    }
    return true;
  }

  const std::string& record_;
  std::vector<InputTarget> targets_;
  std::size_t next_ = 0;
  std::size_t pos_ = 0;
  int scale_ = 0;
  bool blankZero_ = false;
  bool exhausted_ = false;
  ReadStatus status_ = ReadStatus::Ok;
};

}  // namespace

ReadStatus readFormatted(const std::string& record, const std::string& format,
                         std::initializer_list<InputTarget> targets) {
  const std::shared_ptr<const ParsedFormat> parsed = parsedFormat(format);
  // Returned before any target is touched.
  if (!parsed->valid) return ReadStatus::BadValue;
  return RecordReader(record, targets.begin(), targets.end()).run(*parsed);
}

// ------------------------------------------------------- resolved layouts

namespace {

// One data item of a record: its columns and descriptor.
struct LayoutField {
  std::size_t first = 0;
  std::size_t width = 0;
  bool integerDescriptor = false;  // I
  bool realDescriptor = false;     // F, E, ES, EN, D, G
};

// Items resolved at most, and the column beyond which none is: what lies
// further is left to the general reader.
constexpr std::size_t kMaxLayoutFields = 256;
constexpr std::size_t kMaxLayoutColumn = 1 << 16;

// Walks the format once as a single record is read; false when the columns
// of an item depend on more than the format (backward tabs, records,
// scale factors, blank-as-zero, text and logical items). Stops, keeping what
// it has, at the limits above.
bool resolveFields(const std::vector<FormatNode>& nodes, std::size_t& pos,
                   std::vector<LayoutField>& fields) {
  for (const FormatNode& node : nodes) {
    // Returning true keeps the fields found so far as a usable front part; a read that needs more
    // targets than these goes to the general reader.
    if (fields.size() >= kMaxLayoutFields || pos > kMaxLayoutColumn) return true;
    switch (node.type) {
      case FormatNode::Type::Literal:
        pos += node.text.size();
        break;
      case FormatNode::Type::Skip:
        pos += static_cast<std::size_t>(node.count);
        break;
      case FormatNode::Type::Tab:
        // A tab to the left would make fields overlap or run out of order. A tab to the current
        // column or further right is fine.
        if (static_cast<std::size_t>(node.count) - 1 < pos) return false;
        pos = static_cast<std::size_t>(node.count) - 1;
        break;
      // Ignoring blanks is already the way numbers are read at the start, so BN changes nothing
      // here.
      case FormatNode::Type::BlankNull:
        break;
      case FormatNode::Type::Data: {
        const std::string& name = node.text;
        const bool integer = name == "I";
        const bool real = name == "F" || name == "E" || name == "ES" || name == "EN" ||
                          name == "D" || name == "G";
        // Text and logical items, and numbers without a width, make the whole layout unresolved,
        // not just the one field.
        if ((!integer && !real) || node.width < 0) return false;
        for (int r = 0; r < node.count; ++r) {
          if (fields.size() >= kMaxLayoutFields || pos > kMaxLayoutColumn) return true;
          fields.push_back({pos, static_cast<std::size_t>(node.width), integer, real});
          pos += static_cast<std::size_t>(node.width);
        }
        break;
      }
      case FormatNode::Type::Group:
        for (int r = 0; r < node.count; ++r) {
          // Checked for each repeat as well, so that a large count of an empty group or a long
          // skip does not keep the loop running past the limits.
          if (fields.size() >= kMaxLayoutFields || pos > kMaxLayoutColumn) return true;
          if (!resolveFields(node.children, pos, fields)) return false;
        }
        break;
      // Covers the backward tab, slash, colon, scale factor and BZ, whose effects a fixed list of
      // columns cannot express.
      default:
        return false;
    }
  }
  return true;
}

// The fast conversions of a field without its leading blanks (trailing
// blanks allowed); false sends the record to the general reader.
inline bool blankTail(const char* at, const char* end) {
  while (at < end && *at == ' ') ++at;
  return at == end;
}

inline unsigned digitValue(char c) {
  // Characters below '0' wrap to large unsigned values, so the single test <= 9 accepts the digits
  // and nothing else.
  return static_cast<unsigned>(static_cast<unsigned char>(c)) - '0';
}

bool fastInteger(std::string_view text, long long& value) {
  const char* at = text.data();
  const char* end = at + text.size();
  // A blank field arrives here empty and reads as 0, as in the general reader.
  if (at == end) {
    value = 0;
    return true;
  }
  const bool negative = *at == '-';
  if (negative || *at == '+') ++at;
  // Failing here is not an error: it leaves the field to the general reader, which settles longer
  // numbers by its own range check.
  if (at == end || end - at > 18) return false;  // 18 characters cannot overflow
  long long magnitude = 0;
  unsigned digit = 0;
  const char* first = at;
  while (at < end && (digit = digitValue(*at)) <= 9) {
    magnitude = magnitude * 10 + digit;
    ++at;
  }
  // Something other than blanks behind the digits, as in "1 2", goes to the general reader, which
  // joins such digits to 12.
  if (at == first || !blankTail(at, end)) return false;
  value = negative ? -magnitude : magnitude;
  return true;
}

// Powers of ten that a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Takes a real that contains a point; a number without one depends on the implied decimals, so it
// is left to the general reader. The value is stored on success and otherwise left alone.
bool fastReal(std::string_view text, double& value) {
  const std::size_t n = text.size();
  if (n == 0) {
    value = 0.0;
    return true;
  }
  const char* at = text.data();
  const char* end = at + n;
  const bool negative = *at == '-';
  if (negative || *at == '+') ++at;
  // [sign] digits . digits, at most 15 digits in all: the digits make an
  // exact integer and the power of ten is exact, so one division rounds the
  // decimal value correctly (as the general reader does).
  const char* first = at;
  // A long field can wrap this unsigned number, but then the count exceeds 15 and the result is
  // not used.
  unsigned long long digits = 0;
  unsigned digit = 0;
  while (at < end && (digit = digitValue(*at)) <= 9) {
    digits = digits * 10 + digit;
    ++at;
  }
  const std::ptrdiff_t wholeDigits = at - first;
  std::ptrdiff_t decimals = -1;
  if (at < end && *at == '.') {
    const char* fraction = ++at;
    while (at < end && (digit = digitValue(*at)) <= 9) {
      digits = digits * 10 + digit;
      ++at;
    }
    decimals = at - fraction;
  }
  const std::ptrdiff_t count = wholeDigits + (decimals > 0 ? decimals : 0);
  // "-12.345" gives digits 12345 and decimals 3, so 12345 is divided by 1000 and then negated. Up
  // to 15 digits stay below 2^53, and the index stays within the table, which reaches 22.
  if (decimals >= 0 && count > 0 && count <= 15 && blankTail(at, end)) {
    const double magnitude = static_cast<double>(digits) / kExactPowersOfTen[decimals];
    value = negative ? -magnitude : magnitude;
    return true;
  }
  // An exponent or more digits: the standard conversion, when it takes the
  // whole field (D exponents, blanks inside, INF and NAN keep the general
  // reader's rules).
  if (decimals < 0 || count == 0) return false;
  while (end > at && end[-1] == ' ') --end;
  // The scan starts over behind the sign, because from_chars does not take a leading '+' and the
  // sign is applied at the end.
  const char* begin = text.data() + (negative || text[0] == '+' ? 1 : 0);
  // A second sign would otherwise slip through, since from_chars accepts a '-'.
  if (*begin == '+' || *begin == '-') return false;
  for (const char* c = begin; c != end; ++c) {
    if (!isDigit(*c) && *c != '.' && *c != 'E' && *c != 'e' && *c != '+' && *c != '-') {
      return false;
    }
  }
  double magnitude = 0.0;
  const auto result = std::from_chars(begin, end, magnitude);
  // Values out of range stop here too, so the general reader decides between reading 0 for
  // underflow and refusing overflow.
  if (result.ec != std::errc() || result.ptr != end) return false;
  value = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace

struct RecordLayout::Impl {
  // Shared with the format cache and kept for reads that need the general reader.
  std::shared_ptr<const ParsedFormat> parsed;
  std::vector<LayoutField> fields;
};

RecordLayout::RecordLayout(const std::string& format) : impl_(std::make_unique<Impl>()) {
  impl_->parsed = parsedFormat(format);
  std::size_t pos = 0;
  if (!impl_->parsed->valid || !resolveFields(impl_->parsed->items, pos, impl_->fields)) {
    // A failed walk may have added fields before it stopped. They are removed so that an empty
    // list means that the columns are not known.
    impl_->fields.clear();
  }
}

RecordLayout::~RecordLayout() = default;

bool RecordLayout::valid() const {
  return impl_->parsed->valid;
}

std::size_t RecordLayout::fieldCount() const {
  return impl_->fields.size();
}

std::string_view RecordLayout::fieldText(std::string_view record, std::size_t k) const {
  if (k >= impl_->fields.size()) return {};
  const LayoutField& field = impl_->fields[k];
  // An item that starts past the record's end gives an empty view; substr shortens one that starts
  // inside and runs over. The view points into the caller's record and is valid as long as that
  // is.
  if (field.first >= record.size()) return {};
  return record.substr(field.first, field.width);
}

std::size_t RecordLayout::fieldEnd(std::size_t k) const {
  // An unknown item gives 0, which a known item gives just when it has no width and starts at
  // column 0.
  if (k >= impl_->fields.size()) return 0;
  return impl_->fields[k].first + impl_->fields[k].width;
}

ReadStatus RecordLayout::read(std::string_view record, std::initializer_list<InputTarget> targets,
                              unsigned* blankFields) const {
  const Impl& impl = *impl_;
  if (!impl.parsed->valid) return ReadStatus::BadValue;
  // Each field is converted and stored at once; the first one that needs
  // the general reader hands the whole record to it, which stores the same
  // values for the fields before (it takes everything the fast path takes).
  bool fast = targets.size() <= impl.fields.size();
  unsigned blanks = 0;
  std::size_t k = 0;
  const char* const base = record.data();
  const std::size_t size = record.size();
  for (const InputTarget* target = targets.begin(); fast && target != targets.end();
       ++target, ++k) {
    const LayoutField& field = impl.fields[k];
    // The field without its leading and trailing blanks; a blank field is empty.
    const char* at = base + (field.first < size ? field.first : size);
    // Both ends are held within the record, so a short record gives a shortened or empty field and
    // no pointer leaves its text.
    const char* end =
        base +
        (field.first < size ? field.first + std::min(field.width, size - field.first) : size);
    while (at < end && *at == ' ') ++at;
    while (end > at && end[-1] == ' ') --end;
    const std::string_view text(at, static_cast<std::size_t>(end - at));
    if (at == end) blanks |= 1u << (k & 31);
    switch (target->kind()) {
      case InputTarget::Kind::Int: {
        long long value = 0;
        // The integer is converted in the wide type and checked before narrowing; a value outside
        // int goes to the general reader, which reports it as BadValue.
        fast = field.integerDescriptor && fastInteger(text, value) && value >= INT_MIN &&
               value <= INT_MAX;
        if (fast) *static_cast<int*>(target->pointer()) = static_cast<int>(value);
        break;
      }
      case InputTarget::Kind::Long:
        // The conversion can write straight into the target because it stores its result just when
        // it succeeds.
        fast = field.integerDescriptor &&
               fastInteger(text, *static_cast<long long*>(target->pointer()));
        break;
      case InputTarget::Kind::Real:
        fast = field.realDescriptor && fastReal(text, *static_cast<double*>(target->pointer()));
        break;
      default:
        // Text and logical targets go to the general reader whatever their column holds.
        fast = false;
    }
  }
  if (!fast) {
    if (blankFields != nullptr) {
      // The loop above may have stopped partway, so the bits are worked out again from the
      // columns. Tabs count as blank here, as they do in the general reader.
      blanks = 0;
      for (k = 0; k < targets.size() && k < 32; ++k) {
        const std::string_view text = fieldText(record, k);
        if (text.find_first_not_of(" \t") == std::string_view::npos) blanks |= 1u << k;
      }
      *blankFields = blanks;
    }
    // RecordReader keeps a reference to the string; the temporary lives until the end of this
    // statement, so it covers the whole run.
    return RecordReader(std::string(record), targets.begin(), targets.end()).run(*impl.parsed);
  }
  if (blankFields != nullptr) *blankFields = blanks;
  return ReadStatus::Ok;
}

}  // namespace astro

// core/runtime_format.cpp
#include "core/runtime_format.h"

#include <cctype>
#include <cmath>
#include <map>
#include <mutex>
#include <ostream>

#include "core/edit_descriptors.h"

namespace astro {

namespace {

// Turns format texts into node lists and writes values through them. parsedFormat looks a text up
// in a locked cache and runs the parser only when it is absent; formatRecord then hands the nodes
// to a writer, which walkFormat calls back for each value, literal and record end. The parser
// reads by recursive descent, with parseList and parseItem calling each other for groups and
// sharing one position in the text. A refused format comes back as a default ParsedFormat, and its
// values are written in free form instead.
class FormatParser {
 public:
  explicit FormatParser(const std::string& text) : text_(text) {}

  ParsedFormat parse() {
    ParsedFormat out;
    skipBlanks();
    bool ok = true;
    // An opening parenthesis at the start is taken as the outer one and has to close at the very
    // end of the text: "(I5),F8.2" is refused, while "I5,F8.2" is accepted.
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
    // The outer parentheses are already consumed, so the groups seen here are the top-level ones;
    // the last one found wins, and without one the index stays 0, the whole format.
    for (std::size_t i = 0; i < out.items.size(); ++i) {
      if (out.items[i].type == FormatNode::Type::Group) out.reversion = i;
    }
    out.hasData = hasData(out.items);
    out.keepOpen = keepOpen_;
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
    // Adds up the cost recursively, a group counting as its content times its repeat. For
    // 1000(1000X) the inner cost is 1000 columns and the total 1000000, which is still accepted.
    long long total = 0;
    for (const FormatNode& node : nodes) {
      long long each = 1;
      switch (node.type) {
        case FormatNode::Type::Literal:
          each = std::max<long long>(static_cast<long long>(node.text.size()), 1);
          break;
        case FormatNode::Type::Skip:
        case FormatNode::Type::Tab:
          each = std::max(node.count, 1);
          break;
        case FormatNode::Type::Group:
          each = workOf(node.children);
          break;
        default:
          break;
      }
      const long long repeat = (node.type == FormatNode::Type::Data || node.type == FormatNode::Type::Slash ||
                                node.type == FormatNode::Type::Group)
                                   ? std::max(node.count, 1)
                                   : 1;
      // Dividing the limit instead of multiplying first keeps the product from overflowing; the
      // early return below does the same for the sum.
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
    // Blanks are skipped between digits as well as before them, so "1 2X" reads as 12X.
    if (!peekDigit()) return -1;
    long value = 0;
    while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
      value = value * 10 + (text_[pos_] - '0');
      // Holds the value at 1000001 so that a long run of digits cannot overflow, while the
      // remaining digits are still consumed.
      if (value > 1000000) value = 1000001;
      ++pos_;
      skipBlanks();
    }
    return static_cast<int>(value);
  }

  // Reads items until the list ends. A closed list has to end at its ')' and an open one at the
  // end of the text; meeting the other end is a failure. Commas are skipped in any number,
  // including none, so "1PE12.4" reads as a scale factor followed by a descriptor.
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

  // Appends at most one node and moves the position forward on success, which is what lets the
  // loop in parseList end. On failure the position is left where it was, since the whole parse is
  // then abandoned.
  bool parseItem(std::vector<FormatNode>& items) {
    FormatNode node;
    char c = peekUpper();
    if (c == '\'' || c == '"') {
      node.type = FormatNode::Type::Literal;
      ++pos_;
      for (;;) {
        if (pos_ >= text_.size()) return false;
        // A doubled quote stands for one quote character: 'it''s' gives it's. The other kind of
        // quote is plain text inside the literal.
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
    // A zero repeat count is refused except before P, where 0P sets the scale factor back to zero.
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
    // An absent count becomes 1 here, but repeat itself stays -1, so the checks below can still
    // tell whether a number was written.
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
    if (c == 'H' && repeat > 0) {  // Hollerith literal nH...
      ++pos_;
      // The count takes raw characters, blanks and parentheses included: 3Ha b gives the text "a
      // b". The length is checked first because substr would silently return a shorter text.
      if (pos_ + static_cast<std::size_t>(repeat) > text_.size()) return false;
      node.type = FormatNode::Type::Literal;
      node.text = text_.substr(pos_, static_cast<std::size_t>(repeat));
      node.count = 1;
      pos_ += static_cast<std::size_t>(repeat);
      items.push_back(node);
      return true;
    }
    if (c == 'X') {
      ++pos_;
      node.type = FormatNode::Type::Skip;
      items.push_back(node);
      return true;
    }
    if (!std::isalpha(static_cast<unsigned char>(c))) return false;
    ++pos_;
    const char next = peekUpper();
    std::string name(1, c);
    if ((c == 'E' && (next == 'S' || next == 'N')) || (c == 'T' && (next == 'L' || next == 'R')) ||
        (c == 'B' && (next == 'N' || next == 'Z')) || (c == 'S' && (next == 'P' || next == 'S'))) {
      name += next;
      ++pos_;
    }
    if (name == "T" || name == "TL" || name == "TR") {
      // Tabs carry their number after the name, so a number in front is refused. T counts columns
      // from 1 and cannot be 0, as walkFormat subtracts 1 from it; TL and TR may be 0. TR becomes
      // a Skip node, the same as nX.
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
    node.width = number();
    if (peekUpper() == '.') {
      ++pos_;
      node.decimals = number();
      if (node.decimals < 0) return false;
      const char e = peekUpper();
      if (e == 'E' && (name == "E" || name == "ES" || name == "EN" || name == "D" || name == "G")) {
        // An E after the decimals belongs to this descriptor only if a digit follows: E12.4E3 asks
        // for 3 exponent digits. In E10.3ES12.4 the position goes back to the E, which then starts
        // the next item.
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

  // Held by reference, so the text has to outlive the parser; parsedFormat uses the parser within
  // a single expression.
  const std::string& text_;
  std::size_t pos_ = 0;
  bool keepOpen_ = false;
};

// The mutex guards the map only. The parsed formats are const and shared, so callers read them
// without the lock.
struct FormatCache {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<const ParsedFormat>> formats;
};

FormatCache& formatCache() {
  static FormatCache cache;
  return cache;
}

}  // namespace

std::shared_ptr<const ParsedFormat> parsedFormat(const std::string& text) {
  FormatCache& cache = formatCache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  auto found = cache.formats.find(text);
  if (found != cache.formats.end()) return found->second;
  // The cache is emptied as a whole when it is full. Pointers handed out earlier stay valid,
  // because each one shares ownership of its format.
  if (cache.formats.size() >= 1024) cache.formats.clear();  // formats built at run time
  // Refused formats are stored too, so a bad text is parsed once and not at every call while it
  // stays in the cache.
  auto parsed = std::make_shared<const ParsedFormat>(FormatParser(text).parse());
  cache.formats.emplace(text, parsed);
  return parsed;
}

namespace {

double asReal(const FormatArg& arg) {
  return arg.kind() == FormatArg::Kind::Integer ? static_cast<double>(arg.integer()) : arg.real();
}

// One value through one data descriptor. A value of another kind than the
// descriptor is converted where that is meaningful (an integer through F, a
// real through I is rounded); a text through a numeric descriptor fills the
// field with asterisks. A numeric descriptor without a width writes the value
// in its free form.
std::string writeData(const FormatNode& node, const FormatArg& arg, int scale) {
  // The order of the cases matters: A takes any kind of value, L and G deal with logicals, and
  // texts and logicals have all returned before the numeric part. What reaches asReal is therefore
  // an integer or a real.
  const std::string& name = node.text;
  const int w = node.width;
  const FormatArg::Kind kind = arg.kind();
  if (name == "A") {
    const std::string text = freeFormatItem(arg);
    return w < 0 ? text : formatA(text, w);
  }
  if (name == "L" || (name == "G" && kind == FormatArg::Kind::Logical)) {
    const bool value = kind == FormatArg::Kind::Logical ? arg.logical()
                       : kind == FormatArg::Kind::Integer ? arg.integer() != 0
                                                           : false;
    if (kind == FormatArg::Kind::Text || kind == FormatArg::Kind::Real) return formatAsterisks(w < 0 ? 1 : w);
    return formatL(value, w < 0 ? 1 : w);
  }
  if (kind == FormatArg::Kind::Text) {
    if (name == "G") return w < 0 ? arg.text() : formatA(arg.text(), w);
    return formatAsterisks(w < 0 ? 1 : w);
  }
  if (kind == FormatArg::Kind::Logical) return formatAsterisks(w < 0 ? 1 : w);
  if (name == "I" || (name == "G" && kind == FormatArg::Kind::Integer)) {
    long long value = arg.integer();
    if (kind == FormatArg::Kind::Real) {
      const double rounded = std::round(arg.real());
      // The negated test also catches NaN and infinity. Converting these, or a value beyond the
      // range of long long, would be undefined; 9.2e18 lies just below that range's end.
      if (!(std::fabs(rounded) < 9.2e18)) return formatAsterisks(w <= 0 ? 1 : w);
      value = static_cast<long long>(rounded);
    }
    return formatI(value, w < 0 ? 0 : w, node.decimals < 0 ? 1 : node.decimals);
  }
  const double value = asReal(arg);
  // F0 alone may omit its decimals and then gets none; any other real descriptor without decimals,
  // such as F8, falls back to the free form.
  if (w < 0 || (node.decimals < 0 && !(name == "F" && w == 0))) return freeFormatReal(value);
  const int d = node.decimals < 0 ? 0 : node.decimals;
  if (name == "F") return formatScaledF(value, w, d, scale);
  if (name == "E") return formatScaledE(value, w, d, node.exponentDigits, scale, 'E');
  if (name == "D") return formatScaledE(value, w, d, node.exponentDigits, scale, 'D');
  if (name == "ES") return formatES(value, w, d, node.exponentDigits);
  if (name == "EN") return formatEN(value, w, d, node.exponentDigits);
  return formatG(value, w, d, node.exponentDigits, scale);
}

// The writing visitor of walkFormat: records separated by '\n', the fields
// placed at the cursor's column (a tab may move back over what is written).
class RecordWriter {
 public:
  explicit RecordWriter(const std::vector<FormatArg>& values) : values_(values) {}

  // Walks the format once, then repeats the part from the reversion index, one new record each
  // time, while values are left. With "(I3,(F6.1))" and four values, the first record takes two
  // and the other two each get a record through F6.1. If the repeated part takes no value, the
  // leftover values are not written.
  std::string run(const ParsedFormat& format) {
    if (!walkFormat(format.items, 0, *this)) return finish();
    for (;;) {
      if (next_ >= values_.size() || !format.reversionHasData) return finish();
      const std::size_t before = next_;
      endRecord();
      if (!walkFormat(format.items, format.reversion, *this)) return finish();
      if (next_ == before) return finish();  // the reverted part takes no value
    }
  }

  // The visitor of walkFormat.
  FormatCursor cursor;
  bool more() const { return next_ < values_.size(); }
  bool data(const FormatNode& node) {
    // Reading without a bounds check relies on walkFormat asking more() before each call.
    const std::string text = writeData(node, values_[next_++], cursor.scale);
    literal(text);
    // The writer moves past a value itself, whereas walkFormat moves past a literal; advancing in
    // literal() would count literals twice.
    cursor.column += text.size();
    return true;
  }
  void literal(const std::string& text) {
    // Blanks are filled in only when something is written beyond the end, so a trailing 5X adds
    // nothing to the record.
    if (record_.size() < cursor.column) record_.resize(cursor.column, ' ');
    // Overwrites what is there and extends the record as needed: "xyz" at column 3 of "ABCDE"
    // replaces "DE" and gives "ABCxyz".
    record_.replace(cursor.column, std::min(text.size(), record_.size() - cursor.column), text);
  }
  void endRecord() {
    done_ += record_;
    done_ += '\n';
    record_.clear();
    // Only the column starts again; a scale factor stays in force in the records that follow, also
    // after reversion.
    cursor.column = 0;
  }

 private:
  std::string finish() { return done_ + record_; }

  const std::vector<FormatArg>& values_;
  std::size_t next_ = 0;
  std::string done_;
  std::string record_;
};

}  // namespace

std::string formatRecord(const std::string& format, const std::vector<FormatArg>& values) {
  const std::shared_ptr<const ParsedFormat> parsed = parsedFormat(format);
  if (!parsed->valid) return freeFormat(values);
  return RecordWriter(values).run(*parsed);
}

void printFormatted(const std::string& format, const std::vector<FormatArg>& values) {
  const std::string text = formatRecord(format, values);
  // A refused format has keepOpen false, so its free-form text gets a line end. The open case is
  // flushed because no line end follows the text.
  if (parsedFormat(format)->keepOpen) {
    console() << text << std::flush;
  } else {
    printLine(text);
  }
}

}  // namespace astro

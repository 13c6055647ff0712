// core/text_readers.cpp
#include "core/text_readers.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <istream>
#include <sstream>
#include <system_error>

#include "core/runtime_format.h"

namespace astro {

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
  if (*begin == '+') ++begin;
  // One sign at the most: "+-3" is no integer.
  if (begin == end || (*begin == '-' && (begin + 1 == end || begin != text.data()))) return false;
  const auto result = std::from_chars(begin, end, out);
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
    if (c == 'E' || c == 'D' || c == 'Q') ++i;
    if (i >= n || !parseInteger(text.substr(i), exponent)) return false;
    if (c != 'E' && c != 'D' && c != 'Q' && text[i] != '+' && text[i] != '-') return false;
    hasExponent = true;
    if (exponent > 100000 || exponent < -100000) exponent = exponent > 0 ? 100000 : -100000;
  }
  long long total = exponent - (point ? pointShift : impliedDecimals);
  if (!hasExponent) total -= scale;
  const std::string normal = digits + "e" + std::to_string(total);
  double value = 0.0;
  const auto result = std::from_chars(normal.data(), normal.data() + normal.size(), value);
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
  if (!std::getline(in, line)) {
    line.clear();
    return false;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

struct ListReader::Impl {
  std::istringstream own;
  std::istream* in = nullptr;
  std::string line;
  std::size_t pos = 0;
  bool haveLine = false;  // a line is being read; false: the next read starts a new one

  enum class ItemKind { Value, Null, Slash, End };
  struct Item {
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
  static bool isSeparator(char c) { return isBlank(c) || c == ',' || c == '/'; }

  // Moves to the next character that is not a blank, across lines.
  bool skipBlanks() {
    for (;;) {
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
    if (pos < line.size() && line[pos] == ',') ++pos;
  }

  std::string quoted() {
    const char quote = line[pos++];
    std::string text;
    for (;;) {
      if (pos >= line.size()) {  // the text goes on in the next line
        if (!nextLine()) return text;
        continue;
      }
      const char c = line[pos++];
      if (c == quote) {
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
    if (c == ',') {
      ++pos;
      item.kind = ItemKind::Null;
      return item;
    }
    if (c == '/') {
      item.kind = ItemKind::Slash;
      return item;
    }
    // r*value or r*: a repeat count.
    std::size_t end = pos;
    while (end < line.size() && isDigit(line[end])) ++end;
    if (end > pos && end < line.size() && line[end] == '*') {
      long repeat = 0;
      std::from_chars(line.data() + pos, line.data() + end, repeat);
      if (repeat <= 0) {
        item.kind = ItemKind::Value;
        item.text = "*";  // not a value of any kind
        pos = end + 1;
        return item;
      }
      item.repeat = repeat;
      pos = end + 1;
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
        return !item.quoted && parseInteger(item.text, value) && storeInteger(target, value);
      }
      case InputTarget::Kind::Real: {
        double value = 0.0;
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
      if (item.kind == ItemKind::End) {
        status = ReadStatus::EndOfFile;
        break;
      }
      if (item.kind == ItemKind::Slash) break;
      if (item.kind == ItemKind::Null) continue;
      if (!assign(target, item)) {
        status = ReadStatus::BadValue;
        break;
      }
    }
    haveLine = false;  // the rest of the last line is dropped
    return status;
  }
};

ListReader::ListReader(std::istream& in) : impl_(new Impl) { impl_->in = &in; }

ListReader::ListReader(const std::string& text) : impl_(new Impl) {
  impl_->own.str(text);
  impl_->in = &impl_->own;
}

ListReader::~ListReader() { delete impl_; }

ReadStatus ListReader::read(std::initializer_list<InputTarget> targets) { return impl_->read(targets); }

ReadStatus ListReader::read(const std::vector<InputTarget>& targets) { return impl_->read(targets); }

ReadStatus ListReader::readArray(std::vector<double>& values) {
  std::vector<InputTarget> targets;
  targets.reserve(values.size());
  for (double& value : values) targets.emplace_back(value);
  return impl_->read(targets);
}

bool ListReader::skipLine() {
  std::string discarded;
  impl_->haveLine = false;
  return readTextLine(*impl_->in, discarded);
}

// ====================================================== fixed-column read

namespace {

// The reading visitor of walkFormat over one record: fields taken at the
// cursor's column, a record end leaves no record to read.
class RecordReader {
 public:
  RecordReader(const std::string& record, const InputTarget* first, const InputTarget* last)
      : record_(record), targets_(first, last) {}

  ReadStatus run(const ParsedFormat& format) {
    if (!walkFormat(format.items, 0, *this)) return status_;
    // Targets left over would need the next record, and there is only one.
    return next_ < targets_.size() && format.hasData ? ReadStatus::EndOfFile : ReadStatus::Ok;
  }

  // The visitor of walkFormat.
  FormatCursor cursor;
  bool more() const { return next_ < targets_.size(); }
  bool data(const FormatNode& node) {
    if (exhausted_) {
      status_ = ReadStatus::EndOfFile;
      return false;
    }
    if (!readData(node, targets_[next_++])) {
      status_ = ReadStatus::BadValue;
      return false;
    }
    return true;
  }
  void literal(const std::string&) {}
  void endRecord() { exhausted_ = true; }  // a single record has no next one

 private:
  // The field of width columns at the current position, blank-padded.
  std::string field(int width) {
    std::string text;
    if (cursor.column < record_.size()) text = record_.substr(cursor.column, static_cast<std::size_t>(width));
    text.resize(static_cast<std::size_t>(width), ' ');
    cursor.column += static_cast<std::size_t>(width);
    return text;
  }

  // The field with leading blanks removed and the other blanks ignored (or
  // read as zeros under BZ); empty for a blank field.
  std::string numeric(const std::string& raw) const {
    std::string out;
    bool started = false;
    for (char c : raw) {
      if (c == ' ' || c == '\t') {
        if (started && cursor.blankZero) out += '0';
        continue;
      }
      started = true;
      out += c;
    }
    return out;
  }

  bool readData(const FormatNode& node, const InputTarget& target) {
    const std::string& name = node.text;
    if (node.width < 0 && name != "A") return false;
    if (name == "A") {
      std::string text;
      if (node.width < 0) {
        text = cursor.column < record_.size() ? record_.substr(cursor.column) : std::string();
        cursor.column = std::max(cursor.column, record_.size());
      } else {
        text = field(node.width);
      }
      if (target.kind() != InputTarget::Kind::Text) return false;
      const auto end = text.find_last_not_of(' ');
      text.erase(end == std::string::npos ? 0 : end + 1);
      *static_cast<std::string*>(target.pointer()) = text;
      return true;
    }
    const std::string raw = field(node.width);
    if (name == "L") {
      bool value = false;
      const auto begin = raw.find_first_not_of(' ');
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
        if (!text.empty() && !parseInteger(text, value)) return false;
        return storeInteger(target, value);
      }
      case InputTarget::Kind::Real: {
        double value = 0.0;
        const int decimals = name == "I" ? 0 : std::max(node.decimals, 0);
        const bool blank = text.empty() || text == "+" || text == "-";  // a lone sign reads as 0
        if (!blank && !parseReal(text, decimals, name == "I" ? 0 : cursor.scale, value)) return false;
        if (name == "I" && text.find_first_not_of("+-0123456789") != std::string::npos) return false;
        *static_cast<double*>(target.pointer()) = value;
        return true;
      }
      case InputTarget::Kind::Text: {
        const auto end = raw.find_last_not_of(' ');
        *static_cast<std::string*>(target.pointer()) = raw.substr(0, end == std::string::npos ? 0 : end + 1);
        return true;
      }
      case InputTarget::Kind::Logical:
        return false;
    }
    return false;
  }

  const std::string& record_;
  std::vector<InputTarget> targets_;
  std::size_t next_ = 0;
  bool exhausted_ = false;
  ReadStatus status_ = ReadStatus::Ok;
};

}  // namespace

ReadStatus readFormatted(const std::string& record, const std::string& format,
                         std::initializer_list<InputTarget> targets) {
  const std::shared_ptr<const ParsedFormat> parsed = parsedFormat(format);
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
    if (fields.size() >= kMaxLayoutFields || pos > kMaxLayoutColumn) return true;
    switch (node.type) {
      case FormatNode::Type::Literal:
        pos += node.text.size();
        break;
      case FormatNode::Type::Skip:
        pos += static_cast<std::size_t>(node.count);
        break;
      case FormatNode::Type::Tab:
        if (static_cast<std::size_t>(node.count) - 1 < pos) return false;
        pos = static_cast<std::size_t>(node.count) - 1;
        break;
      case FormatNode::Type::BlankNull:
        break;
      case FormatNode::Type::Data: {
        const std::string& name = node.text;
        const bool integer = name == "I";
        const bool real = name == "F" || name == "E" || name == "ES" || name == "EN" ||
                          name == "D" || name == "G";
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
          if (fields.size() >= kMaxLayoutFields || pos > kMaxLayoutColumn) return true;
          if (!resolveFields(node.children, pos, fields)) return false;
        }
        break;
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
  return static_cast<unsigned>(static_cast<unsigned char>(c)) - '0';
}

bool fastInteger(std::string_view text, long long& value) {
  const char* at = text.data();
  const char* end = at + text.size();
  if (at == end) {
    value = 0;
    return true;
  }
  const bool negative = *at == '-';
  if (negative || *at == '+') ++at;
  if (at == end || end - at > 18) return false;  // 18 characters cannot overflow
  long long magnitude = 0;
  unsigned digit = 0;
  const char* first = at;
  while (at < end && (digit = digitValue(*at)) <= 9) {
    magnitude = magnitude * 10 + digit;
    ++at;
  }
  if (at == first || !blankTail(at, end)) return false;
  value = negative ? -magnitude : magnitude;
  return true;
}

// Powers of ten that a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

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
  const char* begin = text.data() + (negative || text[0] == '+' ? 1 : 0);
  if (*begin == '+' || *begin == '-') return false;
  for (const char* c = begin; c != end; ++c) {
    if (!isDigit(*c) && *c != '.' && *c != 'E' && *c != 'e' && *c != '+' && *c != '-') {
      return false;
    }
  }
  double magnitude = 0.0;
  const auto result = std::from_chars(begin, end, magnitude);
  if (result.ec != std::errc() || result.ptr != end) return false;
  value = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace

struct RecordLayout::Impl {
  std::shared_ptr<const ParsedFormat> parsed;
  std::vector<LayoutField> fields;
};

RecordLayout::RecordLayout(const std::string& format) : impl_(std::make_unique<Impl>()) {
  impl_->parsed = parsedFormat(format);
  std::size_t pos = 0;
  if (!impl_->parsed->valid || !resolveFields(impl_->parsed->items, pos, impl_->fields)) {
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
  if (field.first >= record.size()) return {};
  return record.substr(field.first, field.width);
}

std::size_t RecordLayout::fieldEnd(std::size_t k) const {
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
    const char* end =
        base +
        (field.first < size ? field.first + std::min(field.width, size - field.first) : size);
    while (at < end && *at == ' ') ++at;
    while (end > at && end[-1] == ' ') --end;
    const std::string_view text(at, static_cast<std::size_t>(end - at));
    if (at == end && k < 32) blanks |= 1u << k;
    switch (target->kind()) {
      case InputTarget::Kind::Int: {
        long long value = 0;
        fast = field.integerDescriptor && fastInteger(text, value) && value >= INT_MIN &&
               value <= INT_MAX;
        if (fast) *static_cast<int*>(target->pointer()) = static_cast<int>(value);
        break;
      }
      case InputTarget::Kind::Long:
        fast = field.integerDescriptor &&
               fastInteger(text, *static_cast<long long*>(target->pointer()));
        break;
      case InputTarget::Kind::Real:
        fast = field.realDescriptor && fastReal(text, *static_cast<double*>(target->pointer()));
        break;
      default:
        fast = false;
    }
  }
  if (!fast) {
    if (blankFields != nullptr) {
      blanks = 0;
      for (k = 0; k < targets.size() && k < 32; ++k) {
        const std::string_view text = fieldText(record, k);
        if (text.find_first_not_of(" \t") == std::string_view::npos) blanks |= 1u << k;
      }
      *blankFields = blanks;
    }
    return RecordReader(std::string(record), targets.begin(), targets.end()).run(*impl.parsed);
  }
  if (blankFields != nullptr) *blankFields = blanks;
  return ReadStatus::Ok;
}

}  // namespace astro

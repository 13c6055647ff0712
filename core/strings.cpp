#include "core/strings.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/errorheap.h"
#include "core/textio.h"

namespace astro {
namespace {

char lowerLetter(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char upperLetter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool allAsterisks(const std::string& text) {
  return !text.empty() && text.find_first_not_of('*') == std::string::npos;
}

// Copies in into out (blanked first, keeping its length), converting each
// letter with convert; a longer in is cut at the length of out.
template <class Convert>
void copyConverted(const std::string& in, std::string& out, Convert convert) {
  std::fill(out.begin(), out.end(), ' ');
  const std::size_t count = std::min(in.size(), out.size());
  for (std::size_t i = 0; i < count; ++i) out[i] = convert(in[i]);
}

}  // namespace

std::string intToString(int n) { return formatI(n, 0); }

std::string intToStringWidth(int n, const std::string& format, int width) {
  const std::size_t length = static_cast<std::size_t>(std::max(width, 0));
  std::string text = formatRecord(format, {n});
  const auto lineEnd = text.find('\n');
  if (lineEnd != std::string::npos) text.erase(lineEnd);
  text.resize(length, ' ');
  return text;
}

std::string realToString(double x, int decimals) {
  decimals = std::max(decimals, 0);
  if (!std::isfinite(x)) return trimString(formatF(x, decimals + 10, decimals));
  const double magnitude = std::fabs(x);
  int integerDigits = 1;
  if (magnitude > 1e-15) {
    integerDigits = static_cast<int>(std::log10(magnitude)) + 1;
    // Below 0.1 the field keeps no room for a leading zero: ".050000".
    integerDigits = std::max(integerDigits, 0);
  }
  int width = decimals + integerDigits + 1;
  const std::string sign = std::signbit(x) ? "-" : "";
  std::string text = formatF(magnitude, width, decimals);
  // Rounding may carry into a new leading digit (9.9999999 -> 10.000000).
  for (int extra = 0; extra < 3 && allAsterisks(text); ++extra) text = formatF(magnitude, ++width, decimals);
  return sign + text;
}

int fsia(const std::string& s, const std::vector<std::string>& list, const std::string& option) {
  RoutineScope scope("fsia");
  const bool firstMatch = scit(option, "first");
  int position = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (scit(s, list[i])) {
      position = static_cast<int>(i) + 1;
      if (firstMatch) break;
    }
  }
  return position;
}

bool scit(const std::string& a, const std::string& b) {
  RoutineScope scope("scit");
  const bool equal = scpi(trimRight(a), trimRight(b));
  scope.failedAfterCall();  // with an error pending, the code stays on the heap
  return equal;
}

bool scpi(const std::string& a, const std::string& b) {
  RoutineScope scope("scpi");
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && upperLetter(a[i]) != upperLetter(b[i])) return false;
  }
  return true;
}

void locaUpper(const std::string& in, std::string& out) {
  RoutineScope scope("loca");
  copyConverted(in, out, upperLetter);
}

void loca(const std::string& in, std::string& out) {
  RoutineScope scope("loca");
  copyConverted(in, out, lowerLetter);
}

std::string f2lo(const std::string& s) {
  RoutineScope scope("f2lo");
  std::string result = s;
  for (char& c : result) c = lowerLetter(c);
  return result;
}

std::string f2up(const std::string& s) {
  RoutineScope scope("f2up");
  std::string result = s;
  for (char& c : result) c = upperLetter(c);
  return result;
}

std::string trimRight(const std::string& s) {
  const auto end = s.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

std::string trimString(const std::string& s) {
  const auto begin = s.find_first_not_of(' ');
  if (begin == std::string::npos) return std::string();
  return s.substr(begin, s.find_last_not_of(' ') - begin + 1);
}

int countWords(const std::string& s) {
  int count = 0;
  bool inWord = false;
  for (const char c : s) {
    const bool blank = c == ' ';
    if (!blank && !inWord) ++count;
    inWord = !blank;
  }
  return count;
}

void gtwd(const std::string& s, std::vector<std::string>& words) {
  int count = 0;
  gtwd(s, count, words);
}

void gtwd(const std::string& s, int& count, std::vector<std::string>& words) {
  RoutineScope scope("gtwd");
  const int wordCount = countWords(s);
  words.assign(static_cast<std::size_t>(wordCount), std::string());
  if (wordCount > 0) {
    std::vector<InputTarget> targets;
    targets.reserve(words.size());
    for (std::string& word : words) targets.emplace_back(word);
    ListReader reader(s);
    if (reader.read(targets) != ReadStatus::Ok) {
      raiseError(8);
      return scope.fail();
    }
  }
  count = wordCount;
}

std::string srep(const std::string& s, const std::string& oldText, const std::string& newText) {
  RoutineScope scope("srep");
  std::string result = trimRight(s);
  if (result.empty()) {
    raiseWarning("Input string is empty.", "srep");
    return result;
  }
  if (oldText.empty()) return result;
  const std::string replacement = trimRight(newText);
  const std::size_t length = oldText.size();
  // The text after each replacement is searched again from its start. An
  // occurrence that a replacement brings about overlaps it, and so begins at
  // most length - 1 characters before it: the search resumes there, which
  // finds what a search from the start finds.
  const auto searchAgainFromTheStart = [&](std::string text, std::size_t maxLength,
                                           std::size_t maxSteps) -> std::optional<std::string> {
    std::size_t steps = 0;
    for (std::size_t position = text.find(oldText); position != std::string::npos;
         position = text.find(oldText, position + 1 > length ? position + 1 - length : 0)) {
      if (++steps > maxSteps) return std::nullopt;
      text.replace(position, length, replacement);
      text = trimRight(text);
      if (text.size() > maxLength) return std::nullopt;
    }
    return text;
  };
  // A shorter replacement shortens the text at every step, so the search ends.
  if (replacement.size() < length)
    return *searchAgainFromTheStart(result, result.size(), std::string::npos);
  // One as long or longer may not: one that holds the searched text is
  // replaced for ever, and others grow the text without end ("aab" with
  // "ab" -> "bbaa") or turn it in a circle, while some that end grow the
  // text many times over on the way ("ba" -> "aaab"). A search that has not
  // ended within kMaxSteps replacements, or whose text outgrows kMaxLength
  // (far beyond any text the library keeps), is taken as one that would
  // never end: the search then goes on after each inserted text instead.
  constexpr std::size_t kMaxLength = 4096;
  constexpr std::size_t kMaxSteps = 100000;
  if (replacement.find(oldText) == std::string::npos) {
    if (auto ended = searchAgainFromTheStart(result, std::max(kMaxLength, result.size()), kMaxSteps))
      return *ended;
  }
  std::string replaced;
  std::size_t from = 0;
  for (std::size_t position = result.find(oldText); position != std::string::npos;
       position = result.find(oldText, from)) {
    replaced.append(result, from, position - from).append(replacement);
    from = position + length;
  }
  replaced.append(result, from, std::string::npos);
  return trimRight(replaced);
}

bool containsIgnoreCase(const std::string& sub, const std::string& s) {
  const std::string needle = trimRight(f2lo(sub));
  const std::string haystack = trimRight(f2lo(s));
  if (needle.size() > haystack.size()) return false;
  return haystack.find(needle) != std::string::npos;
}

std::string fixedWidth(const std::string& text, std::size_t width) {
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}

std::string fixedColumns(const std::string& line, std::size_t first, std::size_t last) {
  if (first < 1 || last < first) return std::string();
  const std::size_t count = last - first + 1;
  std::string out = first <= line.size() ? line.substr(first - 1, count) : std::string();
  out.resize(count, ' ');
  return out;
}

}  // namespace astro

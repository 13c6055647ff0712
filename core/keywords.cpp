// core/keywords.cpp
#include "core/keywords.h"

#include <cmath>
#include <fstream>

#include "core/errorheap.h"
#include "core/filedef.h"
#include "core/strings.h"
#include "core/textio.h"

namespace astro {

namespace {

// One value of the text by a free-format read; false when it does not read or
// is empty. An empty value ("," "3*" "/") leaves its target as it was, so the
// text is read over two different fillings and must give the same value both
// times (a NaN never does).
template <class T>
bool readOneValue(const std::string& text, const T& firstFill, const T& secondFill, T& value) {
  T first = firstFill;
  T second = secondFill;
  ListReader firstRead(text);
  if (firstRead.read({first}) != ReadStatus::Ok) return false;
  ListReader secondRead(text);
  if (secondRead.read({second}) != ReadStatus::Ok) return false;
  if (!(first == second)) return false;
  value = first;
  return true;
}

std::string trimLeft(const std::string& text) {
  std::size_t start = text.find_first_not_of(' ');
  return start == std::string::npos ? std::string() : text.substr(start);
}

// Index of the first entry whose key equals key: the same length without
// trailing blanks and the same letters in any case (scpi, which keeps the
// heap balanced whatever error is pending); -1 when none.
int findEntry(const TYPE_KEYWORDS& table, const std::string& key) {
  const std::string wanted = trimRight(key);
  const int count = std::min(table.entryCount, static_cast<int>(table.entries.size()));
  for (int k = 0; k < count; ++k)
    if (scpi(trimRight(table.entries[static_cast<std::size_t>(k)].key), wanted)) return k;
  return -1;
}

void emptyTable(TYPE_KEYWORDS& table) {
  table.entryCount = 0;
  table.entries.clear();
}

}  // namespace

void sref(TYPE_KEYWORDS& table, std::optional<int> unit, const std::optional<std::string>& fileName,
          std::optional<bool> append) {
  RoutineScope scope("sref");
  if (!append.value_or(false)) emptyTable(table);
  // An entry count set by hand beyond what the table holds counts as what it holds.
  if (table.entryCount > static_cast<int>(table.entries.size()))
    table.entryCount = static_cast<int>(table.entries.size());
  table.entries.resize(static_cast<std::size_t>(std::max(table.entryCount, 0)));

  int readUnit = -1;
  bool openedHere = false;
  if (unit) {
    if (fileName) raiseWarning("Input file unit overrides the file name.", "sref");
    readUnit = *unit;
  } else if (fileName) {
    FILE file = newInputFile(trimRight(*fileName));
    if (scope.failedAfterCall()) return;
    readUnit = file.unit;
    openedHere = true;
  } else {
    raiseError(7);
    return scope.fail();
  }
  std::iostream* stream = readUnit >= 0 ? unitStream(readUnit) : nullptr;
  if (stream == nullptr) {
    // A name the manager found already open leaves no unit of this call to read.
    raiseError(8);
    return scope.fail();
  }
  auto finish = [&]() {
    if (openedHere) clfi(readUnit);
  };

  std::string line;
  while (readTextLine(*stream, line)) {
    line = trimLeft(line.substr(0, kKeywordLineLength));
    if (trimRight(line).empty() || line[0] == '#' || line[0] == '*' || line[0] == '!') continue;
    const std::size_t equals = line.find('=');
    std::string key;
    std::string value;
    if (equals == std::string::npos) {
      value = line;
    } else {
      key = trimRight(line.substr(0, equals).substr(0, kKeywordKeyLength));
      value = line.substr(equals + 1);
    }
    value = trimRight(trimLeft(value).substr(0, kKeywordValueLength));
    const int existing = findEntry(table, key);
    if (existing >= 0) {
      raiseWarning("Duplicate entry (" + key + ") will be overridden.", "sref");
      table.entries[static_cast<std::size_t>(existing)].value = value;
      continue;
    }
    if (table.entryCount >= kMaxKeywords) {
      raiseWarning("Number of input exceeds limit. Excess will be ignored.", "sref");
      finish();
      return;
    }
    table.entries.push_back({key, value});
    table.entryCount = static_cast<int>(table.entries.size());
  }
  if (stream->bad()) {
    raiseError(8);
    finish();
    return scope.fail();
  }
  // Leave a unit given by the caller readable again (its end of file cleared).
  stream->clear();
  finish();
}

int gint(const TYPE_KEYWORDS& table, const std::string& key) {
  RoutineScope scope("gint");
  const int index = findEntry(table, key);
  if (index < 0) {
    raiseError(4025);
    return scope.fail(kKeywordMissingInt);
  }
  int value = 0;
  if (!readOneValue(table.entries[static_cast<std::size_t>(index)].value, 0, 1, value)) {
    raiseError(8);
    return scope.fail(kKeywordMissingInt);
  }
  return value;
}

double gdbl(const TYPE_KEYWORDS& table, const std::string& key) {
  RoutineScope scope("gdbl");
  const int index = findEntry(table, key);
  if (index < 0) {
    raiseError(4025);
    return scope.fail(kKeywordMissingDouble);
  }
  double value = 0.0;
  if (!readOneValue(table.entries[static_cast<std::size_t>(index)].value, 0.0, 1.0, value) ||
      !std::isfinite(value)) {
    raiseError(8);
    return scope.fail(kKeywordMissingDouble);
  }
  return value;
}

std::string gstr(const TYPE_KEYWORDS& table, const std::string& key, std::optional<bool> verbatim) {
  RoutineScope scope("gstr");
  const int index = findEntry(table, key);
  if (index < 0) {
    setErrorDetail("(" + trimRight(key) + ")");
    raiseError(4025);
    return scope.fail(std::string());
  }
  const std::string& value = table.entries[static_cast<std::size_t>(index)].value;
  if (verbatim.value_or(true)) return trimRight(value);
  std::string word;
  if (!readOneValue(value, std::string(), std::string(1, '\x01'), word)) {
    raiseError(8);
    return scope.fail(std::string());
  }
  return trimRight(word);
}

void gval(const TYPE_KEYWORDS& table, const std::string& key, std::optional<bool> verbatim,
          int* ival, double* dval, std::string* sval, bool* lval) {
  RoutineScope scope("gval");
  const int given = (ival != nullptr) + (dval != nullptr) + (sval != nullptr) + (lval != nullptr);
  if (given != 1) {
    raiseError(12);
    return scope.fail();
  }
  if (ival != nullptr) {
    *ival = gint(table, key);
  } else if (dval != nullptr) {
    *dval = gdbl(table, key);
  } else if (sval != nullptr) {
    *sval = gstr(table, key, verbatim);
  } else {
    // gint leaves its code on the heap exactly when it fails: that, not an
    // error raised earlier by someone else, is what makes the logical false.
    const int depth = heapDepth();
    const int number = gint(table, key);
    *lval = heapDepth() == depth && number > 0;
  }
  if (scope.failedAfterCall()) return;
}

}  // namespace astro

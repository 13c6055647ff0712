// core/keywords.h
// Keyword tables: a keyword file of "key = value" lines read into a table of
// up to 200 entries, from an open unit or by name through the file-unit
// manager, and values handed out by key as integers, doubles, texts or
// booleans. Keys match without regard to letter case (scpi on the keys
// without trailing blanks); every routine reports through the error heap, and
// a look-up made while an earlier error is pending finds what it finds with
// none pending and leaves the heap as it found it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace astro {

constexpr int kMaxKeywords = 200;
constexpr int kKeywordLineLength = 300;
constexpr int kKeywordKeyLength = 100;
constexpr int kKeywordValueLength = 200;
// What gint and gdbl return when they fail.
constexpr int kKeywordMissingInt = 9999;
constexpr double kKeywordMissingDouble = 9999.0;

struct KeywordEntry {
  std::string key;    // left-adjusted, without trailing blanks
  std::string value;  // left-adjusted, without trailing blanks
};

// A keyword table: entries 1 .. entryCount in file order (entries[0] is the
// first).
struct TYPE_KEYWORDS {
  int entryCount = 0;
  std::vector<KeywordEntry> entries;
};

// Reads a keyword file into the table: from the open unit when one is given
// (a file name given as well only warns), else from the named file opened
// through the file-unit manager and closed again. Each line (cut at 300
// characters) without its leading blanks: blank lines and lines opening with
// "#", "*" or "!" are skipped; the key is the text before the first "=", the
// value everything after it (no trailing comments), or the whole line with a
// blank key when there is no "=". A key already in the table (any case)
// warns "Duplicate entry (key) will be overridden." and takes the new value.
// Past 200 entries it warns and stops reading. Without append (or with it
// false) the table is emptied first.
// Neither input: error 7. A unit that is not open, a named file that the
// manager reports as already open (no unit to read), or a read failure:
// error 8. Errors of the file-unit manager (4005 for a missing file) pass on.
void sref(TYPE_KEYWORDS& table, std::optional<int> unit = std::nullopt,
          const std::optional<std::string>& fileName = std::nullopt,
          std::optional<bool> append = std::nullopt);

// The value of the first entry whose key equals key (any case), read as one
// integer (gint) or one double (gdbl) by a free-format read. Missing key:
// error 4025 and 9999. A value that does not read as the number (blank,
// letters, not finite): error 8 and 9999.
int gint(const TYPE_KEYWORDS& table, const std::string& key);
double gdbl(const TYPE_KEYWORDS& table, const std::string& key);

// The value of key as text: the whole value when verbatim is absent or true;
// with verbatim false the first free-format text item of it (a quoted text
// loses its quotes; a blank value is error 8). Missing key: the detail
// "(key)" and error 4025. Failures give the empty text.
std::string gstr(const TYPE_KEYWORDS& table, const std::string& key,
                 std::optional<bool> verbatim = std::nullopt);

// The value of key in the form of the one output given: ival by gint, dval by
// gdbl, sval by gstr, lval true when gint gives a number above 0. When this
// look-up fails lval is false; an error left pending by an earlier call does
// not change it. None or several outputs: error 12.
void gval(const TYPE_KEYWORDS& table, const std::string& key, std::optional<bool> verbatim,
          int* ival, double* dval = nullptr, std::string* sval = nullptr, bool* lval = nullptr);

}  // namespace astro

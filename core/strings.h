// core/strings.h
// Text helpers of the library: number-to-text conversion, case conversion,
// case-insensitive comparison and search, trimming, word splitting and
// substring replacement. Case handling touches only the 26 letters A-Z and
// a-z; every other character passes unchanged and compares exactly.
// A text's full length (trailing blanks included) is what a routine sees
// unless it says that it trims.
#pragma once

#include <string>
#include <vector>

namespace astro {

// The decimal digits of n, with a leading minus sign when n is negative, no
// blanks and no leading zeros ("0", "-45", "-2147483648").
std::string intToString(int n);

// A text of length max(width, 0) holding n written with the run-time format
// (for example "(I5.5)"); positions the format does not fill stay blank, and
// what the format writes beyond width is cut.
std::string intToStringWidth(int n, const std::string& format, int width);

// Fixed-point text of x with the given decimals (6 by default) in a field of
// decimals + f + 1 characters, f being the number of integer digits of x (1
// for |x| <= 1e-15): 12.5 gives "12.500000", 0.5 "0.500000", 0.1 ".100000".
// Values below 0.1 in magnitude keep the form without a leading zero
// (0.005 gives ".005000"); a negative value gets its sign in front of the
// text of its magnitude ("-12.500000"); the field widens when rounding
// carries into a new digit (9.9999999 gives "10.000000"). Negative decimals
// count as 0.
std::string realToString(double x, int decimals = 6);

// Position (from 1) of the element of list that equals s ignoring case and
// trailing blanks; 0 when none does. The option "first" (any case, the
// default) takes the first match, any other option text the last one.
int fsia(const std::string& s, const std::vector<std::string>& list,
         const std::string& option = "first");

// a and b, without trailing blanks, are equal ignoring case.
bool scit(const std::string& a, const std::string& b);

// a and b have the same full length and are equal ignoring case.
bool scpi(const std::string& a, const std::string& b);

// out keeps its length: it is blanked, then receives in converted to upper
// (locaUpper) or lower (loca) case; a longer in is cut at the length of out.
void locaUpper(const std::string& in, std::string& out);
void loca(const std::string& in, std::string& out);

// s in lower (f2lo) or upper (f2up) case, at its full length.
std::string f2lo(const std::string& s);
std::string f2up(const std::string& s);

// s without leading and trailing blanks.
std::string trimString(const std::string& s);

// s without trailing blanks: the significant part of a blank-padded text.
std::string trimRight(const std::string& s);

// Number of words of s; only the blank separates words (a TAB is part of a
// word).
int countWords(const std::string& s);

// words receives the countWords(s) values of one free-format read of s (a
// comma also separates values and a quoted value loses its quotes); count
// receives their number. A failed read raises error 8 and leaves count as it
// was.
void gtwd(const std::string& s, std::vector<std::string>& words);
void gtwd(const std::string& s, int& count, std::vector<std::string>& words);

// s without trailing blanks, with every occurrence of oldText (at its full
// length) replaced by newText without its trailing blanks, the text trimmed
// after each replacement and searched again from its start, so that an
// occurrence a replacement brings about is replaced too ("aabb", "ab", ""
// gives ""; "a---b", "--", "-" gives "a-b"; "aab", "ab", "ba" gives "baa").
// A call that would never end that way (a replacement that holds oldText, or
// one that grows the text without end, such as "aab", "ab", "bbaa"; taken to
// be one that has not ended after 100,000 replacements or has grown beyond
// 4,096 characters) goes on after each inserted text instead. An empty oldText leaves the text as it
// is. An all-blank s warns "Input string is empty." and gives the empty text.
std::string srep(const std::string& s, const std::string& oldText, const std::string& newText);

// sub without trailing blanks occurs in s without trailing blanks, ignoring
// case. A blank sub is contained in every text.
bool containsIgnoreCase(const std::string& sub, const std::string& s);

// ------------------------------------------------------ fixed-width records
// The texts of fixed-width files (an element line of 69 columns, an
// 80-column SP3 header line) are cut and padded where their width is part
// of the layout.

// text cut or blank-padded to exactly width characters.
std::string fixedWidth(const std::string& text, std::size_t width);

// Columns first to last (counted from 1, both included) of a fixed-width
// line, blank where the line ends before them; empty when last < first.
std::string fixedColumns(const std::string& line, std::size_t first, std::size_t last);

}  // namespace astro

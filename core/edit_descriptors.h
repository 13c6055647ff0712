// core/edit_descriptors.h
// Edit descriptors: one value written into one field by the classic rules.
// A value too wide for its field prints as asterisks, "0." loses its zero
// when the field is too narrow, negative zero keeps its sign, a three-digit
// exponent drops its letter, Aw right-justifies a short text and keeps the
// left part of a long one. Digits are correctly rounded from the exact binary
// value (ties to even), as the classic runtime rounds them.
#pragma once

#include <string>

namespace astro {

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

// ENw.d[Ee]: engineering form, the exponent a multiple of three and one to
// three digits before the point.
std::string formatEN(double value, int width, int decimals, int exponentDigits);

// Gw.d[Ee] for a real under the scale factor kP: Fw'.d' and four trailing
// blanks (e + 2 with Ee) when 10^(k-1)(1 - 0.5 10^-d) <= |x| <
// 10^k(1 - 0.5 10^-d) for some k in 0..d, the bounds computed in binary as
// the classic runtime does; else Ew.d.
std::string formatG(double value, int width, int decimals, int exponentDigits, int scale);

// Fw.d under the scale factor kP: the value times 10^scale.
std::string formatScaledF(double value, int width, int decimals, int scale);

// Ew.d[Ee] (or Dw.d with the letter D) under the scale factor kP: 0.ddd for
// k = 0, k digits before the point for k > 0, |k| leading zeros after the
// point for k < 0.
std::string formatScaledE(double value, int width, int decimals, int exponentDigits, int scale,
                          char letter);

// Aw: a shorter text is right-justified, a longer one keeps its first width
// characters.
std::string formatA(const std::string& text, int width);

// Lw: T or F right-justified.
std::string formatL(bool value, int width);

// A field of width asterisks (one at least): a value that does not fit.
std::string formatAsterisks(int width);

}  // namespace astro

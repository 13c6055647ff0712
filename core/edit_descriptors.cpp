// core/edit_descriptors.cpp
#include "core/edit_descriptors.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace astro {

namespace {

// A width of zero or less still gives one asterisk, so a failed conversion is never an empty
// string.
std::string stars(int width) { return std::string(static_cast<std::size_t>(std::max(width, 1)), '*'); }

// Right-justifies body in width columns; asterisks when it does not fit.
// Width 0 is the minimal width: the body itself.
std::string justify(const std::string& body, int width) {
  if (width <= 0) return body;
  const auto w = static_cast<std::size_t>(width);
  if (body.size() > w) return stars(width);
  return std::string(w - body.size(), ' ') + body;
}

// Infinity and NaN as the classic runtime writes them in a numeric field.
std::string nonFinite(double value, int width) {
  if (std::isnan(value)) return width == 0 ? "NaN" : (width < 3 ? stars(width) : justify("NaN", width));
  const std::string sign = value < 0 ? "-" : "";
  if (width == 0) return sign + "Infinity";
  // The 8 is the length of "Infinity": the full word needs width 8, or 9 with a minus sign.
  // Narrower fields get "Inf", which justify turns into asterisks if even that does not fit.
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
  const int precision = std::max(significant - 1, 0);
  // The 16 spare characters cover the point, the letter e, the exponent sign and up to three
  // exponent digits.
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
  // std::from_chars accepts a minus sign but not a plus, so "e+05" is read from its digits and
  // "e-05" from its sign.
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
    // The empty string marks failure here, and callers turn it into asterisks.
    if (static_cast<int>(digits.size()) > exponentDigits) return std::string();
    return std::string(1, letter) + sign +
           std::string(static_cast<std::size_t>(exponentDigits) - digits.size(), '0') + digits;
  }
  // Both default forms fill four columns, "E+05" and "+105", which formatG counts on for its
  // trailing blanks.
  if (magnitude <= 99) return std::string(1, letter) + sign + (magnitude < 10 ? "0" : "") + digits;
  if (magnitude <= 999) return sign + digits;
  return std::string();
}

// |value| times 10^scale in fixed point with the given decimals, rounded
// from the exact binary value: "123.450", "0.5", "12." (no decimals).
std::string fixedDigits(double magnitude, int decimals, int scale) {
  // The digits are produced unscaled and the point is moved afterwards, so scaling adds no binary
  // rounding. For 1.2345 with 3 decimals and scale 2, precision 5 gives "1.23450", and moving the
  // point two places gives "123.450".
  int precision = decimals + scale;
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
  intLength += scale;
  // A negative scale can move the point left of the first digit. For 12.34 with 4 decimals and
  // scale -3, "12.3" leaves intLength at -1, so two zeros go in front and the result is "0.0123".
  if (intLength < 1) {
    digits.insert(0, static_cast<std::size_t>(1 - intLength), '0');
    intLength = 1;
  }
  // A positive scale can carry zeros into the integer part: 0.05 with 1 decimal and scale 2
  // becomes "005.0", trimmed to "5.0".
  std::size_t lead = 0;  // leading zeros of the integer part, keeping one
  while (lead + 1 < static_cast<std::size_t>(intLength) && digits[lead] == '0') ++lead;
  return digits.substr(lead, static_cast<std::size_t>(intLength) - lead) + "." +
         digits.substr(static_cast<std::size_t>(intLength));
}

std::string integerDigits(long long value) {
  // Negating in unsigned arithmetic keeps the smallest long long valid, since its magnitude does
  // not fit the signed type.
  const unsigned long long magnitude =
      value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  return std::to_string(magnitude);
}

double powerOfTen(int n) {
  double r = 1.0;
  for (int i = 0; i < n; ++i) r *= 10.0;
  for (int i = 0; i > n; --i) r /= 10.0;
  return r;
}

}  // namespace

std::string formatAsterisks(int width) { return stars(width); }

// A positive scale puts that many digits before the point; otherwise the mantissa starts with "0."
// and -scale zeros. The exponent makes up for the shift: 1230.0 with 4 decimals is "0.1230E+04" at
// scale 0 and "1.2300E+03" at scale 1.
std::string formatScaledE(double value, int width, int decimals, int exponentDigits, int scale,
                          char letter) {
  if (!std::isfinite(value)) return nonFinite(value, width);
  // These limits leave at least one significant digit and keep the substr calls below within the
  // digits. Zero decimals with scale 0 is therefore refused.
  if (decimals < 0 || scale <= -decimals || scale >= decimals + 2) return stars(width);
  // signbit, unlike a comparison with zero, also keeps the sign of negative zero.
  const bool negative = std::signbit(value);
  const double magnitude = std::fabs(value);
  const int significant = scale > 0 ? decimals + 1 : decimals + scale;
  const Scientific sci = scientificDigits(magnitude, significant);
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
  // Only a scale of zero or less has a spare zero; with a positive scale the leading digits carry
  // the value.
  if (width > 0 && static_cast<int>(body.size()) > width && scale <= 0) {
    body = (negative ? "-" : "") + mantissa.substr(1) + expo;  // drop the optional zero
  }
  return justify(body, width);
}

std::string formatScaledF(double value, int width, int decimals, int scale) {
  if (!std::isfinite(value)) return nonFinite(value, width);
  if (decimals < 0) return stars(width);
  const bool negative = std::signbit(value);
  const std::string text = fixedDigits(std::fabs(value), decimals, scale);
  const std::string sign = negative ? "-" : "";
  std::string body = sign + text;
  // fixedDigits always returns at least one digit and a point, so text[1] exists. With no decimals
  // the zero must stay, or only a point would remain.
  const bool zeroLead = text[0] == '0' && text[1] == '.' && decimals > 0;
  if (zeroLead && (width == 0 || static_cast<int>(body.size()) > width)) {
    body = sign + text.substr(1);
  }
  return justify(body, width);
}

std::string formatI(long long value, int width, int minDigits) {
  std::string digits = integerDigits(value);
  // Zero with minDigits 0 has no digits, so the field is all blanks, or a single blank at width 0.
  if (minDigits == 0 && value == 0) digits.clear();
  if (minDigits > static_cast<int>(digits.size())) {
    digits.insert(0, static_cast<std::size_t>(minDigits) - digits.size(), '0');
  }
  const std::string body = (value < 0 ? "-" : "") + digits;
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

// Text that is too long keeps its leftmost characters instead of becoming asterisks; shorter text
// is padded on the left.
std::string formatA(const std::string& text, int width) {
  if (width <= 0) return text;
  const auto w = static_cast<std::size_t>(width);
  if (text.size() >= w) return text.substr(0, w);
  return std::string(w - text.size(), ' ') + text;
}

std::string formatL(bool value, int width) { return formatA(value ? "T" : "F", std::max(width, 1)); }

// Picks fixed point when the value, rounded to d significant digits, lies from 0.1 up to 10^d, and
// E form otherwise. For 12.34 with width 12 and 4 decimals, k is 2, giving "12.34" in 8 columns
// and four blanks.
std::string formatG(double value, int width, int decimals, int exponentDigits, int scale) {
  if (!std::isfinite(value)) return nonFinite(value, width);
  const int d = std::max(decimals, 1);
  // The blanks stand where an exponent would, so fixed and E values line up in a column.
  const int trailing = exponentDigits > 0 ? exponentDigits + 2 : 4;
  const double magnitude = std::fabs(value);
  // Lowers each bound by half a unit of the last digit. With d = 4, 9.99996 is above 9.9995, so k
  // is 2 and it prints as "10.00", still four digits.
  const double factor = 1.0 - 0.5 * powerOfTen(-d);
  int k = -1;
  if (magnitude == 0.0) {
    k = 1;
  } else {
    // Beyond 10^310 the bounds are infinite and no finite value lies below
    // them: the search stops there, however many decimals the format asks.
    for (int i = 0; i <= d && i <= 310 && k < 0; ++i) {
      if (powerOfTen(i - 1) * factor <= magnitude && magnitude < powerOfTen(i) * factor) k = i;
    }
  }
  // The scale acts only in this branch; the fixed form passes 0 and shows the value unscaled.
  if (k < 0) return formatScaledE(value, width, d, exponentDigits, scale, 'E');
  const int fWidth = width - trailing;
  // formatScaledF would take a zero width as minimal width, so the case is caught first.
  if (fWidth <= 0) return stars(width);
  const std::string fixed = formatScaledF(value, fWidth, d - k, 0);
  if (fixed.find('*') != std::string::npos) return stars(width);
  return fixed + std::string(static_cast<std::size_t>(trailing), ' ');
}

std::string formatEN(double value, int width, int decimals, int exponentDigits) {
  if (!std::isfinite(value)) return nonFinite(value, width);
  const bool negative = std::signbit(value);
  const double magnitude = std::fabs(value);
  // The exact decimal exponent, then the rounding to lead + decimals digits.
  int exponent = magnitude == 0.0 ? 0 : scientificDigits(magnitude, 40).exponent;
  // The remainder is made non-negative because C++ gives -4 % 3 as -1. Exponent -4 gives lead 3,
  // so 1.5e-4 is written as 150 with exponent -6.
  int lead = ((exponent % 3) + 3) % 3 + 1;
  Scientific sci = scientificDigits(magnitude, lead + decimals);
  if (magnitude != 0.0 && sci.exponent != exponent) {  // rounding reached the next power of ten
    exponent = sci.exponent;
    lead = ((exponent % 3) + 3) % 3 + 1;
    // The new lead changes the digit count, and after such a carry the digits are a 1 and zeros.
    // 999.9996 with 3 decimals goes from lead 3 to lead 1 and gives "1.000E+03".
    sci.digits = "1" + std::string(static_cast<std::size_t>(lead + decimals - 1), '0');
  }
  const std::string expo = exponentField(exponent - (lead - 1), 'E', exponentDigits);
  if (expo.empty()) return stars(width);
  return justify((negative ? "-" : "") + sci.digits.substr(0, static_cast<std::size_t>(lead)) + "." +
                     sci.digits.substr(static_cast<std::size_t>(lead)) + expo,
                 width);
}

}  // namespace astro

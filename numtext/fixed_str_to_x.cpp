// Number text with a fixed '.': strict parsing, general and pattern formatting.
//
// Parsing and the pattern formatting each have a fast form for the short texts of the curve
// conversion and an exact form for everything else. Both give the same text: the fast parse is
// exact whenever the significand has at most 19 digits and the power of ten is exact in extended
// precision (one correctly rounded division or product); the fast format decides the rounding
// only when the value is clearly away from a half-way point, and leaves the rest to the exact form.
#include "numtext/fixed_str_to_x.h"

#include <locale.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "errlog/basecom_interface.h"
#include "numtext/digits18.h"
#include "numtext/real_text.h"
#include "numtext/short_lines.h"
#include "runtime/errors.h"
#include "runtime/format_settings.h"

namespace pmx {
namespace {

using numtext::detail::IsDigit;
using numtext::detail::kPow10;

// A number text taken apart: the significant digits (leading zeros dropped) and the power of ten
// that belongs to the last of them.
struct Decimal {
  bool negative = false;
  std::string_view intDigits, fracDigits;
  long long exponent = 0;  // from the exponent part, clamped
};

// Scans the accepted syntax; `lenient` takes the longest leading number and ignores the rest.
// Returns false when there is no number (strict: when anything does not match).
bool Scan(std::string_view s, Decimal& d, bool lenient) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n && s[i] == ' ') ++i;
  if (i < n && (s[i] == '+' || s[i] == '-')) d.negative = s[i++] == '-';
  const std::size_t intStart = i;
  while (i < n && IsDigit(s[i])) ++i;
  d.intDigits = s.substr(intStart, i - intStart);
  bool point = false;
  if (i < n && s[i] == '.') {
    point = true;
    const std::size_t fracStart = ++i;
    while (i < n && IsDigit(s[i])) ++i;
    d.fracDigits = s.substr(fracStart, i - fracStart);
  }
  if (d.intDigits.empty() && d.fracDigits.empty() && !point) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    bool expNegative = false;
    if (j < n && (s[j] == '+' || s[j] == '-')) expNegative = s[j++] == '-';
    const std::size_t expStart = j;
    long long e = 0;
    while (j < n && IsDigit(s[j])) {
      if (e < 1000000000LL) e = e * 10 + (s[j] - '0');
      ++j;
    }
    if (j > expStart) {
      d.exponent = expNegative ? -e : e;
      i = j;
    } else if (!lenient) {
      return false;
    }
  }
  if (lenient) return true;
  while (i < n && s[i] == ' ') ++i;
  return i == n;
}

// Exact, correctly rounded value of a scanned number. False on overflow.
bool Convert(const Decimal& d, long double& value) {
  // Significant digits: integer and fraction digits without leading zeros.
  std::string_view intD = d.intDigits, fracD = d.fracDigits;
  std::size_t lead = 0;
  while (lead < intD.size() && intD[lead] == '0') ++lead;
  intD.remove_prefix(lead);
  long long pointShift = -static_cast<long long>(fracD.size());
  if (intD.empty()) {
    std::size_t fl = 0;
    while (fl < fracD.size() && fracD[fl] == '0') ++fl;
    fracD.remove_prefix(fl);
  }
  const std::size_t digitCount = intD.size() + fracD.size();
  if (digitCount == 0) {
    value = d.negative ? -0.0L : 0.0L;
    return true;
  }
  const long long e10 = d.exponent + pointShift;
  if (digitCount <= 19 && e10 >= -27 && e10 <= 27) {
    std::uint64_t m = 0;
    for (char c : intD) m = m * 10 + static_cast<std::uint64_t>(c - '0');
    for (char c : fracD) m = m * 10 + static_cast<std::uint64_t>(c - '0');
    const long double lm = static_cast<long double>(m);
    value = e10 >= 0 ? lm * kPow10[e10] : lm / kPow10[-e10];
    if (d.negative) value = -value;
    return true;
  }
  // Decimal exponent of the leading digit decides overflow and underflow outright.
  const long long leadExp = e10 + static_cast<long long>(digitCount) - 1;
  if (leadExp > 4933) return false;
  if (leadExp < -4960) {
    value = d.negative ? -0.0L : 0.0L;
    return true;
  }
  std::string text;
  text.reserve(digitCount + 24);
  if (d.negative) text += '-';
  text.append(intD);
  text.append(fracD);
  text += 'e';
  text += std::to_string(e10);
#ifdef __MINGW32__
  // A difference of the C library, not of the system: mingw-w64's own strtold (gdtoa) rounds
  // correctly to the 64-bit mantissa, subnormals included; the standard library's from_chars for
  // long double there does not (it rounds through another format). The text has digits, a sign
  // and an exponent only, so no locale applies.
  errno = 0;
  const long double v = std::strtold(text.c_str(), nullptr);
  if (errno == ERANGE && leadExp > 0) return false;  // overflow
  value = v;
  return true;
#else
  long double v = 0.0L;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec == std::errc()) {
    value = v;
    return true;
  }
  if (leadExp > 0) return false;  // overflow
  // Underflow into the subnormal range: the C library's conversion under an explicit "C" locale
  // object (the process's own locale is not touched).
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  value = strtold_l(text.c_str(), nullptr, cLocale);
  return true;
#endif
}

void ReportSeparator(const char* routine, std::uint64_t times = 1) noexcept {
  if (FormatSettings().DecimalSeparator != '.') {
    errlog::WriteRepeatedToErrSystemDB("FixedStrToX", routine, "DecimalSeparator corrupted",
                                       errlog::ErrVarArray1, errlog::ErrVarArray2, 0, times);
  }
}

std::string FinishFixed(bool negative, const std::string& intPart, std::string fracPart, int minDecimals,
                        int minIntDigits) {
  while (static_cast<int>(fracPart.size()) > minDecimals && !fracPart.empty() && fracPart.back() == '0')
    fracPart.pop_back();
  std::string out;
  bool allZero = true;
  for (char c : intPart) allZero = allZero && c == '0';
  for (char c : fracPart) allZero = allZero && c == '0';
  if (negative && !allZero) out += '-';
  std::string ip = intPart;
  while (ip.size() > 1 && ip.front() == '0') ip.erase(ip.begin());
  if (ip == "0" && minIntDigits == 0) ip.clear();
  while (static_cast<int>(ip.size()) < minIntDigits) ip.insert(ip.begin(), '0');
  out += ip;
  if (!fracPart.empty()) {
    out += '.';
    out += fracPart;
  }
  if (ip.empty() && fracPart.empty()) out += '0';
  return out;
}

std::string NonFinite(long double value) {
  if (std::isnan(value)) return "NAN";
  return value < 0 ? "-INF" : "INF";
}

}  // namespace

namespace numtext {

void ReportIfSeparatorCorrupted(const char* routine, std::uint64_t times) noexcept {
  ReportSeparator(routine, times);
}

bool TryParseNumber(std::string_view text, long double& value) {
  if (ParseShort(text.data(), text.data() + text.size(), value)) return true;
  Decimal d;
  if (!Scan(text, d, false)) return false;
  return Convert(d, value);
}

long double ParseLeadingNumber(std::string_view text) {
  Decimal d;
  long double value = 0.0L;
  if (!Scan(text, d, true) || !Convert(d, value)) return 0.0L;
  return value;
}

std::string FormatFixedExact(long double value, int decimals, int minDecimals, int minIntDigits) {
  if (!std::isfinite(value)) return NonFinite(value);
  if (minDecimals < 0) minDecimals = decimals;
  const bool negative = std::signbit(value);
  const long double a = std::fabs(value);
  if (a == 0.0L)
    return FinishFixed(false, "0", std::string(static_cast<std::size_t>(decimals), '0'), minDecimals,
                       minIntDigits);
  const detail::Digits18 ds = detail::ToDigits18(a);
  // Digit k of the 18 stands for 10^(exp10 - k). Keep the digits down to 10^-decimals.
  std::string all;  // the kept digits, most significant first, with the integer part padded
  const int keep = ds.exp10 + 1 + decimals;  // how many of the 18 digits are kept
  bool roundUp = false;
  if (keep < 0) {
    all.clear();
  } else {
    for (int k = 0; k < keep; ++k) all += k < 18 ? ds.digits[k] : '0';
    roundUp = keep < 18 && ds.digits[keep] >= '5';
  }
  // `all` holds the value in units of 10^-decimals; make it at least decimals+1 digits long.
  while (static_cast<int>(all.size()) < decimals + 1) all.insert(all.begin(), '0');
  if (roundUp) {
    int i = static_cast<int>(all.size()) - 1;
    while (i >= 0 && all[static_cast<std::size_t>(i)] == '9') all[static_cast<std::size_t>(i--)] = '0';
    if (i < 0)
      all.insert(all.begin(), '1');
    else
      ++all[static_cast<std::size_t>(i)];
  }
  const std::size_t intLen = all.size() - static_cast<std::size_t>(decimals);
  return FinishFixed(negative, all.substr(0, intLen), all.substr(intLen), minDecimals, minIntDigits);
}

std::string FormatFixed(long double value, int decimals, int minDecimals, int minIntDigits) {
  if (minDecimals < 0) minDecimals = decimals;
  std::uint64_t q = 0;
  if (detail::ClearlyRounded(value, decimals, q)) {
    char buf[48];
    char* end = buf + sizeof buf;
    char* p = end;
    std::uint64_t ip, fp;
    switch (decimals) {  // constant divisors: no hardware division
      case 0:
        ip = q;
        fp = 0;
        break;
      case 1:
        ip = q / 10;
        fp = q % 10;
        break;
      case 2:
        ip = q / 100;
        fp = q % 100;
        break;
      case 3:
        ip = q / 1000;
        fp = q % 1000;
        break;
      default:
        ip = q / 10000;
        fp = q % 10000;
        break;
    }
    for (int k = 0; k < decimals; ++k) {
      *--p = static_cast<char>('0' + fp % 10);
      fp /= 10;
    }
    // Fast tail only for the common layouts; anything else goes through the general finish.
    if (minDecimals == decimals && minIntDigits == 1) {
      if (decimals > 0) *--p = '.';
      std::uint64_t iv = ip;
      do {
        *--p = static_cast<char>('0' + iv % 10);
        iv /= 10;
      } while (iv != 0);
      if (std::signbit(value) && q != 0) *--p = '-';
      return std::string(p, end);
    }
    return FinishFixed(std::signbit(value) && q != 0, std::to_string(ip), std::string(p, end), minDecimals,
                       minIntDigits);
  }
  return FormatFixedExact(value, decimals, minDecimals, minIntDigits);
}

bool FixedUnitsExact(long double value, int decimals, std::uint64_t& units) {
  if (!(decimals >= 0 && decimals <= 4 && std::fabs(value) < 1e14L)) return false;
  const std::string text = FormatFixedExact(value, decimals);
  std::uint64_t q = 0;
  for (char c : text)
    if (IsDigit(c)) q = q * 10 + static_cast<std::uint64_t>(c - '0');
  units = q;
  return true;
}

long double RoundTripFixedExact(long double value, int decimals) {
  const std::string text = FormatFixedExact(value, decimals);
  long double parsed = 0.0L;
  if (!TryParseNumber(text, parsed))
    throw EConvertError("'" + text + "' is not a valid floating point value");
  return parsed;
}

}  // namespace numtext

namespace numtext::detail {

Digits18 ToDigits18(long double magnitude) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific, 17);
  Digits18 out{};
  const char* p = buf;
  int k = 0;
  for (; p < res.ptr && *p != 'e'; ++p)
    if (IsDigit(*p)) out.digits[k++] = *p;
  ++p;  // 'e'
  out.exp10 = std::atoi(std::string(p, static_cast<const char*>(res.ptr)).c_str());
  return out;
}

char* WriteLongHundredths(std::uint64_t units, char* out) { return WriteFixedUnits<2>(units, out); }

}  // namespace numtext::detail

namespace FixedStrToX {

long double StrToFloat(const std::string& text) {
  ReportSeparator("StrToFloat");
  long double value = 0.0L;
  if (!numtext::TryParseNumber(text, value))
    throw EConvertError("'" + text + "' is not a valid floating point value");
  return value;
}

std::string FloatToStr(long double value) {
  ReportSeparator("FloatToStr");
  return numtext::RealText(value, '.');
}

std::string FormatFloat(const std::string& pattern, long double value) {
  ReportSeparator("FormatFloat");
  // The callers' two patterns first.
  if (pattern.size() == 4 && pattern[0] == '0' && pattern[1] == '.' && pattern[2] == '0' && pattern[3] == '0')
    return numtext::FormatFixed(value, 2);
  if (pattern.size() == 3 && pattern[0] == '0' && pattern[1] == '.' && pattern[2] == '0')
    return numtext::FormatFixed(value, 1);
  // [#...][0...][.[0...][#...]]
  std::size_t i = 0;
  int minInt = 0;
  while (i < pattern.size() && pattern[i] == '#') ++i;
  while (i < pattern.size() && pattern[i] == '0') ++i, ++minInt;
  int minDec = 0, maxDec = 0;
  if (i < pattern.size() && pattern[i] == '.') {
    ++i;
    while (i < pattern.size() && pattern[i] == '0') ++i, ++minDec;
    maxDec = minDec;
    while (i < pattern.size() && pattern[i] == '#') ++i, ++maxDec;
  }
  if (i != pattern.size() || pattern.empty() || maxDec > 18)
    throw std::invalid_argument("FormatFloat: unsupported pattern '" + pattern + "'");
  return numtext::FormatFixed(value, maxDec, minDec, minInt);
}

}  // namespace FixedStrToX
}  // namespace pmx

// The process-wide regional format settings and the date-time text laid out by their patterns.
// The settings come from the system's locale through the platform (platform/locale_settings.h);
// what a locale does not give keeps the record's default.
#include "runtime/format_settings.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "platform/ascii.h"
#include "platform/locale_settings.h"

namespace pmx {

namespace {

// The record with what the locale gives over the defaults; a thousands separator the locale does
// not give is the one that the decimal separator leaves free, and one equal to the decimal
// separator is a space.
TFormatSettings FromLocaleSettings(const std::optional<platform::LocaleSettings>& given) {
  // Starts from the record's defaults and overwrites a field only where the locale gives
  // something: a character that is not '\0', or a string that is not empty. With no locale at all
  // the defaults are returned as they are.
  TFormatSettings s;
  if (!given) return s;
  const platform::LocaleSettings& l = *given;
  if (l.decimalSeparator != '\0') s.DecimalSeparator = l.decimalSeparator;
  // DecimalSeparator must already be settled here, because the fallback depends on it: ',' as the
  // decimal separator gives '.' for thousands, anything else gives ','. The record's own default
  // for this field is never kept.
  s.ThousandSeparator = l.thousandSeparator != '\0' ? l.thousandSeparator
                        : s.DecimalSeparator == ',' ? '.'
                                                    : ',';
  // Catches a locale that gives the same character for both, such as '.' and '.', which would make
  // a grouped number ambiguous; the thousands separator gives way.
  if (s.ThousandSeparator == s.DecimalSeparator) s.ThousandSeparator = ' ';
  if (l.dateSeparator != '\0') s.DateSeparator = l.dateSeparator;
  if (l.timeSeparator != '\0') s.TimeSeparator = l.timeSeparator;
  if (!l.shortDateFormat.empty()) s.ShortDateFormat = l.shortDateFormat;
  if (!l.longTimeFormat.empty()) s.LongTimeFormat = l.longTimeFormat;
  if (!l.timeAMString.empty()) s.TimeAMString = l.timeAMString;
  if (!l.timePMString.empty()) s.TimePMString = l.timePMString;
  // Names are taken one by one, so a locale that lacks a single month name keeps the English
  // default for that month alone. The given list must be at least as long as the record's.
  auto takeGiven = [](auto& names, const auto& givenNames) {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (!givenNames[i].empty()) names[i] = givenNames[i];
  };
  takeGiven(s.ShortMonthNames, l.shortMonthNames);
  takeGiven(s.LongMonthNames, l.longMonthNames);
  takeGiven(s.ShortDayNames, l.shortDayNames);
  takeGiven(s.LongDayNames, l.longDayNames);
  return s;
}

}  // namespace

TFormatSettings TFormatSettings::FromLocale(const std::string& localeName) {
  return FromLocaleSettings(platform::ReadLocaleSettings(localeName));
}

TFormatSettings TFormatSettings::FromEnvironment() {
  return FromLocaleSettings(platform::ReadUserLocaleSettings());
}

TFormatSettings& FormatSettings() {
  // Built on the first call and kept for the life of the process. Callers get a reference to the
  // one record, so a change made through it is seen by later calls that use the default argument.
  static TFormatSettings settings = TFormatSettings::FromEnvironment();
  return settings;
}

DateTimeParts DecodeDateTime(TDateTime value) {
  constexpr long long msPerDay = 86'400'000;
  // Rounded to the millisecond first, so 14:05 stored as a fraction never shows as 14:04:59.
  const long long ms = std::llrint(static_cast<long double>(value) * msPerDay);
  // The rounding above can carry into the date: 0.999999999 becomes 86,400,000 ms, which is day 1
  // at 00:00. The division truncates toward zero, so -1.25 (-108,000,000 ms) gives day -1, and the
  // absolute remainder of 21,600,000 ms is 06:00.
  const long long days = ms / msPerDay;
  const long long timeMs = std::llabs(ms) % msPerDay;
  using namespace std::chrono;
  const sys_days sd{std::chrono::days{days - 25569}};  // 25569 = 1 January 1970
  const year_month_day ymd{sd};
  DateTimeParts p;
  p.year = static_cast<int>(ymd.year());
  p.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  p.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  // Worked for 14:05:09.250, which is 50,709,250 ms: 14 whole hours, 845 minutes % 60 = 5, 50,709
  // seconds % 60 = 9, and 250 ms left over.
  p.hour = static_cast<int>(timeMs / 3'600'000);
  p.minute = static_cast<int>(timeMs / 60'000 % 60);
  p.second = static_cast<int>(timeMs / 1000 % 60);
  p.millisecond = static_cast<int>(timeMs % 1000);
  // The library counts Sunday as 0, hence the + 1. Day 0, 30 December 1899, was a Saturday and
  // gives 7.
  p.dayOfWeek = static_cast<int>(weekday{sd}.c_encoding()) + 1;
  return p;
}

TDateTime EncodeDateTime(int y, int m, int d, int hour, int minute, int second, int millisecond) {
  using namespace std::chrono;
  // The month must be 1 to 12. A day past the end of the month is not refused but runs on into the
  // next: 31 February 2016 becomes 2 March.
  const sys_days sd{year{y} / month{static_cast<unsigned>(m)} / day{static_cast<unsigned>(d)}};
  const long long days = sd.time_since_epoch().count() + 25569;
  const long long ms = ((hour * 60LL + minute) * 60 + second) * 1000 + millisecond;
  // Before 30 December 1899 the day counts back and the time of day still counts forward, so the
  // fraction takes the day's sign: 29 December 1899 06:00 is -1.25, as DecodeDateTime reads it.
  const double fraction = static_cast<double>(ms) / 86'400'000.0;
  // Day 0 takes the plus sign, so 30 December 1899 06:00 is 0.25.
  return days < 0 ? static_cast<double>(days) - fraction : static_cast<double>(days) + fraction;
}

namespace {

// Fills with zeros on the left up to the width and never cuts: 5 at width 2 is "05", 123 stays
// "123".
std::string Pad(int v, int width) {
  std::string s = std::to_string(v);
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
  return s;
}

// Only the text is lowered, so the word must be passed in lower case. A text that ends before the
// word does is no match.
bool StartsWithNoCase(const std::string& s, std::size_t pos, const char* word) {
  for (std::size_t k = 0; word[k] != '\0'; ++k) {
    if (pos + k >= s.size() || platform::ToAsciiLower(s[pos + k]) != word[k]) return false;
  }
  return true;
}

}  // namespace

// Walks the pattern once from left to right. Each branch appends its text, moves i past what it
// consumed and continues; only plain characters reach the end of the loop. A new branch must
// advance i too, or the loop never ends.
std::string FormatDateTime(const std::string& pattern, TDateTime value, const TFormatSettings& fs) {
  const DateTimeParts p = DecodeDateTime(value);
  std::string out;
  bool afterHour = false;  // "m" right after an hour field means minutes
  std::size_t i = 0;
  // Measures the run of one letter from the current i, in either case, so "Mm" counts as 2. The
  // switch has already matched the first letter, so the result is at least 1.
  const auto count = [&](char lower) {
    std::size_t n = 0;
    while (i + n < pattern.size() && platform::ToAsciiLower(pattern[i + n]) == lower) ++n;
    return n;
  };
  // Looked up before the walk because the marker usually stands after the hour, which has to know
  // by then whether to count to 12.
  const bool twelveHour = [&] {
    for (std::size_t k = 0; k < pattern.size(); ++k)
      if (StartsWithNoCase(pattern, k, "ampm") || StartsWithNoCase(pattern, k, "am/pm") ||
          StartsWithNoCase(pattern, k, "a/p"))
        return true;
    return false;
  }();
  while (i < pattern.size()) {
    const char c = pattern[i];
    const char lc = platform::ToAsciiLower(c);
    // Quoted text is handled before anything else, so its letters are not read as fields. A quote
    // that is never closed takes the rest of the pattern.
    if (c == '"' || c == '\'') {
      const std::size_t end = pattern.find(c, i + 1);
      out += pattern.substr(i + 1, (end == std::string::npos ? pattern.size() : end) - i - 1);
      i = end == std::string::npos ? pattern.size() : end + 1;
      continue;
    }
    // The markers are tested before the switch, which would otherwise read their "m" as a month
    // and their '/' as the date separator.
    if (StartsWithNoCase(pattern, i, "ampm")) {
      out += p.hour < 12 ? fs.TimeAMString : fs.TimePMString;
      i += 4;
      continue;
    }
    if (StartsWithNoCase(pattern, i, "am/pm")) {
      // This form ignores the locale's texts and follows the case of its first letter alone:
      // "AM/PM" gives "PM", "am/pm" gives "pm".
      const bool upper = std::isupper(static_cast<unsigned char>(c)) != 0;
      out += p.hour < 12 ? (upper ? "AM" : "am") : (upper ? "PM" : "pm");
      i += 5;
      continue;
    }
    if (StartsWithNoCase(pattern, i, "a/p")) {
      const bool upper = std::isupper(static_cast<unsigned char>(c)) != 0;
      out += p.hour < 12 ? (upper ? "A" : "a") : (upper ? "P" : "p");
      i += 3;
      continue;
    }
    switch (lc) {
      case 'd': {
        const std::size_t n = count('d');
        const auto dow = static_cast<std::size_t>(p.dayOfWeek - 1);
        if (n == 1)
          out += std::to_string(p.day);
        else if (n == 2)
          out += Pad(p.day, 2);
        else if (n == 3)
          out += fs.ShortDayNames[dow];
        else
          out += fs.LongDayNames[dow];
        i += n;
        afterHour = false;
        continue;
      }
      case 'm': {
        const std::size_t n = count('m');
        // "h:mm" at 14:05 gives "14:05", since the ':' leaves the flag set. Three or more letters
        // are a month name even after an hour, and this field clears the flag, so a second "mm" is
        // the month again.
        if (afterHour && n <= 2) {
          out += n == 1 ? std::to_string(p.minute) : Pad(p.minute, 2);
        } else {
          const auto mi = static_cast<std::size_t>(p.month - 1);
          if (n == 1)
            out += std::to_string(p.month);
          else if (n == 2)
            out += Pad(p.month, 2);
          else if (n == 3)
            out += fs.ShortMonthNames[mi];
          else
            out += fs.LongMonthNames[mi];
        }
        i += n;
        afterHour = false;
        continue;
      }
      case 'y': {
        const std::size_t n = count('y');
        // One or two letters give two digits, 2005 as "05"; three or more give at least four.
        out += n <= 2 ? Pad(p.year % 100, 2) : Pad(p.year, 4);
        i += n;
        afterHour = false;
        continue;
      }
      case 'h': {
        const std::size_t n = count('h');
        int h = p.hour;
        if (twelveHour) {
          // Midnight and noon both show as 12, and 13 as 1.
          h %= 12;
          if (h == 0) h = 12;
        }
        out += n == 1 ? std::to_string(h) : Pad(h, 2);
        i += n;
        afterHour = true;
        continue;
      }
      case 'n': {
        const std::size_t n = count('n');
        out += n == 1 ? std::to_string(p.minute) : Pad(p.minute, 2);
        i += n;
        afterHour = false;
        continue;
      }
      case 's': {
        const std::size_t n = count('s');
        out += n == 1 ? std::to_string(p.second) : Pad(p.second, 2);
        i += n;
        afterHour = false;
        continue;
      }
      case 'z': {
        const std::size_t n = count('z');
        // Two letters pad to three digits as well, so 7 ms is "007". Unlike the other number
        // fields this one leaves afterHour as it was.
        out += n == 1 ? std::to_string(p.millisecond) : Pad(p.millisecond, 3);
        i += n;
        continue;
      }
      default:
        break;
    }
    if (c == '/')
      out += fs.DateSeparator;
    else if (c == ':')
      out += fs.TimeSeparator;
    else
      out += c;
    ++i;
  }
  return out;
}

std::string DateToStr(TDateTime value, const TFormatSettings& settings) {
  // The same record supplies the pattern and the names and separators put into it. With the
  // defaults, 25569 gives "1/1/1970".
  return FormatDateTime(settings.ShortDateFormat, value, settings);
}

std::string TimeToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime(settings.LongTimeFormat, value, settings);
}

}  // namespace pmx

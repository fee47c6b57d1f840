// Regional format settings of a POSIX locale (nl_langinfo_l): separators, the strftime date and
// time formats turned into our pattern letters, AM/PM texts, month and day names.
#include <langinfo.h>
#include <locale.h>

#include <cctype>
#include <string>

#include "platform/format_settings.h"

namespace pmx {
inline namespace platform {

namespace {

// One-byte separators only: a separator the locale writes as several bytes (a narrow no-break
// space, an Arabic decimal sign) has no single-character form, so the fallback stands.
char SingleByte(const char* text, char fallback) {
  if (text != nullptr && text[0] != '\0' && text[1] == '\0' && static_cast<unsigned char>(text[0]) < 0x80)
    return text[0];
  return fallback;
}

// Turns a strftime date or time format into our pattern letters and notes its separator.
std::string FromStrftime(const std::string& fmt, char& separator, bool isDate) {
  std::string out;
  bool separatorSeen = false;
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    const char c = fmt[i];
    if (c != '%' || i + 1 >= fmt.size()) {
      const bool isSepCandidate = !std::isalnum(static_cast<unsigned char>(c)) && c != ' ';
      if (isSepCandidate && !separatorSeen) {
        separator = c;
        separatorSeen = true;
      }
      if (isSepCandidate && c == separator)
        out += isDate ? '/' : ':';
      else if (std::isalpha(static_cast<unsigned char>(c)))
        out += '"' + std::string(1, c) + '"';
      else
        out += c;
      continue;
    }
    char spec = fmt[++i];
    if (spec == 'E' || spec == 'O') {  // alternative-era modifiers carry no layout of their own
      if (i + 1 >= fmt.size()) break;
      spec = fmt[++i];
    }
    switch (spec) {
      case 'd':
        out += "dd";
        break;
      case 'e':
        out += "d";
        break;
      case 'm':
        out += "mm";
        break;
      case 'b':
      case 'h':
        out += "mmm";
        break;
      case 'B':
        out += "mmmm";
        break;
      case 'y':
        out += "yy";
        break;
      case 'Y':
        out += "yyyy";
        break;
      case 'a':
        out += "ddd";
        break;
      case 'A':
        out += "dddd";
        break;
      case 'H':
        out += "hh";
        break;
      case 'k':
        out += "h";
        break;
      case 'I':
        out += "hh";
        break;
      case 'l':
        out += "h";
        break;
      case 'M':
        out += "nn";
        break;
      case 'S':
        out += "ss";
        break;
      case 'p':
      case 'P':
        out += "AMPM";
        break;
      case 'F':
        out += "yyyy/mm/dd";
        if (!separatorSeen) {
          separator = '-';
          separatorSeen = true;
        }
        break;
      case 'D':
        out += "mm/dd/yy";
        if (!separatorSeen) {
          separator = '/';
          separatorSeen = true;
        }
        break;
      case 'T':
        out += "hh:nn:ss";
        if (!separatorSeen) {
          separator = ':';
          separatorSeen = true;
        }
        break;
      case 'R':
        out += "hh:nn";
        if (!separatorSeen) {
          separator = ':';
          separatorSeen = true;
        }
        break;
      case 'r':
        out += "hh:nn:ss AMPM";
        if (!separatorSeen) {
          separator = ':';
          separatorSeen = true;
        }
        break;
      case '%':
        out += '%';
        break;
      default:
        break;  // time zones and the like have no place in these texts
    }
  }
  return out;
}

}  // namespace

TFormatSettings TFormatSettings::FromLocale(const std::string& localeName) {
  TFormatSettings s;
  locale_t loc =
      newlocale(LC_NUMERIC_MASK | LC_TIME_MASK, localeName.c_str(), static_cast<locale_t>(nullptr));
  if (loc == static_cast<locale_t>(nullptr)) return s;
  s.DecimalSeparator = SingleByte(nl_langinfo_l(RADIXCHAR, loc), '.');
  s.ThousandSeparator = SingleByte(nl_langinfo_l(THOUSEP, loc), s.DecimalSeparator == ',' ? '.' : ',');
  if (s.ThousandSeparator == s.DecimalSeparator) s.ThousandSeparator = ' ';
  s.ShortDateFormat = FromStrftime(nl_langinfo_l(D_FMT, loc), s.DateSeparator, true);
  s.LongTimeFormat = FromStrftime(nl_langinfo_l(T_FMT, loc), s.TimeSeparator, false);
  const char* am = nl_langinfo_l(AM_STR, loc);
  const char* pm = nl_langinfo_l(PM_STR, loc);
  if (am != nullptr && am[0] != '\0') s.TimeAMString = am;
  if (pm != nullptr && pm[0] != '\0') s.TimePMString = pm;
  for (int i = 0; i < 12; ++i) {
    s.ShortMonthNames[static_cast<std::size_t>(i)] = nl_langinfo_l(static_cast<nl_item>(ABMON_1 + i), loc);
    s.LongMonthNames[static_cast<std::size_t>(i)] = nl_langinfo_l(static_cast<nl_item>(MON_1 + i), loc);
  }
  for (int i = 0; i < 7; ++i) {
    s.ShortDayNames[static_cast<std::size_t>(i)] = nl_langinfo_l(static_cast<nl_item>(ABDAY_1 + i), loc);
    s.LongDayNames[static_cast<std::size_t>(i)] = nl_langinfo_l(static_cast<nl_item>(DAY_1 + i), loc);
  }
  freelocale(loc);
  return s;
}

// The empty name lets the C library pick each category from LC_ALL, LC_NUMERIC / LC_TIME and LANG.
TFormatSettings TFormatSettings::FromEnvironment() { return FromLocale(""); }

}  // namespace platform
}  // namespace pmx

// Regional settings of a POSIX locale (nl_langinfo_l): separators, the strftime date and time
// formats turned into the runtime's pattern letters, AM/PM texts, month and day names.
#include <langinfo.h>
#include <locale.h>

#include <cctype>
#include <optional>
#include <string>

#include "platform/locale_settings.h"

namespace pmx::platform {

namespace {

// One-byte separators only: a separator the locale writes as several bytes (a narrow no-break
// space, an Arabic decimal sign) has no single-character form, so none is given ('\0').
char SingleByte(const char* text) {
  if (text != nullptr && text[0] != '\0' && text[1] == '\0' && static_cast<unsigned char>(text[0]) < 0x80)
    return text[0];
  return '\0';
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

std::optional<LocaleSettings> ReadLocaleSettings(const std::string& localeName) {
  locale_t loc =
      newlocale(LC_NUMERIC_MASK | LC_TIME_MASK, localeName.c_str(), static_cast<locale_t>(nullptr));
  if (loc == static_cast<locale_t>(nullptr)) return std::nullopt;
  LocaleSettings s;
  s.decimalSeparator = SingleByte(nl_langinfo_l(RADIXCHAR, loc));
  s.thousandSeparator = SingleByte(nl_langinfo_l(THOUSEP, loc));
  s.shortDateFormat = FromStrftime(nl_langinfo_l(D_FMT, loc), s.dateSeparator, true);
  s.longTimeFormat = FromStrftime(nl_langinfo_l(T_FMT, loc), s.timeSeparator, false);
  const char* am = nl_langinfo_l(AM_STR, loc);
  const char* pm = nl_langinfo_l(PM_STR, loc);
  if (am != nullptr) s.timeAMString = am;
  if (pm != nullptr) s.timePMString = pm;
  for (int i = 0; i < 12; ++i) {
    s.shortMonthNames[static_cast<std::size_t>(i)] = nl_langinfo_l(static_cast<nl_item>(ABMON_1 + i), loc);
    s.longMonthNames[static_cast<std::size_t>(i)] = nl_langinfo_l(static_cast<nl_item>(MON_1 + i), loc);
  }
  for (int i = 0; i < 7; ++i) {
    s.shortDayNames[static_cast<std::size_t>(i)] = nl_langinfo_l(static_cast<nl_item>(ABDAY_1 + i), loc);
    s.longDayNames[static_cast<std::size_t>(i)] = nl_langinfo_l(static_cast<nl_item>(DAY_1 + i), loc);
  }
  freelocale(loc);
  return s;
}

// The empty name lets the C library pick each category from LC_ALL, LC_NUMERIC / LC_TIME and LANG.
std::optional<LocaleSettings> ReadUserLocaleSettings() { return ReadLocaleSettings(""); }

}  // namespace pmx::platform

// Regional settings of a Windows locale (GetLocaleInfoEx): separators, the short date and long
// time patterns turned into the runtime's pattern letters, AM/PM texts, month and day names.
#include <windows.h>

#include <optional>
#include <string>

#include "platform/locale_settings.h"
#include "platform/wide_text.h"

namespace pmx::platform {
namespace {

// The locale's text for one item, UTF-8; empty when the locale has none.
std::string LocaleText(const wchar_t* locale, LCTYPE item) {
  wchar_t buffer[128];
  const int length =
      GetLocaleInfoEx(locale, item, buffer, static_cast<int>(sizeof buffer / sizeof buffer[0]));
  if (length <= 1) return {};
  return Narrow(std::wstring_view(buffer, static_cast<std::size_t>(length - 1)));
}

// One-byte separators only, as on every platform: a separator of several bytes (a narrow no-break
// space) has no single-character form, so none is given ('\0').
char SingleByte(const std::string& text) {
  if (text.size() == 1 && static_cast<unsigned char>(text[0]) < 0x80) return text[0];
  return '\0';
}

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Turns a Windows date or time picture ("dd.MM.yyyy", "h:mm:ss tt") into our pattern letters and
// notes its separator (the first character that is neither a letter, a digit nor a space).
std::string FromPicture(const std::string& picture, char& separator, bool isDate) {
  std::string out;
  bool separatorSeen = false;
  std::size_t i = 0;
  while (i < picture.size()) {
    const char c = picture[i];
    if (c == '\'') {  // a quoted literal; two quotes stand for one
      std::string literal;
      ++i;
      while (i < picture.size()) {
        if (picture[i] == '\'') {
          if (i + 1 < picture.size() && picture[i + 1] == '\'') {
            literal += '\'';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        literal += picture[i++];
      }
      if (!literal.empty()) out += '"' + literal + '"';
      continue;
    }
    if (IsAsciiLetter(c)) {
      std::size_t n = 1;
      while (i + n < picture.size() && picture[i + n] == c) ++n;
      i += n;
      const std::size_t upTo2 = n < 2 ? n : 2;
      const std::size_t upTo4 = n < 4 ? n : 4;
      switch (c) {
        case 'd':
          out += std::string(upTo4, 'd');
          break;
        case 'M':
          out += std::string(upTo4, 'm');
          break;
        case 'y':
          out += n <= 2 ? "yy" : "yyyy";
          break;
        case 'h':
        case 'H':
          out += std::string(upTo2, 'h');
          break;
        case 'm':
          out += std::string(upTo2, 'n');
          break;
        case 's':
          out += std::string(upTo2, 's');
          break;
        case 't':
          out += "AMPM";
          break;
        case 'g':  // the era has no place in these texts
          break;
        default:
          out += '"' + std::string(n, c) + '"';
      }
      continue;
    }
    const bool isSeparatorCandidate =
        c != ' ' && !(c >= '0' && c <= '9') && static_cast<unsigned char>(c) < 0x80;
    if (isSeparatorCandidate && !separatorSeen) {
      separator = c;
      separatorSeen = true;
    }
    if (isSeparatorCandidate && c == separator)
      out += isDate ? '/' : ':';
    else
      out += c;
    ++i;
  }
  // A picture that ends in the quoted-literal state or with an era alone may leave spaces behind.
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// "de_DE.UTF-8" -> "de-DE"; the codeset and modifier have no place in a Windows locale name.
std::wstring WindowsLocaleName(const std::string& name) {
  std::string out = name.substr(0, name.find_first_of(".@"));
  for (char& c : out) {
    if (c == '_') c = '-';
  }
  return Widen(out);
}

LocaleSettings FromWindowsLocale(const wchar_t* locale) {
  LocaleSettings s;
  s.decimalSeparator = SingleByte(LocaleText(locale, LOCALE_SDECIMAL));
  s.thousandSeparator = SingleByte(LocaleText(locale, LOCALE_STHOUSAND));
  if (const std::string date = LocaleText(locale, LOCALE_SSHORTDATE); !date.empty())
    s.shortDateFormat = FromPicture(date, s.dateSeparator, true);
  if (const std::string time = LocaleText(locale, LOCALE_STIMEFORMAT); !time.empty())
    s.longTimeFormat = FromPicture(time, s.timeSeparator, false);
  s.timeAMString = LocaleText(locale, LOCALE_S1159);
  s.timePMString = LocaleText(locale, LOCALE_S2359);
  for (LCTYPE i = 0; i < 12; ++i) {
    s.shortMonthNames[i] = LocaleText(locale, LOCALE_SABBREVMONTHNAME1 + i);
    s.longMonthNames[i] = LocaleText(locale, LOCALE_SMONTHNAME1 + i);
  }
  // Windows counts the days from Monday (LOCALE_SDAYNAME1); ours from Sunday.
  for (LCTYPE i = 0; i < 7; ++i) {
    const std::size_t ours = (i + 1) % 7;
    s.shortDayNames[ours] = LocaleText(locale, LOCALE_SABBREVDAYNAME1 + i);
    s.longDayNames[ours] = LocaleText(locale, LOCALE_SDAYNAME1 + i);
  }
  return s;
}

}  // namespace

// A Windows locale name ("de-DE") or a POSIX one ("de_DE.UTF-8").
std::optional<LocaleSettings> ReadLocaleSettings(const std::string& localeName) {
  const std::wstring name = WindowsLocaleName(localeName);
  if (name.empty() || IsValidLocaleName(name.c_str()) == 0) return std::nullopt;
  return FromWindowsLocale(name.c_str());
}

std::optional<LocaleSettings> ReadUserLocaleSettings() { return FromWindowsLocale(LOCALE_NAME_USER_DEFAULT); }

}  // namespace pmx::platform

// The regional settings of a locale as the system keeps them (the POSIX locale database, the
// Windows locale): separators, the short date and long time formats, AM/PM texts, month and day
// names. The runtime's format settings record is filled from them.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace pmx::platform {

// What a locale gives; a field it does not give is empty ('\0' for a separator). A separator is
// one ASCII byte: one the locale writes as several bytes (a narrow no-break space, an Arabic
// decimal sign) has no single-character form and is not given. The date and time formats are in
// the runtime's pattern letters (d dd ddd dddd, m mm mmm mmmm, yy yyyy, h hh, n nn, s ss, AMPM,
// '/' for the date separator, ':' for the time separator, quoted literals). Texts are UTF-8; the
// days count from Sunday.
struct LocaleSettings {
  char decimalSeparator = '\0';
  char thousandSeparator = '\0';
  char dateSeparator = '\0';
  char timeSeparator = '\0';
  std::string shortDateFormat;
  std::string longTimeFormat;
  std::string timeAMString;
  std::string timePMString;
  std::array<std::string, 12> shortMonthNames;
  std::array<std::string, 12> longMonthNames;
  std::array<std::string, 7> shortDayNames;
  std::array<std::string, 7> longDayNames;
};

// The settings of a named locale ("de_DE.UTF-8"; on Windows also "de-DE"), without touching the
// process's C locale; none for a name the system does not know.
std::optional<LocaleSettings> ReadLocaleSettings(const std::string& localeName);

// The settings of the user's locale: on POSIX systems each category as the environment names it
// (LC_ALL, then LC_NUMERIC or LC_TIME, then LANG); on Windows as Control Panel sets them. None
// when the environment names a locale the system does not know.
std::optional<LocaleSettings> ReadUserLocaleSettings();

}  // namespace pmx::platform

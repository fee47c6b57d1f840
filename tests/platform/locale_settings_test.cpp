// The regional settings the platform reads from the POSIX locale database: what a locale gives,
// in the runtime's pattern letters, and nothing for what it does not give. Expected values are
// glibc's locale sources (locales/C, locales/de_DE).
#include "platform/locale_settings.h"

#include <gtest/gtest.h>

namespace pmx::platform {
namespace {

TEST(LocaleSettings, TheCLocaleGivesItsFormatsInOurLettersAndNoThousandsSeparator) {
  const std::optional<LocaleSettings> c = ReadLocaleSettings("C");
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->decimalSeparator, '.');
  EXPECT_EQ(c->thousandSeparator, '\0');      // THOUSEP is empty
  EXPECT_EQ(c->shortDateFormat, "mm/dd/yy");  // %m/%d/%y
  EXPECT_EQ(c->dateSeparator, '/');
  EXPECT_EQ(c->longTimeFormat, "hh:nn:ss");  // %H:%M:%S
  EXPECT_EQ(c->timeSeparator, ':');
  EXPECT_EQ(c->timeAMString, "AM");
  EXPECT_EQ(c->timePMString, "PM");
  EXPECT_EQ(c->shortMonthNames[0], "Jan");
  EXPECT_EQ(c->longMonthNames[11], "December");
  EXPECT_EQ(c->shortDayNames[0], "Sun");  // from Sunday
  EXPECT_EQ(c->longDayNames[6], "Saturday");
}

TEST(LocaleSettings, AGermanLocaleGivesItsSeparatorsAndNamesAndNoAmPmTexts) {
  const std::optional<LocaleSettings> de = ReadLocaleSettings("de_DE.UTF-8");
  ASSERT_TRUE(de.has_value()) << "the de_DE.UTF-8 locale is not installed";
  EXPECT_EQ(de->decimalSeparator, ',');
  EXPECT_EQ(de->thousandSeparator, '.');
  EXPECT_EQ(de->shortDateFormat, "dd/mm/yyyy");  // %d.%m.%Y, the separator as '/'
  EXPECT_EQ(de->dateSeparator, '.');
  EXPECT_EQ(de->longTimeFormat, "hh:nn:ss");  // %T
  EXPECT_EQ(de->timeSeparator, ':');
  EXPECT_EQ(de->timeAMString, "");  // none: the record keeps its own
  EXPECT_EQ(de->timePMString, "");
  EXPECT_EQ(de->longMonthNames[2], "M\xC3\xA4rz");
  EXPECT_EQ(de->shortDayNames[0], "So");
  EXPECT_EQ(de->longDayNames[0], "Sonntag");
}

TEST(LocaleSettings, AnUnknownLocaleGivesNothing) {
  EXPECT_FALSE(ReadLocaleSettings("xx_NOWHERE.UTF-8").has_value());
}

}  // namespace
}  // namespace pmx::platform

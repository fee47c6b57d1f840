// The ANSI code page of a locale and the conversion into it. Expected bytes are taken from the
// published Windows code page tables (1250, 1251, 1252, 932).
#include "platform/codepage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace pmx::platform {
namespace {

TEST(CodePageForLocale, WindowsPageOfTheLocale) {
  struct Case {
    const char* locale;
    unsigned codePage;
  };
  const Case cases[] = {
      {"de_DE.UTF-8", 1252},
      {"en_US", 1252},
      {"C", 1252},
      {"POSIX", 1252},
      {"", 1252},
      {"C.UTF-8", 1252},
      {"pl_PL.UTF-8", 1250},
      {"cs_CZ", 1250},
      {"ru_RU.UTF-8", 1251},
      {"uk_UA", 1251},
      {"el_GR.UTF-8", 1253},
      {"tr_TR", 1254},
      {"he_IL", 1255},
      {"ar_EG", 1256},
      {"lt_LT", 1257},
      {"lv_LV.UTF-8", 1257},
      {"vi_VN", 1258},
      {"th_TH", 874},
      {"ja_JP.UTF-8", 932},
      {"zh_CN.UTF-8", 936},
      {"zh_TW.UTF-8", 950},
      {"zh_HK", 950},
      {"ko_KR.EUC-KR", 949},
      {"sr_RS", 1251},
      {"sr_RS@latin", 1250},
      {"nb_NO.UTF-8", 1252},
  };
  for (const Case& c : cases) EXPECT_EQ(CodePageForLocale(c.locale), c.codePage) << c.locale;
}

TEST(AnsiEncoder, ConvertsToThePage) {
  struct Case {
    unsigned codePage;
    const char* utf8;
    std::string expected;
  };
  const Case cases[] = {
      {1252, "Gr\u00f6\u00dfe 5 \u20ac",
       "Gr\xF6\xDF"
       "e 5 \x80"},
      {1252, "plain ASCII\r\n1;2;3", "plain ASCII\r\n1;2;3"},
      // One letter beyond ASCII in the second eight bytes, in the last few, and none in 24.
      {1252, "01234567\u00f6abcdefgh",
       "01234567\xF6"
       "abcdefgh"},
      {1252, "0123456789abcdef\u00f6", "0123456789abcdef\xF6"},
      {1252, "0123456789abcdef01234567", "0123456789abcdef01234567"},
      // Lacking letters: the letter without its mark; others the default character.
      {1252, "\u0141\u00f3d\u017a",
       "L\xF3"
       "dz"},
      {1252, "\u0414\u0438\u0437", "???"},
      {1252, "x\U0001F600y", "x?y"},
      {1250, "\u0141\u00f3d\u017a",
       "\xA3\xF3"
       "d\x9F"},
      {1251, "\u0414\u0438\u0437\u0435\u043b\u044c", "\xC4\xE8\xE7\xE5\xEB\xFC"},
      {1251, "caf\u00e9", "cafe"},
      {932, "\u30a8\u30f3\u30b8\u30f3", "\x83\x47\x83\x93\x83\x57\x83\x93"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AnsiEncoder(c.codePage).Encode(c.utf8), c.expected) << c.codePage << " " << c.utf8;
  }
}

TEST(AnsiEncoder, InvalidUtf8IsAnErrorNamingTheOffset) {
  AnsiEncoder encoder(1252);
  for (const std::string& bad : {std::string("ab\xC3"),
                                 std::string("ab\xFF"
                                             "c"),
                                 std::string("ab\xC0\xAF"), std::string("ab\xED\xA0\x80")}) {
    EXPECT_THAT([&] { encoder.Encode(bad); },
                ::testing::ThrowsMessage<CodePageError>(::testing::HasSubstr("byte 2")))
        << bad;
  }  // A lone byte beyond ASCII in each place of an eight-byte word, and after the last whole word.
  for (std::size_t at = 0; at < 19; ++at) {
    std::string bad(19, 'a');
    bad[at] = '\xFF';
    EXPECT_THAT([&] { encoder.Encode(bad); },
                ::testing::ThrowsMessage<CodePageError>(::testing::HasSubstr("byte " + std::to_string(at))))
        << at;
  }
}

// On Windows the ANSI code page is the system's (GetACP), which no variable of the running program
// changes.
#ifndef _WIN32
TEST(AnsiCodePage, FollowsTheLocaleOfTheEnvironment) {
  const char* saved[3] = {std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG")};
  const std::string keep[3] = {saved[0] ? saved[0] : "", saved[1] ? saved[1] : "", saved[2] ? saved[2] : ""};
  ::setenv("LC_ALL", "pl_PL.UTF-8", 1);
  ::setenv("LC_CTYPE", "ru_RU.UTF-8", 1);
  EXPECT_EQ(AnsiCodePage(), 1250u);
  ::unsetenv("LC_ALL");
  EXPECT_EQ(AnsiCodePage(), 1251u);
  ::unsetenv("LC_CTYPE");
  ::setenv("LANG", "el_GR.UTF-8", 1);
  EXPECT_EQ(AnsiCodePage(), 1253u);
  ::unsetenv("LANG");
  EXPECT_EQ(AnsiCodePage(), 1252u);
  const char* names[3] = {"LC_ALL", "LC_CTYPE", "LANG"};
  for (int i = 0; i < 3; ++i) {
    if (saved[i] != nullptr) ::setenv(names[i], keep[i].c_str(), 1);
  }
}
#endif

TEST(AnsiEncoder, UnknownPageIsAnError) { EXPECT_THROW(AnsiEncoder(12345), CodePageError); }

}  // namespace
}  // namespace pmx::platform

#include <gtest/gtest.h>

#include "platform/text.h"
#include "testsupport/platform_checks.h"

namespace zelvatrin {
namespace {

TEST(TextConversion, EmptyStaysEmpty) {
  EXPECT_EQ(utf8ToWide(""), u"");
  EXPECT_EQ(wideToUtf8(u""), "");
}

TEST(TextConversion, EmbeddedNulIsKept) {
  const std::string text("a\0b", 3);
  EXPECT_EQ(utf8ToWide(text), std::u16string(u"a\0b", 3));
  EXPECT_EQ(wideToUtf8(std::u16string(u"a\0b", 3)), text);
}

TEST(TextConversion, MalformedInputBecomesReplacementCharacter) {
  struct Case {
    const char* name;
    std::string utf8;
    std::u16string wide;
  };
  const Case cases[] = {
      {"lone 0xFF", "\xFF", u"\uFFFD"},
      {"truncated three-byte sequence", "\xE4\xB8", u"\uFFFD"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"valid text around a bad byte", "a\x80z", u"a\uFFFDz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf8ToWide(c.utf8), c.wide);
  }
  EXPECT_EQ(wideToUtf8(utf8ToWide("\xFF")), "\xEF\xBF\xBD");
}

// A UTF-16 surrogate written as UTF-8: ED may only be followed by 80-9F, so each of the
// three bytes is a malformed piece of its own.
TEST(TextConversion, EncodedSurrogateGivesOneReplacementPerByte) {
  if (testing::runningUnderWine()) {
    GTEST_SKIP() << "Wine's MultiByteToWideChar folds ED A0 into one U+FFFD; Windows and "
                    "the POSIX build give one per byte";
  }
  EXPECT_EQ(utf8ToWide("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");
}

TEST(TextConversion, RoundTripsChineseAndAstralText) {
  const std::string text = "中文 目录/帧😀.NEF";
  EXPECT_EQ(wideToUtf8(utf8ToWide(text)), text);
  EXPECT_EQ(utf8ToWide("😀"), u"\U0001F600");
}

TEST(TextConversion, UnpairedSurrogateBecomesReplacementCharacter) {
  const std::u16string wide{u'a', char16_t{0xD800}, u'b'};
  EXPECT_EQ(wideToUtf8(wide), "a\xEF\xBF\xBD" "b");
}

TEST(TextConversion, PathsRoundTrip) {
  const std::string text = "输出/合成 1.nefx";
  EXPECT_EQ(pathToUtf8(pathFromUtf8(text)), text);
}

}  // namespace
}  // namespace zelvatrin

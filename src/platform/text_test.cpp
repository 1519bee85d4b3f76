/*
 * Checks the UTF-8 and UTF-16 converters and the path round trip. The cases cover empty text and
 * embedded NULs, malformed UTF-8 turned into U+FFFD, and encoded surrogates. They also cover
 * characters above U+FFFF as surrogate pairs and lone UTF-16 surrogates.
 */
#include <gtest/gtest.h>

#include "platform/text.h"

namespace zelvatrin {
namespace {

TEST(TextConversion, EmptyStaysEmpty) {
  EXPECT_EQ(utf8ToWide(""), u"");
  EXPECT_EQ(wideToUtf8(u""), "");
}

TEST(TextConversion, EmbeddedNulIsKept) {
  // The explicit length keeps the NUL inside the string.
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
  // 0xC0 can never lead, so each byte of the overlong slash gives its own U+FFFD. E4 B8 is a valid
  // prefix cut short and gives just one.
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
  // U+FFFD encodes as the three bytes EF BF BD.
  EXPECT_EQ(wideToUtf8(utf8ToWide("\xFF")), "\xEF\xBF\xBD");
}

TEST(TextConversion, EncodedSurrogateNeverBecomesASurrogate) {
  // How many U+FFFD a converter gives for ED A0 80 differs between platforms; what matters
  // is that no lone surrogate reaches a file name.
  const std::u16string wide = utf8ToWide("\xED\xA0\x80");
  ASSERT_FALSE(wide.empty());
  for (char16_t unit : wide) EXPECT_EQ(unit, u'\uFFFD');
}

TEST(TextConversion, RoundTripsChineseAndAstralText) {
  const std::string text = "中文 目录/帧😀.NEF";
  EXPECT_EQ(wideToUtf8(utf8ToWide(text)), text);
  // U+1F600 lies above U+FFFF and becomes a surrogate pair.
  EXPECT_EQ(utf8ToWide("😀"), u"\U0001F600");
}

TEST(TextConversion, UnpairedSurrogateBecomesReplacementCharacter) {
  const std::u16string wide{u'a', char16_t{0xD800}, u'b'};
  EXPECT_EQ(wideToUtf8(wide),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(TextConversion, PathsRoundTrip) {
  const std::string text = "输出/合成 1.nefx";
  EXPECT_EQ(pathToUtf8(pathFromUtf8(text)), text);
}

}  // namespace
}  // namespace zelvatrin

#include <gtest/gtest.h>

#include "platform/text.h"

namespace {

struct BadUtf8 {
  const char* what;
  std::string bytes;
};

void PrintTo(const BadUtf8& c, std::ostream* os) { *os << c.what; }

class InvalidUtf8 : public ::testing::TestWithParam<BadUtf8> {};

TEST_P(InvalidUtf8, IsRejectedByEveryConversion) {
  const auto& c = GetParam();
  EXPECT_FALSE(platform::isValidUtf8(c.bytes)) << c.what;
  EXPECT_FALSE(platform::utf8ToUtf16(c.bytes).has_value()) << c.what;
  EXPECT_FALSE(platform::utf8ToWide(c.bytes).has_value()) << c.what;
  const auto clean = platform::sanitizeUtf8(c.bytes);
  EXPECT_TRUE(platform::isValidUtf8(clean)) << c.what;
  EXPECT_NE(clean.find("\xEF\xBF\xBD"), std::string::npos) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, InvalidUtf8,
                         ::testing::Values(BadUtf8{"lone continuation", "a\x80z"},
                                           BadUtf8{"overlong slash", "\xC0\xAF"},
                                           BadUtf8{"overlong 3-byte", "\xE0\x80\xAF"},
                                           BadUtf8{"surrogate", "\xED\xA0\x80"},
                                           BadUtf8{"above U+10FFFF", "\xF4\x90\x80\x80"},
                                           BadUtf8{"truncated", "ab\xE2\x82"},
                                           BadUtf8{"invalid lead", "\xFF"}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(Utf8, RoundTripsThroughUtf16AndWideText) {
  const std::string text = "key-\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x91";  // é € and a key emoji
  const auto u16 = platform::utf8ToUtf16(text);
  ASSERT_TRUE(u16);
  EXPECT_EQ(u16->size(), 4u + 1 + 1 + 2);  // the emoji takes a surrogate pair
  EXPECT_EQ(platform::utf16ToUtf8(*u16), text);
  const auto wide = platform::utf8ToWide(text);
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->size(), 4u + 3);
  EXPECT_EQ(platform::wideToUtf8(*wide), text);
  EXPECT_EQ(platform::utf8ToUtf16(""), std::u16string());
}

TEST(Utf16, UnpairedSurrogateIsRejected) {
  EXPECT_FALSE(platform::utf16ToUtf8(std::u16string(1, char16_t(0xD800))));
  EXPECT_FALSE(platform::utf16ToUtf8(std::u16string(1, char16_t(0xDC00))));
}

TEST(Sanitize, KeepsValidTextAndReplacesEachBadByte) {
  EXPECT_EQ(platform::sanitizeUtf8("plain \xC3\xA9"), "plain \xC3\xA9");
  EXPECT_EQ(platform::sanitizeUtf8("a\xFF\xFE" "b"), "a\xEF\xBF\xBD\xEF\xBF\xBD" "b");
}

}  // namespace

// The copy-out routines with their one size protocol, strings coming in, and
// the bounds-tested access.

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "call_wrapper.h"
#include "copy_out.h"

namespace vision::internal {
namespace {

struct SizeCase {
  const char* what;
  const char* value;
  bool nullSize;
  bool nullBuffer;
  std::size_t sizeIn;
  std::int32_t code;
  std::size_t sizeOut;
  const char* text;  // last error, when code is not 0
};

TEST(CopyOutString, SizeProtocol) {
  const SizeCase cases[] = {
      {"null size pointer", "abc", true, false, 0, 8, 0, "infoSize is not a valid pointer!"},
      {"size query", "abc", false, true, 0, 0, 4, nullptr},
      {"exact size", "abc", false, false, 4, 0, 4, nullptr},
      {"larger buffer", "abc", false, false, 9, 0, 4, nullptr},
      {"one byte short", "abc", false, false, 3, 6, 3, "info is too small!"},
      {"empty string", "", false, false, 1, 0, 1, nullptr},
      {"empty string, size 0", "", false, false, 0, 6, 0, "info is too small!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    std::size_t size = c.sizeIn;
    const auto code = CopyOutString(c.value, c.nullBuffer ? nullptr : buffer, c.nullSize ? nullptr : &size, "info");
    EXPECT_EQ(code, c.code);
    if (!c.nullSize) {
      EXPECT_EQ(size, c.sizeOut);
    }
    if (c.code != 0) {
      EXPECT_EQ(LibraryState::LastErrorCode(), c.code);
      EXPECT_EQ(LibraryState::LastErrorText(), c.text);
      EXPECT_EQ(buffer[0], '#');
    } else if (!c.nullBuffer) {
      EXPECT_STREQ(buffer, c.value);
      EXPECT_EQ(buffer[c.sizeOut], '#');  // nothing past the text and its NUL
    }
  }
}

TEST(CopyOutValue, NullOutPointerNamesTheParameter) {
  std::size_t width = 0;
  EXPECT_EQ(CopyOutValue<std::size_t>(640, nullptr, "width"), 8);
  EXPECT_EQ(LibraryState::LastErrorText(), "width is not a valid pointer!");
  EXPECT_EQ(CopyOutValue<std::size_t>(640, &width, "width"), 0);
  EXPECT_EQ(width, 640u);
}

TEST(CopyOutVector, SizeCountsBytes) {
  const std::vector<double> values{1.5, 2.5, 3.5};
  std::size_t size = 0;
  EXPECT_EQ(CopyOutVector(values, nullptr, &size, "validValues"), 0);
  EXPECT_EQ(size, 3 * sizeof(double));
  double out[3] = {};
  size = sizeof out - 1;
  EXPECT_EQ(CopyOutVector(values, out, &size, "validValues"), 6);
  EXPECT_EQ(LibraryState::LastErrorText(), "validValues is too small!");
  size = sizeof out;
  EXPECT_EQ(CopyOutVector(values, out, &size, "validValues"), 0);
  EXPECT_EQ(out[2], 3.5);
}

TEST(CopyOutRawInfo, TheDataTypeIsWrittenAlsoForASizeQueryAndATooSmallBuffer) {
  const GenTLRawInfo info{7, {1, 2, 3, 4, 5, 6, 7, 8}};
  std::int32_t type = 0;
  std::size_t size = 0;
  EXPECT_EQ(CopyOutRawInfo(info, &type, nullptr, &size), 0);
  EXPECT_EQ(type, 7);
  EXPECT_EQ(size, 8u);
  type = 0;
  std::uint8_t bytes[8] = {};
  size = 7;
  EXPECT_EQ(CopyOutRawInfo(info, &type, bytes, &size), 6);
  EXPECT_EQ(type, 7);
  EXPECT_EQ(size, 7u);
  EXPECT_EQ(CopyOutRawInfo(info, &type, bytes, nullptr), 8);
  EXPECT_EQ(LibraryState::LastErrorText(), "infoSize is not a valid pointer!");
}

TEST(StringIn, TakesExactlySizeMinusOneBytes) {
  std::string out = "old";
  EXPECT_EQ(StringIn("", 1, "nodeName", out), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(StringIn("ab\0cd", 6, "nodeName", out), 0);
  EXPECT_EQ(out, std::string("ab\0cd", 5));
  EXPECT_EQ(StringIn(nullptr, 4, "nodeName", out), 8);
  EXPECT_EQ(LibraryState::LastErrorText(), "nodeName is not a valid pointer!");
}

// The Windows run time's texts, thrown explicitly, reach the caller as code 1.
TEST(RunTimeTexts, SizeZeroAndABoundsTestedAccessGiveCodeOne) {
  GetLibraryState().Initialize();
  std::string out;
  EXPECT_EQ(CallAndTranslateExceptions([&] { return StringIn("abc", 0, "nodeName", out); }, 0), 1);
  EXPECT_EQ(LibraryState::LastErrorText(), "string too long");
  const std::vector<int> list{1, 2};
  EXPECT_EQ(BoundsAt(list, 1), 2);
  EXPECT_EQ(CallAndTranslateExceptions([&] { return BoundsAt(list, 2); }, 0), 1);
  EXPECT_EQ(LibraryState::LastErrorText(), "invalid vector subscript");
  GetLibraryState().Close();
}

}  // namespace
}  // namespace vision::internal

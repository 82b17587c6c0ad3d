// The library exports through the built library: last error, initialisation,
// version, and the exports whose bodies this build lacks.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "last_error.h"
#include "qel_vision_api/vision_api.h"

namespace {

using vision_test::LastErrorRead;
using vision_test::ReadLastError;

class Library : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(VISION_Library_Initialize(), 0); }
  void TearDown() override { EXPECT_EQ(VISION_Library_Close(), 0); }
};

// Fails on purpose: 8 with the version pointer's text.
void FailOnce() { VISION_Library_GetVersionMinor(nullptr); }

TEST_F(Library, GetLastErrorNullCodePointer) {
  EXPECT_EQ(VISION_Library_GetLastError(nullptr, nullptr, nullptr), 8);
  const auto read = ReadLastError();
  EXPECT_EQ(read.code, 8);
  EXPECT_EQ(read.text, "lastErrorCode is not a valid pointer!");
}

TEST_F(Library, GetLastErrorNullSizePointer) {
  FailOnce();
  int32_t code = 0;
  char buffer[64];
  EXPECT_EQ(VISION_Library_GetLastError(&code, buffer, nullptr), 8);
  EXPECT_EQ(code, 8);  // the code is written before the text fails
  EXPECT_EQ(ReadLastError().text, "lastErrorDescriptionSize is not a valid pointer!");
}

TEST_F(Library, GetLastErrorSizeQueryThenExactBuffer) {
  FailOnce();
  const std::string expected = "libraryVersionMinor is not a valid pointer!";
  int32_t code = 0;
  size_t size = 0;
  EXPECT_EQ(VISION_Library_GetLastError(&code, nullptr, &size), 0);
  EXPECT_EQ(code, 8);
  EXPECT_EQ(size, expected.size() + 1);
  std::string buffer(size, '#');
  EXPECT_EQ(VISION_Library_GetLastError(&code, buffer.data(), &size), 0);
  EXPECT_STREQ(buffer.c_str(), expected.c_str());
  // Reading it changes nothing.
  EXPECT_EQ(ReadLastError().text, expected);
}

TEST_F(Library, GetLastErrorOneByteShort) {
  FailOnce();
  int32_t code = 0;
  size_t size = std::string("libraryVersionMinor is not a valid pointer!").size();
  std::string buffer(size, '#');
  EXPECT_EQ(VISION_Library_GetLastError(&code, buffer.data(), &size), 6);
  EXPECT_EQ(code, 8);  // the previous code was still written
  EXPECT_EQ(size, buffer.size());
  EXPECT_EQ(buffer, std::string(buffer.size(), '#'));
  const auto read = ReadLastError();
  EXPECT_EQ(read.code, 6);
  EXPECT_EQ(read.text, "lastErrorDescription is too small!");
}

TEST_F(Library, AThreadThatNeverFailedReadsZeroAndSeesNoOtherThreadsFailure) {
  FailOnce();
  LastErrorRead other;
  size_t size = 0;
  std::thread([&] {
    other = ReadLastError();
    EXPECT_EQ(VISION_Library_GetLastError(&other.code, nullptr, &size), 0);
  }).join();
  EXPECT_EQ(other.code, 0);
  EXPECT_EQ(other.text, "");
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(ReadLastError().code, 8);
}

TEST_F(Library, ASuccessNeverClearsTheLastError) {
  FailOnce();
  uint32_t major = 0;
  EXPECT_EQ(VISION_Library_GetVersionMajor(&major), 0);
  const auto read = ReadLastError();
  EXPECT_EQ(read.code, 8);
  EXPECT_EQ(read.text, "libraryVersionMinor is not a valid pointer!");
}

TEST_F(Library, NullOutPointersOfTheLibraryExports) {
  const struct {
    int32_t (*call)();
    const char* text;
  } rows[] = {
      {[] { return VISION_Library_IsInitialized(nullptr); }, "isInitialized is not a valid pointer!"},
      {[] { return VISION_Library_GetVersionMajor(nullptr); }, "libraryVersionMajor is not a valid pointer!"},
      {[] { return VISION_Library_GetVersionMinor(nullptr); }, "libraryVersionMinor is not a valid pointer!"},
      {[] { return VISION_Library_GetVersionSubminor(nullptr); }, "libraryVersionSubminor is not a valid pointer!"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(row.call(), 8);
    EXPECT_EQ(ReadLastError().text, row.text);
  }
}

TEST_F(Library, VersionIsOneFourTwo) {
  uint32_t major = 0, minor = 0, subminor = 0;
  EXPECT_EQ(VISION_Library_GetVersionMajor(&major), 0);
  EXPECT_EQ(VISION_Library_GetVersionMinor(&minor), 0);
  EXPECT_EQ(VISION_Library_GetVersionSubminor(&subminor), 0);
  EXPECT_EQ(major, 1u);
  EXPECT_EQ(minor, 4u);
  EXPECT_EQ(subminor, 2u);
}

// Every body is in this build: no export answers 15 "... is not available in this build".
TEST(ExportTable, EveryRowHasItsBody) {
  std::vector<std::string> missing;
#define VISION_EXPORT(name, ordinal, flag, instance, family, built, params, args) \
  if (!(built)) missing.push_back(#name);
#include "qel_vision_api/vision_exports.inc"
#undef VISION_EXPORT
  EXPECT_TRUE(missing.empty()) << missing.size() << " without a body, the first " << missing.front();
}

TEST(LibraryLifecycle, IsInitializedFollowsTheCount) {
  int8_t initialized = 7;
  EXPECT_EQ(VISION_Library_IsInitialized(&initialized), 0);
  EXPECT_EQ(initialized, 0);
  EXPECT_EQ(VISION_Library_Initialize(), 0);
  EXPECT_EQ(VISION_Library_Initialize(), 0);
  EXPECT_EQ(VISION_Library_Close(), 0);
  EXPECT_EQ(VISION_Library_IsInitialized(&initialized), 0);
  EXPECT_EQ(initialized, 1);
  EXPECT_EQ(VISION_Library_Close(), 0);
  EXPECT_EQ(VISION_Library_IsInitialized(&initialized), 0);
  EXPECT_EQ(initialized, 0);
  uint32_t major = 0;
  EXPECT_EQ(VISION_Library_GetVersionMajor(&major), 2);
  EXPECT_EQ(VISION_Library_Close(), 0);
}

}  // namespace

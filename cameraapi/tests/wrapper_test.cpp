// The error-mapping wrapper: the initialisation test, the catch table, and no
// exception out of an export even when memory runs out.

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "call_wrapper.h"
#include "failing_new.h"

namespace vision::internal {
namespace {

// A thread of its own has a last-error record with no capacity yet, so storing
// a long text must allocate.
void OnFreshThread(const std::function<void()>& work) { std::thread(work).join(); }

class Initialised : public ::testing::Test {
 protected:
  void SetUp() override { GetLibraryState().Initialize(); }
  void TearDown() override { GetLibraryState().Close(); }
};

class OtherLibraryException : public Exception {
 public:
  using Exception::Exception;
};

struct CatchRow {
  const char* what;
  std::function<void()> thrower;
  std::int32_t code;
  std::string text;
};

TEST_F(Initialised, EveryRowOfTheCatchTable) {
  const std::string t = "text of the failure";
  const CatchRow rows[] = {
      {"Aborted", [&] { throw AbortedException(t); }, 3, t},
      {"BadAccess", [&] { throw BadAccessException(t); }, 4, t},
      {"BadAlloc", [&] { throw BadAllocException(t); }, 5, t},
      {"InternalError", [&] { throw InternalErrorException(t); }, 1, t},
      {"InvalidAddress", [&] { throw InvalidAddressException(t); }, 7, t},
      {"InvalidArgument", [&] { throw InvalidArgumentException(t); }, 8, t},
      {"IO", [&] { throw IOException(t); }, 1, t},
      {"NotAvailable", [&] { throw NotAvailableException(t); }, 14, t},
      {"NotFound", [&] { throw NotFoundException(t); }, 11, t},
      {"NotImplemented", [&] { throw NotImplementedException(t); }, 15, t},
      {"NotInitialized", [&] { throw NotInitializedException(t); }, 2, t},
      {"OutOfRange", [&] { throw OutOfRangeException(t); }, 12, t},
      {"Timeout", [&] { throw TimeoutException(t); }, 13, t},
      {"CTILoading", [&] { throw CTILoadingException(t); }, 16, t},
      {"another of the family", [&] { throw OtherLibraryException(t); }, 1, t},
      {"std::bad_alloc", [] { throw std::bad_alloc(); }, 1, std::bad_alloc().what()},
      {"std::system_error", [] { throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur)); },
       1, std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur)).what()},
      {"int", [] { throw 42; }, 1, "Unhandled exception!"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const auto code = CallAndTranslateExceptions(
        [&]() -> std::int32_t {
          row.thrower();
          return 0;
        },
        0);
    EXPECT_EQ(code, row.code);
    EXPECT_EQ(LibraryState::LastErrorCode(), row.code);
    EXPECT_EQ(LibraryState::LastErrorText(), row.text);
  }
}

TEST_F(Initialised, ABodysOwnCodePassesUnchangedAndASuccessKeepsTheLastError) {
  StoreLastError(13, "earlier failure");
  EXPECT_EQ(CallAndTranslateExceptions([] { return 0; }, 0), 0);
  EXPECT_EQ(CallAndTranslateExceptions([] { return StoreLastError(6, "value is too small!"); }, 0), 6);
  EXPECT_EQ(LibraryState::LastErrorText(), "value is too small!");
  EXPECT_EQ(CallAndTranslateExceptions([] { return 0; }, 0), 0);
  EXPECT_EQ(LibraryState::LastErrorCode(), 6);
}

TEST(Wrapper, FlagZeroIsRefusedBeforeInitialisationWithoutRunningTheBody) {
  ASSERT_FALSE(GetLibraryState().IsInitialized());
  bool ran = false;
  EXPECT_EQ(CallAndTranslateExceptions(
                [&] {
                  ran = true;
                  return 0;
                },
                0),
            2);
  EXPECT_FALSE(ran);
  EXPECT_EQ(LibraryState::LastErrorText(), kNotInitializedText);
  EXPECT_EQ(CallAndTranslateExceptions(
                [&] {
                  ran = true;
                  return 0;
                },
                1),
            0);
  EXPECT_TRUE(ran);
}

// Storing the failure's text needs memory; when there is none, the export
// still returns (code 1) and the record holds a text that needed none.
TEST_F(Initialised, NoExceptionLeavesWhenTheTextCannotBeStored) {
  OnFreshThread([] {
  const std::string longText(200, 'x');
  const auto code = CallAndTranslateExceptions(
      [&]() -> std::int32_t {
        TimeoutException e(longText);
        vision_test::FailAllocationsFrom(1);
        throw e;
      },
      0);
  vision_test::FailAllocationsFrom(0);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(LibraryState::LastErrorCode(), 1);
  EXPECT_EQ(LibraryState::LastErrorText(), kOutOfMemoryText);

  const auto unhandled = CallAndTranslateExceptions(
      []() -> std::int32_t {
        vision_test::FailAllocationsFrom(1);
        throw 7;
      },
      0);
  vision_test::FailAllocationsFrom(0);
  EXPECT_EQ(unhandled, 1);
  EXPECT_EQ(LibraryState::LastErrorText(), kOutOfMemoryText);
  });
}

TEST(Wrapper, NoExceptionLeavesWhenTheNotInitialisedTextCannotBeStored) {
  ASSERT_FALSE(GetLibraryState().IsInitialized());
  OnFreshThread([] {
    vision_test::FailAllocationsFrom(1);
    const auto code = CallAndTranslateExceptions([] { return 0; }, 0);
    vision_test::FailAllocationsFrom(0);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(LibraryState::LastErrorText(), kOutOfMemoryText);
  });
}

}  // namespace
}  // namespace vision::internal

// The GenTL proxy, call functions, error translation and info accessor over
// the mock producer and its variants.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bounded.h"
#include "call_wrapper.h"
#include "library_state.h"
#include "mock_producer.h"
#include "producer/gentl_call.h"
#include "producer/gentl_error.h"
#include "producer/gentl_proxy.h"
#include "producer/info_accessor.h"
#include "producer/producer_library.h"

namespace {

using namespace vision::internal;
using vision_test::MockControl;
using vision_test::MockPath;

struct Outcome {
  int32_t code;
  std::string text;
};

template <class Body>
Outcome Translated(Body&& body) {
  const int32_t code = CallAndTranslateExceptions(
      [&]() -> int32_t {
        body();
        return 0;
      },
      1);
  return {code, LibraryState::LastErrorText()};
}

std::string NotImplementedText(const std::string& path, const char* function) {
  return "The instrumented TL (" + path + ") does not implement " + function + "()!";
}

TEST(GenTLProxy, MissingOptionalEntryThrowsAndLeavesItsTextForTheThread) {
  const std::string path = MockPath("mockgentl_v10.cti");
  auto other = std::make_shared<GenTLProxy>(MockPath());
  auto proxy = std::make_shared<GenTLProxy>(path);
  EXPECT_TRUE(proxy->GetVersionKnown());
  EXPECT_EQ(proxy->GetVersionMajor(), 1u);
  EXPECT_EQ(proxy->GetVersionMinor(), 0u);
  uint32_t count = 77;
  try {
    GenTLCall::GCGetNumPortURLs(*proxy, nullptr, &count);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()),
              "[Function: GCGetNumPortURLs | Error: " + NotImplementedText(path, "GCGetNumPortURLs") + "]");
  }
  EXPECT_EQ(count, 77u);

  const std::string text = NotImplementedText(path, "GCGetNumPortURLs");
  GenTL::GC_ERROR code = 0;
  size_t size = 0;
  ASSERT_EQ(proxy->GCGetLastError(&code, nullptr, &size), GenTL::GC_ERR_SUCCESS);
  EXPECT_EQ(size, text.size() + 1);
  EXPECT_EQ(code, INT_MIN);
  std::string shortBuffer(text.size(), '#');
  size = shortBuffer.size();
  EXPECT_EQ(proxy->GCGetLastError(&code, shortBuffer.data(), &size), GenTL::GC_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(shortBuffer, std::string(text.size(), '#'));
  // The state belongs to the thread: another proxy answers from it too.
  std::string read(size + 1, '\0');
  size = read.size();
  ASSERT_EQ(other->GCGetLastError(&code, read.data(), &size), GenTL::GC_ERR_SUCCESS);
  EXPECT_EQ(read.c_str(), text);
  // Any bound call clears it: then the producer answers.
  uint32_t value = 0;
  size_t valueSize = sizeof value;
  GenTL::INFO_DATATYPE type = 0;
  ASSERT_EQ(GenTLCall::GCGetInfo(*proxy, GenTL::TL_INFO_GENTL_VER_MAJOR, &type, &value, &valueSize),
            GenTL::GC_ERR_SUCCESS);
  size = read.size();
  ASSERT_EQ(proxy->GCGetLastError(&code, read.data(), &size), GenTL::GC_ERR_SUCCESS);
  EXPECT_NE(read.c_str(), text);
  EXPECT_NE(code, INT_MIN);
}

TEST(GenTLProxy, LenientProducerMissingARequiredEntryIsNeverCalledThroughIt) {
  const std::string path = MockPath("mockgentl_noversion.cti");
  auto proxy = std::make_shared<GenTLProxy>(path);
  EXPECT_FALSE(proxy->GetVersionKnown());
  EXPECT_EQ(proxy->GetVersionMajor(), 0u);
  MockControl mock(path);
  ASSERT_EQ(GenTLCall::GCInitLib(*proxy), GenTL::GC_ERR_SUCCESS);
  GenTL::BUFFER_HANDLE buffer = nullptr;
  const GenTL::GC_ERROR r = GenTLCall::DSGetBufferID(*proxy, nullptr, 0u, &buffer);
  EXPECT_EQ(r, GenTL::GC_ERR_NOT_IMPLEMENTED);
  const auto outcome = Translated([&] { CheckGenTLCall("DSGetBufferID", r, proxy); });
  EXPECT_EQ(outcome.code, 15);
  EXPECT_EQ(outcome.text, "[Function: DSGetBufferID | Error-Code: -1003 (GC_ERR_NOT_IMPLEMENTED) | Error-Text: " +
                              NotImplementedText(path, "DSGetBufferID") + "]");
  // Groups 1 to 3 bound as far as exported; group 4 needs a known version.
  uint32_t urls = 0;
  EXPECT_EQ(GenTLCall::GCGetNumPortURLs(*proxy, nullptr, &urls), GenTL::GC_ERR_INVALID_HANDLE);
  uint32_t parts = 0;
  EXPECT_THROW(GenTLCall::DSGetNumBufferParts(*proxy, nullptr, nullptr, &parts), Exception);
  EXPECT_EQ(GenTLCall::GCCloseLib(*proxy), GenTL::GC_ERR_SUCCESS);
}

class ProducerOverMock : public ::testing::Test {
 protected:
  void SetUp() override {
    mock->MockTL_Reset();
    library = std::make_shared<ProducerLibrary>(MockPath());
    proxy = library->GetProxy();
  }
  void TearDown() override { library.reset(); }

  MockControl mock{MockPath()};
  std::shared_ptr<ProducerLibrary> library;
  std::shared_ptr<GenTLProxy> proxy;
};

TEST_F(ProducerOverMock, ReportedCodeSelectsTheExceptionAndItsReturnCode) {
  struct Case {
    int32_t reported;
    int32_t code;
    const char* name;
  };
  const Case cases[] = {{-1019, 12, "GC_ERR_INVALID_VALUE"}, {-1015, 7, "GC_ERR_INVALID_ADDRESS"},
                        {-1014, 14, "GC_ERR_NOT_AVAILABLE"}, {-1012, 3, "GC_ERR_ABORT"},
                        {-1010, 1, "GC_ERR_IO"},             {-1005, 4, "GC_ERR_ACCESS_DENIED"},
                        {-1003, 15, "GC_ERR_NOT_IMPLEMENTED"}, {-1011, 1, "GC_ERR_TIMEOUT"},
                        {-1023, 1, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reported);
    mock->MockTL_ClearErrors();
    // The result differs from the reported code: the reported one decides.
    mock->MockTL_InjectError("TLOpen", GenTL::GC_ERR_ERROR, c.reported, "mock text", 1);
    GenTL::TL_HANDLE tl = nullptr;
    const GenTL::GC_ERROR r = GenTLCall::TLOpen(*proxy, &tl);
    const auto outcome = Translated([&] { CheckGenTLCall("TLOpen", r, proxy); });
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(outcome.text, "[Function: TLOpen | Error-Code: " + std::to_string(c.reported) + " (" + c.name +
                                ") | Error-Text: mock text]");
  }
}

TEST_F(ProducerOverMock, InfoQueriesCheckTypeAndSizeAndMapTheirOwnCodes) {
  EXPECT_EQ(library->GetInfoValue<uint32_t>(GenTL::TL_INFO_GENTL_VER_MINOR, GenTL::INFO_DATATYPE_UINT32), 5u);
  EXPECT_EQ(library->GetInfoString(GenTL::TL_INFO_ID, GenTL::INFO_DATATYPE_STRING), "MockSystem");

  const uint64_t wide = 1;
  mock->MockTL_OverrideInfo("GCGetInfo", GenTL::TL_INFO_GENTL_VER_MAJOR, GenTL::INFO_DATATYPE_UINT32, &wide, 8);
  auto outcome = Translated([&] { library->GetInfoValue<uint32_t>(9, GenTL::INFO_DATATYPE_UINT32); });
  EXPECT_EQ(outcome.code, 1);
  EXPECT_EQ(outcome.text,
            "[Function: GCGetInfo | Info-Command: 9 (TL_INFO_GENTL_VER_MAJOR) | Error: expectedDataSize (4) != "
            "deliveredDataSize (8)]");
  // The type is checked first; unknown (0) passes it.
  outcome = Translated([&] { library->GetInfoValue<uint32_t>(9, GenTL::INFO_DATATYPE_INT32); });
  EXPECT_EQ(outcome.text,
            "[Function: GCGetInfo | Info-Command: 9 (TL_INFO_GENTL_VER_MAJOR) | Error: expectedDataType 5 "
            "(INFO_DATATYPE_INT32) != deliveredDataType 6 (INFO_DATATYPE_UINT32)]");
  mock->MockTL_OverrideInfo("GCGetInfo", GenTL::TL_INFO_GENTL_VER_MAJOR, GenTL::INFO_DATATYPE_UNKNOWN, &wide, 8);
  EXPECT_EQ(library->GetInfoValue<uint64_t>(9, GenTL::INFO_DATATYPE_UINT64), 1u);
  // A text without its NUL comes whole; one with an inner NUL ends there; none fails.
  mock->MockTL_OverrideInfo("GCGetInfo", GenTL::TL_INFO_VENDOR, GenTL::INFO_DATATYPE_STRING, "ab\0cd", 5);
  EXPECT_EQ(library->GetInfoString(1, GenTL::INFO_DATATYPE_STRING), "ab");
  mock->MockTL_OverrideInfo("GCGetInfo", GenTL::TL_INFO_VENDOR, GenTL::INFO_DATATYPE_STRING, "xyz", 3);
  EXPECT_EQ(library->GetInfoString(1, GenTL::INFO_DATATYPE_STRING), "xyz");
  mock->MockTL_OverrideInfo("GCGetInfo", GenTL::TL_INFO_VENDOR, GenTL::INFO_DATATYPE_STRING, nullptr, 0);
  EXPECT_TRUE(library->GetRawInfo(1).bytes.empty());
  outcome = Translated([&] { library->GetInfoString(1, GenTL::INFO_DATATYPE_STRING); });
  EXPECT_EQ(outcome.code, 1);
  EXPECT_EQ(outcome.text, "invalid vector subscript");

  struct Case {
    int32_t reported;
    int32_t code;
  };
  for (const Case c : {Case{-1007, 11}, Case{-1010, 1}, Case{-1005, 1}}) {
    SCOPED_TRACE(c.reported);
    mock->MockTL_InjectError("GCGetInfo", GenTL::GC_ERR_ERROR, c.reported, "no such", 1);
    outcome = Translated([&] { library->GetRawInfo(GenTL::TL_INFO_MODEL); });
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(outcome.text, "[Function: GCGetInfo | Info-Command: 2 (TL_INFO_MODEL) | Error-Code: " +
                                std::to_string(c.reported) + " (" + GenTLErrorCodeToString(c.reported) +
                                ") | Error-Text: no such]");
  }
}

// An info query whose producer announces more bytes than an answer may have is refused
// before anything is allocated for it, and the bytes are never asked for.
struct AnnouncingInfo : TGenTLInfoAccessor<GenTL::TL_INFO_CMD_LIST> {
  GenTL::GC_ERROR CallGetInfo(std::int32_t, GenTL::INFO_DATATYPE* type, void* buffer, size_t* size) override {
    asked = asked || buffer != nullptr;
    *type = GenTL::INFO_DATATYPE_STRING;
    *size = announced;
    return GenTL::GC_ERR_SUCCESS;
  }
  std::string GetInfoFunctionName() const override { return "GCGetInfo"; }
  size_t announced = 0;
  bool asked = false;
};

TEST(InfoAccessor, AnAnswerAnnouncedBeyondTheBoundIsRefusedUnallocated) {
  AnnouncingInfo info;
  info.announced = kMaxProducerAnswerBytes;  // the bound itself is an answer (of zeros here)
  EXPECT_EQ(info.GetRawInfo(GenTL::TL_INFO_ID).bytes.size(), kMaxProducerAnswerBytes);
  EXPECT_TRUE(info.asked);
  info.asked = false;
  for (const size_t announced : {kMaxProducerAnswerBytes + 1, size_t{1} << 40, ~size_t{0}}) {
    SCOPED_TRACE(announced);
    info.announced = announced;
    try {
      const vision_test::AddressSpaceRoom room(size_t{64} << 20);
      info.GetRawInfo(GenTL::TL_INFO_ID);
      ADD_FAILURE() << "accepted";
    } catch (const InternalErrorException& e) {
      EXPECT_EQ(std::string(e.what()), "[Function: GCGetInfo | Info-Command: 0 (TL_INFO_ID) | Error: " +
                                           std::to_string(announced) + " bytes announced, more than the 67108864 " +
                                           "an answer may have]");
    }
    EXPECT_FALSE(info.asked);
  }
}

// An answer announced larger than it is costs one short read; a producer that says it
// needs more (or fills a short text without its end) is given the size it announced.
TEST(InfoAccessor, ALargeAnnouncedAnswerIsAskedWithinAShortBufferFirst) {
  struct Producer : TGenTLInfoAccessor<GenTL::TL_INFO_CMD_LIST> {
    GenTL::GC_ERROR CallGetInfo(std::int32_t, GenTL::INFO_DATATYPE* type, void* buffer, size_t* size) override {
      *type = GenTL::INFO_DATATYPE_STRING;
      if (!buffer) {
        *size = announced;
        return GenTL::GC_ERR_SUCCESS;
      }
      rooms.push_back(*size);
      if (strict && *size < announced) return GenTL::GC_ERR_BUFFER_TOO_SMALL;
      const size_t copied = std::min(*size, text.size() + 1);
      std::memcpy(buffer, text.c_str(), copied);
      *size = copied;
      return GenTL::GC_ERR_SUCCESS;
    }
    std::string GetInfoFunctionName() const override { return "GCGetInfo"; }
    size_t announced = 0;
    std::string text;
    bool strict = false;
    std::vector<size_t> rooms;
  };
  const struct {
    const char* what;
    size_t announced;
    std::string text;
    bool strict;
    std::vector<size_t> rooms;
    size_t answered;
  } cases[] = {
      {"64 MiB announced for a short text", size_t{64} << 20, "short", false, {1024}, 6},
      {"a producer that wants its size", 4096, "strict", true, {1024, 4096}, 4096},
      {"a text longer than the short read", 2000, std::string(1999, 'a'), false, {1024, 2000}, 2000},
      {"a short size", 10, "nine char", false, {10}, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Producer producer;
    producer.announced = c.announced;
    producer.text = c.text;
    producer.strict = c.strict;
    EXPECT_EQ(producer.GetInfoString(GenTL::TL_INFO_ID, GenTL::INFO_DATATYPE_STRING), c.text);
    EXPECT_EQ(producer.rooms, c.rooms);
    producer.rooms.clear();
    EXPECT_EQ(producer.GetRawInfo(GenTL::TL_INFO_ID).bytes.size(), c.answered);
  }
}

TEST_F(ProducerOverMock, FailingGCGetLastErrorReplacesTheFailure) {
  mock->MockTL_InjectError("TLOpen", GenTL::GC_ERR_IO, 0, "io", 1);
  mock->MockTL_InjectError("GCGetLastError", GenTL::GC_ERR_INVALID_PARAMETER, 0, "", 1);
  GenTL::TL_HANDLE tl = nullptr;
  const GenTL::GC_ERROR r = GenTLCall::TLOpen(*proxy, &tl);
  const auto outcome = Translated([&] { CheckGenTLCall("TLOpen", r, proxy); });
  EXPECT_EQ(outcome.code, 1);
  EXPECT_EQ(outcome.text, "[Function: GCGetLastError | Error-Code: -1009 (GC_ERR_INVALID_PARAMETER)]");
}

TEST_F(ProducerOverMock, RefusedCloseStillLetsTheLibraryGo) {
  mock->MockTL_InjectError("GCCloseLib", GenTL::GC_ERR_ERROR, 0, "no", 1);
  library.reset();
  const auto log = mock.CallsOf({"GCCloseLib"});
  ASSERT_FALSE(log.empty());
  // The producer stays initialised: a new library's GCInitLib is refused.
  const auto outcome = Translated([&] { ProducerLibrary again(MockPath()); });
  EXPECT_EQ(outcome.code, 1);
}

}  // namespace

// Return codes into exceptions: the helpers over a scripted camera API.
#include <gtest/gtest.h>

#include <functional>
#include <typeindex>

#include "call_helpers.h"
#include "fake_vision_api.h"

namespace {

using namespace vision::core;

class CallHelpers : public ::testing::Test {
 protected:
  void SetUp() override { fakevision::reset(); }
  void TearDown() override { fakevision::reset(); }
};

// A call that fails with the code and leaves the text as the thread's last error.
std::function<int()> failing(int32_t code, std::string text) {
  return [code, text] { return fakevision::fail(code, text); };
}

template <typename E>
std::string messageOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const E& e) {
    return e.what();
  }
  ADD_FAILURE() << "nothing thrown";
  return {};
}

TEST_F(CallHelpers, SuccessReadsNoLastError) {
  EXPECT_EQ(QueryValueFromCInterfaceFunction<int64_t>([](int64_t* v) {
              *v = -5;
              return 0;
            }),
            -5);
  ExecuteCInterfaceFunction([] { return 0; });
  EXPECT_EQ(fakevision::count("VISION_Library_GetLastError"), 0u);
}

TEST_F(CallHelpers, FailureWithLastErrorZeroThrowsNothingAndKeepsTheValue) {
  EXPECT_EQ(QueryValueFromCInterfaceFunction<size_t>([](size_t* v) {
              *v = 77;
              return 1;  // the thread's last error stays 0
            }),
            77u);
  EXPECT_EQ(QueryValueFromCInterfaceFunction<double>([](double*) { return 6; }), 0.0);
  EXPECT_EQ(fakevision::count("VISION_Library_GetLastError"), 4u);
}

struct CodeCase {
  int32_t code;
  std::type_index type;
  const char* name;
};

TEST_F(CallHelpers, EveryCodeThrowsItsClassNamingTheCode) {
  const CodeCase cases[] = {
      {1, typeid(InternalErrorException), "VISION_RETURN_CODE_ERROR"},
      {2, typeid(NotInitializedException), "VISION_RETURN_CODE_NOT_INITIALIZED"},
      {3, typeid(AbortedException), "VISION_RETURN_CODE_ABORTED"},
      {4, typeid(BadAccessException), "VISION_RETURN_CODE_BAD_ACCESS"},
      {5, typeid(BadAllocException), "VISION_RETURN_CODE_BAD_ALLOC"},
      {6, typeid(InternalErrorException), "VISION_RETURN_CODE_BUFFER_TOO_SMALL"},
      {7, typeid(InvalidAddressException), "VISION_RETURN_CODE_INVALID_ADDRESS"},
      {8, typeid(InvalidArgumentException), "VISION_RETURN_CODE_INVALID_ARGUMENT"},
      {9, typeid(InvalidCastException), "VISION_RETURN_CODE_INVALID_CAST"},
      {10, typeid(InvalidInstanceException), "VISION_RETURN_CODE_INVALID_HANDLE"},
      {11, typeid(NotFoundException), "VISION_RETURN_CODE_NOT_FOUND"},
      {12, typeid(OutOfRangeException), "VISION_RETURN_CODE_OUT_OF_RANGE"},
      {13, typeid(TimeoutException), "VISION_RETURN_CODE_TIMEOUT"},
      {14, typeid(NotAvailableException), "VISION_RETURN_CODE_NOT_AVAILABLE"},
      {15, typeid(NotImplementedException), "VISION_RETURN_CODE_NOT_IMPLEMENTED"},
      {16, typeid(CTILoadingException), "VISION_RETURN_CODE_CTI_LOADING_ERROR"},
      {17, typeid(InternalErrorException), ""},
      {-3, typeid(InternalErrorException), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    try {
      ExecuteCInterfaceFunction(failing(c.code, "bufferHandle is invalid!"));
      ADD_FAILURE() << "nothing thrown";
    } catch (const Exception& e) {
      EXPECT_EQ(std::type_index(typeid(e)), c.type);
      EXPECT_EQ(std::string(e.what()), "Error-Code: " + std::to_string(c.code) + " (" + c.name +
                                           ") | Error-Description: bufferHandle is invalid!");
    }
  }
}

TEST_F(CallHelpers, ExceptionsAreCaughtAsTheirBases) {
  const std::string expected = "Error-Code: 10 (VISION_RETURN_CODE_INVALID_HANDLE) | Error-Description: gone";
  EXPECT_EQ(messageOf<InvalidInstanceException>([] { ExecuteCInterfaceFunction(failing(10, "gone")); }), expected);
  EXPECT_EQ(messageOf<Exception>([] { ExecuteCInterfaceFunction(failing(10, "gone")); }), expected);
  EXPECT_EQ(messageOf<std::runtime_error>([] { ExecuteCInterfaceFunction(failing(10, "gone")); }), expected);
  EXPECT_EQ(messageOf<std::exception>([] { ExecuteCInterfaceFunction(failing(10, "gone")); }), expected);
  EXPECT_EQ(std::string(InvalidCastException("Invalid node cast!").what()), "Invalid node cast!");
}

TEST_F(CallHelpers, DescriptionEmptyOrCutAtItsFirstNul) {
  EXPECT_EQ(messageOf<TimeoutException>([] { ExecuteCInterfaceFunction(failing(13, "")); }),
            "Error-Code: 13 (VISION_RETURN_CODE_TIMEOUT) | Error-Description: ");
  EXPECT_EQ(messageOf<TimeoutException>([] {
              ExecuteCInterfaceFunction([] {
                fakevision::setLastError(13, std::string("first\0second", 12) + '\0');
                return 13;
              });
            }),
            "Error-Code: 13 (VISION_RETURN_CODE_TIMEOUT) | Error-Description: first");
}

TEST_F(CallHelpers, LastErrorQueryFailingGivesItsOwnText) {
  // The size step fails, then (in the second case) only the text step.
  for (int failAt : {1, 2}) {
    fakevision::reset();
    int calls = 0;
    fakevision::on(&VISION_Library_GetLastError, [&](int32_t* code, char*, size_t* size) {
      *code = 10;
      *size = 4;
      return ++calls == failAt ? 1 : 0;
    });
    EXPECT_EQ(messageOf<InternalErrorException>([] { ExecuteCInterfaceFunction(failing(10, "x")); }),
              "Could not query the last error!");
    EXPECT_EQ(calls, failAt);
  }
}

TEST_F(CallHelpers, ExceptionsOfTheCallablePassUnchanged) {
  EXPECT_THROW(ExecuteCInterfaceFunction([]() -> int { throw std::logic_error("own"); }), std::logic_error);
  EXPECT_THROW(ExecuteCInterfaceFunction(std::function<int()>()), std::bad_function_call);
}

// A camera API string: size with a null buffer (NUL counted), then the text.
std::function<int(char*, size_t*)> stringSource(std::string text, std::vector<size_t>* sizesSeen = nullptr) {
  return [text, sizesSeen](char* buffer, size_t* size) {
    if (sizesSeen) sizesSeen->push_back(*size);
    if (buffer == nullptr) {
      *size = text.size() + 1;
      return 0;
    }
    if (*size < text.size() + 1) return fakevision::fail(6, "too small");
    std::copy(text.c_str(), text.c_str() + text.size() + 1, buffer);
    *size = 999;  // what the second call writes back is not the length
    return 0;
  };
}

TEST_F(CallHelpers, StringInTwoCalls) {
  std::vector<size_t> sizes;
  EXPECT_EQ(QueryStringFromCInterfaceFunction(stringSource("DEV_0815", &sizes)), "DEV_0815");
  EXPECT_EQ(sizes, (std::vector<size_t>{0, 9}));
  sizes.clear();
  EXPECT_EQ(QueryStringFromCInterfaceFunction(stringSource("", &sizes)), "");
  EXPECT_EQ(sizes.size(), 2u);
}

TEST_F(CallHelpers, StringFailingInItsSecondCallThrows) {
  int calls = 0;
  EXPECT_THROW(QueryStringFromCInterfaceFunction([&](char* buffer, size_t* size) {
                 ++calls;
                 if (buffer == nullptr) {
                   *size = 3;
                   return 0;
                 }
                 return fakevision::fail(11, "gone");
               }),
               NotFoundException);
  EXPECT_EQ(calls, 2);
}

TEST_F(CallHelpers, StringArrayByIndexInOrder) {
  std::vector<size_t> indices;
  const std::vector<std::string> names{"a.cti", "", "c/d.cti"};
  auto perIndex = [&](size_t index, char* buffer, size_t* size) {
    indices.push_back(index);
    return stringSource(names.at(index))(buffer, size);
  };
  EXPECT_EQ(QueryStringArrayFromCInterfaceFunction(
                [](size_t* n) {
                  *n = 3;
                  return 0;
                },
                perIndex),
            names);
  EXPECT_EQ(indices, (std::vector<size_t>{0, 0, 1, 1, 2, 2}));

  indices.clear();
  EXPECT_TRUE(QueryStringArrayFromCInterfaceFunction(
                  [](size_t* n) {
                    *n = 0;
                    return 0;
                  },
                  perIndex)
                  .empty());
  EXPECT_TRUE(indices.empty());
}

TEST_F(CallHelpers, FakeCameraApiFailsWhatIsNotScripted) {
  size_t width = 0;
  EXPECT_EQ(VISION_Buffer_GetWidth(nullptr, &width), 15);
  EXPECT_EQ(messageOf<NotImplementedException>(
                [] { ExecuteCInterfaceFunction([] { return VISION_Buffer_GetHeight(nullptr, nullptr); }); }),
            "Error-Code: 15 (VISION_RETURN_CODE_NOT_IMPLEMENTED) | Error-Description: VISION_Buffer_GetHeight is "
            "not scripted");
  fakevision::on(&VISION_Buffer_GetWidth, [](VISION_BUFFER*, size_t* w) {
    *w = 640;
    return 0;
  });
  EXPECT_EQ(QueryValueFromCInterfaceFunction<size_t>([](size_t* w) { return VISION_Buffer_GetWidth(nullptr, w); }),
            640u);
  EXPECT_EQ(fakevision::calls(),
            (std::vector<std::string>{"VISION_Buffer_GetWidth", "VISION_Buffer_GetHeight",
                                      "VISION_Library_GetLastError", "VISION_Library_GetLastError",
                                      "VISION_Buffer_GetWidth"}));
}

}  // namespace

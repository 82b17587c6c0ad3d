// A conformance check of every export, made from the export table: an
// export whose first parameter is a handle, called after initialisation with
// a handle the library never issued (or a null one), gives 10 with that
// parameter's name in the text and touches none of its other arguments.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <atomic>
#include <map>
#include <thread>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "device_tree.h"
#include "last_error.h"
#include "qel_vision_api/vision_api.h"

namespace {

using vision_test::ReadLastError;

constexpr size_t kScratchSize = 4096;
constexpr uint8_t kPattern = 0xA5;

// Arguments that pass every check after the handle's: pointers into the
// scratch memory, non-zero numbers, no callbacks.
template <class T>
T ArgumentFor(uint8_t* scratch) {
  if constexpr (std::is_pointer_v<T>) {
    if constexpr (std::is_function_v<std::remove_pointer_t<T>>) {
      return nullptr;
    } else {
      return reinterpret_cast<T>(scratch);
    }
  } else {
    return static_cast<T>(1);
  }
}

template <class... A, size_t... I>
int32_t CallWithHandle(int32_t (*function)(A...), void* handle, uint8_t* scratch, size_t handleIndex,
                       std::index_sequence<I...>) {
  const auto argument = [&](auto tag, size_t index) {
    using T = typename decltype(tag)::type;
    if constexpr (std::is_pointer_v<T> && !std::is_function_v<std::remove_pointer_t<T>>) {
      if (index == handleIndex) return reinterpret_cast<T>(handle);
    }
    return ArgumentFor<T>(scratch);
  };
  return function(argument(std::type_identity<A>{}, I)...);
}

template <class... A>
int32_t Call(int32_t (*function)(A...), void* handle, uint8_t* scratch, size_t handleIndex) {
  return CallWithHandle(function, handle, scratch, handleIndex, std::index_sequence_for<A...>{});
}

struct Row {
  const char* name;
  const char* parameters;
  int flag;
  int32_t (*call)(void* handle, uint8_t* scratch, size_t handleIndex);
};

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
#define VISION_EXPORT(name, ordinal, flag, instance, family, built, params, args) \
  {#name, #params, flag, [](void* h, uint8_t* s, size_t i) { return Call(&name, h, s, i); }},
#include "qel_vision_api/vision_exports.inc"
#undef VISION_EXPORT
  };
  return rows;
}

struct Parameter {
  std::string type, name;
};

// "(VISION_X* xHandle, size_t n)" as its parameters.
std::vector<Parameter> Parse(const std::string& text) {
  std::vector<Parameter> parameters;
  std::string inner = text.substr(1, text.size() - 2);
  size_t start = 0;
  while (start < inner.size()) {
    size_t end = inner.find(',', start);
    if (end == std::string::npos) end = inner.size();
    std::string one = inner.substr(start, end - start);
    const size_t first = one.find_first_not_of(' ');
    one = one.substr(first == std::string::npos ? one.size() : first);
    const size_t space = one.find_last_of(" *");
    if (space != std::string::npos) parameters.push_back({one.substr(0, space + 1), one.substr(space + 1)});
    start = end + 1;
  }
  return parameters;
}

// The handle an export resolves first, where it is not its first parameter.
const std::map<std::string, std::string> kResolvedFirst = {
    {"VISION_DeviceDescriptor_UnregisterInformationChangedCallback", "callbackHandle"},
};

class Conformance : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(VISION_Library_Initialize(), 0); }
  void TearDown() override { EXPECT_EQ(VISION_Library_Close(), 0); }
};

TEST_F(Conformance, AHandleNeverIssuedOrNullGivesTenWithItsNameAndTouchesNothing) {
  alignas(16) static uint8_t scratch[kScratchSize];
  alignas(16) static uint8_t neverIssued[64];
  size_t checked = 0;
  for (const Row& row : Rows()) {
    if (row.flag != 0) continue;
    const auto parameters = Parse(row.parameters);
    size_t index = 0;
    std::string name;
    if (const auto special = kResolvedFirst.find(row.name); special != kResolvedFirst.end()) {
      name = special->second;
      for (size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i].name == name) index = i;
    } else if (!parameters.empty() && parameters[0].type.rfind("VISION_", 0) == 0 &&
               parameters[0].type.find("**") == std::string::npos && parameters[0].name.size() > 6 &&
               parameters[0].name.compare(parameters[0].name.size() - 6, 6, "Handle") == 0) {
      name = parameters[0].name;
    } else {
      continue;  // no handle comes first: the constructors and the library's own exports
    }
    for (void* handle : {static_cast<void*>(neverIssued), static_cast<void*>(nullptr)}) {
      std::memset(scratch, kPattern, sizeof scratch);
      const int32_t code = row.call(handle, scratch, index);
      const std::string text = ReadLastError().text;
      EXPECT_EQ(code, 10) << row.name << (handle ? " (never issued)" : " (null)") << ": " << text;
      EXPECT_EQ(text, name + " is invalid!") << row.name;
      bool untouched = true;
      for (uint8_t byte : scratch) untouched = untouched && byte == kPattern;
      EXPECT_TRUE(untouched) << row.name << " wrote into an argument";
    }
    ++checked;
  }
  // Every flag-0 export but the three constructors and the environment's.
  EXPECT_GT(checked, 380u);
  RecordProperty("checked", static_cast<int>(checked));
}

// Two threads letting go of one device at once: each gets 0, or 10 when the
// other was through first, and the device closes once.
class ConcurrentRelease : public vision_test::DeviceTree {};

TEST_F(ConcurrentRelease, TwoDestructsOfOneHandleCloseTheDeviceOnce) {
  for (int round = 0; round < 50; ++round) {
    VISION_DEVICE* dev = OpenDevice();
    ASSERT_NE(dev, nullptr);
    mock->MockTL_ClearCallLog();
    std::atomic<int> ready{0};
    int32_t codes[2] = {-1, -1};
    std::thread threads[2];
    for (int t = 0; t < 2; ++t) {
      threads[t] = std::thread([&, t] {
        ++ready;
        while (ready.load() < 2) {
        }
        codes[t] = VISION_Device_Destruct(dev);
      });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_TRUE((codes[0] == 0 || codes[0] == 10) && (codes[1] == 0 || codes[1] == 10) &&
                (codes[0] == 0 || codes[1] == 0))
        << codes[0] << " " << codes[1];
    EXPECT_EQ(mock.CallsOf({"DevClose"}).size(), 1u) << round;
  }
}

}  // namespace

// The FirmwareUpdateProgressObserver exports through the built library, as a
// C caller uses them: handles, argument checks, the six lists, and the
// handles' life across library closes.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bounded.h"
#include "last_error.h"
#include "qel_vision_api/vision_api.h"

namespace {

using vision_test::ReadLastError;
using Handle = VISION_FIRMWARE_UPDATE_PROGRESS_OBSERVER*;

constexpr const char* kInvalidObserver = "firmwareUpdateProgressObserverHandle is invalid!";

void OnStarted(VISION_FIRMWARE_UPDATE_INFORMATION*, uint32_t, void*) {}
void OnStepStarted(int32_t, uint32_t, const char*, size_t, void*) {}
void OnProgress(int32_t, double, void*) {}
void OnStepFinished(int32_t, void*) {}
void OnFinished(void*) {}
void OnFailed(const char*, size_t, void*) {}

// One row per list: its Register with a real callback, with a null callback,
// and its Unregister.
struct List {
  const char* name;
  std::function<int32_t(Handle, VISION_CALLBACK_HANDLE*)> add;
  std::function<int32_t(Handle, VISION_CALLBACK_HANDLE*)> addNull;
  std::function<int32_t(Handle, VISION_CALLBACK_HANDLE)> remove;
};

const std::vector<List>& Lists() {
  static const std::vector<List> lists = {
      {"update started",
       [](Handle h, VISION_CALLBACK_HANDLE* c) {
         return VISION_FirmwareUpdateProgressObserver_RegisterUpdateStartedCallback(h, OnStarted, nullptr, c);
       },
       [](Handle h, VISION_CALLBACK_HANDLE* c) {
         return VISION_FirmwareUpdateProgressObserver_RegisterUpdateStartedCallback(h, nullptr, nullptr, c);
       },
       VISION_FirmwareUpdateProgressObserver_UnregisterUpdateStartedCallback},
      {"step started",
       [](Handle h, VISION_CALLBACK_HANDLE* c) {
         return VISION_FirmwareUpdateProgressObserver_RegisterUpdateStepStartedCallback(h, OnStepStarted, nullptr, c);
       },
       [](Handle h, VISION_CALLBACK_HANDLE* c) {
         return VISION_FirmwareUpdateProgressObserver_RegisterUpdateStepStartedCallback(h, nullptr, nullptr, c);
       },
       VISION_FirmwareUpdateProgressObserver_UnregisterUpdateStepStartedCallback},
      {"step progress changed",
       [](Handle h, VISION_CALLBACK_HANDLE* c) {
         return VISION_FirmwareUpdateProgressObserver_RegisterUpdateStepProgressChangedCallback(h, OnProgress, nullptr,
                                                                                                c);
       },
       [](Handle h, VISION_CALLBACK_HANDLE* c) {
         return VISION_FirmwareUpdateProgressObserver_RegisterUpdateStepProgressChangedCallback(h, nullptr, nullptr, c);
       },
       VISION_FirmwareUpdateProgressObserver_UnregisterUpdateStepProgressChangedCallback},
      {"step finished",
       [](Handle h, VISION_CALLBACK_HANDLE* c) {
         return VISION_FirmwareUpdateProgressObserver_RegisterUpdateStepFinishedCallback(h, OnStepFinished, nullptr, c);
       },
       [](Handle h, VISION_CALLBACK_HANDLE* c) {
         return VISION_FirmwareUpdateProgressObserver_RegisterUpdateStepFinishedCallback(h, nullptr, nullptr, c);
       },
       VISION_FirmwareUpdateProgressObserver_UnregisterUpdateStepFinishedCallback},
      {"update finished",
       [](Handle h, VISION_CALLBACK_HANDLE* c) {
         return VISION_FirmwareUpdateProgressObserver_RegisterUpdateFinishedCallback(h, OnFinished, nullptr, c);
       },
       [](Handle h, VISION_CALLBACK_HANDLE* c) {
         return VISION_FirmwareUpdateProgressObserver_RegisterUpdateFinishedCallback(h, nullptr, nullptr, c);
       },
       VISION_FirmwareUpdateProgressObserver_UnregisterUpdateFinishedCallback},
      {"update failed",
       [](Handle h, VISION_CALLBACK_HANDLE* c) {
         return VISION_FirmwareUpdateProgressObserver_RegisterUpdateFailedCallback(h, OnFailed, nullptr, c);
       },
       [](Handle h, VISION_CALLBACK_HANDLE* c) {
         return VISION_FirmwareUpdateProgressObserver_RegisterUpdateFailedCallback(h, nullptr, nullptr, c);
       },
       VISION_FirmwareUpdateProgressObserver_UnregisterUpdateFailedCallback},
  };
  return lists;
}

void ExpectLastError(int32_t code, const std::string& text) {
  const auto read = ReadLastError();
  EXPECT_EQ(read.code, code);
  EXPECT_EQ(read.text, text);
}

Handle Construct() {
  Handle handle = nullptr;
  EXPECT_EQ(VISION_FirmwareUpdateProgressObserver_Construct(&handle), 0);
  EXPECT_NE(handle, nullptr);
  return handle;
}

class Observer : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(VISION_Library_Initialize(), 0); }
  void TearDown() override { EXPECT_EQ(VISION_Library_Close(), 0); }
};

TEST_F(Observer, ConstructTwiceGivesTwoHandles) {
  const Handle first = Construct();
  const Handle second = Construct();
  EXPECT_NE(first, second);
  EXPECT_EQ(VISION_FirmwareUpdateProgressObserver_Construct(nullptr), 8);
  ExpectLastError(8, "firmwareUpdateProgressObserverHandle is not a valid pointer!");
}

TEST_F(Observer, RegisterTestsTheOutPointerBeforeTheCallback) {
  const Handle observer = Construct();
  for (const auto& list : Lists()) {
    SCOPED_TRACE(list.name);
    VISION_CALLBACK_HANDLE callback = reinterpret_cast<VISION_CALLBACK_HANDLE>(0x77);
    EXPECT_EQ(list.addNull(observer, nullptr), 8);
    ExpectLastError(8, "callbackHandle is not a valid pointer!");
    EXPECT_EQ(list.add(observer, nullptr), 8);
    ExpectLastError(8, "callbackHandle is not a valid pointer!");
    EXPECT_EQ(list.addNull(observer, &callback), 8);
    ExpectLastError(8, "callback is not a valid pointer!");
    EXPECT_EQ(callback, reinterpret_cast<VISION_CALLBACK_HANDLE>(0x77));
    // The handle is tested first of all.
    EXPECT_EQ(list.addNull(nullptr, nullptr), 10);
    ExpectLastError(10, kInvalidObserver);
  }
}

TEST_F(Observer, OneFunctionTwiceGivesTwoHandlesAndUnregisteringIsNeverAnError) {
  const Handle observer = Construct();
  // All registered at once: a removed callback's handle may come back.
  std::vector<std::pair<VISION_CALLBACK_HANDLE, VISION_CALLBACK_HANDLE>> pairs;
  std::set<VISION_CALLBACK_HANDLE> all;
  for (const auto& list : Lists()) {
    SCOPED_TRACE(list.name);
    VISION_CALLBACK_HANDLE first = nullptr, second = nullptr;
    ASSERT_EQ(list.add(observer, &first), 0);
    ASSERT_EQ(list.add(observer, &second), 0);
    EXPECT_NE(first, nullptr);
    pairs.emplace_back(first, second);
    all.insert(first);
    all.insert(second);
  }
  EXPECT_EQ(all.size(), 2 * Lists().size());
  for (std::size_t i = 0; i < Lists().size(); ++i) {
    SCOPED_TRACE(Lists()[i].name);
    EXPECT_EQ(Lists()[i].remove(observer, pairs[i].first), 0);
    EXPECT_EQ(Lists()[i].remove(observer, pairs[i].first), 0);
    EXPECT_EQ(Lists()[i].remove(observer, nullptr), 0);
  }
  // Another list's Unregister does not know the handle and reports success.
  VISION_CALLBACK_HANDLE stepStarted = nullptr;
  ASSERT_EQ(Lists()[1].add(observer, &stepStarted), 0);
  for (const auto& list : Lists()) EXPECT_EQ(list.remove(observer, stepStarted), 0);
}

TEST_F(Observer, DestructTwiceGivesTenAsDoRegisterAndUnregisterThen) {
  const Handle observer = Construct();
  const Handle other = Construct();
  VISION_CALLBACK_HANDLE callback = nullptr;
  ASSERT_EQ(Lists()[4].add(observer, &callback), 0);
  EXPECT_EQ(VISION_FirmwareUpdateProgressObserver_Destruct(observer), 0);
  EXPECT_EQ(VISION_FirmwareUpdateProgressObserver_Destruct(observer), 10);
  ExpectLastError(10, kInvalidObserver);
  for (const auto& list : Lists()) {
    SCOPED_TRACE(list.name);
    VISION_CALLBACK_HANDLE unused = nullptr;
    EXPECT_EQ(list.add(observer, &unused), 10);
    ExpectLastError(10, kInvalidObserver);
    EXPECT_EQ(unused, nullptr);
    EXPECT_EQ(list.remove(observer, callback), 10);
    ExpectLastError(10, kInvalidObserver);
  }
  EXPECT_EQ(Lists()[0].add(other, &callback), 0);
  EXPECT_EQ(VISION_FirmwareUpdateProgressObserver_Destruct(nullptr), 10);
  EXPECT_EQ(VISION_FirmwareUpdateProgressObserver_Destruct(reinterpret_cast<Handle>(0x1000)), 10);
  ExpectLastError(10, kInvalidObserver);
}

// Every observer export on one observer handle, for the checks that hold for
// all fourteen alike.
std::vector<std::function<int32_t()>> AllExports(Handle* observer) {
  std::vector<std::function<int32_t()>> calls;
  calls.push_back([observer] { return VISION_FirmwareUpdateProgressObserver_Construct(observer); });
  for (const auto& list : Lists()) {
    calls.push_back([observer, &list] {
      VISION_CALLBACK_HANDLE unused = nullptr;
      return list.add(*observer, &unused);
    });
    calls.push_back([observer, &list] { return list.remove(*observer, nullptr); });
  }
  calls.push_back([observer] { return VISION_FirmwareUpdateProgressObserver_Destruct(*observer); });
  return calls;
}

TEST(ObserverLifetime, TheHandleLastsUntilTheLastCloseAndIsUnknownAfterIt) {
  ASSERT_EQ(VISION_Library_Initialize(), 0);
  ASSERT_EQ(VISION_Library_Initialize(), 0);
  Handle observer = Construct();
  VISION_CALLBACK_HANDLE callback = nullptr;
  ASSERT_EQ(VISION_Library_Close(), 0);
  EXPECT_EQ(Lists()[2].add(observer, &callback), 0);

  ASSERT_EQ(VISION_Library_Close(), 0);
  Handle probe = observer;
  const auto calls = AllExports(&probe);
  ASSERT_EQ(calls.size(), 14u);
  for (const auto& call : calls) {
    EXPECT_EQ(call(), 2);
    ExpectLastError(2,
                    "TAVREN Vision genericC++ library not initialized. Call vision::Library::Initialize() / "
                    "VISION_InitializeLibrary() before anything else.");
  }
  EXPECT_EQ(probe, observer);

  ASSERT_EQ(VISION_Library_Initialize(), 0);
  EXPECT_EQ(Lists()[2].remove(observer, callback), 10);
  ExpectLastError(10, kInvalidObserver);
  EXPECT_EQ(VISION_FirmwareUpdateProgressObserver_Destruct(observer), 10);
  EXPECT_EQ(VISION_Library_Close(), 0);
}

// Observers made, used and destroyed on several threads while another thread
// opens and closes the library: every call answers 0, 2 (closed) or 10
// (cleared), and nothing hangs or crashes.
TEST(ObserverThreads, ExportsBesideInitializeAndClosePairs) {
  constexpr int kWorkers = 3;
  constexpr int kRounds = 300;
  std::atomic<int> workersDone{0};
  std::atomic<int> unexpected{0};
  auto expect = [&](int32_t code) {
    if (code != 0 && code != 2 && code != 10) ++unexpected;
  };
  const bool finished = vision_test::FinishesWithin([&] {
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    while (workersDone < kWorkers) {
      VISION_Library_Initialize();
      VISION_Library_Close();
    }
  });
  for (int t = 0; t < kWorkers; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        Handle observer = nullptr;
        const int32_t made = VISION_FirmwareUpdateProgressObserver_Construct(&observer);
        expect(made);
        if (made != 0) continue;
        for (const auto& list : Lists()) {
          VISION_CALLBACK_HANDLE callback = nullptr;
          const int32_t added = list.add(observer, &callback);
          expect(added);
          if (added == 0) expect(list.remove(observer, callback));
        }
        expect(VISION_FirmwareUpdateProgressObserver_Destruct(observer));
      }
      ++workersDone;
    });
  }
  for (auto& thread : threads) thread.join();
  }, std::chrono::seconds(120));
  if (!finished) {
    ADD_FAILURE() << "observer exports beside library closes did not finish";
    std::_Exit(1);
  }
  EXPECT_EQ(unexpected.load(), 0);
  int8_t initialized = 1;
  EXPECT_EQ(VISION_Library_IsInitialized(&initialized), 0);
  EXPECT_EQ(initialized, 0);
}

}  // namespace

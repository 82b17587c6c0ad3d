// The progress observer's C callbacks as an update reports to them: the
// exports register them, the test plays the update engine through the
// observer's Notify operations, and the callbacks call the exports back.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "firmware/firmware_update_information.h"
#include "firmware/firmware_update_progress_observer.h"
#include "instance_manager.h"
#include "last_error.h"
#include "qel_vision_api/vision_api.h"

namespace vision::internal {
namespace {

using vision_test::ReadLastError;
using Handle = VISION_FIRMWARE_UPDATE_PROGRESS_OBSERVER*;

struct Calls {
  std::vector<std::string> seen;
  std::vector<VISION_FIRMWARE_UPDATE_INFORMATION*> informations;
};

std::string Text(const char* text, size_t size) {
  // The size counts the NUL, which must be there.
  return std::string(text, size - 1) + (text[size - 1] == '\0' ? "" : "<no NUL>");
}

void OnStarted(VISION_FIRMWARE_UPDATE_INFORMATION* information, uint32_t value, void* context) {
  auto& calls = *static_cast<Calls*>(context);
  calls.informations.push_back(information);
  calls.seen.push_back("started " + std::to_string(value));
}
void OnStepStarted(int32_t step, uint32_t value, const char* text, size_t size, void* context) {
  static_cast<Calls*>(context)->seen.push_back("step started " + std::to_string(step) + " " + std::to_string(value) +
                                               " " + Text(text, size) + " " + std::to_string(size));
}
void OnProgress(int32_t step, double progress, void* context) {
  char text[64];
  std::snprintf(text, sizeof text, "progress %d %.17g", step, progress);
  static_cast<Calls*>(context)->seen.push_back(text);
}
void OnStepFinished(int32_t step, void* context) {
  static_cast<Calls*>(context)->seen.push_back("step finished " + std::to_string(step));
}
void OnFinished(void* context) { static_cast<Calls*>(context)->seen.push_back("finished"); }
void OnFailed(const char* text, size_t size, void* context) {
  static_cast<Calls*>(context)->seen.push_back("failed " + Text(text, size) + " " + std::to_string(size));
}

class ObserverCallbacks : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(VISION_Library_Initialize(), 0);
    ASSERT_EQ(VISION_FirmwareUpdateProgressObserver_Construct(&handle), 0);
    observer = InstanceManager::Get().Find<FirmwareUpdateProgressObserver>(handle);
    ASSERT_NE(observer, nullptr);
  }
  void TearDown() override {
    observer.reset();
    EXPECT_EQ(VISION_Library_Close(), 0);
  }

  VISION_CALLBACK_HANDLE RegisterAll(Calls& calls) {
    VISION_CALLBACK_HANDLE callback = nullptr;
    EXPECT_EQ(VISION_FirmwareUpdateProgressObserver_RegisterUpdateStartedCallback(handle, OnStarted, &calls, &callback), 0);
    EXPECT_EQ(
        VISION_FirmwareUpdateProgressObserver_RegisterUpdateStepStartedCallback(handle, OnStepStarted, &calls, &callback),
        0);
    const auto stepStarted = callback;
    EXPECT_EQ(VISION_FirmwareUpdateProgressObserver_RegisterUpdateStepProgressChangedCallback(handle, OnProgress, &calls,
                                                                                              &callback),
              0);
    EXPECT_EQ(VISION_FirmwareUpdateProgressObserver_RegisterUpdateStepFinishedCallback(handle, OnStepFinished, &calls,
                                                                                       &callback),
              0);
    EXPECT_EQ(VISION_FirmwareUpdateProgressObserver_RegisterUpdateFinishedCallback(handle, OnFinished, &calls, &callback),
              0);
    EXPECT_EQ(VISION_FirmwareUpdateProgressObserver_RegisterUpdateFailedCallback(handle, OnFailed, &calls, &callback),
              0);
    return stepStarted;
  }

  Handle handle = nullptr;
  std::shared_ptr<FirmwareUpdateProgressObserver> observer;
};

TEST_F(ObserverCallbacks, EachReportReachesItsCallbackWithItsValuesAndContext) {
  observer->NotifyUpdateFinished();  // no callbacks yet: nothing happens
  Calls calls;
  RegisterAll(calls);
  auto information = std::make_shared<FirmwareUpdateInformation>();
  observer->NotifyUpdateStarted(information, 4000000000u);
  observer->NotifyUpdateStepStarted(FirmwareUpdateStep{3}, 9, "erase flash");
  observer->NotifyUpdateStepProgressChanged(FirmwareUpdateStep{3}, 0.1);
  observer->NotifyUpdateStepFinished(FirmwareUpdateStep{-7});
  observer->NotifyUpdateStepStarted(FirmwareUpdateStep{12345}, 0, "");
  observer->NotifyUpdateFinished();
  observer->NotifyUpdateFailed("file does not match the device");
  EXPECT_EQ(calls.seen, (std::vector<std::string>{
                            "started 4000000000",
                            "step started 3 9 erase flash 12",
                            "progress 3 0.10000000000000001",
                            "step finished -7",
                            "step started 12345 0  1",
                            "finished",
                            "failed file does not match the device 31",
                        }));
  ASSERT_EQ(calls.informations.size(), 1u);
  EXPECT_EQ(calls.informations[0], reinterpret_cast<VISION_FIRMWARE_UPDATE_INFORMATION*>(information.get()));
  EXPECT_EQ(InstanceManager::Get().Find<FirmwareUpdateInformation>(calls.informations[0]), information);
}

// The information handle lives as long as the observer, which an update holds
// even after the observer's handle was destructed.
TEST_F(ObserverCallbacks, InformationHandlesGoWithTheirObserver) {
  Calls first, second;
  VISION_CALLBACK_HANDLE callback = nullptr;
  ASSERT_EQ(VISION_FirmwareUpdateProgressObserver_RegisterUpdateStartedCallback(handle, OnStarted, &first, &callback), 0);
  ASSERT_EQ(VISION_FirmwareUpdateProgressObserver_RegisterUpdateStartedCallback(handle, OnStarted, &second, &callback),
            0);
  std::weak_ptr<FirmwareUpdateInformation> information = [&] {
    auto made = std::make_shared<FirmwareUpdateInformation>();
    observer->NotifyUpdateStarted(made, 1);
    return made;
  }();
  ASSERT_EQ(first.informations.size(), 1u);
  EXPECT_EQ(first.informations, second.informations);
  auto& manager = InstanceManager::Get();
  EXPECT_NE(manager.Find<FirmwareUpdateInformation>(first.informations[0]), nullptr);

  EXPECT_EQ(VISION_FirmwareUpdateProgressObserver_Destruct(handle), 0);
  EXPECT_NE(manager.Find<FirmwareUpdateInformation>(first.informations[0]), nullptr);
  observer.reset();
  EXPECT_EQ(manager.Find<FirmwareUpdateInformation>(first.informations[0]), nullptr);
  EXPECT_TRUE(information.expired());
}

TEST_F(ObserverCallbacks, AnotherListsUnregisterLeavesTheCallbackAndTwiceRegisteredIsCalledTwice) {
  Calls calls;
  VISION_CALLBACK_HANDLE first = nullptr, second = nullptr;
  ASSERT_EQ(VISION_FirmwareUpdateProgressObserver_RegisterUpdateStepStartedCallback(handle, OnStepStarted, &calls, &first),
            0);
  ASSERT_EQ(
      VISION_FirmwareUpdateProgressObserver_RegisterUpdateStepStartedCallback(handle, OnStepStarted, &calls, &second), 0);
  EXPECT_EQ(VISION_FirmwareUpdateProgressObserver_UnregisterUpdateFailedCallback(handle, first), 0);
  EXPECT_EQ(VISION_FirmwareUpdateProgressObserver_UnregisterUpdateStartedCallback(handle, first), 0);
  observer->NotifyUpdateStepStarted(FirmwareUpdateStep{1}, 2, "x");
  EXPECT_EQ(calls.seen.size(), 2u);
  EXPECT_EQ(VISION_FirmwareUpdateProgressObserver_UnregisterUpdateStepStartedCallback(handle, first), 0);
  EXPECT_EQ(VISION_FirmwareUpdateProgressObserver_UnregisterUpdateStepStartedCallback(handle, first), 0);
  observer->NotifyUpdateStepStarted(FirmwareUpdateStep{1}, 2, "x");
  EXPECT_EQ(calls.seen.size(), 3u);
}

// What a step-started callback does with the exports while its list calls it.
struct Reentry {
  Handle observer = nullptr;
  VISION_CALLBACK_HANDLE self = nullptr;
  Calls finished;
  std::vector<int32_t> codes;
  std::vector<std::string> texts;
  Handle made = nullptr;
  int calls = 0;
};

void Record(Reentry& r, int32_t code) {
  r.codes.push_back(code);
  r.texts.push_back(code == 0 ? "" : ReadLastError().text);
}

void Reenter(int32_t, uint32_t, const char*, size_t, void* context) {
  auto& r = *static_cast<Reentry*>(context);
  if (++r.calls > 1) return;
  VISION_CALLBACK_HANDLE added = nullptr;
  // Another list of the same observer is free.
  Record(r, VISION_FirmwareUpdateProgressObserver_RegisterUpdateFinishedCallback(r.observer, OnFinished, &r.finished,
                                                                                 &added));
  // Its own list refuses at once instead of waiting for itself.
  Record(r, VISION_FirmwareUpdateProgressObserver_RegisterUpdateStepStartedCallback(r.observer, Reenter, &r, &added));
  Record(r, VISION_FirmwareUpdateProgressObserver_UnregisterUpdateStepStartedCallback(r.observer, r.self));
  Record(r, VISION_FirmwareUpdateProgressObserver_Construct(&r.made));
  // The handle goes; the update still holds the observer.
  Record(r, VISION_FirmwareUpdateProgressObserver_Destruct(r.observer));
  Record(r, VISION_FirmwareUpdateProgressObserver_UnregisterUpdateStepStartedCallback(r.observer, r.self));
}

TEST_F(ObserverCallbacks, CallbacksCallTheExportsFromInside) {
  Reentry r;
  r.observer = handle;
  ASSERT_EQ(VISION_FirmwareUpdateProgressObserver_RegisterUpdateStepStartedCallback(handle, Reenter, &r, &r.self), 0);
  observer->NotifyUpdateStepStarted(FirmwareUpdateStep{1}, 0, "write");
  ASSERT_EQ(r.codes.size(), 6u);
  EXPECT_EQ(r.codes, (std::vector<int32_t>{0, 1, 1, 0, 0, 10}));
  const std::string refused =
      std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur)).what();
  EXPECT_EQ(r.texts[1], refused);
  EXPECT_EQ(r.texts[2], refused);
  EXPECT_EQ(r.texts[5], "firmwareUpdateProgressObserverHandle is invalid!");
  EXPECT_NE(r.made, nullptr);
  EXPECT_EQ(VISION_FirmwareUpdateProgressObserver_Destruct(r.made), 0);

  // The refused calls changed nothing: the callback is still there, once.
  observer->NotifyUpdateStepStarted(FirmwareUpdateStep{1}, 0, "write");
  EXPECT_EQ(r.calls, 2);
  observer->NotifyUpdateFinished();
  EXPECT_EQ(r.finished.seen, std::vector<std::string>{"finished"});
}

}  // namespace
}  // namespace vision::internal

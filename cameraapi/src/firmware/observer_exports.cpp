// Bodies of the FirmwareUpdateProgressObserver exports, with the adapters that
// turn a C callback and its context into an entry of the observer's lists.

#include <memory>
#include <string>

#include "bodies.h"
#include "copy_out.h"
#include "firmware/firmware_update_information.h"
#include "firmware/firmware_update_progress_observer.h"
#include "guards.h"
#include "instance_manager.h"

namespace vision::internal {

namespace {

using Observer = FirmwareUpdateProgressObserver;

// Registers each update's information under the observer it reports through,
// so the handle the C callback gets lives as long as the observer. The
// observer is held weakly: its own list must not keep it alive.
struct UpdateStartedCallbackAdapter {
  VISION_FIRMWARE_UPDATE_STARTED_CALLBACK callback;
  void* context;
  std::weak_ptr<Observer> observer;
  void operator()(const std::shared_ptr<FirmwareUpdateInformation>& information, unsigned value) const {
    const auto handle = InstanceManager::Get().Register<FirmwareUpdateInformation>(information, LockOrThrow(observer));
    callback(handle, value, context);
  }
};

struct UpdateStepStartedCallbackAdapter {
  VISION_FIRMWARE_UPDATE_STEP_STARTED_CALLBACK callback;
  void* context;
  void operator()(FirmwareUpdateStep step, unsigned value, const std::string& text) const {
    callback(static_cast<int32_t>(step), value, text.c_str(), text.length() + 1, context);
  }
};

struct UpdateStepProgressChangedCallbackAdapter {
  VISION_FIRMWARE_UPDATE_STEP_PROGRESS_CHANGED_CALLBACK callback;
  void* context;
  void operator()(FirmwareUpdateStep step, double progress) const {
    callback(static_cast<int32_t>(step), progress, context);
  }
};

struct UpdateStepFinishedCallbackAdapter {
  VISION_FIRMWARE_UPDATE_STEP_FINISHED_CALLBACK callback;
  void* context;
  void operator()(FirmwareUpdateStep step) const { callback(static_cast<int32_t>(step), context); }
};

struct UpdateFinishedCallbackAdapter {
  VISION_FIRMWARE_UPDATE_FINISHED_CALLBACK callback;
  void* context;
  void operator()() const { callback(context); }
};

struct UpdateFailedCallbackAdapter {
  VISION_FIRMWARE_UPDATE_FAILED_CALLBACK callback;
  void* context;
  void operator()(const std::string& text) const { callback(text.c_str(), text.length() + 1, context); }
};

std::int32_t InvalidObserver() { return StoreLastError(10, "firmwareUpdateProgressObserverHandle is invalid!"); }

// The Register exports' order of tests: the observer, the out pointer, the
// callback; then enter puts the adapter into its list.
template <class CCallback, class Enter>
std::int32_t RegisterCallback(VISION_FIRMWARE_UPDATE_PROGRESS_OBSERVER* handle, CCallback callback,
                              VISION_CALLBACK_HANDLE* callbackHandle, Enter&& enter) {
  const auto observer = InstanceManager::Get().Find<Observer>(handle);
  if (!observer) return InvalidObserver();
  if (callbackHandle == nullptr) return StoreNullPointer("callbackHandle");
  if (callback == nullptr) return StoreNullPointer("callback");
  *callbackHandle = enter(observer);
  return 0;
}

template <class Withdraw>
std::int32_t UnregisterCallback(VISION_FIRMWARE_UPDATE_PROGRESS_OBSERVER* handle, Withdraw&& withdraw) {
  const auto observer = InstanceManager::Get().Find<Observer>(handle);
  if (!observer) return InvalidObserver();
  withdraw(*observer);
  return 0;
}

}  // namespace

}  // namespace vision::internal

namespace vision::api {

using namespace vision::internal;

VISION_RETURN_CODE VISION_FirmwareUpdateProgressObserver_Construct(
    VISION_FIRMWARE_UPDATE_PROGRESS_OBSERVER** firmwareUpdateProgressObserverHandle) {
  auto& manager = InstanceManager::Get();
  if (firmwareUpdateProgressObserverHandle == nullptr)
    return StoreNullPointer("firmwareUpdateProgressObserverHandle");
  *firmwareUpdateProgressObserverHandle = manager.Register<Observer>(std::make_shared<Observer>());
  return 0;
}

VISION_RETURN_CODE VISION_FirmwareUpdateProgressObserver_Destruct(
    VISION_FIRMWARE_UPDATE_PROGRESS_OBSERVER* firmwareUpdateProgressObserverHandle) {
  auto& manager = InstanceManager::Get();
  // Held through the removal, so the observer goes after it has returned.
  const auto observer = manager.Find<Observer>(firmwareUpdateProgressObserverHandle);
  if (!observer) return InvalidObserver();
  manager.Remove<Observer>(firmwareUpdateProgressObserverHandle);
  return 0;
}

// The Register and Unregister exports of one list; adapter is built from
// callback, context and observer.
#define VISION_OBSERVER_EXPORTS(Name, CCallback, adapter)                                                         \
  VISION_RETURN_CODE VISION_FirmwareUpdateProgressObserver_Register##Name##Callback(                              \
      VISION_FIRMWARE_UPDATE_PROGRESS_OBSERVER* firmwareUpdateProgressObserverHandle, CCallback callback,         \
      void* context, VISION_CALLBACK_HANDLE* callbackHandle) {                                                    \
    return RegisterCallback(firmwareUpdateProgressObserverHandle, callback, callbackHandle,                       \
                            [&](const std::shared_ptr<Observer>& observer) {                                      \
                              return observer->Register##Name##Callback(adapter);                                 \
                            });                                                                                   \
  }                                                                                                               \
  VISION_RETURN_CODE VISION_FirmwareUpdateProgressObserver_Unregister##Name##Callback(                            \
      VISION_FIRMWARE_UPDATE_PROGRESS_OBSERVER* firmwareUpdateProgressObserverHandle,                             \
      VISION_CALLBACK_HANDLE callbackHandle) {                                                                    \
    return UnregisterCallback(firmwareUpdateProgressObserverHandle,                                               \
                              [&](Observer& observer) { observer.Unregister##Name##Callback(callbackHandle); }); \
  }
VISION_OBSERVER_EXPORTS(UpdateStarted, VISION_FIRMWARE_UPDATE_STARTED_CALLBACK,
                        (UpdateStartedCallbackAdapter{callback, context, observer}))
VISION_OBSERVER_EXPORTS(UpdateStepStarted, VISION_FIRMWARE_UPDATE_STEP_STARTED_CALLBACK,
                        (UpdateStepStartedCallbackAdapter{callback, context}))
VISION_OBSERVER_EXPORTS(UpdateStepProgressChanged, VISION_FIRMWARE_UPDATE_STEP_PROGRESS_CHANGED_CALLBACK,
                        (UpdateStepProgressChangedCallbackAdapter{callback, context}))
VISION_OBSERVER_EXPORTS(UpdateStepFinished, VISION_FIRMWARE_UPDATE_STEP_FINISHED_CALLBACK,
                        (UpdateStepFinishedCallbackAdapter{callback, context}))
VISION_OBSERVER_EXPORTS(UpdateFinished, VISION_FIRMWARE_UPDATE_FINISHED_CALLBACK,
                        (UpdateFinishedCallbackAdapter{callback, context}))
VISION_OBSERVER_EXPORTS(UpdateFailed, VISION_FIRMWARE_UPDATE_FAILED_CALLBACK,
                        (UpdateFailedCallbackAdapter{callback, context}))
#undef VISION_OBSERVER_EXPORTS

}  // namespace vision::api

#include "firmware/firmware_update_progress_observer.h"

#include "guards.h"

namespace vision::internal {

namespace {

template <class List, class Callback>
VISION_CALLBACK_HANDLE RegisterOn(List& list, const Callback& callback) {
  return GuardModuleCall([&] { return list.Register(callback); });
}

template <class List>
void UnregisterFrom(List& list, VISION_CALLBACK_HANDLE handle) {
  GuardModuleCall([&] { list.Unregister(handle); });
}

}  // namespace

#define VISION_OBSERVER_LIST(Name, list)                                                                   \
  VISION_CALLBACK_HANDLE FirmwareUpdateProgressObserver::Register##Name##Callback(const Name##Callback& callback) { \
    return RegisterOn(list, callback);                                                                     \
  }                                                                                                        \
  void FirmwareUpdateProgressObserver::Unregister##Name##Callback(VISION_CALLBACK_HANDLE handle) {         \
    UnregisterFrom(list, handle);                                                                          \
  }
VISION_OBSERVER_LIST(UpdateStarted, updateStarted_)
VISION_OBSERVER_LIST(UpdateStepStarted, updateStepStarted_)
VISION_OBSERVER_LIST(UpdateStepProgressChanged, updateStepProgressChanged_)
VISION_OBSERVER_LIST(UpdateStepFinished, updateStepFinished_)
VISION_OBSERVER_LIST(UpdateFinished, updateFinished_)
VISION_OBSERVER_LIST(UpdateFailed, updateFailed_)
#undef VISION_OBSERVER_LIST

// Every callback of one report gets the same copy of what the report carries.
void FirmwareUpdateProgressObserver::NotifyUpdateStarted(const std::shared_ptr<FirmwareUpdateInformation>& information,
                                                         unsigned value) {
  const std::shared_ptr<FirmwareUpdateInformation> copy = information;
  updateStarted_.Invoke(copy, value);
}

void FirmwareUpdateProgressObserver::NotifyUpdateStepStarted(FirmwareUpdateStep step, unsigned value,
                                                             const std::string& description) {
  const std::string copy = description;
  updateStepStarted_.Invoke(step, value, copy);
}

void FirmwareUpdateProgressObserver::NotifyUpdateStepProgressChanged(FirmwareUpdateStep step, double progress) {
  updateStepProgressChanged_.Invoke(step, progress);
}

void FirmwareUpdateProgressObserver::NotifyUpdateStepFinished(FirmwareUpdateStep step) {
  updateStepFinished_.Invoke(step);
}

void FirmwareUpdateProgressObserver::NotifyUpdateFinished() { updateFinished_.InvokeAll(); }

void FirmwareUpdateProgressObserver::NotifyUpdateFailed(const std::string& message) {
  const std::string copy = message;
  updateFailed_.Invoke(copy);
}

}  // namespace vision::internal

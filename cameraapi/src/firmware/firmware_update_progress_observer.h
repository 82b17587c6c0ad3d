#pragma once
// The object a caller follows a firmware update through: six callback lists,
// one per kind of progress report. Each list has its own lock, held while its
// callbacks run; a callback that registers or unregisters on the list calling
// it gets InternalErrorException at once.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "callback_map.h"
#include "instance.h"

namespace vision::internal {

class FirmwareUpdateInformation;

// The update engine's step numbers, passed through unchanged.
enum class FirmwareUpdateStep : std::int32_t {};

class FirmwareUpdateProgressObserver : public Instance {
 public:
  using UpdateStartedCallback = std::function<void(const std::shared_ptr<FirmwareUpdateInformation>&, unsigned)>;
  using UpdateStepStartedCallback = std::function<void(FirmwareUpdateStep, unsigned, const std::string&)>;
  using UpdateStepProgressChangedCallback = std::function<void(FirmwareUpdateStep, double)>;
  using UpdateStepFinishedCallback = std::function<void(FirmwareUpdateStep)>;
  using UpdateFinishedCallback = std::function<void()>;
  using UpdateFailedCallback = std::function<void(const std::string&)>;

  VISION_CALLBACK_HANDLE RegisterUpdateStartedCallback(const UpdateStartedCallback& callback);
  VISION_CALLBACK_HANDLE RegisterUpdateStepStartedCallback(const UpdateStepStartedCallback& callback);
  VISION_CALLBACK_HANDLE RegisterUpdateStepProgressChangedCallback(const UpdateStepProgressChangedCallback& callback);
  VISION_CALLBACK_HANDLE RegisterUpdateStepFinishedCallback(const UpdateStepFinishedCallback& callback);
  VISION_CALLBACK_HANDLE RegisterUpdateFinishedCallback(const UpdateFinishedCallback& callback);
  VISION_CALLBACK_HANDLE RegisterUpdateFailedCallback(const UpdateFailedCallback& callback);

  // A handle the list does not hold (also one of another list) changes nothing.
  void UnregisterUpdateStartedCallback(VISION_CALLBACK_HANDLE handle);
  void UnregisterUpdateStepStartedCallback(VISION_CALLBACK_HANDLE handle);
  void UnregisterUpdateStepProgressChangedCallback(VISION_CALLBACK_HANDLE handle);
  void UnregisterUpdateStepFinishedCallback(VISION_CALLBACK_HANDLE handle);
  void UnregisterUpdateFinishedCallback(VISION_CALLBACK_HANDLE handle);
  void UnregisterUpdateFailedCallback(VISION_CALLBACK_HANDLE handle);

  // Unguarded: what a callback throws goes back to the update that reported.
  void NotifyUpdateStarted(const std::shared_ptr<FirmwareUpdateInformation>& information, unsigned value);
  void NotifyUpdateStepStarted(FirmwareUpdateStep step, unsigned value, const std::string& description);
  void NotifyUpdateStepProgressChanged(FirmwareUpdateStep step, double progress);
  void NotifyUpdateStepFinished(FirmwareUpdateStep step);
  void NotifyUpdateFinished();
  void NotifyUpdateFailed(const std::string& message);

 private:
  CallbackMap<void(const std::shared_ptr<FirmwareUpdateInformation>&, unsigned)> updateStarted_;
  CallbackMap<void(FirmwareUpdateStep, unsigned, const std::string&)> updateStepStarted_;
  CallbackMap<void(FirmwareUpdateStep, double)> updateStepProgressChanged_;
  CallbackMap<void(FirmwareUpdateStep)> updateStepFinished_;
  CallbackMap<void()> updateFinished_;
  CallbackMap<void(const std::string&)> updateFailed_;
};

}  // namespace vision::internal

#pragma once
// The application's callback as every camera calls it. A camera decides what
// to report under its own locks, releases them, and only then calls here: the
// application may call back into the SDK from inside (any call, stop and
// delete included). For the length of the call the thread is marked as inside
// a callback of that camera, so that an operation which would make one of the
// camera's threads wait for itself (a delete, a new start-up) can see it and
// refuse instead.

#include <cstdint>
#include <mutex>

#include "camsdk/cameracore.h"

// One report to the application, decided before it is made.
struct CallbackNotice {
  tagCAM_CALLBACK_ID id;
  uint64_t wParam;
  int64_t lParam;
  tagCAM_ERROR error;
};

class CApplicationCallback {
 public:
  // Callback and user value change together.
  void Set(CAM_CALLBACK callback, void* userData);
  CAM_CALLBACK Callback() const;
  void* UserData() const;

  // Calls the registered callback, if any, on the calling thread with no lock
  // of ours held, with `camera` as its handle.
  void Call(CCameraCore* camera, const CallbackNotice& notice) const;

 private:
  mutable std::mutex lock_;  // held only to read or write the pair
  CAM_CALLBACK callback_ = nullptr;
  void* userData_ = nullptr;
};

// True when the calling thread is inside an application callback of `camera`
// (at any depth: a callback may lead to another).
bool IsInsideCallbackOf(const CCameraCore* camera);

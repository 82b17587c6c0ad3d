#include "core/appcallback.h"

namespace {

// The callbacks the thread is inside, innermost first; each link lives on the
// stack of the call that made it.
struct CallbackMark {
  const CCameraCore* camera;
  const CallbackMark* outer;
};

thread_local const CallbackMark* t_innermost = nullptr;

class ScopedMark {
 public:
  explicit ScopedMark(const CCameraCore* camera) : mark_{camera, t_innermost} { t_innermost = &mark_; }
  ~ScopedMark() { t_innermost = mark_.outer; }
  ScopedMark(const ScopedMark&) = delete;
  ScopedMark& operator=(const ScopedMark&) = delete;

 private:
  CallbackMark mark_;
};

}  // namespace

void CApplicationCallback::Set(CAM_CALLBACK callback, void* userData) {
  std::lock_guard lock(lock_);
  callback_ = callback;
  userData_ = userData;
}

CAM_CALLBACK CApplicationCallback::Callback() const {
  std::lock_guard lock(lock_);
  return callback_;
}

void* CApplicationCallback::UserData() const {
  std::lock_guard lock(lock_);
  return userData_;
}

void CApplicationCallback::Call(CCameraCore* camera, const CallbackNotice& notice) const {
  CAM_CALLBACK callback;
  void* userData;
  {
    std::lock_guard lock(lock_);
    callback = callback_;
    userData = userData_;
  }
  if (callback == nullptr) return;
  ScopedMark mark(camera);
  callback(camera, notice.id, notice.wParam, notice.lParam, notice.error, userData);
}

bool IsInsideCallbackOf(const CCameraCore* camera) {
  for (const CallbackMark* m = t_innermost; m != nullptr; m = m->outer)
    if (m->camera == camera) return true;
  return false;
}

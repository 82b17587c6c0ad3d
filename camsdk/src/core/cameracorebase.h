#pragma once
// CCameraCoreBase: a camera object that answers every operation as
// unsupported, (kCAM_API_NOT_SUPPORTED, 1000) and 0, apart from the error
// operations, which keep and report the object's own error pair. Camera
// classes derive from it and override what they support.

#include <atomic>
#include <cstdint>

#include "camsdk/cameracore.h"

class SENCOR_API CCameraCoreBase : public CCameraCore {
 public:
  CCameraCoreBase();
  ~CCameraCoreBase() override;

#define CAMERACORE_OP(pos, ret, name, params, args) ret name params override;
#include "core/cameracore_ops.inc"

  // A call the entry layer refuses before the camera sees it (a new start-up
  // from inside the camera's own callback) leaves (error, 1000) in the
  // camera's pair, where the application reads why.
  void RecordRefusal(tagCAM_ERROR error);
  // The object's own pair as one read, without an operation's checks: what
  // the entry layer hands on when the camera refused a call it cannot repeat.
  void ReadErrorPair(tagCAM_ERROR* error, tagCAM_ERROR* detail) const;

 protected:
  // Records a failure in the object's own pair.
  void SetErrorPair(tagCAM_ERROR error, tagCAM_ERROR detail);
  tagCAM_ERROR LastErrorValue() const;
  tagCAM_ERROR DetailErrorValue() const;

  // The shared answer of every unsupported operation.
  int NotSupported();

  // A camera thread never waits for itself: operations that end or restart
  // the camera's threads (a delete, a new start-up) refuse while this is true,
  // with (kCAM_API_CALLED_IN_INVALID_STATE, 1000).
  bool InsideOwnCallback() const;

 private:
  std::atomic<uint64_t> errorPair_;
};

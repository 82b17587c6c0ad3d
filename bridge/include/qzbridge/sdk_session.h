#pragma once
// What stands between RealCamera and the camera SDK (Sencor64): the one SDK
// session of the process, the enumeration, the built-in model table and the
// names of the SDK's error values. Everything logs on the "sdk" logger.

#include <cstdint>
#include <string_view>
#include <vector>

#include "qzbridge/camera.h"

namespace qzbridge {

// Initialises the SDK once; terminates it at process exit when that worked.
class SdkSession {
 public:
  SdkSession(const SdkSession&) = delete;
  SdkSession& operator=(const SdkSession&) = delete;
  ~SdkSession();

  bool initialized() const { return initialized_; }

 private:
  SdkSession();
  friend SdkSession& sdkSession();

  bool initialized_ = false;
};

// The process's session, created on first use.
SdkSession& sdkSession();

struct CameraModelInfo {
  std::string_view prefix;  // empty for the default row
  std::string_view label;
  std::int32_t liveWidth;
  std::int32_t liveHeight;
  std::int32_t stillWidth;
  std::int32_t stillHeight;
};

// The first row whose prefix begins the id (case-sensitive), else the "UNKNOWN" row.
const CameraModelInfo& lookupCameraModel(std::string_view cameraId);

// Cameras of both SDK enumerations, empty names and repeats left out. Empty
// while a camera is open: the SDK refuses enumeration then.
std::vector<CameraInfo> enumerateSdkCameras();

// "kCAM_..." text of a tagCAM_ERROR value; "kCAM_UNKNOWN" for values without a name.
std::string_view camErrorName(std::int32_t error);

}  // namespace qzbridge

#pragma once
// Which camera backend a running bridge uses: the real one of the chosen SDK,
// or the mock camera when asked for or when auto mode finds no real camera.

#include <functional>
#include <memory>

#include "qzbridge/camera.h"
#include "qzbridge/config.h"

namespace qzbridge {

// One SDK's real backend and its log texts for the composition's choice.
struct RealBackendChoice {
  std::function<std::unique_ptr<ICamera>()> make;  // empty: this build has no such backend
  const char* realLine;       // info, real mode
  const char* fallbackLine;   // warning, auto mode with no camera
  const char* detectedLine;   // info, auto mode, with the number of cameras
};

// real: the real backend, no probing; mock: a MockCamera; auto (and anything
// else): the real backend when it lists a camera, else a MockCamera.
std::unique_ptr<ICamera> chooseCameraBackend(CameraMode mode, const RealBackendChoice& real);

std::unique_ptr<ICamera> makeCameraSdkBackend(CameraMode mode);
std::unique_ptr<ICamera> makeOstrelBackend(CameraMode mode);

}  // namespace qzbridge

#include "qzbridge/camera_backends.h"

#include <spdlog/spdlog.h>

#include "qzbridge/logging.h"
#include "qzbridge/mock_camera.h"
#include "qzbridge/ostrel_camera.h"
#include "qzbridge/real_camera.h"

namespace qzbridge {

std::unique_ptr<ICamera> chooseCameraBackend(CameraMode mode, const RealBackendChoice& real) {
  auto log = getLogger("compose");
  if (mode == CameraMode::Mock) {
    log->info("camera backend: mock");
    return std::make_unique<MockCamera>();
  }
  if (mode == CameraMode::Real) {
    log->info("{}", real.realLine);
    if (real.make) return real.make();
    log->error("this build has no real camera backend; connect_camera will fail");
    return nullptr;
  }
  std::unique_ptr<ICamera> backend = real.make ? real.make() : nullptr;
  const std::size_t found = backend ? backend->listCameras().size() : 0;
  if (found == 0) {
    backend.reset();
    log->warn("{}", real.fallbackLine);
    return std::make_unique<MockCamera>();
  }
  log->info(fmt::runtime(real.detectedLine), found);
  return backend;
}

std::unique_ptr<ICamera> makeCameraSdkBackend(CameraMode mode) {
  return chooseCameraBackend(mode, {[] { return std::make_unique<RealCamera>(); }, "camera backend: real (QZ-SDK)",
                                    "no QZ-SDK cameras detected \xE2\x80\x94 falling back to mock backend",
                                    "camera backend: real ({} device(s) detected)"});
}

std::unique_ptr<ICamera> makeOstrelBackend(CameraMode mode) {
  return chooseCameraBackend(mode, {[] { return std::make_unique<OstrelCamera>(); },
                                    "camera backend: real (Ostrel pexo SDK)",
                                    "no Ostrel pexo cameras detected \xE2\x80\x94 falling back to mock backend",
                                    "camera backend: real Ostrel ({} device(s) detected)"});
}

}  // namespace qzbridge

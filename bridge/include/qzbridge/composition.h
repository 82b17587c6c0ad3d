#pragma once
// Builds, wires, starts, stops and destroys the services of one running bridge.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "qzbridge/camera.h"
#include "qzbridge/config.h"
#include "qzbridge/controller.h"
#include "qzbridge/encoder_pool_interface.h"
#include "qzbridge/ws_client.h"

namespace qzbridge {

class ServiceComposition {
 public:
  struct Args {
    std::string endpoint;  // empty: the settings value
    std::string apiKey;
    std::optional<CameraMode> mode;
    std::optional<CameraSdk> sdk;
    std::optional<std::string> configPath;  // instead of the settings search
    bool allowInsecureWs = false;
  };

  // How the encoder pool and the camera backends are made; an empty factory, or
  // one that returns null, leaves that service out.
  struct Factories {
    std::function<std::unique_ptr<IEncoderPool>(const EncoderPoolOptions&)> encoderPool;
    // Each backend factory makes the backend for the mode (auto: probe, else fall back).
    std::function<std::unique_ptr<ICamera>(CameraMode)> cameraSdkBackend;
    std::function<std::unique_ptr<ICamera>(CameraMode)> ostrelBackend;
  };
  static Factories defaultFactories();

  ServiceComposition();
  explicit ServiceComposition(Factories factories);
  ServiceComposition(const ServiceComposition&) = delete;
  ServiceComposition& operator=(const ServiceComposition&) = delete;
  ~ServiceComposition();

  bool start(const Args& args, std::string* error);
  void stop();

  const BridgeConfig& config() const { return config_; }
  // The running controller, or null.
  const BridgeController* controller() const { return controller_.get(); }
  bool started() const { return started_.load(); }
  // The stop left a camera command running, with the services it may touch.
  bool leftCommandRunning() const { return leftCommandRunning_; }

 private:
  void stopServices() noexcept;

  Factories factories_;
  BridgeConfig config_;
  std::unique_ptr<IEncoderPool> pool_;
  std::unique_ptr<WsClient> ws_;
  std::unique_ptr<BridgeController> controller_;
  std::atomic<bool> started_{false};
  bool leftCommandRunning_ = false;
};

// Encoder pool options from the settings and the QZBRIDGE_SNAP_* variables,
// with worker count and queue capacity bounded (a warning on "compose" when changed).
EncoderPoolOptions encoderPoolOptionsFor(const BridgeConfig& config);

}  // namespace qzbridge

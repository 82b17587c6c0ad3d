#include "qzbridge/composition.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <filesystem>

#include "qzbridge/camera_backends.h"
#include "qzbridge/credentials.h"
#include "qzbridge/encoder_pool.h"
#include "qzbridge/logging.h"

namespace qzbridge {

ServiceComposition::Factories ServiceComposition::defaultFactories() {
  Factories f;
  f.encoderPool = [](const EncoderPoolOptions& options) -> std::unique_ptr<IEncoderPool> {
    return std::make_unique<EncoderPool>(options, makeTurboJpegEncoder);
  };
  f.cameraSdkBackend = makeCameraSdkBackend;
  f.ostrelBackend = makeOstrelBackend;
  return f;
}

ServiceComposition::ServiceComposition() : ServiceComposition(defaultFactories()) {}

ServiceComposition::ServiceComposition(Factories factories) : factories_(std::move(factories)) {}

ServiceComposition::~ServiceComposition() {
  if (started_.exchange(false)) stopServices();
  controller_.reset();
  ws_.reset();
  pool_.reset();
}

EncoderPoolOptions encoderPoolOptionsFor(const BridgeConfig& config) {
  EncoderPoolOptions o;
  std::string warning;
  o.workers = boundedPoolCount(config.encoderWorkers, "[encoder] workers", &warning);
  if (!warning.empty()) getLogger("compose")->warn("{}", warning);
  o.queueCapacity = boundedPoolCount(config.liveQueueCapacity, "[live] queue_capacity", &warning);
  if (!warning.empty()) getLogger("compose")->warn("{}", warning);
  o.liveJpegQuality = config.liveJpegQuality;
  o.snapshotJpegQuality = config.captureJpegQuality;
  o.liveMaxDim = config.liveMaxDim;
  o.snapshotMaxDim = 0;
  if (auto v = envValue("QZBRIDGE_SNAP_MAX_DIM")) {
    if (auto n = parseEnvInt32(*v)) o.snapshotMaxDim = std::clamp(*n, 0, 10000);
  }
  if (auto v = envValue("QZBRIDGE_SNAP_JPEG_QUALITY")) {
    if (auto n = parseEnvInt32(*v)) o.snapshotJpegQuality = std::clamp(*n, 1, 100);
  }
  return o;
}

bool ServiceComposition::start(const Args& args, std::string* error) {
  auto fail = [&](std::string text) {
    if (error) *error = std::move(text);
    return false;
  };
  if (started_.exchange(true)) return fail("ServiceComposition already started");

  // Settings: one file, the per-user one or else config/default.ini of the working directory.
  try {
    const std::filesystem::path path = args.configPath ? std::filesystem::path(*args.configPath) : settingsFilePath();
    const std::filesystem::path fallback = std::filesystem::path("config") / "default.ini";
    if (std::filesystem::exists(std::filesystem::symlink_status(path))) {
      config_ = loadBridgeConfig(path);
    } else if (std::filesystem::exists(std::filesystem::symlink_status(fallback))) {
      config_ = loadBridgeConfig(fallback);
    }
  } catch (const std::exception& e) {
    started_ = false;
    return fail(std::string("config error: ") + e.what());
  }

  if (!args.endpoint.empty()) config_.endpoint = args.endpoint;
  if (args.mode) config_.cameraMode = *args.mode;
  if (args.sdk) config_.cameraSdk = *args.sdk;

  const std::string logFile = envValue("QZBRIDGE_LOG_FILE").value_or(std::string());
  LogLevel level = config_.logLevel;
  if (auto v = envValue("QZBRIDGE_LOG_LEVEL")) level = parseEnvLogLevel(*v).value_or(level);
  initLogger(level, logFile, config_.logFileRotateMb, config_.logFileKeep);

  auto log = getLogger("compose");
  log->debug("settings: endpoint={} camera={}/{} reconnect={}..{} ms tls_verify_peer={}", config_.endpoint,
             cameraModeName(config_.cameraMode), cameraSdkName(config_.cameraSdk), config_.reconnectInitialMs,
             config_.reconnectMaxMs, config_.tlsVerifyPeer);

  const EncoderPoolOptions poolOptions = encoderPoolOptionsFor(config_);
  if (factories_.encoderPool) pool_ = factories_.encoderPool(poolOptions);
  if (pool_) pool_->start();

  ws_ = std::make_unique<WsClient>();
  WsConfig wsConfig;
  wsConfig.url = config_.endpoint;
  wsConfig.userAgent = "qz-bridge/0.1";
  wsConfig.apiKey = args.apiKey;
  wsConfig.reconnectInitialMs = config_.reconnectInitialMs;
  wsConfig.reconnectMaxMs = config_.reconnectMaxMs;
  wsConfig.tlsVerifyPeer = config_.tlsVerifyPeer;
  wsConfig.tlsCaBundle = config_.tlsCaBundle;
  wsConfig.allowInsecure = args.allowInsecureWs;

  const auto& backendFactory =
      config_.cameraSdk == CameraSdk::Ostrel ? factories_.ostrelBackend : factories_.cameraSdkBackend;
  std::unique_ptr<ICamera> camera = backendFactory ? backendFactory(config_.cameraMode) : nullptr;
  if (!camera) log->warn("no camera backend available; camera commands will report it");

  BridgeController::Deps deps;
  deps.config = config_;
  deps.camera = std::move(camera);
  deps.pool = pool_.get();
  deps.ws = ws_.get();
  controller_ = std::make_unique<BridgeController>(std::move(deps));

  BridgeController* controller = controller_.get();
  ws_->setOnOpen([controller] { controller->onWsConnected(); });
  ws_->setOnClose([controller](const std::string& reason) { controller->onWsClosed(reason); });
  ws_->setOnText([controller](std::string_view text) { controller->onWsText(text); });
  ws_->setOnBinaryDiscarded([controller](std::string_view message) { controller->onFrameMessageDiscarded(message); });
  ws_->setOnTextDiscarded([controller](std::string_view message) { controller->onTextMessageDiscarded(message); });
  controller_->start();

  std::string wsError;
  if (!ws_->start(wsConfig, &wsError)) return fail("ws start failed: " + wsError);
  return true;
}

void ServiceComposition::stopServices() noexcept {
  // The controller first, so no frame or reply reaches the pool or the client while they stop.
  if (controller_) controller_->stop();
  if (pool_) pool_->stop();
  if (ws_) ws_->stop();
  if (controller_ && controller_->abandonedWorker()) {
    // A camera command still runs in the controller and may touch any of these when it ends: they stay.
    leftCommandRunning_ = true;
    (void)controller_.release();
    (void)ws_.release();
    (void)pool_.release();
    return;
  }
  controller_.reset();
  ws_.reset();
  pool_.reset();
}

void ServiceComposition::stop() {
  if (!started_.exchange(false)) return;
  stopServices();
}

}  // namespace qzbridge

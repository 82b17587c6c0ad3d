// The cloud's camera commands.
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "qzbridge/controller.h"
#include "qzbridge/logging.h"

namespace qzbridge {

using nlohmann::json;

namespace {

// Saturating conversions, so a huge or fractional number from the peer never
// becomes undefined behaviour. Other types raise the library's type error.
template <class Int>
Int toInt(const json& v) {
  if (v.is_number_float()) {
    const double d = std::trunc(v.get<double>());
    if (d <= static_cast<double>(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
    if (d >= static_cast<double>(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
    return static_cast<Int>(d);
  }
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(std::numeric_limits<Int>::max()) ? std::numeric_limits<Int>::max()
                                                                           : static_cast<Int>(u);
  }
  if (v.is_number_integer()) {
    return static_cast<Int>(std::clamp<std::int64_t>(v.get<std::int64_t>(), std::numeric_limits<Int>::min(),
                                                     std::numeric_limits<Int>::max()));
  }
  return v.get<Int>();  // a boolean gives 0 or 1; anything else throws the library's type error
}

double toDouble(const json& v) {
  if (!v.is_number()) {
    throw json::type_error::create(302, std::string("type must be number, but is ") + v.type_name(), &v);
  }
  return v.get<double>();
}

const json* member(const json& params, const char* key) {
  if (!params.is_object()) return nullptr;
  auto it = params.find(key);
  return it == params.end() ? nullptr : &*it;
}

template <class Convert>
auto requireField(const json& params, const char* key, Convert convert) {
  const json* v = member(params, key);
  if (!v) throwRpcError(-32602, std::string("missing field: ") + key);
  try {
    return convert(*v);
  } catch (const json::exception& e) {
    throwRpcError(-32602, std::string("invalid type for '") + key + "': " + e.what());
  }
}

std::int32_t requireInt(const json& params, const char* key) {
  return requireField(params, key, [](const json& v) { return toInt<std::int32_t>(v); });
}
std::string requireString(const json& params, const char* key) {
  return requireField(params, key, [](const json& v) { return v.get<std::string>(); });
}
bool requireBool(const json& params, const char* key) {
  return requireField(params, key, [](const json& v) { return v.get<bool>(); });
}

// An optional member read with the library; params that are not an object
// raise the library's own type error, as reading with a default does.
const json* optionalMember(const json& params, const char* key) {
  if (!params.is_object()) (void)params.value(key, 0);
  return member(params, key);
}

std::int32_t optionalInt(const json& params, const char* key, std::int32_t fallback) {
  const json* v = optionalMember(params, key);
  return v ? toInt<std::int32_t>(*v) : fallback;
}

// QZBRIDGE_MAX_*: a positive cap lowers the value; 0, negative or no digits are ignored.
void applyCap(const char* variable, std::int32_t& value) {
  auto text = envValue(variable);
  if (!text || text->empty()) return;
  const long cap = std::atol(text->c_str());
  if (cap > 0 && cap < value) value = static_cast<std::int32_t>(cap);
}

const json kOk = json{{"ok", true}};

}  // namespace

ICamera& BridgeController::requireBackend() const {
  if (!camera_) throwRpcError(-32603, "no camera backend configured");
  return *camera_;
}

void BridgeController::requireOpenCamera() const {
  if (!camera_ || !camera_->isOpen()) throwRpcError(-32002, "camera is not open");
}

void BridgeController::registerMethods() {
  using Member = json (BridgeController::*)(const json&);
  const std::pair<const char*, Member> methods[] = {
      {"list_cameras", &BridgeController::listCameras},   {"connect_camera", &BridgeController::connectCamera},
      {"disconnect_camera", &BridgeController::disconnectCamera},
      {"capture_image", &BridgeController::captureImage}, {"start_live", &BridgeController::startLive},
      {"stop_live", &BridgeController::stopLive},         {"set_exposure", &BridgeController::setExposure},
      {"set_wb", &BridgeController::setWhiteBalance},     {"set_iso", &BridgeController::setIso},
      {"set_roi", &BridgeController::setRoi},             {"set_binning", &BridgeController::setBinning},
      {"set_hdr", &BridgeController::setHdr},             {"get_status", &BridgeController::getStatus},
  };
  for (const auto& [name, fn] : methods) {
    registerRpcMethod(methods_, name, [this, fn = fn](const json& params) { return (this->*fn)(params); });
  }
}

json BridgeController::listCameras(const json&) {
  json cameras = json::array();
  for (const CameraInfo& c : requireBackend().listCameras()) {
    cameras.push_back({{"id", c.id}, {"model", c.model}, {"firmware", c.firmware}});
  }
  return {{"cameras", std::move(cameras)}};
}

json BridgeController::connectCamera(const json& params) {
  ICamera& camera = requireBackend();
  const std::string cameraId = requireString(params, "cameraId");
  std::string err;
  if (!camera.open(cameraId, &err)) throwRpcError(-32001, "open failed: " + err);
  json info = json::object();
  for (const CameraInfo& c : camera.listCameras()) {
    if (c.id == cameraId) {
      info = {{"model", c.model}, {"firmware", c.firmware}};
      break;
    }
  }
  return {{"ok", true}, {"info", std::move(info)}};
}

json BridgeController::disconnectCamera(const json&) {
  if (camera_) camera_->close();
  return kOk;
}

json BridgeController::captureImage(const json& params) {
  requireOpenCamera();
  std::string format = "jpeg";
  if (const json* f = optionalMember(params, "format")) format = f->get<std::string>();
  // Read for its type check only: snapshots use the encoder pool's snapshot quality.
  (void)optionalInt(params, "jpegQuality", 90);
  const std::uint64_t correlationId = nextCorrelationId_++;
  std::string err;
  if (!camera_->snapshot(format, correlationId, &err)) throwRpcError(-32001, "snapshot failed: " + err);
  return {{"ok", true}, {"correlationId", correlationId}};
}

json BridgeController::startLive(const json& params) {
  requireOpenCamera();
  // Sane ranges whatever the peer sends: a frame rate of 1..120, a largest side
  // of at most 16384 (0: full size), a JPEG quality of 1..100.
  std::int32_t fpsCap = std::clamp(optionalInt(params, "fpsCap", config_.liveFpsCap), 1, 120);
  std::int32_t maxDim = std::clamp(optionalInt(params, "maxDim", config_.liveMaxDim), 0, 16384);
  std::int32_t jpegQuality = std::clamp(optionalInt(params, "jpegQuality", config_.liveJpegQuality), 1, 100);
  applyCap("QZBRIDGE_MAX_JPEG_QUALITY", jpegQuality);
  applyCap("QZBRIDGE_MAX_DIM", maxDim);
  applyCap("QZBRIDGE_MAX_FPS", fpsCap);
  getLogger("controller")->info("start_live effective: maxDim={} fps={} q={}", maxDim, fpsCap, jpegQuality);
  if (pool_) {
    pool_->setLiveJpegQuality(jpegQuality);
    pool_->setLiveMaxDim(maxDim);
  }
  std::string err;
  if (!camera_->startLive(LiveOptions{fpsCap, maxDim, jpegQuality}, &err)) {
    throwRpcError(-32001, "startLive failed: " + err);
  }
  return kOk;
}

json BridgeController::stopLive(const json&) {
  if (camera_) camera_->stopLive();
  return kOk;
}

json BridgeController::setExposure(const json& params) {
  requireOpenCamera();
  ExposureRequest r;
  r.mode = requireString(params, "mode");
  if (const json* v = member(params, "shutterUs")) r.shutterUs = toInt<std::int64_t>(*v);
  if (const json* v = member(params, "iso")) r.iso = toInt<std::int32_t>(*v);
  std::string err;
  if (!camera_->setExposure(r, &err)) throwRpcError(-32001, err);
  return kOk;
}

json BridgeController::setWhiteBalance(const json& params) {
  requireOpenCamera();
  WhiteBalanceRequest r;
  r.mode = requireString(params, "mode");
  if (const json* gains = member(params, "rgbGain"); gains && gains->is_object()) {
    if (const json* v = member(*gains, "r")) r.r = toDouble(*v);
    if (const json* v = member(*gains, "g")) r.g = toDouble(*v);
    if (const json* v = member(*gains, "b")) r.b = toDouble(*v);
  }
  std::string err;
  if (!camera_->setWhiteBalance(r, &err)) throwRpcError(-32001, err);
  return kOk;
}

json BridgeController::setIso(const json& params) {
  requireOpenCamera();
  const std::int32_t iso = requireInt(params, "iso");
  std::string err;
  if (!camera_->setIso(iso, &err)) throwRpcError(-32001, err);
  return kOk;
}

json BridgeController::setRoi(const json& params) {
  requireOpenCamera();
  RoiRequest r;
  const json* reset = optionalMember(params, "reset");
  r.reset = reset ? reset->get<bool>() : false;
  if (!r.reset) {
    r.x = requireInt(params, "x");
    r.y = requireInt(params, "y");
    r.w = requireInt(params, "w");
    r.h = requireInt(params, "h");
  }
  std::string err;
  if (!camera_->setRoi(r, &err)) throwRpcError(-32001, err);
  return kOk;
}

json BridgeController::setBinning(const json& params) {
  requireOpenCamera();
  const std::string mode = requireString(params, "mode");
  const auto binning = parseBinningMode(mode);
  if (!binning) throwRpcError(-32602, "unknown binning mode: " + mode);
  std::string err;
  if (!camera_->setBinning(*binning, &err)) throwRpcError(-32001, err);
  return kOk;
}

json BridgeController::setHdr(const json& params) {
  requireOpenCamera();
  HdrRequest r;
  r.enabled = requireBool(params, "enabled");
  if (const json* p = member(params, "params"); p && p->is_object()) {
    if (const json* v = member(*p, "brightness")) r.brightness = toInt<std::int32_t>(*v);
    if (const json* v = member(*p, "texture")) r.texture = toInt<std::int32_t>(*v);
    if (const json* v = member(*p, "contrast")) r.contrast = toInt<std::int32_t>(*v);
    if (const json* v = member(*p, "saturation")) r.saturation = toInt<std::int32_t>(*v);
  }
  std::string err;
  if (!camera_->setHdr(r, &err)) throwRpcError(-32001, err);
  return kOk;
}

json BridgeController::getStatus(const json&) {
  return {{"connected", wsConnected_.load()},
          {"cameraOpen", camera_ ? camera_->isOpen() : false},
          {"live", camera_ ? camera_->isLive() : false},
          {"framesSent", framesSent_.load()},
          {"framesDropped", framesDropped_.load()}};
}

}  // namespace qzbridge

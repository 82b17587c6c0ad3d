#include "qzbridge/sdk_session.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "camsdk/camapi.h"
#include "qzbridge/logging.h"

namespace qzbridge {
namespace {

constexpr int kEnumBuffers = 10;
constexpr int kEnumNameBytes = 33;

constexpr CameraModelInfo kModels[] = {
    {"QZ660", "QZ660", 4096, 3000, 8192, 6000}, {"QZ460", "QZ460", 4104, 2174, 4104, 2174},
    {"QZ450", "QZ450", 2448, 1920, 2448, 1920}, {"QZ440", "QZ440", 2448, 1920, 2448, 1920},
    {"QZ430", "QZ430", 3088, 2076, 3088, 2076}, {"QZ420", "QZ420", 1920, 1440, 1920, 1440},
    {"QZ410", "QZ410", 1600, 1200, 1600, 1200}, {"QZ810", "QZ810", 1360, 1024, 1360, 1024},
    {"QZ650", "QZ650", 1920, 1200, 1920, 1200}, {"QZ640", "QZ640", 1600, 1200, 1600, 1200},
    {"QZ630", "QZ630", 1360, 1024, 1360, 1024},
};
constexpr CameraModelInfo kUnknownModel{"", "UNKNOWN", 4096, 3000, 8192, 6000};

// One enumeration call's ten zero-filled name buffers.
struct NameBuffers {
  std::array<std::array<char, kEnumNameBytes>, kEnumBuffers> text{};
  std::array<char*, kEnumBuffers> pointers{};
  NameBuffers() {
    for (int i = 0; i < kEnumBuffers; ++i) pointers[i] = text[i].data();
  }
  // The SDK is trusted to terminate the names, but a full buffer must not be read past.
  std::string name(int i) const { return std::string(text[i].data(), strnlen(text[i].data(), kEnumNameBytes)); }
};

}  // namespace

SdkSession::SdkSession() {
  auto log = getLogger("sdk");
  initialized_ = CAM_InitializeSDK() != 0;
  if (initialized_) {
    log->info("QZ-SDK initialized");
  } else {
    // This SDK needs no start: it answers 0 ("not supported") and works all the same.
    log->info("CAM_InitializeSDK returned 0 (the SDK needs no start); going on without it");
  }
}

SdkSession::~SdkSession() {
  if (!initialized_) return;
  CAM_TerminateSDK();
  getLogger("sdk")->info("QZ-SDK terminated");
}

SdkSession& sdkSession() {
  static SdkSession session;
  return session;
}

const CameraModelInfo& lookupCameraModel(std::string_view cameraId) {
  for (const auto& row : kModels)
    if (cameraId.substr(0, row.prefix.size()) == row.prefix) return row;
  return kUnknownModel;
}

std::vector<CameraInfo> enumerateSdkCameras() {
  NameBuffers first;
  NameBuffers second;
  CAM_EnumCameraEx(1, first.pointers.data(), kEnumBuffers, kEnumNameBytes);
  CAM_Enum1394CameraEx(1, second.pointers.data(), kEnumBuffers, kEnumNameBytes);

  std::vector<CameraInfo> cameras;
  cameras.reserve(2 * kEnumBuffers);
  for (const NameBuffers* group : {&first, &second}) {
    for (int i = 0; i < kEnumBuffers; ++i) {
      std::string id = group->name(i);
      if (id.empty()) continue;
      if (std::any_of(cameras.begin(), cameras.end(), [&](const CameraInfo& c) { return c.id == id; })) continue;
      std::string model(lookupCameraModel(id).label);
      cameras.push_back({std::move(id), std::move(model), ""});
    }
  }
  getLogger("sdk")->info("enumerate: {} camera(s) found", cameras.size());
  return cameras;
}

std::string_view camErrorName(std::int32_t error) {
  switch (error) {
    case 0: return "kCAM_NO_ERROR";
    case 1: return "kCAM_API_INVALID_OBJECT";
    case 2: return "kCAM_API_INVALID_PARAM";
    case 3: return "kCAM_API_PARAM_OUT_OF_RANGE";
    case 4: return "kCAM_API_CALLED_IN_INVALID_STATE";
    case 73: return "kCAM_LV_MOVIE_ERROR";
    case 74: return "kCAM_LV_MOVIE_TIMEOUT";
    case 101: return "kCAM_SIA_CAPTURE_ERROR";
    case 102: return "kCAM_SIA_CAPTURE_TIMEOUT";
    case 109: return "kCAM_COM_TIMEOUT";
    case 112: return "kCAM_CAMERA_ERROR";
    case 115: return "kCAM_CCD_HOT_WARNING";
    case 116: return "kCAM_CCD_COOL_WARNING";
    default: return "kCAM_UNKNOWN";
  }
}

}  // namespace qzbridge

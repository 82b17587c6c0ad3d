#include "usbcore/cameraqz660.h"

#include <algorithm>
#include <cstdio>

#include "platform/ini.h"
#include "wirelink/core_protocol.h"

namespace {

bool Is(int32_t w, int32_t h, int32_t width, int32_t height) { return w == width && h == height; }

}  // namespace

int CCameraQZ660::InitCamera(int bSynchronized, void* reserved) {
  const int target = platform::ini::getInt(SettingsPath(), "QZ660", "TargetCisTemp", -1);
  if (target != -1) {
    const uint32_t params[4] = {0x52, 1, 0, 0};
    const uint16_t value = static_cast<uint16_t>(target);
    if (Transport() == nullptr ||
        SetData(core::CORE_CMD_ID_PARAM_SET, params, &value, 2, nullptr) != 0)
      return Fail(kCAM_API_INTERNAL_ERROR);
  }
  return CCameraQZDIO::InitCamera(bSynchronized, reserved);
}

int CCameraQZ660::GetInternalParam(int32_t type, int32_t* value) {
  if (type != 2 || value == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *value = 13;
  return 1;
}

int CCameraQZ660::GetCameraName(uint32_t productId, uint32_t, int32_t index, char* text, int32_t size) {
  const char* prefix = productId == 5 ? "QZM660:" : productId == 7 ? "QZ660:" : nullptr;
  if (prefix == nullptr || text == nullptr || size <= 0) return 0;
  std::snprintf(text, static_cast<std::size_t>(size), "%s%d", prefix, index + 1);
  return 1;
}

void CCameraQZ660::GetTransferBufferSizes(uint32_t* liveSize, uint32_t* stillSize) {
  *liveSize = 67108864;
  *stillSize = 268435456;
}

int32_t CCameraQZ660::ToLiveSizeCode(int32_t w, int32_t h, int32_t binning) {
  if (Is(w, h, 1920, 1080)) return 0;
  if (Is(w, h, 2048, 1500)) return binning == 0 ? 1 : binning == 1 ? 2 : -1;
  if (Is(w, h, 4096, 3000)) return 3;
  if (Is(w, h, 3840, 2160)) return 4;
  return -1;
}

int32_t CCameraQZ660::ToLiveBinningCode(int32_t binning) { return binning == 0 || binning == 1 ? binning : -1; }

int32_t CCameraQZ660::ToStillSizeCode(int32_t w, int32_t h, int32_t binning) {
  if (Is(w, h, 1920, 1080)) return 0;
  if (Is(w, h, 2048, 1500)) return binning == 0 ? 1 : binning == 1 ? 2 : -1;
  if (Is(w, h, 3840, 2160)) return 4;
  if (Is(w, h, 4096, 3000) || Is(w, h, 8192, 6000)) return 3;
  return -1;
}

int32_t CCameraQZ660::ToStillBinningCode(int32_t binning) { return binning == 0 || binning == 1 ? binning : -1; }

int CCameraQZ660::CheckLvSizeCondition(int32_t w, int32_t h, int32_t binning) {
  const bool ok = (Is(w, h, 1920, 1080) && binning == 0) || (Is(w, h, 2048, 1500) && (binning == 0 || binning == 1)) ||
                  (Is(w, h, 4096, 3000) && binning == 0) || (Is(w, h, 3840, 2160) && binning == 0);
  if (!ok) Trace("CCameraQZ660::CheckLvSizeCondition End(Error:mis-combination).\n");
  return ok ? 1 : 0;
}

int CCameraQZ660::CheckSiaSizeCondition(int32_t w, int32_t h, int32_t binning, int32_t shift) {
  const bool ok = (Is(w, h, 1920, 1080) && binning == 0 && shift == 0) ||
                  (Is(w, h, 2048, 1500) && (binning == 0 || binning == 1) && shift == 0) ||
                  (Is(w, h, 4096, 3000) && binning == 0 && (shift == 0 || shift == 2)) ||
                  (Is(w, h, 8192, 6000) && binning == 0 && shift == 1) ||
                  (Is(w, h, 3840, 2160) && binning == 0 && shift == 0);
  if (!ok) Trace("CCameraQZ660::CheckSiaSizeCondition End(Error:mis-combination).\n");
  return ok ? 1 : 0;
}

void CCameraQZ660::GetMaxImageSize(int32_t* width, int32_t* height) {
  *width = 8192;
  *height = 6000;
}

int32_t CCameraQZ660::GetFrameRateLimitCode(int32_t w, int32_t h, int32_t binning) {
  if (Is(w, h, 1920, 1080) || Is(w, h, 3840, 2160) || Is(w, h, 4096, 3000)) return 3;
  if (Is(w, h, 2048, 1500)) return binning == 0 ? 2 : 1;
  return 0;
}

void CCameraQZ660::GetSensorGeometry(DioSensorGeometry* geometry) {
  *geometry = DioSensorGeometry{{4240, 3018, 4160, 3018, 4112, 3008, 10, 512, 14}};
}

void CCameraQZ660::GetHdrMaxSize(int32_t* width, int32_t* height) {
  // The HDR buffers are sized from these settings: none need hold more than
  // the camera's largest image, and a size below 0 holds nothing.
  int32_t largestWidth = 0, largestHeight = 0;
  GetMaxImageSize(&largestWidth, &largestHeight);
  *width = std::clamp(platform::ini::getInt(SettingsPath(), "QZ660", "HdrMaxWidth", 4096), 0, largestWidth);
  *height = std::clamp(platform::ini::getInt(SettingsPath(), "QZ660", "HdrMaxHeight", 3000), 0, largestHeight);
}

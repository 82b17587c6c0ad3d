// CCameraQZDIO: the initial parameter values written at every
// initialisation, and the image conditions, regions and custom tone curve
// sent to the camera when a live view starts or a setting changes.
#include <algorithm>
#include <ctime>
#include <stdexcept>

#include "usbcore/cameraqzdio.h"
#include "usbcore/coreproperties.h"
#include "wirelink/core_protocol.h"

using namespace usbcore;

namespace {

// Ends the init sequence; the init thread reports the error.
struct InitStepFailed : std::runtime_error {
  InitStepFailed() : std::runtime_error("init step failed") {}
};

// The full image as an area property: (0, 0, (W - 1) x 10000 / W, (H - 1) x 10000 / H).
std::vector<uint32_t> FullArea(int32_t width, int32_t height) {
  return {0, 0, static_cast<uint32_t>((width * 10000 - 10000) / width),
          static_cast<uint32_t>((height * 10000 - 10000) / height)};
}

}  // namespace

void CCameraQZDIO::InitCameraParams(tagCAM_ERROR* error) {
  auto write = [&](uint32_t id, std::vector<uint32_t> values) {
    if (SetProperty(id, values.data(), static_cast<uint32_t>(values.size())) != 0) {
      TraceFormat("CCameraQZDIO::InitCameraParams Error(CORE_USB_SetCameraProperty(%s))\n", PropertyName(id));
      *error = kCAM_API_INTERNAL_ERROR;
      throw InitStepFailed();
    }
  };
  const int32_t width = 2048, height = 1500;
  const std::vector<uint32_t> fullArea = FullArea(width, height);

  // 1. Product id; the transaction's result does not matter.
  uint32_t response[4] = {};
  Execute(core::CORE_CMD_ID_GET_PID, nullptr, response);
  m_ulProductId = response[0];

  // 2. Still.
  write(CORE_PROPERTY_ID_STILL_BINNING_MODE, {0});
  m_kSiaBinningMode = 0;
  write(CORE_PROPERTY_ID_STILL_IMAGE_SIZE, {3});
  siaWidth_ = 4096;
  siaHeight_ = 3000;
  write(CORE_PROPERTY_ID_STILL_SHIFT_MODE, {0});
  siaShiftMode_ = 0;
  write(CORE_PROPERTY_ID_STILL_IMAGE_TYPE, {0});
  m_lSiaBytePerChannel = 1;
  m_kSiaCCDImageType = 0;
  write(CORE_PROPERTY_ID_IMG_SHIFT_BYR_MRG, {1});
  write(CORE_PROPERTY_ID_STILL_IMAGE_ROI_X, {0, 0, 0, 0});

  // 3. Live.
  write(CORE_PROPERTY_ID_LIVE_BINNING_MODE, {0});
  lvBinning_ = 0;
  write(CORE_PROPERTY_ID_LIVE_IMAGE_SIZE, {1});
  lvWidth_ = width;
  lvHeight_ = height;
  write(CORE_PROPERTY_ID_LIVE_IMAGE_TYPE, {0});
  lvBytesPerChannel_ = 1;
  m_kLvCCDImageType = 0;
  write(CORE_PROPERTY_ID_LIVE_IMAGE_ROI_X, {0, 0, 0, 0});

  // 4. to 8. Exposure.
  write(CORE_PROPERTY_ID_EXP_FRAME_RATE_LIMIT, {0});
  write(CORE_PROPERTY_ID_EXP_AE_LOCK, {0});
  m_kAeLock = 1;
  write(CORE_PROPERTY_ID_EXP_MODE, {1});
  m_kExpMode = kCAM_EXP_AE_NORMAL;
  write(CORE_PROPERTY_ID_EXP_AE_ADJ_VALUE, {0});
  m_lExpAeCorrection = 0;
  write(CORE_PROPERTY_ID_EXP_AE_AREA_LEFT, fullArea);
  write(CORE_PROPERTY_ID_EXP_AE_TARGET, {128});
  write(CORE_PROPERTY_ID_EXP_AE_TARGET_MODE, {1});
  m_bExpAeTargetModeAuto = 1;
  write(CORE_PROPERTY_ID_EXP_AE_EXP_TIME_US, {28});
  manualExposureUs_ = 28;
  aeExposureUs_ = 28;
  write(CORE_PROPERTY_ID_EXP_LIVE_MODE, {0});
  m_kGainedExposureMode = 0;
  write(CORE_PROPERTY_ID_EXP_LIVE_EXP_TIME_LIMIT_US, {250000});
  {
    std::lock_guard lock(paramLock_);
    m_ratRealExposureLimit = {250000, 1000000};
  }
  write(CORE_PROPERTY_ID_EXP_ISO, {100});
  m_lIso = 100;
  write(CORE_PROPERTY_ID_EXP_AE_ONETIME_EXP_COUNT, {5});
  m_lAEOneTimeCount = 5;
  write(CORE_PROPERTY_ID_EXP_AE_ONETIME_TIMEOUT, {10000});
  m_lAEOneTimeTimeOut = 10000;
  m_kAeStatus = 3;
  write(CORE_PROPERTY_ID_EXP_ROT_MODE, {0});
  write(CORE_PROPERTY_ID_EXP_ROT_COUNT, {1});

  // 9. to 11. White balance, black balance, focus.
  write(CORE_PROPERTY_ID_WB_MODE, {1});
  m_kWbMode = 0;
  write(CORE_PROPERTY_ID_WB_AREA_LEFT, fullArea);
  write(CORE_PROPERTY_ID_WB_GAIN_R, {256, 256, 256});
  {
    std::lock_guard lock(paramLock_);
    std::fill(std::begin(m_dWbGain), std::end(m_dWbGain), 1.0);
  }
  write(CORE_PROPERTY_ID_BB_MODE, {0});
  m_kBbMode = 0;
  write(CORE_PROPERTY_ID_BB_AREA_LEFT, fullArea);
  write(CORE_PROPERTY_ID_BB_OFFSET_R, {0, 0, 0});
  {
    std::lock_guard lock(paramLock_);
    std::fill(std::begin(m_sBbOffset), std::end(m_sBbOffset), int16_t{0});
  }
  write(CORE_PROPERTY_ID_FOCUS_MODE, {0});
  write(CORE_PROPERTY_ID_FOCUS_AREA_LEFT, fullArea);
  ResetFocusValues();
  m_bFcsRunning = 0;

  // 13. Image processing.
  write(CORE_PROPERTY_ID_IMG_SHARPNESS, {1});
  m_kIpSharpness = 1;
  write(CORE_PROPERTY_ID_IMG_CONTRAST, {2});
  m_kIpContrastMode = 0;
  write(CORE_PROPERTY_ID_IMG_COLOR_MODE, {0});
  m_kIpColorMode = 0;
  write(CORE_PROPERTY_ID_IMG_COLOR_SPACE, {0});
  m_kIpColorSpace = 0;
  write(CORE_PROPERTY_ID_IMG_CMX_MODE, {0});
  write(CORE_PROPERTY_ID_IMG_ADJ_MODE, {0});
  write(CORE_PROPERTY_ID_IMG_CHROMA_SUP_MODE, {0});
  write(CORE_PROPERTY_ID_IMG_CUSTOM_BW_COEF_R, {306, 601, 116});
  m_dBwCoefficient[0] = 0.299;
  m_dBwCoefficient[1] = 0.587;
  m_dBwCoefficient[2] = 0.114;
  write(CORE_PROPERTY_ID_IMG_NOISE_REDUCTION, {1});
  m_kIpNRMode = 1;
  write(CORE_PROPERTY_ID_IMG_FPNR_MODE, {1});
  write(CORE_PROPERTY_ID_IMG_CUSTOM_CONTRAST, {0});
  write(CORE_PROPERTY_ID_IMG_SHIFT_BC, {1});
  m_kBleachCorrectionMode = 0;
  write(CORE_PROPERTY_ID_IMG_SHADING_MODE, {0});
  m_kIpShadingMode = 0;
  write(CORE_PROPERTY_ID_IMG_PIXEL_DEFECT_MODE, {1});
  m_kIpPixelDefectsMode = 1;
  write(CORE_PROPERTY_ID_IMG_DETECT_MODE, {0});
  m_kIpObjectDetectionMode = 0;
  write(CORE_PROPERTY_ID_IMG_BAND_ENHANCE_MODE, {0});
  m_kIpBandEnhanceMode = 0;

  // 14. Trigger output off.
  const uint32_t trigger[4] = {0, 1, 0, 0};
  if (SetData(core::CORE_CMD_ID_EXTTRG_SET, trigger, nullptr, 0, nullptr) != 0) {
    Trace("CCameraQZDIO::InitCameraParams Error(CORE_USB_SetCameraData(CORE_CMD_ID_EXTTRG_SET))\n");
    *error = kCAM_API_INTERNAL_ERROR;
    throw InitStepFailed();
  }
  // 15. Trigger input; the custom curve is off once more.
  write(CORE_PROPERTY_ID_TRG_IN_TYPE, {0});
  m_lTrgInType = 0;
  write(CORE_PROPERTY_ID_TRG_IN_POLARITY, {0});
  m_lTrgInPolarity = 0;
  write(CORE_PROPERTY_ID_IMG_CUSTOM_CONTRAST, {0});

  // 16., 17. Region controllers.
  const tagCAM_RECTANGLE_EX zero{0, 0, 0, 0};
  const tagCAM_RECTANGLE_EX full{0, 0, width - 1, height - 1};
  auto live = std::make_unique<CROIControllerQZ2>(width, height, 4096, 3000, &zero, &zero, &full, &full, &full, &full);
  live->SetOrientation(0);
  recWidth_ = width;
  recHeight_ = height;
  recBinning_ = 0;
  auto rec = std::make_unique<CROIControllerQZ2>(width, height, 4096, 3000, &zero, &zero, &full, &full, &full, &full);
  rec->SetOrientation(0);
  {
    std::lock_guard lock(roiLock_);
    roi_ = std::move(live);
    recRoi_ = std::move(rec);
  }

  // 18. The camera's clock: local time, six words.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const uint32_t clock[6] = {static_cast<uint32_t>(local.tm_year + 1900), static_cast<uint32_t>(local.tm_mon + 1),
                             static_cast<uint32_t>(local.tm_mday),        static_cast<uint32_t>(local.tm_hour),
                             static_cast<uint32_t>(local.tm_min),         static_cast<uint32_t>(local.tm_sec)};
  SetData(core::CORE_CMD_ID_TIME_SET, nullptr, clock, sizeof clock, nullptr);
}

bool CCameraQZDIO::LiveRegion(tagCAM_RECTANGLE_EX* region, int* orientation) const {
  std::lock_guard lock(roiLock_);
  if (!roi_) return false;
  roi_->GetRawRegion(region, CROIControllerQZ2::kLiveRoi);
  roi_->GetOrientation(orientation);
  return true;
}

int CCameraQZDIO::SetRegionToCamera(const tagCAM_RECTANGLE_EX* region, int32_t regionType, int32_t width,
                                    int32_t height) {
  static constexpr uint32_t kProperties[] = {CORE_PROPERTY_ID_STILL_IMAGE_ROI_X, CORE_PROPERTY_ID_LIVE_IMAGE_ROI_X,
                                             CORE_PROPERTY_ID_EXP_AE_AREA_LEFT,  CORE_PROPERTY_ID_WB_AREA_LEFT,
                                             CORE_PROPERTY_ID_BB_AREA_LEFT,      CORE_PROPERTY_ID_FOCUS_AREA_LEFT};
  if (region == nullptr || regionType < 0 || regionType > 5 || width <= 0 || height <= 0) return Fail(kCAM_API_INVALID_PARAM);
  uint32_t values[4];
  if (regionType <= 1) {
    values[0] = static_cast<uint32_t>(region->left);
    values[1] = static_cast<uint32_t>(region->top);
    values[2] = static_cast<uint32_t>(region->right - region->left + 1);
    values[3] = static_cast<uint32_t>(region->bottom - region->top + 1);
  } else {
    values[0] = static_cast<uint32_t>(region->left * 10000 / width);
    values[1] = static_cast<uint32_t>(region->top * 10000 / height);
    values[2] = static_cast<uint32_t>(region->right * 10000 / width);
    values[3] = static_cast<uint32_t>(region->bottom * 10000 / height);
  }
  if (SetProperty(kProperties[regionType], values, 4) != 0)
    return Fail(kCAM_API_INTERNAL_ERROR);
  return 1;
}

int CCameraQZDIO::SetLvSizeCondition(uint32_t width, uint32_t height, int32_t binning, int32_t aspectFlag) {
  const auto w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
  if (!WriteProperty(CORE_PROPERTY_ID_LIVE_BINNING_MODE, {static_cast<uint32_t>(ToLiveBinningCode(binning))})) return 0;
  if (!WriteProperty(CORE_PROPERTY_ID_LIVE_IMAGE_SIZE, {static_cast<uint32_t>(ToLiveSizeCode(w, h, binning))}))
    return 0;
  tagCAM_RECTANGLE_EX regions[6];
  {
    std::lock_guard lock(roiLock_);
    if (!roi_) return 0;
    if (aspectFlag)
      roi_->ResetLVSize(w, h);
    else
      roi_->ChangeLVSize(w, h);
    for (int i = 1; i <= 5; ++i) roi_->GetRawRegion(&regions[i], i);
  }
  for (int i = 1; i <= 5; ++i)
    if (!SetRegionToCamera(&regions[i], i, w, h)) return 0;
  return 1;
}

int CCameraQZDIO::SetLvOtherCondition() {
  if (!WriteProperty(CORE_PROPERTY_ID_IMG_PIXEL_DEFECT_MODE, {m_kIpPixelDefectsMode == 1 ? 1u : 0u})) return 0;
  if (!WriteProperty(CORE_PROPERTY_ID_IMG_SHADING_MODE, {static_cast<uint32_t>(ToShadingModeCode(m_kIpShadingMode))}))
    return 0;
  if (!WriteProperty(CORE_PROPERTY_ID_IMG_OB_LEVEL_MODE, {2})) return 0;
  if (!WriteProperty(CORE_PROPERTY_ID_IMG_NOISE_REDUCTION, {m_kIpNRMode == 0 ? 2u : 1u}))
    return Fail(kCAM_API_INTERNAL_ERROR);
  return 1;
}

int CCameraQZDIO::SetCustomLutToCamera(const int16_t* curve, int32_t contrastMode) {
  const int32_t code = ToContrastCode(contrastMode);
  if (curve == nullptr || code < 0) return Fail(kCAM_API_INTERNAL_ERROR);
  if (!PauseLive()) return Fail(kCAM_API_INTERNAL_ERROR);
  const uint16_t* colour = &rgbLut_[static_cast<std::size_t>(contrastMode) * 16384];
  const uint16_t* edge = &edgeLut_[static_cast<std::size_t>(contrastMode) * 4096];
  // The camera's colour table indexes the 4096-entry curve: an entry past it is clamped.
  std::vector<uint16_t> composed(16384);
  for (std::size_t i = 0; i < composed.size(); ++i) {
    const int16_t v = curve[std::min<uint16_t>(colour[i], 4095)];
    composed[i] = static_cast<uint16_t>(std::clamp<int>(v, 0, 4095));
  }
  std::vector<uint16_t> edgeBlock(272, 0);
  for (std::size_t i = 0; i < 256; ++i) edgeBlock[i] = edge[16 * i];
  std::vector<uint16_t> colourBlock(960, 0);
  for (std::size_t plane = 0; plane < 3; ++plane)
    for (std::size_t i = 0; i < 256; ++i) colourBlock[plane * 320 + i] = composed[64 * i];
  const uint32_t edgeParams[4] = {0, 0, 0, 0};
  const uint32_t colourParams[4] = {1, 0, 0, 0};
  const bool ok =
      SetData(core::CORE_CMD_ID_CLUT_SET, edgeParams, edgeBlock.data(), 544, nullptr) ==
          0 &&
      SetData(core::CORE_CMD_ID_CLUT_SET, colourParams, colourBlock.data(), 1920,
                             nullptr) == 0 &&
      WriteProperty(CORE_PROPERTY_ID_IMG_CONTRAST, {static_cast<uint32_t>(code)}) &&
      WriteProperty(CORE_PROPERTY_ID_IMG_CUSTOM_CONTRAST, {1});
  const bool resumed = ResumeLive() != 0;
  if (!ok || !resumed) return Fail(kCAM_API_INTERNAL_ERROR);
  return 1;
}

// CCameraQZ420 still capture: the still settings, the capture sequence, the
// acceptance of a still frame (thrown-away frames, size, exposure, payload)
// and its copy into the application's buffer.
#include <cstring>

#include "processing/pixelcopy.h"
#include "usbdirect/cameraqz420.h"
#include "usbdirect/cameraqz420trace.h"

namespace {

constexpr uint32_t kDiscardExposure = 50;  // microseconds of the frames thrown away

}  // namespace

// ---- settings --------------------------------------------------------------------------------

int CCameraQZ420::SetSIAImageSize(int bSynchronized, int32_t width, int32_t height) {
  QZ420_ENTER("SetSIAImageSize", 141);
  if (!IsValidSIAImageSize(width, height)) return Fail(kCAM_SIA_INVALID_IMAGE_SIZE);
  const tagSNK_IMAGESIZE size{static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
  if (!m_siaRoi->SetImageSizeApp(&size)) return Fail(m_siaRoi->GetError());
  m_siaWidth = width;
  m_siaHeight = height;
  m_discardCount = 3;
  QZ420_END("SetSIAImageSize");
}

int CCameraQZ420::SetSIAImageSizeAndMode(int bSynchronized, int32_t width, int32_t height, tagCAM_SIA_SHIFT_MODE) {
  return SetSIAImageSize(bSynchronized, width, height);
}

int CCameraQZ420::GetSIAImageSize(int bSynchronized, int32_t* width, int32_t* height) {
  QZ420_ENTER("GetSIAImageSize", 142);
  if (!width || !height) return Fail(kCAM_API_INVALID_PARAM);
  *width = m_siaWidth;
  *height = m_siaHeight;
  QZ420_END("GetSIAImageSize");
}

int CCameraQZ420::GetSIAImageSizeAndMode(int bSynchronized, int32_t* width, int32_t* height, tagCAM_SIA_SHIFT_MODE*) {
  return GetSIAImageSize(bSynchronized, width, height);
}

int CCameraQZ420::SetSIABinningMode(int bSynchronized, tagCAM_SIA_BINNING_MODE mode) {
  QZ420_ENTER("SetSIABinningMode", 143);
  const int32_t value = static_cast<int32_t>(mode);
  if (value < 0 || value >= 2) return Fail(kCAM_SIA_INVALID_BINNING_MODE);
  if (value == m_siaBinning) return 1;
  if (!m_siaRoi->SetBinningMode(static_cast<tagCAM_LV_BINNING_MODE>(value))) return Fail(m_siaRoi->GetError());
  m_siaBinning = value;
  m_discardCount = 3;
  QZ420_END("SetSIABinningMode");
}

int CCameraQZ420::GetSIABinningMode(int bSynchronized, tagCAM_SIA_BINNING_MODE* mode) {
  QZ420_ENTER("GetSIABinningMode", 144);
  if (!mode) return Fail(kCAM_API_INVALID_PARAM);
  *mode = static_cast<tagCAM_SIA_BINNING_MODE>(m_siaBinning);
  QZ420_END("GetSIABinningMode");
}

int CCameraQZ420::SetSIAROI(int bSynchronized, const tagCAM_RECTANGLE_EX* region) {
  QZ420_ENTER("SetSIAROI", 149);
  const tagCAM_RECTANGLE_EX wanted = region ? *region : tagCAM_RECTANGLE_EX{0, 0, 0, 0};
  tagCAM_RECTANGLE_EX current{};
  if (!m_siaRoi->GetROI(&current)) return Fail(m_siaRoi->GetError());
  if (std::memcmp(&current, &wanted, sizeof wanted) == 0) return 1;
  if (!m_siaRoi->SetROI(&wanted)) return Fail(kCAM_SIA_INVALID_ROI_RECT);
  m_discardCount = 3;
  QZ420_END("SetSIAROI");
}

int CCameraQZ420::GetSIAROI(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  QZ420_ENTER("GetSIAROI", 150);
  if (!region) return Fail(kCAM_API_INVALID_PARAM);
  if (!m_siaRoi->GetROI(region)) return Fail(m_siaRoi->GetError());
  QZ420_END("GetSIAROI");
}

int CCameraQZ420::GetSIACaptureImageSize(int bSynchronized, int32_t* width, int32_t* height, int32_t* x, int32_t* y) {
  QZ420_ENTER("GetSIACaptureImageSize", 155);
  if (!width || !height) return Fail(kCAM_API_INVALID_PARAM);
  if (m_siaRaw == 1) {
    *width = static_cast<int32_t>(GetSensorWidth());
    *height = static_cast<int32_t>(GetSensorHeight());
  } else if (m_siaRoi->IsActive()) {
    RegionOrImageSize(*m_siaRoi, m_siaWidth, m_siaHeight, width, height);
    m_siaDeliveredWidth = *width;
    m_siaDeliveredHeight = *height;
  } else {
    *width = m_siaWidth;
    *height = m_siaHeight;
  }
  if (x) *x = 0;
  if (y) *y = 0;
  QZ420_END("GetSIACaptureImageSize");
}

int CCameraQZ420::GetSIAImageInformation(int bSynchronized, CAM_SIA_IMAGE_INFO* info) {
  QZ420_ENTER("GetSIAImageInformation", 155);
  if (!info) return Fail(kCAM_API_INVALID_PARAM);
  std::memcpy(info, m_siaInfo.data(), m_siaInfo.size());
  QZ420_END("GetSIAImageInformation");
}

int CCameraQZ420::SetSIACCDImageType(int bSynchronized, tagCAM_SIA_CCD_IMAGE_TYPE type) {
  QZ420_ENTER("SetSIACCDImageType", 160);
  const int32_t value = static_cast<int32_t>(type);
  if (value < 0 || value >= 2) return Fail(kCAM_SIA_INVALID_CCD_IMAGE_TYPE);
  m_siaRaw = value;
  m_discardCount = 3;
  QZ420_END("SetSIACCDImageType");
}

int CCameraQZ420::GetSIACCDImageType(int bSynchronized, tagCAM_SIA_CCD_IMAGE_TYPE* type) {
  QZ420_ENTER("GetSIACCDImageType", 161);
  if (!type) return Fail(kCAM_API_INVALID_PARAM);
  *type = static_cast<tagCAM_SIA_CCD_IMAGE_TYPE>(m_siaRaw);
  QZ420_END("GetSIACCDImageType");
}

int CCameraQZ420::StartSWTrigger(int bSynchronized) {
  QZ420_ENTER("StartSWTrigger", 167);
  m_swTrigger = 1;
  QZ420_END("StartSWTrigger");
}

int CCameraQZ420::StopSWTrigger(int bSynchronized, int) {
  QZ420_ENTER("StopSWTrigger", 168);
  m_swTrigger = 0;
  QZ420_END("StopSWTrigger");
}

int CCameraQZ420::SetBehaviorMode(int, tagCAM_EST_BEHAVIOR_MODE, uint32_t data) {
  // The mode is the third argument; no trace, no synchronisation or state check.
  if (data != 1 && data != 2) return Fail(kCAM_API_INVALID_PARAM);
  m_behaviorMode = static_cast<int32_t>(data);
  return 1;
}

// ---- capture ----------------------------------------------------------------------------------

int CCameraQZ420::CaptureSIA(int bSynchronized, void* buffer) {
  QZ420_TRACE("CaptureSIA", "CCameraQZ420::CaptureSIA Start\n");
  if (bSynchronized != 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(157, m_state)) return 0;
  if (!m_callback.Callback()) return Fail(kCAM_NO_CALLBACK_FUNC);
  if (!buffer) return Fail(kCAM_API_INVALID_PARAM);
  // Taken before anything is written: a live view, a recording or another still that a second
  // thread started meanwhile keeps the camera's stream, its exposure and its buffer.
  const int32_t old = ClaimStart(157, QZ420_STATE_CAPTURE);
  if (old < 0) return 0;
  const auto refuse = [&](int result) {
    ReturnStart(QZ420_STATE_CAPTURE, old);
    return result;
  };
  const int32_t draft = m_siaRoi->GetDraftMode();
  if (!SetParam(ID_CAM_CMD_STREAM_ENABLE, 0)) return refuse(0);
  if (!SetSensorTap(m_swTrigger == 1 ? 2u : static_cast<uint32_t>(m_behaviorMode))) return refuse(0);
  if (!SetParam(ID_CAM_CMD_EXT_ACCESS, 1) || !SetParam(ID_CAM_CMD_OUTPUT_BITS, m_siaRaw == 1 ? 12u : 24u) ||
      !SetParam(ID_CAM_CMD_REG_F00E, ColourValue(m_siaBinning, draft)) || !SetParam(ID_CAM_CMD_EXT_ACCESS, 0) ||
      !SetParam(ID_CAM_CMD_AE_MODE, 0))
    return refuse(0);
  uint32_t exposure = 0;
  if (m_expMode != 0) {
    uint32_t count = 1;
    if (!m_link->GetCameraParam(ID_CAM_CMD_EXPOSURE_TIME, &exposure, &count)) return refuse(FailFromLink());
  } else {
    exposure = ConvertShutterSpeedToMicroseconds(m_manualShutter);
  }
  if (!SetParam(ID_CAM_CMD_ACQUISITION_MODE, m_swTrigger == 1 ? 1u : 0u) ||
      !SetParam(ID_CAM_CMD_EXPOSURE_TIME, m_discardCount != 0 ? kDiscardExposure : exposure))
    return refuse(0);
  m_siaExposure = exposure;
  if (!SetParam(ID_CAM_CMD_READOUT_MODE, m_siaRaw == 1 ? 0u : BinningRegister(m_siaBinning, draft)) ||
      !SetSIAReadoutArea() || !SetStreamPause(0, 1))
    return refuse(0);
  m_siaDeliveredWidth = m_siaWidth;
  m_siaDeliveredHeight = m_siaHeight;
  m_siaBuffer = static_cast<uint8_t*>(buffer);
  if (!StartTimeOutTimer(nullptr, kTimerStill)) return refuse(Fail(kCAM_WINAPI_CANNOT_START_TIMEOUT_TIMER));
  if (!m_link->InstructCamera(ID_INSTRUCT_SIA_START)) {
    StopTimeOutTimer(kTimerStill);
    return refuse(FailFromLink());
  }
  QZ420_TRACE("CaptureSIA", "CCameraQZ420::CaptureSIA End\n");
  return 1;
}

void CCameraQZ420::EndStillRead() {
  if (m_link) m_link->InstructCamera(ID_INSTRUCT_SIA_STOP);
}

// Thrown-away frames first; then a frame of the expected size, whole, whose
// exposure is within a microsecond of the still's.
int CCameraQZ420::CheckSiaFrameHeader(const tagQZ420_FRAME_RECORD* record) {
  if (m_discardCount != 0) {
    const int32_t before = m_discardCount;
    if (--m_discardCount == 0) SetParam(ID_CAM_CMD_EXPOSURE_TIME, m_siaExposure);
    QZ420_TRACE("CheckSiaFrameHeader", "CCameraQZ420::CheckSiaFrameHeader 捨てフレーム%d\n", before);
    return 0;
  }
  uint32_t width = GetSensorWidth(), height = GetSensorHeight();
  std::size_t bytes = (std::size_t(width) * height * 3 + 1) / 2;
  if (m_siaRaw != 1) {
    m_siaRoi->GetAcqImageInfo(nullptr, nullptr, nullptr, nullptr, &width, &height);
    bytes = std::size_t(width) * height * 3;
  }
  // A header of the right size over a payload cut short is no frame either.
  if (record->width == width && record->height == height && record->payloadSize >= bytes) {
    if (m_siaExposure + 1 >= record->exposure && record->exposure + 1 >= m_siaExposure) {
      QZ420_TRACE("CheckSiaFrameHeader", "CCameraQZ420::CheckSiaFrameHeader Header OK\n");
      return 1;
    }
    QZ420_TRACE("CheckSiaFrameHeader", "CCameraQZ420::CheckSiaFrameHeader NoMatch ExpTime %d -> %d\n",
                static_cast<int>(m_siaExposure), static_cast<int>(record->exposure));
    return 0;
  }
  QZ420_TRACE("CheckSiaFrameHeader", "CCameraQZ420::CheckSiaFrameHeader NoMatch Size WxH:%dx%d -> WxH:%dx%d\n",
              static_cast<int>(width), static_cast<int>(height), static_cast<int>(record->width),
              static_cast<int>(record->height));
  return 0;
}

int CCameraQZ420::CopySIAImageData(const tagQZ420_FRAME_RECORD* record) {
  if (!m_siaBuffer || !record) return Fail(kCAM_SIA_CAPTURE_ERROR);
  if (m_siaRaw == 1) {
    if (!CopyRawFrame(record, m_siaBuffer)) return Fail(kCAM_SIA_CAPTURE_ERROR);
    m_siaDeliveredWidth = static_cast<int32_t>(GetSensorWidth());
    m_siaDeliveredHeight = static_cast<int32_t>(GetSensorHeight());
    return 1;
  }
  uint32_t acqWidth = 0, acqHeight = 0, frameWidth = 0, frameHeight = 0;
  int32_t left = 0, top = 0;
  m_siaRoi->GetAcqImageInfo(&acqWidth, &acqHeight, &left, &top, &frameWidth, &frameHeight);
  if (acqWidth <= 1 || acqHeight <= 1) return 0;
  if (left < 0 || top < 0 || left + acqWidth > record->width || top + acqHeight > record->height)
    return Fail(kCAM_SIA_CAPTURE_ERROR);
  const uint8_t* pixels = record->buffer.get() + kQZ420FrameHeaderSize;
  for (uint32_t y = 0; y < acqHeight; ++y)
    std::memcpy(m_workBuffer.data() + std::size_t(y) * acqWidth * 3,
                pixels + (std::size_t(top) + y) * record->width * 3 + std::size_t(left) * 3, std::size_t(acqWidth) * 3);
  int32_t outWidth = 0, outHeight = 0;
  RegionOrImageSize(*m_siaRoi, m_siaWidth, m_siaHeight, &outWidth, &outHeight);
  m_siaDeliveredWidth = outWidth;
  m_siaDeliveredHeight = outHeight;
  pixroutines::ResizeOrientImage24(m_siaBuffer, outWidth, outHeight, m_workBuffer.data(), static_cast<int32_t>(acqWidth),
                                   static_cast<int32_t>(acqHeight), QZ420OrientationCode(m_orientation));
  return 1;
}

void CCameraQZ420::HandleStillFrame(tagQZ420_FRAME_RECORD* record) {
  if (!CheckSiaFrameHeader(record)) {
    // Another frame: the still time-out ends a series that never fits.
    Release(record);
    EndStillRead();
    if (m_state == QZ420_STATE_CAPTURE) m_link->InstructCamera(ID_INSTRUCT_SIA_START);
    return;
  }
  StopTimeOutTimer(kTimerStill);
  SetCameraState(QZ420_STATE_IDLE);
  EndStillRead();
  tagCAM_ERROR error = kCAM_NO_ERROR;
  m_siaInfo.fill(0);
  if (CopySIAImageData(record)) {
    WriteFrameInfo(m_siaInfo.data(), m_siaInfo.size(), m_siaDeliveredWidth, m_siaDeliveredHeight, m_siaBinning,
                   *record, false);
  } else {
    error = LastErrorValue();
  }
  Release(record);
  m_discardCount = 0;
  QZ420_TRACE("ReceiveCameraFrameThread", "CCameraQZ420::ReceiveCameraFrameThread-Sia Callback Start\n");
  Report(static_cast<tagCAM_CALLBACK_ID>(3), 0, error);
  QZ420_TRACE("ReceiveCameraFrameThread", "CCameraQZ420::ReceiveCameraFrameThread-Sia Callback End\n");
}

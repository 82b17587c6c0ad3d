// CCameraQZDIO: serial number, names, pixel size, imager temperature, the
// external trigger output, random-trigger capture and the pixel-defect switch.
#include <cstdio>
#include <cstring>

#include "usbcore/cameraqzdio.h"
#include "usbcore/coreproperties.h"
#include "usbcore/orientedcopy.h"
#include "usbcore/rawtone.h"
#include "wirelink/core_protocol.h"

using namespace usbcore;

namespace {

constexpr tagCAM_ERROR kSerialWriteFailed = static_cast<tagCAM_ERROR>(133);
constexpr tagCAM_ERROR kSerialReadFailed = static_cast<tagCAM_ERROR>(134);

}  // namespace

int CCameraQZDIO::SetSerialNumber(int bSynchronized, tagCAM_DEVICE_ID device, const char* serial) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(11, GetState())) return 0;
  if (serial == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  if (device != 0) return Fail(kCAM_EST_INVALID_DEVICE_ID);
  uint8_t bytes[8] = {};
  std::strncpy(reinterpret_cast<char*>(bytes), serial, 7);
  uint32_t params[4] = {0, 0, 0, 0};
  std::memcpy(&params[1], bytes, 4);
  std::memcpy(&params[2], bytes + 4, 4);
  if (Execute(core::CORE_CMD_ID_SERIAL_SET, params, nullptr) != 0)
    return Fail(kSerialWriteFailed);
  return 1;
}

int CCameraQZDIO::GetSerialNumber(int bSynchronized, tagCAM_DEVICE_ID device, char* serial) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(12, GetState())) return 0;
  if (serial == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  if (device != 0) return Fail(kCAM_EST_INVALID_DEVICE_ID);
  const uint32_t params[4] = {0, 0, 0, 0};
  uint32_t response[4] = {};
  if (Execute(core::CORE_CMD_ID_SERIAL_GET, params, response) != 0)
    return Fail(kSerialReadFailed);
  std::memcpy(serial, &response[0], 4);
  std::memcpy(serial + 4, &response[1], 3);
  serial[7] = '\0';
  return 1;
}

int CCameraQZDIO::GetCCDTemperature(int bSynchronized, double* temperature) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(17, GetState())) return 0;
  if (temperature == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  uint32_t response[4] = {};
  if (Execute(core::CORE_CMD_ID_GET_IMAGER_TEMP, nullptr, response) != 0)
    return Fail(kCAM_API_INTERNAL_ERROR);
  *temperature = response[0] * 0.01;
  return 1;
}

// The trigger output mode of a stored trigger state.
namespace {
uint32_t TriggerOutputMode(int32_t state) { return state >= 0 && state <= 2 ? static_cast<uint32_t>(state) + 1 : 0; }
}  // namespace

int CCameraQZDIO::SetExternalTriggerCondition(int bSynchronized, int, int, double delay, int outputEnable,
                                              int outputPolarity, tagCAM_EXT_TRG_LIVE_MODE liveMode) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(13, GetState())) return 0;
  if (!(delay >= 0.0 && delay <= 2.0)) return Fail(kCAM_INVALID_OPEN_DELAY);
  const uint32_t params[4] = {outputEnable == 1 ? TriggerOutputMode(m_kExtTriggerState) : 0u,
                              static_cast<uint32_t>(outputPolarity),
                              liveMode >= 0 && liveMode <= 2 ? static_cast<uint32_t>(liveMode) : 0u,
                              static_cast<uint32_t>(delay * 1000000.0 + 0.5)};
  if (SetData(core::CORE_CMD_ID_EXTTRG_SET, params, nullptr, 0, nullptr) != 0)
    return Fail(kCAM_API_INTERNAL_ERROR);
  std::lock_guard lock(paramLock_);
  m_dTrgOutOpenDelay = delay;
  m_lTrgOutEnable = outputEnable;
  m_lTrgOutPolarity = outputPolarity;
  m_kTrgOutLiveMode = liveMode;
  return 1;
}

int CCameraQZDIO::GetExternalTriggerCondition(int bSynchronized, int*, int*, double* delay, int* outputEnable,
                                              int* outputPolarity, tagCAM_EXT_TRG_LIVE_MODE* liveMode) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(14, GetState())) return 0;
  if (!delay || !outputEnable || !outputPolarity || !liveMode) return Fail(kCAM_API_INVALID_PARAM);
  std::lock_guard lock(paramLock_);
  *delay = m_dTrgOutOpenDelay;
  *outputEnable = m_lTrgOutEnable;
  *outputPolarity = m_lTrgOutPolarity;
  *liveMode = m_kTrgOutLiveMode;
  return 1;
}

int CCameraQZDIO::SetExternalTriggerState(int bSynchronized, tagCAM_EXTERNAL_TRIGGER_STATE_EX state) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(15, GetState())) return 0;
  uint32_t params[4];
  {
    std::lock_guard lock(paramLock_);
    if (m_lTrgOutEnable != 0 && (state < 0 || state > 2)) return Fail(kCAM_API_INVALID_PARAM);
    params[0] = m_lTrgOutEnable != 0 ? TriggerOutputMode(state) : 0u;
    params[1] = static_cast<uint32_t>(m_lTrgOutPolarity);
    params[2] = m_kTrgOutLiveMode >= 0 && m_kTrgOutLiveMode <= 2 ? static_cast<uint32_t>(m_kTrgOutLiveMode) : 0u;
    params[3] = static_cast<uint32_t>(m_dTrgOutOpenDelay * 1000000.0 + 0.5);
  }
  if (SetData(core::CORE_CMD_ID_EXTTRG_SET, params, nullptr, 0, nullptr) != 0)
    return Fail(kCAM_API_INTERNAL_ERROR);
  m_kExtTriggerState = state;
  return 1;
}

int CCameraQZDIO::GetExternalTriggerState(int bSynchronized, tagCAM_EXTERNAL_TRIGGER_STATE_EX* state) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(16, GetState())) return 0;
  if (state == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *state = static_cast<tagCAM_EXTERNAL_TRIGGER_STATE_EX>(m_kExtTriggerState.load());
  return 1;
}

int CCameraQZDIO::GetVirtualCameraName(int bSynchronized, char* name, uint32_t size, tagCAM_VIRTUAL_LEVEL* level) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(10, GetState())) return 0;
  // "QZDIO" and its end need six characters: a shorter buffer gets nothing.
  if (name == nullptr || size == 0 || level == nullptr || size < 6) return Fail(kCAM_API_INVALID_PARAM);
  std::memcpy(name, "QZDIO", 6);
  *level = static_cast<tagCAM_VIRTUAL_LEVEL>(0);
  return 1;
}

int CCameraQZDIO::GetImagerPixelSize(int bSynchronized, int32_t, int32_t, double* x, double* y) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(18, GetState())) return 0;
  if (x == nullptr || y == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *x = *y = 3.45;
  return 1;
}

int CCameraQZDIO::SetRandomTriggerCondition(int bSynchronized, int type, int polarity) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(165, GetState())) return 0;
  if (!WriteProperty(CORE_PROPERTY_ID_TRG_IN_TYPE, {type != 0 ? 1u : 0u}) ||
      !WriteProperty(CORE_PROPERTY_ID_TRG_IN_POLARITY, {polarity != 0 ? 1u : 0u}))
    return Fail(kCAM_API_INTERNAL_ERROR);
  m_lTrgInType = type;
  m_lTrgInPolarity = polarity;
  return 1;
}

int CCameraQZDIO::GetRandomTriggerCondition(int bSynchronized, int* type, int* polarity) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(166, GetState())) return 0;
  if (type == nullptr || polarity == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *type = m_lTrgInType;
  *polarity = m_lTrgInPolarity;
  return 1;
}

int CCameraQZDIO::SetSiaOtherCondition() {
  const int32_t raw = m_kSiaCCDImageType;
  const bool defects = m_kIpPixelDefectsMode == 1 && raw != 7;
  const uint32_t shading = raw == 7 || raw == 9 ? 0u : static_cast<uint32_t>(ToShadingModeCode(m_kIpShadingMode));
  const uint32_t nr = m_kIpColorSpace == 2 && m_kIpContrastMode == 3 && m_kIpSharpness == 0 ? 0u
                      : m_kIpNRMode != 0                                                   ? 1u
                                                                                           : 2u;
  if (!WriteProperty(CORE_PROPERTY_ID_IMG_PIXEL_DEFECT_MODE, {defects ? 1u : 0u})) return 0;
  if (!WriteProperty(CORE_PROPERTY_ID_IMG_SHADING_MODE, {shading})) return 0;
  if (!WriteProperty(CORE_PROPERTY_ID_IMG_OB_LEVEL_MODE, {raw == 7 ? 0u : 2u})) return 0;
  if (!WriteProperty(CORE_PROPERTY_ID_IMG_NOISE_REDUCTION, {nr})) return Fail(kCAM_API_INTERNAL_ERROR);
  return 1;
}

int CCameraQZDIO::StartRandomTriggerCapture(int bSynchronized, void* buffer) {
  if (bSynchronized != 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  const int32_t previous = GetState();
  if (!CheckFuncEnable(162, previous)) return 0;
  if (buffer == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  uint32_t received = 0, response[4] = {};
  if (GetData(core::CORE_CMD_ID_EXTTRG_GET, nullptr, nullptr, 0, &received, response) != 0)
    return Fail(kCAM_API_INTERNAL_ERROR);
  if (response[0] != 0) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  if (callback_.Callback() == nullptr) return Fail(kCAM_NO_CALLBACK_FUNC);
  const Starting starting(*this, DIO_STATE_TRIGGER);
  // From the state the check saw, before anything is stored or written: a start that another
  // thread made meanwhile keeps the camera, its conditions and its buffer.
  auto* const own = static_cast<uint8_t*>(buffer);
  bool claimed = false;
  {
    std::lock_guard lock(stateLock_);
    if (state_ == previous) {
      state_ = DIO_STATE_TRIGGER;
      trgBuffer_ = own;
      claimed = true;
    }
  }
  if (!claimed) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  // Given back only while the capture is still this start's: a stop and a later start keep theirs.
  const auto refuse = [&] {
    {
      std::lock_guard lock(stateLock_);
      if (state_ == DIO_STATE_TRIGGER && trgBuffer_ == own) {
        trgBuffer_ = nullptr;
        state_ = previous;
      }
    }
    return Fail(kCAM_API_INTERNAL_ERROR);
  };
  if (!SetSiaOtherCondition()) return refuse();
  if (CORE_USB_StartTrigThread(Transport()) != 1) return refuse();
  if (Execute(core::CORE_CMD_ID_TRIG_START, nullptr, nullptr) != 0) {
    CORE_USB_StopTrigThread(Transport());
    return refuse();
  }
  return 1;
}

int CCameraQZDIO::ContinueRandomTriggerCapture(int bSynchronized, void* buffer) {
  if (bSynchronized != 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  auto* const own = static_cast<uint8_t*>(buffer);
  uint8_t* before = nullptr;
  {
    // Checked and stored in one step with a stop's end of the capture: after it, nothing is stored.
    std::lock_guard lock(stateLock_);
    if (!CheckFuncEnable(163, state_)) return 0;
    if (own == nullptr) return Fail(kCAM_API_INVALID_PARAM);
    before = trgBuffer_.exchange(own);
  }
  if (Execute(core::CORE_CMD_ID_TRIG_RESTART, nullptr, nullptr) != 0) {
    // A refused next keeps the buffer handed over before, unless a stop or another next moved it.
    std::lock_guard lock(stateLock_);
    uint8_t* expected = own;
    if (state_ == DIO_STATE_TRIGGER) trgBuffer_.compare_exchange_strong(expected, before);
    return Fail(kCAM_API_INTERNAL_ERROR);
  }
  return 1;
}

int CCameraQZDIO::StopRandomTriggerCapture(int bSynchronized) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(164, GetState())) return 0;
  if (!Command(core::CORE_CMD_ID_TRIG_STOP) && !cameraLost_)
    SetErrorPair(kCAM_API_INTERNAL_ERROR, kCAM_DETAIL_NONE);
  CORE_USB_StopTrigThread(Transport());
  {
    // The buffer and the state in one step: a next after it is refused and stores nothing. A
    // camera lost meanwhile stays in the error state.
    std::lock_guard lock(stateLock_);
    trgBuffer_ = nullptr;
    if (state_ == DIO_STATE_TRIGGER) state_ = DIO_STATE_IDLE;
  }
  return 1;
}

// A triggered frame: copied whole into the trigger buffer (3 bytes a pixel, or
// unpacked raw samples) when it fits the still size set.
void CCameraQZDIO::ReceiveFrameRan(uint32_t size, const uint8_t* frame, uint32_t error) {
  uint8_t* buffer = trgBuffer_;
  tagCAM_ERROR result = kCAM_NO_ERROR;
  if (error == 1 || frame == nullptr || buffer == nullptr || size < core::kFrameHeaderBytes) {
    result = kCAM_SIA_CAPTURE_ERROR;
  } else {
    const uint32_t info = core::readU32(frame + core::kFrameInfoLength);
    const uint32_t width = core::readU32(frame + core::kFrameWidth);
    const uint32_t height = core::readU32(frame + core::kFrameHeight);
    const uint32_t pitch = core::readU32(frame + core::kFramePitch);
    const bool raw = info >= 8 && core::readU32(frame + 48) == 2;
    RawPlaneDesc packed{width, height, 12, pitch, nullptr};
    const uint64_t rowBytes = raw ? GetPackedRawStride(&packed) : uint64_t{width} * 3;
    const uint64_t need = uint64_t{core::kFrameHeaderBytes} + info + uint64_t{pitch} * (height ? height - 1 : 0) + rowBytes;
    if (width == 0 || height == 0 || width > static_cast<uint32_t>(siaWidth_.load()) ||
        height > static_cast<uint32_t>(siaHeight_.load()) || pitch < rowBytes || need > size) {
      Trace("CCameraQZDIO::ReceiveFrameRan frame dropped (header).\n");
      result = kCAM_SIA_CAPTURE_ERROR;
    } else if (raw) {
      const RawPlaneDesc dst{width, height, 14, width * 2, buffer};
      packed.data = const_cast<uint8_t*>(frame + core::kFrameHeaderBytes + info);
      UnpackRawBlocks(&dst, &packed);
    } else {
      CopyRgb8Oriented(buffer, width, 3, frame + core::kFrameHeaderBytes + info, pitch / 3, 3, 0, 0, width, height, 0,
                       0, 0);
    }
  }
  if (result != kCAM_NO_ERROR) SetErrorPair(result, kCAM_DETAIL_NONE);
  Callback(kCAM_SIA_CAPTUREEX, 3, 0, result);
}

int CCameraQZDIO::SetDetectAndSetPixelDefectsDone(int bSynchronized) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  SetState(DIO_STATE_ERROR);
  return 1;
}

int CCameraQZDIO::SetIPPixelDefectsMode(int bSynchronized, tagCAM_IP_PIXEC_DEFECTS_MODE mode) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(101, GetState())) return 0;
  if (mode != 0 && mode != 1) return Fail(kCAM_API_INVALID_PARAM);
  if (mode == m_kIpPixelDefectsMode) return 1;
  if (!WriteProperty(CORE_PROPERTY_ID_IMG_PIXEL_DEFECT_MODE, {mode == 1 ? 1u : 0u}))
    return Fail(kCAM_API_INTERNAL_ERROR);
  m_kIpPixelDefectsMode = mode;
  return 1;
}

int CCameraQZDIO::GetIPPixelDefectsMode(int bSynchronized, tagCAM_IP_PIXEC_DEFECTS_MODE* mode) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(102, GetState())) return 0;
  if (mode == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *mode = static_cast<tagCAM_IP_PIXEC_DEFECTS_MODE>(m_kIpPixelDefectsMode.load());
  return 1;
}

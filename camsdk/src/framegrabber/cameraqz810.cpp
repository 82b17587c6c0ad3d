// CCameraQZ810: identity, the two sub-cameras, the forwarding rule, defaults,
// tables, the sensor change, the software trigger and the forwarded controls.
#include "framegrabber/cameraqz810.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>

#include "boardlayer/VirtualCamera.h"
#include "entry/sdkframe.h"
#include "platform/ini.h"

namespace {

constexpr char kHeadId[] = "QZV900";
constexpr long kFrameExtra = 4096 + 8192;  // header and trailer around each frame
constexpr int32_t kStateSWTrigger = 10;
constexpr tagCAM_ERROR kNotSupported = static_cast<tagCAM_ERROR>(10);
constexpr tagCAM_ERROR kSWTriggerTooShort = static_cast<tagCAM_ERROR>(189);

struct TransRow {
  int type;
  long width, lines;
};
constexpr TransRow kTransRows[] = {{0, 340, 256},   {6, 340, 256},   {1, 680, 512},  {7, 680, 512},
                                   {2, 1360, 1024}, {8, 1360, 1024}, {31, 717, 1050}, {32, 359, 525},
                                   {33, 717, 525},  {34, 180, 263},  {35, 717, 263}};

// A shutter speed the software trigger cannot follow: 50 microseconds or less.
bool tooShortForTrigger(const tagCAM_RATIONAL* speed) {
  return speed && speed->denominator != 0 &&
         static_cast<double>(speed->numerator) / speed->denominator <= 50e-6;
}

}  // namespace

CCameraQZ810::CCameraQZ810(uint32_t dmaTransferBufferSize) : CCameraQZCIF3(dmaTransferBufferSize) {
  m_kColorMode = kCAM_IP_COLOR;
  m_lLVImageWidth = 1360;
  m_lLVImageHeight = 1024;
  m_lLVMovieWidth = 1360;
  m_lLVMovieHeight = 1024;
  m_pRecInformation = m_alRecInformation;
}

CCameraQZ810::~CCameraQZ810() = default;

void CCameraQZ810::GetTypeID(char* text, long size) {
  if (text && size > 0) std::snprintf(text, static_cast<size_t>(size), "%s", "CCameraQZ810");
}

int CCameraQZ810::GetCameraNameFromID(const char* headId, char* name, long size) {
  return NameFromHeadId(headId, kHeadId, "QZ810:", name, size);
}

CCameraQZ810Sub* CCameraQZ810::Sub(long sensor) const {
  auto it = m_mapSubCamera.find(sensor);
  return it == m_mapSubCamera.end() ? nullptr : it->second.get();
}

CCameraQZ810Sub* CCameraQZ810::CurrentSub() const { return Sub(static_cast<long>(m_kColorMode)); }

// ---- parts ----------------------------------------------------------------------------------------

int CCameraQZ810::CreateCameraCommonParts() {
  m_apvErrorBoard[0] = m_pCCameraDriver;
  m_pCErrorConverter = new (std::nothrow) CErrorConverterQZ(m_apvErrorBoard, &CCameraQZ::BoardCameraErrorReader);
  if (!m_pCErrorConverter) return 0;
  for (long sensor : {0L, 1L}) {
    std::unique_ptr<CCameraQZ810Sub> sub(
        new (std::nothrow) CCameraQZ810Sub(sensor, m_pCCameraDriver, &m_kLvImageInfo, &CCameraQZ::BoardCameraErrorReader));
    if (!sub || !sub->CreateCameraCommonParts()) {
      DeleteCameraCommonParts();
      return 0;
    }
    // Each sensor's parts reach the head through their own converter: its time-outs are the head's loss too.
    WatchHead(sub->ErrorConverter());
    m_mapSubCamera[sensor] = std::move(sub);
  }
  return 1;
}

void CCameraQZ810::DeleteCameraCommonParts() {
  for (auto& [sensor, sub] : m_mapSubCamera) sub->DeleteCameraCommonParts();
  m_mapSubCamera.clear();
  delete m_pCErrorConverter;
  m_pCErrorConverter = nullptr;
}

int CCameraQZ810::CreateCameraParts() {
  for (auto& [sensor, sub] : m_mapSubCamera) {
    if (!sub->CreateCameraParts()) {
      DeleteCameraParts();
      return 0;
    }
  }
  return 1;
}

void CCameraQZ810::DeleteCameraParts() {
  for (auto& [sensor, sub] : m_mapSubCamera) sub->DeleteCameraParts();
}

// ---- the forwarding rule ----------------------------------------------------------------------------

// Regions reach the sub-camera in live coordinates; the application gives them relative to the live ROI.
template <class Setter>
int CCameraQZ810::SetRegionOf(int32_t function, int bSynchronized, const tagCAM_RECTANGLE_EX* region,
                              tagCAM_ERROR refusal, bool trigger, Setter setter) {
  if (!CheckStateThenSync(bSynchronized, function)) return 0;
  if (!CurrentSub()) return 0;
  tagCAM_RECTANGLE_EX converted{};
  if (!ConvertRegionSetROI(&converted, region)) {
    SetError(refusal);
    return 0;
  }
  ConvertRegionSet(&converted);
  const bool whole = !region && !IsLVROIActive();
  if (trigger) UpdateSWTrigger(1);
  const int result = OnCurrent([&](CCameraQZ810Sub& s) { return setter(s, whole ? nullptr : &converted); });
  if (trigger) UpdateSWTrigger(1);
  return result;
}

template <class Getter>
int CCameraQZ810::GetRegionOf(int32_t function, int bSynchronized, tagCAM_RECTANGLE_EX* region, Getter getter) {
  if (!CheckStateThenSync(bSynchronized, function)) return 0;
  if (!region) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  tagCAM_RECTANGLE_EX live{};
  if (!OnCurrent([&](CCameraQZ810Sub& s) { return getter(s, &live); })) return 0;
  tagCAM_RECTANGLE_EX out{};
  if (!ConvertRegionGetROI(&out, &live)) return 0;
  ConvertRegionGet(&out);
  *region = out;
  return 1;
}

// ---- defaults and tables ------------------------------------------------------------------------------

int CCameraQZ810::InitDefaultQZ() {
  unsigned long asymmetry = 0;
  if (!IsNewAsymmetryCmdFirmware(&asymmetry)) return 0;
  SetLastError(1, kCAM_NO_ERROR, nullptr);
  for (auto& [sensor, sub] : m_mapSubCamera) {
    sub->SetNewAsymmetryCmdFlag(static_cast<int>(asymmetry));
    if (!sub->InitDefault()) {
      SetErrors(sub->LastError(), sub->DetailError());
      OutputDebugLogFormatA("CCameraQZ810::InitDefaultQZ sensor %ld failed (%d)\n", sensor,
                            static_cast<int>(sub->LastError()));
      // The initialisation report must not read as success when a default was refused.
      if (LastError() == kCAM_NO_ERROR) SetError(kCAM_API_INTERNAL_ERROR);
      return 0;
    }
  }
  if (RawDevelopAvailable() == 1) {
    if (CCameraQZ810Sub* colour = Sub(0)) {
      colour->SetAntiHalationMode(0, 0, 0, 0);
      colour->SetDevNoiseReductionMode(tagCAM_IP_DEV_NR_MODE{});
    }
  }
  return InitDefault();
}

uint16_t CCameraQZ810::CheckCamInitStatus(uint16_t status) {
  if (status & 0x200) return 12;
  if (m_kColorMode != kCAM_IP_COLOR) return 12;
  return (status & 0x4E2) == 0x4E2 ? kStatusInitComplete : 12;
}

tagMALNCODE CCameraQZ810::meExecInitComplete(int32_t eventId, int64_t param, void* object) {
  if (!m_bCCDChanging) return CCameraQZCIF3::meExecInitComplete(eventId, param, object);
  uint16_t word = 0;
  if (tagMALRESULT r = ReadStatusWord(&word); r != MAL_OK) {
    ConvertCameraBoardFuncError(r);
    m_lCurrentState = ID_CAMSTT_CAMNONINIT;
  } else if (word & 0x200) {
    m_lCurrentState = ID_CAMSTT_CAMNONINIT;
  } else {
    // The mask of the sensor being switched to: m_kColorMode still names the old one.
    const uint16_t mask = m_kColorMode == kCAM_IP_COLOR ? 0x8E2 : 0x4E2;
    m_lCurrentState = (word & mask) == mask ? ID_CAMSTT_IDLE : ID_CAMSTT_CAMNONINIT;
  }
  return kMalNStay;
}

int CCameraQZ810::CheckCreateLUTBuf() {
  for (auto& [sensor, sub] : m_mapSubCamera) {
    if (!sub->CheckCreateLUTBuf()) {
      SetErrors(sub->LastError(), sub->DetailError());
      return 0;
    }
  }
  return 1;
}

int CCameraQZ810::ReadDefaultLut() {
  int result = 0;
  for (auto& [sensor, sub] : m_mapSubCamera) {
    result = sub->ReadDefaultLut();
    if (!result) SetErrors(sub->LastError(), sub->DetailError());
  }
  return result;
}

tagE_IP_LUT_MODE CCameraQZ810::GetIPLUTModeForLV(int32_t, int32_t binning, int32_t expMode) {
  CCameraQZ810Sub* sub = CurrentSub();
  return static_cast<tagE_IP_LUT_MODE>(sub ? sub->GetIPLUTModeForLV(binning, expMode) : 0);
}

int CCameraQZ810::UpdateExposureControlCondition() {
  return OnCurrent([](CCameraQZ810Sub& s) { return s.UpdateExposureControlCondition(); });
}

int CCameraQZ810::GetCCDTemperature(int bSynchronized, double* temperature) {
  if (!CheckStateThenSync(bSynchronized, 17)) return 0;
  if (!HasAnOutput(temperature)) return 0;
  if (!m_pCCameraDriver) {
    SetError(kCAM_API_INTERNAL_ERROR);
    return 0;
  }
  if (!temperature) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  tagE_CONFIGSTATUS status{};
  if (tagMALRESULT r = m_pCCameraDriver->GetFPGAConfigurationStatus(&status); r != MAL_OK) {
    ConvertCameraBoardFuncError(r);
    return 0;
  }
  if (status != CONFIG_CONFIGURED) {
    SetError(static_cast<tagCAM_ERROR>(129));
    return 0;
  }
  uint16_t raw = 0;
  if (!ReadCameraWords(m_kColorMode == kCAM_IP_COLOR ? 97 : 168, &raw, 2)) return 0;
  *temperature = ConvertCCDHwTempToAppTemp(raw);
  return 1;
}

void CCameraQZ810::GetTransDataByType(tagE_IMAGETYPE type, long* width, long* lines, long* packet, long* count) {
  for (const auto& r : kTransRows) {
    if (r.type != type) continue;
    *width = r.width;
    *lines = r.lines;
    *packet = r.width * r.lines * 4 + kFrameExtra;
    *count = 1;
    return;
  }
}

void CCameraQZ810::GetLvTransData(tagE_IMAGETYPE type, long* width, long* lines, long* packet, long* count) {
  GetTransDataByType(type, width, lines, packet, count);
  CCameraQZ810Sub* sub = CurrentSub();
  long ccd = 0;
  if (!sub || (sub->GetLVCCDImageType(&ccd), ccd != 0) || !sub->IsLVROIActive()) return;
  tagCAM_RECTANGLE_EX roi{};
  sub->GetLVROIOriginal(&roi);
  long h = std::labs(static_cast<long>(roi.bottom) - roi.top + 1);
  if (m_kColorMode == kCAM_IP_COLOR) {
    // Binned, the colour head reads out the whole sensor (no band is set) and
    // sends the whole binned image, in which the display area lies: the
    // transfer keeps the table's lines, or the region would be cut off.
    if (type != 2 && type != 8) return;
    // Unbinned it sends the whole read-out band the region was widened to
    // (the display area is measured inside that band): the transfer takes all
    // of its lines, or no frame of a region off the band's grid would fit.
    if (const long band = sub->GetLVReadoutLines(); band > 0) h = band;
  }
  if (m_kColorMode != kCAM_IP_COLOR) {
    h += 2;
    if (type == 31 && h >= 1024) h = 1050;
    if (type == 32 && h >= 512) h = 525;
    if (type == 34 && h >= 256) h = 263;
  }
  *lines = h;
  *packet = *width * h * 4 + kFrameExtra;
}

void CCameraQZ810::GetSIATransData(tagE_IMAGETYPE type, long* width, long* lines, long* packet, long* count) {
  GetTransDataByType(type, width, lines, packet, count);
}

long CCameraQZ810::GetTransPixelFactor(tagE_IMAGETYPE type) { return type >= 31 && type <= 35 ? 2 : 1; }

int CCameraQZ810::GetCurrentLVCondition(tagCAM_LV_CONDITION* condition) {
  CCameraQZ810Sub* sub = CurrentSub();
  if (!condition || !sub) return 0;
  *condition = {};
  tagCAM_IP_ORIENTATION orientation{};
  int32_t angle = 0, w = 0, h = 0;
  tagCAM_LV_BINNING_MODE binning{};
  if (!GetIPOrientation(1, &orientation, &angle) || !GetLVBinningMode(1, &binning) || !GetLVImageSize(1, &w, &h))
    return 0;
  tagCAM_RECTANGLE_EX roi{};
  if (IsLVROIActive() && !GetLVROI(1, &roi)) return 0;
  condition->width = w;
  condition->height = h;
  condition->imageSize = static_cast<tagCAM_LV_IMAGE_SIZE>(sub->LvImageTypeID());
  condition->binning = binning;
  condition->orientation = orientation;
  condition->reserved[0] = roi.left;
  condition->reserved[1] = roi.top;
  condition->reserved[2] = roi.right;
  condition->reserved[3] = roi.bottom;
  return 1;
}

// ---- sensor change ------------------------------------------------------------------------------------

int CCameraQZ810::SetIPColor(int bSynchronized, tagCAM_IP_COLOR_MODE mode) {
  if (!CheckStateThenSync(bSynchronized, 130)) return 0;
  if (mode != 0 && mode != 1) {
    SetError(kCAM_IP_INVALID_COLOR_MODE);
    return 0;
  }
  std::unique_lock lock(*m_hLVStopMutex);
  if (mode == m_kColorMode) return 1;
  PauseLVMovie();
  if (mode == kCAM_IP_COLOR && m_lCurrentState == kStateSWTrigger) StopSWTriggerIfEnabled(1);
  if (!ChangeCCD(mode, &lock)) {
    RestartLVMovie();
    return 0;
  }
  m_kColorMode = mode;
  if (mode != kCAM_IP_COLOR && m_lCurrentState != kStateSWTrigger) StartSWTriggerIfEnabled(1);
  RestartLVMovie();
  m_bLVSetSizeTick = TickOr1();
  return 1;
}

int CCameraQZ810::GetIPColor(int bSynchronized, tagCAM_IP_COLOR_MODE* mode) {
  if (!CheckStateThenSync(bSynchronized, 131)) return 0;
  if (!HasAnOutput(mode)) return 0;
  if (mode) *mode = m_kColorMode;
  return 1;
}

int CCameraQZ810::ChangeCCD(long sensor, std::unique_lock<std::recursive_mutex>* held) {
  if (!m_pCCameraDriver) {
    SetError(static_cast<tagCAM_ERROR>(16));
    return 0;
  }
  m_bCCDChanging = 1;
  const int32_t before = m_lCurrentState.exchange(ID_CAMSTT_CAMINIT);
  if (tagMALRESULT r = InstructHead(static_cast<tagE_INSID>(sensor != 0 ? 55 : 53)); r != MAL_OK) {
    m_bCCDChanging = 0;
    ConvertCameraBoardFuncError(r);
    return 0;
  }
  const int wait = platform::ini::getInt(sdkframe::settingsFile(), "DEBUG", "WaitTimeForCCDChange", 1000);
  // The head's answer comes on the task thread, which may first have to finish
  // a frame under the live mutex: the wait lets the mutex go (live view is paused).
  if (held) held->unlock();
  for (int poll = 0; poll < 3; ++poll) {
    std::this_thread::sleep_for(std::chrono::milliseconds(wait < 0 ? 0 : wait));
    if (m_lCurrentState == ID_CAMSTT_IDLE) break;
  }
  if (held) held->lock();
  m_bCCDChanging = 0;
  if (m_lCurrentState == ID_CAMSTT_IDLE) {
    m_lCurrentState = before;
    return 1;
  }
  long code = 0;
  if (tagMALRESULT r = ReadHeadError(&code); r != MAL_OK) {
    ConvertCameraBoardFuncError(r);
  } else {
    OutputDebugLogFormatA("CCameraQZ810::ChangeCCD Camera Error = %d\n", static_cast<int>(code));
    tagCAM_ERROR last = kCAM_NO_ERROR, detail = kCAM_DETAIL_NONE;
    if (m_pCErrorConverter) m_pCErrorConverter->ConvertCameraError(static_cast<uint32_t>(code), &last, &detail);
    if (last == kCAM_NO_ERROR)
      SetError(static_cast<tagCAM_ERROR>(19));
    else
      SetErrors(last, detail);
  }
  m_lCurrentState = ID_CAMSTT_CAMNONINIT;
  return 0;
}

// ---- software trigger ---------------------------------------------------------------------------------

// The software trigger follows the exposure times a random trigger does.
int CCameraQZ810::IsSWTriggerAvailable() { return IsRandomTriggerAvailable(); }

int CCameraQZ810::StartSWTrigger(int bSynchronized) {
  // One start or stop of the trigger at a time, its state judged and claimed
  // under the still lock with every other start.
  std::lock_guard lock(*m_hSIAMutex);
  if (!CheckStateThenSync(bSynchronized, 234)) return 0;
  if (!IsSWTriggerAvailable()) {
    SetError(kSWTriggerTooShort);
    return 0;
  }
  if (!m_pCCameraDriver) return 1;
  if (m_kColorMode == kCAM_IP_COLOR) {
    m_bSWTriggerEnabled = 1;
    return 1;
  }
  // The condition is written as in the idle state, not the trigger's; a start
  // that is refused (a trigger already running refuses the write) leaves the
  // flag as it found it, so that the stop still stops the trigger.
  const int enabled = m_bSWTriggerEnabled.exchange(0);
  if (const int r = SetRandomTriggerConditionToCamera(1, 2, m_lRandomTriggerValue); r != 1) {
    m_bSWTriggerEnabled = enabled;
    return r;
  }
  if (tagMALRESULT r = InstructHead(static_cast<tagE_INSID>(62)); r != MAL_OK) {
    // A head that waits for no trigger holds the application's condition.
    SetRandomTriggerConditionToCamera(1, m_lRandomTriggerMode.load(), m_lRandomTriggerValue.load());
    m_bSWTriggerEnabled = enabled;
    ConvertCameraBoardFuncError(r);
    return 0;
  }
  m_lCurrentState = kStateSWTrigger;
  m_bSWTriggerEnabled = 1;
  return 1;
}

int CCameraQZ810::StopSWTrigger(int bSynchronized, int keep) {
  OutputDebugLogFormatA("%ld, CCameraQZ810::StopSWTrigger - Start\n", static_cast<long>(GetHighTickCount()));
  // The flag is read under the lock: a start that is refused has it down for a moment.
  std::unique_lock lock(*m_hSIAMutex);
  if (!m_bSWTriggerEnabled) return 1;
  if (!keep && m_lCurrentState != kStateSWTrigger && !m_bSIATimelapse) {
    m_bSWTriggerEnabled = 0;
    return 1;
  }
  if (!CheckStateThenSync(bSynchronized, 235)) return 0;
  if (m_pCCameraDriver) {
    m_pCCameraDriver->StopScan(static_cast<tagMAL_STARTSTOPMODES>(0));
    OutputDebugLogA("STOP_SCAN\n");
    m_bSIAStopped = 1;
    if (m_bSIATimelapse) StopSIATimeOut();
    m_bSIATimelapse = 0;
    m_lCurrentState = ID_CAMSTT_IDLE;
    m_lSIAState = 1;
    if (!keep) {
      m_bSWTriggerEnabled = 0;
      if (const int r = SetRandomTriggerCondition(1, static_cast<int>(m_lRandomTriggerMode.load()),
                                                  static_cast<int>(m_lRandomTriggerValue.load()));
          r != 1)
        return r;
    }
    if (tagMALRESULT r = InstructHead(static_cast<tagE_INSID>(63)); r != MAL_OK) {
      ConvertCameraBoardFuncError(r);
      return 0;
    }
  }
  OutputDebugLogFormatA("%ld, CCameraQZ810::StopSWTrigger - End\n", static_cast<long>(GetHighTickCount()));
  return 1;
}

int CCameraQZ810::StartSWTriggerIfEnabled(int) {
  std::lock_guard lock(*m_hSIAMutex);
  return m_bSWTriggerEnabled ? StartSWTrigger(1) : 1;
}

int CCameraQZ810::StopSWTriggerIfEnabled(int) {
  std::lock_guard lock(*m_hSIAMutex);
  return m_bSWTriggerEnabled ? StopSWTrigger(1, 1) : 1;
}

int CCameraQZ810::UpdateSWTrigger(int flag) {
  // The flag and the state are judged together with the starts and stops.
  std::lock_guard lock(*m_hSIAMutex);
  if (!m_bSWTriggerEnabled) return 1;
  const bool running = m_lCurrentState == kStateSWTrigger;
  if (flag == 1) return running ? StopSWTriggerIfEnabled(1) : StartSWTriggerIfEnabled(1);
  CCameraQZ810Sub* sub = CurrentSub();
  if (!sub) return 1;
  long width = 0, height = 0, mode = 0, binning = 0;
  sub->GetSIAImageSizeAndMode(&width, &height, &mode);
  sub->GetSIABinningMode(&binning);
  if (m_kColorMode != kCAM_IP_COLOR && mode == 0) {
    if (binning >= 0 && binning <= 2) return running ? 1 : StartSWTriggerIfEnabled(1);
    if (binning > 3) return 1;
  }
  return running ? StopSWTriggerIfEnabled(1) : 1;
}

// ---- forwarded controls ---------------------------------------------------------------------------------

int CCameraQZ810::RegisterEXPAeEvaluateFunction(int bSynchronized, CAM_AE_EVALUATE_FUNCTION function, void* user) {
  if (!CheckStateThenSync(bSynchronized, 74)) return 0;
  for (auto& [sensor, sub] : m_mapSubCamera) {
    if (!sub->RegisterEXPAeEvaluateFunction(function, user)) {
      SetErrors(sub->LastError(), sub->DetailError());
      return 0;
    }
  }
  return 1;
}

int CCameraQZ810::GetEXPExposedStatus(int bSynchronized, tagCAM_AE_STATUS* status) {
  return Read(83, bSynchronized, [&](CCameraQZ810Sub& s) { return s.GetEXPExposedStatus(status); }, status);
}

int CCameraQZ810::SetEXPAdjustment(int bSynchronized, int32_t value) {
  return Forward(72, bSynchronized, [&](CCameraQZ810Sub& s) { return s.SetEXPAdjustment(value); }, true);
}

int CCameraQZ810::GetEXPAdjustment(int bSynchronized, int32_t* value) {
  return Read(73, bSynchronized, [&](CCameraQZ810Sub& s) {
    long v = 0;
    if (!s.GetEXPAdjustment(&v)) return 0;
    if (value) *value = static_cast<int32_t>(v);
    return 1;
  }, value);
}

int CCameraQZ810::SetEXPAeRegion(int bSynchronized, const tagCAM_RECTANGLE_EX* region) {
  return SetRegionOf(75, bSynchronized, region, static_cast<tagCAM_ERROR>(26), true,
                     [](CCameraQZ810Sub& s, tagCAM_RECTANGLE_EX* r) { return s.SetEXPAeRegion(r); });
}

int CCameraQZ810::GetEXPAeRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  return GetRegionOf(75, bSynchronized, region,
                     [](CCameraQZ810Sub& s, tagCAM_RECTANGLE_EX* r) { return s.GetEXPAeRegion(r); });
}

int CCameraQZ810::SetEXPMode(int bSynchronized, tagCAM_EXP_MODE mode) {
  OutputDebugLogFormatA("CCameraQZ810::SetEXPMode() kExpMode:%ld\n", static_cast<long>(mode));
  if (!CheckState(77) || !CurrentSub()) return 0;
  UpdateSWTrigger(1);
  // Under the live mutex: the mode reads the last frame's information and
  // rewrites the tables the live frame is being run through.
  std::unique_lock lock(*m_hLVStopMutex);
  const int result = OnCurrent([&](CCameraQZ810Sub& s) {
    if (!s.SetEXPMode(bSynchronized, mode)) return 0;
    const int32_t state = m_lCurrentState;
    long binning = 0;
    if ((state == ID_CAMSTT_MOVIE || state == ID_CAMSTT_RECORD) &&
        (s.GetLVBinningMode(&binning),
         !s.ChangeIPLUTMode(static_cast<tagE_IP_LUT_MODE>(s.GetIPLUTModeForLV(binning, mode)), 0)))
      return 0;
    return s.SetExpAdjustmentMode(GetExpAdjustmentMode(mode), 0) && s.SetEXPAdjustmentGainToLUT() ? 1 : 0;
  });
  lock.unlock();
  UpdateSWTrigger(1);
  return result;
}

int CCameraQZ810::GetEXPMode(int bSynchronized, tagCAM_EXP_MODE* mode) {
  return Read(78, bSynchronized, [&](CCameraQZ810Sub& s) { return s.GetEXPMode(mode); }, mode);
}

int CCameraQZ810::SetEXPAeLock(int bSynchronized, tagCAM_AE_LOCK_STATE state) {
  return Forward(79, bSynchronized, [&](CCameraQZ810Sub& s) { return s.SetEXPAeLock(state); });
}

int CCameraQZ810::GetEXPAeLock(int bSynchronized, tagCAM_AE_LOCK_STATE* state) {
  return Read(80, bSynchronized, [&](CCameraQZ810Sub& s) { return s.GetEXPAeLock(state); }, state);
}

int CCameraQZ810::SetEXPTargetValue(int bSynchronized, uint32_t target) {
  return Forward(81, bSynchronized, [&](CCameraQZ810Sub& s) { return s.SetEXPTargetValue(target); });
}

int CCameraQZ810::GetEXPTargetValue(int bSynchronized, uint32_t* target) {
  return Read(82, bSynchronized, [&](CCameraQZ810Sub& s) {
    unsigned long v = 0;
    if (!s.GetEXPTargetValue(&v)) return 0;
    if (target) *target = static_cast<uint32_t>(v);
    return 1;
  }, target);
}

int CCameraQZ810::SetEXPAeShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) {
  return Forward(85, bSynchronized, [&](CCameraQZ810Sub& s) {
    if (m_bSWTriggerEnabled && tooShortForTrigger(speed)) {
      SetError(kSWTriggerTooShort);
      return -1;
    }
    return s.SetEXPAeShutterSpeed(speed);
  }, true) == 1 ? 1 : 0;
}

int CCameraQZ810::GetEXPAeShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) {
  return Read(86, bSynchronized, [&](CCameraQZ810Sub& s) { return s.GetEXPAeShutterSpeed(speed); }, speed);
}

int CCameraQZ810::SetEXPManualShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) {
  if (!speed) {
    if (CheckStateThenSync(bSynchronized, 87)) SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  return Forward(87, bSynchronized, [&](CCameraQZ810Sub& s) {
    if (m_bSWTriggerEnabled && tooShortForTrigger(speed)) {
      SetError(kSWTriggerTooShort);
      return -1;
    }
    return s.SetEXPManualShutterSpeed(speed);
  }, true) == 1 ? 1 : 0;
}

int CCameraQZ810::GetEXPManualShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) {
  return Read(88, bSynchronized, [&](CCameraQZ810Sub& s) { return s.GetEXPManualShutterSpeed(speed); }, speed);
}

int CCameraQZ810::SetEXPIso(int bSynchronized, int32_t iso) {
  return Forward(89, bSynchronized, [&](CCameraQZ810Sub& s) { return s.SetEXPIso(iso); }, true);
}

int CCameraQZ810::GetEXPIso(int bSynchronized, int32_t* iso) {
  return Read(90, bSynchronized, [&](CCameraQZ810Sub& s) {
    long v = 0;
    if (!s.GetEXPIso(&v)) return 0;
    if (iso) *iso = static_cast<int32_t>(v);
    return 1;
  }, iso);
}

int CCameraQZ810::SetEXPOneTimeAEConditions(int bSynchronized, int32_t count, int32_t timeout) {
  return Forward(91, bSynchronized, [&](CCameraQZ810Sub& s) { return s.SetEXPOneTimeAEConditions(count, timeout); },
                 true);
}

int CCameraQZ810::GetEXPOneTimeAEConditions(int bSynchronized, int32_t* count, int32_t* timeout) {
  return Read(92, bSynchronized, [&](CCameraQZ810Sub& s) {
    long c = 0, t = 0;
    if (!s.GetEXPOneTimeAEConditions(&c, &t)) return 0;
    if (count) *count = static_cast<int32_t>(c);
    if (timeout) *timeout = static_cast<int32_t>(t);
    return 1;
  }, count, timeout);
}

int CCameraQZ810::SetEXPRealExposureLimit(int bSynchronized, tagCAM_RATIONAL* limit) {
  return Forward(101, bSynchronized, [&](CCameraQZ810Sub& s) { return s.SetEXPRealExposureLimit(limit); }, true);
}

int CCameraQZ810::GetEXPRealExposureLimit(int bSynchronized, tagCAM_RATIONAL* limit) {
  return Read(102, bSynchronized, [&](CCameraQZ810Sub& s) { return s.GetEXPRealExposureLimit(limit); }, limit);
}

int CCameraQZ810::SetWBMode(int bSynchronized, tagCAM_WB_MODE mode) {
  return Forward(111, bSynchronized, [&](CCameraQZ810Sub& s) { return s.SetWBMode(mode); });
}

int CCameraQZ810::GetWBMode(int bSynchronized, tagCAM_WB_MODE* mode) {
  return Read(112, bSynchronized, [&](CCameraQZ810Sub& s) { return s.GetWBMode(mode); }, mode);
}

int CCameraQZ810::SetWBRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  return SetRegionOf(113, bSynchronized, region, static_cast<tagCAM_ERROR>(50), false,
                     [](CCameraQZ810Sub& s, tagCAM_RECTANGLE_EX* r) { return s.SetWBRegion(r); });
}

int CCameraQZ810::GetWBRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  return GetRegionOf(114, bSynchronized, region,
                     [](CCameraQZ810Sub& s, tagCAM_RECTANGLE_EX* r) { return s.GetWBRegion(r); });
}

int CCameraQZ810::SetWBRGBGain(int bSynchronized, double red, double green, double blue) {
  return Forward(115, bSynchronized, [&](CCameraQZ810Sub& s) { return s.SetWBRGBGain(red, green, blue); });
}

int CCameraQZ810::GetWBRGBGain(int bSynchronized, double* red, double* green, double* blue) {
  return Read(116, bSynchronized, [&](CCameraQZ810Sub& s) { return s.GetWBRGBGain(red, green, blue); }, red, green, blue);
}

int CCameraQZ810::SetBBMode(int bSynchronized, tagCAM_BB_MODE mode) {
  return Forward(119, bSynchronized, [&](CCameraQZ810Sub& s) { return s.SetBBMode(mode); });
}

int CCameraQZ810::GetBBMode(int bSynchronized, tagCAM_BB_MODE* mode) {
  return Read(120, bSynchronized, [&](CCameraQZ810Sub& s) { return s.GetBBMode(mode); }, mode);
}

int CCameraQZ810::SetBBRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  return SetRegionOf(121, bSynchronized, region, static_cast<tagCAM_ERROR>(56), false,
                     [](CCameraQZ810Sub& s, tagCAM_RECTANGLE_EX* r) { return s.SetBBRegion(r); });
}

int CCameraQZ810::GetBBRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  return GetRegionOf(122, bSynchronized, region,
                     [](CCameraQZ810Sub& s, tagCAM_RECTANGLE_EX* r) { return s.GetBBRegion(r); });
}

int CCameraQZ810::SetBBRGBOffset(int bSynchronized, int16_t red, int16_t green, int16_t blue) {
  return Forward(123, bSynchronized, [&](CCameraQZ810Sub& s) { return s.SetBBRGBOffset(red, green, blue); });
}

int CCameraQZ810::GetBBRGBOffset(int bSynchronized, int16_t* red, int16_t* green, int16_t* blue) {
  return Read(124, bSynchronized, [&](CCameraQZ810Sub& s) { return s.GetBBRGBOffset(red, green, blue); }, red, green, blue);
}

int CCameraQZ810::SetFCSRegion(int bSynchronized, const tagCAM_RECTANGLE_EX* region) {
  return SetRegionOf(104, bSynchronized, region, static_cast<tagCAM_ERROR>(46), false,
                     [](CCameraQZ810Sub& s, tagCAM_RECTANGLE_EX* r) { return s.SetFCSRegion(r); });
}

int CCameraQZ810::GetFCSRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  return GetRegionOf(105, bSynchronized, region,
                     [](CCameraQZ810Sub& s, tagCAM_RECTANGLE_EX* r) { return s.GetFCSRegion(r); });
}

int CCameraQZ810::StopExpOneTime(int bSynchronized) {
  if (!Forward(84, bSynchronized, [](CCameraQZ810Sub& s) { return s.StopExpOneTime(); })) return 0;
  return SetEXPMode(1, kCAM_EXP_MANUAL);
}

int CCameraQZ810::GetEXPAeValue(int bSynchronized, uint32_t* value) {
  return Read(93, bSynchronized, [&](CCameraQZ810Sub& s) {
    unsigned long v = 0;
    if (!s.GetEXPAeValue(&v)) return 0;
    if (value) *value = static_cast<uint32_t>(v);
    return 1;
  }, value);
}

int CCameraQZ810::AveEXPAePixels(int bSynchronized, tagCAM_AREA_AVE_EX* average) {
  return Read(94, bSynchronized, [&](CCameraQZ810Sub& s) { return s.AveEXPAePixels(average); }, average);
}

int CCameraQZ810::CalibrateWBBalance(int bSynchronized) {
  return ForwardAsync(110, [&](CCameraQZ810Sub& s) { return s.CalibrateWBBalance(bSynchronized); });
}

int CCameraQZ810::AveWBPixels(int bSynchronized, tagCAM_AREA_AVE_EX* average) {
  return Read(117, bSynchronized, [&](CCameraQZ810Sub& s) { return s.AveWBPixels(average); }, average);
}

int CCameraQZ810::CalibrateBBBalance(int bSynchronized) {
  return ForwardAsync(118, [&](CCameraQZ810Sub& s) { return s.CalibrateBBBalance(bSynchronized); });
}

int CCameraQZ810::AveBBPixels(int bSynchronized, tagCAM_AREA_AVE_EX* average) {
  return Read(125, bSynchronized, [&](CCameraQZ810Sub& s) { return s.AveBBPixels(average); }, average);
}

int CCameraQZ810::GetFCSIndicatorValue(int bSynchronized, int32_t* value, int32_t* peak, int32_t* rawValue,
                                       int32_t* rawPeak) {
  return Read(103, bSynchronized, [&](CCameraQZ810Sub& s) {
    long v[4] = {0, 0, 0, 0};
    if (!s.GetFCSIndicatorValue(&v[0], &v[1], &v[2], &v[3])) return 0;
    int32_t* out[4] = {value, peak, rawValue, rawPeak};
    for (int i = 0; i < 4; ++i)
      if (out[i]) *out[i] = static_cast<int32_t>(v[i]);
    return 1;
  }, EachPairGiven(value, peak, rawValue, rawPeak));
}

int CCameraQZ810::ResetFCS(int bSynchronized) {
  return ForwardAsync(106, [&](CCameraQZ810Sub& s) { return s.ResetFCS(bSynchronized); });
}

int CCameraQZ810::StartFCS(int bSynchronized) {
  return ForwardAsync(107, [&](CCameraQZ810Sub& s) { return s.StartFCS(bSynchronized); });
}

int CCameraQZ810::StopFCS(int bSynchronized) {
  return ForwardAsync(108, [&](CCameraQZ810Sub& s) { return s.StopFCS(bSynchronized); });
}

int CCameraQZ810::AveFCSPixels(int bSynchronized, tagCAM_AREA_AVE_EX* average) {
  return Read(109, bSynchronized, [&](CCameraQZ810Sub& s) { return s.AveFCSPixels(average); }, average);
}

int CCameraQZ810::SetIPOrientation(int bSynchronized, tagCAM_IP_ORIENTATION orientation, int32_t angle) {
  if (!CheckStateThenSync(bSynchronized, 126) || !CurrentSub()) return 0;
  std::unique_lock lock(*m_hLVStopMutex);
  // Only a region of interest changes the transfer with the orientation.
  const bool pause = IsLVROIActive() != 0;
  if (pause) PauseLVMovie();
  UpdateSWTrigger(1);
  const int result = OnCurrent([&](CCameraQZ810Sub& s) { return s.SetIPOrientation(orientation, angle); });
  UpdateSWTrigger(1);
  if (pause) RestartLVMovie();
  return result;
}

int CCameraQZ810::SetIPContrastMode(int bSynchronized, tagCAM_IP_CONTRAST_MODE mode) {
  if (!CheckStateThenSync(bSynchronized, 134) || !CurrentSub()) return 0;
  std::unique_lock lock(*m_hLVStopMutex);
  PauseLVMovie();
  UpdateSWTrigger(1);
  const int result = OnCurrent([&](CCameraQZ810Sub& s) { return s.SetIPContrastMode(mode); });
  UpdateSWTrigger(1);
  RestartLVMovie();
  return result;
}

int CCameraQZ810::GetIPOBClamp(int bSynchronized, int32_t* level) {
  return Read(150, bSynchronized, [&](CCameraQZ810Sub& s) {
    long v = 0;
    if (!s.GetIPOBClamp(&v)) return 0;
    if (level) *level = static_cast<int32_t>(v);
    return 1;
  }, level);
}

int CCameraQZ810::GetIPOrientation(int bSynchronized, tagCAM_IP_ORIENTATION* orientation, int32_t* angle) {
  return Forward(127, bSynchronized, [&](CCameraQZ810Sub& s) {
    long a = 0;
    if (!s.GetIPOrientation(orientation, &a)) return 0;
    if (angle) *angle = static_cast<int32_t>(a);
    return 1;
  });
}

int CCameraQZ810::SetIPSharpness(int bSynchronized, tagCAM_IP_SHARPNESS sharpness) {
  return Forward(128, bSynchronized, [&](CCameraQZ810Sub& s) { return s.SetIPSharpness(sharpness); }, true);
}

int CCameraQZ810::GetIPSharpness(int bSynchronized, tagCAM_IP_SHARPNESS* sharpness) {
  return Forward(129, bSynchronized, [&](CCameraQZ810Sub& s) { return s.GetIPSharpness(sharpness); });
}

int CCameraQZ810::SetIPLuminanceLevel(int bSynchronized, const tagCAM_IP_LEVEL_ADJUST_EX* level) {
  if (!CheckStateThenSync(bSynchronized, 132) || !CurrentSub()) return 0;
  std::unique_lock lock(*m_hLVStopMutex);
  const int result = OnCurrent([&](CCameraQZ810Sub& s) { return s.SetIPLuminanceLevel(level); });
  m_bLVSetSizeTick = TickOr1();
  return result;
}

int CCameraQZ810::GetIPLuminanceLevel(int bSynchronized, tagCAM_IP_LEVEL_ADJUST_EX* level) {
  return Forward(133, bSynchronized, [&](CCameraQZ810Sub& s) { return s.GetIPLuminanceLevel(level); });
}

int CCameraQZ810::GetIPContrastMode(int bSynchronized, tagCAM_IP_CONTRAST_MODE* mode) {
  return Forward(135, bSynchronized, [&](CCameraQZ810Sub& s) { return s.GetIPContrastMode(mode); });
}

int CCameraQZ810::SetIPColorSpace(int bSynchronized, tagCAM_IP_COLOR_SPACE_MODE mode) {
  return Forward(181, bSynchronized, [&](CCameraQZ810Sub& s) { return s.SetIPColorSpace(mode); }, true);
}

int CCameraQZ810::GetIPColorSpace(int bSynchronized, tagCAM_IP_COLOR_SPACE_MODE* mode) {
  return Forward(181, bSynchronized, [&](CCameraQZ810Sub& s) { return s.GetIPColorSpace(mode); });
}

int CCameraQZ810::SetIPCustomBWCoefficient(int, double, double, double) {
  SetError(kNotSupported);
  return 0;
}

int CCameraQZ810::GetIPCustomBWCoefficient(int, double*, double*, double*) {
  SetError(kNotSupported);
  return 0;
}

// The development modes: colour sensor only, with raw development; live view
// pauses when the change turns development on or off.
template <class Changes, class Call>
int CCameraQZ810::ChangeDevelopMode(int32_t function, int bSynchronized, Changes changes, Call call) {
  if (!CheckStateThenSync(bSynchronized, function)) return 0;
  if (!RawDevelopAvailable() || m_kColorMode != kCAM_IP_COLOR) {
    SetError(kNotSupported);
    return 0;
  }
  CCameraQZ810Sub* sub = CurrentSub();
  if (!sub) return 0;
  std::unique_lock lock(*m_hLVStopMutex);
  int ah = 0, nr = 0;
  sub->GetDevelopModes(&ah, &nr);
  const bool pause = changes(ah != 0, nr != 0);
  if (pause) PauseLVMovie();
  UpdateSWTrigger(1);
  const int result = OnCurrent(call);
  UpdateSWTrigger(1);
  if (pause) {
    sub->UpdateLVROI();
    RestartLVMovie();
  }
  return result;
}

int CCameraQZ810::SetAntiHalationMode(int bSynchronized, tagCAM_IP_ANTI_HALATION_MODE mode, int32_t asymmetry,
                                      int32_t saturation, int32_t strength) {
  return ChangeDevelopMode(
      209, bSynchronized, [&](bool ah, bool) { return ah != (mode == 1); },
      [&](CCameraQZ810Sub& s) { return s.SetAntiHalationMode(mode, asymmetry, saturation, strength); });
}

int CCameraQZ810::SetDevNoiseReductionMode(int bSynchronized, tagCAM_IP_DEV_NR_MODE mode) {
  return ChangeDevelopMode(
      211, bSynchronized, [&](bool ah, bool nr) { return !ah && nr != (mode != 0); },
      [&](CCameraQZ810Sub& s) { return s.SetDevNoiseReductionMode(mode); });
}

int CCameraQZ810::GetDevelopModes(int* antiHalation, int* devNoiseReduction) {
  CCameraQZ810Sub* sub = CurrentSub();
  if (!sub || m_bRawDevelopAvailable == 0) {
    if (antiHalation) *antiHalation = 0;
    if (devNoiseReduction) *devNoiseReduction = 0;
    return 1;
  }
  return sub->GetDevelopModes(antiHalation, devNoiseReduction);
}

// ---- still settings ----------------------------------------------------------------------------------

int CCameraQZ810::SetSIAImageSizeAndMode(int bSynchronized, int32_t width, int32_t height, tagCAM_SIA_SHIFT_MODE mode) {
  const int result =
      Forward(221, bSynchronized, [&](CCameraQZ810Sub& s) { return s.SetSIAImageSizeAndMode(width, height, mode); });
  if (result) UpdateSWTrigger(0);
  return result;
}

int CCameraQZ810::GetSIAImageSizeAndMode(int bSynchronized, int32_t* width, int32_t* height,
                                         tagCAM_SIA_SHIFT_MODE* mode) {
  return Read(222, bSynchronized, [&](CCameraQZ810Sub& s) {
    long w = 0, h = 0, m = 0;
    s.GetSIAImageSizeAndMode(&w, &h, &m);
    if (width) *width = static_cast<int32_t>(w);
    if (height) *height = static_cast<int32_t>(h);
    if (mode) *mode = static_cast<tagCAM_SIA_SHIFT_MODE>(m);
    return 1;
  }, width, height, mode);
}

int CCameraQZ810::SetSIABinningMode(int bSynchronized, tagCAM_SIA_BINNING_MODE mode) {
  return Forward(61, bSynchronized, [&](CCameraQZ810Sub& s) { return s.SetSIABinningMode(mode); }, true);
}

int CCameraQZ810::GetSIABinningMode(int bSynchronized, tagCAM_SIA_BINNING_MODE* mode) {
  return Read(62, bSynchronized, [&](CCameraQZ810Sub& s) {
    long m = 0;
    if (!s.GetSIABinningMode(&m)) return 0;
    if (mode) *mode = static_cast<tagCAM_SIA_BINNING_MODE>(m);
    return 1;
  }, mode);
}

int CCameraQZ810::SetSIATrimmingRegion(int bSynchronized, const tagCAM_RECTANGLE_EX* region) {
  return Forward(63, bSynchronized, [&](CCameraQZ810Sub& s) { return s.SetSIATrimmingRegion(region); });
}

int CCameraQZ810::GetSIATrimmingRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  return Read(64, bSynchronized, [&](CCameraQZ810Sub& s) { return s.GetSIATrimmingRegion(region, 1); }, region);
}

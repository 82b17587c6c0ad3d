// CCameraQZ630: identity, parts, head power and update by the head's own
// events, image information, and the framed live and still image path.
#include "framegrabber/cameraqz630.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "boardlayer/VirtualCamera.h"
#include "controllers/blackbalancerqz.h"
#include "controllers/coordinatesconverterqz630.h"
#include "controllers/exposurecontrollerqz630.h"
#include "controllers/focusindicatorqz630.h"
#include "controllers/whitebalancerqz630.h"
#include "entry/sdkframe.h"
#include "processing/blockcombine.h"
#include "processing/imageprocesserqz630.h"
#include "processing/pixelcopy.h"
#include "usbcore/cameraqzdio.h"

namespace {

constexpr long kFrameFraming = 8192;  // header and footer of every transfer
constexpr size_t kHeaderBytes = 4096;
constexpr int kPowerPolls = 100;
constexpr int kUpdatePolls = 1000;
constexpr long kMaxUpdatePacket = 32768;

enum : int32_t {
  kInstUpdateModeEnter = 33,
  kInstUpdateModeLeave = 35,
  kInstInit = 37,
  kInstPowerOn = 39,
  kInstPowerOff = 41,
  kInstLinkAck = 51,
  kPrmUpdateEnd = 123,
  kPrmBehavior = 133,
  kPrmCpuAddress = 135,
  kPrmCpuData = 136,
};

struct LiveTransfer {
  int32_t type;
  long width, lines;
};
constexpr LiveTransfer kLive[] = {{1, 340, 256},  {2, 680, 512},  {3, 1360, 1024}, {14, 170, 256}, {24, 170, 256},
                                  {15, 340, 512}, {25, 340, 512}, {16, 680, 1024}, {26, 680, 1024}, {18, 85, 256},
                                  {19, 170, 512}, {20, 340, 1024}};
constexpr LiveTransfer kStillShift[] = {{4, 690, 1548}, {5, 1380, 774},  {21, 173, 1548},
                                        {22, 345, 3096}, {27, 345, 1548}, {28, 690, 1548}};

bool isMono(long mode) { return mode == 1 || mode == 5; }

}  // namespace

CCameraQZ630::CCameraQZ630(uint32_t dmaTransferBufferSize) : CCameraQZ620(dmaTransferBufferSize) {
  m_pFrameImageInfo = &m_kImageInfo;
  m_pLVInformation = m_abyLVInformation;
  m_pRecInformation = m_abyRecInformation;
}

CCameraQZ630::~CCameraQZ630() = default;

// ---- identity and parts ---------------------------------------------------------------------

void CCameraQZ630::GetTypeID(char* text, long size) {
  if (!text || size <= 0) return;
  std::strncpy(text, "CCameraQZ630", static_cast<size_t>(size - 1));
  text[size - 1] = '\0';
}

int CCameraQZ630::GetCameraNameFromID(const char* boardId, char* name, long size) {
  // The head's identifier and the two texts the simulated board reports for it.
  static const char* const kIds[] = {"QZH630", "QZA630", "QZB630"};
  return NameFromHeadId(boardId, kIds, "QZ630:", name, size);
}

int CCameraQZ630::CreateCameraCommonParts() {
  m_pvErrorBoard630[0] = m_pCCameraDriver;
  m_pCCoordinatesConverter = new (std::nothrow) CCoordinatesConverterQZ630;
  m_pCErrorConverter = new (std::nothrow) CErrorConverterQZ(m_pvErrorBoard630, &CCameraQZ::BoardCameraErrorReader);
  return m_pCCoordinatesConverter && m_pCErrorConverter ? 1 : 0;
}

int CCameraQZ630::CreateCameraParts() {
  m_apvParts630[kPartBoard] = m_pCCameraDriver;
  m_apvParts630[kPartConverter] = m_pCCoordinatesConverter;
  m_apvParts630[kPartErrorConverter] = m_pCErrorConverter;
  m_pCExposureController = new (std::nothrow) CExposureControllerQZ630(m_apvParts630, &m_kImageInfo);
  m_pCFocusIndicator = new (std::nothrow) CFocusIndicatorQZ630(m_apvParts630, &m_kImageInfo);
  m_pCWhiteBalancer = new (std::nothrow) CWhiteBalancerQZ630(m_apvParts630, &m_kImageInfo, 3);
  m_pCBlackBalancer = new (std::nothrow) CBlackBalancerQZ(m_apvParts630, 3);
  m_pCImageProcesser = new (std::nothrow) CImageProcesserQZ630(m_apvParts630);
  return m_pCExposureController && m_pCFocusIndicator && m_pCWhiteBalancer && m_pCBlackBalancer &&
                 m_pCImageProcesser
             ? 1
             : 0;
}

int CCameraQZ630::InitDefaultColorSpace() {
  if (!m_pCImageProcesser) {
    SetError(kCAM_API_INTERNAL_ERROR);
    return 0;
  }
  if (m_pCImageProcesser->SetColorSpace(static_cast<tagCAM_IP_COLOR_SPACE_MODE>(0))) return 1;
  CopyPartError(m_pCImageProcesser);
  return 0;
}

long CCameraQZ630::SetCallbackConditions() {
  OutputDebugLogA("NOTICE_FROM_LOCAL(ADINT5), READ_DATA_COMPLETEメッセージ通知有効前\n");
  long sum = m_pCCameraDriver->SetCallbackCondition(MAL_PERMIT_DENY, MM_CAMERA_NOTIFY, 0, 0);
  sum += m_pCCameraDriver->SetCallbackCondition(MAL_PERMIT_DENY, MM_READDATA_COMPLETE, 0, 0);
  sum += m_pCCameraDriver->SetCallbackCondition(MAL_PERMIT_DENY, MM_CAMERA_NOTIFY2, 0, 0);
  OutputDebugLogA("NOTICE_FROM_LOCAL(ADINT5), READ_DATA_COMPLETEメッセージ通知有効後\n");
  return sum;
}

void CCameraQZ630::CompleteAsynchronous() {
  if (m_pCCameraDriver) m_pCCameraDriver->CompleteAsynchronous();
}

int CCameraQZ630::EstEventFunc(int32_t, int64_t event, void*) {
  switch (event) {
    case CAM_UPDATE_MODE_CHANGE_COMPLETE:
      OutputDebugLogA("QZ630 m_bUpdateModeChangeCallBack\n");
      m_bUpdateModeChangeCallBack = 1;
      return 1;
    case CAM_UPDATE_MODE_CLEAR_COMPLETE:
      OutputDebugLogA("QZ630 m_bUpdateModeClearCallBack\n");
      m_bUpdateModeClearCallBack = 1;
      return 1;
    case CAM_QZ630_CAMERAHEAD_POWER_ON_COMPLETE:
      OutputDebugLogA("QZ630 m_bCameraHeadPowerOnCallBack\n");
      m_bCameraHeadPowerOnCallBack = 1;
      return 1;
    case CAM_QZ630_CAMERAHEAD_POWER_OFF_COMPLETE:
      OutputDebugLogA("QZ630 m_bCameraHeadPowerOffCallBack\n");
      m_bCameraHeadPowerOffCallBack = 1;
      return 1;
    case CAM_LNK_FRAME_RECEIVE_READY: {
      OutputDebugLogA("QZ630 CAM_LNK_FRAME_RECEIVE_READY\n");
      CompleteAsynchronous();
      if (!m_pCCameraDriver) return 1;
      if (tagMALRESULT r = InstructHead(static_cast<tagE_INSID>(kInstLinkAck)); r != MAL_OK) {
        ConvertCameraBoardFuncError(r);
        return 0;
      }
      return 1;
    }
    default:
      return 1;
  }
}

// ---- camera control -------------------------------------------------------------------------

bool CCameraQZ630::SwitchHeadPower(bool on) {
  std::atomic<int32_t>& flag = on ? m_bCameraHeadPowerOnCallBack : m_bCameraHeadPowerOffCallBack;
  flag = 0;  // only this switch's event counts
  if (tagMALRESULT r = InstructHead(static_cast<tagE_INSID>(on ? kInstPowerOn : kInstPowerOff));
      r != MAL_OK) {
    ConvertCameraBoardFuncError(r);
    return false;
  }
  if (!WaitFlag(flag, kPowerPolls)) {
    SetError(static_cast<tagCAM_ERROR>(125));
    return false;
  }
  flag = 0;
  m_lPowerState = on ? kCAM_POWER_ON : kCAM_POWER_OFF;
  return true;
}

int CCameraQZ630::InitCamera(int bSynchronized, void* param) {
  if (!CheckAsyncCallbackState(bSynchronized, ID_FNC_INITCAMERA)) return 0;
  const auto value = reinterpret_cast<intptr_t>(param);
  if (value < 0 || value > 1) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  m_lInitializeParam = value;
  if (!m_pCCameraDriver) return 0;
  if (m_lCurrentState == ID_CAMSTT_CAMPOWEROFF) {
    if (!CheckFPGAConfigured()) return 0;
    uint16_t word = 0;
    if (tagMALRESULT r = ReadStatusWord(&word); r != MAL_OK) {
      ConvertCameraBoardFuncError(r);
      return 0;
    }
    if ((word & kStatusHeadMask) != kStatusHeadUsable) {
      SetError(static_cast<tagCAM_ERROR>(125));
      return 0;
    }
    if (!(word & kStatusConnected)) {
      SetError(static_cast<tagCAM_ERROR>(113));
      return 0;
    }
    if (!CheckPrePowerOn(word) || !SwitchHeadPower(true)) return 0;
    if (tagMALRESULT r = ReadStatusWord(&word); r != MAL_OK) {
      ConvertCameraBoardFuncError(r);
      return 0;
    }
    if (!CheckInit(word)) return 0;
  }
  if (!PreInit()) return 0;
  const uint32_t timeout = m_dwTimeout;
  if (!StartTimeOutDetection(timeout, &CCameraQZ::PreMmTimerProcForInitCameraTimeOut, &m_nInitTimerId)) {
    SetError(kCAM_WINAPI_CANNOT_START_TIMEOUT_TIMER);
    return 0;
  }
  const int32_t previous = m_lCurrentState.exchange(ID_CAMSTT_CAMINIT);
  if (tagMALRESULT r = InstructHead(static_cast<tagE_INSID>(kInstInit)); r != MAL_OK) {
    m_lCurrentState = previous;
    StopTimeOutDetection(m_nInitTimerId.exchange(0), timeout);
    ConvertCameraBoardFuncError(r);
    return 0;
  }
  return 1;
}

int CCameraQZ630::DeleteCamera(int bSynchronized) {
  if (bSynchronized == 0) {
    SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
    return 0;
  }
  if (InsideOwnCallback() || !GetFuncEnable(ID_FNC_DELETECAMERA, m_lCurrentState)) {
    SetError(kCAM_API_CALLED_IN_INVALID_STATE);
    return 0;
  }
  // A head that answers nothing cannot be switched off: its board is released
  // as it is, also when the switch-off is what finds it silent.
  if (m_lCurrentState != ID_CAMSTT_CAMPOWEROFF && m_pCCameraDriver && !m_bHeadLost) {
    if ((!CheckFPGAConfigured() || !SwitchHeadPower(false)) && !m_bHeadLost) return 0;
  }
  Exit();
  return 1;
}

int CCameraQZ630::SetPowerState(int bSynchronized, tagCAM_POWER_STATE state) {
  if (!CheckSyncThenState(bSynchronized, ID_FNC_SETPOWERSTATE)) return 0;
  if (state != kCAM_POWER_ON && state != kCAM_POWER_OFF) {
    SetError(static_cast<tagCAM_ERROR>(20));
    return 0;
  }
  if (state == m_lPowerState) {
    SetError(static_cast<tagCAM_ERROR>(21));
    return 0;
  }
  if (!m_pCCameraDriver) return 1;
  if (!CheckFPGAConfigured() || !SwitchHeadPower(state == kCAM_POWER_ON)) return 0;
  m_lCurrentState = state == kCAM_POWER_ON ? ID_CAMSTT_CAMNONINIT : ID_CAMSTT_CAMPOWEROFF;
  return 1;
}

int CCameraQZ630::SetIPLuminanceLevel(int bSynchronized, const tagCAM_IP_LEVEL_ADJUST_EX* level) {
  if (!CheckState(132)) return 0;
  if (!m_pCImageProcesser) {
    SetError(kCAM_API_INTERNAL_ERROR);
    return 0;
  }
  std::lock_guard lock(*m_hLVStopMutex);
  const int result = m_pCImageProcesser->SetLuminanceLevel(bSynchronized, level);
  if (!result) CopyPartError(m_pCImageProcesser);
  m_bLVSetSizeTick = TickOr1();
  return result;
}

int CCameraQZ630::SetBehaviorMode(int bSynchronized, tagCAM_EST_BEHAVIOR_MODE mode, uint32_t value) {
  if (!bSynchronized) {
    SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
    return 0;
  }
  if (mode < 0 || mode > 10) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  const bool carries = mode == 5 || mode == 6 || mode == 7 || mode == 9;
  uint16_t words[2] = {static_cast<uint16_t>(mode == 10 ? 256 : mode),
                       static_cast<uint16_t>(carries ? value & 0xFFFF : 0)};
  if (!m_pCCameraDriver) return 1;
  if (tagMALRESULT r = WriteHeadParam(static_cast<tagE_PRMID>(kPrmBehavior), words, 4);
      r != MAL_OK) {
    ConvertCameraBoardFuncError(r);
    OutputDebugLogA("テストパスが設定できない!\n");
    return 0;
  }
  return 1;
}

// ---- image information ----------------------------------------------------------------------

int CCameraQZ630::GetImageInformation(int bSynchronized, CAM_IMAGE_INFO* info) {
  if (!CheckSyncThenState(bSynchronized, 186)) return 0;
  if (!info) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  std::memcpy(info, &m_kImageInfo, sizeof m_kImageInfo);
  return 1;
}

int CCameraQZ630::GetSIAImageInformation(int bSynchronized, CAM_SIA_IMAGE_INFO* info) {
  if (!CheckSyncThenState(bSynchronized, 187)) return 0;
  const CAM_IMAGE_INFO& i = m_kImageInfo;
  if (i.HEADID != 0x48454144u || i.ST != 1) {
    SetError(kCAM_API_CALLED_IN_INVALID_STATE);
    return 0;
  }
  if (!info) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  std::memset(info, 0, sizeof *info);
  info->width = i.SIAW;
  info->height = i.SIAH;
  info->binning = i.BINMD >= 1 && i.BINMD <= 3 ? i.BINMD : 0;
  info->colorMode = i.COL == 1 || i.COL == 4 || i.COL == 5 ? i.COL : 0;
  info->orientation = i.DIR >= 1 && i.DIR <= 3 ? i.DIR : 0;
  info->bytesPerChannel = i.BIT == 1 ? 2 : 1;
  info->exposure.numerator = i.MEEXP1;
  info->exposure.denominator = i.MEEXP2;
  info->colorSpace = i.CS == 1 ? 1 : 0;
  return 1;
}

// ---- update and CPU memory ------------------------------------------------------------------

int CCameraQZ630::Update(int bSynchronized, tagCAM_EST_UPDATE_DATA* data) {
  // The QZ620's checks, with the head's own update mode instead of the status
  // bit; the flag of an earlier update does not count for this one.
  uint16_t status = 0;
  if (!CheckUpdateRequest(bSynchronized, data, &status)) return 0;
  m_bUpdateModeChangeCallBack = 0;
  if (m_pCCameraDriver) {
    if (tagMALRESULT r = InstructHead(static_cast<tagE_INSID>(kInstUpdateModeEnter));
        r != MAL_OK) {
      ConvertCameraBoardFuncError(r);
      m_eUpdateStep = 0;
      return 0;
    }
  }
  OutputDebugLogA("更新用データをコピーする\n");
  if (!m_pCCameraDriver || WaitFlag(m_bUpdateModeChangeCallBack, kUpdatePolls)) return 1;
  OutputDebugLogA("アップデートモードへ移行できないとき!\n");
  return 0;
}

int CCameraQZ630::UpdateWritePacket(long first, long last) {
  const long size = static_cast<uint16_t>(last - first + 1);
  if (last - first + 1 > kMaxUpdatePacket) return 0;
  return CCameraQZ620::UpdateWritePacket(first, first + size - 1);
}

long CCameraQZ630::UpdateAllPacketEnd() {
  OutputDebugLogA("QZ630 UpdateAllPacketEnd\n");
  if (!m_pCCameraDriver) return MAL_OK;
  uint16_t one = 1;
  return WriteHeadParam(static_cast<tagE_PRMID>(kPrmUpdateEnd), &one, 2);
}

int CCameraQZ630::UpdateEnd() {
  if (!m_pCCameraDriver) return 0;
  m_bUpdateModeClearCallBack = 0;
  if (tagMALRESULT r = InstructHead(static_cast<tagE_INSID>(kInstUpdateModeLeave)); r != MAL_OK) {
    ConvertCameraBoardFuncError(r);
    return 0;
  }
  return WaitFlag(m_bUpdateModeClearCallBack, kUpdatePolls) ? 1 : 0;
}

int CCameraQZ630::GetFWCPUMemoryData(int bSynchronized, uint32_t address, uint32_t count, uint8_t* data) {
  if (!CheckSyncThenState(bSynchronized, 171)) return 0;
  if (!data) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  if (!m_pCCameraDriver) return 1;
  for (uint32_t i = 0; i < count; i += 2) {
    const uint32_t at = address + i;
    uint16_t where[2] = {static_cast<uint16_t>(at & 0xFFFF), static_cast<uint16_t>(at >> 16)};
    if (tagMALRESULT r = WriteHeadParam(static_cast<tagE_PRMID>(kPrmCpuAddress), where, 4);
        r != MAL_OK) {
      ConvertCameraBoardFuncError(r);
      OutputDebugLogA("CPU ROMアドレスが設定できない!\n");
      return 0;
    }
    uint16_t word = 0;
    long size = 2;
    if (tagMALRESULT r = ReadHeadParam(static_cast<tagE_PRMID>(kPrmCpuData), &word, &size);
        r != MAL_OK) {
      ConvertCameraBoardFuncError(r);
      OutputDebugLogFormatA("FLASH CPU ROMデータが読み出せない!: %d\n", static_cast<int>(r));
      return 0;
    }
    if (i + 2 > count)
      data[i] = static_cast<uint8_t>(word & 0xFF);
    else
      std::memcpy(data + i, &word, 2);
    OutputDebugLogFormatA("CPU 0x%0X:0x%0X\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(data + i)), word);
  }
  return 1;
}

// ---- transfer geometry ----------------------------------------------------------------------

void CCameraQZ630::GetLvTransData(tagE_IMAGETYPE type, long* width, long* lines, long* packet, long* count) {
  for (const LiveTransfer& t : kLive) {
    if (t.type != type) continue;
    *width = t.width;
    *lines = t.lines;
    break;
  }
  *packet = *width * *lines * 4 + kFrameFraming;
  *count = 1;
}

void CCameraQZ630::GetSIATransData(tagE_IMAGETYPE type, long* width, long* lines, long* packet, long* count) {
  GetTransData(type, width, lines, packet, count);
  for (const LiveTransfer& t : kStillShift) {
    if (t.type != type) continue;
    *width = t.width;
    *lines = t.lines;
    *packet = t.width * t.lines * 4;
    break;
  }
  *packet += kFrameFraming;
}

long CCameraQZ630::GetSIATransSizeXPixel(tagE_IMAGETYPE type) {
  if (type == 21) return 690;
  return GetSIATransSizeX(type) * GetPixelsPerTransUnit(type);
}

int CCameraQZ630::GetSIAImageSizeAcceptable(long, tagCAM_SIA_IMAGE_SIZE size, long* width, long* height) {
  static constexpr long kSizes[][2] = {{340, 256},   {680, 512},   {1360, 1024}, {2070, 1548},
                                       {4140, 3096}, {2070, 1548}, {4140, 3096}};
  if (size < 0 || size > 6) return 0;
  if (width) *width = kSizes[size][0];
  if (height) *height = kSizes[size][1];
  return 1;
}

int CCameraQZ630::SelectLVImageTypeID(tagE_IMAGETYPE* type) {
  // The QZ630 sends colour frames in YUV mode too.
  const tagCAM_IP_COLOR_MODE mode = m_kColorMode;
  if (mode != kCAM_IP_YUV) return CCameraQZ620::SelectLVImageTypeID(type);
  m_kColorMode = kCAM_IP_COLOR;
  const int result = CCameraQZ620::SelectLVImageTypeID(type);
  m_kColorMode = mode;
  return result;
}

int CCameraQZ630::SelectSIAShiftImageTypeID(tagE_IMAGETYPE* type) {
  const tagCAM_SIA_IMAGE_SIZE size = m_lSIAImageSize;
  if (size == 5 || size == 6) m_lSIAImageSize = static_cast<tagCAM_SIA_IMAGE_SIZE>(size - 2);
  const int result = CCameraQZ620::SelectSIAShiftImageTypeID(type);
  m_lSIAImageSize = size;
  return result;
}

int CCameraQZ630::DecodeLVImageData(void* data, long width, long height) {
  if (m_kColorMode == kCAM_IP_YUV) return 1;
  return CCameraQZ620::DecodeLVImageData(data, width, height);
}

long CCameraQZ630::GetImageExpansionRate() { return isMono(m_kColorMode) && m_lLVBytesAChannel == 1 ? 4 : 1; }

uint8_t* CCameraQZ630::ArmOtherHalf(long* board) {
  uint8_t* base = m_pvDMATransBuf.get();
  // The frame lies where its read was armed, which a size change since then
  // does not move; the next read goes to the half of the buffer the frame is
  // not in (each half holds the largest frame), so it never overwrites it.
  uint8_t* frame = m_pLVLastRead.load();
  if (!frame) frame = base;
  uint8_t* upper = base + m_dwDMATransBufSize / 2;
  uint8_t* next = frame < upper ? upper : base;
  if (m_pCCameraDriver) {
    *board += InstructHead(static_cast<tagE_INSID>(ID_CAMINST_LV_COMP_TRANS));
    void* out = nullptr;
    *board += m_pCCameraDriver->ReadData(next, &out, 0);
    OutputDebugLogFormatA("READ_DATA Adr:%lX\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(next)));
    *board += m_pCCameraDriver->StartScan(static_cast<tagMAL_STARTSTOPMODES>(0));
    ++m_dwScanCount;
    OutputDebugLogA("START_SCAN\n");
    m_pLVLastRead = next;
  }
  m_lDMABufferHalf = next == base ? 1 : 0;
  return frame;
}

long CCameraQZ630::PossessContinuativeLV(long sum) {
  const tagE_IMAGETYPE type = m_kLVImageType;
  const size_t half = static_cast<size_t>(GetImageExpansionRate()) * static_cast<size_t>(GetLvPacketSize(type));
  if (!m_pvDMATransBuf || 2 * half > m_dwDMATransBufSize) return 1;
  long board = 0;
  uint8_t* frame = ArmOtherHalf(&board);
  if (!CopyLVImageData(frame)) return 1;
  return sum + board;
}

long CCameraQZ630::PossessPassContinuativeLV(long sum) {
  // A frame passed over arms its next read by the same halves as a copied
  // one: the packet-sized step of the divided transfers would put the next
  // frame across the half the frame after it is copied from.
  if (GetLvTotalTransNum(m_kLVImageType) != 1 || !m_pCCameraDriver || !m_pvDMATransBuf)
    return CCameraQZ620::PossessPassContinuativeLV(sum);
  long board = 0;
  ArmOtherHalf(&board);
  return sum + board;
}

int CCameraQZ630::CopyLVImageData(void* frame) {
  if (!frame) return 0;
  const tagE_IMAGETYPE type = m_kLVImageType;
  size_t frameBytes = static_cast<size_t>(GetLvPacketSize(type));
  if (uint8_t* base = m_pvDMATransBuf.get(); base && frame >= base && frame < base + m_dwDMATransBufSize)
    frameBytes = std::min(frameBytes, static_cast<size_t>(base + m_dwDMATransBufSize - static_cast<uint8_t*>(frame)));
  CImageInfo reader;
  reader.OutputDumpLog(frame, frameBytes);
  reader.OutputTextLog(frame, frameBytes);
  CAM_IMAGE_INFO info{};
  uint32_t flags = 0;
  if (!reader.ParseImageInfo(frame, frameBytes, &info, &flags)) {
    OutputDebugLogA("CopyLVImageData : 画像情報取得失敗\n");
    // A sound frame of the size in force before a change: dropped like any
    // frame that disagrees with the settings.
    if (flags == CImageInfo::kFlagSize) {
      m_bLVFrameDropped = 1;
      return 1;
    }
    return 0;
  }
  if (info.MC) {
    OutputDebugLogA("CopyLVImageData : MCビットONn");
    m_bLVFrameDropped = 1;
    return 1;
  }
  const long mode = m_kColorMode;
  if (info.COL != mode && mode != kCAM_IP_YUV && info.COL != 0) {
    OutputDebugLogA("CopyLVImageData : カラー情報不一致\n");
    m_bLVFrameDropped = 1;
    return 1;
  }
  const long binning = m_kLVBinningMode;
  if (info.BINMD != binning) {
    OutputDebugLogA("CopyLVImageData : ビニングモード不一致\n");
    m_bLVFrameDropped = 1;
    return 1;
  }
  long w = 0, h = 0;
  if (binning == 1) {
    w = 680, h = 512;
  } else if (binning == 2) {
    w = 340, h = 256;
  } else if (binning == 0) {
    if (m_lLVImageWidth == 680)
      w = 680, h = 512;
    else if (m_lLVImageWidth == 1360)
      w = m_lLVZoomValue != ZOOM_RATE_1 ? 680 : 1360, h = m_lLVZoomValue != ZOOM_RATE_1 ? 512 : 1024;
    else
      return 0;
  } else {
    OutputDebugLogA("CopyLVImageData : 未サポートのビニングモード\n");
    return 0;
  }
  if (info.SZW != w || info.SZH != h) {
    OutputDebugLogA("CopyLVImageData : 画像サイズ不一致\n");
    m_bLVFrameDropped = 1;
    return 1;
  }
  tagCAM_IP_ORIENTATION orientation{};
  long angle = 0;
  if (m_pCImageProcesser) m_pCImageProcesser->GetOrientation(1, &orientation, &angle);
  info.DIR = static_cast<uint8_t>(orientation);
  info.SIAW = static_cast<uint16_t>(m_lLVDestWidth);
  info.SIAH = static_cast<uint16_t>(m_lLVDestHeight);
  m_kImageInfo = info;
  if (CImageInfo::GetBytePerPixel(info.COL, info.BIT) == 0) {
    OutputDebugLogA("CopyLVImageData : ピクセルのバイト数 不当\n");
    return 0;
  }
  auto* pixels = static_cast<uint8_t*>(frame) + kHeaderBytes;
  long sw = info.SZW, sh = info.SZH;
  DecodeLVImageData(pixels, sw, sh);
  const void* src = pixels;
  if (IsSoftZoom(m_lLVZoomValue) && m_pvClipBuf) {
    SoftZoom(m_lLVZoomValue, m_pvClipBuf.get(), pixels, &sw, &sh, m_lLVSoftZoomX, m_lLVSoftZoomY);
    src = m_pvClipBuf.get();
  }
  uint8_t* dst = m_pbyLVBuffer;
  const long dw = m_lLVDestWidth, dh = m_lLVDestHeight;
  if (!dst || dw <= 0 || dh <= 0) return 0;
  const int32_t code = OrientationCopyCode(orientation);
  const auto i32 = [](long v) { return static_cast<int32_t>(v); };
  if (m_lLVBytesAChannel == 1) {
    pixroutines::MMX32to32StretchBlt(dst, i32(dw), i32(dh), src, i32(sw), i32(sh), code);
  } else if (isMono(info.COL)) {
    pixroutines::MMX16to16StretchBlt(dst, i32(dw), i32(dh), src, i32(sw), i32(sh), code);
  } else {
    // One work frame kept per camera: 1360 x 1024 pixels of 4 bytes.
    m_vLV48Work.resize(size_t{1360} * 1024);
    if (static_cast<size_t>(dw) * static_cast<size_t>(dh) > m_vLV48Work.size()) return 0;
    pixroutines::MMX32to32StretchBlt(m_vLV48Work.data(), i32(dw), i32(dh), src, i32(sw), i32(sh), code);
    pixroutines::CombineBlock32ToRGB48(dst, i32(dw), 0, 0, m_vLV48Work.data(), i32(dw), 0, 0, i32(dw), i32(dh), 1,
                                       i32(m_lLVShiftBitsFor16), 1);
  }
  return 1;
}

int CCameraQZ630::CopySIAImageData(tagE_IMAGETYPE type) {
  if (CImageInfo::GetBytePerPixel(m_kImageInfo.COL, m_kImageInfo.BIT) == 0) {
    OutputDebugLogA("CopySIAImageData : ピクセルサイズ不当\n");
    return 0;
  }
  const long d = m_lSIAShiftIndex;
  if (d < 1 || d > 15) {
    OutputDebugLogA("CopySIAImageData : 分割数不当\n");
    return 0;
  }
  const long w = GetSIATransSizeXPixel(type), h = GetSIATransSizeYPixel(type);
  const long appW = m_lSIAAppWidth, appH = m_lSIAAppHeight;
  if (!m_pvDMATransBuf || !m_pvSIAAppBuf || w <= 0 || h <= 0 || appW <= 0 || appH <= 0) return 0;
  const uint8_t* src = m_pvDMATransBuf.get() + kHeaderBytes;
  const auto i32 = [](long v) { return static_cast<int32_t>(v); };
  if (m_kSIACCDImageType != 0) {
    const long q = h * (d - 1) / appH, r = h * (d - 1) % appH;
    if (q * w + w > appW || r + h > appH) return 0;
    pixroutines::CopyBlockRaw12(m_pvSIAAppBuf, i32(q * w), i32(r), i32(appW), src, i32(w), i32(h));
    return 1;
  }
  long sensorW = appW, sensorH = appH;
  GetSIAImageSizeAcceptable(0, GetSIAImageSizeID(appW, appH), &sensorW, &sensorH);
  long op = 1, factor = 1;
  DetermineMMXOperationForSIACopy(&op, &factor, m_kSIAAccumulateMode, m_lSIAAccumulateTimes, m_kSIAPreCaptureMode,
                                  m_lSIABytesAChannel);
  const bool cut = m_bSIATrimming || (appW == 4080 && appH == 3072) || (appW == 2040 && appH == 1536);
  long dstX = 0, dstY = 0, srcX = 0, srcY = 0, blockW = w, blockH = h, dstRow = appW, dstRows = appH;
  if (cut) {
    if (!m_pCCoordinatesConverter || sensorH <= 0) return 0;
    const long q = h * (d - 1) / sensorH, r = h * (d - 1) % sensorH;
    tagCAM_RECTANGLE_EX region{};
    if (m_bSIATrimming) {
      if (m_kSIAPreCaptureMode == 1 && m_bSIAPixelShift == 1)
        m_pCCoordinatesConverter->ConvertTrimmingRegionForPreCaptureImage(&m_stSIATrimmingRegion, &region);
      else
        m_pCCoordinatesConverter->ConvertTrimmingRegion(&m_stSIATrimmingRegion, &region, 0);
    } else {
      // The application size cut out of the middle of the larger sensor image.
      const long left = (sensorW - appW) / 2, top = (sensorH - appH) / 2;
      region = tagCAM_RECTANGLE_EX{i32(left), i32(top), i32(left + appW - 1), i32(top + appH - 1)};
    }
    const tagCAM_RECTANGLE_EX block{i32(q * w), i32(r), i32(q * w + w - 1), i32(r + h - 1)};
    if (!DetermineCopyRegionForTrimming(&region, &block, &srcX, &srcY, &blockW, &blockH)) return 0;
    dstRow = std::abs(region.right - region.left) + 1;
    dstRows = std::abs(region.bottom - region.top) + 1;
    DetermineCopyPositionForTrimming(d, blockW, blockH, dstRow, dstRows, &dstX, &dstY);
  } else {
    dstX = w * (h * (d - 1) / appH);
    dstY = h * (d - 1) % appH;
  }
  if (dstX + blockW > dstRow || dstY + blockH > dstRows) return 0;
  const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
  std::vector<uint32_t> expanded;
  const void* blockSrc = src;
  if (m_lSIABytesAChannel == 1) {
    if (type == 20 || type == 21 || type == 22) {
      expanded.resize(pixels);
      pixroutines::ExpandMono8ToBGR32(expanded.data(), src, i32(w), i32(h));
      blockSrc = expanded.data();
    }
    pixroutines::CombineBlockBGR32ToBGR24(m_pvSIAAppBuf, i32(dstRow), i32(dstX), i32(dstY), blockSrc, i32(w),
                                          i32(srcX), i32(srcY), i32(blockW), i32(blockH), i32(op), i32(factor));
    return 1;
  }
  if (type == 26 || type == 27 || type == 28) {
    expanded.resize(pixels);
    const auto* samples = reinterpret_cast<const uint16_t*>(src);
    for (size_t i = 0; i < pixels; ++i) expanded[i] = samples[i] * 0x100401u;
    blockSrc = expanded.data();
  } else {
    uint32_t data[2] = {};
    std::memcpy(data, src, sizeof data);
    OutputDebugLogFormatA(
        "静止画48BIT :lDstWidth = %d\nlDstHeight = %d\nlSrcWidth = %d\nlSrcHeight = %d\nData1 = %08X\nData2 = "
        "%08X\nlDstX = %d\nlDstY = %d\nlSrcX = %d\nlSrcY = %d\nlCopyWidth = %d\nlCopyHeight = %d\nlMode = "
        "%d\nlTimes = %d\n",
        i32(dstRow), i32(dstRows), i32(w), i32(h), data[0], data[1], i32(dstX), i32(dstY), i32(srcX), i32(srcY),
        i32(blockW), i32(blockH), i32(op), i32(factor));
  }
  pixroutines::CombineBlock32ToRGB48(m_pvSIAAppBuf, i32(dstRow), i32(dstX), i32(dstY), blockSrc, i32(w), i32(srcX),
                                     i32(srcY), i32(blockW), i32(blockH), i32(op), i32(m_lSIAShiftBitsFor16),
                                     i32(factor));
  return 1;
}

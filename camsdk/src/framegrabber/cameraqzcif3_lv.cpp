// CCameraQZCIF3: live view of the CIF3 heads: the transfer set-up, start,
// continue, restart and stop, and each frame from its header through the copy
// into the application's buffer.
#include <algorithm>
#include <cstring>

#include "boardlayer/VirtualCamera.h"
#include "entry/sdkframe.h"
#include "framegrabber/cameraqzcif3.h"
#include "processing/blockcombine.h"
#include "processing/pixelcopy.h"
#include "processing/rawprocmgr.h"
#include "qelpixbase/qelpixbase.h"

namespace {

constexpr tagCAM_ERROR kHeaderError = static_cast<tagCAM_ERROR>(177);
// The first bytes of a frame's header and trailer, as the heads write them.
constexpr uint8_t kHeaderMark[4] = {'D', 'A', 'E', 'H'};
constexpr uint8_t kTrailerMark[4] = {'T', 'O', 'O', 'F'};

void putU16(uint8_t* frame, size_t offset, uint32_t value) {
  const auto v = static_cast<uint16_t>(value);
  std::memcpy(frame + offset, &v, 2);
}

void putU32(uint8_t* block, size_t offset, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) block[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

void putU64(uint8_t* block, size_t offset, uint64_t value) {
  for (size_t i = 0; i < 8; ++i) block[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// R, the larger green and B of a measurement's four averages.
void putAverages(uint8_t* block, size_t offset, const uint32_t (&average)[4]) {
  putU32(block, offset, average[0]);
  putU32(block, offset + 4, std::max(average[1], average[2]));
  putU32(block, offset + 8, average[3]);
}

// X, Y, W, H as X, Y, X + W, Y + H.
void putWindow(uint8_t* block, size_t offset, const uint16_t (&window)[4]) {
  putU32(block, offset, window[0]);
  putU32(block, offset + 4, window[1]);
  putU32(block, offset + 8, static_cast<uint32_t>(window[0]) + window[2]);
  putU32(block, offset + 12, static_cast<uint32_t>(window[1]) + window[3]);
}

void putSums(uint8_t* block, size_t offset, const uint64_t (&sums)[4]) {
  for (size_t i = 0; i < 4; ++i) putU64(block, offset + 8 * i, sums[i]);
}

// The focus sum per site at the focus scale (128 = 1.0), rounded half up.
uint32_t FocusValue(const CAM_IMAGE_INFO_CIF3& info) {
  const unsigned __int128 sites = static_cast<unsigned __int128>(info.focusWindow[2]) * info.focusWindow[3];
  if (sites == 0) return 0;
  const unsigned __int128 denominator = sites * 128;
  const unsigned __int128 value =
      (static_cast<unsigned __int128>(info.focusSum) * info.focusScale * 2 + denominator) / (2 * denominator);
  return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}

// The entries both blocks take from the record alike.
void putRecordHead(uint8_t* block, const CAM_IMAGE_INFO_CIF3& info) {
  putU32(block, 0, info.width);
  putU32(block, 4, info.height);
  putU32(block, 24, info.MEEXP1);
  putU32(block, 28, info.MEEXP2);
  putAverages(block, 32, info.aeAverage);
  putWindow(block, 44, info.aeWindow);
  putWindow(block, 72, info.wbWindow);
  putWindow(block, 92, info.focusWindow);
  putU32(block, 116, info.formatByte);
}

}  // namespace

// ---- information blocks -------------------------------------------------------------------------

void CCameraQZCIF3::WriteLvInformationFromRecord(uint8_t* block) const {
  const CAM_IMAGE_INFO_CIF3& info = m_kLvImageInfo;
  putRecordHead(block, info);
  putAverages(block, 60, info.wbAverage);
  putU32(block, 88, FocusValue(info));
  putU32(block, 108, info.statusWord);
  putU32(block, 120, info.headerWord);
  for (size_t i = 0; i < 256; ++i) putU32(block, 124 + 4 * i, info.tableD[i]);
  putAverages(block, 1148, info.block3Average);
  putWindow(block, 1160, info.block3Window);
  putSums(block, 1176, info.aeSum);
  putSums(block, 1208, info.wbSum);
  putSums(block, 1240, info.block3Sum);
}

void CCameraQZCIF3::WriteRecInformationFromRecord(uint8_t* block) const { putRecordHead(block, m_kLvImageInfo); }

// ---- transfer geometry -----------------------------------------------------------------------

void CCameraQZCIF3::GetLvTransData(tagE_IMAGETYPE, long*, long*, long*, long*) {}
void CCameraQZCIF3::GetSIATransData(tagE_IMAGETYPE, long*, long*, long*, long*) {}

long CCameraQZCIF3::LvField(tagE_IMAGETYPE type, int field) {
  long v[4] = {0, 0, 0, 0};
  GetLvTransData(type, &v[0], &v[1], &v[2], &v[3]);
  return v[field];
}

long CCameraQZCIF3::SIAField(tagE_IMAGETYPE type, int field) {
  long v[4] = {0, 0, 0, 0};
  GetSIATransData(type, &v[0], &v[1], &v[2], &v[3]);
  return v[field];
}

long CCameraQZCIF3::SetupLVTransfer() {
  const tagE_IMAGETYPE type = m_kLVImageType;
  const long x = GetLvTransSizeX(type), y = GetLvTransSizeY(type), packet = GetLvPacketSize(type);
  if (packet != m_lLVArmedPacket) {
    m_lLVEarlierPacket = m_lLVArmedPacket;
    m_lLVArmedPacket = packet;
  }
  m_lLVFramesPassedOver = 0;
  long sum = m_pCCameraDriver->SetActiveExtent(MAL_AXIS_X, x, 0);
  sum += m_pCCameraDriver->SetActiveExtent(MAL_AXIS_Y, y, 0);
  sum += m_pCCameraDriver->PrepareToScan(static_cast<tagMAL_MESSAGE>(0), static_cast<unsigned long>(packet), 1, 1, 0,
                                         1, 0);
  OutputDebugLogFormatA("MalAD関連画像転送パラメータ設定:SET_ACTIVE_EXTENT_X: %d\n", static_cast<int>(x));
  OutputDebugLogFormatA("MalAD関連画像転送パラメータ設定:SET_ACTIVE_EXTENT_Y: %d\n", static_cast<int>(y));
  OutputDebugLogFormatA("MalAD関連画像転送パラメータ設定:PREPARE_TO_SCANパケットサイズ: %d\n", static_cast<int>(packet));
  return sum;
}

long CCameraQZCIF3::ArmLVFrame() {
  if (!m_pCCameraDriver) return 0;
  // The header and trailer marks left by earlier frames are wiped: a mark
  // found later was written by this transfer, so it tells that the frame came
  // and what size it has.
  if (uint8_t* buffer = m_pvDMATransBuf.get(); buffer && m_dwDMATransBufSize >= sizeof kHeaderMark) {
    std::memset(buffer, 0, sizeof kHeaderMark);
    for (const long packet : {m_lLVArmedPacket, m_lLVEarlierPacket})
      if (const long at = packet - GetFrameTrailerSize(); at > 0 && static_cast<uint64_t>(packet) <= m_dwDMATransBufSize)
        std::memset(buffer + at, 0, sizeof kTrailerMark);
  }
  void* out = nullptr;
  long sum = m_pCCameraDriver->ReadData(m_pvDMATransBuf.get(), &out, 0);
  OutputDebugLogFormatA("READ_DATA Adr:%lX\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(m_pvDMATransBuf.get())));
  sum += m_pCCameraDriver->StartScan(static_cast<tagMAL_STARTSTOPMODES>(0));
  OutputDebugLogA("START_SCAN\n");
  ++m_dwScanCount;
  return sum;
}

int CCameraQZCIF3::UpdateLVCameraParts() {
  PrepareLVControllers();
  return 1;
}

// ---- start, continue, restart, stop -------------------------------------------------------------

int CCameraQZCIF3::StartLVMovie(int bSynchronized, unsigned char* buffer) {
  OutputDebugLogFormatA("%ld, StartLVMovie\n", static_cast<long>(GetHighTickCount()));
  std::unique_lock lock(*m_hLVStopMutex);
  // Every start holds the still lock from its state check to its claim (after the live lock).
  std::lock_guard claim(*m_hSIAMutex);
  if (!CheckAsyncCallbackState(bSynchronized, ID_FNC_STARTLVMOVIE) || RefuseOnLostHead()) return 0;
  // Frames are written into the buffer: without one there is nowhere to go.
  if (!buffer) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  if (m_pCCameraDriver) {
    m_pbyLVBuffer = buffer;
    DetermineLVDestinationSizeForCopy(&m_lLVDestWidth, &m_lLVDestHeight);
    tagE_IMAGETYPE type = m_kLVImageType;
    SelectLVImageTypeID(&type);
    m_kLVImageType = type;
    m_lLVTransCount = 0;
    m_kLVPendingError = kCAM_NO_ERROR;
    SetupLVTransfer();
    UpdateLVCameraParts();
    if (!ExecLVPatchProcessInMovieStart()) return 0;
    if (!StartLVTimeOut()) {
      SetError(kCAM_WINAPI_CANNOT_START_TIMEOUT_TIMER);
      return 0;
    }
  }
  m_bLVSetSizeTick = TickOr1();
  m_bLVStopRequest = 0;
  m_lLVNop = 0;
  if (m_pBufferPool) m_pBufferPool->Commit();
  // The state changes before the frame is requested: the board-event dispatch
  // reads it without the mutex.
  m_lCurrentState = ID_CAMSTT_MOVIE;
  SetLVState(ID_CAMSTT_LV_MOVIE);
  if (m_pCCameraDriver) {
    ArmLVFrame();
    OutputDebugLogA("ID_CAMINST_LV_START1\n");
    // No frame follows a start the head did not take: live view ends at once as its time-out ends it.
    if (InstructHead(static_cast<tagE_INSID>(ID_CAMINST_LV_START)) != MAL_OK) StartLVTimeOutIn(1);
  }
  return 1;
}

int CCameraQZCIF3::ContinueLVMovie(int bSynchronized, unsigned char* buffer) {
  OutputDebugLogA("CCameraQZCIF3::ContinueLVMovie()\n");
  std::unique_lock lock(*m_hLVStopMutex);
  if (!CheckLVContinueRequest(bSynchronized, buffer) || RefuseOnLostHead()) return 0;
  long sum = 0;
  if (m_pCCameraDriver) {
    m_pbyLVBuffer = buffer;
    DetermineLVDestinationSizeForCopy(&m_lLVDestWidth, &m_lLVDestHeight);
    m_lLVTransCount = 0;
    m_kLVPendingError = kCAM_NO_ERROR;
    tagE_IMAGETYPE type = m_kLVImageType;
    SelectLVImageTypeID(&type);
    if (type != m_kLVImageType) {
      m_kLVImageType = type;
      sum = SetupLVTransfer();
    }
    UpdateLVCameraParts();
    if (!StartLVTimeOut()) {
      SetError(kCAM_WINAPI_CANNOT_START_TIMEOUT_TIMER);
      return 0;
    }
  }
  // No frame is requested here: the copy of the previous one requested it.
  SetLVState(ID_CAMSTT_LV_MOVIE);
  OutputDebugLogFormatA("CCameraQZCIF3::ContinueLVMovie Err=%ld\n", sum);
  return 1;
}

int CCameraQZCIF3::RestartLVMovie() {
  const int32_t lv = m_lLVState;
  if (lv != ID_CAMSTT_LV_WAIT_RESTART && lv != ID_CAMSTT_LV_WAIT_RESTART_FROM_PAUSE) return 1;
  DetermineLVDestinationSizeForCopy(&m_lLVDestWidth, &m_lLVDestHeight);
  tagE_IMAGETYPE type = m_kLVImageType;
  SelectLVImageTypeID(&type);
  m_kLVImageType = type;
  m_lLVTransCount = 0;
  if (m_pCCameraDriver) SetupLVTransfer();
  UpdateExposureControlCondition();
  m_lDMABufferHalf = 1;
  SetLVState(lv == ID_CAMSTT_LV_WAIT_RESTART_FROM_PAUSE ? ID_CAMSTT_LV_PAUSE : ID_CAMSTT_LV_MOVIE);
  if (m_pCCameraDriver) {
    ArmLVFrame();
    OutputDebugLogA("ID_CAMINST_LV_START5\n");
    // As at the start: a live view the head did not take up again ends at once.
    if (InstructHead(static_cast<tagE_INSID>(ID_CAMINST_LV_START)) != MAL_OK) StartLVTimeOutIn(1);
  }
  return 1;
}

int CCameraQZCIF3::StopLVMovie(int bSynchronized) {
  const int result = CCameraQZ::StopLVMovie(bSynchronized);
  if (!result) return 0;
  std::unique_lock lock(*m_hLVStopMutex);
  if (m_pImageInfo) m_pImageInfo->Detach();
  if (m_pRawProcMgr) m_pRawProcMgr->Reset();
  if (m_pBufferPool && m_pBufferPool->Decommit() != qel::S_OK) return 0;
  return result;
}

void CCameraQZCIF3::ExecLVMovieMmTimeOutProc(uint32_t timerId) {
  CCameraQZ::ExecLVMovieMmTimeOutProc(timerId);
  std::unique_lock lock(*m_hLVStopMutex);
  if (m_lLVState != ID_CAMSTT_LV_IDLE) return;
  if (m_pImageInfo) m_pImageInfo->Detach();
  if (m_pBufferPool) m_pBufferPool->Decommit();
}

int CCameraQZCIF3::LiveStopFirmAndDMA() {
  if (!m_pCCameraDriver) return 0;
  long sum = m_pCCameraDriver->StopScan(static_cast<tagMAL_STARTSTOPMODES>(0));
  sum += InstructHead(static_cast<tagE_INSID>(ID_CAMINST_LV_STOP));
  return static_cast<int>(sum);
}

int CCameraQZCIF3::UpdateLVImageSize() {
  tagCAM_RECTANGLE_EX roi{};
  if (IsLVROIActive() && m_pCROIController->GetLVROI(1, &roi, nullptr)) {
    m_lLVMovieWidth = roi.right - roi.left + 1;
    m_lLVMovieHeight = roi.bottom - roi.top + 1;
  } else {
    m_lLVMovieWidth = m_lLVImageWidth.load();
    m_lLVMovieHeight = m_lLVImageHeight.load();
  }
  return 1;
}

// ---- settings ---------------------------------------------------------------------------------

int CCameraQZCIF3::SetShiftBitsFor16(long bits) {
  m_lLVShiftBitsFor16 = bits;
  return 1;
}

int CCameraQZCIF3::GetShiftBitsFor16(long* bits) {
  if (bits) *bits = m_lLVShiftBitsFor16;
  return 1;
}

int CCameraQZCIF3::SetBytesAChannel(long bytes) {
  if (!m_pCCameraDriver) return 0;
  if (bytes != 1 && bytes != 2) {
    SetError(static_cast<tagCAM_ERROR>(147));
    return 0;
  }
  std::unique_lock lock(*m_hLVStopMutex);
  PauseLVMovie();
  int result = 0;
  uint16_t word = bytes == 2 ? 1 : 0;
  if (WriteCameraWords(ID_CAMPRM_LV_BIT_A_PIXEL, &word, 2)) {
    const bool changed = bytes != m_lLVBytesAChannel;
    m_lLVBytesAChannel = bytes;
    if (m_pCBlackBalancer) m_pCBlackBalancer->SelectLUT(bytes);
    m_bLVSetSizeTick = changed ? TickOr1() : 0;
    m_bLVFrameSkipped = 0;
    result = 1;
  }
  RestartLVMovie();
  return result;
}

int CCameraQZCIF3::GetBytesAChannel(long* bytes) {
  if (!m_pCCameraDriver) {
    if (bytes) *bytes = m_lLVBytesAChannel;
    return 1;
  }
  uint16_t word = 0;
  if (!ReadCameraWord(ID_CAMPRM_LV_BIT_A_PIXEL, &word, 1)) return 0;
  if (bytes) *bytes = word + 1;
  return 1;
}

int CCameraQZCIF3::SetLVBinningMode(int bSynchronized, tagCAM_LV_BINNING_MODE mode) {
  if (!CheckLVBinningRequest(bSynchronized, mode)) return 0;
  std::unique_lock lock(*m_hLVStopMutex);
  PauseLVMovie();
  int result = 1;
  [&] {
    uint16_t word = static_cast<uint16_t>(mode);
    if (!WriteCameraWords(ID_CAMPRM_LV_BINNING, &word, 2)) {
      result = 0;
      return;
    }
    if (m_pCCoordinatesConverter) m_pCCoordinatesConverter->SetLVBinningMode(mode);
    tagCAM_RECTANGLE_EX region{};
    if (m_pCROIController) {
      int ah = 0, nr = 0;
      GetDevelopModes(&ah, &nr);
      if (!m_pCROIController->GetLVROI(1, &region, nullptr) ||
          !m_pCROIController->SetLVROI(1, &region, !ah && !nr && mode == 0)) {
        CopyPartError(m_pCROIController);
        result = 0;
        return;
      }
    }
    auto follow = [&](auto* part) {
      if (!part || result == 0) return;
      if (!part->GetRegion(1, &region) || !part->SetRegion(1, &region)) {
        CopyPartError(part);
        result = 0;
      }
    };
    follow(m_pCExposureController);
    if (result && m_pCExposureController && m_lCurrentState == ID_CAMSTT_MOVIE) {
      tagCAM_EXP_MODE expMode = kCAM_EXP_MANUAL;
      m_pCExposureController->GetMode(1, &expMode);
      if (!ChangeIPLUTMode(GetIPLUTModeForLV(m_lHWRevision, mode, expMode), 0)) result = 0;
    }
    follow(m_pCFocusIndicator);
    follow(m_pCWhiteBalancer);
    follow(m_pCBlackBalancer);
    if (result && m_pCBlackBalancer) {
      m_pCBlackBalancer->SetLVBinningMode(mode);
      if (!m_pCBlackBalancer->CorrectCurrentRGBOffset(1, BB_CORRECTION_LIVE)) {
        CopyPartError(m_pCBlackBalancer);
        result = 0;
      }
    }
    if (result) m_kLVBinningMode = mode;
  }();
  RestartLVMovie();
  return result;
}

int CCameraQZCIF3::GetLVCCDImageType(int bSynchronized, tagCAM_LV_CCD_IMAGE_TYPE* type) {
  if (!CheckState(ID_FNC_GETLVCCDIMAGETYPE)) return 0;
  if (!HasAnOutput(type)) return 0;
  if (bSynchronized == 0) {
    SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
    return 0;
  }
  if (type) *type = m_kLVCCDImageType;
  return 1;
}

int CCameraQZCIF3::GetImageInformation2(int bSynchronized, void* header, void* footer) {
  if (bSynchronized == 0) {
    SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
    return 0;
  }
  if (!CheckState(186)) return 0;
  if (!header || !footer) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  std::unique_lock lock(*m_hLVStopMutex);
  return m_pImageInfo ? m_pImageInfo->GetHeaderFooter(header, 4096, footer, 4096) : 0;
}

// ---- each frame ---------------------------------------------------------------------------------

int CCameraQZCIF3::PrepareFrameHeader(void* frame, long kind) {
  if (!frame) return 0;
  auto* f = static_cast<uint8_t*>(frame);
  f[254] = 0;
  tagE_IMAGETYPE type = static_cast<tagE_IMAGETYPE>(2);
  long w = 0, h = 0;
  if (kind == 0) {
    type = m_kLVImageType;
    w = GetLvTransSizeXPixel(type);
    h = GetLvTransSizeYPixel(type);
  } else if (kind == 1 || kind == 2) {
    type = kind == 1 ? m_lSIASingleImageType : m_lSIAShiftImageType;
    w = GetSIATransSizeXPixel(type);
    h = GetSIATransSizeYPixel(type);
  }
  putU16(f, 248, static_cast<uint32_t>(w));
  putU16(f, 250, static_cast<uint32_t>(h));
  uint8_t shift = 0, bits = 8;
  switch (static_cast<int>(type)) {
    case 0: case 1: case 2: case 6: case 7: case 8: shift = 4; bits = 10; break;
    case 18: case 19: shift = 6; bits = 8; break;
    case 24: case 25: shift = 6; bits = 10; break;
    case 31: case 32: case 33: case 34: case 35: shift = 0; bits = 14; break;
    default: break;
  }
  f[252] = shift;
  f[253] = bits;
  uint16_t weights[3] = {77, 150, 29};
  if (m_kColorMode == static_cast<tagCAM_IP_COLOR_MODE>(5) && m_pCImageProcesser) {
    unsigned short r = 0, g = 0, b = 0;
    m_pCImageProcesser->GetCustomBWCoefficient(&r, &g, &b);
    weights[0] = r;
    weights[1] = g;
    weights[2] = b;
  }
  for (int i = 0; i < 3; ++i) putU16(f, 232 + 2 * static_cast<size_t>(i), weights[i]);
  const tagCAM_RECTANGLE_EX& area = m_akSIAValidArea[0];
  putU16(f, 240, static_cast<uint32_t>(area.left));
  putU16(f, 242, static_cast<uint32_t>(area.top));
  putU16(f, 244, static_cast<uint32_t>(area.right));
  putU16(f, 246, static_cast<uint32_t>(area.bottom));
  return 1;
}

long CCameraQZCIF3::PossessContinuativeLV(long sum) {
  // What no transfer in force sent (a late completion, a frame of the size
  // before a change) is dropped unreported: the next frame is on its way.
  // Two in a row at most, as after a start or a size change: a head that
  // keeps sending another size gets its frames reported failed, never a
  // live view that silently shows nothing.
  uint8_t* buffer = m_pvDMATransBuf.get();
  if (buffer && m_lLVFramesPassedOver < 2 && IsLVFrameOfEarlierTransfer(buffer)) {
    ++m_lLVFramesPassedOver;
    m_bLVFrameDropped = 1;
  } else if (!buffer || !CopyLVImageData(buffer)) {
    sum += 1;
  } else {
    m_lLVFramesPassedOver = 0;
  }
  // The next frame is requested only now: the board never writes into the
  // memory a copy still reads.
  sum += ArmLVFrame();
  return sum;
}

bool CCameraQZCIF3::IsLVFrameOfEarlierTransfer(const uint8_t* frame) {
  const long armed = m_lLVArmedPacket, earlier = m_lLVEarlierPacket, trailer = GetFrameTrailerSize();
  auto marked = [&](long packet) {
    return packet > trailer && static_cast<uint64_t>(packet) <= m_dwDMATransBufSize &&
           std::memcmp(frame + packet - trailer, kTrailerMark, sizeof kTrailerMark) == 0;
  };
  if (!frame) return false;
  // Without a header nothing came since the request: the completion is of a transfer before it.
  if (std::memcmp(frame, kHeaderMark, sizeof kHeaderMark) != 0) return true;
  return earlier != armed && marked(earlier) && !marked(armed);
}

long CCameraQZCIF3::PossessPassContinuativeLV(long sum) {
  if (!m_pCCameraDriver) return sum;
  return sum + ArmLVFrame();
}

uint8_t* CCameraQZCIF3::ScaledLVBuffer(int32_t width, int32_t height) {
  // Kept from frame to frame: the scaling writes all of it, so a frame pays for no fresh,
  // zeroed allocation.
  try {
    m_vLVScaled.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return m_vLVScaled.data();
}

int CCameraQZCIF3::CopyLVImageData(void* packet) {
  const tagE_IMAGETYPE type = m_kLVImageType;
  const long X = GetLvTransSizeXPixel(type), Y = GetLvTransSizeYPixel(type), packetBytes = GetLvPacketSize(type);
  const long W = m_lLVDestWidth, H = m_lLVDestHeight;
  auto* frame = static_cast<uint8_t*>(packet);
  uint8_t* dst = m_pbyLVBuffer;
  if (!frame || !dst || X <= 0 || Y <= 0 || W <= 0 || H <= 0 || packetBytes <= 0 ||
      static_cast<uint64_t>(packetBytes) > m_dwDMATransBufSize)
    return 0;
  const int32_t code = LVOrientationCode();
  if (m_pImageInfo) {
    CAM_IMAGE_INFO_CIF3 info{};
    if (!PrepareFrameHeader(frame, 0) || !m_pImageInfo->Attach(frame, static_cast<size_t>(packetBytes)) ||
        !m_pImageInfo->GetImageInfo(&info)) {
      SetError(kHeaderError);
      return 0;
    }
    m_kLvImageInfo = info;
    m_pImageInfo->OutputDumpFile();
    m_kLvImageInfo.width = static_cast<uint16_t>(W);
    m_kLvImageInfo.height = static_cast<uint16_t>(H);
  }
  const uint8_t* src = frame + GetImageDataOffset();
  if (m_kLVCCDImageType == kCAM_LV_CCD_IMAGE_BAYER) {
    std::memcpy(dst, src, static_cast<size_t>(X) * static_cast<size_t>(Y) * 2);
    return 1;
  }
  if (m_kLvImageInfo.statusFlag == 1) return 1;
  DecodeLVImageData(const_cast<uint8_t*>(src), X, Y);
  long left = 0, top = 0, w = X, h = Y;
  const bool roi = IsLVROIActive() != 0;
  if (roi) {
    tagCAM_RECTANGLE_EX crop{};
    m_pCROIController->GetROIInImage(&crop, type);
    OutputDebugLogFormatA("LV ROI切り取り領域 (%d, %d)-(%d, %d)\n", crop.left, crop.top, crop.right, crop.bottom);
    left = crop.left;
    top = crop.top;
    w = static_cast<long>(crop.right) - crop.left + 1;
    h = static_cast<long>(crop.bottom) - crop.top + 1;
    // A crop that leaves the transferred frame fails the frame instead of reading past it.
    if (left < 0 || top < 0 || w <= 0 || h <= 0 || left + w > X || top + h > Y) return 0;
  }
  const auto dW = static_cast<int32_t>(W), dH = static_cast<int32_t>(H);
  const long bytes = m_lLVBytesAChannel;
  auto crop32 = [&]() -> const void* {
    if (!roi) return src;
    m_vLVCropBuf.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    for (long row = 0; row < h; ++row)
      std::memcpy(m_vLVCropBuf.data() + static_cast<size_t>(row) * static_cast<size_t>(w) * 4,
                  src + (static_cast<size_t>(top + row) * static_cast<size_t>(X) + static_cast<size_t>(left)) * 4,
                  static_cast<size_t>(w) * 4);
    return m_vLVCropBuf.data();
  };
  if (bytes == 1) {
    const void* from = crop32();
    return pixroutines::MMX32to32StretchBlt(dst, dW, dH, from, static_cast<int32_t>(w), static_cast<int32_t>(h), code);
  }
  if (bytes == 2 && (type == 7 || type == 8)) {
    const void* from = crop32();
    uint8_t* scaled = ScaledLVBuffer(dW, dH);
    if (!scaled ||
        !pixroutines::MMX32to32StretchBlt(scaled, dW, dH, from, static_cast<int32_t>(w), static_cast<int32_t>(h), code))
      return 0;
    return pixroutines::CombineBlock32ToRGB48(dst, dW, 0, 0, scaled, dW, 0, 0, dW, dH, 1,
                                              static_cast<int32_t>(m_lLVShiftBitsFor16), 1);
  }
  if (bytes == 2) {
    return CopyLVImage16(reinterpret_cast<uint16_t*>(dst), W, H, reinterpret_cast<const uint16_t*>(src), X, Y,
                         roi ? left : 0, roi ? top : 0, roi ? w : 0, roi ? h : 0, code, m_lLVShiftBitsFor16);
  }
  return 0;
}

int CCameraQZCIF3::CopyLVImage16(uint16_t* dst, long dstWidth, long dstHeight, const uint16_t* src, long srcWidth,
                                 long srcHeight, long x, long y, long width, long height, long copyCode, long) {
  const auto dW = static_cast<int32_t>(dstWidth), dH = static_cast<int32_t>(dstHeight);
  if (width != 0 && height != 0) {
    std::vector<uint16_t> block;
    try {
      block.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    } catch (const std::bad_alloc&) {
      return 0;
    }
    pixroutines::CombineBlockMono16(block.data(), static_cast<int32_t>(width), 0, 0, src,
                                    static_cast<int32_t>(srcWidth), static_cast<int32_t>(x), static_cast<int32_t>(y),
                                    static_cast<int32_t>(width), static_cast<int32_t>(height), 1, 0, 1);
    return pixroutines::MMX16to16StretchBlt(dst, dW, dH, block.data(), static_cast<int32_t>(width),
                                            static_cast<int32_t>(height), static_cast<int32_t>(copyCode));
  }
  return pixroutines::MMX16to16StretchBlt(dst, dW, dH, src, static_cast<int32_t>(srcWidth),
                                          static_cast<int32_t>(srcHeight), static_cast<int32_t>(copyCode));
}

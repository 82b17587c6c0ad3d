// CCameraQZ: the live-view state machine: start, stop and continue, the live
// settings inside the pause and restart bracket, and the live time-out.
#include <algorithm>
#include <chrono>
#include <thread>

#include "boardlayer/VirtualCamera.h"
#include "entry/sdkframe.h"
#include "framegrabber/cameraqz.h"
#include "platform/ini.h"
#include "platform/mmtimer.h"

namespace {

struct ZoomRow {
  double rate;
  uint16_t zoomSwitch;
};
constexpr ZoomRow kZoomRates[] = {{1.0, 0}, {2.0, 1}, {4.0, 1}, {8.0, 1}};

constexpr int kSensorWidth = 1360;
constexpr int kSensorHeight = 1024;
constexpr long kWindowOriginMaxX = 680;
constexpr long kWindowOriginMaxY = 512;

}  // namespace

// ---- checks -----------------------------------------------------------------------------

bool CCameraQZ::CheckStateThenSync(int bSynchronized, int32_t function) {
  if (!CheckState(function)) return false;
  if (bSynchronized != 0) return true;
  SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
  return false;
}

bool CCameraQZ::CheckAsyncCallbackState(int bSynchronized, int32_t function) {
  if (bSynchronized != 0) {
    SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
    return false;
  }
  if (!m_appCallback.Callback()) {
    SetError(kCAM_NO_CALLBACK_FUNC);
    return false;
  }
  return CheckState(function);
}

bool CCameraQZ::WriteCameraWords(int32_t parameter, uint16_t* words, long bytes) {
  if (!m_pCCameraDriver) return true;
  tagMALRESULT r = WriteHeadParam(parameter, words, bytes);
  if (r == MAL_OK) return true;
  ConvertCameraBoardFuncError(r);
  return false;
}

bool CCameraQZ::ReadCameraWord(int32_t parameter, uint16_t* word, uint16_t highest) {
  long size = 2;
  if (tagMALRESULT r = ReadHeadParam(parameter, word, &size); r != MAL_OK) {
    ConvertCameraBoardFuncError(r);
    return false;
  }
  if (*word <= highest) return true;
  SetError(kCAM_UNEXPECTED_CAMERA_VALUE);
  return false;
}

int CCameraQZ::GetZoomRateValue(double rate, tagCAM_LV_ZOOM_RATE_VALUE* value) {
  for (int i = 0; i < 4; ++i) {
    if (kZoomRates[i].rate != rate) continue;
    *value = static_cast<tagCAM_LV_ZOOM_RATE_VALUE>(i);
    return 1;
  }
  SetError(static_cast<tagCAM_ERROR>(69));
  return 0;
}

// ---- arming -----------------------------------------------------------------------------

bool CCameraQZ::ProgramLVTransfer(long* boardSum) {
  const tagE_IMAGETYPE type = m_kLVImageType;
  uint16_t line = static_cast<uint16_t>(GetLvDMALineSize(type));
  if (!WriteCameraWords(ID_CAMPRM_LV_DMALINESIZE, &line, 2)) return false;
  m_kLVPendingError = kCAM_NO_ERROR;
  m_lLVTransCount = 0;
  *boardSum += m_pCCameraDriver->SetActiveExtent(MAL_AXIS_X, GetLvTransSizeX(type), 0);
  *boardSum += m_pCCameraDriver->SetActiveExtent(MAL_AXIS_Y, GetLvTransSizeY(type), 0);
  *boardSum += m_pCCameraDriver->PrepareToScan(static_cast<tagMAL_MESSAGE>(0), GetLvPacketSize(type), 1, 1, 0, 1, 0);
  return true;
}

long CCameraQZ::ArmLVFirstScan() {
  m_lDMABufferHalf = 1;
  m_pLVLastRead = m_pvDMATransBuf.get();
  void* out = nullptr;
  long sum = m_pCCameraDriver->ReadData(m_pvDMATransBuf.get(), &out, 0);
  sum += m_pCCameraDriver->StartScan(static_cast<tagMAL_STARTSTOPMODES>(0));
  ++m_dwScanCount;
  sum += InstructHead(static_cast<tagE_INSID>(ID_CAMINST_LV_START));
  return sum;
}

void CCameraQZ::PrepareLVControllers() {
  if (m_pCFocusIndicator) m_pCFocusIndicator->CancelWaitingIndicatorCalculation();
  UpdateExposureControlCondition();
  if (m_pCWhiteBalancer) m_pCWhiteBalancer->NotifyCalibrationRequestAcceptance();
  if (m_pCBlackBalancer) m_pCBlackBalancer->NotifyCalibrationRequestAcceptance();
}

void CCameraQZ::ReadLVSimulatorYUV() {
  // Read once per start or continue, not per packet; the work buffer is kept.
  m_bLVSimulatorYUV = false;
  if (!m_pCCameraDriver || m_pCCameraDriver->GetVirtualLevel() != VIRTUAL_SIMULATOR) return;
  const std::string yuv = platform::ini::getString(sdkframe::settingsFile(), "Simulator", "YUV", "0");
  m_bLVSimulatorYUV = !yuv.empty() && (yuv[0] == '1' || yuv[0] == '2' || yuv[0] == '5');
  if (m_bLVSimulatorYUV && m_vLVYUVWork.size() < m_dwDMATransBufSize) m_vLVYUVWork.resize(m_dwDMATransBufSize);
}

// ---- start, stop, continue ----------------------------------------------------------------

int CCameraQZ::StartLVMovie(int bSynchronized, unsigned char* buffer) {
  std::unique_lock lock(*m_hLVStopMutex);
  // Every start holds the still lock from its state check to its claim (after the live lock).
  std::lock_guard claim(*m_hSIAMutex);
  if (!CheckAsyncCallbackState(bSynchronized, ID_FNC_STARTLVMOVIE) || RefuseOnLostHead()) return 0;
  if (!CheckColorAndBytesAChannel(m_kColorMode, m_lLVBytesAChannel)) {
    SetError(static_cast<tagCAM_ERROR>(149));
    return 0;
  }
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
    long sum = 0;
    if (!ProgramLVTransfer(&sum)) return 0;
    ReadLVSimulatorYUV();
    PrepareLVControllers();
    if (!ExecLVPatchProcessInMovieStart()) return 0;
    if (!StartLVTimeOut()) {
      SetError(kCAM_WINAPI_CANNOT_START_TIMEOUT_TIMER);
      return 0;
    }
  }
  m_lLVNop = 0;
  m_bLVSetSizeTick = TickOr1();
  m_bLVStopRequest = 0;
  // The state changes before the scan is armed: the board-event dispatch reads
  // it without the mutex, and a frame must not find the camera still idle.
  m_lCurrentState = ID_CAMSTT_MOVIE;
  SetLVState(ID_CAMSTT_LV_MOVIE);
  // No frame follows a start the board or head did not take: live view ends at once as its time-out ends it.
  if (m_pCCameraDriver && ArmLVFirstScan() != 0) StartLVTimeOutIn(1);
  return 1;
}

int CCameraQZ::StopLVMovie(int bSynchronized) {
  m_bLVStopRequest = 1;
  {
    std::unique_lock lock(*m_hLVStopMutex);
    if (bSynchronized == 0) {
      SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
      m_bLVStopRequest = 0;
      return 0;
    }
    const int32_t lv = m_lLVState;
    if (!GetFuncEnable(ID_FNC_STOPLVMOVIE, m_lCurrentState) || lv == ID_CAMSTT_LV_WAIT_RESTART ||
        lv == ID_CAMSTT_LV_WAIT_RESTART_FROM_PAUSE) {
      SetError(kCAM_API_CALLED_IN_INVALID_STATE);
      m_bLVStopRequest = 0;
      return 0;
    }
    if (m_pCCameraDriver && LiveStopFirmAndDMA() != 0) OutputDebugLogA("StopLVMovie: LiveStopFirmAndDMA failed\n");
    ExecLvCameraPartsInMovieStop();
    ExecLVPatchProcessInMovieStop();
    StopLVTimeOut();
    m_lCurrentState = ID_CAMSTT_IDLE;
    SetLVState(ID_CAMSTT_LV_IDLE);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  return 1;
}

bool CCameraQZ::CheckLVContinueRequest(int bSynchronized, const unsigned char* buffer) {
  if (bSynchronized != 0) {
    SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
    return false;
  }
  if (!GetFuncEnable(ID_FNC_CONTINUELVMOVIE, m_lCurrentState) || m_lLVState != ID_CAMSTT_LV_PAUSE) {
    SetError(kCAM_API_CALLED_IN_INVALID_STATE);
    return false;
  }
  if (!buffer) {
    SetError(kCAM_API_INVALID_PARAM);
    return false;
  }
  return true;
}

int CCameraQZ::ContinueLVMovie(int bSynchronized, unsigned char* buffer) {
  std::unique_lock lock(*m_hLVStopMutex);
  if (!CheckLVContinueRequest(bSynchronized, buffer) || RefuseOnLostHead()) return 0;
  if (m_pCCameraDriver) {
    m_pbyLVBuffer = buffer;
    DetermineLVDestinationSizeForCopy(&m_lLVDestWidth, &m_lLVDestHeight);
    m_kLVPendingError = kCAM_NO_ERROR;
    m_lLVTransCount = 0;
    tagE_IMAGETYPE type = m_kLVImageType;
    SelectLVImageTypeID(&type);
    long sum = 0;
    if (type != m_kLVImageType) {
      m_kLVImageType = type;
      if (!ProgramLVTransfer(&sum)) return 0;
    }
    ReadLVSimulatorYUV();
    PrepareLVControllers();
    if (!StartLVTimeOut()) {
      SetError(kCAM_WINAPI_CANNOT_START_TIMEOUT_TIMER);
      return 0;
    }
    sum = PrepareLV(sum);
    if (sum != 0) OutputDebugLogFormatA("ContinueLVMovie: board result %ld\n", sum);
  }
  SetLVState(ID_CAMSTT_LV_MOVIE);
  return 1;
}

int CCameraQZ::GetLVMovieState(int bSynchronized, tagCAM_LV_MOVIE_STATE* state) {
  if (!CheckSyncThenState(bSynchronized, ID_FNC_GETLVMOVIESTATE)) return 0;
  if (!HasAnOutput(state)) return 0;
  const bool running = m_lCurrentState == ID_CAMSTT_MOVIE && !m_bRecRunning;
  if (state) *state = static_cast<tagCAM_LV_MOVIE_STATE>(running ? 0 : 1);
  return 1;
}

// ---- pause and restart ------------------------------------------------------------------

int CCameraQZ::PauseLVMovie() {
  const int32_t lv = m_lLVState;
  int32_t next = 0;
  if (lv == ID_CAMSTT_LV_MOVIE || lv == ID_CAMSTT_LV_EXEC_1FRAME_COMPLETE_PROC)
    next = ID_CAMSTT_LV_WAIT_RESTART;
  else if (lv == ID_CAMSTT_LV_PAUSE)
    next = ID_CAMSTT_LV_WAIT_RESTART_FROM_PAUSE;
  else
    return 1;
  SetLVState(next);
  if (m_pCCameraDriver) {
    LiveStopFirmAndDMA();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return 1;
}

int CCameraQZ::RestartLVMovie() {
  const int32_t lv = m_lLVState;
  if (lv != ID_CAMSTT_LV_WAIT_RESTART && lv != ID_CAMSTT_LV_WAIT_RESTART_FROM_PAUSE) return 1;
  DetermineLVDestinationSizeForCopy(&m_lLVDestWidth, &m_lLVDestHeight);
  tagE_IMAGETYPE type = m_kLVImageType;
  SelectLVImageTypeID(&type);
  m_kLVImageType = type;
  long sum = 0;
  const bool programmed = !m_pCCameraDriver || ProgramLVTransfer(&sum);
  bool armed = programmed;
  if (programmed) {
    UpdateExposureControlCondition();
    if (m_pCCameraDriver) armed = ArmLVFirstScan() == 0;
  }
  // Never left waiting for a restart, which no stop or continue may end: a live
  // view the board or head did not take up again ends at once as its time-out
  // ends it, and a paused one at its continue, which a lost head refuses.
  SetLVState(lv == ID_CAMSTT_LV_WAIT_RESTART_FROM_PAUSE ? ID_CAMSTT_LV_PAUSE : ID_CAMSTT_LV_MOVIE);
  if (!armed) StartLVTimeOutIn(1);
  return programmed ? 1 : 0;
}

// ---- settings ---------------------------------------------------------------------------

int CCameraQZ::SetLVImageSizeDataToCamera(tagCAM_LV_IMAGE_SIZE size, tagCAM_LV_ZOOM_RATE_VALUE zoom,
                                          tagCAM_LV_BINNING_MODE binning) {
  const long wanted = size == 1 && zoom == ZOOM_RATE_1 && binning == 0 ? 1 : 0;
  if (wanted == m_lLVHWImageSize) return 1;
  uint16_t word = static_cast<uint16_t>(wanted);
  if (!WriteCameraWords(ID_CAMPRM_LV_IMAGE_SIZE, &word, 2)) return 0;
  m_lLVHWImageSize = wanted;
  return 1;
}

int CCameraQZ::SetLVImageSize(int bSynchronized, int32_t width, int32_t height) {
  if (!CheckStateThenSync(bSynchronized, ID_FNC_SETLVIMAGESIZE)) return 0;
  if (!CheckLVImageSize(width, height) ||
      !GetLVBinningSizeEnable(m_kLVBinningMode, GetLVImageSizeID(width, height))) {
    SetError(kCAM_LV_INVALID_IMAGE_SIZE);
    return 0;
  }
  std::unique_lock lock(*m_hLVStopMutex);
  PauseLVMovie();
  const tagCAM_LV_IMAGE_SIZE id = GetLVImageSizeID(width, height);
  int result = 0;
  bool widthChanged = false;
  const bool sent = SetLVImageSizeDataToCamera(id, m_lLVZoomValue, m_kLVBinningMode) != 0;
  if (sent) {
    if (m_pCCoordinatesConverter) m_pCCoordinatesConverter->SetLVImageSize(width, height, id);
    widthChanged = width != m_lLVImageWidth;
    m_lLVImageWidth = width;
    m_lLVImageHeight = height;
    m_kLVImageSize = id;
    result = RenewSIATrimmingRegion();
  }
  RestartLVMovie();
  m_bLVSetSizeTick = sent && widthChanged ? TickOr1() : 0;
  return result;
}

int CCameraQZ::GetLVImageSize(int bSynchronized, int32_t* width, int32_t* height) {
  if (!CheckStateThenSync(bSynchronized, ID_FNC_GETLVIMAGESIZE)) return 0;
  if (!HasAnOutput(width, height)) return 0;
  long w = m_lLVImageWidth, h = m_lLVImageHeight;
  if (m_bRecRunning || m_bRecClosing) {
    w = m_stRecSavedLVCondition.width;
    h = m_stRecSavedLVCondition.height;
  } else if (m_lCurrentState == ID_CAMSTT_MOVIE) {
    w = m_lLVMovieWidth;
    h = m_lLVMovieHeight;
  }
  if (width) *width = static_cast<int32_t>(w);
  if (height) *height = static_cast<int32_t>(h);
  return 1;
}

bool CCameraQZ::CheckLVBinningRequest(int bSynchronized, tagCAM_LV_BINNING_MODE mode) {
  if (!CheckStateThenSync(bSynchronized, ID_FNC_SETLVBINNINGMODE)) return false;
  if (IsOutsideLVBinningModeParam(mode)) {
    SetError(kCAM_LV_INVALID_BINNING_MODE);
    return false;
  }
  if (!GetLVZoomBinningEnable(m_lLVZoomValue, mode) || !GetLVBinningSizeEnable(mode, m_kLVImageSize)) {
    SetError(kCAM_LV_CANNOT_SET_SPECIFIED_BINNING_MODE);
    return false;
  }
  return true;
}

int CCameraQZ::SetLVBinningMode(int bSynchronized, tagCAM_LV_BINNING_MODE mode) {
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
    m_kLVBinningMode = mode;
    if (!SetLVImageSizeDataToCamera(m_kLVImageSize, m_lLVZoomValue, mode)) result = 0;
    // Both regions follow the new binning.
    tagCAM_RECTANGLE_EX region{};
    if (m_pCFocusIndicator && !(m_pCFocusIndicator->GetRegion(1, &region) && m_pCFocusIndicator->SetRegion(1, &region))) {
      CopyPartError(m_pCFocusIndicator);
      result = 0;
    }
    if (m_pCExposureController &&
        !(m_pCExposureController->GetRegion(1, &region) && m_pCExposureController->SetRegion(1, &region))) {
      CopyPartError(m_pCExposureController);
      result = 0;
    }
    if (m_lCurrentState == ID_CAMSTT_MOVIE && m_pCExposureController) {
      tagCAM_EXP_MODE expMode = kCAM_EXP_MANUAL;
      m_pCExposureController->GetMode(1, &expMode);
      if (!ChangeIPLUTMode(GetIPLUTModeForLV(m_lHWRevision, mode, expMode), 0)) result = 0;
    }
    if (m_pCBlackBalancer) {
      m_pCBlackBalancer->SetLVBinningMode(mode);
      if (!m_pCBlackBalancer->CorrectCurrentRGBOffset(1, BB_CORRECTION_LIVE)) {
        CopyPartError(m_pCBlackBalancer);
        result = 0;
      }
    }
  }();
  RestartLVMovie();
  return result;
}

int CCameraQZ::GetLVBinningMode(int bSynchronized, tagCAM_LV_BINNING_MODE* mode) {
  if (!CheckStateThenSync(bSynchronized, ID_FNC_GETLVBINNINGMODE)) return 0;
  if (!HasAnOutput(mode)) return 0;
  if (m_bRecRunning || m_bRecClosing) {
    if (mode) *mode = m_stRecSavedLVCondition.binning;
    return 1;
  }
  if (!m_pCCameraDriver) {
    if (mode) *mode = m_kLVBinningMode;
    return 1;
  }
  uint16_t word = 0;
  if (!ReadCameraWord(ID_CAMPRM_LV_BINNING, &word, 3)) return 0;
  if (mode) *mode = static_cast<tagCAM_LV_BINNING_MODE>(word);
  return 1;
}

int CCameraQZ::SetLVZoom(int bSynchronized, int32_t x, int32_t y, double rate) {
  if (!CheckStateThenSync(bSynchronized, ID_FNC_SETLVZOOM)) return 0;
  tagCAM_LV_ZOOM_RATE_VALUE value = ZOOM_RATE_1;
  if (!GetZoomRateValue(rate, &value)) return 0;
  if (!GetLVZoomBinningEnable(value, m_kLVBinningMode)) {
    SetError(static_cast<tagCAM_ERROR>(71));
    return 0;
  }
  long cx = 0, cy = 0;
  bool soft = false;
  long softX = 0, softY = 0;
  if (rate != 1.0) {
    if (x < 0 || y < 0 || x > kSensorWidth - kSensorWidth / rate || y > kSensorHeight - kSensorHeight / rate) {
      SetError(static_cast<tagCAM_ERROR>(70));
      return 0;
    }
    cx = x;
    cy = y;
    if (m_pCCoordinatesConverter) m_pCCoordinatesConverter->ConvertCCDAxis(&cx, &cy, value);
    // The camera's window can start at most at (680, 512); the rest is cropped in software.
    soft = true;
    softX = cx > kWindowOriginMaxX ? cx - kWindowOriginMaxX : 0;
    softY = cy > kWindowOriginMaxY ? cy - kWindowOriginMaxY : 0;
    cx = std::min(cx, kWindowOriginMaxX);
    cy = std::min(cy, kWindowOriginMaxY);
  } else if (m_pCCoordinatesConverter) {
    m_pCCoordinatesConverter->ConvertCCDAxis(&cx, &cy, value);
  }
  std::unique_lock lock(*m_hLVStopMutex);
  if (soft) {
    m_lLVSoftZoomX = softX;
    m_lLVSoftZoomY = softY;
  }
  PauseLVMovie();
  int result = 0;
  [&] {
    uint16_t position[2] = {static_cast<uint16_t>(cx), static_cast<uint16_t>(cy)};
    uint16_t zoomSwitch = kZoomRates[value].zoomSwitch;
    if (!WriteCameraWords(ID_CAMPRM_LV_ZOOM_POSITION, position, 4) ||
        !WriteCameraWords(ID_CAMPRM_LV_ZOOM, &zoomSwitch, 2))
      return;
    if (m_pCCoordinatesConverter) m_pCCoordinatesConverter->SetLVZoom(cx, cy, value);
    m_lLVZoomValue = value;
    if (SetLVImageSizeDataToCamera(m_kLVImageSize, value, m_kLVBinningMode) && RenewSIATrimmingRegion()) {
      m_dLVZoomRate = rate;
      result = 1;
    }
  }();
  RestartLVMovie();
  return result;
}

int CCameraQZ::GetLVZoom(int bSynchronized, int32_t* x, int32_t* y, double* rate) {
  if (!CheckStateThenSync(bSynchronized, ID_FNC_GETLVZOOM)) return 0;
  if (!HasAnOutput(x, y, rate)) return 0;
  long cx = 0, cy = 0;
  if (m_bRecRunning || m_bRecClosing) {
    const tagCAM_LV_ZOOM_RATE_VALUE value = m_stRecSavedLVCondition.zoomValue;
    cx = m_stRecSavedLVCondition.zoomX;
    cy = m_stRecSavedLVCondition.zoomY;
    if (m_pCCoordinatesConverter) m_pCCoordinatesConverter->ConvertCCDAxis(&cx, &cy, value);
    if (x) *x = static_cast<int32_t>(cx);
    if (y) *y = static_cast<int32_t>(cy);
    if (rate && value >= 0 && value <= 3) *rate = kZoomRates[value].rate;
    return 1;
  }
  const double stored = m_dLVZoomRate;
  if (m_pCCameraDriver) {
    uint16_t position[2] = {};
    long size = 4;
    if (tagMALRESULT r = ReadHeadParam(ID_CAMPRM_LV_ZOOM_POSITION, position, &size); r != MAL_OK) {
      ConvertCameraBoardFuncError(r);
      return 0;
    }
    tagCAM_LV_ZOOM_RATE_VALUE value = ZOOM_RATE_1;
    if (!GetZoomRateValue(stored, &value)) return 0;
    if (m_pCCoordinatesConverter) {
      tagCAM_LV_ZOOM_RATE_VALUE converterValue = ZOOM_RATE_1;
      m_pCCoordinatesConverter->GetLVZoom(&cx, &cy, &converterValue);
      m_pCCoordinatesConverter->ConvertCCDAxis(&cx, &cy, value);
    }
    if (x) *x = static_cast<int32_t>(cx);
    if (y) *y = static_cast<int32_t>(cy);
  }
  if (rate) *rate = stored;
  return 1;
}

int CCameraQZ::ForwardLVSetting(int bSynchronized, int32_t function, int (CCameraQZ::*setter)(long), long value) {
  if (!CheckStateThenSync(bSynchronized, function)) return 0;
  return (this->*setter)(value);
}

int CCameraQZ::ForwardLVGetting(int bSynchronized, int32_t function, int (CCameraQZ::*getter)(long*), int32_t* out) {
  if (!CheckStateThenSync(bSynchronized, function)) return 0;
  if (!HasAnOutput(out)) return 0;
  long value = 0;
  if (!(this->*getter)(&value)) return 0;
  *out = static_cast<int32_t>(value);
  return 1;
}

int CCameraQZ::SetLVShiftBitsFor16(int bSynchronized, int32_t bits) {
  return ForwardLVSetting(bSynchronized, ID_FNC_SETLVSHIFTBITSFOR16, &CCameraQZ::SetShiftBitsFor16, bits);
}

int CCameraQZ::GetLVShiftBitsFor16(int bSynchronized, int32_t* bits) {
  return ForwardLVGetting(bSynchronized, ID_FNC_GETLVSHIFTBITSFOR16, &CCameraQZ::GetShiftBitsFor16, bits);
}

int CCameraQZ::SetLVBytesAChannel(int bSynchronized, int32_t bytes) {
  return ForwardLVSetting(bSynchronized, ID_FNC_SETLVBYTESACHANNEL, &CCameraQZ::SetBytesAChannel, bytes);
}

int CCameraQZ::GetLVBytesAChannel(int bSynchronized, int32_t* bytes) {
  return ForwardLVGetting(bSynchronized, ID_FNC_GETLVBYTESACHANNEL, &CCameraQZ::GetBytesAChannel, bytes);
}

int CCameraQZ::SetLVCCDImageType(int bSynchronized, tagCAM_LV_CCD_IMAGE_TYPE type) {
  if (!CheckStateThenSync(bSynchronized, ID_FNC_SETLVCCDIMAGETYPE)) return 0;
  if (type != kCAM_LV_CCD_IMAGE_NORMAL && type != kCAM_LV_CCD_IMAGE_BAYER) {
    SetError(kCAM_LV_INVALID_CCD_IMAGE_TYPE);
    return 0;
  }
  uint16_t word = static_cast<uint16_t>(type);
  if (m_pCCameraDriver && !CheckFPGAConfigured()) return 0;
  if (!WriteCameraWords(ID_CAMPRM_LV_CCD_IMAGE_TYPE, &word, 2)) return 0;
  m_kLVCCDImageType = type;
  return 1;
}

int CCameraQZ::GetLVCCDImageType(int bSynchronized, tagCAM_LV_CCD_IMAGE_TYPE* type) {
  if (!CheckStateThenSync(bSynchronized, ID_FNC_GETLVCCDIMAGETYPE)) return 0;
  if (!HasAnOutput(type)) return 0;
  if (!m_pCCameraDriver) {
    if (type) *type = m_kLVCCDImageType;
    return 1;
  }
  uint16_t word = 0;
  if (!CheckFPGAConfigured() || !ReadCameraWord(ID_CAMPRM_LV_CCD_IMAGE_TYPE, &word, 1)) return 0;
  if (type) *type = static_cast<tagCAM_LV_CCD_IMAGE_TYPE>(word);
  return 1;
}

int CCameraQZ::SetLVBitAPixel(int bSynchronized, long bits) {
  if (!CheckStateThenSync(bSynchronized, ID_FNC_SETLVBITAPIXEL)) return 0;
  if (bits != 8 && bits != 16) {
    SetError(kCAM_LV_INVALID_BIT_A_PIXEL);
    return 0;
  }
  uint16_t word = bits == 16 ? 1 : 0;
  if (!WriteCameraWords(ID_CAMPRM_LV_BIT_A_PIXEL, &word, 2)) return 0;
  m_lLVBitAPixel = bits;
  return 1;
}

int CCameraQZ::GetLVBitAPixel(int bSynchronized, long* bits) {
  if (!CheckStateThenSync(bSynchronized, ID_FNC_GETLVBITAPIXEL)) return 0;
  if (!m_pCCameraDriver) {
    if (bits) *bits = m_lLVBitAPixel;
    return 1;
  }
  uint16_t word = 0;
  if (!ReadCameraWord(ID_CAMPRM_LV_BIT_A_PIXEL, &word, 1)) return 0;
  if (bits) *bits = word == 1 ? 16 : 8;
  return 1;
}

// ---- helpers of the live condition ------------------------------------------------------

int CCameraQZ::UpdateExposureControlCondition() {
  if (!m_pCExposureController) return 1;
  if (m_pCWhiteBalancer) {
    double r = 1, g = 1, b = 1;
    m_pCWhiteBalancer->GetRGBGain(1, &r, &g, &b);
    m_pCExposureController->SetWBGain(r, g, b);
  }
  if (m_pCBlackBalancer) {
    int16_t r = 0, g = 0, b = 0;
    m_pCBlackBalancer->GetRGBOffset(1, &r, &g, &b);
    m_pCExposureController->SetBBOffset(r, g, b);
  }
  m_pCExposureController->SetLVBinningMode(m_kLVBinningMode);
  tagCAM_RECTANGLE_EX region{};
  m_pCExposureController->GetRegion(1, &region);
  m_pCExposureController->SetRegionBuffer(region);
  return 1;
}

int CCameraQZ::DetermineLVDestinationSizeForCopy(long* width, long* height) {
  const bool bayer = m_kLVCCDImageType == kCAM_LV_CCD_IMAGE_BAYER;
  *width = bayer ? 1434 : m_lLVImageWidth.load();
  *height = bayer ? 1050 : m_lLVImageHeight.load();
  return 1;
}

int CCameraQZ::UpdateLVImageSize() {
  m_lLVMovieWidth = m_lLVImageWidth.load();
  m_lLVMovieHeight = m_lLVImageHeight.load();
  return 1;
}

int CCameraQZ::SetupBinningSize(tagCAM_LV_CONDITION& condition) {
  const tagCAM_LV_CONDITION current = m_stLVCondition;
  if (current.width < condition.width || current.height < condition.height)
    SetLVImageSize(1, condition.width, condition.height);
  if (condition.binning != current.binning) SetLVBinningMode(1, condition.binning);
  if (condition.width < current.width || condition.height < current.height)
    SetLVImageSize(1, condition.width, condition.height);
  return 1;
}

int CCameraQZ::LiveStopFirmAndDMA() {
  if (!m_pCCameraDriver) return 0;
  long sum = InstructHead(static_cast<tagE_INSID>(ID_CAMINST_LV_STOP));
  sum += m_pCCameraDriver->StopScan(static_cast<tagMAL_STARTSTOPMODES>(0));
  return static_cast<int>(sum);
}

int CCameraQZ::ExecLvCameraPartsInMovieStop() {
  if (m_pCWhiteBalancer) m_pCWhiteBalancer->StopCalibration();
  if (m_pCBlackBalancer) m_pCBlackBalancer->StopCalibration();
  if (m_pCExposureController) m_pCExposureController->StopExposure();
  return 1;
}

int CCameraQZ::ExecLVPatchProcessInMovieStop() { return ChangeIPLUTMode(static_cast<tagE_IP_LUT_MODE>(0), 0); }

// ---- live time-out ------------------------------------------------------------------------

int CCameraQZ::StartLVTimeOut() { return StartLVTimeOutIn(m_dwTimeout); }

int CCameraQZ::StartLVTimeOutIn(uint32_t timeout) {
  StopLVTimeOut();
  if (timeout == 0) return 1;
  const uint32_t id = mmtimer::start(timeout, &CCameraQZ::PreMmTimerProcForLVMovieTimeOut, this);
  if (id == 0) return 0;
  m_nLVTimerLast = id;
  m_nLVTimerId = id;
  return 1;
}

void CCameraQZ::StopLVTimeOut() {
  // Called with the stop mutex held: the kill never waits, since a handler
  // that has fired may be waiting for that mutex; it sees its id gone and returns.
  if (const uint32_t id = m_nLVTimerId.exchange(0)) mmtimer::kill(id);
}

void CCameraQZ::PreMmTimerProcForLVMovieTimeOut(uint32_t timerId, void* user) {
  static_cast<CCameraQZ*>(user)->ExecLVMovieMmTimeOutProc(timerId);
}

void CCameraQZ::ExecLVMovieMmTimeOutProc(uint32_t timerId) {
  TimeOutRun run(m_lLVTimeOutRunning);
  std::unique_lock lock = LockForTimeOut(*m_hLVStopMutex, m_nLVTimerId, timerId);
  if (!lock) return;
  const int32_t lv = m_lLVState;
  if (lv != ID_CAMSTT_LV_MOVIE && lv != ID_CAMSTT_LV_WAIT_RESTART && lv != ID_CAMSTT_LV_EXEC_1FRAME_COMPLETE_PROC)
    return;
  const int32_t report = m_lCurrentState == ID_CAMSTT_RECORD ? kCAM_REC_1FRAMERECORDEX : kCAM_1FRAMETRANSFEREX;
  // A recording that times out is over: its files close with the frames reported.
  if (report == kCAM_REC_1FRAMERECORDEX) StopEveryRecording();
  m_lCurrentState = ID_CAMSTT_IDLE;
  SetLVState(ID_CAMSTT_LV_IDLE);
  LiveStopFirmAndDMA();
  if (m_pCWhiteBalancer) m_pCWhiteBalancer->StopCalibration();
  if (m_pCBlackBalancer) m_pCBlackBalancer->StopCalibration();
  ExecLVPatchProcessInMovieStop();
  const tagCAM_ERROR error = TimeOutError(kCAM_LV_MOVIE_TIMEOUT);
  SetError(error);
  ReserveReportAbove(static_cast<tagMAL_MESSAGE>(report), 0, error, nullptr, static_cast<CCameraCore*>(this), 1);
}

template <class Exchange>
tagMALRESULT CCameraQZ::ExchangeWithHead(Exchange exchange) {
  // Each would wait out the board's time-out again: a lost head stays lost until the camera is deleted.
  if (m_bHeadLost) return MAL_ERR_TIMEOUT;
  const tagMALRESULT r = exchange();
  if (r == MAL_ERR_TIMEOUT) HeadLost();
  return r;
}

tagMALRESULT CCameraQZ::InstructHead(int32_t id) {
  return ExchangeWithHead([&] { return m_pCCameraDriver->InstructCamera(static_cast<tagE_INSID>(id)); });
}

tagMALRESULT CCameraQZ::WriteHeadParam(int32_t parameter, uint16_t* data, long length) {
  return ExchangeWithHead(
      [&] { return m_pCCameraDriver->SetCameraParam(static_cast<tagE_PRMID>(parameter), data, length); });
}

tagMALRESULT CCameraQZ::WriteHeadParam(int32_t parameter, uint16_t* data, long length, uint16_t address) {
  return ExchangeWithHead(
      [&] { return m_pCCameraDriver->SetCameraParam(static_cast<tagE_PRMID>(parameter), data, length, address); });
}

tagMALRESULT CCameraQZ::ReadHeadParam(int32_t parameter, uint16_t* data, long* length) {
  return ExchangeWithHead(
      [&] { return m_pCCameraDriver->GetCameraParam(static_cast<tagE_PRMID>(parameter), data, length); });
}

tagMALRESULT CCameraQZ::ReadHeadParam(int32_t parameter, uint16_t* data, long* length, uint16_t address) {
  return ExchangeWithHead(
      [&] { return m_pCCameraDriver->GetCameraParam(static_cast<tagE_PRMID>(parameter), data, length, address); });
}

tagMALRESULT CCameraQZ::ReadHeadError(long* code) {
  return ExchangeWithHead([&] { return m_pCCameraDriver->GetCameraError(code); });
}

void CCameraQZ::WatchHead(CErrorConverterQZ* converter) {
  if (converter) converter->SetTimeoutHandler(&CCameraQZ::OnHeadTimeout, this, &CCameraQZ::IsHeadLost);
}

bool CCameraQZ::IsHeadLost(const void* camera) { return static_cast<const CCameraQZ*>(camera)->m_bHeadLost; }

void CCameraQZ::OnHeadTimeout(void* user) { static_cast<CCameraQZ*>(user)->HeadLost(); }

void CCameraQZ::HeadLost() {
  if (m_bHeadLost.exchange(true)) return;
  OutputDebugLogA("CCameraQZ::HeadLost the camera head did not answer\n");
  // The loss first, then the end of what waited for the head.
  m_bLossReportDue = true;
  if (ReserveReportAbove(static_cast<tagMAL_MESSAGE>(kCAM_ERROREX), 0, kCAM_COM_TIMEOUT, nullptr,
                         static_cast<CCameraCore*>(this), 1) != MAL_OK)
    m_bLossReportDue = false;
  const int32_t lv = m_lLVState;
  if (lv == ID_CAMSTT_LV_MOVIE || lv == ID_CAMSTT_LV_WAIT_RESTART || lv == ID_CAMSTT_LV_EXEC_1FRAME_COMPLETE_PROC)
    StartLVTimeOutIn(1);
  if (m_lSIAState != ID_CAMSTT_SIA_IDLE) StartSIATimeOutIn(1);
}

std::unique_lock<std::recursive_mutex> CCameraQZ::LockForTimeOut(std::recursive_mutex& mutex,
                                                                 std::atomic<uint32_t>& liveId, uint32_t timerId) {
  // Waits for the mutex only while this timer is still the live one: a kill
  // made under the mutex clears the id and never waits for this handler.
  for (;;) {
    if (liveId.load() != timerId) return {};
    if (mutex.try_lock()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::unique_lock lock(mutex, std::adopt_lock);
  uint32_t expected = timerId;
  if (!liveId.compare_exchange_strong(expected, 0)) return {};
  return lock;
}

void CCameraQZ::EndLVTimeOut() {
  // No lock held: a handler that fired returns once it sees its id gone.
  m_nLVTimerId.exchange(0);
  mmtimer::killWaiting(m_nLVTimerLast.load());
  while (m_lLVTimeOutRunning.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

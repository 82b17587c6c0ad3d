#pragma once
// CCameraQZ: the common camera object of the cameras behind the frame-grabber
// board. It keeps the camera's state and error pair, checks each operation
// against the model's permission table, owns the board object, the common
// parts and the controllers, receives the board's events on its own task
// threads (CMalTaskCore) and reports to the application's callback from the
// indirect-call thread. The model classes derive from it and supply the
// model slots (framegrabber/cameraqz_slots.inc).

#include <atomic>
#include <type_traits>
#include <cstdint>
#include <memory>
#include <mutex>

#include "controllers/blackbalancercore.h"
#include "controllers/coordinatesconverterqz.h"
#include "controllers/exposurecontrollercore.h"
#include "controllers/focusindicatorcore.h"
#include "controllers/whitebalancercore.h"
#include "core/appcallback.h"
#include "core/cameracorebase.h"
#include "entry/errorconverterqz.h"
#include "framegrabber/fgtypes.h"
#include "framegrabber/maltaskcore.h"
#include "processing/imageprocessercore.h"
#include "recording/videorecoder.h"

class CVirtualCamera;

// Task events of the camera: event id e is handled by code e + 1.
enum : int32_t {
  ME_CAM_INIT_COMPLETE = 0,
  ME_CAM_ERROR_HAPPEN = 1,
  ME_CAM_LV_1FRAME_COMPLETE = 2,
  ME_CAM_SIA_ALL_SHIFTED_IMAGE_COMPLETE = 3,
  ME_CAM_EXT_TRIGGER = 4,
  ME_CAM_SIA_CAPTURE_DARK_START = 5,
  ME_CAM_LIGHT_PATH_SHUTTER = 6,
  ME_CAM_EST_UPDATE_INIT_COMPLETE = 7,
  ME_CAM_EST_UPDATE_WRITE_COMPLETE = 8,
  ME_CAM_EST_UPDATE_RETRY_COMPLETE = 9,
  ME_CAM_EST_UPDATE_STOP = 10,
  ME_CAM_LNK_PORT_OPEN_COMPLETE = 11,
  ME_CAM_LNK_PORT_CLOSE_COMPLETE = 12,
  ME_CAM_LNK_SEND_FRAME_COMPLETE = 13,
  ME_CAM_LNK_FRAME_RECEIVE = 14,
  ME_CAM_EST_MESSAGE = 15,
  ME_CAM_COUNT = 16,
};

class CCameraQZ : public CCameraCoreBase, public CMalTaskCore {
 public:
  explicit CCameraQZ(uint32_t dmaTransferBufferSize);
  // Destroying an initialised camera runs Exit first.
  ~CCameraQZ() override;

  // ---- camera interface ----------------------------------------------------------------
  int Initialize() override;
  int Finalize() override;
  int InitializeCamera(int32_t deviceIndex, int32_t* reserved, int option) override;
  int DeleteCamera(int bSynchronized) override;
  int SetLastError(int bSynchronized, tagCAM_ERROR error, void* reserved) override;
  int GetLastError(int bSynchronized, tagCAM_ERROR* error) override;
  int GetDetailError(int bSynchronized, tagCAM_ERROR* error, tagCAM_ERROR* detail) override;
  int InitCamera(int bSynchronized, void* param) override;
  int OnRegisteredCallback(tagCAM_CALLBACK_ID id, uint64_t wParam, int64_t lParam, tagCAM_ERROR error) override;
  int RegisterCallback(CAM_CALLBACK callback, void* userData) override;
  int GetRegisteredCallback(CAM_CALLBACK* callback, void** userData) override;
  int GetVersion(int bSynchronized, tagCAM_DEVICE_ID device, char* text) override;
  int SetTimeout(int bSynchronized, uint32_t timeout) override;
  int GetTimeout(int bSynchronized, uint32_t* timeout) override;
  int SetSerialNumber(int bSynchronized, tagCAM_DEVICE_ID device, const char* serial) override;
  int GetSerialNumber(int bSynchronized, tagCAM_DEVICE_ID device, char* serial) override;
  int SetPowerState(int bSynchronized, tagCAM_POWER_STATE state) override;
  int GetPowerState(int bSynchronized, tagCAM_POWER_STATE* state) override;
  int GetCCDTemperature(int bSynchronized, double* temperature) override;
  int GetOutSideTemperature(int bSynchronized, double* temperature) override;
  int SetCCDTargetTemperature(int bSynchronized, int32_t temperature) override;
  int GetCCDTargetTemperature(int bSynchronized, int32_t* temperature) override;
  int GetCameraConnectionStatus(int bSynchronized, tagCAM_CONNECT_STATUS* status) override;
  int SetExternalTriggerCondition(int bSynchronized, int inputEnable, int inputPolarity, double outputOpenDelay,
                                  int outputEnable, int outputPolarity, tagCAM_EXT_TRG_LIVE_MODE liveMode) override;
  int GetExternalTriggerCondition(int bSynchronized, int* inputEnable, int* inputPolarity, double* outputOpenDelay,
                                  int* outputEnable, int* outputPolarity, tagCAM_EXT_TRG_LIVE_MODE* liveMode) override;
  int SetExternalTriggerState(int bSynchronized, tagCAM_EXTERNAL_TRIGGER_STATE_EX state) override;
  int GetExternalTriggerState(int bSynchronized, tagCAM_EXTERNAL_TRIGGER_STATE_EX* state) override;
  int GetVirtualCameraName(int bSynchronized, char* name, uint32_t size, tagCAM_VIRTUAL_LEVEL* level) override;
  int SetInstructCamera(int bSynchronized, int32_t instruction) override;
  int InitializeBoard(int32_t boardIndex, int32_t* reserved) override;
  tagCAM_ERROR IsFatalError() override;
  int32_t GetConnectCountMax() override;
  int GetCameraName(int32_t deviceIndex, char* buffer, int32_t size) override;
  int GetPCIBoardIDName(int32_t boardIndex, char* buffer, int32_t size) override;

  // ---- task side -------------------------------------------------------------------------
  tagMALRESULT Initialize(long useBoardNumber, long* const board) override;
  tagMALRESULT Exit() override;
  tagMALNCODE ExecEventFunc(uint32_t code, int32_t eventId, int64_t param, void* object) override;

  // ---- slots 300 to 447 -----------------------------------------------------------------
#define FG_OWN(pos, ret, name, params) virtual ret name params;
#define FG_LATER(pos, ret, name, params, answer) virtual ret name params;
#define FG_MODEL(pos, ret, name, params, answer) virtual ret name params = 0;
#include "framegrabber/cameraqz_slots.inc"

  // ---- shared services of the models and the later steps ---------------------------------
  int32_t CurrentState() const { return m_lCurrentState.load(); }
  tagCAM_ERROR LastError() const { return LastErrorValue(); }
  tagCAM_ERROR DetailError() const { return DetailErrorValue(); }
  CVirtualCamera* Board() const { return m_pCCameraDriver; }
  const tagCAM_LV_CONDITION& LVCondition() const { return m_stLVCondition; }

  // Raw CCD or outside temperature word -> degrees (12-bit count in sixteenths).
  static double ConvertCCDHwTempToAppTemp(uint16_t raw);
  // Milliseconds from the performance counter.
  static double GetHighTickCount();

  // The Sencor.ini beside the library, and its [VirtualCamera] keys.
  int GetIniFilePath(char* buffer, long size);
  long ReadIniVirtualCameraEnumMode();
  int ReadIniVirtualCameraHeadName(long device, char* buffer, long size);
  int ReadIniVirtualCameraName(long device, char* buffer, long size);
  int WriteIniVirtualCameraBoard(const char* head);

  int LnkSetReceiveStatus(tagCAM_LNK_STATUS status);
  int LnkSetSendStatus(tagCAM_LNK_STATUS status);
  tagCAM_LNK_STATUS LnkReceiveStatus() const { return m_eLnkReceiveStatus.load(); }
  tagCAM_LNK_STATUS LnkSendStatus() const { return m_eLnkSendStatus.load(); }

 protected:
  static tagMALRESULT PreCameraBoardCallback(tagMAL_MESSAGE msg, uint64_t wParam, int64_t lParam, void* p1, void* p2,
                                             void* user);
  static tagMALRESULT DummyCallbackFunc(tagMAL_MESSAGE msg, uint64_t wParam, int64_t lParam, void* p1, void* p2,
                                        void* user);
  static void PreMmTimerProcForInitCameraTimeOut(uint32_t timerId, void* user);
  // Recorder events: 0 channel finished (event 10), above 0 the recorder's
  // codes (event 8 with code - 1), below 0 the end of the recording (event 9).
  static int64_t SitCallback(int code, uint64_t channel, int64_t user);
  // The error converter's way to the head's error code (the models pass it on).
  static int32_t BoardCameraErrorReader(void* board, long* code);

  void SetError(tagCAM_ERROR error) { SetErrorPair(error, kCAM_DETAIL_NONE); }
  void SetErrors(tagCAM_ERROR error, tagCAM_ERROR detail) { SetErrorPair(error, detail); }
  // Board result -> error pair through the error converter.
  void ConvertCameraBoardFuncError(int32_t result);
  // Copies a part's own pair into the camera's.
  template <class Part>
  void CopyPartError(Part* part) {
    tagCAM_ERROR last = kCAM_API_INTERNAL_ERROR, detail = kCAM_DETAIL_NONE;
    if (part) part->GetDetailError(&last, &detail);
    SetErrorPair(last, detail);
  }
  // The image processor's look-up-table mode; its invalid-parameter error
  // becomes the camera's internal error.
  int ChangeIPLUTMode(tagE_IP_LUT_MODE mode, int flag);
  // The frame's two checks: bSynchronized must be non-zero, then permission.
  bool CheckSyncThenState(int bSynchronized, int32_t function);
  bool CheckState(int32_t function);
  // Board FPGA status: 1 when configured; else the pair is set (129 or converted).
  bool CheckFPGAConfigured();
  tagMALRESULT ReadStatusWord(uint16_t* word);
  tagMALRESULT WriteStatusWord(uint16_t word);

  int GetVersionFromHW(tagCAM_DEVICE_ID device, char* text);
  int GetDllVersion(char* text);
  int InitCameraBoard(int32_t device);
  int InitMalTaskCore();
  int StartTimeOutDetection(uint32_t delayMs, void (*procedure)(uint32_t, void*), std::atomic<uint32_t>* timerId);
  int StopTimeOutDetection(uint32_t timerId, uint32_t delayMs);
  void ExecInitCameraMmTimeOutProc(uint32_t timerId);
  int SetDgbTestPattern(bool on);
  // Ends a board probe of the enumeration: task threads, then the board.
  void EndProbe();
  // Frees everything InitializeCamera made, after every thread that could use it has stopped.
  void ReleaseAll();

  // Board object, common parts and parts.
  CVirtualCamera* m_pCCameraDriver = nullptr;
  CCoordinatesConverterQZ* m_pCCoordinatesConverter = nullptr;
  CErrorConverterQZ* m_pCErrorConverter = nullptr;
  CExposureControllerCore* m_pCExposureController = nullptr;
  CFocusIndicatorCore* m_pCFocusIndicator = nullptr;
  CWhiteBalancerCore* m_pCWhiteBalancer = nullptr;
  CBlackBalancerCore* m_pCBlackBalancer = nullptr;
  CImageProcesserCore* m_pCImageProcesser = nullptr;
  CROIControllerCore* m_pCROIController = nullptr;

  std::atomic<int32_t> m_lCurrentState{ID_CAMSTT_CAMPOWEROFF};
  std::atomic<int32_t> m_lHWRevision{1};
  std::atomic<uint32_t> m_dwTimeout{0};
  std::unique_ptr<uint8_t[]> m_pvDMATransBuf;
  CApplicationCallback m_appCallback;
  std::unique_ptr<std::recursive_mutex> m_hLVStopMutex;  // re-entrant on its owner, as the models nest it
  std::unique_ptr<std::recursive_mutex> m_hSIAMutex;
  const uint32_t m_dwDMATransBufSize;
  std::atomic<int64_t> m_lInitializeParam{kCAM_INITIALIZE_DEFAULT};
  std::unique_ptr<uint8_t[]> m_pvClipBuf;
  std::unique_ptr<std::recursive_mutex> m_csCamera;
  std::unique_ptr<CVideoRecoder> m_pCVideoRecoder;
  uint32_t m_dwRecCacheIndex = 0;
  uint32_t m_dwRecCache = 0;
  std::unique_ptr<uint8_t[]> m_pbyRecCache[2];
  std::atomic<int32_t> m_lPowerState{kCAM_POWER_OFF};
  std::atomic<uint32_t> m_nInitTimerId{0};
  double m_dReadDataTime[2] = {0, 0};
  std::atomic<uint32_t> m_dwReadDataToggle{0};

  // Live-view members other steps keep.
  tagCAM_LV_CONDITION m_stLVCondition{};
  tagE_IMAGETYPE m_eLVImageType = static_cast<tagE_IMAGETYPE>(2);
  // Live and still settings the models' image-type choice reads.
  tagCAM_LV_CCD_IMAGE_TYPE m_kLVCCDImageType = kCAM_LV_CCD_IMAGE_NORMAL;
  tagCAM_LV_BINNING_MODE m_kLVBinningMode{};
  tagCAM_LV_ZOOM_RATE_VALUE m_lLVZoomValue = ZOOM_RATE_1;
  tagCAM_LV_IMAGE_SIZE m_kLVImageSize{};
  tagCAM_SIA_CCD_IMAGE_TYPE m_kSIACCDImageType = kCAM_SIA_CCD_IMAGE_NORMAL;
  tagCAM_SIA_IMAGE_SIZE m_lSIAImageSize = static_cast<tagCAM_SIA_IMAGE_SIZE>(1);
  long m_kSIAPreCaptureMode = 0;
  long m_kSIABinningMode = 0;
  std::atomic<int32_t> m_bSIAPixelShift{0};
  long m_kSIAAccumulateMode = 0;
  long m_lSIAAccumulateTimes = 1;
  tagE_IMAGETYPE m_lSIASingleImageType = static_cast<tagE_IMAGETYPE>(2);
  tagE_IMAGETYPE m_lSIAShiftImageType = static_cast<tagE_IMAGETYPE>(5);
  // The still capture's progress clock: written by the capture, read by any thread.
  std::atomic<uint32_t> m_dwSIAProgressStartTick{0};
  std::atomic<uint32_t> m_dwSIAProgressEndTick{0};
  std::atomic<long> m_lSIAExpectedCaptureTime{0};
  std::atomic<long> m_lSIACaptureProgress{0};
  std::atomic<long> m_lSIACapturedCount{0};
  std::atomic<uint32_t> m_dwScanCount{0};
  std::atomic<long> m_lLVNop{0};
  std::atomic<int32_t> m_eUpdateStep{0};
  std::atomic<tagCAM_LNK_STATUS> m_eLnkReceiveStatus{kCAM_LNK_NOT_READY};
  std::atomic<tagCAM_LNK_STATUS> m_eLnkSendStatus{kCAM_LNK_NOT_READY};
  std::atomic<uint32_t> m_dwLnkDownlinkThreadId{0};  // the link's send thread, while the link is open

 private:
  bool m_bInitialized = false;      // InitializeCamera succeeded and Exit has not run
  std::mutex m_exitLock;            // one Exit at a time
};

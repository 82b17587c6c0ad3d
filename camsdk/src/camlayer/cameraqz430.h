#pragma once
// CCameraQZ430: the SDK's camera object for the cameras reached through the
// camera-layer function wrapper. It never calls the wrapper itself: its link
// CCommunicationKESASDK forwards every call and pulls the frames, which the
// object's receive thread copies into the application's buffers. The object
// keeps the SDK side: the state with its permission table, the error pair,
// the callback, the asynchronous start-up and copies of the settings.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "camlayer/communicationkesasdk.h"
#include "core/appcallback.h"
#include "core/cameracorebase.h"
#include "core/camerathread.h"
#include "platform/events.h"

class CVideoRecoder;

// Camera states.
enum : int32_t {
  ID_QZ430_STATE_CONSTRUCTED = 0,
  ID_QZ430_STATE_CREATED = 1,
  ID_QZ430_STATE_INITIALIZING = 2,
  ID_QZ430_STATE_IDLE = 3,
  ID_QZ430_STATE_LIVE = 4,
  ID_QZ430_STATE_RECORD = 5,
  ID_QZ430_STATE_CAPTURE = 6,
};

// The permission table: one row per function number, a bit per allowed state (0 to 9).
struct FuncEnableRow {
  int32_t function;
  uint16_t states;
};
extern const std::array<FuncEnableRow, 106> kFuncEnableTable;

class CCameraQZ430 : public CCameraCoreBase {
 public:
  static constexpr int kLvInfoBytes = 1456;
  static constexpr int kSiaInfoBytes = 56;
  static constexpr int kRecInfoBytes = 120;
  static constexpr int kRecBufferBytes = 32;

  CCameraQZ430();
  ~CCameraQZ430() override;

  // Lifecycle, errors, callback, general.
  int Initialize() override;
  int Finalize() override;
  int InitializeCamera(int32_t deviceIndex, int32_t* reserved, int option) override;
  int DeleteCamera(int bSynchronized) override;
  int SetLastError(int bSynchronized, tagCAM_ERROR error, void* reserved) override;
  int GetLastError(int bSynchronized, tagCAM_ERROR* error) override;
  int GetDetailError(int bSynchronized, tagCAM_ERROR* error, tagCAM_ERROR* detail) override;
  int InitCamera(int bSynchronized, void* reserved) override;
  int OnRegisteredCallback(tagCAM_CALLBACK_ID id, uint64_t wParam, int64_t lParam, tagCAM_ERROR error) override;
  int RegisterCallback(CAM_CALLBACK callback, void* userData) override;
  int GetRegisteredCallback(CAM_CALLBACK* callback, void** userData) override;
  int GetVersion(int bSynchronized, tagCAM_DEVICE_ID device, char* text) override;
  int SetTimeout(int bSynchronized, uint32_t timeout) override;
  int GetTimeout(int bSynchronized, uint32_t* timeout) override;
  int GetSerialNumber(int bSynchronized, tagCAM_DEVICE_ID device, char* serial) override;
  int GetImagerPixelSize(int bSynchronized, int32_t widthFactor, int32_t heightFactor, double* x,
                         double* y) override;
  int32_t GetConnectCountMax() override;
  int GetCameraName(int32_t index, char* name, int32_t size) override;
  int SetCameraParam(uint32_t type, uint16_t* value, int32_t length, uint16_t extra) override;
  int SetCameraParam(uint32_t type, uint16_t* value, int32_t length) override;
  int GetCameraParam(uint32_t type, uint16_t* value, int32_t* length, uint16_t extra) override;
  int GetCameraParam(uint32_t type, uint16_t* value, int32_t* length) override;
  tagCAM_ERROR IsFatalError() override;

  // Live view and still capture.
  int StartLVMovie(int bSynchronized, unsigned char* buffer) override;
  int StopLVMovie(int bSynchronized) override;
  int ContinueLVMovie(int bSynchronized, unsigned char* buffer) override;
  int GetLVMovieState(int bSynchronized, tagCAM_LV_MOVIE_STATE* state) override;
  int CaptureSIA(int bSynchronized, void* buffer) override;
  int StopSIA(int bSynchronized) override;
  int GetSIAImageInformation(int bSynchronized, CAM_SIA_IMAGE_INFO* info) override;

  // Live and still settings.
  int SetLVImageSize(int bSynchronized, int32_t width, int32_t height) override;
  int GetLVImageSize(int bSynchronized, int32_t* width, int32_t* height) override;
  int SetLVBinningMode(int bSynchronized, tagCAM_LV_BINNING_MODE mode) override;
  int GetLVBinningMode(int bSynchronized, tagCAM_LV_BINNING_MODE* mode) override;
  int SetLVBytesAChannel(int bSynchronized, int32_t bytes) override;
  int GetLVBytesAChannel(int bSynchronized, int32_t* bytes) override;
  int SetLVShiftBitsFor16(int bSynchronized, int32_t shiftBits) override;
  int GetLVShiftBitsFor16(int bSynchronized, int32_t* shiftBits) override;
  int SetLVCCDImageType(int bSynchronized, tagCAM_LV_CCD_IMAGE_TYPE type) override;
  int GetLVCCDImageType(int bSynchronized, tagCAM_LV_CCD_IMAGE_TYPE* type) override;
  int SetLVROI(int bSynchronized, const tagCAM_RECTANGLE_EX* region) override;
  int GetLVROI(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int SetSIAImageSize(int bSynchronized, int32_t width, int32_t height) override;
  int GetSIAImageSize(int bSynchronized, int32_t* width, int32_t* height) override;
  int SetSIAImageSizeAndMode(int bSynchronized, int32_t width, int32_t height, tagCAM_SIA_SHIFT_MODE mode) override;
  int GetSIAImageSizeAndMode(int bSynchronized, int32_t* width, int32_t* height, tagCAM_SIA_SHIFT_MODE* mode) override;
  int SetSIABinningMode(int bSynchronized, tagCAM_SIA_BINNING_MODE mode) override;
  int GetSIABinningMode(int bSynchronized, tagCAM_SIA_BINNING_MODE* mode) override;
  int SetSIABytesAChannel(int bSynchronized, int32_t bytes) override;
  int GetSIABytesAChannel(int bSynchronized, int32_t* bytes) override;
  int SetSIAShiftBitsFor16(int bSynchronized, int32_t shiftBits) override;
  int GetSIAShiftBitsFor16(int bSynchronized, int32_t* shiftBits) override;
  int GetSIACaptureImageSize(int bSynchronized, int32_t* width, int32_t* height, int32_t* deliveredWidth,
                             int32_t* deliveredHeight) override;
  int SetSIACCDImageType(int bSynchronized, tagCAM_SIA_CCD_IMAGE_TYPE type) override;
  int GetSIACCDImageType(int bSynchronized, tagCAM_SIA_CCD_IMAGE_TYPE* type) override;
  int SetSIAROI(int bSynchronized, const tagCAM_RECTANGLE_EX* region) override;
  int GetSIAROI(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;

  // Exposure and auto exposure.
  int SetEXPAdjustment(int bSynchronized, int32_t coefficient) override;
  int GetEXPAdjustment(int bSynchronized, int32_t* coefficient) override;
  int SetEXPAeRegion(int bSynchronized, const tagCAM_RECTANGLE_EX* region) override;
  int GetEXPAeRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int SetEXPMode(int bSynchronized, tagCAM_EXP_MODE mode) override;
  int GetEXPMode(int bSynchronized, tagCAM_EXP_MODE* mode) override;
  int SetEXPAeLock(int bSynchronized, tagCAM_AE_LOCK_STATE state) override;
  int GetEXPAeLock(int bSynchronized, tagCAM_AE_LOCK_STATE* state) override;
  int GetEXPExposedStatus(int bSynchronized, tagCAM_AE_STATUS* status) override;
  int SetEXPAeShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) override;
  int GetEXPAeShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) override;
  int SetEXPManualShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) override;
  int GetEXPManualShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) override;
  int SetEXPIso(int bSynchronized, int32_t iso) override;
  int GetEXPIso(int bSynchronized, int32_t* iso) override;
  int SetEXPGainedExposureMode(int bSynchronized, tagCAM_EXP_GAINED_EXPOSURE_MODE mode) override;
  int GetEXPGainedExposureMode(int bSynchronized, tagCAM_EXP_GAINED_EXPOSURE_MODE* mode) override;
  int SetEXPRealExposureLimit(int bSynchronized, tagCAM_RATIONAL* limit) override;
  int GetEXPRealExposureLimit(int bSynchronized, tagCAM_RATIONAL* limit) override;

  // Image processing and shading.
  int SetIPOrientation(int bSynchronized, tagCAM_IP_ORIENTATION orientation, int32_t angle) override;
  int GetIPOrientation(int bSynchronized, tagCAM_IP_ORIENTATION* orientation, int32_t* angle) override;
  int SetIPSharpness(int bSynchronized, tagCAM_IP_SHARPNESS sharpness) override;
  int GetIPSharpness(int bSynchronized, tagCAM_IP_SHARPNESS* sharpness) override;
  int SetIPColor(int bSynchronized, tagCAM_IP_COLOR_MODE mode) override;
  int GetIPColor(int bSynchronized, tagCAM_IP_COLOR_MODE* mode) override;
  int SetIPLuminanceLevel(int bSynchronized, const tagCAM_IP_LEVEL_ADJUST_EX* level) override;
  int GetIPLuminanceLevel(int bSynchronized, tagCAM_IP_LEVEL_ADJUST_EX* level) override;
  int SetIPContrastMode(int bSynchronized, tagCAM_IP_CONTRAST_MODE mode) override;
  int GetIPContrastMode(int bSynchronized, tagCAM_IP_CONTRAST_MODE* mode) override;
  int SetIPColorSpace(int bSynchronized, tagCAM_IP_COLOR_SPACE_MODE mode) override;
  int GetIPColorSpace(int bSynchronized, tagCAM_IP_COLOR_SPACE_MODE* mode) override;
  int GetIPShadingDataSize(int bSynchronized, int32_t* size) override;
  int CalcIPShadingData(int bSynchronized, uint32_t countA, void** imagesA, uint32_t countB, void** imagesB,
                        void* output1, void* output2) override;
  int SetIPShadingMode(int bSynchronized, int32_t index, tagCAM_IP_SHADING_MODE mode) override;
  int GetIPShadingMode(int bSynchronized, tagCAM_IP_SHADING_MODE* mode) override;
  int SetIPShadingDataToCamera(int bSynchronized, int32_t index, void* data1, void* data2) override;

  // White balance and focus indicator.
  int CalibrateWBBalance(int bSynchronized) override;
  int SetWBMode(int bSynchronized, tagCAM_WB_MODE mode) override;
  int GetWBMode(int bSynchronized, tagCAM_WB_MODE* mode) override;
  int SetWBRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int GetWBRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int SetWBRGBGain(int bSynchronized, double red, double green, double blue) override;
  int GetWBRGBGain(int bSynchronized, double* red, double* green, double* blue) override;
  int GetFCSIndicatorValue(int bSynchronized, int32_t* value, int32_t* peak, int32_t* rawValue,
                           int32_t* rawPeak) override;
  int GetFCSIndicator32Value(int bSynchronized, int32_t* value, int32_t* peak, uint32_t* rawValue,
                             uint32_t* rawPeak) override;
  int SetFCSRegion(int bSynchronized, const tagCAM_RECTANGLE_EX* region) override;
  int GetFCSRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int ResetFCS(int bSynchronized) override;
  int StartFCS(int bSynchronized) override;
  int StopFCS(int bSynchronized) override;
  // Receive thread only, under the frame lock: the indicator of a live frame's raw focus value.
  int CalculateFocusIndicator(uint32_t value);

  // Movie recording.
  int SetRECImageSize(int bSynchronized, int32_t width, int32_t height) override;
  int GetRECImageSize(int bSynchronized, int32_t* width, int32_t* height) override;
  int SetRECBinningMode(int bSynchronized, tagCAM_REC_BINNING_MODE mode) override;
  int GetRECBinningMode(int bSynchronized, tagCAM_REC_BINNING_MODE* mode) override;
  int SetRECROI(int bSynchronized, const tagCAM_RECTANGLE_EX* region) override;
  int GetRECROI(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int StartRECRecord(int bSynchronized, uint32_t channel, uint32_t recTime, uint32_t frameTime,
                     tagCAM_REC_RECORD_MODE recMode, unsigned char* buffer, uint32_t memorySize, char* fileName,
                     tagCAM_REC_FORMAT recFormat, tagCAM_DISK_SIZE_EX* diskSize) override;
  int ContinueRECRecord(int bSynchronized, unsigned char* buffer) override;
  int StopRECRecord(int bSynchronized, uint32_t channel, int flag) override;
  int FlushRECBuffer(int bSynchronized, uint32_t channel, char* fileName) override;
  int GetRECRecordProgress(int bSynchronized, uint32_t channel, uint32_t* value1, uint32_t* value2, uint32_t* value3,
                           uint32_t* value4, uint32_t* value5) override;
  int GetRECRecordState(int bSynchronized, uint32_t channel, uint32_t* value1, uint32_t* value2,
                        tagCAM_DISK_SIZE_EX* diskSize) override;
  int ResetRECRecordState(int bSynchronized, uint32_t channel) override;

  // Own operations (slots 300 to 313).
  virtual int InitCameraParam();
  virtual int InitDefaultCameraParamLv();
  virtual int InitDefaultCameraParamSia();
  virtual void GetMaxFrameSize(int32_t* width, int32_t* height);
  virtual uint32_t GetMaxBufferSize();
  virtual int CheckLvImageSize(int32_t width, int32_t height);
  virtual int CheckSiaImageSize(int32_t width, int32_t height);
  virtual int CheckShutterSpeed(const tagCAM_RATIONAL* speed);
  virtual int IsFullFrameSize(int32_t width, int32_t height);
  virtual int CheckRegion(const tagCAM_RECTANGLE_EX* rect, int32_t maxWidth, int32_t maxHeight, int32_t kind);
  virtual int CvtIsoToGain(int32_t iso, double* gain);
  virtual int UpdateLvFrameInfo();
  virtual int UpdateSiaFrameInfo();
  virtual int UpdateRecFrameInfo();

  // Conversions between the SDK's levels and the wrapper's values; 1, or 0 with the output untouched.
  int CvtSharpnessToKesaVal(int sharpness, double* value);
  int CvtSharpnessToQzVal(double value, int* sharpness);
  int CvtContrastToKesaVal(int mode, double* gamma);
  int CvtContrastToQzVal(double gamma, int* mode);

  static int MirrorRect(tagCAM_RECTANGLE_EX* rect, int32_t width, int32_t height, int32_t orientation);
  static int IsRectInside(const tagCAM_RECTANGLE_EX& a, const tagCAM_RECTANGLE_EX& b);
  // 1 when the table's first row of the number allows the state; else (4, 1000).
  int CheckFuncEnable(int32_t function, int32_t state);

  // What tests look at.
  int32_t State() const { return m_lState.load(); }
  int32_t DriverKind() const { return m_kDriverKind.load(); }
  CCommunicationKESASDK* Link() const { return m_pCameraDriver.get(); }
  const tagCAM_RECTANGLE_EX& LvRoi() const { return m_rcLvRoi; }
  const tagCAM_RECTANGLE_EX& AeRegion() const { return m_rcAeRegion; }
  const tagCAM_RECTANGLE_EX& WbRegion() const { return m_rcWbRegion; }
  const tagCAM_RECTANGLE_EX& FcsRegion() const { return m_rcFcsRegion; }
  void SetOrientationForTests(int32_t orientation) { m_kOrientation = orientation; }
  void SetColorModeForTests(int32_t mode) { m_kColorMode = mode; }
  // Tests hand over a link of their own (a recording double) in place of the loaded one.
  void SetLinkForTests(std::unique_ptr<CCommunicationKESASDK> link) { m_pCameraDriver = std::move(link); }
  int UpdateLvSetting(int32_t oldWidth, int32_t oldHeight, int32_t newWidth, int32_t newHeight,
                      const tagCAM_RECTANGLE_EX& roi, const tagCAM_RECTANGLE_EX& ae, const tagCAM_RECTANGLE_EX& wb,
                      const tagCAM_RECTANGLE_EX& fcs);

 protected:
  enum class Sync { MustBe1, Not0, MustBe0, Not1, None };
  // Start trace, the bSynchronized rule (7) and the permission (4); function < 0: no permission check.
  bool Admit(const char* member, int bSynchronized, Sync rule, int32_t function);
  // Sets (error, 1000), traces "End(Error:<text>)" and returns 0.
  int Fail(const char* member, tagCAM_ERROR error, const char* text);
  // A link member's non-zero result: the last error, traced with the member's name.
  int LinkFail(const char* member, tagCAM_ERROR error, const char* linkMember);
  // After a link call that live view's silent camera made fail (kCAM_LV_MOVIE_TIMEOUT):
  // returns once live view's end with it has been reported (at most a second).
  void AwaitLiveViewsEnd(tagCAM_ERROR error);
  int EndOk(const char* member);
  int CheckInit();
  void SetError(tagCAM_ERROR error) { SetErrorPair(error, kCAM_DETAIL_NONE); }
  bool OnReceiveThread() const;
  // A live setting change between the link's pause and resume.
  template <typename Change>
  int PausedChange(const char* member, Change change);
  int RoiFromRect(const char* member, const tagCAM_RECTANGLE_EX* rect, int32_t width, int32_t height,
                  tagCAM_RECTANGLE_EX* roi);
  int ReadRoiBack(const char* member, tagCAM_ERROR (CCommunicationKESASDK::*read)(tagCAM_RECTANGLE_EX*),
                  int32_t width, int32_t height, tagCAM_RECTANGLE_EX* out);
  int SendFrameInfo(const char* member, int32_t bytes, int32_t lvBinning, int32_t lvType, int32_t siaBinning,
                    int32_t siaType, int32_t recBinning);
  // Model word of the identifier ("QZ430").
  virtual const char* ModelWord() const { return "QZ430"; }
  // Milliseconds of a 32-bit tick counter (GetTickCount); tests turn it.
  virtual uint32_t TickCount() const;
  // The region conversion between the application's live-frame coordinates and the wrapper's.
  struct RegionFamily {
    int32_t kind;  // 1 auto exposure, 2 white balance, 3 focus
    tagCAM_ERROR refused;
    const char* refusedName;
    tagCAM_ERROR (CCommunicationKESASDK::*set)(const tagCAM_RECTANGLE_EX*);
    tagCAM_ERROR (CCommunicationKESASDK::*get)(tagCAM_RECTANGLE_EX*);
    tagCAM_RECTANGLE_EX CCameraQZ430::*stored;
  };
  static RegionFamily Family(int32_t kind);  // 1, 2 or 3
  int SetRegion(const char* member, const tagCAM_RECTANGLE_EX* rect, const RegionFamily& family);
  int GetRegion(const char* member, tagCAM_RECTANGLE_EX* out, const RegionFamily& family);
  // The current exposure mode from the wrapper; false with the link's code as the last error.
  bool ReadExpMode(const char* member, int32_t* mode);
  // Writes the auto exposure's last shutter back after the switch to manual, lengthened by the compensation.
  tagCAM_ERROR WriteBackShutter(const tagCAM_RATIONAL& speed);
  void ResetIndicatorValue();

  // Lifecycle fields.
  std::unique_ptr<CCommunicationKESASDK> m_pCameraDriver;
  std::string m_szIniFilePath;
  std::atomic<int32_t> m_lState{ID_QZ430_STATE_CONSTRUCTED};
  CApplicationCallback m_callback;
  CameraThread m_hInitThread;
  std::thread m_hReceiveThread;
  std::atomic<uint32_t> m_dwReceiveThreadId{0};
  std::atomic<uint32_t> m_dwTimeout{0};
  std::atomic<int32_t> m_kDriverKind{0};
  std::atomic<uint32_t> m_uInitTimerId{0};
  std::unique_ptr<CVideoRecoder> m_pVideoRecoder;
  std::mutex m_csTimer, m_csInitCallback, m_csFrame, m_csStart;

  // Frame path.
  std::atomic<uint8_t*> m_pbyLvMemory{nullptr};
  std::atomic<int32_t> m_bRequestFrame{0};
  std::atomic<int32_t> m_bLvFrameBusy{0};
  // Each live view, recording or still is a run of its own. Its start posts a
  // marker to the receive thread ahead of the run's first frame, so frames and
  // failures the link posted for an earlier run (a live frame still queued when
  // a still begins, or the reverse) are told apart and dropped.
  std::atomic<uint32_t> m_dwRun{0};
  std::mutex m_csRun;  // runs are numbered in the order their markers are queued
  uint32_t m_dwReceivedRun = 0;  // receive thread only: the last marker taken
  std::atomic<uint8_t*> m_pbySiaMemory{nullptr};
  std::atomic<int32_t> m_bSiaStopRequest{0};
  std::unique_ptr<platform::Event> m_hSiaStopEvent;
  std::array<uint8_t, kSiaInfoBytes> m_SiaImageInfo{};
  std::unique_ptr<uint8_t[]> m_pbyRecWorkBuffer;

  // Live and still settings.
  int32_t m_lLvWidth = 0, m_lLvHeight = 0, m_kLvBinning = 0, m_lLvBytesAChannel = 1;
  std::atomic<int32_t> m_lLvShiftBits{6};
  tagCAM_RECTANGLE_EX m_rcLvRoi{};
  int32_t m_kLvImageType = 0;
  int32_t m_lSiaWidth = 0, m_lSiaHeight = 0, m_kSiaBinning = 0, m_lSiaBytesAChannel = 1;
  std::atomic<int32_t> m_lSiaShiftBits{6};
  tagCAM_RECTANGLE_EX m_rcSiaRoi{};
  int32_t m_kSiaImageType = 0;

  // Exposure, white balance, focus, image processing and recording values the start-up sets.
  int32_t m_lExpAdjustment = 0, m_kAeLock = 1, m_kSavedExpMode = 9, m_lIso = 100, m_kGainedExposureMode = 0;
  tagCAM_RATIONAL m_RealExposureLimit{1, 4};
  tagCAM_RECTANGLE_EX m_rcAeRegion{}, m_rcWbRegion{}, m_rcFcsRegion{};
  // Focus indicator: written by the receive thread and the focus members, all under m_csFrame.
  int32_t m_bFcsRunning = 0, m_lFcsIndicator = 0, m_lFcsIndicatorMax = 0, m_lFcsHeldIndicator = 0, m_bFcsHolding = 0;
  uint32_t m_dwFcsRealValue = 0, m_dwFcsRealMax = 0, m_dwFcsBaseValue = 0, m_dwFcsHeldTick = 0;
  tagCAM_IP_LEVEL_ADJUST_EX m_LevelAdjust{};
  std::atomic<int32_t> m_kOrientation{0};
  int32_t m_kColorMode = 6;
  int32_t m_lRecWidth = 0, m_lRecHeight = 0, m_kRecBinning = 0;
  tagCAM_RECTANGLE_EX m_rcRecRoi{};
  // A recording ended by a failed frame request: its recorder is stopped after
  // the report, without the frame lock (receive thread only).
  bool m_bStopRecorder = false;

 private:
  friend struct CameraQZ430Access;
  static void ProcTimeOutInit(uint32_t id, void* user);
  static int64_t OnRecorderEvent(int event, uint64_t channel, int64_t context);
  void ProcInitCallback(tagCAM_ERROR error);
  void InitializeCameraParamThread();
  bool StartReceiveThread();
  void EndReceiveThread();
  void KillInitTimer(bool waiting);
  void ReleaseFrameResources();
  // A new run: its marker queued for the receive thread. Called before the run's state is set.
  void BeginRun();
  void ReceiveCameraFrameThread(platform::Event* started);
  void HandleFrameMessage(uint64_t wParam, int64_t lParam, uint8_t* lvInfo, uint8_t* siaInfo, uint8_t* recInfo,
                          uint8_t* recBuffer);
  std::optional<CallbackNotice> HandleFrameLocked(RequestFrameBuffer* frame, int64_t lParam, uint8_t* lvInfo,
                                                  uint8_t* siaInfo, uint8_t* recInfo, uint8_t* recBuffer,
                                                  bool* continueRecord);
  // In the recording state it also marks the recorder for stopping once the report is made.
  std::optional<CallbackNotice> RequestFrameErrorProc(int32_t state, int64_t kind);
  int CopyLvImage(const RequestFrameBuffer* frame);
  int CopySiaImage(const RequestFrameBuffer* frame);
  int CopyRecImage(const RequestFrameBuffer* frame, uint8_t* out);
  void WriteBayerDump(const RequestFrameBuffer* frame);
};

#pragma once
// CCameraQZ420: the USB-direct camera object. It owns its device link
// CCommunicationQZ420, three region controllers (live, still, recording) and
// a receive thread that takes the link's frame records, copies them into the
// application's buffer and calls the application back. Start-up runs the
// default parameter sequence on a thread of its own.

#include <array>
#include <condition_variable>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "controllers/roicontrollerqz420.h"
#include "core/appcallback.h"
#include "core/cameracorebase.h"
#include "core/camerathread.h"
#include "recording/videorecoder.h"
#include "usbdirect/communicationqz420.h"

enum : int32_t {
  QZ420_STATE_CREATED = 1,
  QZ420_STATE_INITIALIZING = 2,
  QZ420_STATE_IDLE = 3,
  QZ420_STATE_LIVE = 4,
  QZ420_STATE_RECORD = 5,
  QZ420_STATE_CAPTURE = 6,
};

// The centred square of 30 % of a w x h area, its side made even: the set-up's
// measurement areas on the live image, the white-balance evaluation on the sensor.
tagCAM_RECTANGLE_EX QZ420CentredSquare(uint32_t w, uint32_t h);

// One row of the function-by-state permission table: the function, then a flag per state 0 to 6.
using QZ420PermissionRow = std::array<int32_t, 8>;
extern const std::array<QZ420PermissionRow, 97> kQZ420PermissionTable;

class CCameraQZ420 : public CCameraCoreBase {
 public:
  static constexpr int kLvInfoBytes = 1456;
  static constexpr int kRecInfoBytes = 120;
  // The recording frame of callback 7's lParam: the recording buffer and its picture.
  struct RecFrame {
    uint8_t* buffer;
    uint32_t width, height, bytesPerPixel, one, bitsPerChannel;
    uint32_t unused;
  };
  static_assert(sizeof(RecFrame) == 32);

  CCameraQZ420();
  ~CCameraQZ420() override;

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
  int GetCCDTemperature(int bSynchronized, double* temperature) override;
  int GetImagerPixelSize(int bSynchronized, int32_t width, int32_t height, double* x, double* y) override;
  int32_t GetConnectCountMax() override;
  int GetCameraName(int32_t index, char* name, int32_t size) override;
  int SetCameraParam(uint32_t code, uint16_t* data, int32_t length, uint16_t extra) override;
  int SetCameraParam(uint32_t code, uint16_t* data, int32_t length) override;
  int GetCameraParam(uint32_t code, uint16_t* data, int32_t* length, uint16_t extra) override;
  int GetCameraParam(uint32_t code, uint16_t* data, int32_t* length) override;
  int GetInternalParam(int32_t type, int32_t* value) override;

  int StartLVMovie(int bSynchronized, unsigned char* buffer) override;
  int StopLVMovie(int bSynchronized) override;
  int ContinueLVMovie(int bSynchronized, unsigned char* buffer) override;
  int GetLVMovieState(int bSynchronized, tagCAM_LV_MOVIE_STATE* state) override;
  int SetLVCCDImageType(int bSynchronized, tagCAM_LV_CCD_IMAGE_TYPE type) override;
  int GetLVCCDImageType(int bSynchronized, tagCAM_LV_CCD_IMAGE_TYPE* type) override;
  int SetLVImageSize(int bSynchronized, int32_t width, int32_t height) override;
  int GetLVImageSize(int bSynchronized, int32_t* width, int32_t* height) override;
  int SetLVBinningMode(int bSynchronized, tagCAM_LV_BINNING_MODE mode) override;
  int GetLVBinningMode(int bSynchronized, tagCAM_LV_BINNING_MODE* mode) override;
  int SetLVROI(int bSynchronized, const tagCAM_RECTANGLE_EX* region) override;
  int GetLVROI(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;

  // Still capture.
  int SetSIAImageSize(int bSynchronized, int32_t width, int32_t height) override;
  int GetSIAImageSize(int bSynchronized, int32_t* width, int32_t* height) override;
  int SetSIAImageSizeAndMode(int bSynchronized, int32_t width, int32_t height, tagCAM_SIA_SHIFT_MODE mode) override;
  int GetSIAImageSizeAndMode(int bSynchronized, int32_t* width, int32_t* height, tagCAM_SIA_SHIFT_MODE* mode) override;
  int SetSIABinningMode(int bSynchronized, tagCAM_SIA_BINNING_MODE mode) override;
  int GetSIABinningMode(int bSynchronized, tagCAM_SIA_BINNING_MODE* mode) override;
  int SetSIAROI(int bSynchronized, const tagCAM_RECTANGLE_EX* region) override;
  int GetSIAROI(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int GetSIACaptureImageSize(int bSynchronized, int32_t* width, int32_t* height, int32_t* x, int32_t* y) override;
  int GetSIAImageInformation(int bSynchronized, CAM_SIA_IMAGE_INFO* info) override;
  int CaptureSIA(int bSynchronized, void* buffer) override;
  int SetSIACCDImageType(int bSynchronized, tagCAM_SIA_CCD_IMAGE_TYPE type) override;
  int GetSIACCDImageType(int bSynchronized, tagCAM_SIA_CCD_IMAGE_TYPE* type) override;
  int StartSWTrigger(int bSynchronized) override;
  int StopSWTrigger(int bSynchronized, int pauseOnly) override;
  int SetBehaviorMode(int bSynchronized, tagCAM_EST_BEHAVIOR_MODE mode, uint32_t data) override;

  // Recording settings.
  int SetRECImageSize(int bSynchronized, int32_t width, int32_t height) override;
  int GetRECImageSize(int bSynchronized, int32_t* width, int32_t* height) override;
  int SetRECBinningMode(int bSynchronized, tagCAM_REC_BINNING_MODE mode) override;
  int GetRECBinningMode(int bSynchronized, tagCAM_REC_BINNING_MODE* mode) override;
  int SetRECROI(int bSynchronized, const tagCAM_RECTANGLE_EX* region) override;
  int GetRECROI(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;

  // Recording.
  int StartRECRecord(int bSynchronized, uint32_t channel, uint32_t recTime, uint32_t frameTime,
                     tagCAM_REC_RECORD_MODE recMode, unsigned char* buffer, uint32_t memorySize, char* fileName,
                     tagCAM_REC_FORMAT recFormat, tagCAM_DISK_SIZE_EX* diskSize) override;
  int ContinueRECRecord(int bSynchronized, unsigned char* buffer) override;
  int StopRECRecord(int bSynchronized, uint32_t channel, int flag) override;
  int GetRECRecordProgress(int bSynchronized, uint32_t channel, uint32_t* value1, uint32_t* value2, uint32_t* value3,
                           uint32_t* value4, uint32_t* value5) override;
  int GetRECRecordState(int bSynchronized, uint32_t channel, uint32_t* value1, uint32_t* value2,
                        tagCAM_DISK_SIZE_EX* diskSize) override;
  int ResetRECRecordState(int bSynchronized, uint32_t channel) override;

  // Exposure, focus indicator, white balance, image processing, shading.
  int SetEXPAdjustment(int bSynchronized, int32_t adjustment) override;
  int GetEXPAdjustment(int bSynchronized, int32_t* adjustment) override;
  int SetEXPTargetValue(int bSynchronized, uint32_t target) override;
  int GetEXPTargetValue(int bSynchronized, uint32_t* target) override;
  int SetAutoAETargetValueMode(int bSynchronized, int32_t mode) override;
  int GetAutoAETargetValueMode(int bSynchronized, int32_t* mode) override;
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
  int GetFCSIndicatorValue(int bSynchronized, int32_t* value, int32_t* peak, int32_t* rawValue,
                           int32_t* rawPeak) override;
  int SetFCSRegion(int bSynchronized, const tagCAM_RECTANGLE_EX* region) override;
  int GetFCSRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int ResetFCS(int bSynchronized) override;
  int StartFCS(int bSynchronized) override;
  int StopFCS(int bSynchronized) override;
  int SetWBMode(int bSynchronized, tagCAM_WB_MODE mode) override;
  int GetWBMode(int bSynchronized, tagCAM_WB_MODE* mode) override;
  int SetWBRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int GetWBRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int SetWBRGBGain(int bSynchronized, double red, double green, double blue) override;
  int GetWBRGBGain(int bSynchronized, double* red, double* green, double* blue) override;
  int SetIPOrientation(int bSynchronized, tagCAM_IP_ORIENTATION orientation, int32_t angle) override;
  int GetIPOrientation(int bSynchronized, tagCAM_IP_ORIENTATION* orientation, int32_t* angle) override;
  int SetIPSharpness(int bSynchronized, tagCAM_IP_SHARPNESS sharpness) override;
  int GetIPSharpness(int bSynchronized, tagCAM_IP_SHARPNESS* sharpness) override;
  int SetIPColor(int bSynchronized, tagCAM_IP_COLOR_MODE mode) override;
  int GetIPColor(int bSynchronized, tagCAM_IP_COLOR_MODE* mode) override;
  int SetIPContrastMode(int bSynchronized, tagCAM_IP_CONTRAST_MODE mode) override;
  int GetIPContrastMode(int bSynchronized, tagCAM_IP_CONTRAST_MODE* mode) override;
  int GetIPShadingDataSize(int bSynchronized, int32_t* size) override;
  int CalcIPShadingData(int bSynchronized, uint32_t countA, void** imagesA, uint32_t countB, void** imagesB,
                        void* output1, void* output2) override;
  int SetIPShadingMode(int bSynchronized, int32_t index, tagCAM_IP_SHADING_MODE mode) override;
  int GetIPShadingMode(int bSynchronized, tagCAM_IP_SHADING_MODE* mode) override;
  int SetIPShadingDataToCamera(int bSynchronized, int32_t index, void* data1, void* data2) override;
  int SetCameraDebugReg(int bSynchronized, tagCAM_DEBUG_REGISTER_EX reg, uint16_t address, uint16_t value) override;
  int GetCameraDebugReg(int bSynchronized, tagCAM_DEBUG_REGISTER_EX reg, uint16_t address, uint16_t* value) override;

  // Own operations (slots 300 to 315).
  virtual int InitializeCameraParam();
  virtual int GetCameraNameFromID(const char* model, char* prefix, int32_t size);
  virtual int ConvertIsoSDKtoCamera(int32_t iso, uint32_t* value);
  virtual int ConvertIsoCameraToSDK(uint32_t value, int32_t* iso);
  virtual int ConvertSharpnessSDKtoCamera(int32_t sharpness, uint32_t* value, uint32_t* limit, uint32_t* coring);
  virtual int IsValidIso(int32_t iso);
  virtual int IsValidRECImageSize(int32_t width, int32_t height);
  virtual int IsValidSIAImageSize(int32_t width, int32_t height);
  virtual uint32_t GetRecordFrameRate(int32_t binning, int32_t draft);
  virtual int CalcImagerPixelSize(int32_t width, int32_t height, double* x, double* y);
  virtual uint32_t GetSensorWidth();
  virtual uint32_t GetSensorHeight();
  virtual int GetEffectiveArea(tagCAM_RECTANGLE_EX* area);
  virtual int GetWBEvaluation(const uint16_t* const* frames, uint32_t count, uint32_t* means);
  virtual int CalcShadingDataByModule(const uint16_t* const* frames, uint32_t count, const uint32_t* means,
                                      void* destination);
  virtual int GetShadingCalcInfo(void* record, const uint32_t* means);

  // The AE target for an adjustment: the base times 2^(adjustment / 6), or / 3 below 0, at most 0x3FFF.
  uint32_t CalcAETargetLevel(int32_t adjustment, int32_t colorMode, int32_t contrastMode) const;
  uint32_t GetAETargetBase(int32_t colorMode) const;
  static uint32_t ConvertShutterSpeedToMicroseconds(const tagCAM_RATIONAL& speed);
  static void ConvertMicrosecondsToShutterSpeed(uint32_t microseconds, tagCAM_RATIONAL* speed);

  // 1 when the table allows the function in the state; else (4, 1000).
  int CheckFuncEnable(int32_t function, int32_t state);
  int32_t State() const { return m_state.load(); }
  CCommunicationQZ420* Link() const { return m_link.get(); }

 protected:
  int m_modelFlag = 0;  // 0 QZ420, 1 QZ450
  // The model's sizes: live, still and recording images, and what the region controllers are given.
  int32_t m_lvWidth = 1920, m_lvHeight = 1440;
  int32_t m_siaWidth = 1920, m_siaHeight = 1440;
  int32_t m_recWidth = 1920, m_recHeight = 1440;
  tagSNK_POINT m_frameOffset{10, 8}, m_offsetAdj2x2{0, 0}, m_offsetAdjDraft{0, 0};
  tagSNK_IMAGESIZE m_frameSizeMax{1920, 1440}, m_frameSizeMin{16, 8};

 private:
  enum Timer { kTimerStart, kTimerLive, kTimerRecord, kTimerStill };

  int Fail(tagCAM_ERROR error);
  int FailFromLink();
  int SetCameraState(int32_t state);
  // A start's claim: the function checked against the state and the state it starts taken, in one
  // step under the state lock, before the start writes or stores anything. The state found, or
  // -1 (error 4) when refused.
  int32_t ClaimStart(int32_t function, int32_t to);
  // A failed start gives its state back, unless a time-out, a stop or the recorder moved it meanwhile.
  void ReturnStart(int32_t taken, int32_t from);
  void SetFrameRequest(int32_t flag);
  int SetParam(int32_t id, uint32_t value);
  int SetArea(int32_t id, const tagCAM_RECTANGLE_EX& area);
  int SetStreamPause(int pause, int restart);
  int SetSensorTap(uint32_t wanted);
  int SetLVReadoutArea();
  int SetAeAreaToCamera();
  int SetFcsAreaToCamera();
  int SetWbAreaToCamera();
  int SetMeasurementAreas();
  int ApplyLvReadout(int32_t readoutMode, bool writeMode);
  int StartTimeOutTimer(uint32_t (*procedure)(CCameraQZ420*), Timer timer);
  void StopTimeOutTimer(Timer timer);
  void StopThreads();
  uint32_t ColourValue(int32_t binning, int32_t draft) const;
  static uint32_t BinningRegister(int32_t binning, int32_t draft) { return draft ? 2 : (binning == 1 ? 1 : 0); }

  std::unique_lock<std::recursive_mutex> LockFramesForChange();
  void YieldFrameLock() const;
  void ReceiveCameraFrameThread();
  void HandleLiveFrame(tagQZ420_FRAME_RECORD* record, uint8_t* info);
  void ReceiveFrameErrorProc(int32_t code);
  // Ends a running stream with these errors (live and recording, still); nothing when none runs.
  void EndStream(tagCAM_ERROR streamError, tagCAM_ERROR stillError);
  static void OnLinkLost(void* user);
  void ReportLoss();
  int CopyLVImageData(const tagQZ420_FRAME_RECORD* record);
  // 1 copied, 0 a frame of another size or cut short, -1 a window of less than 2 x 2.
  int CopyStreamFrame(const tagQZ420_FRAME_RECORD* record, ROIControllerQZ420& roi, int32_t imageWidth,
                      int32_t imageHeight, uint8_t* out, int32_t* outWidth, int32_t* outHeight);
  void HandleRecordFrame(tagQZ420_FRAME_RECORD* record, uint8_t* info, RecFrame* frame);
  int CopyRECImageData(const tagQZ420_FRAME_RECORD* record, RecFrame* frame);
  static int64_t RecorderCallback(int code, uint64_t channel, int64_t camera);
  void EndRecording();
  void StopEveryChannel(int mode, bool throughStop);
  void HandleStillFrame(tagQZ420_FRAME_RECORD* record);
  int CheckSiaFrameHeader(const tagQZ420_FRAME_RECORD* record);
  int CopySIAImageData(const tagQZ420_FRAME_RECORD* record);
  int CopyRawFrame(const tagQZ420_FRAME_RECORD* record, uint8_t* out);
  static void RegionOrImageSize(ROIControllerQZ420& roi, int32_t width, int32_t height, int32_t* outWidth,
                                int32_t* outHeight);
  int SetSIAReadoutArea();
  int WriteReadoutArea(const tagCAM_RECTANGLE_EX& area);
  void EndStillRead();
  void Release(tagQZ420_FRAME_RECORD* record);
  void WriteFrameInfo(uint8_t* block, std::size_t size, int32_t width, int32_t height, int32_t binning,
                      const tagQZ420_FRAME_RECORD& record, bool counter) const;
  void Report(tagCAM_CALLBACK_ID id, uint64_t wParam, tagCAM_ERROR error, int64_t lParam = 0);
  void InitializeCameraParamThread();
  static void OnTimer(uint32_t id, void* user);
  void TimerFired(uint32_t id);

  std::atomic<int32_t> m_state{0};
  std::atomic<int32_t> m_frameRequest{1};
  std::unique_ptr<CCommunicationQZ420> m_link;
  std::vector<uint8_t> m_workBuffer;
  std::vector<uint8_t> m_recordBuffer;
  std::mutex m_threadLock;  // the two thread members
  CameraThread m_paramThread;
  std::thread m_receiveThread;
  std::atomic<platform::ThreadId> m_receiveThreadId{0};
  std::mutex m_stateLock;
  std::recursive_mutex m_frameLock;  // the live buffer, its copy and the whole live start
  // Callers waiting for the frame lock: the frame thread lets them in before its next frame.
  std::atomic<int32_t> m_frameLockWaiters{0};
  std::mutex m_timerLock;
  CApplicationCallback m_callback;
  std::atomic<uint32_t> m_timeout{0};
  std::array<std::atomic<uint32_t>, 4> m_timers{};

  // Read by the frame paths while the setters run: atomic.
  std::atomic<int32_t> m_expMode{1};
  int32_t m_aeLock = 1;
  std::atomic<int32_t> m_expAdjustment{0};
  uint32_t m_aeTarget = 0x2C00;
  int32_t m_autoAeTargetMode = 1;
  int32_t m_iso = 100;
  uint32_t m_gain = 192;
  uint32_t m_shutterMax = 0, m_shutterMin = 0;
  int32_t m_wbMode = 2;
  std::atomic<int32_t> m_orientation{0};
  int32_t m_sharpness = 1;
  std::atomic<int32_t> m_colorMode{6};
  std::atomic<int32_t> m_contrastMode{1};
  int32_t m_shadingMode = 0;
  std::atomic<int32_t> m_exposedStatus{3};

  uint8_t* m_lvBuffer = nullptr;
  int32_t m_lvDeliveredWidth = 0, m_lvDeliveredHeight = 0;
  tagCAM_RATIONAL m_manualShutter{0, 0};
  // Focus indicator: raw value and maximum, reference, relative value and maximum, the band tracking.
  struct FocusIndicator {
    uint32_t value = 0, maximum = 0, reference = 0;
    int32_t relative = 0, relativeMaximum = 0;
    bool tracking = false;
    int32_t stable = 0;
    uint64_t stableSince = 0;
  } m_focus;
  std::atomic<int32_t> m_focusRunning{0};
  void UpdateFocusIndicator(uint32_t value);
  void RebaseFocusIndicator();
  int RegionOnCamera(int32_t id, int (ROIControllerQZ420::*onRegister)(tagCAM_RECTANGLE_EX*),
                     int (ROIControllerQZ420::*region)(tagCAM_RECTANGLE_EX*), tagCAM_RECTANGLE_EX* out);
  int SetRECReadoutArea();
  int32_t m_lvBinning = 0;
  int32_t m_lvRaw = 0;
  int32_t m_siaBinning = 0, m_recBinning = 0, m_siaRaw = 0;
  uint8_t* m_siaBuffer = nullptr;
  int32_t m_siaDeliveredWidth = 0, m_siaDeliveredHeight = 0;
  std::array<uint8_t, 56> m_siaInfo{};
  int32_t m_swTrigger = 0;
  int32_t m_behaviorMode = 1;
  uint32_t m_siaExposure = 0;
  int32_t m_recDeliveredWidth = 0, m_recDeliveredHeight = 0;
  int32_t m_badFrames = 0;
  int32_t m_discardCount = 0;
  std::atomic<int32_t> m_lvInProcessing{0};
  std::unique_ptr<ROIControllerQZ420> m_lvRoi, m_siaRoi, m_recRoi;
  std::unique_ptr<CVideoRecoder> m_recorder;
};

#pragma once
// CCameraQZSim: the base of the simulated cameras. It implements the camera
// object without hardware: settings and frames go through its simulator link
// to the camera simulator library, and the object keeps the SDK side (state
// and permissions, error pair, callback, the frame and start-up threads, the
// region controller and shadow copies of the settings). The model classes
// (cameraqzsimmodels.h) add their name, permission table, largest frame,
// start-up values and validity checks.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <thread>

#include "core/appcallback.h"
#include "core/cameracorebase.h"
#include "core/camerathread.h"
#include "simulated/communicationqelqzsim.h"
#include "platform/mmtimer.h"
#include "platform/events.h"
#include "controllers/roicontrollerqz2.h"

// A buffer whose size is known from the start but whose memory is taken only
// when something first writes it.
class CLazyBuffer {
 public:
  void Reset(std::size_t size) {
    size_ = size;
    data_.reset();
  }
  std::size_t Size() const { return size_; }
  bool Allocated() const { return data_ != nullptr; }
  uint8_t* Data();  // allocates on first use; null when there is no memory

 private:
  std::size_t size_ = 0;
  std::unique_ptr<uint8_t[]> data_;
};

class CCameraQZSim : public CCameraCoreBase {
 public:
  // Thread message of a simulator frame, and the message that ends the frame thread.
  static constexpr uint32_t kFrameMessage = 0x8107;
  static constexpr uint32_t kQuitMessage = 0x0012;
  static constexpr int kLvInfoBytes = 1456;
  static constexpr int kSiaInfoBytes = 56;

  // Start-up exposure of a model: mode, shutter in microseconds, ISO.
  struct ExpDefaults {
    int32_t mode, shutterNumerator, iso;
  };

  CCameraQZSim();
  ~CCameraQZSim() override;

  // Object life and the general operations.
  int Initialize() override;
  int Finalize() override;
  int InitializeCamera(int32_t deviceIndex, int32_t* reserved, int option) override;
  int DeleteCamera(int bSynchronized) override;
  int SetLastError(int bSynchronized, tagCAM_ERROR error, void* reserved) override;
  int GetLastError(int bSynchronized, tagCAM_ERROR* error) override;
  int InitCamera(int bSynchronized, void* reserved) override;
  int OnRegisteredCallback(tagCAM_CALLBACK_ID id, uint64_t wParam, int64_t lParam, tagCAM_ERROR error) override;
  int RegisterCallback(CAM_CALLBACK callback, void* userData) override;
  int GetRegisteredCallback(CAM_CALLBACK* callback, void** userData) override;
  int GetVersion(int bSynchronized, tagCAM_DEVICE_ID device, char* text) override;
  int SetTimeout(int bSynchronized, uint32_t timeout) override;
  int GetTimeout(int bSynchronized, uint32_t* timeout) override;
  int GetSerialNumber(int bSynchronized, tagCAM_DEVICE_ID device, char* serial) override;
  int GetRECRecordState(int bSynchronized, uint32_t channel, uint32_t* value1, uint32_t* value2,
                        tagCAM_DISK_SIZE_EX* diskSize) override;
  tagCAM_ERROR IsFatalError() override;

  // Exposure.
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

  // Focus indicator and white balance.
  int GetFCSIndicatorValue(int bSynchronized, int32_t* value, int32_t* peak, int32_t* rawValue,
                           int32_t* rawPeak) override;
  int GetFCSIndicator32Value(int bSynchronized, int32_t* value, int32_t* peak, uint32_t* rawValue,
                             uint32_t* rawPeak) override;
  int SetFCSRegion(int bSynchronized, const tagCAM_RECTANGLE_EX* region) override;
  int GetFCSRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int ResetFCS(int bSynchronized) override;
  int StartFCS(int bSynchronized) override;
  int StopFCS(int bSynchronized) override;
  int CalibrateWBBalance(int bSynchronized) override;
  int SetWBMode(int bSynchronized, tagCAM_WB_MODE mode) override;
  int GetWBMode(int bSynchronized, tagCAM_WB_MODE* mode) override;
  int SetWBRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int GetWBRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int SetWBRGBGain(int bSynchronized, double red, double green, double blue) override;
  int GetWBRGBGain(int bSynchronized, double* red, double* green, double* blue) override;

  // Image processing.
  int SetIPOrientation(int bSynchronized, tagCAM_IP_ORIENTATION orientation, int32_t angle) override;
  int GetIPOrientation(int bSynchronized, tagCAM_IP_ORIENTATION* orientation, int32_t* angle) override;
  int SetIPSharpness(int bSynchronized, tagCAM_IP_SHARPNESS sharpness) override;
  int GetIPSharpness(int bSynchronized, tagCAM_IP_SHARPNESS* sharpness) override;
  int SetIPColor(int bSynchronized, tagCAM_IP_COLOR_MODE mode) override;
  int GetIPColor(int bSynchronized, tagCAM_IP_COLOR_MODE* mode) override;
  int SetIPContrastMode(int bSynchronized, tagCAM_IP_CONTRAST_MODE mode) override;
  int GetIPContrastMode(int bSynchronized, tagCAM_IP_CONTRAST_MODE* mode) override;
  int SetIPColorSpace(int bSynchronized, tagCAM_IP_COLOR_SPACE_MODE mode) override;
  int GetIPColorSpace(int bSynchronized, tagCAM_IP_COLOR_SPACE_MODE* mode) override;

  // Live view.
  int SetLVImageSize(int bSynchronized, int32_t width, int32_t height) override;
  int GetLVImageSize(int bSynchronized, int32_t* width, int32_t* height) override;
  int SetLVBinningMode(int bSynchronized, tagCAM_LV_BINNING_MODE mode) override;
  int GetLVBinningMode(int bSynchronized, tagCAM_LV_BINNING_MODE* mode) override;
  int SetLVShiftBitsFor16(int bSynchronized, int32_t shiftBits) override;
  int GetLVShiftBitsFor16(int bSynchronized, int32_t* shiftBits) override;
  int StartLVMovie(int bSynchronized, unsigned char* buffer) override;
  int StopLVMovie(int bSynchronized) override;
  int ContinueLVMovie(int bSynchronized, unsigned char* buffer) override;
  int GetLVMovieState(int bSynchronized, tagCAM_LV_MOVIE_STATE* state) override;
  int SetLVCCDImageType(int bSynchronized, tagCAM_LV_CCD_IMAGE_TYPE type) override;
  int GetLVCCDImageType(int bSynchronized, tagCAM_LV_CCD_IMAGE_TYPE* type) override;
  int SetLVBytesAChannel(int bSynchronized, int32_t bytes) override;
  int GetLVBytesAChannel(int bSynchronized, int32_t* bytes) override;
  int SetLVROI(int bSynchronized, const tagCAM_RECTANGLE_EX* region) override;
  int GetLVROI(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;

  // Still capture and the error query.
  int SetSIABytesAChannel(int bSynchronized, int32_t bytes) override;
  int GetSIABytesAChannel(int bSynchronized, int32_t* bytes) override;
  int SetSIAShiftBitsFor16(int bSynchronized, int32_t shiftBits) override;
  int GetSIAShiftBitsFor16(int bSynchronized, int32_t* shiftBits) override;
  int SetSIAImageSize(int bSynchronized, int32_t width, int32_t height) override;
  int GetSIAImageSize(int bSynchronized, int32_t* width, int32_t* height) override;
  int SetSIABinningMode(int bSynchronized, tagCAM_SIA_BINNING_MODE mode) override;
  int GetSIABinningMode(int bSynchronized, tagCAM_SIA_BINNING_MODE* mode) override;
  int GetSIACaptureImageSize(int bSynchronized, int32_t* width, int32_t* height, int32_t* deliveredWidth,
                             int32_t* deliveredHeight) override;
  int CaptureSIA(int bSynchronized, void* buffer) override;
  int StopSIA(int bSynchronized) override;
  int SetSIACCDImageType(int bSynchronized, tagCAM_SIA_CCD_IMAGE_TYPE type) override;
  int GetSIACCDImageType(int bSynchronized, tagCAM_SIA_CCD_IMAGE_TYPE* type) override;
  int GetDetailError(int bSynchronized, tagCAM_ERROR* error, tagCAM_ERROR* detail) override;
  int GetSIAImageInformation(int bSynchronized, CAM_SIA_IMAGE_INFO* info) override;
  int SetSIAROI(int bSynchronized, const tagCAM_RECTANGLE_EX* region) override;
  int GetSIAROI(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int SetSIAImageSizeAndMode(int bSynchronized, int32_t width, int32_t height, tagCAM_SIA_SHIFT_MODE mode) override;
  int GetSIAImageSizeAndMode(int bSynchronized, int32_t* width, int32_t* height, tagCAM_SIA_SHIFT_MODE* mode) override;

  // Own operations; the model classes override those marked (model).
  virtual int CheckFuncEnable(int32_t functionId, int32_t state);  // (model)
  virtual void SetError(tagCAM_ERROR error, tagCAM_ERROR detail);
  virtual void GetMaxFrameSize(int32_t* width, int32_t* height);  // (model)
  virtual void CloseCaptureEvent();
  virtual void DeleteFrameBuffers();
  virtual void SetState(int32_t state);
  virtual int StartTimer(uint32_t delayMs, mmtimer::Procedure procedure, std::atomic<uint32_t>* timerId);
  virtual int StopTimer(uint32_t timerId);
  virtual int CheckFrameData(const qzsim::FrameRecord* frame);
  virtual void RequestFrameErrorProc(int32_t state, int32_t errorKind);
  virtual void SetLvInformation(uint8_t* info, const qzsim::FrameRecord* frame);
  virtual void SetSiaInformation(uint8_t* info, const qzsim::FrameRecord* frame);
  virtual int SetLvSizeCondition(int32_t width, int32_t height, int32_t binning, int32_t reset);
  virtual int SetSiaSizeCondition(int32_t width, int32_t height, int32_t binning, int32_t sizeMode, int32_t reset);
  virtual int SetRegionToCamera(const tagCAM_RECTANGLE_EX* region, int32_t kind);
  virtual int ProcInitCallback(tagCAM_ERROR error);
  virtual int InitCameraParam();
  virtual int InitDefaultCameraParamLv();   // (model)
  virtual int InitDefaultCameraParamSia();  // (model)
  virtual int InitDefaultCameraParamExp();  // (model)
  virtual int InitDefaultCameraParamWB();   // (model)
  virtual int InitDefaultCameraParamBB();   // (model)
  virtual int InitDefaultCameraParamFcs();  // (model)
  virtual int InitDefaultCameraParamIP();   // (model)
  // Validity checks (model); 1 valid.
  virtual int IsValidExpAdjustment(int32_t value);
  virtual int IsValidAeRegion(const tagCAM_RECTANGLE_EX* region);
  virtual int IsValidExpMode(int32_t mode);
  virtual int IsValidShutterSpeed(const tagCAM_RATIONAL* speed);
  virtual int IsValidIso(int32_t iso);
  virtual int IsValidFcsRegion(const tagCAM_RECTANGLE_EX* region);
  virtual int IsValidWbMode(int32_t mode);
  virtual int IsValidWbRegion(const tagCAM_RECTANGLE_EX* region);
  virtual int IsValidWbRGBGain(double red, double green, double blue);
  virtual int IsValidSharpness(int32_t value);
  virtual int IsValidColorMode(int32_t value);
  virtual int IsValidContrastMode(int32_t value);
  virtual int IsValidNoiseReduction(int32_t value);
  virtual int IsValidColorSpace(int32_t value);
  virtual int IsValidLvImageSize(int32_t width, int32_t height, int32_t binning);
  virtual int IsValidLvBytesAChannel(int32_t bytes);
  virtual int IsValidLvShiftBits(int32_t bits);
  virtual int IsValidLvCCDImageType(int32_t type);
  virtual int IsValidSiaImageSize(int32_t width, int32_t height, int32_t binning, int32_t mode);
  virtual int IsValidSiaBytesAChannel(int32_t bytes);
  virtual int IsValidSiaShiftBits(int32_t bits);
  virtual int IsValidSiaCCDImageType(int32_t type);
  virtual int CopyLvImage(const qzsim::FrameRecord* frame);
  virtual int CopySiaImage(const qzsim::FrameRecord* frame);

  // What tests look at.
  int32_t State() const { return state_.load(); }
  CCommunicationQelQZSim* Link() const { return link_.get(); }
  CROIControllerQZ2* RoiController() const { return roi_.get(); }
  const CLazyBuffer& WorkBufferA() const { return workA_; }
  const CLazyBuffer& WorkBufferB() const { return workB_; }
  uint32_t LiveTimerId() const { return liveTimer_.load(); }

 protected:
  // One row of a model's start-up table: store the value, then make the call.
  struct DefaultStep {
    const char* failureName;  // the word of the failure trace
    std::function<tagCAM_ERROR()> call;
  };

  // Runs a model's start-up hook: each step stores its value and calls the
  // simulator; the first refusal ends the hook with a failure trace naming
  // `failureOwner`. 1 when every call succeeded.
  int RunDefaultHook(const char* className, const char* hookName, const char* failureOwner,
                     std::initializer_list<DefaultStep> steps);

  // The start-up rows the models share (values by model, see the model files).
  int DefaultLv(const char* className, int32_t width, int32_t height, bool withBytes, const char* ccdWord);
  int DefaultSia(const char* className, int32_t width, int32_t height, bool withBytes);
  int DefaultExp(const char* className, const ExpDefaults& values);
  int DefaultWB(const char* className, int32_t mode);
  int DefaultBB(const char* className);
  int DefaultFcs(const char* className);
  int DefaultIP(const char* className, int32_t colorMode, int32_t contrastMode, bool withColorSpace, bool withBw);

  // The checks every operation starts with: bSynchronized, then the permission.
  // The helpers below trace with the line of the operation that calls them.
  enum class Sync { MustBe1, Not0, MustBe0, Not1, Any };
  // Lines Admit leaves out: the start line (the operation writes its own with
  // its arguments), the wrong-mode refusal (operations that trace none).
  enum AdmitLines : unsigned { kAllLines = 0, kOwnStartLine = 1, kNoModeLine = 2 };
  bool Admit(const char* source, int bSynchronized, Sync rule, int32_t functionId, unsigned leaveOut = kAllLines,
             std::source_location where = std::source_location::current());
  // Stores the error and traces "<source> End(Error:<name>).\n"; returns 0.
  int Fail(const char* source, tagCAM_ERROR error, const char* name,
           std::source_location where = std::source_location::current());
  int FailNull(const char* source, std::source_location where = std::source_location::current()) {
    return Fail(source, kCAM_API_INVALID_PARAM, "kCAM_API_INVALID_PARAM", where);
  }
  // Traces "<source> End.\n"; returns 1.
  int EndOk(const char* source, std::source_location where = std::source_location::current());
  // Calls the application; never with a lock of ours held.
  void Callback(tagCAM_CALLBACK_ID id, uint64_t wParam, int64_t lParam, tagCAM_ERROR error);
  bool OnFrameThread() const;

  // Fields, in the order of the object's description.
  std::unique_ptr<CCommunicationQelQZSim> link_;
  std::unique_ptr<CROIControllerQZ2> roi_;
  std::atomic<int32_t> state_{0};
  CApplicationCallback callback_;
  CameraThread paramThread_;
  std::thread frameThread_;
  std::atomic<uint32_t> frameThreadId_{0};
  std::atomic<uint32_t> timeout_{0};
  std::atomic<uint32_t> initTimer_{0}, liveTimer_{0}, stillTimer_{0};
  std::atomic<int32_t> liveFrameInProgress_{0};
  std::atomic<uint64_t> framesHandled_{0};  // frame messages finished, callback included
  std::mutex timerLock_, initCallbackLock_, frameLock_, startLock_;
  CLazyBuffer workA_, workB_;
  std::atomic<int32_t> stopRequest_{0};
  std::unique_ptr<platform::Event> captureFinished_;

  // Parameter shadows.
  int32_t aeAdjustment_ = 0, expMode_ = 0, gainedExpMode_ = 0, aeLock_ = 1, exposedStatus_ = 0;
  tagCAM_RATIONAL manualShutter_{0, 0}, realExposureLimit_{0, 0};
  int32_t iso_ = 200, wbMode_ = 2;
  double wbGainR_ = 1.0, wbGainG_ = 1.0, wbGainB_ = 1.0;
  tagCAM_RECTANGLE_EX aeRegion_{}, wbRegion_{}, bbRegion_{}, fcsRegion_{};
  int32_t orientation_ = 0, colorMode_ = 0, colorSpace_ = 0, sharpness_ = 1, contrastMode_ = 1;
  int32_t noiseReduction_ = 0, bbMode_ = 0;
  int16_t bbOffsetR_ = 0, bbOffsetG_ = 0, bbOffsetB_ = 0;
  double bwR_ = 0.0, bwG_ = 0.0, bwB_ = 0.0;
  int32_t fcsRunning_ = 0, fcsWord1_ = 0, fcsWord2_ = 0;
  uint32_t fcsWord3_ = 0, fcsWord4_ = 0;
  int32_t lvWidth_ = 0, lvHeight_ = 0, lvBinning_ = 0, lvCcdType_ = 0, lvBytes_ = 1, lvShift_ = 6;
  tagCAM_RECTANGLE_EX lvRoi_{};
  int32_t siaWidth_ = 0, siaHeight_ = 0, siaBinning_ = 0, siaCcdType_ = 0, siaSizeMode_ = 0, siaBytes_ = 1,
          siaShift_ = 6;
  tagCAM_RECTANGLE_EX siaRoi_{};

  std::atomic<unsigned char*> liveBuffer_{nullptr};
  std::atomic<int32_t> frameRequest_{0};
  std::atomic<void*> stillBuffer_{nullptr};
  std::array<uint8_t, kSiaInfoBytes> lastStillInfo_{};
  // The report a frame message leads to: decided under the frame lock, made
  // after it is released. Frame thread only.
  std::optional<CallbackNotice> frameNotice_;

 private:
  void ReceiveCameraFrameThread(platform::Event* started);
  void InitializeCameraParamThread();
  void HandleFrameMessage(uint64_t wParam, int64_t lParam, uint8_t* lvInfo, uint8_t* siaInfo);
  void HandleFrameLocked(uint64_t wParam, int64_t lParam, uint8_t* lvInfo, uint8_t* siaInfo);
  bool StartFrameThread();
  void StopFrameThread();
  int PausedLiveChange(const char* source, const char* pauseOnText, const char* pauseOffText,
                       const std::function<int()>& change,
                       std::source_location where = std::source_location::current());
  int SetRegionOfKind(const char* source, const tagCAM_RECTANGLE_EX* region, int kind, tagCAM_ERROR refused,
                      const char* refusedName, std::source_location where = std::source_location::current());
};

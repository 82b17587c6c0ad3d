#pragma once
// CCameraQZDIO: the camera object of the USB-core family, reached through
// the USB transport Wirelink. It keeps the application's settings, writes
// them to the camera as numbered properties, checks every operation against
// its function-by-state permission table, and receives live frames and camera
// events on the transport's callback threads. Time-outs and the error monitor
// run on multimedia timers; the application's callback is always called from
// one of those threads or the init thread, with no lock of ours held.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "controllers/roicontrollerqz2.h"
#include "core/appcallback.h"
#include "core/cameracorebase.h"
#include "core/camerathread.h"
#include "platform/events.h"
#include "platform/mmtimer.h"
#include "usbcore/diolink.h"
#include "wirelink/wirelink.h"

class CVideoRecoder;
class CHDRProcQZ;

// Object states; the permission table has one column per state.
enum DioState : int32_t {
  DIO_STATE_CREATED = 0,
  DIO_STATE_UNINITIALIZED = 1,
  DIO_STATE_INITIALIZING = 2,
  DIO_STATE_IDLE = 3,
  DIO_STATE_LIVE = 4,
  DIO_STATE_RECORD = 5,
  DIO_STATE_STILL = 6,
  DIO_STATE_TRIGGER = 7,
  DIO_STATE_UPDATE = 8,
  DIO_STATE_ERROR = 9,
  DIO_STATE_HDR_IDLE = 10,
  DIO_STATE_HDR_LIVE = 11,
  DIO_STATE_COUNT = 12,
};

// Callback identifiers without a name of the API's own.
enum : int32_t {
  kDIO_RECORDER_CHANNEL_EVENT = 8,
  kDIO_RECORDER_STOPPED = 9,
  kDIO_RECORDER_FILE = 10,
  kDIO_UPDATE_FAILED = 16,
  kDIO_UPDATE_PROGRESS = 17,
};

// The model's sensor geometry record (nine values).
struct DioSensorGeometry {
  int32_t values[9];
};

// Live frame information record handed to the application (wParam of
// kCAM_1FRAMETRANSFEREX); valid during the callback only.
#pragma pack(push, 4)
struct DioLvImageInfo {
  int32_t width, height, binning, colorMode, orientation, bytesPerChannel;
  tagCAM_RATIONAL exposure;
  int32_t zero1[3];
  uint32_t words112[4];
  uint32_t words576[3];
  uint32_t words556[4];
  int32_t zero2;
  uint32_t words424[4];
  uint32_t frameCounter;
  int32_t colorSpace;
  uint32_t word200;
  int32_t zero3;
  uint8_t zeros1024[1024];
  uint32_t words668[3];
  uint32_t words648[4];
  uint8_t zeros96[96];
  uint64_t infoBlock;
  uint8_t hdrMergeParams[64];
  uint8_t hdrCompressParams[64];
  tagCAM_RATIONAL secondTime;
  uint32_t word136;
  uint32_t infoLength;
  int32_t detectionResult;
};
#pragma pack(pop)

// Still image information (GetSIAImageInformation). The information block is
// the camera object's copy of the last still's block, valid until the next still.
struct CAM_SIA_IMAGE_INFO {
  int32_t width, height, binning, colorMode, orientation, bytesPerChannel;
  tagCAM_RATIONAL exposure;
  int32_t colorSpace;
  int32_t zero;
  const uint8_t* infoBlock;
  uint64_t infoLength;
};

// Recording buffer record handed with each recorded frame (lParam of
// kCAM_REC_1FRAMERECORDEX): the BGRx frame the recorder receives next.
struct DioRecBufferInfo {
  uint8_t* buffer;
  int32_t width, height;
  int32_t bytesPerPixel;  // 4
  int32_t planes;         // 1
  int32_t bitsPerSample;  // 8
};

class CCameraQZDIO : public CCameraCoreBase {
 public:
  CCameraQZDIO();
  ~CCameraQZDIO() override;
  CCameraQZDIO(const CCameraQZDIO&) = delete;
  CCameraQZDIO& operator=(const CCameraQZDIO&) = delete;

  // --- interface operations (slot order) ---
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
  // Exposure (cameraqzdio_exposure.cpp).
  int SetEXPAdjustment(int bSynchronized, int32_t value) override;
  int GetEXPAdjustment(int bSynchronized, int32_t* value) override;
  int SetEXPAeRegion(int bSynchronized, const tagCAM_RECTANGLE_EX* region) override;
  int GetEXPAeRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int SetEXPMode(int bSynchronized, tagCAM_EXP_MODE mode) override;
  int GetEXPMode(int bSynchronized, tagCAM_EXP_MODE* mode) override;
  int SetEXPAeLock(int bSynchronized, tagCAM_AE_LOCK_STATE state) override;
  int GetEXPAeLock(int bSynchronized, tagCAM_AE_LOCK_STATE* state) override;
  int SetEXPTargetValue(int bSynchronized, uint32_t target) override;
  int GetEXPTargetValue(int bSynchronized, uint32_t* target) override;
  int GetEXPExposedStatus(int bSynchronized, tagCAM_AE_STATUS* status) override;
  int StopExpOneTime(int bSynchronized) override;
  int SetEXPAeShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) override;
  int GetEXPAeShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) override;
  int SetEXPManualShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) override;
  int GetEXPManualShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) override;
  int SetEXPIso(int bSynchronized, int32_t iso) override;
  int GetEXPIso(int bSynchronized, int32_t* iso) override;
  int SetEXPOneTimeAEConditions(int bSynchronized, int32_t count, int32_t timeout) override;
  int GetEXPOneTimeAEConditions(int bSynchronized, int32_t* count, int32_t* timeout) override;
  int SetEXPIsoGain(int bSynchronized, int32_t gain, int32_t unused) override;
  int GetEXPIsoGain(int bSynchronized, int32_t* gain, int32_t* unused) override;
  int SetEXPGainedExposureMode(int bSynchronized, tagCAM_EXP_GAINED_EXPOSURE_MODE mode) override;
  int GetEXPGainedExposureMode(int bSynchronized, tagCAM_EXP_GAINED_EXPOSURE_MODE* mode) override;
  int SetEXPRealExposureLimit(int bSynchronized, tagCAM_RATIONAL* limit) override;
  int GetEXPRealExposureLimit(int bSynchronized, tagCAM_RATIONAL* limit) override;
  int SetExposureRotation(int bSynchronized, uint32_t count, tagCAM_ROTATE_RATIONALS* times) override;
  int GetExposureRotation(int bSynchronized, uint32_t* count, tagCAM_ROTATE_RATIONALS* times) override;
  int SetAutoAETargetValueMode(int bSynchronized, int32_t mode) override;
  int GetAutoAETargetValueMode(int bSynchronized, int32_t* mode) override;
  // Focus, white and black balance (cameraqzdio_balance.cpp).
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
  int CalibrateBBBalance(int bSynchronized) override;
  int SetBBMode(int bSynchronized, tagCAM_BB_MODE mode) override;
  int GetBBMode(int bSynchronized, tagCAM_BB_MODE* mode) override;
  int SetBBRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int GetBBRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int SetBBRGBOffset(int bSynchronized, int16_t red, int16_t green, int16_t blue) override;
  int GetBBRGBOffset(int bSynchronized, int16_t* red, int16_t* green, int16_t* blue) override;
  // Information, temperature, triggers, pixel defects (cameraqzdio_info.cpp).
  int SetSerialNumber(int bSynchronized, tagCAM_DEVICE_ID device, const char* serial) override;
  int GetSerialNumber(int bSynchronized, tagCAM_DEVICE_ID device, char* serial) override;
  int GetCCDTemperature(int bSynchronized, double* temperature) override;
  int SetExternalTriggerCondition(int bSynchronized, int inputEnable, int inputPolarity, double outputOpenDelay,
                                  int outputEnable, int outputPolarity, tagCAM_EXT_TRG_LIVE_MODE outputLiveMode) override;
  int GetExternalTriggerCondition(int bSynchronized, int* inputEnable, int* inputPolarity, double* outputOpenDelay,
                                  int* outputEnable, int* outputPolarity,
                                  tagCAM_EXT_TRG_LIVE_MODE* outputLiveMode) override;
  int SetExternalTriggerState(int bSynchronized, tagCAM_EXTERNAL_TRIGGER_STATE_EX state) override;
  int GetExternalTriggerState(int bSynchronized, tagCAM_EXTERNAL_TRIGGER_STATE_EX* state) override;
  int GetVirtualCameraName(int bSynchronized, char* name, uint32_t size, tagCAM_VIRTUAL_LEVEL* level) override;
  int GetImagerPixelSize(int bSynchronized, int32_t width, int32_t height, double* pixelWidth,
                         double* pixelHeight) override;
  int SetRandomTriggerCondition(int bSynchronized, int triggerType, int polarity) override;
  int GetRandomTriggerCondition(int bSynchronized, int* triggerType, int* polarity) override;
  int StartRandomTriggerCapture(int bSynchronized, void* buffer) override;
  int ContinueRandomTriggerCapture(int bSynchronized, void* buffer) override;
  int StopRandomTriggerCapture(int bSynchronized) override;
  int SetDetectAndSetPixelDefectsDone(int bSynchronized) override;
  int SetIPPixelDefectsMode(int bSynchronized, tagCAM_IP_PIXEC_DEFECTS_MODE mode) override;
  int GetIPPixelDefectsMode(int bSynchronized, tagCAM_IP_PIXEC_DEFECTS_MODE* mode) override;
  // Image processing (cameraqzdio_imaging.cpp).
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
  int SetIPNoiseReduction(int bSynchronized, tagCAM_IP_NOISE_REDUCTION mode) override;
  int GetIPNoiseReduction(int bSynchronized, tagCAM_IP_NOISE_REDUCTION* mode) override;
  int SetIPCustomBWCoefficient(int bSynchronized, double red, double green, double blue) override;
  int GetIPCustomBWCoefficient(int bSynchronized, double* red, double* green, double* blue) override;
  int SetIPColorSpace(int bSynchronized, tagCAM_IP_COLOR_SPACE_MODE mode) override;
  int GetIPColorSpace(int bSynchronized, tagCAM_IP_COLOR_SPACE_MODE* mode) override;
  int SetBleachCorrectionMode(int bSynchronized, tagCAM_IP_BLEACH_CORRECTION_MODE mode) override;
  int GetBleachCorrectionMode(int bSynchronized, tagCAM_IP_BLEACH_CORRECTION_MODE* mode) override;
  int SetIPObjectDetectionMode(int bSynchronized, tagCAM_IP_OBJECT_DETECTION_MODE mode) override;
  int GetIPObjectDetectionMode(int bSynchronized, tagCAM_IP_OBJECT_DETECTION_MODE* mode) override;
  int SetIPBandEnhanceMode(int bSynchronized, tagCAM_IP_BAND_ENHANCE_MODE mode) override;
  int GetIPBandEnhanceMode(int bSynchronized, tagCAM_IP_BAND_ENHANCE_MODE* mode) override;
  int SetIPCustomBandEnhanceParam(int bSynchronized, tagCAM_IP_BAND_ENHANCE_PARAM_TYPE type, const void* data,
                                  uint32_t size) override;
  int GetIPCustomBandEnhanceParam(int bSynchronized, tagCAM_IP_BAND_ENHANCE_PARAM_TYPE type, void* data,
                                  uint32_t* size) override;
  // Still capture (cameraqzdio_still.cpp).
  int SetSIABytesAChannel(int bSynchronized, int32_t bytes) override;
  int GetSIABytesAChannel(int bSynchronized, int32_t* bytes) override;
  int SetSIAShiftBitsFor16(int bSynchronized, int32_t shiftBits) override;
  int GetSIAShiftBitsFor16(int bSynchronized, int32_t* shiftBits) override;
  int SetSIAAccumulateMode(int bSynchronized, tagCAM_SIA_ACCUMULATE_MODE mode) override;
  int GetSIAAccumulateMode(int bSynchronized, tagCAM_SIA_ACCUMULATE_MODE* mode) override;
  int SetSIAAccumulateTimes(int bSynchronized, int32_t times) override;
  int GetSIAAccumulateTimes(int bSynchronized, int32_t* times) override;
  int SetSIABinningMode(int bSynchronized, tagCAM_SIA_BINNING_MODE mode) override;
  int GetSIABinningMode(int bSynchronized, tagCAM_SIA_BINNING_MODE* mode) override;
  int GetSIACaptureImageSize(int bSynchronized, int32_t* width, int32_t* height, int32_t* deliveredWidth,
                             int32_t* deliveredHeight) override;
  int CaptureSIA(int bSynchronized, void* buffer) override;
  int StopSIA(int bSynchronized) override;
  int GetSIACaptureProgress(int bSynchronized, int32_t* percent, int32_t* done, int32_t* planned) override;
  int SetSIACCDImageType(int bSynchronized, tagCAM_SIA_CCD_IMAGE_TYPE type) override;
  int GetSIACCDImageType(int bSynchronized, tagCAM_SIA_CCD_IMAGE_TYPE* type) override;
  int GetSIAImageInformation(int bSynchronized, CAM_SIA_IMAGE_INFO* info) override;
  int SetSIAROI(int bSynchronized, const tagCAM_RECTANGLE_EX* region) override;
  int GetSIAROI(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int SetSIAImageSizeAndMode(int bSynchronized, int32_t width, int32_t height, tagCAM_SIA_SHIFT_MODE mode) override;
  int GetSIAImageSizeAndMode(int bSynchronized, int32_t* width, int32_t* height, tagCAM_SIA_SHIFT_MODE* mode) override;
  // Movie recording (cameraqzdio_record.cpp).
  int SetRECBinningMode(int bSynchronized, tagCAM_REC_BINNING_MODE mode) override;
  int GetRECBinningMode(int bSynchronized, tagCAM_REC_BINNING_MODE* mode) override;
  int ContinueRECRecord(int bSynchronized, unsigned char* buffer) override;
  int SetRECImageSize(int bSynchronized, int32_t width, int32_t height) override;
  int GetRECImageSize(int bSynchronized, int32_t* width, int32_t* height) override;
  int StartRECRecord(int bSynchronized, uint32_t channel, uint32_t recTime, uint32_t frameTime,
                     tagCAM_REC_RECORD_MODE recMode, unsigned char* buffer, uint32_t memorySize, char* fileName,
                     tagCAM_REC_FORMAT recFormat, tagCAM_DISK_SIZE_EX* diskSize) override;
  int GetRECRecordProgress(int bSynchronized, uint32_t channel, uint32_t* value1, uint32_t* value2,
                           uint32_t* value3, uint32_t* value4, uint32_t* value5) override;
  int GetRECRecordState(int bSynchronized, uint32_t channel, uint32_t* value1, uint32_t* value2,
                        tagCAM_DISK_SIZE_EX* diskSize) override;
  int ResetRECRecordState(int bSynchronized, uint32_t channel) override;
  int StopRECRecord(int bSynchronized, uint32_t channel, int flag) override;
  int FlushRECBuffer(int bSynchronized, uint32_t channel, char* fileName) override;
  int SetRECROI(int bSynchronized, const tagCAM_RECTANGLE_EX* region) override;
  int GetRECROI(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  // Camera data, memory and maintenance (cameraqzdio_maintenance.cpp).
  int SetEepromData(int bSynchronized, uint32_t address, uint32_t count, uint16_t* data) override;
  int GetEepromData(int bSynchronized, uint32_t address, uint32_t count, uint16_t* data) override;
  int SetEepromDataAll(int bSynchronized, uint16_t* data) override;
  int GetEepromDataAll(int bSynchronized, uint16_t* data) override;
  int SetMemoryData(int bSynchronized, uint32_t address, uint32_t count, uint32_t* data) override;
  int GetMemoryData(int bSynchronized, uint32_t address, uint32_t count, uint32_t* data) override;
  int SetCameraParam(uint32_t parameterId, uint16_t* data, int32_t length, uint16_t extra) override;
  int SetCameraParam(uint32_t parameterId, uint16_t* data, int32_t length) override;
  int GetCameraParam(uint32_t parameterId, uint16_t* data, int32_t* length, uint16_t extra) override;
  int GetCameraParam(uint32_t parameterId, uint16_t* data, int32_t* length) override;
  int GetInternalParam(int32_t type, int32_t* value) override;
  int Update(int bSynchronized, tagCAM_EST_UPDATE_DATA* data) override;
  int GetFWMemoryData(int bSynchronized, uint32_t address, uint32_t count, uint8_t* data) override;
  int GetFWCPUMemoryData(int bSynchronized, uint32_t address, uint32_t count, uint8_t* data) override;
  int SetInstructCamera(int bSynchronized, int32_t instruction) override;
  int SetDevicePartsState(int bSynchronized, tagCAM_DEVICE_PARTS_STATE part, uint32_t state) override;
  int GetDevicePartsState(int bSynchronized, tagCAM_DEVICE_PARTS_STATE part, uint32_t* state) override;
  int GetLogData(int bSynchronized, tagCAM_OUTPUT_LOG_ID log, void* buffer, uint32_t* size) override;
  int SetCameraData(int bSynchronized, uint32_t id, const uint32_t* selector, const void* data, uint32_t size,
                    uint32_t* result) override;
  int GetCameraData(int bSynchronized, uint32_t id, const uint32_t* selector, void* data, uint32_t* size,
                    uint32_t* result) override;
  int SetPixelDefectData(int bSynchronized, uint32_t value1, uint32_t value2, uint32_t count,
                         const void* data) override;
  int GetPixelDefectData(int bSynchronized, uint32_t value1, uint32_t value2, uint32_t* count, void* data) override;
  // Shading tables (cameraqzdio_shading.cpp).
  int GetIPShadingDataSize(int bSynchronized, int32_t* size) override;
  int CalcIPShadingData(int bSynchronized, uint32_t firstCount, void** firstFrames, uint32_t secondCount,
                        void** secondFrames, void* firstTable, void* secondTable) override;
  int SetIPShadingMode(int bSynchronized, int32_t index, tagCAM_IP_SHADING_MODE mode) override;
  int GetIPShadingMode(int bSynchronized, tagCAM_IP_SHADING_MODE* mode) override;
  int SetIPShadingDataToCamera(int bSynchronized, int32_t index, void* firstTable, void* secondTable) override;
  int32_t GetConnectCountMax() override;
  int GetCameraName(int32_t deviceIndex, char* buffer, int32_t size) override;
  int SetIPHdrMode(int bSynchronized, const tagCAM_IP_HDR_START_PARAM* param) override;
  int GetIPHdrMode(int bSynchronized, tagCAM_IP_HDR_START_PARAM* param) override;
  int SetIPHdrParam(int bSynchronized, const tagCAM_IP_HDR_UPDATE_PARAM* param) override;
  int GetIPHdrParam(int bSynchronized, tagCAM_IP_HDR_UPDATE_PARAM* param) override;
  int IsGpuHdrSupported(int bSynchronized, int32_t* supported) override;
  int SetIPHdrSetMergeExParams(int bSynchronized, int32_t value1, double value2, double value3,
                               int32_t value4) override;
  int GetIPHdrSetMergeExParams(int bSynchronized, int32_t* value1, double* value2, double* value3,
                               int32_t* value4) override;
  int SetIPHdrMergeExParams(int bSynchronized, double** rangesA, double** rangesB) override;
  int GetIPHdrMergeExParams(int bSynchronized, double** rangesA, double** rangesB) override;
  int SetIPHdrSetCompressExParams(int bSynchronized, double* values7, int32_t value, double scale, int32_t* valuesA6,
                                  int32_t* valuesB6) override;
  int GetIPHdrSetCompressExParams(int bSynchronized, double* values7, int32_t* value, double* scale,
                                  int32_t* valuesA6, int32_t* valuesB6) override;
  int SetIPHdrCalcDetgExParams(int bSynchronized, double value1, double value2, double value3, double value4,
                               double value5) override;
  int GetIPHdrCalcDetgExParams(int bSynchronized, double* value1, double* value2, double* value3, double* value4,
                               double* value5) override;
  tagCAM_ERROR IsFatalError() override { return kCAM_NO_ERROR; }
  int Initialize() override { return 1; }
  int Finalize() override { return 1; }

  // --- own operations, in this order; the model gives most of them ---
  virtual int GetCameraName(uint32_t productId, uint32_t usbSpeed, int32_t index, char* text, int32_t size);
  virtual void GetTransferBufferSizes(uint32_t* liveSize, uint32_t* stillSize) = 0;
  virtual int32_t ToLiveSizeCode(int32_t width, int32_t height, int32_t binning) = 0;
  virtual int32_t ToLiveBinningCode(int32_t binning) = 0;
  virtual int32_t ToStillSizeCode(int32_t width, int32_t height, int32_t binning) = 0;
  virtual int32_t ToStillBinningCode(int32_t binning) = 0;
  virtual int32_t ToStillShiftModeCode(int32_t mode);
  virtual int CheckLvSizeCondition(int32_t width, int32_t height, int32_t binning) = 0;
  virtual int CheckSiaSizeCondition(int32_t width, int32_t height, int32_t binning, int32_t shiftMode) = 0;
  virtual void GetMaxImageSize(int32_t* width, int32_t* height) = 0;
  virtual int32_t GetFrameRateLimitCode(int32_t width, int32_t height, int32_t binning) = 0;
  virtual uint32_t GetShadingDataBytes() = 0;
  virtual void GetSensorGeometry(DioSensorGeometry* geometry) = 0;
  virtual int CheckAeRegionSize(int32_t width, int32_t height);
  virtual int CheckWbRegionSize(int32_t width, int32_t height);
  virtual int CheckBbRegionSize(int32_t width, int32_t height);
  virtual int CheckFcsRegionSize(int32_t width, int32_t height);
  virtual int CheckLvRoiSize(int32_t width, int32_t height);
  virtual int CheckSiaRoiSize(int32_t width, int32_t height);
  virtual int CheckRecRoiSize(int32_t width, int32_t height);
  virtual void InitCameraParams(tagCAM_ERROR* error);
  virtual void GetHdrMaxSize(int32_t* width, int32_t* height) = 0;

  // Value conversions shared by the family.
  static tagCAM_ERROR ConvertCameraError(uint32_t word);
  static int32_t ToContrastCode(int32_t mode);
  static int32_t ToShadingModeCode(int32_t mode);
  // [QZDIO] Simulator=2: the camera is the simulator ("SIM").
  static bool IsDioSimulatorSelected();

  // The permission table's cell for a function and a state (test view).
  static int PermissionCell(int32_t functionId, int32_t state);

  int32_t GetState() const;

 protected:
  // Checks the permission row; a refusal sets error 4 and gives 0.
  int CheckFuncEnable(int32_t functionId, int32_t state);
  void SetState(int32_t state);
  // Sets `to` when the state is one of `from`; the old state or -1.
  int32_t ClaimState(std::initializer_list<int32_t> from, int32_t to);
  int Fail(tagCAM_ERROR error);
  void Trace(const char* text) const;
  void TraceFormat(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  const std::filesystem::path& SettingsPath() const { return settingsPath_; }
  CORE_USB_HANDLE Transport() const { return transport_; }
  void Callback(tagCAM_CALLBACK_ID id, uint64_t wParam, int64_t lParam, tagCAM_ERROR error);

  // The transport's vendor transactions, made through Transact: 0 when
  // answered and done, as the transport's functions answer.
  uint32_t Execute(uint32_t commandId, const uint32_t* params, uint32_t* response);
  uint32_t SetData(uint32_t commandId, const uint32_t* params, const void* data, uint32_t bytes, uint32_t* response);
  uint32_t GetData(uint32_t commandId, const uint32_t* params, void* buffer, uint32_t capacity, uint32_t* received,
                   uint32_t* response);
  uint32_t SetProperty(uint32_t propertyId, const uint32_t* values, uint32_t count);
  uint32_t GetProperty(uint32_t propertyId, uint32_t* values, uint32_t count);
  // A command without parameters, and property writes of u32 values; true when done.
  bool Command(uint32_t commandId);
  bool WriteProperty(uint32_t id, std::initializer_list<uint32_t> values);
  // An exposure time in camera microseconds; false outside 28 to 122573218.
  static bool ToMicroseconds(const tagCAM_RATIONAL* time, uint32_t* us);
  bool WriteExposureTime(uint32_t us, int32_t* taken);
  int SetAreaRegion(const tagCAM_RECTANGLE_EX* region, int index, int (CCameraQZDIO::*check)(int32_t, int32_t),
                    tagCAM_ERROR error);
  int GetAreaRegion(tagCAM_RECTANGLE_EX* region, int index);
  int Calibrate(int bSynchronized, bool white);
  void ResetFocusValues();
  int WriteCoded(uint32_t property, int32_t code, tagCAM_ERROR invalid);
  int SetSiaOtherCondition();
  void UpdateFocus(uint32_t current);

 private:
  // --- initialisation and release ---
  static void InitCameraThread(CCameraQZDIO* self);
  void InitCameraMain();
  void ReleaseResources();
  bool ReadToneTables();

  // --- live view ---
  int PauseLive();
  int ResumeLive();
  int StopLiveNow(int32_t claimedFrom);
  void EndPendingMeasurements();
  int SetLvSizeCondition(uint32_t width, uint32_t height, int32_t binning, int32_t aspectFlag);
  int SetLvOtherCondition();
  int SetRegionToCamera(const tagCAM_RECTANGLE_EX* region, int32_t regionType, int32_t width, int32_t height);
  int SetCustomLutToCamera(const int16_t* curve, int32_t contrastMode);
  static void ReceiveFrameThread(uint32_t size, void* frame, uint32_t error, void* user);
  static void ReceiveEventThread(uint32_t eventId, uint32_t value, void* user);
  void ReceiveFrameLoop(uint32_t size, const uint8_t* frame, uint32_t error);
  void ReceiveFrameLv(uint32_t size, const uint8_t* frame, uint32_t error);
  void ReceiveFrameRan(uint32_t size, const uint8_t* frame, uint32_t error);
  void ReceiveFrameSia(uint32_t size, const uint8_t* frame, uint32_t error);
  bool CheckSiaFrame(uint32_t size, const uint8_t* frame) const;
  void CopySiaImage(uint8_t* buffer, const uint8_t* frame, int32_t accumulated);
  void SetSiaImageInfo(const uint8_t* frame);
  // Ends a running still (abort, stop, thread); true when this call took it
  // out of the still state.
  bool StopSiaNow();
  int SetSiaSizeCondition(uint32_t width, uint32_t height, int32_t binning, int32_t shiftMode, int32_t aspectFlag);
  bool StillRegion(tagCAM_RECTANGLE_EX* region, int* orientation) const;
  void ReceiveEventLoop(uint32_t eventId, uint32_t value);
  // --- HDR (cameraqzdio_hdr.cpp) ---
  void CreateHdrProc();
  // The common checks of the HDR operations: synchronised call, permission, controller.
  int HdrCheck(int bSynchronized, int32_t functionId);
  int CheckEnableHdrMode();
  int SetCameraModeForHdr(int on);
  int SetRotExpTimeForHdrLive(int on);
  void EndHdrRotation();
  // Callers hold hdrLock_.
  int SetExpTblForHdr();
  struct HdrCopy {
    uint16_t* buffer;
    int32_t bytes;
    tagCAM_RECTANGLE_EX region;
    int orientation;
    uint32_t rowLength;
    uint32_t pixelSize8;
    int32_t shift16;
    bool shiftMerged;
  };
  int CopyHdrImage(const HdrCopy& copy);
  int CopyLvImageForHdr(uint16_t* buffer, const uint8_t* frame);
  int CopySiaImageForHdr(uint16_t* buffer, const uint8_t* frame);
  void CopyFrameToMergeInput(const uint8_t* frame, int32_t index);
  // Live start with HDR on: the merge set up for the live frames; 0 or the controller's error.
  int StartHdrLive();
  // A live frame of the bracket; true when a merged image went into the application's buffer.
  bool ReceiveHdrLiveFrame(const uint8_t* frame, tagCAM_ERROR* error);
  // The still bracket's preparation at capture; 0 or the error.
  int PrepareHdrStill();
  // A still exposure of the bracket: 1 bracket complete, 0 next exposure started, -1 error.
  int ReceiveHdrStillFrame(const uint8_t* frame, tagCAM_ERROR* error);
  // --- maintenance ---
  int TransferEeprom(bool write, uint32_t address, uint64_t bytes, uint16_t* data);
  static void UpdateThread(CCameraQZDIO* self);
  void UpdateMain();
  // --- recording ---
  void ReceiveFrameRec(uint32_t size, const uint8_t* frame, uint32_t error);
  bool CheckRecFrame(uint32_t size, const uint8_t* frame) const;
  void CopyRecImageInfo(const uint8_t* frame, DioLvImageInfo* info);
  bool RecRegion(tagCAM_RECTANGLE_EX* region, int* orientation) const;
  // Takes the camera out of the recording state and stops the live output;
  // false when something else ended the recording first.
  bool EndRecordingOutput();
  static int64_t OnRecorderEvent(int event, uint64_t channel, int64_t user);
  bool CheckLvFrame(uint32_t size, const uint8_t* frame) const;
  void MakeLvImageInfo(const uint8_t* frame, DioLvImageInfo* info);
  void CopyLvImage(uint8_t* buffer, const uint8_t* frame);
  void UpdateFrameStatus(const uint8_t* frame);

  // --- timers ---
  int StartTimer(uint32_t delayMs, mmtimer::Procedure procedure, std::atomic<uint32_t>* timerId);
  void StopTimer(std::atomic<uint32_t>* timerId);
  static void ProcTimeOutInit(uint32_t id, void* user);
  static void ProcTimeOutLv(uint32_t id, void* user);
  static void ProcTimeOutSia(uint32_t id, void* user);
  static void ProcTimeOutRec(uint32_t id, void* user);
  static void MonitorError(uint32_t id, void* user);
  static void ProcCameraLost(uint32_t id, void* user);
  void KillAllTimers();

  // --- transactions with the camera (cameraqzdio_events.cpp) ---
  // One call on the connection's own thread, whose caller waits for the
  // answer only so long: a camera that leaves it unanswered is taken as lost
  // (CameraLost) and sent nothing more. True when it was answered and
  // succeeded; `bytes` is what it carries, `words` takes the response and
  // `data` what the call read.
  bool Transact(usbcore::DioLink::Call call, uint32_t bytes, uint32_t* words, std::vector<uint8_t>* data);
  // Once: what runs ends, only DeleteCamera is allowed from now on, and the
  // application is told with kCAM_ERROREX (kCAM_COM_TIMEOUT) from the timer
  // thread, before it hears of the end of what ran.
  void CameraLost();
  // For an operation that ended itself and then found the camera lost: true
  // when the camera is lost, and then the operation's end is reported with
  // the loss's code after the loss (its caller reports nothing).
  bool EndsWithTheLoss(int32_t state);
  void EndLostOperation(int32_t state);
  // A delete lets the application hear of a loss it has not heard of yet.
  void AwaitLossReport();

  // --- fields ---
  // The connection, under linkLock_ (the timer, recorder and transport
  // threads take it too); transport_ is its handle, null while closed.
  mutable std::mutex linkLock_;
  usbcore::DioLink::Ref link_;
  usbcore::DioLink::Ref Link() const {
    std::lock_guard lock(linkLock_);
    return link_;
  }
  CORE_USB_HANDLE transport_ = nullptr;
  std::atomic<bool> cameraLost_{false};
  // The operations the loss ended, reported once the loss has been.
  std::mutex lostLock_;
  std::vector<int32_t> lostEnds_;
  bool lossReported_ = false;
  // The state whose start is under way (-1: none): a loss meanwhile fails
  // the start, which tells the caller, and ends nothing.
  std::atomic<int32_t> starting_{-1};
  struct Starting {
    Starting(CCameraQZDIO& camera, int32_t state) : camera_(camera) { camera_.starting_ = state; }
    ~Starting() { camera_.starting_ = -1; }
    Starting(const Starting&) = delete;
    Starting& operator=(const Starting&) = delete;
    CCameraQZDIO& camera_;
  };
  char deviceName_[96] = {};
  mutable std::mutex stateLock_;
  // Held by a live start for its whole run: a recording, which may take a running live view
  // over, takes it only once its start has ended.
  std::mutex liveStartLock_;
  int32_t state_ = DIO_STATE_CREATED;
  CApplicationCallback callback_;
  std::atomic<uint32_t> timeoutMs_{0};

  // Region controllers, under their lock (the frame handler reads the live region).
  mutable std::mutex roiLock_;
  std::unique_ptr<CROIControllerQZ2> roi_;     // live and still
  std::unique_ptr<CROIControllerQZ2> recRoi_;  // recording
  // The live region in camera coordinates and the orientation; false before init.
  bool LiveRegion(tagCAM_RECTANGLE_EX* region, int* orientation) const;
  // A region of a controller in application coordinates, for the getters.
  int GetControllerRegion(int bSynchronized, int32_t functionId, bool recording, int index,
                          tagCAM_RECTANGLE_EX* region);

  // Live view.
  std::atomic<uint8_t*> lvBuffer_{nullptr};

  // Still capture: the application buffer, the running count and the last
  // still's record with its own copy of the information block, under siaLock_
  // (the receive path copies into the buffer while holding it).
  mutable std::mutex siaLock_;
  uint8_t* siaBuffer_ = nullptr;
  CAM_SIA_IMAGE_INFO siaInfo_{};
  std::vector<uint8_t> siaInfoBlock_;
  std::atomic<int32_t> siaAccumulated_{0}, siaStopRequested_{0};
  std::mutex lvReadyLock_;
  bool lvBufferReady_ = false;

  // Recording: the recorder (made at init) and the frame buffer it reads.
  // A start that needs a larger buffer makes a new one; the old ones stay
  // until release, so no start frees a buffer the frame handler copies into.
  struct RecBuffer {
    std::unique_ptr<uint8_t[]> data;
    uint64_t bytes = 0;
  };
  std::unique_ptr<CVideoRecoder> recorder_;
  std::vector<std::unique_ptr<RecBuffer>> recBuffers_;
  std::atomic<RecBuffer*> recBuffer_{nullptr};
  std::atomic<uint32_t> recChannel_{0};

  // HDR: the controller (null when its libraries could not be loaded) and
  // what the camera keeps about the bracket, all under hdrLock_; the lock is
  // never held across an application callback or a transport command.
  std::mutex hdrLock_;
  std::unique_ptr<CHDRProcQZ> m_pHdrProc;
  tagCAM_RATIONAL hdrBaseExposure_{0, 0};
  uint32_t hdrCounters_[10] = {};
  int32_t hdrStillIndex_ = 0;

 protected:
  // Settings of the record (written on the callers' threads, read by the
  // frame handler; single values).
  std::atomic<uint32_t> m_ulProductId{0};
  std::atomic<int32_t> lvWidth_{2048}, lvHeight_{1500}, lvBinning_{0};
  std::atomic<int32_t> lvBytesPerChannel_{1}, lvShiftBits_{6}, m_kLvCCDImageType{0};
  std::atomic<int32_t> siaWidth_{4096}, siaHeight_{3000}, siaShiftMode_{0}, m_kSiaBinningMode{0};
  std::atomic<int32_t> m_lSiaBytePerChannel{1}, m_kSiaCCDImageType{0};
  std::atomic<int32_t> siaShiftBits_{6}, m_kSiaAccumulateMode{0}, m_lSiaAccumulateTimes{1};
  // HDR mode of the camera (0: off); follows the controller's mode.
  std::atomic<int32_t> hdrMode_{0};
  std::atomic<int32_t> recWidth_{2048}, recHeight_{1500}, recBinning_{0};
  std::atomic<int32_t> m_kExpMode{1}, m_kAeStatus{3};
  std::atomic<int32_t> m_kIpColorMode{0}, m_kIpContrastMode{0}, m_kIpNRMode{1}, m_kIpColorSpace{0};
  std::atomic<int32_t> m_kIpSharpness{1}, m_kIpShadingMode{0}, m_kIpPixelDefectsMode{1};
  std::atomic<int32_t> m_kIpObjectDetectionMode{0};
  std::atomic<int32_t> aeExposureUs_{28};
  std::atomic<int32_t> m_lExpAeCorrection{0}, m_kAeLock{1}, m_bExpAeTargetModeAuto{1};
  std::atomic<int32_t> manualExposureUs_{28}, m_kGainedExposureMode{0}, realExposureLimitUs_{250000};
  std::atomic<int32_t> m_lIso{100}, m_lAEOneTimeCount{5}, m_lAEOneTimeTimeOut{10000};
  std::atomic<int32_t> m_bFcsRunning{0};
  std::atomic<int32_t> m_kBleachCorrectionMode{0}, m_kIpBandEnhanceMode{0};
  std::atomic<int32_t> m_lTrgInType{0}, m_lTrgInPolarity{0};
  // Shared with the frame handler: under paramLock_.
  std::mutex paramLock_;
  double m_dWbGain[3] = {1.0, 1.0, 1.0};
  int16_t m_sBbOffset[3] = {0, 0, 0};
  bool m_bWbCalibrating = false, m_bBbCalibrating = false;
  uint32_t m_lWbCalibrationId = 0, m_lBbCalibrationId = 0;
  uint32_t m_ulFcsValue = 0, m_ulFcsMaxValue = 0;
  int32_t m_lFcsIndicator = 0, m_lFcsMaxIndicator = 0;
  uint32_t fcsReference_ = 0;    // the focus value of indicator 80
  int32_t fcsNotedIndicator_ = 0;
  uint64_t fcsNotedAt_ = 0;      // ms; 0: nothing noted
  int64_t aeSequence_ = -1, wbSequence_ = -1, bbSequence_ = -1;  // -1: not seen yet
  tagCAM_RATIONAL m_ratRealExposureLimit{250000, 1000000};
  tagCAM_IP_LEVEL_ADJUST_EX m_level{0, 0, 16383, 1.0, 0, 4095};
  double m_dTrgOutOpenDelay = 0;
  int32_t m_lTrgOutEnable = 0, m_lTrgOutPolarity = 0;
  tagCAM_EXT_TRG_LIVE_MODE m_kTrgOutLiveMode{};
  std::atomic<int32_t> m_kExtTriggerState{0};
  std::atomic<uint8_t*> trgBuffer_{nullptr};
  uint32_t m_lRotationCount = 0;
  tagCAM_RATIONAL m_aRotationSpeeds[10] = {};
  double m_dBwCoefficient[3] = {0.299, 0.587, 0.114};
  std::atomic<int32_t> m_kWbMode{0}, m_kBbMode{0};
  std::atomic<bool> m_bCustomToneCurve{false};
  std::vector<int16_t> m_asCustomToneCurve = std::vector<int16_t>(4096, 0);
  // Tone tables read at initialisation: per contrast mode the 16384-entry
  // colour table and the 4096-entry edge table.
  std::vector<uint16_t> rgbLut_ = std::vector<uint16_t>(4 * 16384, 0);
  std::vector<uint16_t> edgeLut_ = std::vector<uint16_t>(4 * 4096, 0);
  // Pending calibrations end with the live view.
  std::unique_ptr<platform::Event> wbDone_, bbDone_;

 private:
  // Timers (0: not running); a time-out procedure acts only while its id is current.
  std::mutex timerLock_;
  std::atomic<uint32_t> initTimer_{0}, lvTimer_{0}, recTimer_{0}, siaTimer_{0}, monitorTimer_{0}, lostTimer_{0};
  CameraThread initThread_;
  // The firmware update: its thread and the application's record.
  CameraThread updateThread_;
  const tagCAM_EST_UPDATE_DATA* updateData_ = nullptr;
  // True while the update thread runs: the camera's end-of-writing report
  // waits for it, so that the final 100 comes after the 99 and after the
  // camera left the update state.
  std::mutex updateLock_;
  std::condition_variable updateEnded_;
  bool updateRunning_ = false;
  std::filesystem::path settingsPath_;
};

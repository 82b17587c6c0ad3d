#pragma once
// CCameraQZ650: the PCI camera, a camera unit behind a PCI board reached
// through the PCI access layer; and CCameraQZM650, its camera-module variant.
// It owns its link, the receive thread that takes the link's frames, the
// start-up thread, its one-shot time-out timers and the periodic error
// monitor, three region controllers, the HDR controller, the raw development
// manager, the recorder and the buffer pool of the raw development.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "controllers/roicontrollerqz650.h"
#include "core/appcallback.h"
#include "core/cameracorebase.h"
#include "core/camerathread.h"
#include "pcicamera/communicationkorvel.h"
#include "platform/events.h"
#include "platform/large_buffer.h"
#include "platform/message_queue.h"

namespace qel {
class IQelBufferPool;
class IQelImage;
}  // namespace qel
class CRawProcMgrQZ650;
class CVideoRecoder;

// States of the permission table's columns.
enum : int32_t {
  ID_CAMERA_STATE_NONE = 0,
  ID_CAMERA_STATE_CONNECTED = 1,
  ID_CAMERA_STATE_INITIALIZING = 2,
  ID_CAMERA_STATE_IDLE = 3,
  ID_CAMERA_STATE_LV = 4,
  ID_CAMERA_STATE_REC = 5,
  ID_CAMERA_STATE_SIA = 6,
  ID_CAMERA_STATE_RANDOM_TRIGGER = 7,
  ID_CAMERA_STATE_RESERVED = 8,
  ID_CAMERA_STATE_ERROR = 9,
  ID_CAMERA_STATE_HDR_IDLE = 10,
  ID_CAMERA_STATE_HDR_LV = 11,
};

// Evaluation areas the camera measures in.
enum : int32_t {
  ID_QZ650_EVA_AREA_AE = 0,
  ID_QZ650_EVA_AREA_WB = 1,
  ID_QZ650_EVA_AREA_BB = 2,
  ID_QZ650_EVA_AREA_FCS = 3,
  ID_QZ650_EVA_AREA_AE_HIST = 4,
};

// Messages of the receive thread.
inline constexpr uint32_t kQZ650QuitMessage = 0x0012;  // WM_QUIT
inline constexpr uint32_t kQZ650FrameMessage = 0x8102;
inline constexpr uint32_t kQZ650ExpOneTimeMessage = 0x8103;
inline constexpr uint32_t kQZ650WbCalibMessage = 0x8104;
inline constexpr uint32_t kQZ650BbCalibMessage = 0x8105;

// The record frame handed to the application (lParam of the record callback) and the recorder.
struct QZ650RecFrame {
  uint8_t* buffer;
  int32_t width;
  int32_t height;
  int32_t bytesPerPixel;  // 4
  int32_t planes;         // 1
  int32_t bitsPerChannel; // 8
  int32_t reserved;
};
static_assert(sizeof(QZ650RecFrame) == 32);

struct QZ650LevelAdjust {
  int32_t channel;
  int32_t inputShadow;
  int32_t inputHighlight;
  double gamma;
  int32_t outputShadow;
  int32_t outputHighlight;
};

class CCameraQZ650 : public CCameraCoreBase {
 public:
  static constexpr uint32_t kDmaBufferSize = 0x961000;
  static constexpr std::size_t kEepromBytes = 0x10000;
  static constexpr std::size_t kCurveEntries = 16384;
  static constexpr std::size_t kWorkBufferBytes = 124416000;  // 5760 x 3600 x 3 x 2
  static constexpr std::size_t kPlaneBufferBytes = 9216000;   // 3840 x 2400
  static constexpr std::size_t kShadingBytes = 9961472;       // 1216 rows of 8192 bytes
  static constexpr uint32_t kShadingWidth = 1936, kShadingRows = 1216, kShadingPitch = 8192;
  static constexpr uint32_t kRawWidth = 1936, kRawHeight = 1226;
  static constexpr std::size_t kLvInfoBytes = 1456;

  CCameraQZ650();
  ~CCameraQZ650() override;

  int Initialize() override { return 1; }
  int Finalize() override { return 1; }
  int32_t GetConnectCountMax() override { return 4; }
  int InitializeCamera(int32_t deviceIndex, int32_t* reserved, int option) override;
  int InitializeBoard(int32_t boardIndex, int32_t* reserved) override;
  int GetCameraName(int32_t deviceIndex, char* buffer, int32_t size) override;
  int GetPCIBoardIDName(int32_t boardIndex, char* buffer, int32_t size) override;
  tagCAM_ERROR IsFatalError() override;
  int DeleteCamera(int bSynchronized) override;
  int InitCamera(int bSynchronized, void* reserved) override;

  int SetLastError(int bSynchronized, tagCAM_ERROR error, void* reserved) override;
  int GetLastError(int bSynchronized, tagCAM_ERROR* error) override;
  int GetDetailError(int bSynchronized, tagCAM_ERROR* error, tagCAM_ERROR* detail) override;
  int OnRegisteredCallback(tagCAM_CALLBACK_ID id, uint64_t wParam, int64_t lParam, tagCAM_ERROR error) override;
  int RegisterCallback(CAM_CALLBACK callback, void* userData) override;
  int GetRegisteredCallback(CAM_CALLBACK* callback, void** userData) override;
  int GetVersion(int bSynchronized, tagCAM_DEVICE_ID device, char* text) override;
  int SetTimeout(int bSynchronized, uint32_t timeout) override;
  int GetTimeout(int bSynchronized, uint32_t* timeout) override;

  int SetMemoryData(int bSynchronized, uint32_t address, uint32_t count, uint32_t* data) override;
  int GetMemoryData(int bSynchronized, uint32_t address, uint32_t count, uint32_t* data) override;
  int SetCameraParam(uint32_t parameterId, uint16_t* data, int32_t length, uint16_t extra) override;
  int SetCameraParam(uint32_t parameterId, uint16_t* data, int32_t length) override;
  int GetCameraParam(uint32_t parameterId, uint16_t* data, int32_t* length, uint16_t extra) override;
  int GetCameraParam(uint32_t parameterId, uint16_t* data, int32_t* length) override;
  int SetCameraDebugReg(int bSynchronized, tagCAM_DEBUG_REGISTER_EX reg, uint16_t address, uint16_t value) override;
  int GetCameraDebugReg(int bSynchronized, tagCAM_DEBUG_REGISTER_EX reg, uint16_t address, uint16_t* value) override;
  int SetEepromData(int bSynchronized, uint32_t address, uint32_t count, uint16_t* data) override;
  int GetEepromData(int bSynchronized, uint32_t address, uint32_t count, uint16_t* data) override;
  int SetEepromDataAll(int bSynchronized, uint16_t* data) override;
  int GetEepromDataAll(int bSynchronized, uint16_t* data) override;
  int SetInstructCamera(int bSynchronized, int32_t instruction) override;
  int GetFWCPUMemoryData(int bSynchronized, uint32_t address, uint32_t count, uint8_t* data) override;

  int StartLVMovie(int bSynchronized, unsigned char* buffer) override;
  int StopLVMovie(int bSynchronized) override;
  int ContinueLVMovie(int bSynchronized, unsigned char* buffer) override;
  int GetLVMovieState(int bSynchronized, tagCAM_LV_MOVIE_STATE* state) override;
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
  int GetInternalParam(int32_t type, int32_t* value) override;

  // Device information and external trigger.
  int GetVirtualCameraName(int bSynchronized, char* name, uint32_t size, tagCAM_VIRTUAL_LEVEL* level) override;
  int GetSerialNumber(int bSynchronized, tagCAM_DEVICE_ID device, char* serial) override;
  int GetCCDTemperature(int bSynchronized, double* temperature) override;
  int GetImagerPixelSize(int bSynchronized, int32_t width, int32_t height, double* pixelWidth,
                         double* pixelHeight) override;
  int SetExternalTriggerCondition(int bSynchronized, int inputEnable, int inputPolarity, double outputOpenDelay,
                                  int outputEnable, int outputPolarity, tagCAM_EXT_TRG_LIVE_MODE outputLiveMode) override;
  int GetExternalTriggerCondition(int bSynchronized, int* inputEnable, int* inputPolarity, double* outputOpenDelay,
                                  int* outputEnable, int* outputPolarity,
                                  tagCAM_EXT_TRG_LIVE_MODE* outputLiveMode) override;
  int SetExternalTriggerState(int bSynchronized, tagCAM_EXTERNAL_TRIGGER_STATE_EX state) override;
  int GetExternalTriggerState(int bSynchronized, tagCAM_EXTERNAL_TRIGGER_STATE_EX* state) override;
  // Exposure.
  int SetEXPAdjustment(int bSynchronized, int32_t coefficient) override;
  int GetEXPAdjustment(int bSynchronized, int32_t* coefficient) override;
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
  int SetEXPIsoGain(int bSynchronized, int32_t vgaGain, int32_t cdsGain) override;
  int GetEXPIsoGain(int bSynchronized, int32_t* vgaGain, int32_t* cdsGain) override;
  int SetEXPGainedExposureMode(int bSynchronized, tagCAM_EXP_GAINED_EXPOSURE_MODE mode) override;
  int GetEXPGainedExposureMode(int bSynchronized, tagCAM_EXP_GAINED_EXPOSURE_MODE* mode) override;
  int SetEXPRealExposureLimit(int bSynchronized, tagCAM_RATIONAL* limit) override;
  int GetEXPRealExposureLimit(int bSynchronized, tagCAM_RATIONAL* limit) override;
  int SetEXPAeHistRegion(int bSynchronized, const tagCAM_RECTANGLE_EX* region) override;
  int GetEXPAeHistRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int SetEXPAeHistCoef(int bSynchronized, double red, double green, double blue) override;
  int GetEXPAeHistCoef(int bSynchronized, double* red, double* green, double* blue) override;
  int SetEXPSFL2Param(int bSynchronized, tagCAM_AE_SFL2_MODE mode, double threshold, double allowable) override;
  int SetExposureRotation(int bSynchronized, uint32_t count, tagCAM_ROTATE_RATIONALS* times) override;
  int GetExposureRotation(int bSynchronized, uint32_t* count, tagCAM_ROTATE_RATIONALS* times) override;
  int SetAutoAETargetValueMode(int bSynchronized, int32_t mode) override;
  int GetAutoAETargetValueMode(int bSynchronized, int32_t* mode) override;
  // Balance and focus.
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
  int GetFCSIndicatorValue(int bSynchronized, int32_t* value, int32_t* peak, int32_t* rawValue,
                           int32_t* rawPeak) override;
  int GetFCSIndicator32Value(int bSynchronized, int32_t* value, int32_t* peak, uint32_t* rawValue,
                             uint32_t* rawPeak) override;
  int SetFCSRegion(int bSynchronized, const tagCAM_RECTANGLE_EX* region) override;
  int GetFCSRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int ResetFCS(int bSynchronized) override;
  int StartFCS(int bSynchronized) override;
  int StopFCS(int bSynchronized) override;
  // Still capture.
  int SetSIAImageSizeAndMode(int bSynchronized, int32_t width, int32_t height, tagCAM_SIA_SHIFT_MODE mode) override;
  int GetSIAImageSizeAndMode(int bSynchronized, int32_t* width, int32_t* height, tagCAM_SIA_SHIFT_MODE* mode) override;
  int SetSIAImageSize(int bSynchronized, int32_t width, int32_t height) override;
  int GetSIAImageSize(int bSynchronized, int32_t* width, int32_t* height) override;
  int SetSIABinningMode(int bSynchronized, tagCAM_SIA_BINNING_MODE mode) override;
  int GetSIABinningMode(int bSynchronized, tagCAM_SIA_BINNING_MODE* mode) override;
  int SetSIABytesAChannel(int bSynchronized, int32_t bytes) override;
  int GetSIABytesAChannel(int bSynchronized, int32_t* bytes) override;
  int SetSIAShiftBitsFor16(int bSynchronized, int32_t shiftBits) override;
  int GetSIAShiftBitsFor16(int bSynchronized, int32_t* shiftBits) override;
  int SetSIAROI(int bSynchronized, const tagCAM_RECTANGLE_EX* region) override;
  int GetSIAROI(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int SetSIAAccumulateMode(int bSynchronized, tagCAM_SIA_ACCUMULATE_MODE mode) override;
  int GetSIAAccumulateMode(int bSynchronized, tagCAM_SIA_ACCUMULATE_MODE* mode) override;
  int SetSIAAccumulateTimes(int bSynchronized, int32_t times) override;
  int GetSIAAccumulateTimes(int bSynchronized, int32_t* times) override;
  int GetSIACaptureImageSize(int bSynchronized, int32_t* width, int32_t* height, int32_t* deliveredWidth,
                             int32_t* deliveredHeight) override;
  int GetSIAImageInformation(int bSynchronized, CAM_SIA_IMAGE_INFO* info) override;
  int GetSIACaptureProgress(int bSynchronized, int32_t* percent, int32_t* done, int32_t* planned) override;
  int SetSIACCDImageType(int bSynchronized, tagCAM_SIA_CCD_IMAGE_TYPE type) override;
  int GetSIACCDImageType(int bSynchronized, tagCAM_SIA_CCD_IMAGE_TYPE* type) override;
  int CaptureSIA(int bSynchronized, void* buffer) override;
  int StopSIA(int bSynchronized) override;
  // Image processing, shading and pixel defects.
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
  int SetIPCustomBWCoefficient(int bSynchronized, double red, double green, double blue) override;
  int GetIPCustomBWCoefficient(int bSynchronized, double* red, double* green, double* blue) override;
  int SetIPNoiseReduction(int bSynchronized, tagCAM_IP_NOISE_REDUCTION mode) override;
  int GetIPNoiseReduction(int bSynchronized, tagCAM_IP_NOISE_REDUCTION* mode) override;
  int SetIPLuminanceLevel(int bSynchronized, const tagCAM_IP_LEVEL_ADJUST_EX* level) override;
  int GetIPLuminanceLevel(int bSynchronized, tagCAM_IP_LEVEL_ADJUST_EX* level) override;
  int SetBleachCorrectionMode(int bSynchronized, tagCAM_IP_BLEACH_CORRECTION_MODE mode) override;
  int GetBleachCorrectionMode(int bSynchronized, tagCAM_IP_BLEACH_CORRECTION_MODE* mode) override;
  int Set8ColorAdjustmentMode(int bSynchronized, tagCAM_IP_8COLOR_ADJUSTMENT_MODE mode, uint16_t red, uint16_t green,
                              uint16_t blue, uint32_t phy) override;
  int GetIPShadingDataSize(int bSynchronized, int32_t* size) override;
  int CalcIPShadingData(int bSynchronized, uint32_t countA, void** imagesA, uint32_t countB, void** imagesB,
                        void* output1, void* output2) override;
  int SetIPShadingMode(int bSynchronized, int32_t index, tagCAM_IP_SHADING_MODE mode) override;
  int GetIPShadingMode(int bSynchronized, tagCAM_IP_SHADING_MODE* mode) override;
  int SetIPShadingDataToCamera(int bSynchronized, int32_t index, void* correction, void* gain) override;
  int SetIPPixelDefectsMode(int bSynchronized, tagCAM_IP_PIXEC_DEFECTS_MODE mode) override;
  int GetIPPixelDefectsMode(int bSynchronized, tagCAM_IP_PIXEC_DEFECTS_MODE* mode) override;
  int SetDetectAndSetPixelDefectsDone(int bSynchronized) override;
  // HDR settings.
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
  // Live HDR: switching, the live settings it forces and restores, the camera's exposure rotation.
  int SetIPHdrModeEx(const tagCAM_IP_HDR_START_PARAM* param);
  int SetHDRExp();
  int SetLiveHDRMode();
  int ResetLiveHDRMode();
  int SetExpRotMode();
  int ResetExpRotMode();
  // Level table through the contrast and edge index tables of `mode` into the camera's custom tables.
  int SetCustomLutToCamera(const uint16_t* levelTable, int32_t mode);

  // Recording.
  int SetRECBinningMode(int bSynchronized, tagCAM_REC_BINNING_MODE mode) override;
  int GetRECBinningMode(int bSynchronized, tagCAM_REC_BINNING_MODE* mode) override;
  int SetRECImageSize(int bSynchronized, int32_t width, int32_t height) override;
  int GetRECImageSize(int bSynchronized, int32_t* width, int32_t* height) override;
  int SetRECROI(int bSynchronized, const tagCAM_RECTANGLE_EX* region) override;
  int GetRECROI(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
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
  int FlushRECBuffer(int bSynchronized, uint32_t channel, char* fileName) override;
  // Random-trigger capture.
  int SetRandomTriggerCondition(int bSynchronized, int triggerType, int polarity) override;
  int GetRandomTriggerCondition(int bSynchronized, int* triggerType, int* polarity) override;
  int StartRandomTriggerCapture(int bSynchronized, void* buffer) override;
  int ContinueRandomTriggerCapture(int bSynchronized, void* buffer) override;
  int StopRandomTriggerCapture(int bSynchronized) override;
  // Firmware update, on a thread of its own.
  int Update(int bSynchronized, tagCAM_EST_UPDATE_DATA* data) override;
  // A white-balance gain word of the camera: bits 7..9 whole, bits 0..6 in 1/128.
  static double DecodeWbGain(uint16_t word);

  // The camera's own operations, in slot order.
  virtual int CheckFrameData(const KorvelFrameBuffer* frame);
  virtual int InitCameraParam();
  virtual int SetLvDmaFrameInfo();
  virtual int SetSiaDmaFrameInfo();
  virtual int SetRecDmaFrameInfo(uint32_t channel);
  virtual int AddShiftImage(const KorvelFrameBuffer* frame);
  virtual int SetRawDataHeader(const KorvelFrameBuffer* frame, uint8_t* header);
  virtual void PrepareRawProcess();
  virtual int SetRawImageFrame(qel::IQelImage* image);
  virtual int CheckExposureTime(uint64_t microseconds);

  // Values the camera's firmware takes for the SDK's settings (-1: none).
  static int32_t GetLvModeForFw(int32_t binning, int32_t bytesPerChannel, int32_t imageType, int32_t colorMode);
  static int32_t GetSiaModeForFw(int32_t binning, int32_t bytesPerChannel, int32_t imageType, int32_t captureMode,
                                 int32_t colorMode);
  static int32_t GetExpModeForFw(int32_t mode);
  static int32_t GetIsoForFw(int32_t iso);
  static int32_t GetSharpnessForFw(int32_t sharpness);
  static int32_t GetLutModeForFw(int32_t mode);
  static int32_t GetNRModeForFw(int32_t mode);
  // Writes count values as decimal lines ending in CR LF; 0 when the file cannot be made.
  static int WriteValueList(const uint16_t* values, std::size_t count, const std::filesystem::path& file);

  // Fills segments x points entries of a 14-bit curve from groups of four
  // little-endian floats a, b, c, d of the cubic a x^3 + b x^2 + c x + d.
  static void ExpandToneCurve(uint16_t* destination, const uint8_t* source, int segments, int points);
  // The camera's error word as a tagCAM_ERROR.
  static tagCAM_ERROR ConvertCameraError(uint16_t cameraError);
  // The block-combine operation and count argument of an accumulated still's next frame, after
  // `previous` frames of the still.
  struct SiaCombineStep {
    int32_t operation, count;
    bool operator==(const SiaCombineStep&) const = default;
  };
  static SiaCombineStep GetSiaCombineStep(int32_t previous, int32_t accumulateMode, int32_t bytesPerChannel);

  int32_t CurrentState() const { return m_kCurrentState; }
  // The raw development of the shift stills (null before InitCamera).
  CRawProcMgrQZ650* RawDevelopment() const { return m_pRawProcMgr.get(); }

 protected:
  void SetError(tagCAM_ERROR error, tagCAM_ERROR detail) { SetErrorPair(error, detail); }
  int CheckFuncEnable(int32_t functionId, int32_t state);
  // A start's claim: the function checked against the state and the state it starts taken, in one
  // step under the frame lock, before the start changes anything. The state taken (live view from
  // live HDR idle takes live HDR), the state found in *from; -1 and error 4 when refused.
  int32_t ClaimStart(int32_t functionId, int32_t to, int32_t* from);
  // A failed start gives its state back, unless a frame error or a stop has moved it meanwhile.
  void ReturnStart(int32_t taken, int32_t from);
  // The start-up sequence of both models; they differ in the sharpness and contrast defaults.
  int RunInitCameraParam(const char* className, int32_t sharpness, int32_t contrastMode);
  // Delivers the start-up's result once: the first of the start-up thread and the time-out.
  int ProcInitCallback(tagCAM_ERROR error);
  void InitializeCameraParamThread();
  void ReceiveCameraFrameThread();
  void HandleFrameMessage(const platform::ThreadMessage& message);
  // The live-frame path; the report to make once the frame lock is released (id -1: none).
  CallbackNotice HandleLiveFrame(KorvelFrameBuffer* frame);
  // Ends the acquisition of `state` after a failed request (kind 1) or a time-out (kind 2).
  CallbackNotice RequestFrameErrorProc(int32_t state, int64_t kind);
  void ProcTimeOutLv();
  void ProcTimeOutSia();
  // The still path of a frame; the report to make once the frame lock is released.
  CallbackNotice HandleStillFrame(KorvelFrameBuffer* frame);
  // A frame of a pixel-shift still: collected, then the next one asked for or the still finished.
  CallbackNotice HandleShiftFrame(KorvelFrameBuffer* frame);
  CallbackNotice EndStill(const CallbackNotice& notice);
  int CopySiaImage(const KorvelFrameBuffer* frame);
  // The collected shift frames stitched (and developed) into the application's buffer.
  int CopySiaShiftImage(const KorvelFrameBuffer* frame);
  // The shift frame collected; `patch` may change the container's copy of the calibration data.
  int AddShiftFrame(const KorvelFrameBuffer* frame, const std::function<void(uint8_t* calibration)>& patch);
  void MakeSiaImageInfo(const KorvelFrameBuffer* frame);
  // Results of the camera's one-time AE and calibrations (messages 0x8103 to 0x8105).
  CallbackNotice FinishExpOneTime(int64_t result);
  CallbackNotice FinishWbCalibration(const uint16_t* gains);
  CallbackNotice FinishBbCalibration(const uint16_t* offsets, int64_t result);
  int CalibrateBalance(int bSynchronized, bool white);
  void ClearFocusValues();
  // Calling mode 1 and the permission of a setting.
  int EnterSetting(int bSynchronized, int32_t functionId);
  // A query answered from the value the object keeps.
  // (The still queries take any non-zero calling mode.)
  template <typename T, typename V>
  int ReportKept(int bSynchronized, int32_t functionId, T* out, const V& value, bool anyNonZero = false) {
    if (anyNonZero ? bSynchronized == 0 : bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
    if (!CheckFuncEnable(functionId, m_kCurrentState)) return 0;
    if (out == nullptr) return Fail(kCAM_API_INVALID_PARAM);
    *out = static_cast<T>(value);
    return 1;
  }
  // One parameter written or read, its failure traced by the parameter's name and stored.
  int WriteParam(const char* member, ID_QZ650_SDKPRM id, const char* name, const void* data, uint32_t length);
  int ReadParam(const char* member, ID_QZ650_SDKPRM id, const char* name, void* data, uint32_t length);
  int WriteShutterSpeed(const char* member, const tagCAM_RATIONAL* speed);
  // An evaluation region from the application: the live-view controller checks and converts it, the camera takes it.
  int SetRegionOf(int32_t kind, const tagCAM_RECTANGLE_EX* region);
  int GetRegionFromController(int32_t kind, tagCAM_RECTANGLE_EX* out);
  int GetRegionOf(int bSynchronized, int32_t functionId, int32_t kind, tagCAM_RECTANGLE_EX* region);
  int CopyLvImage(const KorvelFrameBuffer* frame);
  void MakeLvImageInfo(const KorvelFrameBuffer* frame);
  void UpdateFocusIndicator(uint32_t value);
  void TrackFocusReference();
  static int32_t GetOrientationCodeForCopy(int32_t orientation);
  // A live setting that the camera takes while its live transfer is paused.
  int ChangeLiveSetting(int32_t binning, int32_t bytesPerChannel, int32_t imageType, const char* operation);
  void Report(const CallbackNotice& notice);
  // Hands a frame record back to the link.
  static void ReleaseFrame(KorvelFrameBuffer* frame);
  void MonitorError();
  // The link found the camera unit silent (a command timed out): the loss is
  // reported once from the timer thread, kCAM_ERROREX with kCAM_COM_TIMEOUT,
  // after which what ran ends with that code and only the delete is left.
  static void OnUnitLost(void* user);
  void ReportUnitLost(uint32_t timerId);
  // A delete lets the application hear of a loss it has not heard of yet.
  void AwaitLossReport();
  // The link knows of the loss: its report ends what runs (it is due, or under way).
  bool LossReportDue() const { return m_pCommunication && m_pCommunication->UnitLost(); }
  // Ends a live view, recording or still under way (the camera reported an error).
  void StopRunningAcquisition();
  // The recorder's events, with the camera as the user value.
  static int64_t OnRecorderEvent(int code, uint64_t parameter, int64_t user);
  int StartTimer(uint32_t delayMs, void (*procedure)(uint32_t, void*), std::atomic<uint32_t>& id);
  int StopTimer(std::atomic<uint32_t>& id);
  // Ends the receive and start-up threads and every timer (never from one of them).
  void StopThreadsAndTimers();
  void StopReceiveThread();
  int StartReceiveThread();
  void CloseEvents();
  void DeleteParts();
  void FreeBuffers();
  void ReleaseAll();
  // The work and plane buffers, made on first use; null when memory is short.
  uint8_t* WorkBuffer();
  uint8_t* PlaneBuffer();
  // Sends one evaluation area in device coordinates.
  int SetEvaluationArea(int32_t kind, const tagCAM_RECTANGLE_EX* deviceRect);
  // Resends the five evaluation areas of the live-view region controller.
  // The live controller's five evaluation areas as the camera takes them: read with the
  // frame lock held (a region set on another thread changes them), written after.
  using EvaluationAreas = std::array<tagCAM_RECTANGLE_EX, 5>;
  int ReadEvaluationAreas(EvaluationAreas* out);
  int WriteEvaluationAreas(const EvaluationAreas& areas);
  int SetAllRegions();
  int CreateShadingDataForCamera(uint32_t* out, int32_t pitch, const uint16_t* gain, const uint16_t* correction);
  // The shading switches of the processing word for `mode`; a still (forCapture 1) follows its CCD image type.
  int SetShadingModeToFw(int32_t mode, int forCapture);
  bool IsLiveHdrActive() const { return m_bLiveHdrActive.load(); }
  // The HDR controller's part of a live start in HDR mode; 0 or the error to report.
  tagCAM_ERROR StartLiveHdr();
  // The HDR controller's image of a live view or still with that binning.
  void SetHdrMergeFormat(int32_t binning);
  // An HDR still: the bracket and the merge set up, each frame into its input, the merged copy.
  int StartStillHdr();
  CallbackNotice HandleHdrStillFrame(KorvelFrameBuffer* frame);
  int CopySiaHDRImage(const KorvelFrameBuffer* frame);
  // The bracket merged (and compressed for the compressed kinds); the image a copy reads.
  const uint16_t* MergeHdrBracket(int32_t bytesPerChannel, bool* compressed);
  bool HdrCropFits(const DmaFrameInfo& info) const;
  int CopyLvHDRImage(const KorvelFrameBuffer* frame);
  int EnterHdrSetting(int bSynchronized, int32_t functionId);
  // Region and output of a DMA description from a region controller.
  void FillRegion(DmaFrameInfo& info, CROIControllerQZ650* roi, uint32_t convertWidth, uint32_t convertHeight,
                  int32_t fallbackWidth, int32_t fallbackHeight);

  // The record path of a frame; the report to make once the frame lock is released.
  CallbackNotice HandleRecFrame(KorvelFrameBuffer* frame);
  int CopyRecImage(const KorvelFrameBuffer* frame, QZ650RecFrame* descriptor);
  void MakeRecImageInfo(const KorvelFrameBuffer* frame);
  // Reports a record frame (queued before, written after the report) or a failed recording (its channels stopped).
  void ReportRecFrame(const CallbackNotice& notice);
  void ProcTimeOutRec();
  // The recording's time-out for the next frame; false when no timer could be started.
  bool StartRecTimer();
  // Stops every running recorder channel, keeping their files.
  void StopRecordChannels();
  // The random-trigger path of a frame; the report to make once the frame lock is released.
  CallbackNotice HandleTriggerFrame(KorvelFrameBuffer* frame);
  // The update thread and its two procedures (1 on success).
  void UpdateThreadProc();
  int Update_ViaFW(const tagCAM_EST_UPDATE_DATA& request);
  int Update_PDIP5(const tagCAM_EST_UPDATE_DATA& request);
  void ReportUpdateProgress(uint64_t percent);
  // Waits for a running update (never from its own thread).
  void WaitForUpdateThread();

  // Stores (error, 1000) and answers 0.
  int Fail(tagCAM_ERROR error);
  // The enumeration name of device n when its unit is `unit`: "<prefix><n + 1>".
  int GetCameraNameOf(const char* className, const char* unit, const char* prefix, int32_t deviceIndex, char* buffer,
                      int32_t size);
  // Opens device n alone, checks its status, clears its error and reads 60 bytes of its board record.
  tagCAM_ERROR ProbeBoard(CCommunicationKorvel& link, const std::string& member, int32_t deviceIndex,
                          uint16_t* status, char* board);
  int Connect(const char* operation, int32_t deviceIndex, uint32_t dmaBufferSize);
  int ReadEeprom(void* out, uint32_t bytes, uint32_t wordAddress);
  int WriteEeprom(const void* data, uint32_t bytes, uint32_t wordAddress);
  int ReadAllEeprom();
  int ReadStatus(CCommunicationKorvel& link, uint16_t* status);
  int SettingInt(const char* key, int defaultValue) const;

  std::unique_ptr<CCommunicationKorvel> m_pCommunication;
  std::filesystem::path m_szIniFilePath;
  std::mutex m_csTimer;
  std::mutex m_csInitCallback;
  std::mutex m_csFrame;     // the frame path, frame errors and time-outs
  std::mutex m_csLiveView;  // StartLVMovie and StopLVMovie
  std::atomic<int32_t> m_kCurrentState{ID_CAMERA_STATE_NONE};
  CApplicationCallback m_callback;
  CameraThread m_hInitThread;
  std::thread m_hReceiveThread;
  std::atomic<platform::ThreadId> m_dwReceiveThreadId{0};
  std::atomic<uint32_t> m_lTimeout{0};
  std::atomic<uint32_t> m_nInitTimerId{0}, m_nLvTimerId{0}, m_nRecTimerId{0}, m_nSiaTimerId{0};
  std::atomic<uint32_t> m_nMonitorTimerId{0};
  std::atomic<uint32_t> m_nLostTimerId{0};  // the loss report, kept while it runs
  std::atomic<int32_t> m_bLiveHdrActive{0};
  platform::LargeBuffer m_pWorkBuffer;
  platform::LargeBuffer m_pPlaneBuffer;
  qel::IQelBufferPool* m_pBufferPool = nullptr;
  std::unique_ptr<CRawProcMgrQZ650> m_pRawProcMgr;
  std::unique_ptr<CVideoRecoder> m_pVideoRecoder;
  std::unique_ptr<CROIControllerQZ650> m_pLvRoi, m_pSiaRoi, m_pRecRoi;
  std::unique_ptr<CHDRProcQZ> m_pHdrProc;
  std::unique_ptr<platform::Event> m_hSiaDoneEvent, m_hWbCalibEvent, m_hBbCalibEvent;
  std::vector<uint8_t> m_abyEepromData;
  std::vector<uint16_t> m_ausLevelLut;
  std::vector<uint16_t> m_ausContrastLut[4];
  std::vector<uint16_t> m_ausEdgeLut[4];

  // Live view.
  int32_t m_lLvWidth = 1920, m_lLvHeight = 1200;
  int32_t m_kLvBinningMode = 0;
  int32_t m_lLvBytePerChannel = 1;
  int32_t m_lLvShiftBitsFor16 = 6;
  int32_t m_kLvCCDImageType = 0;
  std::atomic<int32_t> m_bLvSwDevFlg{0};
  std::atomic<uint8_t*> m_pLvAppBuffer{nullptr};
  std::atomic<int32_t> m_bLvBufferReady{0};
  std::atomic<int32_t> m_bFrameInProcess{0};
  uint8_t m_abyFrameHeader[4096] = {};
  uint8_t m_abyLvImageInfo[kLvInfoBytes] = {};
  int32_t m_kColorMode = 0;
  // Still capture and recording.
  int32_t m_lSiaWidth = 1920, m_lSiaHeight = 1200;
  int32_t m_kSiaCaptureMode = 0;
  int32_t m_kSiaBinningMode = 0;
  int32_t m_lSiaBytePerChannel = 1;
  int32_t m_lSiaShiftBitsFor16 = 6;
  int32_t m_kSiaCCDImageType = 0;
  int32_t m_kSiaAccumulateMode = 0;
  int32_t m_lSiaAccumulateTimes = 1;
  int32_t m_lSiaFrameCount = 1;
  std::atomic<int32_t> m_lSiaAccumulateCount{0};
  std::atomic<uint8_t*> m_pSiaAppBuffer{nullptr};
  std::atomic<int32_t> m_bSiaInternalStop{0};  // a stop waits: the still's end sets the event, no callback
  std::atomic<int32_t> m_bSiaShift{0};
  int32_t m_lSiaHdrFrame = 0;  // frames of the running HDR still taken so far
  uint8_t m_abySiaImageInfo[56] = {};
  int32_t m_lRecWidth = 1920, m_lRecHeight = 1200;
  int32_t m_kRecBinningMode = 0;
  int32_t m_stRandomTriggerCondition[2] = {};
  // Exposure.
  int32_t m_kAeLock = 1;
  int32_t m_lExpAdjustment = 0;
  std::atomic<int32_t> m_kExpMode{1};
  std::atomic<uint32_t> m_ulExpTimeUs{39};  // of the last live frame, over 1000000
  int32_t m_bAutoAeTargetValueMode = 1;
  int32_t m_lExpIso = 400;
  int32_t m_lOneTimeAeAppropriateCount = 5;
  int32_t m_lOneTimeAeTimeout = 10000;
  int32_t m_kGainedExposureMode = 0;
  tagCAM_RATIONAL m_ratRealExposureLimit{1, 4};
  int32_t m_lExpRotationCount = 1;
  int32_t m_alExpRotationTime[10] = {};
  std::atomic<int32_t> m_lExposedStatus{3};
  // Balance and focus.
  int32_t m_kWbMode = 2;
  int32_t m_kBbMode = 0;
  std::atomic<double> m_dWbGainR{1.0}, m_dWbGainG{1.0}, m_dWbGainB{1.0};
  std::atomic<int16_t> m_asBbOffset[3] = {};
  std::atomic<int32_t> m_bWbCalibrating{0}, m_bBbCalibrating{0};
  std::mutex m_csFocus;  // the indicator's values, written by the receive thread
  uint32_t m_ulFocusCurrentValue = 0, m_ulFocusCurrentMaxValue = 0;
  int32_t m_lFocusIndicator = 0, m_lFocusIndicatorMax = 0;
  std::atomic<int32_t> m_bFocusRunning{0};
  uint32_t m_ulFocusReferenceValue = 0;
  int32_t m_lFocusTrackValue = 0;
  uint64_t m_dwFocusTrackStart = 0;
  int32_t m_bFocusTracking = 0;
  // Image processing.
  int32_t m_eOrientationMode = 0;
  int32_t m_kSharpness = 1;
  int32_t m_kContrastMode = 0;
  int32_t m_kColorSpace = 0;
  double m_adCustomBWCoef[3] = {0.299, 0.587, 0.114};
  int32_t m_kNRMode = 1;
  QZ650LevelAdjust m_stLevelAdjust{0, 0, 4095, 1.0, 0, 1023};
  int32_t m_bCustomLut = 0;
  int32_t m_kBleachCorrectionMode = 0;
  int32_t m_kShadingMode = 0;
  int32_t m_kIpPixelDefectsMode = 0;
  std::mutex m_csRandomTrigger;  // ContinueRandomTriggerCapture and StopRandomTriggerCapture
  uint8_t m_abyRecImageInfo[120] = {};
  QZ650RecFrame m_stRecFrame{};
  // Firmware update: the request's copy, with its own data, kept while the thread runs.
  std::mutex m_csUpdate;
  CameraThread m_hUpdateThread;
  std::atomic<int32_t> m_bUpdateRunning{0};
  tagCAM_EST_UPDATE_DATA m_stUpdateData{};
  std::vector<uint8_t> m_vecUpdateData;
};

class CCameraQZM650 : public CCameraQZ650 {
 public:
  CCameraQZM650();
  int InitCameraParam() override;
  int SetEXPTargetValue(int bSynchronized, uint32_t target) override;
  int GetEXPTargetValue(int bSynchronized, uint32_t* target) override;
  int SetAutoAETargetValueMode(int bSynchronized, int32_t mode) override;
  int GetAutoAETargetValueMode(int bSynchronized, int32_t* mode) override;
  int SetIPContrastMode(int bSynchronized, tagCAM_IP_CONTRAST_MODE mode) override;
  int GetIPContrastMode(int bSynchronized, tagCAM_IP_CONTRAST_MODE* mode) override;
  int GetCameraName(int32_t deviceIndex, char* buffer, int32_t size) override;
  // The boards are the QZ650's: listed once, by its probe.
  int GetPCIBoardIDName(int32_t boardIndex, char* buffer, int32_t size) override;
  // The shift frame's container carries the module's edge kernel and sharpness weights.
  int AddShiftImage(const KorvelFrameBuffer* frame) override;

 private:
  int32_t m_lRequestedAeTarget = 0;  // output level 0..255 the application last asked for
};

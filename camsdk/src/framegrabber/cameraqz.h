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
#include <thread>
#include <vector>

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

class SENCOR_API CCameraQZ : public CCameraCoreBase, public CMalTaskCore {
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

  // ---- live view -------------------------------------------------------------------------
  int SetLVImageSize(int bSynchronized, int32_t width, int32_t height) override;
  int GetLVImageSize(int bSynchronized, int32_t* width, int32_t* height) override;
  int SetLVBinningMode(int bSynchronized, tagCAM_LV_BINNING_MODE mode) override;
  int GetLVBinningMode(int bSynchronized, tagCAM_LV_BINNING_MODE* mode) override;
  int SetLVZoom(int bSynchronized, int32_t x, int32_t y, double rate) override;
  int GetLVZoom(int bSynchronized, int32_t* x, int32_t* y, double* rate) override;
  int SetLVShiftBitsFor16(int bSynchronized, int32_t bits) override;
  int GetLVShiftBitsFor16(int bSynchronized, int32_t* bits) override;
  int SetLVBytesAChannel(int bSynchronized, int32_t bytes) override;
  int GetLVBytesAChannel(int bSynchronized, int32_t* bytes) override;
  int SetLVCCDImageType(int bSynchronized, tagCAM_LV_CCD_IMAGE_TYPE type) override;
  int GetLVCCDImageType(int bSynchronized, tagCAM_LV_CCD_IMAGE_TYPE* type) override;
  int StartLVMovie(int bSynchronized, unsigned char* buffer) override;
  int StopLVMovie(int bSynchronized) override;
  int ContinueLVMovie(int bSynchronized, unsigned char* buffer) override;
  int GetLVMovieState(int bSynchronized, tagCAM_LV_MOVIE_STATE* state) override;
  // Used by the start-up defaults; not part of the camera interface.
  int SetLVBitAPixel(int bSynchronized, long bits);
  int GetLVBitAPixel(int bSynchronized, long* bits);

  // ---- feature operations ----------------------------------------------------------------
  int SetEXPAdjustment(int bSynchronized, int32_t coefficient) override;
  int GetEXPAdjustment(int bSynchronized, int32_t* coefficient) override;
  int RegisterEXPAeEvaluateFunction(int bSynchronized, CAM_AE_EVALUATE_FUNCTION function, void* userValue) override;
  int SetEXPAeRegion(int bSynchronized, const tagCAM_RECTANGLE_EX* region) override;
  int GetEXPAeRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int GetEXPMode(int bSynchronized, tagCAM_EXP_MODE* mode) override;
  int SetEXPAeLock(int bSynchronized, tagCAM_AE_LOCK_STATE state) override;
  int GetEXPAeLock(int bSynchronized, tagCAM_AE_LOCK_STATE* state) override;
  int SetEXPTargetValue(int bSynchronized, uint32_t target) override;
  int GetEXPTargetValue(int bSynchronized, uint32_t* target) override;
  int GetEXPExposedStatus(int bSynchronized, tagCAM_AE_STATUS* status) override;
  int SetEXPAeShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) override;
  int GetEXPAeShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) override;
  int SetEXPManualShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) override;
  int GetEXPManualShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) override;
  int SetEXPIso(int bSynchronized, int32_t iso) override;
  int GetEXPIso(int bSynchronized, int32_t* iso) override;
  int SetEXPOneTimeAEConditions(int bSynchronized, int32_t count, int32_t timeout) override;
  int GetEXPOneTimeAEConditions(int bSynchronized, int32_t* count, int32_t* timeout) override;
  int GetEXPAeValue(int bSynchronized, uint32_t* value) override;
  int AveEXPAePixels(int bSynchronized, tagCAM_AREA_AVE_EX* average) override;
  int SetEXPIsoGain(int bSynchronized, int32_t vgaGain, int32_t cdsGain) override;
  int GetEXPIsoGain(int bSynchronized, int32_t* vgaGain, int32_t* cdsGain) override;
  int SetEXPRealExposureLimit(int bSynchronized, tagCAM_RATIONAL* limit) override;
  int GetEXPRealExposureLimit(int bSynchronized, tagCAM_RATIONAL* limit) override;
  int GetFCSIndicatorValue(int bSynchronized, int32_t* value, int32_t* peak, int32_t* rawValue,
                           int32_t* rawPeak) override;
  int GetFCSIndicator32Value(int bSynchronized, int32_t* value, int32_t* peak, uint32_t* rawValue,
                             uint32_t* rawPeak) override;
  int SetFCSRegion(int bSynchronized, const tagCAM_RECTANGLE_EX* region) override;
  int GetFCSRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int ResetFCS(int bSynchronized) override;
  int StartFCS(int bSynchronized) override;
  int StopFCS(int bSynchronized) override;
  int AveFCSPixels(int bSynchronized, tagCAM_AREA_AVE_EX* average) override;
  int CalibrateWBBalance(int bSynchronized) override;
  int SetWBMode(int bSynchronized, tagCAM_WB_MODE mode) override;
  int GetWBMode(int bSynchronized, tagCAM_WB_MODE* mode) override;
  int SetWBRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int GetWBRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int SetWBRGBGain(int bSynchronized, double red, double green, double blue) override;
  int GetWBRGBGain(int bSynchronized, double* red, double* green, double* blue) override;
  int AveWBPixels(int bSynchronized, tagCAM_AREA_AVE_EX* average) override;
  int CalibrateBBBalance(int bSynchronized) override;
  int SetBBMode(int bSynchronized, tagCAM_BB_MODE mode) override;
  int GetBBMode(int bSynchronized, tagCAM_BB_MODE* mode) override;
  int SetBBRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int GetBBRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int GetBBRGBOffset(int bSynchronized, int16_t* red, int16_t* green, int16_t* blue) override;
  int AveBBPixels(int bSynchronized, tagCAM_AREA_AVE_EX* average) override;
  int SetIPOrientation(int bSynchronized, tagCAM_IP_ORIENTATION orientation, int32_t angle) override;
  int GetIPOrientation(int bSynchronized, tagCAM_IP_ORIENTATION* orientation, int32_t* angle) override;
  int SetIPSharpness(int bSynchronized, tagCAM_IP_SHARPNESS sharpness) override;
  int GetIPSharpness(int bSynchronized, tagCAM_IP_SHARPNESS* sharpness) override;
  int GetIPColor(int bSynchronized, tagCAM_IP_COLOR_MODE* mode) override;
  int SetIPLuminanceLevel(int bSynchronized, const tagCAM_IP_LEVEL_ADJUST_EX* level) override;
  int GetIPLuminanceLevel(int bSynchronized, tagCAM_IP_LEVEL_ADJUST_EX* level) override;
  int SetIPContrastMode(int bSynchronized, tagCAM_IP_CONTRAST_MODE mode) override;
  int GetIPContrastMode(int bSynchronized, tagCAM_IP_CONTRAST_MODE* mode) override;
  int SetIPLut(int bSynchronized, int16_t** tables) override;
  int GetIPLut(int bSynchronized, int16_t** tables) override;
  int SetIPSharpnessEffect(int bSynchronized, double effect) override;
  int GetIPSharpnessEffect(int bSynchronized, double* effect) override;
  int SetIPProcess(int bSynchronized, int32_t process) override;
  int GetIPProcess(int bSynchronized, int32_t* process) override;
  int GetIPOBClamp(int bSynchronized, int32_t* level) override;
  int SetIPCustomBWCoefficient(int bSynchronized, double red, double green, double blue) override;
  int GetIPCustomBWCoefficient(int bSynchronized, double* red, double* green, double* blue) override;
  int SetIPColorSpace(int bSynchronized, tagCAM_IP_COLOR_SPACE_MODE mode) override;
  int GetIPColorSpace(int bSynchronized, tagCAM_IP_COLOR_SPACE_MODE* mode) override;

  // ---- still settings --------------------------------------------------------------------
  int SetSIABytesAChannel(int bSynchronized, int32_t bytes) override;
  int GetSIABytesAChannel(int bSynchronized, int32_t* bytes) override;
  int SetSIAShiftBitsFor16(int bSynchronized, int32_t shiftBits) override;
  int GetSIAShiftBitsFor16(int bSynchronized, int32_t* shiftBits) override;
  int SetSIAAccumulateMode(int bSynchronized, tagCAM_SIA_ACCUMULATE_MODE mode) override;
  int GetSIAAccumulateMode(int bSynchronized, tagCAM_SIA_ACCUMULATE_MODE* mode) override;
  int SetSIAAccumulateTimes(int bSynchronized, int32_t times) override;
  int GetSIAAccumulateTimes(int bSynchronized, int32_t* times) override;
  int SetSIAImageSize(int bSynchronized, int32_t width, int32_t height) override;
  int GetSIAImageSize(int bSynchronized, int32_t* width, int32_t* height) override;
  int SetSIABinningMode(int bSynchronized, tagCAM_SIA_BINNING_MODE mode) override;
  int GetSIABinningMode(int bSynchronized, tagCAM_SIA_BINNING_MODE* mode) override;
  int SetSIATrimmingRegion(int bSynchronized, const tagCAM_RECTANGLE_EX* region) override;
  int GetSIATrimmingRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int GetSIACaptureImageSize(int bSynchronized, int32_t* width, int32_t* height, int32_t* deliveredWidth,
                             int32_t* deliveredHeight) override;
  int SetSIACCDImageType(int bSynchronized, tagCAM_SIA_CCD_IMAGE_TYPE type) override;
  int GetSIACCDImageType(int bSynchronized, tagCAM_SIA_CCD_IMAGE_TYPE* type) override;

  // ---- still capture ---------------------------------------------------------------------
  int CaptureSIA(int bSynchronized, void* buffer) override;
  int StopSIA(int bSynchronized) override;
  int ContinueSIACapture(int bSynchronized, void* buffer) override;
  int32_t SIAState() const { return m_lSIAState.load(); }

  int SetRECBinningMode(int bSynchronized, tagCAM_REC_BINNING_MODE mode) override;
  int GetRECBinningMode(int bSynchronized, tagCAM_REC_BINNING_MODE* mode) override;
  int SetRECImageSize(int bSynchronized, int32_t width, int32_t height) override;
  int GetRECImageSize(int bSynchronized, int32_t* width, int32_t* height) override;
  int SetRECTrimmingRegion(int bSynchronized, uint32_t channel, const tagCAM_RECTANGLE_EX* region) override;
  int GetRECTrimmingRegion(int bSynchronized, uint32_t channel, tagCAM_RECTANGLE_EX* region) override;
  int StartRECRecord(int bSynchronized, uint32_t channel, uint32_t recTime, uint32_t frameTime,
                     tagCAM_REC_RECORD_MODE recMode, unsigned char* buffer, uint32_t memorySize, char* fileName,
                     tagCAM_REC_FORMAT recFormat, tagCAM_DISK_SIZE_EX* diskSize) override;
  int ContinueRECRecord(int bSynchronized, unsigned char* buffer) override;
  int StopRECRecord(int bSynchronized, uint32_t channel, int flag) override;
  // Every recording channel stopped as StopRECRecord stops one: a recording whose frames stopped is over.
  void StopEveryRecording();
  int GetRECRecordProgress(int bSynchronized, uint32_t channel, uint32_t* value1, uint32_t* value2, uint32_t* value3,
                           uint32_t* value4, uint32_t* value5) override;
  int GetRECRecordState(int bSynchronized, uint32_t channel, uint32_t* value1, uint32_t* value2,
                        tagCAM_DISK_SIZE_EX* diskSize) override;
  int ResetRECRecordState(int bSynchronized, uint32_t channel) override;
  int FlushRECBuffer(int bSynchronized, uint32_t channel, char* fileName) override;

  // ---- serial link to the camera head (cameraqz_link.cpp) --------------------------------
  int LnkUartOpen(int bSynchronized, uint32_t baudRate, uint32_t option) override;
  int LnkSendFrame(int bSynchronized, uint8_t* payload, uint32_t length) override;
  int LnkSendFrameComplete() override;
  int LnkReceiveFrame(int bSynchronized, uint8_t* buffer, uint32_t* length) override;
  int LnkGetReceiveStatus(int bSynchronized, tagCAM_LNK_STATUS* status) override;
  int LnkGetSendStatus(int bSynchronized, tagCAM_LNK_STATUS* status) override;
  int LnkGetErrStatus(int bSynchronized, tagCAM_LNK_ERROR_STATUS* status) override;
  int LnkUartClose(int bSynchronized) override;
  int LnkGetSendCount(int bSynchronized, uint32_t* count) override;
  int LnkGetReceiveCount(int bSynchronized, uint32_t* count) override;
  // Bit 16 of camera memory word 108, for the models.
  void SetUSERoToLow();
  void SetUSERoToHigh();

  // ---- camera data store ----------------------------------------------------------------
  int SetEepromData(int bSynchronized, uint32_t address, uint32_t count, uint16_t* data) override;
  int GetEepromData(int bSynchronized, uint32_t address, uint32_t count, uint16_t* data) override;
  int SetEepromDataAll(int bSynchronized, uint16_t* data) override;
  int GetEepromDataAll(int bSynchronized, uint16_t* data) override;
  int SetMemoryData(int bSynchronized, uint32_t address, uint32_t count, uint32_t* data) override;
  int GetMemoryData(int bSynchronized, uint32_t address, uint32_t count, uint32_t* data) override;
  int SetCameraDebugReg(int bSynchronized, tagCAM_DEBUG_REGISTER_EX kind, uint16_t address, uint16_t value) override;
  int GetCameraDebugReg(int bSynchronized, tagCAM_DEBUG_REGISTER_EX kind, uint16_t address, uint16_t* value) override;
  int SetCameraParam(uint32_t parameterId, uint16_t* data, int32_t length, uint16_t address) override;
  int SetCameraParam(uint32_t parameterId, uint16_t* data, int32_t length) override;
  int GetCameraParam(uint32_t parameterId, uint16_t* data, int32_t* length, uint16_t address) override;
  int GetCameraParam(uint32_t parameterId, uint16_t* data, int32_t* length) override;
  int GetInternalParam(int32_t type, int32_t* value) override;
  // The model's type: 0 QZ610, 2 QZ620, 3 QZ630, 4 QZ410, 5 QZ640, 6 QZ810, 1 any other.
  long GetCameraType();
  // The firmware update's packet plan, for the tests and the models.
  static uint16_t EncodeUpdateArea(tagCAM_EST_UPDATE_TARGET target);
  uint32_t CalcPacketCheckSum(long first, long last) const;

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
  // 1 when the name has an extension that fits the recording format (any
  // extension for formats the camera does not name).
  static int CheckRecordFileName(int32_t format, const char* name);
  // The MPEG-1 bit rate asked for a picture: the base rate is for 680 x 512.
  static uint32_t RecBitRate(uint32_t base, long width, long height);
  int32_t LVState() const { return m_lLVState.load(); }

  // Zoom table: rate, firmware switch; software zoom for x4 and x8.
  static int IsSoftZoom(tagCAM_LV_ZOOM_RATE_VALUE value) { return value == ZOOM_RATE_4 || value == ZOOM_RATE_8; }
  int GetZoomRateValue(double rate, tagCAM_LV_ZOOM_RATE_VALUE* value);
  // Exposure mode -> adjustment mode of the look-up table.
  static tagE_EXP_ADJUSTMENT_MODE GetExpAdjustmentMode(tagCAM_EXP_MODE mode);
  // Frame error of a 2-divided image with a lacked half (0 when nothing lacks).
  static tagCAM_ERROR CorrectLVMovieProcessFor2DividedDataInLacked(long lacked, long* transCount);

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
  tagCAM_LNK_STATUS LnkReceiveStatus() const { return m_lLnkReceiveStatus.load(); }
  tagCAM_LNK_STATUS LnkSendStatus() const { return m_lLnkSendStatus.load(); }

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
  // The head left a board exchange unanswered: it is lost, reported once as
  // kCAM_ERROREX with kCAM_COM_TIMEOUT, and live view and a still under way
  // end at once as their time-outs end them, with that code.
  static void OnHeadTimeout(void* user);
  void HeadLost();
  // What a time-out reports: its own error, or the head's loss.
  tagCAM_ERROR TimeOutError(tagCAM_ERROR own) const { return m_bHeadLost ? kCAM_COM_TIMEOUT : own; }
  // The exchanges with the head, every one through these: one it leaves
  // unanswered takes the head as lost, also where the result is only summed
  // with the board's; a head known lost is asked nothing more, and each then
  // fails at once with the time-out it would have met.
  tagMALRESULT InstructHead(int32_t id);
  tagMALRESULT WriteHeadParam(int32_t parameter, uint16_t* data, long length);
  tagMALRESULT WriteHeadParam(int32_t parameter, uint16_t* data, long length, uint16_t address);
  tagMALRESULT ReadHeadParam(int32_t parameter, uint16_t* data, long* length);
  tagMALRESULT ReadHeadParam(int32_t parameter, uint16_t* data, long* length, uint16_t address);
  tagMALRESULT ReadHeadError(long* code);
  template <class Exchange>
  tagMALRESULT ExchangeWithHead(Exchange exchange);
  // An error converter of the camera (or of one of its sensors): its time-outs
  // take the head as lost, and the parts using it ask it whether it is.
  void WatchHead(CErrorConverterQZ* converter);
  static bool IsHeadLost(const void* camera);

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
  int SetEXPAdjustmentGainToLUT();
  // The exposure controller's adjustment mode for live view (keep 0) or a
  // still (keep 1); its invalid-parameter error becomes the internal error.
  int ChangeAdjustmentMode(tagE_EXP_ADJUSTMENT_MODE mode, int keep);
  // Steps the QZ610 and the QZ640 share (their own LUT tables come in through
  // the virtual LUT-mode queries); `model` names the class in the logs.
  // Arms the read of a still on an emulated or simulated board (needs the board object).
  void ArmEmulatedStillRead();
  // The application's still buffer and the image size a capture delivers into it.
  void SetSIAApplicationImage(void* buffer);
  // What a start found as the application's still image, put back when the
  // start is refused after taking the caller's buffer: a refused caller may
  // free its buffer at once.
  struct SIAApplicationImage {
    void* buffer;
    long width;
    long height;
  };
  SIAApplicationImage CurrentSIAApplicationImage() const { return {m_pvSIAAppBuf, m_lSIAAppWidth, m_lSIAAppHeight}; }
  void PutBackSIAApplicationImage(const SIAApplicationImage& image) {
    m_pvSIAAppBuf = image.buffer;
    m_lSIAAppWidth = image.width;
    m_lSIAAppHeight = image.height;
  }
  // The checks of a live binning request: state, synchronisation, mode, zoom and size.
  bool CheckLVBinningRequest(int bSynchronized, tagCAM_LV_BINNING_MODE mode);
  // The checks of a live continue: synchronisation, state and pause, buffer.
  bool CheckLVContinueRequest(int bSynchronized, const unsigned char* buffer);
  // The synchronisation and state checks of a still continue; under the still mutex.
  bool CheckSIAContinueRequest(int bSynchronized);
  int SetEXPModeAndLUT(int bSynchronized, tagCAM_EXP_MODE mode, const char* model);
  int StopExpOneTimeToManual(int bSynchronized);
  int SetIPChromaKeyMatrixOf(int bSynchronized, tagCAM_EST_DECIMAL (*matrix)[2]);
  int GetIPChromaKeyMatrixOf(int bSynchronized, tagCAM_EST_DECIMAL (*matrix)[2]);
  int ExecLVPatchProcessSensor();
  int ExecSIAPatchProcessSensor();
  int ChangeEXPAdjustmentStateSIA(tagE_EXP_ADJUSTMENT_MODE mode);
  // Block-combine operation and factor of the exposure being copied.
  void DetermineMMXOperationForSIACopy(long* operation, long* factor, long accumulateMode, long accumulateTimes,
                                       long preCaptureMode, long bytesAChannel);
  // A getter's outputs: false, with the invalid-argument pair, when it has
  // nowhere to write (every output null). A getter of several fills those given.
  template <class... Out>
  bool HasAnOutput(Out*... outputs) {
    if (sizeof...(outputs) == 0 || (... || (outputs != nullptr))) return true;
    SetError(kCAM_API_INVALID_PARAM);
    return false;
  }
  // The focus values come in two pairs, and each exported reader asks for one
  // of them: a pair with nowhere to write is a reader with nowhere to write.
  static const void* EachPairGiven(const void* value, const void* peak, const void* raw, const void* rawPeak) {
    if (!(value || peak) || !(raw || rawPeak)) return nullptr;
    return value ? value : peak;
  }
  // The frame of a feature operation: permission, a getter's outputs, the part, its error pair.
  template <class Part, class Call, class... Out>
  int Feature(int32_t function, Part* part, Call call, Out*... outputs) {
    if (!CheckState(function)) return 0;
    if (!HasAnOutput(outputs...)) return 0;
    if (!part) {
      SetError(kCAM_API_INTERNAL_ERROR);
      return 0;
    }
    if (call(part)) return 1;
    CopyPartError(part);
    return 0;
  }
  // Regions between the application's live view and the controllers, which
  // differ only while a recording runs at another live width.
  void ConvertRegionSet(tagCAM_RECTANGLE_EX* region);
  void ConvertRegionGet(tagCAM_RECTANGLE_EX* region);
  void ConvertRegionBy(tagCAM_RECTANGLE_EX* region, int32_t direction);
  template <class Part>
  int SetRegionConverted(Part* part, int bSynchronized, const tagCAM_RECTANGLE_EX* region);
  template <class Part>
  int GetRegionConverted(Part* part, int bSynchronized, tagCAM_RECTANGLE_EX* region);
  void LogRefusal(int32_t function, const char* name);
  // State first, then bSynchronized must be non-zero.
  bool CheckStateThenSync(int bSynchronized, int32_t function);
  // bSynchronized must be zero, a callback registered, then permission.
  bool CheckAsyncCallbackState(int bSynchronized, int32_t function);
  // Board camera parameters; true without a board for writes. A failure
  // converts the board's error; a value read above `highest` gives 128.
  bool WriteCameraWords(int32_t parameter, uint16_t* words, long bytes);
  bool ReadCameraWord(int32_t parameter, uint16_t* word, uint16_t highest);
  // Permission and bSynchronized, then the model's setter or getter.
  int ForwardLVSetting(int bSynchronized, int32_t function, int (CCameraQZ::*setter)(long), long value);
  int ForwardLVGetting(int bSynchronized, int32_t function, int (CCameraQZ::*getter)(long*), int32_t* out);

  // Live view: sub-state, pause and restart bracket, arming and time-out.
  void SetLVState(int32_t state) { m_lLVState = state; }
  int PauseLVMovie();
  // Programs the transfer of the live image type; false when the DMA line size write fails.
  bool ProgramLVTransfer(long* boardSum);
  long ArmLVFirstScan();
  int StartLVTimeOut();
  int StartLVTimeOutIn(uint32_t ms);
  void StopLVTimeOut();
  // At exit, with no lock held: no live time-out handler runs afterwards.
  void EndLVTimeOut();
  static void PreMmTimerProcForLVMovieTimeOut(uint32_t timerId, void* user);
  void PrepareLVControllers();
  bool IsExpectationFrame(uint32_t scanCount);
  // Passes a transfer over: re-arms through the model.
  tagMALRESULT PassOverLVTransfer();
  void ReportLVMovieError();
  // The simulated board's 4:2:2 frames: read at live start and continue.
  void ReadLVSimulatorYUV();
  void SoftZoom(tagCAM_LV_ZOOM_RATE_VALUE value, void* dst, const void* src, long* width, long* height, long offX,
                long offY);
  int32_t LVOrientationCode();
  // The pixel-routine copy code of an image-processor orientation 0..3.
  static int32_t OrientationCopyCode(long orientation);
  int RenewSIATrimmingRegion();
  // Still capture: reports, the transfer set-up of one image type, the
  // pixel-shift start once both its conditions hold, the time-out.
  void ReportSIA(uint64_t wParam, tagCAM_ERROR error);
  long PrepareSIATransfer(tagE_IMAGETYPE type);
  long ArmSIAScan();
  long StopSIAScan();
  // Copies a block that more follow and asks for the next.
  tagMALRESULT TakeSIABlock(tagE_IMAGETYPE type, int32_t next, const char* trace);
  int StartSIACaptureShiftImage();
  // The framed models' still header, parsed into their image-information record.
  void ParseSIAFrameHeader();
  int RestoreSIAPreCapture();
  tagMALNCODE meExecSIACaptureDarkStart(int32_t eventId, int64_t param, void* object);
  static void PreMmTimerProcForSIACaptureTimeOut(uint32_t timerId, void* user);
  void ExecSIACaptureMmTimeOutProc(uint32_t timerId);
  // Ends the time-out of the capture with the still mutex held: never waits.
  void StopSIATimeOut();
  // Starts the capture's time-out (none when the time-out is 0); false with error 9.
  bool StartSIATimeOut();
  // A still or live view asked of a head known lost: refused (true) with the loss.
  bool RefuseOnLostHead();
  // The result of the instruction that starts a capture (or its next group).
  void EndSIAUnlessStarted(tagMALRESULT started);
  bool StartSIATimeOutIn(uint32_t ms);
  void EndSIATimeOut();
  bool BeginSIATimeOutStage(int32_t instruction, bool restorePreCapture);
  void EndSIATimeOutStage(const char* trace, uint64_t wParam);
  // Firmware update: the core's copy of the request, the steps' failure tail
  // and their reports; the EST frame of the data-store operations.
  void CopyCAM_EST_UPDATE_DATA(const tagCAM_EST_UPDATE_DATA* source);
  void FailUpdate(tagCAM_ERROR error);
  void ReportUpdate(int32_t id, uint64_t wParam, tagCAM_ERROR error);
  int UpdateStep1();
  int UpdateStep2();
  int UpdateStep3();
  int UpdateStep4();
  bool ReadUpdateWord(int32_t parameter, uint32_t* value, long bytes);
  bool CheckEst(int bSynchronized, int32_t function);
  int DebugRegisterAccess(int bSynchronized, int32_t function, tagCAM_DEBUG_REGISTER_EX kind, uint16_t address,
                          uint16_t* value, bool write);
  // A time-out handler's hold on the mutex its stage needs; empty when its
  // timer was killed meanwhile. The count lets the exit wait for handlers.
  static std::unique_lock<std::recursive_mutex> LockForTimeOut(std::recursive_mutex& mutex,
                                                              std::atomic<uint32_t>& liveId, uint32_t timerId);
  struct TimeOutRun {
    explicit TimeOutRun(std::atomic<int32_t>& count) : running(count) { ++running; }
    ~TimeOutRun() { --running; }
    TimeOutRun(const TimeOutRun&) = delete;
    TimeOutRun& operator=(const TimeOutRun&) = delete;
    std::atomic<int32_t>& running;
  };
  int DetermineCopyRegionForTrimming(const tagCAM_RECTANGLE_EX* trimming, const tagCAM_RECTANGLE_EX* transfer,
                                     long* x, long* y, long* w, long* h);
  int DetermineCopyPositionForTrimming(long first, long stepY, long stepX, long limitY, long limitX, long* y, long* x);
  static int32_t TickOr1() { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(GetHighTickCount())) | 1u); }
  // The frame's two checks: bSynchronized must be non-zero, then permission.
  bool CheckSyncThenState(int bSynchronized, int32_t function);
  bool CheckState(int32_t function);
  // Board FPGA status: 1 when configured; else the pair is set (129 or converted).
  bool CheckFPGAConfigured();
  tagMALRESULT ReadStatusWord(uint16_t* word);
  tagMALRESULT WriteStatusWord(uint16_t word);
  // Waits up to `polls` x 10 ms for a flag that a head notification sets.
  static bool WaitFlag(const std::atomic<int32_t>& flag, int polls);

  virtual int GetVersionFromHW(tagCAM_DEVICE_ID device, char* text);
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
  // A loss found on the way to a delete (by its own exchanges) still reaches
  // the application: its report is taken for delivery before the threads stop.
  void WaitForLossReport();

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
  std::atomic<uint32_t> m_dwRecCacheIndex{0};
  uint32_t m_dwRecCache = 0;
  std::unique_ptr<uint8_t[]> m_pbyRecCache[2];
  std::atomic<int32_t> m_lPowerState{kCAM_POWER_OFF};
  std::atomic<uint32_t> m_nInitTimerId{0};
  double m_dReadDataTime[2] = {0, 0};
  std::atomic<uint32_t> m_dwReadDataToggle{0};

  // Live view. Settings change under the stop mutex; the getters and other
  // threads read them without it, hence atomics.
  tagCAM_LV_CONDITION m_stLVCondition{};
  std::atomic<int32_t> m_lLVState{ID_CAMSTT_LV_IDLE};
  std::atomic<int32_t> m_bLVStopRequest{0};
  std::atomic<tagE_IMAGETYPE> m_kLVImageType{static_cast<tagE_IMAGETYPE>(2)};
  std::atomic<tagCAM_LV_CCD_IMAGE_TYPE> m_kLVCCDImageType{kCAM_LV_CCD_IMAGE_NORMAL};
  std::atomic<tagCAM_LV_BINNING_MODE> m_kLVBinningMode{};
  std::atomic<tagCAM_LV_ZOOM_RATE_VALUE> m_lLVZoomValue{ZOOM_RATE_1};
  std::atomic<tagCAM_LV_IMAGE_SIZE> m_kLVImageSize{};
  std::atomic<long> m_lLVImageWidth{680};
  std::atomic<long> m_lLVImageHeight{512};
  std::atomic<long> m_lLVMovieWidth{680};
  std::atomic<long> m_lLVMovieHeight{512};
  std::atomic<double> m_dLVZoomRate{1.0};
  long m_lLVSoftZoomX = 0;
  long m_lLVSoftZoomY = 0;
  std::atomic<long> m_lLVBytesAChannel{1};
  std::atomic<long> m_lLVShiftBitsFor16{0};
  std::atomic<long> m_lLVBitAPixel{8};
  long m_lLVHWImageSize = 0;
  unsigned char* m_pbyLVBuffer = nullptr;  // the application's, never owned
  long m_lLVDestWidth = 680;
  long m_lLVDestHeight = 512;
  std::atomic<uint32_t> m_nLVTimerId{0};
  std::atomic<uint32_t> m_nLVTimerLast{0};     // kept for the wait at exit
  std::atomic<int32_t> m_lLVTimeOutRunning{0};  // handlers inside the camera now
  std::atomic<bool> m_bHeadLost{false};
  std::atomic<bool> m_bLossReportDue{false};  // the loss's report is queued, not yet taken for delivery
  std::atomic<int32_t> m_bLVSetSizeTick{0};
  std::atomic<int32_t> m_bLVFrameSkipped{0};
  std::atomic<int32_t> m_bLVFrameDropped{0};  // the copy dropped the frame it was given
  long m_lLVTransCount = 0;
  tagCAM_ERROR m_kLVPendingError = kCAM_NO_ERROR;
  std::atomic<long> m_lDMABufferHalf{1};
  std::atomic<uint8_t*> m_pLVLastRead{nullptr};  // where the last live read was armed
  static constexpr size_t kLVInformationBytes = 1456;
  void* m_pLVInformation = nullptr;   // live information record, for the models that have one
  void* m_pFrameImageInfo = nullptr;
  static constexpr size_t kRecInformationBytes = 120;
  void* m_pRecInformation = nullptr;  // recording information record, for the same models
  std::atomic<tagCAM_IP_COLOR_MODE> m_kColorMode{kCAM_IP_COLOR};
  bool m_bLVSimulatorYUV = false;
  std::vector<uint8_t> m_vLVYUVWork;  // one work buffer for the simulated board's 4:2:2 frames
  // Recording keeps the live condition it started from.
  std::atomic<int32_t> m_bRecRunning{0};
  std::atomic<int32_t> m_bRecClosing{0};
  std::atomic<int32_t> m_bRecStopping{0};  // inside the recorder's stop
  std::atomic<int32_t> m_lRecPrevState{ID_CAMSTT_IDLE};
  // What the application gets with each recorded frame (lParam).
  struct RecFrameInfo {
    uint64_t frame;
    int32_t width, height, kind, planes, bits;
  } m_stRecFrameInfo{};
  std::mutex m_csRec;  // the frame descriptor; never held across a recorder call
  // A recorded frame between its report and the recorder, and the thread delivering it.
  std::atomic<int32_t> m_lRecDelivering{0};
  std::atomic<std::thread::id> m_RecDeliveryThread{};
  // A recorded frame's report: swallowed, or turned into kCAM_REC_1FRAMERECORDEX
  // once a recorder queue has taken the frame.
  bool TakeRecordedFrame(uint64_t* wParam, intptr_t* lParam, uint8_t** frame);
  // Points the live view at the other recording cache buffer for the next frame.
  int FillOtherRecCache();
  // The recorder gets the buffer the report named: a continue from inside the
  // callback has already pointed the live view at the other one.
  void GiveRecordedFrame(uint8_t* frame);
  // The end of the last channel on the callback thread: the live view and the
  // settings the recording started from come back.
  tagCAM_ERROR EndRecording();
  // After a recorder part started: live view from idle into the recording
  // cache, then the recording state; 0, with the part stopped, when live view cannot start.
  int EnterRecordingState(uint32_t channel);
  // The turn of a recording start of the part (channel), not owning the lock
  // when the start is refused before it touches anything: beside another
  // start, while the part records (its trimming part cleared would drop
  // every later frame), or while the last recording's end is on its way
  // (that end takes the live view down under a new recording).
  std::unique_lock<std::mutex> TakeRecStart(uint32_t channel);
  // Held by the recording start under way: a start beside it is refused at
  // once (never waits, so a start from inside a callback cannot block), and
  // no two starts touch one part's trimming at the same time.
  std::mutex m_recStarting;
  // Binning, size and zoom back to the condition saved at the start; the
  // orientation too when `orientation`.
  void RestoreRecParam(bool orientation);
  tagCAM_LV_CONDITION m_stRecSavedLVCondition{};
  tagCAM_RECTANGLE_EX m_stRecSavedSIATrimming{0, 0, 679, 511};
  tagCAM_REC_BINNING_MODE m_lRECBinningMode{};
  std::atomic<int32_t> m_bRecTrimmingChanged{0};
  // Still settings the live path and the models read.
  long m_lSIAWidth = 680;
  long m_lSIAHeight = 512;
  std::atomic<int32_t> m_bSIATrimming{0};
  tagCAM_RECTANGLE_EX m_stSIATrimmingRegion{0, 0, 679, 511};
  // Still copy: the application's buffer and the packet being copied.
  void* m_pvSIAAppBuf = nullptr;
  long m_lSIAAppWidth = 0;
  long m_lSIAAppHeight = 0;
  long m_lSIAShiftIndex = 0;
  long m_lSIABytesAChannel = 1;
  long m_lSIAShiftBitsFor16 = 6;
  std::atomic<long> m_lSIAAccumulateCount{0};  // exposures done; read by the progress query
  tagE_EXP_ADJUSTMENT_MODE m_kSIAExpAdjustmentMode{};
  // Block position of the trimmed still copy.
  long m_lTrimCopyRow = 0;
  long m_lTrimCopyColumn = 0;
  tagCAM_SIA_CCD_IMAGE_TYPE m_kSIACCDImageType = kCAM_SIA_CCD_IMAGE_NORMAL;
  tagCAM_SIA_IMAGE_SIZE m_lSIAImageSize = static_cast<tagCAM_SIA_IMAGE_SIZE>(1);
  long m_kSIAPreCaptureMode = 0;
  long m_kSIABinningMode = 0;
  std::atomic<int32_t> m_bSIAPixelShift{0};
  long m_kSIAAccumulateMode = 0;
  long m_lSIAAccumulateTimes = 1;
  tagE_IMAGETYPE m_lSIASingleImageType = static_cast<tagE_IMAGETYPE>(2);
  tagE_IMAGETYPE m_lSIAShiftImageType = static_cast<tagE_IMAGETYPE>(5);
  // Still capture. The application, board, event and timer threads share
  // these; the handlers change them under m_hSIAMutex.
  std::atomic<int32_t> m_lSIAState{ID_CAMSTT_SIA_IDLE};
  std::atomic<int32_t> m_bSIAStopped{0};
  std::atomic<int32_t> m_bSIAContinueRequested{0};
  std::atomic<int32_t> m_bSIAShiftCaptured{0};
  std::atomic<int32_t> m_bSIAPreCaptureSuspended{0};
  std::atomic<int32_t> m_bScanning{0};
  std::atomic<uint32_t> m_nSIATimerId{0};
  std::atomic<uint32_t> m_nSIATimerLast{0};     // kept for the wait at exit
  std::atomic<int32_t> m_lSIATimeOutRunning{0};
  // The still capture's progress clock: written by the capture, read by any thread.
  std::atomic<uint32_t> m_dwSIAProgressStartTick{0};
  std::atomic<uint32_t> m_dwSIAProgressEndTick{0};
  std::atomic<long> m_lSIAExpectedCaptureTime{0};
  std::atomic<long> m_lSIACaptureProgress{0};
  std::atomic<uint32_t> m_dwScanCount{0};
  std::atomic<long> m_lLVNop{0};
  std::atomic<int32_t> m_eUpdateStep{0};
  // The update request's own copy of the image (three zero bytes after it)
  // and this camera's packet bookkeeping.
  tagCAM_EST_UPDATE_DATA m_stUpdateData{};
  std::vector<uint8_t> m_vUpdateImage;
  long m_lUpdateOffset = 0;
  long m_lUpdatePacketSize = 0;
  long m_lUpdatePacketsLeft = 0;
  long m_lUpdateRetries = 0;
  // Serial link. The statuses, counts and flags are shared by the
  // application, the two link threads, the event thread and the timer thread.
  std::atomic<tagCAM_LNK_STATUS> m_lLnkReceiveStatus{kCAM_LNK_NOT_READY};
  std::atomic<tagCAM_LNK_STATUS> m_lLnkSendStatus{kCAM_LNK_NOT_READY};
  std::atomic<uint32_t> m_dwLnkTimeout{0};
  std::atomic<uint32_t> m_nLnkTimerId{0};
  std::atomic<int32_t> m_bLnkOpenComplete{0};
  std::atomic<int32_t> m_bLnkCloseComplete{0};
  std::atomic<uint32_t> m_dwLnkSendCount{0};
  std::atomic<uint32_t> m_dwLnkReceiveCount{0};
  static constexpr size_t kLnkAreaBytes = 8192;
  alignas(4) uint8_t m_abyLnkSendArea[kLnkAreaBytes] = {};
  alignas(4) uint8_t m_abyLnkReceiveArea[kLnkAreaBytes] = {};
  std::thread m_hUplinkReceiveThread;
  std::atomic<uint32_t> m_dwUplinkReceiveThreadId{0};
  std::atomic<int32_t> m_bUplinkReceiveThreadQuit{0};
  std::atomic<int32_t> m_bUplinkReceiveThreadRunning{0};
  std::thread m_hDownlinkSendThread;
  std::atomic<uint32_t> m_dwDownlinkSendThreadId{0};
  std::atomic<int32_t> m_bDownlinkSendThreadQuit{0};
  std::atomic<int32_t> m_bDownlinkSendThreadRunning{0};
  std::atomic<int32_t> m_bDownlinkSendThreadExists{0};
  // The uplink ring: ten frames of 1000 bytes, kept with the camera so that a
  // frame reported just before a close stays readable in its callback.
  std::unique_ptr<uint8_t[]> m_pLnkReceiveRing;
  std::mutex m_csLnk;  // open, close and the send's post; never held by the link threads
  tagMALNCODE meExecLnkOpenComplete(int32_t eventId, int64_t param, void* object);
  tagMALNCODE meExecLnkCloseComplete(int32_t eventId, int64_t param, void* object);
  tagMALNCODE meExecLnkSendFrameComplete(int32_t eventId, int64_t param, void* object);
  tagMALNCODE meExecLnkReceiveFrame(int32_t eventId, int64_t param, void* object);
  static void PreUplinkReceiveThread(CCameraQZ* camera);
  static void PreDownlinkSendThread(CCameraQZ* camera);
  void UplinkReceiveThread();
  void DownlinkSendThread();
  static void PreMmTimerProcForLnkSendTimeOut(uint32_t timerId, void* user);
  void ExecLnkSendMmTimeOutProc(uint32_t timerId);
  // Ends a link thread and waits for it; the board forgets its identifier.
  void EndLnkThread(std::thread& thread, std::atomic<uint32_t>& id, std::atomic<int32_t>& quit, bool uplink);
  void EndLnkThreads();
  bool StartLnkThread(std::thread& thread, std::atomic<uint32_t>& id, void (*body)(CCameraQZ*));
  // Stops the send time-out; false when it had already fired.
  bool StopLnkTimeOut();
  // The thread's send of one framed request; true when the frame is in flight.
  bool SendLnkFrameFromThread(const uint32_t* words, uint32_t length);
  bool WaitLnkFlag(const std::atomic<int32_t>& flag);
  bool HasLnk();
  bool CheckLnk(int bSynchronized, int32_t function, bool synchronous);
  int LnkGetCount(int bSynchronized, uint32_t* count, uint32_t value);
  void SetUSERo(bool high);
  void ReportLnk(int32_t id, uint64_t wParam, tagCAM_ERROR error);
  // At exit: an open link is closed and its threads end before the task threads do.
  void CloseLnkAtExit();

 private:
  bool m_bInitialized = false;      // InitializeCamera succeeded and Exit has not run
  std::mutex m_exitLock;            // one Exit at a time
};

#pragma once
// CCameraQZ810: the CIF3 head with two 1360 x 1024 sensors, colour and
// monochrome, one active at a time. Every sensor setting lives in the
// sensor's sub-camera; the camera forwards to the sub-camera of the active
// sensor (m_kColorMode), switches sensors on the colour-mode request and runs
// live view on the active sensor.

#include <atomic>
#include <map>
#include <memory>

#include "framegrabber/cameraqz810sub.h"
#include "framegrabber/cameraqzcif3.h"

class CCameraQZ810 : public CCameraQZCIF3 {
 public:
  explicit CCameraQZ810(uint32_t dmaTransferBufferSize = 0x55C000);
  ~CCameraQZ810() override;

  // ---- identity, parts, defaults ----
  void GetTypeID(char* text, long size) override;
  int GetCameraNameFromID(const char* headId, char* name, long size) override;
  int GetPCIBoardIDName(int32_t, char*, int32_t) override { return 0; }
  int CreateCameraCommonParts() override;
  void DeleteCameraCommonParts() override;
  int CreateCameraParts() override;
  void DeleteCameraParts() override;
  int InitDefaultQZ() override;
  int SetDefaultParameters() override { return 1; }
  uint16_t CheckCamInitStatus(uint16_t status) override;
  tagMALNCODE meExecInitComplete(int32_t eventId, int64_t param, void* object) override;
  int CheckCreateLUTBuf() override;
  int ReadDefaultLut() override;
  tagE_IP_LUT_MODE GetIPLUTModeForLV(int32_t hwRevision, int32_t binning, int32_t expMode) override;
  tagE_IP_LUT_MODE GetIPLUTModeForSIA() override { return {}; }
  int UpdateExposureControlCondition() override;
  int GetCCDTemperature(int bSynchronized, double* temperature) override;
  int MemoryLVCondition() override { return 1; }
  void GetTransDataByType(tagE_IMAGETYPE type, long* width, long* lines, long* packet, long* count);
  void GetLvTransData(tagE_IMAGETYPE type, long* width, long* lines, long* packet, long* count) override;
  void GetSIATransData(tagE_IMAGETYPE type, long* width, long* lines, long* packet, long* count) override;
  long GetTransPixelFactor(tagE_IMAGETYPE type) override;
  // The live condition in force and the one a recording runs live view at;
  // the region of interest goes in reserved[0..3] (all zero for none).
  int GetCurrentLVCondition(tagCAM_LV_CONDITION* condition);
  int GetRECCondition(tagCAM_LV_CONDITION* condition);

  // ---- sensor change and software trigger ----
  int SetIPColor(int bSynchronized, tagCAM_IP_COLOR_MODE mode) override;
  int GetIPColor(int bSynchronized, tagCAM_IP_COLOR_MODE* mode) override;
  // `held`: the caller's live lock, let go while the head switches.
  int ChangeCCD(long sensor, std::unique_lock<std::recursive_mutex>* held = nullptr);
  int StartSWTrigger(int bSynchronized) override;
  int StopSWTrigger(int bSynchronized, int keep) override;
  int StartSWTriggerIfEnabled(int bSynchronized) override;
  int StopSWTriggerIfEnabled(int bSynchronized) override;
  int UpdateSWTrigger(int flag) override;
  int IsSWTriggerAvailable() override;
  int SWTriggerEnabled() const { return m_bSWTriggerEnabled.load(); }

  // ---- controls forwarded to the active sensor ----
  int RegisterEXPAeEvaluateFunction(int bSynchronized, CAM_AE_EVALUATE_FUNCTION function, void* user) override;
  int GetEXPExposedStatus(int bSynchronized, tagCAM_AE_STATUS* status) override;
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
  int SetEXPAeShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) override;
  int GetEXPAeShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) override;
  int SetEXPManualShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) override;
  int GetEXPManualShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) override;
  int SetEXPIso(int bSynchronized, int32_t iso) override;
  int GetEXPIso(int bSynchronized, int32_t* iso) override;
  int SetEXPOneTimeAEConditions(int bSynchronized, int32_t count, int32_t timeout) override;
  int GetEXPOneTimeAEConditions(int bSynchronized, int32_t* count, int32_t* timeout) override;
  int SetEXPRealExposureLimit(int bSynchronized, tagCAM_RATIONAL* limit) override;
  int GetEXPRealExposureLimit(int bSynchronized, tagCAM_RATIONAL* limit) override;
  int SetWBMode(int bSynchronized, tagCAM_WB_MODE mode) override;
  int GetWBMode(int bSynchronized, tagCAM_WB_MODE* mode) override;
  int SetWBRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int GetWBRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int SetWBRGBGain(int bSynchronized, double red, double green, double blue) override;
  int GetWBRGBGain(int bSynchronized, double* red, double* green, double* blue) override;
  int SetBBMode(int bSynchronized, tagCAM_BB_MODE mode) override;
  int GetBBMode(int bSynchronized, tagCAM_BB_MODE* mode) override;
  int SetBBRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int GetBBRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int SetBBRGBOffset(int bSynchronized, int16_t red, int16_t green, int16_t blue) override;
  int GetBBRGBOffset(int bSynchronized, int16_t* red, int16_t* green, int16_t* blue) override;
  int SetFCSRegion(int bSynchronized, const tagCAM_RECTANGLE_EX* region) override;
  int GetFCSRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int StopExpOneTime(int bSynchronized) override;
  int GetEXPAeValue(int bSynchronized, uint32_t* value) override;
  int AveEXPAePixels(int bSynchronized, tagCAM_AREA_AVE_EX* average) override;
  int CalibrateWBBalance(int bSynchronized) override;
  int AveWBPixels(int bSynchronized, tagCAM_AREA_AVE_EX* average) override;
  int CalibrateBBBalance(int bSynchronized) override;
  int AveBBPixels(int bSynchronized, tagCAM_AREA_AVE_EX* average) override;
  int GetFCSIndicatorValue(int bSynchronized, int32_t* value, int32_t* peak, int32_t* rawValue,
                           int32_t* rawPeak) override;
  int ResetFCS(int bSynchronized) override;
  int StartFCS(int bSynchronized) override;
  int StopFCS(int bSynchronized) override;
  int AveFCSPixels(int bSynchronized, tagCAM_AREA_AVE_EX* average) override;
  int SetIPOrientation(int bSynchronized, tagCAM_IP_ORIENTATION orientation, int32_t angle) override;
  int SetIPContrastMode(int bSynchronized, tagCAM_IP_CONTRAST_MODE mode) override;
  int GetIPOBClamp(int bSynchronized, int32_t* level) override;
  int GetIPOrientation(int bSynchronized, tagCAM_IP_ORIENTATION* orientation, int32_t* angle) override;
  int SetIPSharpness(int bSynchronized, tagCAM_IP_SHARPNESS sharpness) override;
  int GetIPSharpness(int bSynchronized, tagCAM_IP_SHARPNESS* sharpness) override;
  int SetIPLuminanceLevel(int bSynchronized, const tagCAM_IP_LEVEL_ADJUST_EX* level) override;
  int GetIPLuminanceLevel(int bSynchronized, tagCAM_IP_LEVEL_ADJUST_EX* level) override;
  int GetIPContrastMode(int bSynchronized, tagCAM_IP_CONTRAST_MODE* mode) override;
  int SetIPColorSpace(int bSynchronized, tagCAM_IP_COLOR_SPACE_MODE mode) override;
  int GetIPColorSpace(int bSynchronized, tagCAM_IP_COLOR_SPACE_MODE* mode) override;
  int SetIPCustomBWCoefficient(int bSynchronized, double red, double green, double blue) override;
  int GetIPCustomBWCoefficient(int bSynchronized, double* red, double* green, double* blue) override;
  int SetAntiHalationMode(int bSynchronized, tagCAM_IP_ANTI_HALATION_MODE mode, int32_t asymmetry, int32_t saturation,
                          int32_t strength) override;
  int SetDevNoiseReductionMode(int bSynchronized, tagCAM_IP_DEV_NR_MODE mode) override;
  int GetDevelopModes(int* antiHalation, int* devNoiseReduction) override;
  int GetAntiHalationMode(int bSynchronized, tagCAM_IP_ANTI_HALATION_MODE* mode, int32_t* asymmetry,
                          int32_t* saturation, int32_t* strength, CAM_IP_NOISE_SUPPRESSION_INFO* info) override;
  int GetDevNoiseReductionMode(int bSynchronized, tagCAM_IP_DEV_NR_MODE* mode) override;
  int GetFCSIndicator32Value(int bSynchronized, int32_t* value, int32_t* peak, uint32_t* rawValue,
                             uint32_t* rawPeak) override;
  int SetIPLut(int bSynchronized, int16_t** tables) override;
  int GetIPLut(int bSynchronized, int16_t** tables) override;
  int SetIP3x4Matrix(int bSynchronized, tagCAM_EST_DECIMAL (*matrix)[4]) override;
  int GetIP3x4Matrix(int bSynchronized, tagCAM_EST_DECIMAL (*matrix)[4]) override;
  int SetIPChromaKeyMatrix(int bSynchronized, tagCAM_EST_DECIMAL (*matrix)[2]) override;
  int GetIPChromaKeyMatrix(int bSynchronized, tagCAM_EST_DECIMAL (*matrix)[2]) override;
  int Set8ColorAdjustmentMode(int bSynchronized, tagCAM_IP_8COLOR_ADJUSTMENT_MODE mode, uint16_t red, uint16_t green,
                              uint16_t blue, uint32_t phy) override;
  int SetIPPixelDefectsMode(int bSynchronized, tagCAM_IP_PIXEC_DEFECTS_MODE mode) override;
  int GetIPPixelDefectsMode(int bSynchronized, tagCAM_IP_PIXEC_DEFECTS_MODE* mode) override;
  int SetBleachCorrectionMode(int bSynchronized, tagCAM_IP_BLEACH_CORRECTION_MODE mode) override;
  int GetBleachCorrectionMode(int bSynchronized, tagCAM_IP_BLEACH_CORRECTION_MODE* mode) override;
  int SetEXPIsoGain(int bSynchronized, int32_t vgaGain, int32_t cdsGain) override;
  int GetEXPIsoGain(int bSynchronized, int32_t* vgaGain, int32_t* cdsGain) override;
  int SetEXPGainedExposureMode(int bSynchronized, tagCAM_EXP_GAINED_EXPOSURE_MODE mode) override;
  int GetEXPGainedExposureMode(int bSynchronized, tagCAM_EXP_GAINED_EXPOSURE_MODE* mode) override;
  int SetExposureRotation(int bSynchronized, uint32_t count, tagCAM_ROTATE_RATIONALS* speeds) override;
  int GetExposureRotation(int bSynchronized, uint32_t* count, tagCAM_ROTATE_RATIONALS* speeds) override;
  int SetEXPAeHistRegion(int bSynchronized, const tagCAM_RECTANGLE_EX* region) override;
  int GetEXPAeHistRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int SetEXPAeHistCoef(int bSynchronized, double red, double green, double blue) override;
  int GetEXPAeHistCoef(int bSynchronized, double* red, double* green, double* blue) override;
  int SetEXPSFL2Param(int bSynchronized, tagCAM_AE_SFL2_MODE mode, double threshold, double allowable) override;
  int SetAutoAETargetValueMode(int bSynchronized, int32_t mode) override;
  int GetAutoAETargetValueMode(int bSynchronized, int32_t* mode) override;
  int SetAFEData2(int bSynchronized, uint16_t first, uint32_t second) override;
  int PrepareRandomTriggerCapture() override;
  int FinishRandomTriggerCapture() override;

  // ---- live settings ----
  int SetLVImageSize(int bSynchronized, int32_t width, int32_t height) override;
  int GetLVImageSize(int bSynchronized, int32_t* width, int32_t* height) override;
  int SetLVBinningMode(int bSynchronized, tagCAM_LV_BINNING_MODE mode) override;
  int GetLVBinningMode(int bSynchronized, tagCAM_LV_BINNING_MODE* mode) override;
  int SetLVCCDImageType(int bSynchronized, tagCAM_LV_CCD_IMAGE_TYPE type) override;
  int GetLVCCDImageType(int bSynchronized, tagCAM_LV_CCD_IMAGE_TYPE* type) override;
  int SetLVROI(int bSynchronized, const tagCAM_RECTANGLE_EX* region) override;
  int GetLVROI(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int SetShiftBitsFor16(long bits) override;
  int GetShiftBitsFor16(long* bits) override;
  int SetBytesAChannel(long bytes) override;
  int GetBytesAChannel(long* bytes) override;

  // ---- still settings ----
  int SetSIAImageSizeAndMode(int bSynchronized, int32_t width, int32_t height, tagCAM_SIA_SHIFT_MODE mode) override;
  int GetSIAImageSizeAndMode(int bSynchronized, int32_t* width, int32_t* height, tagCAM_SIA_SHIFT_MODE* mode) override;
  int SetSIABinningMode(int bSynchronized, tagCAM_SIA_BINNING_MODE mode) override;
  int GetSIABinningMode(int bSynchronized, tagCAM_SIA_BINNING_MODE* mode) override;
  int SetSIATrimmingRegion(int bSynchronized, const tagCAM_RECTANGLE_EX* region) override;
  int GetSIATrimmingRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int SetSIABytesAChannel(int bSynchronized, int32_t bytes) override;
  int GetSIABytesAChannel(int bSynchronized, int32_t* bytes) override;
  int SetSIAShiftBitsFor16(int bSynchronized, int32_t bits) override;
  int GetSIAShiftBitsFor16(int bSynchronized, int32_t* bits) override;
  int SetSIACCDImageType(int bSynchronized, tagCAM_SIA_CCD_IMAGE_TYPE type) override;
  int GetSIACCDImageType(int bSynchronized, tagCAM_SIA_CCD_IMAGE_TYPE* type) override;
  int SetSIAAccumulateMode(int bSynchronized, tagCAM_SIA_ACCUMULATE_MODE mode) override;
  int GetSIAAccumulateMode(int bSynchronized, tagCAM_SIA_ACCUMULATE_MODE* mode) override;
  int SetSIAAccumulateTimes(int bSynchronized, int32_t times) override;
  int GetSIAAccumulateTimes(int bSynchronized, int32_t* times) override;
  int GetSIACaptureImageSize(int bSynchronized, int32_t* width, int32_t* height, int32_t* deliveredWidth,
                             int32_t* deliveredHeight) override;

  // ---- still capture hooks ----
  int DetermineSIADestinationSizeForCopy(long* width, long* height) override;
  int SelectSIASingleImageTypeID(tagE_IMAGETYPE* type) override;
  int SelectSIAShiftImageTypeID(tagE_IMAGETYPE* type) override;
  long GetSIAMaskLineCount(tagE_IMAGETYPE type, long binning) override;
  int ExecSIAPatchProcessInCaptureStart() override;
  int ExecSIAPatchProcessInCaptureStop() override;
  int StartSIACaptureProgressTime() override;
  int StartSIADevelopProgress() override;
  int IsRandomTriggerAvailable() override;
  // In the software trigger's state a capture takes the trigger's next exposure; a stop only goes back to it.
  int CaptureSIA(int bSynchronized, void* buffer) override;
  int StopSIA(int bSynchronized) override;
  tagMALRESULT ExecSIATimelapseReadDataComplete() override;
  // The sensor's still CCD image type and bytes a channel; left as they are without a sensor.
  static void StillFormat(CCameraQZ810Sub* sub, long* ccd, long* bytes);
  // The image of a software- or random-trigger still; false when its header cannot be read again.
  bool ProduceTriggeredStill(tagCAM_ERROR* error);
  int SIATimelapse() const { return m_bSIATimelapse.load(); }
  // The valid areas of a still frame from the sensor's geometry (the second one for combined shift images).
  int GetSIAValidAreas(tagCAM_RECTANGLE_EX* first, tagCAM_RECTANGLE_EX* second);
  // Bytes of the developed image of the still mode, two a sample.
  long GetSIADevelopImageBytes();
  // ---- still frames ----
  tagMALRESULT ExecSIASingleReadDataComplete(uint64_t, int64_t, void*, void*, void*) override;
  tagMALRESULT ExecSIARandomReadDataComplete() override;
  // The 8-bit colour and the monochrome copy of the capture's single still.
  int CopySIAImageData(tagE_IMAGETYPE type) override;
  // The orientation is applied while the image is resized.
  int RotateSIAImage(tagE_IMAGETYPE) override { return 1; }
  int GetSIACopyRegion(long* x, long* y, long* width, long* height) override;
  const short* DevelopTable(int index) override;
  void GetDevelopFinishing(DevelopFinishing* finishing) override;
  void TakeSIASettings() override;
  int32_t SIAResizeCode() override;
  long DevelopedMaskLines() override;
  // Milliseconds a capture takes beyond its exposure, by still binning and transfer type.
  static double SIACorrectTime(long binning, long type);
  long ExpectedSIACaptureTime() const { return m_lSIAExpectedCaptureTime.load(); }

  // ---- recording ----
  int SetRECImageSize(int bSynchronized, int32_t width, int32_t height) override;
  int GetRECImageSize(int bSynchronized, int32_t* width, int32_t* height) override;
  int SetRECBinningMode(int bSynchronized, tagCAM_REC_BINNING_MODE mode) override;
  int GetRECBinningMode(int bSynchronized, tagCAM_REC_BINNING_MODE* mode) override;
  int SetRECTrimmingRegion(int bSynchronized, uint32_t part, const tagCAM_RECTANGLE_EX* region) override;
  int GetRECTrimmingRegion(int bSynchronized, uint32_t part, tagCAM_RECTANGLE_EX* region) override;
  int StartRECRecord(int bSynchronized, uint32_t part, uint32_t recTime, uint32_t frameTime,
                     tagCAM_REC_RECORD_MODE recMode, unsigned char* buffer, uint32_t memorySize, char* fileName,
                     tagCAM_REC_FORMAT recFormat, tagCAM_DISK_SIZE_EX* diskSize) override;
  int GetRECFrameRate(long width, tagCAM_REC_BINNING_MODE mode, uint32_t* fps) override;
  int SetupBinningSize(tagCAM_LV_CONDITION& condition) override;
  int RestoreRecParamToLvParam() override;
  int ConvertRecordRect(tagRECT& rect, int32_t direction) override;
  int UpdateRecTrimming() override;
  int SetRecInformation(void* frame) override;
  void ExecLVMovieMmTimeOutProc(uint32_t timerId) override;
  // The MPEG-1 bit rate asked for a recording: the base rate is for 1360 x 1024.
  static uint32_t RecordBitRate(uint32_t base, long width, long height);

  // ---- live view ----
  int DetermineLVDestinationSizeForCopy(long* width, long* height) override;
  int SelectLVImageTypeID(tagE_IMAGETYPE* type) override;
  int IsLVROIActive() override;
  int UpdateLVImageSize() override;
  int UpdateLVCameraParts() override;
  int ExecLVPatchProcessInMovieStart() override;
  int ExecLvCameraPartsInMovieStop() override;
  int ExecLVPatchProcessInMovieStop() override;
  long GetLvMaskLineCount(long lvBinning, long siaBinning) override;
  int CopyLVImageData(void* packet) override;
  tagMALNCODE meExecLV1FrameComplete(int32_t eventId, int64_t param, void* object) override;
  int SetLvInformation() override;

  // The sub-camera of the active sensor, or null.
  CCameraQZ810Sub* CurrentSub() const;
  CCameraQZ810Sub* Sub(long sensor) const;
  long ColorMode() const { return m_kColorMode; }

 protected:
  // The forwarding rule: the active sensor's sub-camera runs the call; its
  // error pair becomes the camera's when the call fails. 0 without a sub-camera.
  template <class Call>
  int OnCurrent(Call call);
  // A control of the active sensor: state and synchronous checks, then the
  // sub-camera; `trigger` brackets it with a pause of the software trigger.
  template <class Call>
  int Forward(int32_t function, int bSynchronized, Call call, bool trigger = false);
  // A getter of the active sensor, as Forward, refused with nowhere to write.
  template <class Call, class... Out>
  int Read(int32_t function, int bSynchronized, Call call, Out*... outputs);
  // A live setting that changes the transfer: live view pauses around it.
  template <class Call>
  int ForwardPaused(int32_t function, int bSynchronized, Call call);
  // A control that passes the caller's bSynchronized on: only the state is checked here.
  template <class Call>
  int ForwardAsync(int32_t function, Call call);
  template <class Out, class Getter>
  int ForwardGet(int32_t function, int bSynchronized, Out* out, Getter getter);
  template <class Setter>
  int SetRegionOf(int32_t function, int bSynchronized, const tagCAM_RECTANGLE_EX* region, tagCAM_ERROR refusal,
                  bool trigger, Setter setter);
  template <class Getter>
  int GetRegionOf(int32_t function, int bSynchronized, tagCAM_RECTANGLE_EX* region, Getter getter);
  template <class Changes, class Call>
  int ChangeDevelopMode(int32_t function, int bSynchronized, Changes changes, Call call);
  int CopyMonoOrColour(const uint8_t* src, long X, long Y, const tagCAM_RECTANGLE_EX& area, long top, long bottom,
                       long bytes, long shift, int32_t code);
  // The still's effective area as an image of 4-byte (8-bit) or 6-byte (16-bit) pixels, masked; false when
  // the area or the masks do not fit the transfer.
  bool StillEffectiveImage(std::vector<uint8_t>* out, const tagCAM_RECTANGLE_EX& area, long masks, long bytes);

  void* m_apvErrorBoard[1] = {};
  std::atomic<int32_t> m_bCCDChanging{0};
  std::map<long, std::unique_ptr<CCameraQZ810Sub>> m_mapSubCamera;
  std::vector<uint8_t> m_vLVWork;  // the frame's display area before it is scaled
  int32_t m_alRecInformation[kRecInformationBytes / 4] = {};
};

template <class Call>
inline int CCameraQZ810::OnCurrent(Call call) {
  CCameraQZ810Sub* sub = CurrentSub();
  if (!sub) return 0;
  const int result = call(*sub);
  if (!result) SetErrors(sub->LastError(), sub->DetailError());
  return result;
}

template <class Call>
inline int CCameraQZ810::Forward(int32_t function, int bSynchronized, Call call, bool trigger) {
  if (!CheckStateThenSync(bSynchronized, function)) return 0;
  if (!CurrentSub()) return 0;
  if (trigger) UpdateSWTrigger(1);
  const int result = OnCurrent(call);
  if (trigger) UpdateSWTrigger(1);
  return result;
}

template <class Call, class... Out>
inline int CCameraQZ810::Read(int32_t function, int bSynchronized, Call call, Out*... outputs) {
  if (!CheckStateThenSync(bSynchronized, function)) return 0;
  if (!CurrentSub()) return 0;
  if (!HasAnOutput(outputs...)) return 0;
  return OnCurrent(call);
}

template <class Call>
inline int CCameraQZ810::ForwardPaused(int32_t function, int bSynchronized, Call call) {
  if (!CheckStateThenSync(bSynchronized, function)) return 0;
  if (!CurrentSub()) return 0;
  std::unique_lock lock(*m_hLVStopMutex);
  PauseLVMovie();
  const int result = OnCurrent(call);
  RestartLVMovie();
  return result;
}

template <class Call>
inline int CCameraQZ810::ForwardAsync(int32_t function, Call call) {
  if (!CheckState(function)) return 0;
  return OnCurrent(call);
}

#pragma once
// CCameraQZ610: the QZ610 camera head (1360 x 1024 CCD, stills up to 4080 x
// 3072 by pixel shift) on the frame-grabber board: its identity, parts,
// function-by-state table, fixed answers, and the image geometry, transfer,
// look-up-table-mode and timing tables. The QZ620 and QZ630 derive from it.

#include "framegrabber/cameraqz6x.h"

class SENCOR_API CCameraQZ610 : public CCameraQZ6X {
 public:
  explicit CCameraQZ610(uint32_t dmaTransferBufferSize = 0x550000);
  ~CCameraQZ610() override;

  // ---- identity, parts and defaults (camera-model object) ----
  void GetTypeID(char* text, long size) override;
  int GetCameraNameFromID(const char* boardId, char* name, long size) override;
  int CreateCameraCommonParts() override;
  int CreateCameraParts() override;
  int InitDefault6X() override;
  int CheckHWVersion() override;
  int CheckDeviceID(tagCAM_DEVICE_ID device) override;
  int IsInitializeParam() override;
  int GetFuncEnable(int32_t function, int32_t state) override;

  // ---- functions the model does not have ----
  int SetEXPCCDSensitivityMode(int, tagCAM_EXP_CCD_SENSITIVITY_MODE) override { return NotSupported(); }
  int GetEXPCCDSensitivityMode(int, tagCAM_EXP_CCD_SENSITIVITY_MODE* mode) override;
  int GetEXPGainedExposureMode(int, tagCAM_EXP_GAINED_EXPOSURE_MODE* mode) override;
  int SetTriggerCondition(int, int, double, int, int, int) override { return NotSupported(); }
  int GetTriggerCondition(int*, int*, double*, int*, int*, int*) override { return NotSupported(); }
  int SetTriggerState(tagCAM_EXTERNAL_TRIGGER_STATE_EX) override { return NotSupported(); }
  int GetTriggerState(tagCAM_EXTERNAL_TRIGGER_STATE_EX*) override { return NotSupported(); }
  int SetShiftBitsFor16(long) override { return NotSupported(); }
  int GetShiftBitsFor16(long*) override { return NotSupported(); }
  int SetBytesAChannel(long) override { return NotSupported(); }
  int GetBytesAChannel(long*) override { return NotSupported(); }
  int CheckInit(uint16_t) override { return 1; }
  int CheckPrePowerOn(uint16_t) override { return 1; }
  int DecodeLVImageData(void*, long, long) override { return 1; }
  int PreInit() override { return 1; }
  int UpdateEnd() override { return 1; }
  int RotateSIAImage(tagE_IMAGETYPE) override { return 1; }
  int CheckSIANoiseReductionAndAccumulateMode() override { return 1; }
  int CheckSIAColor() override { return 1; }
  int CheckColorAndBytesAChannel(long, long) override { return 1; }
  int IsCaptureDarkImageOnly() override { return 0; }
  int CaptureDarkImageOnly() override { return 0; }
  int StopDarkImageOnly() override { return 0; }
  long UpdateAllPacketEnd() override { return MAL_OK; }
  void CompleteLightPathShutterChange() override {}
  void SetErrorLightPathShutter() override {}
  void WarmupDMA() override {}
  void MountRotate(int32_t*) override {}
  void ExecOBCorection() override {}
  long GetLVPassCount(long nop) override { return nop; }

  // ---- control operations of the QZ610 head ----
  int SetEXPGainedExposureMode(int bSynchronized, tagCAM_EXP_GAINED_EXPOSURE_MODE mode) override;
  int SetSIAPreCaptureMode(int bSynchronized, tagCAM_SIA_PRECAPTUREMODE mode) override;
  int GetSIAPreCaptureMode(int bSynchronized, tagCAM_SIA_PRECAPTUREMODE* mode) override;
  int SetBBRGBOffset(int bSynchronized, int16_t red, int16_t green, int16_t blue) override;
  int GetTemperature(int bSynchronized, tagCAM_TEMPERATURE_TYPE_EX type, double* temperature) override;
  int GetSIACaptureProgress(int bSynchronized, int32_t* percent, int32_t* done, int32_t* planned) override;
  int SetEXPMode(int bSynchronized, tagCAM_EXP_MODE mode) override;
  int StopExpOneTime(int bSynchronized) override;
  int SetIPColor(int bSynchronized, tagCAM_IP_COLOR_MODE mode) override;
  int SetIP3x4Matrix(int bSynchronized, tagCAM_EST_DECIMAL (*matrix)[4]) override;
  int GetIP3x4Matrix(int bSynchronized, tagCAM_EST_DECIMAL (*matrix)[4]) override;
  int SetIPChromaKeyMatrix(int bSynchronized, tagCAM_EST_DECIMAL (*matrix)[2]) override;
  int GetIPChromaKeyMatrix(int bSynchronized, tagCAM_EST_DECIMAL (*matrix)[2]) override;

  // ---- capture and live-view hooks ----
  int StartSIACaptureProgressTime() override;
  int EndSIACaptureProgressTime() override;
  int CorrectSIACaptureCompleteTime(long exposuresDone) override;
  int ExecLVPatchProcessInMovieStart() override;
  int ExecSIAPatchProcessInCaptureStart() override;
  int CopySIAImageData(tagE_IMAGETYPE type) override;
  tagE_IMAGETYPE ResizeSIAImage(tagE_IMAGETYPE type) override;
  int RenewRectSIATrimmingRegion(tagCAM_LV_CONDITION* condition) override;
  int MaskTopAndBottomOfLVImageData(void* image, long width, long height, long lines) override;
  int MaskTopAndBottomOfSIAImageData(void* image, long width, long height, long lines) override;
  long PrepareLV(long sum) override;
  long PossessContinuativeLV(long sum) override;
  long PossessPassContinuativeLV(long sum) override;
  void SIAStopWait() override;

  // ---- image geometry and transfer tables ----
  virtual void GetLvTransData(tagE_IMAGETYPE type, long* width, long* lines, long* packet, long* count);
  virtual void GetSIATransData(tagE_IMAGETYPE type, long* width, long* lines, long* packet, long* count);
  long GetLvTransSizeX(tagE_IMAGETYPE type) override;
  long GetLvTransSizeY(tagE_IMAGETYPE type) override;
  long GetLvTransSizeXPixel(tagE_IMAGETYPE type) override { return GetLvTransSizeX(type); }
  long GetLvTransSizeYPixel(tagE_IMAGETYPE type) override { return GetLvTransSizeY(type); }
  long GetLvDMALineSize(tagE_IMAGETYPE type) override { return GetLvTransSizeY(type); }
  long GetLvPacketSize(tagE_IMAGETYPE type) override;
  long GetLvTotalTransNum(tagE_IMAGETYPE type) override;
  long GetSIATransSizeX(tagE_IMAGETYPE type) override;
  long GetSIATransSizeY(tagE_IMAGETYPE type) override;
  long GetSIATransSizeXPixel(tagE_IMAGETYPE type) override { return GetSIATransSizeX(type); }
  long GetSIATransSizeYPixel(tagE_IMAGETYPE type) override { return GetSIATransSizeY(type); }
  long GetSIADMALineSize(tagE_IMAGETYPE type) override { return GetSIATransSizeY(type); }
  long GetSIAPacketSize(tagE_IMAGETYPE type) override;
  long GetSIATotalTransNum(tagE_IMAGETYPE type) override;
  int CheckLVImageSize(long width, long height) override;
  tagCAM_LV_IMAGE_SIZE GetLVImageSizeID(long width, long height) override;
  int CheckSIAImageSize(long width, long height) override;
  tagCAM_SIA_IMAGE_SIZE GetSIAImageSizeID(long width, long height) override;
  uint16_t GetSIAImageSizeValueFW(tagCAM_SIA_IMAGE_SIZE size) override;
  int GetSIAImageSizeAcceptable(long binning, tagCAM_SIA_IMAGE_SIZE size, long* width, long* height) override;
  uint16_t GetSIACCDImageTypeValueFW(tagCAM_SIA_CCD_IMAGE_TYPE type) override;
  int GetSIACCDImageTypeValue(uint16_t value, tagCAM_SIA_CCD_IMAGE_TYPE* type) override;
  int IsOutsideLVBinningModeParam(long mode) override { return static_cast<unsigned long>(mode) > 2; }
  int IsOutsideSIABinningModeParam(long mode) override { return static_cast<unsigned long>(mode) > 2; }
  int IsOutsideSIAPreCaptureModeParam(long mode) override { return static_cast<unsigned long>(mode) > 1; }
  int IsOutsideSIACCDImageImageTypeParam(long type) override { return static_cast<unsigned long>(type) > 2; }
  int GetLVBinningSizeEnable(long mode, tagCAM_LV_IMAGE_SIZE size) override;
  int GetLVZoomBinningEnable(tagCAM_LV_ZOOM_RATE_VALUE zoom, tagCAM_LV_BINNING_MODE mode) override;
  int GetSIABinningSizeEnable(long binning, tagCAM_SIA_IMAGE_SIZE size) override;
  int SelectLVImageTypeID(tagE_IMAGETYPE* type) override;
  int SelectSIASingleImageTypeID(tagE_IMAGETYPE* type) override;
  int SelectSIAShiftImageTypeID(tagE_IMAGETYPE* type) override;
  int IsSIAShiftImage() override;
  tagE_IP_LUT_MODE GetIPLUTModeForLV(int32_t hwRevision, int32_t binning, int32_t expMode) override;
  tagE_IP_LUT_MODE GetIPLUTModeForSIA() override;
  int GetRECFrameRate(long width, tagCAM_REC_BINNING_MODE mode, uint32_t* fps) override;
  long GetSIACorrectTime() override;

  // The tables behind the slots, for any head version, binning and image type.
  static tagE_IP_LUT_MODE LUTModeForSIA(long hwRevision, long binning);
  static long SIACorrectTime(long hwRevision, long binning, tagE_IMAGETYPE type);
  static int IsShiftCapture(tagCAM_SIA_IMAGE_SIZE size, tagCAM_SIA_CCD_IMAGE_TYPE type);

 protected:
  // Milliseconds of the system tick counter (32-bit, wrapping).
  virtual uint32_t TickCount() const;
  // Exposures a still capture takes: the accumulate times when accumulating.
  long SIAExposureCount() const { return m_kSIAAccumulateMode != 0 ? m_lSIAAccumulateTimes : 1; }
  // Arms the next live transfer into the transfer buffer.
  long ArmLVScan();

 private:
  // Field 0 width, 1 lines, 2 packet size, 3 transfers, through the overridable table.
  long LvField(tagE_IMAGETYPE type, int field);
  long SIAField(tagE_IMAGETYPE type, int field);

  void* m_apvParts[kPartCount] = {};
  void* m_pvErrorBoard[1] = {};
};

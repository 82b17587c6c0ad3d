#pragma once
// CCameraQZCIF3: the cameras behind the CIF3 interface card. The base of the
// QZ640 and the QZ810; on its own it is the enumeration probe of a board
// listing and the board-only object of a "PCIF3" name. It switches the
// head's power, keeps the family's function-by-state table, owns the frame
// header parser, the raw development manager and the buffer pools, and runs
// live view with the frame header of the CIF3 heads.

#include <atomic>
#include <memory>

#include "framegrabber/cameraqz.h"
#include "framegrabber/imageinfo.h"
#include "qelpixbase/held.h"

class CRawProcMgr;
namespace qel {
class IQelBufferPool;
class IQelBuffer;
class IQelImage;
}

class CCameraQZCIF3 : public CCameraQZ {
 public:
  explicit CCameraQZCIF3(uint32_t dmaTransferBufferSize = 0);
  ~CCameraQZCIF3() override;

  // ---- life cycle ----
  int InitializeCamera(int32_t device, int32_t* reserved, int workBufferPool) override;
  int InitCamera(int bSynchronized, void* param) override;
  int DeleteCamera(int bSynchronized) override;
  int SetPowerState(int bSynchronized, tagCAM_POWER_STATE state) override;
  int InitializeBoard(int32_t boardIndex, int32_t* reserved) override;
  int GetCameraName(int32_t device, char* buffer, int32_t size) override;
  int GetPCIBoardIDName(int32_t device, char* buffer, int32_t size) override;
  int GetVersionFromHW(tagCAM_DEVICE_ID device, char* text) override;
  int GetFWCPUMemoryData(int bSynchronized, uint32_t address, uint32_t count, uint8_t* data) override;
  int GetFuncEnable(int32_t function, int32_t state) override;
  int CheckDeviceID(tagCAM_DEVICE_ID device) override { return device >= 0 && device <= 25; }
  void GetTypeID(char* text, long size) override;
  int SetDetectAndSetPixelDefectsDone(int bSynchronized) override;

  // ---- core hooks ----
  int EstEventFunc(int32_t eventId, int64_t param, void* object) override;
  long SetCallbackConditions() override;
  void CompleteAsynchronous() override;
  int InitDefault() override;
  int CheckHWVersion() override;
  int CheckInit(uint16_t) override { return 1; }
  int CheckPrePowerOn(uint16_t) override { return 1; }
  long GetSIACorrectTime() override { return 0; }
  tagCAM_LV_IMAGE_SIZE GetLVImageSizeID(long, long) override { return static_cast<tagCAM_LV_IMAGE_SIZE>(9); }
  tagCAM_SIA_IMAGE_SIZE GetSIAImageSizeID(long, long) override { return static_cast<tagCAM_SIA_IMAGE_SIZE>(18); }

  // ---- regions in live-ROI coordinates ----
  int SetEXPAeRegion(int bSynchronized, const tagCAM_RECTANGLE_EX* region) override;
  int GetEXPAeRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int SetFCSRegion(int bSynchronized, const tagCAM_RECTANGLE_EX* region) override;
  int GetFCSRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int SetWBRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int GetWBRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int SetBBRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int GetBBRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;

  // ---- exposure and image processing ----
  int SetExposureRotation(int bSynchronized, uint32_t count, tagCAM_ROTATE_RATIONALS* speeds) override;
  int SetAntiHalationMode(int bSynchronized, tagCAM_IP_ANTI_HALATION_MODE mode, int32_t asymmetry, int32_t saturation,
                          int32_t strength) override;
  int SetDevNoiseReductionMode(int bSynchronized, tagCAM_IP_DEV_NR_MODE mode) override;
  int Set8ColorAdjustmentMode(int bSynchronized, tagCAM_IP_8COLOR_ADJUSTMENT_MODE mode, uint16_t red, uint16_t green,
                              uint16_t blue, uint32_t phy) override;

  // ---- settings handed to the controllers ----
  int SetEXPTargetValue(int bSynchronized, uint32_t target) override;
  int SetEXPAeHistRegion(int bSynchronized, const tagCAM_RECTANGLE_EX* region) override;
  int GetEXPAeHistRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int SetEXPAeHistCoef(int bSynchronized, double red, double green, double blue) override;
  int GetEXPAeHistCoef(int bSynchronized, double* red, double* green, double* blue) override;
  int SetEXPSFL2Param(int bSynchronized, tagCAM_AE_SFL2_MODE mode, double threshold, double allowable) override;
  int GetExposureRotation(int bSynchronized, uint32_t* count, tagCAM_ROTATE_RATIONALS* speeds) override;
  int SetAutoAETargetValueMode(int bSynchronized, int32_t mode) override;
  int GetAutoAETargetValueMode(int bSynchronized, int32_t* mode) override;
  int SetIPOrientation(int bSynchronized, tagCAM_IP_ORIENTATION orientation, int32_t angle) override;
  int SetIPContrastMode(int bSynchronized, tagCAM_IP_CONTRAST_MODE mode) override;
  int SetIP3x4Matrix(int bSynchronized, tagCAM_EST_DECIMAL (*matrix)[4]) override;
  int GetIP3x4Matrix(int bSynchronized, tagCAM_EST_DECIMAL (*matrix)[4]) override;
  int SetIPChromaKeyMatrix(int, tagCAM_EST_DECIMAL (*)[2]) override { return 0; }
  int GetIPChromaKeyMatrix(int, tagCAM_EST_DECIMAL (*)[2]) override { return 0; }
  int GetAntiHalationMode(int bSynchronized, tagCAM_IP_ANTI_HALATION_MODE* mode, int32_t* asymmetry,
                          int32_t* saturation, int32_t* strength, CAM_IP_NOISE_SUPPRESSION_INFO* info) override;
  int GetDevNoiseReductionMode(int bSynchronized, tagCAM_IP_DEV_NR_MODE* mode) override;
  int SetBleachCorrectionMode(int bSynchronized, tagCAM_IP_BLEACH_CORRECTION_MODE mode) override;
  int GetBleachCorrectionMode(int bSynchronized, tagCAM_IP_BLEACH_CORRECTION_MODE* mode) override;
  int IsAntiHalationAvailable(int bSynchronized, int32_t* available) override;
  int IsDevNoiseReductionAvailable(int bSynchronized, int32_t* available) override;
  int SetIPPixelDefectsMode(int bSynchronized, tagCAM_IP_PIXEC_DEFECTS_MODE mode) override;
  int GetIPPixelDefectsMode(int bSynchronized, tagCAM_IP_PIXEC_DEFECTS_MODE* mode) override;

  // ---- maintenance ----
  int GetWDRState(int bSynchronized, int* state) override;
  int ApplyShadingCorrectionData(int bSynchronized, void* blackData, void* whiteData) override;
  int SetAFEData(int bSynchronized, uint16_t address, uint32_t value) override;
  int GetFlsData(int bSynchronized, uint32_t address, uint16_t* data) override;
  int StartSWTrigger(int) override { return NotSupported(); }
  int StopSWTrigger(int, int) override { return NotSupported(); }

  // ---- external and random trigger ----
  // The camera state of a running random-trigger capture.
  static constexpr int32_t kRandomTriggerState = 8;
  int StartRandomTriggerCapture(int bSynchronized, void* buffer) override;
  int ContinueRandomTriggerCapture(int bSynchronized, void* buffer) override;
  int StopRandomTriggerCapture(int bSynchronized) override;
  int SetTriggerCondition(int first, int second, double delay, int polarity, int flag, int liveMode) override;
  int GetTriggerCondition(int* enabled, int* bit1, double* delay, int* polarity, int* flag, int* liveMode) override;
  int SetTriggerState(tagCAM_EXTERNAL_TRIGGER_STATE_EX state) override;
  int GetTriggerState(tagCAM_EXTERNAL_TRIGGER_STATE_EX* state) override;
  int SetRandomTriggerCondition(int bSynchronized, int triggerType, int polarity) override;
  int GetRandomTriggerCondition(int bSynchronized, int* mode, int* value) override;

  // ---- firmware update (cameraqzcif3_update.cpp) ----
  int Update(int bSynchronized, tagCAM_EST_UPDATE_DATA* data) override;
  int ExecUpdateStep(int32_t* step) override;
  int UpdateWritePacket(long first, long last) override;
  long UpdateAllPacketEnd() override;
  int UpdateEnd() override;
  // The area code of an update target; 0 for a target without an area.
  static uint16_t EncodeUpdateArea(tagCAM_EST_UPDATE_TARGET target);

  // ---- functions the family does not provide ----
  int SetSerialNumber(int, tagCAM_DEVICE_ID, const char*) override { return NotSupported(); }
  int SetCCDTargetTemperature(int, int32_t) override { return NotSupported(); }
  int GetCCDTargetTemperature(int, int32_t*) override { return NotSupported(); }
  int SetLVZoom(int, int32_t, int32_t, double) override { return NotSupported(); }
  int GetLVZoom(int, int32_t*, int32_t*, double*) override { return NotSupported(); }
  int SetSIAImageSize(int, int32_t, int32_t) override { return NotSupported(); }
  int GetSIAImageSize(int, int32_t*, int32_t*) override { return NotSupported(); }
  int GetCameraConnectionStatus(int, tagCAM_CONNECT_STATUS*) override { return 0; }
  int SetEXPMode(int, tagCAM_EXP_MODE) override { return 0; }
  int SetIPColor(int, tagCAM_IP_COLOR_MODE) override { return 0; }
  int SetIPLuminanceLevel(int, const tagCAM_IP_LEVEL_ADJUST_EX*) override { return 0; }
  int SetIPProcess(int, int32_t) override { return 0; }
  int GetIPProcess(int, int32_t*) override { return 0; }
  int SetLVImageSize(int, int32_t, int32_t) override { return 0; }
  int SetLVImageSizeDataToCamera(tagCAM_LV_IMAGE_SIZE, tagCAM_LV_ZOOM_RATE_VALUE, tagCAM_LV_BINNING_MODE) override {
    return 1;
  }
  int SetLVCCDImageType(int, tagCAM_LV_CCD_IMAGE_TYPE) override { return 0; }
  int SetSIACCDImageType(int, tagCAM_SIA_CCD_IMAGE_TYPE) override { return 0; }
  int SetLVROI(int, const tagCAM_RECTANGLE_EX*) override { return 0; }
  int GetLVROI(int, tagCAM_RECTANGLE_EX*) override { return 0; }

  // ---- live view ----
  int StartLVMovie(int bSynchronized, unsigned char* buffer) override;
  int ContinueLVMovie(int bSynchronized, unsigned char* buffer) override;
  int StopLVMovie(int bSynchronized) override;
  int SetLVBinningMode(int bSynchronized, tagCAM_LV_BINNING_MODE mode) override;
  int GetLVCCDImageType(int bSynchronized, tagCAM_LV_CCD_IMAGE_TYPE* type) override;
  int GetImageInformation2(int bSynchronized, void* header, void* footer) override;
  int RestartLVMovie() override;
  int CopyLVImageData(void* packet) override;
  long PrepareLV(long sum) override { return sum; }
  long PossessContinuativeLV(long sum) override;
  long PossessPassContinuativeLV(long sum) override;
  long GetLVPassCount(long nop) override { return nop; }
  int LiveStopFirmAndDMA() override;
  void ExecLVMovieMmTimeOutProc(uint32_t timerId) override;
  int UpdateLVImageSize() override;
  int SetShiftBitsFor16(long bits) override;
  int GetShiftBitsFor16(long* bits) override;
  int SetBytesAChannel(long bytes) override;
  int GetBytesAChannel(long* bytes) override;
  int MaskTopAndBottomOfLVImageData(void*, long, long, long) override { return 1; }
  int MaskTopAndBottomOfSIAImageData(void*, long, long, long) override { return 1; }
  long GetLvTransSizeX(tagE_IMAGETYPE type) override { return LvField(type, 0); }
  long GetLvTransSizeY(tagE_IMAGETYPE type) override { return LvField(type, 1); }
  long GetLvTransSizeXPixel(tagE_IMAGETYPE type) override { return LvField(type, 0) * GetTransPixelFactor(type); }
  long GetLvTransSizeYPixel(tagE_IMAGETYPE type) override { return LvField(type, 1); }
  long GetLvDMALineSize(tagE_IMAGETYPE type) override { return LvField(type, 1); }
  long GetLvPacketSize(tagE_IMAGETYPE type) override { return LvField(type, 2); }
  long GetLvTotalTransNum(tagE_IMAGETYPE type) override { return LvField(type, 3); }
  long GetSIATransSizeX(tagE_IMAGETYPE type) override { return SIAField(type, 0); }
  long GetSIATransSizeY(tagE_IMAGETYPE type) override { return SIAField(type, 1); }
  long GetSIATransSizeXPixel(tagE_IMAGETYPE type) override { return SIAField(type, 0) * GetTransPixelFactor(type); }
  long GetSIATransSizeYPixel(tagE_IMAGETYPE type) override { return SIAField(type, 1); }
  long GetSIADMALineSize(tagE_IMAGETYPE type) override { return SIAField(type, 1); }
  long GetSIAPacketSize(tagE_IMAGETYPE type) override { return SIAField(type, 2); }
  long GetSIATotalTransNum(tagE_IMAGETYPE type) override { return SIAField(type, 3); }

  // ---- model slots the family answers with fixed results ----
  int GetRECFrameRate(long, tagCAM_REC_BINNING_MODE, uint32_t*) override { return 0; }
  int CreateCameraCommonParts() override { return 0; }
  int CreateCameraParts() override { return 0; }
  tagE_IP_LUT_MODE GetIPLUTModeForLV(int32_t, int32_t, int32_t) override { return {}; }
  int GetSIABinningSizeEnable(long, tagCAM_SIA_IMAGE_SIZE) override { return 0; }
  int GetLVZoomBinningEnable(tagCAM_LV_ZOOM_RATE_VALUE, tagCAM_LV_BINNING_MODE) override { return 0; }
  int CheckLVImageSize(long, long) override { return 0; }
  tagE_IP_LUT_MODE GetIPLUTModeForSIA() override { return {}; }
  int CheckSIAImageSize(long, long) override { return 0; }
  uint16_t GetSIAImageSizeValueFW(tagCAM_SIA_IMAGE_SIZE) override { return 0; }
  uint16_t GetSIACCDImageTypeValueFW(tagCAM_SIA_CCD_IMAGE_TYPE) override { return 0; }
  int GetSIACCDImageTypeValue(uint16_t, tagCAM_SIA_CCD_IMAGE_TYPE*) override { return 0; }
  void WarmupDMA() override {}
  int IsOutsideSIABinningModeParam(long) override { return 0; }
  int IsOutsideSIAPreCaptureModeParam(long) override { return 1; }
  int DecodeLVImageData(void*, long, long) override { return 0; }
  int IsOutsideLVBinningModeParam(long) override { return 0; }
  int IsOutsideSIACCDImageImageTypeParam(long) override { return 0; }
  void MountRotate(int32_t*) override {}
  void CompleteLightPathShutterChange() override {}
  void SetErrorLightPathShutter() override {}
  int SelectLVImageTypeID(tagE_IMAGETYPE*) override { return 0; }
  int SelectSIASingleImageTypeID(tagE_IMAGETYPE*) override { return 0; }
  int SelectSIAShiftImageTypeID(tagE_IMAGETYPE*) override { return 0; }
  int GetSIAImageSizeAcceptable(long, tagCAM_SIA_IMAGE_SIZE, long*, long*) override { return 0; }
  int IsSIAShiftImage() override { return 0; }
  int GetLVBinningSizeEnable(long, tagCAM_LV_IMAGE_SIZE) override { return 0; }
  int CopySIAImageData(tagE_IMAGETYPE type) override;
  void ExecOBCorection() override {}
  int RotateSIAImage(tagE_IMAGETYPE type) override;
  int RenewRectSIATrimmingRegion(tagCAM_LV_CONDITION*) override { return 0; }
  tagE_IMAGETYPE ResizeSIAImage(tagE_IMAGETYPE) override { return static_cast<tagE_IMAGETYPE>(2); }
  int IsCaptureDarkImageOnly() override { return 0; }
  int CaptureDarkImageOnly() override { return 0; }
  int StopDarkImageOnly() override { return 0; }
  int StartSIACaptureProgressTime() override { return 0; }
  int EndSIACaptureProgressTime() override;
  int CorrectSIACaptureCompleteTime(long n) override;
  int CheckSIANoiseReductionAndAccumulateMode() override { return 1; }
  int ExecSIAPatchProcessInCaptureStart() override { return 0; }
  int ExecLVPatchProcessInMovieStart() override { return 0; }
  int CheckSIAColor() override { return 1; }
  int CheckColorAndBytesAChannel(long, long) override { return 1; }
  int IsInitializeParam() override { return 1; }
  int PreInit() override { return 1; }

  // ---- still capture ----
  int SetSIABinningMode(int bSynchronized, tagCAM_SIA_BINNING_MODE mode) override;
  int SetSIABytesAChannel(int bSynchronized, int32_t bytes) override;
  int GetSIABytesAChannel(int bSynchronized, int32_t* bytes) override;
  int GetSIACCDImageType(int bSynchronized, tagCAM_SIA_CCD_IMAGE_TYPE* type) override;
  int GetSIACaptureImageSize(int bSynchronized, int32_t* width, int32_t* height, int32_t*, int32_t*) override;
  int SetSIAImageSizeAndMode(int bSynchronized, int32_t width, int32_t height, tagCAM_SIA_SHIFT_MODE mode) override;
  int GetSIAImageSizeAndMode(int bSynchronized, int32_t* width, int32_t* height, tagCAM_SIA_SHIFT_MODE* mode) override;
  int AttachSIAWorkBuffer(int bSynchronized, uint64_t count, uint64_t* sizes, void** buffers) override;
  int DetachSIAWorkBuffer(int bSynchronized) override;
  int CaptureSIA(int bSynchronized, void* buffer) override;
  int ContinueSIACapture(int bSynchronized, void* buffer) override;
  int StopSIA(int bSynchronized) override;
  int GetSIACaptureProgress(int bSynchronized, int32_t* percent, int32_t* done, int32_t* total) override;
  tagMALRESULT CameraBoardCallback(tagMAL_MESSAGE msg, uint64_t wParam, int64_t lParam, void* p1, void* p2,
                                   void* user) override;
  tagMALRESULT ExecSIAReadDataComplete(uint64_t, int64_t, void*, void*, void*) override;
  tagMALRESULT ExecSIASingleReadDataComplete(uint64_t, int64_t, void*, void*, void*) override;
  tagMALRESULT ExecSIAShiftReadDataComplete(uint64_t, int64_t, void*, void*, void*) override;
  tagMALNCODE meExecSIAAllShiftedImageComplete(int32_t, int64_t, void*) override;
  void ExecSIATimeOutProcInCapture(uint32_t timerId) override;
  void ExecSIATimeOutProcInTransSingle(uint32_t timerId) override;
  void ExecSIATimeOutProcInTransShift(uint32_t timerId) override;
  // The clock-based percentage: elapsed over expected time, at most 99 while
  // the capture runs, 100 after it (0 when no time passed). An expected time
  // of 0 reads 0 while capturing.
  static long SIAClockProgress(uint32_t elapsedMs, long expectedMs, bool capturing);
  // The expected duration after `done` of `total` images took `elapsedMs`.
  static long CorrectedCaptureTime(uint32_t elapsedMs, long done, long total);
  // Milliseconds of the still progress clock.
  static uint32_t SIATick();
  long ExpectedCaptureTime() const { return m_lSIAExpectedCaptureTime.load(); }
  long SIAImageMode() const { return m_kSiaImageMode; }

  // ---- operations the family adds ----
  virtual int SetRandomTriggerConditionToCamera(int bSynchronized, long mode, long value);
  virtual int Reserved2() { return 0; }
  virtual int PrepareRandomTriggerCapture() { return 0; }
  virtual int FinishRandomTriggerCapture() { return 0; }
  virtual int UpdateLVCameraParts();
  virtual int IsLVROIActive();
  virtual int IsSIABinningModeValid(long, tagCAM_SIA_IMAGE_SIZE, long) { return 0; }
  virtual int IsRandomTriggerAvailable() { return 1; }
  virtual int IsSWTriggerAvailable() { return 1; }
  virtual int ReadEEPROMNRData();
  // Transfer width, lines, packet bytes and transfer count of an image type.
  virtual void GetLvTransData(tagE_IMAGETYPE type, long* width, long* lines, long* packet, long* count);
  virtual void GetSIATransData(tagE_IMAGETYPE type, long* width, long* lines, long* packet, long* count);
  virtual long GetTransPixelFactor(tagE_IMAGETYPE) { return 0; }
  virtual int ControlCameraHeadPower(unsigned long powerState);
  virtual int InitDefaultCIF3() { return 1; }
  virtual int IsSIAImageSizeValid(long, long, long) { return 0; }
  virtual int DevelopSIARawImage();
  virtual int DevelopSIAShiftImages();
  virtual int GetSIACopyRegion(long* x, long* y, long* width, long* height);
  virtual long GetSIADevelopImageBytes() { return 0; }
  virtual int GetSIAValidAreas(tagCAM_RECTANGLE_EX* first, tagCAM_RECTANGLE_EX* second);
  virtual int StartSIADevelopProgress();
  virtual tagMALRESULT ExecCaptureComplete(long mode);
  virtual tagMALRESULT ExecSIARandomReadDataComplete();
  virtual tagMALRESULT ExecSIATimelapseReadDataComplete() { return static_cast<tagMALRESULT>(2); }
  virtual int SetSIAShiftStep(long mode, long group);
  virtual void AbortSIACapture();
  // The four development tables as look-up-table objects, each with a reference for the caller.
  int CreateDevelopLuts(qel::IQelBuffer** red, qel::IQelBuffer** green, qel::IQelBuffer** blue, qel::IQelBuffer** edge);
  // Development table 0-2 (one a colour) or 3 (the fourth table), 16384 entries; null when there is none.
  virtual const short* DevelopTable(int index);
  // What anti-halation and noise reduction of a development take.
  struct DevelopFinishing {
    long asymmetry = 0, saturation = 0, strength = 0, iso = 200, contrast = 1, noiseReduction = 0;
  };
  virtual void GetDevelopFinishing(DevelopFinishing* finishing);
  // The still settings a capture works with, taken when it starts.
  virtual void TakeSIASettings() {}
  // The copy code a developed image is resized with into the application size.
  virtual int32_t SIAResizeCode() { return 1; }
  // Rows blackened at the top and the bottom of a developed single still.
  virtual long DevelopedMaskLines() { return 0; }
  virtual int CheckRawDevelopAvailable(int* out);
  virtual int SetSIAShiftCount(long n);
  virtual int PrepareFrameHeader(void* frame, long kind);
  virtual int GetDevelopModes(int* antiHalation, int* devNoiseReduction);
  virtual long GetImageDataOffset() { return 4096; }
  virtual long GetFrameTrailerSize() { return 8192; }
  virtual int IsRegionOutside(const tagCAM_RECTANGLE_EX* region, const tagCAM_RECTANGLE_EX* bounds);
  virtual int CopyLVImage16(uint16_t* dst, long dstWidth, long dstHeight, const uint16_t* src, long srcWidth,
                            long srcHeight, long x, long y, long width, long height, long copyCode, long shiftBits);

  // Sets *flag when the interface card's firmware takes the new asymmetry command.
  int IsNewAsymmetryCmdFirmware(unsigned long* flag);
  int ConvertRegionSetROI(tagCAM_RECTANGLE_EX* out, const tagCAM_RECTANGLE_EX* in);
  int ConvertRegionGetROI(tagCAM_RECTANGLE_EX* out, const tagCAM_RECTANGLE_EX* in);
  int RenewLVROI();
  int RawDevelopAvailable() const { return m_bRawDevelopAvailable.load(); }
  qel::IQelBufferPool* BufferPool() const { return m_pBufferPool; }
  qel::IQelBufferPool* WorkBufferPool() const { return m_pWorkBufferPool; }

 protected:
  // The live view's 32-bit scaling buffer of width x height pixels; null when it cannot grow.
  uint8_t* ScaledLVBuffer(int32_t width, int32_t height);
  // 1 with the factory prefix written to `name` when `headId` is the model's
  // head text as a whole. Unlike the QZ6X lineage, a missing name buffer is a
  // refusal here, not a match.
  static int NameFromHeadId(const char* headId, const char* modelHeadId, const char* prefix, char* name, long size);
  // Frames of one shift group and of the whole series of a still image mode.
  static long ShiftFramesPerGroup(long mode);
  static long ShiftFramesInTotal(long mode);
  // Bit 0x10000 of camera memory word 108 around the still transfers.
  void SetUSERo(bool high);
  void SetUSERoToLow() { SetUSERo(false); }
  void SetUSERoToHigh() { SetUSERo(true); }
  // CCD image types 1, 7 and 8 deliver the sensor's raw data.
  bool IsRawSIAOutput() const;
  // The common start of a capture up to the time-out and the armed read; false when it cannot start.
  bool BeginSIACapture(void* buffer);
  void EndSIAByTimeOut(uint64_t kind);
  // A failed still frame: the capture is aborted first, then reported, unless
  // the application's stop ended it.
  tagMALRESULT FailSIAFrame(uint64_t kind, tagCAM_ERROR error);
  // Copies `bytes` of raw image data to `offset` of the application buffer;
  // false when that passes the end of the image the application gets.
  bool CopyRawSIAData(const uint8_t* data, size_t offset, size_t bytes);
  // The single still's raw samples, the whole transfer, to the application.
  bool CopyRawSIAFrame();
  // The end of a single still's transfer: the board stopped, the frame taken, the exposure ended; 0 when all went.
  long EndSingleSIATransfer();
  // After a single still's image was made: the next accumulated exposure, or the end of the capture and its report.
  tagMALRESULT FinishSingleSIAFrame(const char* owner, tagE_IMAGETYPE type);
  // The development progress of `baseSteps` plus its end and the finishing steps the sensor has on.
  void StartDevelopProgressSteps(long baseSteps, long mode);
  // The developed 16-bit image into the application buffer (the shift right
  // by 2 in place, the resize to the application size, the combine).
  // `maskLines` rows at the top and the bottom of the developed image are blackened first.
  bool PlaceDeveloped48(qel::IQelImage* image, long maskLines = 0);
  // Where and how a still copy combines into the application buffer; false
  // when the region passes the source image.
  struct SIACopy {
    int32_t x, y, width, height, code, value;
  };
  bool PlanSIACopy(SIACopy* copy, long sourceWidth, long sourceHeight);
  bool PlaceDeveloped24(qel::IQelImage* image);
  // Anti-halation and noise reduction of a developed image; false when a step fails.
  bool FinishDevelopment(qel::Held<qel::IQelImage>& image);
  // Writes the still packet to a time-named file when [DEBUG] OutputRawFile is on.
  static void OutputSIARawFile(const void* packet, size_t bytes);

  // Sets up the board's transfer of the live image type.
  long SetupLVTransfer();
  // Requests the next live frame into the transfer buffer.
  long ArmLVFrame();
  // True when the transfer buffer holds no frame of the transfer in force:
  // no header came since the request (a late completion of an earlier
  // transfer), or the trailer lies where the size before the last change puts
  // it (the head sends one more of those after a region or size change).
  bool IsLVFrameOfEarlierTransfer(const uint8_t* frame);
  // The head's status word; false with the error set when it cannot be read.
  bool ReadStatus(uint16_t* word);
  // A camera parameter of `bytes` bytes; false with the board's error recorded.
  bool ReadCameraWords(int32_t parameter, uint16_t* words, long bytes);
  template <class Part, class Setter>
  int SetRegionInROI(const tagCAM_RECTANGLE_EX* region, tagCAM_ERROR refusal, Setter setter);
  template <class Getter>
  int GetRegionInROI(tagCAM_RECTANGLE_EX* region, Getter getter);
  bool HoldPool(qel::IQelBufferPool** slot, qel::IQelBufferPool* pool);
  // An instruction to the head; false with the board's error recorded.
  bool Instruct(int instruction);
  // Puts back what a random-trigger start changed once the head refused it; the still mutex held.
  void LeaveUnstartedRandomTrigger(int32_t state, int32_t sia);
  template <class Part, class Call, class... Out>
  int ForwardOptional(int32_t function, int bSynchronized, bool syncOnly, Part* part, Call call, Out*... outputs);
  // The information-block entries that come from the last live frame's
  // record: all of the live block but binning, colour mode, orientation,
  // bytes per channel and colour space, which belong to the model. The
  // record block takes the entries up to byte 107 except the WB averages and
  // the focus value.
  void WriteLvInformationFromRecord(uint8_t* block) const;
  void WriteRecInformationFromRecord(uint8_t* block) const;
  void DropPools();

  std::atomic<int32_t> m_bCameraHeadPowerCallBack{0};
  std::atomic<long> m_lRandomTriggerMode{0};
  std::atomic<long> m_lRandomTriggerValue{0};
  std::atomic<int32_t> m_bRawDevelopAvailable{0};
  long m_kSiaImageMode = 0;
  long m_lBleachCorrectionMode = 0;
  std::unique_ptr<CImageInfo2> m_pImageInfo;
  std::unique_ptr<CRawProcMgr> m_pRawProcMgr;
  CAM_IMAGE_INFO_CIF3 m_kLvImageInfo{};
  uint8_t m_abyLvInformation[1456] = {};
  uint8_t m_abyRecInformation[120] = {};
  std::atomic<int32_t> m_bUpdateModeChangeCallBack{0};
  std::atomic<int32_t> m_bUpdateModeClearCallBack{0};
  std::atomic<int32_t> m_bCUUpdateModeChangeCallBack{0};
  tagCAM_RECTANGLE_EX m_akSIAValidArea[2] = {};
  std::atomic<int32_t> m_bSIAStopRequested{0};  // the application's StopSIA is on its way
  std::atomic<int32_t> m_bSIATimelapse{0};      // a still of the QZ810's software trigger runs
  long m_lSIAShiftCount = 0;
  std::unique_ptr<uint16_t[]> m_pusEEPROMNRData;
  qel::IQelBufferPool* m_pBufferPool = nullptr;
  qel::IQelBufferPool* m_pWorkBufferPool = nullptr;
  std::vector<uint8_t> m_vLVCropBuf;  // the live ROI's rows, kept between frames
  std::vector<uint8_t> m_vLVScaled;   // a 16-bit colour frame scaled at 32 bits, before its widening to 48
  // The live transfer's size in force and the one before it (under the live mutex).
  long m_lLVArmedPacket = 0;
  long m_lLVEarlierPacket = 0;
  int m_lLVFramesPassedOver = 0;  // dropped in a row as not of the transfer in force
  std::atomic<int32_t> m_bSWTriggerEnabled{0};  // the QZ810's software trigger runs on the head

 private:
  // Firmware update: the record's checks, the camera's copy of the image
  // (the whole area, 0xFF past the record's bytes), the steps and their
  // common failure ending.
  int CheckUpdateData(const tagCAM_EST_UPDATE_DATA* data);
  void CopyCAM_EST_UPDATE_DATA(tagCAM_EST_UPDATE_DATA* destination, const tagCAM_EST_UPDATE_DATA* source);
  int UpdateStartStep();
  int UpdateEraseStep();
  int UpdatePacketStep();
  int UpdateFinishStep();
  int EndUpdateWithError(tagCAM_ERROR error);
  bool ReadUpdateValue(int32_t parameter, long bytes, uint32_t* value);
  // The running update's area row and where its writing stands; the event
  // thread alone moves them once the update has started.
  int32_t m_lUpdateAreaRow = -1;
  long m_lUpdateAddress = 0;
  // Set by a failure ending: later notifications do not start the steps again.
  std::atomic<int32_t> m_bUpdateFailed{0};

  long LvField(tagE_IMAGETYPE type, int field);
  long SIAField(tagE_IMAGETYPE type, int field);
};

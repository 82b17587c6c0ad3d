#pragma once
// CCameraQZ640: the CIF3 head with a 1600 x 1200 colour sensor: live view at
// 1600 x 1200 or 800 x 600 (binned), raw Bayer frames of 1688 x 1248, 8-bit
// and 10-bit monochrome output and colour mode 8 (monochrome delivered as
// 48-bit RGB); its sizes, transfer layout, image types, defaults and the
// controls its sensor answers itself.

#include "framegrabber/cameraqzcif3.h"

class CCameraQZ640 : public CCameraQZCIF3 {
 public:
  explicit CCameraQZ640(uint32_t dmaTransferBufferSize = 0x75F000);
  ~CCameraQZ640() override;

  int GetCameraNameFromID(const char* headId, char* name, long size) override;
  int CreateCameraCommonParts() override;
  int CreateCameraParts() override;
  uint16_t CheckCamInitStatus(uint16_t status) override;
  int CheckLVImageSize(long width, long height) override;
  tagCAM_LV_IMAGE_SIZE GetLVImageSizeID(long width, long height) override;
  int CheckSIAImageSize(long width, long height) override;
  tagCAM_SIA_IMAGE_SIZE GetSIAImageSizeID(long width, long height) override;
  int GetSIAImageSizeAcceptable(long binning, tagCAM_SIA_IMAGE_SIZE size, long* width, long* height) override;
  int IsOutsideLVBinningModeParam(long mode) override { return mode != 0 && mode != 1; }
  int IsOutsideSIABinningModeParam(long mode) override { return mode != 0 && mode != 1; }
  int IsOutsideSIACCDImageImageTypeParam(long type) override;
  int GetLVBinningSizeEnable(long mode, tagCAM_LV_IMAGE_SIZE size) override;
  int GetLVZoomBinningEnable(tagCAM_LV_ZOOM_RATE_VALUE zoom, tagCAM_LV_BINNING_MODE mode) override;
  int IsSIABinningModeValid(long binning, tagCAM_SIA_IMAGE_SIZE size, long imageMode) override;
  int IsSIAImageSizeValid(long width, long height, long imageMode) override;
  void GetTransDataByType(tagE_IMAGETYPE type, long* width, long* lines, long* packet, long* count);
  void GetLvTransData(tagE_IMAGETYPE type, long* width, long* lines, long* packet, long* count) override;
  void GetSIATransData(tagE_IMAGETYPE type, long* width, long* lines, long* packet, long* count) override;
  long GetTransPixelFactor(tagE_IMAGETYPE type) override;
  int GetRECFrameRate(long width, tagCAM_REC_BINNING_MODE mode, uint32_t* fps) override;
  uint32_t GetRecCacheSize() override { return 7680000; }
  long GetSIACorrectTime() override { return SIACorrectTime(m_kSIABinningMode, m_lSIASingleImageType); }
  // Milliseconds a still of the type takes to correct at the binning.
  static long SIACorrectTime(long binning, tagE_IMAGETYPE type);
  tagE_IP_LUT_MODE GetIPLUTModeForLV(int32_t hwRevision, int32_t binning, int32_t expMode) override;
  tagE_IP_LUT_MODE GetIPLUTModeForSIA() override;
  int DetermineLVDestinationSizeForCopy(long* width, long* height) override;
  int SelectLVImageTypeID(tagE_IMAGETYPE* type) override;
  int InitDefaultQZ() override;
  int CheckRecordTrimmingRegion(uint32_t channel, const tagCAM_RECTANGLE_EX* region) override;
  int RenewRectSIATrimmingRegion(tagCAM_LV_CONDITION* condition) override;
  int ExecLVPatchProcessInMovieStart() override;
  int ExecSIAPatchProcessInCaptureStart() override { return ExecSIAPatchProcessSensor(); }
  int DecodeLVImageData(void* data, long width, long height) override;
  int CopyLVImage16(uint16_t* dst, long dstWidth, long dstHeight, const uint16_t* src, long srcWidth, long srcHeight,
                    long x, long y, long width, long height, long copyCode, long shiftBits) override;

  int SetSIACCDImageType(int bSynchronized, tagCAM_SIA_CCD_IMAGE_TYPE type) override;
  int GetShadingImageSize(int bSynchronized, int32_t* size) override;
  int CreateBlackShadingCorrectionData(int bSynchronized, tagCAM_RATIONAL* exposureTime, void* image) override;
  int CreateWhiteShadingCorrectionData(int bSynchronized, tagCAM_RATIONAL* exposureTime, void* image,
                                       void* blackData) override;
  int StartSIACaptureProgressTime() override;
  int SelectSIASingleImageTypeID(tagE_IMAGETYPE* type) override;
  int SelectSIAShiftImageTypeID(tagE_IMAGETYPE* type) override;
  int DetermineSIADestinationSizeForCopy(long* width, long* height) override;
  long GetSIADevelopImageBytes() override;
  tagE_IMAGETYPE ResizeSIAImage(tagE_IMAGETYPE type) override;
  int SetLvInformation() override;
  int SetRecInformation(void* frame) override;
  // The recording's information block, filled for each recorded frame.
  const uint8_t* RecInformation() const { return m_abyRecInformation; }

  // ---- controls of the QZ640 ----
  int SetEXPMode(int bSynchronized, tagCAM_EXP_MODE mode) override;
  int StopExpOneTime(int bSynchronized) override { return StopExpOneTimeToManual(bSynchronized); }
  int SetIPChromaKeyMatrix(int bSynchronized, tagCAM_EST_DECIMAL (*matrix)[2]) override {
    return SetIPChromaKeyMatrixOf(bSynchronized, matrix);
  }
  int GetIPChromaKeyMatrix(int bSynchronized, tagCAM_EST_DECIMAL (*matrix)[2]) override {
    return GetIPChromaKeyMatrixOf(bSynchronized, matrix);
  }
  int SetEXPGainedExposureMode(int bSynchronized, tagCAM_EXP_GAINED_EXPOSURE_MODE mode) override;
  int GetEXPGainedExposureMode(int bSynchronized, tagCAM_EXP_GAINED_EXPOSURE_MODE* mode) override;
  int SetBBRGBOffset(int bSynchronized, int16_t red, int16_t green, int16_t blue) override;
  int SetIPColor(int bSynchronized, tagCAM_IP_COLOR_MODE mode) override;
  int GetIPColor(int bSynchronized, tagCAM_IP_COLOR_MODE* mode) override;
  int SetIPLuminanceLevel(int bSynchronized, const tagCAM_IP_LEVEL_ADJUST_EX* level) override;
  int SetLVImageSize(int bSynchronized, int32_t width, int32_t height) override {
    return CCameraQZ::SetLVImageSize(bSynchronized, width, height);
  }
  int SetLVROI(int bSynchronized, const tagCAM_RECTANGLE_EX* region) override;
  int GetLVROI(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int SetLVCCDImageType(int bSynchronized, tagCAM_LV_CCD_IMAGE_TYPE type) override;

 protected:
  // The entries both information blocks take from the camera's settings.
  void WriteSettingsInformation(uint8_t* block, uint32_t binning, uint32_t colourMode);
  // A shading buffer of the sensor's size filled with one byte value.
  int FillShadingData(int32_t function, int bSynchronized, void* image, uint8_t value);

  int m_bColorMode8 = 0;

 private:
  void* m_apvParts[kPartCount] = {};
  void* m_pvErrorBoard[1] = {};
};

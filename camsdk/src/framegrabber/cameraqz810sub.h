#pragma once
// CCameraQZ810Sub: one sensor of the QZ810 head. It owns the sensor's parts
// (converter, error converter and six controllers), keeps the sensor's live,
// still and recording settings, and reports failures through an error pair
// of its own that the camera copies.

#include <cstdint>
#include <map>

#include "controllers/roicontrollerqz810.h"
#include "framegrabber/cameraqz.h"
#include "framegrabber/imageinfo.h"

class CCoordinatesConverterQZ810;

class CCameraQZ810Sub {
 public:
  CCameraQZ810Sub(long ccdNo, CVirtualCamera* board, CAM_IMAGE_INFO_CIF3* imageInfo,
                  CErrorConverterQZ::CameraErrorReader errorReader);
  virtual ~CCameraQZ810Sub();
  CCameraQZ810Sub(const CCameraQZ810Sub&) = delete;
  CCameraQZ810Sub& operator=(const CCameraQZ810Sub&) = delete;

  // ---- life cycle ----
  int CreateCameraCommonParts();
  void DeleteCameraCommonParts();
  int CreateCameraParts();
  void DeleteCameraParts();
  int InitDefault();
  int CheckCreateLUTBuf();
  int ReadDefaultLut();

  long CCDNo() const { return m_lCCDNo; }
  bool IsMono() const { return m_lCCDNo == 1; }
  tagCAM_ERROR LastError() const { return m_lLastError; }
  tagCAM_ERROR DetailError() const { return m_lDetailError; }
  CErrorConverterQZ* ErrorConverter() const { return m_pErrorConverter; }
  void GetErrorPair(tagCAM_ERROR* last, tagCAM_ERROR* detail) const {
    *last = m_lLastError;
    *detail = m_lDetailError;
  }

  // ---- exposure ----
  int RegisterEXPAeEvaluateFunction(CAM_AE_EVALUATE_FUNCTION function, void* user);
  int GetEXPExposedStatus(tagCAM_AE_STATUS* status);
  int SetEXPAdjustment(long value);
  int GetEXPAdjustment(long* value);
  int SetEXPAeRegion(const tagCAM_RECTANGLE_EX* region);
  int GetEXPAeRegion(tagCAM_RECTANGLE_EX* region);
  int SetEXPMode(int bSynchronized, tagCAM_EXP_MODE mode);
  int GetEXPMode(tagCAM_EXP_MODE* mode);
  int SetEXPAeLock(tagCAM_AE_LOCK_STATE lock);
  int GetEXPAeLock(tagCAM_AE_LOCK_STATE* lock);
  int SetEXPTargetValue(unsigned long value);
  int GetEXPTargetValue(unsigned long* value);
  int SetEXPAeShutterSpeed(tagCAM_RATIONAL* speed);
  int GetEXPAeShutterSpeed(tagCAM_RATIONAL* speed);
  int SetEXPManualShutterSpeed(tagCAM_RATIONAL* speed);
  int GetEXPManualShutterSpeed(tagCAM_RATIONAL* speed);
  int SetEXPIso(long iso);
  int GetEXPIso(long* iso);
  int SetEXPOneTimeAEConditions(long count, long timeout);
  int GetEXPOneTimeAEConditions(long* count, long* timeout);
  int StopExpOneTime();
  int GetEXPAeValue(unsigned long* value);
  int AveEXPAePixels(tagCAM_AREA_AVE_EX* average);
  int SetEXPIsoGain(long gain, long second);
  int GetEXPIsoGain(long* gain, long* second);
  int SetEXPGainedExposureMode(unsigned long mode);
  int GetEXPGainedExposureMode(long* mode);
  int SetEXPRealExposureLimit(tagCAM_RATIONAL* limit);
  int GetEXPRealExposureLimit(tagCAM_RATIONAL* limit);
  int SetAutoAETargetValueMode(int mode);
  int GetAutoAETargetValueMode(int* mode);
  int GetShutterSpeed(tagCAM_RATIONAL* speed);
  int SetExpAdjustmentMode(tagE_EXP_ADJUSTMENT_MODE mode, long keep);
  int GetExpAdjustmentMode(tagE_EXP_ADJUSTMENT_MODE* mode);
  int SetExposureRotation(uint32_t count, tagCAM_ROTATE_RATIONALS* speeds);
  int SetEXPAeHistRegion(const tagCAM_RECTANGLE_EX* region);
  int GetEXPAeHistRegion(tagCAM_RECTANGLE_EX* region);
  int SetEXPAeHistCoef(double r, double g, double b);
  int GetEXPAeHistCoef(double* r, double* g, double* b);
  int SetEXPSFL2Param(tagCAM_AE_SFL2_MODE mode, double threshold, double allowable);
  int GetExposureRotation(long* count, tagCAM_ROTATE_RATIONALS* speeds);

  // ---- white and black balance, focus ----
  int CalibrateWBBalance(int bSynchronized);
  int SetWBMode(tagCAM_WB_MODE mode);
  int GetWBMode(tagCAM_WB_MODE* mode);
  int SetWBRegion(tagCAM_RECTANGLE_EX* region);
  int GetWBRegion(tagCAM_RECTANGLE_EX* region);
  int SetWBRGBGain(double r, double g, double b);
  int GetWBRGBGain(double* r, double* g, double* b);
  int AveWBPixels(tagCAM_AREA_AVE_EX* average);
  int CalibrateBBBalance(int bSynchronized);
  int SetBBMode(tagCAM_BB_MODE mode);
  int GetBBMode(tagCAM_BB_MODE* mode);
  int SetBBRegion(tagCAM_RECTANGLE_EX* region);
  int GetBBRegion(tagCAM_RECTANGLE_EX* region);
  int SetBBRGBOffset(int16_t r, int16_t g, int16_t b);
  int GetBBRGBOffset(int16_t* r, int16_t* g, int16_t* b);
  int AveBBPixels(tagCAM_AREA_AVE_EX* average);
  int GetFCSIndicatorValue(long* value, long* peak, long* raw, long* rawPeak);
  int GetFCSIndicator32Value(long* value, long* peak, uint32_t* raw, uint32_t* rawPeak);
  int SetFCSRegion(const tagCAM_RECTANGLE_EX* region);
  int GetFCSRegion(tagCAM_RECTANGLE_EX* region);
  int ResetFCS(int bSynchronized);
  int StartFCS(int bSynchronized);
  int StopFCS(int bSynchronized);
  int AveFCSPixels(tagCAM_AREA_AVE_EX* average);

  // ---- image processing ----
  int GetIPOrientation(tagCAM_IP_ORIENTATION* orientation, long* angle);
  int SetIPOrientation(tagCAM_IP_ORIENTATION orientation, long angle);
  int SetIPSharpness(tagCAM_IP_SHARPNESS sharpness);
  int GetIPSharpness(tagCAM_IP_SHARPNESS* sharpness);
  int SetIPLuminanceLevel(const tagCAM_IP_LEVEL_ADJUST_EX* level);
  int GetIPLuminanceLevel(tagCAM_IP_LEVEL_ADJUST_EX* level);
  int SetIPContrastMode(tagCAM_IP_CONTRAST_MODE mode);
  int GetIPContrastMode(tagCAM_IP_CONTRAST_MODE* mode);
  int SetIPLut(int16_t** tables);
  int GetIPLut(int16_t** tables);
  int SetIP3x4Matrix(tagCAM_EST_DECIMAL (*matrix)[4]);
  int GetIP3x4Matrix(tagCAM_EST_DECIMAL (*matrix)[4]);
  int SetIPChromaKeyMatrix(tagCAM_EST_DECIMAL (*matrix)[2]);
  int GetIPChromaKeyMatrix(tagCAM_EST_DECIMAL (*matrix)[2]);
  int GetIPOBClamp(long* level);
  int SetIPColorSpace(tagCAM_IP_COLOR_SPACE_MODE mode);
  int GetIPColorSpace(tagCAM_IP_COLOR_SPACE_MODE* mode);
  int Set8ColorAdjustmentMode(tagCAM_IP_8COLOR_ADJUSTMENT_MODE mode, uint16_t hue, long r, long g, long b);
  int SetAntiHalationMode(long mode, long asymmetry, long saturation, long strength);
  // With `info`, also the development parameters from the camera's noise-reduction data at the sensor's ISO.
  int GetAntiHalationMode(tagCAM_IP_ANTI_HALATION_MODE* mode, long* asymmetry, long* saturation, long* strength,
                          CAM_IP_NOISE_SUPPRESSION_INFO* info = nullptr, void* nrData = nullptr,
                          unsigned long nrWords = 0);
  int SetDevNoiseReductionMode(tagCAM_IP_DEV_NR_MODE mode);
  int GetDevNoiseReductionMode(tagCAM_IP_DEV_NR_MODE* mode);
  int SetIPPixelDefectsMode(tagCAM_IP_PIXEC_DEFECTS_MODE mode);
  int GetIPPixelDefectsMode(tagCAM_IP_PIXEC_DEFECTS_MODE* mode);
  void SetNewAsymmetryCmdFlag(int flag);
  int SetBleachCorrectionMode(long mode);
  int GetBleachCorrectionMode(long* mode);
  int ChangeIPLUTMode(tagE_IP_LUT_MODE mode, int flag);
  int SetEXPAdjustmentGainToLUT();
  int GetIPLUTModeForLV(long binning, long expMode) const;
  int GetDevelopModes(int* antiHalation, int* noiseReduction);
  // The development tables of a colour channel (0-2) and the fourth one; null on the monochrome sensor.
  const short* GetDevelopLUT(int channel) const;
  const short* GetDevelopLUT4() const;

  // ---- per frame ----
  int NotifyCalibrationRequestAcceptance();
  int ExecLVPatchProcessInMovieStart();
  int ExecLvCameraPartsInMovieStop();
  int UpdateExposureControlCondition();
  int CalculateFCSIndicatorValue();
  int ExecAeControl(void* camera, unsigned char* frame, long width, long height, int* changed, tagCAM_EXP_MODE* mode);
  int ExecWBCalibration(int* done);
  int ExecBBCalibration(int* done);
  int ExecLUTProcess(void* frame, long width, long height);

  // ---- live geometry ----
  int SetLVImageSize(long width, long height);
  int GetLVImageSize(long* width, long* height);
  int SetLVBinningMode(long mode);
  int GetLVBinningMode(long* mode) const;
  int SetLVBytesAChannel(long bytes);
  int GetLVBytesAChannel(long* bytes) const;
  int SetLVCCDImageType(long type);
  int GetLVCCDImageType(long* type) const;
  int GetLVShiftBitsFor16(long* bits) const;
  void SetLVShiftBitsFor16(long bits) { m_lLvShiftBitsFor16 = bits; }
  int SetLVROI(const tagCAM_RECTANGLE_EX* region);
  int GetLVROI(tagCAM_RECTANGLE_EX* region);
  int IsLVROIActive();
  int GetLVROIOriginal(tagCAM_RECTANGLE_EX* region);
  // Lines of the read-out band written to the head for the live region; 0 without one.
  long GetLVReadoutLines();
  int ConvertROIToCCDRegion(tagCAM_CCD_REGION* region);
  int UpdateLVROI();
  int GetLvDsipArea(tagCAM_RECTANGLE_EX* area);
  int DetermineLVDestinationSizeForCopy(long* width, long* height);
  static int GetLVImageTypeID(long width, long height);
  static int SetupBinningSize(long type, long* width, long* height);
  long LvImageTypeID() const { return m_lLvImageTypeID; }
  long LvShiftBitsFor16() const { return m_lLvShiftBitsFor16; }

  // ---- still geometry ----
  int SetSIAImageSizeAndMode(long width, long height, long mode);
  int GetSIAImageSizeAndMode(long* width, long* height, long* mode) const;
  int SetSIABinningMode(long mode);
  int GetSIABinningMode(long* mode) const;
  int SetSIAShiftBitsFor16(long bits);
  int GetSIAShiftBitsFor16(long* bits) const;
  int SetSIABytesAChannel(long bytes);
  int GetSIABytesAChannel(long* bytes) const;
  int SetSIACCDImageType(long type);
  int GetSIACCDImageType(long* type) const;
  int SetSIAAccumulateMode(long mode);
  int GetSIAAccumulateMode(long* mode) const;
  int SetSIAAccumulateTimes(long times);
  int GetSIAAccumulateTimes(long* times) const;
  int SetSIATrimmingRegion(const tagCAM_RECTANGLE_EX* region);
  int GetSIATrimmingRegion(tagCAM_RECTANGLE_EX* region, int liveCoordinates);
  int IsSIATrimming() const { return m_bSiaTrimming; }
  int IsSIATrimmingAllowed() const;
  int GetSIAEffectiveArea(tagCAM_RECTANGLE_EX* area) const;
  int GetSIAImageTypeID(long width, long height) const;
  long SiaImageTypeID() const { return m_lSiaImageTypeID; }

  // ---- recording ----
  int SetRECImageSize(long width, long height);
  int GetRECImageSize(long* width, long* height);
  int SetRECBinningMode(long mode);
  int GetRECBinningMode(long* mode);
  int SetRECTrimmingRegion(uint32_t part, const tagCAM_RECTANGLE_EX* region);
  int GetRECTrimmingRegion(uint32_t part, tagCAM_RECTANGLE_EX* region);
  int UpdateTrimmingRegions();

  const int32_t* CCDGeometry() const { return m_alCCDGeometry; }

 private:
  int InitDefaultColor();
  int InitDefaultMono();
  int ReadGeometry(int32_t parameter, long words, int firstBlock, int secondBlock, int count);
  int UpdateImageCondition();
  int UpdateSIATrimmingRegion();
  int WriteWord(int32_t parameter, uint16_t word);
  int IsValidLVBinningMode(long mode) const;
  int IsValidSIABinningMode(long mode, long type, long imageMode) const;
  int IsValidSIAImageSize(long width, long height, long mode) const;
  bool RegionFits(const tagCAM_RECTANGLE_EX& region);
  int RoiAdjustFlag();
  void Fail(tagCAM_ERROR error) {
    m_lLastError = error;
    m_lDetailError = kCAM_DETAIL_NONE;
  }
  // Runs a part operation; a failure stores the part's error pair.
  template <class Part, class Call>
  int OnPart(Part* part, Call call) {
    if (!part) return 0;
    const int result = call(part);
    if (!result) TakePartError(part);
    return result;
  }
  template <class Part>
  void TakePartError(Part* part) {
    tagCAM_ERROR last = kCAM_API_INTERNAL_ERROR, detail = kCAM_DETAIL_NONE;
    part->GetDetailError(&last, &detail);
    m_lLastError = last;
    m_lDetailError = detail;
  }

  const long m_lCCDNo;
  CVirtualCamera* m_pCCameraDriver;
  CErrorConverterQZ::CameraErrorReader m_pErrorReader;
  void* m_apvParts[kPartCount] = {};
  void* m_apvErrorBoard[1] = {};
  CCoordinatesConverterQZ810* m_pCoordinatesConverter = nullptr;
  CErrorConverterQZ* m_pErrorConverter = nullptr;
  CExposureControllerCore* m_pExposureController = nullptr;
  CFocusIndicatorCore* m_pFocusIndicator = nullptr;
  CWhiteBalancerCore* m_pWhiteBalancer = nullptr;
  CBlackBalancerCore* m_pBlackBalancer = nullptr;
  CImageProcesserCore* m_pImageProcesser = nullptr;
  CROIControllerQZ810* m_pROIController = nullptr;
  CAM_IMAGE_INFO_CIF3* m_pvImageInfo;
  int32_t m_alCCDGeometry[32] = {};
  long m_lBleachCorrectionMode = 0;

  long m_kLvCCDImageType = 0;
  long m_kLvBinningMode = 0;
  long m_lLvWidth = 1360;
  long m_lLvHeight = 1024;
  long m_lLvImageTypeID = 1;
  long m_lLvShiftBitsFor16;
  long m_lLvBytePerChannel = 1;
  tagCAM_LV_CONDITION m_kLvCondition{};

  long m_kSiaCCDImageType = 0;
  long m_kSiaBinningMode = 0;
  long m_lSiaWidth = 1360;
  long m_lSiaHeight = 1024;
  long m_lSiaImageTypeID = 2;
  long m_kSiaImageMode = 0;
  long m_lSiaShiftBitsFor16;
  long m_lSiaBytePerChannel = 1;
  long m_kSiaAccumulateMode = 0;
  long m_lSiaAccumulateTimes = 1;
  tagCAM_RECTANGLE_EX m_kSiaTrimmingRegion{0, 0, 1359, 1023};
  int m_bSiaTrimming = 0;

  long m_kRecBinningMode = 0;
  long m_lRecWidth = 0;
  long m_lRecHeight = 0;
  std::map<uint32_t, tagCAM_RECTANGLE_EX> m_mapRecTrimmingRegion;

  tagCAM_ERROR m_lLastError = kCAM_NO_ERROR;
  tagCAM_ERROR m_lDetailError = kCAM_NO_ERROR;
};

#pragma once
// ROIControllerQZ420: region controller of the USB-direct cameras. It turns
// the application's image size, binning, orientation, ROI and evaluation
// regions into sensor settings (crop window on the step grid, register
// areas). A plain value class: no hardware, lock or allocation. Exported
// whole, so tools outside the library construct and drive it.
//
// Coordinates: application (m_kImageSizeApp spanning the maximum frame),
// frame (maximum frame at full resolution), readout (frame / size divisor,
// oriented within the readout frame) and register (frame + frame offset).

#include <cstdint>

#include "camsdk/camtypes.h"
#include "camsdk/export.h"

struct tagSNK_IMAGESIZE {
  uint32_t uWidth;
  uint32_t uHeight;
};

struct tagSNK_POINT {
  int32_t lX;
  int32_t lY;
};

// Right and bottom inclusive: uWidth = lRight - lLeft + 1.
struct tagSNK_RECT {
  int32_t bSet;
  uint32_t uWidth;
  uint32_t uHeight;
  int32_t lLeft;
  int32_t lTop;
  int32_t lRight;
  int32_t lBottom;
};

struct SNK_COORDINATE_PARAM {
  tagSNK_IMAGESIZE kSensorSize;
  tagSNK_IMAGESIZE kFrameSizeMax;
  tagSNK_IMAGESIZE kFrameSizeMin;
  tagSNK_IMAGESIZE kFrameStepMin;
  tagSNK_POINT kFrameOffset;
  tagSNK_POINT kFrameOffsetAdj2x2;
  tagSNK_POINT kFrameOffsetAdjDrf;
  tagSNK_IMAGESIZE kImageSizeApp;
  int32_t iDraftThreshold;
  int32_t iDecisionOfDrafting;
  tagCAM_LV_BINNING_MODE eBinningMode;
  tagCAM_IP_ORIENTATION eOrientationMode;
};

class SENCOR_API ROIControllerQZ420 {
 public:
  ROIControllerQZ420();
  virtual ~ROIControllerQZ420();

  virtual void ResetParam();
  virtual int SetParam(const SNK_COORDINATE_PARAM* param);
  virtual int GetParam(SNK_COORDINATE_PARAM* param);
  virtual int SetImageSizeApp(const tagSNK_IMAGESIZE* size);
  virtual void GetImageSizeApp(tagSNK_IMAGESIZE* size);
  virtual int SetOrientationMode(const tagCAM_IP_ORIENTATION* mode);
  virtual int SetROI(const tagCAM_RECTANGLE_EX* rect);
  virtual int GetROI(tagCAM_RECTANGLE_EX* rect);
  virtual int IsActive();
  virtual int SetAeRegion(const tagCAM_RECTANGLE_EX* rect);
  virtual int GetAeRegion(tagCAM_RECTANGLE_EX* rect);
  virtual int GetAeAreaOnRegister(tagCAM_RECTANGLE_EX* rect);
  virtual int SetFcsRegion(const tagCAM_RECTANGLE_EX* rect);
  virtual int GetFcsRegion(tagCAM_RECTANGLE_EX* rect);
  virtual int GetFcsAreaOnRegister(tagCAM_RECTANGLE_EX* rect);

 protected:
  virtual void ResetCcdRoiAndCropp();
  virtual void RedefineAllRegion();
  virtual void ResetRegion(tagSNK_RECT* region, tagSNK_RECT* area);
  virtual int CheckAppImageSize(const tagSNK_IMAGESIZE* size);

 public:
  int SetSensorSize(tagSNK_IMAGESIZE size);
  void GetImagerSize(tagSNK_IMAGESIZE* size);
  int SetFrameSizeRange(tagSNK_IMAGESIZE max, tagSNK_IMAGESIZE min);
  void GetFrameSizeRange(tagSNK_IMAGESIZE* max, tagSNK_IMAGESIZE* min);
  int SetFrameStepMin(tagSNK_IMAGESIZE step);
  void GetFrameStepMin(tagSNK_IMAGESIZE* step);
  int SetFrameOffset(tagSNK_POINT offset);
  void GetFrameOffset(tagSNK_POINT* offset);
  int SetFrameOffsetAdj2x2(tagSNK_POINT adjustment);
  void GetFrameOffsetAdj2x2(tagSNK_POINT* adjustment);
  int SetFrameOffsetAdjDrf(tagSNK_POINT adjustment);
  void GetFrameOffsetAdjDrf(tagSNK_POINT* adjustment);
  int SetImageSizeCcd();
  int SetBinningMode(tagCAM_LV_BINNING_MODE mode);
  tagCAM_LV_BINNING_MODE GetBinningMode();
  void SetDraftMode();
  int GetDraftMode();
  int SetDraftThreshold(int threshold);
  int GetDraftThreshold();
  int SetDecisionOfDrafting(int decision);
  int GetDecisionOfDrafting();
  tagCAM_IP_ORIENTATION GetOrientationMode();
  int SetWbRegion(const tagCAM_RECTANGLE_EX* rect);
  int GetWbRegion(tagCAM_RECTANGLE_EX* rect);
  int GetWbAreaOnRegister(tagCAM_RECTANGLE_EX* rect);
  void GetCroppedArea(tagCAM_RECTANGLE_EX* rect);
  void GetAcqImageInfo(uint32_t* width, uint32_t* height, int32_t* left, int32_t* top, uint32_t* imageWidth,
                       uint32_t* imageHeight);
  tagCAM_ERROR GetError();

  void SetSnkImageSize(tagSNK_IMAGESIZE* size, uint32_t width, uint32_t height);
  void CopySnkImageSize(tagSNK_IMAGESIZE* size, tagSNK_IMAGESIZE from);
  void ResetSnkPoint(tagSNK_POINT* point);
  void CopySnkPoint(tagSNK_POINT* point, tagSNK_POINT from);
  void SetSnkPoint(tagSNK_POINT* point, int32_t x, int32_t y);
  int CheckSnkRectRange(tagSNK_RECT* rect);
  int CheckSnkRectIsZero(tagSNK_RECT* rect);

 protected:
  int GetOrgRoiFromApp(tagSNK_RECT in, tagSNK_RECT* out);
  int GetAppRoi(tagSNK_RECT in, tagSNK_RECT* out);
  int SetCcdRoiAndCropp(tagSNK_RECT roi);
  int GetOrgRegionFromApp(tagSNK_RECT in, tagSNK_RECT* out);
  int GetAppRegion(tagSNK_RECT in, tagSNK_RECT* out);
  int GetCcdRegion(tagSNK_RECT in, tagSNK_RECT* out);
  void RedefineRegion(const tagSNK_RECT* region, tagSNK_RECT* out);
  void ResetSnkRect(tagSNK_RECT* rect);
  void SetSnkRect(tagSNK_RECT* rect, uint32_t width, uint32_t height, int32_t left, int32_t top, int32_t right,
                  int32_t bottom);
  void CopySnkRect(tagSNK_RECT* rect, const tagSNK_RECT* from);
  void CopySnkRectToCamRectangle(tagCAM_RECTANGLE_EX* rect, const tagSNK_RECT* from);
  void CamRectangleToCopySnkRect(tagSNK_RECT* rect, const tagCAM_RECTANGLE_EX* from);
  int CheckBinningMode(tagCAM_LV_BINNING_MODE mode);
  int CheckDraftMode(int mode);
  int CheckDraftThreshold(int threshold);
  int CheckDecisionOfDrafting(int decision);
  int CheckOrientationMode(tagCAM_IP_ORIENTATION mode);
  int IsUpdateEvalRect(const tagSNK_RECT* rect, const tagSNK_RECT* bound);

  // Recomputes draft, readout, crop window and register areas after a
  // change of application size or binning.
  int ApplyReadout();
  int SetRegion(const tagCAM_RECTANGLE_EX* rect, tagSNK_RECT* region, tagSNK_RECT* area, int kind);
  int GetRegionInApp(const tagSNK_RECT& region, tagCAM_RECTANGLE_EX* rect);

  tagCAM_ERROR m_eError;
  tagSNK_IMAGESIZE m_kSensorSize;
  tagSNK_IMAGESIZE m_kFrameSizeMax;
  tagSNK_IMAGESIZE m_kFrameSizeMin;
  tagSNK_IMAGESIZE m_kFrameStepMin;
  tagSNK_POINT m_kFrameOffset;
  tagSNK_POINT m_kFrameOffsetAdj2x2;
  tagSNK_POINT m_kFrameOffsetAdjDrf;
  tagCAM_LV_BINNING_MODE m_eBinningMode;
  tagCAM_IP_ORIENTATION m_eOrientationMode;
  double m_dOutputScale;
  double m_dSizeDivisor;
  double m_dRegisterDivisor;
  int32_t m_iDraftMode;
  int32_t m_iDraftThreshold;
  int32_t m_iDecisionOfDrafting;
  tagSNK_IMAGESIZE m_kImageSizeApp;
  tagSNK_IMAGESIZE m_kReadoutSizeMax;
  tagSNK_IMAGESIZE m_kReadoutSizeMin;
  tagSNK_IMAGESIZE m_kReadoutStepMin;
  tagSNK_POINT m_kReadoutOffset;
  tagSNK_IMAGESIZE m_kRegisterFrameSize;
  tagSNK_POINT m_kRegisterOffset;
  tagSNK_RECT m_kRoiOrg;
  tagSNK_RECT m_kRoiAct;  // the ROI in readout orientation
  tagSNK_RECT m_kAeRegion;
  tagSNK_RECT m_kAeArea;
  tagSNK_RECT m_kFcsRegion;
  tagSNK_RECT m_kFcsArea;
  tagSNK_RECT m_kWbRegion;
  tagSNK_RECT m_kWbArea;
  tagSNK_RECT m_kCroppedArea;
  tagSNK_POINT m_kCropOffset;
  tagSNK_RECT m_kAcqImageRect;
  tagSNK_IMAGESIZE m_kAcqImageSize;
};

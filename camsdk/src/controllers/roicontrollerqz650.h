#pragma once
// CROIControllerQZ650: region controller of the PCI camera, whose sensor is
// read as a whole. It keeps the ROI and the evaluation regions (AE, AE
// histogram, focus, white and black balance) as device rectangles scaled from
// the application image, each region with the application size it was set
// at. A plain value class, exported whole.
//
// Of the base's records: the readout maximum holds the device size,
// m_kRoiOrg the ROI in unoriented application coordinates at m_kRoiSize,
// m_kRoiAct the ROI in device coordinates.

#include "controllers/roicontrollerqz420.h"

class SENCOR_API CROIControllerQZ650 : public ROIControllerQZ420 {
 public:
  CROIControllerQZ650();
  ~CROIControllerQZ650() override;

  void ResetParam() override;
  int SetImageSizeApp(const tagSNK_IMAGESIZE* size) override;
  int SetOrientationMode(const tagCAM_IP_ORIENTATION* mode) override;
  int SetROI(const tagCAM_RECTANGLE_EX* rect) override;
  int GetROI(tagCAM_RECTANGLE_EX* rect) override;
  int SetAeRegion(const tagCAM_RECTANGLE_EX* rect) override;
  int GetAeRegion(tagCAM_RECTANGLE_EX* rect) override;
  int GetAeAreaOnRegister(tagCAM_RECTANGLE_EX* rect) override;
  int SetFcsRegion(const tagCAM_RECTANGLE_EX* rect) override;
  int GetFcsRegion(tagCAM_RECTANGLE_EX* rect) override;
  int GetFcsAreaOnRegister(tagCAM_RECTANGLE_EX* rect) override;

 protected:
  void ResetCcdRoiAndCropp() override;
  void RedefineAllRegion() override;
  void ResetRegion(tagSNK_RECT* region, tagSNK_RECT* area) override;

 public:
  virtual int OrientationROI(const tagCAM_IP_ORIENTATION* mode);
  virtual int SetWbRegion(const tagCAM_RECTANGLE_EX* rect);
  virtual int GetWbRegion(tagCAM_RECTANGLE_EX* rect);
  virtual int GetWbAreaOnRegister(tagCAM_RECTANGLE_EX* rect);
  virtual int SetBbRegion(const tagCAM_RECTANGLE_EX* rect);
  virtual int GetBbRegion(tagCAM_RECTANGLE_EX* rect);
  virtual int GetBbAreaOnRegister(tagCAM_RECTANGLE_EX* rect);
  virtual int SetAeHistRegion(const tagCAM_RECTANGLE_EX* rect);
  virtual int GetAeHistRegion(tagCAM_RECTANGLE_EX* rect);
  virtual int GetAeHistAreaOnRegister(tagCAM_RECTANGLE_EX* rect);

  // The device ROI scaled to an image of the given size.
  void GetCovertedDevRoi(tagSNK_RECT* out, const tagSNK_IMAGESIZE* size);
  // Scalings between unoriented application coordinates at `size` and the
  // device (OrgToDev, DevToOrg) or the oriented application image (OrgToApp,
  // AppToOrg). A zero size on either side gives the whole target image.
  void CovertRectFromOrgToDev(tagSNK_RECT* out, const tagSNK_RECT* in, const tagSNK_IMAGESIZE* size);
  void CovertRectFromDevToOrg(tagSNK_RECT* out, const tagSNK_RECT* in, const tagSNK_IMAGESIZE* size);
  void CovertRectFromOrgToApp(tagSNK_RECT* out, const tagSNK_RECT* in, const tagSNK_IMAGESIZE* size);
  void CovertRectFromAppToOrg(tagSNK_RECT* out, const tagSNK_RECT* in, const tagSNK_IMAGESIZE* size);
  // 0 with out = area when the area is set and inside the device ROI, else 1 with out = the device ROI.
  int RedefineRegion2(const tagSNK_RECT* area, tagSNK_RECT* out);
  // Application rectangles relative to the ROI's application origin (no ROI: unchanged).
  void AddRoiOriginToAppRect(tagCAM_RECTANGLE_EX* rect);
  void SubRoiOriginFromAppRect(tagCAM_RECTANGLE_EX* rect);

 protected:
  enum RegionKind { kAe, kWb, kBb, kFcs, kAeHist };
  int SetEvalRegion(const tagCAM_RECTANGLE_EX* rect, RegionKind kind);
  int GetEvalRegion(tagCAM_RECTANGLE_EX* rect, RegionKind kind);
  int GetEvalArea(tagCAM_RECTANGLE_EX* rect, RegionKind kind);
  tagSNK_RECT* RegionOf(RegionKind kind);
  tagSNK_RECT* AreaOf(RegionKind kind);
  tagSNK_IMAGESIZE* SizeOf(RegionKind kind);

  tagSNK_RECT m_kAeHistRegion{};
  tagSNK_RECT m_kAeHistArea{};
  tagSNK_RECT m_kBbRegion{};
  tagSNK_RECT m_kBbArea{};
  tagSNK_IMAGESIZE m_kRoiSize{};
  tagSNK_IMAGESIZE m_kAeSize{};
  tagSNK_IMAGESIZE m_kWbSize{};
  tagSNK_IMAGESIZE m_kBbSize{};
  tagSNK_IMAGESIZE m_kFcsSize{};
  tagSNK_IMAGESIZE m_kAeHistSize{};
};

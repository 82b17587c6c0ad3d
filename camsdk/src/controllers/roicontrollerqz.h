#pragma once
// CROIControllerQZ: the live region of interest of the CIF3 cameras. It keeps
// the ROI, computes the band of sensor lines the head reads for it, writes
// that band to the head and answers the crop and line questions of the live
// copy and the transfer geometry.

#include "controllers/coordinatesconverterqz.h"
#include "controllers/roicontrollerqz2.h"
#include "core/wintypes.h"
#include "framegrabber/fgtypes.h"

class CVirtualCamera;
class CErrorConverterQZ;

class CROIControllerQZ : public CROIControllerCore {
 public:
  // parts: board object, coordinates converter, error converter.
  explicit CROIControllerQZ(void** parts);
  ~CROIControllerQZ() override;

  int SetLVROI(int bSynchronized, const tagCAM_RECTANGLE_EX* roi, int partialReadout) override;
  int GetLVROI(int bSynchronized, tagCAM_RECTANGLE_EX* roi, int* partialReadout) override;
  int IsActive() override { return m_bActive; }
  int GetROIInImage(tagCAM_RECTANGLE_EX* roi, tagE_IMAGETYPE type) override;
  int GetLineArea(tagCAM_RECTANGLE_EX* area, tagE_IMAGETYPE type) override;
  int GetCCDROI(int bSynchronized, tagCAM_CCD_REGION* region) override;
  int GetLastError(tagCAM_ERROR* error) override;
  int GetDetailError(tagCAM_ERROR* last, tagCAM_ERROR* detail) override;
  void ChangeLVSize(int, int) override {}
  void ChangeSIASize(int, int) override {}
  int SetRegion(const tagCAM_RECTANGLE_EX*, int) override { return 0; }
  void SetOrientation(int) override {}
  void GetRegion(tagCAM_RECTANGLE_EX*, int) override {}
  void GetRawRegion(tagCAM_RECTANGLE_EX*, int) override {}
  void GetOrientation(int*) override {}
  void ResetLVSize(int, int) override {}
  void ResetSIASize(int, int) override {}

  virtual void Reserved18() {}
  virtual void Reserved19() {}
  // Tallest band the head reads partially; taller ROIs read the whole sensor.
  virtual int GetReadoutLineLimit();
  virtual int ConvertToCCDNonOriented(tagCAM_CCD_REGION* out, const tagCAM_RECTANGLE_EX* in);
  virtual int ConvertToMovieNonOriented(tagCAM_RECTANGLE_EX* out, const tagCAM_CCD_REGION* in);
  virtual int WriteReadoutLines(const void* data, unsigned size);

  // The band of sensor lines (start, count) the head reads for a live ROI.
  int CalcReadoutLines(const tagCAM_RECTANGLE_EX* roi, int partialReadout, long* start, long* count);

 protected:
  void SetError(tagCAM_ERROR error) {
    m_lLastError = error;
    m_lDetailError = kCAM_DETAIL_NONE;
  }
  void ReadLVCondition();
  // Whether a request of the live image W x H limits it.
  virtual int IsActiveRequest(const tagCAM_RECTANGLE_EX& request, long W, long H) {
    return !(request.right - request.left + 1 == W && request.bottom - request.top + 1 == H);
  }
  // The sensor region of the stored live ROI.
  virtual void ConvertStoredROI(tagCAM_CCD_REGION* sensor, int partialReadout);
  virtual int32_t ReadoutLinesParam() const { return 79; }

  CVirtualCamera* m_pBoard = nullptr;
  CCoordinatesConverterQZ* m_pConverter = nullptr;
  CErrorConverterQZ* m_pErrorConverter = nullptr;
  tagCAM_ERROR m_lLastError = kCAM_NO_ERROR;
  tagCAM_ERROR m_lDetailError = kCAM_DETAIL_NONE;
  tagCAM_RECTANGLE_EX m_stLVROI{};
  tagCAM_RECTANGLE_EX m_stLineArea{};
  tagCAM_LV_CONDITION m_stLVCondition{};
  tagCAM_CCD_REGION m_stCCDROI{};
  int m_bPartialReadout = 1;
  int m_bActive = 0;

 private:
  int CalcReadoutLinesOnce(const tagCAM_RECTANGLE_EX* roi, int partialReadout, long* start, long* count,
                           int reentries);
};

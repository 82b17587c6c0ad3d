#pragma once
// CExposureControllerQZ810: one per image sensor of the QZ810. Variant 1 (the
// second sensor) writes its own set of camera parameters, adds ISO 6400 and
// measures SFL2 on the red channel alone.

#include "controllers/exposurecontrollerqz640.h"
#include "controllers/exposuretimeqz810.h"

class CExposureControllerQZ810 : public CExposureControllerQZ640 {
 public:
  CExposureControllerQZ810(void** parts, CAM_IMAGE_INFO_CIF3* imageInfo, int variant);
  ~CExposureControllerQZ810() override;

  int GetIso(int bSynchronized, long* iso) override;
  int GetGainedExposureMode(int bSynchronized, long* mode) override;
  int SetAeParam(tagCAM_EXP_MODE mode) override;
  int CheckGetISOValue(long iso, uint16_t* code) const override;
  int UpdateHistCoef() override;

 protected:
  int ParamId(Param which) const override;

  CExposureTimeQZ810 m_cExposureTimeQZ810;
  int m_iVariant;
};

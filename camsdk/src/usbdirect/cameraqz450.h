#pragma once
// CCameraQZ450: the second USB-direct model. Everything of the QZ420 with a
// larger sensor, other image sizes, ISO steps, sharpness values, frame rates
// and pixel size; the base class's branches on the model flag do the rest.

#include "usbdirect/cameraqz420.h"

class CCameraQZ450 : public CCameraQZ420 {
 public:
  CCameraQZ450();
  ~CCameraQZ450() override;

  int GetCameraNameFromID(const char* model, char* prefix, int32_t size) override;
  int ConvertIsoSDKtoCamera(int32_t iso, uint32_t* value) override;
  int ConvertIsoCameraToSDK(uint32_t value, int32_t* iso) override;
  int ConvertSharpnessSDKtoCamera(int32_t sharpness, uint32_t* value, uint32_t* limit, uint32_t* coring) override;
  int IsValidIso(int32_t iso) override;
  int IsValidRECImageSize(int32_t width, int32_t height) override;
  int IsValidSIAImageSize(int32_t width, int32_t height) override;
  uint32_t GetRecordFrameRate(int32_t binning, int32_t draft) override;
  int CalcImagerPixelSize(int32_t width, int32_t height, double* x, double* y) override;
  uint32_t GetSensorWidth() override;
  uint32_t GetSensorHeight() override;
  int GetEffectiveArea(tagCAM_RECTANGLE_EX* area) override;
  int GetShadingCalcInfo(void* record, const uint32_t* means) override;
};

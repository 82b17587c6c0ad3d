// CCameraQZ450: the model constants that differ from the QZ420's.
#include "usbdirect/cameraqz450.h"

#include <cstdio>
#include <cstring>

CCameraQZ450::CCameraQZ450() {
  m_modelFlag = 1;
  m_lvWidth = m_recWidth = m_siaWidth = 2448;
  m_lvHeight = m_recHeight = m_siaHeight = 1920;
  m_frameOffset = {4, 68};
  m_offsetAdj2x2 = {0, 4};
  m_offsetAdjDraft = {0, 4};
  m_frameSizeMax = {2448, 1920};
  m_frameSizeMin = {680, 480};
}

CCameraQZ450::~CCameraQZ450() = default;

int CCameraQZ450::GetCameraNameFromID(const char* model, char* prefix, int32_t size) {
  // The whole text, terminator included.
  if (!model || !prefix || size <= 0 || std::strcmp(model, "QZ450-CU") != 0) return 0;
  std::snprintf(prefix, static_cast<std::size_t>(size), "QZ450:");
  return 1;
}

int CCameraQZ450::ConvertIsoSDKtoCamera(int32_t iso, uint32_t* value) {
  if (!value) return 0;
  if (iso == 100) *value = 256;
  else if (iso == 200) *value = 512;
  else if (iso == 400) *value = 1024;
  return 1;
}

int CCameraQZ450::ConvertIsoCameraToSDK(uint32_t value, int32_t* iso) {
  if (!iso) return 0;
  if (value == 256) *iso = 100;
  else if (value == 512) *iso = 200;
  else if (value == 1024) *iso = 400;
  return 1;
}

int CCameraQZ450::ConvertSharpnessSDKtoCamera(int32_t sharpness, uint32_t* value, uint32_t* limit, uint32_t* coring) {
  if (!value || !limit || !coring) return 0;
  *value = sharpness == 1 ? 48 : sharpness == 2 ? 96 : 0;
  *limit = sharpness == 1 || sharpness == 2 ? 20 : 0;
  *coring = sharpness == 1 ? 28 : sharpness == 2 ? 32 : 0;
  return 1;
}

int CCameraQZ450::IsValidIso(int32_t iso) { return iso == 100 || iso == 200 || iso == 400; }

int CCameraQZ450::IsValidRECImageSize(int32_t width, int32_t height) {
  return (width == 2448 && height == 1920) || (width == 1224 && height == 960);
}

int CCameraQZ450::IsValidSIAImageSize(int32_t width, int32_t height) { return IsValidRECImageSize(width, height); }

uint32_t CCameraQZ450::GetRecordFrameRate(int32_t binning, int32_t draft) {
  return (binning != 0 || draft != 0) ? 3143 : 1500;
}

int CCameraQZ450::CalcImagerPixelSize(int32_t width, int32_t height, double* x, double* y) {
  if (!x || !y || width <= 0 || height <= 0) return CCameraQZ420::CalcImagerPixelSize(width, height, x, y);
  *x = 8445.6 / width;
  *y = 6624.0 / height;
  return 1;
}

uint32_t CCameraQZ450::GetSensorWidth() { return 2456; }
uint32_t CCameraQZ450::GetSensorHeight() { return 2056; }

int CCameraQZ450::GetEffectiveArea(tagCAM_RECTANGLE_EX* area) {
  if (!area) return 0;
  *area = {4, 68, 4 + 2448 - 1, 68 + 1920 - 1};
  return 1;
}

// The same record as the QZ420's, filled from this model's sensor and effective area.
int CCameraQZ450::GetShadingCalcInfo(void* record, const uint32_t* means) {
  return CCameraQZ420::GetShadingCalcInfo(record, means);
}

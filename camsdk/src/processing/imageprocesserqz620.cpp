#include "processing/imageprocesserqz620.h"

#include <cmath>
#include <cstdio>

#include "entry/filepath.h"
#include "entry/sdkframe.h"
#include "processing/imageprocesserluts.h"

namespace {

constexpr ImageProcesserParams kQZ620Params = {4096, 1, 4096, 1,    4096, 4095, 4,   4096, 4,    4096, 3,
                                               256,  1024, 4095, 0, 4095, 0,    1023, 0.0, 10.0, 2};

}  // namespace

CImageProcesserQZ620::CImageProcesserQZ620(void** parts)
    : CImageProcesserQZ(parts, kQZ620Params), m_ausBWCoefficient{77, 150, 29} {
  SENCOR_COVER();
}

CImageProcesserQZ620::~CImageProcesserQZ620() = default;

int CImageProcesserQZ620::GetOBClamp(int flag, long* value) {
  SENCOR_COVER();
  if (RefuseRequest(flag, value)) return 0;
  unsigned short word = 0;
  long bytes = 2;
  if (!GetOBClampToFW(&word, &bytes)) return 0;
  *value = word;
  return 1;
}

unsigned char CImageProcesserQZ620::GetByteDecimal(double value) {
  if (value >= 1) value -= 1;
  return static_cast<unsigned char>(static_cast<long>(std::trunc(value * 256)) & 0xFF);
}

int CImageProcesserQZ620::SetCustomBWCoefficient(double r, double g, double b) {
  SENCOR_COVER();
  for (double x : {r, g, b}) {
    if (!(x >= 0.0 && x < 2.0)) {
      SetError(static_cast<tagCAM_ERROR>(143));
      return 0;
    }
  }
  if (!m_pBoard) return 1;
  unsigned short words[3];
  const double values[3] = {r, g, b};
  for (int i = 0; i < 3; ++i)
    words[i] = static_cast<unsigned short>((values[i] >= 1 ? 0x100 : 0) | GetByteDecimal(values[i]));
  if (!WriteParamChecked(kPrmBWCoefficient, words, sizeof words)) return 0;
  for (int i = 0; i < 3; ++i) m_ausBWCoefficient[i] = words[i];
  return 1;
}

int CImageProcesserQZ620::GetCustomBWCoefficient(unsigned short* r, unsigned short* g, unsigned short* b) {
  SENCOR_COVER();
  if (!r || !g || !b) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  *r = m_ausBWCoefficient[0];
  *g = m_ausBWCoefficient[1];
  *b = m_ausBWCoefficient[2];
  return 1;
}

int CImageProcesserQZ620::GetCustomBWCoefficient(double* r, double* g, double* b) {
  SENCOR_COVER();
  if (!m_pBoard) return 1;
  unsigned short words[3] = {};
  if (!ReadParamChecked(kPrmBWCoefficient, words, sizeof words)) return 0;
  double* outputs[3] = {r, g, b};
  for (int i = 0; i < 3; ++i)
    if (outputs[i]) *outputs[i] = (words[i] & 0xFF) / 256.0 + ((words[i] >> 8) & 1);
  return 1;
}

unsigned short CImageProcesserQZ620::GetIPColorValueFW(tagCAM_IP_COLOR_MODE mode) {
  return mode == 1 || mode == 4 || mode == 5 ? static_cast<unsigned short>(mode) : 0;
}

int CImageProcesserQZ620::GetIPColorValue(unsigned short code, tagCAM_IP_COLOR_MODE* mode) const {
  if (code != 0 && code != 1 && code != 4 && code != 5) return 0;
  *mode = static_cast<tagCAM_IP_COLOR_MODE>(code);
  return 1;
}

const char* CImageProcesserQZ620::DefaultLUTFileTitle(tagCAM_IP_CONTRAST_MODE mode) const {
  switch (mode) {
    case kCAM_IP_CONTRAST_MODE_LOW: return "DefaultLutLow620.dat";
    case kCAM_IP_CONTRAST_MODE_HIGH: return "DefaultLutHigh620.dat";
    case kCAM_IP_CONTRAST_MODE_LINEAR: return "DefaultLutLinear620.dat";
    default: return "DefaultLut620.dat";
  }
}

void CImageProcesserQZ620::GetDefaultLUTFileName(tagCAM_IP_CONTRAST_MODE mode, char* buffer,
                                                 unsigned long size) const {
  if (!buffer || size == 0) return;
  const CFilePath module(g_hModule);
  const char* folder = module.GetDirectory();
  if (!folder) folder = "";
  if (g_OutputLog == 1) OutputDebugLogFormatA("DLL GetDriveDirectory:%s\n", folder);
  std::snprintf(buffer, size, "%s%s", folder, DefaultLUTFileTitle(mode));
}

int CImageProcesserQZ620::IsOutsideIPContrastModeParam(tagCAM_IP_CONTRAST_MODE mode) const {
  return mode < 0 || mode > 3 ? 1 : 0;
}

tagMALRESULT CImageProcesserQZ620::SetSpecifiedLut(int block) { return SendHardwareLut(block, 2); }

int CImageProcesserQZ620::IsOutsideIPColorParam(tagCAM_IP_COLOR_MODE mode) const {
  return mode == 0 || mode == 1 || mode == 4 || mode == 5 ? 0 : 1;
}

int CImageProcesserQZ620::CheckColorModeLVAndSIA(unsigned short live, unsigned short still) const {
  return live == 4 || live == still ? 1 : 0;
}

void CImageProcesserQZ620::GetInternalLUT(tagCAM_IP_CONTRAST_MODE kMode, int index, long* r, long* g, long* b,
                                          long* bayer) const {
  using imageprocesserluts::Curve;
  Curve curve = Curve::QZ620Normal;
  if (kMode == kCAM_IP_CONTRAST_MODE_LOW) curve = Curve::QZ620Low;
  if (kMode == kCAM_IP_CONTRAST_MODE_HIGH) curve = Curve::QZ620High;
  if (kMode == kCAM_IP_CONTRAST_MODE_LINEAR) curve = Curve::QZ620Linear;
  *r = *g = *b = imageprocesserluts::CurveEntry(curve, index);
  *bayer = kMode == kCAM_IP_CONTRAST_MODE_LINEAR ? *r : imageprocesserluts::CurveEntry(Curve::QZ620Bayer, index);
}

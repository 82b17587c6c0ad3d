#include "processing/imageprocesserqz810.h"

#include "entry/sdkframe.h"

namespace {

constexpr int kPrmColorStillVariant = 161;
constexpr int kPrmOBClampVariant = 154;
constexpr int kPrmIPSwitchVariant = 155;
// IP switch indexes of the reduced head and their words of its switch parameter.
constexpr unsigned short kReducedSwitches[] = {0, 1, 4, 5};

}  // namespace

CImageProcesserQZ810::CImageProcesserQZ810(void** parts, long variant)
    : CImageProcesserQZ640(parts), m_lVariant(variant) {
  SENCOR_COVER();
}

CImageProcesserQZ810::~CImageProcesserQZ810() = default;

// The reduced head answers "not supported" to the processing it has fixed.
#define QZ810_REDUCED(call)              \
  do {                                   \
    if (Reduced()) return NotSupported(); \
    return call;                         \
  } while (0)

int CImageProcesserQZ810::SetSharpness(int flag, tagCAM_IP_SHARPNESS sharpness) {
  QZ810_REDUCED(CImageProcesserQZ640::SetSharpness(flag, sharpness));
}
int CImageProcesserQZ810::GetSharpness(int flag, tagCAM_IP_SHARPNESS* sharpness) {
  QZ810_REDUCED(CImageProcesserQZ640::GetSharpness(flag, sharpness));
}
int CImageProcesserQZ810::SetLuminanceLevel(int flag, const tagCAM_IP_LEVEL_ADJUST_EX* level) {
  QZ810_REDUCED(CImageProcesserQZ640::SetLuminanceLevel(flag, level));
}
int CImageProcesserQZ810::GetLuminanceLevel(int flag, tagCAM_IP_LEVEL_ADJUST_EX* level) {
  QZ810_REDUCED(CImageProcesserQZ640::GetLuminanceLevel(flag, level));
}
int CImageProcesserQZ810::SetContrastMode(int flag, tagCAM_IP_CONTRAST_MODE mode) {
  QZ810_REDUCED(CImageProcesserQZ640::SetContrastMode(flag, mode));
}
int CImageProcesserQZ810::GetContrastMode(int flag, tagCAM_IP_CONTRAST_MODE* mode) {
  QZ810_REDUCED(CImageProcesserQZ640::GetContrastMode(flag, mode));
}
int CImageProcesserQZ810::SetLut(int flag, short** blocks) { QZ810_REDUCED(CImageProcesserQZ640::SetLut(flag, blocks)); }
int CImageProcesserQZ810::GetLut(int flag, short** blocks) { QZ810_REDUCED(CImageProcesserQZ640::GetLut(flag, blocks)); }
int CImageProcesserQZ810::Set3x4Matrix(int flag, tagCAM_EST_DECIMAL (*matrix)[4]) {
  QZ810_REDUCED(CImageProcesserQZ640::Set3x4Matrix(flag, matrix));
}
int CImageProcesserQZ810::Get3x4Matrix(int flag, tagCAM_EST_DECIMAL (*matrix)[4]) {
  QZ810_REDUCED(CImageProcesserQZ640::Get3x4Matrix(flag, matrix));
}
int CImageProcesserQZ810::SetChromaKeyMatrix(int flag, tagCAM_EST_DECIMAL (*matrix)[2]) {
  QZ810_REDUCED(CImageProcesserQZ640::SetChromaKeyMatrix(flag, matrix));
}
int CImageProcesserQZ810::GetChromaKeyMatrix(int flag, tagCAM_EST_DECIMAL (*matrix)[2]) {
  QZ810_REDUCED(CImageProcesserQZ640::GetChromaKeyMatrix(flag, matrix));
}
int CImageProcesserQZ810::SetColorSpace(tagCAM_IP_COLOR_SPACE_MODE mode) {
  QZ810_REDUCED(CImageProcesserQZ640::SetColorSpace(mode));
}
int CImageProcesserQZ810::GetColorSpace(tagCAM_IP_COLOR_SPACE_MODE* mode) {
  QZ810_REDUCED(CImageProcesserQZ640::GetColorSpace(mode));
}
int CImageProcesserQZ810::SetAntiHalationMode(int flag, tagCAM_IP_ANTI_HALATION_MODE mode, long asymmetry,
                                              long saturation, long strength) {
  QZ810_REDUCED(CImageProcesserQZ640::SetAntiHalationMode(flag, mode, asymmetry, saturation, strength));
}
int CImageProcesserQZ810::GetAntiHalationMode(int flag, tagCAM_IP_ANTI_HALATION_MODE* mode, long* asymmetry,
                                              long* saturation, long* strength) {
  QZ810_REDUCED(CImageProcesserQZ640::GetAntiHalationMode(flag, mode, asymmetry, saturation, strength));
}
int CImageProcesserQZ810::SetDevNoiseReductionMode(int flag, tagCAM_IP_DEV_NR_MODE mode) {
  QZ810_REDUCED(CImageProcesserQZ640::SetDevNoiseReductionMode(flag, mode));
}
int CImageProcesserQZ810::GetDevNoiseReductionMode(int flag, tagCAM_IP_DEV_NR_MODE* mode) {
  QZ810_REDUCED(CImageProcesserQZ640::GetDevNoiseReductionMode(flag, mode));
}
int CImageProcesserQZ810::Set8ColorAdjustmentMode(int flag, tagCAM_IP_8COLOR_ADJUSTMENT_MODE mode,
                                                  unsigned short red, unsigned short green, unsigned short blue,
                                                  unsigned long phy) {
  QZ810_REDUCED(CImageProcesserQZ640::Set8ColorAdjustmentMode(flag, mode, red, green, blue, phy));
}

#undef QZ810_REDUCED

int CImageProcesserQZ810::ReadDefaultLUTFile(tagCAM_IP_CONTRAST_MODE mode) {
  if (Reduced()) return 1;
  return CImageProcesserQZ640::ReadDefaultLUTFile(mode);
}

int CImageProcesserQZ810::SetSIACCDImageType(int flag, tagCAM_SIA_CCD_IMAGE_TYPE type) {
  if (Reduced() && flag != 0 && type != 0) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  return CImageProcesserQZ640::SetSIACCDImageType(flag, type);
}

int CImageProcesserQZ810::SetSIAColorDevelopToFW(unsigned short* words, long bytes) {
  SENCOR_COVER();
  if (!m_pBoard) return 0;
  return WriteParamChecked(ParamOf(kPrmColorStill, kPrmColorStillVariant), words, bytes) ? 1 : 0;
}

int CImageProcesserQZ810::GetOBClampToFW(unsigned short* words, long* bytes) {
  SENCOR_COVER();
  return m_pBoard && ReadSizedChecked(ParamOf(kPrmOBClamp, kPrmOBClampVariant), words, bytes) ? 1 : 0;
}

int CImageProcesserQZ810::SetIPSWToFW(unsigned short* words, long bytes, unsigned short index) {
  SENCOR_COVER();
  return m_pBoard && WriteIndexedChecked(ParamOf(kPrmIPSwitch, kPrmIPSwitchVariant), words, bytes, index) ? 1 : 0;
}

int CImageProcesserQZ810::GetIPSWToFW(unsigned short* words, long* bytes) {
  SENCOR_COVER();
  return m_pBoard && ReadSizedChecked(ParamOf(kPrmIPSwitch, kPrmIPSwitchVariant), words, bytes) ? 1 : 0;
}

int CImageProcesserQZ810::SetIPSwitch(unsigned short index, unsigned short value) {
  if (m_lVariant == 0) return CImageProcesserQZ640::SetIPSwitch(index, value);
  if (!Reduced() || !m_pBoard) return 0;
  for (unsigned short word = 0; word < 4; ++word)
    if (kReducedSwitches[word] == index) return SetIPSWToFW(&value, 2, word);
  return 0;
}

int CImageProcesserQZ810::GetIPSwitch(unsigned short index, unsigned short* value) {
  if (m_lVariant == 0) return CImageProcesserQZ640::GetIPSwitch(index, value);
  if (!Reduced() || !m_pBoard || !value) return 0;
  for (unsigned short word = 0; word < 4; ++word) {
    if (kReducedSwitches[word] != index) continue;
    unsigned short words[4] = {};
    long bytes = sizeof words;
    if (!GetIPSWToFW(words, &bytes)) return 0;
    *value = words[word];
    return 1;
  }
  return 0;
}

unsigned short CImageProcesserQZ810::GetSIAColorDevelopValue(tagCAM_IP_COLOR_MODE, long bytes,
                                                             tagCAM_SIA_CCD_IMAGE_TYPE type,
                                                             tagCAM_SIA_SHIFT_MODE shift) {
  if (shift == 7 || shift == 8) return 7;
  if (shift == 1 || m_lVariant == 1 || bytes == 2 || type != 0) return 6;
  return 0;
}

int CImageProcesserQZ810::GetDefaultAsymmetry() { return 20; }
int CImageProcesserQZ810::GetDefaultSaturation() { return 64; }
int CImageProcesserQZ810::GetDefaultStrength() { return 20; }

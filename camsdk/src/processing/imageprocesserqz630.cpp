#include "processing/imageprocesserqz630.h"

#include "entry/sdkframe.h"
#include "processing/imageprocesserluts.h"

CImageProcesserQZ630::~CImageProcesserQZ630() = default;

int CImageProcesserQZ630::GetLut(int flag, short** blocks) {
  if (!CImageProcesserQZ620::GetLut(flag, blocks)) return 0;
  // The head keeps flags above its 10-bit entries.
  for (int b = 0; b < 4; ++b)
    for (long i = 0; i < m_params.lHWLUTSize; ++i) blocks[b][i] = static_cast<short>(blocks[b][i] & 0x3FF);
  return 1;
}

int CImageProcesserQZ630::SetColorSpace(tagCAM_IP_COLOR_SPACE_MODE mode) {
  SENCOR_COVER();
  if (mode < 0 || mode > 2) {
    SetError(static_cast<tagCAM_ERROR>(158));
    return 0;
  }
  if (!m_pBoard) return 1;
  unsigned short word = mode == 0 ? 0 : 1;
  return WriteParamChecked(kPrmColorSpace, &word, 2) ? 1 : 0;
}

int CImageProcesserQZ630::GetColorSpace(tagCAM_IP_COLOR_SPACE_MODE* mode) {
  SENCOR_COVER();
  if (!mode) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  if (!m_pBoard) return 1;
  unsigned short word = 0;
  if (!ReadParamChecked(kPrmColorSpace, &word, 2)) return 0;
  if (word <= 1) *mode = static_cast<tagCAM_IP_COLOR_SPACE_MODE>(word);
  return 1;
}

unsigned short CImageProcesserQZ630::GetIPColorValueFW(tagCAM_IP_COLOR_MODE mode) {
  m_kColorMode = mode;
  return mode == 1 || mode == 5 ? static_cast<unsigned short>(mode) : 0;
}

int CImageProcesserQZ630::GetIPColorValue(unsigned short code, tagCAM_IP_COLOR_MODE* mode) const {
  switch (code) {
    case 0: *mode = m_kColorMode; return 1;  // colour and YUV share the code
    case 1:
    case 5: *mode = static_cast<tagCAM_IP_COLOR_MODE>(code); return 1;
    case 4: *mode = kCAM_IP_YUV; return 0;
    default: return 0;
  }
}

const char* CImageProcesserQZ630::DefaultLUTFileTitle(tagCAM_IP_CONTRAST_MODE mode) const {
  return mode == kCAM_IP_CONTRAST_MODE_HIGH ? "DefaultLutHigh630.dat" : CImageProcesserQZ620::DefaultLUTFileTitle(mode);
}

void CImageProcesserQZ630::GetInternalLUT(tagCAM_IP_CONTRAST_MODE kMode, int index, long* r, long* g, long* b,
                                          long* bayer) const {
  CImageProcesserQZ620::GetInternalLUT(kMode, index, r, g, b, bayer);
  if (kMode == kCAM_IP_CONTRAST_MODE_HIGH)
    *r = *g = *b = imageprocesserluts::CurveEntry(imageprocesserluts::Curve::QZ630High, index);
}

#include "processing/imageprocesserqz610.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "entry/sdkframe.h"
#include "processing/imageprocesserluts.h"

namespace {

constexpr ImageProcesserParams kQZ610Params = {2048, 1, 2048, 1,    2048, 2047, 4,   2048, 4,    2048, 3,
                                               256,  1024, 2047, 0, 2047, 0,    1023, 0.0, 10.0, 1};

// The folder of the default tables: the current directory when the first
// QZ610 processer asked, kept for the life of the library in fixed storage
// (nothing for static teardown to free under a camera left open at exit).
const char* DefaultLUTFolder() {
  static const std::array<char, 256> folder = [] {
    std::array<char, 256> kept{'.'};
    std::error_code error;
    const std::string current = std::filesystem::current_path(error).string();
    if (!error && !current.empty() && current.size() < kept.size() - 1)
      std::memcpy(kept.data(), current.c_str(), current.size() + 1);
    return kept;
  }();
  return folder.data();
}

}  // namespace

CImageProcesserQZ610::CImageProcesserQZ610(void** parts) : CImageProcesserQZ(parts, kQZ610Params) {
  SENCOR_COVER();
}

CImageProcesserQZ610::~CImageProcesserQZ610() = default;

unsigned short CImageProcesserQZ610::GetIPColorValueFW(tagCAM_IP_COLOR_MODE mode) { return mode == 1 ? 1 : 0; }

int CImageProcesserQZ610::GetIPColorValue(unsigned short code, tagCAM_IP_COLOR_MODE* mode) const {
  if (code > 1) return 0;
  *mode = static_cast<tagCAM_IP_COLOR_MODE>(code);
  return 1;
}

void CImageProcesserQZ610::GetDefaultLUTFileName(tagCAM_IP_CONTRAST_MODE mode, char* buffer,
                                                 unsigned long size) const {
  if (!buffer || size == 0) return;
  const char* name = mode == kCAM_IP_CONTRAST_MODE_LOW    ? "DefaultLutLow610.dat"
                     : mode == kCAM_IP_CONTRAST_MODE_HIGH ? "DefaultLutHigh610.dat"
                                                          : "DefaultLut610.dat";
  std::snprintf(buffer, size, "%s%c%s", DefaultLUTFolder(),
                static_cast<char>(std::filesystem::path::preferred_separator), name);
}

int CImageProcesserQZ610::IsOutsideIPContrastModeParam(tagCAM_IP_CONTRAST_MODE mode) const {
  return mode < 0 || mode > 2 ? 1 : 0;
}

tagMALRESULT CImageProcesserQZ610::SetSpecifiedLut(int block) { return SendHardwareLut(block, 1); }

int CImageProcesserQZ610::IsOutsideIPColorParam(tagCAM_IP_COLOR_MODE mode) const {
  return mode == 0 || mode == 1 ? 0 : 1;
}

int CImageProcesserQZ610::CheckColorModeLVAndSIA(unsigned short live, unsigned short still) const {
  return live == still ? 1 : 0;
}

void CImageProcesserQZ610::GetInternalLUT(tagCAM_IP_CONTRAST_MODE kMode, int index, long* r, long* g, long* b,
                                          long* bayer) const {
  using imageprocesserluts::Curve;
  const Curve curve = kMode == kCAM_IP_CONTRAST_MODE_LOW    ? Curve::QZ610Low
                      : kMode == kCAM_IP_CONTRAST_MODE_HIGH ? Curve::QZ610High
                                                            : Curve::QZ610Normal;
  *r = *g = *b = imageprocesserluts::CurveEntry(curve, index);
  *bayer = imageprocesserluts::CurveEntry(Curve::QZ610Bayer, index);
}

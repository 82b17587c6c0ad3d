#include "processing/imageprocesserqz640.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "controllers/coordinatesconverterqz.h"
#include "entry/filepath.h"
#include "entry/sdkframe.h"
#include "platform/regular_file.h"
#include "processing/imageprocesserluts.h"
#include "qeldunmo/qeldunmo.h"
#include "qeliskel/qeliskel.h"
#include "qelmodules/qelqintar.h"

// The halation rejection module, bound at load time.
extern "C" qel::HRESULT CreateHalationRejectionServiceInstance(QELQINTAR::IHalationRejectionService** service,
                                                               const wchar_t* clientName,
                                                               const wchar_t* settingFilePath);

namespace {

constexpr long kDevelopMax = CImageProcesserQZ640::kDevelopLUTSize - 1;
constexpr unsigned short kSwitchCount = 14;
constexpr long kDevelopUserBlock[4] = {4, 0, 1, 2};  // channel 0 (all), 1 R, 2 G, 3 B

imageprocesserluts::Curve DevelopCurve(tagCAM_IP_CONTRAST_MODE mode) {
  using imageprocesserluts::Curve;
  switch (mode) {
    case kCAM_IP_CONTRAST_MODE_LOW: return Curve::QZ640Low;
    case kCAM_IP_CONTRAST_MODE_HIGH: return Curve::QZ640High;
    case kCAM_IP_CONTRAST_MODE_LINEAR: return Curve::QZ640Linear;
    default: return Curve::QZ640Normal;
  }
}

// (No dynamic-type check on the release: see WriteHalationCoefficients.)
template <class T>
struct Released {
  T* object = nullptr;
  __attribute__((no_sanitize("vptr"))) ~Released() {
    if (object) object->Release();
  }
};

}  // namespace

CImageProcesserQZ640::CImageProcesserQZ640(void** parts) : CImageProcesserQZ630(parts) {
  SENCOR_COVER();
  m_psDevelopDefaultLUT14.reset(new (std::nothrow) short[4 * kDevelopLUTSize]);
  m_psDevelopUserLUT14.reset(new (std::nothrow) short[5 * kDevelopLUTSize]);
  m_psDevelopLUT14.reset(new (std::nothrow) short[4 * kDevelopLUTSize]);
  if (!m_psDevelopDefaultLUT14 || !m_psDevelopUserLUT14 || !m_psDevelopLUT14) {
    m_psDevelopDefaultLUT14.reset();
    m_psDevelopUserLUT14.reset();
    m_psDevelopLUT14.reset();
    m_kLastError = kCAM_API_LIB_INITIALIZE_ERROR;
    m_kDetailError = static_cast<tagCAM_ERROR>(1005);
    return;
  }
  for (long i = 0; i < kDevelopLUTSize; ++i) {
    for (long b = 0; b < 4; ++b) {
      Develop(m_psDevelopDefaultLUT14.get(), b)[i] = static_cast<short>(i);
      Develop(m_psDevelopLUT14.get(), b)[i] = static_cast<short>(i);
    }
    for (long b = 0; b < 5; ++b) Develop(m_psDevelopUserLUT14.get(), b)[i] = static_cast<short>(i);
  }
}

CImageProcesserQZ640::~CImageProcesserQZ640() = default;

// ---- codes --------------------------------------------------------------------------------------

int CImageProcesserQZ640::IsOutsideIPColorParam(tagCAM_IP_COLOR_MODE mode) const {
  return mode == 0 || mode == 1 || mode == 5 ? 0 : 1;
}

unsigned short CImageProcesserQZ640::GetIPColorValueFW(tagCAM_IP_COLOR_MODE mode) {
  switch (static_cast<int>(mode)) {
    case 1: return 1;
    case 2: return 6;
    case 5: return 5;
    case 16: return 7;
    default: return 0;
  }
}

int CImageProcesserQZ640::GetIPColorValue(unsigned short code, tagCAM_IP_COLOR_MODE* mode) const {
  if (!mode) return 0;
  static constexpr int kModes[8] = {0, 1, -1, -1, -1, 5, 2, 16};
  if (code >= 8 || kModes[code] < 0) return 0;
  *mode = static_cast<tagCAM_IP_COLOR_MODE>(kModes[code]);
  return 1;
}

int CImageProcesserQZ640::IsSIAColorDevelopOverridden() const {
  return m_kSIACCDImageType != 0 || m_lSIABytesAChannel == 2 ? 1 : 0;
}

int CImageProcesserQZ640::CheckColorModeLVAndSIA(unsigned short live, unsigned short still) const {
  return IsSIAColorDevelopOverridden() || live == still ? 1 : 0;
}

int CImageProcesserQZ640::IsOutsizeIPSharpnessParam(tagCAM_IP_SHARPNESS sharpness) const {
  return sharpness == 0 || sharpness == 1 || sharpness == 2 || sharpness == 5 || sharpness == 6 ? 0 : 1;
}

unsigned short CImageProcesserQZ640::GetIPSharpnessValueFW(tagCAM_IP_SHARPNESS sharpness) const {
  switch (static_cast<int>(sharpness)) {
    case 0: return 0;
    case 2: return 2;
    case 5: return 3;
    case 6: return 4;
    default: return 1;
  }
}

unsigned short CImageProcesserQZ640::GetSIAColorDevelopValue(tagCAM_IP_COLOR_MODE mode, long bytes,
                                                             tagCAM_SIA_CCD_IMAGE_TYPE type,
                                                             tagCAM_SIA_SHIFT_MODE shift) {
  if (shift == 7 || shift == 8) return 7;
  if (shift == 1 || type != 0 || bytes == 2) return 6;
  return GetIPColorValueFW(mode);
}

int CImageProcesserQZ640::GetDefaultAsymmetry() { return 10; }
int CImageProcesserQZ640::GetDefaultSaturation() { return 64; }
int CImageProcesserQZ640::GetDefaultStrength() { return 30; }

// ---- switches and still-develop code -------------------------------------------------------------

int CImageProcesserQZ640::SetIPSwitch(unsigned short index, unsigned short value) {
  SENCOR_COVER();
  if (!m_pBoard || index >= kSwitchCount) return 0;
  return SetIPSWToFW(&value, 2, index);
}

int CImageProcesserQZ640::GetIPSwitch(unsigned short index, unsigned short* value) {
  SENCOR_COVER();
  if (!m_pBoard || !value) return 0;
  unsigned short words[kSwitchCount] = {};
  long bytes = sizeof words;
  if (!GetIPSWToFW(words, &bytes)) return 0;
  if (index >= kSwitchCount) return 0;
  *value = words[index];
  return 1;
}

bool CImageProcesserQZ640::WriteSIAColorDevelop(tagCAM_IP_COLOR_MODE mode, long bytes, tagCAM_SIA_CCD_IMAGE_TYPE type,
                                                tagCAM_SIA_SHIFT_MODE shift) {
  unsigned short code = GetSIAColorDevelopValue(mode, bytes, type, shift);
  return SetSIAColorDevelopToFW(&code, 2) != 0;
}

int CImageProcesserQZ640::SetSIABytesAChannel(int flag, long bytes) {
  SENCOR_COVER();
  if (RefuseFlag(flag)) return 0;
  if (bytes != 1 && bytes != 2) {
    SetError(kCAM_SIA_INVALID_BYTES_A_CHANNEL);
    return 0;
  }
  if (!WriteSIAColorDevelop(m_kColorMode, bytes, m_kSIACCDImageType, m_kSIAShiftMode)) return 0;
  m_lSIABytesAChannel = bytes;
  return 1;
}

int CImageProcesserQZ640::SetSIACCDImageType(int flag, tagCAM_SIA_CCD_IMAGE_TYPE type) {
  SENCOR_COVER();
  if (RefuseFlag(flag)) return 0;
  if (type < 0 || type >= 5) {
    SetError(static_cast<tagCAM_ERROR>(93));
    return 0;
  }
  if (!WriteSIAColorDevelop(m_kColorMode, m_lSIABytesAChannel, type, m_kSIAShiftMode)) return 0;
  m_kSIACCDImageType = type;
  return 1;
}

int CImageProcesserQZ640::SetSIAShiftMode(int flag, tagCAM_SIA_SHIFT_MODE mode) {
  SENCOR_COVER();
  if (RefuseFlag(flag)) return 0;
  if (!WriteSIAColorDevelop(m_kColorMode, m_lSIABytesAChannel, m_kSIACCDImageType, mode)) return 0;
  m_kSIAShiftMode = mode;
  return 1;
}

int CImageProcesserQZ640::SetPixelDefectsMode(int flag, tagCAM_IP_PIXEC_DEFECTS_MODE mode) {
  SENCOR_COVER();
  if (RefuseFlag(flag)) return 0;
  if (mode != 0 && mode != 1) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  return SetIPSwitch(kSwitchPixelDefects, static_cast<unsigned short>(mode));
}

int CImageProcesserQZ640::GetPixelDefectsMode(int flag, tagCAM_IP_PIXEC_DEFECTS_MODE* mode) {
  SENCOR_COVER();
  if (RefuseRequest(flag, mode)) return 0;
  unsigned short value = 0;
  if (!GetIPSwitch(kSwitchPixelDefects, &value) || value > 1) return 0;
  *mode = static_cast<tagCAM_IP_PIXEC_DEFECTS_MODE>(value);
  return 1;
}

int CImageProcesserQZ640::SetDevNoiseReductionMode(int flag, tagCAM_IP_DEV_NR_MODE mode) {
  SENCOR_COVER();
  if (RefuseFlag(flag)) return 0;
  if (mode < 0 || mode >= 4) {
    SetError(kCAM_IP_INVALID_NOISE_REDUCTION);
    return 0;
  }
  if (!m_pBoard) return 1;
  if (!SetIPSwitch(kSwitchDevNR, mode != 0 ? 1 : 0)) return 0;
  if (mode != 0) {
    unsigned short code = static_cast<unsigned short>(mode - 1);
    if (!WriteParamChecked(kPrmDevNoiseReduction, &code, 2)) return 0;
  }
  m_kDevNRMode = mode;
  return 1;
}

int CImageProcesserQZ640::GetDevNoiseReductionMode(int flag, tagCAM_IP_DEV_NR_MODE* mode) {
  SENCOR_COVER();
  if (RefuseRequest(flag, mode)) return 0;
  *mode = m_kDevNRMode;
  return 1;
}

// ---- orientation, colour, colour space, contrast -------------------------------------------------

int CImageProcesserQZ640::SetOrientation(int flag, tagCAM_IP_ORIENTATION orientation, long) {
  SENCOR_COVER();
  if (RefuseFlag(flag)) return 0;
  if (orientation < 0 || orientation > 3) {
    SetError(kCAM_IP_INVALID_ORIENTATION);
    return 0;
  }
  // The head does not turn these frames; the SDK's copy does.
  m_kOrientation = orientation;
  if (m_pCoordinatesConverter) m_pCoordinatesConverter->SetLVOrientation(orientation);
  return 1;
}

int CImageProcesserQZ640::SetColor(int flag, tagCAM_IP_COLOR_MODE mode) {
  SENCOR_COVER();
  if (RefuseFlag(flag)) return 0;
  if (IsOutsideIPColorParam(mode)) {
    SetError(kCAM_IP_INVALID_COLOR_MODE);
    return 0;
  }
  if (m_pBoard) {
    unsigned short code = GetIPColorValueFW(mode);
    if (!WriteParamChecked(kPrmColorLive, &code, 2)) return 0;
    if (!WriteSIAColorDevelop(mode, m_lSIABytesAChannel, m_kSIACCDImageType, m_kSIAShiftMode)) return 0;
  }
  m_kColorMode = mode;
  return 1;
}

int CImageProcesserQZ640::SetColorSpace(tagCAM_IP_COLOR_SPACE_MODE mode) {
  SENCOR_COVER();
  if (mode < 0 || mode > 2) {
    SetError(static_cast<tagCAM_ERROR>(158));
    return 0;
  }
  if (mode == m_kColorSpace) return 1;
  if (m_pBoard) {
    unsigned short word = mode == 0 ? 0 : 1;
    if (!WriteParamChecked(kPrmColorSpace, &word, 2)) return 0;
  }
  m_kColorSpace = mode;
  return 1;
}

int CImageProcesserQZ640::GetColorSpace(tagCAM_IP_COLOR_SPACE_MODE* mode) {
  SENCOR_COVER();
  if (!mode) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  *mode = m_kColorSpace;
  return 1;
}

int CImageProcesserQZ640::SetContrastMode(int flag, tagCAM_IP_CONTRAST_MODE mode) {
  if (!CImageProcesserQZ630::SetContrastMode(flag, mode)) return 0;
  m_kContrastMode = mode;
  return 1;
}

int CImageProcesserQZ640::GetContrastMode(int flag, tagCAM_IP_CONTRAST_MODE* mode) {
  SENCOR_COVER();
  if (RefuseRequest(flag, mode)) return 0;
  *mode = m_kContrastMode;
  return 1;
}

// ---- 14-bit development tables -------------------------------------------------------------------

void CImageProcesserQZ640::GetDefaultLUTFileName(tagCAM_IP_CONTRAST_MODE mode, char* buffer,
                                                 unsigned long size) const {
  if (!buffer || size == 0) return;
  const CFilePath module(g_hModule);
  const char* folder = module.GetDirectory();
  const char* title = mode == kCAM_IP_CONTRAST_MODE_LOW      ? "DefaultLutLow640.dat"
                      : mode == kCAM_IP_CONTRAST_MODE_HIGH   ? "DefaultLutHigh640.dat"
                      : mode == kCAM_IP_CONTRAST_MODE_LINEAR ? "DefaultLutLinear640.dat"
                                                             : "DefaultLut640.dat";
  std::snprintf(buffer, size, "%s%s", folder ? folder : "", title);
}

void CImageProcesserQZ640::GetInternalLUT(tagCAM_IP_CONTRAST_MODE kMode, int index, long* r, long* g, long* b,
                                          long* bayer) const {
  if (!r || !g || !b || !bayer) return;
  *r = *g = *b = imageprocesserluts::CurveEntry(DevelopCurve(kMode), 4L * index) >> 2;
  *bayer = imageprocesserluts::CurveEntry(imageprocesserluts::Curve::QZ640Bayer, 4L * index) >> 2;
}

int CImageProcesserQZ640::ReadDefaultLUTFile(tagCAM_IP_CONTRAST_MODE mode) {
  SENCOR_COVER();
  if (!TablesReady()) return 0;
  if (!m_psDevelopDefaultLUT14) {
    SetError(kCAM_API_LIB_INITIALIZE_ERROR);
    m_kDetailError = static_cast<tagCAM_ERROR>(1005);
    return 0;
  }
  GetDefaultLUTFileName(mode, m_szDefaultLUTFileName, kDefaultLUTFileNameSize);
  short* d14 = m_psDevelopDefaultLUT14.get();
  const long n = m_params.lHWLUTSize;
  bool valid = false;
  // Only a regular file: a FIFO in its place must not stall the camera's creation.
  if (FILE* file = platform::openRegularFile(m_szDefaultLUTFileName)) {
    valid = true;
    char line[128];
    for (long k = 0; k < kDevelopLUTSize && std::fgets(line, sizeof line, file); ++k) {
      long index = -1, v[4] = {};
      bool ok = std::sscanf(line, "%ld %ld %ld %ld %ld", &index, &v[0], &v[1], &v[2], &v[3]) == 5 && index >= 0 &&
                index <= kDevelopMax;
      for (long value : v) ok = ok && value >= 0 && value <= kDevelopMax;
      if (!ok) {
        valid = false;
        break;
      }
      for (long blk = 0; blk < 4; ++blk) Develop(d14, blk)[k] = static_cast<short>(v[blk]);
      if (index % 4 == 0)
        for (long blk = 0; blk < 4; ++blk) LUTxel(m_psDefaultLUT, index / 4, blk) = static_cast<short>(v[blk] >> 2);
    }
    std::fclose(file);
  }
  if (!valid) {
    SENCOR_COVER();
    for (long i = 0; i < n; ++i) {
      long v[4] = {};
      GetInternalLUT(mode, static_cast<int>(i), &v[0], &v[1], &v[2], &v[3]);
      for (long blk = 0; blk < 4; ++blk) LUTxel(m_psDefaultLUT, i, blk) = static_cast<short>(v[blk]);
    }
    for (long i = 0; i < kDevelopLUTSize; ++i) {
      const auto rgb = static_cast<short>(imageprocesserluts::CurveEntry(DevelopCurve(mode), i));
      for (long blk = 0; blk < 3; ++blk) Develop(d14, blk)[i] = rgb;
      Develop(d14, 3)[i] = static_cast<short>(imageprocesserluts::CurveEntry(imageprocesserluts::Curve::QZ640Bayer, i));
    }
  }
  for (long r = 0; r < 4; ++r)
    std::memcpy(m_psDefaultLUTWork + r * m_params.lDefaultLUTSize, m_psDefaultLUT + r * n, n * sizeof(short));
  std::memcpy(m_psDevelopLUT14.get(), d14, 4 * kDevelopLUTSize * sizeof(short));
  return 1;
}

void CImageProcesserQZ640::CalcDevelopLUT(const tagCAM_IP_LEVEL_ADJUST_EX& level) {
  if (!m_psDevelopUserLUT14) return;
  const double a = level.InShadow * kDevelopMax / 4095, b = level.InHilight * kDevelopMax / 4095;
  const double c = level.OutShadow * kDevelopMax / 1023, d = level.OutHilight * kDevelopMax / 1023;
  const long block = kDevelopUserBlock[level.ch & 3];
  short* user = Develop(m_psDevelopUserLUT14.get(), block);
  for (long i = 0; i < kDevelopLUTSize; ++i) {
    const double t = std::clamp((static_cast<double>(i) - a) / (b - a), 0.0, 1.0);
    user[i] = static_cast<short>(static_cast<long>(std::pow(t, level.Gamma) * (d - c) + c));
  }
  short* dv = m_psDevelopDefaultLUT14.get();
  short* uv = m_psDevelopUserLUT14.get();
  short* lv = m_psDevelopLUT14.get();
  auto compose = [&](long out, long curve) {
    for (long i = 0; i < kDevelopLUTSize; ++i)
      Develop(lv, out)[i] = Develop(uv, 4)[Develop(uv, curve)[Develop(dv, out)[i]]];
  };
  if (block == 4) {
    for (long j = 0; j < 3; ++j) compose(j, j);
    compose(3, 1);
  } else {
    compose(block, block);
    if (block == 1) compose(3, 1);
  }
}

int CImageProcesserQZ640::SetLuminanceLevel(int flag, const tagCAM_IP_LEVEL_ADJUST_EX* level) {
  if (!CImageProcesserQZ630::SetLuminanceLevel(flag, level)) return 0;
  CalcDevelopLUT(*level);
  return 1;
}

short* CImageProcesserQZ640::GetSWDevelopLUT(int channel) {
  if (!m_psDevelopLUT14 || channel < 0 || channel > 2) return nullptr;
  return Develop(m_psDevelopLUT14.get(), channel);
}

short* CImageProcesserQZ640::GetSWDevelopEdgeLUT() {
  return m_psDevelopLUT14 ? Develop(m_psDevelopLUT14.get(), 3) : nullptr;
}

// ---- anti-halation -------------------------------------------------------------------------------

// The module's interfaces keep default visibility for its own callers; the
// dynamic-type check would pull their type information into this library's
// exports, so it stays off here.
__attribute__((no_sanitize("vptr"))) bool CImageProcesserQZ640::WriteHalationCoefficients(long asymmetry) {
  if (m_bNewAsymmetryCmd == 1) {
    unsigned short level = static_cast<unsigned short>(asymmetry / 10);
    return WriteIndexedChecked(kPrmHalationStrength, &level, 2, 1);
  }
  QELQINTAR::AsymmetryTable table{};
  {
    Released<QELQINTAR::IHalationRejectionService> service;
    Released<QELQINTAR::IHalationRejectionCmd> command;
    void* made = nullptr;
    if (CreateHalationRejectionServiceInstance(&service.object, nullptr, nullptr) != 0 || !service.object ||
        service.object->CreateCmdInstance(QELQINTAR::IID_IHalationRejectionCmd, &made) != 0 || !made) {
      SetError(static_cast<tagCAM_ERROR>(169));
      return false;
    }
    command.object = static_cast<QELQINTAR::IHalationRejectionCmd*>(made);
    if (command.object->GetAsymmetryTable10(static_cast<int32_t>(asymmetry), &table) != 0) {
      SetError(static_cast<tagCAM_ERROR>(169));
      return false;
    }
  }
  auto write = [&](unsigned short* words, long bytes, unsigned short index) {
    return WriteIndexedChecked(kPrmHalationCoefficients, words, bytes, index);
  };
  for (unsigned short k = 0; k < 15; ++k) {
    unsigned short word = static_cast<unsigned short>(table.in[k]);
    if (!write(&word, 2, k)) return false;
  }
  for (unsigned short k = 0; k < 15; ++k) {
    unsigned short words[2] = {static_cast<unsigned short>(table.slope[k] & 0xFFFF),
                               static_cast<unsigned short>((table.slope[k] >> 16) & 0x3F)};
    if (!write(words, 4, static_cast<unsigned short>(15 + 2 * k))) return false;
  }
  for (unsigned short k = 0; k < 15; ++k) {
    unsigned short word = static_cast<unsigned short>(table.out[k]);
    if (!write(&word, 2, static_cast<unsigned short>(45 + k))) return false;
  }
  return true;
}

int CImageProcesserQZ640::SetAntiHalationMode(int flag, tagCAM_IP_ANTI_HALATION_MODE mode, long asymmetry,
                                              long saturation, long strength) {
  SENCOR_COVER();
  if (RefuseFlag(flag)) return 0;
  if (g_OutputLog == 1)
    OutputDebugLogFormatA("CImageProcesserQZ640::SetAntiHalationMode Mode:%d Asymmetry:%d Saturation:%d Strength:%d\n",
                          static_cast<int>(mode), static_cast<int>(asymmetry), static_cast<int>(saturation),
                          static_cast<int>(strength));
  if (mode < 0 || mode >= 2) {
    SetError(static_cast<tagCAM_ERROR>(166));
    return 0;
  }
  if (!SetIPSwitch(kSwitchHalation, mode == 1 ? 1 : 0)) return 0;
  m_kAntiHalationMode = mode;
  if (mode == 0) return 1;
  if (asymmetry == -1) asymmetry = GetDefaultAsymmetry();
  if (asymmetry < 0 || asymmetry > 100 || asymmetry % 10 != 0) {
    SetError(static_cast<tagCAM_ERROR>(169));
    return 0;
  }
  if (asymmetry != m_lAsymmetry && m_pBoard && !WriteHalationCoefficients(asymmetry)) return 0;
  if (saturation == -1) saturation = GetDefaultSaturation();
  if (static_cast<unsigned long>(saturation) > 255) {
    SetError(static_cast<tagCAM_ERROR>(167));
    return 0;
  }
  if (saturation != m_lSaturation && m_pBoard) {
    unsigned short word = static_cast<unsigned short>(saturation);
    if (!WriteParamChecked(kPrmHalationSaturation, &word, 2)) return 0;
  }
  if (strength == -1) strength = GetDefaultStrength();
  if (static_cast<unsigned long>(strength) > 255) {
    SetError(static_cast<tagCAM_ERROR>(168));
    return 0;
  }
  if (strength != m_lStrength && m_pBoard) {
    unsigned short word = static_cast<unsigned short>(strength);
    if (!WriteParamChecked(kPrmHalationStrength, &word, 2)) return 0;
  }
  m_lAsymmetry = asymmetry;
  m_lSaturation = saturation;
  m_lStrength = strength;
  return 1;
}

int CImageProcesserQZ640::GetAntiHalationMode(int flag, tagCAM_IP_ANTI_HALATION_MODE* mode, long* asymmetry,
                                              long* saturation, long* strength) {
  SENCOR_COVER();
  if (RefuseFlag(flag)) return 0;
  if (mode) *mode = m_kAntiHalationMode;
  if (asymmetry) *asymmetry = m_lAsymmetry == -1 ? GetDefaultAsymmetry() : m_lAsymmetry;
  if (saturation) *saturation = m_lSaturation == -1 ? GetDefaultSaturation() : m_lSaturation;
  if (strength) *strength = m_lStrength == -1 ? GetDefaultStrength() : m_lStrength;
  return 1;
}

int CImageProcesserQZ640::GetAntiHalationMode2(int flag, CAM_IP_NOISE_SUPPRESSION_INFO* info, void* data,
                                               unsigned long size, long level) {
  SENCOR_COVER();
  if (RefuseFlag(flag)) return 0;
  if (!info || !data || size == 0) return 1;
  tagCAM_IP_CONTRAST_MODE contrast = kCAM_IP_CONTRAST_MODE_LOW;
  const uint16_t code = GetContrastMode(1, &contrast) && contrast >= 1 && contrast <= 3 ? contrast : 0;
  Released<QELDUNMO::INoiseSuppressionObject> object;
  Released<QELDUNMO::INoiseSuppressionCmd> command;
  Released<QELDUNMO::INoiseSuppressionResult> results[3];
  void* made = nullptr;
  qel::Guid iid{};
  const QELDUNMO::NoiseSuppressionParam param{static_cast<uint16_t>(level), code};
  bool ok = QelDunmo_CreateNoiseSuppressionObject(&made, data, size) == qel::S_OK && made;
  if (ok) object.object = static_cast<QELDUNMO::INoiseSuppressionObject*>(made);
  ok = ok && object.object->GetCommandId(&iid) == qel::S_OK &&
       object.object->CreateCommand(iid, &made) == qel::S_OK && made;
  if (ok) command.object = static_cast<QELDUNMO::INoiseSuppressionCmd*>(made);
  ok = ok && command.object->SetParam(&param) == qel::S_OK && command.object->Execute() == qel::S_OK &&
       command.object->GetResults(&results[0].object, &results[1].object, &results[2].object) == qel::S_OK;
  for (auto& result : results) ok = ok && result.object && result.object->GetCount() >= 8 && result.object->GetData();
  if (!ok) {
    SetError(kCAM_API_INTERNAL_ERROR);
    return 0;
  }
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 8; ++i) info->values[8 * k + i] = results[k].object->GetData()[i];
  return 1;
}

bool CImageProcesserQZ640::Adjust8ColorWords(unsigned short words[24], unsigned short red, unsigned short green,
                                             unsigned short blue, unsigned long phy) {
  Released<QELISKEL::I8ColorAdjustService> service;
  Released<qel::IQelBuffer> groups[3], adjusted[3];
  bool ok = Create8ColorAdjustServiceInstance(&service.object, nullptr, nullptr) == qel::S_OK && service.object;
  for (int k = 0; k < 3 && ok; ++k) {
    void* made = nullptr;
    ok = QelPixbase_CreateObject(qel::CLSID_QelLongBuffer, &made) == qel::S_OK && made;
    if (!ok) break;
    groups[k].object = static_cast<qel::IQelBuffer*>(made);
    ok = groups[k].object->Allocate(8) == qel::S_OK && groups[k].object->GetCount() >= 8;
    if (!ok) break;
    auto* values = static_cast<int32_t*>(groups[k].object->GetData());
    // The first two groups are signed, the third is not.
    for (int i = 0; i < 8; ++i)
      values[i] = k < 2 ? static_cast<int16_t>(words[8 * k + i]) : static_cast<int32_t>(words[8 * k + i]);
  }
  int32_t adjustment = 0;
  ok = ok &&
       service.object->CalcAdjustment(&adjustment, red, green, blue, groups[0].object, groups[2].object) == qel::S_OK &&
       service.object->CalcCoefficients(&adjusted[0].object, &adjusted[1].object, &adjusted[2].object,
                                        groups[0].object, groups[1].object, groups[2].object, adjustment,
                                        static_cast<uint32_t>(phy)) == qel::S_OK;
  for (auto& group : adjusted) ok = ok && group.object && group.object->GetCount() >= 8 && group.object->GetData();
  if (!ok) {
    SetError(static_cast<tagCAM_ERROR>(170));
    return false;
  }
  static constexpr unsigned short kMasks[3] = {0xFF, 0xFF, 0x1FF};
  for (int k = 0; k < 3; ++k) {
    const auto* values = static_cast<const int32_t*>(adjusted[k].object->GetData());
    for (int i = 0; i < 8; ++i) words[8 * k + i] = static_cast<unsigned short>(values[i] & kMasks[k]);
  }
  return true;
}

int CImageProcesserQZ640::Set8ColorAdjustmentMode(int flag, tagCAM_IP_8COLOR_ADJUSTMENT_MODE mode,
                                                  unsigned short red, unsigned short green, unsigned short blue,
                                                  unsigned long phy) {
  SENCOR_COVER();
  if (RefuseFlag(flag)) return 0;
  if (mode < 0 || mode > 2) {
    SetError(static_cast<tagCAM_ERROR>(170));
    return 0;
  }
  if (mode == 2 && m_pBoard) {
    unsigned short words[24] = {};
    if (!ReadParamChecked(kPrm8ColorRead, words, sizeof words)) return 0;
    if (!Adjust8ColorWords(words, red, green, blue, phy)) return 0;
    if (!WriteParamChecked(kPrm8ColorWrite, words, sizeof words)) return 0;
  }
  return SetIPSwitch(kSwitch8Color, static_cast<unsigned short>(mode));
}

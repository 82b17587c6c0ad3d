// CImageProcesserQZ: the two chains of look-up tables. The hardware chain
// builds the per-channel table the camera applies; the software chain builds
// the 8-, 10- and 12-bit tables the SDK applies to frames itself. Both compose
// the default (contrast) curve with the level curves.
#include <algorithm>
#include <cmath>
#include <new>

#include "framegrabber/imageinfo.h"
#include "processing/imageprocesserqz.h"
#include "processing/lookuphistogram.h"
#include "entry/sdkframe.h"

namespace {

constexpr int kSoftwareUserBlock[4] = {3, 0, 1, 2};  // channel 0 (all), 1 R, 2 G, 3 B

// Element counts of the tables are the models' constants; anything outside a
// sane size counts as an allocation failure.
template <class T>
T* Allocate(long rows, long columns) {
  if (rows <= 0 || columns <= 0 || rows > 64 || columns > (1L << 20)) return nullptr;
  return new (std::nothrow) T[static_cast<size_t>(rows * columns)];
}

template <class T>
void Free(T*& table) {
  delete[] table;
  table = nullptr;
}

// Level curve of a record into entries 0..count-1 (the same arithmetic for
// both chains).
void LevelCurve(const tagCAM_IP_LEVEL_ADJUST_EX& level, long shift, short* out, long count) {
  const double a = level.InShadow, b = level.InHilight, gamma = level.Gamma;
  const long low = static_cast<long>(level.OutShadow) << shift;
  const double span = static_cast<double>((1L << shift) - 1 - low + (static_cast<long>(level.OutHilight) << shift));
  for (long i = 0; i < count; ++i) {
    double t = (static_cast<double>(i) - a + 1) / (b - a + 1);
    t = std::clamp(t, 0.0, 1.0);
    out[i] = static_cast<short>(static_cast<long>(std::pow(t, gamma) * span + static_cast<double>(low)));
  }
}

}  // namespace

int CImageProcesserQZ::CreateSWLUT() {
  const ImageProcesserParams& p = m_params;
  m_psLinearLUT = Allocate<short>(p.lLinearLUTRows, p.lLinearLUTSize);
  m_psEXPGainLUT = Allocate<short>(p.lEXPGainLUTRows, p.lEXPGainLUTSize);
  m_psDefaultLUTWork = Allocate<short>(p.lDefaultLUTRows, p.lDefaultLUTSize);
  // Rows of the user table are N apart whatever its own size.
  m_psSWUserLUT = p.lSWUserLUTSize <= p.lHWLUTSize ? Allocate<short>(p.lSWUserLUTRows, p.lHWLUTSize) : nullptr;
  m_pbySWLUT8 = Allocate<unsigned char>(p.lSWLUTChannels, p.lSWLUT8Size);
  m_psSWLUT10 = Allocate<unsigned short>(p.lSWLUTChannels, p.lSWLUT10Size);
  m_psSWLUT12 = Allocate<unsigned short>(p.lSWLUTChannels, kSWLUT12Size);
  const bool shaped = p.lSWUserLUTRows >= 4 && p.lSWLUTChannels >= 3 && p.lDefaultLUTRows >= 3 &&
                      p.lDefaultLUTSize >= p.lHWLUTSize && p.lEXPGainLUTSize >= p.lHWLUTSize &&
                      p.lEXPGainMax < p.lHWLUTSize && p.lDefaultLUTMax < p.lHWLUTSize;
  if (!shaped || !m_psLinearLUT || !m_psEXPGainLUT || !m_psDefaultLUTWork || !m_psSWUserLUT || !m_pbySWLUT8 ||
      !m_psSWLUT10 || !m_psSWLUT12) {
    DeleteSWLUT();
    SetError(kCAM_API_LIB_INITIALIZE_ERROR);
    m_kDetailError = static_cast<tagCAM_ERROR>(1005);
    return 0;
  }
  return 1;
}

void CImageProcesserQZ::DeleteSWLUT() {
  Free(m_psLinearLUT);
  Free(m_psEXPGainLUT);
  Free(m_psDefaultLUTWork);
  Free(m_psSWUserLUT);
  Free(m_pbySWLUT8);
  Free(m_psSWLUT10);
  Free(m_psSWLUT12);
}

void CImageProcesserQZ::DeleteHWLUT() {
  Free(m_psDefaultLUT);
  Free(m_psHWUserLUT);
  Free(m_psHWLUT);
}

void CImageProcesserQZ::InitializeSWLinearLUT(long offset) {
  for (long i = 0; i < m_params.lLinearLUTSize; ++i)
    m_psLinearLUT[i] = static_cast<short>(std::max(0L, (i >> m_params.lOutputShift) - offset));
}

void CImageProcesserQZ::InitializeSWLUT() {
  const ImageProcesserParams& p = m_params;
  InitializeSWLinearLUT(0);
  for (long i = 0; i < p.lEXPGainLUTSize; ++i) m_psEXPGainLUT[i] = static_cast<short>(i);
  // Until a default table is read the work copy is the identity too.
  for (long r = 0; r < p.lDefaultLUTRows; ++r)
    for (long j = 0; j < p.lDefaultLUTSize; ++j) m_psDefaultLUTWork[r * p.lDefaultLUTSize + j] = static_cast<short>(j);
  for (long r = 0; r < p.lSWUserLUTRows; ++r)
    for (long j = 0; j < p.lSWUserLUTSize; ++j) m_psSWUserLUT[r * p.lHWLUTSize + j] = static_cast<short>(j);
  for (long c = 0; c < p.lSWLUTChannels; ++c) {
    for (long j = 0; j < p.lSWLUT8Size; ++j) m_pbySWLUT8[c * p.lSWLUT8Size + j] = static_cast<unsigned char>(j);
    for (long j = 0; j < p.lSWLUT10Size; ++j) m_psSWLUT10[c * p.lSWLUT10Size + j] = static_cast<unsigned short>(j);
    for (long j = 0; j < kSWLUT12Size; ++j) m_psSWLUT12[c * kSWLUT12Size + j] = static_cast<unsigned short>(j);
  }
}

int CImageProcesserQZ::CalcHWUserLUT(const tagCAM_IP_LEVEL_ADJUST_EX* level, int* block) {
  const HWPARAM* entry = FindKey(ms_aColorChannel, static_cast<uint32_t>(level->ch), 4);
  *block = entry ? entry->value : 4;
  LevelCurve(*level, m_params.lOutputShift, &LUTxel(m_psHWUserLUT, 0, *block), m_params.lHWLUTSize);
  return 1;
}

int CImageProcesserQZ::CalcSWUserLUT(const tagCAM_IP_LEVEL_ADJUST_EX* level, int* block) {
  *block = kSoftwareUserBlock[level->ch & 3];
  LevelCurve(*level, m_params.lOutputShift, m_psSWUserLUT + *block * m_params.lHWLUTSize, m_params.lSWUserLUTSize);
  return 1;
}

int CImageProcesserQZ::CalcSWLUT(long channel, long lHighLightRange) {
  if (m_kColorMode == 2 || m_kColorMode == 3) {
    InitializeSWLUTforRAW(m_lOBCorrection);
    return 1;
  }
  const ImageProcesserParams& p = m_params;
  const long n = p.lHWLUTSize, size = lHighLightRange;
  const long e = p.lSWLUT10Size == 1024 ? 2 : 0;
  if (channel < 0 || channel > 3) return 1;
  const long first = channel == 3 ? 0 : channel, last = channel == 3 ? 2 : channel;
  const long o = m_asLUTOffset[0] + m_lOBCorrection;
  const short* user = m_psSWUserLUT;
  for (long j = first; j <= last; ++j) {
    for (long i = 0; i < size; ++i) {
      const long g = m_psEXPGainLUT[(i * n) / size];
      const long v = user[3 * n + user[j * n + m_psDefaultLUTWork[j * p.lDefaultLUTSize + g]]];
      if (size == p.lSWLUT8Size) {
        const long value = (o >> 4) + static_cast<unsigned char>((v * size) / n);
        m_pbySWLUT8[j * size + i] = static_cast<unsigned char>(value < 1 ? 0 : std::min(value, 255L));
      } else if (size == p.lSWLUT10Size) {
        const long value = (o >> e) + (v * size) / n;
        m_psSWLUT10[j * size + i] = static_cast<unsigned short>(std::clamp(value, 0L, 1023L));
      } else if (size == kSWLUT12Size) {
        const long value = (v * size) / n + o;
        m_psSWLUT12[j * size + i] = static_cast<unsigned short>(std::clamp(value, 0L, 4095L));
      } else {
        return 1;
      }
    }
  }
  return 1;
}

tagMALRESULT CImageProcesserQZ::SendHardwareLut(int block, int shift) {
  const long n = m_params.lHWLUTSize;
  short* d = m_psDefaultLUT;
  short* u = m_psHWUserLUT;
  auto build = [&](int channel) {
    // The Bayer channel runs its default curve through the G level curve.
    const long curve = channel == 3 ? 1 : channel;
    for (long i = 0; i < n; ++i)
      LUTxel(m_psHWLUT, i, channel) =
          static_cast<short>(LUTxelRGB(u, LUTxel(u, LUTxel(d, i, channel), curve)) >> shift);
  };
  auto send = [&](int channel) {
    return WriteParam(kPrmLutR + channel, reinterpret_cast<unsigned short*>(&LUTxel(m_psHWLUT, 0, channel)), 2 * n);
  };
  if (block < 0) return MAL_OK;
  if (block <= 2) {
    build(block);
    if (block == 1) build(3);
    if (!m_pBoard) return MAL_OK;
    if (tagMALRESULT r = send(block); r != MAL_OK) return r;
    return block == 1 ? send(3) : MAL_OK;
  }
  for (int c = 0; c < 4; ++c) build(c);
  if (!m_pBoard) return MAL_OK;
  for (int c : {0, 1, 3, 2})
    if (tagMALRESULT r = send(c); r != MAL_OK) return r;
  return MAL_OK;
}

tagMALRESULT CImageProcesserQZ::SetLinerLUTToHW() {
  short* blocks[4] = {m_psLinearLUT, m_psLinearLUT, m_psLinearLUT, nullptr};
  return SetLut(1, blocks) ? MAL_OK : MAL_ERR_FAILED;
}

int CImageProcesserQZ::SetLuminanceLevel(int flag, const tagCAM_IP_LEVEL_ADJUST_EX* level) {
  SENCOR_COVER();
  if (RefuseRequest(flag, level)) return 0;
  const ImageProcesserParams& p = m_params;
  auto within = [](long v, long low, long high) { return v >= low && v <= high; };
  const bool valid = within(level->ch, 0, 3) && within(level->InShadow, p.lInputMin, p.lInputMax) &&
                     within(level->InHilight, p.lInputMin, p.lInputMax) && level->Gamma >= p.dGammaMin &&
                     level->Gamma <= p.dGammaMax && within(level->OutShadow, p.lOutputMin, p.lOutputMax) &&
                     within(level->OutHilight, p.lOutputMin, p.lOutputMax) && level->InShadow < level->InHilight &&
                     level->OutShadow < level->OutHilight;
  if (!valid) {
    SetError(kCAM_IP_INVALID_LEVEL_ADJUST);
    return 0;
  }
  if (!TablesReady()) return 0;
  if (m_kLUTMode == 0) {
    int block = 0;
    CalcHWUserLUT(level, &block);
    if (const tagMALRESULT r = SetSpecifiedLut(block); r != MAL_OK) {
      ConvertCameraBoardFuncError(r);
      return 0;
    }
  }
  if (g_OutputLog == 1) OutputDebugLogFormatA("CImageProcesserQZ::SetLuminanceLevel Gamma:%f\n", level->Gamma);
  int block = 0;
  CalcSoftwareLUT(level, &block);
  SetLevelAdjustData(level);
  return 1;
}

int CImageProcesserQZ::GetLuminanceLevel(int flag, tagCAM_IP_LEVEL_ADJUST_EX* level) {
  SENCOR_COVER();
  if (RefuseRequest(flag, level)) return 0;
  if (!FindKey(ms_aColorChannel, static_cast<uint32_t>(level->ch), 4)) {
    SetError(kCAM_IP_INVALID_LEVEL_ADJUST);
    return 0;
  }
  GetLevelAdjustData(level);
  return 1;
}

int CImageProcesserQZ::SetLUTMode(tagE_IP_LUT_MODE mode, int force) {
  SENCOR_COVER();
  if (mode < 0 || mode > 1) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  if (!TablesReady()) return 0;
  if (mode == 1 && (m_kLUTMode == 0 || force == 1)) {
    if (SetLinerLUTToHW() != MAL_OK) return 0;
    CalcSWLUT(3, m_params.lSWLUT8Size);
  } else if (mode == 0 && (m_kLUTMode == 1 || force == 1)) {
    int block = 0;
    for (const auto& level : m_aLevelAdjust) CalcHWUserLUT(&level, &block);
    if (const tagMALRESULT r = SetSpecifiedLut(4); r != MAL_OK) {
      ConvertCameraBoardFuncError(r);
      return 0;
    }
  }
  m_kLUTMode = mode;
  return 1;
}

int CImageProcesserQZ::ExecLUTProcess(void* image, long kind, long width, long height) {
  SENCOR_COVER();
  if (!image) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  if (!TablesReady()) return 0;
  CImageInfo info;
  void* pixels = const_cast<void*>(info.SkipHeader(image));
  if (m_kLUTMode == 0) return 1;
  const ImageProcesserParams& p = m_params;
  const auto w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
  switch (kind) {
    case 0:
      return pixroutines::ApplyLutBGR32(pixels, w, h, m_pbySWLUT8, m_pbySWLUT8 + p.lSWLUT8Size,
                                        m_pbySWLUT8 + 2 * p.lSWLUT8Size);
    case 1:
      CalcSWLUT(3, p.lSWLUT10Size);
      return pixroutines::ApplyLutPacked30(pixels, w, h, m_psSWLUT10, m_psSWLUT10 + p.lSWLUT10Size,
                                           m_psSWLUT10 + 2 * p.lSWLUT10Size);
    case 2: {
      CalcSWLUT(0, kSWLUT12Size);
      if (width <= 0 || height <= 0) return 1;
      auto* samples = static_cast<uint16_t*>(pixels);
      const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
      for (size_t i = 0; i < count; ++i)
        samples[i] = static_cast<uint16_t>((m_psSWLUT12[samples[i] >> 4] << 4) | (samples[i] & 0xF));
      return 1;
    }
    default:
      return 1;
  }
}

int CImageProcesserQZ::SetEXPAdjustmentGainToLUT(double gain) {
  SENCOR_COVER();
  if (!TablesReady()) return 0;
  // A negative or undefined gain would index below the tables: it counts as none.
  if (!(gain > 0.0)) gain = 0.0;
  for (long i = 0; i < m_params.lEXPGainLUTSize; ++i) {
    const double value = std::min(static_cast<double>(m_params.lEXPGainMax), std::trunc(i * gain));
    m_psEXPGainLUT[i] = static_cast<short>(value);
  }
  CalcSWLUT(3, m_params.lSWLUT8Size);
  return 1;
}

void CImageProcesserQZ::SetLUTOffset(short offset1, short offset2, short offset3) {
  SENCOR_COVER();
  m_asLUTOffset[0] = offset1;
  m_asLUTOffset[1] = offset2;
  m_asLUTOffset[2] = offset3;
  if (m_bTablesReady) CalcSWLUT(3, m_params.lSWLUT8Size);
}

void CImageProcesserQZ::SetOBCorrection(long value) { m_lOBCorrection = value; }

unsigned char* CImageProcesserQZ::GetLUT1() const { return m_pbySWLUT8; }

short* CImageProcesserQZ::GetLUT2() const { return reinterpret_cast<short*>(m_psSWLUT10); }

#include "processing/imageprocesserqz.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "boardlayer/VirtualCamera.h"
#include "controllers/coordinatesconverterqz.h"
#include "entry/errorconverterqz.h"
#include "entry/sdkframe.h"
#include "platform/regular_file.h"

namespace {

constexpr uint32_t kOrientationEnd = 4;
constexpr CImageProcesserQZ::HWPARAM kOrientation[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {kOrientationEnd, 0}};
constexpr uint32_t kColorChannelEnd = 4;

}  // namespace

const CImageProcesserQZ::HWPARAM CImageProcesserQZ::ms_aColorChannel[] = {
    {1, 0}, {2, 1}, {3, 2}, {0, 4}, {kColorChannelEnd, 0}};

CImageProcesserQZ::CImageProcesserQZ(void** parts, const ImageProcesserParams& params)
    : m_pBoard(parts ? static_cast<CVirtualCamera*>(parts[kPartBoard]) : nullptr),
      m_pCoordinatesConverter(parts ? static_cast<CCoordinatesConverterQZ*>(parts[kPartConverter]) : nullptr),
      m_pErrorConverter(parts ? static_cast<CErrorConverterQZ*>(parts[kPartErrorConverter]) : nullptr),
      m_kSharpness(static_cast<tagCAM_IP_SHARPNESS>(1)),
      m_params(params) {
  SENCOR_COVER();
  for (int k = 0; k < 4; ++k)
    m_aLevelAdjust[k] = {k, static_cast<int32_t>(params.lInputMin), static_cast<int32_t>(params.lInputMax), 1.0,
                         static_cast<int32_t>(params.lOutputMin), static_cast<int32_t>(params.lOutputMax)};
  const long n = params.lHWLUTSize;
  const bool sized = n > 0 && n <= (1L << 20) && params.lOutputShift >= 0 && params.lOutputShift < 16;
  if (sized) {
    m_psDefaultLUT = new (std::nothrow) short[static_cast<size_t>(4 * n)];
    m_psHWUserLUT = new (std::nothrow) short[static_cast<size_t>(5 * n)];
    m_psHWLUT = new (std::nothrow) short[static_cast<size_t>(4 * n)];
  }
  if (!m_psDefaultLUT || !m_psHWUserLUT || !m_psHWLUT || !CreateSWLUT()) {
    DeleteHWLUT();
    DeleteSWLUT();
    m_kLastError = kCAM_API_LIB_INITIALIZE_ERROR;
    m_kDetailError = static_cast<tagCAM_ERROR>(1005);
    return;
  }
  for (long i = 0; i < n; ++i) {
    for (long b = 0; b < 4; ++b) LUTxel(m_psDefaultLUT, i, b) = static_cast<short>(i);
    for (long b = 0; b < 5; ++b) LUTxel(m_psHWUserLUT, i, b) = static_cast<short>(i);
    for (long b = 0; b < 4; ++b) LUTxel(m_psHWLUT, i, b) = static_cast<short>(i >> params.lOutputShift);
  }
  InitializeSWLUT();
  m_bTablesReady = true;
}

CImageProcesserQZ::~CImageProcesserQZ() {
  DeleteHWLUT();
  DeleteSWLUT();
}

// ---- error pair and board access ----------------------------------------------------------------

void CImageProcesserQZ::SetError(tagCAM_ERROR error) {
  m_kLastError = error;
  m_kDetailError = kCAM_DETAIL_NONE;
}

void CImageProcesserQZ::ConvertCameraBoardFuncError(tagMALRESULT result) {
  m_kLastError = kCAM_API_INTERNAL_ERROR;
  m_kDetailError = kCAM_DETAIL_NONE;
  if (m_pErrorConverter) {
    m_pErrorConverter->ConvertCameraBoardFuncError(result, &m_kLastError, &m_kDetailError);
  } else {
    CErrorConverterQZ plain(nullptr, nullptr);
    plain.ConvertCameraBoardFuncError(result, &m_kLastError, &m_kDetailError);
  }
}

bool CImageProcesserQZ::RefuseFlag(int flag) {
  if (flag != 0) return false;
  SENCOR_COVER();
  SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
  return true;
}

bool CImageProcesserQZ::RefuseRequest(int flag, const void* out) {
  if (RefuseFlag(flag)) return true;
  if (out) return false;
  SetError(kCAM_API_INVALID_PARAM);
  return true;
}

int CImageProcesserQZ::NotSupported() {
  SetError(kCAM_API_NOT_SUPPORTED);
  return 0;
}

bool CImageProcesserQZ::TablesReady() {
  if (m_bTablesReady) return true;
  SENCOR_COVER();
  m_kLastError = kCAM_API_LIB_INITIALIZE_ERROR;
  m_kDetailError = static_cast<tagCAM_ERROR>(1005);
  return false;
}

// A head known lost is asked nothing more: each exchange fails at once with its loss.
tagMALRESULT CImageProcesserQZ::WriteParam(int id, unsigned short* words, long bytes) {
  if (HeadKnownLost(m_pErrorConverter)) return MAL_ERR_TIMEOUT;
  return m_pBoard->SetCameraParam(static_cast<tagE_PRMID>(id), words, bytes);
}

tagMALRESULT CImageProcesserQZ::ReadParam(int id, unsigned short* words, long bytes) {
  if (HeadKnownLost(m_pErrorConverter)) return MAL_ERR_TIMEOUT;
  long size = bytes;
  return m_pBoard->GetCameraParam(static_cast<tagE_PRMID>(id), words, &size);
}

bool CImageProcesserQZ::WriteParamChecked(int id, unsigned short* words, long bytes) {
  const tagMALRESULT r = WriteParam(id, words, bytes);
  if (r == MAL_OK) return true;
  ConvertCameraBoardFuncError(r);
  return false;
}

bool CImageProcesserQZ::ReadParamChecked(int id, unsigned short* words, long bytes) {
  const tagMALRESULT r = ReadParam(id, words, bytes);
  if (r == MAL_OK) return true;
  ConvertCameraBoardFuncError(r);
  return false;
}

bool CImageProcesserQZ::WriteIndexedChecked(int id, unsigned short* words, long bytes, unsigned short index) {
  const tagMALRESULT r = HeadKnownLost(m_pErrorConverter)
                             ? MAL_ERR_TIMEOUT
                             : m_pBoard->SetCameraParam(static_cast<tagE_PRMID>(id), words, bytes, index);
  if (r == MAL_OK) return true;
  ConvertCameraBoardFuncError(r);
  return false;
}

bool CImageProcesserQZ::ReadSizedChecked(int id, unsigned short* words, long* bytes) {
  const tagMALRESULT r = HeadKnownLost(m_pErrorConverter)
                             ? MAL_ERR_TIMEOUT
                             : m_pBoard->GetCameraParam(static_cast<tagE_PRMID>(id), words, bytes);
  if (r == MAL_OK) return true;
  ConvertCameraBoardFuncError(r);
  return false;
}

bool CImageProcesserQZ::CheckConfigured() {
  tagE_CONFIGSTATUS status = CONFIG_NOT_CONFIGURED;
  const tagMALRESULT r = m_pBoard->GetFPGAConfigurationStatus(&status);
  if (r != MAL_OK) {
    ConvertCameraBoardFuncError(r);
    return false;
  }
  if (status != CONFIG_CONFIGURED) {
    SENCOR_COVER();
    SetError(static_cast<tagCAM_ERROR>(129));
    return false;
  }
  return true;
}

// ---- key tables and matrix words ----------------------------------------------------------------

const CImageProcesserQZ::HWPARAM* CImageProcesserQZ::FindKey(const HWPARAM* table, uint32_t key,
                                                             uint32_t terminator) {
  for (; table->key != terminator; ++table)
    if (table->key == key) return table;
  return nullptr;
}

const CImageProcesserQZ::HWPARAM* CImageProcesserQZ::FindKeyC(const HWPARAM* table, uint32_t key,
                                                              uint32_t terminator) {
  return FindKey(table, key, terminator);
}

const CImageProcesserQZ::HWPARAM* CImageProcesserQZ::FindParam(const HWPARAM* table, uint16_t value,
                                                               uint32_t terminator) {
  for (; table->key != terminator; ++table)
    if (table->value == value) return table;
  return nullptr;
}

const CImageProcesserQZ::HWPARAM* CImageProcesserQZ::FindParamC(const HWPARAM* table, uint16_t value,
                                                                uint32_t terminator) {
  return FindParam(table, value, terminator);
}

uint16_t CImageProcesserQZ::ConvertToHardwareMatrixCoeff(const tagCAM_EST_DECIMAL& d) {
  int16_t v = static_cast<int16_t>(d.integer * 128 + d.fraction);
  if (d.sign != 0) v = static_cast<int16_t>(-v);
  return static_cast<uint16_t>(((v & 0x380) << 1) | (v & 0x7F));
}

tagCAM_EST_DECIMAL CImageProcesserQZ::ConvertToSoftwareMatrixCoeff(uint16_t word) {
  int v = (((word >> 8) << 7) & 0x3FF) | (word & 0x7F);
  if (word & 0x400) v -= 0x400;  // sign of the 10-bit value
  const int magnitude = std::abs(v);
  return tagCAM_EST_DECIMAL{v < 0 ? 1 : 0, magnitude / 128, magnitude % 128};
}

// ---- operations ---------------------------------------------------------------------------------

int CImageProcesserQZ::Initialize(void*) { return 1; }

int CImageProcesserQZ::SetOrientation(int flag, tagCAM_IP_ORIENTATION orientation, long) {
  SENCOR_COVER();
  if (RefuseFlag(flag)) return 0;
  const HWPARAM* entry = FindKey(kOrientation, static_cast<uint32_t>(orientation), kOrientationEnd);
  if (!entry) {
    SetError(static_cast<tagCAM_ERROR>(58));
    return 0;
  }
  if (m_pBoard) {
    unsigned short word = entry->value;
    if (!WriteParamChecked(kPrmOrientation, &word, 2)) return 0;
  }
  m_kOrientation = orientation;
  if (m_pCoordinatesConverter) m_pCoordinatesConverter->SetLVOrientation(orientation);
  return 1;
}

int CImageProcesserQZ::GetOrientation(int flag, tagCAM_IP_ORIENTATION* orientation, long*) {
  SENCOR_COVER();
  if (RefuseRequest(flag, orientation)) return 0;
  *orientation = m_kOrientation;
  return 1;
}

int CImageProcesserQZ::SetSharpness(int flag, tagCAM_IP_SHARPNESS sharpness) {
  SENCOR_COVER();
  if (RefuseFlag(flag)) return 0;
  if (IsOutsizeIPSharpnessParam(sharpness)) {
    SetError(kCAM_IP_INVALID_SHARPNESS);
    return 0;
  }
  if (m_pBoard) {
    unsigned short code = GetIPSharpnessValueFW(sharpness);
    if (!WriteParamChecked(kPrmSharpness, &code, 2)) return 0;
  }
  m_kSharpness = sharpness;
  return 1;
}

int CImageProcesserQZ::GetSharpness(int flag, tagCAM_IP_SHARPNESS* sharpness) {
  SENCOR_COVER();
  if (RefuseRequest(flag, sharpness)) return 0;
  *sharpness = m_kSharpness;
  return 1;
}

int CImageProcesserQZ::SetColor(int flag, tagCAM_IP_COLOR_MODE mode) {
  SENCOR_COVER();
  if (RefuseFlag(flag)) return 0;
  if (IsOutsideIPColorParam(mode)) {
    SetError(kCAM_IP_INVALID_COLOR_MODE);
    return 0;
  }
  if (m_pBoard) {
    unsigned short code = GetIPColorValueFW(mode);
    if (!WriteParamChecked(kPrmColorLive, &code, 2)) return 0;
    if (!WriteParamChecked(kPrmColorStill, &code, 2)) return 0;
  }
  m_kColorMode = mode;
  return 1;
}

int CImageProcesserQZ::GetColor(int flag, tagCAM_IP_COLOR_MODE* mode) {
  SENCOR_COVER();
  if (RefuseRequest(flag, mode)) return 0;
  if (!m_pBoard) return 1;
  unsigned short live = 0, still = 0;
  if (!ReadParamChecked(kPrmColorLive, &live, 2)) return 0;
  if (!ReadParamChecked(kPrmColorStill, &still, 2)) return 0;
  if (!CheckColorModeLVAndSIA(live, still)) {
    SetError(static_cast<tagCAM_ERROR>(125));
    return 0;
  }
  if (!GetIPColorValue(live, mode)) {
    SetError(static_cast<tagCAM_ERROR>(128));
    return 0;
  }
  return 1;
}

int CImageProcesserQZ::SetContrastMode(int flag, tagCAM_IP_CONTRAST_MODE mode) {
  SENCOR_COVER();
  if (RefuseFlag(flag)) return 0;
  if (IsOutsideIPContrastModeParam(mode)) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  if (!ReadDefaultLUTFile(mode)) return 0;
  if (!m_pBoard) return 1;
  unsigned short code = 1;
  if (mode == kCAM_IP_CONTRAST_MODE_HIGH || mode == kCAM_IP_CONTRAST_MODE_LINEAR || mode == kCAM_IP_CONTRAST_MODE_LOW)
    code = static_cast<unsigned short>(mode);
  return WriteParamChecked(kPrmContrast, &code, 2) ? 1 : 0;
}

int CImageProcesserQZ::GetContrastMode(int flag, tagCAM_IP_CONTRAST_MODE* mode) {
  SENCOR_COVER();
  if (RefuseRequest(flag, mode)) return 0;
  if (!m_pBoard) return 1;
  unsigned short code = 0;
  if (!ReadParamChecked(kPrmContrast, &code, 2)) return 0;
  if (code > 3) {
    SetError(static_cast<tagCAM_ERROR>(62));
    return 0;
  }
  *mode = static_cast<tagCAM_IP_CONTRAST_MODE>(code);
  return 1;
}

int CImageProcesserQZ::SetLut(int flag, short** blocks) {
  SENCOR_COVER();
  if (RefuseRequest(flag, blocks)) return 0;
  if (!m_pBoard) return 0;
  const long bytes = 2 * m_params.lHWLUTSize;
  for (int b = 0; b < 4; ++b) {
    if (!blocks[b]) continue;
    if (!WriteParamChecked(kPrmLutR + b, reinterpret_cast<unsigned short*>(blocks[b]), bytes)) return 0;
  }
  return 1;
}

int CImageProcesserQZ::GetLut(int flag, short** blocks) {
  SENCOR_COVER();
  if (RefuseFlag(flag)) return 0;
  if (!blocks || !blocks[0] || !blocks[1] || !blocks[2] || !blocks[3]) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  if (!m_pBoard) return 0;
  const long bytes = 2 * m_params.lHWLUTSize;
  for (int b = 0; b < 4; ++b)
    if (!ReadParamChecked(kPrmLutR + b, reinterpret_cast<unsigned short*>(blocks[b]), bytes)) return 0;
  return 1;
}

int CImageProcesserQZ::SendMatrix(int flag, const tagCAM_EST_DECIMAL* coefficients, int id) {
  if (RefuseRequest(flag, coefficients)) return 0;
  unsigned short words[kMatrixWords];
  for (int k = 0; k < kMatrixWords; ++k) words[k] = ConvertToHardwareMatrixCoeff(coefficients[k]);
  if (!m_pBoard) return 1;
  if (!CheckConfigured()) return 0;
  return WriteParamChecked(id, words, sizeof words) ? 1 : 0;
}

int CImageProcesserQZ::ReadMatrix(int flag, tagCAM_EST_DECIMAL* coefficients, int id) {
  if (RefuseRequest(flag, coefficients)) return 0;
  if (!m_pBoard) return 1;
  if (!CheckConfigured()) return 0;
  unsigned short words[kMatrixWords] = {};
  if (!ReadParamChecked(id, words, sizeof words)) return 0;
  for (int k = 0; k < kMatrixWords; ++k) coefficients[k] = ConvertToSoftwareMatrixCoeff(words[k]);
  return 1;
}

// Both matrices are twelve coefficients, row by row.
int CImageProcesserQZ::Set3x4Matrix(int flag, tagCAM_EST_DECIMAL (*matrix)[4]) {
  SENCOR_COVER();
  return SendMatrix(flag, matrix ? &matrix[0][0] : nullptr, kPrm3x4Matrix);
}

int CImageProcesserQZ::Get3x4Matrix(int flag, tagCAM_EST_DECIMAL (*matrix)[4]) {
  SENCOR_COVER();
  return ReadMatrix(flag, matrix ? &matrix[0][0] : nullptr, kPrm3x4Matrix);
}

int CImageProcesserQZ::SetChromaKeyMatrix(int flag, tagCAM_EST_DECIMAL (*matrix)[2]) {
  SENCOR_COVER();
  return SendMatrix(flag, matrix ? &matrix[0][0] : nullptr, kPrmChromaKeyMatrix);
}

int CImageProcesserQZ::GetChromaKeyMatrix(int flag, tagCAM_EST_DECIMAL (*matrix)[2]) {
  SENCOR_COVER();
  return ReadMatrix(flag, matrix ? &matrix[0][0] : nullptr, kPrmChromaKeyMatrix);
}

int CImageProcesserQZ::SetProcess(int flag, long bits) {
  SENCOR_COVER();
  if (RefuseFlag(flag)) return 0;
  if (!m_pBoard) return 1;
  if (!CheckConfigured()) return 0;
  // The camera's set bits switch processes off.
  unsigned short word = static_cast<unsigned short>(~bits & 0x3F);
  return WriteParamChecked(kPrmProcess, &word, 2) ? 1 : 0;
}

int CImageProcesserQZ::GetProcess(int flag, long* bits) {
  SENCOR_COVER();
  if (RefuseRequest(flag, bits)) return 0;
  if (!m_pBoard) return 1;
  unsigned short word = 0;
  if (!ReadParamChecked(kPrmProcess, &word, 2)) return 0;
  *bits = ~static_cast<long>(word) & 0x3F;
  return 1;
}

int CImageProcesserQZ::ReadDefaultLUTFile(tagCAM_IP_CONTRAST_MODE mode) {
  SENCOR_COVER();
  if (!TablesReady()) return 0;
  GetDefaultLUTFileName(mode, m_szDefaultLUTFileName, kDefaultLUTFileNameSize);
  const long n = m_params.lHWLUTSize;
  bool valid = false;
  // Only a regular file: a FIFO in its place must not stall the camera's creation.
  if (FILE* file = platform::openRegularFile(m_szDefaultLUTFileName)) {
    valid = true;
    char line[128];
    for (long k = 0; k < n && std::fgets(line, sizeof line, file); ++k) {
      long index = -1, v[4] = {};
      const bool ok = std::sscanf(line, "%ld %ld %ld %ld %ld", &index, &v[0], &v[1], &v[2], &v[3]) == 5 &&
                      index == k;
      bool inRange = ok;
      for (long value : v) inRange = inRange && value >= 0 && value <= m_params.lDefaultLUTMax;
      if (!inRange) {
        valid = false;
        break;
      }
      for (long b = 0; b < 4; ++b) LUTxel(m_psDefaultLUT, k, b) = static_cast<short>(v[b]);
    }
    std::fclose(file);
  }
  if (!valid) {
    SENCOR_COVER();
    for (long i = 0; i < n; ++i) {
      long v[4] = {};
      GetInternalLUT(mode, static_cast<int>(i), &v[0], &v[1], &v[2], &v[3]);
      for (long b = 0; b < 4; ++b) LUTxel(m_psDefaultLUT, i, b) = static_cast<short>(v[b]);
    }
  }
  // The work copy has its own geometry; it takes what fits of the four blocks.
  const long rows = m_params.lDefaultLUTRows < 4 ? m_params.lDefaultLUTRows : 4;
  const long columns = m_params.lDefaultLUTSize < n ? m_params.lDefaultLUTSize : n;
  for (long r = 0; r < rows; ++r)
    std::memcpy(m_psDefaultLUTWork + r * m_params.lDefaultLUTSize, m_psDefaultLUT + r * n,
                static_cast<size_t>(columns) * sizeof(short));
  return 1;
}

int CImageProcesserQZ::SetColorSpace(tagCAM_IP_COLOR_SPACE_MODE mode) {
  SENCOR_COVER();
  if (mode != 0) {
    SetError(static_cast<tagCAM_ERROR>(158));
    return 0;
  }
  return 1;
}

int CImageProcesserQZ::GetColorSpace(tagCAM_IP_COLOR_SPACE_MODE* mode) {
  SENCOR_COVER();
  if (!mode) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  *mode = static_cast<tagCAM_IP_COLOR_SPACE_MODE>(0);
  return 1;
}

int CImageProcesserQZ::SetNoiseReduction(int, tagCAM_IP_NOISE_REDUCTION) { return NotSupported(); }
int CImageProcesserQZ::GetNoiseReduction(int, tagCAM_IP_NOISE_REDUCTION*) { return NotSupported(); }
int CImageProcesserQZ::SetDarkImageTimes(int, long) { return NotSupported(); }
int CImageProcesserQZ::GetDarkImageTimes(int, long*) { return NotSupported(); }
int CImageProcesserQZ::IsDrakImageOnly() const { return 0; }
int CImageProcesserQZ::GetOBClamp(int, long*) { return NotSupported(); }
void CImageProcesserQZ::InitializeSWLUTforRAW(long) {}
int CImageProcesserQZ::SetCustomBWCoefficient(double, double, double) { return NotSupported(); }
int CImageProcesserQZ::GetCustomBWCoefficient(unsigned short*, unsigned short*, unsigned short*) {
  return NotSupported();
}
int CImageProcesserQZ::GetCustomBWCoefficient(double*, double*, double*) { return NotSupported(); }

int CImageProcesserQZ::IsOutsizeIPSharpnessParam(tagCAM_IP_SHARPNESS sharpness) const {
  return sharpness < 0 || sharpness > 2 ? 1 : 0;
}

unsigned short CImageProcesserQZ::GetIPSharpnessValueFW(tagCAM_IP_SHARPNESS sharpness) const {
  if (sharpness == 0) return 0;
  return sharpness == 2 ? 32 : 16;
}

void CImageProcesserQZ::CalcSoftwareLUT(const tagCAM_IP_LEVEL_ADJUST_EX* level, int* block) {
  CalcSWUserLUT(level, block);
  CalcSWLUT(*block, m_params.lSWLUT8Size);
}

int CImageProcesserQZ::SetAntiHalationMode(int, tagCAM_IP_ANTI_HALATION_MODE, long, long, long) {
  return NotSupported();
}
int CImageProcesserQZ::GetAntiHalationMode(int, tagCAM_IP_ANTI_HALATION_MODE*, long*, long*, long*) {
  return NotSupported();
}
int CImageProcesserQZ::GetAntiHalationMode2(int, CAM_IP_NOISE_SUPPRESSION_INFO*, void*, unsigned long, long) {
  return NotSupported();
}
int CImageProcesserQZ::SetDevNoiseReductionMode(int, tagCAM_IP_DEV_NR_MODE) { return NotSupported(); }
int CImageProcesserQZ::GetDevNoiseReductionMode(int, tagCAM_IP_DEV_NR_MODE*) { return NotSupported(); }
int CImageProcesserQZ::Set8ColorAdjustmentMode(int, tagCAM_IP_8COLOR_ADJUSTMENT_MODE, unsigned short,
                                               unsigned short, unsigned short, unsigned long) {
  return NotSupported();
}

// Still-development settings belong to the developing models; here they fail quietly.
int CImageProcesserQZ::SetSIABytesAChannel(int flag, long) {
  RefuseFlag(flag);
  return 0;
}
int CImageProcesserQZ::SetSIACCDImageType(int flag, tagCAM_SIA_CCD_IMAGE_TYPE) {
  RefuseFlag(flag);
  return 0;
}
int CImageProcesserQZ::SetPixelDefectsMode(int flag, tagCAM_IP_PIXEC_DEFECTS_MODE) {
  RefuseFlag(flag);
  return 0;
}
int CImageProcesserQZ::GetPixelDefectsMode(int flag, tagCAM_IP_PIXEC_DEFECTS_MODE*) {
  RefuseFlag(flag);
  return 0;
}
int CImageProcesserQZ::SetSIAShiftMode(int flag, tagCAM_SIA_SHIFT_MODE) {
  RefuseFlag(flag);
  return 0;
}
short* CImageProcesserQZ::GetSWDevelopLUT(int) { return nullptr; }
short* CImageProcesserQZ::GetSWDevelopEdgeLUT() { return nullptr; }

void CImageProcesserQZ::SetNewAsymmetryCmdFlag(int flag) { m_bNewAsymmetryCmd = flag; }

int CImageProcesserQZ::GetLastError(tagCAM_ERROR* last) {
  if (last) *last = m_kLastError;
  return 1;
}

int CImageProcesserQZ::GetDetailError(tagCAM_ERROR* last, tagCAM_ERROR* detail) {
  if (last) *last = m_kLastError;
  if (detail) *detail = m_kDetailError;
  return 1;
}

int CImageProcesserQZ::SetSIAColorDevelopToFW(unsigned short* words, long bytes) {
  SENCOR_COVER();
  if (!m_pBoard) return 0;
  return WriteParamChecked(kPrmColorStill, words, bytes) ? 1 : 0;
}

int CImageProcesserQZ::GetOBClampToFW(unsigned short* words, long* bytes) {
  SENCOR_COVER();
  return m_pBoard && ReadSizedChecked(kPrmOBClamp, words, bytes) ? 1 : 0;
}

int CImageProcesserQZ::SetIPSWToFW(unsigned short* words, long bytes, unsigned short index) {
  SENCOR_COVER();
  return m_pBoard && WriteIndexedChecked(kPrmIPSwitch, words, bytes, index) ? 1 : 0;
}

int CImageProcesserQZ::GetIPSWToFW(unsigned short* words, long* bytes) {
  SENCOR_COVER();
  return m_pBoard && ReadSizedChecked(kPrmIPSwitch, words, bytes) ? 1 : 0;
}

void CImageProcesserQZ::GetLevelAdjustData(tagCAM_IP_LEVEL_ADJUST_EX* level) const {
  const int32_t channel = level->ch;
  *level = m_aLevelAdjust[channel];
  level->ch = channel;
}

void CImageProcesserQZ::SetLevelAdjustData(const tagCAM_IP_LEVEL_ADJUST_EX* level) {
  m_aLevelAdjust[level->ch] = *level;
}

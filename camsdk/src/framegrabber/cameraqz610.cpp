#include "framegrabber/cameraqz610.h"

#include <array>
#include <cstring>
#include <initializer_list>
#include <algorithm>
#include <chrono>
#include <new>
#include <thread>

#include "controllers/blackbalancerqz.h"
#include "controllers/coordinatesconverterqz610.h"
#include "controllers/exposurecontrollerqz610.h"
#include "controllers/focusindicatorqz.h"
#include "controllers/whitebalancerqz610.h"
#include "boardlayer/VirtualCamera.h"
#include "entry/sdkframe.h"
#include "processing/blockcombine.h"
#include "processing/imageprocesserqz610.h"
#include "processing/pixelcopy.h"

namespace {

// ---- function-by-state table ----
// States allowed per function number, as a bit mask of states 0 to 10.
constexpr uint16_t S(std::initializer_list<int> states) {
  uint16_t mask = 0;
  for (int s : states) mask = static_cast<uint16_t>(mask | (1u << s));
  return mask;
}

struct FuncRow {
  uint16_t states;
  std::initializer_list<int> functions;
};

constexpr int kFunctionCount = 238;

const std::array<uint16_t, kFunctionCount>& FunctionTable() {
  static const std::array<uint16_t, kFunctionCount> table = [] {
    const FuncRow rows[] = {
        {S({1, 2, 4}), {1, 4, 5, 6, 7, 9, 10, 15, 32, 33, 71, 74, 138, 139, 140, 141, 142, 143}},
        {S({1, 2, 4, 5, 6, 7}), {2, 3, 161}},
        {S({1, 2, 4, 5, 6}), {8, 13, 14, 16, 70, 144, 145, 157, 158}},
        {S({2, 4, 5, 6}), {17, 18, 19, 20, 95, 96, 159}},
        {S({0, 1, 2, 4, 5, 6}), {21}},
        {S({4, 5}), {22, 24, 26, 36, 39, 44, 59, 60, 63, 130, 168}},
        {S({4, 5, 6}), {23,  25,  27,  31,  37,  40,  41,  42,  43,  46,  47,  48,  49,  50,  51,  52,  53,  54,
                        55,  56,  57,  58,  61,  62,  64,  65,  72,  73,  75,  76,  77,  78,  79,  80,  81,  82,
                        83,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,  97,  98,  99,  100, 101, 102, 103,
                        104, 105, 106, 107, 108, 109, 111, 112, 113, 114, 115, 116, 117, 119, 120, 121, 122, 123,
                        124, 125, 126, 127, 128, 129, 131, 132, 133, 134, 135, 136, 137, 146, 147, 149, 150, 162,
                        163, 164, 165, 166, 167, 169, 173, 174, 181, 182}},
        {S({4}), {28, 66, 148}},
        {S({5}), {29, 30}},
        {S({1, 2, 4, 6}), {34, 35}},
        {S({6}), {38, 45}},
        {S({7}), {67, 68}},
        {S({4, 7}), {69}},
        {S({5, 6}), {84, 110, 118}},
        {S({2, 4}), {151, 152, 153, 154}},
        {S({1, 2, 3, 4, 5, 6, 7}), {155, 156}},
        {S({2, 4, 5, 6, 7}), {160}},
        {S({1}), {170, 171}},
        {S({0, 1, 2, 3, 4, 5, 6, 7}), {172, 175}},
        {S({4, 5, 6, 7}), {176, 177, 178, 179, 180, 183, 184, 185, 186, 187}},
        {S({4, 5, 10}), {236}},
        {S({4, 5, 6, 10}), {237}},
    };
    std::array<uint16_t, kFunctionCount> t{};  // every other number: no state
    for (const FuncRow& row : rows)
      for (int f : row.functions) t[static_cast<size_t>(f)] = row.states;
    return t;
  }();
  return table;
}

// ---- transfer table ----
struct Transfer {
  tagE_IMAGETYPE type;
  long width, lines, packet, count;
};
constexpr Transfer kTransfers[] = {
    {ID_IMGTYP_HALF, 340, 256, 348160, 1},           {ID_IMGTYP_NORMAL, 680, 512, 1392640, 1},
    {ID_IMGTYP_FULL, 1360, 512, 2785280, 2},         {ID_IMGTYP_SHIFT_HALF, 680, 1536, 4177920, 3},
    {ID_IMGTYP_SHIFT_NORMAL, 1360, 768, 4177920, 12}, {ID_IMGTYP_BAYER, 1434, 525, 3011400, 2},
    {ID_IMGTYP_SHIFT_BAYER, 1434, 630, 3613680, 15},
};

Transfer TransferOf(tagE_IMAGETYPE type) {
  for (const Transfer& t : kTransfers)
    if (t.type == type) return t;
  return Transfer{type, 0, 0, 0, 0};
}

// ---- still sizes, in search order ----
struct StillSize {
  long width, height;
  int32_t id;
  uint16_t firmware;
};
constexpr StillSize kStillSizes[] = {
    {340, 256, 0, 0},   {680, 512, 1, 0},   {1360, 1024, 2, 1}, {2040, 1536, 3, 2},
    {4080, 3072, 4, 3}, {4140, 3096, 6, 3}, {2070, 1548, 5, 2},
};

struct LiveSize {
  long width, height;
  int32_t id;
};
constexpr LiveSize kLiveSizes[] = {{680, 512, 0}, {1360, 1024, 1}, {340, 256, 3}};
constexpr int32_t kNoLiveSize = 9;
constexpr int32_t kNoStillSize = 18;

// ---- still capture correction times (ms) ----
// [head version][binning 0..2][HALF, NORMAL, FULL, SHIFT_HALF, SHIFT_NORMAL, BAYER, SHIFT_BAYER]
constexpr long kCorrectTime[2][3][7] = {
    {{0, 360, 450, 1500, 2310, 490, 2710}, {0, 230, 0, 0, 0, 490, 2710}, {150, 0, 0, 0, 0, 490, 2710}},
    {{0, 270, 400, 1430, 2250, 420, 2640}, {0, 190, 0, 0, 0, 420, 2640}, {120, 0, 0, 0, 0, 420, 2640}},
};

int CorrectColumn(tagE_IMAGETYPE type) {
  if (type >= 1 && type <= 5) return type - 1;
  if (type == ID_IMGTYP_BAYER) return 5;
  if (type == ID_IMGTYP_SHIFT_BAYER) return 6;
  return -1;
}

}  // namespace

CCameraQZ610::CCameraQZ610(uint32_t dmaTransferBufferSize) : CCameraQZ6X(dmaTransferBufferSize) {}

CCameraQZ610::~CCameraQZ610() = default;

// ---- identity, parts and defaults -------------------------------------------------------------

void CCameraQZ610::GetTypeID(char* text, long size) {
  if (!text || size <= 0) return;
  std::strncpy(text, "CCameraQZ610", static_cast<size_t>(size - 1));
  text[size - 1] = '\0';
}

int CCameraQZ610::GetCameraNameFromID(const char* boardId, char* name, long size) {
  // The head's own identifier and the two texts the simulated board reports for it.
  static const char* const kIds[] = {"QZH610", "QZA610", "QZB610"};
  return NameFromHeadId(boardId, kIds, "QZ610:", name, size);
}

int CCameraQZ610::CreateCameraCommonParts() {
  m_pvErrorBoard[0] = m_pCCameraDriver;
  m_pCCoordinatesConverter = new (std::nothrow) CCoordinatesConverterQZ610;
  m_pCErrorConverter = new (std::nothrow) CErrorConverterQZ(m_pvErrorBoard, &CCameraQZ::BoardCameraErrorReader);
  return m_pCCoordinatesConverter && m_pCErrorConverter ? 1 : 0;
}

int CCameraQZ610::CreateCameraParts() {
  m_apvParts[kPartBoard] = m_pCCameraDriver;
  m_apvParts[kPartConverter] = m_pCCoordinatesConverter;
  m_apvParts[kPartErrorConverter] = m_pCErrorConverter;
  m_pCExposureController = new (std::nothrow) CExposureControllerQZ610(m_apvParts);
  m_pCFocusIndicator = new (std::nothrow) CFocusIndicatorQZ(m_apvParts);
  m_pCWhiteBalancer = new (std::nothrow) CWhiteBalancerQZ610(m_apvParts, 2);
  m_pCBlackBalancer = new (std::nothrow) CBlackBalancerQZ(m_apvParts, 2);
  m_pCImageProcesser = new (std::nothrow) CImageProcesserQZ610(m_apvParts);
  return m_pCExposureController && m_pCFocusIndicator && m_pCWhiteBalancer && m_pCBlackBalancer &&
                 m_pCImageProcesser
             ? 1
             : 0;
}

int CCameraQZ610::InitDefault6X() {
  tagCAM_IP_LEVEL_ADJUST_EX level{};
  level.InShadow = 0;
  level.InHilight = 2047;
  level.Gamma = 1.0;
  level.OutShadow = 0;
  level.OutHilight = 1023;
  return InitDefaultIPLuminanceLevel(level);
}

int CCameraQZ610::CheckHWVersion() {
  char text[256] = {};
  if (!GetVersionFromHW(kCAM_IFCARD_FPGA_SDRAMC, text)) return 0;
  const bool first = std::strncmp(text, "V01.01", 6) == 0;
  m_lHWRevision = first ? 0 : 1;
  if (m_pCBlackBalancer) m_pCBlackBalancer->SetRGBOffsetCorrection(first ? BB_CORRECTION_BINNING : BB_CORRECTION_OFF);
  return 1;
}

int CCameraQZ610::CheckDeviceID(tagCAM_DEVICE_ID device) { return device >= 0 && device <= 21 && device != 9; }

int CCameraQZ610::IsInitializeParam() { return m_lInitializeParam == kCAM_INITIALIZE_DEFAULT ? 1 : 0; }

int CCameraQZ610::GetFuncEnable(int32_t function, int32_t state) {
  if (function < 0 || function >= kFunctionCount || state < 0 || state >= ID_CAMSTT_COUNT) return 0;
  return (FunctionTable()[static_cast<size_t>(function)] >> state) & 1;
}

int CCameraQZ610::GetEXPCCDSensitivityMode(int, tagCAM_EXP_CCD_SENSITIVITY_MODE* mode) {
  if (mode) *mode = static_cast<tagCAM_EXP_CCD_SENSITIVITY_MODE>(0);
  return NotSupported();
}

int CCameraQZ610::GetEXPGainedExposureMode(int, tagCAM_EXP_GAINED_EXPOSURE_MODE* mode) {
  if (!HasAnOutput(mode)) return 0;
  *mode = static_cast<tagCAM_EXP_GAINED_EXPOSURE_MODE>(0);
  return 1;
}

// ---- transfer geometry ------------------------------------------------------------------------

void CCameraQZ610::GetLvTransData(tagE_IMAGETYPE type, long* width, long* lines, long* packet, long* count) {
  const Transfer t = TransferOf(type);
  if (width) *width = t.width;
  if (lines) *lines = t.lines;
  if (packet) *packet = t.packet;
  if (count) *count = t.count;
}

void CCameraQZ610::GetSIATransData(tagE_IMAGETYPE type, long* width, long* lines, long* packet, long* count) {
  GetLvTransData(type, width, lines, packet, count);
}

long CCameraQZ610::LvField(tagE_IMAGETYPE type, int field) {
  long v[4] = {};
  GetLvTransData(type, &v[0], &v[1], &v[2], &v[3]);
  return v[field];
}

long CCameraQZ610::SIAField(tagE_IMAGETYPE type, int field) {
  long v[4] = {};
  GetSIATransData(type, &v[0], &v[1], &v[2], &v[3]);
  return v[field];
}

long CCameraQZ610::GetLvTransSizeX(tagE_IMAGETYPE type) { return LvField(type, 0); }
long CCameraQZ610::GetLvTransSizeY(tagE_IMAGETYPE type) { return LvField(type, 1); }
long CCameraQZ610::GetLvPacketSize(tagE_IMAGETYPE type) { return LvField(type, 2); }
long CCameraQZ610::GetLvTotalTransNum(tagE_IMAGETYPE type) { return LvField(type, 3); }
long CCameraQZ610::GetSIATransSizeX(tagE_IMAGETYPE type) { return SIAField(type, 0); }
long CCameraQZ610::GetSIATransSizeY(tagE_IMAGETYPE type) { return SIAField(type, 1); }
long CCameraQZ610::GetSIAPacketSize(tagE_IMAGETYPE type) { return SIAField(type, 2); }
long CCameraQZ610::GetSIATotalTransNum(tagE_IMAGETYPE type) { return SIAField(type, 3); }

// ---- sizes and ranges -------------------------------------------------------------------------

int CCameraQZ610::CheckLVImageSize(long width, long height) { return GetLVImageSizeID(width, height) != kNoLiveSize; }

tagCAM_LV_IMAGE_SIZE CCameraQZ610::GetLVImageSizeID(long width, long height) {
  for (const LiveSize& s : kLiveSizes)
    if (s.width == width && s.height == height) return static_cast<tagCAM_LV_IMAGE_SIZE>(s.id);
  return static_cast<tagCAM_LV_IMAGE_SIZE>(kNoLiveSize);
}

int CCameraQZ610::CheckSIAImageSize(long width, long height) {
  return GetSIAImageSizeID(width, height) != kNoStillSize;
}

tagCAM_SIA_IMAGE_SIZE CCameraQZ610::GetSIAImageSizeID(long width, long height) {
  for (const StillSize& s : kStillSizes)
    if (s.width == width && s.height == height) return static_cast<tagCAM_SIA_IMAGE_SIZE>(s.id);
  return static_cast<tagCAM_SIA_IMAGE_SIZE>(kNoStillSize);
}

uint16_t CCameraQZ610::GetSIAImageSizeValueFW(tagCAM_SIA_IMAGE_SIZE size) {
  for (const StillSize& s : kStillSizes)
    if (s.id == size) return s.firmware;
  return 0;
}

int CCameraQZ610::GetSIAImageSizeAcceptable(long, tagCAM_SIA_IMAGE_SIZE size, long* width, long* height) {
  if (size < 0 || size > 4) return 0;
  for (const StillSize& s : kStillSizes) {
    if (s.id != size) continue;
    if (width) *width = s.width;
    if (height) *height = s.height;
    return 1;
  }
  return 0;
}

uint16_t CCameraQZ610::GetSIACCDImageTypeValueFW(tagCAM_SIA_CCD_IMAGE_TYPE type) {
  return type >= 0 && type <= 2 ? static_cast<uint16_t>(type) : 0;
}

int CCameraQZ610::GetSIACCDImageTypeValue(uint16_t value, tagCAM_SIA_CCD_IMAGE_TYPE* type) {
  if (value > 2) return 0;
  if (type) *type = static_cast<tagCAM_SIA_CCD_IMAGE_TYPE>(value);
  return 1;
}

int CCameraQZ610::GetLVBinningSizeEnable(long mode, tagCAM_LV_IMAGE_SIZE size) {
  if (mode == 0 || mode == 1) return size == 0 || size == 1;
  if (mode == 2) return size == 0 || size == 1 || size == 3;
  return 0;
}

int CCameraQZ610::GetLVZoomBinningEnable(tagCAM_LV_ZOOM_RATE_VALUE zoom, tagCAM_LV_BINNING_MODE mode) {
  if (zoom == ZOOM_RATE_1) return mode >= 0 && mode <= 2;
  if (zoom >= ZOOM_RATE_2 && zoom <= ZOOM_RATE_8) return mode == 0;
  return 0;
}

int CCameraQZ610::GetSIABinningSizeEnable(long binning, tagCAM_SIA_IMAGE_SIZE size) {
  if (binning == 0) return size >= 0 && size <= 6;
  if (binning == 1) return size == 0 || size == 1;
  if (binning == 2) return size == 0;
  return 0;
}

// ---- image types ------------------------------------------------------------------------------

int CCameraQZ610::SelectLVImageTypeID(tagE_IMAGETYPE* type) {
  if (m_kLVCCDImageType == kCAM_LV_CCD_IMAGE_BAYER)
    *type = ID_IMGTYP_BAYER;
  else if (m_kLVBinningMode == 2)
    *type = ID_IMGTYP_HALF;
  else if (m_kLVBinningMode == 0 && m_lLVZoomValue == ZOOM_RATE_1 && m_kLVImageSize == 1)
    *type = ID_IMGTYP_FULL;
  else
    *type = ID_IMGTYP_NORMAL;
  return 1;
}

int CCameraQZ610::SelectSIASingleImageTypeID(tagE_IMAGETYPE* type) {
  if (m_kSIACCDImageType == 1) {
    *type = ID_IMGTYP_BAYER;
    return 1;
  }
  if (m_kSIACCDImageType != 0) return 0;
  if (m_lSIAImageSize == 1) {
    *type = ID_IMGTYP_NORMAL;
  } else if (m_lSIAImageSize == 2 || m_kSIAPreCaptureMode == 1) {
    *type = ID_IMGTYP_FULL;
  } else if (m_lSIAImageSize == 0) {
    *type = m_kSIABinningMode == 2 ? ID_IMGTYP_HALF : ID_IMGTYP_NORMAL;
  } else {
    return 0;
  }
  return 1;
}

int CCameraQZ610::SelectSIAShiftImageTypeID(tagE_IMAGETYPE* type) {
  m_bSIAPixelShift = 0;
  if (m_kSIACCDImageType == 2) {
    *type = ID_IMGTYP_SHIFT_BAYER;
    return 1;
  }
  if (m_kSIACCDImageType != 0 || (m_lSIAImageSize != 3 && m_lSIAImageSize != 4)) return 0;
  *type = m_lSIAImageSize == 3 ? ID_IMGTYP_SHIFT_HALF : ID_IMGTYP_SHIFT_NORMAL;
  m_bSIAPixelShift = 1;
  return 1;
}

int CCameraQZ610::IsShiftCapture(tagCAM_SIA_IMAGE_SIZE size, tagCAM_SIA_CCD_IMAGE_TYPE type) {
  if (type == 1) return 0;
  if (type == 0 && size >= 0 && size <= 2) return 0;
  return 1;
}

int CCameraQZ610::IsSIAShiftImage() { return IsShiftCapture(m_lSIAImageSize, m_kSIACCDImageType); }

// ---- look-up-table modes, frame rates and capture times ---------------------------------------

tagE_IP_LUT_MODE CCameraQZ610::GetIPLUTModeForLV(int32_t hwRevision, int32_t binning, int32_t expMode) {
  // Software levels over a linear hardware table where the SFL AE measures the
  // frame itself, and on the first heads whenever the image is binned.
  const bool sfl = expMode == 2 || expMode == 5 || expMode == 6 || expMode == 8;
  if (hwRevision == 0 && binning >= 1 && binning <= 3)
    return static_cast<tagE_IP_LUT_MODE>(expMode >= 0 && expMode <= 8 ? 1 : 0);
  return static_cast<tagE_IP_LUT_MODE>(sfl ? 1 : 0);
}

tagE_IP_LUT_MODE CCameraQZ610::LUTModeForSIA(long hwRevision, long binning) {
  return static_cast<tagE_IP_LUT_MODE>(hwRevision == 0 && binning >= 1 && binning <= 3 ? 1 : 0);
}

tagE_IP_LUT_MODE CCameraQZ610::GetIPLUTModeForSIA() { return LUTModeForSIA(m_lHWRevision, m_kSIABinningMode); }

int CCameraQZ610::GetRECFrameRate(long width, tagCAM_REC_BINNING_MODE mode, uint32_t* fps) {
  if (!fps) return 0;
  if (mode == 1)
    *fps = 29;
  else if (mode == 2)
    *fps = 57;
  else
    *fps = width == 1360 ? 8 : 15;
  return 1;
}

long CCameraQZ610::SIACorrectTime(long hwRevision, long binning, tagE_IMAGETYPE type) {
  const int column = CorrectColumn(type);
  if (hwRevision < 0 || hwRevision > 1 || binning < 0 || binning > 2 || column < 0) return 0;
  return kCorrectTime[hwRevision][binning][column];
}

long CCameraQZ610::GetSIACorrectTime() {
  // A shifted capture reads the unbinned row of its shift image type.
  if (IsSIAShiftImage()) return SIACorrectTime(m_lHWRevision, 0, m_lSIAShiftImageType);
  return SIACorrectTime(m_lHWRevision, m_kSIABinningMode, m_lSIASingleImageType);
}

// ---- control operations -----------------------------------------------------------------------

int CCameraQZ610::SetEXPGainedExposureMode(int, tagCAM_EXP_GAINED_EXPOSURE_MODE mode) {
  if (!CheckState(97)) return 0;
  if (mode == 0) return 1;
  SetError(kCAM_EXP_INVALID_GAINED_EXPOSURE_MODE);
  return 0;
}

int CCameraQZ610::SetSIAPreCaptureMode(int bSynchronized, tagCAM_SIA_PRECAPTUREMODE mode) {
  if (!CheckState(49)) return 0;
  if (!bSynchronized) {
    SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
    return 0;
  }
  if (IsOutsideSIAPreCaptureModeParam(mode)) {
    SetError(static_cast<tagCAM_ERROR>(87));
    return 0;
  }
  if (m_pCCameraDriver) {
    uint16_t word[1] = {static_cast<uint16_t>(mode == 1 ? 1 : 0)};
    const tagMALRESULT r = WriteHeadParam(static_cast<tagE_PRMID>(86), word, 2);
    if (r != MAL_OK) {
      ConvertCameraBoardFuncError(r);
      return 0;
    }
  }
  m_kSIAPreCaptureMode = mode;
  return 1;
}

int CCameraQZ610::GetSIAPreCaptureMode(int bSynchronized, tagCAM_SIA_PRECAPTUREMODE* mode) {
  if (!CheckState(50)) return 0;
  if (!HasAnOutput(mode)) return 0;
  if (!bSynchronized) {
    SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
    return 0;
  }
  if (mode) *mode = static_cast<tagCAM_SIA_PRECAPTUREMODE>(m_kSIAPreCaptureMode);
  return 1;
}

int CCameraQZ610::SetBBRGBOffset(int bSynchronized, int16_t red, int16_t green, int16_t blue) {
  if (!CheckState(123)) return 0;
  if (!m_pCBlackBalancer) {
    SetError(kCAM_API_INTERNAL_ERROR);
    return 0;
  }
  if (m_pCBlackBalancer->SetRGBOffset(bSynchronized, red, green, blue)) return 1;
  CopyPartError(m_pCBlackBalancer);
  return 0;
}

int CCameraQZ610::GetTemperature(int bSynchronized, tagCAM_TEMPERATURE_TYPE_EX, double* temperature) {
  if (!CheckState(159)) return 0;
  if (!bSynchronized) {
    SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
    return 0;
  }
  SetError(static_cast<tagCAM_ERROR>(temperature ? 140 : 2));
  return 0;
}

// ---- still-capture progress clock -------------------------------------------------------------

uint32_t CCameraQZ610::TickCount() const {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int CCameraQZ610::StartSIACaptureProgressTime() {
  constexpr double kFrame = 1000.0 / 15;
  tagCAM_RATIONAL speed{0, 1};
  if (m_pCExposureController) m_pCExposureController->GetShutterSpeed(&speed);
  double t = speed.denominator ? static_cast<double>(speed.numerator) / speed.denominator * 1000 : 0;
  if (!(t > kFrame)) t = kFrame;
  t += kFrame;
  long correction = 0;
  if (IsSIAShiftImage()) {
    t = t * 9 + 2 * kFrame;
    correction = SIACorrectTime(m_lHWRevision, 0, m_lSIAShiftImageType);
  } else {
    correction = SIACorrectTime(m_lHWRevision, m_kSIABinningMode, m_lSIASingleImageType);
  }
  m_lSIAExpectedCaptureTime = static_cast<long>(SIAExposureCount() * (correction + t) + 0.5);
  m_lSIACaptureProgress = 0;
  const uint32_t now = TickCount();
  m_dwSIAProgressStartTick = now;
  m_dwSIAProgressEndTick = now;
  return 1;
}

int CCameraQZ610::EndSIACaptureProgressTime() {
  m_dwSIAProgressEndTick = TickCount();
  return 1;
}

int CCameraQZ610::CorrectSIACaptureCompleteTime(long done) {
  if (done == 0) return 0;
  const double elapsed = static_cast<uint32_t>(TickCount() - m_dwSIAProgressStartTick);
  const long n = SIAExposureCount();
  m_lSIAExpectedCaptureTime = static_cast<long>(elapsed + static_cast<long>(elapsed / done * (n - done) + 0.5));
  return 1;
}

int CCameraQZ610::GetSIACaptureProgress(int bSynchronized, int32_t* percent, int32_t* done, int32_t* planned) {
  if (!CheckState(69)) return 0;
  if (!HasAnOutput(percent, done, planned)) return 0;
  if (!bSynchronized) {
    SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
    return 0;
  }
  const bool capturing = m_lCurrentState == ID_CAMSTT_CAPTURE;
  const uint32_t start = m_dwSIAProgressStartTick;
  const uint32_t elapsed = (capturing ? TickCount() : m_dwSIAProgressEndTick.load()) - start;
  const long expected = m_lSIAExpectedCaptureTime;
  // An expected time of 0 would divide by zero: the capture counts as due.
  long p = expected > 0 ? static_cast<long>(static_cast<double>(elapsed) / expected * 100 + 0.5) : 100;
  if (capturing)
    p = std::min(p, 99L);
  else if (elapsed != 0)
    p = 100;
  if (p > m_lSIACaptureProgress) m_lSIACaptureProgress = p;
  if (percent) *percent = static_cast<int32_t>(m_lSIACaptureProgress);
  if (done) *done = static_cast<int32_t>(m_lSIAAccumulateCount);
  if (planned) *planned = static_cast<int32_t>(SIAExposureCount());
  return 1;
}

void CCameraQZ610::SIAStopWait() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

// ---- live-view hooks ----------------------------------------------------------------------

int CCameraQZ610::ExecLVPatchProcessInMovieStart() { return ExecLVPatchProcessSensor(); }

int CCameraQZ610::MaskTopAndBottomOfLVImageData(void* image, long width, long height, long lines) {
  // Masks that would overlap or leave the image are refused, never written.
  if (!image || width < 0 || height < 0 || lines < 0 || lines > height / 2) {
    SetError(kCAM_LV_MOVIE_ERROR);
    return 0;
  }
  const size_t row = static_cast<size_t>(width) * 4;
  auto* bytes = static_cast<uint8_t*>(image);
  std::memset(bytes, 0, row * static_cast<size_t>(lines));
  std::memset(bytes + row * static_cast<size_t>(height - lines), 0, row * static_cast<size_t>(lines));
  return 1;
}

int CCameraQZ610::MaskTopAndBottomOfSIAImageData(void* image, long width, long height, long lines) {
  return MaskTopAndBottomOfLVImageData(image, width, height, lines);
}

long CCameraQZ610::ArmLVScan() {
  if (!m_pCCameraDriver) return 0;
  void* out = nullptr;
  long sum = m_pCCameraDriver->ReadData(m_pvDMATransBuf.get(), &out, 0);
  OutputDebugLogFormatA("READ_DATA Adr:%lX\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(m_pvDMATransBuf.get())));
  sum += m_pCCameraDriver->StartScan(static_cast<tagMAL_STARTSTOPMODES>(0));
  ++m_dwScanCount;
  OutputDebugLogA("START_SCAN\n");
  return sum;
}

long CCameraQZ610::PrepareLV(long sum) {
  if (GetLvTotalTransNum(m_kLVImageType.load()) != 1) return sum;
  return sum + ArmLVScan();
}

long CCameraQZ610::PossessContinuativeLV(long sum) {
  const long n = GetLvTotalTransNum(m_kLVImageType.load());
  if (n == 1 && m_pCCameraDriver) {
    OutputDebugLogA("ID_CAMINST_LV_COMP_TRANS10\n");
    sum += InstructHead(static_cast<tagE_INSID>(15));
  }
  // The last packet's area is handed to the copy; the buffer itself never moves.
  const size_t offset = n > 1 ? static_cast<size_t>(n - 1) * static_cast<size_t>(GetLvPacketSize(m_kLVImageType.load())) : 0;
  // A copy that refuses the packet counts as a failed transfer.
  if (!m_pvDMATransBuf || offset >= m_dwDMATransBufSize || !CopyLVImageData(m_pvDMATransBuf.get() + offset))
    sum += 1;
  return sum;
}

long CCameraQZ610::PossessPassContinuativeLV(long sum) {
  const long n = GetLvTotalTransNum(m_kLVImageType.load());
  if (!m_pCCameraDriver) return sum;
  if (n == 1) {
    OutputDebugLogA("ID_CAMINST_LV_COMP_TRANS6\n");
    sum += InstructHead(static_cast<tagE_INSID>(15));
  }
  sum += ArmLVScan();
  if (n != 1) {
    sum += InstructHead(static_cast<tagE_INSID>(15));
    OutputDebugLogA("ID_CAMINST_LV_COMP_TRANS7\n");
  }
  return sum;
}

// ---- exposure mode, colour and matrices -----------------------------------------------------

int CCameraQZ610::SetEXPMode(int bSynchronized, tagCAM_EXP_MODE mode) {
  return SetEXPModeAndLUT(bSynchronized, mode, "CCameraQZ610");
}

int CCameraQZ610::StopExpOneTime(int bSynchronized) { return StopExpOneTimeToManual(bSynchronized); }

int CCameraQZ610::SetIPColor(int bSynchronized, tagCAM_IP_COLOR_MODE mode) {
  if (!CheckState(130)) return 0;
  if (!m_pCImageProcesser || !m_pCExposureController) {
    SetError(kCAM_API_INTERNAL_ERROR);
    return 0;
  }
  if (!m_pCImageProcesser->SetColor(bSynchronized, mode)) {
    CopyPartError(m_pCImageProcesser);
    return 0;
  }
  if (!m_pCExposureController->SetIPColor(mode)) {
    CopyPartError(m_pCExposureController);
    return 0;
  }
  m_kColorMode = mode;
  return 1;
}

int CCameraQZ610::SetIP3x4Matrix(int bSynchronized, tagCAM_EST_DECIMAL (*matrix)[4]) {
  return Feature(138, m_pCImageProcesser, [&](CImageProcesserCore* p) { return p->Set3x4Matrix(bSynchronized, matrix); });
}

int CCameraQZ610::GetIP3x4Matrix(int bSynchronized, tagCAM_EST_DECIMAL (*matrix)[4]) {
  return Feature(139, m_pCImageProcesser, [&](CImageProcesserCore* p) { return p->Get3x4Matrix(bSynchronized, matrix); });
}

int CCameraQZ610::SetIPChromaKeyMatrix(int bSynchronized, tagCAM_EST_DECIMAL (*matrix)[2]) {
  return SetIPChromaKeyMatrixOf(bSynchronized, matrix);
}

int CCameraQZ610::GetIPChromaKeyMatrix(int bSynchronized, tagCAM_EST_DECIMAL (*matrix)[2]) {
  return GetIPChromaKeyMatrixOf(bSynchronized, matrix);
}

// ---- still hooks ------------------------------------------------------------------------------

int CCameraQZ610::ExecSIAPatchProcessInCaptureStart() { return ExecSIAPatchProcessSensor(); }

int CCameraQZ610::CopySIAImageData(tagE_IMAGETYPE type) {
  const long w = GetSIATransSizeXPixel(type), h = GetSIATransSizeYPixel(type);
  const long appW = m_lSIAAppWidth, appH = m_lSIAAppHeight;
  const uint8_t* src = m_pvDMATransBuf.get();
  if (!src || !m_pvSIAAppBuf || w <= 0 || h <= 0 || appW <= 0 || appH <= 0 || m_lSIAShiftIndex < 1) return 0;
  const long q = (m_lSIAShiftIndex - 1) * h / appH, r = (m_lSIAShiftIndex - 1) * h % appH;
  const auto i32 = [](long v) { return static_cast<int32_t>(v); };
  if (m_kSIACCDImageType != 0) {
    // A packet that would leave the application image is refused, never written.
    if (q * w + w > appW || r + h > appH) return 0;
    pixroutines::CopyBlockRaw12(m_pvSIAAppBuf, i32(q * w), i32(r), i32(appW), src, i32(w), i32(h));
    return 1;
  }
  long op = 1, factor = 1;
  DetermineMMXOperationForSIACopy(&op, &factor, m_kSIAAccumulateMode, m_lSIAAccumulateTimes, m_kSIAPreCaptureMode,
                                  m_lSIABytesAChannel);
  long dstX = q * w, dstY = r, srcX = 0, srcY = 0, blockW = w, blockH = h, dstRow = appW, dstRows = appH;
  if (m_bSIATrimming) {
    if (!m_pCCoordinatesConverter) return 0;
    tagCAM_RECTANGLE_EX region{};
    if (m_kSIAPreCaptureMode == 1 && m_bSIAPixelShift == 1)
      m_pCCoordinatesConverter->ConvertTrimmingRegionForPreCaptureImage(&m_stSIATrimmingRegion, &region);
    else
      m_pCCoordinatesConverter->ConvertTrimmingRegion(&m_stSIATrimmingRegion, &region, 0);
    const tagCAM_RECTANGLE_EX packet{i32(q * w), i32(r), i32(q * w + w - 1), i32(r + h - 1)};
    if (!DetermineCopyRegionForTrimming(&region, &packet, &srcX, &srcY, &blockW, &blockH)) return 0;
    dstRow = std::abs(region.right - region.left) + 1;
    dstRows = std::abs(region.bottom - region.top) + 1;
    DetermineCopyPositionForTrimming(m_lSIAShiftIndex, blockW, blockH, dstRow, dstRows, &dstX, &dstY);
  }
  if (dstX + blockW > dstRow || dstY + blockH > dstRows) return 0;
  if (m_lSIABytesAChannel == 1)
    pixroutines::CombineBlockBGR32ToBGR24(m_pvSIAAppBuf, i32(dstRow), i32(dstX), i32(dstY), src, i32(w), i32(srcX),
                                          i32(srcY), i32(blockW), i32(blockH), i32(op), i32(factor));
  else
    pixroutines::CombineBlock32ToRGB48(m_pvSIAAppBuf, i32(dstRow), i32(dstX), i32(dstY), src, i32(w), i32(srcX),
                                       i32(srcY), i32(blockW), i32(blockH), i32(op), i32(m_lSIAShiftBitsFor16),
                                       i32(factor));
  return 1;
}

tagE_IMAGETYPE CCameraQZ610::ResizeSIAImage(tagE_IMAGETYPE type) {
  if (m_lSIAImageSize != 0 || m_lSIASingleImageType != ID_IMGTYP_NORMAL) return type;
  if (!m_pvDMATransBuf || !m_pvClipBuf) return type;
  // Shrunk through the clip buffer: the routine does not read and write one buffer.
  pixroutines::MMX32to32StretchBlt(m_pvClipBuf.get(), 340, 256, m_pvDMATransBuf.get(), 680, 512, 0);
  std::memcpy(m_pvDMATransBuf.get(), m_pvClipBuf.get(), size_t{340} * 256 * 4);
  return ID_IMGTYP_HALF;
}

int CCameraQZ610::RenewRectSIATrimmingRegion(tagCAM_LV_CONDITION* condition) {
  if (!m_pCCoordinatesConverter) return 1;
  tagCAM_RECTANGLE_EX converted{};
  tagCAM_CCD_REGION sensor{};
  if (m_pCCoordinatesConverter->ConvertRegionInCurrentLVCondition(condition, &m_stSIATrimmingRegion, &converted, 0) &&
      m_pCCoordinatesConverter->ConvertToCCDCoordinates(&converted, &sensor, 0)) {
    m_stSIATrimmingRegion = converted;
    return 1;
  }
  SetError(static_cast<tagCAM_ERROR>(96));
  return 0;
}

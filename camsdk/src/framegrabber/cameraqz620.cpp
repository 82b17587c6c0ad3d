// CCameraQZ620: identity, checks, defaults and transfer geometry; the live
// and still image path with its monochrome, 10-bit and YUV types; the
// control and maintenance operations (colour, trigger, flash, update).
#include "framegrabber/cameraqz620.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "boardlayer/VirtualCamera.h"
#include "controllers/blackbalancerqz.h"
#include "controllers/exposurecontrollerqz620.h"
#include "controllers/focusindicatorqz.h"
#include "controllers/whitebalancerqz610.h"
#include "entry/sdkframe.h"
#include "processing/blockcombine.h"
#include "processing/imageprocesserqz620.h"
#include "processing/pixelcopy.h"

namespace {

struct Transfer {
  int32_t type;
  long width, lines, count, pixelsPerUnit;
};
constexpr Transfer kTransfers[] = {
    {1, 340, 256, 1, 1},   {2, 680, 512, 1, 1},   {3, 1360, 512, 2, 1},  {4, 680, 1536, 3, 1},
    {5, 1360, 768, 12, 1}, {14, 170, 256, 1, 2},  {15, 340, 512, 1, 2},  {16, 680, 1024, 1, 2},
    {18, 85, 256, 1, 4},   {19, 170, 512, 1, 4},  {20, 340, 1024, 1, 4}, {21, 170, 1536, 3, 4},
    {22, 340, 3072, 3, 4}, {24, 170, 256, 1, 2},  {25, 340, 512, 1, 2},  {26, 680, 1024, 1, 2},
    {27, 340, 1536, 3, 2}, {28, 680, 1536, 6, 2}, {29, 1434, 525, 2, 1}, {30, 1434, 630, 15, 1},
};

const Transfer* transferOf(tagE_IMAGETYPE type) {
  for (const Transfer& t : kTransfers)
    if (t.type == type) return &t;
  return nullptr;
}

constexpr tagE_IMAGETYPE T(int v) { return static_cast<tagE_IMAGETYPE>(v); }

bool isMono(long mode) { return mode == 1 || mode == 5; }

constexpr uint16_t kStatusCameraError = 0x200;
constexpr uint16_t kStatusInitGood = 0xC0;
constexpr uint16_t kStatusUpdateMode = 0x100;
constexpr uint16_t kStatusUpdateMask = 0x132;
constexpr uint16_t kStatusUpdateReady = 0x20;

enum : int32_t {
  kPrmStatus = 0,
  kPrmLiveSampleWidth = 74,
  kPrmUpdatePacketSize = 120,
  kPrmFlashUpper = 128,
  kPrmFlashLower = 129,
  kPrmTriggerControl = 130,
  kPrmTriggerDelay = 131,
};

constexpr double kFrameMs = 1000.0 / 15;

}  // namespace

CCameraQZ620::CCameraQZ620(uint32_t dmaTransferBufferSize) : CCameraQZ610(dmaTransferBufferSize) {}

CCameraQZ620::~CCameraQZ620() = default;

// ---- identity, parts, checks and defaults -------------------------------------------------

void CCameraQZ620::GetTypeID(char* text, long size) {
  if (!text || size <= 0) return;
  std::strncpy(text, "CCameraQZ620", static_cast<size_t>(size - 1));
  text[size - 1] = '\0';
}

int CCameraQZ620::GetCameraNameFromID(const char* boardId, char* name, long size) {
  // The head's identifier and the two texts the simulated board reports for it.
  static const char* const kIds[] = {"QZH620", "QZA620", "QZB620"};
  return NameFromHeadId(boardId, kIds, "QZ620:", name, size);
}

int CCameraQZ620::CreateCameraParts() {
  m_apvParts620[kPartBoard] = m_pCCameraDriver;
  m_apvParts620[kPartConverter] = m_pCCoordinatesConverter;
  m_apvParts620[kPartErrorConverter] = m_pCErrorConverter;
  m_pCExposureController = new (std::nothrow) CExposureControllerQZ620(m_apvParts620);
  m_pCFocusIndicator = new (std::nothrow) CFocusIndicatorQZ(m_apvParts620);
  m_pCWhiteBalancer = new (std::nothrow) CWhiteBalancerQZ610(m_apvParts620, 3);
  m_pCBlackBalancer = new (std::nothrow) CBlackBalancerQZ(m_apvParts620, 3);
  m_pCImageProcesser = new (std::nothrow) CImageProcesserQZ620(m_apvParts620);
  return m_pCExposureController && m_pCFocusIndicator && m_pCWhiteBalancer && m_pCBlackBalancer &&
                 m_pCImageProcesser
             ? 1
             : 0;
}

int CCameraQZ620::CheckHWVersion() {
  m_lHWRevision = 1;
  if (m_pCBlackBalancer) m_pCBlackBalancer->SetRGBOffsetCorrection(BB_CORRECTION_OFF);
  return 1;
}

bool CCameraQZ620::TakeHeadError(const char* logFormat) {
  long code = 0;
  if (tagMALRESULT r = m_pCCameraDriver ? ReadHeadError(&code) : MAL_ERR_FAILED; r != MAL_OK) {
    ConvertCameraBoardFuncError(r);
    return false;
  }
  OutputDebugLogFormatA(logFormat, static_cast<int>(code));
  tagCAM_ERROR last = LastErrorValue(), detail = DetailErrorValue();
  if (m_pCErrorConverter) m_pCErrorConverter->ConvertCameraError(static_cast<uint32_t>(code), &last, &detail);
  SetErrors(last, detail);
  return true;
}

int CCameraQZ620::CheckPrePowerOn(uint16_t status) {
  if (status & kStatusCameraError) TakeHeadError("CCameraQZ620::CheckPrePowerOn Camera Error = %d\n");
  return status & kStatusCameraError ? 0 : 1;
}

int CCameraQZ620::GetVersionFromHW(tagCAM_DEVICE_ID device, char* text) {
  // The interface card's programmable parts answer nothing sound while the
  // head reports a broken firmware.
  if (m_pCCameraDriver && (device == 2 || device == 3 || device == 5)) {
    if (!CheckFPGAConfigured()) return 0;
    uint16_t status = 0;
    if (!ReadWord(0, &status)) return 0;
    if (status & kStatusCameraError) {
      if (!TakeHeadError("CCameraQZ620::GetVersionFromHW Camera Error = %d\n")) return 0;
      if (LastErrorValue() == kCAM_CAMERA_FW_ERROR) return 0;
    }
  }
  return CCameraQZ::GetVersionFromHW(device, text);
}

int CCameraQZ620::CheckInit(uint16_t status) {
  if ((status & kStatusInitGood) == kStatusInitGood) return 1;
  SetError(static_cast<tagCAM_ERROR>(status & 0x40 ? 145 : 144));
  return 0;
}

bool CCameraQZ620::ReadWord(int32_t parameter, uint16_t* word) {
  long size = 2;
  const tagMALRESULT r = ReadHeadParam(static_cast<tagE_PRMID>(parameter), word, &size);
  if (r == MAL_OK) return true;
  ConvertCameraBoardFuncError(r);
  return false;
}

bool CCameraQZ620::WriteWord(int32_t parameter, uint16_t word) {
  const tagMALRESULT r = WriteHeadParam(static_cast<tagE_PRMID>(parameter), &word, 2);
  if (r == MAL_OK) return true;
  ConvertCameraBoardFuncError(r);
  return false;
}

int CCameraQZ620::PreInit() {
  if (!m_pCCameraDriver) return 1;
  return WriteWord(kPrmStatus, 2) ? 1 : 0;
}

int CCameraQZ620::UpdateEnd() {
  if (!m_pCCameraDriver) return 0;
  uint16_t word = 0;
  return WriteHeadParam(static_cast<tagE_PRMID>(kPrmStatus), &word, 2) == MAL_OK ? 1 : 0;
}

int CCameraQZ620::CheckSIAColor() {
  if (m_kColorMode != kCAM_IP_YUV) return 1;
  SetError(static_cast<tagCAM_ERROR>(146));
  return 0;
}

int CCameraQZ620::CheckColorAndBytesAChannel(long colorMode, long bytes) {
  return bytes == 2 && (colorMode == 0 || colorMode == 4) ? 0 : 1;
}

int CCameraQZ620::InitDefault6X() {
  tagCAM_IP_LEVEL_ADJUST_EX level{};
  level.InShadow = 0;
  level.InHilight = 4095;
  level.Gamma = 1.0;
  level.OutShadow = 0;
  level.OutHilight = 1023;
  if (!InitDefaultIPLuminanceLevel(level)) return 0;
  if (!SetEXPGainedExposureMode(1, static_cast<tagCAM_EXP_GAINED_EXPOSURE_MODE>(0))) return 0;
  tagCAM_RATIONAL limit{1, 4};
  if (!SetEXPRealExposureLimit(1, &limit)) return 0;
  if (!SetIPCustomBWCoefficient(1, 0.299, 0.587, 0.114)) return 0;
  if (!m_pCImageProcesser || !m_pCBlackBalancer) {
    SetError(kCAM_API_INTERNAL_ERROR);
    return 0;
  }
  long clamp = 0;
  if (!m_pCImageProcesser->GetOBClamp(1, &clamp)) {
    CopyPartError(m_pCImageProcesser);
    return 0;
  }
  m_pCImageProcesser->SetOBCorrection(clamp);
  m_pCBlackBalancer->SetOBCorrection(clamp);
  if (!SetTriggerCondition(0, 0, 0.0, 0, 0, 0)) return 0;
  if (!SetTriggerState(kCAM_EXTERNAL_TRIGGER_STATE_AUTO)) return 0;
  uint16_t debug = 0;
  const auto kind = static_cast<tagCAM_DEBUG_REGISTER_EX>(4);
  if (GetCameraDebugReg(1, kind, 209, &debug)) SetCameraDebugReg(1, kind, 209, static_cast<uint16_t>(debug & ~3u));
  return InitDefaultColorSpace();
}

// ---- transfer geometry ----------------------------------------------------------------------

long CCameraQZ620::GetImageExpansionRate() {
  if (isMono(m_kColorMode)) return m_lLVBytesAChannel == 1 ? 4 : 1;
  return m_kColorMode == kCAM_IP_YUV ? 2 : 1;
}

void CCameraQZ620::GetTransData(tagE_IMAGETYPE type, long* width, long* lines, long* packet, long* count) {
  const Transfer* t = transferOf(type);
  if (t) {
    *width = t->width;
    *lines = t->lines;
  }
  *packet = *width * *lines * 4;
  *count = t ? t->count : 1;
}

long CCameraQZ620::GetPixelsPerTransUnit(tagE_IMAGETYPE type) {
  if ((type >= 14 && type <= 16) || (type >= 24 && type <= 28)) return 2;
  if (type >= 18 && type <= 22) return 4;
  return 1;
}

void CCameraQZ620::GetLvTransData(tagE_IMAGETYPE type, long* width, long* lines, long* packet, long* count) {
  GetTransData(type, width, lines, packet, count);
}

void CCameraQZ620::GetSIATransData(tagE_IMAGETYPE type, long* width, long* lines, long* packet, long* count) {
  GetTransData(type, width, lines, packet, count);
}

long CCameraQZ620::GetLvTransSizeXPixel(tagE_IMAGETYPE type) { return GetLvTransSizeX(type) * GetPixelsPerTransUnit(type); }

long CCameraQZ620::GetSIATransSizeXPixel(tagE_IMAGETYPE type) {
  return GetSIATransSizeX(type) * GetPixelsPerTransUnit(type);
}

// ---- image-type selection -------------------------------------------------------------------

int CCameraQZ620::SelectLVImageTypeID(tagE_IMAGETYPE* type) {
  if (m_kLVCCDImageType == 1) {
    *type = ID_IMGTYP_BAYER;
    return 1;
  }
  const int column = m_kLVBinningMode == 2 ? 0
                     : (m_kLVBinningMode == 0 && m_lLVZoomValue == ZOOM_RATE_1 && m_kLVImageSize == 1) ? 2
                                                                                                          : 1;
  const long mode = m_kColorMode;
  if (mode == 0)
    *type = T(1 + column);
  else if (isMono(mode))
    *type = T((m_lLVBytesAChannel == 2 ? 24 : 18) + column);
  else if (mode == kCAM_IP_YUV)
    *type = T(14 + column);
  return 1;
}

int CCameraQZ620::SelectSIASingleImageTypeID(tagE_IMAGETYPE* type) {
  if (m_kSIACCDImageType == 1) {
    *type = ID_IMGTYP_BAYER;
    return 1;
  }
  if (m_kSIACCDImageType != 0) return 0;
  int column = 0;
  if (m_lSIAImageSize == 1)
    column = 1;
  else if (m_lSIAImageSize == 2 || m_kSIAPreCaptureMode == 1)
    column = 2;
  else if (m_lSIAImageSize == 0)
    column = m_kSIABinningMode == 2 ? 0 : 1;
  else
    return 0;
  const long mode = m_kColorMode;
  if (mode == 0)
    *type = T(1 + column);
  else if (isMono(mode))
    *type = T((m_lSIABytesAChannel == 2 ? 24 : 18) + column);
  else
    return 0;
  return 1;
}

int CCameraQZ620::SelectSIAShiftImageTypeID(tagE_IMAGETYPE* type) {
  m_bSIAPixelShift = 0;
  if (m_kSIACCDImageType == 2) {
    *type = ID_IMGTYP_SHIFT_BAYER;
    return 1;
  }
  if (m_kSIACCDImageType != 0 || (m_lSIAImageSize != 3 && m_lSIAImageSize != 4)) return 0;
  int value = m_lSIAImageSize == 3 ? 4 : 5;
  m_bSIAPixelShift = 1;
  if (isMono(m_kColorMode)) {
    value += 17;
    if (m_lSIABytesAChannel == 2) value += 6;
  }
  *type = T(value);
  return 1;
}

// ---- live frames ----------------------------------------------------------------------------

int CCameraQZ620::DecodeLVImageData(void* data, long width, long height) {
  if (!data || width <= 0 || height <= 0) return 1;
  const long mode = m_kColorMode;
  const size_t samples = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (isMono(mode) && m_lLVBytesAChannel == 1) {
    pixroutines::ExpandMono8ToBGR32(data, data, static_cast<int32_t>(width), static_cast<int32_t>(height));
  } else if (isMono(mode) && m_lLVBytesAChannel == 2) {
    const long shift = m_lLVShiftBitsFor16;
    auto* words = static_cast<uint16_t*>(data);
    for (size_t i = 0; i < samples; ++i)
      words[i] = shift >= 16 || shift < 0 ? 0 : static_cast<uint16_t>(words[i] << shift);
  } else if (mode == kCAM_IP_YUV) {
    const double start = GetHighTickCount();
    m_CColorFormat.YUV422SignedToRGB32InPlace(static_cast<unsigned char*>(data), static_cast<int32_t>(width),
                                              static_cast<int32_t>(height));
    OutputDebugLogFormatA("********* YUV422-RGBA32 Time = %f[ms]**********\n", GetHighTickCount() - start);
  }
  return 1;
}

long CCameraQZ620::PossessContinuativeLV(long sum) {
  const tagE_IMAGETYPE type = m_kLVImageType;
  const long packet = GetLvPacketSize(type), n = GetLvTotalTransNum(type);
  const size_t half = static_cast<size_t>(GetImageExpansionRate()) * static_cast<size_t>(packet);
  uint8_t* base = m_pvDMATransBuf.get();
  if (!base) return sum + 1;
  // The frame to copy: the half read last time for single transfers, the last
  // packet for divided ones. The copy gets its address; the buffer never moves.
  size_t source = n > 1 ? static_cast<size_t>(n - 1) * static_cast<size_t>(packet) : 0;
  if (n == 1) {
    if (2 * half > m_dwDMATransBufSize) return sum + 1;
    if (m_pCCameraDriver) {
      OutputDebugLogA("ID_CAMINST_LV_COMP_TRANS10\n");
      sum += InstructHead(static_cast<tagE_INSID>(ID_CAMINST_LV_COMP_TRANS));
      uint8_t* next = base + (m_lDMABufferHalf == 1 ? half : 0);
      void* out = nullptr;
      sum += m_pCCameraDriver->ReadData(next, &out, 0);
      OutputDebugLogFormatA("READ_DATA Adr:%lX\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(next)));
      sum += m_pCCameraDriver->StartScan(static_cast<tagMAL_STARTSTOPMODES>(0));
      ++m_dwScanCount;
      OutputDebugLogA("START_SCAN\n");
      // The frame lies where its read was armed, which a size change since then does not move.
      uint8_t* previous = m_pLVLastRead.exchange(next);
      source = previous ? static_cast<size_t>(previous - base) : (m_lDMABufferHalf == 0 ? half : 0);
    } else {
      source = m_lDMABufferHalf == 0 ? half : 0;
    }
    m_lDMABufferHalf = 1 - m_lDMABufferHalf;
  }
  if (source + static_cast<size_t>(packet) > m_dwDMATransBufSize || !CopyLVImageData(base + source)) sum += 1;
  return sum;
}

long CCameraQZ620::PossessPassContinuativeLV(long sum) {
  const tagE_IMAGETYPE type = m_kLVImageType;
  const long n = GetLvTotalTransNum(type);
  if (!m_pCCameraDriver || !m_pvDMATransBuf) return sum;
  uint8_t* base = m_pvDMATransBuf.get();
  void* out = nullptr;
  if (n == 1) {
    const size_t half = static_cast<size_t>(GetImageExpansionRate()) * static_cast<size_t>(GetLvPacketSize(type));
    OutputDebugLogA("ID_CAMINST_LV_COMP_TRANS6\n");
    sum += InstructHead(static_cast<tagE_INSID>(ID_CAMINST_LV_COMP_TRANS));
    uint8_t* next = base + (m_lDMABufferHalf == 1 ? half : 0);
    sum += m_pCCameraDriver->ReadData(next, &out, 0);
    m_pLVLastRead = next;
    m_lDMABufferHalf = 1 - m_lDMABufferHalf;
    sum += m_pCCameraDriver->StartScan(static_cast<tagMAL_STARTSTOPMODES>(0));
    ++m_dwScanCount;
    OutputDebugLogA("START_SCAN\n");
  } else if (n == 2) {
    sum += m_pCCameraDriver->ReadData(base, &out, 0);
    m_pLVLastRead = base;
    sum += m_pCCameraDriver->StartScan(static_cast<tagMAL_STARTSTOPMODES>(0));
    ++m_dwScanCount;
    OutputDebugLogA("START_SCAN\n");
    sum += InstructHead(static_cast<tagE_INSID>(ID_CAMINST_LV_COMP_TRANS));
    OutputDebugLogA("ID_CAMINST_LV_COMP_TRANS7\n");
  }
  return sum;
}

long CCameraQZ620::GetLVPassCount(long sum) {
  const tagE_IMAGETYPE type = m_kLVImageType;
  if (sum != 0 || GetLvTotalTransNum(type) != 2 || !m_pvDMATransBuf) return sum;
  const long packet = GetLvPacketSize(type);
  uint8_t* a = m_pvDMATransBuf.get() + (m_lLVTransCount != 0 ? packet : 0);
  uint32_t first = 0;
  std::memcpy(&first, a, 4);
  OutputDebugLogFormatA("m_lLVTransCount:%ld\n", static_cast<long>(m_lLVTransCount));
  OutputDebugLogFormatA("分割画像ID識別:Adr:%X, %X, ", static_cast<unsigned>(reinterpret_cast<uintptr_t>(a)), first);
  if (a[3] & 0x80) {
    OutputDebugLogA("下\n");
    if (m_lLVTransCount != 1) return 1;
    const size_t pixels = std::min<size_t>(696320, (m_dwDMATransBufSize - static_cast<size_t>(a - m_pvDMATransBuf.get())) / 4);
    for (size_t i = 0; i < pixels; ++i) a[i * 4 + 3] = 0;
    return sum;
  }
  OutputDebugLogA("上\n");
  if (m_lLVTransCount != 0) {
    m_lLVTransCount = 0;
    return 1;
  }
  return sum;
}

namespace {

bool maskRows(void* image, long width, long height, long lines, size_t pixelBytes) {
  if (!image || width < 0 || height < 0 || lines < 0 || lines > height / 2) return false;
  const size_t row = static_cast<size_t>(width) * pixelBytes;
  auto* bytes = static_cast<uint8_t*>(image);
  std::memset(bytes, 0, row * static_cast<size_t>(lines));
  std::memset(bytes + row * static_cast<size_t>(height - lines), 0, row * static_cast<size_t>(lines));
  return true;
}

}  // namespace

int CCameraQZ620::MaskTopAndBottomOfLVImageData(void* image, long width, long height, long lines) {
  const long bytes = m_lLVBytesAChannel;
  if (bytes != 1 && bytes != 2) return 1;
  if (maskRows(image, width, height, lines, bytes == 1 ? 4 : 2)) return 1;
  SetError(kCAM_LV_MOVIE_ERROR);
  return 0;
}

int CCameraQZ620::MaskTopAndBottomOfSIAImageData(void* image, long width, long height, long lines) {
  if (maskRows(image, width, height, lines, 4)) return 1;
  SetError(kCAM_LV_MOVIE_ERROR);
  return 0;
}

// ---- still frames ---------------------------------------------------------------------------

int CCameraQZ620::CopySIAImageData(tagE_IMAGETYPE type) {
  const long w = GetSIATransSizeXPixel(type), h = GetSIATransSizeYPixel(type);
  const long appW = m_lSIAAppWidth, appH = m_lSIAAppHeight;
  const uint8_t* src = m_pvDMATransBuf.get();
  if (!src || !m_pvSIAAppBuf || w <= 0 || h <= 0 || appW <= 0 || appH <= 0 || m_lSIAShiftIndex < 1) return 0;
  const long s = h * (m_lSIAShiftIndex - 1);
  const long q = s / appH, r = s % appH;
  const auto i32 = [](long v) { return static_cast<int32_t>(v); };
  if (m_kSIACCDImageType != 0) {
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
    // The region follows the live orientation's mirroring.
    tagCAM_IP_ORIENTATION orientation{};
    long angle = 0;
    if (m_pCImageProcesser) m_pCImageProcesser->GetOrientation(1, &orientation, &angle);
    if (orientation == 1 || orientation == 3) {
      const int32_t top = region.top;
      region.top = static_cast<int32_t>(appH - 1 - region.bottom);
      region.bottom = static_cast<int32_t>(appH - 1 - top);
    }
    if (orientation == 2 || orientation == 3) {
      const int32_t left = region.left;
      region.left = static_cast<int32_t>(appW - 1 - region.right);
      region.right = static_cast<int32_t>(appW - 1 - left);
    }
    const tagCAM_RECTANGLE_EX block{i32(q * w), i32(r), i32(q * w + w - 1), i32(r + h - 1)};
    if (!DetermineCopyRegionForTrimming(&region, &block, &srcX, &srcY, &blockW, &blockH)) return 0;
    dstRow = std::abs(region.right - region.left) + 1;
    dstRows = std::abs(region.bottom - region.top) + 1;
    DetermineCopyPositionForTrimming(m_lSIAShiftIndex, blockW, blockH, dstRow, dstRows, &dstX, &dstY);
  }
  if (dstX + blockW > dstRow || dstY + blockH > dstRows) return 0;
  const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
  std::vector<uint32_t> expanded;
  const void* block = src;
  if (m_lSIABytesAChannel == 1) {
    if (type == 20 || type == 21 || type == 22) {
      expanded.resize(pixels);
      pixroutines::ExpandMono8ToBGR32(expanded.data(), src, i32(w), i32(h));
      block = expanded.data();
    }
    pixroutines::CombineBlockBGR32ToBGR24(m_pvSIAAppBuf, i32(dstRow), i32(dstX), i32(dstY), block, i32(w), i32(srcX),
                                          i32(srcY), i32(blockW), i32(blockH), i32(op), i32(factor));
  } else {
    if (type == 26 || type == 27 || type == 28) {
      expanded.resize(pixels);
      const auto* samples = reinterpret_cast<const uint16_t*>(src);
      for (size_t i = 0; i < pixels; ++i) expanded[i] = samples[i] * 0x100401u;
      block = expanded.data();
    }
    pixroutines::CombineBlock32ToRGB48(m_pvSIAAppBuf, i32(dstRow), i32(dstX), i32(dstY), block, i32(w), i32(srcX),
                                       i32(srcY), i32(blockW), i32(blockH), i32(op), i32(m_lSIAShiftBitsFor16),
                                       i32(factor));
  }
  return 1;
}

tagE_IMAGETYPE CCameraQZ620::ResizeSIAImage(tagE_IMAGETYPE type) {
  uint8_t* data = m_pvDMATransBuf.get();
  if (!data) return type;
  const long w = GetSIATransSizeXPixel(type), h = GetSIATransSizeYPixel(type);
  const size_t pixels = static_cast<size_t>(std::max(w, 0L)) * static_cast<size_t>(std::max(h, 0L));
  if (pixels * 4 > m_dwDMATransBufSize) return type;
  if (m_lSIABytesAChannel == 1 && (type == 18 || type == 19)) {
    pixroutines::ExpandMono8ToBGR32(data, data, static_cast<int32_t>(w), static_cast<int32_t>(h));
    type = T(type == 18 ? 1 : 2);
  } else if (m_lSIABytesAChannel == 2 && (type == 24 || type == 25)) {
    auto* words = reinterpret_cast<uint32_t*>(data);
    const auto* samples = reinterpret_cast<const uint16_t*>(data);
    for (size_t i = pixels; i-- > 0;) words[i] = samples[i] * 0x100401u;  // from the end: in place
    type = T(type == 24 ? 1 : 2);
  }
  const long single = m_lSIASingleImageType;
  if (m_lSIAImageSize == 0 && (single == 2 || single == 19 || single == 25) && m_pvClipBuf) {
    const auto from = static_cast<tagE_IMAGETYPE>(single);
    pixroutines::MMX32to32StretchBlt(m_pvClipBuf.get(), 340, 256, data,
                                     static_cast<int32_t>(GetSIATransSizeXPixel(from)),
                                     static_cast<int32_t>(GetSIATransSizeYPixel(from)), 0);
    std::memcpy(data, m_pvClipBuf.get(), size_t{340} * 256 * 4);
    return ID_IMGTYP_HALF;
  }
  return type;
}

int CCameraQZ620::RotateSIAImage(tagE_IMAGETYPE) {
  if (!m_pvSIAAppBuf || !m_pCImageProcesser) return 1;
  tagCAM_IP_ORIENTATION orientation{};
  long angle = 0;
  m_pCImageProcesser->GetOrientation(1, &orientation, &angle);
  const int32_t code = OrientationCopyCode(orientation);
  if (code == 0) return 1;
  long w = m_lSIAAppWidth, h = m_lSIAAppHeight;
  if (m_bSIATrimming && m_pCCoordinatesConverter) {
    tagCAM_RECTANGLE_EX region{};
    if (m_kSIAPreCaptureMode == 1 && m_bSIAPixelShift == 1)
      m_pCCoordinatesConverter->ConvertTrimmingRegionForPreCaptureImage(&m_stSIATrimmingRegion, &region);
    else
      m_pCCoordinatesConverter->ConvertTrimmingRegion(&m_stSIATrimmingRegion, &region, 0);
    w = std::abs(region.right - region.left) + 1;
    h = std::abs(region.bottom - region.top) + 1;
  }
  if (m_lSIABytesAChannel == 1)
    pixroutines::OrientImageInPlace24(m_pvSIAAppBuf, static_cast<int32_t>(w), static_cast<int32_t>(h), code);
  else
    pixroutines::OrientImageInPlace48(m_pvSIAAppBuf, static_cast<int32_t>(w), static_cast<int32_t>(h), code);
  return 1;
}

int CCameraQZ620::GetSIAImageSizeAcceptable(long, tagCAM_SIA_IMAGE_SIZE size, long* width, long* height) {
  static constexpr long kSizes[][2] = {{340, 256}, {680, 512}, {1360, 1024}, {2040, 1536}, {4080, 3072}};
  if (size < 0 || size > 4) return 0;
  if (width) *width = kSizes[size][0];
  if (height) *height = kSizes[size][1];
  return 1;
}

long CCameraQZ620::SIACorrectTime620(long binning, tagE_IMAGETYPE type) {
  static constexpr long kTimes[3][7] = {
      {0, 270, 400, 1430, 2250, 420, 1060}, {0, 190, 0, 0, 0, 420, 1060}, {120, 0, 0, 0, 0, 420, 1060}};
  int column = -1;
  switch (static_cast<int32_t>(type)) {
    case 1: case 18: case 24: column = 0; break;
    case 2: case 19: case 25: column = 1; break;
    case 3: case 20: case 26: column = 2; break;
    case 4: case 21: case 27: column = 3; break;
    case 5: case 22: case 28: column = 4; break;
    case 29: column = 5; break;
    case 30: column = 6; break;
    default: break;
  }
  if (column < 0 || binning < 0 || binning > 2) return 0;
  return kTimes[binning][column];
}

long CCameraQZ620::GetSIACorrectTime() { return SIACorrectTime620(m_kSIABinningMode, m_lSIASingleImageType); }

int CCameraQZ620::StartSIACaptureProgressTime() {
  tagCAM_EXTERNAL_TRIGGER_STATE_EX state{};
  int first = 0, second = 0, third = 0, fourth = 0, fifth = 0;
  double delay = 0;
  if (!GetExternalTriggerState(1, &state) || !GetTriggerCondition(&first, &second, &delay, &third, &fourth, &fifth))
    return 0;
  const double delayMs = third == 1 && state == kCAM_EXTERNAL_TRIGGER_STATE_AUTO ? delay * 1000 : 0;
  tagCAM_RATIONAL speed{0, 1};
  if (m_pCExposureController) m_pCExposureController->GetShutterSpeed(&speed);
  double x = speed.denominator ? static_cast<double>(speed.numerator) / speed.denominator * 1000 : 0;
  if (!(x > kFrameMs)) x = kFrameMs;
  x += kFrameMs;
  long correction = 0;
  if (IsSIAShiftImage()) {
    x = x * 9 + 2 * kFrameMs;
    correction = SIACorrectTime620(0, m_lSIAShiftImageType);
  } else {
    correction = SIACorrectTime620(m_kSIABinningMode, m_lSIASingleImageType);
  }
  m_lSIAExpectedCaptureTime = static_cast<long>(SIAExposureCount() * (delayMs + correction + x) + 0.5);
  m_lSIACaptureProgress = 0;
  const uint32_t now = TickCount();
  m_dwSIAProgressStartTick = now;
  m_dwSIAProgressEndTick = now;
  return 1;
}

// ---- live sample width ----------------------------------------------------------------------

int CCameraQZ620::SetShiftBitsFor16(long bits) {
  m_lLVShiftBitsFor16 = bits;
  return 1;
}

int CCameraQZ620::GetShiftBitsFor16(long* bits) {
  if (bits) *bits = m_lLVShiftBitsFor16;
  return 1;
}

int CCameraQZ620::SetBytesAChannel(long bytes) {
  const int32_t state = m_lCurrentState;
  if ((state == ID_CAMSTT_MOVIE || state == ID_CAMSTT_RECORD) && !CheckColorAndBytesAChannel(m_kColorMode, bytes)) {
    SetError(static_cast<tagCAM_ERROR>(149));
    return 0;
  }
  if (bytes != 1 && bytes != 2) {
    SetError(static_cast<tagCAM_ERROR>(147));
    return 0;
  }
  std::lock_guard lock(*m_hLVStopMutex);
  PauseLVMovie();
  const long previous = m_lLVBytesAChannel;
  int result = 1;
  if (m_pCCameraDriver && !WriteWord(kPrmLiveSampleWidth, bytes == 1 ? 0 : 1)) result = 0;
  if (result) {
    m_lLVBytesAChannel = bytes;
    if (m_pCBlackBalancer) m_pCBlackBalancer->SelectLUT(bytes);
  }
  RestartLVMovie();
  m_bLVSetSizeTick = result && bytes != previous ? TickOr1() : 0;
  m_bLVFrameSkipped = 0;
  return result;
}

int CCameraQZ620::GetBytesAChannel(long* bytes) {
  if (!m_pCCameraDriver) {
    if (bytes) *bytes = m_lLVBytesAChannel;
    return 1;
  }
  uint16_t word = 0;
  if (!ReadWord(kPrmLiveSampleWidth, &word)) return 0;
  if (word > 1) {
    SetError(kCAM_UNEXPECTED_CAMERA_VALUE);
    return 0;
  }
  if (bytes) *bytes = word + 1;
  return 1;
}

// ---- colour, levels, contrast, gained exposure ----------------------------------------------

int CCameraQZ620::SetIPColor(int bSynchronized, tagCAM_IP_COLOR_MODE mode) {
  if (!CheckState(130)) return 0;
  const int32_t state = m_lCurrentState;
  if ((state == ID_CAMSTT_MOVIE || state == ID_CAMSTT_RECORD) && !CheckColorAndBytesAChannel(mode, m_lLVBytesAChannel)) {
    SetError(static_cast<tagCAM_ERROR>(149));
    return 0;
  }
  if (!m_pCImageProcesser || !m_pCExposureController || !m_pCBlackBalancer) {
    SetError(kCAM_API_INTERNAL_ERROR);
    return 0;
  }
  std::lock_guard lock(*m_hLVStopMutex);
  OutputDebugLogFormatA("!SetIPColor620Start/%f\n", GetHighTickCount());
  PauseLVMovie();
  OutputDebugLogFormatA("!SetIPColor620 /%d\n", static_cast<int>(mode));
  const tagCAM_IP_COLOR_MODE previous = m_kColorMode;
  int result = 0;
  if (!m_pCImageProcesser->SetColor(bSynchronized, mode)) {
    CopyPartError(m_pCImageProcesser);
  } else if (!m_pCExposureController->SetIPColor(mode)) {
    CopyPartError(m_pCExposureController);
  } else {
    m_kColorMode = mode;
    const bool coefficient = mode == 5;
    m_pCExposureController->SetAECoefficientUse(coefficient ? 1 : 0);
    if (coefficient && previous != 5) m_pCExposureController->ResetExposedStatus();
    m_pCBlackBalancer->SetBBCoefficientUse(coefficient ? 1 : 0);
    long clamp = 0;
    tagCAM_IP_CONTRAST_MODE contrast{};
    if (!SetSIAImageSize(1, static_cast<int32_t>(m_lSIAWidth), static_cast<int32_t>(m_lSIAHeight))) {
    } else if (!m_pCImageProcesser->GetOBClamp(1, &clamp)) {
      CopyPartError(m_pCImageProcesser);
    } else {
      m_pCImageProcesser->SetOBCorrection(clamp);
      m_pCBlackBalancer->SetOBCorrection(clamp);
      result = GetIPContrastMode(1, &contrast) && SetIPContrastMode(1, contrast) ? 1 : 0;
    }
  }
  RestartLVMovie();
  m_bLVSetSizeTick = m_kColorMode != previous ? TickOr1() : 0;
  OutputDebugLogFormatA("!SetIPColor620End/%f\n", GetHighTickCount());
  if (m_kColorMode == 0 && m_bLVFrameSkipped) OutputDebugLogA("!読み飛ばし発生\n");
  m_bLVFrameSkipped = 0;
  return result;
}

int CCameraQZ620::SetIPLuminanceLevel(int bSynchronized, const tagCAM_IP_LEVEL_ADJUST_EX* level) {
  if (!CheckState(132)) return 0;
  if (!m_pCImageProcesser) {
    SetError(kCAM_API_INTERNAL_ERROR);
    return 0;
  }
  std::lock_guard lock(*m_hLVStopMutex);
  PauseLVMovie();
  const int result = m_pCImageProcesser->SetLuminanceLevel(bSynchronized, level);
  if (!result) CopyPartError(m_pCImageProcesser);
  RestartLVMovie();
  m_bLVSetSizeTick = TickOr1();
  return result;
}

int CCameraQZ620::SetIPContrastMode(int bSynchronized, tagCAM_IP_CONTRAST_MODE mode) {
  OutputDebugLogA("SetIPContrastMode() Start\n");
  if (!CheckState(134)) return 0;
  if (!m_pCImageProcesser) {
    SetError(kCAM_API_INTERNAL_ERROR);
    return 0;
  }
  std::lock_guard lock(*m_hLVStopMutex);
  PauseLVMovie();
  int result = 0;
  tagCAM_EXP_MODE expMode = kCAM_EXP_MANUAL;
  if (!m_pCImageProcesser->SetContrastMode(bSynchronized, mode))
    CopyPartError(m_pCImageProcesser);
  else if (GetEXPMode(1, &expMode))
    result = ChangeIPLUTMode(GetIPLUTModeForLV(m_lHWRevision, m_kLVBinningMode, expMode), 0);
  RestartLVMovie();
  OutputDebugLogA("SetIPContrastMode() End\n");
  return result;
}

int CCameraQZ620::SetEXPGainedExposureMode(int bSynchronized, tagCAM_EXP_GAINED_EXPOSURE_MODE mode) {
  return Feature(97, m_pCExposureController,
                 [&](auto* p) { return p->SetGainedExposureMode(bSynchronized, static_cast<unsigned long>(mode)); });
}

int CCameraQZ620::GetEXPGainedExposureMode(int bSynchronized, tagCAM_EXP_GAINED_EXPOSURE_MODE* mode) {
  return Feature(98, m_pCExposureController, [&](auto* p) {
    long value = 0;
    if (!p->GetGainedExposureMode(bSynchronized, &value)) return 0;
    if (mode) *mode = static_cast<tagCAM_EXP_GAINED_EXPOSURE_MODE>(value);
    return 1;
  }, mode);
}

// ---- external trigger -----------------------------------------------------------------------

int CCameraQZ620::SetTriggerCondition(int first, int second, double delay, int third, int fourth, int fifth) {
  if (!m_pCCameraDriver) return 1;
  uint16_t word = 0;
  if (!ReadWord(kPrmTriggerControl, &word)) return 0;
  auto bit = [&](uint16_t mask, bool on) { word = static_cast<uint16_t>(on ? word | mask : word & ~mask); };
  bit(0x01, first != 1);
  bit(0x02, second == 1);
  bit(0x04, third != 1);
  bit(0x08, fourth == 1);
  bit(0x10, fifth == 1);
  if (!(delay >= 0 && delay <= 2)) {
    SetError(kCAM_API_PARAM_OUT_OF_RANGE);
    return 0;
  }
  uint16_t delayWords[2] = {10000, static_cast<uint16_t>(delay * 10000)};
  if (tagMALRESULT r = WriteHeadParam(static_cast<tagE_PRMID>(kPrmTriggerDelay), delayWords, 4);
      r != MAL_OK) {
    ConvertCameraBoardFuncError(r);
    return 0;
  }
  return WriteWord(kPrmTriggerControl, word) ? 1 : 0;
}

int CCameraQZ620::GetTriggerCondition(int* first, int* second, double* delay, int* third, int* fourth, int* fifth) {
  if (!m_pCCameraDriver) return 1;
  uint16_t delayWords[2] = {};
  long size = 4;
  if (tagMALRESULT r = ReadHeadParam(static_cast<tagE_PRMID>(kPrmTriggerDelay), delayWords, &size);
      r != MAL_OK) {
    ConvertCameraBoardFuncError(r);
    return 0;
  }
  if (delay) *delay = delayWords[0] && delayWords[1] ? static_cast<double>(delayWords[1]) / delayWords[0] : 0.0;
  uint16_t word = 0;
  if (!ReadWord(kPrmTriggerControl, &word)) return 0;
  if (first) *first = word & 0x01 ? 0 : 1;
  if (second) *second = word & 0x02 ? 1 : 0;
  if (third) *third = word & 0x04 ? 0 : 1;
  if (fourth) *fourth = word & 0x08 ? 1 : 0;
  if (fifth) *fifth = word & 0x10 ? 1 : 0;
  return 1;
}

int CCameraQZ620::SetTriggerState(tagCAM_EXTERNAL_TRIGGER_STATE_EX state) {
  if (!m_pCCameraDriver) return 1;
  uint16_t word = 0;
  if (!ReadWord(kPrmTriggerControl, &word)) return 0;
  word = static_cast<uint16_t>(word & ~0x60u);
  if (state == 1)
    word |= 0x40;
  else if (state == 2)
    word |= 0x60;
  else if (state != 0) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  return WriteWord(kPrmTriggerControl, word) ? 1 : 0;
}

int CCameraQZ620::GetTriggerState(tagCAM_EXTERNAL_TRIGGER_STATE_EX* state) {
  if (!m_pCCameraDriver) return 1;
  uint16_t word = 0;
  if (!ReadWord(kPrmTriggerControl, &word)) return 0;
  const int value = !(word & 0x40) ? 0 : (word & 0x60) == 0x40 ? 1 : 2;
  if (state) *state = static_cast<tagCAM_EXTERNAL_TRIGGER_STATE_EX>(value);
  return 1;
}

// ---- flash, behaviour mode, update ----------------------------------------------------------

int CCameraQZ620::SetBehaviorMode(int bSynchronized, tagCAM_EST_BEHAVIOR_MODE mode, uint32_t) {
  if (!bSynchronized) {
    SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
    return 0;
  }
  if (!CheckState(171)) return 0;
  if (mode < 0 || mode > 4) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  if (!m_pCCameraDriver) return 1;
  uint16_t words[2] = {};
  long size = 4;
  if (tagMALRESULT r = ReadHeadParam(static_cast<tagE_PRMID>(kPrmFlashLower), words, &size);
      r != MAL_OK) {
    ConvertCameraBoardFuncError(r);
    OutputDebugLogA("FLASH ROM(1)上位アドレスが読み出せない!\n");
    return 0;
  }
  words[1] = static_cast<uint16_t>(mode);
  if (tagMALRESULT r = WriteHeadParam(static_cast<tagE_PRMID>(kPrmFlashUpper), words, 4);
      r != MAL_OK) {
    ConvertCameraBoardFuncError(r);
    OutputDebugLogA("FLASH ROM(1)上位アドレス(テストパス)が設定できない!\n");
    return 0;
  }
  return 1;
}

int CCameraQZ620::GetFWMemoryData(int bSynchronized, uint32_t address, uint32_t count, uint8_t* data) {
  if (!bSynchronized) {
    SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
    return 0;
  }
  if (!CheckState(171)) return 0;
  if (!data) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  if (!m_pCCameraDriver) return 1;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t at = address + i;
    if (!WriteWord(kPrmFlashUpper, static_cast<uint16_t>(at >> 16))) {
      OutputDebugLogA("FLASH ROM(1)上位アドレスが設定できない!\n");
      return 0;
    }
    if (!WriteWord(kPrmFlashLower, static_cast<uint16_t>(at & 0xFFFF))) {
      OutputDebugLogA("FLASH ROM(1)データ(下位アドレス)が設定できない!\n");
      return 0;
    }
    uint16_t word = 0;
    if (!ReadWord(kPrmFlashLower, &word)) {
      OutputDebugLogA("FLASH ROM(1)データが読み出せない!\n");
      return 0;
    }
    data[i] = static_cast<uint8_t>(word & 0xFF);
  }
  return 1;
}

int CCameraQZ620::CheckUpdateRequest(int bSynchronized, const tagCAM_EST_UPDATE_DATA* data, uint16_t* status) {
  auto refuse = [&](tagCAM_ERROR error, const char* trace) {
    SetError(error);
    OutputDebugLogA(trace);
    return 0;
  };
  if (bSynchronized == 1) return refuse(kCAM_WRONG_SYNCHRONIZED_MODE, "同期モードチェックエラー\n");
  if (!m_appCallback.Callback()) return refuse(kCAM_NO_CALLBACK_FUNC, "コールバック処理登録チェックエラー\n");
  if (!CheckState(170)) {
    OutputDebugLogFormatA("状態チェックエラー:%d\n", static_cast<int>(m_lCurrentState.load()));
    return 0;
  }
  *status = 0;
  if (m_pCCameraDriver && !ReadWord(kPrmStatus, status)) {
    OutputDebugLogA("アップデート処理最初のカメラステータスの取得ができない!\n");
    return 0;
  }
  if (m_pCCameraDriver && (*status & kStatusUpdateMask) != kStatusUpdateReady)
    return refuse(kCAM_API_CALLED_IN_INVALID_STATE,
                  "ROMアップデートモードのときやPCI周辺デバイス初期化完了以外のときやカメラヘッド電源がONのときは実行できない!\n");
  const auto kBadData = static_cast<tagCAM_ERROR>(153);
  if (!data) return refuse(kBadData, "更新用データがないとき!\n");
  if (data->dwKey != kCAM_EST_UPDATE_KEY) return refuse(kBadData, "更新用データのキーが違うとき!\n");
  const int32_t target = data->kTarget;
  if (target == 0 || target == 3) {
    if (data->dwSize > 0x100000) return refuse(kBadData, "ファームデータの最大サイズを超えたとき!\n");
  } else if (target == 1 || target == 2) {
    if (data->dwSize > 0x200000) return refuse(kBadData, "FPGAデータの最大サイズを超えたとき!\n");
  } else {
    return refuse(kBadData, "サポートしていないアップデート対象の場合!\n");
  }
  if (!data->pbyData) return refuse(kBadData, "アップデートデータが無いとき!\n");
  int32_t idle = 0;
  if (!m_eUpdateStep.compare_exchange_strong(idle, 1))
    return refuse(kCAM_API_CALLED_IN_INVALID_STATE, "実行できるアップデートステップではないとき!\n");
  // The copy is in place before the camera can answer the mode change.
  CopyCAM_EST_UPDATE_DATA(data);
  return 1;
}

int CCameraQZ620::Update(int bSynchronized, tagCAM_EST_UPDATE_DATA* data) {
  uint16_t status = 0;
  if (!CheckUpdateRequest(bSynchronized, data, &status)) return 0;
  if (m_pCCameraDriver && !WriteWord(kPrmStatus, static_cast<uint16_t>(status | kStatusUpdateMode))) {
    OutputDebugLogA("アップデートモードへ移行できないとき!\n");
    return 0;
  }
  OutputDebugLogA("更新用データをコピーする\n");
  return 1;
}

long CCameraQZ620::UpdateAllPacketEnd() {
  if (!m_pCCameraDriver) return MAL_OK;
  uint16_t words[2] = {0xFFFF, 0xFFFF};
  return WriteHeadParam(static_cast<tagE_PRMID>(kPrmUpdatePacketSize), words, 4);
}

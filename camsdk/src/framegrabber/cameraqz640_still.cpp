// CCameraQZ640: the still path's model steps (CCD image type, the capture-time
// estimate, the resizing of a transferred still to the application size) and
// the shading data of its sensor.
#include <cstring>
#include <vector>

#include "boardlayer/VirtualCamera.h"
#include "controllers/coordinatesconverterqz.h"
#include "entry/sdkframe.h"
#include "controllers/exposurecontrollercore.h"
#include "framegrabber/cameraqz640.h"
#include "processing/imageprocessercore.h"
#include "processing/pixelcopy.h"

namespace {

constexpr double kFrameMs = 1000.0 / 15;

}  // namespace

int CCameraQZ640::SetSIACCDImageType(int bSynchronized, tagCAM_SIA_CCD_IMAGE_TYPE type) {
  if (!CheckStateThenSync(bSynchronized, 70)) return 0;
  if (IsOutsideSIACCDImageImageTypeParam(type)) {
    SetError(static_cast<tagCAM_ERROR>(100));
    return 0;
  }
  if (m_pCImageProcesser && !m_pCImageProcesser->SetSIACCDImageType(bSynchronized, type)) {
    CopyPartError(m_pCImageProcesser);
    return 0;
  }
  m_kSIACCDImageType = type;
  return 1;
}

// ---- shading data -------------------------------------------------------------------------------

int CCameraQZ640::GetShadingImageSize(int bSynchronized, int32_t* size) {
  if (!CheckStateThenSync(bSynchronized, 225)) return 0;
  if (!size) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  tagCAM_CCD_REGION full{};
  if (m_pCCoordinatesConverter) m_pCCoordinatesConverter->GetCCDFullRegion(&full);
  *size = full.width * full.height * 2;
  return 1;
}

int CCameraQZ640::FillShadingData(int32_t function, int bSynchronized, void* image, uint8_t value) {
  // No buffer: nothing to fill and nothing to report.
  if (!image) return 0;
  if (!CheckStateThenSync(bSynchronized, function)) return 0;
  int32_t size = 0;
  if (!GetShadingImageSize(bSynchronized, &size)) return 0;
  std::memset(image, value, static_cast<size_t>(size));
  return 1;
}

int CCameraQZ640::CreateBlackShadingCorrectionData(int bSynchronized, tagCAM_RATIONAL*, void* image) {
  return FillShadingData(226, bSynchronized, image, 0x00);
}

int CCameraQZ640::CreateWhiteShadingCorrectionData(int bSynchronized, tagCAM_RATIONAL*, void* image, void*) {
  return FillShadingData(227, bSynchronized, image, 0xFF);
}

// ---- still capture ------------------------------------------------------------------------------

int CCameraQZ640::StartSIACaptureProgressTime() {
  long expected = 0;
  if (m_kSiaImageMode == 0 && m_lSIABytesAChannel == 1) {
    tagCAM_RATIONAL speed{0, 1};
    if (m_pCExposureController) m_pCExposureController->GetShutterSpeed(&speed);
    double t = speed.denominator ? static_cast<double>(speed.numerator) / speed.denominator * 1000 : 0;
    if (!(t > kFrameMs)) t = kFrameMs;
    const long n = m_kSIAAccumulateMode != 0 ? m_lSIAAccumulateTimes : 1;
    expected = static_cast<long>((static_cast<double>(GetSIACorrectTime()) + t + kFrameMs) * n + 0.5);
  }
  m_lSIAExpectedCaptureTime = expected;
  m_lSIACaptureProgress = 0;
  const uint32_t now = SIATick();
  m_dwSIAProgressStartTick = now;
  m_dwSIAProgressEndTick = now;
  return 1;
}

tagE_IMAGETYPE CCameraQZ640::ResizeSIAImage(tagE_IMAGETYPE type) {
  if (m_lSIABytesAChannel == 2) return type;
  uint8_t* buffer = m_pvDMATransBuf.get();
  if (!buffer) return type;
  const size_t header = static_cast<size_t>(GetImageDataOffset()), trailer = static_cast<size_t>(GetFrameTrailerSize());
  const long w = GetSIATransSizeXPixel(type), h = GetSIATransSizeYPixel(type);
  if (w <= 0 || h <= 0) return type;
  const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
  // Every move below stays inside the transfer buffer; a packet that would not fit is left as it came.
  auto fits = [&](size_t dataBytes) { return header + dataBytes + trailer <= m_dwDMATransBufSize; };
  uint8_t* data = buffer + header;
  tagE_IMAGETYPE result = type;
  if (type == 18 || type == 19) {
    if (!fits(pixels * 4)) return type;
    std::memmove(data + pixels * 4, data + pixels, trailer);
    pixroutines::ExpandMono8ToBGR32(data, data, static_cast<int32_t>(pixels), 1);
    result = static_cast<tagE_IMAGETYPE>(type == 18 ? 1 : 2);
  }
  if (result == 1 && m_lSIAImageSize == 9) result = static_cast<tagE_IMAGETYPE>(2);
  else if (result == 2 && m_lSIAImageSize == 8) result = static_cast<tagE_IMAGETYPE>(1);
  const long appW = m_lSIAAppWidth, appH = m_lSIAAppHeight;
  if (appW <= 0 || appH <= 0 || static_cast<size_t>(appW) * static_cast<size_t>(appH) == pixels) return result;
  const size_t target = static_cast<size_t>(appW) * static_cast<size_t>(appH) * 4;
  if (!fits(pixels * 4) || !fits(target)) return result;
  std::vector<uint8_t> packet(data, data + pixels * 4 + trailer);
  pixroutines::MMX32to32StretchBlt(data, static_cast<int32_t>(appW), static_cast<int32_t>(appH), packet.data(),
                                   static_cast<int32_t>(w), static_cast<int32_t>(h), 0);
  std::memcpy(data + target, packet.data() + pixels * 4, trailer);
  return result;
}

int CCameraQZ640::SelectSIASingleImageTypeID(tagE_IMAGETYPE* type) {
  if (!type) return 0;
  const long binning = m_kSIABinningMode;
  const bool oneByte = m_lSIABytesAChannel == 1;
  const long ccd = m_kSIACCDImageType;
  int t = 0;
  if (ccd == 0) {
    long colour = m_kColorMode;
    int antiHalation = 0, noiseReduction = 0;
    GetDevelopModes(&antiHalation, &noiseReduction);
    // A development mode develops monochrome 8-bit stills in colour.
    if ((antiHalation || noiseReduction) && oneByte && (colour == 1 || colour == 5)) colour = 0;
    if (colour != 0 && colour != 1 && colour != 5) return 0;
    const bool grey = colour != 0;
    if (binning == 0) t = oneByte ? (grey ? 19 : 2) : 31;
    else if (binning == 1) t = oneByte ? (grey ? 18 : 1) : 32;
    else return 0;
  } else if (ccd == 1 || ccd == 7 || ccd == 8) {
    t = binning == 0 ? 31 : ccd == 1 ? 32 : 33;
  } else {
    return 0;
  }
  *type = static_cast<tagE_IMAGETYPE>(t);
  return 1;
}

int CCameraQZ640::SelectSIAShiftImageTypeID(tagE_IMAGETYPE* type) {
  if (!type || m_kSiaImageMode < 1 || m_kSiaImageMode > 4) return 0;
  OutputDebugLogA("CCameraQZ640::SelectSIAShiftImageTypeID");
  *type = static_cast<tagE_IMAGETYPE>(31);
  return 1;
}

int CCameraQZ640::DetermineSIADestinationSizeForCopy(long* width, long* height) {
  if (!width || !height) return 0;
  const long ccd = m_kSIACCDImageType;
  if (ccd != 1 && ccd != 7 && ccd != 8) {
    *width = m_lSIAWidth;
    *height = m_lSIAHeight;
    return 1;
  }
  switch (m_kSiaImageMode) {
    case 0:
      *width = m_kSIABinningMode == 0 || ccd != 1 ? 1688 : 844;
      *height = m_kSIABinningMode == 0 ? 1248 : 624;
      break;
    case 1:
      *width = 5064;
      *height = 3744;
      break;
    case 2:
    case 4:
      *width = 1688;
      *height = ccd == 8 ? 4992 : 3744;
      break;
    case 3:
      *width = 5064;
      *height = ccd == 8 ? 14976 : 11232;
      break;
    default: break;
  }
  return 1;
}

long CCameraQZ640::GetSIADevelopImageBytes() {
  switch (m_kSiaImageMode) {
    case 0: return m_kSIABinningMode == 0 ? 4213248 : m_kSIABinningMode == 1 ? 1053312 : 0;
    case 1: return 37919232;
    case 2:
    case 4: return 12639744;
    case 3: return 113757696;
    default: return 0;
  }
}

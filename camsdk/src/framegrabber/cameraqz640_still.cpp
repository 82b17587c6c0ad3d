// CCameraQZ640: the still path's model steps (CCD image type, the capture-time
// estimate, the resizing of a transferred still to the application size) and
// the shading data of its sensor.
#include <chrono>
#include <cstring>
#include <vector>

#include "boardlayer/VirtualCamera.h"
#include "controllers/coordinatesconverterqz.h"
#include "controllers/exposurecontrollercore.h"
#include "framegrabber/cameraqz640.h"
#include "processing/imageprocessercore.h"
#include "processing/pixelcopy.h"

namespace {

constexpr double kFrameMs = 1000.0 / 15;

uint32_t NowMs() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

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
  const uint32_t now = NowMs();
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

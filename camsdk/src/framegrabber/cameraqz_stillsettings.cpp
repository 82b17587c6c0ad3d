// CCameraQZ: the still image settings (accumulation, bytes a channel, 16-bit
// shift, size, binning, trimming, CCD image type) and the size of the image
// the still copy produces.
#include <cstdlib>

#include "boardlayer/VirtualCamera.h"
#include "entry/sdkframe.h"
#include "framegrabber/cameraqz.h"

namespace {

enum : int32_t {
  ID_CAMPRM_SIA_IMAGE_SIZE = 81,
  ID_CAMPRM_SIA_BINNING = 82,
  ID_CAMPRM_SIA_BYTES_A_CHANNEL = 84,
  ID_CAMPRM_SIA_CCD_IMAGE_TYPE = 106,
};

constexpr tagCAM_ERROR kCannotSetImageSize = static_cast<tagCAM_ERROR>(93);
constexpr tagCAM_ERROR kInvalidTrimmingRegion = static_cast<tagCAM_ERROR>(96);

void sizeOf(const tagCAM_RECTANGLE_EX& r, int32_t* w, int32_t* h) {
  if (w) *w = std::abs(r.right - r.left) + 1;
  if (h) *h = std::abs(r.bottom - r.top) + 1;
}

}  // namespace

int CCameraQZ::SetSIAAccumulateMode(int bSynchronized, tagCAM_SIA_ACCUMULATE_MODE mode) {
  if (!CheckStateThenSync(bSynchronized, 51)) return 0;
  if (static_cast<uint32_t>(mode) > 2) {
    SetError(kCAM_SIA_INVALID_ACCUMULATE_MODE);
    return 0;
  }
  m_kSIAAccumulateMode = mode;
  return 1;
}

int CCameraQZ::GetSIAAccumulateMode(int bSynchronized, tagCAM_SIA_ACCUMULATE_MODE* mode) {
  if (!CheckStateThenSync(bSynchronized, 52)) return 0;
  if (!HasAnOutput(mode)) return 0;
  if (mode) *mode = static_cast<tagCAM_SIA_ACCUMULATE_MODE>(m_kSIAAccumulateMode);
  return 1;
}

int CCameraQZ::SetSIAAccumulateTimes(int bSynchronized, int32_t times) {
  if (!CheckStateThenSync(bSynchronized, 53)) return 0;
  if (times < 1 || times > 64) {
    SetError(kCAM_SIA_INVALID_ACCUMULATE_TIMES);
    return 0;
  }
  m_lSIAAccumulateTimes = times;
  return 1;
}

int CCameraQZ::GetSIAAccumulateTimes(int bSynchronized, int32_t* times) {
  if (!CheckStateThenSync(bSynchronized, 54)) return 0;
  if (!HasAnOutput(times)) return 0;
  if (times) *times = static_cast<int32_t>(m_lSIAAccumulateTimes);
  return 1;
}

int CCameraQZ::SetSIABytesAChannel(int bSynchronized, int32_t bytes) {
  if (!CheckStateThenSync(bSynchronized, 55)) return 0;
  if (bytes != 1 && bytes != 2) {
    SetError(kCAM_SIA_INVALID_BYTES_A_CHANNEL);
    return 0;
  }
  uint16_t word = static_cast<uint16_t>(bytes - 1);
  if (!WriteCameraWords(ID_CAMPRM_SIA_BYTES_A_CHANNEL, &word, 2)) return 0;
  m_lSIABytesAChannel = bytes;
  if (m_pCBlackBalancer) m_pCBlackBalancer->SelectLUT(bytes);
  return 1;
}

int CCameraQZ::GetSIABytesAChannel(int bSynchronized, int32_t* bytes) {
  if (!CheckStateThenSync(bSynchronized, 56)) return 0;
  if (!HasAnOutput(bytes)) return 0;
  if (!m_pCCameraDriver) {
    if (bytes) *bytes = static_cast<int32_t>(m_lSIABytesAChannel);
    return 1;
  }
  uint16_t word = 0;
  if (!ReadCameraWord(ID_CAMPRM_SIA_BYTES_A_CHANNEL, &word, 1)) return 0;
  if (bytes) *bytes = word + 1;
  return 1;
}

int CCameraQZ::SetSIAShiftBitsFor16(int bSynchronized, int32_t shiftBits) {
  if (!CheckStateThenSync(bSynchronized, 57)) return 0;
  if (shiftBits < -15 || shiftBits > 15) {
    SetError(kCAM_SIA_INVALID_SHIFT_BITS_FOR_16);
    return 0;
  }
  m_lSIAShiftBitsFor16 = shiftBits;
  return 1;
}

int CCameraQZ::GetSIAShiftBitsFor16(int bSynchronized, int32_t* shiftBits) {
  if (!CheckStateThenSync(bSynchronized, 58)) return 0;
  if (!HasAnOutput(shiftBits)) return 0;
  if (shiftBits) *shiftBits = static_cast<int32_t>(m_lSIAShiftBitsFor16);
  return 1;
}

int CCameraQZ::SetSIAImageSize(int bSynchronized, int32_t width, int32_t height) {
  if (!CheckStateThenSync(bSynchronized, 59)) return 0;
  if (!CheckSIAImageSize(width, height)) {
    SetError(kCAM_SIA_INVALID_IMAGE_SIZE);
    return 0;
  }
  const tagCAM_SIA_IMAGE_SIZE id = GetSIAImageSizeID(width, height);
  long hwWidth = 0, hwHeight = 0;
  if (!GetSIABinningSizeEnable(m_kSIABinningMode, id) ||
      !GetSIAImageSizeAcceptable(m_kSIABinningMode, id, &hwWidth, &hwHeight)) {
    SetError(kCannotSetImageSize);
    return 0;
  }
  OutputDebugLogFormatA("Set H/W SIA Image Size: %ld x %ld\n", hwWidth, hwHeight);
  uint16_t word = GetSIAImageSizeValueFW(GetSIAImageSizeID(hwWidth, hwHeight));
  if (!WriteCameraWords(ID_CAMPRM_SIA_IMAGE_SIZE, &word, 2)) return 0;
  m_lSIAWidth = width;
  m_lSIAHeight = height;
  m_lSIAImageSize = id;
  if (m_pCCoordinatesConverter) m_pCCoordinatesConverter->SetSIAImageSize(id);
  return 1;
}

int CCameraQZ::GetSIAImageSize(int bSynchronized, int32_t* width, int32_t* height) {
  if (!CheckStateThenSync(bSynchronized, 60)) return 0;
  if (!HasAnOutput(width, height)) return 0;
  if (width) *width = static_cast<int32_t>(m_lSIAWidth);
  if (height) *height = static_cast<int32_t>(m_lSIAHeight);
  return 1;
}

int CCameraQZ::SetSIABinningMode(int bSynchronized, tagCAM_SIA_BINNING_MODE mode) {
  if (!CheckStateThenSync(bSynchronized, 61)) return 0;
  if (IsOutsideSIABinningModeParam(mode)) {
    SetError(kCAM_SIA_INVALID_BINNING_MODE);
    return 0;
  }
  if (!GetSIABinningSizeEnable(mode, m_lSIAImageSize)) {
    SetError(kCAM_SIA_CANNOT_SET_SPECIFIED_BINNING_MODE);
    return 0;
  }
  // The size goes to the camera again under the new binning.
  const long previous = m_kSIABinningMode;
  m_kSIABinningMode = mode;
  const int resent = SetSIAImageSize(1, static_cast<int32_t>(m_lSIAWidth), static_cast<int32_t>(m_lSIAHeight));
  m_kSIABinningMode = previous;
  if (!resent) {
    SetError(kCAM_SIA_CANNOT_SET_SPECIFIED_BINNING_MODE);
    return 0;
  }
  uint16_t word = static_cast<uint16_t>(mode);
  if (!WriteCameraWords(ID_CAMPRM_SIA_BINNING, &word, 2)) return 0;
  m_kSIABinningMode = mode;
  if (m_pCBlackBalancer) m_pCBlackBalancer->SetSIABinningMode(mode);
  return 1;
}

int CCameraQZ::GetSIABinningMode(int bSynchronized, tagCAM_SIA_BINNING_MODE* mode) {
  if (!CheckStateThenSync(bSynchronized, 62)) return 0;
  if (!HasAnOutput(mode)) return 0;
  if (mode) *mode = static_cast<tagCAM_SIA_BINNING_MODE>(m_kSIABinningMode);
  return 1;
}

int CCameraQZ::SetSIATrimmingRegion(int bSynchronized, const tagCAM_RECTANGLE_EX* region) {
  if (!CheckStateThenSync(bSynchronized, 63)) return 0;
  if (!region) {
    m_bSIATrimming = 0;
    return 1;
  }
  tagCAM_CCD_REGION sensor{};
  if (!m_pCCoordinatesConverter || !m_pCCoordinatesConverter->ConvertToCCDCoordinates(region, &sensor, 0)) {
    SetError(kInvalidTrimmingRegion);
    return 0;
  }
  m_bSIATrimming = 1;
  m_stSIATrimmingRegion = *region;
  MemoryLVCondition();
  return 1;
}

int CCameraQZ::GetSIATrimmingRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  if (!CheckStateThenSync(bSynchronized, 64)) return 0;
  if (!HasAnOutput(region)) return 0;
  tagCAM_RECTANGLE_EX r = m_stSIATrimmingRegion;
  if (m_pCCoordinatesConverter) {
    if (m_bRecRunning || m_bRecClosing) {
      m_pCCoordinatesConverter->ConvertRegionInCurrentLVCondition(&m_stRecSavedLVCondition, &m_stRecSavedSIATrimming,
                                                                  &r, 0);
      ConvertRegionGet(&r);
    } else {
      m_pCCoordinatesConverter->ConvertRegionInCurrentLVCondition(&m_stLVCondition, &m_stSIATrimmingRegion, &r, 0);
    }
  }
  if (region) *region = r;
  return 1;
}

int CCameraQZ::DetermineSIADestinationSizeForCopy(long* width, long* height) {
  struct Raw {
    long width, height;
  };
  static constexpr Raw kRaw[] = {{1434, 1050}, {4302, 3150}, {1434, 1050}, {1434, 525}, {1434, 262}, {1434, 131}};
  const long type = m_kSIACCDImageType;
  if (type >= 1 && type <= 6) {
    *width = kRaw[type - 1].width;
    *height = kRaw[type - 1].height;
  } else if (m_kSIAPreCaptureMode == 1 && m_lSIAImageSize >= 3 && m_lSIAImageSize <= 6) {
    *width = 1360;  // the pre-capture image
    *height = 1024;
  } else {
    *width = m_lSIAWidth;
    *height = m_lSIAHeight;
  }
  return 1;
}

int CCameraQZ::GetSIACaptureImageSize(int bSynchronized, int32_t* width, int32_t* height, int32_t* deliveredWidth,
                                      int32_t* deliveredHeight) {
  if (!CheckStateThenSync(bSynchronized, 65)) return 0;
  if (!HasAnOutput(width, height, deliveredWidth, deliveredHeight)) return 0;
  long w = 0, h = 0;
  DetermineSIADestinationSizeForCopy(&w, &h);
  auto all = [&](int32_t fw, int32_t fh, int32_t dw, int32_t dh) {
    if (width) *width = fw;
    if (height) *height = fh;
    if (deliveredWidth) *deliveredWidth = dw;
    if (deliveredHeight) *deliveredHeight = dh;
  };
  const auto W = static_cast<int32_t>(w), H = static_cast<int32_t>(h);
  const bool preCapture = m_kSIAPreCaptureMode == 1;
  const bool shiftSize = m_lSIAImageSize >= 3 && m_lSIAImageSize <= 6;
  if (m_kSIACCDImageType >= 1 && m_kSIACCDImageType <= 6) {
    all(W, H, W, H);
  } else if (m_bSIATrimming && m_pCCoordinatesConverter) {
    tagCAM_RECTANGLE_EX r{}, first{};
    m_pCCoordinatesConverter->ConvertTrimmingRegion(&m_stSIATrimmingRegion, &r, 0);
    first = r;
    if (preCapture && shiftSize)
      m_pCCoordinatesConverter->ConvertTrimmingRegionForPreCaptureImage(&m_stSIATrimmingRegion, &first);
    int32_t fw = 0, fh = 0, dw = 0, dh = 0;
    sizeOf(r, &fw, &fh);
    sizeOf(first, &dw, &dh);
    all(fw, fh, dw, dh);
  } else if (preCapture) {
    all(static_cast<int32_t>(m_lSIAWidth), static_cast<int32_t>(m_lSIAHeight), W, H);
  } else {
    all(W, H, W, H);
  }
  return 1;
}

int CCameraQZ::SetSIACCDImageType(int bSynchronized, tagCAM_SIA_CCD_IMAGE_TYPE type) {
  if (!CheckStateThenSync(bSynchronized, 70)) return 0;
  if (IsOutsideSIACCDImageImageTypeParam(type)) {
    SetError(kCAM_SIA_INVALID_CCD_IMAGE_TYPE);
    return 0;
  }
  uint16_t word = GetSIACCDImageTypeValueFW(type);
  if (m_pCCameraDriver && !CheckFPGAConfigured()) return 0;
  if (!WriteCameraWords(ID_CAMPRM_SIA_CCD_IMAGE_TYPE, &word, 2)) return 0;
  m_kSIACCDImageType = type;
  return 1;
}

int CCameraQZ::GetSIACCDImageType(int bSynchronized, tagCAM_SIA_CCD_IMAGE_TYPE* type) {
  if (!CheckStateThenSync(bSynchronized, 71)) return 0;
  if (!HasAnOutput(type)) return 0;
  if (!m_pCCameraDriver) {
    if (type) *type = m_kSIACCDImageType;
    return 1;
  }
  uint16_t word = 0;
  if (!CheckFPGAConfigured() || !ReadCameraWord(ID_CAMPRM_SIA_CCD_IMAGE_TYPE, &word, 0xFFFF)) return 0;
  tagCAM_SIA_CCD_IMAGE_TYPE value{};
  if (!GetSIACCDImageTypeValue(word, &value)) {
    SetError(kCAM_UNEXPECTED_CAMERA_VALUE);
    return 0;
  }
  if (type) *type = value;
  return 1;
}

// ---- recording settings the start-up defaults apply ---------------------------------------

int CCameraQZ::SetRECBinningMode(int bSynchronized, tagCAM_REC_BINNING_MODE mode) {
  if (!CheckStateThenSync(bSynchronized, 36)) return 0;
  if (IsOutsideLVBinningModeParam(mode) ||
      !GetLVZoomBinningEnable(ZOOM_RATE_1, static_cast<tagCAM_LV_BINNING_MODE>(mode))) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  m_lRECBinningMode = mode;
  return 1;
}

int CCameraQZ::GetRECBinningMode(int bSynchronized, tagCAM_REC_BINNING_MODE* mode) {
  if (!CheckStateThenSync(bSynchronized, 37)) return 0;
  if (!HasAnOutput(mode)) return 0;
  if (!mode) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  *mode = m_lRECBinningMode;
  return 1;
}

int CCameraQZ::SetRECImageSize(int bSynchronized, int32_t width, int32_t height) {
  if (!CheckStateThenSync(bSynchronized, 39)) return 0;
  if (m_bRecRunning) {
    SetError(kCAM_API_CALLED_IN_INVALID_STATE);
    return 0;
  }
  if (!CheckLVImageSize(width, height)) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  const int result = m_pCVideoRecoder ? m_pCVideoRecoder->SetImageSize(width, height) : 0;
  if (!result) SetError(static_cast<tagCAM_ERROR>(78));
  return result;
}

int CCameraQZ::GetRECImageSize(int bSynchronized, int32_t* width, int32_t* height) {
  if (!CheckStateThenSync(bSynchronized, 40)) return 0;
  if (!HasAnOutput(width, height)) return 0;
  if (!width || !height) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  int32_t w = 0, h = 0;
  if (m_pCVideoRecoder) m_pCVideoRecoder->GetImageSize(&w, &h);
  // A recorder that was never given a size answers the live default.
  *width = w == 0 && h == 0 ? 680 : w;
  *height = w == 0 && h == 0 ? 512 : h;
  return 1;
}

int CCameraQZ::SetRECTrimmingRegion(int bSynchronized, uint32_t channel, const tagCAM_RECTANGLE_EX* region) {
  if (!CheckStateThenSync(bSynchronized, 46)) return 0;
  tagRECT rect{};
  if (region) rect = tagRECT{region->left, region->top, region->right, region->bottom};
  const int result = m_pCVideoRecoder ? m_pCVideoRecoder->SetTrimmingRegion(channel, &rect) : 0;
  m_bRecTrimmingChanged = 1;
  return result;
}

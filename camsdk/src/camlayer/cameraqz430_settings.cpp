// CCameraQZ430: live and still image settings, the model's size and region
// checks, the rescaling of the live ROI and the regions when the live image
// changes, the frame descriptions and the value conversions.
#include <cmath>
#include <cstdint>

#include "camlayer/cameraqz430.h"
#include "simulated/simtrace.h"

#define QZ(member) "CCameraQZ430::" member
#define QZ_TRACE(source, ...) SIM_TRACE(source, __VA_ARGS__)

namespace {

constexpr const char* kInvalidParam = "kCAM_API_INVALID_PARAM";

bool isColourMode(int32_t mode) { return mode == 0 || mode == 6 || mode == 7 || mode == 9 || mode == 10 || mode == 11; }

tagCAM_RECTANGLE_EX scaled(const tagCAM_RECTANGLE_EX& r, double s) {
  const auto left = static_cast<int32_t>(r.left * s);
  const auto top = static_cast<int32_t>(r.top * s);
  return {left, top, left + static_cast<int32_t>((r.right - r.left) * s),
          top + static_cast<int32_t>((r.bottom - r.top) * s)};
}

tagCAM_RECTANGLE_EX relative(const tagCAM_RECTANGLE_EX& r, const tagCAM_RECTANGLE_EX& origin) {
  return {r.left - origin.left, r.top - origin.top, r.right - origin.left, r.bottom - origin.top};
}

bool sameRect(const tagCAM_RECTANGLE_EX& a, const tagCAM_RECTANGLE_EX& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

// ---- Checks -------------------------------------------------------------------------------

int CCameraQZ430::CheckLvImageSize(int32_t width, int32_t height) {
  if ((width == 3088 && height == 2076) || (width == 1544 && height == 1038)) return 1;
  QZ_TRACE(QZ("CheckLvImageSize"), "CCameraQZ430::CheckLvImageSize End(Error:Not support size).\n");
  return 0;
}

int CCameraQZ430::CheckSiaImageSize(int32_t width, int32_t height) {
  if ((width == 3088 && height == 2076) || (width == 1544 && height == 1038)) return 1;
  QZ_TRACE(QZ("CheckSiaImageSize"), "CCameraQZ430::CheckSiaImageSize End(Error:Not support size).\n");
  return 0;
}

int CCameraQZ430::CheckShutterSpeed(const tagCAM_RATIONAL* speed) {
  const uint64_t denominator = static_cast<uint32_t>(speed->denominator);
  if (denominator == 0) return 0;
  const uint64_t us = static_cast<uint64_t>(static_cast<uint32_t>(speed->numerator)) * 1'000'000 / denominator;
  const uint64_t shortest = m_kDriverKind.load() == 1 ? 13 : 29;
  return us >= shortest && us <= 15'000'000 ? 1 : 0;
}

int CCameraQZ430::IsFullFrameSize(int32_t width, int32_t height) { return width == 3088 && height == 2076 ? 1 : 0; }

int CCameraQZ430::CheckRegion(const tagCAM_RECTANGLE_EX* rect, int32_t maxWidth, int32_t maxHeight, int32_t kind) {
  auto refuse = [](const char* text) {
    QZ_TRACE(QZ("CheckRegion"), "CCameraQZ430::CheckRegion End(Error:%s).\n", text);
    return 0;
  };
  if (rect->left < 0 || rect->top < 0 || rect->right < 0 || rect->bottom < 0) return refuse("Minus value can't accept.");
  if (rect->left > rect->right || rect->top > rect->bottom) return refuse("Wrong position.");
  const int64_t width = static_cast<int64_t>(rect->right) - rect->left + 1;
  const int64_t height = static_cast<int64_t>(rect->bottom) - rect->top + 1;
  if (width > maxWidth || height > maxHeight) return refuse("Wrong size(over the max size).");
  const bool full = IsFullFrameSize(maxWidth, maxHeight) == 1;
  switch (kind) {
    case 0:
      if (width < (full ? 16 : 8)) return refuse("Wrong Roi size(under the min size).");
      break;
    case 1:
      if (width < (full ? 4 : 2)) return refuse("Wrong AE size(under the min size).");
      break;
    case 2:
      if (width < (full ? 4 : 2)) return refuse("Wrong WB size(under the min size).");
      break;
    case 3:
      if (width < (full ? 16 : 8)) return refuse("Wrong Focus size(under the min size).");
      break;
    default: break;
  }
  return 1;
}

int CCameraQZ430::MirrorRect(tagCAM_RECTANGLE_EX* rect, int32_t width, int32_t height, int32_t orientation) {
  const tagCAM_RECTANGLE_EX r = *rect;
  if (orientation == 1 || orientation == 3) {
    rect->top = height - r.bottom - 1;
    rect->bottom = height - r.top - 1;
  }
  if (orientation == 2 || orientation == 3) {
    rect->left = width - r.right - 1;
    rect->right = width - r.left - 1;
  }
  return 1;
}

int CCameraQZ430::IsRectInside(const tagCAM_RECTANGLE_EX& a, const tagCAM_RECTANGLE_EX& b) {
  return a.left >= b.left && a.top >= b.top && a.right <= b.right && a.bottom <= b.bottom ? 1 : 0;
}

// ---- Rescaling ---------------------------------------------------------------------------------

int CCameraQZ430::UpdateLvSetting(int32_t oldWidth, int32_t oldHeight, int32_t newWidth, int32_t newHeight,
                                  const tagCAM_RECTANGLE_EX& roi, const tagCAM_RECTANGLE_EX& ae,
                                  const tagCAM_RECTANGLE_EX& wb, const tagCAM_RECTANGLE_EX& fcs) {
  if (!CheckInit()) return 0;
  CCommunicationKESASDK& link = *m_pCameraDriver;
  const double s = oldWidth != 0 ? static_cast<double>(newWidth) / oldWidth : 1.0;
  auto isFull = [&](const tagCAM_RECTANGLE_EX& r) {
    return r.right - r.left == oldWidth && r.bottom - r.top == oldHeight;
  };
  const tagCAM_RECTANGLE_EX whole{0, 0, newWidth, newHeight};
  const tagCAM_RECTANGLE_EX R = isFull(roi) ? whole : scaled(roi, s);
  if (const tagCAM_ERROR r = link.SetLvRoi(&R); r != kCAM_NO_ERROR) {
    SetError(r);
    QZ_TRACE(QZ("UpdateLvSetting"), "CCameraQZ430::UpdateLvSetting End(Error:SetLvRoi).\n");
    return 0;
  }
  const int32_t RW = R.right - R.left, RH = R.bottom - R.top;
  const bool roiWhole = RW == newWidth && RH == newHeight;
  // A region keeps its place scaled while it stays inside the new ROI, else takes the fallback.
  auto rescale = [&](const tagCAM_RECTANGLE_EX& region, const tagCAM_RECTANGLE_EX& fallback) {
    if (isFull(region) && roiWhole) return whole;
    const tagCAM_RECTANGLE_EX t = scaled(region, s);
    return IsRectInside(t, R) ? t : fallback;
  };
  tagCAM_RECTANGLE_EX square;
  if (RH < RW) {
    square.left = R.left + (RW - RH) / 2;
    square.top = R.top;
    square.right = square.left + RH;
    square.bottom = R.top + RH;
  } else {
    square.left = R.left;
    square.top = R.top + (RH - RW) / 2;
    square.right = R.left + RW;
    square.bottom = square.top + RW;
  }
  const int32_t w8 = RW / 8 * 8, h8 = RH / 8 * 8;
  tagCAM_RECTANGLE_EX eights;
  eights.left = R.left + (RW - w8) / 2;
  eights.top = R.top + (RH - h8) / 2;
  eights.right = eights.left + w8;
  eights.bottom = eights.top + h8;

  const tagCAM_RECTANGLE_EX A = rescale(ae, square);
  const tagCAM_RECTANGLE_EX W = rescale(wb, R);
  const tagCAM_RECTANGLE_EX F = rescale(fcs, eights);
  struct Send {
    tagCAM_ERROR (CCommunicationKESASDK::*set)(const tagCAM_RECTANGLE_EX*);
    const tagCAM_RECTANGLE_EX& region;
    const char* name;
  };
  for (const Send& send : {Send{&CCommunicationKESASDK::SetAeRegionEx, A, "SetAeRegionEx"},
                           Send{&CCommunicationKESASDK::SetWbRegionEx, W, "SetWbRegionEx"},
                           Send{&CCommunicationKESASDK::SetFcsRegionEx, F, "SetFcsRegionEx"}}) {
    const tagCAM_RECTANGLE_EX out = relative(send.region, R);
    if (const tagCAM_ERROR r = (link.*send.set)(&out); r != kCAM_NO_ERROR) {
      SetError(r);
      QZ_TRACE(QZ("UpdateLvSetting"), "CCameraQZ430::UpdateLvSetting End(Error:%s).\n", send.name);
      return 0;
    }
  }
  m_rcLvRoi = R;
  m_rcAeRegion = A;
  m_rcWbRegion = W;
  m_rcFcsRegion = F;
  return 1;
}

// ---- Frame descriptions -----------------------------------------------------------------------

int CCameraQZ430::SendFrameInfo(const char* member, int32_t bytes, int32_t lvBinning, int32_t lvType,
                                int32_t siaBinning, int32_t siaType, int32_t recBinning) {
  if (!CheckInit()) return 0;
  AcqFrmInfo info{};
  info.channels = isColourMode(m_kColorMode) ? 3 : 1;
  info.bytesPerChannel = bytes;
  info.colorMode = m_kColorMode;
  int32_t colorSpace = 0;
  if (m_pCameraDriver->GetIpColorSpace(&colorSpace) != kCAM_NO_ERROR) {
    QZ_TRACE(member, "%s End(Error:GetIpColorSpace).\n", member);
    return 0;
  }
  info.colorSpace = colorSpace;
  info.orientation = m_kOrientation.load();
  info.lvBinning = lvBinning;
  info.lvImageType = lvType;
  info.siaBinning = siaBinning;
  info.siaImageType = siaType;
  info.recBinning = recBinning;
  m_pCameraDriver->UpdateAcqFrmInfo(&info);
  return 1;
}

int CCameraQZ430::UpdateLvFrameInfo() {
  return SendFrameInfo(QZ("UpdateLvFrameInfo"), m_lLvBytesAChannel, m_kLvBinning, m_kLvImageType, 0, 0, 0);
}

int CCameraQZ430::UpdateSiaFrameInfo() {
  return SendFrameInfo(QZ("UpdateSiaFrameInfo"), m_lSiaBytesAChannel, 0, 0, m_kSiaBinning, m_kSiaImageType, 0);
}

int CCameraQZ430::UpdateRecFrameInfo() {
  return SendFrameInfo(QZ("UpdateRecFrameInfo"), 1, 0, 0, 0, 0, m_kRecBinning);
}

// ---- Live settings --------------------------------------------------------------------------

template <typename Change>
int CCameraQZ430::PausedChange(const char* member, Change change) {
  if (!CheckInit()) return 0;
  // Not while live view starts or stops: the pause would meet a half-made start.
  std::lock_guard live(m_csStart);
  CCommunicationKESASDK& link = *m_pCameraDriver;
  if (const tagCAM_ERROR r = link.InstructCamera(ID_QZ430_SDKCMD_LV_PAUSE_ON); r != kCAM_NO_ERROR) {
    link.InstructCamera(ID_QZ430_SDKCMD_LV_PAUSE_OFF);
    return LinkFail(member, r, "ID_QZ430_SDKCMD_LV_PAUSE_ON");
  }
  const int changed = change(link);
  const tagCAM_ERROR resumed = link.InstructCamera(ID_QZ430_SDKCMD_LV_PAUSE_OFF);
  if (changed != 1) return 0;
  if (resumed != kCAM_NO_ERROR) return LinkFail(member, resumed, "ID_QZ430_SDKCMD_LV_PAUSE_OFF");
  return EndOk(member);
}

int CCameraQZ430::SetLVImageSize(int bSynchronized, int32_t width, int32_t height) {
  const char* member = QZ("SetLVImageSize");
  if (!Admit(member, bSynchronized, Sync::MustBe1, 112)) return 0;
  if (CheckLvImageSize(width, height) != 1 || (IsFullFrameSize(width, height) == 1 && m_kLvBinning == 1))
    return Fail(member, kCAM_LV_INVALID_IMAGE_SIZE, "kCAM_LV_INVALID_IMAGE_SIZE");
  return PausedChange(member, [&](CCommunicationKESASDK& link) {
    if (const tagCAM_ERROR r = link.SetLvImageSizeEx(width, height); r != kCAM_NO_ERROR)
      return LinkFail(member, r, "SetLvImageSizeEx");
    if (UpdateLvSetting(m_lLvWidth, m_lLvHeight, width, height, m_rcLvRoi, m_rcAeRegion, m_rcWbRegion,
                        m_rcFcsRegion) != 1)
      return 0;
    m_lLvWidth = width;
    m_lLvHeight = height;
    UpdateLvFrameInfo();
    return 1;
  });
}

int CCameraQZ430::GetLVImageSize(int bSynchronized, int32_t* width, int32_t* height) {
  const char* member = QZ("GetLVImageSize");
  if (!Admit(member, bSynchronized, Sync::MustBe1, 113)) return 0;
  if (width == nullptr || height == nullptr) return Fail(member, kCAM_API_INVALID_PARAM, kInvalidParam);
  if (!CheckInit()) return 0;
  if (const tagCAM_ERROR r = m_pCameraDriver->GetLvImageSizeEx(width, height); r != kCAM_NO_ERROR)
    return LinkFail(member, r, "GetLvImageSizeEx");
  return EndOk(member);
}

int CCameraQZ430::SetLVBinningMode(int bSynchronized, tagCAM_LV_BINNING_MODE mode) {
  const char* member = QZ("SetLVBinningMode");
  if (!Admit(member, bSynchronized, Sync::MustBe1, 114)) return 0;
  const auto value = static_cast<uint32_t>(mode);
  if (value > 1) return Fail(member, kCAM_LV_INVALID_BINNING_MODE, "kCAM_LV_INVALID_BINNING_MODE");
  if (IsFullFrameSize(m_lLvWidth, m_lLvHeight) == 1 && value == 1)
    return Fail(member, kCAM_LV_CANNOT_SET_SPECIFIED_BINNING_MODE, "kCAM_LV_CANNOT_SET_SPECIFIED_BINNING_MODE");
  return PausedChange(member, [&](CCommunicationKESASDK& link) {
    if (const tagCAM_ERROR r = link.SetLvBinningModeEx(static_cast<int32_t>(value)); r != kCAM_NO_ERROR)
      return LinkFail(member, r, "SetLvBinningModeEx");
    if (UpdateLvSetting(m_lLvWidth, m_lLvHeight, m_lLvWidth, m_lLvHeight, m_rcLvRoi, m_rcAeRegion, m_rcWbRegion,
                        m_rcFcsRegion) != 1)
      return 0;
    m_kLvBinning = static_cast<int32_t>(value);
    UpdateLvFrameInfo();
    return 1;
  });
}

int CCameraQZ430::GetLVBinningMode(int bSynchronized, tagCAM_LV_BINNING_MODE* mode) {
  const char* member = QZ("GetLVBinningMode");
  if (!Admit(member, bSynchronized, Sync::MustBe1, 115)) return 0;
  if (mode == nullptr) return Fail(member, kCAM_API_INVALID_PARAM, kInvalidParam);
  if (!CheckInit()) return 0;
  int32_t value = 0;
  if (const tagCAM_ERROR r = m_pCameraDriver->GetLvBinningModeEx(&value); r != kCAM_NO_ERROR)
    return LinkFail(member, r, "GetLvBinningModeEx");
  *mode = static_cast<tagCAM_LV_BINNING_MODE>(value);
  return EndOk(member);
}

int CCameraQZ430::SetLVBytesAChannel(int bSynchronized, int32_t bytes) {
  const char* member = QZ("SetLVBytesAChannel");
  if (!Admit(member, bSynchronized, Sync::Not0, 122)) return 0;
  if (bytes != 1 && bytes != 2) return Fail(member, kCAM_LV_INVALID_BYTES_A_CHANNEL, "kCAM_LV_INVALID_BYTES_A_CHANNEL");
  return PausedChange(member, [&](CCommunicationKESASDK& link) {
    if (const tagCAM_ERROR r = link.SetLvBytesAChannelEx(bytes); r != kCAM_NO_ERROR)
      return LinkFail(member, r, "SetLvBytesAChannelEx");
    m_lLvBytesAChannel = bytes;
    UpdateLvFrameInfo();
    return 1;
  });
}

int CCameraQZ430::GetLVBytesAChannel(int bSynchronized, int32_t* bytes) {
  const char* member = QZ("GetLVBytesAChannel");
  if (!Admit(member, bSynchronized, Sync::Not0, 123)) return 0;
  if (bytes == nullptr) return Fail(member, kCAM_API_INVALID_PARAM, kInvalidParam);
  if (!CheckInit()) return 0;
  if (const tagCAM_ERROR r = m_pCameraDriver->GetLvBytesAChannelEx(bytes); r != kCAM_NO_ERROR)
    return LinkFail(member, r, "GetLvBytesAChannelEx");
  return EndOk(member);
}

int CCameraQZ430::SetLVShiftBitsFor16(int bSynchronized, int32_t shiftBits) {
  const char* member = QZ("SetLVShiftBitsFor16");
  if (!Admit(member, bSynchronized, Sync::Not0, 124)) return 0;
  if (static_cast<uint32_t>(shiftBits) > 6)
    return Fail(member, kCAM_LV_INVALID_SHIFT_BITS_FOR_16, "kCAM_LV_INVALID_SHIFT_BITS_FOR_16");
  m_lLvShiftBits = shiftBits;
  return EndOk(member);
}

int CCameraQZ430::GetLVShiftBitsFor16(int bSynchronized, int32_t* shiftBits) {
  const char* member = QZ("GetLVShiftBitsFor16");
  if (!Admit(member, bSynchronized, Sync::Not0, 125)) return 0;
  if (shiftBits == nullptr) return Fail(member, kCAM_API_INVALID_PARAM, kInvalidParam);
  *shiftBits = m_lLvShiftBits.load();
  return EndOk(member);
}

int CCameraQZ430::SetLVCCDImageType(int bSynchronized, tagCAM_LV_CCD_IMAGE_TYPE type) {
  const char* member = QZ("SetLVCCDImageType");
  if (!Admit(member, bSynchronized, Sync::Not0, 126)) return 0;
  const auto value = static_cast<uint32_t>(type);
  if (value > 1) return Fail(member, kCAM_LV_INVALID_CCD_IMAGE_TYPE, "kCAM_LV_INVALID_CCD_IMAGE_TYPE");
  return PausedChange(member, [&](CCommunicationKESASDK& link) {
    if (const tagCAM_ERROR r = link.SetLvCCDImageTypeEx(static_cast<int32_t>(value)); r != kCAM_NO_ERROR)
      return LinkFail(member, r, "SetLvCCDImageTypeEx");
    m_kLvImageType = static_cast<int32_t>(value);
    UpdateLvFrameInfo();
    return 1;
  });
}

int CCameraQZ430::GetLVCCDImageType(int bSynchronized, tagCAM_LV_CCD_IMAGE_TYPE* type) {
  const char* member = QZ("GetLVCCDImageType");
  if (!Admit(member, bSynchronized, Sync::Not0, 127)) return 0;
  if (type == nullptr) return Fail(member, kCAM_API_INVALID_PARAM, kInvalidParam);
  if (!CheckInit()) return 0;
  int32_t held = 0;
  if (const tagCAM_ERROR r = m_pCameraDriver->GetLvCCDImageTypeEx(&held); r != kCAM_NO_ERROR)
    return LinkFail(member, r, "GetLvCCDImageTypeEx");
  *type = static_cast<tagCAM_LV_CCD_IMAGE_TYPE>(m_kLvImageType);
  return EndOk(member);
}

int CCameraQZ430::RoiFromRect(const char* member, const tagCAM_RECTANGLE_EX* rect, int32_t width, int32_t height,
                              tagCAM_RECTANGLE_EX* roi) {
  if (rect == nullptr) {
    *roi = {0, 0, width, height};
    return 1;
  }
  if (CheckRegion(rect, width, height, 0) != 1 || IsRectInside(*rect, {0, 0, width - 1, height - 1}) != 1)
    return Fail(member, kCAM_ROI_INVALID_PARAMETER, "kCAM_ROI_INVALID_PARAMETER");
  *roi = *rect;
  MirrorRect(roi, width, height, m_kOrientation.load());
  roi->right += 1;
  roi->bottom += 1;
  return 1;
}

int CCameraQZ430::ReadRoiBack(const char* member, tagCAM_ERROR (CCommunicationKESASDK::*read)(tagCAM_RECTANGLE_EX*),
                              int32_t width, int32_t height, tagCAM_RECTANGLE_EX* out) {
  if (out == nullptr) return Fail(member, kCAM_API_INVALID_PARAM, kInvalidParam);
  if (!CheckInit()) return 0;
  tagCAM_RECTANGLE_EX roi{};
  if (const tagCAM_ERROR r = ((*m_pCameraDriver).*read)(&roi); r != kCAM_NO_ERROR) return LinkFail(member, r, "GetRoi");
  roi.right -= 1;
  roi.bottom -= 1;
  MirrorRect(&roi, width, height, m_kOrientation.load());
  *out = roi;
  return EndOk(member);
}

int CCameraQZ430::SetLVROI(int bSynchronized, const tagCAM_RECTANGLE_EX* region) {
  const char* member = QZ("SetLVROI");
  if (!Admit(member, bSynchronized, Sync::MustBe1, 116)) return 0;
  tagCAM_RECTANGLE_EX roi{};
  if (RoiFromRect(member, region, m_lLvWidth, m_lLvHeight, &roi) != 1) return 0;
  // The ROI in force, in the wrapper and in the object alike, changes nothing:
  // no pause, so live view is not held up by a caller that sets it again and again.
  {
    std::lock_guard live(m_csStart);
    tagCAM_RECTANGLE_EX current{};
    if (m_pCameraDriver && sameRect(roi, m_rcLvRoi) && m_pCameraDriver->GetLvRoi(&current) == kCAM_NO_ERROR &&
        sameRect(roi, current))
      return EndOk(member);
  }
  return PausedChange(member, [&](CCommunicationKESASDK&) {
    return UpdateLvSetting(m_lLvWidth, m_lLvHeight, m_lLvWidth, m_lLvHeight, roi, m_rcAeRegion, m_rcWbRegion,
                           m_rcFcsRegion);
  });
}

int CCameraQZ430::GetLVROI(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  if (!Admit(QZ("GetLVROI"), bSynchronized, Sync::MustBe1, 117)) return 0;
  return ReadRoiBack(QZ("GetLVROI"), &CCommunicationKESASDK::GetLvRoi, m_lLvWidth, m_lLvHeight, region);
}

// ---- Still settings --------------------------------------------------------------------------

int CCameraQZ430::SetSIAImageSize(int bSynchronized, int32_t width, int32_t height) {
  const char* member = QZ("SetSIAImageSize");
  if (!Admit(member, bSynchronized, Sync::Not0, 141)) return 0;
  if (CheckSiaImageSize(width, height) != 1 || (IsFullFrameSize(width, height) == 1 && m_kSiaBinning == 1))
    return Fail(member, kCAM_SIA_INVALID_IMAGE_SIZE, "kCAM_SIA_INVALID_IMAGE_SIZE");
  if (!CheckInit()) return 0;
  if (const tagCAM_ERROR r = m_pCameraDriver->SetSiaImageSizeEx(width, height); r != kCAM_NO_ERROR)
    return LinkFail(member, r, "SetSiaImageSizeEx");
  tagCAM_RECTANGLE_EX roi{0, 0, width, height};
  const tagCAM_RECTANGLE_EX& old = m_rcSiaRoi;
  if (!(old.right - old.left == m_lSiaWidth && old.bottom - old.top == m_lSiaHeight) && m_lSiaWidth != 0) {
    const double s = static_cast<double>(width) / m_lSiaWidth;
    roi = {static_cast<int32_t>(old.left * s), static_cast<int32_t>(old.top * s), static_cast<int32_t>(old.right * s),
           static_cast<int32_t>(old.bottom * s)};
  }
  if (const tagCAM_ERROR r = m_pCameraDriver->SetSiaRoi(&roi); r != kCAM_NO_ERROR) return LinkFail(member, r, "SetSiaRoi");
  m_rcSiaRoi = roi;
  m_lSiaWidth = width;
  m_lSiaHeight = height;
  return EndOk(member);
}

int CCameraQZ430::GetSIAImageSize(int bSynchronized, int32_t* width, int32_t* height) {
  const char* member = QZ("GetSIAImageSize");
  if (!Admit(member, bSynchronized, Sync::Not0, 142)) return 0;
  if (width == nullptr || height == nullptr) return Fail(member, kCAM_API_INVALID_PARAM, kInvalidParam);
  *width = m_lSiaWidth;
  *height = m_lSiaHeight;
  return EndOk(member);
}

int CCameraQZ430::SetSIAImageSizeAndMode(int bSynchronized, int32_t width, int32_t height, tagCAM_SIA_SHIFT_MODE) {
  return SetSIAImageSize(bSynchronized, width, height);
}

int CCameraQZ430::GetSIAImageSizeAndMode(int bSynchronized, int32_t* width, int32_t* height,
                                         tagCAM_SIA_SHIFT_MODE* mode) {
  const char* member = QZ("GetSIAImageSizeAndMode");
  if (!Admit(member, bSynchronized, Sync::Not0, 142)) return 0;
  if (width == nullptr || height == nullptr || mode == nullptr) return Fail(member, kCAM_API_INVALID_PARAM, kInvalidParam);
  *width = m_lSiaWidth;
  *height = m_lSiaHeight;
  *mode = static_cast<tagCAM_SIA_SHIFT_MODE>(0);
  return EndOk(member);
}

int CCameraQZ430::SetSIABinningMode(int bSynchronized, tagCAM_SIA_BINNING_MODE mode) {
  const char* member = QZ("SetSIABinningMode");
  if (!Admit(member, bSynchronized, Sync::Not0, 143)) return 0;
  const auto value = static_cast<uint32_t>(mode);
  if (value > 1) return Fail(member, kCAM_SIA_INVALID_BINNING_MODE, "kCAM_SIA_INVALID_BINNING_MODE");
  if (IsFullFrameSize(m_lSiaWidth, m_lSiaHeight) == 1 && value == 1)
    return Fail(member, kCAM_SIA_CANNOT_SET_SPECIFIED_BINNING_MODE, "kCAM_SIA_CANNOT_SET_SPECIFIED_BINNING_MODE");
  if (!CheckInit()) return 0;
  if (const tagCAM_ERROR r = m_pCameraDriver->SetSiaBinningModeEx(static_cast<int32_t>(value)); r != kCAM_NO_ERROR)
    return LinkFail(member, r, "SetSiaBinningModeEx");
  if (const tagCAM_ERROR r = m_pCameraDriver->SetSiaRoi(&m_rcSiaRoi); r != kCAM_NO_ERROR)
    return LinkFail(member, r, "SetSiaRoi");
  m_kSiaBinning = static_cast<int32_t>(value);
  return EndOk(member);
}

int CCameraQZ430::GetSIABinningMode(int bSynchronized, tagCAM_SIA_BINNING_MODE* mode) {
  const char* member = QZ("GetSIABinningMode");
  if (!Admit(member, bSynchronized, Sync::Not0, 144)) return 0;
  if (mode == nullptr) return Fail(member, kCAM_API_INVALID_PARAM, kInvalidParam);
  *mode = static_cast<tagCAM_SIA_BINNING_MODE>(m_kSiaBinning);
  return EndOk(member);
}

int CCameraQZ430::SetSIABytesAChannel(int bSynchronized, int32_t bytes) {
  const char* member = QZ("SetSIABytesAChannel");
  if (!Admit(member, bSynchronized, Sync::Not0, 145)) return 0;
  if (bytes != 1 && bytes != 2) return Fail(member, kCAM_SIA_INVALID_BYTES_A_CHANNEL, "kCAM_SIA_INVALID_BYTES_A_CHANNEL");
  if (!CheckInit()) return 0;
  if (const tagCAM_ERROR r = m_pCameraDriver->SetSiaBytesAChannelEx(bytes); r != kCAM_NO_ERROR)
    return LinkFail(member, r, "SetSiaBytesAChannelEx");
  m_lSiaBytesAChannel = bytes;
  return EndOk(member);
}

int CCameraQZ430::GetSIABytesAChannel(int bSynchronized, int32_t* bytes) {
  const char* member = QZ("GetSIABytesAChannel");
  if (!Admit(member, bSynchronized, Sync::Not0, 146)) return 0;
  if (bytes == nullptr) return Fail(member, kCAM_API_INVALID_PARAM, kInvalidParam);
  *bytes = m_lSiaBytesAChannel;
  return EndOk(member);
}

int CCameraQZ430::SetSIAShiftBitsFor16(int bSynchronized, int32_t shiftBits) {
  const char* member = QZ("SetSIAShiftBitsFor16");
  if (!Admit(member, bSynchronized, Sync::Not0, 147)) return 0;
  if (static_cast<uint32_t>(shiftBits) > 6)
    return Fail(member, kCAM_SIA_INVALID_SHIFT_BITS_FOR_16, "kCAM_SIA_INVALID_SHIFT_BITS_FOR_16");
  m_lSiaShiftBits = shiftBits;
  return EndOk(member);
}

int CCameraQZ430::GetSIAShiftBitsFor16(int bSynchronized, int32_t* shiftBits) {
  const char* member = QZ("GetSIAShiftBitsFor16");
  if (!Admit(member, bSynchronized, Sync::Not0, 148)) return 0;
  if (shiftBits == nullptr) return Fail(member, kCAM_API_INVALID_PARAM, kInvalidParam);
  *shiftBits = m_lSiaShiftBits.load();
  return EndOk(member);
}

int CCameraQZ430::GetSIACaptureImageSize(int bSynchronized, int32_t* width, int32_t* height, int32_t*, int32_t*) {
  const char* member = QZ("GetSIACaptureImageSize");
  if (!Admit(member, bSynchronized, Sync::Not0, 155)) return 0;
  if (width == nullptr || height == nullptr) return Fail(member, kCAM_API_INVALID_PARAM, kInvalidParam);
  if (!CheckInit()) return 0;
  if (const tagCAM_ERROR r = m_pCameraDriver->GetSiaCaptureImageSizeEx(width, height); r != kCAM_NO_ERROR)
    return LinkFail(member, r, "GetSiaCaptureImageSizeEx");
  return EndOk(member);
}

int CCameraQZ430::SetSIACCDImageType(int bSynchronized, tagCAM_SIA_CCD_IMAGE_TYPE type) {
  const char* member = QZ("SetSIACCDImageType");
  if (!Admit(member, bSynchronized, Sync::Not0, 160)) return 0;
  const auto value = static_cast<uint32_t>(type);
  if (value != 0 && value != 1 && value != 9)
    return Fail(member, kCAM_SIA_INVALID_CCD_IMAGE_TYPE, "kCAM_SIA_INVALID_CCD_IMAGE_TYPE");
  if (!CheckInit()) return 0;
  if (const tagCAM_ERROR r = m_pCameraDriver->SetSiaCCDImageTypeEx(static_cast<int32_t>(value)); r != kCAM_NO_ERROR)
    return LinkFail(member, r, "SetSiaCCDImageTypeEx");
  m_kSiaImageType = static_cast<int32_t>(value);
  return EndOk(member);
}

int CCameraQZ430::GetSIACCDImageType(int bSynchronized, tagCAM_SIA_CCD_IMAGE_TYPE* type) {
  const char* member = QZ("GetSIACCDImageType");
  if (!Admit(member, bSynchronized, Sync::Not0, 161)) return 0;
  if (type == nullptr) return Fail(member, kCAM_API_INVALID_PARAM, kInvalidParam);
  *type = static_cast<tagCAM_SIA_CCD_IMAGE_TYPE>(m_kSiaImageType);
  return EndOk(member);
}

int CCameraQZ430::SetSIAROI(int bSynchronized, const tagCAM_RECTANGLE_EX* region) {
  const char* member = QZ("SetSIAROI");
  if (!Admit(member, bSynchronized, Sync::MustBe1, 149)) return 0;
  tagCAM_RECTANGLE_EX roi{};
  if (RoiFromRect(member, region, m_lSiaWidth, m_lSiaHeight, &roi) != 1) return 0;
  if (!CheckInit()) return 0;
  if (const tagCAM_ERROR r = m_pCameraDriver->SetSiaRoi(&roi); r != kCAM_NO_ERROR) return LinkFail(member, r, "SetSiaRoi");
  m_rcSiaRoi = roi;
  return EndOk(member);
}

int CCameraQZ430::GetSIAROI(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  if (!Admit(QZ("GetSIAROI"), bSynchronized, Sync::MustBe1, 150)) return 0;
  return ReadRoiBack(QZ("GetSIAROI"), &CCommunicationKESASDK::GetSiaRoi, m_lSiaWidth, m_lSiaHeight, region);
}

// ---- Conversions ----------------------------------------------------------------------------

int CCameraQZ430::CvtIsoToGain(int32_t iso, double* gain) {
  switch (iso) {
    case 100: *gain = 2.0; return 1;
    case 200: *gain = 4.0; return 1;
    case 400: *gain = 8.0; return 1;
    default: return 0;
  }
}

namespace {
int invalidValue(const char* member) {
  QZ_TRACE(member, "%s End(Error:Invalid value).\n", member);
  return 0;
}
}  // namespace

int CCameraQZ430::CvtSharpnessToKesaVal(int sharpness, double* value) {
  switch (sharpness) {
    case 0: *value = 3.0; return 1;
    case 1: *value = 5.0; return 1;
    case 2: *value = 10.0; return 1;
    case 3: *value = 1.0; return 1;
    default: return invalidValue(QZ("CvtSharpnessToKesaVal"));
  }
}

int CCameraQZ430::CvtSharpnessToQzVal(double value, int* sharpness) {
  const double k = std::trunc(value * 100);
  if (k == 100) *sharpness = 3;
  else if (k == 300) *sharpness = 0;
  else if (k == 500) *sharpness = 1;
  else if (k == 1000) *sharpness = 2;
  else return invalidValue(QZ("CvtSharpnessToQzVal"));
  return 1;
}

int CCameraQZ430::CvtContrastToKesaVal(int mode, double* gamma) {
  switch (mode) {
    case 1: *gamma = 0.6; return 1;
    case 2: *gamma = 1.446; return 1;
    case 4: *gamma = 1.0; return 1;
    default: return invalidValue(QZ("CvtContrastToKesaVal"));
  }
}

int CCameraQZ430::CvtContrastToQzVal(double gamma, int* mode) {
  const double k = std::trunc((gamma + 0.0001) * 1000);
  if (k == 600) *mode = 1;
  else if (k == 1000) *mode = 4;
  else if (k == 1446) *mode = 2;
  else return invalidValue(QZ("CvtContrastToQzVal"));
  return 1;
}

// CCameraQZ420 recording settings: the recording image size, binning and
// region, kept in the recording region controller.
#include <cstring>

#include "usbdirect/cameraqz420.h"
#include "usbdirect/cameraqz420trace.h"

int CCameraQZ420::SetRECImageSize(int bSynchronized, int32_t width, int32_t height) {
  QZ420_ENTER("SetRECImageSize", 128);
  if (!IsValidRECImageSize(width, height)) return Fail(kCAM_REC_INVALID_IMAGE_SIZE);
  const tagSNK_IMAGESIZE size{static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
  if (!m_recRoi->SetImageSizeApp(&size)) return Fail(m_recRoi->GetError());
  m_recWidth = width;
  m_recHeight = height;
  QZ420_END("SetRECImageSize");
}

int CCameraQZ420::GetRECImageSize(int bSynchronized, int32_t* width, int32_t* height) {
  QZ420_ENTER("GetRECImageSize", 129);
  if (!width || !height) return Fail(kCAM_API_INVALID_PARAM);
  if (m_recRoi->IsActive()) {
    *width = m_recDeliveredWidth;
    *height = m_recDeliveredHeight;
  } else {
    *width = m_recWidth;
    *height = m_recHeight;
  }
  QZ420_END("GetRECImageSize");
}

int CCameraQZ420::SetRECBinningMode(int bSynchronized, tagCAM_REC_BINNING_MODE mode) {
  QZ420_ENTER("SetRECBinningMode", 130);
  const int32_t value = static_cast<int32_t>(mode);
  if (value < 0 || value >= 2) return Fail(kCAM_REC_INVALID_BINNING_MODE);
  if (!m_recRoi->SetBinningMode(static_cast<tagCAM_LV_BINNING_MODE>(value))) return Fail(m_recRoi->GetError());
  m_recBinning = value;
  QZ420_END("SetRECBinningMode");
}

int CCameraQZ420::GetRECBinningMode(int bSynchronized, tagCAM_REC_BINNING_MODE* mode) {
  QZ420_ENTER("GetRECBinningMode", 131);
  if (!mode) return Fail(kCAM_API_INVALID_PARAM);
  *mode = static_cast<tagCAM_REC_BINNING_MODE>(m_recBinning);
  QZ420_END("GetRECBinningMode");
}

int CCameraQZ420::SetRECROI(int bSynchronized, const tagCAM_RECTANGLE_EX* region) {
  QZ420_ENTER("SetRECROI", 132);
  const tagCAM_RECTANGLE_EX wanted = region ? *region : tagCAM_RECTANGLE_EX{0, 0, 0, 0};
  tagCAM_RECTANGLE_EX current{};
  if (!m_recRoi->GetROI(&current)) return Fail(m_recRoi->GetError());
  if (std::memcmp(&current, &wanted, sizeof wanted) == 0) return 1;
  if (!m_recRoi->SetROI(&wanted)) return Fail(kCAM_ROI_INVALID_PARAMETER);
  QZ420_END("SetRECROI");
}

int CCameraQZ420::GetRECROI(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  QZ420_ENTER("GetRECROI", 133);
  if (!region) return Fail(kCAM_API_INVALID_PARAM);
  if (!m_recRoi->GetROI(region)) return Fail(m_recRoi->GetError());
  QZ420_END("GetRECROI");
}

// CCameraQZ: the support routines of movie recording: the file-name and
// trimming-region checks, the MPEG-1 bit rate and the recording information
// record of the models whose frames carry an information header.
#include <algorithm>
#include <cstring>

#include "entry/filepath.h"
#include "framegrabber/cameraqz.h"
#include "framegrabber/imageinfo.h"

int CCameraQZ::CheckRecordFileName(int32_t format, const char* name) {
  if (!name) return 0;
  const CFilePath path(name);
  if (!path.GetExtension()) return 0;
  switch (format) {
    case 0:
    case 4:
    case 5:
    case 6: return path.IsExtension("avi") ? 1 : 0;
    case 1:
    case 2:
    case 3: return path.IsExtension("mpg") || path.IsExtension("mpeg") ? 1 : 0;
    default: return 1;
  }
}

uint32_t CCameraQZ::RecBitRate(uint32_t base, long width, long height) {
  const double rate = static_cast<double>(height) * static_cast<double>(width) / 348160.0 * base;
  if (rate < 100000.0) return 100000;
  if (rate > 30000000.0) return 30000000;
  return static_cast<uint32_t>(rate);
}

int CCameraQZ::CheckRecordTrimmingRegion(uint32_t, const tagCAM_RECTANGLE_EX* region) {
  if (!region) return 1;
  // Inclusive corners: at most 1360 x 1024 pixels.
  return region->right - region->left < 1360 && region->bottom - region->top < 1024 ? 1 : 0;
}

int CCameraQZ::SetRecInformation(void*) {
  if (!m_pRecInformation || !m_pFrameImageInfo) return 1;
  int32_t record[kRecInformationBytes / 4] = {};
  if (!CImageInfo::BuildFrameWords(*static_cast<const CAM_IMAGE_INFO*>(m_pFrameImageInfo), m_lLVDestWidth,
                                   m_lLVDestHeight, record))
    return 1;
  // The recording names the pixel formats its own way.
  record[3] = record[3] == 1 ? 1 : record[3] == 4 ? 5 : 0;
  std::memcpy(m_pRecInformation, record, sizeof record);
  return 1;
}

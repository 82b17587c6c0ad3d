#include "controllers/roicontrollerqz810.h"

#include <cmath>

CROIControllerQZ810::CROIControllerQZ810(void** parts, int32_t index) : CROIControllerQZ(parts), m_lIndex(index) {}

CROIControllerQZ810::~CROIControllerQZ810() = default;

int CROIControllerQZ810::IsActiveRequest(const tagCAM_RECTANGLE_EX& r, long W, long H) {
  return !(r.left == 0 && r.top == 0 && r.right == W - 1 && r.bottom == H - 1);
}

void CROIControllerQZ810::ConvertStoredROI(tagCAM_CCD_REGION* sensor, int) {
  ConvertToCCDNonOriented(sensor, &m_stLVROI);
}

int CROIControllerQZ810::GetROIInImage(tagCAM_RECTANGLE_EX* roi, tagE_IMAGETYPE) {
  if (!roi) return 0;
  tagCAM_LV_BINNING_MODE binning{};
  if (m_pConverter) m_pConverter->GetLVBinningMode(&binning);
  const double f = binning == 1 ? 0.5 : binning == 2 ? 0.25 : 1.0;
  const auto x0 = static_cast<int32_t>(std::floor(m_stCCDROI.x * f));
  const auto w = static_cast<int32_t>(std::ceil(m_stCCDROI.width * f));
  *roi = {x0, m_stCCDROI.y, w + x0 - 1, m_stCCDROI.y + m_stCCDROI.height - 1};
  return 1;
}

int CROIControllerQZ810::GetLineArea(tagCAM_RECTANGLE_EX* area, tagE_IMAGETYPE type) {
  if (!area) return 0;
  *area = m_stLineArea;
  switch (static_cast<int>(type)) {
    case 31: area->right = 716; break;
    case 32: area->right = 358; break;
    case 34: area->right = 179; break;
    default: break;
  }
  return 1;
}

int CROIControllerQZ810::GetReadoutLineLimit() {
  tagCAM_LV_BINNING_MODE mode{};
  if (m_pConverter) m_pConverter->GetLVBinningMode(&mode);
  return mode == 1 ? 448 : mode == 2 ? 192 : 768;
}

int CROIControllerQZ810::ConvertToCCDNonOriented(tagCAM_CCD_REGION* out, const tagCAM_RECTANGLE_EX* in) {
  if (!m_pConverter || !out) return 0;
  tagCAM_CCD_REGION r{};
  if (!m_pConverter->ConvertToCCDCoordinates(in, &r, 1)) return 0;
  *out = r;
  return 1;
}

int CROIControllerQZ810::ConvertToMovieNonOriented(tagCAM_RECTANGLE_EX* out, const tagCAM_CCD_REGION* in) {
  if (!m_pConverter || !out) return 0;
  tagCAM_RECTANGLE_EX r{};
  if (!m_pConverter->ConvertToMovieCoordinates(in, &r, 1)) return 0;
  *out = r;
  return 1;
}

int CROIControllerQZ810::GetROIOriginal(tagCAM_RECTANGLE_EX* roi) const {
  if (!roi) return 0;
  *roi = m_stLVROI;
  return 1;
}

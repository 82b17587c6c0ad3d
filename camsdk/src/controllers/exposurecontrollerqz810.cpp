#include "controllers/exposurecontrollerqz810.h"

CExposureControllerQZ810::CExposureControllerQZ810(void** parts, CAM_IMAGE_INFO_CIF3* imageInfo, int variant)
    : CExposureControllerQZ640(parts, imageInfo), m_iVariant(variant) {
  m_pExposureTime = &m_cExposureTimeQZ810;
  m_iAutoAETargetValueMode = 1;
  m_dMovementReferenceWidth = 680.0;
  m_lIso = 200;
  m_lContrastMode = variant == 1 ? 3 : 1;
  m_eIPColorMode = static_cast<tagCAM_IP_COLOR_MODE>(variant == 1 ? 1 : 0);
  m_stAeRegion = tagCAM_RECTANGLE_EX{0, 0, 1359, 1023};
}

CExposureControllerQZ810::~CExposureControllerQZ810() = default;

int CExposureControllerQZ810::ParamId(Param which) const {
  if (m_iVariant != 1) return CExposureControllerQZ640::ParamId(which);
  switch (which) {
    case Param::ManualSpeed: return 140;
    case Param::Iso: return 137;
    case Param::AeArea: return 138;
    case Param::AeAdjustment: return 139;
    case Param::GainedMode: return 141;
    case Param::RealLimit: return 142;
    case Param::Rotation: return 143;
    case Param::HistArea: return 144;
    case Param::HistCoef: return 145;
    case Param::IsoGain: return 169;
  }
  return 0;
}

int CExposureControllerQZ810::CheckGetISOValue(long iso, uint16_t* code) const {
  if (m_iVariant == 1 && iso == 6400) {
    *code = 6;
    return 1;
  }
  return CExposureControllerQZ640::CheckGetISOValue(iso, code);
}

int CExposureControllerQZ810::GetIso(int bSynchronized, long* iso) {
  std::lock_guard lock(m_lock);
  if (!CheckSync(bSynchronized)) return 0;
  if (iso) *iso = m_lIso;
  return 1;
}

int CExposureControllerQZ810::GetGainedExposureMode(int bSynchronized, long* mode) {
  std::lock_guard lock(m_lock);
  if (!CheckFunc(ID_FNC_EXP_GETGAINEDEXPOSUREMODE) || !CheckSync(bSynchronized)) return 0;
  if (mode) *mode = static_cast<long>(m_ulGainedExposureMode);
  return 1;
}

int CExposureControllerQZ810::SetAeParam(tagCAM_EXP_MODE mode) { return CExposureControllerQZ::SetAeParam(mode); }

int CExposureControllerQZ810::UpdateHistCoef() {
  std::lock_guard lock(m_lock);
  if (m_iVariant == 1) return SetHistCoef(1, 1.0, 0.0, 0.0);
  return CExposureControllerQZ640::UpdateHistCoef();
}

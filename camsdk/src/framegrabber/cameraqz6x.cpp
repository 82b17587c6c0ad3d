#include "framegrabber/cameraqz6x.h"

#include <cstring>

CCameraQZ6X::CCameraQZ6X(uint32_t dmaTransferBufferSize) : CCameraQZ(dmaTransferBufferSize) {}

CCameraQZ6X::~CCameraQZ6X() = default;

int CCameraQZ6X::InitDefault() {
  if (!SetSIAShiftBitsFor16(1, 6)) return 0;
  if (!SetSIAPreCaptureMode(1, static_cast<tagCAM_SIA_PRECAPTUREMODE>(0))) return 0;
  if (!SetWBMode(1, static_cast<tagCAM_WB_MODE>(2))) return 0;
  if (!SetWBRegion(1, nullptr)) return 0;
  if (!SetWBRGBGain(1, 1.0, 1.0, 1.0)) return 0;
  if (!SetIPColor(1, kCAM_IP_COLOR)) return 0;
  if (!SetIPContrastMode(1, kCAM_IP_CONTRAST_MODE_NORMAL)) return 0;
  return InitDefault6X();
}

int CCameraQZ6X::InitDefaultIPLuminanceLevel(tagCAM_IP_LEVEL_ADJUST_EX& level) {
  for (int32_t channel = 0; channel < 4; ++channel) {
    level.ch = channel;
    if (!SetIPLuminanceLevel(1, &level)) return 0;
  }
  return 1;
}

int CCameraQZ6X::NameFromHeadId(const char* boardId, const char* const (&ids)[3], const char* prefix, char* name,
                                long size) {
  if (!boardId) return 0;
  for (const char* id : ids) {
    // Whole texts only: a shorter identifier is never read past its end.
    if (std::strcmp(boardId, id) != 0) continue;
    if (name && size > 0) std::strncpy(name, prefix, static_cast<size_t>(size));
    return 1;
  }
  return 0;
}

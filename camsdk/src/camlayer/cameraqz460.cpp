// CCameraQZ460: the QZ460's sizes and limits over the QZ430's camera object.
#include "camlayer/cameraqz460.h"

#include "simulated/simtrace.h"

namespace {

constexpr int32_t kWidth = 4104, kHeight = 2174;

bool modelSize(int32_t width, int32_t height) {
  return (width == kWidth && height == kHeight) || (width == 2052 && height == 1086);
}

}  // namespace

CCameraQZ460::~CCameraQZ460() = default;

int CCameraQZ460::InitDefaultCameraParamLv() {
  CCameraQZ430::InitDefaultCameraParamLv();
  m_lLvWidth = kWidth;
  m_lLvHeight = kHeight;
  return 1;
}

int CCameraQZ460::InitDefaultCameraParamSia() {
  CCameraQZ430::InitDefaultCameraParamSia();
  m_lSiaWidth = kWidth;
  m_lSiaHeight = kHeight;
  return 1;
}

void CCameraQZ460::GetMaxFrameSize(int32_t* width, int32_t* height) {
  *width = kWidth;
  *height = kHeight;
}

uint32_t CCameraQZ460::GetMaxBufferSize() { return 113'789'056; }

int CCameraQZ460::CheckLvImageSize(int32_t width, int32_t height) { return modelSize(width, height) ? 1 : 0; }
int CCameraQZ460::CheckSiaImageSize(int32_t width, int32_t height) { return modelSize(width, height) ? 1 : 0; }
int CCameraQZ460::IsFullFrameSize(int32_t width, int32_t height) { return width == kWidth && height == kHeight ? 1 : 0; }

int CCameraQZ460::CheckShutterSpeed(const tagCAM_RATIONAL* speed) {
  const uint64_t denominator = static_cast<uint32_t>(speed->denominator);
  if (denominator == 0) return 0;
  const uint64_t us = static_cast<uint64_t>(static_cast<uint32_t>(speed->numerator)) * 1'000'000 / denominator;
  return us >= 27 && us <= 15'000'000 ? 1 : 0;
}

int CCameraQZ460::CheckRegion(const tagCAM_RECTANGLE_EX* rect, int32_t maxWidth, int32_t maxHeight, int32_t kind) {
  auto refuse = [](const char* text) {
    SIM_TRACE("CCameraQZ460::CheckRegion", "CCameraQZ460::CheckRegion End(Error:%s).\n", text);
    return 0;
  };
  if (rect->left < 0 || rect->top < 0 || rect->right < 0 || rect->bottom < 0) return refuse("Minus value can't accept.");
  if (rect->left > rect->right || rect->top > rect->bottom) return refuse("Wrong position.");
  const int64_t width = static_cast<int64_t>(rect->right) - rect->left + 1;
  const int64_t height = static_cast<int64_t>(rect->bottom) - rect->top + 1;
  if (width > maxWidth || height > maxHeight) return refuse("Wrong size(over the max size).");
  const bool full = IsFullFrameSize(maxWidth, maxHeight) == 1;
  struct Minimum {
    int64_t full, otherwise;
    const char* text;
  };
  static constexpr Minimum kMinimums[] = {{16, 8, "Wrong Roi size(under the min size)."},
                                          {4, 2, "Wrong AE size(under the min size)."},
                                          {4, 2, "Wrong WB size(under the min size)."},
                                          {16, 8, "Wrong Focus size(under the min size)."}};
  if (kind >= 0 && kind <= 3) {
    const Minimum& m = kMinimums[kind];
    const int64_t minimum = full ? m.full : m.otherwise;
    if (width < minimum || height < minimum) return refuse(m.text);
  }
  if (full && (rect->left != 0 || rect->top != 0) && rect->bottom == maxHeight - 1)
    return refuse("Can't use the final line.");
  return 1;
}

int CCameraQZ460::CvtIsoToGain(int32_t iso, double* gain) {
  switch (iso) {
    case 100: *gain = 1.48; return 1;
    case 200: *gain = 2.96; return 1;
    case 400: *gain = 5.92; return 1;
    default: return 0;
  }
}

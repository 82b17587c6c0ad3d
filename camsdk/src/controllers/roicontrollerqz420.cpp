#include "controllers/roicontrollerqz420.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "controllers/snkrect.h"
#include "entry/sdkframe.h"

using namespace snkrect;

#define ROI420_LOG(operation, ...) SENCOR_MEMBER_TRACE(L"ROIControllerQZ420::" operation, __VA_ARGS__)

namespace {

constexpr auto kInvalidParameter = static_cast<tagCAM_ERROR>(192);
constexpr auto kSensorSizeError = static_cast<tagCAM_ERROR>(193);
constexpr auto kFrameMaxError = static_cast<tagCAM_ERROR>(194);
constexpr auto kSizeError = static_cast<tagCAM_ERROR>(195);
constexpr auto kOffsetError = static_cast<tagCAM_ERROR>(196);
constexpr auto kBinningError = static_cast<tagCAM_ERROR>(197);
constexpr auto kOrientationError = static_cast<tagCAM_ERROR>(198);
constexpr auto kRectError = static_cast<tagCAM_ERROR>(199);
constexpr auto kWbRegionError = static_cast<tagCAM_ERROR>(201);
constexpr auto kDraftError = static_cast<tagCAM_ERROR>(203);

}  // namespace

ROIControllerQZ420::ROIControllerQZ420() { ROIControllerQZ420::ResetParam(); }

ROIControllerQZ420::~ROIControllerQZ420() = default;

void ROIControllerQZ420::ResetParam() {
  m_eError = static_cast<tagCAM_ERROR>(0);
  m_kSensorSize = m_kFrameSizeMax = m_kFrameSizeMin = m_kFrameStepMin = {};
  m_kFrameOffset = m_kFrameOffsetAdj2x2 = m_kFrameOffsetAdjDrf = {};
  m_eBinningMode = static_cast<tagCAM_LV_BINNING_MODE>(0);
  m_eOrientationMode = static_cast<tagCAM_IP_ORIENTATION>(0);
  m_dOutputScale = m_dSizeDivisor = m_dRegisterDivisor = 1.0;
  m_iDraftMode = m_iDraftThreshold = m_iDecisionOfDrafting = 0;
  m_kImageSizeApp = m_kReadoutSizeMax = m_kReadoutSizeMin = m_kReadoutStepMin = {};
  m_kReadoutOffset = {};
  m_kRegisterFrameSize = {};
  m_kRegisterOffset = {};
  m_kAeRegion = m_kAeArea = m_kFcsRegion = m_kFcsArea = m_kWbRegion = m_kWbArea = {};
  m_kCropOffset = {};
  m_kAcqImageRect = {};
  m_kAcqImageSize = {};
  // What the crop reset gives for zero sizes.
  m_kRoiOrg = m_kRoiAct = wholeRect(0, 0);
  m_kCroppedArea = wholeRect(0, 0);
}

int ROIControllerQZ420::SetParam(const SNK_COORDINATE_PARAM* p) {
  if (p == nullptr) {
    m_eError = kInvalidParameter;
    return 0;
  }
  if (!SetSensorSize(p->kSensorSize) || !SetFrameSizeRange(p->kFrameSizeMax, p->kFrameSizeMin) ||
      !SetFrameStepMin(p->kFrameStepMin) || !SetFrameOffset(p->kFrameOffset) ||
      !SetFrameOffsetAdj2x2(p->kFrameOffsetAdj2x2) || !SetFrameOffsetAdjDrf(p->kFrameOffsetAdjDrf) ||
      !SetDraftThreshold(p->iDraftThreshold) || !SetDecisionOfDrafting(p->iDecisionOfDrafting) ||
      !SetImageSizeApp(&p->kImageSizeApp) || !SetBinningMode(p->eBinningMode))
    return 0;
  SetOrientationMode(&p->eOrientationMode);
  ResetCcdRoiAndCropp();
  ResetRegion(&m_kAeRegion, &m_kAeArea);
  ResetRegion(&m_kFcsRegion, &m_kFcsArea);
  ResetRegion(&m_kWbRegion, &m_kWbArea);
  return 1;
}

int ROIControllerQZ420::GetParam(SNK_COORDINATE_PARAM* p) {
  if (p == nullptr) {
    m_eError = kInvalidParameter;
    return 0;
  }
  p->kSensorSize = m_kSensorSize;
  p->kFrameSizeMax = m_kFrameSizeMax;
  p->kFrameSizeMin = m_kFrameSizeMin;
  p->kFrameStepMin = m_kFrameStepMin;
  p->kFrameOffset = m_kFrameOffset;
  p->kFrameOffsetAdj2x2 = m_kFrameOffsetAdj2x2;
  p->kFrameOffsetAdjDrf = m_kFrameOffsetAdjDrf;
  p->kImageSizeApp = m_kImageSizeApp;
  p->eBinningMode = m_eBinningMode;
  p->eOrientationMode = m_eOrientationMode;
  return 1;
}

int ROIControllerQZ420::ApplyReadout() {
  SetDraftMode();
  if (!SetImageSizeCcd()) return 0;
  if (m_kRoiOrg.bSet) {
    if (!SetCcdRoiAndCropp(m_kRoiOrg)) return 0;
  } else {
    ResetCcdRoiAndCropp();
  }
  for (auto [region, area] : {std::pair{&m_kAeRegion, &m_kAeArea}, std::pair{&m_kFcsRegion, &m_kFcsArea},
                              std::pair{&m_kWbRegion, &m_kWbArea}}) {
    const int32_t set = area->bSet;
    GetCcdRegion(*region, area);
    area->bSet = set;
  }
  return 1;
}

int ROIControllerQZ420::SetImageSizeApp(const tagSNK_IMAGESIZE* size) {
  if (size == nullptr) {
    m_eError = kInvalidParameter;
    return 0;
  }
  if (!CheckAppImageSize(size)) return 0;
  m_kImageSizeApp = *size;
  return ApplyReadout();
}

void ROIControllerQZ420::GetImageSizeApp(tagSNK_IMAGESIZE* size) {
  if (size != nullptr) *size = m_kImageSizeApp;
}

int ROIControllerQZ420::SetOrientationMode(const tagCAM_IP_ORIENTATION* mode) {
  if (mode == nullptr) {
    m_eError = kInvalidParameter;
    return 0;
  }
  if (!CheckOrientationMode(*mode)) {
    ROI420_LOG("SetOrientationMode", "ROIControllerQZ420::SetOrientationMode eOrientationMode:%d\n",
               static_cast<int>(*mode));
    return 0;
  }
  if (*mode == m_eOrientationMode) return 1;
  m_eOrientationMode = *mode;
  if (m_kRoiOrg.bSet) {
    SetCcdRoiAndCropp(m_kRoiOrg);
    RedefineAllRegion();
  } else {
    ResetCcdRoiAndCropp();
  }
  return 1;
}

int ROIControllerQZ420::SetROI(const tagCAM_RECTANGLE_EX* rect) {
  if (rect == nullptr) {
    m_eError = kInvalidParameter;
    ROI420_LOG("SetROI", "ROIControllerQZ420::SetROI Invalid Parameter\n");
    return 0;
  }
  tagSNK_RECT r{};
  CamRectangleToCopySnkRect(&r, rect);
  if (!CheckSnkRectRange(&r)) return 0;
  if (CheckSnkRectIsZero(&r)) {
    ResetCcdRoiAndCropp();
    if (!SetCcdRoiAndCropp(m_kRoiOrg)) return 0;
  } else {
    tagSNK_RECT org{};
    if (!GetOrgRoiFromApp(r, &org)) return 0;
    if (!SetCcdRoiAndCropp(org)) return 0;
    m_kRoiOrg = org;
    m_kRoiOrg.bSet = 1;
  }
  RedefineAllRegion();
  return 1;
}

int ROIControllerQZ420::GetROI(tagCAM_RECTANGLE_EX* rect) {
  if (rect == nullptr) {
    m_eError = kInvalidParameter;
    return 0;
  }
  *rect = {};
  if (!m_kRoiOrg.bSet) return 1;
  tagSNK_RECT app{};
  if (!GetAppRoi(m_kRoiOrg, &app)) return 0;
  CopySnkRectToCamRectangle(rect, &app);
  return 1;
}

int ROIControllerQZ420::IsActive() { return m_kRoiOrg.bSet; }

// kind: 0 AE, 1 focus, 2 white balance.
int ROIControllerQZ420::SetRegion(const tagCAM_RECTANGLE_EX* rect, tagSNK_RECT* region, tagSNK_RECT* area,
                                  int kind) {
  static const wchar_t* const kSources[] = {L"ROIControllerQZ420::SetAeRegion", L"ROIControllerQZ420::SetFcsRegion",
                                            L"ROIControllerQZ420::SetWbRegion"};
  static const char* const kNull[] = {"ROIControllerQZ420::SetAeRegion Invalid Parameter\n",
                                      "ROIControllerQZ420::SetFcsRegion Invalid Parameter\n",
                                      "ROIControllerQZ420::SetWbRegion Invalid Parameter\n"};
  static const char* const kOutside[] = {
      "ROIControllerQZ420::SetAeRegion stOrgAeRegion lLeft:%ld lTop:%ld lRight:%ld lBottom:%ld\n",
      "ROIControllerQZ420::SetFcsRegion stOrgFcsRegion lLeft:%ld lTop:%ld lRight:%ld lBottom:%ld\n",
      "ROIControllerQZ420::SetWbRegion stOrgWbRegion lLeft:%ld lTop:%ld lRight:%ld lBottom:%ld\n"};
  static const char* const kRoi[] = {
      "ROIControllerQZ420::SetAeRegion m_kRoiOrg lLeft:%ld lTop:%ld lRight:%ld lBottom:%ld\n",
      "ROIControllerQZ420::SetFcsRegion m_kRoiOrg lLeft:%ld lTop:%ld lRight:%ld lBottom:%ld\n",
      "ROIControllerQZ420::SetWbRegion m_kRoiOrg lLeft:%ld lTop:%ld lRight:%ld lBottom:%ld\n"};
  static const int kErrors[] = {200, 202, 201};
  const wchar_t* source = kSources[kind];
  if (rect == nullptr) {
    m_eError = kInvalidParameter;
    SENCOR_MEMBER_TRACE(source, "%s", kNull[kind]);
    return 0;
  }
  if (kind == 2 && (rect->left < 0 || rect->top < 0 || rect->right < 0 || rect->bottom < 0)) {
    SENCOR_MEMBER_TRACE(source, "ROIControllerQZ420::SetWbRegion prcWbRegion lLeft:%ld lTop:%ld lRight:%ld lBottom:%ld\n",
                        long{rect->left}, long{rect->top}, long{rect->right}, long{rect->bottom});
    m_eError = kWbRegionError;
    return 0;
  }
  tagSNK_RECT r{};
  CamRectangleToCopySnkRect(&r, rect);
  if (!CheckSnkRectRange(&r)) {
    if (kind == 2)
      SENCOR_MEMBER_TRACE(source,
                          "ROIControllerQZ420::SetWbRegion stWbRegionApp lLeft:%ld lTop:%ld lRight:%ld lBottom:%ld\n",
                          long{r.lLeft}, long{r.lTop}, long{r.lRight}, long{r.lBottom});
    return 0;
  }
  tagSNK_RECT org{};
  // All zero is the whole ROI, taken where the regions live: in readout orientation.
  if (CheckSnkRectIsZero(&r)) {
    org = m_kRoiAct;
    org.bSet = 1;
  } else if (!GetOrgRegionFromApp(r, &org)) {
    return 0;
  }
  if (IsUpdateEvalRect(&org, &m_kRoiAct) == 1) {
    SENCOR_MEMBER_TRACE(source, kOutside[kind], long{org.lLeft}, long{org.lTop}, long{org.lRight}, long{org.lBottom});
    SENCOR_MEMBER_TRACE(source, kRoi[kind], long{m_kRoiOrg.lLeft}, long{m_kRoiOrg.lTop}, long{m_kRoiOrg.lRight},
                        long{m_kRoiOrg.lBottom});
    m_eError = static_cast<tagCAM_ERROR>(kErrors[kind]);
    return 0;
  }
  *region = org;
  region->bSet = 1;
  GetCcdRegion(*region, area);
  area->bSet = 1;
  return 1;
}

int ROIControllerQZ420::SetAeRegion(const tagCAM_RECTANGLE_EX* rect) {
  return SetRegion(rect, &m_kAeRegion, &m_kAeArea, 0);
}

int ROIControllerQZ420::SetFcsRegion(const tagCAM_RECTANGLE_EX* rect) {
  return SetRegion(rect, &m_kFcsRegion, &m_kFcsArea, 1);
}

int ROIControllerQZ420::SetWbRegion(const tagCAM_RECTANGLE_EX* rect) {
  return SetRegion(rect, &m_kWbRegion, &m_kWbArea, 2);
}

int ROIControllerQZ420::GetRegionInApp(const tagSNK_RECT& region, tagCAM_RECTANGLE_EX* rect) {
  if (rect == nullptr) {
    m_eError = kInvalidParameter;
    return 0;
  }
  tagSNK_RECT app{};
  if (!GetAppRegion(region, &app)) return 0;
  CopySnkRectToCamRectangle(rect, &app);
  return 1;
}

int ROIControllerQZ420::GetAeRegion(tagCAM_RECTANGLE_EX* rect) { return GetRegionInApp(m_kAeRegion, rect); }

int ROIControllerQZ420::GetFcsRegion(tagCAM_RECTANGLE_EX* rect) { return GetRegionInApp(m_kFcsRegion, rect); }

int ROIControllerQZ420::GetWbRegion(tagCAM_RECTANGLE_EX* rect) { return GetRegionInApp(m_kWbRegion, rect); }

int ROIControllerQZ420::GetAeAreaOnRegister(tagCAM_RECTANGLE_EX* rect) {
  if (rect != nullptr) CopySnkRectToCamRectangle(rect, &m_kAeArea);
  return 1;
}

int ROIControllerQZ420::GetFcsAreaOnRegister(tagCAM_RECTANGLE_EX* rect) {
  if (rect != nullptr) CopySnkRectToCamRectangle(rect, &m_kFcsArea);
  return 1;
}

int ROIControllerQZ420::GetWbAreaOnRegister(tagCAM_RECTANGLE_EX* rect) {
  if (rect != nullptr) CopySnkRectToCamRectangle(rect, &m_kWbArea);
  return 1;
}

void ROIControllerQZ420::ResetCcdRoiAndCropp() {
  m_kRoiAct = m_kRoiOrg = wholeRect(m_kFrameSizeMax.uWidth, m_kFrameSizeMax.uHeight);
  m_kCroppedArea.uWidth = m_kReadoutSizeMax.uWidth;
  m_kCroppedArea.uHeight = m_kReadoutSizeMax.uHeight;
  m_kCroppedArea.lLeft = m_kReadoutOffset.lX;
  m_kCroppedArea.lTop = m_kReadoutOffset.lY;
  setEnds(&m_kCroppedArea);
  m_kCropOffset = {};
  m_kAcqImageRect = wholeRect(truncU32(m_kFrameSizeMax.uWidth / m_dOutputScale),
                              truncU32(m_kFrameSizeMax.uHeight / m_dOutputScale));
  m_kAcqImageRect.bSet = 1;
  m_kAcqImageSize = {m_kAcqImageRect.uWidth, m_kAcqImageRect.uHeight};
}

void ROIControllerQZ420::RedefineAllRegion() {
  for (auto [region, area] : {std::pair{&m_kAeRegion, &m_kAeArea}, std::pair{&m_kFcsRegion, &m_kFcsArea},
                              std::pair{&m_kWbRegion, &m_kWbArea}}) {
    tagSNK_RECT out{};
    RedefineRegion(region, &out);
    *region = out;
    region->bSet = 1;
    GetCcdRegion(*region, area);
    area->bSet = 1;
  }
}

void ROIControllerQZ420::ResetRegion(tagSNK_RECT* region, tagSNK_RECT* area) {
  if (region == nullptr || area == nullptr) return;
  *area = {0, m_kRegisterFrameSize.uWidth, m_kRegisterFrameSize.uHeight, m_kRegisterOffset.lX, m_kRegisterOffset.lY,
           0, 0};
  setEnds(area);
  *region = wholeRect(m_kFrameSizeMax.uWidth, m_kFrameSizeMax.uHeight);
}

int ROIControllerQZ420::CheckAppImageSize(const tagSNK_IMAGESIZE* size) {
  if (size == nullptr) {
    m_eError = kInvalidParameter;
    return 0;
  }
  if (m_kFrameSizeMin.uWidth <= size->uWidth && size->uWidth <= m_kFrameSizeMax.uWidth &&
      m_kFrameSizeMin.uHeight <= size->uHeight && size->uHeight <= m_kFrameSizeMax.uHeight)
    return 1;
  ROI420_LOG("CheckAppImageSize", "ROIControllerQZ420::CheckAppImageSize stImageSize uWidth:%d uHeight:%d\n",
             static_cast<int>(size->uWidth), static_cast<int>(size->uHeight));
  ROI420_LOG("CheckAppImageSize", "ROIControllerQZ420::CheckAppImageSize m_kFrameSizeMax uWidth:%d uHeight:%d\n",
             static_cast<int>(m_kFrameSizeMax.uWidth), static_cast<int>(m_kFrameSizeMax.uHeight));
  ROI420_LOG("CheckAppImageSize", "ROIControllerQZ420::CheckAppImageSize m_kFrameSizeMin uWidth:%d uHeight:%d\n",
             static_cast<int>(m_kFrameSizeMin.uWidth), static_cast<int>(m_kFrameSizeMin.uHeight));
  m_eError = kSizeError;
  return 0;
}

int ROIControllerQZ420::SetSensorSize(tagSNK_IMAGESIZE size) {
  if (size.uWidth == 0 || size.uHeight == 0) {
    ROI420_LOG("SetSensorSize", "ROIControllerQZ420::SetSensorSize uWidth:%d  uHeight:%d\n",
               static_cast<int>(size.uWidth), static_cast<int>(size.uHeight));
    m_eError = kSensorSizeError;
    return 0;
  }
  m_kSensorSize = size;
  return 1;
}

void ROIControllerQZ420::GetImagerSize(tagSNK_IMAGESIZE* size) {
  if (size != nullptr) *size = m_kSensorSize;
}

int ROIControllerQZ420::SetFrameSizeRange(tagSNK_IMAGESIZE max, tagSNK_IMAGESIZE min) {
  if (max.uWidth == 0 || max.uHeight == 0 || min.uWidth == 0 || min.uHeight == 0 || min.uWidth > max.uWidth ||
      min.uHeight > max.uHeight) {
    ROI420_LOG("SetFrameSizeRange", "ROIControllerQZ420::SetFrameSizeRange stFrameSizeMax uWidth:%d uHeight:%d\n",
               static_cast<int>(max.uWidth), static_cast<int>(max.uHeight));
    ROI420_LOG("SetFrameSizeRange", "ROIControllerQZ420::SetFrameSizeRange stFrameSizeMin uWidth:%d uHeight:%d\n",
               static_cast<int>(min.uWidth), static_cast<int>(min.uHeight));
    m_eError = kSizeError;
    return 0;
  }
  m_kFrameSizeMax = max;
  m_kFrameSizeMin = min;
  return 1;
}

void ROIControllerQZ420::GetFrameSizeRange(tagSNK_IMAGESIZE* max, tagSNK_IMAGESIZE* min) {
  if (max != nullptr) *max = m_kFrameSizeMax;
  if (min != nullptr) *min = m_kFrameSizeMin;
}

int ROIControllerQZ420::SetFrameStepMin(tagSNK_IMAGESIZE step) {
  if (step.uWidth == 0 || step.uHeight == 0) {
    ROI420_LOG("SetFrameStepMin", "ROIControllerQZ420::SetFrameStepMin stFrameStepMin uWidth:%d uHeight:%d\n",
               static_cast<int>(step.uWidth), static_cast<int>(step.uHeight));
    m_eError = kOffsetError;
    return 0;
  }
  m_kFrameStepMin = step;
  return 1;
}

void ROIControllerQZ420::GetFrameStepMin(tagSNK_IMAGESIZE* step) {
  if (step != nullptr) *step = m_kFrameStepMin;
}

int ROIControllerQZ420::SetFrameOffset(tagSNK_POINT offset) {
  if (offset.lX < 0 || offset.lY < 0) {
    ROI420_LOG("SetFrameOffset", "ROIControllerQZ420::SetFrameOffset stFrameOffset lX:%ld lY:%ld\n", long{offset.lX},
               long{offset.lY});
    m_eError = kOffsetError;
    return 0;
  }
  m_kFrameOffset = offset;
  return 1;
}

void ROIControllerQZ420::GetFrameOffset(tagSNK_POINT* offset) {
  if (offset != nullptr) *offset = m_kFrameOffset;
}

namespace {
// The sensor's margin around the maximum frame, a quarter on each side.
bool adjustmentFits(tagSNK_POINT a, tagSNK_IMAGESIZE sensor, tagSNK_IMAGESIZE max) {
  const int64_t limX = static_cast<uint32_t>(sensor.uWidth - max.uWidth) >> 2;
  const int64_t limY = static_cast<uint32_t>(sensor.uHeight - max.uHeight) >> 2;
  return -limX <= a.lX && a.lX <= limX && -limY <= a.lY && a.lY <= limY;
}
}  // namespace

int ROIControllerQZ420::SetFrameOffsetAdj2x2(tagSNK_POINT adjustment) {
  if (!adjustmentFits(adjustment, m_kSensorSize, m_kFrameSizeMax)) {
    ROI420_LOG("SetFrameOffsetAdj2x2", "ROIControllerQZ420::SetFrameOffsetAdj2x2 stFrameOffsetAdj2x2 lX:%ld lY:%ld\n",
               long{adjustment.lX}, long{adjustment.lY});
    m_eError = kOffsetError;
    return 0;
  }
  m_kFrameOffsetAdj2x2 = adjustment;
  return 1;
}

void ROIControllerQZ420::GetFrameOffsetAdj2x2(tagSNK_POINT* adjustment) {
  if (adjustment != nullptr) *adjustment = m_kFrameOffsetAdj2x2;
}

int ROIControllerQZ420::SetFrameOffsetAdjDrf(tagSNK_POINT adjustment) {
  if (!adjustmentFits(adjustment, m_kSensorSize, m_kFrameSizeMax)) {
    ROI420_LOG("SetFrameOffsetAdjDrf", "ROIControllerQZ420::SetFrameOffsetAdjDrf stFrameOffsetAdjDrf lX:%ld lY:%ld\n",
               long{adjustment.lX}, long{adjustment.lY});
    m_eError = kOffsetError;
    return 0;
  }
  m_kFrameOffsetAdjDrf = adjustment;
  return 1;
}

void ROIControllerQZ420::GetFrameOffsetAdjDrf(tagSNK_POINT* adjustment) {
  if (adjustment != nullptr) *adjustment = m_kFrameOffsetAdjDrf;
}

int ROIControllerQZ420::SetImageSizeCcd() {
  const int binning = m_eBinningMode;
  tagSNK_POINT offset{};
  if (m_iDraftMode == 1 && binning != 0) {
    ROI420_LOG("SetImageSizeCcd", "ROIControllerQZ420::SetImageSizeCcd m_eBinningMode:%d\n", binning);
    m_eError = kBinningError;
    return 0;
  }
  // Half resolution reads from half the frame offset, rounded toward zero.
  auto halved = [this](tagSNK_POINT adj) {
    return tagSNK_POINT{clamp32(int64_t{adj.lX} - trunc32(m_kFrameOffset.lX * -0.5)),
                        clamp32(int64_t{adj.lY} - trunc32(m_kFrameOffset.lY * -0.5))};
  };
  if (m_iDraftMode == 1) {
    m_dOutputScale = 2.0, m_dSizeDivisor = 2.0, m_dRegisterDivisor = 1.0;
    offset = halved(m_kFrameOffsetAdjDrf);
  } else if (binning == 0) {
    m_dOutputScale = 1.0, m_dSizeDivisor = 1.0, m_dRegisterDivisor = 1.0;
    offset = m_kFrameOffset;
  } else if (binning == 1) {
    m_dOutputScale = 2.0, m_dSizeDivisor = 2.0, m_dRegisterDivisor = 1.0;
    offset = halved(m_kFrameOffsetAdj2x2);
  } else {
    m_eError = kBinningError;
    return 0;
  }
  m_kReadoutOffset = offset;
  m_kRegisterOffset = {trunc32(m_kFrameOffset.lX / m_dRegisterDivisor),
                       trunc32(m_kFrameOffset.lY / m_dRegisterDivisor)};
  auto divided = [](tagSNK_IMAGESIZE s, double d) {
    return tagSNK_IMAGESIZE{truncU32(s.uWidth / d), truncU32(s.uHeight / d)};
  };
  m_kReadoutSizeMax = divided(m_kFrameSizeMax, m_dSizeDivisor);
  m_kReadoutSizeMin = divided(m_kFrameSizeMin, m_dSizeDivisor);
  m_kReadoutStepMin = divided(m_kFrameStepMin, m_dSizeDivisor);
  m_kRegisterFrameSize = divided(m_kFrameSizeMax, m_dRegisterDivisor);
  return 1;
}

int ROIControllerQZ420::SetBinningMode(tagCAM_LV_BINNING_MODE mode) {
  if (!CheckBinningMode(mode)) {
    ROI420_LOG("SetBinningMode", "ROIControllerQZ420::SetBinningMode eBinningMode:%d\n", static_cast<int>(mode));
    return 0;
  }
  if (mode == m_eBinningMode) return 1;
  m_eBinningMode = mode;
  return ApplyReadout();
}

tagCAM_LV_BINNING_MODE ROIControllerQZ420::GetBinningMode() { return m_eBinningMode; }

void ROIControllerQZ420::SetDraftMode() {
  if (m_eBinningMode != 0) {
    m_iDraftMode = 0;
    return;
  }
  const uint32_t t = static_cast<uint32_t>(m_iDraftThreshold);
  const bool widthFits = m_kImageSizeApp.uWidth <= t * m_kFrameSizeMax.uWidth / 100;
  const bool heightFits = m_kImageSizeApp.uHeight <= t * m_kFrameSizeMax.uHeight / 100;
  switch (m_iDecisionOfDrafting) {
    case 0: m_iDraftMode = widthFits && heightFits; break;
    case 1: m_iDraftMode = widthFits; break;
    case 2: m_iDraftMode = heightFits; break;
    default: m_iDraftMode = 0; break;
  }
}

int ROIControllerQZ420::GetDraftMode() { return m_iDraftMode; }

int ROIControllerQZ420::SetDraftThreshold(int threshold) {
  if (!CheckDraftThreshold(threshold)) {
    ROI420_LOG("SetDraftThreshold", "ROIControllerQZ420::SetDraftThreshold iDraftThreshold:%d\n", threshold);
    return 0;
  }
  if (threshold != m_iDraftThreshold) {
    m_iDraftThreshold = threshold;
    SetDraftMode();
  }
  return 1;
}

int ROIControllerQZ420::GetDraftThreshold() { return m_iDraftThreshold; }

int ROIControllerQZ420::SetDecisionOfDrafting(int decision) {
  if (!CheckDecisionOfDrafting(decision)) {
    ROI420_LOG("SetDecisionOfDrafting", "ROIControllerQZ420::SetDecisionOfDrafting iDecisionOfDrafting:%d\n",
               decision);
    return 0;
  }
  if (decision != m_iDecisionOfDrafting) {
    m_iDecisionOfDrafting = decision;
    SetDraftMode();
  }
  return 1;
}

int ROIControllerQZ420::GetDecisionOfDrafting() { return m_iDecisionOfDrafting; }

tagCAM_IP_ORIENTATION ROIControllerQZ420::GetOrientationMode() { return m_eOrientationMode; }

void ROIControllerQZ420::GetCroppedArea(tagCAM_RECTANGLE_EX* rect) {
  if (rect != nullptr) CopySnkRectToCamRectangle(rect, &m_kCroppedArea);
}

void ROIControllerQZ420::GetAcqImageInfo(uint32_t* width, uint32_t* height, int32_t* left, int32_t* top,
                                         uint32_t* imageWidth, uint32_t* imageHeight) {
  if (width != nullptr) *width = m_kAcqImageRect.uWidth;
  if (height != nullptr) *height = m_kAcqImageRect.uHeight;
  if (left != nullptr) *left = m_kAcqImageRect.lLeft;
  if (top != nullptr) *top = m_kAcqImageRect.lTop;
  if (imageWidth != nullptr) *imageWidth = m_kAcqImageSize.uWidth;
  if (imageHeight != nullptr) *imageHeight = m_kAcqImageSize.uHeight;
}

tagCAM_ERROR ROIControllerQZ420::GetError() { return m_eError; }

void ROIControllerQZ420::SetSnkImageSize(tagSNK_IMAGESIZE* size, uint32_t width, uint32_t height) {
  if (size != nullptr) *size = {width, height};
}

void ROIControllerQZ420::CopySnkImageSize(tagSNK_IMAGESIZE* size, tagSNK_IMAGESIZE from) {
  if (size != nullptr) *size = from;
}

void ROIControllerQZ420::ResetSnkPoint(tagSNK_POINT* point) {
  if (point != nullptr) *point = {};
}

void ROIControllerQZ420::CopySnkPoint(tagSNK_POINT* point, tagSNK_POINT from) {
  if (point != nullptr) *point = from;
}

void ROIControllerQZ420::SetSnkPoint(tagSNK_POINT* point, int32_t x, int32_t y) {
  if (point != nullptr) *point = {x, y};
}

int ROIControllerQZ420::CheckSnkRectRange(tagSNK_RECT* rect) {
  if (rect == nullptr) {
    m_eError = kInvalidParameter;
    return 0;
  }
  const tagSNK_RECT& r = *rect;
  const bool inBounds = r.lLeft >= 0 && r.lTop >= 0 && r.lRight >= 0 && r.lBottom >= 0 &&
                        static_cast<uint32_t>(r.lLeft) < m_kImageSizeApp.uWidth &&
                        static_cast<uint32_t>(r.lRight) < m_kImageSizeApp.uWidth &&
                        static_cast<uint32_t>(r.lTop) < m_kImageSizeApp.uHeight &&
                        static_cast<uint32_t>(r.lBottom) < m_kImageSizeApp.uHeight;
  bool ok = inBounds;
  if (inBounds && !CheckSnkRectIsZero(rect)) {
    // The frame width ratio serves both axes.
    const double x = static_cast<double>(m_kFrameSizeMax.uWidth) / m_kImageSizeApp.uWidth;
    ok = trunc32((int64_t{r.lRight} - r.lLeft + 1) * x) >= 4 && trunc32((int64_t{r.lBottom} - r.lTop + 1) * x) >= 4;
  }
  if (ok) return 1;
  ROI420_LOG("CheckSnkRectRange", "ROIControllerQZ420::CheckSnkRectRange pstRect lLeft:%ld lTop:%ld lRight:%ld lBottom:%ld\n",
             long{r.lLeft}, long{r.lTop}, long{r.lRight}, long{r.lBottom});
  if (!inBounds)
    ROI420_LOG("CheckSnkRectRange", "ROIControllerQZ420::CheckSnkRectRange m_kImageSizeApp uWidth:%d uHeight:%d\n",
               static_cast<int>(m_kImageSizeApp.uWidth), static_cast<int>(m_kImageSizeApp.uHeight));
  m_eError = kRectError;
  return 0;
}

int ROIControllerQZ420::CheckSnkRectIsZero(tagSNK_RECT* rect) {
  return rect != nullptr && rect->lLeft == 0 && rect->lTop == 0 && rect->lRight == 0 && rect->lBottom == 0;
}

namespace {

// Log texts of one conversion's refusals.
struct ConversionTexts {
  const wchar_t* source;
  const char* app;
  const char* max;
  const char* orientation;
  bool maxWidthLong;  // its maximum text prints the width as a long
};

const ConversionTexts kOrgRoiTexts{
    L"ROIControllerQZ420::GetOrgRoiFromApp", "ROIControllerQZ420::GetOrgRoiFromApp m_kImageSizeApp uWidth:%d uHeight:%d\n",
    "ROIControllerQZ420::GetOrgRoiFromApp m_kFrameSizeMax uWidth:%ld uHeight:%d\n",
    "ROIControllerQZ420::GetOrgRoiFromApp m_eOrientationMode:%d\n", true};
const ConversionTexts kAppRoiTexts{
    L"ROIControllerQZ420::GetAppRoi", "ROIControllerQZ420::GetAppRoi m_kImageSizeApp uWidth:%d uHeight:%d\n",
    "ROIControllerQZ420::GetAppRoi m_kFrameSizeMax uWidth:%d uHeight:%d\n",
    "ROIControllerQZ420::GetAppRoi m_eOrientationMode:%d\n", false};
const ConversionTexts kOrgRegionTexts{
    L"ROIControllerQZ420::GetOrgRegionFromApp",
    "ROIControllerQZ420::GetOrgRegionFromApp m_kImageSizeApp uWidth:%d uHeight:%d\n",
    "ROIControllerQZ420::GetOrgRegionFromApp m_kFrameSizeMax uWidth:%d uHeight:%d\n",
    "ROIControllerQZ420::GetOrgRegionFromApp m_eOrientationMode:%d\n", false};
const ConversionTexts kAppRegionTexts{
    L"ROIControllerQZ420::GetAppRegion", "ROIControllerQZ420::GetAppRegion m_kImageSizeApp uWidth:%d uHeight:%d\n",
    "ROIControllerQZ420::GetAppRegion m_kFrameSizeMax uWidth:%d uHeight:%d\n",
    "ROIControllerQZ420::GetAppRegion m_eOrientationMode:%d\n", false};

// 0 when the sizes and orientation allow a conversion, else the error (logged).
int conversionRefusal(const ConversionTexts& t, tagSNK_IMAGESIZE app, tagSNK_IMAGESIZE max, int orientation) {
  if (app.uWidth == 0) {
    SENCOR_MEMBER_TRACE(t.source, t.app, static_cast<int>(app.uWidth), static_cast<int>(app.uHeight));
    return kSizeError;
  }
  if (max.uWidth == 0) {
    if (t.maxWidthLong)
      SENCOR_MEMBER_TRACE(t.source, t.max, static_cast<long>(max.uWidth), static_cast<int>(max.uHeight));
    else
      SENCOR_MEMBER_TRACE(t.source, t.max, static_cast<int>(max.uWidth), static_cast<int>(max.uHeight));
    return kFrameMaxError;
  }
  if (orientation < 0 || orientation > 3) {
    SENCOR_MEMBER_TRACE(t.source, t.orientation, orientation);
    return kOrientationError;
  }
  return 0;
}

// Frame rectangle to application pixels, flipped within the application size.
tagSNK_RECT appFromFrame(const tagSNK_RECT& in, tagSNK_IMAGESIZE app, tagSNK_IMAGESIZE max, int o) {
  const double g = static_cast<double>(max.uWidth) / app.uWidth;
  tagSNK_RECT r = in;
  r.uWidth = truncU32(in.uWidth / g);
  r.uHeight = truncU32(in.uHeight / g);
  const int32_t x = trunc32(in.lLeft / g);
  const int32_t y = trunc32(in.lTop / g);
  r.lLeft = (o & 2) ? clamp32(int64_t{app.uWidth} - x - r.uWidth) : x;
  r.lTop = (o & 1) ? clamp32(int64_t{app.uHeight} - y - r.uHeight) : y;
  setEnds(&r);
  return r;
}

}  // namespace

int ROIControllerQZ420::GetOrgRoiFromApp(tagSNK_RECT in, tagSNK_RECT* out) {
  const int o = m_eOrientationMode;
  if (const int e = conversionRefusal(kOrgRoiTexts, m_kImageSizeApp, m_kFrameSizeMax, o)) {
    m_eError = static_cast<tagCAM_ERROR>(e);
    return 0;
  }
  const double f = static_cast<double>(m_kImageSizeApp.uWidth) / m_kFrameSizeMax.uWidth;
  tagSNK_RECT r = in;
  r.uWidth = truncU32(rectWidth(in) / f);
  r.uHeight = truncU32(rectHeight(in) / f);
  r.lLeft = (o & 2) ? clamp32(int64_t{trunc32((int64_t{m_kImageSizeApp.uWidth} - in.lLeft) / f)} - r.uWidth)
                    : trunc32(in.lLeft / f);
  r.lTop = (o & 1) ? clamp32(int64_t{trunc32((int64_t{m_kImageSizeApp.uHeight} - in.lTop) / f)} - r.uHeight)
                   : trunc32(in.lTop / f);
  setEnds(&r);
  *out = r;
  return 1;
}

int ROIControllerQZ420::GetAppRoi(tagSNK_RECT in, tagSNK_RECT* out) {
  if (const int e = conversionRefusal(kAppRoiTexts, m_kImageSizeApp, m_kFrameSizeMax, m_eOrientationMode)) {
    m_eError = static_cast<tagCAM_ERROR>(e);
    return 0;
  }
  *out = appFromFrame(in, m_kImageSizeApp, m_kFrameSizeMax, m_eOrientationMode);
  return 1;
}

int ROIControllerQZ420::GetOrgRegionFromApp(tagSNK_RECT in, tagSNK_RECT* out) {
  const int o = m_eOrientationMode;
  if (const int e = conversionRefusal(kOrgRegionTexts, m_kImageSizeApp, m_kFrameSizeMax, o)) {
    m_eError = static_cast<tagCAM_ERROR>(e);
    return 0;
  }
  const double f = static_cast<double>(m_kImageSizeApp.uWidth) / m_kFrameSizeMax.uWidth;
  const tagSNK_RECT& roi = m_kRoiAct;
  tagSNK_RECT r = in;
  r.uWidth = truncU32(rectWidth(in) / f);
  r.uHeight = truncU32(rectHeight(in) / f);
  const int64_t x = trunc32(in.lLeft / f);
  const int64_t y = trunc32(in.lTop / f);
  r.lLeft = (o & 2) ? clamp32(int64_t{roi.uWidth} + roi.lLeft - x - r.uWidth) : clamp32(x + roi.lLeft);
  r.lTop = (o & 1) ? clamp32(int64_t{roi.uHeight} + roi.lTop - y - r.uHeight) : clamp32(y + roi.lTop);
  setEnds(&r);
  *out = r;
  return 1;
}

int ROIControllerQZ420::GetAppRegion(tagSNK_RECT in, tagSNK_RECT* out) {
  if (const int e = conversionRefusal(kAppRegionTexts, m_kImageSizeApp, m_kFrameSizeMax, m_eOrientationMode)) {
    m_eError = static_cast<tagCAM_ERROR>(e);
    return 0;
  }
  tagSNK_RECT r = appFromFrame(in, m_kImageSizeApp, m_kFrameSizeMax, m_eOrientationMode);
  // Relative to the ROI's application origin.
  const double g = static_cast<double>(m_kFrameSizeMax.uWidth) / m_kImageSizeApp.uWidth;
  const int64_t dx = trunc32(m_kRoiOrg.lLeft / g);
  const int64_t dy = trunc32(m_kRoiOrg.lTop / g);
  r.lLeft = clamp32(r.lLeft - dx), r.lRight = clamp32(r.lRight - dx);
  r.lTop = clamp32(r.lTop - dy), r.lBottom = clamp32(r.lBottom - dy);
  *out = r;
  return 1;
}

int ROIControllerQZ420::GetCcdRegion(tagSNK_RECT in, tagSNK_RECT* out) {
  const double d = m_dRegisterDivisor;
  tagSNK_RECT r{};
  r.uWidth = truncU32(in.uWidth / d);
  r.uHeight = truncU32(in.uHeight / d);
  r.lLeft = clamp32(int64_t{trunc32(m_kRegisterOffset.lX / d)} + trunc32(in.lLeft / d));
  r.lTop = clamp32(int64_t{trunc32(in.lTop / d)} + trunc32(m_kRegisterOffset.lY / d));
  setEnds(&r);
  *out = r;
  return 1;
}

int ROIControllerQZ420::SetCcdRoiAndCropp(tagSNK_RECT roi) {
  const double d = m_dSizeDivisor;
  const int64_t maxW = m_kReadoutSizeMax.uWidth, maxH = m_kReadoutSizeMax.uHeight;
  const int64_t minW = m_kReadoutSizeMin.uWidth, minH = m_kReadoutSizeMin.uHeight;
  // A frame step of 1 read at half resolution gives 0; the grid is at least one pixel.
  const int64_t stepW = std::max<uint32_t>(m_kReadoutStepMin.uWidth, 1);
  const int64_t stepH = std::max<uint32_t>(m_kReadoutStepMin.uHeight, 1);
  const uint32_t w0 = rectWidth(roi), h0 = rectHeight(roi);
  const int64_t wD = truncU32(w0 / d), hD = truncU32(h0 / d);
  const int64_t lx = trunc32(roi.lLeft / d), ty = trunc32(roi.lTop / d);
  const int o = m_eOrientationMode;
  if (o < 0 || o > 3) {
    ROI420_LOG("SetCcdRoiAndCropp", "ROIControllerQZ420::SetCcdRoiAndCropp m_eOrientationMode:%d\n", o);
    m_eError = kOrientationError;
    return 0;
  }
  const int64_t x = (o & 2) ? maxW - lx - wD : lx;
  const int64_t y = (o & 1) ? maxH - ty - hD : ty;
  // Unsigned remainders, as the sensor's grid counts from zero.
  int64_t rx = static_cast<uint32_t>(x) % static_cast<uint32_t>(stepW);
  int64_t ry = static_cast<uint32_t>(y) % static_cast<uint32_t>(stepH);
  int64_t left = x - rx, top = y - ry;
  const int64_t ex = static_cast<uint32_t>(x + wD) % static_cast<uint32_t>(stepW);
  const int64_t ey = static_cast<uint32_t>(y + hD) % static_cast<uint32_t>(stepH);
  int64_t right = x + wD - 1 + (ex == 0 ? 0 : stepW - ex);
  int64_t bottom = y + hD - 1 + (ey == 0 ? 0 : stepH - ey);
  if (right - left + 1 < minW) right = left + minW - 1;
  if (bottom - top + 1 < minH) bottom = top + minH - 1;
  if (right + 1 > maxW) {
    const int64_t move = right + 1 - maxW;
    left -= move, rx += move, right = maxW - 1;
  }
  if (bottom + 1 > maxH) {
    const int64_t move = bottom + 1 - maxH;
    top -= move, ry += move, bottom = maxH - 1;
  }
  if (left < 0 || top < 0) {
    ROI420_LOG("SetCcdRoiAndCropp",
               "ROIControllerQZ420::SetCcdRoiAndCropp stCroppedRegion lLeft:%ld lTop:%ld lRight:%ld lBottom:%ld\n",
               static_cast<long>(left), static_cast<long>(top), static_cast<long>(right), static_cast<long>(bottom));
    m_eError = kRectError;
    return 0;
  }
  if (x < 0 || y < 0) {
    ROI420_LOG("SetCcdRoiAndCropp",
               "ROIControllerQZ420::SetCcdRoiAndCropp stRectRoi lLeft:%ld lTop:%ld lRight:%ld lBottom:%ld\n",
               static_cast<long>(x), static_cast<long>(y), static_cast<long>(x + wD - 1),
               static_cast<long>(y + hD - 1));
    m_eError = kRectError;
    return 0;
  }
  const uint32_t cropW = static_cast<uint32_t>(right - left + 1), cropH = static_cast<uint32_t>(bottom - top + 1);
  m_kCroppedArea = {1,
                    cropW,
                    cropH,
                    clamp32(left + m_kReadoutOffset.lX),
                    clamp32(top + m_kReadoutOffset.lY),
                    clamp32(right + m_kReadoutOffset.lX),
                    clamp32(bottom + m_kReadoutOffset.lY)};
  m_kCropOffset = {clamp32(rx), clamp32(ry)};
  const double s = m_dOutputScale;
  m_kAcqImageRect = {1, truncU32(w0 / s), truncU32(h0 / s), trunc32(rx * d / s), trunc32(ry * d / s), 0, 0};
  setEnds(&m_kAcqImageRect);
  m_kAcqImageSize = {truncU32(cropW * d / s), truncU32(cropH * d / s)};
  tagSNK_RECT act{1, w0, h0, roi.lLeft, roi.lTop, roi.lRight, roi.lBottom};
  if (o & 1) {
    act.lTop = clamp32(int64_t{m_kFrameSizeMax.uHeight} - roi.lTop - h0);
    act.lBottom = clamp32(int64_t{m_kFrameSizeMax.uHeight} - roi.lTop - 1);
  }
  if (o & 2) {
    act.lLeft = clamp32(int64_t{m_kFrameSizeMax.uWidth} - roi.lLeft - w0);
    act.lRight = clamp32(int64_t{m_kFrameSizeMax.uWidth} - roi.lLeft - 1);
  }
  m_kRoiAct = act;
  return 1;
}

void ROIControllerQZ420::RedefineRegion(const tagSNK_RECT* region, tagSNK_RECT* out) {
  if (region == nullptr || out == nullptr) return;
  // Regions live in readout orientation, so the ROI they fall back to is that one.
  if (!region->bSet || IsUpdateEvalRect(region, &m_kRoiAct) == 1)
    *out = m_kRoiAct;
  else
    *out = *region;
}

void ROIControllerQZ420::ResetSnkRect(tagSNK_RECT* rect) {
  if (rect != nullptr) *rect = {};
}

void ROIControllerQZ420::SetSnkRect(tagSNK_RECT* rect, uint32_t width, uint32_t height, int32_t left, int32_t top,
                                   int32_t right, int32_t bottom) {
  if (rect == nullptr) return;
  rect->uWidth = width, rect->uHeight = height;
  rect->lLeft = left, rect->lTop = top, rect->lRight = right, rect->lBottom = bottom;
}

void ROIControllerQZ420::CopySnkRect(tagSNK_RECT* rect, const tagSNK_RECT* from) {
  if (rect != nullptr && from != nullptr) *rect = *from;
}

void ROIControllerQZ420::CopySnkRectToCamRectangle(tagCAM_RECTANGLE_EX* rect, const tagSNK_RECT* from) {
  if (rect != nullptr && from != nullptr) *rect = {from->lLeft, from->lTop, from->lRight, from->lBottom};
}

void ROIControllerQZ420::CamRectangleToCopySnkRect(tagSNK_RECT* rect, const tagCAM_RECTANGLE_EX* from) {
  if (rect == nullptr || from == nullptr) return;
  rect->lLeft = from->left, rect->lTop = from->top, rect->lRight = from->right, rect->lBottom = from->bottom;
  rect->uWidth = rectWidth(*rect);
  rect->uHeight = rectHeight(*rect);
}

int ROIControllerQZ420::CheckBinningMode(tagCAM_LV_BINNING_MODE mode) {
  if (static_cast<uint32_t>(mode) <= 2) return 1;
  ROI420_LOG("CheckBinningMode", "ROIControllerQZ420::CheckBinningMode eBinningMode:%d\n", static_cast<int>(mode));
  m_eError = kBinningError;
  return 0;
}

int ROIControllerQZ420::CheckDraftMode(int mode) {
  if (static_cast<uint32_t>(mode) <= 1) return 1;
  ROI420_LOG("CheckDraftMode", "ROIControllerQZ420::CheckDraftMode iDraftMode:%d\n", mode);
  m_eError = kDraftError;
  return 0;
}

int ROIControllerQZ420::CheckDraftThreshold(int threshold) {
  if (static_cast<uint32_t>(threshold) <= 100) return 1;
  ROI420_LOG("CheckDraftThreshold", "ROIControllerQZ420::CheckDraftThreshold iDraftThreshold:%d\n", threshold);
  m_eError = kDraftError;
  return 0;
}

int ROIControllerQZ420::CheckDecisionOfDrafting(int decision) {
  if (static_cast<uint32_t>(decision) <= 2) return 1;
  ROI420_LOG("CheckDecisionOfDrafting", "ROIControllerQZ420::CheckDecisionOfDrafting iDecisionOfDrafting:%d\n",
             decision);
  m_eError = kDraftError;
  return 0;
}

int ROIControllerQZ420::CheckOrientationMode(tagCAM_IP_ORIENTATION mode) {
  if (static_cast<uint32_t>(mode) <= 3) return 1;
  ROI420_LOG("CheckOrientationMode", "ROIControllerQZ420::CheckOrientationMode eOrientationMode:%d\n",
             static_cast<int>(mode));
  m_eError = kOrientationError;
  return 0;
}

int ROIControllerQZ420::IsUpdateEvalRect(const tagSNK_RECT* rect, const tagSNK_RECT* bound) {
  if (rect == nullptr || bound == nullptr) {
    ROI420_LOG("IsUpdateEvalRect", "ROIControllerQZ420::IsUpdateEvalRect Invalid Parameter\n");
    m_eError = kInvalidParameter;
    return 0;
  }
  const tagSNK_RECT& a = *rect;
  const tagSNK_RECT& b = *bound;
  // As an intersection of rectangles whose right and bottom edges are exclusive.
  const bool empty = std::max(a.lLeft, b.lLeft) >= std::min(a.lRight, b.lRight) ||
                     std::max(a.lTop, b.lTop) >= std::min(a.lBottom, b.lBottom);
  return empty || a.lLeft < b.lLeft || a.lTop < b.lTop || a.lRight > b.lRight || a.lBottom > b.lBottom ? 1 : 0;
}

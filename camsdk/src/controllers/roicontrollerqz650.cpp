#include "controllers/roicontrollerqz650.h"

#include "controllers/snkrect.h"
#include "entry/sdkframe.h"

using namespace snkrect;

// Entry and success lines of an operation.
#define QZ650_TRACE(operation, phase) \
  SENCOR_MEMBER_TRACE(L"CROIControllerQZ650::" operation, "CROIControllerQZ650::" operation " " phase "\n")
#define QZ650_LOG(operation, ...) SENCOR_MEMBER_TRACE(L"CROIControllerQZ650::" operation, __VA_ARGS__)

namespace {

constexpr auto kInvalidParameter = static_cast<tagCAM_ERROR>(192);
constexpr auto kAeRegionError = static_cast<tagCAM_ERROR>(200);

bool hasZero(const tagSNK_IMAGESIZE& s) { return s.uWidth == 0 || s.uHeight == 0; }

// Scales by (cx, cy) and mirrors within `within` for the orientation
// (bit 1 columns, bit 0 rows; other values none).
tagSNK_RECT scaled(const tagSNK_RECT& in, double cx, double cy, int orientation, tagSNK_IMAGESIZE within) {
  tagSNK_RECT r = in;
  r.uWidth = truncU32(rectWidth(in) * cx);
  r.uHeight = truncU32(rectHeight(in) * cy);
  const int32_t x = trunc32(in.lLeft * cx);
  const int32_t y = trunc32(in.lTop * cy);
  const bool known = orientation >= 0 && orientation <= 3;
  r.lLeft = known && (orientation & 2) ? clamp32(int64_t{within.uWidth} - x - r.uWidth) : x;
  r.lTop = known && (orientation & 1) ? clamp32(int64_t{within.uHeight} - y - r.uHeight) : y;
  setEnds(&r);
  return r;
}

// From a space of size `from` to one of size `to`; a zero size on either side
// has no scale and gives the whole target.
tagSNK_RECT converted(const tagSNK_RECT& in, tagSNK_IMAGESIZE from, tagSNK_IMAGESIZE to, int orientation) {
  if (hasZero(from) || hasZero(to)) {
    tagSNK_RECT r = wholeRect(to.uWidth, to.uHeight);
    r.bSet = in.bSet;
    return r;
  }
  return scaled(in, static_cast<double>(to.uWidth) / from.uWidth, static_cast<double>(to.uHeight) / from.uHeight,
                orientation, to);
}

void shift(tagCAM_RECTANGLE_EX* r, int64_t dx, int64_t dy) {
  r->left = clamp32(r->left + dx), r->right = clamp32(r->right + dx);
  r->top = clamp32(r->top + dy), r->bottom = clamp32(r->bottom + dy);
}

struct KindTexts {
  const wchar_t* set;
  const wchar_t* get;
  const wchar_t* area;
  const char* setNull;
  const char* getNull;
  const char* areaNull;
  const char* outside;
  const char* roi;
};

#define QZ650_KIND(Name, App)                                                                                  \
  KindTexts {                                                                                                  \
    L"CROIControllerQZ650::Set" #Name "Region", L"CROIControllerQZ650::Get" #Name "Region",                    \
        L"CROIControllerQZ650::Get" #Name "AreaOnRegister",                                                    \
        "ROIControllerQZ650::Set" #Name "Region Invalid Parameter\n",                                          \
        "ROIControllerQZ650::Get" #Name "Region Invalid Parameter\n",                                          \
        "ROIControllerQZ650::Get" #Name "AreaOnRegister Invalid Parameter\n",                                  \
        "ROIControllerQZ650::Set" #Name "Region " App " lLeft:%ld lTop:%ld lRight:%ld lBottom:%ld\n",          \
        "ROIControllerQZ650::Set" #Name "Region m_kRoiAct lLeft:%ld lTop:%ld lRight:%ld lBottom:%ld\n"         \
  }

// In the order of CROIControllerQZ650::RegionKind.
const KindTexts kTexts[] = {QZ650_KIND(Ae, "stAeRectApp"), QZ650_KIND(Wb, "stWbRectApp"),
                            QZ650_KIND(Bb, "stBbRectApp"), QZ650_KIND(Fcs, "stFcsRectApp"),
                            QZ650_KIND(AeHist, "stAeHistRectApp")};

}  // namespace

CROIControllerQZ650::CROIControllerQZ650() { CROIControllerQZ650::ResetParam(); }

CROIControllerQZ650::~CROIControllerQZ650() = default;

void CROIControllerQZ650::ResetParam() {
  QZ650_TRACE("ResetParam", "Start");
  m_kRoiSize = m_kAeSize = m_kWbSize = m_kBbSize = m_kFcsSize = m_kAeHistSize = {};
  QZ650_TRACE("ResetParam", "End");
}

int CROIControllerQZ650::SetImageSizeApp(const tagSNK_IMAGESIZE* size) {
  QZ650_TRACE("SetImageSizeApp", "Start");
  if (size == nullptr) {
    m_eError = kInvalidParameter;
    return 0;
  }
  if (!CheckAppImageSize(size)) return 0;
  m_kImageSizeApp = *size;
  m_kReadoutSizeMax = m_kSensorSize;
  QZ650_TRACE("SetImageSizeApp", "End");
  return 1;
}

int CROIControllerQZ650::SetOrientationMode(const tagCAM_IP_ORIENTATION* mode) {
  QZ650_TRACE("SetOrientationMode", "Start");
  if (mode == nullptr) {
    m_eError = kInvalidParameter;
    return 0;
  }
  if (!CheckOrientationMode(*mode)) {
    QZ650_LOG("SetOrientationMode", "ROIControllerQZ650::SetOrientationMode eOrientationMode:%d\n",
              static_cast<int>(*mode));
    return 0;
  }
  if (*mode != m_eOrientationMode && m_kRoiOrg.bSet) OrientationROI(mode);
  m_eOrientationMode = *mode;
  QZ650_TRACE("SetOrientationMode", "End");
  return 1;
}

int CROIControllerQZ650::OrientationROI(const tagCAM_IP_ORIENTATION* mode) {
  QZ650_TRACE("OrientationROI", "Start");
  if (mode == nullptr) {
    m_eError = kInvalidParameter;
    return 0;
  }
  const uint32_t from = static_cast<uint32_t>(m_eOrientationMode);
  const uint32_t change = from > 3 ? 0 : from ^ static_cast<uint32_t>(*mode);
  const tagSNK_IMAGESIZE device = m_kReadoutSizeMax;
  if (change & 2) {
    m_kRoiOrg.lLeft = clamp32(int64_t{m_kRoiSize.uWidth} - m_kRoiOrg.lRight - 1);
    m_kRoiAct.lLeft = clamp32(int64_t{device.uWidth} - m_kRoiAct.lRight - 1);
  }
  if (change & 1) {
    m_kRoiOrg.lTop = clamp32(int64_t{m_kRoiSize.uHeight} - m_kRoiOrg.lBottom - 1);
    m_kRoiAct.lTop = clamp32(int64_t{device.uHeight} - m_kRoiAct.lBottom - 1);
  }
  setEnds(&m_kRoiOrg);
  setEnds(&m_kRoiAct);
  RedefineAllRegion();
  QZ650_TRACE("OrientationROI", "End");
  return 1;
}

int CROIControllerQZ650::SetROI(const tagCAM_RECTANGLE_EX* rect) {
  QZ650_TRACE("SetROI", "Start");
  if (rect == nullptr) {
    QZ650_LOG("SetROI", "CROIControllerQZ650::SetROI Invalid Parameter\n");
    m_eError = kInvalidParameter;
    return 0;
  }
  tagSNK_RECT r{};
  CamRectangleToCopySnkRect(&r, rect);
  if (!CheckSnkRectRange(&r)) return 0;
  const tagSNK_IMAGESIZE app = m_kImageSizeApp;
  if (CheckSnkRectIsZero(&r))
    r = wholeRect(app.uWidth, app.uHeight);
  else
    r.bSet = 1;
  tagSNK_RECT org{}, dev{};
  CovertRectFromAppToOrg(&org, &r, &app);
  CovertRectFromOrgToDev(&dev, &org, &app);
  org.bSet = dev.bSet = r.bSet;
  m_kRoiOrg = org;
  m_kRoiAct = dev;
  m_kRoiSize = app;
  RedefineAllRegion();
  QZ650_TRACE("SetROI", "End");
  return 1;
}

int CROIControllerQZ650::GetROI(tagCAM_RECTANGLE_EX* rect) {
  QZ650_TRACE("GetROI", "Start");
  if (rect == nullptr) {
    QZ650_LOG("GetROI", "ROIControllerQZ650::GetROI Invalid Parameter\n");
    m_eError = kInvalidParameter;
    return 0;
  }
  *rect = {};
  if (m_kRoiOrg.bSet) {
    tagSNK_RECT app{};
    CovertRectFromOrgToApp(&app, &m_kRoiOrg, &m_kRoiSize);
    CopySnkRectToCamRectangle(rect, &app);
  }
  QZ650_TRACE("GetROI", "End");
  return 1;
}

tagSNK_RECT* CROIControllerQZ650::RegionOf(RegionKind kind) {
  tagSNK_RECT* const regions[] = {&m_kAeRegion, &m_kWbRegion, &m_kBbRegion, &m_kFcsRegion, &m_kAeHistRegion};
  return regions[kind];
}

tagSNK_RECT* CROIControllerQZ650::AreaOf(RegionKind kind) {
  tagSNK_RECT* const areas[] = {&m_kAeArea, &m_kWbArea, &m_kBbArea, &m_kFcsArea, &m_kAeHistArea};
  return areas[kind];
}

tagSNK_IMAGESIZE* CROIControllerQZ650::SizeOf(RegionKind kind) {
  tagSNK_IMAGESIZE* const sizes[] = {&m_kAeSize, &m_kWbSize, &m_kBbSize, &m_kFcsSize, &m_kAeHistSize};
  return sizes[kind];
}

int CROIControllerQZ650::SetEvalRegion(const tagCAM_RECTANGLE_EX* rect, RegionKind kind) {
  const KindTexts& t = kTexts[kind];
  SENCOR_MEMBER_TRACE(t.set, "%ls Start\n", t.set);
  if (rect == nullptr) {
    SENCOR_MEMBER_TRACE(t.set, "%s", t.setNull);
    m_eError = kInvalidParameter;
    return 0;
  }
  const tagSNK_IMAGESIZE app = m_kImageSizeApp;
  tagSNK_RECT org{}, dev{};
  // All zero stands for the whole ROI, whatever the ROI's origin.
  if (rect->left == 0 && rect->top == 0 && rect->right == 0 && rect->bottom == 0) {
    dev = m_kRoiAct;
    CovertRectFromDevToOrg(&org, &dev, &app);
  } else {
    tagCAM_RECTANGLE_EX request = *rect;
    AddRoiOriginToAppRect(&request);
    tagSNK_RECT r{};
    CamRectangleToCopySnkRect(&r, &request);
    if (!CheckSnkRectRange(&r)) return 0;
    CovertRectFromAppToOrg(&org, &r, &app);
    CovertRectFromOrgToDev(&dev, &org, &app);
  }
  if (IsUpdateEvalRect(&dev, &m_kRoiAct) == 1) {
    SENCOR_MEMBER_TRACE(t.set, t.outside, long{dev.lLeft}, long{dev.lTop}, long{dev.lRight}, long{dev.lBottom});
    SENCOR_MEMBER_TRACE(t.set, t.roi, long{m_kRoiAct.lLeft}, long{m_kRoiAct.lTop}, long{m_kRoiAct.lRight},
                        long{m_kRoiAct.lBottom});
    m_eError = kAeRegionError;
    return 0;
  }
  *RegionOf(kind) = org;
  RegionOf(kind)->bSet = 1;
  *AreaOf(kind) = dev;
  AreaOf(kind)->bSet = 1;
  *SizeOf(kind) = app;
  SENCOR_MEMBER_TRACE(t.set, "%ls End\n", t.set);
  return 1;
}

int CROIControllerQZ650::GetEvalRegion(tagCAM_RECTANGLE_EX* rect, RegionKind kind) {
  const KindTexts& t = kTexts[kind];
  SENCOR_MEMBER_TRACE(t.get, "%ls Start\n", t.get);
  if (rect == nullptr) {
    SENCOR_MEMBER_TRACE(t.get, "%s", t.getNull);
    m_eError = kInvalidParameter;
    return 0;
  }
  tagSNK_RECT app{};
  CovertRectFromOrgToApp(&app, RegionOf(kind), SizeOf(kind));
  CopySnkRectToCamRectangle(rect, &app);
  SubRoiOriginFromAppRect(rect);
  SENCOR_MEMBER_TRACE(t.get, "%ls End\n", t.get);
  return 1;
}

int CROIControllerQZ650::GetEvalArea(tagCAM_RECTANGLE_EX* rect, RegionKind kind) {
  const KindTexts& t = kTexts[kind];
  SENCOR_MEMBER_TRACE(t.area, "%ls Start\n", t.area);
  if (rect == nullptr) {
    SENCOR_MEMBER_TRACE(t.area, "%s", t.areaNull);
    m_eError = kInvalidParameter;
    return 0;
  }
  CopySnkRectToCamRectangle(rect, AreaOf(kind));
  SENCOR_MEMBER_TRACE(t.area, "%ls End\n", t.area);
  return 1;
}

int CROIControllerQZ650::SetAeRegion(const tagCAM_RECTANGLE_EX* rect) { return SetEvalRegion(rect, kAe); }
int CROIControllerQZ650::GetAeRegion(tagCAM_RECTANGLE_EX* rect) { return GetEvalRegion(rect, kAe); }
int CROIControllerQZ650::GetAeAreaOnRegister(tagCAM_RECTANGLE_EX* rect) { return GetEvalArea(rect, kAe); }
int CROIControllerQZ650::SetFcsRegion(const tagCAM_RECTANGLE_EX* rect) { return SetEvalRegion(rect, kFcs); }
int CROIControllerQZ650::GetFcsRegion(tagCAM_RECTANGLE_EX* rect) { return GetEvalRegion(rect, kFcs); }
int CROIControllerQZ650::GetFcsAreaOnRegister(tagCAM_RECTANGLE_EX* rect) { return GetEvalArea(rect, kFcs); }
int CROIControllerQZ650::SetWbRegion(const tagCAM_RECTANGLE_EX* rect) { return SetEvalRegion(rect, kWb); }
int CROIControllerQZ650::GetWbRegion(tagCAM_RECTANGLE_EX* rect) { return GetEvalRegion(rect, kWb); }
int CROIControllerQZ650::GetWbAreaOnRegister(tagCAM_RECTANGLE_EX* rect) { return GetEvalArea(rect, kWb); }
int CROIControllerQZ650::SetBbRegion(const tagCAM_RECTANGLE_EX* rect) { return SetEvalRegion(rect, kBb); }
int CROIControllerQZ650::GetBbRegion(tagCAM_RECTANGLE_EX* rect) { return GetEvalRegion(rect, kBb); }
int CROIControllerQZ650::GetBbAreaOnRegister(tagCAM_RECTANGLE_EX* rect) { return GetEvalArea(rect, kBb); }
int CROIControllerQZ650::SetAeHistRegion(const tagCAM_RECTANGLE_EX* rect) { return SetEvalRegion(rect, kAeHist); }
int CROIControllerQZ650::GetAeHistRegion(tagCAM_RECTANGLE_EX* rect) { return GetEvalRegion(rect, kAeHist); }
int CROIControllerQZ650::GetAeHistAreaOnRegister(tagCAM_RECTANGLE_EX* rect) { return GetEvalArea(rect, kAeHist); }

void CROIControllerQZ650::ResetCcdRoiAndCropp() {
  QZ650_TRACE("ResetCcdRoiAndCropp", "Start");
  m_kRoiAct = m_kRoiOrg = wholeRect(m_kReadoutSizeMax.uWidth, m_kReadoutSizeMax.uHeight);
  QZ650_TRACE("ResetCcdRoiAndCropp", "End");
}

void CROIControllerQZ650::RedefineAllRegion() {
  QZ650_TRACE("RedefineAllRegion", "Start");
  for (const RegionKind kind : {kAe, kFcs, kWb, kBb}) {
    tagSNK_RECT out{};
    if (RedefineRegion2(AreaOf(kind), &out) != 1) continue;
    *AreaOf(kind) = out;
    AreaOf(kind)->bSet = 1;
    CovertRectFromDevToOrg(RegionOf(kind), &out, SizeOf(kind));
    RegionOf(kind)->bSet = 1;
    if (kind == kAe) {
      // The AE histogram follows the AE area.
      m_kAeHistArea = out;
      m_kAeHistArea.bSet = 1;
      CovertRectFromDevToOrg(&m_kAeHistRegion, &out, &m_kAeHistSize);
      m_kAeHistRegion.bSet = 1;
    }
  }
  QZ650_TRACE("RedefineAllRegion", "End");
}

void CROIControllerQZ650::ResetRegion(tagSNK_RECT* region, tagSNK_RECT* area) {
  QZ650_TRACE("ResetRegion", "Start");
  if (region == nullptr || area == nullptr) return;
  *region = *area = wholeRect(m_kReadoutSizeMax.uWidth, m_kReadoutSizeMax.uHeight);
  QZ650_TRACE("ResetRegion", "End");
}

void CROIControllerQZ650::GetCovertedDevRoi(tagSNK_RECT* out, const tagSNK_IMAGESIZE* size) {
  QZ650_TRACE("GetCovertedDevRoi", "Start");
  if (out == nullptr || size == nullptr) return;
  tagSNK_RECT r{};
  CovertRectFromDevToOrg(&r, &m_kRoiAct, size);
  SetSnkRect(out, r.uWidth, r.uHeight, r.lLeft, r.lTop, r.lRight, r.lBottom);
  QZ650_TRACE("GetCovertedDevRoi", "End");
}

void CROIControllerQZ650::CovertRectFromOrgToDev(tagSNK_RECT* out, const tagSNK_RECT* in, const tagSNK_IMAGESIZE* size) {
  QZ650_TRACE("CovertRectFromOrgToDev", "Start");
  if (out == nullptr || in == nullptr || size == nullptr) return;
  *out = converted(*in, *size, m_kReadoutSizeMax, 0);
  QZ650_TRACE("CovertRectFromOrgToDev", "End");
}

void CROIControllerQZ650::CovertRectFromDevToOrg(tagSNK_RECT* out, const tagSNK_RECT* in, const tagSNK_IMAGESIZE* size) {
  QZ650_TRACE("CovertRectFromDevToOrg", "Start");
  if (out == nullptr || in == nullptr || size == nullptr) return;
  *out = converted(*in, m_kReadoutSizeMax, *size, 0);
  QZ650_TRACE("CovertRectFromDevToOrg", "End");
}

void CROIControllerQZ650::CovertRectFromOrgToApp(tagSNK_RECT* out, const tagSNK_RECT* in, const tagSNK_IMAGESIZE* size) {
  QZ650_TRACE("CovertRectFromOrgToApp", "Start");
  if (out == nullptr || in == nullptr || size == nullptr) return;
  *out = converted(*in, *size, m_kImageSizeApp, m_eOrientationMode);
  QZ650_TRACE("CovertRectFromOrgToApp", "End");
}

void CROIControllerQZ650::CovertRectFromAppToOrg(tagSNK_RECT* out, const tagSNK_RECT* in, const tagSNK_IMAGESIZE* size) {
  QZ650_TRACE("CovertRectFromAppToOrg", "Start");
  if (out == nullptr || in == nullptr || size == nullptr) return;
  *out = converted(*in, m_kImageSizeApp, *size, m_eOrientationMode);
  QZ650_TRACE("CovertRectFromAppToOrg", "End");
}

int CROIControllerQZ650::RedefineRegion2(const tagSNK_RECT* area, tagSNK_RECT* out) {
  QZ650_TRACE("RedefineRegion2", "Start");
  if (out == nullptr) return 0;
  const bool keep = area != nullptr && area->bSet && IsUpdateEvalRect(area, &m_kRoiAct) == 0;
  *out = keep ? *area : m_kRoiAct;
  QZ650_TRACE("RedefineRegion2", "End");
  return keep ? 0 : 1;
}

void CROIControllerQZ650::AddRoiOriginToAppRect(tagCAM_RECTANGLE_EX* rect) {
  QZ650_TRACE("AddRoiOriginToAppRect", "Start");
  if (rect == nullptr) return;
  tagSNK_RECT origin{};
  if (m_kRoiOrg.bSet) CovertRectFromOrgToApp(&origin, &m_kRoiOrg, &m_kRoiSize);
  shift(rect, origin.lLeft, origin.lTop);
  QZ650_TRACE("AddRoiOriginToAppRect", "End");
}

void CROIControllerQZ650::SubRoiOriginFromAppRect(tagCAM_RECTANGLE_EX* rect) {
  QZ650_TRACE("SubRoiOriginFromAppRect", "Start");
  if (rect == nullptr) return;
  tagSNK_RECT origin{};
  if (m_kRoiOrg.bSet) CovertRectFromOrgToApp(&origin, &m_kRoiOrg, &m_kRoiSize);
  shift(rect, -int64_t{origin.lLeft}, -int64_t{origin.lTop});
  QZ650_TRACE("SubRoiOriginFromAppRect", "End");
}

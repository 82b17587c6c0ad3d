// The link's binding of the wrapper, its lifecycle, enumeration and the
// forwarded feature operations.
#include "camlayer/communicationkesasdk.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "camlayer/linktrace.h"
#include "entry/sdkframe.h"

namespace {

std::mutex g_folderLock;
std::filesystem::path g_folderForTests;

std::filesystem::path LibraryFolder() {
  {
    std::lock_guard lock(g_folderLock);
    if (!g_folderForTests.empty()) return g_folderForTests;
  }
  // Beside the SDK library only: never a copy found on a search path.
  return platform::modulePathOf(reinterpret_cast<const void*>(&LibraryFolder)).parent_path();
}

}  // namespace

void LinkTrace(const char* operation, const char* format, ...) {
  if (g_OutputLog != 1) return;
  char text[1024];
  // A bracketed detail sits right after the name ("InstructCamera(CmdID:3) Start.").
  const char* blank = format[0] == '(' ? "" : " ";
  const int prefix = std::snprintf(text, sizeof text, "CCommunicationKESASDK::%s%s", operation, blank);
  va_list args;
  va_start(args, format);
  std::vsnprintf(text + prefix, sizeof text - static_cast<std::size_t>(prefix), format, args);
  va_end(args);
  const std::string name = std::string("CCommunicationKESASDK::") + operation;
  const std::wstring source(name.begin(), name.end());
  LogTraceStdFormatA("%s", L"[AppInfo]", source.c_str(), __LINE__, text);
}

void CCommunicationKESASDK::SetLibraryFolderForTests(const std::filesystem::path& folder) {
  std::lock_guard lock(g_folderLock);
  g_folderForTests = folder;
}

CCommunicationKESASDK::CCommunicationKESASDK() = default;

CCommunicationKESASDK::~CCommunicationKESASDK() {
  // The owner deletes the camera first; threads left running would outlive the link.
  m_bLvThreadRun = 0;
  m_bSglThreadRun = 0;
  m_bSglRequest = 0;
  if (m_hSglEvent) m_hSglEvent->set();
  if (m_hRequestFrameThread_Lv.joinable()) m_hRequestFrameThread_Lv.join();
  if (m_hRequestFrameThread_Sgl.joinable()) m_hRequestFrameThread_Sgl.join();
  ReleaseAllBuffer();
}

tagCAM_ERROR CCommunicationKESASDK::Initialize() {
  LinkTrace("Initialize", "Start.\n");
  auto fail = [&](tagCAM_ERROR code) {
    m_functions = KesaFunctionTable{};
    m_hLibrary.reset();
    LinkTrace("Initialize", "End(Error:%d).\n", code);
    return code;
  };
  const std::filesystem::path folder = LibraryFolder();
  if (folder.empty()) {
    LinkTrace("Initialize", "Error(GetModuleFileName %d).\n", errno);
    return fail(kCAM_WINAPI_ERROR);
  }
  try {
    std::string reason;
    auto library = platform::Module::load(folder / platform::moduleFileName("QZKESAAPI"), &reason);
    if (!library) {
      LinkTrace("Initialize", "Error(LoadLibrary %d).\n", errno);
      return fail(kCAM_WINAPI_ERROR);
    }
    if (LoadFunctionPointer(library.get()) != 1) {
      LinkTrace("Initialize", "Error(GetProcAddress %d).\n", errno);
      return fail(kCAM_WINAPI_ERROR);
    }
    if (m_functions.InitializeSDK() != 1) {
      LinkTrace("Initialize", "Error.\n");
      return fail(kCAM_API_LIB_INITIALIZE_ERROR);
    }
    m_hLibrary = std::move(library);
  } catch (...) {
    return fail(kCAM_API_INTERNAL_ERROR);
  }
  LinkTrace("Initialize", "End.\n");
  return kCAM_NO_ERROR;
}

int CCommunicationKESASDK::LoadFunctionPointer(const platform::Module* library) {
  LinkTrace("LoadFunctionPointer", "Start.\n");
  if (!library) {
    LinkTrace("LoadFunctionPointer", "End(Error:hLibrary == nullptr).\n");
    return 0;
  }
  KesaFunctionTable table;
  bool bound = true;
#define KESA_FUNCTION(name)                                                                         \
  if (bound) {                                                                                      \
    table.name = reinterpret_cast<decltype(table.name)>(library->symbol("KESA_" #name));            \
    bound = table.name != nullptr;                                                                  \
  }
#include "camlayer/kesafunctions.inc"
#undef KESA_FUNCTION
  if (!bound) {
    m_functions = KesaFunctionTable{};
    LinkTrace("LoadFunctionPointer", "End(Error:GetProcAddress %d).\n", errno);
    return 0;
  }
  m_functions = table;
  LinkTrace("LoadFunctionPointer", "End.\n");
  return 1;
}

tagCAM_ERROR CCommunicationKESASDK::Finalize() {
  LinkTrace("Finalize", "Start.\n");
  if (m_hLibrary) {
    // The camera goes with its still thread and frame buffers, and no handle of it is kept.
    if (m_pCameraObj.load()) DeleteCamera();
    m_functions.TerminateSDK();
    m_functions = KesaFunctionTable{};
    m_hLibrary.reset();
  }
  LinkTrace("Finalize", "End.\n");
  return kCAM_NO_ERROR;
}

tagCAM_ERROR CCommunicationKESASDK::GetConnetedCameraCount(int32_t* count) {
  LinkTrace("GetConnetedCameraCount", "Start.\n");
  if (!m_hLibrary) {
    LinkTrace("GetConnetedCameraCount", "End(Error:m_hLibrary == NULL).\n");
    return kCAM_API_INTERNAL_ERROR;
  }
  std::memset(m_szCameraName, 0, sizeof m_szCameraName);
  char* slots[10];
  for (int i = 0; i < 10; ++i) slots[i] = m_szCameraName[i];
  int32_t found = 0;
  if (m_functions.EnumCameraEx(1, slots, 10, 33) == 1)
    for (const auto& name : m_szCameraName)
      if (name[0] != '\0') ++found;
  if (count) *count = found;
  LinkTrace("GetConnetedCameraCount", "End.\n");
  return kCAM_NO_ERROR;
}

tagCAM_ERROR CCommunicationKESASDK::GetConnetedCameraName(int32_t index, char* dst, uint32_t dstSize, int32_t* next) {
  LinkTrace("GetConnetedCameraName", "Start.\n");
  if (!m_hLibrary) {
    LinkTrace("GetConnetedCameraName", "End(Error:m_hLibrary == NULL).\n");
    return kCAM_API_INTERNAL_ERROR;
  }
  // Only ten names are kept; another index would read past them.
  if (index < 0 || index > 9 || !dst || dstSize == 0) {
    LinkTrace("GetConnetedCameraName", "End(Error:%d).\n", kCAM_API_INVALID_PARAM);
    return kCAM_API_INVALID_PARAM;
  }
  std::snprintf(dst, dstSize, "%.*s", 32, m_szCameraName[index]);
  if (next) *next = index + 1;
  LinkTrace("GetConnetedCameraName", "End.\n");
  return kCAM_NO_ERROR;
}

tagCAM_ERROR CCommunicationKESASDK::InitCamera() {
  LinkTrace("InitCamera", "Start.\n");
  const KesaCameraHandle camera = m_pCameraObj.load();
  if (!camera) {
    LinkTrace("InitCamera", "End(Error:m_pCameraObj == null).\n");
    return kCAM_API_INTERNAL_ERROR;
  }
  if (m_functions.InitCameraEx(camera, 1) == 1) {
    LinkTrace("InitCamera", "End.\n");
    return kCAM_NO_ERROR;
  }
  const tagCAM_ERROR code = GetKesaSdkError();
  LinkTrace("InitCamera", "End(Error:%d).\n", code);
  return code;
}

tagCAM_ERROR CCommunicationKESASDK::GetKesaSdkError() {
  LinkTrace("GetKesaSdkError", "Start.\n");
  const KesaCameraHandle camera = m_pCameraObj.load();
  if (!camera) {
    LinkTrace("GetKesaSdkError", "End(Error:m_pCameraObj == null).\n");
    return kCAM_API_INTERNAL_ERROR;
  }
  int code = 0;
  if (!m_functions.GetLastErrorEx || m_functions.GetLastErrorEx(camera, 1, &code) != 1) {
    LinkTrace("GetKesaSdkError", "End(Error:KESA_GetLastErrorEx).\n");
    return kCAM_API_INTERNAL_ERROR;
  }
  LinkTrace("GetKesaSdkError", "End.\n");
  return static_cast<tagCAM_ERROR>(code);
}

// ---------------------------------------------------------------- forwarded operations

namespace {

// A getter's outputs reach the caller only when the call succeeded.
template <typename T>
tagCAM_ERROR Deliver(tagCAM_ERROR result, const T& value, T* out) {
  if (result == kCAM_NO_ERROR) *out = value;
  return result;
}

KesaRect ToKesa(const tagCAM_RECTANGLE_EX* r) { return {r->left, r->top, r->right, r->bottom}; }
KesaRational ToKesa(const tagCAM_RATIONAL* r) {
  return {static_cast<uint32_t>(r->numerator), static_cast<uint32_t>(r->denominator)};
}
tagCAM_RECTANGLE_EX ToCam(const KesaRect& r) { return {r.left, r.top, r.right, r.bottom}; }
tagCAM_RATIONAL ToCam(const KesaRational& r) {
  return {static_cast<int32_t>(r.numerator), static_cast<int32_t>(r.denominator)};
}

constexpr const char* kRegionStart = "Start(Left%d Top:%d Right:%d Bottom:%d).\n";

}  // namespace


tagCAM_ERROR CCommunicationKESASDK::SetLastErrorEx(int32_t code) {
  LinkTrace("SetLastErrorEx", "Start(Error:%d).\n", code);
  return Forward<int>("SetLastErrorEx", m_functions.SetLastErrorEx, code);
}

tagCAM_ERROR CCommunicationKESASDK::GetLastErrorEx(int32_t* code) {
  LinkTrace("GetLastErrorEx", "Start.\n");
  int value = 0;
  return Deliver(Read<int*>("GetLastErrorEx", m_functions.GetLastErrorEx, &value), value, code);
}

tagCAM_ERROR CCommunicationKESASDK::GetVersion(uint32_t kind, char* text) {
  LinkTrace("GetVersion", "Start.\n");
  char buffer[256] = {};
  const tagCAM_ERROR r = Read<int, char*>("GetVersion", m_functions.GetVersionEx, static_cast<int>(kind), buffer);
  if (r == kCAM_NO_ERROR) std::memcpy(text, buffer, sizeof buffer);
  return r;
}

tagCAM_ERROR CCommunicationKESASDK::GetSerialNumberEx(uint32_t device, char* text) {
  LinkTrace("GetSerialNumberEx", "Start(Device ID:%d).\n", device);
  char buffer[256] = {};
  const tagCAM_ERROR r =
      Read<int, char*>("GetSerialNumberEx", m_functions.GetSerialNumberEx, static_cast<int>(device), buffer);
  if (r == kCAM_NO_ERROR) std::snprintf(text, 255, "%.254s", buffer);
  return r;
}

CCommunicationKESASDK::CallRun::CallRun(CCommunicationKESASDK& link)
    : m_link(link), m_owns(link.m_lockHolder.load() != std::this_thread::get_id()) {
  if (!m_owns) return;
  CaptureEnd end;
  std::optional<std::chrono::steady_clock::duration> most;
  // The frame the live capture waits for may never come: a capture late by
  // more than its exposure and kNoFrameFor is given up.
  const auto late = [&](std::chrono::steady_clock::duration inWrapper) {
    if (inWrapper < kNoFrameFor) return false;
    // The exposure is asked for only when the frame is late already.
    if (!most) most = kNoFrameFor + m_link.LiveExposure();
    return inWrapper >= *most;
  };
  m_link.m_csLock.lock(std::chrono::milliseconds(5), [&] { m_link.EndLiveCapture(end, late, true); });
  if (end.stopped) {
    // Nothing goes to a camera that leaves live view without frames.
    m_link.m_csLock.unlock();
    m_owns = false;
    m_result = kCAM_LV_MOVIE_TIMEOUT;
    return;
  }
  m_link.m_lockHolder = std::this_thread::get_id();
}

CCommunicationKESASDK::CallRun::~CallRun() {
  if (!m_owns) return;
  m_link.m_lockHolder = std::thread::id{};
  m_link.m_csLock.unlock();
}

tagCAM_ERROR CCommunicationKESASDK::IsCameraObjectValidEx() {
  LinkTrace("IsCameraObjectValidEx", "Start.\n");
  const KesaCameraHandle camera = m_pCameraObj.load();
  if (!camera) {
    LinkTrace("IsCameraObjectValidEx", "End(Error:m_pCameraObj == null).\n");
    return kCAM_API_INTERNAL_ERROR;
  }
  if (m_functions.IsCameraObjectValidEx(camera) == 1) {
    LinkTrace("IsCameraObjectValidEx", "End.\n");
    return kCAM_NO_ERROR;
  }
  const tagCAM_ERROR code = GetKesaSdkError();
  LinkTrace("IsCameraObjectValidEx", "End(Error:%d).\n", code);
  return code;
}

tagCAM_ERROR CCommunicationKESASDK::GetImagerPixelSizeEx(int32_t width, int32_t height, double* x, double* y) {
  LinkTrace("GetImagerPixelSizeEx", "Start(W:%d H:%d).\n", width, height);
  double px = 0, py = 0;
  const tagCAM_ERROR r =
      Read<int, int, double*, double*>("GetImagerPixelSizeEx", m_functions.GetImagerPixelSizeEx, width, height, &px, &py);
  if (r == kCAM_NO_ERROR) {
    *x = px;
    *y = py;
  }
  return r;
}

// Setters of one value and getters of one value, forwarded unchanged.
#define LINK_SET(op, fn, type, start)                                \
  tagCAM_ERROR CCommunicationKESASDK::op(type value) {               \
    LinkTrace(#op, start, value);                                   \
    return Forward<type>(#op, m_functions.fn, value);                \
  }
#define LINK_SET_PLAIN(op, fn)                        \
  tagCAM_ERROR CCommunicationKESASDK::op(int value) { \
    LinkTrace(#op, "Start.\n");                       \
    return Forward<int>(#op, m_functions.fn, value);  \
  }
#define LINK_GET(op, fn, type)                                       \
  tagCAM_ERROR CCommunicationKESASDK::op(type* out) {                \
    LinkTrace(#op, "Start.\n");                                     \
    type value{};                                                    \
    return Deliver(Read<type*>(#op, m_functions.fn, &value), value, out); \
  }
#define LINK_SET_REGION(op, fn)                                                             \
  tagCAM_ERROR CCommunicationKESASDK::op(const tagCAM_RECTANGLE_EX* region) {               \
    LinkTrace(#op, kRegionStart, region->left, region->top, region->right, region->bottom); \
    const KesaRect r = ToKesa(region);                                                      \
    return Forward<const KesaRect*>(#op, m_functions.fn, &r);                               \
  }
#define LINK_GET_REGION(op, fn)                                                          \
  tagCAM_ERROR CCommunicationKESASDK::op(tagCAM_RECTANGLE_EX* region) {                  \
    LinkTrace(#op, "Start.\n");                                                         \
    KesaRect r{};                                                                        \
    const tagCAM_ERROR result = Read<KesaRect*>(#op, m_functions.fn, &r);             \
    return Deliver(result, ToCam(r), region); /* converted only after the call */        \
  }
#define LINK_SET_RATIONAL(op, fn)                                                   \
  tagCAM_ERROR CCommunicationKESASDK::op(const tagCAM_RATIONAL* value) {            \
    LinkTrace(#op, "Start(Nume:%d Deno:%d).\n", value->numerator, value->denominator); \
    const KesaRational r = ToKesa(value);                                           \
    return Forward<const KesaRational*>(#op, m_functions.fn, &r);                   \
  }
#define LINK_GET_RATIONAL(op, fn)                                                     \
  tagCAM_ERROR CCommunicationKESASDK::op(tagCAM_RATIONAL* value) {                    \
    LinkTrace(#op, "Start.\n");                                                      \
    KesaRational r{};                                                                 \
    const tagCAM_ERROR result = Read<KesaRational*>(#op, m_functions.fn, &r);      \
    return Deliver(result, ToCam(r), value); /* converted only after the call */      \
  }
#define LINK_ACTION(op, fn)                         \
  tagCAM_ERROR CCommunicationKESASDK::op() {        \
    LinkTrace(#op, "Start.\n");                    \
    return Forward<>(#op, m_functions.fn);          \
  }
#define LINK_GET_PAIR(op, fn)                                                          \
  tagCAM_ERROR CCommunicationKESASDK::op(int32_t* first, int32_t* second) {            \
    LinkTrace(#op, "Start.\n");                                                       \
    int a = 0, b = 0;                                                                  \
    const tagCAM_ERROR r = Read<int*, int*>(#op, m_functions.fn, &a, &b);           \
    if (r == kCAM_NO_ERROR) {                                                          \
      *first = a;                                                                      \
      *second = b;                                                                     \
    }                                                                                  \
    return r;                                                                          \
  }
#define LINK_SET_PAIR(op, fn)                                                              \
  tagCAM_ERROR CCommunicationKESASDK::op(int32_t width, int32_t height) {                  \
    LinkTrace(#op, "Start(lWidth:%d lHeight:%d).\n", width, height);                      \
    return Forward<int, int>(#op, m_functions.fn, width, height);                          \
  }

LINK_SET(SetAeAdjustmentEx, AE_SetAdjustmentEx, int, "Start(Coef:%d).\n")
LINK_GET(GetAeAdjustmentEx, AE_GetAdjustmentEx, int)
LINK_SET_REGION(SetAeRegionEx, AE_SetRegionEx)
LINK_GET_REGION(GetAeRegionEx, AE_GetRegionEx)
LINK_GET(GetAeExposedStatusEx, AE_GetExposedStatusEx, int)
LINK_SET(SetExpModeEx, EXP_SetModeEx, int, "Start(Mode:%d).\n")
LINK_GET(GetExpModeEx, EXP_GetModeEx, int)
LINK_SET_RATIONAL(SetExpShutterSpeed, EXP_SetManualShutterSpeedEx)
LINK_GET_RATIONAL(GetExpShutterSpeed, EXP_GetManualShutterSpeedEx)
LINK_SET(SetExpGainedExposureModeEx, EXP_SetGainedExposureModeEx, int, "Start(Mode:%d).\n")
LINK_GET(GetExpGainedExposureModeEx, EXP_GetGainedExposureModeEx, int)
LINK_SET_RATIONAL(SetExpRealExposureLimitEx, EXP_SetRealExposureLimitEx)
LINK_GET_RATIONAL(GetExpRealExposureLimitEx, EXP_GetRealExposureLimitEx)
LINK_SET(SetExpGain, EXP_SetGain, double, "Start(value:%8.3f).\n")
LINK_GET(GetExpGain, EXP_GetGain, double)
LINK_ACTION(WbCalibrateBalanceEx, WB_CalibrateBalanceEx)
LINK_SET(SetWbModeEx, WB_SetModeEx, int, "Start(Mode:%d).\n")
LINK_GET(GetWbModeEx, WB_GetModeEx, int)
LINK_SET_REGION(SetWbRegionEx, WB_SetRegionEx)
LINK_GET_REGION(GetWbRegionEx, WB_GetRegionEx)
LINK_GET_PAIR(GetFcsIndicatorValueEx, FCS_GetIndicatorValueEx)
LINK_GET_PAIR(GetFcsRealIndicatorValueEx, FCS_GetRealIndicatorValueEx)
LINK_GET_PAIR(GetFcsRealIndicatorValue32Ex, FCS_GetRealIndicatorValue32Ex)
LINK_SET_REGION(SetFcsRegionEx, FCS_SetRegionEx)
LINK_GET_REGION(GetFcsRegionEx, FCS_GetRegionEx)
LINK_ACTION(FcsResetEx, FCS_ResetEx)
LINK_ACTION(FcsStartEx, FCS_StartEx)
LINK_ACTION(FcsStopEx, FCS_StopEx)
LINK_SET(SetIpSaturation, IP_SetSaturation, double, "Start(value:%8.3f).\n")
LINK_GET(GetIpSaturation, IP_GetSaturation, double)
LINK_SET(SetIpGamma, IP_SetGamma, double, "Start(value:%8.3f).\n")
LINK_GET(GetIpGamma, IP_GetGamma, double)
LINK_SET(SetIpBrightness, IP_SetBrightness, int, "Start(value:%d).\n")
LINK_GET(GetIpBrightness, IP_GetBrightness, int)
LINK_SET(SetIpSharpness, IP_SetSharpness, double, "Start(value:%8.3f).\n")
LINK_GET(GetIpSharpness, IP_GetSharpness, double)
LINK_SET(SetIpColorEx, IP_SetColorEx, int, "Start(ColorMode:%d).\n")
LINK_SET(SetIpContrast, IP_SetContrast, double, "Start(value:%8.3f).\n")
LINK_GET(GetIpContrast, IP_GetContrast, double)
LINK_SET(SetIpColorSpace, IP_SetColorSpace, int, "Start(Mode:%d).\n")
LINK_GET(GetIpShadingMode, IP_GetShadingMode, int)
LINK_SET(SetLvBytesAChannelEx, LV_SetBytesAChannelEx, int, "Start(lBytes:%d).\n")
LINK_GET(GetLvBytesAChannelEx, LV_GetBytesAChannelEx, int)
LINK_SET_PAIR(SetLvImageSizeEx, LV_SetImageSizeEx)
LINK_GET_PAIR(GetLvImageSizeEx, LV_GetImageSizeEx)
LINK_SET_PLAIN(SetLvBinningModeEx, LV_SetBinningModeEx)
LINK_GET(GetLvBinningModeEx, LV_GetBinningModeEx, int)
LINK_SET_REGION(SetLvRoi, LV_SetROI)
LINK_GET_REGION(GetLvRoi, LV_GetROI)
LINK_SET(SetLvCCDImageTypeEx, LV_SetCCDImageTypeEx, int, "Start(Type:%d).\n")
LINK_GET(GetLvCCDImageTypeEx, LV_GetCCDImageTypeEx, int)
LINK_SET(SetSiaBytesAChannelEx, SIA_SetBytesAChannelEx, int, "Start(lBytes:%d).\n")
LINK_GET(GetSiaBytesAChannelEx, SIA_GetBytesAChannelEx, int)
LINK_SET_PAIR(SetSiaImageSizeEx, SIA_SetImageSizeEx)
LINK_GET_PAIR(GetSiaImageSizeEx, SIA_GetImageSizeEx)
LINK_SET_PLAIN(SetSiaBinningModeEx, SIA_SetBinningModeEx)
LINK_GET(GetSiaBinningModeEx, SIA_GetBinningModeEx, int)
LINK_GET_PAIR(GetSiaCaptureImageSizeEx, SIA_GetCaptureImageSizeEx)
LINK_SET_REGION(SetSiaRoi, SIA_SetROI)
LINK_GET_REGION(GetSiaRoi, SIA_GetROI)
LINK_SET(SetSiaCCDImageTypeEx, SIA_SetCCDImageTypeEx, int, "Start(Type:%d).\n")
LINK_GET(GetSiaCCDImageTypeEx, SIA_GetCCDImageTypeEx, int)

tagCAM_ERROR CCommunicationKESASDK::SetWbRGBGainEx(double red, double green, double blue) {
  LinkTrace("SetWbRGBGainEx", "Start(R:%8.3f G:%8.3f B:%8.3f).\n", red, green, blue);
  return Forward<double, double, double>("SetWbRGBGainEx", m_functions.WB_SetRGBGainEx, red, green, blue);
}

tagCAM_ERROR CCommunicationKESASDK::GetWbRGBGainEx(double* red, double* green, double* blue) {
  LinkTrace("GetWbRGBGainEx", "Start.\n");
  double r = 0, g = 0, b = 0;
  const tagCAM_ERROR result =
      Read<double*, double*, double*>("GetWbRGBGainEx", m_functions.WB_GetRGBGainEx, &r, &g, &b);
  if (result == kCAM_NO_ERROR) {
    *red = r;
    *green = g;
    *blue = b;
  }
  return result;
}

// The wrapper writes these two into the caller's variable itself.
tagCAM_ERROR CCommunicationKESASDK::GetIpColorEx(int32_t* colorMode) {
  LinkTrace("GetIpColorEx", "Start.\n");
  return Read<int*>("GetIpColorEx", m_functions.IP_GetColorEx, colorMode);
}

tagCAM_ERROR CCommunicationKESASDK::GetIpColorSpace(int32_t* mode) {
  LinkTrace("GetIpColorSpace", "Start.\n");
  return Read<int*>("GetIpColorSpace", m_functions.IP_GetColorSpace, mode);
}

tagCAM_ERROR CCommunicationKESASDK::GetIpShadingDataSize(int32_t* size) {
  LinkTrace("GetIpShadingDataSize", "Start.\n");
  long value = 0;
  const tagCAM_ERROR r = Read<long*>("GetIpShadingDataSize", m_functions.IP_GetShadingDataSize, &value);
  if (r == kCAM_NO_ERROR) *size = static_cast<int32_t>(value);
  return r;
}

tagCAM_ERROR CCommunicationKESASDK::CalcShadingData(uint32_t firstCount, uint16_t** firstSets, uint32_t secondCount,
                                                    uint16_t** secondSets, uint16_t* firstResult,
                                                    uint16_t* secondResult) {
  LinkTrace("CalcShadingData", "Start.\n");
  return Forward<uint32_t, uint16_t**, uint32_t, uint16_t**, uint16_t*, uint16_t*>(
      "CalcShadingData", m_functions.IP_CalcShadingData, firstCount, firstSets, secondCount, secondSets, firstResult,
      secondResult);
}

tagCAM_ERROR CCommunicationKESASDK::SetIpShadingMode(int32_t key, int32_t mode) {
  LinkTrace("SetIpShadingMode", "Start.\n");
  return Forward<int, int>("SetIpShadingMode", m_functions.IP_SetShadingMode, key, mode);
}

tagCAM_ERROR CCommunicationKESASDK::SetIpShadingDataToCamera(int32_t key, void* first, void* second) {
  LinkTrace("SetIpShadingDataToCamera", "Start.\n");
  return Forward<long, void*, void*>("SetIpShadingDataToCamera", m_functions.IP_SetShadingDataToCamera, key, first,
                                     second);
}

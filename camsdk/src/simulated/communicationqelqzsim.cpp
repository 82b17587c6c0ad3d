#include "simulated/communicationqelqzsim.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "simulated/simtrace.h"

namespace {

constexpr const char* kLibraryBaseName = "QelQZSim64";

std::mutex& overrideMutex() {
  static std::mutex m;
  return m;
}

std::filesystem::path& libraryOverride() {
  static std::filesystem::path p;
  return p;
}

const char* errorName(tagCAM_ERROR e) {
  switch (e) {
    case kCAM_API_INTERNAL_ERROR: return "kCAM_API_INTERNAL_ERROR";
    case kCAM_AE_INVALID_ADJUSTMENT_PARAM: return "kCAM_AE_INVALID_ADJUSTMENT_PARAM";
    case kCAM_AE_INVALID_REGION: return "kCAM_AE_INVALID_REGION";
    case kCAM_EXP_INVALID_MODE: return "kCAM_EXP_INVALID_MODE";
    case kCAM_EXP_INVALID_SHUTTER_SPEED: return "kCAM_EXP_INVALID_SHUTTER_SPEED";
    case kCAM_EXP_INVALID_ISO: return "kCAM_EXP_INVALID_ISO";
    case kCAM_EXP_INVALID_GAINED_EXPOSURE_MODE: return "kCAM_EXP_INVALID_GAINED_EXPOSURE_MODE";
    case kCAM_EXP_INVALID_REAL_EXPOSURE_LIMIT: return "kCAM_EXP_INVALID_REAL_EXPOSURE_LIMIT";
    case kCAM_FCS_INVALID_REGION: return "kCAM_FCS_INVALID_REGION";
    case kCAM_WB_CALIBRATE_ERROR: return "kCAM_WB_CALIBRATE_ERROR";
    case kCAM_IP_INVALID_SHARPNESS: return "kCAM_IP_INVALID_SHARPNESS";
    case kCAM_IP_INVALID_COLOR_MODE: return "kCAM_IP_INVALID_COLOR_MODE";
    case kCAM_LV_INVALID_IMAGE_SIZE: return "kCAM_LV_INVALID_IMAGE_SIZE";
    case kCAM_LV_INVALID_BINNING_MODE: return "kCAM_LV_INVALID_BINNING_MODE";
    case kCAM_LV_INVALID_CCD_IMAGE_TYPE: return "kCAM_LV_INVALID_CCD_IMAGE_TYPE";
    case kCAM_LV_INVALID_BIT_A_PIXEL: return "kCAM_LV_INVALID_BIT_A_PIXEL";
    case kCAM_SIA_INVALID_BYTES_A_CHANNEL: return "kCAM_SIA_INVALID_BYTES_A_CHANNEL";
    case kCAM_SIA_INVALID_IMAGE_SIZE: return "kCAM_SIA_INVALID_IMAGE_SIZE";
    case kCAM_SIA_INVALID_BINNING_MODE: return "kCAM_SIA_INVALID_BINNING_MODE";
    case kCAM_SIA_INVALID_CCD_IMAGE_TYPE: return "kCAM_SIA_INVALID_CCD_IMAGE_TYPE";
    case kCAM_IP_INVALID_COLOR_SPACE_MODE: return "kCAM_IP_INVALID_COLOR_SPACE_MODE";
    case kCAM_IP_INVALID_CONTRAST_MODE: return "kCAM_IP_INVALID_CONTRAST_MODE";
    case kCAM_ROI_INVALID_PARAMETER: return "kCAM_ROI_INVALID_PARAMETER";
    default: return "kCAM_UNKNOWN";
  }
}

qzsim::Rect toSim(const tagCAM_RECTANGLE_EX* r) {
  return r ? qzsim::Rect{r->left, r->top, r->right, r->bottom} : qzsim::Rect{};
}

struct RegionOut {
  tagCAM_RECTANGLE_EX* out;
  qzsim::Rect sim{};
  ~RegionOut() {
    if (out) *out = {sim.left, sim.top, sim.right, sim.bottom};
  }
};

#define LINK(op) "CCommunicationQelQZSim::" op

}  // namespace

CCommunicationQelQZSim::CCommunicationQelQZSim() = default;

CCommunicationQelQZSim::~CCommunicationQelQZSim() {
  // Nothing may outlive the link: a camera left behind is deleted with it.
  if (m_pCameraObj != nullptr) DeleteCamera();
  Finalize();
}

void CCommunicationQelQZSim::SetLibraryPathOverride(const std::filesystem::path& path) {
  std::lock_guard lock(overrideMutex());
  libraryOverride() = path;
}

int32_t CCommunicationQelQZSim::ModelIndexOf(const char* name) {
  static constexpr struct {
    const char* prefix;
    int32_t model;
  } kModels[] = {{"QZ420:", qzsim::kQZ420}, {"QZ450:", qzsim::kQZ450}, {"QZ650:", qzsim::kQZ650},
                 {"QZ430:", qzsim::kQZ430}, {"QZ460:", qzsim::kQZ460}, {"QZ660:", qzsim::kQZ660}};
  if (name == nullptr) return -1;
  for (const auto& m : kModels)
    if (std::strncmp(name, m.prefix, std::strlen(m.prefix)) == 0) return m.model;
  return -1;
}

tagCAM_ERROR CCommunicationQelQZSim::Initialize() {
  SIM_TRACE(LINK("Initialize"), "CCommunicationQelQZSim::Initialize Start.\n");
  tagCAM_ERROR error = kCAM_NO_ERROR;
  try {
    std::filesystem::path file;
    {
      std::lock_guard lock(overrideMutex());
      file = libraryOverride();
    }
    if (file.empty()) {
      const auto module = platform::modulePathOf(g_hModule);
      if (module.empty()) {
        SIM_TRACE(LINK("Initialize"), "CCommunicationQelQZSim::Initialize Error(GetModuleFileName %d).\n", errno);
        error = kCAM_WINAPI_ERROR;
      } else {
        file = module.parent_path() / platform::moduleFileName(kLibraryBaseName);
      }
    }
    std::unique_ptr<platform::Module> library;
    if (error == kCAM_NO_ERROR) {
      std::string why;
      library = platform::Module::load(file, &why);
      if (!library) {
        SIM_TRACE(LINK("Initialize"), "CCommunicationQelQZSim::Initialize Error(LoadLibrary %d).\n", errno);
        error = kCAM_WINAPI_ERROR;
      }
    }
    if (error == kCAM_NO_ERROR && LoadFunctionPointer(library.get()) != 1) {
      SIM_TRACE(LINK("Initialize"), "CCommunicationQelQZSim::Initialize Error(GetProcAddress %d).\n", errno);
      error = kCAM_WINAPI_ERROR;
    }
    if (error == kCAM_NO_ERROR) {
      m_hLibrary = std::move(library);
      SIM_TRACE(LINK("Initialize"), "CCommunicationQelQZSim::Initialize End.\n");
      return kCAM_NO_ERROR;
    }
  } catch (...) {
    error = kCAM_API_INTERNAL_ERROR;
  }
  // Nothing stays loaded after a failure.
  ClearFunctionPointers();
  SIM_TRACE(LINK("Initialize"), "CCommunicationQelQZSim::Initialize End(Error:%d).\n", static_cast<int>(error));
  return error;
}

int CCommunicationQelQZSim::LoadFunctionPointer(const platform::Module* library) {
  if (library == nullptr) {
    SIM_TRACE(LINK("LoadFunctionPointer"), "CCommunicationQelQZSim::LoadFunctionPointer End(Error:hLibrary == nullptr).\n");
    return 0;
  }
  m_pCreate = reinterpret_cast<CreateEntry>(library->symbol("QELSIM_CreateSimlatorObject"));
  m_pDelete = reinterpret_cast<DeleteEntry>(library->symbol("QELSIM_DeleteSimlatorObject"));
  if (m_pCreate == nullptr || m_pDelete == nullptr) {
    ClearFunctionPointers();
    SIM_TRACE(LINK("LoadFunctionPointer"), "CCommunicationQelQZSim::LoadFunctionPointer End(Error:GetProcAddress %d).\n",
              errno);
    return 0;
  }
  return 1;
}

void CCommunicationQelQZSim::ClearFunctionPointers() {
  m_pCreate = nullptr;
  m_pDelete = nullptr;
}

tagCAM_ERROR CCommunicationQelQZSim::Finalize() {
  if (m_hLibrary) {
    ClearFunctionPointers();
    m_hLibrary.reset();
  }
  return kCAM_NO_ERROR;
}

tagCAM_ERROR CCommunicationQelQZSim::CreateCamera(const char* cameraName) {
  SIM_TRACE(LINK("CreateCamera"), "CCommunicationQelQZSim::CreateCamera Start.\n");
  if (!m_hLibrary || m_pCreate == nullptr || m_pDelete == nullptr || m_pCameraObj != nullptr)
    return kCAM_API_INTERNAL_ERROR;
  const int32_t model = ModelIndexOf(cameraName);
  if (model < 0) {
    SIM_TRACE(LINK("CreateCamera"), "CCommunicationQelQZSim::CreateCamera End(Error:Invalid camera id).\n");
    return kCAM_API_INTERNAL_ERROR;
  }
  qzsim::CCameraSimulator* object = nullptr;
  if (m_pCreate(model, &object) != 1 || object == nullptr) {
    SIM_TRACE(LINK("CreateCamera"), "CCommunicationQelQZSim::CreateCamera End(Error:QELSIM_CreateSimlatorObject).\n");
    return kCAM_API_INTERNAL_ERROR;
  }
  if (object->Initialize() != 1) {
    m_pDelete(object);
    SIM_TRACE(LINK("CreateCamera"), "CCommunicationQelQZSim::CreateCamera End(Error:CCameraSimulator::Initialize).\n");
    return kCAM_API_INTERNAL_ERROR;
  }
  m_pCameraObj = object;
  SIM_TRACE(LINK("CreateCamera"), "CCommunicationQelQZSim::CreateCamera End.\n");
  return kCAM_NO_ERROR;
}

tagCAM_ERROR CCommunicationQelQZSim::DeleteCamera() {
  if (m_pCameraObj == nullptr) {
    SIM_TRACE(LINK("DeleteCamera"), "CCommunicationQelQZSim::DeleteCamera End(Object is nullptr).\n");
    return kCAM_API_INVALID_OBJECT;
  }
  m_pCameraObj->Finalize();
  if (m_pDelete != nullptr) m_pDelete(m_pCameraObj);
  m_pCameraObj = nullptr;
  return kCAM_NO_ERROR;
}

template <typename Call>
tagCAM_ERROR CCommunicationQelQZSim::Forward(const char* source, tagCAM_ERROR refused, Call call,
                                             const char* refusedText, bool streamOperation) {
  if (m_pCameraObj == nullptr) {
    SIM_TRACE(source, "%s End(Error:%s == nullptr).\n", source, streamOperation ? "m_pSimCameraObj" : "m_pCameraObj");
    return kCAM_API_INTERNAL_ERROR;
  }
  if (call(m_pCameraObj) == 1) {
    SIM_TRACE(source, "%s End.\n", source);
    return kCAM_NO_ERROR;
  }
  SIM_TRACE(source, "%s End(Error:%s).\n", source, refusedText != nullptr ? refusedText : errorName(refused));
  return refused;
}

#define START(op, ...) SIM_TRACE(LINK(op), "CCommunicationQelQZSim::" op " Start" __VA_ARGS__)
#define REGION_START(op, r)                                                                                    \
  SIM_TRACE(LINK(op), "CCommunicationQelQZSim::" op " Start(Left%d Top:%d Right:%d Bottom:%d).\n", r ? r->left : 0, \
            r ? r->top : 0, r ? r->right : 0, r ? r->bottom : 0)
#define SIMPLE_START(op) SIM_TRACE(LINK(op), "CCommunicationQelQZSim::" op " Start.\n")

tagCAM_ERROR CCommunicationQelQZSim::GetVersion(int32_t device, char* text) {
  SIMPLE_START("GetVersion");
  char buffer[256] = {};
  const tagCAM_ERROR e =
      Forward(LINK("GetVersion"), kCAM_API_INTERNAL_ERROR, [&](auto* o) { return o->GetVersion(device, buffer); });
  buffer[255] = '\0';
  if (e == kCAM_NO_ERROR && text != nullptr) std::memcpy(text, buffer, sizeof buffer);
  return e;
}

tagCAM_ERROR CCommunicationQelQZSim::GetSerialNumberEx(int32_t device, char* text) {
  START("GetSerialNumberEx", "(Device ID:%d).\n", device);
  char buffer[255] = {};
  const tagCAM_ERROR e = Forward(LINK("GetSerialNumberEx"), kCAM_API_INTERNAL_ERROR,
                                 [&](auto* o) { return o->GetSerialNumber(device, buffer); });
  buffer[254] = '\0';
  if (e == kCAM_NO_ERROR && text != nullptr) std::memcpy(text, buffer, std::strlen(buffer) + 1);
  return e;
}

tagCAM_ERROR CCommunicationQelQZSim::SetReceiveThreadID(uint32_t threadId, uint32_t message) {
  SIMPLE_START("SetReceiveThreadID");
  if (m_pCameraObj == nullptr) {
    SIM_TRACE(LINK("SetReceiveThreadID"), "CCommunicationQelQZSim::SetReceiveThreadID End(Error:m_pCameraObj == nullptr).\n");
    return kCAM_API_INTERNAL_ERROR;
  }
  m_pCameraObj->SetReceiveThreadID(threadId, message);  // its answer is not used
  return kCAM_NO_ERROR;
}

// Setters and getters of one value.
#define SET1(op, simop, error, type, startFormat)                                                   \
  tagCAM_ERROR CCommunicationQelQZSim::op(type value) {                                            \
    START(#op, startFormat, value);                                                                \
    return Forward(LINK(#op), error, [&](auto* o) { return o->simop(value); });                    \
  }
#define SET1_PLAIN(op, simop, error, type)                                                          \
  tagCAM_ERROR CCommunicationQelQZSim::op(type value) {                                            \
    SIMPLE_START(#op);                                                                             \
    return Forward(LINK(#op), error, [&](auto* o) { return o->simop(value); });                    \
  }
#define GET1(op, simop, type)                                                                       \
  tagCAM_ERROR CCommunicationQelQZSim::op(type* value) {                                           \
    SIMPLE_START(#op);                                                                             \
    return Forward(LINK(#op), kCAM_API_INTERNAL_ERROR, [&](auto* o) { return o->simop(value); }); \
  }
#define SET_REGION(op, simop, error)                                                                \
  tagCAM_ERROR CCommunicationQelQZSim::op(const tagCAM_RECTANGLE_EX* region) {                     \
    REGION_START(#op, region);                                                                     \
    const qzsim::Rect r = toSim(region);                                                           \
    return Forward(LINK(#op), error, [&](auto* o) { return o->simop(&r); });                       \
  }
#define GET_REGION(op, simop)                                                                       \
  tagCAM_ERROR CCommunicationQelQZSim::op(tagCAM_RECTANGLE_EX* region) {                           \
    SIMPLE_START(#op);                                                                             \
    RegionOut out{region};                                                                         \
    const tagCAM_ERROR e = Forward(LINK(#op), kCAM_API_INTERNAL_ERROR,                             \
                                   [&](auto* o) { return o->simop(region ? &out.sim : nullptr); }); \
    if (e != kCAM_NO_ERROR) out.out = nullptr;                                                     \
    return e;                                                                                      \
  }
#define ACTION(op, simop, error)                                                                    \
  tagCAM_ERROR CCommunicationQelQZSim::op() {                                                      \
    SIMPLE_START(#op);                                                                             \
    return Forward(LINK(#op), error, [&](auto* o) { return o->simop(); });                         \
  }
#define STREAM(op, simop)                                                                           \
  tagCAM_ERROR CCommunicationQelQZSim::op() {                                                      \
    SIMPLE_START(#op);                                                                             \
    return Forward(LINK(#op), kCAM_API_INTERNAL_ERROR, [&](auto* o) { return o->simop(); }, #simop "()", true); \
  }
#define SIZE_SET(op, simop, error)                                                                  \
  tagCAM_ERROR CCommunicationQelQZSim::op(int32_t width, int32_t height) {                        \
    START(#op, "(lWidth:%d lHeight:%d).\n", width, height);                                        \
    return Forward(LINK(#op), error, [&](auto* o) { return o->simop(width, height); });            \
  }
#define SIZE_GET(op, simop)                                                                         \
  tagCAM_ERROR CCommunicationQelQZSim::op(int32_t* width, int32_t* height) {                      \
    SIMPLE_START(#op);                                                                             \
    return Forward(LINK(#op), kCAM_API_INTERNAL_ERROR, [&](auto* o) { return o->simop(width, height); }); \
  }

SET1(SetAeAdjustmentEx, SetAeAdjustment, kCAM_AE_INVALID_ADJUSTMENT_PARAM, int32_t, "(Coef:%d).\n")
GET1(GetAeAdjustmentEx, GetAeAdjustment, int32_t)
SET_REGION(SetAeRegionEx, SetAeRegion, kCAM_AE_INVALID_REGION)
GET_REGION(GetAeRegionEx, GetAeRegion)
SET1(SetExpModeEx, SetExpMode, kCAM_EXP_INVALID_MODE, int32_t, "(Mode:%d).\n")
GET1(GetExpModeEx, GetExpMode, int32_t)
SET1(SetExpGainedExposureModeEx, SetExpGainedExposureMode, kCAM_EXP_INVALID_GAINED_EXPOSURE_MODE, int32_t, "(Mode:%d).\n")
GET1(GetExpGainedExposureModeEx, GetExpGainedExposureMode, int32_t)
SET1_PLAIN(SetExpIso, SetExpIso, kCAM_EXP_INVALID_ISO, int32_t)
GET1(GetExpIso, GetExpIso, int32_t)
SET_REGION(SetFcsRegion, SetFcsRegion, kCAM_FCS_INVALID_REGION)
GET_REGION(GetFcsRegion, GetFcsRegion)
ACTION(FcsStart, FcsStart, kCAM_API_INTERNAL_ERROR)
ACTION(FcsStop, FcsStop, kCAM_API_INTERNAL_ERROR)
ACTION(WBCalibrateBalance, WBCalibrateBalance, kCAM_WB_CALIBRATE_ERROR)
SET1(SetWbMode, SetWbMode, kCAM_API_INTERNAL_ERROR, int32_t, "(Mode:%d).\n")
GET1(GetWbMode, GetWbMode, int32_t)
SET_REGION(SetWbRegion, SetWbRegion, kCAM_API_INTERNAL_ERROR)
GET_REGION(GetWbRegion, GetWbRegion)
ACTION(BBCalibrateBalance, BBCalibrateBalance, kCAM_API_INTERNAL_ERROR)
SET1_PLAIN(SetBbMode, SetBbMode, kCAM_API_INTERNAL_ERROR, int32_t)
GET1(GetBbMode, GetBbMode, int32_t)
GET_REGION(GetBbRegion, GetBbRegion)
SET1(SetIpColor, SetIpColor, kCAM_IP_INVALID_COLOR_MODE, int32_t, "(ColorMode:%d).\n")
GET1(GetIpColor, GetIpColor, int32_t)
SET1(SetIpColorSpace, SetIpColorSpace, kCAM_IP_INVALID_COLOR_SPACE_MODE, int32_t, "(Mode:%d).\n")
GET1(GetIpColorSpace, GetIpColorSpace, int32_t)
SET1(SetIpSharpnessMode, SetIpSharpnessMode, kCAM_IP_INVALID_SHARPNESS, int32_t, "(Mode:%d).\n")
GET1(GetIpSharpnessMode, GetIpSharpnessMode, int32_t)
SET1(SetIpContrastMode, SetIpContrastMode, kCAM_IP_INVALID_CONTRAST_MODE, int32_t, "(Mode:%d).\n")
GET1(GetIpContrastMode, GetIpContrastMode, int32_t)
STREAM(StartLvMovie, StartLvMovie)
STREAM(StopLvMovie, StopLvMovie)
SIZE_SET(SetLvImageSize, SetLvImageSize, kCAM_LV_INVALID_IMAGE_SIZE)
SIZE_GET(GetLvImageSize, GetLvImageSize)
SET1_PLAIN(SetLvBinningMode, SetLvBinningMode, kCAM_LV_INVALID_BINNING_MODE, int32_t)
GET1(GetLvBinningMode, GetLvBinningMode, int32_t)
SET1(SetLvBytesAChannel, SetLvBytesAChannel, kCAM_LV_INVALID_BIT_A_PIXEL, int32_t, "(lBytes:%d).\n")
GET1(GetLvBytesAChannel, GetLvBytesAChannel, int32_t)
SET_REGION(SetLvRoi, SetLvRoi, kCAM_ROI_INVALID_PARAMETER)
GET_REGION(GetLvRoi, GetLvRoi)
SET1(SetLvCCDImageType, SetLvCCDImageType, kCAM_LV_INVALID_CCD_IMAGE_TYPE, int32_t, "(Type:%d).\n")
GET1(GetLvCCDImageType, GetLvCCDImageType, int32_t)
STREAM(CaptureSia, CaptureSia)
STREAM(StopSia, StopSia)
SIZE_SET(SetSiaImageSize, SetSiaImageSize, kCAM_SIA_INVALID_IMAGE_SIZE)
SIZE_GET(GetSiaImageSize, GetSiaImageSize)
SET1_PLAIN(SetSiaBinningMode, SetSiaBinningMode, kCAM_SIA_INVALID_BINNING_MODE, int32_t)
GET1(GetSiaBinningMode, GetSiaBinningMode, int32_t)
SET1(SetSiaBytesAChannel, SetSiaBytesAChannel, kCAM_SIA_INVALID_BYTES_A_CHANNEL, int32_t, "(lBytes:%d).\n")
GET1(GetSiaBytesAChannel, GetSiaBytesAChannel, int32_t)
SET_REGION(SetSiaRoi, SetSiaRoi, kCAM_ROI_INVALID_PARAMETER)
GET_REGION(GetSiaRoi, GetSiaRoi)
SET1(SetSiaCCDImageType, SetSiaCCDImageType, kCAM_SIA_INVALID_CCD_IMAGE_TYPE, int32_t, "(Type:%d).\n")
GET1(GetSiaCCDImageType, GetSiaCCDImageType, int32_t)

tagCAM_ERROR CCommunicationQelQZSim::SetBbRegion(const tagCAM_RECTANGLE_EX* region) {
  SIMPLE_START("SetBbRegion");
  const qzsim::Rect r = toSim(region);
  return Forward(LINK("SetBbRegion"), kCAM_API_INTERNAL_ERROR, [&](auto* o) { return o->SetBbRegion(&r); });
}

tagCAM_ERROR CCommunicationQelQZSim::SetExpShutterSpeed(const tagCAM_RATIONAL* speed) {
  START("SetExpShutterSpeed", "(Nume:%d Deno:%d).\n", speed ? speed->numerator : 0, speed ? speed->denominator : 0);
  const qzsim::Rational r = speed ? qzsim::Rational{speed->numerator, speed->denominator} : qzsim::Rational{};
  return Forward(LINK("SetExpShutterSpeed"), kCAM_EXP_INVALID_SHUTTER_SPEED,
                 [&](auto* o) { return o->SetExpShutterSpeed(speed ? &r : nullptr); });
}

tagCAM_ERROR CCommunicationQelQZSim::GetExpShutterSpeed(tagCAM_RATIONAL* speed) {
  SIMPLE_START("GetExpShutterSpeed");
  qzsim::Rational r{};
  const tagCAM_ERROR e = Forward(LINK("GetExpShutterSpeed"), kCAM_API_INTERNAL_ERROR,
                                 [&](auto* o) { return o->GetExpShutterSpeed(speed ? &r : nullptr); });
  if (e == kCAM_NO_ERROR && speed != nullptr) *speed = {r.numerator, r.denominator};
  return e;
}

tagCAM_ERROR CCommunicationQelQZSim::SetExpRealExposureLimitEx(const tagCAM_RATIONAL* limit) {
  START("SetExpRealExposureLimitEx", "(Nume:%d Deno:%d).\n", limit ? limit->numerator : 0,
        limit ? limit->denominator : 0);
  const qzsim::Rational r = limit ? qzsim::Rational{limit->numerator, limit->denominator} : qzsim::Rational{};
  return Forward(LINK("SetExpRealExposureLimitEx"), kCAM_EXP_INVALID_REAL_EXPOSURE_LIMIT,
                 [&](auto* o) { return o->SetExpRealExposureLimit(limit ? &r : nullptr); });
}

tagCAM_ERROR CCommunicationQelQZSim::GetExpRealExposureLimitEx(tagCAM_RATIONAL* limit) {
  SIMPLE_START("GetExpRealExposureLimitEx");
  qzsim::Rational r{};
  const tagCAM_ERROR e = Forward(LINK("GetExpRealExposureLimitEx"), kCAM_API_INTERNAL_ERROR,
                                 [&](auto* o) { return o->GetExpRealExposureLimit(limit ? &r : nullptr); });
  if (e == kCAM_NO_ERROR && limit != nullptr) *limit = {r.numerator, r.denominator};
  return e;
}

tagCAM_ERROR CCommunicationQelQZSim::SetWbRGBGain(double red, double green, double blue) {
  START("SetWbRGBGain", "(R:%8.3f G:%8.3f B:%8.3f).\n", red, green, blue);
  return Forward(LINK("SetWbRGBGain"), kCAM_API_INTERNAL_ERROR,
                 [&](auto* o) { return o->SetWbRGBGain(red, green, blue); });
}

tagCAM_ERROR CCommunicationQelQZSim::GetWbRGBGain(double* red, double* green, double* blue) {
  SIMPLE_START("GetWbRGBGain");
  return Forward(LINK("GetWbRGBGain"), kCAM_API_INTERNAL_ERROR,
                 [&](auto* o) { return o->GetWbRGBGain(red, green, blue); });
}

tagCAM_ERROR CCommunicationQelQZSim::SetBbRGBOffset(uint16_t red, uint16_t green, uint16_t blue) {
  SIMPLE_START("SetBbRGBOffset");
  return Forward(LINK("SetBbRGBOffset"), kCAM_API_INTERNAL_ERROR,
                 [&](auto* o) { return o->SetBbRGBOffset(red, green, blue); });
}

tagCAM_ERROR CCommunicationQelQZSim::GetBbRGBOffset(uint16_t* red, uint16_t* green, uint16_t* blue) {
  SIMPLE_START("GetBbRGBOffset");
  return Forward(LINK("GetBbRGBOffset"), kCAM_API_INTERNAL_ERROR,
                 [&](auto* o) { return o->GetBbRGBOffset(red, green, blue); });
}

tagCAM_ERROR CCommunicationQelQZSim::SetIpCustomBWCoefficient(double red, double green, double blue) {
  SIMPLE_START("SetIpCustomBWCoefficient");
  return Forward(LINK("SetIpCustomBWCoefficient"), kCAM_API_INTERNAL_ERROR,
                 [&](auto* o) { return o->SetIpCustomBWCoefficient(red, green, blue); });
}

tagCAM_ERROR CCommunicationQelQZSim::GetIpCustomBWCoefficient(double* red, double* green, double* blue) {
  SIMPLE_START("GetIpCustomBWCoefficient");
  return Forward(LINK("GetIpCustomBWCoefficient"), kCAM_API_INTERNAL_ERROR,
                 [&](auto* o) { return o->GetIpCustomBWCoefficient(red, green, blue); });
}

tagCAM_ERROR CCommunicationQelQZSim::PauseLvMovie(int32_t pause) {
  SIMPLE_START("PauseLvMovie");
  if (m_pCameraObj == nullptr) {
    SIM_TRACE(LINK("PauseLvMovie"), "CCommunicationQelQZSim::PauseLvMovie End(Error:m_pSimCameraObj == nullptr).\n");
    return kCAM_API_INTERNAL_ERROR;
  }
  if (m_pCameraObj->PauseLvMovie(pause) == 1) {
    SIM_TRACE(LINK("PauseLvMovie"), "CCommunicationQelQZSim::PauseLvMovie End.\n");
    return kCAM_NO_ERROR;
  }
  SIM_TRACE(LINK("PauseLvMovie"), "CCommunicationQelQZSim::PauseLvMovie End(Error:PauseLvMovie( %d )).\n", pause);
  return kCAM_API_INTERNAL_ERROR;
}

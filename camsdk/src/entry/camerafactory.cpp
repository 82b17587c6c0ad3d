// SDK start and end, the camera factory and the handle model.
#include "entry/camerafactory.h"
#include "entry/exportguard.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "camsdk/camapi.h"
#include "core/appcallback.h"
#include "core/cameracorebase.h"
#include "entry/cameraregistry.h"
#include "logkit/logkit.h"
#include "entry/sdkerror.h"
#include "entry/sdkframe.h"
#include "platform/ini.h"
#include "platform/large_buffer.h"

namespace {

std::atomic<CCameraCore*> g_pCurrentCamera{nullptr};

// The 32-bit -1 widened without sign: CAM_DeleteCameraEx's name for the current camera.
const auto kCurrentCameraAlias = reinterpret_cast<CAM_HANDLE>(static_cast<uintptr_t>(0xFFFFFFFFu));

struct ModelRow {
  const char* prefix;
  CameraClass camera;
  CameraClass simulated;      // used when simulatorSection is set and enabled
  const char* simulatorSection;
  uint32_t frameBufferSize;
  bool limitIndex;            // device index limited to 0..9
  bool openBoard;             // opened with InitializeBoard
  const char* selectTrace;
  const char* simulatorTrace;
};

// Searched in order; the first prefix that begins the name wins.
constexpr ModelRow kModels[] = {
    {"QZ630:", CameraClass::QZ630, CameraClass::QZ630, nullptr, 0xAB0000, true, false,
     "SELECT QZ630 (CreateCamera)\n", nullptr},
    {"QZ640:", CameraClass::QZ640, CameraClass::QZ640, nullptr, 0x75F000, true, false,
     "SELECT QZ640 (CreateCamera)\n", nullptr},
    {"QZ810:", CameraClass::QZ810, CameraClass::QZ810, nullptr, 0x55C000, true, false,
     "SELECT QZ810 (CreateCamera)\n", nullptr},
    {"PCIF3", CameraClass::QZCIF3, CameraClass::QZCIF3, nullptr, 0x550000, true, true,
     "SELECT PCIF3ボード (CreateCamera)\n", nullptr},
    {"QZ420:", CameraClass::QZ420, CameraClass::QZ420Sim, "QZ420", 0, false, false, "SELECT QZ420( CreateCamera )\n",
     "SELECT QZ420 Simulator( CreateCamera )\n"},
    {"QZ450:", CameraClass::QZ450, CameraClass::QZ450Sim, "QZ450", 0, false, false, "SELECT QZ450( CreateCamera )\n",
     "SELECT QZ450 Simulator( CreateCamera )\n"},
    {"QZ650:", CameraClass::QZ650, CameraClass::QZ650Sim, "QZ650", 0, false, false, "SELECT QZ650( CreateCamera )\n",
     "SELECT QZ650 Simulator( CreateCamera )\n"},
    {"QZM650:", CameraClass::QZM650, CameraClass::QZM650, nullptr, 0, false, false,
     "SELECT QZM650( CreateCamera )\n", nullptr},
    {"PSYS", CameraClass::QZ650, CameraClass::QZ650, nullptr, 0, false, true, "SELECT PSYS Board( CreateCamera )\n",
     nullptr},
    {"QZ430:", CameraClass::QZ430, CameraClass::QZ430Sim, "QZ430", 0, false, false, "SELECT QZ430( CreateCamera )\n",
     "SELECT QZ430 Simulator( CreateCamera )\n"},
    {"QZ460:", CameraClass::QZ460, CameraClass::QZ460Sim, "QZ460", 0, false, false, "SELECT QZ460( CreateCamera )\n",
     "SELECT QZ460 Simulator( CreateCamera )\n"},
    {"QZ660:", CameraClass::QZ660, CameraClass::QZ660Sim, "QZ660", 0, false, false, "SELECT QZ660( CreateCamera )\n",
     "SELECT QZ660 Simulator( CreateCamera )\n"},
    {"QZM660:", CameraClass::QZ660, CameraClass::QZ660Sim, "QZM660", 0, false, false,
     "SELECT QZM660( CreateCamera )\n", "SELECT QZM660 Simulator( CreateCamera )\n"},
};

const ModelRow* findModel(const char* name) {
  for (const auto& row : kModels)
    if (std::strncmp(name, row.prefix, std::strlen(row.prefix)) == 0) return &row;
  return nullptr;
}

// The last character of the name read as a decimal number, minus 1.
int32_t deviceIndexOf(const char* name, bool limit) {
  const std::size_t length = std::strlen(name);
  const char last[2] = {length ? name[length - 1] : '\0', '\0'};
  int32_t index = static_cast<int32_t>(std::atol(last)) - 1;
  if (limit) index = index < 0 ? 0 : (index > 9 ? 9 : index);
  return index;
}

// Ends an object the factory made: Finalize, then destroy.
void finishCamera(std::unique_ptr<CCameraCore> camera) {
  if (camera) camera->Finalize();
  if (!camera) return;
  camera.reset();
  // The camera's threads freed their buffers into heaps of their own, which would
  // keep them for threads that never come back: a reconnect would grow the process.
  platform::returnFreedHeapMemory();
}

#define FACTORY_TRACE(text) SENCOR_TRACE(L"CreateCameraEx", "%s", text)

CAM_HANDLE CreateCameraEx(const char* name, int bSynchronized, int option) {
  // The open's settings writes (the board's, the virtual camera's) wait for a
  // lock held elsewhere once between them.
  const platform::ini::SettingsOperation settings("CAM_CreateCameraEx");
  if (g_OutputLog == 1 && kCoverageSwitch && ReadCoverSequence(0) != 0) {
    LogTraceStdFormatA("SEQUENCE No.%s,%s", L"[Cover]", SENCOR_WIDEN(__FILE__), __LINE__, "0", "true");
    WriteCoverSequence(0, 0);
  }
  SENCOR_COVER();
  SENCOR_TRACE(L"CreateCameraEx", "===== CAM_CreateCameraEx =====\n");

  if (bSynchronized == 0) {
    sdkerror::set(kCAM_WRONG_SYNCHRONIZED_MODE, kCAM_DETAIL_NONE);
    return nullptr;
  }
  if (name == nullptr) {
    sdkerror::set(kCAM_API_CAMERA_NOT_FOUND, kCAM_DETAIL_NONE);
    return nullptr;
  }
  if (g_pCurrentCamera.load() != nullptr) {
    FACTORY_TRACE("オブジェクト生成済み( CreateCamera )\n");
    sdkerror::set(kCAM_API_OBJECT_ALREADY_CREATED, kCAM_DETAIL_NONE);
    return nullptr;
  }
  const ModelRow* row = findModel(name);
  if (row == nullptr) {
    FACTORY_TRACE("Camera not found (CreateCamera)\n");
    sdkerror::set(kCAM_API_CAMERA_NOT_FOUND, kCAM_DETAIL_NONE);
    return nullptr;
  }
  const bool simulated = row->simulatorSection != nullptr && IsSimulatorEnabled(row->simulatorSection) != 0;
  FACTORY_TRACE(simulated ? row->simulatorTrace : row->selectTrace);

  std::unique_ptr<CCameraCore> camera = constructCamera(simulated ? row->simulated : row->camera, row->frameBufferSize);
  if (!camera) {
    FACTORY_TRACE("CreateCameraEx End(Error:Failed class).\n");
    sdkerror::set(kCAM_API_LIB_INITIALIZE_ERROR, kCAM_DETAIL_CREATE_FAILED);
    return nullptr;
  }
  if (camera->Initialize() != 1) {
    // Finalize may follow a failed Initialize; it releases what was half made.
    finishCamera(std::move(camera));
    FACTORY_TRACE("CreateCameraEx End(Error:Failed Initialize).\n");
    sdkerror::set(kCAM_API_LIB_INITIALIZE_ERROR, kCAM_DETAIL_CREATE_FAILED);
    return nullptr;
  }

  const int32_t index = deviceIndexOf(name, row->limitIndex);
  if (row->openBoard)
    camera->InitializeBoard(index, nullptr);
  else
    camera->InitializeCamera(index, nullptr, option);

  tagCAM_ERROR error = kCAM_NO_ERROR;
  tagCAM_ERROR detail = kCAM_DETAIL_NONE;
  camera->GetDetailError(1, &error, &detail);

  // A camera that opened and reports a temperature warning is usable: the
  // application reads the warning, the camera is kept.
  const bool warning =
      error >= kCAM_WARNING_FIRST || error == kCAM_CCD_HOT_WARNING || error == kCAM_CCD_COOL_WARNING;
  if (error != kCAM_NO_ERROR && !warning) {
    finishCamera(std::move(camera));
    sdkerror::set(error, detail);
    FACTORY_TRACE("オブジェクト初期化エラー( CreateCamera )\n");
    return nullptr;
  }
  // Only one camera may be current, also when two threads create at once.
  CCameraCore* expected = nullptr;
  if (!g_pCurrentCamera.compare_exchange_strong(expected, camera.get())) {
    finishCamera(std::move(camera));
    FACTORY_TRACE("オブジェクト生成済み( CreateCamera )\n");
    sdkerror::set(kCAM_API_OBJECT_ALREADY_CREATED, kCAM_DETAIL_NONE);
    return nullptr;
  }
  if (error < kCAM_WARNING_FIRST) sdkerror::set(error, detail);
  return camera.release();
}

// The legacy start and end calls only leave (10, 1000).
int notNeeded() {
  sdkerror::set(kCAM_API_NOT_SUPPORTED, kCAM_DETAIL_NONE);
  return 0;
}

}  // namespace

CCameraCore* currentCamera() { return g_pCurrentCamera.load(); }

CCameraCore* cameraOf(CAM_HANDLE handle) {
  CCameraCore* current = g_pCurrentCamera.load();
  if (handle != nullptr && handle == current) return current;
  sdkerror::set(kCAM_API_INVALID_OBJECT, kCAM_DETAIL_NONE);
  return nullptr;
}

int refuseBeforeCamera(CCameraCore* camera, tagCAM_ERROR error) {
  if (auto* base = dynamic_cast<CCameraCoreBase*>(camera)) base->RecordRefusal(error);
  sdkerror::set(error, kCAM_DETAIL_NONE);
  return 0;
}

extern "C" {

SENCOR_API int CAM_InitializeSDK() try {
  SENCOR_TRACE(L"CAM_InitializeSDK", "===== CAM_InitializeSDK =====\n");
  return notNeeded();
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_TerminateSDK() try {
  SENCOR_TRACE(L"CAM_TerminateSDK", "===== CAM_TerminateSDK =====\n");
  return notNeeded();
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_Enum1394CameraEx(...) try {
  SENCOR_TRACE(L"CAM_Enum1394CameraEx", "===== CAM_Enum1394CameraEx =====\n");
  return notNeeded();
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API CAM_HANDLE CAM_CreateCameraEx(const char* cameraName, int bSynchronized) try {
  return CreateCameraEx(cameraName, bSynchronized, 0);
}
SENCOR_EXPORT_GUARD(CAM_HANDLE)

SENCOR_API CAM_HANDLE CAM_CreateCameraEx2(const char* cameraName, int bSynchronized, int option) try {
  SENCOR_TRACE(L"CAM_CreateCameraEx2", "===== CAM_CreateCameraEx2 =====\n");
  return CreateCameraEx(cameraName, bSynchronized, option);
}
SENCOR_EXPORT_GUARD(CAM_HANDLE)

SENCOR_API int CAM_DeleteCameraEx(CAM_HANDLE handle, int bSynchronized) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_DeleteCameraEx", "===== CAM_DeleteCameraEx =====\n");
  CCameraCore* current = g_pCurrentCamera.load();
  if (handle == kCurrentCameraAlias) handle = current;
  if (handle == nullptr) return 0;
  // Only the current camera may be deleted: any other pointer may be stale.
  if (handle != current) {
    sdkerror::set(kCAM_API_INVALID_OBJECT, kCAM_DETAIL_NONE);
    return 0;
  }
  // The camera's callback runs on one of its threads, which the delete ends:
  // refused there, since a thread cannot wait for itself.
  if (IsInsideCallbackOf(current)) {
    sdkerror::set(kCAM_API_CALLED_IN_INVALID_STATE, kCAM_DETAIL_NONE);
    SENCOR_TRACE(L"CAM_DeleteCameraEx", "CAM_DeleteCameraEx End(Error:called from the camera's own callback).\n");
    return 0;
  }
  if (current->DeleteCamera(bSynchronized) == 0) {
    // The camera stays and says why; so does the SDK's pair, for a caller
    // that reads it without the handle it just tried to delete.
    if (const auto* base = dynamic_cast<const CCameraCoreBase*>(current)) {
      tagCAM_ERROR last = kCAM_NO_ERROR, detail = kCAM_DETAIL_NONE;
      base->ReadErrorPair(&last, &detail);
      sdkerror::set(last, detail);
    }
    return 0;
  }
  CCameraCore* expected = current;
  if (!g_pCurrentCamera.compare_exchange_strong(expected, nullptr)) return 0;  // deleted meanwhile
  finishCamera(std::unique_ptr<CCameraCore>(current));
  return 1;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_IsCameraObjectValidEx(CAM_HANDLE handle) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_IsCameraObjectValidEx", "===== CAM_IsCameraObjectValidEx =====\n");
  return handle != nullptr && handle == g_pCurrentCamera.load() ? 1 : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API tagCAM_ERROR CAM_CheckDeviceState() try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_CheckDeviceState", "===== CAM_CheckDeviceState =====\n");
  if (g_pCurrentCamera.load() != nullptr) return kCAM_NO_ERROR;
  auto probe = constructCamera(CameraClass::QZ650, 0);
  // Without a probe nothing was checked; say so rather than report "no error".
  if (!probe) return kCAM_OUT_OF_MEMORY;
  return probe->IsFatalError();
}
SENCOR_EXPORT_GUARD(tagCAM_ERROR)

}  // extern "C"

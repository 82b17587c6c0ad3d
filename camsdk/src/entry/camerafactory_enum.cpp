// Camera enumeration over every camera family.
#include <cstring>
#include <memory>
#include <vector>

#include "entry/camerafactory.h"
#include "entry/exportguard.h"
#include "entry/cameraregistry.h"
#include "camsdk/camapi.h"
#include "entry/sdkerror.h"
#include "entry/sdkframe.h"
#include "platform/ini.h"

namespace {

constexpr int kLocalNameChars = 256;

// The probe list, in the order the families are asked.
std::vector<CameraClass> probeList(bool boardMode) {
  std::vector<CameraClass> probes;
  probes.push_back(IsSimulatorEnabled("QZ660") ? CameraClass::QZ660Sim : CameraClass::QZ660);
  probes.push_back(IsSimulatorEnabled("QZ650") ? CameraClass::QZ650Sim : CameraClass::QZ650);
  if (IsSimulatorEnabled("QZ430") || IsSimulatorEnabled("QZ460")) {
    probes.push_back(CameraClass::QZ430Sim);
    probes.push_back(CameraClass::QZ460Sim);
  } else {
    probes.push_back(CameraClass::QZ430);  // one probe serves QZ430 and QZ460
  }
  probes.push_back(IsSimulatorEnabled("QZ420") ? CameraClass::QZ420Sim : CameraClass::QZ420);
  probes.push_back(IsSimulatorEnabled("QZ450") ? CameraClass::QZ450Sim : CameraClass::QZ450);
  if (boardMode) {
    probes.push_back(CameraClass::QZCIF3);
  } else {
    probes.push_back(CameraClass::QZ640);
    probes.push_back(CameraClass::QZ810);
  }
  probes.push_back(CameraClass::QZ630);
  probes.push_back(CameraClass::QZM650);
  return probes;
}

void fail(tagCAM_ERROR error) { sdkerror::set(error, kCAM_DETAIL_NONE); }

}  // namespace

extern "C" SENCOR_API int CAM_EnumCameraEx(int bSynchronized, char** names, int count, int size) try {
  SENCOR_TRACE(L"CAM_EnumCameraEx", "===== CAM_EnumCameraEx =====\n");
  // Every family's probe writes settings: a lock held elsewhere is waited for once.
  const platform::ini::SettingsOperation settings("CAM_EnumCameraEx");
  if (bSynchronized != 1) {
    fail(kCAM_WRONG_SYNCHRONIZED_MODE);
    return 0;
  }
  if (currentCamera() != nullptr) {
    fail(kCAM_API_CALLED_IN_INVALID_STATE);
    return 0;
  }
  if (count < 2 || count > 10 || size < 7 || size > 33 || names == nullptr) {
    fail(kCAM_API_ENUM_FAILED);
    return 0;
  }
  for (int i = 0; i < count; ++i) {
    if (names[i] == nullptr) {
      fail(kCAM_API_ENUM_FAILED);
      return 0;
    }
  }
  // "__BOARD__" needs nine characters; a shorter buffer cannot hold it.
  const bool boardMode = size >= 9 && std::memcmp(names[0], "__BOARD__", 9) == 0;

  std::vector<std::unique_ptr<CCameraCore>> probes;
  for (CameraClass c : probeList(boardMode)) probes.push_back(constructCamera(c, 0));

  for (int i = 0; i < count; ++i) names[i][0] = '\0';

  int found = 0;
  for (auto& probe : probes) {
    if (!probe || found == count) continue;
    if (probe->Initialize() != 1) continue;
    const int32_t indexes = probe->GetConnectCountMax();
    for (int32_t index = 0; index < indexes && found < count; ++index) {
      char name[kLocalNameChars] = {};
      const int answered = boardMode ? probe->GetPCIBoardIDName(index, name, kLocalNameChars)
                                     : probe->GetCameraName(index, name, kLocalNameChars);
      if (answered != 1) continue;
      name[kLocalNameChars - 1] = '\0';
      if (g_OutputLog == 1)
        LogTraceStdFormatA("CAM_EnumCameraEx GetCameraName:%s\n", L"[Comm]", L"CAM_EnumCameraEx", __LINE__, name);
      // A name that does not fit the caller's buffer is left out, never cut:
      // its last character is the device index.
      const std::size_t length = std::strlen(name);
      if (length >= static_cast<std::size_t>(size)) continue;
      std::memcpy(names[found], name, length + 1);
      ++found;
    }
  }
  for (auto& probe : probes) {
    if (probe) probe->Finalize();
  }
  probes.clear();

  if (found == 0) {
    fail(kCAM_API_ENUM_FAILED);
    return 0;
  }
  return 1;
}
SENCOR_EXPORT_GUARD(int)

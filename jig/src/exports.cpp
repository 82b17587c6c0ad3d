// The six plain exports: the two runs, and the model guard of the QZ420/QZ450
// procedures.

#include "camsdk/camapi.h"
#include "jiglog.h"
#include "jigmodel.h"
#include "qz420.h"
#include "rigkit/rigkit.h"

namespace {

// A null camera records the SDK error 2; any kind but the QZ420's and the
// QZ450's fails quietly, leaving the camera's last error as it was.
template <class Operation>
int guarded(void* camera, const char* banner, Operation operation) {
  if (g_nOutputLog == 1) JigLogWrite(banner);
  if (camera == nullptr) {
    CAM_SetLastErrorEx(nullptr, 1, kCAM_API_INVALID_PARAM, nullptr);
    return 0;
  }
  int32_t kind = 0;
  if (!queryCameraKind(camera, &kind)) return 0;
  if (kind != jigkind::kQZ420 && kind != jigkind::kQZ450) return 0;
  return operation();
}

}  // namespace

extern "C" {

RIGKIT_API int CAM_CheckShadingCamera(void* camera) {
  ReadLogSetting();
  if (g_nOutputLog == 1) JigLogWrite("===== CAM_CheckShadingCamera =====\n");
  CJig_CheckShadingCameraControl control(nullptr);
  return control.Jig_CheckShadingCamera(camera);
}

RIGKIT_API int CAM_DetectAndSetPixelDefects(void* camera, Jig_ProgressCallback callback, void* user) {
  ReadLogSetting();
  if (g_nOutputLog == 1) JigLogWrite("===== CAM_DetectAndSetPixelDefects =====\n");
  CJig_DetectAndSetPixelDefectsControl control(nullptr);
  return control.Jig_DetectAndSetPixelDefects(camera, callback, user);
}

RIGKIT_API int CAM_EST_AdjustBlackDiff(void* camera) {
  return guarded(camera, "===== CAM_EST_AdjustBlackDiff =====\n", [&] { return JIG_QZ420_AdjustBlackDiff(camera); });
}

RIGKIT_API int CAM_EST_AdjustLevelDiff(void* camera) {
  return guarded(camera, "===== CAM_EST_AdjustLevelDiff =====\n", [&] { return JIG_QZ420_AdjustLevelDiff(camera); });
}

RIGKIT_API int CAM_EST_ResetDiff(void* camera) {
  return guarded(camera, "===== CAM_EST_ResetDiff =====\n", [&] { return JIG_QZ420_ResetDiff(camera); });
}

RIGKIT_API int CAM_MNT_RunTest(void* camera, int32_t mode, void*, void*) {
  return guarded(camera, "===== CAM_MNT_RunTest =====\n", [&] { return JIG_QZ420_RunTest(camera, mode); });
}

}  // extern "C"

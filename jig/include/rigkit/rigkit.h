#pragma once
// Rigkit64: the factory jig library. Production stations hand it the camera
// SDK's camera handle (from CAM_CreateCameraEx) to run the shading check,
// pixel-defect detection and registration, and the QZ420/QZ450 adjustments.
// Every entry returns 1 for success and 0 for failure; the reasons go to the
// trace log only (switched on by [Log] OutputLog=1 in Rigkit.ini beside the
// library).

#include <cstdint>

#if defined(RIGKIT_BUILD)
#define RIGKIT_API __attribute__((visibility("default")))
#else
#define RIGKIT_API
#endif

// Progress of a pixel-defect run: (user pointer, value, text). The result is ignored.
typedef int64_t (*Jig_ProgressCallback)(void* user, int32_t value, const char* text);

class CJig_GetCameraCapture;
class CJig_CheckDataExtraction;
class CJig_CheckShading;
class CJig_DetectAndSetPixelDefects;

// The shading check. Built with a camera, it settles the model once and keeps
// its objects; built without one, every run settles the model itself.
class RIGKIT_API CJig_CheckShadingCameraControl {
 public:
  explicit CJig_CheckShadingCameraControl(void* camera);
  CJig_CheckShadingCameraControl();
  virtual ~CJig_CheckShadingCameraControl();
  CJig_CheckShadingCameraControl(const CJig_CheckShadingCameraControl&) = delete;
  CJig_CheckShadingCameraControl& operator=(const CJig_CheckShadingCameraControl&) = delete;

  // 1 the camera passed, 0 it failed or the check could not run.
  int Jig_CheckShadingCamera(void* camera);

 private:
  void destroyObjects();

  CJig_GetCameraCapture* m_pCameraCapture = nullptr;
  CJig_CheckDataExtraction* m_pCheckDataExtraction = nullptr;
  CJig_CheckShading* m_pCheckShading = nullptr;
  int32_t m_bObjectsCreated = 0;
  int32_t m_lWidth = 0;
  int32_t m_lHeight = 0;
};

// Pixel-defect detection and registration in the camera.
class RIGKIT_API CJig_DetectAndSetPixelDefectsControl {
 public:
  explicit CJig_DetectAndSetPixelDefectsControl(void* camera);
  CJig_DetectAndSetPixelDefectsControl();
  virtual ~CJig_DetectAndSetPixelDefectsControl();
  CJig_DetectAndSetPixelDefectsControl(const CJig_DetectAndSetPixelDefectsControl&) = delete;
  CJig_DetectAndSetPixelDefectsControl& operator=(const CJig_DetectAndSetPixelDefectsControl&) = delete;

  // 1 the defects were detected and registered, 0 on any failure.
  int Jig_DetectAndSetPixelDefects(void* camera, Jig_ProgressCallback callback, void* user);

 private:
  void destroyObjects();

  CJig_GetCameraCapture* m_pCameraCapture = nullptr;
  CJig_CheckDataExtraction* m_pCheckDataExtraction = nullptr;
  CJig_DetectAndSetPixelDefects* m_pPixelDefects = nullptr;
  int32_t m_bObjectsCreated = 0;
  int32_t m_lWidth = 0;
  int32_t m_lHeight = 0;
};

extern "C" {

RIGKIT_API int CAM_CheckShadingCamera(void* camera);
RIGKIT_API int CAM_DetectAndSetPixelDefects(void* camera, Jig_ProgressCallback callback, void* user);
RIGKIT_API int CAM_EST_AdjustBlackDiff(void* camera);
RIGKIT_API int CAM_EST_AdjustLevelDiff(void* camera);
RIGKIT_API int CAM_EST_ResetDiff(void* camera);
RIGKIT_API int CAM_MNT_RunTest(void* camera, int32_t mode, void* first, void* second);

}  // extern "C"

#include "alignedbuffer.h"
#include "cameracapture.h"
#include "checkshading.h"
#include "jiglog.h"
#include "jigmodel.h"
#include "rigkit/rigkit.h"

namespace {

// Settles the model of a camera whose kind query succeeded; a failed colour
// query of a QZ810 selects the colour classes.
JigModel settledModel(void* camera, int32_t kind) {
  int32_t colour = 0;
  if (kind == jigkind::kQZ810 && !queryCameraColour(camera, &colour)) colour = 0;
  return modelOfKind(kind, colour);
}

}  // namespace

CJig_CheckShadingCameraControl::CJig_CheckShadingCameraControl() : CJig_CheckShadingCameraControl(nullptr) {}

CJig_CheckShadingCameraControl::CJig_CheckShadingCameraControl(void* camera) {
  int32_t kind = 0;
  if (camera == nullptr || !queryCameraKind(camera, &kind)) return;
  const JigModel model = settledModel(camera, kind);
  m_pCameraCapture = newCapture(model);
  m_pCheckDataExtraction = newExtraction(model);
  m_pCheckShading = newJudge(model);
  imageSizeOf(model, &m_lWidth, &m_lHeight);
  m_bObjectsCreated = 1;
}

CJig_CheckShadingCameraControl::~CJig_CheckShadingCameraControl() { destroyObjects(); }

void CJig_CheckShadingCameraControl::destroyObjects() {
  delete m_pCameraCapture;
  m_pCameraCapture = nullptr;
  delete m_pCheckDataExtraction;
  m_pCheckDataExtraction = nullptr;
  delete m_pCheckShading;
  m_pCheckShading = nullptr;
}

int CJig_CheckShadingCameraControl::Jig_CheckShadingCamera(void* camera) {
  constexpr const char* kName = "CJig_CheckShadingCameraControl::Jig_CheckShadingCamera";
  if (g_nOutputLog == 1) JigLogPrintf("%s - Start\n", kName);
  if (m_bObjectsCreated == 0) {
    int32_t kind = 0;
    if (!queryCameraKind(camera, &kind)) {
      if (g_nOutputLog == 1) JigLogPrintf("%s - Get CameraType Error\n", kName);
      return 0;
    }
    int32_t colour = 1;
    if (kind == jigkind::kQZ810) {
      if (!queryCameraColour(camera, &colour)) {
        if (g_nOutputLog == 1) JigLogPrintf("%s - Get Color Error\n", kName);
        return 0;
      }
      if (colour != 0 && colour != 1) {
        if (g_nOutputLog == 1) JigLogPrintf("%s - Invalid Color Error\n", kName);
        return 0;
      }
    }
    const JigModel model = modelOfKind(kind, colour);
    imageSizeOf(model, &m_lWidth, &m_lHeight);
    m_pCameraCapture = newCapture(model);
    m_pCheckDataExtraction = newExtraction(model);
    m_pCheckShading = newJudge(model);
  }
  if (m_pCameraCapture == nullptr || m_pCheckDataExtraction == nullptr || m_pCheckShading == nullptr) {
    if (g_nOutputLog == 1) JigLogPrintf("%s - Create Object Error\n", kName);
    if (m_bObjectsCreated == 0) destroyObjects();
    return 0;
  }

  int result = 0;
  {
    jig::AlignedBuffer frame(static_cast<std::size_t>(m_lWidth) * static_cast<std::size_t>(m_lHeight) * 4);
    if (frame) {
      CheckData data{};
      void* buffers[1] = {frame.get()};
      result = m_pCameraCapture->CaptureFrames(camera, 1, buffers);
      if (result == 1) {
        m_pCheckDataExtraction->GetCheckData(frame.as<uint16_t>(), data.data());
        result = m_pCheckShading->JudgeCheckData(data.data());
      }
    }
  }
  if (m_bObjectsCreated == 0) destroyObjects();
  if (g_nOutputLog == 1) JigLogPrintf("%s - End:%d\n", kName, result);
  return result;
}

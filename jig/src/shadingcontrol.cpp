#include "alignedbuffer.h"
#include "cameracapture.h"
#include "checkshading.h"
#include "jiglog.h"
#include "jigmodel.h"
#include "rigkit/rigkit.h"

CJig_CheckShadingCameraControl::CJig_CheckShadingCameraControl() : CJig_CheckShadingCameraControl(nullptr) {}

CJig_CheckShadingCameraControl::CJig_CheckShadingCameraControl(void* camera) {
  JigModel model = JigModel::None;
  if (!settleConstructedModel(camera, &model)) return;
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
    JigModel model = JigModel::None;
    if (!settleRunModel(camera, kName, &model)) return 0;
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

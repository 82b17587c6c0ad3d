#include <array>
#include <new>

#include "alignedbuffer.h"
#include "cameracapture.h"
#include "camsdk/camapi.h"
#include "checkshading.h"
#include "detectors.h"
#include "jiglog.h"
#include "jigmodel.h"
#include "rigkit/rigkit.h"

CJig_DetectAndSetPixelDefects* newDetector(JigModel model) {
  switch (model) {
    case JigModel::QZ470BW: return new (std::nothrow) CJig_QZ470BWDetectAndSetPixelDefects;
    case JigModel::QZ610: return new (std::nothrow) CJig_QZ610DetectAndSetPixelDefects;
    case JigModel::QZ630: return new (std::nothrow) CJig_QZ630DetectAndSetPixelDefects;
    case JigModel::QZ640: return new (std::nothrow) CJig_QZ640DetectAndSetPixelDefects;
    case JigModel::QZ810CL: return new (std::nothrow) CJig_QZ810CLDetectAndSetPixelDefects;
    case JigModel::QZ810BW: return new (std::nothrow) CJig_QZ810BWDetectAndSetPixelDefects;
    case JigModel::QZ650: return new (std::nothrow) CJig_QZ650DetectAndSetPixelDefects;
    case JigModel::QZ660: return new (std::nothrow) CJig_QZ660DetectAndSetPixelDefects;
    default: break;
  }
  return nullptr;
}

CJig_DetectAndSetPixelDefectsControl::CJig_DetectAndSetPixelDefectsControl()
    : CJig_DetectAndSetPixelDefectsControl(nullptr) {}

CJig_DetectAndSetPixelDefectsControl::CJig_DetectAndSetPixelDefectsControl(void* camera) {
  JigModel model = JigModel::None;
  if (!settleConstructedModel(camera, &model)) return;
  m_pCameraCapture = newCapture(model);
  m_pCheckDataExtraction = newExtraction(model);
  m_pPixelDefects = newDetector(model);
  imageSizeOf(model, &m_lWidth, &m_lHeight);
  m_bObjectsCreated = 1;
}

CJig_DetectAndSetPixelDefectsControl::~CJig_DetectAndSetPixelDefectsControl() { destroyObjects(); }

void CJig_DetectAndSetPixelDefectsControl::destroyObjects() {
  delete m_pCameraCapture;
  m_pCameraCapture = nullptr;
  delete m_pCheckDataExtraction;
  m_pCheckDataExtraction = nullptr;
  delete m_pPixelDefects;
  m_pPixelDefects = nullptr;
}

int CJig_DetectAndSetPixelDefectsControl::Jig_DetectAndSetPixelDefects(void* camera, Jig_ProgressCallback callback,
                                                                       void* user) {
  constexpr const char* kName = "CJig_DetectAndSetPixelDefectsControl::Jig_DetectAndSetPixelDefects";
  auto report = [&](int32_t value, const char* text) {
    if (callback != nullptr) callback(user, value, text);
  };
  if (g_nOutputLog == 1) JigLogPrintf("%s - Start\n", kName);
  report(1, "Detect Proc Start");
  if (m_bObjectsCreated == 0) {
    JigModel model = JigModel::None;
    if (!settleRunModel(camera, kName, &model)) return 0;
    imageSizeOf(model, &m_lWidth, &m_lHeight);
    m_pCameraCapture = newCapture(model);
    m_pCheckDataExtraction = newExtraction(model);
    m_pPixelDefects = newDetector(model);
  }
  if (m_pCameraCapture == nullptr || m_pCheckDataExtraction == nullptr || m_pPixelDefects == nullptr) {
    if (g_nOutputLog == 1) JigLogPrintf("%s - Create Object Error\n", kName);
    if (m_bObjectsCreated == 0) destroyObjects();
    return 0;
  }

  int result = 0;
  {
    const std::size_t pixels = static_cast<std::size_t>(m_lWidth) * static_cast<std::size_t>(m_lHeight);
    jig::AlignedBuffer average(pixels * 4);
    std::array<jig::AlignedBuffer, 4> frames{jig::AlignedBuffer(pixels * 4), jig::AlignedBuffer(pixels * 4),
                                             jig::AlignedBuffer(pixels * 4), jig::AlignedBuffer(pixels * 4)};
    bool allocated = static_cast<bool>(average);
    for (const auto& frame : frames) allocated = allocated && static_cast<bool>(frame);
    if (allocated) {
      void* buffers[4] = {frames[0].get(), frames[1].get(), frames[2].get(), frames[3].get()};
      if (m_pCameraCapture->CaptureBlackFrames(camera, 4, buffers, callback, user, 10) == 1) {
        m_pPixelDefects->setTemperature(m_pCameraCapture->captureTemperature());
        auto* out = average.as<uint16_t>();
        const uint16_t* in[4] = {frames[0].as<uint16_t>(), frames[1].as<uint16_t>(), frames[2].as<uint16_t>(),
                                 frames[3].as<uint16_t>()};
        for (std::size_t i = 0; i < pixels; ++i)
          out[i] = static_cast<uint16_t>((static_cast<uint32_t>(in[0][i]) + in[1][i] + in[2][i] + in[3][i]) >> 2);
        report(30, "NormalizePicture");
        CheckData data{};
        m_pCheckDataExtraction->GetCheckData(out, data.data());
        report(50, "GetCheckData");
        result = m_pPixelDefects->Jig_AfterDefectCheck(camera, out, data.data(), callback, user, 80);
      }
    }
  }
  if (m_bObjectsCreated == 0) destroyObjects();
  report(100, "Detect Proc Complete");
  if (result != 0) CAM_SetDetectAndSetPixelDefectsDone(static_cast<CAM_HANDLE>(camera), 1);
  if (g_nOutputLog == 1) JigLogPrintf("%s - End:%d\n", kName, result);
  return result;
}

// CCameraQZ810Sub: parts, default sequences, forwarding to the parts and the
// per-frame work of one QZ810 sensor.
#include "framegrabber/cameraqz810sub.h"

#include <new>

#include "boardlayer/VirtualCamera.h"
#include "controllers/blackbalancerqz810.h"
#include "controllers/coordinatesconverterqz810.h"
#include "controllers/exposurecontrollerqz810.h"
#include "controllers/focusindicatorqz810.h"
#include "controllers/whitebalancerqz810.h"
#include "controllers/calibrationcycle.h"
#include "processing/imageprocesserqz810.h"

namespace {

constexpr int kLUTColumns = 13;

// Live view's look-up-table mode by exposure mode; every binning row is the same.
constexpr int kLVLUTMode[kLUTColumns] = {0, 0, 1, 0, 0, 1, 1, 0, 1, 0, 0, 0, 0};

template <class Balancer>
void signalBalancer(Balancer* balancer) {
  if (auto* cycle = dynamic_cast<CBalancerCalibration*>(balancer)) cycle->SignalCalibrateEvent();
}

}  // namespace

CCameraQZ810Sub::CCameraQZ810Sub(long ccdNo, CVirtualCamera* board, CAM_IMAGE_INFO_CIF3* imageInfo,
                                 CErrorConverterQZ::CameraErrorReader errorReader)
    : m_lCCDNo(ccdNo),
      m_pCCameraDriver(board),
      m_pErrorReader(errorReader),
      m_pvImageInfo(imageInfo),
      m_lLvShiftBitsFor16(ccdNo == 0 ? 6 : 2),
      m_lSiaShiftBitsFor16(ccdNo == 0 ? 4 : 2) {}

CCameraQZ810Sub::~CCameraQZ810Sub() {
  DeleteCameraParts();
  DeleteCameraCommonParts();
}

// ---- life cycle ---------------------------------------------------------------------------------

int CCameraQZ810Sub::CreateCameraCommonParts() {
  m_apvErrorBoard[0] = m_pCCameraDriver;
  m_pCoordinatesConverter = new (std::nothrow) CCoordinatesConverterQZ810;
  m_pErrorConverter = new (std::nothrow) CErrorConverterQZ(m_apvErrorBoard, m_pErrorReader);
  if (m_pCoordinatesConverter && m_pErrorConverter) return 1;
  DeleteCameraCommonParts();
  return 0;
}

void CCameraQZ810Sub::DeleteCameraCommonParts() {
  delete m_pCoordinatesConverter;
  m_pCoordinatesConverter = nullptr;
  delete m_pErrorConverter;
  m_pErrorConverter = nullptr;
}

int CCameraQZ810Sub::CreateCameraParts() {
  m_apvParts[kPartBoard] = m_pCCameraDriver;
  m_apvParts[kPartConverter] = m_pCoordinatesConverter;
  m_apvParts[kPartErrorConverter] = m_pErrorConverter;
  const auto n = static_cast<int32_t>(m_lCCDNo);
  m_pExposureController = new (std::nothrow) CExposureControllerQZ810(m_apvParts, m_pvImageInfo, n);
  m_pFocusIndicator = new (std::nothrow) CFocusIndicatorQZ810(m_apvParts, m_pvImageInfo, n);
  m_pWhiteBalancer = new (std::nothrow) CWhiteBalancerQZ810(m_apvParts, m_pvImageInfo, n);
  m_pBlackBalancer = new (std::nothrow) CBlackBalancerQZ810(m_apvParts, m_pvImageInfo, n);
  m_pImageProcesser = new (std::nothrow) CImageProcesserQZ810(m_apvParts, m_lCCDNo);
  m_pROIController = new (std::nothrow) CROIControllerQZ810(m_apvParts, n);
  if (m_pExposureController && m_pFocusIndicator && m_pWhiteBalancer && m_pBlackBalancer && m_pImageProcesser &&
      m_pROIController)
    return 1;
  DeleteCameraParts();
  return 0;
}

void CCameraQZ810Sub::DeleteCameraParts() {
  delete m_pExposureController;
  m_pExposureController = nullptr;
  delete m_pFocusIndicator;
  m_pFocusIndicator = nullptr;
  delete m_pWhiteBalancer;
  m_pWhiteBalancer = nullptr;
  delete m_pBlackBalancer;
  m_pBlackBalancer = nullptr;
  delete m_pImageProcesser;
  m_pImageProcesser = nullptr;
  delete m_pROIController;
  m_pROIController = nullptr;
}

int CCameraQZ810Sub::InitDefault() {
  if (m_lCCDNo == 0) return InitDefaultColor();
  if (m_lCCDNo == 1) return InitDefaultMono();
  return 0;
}

int CCameraQZ810Sub::CheckCreateLUTBuf() {
  if (!m_pImageProcesser) return 0;
  tagCAM_ERROR last = kCAM_NO_ERROR, detail = kCAM_NO_ERROR;
  m_pImageProcesser->GetDetailError(&last, &detail);
  if (last == kCAM_NO_ERROR) return 1;
  m_lLastError = last;
  m_lDetailError = detail;
  return 0;
}

int CCameraQZ810Sub::ReadDefaultLut() {
  return OnPart(m_pImageProcesser,
                [](CImageProcesserCore* p) { return p->ReadDefaultLUTFile(static_cast<tagCAM_IP_CONTRAST_MODE>(1)); });
}

int CCameraQZ810Sub::InitDefaultColor() {
  const tagCAM_RECTANGLE_EX full{0, 0, 1359, 1023};
  tagCAM_ROTATE_RATIONALS rotation{};
  rotation.times[0] = {1, 15000};
  tagCAM_RATIONAL limit{1, 4};
  const tagCAM_IP_LEVEL_ADJUST_EX level{0, 0, 4095, 1.0, 0, 1023};
  return SetLVCCDImageType(0) && SetLVBinningMode(0) && SetLVImageSize(1360, 1024) && SetLVBytesAChannel(1) &&
         SetLVROI(nullptr) && SetSIACCDImageType(0) && SetSIABinningMode(0) &&
         SetSIAImageSizeAndMode(1360, 1024, 0) && SetSIABytesAChannel(1) && SetSIATrimmingRegion(nullptr) &&
         SetSIAShiftBitsFor16(4) && SetSIAAccumulateMode(0) && SetSIAAccumulateTimes(1) && SetRECBinningMode(0) &&
         SetRECImageSize(1360, 1024) && SetEXPAdjustment(0) && SetEXPTargetValue(87) && SetEXPAeRegion(&full) &&
         SetEXPMode(1, kCAM_EXP_MANUAL) && SetExposureRotation(1, &rotation) && SetEXPMode(1, kCAM_EXP_AE_NORMAL) &&
         SetEXPAeLock(static_cast<tagCAM_AE_LOCK_STATE>(1)) && SetEXPIso(200) && SetEXPOneTimeAEConditions(5, 10000) &&
         SetEXPGainedExposureMode(0) && SetEXPRealExposureLimit(&limit) && SetBBMode(tagCAM_BB_MODE{}) &&
         SetBBRegion(nullptr) && SetBBRGBOffset(0, 0, 0) && SetWBMode(static_cast<tagCAM_WB_MODE>(2)) &&
         SetWBRegion(nullptr) && SetWBRGBGain(1.0, 1.0, 1.0) && SetFCSRegion(&full) &&
         SetIPSharpness(static_cast<tagCAM_IP_SHARPNESS>(2)) &&
         SetIPContrastMode(static_cast<tagCAM_IP_CONTRAST_MODE>(1)) &&
         SetIPColorSpace(tagCAM_IP_COLOR_SPACE_MODE{}) &&
         Set8ColorAdjustmentMode(static_cast<tagCAM_IP_8COLOR_ADJUSTMENT_MODE>(1), 0, 0, 0, 0) &&
         SetIPLuminanceLevel(&level) && SetIPPixelDefectsMode(static_cast<tagCAM_IP_PIXEC_DEFECTS_MODE>(1)) &&
         ReadGeometry(96, 44, 0, 24, 16) && UpdateImageCondition() &&
         (m_pCoordinatesConverter->SetDispArea(reinterpret_cast<const tagCAM_QZ_DISP_AREA*>(m_alCCDGeometry)), 1);
}

int CCameraQZ810Sub::InitDefaultMono() {
  const tagCAM_RECTANGLE_EX full{0, 0, 1359, 1023};
  tagCAM_ROTATE_RATIONALS rotation{};
  rotation.times[0] = {1, 15000};
  tagCAM_RATIONAL limit{1, 4};
  return SetLVCCDImageType(0) && SetLVBinningMode(0) && SetLVImageSize(1360, 1024) && SetLVBytesAChannel(1) &&
         SetLVROI(nullptr) && SetSIACCDImageType(0) && SetSIABinningMode(0) &&
         SetSIAImageSizeAndMode(1360, 1024, 0) && SetSIABytesAChannel(1) && SetSIATrimmingRegion(nullptr) &&
         SetSIAShiftBitsFor16(2) && SetSIAAccumulateMode(0) && SetSIAAccumulateTimes(1) && SetRECBinningMode(0) &&
         SetRECImageSize(1360, 1024) && SetEXPAdjustment(0) && SetEXPTargetValue(160) && SetEXPAeRegion(&full) &&
         SetEXPMode(1, kCAM_EXP_MANUAL) && SetExposureRotation(1, &rotation) && SetEXPMode(1, kCAM_EXP_AE_NORMAL) &&
         SetEXPAeLock(static_cast<tagCAM_AE_LOCK_STATE>(1)) && SetEXPIso(200) && SetEXPGainedExposureMode(0) &&
         SetEXPRealExposureLimit(&limit) && SetIPPixelDefectsMode(tagCAM_IP_PIXEC_DEFECTS_MODE{}) &&
         SetBBMode(tagCAM_BB_MODE{}) && SetBBRegion(nullptr) && SetBBRGBOffset(0, 0, 0) && SetFCSRegion(&full) &&
         ReadGeometry(167, 24, 0, 12, 12) && UpdateImageCondition() &&
         (m_pCoordinatesConverter->SetDispArea(reinterpret_cast<const tagCAM_QZ_DISP_AREA*>(m_alCCDGeometry)), 1);
}

// Words [first, first + count) become entries 0.. and [second, second + count) entries 16..
int CCameraQZ810Sub::ReadGeometry(int32_t parameter, long words, int first, int second, int count) {
  if (!m_pCCameraDriver || !m_pCoordinatesConverter) return 0;
  uint16_t block[44] = {};
  long bytes = words * 2;
  // A head known lost is asked nothing more: the read fails at once with its loss.
  if (tagMALRESULT r = HeadKnownLost(m_pErrorConverter)
                           ? MAL_ERR_TIMEOUT
                           : m_pCCameraDriver->GetCameraParam(static_cast<tagE_PRMID>(parameter), block, &bytes);
      r != MAL_OK) {
    if (m_pErrorConverter) m_pErrorConverter->ConvertCameraBoardFuncError(r, &m_lLastError, &m_lDetailError);
    return 0;
  }
  for (int i = 0; i < count; ++i) {
    m_alCCDGeometry[i] = block[first + i];
    m_alCCDGeometry[16 + i] = block[second + i];
  }
  return 1;
}

// ---- exposure -------------------------------------------------------------------------------------

int CCameraQZ810Sub::RegisterEXPAeEvaluateFunction(CAM_AE_EVALUATE_FUNCTION function, void* user) {
  return OnPart(m_pExposureController, [&](auto* p) { return p->RegisterEvaluateFunction(1, function, user); });
}
int CCameraQZ810Sub::GetEXPExposedStatus(tagCAM_AE_STATUS* status) {
  return OnPart(m_pExposureController, [&](auto* p) { return p->GetExposedStatus(1, status); });
}
int CCameraQZ810Sub::SetEXPAdjustment(long value) {
  return OnPart(m_pExposureController, [&](auto* p) { return p->SetAdjustment(1, value); });
}
int CCameraQZ810Sub::GetEXPAdjustment(long* value) {
  return OnPart(m_pExposureController, [&](auto* p) { return p->GetAdjustment(1, value); });
}
int CCameraQZ810Sub::SetEXPAeRegion(const tagCAM_RECTANGLE_EX* region) {
  return OnPart(m_pExposureController, [&](auto* p) { return p->SetRegion(1, region); });
}
int CCameraQZ810Sub::GetEXPAeRegion(tagCAM_RECTANGLE_EX* region) {
  return OnPart(m_pExposureController, [&](auto* p) { return p->GetRegion(1, region); });
}
int CCameraQZ810Sub::SetEXPMode(int bSynchronized, tagCAM_EXP_MODE mode) {
  return OnPart(m_pExposureController, [&](auto* p) { return p->SetMode(bSynchronized, mode); });
}
int CCameraQZ810Sub::GetEXPMode(tagCAM_EXP_MODE* mode) {
  return OnPart(m_pExposureController, [&](auto* p) { return p->GetMode(1, mode); });
}
int CCameraQZ810Sub::SetEXPAeLock(tagCAM_AE_LOCK_STATE lock) {
  return OnPart(m_pExposureController, [&](auto* p) { return p->SetLock(1, lock); });
}
int CCameraQZ810Sub::GetEXPAeLock(tagCAM_AE_LOCK_STATE* lock) {
  return OnPart(m_pExposureController, [&](auto* p) { return p->GetLock(1, lock); });
}
int CCameraQZ810Sub::SetEXPTargetValue(unsigned long value) {
  int automatic = 0;
  if (m_pExposureController && m_pExposureController->GetAutoAETargetValueMode(&automatic) && automatic) return 1;
  return OnPart(m_pExposureController, [&](auto* p) { return p->SetTargetValue(1, value); });
}
int CCameraQZ810Sub::GetEXPTargetValue(unsigned long* value) {
  return OnPart(m_pExposureController, [&](auto* p) { return p->GetTargetValue(1, value); });
}
int CCameraQZ810Sub::SetEXPAeShutterSpeed(tagCAM_RATIONAL* speed) {
  return OnPart(m_pExposureController, [&](auto* p) { return p->SetAeShutterSpeed(1, speed); });
}
int CCameraQZ810Sub::GetEXPAeShutterSpeed(tagCAM_RATIONAL* speed) {
  return OnPart(m_pExposureController, [&](auto* p) { return p->GetAeShutterSpeed(1, speed); });
}
int CCameraQZ810Sub::SetEXPManualShutterSpeed(tagCAM_RATIONAL* speed) {
  return OnPart(m_pExposureController, [&](auto* p) { return p->SetManualShutterSpeed(1, speed); });
}
int CCameraQZ810Sub::GetEXPManualShutterSpeed(tagCAM_RATIONAL* speed) {
  return OnPart(m_pExposureController, [&](auto* p) { return p->GetManualShutterSpeed(1, speed); });
}
int CCameraQZ810Sub::SetEXPIso(long iso) {
  return OnPart(m_pExposureController, [&](auto* p) { return p->SetIso(1, iso); });
}
int CCameraQZ810Sub::GetEXPIso(long* iso) {
  return OnPart(m_pExposureController, [&](auto* p) { return p->GetIso(1, iso); });
}
int CCameraQZ810Sub::SetEXPOneTimeAEConditions(long count, long timeout) {
  return OnPart(m_pExposureController, [&](auto* p) { return p->SetOneTimeAEConditions(1, count, timeout); });
}
int CCameraQZ810Sub::GetEXPOneTimeAEConditions(long* count, long* timeout) {
  return OnPart(m_pExposureController, [&](auto* p) { return p->GetOneTimeAEConditions(1, count, timeout); });
}
int CCameraQZ810Sub::StopExpOneTime() {
  return OnPart(m_pExposureController, [&](auto* p) { return p->StopOneTime(1); });
}
int CCameraQZ810Sub::GetEXPAeValue(unsigned long* value) {
  return OnPart(m_pExposureController, [&](auto* p) { return p->GetAeValue(1, value); });
}
int CCameraQZ810Sub::AveEXPAePixels(tagCAM_AREA_AVE_EX* average) {
  return OnPart(m_pExposureController, [&](auto* p) { return p->AvePixels(1, average); });
}
int CCameraQZ810Sub::SetEXPIsoGain(long gain, long second) {
  return OnPart(m_pExposureController, [&](auto* p) { return p->SetIsoGain(1, gain, second); });
}
int CCameraQZ810Sub::GetEXPIsoGain(long* gain, long* second) {
  return OnPart(m_pExposureController, [&](auto* p) { return p->GetIsoGain(1, gain, second); });
}
int CCameraQZ810Sub::SetEXPGainedExposureMode(unsigned long mode) {
  return OnPart(m_pExposureController, [&](auto* p) { return p->SetGainedExposureMode(1, mode); });
}
int CCameraQZ810Sub::GetEXPGainedExposureMode(long* mode) {
  return OnPart(m_pExposureController, [&](auto* p) { return p->GetGainedExposureMode(1, mode); });
}
int CCameraQZ810Sub::SetEXPRealExposureLimit(tagCAM_RATIONAL* limit) {
  return OnPart(m_pExposureController, [&](auto* p) { return p->SetRealExposureLimit(1, limit); });
}
int CCameraQZ810Sub::GetEXPRealExposureLimit(tagCAM_RATIONAL* limit) {
  return OnPart(m_pExposureController, [&](auto* p) { return p->GetRealExposureLimit(1, limit); });
}
int CCameraQZ810Sub::SetAutoAETargetValueMode(int mode) {
  return OnPart(m_pExposureController, [&](auto* p) { return p->SetAutoAETargetValueMode(mode); });
}
int CCameraQZ810Sub::GetAutoAETargetValueMode(int* mode) {
  return OnPart(m_pExposureController, [&](auto* p) { return p->GetAutoAETargetValueMode(mode); });
}
int CCameraQZ810Sub::SetEXPAeHistRegion(const tagCAM_RECTANGLE_EX* region) {
  return OnPart(m_pExposureController, [&](auto* p) { return p->SetHistRegion(1, region); });
}
int CCameraQZ810Sub::GetEXPAeHistRegion(tagCAM_RECTANGLE_EX* region) {
  return OnPart(m_pExposureController, [&](auto* p) { return p->GetHistRegion(1, region); });
}
int CCameraQZ810Sub::SetEXPAeHistCoef(double r, double g, double b) {
  return OnPart(m_pExposureController, [&](auto* p) { return p->SetHistCoef(1, r, g, b); });
}
int CCameraQZ810Sub::GetEXPAeHistCoef(double* r, double* g, double* b) {
  return OnPart(m_pExposureController, [&](auto* p) { return p->GetHistCoef(1, r, g, b); });
}
int CCameraQZ810Sub::SetEXPSFL2Param(tagCAM_AE_SFL2_MODE mode, double threshold, double allowable) {
  return OnPart(m_pExposureController, [&](auto* p) { return p->SetSFL2Param(1, mode, threshold, allowable); });
}
int CCameraQZ810Sub::GetShutterSpeed(tagCAM_RATIONAL* speed) {
  return OnPart(m_pExposureController, [&](auto* p) { return p->GetShutterSpeed(speed); });
}

int CCameraQZ810Sub::GetExpAdjustmentMode(tagE_EXP_ADJUSTMENT_MODE* mode) {
  return OnPart(m_pExposureController, [&](auto* p) { return p->GetAdjustmentMode(mode); });
}

int CCameraQZ810Sub::SetExpAdjustmentMode(tagE_EXP_ADJUSTMENT_MODE mode, long keep) {
  const int result = OnPart(m_pExposureController,
                            [&](auto* p) { return p->SetAdjustmentMode(mode, static_cast<int>(keep)); });
  if (!result && m_pExposureController && m_lLastError == kCAM_API_INVALID_PARAM) m_lLastError = kCAM_API_INTERNAL_ERROR;
  return result;
}

int CCameraQZ810Sub::SetExposureRotation(uint32_t count, tagCAM_ROTATE_RATIONALS* speeds) {
  if (!m_pExposureController) return 0;
  if (count < 1 || count > 10) {
    Fail(static_cast<tagCAM_ERROR>(163));
    return 0;
  }
  if (speeds) {
    if (!OnPart(m_pExposureController,
                [&](auto* p) { return p->SetManualShutterSpeed2(1, speeds, static_cast<long>(count)); }))
      return 0;
  } else if (count > 1) {
    Fail(kCAM_API_INVALID_PARAM);
    return 0;
  }
  return OnPart(m_pExposureController, [&](auto* p) { return p->SetRotationCount(1, static_cast<long>(count)); });
}

int CCameraQZ810Sub::GetExposureRotation(long* count, tagCAM_ROTATE_RATIONALS* speeds) {
  return OnPart(m_pExposureController, [&](auto* p) { return p->GetRotationCount(1, count); }) &&
         OnPart(m_pExposureController, [&](auto* p) { return p->GetManualShutterSpeed2(1, speeds); });
}

// ---- white and black balance, focus -----------------------------------------------------------------

int CCameraQZ810Sub::CalibrateWBBalance(int bSynchronized) {
  return OnPart(m_pWhiteBalancer, [&](auto* p) { return p->CalibrateBalance(bSynchronized); });
}
int CCameraQZ810Sub::SetWBMode(tagCAM_WB_MODE mode) {
  return OnPart(m_pWhiteBalancer, [&](auto* p) { return p->SetMode(1, mode); });
}
int CCameraQZ810Sub::GetWBMode(tagCAM_WB_MODE* mode) {
  return OnPart(m_pWhiteBalancer, [&](auto* p) { return p->GetMode(1, mode); });
}
int CCameraQZ810Sub::SetWBRegion(tagCAM_RECTANGLE_EX* region) {
  return OnPart(m_pWhiteBalancer, [&](auto* p) { return p->SetRegion(1, region); });
}
int CCameraQZ810Sub::GetWBRegion(tagCAM_RECTANGLE_EX* region) {
  return OnPart(m_pWhiteBalancer, [&](auto* p) { return p->GetRegion(1, region); });
}
int CCameraQZ810Sub::SetWBRGBGain(double r, double g, double b) {
  return OnPart(m_pWhiteBalancer, [&](auto* p) { return p->SetRGBGain(1, r, g, b); });
}
int CCameraQZ810Sub::GetWBRGBGain(double* r, double* g, double* b) {
  return OnPart(m_pWhiteBalancer, [&](auto* p) { return p->GetRGBGain(1, r, g, b); });
}
int CCameraQZ810Sub::AveWBPixels(tagCAM_AREA_AVE_EX* average) {
  return OnPart(m_pWhiteBalancer, [&](auto* p) { return p->AvePixels(1, average); });
}
int CCameraQZ810Sub::CalibrateBBBalance(int bSynchronized) {
  return OnPart(m_pBlackBalancer, [&](auto* p) { return p->CalibrateBalance(bSynchronized); });
}
int CCameraQZ810Sub::SetBBMode(tagCAM_BB_MODE mode) {
  return OnPart(m_pBlackBalancer, [&](auto* p) { return p->SetMode(1, mode); });
}
int CCameraQZ810Sub::GetBBMode(tagCAM_BB_MODE* mode) {
  return OnPart(m_pBlackBalancer, [&](auto* p) { return p->GetMode(1, mode); });
}
int CCameraQZ810Sub::SetBBRegion(tagCAM_RECTANGLE_EX* region) {
  return OnPart(m_pBlackBalancer, [&](auto* p) { return p->SetRegion(1, region); });
}
int CCameraQZ810Sub::GetBBRegion(tagCAM_RECTANGLE_EX* region) {
  return OnPart(m_pBlackBalancer, [&](auto* p) { return p->GetRegion(1, region); });
}
int CCameraQZ810Sub::SetBBRGBOffset(int16_t r, int16_t g, int16_t b) {
  return OnPart(m_pBlackBalancer, [&](auto* p) { return p->SetRGBOffset(1, r, g, b); });
}
int CCameraQZ810Sub::GetBBRGBOffset(int16_t* r, int16_t* g, int16_t* b) {
  return OnPart(m_pBlackBalancer, [&](auto* p) { return p->GetRGBOffset(1, r, g, b); });
}
int CCameraQZ810Sub::AveBBPixels(tagCAM_AREA_AVE_EX* average) {
  return OnPart(m_pBlackBalancer, [&](auto* p) { return p->AvePixels(1, average); });
}
int CCameraQZ810Sub::GetFCSIndicatorValue(long* value, long* peak, long* raw, long* rawPeak) {
  return OnPart(m_pFocusIndicator, [&](auto* p) { return p->GetIndicatorValue(1, value, peak, raw, rawPeak); });
}
int CCameraQZ810Sub::GetFCSIndicator32Value(long* value, long* peak, uint32_t* raw, uint32_t* rawPeak) {
  return OnPart(m_pFocusIndicator, [&](auto* p) { return p->GetIndicator32Value(1, value, peak, raw, rawPeak); });
}
int CCameraQZ810Sub::SetFCSRegion(const tagCAM_RECTANGLE_EX* region) {
  return OnPart(m_pFocusIndicator, [&](auto* p) { return p->SetRegion(1, region); });
}
int CCameraQZ810Sub::GetFCSRegion(tagCAM_RECTANGLE_EX* region) {
  return OnPart(m_pFocusIndicator, [&](auto* p) { return p->GetRegion(1, region); });
}
int CCameraQZ810Sub::ResetFCS(int bSynchronized) {
  return OnPart(m_pFocusIndicator, [&](auto* p) { return p->Reset(bSynchronized); });
}
int CCameraQZ810Sub::StartFCS(int bSynchronized) {
  return OnPart(m_pFocusIndicator, [&](auto* p) { return p->Start(bSynchronized); });
}
int CCameraQZ810Sub::StopFCS(int bSynchronized) {
  return OnPart(m_pFocusIndicator, [&](auto* p) { return p->Stop(bSynchronized); });
}
int CCameraQZ810Sub::AveFCSPixels(tagCAM_AREA_AVE_EX* average) {
  return OnPart(m_pFocusIndicator, [&](auto* p) { return p->AvePixels(1, average); });
}

// ---- image processing -------------------------------------------------------------------------------

int CCameraQZ810Sub::GetIPOrientation(tagCAM_IP_ORIENTATION* orientation, long* angle) {
  return OnPart(m_pImageProcesser, [&](auto* p) { return p->GetOrientation(1, orientation, angle); });
}
int CCameraQZ810Sub::SetIPSharpness(tagCAM_IP_SHARPNESS sharpness) {
  return OnPart(m_pImageProcesser, [&](auto* p) { return p->SetSharpness(1, sharpness); });
}
int CCameraQZ810Sub::GetIPSharpness(tagCAM_IP_SHARPNESS* sharpness) {
  return OnPart(m_pImageProcesser, [&](auto* p) { return p->GetSharpness(1, sharpness); });
}
int CCameraQZ810Sub::SetIPLuminanceLevel(const tagCAM_IP_LEVEL_ADJUST_EX* level) {
  return OnPart(m_pImageProcesser, [&](auto* p) { return p->SetLuminanceLevel(1, level); });
}
int CCameraQZ810Sub::GetIPLuminanceLevel(tagCAM_IP_LEVEL_ADJUST_EX* level) {
  return OnPart(m_pImageProcesser, [&](auto* p) { return p->GetLuminanceLevel(1, level); });
}
int CCameraQZ810Sub::GetIPContrastMode(tagCAM_IP_CONTRAST_MODE* mode) {
  return OnPart(m_pImageProcesser, [&](auto* p) { return p->GetContrastMode(1, mode); });
}
int CCameraQZ810Sub::SetIPLut(int16_t** tables) {
  return OnPart(m_pImageProcesser, [&](auto* p) { return p->SetLut(1, tables); });
}
int CCameraQZ810Sub::GetIPLut(int16_t** tables) {
  return OnPart(m_pImageProcesser, [&](auto* p) { return p->GetLut(1, tables); });
}
int CCameraQZ810Sub::SetIP3x4Matrix(tagCAM_EST_DECIMAL (*matrix)[4]) {
  return OnPart(m_pImageProcesser, [&](auto* p) { return p->Set3x4Matrix(1, matrix); });
}
int CCameraQZ810Sub::GetIP3x4Matrix(tagCAM_EST_DECIMAL (*matrix)[4]) {
  return OnPart(m_pImageProcesser, [&](auto* p) { return p->Get3x4Matrix(1, matrix); });
}
int CCameraQZ810Sub::SetIPChromaKeyMatrix(tagCAM_EST_DECIMAL (*matrix)[2]) {
  return OnPart(m_pImageProcesser, [&](auto* p) { return p->SetChromaKeyMatrix(1, matrix); });
}
int CCameraQZ810Sub::GetIPChromaKeyMatrix(tagCAM_EST_DECIMAL (*matrix)[2]) {
  return OnPart(m_pImageProcesser, [&](auto* p) { return p->GetChromaKeyMatrix(1, matrix); });
}
int CCameraQZ810Sub::GetIPOBClamp(long* level) {
  return OnPart(m_pImageProcesser, [&](auto* p) { return p->GetOBClamp(1, level); });
}
int CCameraQZ810Sub::SetIPColorSpace(tagCAM_IP_COLOR_SPACE_MODE mode) {
  return OnPart(m_pImageProcesser, [&](auto* p) { return p->SetColorSpace(mode); });
}
int CCameraQZ810Sub::GetIPColorSpace(tagCAM_IP_COLOR_SPACE_MODE* mode) {
  return OnPart(m_pImageProcesser, [&](auto* p) { return p->GetColorSpace(mode); });
}
int CCameraQZ810Sub::Set8ColorAdjustmentMode(tagCAM_IP_8COLOR_ADJUSTMENT_MODE mode, uint16_t hue, long r, long g,
                                             long b) {
  return OnPart(m_pImageProcesser, [&](auto* p) {
    return p->Set8ColorAdjustmentMode(1, mode, hue, static_cast<unsigned short>(r), static_cast<unsigned short>(g),
                                      static_cast<unsigned long>(b));
  });
}
int CCameraQZ810Sub::SetAntiHalationMode(long mode, long asymmetry, long saturation, long strength) {
  return OnPart(m_pImageProcesser, [&](auto* p) {
    return p->SetAntiHalationMode(1, static_cast<tagCAM_IP_ANTI_HALATION_MODE>(mode), asymmetry, saturation, strength);
  });
}
int CCameraQZ810Sub::GetAntiHalationMode(tagCAM_IP_ANTI_HALATION_MODE* mode, long* asymmetry, long* saturation,
                                         long* strength, CAM_IP_NOISE_SUPPRESSION_INFO* info, void* nrData,
                                         unsigned long nrWords) {
  if (!m_pExposureController) return 0;
  if (!OnPart(m_pImageProcesser,
              [&](auto* p) { return p->GetAntiHalationMode(1, mode, asymmetry, saturation, strength); }))
    return 0;
  if (!info) return 1;
  long iso = 0;
  if (!OnPart(m_pExposureController, [&](auto* p) { return p->GetIso(1, &iso); })) return 0;
  return OnPart(m_pImageProcesser, [&](auto* p) { return p->GetAntiHalationMode2(1, info, nrData, nrWords, iso); });
}
int CCameraQZ810Sub::SetDevNoiseReductionMode(tagCAM_IP_DEV_NR_MODE mode) {
  return OnPart(m_pImageProcesser, [&](auto* p) { return p->SetDevNoiseReductionMode(1, mode); });
}
int CCameraQZ810Sub::GetDevNoiseReductionMode(tagCAM_IP_DEV_NR_MODE* mode) {
  return OnPart(m_pImageProcesser, [&](auto* p) { return p->GetDevNoiseReductionMode(1, mode); });
}
int CCameraQZ810Sub::SetIPPixelDefectsMode(tagCAM_IP_PIXEC_DEFECTS_MODE mode) {
  return OnPart(m_pImageProcesser, [&](auto* p) { return p->SetPixelDefectsMode(1, mode); });
}
int CCameraQZ810Sub::GetIPPixelDefectsMode(tagCAM_IP_PIXEC_DEFECTS_MODE* mode) {
  return OnPart(m_pImageProcesser, [&](auto* p) { return p->GetPixelDefectsMode(1, mode); });
}
void CCameraQZ810Sub::SetNewAsymmetryCmdFlag(int flag) {
  if (m_pImageProcesser) m_pImageProcesser->SetNewAsymmetryCmdFlag(flag);
}

int CCameraQZ810Sub::SetIPContrastMode(tagCAM_IP_CONTRAST_MODE mode) {
  if (!m_pImageProcesser || !m_pExposureController) return 0;
  tagCAM_EXP_MODE expMode = kCAM_EXP_MANUAL;
  return OnPart(m_pImageProcesser, [&](auto* p) { return p->SetContrastMode(1, mode); }) &&
         OnPart(m_pExposureController, [&](auto* p) { return p->SetContrastMode(static_cast<long>(mode)); }) &&
         OnPart(m_pExposureController, [&](auto* p) { return p->GetMode(1, &expMode); }) &&
         ChangeIPLUTMode(static_cast<tagE_IP_LUT_MODE>(GetIPLUTModeForLV(m_kLvBinningMode, expMode)), 1);
}

int CCameraQZ810Sub::SetBleachCorrectionMode(long mode) {
  if (mode != 0 && mode != 1) {
    Fail(static_cast<tagCAM_ERROR>(165));
    return 0;
  }
  m_lBleachCorrectionMode = mode;
  return 1;
}

int CCameraQZ810Sub::GetBleachCorrectionMode(long* mode) {
  if (!mode) return 0;
  *mode = m_lBleachCorrectionMode;
  return 1;
}

int CCameraQZ810Sub::ChangeIPLUTMode(tagE_IP_LUT_MODE mode, int flag) {
  if (IsMono()) return 1;
  const int result = OnPart(m_pImageProcesser, [&](auto* p) { return p->SetLUTMode(mode, flag); });
  if (!result && m_pImageProcesser && m_lLastError == kCAM_API_INVALID_PARAM) m_lLastError = kCAM_API_INTERNAL_ERROR;
  return result;
}

int CCameraQZ810Sub::SetEXPAdjustmentGainToLUT() {
  if (IsMono()) return 1;
  if (m_pExposureController && m_pImageProcesser)
    m_pImageProcesser->SetEXPAdjustmentGainToLUT(m_pExposureController->GetAdjustmentGainForLUT());
  return 1;
}

int CCameraQZ810Sub::GetIPLUTModeForLV(long binning, long expMode) const {
  if (binning < 0 || binning > 3 || expMode < 0 || expMode >= kLUTColumns) return 0;
  return kLVLUTMode[expMode];
}

int CCameraQZ810Sub::GetDevelopModes(int* antiHalation, int* noiseReduction) {
  int ah = 0, nr = 0;
  if (!IsMono()) {
    tagCAM_IP_ANTI_HALATION_MODE mode{};
    long a = 0, s = 0, t = 0;
    tagCAM_IP_DEV_NR_MODE dev{};
    if (m_pImageProcesser && m_pImageProcesser->GetAntiHalationMode(1, &mode, &a, &s, &t)) ah = mode != 0;
    if (m_pImageProcesser && m_pImageProcesser->GetDevNoiseReductionMode(1, &dev)) nr = dev != 0;
  }
  if (antiHalation) *antiHalation = ah;
  if (noiseReduction) *noiseReduction = nr;
  return 1;
}

const short* CCameraQZ810Sub::GetDevelopLUT(int channel) const {
  if (IsMono() || !m_pImageProcesser || channel < 0 || channel > 2) return nullptr;
  return m_pImageProcesser->GetSWDevelopLUT(channel);
}

const short* CCameraQZ810Sub::GetDevelopLUT4() const {
  return IsMono() || !m_pImageProcesser ? nullptr : m_pImageProcesser->GetSWDevelopEdgeLUT();
}

// ---- per frame --------------------------------------------------------------------------------------

int CCameraQZ810Sub::NotifyCalibrationRequestAcceptance() {
  if (m_pFocusIndicator) m_pFocusIndicator->CancelWaitingIndicatorCalculation();
  if (m_pWhiteBalancer) m_pWhiteBalancer->NotifyCalibrationRequestAcceptance();
  if (m_pBlackBalancer) m_pBlackBalancer->NotifyCalibrationRequestAcceptance();
  return 1;
}

int CCameraQZ810Sub::ExecLVPatchProcessInMovieStart() {
  if (!m_pExposureController) return 1;
  tagCAM_EXP_MODE mode = kCAM_EXP_MANUAL;
  if (!OnPart(m_pExposureController, [](auto* p) { return p->ResetExposedStatus(); }) ||
      !OnPart(m_pExposureController, [&](auto* p) { return p->GetMode(1, &mode); }))
    return 0;
  return ChangeIPLUTMode(static_cast<tagE_IP_LUT_MODE>(GetIPLUTModeForLV(m_kLvBinningMode, mode)), 0);
}

int CCameraQZ810Sub::ExecLvCameraPartsInMovieStop() {
  if (m_pWhiteBalancer) m_pWhiteBalancer->StopCalibration();
  if (m_pBlackBalancer) m_pBlackBalancer->StopCalibration();
  if (m_pExposureController) m_pExposureController->StopExposure();
  return 1;
}

int CCameraQZ810Sub::UpdateExposureControlCondition() {
  if (!m_pBlackBalancer || !m_pExposureController) return 1;
  int16_t r = 0, g = 0, b = 0;
  m_pBlackBalancer->GetRGBOffset(1, &r, &g, &b);
  m_pExposureController->SetBBOffset(r, g, b);
  m_pExposureController->SetLVBinningMode(static_cast<tagCAM_LV_BINNING_MODE>(m_kLvBinningMode));
  tagCAM_RECTANGLE_EX region{};
  m_pExposureController->GetRegion(1, &region);
  m_pExposureController->SetRegionBuffer(region);
  return 1;
}

int CCameraQZ810Sub::CalculateFCSIndicatorValue() {
  return OnPart(m_pFocusIndicator, [](auto* p) { return p->CalculateIndicatorValue(); });
}

int CCameraQZ810Sub::ExecAeControl(void* camera, unsigned char* frame, long width, long height, int* changed,
                                   tagCAM_EXP_MODE* mode) {
  const int bits = m_lLvBytePerChannel == 1 ? 32 : 16;
  return OnPart(m_pExposureController, [&](auto* p) {
    return p->ExecAeControl(camera, frame, static_cast<int>(width), static_cast<int>(height), bits, changed, mode);
  });
}

namespace {

template <class Balancer, class Store>
int calibrationStep(Balancer* balancer, int* done, Store store) {
  if (!balancer) return 1;
  int32_t ended = 0;
  const int ok = balancer->ExecCalibrationProcess(&ended);
  if (ended) {
    if (!ok) store(balancer);
    signalBalancer(balancer);
  }
  if (done) *done = ended;
  return ok;
}

}  // namespace

int CCameraQZ810Sub::ExecWBCalibration(int* done) {
  return calibrationStep(m_pWhiteBalancer, done, [&](CWhiteBalancerCore* p) { TakePartError(p); });
}

int CCameraQZ810Sub::ExecBBCalibration(int* done) {
  return calibrationStep(m_pBlackBalancer, done, [&](CBlackBalancerCore* p) { TakePartError(p); });
}

int CCameraQZ810Sub::ExecLUTProcess(void* frame, long width, long height) {
  if (!m_pImageProcesser) return 0;
  if (IsMono()) return 1;
  if (m_lLvBytePerChannel != 1 && m_lLvBytePerChannel != 2) return 0;
  return m_pImageProcesser->ExecLUTProcess(frame, m_lLvBytePerChannel == 1 ? 0 : 2, width, height);
}

// CCameraQZ810: the remaining controls of the active sensor (look-up table,
// matrices, colour adjustment, pixel defects, bleach, gains, exposure
// rotation and histogram, development modes), the AFE write and the
// software trigger's steps around a random-trigger capture.
#include "boardlayer/VirtualCamera.h"
#include "entry/sdkframe.h"
#include "framegrabber/cameraqz810.h"

namespace {

constexpr tagCAM_ERROR kNotSupported = static_cast<tagCAM_ERROR>(10);
constexpr int32_t kStateSWTrigger = 10;

}  // namespace

// ---- exposure -------------------------------------------------------------------------------------

int CCameraQZ810::SetEXPIsoGain(int bSynchronized, int32_t vgaGain, int32_t cdsGain) {
  return Forward(95, bSynchronized, [&](CCameraQZ810Sub& s) { return s.SetEXPIsoGain(vgaGain, cdsGain); });
}

int CCameraQZ810::GetEXPIsoGain(int bSynchronized, int32_t* vgaGain, int32_t* cdsGain) {
  return Read(96, bSynchronized, [&](CCameraQZ810Sub& s) {
    long vga = 0, cds = 0;
    if (!s.GetEXPIsoGain(&vga, &cds)) return 0;
    if (vgaGain) *vgaGain = static_cast<int32_t>(vga);
    if (cdsGain) *cdsGain = static_cast<int32_t>(cds);
    return 1;
  }, vgaGain, cdsGain);
}

int CCameraQZ810::SetEXPGainedExposureMode(int bSynchronized, tagCAM_EXP_GAINED_EXPOSURE_MODE mode) {
  return Forward(97, bSynchronized,
                 [&](CCameraQZ810Sub& s) { return s.SetEXPGainedExposureMode(static_cast<unsigned long>(mode)); });
}

int CCameraQZ810::GetEXPGainedExposureMode(int bSynchronized, tagCAM_EXP_GAINED_EXPOSURE_MODE* mode) {
  return Read(98, bSynchronized, [&](CCameraQZ810Sub& s) {
    long m = 0;
    if (!s.GetEXPGainedExposureMode(&m)) return 0;
    if (mode) *mode = static_cast<tagCAM_EXP_GAINED_EXPOSURE_MODE>(m);
    return 1;
  }, mode);
}

int CCameraQZ810::SetExposureRotation(int bSynchronized, uint32_t count, tagCAM_ROTATE_RATIONALS* speeds) {
  return Forward(202, bSynchronized, [&](CCameraQZ810Sub& s) { return s.SetExposureRotation(count, speeds); });
}

int CCameraQZ810::GetExposureRotation(int bSynchronized, uint32_t* count, tagCAM_ROTATE_RATIONALS* speeds) {
  return Forward(202, bSynchronized, [&](CCameraQZ810Sub& s) {
    long n = 0;
    const int result = s.GetExposureRotation(&n, speeds);
    if (result && count) *count = static_cast<uint32_t>(n);
    return result;
  });
}

int CCameraQZ810::SetEXPAeHistRegion(int bSynchronized, const tagCAM_RECTANGLE_EX* region) {
  return Forward(203, bSynchronized, [&](CCameraQZ810Sub& s) { return s.SetEXPAeHistRegion(region); }, true);
}

int CCameraQZ810::GetEXPAeHistRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  return Forward(204, bSynchronized, [&](CCameraQZ810Sub& s) { return s.GetEXPAeHistRegion(region); });
}

int CCameraQZ810::SetEXPAeHistCoef(int bSynchronized, double red, double green, double blue) {
  return Forward(205, bSynchronized, [&](CCameraQZ810Sub& s) { return s.SetEXPAeHistCoef(red, green, blue); }, true);
}

int CCameraQZ810::GetEXPAeHistCoef(int bSynchronized, double* red, double* green, double* blue) {
  return Forward(206, bSynchronized, [&](CCameraQZ810Sub& s) { return s.GetEXPAeHistCoef(red, green, blue); });
}

int CCameraQZ810::SetEXPSFL2Param(int bSynchronized, tagCAM_AE_SFL2_MODE mode, double threshold, double allowable) {
  return Forward(
      229, bSynchronized, [&](CCameraQZ810Sub& s) { return s.SetEXPSFL2Param(mode, threshold, allowable); }, true);
}

int CCameraQZ810::SetAutoAETargetValueMode(int bSynchronized, int32_t mode) {
  return Forward(230, bSynchronized, [&](CCameraQZ810Sub& s) { return s.SetAutoAETargetValueMode(mode); });
}

int CCameraQZ810::GetAutoAETargetValueMode(int bSynchronized, int32_t* mode) {
  return Read(231, bSynchronized, [&](CCameraQZ810Sub& s) {
    int m = 0;
    if (!s.GetAutoAETargetValueMode(&m)) return 0;
    if (mode) *mode = m;
    return 1;
  }, mode);
}

// ---- focus ------------------------------------------------------------------------------------------

int CCameraQZ810::GetFCSIndicator32Value(int bSynchronized, int32_t* value, int32_t* peak, uint32_t* rawValue,
                                         uint32_t* rawPeak) {
  return Read(103, bSynchronized, [&](CCameraQZ810Sub& s) {
    long v = 0, p = 0;
    if (!s.GetFCSIndicator32Value(&v, &p, rawValue, rawPeak)) return 0;
    if (value) *value = static_cast<int32_t>(v);
    if (peak) *peak = static_cast<int32_t>(p);
    return 1;
  }, EachPairGiven(value, peak, rawValue, rawPeak));
}

// ---- image processing ------------------------------------------------------------------------------------

int CCameraQZ810::SetIPLut(int bSynchronized, int16_t** tables) {
  return Forward(136, bSynchronized, [&](CCameraQZ810Sub& s) { return s.SetIPLut(tables); });
}

int CCameraQZ810::GetIPLut(int bSynchronized, int16_t** tables) {
  return Forward(137, bSynchronized, [&](CCameraQZ810Sub& s) { return s.GetIPLut(tables); });
}

int CCameraQZ810::SetIP3x4Matrix(int bSynchronized, tagCAM_EST_DECIMAL (*matrix)[4]) {
  return Forward(138, bSynchronized, [&](CCameraQZ810Sub& s) { return s.SetIP3x4Matrix(matrix); });
}

int CCameraQZ810::GetIP3x4Matrix(int bSynchronized, tagCAM_EST_DECIMAL (*matrix)[4]) {
  return Forward(139, bSynchronized, [&](CCameraQZ810Sub& s) { return s.GetIP3x4Matrix(matrix); });
}

int CCameraQZ810::SetIPChromaKeyMatrix(int bSynchronized, tagCAM_EST_DECIMAL (*matrix)[2]) {
  return Forward(140, bSynchronized, [&](CCameraQZ810Sub& s) { return s.SetIPChromaKeyMatrix(matrix); });
}

int CCameraQZ810::GetIPChromaKeyMatrix(int bSynchronized, tagCAM_EST_DECIMAL (*matrix)[2]) {
  return Forward(141, bSynchronized, [&](CCameraQZ810Sub& s) { return s.GetIPChromaKeyMatrix(matrix); });
}

int CCameraQZ810::Set8ColorAdjustmentMode(int bSynchronized, tagCAM_IP_8COLOR_ADJUSTMENT_MODE mode, uint16_t red,
                                          uint16_t green, uint16_t blue, uint32_t phy) {
  if (!CheckStateThenSync(bSynchronized, 217) || !CurrentSub()) return 0;
  // No live frame is set up while the colour table changes.
  std::unique_lock lock(*m_hLVStopMutex);
  return Forward(
      217, bSynchronized, [&](CCameraQZ810Sub& s) { return s.Set8ColorAdjustmentMode(mode, red, green, blue, phy); },
      true);
}

int CCameraQZ810::SetIPPixelDefectsMode(int bSynchronized, tagCAM_IP_PIXEC_DEFECTS_MODE mode) {
  return Forward(236, bSynchronized, [&](CCameraQZ810Sub& s) { return s.SetIPPixelDefectsMode(mode); });
}

int CCameraQZ810::GetIPPixelDefectsMode(int bSynchronized, tagCAM_IP_PIXEC_DEFECTS_MODE* mode) {
  return Forward(237, bSynchronized, [&](CCameraQZ810Sub& s) { return s.GetIPPixelDefectsMode(mode); });
}

int CCameraQZ810::SetBleachCorrectionMode(int bSynchronized, tagCAM_IP_BLEACH_CORRECTION_MODE mode) {
  return Forward(213, bSynchronized, [&](CCameraQZ810Sub& s) { return s.SetBleachCorrectionMode(mode); });
}

int CCameraQZ810::GetBleachCorrectionMode(int bSynchronized, tagCAM_IP_BLEACH_CORRECTION_MODE* mode) {
  return Forward(214, bSynchronized, [&](CCameraQZ810Sub& s) {
    if (!mode) {
      SetError(kCAM_API_INVALID_PARAM);
      return -1;
    }
    long m = 0;
    if (!s.GetBleachCorrectionMode(&m)) return 0;
    *mode = static_cast<tagCAM_IP_BLEACH_CORRECTION_MODE>(m);
    return 1;
  }) == 1 ? 1 : 0;
}

// Development modes are read only where raw development is available.
int CCameraQZ810::GetAntiHalationMode(int bSynchronized, tagCAM_IP_ANTI_HALATION_MODE* mode, int32_t* asymmetry,
                                      int32_t* saturation, int32_t* strength, CAM_IP_NOISE_SUPPRESSION_INFO* info) {
  return Read(210, bSynchronized, [&](CCameraQZ810Sub& s) {
    if (!RawDevelopAvailable()) {
      SetError(kNotSupported);
      return -1;
    }
    long a = 0, b = 0, c = 0;
    if (!s.GetAntiHalationMode(mode, &a, &b, &c, info, m_pusEEPROMNRData.get(), 1536)) return 0;
    if (asymmetry) *asymmetry = static_cast<int32_t>(a);
    if (saturation) *saturation = static_cast<int32_t>(b);
    if (strength) *strength = static_cast<int32_t>(c);
    return 1;
  }, mode, asymmetry, saturation, strength, info) == 1 ? 1 : 0;
}

int CCameraQZ810::GetDevNoiseReductionMode(int bSynchronized, tagCAM_IP_DEV_NR_MODE* mode) {
  return Forward(212, bSynchronized, [&](CCameraQZ810Sub& s) {
    if (!RawDevelopAvailable()) {
      SetError(kNotSupported);
      return -1;
    }
    return s.GetDevNoiseReductionMode(mode);
  }) == 1 ? 1 : 0;
}

// ---- AFE and the random-trigger steps ------------------------------------------------------------------

int CCameraQZ810::SetAFEData2(int, uint16_t first, uint32_t second) {
  if (!m_pCCameraDriver) return 1;
  uint16_t words[2] = {static_cast<uint16_t>(second & 0xFFFF), static_cast<uint16_t>(second >> 16)};
  tagMALRESULT r = WriteHeadParam(static_cast<tagE_PRMID>(170), &first, 2, 0);
  if (r == MAL_OK) r = WriteHeadParam(static_cast<tagE_PRMID>(170), words, 4, 1);
  if (r == MAL_OK) return 1;
  ConvertCameraBoardFuncError(r);
  return 0;
}

int CCameraQZ810::PrepareRandomTriggerCapture() {
  if (!m_bSWTriggerEnabled || m_kColorMode == kCAM_IP_COLOR || !m_pCCameraDriver) return 1;
  m_pCCameraDriver->StopScan(static_cast<tagMAL_STARTSTOPMODES>(0));
  OutputDebugLogA("STOP_SCAN\n");
  m_bSIAStopped = 1;
  // The application's own trigger condition for its capture.
  uint16_t words[2] = {static_cast<uint16_t>(m_lRandomTriggerMode.load()),
                       static_cast<uint16_t>(m_lRandomTriggerValue.load() != 0 ? 1 : 0)};
  if (!WriteCameraWords(92, words, 4)) return 0;
  return Instruct(63) ? 1 : 0;
}

int CCameraQZ810::FinishRandomTriggerCapture() {
  if (!m_bSWTriggerEnabled || m_kColorMode == kCAM_IP_COLOR || !m_pCCameraDriver) return 1;
  uint16_t words[2] = {2, static_cast<uint16_t>(m_lRandomTriggerValue.load() != 0 ? 1 : 0)};
  if (!WriteCameraWords(92, words, 4) || !Instruct(62)) return 0;
  m_lCurrentState = kStateSWTrigger;
  return 1;
}

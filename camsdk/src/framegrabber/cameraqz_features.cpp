// CCameraQZ: the feature operations (exposure, focus, white and black
// balance, image processing): permission, the one controller, its error pair;
// regions pass through the recording conversion.
#include "entry/sdkframe.h"
#include "framegrabber/cameraqz.h"

template <class Part>
int CCameraQZ::SetRegionConverted(Part* part, int bSynchronized, const tagCAM_RECTANGLE_EX* region) {
  // The controller gets a converted copy; the caller's record never changes.
  if (!region) return part->SetRegion(bSynchronized, nullptr);
  tagCAM_RECTANGLE_EX copy = *region;
  ConvertRegionSet(&copy);
  return part->SetRegion(bSynchronized, &copy);
}

template <class Part>
int CCameraQZ::GetRegionConverted(Part* part, int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  if (!part->GetRegion(bSynchronized, region)) return 0;
  ConvertRegionGet(region);
  return 1;
}

void CCameraQZ::LogRefusal(int32_t function, const char* name) {
  if (!GetFuncEnable(function, m_lCurrentState))
    OutputDebugLogFormatA("%s kCAM_API_CALLED_IN_INVALID_STATE state:%ld\n", name,
                          static_cast<long>(m_lCurrentState.load()));
}

void CCameraQZ::ConvertRegionSet(tagCAM_RECTANGLE_EX* region) { ConvertRegionBy(region, 1); }

void CCameraQZ::ConvertRegionGet(tagCAM_RECTANGLE_EX* region) { ConvertRegionBy(region, 0); }

void CCameraQZ::ConvertRegionBy(tagCAM_RECTANGLE_EX* region, int32_t direction) {
  if (!region) return;
  tagRECT rect{region->left, region->top, region->right, region->bottom};
  ConvertRecordRect(rect, direction);
  *region = tagCAM_RECTANGLE_EX{rect.left, rect.top, rect.right, rect.bottom};
}

int CCameraQZ::ConvertRecordRect(tagRECT& rect, int32_t direction) {
  if (m_lCurrentState != ID_CAMSTT_RECORD && !m_bRecRunning && !m_bRecClosing) return 1;
  const int32_t saved = m_stRecSavedLVCondition.width, current = m_stLVCondition.width;
  if (saved <= 0 || current <= 0) return 1;
  const int32_t from = direction == 1 ? saved : current, to = direction == 1 ? current : saved;
  if (to > from) {
    const int32_t k = to / from;
    rect = tagRECT{rect.left * k, rect.top * k, (rect.right + 1) * k - 1, (rect.bottom + 1) * k - 1};
  } else if (to < from) {
    const int32_t k = from / to;
    const int32_t left = rect.left / k, top = rect.top / k;
    rect = tagRECT{left, top, left + (rect.right - rect.left + 1) / k - 1, top + (rect.bottom - rect.top + 1) / k - 1};
  }
  return 1;
}


int CCameraQZ::SetEXPAdjustment(int bSynchronized, int32_t coefficient) {
  if (!Feature(72, m_pCExposureController, [&](auto* p) { return p->SetAdjustment(bSynchronized, coefficient); }))
    return 0;
  SetEXPAdjustmentGainToLUT();
  return 1;
}

int CCameraQZ::GetEXPAdjustment(int bSynchronized, int32_t* coefficient) {
  return Feature(73, m_pCExposureController, [&](auto* p) {
    long coefficientL = 0;
    if (!p->GetAdjustment(bSynchronized, &coefficientL)) return 0;
    if (coefficient) *coefficient = static_cast<int32_t>(coefficientL);
    return 1;
  }, coefficient);
}

int CCameraQZ::RegisterEXPAeEvaluateFunction(int bSynchronized, CAM_AE_EVALUATE_FUNCTION function, void* userValue) {
  return Feature(74, m_pCExposureController, [&](auto* p) { return p->RegisterEvaluateFunction(bSynchronized, function, userValue); });
}

int CCameraQZ::GetEXPMode(int bSynchronized, tagCAM_EXP_MODE* mode) {
  return Feature(78, m_pCExposureController, [&](auto* p) { return p->GetMode(bSynchronized, mode); }, mode);
}

int CCameraQZ::SetEXPAeLock(int bSynchronized, tagCAM_AE_LOCK_STATE state) {
  return Feature(79, m_pCExposureController, [&](auto* p) { return p->SetLock(bSynchronized, state); });
}

int CCameraQZ::GetEXPAeLock(int bSynchronized, tagCAM_AE_LOCK_STATE* state) {
  return Feature(80, m_pCExposureController, [&](auto* p) { return p->GetLock(bSynchronized, state); }, state);
}

int CCameraQZ::SetEXPTargetValue(int bSynchronized, uint32_t target) {
  return Feature(81, m_pCExposureController, [&](auto* p) { return p->SetTargetValue(bSynchronized, target); });
}

int CCameraQZ::GetEXPTargetValue(int bSynchronized, uint32_t* target) {
  return Feature(82, m_pCExposureController, [&](auto* p) {
    unsigned long value = 0;
    if (!p->GetTargetValue(bSynchronized, &value)) return 0;
    if (target) *target = static_cast<uint32_t>(value);
    return 1;
  }, target);
}

int CCameraQZ::GetEXPExposedStatus(int bSynchronized, tagCAM_AE_STATUS* status) {
  LogRefusal(83, "ID_FNC_GET_EXP_EXPOSEDSTATUS");
  return Feature(83, m_pCExposureController, [&](auto* p) { return p->GetExposedStatus(bSynchronized, status); }, status);
}

int CCameraQZ::SetEXPAeShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) {
  return Feature(85, m_pCExposureController, [&](auto* p) { return p->SetAeShutterSpeed(bSynchronized, speed); });
}

int CCameraQZ::GetEXPAeShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) {
  LogRefusal(86, "ID_FNC_GET_EXP_AESHUTTERSPEED");
  return Feature(86, m_pCExposureController, [&](auto* p) { return p->GetAeShutterSpeed(bSynchronized, speed); }, speed);
}

int CCameraQZ::SetEXPManualShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) {
  return Feature(87, m_pCExposureController, [&](auto* p) { return p->SetManualShutterSpeed(bSynchronized, speed); });
}

int CCameraQZ::GetEXPManualShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) {
  LogRefusal(88, "ID_FNC_GET_EXP_MANUALSHUTTERSPEED");
  return Feature(88, m_pCExposureController,
                 [&](auto* p) { return p->GetManualShutterSpeed(bSynchronized, speed); }, speed);
}

int CCameraQZ::SetEXPIso(int bSynchronized, int32_t iso) {
  return Feature(89, m_pCExposureController, [&](auto* p) { return p->SetIso(bSynchronized, iso); });
}

int CCameraQZ::GetEXPIso(int bSynchronized, int32_t* iso) {
  return Feature(90, m_pCExposureController, [&](auto* p) {
    long isoL = 0;
    if (!p->GetIso(bSynchronized, &isoL)) return 0;
    if (iso) *iso = static_cast<int32_t>(isoL);
    return 1;
  }, iso);
}

int CCameraQZ::SetEXPOneTimeAEConditions(int bSynchronized, int32_t count, int32_t timeout) {
  return Feature(91, m_pCExposureController, [&](auto* p) { return p->SetOneTimeAEConditions(bSynchronized, count, timeout); });
}

int CCameraQZ::GetEXPOneTimeAEConditions(int bSynchronized, int32_t* count, int32_t* timeout) {
  return Feature(92, m_pCExposureController, [&](auto* p) {
    long countL = 0, timeoutL = 0;
    if (!p->GetOneTimeAEConditions(bSynchronized, &countL, &timeoutL)) return 0;
    if (count) *count = static_cast<int32_t>(countL);
    if (timeout) *timeout = static_cast<int32_t>(timeoutL);
    return 1;
  }, count, timeout);
}

int CCameraQZ::GetEXPAeValue(int bSynchronized, uint32_t* value) {
  return Feature(93, m_pCExposureController, [&](auto* p) {
    unsigned long v = 0;
    if (!p->GetAeValue(bSynchronized, &v)) return 0;
    if (value) *value = static_cast<uint32_t>(v);
    return 1;
  }, value);
}

int CCameraQZ::AveEXPAePixels(int bSynchronized, tagCAM_AREA_AVE_EX* average) {
  return Feature(94, m_pCExposureController, [&](auto* p) { return p->AvePixels(bSynchronized, average); }, average);
}

int CCameraQZ::SetEXPIsoGain(int bSynchronized, int32_t vgaGain, int32_t cdsGain) {
  return Feature(95, m_pCExposureController, [&](auto* p) { return p->SetIsoGain(bSynchronized, vgaGain, cdsGain); });
}

int CCameraQZ::GetEXPIsoGain(int bSynchronized, int32_t* vgaGain, int32_t* cdsGain) {
  return Feature(96, m_pCExposureController, [&](auto* p) {
    long vgaGainL = 0, cdsGainL = 0;
    if (!p->GetIsoGain(bSynchronized, &vgaGainL, &cdsGainL)) return 0;
    if (vgaGain) *vgaGain = static_cast<int32_t>(vgaGainL);
    if (cdsGain) *cdsGain = static_cast<int32_t>(cdsGainL);
    return 1;
  }, vgaGain, cdsGain);
}

int CCameraQZ::SetEXPRealExposureLimit(int bSynchronized, tagCAM_RATIONAL* limit) {
  return Feature(101, m_pCExposureController, [&](auto* p) { return p->SetRealExposureLimit(bSynchronized, limit); });
}

int CCameraQZ::GetEXPRealExposureLimit(int bSynchronized, tagCAM_RATIONAL* limit) {
  return Feature(102, m_pCExposureController, [&](auto* p) { return p->GetRealExposureLimit(bSynchronized, limit); }, limit);
}

int CCameraQZ::GetFCSIndicatorValue(int bSynchronized, int32_t* value, int32_t* peak, int32_t* rawValue, int32_t* rawPeak) {
  return Feature(103, m_pCFocusIndicator, [&](auto* p) {
    long valueL = 0, peakL = 0, rawValueL = 0, rawPeakL = 0;
    if (!p->GetIndicatorValue(bSynchronized, &valueL, &peakL, &rawValueL, &rawPeakL)) return 0;
    if (value) *value = static_cast<int32_t>(valueL);
    if (peak) *peak = static_cast<int32_t>(peakL);
    if (rawValue) *rawValue = static_cast<int32_t>(rawValueL);
    if (rawPeak) *rawPeak = static_cast<int32_t>(rawPeakL);
    return 1;
  }, EachPairGiven(value, peak, rawValue, rawPeak));
}

int CCameraQZ::GetFCSIndicator32Value(int bSynchronized, int32_t* value, int32_t* peak, uint32_t* rawValue,
                                      uint32_t* rawPeak) {
  return Feature(103, m_pCFocusIndicator, [&](auto* p) {
    long valueL = 0, peakL = 0;
    if (!p->GetIndicator32Value(bSynchronized, &valueL, &peakL, rawValue, rawPeak)) return 0;
    if (value) *value = static_cast<int32_t>(valueL);
    if (peak) *peak = static_cast<int32_t>(peakL);
    return 1;
  }, EachPairGiven(value, peak, rawValue, rawPeak));
}

int CCameraQZ::ResetFCS(int bSynchronized) {
  return Feature(106, m_pCFocusIndicator, [&](auto* p) { return p->Reset(bSynchronized); });
}

int CCameraQZ::StartFCS(int bSynchronized) {
  return Feature(107, m_pCFocusIndicator, [&](auto* p) { return p->Start(bSynchronized); });
}

int CCameraQZ::StopFCS(int bSynchronized) {
  return Feature(108, m_pCFocusIndicator, [&](auto* p) { return p->Stop(bSynchronized); });
}

int CCameraQZ::AveFCSPixels(int bSynchronized, tagCAM_AREA_AVE_EX* average) {
  return Feature(109, m_pCFocusIndicator, [&](auto* p) { return p->AvePixels(bSynchronized, average); }, average);
}

int CCameraQZ::CalibrateWBBalance(int bSynchronized) {
  return Feature(110, m_pCWhiteBalancer, [&](auto* p) { return p->CalibrateBalance(bSynchronized); });
}

int CCameraQZ::SetWBMode(int bSynchronized, tagCAM_WB_MODE mode) {
  return Feature(111, m_pCWhiteBalancer, [&](auto* p) { return p->SetMode(bSynchronized, mode); });
}

int CCameraQZ::GetWBMode(int bSynchronized, tagCAM_WB_MODE* mode) {
  return Feature(112, m_pCWhiteBalancer, [&](auto* p) { return p->GetMode(bSynchronized, mode); }, mode);
}

int CCameraQZ::SetWBRGBGain(int bSynchronized, double red, double green, double blue) {
  OutputDebugLogA("SetWBRGBGain() Start\n");
  if (!Feature(115, m_pCWhiteBalancer, [&](auto* p) { return p->SetRGBGain(bSynchronized, red, green, blue); }))
    return 0;
  OutputDebugLogA("SetWBRGBGain() End\n");
  return 1;
}

int CCameraQZ::GetWBRGBGain(int bSynchronized, double* red, double* green, double* blue) {
  OutputDebugLogA("GetWBRGBGain() Start\n");
  if (!Feature(116, m_pCWhiteBalancer, [&](auto* p) { return p->GetRGBGain(bSynchronized, red, green, blue); }, red, green, blue))
    return 0;
  OutputDebugLogA("GetWBRGBGain() End\n");
  return 1;
}

int CCameraQZ::AveWBPixels(int bSynchronized, tagCAM_AREA_AVE_EX* average) {
  return Feature(117, m_pCWhiteBalancer, [&](auto* p) { return p->AvePixels(bSynchronized, average); }, average);
}

int CCameraQZ::CalibrateBBBalance(int bSynchronized) {
  if (!Feature(118, m_pCBlackBalancer, [&](auto* p) { return p->CalibrateBalance(bSynchronized); })) return 0;
  if (bSynchronized) ExecOBCorection();
  return 1;
}

int CCameraQZ::SetBBMode(int bSynchronized, tagCAM_BB_MODE mode) {
  return Feature(119, m_pCBlackBalancer, [&](auto* p) { return p->SetMode(bSynchronized, mode); });
}

int CCameraQZ::GetBBMode(int bSynchronized, tagCAM_BB_MODE* mode) {
  return Feature(120, m_pCBlackBalancer, [&](auto* p) { return p->GetMode(bSynchronized, mode); }, mode);
}

int CCameraQZ::GetBBRGBOffset(int bSynchronized, int16_t* red, int16_t* green, int16_t* blue) {
  if (!Feature(124, m_pCBlackBalancer, [&](auto* p) { return p->GetRGBOffset(bSynchronized, red, green, blue); }, red, green, blue))
    return 0;
  OutputDebugLogFormatA("GetBBRGBOffset r = %d, g = %d, b = %d\n", red ? *red : 0, green ? *green : 0,
                        blue ? *blue : 0);
  return 1;
}

int CCameraQZ::AveBBPixels(int bSynchronized, tagCAM_AREA_AVE_EX* average) {
  return Feature(125, m_pCBlackBalancer, [&](auto* p) { return p->AvePixels(bSynchronized, average); }, average);
}

int CCameraQZ::SetIPOrientation(int bSynchronized, tagCAM_IP_ORIENTATION orientation, int32_t angle) {
  int32_t working = orientation;
  if (!Feature(126, m_pCImageProcesser, [&](auto* p) {
        MountRotate(&working);
        return p->SetOrientation(bSynchronized, static_cast<tagCAM_IP_ORIENTATION>(working), angle);
      }))
    return 0;
  return RenewSIATrimmingRegion();
}

int CCameraQZ::GetIPOrientation(int bSynchronized, tagCAM_IP_ORIENTATION* orientation, int32_t* angle) {
  return Feature(127, m_pCImageProcesser, [&](auto* p) {
    long angleL = 0;
    if (!p->GetOrientation(bSynchronized, orientation, &angleL)) return 0;
    if (angle) *angle = static_cast<int32_t>(angleL);
    if (orientation) {
      int32_t value = *orientation;
      MountRotate(&value);
      *orientation = static_cast<tagCAM_IP_ORIENTATION>(value);
    }
    return 1;
  });
}

int CCameraQZ::SetIPSharpness(int bSynchronized, tagCAM_IP_SHARPNESS sharpness) {
  return Feature(128, m_pCImageProcesser, [&](auto* p) { return p->SetSharpness(bSynchronized, sharpness); });
}

int CCameraQZ::GetIPSharpness(int bSynchronized, tagCAM_IP_SHARPNESS* sharpness) {
  return Feature(129, m_pCImageProcesser, [&](auto* p) { return p->GetSharpness(bSynchronized, sharpness); });
}

int CCameraQZ::GetIPColor(int bSynchronized, tagCAM_IP_COLOR_MODE* mode) {
  return Feature(131, m_pCImageProcesser, [&](auto* p) { return p->GetColor(bSynchronized, mode); }, mode);
}

int CCameraQZ::SetIPLuminanceLevel(int bSynchronized, const tagCAM_IP_LEVEL_ADJUST_EX* level) {
  return Feature(132, m_pCImageProcesser, [&](auto* p) { return p->SetLuminanceLevel(bSynchronized, level); });
}

int CCameraQZ::GetIPLuminanceLevel(int bSynchronized, tagCAM_IP_LEVEL_ADJUST_EX* level) {
  return Feature(133, m_pCImageProcesser, [&](auto* p) { return p->GetLuminanceLevel(bSynchronized, level); });
}

int CCameraQZ::SetIPContrastMode(int bSynchronized, tagCAM_IP_CONTRAST_MODE mode) {
  OutputDebugLogA("SetIPContrastMode() Start\n");
  if (!Feature(134, m_pCImageProcesser, [&](auto* p) { return p->SetContrastMode(bSynchronized, mode); })) return 0;
  tagCAM_EXP_MODE expMode = kCAM_EXP_MANUAL;
  if (!GetEXPMode(1, &expMode)) return 0;
  if (!ChangeIPLUTMode(GetIPLUTModeForLV(m_lHWRevision, m_kLVBinningMode, expMode), 1)) return 0;
  OutputDebugLogA("SetIPContrastMode() End\n");
  return 1;
}

int CCameraQZ::GetIPContrastMode(int bSynchronized, tagCAM_IP_CONTRAST_MODE* mode) {
  return Feature(135, m_pCImageProcesser, [&](auto* p) { return p->GetContrastMode(bSynchronized, mode); });
}

int CCameraQZ::SetIPLut(int bSynchronized, int16_t** tables) {
  return Feature(136, m_pCImageProcesser, [&](auto* p) { return p->SetLut(bSynchronized, tables); });
}

int CCameraQZ::GetIPLut(int bSynchronized, int16_t** tables) {
  return Feature(137, m_pCImageProcesser, [&](auto* p) { return p->GetLut(bSynchronized, tables); });
}

int CCameraQZ::SetIPSharpnessEffect(int, double) { return NotSupported(); }

int CCameraQZ::GetIPSharpnessEffect(int, double*) { return NotSupported(); }

int CCameraQZ::SetIPProcess(int bSynchronized, int32_t process) {
  return Feature(144, m_pCImageProcesser, [&](auto* p) { return p->SetProcess(bSynchronized, process); });
}

int CCameraQZ::GetIPProcess(int bSynchronized, int32_t* process) {
  return Feature(145, m_pCImageProcesser, [&](auto* p) {
    long processL = 0;
    if (!p->GetProcess(bSynchronized, &processL)) return 0;
    if (process) *process = static_cast<int32_t>(processL);
    return 1;
  }, process);
}

int CCameraQZ::GetIPOBClamp(int bSynchronized, int32_t* level) {
  return Feature(150, m_pCImageProcesser, [&](auto* p) {
    long levelL = 0;
    if (!p->GetOBClamp(bSynchronized, &levelL)) return 0;
    if (level) *level = static_cast<int32_t>(levelL);
    return 1;
  }, level);
}

int CCameraQZ::SetIPCustomBWCoefficient(int bSynchronized, double red, double green, double blue) {
  if (!CheckStateThenSync(bSynchronized, 164)) return 0;
  // In this order; the parts already set keep the new coefficients.
  if (!Feature(164, m_pCImageProcesser, [&](auto* p) { return p->SetCustomBWCoefficient(red, green, blue); }))
    return 0;
  if (!Feature(164, m_pCExposureController, [&](auto* p) { return p->SetCustomBWCoefficient(red, green, blue); }))
    return 0;
  return Feature(164, m_pCBlackBalancer, [&](auto* p) { return p->SetCustomBWCoefficient(red, green, blue); });
}

int CCameraQZ::GetIPCustomBWCoefficient(int bSynchronized, double* red, double* green, double* blue) {
  if (!CheckStateThenSync(bSynchronized, 165)) return 0;
  if (!HasAnOutput(red, green, blue)) return 0;
  return Feature(165, m_pCImageProcesser, [&](auto* p) { return p->GetCustomBWCoefficient(red, green, blue); });
}

int CCameraQZ::SetIPColorSpace(int bSynchronized, tagCAM_IP_COLOR_SPACE_MODE mode) {
  if (!CheckStateThenSync(bSynchronized, 181)) return 0;
  return Feature(181, m_pCImageProcesser, [&](auto* p) { return p->SetColorSpace(mode); });
}

int CCameraQZ::GetIPColorSpace(int bSynchronized, tagCAM_IP_COLOR_SPACE_MODE* mode) {
  if (!CheckStateThenSync(bSynchronized, 181)) return 0;
  return Feature(181, m_pCImageProcesser, [&](auto* p) { return p->GetColorSpace(mode); });
}

int CCameraQZ::SetEXPAeRegion(int bSynchronized, const tagCAM_RECTANGLE_EX* region) {
  return Feature(75, m_pCExposureController, [&](auto* p) { return SetRegionConverted(p, bSynchronized, region); });
}

int CCameraQZ::GetEXPAeRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  return Feature(76, m_pCExposureController, [&](auto* p) { return GetRegionConverted(p, bSynchronized, region); }, region);
}

int CCameraQZ::SetFCSRegion(int bSynchronized, const tagCAM_RECTANGLE_EX* region) {
  return Feature(104, m_pCFocusIndicator, [&](auto* p) { return SetRegionConverted(p, bSynchronized, region); });
}

int CCameraQZ::GetFCSRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  return Feature(105, m_pCFocusIndicator, [&](auto* p) { return GetRegionConverted(p, bSynchronized, region); }, region);
}

int CCameraQZ::SetWBRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  return Feature(113, m_pCWhiteBalancer, [&](auto* p) { return SetRegionConverted(p, bSynchronized, region); });
}

int CCameraQZ::GetWBRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  return Feature(114, m_pCWhiteBalancer, [&](auto* p) { return GetRegionConverted(p, bSynchronized, region); }, region);
}

int CCameraQZ::SetBBRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  return Feature(121, m_pCBlackBalancer, [&](auto* p) { return SetRegionConverted(p, bSynchronized, region); });
}

int CCameraQZ::GetBBRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  return Feature(122, m_pCBlackBalancer, [&](auto* p) { return GetRegionConverted(p, bSynchronized, region); }, region);
}

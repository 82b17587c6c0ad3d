// The focus indicator, computed here from the live frames; white balance,
// configured in the balance adapter through the settings; and image
// processing with its colour presets.
#include <cmath>

#include "kesa_context.h"
#include "kesa_values.h"

namespace kesa {

namespace {

struct ColourPreset {
  std::int32_t modeColourSpace;
  std::int32_t interfaceColourSpace;
  double sharpness, gamma, contrast, saturation;
  std::int32_t brightness;
  std::int32_t metering;
  int colourType;
  int monoType;
};

constexpr ColourPreset kPresets[] = {
    {1, 0, 5.0, 1.0, 1.0, 1.0, 0, 0, 6, 12},   {1, 0, 10.0, 1.0, 1.11, 1.2, 10, 0, 7, 8},
    {5, 2, 1.0, 1.0, 1.0, 1.0, 0, 0, 9, 13},   {1, 0, 5.0, 1.0, 1.0, 1.0, 0, 1, 10, 14},
    {1, 0, 5.0, 0.6, 1.0, 1.0, 0, 0, 11, 15},
};

bool IsMonochromeType(int type) { return type == 1 || type == 8 || (type >= 12 && type <= 15); }

std::int32_t ModeColourSpaceOf(int interfaceSpace) { return interfaceSpace == 0 ? 1 : interfaceSpace == 1 ? 2 : 5; }
int InterfaceColourSpaceOf(std::int32_t modeSpace) { return modeSpace == 1 ? 0 : modeSpace == 2 ? 1 : 2; }

KesaRect LiveRegionRect(const KesaCameraContext& c) {
  const tRoi roi = c.live->GetRoi();
  return {0, 0, roi.width, roi.height};
}

tRoi ToRoi(const KesaRect& r) { return {r.left, r.top, r.right - r.left, r.bottom - r.top}; }

int Indicator(KesaCameraHandle handle, int flag, int* current, int* peak, double scale, bool wide) {
  return Run(handle, flag, {current, peak}, [&](KesaCameraContext& c) {
    std::lock_guard lock(c.focusLock);
    *current = IndicatorValue(c.currentFocus, scale, wide);
    *peak = IndicatorValue(c.peakFocus, scale, wide);
    return 1;
  });
}

void WritePreset(ICameraSettings& s, const ColourPreset& p) {
  s.SetBrightness(p.brightness);
  s.SetSharpness(p.sharpness);
  s.SetImageParameter(ImageParameterGamma, p.gamma);
  s.SetSaturation(p.saturation);
  s.SetContrast(p.contrast);
  s.SetAeMetering(p.metering);
}

template <typename T>
int SetImageValue(KesaCameraHandle handle, int flag, T value, T low, T high, std::int32_t failure,
                  eCamResult (ICameraSettings::*set)(T)) {
  return Run(handle, flag, {}, [&](KesaCameraContext& c) {
    if (!(value >= low && value <= high)) return Fail(c, failure);
    return SetBoth(c, [&](ICameraSettings& s) { return (s.*set)(value); });
  });
}

template <typename T>
int GetImageValue(KesaCameraHandle handle, int flag, T* out, eCamResult (ICameraSettings::*get)(T*) const) {
  return Run(handle, flag, {out}, [&](KesaCameraContext& c) {
    T value{};
    if ((c.live.get()->*get)(&value) != CamOk) return Fail(c, ErrFailed);
    *out = value;
    return 1;
  });
}

eCamResult SetGammaOf(ICameraSettings& s, double v) { return s.SetImageParameter(ImageParameterGamma, v); }

}  // namespace

void UpdateFocus(KesaCameraContext& c, const CCamFrame& frame) {
  std::lock_guard lock(c.focusLock);
  if (!c.focusRunning) return;
  const auto value = FocusValue(frame, c.focusRegion, c.focusWork, c.focusBytes);
  if (!value) return;
  c.currentFocus = *value;
  c.peakFocus = std::max(c.peakFocus, *value);
}

}  // namespace kesa

using namespace kesa;

extern "C" {

KESA_API int KESA_FCS_GetIndicatorValueEx(KesaCameraHandle handle, int flag, int* current, int* peak) {
  return Indicator(handle, flag, current, peak, 100.0, false);
}

KESA_API int KESA_FCS_GetRealIndicatorValueEx(KesaCameraHandle handle, int flag, int* current, int* peak) {
  return Indicator(handle, flag, current, peak, 1000.0, false);
}

KESA_API int KESA_FCS_GetRealIndicatorValue32Ex(KesaCameraHandle handle, int flag, int* current, int* peak) {
  return Indicator(handle, flag, current, peak, 1000.0, true);
}

KESA_API int KESA_FCS_SetRegionEx(KesaCameraHandle handle, int flag, const KesaRect* region) {
  return Run(handle, flag, {}, [&](KesaCameraContext& c) {
    const KesaRect whole = LiveRegionRect(c);
    std::lock_guard lock(c.focusLock);
    if (!region) {
      c.focusRegion = {0, 0, whole.right - 1, whole.bottom - 1};
    } else {
      if (!RegionInBounds(*region, whole.right, whole.bottom)) return Fail(c, ErrFocusRegion);
      c.focusRegion = *region;
    }
    return RegionLargeEnough(c.focusRegion) ? 1 : Fail(c, ErrFocusRegion);
  });
}

KESA_API int KESA_FCS_GetRegionEx(KesaCameraHandle handle, int flag, KesaRect* region) {
  return Run(handle, flag, {region}, [&](KesaCameraContext& c) {
    std::lock_guard lock(c.focusLock);
    *region = c.focusRegion;
    return 1;
  });
}

KESA_API int KESA_FCS_ResetEx(KesaCameraHandle handle, int flag) {
  return Run(handle, flag, {}, [&](KesaCameraContext& c) {
    std::lock_guard lock(c.focusLock);
    c.currentFocus = c.peakFocus = 0.0;
    return 1;
  });
}

KESA_API int KESA_FCS_StartEx(KesaCameraHandle handle, int flag) {
  return Run(handle, flag, {}, [&](KesaCameraContext& c) {
    CCamFrame described;
    described.layout = LayoutPlanar;
    c.live->DescribeFrame(described);
    const KesaRect whole = LiveRegionRect(c);
    std::lock_guard lock(c.focusLock);
    if (!RegionInBounds(c.focusRegion, whole.right, whole.bottom))
      c.focusRegion = {0, 0, whole.right & ~7, whole.bottom & ~7};
    CCamFrame& work = c.focusWork;
    work = CCamFrame{};
    work.bytesPerSample = described.bytesPerSample;
    work.channels = 1;
    work.width = static_cast<std::uint16_t>(c.focusRegion.right - c.focusRegion.left);
    work.height = static_cast<std::uint16_t>(c.focusRegion.bottom - c.focusRegion.top);
    work.layout = LayoutPlanar;
    const std::size_t bytes = described.imageSize != 0
                                  ? described.imageSize
                                  : std::size_t{described.bytesPerSample} * work.width * work.height;
    c.focusBuffer = AllocateAligned(bytes);
    c.focusBytes = c.focusBuffer ? bytes : 0;
    work.data = c.focusBuffer.get();
    if (!c.focusBuffer) return Fail(c, ErrNoMemory);
    c.focusRunning = true;
    return 1;
  });
}

KESA_API int KESA_FCS_StopEx(KesaCameraHandle handle, int flag) {
  return Run(handle, flag, {}, [&](KesaCameraContext& c) {
    std::lock_guard lock(c.focusLock);
    c.focusRunning = false;
    c.focusBuffer.reset();
    c.focusBytes = 0;
    c.focusWork.data = nullptr;
    return 1;
  });
}

KESA_API int KESA_WB_CalibrateBalanceEx(KesaCameraHandle handle, int flag) {
  const auto c = Enter(handle, flag, {}, {StateLive});
  if (!c) return 0;
  return Guarded(c, [&] {
    const KesaRect whole = LiveRegionRect(*c);
    const KesaRect r = c->whiteBalanceRegion;
    if (!RegionInBounds(r, whole.right, whole.bottom)) return Fail(*c, ErrWhiteBalanceRegion);
    const tRoi roi = ToRoi(r);
    if (c->live->SetWhiteBalanceMode(4, &roi) != CamOk) return Fail(*c, ErrFailed);
    if (!ApplyLive(*c)) return 0;
    CCamFrame frame;
    frame.layout = LayoutPlanar;
    c->live->DescribeFrame(frame);
    const std::size_t bytes = FrameImageSize(frame);
    const AlignedBuffer buffer = AllocateAligned(bytes);
    if (!buffer) return Fail(*c, ErrNoMemory);
    frame.data = buffer.get();
    frame.bufferSize = static_cast<std::uint32_t>(bytes);
    c->camera->AcquireFrame(frame, std::uint64_t{c->timeout.load()} * 1'000'000, nullptr);
    const auto current = c->camera->GetSettings();
    if (!current) return Fail(*c, ErrFailed);
    std::int32_t mode = 4;
    if (current->GetWhiteBalanceMode(&mode, 0) != CamOk) mode = 4;
    c->live->SetWhiteBalanceMode(static_cast<std::uint32_t>(mode), nullptr);
    for (std::uint32_t channel = 1; channel <= 3; ++channel) {
      double gain = 1.0;
      if (current->GetChannelValue(channel, &gain) != CamOk) continue;
      c->live->SetChannelValue(channel, gain);
      c->still->SetChannelValue(channel, gain);
    }
    return 1;
  });
}

KESA_API int KESA_WB_SetModeEx(KesaCameraHandle handle, int flag, int mode) {
  return Run(handle, flag, {}, [&](KesaCameraContext& c) {
    if (mode < 0 || mode > 2) return Fail(c, ErrWhiteBalanceMode);
    constexpr std::uint32_t kSettingsMode[] = {2, 16, 0};
    if (c.live->SetWhiteBalanceMode(kSettingsMode[mode], nullptr) != CamOk) return Fail(c, ErrWhiteBalanceRefused);
    if (mode == 1) c.whiteBalanceOneShot = true;
    return ApplyLive(c) ? 1 : 0;
  });
}

KESA_API int KESA_WB_GetModeEx(KesaCameraHandle handle, int flag, int* mode) {
  return Run(handle, flag, {mode}, [&](KesaCameraContext& c) {
    std::int32_t settingsMode = 0;
    if (c.live->GetWhiteBalanceMode(&settingsMode, 0) != CamOk) return Fail(c, ErrFailed);
    *mode = settingsMode == 2 ? 0 : settingsMode == 16 ? 1 : 2;
    return 1;
  });
}

KESA_API int KESA_WB_SetRegionEx(KesaCameraHandle handle, int flag, const KesaRect* region) {
  return Run(handle, flag, {}, [&](KesaCameraContext& c) {
    const KesaRect whole = LiveRegionRect(c);
    const KesaRect r = region ? *region : whole;
    if (!RegionInBounds(r, whole.right, whole.bottom)) return Fail(c, ErrWhiteBalanceRegion);
    c.whiteBalanceRegion = r;
    std::int32_t mode = 0;
    if (c.live->GetWhiteBalanceMode(&mode, 0) == CamOk && (mode == 2 || mode == 16)) {
      const tRoi roi = ToRoi(r);
      c.live->SetWhiteBalanceMode(static_cast<std::uint32_t>(mode), &roi);
    }
    return ApplyLive(c) ? 1 : 0;
  });
}

KESA_API int KESA_WB_GetRegionEx(KesaCameraHandle handle, int flag, KesaRect* region) {
  return Run(handle, flag, {region}, [&](KesaCameraContext& c) {
    const KesaRect r = c.whiteBalanceRegion;
    *region = r.left == -1 && r.top == -1 && r.right == -1 && r.bottom == -1 ? LiveRegionRect(c) : r;
    return 1;
  });
}

KESA_API int KESA_WB_SetRGBGainEx(KesaCameraHandle handle, int flag, double red, double green, double blue) {
  return Run(handle, flag, {}, [&](KesaCameraContext& c) {
    const auto mode = c.live->GetMode(CurrentMode);
    if (!mode) return Fail(c, ErrFailed);
    const tCapabilities caps = mode->GetFeatureFlags();
    const double gains[3] = {red, green, blue};
    for (const double g : gains)
      if (!(g >= caps.MinChannelGain() && g <= caps.MaxChannelGain())) return Fail(c, ErrWhiteBalanceGain);
    for (std::uint32_t channel = 1; channel <= 3; ++channel)
      if (c.live->SetChannelValue(channel, gains[channel - 1]) != CamOk ||
          c.still->SetChannelValue(channel, gains[channel - 1]) != CamOk)
        return Fail(c, ErrFailed);
    return ApplyLive(c) ? 1 : 0;
  });
}

KESA_API int KESA_WB_GetRGBGainEx(KesaCameraHandle handle, int flag, double* red, double* green, double* blue) {
  return Run(handle, flag, {red, green, blue}, [&](KesaCameraContext& c) {
    double* out[3] = {red, green, blue};
    double values[3] = {};
    for (std::uint32_t channel = 1; channel <= 3; ++channel)
      if (c.live->GetChannelValue(channel, &values[channel - 1]) != CamOk) return Fail(c, ErrFailed);
    for (int i = 0; i < 3; ++i) *out[i] = values[i];
    return 1;
  });
}

KESA_API int KESA_IP_SetSaturation(KesaCameraHandle handle, int flag, double value) {
  return SetImageValue(handle, flag, value, 0.0, 3.0, ErrNoArgument, &ICameraSettings::SetSaturation);
}

KESA_API int KESA_IP_GetSaturation(KesaCameraHandle handle, int flag, double* value) {
  return GetImageValue(handle, flag, value, &ICameraSettings::GetSaturation);
}

KESA_API int KESA_IP_SetGamma(KesaCameraHandle handle, int flag, double value) {
  return Run(handle, flag, {}, [&](KesaCameraContext& c) {
    if (!(value >= 0.2 && value <= 5.0)) return Fail(c, ErrNoArgument);
    return SetBoth(c, [&](ICameraSettings& s) { return SetGammaOf(s, value); });
  });
}

KESA_API int KESA_IP_GetGamma(KesaCameraHandle handle, int flag, double* value) {
  return Run(handle, flag, {value}, [&](KesaCameraContext& c) {
    double gamma = 0;
    if (c.live->GetImageParameter(ImageParameterGamma, &gamma) != CamOk) return Fail(c, ErrFailed);
    *value = gamma;
    return 1;
  });
}

KESA_API int KESA_IP_SetBrightness(KesaCameraHandle handle, int flag, int value) {
  return SetImageValue<std::int32_t>(handle, flag, value, -100, 100, ErrNoArgument, &ICameraSettings::SetBrightness);
}

KESA_API int KESA_IP_GetBrightness(KesaCameraHandle handle, int flag, int* value) {
  return GetImageValue<std::int32_t>(handle, flag, value, &ICameraSettings::GetBrightness);
}

KESA_API int KESA_IP_SetSharpness(KesaCameraHandle handle, int flag, double value) {
  return SetImageValue(handle, flag, value, 0.0, 20.0, ErrSharpness, &ICameraSettings::SetSharpness);
}

KESA_API int KESA_IP_GetSharpness(KesaCameraHandle handle, int flag, double* value) {
  return GetImageValue(handle, flag, value, &ICameraSettings::GetSharpness);
}

KESA_API int KESA_IP_SetContrast(KesaCameraHandle handle, int flag, double value) {
  return SetImageValue(handle, flag, value, 0.5, 2.0, ErrRange, &ICameraSettings::SetContrast);
}

KESA_API int KESA_IP_GetContrast(KesaCameraHandle handle, int flag, double* value) {
  return GetImageValue(handle, flag, value, &ICameraSettings::GetContrast);
}

KESA_API int KESA_IP_SetColorEx(KesaCameraHandle handle, int flag, int colourType) {
  return Run(handle, flag, {}, [&](KesaCameraContext& c) {
    const bool mono = IsMonochromeType(colourType);
    const std::int32_t pixelType = mono ? 1 : 3;
    if (!SearchMode(c, *c.live, SearchAttribute::ColourType, pixelType) ||
        !SearchMode(c, *c.still, SearchAttribute::ColourType, pixelType))
      return 0;
    for (const ColourPreset& p : kPresets) {
      if ((mono ? p.monoType : p.colourType) != colourType) continue;
      for (ICameraSettings* s : {c.still.get(), c.live.get()}) {
        if (!SearchMode(c, *s, SearchAttribute::ColourSpace, p.modeColourSpace)) return 0;
        WritePreset(*s, p);
      }
      break;
    }
    c.colourType = colourType;
    return ApplyLive(c) ? 1 : 0;
  });
}

KESA_API int KESA_IP_GetColorEx(KesaCameraHandle handle, int flag, int* colourType) {
  return Run(handle, flag, {colourType}, [&](KesaCameraContext& c) {
    if (c.colourType != 16) *colourType = c.colourType;
    ColourPreset read{};
    const ICameraSettings& s = *c.live;
    s.GetBrightness(&read.brightness);
    s.GetSharpness(&read.sharpness);
    s.GetImageParameter(ImageParameterGamma, &read.gamma);
    s.GetSaturation(&read.saturation);
    s.GetContrast(&read.contrast);
    s.GetAeMetering(&read.metering);
    const auto mode = s.GetMode(CurrentMode);
    if (!mode) return 1;
    mode->GetColorSpace(&read.modeColourSpace);
    const bool colour = mode->GetPixelFormat().colorType == 3;
    for (const ColourPreset& p : kPresets) {
      if (p.modeColourSpace == read.modeColourSpace &&
          p.interfaceColourSpace == InterfaceColourSpaceOf(read.modeColourSpace) && p.sharpness == read.sharpness &&
          p.gamma == read.gamma && p.contrast == read.contrast && p.saturation == read.saturation &&
          p.brightness == read.brightness && p.metering == read.metering) {
        *colourType = colour ? p.colourType : p.monoType;
        break;
      }
    }
    return 1;
  });
}

KESA_API int KESA_IP_SetColorSpace(KesaCameraHandle handle, int flag, int colourSpace) {
  return Run(handle, flag, {}, [&](KesaCameraContext& c) {
    const std::int32_t space = ModeColourSpaceOf(colourSpace);
    if (!SearchMode(c, *c.live, SearchAttribute::ColourSpace, space) ||
        !SearchMode(c, *c.still, SearchAttribute::ColourSpace, space))
      return 0;
    return ApplyLive(c) ? 1 : 0;
  });
}

KESA_API int KESA_IP_GetColorSpace(KesaCameraHandle handle, int flag, int* colourSpace) {
  return Run(handle, flag, {colourSpace}, [&](KesaCameraContext& c) {
    std::int32_t space = 0;
    const auto mode = c.live->GetMode(CurrentMode);
    *colourSpace = mode && mode->GetColorSpace(&space) == CamOk ? InterfaceColourSpaceOf(space) : 0;
    return 1;
  });
}

}  // extern "C"

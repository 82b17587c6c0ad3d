// Exposure mode, shutter speed, gain, the gained exposure mode with its
// limit, and the automatic exposure's compensation, region and status. The
// soft auto-exposure adapter does the work; these only configure it.
#include "kesa_context.h"
#include "kesa_values.h"

namespace kesa {

namespace {

constexpr KesaRational kFixedLimit{66666, 1'000'000};

}  // namespace

}  // namespace kesa

using namespace kesa;

extern "C" {

KESA_API int KESA_EXP_SetModeEx(KesaCameraHandle handle, int flag, int mode) {
  return Run(handle, flag, {}, [&](KesaCameraContext& c) {
    std::uint32_t target = 0;
    bool meteringChanged = false;
    if (mode == 1 || mode == 9) {
      target = 2;
      std::int32_t metering = -1;
      c.live->GetAeMetering(&metering);
      const std::int32_t wanted = mode == 1 ? 1 : 0;
      if (metering != wanted) {
        if (c.live->SetAeMetering(wanted) != CamOk) return Fail(c, ErrExposureMode);
        meteringChanged = true;
      }
    } else if (mode != 0) {
      return Fail(c, ErrExposureMode);
    }
    const bool modeChanged = c.live->GetExposureMode(0) != target;
    if (!modeChanged && !meteringChanged) return 1;
    if (modeChanged && c.live->SetExposureMode(target, 0) != CamOk) return Fail(c, ErrFailed);
    return ApplyLive(c) ? 1 : 0;
  });
}

KESA_API int KESA_EXP_GetModeEx(KesaCameraHandle handle, int flag, int* mode) {
  return Run(handle, flag, {mode}, [&](KesaCameraContext& c) {
    const std::uint32_t current = c.live->GetExposureMode(0);
    if (current == 1) {
      *mode = 0;
      return 1;
    }
    std::int32_t metering = 0;
    if (current != 2 || c.live->GetAeMetering(&metering) != CamOk) return Fail(c, ErrFailed);
    *mode = metering != 0 ? 1 : 9;
    return 1;
  });
}

KESA_API int KESA_EXP_SetManualShutterSpeedEx(KesaCameraHandle handle, int flag, const KesaRational* speed) {
  return Run(handle, flag, {speed}, [&](KesaCameraContext& c) {
    if (!InShutterRange(ShutterTableOf(c.model->identifierModel), *speed)) return Fail(c, ErrShutter);
    const std::uint64_t t = ToNanoseconds(*speed);
    const auto mode = c.live->GetMode(CurrentMode);
    if (!mode) return Fail(c, ErrFailed);
    std::uint64_t up = t, down = t;
    mode->RoundExposureUp(t, &up);
    mode->RoundExposureDown(up, &down);
    const std::uint64_t chosen =
        static_cast<std::int64_t>(up - t) < static_cast<std::int64_t>(t - down) ? up : down;
    return SetBoth(c, [&](ICameraSettings& s) { return s.SetExposureTime(chosen, 0); });
  });
}

KESA_API int KESA_EXP_GetManualShutterSpeedEx(KesaCameraHandle handle, int flag, KesaRational* speed) {
  return Run(handle, flag, {speed}, [&](KesaCameraContext& c) {
    const auto micros = static_cast<std::uint32_t>(c.live->GetExposureTime(0) / 1000);
    *speed = NearestShutter(ShutterTableOf(c.model->identifierModel), micros);
    return 1;
  });
}

KESA_API int KESA_EXP_SetGainedExposureModeEx(KesaCameraHandle handle, int flag, int mode) {
  return Run(handle, flag, {}, [&](KesaCameraContext& c) {
    if (mode != 0 && mode != 1) return Fail(c, ErrGainedMode);
    const KesaRational limit = mode == 0 ? kFixedLimit : c.realExposureLimit;
    if (c.live->SetExtraValue(20, ToNanoseconds(limit)) != CamOk) return Fail(c, ErrExposureLimit);
    c.gainedExposureMode = static_cast<std::uint32_t>(mode);
    return 1;
  });
}

KESA_API int KESA_EXP_GetGainedExposureModeEx(KesaCameraHandle handle, int flag, int* mode) {
  return Run(handle, flag, {mode}, [&](KesaCameraContext& c) {
    *mode = static_cast<int>(c.gainedExposureMode);
    return 1;
  });
}

KESA_API int KESA_EXP_SetRealExposureLimitEx(KesaCameraHandle handle, int flag, const KesaRational* limit) {
  return Run(handle, flag, {limit}, [&](KesaCameraContext& c) {
    if (c.gainedExposureMode != 1 || limit->denominator == 0) return Fail(c, ErrExposureMode);
    if (c.live->SetExtraValue(20, ToNanoseconds(*limit)) != CamOk) return Fail(c, ErrExposureLimit);
    c.realExposureLimit = *limit;
    return ApplyLive(c) ? 1 : 0;
  });
}

KESA_API int KESA_EXP_GetRealExposureLimitEx(KesaCameraHandle handle, int flag, KesaRational* limit) {
  return Run(handle, flag, {limit}, [&](KesaCameraContext& c) {
    *limit = c.realExposureLimit;
    return 1;
  });
}

KESA_API int KESA_EXP_SetGain(KesaCameraHandle handle, int flag, double gain) {
  return Run(handle, flag, {}, [&](KesaCameraContext& c) {
    if (!(gain >= 1.0 && gain <= 20.0)) return Fail(c, ErrRange);
    const auto mode = c.live->GetMode(CurrentMode);
    if (!mode) return Fail(c, ErrFailed);
    double value = gain;
    const tParameterRange range = mode->GetParameterRange(ParameterGain);
    if (range.kind == 3) {
      const auto first = static_cast<std::uint32_t>(range.first), last = static_cast<std::uint32_t>(range.last);
      std::vector<double> values;
      for (std::uint32_t i = first; i <= last && i >= first; ++i) {
        double v = 0;
        mode->GetParameterListValue(ParameterGain, i, &v);
        values.push_back(v);
      }
      value = NearestListIndex(values, first, gain);
    }
    return SetBoth(c, [&](ICameraSettings& s) { return s.SetParameter(ParameterGain, value, 0); });
  });
}

KESA_API int KESA_EXP_GetGain(KesaCameraHandle handle, int flag, double* gain) {
  return Run(handle, flag, {gain}, [&](KesaCameraContext& c) {
    double value = 0;
    if (c.live->GetParameter(ParameterGain, &value, 0) != CamOk) return Fail(c, ErrFailed);
    const auto mode = c.live->GetMode(CurrentMode);
    if (mode && mode->GetParameterRange(ParameterGain).kind == 3 &&
        mode->GetParameterListValue(ParameterGain, value, &value) != CamOk)
      return Fail(c, ErrFailed);
    *gain = value;
    return 1;
  });
}

KESA_API int KESA_AE_SetAdjustmentEx(KesaCameraHandle handle, int flag, int step) {
  return Run(handle, flag, {}, [&](KesaCameraContext& c) {
    if (step < -12 || step > 12) return Fail(c, ErrAeAdjustment);
    if (c.live->SetAeAdjustment(step) != CamOk) return Fail(c, ErrFailed);
    return ApplyLive(c) ? 1 : 0;
  });
}

KESA_API int KESA_AE_GetAdjustmentEx(KesaCameraHandle handle, int flag, int* step) {
  return Run(handle, flag, {step}, [&](KesaCameraContext& c) {
    std::int32_t value = 0;
    if (c.live->GetAeAdjustment(&value) != CamOk) return Fail(c, ErrFailed);
    *step = value;
    return 1;
  });
}

KESA_API int KESA_AE_SetRegionEx(KesaCameraHandle handle, int flag, const KesaRect* region) {
  return Run(handle, flag, {}, [&](KesaCameraContext& c) {
    const tRoi roi = c.live->GetRoi();
    const auto mode = c.live->GetMode(CurrentMode);
    if (!mode) return Fail(c, ErrFailed);
    const auto ae = AeRegionOf(region, roi.width, roi.height, mode->GetImageSize());
    if (!ae || c.live->SetAeRegion(ae->area, ae->x, ae->y) != CamOk) return Fail(c, ErrAeRegion);
    return ApplyLive(c) ? 1 : 0;
  });
}

KESA_API int KESA_AE_GetRegionEx(KesaCameraHandle handle, int flag, KesaRect* region) {
  return Run(handle, flag, {region}, [&](KesaCameraContext& c) {
    const tRoi roi = c.live->GetRoi();
    AeRegion ae;
    std::int32_t kind = 0;
    if (c.live->GetAeRegion(&ae.area, &kind, &ae.x, &ae.y) != CamOk) return Fail(c, ErrFailed);
    *region = AeRectOf(ae, roi.width, roi.height);
    return 1;
  });
}

KESA_API int KESA_AE_GetExposedStatusEx(KesaCameraHandle handle, int flag, int* status) {
  const auto c = Enter(handle, flag, {status}, {StateLive});
  if (!c) return 0;
  return Guarded(c, [&] {
    if (c->live->GetExposureMode(0) == 1) return Fail(*c, ErrState);
    std::int32_t flags = 0;
    if (c->camera->GetStatus(&flags, 0) != CamOk) return Fail(*c, ErrFailed);
    switch (flags & StatusAeMask) {
      case 0x1000: *status = 1; break;
      case 0x2000: *status = 2; break;
      case 0x4000: *status = 0; break;
      default: *status = 3; break;
    }
    return 1;
  });
}

}  // extern "C"

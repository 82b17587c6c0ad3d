// The black difference adjustment of the QZ420/QZ450 and the reset of both adjustments.
#include "camsdk/camapi.h"
#include "qz420.h"

namespace {

void logGains(const char* title, const uint32_t* gains) {
  JIG_QZ420_Log("%s\t%d\t%d", title, static_cast<int>(gains[0]), static_cast<int>(gains[4]));
  for (int i = 1; i < 4; ++i) JIG_QZ420_Log("\t%d\t%d", static_cast<int>(gains[i]), static_cast<int>(gains[i + 4]));
}

// The clamp area as the camera holds it; false when it would not tell.
bool logClampArea(void* camera, const char* title) {
  uint32_t area[2] = {0, 0};
  if (!qz420Read(camera, EST_PARAM_CLAMP_AREA, area, 2)) return false;
  JIG_QZ420_Log("%s\t%d\t%d\t%d\t%d", title, static_cast<int>(area[0] & 0xFFFF), static_cast<int>(area[1] & 0xFFFF),
                static_cast<int>(area[0] >> 16), static_cast<int>(area[1] >> 16));
  return true;
}

}  // namespace

int JIG_QZ420_AdjustBlackDiff(void* camera) {
  if (!JIG_QZ420_LiveViewCheck(camera)) return 0;
  const bool setUp = JIG_QZ420_Setup(camera) != 0;
  JIG_QZ420_Log("%s", qz420CameraKind() == 8 ? "===== QZ450_BlackLevelDiff =====" : "===== QZ420_BlackLevelDiff =====");
  int32_t code = 0;
  bool gainsSaved = false;
  uint32_t savedGains[8] = {};
  const uint32_t threshold = qz420Setting("BlackDiff", "BlackThreshold", 38);
  const uint32_t timeoutCapture = qz420Setting("BlackDiff", "TimeoutCapture", 30000);
  const uint32_t timeoutAdjust = qz420Setting("BlackDiff", "TimeoutAdjust", 5000);

  // A settings or log path that does not fit is a failure of its own.
  if (qz420PathTooLong()) code = kQZ420Failed;
  // Gains computed under the camera's old settings are no adjustment.
  if (!setUp) {
    JIG_QZ420_Log("%s", qz420RefusedText().c_str());
    code = kQZ420Failed;
  }
  if (code == 0) {
    JIG_QZ420_Log("[Parameters]");
    JIG_QZ420_Log("%s\t%d", "BlackThreshold", static_cast<int>(threshold));
    JIG_QZ420_Log("%s\t%d\t[ms]", "TimeoutCapture", static_cast<int>(timeoutCapture));
    JIG_QZ420_Log("%s\t%d\t[ms]", "TimeoutAdjust", static_cast<int>(timeoutAdjust));
    JIG_QZ420_Log("%s", "");
    // A still at the camera's own shutter is no dark frame.
    tagCAM_RATIONAL shutter{50, 1000000};
    if (!qz420Accepted(CAM_EXP_SetManualShutterSpeedEx(static_cast<CAM_HANDLE>(camera), 1, &shutter),
                       "CAM_EXP_SetManualShutterSpeedEx")) {
      JIG_QZ420_Log("%s", qz420RefusedText().c_str());
      code = kQZ420Failed;
    } else if (JIG_QZ420_Capture(timeoutCapture) == 0) {
      JIG_QZ420_Log("[Error]\tJIG_QZ420_Capture is failed. Maybe timeout occurred.");
      code = kQZ420Failed;
    }
  }
  if (code == 0) {
    JIG_QZ420_Log("[Light shield Check]");
    JIG_QZ420_Log("x\ty\tavg");
    double means[9] = {};
    bool shielded = true;
    for (int i = 0; i < 9; ++i) {
      ImageRect cell{};
      JIG_QZ420_GetEvalRegion(3, i, &cell);
      GetChannelMeans(&jigStillImage(), &cell, &means[i]);
      JIG_QZ420_Log("%d\t%d\t%lf", cell.x, cell.y, means[i]);
      if (means[i] > static_cast<double>(threshold)) shielded = false;
    }
    for (int row = 0; row < 3; ++row)
      JIG_QZ420_Log("%lf\t%lf\t%lf", means[3 * row], means[3 * row + 1], means[3 * row + 2]);
    if (!shielded) {
      JIG_QZ420_Log("[Error]\tThe light is not shielded");
      code = kQZ420LightNotShielded;
    }
  }
  if (code == 0) {
    JIG_QZ420_Log("%s", "");
    JIG_QZ420_Log("[Adjust Clamp]");
    // Every step needs the one before it: a write the camera refused, or a
    // read it would not answer, ends the adjustment with its failure.
    bool ok = qz420AdjustMode(camera, 1) && logClampArea(camera, "ClampArea (Before)");
    if (ok) {
      ImageRect clamp{};
      JIG_QZ420_GetClampArea(&clamp);
      const uint32_t area[2] = {static_cast<uint32_t>(clamp.x) | static_cast<uint32_t>(clamp.width) << 16,
                                static_cast<uint32_t>(clamp.y) | static_cast<uint32_t>(clamp.height) << 16};
      ok = qz420Write(camera, EST_PARAM_CLAMP_AREA, area, 2) && logClampArea(camera, "ClampArea (After)");
    }
    // Only gains the camera told are kept, and so written back.
    ok = ok && qz420Read(camera, EST_PARAM_PIXEL_GAIN, savedGains, 8);
    if (ok) {
      gainsSaved = true;
      logGains("PixelGain (Before)", savedGains);
      uint32_t gains[8];
      for (uint32_t& gain : gains) gain = 1024;
      uint32_t readBack[8] = {};
      ok = qz420Write(camera, EST_PARAM_PIXEL_GAIN, gains, 8) && qz420Read(camera, EST_PARAM_PIXEL_GAIN, readBack, 8);
      if (ok) logGains("PixelGain (1x)", readBack);
    }
    const uint32_t clampRun = 1;
    ok = ok && qz420Write(camera, EST_PARAM_CLAMP, &clampRun, 1);
    const int waited = ok ? JIG_QZ420_WaitParam(camera, EST_PARAM_CLAMP, 0, timeoutAdjust) : 0;
    ok = qz420AdjustMode(camera, 0) && ok;
    if (!ok) {
      code = kQZ420Failed;
    } else if (waited == 0) {
      JIG_QZ420_Log("[Error]\tTimeout occurred while resetting clamp.");
      code = kQZ420Failed;
    }
  }
  if (code != 0) JIG_QZ420_Log("Oops, An error occurred...");
  if (gainsSaved) {
    const bool given = qz420AdjustMode(camera, 1) && qz420Write(camera, EST_PARAM_PIXEL_GAIN, savedGains, 8);
    if (!(qz420AdjustMode(camera, 0) && given) && code == 0) {
      JIG_QZ420_Log("Oops, An error occurred...");
      code = kQZ420Failed;
    }
  }
  JIG_QZ420_Restore();
  CAM_SetLastErrorEx(static_cast<CAM_HANDLE>(camera), 1, static_cast<tagCAM_ERROR>(code), nullptr);
  return code == 0 ? 1 : 0;
}

int JIG_QZ420_ResetDiff(void* camera) {
  int result = qz420AdjustMode(camera, 1) ? 1 : 0;
  struct Step {
    const char* title;
    uint16_t id;
    uint32_t value;
    const char* error;
  } steps[] = {
      {"Reset Clamp.", EST_PARAM_CLAMP, 2, "[Error]\tTimeout occurred while resetting clamp."},
      {"Reset RGB-LUT.", EST_PARAM_LUT_RESET, 1, "[Error]\tTimeout occurred while resetting RGB-LUT."},
      {nullptr, EST_PARAM_PIXEL_GAIN_RESET, 2, "[Error]\tTimeout occurred while resetting Adjust-Pixel Gain."},
  };
  for (const auto& step : steps) {
    if (step.title != nullptr) JIG_QZ420_Log("%s", step.title);
    // A reset the camera refused has not begun: waiting for it would only
    // read the value from before.
    const bool written = qz420Write(camera, step.id, &step.value, 1);
    if (!written || JIG_QZ420_WaitParam(camera, step.id, 0, 5000) == 0) {
      CAM_SetLastErrorEx(static_cast<CAM_HANDLE>(camera), 1, static_cast<tagCAM_ERROR>(kQZ420Failed), nullptr);
      if (written) JIG_QZ420_Log("%s", step.error);
      result = 0;
    }
  }
  if (!qz420AdjustMode(camera, 0)) result = 0;
  // The refusal of a call after the failed step must not hide its error.
  if (result == 0)
    CAM_SetLastErrorEx(static_cast<CAM_HANDLE>(camera), 1, static_cast<tagCAM_ERROR>(kQZ420Failed), nullptr);
  return result;
}

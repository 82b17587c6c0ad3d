// The camera-level setters and the private part's exposure, frame-rate and
// region-rule operations used when settings are applied.
#include <algorithm>
#include <numeric>

#include "crest_camera.h"
#include "platform/debug_output.h"

namespace kvi::cdk {

using Hidden = CVRN_CrestCamera::CDriverHidden;

namespace {

void Log(const std::string& prefix, const std::exception& e) {
  platform::outputDebugString("### " + prefix + e.what() + "\n");
}

// Runs a writer; a failure is logged under the operation's name and gives false.
template <typename Write>
bool Logged(const char* operation, Write write) {
  try {
    write();
    return true;
  } catch (const std::exception& e) {
    Log(std::string(operation) + ": ", e);
    return false;
  }
}

}  // namespace

bool CVRN_CrestCamera::SetAOI(int x, int y, int width, int height) {
  return Logged("SetAOI", [&] { hidden_->WriteAOI(x, y, width, height); });
}
bool CVRN_CrestCamera::SetBinning(int factor) {
  return Logged("SetBinning", [&] { hidden_->WriteBinning(static_cast<std::uint16_t>(factor)); });
}
bool CVRN_CrestCamera::SetSubsampling(int factor) {
  return Logged("SetSubsampling", [&] { hidden_->WriteSubsampling(factor); });
}
bool CVRN_CrestCamera::SetGain(double value) {
  return Logged("SetGain", [&] { hidden_->WriteGain(value); });
}

bool CVRN_CrestCamera::SetBitDepth(int depth) {
  bool written = false;
  // No table entry for the depth: false without a write or a log line.
  return Logged("SetBitDepth", [&] { written = hidden_->WritePixelFormat(static_cast<std::uint32_t>(depth)); }) &&
         written;
}

bool CVRN_CrestCamera::SetTriggerMode(bool software) {
  try {
    hidden_->WriteTriggerMode(software);
    return true;
  } catch (const std::exception& e) {
    Log(std::string("SetTriggerMode(") + (software ? "1" : "0") + "): ", e);
    return false;
  }
}

bool CVRN_CrestCamera::GetCurrentBinningHWParams(BinningHWParams* params) {
  return hidden_->GetCurrentBinningHWParams(params);
}

void CVRN_CrestCamera::GetGainRange(double* minimum, double* maximum, double* increment) const {
  *minimum = hidden_->gainRange.minimum;
  *maximum = hidden_->gainRange.maximum;
  *increment = hidden_->gainRange.increment < 0 ? 0.01 : hidden_->gainRange.increment;
}

bool Hidden::SetExposureTime(double time) {
  const ExposureLimitKey normalKey{binning, binning, subsampling, 0};
  const ExposureLimits normal = exposureLimitTable.at(normalKey);  // "invalid map<K, T> key" off the table
  try {
    double value = std::clamp(time, normal.minimum, std::max(normal.minimum, normal.maximum));
    if (modelDescription->longExposureSupported) {
      const ExposureLimits longer = exposureLimitTable.at({binning, binning, subsampling, 1});
      if (time < normal.minimum)
        value = normal.minimum;
      else if (time > longer.maximum)
        value = longer.maximum;
      else if (time > normal.maximum)
        value = std::max(longer.minimum, time);
      else
        value = time;
      if (value > normal.maximum && longExposureMode == 0 && !SetLongExposureMode(1)) return false;
      if (value <= normal.maximum && longExposureMode == 1 && !SetLongExposureMode(0)) return false;
    }
    SetFloatValue("ExposureTime", value);
    return true;
  } catch (const std::exception& e) {
    Log("SetExposureTime: ", e);
    return false;
  }
}

bool Hidden::SetMaxFramerate(double framesPerSecond) {
  return Logged("SetMaxFramerate", [&] { WriteFrameRateTarget(framesPerSecond); });
}

bool Hidden::GetMaxPossibleFrameRate(double* framesPerSecond) {
  return Logged("GetMaxPossibleFrameRate", [&] {
    FloatRange range;
    GetFloatRange("AcquisitionFrameRate", &range);
    *framesPerSecond = range.maximum;
  });
}

bool Hidden::GetCurrentBinningHWParams(BinningHWParams* params) {
  return Logged("GetCurrentBinningHWParams", [&] {
    params->mirrored = mirrored;
    IntegerRange range;
    GetIntegerRange("Width", &range);
    params->minimumWidth = static_cast<std::int32_t>(std::max<std::int64_t>(2, range.minimum));
    params->maximumWidth = params->fullWidth = static_cast<std::int32_t>(range.maximum);
    params->widthIncrement = static_cast<std::int32_t>(std::max<std::int64_t>(2, range.increment));
    GetIntegerRange("Height", &range);
    params->minimumHeight = static_cast<std::int32_t>(std::max<std::int64_t>(2, range.minimum));
    params->maximumHeight = params->fullHeight = static_cast<std::int32_t>(range.maximum);
    params->heightIncrement = static_cast<std::int32_t>(std::max<std::int64_t>(2, range.increment));
    GetIntegerRange("OffsetX", &range);
    params->offsetXIncrement = static_cast<std::int32_t>(std::max<std::int64_t>(2, range.increment));
    GetIntegerRange("OffsetY", &range);
    params->offsetYIncrement = static_cast<std::int32_t>(std::max<std::int64_t>(2, range.increment));
    if (params->mirrored) {
      // A mirrored x offset stays on the grid of both increments.
      const std::int32_t step = std::lcm(params->widthIncrement, params->offsetXIncrement);
      params->widthIncrement = params->offsetXIncrement = step;
    }
  });
}

}  // namespace kvi::cdk

// The feature writers bring-up (and the settings) program the camera with,
// and the exposure-limit and maximum-size tables read at bring-up.
#include <algorithm>
#include <cmath>

#include "crest_camera.h"
#include "platform/debug_output.h"

namespace kvi::cdk {

using Hidden = CVRN_CrestCamera::CDriverHidden;

void Hidden::WriteTriggerMode(bool software) {
  if (software) {
    SetEnumValue("TriggerSource", "EnumEntry_TriggerSource_Software");
    SetFloatValue("TriggerDelay", 0.0);
    SetIntegerValue("TriggerDivider", std::int64_t{1});
    SetEnumValue("TriggerMode", "EnumEntry_TriggerMode_On");
  } else {
    SetEnumValue("TriggerMode", "EnumEntry_TriggerMode_Off");
  }
  softwareTrigger = software;
}

void Hidden::WriteAOI(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
  aoi[0] = x;
  aoi[1] = y;
  aoi[2] = width;
  aoi[3] = height;
  if (mirrored) x = maximumSizeTable[{binning, binning, subsampling}].first - x - width;
  // Offsets to 0 first, so that a larger size is accepted before the new offsets are placed.
  SetIntegerValue("OffsetX", std::int32_t{0});
  SetIntegerValue("OffsetY", std::int32_t{0});
  SetIntegerValue("Width", width);
  SetIntegerValue("Height", height);
  SetIntegerValue("OffsetX", x);
  SetIntegerValue("OffsetY", y);
}

void Hidden::WriteBinning(std::uint16_t factor) {
  if (factor == binning) return;
  if (factor > 1) WriteSubsampling(1);
  SetIntegerValue("BinningHorizontal", std::int64_t{factor});
  SetIntegerValue("BinningVertical", std::int64_t{factor});
  binning = factor;
}

void Hidden::WriteSubsampling(std::int32_t factor) {
  if (factor == subsampling) return;
  if (factor > 1) WriteBinning(1);
  SetIntegerValue("DecimationHorizontal", factor);
  SetIntegerValue("DecimationVertical", factor);
  subsampling = factor;
  std::int64_t limit = 0;
  if (FindThroughputLimit(factor, &limit)) SetIntegerValue("DeviceLinkThroughputLimit", limit);
}

bool Hidden::WritePixelFormat(std::uint32_t depth) {
  const auto entry = std::find_if(bitDepthTable.begin(), bitDepthTable.end(),
                                  [depth](const BitDepthEntry& e) { return e.bitDepth == static_cast<std::int32_t>(depth); });
  if (entry == bitDepthTable.end() || entry->entryName.empty()) return false;
  SetEnumValue("PixelFormat", entry->entryName);
  bitDepth = depth;
  return true;
}

void Hidden::WriteGain(double value) {
  SetFloatValue("Gain", value);
  gain = value;
}

void Hidden::WriteBlackLevel(double level) {
  if (hasBlackLevel) SetFloatValue("BlackLevel", level);
}

void Hidden::WriteFrameRateTarget(double framesPerSecond) {
  SetBooleanValue("AcquisitionFrameRateTargetEnable", false);
  SetFloatValue("AcquisitionFrameRateTarget", framesPerSecond);
  SetBooleanValue("AcquisitionFrameRateTargetEnable", true);
  frameRateTarget = framesPerSecond;
}

bool Hidden::FindThroughputLimit(std::int32_t factor, std::int64_t* limit) {
  const auto model = throughputLimitTable.find(modelType);
  if (model == throughputLimitTable.end()) return false;
  const auto found = model->second.find(factor);
  if (found == model->second.end()) return false;
  *limit = found->second;
  return true;
}

bool Hidden::FindBitDepthEntry(std::int32_t depth, std::uint32_t* code, bool* isMirrored) {
  for (const auto& entry : bitDepthTable)
    if (entry.bitDepth == depth) {
      *code = entry.pixelFormatCode;
      *isMirrored = entry.mirrored;
      return true;
    }
  return false;
}

void Hidden::ResetGainSelectors(double value) {
  std::vector<std::shared_ptr<vision::core::nodes::EnumerationEntryNode>> selectors;
  GetAvailableEnumEntries("GainSelector", &selectors);
  for (const auto& selector : selectors) {
    const std::string name = vision::core::nodes::GetNodeName(selector->Handle());
    SetEnumValue("GainSelector", name);
    if (name == "EnumEntry_GainSelector_AnalogAll") {
      SetFloatValue("Gain", value);
    } else {
      FloatRange range;
      GetFloatRange("Gain", &range);
      WriteGain(range.minimum);
    }
  }
  gain = value;
  SetEnumValue("GainSelector", "EnumEntry_GainSelector_AnalogAll");
}

bool Hidden::SetLongExposureMode(std::int32_t mode) {
  if (modelDescription == nullptr || !modelDescription->longExposureSupported) return false;
  try {
    const std::string wanted =
        mode > 0 ? "EnumEntry_UserSetSelector_LongExposure" : "EnumEntry_UserSetSelector_Default";
    std::string current;
    GetEnumValue("UserSetSelector", &current);
    if (current == wanted) {
      longExposureMode = mode;
      return true;
    }
    SetEnumValue("UserSetSelector", wanted);
    ExecuteCommand("UserSetLoad", true);
    longExposureMode = mode;
    if (userSetResetsGeometry) {
      const std::uint16_t cachedBinning = binning;
      const std::int32_t cachedSubsampling = subsampling;
      binning = 0;  // written again whatever the cache holds
      subsampling = 0;
      WriteBinning(cachedBinning);
      WriteSubsampling(cachedSubsampling);
      WriteAOI(aoi[0], aoi[1], aoi[2], aoi[3]);
    }
    SetEnumValue("GainSelector", "EnumEntry_GainSelector_AnalogAll");
    if (Remote().HasNode("ADCGainCorrection")) {
      bool correction = false;
      GetBooleanValue("ADCGainCorrection", &correction);
      if (correction) SetBooleanValue("ADCGainCorrection", false);
    }
    WritePixelFormat(bitDepth);
    WriteTriggerMode(softwareTrigger);
    ResetGainSelectors(gain);
    WriteBlackLevel(modelDescription->blackLevel);
    if (longExposureMode == 0 && !softwareTrigger) WriteFrameRateTarget(frameRateTarget);
    return true;
  } catch (const std::exception& e) {
    platform::outputDebugString(std::string("### SetLongExposureMode: ") + e.what() + "\n");
    return false;
  }
}

void Hidden::DisableUserSetRoi() {
  if (!Remote().HasNode("UserSetFeatureSelector")) return;
  SetEnumValue("UserSetFeatureSelector", "EnumEntry_UserSetFeatureSelector_Roi");
  SetBooleanValue("UserSetFeatureEnable", false);
}

void Hidden::ReadExposureLimits(std::int32_t exposureMode) {
  const ModelDescription& model = *modelDescription;
  WriteBinning(1);
  WriteSubsampling(1);
  double smallestMaximum = 1e64, largestMinimum = -1, largestIncrement = -1;
  auto read = [&](ExposureLimitKey key) {
    ExposureLimits& limits = exposureLimitTable[key];
    for (bool software : {false, true}) {
      WriteTriggerMode(software);
      FloatRange range;
      GetFloatRange("ExposureTime", &range);
      limits = {range.minimum, range.maximum, range.increment};
      smallestMaximum = std::min(smallestMaximum, range.maximum);
      largestMinimum = std::max(largestMinimum, range.minimum);
      largestIncrement = std::max(largestIncrement, range.increment);
    }
    if (exposureMode == 0) {
      auto& size = maximumSizeTable[{key.binningX, key.binningY, key.subsampling}];
      GetIntegerValue("WidthMax", &size.first);
      GetIntegerValue("HeightMax", &size.second);
    }
  };
  for (std::int32_t b = 1; b <= model.maxBinning; b *= 2) {
    WriteBinning(static_cast<std::uint16_t>(b));
    read({static_cast<std::uint16_t>(b), static_cast<std::uint16_t>(b), 1, exposureMode});
  }
  WriteBinning(1);
  for (std::int32_t s = 1; s <= model.maxSubsampling; s *= 2) {
    WriteSubsampling(s);
    read({1, 1, s, exposureMode});
  }
  WriteSubsampling(1);
  WriteTriggerMode(false);

  const double d = largestMinimum, e = largestIncrement, c = smallestMaximum;
  double minimum = d, maximum = c;
  if (!model.longExposureSupported) {
    maximum = model.maxExposureTime > 0 && model.maxExposureTime < c ? model.maxExposureTime : c;
  } else if (exposureMode == 0) {
    // Without a fixed increment the switch time itself is the boundary.
    maximum = e > 0 ? d + std::floor((model.longExposureSwitchTime - d) / e) * e : model.longExposureSwitchTime;
  } else {
    minimum = e > 0 ? d + std::ceil((model.longExposureSwitchTime - d) / e) * e : model.longExposureSwitchTime;
    maximum = model.maxExposureTime;
  }
  for (auto& [key, limits] : exposureLimitTable)
    if (key.exposureMode == exposureMode) {
      limits.minimum = minimum;
      limits.maximum = maximum;
    }
}

}  // namespace kvi::cdk

#include "tk340_modes.h"

#include <algorithm>
#include <cstring>

#include "camera_lookup.h"
#include "catalogue.h"
#include "hr_settings.h"

namespace kvi::cdk {

using namespace cmos;

CVRNModeHR::CVRNModeHR(const CCameraModeBase& kit, std::shared_ptr<SharedModeHR> timing, std::uint32_t index)
    : CCameraModeBase(kit), timing_(std::move(timing)), tableIndex_(index), kind_(kTK340) {
  const TK340ModeEntry& e = TK340Modes().at(index);
  timingGroup_ = static_cast<int>(e.timingGroup);
  resized_ = e.resized;
  areaWidth_ = static_cast<std::uint16_t>(e.areaWidth);
  areaHeight_ = static_cast<std::uint16_t>(e.areaHeight);
  referenceWidth_ = static_cast<std::uint16_t>(e.referenceWidth);
  referenceHeight_ = static_cast<std::uint16_t>(e.referenceHeight);
  referenceX_ = e.referenceX;
  referenceY_ = e.referenceY;
}

std::uint32_t CVRNModeHR::FeatureWord() const {
  std::uint8_t block[ParameterBlockSize];
  GetParameterBlock(block);
  std::uint32_t word = 0;
  std::memcpy(&word, block, 4);
  return word;
}

const std::vector<ExposurePoint>& CVRNModeHR::Grid() const {
  static const std::vector<ExposurePoint> none;
  return timing_ && tableIndex_ < kTK340ModeCount ? timing_->grids[tableIndex_] : none;
}

ResultCode CVRNModeHR::GetBinnedPixelSize(std::int32_t* width, std::int32_t* height) const {
  if (!width || !height) return InvalidArgument;
  std::uint16_t bx = 1, by = 1, w = 0, h = 0;
  GetBinning(&bx, &by);
  GetImageSize(&w, &h);
  std::uint32_t pw = std::uint32_t{PixelWidth()} * bx, ph = std::uint32_t{PixelHeight()} * by;
  if (resized_ && w > 0) {
    pw = pw * areaWidth_ / w;
    ph = ph * areaWidth_ / w;
  }
  *width = static_cast<std::uint16_t>(pw);
  *height = static_cast<std::uint16_t>(ph);
  return Ok;
}

ResultCode CVRNModeHR::RoundExposureUp(std::uint64_t value, std::uint64_t* out) const {
  if (!out) return InvalidArgument;
  const auto& grid = Grid();
  if (grid.empty()) return OutOfRange;
  auto it = std::lower_bound(grid.begin(), grid.end(), value,
                             [](const ExposurePoint& p, std::uint64_t v) { return p.ns < v; });
  if (it == grid.end()) it = std::prev(grid.end());
  else if (it->ns == value && std::next(it) != grid.end()) ++it;
  std::uint64_t minimum = 0, maximum = 0, step = 0;
  GetExposureLimits(&minimum, &maximum, &step);
  *out = std::min(it->ns, maximum);
  return *out > value ? Ok : OutOfRange;
}

ResultCode CVRNModeHR::RoundExposureDown(std::uint64_t value, std::uint64_t* out) const {
  if (!out) return InvalidArgument;
  const auto& grid = Grid();
  if (grid.empty()) return OutOfRange;
  const auto it = std::lower_bound(grid.begin(), grid.end(), value,
                                   [](const ExposurePoint& p, std::uint64_t v) { return p.ns < v; });
  std::uint64_t minimum = 0, maximum = 0, step = 0;
  GetExposureLimits(&minimum, &maximum, &step);
  *out = std::max(it == grid.begin() ? grid.front().ns : std::prev(it)->ns, minimum);
  return *out < value ? Ok : OutOfRange;
}

ResultCode CVRNModeHR::GetListedValueEntry(std::uint16_t index, std::int32_t* value, std::int32_t* extra) const {
  if (!value || !extra) return InvalidArgument;
  if (index != 0) return OutOfRange;
  *value = 1;
  *extra = 4096;
  return Ok;
}

ResultCode BuildTK340ModeList(VRNModeListTarget& target, const CVRNHiddenHR& device) {
  const auto& table = TK340Modes();
  const auto& timing = device.Timing();
  if (!timing) return NoMode;
  static constexpr double kFactors[3] = {1.69, 1.0, 1.82};
  std::uint32_t defaultIndex = 0;
  for (std::uint32_t i = 0; i < kTK340ModeCount; ++i) {
    const TK340ModeEntry& e = table[i];
    CCameraModeBase kit({{e_ShutterType, 1}});
    kit.SetColorType(2);
    kit.SetModeKind(e.preview ? 1 : 2);
    kit.SetBitDepth(e.twelveBit ? 12 : 8);
    kit.SetBinning(static_cast<std::uint16_t>(e.binning), static_cast<std::uint16_t>(e.binning));
    kit.SetSensorArea(static_cast<std::uint16_t>(device.Sensor().maxWidth),
                      static_cast<std::uint16_t>(device.Sensor().maxHeight));
    kit.SetImageSize(static_cast<std::uint16_t>(e.outputWidth), static_cast<std::uint16_t>(e.outputHeight));
    const TimingRecordHR& r = timing->records[i];
    kit.SetExposureLimits(ExposureKey(r.minimum), ExposureKey(r.maximumAtMinimumRate), NoExposureGrid);
    kit.SetSupportedFlagValues(1);
    kit.SetSupportedTriggerModes(3);
    kit.SetPixelFormat(3, e.twelveBit ? 2 : 1, 4, 1);
    kit.SetTimingValue(80);
    kit.SetModeProperty(7, !e.cropped ? 14 : e.areaX != 0 ? 22 : 12);
    WriteVRNParameterBlock(kit, e.preview ? 0x5EF1 : 0x1CF1, 1.0, kFactors, 6.0);
    kit.SetName(e.name);
    auto mode = std::make_shared<CVRNModeHR>(kit, timing, i);
    AttachModeCapabilities(*mode, ShadingDataFormat{static_cast<std::int32_t>(e.timingGroup), 1, 2, 1, 12, 0, 1},
                           kTK340);
    if (i == 2) defaultIndex = target.camera.GetModeCount();
    target.addMode(mode);
  }
  std::uint16_t w = 0, h = 0;
  target.camera.GetMode(static_cast<std::int32_t>(defaultIndex))->GetImageSize(&w, &h);
  auto settings = std::make_shared<CVRNSettingsHR>(target.camera, defaultIndex, 12'000'000,
                                                   CamRect{0, 0, static_cast<std::int32_t>(w),
                                                           static_cast<std::int32_t>(h)});
  // The read-area and sensor rectangles follow the region only through SetRoi; without them the
  // first settings would describe an empty readout.
  settings->SetRoi(0, 0, w, h);
  CFrameCorrectionSettingsHR& correction = settings->FrameCorrection();
  for (int i = 0; i < 3; ++i) correction.SetCorrectionValue(i + 1, kFactors[i]);
  correction.SetCorrectionValue(4, 1.0);
  correction.SetSharpness(6.0);
  correction.SetSaturation(1.0);
  target.setCurrentSettings(settings);
  return Ok;
}

}  // namespace kvi::cdk

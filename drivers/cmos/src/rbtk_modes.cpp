#include "rbtk_modes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "camera_lookup.h"
#include "catalogue.h"
#include "rbtk_settings.h"
#include "vrn_base_mode.h"

namespace kvi::cdk {

using namespace cmos;

std::uint64_t ExposureKey(double ms) { return static_cast<std::uint64_t>(std::floor(ms * 1e6 + 0.5)); }

CVRNMode::CVRNMode(const CCameraModeBase& kit, std::shared_ptr<CameraParameters> parameters, int modeId, bool wide)
    : CCameraModeBase(kit), parameters_(std::move(parameters)), modeId_(modeId), wide_(wide) {}

std::uint16_t CVRNMode::HorizontalBinning() const {
  std::uint16_t x = 1, y = 1;
  GetBinning(&x, &y);
  return x;
}

const ExposureGrid* CVRNMode::ModeGrid() const {
  const int b = HorizontalBinning();
  if (!parameters_ || b < 1 || b > 6) return nullptr;
  const ExposureGrid& grid = parameters_->Grid(b);
  return grid.empty() ? nullptr : &grid;
}

ResultCode CVRNMode::RoundExposureUp(std::uint64_t value, std::uint64_t* out) const {
  if (!out) return InvalidArgument;
  const ExposureGrid* grid = ModeGrid();
  if (!grid) return OutOfRange;
  const auto it = grid->upper_bound(value);
  std::uint64_t minimum = 0, maximum = 0, step = 0;
  GetExposureLimits(&minimum, &maximum, &step);
  *out = std::min(it == grid->end() ? grid->rbegin()->first : it->first, maximum);
  return *out > value ? Ok : OutOfRange;
}

ResultCode CVRNMode::RoundExposureDown(std::uint64_t value, std::uint64_t* out) const {
  if (!out) return InvalidArgument;
  const ExposureGrid* grid = ModeGrid();
  if (!grid) return OutOfRange;
  const auto it = grid->lower_bound(value);
  std::uint64_t minimum = 0, maximum = 0, step = 0;
  GetExposureLimits(&minimum, &maximum, &step);
  *out = std::min(it == grid->begin() ? grid->begin()->first : std::prev(it)->first, maximum);
  return *out < value ? Ok : OutOfRange;
}

ResultCode CVRNMode::GetListedValueEntry(std::uint16_t index, std::int32_t* value, std::int32_t* extra) const {
  if (!value || !extra) return InvalidArgument;
  if (index != 0) return OutOfRange;
  *value = 1;
  *extra = Kind() == kTK320 ? 4096 : 1 << std::min<int>(GetBitDepth(), 30);
  return Ok;
}

std::uint64_t CVRNMode::GetExposureStep(std::uint64_t exposure) const {
  const ExposureGrid* grid = ModeGrid();
  if (!grid || grid->size() < 2) return 0;
  auto k = grid->lower_bound(exposure);
  if (k == grid->end()) k = std::prev(k);
  const auto next = std::next(k);
  return next != grid->end() ? next->first - k->first : k->first - std::prev(k)->first;
}

void AttachVRNCapabilities(CVRNMode& mode) {
  std::uint16_t channels = 0, bytes = 0;
  std::int32_t a = 0, b = 0;
  mode.GetPixelFormat(&channels, &bytes, &a, &b);
  std::uint16_t bits = mode.GetBitDepth();
  if (mode.Kind() == kTK320) {
    bytes = 2;
    bits = 12;
  }
  AttachModeCapabilities(mode, ShadingDataFormat{mode.ModeId(), 1, bytes, 1, bits, 0, 1}, mode.Kind());
}

void AttachModeCapabilities(CCameraModeBase& mode, const ShadingDataFormat& record, int kind) {
  mode.SetWhiteBalanceCapabilities(std::make_shared<CWhiteBalanceCapabilitiesBase>(4, std::vector<WhiteBalanceOption>{}));
  mode.SetShadingCorrectionCapabilities(std::make_shared<CShadingCorrectionCapabilitiesBase>(3, &record, 0, 0));
  const auto id = GetColorProfileId(kind);
  mode.SetExtendedModeCapabilities(std::make_shared<CExtendedModeCapabilitiesBase>(
      CExtendedModeCapabilitiesBase::DescriptionMap{}, 5, reinterpret_cast<const std::uint8_t*>(id.data()), 0.0, 0,
      0));
}

void WriteVRNParameterBlock(CCameraModeBase& mode, std::uint32_t flags, double entry1, const double (&factors)[3],
                            double sharpness) {
  ParameterBlockWriter block(mode.ParameterBlock().data());
  block.Flags(flags);
  block.Entry(24, entry1, 0.2, 5.0, 0.001, 3);
  block.Factors(factors[0], factors[1], factors[2]);
  block.Entry(120, 1.0, 0.5, 2.0, 0.01, 2);
  block.Entry(160, 1.0, 0.0, 3.0, 0.01, 2);
  block.Entry(200, 0.0, -100.0, 100.0, 1.0, 0);
  block.Entry(240, sharpness, 0.0, 20.0, 1.0, 0);
}

double ColourFactorCeiling(const ICameraMode& mode) {
  std::array<std::uint8_t, ParameterBlockSize> block{};
  mode.GetParameterBlock(block.data());
  double maximum = 0.0;
  std::memcpy(&maximum, block.data() + 96, sizeof maximum);
  return maximum;
}

namespace {

struct ModelDefaults {
  double factors[3];
  double sharpness;
  std::uint64_t firstExposure;
};

ModelDefaults defaultsOf(int kind) {
  switch (kind) {
    case kTK310:
    case kRB240: return {{1.18, 1.0, 1.26}, 5.0, 15'000'000};
    case kRB220: return {{1.04, 1.0, 1.24}, 5.0, 70'000'000};
    case kTK330: return {{1.8, 1.0, 1.32}, 5.0, 11'000'000};
    case kTK320: return {{1.33, 1.0, 1.67}, 5.0, 5'000'000};
    default: return {{1.0, 1.0, 1.0}, 0.0, 70'000'000};
  }
}

// Every exposure the device can realise at the binning in the current pass, and the frame
// period that goes with each stretch of them.
void buildGrid(const Ccmosdrv::Hidden& device, int b, ExposureGrid& grid, std::map<std::uint64_t, double>& periods) {
  double e = 0, f = 0, g = 0;
  for (;;) {
    g = device.NextExposureStep(b, e);
    if (g == e) break;
    grid.emplace(ExposureKey(g), g);
    const double p = device.FramePeriodForExposure(b, g);
    if (f == 0) f = p;
    if (p != f) {
      periods.emplace(ExposureKey(e), f);
      f = p;
    }
    // A step below the last one has passed the table's longest exposure: the walk ends there,
    // also over a table whose maxima do not grow along its run.
    if (std::isnan(g) || g < e) break;
    e = g;
  }
  periods.emplace(ExposureKey(g), device.FramePeriodForExposure(b, g));
}

std::shared_ptr<CameraParameters> buildParameters(const Ccmosdrv::Hidden& device) {
  auto parameters = std::make_shared<CameraParameters>();
  parameters->kind = device.Kind();
  parameters->gains = device.GainList();
  for (int b = 1; b <= 6; ++b)
    if (device.IsBinningSupported(b))
      buildGrid(device, b, parameters->exposureGrids[static_cast<std::size_t>(b - 1)],
                parameters->framePeriods[static_cast<std::size_t>(b - 1)]);
  return parameters;
}

std::wstring widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

CVRNMode makeTemplate(const Ccmosdrv::Hidden& device, std::shared_ptr<CameraParameters> parameters, bool wide,
                      const wchar_t* name) {
  CCameraModeBase kit({{e_ShutterType, 0}});
  const int kind = parameters->kind;
  const ModelDefaults defaults = defaultsOf(kind);
  kit.SetColorType(2);
  kit.SetBitDepth(static_cast<std::uint16_t>(device.BitDepth()));
  kit.SetSensorArea(static_cast<std::uint16_t>(device.Sensor().maxWidth),
                    static_cast<std::uint16_t>(device.Sensor().maxHeight));
  kit.SetSupportedFlagValues(1);
  kit.SetSupportedTriggerModes(3);
  kit.SetPixelFormat(3, static_cast<std::uint16_t>((device.BitDepth() + 7) / 8), 4, 1);
  kit.SetTimingValue(kind == kTK320 ? 60 : 0);
  if (wide) kit.SetModeProperty(7, 12);
  WriteVRNParameterBlock(kit, 0x1EF1, 0.0, defaults.factors, defaults.sharpness);
  kit.SetName(name);
  return CVRNMode(kit, std::move(parameters), 0, wide);
}

// The Preview and Normal modes of every supported binning; the maximum may be adjusted per binning.
ResultCode addQualityModes(VRNModeListTarget& target, const Ccmosdrv::Hidden& device, const CVRNMode& base,
                           bool adjustMaximum) {
  const int kind = base.Kind();
  for (int b = 1; b <= 6; ++b) {
    if (!device.IsBinningSupported(b)) continue;
    double minimum = 0, maximum = 0;
    if (const int r = device.ExposureRangeForBinning(b, &minimum, &maximum); r != 0) return static_cast<ResultCode>(r);
    if (adjustMaximum) {
      const ExposureGrid& grid = base.Parameters()->Grid(b);
      if ((kind == kTK310 || kind == kRB240) && b >= 2 && !grid.empty())
        maximum = std::min(grid.rbegin()->second, 540.0);
      if (kind == kTK330 && b == 2) maximum = 3645.0;
    }
    std::uint16_t w = 0, h = 0;
    device.GetBinningImageSize(b, &w, &h);
    for (const int quality : {1, 2}) {
      auto mode = std::make_shared<CVRNMode>(base);
      mode->SetExposureLimits(ExposureKey(minimum), ExposureKey(maximum), NoExposureGrid);
      mode->SetImageSize(w, h);
      mode->SetBinning(static_cast<std::uint16_t>(b), static_cast<std::uint16_t>(b));
      mode->SetModeId(static_cast<int>(target.camera.GetModeCount()) | 1);
      char part[64];
      std::snprintf(part, sizeof part, "; Binning %d; Quality %s", b, quality == 1 ? "Preview" : "Normal");
      mode->SetName(base.Name() + widen(part));
      mode->SetModeKind(quality);
      AttachVRNCapabilities(*mode);
      target.addMode(mode);
    }
  }
  return Ok;
}

std::vector<std::shared_ptr<CVRNMode>> currentModes(const CCameraBase& camera) {
  std::vector<std::shared_ptr<CVRNMode>> modes;
  for (const auto& mode : *camera.ModeListObject())
    if (auto vrn = std::dynamic_pointer_cast<CVRNMode>(mode)) modes.push_back(vrn);
  return modes;
}

}  // namespace

ResultCode BuildVRNModeList(VRNModeListTarget& target, Ccmosdrv::Hidden& device, int cameraKind) {
  device.SetTimingPass(0);
  const CVRNMode standard = makeTemplate(device, buildParameters(device), false, L"Standard mode");
  if (const ResultCode r = addQualityModes(target, device, standard, true); r != Ok) return r;

  const bool tk320 = cameraKind == kTK320 && device.Kind() == kTK320;
  if (tk320 && !device.HwClipping()) {
    device.SetTimingPass(kSecondPass);
    CVRNMode wide = makeTemplate(device, buildParameters(device), true, L"16:9 mode");
    if (const ResultCode r = addQualityModes(target, device, wide, false); r != Ok) return r;
    const auto modes = currentModes(target.camera);
    const int n = static_cast<int>(modes.size());
    for (const auto& mode : modes) {
      auto boost = std::make_shared<CVRNMode>(*mode);
      boost->SetModeProperty(5, 1);
      boost->SetModeId(mode->ModeId() + n);
      boost->SetName(mode->Name() + L" Gain Boost");
      AttachVRNCapabilities(*boost);
      target.addMode(boost);
    }
    // The pass stays on the second one: the first forced application sets it from its mode.
  }
  if (tk320) {
    std::vector<std::shared_ptr<CVRNMode>> eightBit;
    for (const auto& mode : currentModes(target.camera)) {
      auto copy = std::make_shared<CVRNMode>(*mode);
      copy->SetBitDepth(8);
      copy->SetPixelFormat(3, 1, 4, 1);
      copy->SetName(mode->Name() + L"; 8bit");
      eightBit.push_back(copy);
    }
    if (device.HwClipping()) target.camera.ModeListObject()->clear();
    for (const auto& copy : eightBit) {
      if (device.HwClipping()) copy->SetModeId(static_cast<int>(target.camera.GetModeCount()));
      AttachVRNCapabilities(*copy);
      target.addMode(copy);
    }
  }

  const auto first = target.camera.ModeListObject()->empty() ? nullptr : target.camera.ModeListObject()->front();
  if (!first) return Ok;
  std::uint16_t w = 0, h = 0;
  first->GetImageSize(&w, &h);
  const ModelDefaults defaults = defaultsOf(cameraKind);
  auto settings = std::make_shared<CVRNSettings>(target.camera, 0, defaults.firstExposure,
                                                 CamRect{0, 0, static_cast<std::int32_t>(w),
                                                         static_cast<std::int32_t>(h)});
  CFrameCorrectionSettings& correction = settings->FrameCorrection();
  for (int i = 0; i < 3; ++i) correction.SetCorrectionValue(i + 1, defaults.factors[i]);
  correction.SetCorrectionValue(4, 1.0);
  correction.SetSaturation(1.0);
  correction.SetSharpness(defaults.sharpness);
  target.setCurrentSettings(settings);
  return Ok;
}

}  // namespace kvi::cdk

// The RB/TK camera: opening, settings, streaming processed and raw frames, white balance.
#include "rbtk_camera.h"

#include <algorithm>

#include "camera_lookup.h"
#include "catalogue.h"
#include "quvi_api.h"
#include "rbtk_modes.h"
#include "rbtk_settings.h"

namespace kvi::cdk {

using namespace cmos;

namespace {

std::uint16_t PixelPitch(int kind) {
  switch (kind) {
    case kTK310:
    case kRB240: return 3200;
    case kRB220: return 2800;
    case kTK330: return 1670;
    case kTK320: return 2200;
    default: return 0;
  }
}

}  // namespace

CVRNCamera::CVRNCamera(std::uint16_t cameraIndex, int kind, const wchar_t* modelName)
    : CVRNStreamingCamera(modelName, cameraIndex, kind), device_(std::make_unique<Ccmosdrv::Hidden>()) {}

CVRNCamera::~CVRNCamera() = default;

bool CVRNCamera::GetPixelSizeImpl(std::uint16_t* width, std::uint16_t* height) {
  // The RB210's pitch is not known: success without a value.
  if (const std::uint16_t pitch = PixelPitch(Kind()); pitch != 0) *width = *height = pitch;
  return true;
}

bool CVRNCamera::GetSensorSizeImpl(std::uint16_t* width, std::uint16_t* height) {
  *width = static_cast<std::uint16_t>(device_->Sensor().maxWidth);
  *height = static_cast<std::uint16_t>(device_->Sensor().maxHeight);
  return true;
}

bool CVRNCamera::IsConnectedImpl() { return uc::LibraryLoads() && !DeviceGone(); }

ResultCode CVRNCamera::InitCamera() {
  if (!uc::LibraryLoads()) return NoMode;
  if (!device_->OpenDevice(CameraIndex() + 1, Kind())) return OpenFailure(device_->OpenError());
  processor_ = std::make_shared<CFrameProcessor>(GetName(), CameraIndex());
  return Ok;
}

ResultCode CVRNCamera::ExitCamera() {
  device_->CloseDevice();
  processor_.reset();
  return Ok;
}

ResultCode CVRNCamera::OnInitialized() {
  VRNModeListTarget target = ModeListTarget();
  return BuildVRNModeList(target, *device_, Kind());
}

std::array<double, 3> CVRNCamera::HardwareGainsFor(const CVRNSettings& settings, const CVRNMode& mode) const {
  std::array<double, 3> gains{1.0, 1.0, 1.0};
  if (mode.Kind() == kTK320) return gains;
  for (int i = 0; i < 3; ++i) settings.FrameCorrection().GetCorrectionValue(i + 1, &gains[i]);
  device_->SnapGainsToList(&gains[0], &gains[1], &gains[2]);
  return gains;
}

ResultCode CVRNCamera::ApplySettings(const std::shared_ptr<ICameraSettings>& settings, bool force) {
  auto* vrn = dynamic_cast<CVRNSettings*>(settings.get());
  const auto current = CurrentSettings();
  const auto newMode = settings ? std::dynamic_pointer_cast<CVRNMode>(settings->GetMode(-1)) : nullptr;
  const auto oldMode = current ? std::dynamic_pointer_cast<CVRNMode>(current->GetMode(-1)) : nullptr;
  if (!vrn || !newMode || !oldMode) return Failed;

  const bool modeChanged = force || settings->GetModeIndex() != current->GetModeIndex() ||
                           settings->GetTriggerMode() != current->GetTriggerMode();
  if (modeChanged) {
    device_->SetTimingPass(newMode->Kind() == kTK320 && !device_->HwClipping() && newMode->Wide() ? 10000 : 0);
    device_->SelectBinning(newMode->HorizontalBinning());
  }
  const auto gains = HardwareGainsFor(*vrn, *newMode);
  device_->SetHardwareGains(gains[0], gains[1], gains[2], false);

  if (modeChanged || settings->GetExposureTime() != current->GetExposureTime()) {
    if (const ExposureGrid* grid = newMode->ModeGrid(); grid && !grid->empty()) {
      auto key = grid->lower_bound(settings->GetExposureTime());
      if (key == grid->end()) key = std::prev(key);
      device_->SetExposureAndClock(key->second);
    }
  }
  std::int32_t boost = 0;
  uc::is_GainBoostMode(device_->Handle(), newMode->GetModeProperty(5, &boost) ? 1 : 0);

  std::int32_t balance = 0;
  vrn->WhiteBalance().GetWhiteBalanceMode(&balance);
  if (balance == 4 || balance == 8) RequestBalance();
  return Ok;
}

ResultCode CVRNCamera::StartCamera() {
  const auto settings = CurrentSettings();
  if (!settings) return Failed;
  if (const int r = device_->StartCapture(settings->GetTriggerMode() == 1, true); r != 0)
    return static_cast<ResultCode>(r);
  const auto mode = std::dynamic_pointer_cast<CVRNMode>(settings->GetMode(-1));
  if (!mode) return Failed;
  const SampleFormat f = ModeSampleFormat(*mode);
  std::uint16_t w = 0, h = 0;
  mode->GetImageSize(&w, &h);
  return DescribeBuffer(w, h, f, static_cast<std::uint16_t>((f.bits + 7) / 8));
}

ResultCode CVRNCamera::StopCamera() {
  CancelBalance();
  device_->StopCapture(true);  // sets the stop event, which ends a pending wait
  ReleaseBuffer();
  return Ok;
}

void CVRNCamera::StartBalanceWait() {
  device_->SetHardwareGains(1.0, 1.0, 1.0, true);
  SetPhase(2);
}

bool CVRNCamera::WaitOnce(std::uint32_t timeoutMs) {
  return device_->WaitForImage(Buffer().data(), Buffer().size(), timeoutMs);
}

void CVRNCamera::BalanceStep(CCamRawFrame& frame) {
  const auto settings = std::dynamic_pointer_cast<CVRNSettings>(CurrentSettings());
  const auto mode = settings ? std::dynamic_pointer_cast<CVRNMode>(settings->GetMode(-1)) : nullptr;
  if (!mode) return EndBalance(kBalanceAtCeiling);
  CamRect region, roi;
  settings->WhiteBalance().GetWhiteBalanceRegion(&region);
  settings->GetRoi(&roi.x, &roi.y, &roi.width, &roi.height);
  region.x += roi.x;
  region.y += roi.y;
  region = BalanceRegion(region, frame.GetWidth(), frame.GetHeight());
  const SampleFormat format = ModeSampleFormat(*mode);
  const auto hist = CountRegion(frame, region, format);
  const BalanceMeasurement m = MeasureBalance(hist.data(), std::clamp<int>(format.bits, 8, 12));
  if (const std::int32_t failed = BalanceFailure(m, ColourFactorCeiling(*mode)); failed != 0) {
    const auto gains = HardwareGainsFor(*settings, *mode);
    device_->SetHardwareGains(gains[0], gains[1], gains[2], true);
    return EndBalance(failed);
  }
  if (Phase() == 2) {
    std::array<double, 3> gains{1.0, 1.0, 1.0};
    if (mode->Kind() != kTK320) {
      gains = m.factors;
      device_->SnapGainsToList(&gains[0], &gains[1], &gains[2]);
    }
    device_->SetHardwareGains(gains[0], gains[1], gains[2], true);
    SetPhase(3);
    return;
  }
  const auto& applied = device_->HardwareGains();
  for (int c = 0; c < 3; ++c) settings->FrameCorrection().SetCorrectionValue(c + 1, applied[c] * m.factors[c]);
  EndBalance(kBalanceDone);
}

CamRect CVRNCamera::AlignedRoi(const ICameraSettings& settings) const {
  CamRect roi;
  settings.GetRoi(&roi.x, &roi.y, &roi.width, &roi.height);
  std::uint16_t imageWidth = 0, imageHeight = 0;
  if (const auto mode = settings.GetMode(-1)) mode->GetImageSize(&imageWidth, &imageHeight);
  return AlignRoiToQuads(roi, 4, imageWidth, imageHeight);
}

ResultCode CVRNCamera::AcquireFrameImpl(ICamFrame* output, std::uint64_t timeoutNs, IFrameHistogram* histogram) {
  std::lock_guard lock(FrameLock());
  const auto settings = CurrentSettings();
  if (!settings) return Failed;
  const CamRect roi = AlignedRoi(*settings);
  return DevelopRegion(roi.x, roi.y, output, timeoutNs, histogram);
}

ResultCode CVRNCamera::AcquireRawFrameImpl(ICamFrame* output, std::uint64_t timeoutNs) {
  std::lock_guard lock(FrameLock());
  const auto settings = CurrentSettings();
  if (!settings || !output) return Failed;
  const ResultCode r = WaitForFrame(timeoutNs);
  if (r != Ok) return r;
  return CopyRegion(AlignedRoi(*settings), output);
}

}  // namespace kvi::cdk

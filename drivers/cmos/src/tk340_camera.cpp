// The TK340 camera: opening, settings per table entry, streaming, white balance.
#include "tk340_camera.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "camera_info.h"
#include "camera_lookup.h"
#include "catalogue.h"
#include "hr_settings.h"
#include "pixkern/pixkern.h"
#include "quvi_api.h"
#include "rbtk_modes.h"
#include "tensa/tensa.h"
#include "tk340_modes.h"

namespace kvi::cdk {

using namespace cmos;

namespace {

constexpr std::uint32_t kFullWidth = 4912, kFullHeight = 3684;
constexpr int kTransferFailuresForReset = 9;

}  // namespace

CVRNCameraHR::CVRNCameraHR(std::uint16_t cameraIndex)
    : CVRNStreamingCamera(ModelName(kTK340), cameraIndex, kTK340), device_(std::make_unique<VRNHidden>()) {}

CVRNCameraHR::~CVRNCameraHR() = default;

bool CVRNCameraHR::GetPixelSizeImpl(std::uint16_t* width, std::uint16_t* height) {
  *width = *height = Kind() == kTK340 ? 1250 : 0;
  return true;
}

bool CVRNCameraHR::GetSensorSizeImpl(std::uint16_t* width, std::uint16_t* height) {
  *width = static_cast<std::uint16_t>(device_->Sensor().maxWidth);
  *height = static_cast<std::uint16_t>(device_->Sensor().maxHeight);
  return true;
}

ResultCode CVRNCameraHR::InitCamera() {
  if (!uc::LibraryLoads()) return NoMode;
  if (!device_->OpenDevice(CameraIndex() + 1, Kind())) return OpenFailure(device_->OpenError());
  processor_ = std::make_shared<CFrameProcessorHR>(GetName(), CameraIndex(), kFullWidth, kFullHeight);
  if (processor_->ResizeBufferSize() == 0) {
    ExitCamera();
    return OutOfMemory;
  }
  return Ok;
}

ResultCode CVRNCameraHR::ExitCamera() {
  device_->CloseDevice();
  processor_.reset();
  return Ok;
}

ResultCode CVRNCameraHR::OnInitialized() {
  VRNModeListTarget target = ModeListTarget();
  return BuildTK340ModeList(target, *device_);
}

ResultCode CVRNCameraHR::ApplySettings(const std::shared_ptr<ICameraSettings>& settings, bool force) {
  auto* hr = dynamic_cast<CVRNSettingsHR*>(settings.get());
  const auto current = CurrentSettings();
  const auto newMode = settings ? std::dynamic_pointer_cast<CVRNModeHR>(settings->GetMode(-1)) : nullptr;
  const auto oldMode = current ? std::dynamic_pointer_cast<CVRNModeHR>(current->GetMode(-1)) : nullptr;
  if (!hr || !newMode || !oldMode) return Failed;
  const bool changed = force || settings->GetModeIndex() != current->GetModeIndex() ||
                       settings->GetTriggerMode() != current->GetTriggerMode();
  if (changed && (State() == StateAcquiring || State() == StateInFrameCall)) return RestartRequired;
  const std::uint32_t index = newMode->TableIndex();
  const TK340ModeEntry& entry = TK340Modes()[index];
  if (changed && device_->IsBinningSupported(static_cast<int>(entry.binning))) {
    const bool restart = device_->Capturing();
    if (restart) device_->StopCapture();
    if (device_->SetModeFormat(index) && device_->SelectPixelClock(VRNHidden::GetEntryPixelClock(index)) &&
        device_->SetBinningIndex(static_cast<int>(entry.binning)))
      device_->AdjustAOI(index);
    if (restart) device_->StartCapture(continuous_, index);
  }
  if (changed || settings->GetExposureTime() != current->GetExposureTime()) SetExposure(*settings, *newMode);
  std::int32_t balance = 0;
  hr->WhiteBalance().GetWhiteBalanceMode(&balance);
  if (balance == 4 || balance == 8) RequestBalance();
  return Ok;
}

void CVRNCameraHR::SetExposure(const ICameraSettings& settings, const CVRNModeHR& mode) {
  const auto& grid = mode.Grid();
  if (grid.empty()) return;
  auto key = std::find_if(grid.begin(), grid.end(),
                          [&](const ExposurePoint& p) { return p.ns >= settings.GetExposureTime(); });
  if (key == grid.end()) key = std::prev(grid.end());
  const quvi::HCAM handle = device_->Handle();
  double ms = std::clamp(key->ms, device_->MinimumExposure(),
                         std::max(device_->MinimumExposure(), device_->MaximumExposure()));
  double shortest = 0, longest = 0, interval = 0;
  double rate = ms > 0 ? 1000.0 / ms : 0;
  if (uc::is_GetFrameTimeRange(handle, &shortest, &longest, &interval) == quvi::IS_SUCCESS && shortest > 0 &&
      longest > 0)
    rate = std::clamp(rate, 1.0 / longest, 1.0 / shortest);
  double reported = 0;
  uc::is_SetFrameRate(handle, rate, &reported);
  if (uc::is_ExposureTime(handle, quvi::IS_EXPOSURE_CMD_SET_EXPOSURE, &ms, 8u) == quvi::IS_SUCCESS)
    uc::is_ExposureTime(handle, quvi::IS_EXPOSURE_CMD_GET_EXPOSURE, &ms, 8u);
}

ResultCode CVRNCameraHR::StartCamera() {
  const auto settings = CurrentSettings();
  const auto mode = settings ? std::dynamic_pointer_cast<CVRNModeHR>(settings->GetMode(-1)) : nullptr;
  if (!mode) return 18;
  fast_ = TK340Modes()[mode->TableIndex()].fast;
  continuous_ = settings->GetTriggerMode() == 1;
  if (const int r = device_->StartCapture(continuous_, mode->TableIndex()); r != 0) return static_cast<ResultCode>(r);
  transferFailures_ = 0;
  const SampleFormat f = ModeSampleFormat(*mode);
  return DescribeBuffer(mode->AreaWidth(), mode->AreaHeight(), f, f.bytes);
}

ResultCode CVRNCameraHR::StopCamera() {
  CancelBalance();
  device_->StopCapture();  // sets the stop event, which ends a pending wait
  ReleaseBuffer();
  return Ok;
}

bool CVRNCameraHR::WaitOnce(std::uint32_t timeoutMs) {
  if (!continuous_) {
    int refusals = 0;
    while (uc::is_SoftwareTrigger(device_->Handle()) != quvi::IS_SUCCESS) {
      if (++refusals > 10) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  platform::Event* events[] = {&device_->FrameEvent(), &device_->TransferEvent(), &device_->StopEvent()};
  const auto which = platform::waitAny(events, std::chrono::milliseconds(timeoutMs));
  if (!which) return false;
  if (*which == 1 && ++transferFailures_ >= kTransferFailuresForReset) device_->SetPixelClockReset();
  if (*which != 0) return false;
  transferFailures_ = 0;
  FrameInfo info;
  if (!fast_)
    return device_->CopyLastFrame(Buffer().data(), Buffer().size(), device_->Ring(), device_->RingIds(), 2, &info);
  // The 8-bit readout, widened to 12 significant bits.
  auto& bytes = device_->ConversionBuffer();
  const std::size_t samples = Buffer().size() / 2;
  if (bytes.size() < samples) bytes.resize(samples);
  if (!device_->CopyLastFrame(bytes.data(), samples, device_->Ring(), device_->RingIds(), 2, &info)) return false;
  fltCvtByteToWord(bytes.data(), reinterpret_cast<std::uint16_t*>(Buffer().data()), static_cast<unsigned>(samples), 12);
  return true;
}

void CVRNCameraHR::BalanceStep(CCamRawFrame& frame) {
  const auto settings = std::dynamic_pointer_cast<CVRNSettingsHR>(CurrentSettings());
  const auto mode = settings ? std::dynamic_pointer_cast<CVRNModeHR>(settings->GetMode(-1)) : nullptr;
  if (!mode) return EndBalance(kBalanceAtCeiling);
  CamRect region;
  settings->WhiteBalance().GetWhiteBalanceRegion(&region);
  std::uint16_t W = 0, H = 0;
  mode->GetImageSize(&W, &H);
  if (mode->Resized() && W > 0 && H > 0) {
    region.x = region.x * mode->AreaWidth() / W;
    region.width = region.width * mode->AreaWidth() / W;
    region.y = region.y * mode->AreaHeight() / H;
    region.height = region.height * mode->AreaHeight() / H;
  }
  region.x += settings->ScaledRoi().x;
  region.y += settings->ScaledRoi().y;
  region = BalanceRegion(region, frame.GetWidth(), frame.GetHeight());
  const auto hist = CountRegion(frame, region, SampleFormat{1, 2, 12});
  const BalanceMeasurement m = MeasureBalance(hist.data(), 12);
  constexpr double kCeiling = 5.0;  // the TK340's own, not its modes' factor range
  if (const std::int32_t failed = BalanceFailure(m, kCeiling); failed != 0) return EndBalance(failed);
  // The first frame after the request may have been exposed before it: only the next counts.
  if (Phase() == 2) return SetPhase(3);
  for (int c = 0; c < 3; ++c) settings->FrameCorrection().SetCorrectionValue(c + 1, m.factors[c]);
  EndBalance(kBalanceDone);
}

ResultCode CVRNCameraHR::AcquireFrameImpl(ICamFrame* output, std::uint64_t timeoutNs, IFrameHistogram* histogram) {
  std::lock_guard lock(FrameLock());
  const auto settings = std::dynamic_pointer_cast<CVRNSettingsHR>(CurrentSettings());
  if (!settings) return Failed;
  return DevelopRegion(settings->HardwareRoi().x, settings->HardwareRoi().y, output, timeoutNs, histogram);
}

ResultCode CVRNCameraHR::AcquireRawFrameImpl(ICamFrame* output, std::uint64_t timeoutNs) {
  std::lock_guard lock(FrameLock());
  const auto settings = std::dynamic_pointer_cast<CVRNSettingsHR>(CurrentSettings());
  if (!settings || !output) return Failed;
  const ResultCode r = WaitForFrame(timeoutNs);
  if (r != Ok) return r;
  return CopyRegion(settings->HardwareRoi(), output);
}

}  // namespace kvi::cdk

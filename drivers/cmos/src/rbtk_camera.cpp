// The RB/TK camera: opening, settings, streaming processed and raw frames, white balance.
#include "rbtk_camera.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "camera_info.h"
#include "camera_lookup.h"
#include "catalogue.h"
#include "pixkern/pixkern.h"
#include "quvi_api.h"
#include "rbtk_modes.h"
#include "rbtk_settings.h"
#include "tensa/tensa.h"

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

// ---------------------------------------------------------------- white-balance measurement

BalanceMeasurement MeasureBalance(const std::uint32_t* const histograms[3], int bits) {
  BalanceMeasurement m;
  const std::uint64_t N = std::uint64_t{1} << bits;
  const double T = static_cast<double>((N - 1) / 25);
  std::array<double, 3> means{};
  for (int c = 0; c < 3; ++c) {
    std::uint64_t weighted = 0, count = 0;
    for (std::uint64_t v = 2; v + 3 <= N; ++v) {
      weighted += v * histograms[c][v];
      count += histograms[c][v];
    }
    means[c] = static_cast<double>(weighted) / static_cast<double>(count ? count : 1);
    m.tooDark = means[c] < T;
    m.tooBright = means[c] > static_cast<double>(N - 1) - T;
    if (m.tooDark || m.tooBright) return m;
  }
  const double brightest = *std::max_element(means.begin(), means.end());
  for (int c = 0; c < 3; ++c) m.factors[c] = brightest / means[c];
  const double smallest = *std::min_element(m.factors.begin(), m.factors.end());
  for (double& f : m.factors) f /= smallest;
  return m;
}

CamRect BalanceRegion(CamRect r, int frameWidth, int frameHeight) {
  r.x &= ~1;
  r.y &= ~1;
  if (r.width & 1) ++r.width;
  if (r.height & 1) ++r.height;
  // A region reaching past the delivered frame is cut at its edge, never read beyond it.
  r.x = std::clamp(r.x, 0, std::max(frameWidth & ~1, 0));
  r.y = std::clamp(r.y, 0, std::max(frameHeight & ~1, 0));
  r.width = std::max(std::min(r.width, (frameWidth - r.x) & ~1), 0);
  r.height = std::max(std::min(r.height, (frameHeight - r.y) & ~1), 0);
  return r;
}

// ---------------------------------------------------------------- camera

CVRNCamera::CVRNCamera(std::uint16_t cameraIndex, int kind, const wchar_t* modelName)
    : CCameraBase(modelName, cameraIndex, nullptr, false),
      device_(std::make_unique<Ccmosdrv::Hidden>()),
      kind_(kind) {
  frame_.SetColorType(1);
}

CVRNCamera::~CVRNCamera() = default;

ResultCode CVRNCamera::GetAcquisitionState(std::int32_t* state) {
  if (!state) return InvalidArgument;
  *state = balanceState_.load();
  return Ok;
}

bool CVRNCamera::GetPixelSizeImpl(std::uint16_t* width, std::uint16_t* height) {
  // The RB210's pitch is not known: success without a value.
  if (const std::uint16_t pitch = PixelPitch(kind_); pitch != 0) *width = *height = pitch;
  return true;
}

bool CVRNCamera::GetSensorSizeImpl(std::uint16_t* width, std::uint16_t* height) {
  *width = static_cast<std::uint16_t>(device_->Sensor().maxWidth);
  *height = static_cast<std::uint16_t>(device_->Sensor().maxHeight);
  return true;
}

std::string CVRNCamera::ShortSerial() const {
  const std::string serial = EntrySerial(device_->Entry());
  return serial.size() > 2 ? serial.substr(2, 13) : std::string();
}

std::wstring CVRNCamera::GetInfoStringImpl(std::int32_t type, void*) {
  return CameraInfoString(type, device_->Handle(), device_->Entry(), kind_, false, true);
}

bool CVRNCamera::DeviceGone() {
  if (device_->Handle() != 0 && !device_->RemovalEvent().isSet()) return false;
  quvi::CameraListEntry entry{};
  bool prototype = false;
  return !FindCameraEntry(CameraIndex() + 1, kind_, &prototype, &entry);
}

bool CVRNCamera::IsConnectedImpl() { return uc::LibraryLoads() && !DeviceGone(); }

bool CVRNCamera::GetCompleteSerialNumber(const char* shortSerial, char* out, unsigned size) {
  if (!shortSerial || !out || size == 0 || ShortSerial() != shortSerial) return false;
  const std::string serial = EntrySerial(device_->Entry());
  const std::size_t n = std::min<std::size_t>(serial.size(), size - 1);
  std::memcpy(out, serial.data(), n);
  out[n] = '\0';
  return true;
}

ResultCode CVRNCamera::InitCamera() {
  if (!uc::LibraryLoads()) return NoMode;
  if (!device_->OpenDevice(CameraIndex() + 1, kind_)) {
    switch (device_->OpenError()) {
      case 1: return 30;
      case 2: return 258;
      default: return NoMode;
    }
  }
  processor_ = std::make_shared<CFrameProcessor>(GetName(), CameraIndex());
  return Ok;
}

ResultCode CVRNCamera::ExitCamera() {
  device_->CloseDevice();
  processor_.reset();
  return Ok;
}

ResultCode CVRNCamera::OnInitialized() {
  VRNModeListTarget target{*this, [this](const std::shared_ptr<CCameraModeBase>& m) { AddMode(m); },
                           [this](std::shared_ptr<ICameraSettings> s) { SetCurrentSettings(std::move(s)); }};
  return BuildVRNModeList(target, *device_, kind_);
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
  if (balance == 4 || balance == 8) {
    phase_.store(1);
    balanceState_.store(kBalanceRunning);
  }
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
  std::lock_guard lock(frameLock_);
  try {
    buffer_.assign(std::size_t{w} * f.channels * f.bytes * h, 0);
  } catch (const std::bad_alloc&) {
    return OutOfMemory;
  }
  frame_.SetSize(w, h);
  frame_.SetData(buffer_.data(), static_cast<std::uint32_t>(buffer_.size()));
  frame_.SetPatternOffset(0, 0);
  frame_.SetLineStride(static_cast<std::uint16_t>(std::size_t{w} * f.channels * f.bytes));
  frame_.SetChannelCount(f.channels);
  frame_.SetBitsPerSample(f.bits);
  frame_.SetBytesPerSample(static_cast<std::uint16_t>((f.bits + 7) / 8));
  frame_.SetStatus(0);
  return Ok;
}

ResultCode CVRNCamera::StopCamera() {
  std::int32_t running = kBalanceRunning;
  balanceState_.compare_exchange_strong(running, kBalanceIdle);
  phase_.store(0);
  device_->StopCapture(true);  // sets the stop event, which ends a pending wait
  std::lock_guard lock(frameLock_);
  std::vector<std::uint8_t>().swap(buffer_);
  frame_.SetData(nullptr, 0);
  return Ok;
}

void CVRNCamera::EndBalance(std::int32_t state) {
  balanceState_.store(state);
  phase_.store(0);
  ResetTransientWhiteBalanceMode();
}

ResultCode CVRNCamera::WaitForFrame(std::uint64_t timeoutNs) {
  frame_.SetStatus(0);
  if (phase_.load() == 1) {
    device_->SetHardwareGains(1.0, 1.0, 1.0, true);
    phase_.store(2);
  }
  const auto ms = static_cast<std::uint32_t>(std::min<std::uint64_t>(timeoutNs / 1'000'000, 0xFFFFFFFFu));
  for (;;) {
    if (buffer_.empty()) return State() == StateInFrameCall ? 18 : 19;
    while (!device_->WaitForImage(buffer_.data(), buffer_.size(), ms)) {
      if (phase_.load() != 0) {
        // A balance waits for its frames, but not for a camera that has gone.
        if (!DeviceGone()) continue;
        EndBalance(kBalanceIdle);
        return 1;
      }
      if (State() == StateInFrameCall) return DeviceGone() ? 1 : 18;
      return 19;
    }
    if (balanceState_.load() != kBalanceRunning) return Ok;
    const auto settings = std::dynamic_pointer_cast<CVRNSettings>(CurrentSettings());
    const auto mode = settings ? std::dynamic_pointer_cast<CVRNMode>(settings->GetMode(-1)) : nullptr;
    if (!settings || !mode) return Failed;
    std::vector<std::uint8_t> copy;
    try {
      copy = buffer_;
    } catch (const std::bad_alloc&) {
      return OutOfMemory;
    }
    CCamRawFrame frame = frame_;
    frame.SetData(copy.data(), static_cast<std::uint32_t>(copy.size()));
    if (processor_) processor_->CorrectRawFrame(settings.get(), &frame);
    BalanceStep(frame, *settings, *mode);
    if (balanceState_.load() != kBalanceRunning) return Ok;
  }
}

void CVRNCamera::BalanceStep(CCamRawFrame& frame, CVRNSettings& settings, const CVRNMode& mode) {
  CamRect region;
  settings.WhiteBalance().GetWhiteBalanceRegion(&region);
  CamRect roi;
  settings.GetRoi(&roi.x, &roi.y, &roi.width, &roi.height);
  region.x += roi.x;
  region.y += roi.y;
  region = BalanceRegion(region, frame.GetWidth(), frame.GetHeight());

  const SampleFormat format = ModeSampleFormat(mode);
  histograms_.assign(3 * 4096, 0);
  std::uint32_t* const hist[3] = {histograms_.data(), histograms_.data() + 4096, histograms_.data() + 8192};
  const int bits = std::clamp<int>(format.bits, 8, 12);
  if (region.width > 0 && region.height > 0) {
    if (format.bytes == 2 && processor_)
      ComputeRggbHistogram16(processor_->Engine(), reinterpret_cast<std::uint16_t*>(frame.GetData()), hist, region.x,
                             region.y, region.width, region.height, frame.GetLineStride() / 2, 12);
    else
      fltHistogramRGGB_mosaic_unp8(frame.GetData() + std::size_t(region.y) * frame.GetWidth() + region.x,
                                   region.width, region.height, frame.GetWidth(), hist);
  }
  const BalanceMeasurement m = MeasureBalance(hist, bits);
  constexpr double kCeiling = 10.0;  // the top of the modes' colour-factor range
  if (std::any_of(m.factors.begin(), m.factors.end(), [](double f) { return f >= kCeiling; })) {
    const auto gains = HardwareGainsFor(settings, mode);
    device_->SetHardwareGains(gains[0], gains[1], gains[2], true);
    EndBalance(m.tooDark ? kBalanceTooDark : m.tooBright ? kBalanceTooBright : kBalanceAtCeiling);
    return;
  }
  if (phase_.load() == 2) {
    std::array<double, 3> gains{1.0, 1.0, 1.0};
    if (mode.Kind() != kTK320) {
      gains = m.factors;
      device_->SnapGainsToList(&gains[0], &gains[1], &gains[2]);
    }
    device_->SetHardwareGains(gains[0], gains[1], gains[2], true);
    phase_.store(3);
    return;
  }
  const auto& applied = device_->HardwareGains();
  for (int c = 0; c < 3; ++c) settings.FrameCorrection().SetCorrectionValue(c + 1, applied[c] * m.factors[c]);
  EndBalance(kBalanceDone);
}

ResultCode CVRNCamera::AcquireFrameImpl(ICamFrame* output, std::uint64_t timeoutNs, IFrameHistogram* histogram) {
  std::lock_guard lock(frameLock_);
  const auto settings = CurrentSettings();
  const auto mode = settings ? settings->GetMode(-1) : nullptr;
  if (!settings || !mode || buffer_.empty()) return Failed;
  CCamRawFrame local = frame_;
  CamRect roi;
  settings->GetRoi(&roi.x, &roi.y, &roi.width, &roi.height);
  std::uint16_t imageWidth = 0, imageHeight = 0;
  mode->GetImageSize(&imageWidth, &imageHeight);
  roi = AlignRoiToQuads(roi, 4, imageWidth, imageHeight);

  std::fill(buffer_.begin(), buffer_.end(), 0);
  const std::size_t cameraStride = frame_.GetLineStride(), bytes = std::max<std::uint16_t>(frame_.GetBytesPerSample(), 1);
  const std::size_t start = std::size_t(roi.y) * cameraStride + std::size_t(roi.x) * bytes;
  std::uint32_t dx = 0, dy = 0, width = 0, height = 0, stride = 0;
  std::int32_t format = 0;
  std::uint16_t bits = 0;
  std::uint64_t total = 0;
  if (settings->GetHardwareRoiGeometry(&dx, &dy, &width, &height, &stride, &format, &bits, &total) != Ok) return Failed;
  if (start + (std::size_t{height} - 1) * cameraStride + std::size_t{width} * bytes > buffer_.size() || height == 0)
    return InvalidArgument;
  std::uint8_t* region = buffer_.data() + start;
  local.SetSize(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
  local.SetPatternOffset(static_cast<std::uint16_t>(dx), static_cast<std::uint16_t>(dy));
  local.SetData(region, static_cast<std::uint32_t>(buffer_.size() - start));

  const ResultCode r = WaitForFrame(timeoutNs);
  if (r != Ok) return r;
  if (stride != cameraStride) {
    local.SetLineStride(static_cast<std::uint16_t>(stride));
    for (std::uint32_t row = 1; row < height; ++row)
      std::memmove(region + row * std::size_t{stride}, region + row * cameraStride, std::size_t{width} * bytes);
  }
  if (!processor_) return Failed;
  local.SetStatus(0);
  processor_->CorrectRawFrame(settings.get(), &local);
  if (histogram) processor_->MeasureFrame(&local, settings.get(), histogram);
  return processor_->ProcessFrame(&local, settings.get(), output);
}

ResultCode CVRNCamera::AcquireRawFrameImpl(ICamFrame* output, std::uint64_t timeoutNs) {
  std::lock_guard lock(frameLock_);
  const auto settings = CurrentSettings();
  const auto mode = settings ? settings->GetMode(-1) : nullptr;
  if (!settings || !mode || !output || buffer_.empty()) return Failed;
  const ResultCode r = WaitForFrame(timeoutNs);
  if (r != Ok) return r;
  output->SetStatus(0);
  CamRect roi;
  settings->GetRoi(&roi.x, &roi.y, &roi.width, &roi.height);
  std::uint16_t imageWidth = 0, imageHeight = 0;
  mode->GetImageSize(&imageWidth, &imageHeight);
  roi = AlignRoiToQuads(roi, 4, imageWidth, imageHeight);
  const std::size_t bytes = std::max<std::uint16_t>(frame_.GetBytesPerSample(), 1);
  const std::size_t line = std::size_t(roi.width) * bytes, cameraStride = frame_.GetLineStride();
  if (!output->GetData() || roi.height <= 0 || output->GetLineStride() < line ||
      (std::size_t(roi.height) - 1) * output->GetLineStride() + line > output->GetDataSize())
    return InvalidArgument;
  for (int row = 0; row < roi.height; ++row)
    tensa::copy(buffer_.data() + (std::size_t(roi.y) + row) * cameraStride + std::size_t(roi.x) * bytes,
                output->GetData() + std::size_t(row) * output->GetLineStride(), line);
  return Ok;
}

}  // namespace kvi::cdk

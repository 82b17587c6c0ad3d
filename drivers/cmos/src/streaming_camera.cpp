// The frame buffer, frame wait and white-balance bookkeeping of the RB/TK and TK340 cameras.
#include "streaming_camera.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "camera_info.h"
#include "camera_lookup.h"
#include "pixkern/pixkern.h"
#include "rbtk_modes.h"
#include "tensa/tensa.h"

namespace kvi::cdk {

using namespace cmos;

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

std::int32_t BalanceFailure(const BalanceMeasurement& m, double ceiling) {
  if (m.tooDark) return kBalanceTooDark;
  if (m.tooBright) return kBalanceTooBright;
  if (std::any_of(m.factors.begin(), m.factors.end(), [ceiling](double f) { return f >= ceiling; }))
    return kBalanceAtCeiling;
  return 0;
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

CVRNStreamingCamera::CVRNStreamingCamera(const wchar_t* modelName, std::uint16_t cameraIndex, int kind)
    : CCameraBase(modelName, cameraIndex, nullptr, false), kind_(kind) {
  frame_.SetColorType(1);
}

CVRNStreamingCamera::~CVRNStreamingCamera() = default;

ResultCode CVRNStreamingCamera::GetAcquisitionState(std::int32_t* state) {
  if (!state) return InvalidArgument;
  *state = balanceState_.load();
  return Ok;
}

std::wstring CVRNStreamingCamera::GetInfoStringImpl(std::int32_t type, void*) {
  return CameraInfoString(type, DeviceBase().Handle(), DeviceBase().Entry(), kind_, false, true);
}

ResultCode CVRNStreamingCamera::OpenFailure(int openError) {
  switch (openError) {
    case 1: return 30;
    case 2: return 258;
    default: return NoMode;
  }
}

VRNModeListTarget CVRNStreamingCamera::ModeListTarget() {
  return {*this, [this](const std::shared_ptr<CCameraModeBase>& m) { AddMode(m); },
          [this](std::shared_ptr<ICameraSettings> s) { SetCurrentSettings(std::move(s)); }};
}

bool CVRNStreamingCamera::DeviceGone() {
  if (DeviceBase().Handle() != 0 && !RemovalSignalled()) return false;
  quvi::CameraListEntry entry{};
  bool prototype = false;
  return !FindCameraEntry(CameraIndex() + 1, kind_, &prototype, &entry);
}

std::string CVRNStreamingCamera::ShortSerial() const {
  const std::string serial = EntrySerial(const_cast<CVRNStreamingCamera*>(this)->DeviceBase().Entry());
  return serial.size() > 2 ? serial.substr(2, 13) : std::string();
}

bool CVRNStreamingCamera::CopyCompleteSerial(const char* shortSerial, char* out, unsigned size) {
  if (!shortSerial || !out || size == 0 || ShortSerial().empty() || ShortSerial() != shortSerial) return false;
  const std::string serial = EntrySerial(DeviceBase().Entry());
  const std::size_t n = std::min<std::size_t>(serial.size(), size - 1);
  std::memcpy(out, serial.data(), n);
  out[n] = '\0';
  return true;
}

void CVRNStreamingCamera::RequestBalance() {
  phase_.store(1);
  balanceState_.store(kBalanceRunning);
}

void CVRNStreamingCamera::EndBalance(std::int32_t state) {
  balanceState_.store(state);
  phase_.store(0);
  ResetTransientWhiteBalanceMode();
}

void CVRNStreamingCamera::CancelBalance() {
  std::int32_t running = kBalanceRunning;
  balanceState_.compare_exchange_strong(running, kBalanceIdle);
  phase_.store(0);
}

void CVRNStreamingCamera::ReleaseBuffer() {
  std::lock_guard lock(frameLock_);
  std::vector<std::uint8_t>().swap(buffer_);
  frame_.SetData(nullptr, 0);
}

ResultCode CVRNStreamingCamera::DescribeBuffer(std::size_t width, std::size_t height, const SampleFormat& format,
                                               std::uint16_t bytes) {
  std::lock_guard lock(frameLock_);
  const std::size_t stride = width * format.channels * format.bytes;
  try {
    buffer_.assign(stride * height, 0);
  } catch (const std::bad_alloc&) {
    return OutOfMemory;
  }
  frame_.SetSize(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
  frame_.SetData(buffer_.data(), static_cast<std::uint32_t>(buffer_.size()));
  frame_.SetPatternOffset(0, 0);
  frame_.SetLineStride(static_cast<std::uint16_t>(stride));
  frame_.SetChannelCount(format.channels);
  frame_.SetBitsPerSample(format.bits);
  frame_.SetBytesPerSample(bytes);
  frame_.SetStatus(0);
  return Ok;
}

ResultCode CVRNStreamingCamera::WaitForFrame(std::uint64_t timeoutNs) {
  frame_.SetStatus(0);
  if (phase_.load() == 1) StartBalanceWait();
  const auto ms = static_cast<std::uint32_t>(std::min<std::uint64_t>(timeoutNs / 1'000'000, 0xFFFFFFFFu));
  for (;;) {
    if (buffer_.empty()) return State() == StateInFrameCall ? 18 : 19;
    while (!WaitOnce(ms)) {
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
    std::vector<std::uint8_t> copy;
    try {
      copy = buffer_;
    } catch (const std::bad_alloc&) {
      return OutOfMemory;
    }
    CCamRawFrame frame = frame_;
    frame.SetData(copy.data(), static_cast<std::uint32_t>(copy.size()));
    const auto settings = CurrentSettings();
    if (FrameProcessor() && settings) FrameProcessor()->CorrectRawFrame(settings.get(), &frame);
    BalanceStep(frame);
    if (balanceState_.load() != kBalanceRunning) return Ok;
  }
}

std::array<std::uint32_t*, 3> CVRNStreamingCamera::CountRegion(CCamRawFrame& frame, const CamRect& region,
                                                                const SampleFormat& format) {
  histograms_.assign(3 * 4096, 0);
  std::array<std::uint32_t*, 3> hist{histograms_.data(), histograms_.data() + 4096, histograms_.data() + 8192};
  if (region.width <= 0 || region.height <= 0 || !frame.GetData()) return hist;
  if (format.bytes == 2 && FrameProcessor())
    ComputeRggbHistogram16(FrameProcessor()->Engine(), reinterpret_cast<std::uint16_t*>(frame.GetData()), hist.data(),
                           region.x, region.y, region.width, region.height, frame.GetLineStride() / 2, 12);
  else
    fltHistogramRGGB_mosaic_unp8(frame.GetData() + std::size_t(region.y) * frame.GetLineStride() + region.x,
                                 region.width, region.height, frame.GetLineStride(), hist.data());
  return hist;
}

ResultCode CVRNStreamingCamera::DevelopRegion(std::int32_t x, std::int32_t y, ICamFrame* output,
                                              std::uint64_t timeoutNs, IFrameHistogram* histogram) {
  const auto settings = CurrentSettings();
  if (!settings || !settings->GetMode(-1) || buffer_.empty() || !FrameProcessor()) return Failed;
  CCamRawFrame local = frame_;
  std::fill(buffer_.begin(), buffer_.end(), 0);
  const std::size_t cameraStride = frame_.GetLineStride();
  const std::size_t bytes = std::max<std::uint16_t>(frame_.GetBytesPerSample(), 1);
  std::uint32_t dx = 0, dy = 0, width = 0, height = 0, stride = 0;
  std::int32_t format = 0;
  std::uint16_t bits = 0;
  std::uint64_t total = 0;
  if (settings->GetHardwareRoiGeometry(&dx, &dy, &width, &height, &stride, &format, &bits, &total) != Ok) return Failed;
  const std::size_t start = std::size_t(std::max(y, 0)) * cameraStride + std::size_t(std::max(x, 0)) * bytes;
  if (height == 0 || std::size_t{width} * bytes > cameraStride || stride > cameraStride ||
      start + (std::size_t{height} - 1) * cameraStride + std::size_t{width} * bytes > buffer_.size())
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
  local.SetStatus(0);
  FrameProcessor()->CorrectRawFrame(settings.get(), &local);
  if (histogram) FrameProcessor()->MeasureFrame(&local, settings.get(), histogram);
  return FrameProcessor()->ProcessFrame(&local, settings.get(), output);
}

ResultCode CVRNStreamingCamera::CopyRegion(const CamRect& region, ICamFrame* output) {
  output->SetStatus(0);
  const std::size_t bytes = std::max<std::uint16_t>(frame_.GetBytesPerSample(), 1);
  const std::size_t line = std::size_t(std::max(region.width, 0)) * bytes, cameraStride = frame_.GetLineStride();
  if (!output->GetData() || region.height <= 0 || region.x < 0 || region.y < 0 || output->GetLineStride() < line ||
      (std::size_t(region.height) - 1) * output->GetLineStride() + line > output->GetDataSize() ||
      (std::size_t(region.y) + region.height - 1) * cameraStride + std::size_t(region.x) * bytes + line >
          buffer_.size())
    return InvalidArgument;
  for (int row = 0; row < region.height; ++row)
    tensa::copy(buffer_.data() + (std::size_t(region.y) + row) * cameraStride + std::size_t(region.x) * bytes,
                output->GetData() + std::size_t(row) * output->GetLineStride(), line);
  return Ok;
}

}  // namespace kvi::cdk

#include "gray_adapter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "kvi/cam/oprel.h"
#include "tensa/tensa.h"

namespace kvi::cam {

using Guard = std::lock_guard<std::recursive_mutex>;

// ---------------------------------------------------------------- conversion

void GrayWeights(std::uint32_t weighting, std::uint32_t layout, float* weights) {
  float red = 0.299f, green = 0.587f, blue = 0.114f;
  if (weighting & 1) {
    const float r = (weighting & 2) ? 1.0f : 0.0f, g = (weighting & 4) ? 1.0f : 0.0f, b = (weighting & 8) ? 1.0f : 0.0f;
    const float sum = r + g + b;
    // No channel selected keeps the standard weights rather than dividing by zero.
    if (sum > 0.0f) red = r / sum, green = g / sum, blue = b / sum;
  }
  const bool blueFirst = layout == LayoutBGR;
  weights[0] = blueFirst ? blue : red;
  weights[1] = green;
  weights[2] = blueFirst ? red : blue;
}

bool ConvertToGray(const CCamFrame& c, CCamFrame& g, std::uint32_t weighting) {
  if (!c.data || !g.data || g.width > c.width || g.height > c.height || c.channels != 3 ||
      c.bytesPerSample != g.bytesPerSample || (c.bytesPerSample != 1 && c.bytesPerSample != 2))
    return false;
  if ((g.bufferSize != 0 && g.bufferSize < FrameImageSize(g)) || (c.bufferSize != 0 && c.bufferSize < FrameImageSize(c)))
    return false;
  float weights[3];
  GrayWeights(weighting, c.layout, weights);
  const tensa::count_d_t size{g.width, g.height};
  const std::int64_t cs = FrameStride(c), gs = FrameStride(g);
  if (c.bytesPerSample == 1)
    return tensa::color2gray(tensa::tDataDes<const std::uint8_t>{c.data, cs}, tensa::tDataDes<std::uint8_t>{g.data, gs},
                             weights, size);
  return tensa::color2gray(tensa::tDataDes<const std::uint16_t>{reinterpret_cast<const std::uint16_t*>(c.data), cs},
                           tensa::tDataDes<std::uint16_t>{reinterpret_cast<std::uint16_t*>(g.data), gs}, weights, size);
}

AlignedBuffer::~AlignedBuffer() { Free(); }

bool AlignedBuffer::Resize(std::uint32_t bytes) {
  if (bytes == size_ && data_) return true;
  const std::size_t rounded = (std::size_t{bytes} + 15) / 16 * 16;
  auto* fresh = static_cast<std::uint8_t*>(std::aligned_alloc(16, rounded));
  if (!fresh) return false;
  std::memset(fresh, 0, rounded);
  Free();
  data_ = fresh;
  size_ = bytes;
  return true;
}

void AlignedBuffer::Free() {
  std::free(data_);
  data_ = nullptr;
  size_ = 0;
}

// ---------------------------------------------------------------- mode

tPixelFormat CGrayAdapterMode::GetPixelFormat() const {
  tPixelFormat f = CAdapterBaseMode::GetPixelFormat();
  if (gray_) {
    f.colorType = LayoutPlanar;
    f.channels = 1;
  }
  return f;
}

eCamResult CGrayAdapterMode::GetHistogramDescription(std::uint32_t id, tHistogramDescription* out) const {
  const eCamResult r = CAdapterBaseMode::GetHistogramDescription(id, out);
  if (gray_ && r == CamOk && out && out->kind == 2) out->channels = 1;
  return r;
}

tCapabilities CGrayAdapterMode::GetFeatureFlags() const {
  tCapabilities c = CAdapterBaseMode::GetFeatureFlags();
  if (gray_) c.SetFeatureFlags(c.FeatureFlags() & ~0x318u);
  return c;
}

eCamResult CGrayAdapterMode::GetWhiteBalanceModes(std::int32_t* mask) const {
  if (!gray_) return CAdapterBaseMode::GetWhiteBalanceModes(mask);
  if (!mask) return CamInvalidArgument;
  *mask = 0;
  return CamOk;
}

// ---------------------------------------------------------------- settings

CGrayAdapterSettings::CGrayAdapterSettings(std::shared_ptr<ICameraSettings> source, std::uint32_t modeIndex,
                                           std::int32_t weighting, std::shared_ptr<const CameraData> table)
    : CAdapterBaseSettings(std::move(source)), table_(std::move(table)) {
  if (table_ && modeIndex < table_->Size()) {
    const eCamResult r = Source()->SetModeIndex(static_cast<std::uint32_t>(table_->sourceIndices[modeIndex]));
    if (r == CamOk || r == CamQualified) modeIndex_ = modeIndex;
  }
  InsertExtraValue(GrayWeightingId, std::make_unique<TExtraValue<std::int32_t>>(weighting));
}

std::int32_t CGrayAdapterSettings::Weighting() const {
  std::int32_t w = 0;
  if (GetExtraValueInt(GrayWeightingId, &w, 0) != CamOk) return 0;
  return w;
}

std::shared_ptr<ICameraSettings> CGrayAdapterSettings::Clone() const {
  auto source = Source()->Clone();
  if (!source) return {};
  return std::make_shared<CGrayAdapterSettings>(std::move(source), modeIndex_, Weighting(), table_);
}

eCamResult CGrayAdapterSettings::SetModeIndex(std::uint32_t index) {
  if (!table_ || index >= table_->Size()) return CamInvalidArgument;
  const eCamResult r = Source()->SetModeIndex(static_cast<std::uint32_t>(table_->sourceIndices[index]));
  if (r == CamOk || r == CamQualified) modeIndex_ = index;
  return r;
}

std::shared_ptr<ICameraMode> CGrayAdapterSettings::GetMode(std::uint32_t index) const {
  if (index == CurrentMode) index = modeIndex_;
  if (!table_ || index >= table_->Size()) return {};
  auto source = Source()->GetMode(static_cast<std::uint32_t>(table_->sourceIndices[index]));
  if (!source) return {};
  return std::make_shared<CGrayAdapterMode>(std::move(source), table_->IsGray(index), index);
}

std::int64_t CGrayAdapterSettings::Slot16() const {
  std::int64_t amount = Source()->Slot16();
  if (InGrayMode()) {
    const tRoi roi = GetRoi();
    amount += std::max<std::int64_t>(100000, 5 * std::int64_t{roi.width} * roi.height);
  }
  return amount;
}

eCamResult CGrayAdapterSettings::DescribeFrame(CCamFrame& frame) const {
  const eCamResult r = Source()->DescribeFrame(frame);
  if (InGrayMode() && (frame.layout == LayoutRGB || frame.layout == LayoutBGR)) {
    const std::uint32_t colourStride = frame.lineStride, colourSize = frame.imageSize;
    frame.layout = LayoutPlanar;
    frame.channels = 1;
    frame.lineStride = colourStride ? colourStride / 3 : std::uint32_t{frame.width} * frame.bytesPerSample;
    frame.imageSize = colourSize ? colourSize / 3 : frame.lineStride * frame.height;
  }
  return r;
}

bool CGrayAdapterSettings::ChannelValuesRefused() const {
  const auto mode = GetMode(CurrentMode);
  return mode && mode->GetPixelFormat().colorType == LayoutPlanar && (mode->GetFeatureFlags().FeatureFlags() & 0x8);
}

eCamResult CGrayAdapterSettings::SetChannelValue(std::uint32_t channel, double value) {
  if (ChannelValuesRefused()) return CamNotSupported;
  return CAdapterBaseSettings::SetChannelValue(channel, value);
}

eCamResult CGrayAdapterSettings::GetChannelValue(std::uint32_t channel, double* out) const {
  if (ChannelValuesRefused()) return CamNotSupported;
  return CAdapterBaseSettings::GetChannelValue(channel, out);
}

eCamResult CGrayAdapterSettings::GetWhiteBalanceMode(std::int32_t* out, std::uint32_t reserved) const {
  const auto mode = GetMode(CurrentMode);
  if (!mode) return CamNotAvailable;
  std::int32_t mask = 0;
  mode->GetWhiteBalanceModes(&mask);
  if (mask == 0) return CamNotSupported;
  return CAdapterBaseSettings::GetWhiteBalanceMode(out, reserved);
}

// ---------------------------------------------------------------- adapter

CGrayAdapter::CGrayAdapter(std::shared_ptr<ICamera> camera, std::shared_ptr<ICameraFrameProcessor> processor,
                           std::shared_ptr<ICameraReferenceFrameRepository> repository,
                           std::shared_ptr<ICameraLensCorrector> lensCorrector, std::shared_ptr<void> extension)
    : CAdapterBase(std::move(camera), std::move(processor), std::move(repository), std::move(lensCorrector),
                   std::move(extension)) {}

std::shared_ptr<const CameraData> CGrayAdapter::Table() const {
  std::lock_guard lock(tableLock_);
  return table_;
}

std::shared_ptr<ICameraSettings> CGrayAdapter::GetSettings() {
  Guard g(Lock());
  auto source = SourceCamera()->GetSettings();
  if (!source) return {};
  return std::make_shared<CGrayAdapterSettings>(std::move(source), currentMode_,
                                                static_cast<std::int32_t>(weighting_.load()), Table());
}

eCamResult CGrayAdapter::SetSettings(const ICameraSettings& settings) {
  Guard g(Lock());
  const auto* gray = dynamic_cast<const CGrayAdapterSettings*>(&settings);
  if (!gray) return CamWrongKind;
  const std::uint32_t index = gray->GetModeIndex();
  const auto table = Table();
  if (table && table->IsGray(index)) {
    // The work frame and its buffer change together, so a frame call never
    // sees a geometry larger than its memory.
    CCamFrame work;
    gray->Source()->DescribeFrame(work);
    const std::uint32_t needed = FrameImageSize(work);
    if (needed == 0 || !workBuffer_.Resize(needed)) return CamNoBuffer;
    work.data = workBuffer_.Data();
    work.bufferSize = needed;
    workFrame_ = work;
    weighting_ = static_cast<std::uint32_t>(gray->Weighting());
  }
  currentMode_ = index;
  return SourceCamera()->SetSettings(*gray->Source());
}

eCamResult CGrayAdapter::StopAcquisition() {
  const eCamResult r = CAdapterBase::StopAcquisition();
  Guard g(Lock());
  workBuffer_.Free();
  workFrame_.data = nullptr;
  workFrame_.bufferSize = 0;
  return r;
}

eCamResult CGrayAdapter::AcquireFrame(CCamFrame& frame, std::uint64_t timeoutNs, ICamHistogram* histogram) {
  Guard g(Lock());
  const auto table = Table();
  if (frame.layout != LayoutPlanar || !table || !table->IsGray(currentMode_))
    return CAdapterBase::AcquireFrame(frame, timeoutNs, histogram);
  // No work buffer after a stop until the next settings: nothing to capture into.
  if (!workFrame_.data) return CamNoBuffer;
  ICamHistogram* forSource = histogram && histogram->GetKind() == 1 ? histogram : nullptr;
  const eCamResult r = SourceCamera()->AcquireFrame(workFrame_, timeoutNs, forSource);
  if (r != CamOk) return r;
  if (!ConvertToGray(workFrame_, frame, weighting_.load())) return CamInvalidArgument;
  if (histogram && !forSource && histogram->GetKind() != 0) {
    tRoi region{0, 0, frame.width, frame.height};
    const auto settings = GetSettings();
    if (!settings || settings->GetMeasurementRegion(&region.x, &region.y, &region.width, &region.height) != CamOk)
      region = {0, 0, frame.width, frame.height};
    // Only the part of the region that lies in the frame is counted.
    const std::int32_t x0 = std::clamp(region.x, 0, std::int32_t{frame.width});
    const std::int32_t y0 = std::clamp(region.y, 0, std::int32_t{frame.height});
    const std::int32_t x1 = std::clamp(region.x + region.width, x0, std::int32_t{frame.width});
    const std::int32_t y1 = std::clamp(region.y + region.height, y0, std::int32_t{frame.height});
    if (x1 > x0 && y1 > y0) {
      CCamFrame view = frame;
      view.lineStride = FrameStride(frame);
      view.data = frame.data + PixelOffset(view, static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0));
      view.width = static_cast<std::uint16_t>(x1 - x0);
      view.height = static_cast<std::uint16_t>(y1 - y0);
      view.imageSize = 0;
      view.bufferSize = 0;
      CalcHistogram(view, *histogram);
    }
  }
  return r;
}

std::uint32_t CGrayAdapter::GetModeCount() {
  const auto table = Table();
  return table ? static_cast<std::uint32_t>(table->Size()) : 0;
}

std::shared_ptr<ICameraMode> CGrayAdapter::GetMode(std::uint32_t index) {
  const auto table = Table();
  if (!table || index >= table->Size()) return {};
  auto source = SourceCamera()->GetMode(static_cast<std::uint32_t>(table->sourceIndices[index]));
  if (!source) return {};
  return std::make_shared<CGrayAdapterMode>(std::move(source), table->IsGray(index), index);
}

eCamResult CGrayAdapter::OnSourceInitialized(const tCameraOptions*, eCamResult) {
  if (const auto settings = SourceCamera()->GetSettings()) currentMode_ = settings->GetModeIndex();
  auto table = std::make_shared<CameraData>();
  struct Shape {
    tImageSize size;
    std::uint16_t depth;
    bool colour;
  };
  std::vector<Shape> shapes;
  bool monochrome = false;
  const std::uint32_t n = SourceCamera()->GetModeCount();
  for (std::uint32_t i = 0; i < n; ++i) {
    const auto mode = SourceCamera()->GetMode(i);
    table->sourceIndices.push_back(static_cast<std::int32_t>(i));
    table->grayFlags.push_back(false);
    if (!mode) {
      shapes.push_back({{}, 0, false});
      continue;
    }
    const std::uint32_t type = mode->GetPixelFormat().colorType;
    shapes.push_back({mode->GetImageSize(), mode->GetBitDepth(), type == LayoutRGB || type == LayoutBGR});
    monochrome = monochrome || type == LayoutPlanar;
  }
  if (!monochrome) {
    for (std::uint32_t i = 0; i < n; ++i) {
      if (!shapes[i].colour) continue;
      const bool twin = std::any_of(shapes.begin(), shapes.end(), [&](const Shape& s) {
        return !s.colour && s.size == shapes[i].size && s.depth == shapes[i].depth;
      });
      if (twin) continue;
      table->sourceIndices.push_back(static_cast<std::int32_t>(i));
      table->grayFlags.push_back(true);
    }
  }
  std::lock_guard lock(tableLock_);
  table_ = std::move(table);
  return CamOk;
}

eCamResult CGrayAdapter::ProcessFrame(const CCamRawFrame& input, const ICameraSettings& settings, CCamFrame& out) {
  const auto* gray = dynamic_cast<const CGrayAdapterSettings*>(&settings);
  const auto table = Table();
  if (out.layout != LayoutPlanar || !gray || !table || !table->IsGray(gray->GetModeIndex()))
    return CAdapterBase::ProcessFrame(input, settings, out);
  CCamFrame local;
  gray->Source()->DescribeFrame(local);
  const std::uint32_t size = FrameImageSize(local);
  AlignedBuffer buffer;
  if (size == 0 || !buffer.Resize(size)) return CamNoFrameBuffer;
  local.data = buffer.Data();
  local.bufferSize = size;
  const eCamResult r = CAdapterBase::ProcessFrame(input, settings, local);
  if (!ConvertToGray(local, out, weighting_.load()) && r == CamOk) return CamInvalidArgument;
  return r;
}

}  // namespace kvi::cam

#include "pipeline/gray_pipelined.h"

#include <cmath>
#include <exception>
#include <new>

#include "colour/gray_transform.h"
#include "core/library.h"

namespace flt {

CPipelinedGrayTransform::CPipelinedGrayTransform(std::int32_t threads, CProcessorRef processor)
    : processor_(std::move(processor)), threads_(std::max(threads, 1)) {}

// The nodes go before the module that runs them.
CPipelinedGrayTransform::~CPipelinedGrayTransform() {
  executor_.reset();
  zoom_.reset();
  lut_.reset();
  mirror_.reset();
  cvt_.reset();
  sharpness16_.reset();
}

bool CPipelinedGrayTransform::SetView(ImgView& view, void* data, int width, int height, int stride, int bits) {
  const std::int32_t type = bits < 9 ? kMono8 : kMono16;
  const std::int32_t bytes = stride * BytesPerPixel(type);
  if (type != view.type || width != view.width || height != view.height || bytes != view.stride) executor_.reset();
  view = ImgView{type, 0, 0, width, height, bytes, static_cast<std::uint8_t*>(data)};
  return true;
}

bool CPipelinedGrayTransform::SetSource(const std::uint16_t* data, int width, int height, int stride, int bits) {
  SetView(source_, const_cast<std::uint16_t*>(data), width, height, stride, bits);
  if (bits != sourceBits_) {
    sourceBits_ = bits;
    rebuild_ = true;
  }
  return true;
}

bool CPipelinedGrayTransform::SetDestination(void* data, int width, int height, int stride, int bits) {
  SetView(destination_, data, width, height, stride, bits);
  if (bits != destinationBits_) {
    destinationBits_ = bits;
    rebuild_ = true;
  }
  return true;
}

void CPipelinedGrayTransform::GetBinning(int* horizontal, int* vertical) {
  if (horizontal) *horizontal = 1;
  if (vertical) *vertical = 1;
}

void CPipelinedGrayTransform::SetSharpness(int percent) {
  if (percent != sharpness_) rebuild_ = true;
  sharpness_ = percent;
}

void CPipelinedGrayTransform::SetToneCurve(const double tone[4]) {
  for (int i = 0; i < 4; ++i) tone_[i] = tone[i];
  rebuild_ = true;
}

void CPipelinedGrayTransform::GetToneCurve(double tone[4]) {
  for (int i = 0; i < 4; ++i) tone[i] = tone_[i];
}

void CPipelinedGrayTransform::Rebuild() {
  const std::int32_t s = sourceBits_, d = destinationBits_;
  executor_.reset();
  graph_.clear();
  table_.assign(65536, 0);
  // The brightness in destination steps, as a real factor either way.
  const double tone[4] = {tone_[0] * std::ldexp(1.0, s - d), tone_[1], tone_[2], tone_[3]};
  if (!BuildGrayTable(table_.data(), s, s, gain_, offset_, tone)) throw std::bad_alloc();
  rebuild_ = false;
  IFltProcessor* processor = processor_.get();
  lut_ = std::make_unique<CLut16>(processor, table_.data());
  cvt_ = destination_.type == kMono8 ? std::make_unique<CCvt16To8>(processor, s) : nullptr;
  mirror_ = std::make_unique<CMirrorBorder>(processor, source_.width, source_.height);
  zoom_ = destination_.height != 0
              ? std::make_unique<CZoomFilter>(source_.width, source_.height, destination_.width, destination_.height,
                                              2, std::vector<std::int32_t>{1})
              : nullptr;
  sharpness16_ = sharpness_ != 0 ? std::make_unique<CSharpness16M>(processor, s, sharpness_) : nullptr;

  const std::int64_t sourcePixels = static_cast<std::int64_t>(source_.width) * source_.height;
  const std::int64_t destinationPixels = static_cast<std::int64_t>(destination_.width) * destination_.height;
  graph_.push_back(mirror_.get());
  if (destinationPixels < sourcePixels) {
    if (zoom_) graph_.push_back(zoom_.get());
    graph_.push_back(lut_.get());
    if (sharpness16_) graph_.push_back(sharpness16_.get());
  } else {
    graph_.push_back(lut_.get());
    if (sharpness16_) graph_.push_back(sharpness16_.get());
    if (zoom_ && destinationPixels > sourcePixels) graph_.push_back(zoom_.get());
  }
  if (cvt_) graph_.push_back(cvt_.get());
  executor_ = factory_.Create(threads_, ChooseTileWidth(256, threads_, destination_.width),
                              ChooseTileHeight(256, threads_, destination_.height), {source_}, {destination_}, graph_,
                              "PipelinedGrayTransform");
  ++rebuilds_;
}

bool CPipelinedGrayTransform::Run() {
  // Every node reads 16-bit samples; nothing runs on missing images either.
  if (!source_.data || !destination_.data || source_.type != kMono16 || !processor_) return false;
  if (source_.width < 1 || source_.height < 1 || destination_.width < 1 || destination_.height < 1) return false;
  // A graph that cannot be built or run (memory, an impossible tiling) fails the run;
  // nothing is thrown to the caller.
  try {
    if (rebuild_ || !executor_) Rebuild();
    executor_->Run({source_}, {destination_});
  } catch (const std::exception&) {
    executor_.reset();
    rebuild_ = true;
    return false;
  }
  return true;
}

}  // namespace flt

IFltGrayTransform* CreatePixfiltGrayTransformModern() {
  try {
    return new flt::CPipelinedGrayTransform(pixkern::GetModernThreadCount(4));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

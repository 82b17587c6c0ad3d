#include "pipeline/nodes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "tensa/ipp_resize.h"
#include "tensa/rows.h"

namespace flt {
namespace {

ImgView Grown(const ImgView& v, std::int32_t type, std::int32_t bx, std::int32_t by) {
  return MakeView(type, v.x - bx, v.y - by, v.x + v.width + bx, v.y + v.height + by);
}

ImgView SameRect(const ImgView& v, std::int32_t type) { return MakeView(type, ViewRect(v)); }

IppiRect ToIpp(const Rect& r) { return IppiRect{r.left, r.top, r.Width(), r.Height()}; }

// Pixel (0, 0) of the image the view belongs to.
std::uint8_t* ImageOrigin(const ImgView& v) { return PixelAddress(v, -v.x, -v.y); }


}  // namespace

void MirrorFill(const ImgView& view, std::int32_t width, std::int32_t height, std::int32_t bytes) {
  const Rect c = IntersectRect(ViewRect(view), Rect{0, 0, width, height});
  if (c.Empty()) return;
  const auto pixel = [&](std::int32_t x, std::int32_t y) {
    return view.data + static_cast<std::ptrdiff_t>(y - view.y) * view.stride +
           static_cast<std::ptrdiff_t>(x - view.x) * bytes;
  };
  for (std::int32_t y = c.top; y < c.bottom; ++y) {
    for (std::int32_t x = view.x; x < c.left; ++x)
      std::memcpy(pixel(x, y), pixel(std::min(-x, c.right - 1), y), static_cast<std::size_t>(bytes));
    for (std::int32_t x = c.right; x < view.x + view.width; ++x)
      std::memcpy(pixel(x, y), pixel(std::max(2 * width - 2 - x, c.left), y), static_cast<std::size_t>(bytes));
  }
  const std::size_t rowBytes = static_cast<std::size_t>(view.width) * static_cast<std::size_t>(bytes);
  for (std::int32_t y = view.y; y < c.top; ++y)
    std::memcpy(pixel(view.x, y), pixel(view.x, std::min(-y, c.bottom - 1)), rowBytes);
  for (std::int32_t y = c.bottom; y < view.y + view.height; ++y)
    std::memcpy(pixel(view.x, y), pixel(view.x, std::max(2 * height - 1 - y, c.top)), rowBytes);
}

Rect ZoomSourceRect(const Rect& d, double rx, double ry) {
  const auto low = [](double v) { return (static_cast<std::int32_t>(v) - 2) & ~1; };
  const auto high = [](double v) { return (static_cast<std::int32_t>(v) + 2 + 1) & ~1; };
  return Rect{low((d.left + 0.5) * rx), low((d.top + 0.5) * ry), high((d.right + 0.5) * rx + 1),
              high((d.bottom + 0.5) * ry + 1)};
}

// ---- zoom

CZoomFilter::CZoomFilter(std::int32_t sw, std::int32_t sh, std::int32_t dw, std::int32_t dh,
                         std::int32_t interpolation, std::vector<std::int32_t> channelMask)
    : sourceWidth_(sw),
      sourceHeight_(sh),
      destinationWidth_(dw),
      destinationHeight_(dh),
      fx_(static_cast<double>(dw) / sw),
      fy_(static_cast<double>(dh) / sh),
      mask_(std::move(channelMask)),
      interpolation_(interpolation) {}

NodeViews CZoomFilter::GetRequirements(const std::vector<ImgView>& outputs) const {
  if (outputs.size() != mask_.size()) throw std::invalid_argument("Channel count mismatch");
  const Rect r = SourceRect(ViewRect(outputs[0]));
  int whole = 0, tile = 0;
  ippiResizeGetBufSize(IppiRect{0, 0, sourceWidth_, sourceHeight_}, IppiRect{0, 0, destinationWidth_, destinationHeight_},
                       1, interpolation_, &whole);
  ippiResizeGetBufSize(IppiRect{0, 0, r.Width(), r.Height()}, IppiRect{0, 0, outputs[0].width, outputs[0].height}, 1,
                       interpolation_, &tile);
  const std::int32_t b = std::max(whole, tile);
  NodeViews views;
  for (const ImgView& o : outputs) views.inputs.push_back(MakeView(o.type, r));
  views.temporaries.push_back(MakeView(kMono8, 0, 0, b, 1));
  return views;
}

void CZoomFilter::Resize(const ImgView& in, const Rect& source, const ImgView& out, const Rect& destination,
                         const ImgView& scratch) const {
  const IppiSize size{sourceWidth_, sourceHeight_};
  if (in.type == kMono16) {
    ippiResizeSqrPixel_16u_C1R(reinterpret_cast<const Ipp16u*>(ImageOrigin(in)), size, in.stride, ToIpp(source),
                               reinterpret_cast<Ipp16u*>(ImageOrigin(out)), out.stride, ToIpp(destination), fx_, fy_,
                               0.0, 0.0, interpolation_, scratch.data);
  } else {
    ippiResizeSqrPixel_8u_C1R(ImageOrigin(in), size, in.stride, ToIpp(source), ImageOrigin(out), out.stride,
                              ToIpp(destination), fx_, fy_, 0.0, 0.0, interpolation_, scratch.data);
  }
}

void CZoomFilter::Process(const std::vector<ImgView>& inputs, const std::vector<ImgView>& temporaries,
                          const std::vector<ImgView>& outputs) const {
  const ImgView& first = inputs[0];
  const bool interior = first.x >= 1 && first.y >= 1 && first.x + first.width < sourceWidth_ &&
                        first.y + first.height < sourceHeight_;
  const Rect d = interior ? ViewRect(outputs[0])
                          : IntersectRect(ViewRect(outputs[0]), Rect{0, 0, destinationWidth_, destinationHeight_});
  const Rect s = interior ? ViewRect(first) : IntersectRect(SourceRect(d), Rect{0, 0, sourceWidth_, sourceHeight_});
  for (std::size_t k = 0; k < mask_.size() && k < outputs.size(); ++k) {
    if (mask_[k] == 0) continue;
    if (!d.Empty() && !s.Empty()) Resize(inputs[k], s, outputs[k], d, temporaries[0]);
    if (!interior) MirrorFill(outputs[k], destinationWidth_, destinationHeight_, BytesPerPixel(outputs[k].type));
  }
}

// ---- table

CLut16::CLut16(IFltProcessor* processor, const std::uint16_t* table, std::size_t count)
    : processor_(processor), table_(65536, 0) {
  std::copy_n(table, std::min<std::size_t>(count, table_.size()), table_.begin());
  // A short table keeps its last entry for the values it does not reach.
  if (count > 0 && count < table_.size()) std::fill(table_.begin() + static_cast<std::ptrdiff_t>(count), table_.end(), table[count - 1]);
}

NodeViews CLut16::GetRequirements(const std::vector<ImgView>& outputs) const {
  NodeViews views;
  for (const ImgView& o : outputs) views.inputs.push_back(SameRect(o, o.type));
  return views;
}

std::vector<InPlacePair> CLut16::GetInPlacePairs(const std::vector<ImgView>& outputs) const {
  std::vector<InPlacePair> pairs;
  for (std::size_t i = 0; i < outputs.size(); ++i)
    pairs.push_back(InPlacePair{static_cast<std::int32_t>(i), static_cast<std::int32_t>(i)});
  return pairs;
}

void CLut16::Process(const std::vector<ImgView>& inputs, const std::vector<ImgView>&,
                     const std::vector<ImgView>& outputs) const {
  for (std::size_t i = 0; i < inputs.size() && i < outputs.size(); ++i) {
    const ImgView &in = inputs[i], &out = outputs[i];
    for (std::int32_t y = 0; y < in.height; ++y)
      tensa::lut(reinterpret_cast<const std::uint16_t*>(PixelAddress(in, 0, y)), table_.data(),
                 reinterpret_cast<std::uint16_t*>(PixelAddress(out, 0, y)), static_cast<std::size_t>(in.width));
  }
}

// ---- mirror border

CMirrorBorder::CMirrorBorder(IFltProcessor* processor, std::int32_t width, std::int32_t height)
    : processor_(processor), width_(width), height_(height) {}

NodeViews CMirrorBorder::GetRequirements(const std::vector<ImgView>& outputs) const {
  NodeViews views;
  for (const ImgView& o : outputs) views.inputs.push_back(SameRect(o, o.type));
  return views;
}

void CMirrorBorder::Process(const std::vector<ImgView>& inputs, const std::vector<ImgView>&,
                            const std::vector<ImgView>& outputs) const {
  const Rect c = IntersectRect(ViewRect(outputs[0]), Rect{0, 0, width_, height_});
  for (std::size_t i = 0; i < inputs.size() && i < outputs.size(); ++i) {
    const ImgView &in = inputs[i], &out = outputs[i];
    const std::int32_t bytes = BytesPerPixel(out.type);
    if (!c.Empty()) {
      for (std::int32_t y = c.top; y < c.bottom; ++y)
        std::memmove(PixelAddress(out, c.left - out.x, y - out.y), PixelAddress(in, c.left - in.x, y - in.y),
                     static_cast<std::size_t>(c.Width()) * static_cast<std::size_t>(bytes));
    }
    MirrorFill(out, width_, height_, bytes);
  }
}

// ---- 16 to 8 bits

CCvt16To8::CCvt16To8(IFltProcessor* processor, std::int32_t bits)
    : processor_(processor), shift_(std::max(bits - 8, 0)) {}

NodeViews CCvt16To8::GetRequirements(const std::vector<ImgView>& outputs) const {
  NodeViews views;
  for (const ImgView& o : outputs) {
    const std::int32_t type = o.type == kMono8 ? kMono16 : (o.type == kColor8 || o.type == kBGR8) ? kBGR16 : kMono16;
    views.inputs.push_back(SameRect(o, type));
  }
  return views;
}

void CCvt16To8::Process(const std::vector<ImgView>& inputs, const std::vector<ImgView>&,
                        const std::vector<ImgView>& outputs) const {
  for (std::size_t i = 0; i < inputs.size() && i < outputs.size(); ++i) {
    const ImgView &in = inputs[i], &out = outputs[i];
    const std::int32_t count = (out.type == kColor8 || out.type == kBGR8) ? 3 * in.width : in.width;
    for (std::int32_t y = 0; y < in.height; ++y)
      processor_->ConvertTo8(reinterpret_cast<const u16*>(PixelAddress(in, 0, y)), PixelAddress(out, 0, y), count,
                             static_cast<u32>(shift_));
  }
}

// ---- sharpness

namespace {
constexpr std::array<std::int32_t, 25> kColourBase = {-3,  -33,  -69, -33,  -3,  -33, -180, -10, -180,
                                                       -33, -69,  -10, 1312, -10, -69, -33,  -180, -10,
                                                       -180, -33, -3,  -33,  -69, -33, -3};
constexpr std::array<std::int32_t, 25> kGrayBase = {-16, -35, -38, -35, -16, -35, 0,   86,  0,   -35, -38, 86, 151,
                                                     86,  -38, -35, 0,   86,  0,   -35, -16, -35, -38, -35, -16};
std::uint16_t MaxOf(std::int32_t bits) {
  return static_cast<std::uint16_t>((1u << std::clamp(bits, 1, 16)) - 1u);
}
}  // namespace

std::array<std::int32_t, 25> SharpnessKernel(const std::array<std::int32_t, 25>& base, double factor) {
  std::array<std::int32_t, 25> k{};
  std::int32_t sum = 0;
  for (std::size_t i = 0; i < 25; ++i) {
    k[i] = static_cast<std::int32_t>(std::round(base[i] * factor));
    sum += k[i];
  }
  k[12] -= sum;
  return k;
}

double ColourSharpnessFactor(std::int32_t percent) {
  const std::int32_t s = percent * 256 / 100;
  return s * 125 / 1024.0;
}

double GraySharpnessFactor(std::int32_t percent) { return percent * 125.0 * 256.0 / 102400.0; }

CSharpness16::CSharpness16(IFltProcessor* processor, std::int32_t bits, std::int32_t percent)
    : processor_(processor), max_(MaxOf(bits)), kernel_(SharpnessKernel(kColourBase, ColourSharpnessFactor(percent))) {}

NodeViews CSharpness16::GetRequirements(const std::vector<ImgView>& outputs) const {
  NodeViews views;
  for (const ImgView& o : outputs) views.inputs.push_back(Grown(o, kMono16, 2, 2));
  views.temporaries.push_back(Grown(outputs[0], kMono16, 2, 2));
  views.temporaries.push_back(SameRect(outputs[0], kMono16));
  return views;
}

std::vector<InPlacePair> CSharpness16::GetInPlacePairs(const std::vector<ImgView>&) const {
  return {InPlacePair{0, 0}, InPlacePair{1, 1}, InPlacePair{2, 2}};
}

void CSharpness16::Process(const std::vector<ImgView>& inputs, const std::vector<ImgView>& temporaries,
                           const std::vector<ImgView>& outputs) const {
  const ImgView &t0 = temporaries[0], &t1 = temporaries[1];
  const auto row = [](const ImgView& v, std::int32_t y) { return reinterpret_cast<u16*>(PixelAddress(v, 0, y)); };
  for (std::int32_t y = 0; y < t0.height; ++y)
    processor_->SharpenRows(row(inputs[2], y), row(inputs[1], y), row(inputs[0], y), t0.width, row(t0, y));
  for (std::int32_t j = 0; j < t1.height; ++j) {
    const u16* window[5] = {row(t0, j), row(t0, j + 1), row(t0, j + 2), row(t0, j + 3), row(t0, j + 4)};
    processor_->SharpenApply(window, reinterpret_cast<i16*>(row(t1, j)), t1.width, kernel_.data(), 10);
  }
  for (std::int32_t j = 0; j < t1.height; ++j)
    processor_->AddOffsetClamp3(row(outputs[2], j), row(outputs[1], j), row(outputs[0], j),
                                reinterpret_cast<const i16*>(row(t1, j)), t1.width, max_);
}

CSharpness16M::CSharpness16M(IFltProcessor* processor, std::int32_t bits, std::int32_t percent)
    : processor_(processor), max_(MaxOf(bits)), kernel_(SharpnessKernel(kGrayBase, GraySharpnessFactor(percent))) {}

NodeViews CSharpness16M::GetRequirements(const std::vector<ImgView>& outputs) const {
  NodeViews views;
  views.inputs.push_back(Grown(outputs[0], kMono16, borderWidth_, borderHeight_));
  views.temporaries.push_back(SameRect(outputs[0], kMono16));
  return views;
}

std::vector<InPlacePair> CSharpness16M::GetInPlacePairs(const std::vector<ImgView>&) const {
  return {InPlacePair{0, 0}};
}

void CSharpness16M::Process(const std::vector<ImgView>& inputs, const std::vector<ImgView>& temporaries,
                            const std::vector<ImgView>& outputs) const {
  const ImgView &in = inputs[0], &t = temporaries[0], &out = outputs[0];
  const auto row = [](const ImgView& v, std::int32_t x, std::int32_t y) {
    return reinterpret_cast<u16*>(PixelAddress(v, x, y));
  };
  for (std::int32_t j = 0; j < t.height; ++j) {
    const u16* window[5] = {row(in, 0, j), row(in, 0, j + 1), row(in, 0, j + 2), row(in, 0, j + 3),
                            row(in, 0, j + 4)};
    processor_->SharpenApply(window, reinterpret_cast<i16*>(row(t, 0, j)), t.width, kernel_.data(), 10);
  }
  for (std::int32_t j = 0; j < out.height; ++j)
    processor_->AddOffsetClamp(row(out, 0, j), row(in, borderWidth_, j + borderHeight_),
                               reinterpret_cast<const i16*>(row(t, 0, j)), t.width, max_);
}

}  // namespace flt

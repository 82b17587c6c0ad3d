#include "pipeline/colour_nodes.h"

#include <algorithm>
#include <cstring>

namespace flt {
namespace {

u16* Row(const ImgView& v, std::int32_t x, std::int32_t y) { return reinterpret_cast<u16*>(PixelAddress(v, x, y)); }

Rect UnionOf(const std::vector<ImgView>& views, std::size_t count) {
  Rect u{};
  for (std::size_t i = 0; i < count && i < views.size(); ++i) u = UnionRect(u, ViewRect(views[i]));
  return u;
}

std::vector<InPlacePair> Pairs(std::initializer_list<InPlacePair> pairs, std::size_t outputs) {
  std::vector<InPlacePair> kept;
  for (const InPlacePair& p : pairs)
    if (static_cast<std::size_t>(p.output) < outputs) kept.push_back(p);
  return kept;
}

// Green planes share one buffer after these nodes.
std::vector<InPlacePair> SharedGreens(std::size_t outputs) { return Pairs({{0, 0}, {1, 1}, {1, 2}, {3, 3}}, outputs); }
std::vector<InPlacePair> EachInPlace(std::size_t outputs) {
  std::vector<InPlacePair> pairs;
  for (std::size_t i = 0; i < outputs; ++i) pairs.push_back({static_cast<std::int32_t>(i), static_cast<std::int32_t>(i)});
  return pairs;
}

}  // namespace

// ---- separate and table

CBayerSeparateAndLut16::CBayerSeparateAndLut16(IFltProcessor* processor, const std::uint16_t* tableR,
                                               const std::uint16_t* tableG, const std::uint16_t* tableB,
                                               std::int32_t width, std::int32_t height)
    : processor_(processor),
      tables_{std::vector<std::uint16_t>(tableR, tableR + 65536), std::vector<std::uint16_t>(tableG, tableG + 65536),
              std::vector<std::uint16_t>(tableB, tableB + 65536)},
      width_(width),
      height_(height) {
  processor_->CreateBayerSeparator(&separator_, tables_[0].data(), tables_[1].data(), tables_[2].data(),
                                   static_cast<i32>(tables_[0].size()));
}

NodeViews CBayerSeparateAndLut16::GetRequirements(const std::vector<ImgView>& outputs) const {
  const Rect u = UnionOf(outputs, outputs.size());
  NodeViews views;
  views.inputs.push_back(MakeView(kBayer16, 2 * u.left, 2 * u.top, 2 * u.right, 2 * u.bottom));
  return views;
}

void CBayerSeparateAndLut16::Process(const std::vector<ImgView>& inputs, const std::vector<ImgView>&,
                                     const std::vector<ImgView>& outputs) const {
  const ImgView& in = inputs[0];
  const Rect r = IntersectRect(ViewRect(in), Rect{0, 0, width_, height_});
  if (!separator_ || r.Empty() || outputs.size() < 4) return;
  const std::int32_t a = r.left / 2, count = 2 * (r.Width() / 2);
  // Only whole row pairs inside the frame: an odd last row is not read.
  const std::int32_t firstPlaneRow = r.top / 2, endPlaneRow = r.bottom / 2;
  for (std::int32_t y = r.top; y + 1 < r.bottom; y += 2) {
    const std::int32_t k = y / 2;
    u16* rows[4];
    for (int p = 0; p < 4; ++p) rows[p] = Row(outputs[static_cast<std::size_t>(p)], a - outputs[static_cast<std::size_t>(p)].x, k - outputs[static_cast<std::size_t>(p)].y);
    const u16* even = Row(in, r.left - in.x, y - in.y);
    const u16* odd = Row(in, r.left - in.x, y + 1 - in.y);
    if (count > 0) processor_->SeparateBayerWithLut(even, odd, count, separator_.get(), rows[0], rows[1], rows[2], rows[3]);
    for (int p = 0; p < 4; ++p) {
      const ImgView& o = outputs[static_cast<std::size_t>(p)];
      u16* row = Row(o, 0, k - o.y);
      const std::int32_t first = a - o.x, last = first + std::max(count / 2, 1) - 1;
      if (count == 0) row[first] = 0;
      std::fill(row, row + std::max(first, 0), row[first]);
      std::fill(row + last + 1, row + std::max(o.width, last + 1), row[last]);
    }
  }
  const std::int32_t lastPlaneRow = std::max(endPlaneRow - 1, 0);
  for (const ImgView& o : outputs) {
    const std::size_t bytes = static_cast<std::size_t>(o.width) * 2;
    for (std::int32_t k = o.y; k < firstPlaneRow; ++k) std::memcpy(Row(o, 0, k - o.y), Row(o, 0, firstPlaneRow - o.y), bytes);
    for (std::int32_t k = std::max(endPlaneRow, o.y); k < o.y + o.height; ++k)
      std::memcpy(Row(o, 0, k - o.y), Row(o, 0, lastPlaneRow - o.y), bytes);
  }
}

// ---- nodes on the planes in place

NodeViews CPlaneNode::GetRequirements(const std::vector<ImgView>& outputs) const {
  NodeViews views;
  for (const ImgView& o : outputs) views.inputs.push_back(MakeView(o.type, ViewRect(o)));
  return views;
}

std::vector<InPlacePair> CRGGB2RGBAvg::GetInPlacePairs(const std::vector<ImgView>& outputs) const {
  return SharedGreens(outputs.size());
}

void CRGGB2RGBAvg::Process(const std::vector<ImgView>& inputs, const std::vector<ImgView>&,
                           const std::vector<ImgView>& outputs) const {
  const ImgView& r = outputs[0];
  const auto shift = static_cast<u32>(shift_);
  for (std::int32_t y = 0; y < r.height; ++y) {
    if (shift_ != 0) processor_->ShiftRight(Row(r, 0, y), Row(r, 0, y), shift, static_cast<u32>(r.width));
    u16* g1 = Row(outputs[1], 0, y);
    processor_->AverageRows(Row(inputs[1], 0, y), Row(inputs[2], 0, y), g1, outputs[1].width);
    if (shift_ != 0) {
      processor_->ShiftRight(g1, g1, shift, static_cast<u32>(outputs[1].width));
      processor_->ShiftRight(Row(outputs[3], 0, y), Row(outputs[3], 0, y), shift, static_cast<u32>(outputs[3].width));
    }
  }
}

template <>
std::vector<InPlacePair> CLcmsBayer16::GetInPlacePairs(const std::vector<ImgView>& outputs) const {
  return SharedGreens(outputs.size());
}

template <>
void CLcmsBayer16::Process(const std::vector<ImgView>&, const std::vector<ImgView>&,
                           const std::vector<ImgView>& outputs) const {
  const ImgView& r = outputs[0];
  for (std::int32_t y = 0; y < r.height; ++y)
    processor_->LcmsTransformBayer(Row(outputs[3], 0, y), Row(outputs[1], 0, y), Row(r, 0, y), r.width, object_.get(),
                                   bits_);
}

std::vector<InPlacePair> CColorTwistRGGB16::GetInPlacePairs(const std::vector<ImgView>& outputs) const {
  return green_ ? SharedGreens(outputs.size()) : EachInPlace(outputs.size());
}

void CColorTwistRGGB16::Process(const std::vector<ImgView>&, const std::vector<ImgView>&,
                                const std::vector<ImgView>& outputs) const {
  const ImgView& r = outputs[0];
  for (std::int32_t y = 0; y < r.height; ++y)
    processor_->ColorTwist16(Row(r, 0, y), Row(outputs[1], 0, y), Row(outputs[3], 0, y), r.width, object_.get());
}

std::vector<InPlacePair> CRGGB2RGBCollect::GetInPlacePairs(const std::vector<ImgView>& outputs) const {
  return SharedGreens(outputs.size());
}

// ---- interpolation

NodeViews CInterpolate9331_16::GetRequirements(const std::vector<ImgView>& outputs) const {
  const Rect u = UnionOf(outputs, 3);
  const std::int32_t w = (u.Width() + 1) & ~1, h = (u.Height() + 1) & ~1;
  const std::int32_t x = u.left / 2 - 1, y = u.top / 2 - 1;
  NodeViews views;
  for (int p = 0; p < 4; ++p) views.inputs.push_back(MakeView(kMono16, x, y, x + w / 2 + 4, y + h / 2 + 4));
  return views;
}

void CInterpolate9331_16::Process(const std::vector<ImgView>& inputs, const std::vector<ImgView>&,
                                  const std::vector<ImgView>& outputs) const {
  // Whole pairs of rows and columns: an odd last row goes to a spare row,
  // an odd last column into the row's alignment padding.
  std::vector<u16> spare[2];
  const auto walk = [&](const ImgView& out, auto&& call) {
    const i32 count = (out.width + 1) & ~1;
    for (std::int32_t i = 0; i < out.height; i += 2) {
      u16* lower = Row(out, 0, i + 1);
      if (i + 1 >= out.height) {
        spare[0].assign(static_cast<std::size_t>(count), 0);
        lower = spare[0].data();
      }
      call(i / 2, Row(out, 0, i), lower, count);
    }
  };
  const ImgView &inR = inputs[0], &inG1 = inputs[1], &inG2 = inputs[2], &inB = inputs[3];
  walk(outputs[2], [&](std::int32_t k, u16* upper, u16* lower, i32 count) {
    processor_->Interpolate9331B(Row(inR, 0, k), Row(inR, 0, k + 1), Row(inR, 0, k + 2), upper, lower, count);
  });
  walk(outputs[0], [&](std::int32_t k, u16* upper, u16* lower, i32 count) {
    processor_->Interpolate9331A(Row(inB, 0, k), Row(inB, 0, k + 1), Row(inB, 0, k + 2), upper, lower, count);
  });
  walk(outputs[1], [&](std::int32_t k, u16* upper, u16* lower, i32 count) {
    processor_->InterpolatePairsB(Row(inG1, 0, k + 1), Row(inG2, 0, k + 1), Row(inG1, 0, k + 2), upper, lower, count);
  });
}

// ---- full planes

template <>
std::vector<InPlacePair> CLcmsBGR16::GetInPlacePairs(const std::vector<ImgView>& outputs) const {
  return EachInPlace(outputs.size());
}

template <>
void CLcmsBGR16::Process(const std::vector<ImgView>&, const std::vector<ImgView>&,
                         const std::vector<ImgView>& outputs) const {
  const ImgView& b = outputs[0];
  for (std::int32_t y = 0; y < b.height; ++y)
    processor_->LcmsTransformBGR(Row(b, 0, y), Row(outputs[1], 0, y), Row(outputs[2], 0, y), b.width, object_.get(),
                                 bits_);
}

std::vector<InPlacePair> CColorTwistBGR16::GetInPlacePairs(const std::vector<ImgView>& outputs) const {
  return EachInPlace(outputs.size());
}

void CColorTwistBGR16::Process(const std::vector<ImgView>&, const std::vector<ImgView>&,
                               const std::vector<ImgView>& outputs) const {
  const ImgView& b = outputs[0];
  for (std::int32_t y = 0; y < b.height; ++y)
    processor_->ColorTwist16(Row(outputs[2], 0, y), Row(outputs[1], 0, y), Row(b, 0, y), b.width, object_.get());
}

NodeViews CInterleaveBGR16Filter::GetRequirements(const std::vector<ImgView>& outputs) const {
  NodeViews views;
  for (int p = 0; p < 3; ++p) views.inputs.push_back(MakeView(kMono16, ViewRect(outputs[0])));
  return views;
}

void CInterleaveBGR16Filter::Process(const std::vector<ImgView>& inputs, const std::vector<ImgView>&,
                                     const std::vector<ImgView>& outputs) const {
  const ImgView& out = outputs[0];
  for (std::int32_t y = 0; y < out.height; ++y)
    processor_->InterleaveBGR(Row(inputs[0], 0, y), Row(inputs[1], 0, y), Row(inputs[2], 0, y),
                              static_cast<u32>(out.width), Row(out, 0, y));
}

template class CLcms16<true>;
template class CLcms16<false>;

}  // namespace flt

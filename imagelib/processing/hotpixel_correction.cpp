#include "processing/hotpixel_correction.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/format_dispatch.h"
#include "core/status.h"
#include "processing/ensure.h"
#include "processing/hotpixel_kernels.h"
#include "processing/image_layout.h"

namespace img::processing {

using pxcore::internal::FormatIdText;
using pxcore::internal::ImgStatusCode;
using pxcore::internal::Location;

namespace {

constexpr int kLineRefusedPair = 527;
constexpr int kLineCopy = 511;
constexpr int kLineSensitivity = 744;

struct PassRow {
  PixelFormatId format;
  HotpixelPass pass;
};

constexpr HotpixelLayout kMono = HotpixelLayout::Mono;
constexpr HotpixelLayout kGreenEven = HotpixelLayout::BayerGreenEven;
constexpr HotpixelLayout kGreenOdd = HotpixelLayout::BayerGreenOdd;

constexpr std::array<PassRow, 15> kPasses = {{
    {pf::Mono8, {kMono, 1, 0}},
    {pf::Mono10, {kMono, 2, 2}},
    {pf::Mono12, {kMono, 2, 4}},
    {pf::BayerGR8, {kGreenEven, 1, 0}},
    {pf::BayerRG8, {kGreenOdd, 1, 0}},
    {pf::BayerGB8, {kGreenEven, 1, 0}},
    {pf::BayerBG8, {kGreenOdd, 1, 0}},
    {pf::BayerGR10, {kGreenEven, 2, 2}},
    {pf::BayerRG10, {kGreenOdd, 2, 2}},
    {pf::BayerGB10, {kGreenEven, 2, 2}},
    {pf::BayerBG10, {kGreenOdd, 2, 2}},
    {pf::BayerGR12, {kGreenEven, 2, 4}},
    {pf::BayerRG12, {kGreenOdd, 2, 4}},
    {pf::BayerGB12, {kGreenEven, 2, 4}},
    {pf::BayerBG12, {kGreenOdd, 2, 4}},
}};

// Frames narrower or lower than a neighbourhood are never read outside: detection then
// lists nothing.
template <class T>
void DetectRows(const IfcImage& input, HotpixelLayout layout, EffectiveThresholds t,
                std::vector<Position>& hits) {
  const uint64_t w = input.Width(), h = input.Height();
  auto row = [&](uint64_t y) { return reinterpret_cast<const T*>(input.PixelPointer(0, y)); };
  if (layout == HotpixelLayout::Mono) {
    if (w < 2 || h < 2) return;
    for (uint64_t y = 0; y < h; ++y) {
      const uint64_t above = y >= 1 ? y - 1 : 1;
      const uint64_t below = y < h - 1 ? y + 1 : y - 1;
      const T* a = row(above);
      DetectHotpixelsMonoRow<T>(a, row(y), row(below), a + w, t.slope, t.offset, y, hits);
    }
    return;
  }
  if (w < 4 || h < 4) return;
  const bool greenEven = layout == HotpixelLayout::BayerGreenEven;
  for (uint64_t y = 0; y < h; ++y) {
    const T* a2 = row(y >= 2 ? y - 2 : y + 2);
    const T* a1 = row(y >= 1 ? y - 1 : y + 1);
    const T* b1 = row(y < h - 1 ? y + 1 : y - 1);
    const T* b2 = row(y < h - 2 ? y + 2 : y - 2);
    if (((y & 1) == 0) == greenEven)
      DetectHotpixelsBayerRowGreenFirst<T>(a2, a1, row(y), b1, b2, a2 + w, t.slope, t.offset, y,
                                           hits);
    else
      DetectHotpixelsBayerRowGreenSecond<T>(a2, a1, row(y), b1, b2, a2 + w, t.slope, t.offset, y,
                                            hits);
  }
}

// Entries outside the image, and entries whose neighbourhood would leave it (frames
// smaller than the neighbourhood), are skipped.
template <class T>
void CorrectEntries(IfcImage& image, HotpixelLayout layout, const std::vector<Position>& hits) {
  const uint64_t w = image.Width(), h = image.Height();
  if (hits.empty() || w == 0 || h == 0) return;
  // The rows' addresses once: an image call for each neighbour would cost more than the repair.
  std::vector<T*> rows(h);
  for (uint64_t y = 0; y < h; ++y) rows[y] = reinterpret_cast<T*>(image.PixelPointer(0, y));
  auto at = [&](uint64_t x, uint64_t y) { return rows[y] + x; };
  for (const Position& entry : hits) {
    const uint64_t x = entry.x, y = entry.y;
    if (x >= w || y >= h) continue;
    SecondDifferences d;
    if (layout == HotpixelLayout::Mono) {
      const uint64_t l = x == 0 ? 1 : x - 1, r = x + 1 > w - 1 ? w - 2 : x + 1;
      const uint64_t u = y == 0 ? 1 : y - 1, b = y + 1 > h - 1 ? h - 2 : y + 1;
      if (l >= w || r >= w || u >= h || b >= h) continue;
      d = SecondDifferences(at(l, u), at(x, u), at(r, u), at(l, y), at(x, y), at(r, y), at(l, b),
                            at(x, b), at(r, b));
    } else {
      const uint64_t a2 = y <= 2 ? y + 2 : y - 2, a1 = y <= 1 ? y + 1 : y - 1;
      const uint64_t b1 = y + 1 > h - 1 ? h - 2 : y + 1, b2 = y + 2 > h - 1 ? y - 2 : y + 2;
      // Unsigned: a row or column before the first wraps above the limit too.
      const bool columnsInside = x >= 2 || x + 2 < w;
      if (a2 >= h || a1 >= h || b1 >= h || b2 >= h || !columnsInside) continue;
      const bool green = ((x + y) & 1) == (layout == HotpixelLayout::BayerGreenEven ? 0u : 1u);
      // The builders' neighbourhoods, the site kind picking the corner rows and steps without
      // a branch: on a real frame the kinds of successive entries follow no pattern.
      const BayerSides sides = BayerSidesAt(x, w);
      const T *above2 = at(x, a2), *above1 = at(x, a1), *row = at(x, y), *below1 = at(x, b1),
              *below2 = at(x, b2);
      const T* cornerAbove = green ? above1 : above2;
      const T* cornerBelow = green ? below1 : below2;
      const std::ptrdiff_t left = green ? sides.left1 : sides.left2, right = green ? sides.right1 : sides.right2;
      d = SecondDifferences(cornerAbove + left, above2, cornerAbove + right, row + sides.left2, row,
                            row + sides.right2, cornerBelow + left, below2, cornerBelow + right);
    }
    T* c = at(x, y);
    *c = static_cast<T>(int32_t(*c) - d.HotpixelDifference(0) / 2);
  }
}

}  // namespace

EffectiveThresholds EffectiveThresholdsOf(const HotpixelCorrectionParameters& p, unsigned shift) {
  const auto gain = static_cast<uint32_t>(p.gainFactorPercent);
  const auto b = static_cast<uint32_t>(p.thresholdB);
  const auto a = static_cast<uint32_t>(p.thresholdA);
  return {((gain * b) / 100u) << shift, ((gain * gain * a) / 10000u) << (2 * shift)};
}

std::optional<HotpixelPass> HotpixelPassOf(PixelFormatId input, PixelFormatId output) {
  if (input != output) return std::nullopt;
  for (const PassRow& row : kPasses)
    if (row.format == input) return row.pass;
  return std::nullopt;
}

// ---- typed module ----

std::unique_ptr<IfcConversionProcessingModule> TAdaptiveHotpixelCorrection::Make(PixelFormatId in,
                                                                                  PixelFormatId out) {
  return std::make_unique<TAdaptiveHotpixelCorrection>(in, out);
}

HotpixelCorrectionParameters& TAdaptiveHotpixelCorrection::HotpixelParameters() const {
  // The owner links its own, writable record; the interface keeps it as const void*.
  return *const_cast<HotpixelCorrectionParameters*>(
      static_cast<const HotpixelCorrectionParameters*>(GetParameters()));
}

void TAdaptiveHotpixelCorrection::Process(const IfcImage& input, IfcImage& output) {
  if (!HotpixelParameters().detectOnly) {
    const uint64_t n = output.ByteCount();
    if (n > 0) {
      // One block from the first pixels: both images must be whole buffers of the same
      // byte count, or the block would run past one of them.
      const uint8_t* src = input.PixelPointer(0, 0);
      uint8_t* dst = output.PixelPointer(0, 0);
      pxcore::internal::Ensure(src && dst && CoversItsBuffer(input) && CoversItsBuffer(output) &&
                                   input.ByteCount() == n,
                               "img::processing::TAdaptiveHotpixelCorrection<" + FormatIdText(in) +
                                   "," + FormatIdText(out) + ">::Process()@" +
                                   std::to_string(kLineCopy));
      if (src != dst) std::memmove(dst, src, n);
    }
  }
  ProcessRaw(input, output);
}

void TAdaptiveHotpixelCorrection::ProcessRaw(const IfcImage& input, IfcImage& output) {
  if (!pass) RefusePair();
  const HotpixelCorrectionParameters& p = HotpixelParameters();
  if (p.forceRedetect || p.hits.empty() || p.detectOnly) DetectHotpixels(input);
  if (!p.detectOnly) CorrectHotpixels(output);
}

void TAdaptiveHotpixelCorrection::RefusePair() const {
  throw pxcore::internal::MakeProcessingException(
      ImgStatusCode::ImageFormatNotSupported,
      Location("img::processing::TAdaptiveHotpixelCorrection<" + FormatIdText(in) + "," +
                   FormatIdText(out) + ">::ProcessRaw()@",
               kLineRefusedPair),
      "not implemented for format: " + PixelFormatInfo_Name(in));
}

void TAdaptiveHotpixelCorrection::DetectHotpixels(const IfcImage& input) {
  if (!pass) RefusePair();
  HotpixelCorrectionParameters& p = HotpixelParameters();
  // The list grows with the hits; its storage stays for the next frame.
  p.hits.clear();
  const EffectiveThresholds t = EffectiveThresholdsOf(p, pass->shift);
  if (pass->sampleBytes == 1)
    DetectRows<uint8_t>(input, pass->layout, t, p.hits);
  else
    DetectRows<uint16_t>(input, pass->layout, t, p.hits);
  p.hotpixelCount = p.hits.size();
}

void TAdaptiveHotpixelCorrection::CorrectHotpixels(IfcImage& image) {
  if (!pass) RefusePair();
  const std::vector<Position>& hits = HotpixelParameters().hits;
  if (pass->sampleBytes == 1)
    CorrectEntries<uint8_t>(image, pass->layout, hits);
  else
    CorrectEntries<uint16_t>(image, pass->layout, hits);
}

// ---- module ----

AdaptiveHotpixelCorrection::AdaptiveHotpixelCorrection() {
  auto& registry = zorpu::GetTimingRegistry();
  timing_ = &registry.Get(
      zorpu::RegisterTiming(registry, "PM_Conversion::AdaptiveHotpixelCorrection"));
}

void AdaptiveHotpixelCorrection::SetSensitivity(int32_t level) {
  static constexpr int32_t kParts[5][2] = {{20, 36}, {6, 25}, {3, 16}, {2, 9}, {1, 4}};
  if (level == 0)
    throw pxcore::internal::MakeProcessingException(
        ImgStatusCode::InvalidParameterZorpu,
        Location("img::processing::AdaptiveHotpixelCorrection::SetSensitivity()@",
                 kLineSensitivity),
        "AdaptiveHotpixelCorrection: Invalid sensitivity!");
  if (level >= 1 && level <= 5) {
    hotpixelParameters.thresholdB = kParts[level - 1][0];
    hotpixelParameters.thresholdA = kParts[level - 1][1];
  }
  hotpixelParameters.sensitivity = level;
}

void AdaptiveHotpixelCorrection::Process(const IfcImage& input, IfcImage& output) {
  zorpu::ScopedTiming timed(*timing_);
  Wrapper_ConversionProcessingModule::Process(input, output);
}

bool AdaptiveHotpixelCorrection::IsInputFormatSupported(PixelFormatId format) const {
  const PixelFormatType type = PixelFormatInfo_Type(format);
  return type == PixelFormatType::Bayer || type == PixelFormatType::Mono;
}

std::unique_ptr<IfcConversionProcessingModule> AdaptiveHotpixelCorrection::CreateFormatModule(
    PixelFormatId input, PixelFormatId output) {
  return MakeFormatClass<TAdaptiveHotpixelCorrection>(input, output);
}

}  // namespace img::processing

// Histogram, line profile and line marking, one stateless class per template format.
#include "processing/measurement.h"

#include <algorithm>

#include "core/format_dispatch.h"
#include "core/status.h"
#include "core/timage.h"
#include "core/timing.h"

namespace img::processing {

using pixel_accessor::ChannelAccessor;
using pxcore::internal::ImgStatusCode;

namespace {

template <PixelFormatId fmt>
constexpr bool kReadable = ChannelAccessor<fmt>::Supported;

// 2 to the power of the significant bits per channel; the empty format counts as 8 bits.
template <PixelFormatId fmt>
constexpr std::size_t BinCount() {
  if constexpr (fmt == 0) {
    return 256;
  } else {
    return std::size_t{FormatTraits<fmt>::ComponentMaxValue} + 1;
  }
}

// The caller's image seen as its own format, sharing its pixels.
template <PixelFormatId fmt>
TImage<fmt> View(const IfcImage& image) {
  const ImageFormat& f = image.Format();
  return TImage<fmt>(f.GetPosition(), f.GetSize(), image.Buffer());
}

template <PixelFormatId fmt>
auto* Typed(const uint8_t* p) {
  using C = typename ChannelAccessor<fmt>::ChannelType;
  return reinterpret_cast<C*>(const_cast<uint8_t*>(p));
}

zorpu::TimingStatistics& TimingEntry(const char* name) {
  auto& registry = zorpu::GetTimingRegistry();
  return registry.Get(zorpu::RegisterTiming(registry, name));
}

[[noreturn]] void ThrowLineOutside(const char* where, int line, const char* text) {
  throw pxcore::internal::MakeProcessingException(
      ImgStatusCode::OutOfRange, pxcore::internal::Location(where, line), text);
}

}  // namespace

template <PixelFormatId fmt>
class THistogram final : public HistogramIfc {
 public:
  void Process(const IfcImage& image, HistogramData& result) override {
    using T = FormatTraits<fmt>;
    TImage<fmt> view = View<fmt>(image);
    constexpr uint32_t channels = fmt == 0 || !kReadable<fmt> ? 1 : T::NumChannels;
    constexpr std::size_t bins = BinCount<fmt>();
    result.channels.clear();
    result.channels.resize(channels);
    result.pixelFormat = fmt;
    for (auto& c : result.channels) c.bins.assign(bins, 0);
    for (uint64_t y = 0; y < view.Format().height; ++y) {
      const uint8_t* p = std::as_const(view).PixelPointer(0, y);
      const uint8_t* end = std::as_const(view).PixelPointer(view.Format().width, y);
      if constexpr (!kReadable<fmt>) {
        if (p < end) ChannelAccessor<fmt>::Get(Typed<fmt>(p));
      } else {
        // Sums kept in registers for the row: stores to the counters could alias them.
        uint64_t* counters[channels];
        uint64_t sums[channels] = {};
        for (uint32_t c = 0; c < channels; ++c) counters[c] = result.channels[c].bins.data();
        const uint64_t pixels = static_cast<uint64_t>(end - p) / T::BytesPerPixel;
        for (; p < end; p += T::BytesPerPixel) {
          const auto px = ChannelAccessor<fmt>::Get(Typed<fmt>(p));
          for (uint32_t c = 0; c < channels; ++c) {
            // Words with bits above the significant ones count in the last bin.
            const uint32_t v = std::min<uint32_t>(px.Get(c), bins - 1);
            sums[c] += v;
            ++counters[c][v];
          }
        }
        for (uint32_t c = 0; c < channels; ++c) {
          result.channels[c].pixelSum += sums[c];
          result.channels[c].pixelCount += pixels;
        }
      }
    }
  }
};

template <PixelFormatId fmt>
class TCollectLine final : public CollectLineIfc {
  using T = FormatTraits<fmt>;
  static constexpr uint32_t kChannels = !kReadable<fmt> ? 1 : T::NumChannels;

 public:
  void CollectRow(const IfcImage& image, uint64_t y, LineData& out) override {
    TImage<fmt> view = View<fmt>(image);
    Start(out, true, y);
    const uint8_t* p = std::as_const(view).PixelPointer(0, y);
    const uint8_t* end = std::as_const(view).PixelPointer(view.Format().width, y);
    for (; p < end; p += T::BytesPerPixel) Append(out, p);
  }

  void CollectColumn(const IfcImage& image, uint64_t x, LineData& out) override {
    TImage<fmt> view = View<fmt>(image);
    Start(out, false, x);
    for (uint64_t i = 0; i < view.Format().height; ++i)
      Append(out, std::as_const(view).PixelPointer(x, i));
  }

  void MarkRow(IfcImage& image, uint64_t y) override {
    TImage<fmt> view = View<fmt>(image);
    if (view.Format().width == 0) return;
    // Addresses of a row outside the image lie outside the image: refuse before writing.
    if (y >= view.Format().height)
      ThrowLineOutside("img::processing::TCollectLine::MarkRow()@", __LINE__, "Row is out of range!");
    uint8_t* p = view.PixelPointer(0, y);
    uint8_t* end = view.PixelPointer(view.Format().width, y);
    for (; p < end; p += T::BytesPerPixel) Mark(p);
  }

  void MarkColumn(IfcImage& image, uint64_t x) override {
    TImage<fmt> view = View<fmt>(image);
    if (view.Format().height == 0) return;
    if (x >= view.Format().width)
      ThrowLineOutside("img::processing::TCollectLine::MarkColumn()@", __LINE__,
                       "Column is out of range!");
    for (uint64_t i = 0; i < view.Format().height; ++i) Mark(view.PixelPointer(x, i));
  }

 private:
  static void Start(LineData& out, bool horizontal, uint64_t offset) {
    out.pixelFormat = fmt;
    out.horizontal = horizontal;
    out.offset = offset;
    out.values.clear();
    out.values.resize(kChannels);
  }

  static void Append(LineData& out, const uint8_t* p) {
    const auto px = ChannelAccessor<fmt>::Get(Typed<fmt>(p));
    if constexpr (kReadable<fmt>) {
      for (uint32_t c = 0; c < kChannels; ++c) out.values[c].push_back(px.Get(c));
    }
  }

  // v * 0.5 + k truncated, k a quarter of the channel's range; 16-bit words are taken
  // whole, so no result leaves its storage.
  static void Mark(uint8_t* p) {
    if constexpr (!kReadable<fmt>) {
      ChannelAccessor<fmt>::SetNormalized(Typed<fmt>(p), 0.5f, 1.0f);
    } else {
      constexpr float k = static_cast<float>((T::ComponentMaxValue + 1) / 4);
      auto px = ChannelAccessor<fmt>::Get(Typed<fmt>(p));
      for (uint32_t c = kChannels; c-- > 0;)
        px.Set(c, static_cast<uint32_t>(static_cast<float>(px.Get(c)) * 0.5f + k));
    }
  }
};

void Histogram::Process(const IfcImage& image) {
  static zorpu::TimingStatistics& timing = TimingEntry("PM_Measure::Histogram");
  zorpu::ScopedTiming timed(timing);
  static_cast<HistogramIfc&>(*this).Process(image, histogramData);
}

void CollectLine::Process(const IfcImage& image) {
  static zorpu::TimingStatistics& timing = TimingEntry("PM_Measure::CollectLine");
  zorpu::ScopedTiming timed(timing);
  if (horizontal)
    CollectRow(image, offset, lineData);
  else
    CollectColumn(image, offset, lineData);
}

}  // namespace img::processing

namespace img {

template <>
std::unique_ptr<processing::HistogramIfc> MakeFormatClass(PixelFormatId id) {
  return VisitTemplateFormat(id, [](auto f) -> std::unique_ptr<processing::HistogramIfc> {
    return std::make_unique<processing::THistogram<decltype(f)::value>>();
  });
}

template <>
std::unique_ptr<processing::CollectLineIfc> MakeFormatClass(PixelFormatId id) {
  return VisitTemplateFormat(id, [](auto f) -> std::unique_ptr<processing::CollectLineIfc> {
    return std::make_unique<processing::TCollectLine<decltype(f)::value>>();
  });
}

}  // namespace img

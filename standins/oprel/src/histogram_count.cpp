#include "histogram_count.h"

#include <algorithm>
#include <cstring>

#include "bands.h"

namespace oprel {

using namespace kvi::cam;

namespace {

template <typename Sample>
std::uint32_t SampleAt(const std::uint8_t* p) {
  Sample v;
  std::memcpy(&v, p, sizeof v);
  return static_cast<std::uint32_t>(v);
}

// A row of gray bytes into two sets of `channels` x 256 bins, the first channel's.
void CountGray8(std::uint32_t* bins, std::uint32_t channels, const std::uint8_t* row, std::uint32_t width) {
  std::uint32_t* const odd = bins + std::size_t{channels} * 256;
  std::uint32_t x = 0;
  for (; x + 4 <= width; x += 4) {
    ++bins[row[x]];
    ++odd[row[x + 1]];
    ++bins[row[x + 2]];
    ++odd[row[x + 3]];
  }
  for (; x < width; ++x) ++(x & 1 ? odd : bins)[row[x]];
}

// A row of three-byte pixels into two sets of `channels` x 256 bins, red, green, blue.
template <bool Bgr>
void CountColour8(std::uint32_t* bins, std::uint32_t channels, const std::uint8_t* row, std::uint32_t width) {
  constexpr std::size_t first = Bgr ? 2 * 256 : 0, last = Bgr ? 0 : 2 * 256;
  std::uint32_t* const odd = bins + std::size_t{channels} * 256;
  std::uint32_t x = 0;
  for (; x + 2 <= width; x += 2, row += 6) {
    ++bins[first + row[0]];
    ++bins[256 + row[1]];
    ++bins[last + row[2]];
    ++odd[first + row[3]];
    ++odd[256 + row[4]];
    ++odd[last + row[5]];
  }
  if (x < width) {
    ++bins[first + row[0]];
    ++bins[256 + row[1]];
    ++bins[last + row[2]];
  }
}

}  // namespace

bool HistogramCount::Prepare(const CCamFrame& frame, ICamHistogram& histogram, bool clear) {
  if (!frame.data || frame.width == 0 || frame.height == 0) return false;
  if (frame.bytesPerSample != 1 && frame.bytesPerSample != 2) return false;
  if (frame.channels != 1 && frame.channels != 3) return false;
  if (frame.bufferSize != 0 && frame.bufferSize < FrameImageSize(frame)) return false;
  channels_ = histogram.GetChannelCount();
  bins_.assign(channels_, nullptr);
  counts_.assign(channels_, 0);
  for (std::uint32_t c = 0; c < channels_; ++c) {
    std::int32_t id = 0;
    if (!histogram.GetChannel(c, &bins_[c], &counts_[c], &id) || !bins_[c] || counts_[c] <= 0) return false;
    if (clear) std::fill(bins_[c], bins_[c] + counts_[c], 0u);
  }
  if (channels_ == 0) return false;
  frame_.data = frame.data;
  frame_.width = frame.width;
  frame_.height = frame.height;
  frame_.channels = frame.channels;
  frame_.layout = frame.layout;
  frame_.bytesPerSample = frame.bytesPerSample;
  frame_.lineStride = FrameStride(frame);
  const std::uint32_t bits = frame.significantBits ? frame.significantBits : 8u * frame.bytesPerSample;
  // The bin of every sample value, once per frame: the frame is then one look-up a sample, or
  // none where every value is its own bin.
  const std::size_t values = std::size_t{1} << (8 * frame.bytesPerSample);
  binOf_.assign(channels_, std::vector<std::uint32_t>(values));
  identity_ = true;
  for (std::uint32_t c = 0; c < channels_; ++c) {
    const std::uint64_t n = static_cast<std::uint64_t>(counts_[c]);
    for (std::size_t v = 0; v < values; ++v) {
      const std::uint64_t bin = (n >= (std::uint64_t{1} << bits)) ? v : (std::uint64_t{v} * n) >> bits;
      binOf_[c][v] = static_cast<std::uint32_t>(std::min<std::uint64_t>(bin, n - 1));
      identity_ = identity_ && binOf_[c][v] == v;
    }
  }
  const auto* raw = dynamic_cast<const CCamRawFrame*>(&frame);
  patternX_ = raw ? static_cast<std::uint32_t>(raw->rawPattern & 1) : 0;
  patternY_ = raw ? static_cast<std::uint32_t>((raw->rawPattern >> 1) & 1) : 0;
  return true;
}

void HistogramCount::StartBands(std::uint32_t bands) {
  // Each band counts into bins of its own, two sets of every channel side by side: neighbouring
  // samples of a channel count into different sets, so a run of one level does not wait on its
  // own increment.
  stride_ = static_cast<std::uint32_t>(*std::max_element(counts_.begin(), counts_.end()));
  local_.assign(bands, std::vector<std::uint32_t>(std::size_t{kSets} * channels_ * stride_, 0u));
}

void HistogramCount::CountRows(std::uint32_t band, std::uint32_t first, std::uint32_t last) {
  if (frame_.bytesPerSample == 1) {
    if (identity_) Rows<std::uint8_t, true>(band, first, last);
    else Rows<std::uint8_t, false>(band, first, last);
  } else {
    if (identity_) Rows<std::uint16_t, true>(band, first, last);
    else Rows<std::uint16_t, false>(band, first, last);
  }
}

template <typename Sample, bool Identity>
void HistogramCount::Rows(std::uint32_t band, std::uint32_t first, std::uint32_t last) {
  constexpr std::size_t kSample = sizeof(Sample);
  const std::uint32_t counted = std::min(channels_, 3u), width = frame_.width, stride = frame_.lineStride;
  const bool mosaic = frame_.channels == 1 && channels_ >= 3;
  const std::uint32_t* map[3] = {};
  for (std::uint32_t c = 0; c < counted; ++c) map[c] = binOf_[c].data();
  const auto bin = [](const std::uint32_t* m, std::uint32_t v) {
    if constexpr (Identity) return v;
    else return m[v];
  };
  std::uint32_t* const base = local_[band].data();
  if constexpr (Identity && sizeof(Sample) == 1) {
    // Eight-bit samples, each its own bin: the bins' places are constants of the loop.
    if (stride_ == 256 && !mosaic && (frame_.channels == 1 || (frame_.layout != LayoutPlanar && channels_ >= 3))) {
      for (std::uint32_t y = first; y < last; ++y) {
        const std::uint8_t* row = frame_.data + std::size_t{y} * frame_.lineStride;
        if (frame_.channels == 1) CountGray8(base, channels_, row, width);
        else if (frame_.layout == LayoutBGR) CountColour8<true>(base, channels_, row, width);
        else CountColour8<false>(base, channels_, row, width);
      }
      return;
    }
  }
  // h[o][c]: the set of channel c for the sample (or pixel) o places into a group of four.
  // Mosaic neighbours are of different channels already, so pairs share a set there.
  std::uint32_t* h[4][3] = {};
  for (std::uint32_t o = 0; o < 4; ++o) {
    const std::uint32_t set = mosaic ? (o >> 1) & 1 : o & 1;
    for (std::uint32_t c = 0; c < counted; ++c) h[o][c] = base + (std::size_t{set} * channels_ + c) * stride_;
  }
  const std::size_t planeBytes = std::size_t{stride} * frame_.height;
  for (std::uint32_t y = first; y < last; ++y) {
    const std::uint8_t* row = frame_.data + std::size_t{y} * stride;
    if (frame_.channels == 1) {
      if (!mosaic) {
        const std::uint32_t* m = map[0];
        std::uint32_t x = 0;
        for (; x + 4 <= width; x += 4) {
          const std::uint8_t* p = row + x * kSample;
          ++h[0][0][bin(m, SampleAt<Sample>(p))];
          ++h[1][0][bin(m, SampleAt<Sample>(p + kSample))];
          ++h[2][0][bin(m, SampleAt<Sample>(p + 2 * kSample))];
          ++h[3][0][bin(m, SampleAt<Sample>(p + 3 * kSample))];
        }
        for (; x < width; ++x) ++h[x & 3][0][bin(m, SampleAt<Sample>(row + x * kSample))];
        continue;
      }
      // An RGGB mosaic: red, green, blue by site.
      const bool oddRow = (y + patternY_) & 1;
      const std::uint32_t evenSite = oddRow ? 1 : 0, oddSite = oddRow ? 2 : 1;
      const std::uint32_t a = patternX_ ? oddSite : evenSite, b = patternX_ ? evenSite : oddSite;
      const std::uint32_t *ma = map[a], *mb = map[b];
      std::uint32_t x = 0;
      for (; x + 4 <= width; x += 4) {
        const std::uint8_t* p = row + x * kSample;
        ++h[0][a][bin(ma, SampleAt<Sample>(p))];
        ++h[1][b][bin(mb, SampleAt<Sample>(p + kSample))];
        ++h[2][a][bin(ma, SampleAt<Sample>(p + 2 * kSample))];
        ++h[3][b][bin(mb, SampleAt<Sample>(p + 3 * kSample))];
      }
      for (; x < width; ++x) {
        const std::uint32_t c = x & 1 ? b : a;
        ++h[x & 3][c][bin(map[c], SampleAt<Sample>(row + x * kSample))];
      }
      continue;
    }
    const bool planar = frame_.layout == LayoutPlanar;
    const std::size_t step = planar ? kSample : 3 * kSample;
    const std::size_t next = planar ? planeBytes : kSample;
    if (channels_ < 3) {
      const std::uint32_t* m = map[0];
      for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint8_t* p = row + x * step;
        ++h[x & 3][0][m[(SampleAt<Sample>(p) + 2 * SampleAt<Sample>(p + next) + SampleAt<Sample>(p + 2 * next)) / 4]];
      }
      continue;
    }
    // The channel each sample of a pixel counts into: red from the third of a BGR pixel.
    const std::uint32_t c0 = frame_.layout == LayoutBGR ? 2 : 0, c2 = 2 - c0;
    const std::uint32_t *m0 = map[c0], *m1 = map[1], *m2 = map[c2];
    const auto pixel = [&](std::uint32_t* const* set, const std::uint8_t* p) {
      ++set[c0][bin(m0, SampleAt<Sample>(p))];
      ++set[1][bin(m1, SampleAt<Sample>(p + next))];
      ++set[c2][bin(m2, SampleAt<Sample>(p + 2 * next))];
    };
    std::uint32_t x = 0;
    for (; x + 4 <= width; x += 4) {
      const std::uint8_t* p = row + x * step;
      pixel(h[0], p);
      pixel(h[1], p + step);
      pixel(h[2], p + 2 * step);
      pixel(h[3], p + 3 * step);
    }
    for (; x < width; ++x) pixel(h[x & 3], row + x * step);
  }
}

void HistogramCount::CountFrame() {
  constexpr std::uint32_t kBands = 8;
  const std::uint32_t bands = std::min<std::uint32_t>(kBands, frame_.height);
  StartBands(bands);
  RunBands(bands, [&](std::uint32_t band) {
    CountRows(band, static_cast<std::uint32_t>(std::uint64_t{frame_.height} * band / bands),
              static_cast<std::uint32_t>(std::uint64_t{frame_.height} * (band + 1) / bands));
  });
  Finish();
}

void HistogramCount::Finish() {
  for (std::uint32_t c = 0; c < channels_; ++c) {
    std::fill(bins_[c], bins_[c] + counts_[c], 0u);
    for (const auto& band : local_)
      for (std::uint32_t set = 0; set < kSets; ++set) {
        const std::uint32_t* part = band.data() + (std::size_t{set} * channels_ + c) * stride_;
        for (std::int32_t i = 0; i < counts_[c]; ++i) bins_[c][i] += part[i];
      }
  }
}

}  // namespace oprel

#include "qel_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "qel_parallel.h"

namespace qel {

bool supportedDepth(int depth) { return depth == 8 || depth == 10 || depth == 12 || depth == 14 || depth == 16; }

void RgbToYCbCr16(std::int16_t* samples, int width, int height) {
  parallelFor(height, [&](std::int64_t y) {
    std::int16_t* p = samples + y * width * 3;
    for (int x = 0; x < width; ++x, p += 3) {
      const double b = static_cast<std::uint16_t>(p[0]), g = static_cast<std::uint16_t>(p[1]),
                   r = static_cast<std::uint16_t>(p[2]);
      const double yy = 0.299 * r + 0.587 * g + 0.114 * b + 0.5;
      const double cb = 0.5 * b - 0.1687 * r - 0.3312 * g + 0.5;
      const double cr = 0.5 * r - 0.4187 * g - 0.0813 * b + 0.5;
      p[0] = static_cast<std::int16_t>(static_cast<std::int32_t>(yy));
      p[1] = static_cast<std::int16_t>(static_cast<std::int32_t>(cb));
      p[2] = static_cast<std::int16_t>(static_cast<std::int32_t>(cr));
    }
  });
}

void YCbCrToRgb16(std::int16_t* samples, int width, int height, int depth) {
  const double top = std::ldexp(1.0, depth) - 1;
  parallelFor(height, [&](std::int64_t y) {
    std::int16_t* p = samples + y * width * 3;
    for (int x = 0; x < width; ++x, p += 3) {
      const double yy = p[0], cb = p[1], cr = p[2];
      auto clampTrunc = [&](double v) {
        return static_cast<std::int16_t>(static_cast<std::int32_t>(std::clamp(std::trunc(v), 0.0, top)));
      };
      const std::int16_t r = clampTrunc(yy + 1.402 * cr);
      const std::int16_t g = clampTrunc(yy - 0.34414 * cb - 0.71414 * cr);
      const std::int16_t b = clampTrunc(yy + 1.772 * cb);
      p[0] = b;
      p[1] = g;
      p[2] = r;
    }
  });
}

bool ImageSource::describe(IQelImage* image) {
  work = std::make_unique<NrImageDesc>();
  work->width = static_cast<std::int32_t>(std::min<std::uint32_t>(image->GetWidth(), INT32_MAX));
  work->height = static_cast<std::int32_t>(std::min<std::uint32_t>(image->GetHeight(), INT32_MAX));
  work->channels = static_cast<std::int32_t>(image->GetChannelCount());
  work->planeFlag = 1;
  inputType = static_cast<std::uint8_t>(image->GetKind());
  inputDepth = static_cast<std::uint8_t>(image->GetBitDepth());
  // The algorithms read three samples a pixel.
  work->colorType = work->channels != 3 ? -1 : inputType == kKindBgr ? 0 : inputType == kKindYCbCr ? 1 : -1;
  work->bits = inputDepth == 8 ? 8 : 14;
  input = image->GetData();
  inputBytes = image->GetByteCount();
  return work->colorType != -1 && supportedDepth(inputDepth);
}

std::uint64_t ImageSource::inputBytesNeeded() const {
  const std::uint64_t samples = std::uint64_t(work->width) * work->height * work->channels;
  return inputDepth == 8 && work->colorType == 0 ? samples : samples * 2;
}

SeparateInput::SeparateInput(ImageSource& source) : source_(source), original_(source.input) {
  const std::uint64_t bytes = source.inputBytesNeeded();
  const auto in = reinterpret_cast<std::uintptr_t>(source.input);
  const auto out = reinterpret_cast<std::uintptr_t>(source.output);
  if (!source.input || !source.output || bytes == 0 || in >= out + source.outputBytes || out >= in + bytes) return;
  copy_.reset(new std::uint8_t[bytes]);
  std::memcpy(copy_.get(), source.input, bytes);
  source.input = copy_.get();
}

SeparateInput::~SeparateInput() { source_.input = original_; }

void ImageSource::load(std::int16_t* to, std::int64_t first, std::int64_t count) const {
  constexpr std::int64_t kChunk = 1 << 14;
  const bool bytes = work->bits == 8 && work->colorType == 0;
  const bool plain = work->bits == 8;
  const int shift = 14 - inputDepth;
  parallelFor((count + kChunk - 1) / kChunk, [&](std::int64_t chunk) {
    const std::int64_t begin = chunk * kChunk, end = std::min(count, begin + kChunk);
    if (bytes) {
      const auto* src = static_cast<const std::uint8_t*>(input) + first;
      for (std::int64_t i = begin; i < end; ++i) to[i] = src[i];
    } else if (plain) {
      const auto* src = static_cast<const std::int16_t*>(input) + first;
      std::copy(src + begin, src + end, to + begin);
    } else {
      const auto* src = static_cast<const std::uint16_t*>(input) + first;
      for (std::int64_t i = begin; i < end; ++i) {
        const std::uint32_t v = src[i];
        to[i] = static_cast<std::int16_t>(shift >= 0 ? v << shift : v >> -shift);
      }
    }
  });
}

void restoreDepth(std::int16_t* samples, std::int64_t count, int depth) {
  constexpr std::int64_t kChunk = 1 << 14;
  const int shift = 14 - depth;
  parallelFor((count + kChunk - 1) / kChunk, [&](std::int64_t chunk) {
    const std::int64_t begin = chunk * kChunk, end = std::min(count, begin + kChunk);
    for (std::int64_t i = begin; i < end; ++i)
      samples[i] = shift >= 0 ? static_cast<std::int16_t>(samples[i] >> shift)
                              : static_cast<std::int16_t>(static_cast<std::uint16_t>(samples[i]) << -shift);
  });
}

bool sameLayout(IQelImage* a, IQelImage* b) {
  return a->GetKind() == b->GetKind() && a->GetWidth() == b->GetWidth() && a->GetHeight() == b->GetHeight() &&
         a->GetChannelCount() == b->GetChannelCount() && a->GetByteCount() == b->GetByteCount();
}

}  // namespace qel

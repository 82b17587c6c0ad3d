#include "entry/colorformat.h"

#include <algorithm>
#include <optional>

#include "entry/sdkframe.h"

namespace {

int clampTo(int value, int low, int high) { return std::min(std::max(value, low), high); }

// Pixel pairs of a whole image; false when the image cannot be converted.
bool pairsOf(const void* in, const void* out, int32_t width, int32_t height, int64_t* pairs) {
  if (in == nullptr || out == nullptr || width <= 0 || height <= 0 || width % 2 != 0) return false;
  *pairs = static_cast<int64_t>(width) * height / 2;
  return true;
}

int signedByte(int v) { return static_cast<int>(static_cast<int8_t>(static_cast<uint8_t>(v))); }

}  // namespace

CColorFormat::CColorFormat() {
  for (int i = kSaturationLow; i <= kSaturationHigh; ++i)
    saturation_[i - kSaturationLow] = static_cast<unsigned char>(clampTo(i, 0, 255));
  for (int v = 0; v < 256; ++v) {
    red_[v] = (359 * signedByte(v)) >> 8;
    blue_[v] = (227 * signedByte(v)) >> 7;
  }
  for (int v = 0; v < 256; ++v)
    for (int u = 0; u < 256; ++u) green_[v * 256 + u] = (1463 * signedByte(v) + 705 * signedByte(u)) >> 11;
  SENCOR_COVER();
}

CColorFormat::~CColorFormat() = default;

void CColorFormat::RGB32ToYUV422Mean(const unsigned char* rgb32, int32_t width, int32_t height,
                                     unsigned char* yuv) const {
  int64_t pairs;
  if (!pairsOf(rgb32, yuv, width, height, &pairs)) return;
  for (int64_t i = 0; i < pairs; ++i, rgb32 += 8, yuv += 4) {
    const int y0 = (rgb32[0] + rgb32[1] + rgb32[2]) / 3;
    const int y1 = (rgb32[4] + rgb32[5] + rgb32[6]) / 3;
    const int m = (y0 + y1) >> 1;
    yuv[0] = static_cast<unsigned char>(y0);
    yuv[1] = static_cast<unsigned char>(clampTo(((rgb32[0] + rgb32[4]) >> 1) - m + 128, 0, 255));
    yuv[2] = static_cast<unsigned char>(y1);
    yuv[3] = static_cast<unsigned char>(clampTo(((rgb32[2] + rgb32[6]) >> 1) - m + 128, 0, 255));
  }
}

void CColorFormat::RGB32ToYUV422Simple(const unsigned char* rgb32, int32_t width, int32_t height,
                                       unsigned char* yuv) const {
  int64_t pairs;
  if (!pairsOf(rgb32, yuv, width, height, &pairs)) return;
  for (int64_t i = 0; i < pairs; ++i, rgb32 += 8, yuv += 4) {
    const int y0 = (rgb32[0] + rgb32[1] + rgb32[2]) / 3;
    const int y1 = (rgb32[4] + rgb32[5] + rgb32[6]) / 3;
    yuv[0] = static_cast<unsigned char>(y0);
    yuv[1] = static_cast<unsigned char>(clampTo(rgb32[0] - y0 + 128, 0, 255));
    yuv[2] = static_cast<unsigned char>(y1);
    yuv[3] = static_cast<unsigned char>(clampTo(rgb32[2] - y0 + 128, 0, 255));
  }
}

void CColorFormat::RGB32ToYUV422Signed(const unsigned char* rgb32, int32_t width, int32_t height,
                                       unsigned char* yuv) const {
  int64_t pairs;
  if (!pairsOf(rgb32, yuv, width, height, &pairs)) return;
  for (int64_t i = 0; i < pairs; ++i, rgb32 += 8, yuv += 4) {
    const int y0 = (29 * rgb32[0] + 150 * rgb32[1] + 77 * rgb32[2]) >> 8;
    const int y1 = (29 * rgb32[4] + 150 * rgb32[5] + 77 * rgb32[6]) >> 8;
    const int m = (y0 + y1) >> 1;
    const int bm = (rgb32[0] + rgb32[4]) >> 1;
    const int rm = (rgb32[2] + rgb32[6]) >> 1;
    yuv[0] = static_cast<unsigned char>(y0);
    yuv[1] = static_cast<unsigned char>(static_cast<int8_t>(clampTo((9 * (bm - m)) >> 4, -128, 127)));
    yuv[2] = static_cast<unsigned char>(y1);
    yuv[3] = static_cast<unsigned char>(static_cast<int8_t>(clampTo((91 * (rm - m)) >> 7, -128, 127)));
  }
}

void CColorFormat::YUV422ToRGB32(const unsigned char* yuv, int32_t width, int32_t height,
                                 unsigned char* rgb32) const {
  std::optional<CProfilerA> profile;
  if (g_OutputLog == 1) profile.emplace(__FILE__, __LINE__);
  int64_t pairs;
  if (!pairsOf(yuv, rgb32, width, height, &pairs)) return;
  for (int64_t i = 0; i < pairs; ++i, yuv += 4, rgb32 += 8) {
    const int u = yuv[1], v = yuv[3];
    for (int p = 0; p < 2; ++p) {
      const int y = yuv[p * 2];
      unsigned char* out = rgb32 + p * 4;
      out[0] = static_cast<unsigned char>(clampTo(y + u - 128, 0, 255));
      out[1] = static_cast<unsigned char>(clampTo(y - u - v + 256, 0, 255));
      out[2] = static_cast<unsigned char>(clampTo(y + v - 128, 0, 255));
    }
  }
}

void CColorFormat::YUV422ToRGB32Float(const unsigned char* yuv, int32_t width, int32_t height,
                                      unsigned char* rgb32) const {
  std::optional<CProfilerA> profile;
  if (g_OutputLog == 1) profile.emplace(__FILE__, __LINE__);
  int64_t pairs;
  if (!pairsOf(yuv, rgb32, width, height, &pairs)) return;
  const auto toByte = [](double value) { return static_cast<unsigned char>(std::clamp(value, 0.0, 255.0)); };
  for (int64_t i = 0; i < pairs; ++i, yuv += 4, rgb32 += 8) {
    const double u = yuv[1] - 128.0, v = yuv[3] - 128.0;
    for (int p = 0; p < 2; ++p) {
      const double y = yuv[p * 2];
      unsigned char* out = rgb32 + p * 4;
      out[0] = toByte(y + 1.7734375 * u);
      out[1] = toByte(y - 0.34423828125 * u - 0.71435546875 * v);
      out[2] = toByte(y + 1.40234375 * v);
    }
  }
}

void CColorFormat::YUV422SignedToRGB32InPlace(unsigned char* buffer, int32_t width, int32_t height) const {
  if (buffer == nullptr || width <= 0 || height <= 0) return;
  const int64_t pixels = static_cast<int64_t>(width) * height;
  if (pixels % 4 != 0) return;
  // From the end towards the start: a step's output (16 bytes at 16k) only
  // covers input that later steps have already read, and each step reads its
  // 8 input bytes before writing.
  for (int64_t step = pixels / 4 - 1; step >= 0; --step) {
    unsigned char in[8];
    std::copy_n(buffer + step * 8, 8, in);
    unsigned char* out = buffer + step * 16;
    for (int group = 0; group < 2; ++group) {
      const unsigned char* g = in + group * 4;
      const int r = red_[g[3]], b = blue_[g[1]], gr = green_[g[3] * 256 + g[1]];
      for (int p = 0; p < 2; ++p) {
        const int y = g[p * 2];
        unsigned char* px = out + (group * 2 + p) * 4;
        px[0] = Saturate(y + b);
        px[1] = Saturate(y - gr);
        px[2] = Saturate(y + r);
      }
    }
  }
  SENCOR_COVER();
}

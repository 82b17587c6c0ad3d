#include "picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace qzsim {
namespace {

using Bgr = std::array<uint8_t, 3>;

// Colour bars at 75 %: white, yellow, cyan, green, magenta, red, blue, black.
constexpr Bgr kBars[8] = {{180, 180, 180}, {0, 180, 180}, {180, 180, 0}, {0, 180, 0},
                          {180, 0, 180},   {0, 0, 180},   {180, 0, 0},   {16, 16, 16}};
constexpr Bgr kBox = {230, 230, 230};
constexpr uint8_t kCheckerHigh = 200, kCheckerLow = 40;

// Scene value -> delivered value, one table a channel (B, G, R).
struct Response {
  std::array<std::array<uint8_t, 256>, 3> lut;
};

Response responseOf(const Settings& s, int32_t binning) {
  // One unit of exposure is 1/60 s at ISO 100; automatic exposure holds that level.
  double level = s.expMode == 0 ? exposureSeconds(s) * 60.0 * std::max(s.iso, 1) / 100.0
                                : std::pow(2.0, s.aeAdjustment / 3.0);
  // Binning adds the charge of the binned pixels.
  level *= binning <= 0 ? 1.0 : (binning == 1 ? 2.0 : 4.0);
  const bool manualWb = s.wbMode == 2;
  const double gains[3] = {manualWb ? s.gainB : 1.0, manualWb ? s.gainG : 1.0, manualWb ? s.gainR : 1.0};
  Response r{};
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 256; ++v) r.lut[c][v] = static_cast<uint8_t>(std::clamp(std::lround(v * level * gains[c]), 0L, 255L));
  return r;
}

Bgr respond(const Response& r, const Bgr& v) { return {r.lut[0][v[0]], r.lut[1][v[1]], r.lut[2][v[2]]}; }

// Writes one pixel of delivered values at column x of image row y.
void encode(const PixelFormat& f, const Bgr& v, int32_t x, int32_t y, uint8_t* out) {
  if (f.raw) {
    // RGGB mosaic, 10 significant bits.
    const int channel = (y & 1) == 0 ? ((x & 1) == 0 ? 2 : 1) : ((x & 1) == 0 ? 1 : 0);
    const uint16_t sample = static_cast<uint16_t>(v[channel] << 2);
    std::memcpy(out, &sample, 2);
    return;
  }
  if (f.mono) {
    const uint8_t luma = static_cast<uint8_t>((29 * v[0] + 150 * v[1] + 77 * v[2]) >> 8);
    if (f.bytes == 1) {
      out[0] = luma;
    } else {
      const uint16_t sample = static_cast<uint16_t>(luma << 2);
      std::memcpy(out, &sample, 2);
    }
    return;
  }
  if (f.bytes == 1) {
    out[0] = v[0];
    out[1] = v[1];
    out[2] = v[2];
    return;
  }
  for (int c = 0; c < 3; ++c) {
    const uint16_t sample = static_cast<uint16_t>(v[c] << 2);
    std::memcpy(out + 2 * c, &sample, 2);
  }
}

}  // namespace

bool isMonoFormat(int32_t formatCode) {
  return formatCode == 1 || formatCode == 5 || formatCode == 8 || (formatCode >= 12 && formatCode <= 15);
}

Rect frameArea(const FrameJob& job) {
  Rect r = job.roi;
  r.left = std::clamp(r.left, 0, job.imageWidth - 1);
  r.top = std::clamp(r.top, 0, job.imageHeight - 1);
  r.right = std::clamp(r.right, r.left, job.imageWidth - 1);
  r.bottom = std::clamp(r.bottom, r.top, job.imageHeight - 1);
  return r;
}

std::size_t frameBytes(const FrameJob& job, const PixelFormat& format) {
  const Rect a = frameArea(job);
  return static_cast<std::size_t>(a.right - a.left + 1) * static_cast<std::size_t>(a.bottom - a.top + 1) *
         static_cast<std::size_t>(format.pixelBytes());
}

double exposureSeconds(const Settings& s) {
  if (s.expMode == 0) {
    if (s.shutter.denominator == 0) return 0.0;
    return static_cast<double>(s.shutter.numerator) / s.shutter.denominator;
  }
  // Automatic exposure: 1/60 s at ISO 100, scaled by the adjustment and the ISO.
  return std::pow(2.0, s.aeAdjustment / 3.0) / 60.0 * 100.0 / std::max(s.iso, 1);
}

void renderPicture(const Settings& s, const FrameJob& job, const PixelFormat& f, uint32_t frame, uint8_t* out) {
  const int32_t w = job.imageWidth, h = job.imageHeight;
  const Rect a = frameArea(job);
  const int32_t outWidth = a.right - a.left + 1;
  const std::size_t pixelBytes = static_cast<std::size_t>(f.pixelBytes());
  const std::size_t rowBytes = static_cast<std::size_t>(outWidth) * pixelBytes;
  const Response response = responseOf(s, job.binning);

  // Three kinds of rows, each held for the whole image width per row parity
  // (the Bayer mosaic and the checkerboard alternate): bars, lower band, box.
  const int32_t barsEnd = 2 * h / 3;
  const int32_t box = std::max(h / 8, 2);
  const int32_t boxTop = std::max(barsEnd / 2 - box / 2, 0);
  // The box bounces across, the bars scroll by 4 pixels a frame.
  const int32_t travel = std::max(w - box, 1);
  const int32_t step = static_cast<int32_t>((static_cast<uint64_t>(frame) * 8) % (2 * static_cast<uint64_t>(travel)));
  const int32_t boxLeft = step < travel ? step : 2 * travel - step;
  const int32_t shift = static_cast<int32_t>((static_cast<uint64_t>(frame) * 4) % static_cast<uint64_t>(w));

  std::vector<uint8_t> bars[2], lower[2];
  for (int p = 0; p < 2; ++p) {
    bars[p].resize(static_cast<std::size_t>(w) * pixelBytes);
    lower[p].resize(static_cast<std::size_t>(w) * pixelBytes);
    const int32_t y = p;
    for (int32_t x = 0; x < w; ++x) {
      const Bgr bar = kBars[std::min<int64_t>(static_cast<int64_t>(x) * 8 / w, 7)];
      encode(f, respond(response, bar), x, y, bars[p].data() + x * pixelBytes);
      uint8_t grey;
      if (x < w / 2)
        grey = static_cast<uint8_t>(static_cast<int64_t>(x) * 255 / std::max(w / 2 - 1, 1));
      else if (job.binning > 0)
        grey = (kCheckerHigh + kCheckerLow) / 2;  // binning averages the fine checkerboard away
      else
        grey = ((x + y) & 1) ? kCheckerHigh : kCheckerLow;
      encode(f, respond(response, Bgr{grey, grey, grey}), x, y, lower[p].data() + x * pixelBytes);
    }
  }
  std::array<std::array<uint8_t, 8>, 4> boxPixel{};  // by row parity and column parity
  for (int p = 0; p < 4; ++p) encode(f, respond(response, kBox), p & 1, p >> 1, boxPixel[p].data());

  for (int32_t y = a.top; y <= a.bottom; ++y) {
    uint8_t* row = out + static_cast<std::size_t>(y - a.top) * rowBytes;
    const int p = y & 1;
    if (y < barsEnd) {
      // Column x of the frame shows bar column (x + shift) mod w: two runs.
      const int32_t first = (a.left + shift) % w;
      const int32_t firstRun = std::min(outWidth, w - first);
      std::memcpy(row, bars[p].data() + static_cast<std::size_t>(first) * pixelBytes,
                  static_cast<std::size_t>(firstRun) * pixelBytes);
      if (firstRun < outWidth)
        std::memcpy(row + static_cast<std::size_t>(firstRun) * pixelBytes, bars[p].data(),
                    static_cast<std::size_t>(outWidth - firstRun) * pixelBytes);
      if (y >= boxTop && y < boxTop + box) {
        const int32_t from = std::max(boxLeft, a.left), to = std::min(boxLeft + box - 1, a.right);
        for (int32_t x = from; x <= to; ++x)
          std::memcpy(row + static_cast<std::size_t>(x - a.left) * pixelBytes, boxPixel[(p << 1) | (x & 1)].data(),
                      pixelBytes);
      }
    } else {
      std::memcpy(row, lower[p].data() + static_cast<std::size_t>(a.left) * pixelBytes, rowBytes);
    }
  }
}

}  // namespace qzsim

// Strip stage: per-pixel gain from the level planes, applied in Y, Cb, Cr.
#include <algorithm>
#include <new>

#include "drcorrection.h"
#include "qel_parallel.h"

namespace qel::qintar {
namespace {

// Division by 1024 to the nearest integer, halves away from zero.
std::int32_t rnd(std::int64_t v) {
  return v >= 0 ? static_cast<std::int32_t>(((v >> 9) + 1) >> 1) : -static_cast<std::int32_t>((((-v) >> 9) + 1) >> 1);
}

template <class Buffer>
bool allocate(Buffer& b, std::uint64_t count, LogList* list, const wchar_t* text) {
  try {
    return b.allocate(count) == S_OK;
  } catch (const std::bad_alloc&) {
    AppendLogLine(list, kLogError, text);
    return false;
  }
}

bool makeGainMap(CCrdcVeltDRCorrection& e, const std::int16_t* strip, const OrvaneParam& p, std::int32_t* gain,
                 const PathScale& path) {
  const std::int64_t pixels = std::int64_t(p.width) * e.stripRows;
  LongBuffer maxImg, fImg, out;
  bool ok = allocate(maxImg, pixels, e.messages, L"Error when create new memory for pnMaxImg");
  if (ok) {
    parallelFor(pixels, [&](std::int64_t i) {
      const std::int16_t* px = strip + i * 3;
      maxImg.data()[i] = std::max({std::int32_t(px[0]), std::int32_t(px[1]), std::int32_t(px[2])});
    });
    ok = allocate(fImg, pixels, e.messages, L"Error when create new memory for pnFImg");
  }
  if (ok) {
    parallelFor(pixels, [&](std::int64_t i) {
      std::int32_t v = asymmetryCurve(maxImg.data()[i], p, path);
      if (p.AsymMode == 1) v = toneCurve(v, e, path);
      fImg.data()[i] = v;
    });
    ok = allocate(out, pixels, e.messages, L"Error when create new memory for pnOut");
  }
  if (ok) {
    const int planeCount = e.planeCount(p);
    ok = MakeOutExt(e, e.planes, fImg.data(), p, planeCount, out.data(), path);
    if (!ok)
      AppendLogLine(e.messages, kLogError,
                    path.bits == 8 ? (planeCount == 8 ? L"Error when run MakeOutExt_mod8bit function(pnLPF)"
                                                      : L"Error when run MakeOutExt_mod8bit function(pnLPF2)")
                                   : (planeCount == 8 ? L"Error when run MakeOutExt_mod14bit function(pnLPF)"
                                                      : L"Error when run MakeOutExt_mod14bit function(pnLPF2)"));
  }
  if (ok) {
    fImg.reset();
    MakeAmp(maxImg.data(), out.data(), p, gain, pixels, path);
  }
  if (!ok || e.stripNumber == e.stripCount) e.releasePlanes();
  return ok;
}

bool processStrip(CCrdcVeltDRCorrection& e, std::int16_t* strip, const OrvaneParam& p, int count, int number,
                  int rows, const PathScale& path) {
  e.stripCount = count;
  e.stripNumber = number;
  e.stripRows = rows;
  if (p.ExecSwitch == 0) return true;
  if (!e.planes) return AppendLogLine(e.messages, kLogError, L"Input image is NULL"), false;
  const std::int64_t pixels = std::int64_t(p.width) * rows;
  LongBuffer gain;
  if (!allocate(gain, pixels, e.messages, L"Can't allocate memory for pnGainMap")) return e.releasePlanes(), false;
  if (!makeGainMap(e, strip, p, gain.data(), path)) {
    AppendLogLine(e.messages, kLogError,
                  path.bits == 8 ? L"Error TamselThumScaleLpfMix8bit" : L"Error TamselThumScaleLpfMix14bit");
    return false;
  }
  WorkBuffer yc;
  if (!allocate(yc, pixels * 3, e.messages, L"Can't allocate memory for pnYcImg")) return false;

  const std::int32_t top = (1 << path.bits) - 1, offset = 1 << (path.bits - 1);
  const std::int32_t* m = p.Rgb2YCbCr;
  parallelFor(pixels, [&](std::int64_t i) {
    const std::int64_t b = strip[i * 3], g = strip[i * 3 + 1], r = strip[i * 3 + 2];
    const std::int32_t y = rnd(m[0] * r + m[1] * g + m[2] * b);
    const std::int32_t cb = rnd(m[3] * r + m[4] * g + m[5] * b);
    const std::int32_t cr = rnd(m[6] * r + m[7] * g + m[8] * b);
    yc.data()[i * 3] = static_cast<std::int16_t>(std::clamp(y, 0, top));
    yc.data()[i * 3 + 1] = static_cast<std::int16_t>(std::clamp(cb + offset, 0, top));
    yc.data()[i * 3 + 2] = static_cast<std::int16_t>(std::clamp(cr + offset, 0, top));
  });

  const std::int64_t s = p.Saturation;
  const bool eight = path.bits == 8;
  const int shift = eight ? 8 : 10;
  const std::int64_t unit = eight ? 4 : 16, gainMax = eight ? 32767 : 16383;
  parallelFor(pixels, [&](std::int64_t i) {
    const std::int64_t g = gain.data()[i];
    std::int16_t* px = yc.data() + i * 3;
    px[0] = static_cast<std::int16_t>(std::min<std::int64_t>((px[0] * g + (1 << (shift - 1))) >> shift, top));
    const std::int64_t c = std::clamp(((s * g + 32) >> 6) + (64 - s) * unit, std::int64_t{0}, gainMax);
    for (int k = 1; k < 3; ++k) {
      const std::int64_t v = (c * (px[k] - offset) + (1 << (shift - 1))) >> shift;
      px[k] = static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -offset, offset - 1) + offset);
    }
  });
  gain.reset();

  const std::int32_t* n = p.YCbCr2Rgb;
  for (std::int64_t i = 0; i < pixels; ++i) {
    const std::int64_t y = yc.data()[i * 3], u = yc.data()[i * 3 + 1] - offset, v = yc.data()[i * 3 + 2] - offset;
    strip[i * 3 + 2] = static_cast<std::int16_t>(std::clamp(rnd(n[0] * y + n[1] * u + n[2] * v), 0, top));
    strip[i * 3 + 1] = static_cast<std::int16_t>(std::clamp(rnd(n[3] * y + n[4] * u + n[5] * v), 0, top));
    strip[i * 3] = static_cast<std::int16_t>(std::clamp(rnd(n[6] * y + n[7] * u + n[8] * v), 0, top));
  }
  return true;
}

}  // namespace

bool MakeOutExt(CCrdcVeltDRCorrection& e, const std::int32_t* planes, const std::int32_t* fImg,
                const OrvaneParam& p, int planeCount, std::int32_t* out, const PathScale& path) {
  if (!planes) return false;
  LongBuffer cumulative;
  try {
    if (cumulative.allocate(std::uint64_t(planeCount) * kCells) != S_OK) return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::int32_t* cum = cumulative.data();
  parallelFor(planeCount, [&](std::int64_t k) { std::copy_n(planes + k * kCells, kCells, cum + k * kCells); });
  parallelFor(kCells, [&](std::int64_t c) {
    for (int k = 1; k < planeCount; ++k) cum[k * kCells + c] += cum[(k - 1) * kCells + c];
  });

  const int w = p.width, f = path.stepBits;
  const std::int64_t fracMask = (std::int64_t(1) << f) - 1, half = std::int64_t(1) << (f - 1);
  const bool eight = path.bits == 8;
  const std::int64_t outMax = eight ? 4095 : 262143;
  const int first = e.stripNumber == e.stripCount ? p.height - e.stripRows : e.stripRows * (e.stripNumber - 1);
  const int levelShift = eight ? 9 : 14;
  const std::int32_t levelMask = (1 << levelShift) - 1;

  parallelFor(e.stripRows, [&](std::int64_t row) {
    const std::int64_t yy = std::int64_t(first + row) * e.yStep;
    const int ty = static_cast<int>(yy >> f);
    const std::int64_t fy = yy & fracMask;
    const int topRow = std::min(ty, kThumbH - 1), bottomRow = std::min(ty + 1, kThumbH - 1);
    for (int x = 0; x < w; ++x) {
      const std::int64_t xx = std::int64_t(x) * e.xStep;
      const int tx = static_cast<int>(xx >> f);
      const std::int64_t fx = xx & fracMask;
      const int left = std::min(tx, kThumbW - 1), right = std::min(tx + 1, kThumbW - 1);
      std::int32_t t = std::max(fImg[row * w + x], 0);
      if (p.BlendMode == 0) t >>= 1;
      const int plane = std::min(t >> levelShift, planeCount - 1);  // levels past the planes read the top one
      const std::int64_t frac = t & levelMask;
      auto corner = [&](int cy, int cx) -> std::int64_t {
        const std::int32_t* c = cum + cy * kThumbW + cx;
        const std::int64_t cp = c[plane * kCells];
        std::int64_t v;
        if (eight) {
          v = plane >= 1 ? c[(plane - 1) * kCells] + ((frac * (cp - c[(plane - 1) * kCells]) + 256) >> 9)
                         : (frac * cp + 256) >> 9;
        } else {
          v = plane >= 1 ? ((128 + frac * (cp - c[(plane - 1) * kCells])) >> 8) +
                               (std::int64_t(c[(plane - 1) * kCells]) << 6)
                         : (128 + frac * cp) >> 8;
        }
        return std::min(v, outMax);
      };
      const std::int64_t tl = corner(topRow, left), tr = corner(topRow, right);
      const std::int64_t bl = corner(bottomRow, left), br = corner(bottomRow, right);
      const std::int64_t a = tl + (((tr - tl) * fx + half) >> f);
      const std::int64_t c = bl + (((br - bl) * fx + half) >> f);
      out[row * w + x] = static_cast<std::int32_t>(std::min(a + (((c - a) * fy + half) >> f), outMax));
    }
  });
  return true;
}

void MakeAmp(const std::int32_t* maxImg, const std::int32_t* out, const OrvaneParam& p, std::int32_t* gain,
             std::int64_t pixels, const PathScale& path) {
  const bool eight = path.bits == 8;
  const std::int64_t s = p.Strength;
  const std::int64_t base = (64 - s) * (eight ? 4 : 16);
  const std::int64_t limit = eight ? 32767 : 16383;
  const int outShift = eight ? 4 : 6;
  parallelFor(pixels, [&](std::int64_t i) {
    const std::int32_t m = maxImg[i];
    std::int64_t g = base;
    if (m > 0) {
      int n = 0;
      const std::uint64_t r = reciprocal(m, &n);
      const std::uint64_t o = static_cast<std::uint64_t>(std::max(out[i], 0)) << outShift;
      const auto h = static_cast<std::int64_t>(std::min<std::uint64_t>((r * o) >> (38 - n), limit));
      g = base + ((s * h + 32) >> 6);
    }
    gain[i] = static_cast<std::int32_t>(std::clamp<std::int64_t>(g, 0, limit));
  });
}

bool ProcessStrip8bit(CCrdcVeltDRCorrection& e, std::int16_t* strip, const OrvaneParam& p, int count, int number,
                      int rows) {
  return processStrip(e, strip, p, count, number, rows, kPath8);
}

bool ProcessStrip14bit(CCrdcVeltDRCorrection& e, std::int16_t* strip, const OrvaneParam& p, int count, int number,
                       int rows) {
  return processStrip(e, strip, p, count, number, rows, kPath14);
}

}  // namespace qel::qintar

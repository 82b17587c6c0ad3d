// Whole-image stage: thumbnail, adaptive tone curve and the level planes.
#include "drcorrection.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

#include "qel_parallel.h"

namespace qel::qintar {
namespace {

// Entry i = 2^32 / (8192 + 64 i), to the nearest integer.
const std::uint32_t* reciprocalTable() {
  static const auto table = [] {
    static std::uint32_t t[129];
    for (int i = 0; i <= 128; ++i)
      t[i] = static_cast<std::uint32_t>(std::llround(4294967296.0 / (8192.0 + 64.0 * i)));
    return t;
  }();
  return table;
}

// R(w) = about 2^19 / w.
std::int32_t slopeOf(std::int32_t width) {
  int n = 0;
  const std::uint64_t r = reciprocal(width, &n);
  return static_cast<std::int32_t>((r << 19) >> (38 - n));
}

// Knee from the counts of its two levels, by the ratio of the upper one.
std::int32_t knee(std::int64_t lower, std::int64_t upper, const std::int32_t (&choices)[6], std::int32_t none) {
  if (upper == 0) return none;
  if (upper >= 10 * lower) return choices[0];
  if (upper >= 5 * lower) return choices[1];
  if (3 * upper >= 10 * lower) return choices[2];
  if (2 * upper >= 5 * lower) return choices[3];
  if (upper >= 2 * lower) return choices[4];
  return choices[5];
}

bool allocate(LongBuffer& b, std::uint64_t count, LogList* list, const wchar_t* text) {
  try {
    return b.allocate(count) == S_OK;
  } catch (const std::bad_alloc&) {
    AppendLogLine(list, kLogError, text);
    return false;
  }
}

template <class Sample>
bool thumbScaleLpfMix(CCrdcVeltDRCorrection& e, const Sample* samples, const OrvaneParam& p, const PathScale& path) {
  const int w = p.width, h = p.height, f = path.stepBits;
  LongBuffer maxThum;
  if (!allocate(maxThum, kCells, e.messages, L"Error when create new memory for pnMaxThum")) return false;
  e.xStep = static_cast<std::int32_t>(79.0 / (w - 2) * std::ldexp(1.0, f) + 0.5);
  e.yStep = static_cast<std::int32_t>(59.0 / (h - 2) * std::ldexp(1.0, f) + 0.5);

  std::int32_t lastRow = -1;
  for (int j = 0; j < h; ++j) {
    const std::int32_t ty = static_cast<std::int32_t>((std::int64_t(j) * e.yStep + (e.yStep >> 1)) >> f);
    if (ty == lastRow || ty >= kThumbH) continue;
    lastRow = ty;
    std::int32_t lastCol = -1;
    for (int c = 0; c < w; ++c) {
      const std::int32_t tx = static_cast<std::int32_t>((std::int64_t(c) * e.xStep + (e.xStep >> 1)) >> f);
      if (tx == lastCol || tx >= kThumbW) continue;
      lastCol = tx;
      const Sample* px = samples + (std::int64_t(j) * w + c) * 3;
      maxThum.data()[ty * kThumbW + tx] = std::max({std::int32_t(px[0]), std::int32_t(px[1]), std::int32_t(px[2])});
    }
  }
  if (p.AsymMode == 1) AdaptToneCurve(e, maxThum.data(), p, path);

  LongBuffer fThum;
  if (!allocate(fThum, kCells, e.messages, L"Error when create new memory for pnFThum")) return false;
  parallelFor(kCells, [&](std::int64_t i) {
    std::int32_t v = asymmetryCurve(maxThum.data()[i], p, path);
    if (p.AsymMode == 1) v = toneCurve(v, e, path);
    fThum.data()[i] = v;
  });
  maxThum.reset();

  if (!allocate(e.pnLPF, 8 * kCells, e.messages, L"Error when create new memory for pnLPF")) return false;
  if (!LpfProcFilter(e, fThum.data(), p, e.pnLPF.data(), path)) {
    AppendLogLine(e.messages, kLogError,
                  path.bits == 8 ? L"Error when run LpfProcFilter8bit function"
                                 : L"Error when run LpfProcFilter14bit function");
    e.releasePlanes();
    return false;
  }
  fThum.reset();
  NoiseSuppression(e.pnLPF.data(), p);

  if (p.BlendMode == 1) {
    if (!allocate(e.pnLPF2, 16 * kCells, e.messages, L"Error when create new memory for pnLPF2")) {
      e.releasePlanes();
      return false;
    }
    WidenPlanes(e.pnLPF.data(), e.pnLPF2.data());
    e.pnLPF.reset();
    e.planes = e.pnLPF2.data();
  } else {
    e.planes = e.pnLPF.data();
  }
  return true;
}

template <class Sample>
bool prepare(CCrdcVeltDRCorrection& e, const Sample* samples, const OrvaneParam& p, const PathScale& path) {
  const bool valid = path.bits == 8 ? CheckOrvaneParam8bit(p, e.messages) : CheckOrvaneParam14bit(p, e.messages);
  if (!valid) return false;
  if (!samples) return AppendLogLine(e.messages, kLogError, L"Input image is NULL"), false;
  if (p.ExecSwitch == 0) return true;
  if (!thumbScaleLpfMix(e, samples, p, path)) {
    AppendLogLine(e.messages, kLogError,
                  path.bits == 8 ? L"Error TamselThumScaleLpfMix8bit" : L"Error TamselThumScaleLpfMix14bit");
    return false;
  }
  return true;
}

}  // namespace

CCrdcVeltDRCorrection::CCrdcVeltDRCorrection(LogList* list) : messages(list) {
  for (int k = 0; k < 8; ++k) {
    knees[k] = 1024 * (k + 1);
    slopes[k] = 512;
  }
}

CCrdcVeltDRCorrection::~CCrdcVeltDRCorrection() = default;

std::uint64_t reciprocal(std::int32_t w, int* shift) {
  w = std::clamp(w, 1, 16383);  // the table covers 8192 .. 16384
  int n = 0;
  std::int64_t m = w;
  while (w < (8192 >> n)) {
    m *= 2;
    ++n;
  }
  const std::uint32_t* t = reciprocalTable();
  const auto i = static_cast<int>((m - 8192) >> 6);
  const auto f = static_cast<std::uint64_t>(m & 63);
  *shift = n;
  return std::uint64_t(t[i]) * (64 - f) + std::uint64_t(t[i + 1]) * f;
}

std::int32_t asymmetryCurve(std::int32_t value, const OrvaneParam& p, const PathScale& path) {
  const std::int64_t x = static_cast<std::uint16_t>(value);
  int s = kSegments - 1;
  for (int k = 1; k < kSegments; ++k)
    if (p.AsymmetryIn[k] > x) {
      s = k - 1;
      break;
    }
  // 64-bit products: values the check lets through stay exact.
  std::int64_t y = ((x - p.AsymmetryIn[s]) * p.AsymmetrySlp[s] + (std::int64_t(1) << (path.asymShift - 1))) >>
                   path.asymShift;
  y = std::min<std::int64_t>(y, path.asymMax) + p.AsymmetryOut[s];
  return static_cast<std::int32_t>(std::min<std::int64_t>(y, path.asymMax));
}

std::int32_t toneCurve(std::int32_t value, const CCrdcVeltDRCorrection& e, const PathScale& path) {
  const std::int64_t x = value;
  const std::int64_t top = path.toneRange - 1;
  auto segment = [&](std::int64_t from, std::int32_t slope) {
    return std::clamp(((x - from) * slope + 256) >> 9, std::int64_t{0}, top);
  };
  if (x < std::int64_t(e.knees[0]) * path.kneeScale)
    return static_cast<std::int32_t>(std::clamp((x * e.slopes[0] + 256) >> 9, std::int64_t{0}, top));
  for (int s = 1; s <= 6; ++s)
    if (x < std::int64_t(e.knees[s]) * path.kneeScale)
      return static_cast<std::int32_t>(s * path.toneRange +
                                       segment(std::int64_t(e.knees[s - 1]) * path.kneeScale, e.slopes[s]));
  return static_cast<std::int32_t>(7 * path.toneRange + segment(std::int64_t(e.knees[6]) * path.kneeScale, e.slopes[7]));
}

void AdaptToneCurve(CCrdcVeltDRCorrection& e, const std::int32_t* thumbnail, const OrvaneParam& p,
                    const PathScale& path) {
  std::atomic<std::int64_t> h[8] = {};
  parallelFor(kCells, [&](std::int64_t i) {
    const std::int32_t v = asymmetryCurve(thumbnail[i], p, path);
    h[std::clamp(v >> path.levelShift, 0, 7)].fetch_add(1, std::memory_order_relaxed);
  });
  e.knees[6] = knee(h[6], h[7], {6912, 6944, 7008, 7072, 7136, 7168}, 7168);
  e.knees[5] = knee(h[5], h[6], {6016, 6032, 6064, 6096, 6128, 6144}, 6144);
  e.knees[4] = knee(h[4], h[5], {5056, 5064, 5080, 5096, 5112, 5120}, 5120);
  e.slopes[7] = slopeOf(8192 - e.knees[6]);
  e.slopes[6] = slopeOf(e.knees[6] - e.knees[5]);
  e.slopes[5] = slopeOf(e.knees[5] - e.knees[4]);
  e.slopes[4] = slopeOf(e.knees[4] - 4096);
}

bool LpfProcFilter(CCrdcVeltDRCorrection& e, const std::int32_t* fThum, const OrvaneParam& p,
                   std::int32_t* planes, const PathScale& path) {
  constexpr int kBw = 112, kBh = 92, kEdge = 16;
  WorkBuffer levels;
  try {
    if (levels.allocate(kBw * kBh) != S_OK) return false;
  } catch (const std::bad_alloc&) {
    AppendLogLine(e.messages, kLogError,
                  path.bits == 8 ? L"Can't allocate memory for psBuff(LpfProcFilter8bit)"
                                 : L"Can't allocate memory for psBuff(LpfProcFilter14bit)");
    return false;
  }
  std::int16_t* b = levels.data();
  parallelFor(kThumbH, [&](std::int64_t i) {
    for (int c = 0; c < kThumbW; ++c)
      b[(kEdge + i) * kBw + kEdge + c] = static_cast<std::int16_t>(std::clamp(fThum[i * kThumbW + c] >> path.levelShift, 0, 7));
  });
  parallelFor(kThumbH, [&](std::int64_t i) {
    std::int16_t* row = b + (kEdge + i) * kBw;
    for (int j = 0; j < kEdge; ++j) {
      row[15 - j] = row[16 + j];
      row[96 + j] = row[95 - j];
    }
  });
  parallelFor(kBw, [&](std::int64_t c) {
    for (int j = 0; j < kEdge; ++j) {
      b[(15 - j) * kBw + c] = b[(16 + j) * kBw + c];
      b[(76 + j) * kBw + c] = b[(75 - j) * kBw + c];
    }
  });
  const std::int64_t scale = std::int64_t(p.LpfCoefSumDiv) << 12;
  parallelFor(kThumbH, [&](std::int64_t i) {
    for (int c = 0; c < kThumbW; ++c) {
      std::int32_t sums[8] = {};
      for (int a = 0; a < kKernelSide; ++a) {
        const std::int16_t* row = b + (i + a) * kBw + c;
        const std::int32_t* coef = p.FilterCoef + a * kKernelSide;
        for (int k = 0; k < kKernelSide; ++k) sums[row[k]] += coef[k];
      }
      for (int k = 0; k < 8; ++k) {
        const std::int64_t v = std::min(sums[k], p.LpfCoefSum);
        planes[k * kCells + i * kThumbW + c] = static_cast<std::int32_t>((scale * v) >> p.LpfCoefSumDivBit);
      }
    }
  });
  return true;
}

void NoiseSuppression(std::int32_t* planes, const OrvaneParam& p) {
  parallelFor(kCells, [&](std::int64_t cell) {
    std::int32_t v[8];
    std::int32_t total = 0;
    for (int k = 0; k < 8; ++k) {
      const std::int64_t level = planes[k * kCells + cell];
      const auto x = static_cast<std::int32_t>(std::min<std::int64_t>((p.NoiseSupSlp1[k] * level + 8) >> 4, 12288));
      int s = 6;
      for (int j = 1; j <= 6; ++j)
        if (p.NoiseSupTanhIn[j] > x) {
          s = j - 1;
          break;
        }
      std::int32_t t = std::min((((x - p.NoiseSupTanhIn[s]) * p.NoiseSupTanhSlp[s] + 32) >> 6), 4095) +
                       p.NoiseSupTanhOut[s];
      t = std::min(t, 4095);
      v[k] = static_cast<std::int32_t>(std::min<std::int64_t>((std::int64_t(p.NoiseSupSlp2[k]) * t + 128) >> 8, 4095));
      total += v[k];
    }
    const std::int32_t rest = std::max(4095 - total, 0);
    for (int k = 0; k < 8; ++k)
      planes[k * kCells + cell] = std::min(v[k] + std::min((p.NoiseSupBin[k] * rest + 512) >> 10, 4095), 4095);
  });
}

void WidenPlanes(const std::int32_t* L, std::int32_t* P) {
  parallelFor(8, [&](std::int64_t pp) {
    const int p = static_cast<int>(pp);
    for (int c = 0; c < kCells; ++c) {
      auto at = [&](int k) { return L[k * kCells + c]; };
      std::int32_t* lo = P + (2 * p) * kCells + c;
      std::int32_t* hi = P + (2 * p + 1) * kCells + c;
      *lo = p == 0 ? at(0) >> 1 : (3 * at(p) + at(p - 1)) >> 3;
      *hi = p == 7 ? at(7) >> 1 : (3 * at(p) + at(p + 1)) >> 3;
    }
  });
}

bool PrepareWholeImage8bit(CCrdcVeltDRCorrection& e, const std::int16_t* samples, const OrvaneParam& p) {
  return prepare(e, samples, p, kPath8);
}

bool PrepareWholeImage14bit(CCrdcVeltDRCorrection& e, const std::int16_t* samples, const OrvaneParam& p) {
  return prepare(e, samples, p, kPath14);
}

bool PrepareWholeImage8bitBytes(CCrdcVeltDRCorrection& e, const std::uint8_t* samples, const OrvaneParam& p) {
  return prepare(e, samples, p, kPath8);
}

}  // namespace qel::qintar

// A small colour bracket through the whole chain, in the camera driver's order, compared
// bit for bit with a plain evaluation of the formulas written out here.
#include <algorithm>
#include <cmath>

#include "hdr_session.h"

using namespace hdrtest;

namespace {

constexpr int W = 16, H = 12, N = W * H;
constexpr int kInBits = 14, kBits = 12, kOutBits = 10, kFrac = 7;
constexpr double kSigma = 0.12, kExtent = 50, kGamma = 2.2, kTw = 0.3;

using U32 = std::vector<uint32_t>;
using I32 = std::vector<int32_t>;

int64_t rnd1024(int64_t x) {  // x / 1024 to nearest, halves away from zero
  const int64_t m = ((x < 0 ? -x : x) + 512) / 1024;
  return x < 0 ? -m : m;
}

// ---- merge ----
U32 plainMerge(const std::vector<std::vector<uint16_t>>& frames, const double* ratios,
               const HDR_Range* ranges, const HDR_Range* pairs, int mode) {
  auto gainOf = [](double r) { return uint32_t(std::floor(r * 128 + 0.5)); };
  auto scale = [](uint32_t g, uint32_t s) { return (g * s + 64) / 128; };
  U32 acc(N * 3);
  uint32_t g = gainOf(ratios[0]);
  for (int i = 0; i < N * 3; ++i) acc[i] = scale(g, frames[0][i]);
  uint32_t m = scale(g, (1 << kInBits) - 1);
  for (int k = 1; k < 3; ++k) {
    g = gainOf(ratios[k]);
    const HDR_Range& vr = ranges[k - 1];
    const HDR_Range& wp = pairs[k - 1];
    const uint32_t vLo = uint32_t(m * vr.lo + 0.5), vHi = uint32_t(m * vr.hi + 0.5);
    const int wLo = int(wp.lo * 256 + 0.5), wHi = int(wp.hi * 256 + 0.5);
    std::vector<uint32_t> wmap(N, 0);
    for (int y = 1; y < H - 1; ++y)
      for (int x = 1; x < W - 1; ++x) {
        uint32_t best = 0;
        for (int c = 0; c < 3; ++c) {
          uint32_t sum = 0;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
              sum += (2 - std::abs(dx)) * (2 - std::abs(dy)) * acc[((y + dy) * W + x + dx) * 3 + c];
          best = std::max(best, sum);
        }
        const uint32_t b = (best + 8) / 16;
        uint32_t w;
        if (b <= vLo) w = wLo;
        else if (b > vHi) w = wHi;
        else w = uint32_t(int((b - vLo) * (double(wHi - wLo) / double(vHi - vLo)) + wLo + 0.5));
        wmap[y * W + x] = w;
      }
    U32 next = acc;
    for (int y = 1; y < H - 1; ++y)
      for (int x = 1; x < W - 1; ++x)
        for (int c = 0; c < 3; ++c) {
          const int i = (y * W + x) * 3 + c;
          const uint32_t a = acc[i], n = scale(g, frames[k][i]), w = wmap[y * W + x];
          if (mode == 0) {
            next[i] = (w * a + (256 - w) * n + 128) / 256;
          } else if (w >= 256) {
            next[i] = (w * a + 128) / 256;
          } else {
            uint32_t wn = 256 - w;
            if (a != 0 && n < a) wn = (wn * std::max(n * 256 / a, uint32_t(kTw * 256)) + 128) / 256;
            next[i] = (n * wn + a * (256 - wn) + 128) / 256;
          }
        }
    // Border repeats its inner neighbours.
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        for (int c = 0; c < 3; ++c) {
          const int sy = std::clamp(y, 1, H - 2), sx = std::clamp(x, 1, W - 2);
          acc[(y * W + x) * 3 + c] = next[(sy * W + sx) * 3 + c];
        }
    m = std::max(m, scale(g, (1 << kInBits) - 1));
  }
  U32 out(N * 3);
  const double f = double((1 << kBits) - 1) / m;
  for (int i = 0; i < N * 3; ++i)
    out[i] = uint32_t(std::min(std::floor(acc[i] * f + 0.5), double((1 << kBits) - 1)));
  return out;
}

// ---- compression ----
struct Ycc { I32 y, cb, cr; };

Ycc toYcc(const U32& rgb) {
  Ycc o{I32(N), I32(N), I32(N)};
  for (int p = 0; p < N; ++p) {
    const int64_t r = rgb[3 * p], g = rgb[3 * p + 1], b = rgb[3 * p + 2];
    o.y[p] = int32_t(std::min<int64_t>((9795 * r + 19222 * g + 3751 * b + 16384) >> 15, 65535));
    o.cb[p] = int32_t(std::min<int64_t>((16384 * b - 10855 * g - 5529 * r + 16384) >> 15, 32767));
    o.cr[p] = int32_t(std::min<int64_t>((16384 * r - 13720 * g - 2664 * b + 16384) >> 15, 32767));
  }
  return o;
}

U32 toRgb(const Ycc& c, int down, int outBits) {
  U32 o(N * 3);
  for (int p = 0; p < N; ++p) {
    const int64_t y = c.y[p], cb = c.cb[p], cr = c.cr[p];
    const int64_t v[3] = {(16384 * y + 22968 * cr - 16 * cb + 8192) >> 14,
                          (16384 * y - 5654 * cb - 11703 * cr + 8192) >> 14,
                          (16384 * y + 29016 * cb - 2 * cr + 8192) >> 14};
    for (int i = 0; i < 3; ++i)
      o[3 * p + i] = uint32_t(std::min<int64_t>(std::max<int64_t>(v[i], 0) >> down, (1 << outBits) - 1));
  }
  return o;
}

Ycc saturate(const Ycc& c, double gain) {
  const int64_t g = int64_t(gain * 1024 + 0.5);
  Ycc o = c;
  for (int p = 0; p < N; ++p) {
    o.y[p] = c.y[p] & ((1 << kBits) - 1);
    o.cb[p] = int32_t(std::clamp<int64_t>((g * c.cb[p] + 512) >> 10, -2048, 2047));
    o.cr[p] = int32_t(std::clamp<int64_t>((g * c.cr[p] + 512) >> 10, -2048, 2047));
  }
  return o;
}

int tableAtan(int64_t a, int64_t b, int c) {
  auto rec = [](int64_t i) -> int64_t { return i == 0 ? 0 : 4096 / i; };
  int64_t l;
  if (b >= (int64_t{1} << (c - 6))) {
    const int64_t i = b >> (c - 6), f = b - (i << (c - 6));
    const int64_t r = rec(i) * ((int64_t{1} << (c - 6)) - f) + rec(i + 1) * f;
    l = ((a * (((r >> (c - 7)) + 1) >> 1)) << 6) >> (c + 6);
  } else {
    a = c < 12 ? a << (12 - c) : a >> (c - 12);
    b = c < 12 ? b << (12 - c) : b >> (c - 12);
    l = b > 0 ? ((rec(b) * a) << 6) >> 12 : 64;
  }
  return int(std::lround(std::atan(std::min<int64_t>(l, 64) / 64.0) * 180 / M_PI));
}

int64_t gainOfPixel(int64_t yn, int64_t yo, int64_t cb, int64_t cr) {
  const int* a = kDefaultAngles;
  const int h = kBits - 10;
  const int64_t fs = (1 << kBits) - 1;
  int theta;
  if (cr == 0) theta = cb < 0 ? 270 : 90;
  else if (cb == 0) theta = cr < 0 ? 180 : 0;
  else {
    const int64_t ab = std::abs(cb), ar = std::abs(cr);
    if (ab <= ar) {
      const int t = tableAtan(ab, ar, kBits);
      theta = cr > 0 ? (cb > 0 ? t : (t == 0 ? 0 : 360 - t)) : (cb > 0 ? 180 - t : 180 + t);
    } else {
      const int t = tableAtan(ar, ab, kBits);
      theta = cr > 0 ? (cb > 0 ? 90 - t : 270 + t) : (cb > 0 ? 90 + t : 270 - t);
    }
  }
  const int o = theta > 180 ? theta - 360 : theta;
  int k = 2;
  if (a[1] <= o && o < a[0]) k = 0;
  else if (a[2] <= o && o < a[1]) k = 1;
  else if (a[0] <= o && o < a[5]) k = 5;
  else if (a[5] <= o && o < a[4]) k = 4;
  else if (a[4] <= o && o < a[3]) k = 3;
  const int k2 = (k + 1) % 6;
  // Default slopes, from their own formulas.
  auto span = [&](int i) {
    const int x = a[i], y = a[(i + 1) % 6];
    if ((x < 0) == (y < 0)) return y - x;
    return i < 5 ? 360 - std::abs(x) - std::abs(y) : std::abs(x) + std::abs(y);
  };
  auto hueSlope = [&](int i) { return std::abs(int(1023.0 / span(i))); };
  auto axisGain = [&](int i) -> int64_t {
    const double t10 = kDefaultThresholds[i];
    const int64_t q = int64_t(t10 * 1024 / (t10 - 1023) + 0.5);
    const int64_t r = int64_t((t10 - 1023) * 1024 / t10 + 0.5);
    const int64_t t = int64_t(kDefaultThresholds[i]) << h;
    if (yo >= t && yn >= t) return yo == fs ? 1024 : (yn - fs) * 1024 / (yo - fs);
    if (yo >= t) return yo == fs ? 1024 : yn * r / (yo - fs);
    if (yn >= t) return yo == 0 ? 1024 : rnd1024((yn - fs) * 1024 / yo * q);
    return yo == 0 ? 1024 : yn * 1024 / yo;
  };
  int64_t w0, w1;
  if (k == 2 && o < 0) {
    w1 = int64_t(a[2] - o) * hueSlope(2);
    w0 = 1024 - w1;
  } else if (k == 2) {
    w0 = int64_t(o - a[3]) * hueSlope(2);
    w1 = 1024 - w0;
  } else {
    w0 = int64_t(std::abs(a[k2] - o)) * hueSlope(k);
    w1 = 1024 - w0;
  }
  return rnd1024(w0 * axisGain(k) + w1 * axisGain(k2));
}

struct Reference {
  U32 realHdr, out;
  uint16_t baseMax, baseMin;
  double baseMean;
  int32_t btMax, btMin;
  double btMean, scale;
  int32_t offset;
};

Reference plainChain(const U32& real, double detailGain, double toneRange, double sat) {
  Reference ref{};
  ref.realHdr = real;
  Ycc ycc = toYcc(real);
  // log luminance
  std::vector<int> logY(N);
  for (int p = 0; p < N; ++p) {
    const int y16 = std::min(ycc.y[p], (1 << kBits) - 1) << (16 - kBits);
    const int ln = y16 == 0 ? 0 : int(std::log(double(y16)) * 1024 + 0.5);
    logY[p] = (ln + 4) >> 3;
  }
  // bilateral grid, step 2, margins as clamped cell coordinates
  const int z = 2, wg = W / z, hg = H / z;
  const int rg = int(W * kExtent / z / 100 * 1.2);
  const int64_t d = int64_t(0.5495 / (128 * kSigma * std::log(10.0)) * 4096 + 0.5);
  auto w1 = [&](int delta) { return std::clamp<int64_t>((5251 - d * std::abs(delta)) >> 10, 0, 3); };
  int taps = 0;
  for (int dy = -rg; dy <= rg; ++dy)
    for (int dx = -rg; dx <= rg; ++dx)
      if (dx % 4 == 0 && dy % 4 == 0 && (dx == 0 || dy == 0 || std::abs(dx) == std::abs(dy))) ++taps;
  int e = 0;
  while ((1 << e) < taps + 1) ++e;
  std::vector<int> cell(wg * hg);
  for (int gy = 0; gy < hg; ++gy)
    for (int gx = 0; gx < wg; ++gx) {
      const int c = logY[gy * z * W + gx * z];
      int64_t sw = 0, swt = 0;
      for (int dy = -rg; dy <= rg; ++dy)
        for (int dx = -rg; dx <= rg; ++dx) {
          if (dx % 4 || dy % 4 || !(dx == 0 || dy == 0 || std::abs(dx) == std::abs(dy))) continue;
          if (gx + dx < 0 || gx + dx >= wg || gy + dy < 0 || gy + dy >= hg) continue;
          const int t = logY[(gy + dy) * z * W + (gx + dx) * z];
          sw += w1(c - t);
          swt += w1(c - t) * t;
        }
      const int64_t rec = int64_t(std::ldexp(1.0, e + 10) / double(sw) + 0.5);
      cell[gy * wg + gx] = int16_t((rec * swt + (int64_t{1} << (e + 9))) >> (e + 10));
    }
  auto gridAt = [&](int gx, int gy) {
    return cell[std::clamp(gy, 0, hg - 1) * wg + std::clamp(gx, 0, wg - 1)];
  };
  auto aw = [](int dist) {
    return std::clamp(int((1 - (dist / 2.0 - 0.35) * 0.55) * 3 + 0.5), 0, 3);
  };
  const int64_t eUp = int64_t(128 * kSigma * std::log(10.0) * 0.2857 * double(d) + 0.5) + 4096;
  std::vector<int> base(N), texture(N);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const int l = logY[y * W + x];
      int sw = 0, swt = 0;
      for (int j = 0; j < 4; ++j)
        for (int m = 0; m < 4; ++m) {
          const int t = gridAt(x / 2 - 1 + m, y / 2 - 1 + j);
          const int ws = aw(std::abs((j - 1) * 2 - y % 2)) * aw(std::abs((m - 1) * 2 - x % 2));
          const int w2 = int(std::clamp<int64_t>((eUp - d * std::abs(l - t) + 256) >> 9, 0, 7));
          const int w = (w2 * ws + 1) >> 1;
          sw += w;
          swt += w * t;
        }
      const int u = std::max(160 - sw, 0);
      const uint32_t rec = uint32_t(524288.0 / (u + sw) + 0.5);
      const uint32_t b = (rec * uint32_t(u * l + swt) + (1u << 18)) >> 19;
      base[y * W + x] = uint16_t(b);
      texture[y * W + x] = int16_t(l - int(b));
    }
  ref.baseMax = uint16_t(*std::max_element(base.begin(), base.end()));
  ref.baseMin = uint16_t(*std::min_element(base.begin(), base.end()));
  double sum = 0;
  for (int b : base) sum += b;
  ref.baseMean = sum / N;
  // detail and level
  std::vector<int> enh(N), bt(N);
  for (int p = 0; p < N; ++p) {
    enh[p] = int(std::trunc(texture[p] * detailGain + 0.5));
    bt[p] = base[p] + enh[p];
  }
  ref.btMax = *std::max_element(bt.begin(), bt.end());
  ref.btMin = *std::min_element(bt.begin(), bt.end());
  sum = 0;
  for (int v : bt) sum += v;
  ref.btMean = sum / N;
  const double k = 128 * std::log(10.0) * toneRange / (ref.btMax - ref.btMin);
  ref.scale = k;
  ref.offset = int(std::trunc(-ref.btMax * k));
  // composition and colour correction
  Ycc cc = ycc;
  for (int p = 0; p < N; ++p) {
    const int sb = int16_t(int(std::trunc(base[p] * ref.scale + (ref.offset + 0.5))));
    const int v = std::clamp(sb + enh[p], -1420, 0);
    const int yn = int(std::min<int64_t>(int64_t(std::exp((v) / 128.0) * 65536 + 0.5) >> (16 - kBits),
                                         (1 << kBits) - 1));
    const int64_t g = gainOfPixel(yn, ycc.y[p], ycc.cb[p], ycc.cr[p]);
    cc.y[p] = yn;
    cc.cb[p] = int32_t(std::clamp<int64_t>(rnd1024(ycc.cb[p] * g), -2048, 2047));
    cc.cr[p] = int32_t(std::clamp<int64_t>(rnd1024(ycc.cr[p] * g), -2048, 2047));
  }
  // RGB, tone curve, back to Y/Cb/Cr, saturation, output
  U32 rgb = toRgb(cc, 0, kBits);
  const double wmax = (1 << kBits) - 1;
  for (auto& s : rgb) s = uint32_t(std::min(wmax, std::pow(s / wmax, 1 / kGamma) * wmax + 0.5));
  ref.out = toRgb(saturate(toYcc(rgb), sat), kBits - kOutBits, kOutBits);
  return ref;
}

}  // namespace

TEST(HdrChain, SmallColourBracketMatchesThePlainFormulas) {
  std::vector<std::vector<uint16_t>> frames(3, std::vector<uint16_t>(N * 3));
  uint32_t seed = 12345;
  for (int p = 0; p < N; ++p) {
    const int x = p % W, y = p / W;
    const double scene = 0.02 + 3.0 * ((x * 7 + y * 5) % 23) / 22.0 * ((x > 8) ? 4 : 1);
    for (int c = 0; c < 3; ++c) {
      seed = seed * 1103515245u + 12345u;
      const double tint = 0.6 + 0.2 * c + ((seed >> 16) % 100) / 1000.0;
      for (int k = 0; k < 3; ++k) {
        const double exposure = scene * tint / (1 << (2 * k));  // longest first
        frames[k][3 * p + c] = uint16_t(std::min(16383.0, exposure * 4000));
      }
    }
  }
  const double ratios[3] = {1, 4, 16};
  const HDR_Range ranges[3] = {{0.75, 0.95}, {0.6, 0.9}, {0.75, 0.95}};
  const HDR_Range pairs[3] = {{1, 0}, {1, 0.1}, {1, 0}};

  for (int mode : {0, 2}) {
    const U32 real = plainMerge(frames, ratios, ranges, pairs, mode);
    HdrSession session(W, H, 3);
    std::vector<uint16_t> realHdr(N * 3), out(N * 3);
    ASSERT_EQ(HDR_setOutputPort(realHdr.data(), HDR_OUTPUT_REALHDR), HDR_OK);
    ASSERT_EQ(HDR_setOutputPort(out.data(), HDR_OUTPUT_HDR), HDR_OK);
    ASSERT_EQ(HDR_setMergeParams(W, H, 3, kInBits, 2, 1, kFrac, mode, kTw, 0.5), HDR_OK);
    ASSERT_EQ(HDR_setCompressParams(W, H, 3, kBits, 2, 1, kSigma, kExtent, kDefaultAngles,
                                    kDefaultThresholds, 0, kGamma, nullptr, nullptr),
              HDR_OK);
    for (int k = 0; k < 3; ++k) ASSERT_EQ(HDR_setMergeInputImg(frames[k].data(), k), HDR_OK);
    ASSERT_EQ(HDR_merge(3, ratios, ranges, pairs, kBits, 2), HDR_OK);
    for (int i = 0; i < N * 3; ++i) ASSERT_EQ(realHdr[i], real[i]) << "merge mode " << mode << " at " << i;

    ASSERT_EQ(HDR_compress1(), HDR_OK);
    uint16_t bMax = 0, bMin = 0;
    double bMean = 0;
    ASSERT_EQ(HDR_getBaseMaxMinMean(&bMax, &bMin, &bMean), HDR_OK);
    const double detailGain = 1.5, toneRange = 2.0, saturation = 1.3;
    ASSERT_EQ(HDR_enhanceTexture(detailGain), HDR_OK);
    int32_t btMax = 0, btMin = 0;
    double btMean = 0;
    ASSERT_EQ(HDR_getBtMaxMinMean(&btMax, &btMin, &btMean), HDR_OK);
    double scale = 0;
    int32_t offset = 0;
    ASSERT_EQ(HDR_calcScalingParams(btMean, btMax, btMin, toneRange, 1.0, &scale, &offset), HDR_OK);
    ASSERT_EQ(HDR_compress2(scale, offset, saturation, kOutBits, 2, 1), HDR_OK);

    const Reference ref = plainChain(real, detailGain, toneRange, saturation);
    EXPECT_EQ(bMax, ref.baseMax);
    EXPECT_EQ(bMin, ref.baseMin);
    EXPECT_EQ(bMean, ref.baseMean);
    EXPECT_LT(bMin, bMax);  // the scene has a real range
    EXPECT_EQ(btMax, ref.btMax);
    EXPECT_EQ(btMin, ref.btMin);
    EXPECT_EQ(btMean, ref.btMean);
    EXPECT_EQ(scale, ref.scale);
    EXPECT_EQ(offset, ref.offset);
    // The fixture exercises the chain: many output levels, chroma changed by the correction.
    std::vector<uint16_t> levels(out.begin(), out.end());
    std::sort(levels.begin(), levels.end());
    EXPECT_GT(std::unique(levels.begin(), levels.end()) - levels.begin(), 40);
    int differing = 0;
    for (int i = 0; i < N * 3; ++i) differing += out[i] != ref.out[i];
    EXPECT_EQ(differing, 0) << "mode " << mode;
    for (int i = 0; i < N * 3 && differing; ++i)
      if (out[i] != ref.out[i]) {
        ADD_FAILURE() << "first difference at " << i << ": " << out[i] << " vs " << ref.out[i];
        break;
      }
  }
}

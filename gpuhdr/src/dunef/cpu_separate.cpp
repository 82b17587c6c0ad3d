// Compression parameters, Y/Cb/Cr conversion, log luminance and the base/texture
// separation (bilateral grid filter and joint bilateral up-sampling) of the processor table.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "cpu_slots.h"

namespace qeldune::cpu {

namespace {

constexpr double kLn10 = 2.302585092994046;

int32_t gridCols() {
  const int32_t z = g_cpu.gridStep;
  return g_cpu.cWidth / z + 4 + (g_cpu.cWidth % z != 0 ? 1 : 0);
}
int32_t gridRows() {
  const int32_t z = g_cpu.gridStep;
  return g_cpu.cHeight / z + 4 + (g_cpu.cHeight % z != 0 ? 1 : 0);
}
int32_t gridShift() { return g_cpu.gridStep == 2 ? 1 : 2; }

void buildSeparationTables(int32_t width, int32_t height, double sigma, double extent) {
  const int32_t z = std::min(width, height) < 1024 ? 2 : 4;
  const int32_t s = z == 2 ? 1 : 2;
  g_cpu.gridStep = z;
  g_cpu.sigma = sigma;
  g_cpu.extent = extent;
  const int32_t rg = truncToI32(double(width) * extent / z / 100 * 1.2);
  const int64_t d = truncToI64(0.5495 / (128 * sigma * kLn10) * 4096 + 0.5);

  int32_t* ln = g_cpu.lnTable;
  ln[0] = 0;
  for (int32_t n = 1; n < 65536; ++n) ln[n] = int32_t(std::log(double(n)) * 1024 + 0.5);

  // Star of taps: the centre, the axes and the diagonals, every fourth cell.
  const int32_t reach = (rg / 4) * 4;
  int32_t taps = 0;
  for (int32_t dy = -reach; dy <= reach; dy += 4) {
    for (int32_t dx = -reach; dx <= reach; dx += 4) {
      if (dx != 0 && dy != 0 && std::abs(dx) != std::abs(dy)) continue;
      g_cpu.tapCols[taps] = dx;
      g_cpu.tapRows[taps] = dy;
      ++taps;
    }
  }
  g_cpu.tapCount = taps;

  int32_t e = 0;
  while ((int64_t{1} << e) < int64_t{taps} + 1) ++e;
  g_cpu.gridRecipSize = 1 << (e + 2);
  for (int32_t k = 1; k < g_cpu.gridRecipSize; ++k)
    g_cpu.gridRecip[k] = int32_t(std::ldexp(1.0, e + 10) / k + 0.5);
  g_cpu.gridRecip[0] = g_cpu.gridRecip[1];

  const int64_t eUp = truncToI64(128 * sigma * kLn10 * 0.2857 * double(d) + 0.5) + 4096;
  g_cpu.gridRangeCount = kRangeWeightCount;
  g_cpu.upRangeCount = kRangeWeightCount;
  for (int32_t i = 0; i < kRangeWeightCount; ++i) {
    const int64_t delta = std::abs(i - 4096);
    g_cpu.gridRangeW[i] = int16_t(clampTo<int64_t>((5251 - d * delta) >> 10, 0, 3));
    g_cpu.upRangeW[i] = int16_t(clampTo<int64_t>((eUp - d * delta + 256) >> 9, 0, 7));
  }

  int32_t a[9] = {};
  for (int32_t i = 0; i <= 2 * z; ++i)
    a[i] = clampTo(truncToI32((1 - (double(i) / z - 0.35) * 0.55) * 3 + 0.5), 0, 3);
  std::memset(g_cpu.upSpatial, 0, sizeof g_cpu.upSpatial);
  for (int32_t py = 0; py < z; ++py)
    for (int32_t j = 0; j < 4; ++j)
      for (int32_t k = 0; k <= 2 * z; ++k)
        g_cpu.upSpatial[py][j][k] = int16_t(a[std::abs(((j - 1) * (1 << s)) - py)] * a[k]);
  for (int32_t p = 0; p < 8; ++p)
    for (int32_t t = 0; t < 4; ++t) g_cpu.phaseDist[p][t] = int16_t(std::abs((t - 1) * (1 << s) - p));

  g_cpu.upRecipSize = kUpRecipSize;
  for (int32_t k = 1; k < kUpRecipSize; ++k) g_cpu.upRecip[k] = int32_t(524288.0 / k + 0.5);
  g_cpu.upRecip[0] = g_cpu.upRecip[1];
}

void gridFilter(const uint16_t* logY, int16_t* grid) {
  const int32_t z = g_cpu.gridStep;
  const int32_t w = g_cpu.cWidth;
  const int32_t wg = g_cpu.cWidth / z;
  const int32_t hg = g_cpu.cHeight / z;
  const int32_t cols = gridCols();
  const int32_t rows = gridRows();
  const int32_t shift = [] {
    int32_t e = 0;
    while ((1 << (e + 2)) < g_cpu.gridRecipSize) ++e;
    return e + 10;
  }();
  auto sample = [&](int32_t gx, int32_t gy) { return int32_t(logY[size_t(gy) * z * w + size_t(gx) * z]); };
  for (int32_t gy = 0; gy < hg; ++gy) {
    for (int32_t gx = 0; gx < wg; ++gx) {
      const int32_t c = sample(gx, gy);
      int32_t sw = 0;
      int32_t swt = 0;
      for (int32_t t = 0; t < g_cpu.tapCount; ++t) {
        const int32_t tx = gx + g_cpu.tapCols[t];
        const int32_t ty = gy + g_cpu.tapRows[t];
        if (tx < 0 || tx >= wg || ty < 0 || ty >= hg) continue;
        const int32_t v = sample(tx, ty);
        const int32_t u = g_cpu.gridRangeW[c - v + 4096];
        sw += u;
        swt += u * v;
      }
      const int64_t r = (int64_t{g_cpu.gridRecip[sw]} * swt + (int64_t{1} << (shift - 1))) >> shift;
      grid[size_t(gy + 2) * cols + gx + 2] = int16_t(r);
    }
  }
  // Two-cell margins (three where the image does not fill its last cell) repeat the edge.
  for (int32_t gx = 2; gx < wg + 2; ++gx) {
    for (int32_t r = 0; r < 2; ++r) grid[size_t(r) * cols + gx] = grid[size_t(2) * cols + gx];
    for (int32_t r = hg + 2; r < rows; ++r)
      grid[size_t(r) * cols + gx] = grid[size_t(hg + 1) * cols + gx];
  }
  for (int32_t r = 0; r < rows; ++r) {
    int16_t* row = grid + size_t(r) * cols;
    row[0] = row[1] = row[2];
    for (int32_t c = wg + 2; c < cols; ++c) row[c] = row[wg + 1];
  }
}

void upsample(const uint16_t* logY, const int16_t* grid, uint16_t* base, int16_t* texture) {
  const int32_t s = gridShift();
  const int32_t z = g_cpu.gridStep;
  const int32_t cols = gridCols();
  const int32_t w = g_cpu.cWidth;
  for (int32_t y = 0; y < g_cpu.cHeight; ++y) {
    const int32_t gy = y >> s;
    const int32_t py = y & (z - 1);
    for (int32_t x = 0; x < w; ++x) {
      const int32_t gx = x >> s;
      const int32_t px = x & (z - 1);
      const size_t i = size_t(y) * w + x;
      const int32_t l = logY[i];
      int32_t sw = 0;
      int32_t swt = 0;
      for (int32_t j = 0; j < 4; ++j) {
        const int16_t* gridRow = grid + size_t(gy + 1 + j) * cols + gx + 1;
        for (int32_t m = 0; m < 4; ++m) {
          const int32_t t = gridRow[m];
          const int32_t ws = g_cpu.upSpatial[py][j][std::abs(((m - 1) * (1 << s)) - px)];
          const int32_t wgt = (g_cpu.upRangeW[l - t + 4096] * ws + 1) >> 1;
          sw += wgt;
          swt += wgt * t;
        }
      }
      const int32_t u = std::max(160 - sw, 0);
      const uint32_t b =
          (uint32_t(g_cpu.upRecip[u + sw]) * uint32_t(u * l + swt) + (1u << 18)) >> 19;
      base[i] = uint16_t(b);
      texture[i] = int16_t(uint16_t(l - int32_t(b)));
    }
  }
}

bool overlaps(const void* a, size_t aBytes, const void* b, size_t bBytes) {
  const auto* pa = static_cast<const uint8_t*>(a);
  const auto* pb = static_cast<const uint8_t*>(b);
  return pa < pb + bBytes && pb < pa + aBytes;
}

}  // namespace

int32_t setCompressParams(int32_t width, int32_t height, int32_t channels, int32_t bits,
                          int32_t bytes, int32_t order, double sigma, double extent,
                          const int32_t* angles, const int32_t* thresholds, int32_t lutMode,
                          double gamma, const double* coefs, const uint16_t* table) {
  if (!fitsWork(width, height)) return HDR_ERR_PARAM;
  g_cpu.cWidth = width;
  g_cpu.cHeight = height;
  g_cpu.cBits = bits;
  g_cpu.cBytes = bytes;
  g_cpu.cChannels = channels;
  g_cpu.cOrder = order;
  // 2^shift x ln 65536 must stay within 11 bits.
  g_cpu.logShift = int32_t(std::floor(std::log2(2047.0 / std::log(65536.0))));
  g_cpu.logDecade = 128 * kLn10;
  g_cpu.logMax = int32_t(128 * std::log(65536.0) + 0.5);
  g_cpu.gamma = gamma;
  g_cpu.toneCoefs = coefs;
  buildSeparationTables(width, height, sigma, extent);
  buildColourAxes(angles, thresholds, g_cpu.axes);
  buildToneTables(lutMode, coefs, table);
  return HDR_OK;
}

void rgbToYcc(const void* src, void* dst) {
  const int32_t bytes = g_cpu.cBytes;
  const int32_t yMax = bytes == 1 ? 255 : 65535;
  const int32_t cMax = bytes == 1 ? 127 : 32767;
  const bool bgr = g_cpu.cOrder == 2;
  const size_t n = compressPixels();
  for (size_t p = 0; p < n; ++p) {
    const int32_t s0 = int32_t(loadU(src, 3 * p, bytes));
    const int32_t s1 = int32_t(loadU(src, 3 * p + 1, bytes));
    const int32_t s2 = int32_t(loadU(src, 3 * p + 2, bytes));
    const int32_t r = bgr ? s2 : s0;
    const int32_t g = s1;
    const int32_t b = bgr ? s0 : s2;
    const int32_t y = (9795 * r + 19222 * g + 3751 * b + 16384) >> 15;
    const int32_t cb = (16384 * b - 10855 * g - 5529 * r + 16384) >> 15;
    const int32_t cr = (16384 * r - 13720 * g - 2664 * b + 16384) >> 15;
    store(dst, 3 * p, bytes, std::min(y, yMax));
    store(dst, 3 * p + 1, bytes, std::min(cb, cMax));
    store(dst, 3 * p + 2, bytes, std::min(cr, cMax));
  }
}

int32_t RGBtoYCC(int32_t sourcePort) {
  if (!compressReady() || (g_cpu.cOrder != 1 && g_cpu.cOrder != 2)) return HDR_ERR_PARAM;
  rgbToYcc(g_cpu.port[sourcePort], g_cpu.port[HDR_OUTPUT_YCC]);
  return HDR_OK;
}

int32_t convertLog() {
  if (!compressReady()) return HDR_ERR_PARAM;
  const bool mono = g_cpu.cChannels == 1;
  const void* src = g_cpu.port[mono ? HDR_OUTPUT_REALHDR : HDR_OUTPUT_YCC];
  const size_t step = mono ? 1 : 3;
  auto* out = static_cast<uint16_t*>(g_cpu.port[HDR_OUTPUT_LOGY]);
  const int32_t bits = g_cpu.cBits;
  const uint32_t yMax = (1u << bits) - 1u;
  const size_t n = compressPixels();
  for (size_t p = 0; p < n; ++p) {
    // A sample above the bit depth would index past the table.
    const uint32_t y = std::min(loadU(src, p * step, g_cpu.cBytes), yMax);
    out[p] = uint16_t((g_cpu.lnTable[y << (16 - bits)] + 4) >> 3);
  }
  return HDR_OK;
}

int32_t separateTexture() {
  if (!compressReady()) return HDR_ERR_PARAM;
  const auto* logY = static_cast<const uint16_t*>(g_cpu.port[HDR_OUTPUT_LOGY]);
  auto* grid = static_cast<int16_t*>(g_cpu.port[HDR_OUTPUT_BFGRID]);
  auto* base = static_cast<uint16_t*>(g_cpu.port[HDR_OUTPUT_BASE]);
  auto* texture = static_cast<int16_t*>(g_cpu.port[HDR_OUTPUT_TEXTURE]);
  gridFilter(logY, grid);
  // On very narrow or short images the grid's margins reach past its two planes into
  // the base and texture planes: the up-sampling then reads a copy of the grid.
  const size_t gridBytes = size_t(gridCols()) * gridRows() * sizeof(int16_t);
  const size_t layerBytes = compressPixels() * sizeof(int16_t);
  if (overlaps(grid, gridBytes, base, layerBytes) || overlaps(grid, gridBytes, texture, layerBytes)) {
    std::vector<int16_t> copy(grid, grid + gridBytes / sizeof(int16_t));
    upsample(logY, copy.data(), base, texture);
  } else {
    upsample(logY, grid, base, texture);
  }
  return HDR_OK;
}

int32_t compress1() {
  if (g_cpu.cChannels == 3) {
    if (const int32_t rc = RGBtoYCC(HDR_OUTPUT_REALHDR); rc != HDR_OK) return rc;
  }
  if (const int32_t rc = convertLog(); rc != HDR_OK) return rc;
  return separateTexture();
}

int32_t getBaseMaxMinMean(uint16_t* max, uint16_t* min, double* mean) {
  if (!compressReady()) return HDR_ERR_PARAM;
  const auto* base = static_cast<const uint16_t*>(g_cpu.port[HDR_OUTPUT_BASE]);
  const size_t n = compressPixels();
  uint16_t hi = 0;
  uint16_t lo = UINT16_MAX;
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    hi = std::max(hi, base[i]);
    lo = std::min(lo, base[i]);
    sum += base[i];
  }
  *max = hi;
  *min = lo;
  *mean = sum / double(n);
  return HDR_OK;
}

}  // namespace qeldune::cpu

#include "colour/bayer_task.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "colour/tables.h"
#include "core/library.h"
#include "lcmsext/lcms1.h"
#include "shading/submul.h"
#include "tensa/rows.h"

using namespace pixkern::classic;

namespace {

constexpr std::size_t Round64(std::size_t samples) { return (samples + 31) & ~std::size_t{31}; }
constexpr std::size_t kPlaneRow = Round64(CFltRGGB2BGRCmsTask::kChunk / 2 + 4);  // two samples of margin a side
constexpr std::size_t kFullRow = Round64(CFltRGGB2BGRCmsTask::kChunk + 4);
constexpr int kFullRing = 8;  // mosaic rows kept: a 5-row window and the pair being made

constexpr int kBase[5][5] = {{-3, -33, -69, -33, -3},
                             {-33, -180, -10, -180, -33},
                             {-69, -10, 1312, -10, -69},
                             {-33, -180, -10, -180, -33},
                             {-3, -33, -69, -33, -3}};

int Slot(int k) { return ((k % 3) + 3) % 3; }

CPixfiltImplBase& Impl() {
  CPixfiltImplBase* impl = pixkern::CurrentImpl();
  if (!impl) throw "No implementation";
  return *impl;
}

}  // namespace

std::size_t CFltRGGB2BGRCmsTask::ScratchBytes(int binH) {
  const std::size_t samples = 24 * kPlaneRow                  // planes and low bits of three row pairs
                              + kFullRing * 4 * kFullRow      // B, G, R, Y rows
                              + 3 * kFullRow                  // sharpened B, G, R
                              + kFullRow                      // detail (signed)
                              + 3 * kFullRow                  // one interleaved row
                              + 3 * kPlaneRow                 // cell triples
                              + 4 * Round64(kPlaneRow * static_cast<std::size_t>(std::max(binH, 1)));
  return samples * 2 + 64;
}

void CFltRGGB2BGRCmsTask::SharpeningKernel(int sharpness, int (&k)[5][5]) {
  const double c = SharpeningGain(sharpness) * 125 / 1024.0;
  int sum = 0;
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) {
      const double v = kBase[y][x] * c;
      k[y][x] = static_cast<int>(v < 0 ? v - 0.5 : v + 0.5);
      if (y != 2 || x != 2) sum += k[y][x];
    }
  k[2][2] = -sum;
}

CFltRGGB2BGRCmsTask::CFltRGGB2BGRCmsTask(const tBayerTaskSetup& setup) : s_(setup) {
  cmsEnableSIMDTransform(1);
  if (!s_.hasCoefficients) s_.matrixMode = 0;
  double m[3][4];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) m[r][c] = s_.coefficients[r][c];
  matrix16_ = ConvertMatrix34(m);
  SharpeningKernel(s_.sharpness, kernel_);
  gain_ = SharpeningGain(s_.sharpness);
  s_.binH = std::max(s_.binH, 1);
  int w = 0, h = 0;
  if (s_.source) s_.source->GetSize(&w, &h);
  planeWidth_ = w / s_.binH;
  planeHeight_ = h;
  const int D = s_.destinationBits, S = s_.bits;
  extra_ = s_.extraBits && D > 12 ? D - 12 : 0;
  lowShift_ = S - D;  // 12 < S < D: the saved bits move up instead
  Carve();
}

void CFltRGGB2BGRCmsTask::Carve() {
  auto at = reinterpret_cast<std::uintptr_t>(s_.scratch);
  at = (at + 63) & ~std::uintptr_t{63};
  auto* p = reinterpret_cast<u16*>(at);
  const auto take = [&p](std::size_t samples) {
    u16* r = p;
    p += samples;
    return r;
  };
  planes_ = take(12 * kPlaneRow);
  low_ = take(12 * kPlaneRow);
  full_ = take(kFullRing * 4 * kFullRow);
  sharp_ = take(3 * kFullRow);
  detail_ = reinterpret_cast<i16*>(take(kFullRow));
  triples_ = take(3 * kFullRow);
  cells_ = take(3 * kPlaneRow);
  read_ = take(4 * Round64(kPlaneRow * static_cast<std::size_t>(s_.binH)));
}

u16* CFltRGGB2BGRCmsTask::PlaneRow(int k, int plane) { return planes_ + (Slot(k) * 4 + plane) * kPlaneRow; }
u16* CFltRGGB2BGRCmsTask::LowRow(int k, int plane) { return low_ + (Slot(k) * 4 + plane) * kPlaneRow; }
u16* CFltRGGB2BGRCmsTask::FullRow(int r, int channel) {
  return full_ + (static_cast<std::size_t>(r & (kFullRing - 1)) * 4 + static_cast<std::size_t>(channel)) * kFullRow;
}

// Plane row k (clamped to the source) for cells x0/2 - 2 .. x0/2 + n/2 + 1,
// replicated past the source's edges, then shading, low bits and tables.
void CFltRGGB2BGRCmsTask::LoadPair(int k, int x0, int n) {
  const int slot = Slot(k);
  if (pairTag_[slot] == k) return;
  const int length = n / 2 + 4, first = x0 / 2 - 2;
  const int y = std::clamp(k, 0, planeHeight_ - 1);
  const int a = std::clamp(first, 0, planeWidth_ - 1);
  const int b = std::clamp(first + length - 1, a, planeWidth_ - 1);
  const int count = b - a + 1;
  const std::size_t wide = Round64(kPlaneRow * static_cast<std::size_t>(s_.binH));
  // Unbinned, a source that fills buffers fills the plane rows themselves.
  u16* const buffers[4] = {
      s_.binH > 1 ? read_ : PlaneRow(k, 0) + (a - first), s_.binH > 1 ? read_ + wide : PlaneRow(k, 1) + (a - first),
      s_.binH > 1 ? read_ + 2 * wide : PlaneRow(k, 2) + (a - first),
      s_.binH > 1 ? read_ + 3 * wide : PlaneRow(k, 3) + (a - first)};
  const u16* rows[4];
  const u16* const* got = s_.source->GetRows(rows, a * s_.binH, y, count * s_.binH, buffers);
  const auto max = static_cast<u16>((1u << s_.bits) - 1);
  const tShadingRGGB& sh = s_.shading;
  const std::uint16_t* byPlane[4] = {s_.tables[2], s_.tables[1], s_.tables[1], s_.tables[0]};  // R, G1, G2, B
  const int lowBits = s_.bits - 12;
  for (int p = 0; p < 4; ++p) {
    u16* row = PlaneRow(k, p);
    u16* valid = row + (a - first);
    if (s_.binH > 1)
      ReduceRow(got[p], valid, static_cast<unsigned>(count), static_cast<unsigned>(s_.binH));
    else if (got[p] != valid)
      std::memcpy(valid, got[p], static_cast<std::size_t>(count) * 2);
    if (sh.planes[p]) {
      const std::uint16_t* subMul = sh.planes[p] + static_cast<std::ptrdiff_t>(y) * sh.stride + 2 * static_cast<std::ptrdiff_t>(a);
      const bool unit = sh.offsets[p] == 0 && (sh.gains[p] == 0 || sh.gains[p] == (1u << sh.shift));
      if (unit)
        pixkern::shading::SubMulRow16(valid, valid, subMul, static_cast<unsigned>(count), sh.shift, max);
      else
        pixkern::shading::SubMulRowBlackGain(valid, valid, subMul, sh.offsets[p], sh.gains[p],
                                             static_cast<unsigned>(count), sh.shift, max);
    }
    std::fill(row, valid, valid[0]);
    std::fill(valid + count, row + length, valid[count - 1]);
    if (extra_ > 0) {
      u16* low = LowRow(k, p);
      const unsigned mask = lowBits > 0 ? (1u << lowBits) - 1 : 0u;
      for (int i = 0; i < length; ++i) {
        const unsigned v = row[i] & mask;
        low[i] = static_cast<u16>(lowShift_ >= 0 ? v >> lowShift_ : v << -lowShift_);
      }
    }
    if (byPlane[p]) Impl().ApplyLutInPlace(row, static_cast<unsigned>(length), byPlane[p]);
  }
  if (s_.cmsOnMosaic && (s_.cmsTransform || s_.matrixMode != 0)) {
    u16* r = PlaneRow(k, 0);
    u16* g1 = PlaneRow(k, 1);
    u16* g2 = PlaneRow(k, 2);
    u16* bl = PlaneRow(k, 3);
    const auto cells = static_cast<unsigned>(length);
    PackCellsToTriples(r, g1, g2, bl, cells_, cells);
    const unsigned shift = ColourCells(cells_, cells, s_.coefficients, s_.matrixMode, s_.cmsTransform, matrix16_);
    UnpackTriplesToPlanes(cells_, r, g1, g2, bl, cells, shift);
  }
  pairTag_[slot] = k;
}

// Mosaic rows 2k and 2k + 1 into full rows; column j is mosaic column x0 - 2 + j.
void CFltRGGB2BGRCmsTask::Interpolate(int k, int n) {
  CPixfiltImplBase& impl = Impl();
  const auto count = static_cast<unsigned>(n + 4);
  const int r1 = 2 * k, r2 = 2 * k + 1;
  const auto R = [&](int kk) { return PlaneRow(kk, 0); };
  const auto G1 = [&](int kk) { return PlaneRow(kk, 1); };
  const auto G2 = [&](int kk) { return PlaneRow(kk, 2); };
  const auto B = [&](int kk) { return PlaneRow(kk, 3); };
  switch (s_.mode) {
    case 1:
      impl.InterpolateSharp9331(B(k - 1), B(k), B(k + 1), FullRow(r1, 0), FullRow(r2, 0), count, gain_, 10, 4095);
      impl.InterpolateSharpPairs(G1(k - 1), G2(k - 1), G1(k), G2(k), G1(k + 1), FullRow(r1, 1), FullRow(r2, 1), count,
                                 gain_, 10, 4095);
      impl.InterpolateSharp9331(R(k - 1), R(k), R(k + 1), FullRow(r1, 2), FullRow(r2, 2), count, gain_, 10, 4095);
      break;
    case 2:
      impl.Interpolate9331(B(k - 1), B(k), B(k + 1), FullRow(r1, 0), FullRow(r2, 0), count);
      impl.InterpolatePairs(G2(k - 1), G1(k), G2(k), FullRow(r1, 1), FullRow(r2, 1), count);
      impl.Interpolate9331(R(k - 1), R(k), R(k + 1), FullRow(r1, 2), FullRow(r2, 2), count);
      if (s_.sharpness != 0) {
        for (int r : {r1, r2}) {
          const u16* src[3] = {FullRow(r, 2), FullRow(r, 1), FullRow(r, 0)};
          u16* dst[4] = {FullRow(r, 3), FullRow(r, 2), FullRow(r, 1), FullRow(r, 0)};
          impl.ApplyRgb2Yrgb(src, dst, count);
        }
      }
      break;
    case 3: {
      const auto cells = static_cast<unsigned>(n / 2);
      SumCells(R(k) + 2, G1(k) + 2, G2(k) + 2, B(k) + 2, FullRow(r1, 1) + 2, cells);
      SumCells(G2(k) + 2, B(k) + 2, R(k + 1) + 2, G1(k + 1) + 2, FullRow(r2, 1) + 2, cells);
      break;
    }
    default:
      for (int c = 0; c < n / 2; ++c) {
        const u16 r = R(k)[c + 2], g1 = G1(k)[c + 2], g2 = G2(k)[c + 2], b = B(k)[c + 2];
        for (int ch = 0; ch < 3; ++ch) {
          FullRow(r1, ch)[2 + 2 * c] = r;
          FullRow(r1, ch)[3 + 2 * c] = g1;
          FullRow(r2, ch)[2 + 2 * c] = g2;
          FullRow(r2, ch)[3 + 2 * c] = b;
        }
      }
      break;
  }
}

// Mosaic row r, finished (sharpened in mode 2), to the buffer.
void CFltRGGB2BGRCmsTask::EmitRow(int r, int x0, int n) {
  const int y = r - (s_.oddRow ? 1 : 0);
  if (y < s_.firstRow || y >= s_.firstRow + s_.rows) return;
  if (s_.mode == 2 && s_.sharpness != 0) {
    CPixfiltImplBase& impl = Impl();
    const u16* window[5] = {FullRow(r - 2, 3), FullRow(r - 1, 3), FullRow(r, 3), FullRow(r + 1, 3), FullRow(r + 2, 3)};
    impl.Filter5x5Symmetric(window, detail_, static_cast<unsigned>(n), kernel_, 10);
    const u16* src[4] = {reinterpret_cast<const u16*>(detail_), FullRow(r, 0) + 2, FullRow(r, 1) + 2, FullRow(r, 2) + 2};
    u16* dst[3] = {sharp_, sharp_ + kFullRow, sharp_ + 2 * kFullRow};
    impl.ApplyMrgb2Rgb(src, dst, 4095, static_cast<unsigned>(n));
    Output(r, sharp_, sharp_ + kFullRow, sharp_ + 2 * kFullRow, x0, n);
  } else {
    Output(r, FullRow(r, 0) + 2, FullRow(r, 1) + 2, FullRow(r, 2) + 2, x0, n);
  }
}

void CFltRGGB2BGRCmsTask::Output(int r, const u16* b, const u16* g, const u16* red, int x0, int n) {
  const int odd = s_.oddColumn ? 1 : 0;
  const int from = std::max(x0 - odd, 0), to = std::min(s_.width, x0 - odd + n);
  if (to <= from) return;
  const int y = r - (s_.oddRow ? 1 : 0);
  const int j0 = from + odd - x0;  // first column of the rows
  const auto pixels = static_cast<unsigned>(to - from);
  CPixfiltImplBase& impl = Impl();
  const bool narrow = s_.destinationBits <= 8;
  const bool mono = s_.mode == 3;
  const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(y) * s_.stride + static_cast<std::ptrdiff_t>(from) * (mono ? 1 : 3);
  u8* out8 = narrow ? static_cast<u8*>(s_.buffer) + at : nullptr;
  u16* out16 = narrow ? nullptr : static_cast<u16*>(s_.buffer) + at;
  if (mono) {
    if (narrow)
      impl.PackShifted(g + j0, out8, pixels, 4);
    else
      std::memcpy(out16, g + j0, pixels * 2u);
    return;
  }
  // Without colour management or matrix per pixel the triples go straight to
  // the buffer, packed on the way for 8-bit output.
  const bool asTheyAre = (!s_.cmsTransform || s_.cmsOnMosaic) && (s_.matrixMode == 0 || s_.cmsOnMosaic);
  if (asTheyAre && narrow) {
    impl.PackTriplesShifted(b + j0, g + j0, red + j0, out8, pixels, 4);
    return;
  }
  if (asTheyAre) {
    impl.InterleaveTriples(b + j0, g + j0, red + j0, out16, pixels);
  } else {
    u16* t = triples_;
    impl.InterleaveTriples(b + j0, g + j0, red + j0, t, pixels);
    WriteBgrTriples(t, pixels, out8, out16, s_.matrixMode, s_.cmsTransform, s_.cmsOnMosaic, matrix16_);
  }
  if (extra_ > 0) {
    // Low bits of each colour's sample in the pixel's cell: R, the row's green, B.
    const int k = r >> 1;
    const u16* lowB = LowRow(k, 3);
    const u16* lowG = LowRow(k, (r & 1) ? 2 : 1);
    const u16* lowR = LowRow(k, 0);
    for (unsigned i = 0; i < pixels; ++i) {
      const int cell = ((x0 + j0 + static_cast<int>(i)) >> 1) - (x0 / 2 - 2);
      out16[3 * i] = static_cast<u16>((out16[3 * i] << extra_) | lowB[cell]);
      out16[3 * i + 1] = static_cast<u16>((out16[3 * i + 1] << extra_) | lowG[cell]);
      out16[3 * i + 2] = static_cast<u16>((out16[3 * i + 2] << extra_) | lowR[cell]);
    }
  }
}

namespace pixkern::classic {
unsigned ColourCells(u16* triples, unsigned cells, const float (&coefficients)[3][4], int matrixMode,
                     void* cmsTransform, const tColorMatrix16& matrix) {
  if (!cmsTransform) {
    CorrectInterleavedRow(triples, cells, 4095, matrix, 8);
    return 0;
  }
  if (matrixMode == 1) tensa::transform(triples, coefficients, cells);
  cmsDoTransform(cmsTransform, triples, triples, static_cast<cmsUInt32Number>(cells));
  if (matrixMode == 2) tensa::transform(triples, coefficients, cells);
  return 4;
}

void WriteBgrTriples(u16* t, unsigned pixels, u8* out8, u16* out16, int matrixMode, void* cmsTransform,
                     bool cmsOnMosaic, const tColorMatrix16& matrix) {
  CPixfiltImplBase& impl = Impl();
  const unsigned samples = 3 * pixels;
  const bool narrow = out8 != nullptr;
  if (!cmsTransform || cmsOnMosaic) {
    if (matrixMode != 0 && !cmsOnMosaic) CorrectInterleavedRow(t, pixels, 4095, matrix, 8);
    if (narrow)
      impl.PackShifted(t, out8, samples, 4);
    else
      std::memcpy(out16, t, samples * 2u);
    return;
  }
  // Colour management per output pixel, on 16-bit values.
  if (matrixMode == 1) CorrectInterleavedRow(t, pixels, 4095, matrix, 8);
  impl.ShiftLeft(t, t, samples, 4);
  cmsDoTransform(cmsTransform, t, t, static_cast<cmsUInt32Number>(pixels));
  if (narrow) {
    if (matrixMode == 2) {
      impl.ShiftRight(t, t, samples, 4);
      CorrectInterleavedRow(t, pixels, 4095, matrix, 8);
      impl.PackShifted(t, out8, samples, 4);
    } else {
      impl.PackShifted(t, out8, samples, 8);
    }
  } else {
    impl.ShiftRight(t, out16, samples, 4);
    if (matrixMode == 2) CorrectInterleavedRow(out16, pixels, 4095, matrix, 8);
  }
}
}  // namespace pixkern::classic

void CFltRGGB2BGRCmsTask::Run() {
  if (!s_.source || !s_.buffer || s_.rows <= 0 || s_.width <= 0 || planeWidth_ <= 0 || planeHeight_ <= 0) return;
  const int odd = s_.oddRow ? 1 : 0;
  const int columns = (s_.width + (s_.oddColumn ? 1 : 0) + 1) & ~1;
  const int firstPair = (s_.firstRow + odd) >> 1, lastPair = (s_.firstRow + s_.rows - 1 + odd) >> 1;
  const bool windows = s_.mode == 2 && s_.sharpness != 0;
  const int lead = windows ? 1 : 0;  // windows trail the newest pair by one
  for (int x0 = 0; x0 < columns; x0 += kChunk) {
    const int n = std::min(kChunk, columns - x0);
    for (auto& tag : pairTag_) tag = std::numeric_limits<int>::min();
    for (int k = firstPair - lead; k <= lastPair + lead; ++k) {
      for (int kk = k - 1; kk <= k + 1; ++kk) LoadPair(kk, x0, n);
      Interpolate(k, n);
      const int done = k - lead;  // the pair whose rows are complete
      if (done < firstPair) continue;
      EmitRow(2 * done, x0, n);
      EmitRow(2 * done + 1, x0, n);
    }
  }
}

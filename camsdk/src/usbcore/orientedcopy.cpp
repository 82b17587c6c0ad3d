#include "usbcore/orientedcopy.h"

#include "processing/blockcombine.h"
#include "processing/spreadrgb.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace usbcore {
namespace {

struct Window {
  uint64_t x0, y0, width, height;
  bool flip, mirror;
  uint64_t flipHeight;  // H of the row mapping
};

Window makeWindow(uint32_t x0, uint32_t y0, uint32_t width, uint32_t height, int orientation, uint64_t flipHeight) {
  return {x0, y0, width, height, orientation == 1 || orientation == 3, orientation == 2 || orientation == 3,
          flipHeight};
}

// The window must lie inside the source rows and the destination row, and a
// reversed row order must not reach above row 0.
bool windowFits(const Window& w, uint64_t srcRowLength, uint64_t dstRowLength) {
  if (w.x0 + w.width > srcRowLength || w.width > dstRowLength) return false;
  return !w.flip || w.y0 + w.height <= w.flipHeight;
}

// f(destination row, destination column, source row, source column).
template <class F>
void walk(const Window& w, F f) {
  for (uint64_t i = 0; i < w.height; ++i) {
    const uint64_t sr = w.flip ? w.flipHeight - 1 - w.y0 - i : w.y0 + i;
    for (uint64_t j = 0; j < w.width; ++j) f(i, j, sr, w.mirror ? w.x0 + w.width - 1 - j : w.x0 + j);
  }
}

uint64_t accumulate(uint64_t d, uint64_t s, int mode, uint32_t count, uint64_t max) {
  const uint64_t t = count == 0 ? 1 : count;
  if (mode == 1) return std::min(d + s, max);
  if (mode == 2) return std::min((d * (t - 1) + s) / t, max);
  return std::min(s, max);
}

int leftShift(int shift) { return shift & 31; }
int tenBitShift(int shift) { return shift < 0 ? 0 : shift & 31; }

uint64_t packedChannel(uint32_t word, int channel) { return (word >> (20 - 10 * channel)) & 0x3FF; }

size_t at(uint64_t row, uint64_t rowLength, uint64_t col, uint64_t pixelSize) {
  return static_cast<size_t>((row * rowLength + col) * pixelSize);
}

// Channel k of the destination reads source channel swapped(k).
int swapped(int k, bool swap) { return swap ? 2 - k : k; }

// Source row of destination row i.
uint64_t sourceRow(const Window& w, uint64_t i) { return w.flip ? w.flipHeight - 1 - w.y0 - i : w.y0 + i; }

// f(destination row i) for every row, in the order that reads the source in one
// direction throughout: a row read backwards (mirrored) follows the row below it, a
// row read forwards the row above it. The prefetchers follow one steady direction
// and lose most of their use when each row jumps against the way the rows are read.
template <class F>
void forEachRow(const Window& w, F f) {
  if (w.flip == w.mirror) {
    for (uint64_t i = 0; i < w.height; ++i) f(i);
  } else {
    for (uint64_t i = w.height; i-- > 0;) f(i);
  }
}

// The window's rows as they are (not mirrored, samples unchanged), in forEachRow's order: one
// block copy, which moves large frames as memcpy does.
template <typename T>
void copyPlainRows(T* dst, uint64_t dstPitch, const T* src, uint64_t srcRowLength, uint64_t pixelSize,
                   const Window& w) {
  if (w.width == 0 || w.height == 0) return;
  const uint64_t first = w.flip ? w.height - 1 : 0;
  const auto dp = static_cast<std::ptrdiff_t>(dstPitch * sizeof(T));
  const auto sp = static_cast<std::ptrdiff_t>(srcRowLength * pixelSize * sizeof(T));
  pixroutines::CopyRowBytes(dst + first * dstPitch, w.flip ? -dp : dp,
                            src + at(sourceRow(w, first), srcRowLength, w.x0, pixelSize), sp,
                            static_cast<size_t>(w.width * pixelSize * sizeof(T)), static_cast<size_t>(w.height));
}

// One destination row of three-channel pixels through convert, the first and
// third channel exchanged when swapping; further destination channels are left
// as they are. A row loop with the pixel sizes known lets the compiler keep it tight.
template <typename D, typename S, class Convert>
void copyRowRgb(D* d, size_t dp, const S* s, size_t sp, uint64_t width, bool mirror, bool swap, Convert convert) {
  const int c0 = swapped(0, swap), c2 = swapped(2, swap);
  for (uint64_t j = 0; j < width; ++j, d += dp) {
    const S* p = s + (mirror ? width - 1 - j : j) * sp;
    d[0] = convert(p[c0]);
    d[1] = convert(p[1]);
    d[2] = convert(p[c2]);
  }
}

template <typename D, typename S, class Convert>
int copyRgb(D* dst, uint32_t dstRowLength, uint32_t dstPixelSize, const S* src, uint32_t srcRowLength,
            uint32_t srcPixelSize, const Window& w, bool swap, Convert convert) {
  if (!dst || !src || dstPixelSize < 3 || srcPixelSize < 3 || !windowFits(w, srcRowLength, dstRowLength)) return 0;
  forEachRow(w, [&](uint64_t i) {
    D* d = dst + at(i, dstRowLength, 0, dstPixelSize);
    const S* s = src + at(sourceRow(w, i), srcRowLength, w.x0, srcPixelSize);
    copyRowRgb(d, dstPixelSize, s, srcPixelSize, w.width, w.mirror, swap, convert);
  });
  return 1;
}

// 16-bit sources, a block of P pixels a step through byte shuffles worked out once per call:
// output vector v is the union of the shuffles of the block's input vectors u that feed it.
// The block is read from its first to its last byte and written likewise, so no access
// leaves the row; a four-byte pixel's fourth byte is written back as it was.
// The same copy in 512-bit blocks where the processor has byte permutes across the whole
// register (VBMI): each output vector takes its bytes from one or two pairs of adjacent input
// vectors by one two-table permute each, and a four-byte pixel's fourth byte is left out of
// the store instead of read and written back.
struct ZmmShuffle {
  static constexpr int kMaxOut = 4, kMaxPairs = 2;
  int pixels = 0, inVectors = 0, outVectors = 0;
  int pairs[kMaxOut] = {};
  int first[kMaxOut][kMaxPairs] = {};  // the pair's first input vector
  alignas(64) uint8_t index[kMaxOut][kMaxPairs][64] = {};
  uint64_t lanes[kMaxOut][kMaxPairs] = {};  // the output bytes each pair gives
  uint64_t written[kMaxOut] = {};
};

// Three-channel 16-bit pixels into their high bytes in the 512-bit form, 64 pixels a block:
// the block's six source vectors give its 192 high bytes in order (three vectors, one
// two-table permute each), and each output vector takes its bytes from the first two of
// those, the last two, or both blended (a swapped row's middle vector). The general form takes
// up to two permutes and a blend an output vector, from input vectors chosen at run time,
// which keeps those in memory.
struct HighShuffle {
  static constexpr int kMaxOut = 4;
  int outVectors = 0;      // 0 where the form does not run
  bool inOrder = false;    // the gathered bytes are the output as they are
  int from[kMaxOut] = {};  // 1 the first two gathered vectors, 2 the last two, 3 both
  alignas(64) uint8_t index[kMaxOut][2][64] = {};
  uint64_t later[kMaxOut] = {};  // the bytes from the last two
  uint64_t written[kMaxOut] = {};
};

struct BlockShuffle {
  static constexpr int kMaxIn = 6, kMaxOut = 4;
  int pixels = 0, inVectors = 0, outVectors = 0;
  alignas(16) int8_t mask[kMaxOut][kMaxIn][16];
  alignas(16) int8_t keep[kMaxOut][16];
  bool used[kMaxOut][kMaxIn] = {};
  bool keeps = false;
  bool zmm = false;  // zmmForm or highForm was made and the processor runs it
  ZmmShuffle zmmForm;
  HighShuffle highForm;
};

// The row a copy takes after this one, for fetching ahead; d null when the rows are read in
// the way they go and the prefetchers keep up by themselves.
struct NextRow {
  const uint8_t* d = nullptr;
  const uint8_t* s = nullptr;
};

// Row i's successor in forEachRow's order (itself at the end), fetched along row i: against
// the way the rows go (flip and mirror differ) the prefetchers lose track at each row, and
// even along the rows they fetch a shuffled copy's source too late.
template <typename D, typename S>
NextRow nextRowOf(const Window& w, uint64_t i, const D* dst, uint64_t dstPitch, const S* src, uint64_t srcRowLength,
                  uint64_t srcPixelSize) {
  const uint64_t next = w.flip == w.mirror ? (i + 1 < w.height ? i + 1 : i) : (i > 0 ? i - 1 : i);
  return {reinterpret_cast<const uint8_t*>(dst + next * dstPitch),
          reinterpret_cast<const uint8_t*>(src + at(sourceRow(w, next), srcRowLength, w.x0, srcPixelSize))};
}

// Output byte ob of a block of `pixels` pixels: the source byte it takes, or -1 for a byte
// left as it was. channels 1 or 3 of two bytes each; dstSample 2 (the sample) or 1 (its high
// byte); dstPixel in destination samples.
int blockSourceByte(int pixels, int channels, int dstSample, int dstPixel, bool mirror, bool swap, int ob) {
  const int p = ob / (dstPixel * dstSample), e = ob % (dstPixel * dstSample);
  const int k = e / dstSample, t = e % dstSample;
  if (k >= channels) return -1;
  const int ps = mirror ? pixels - 1 - p : p;
  const int cs = channels == 3 ? swapped(k, swap) : k;
  return (ps * channels + cs) * 2 + (dstSample == 2 ? t : 1);
}

bool zmmShufflesRun();

// The 512-bit form: the fewest pixels whose source and output bytes both fill whole vectors.
ZmmShuffle makeZmmShuffle(int channels, int dstSample, int dstPixel, bool mirror, bool swap) {
  ZmmShuffle z;
  const int inBytes = channels * 2, outBytes = dstPixel * dstSample;
  int pixels = 1;
  while ((pixels * inBytes) % 64 != 0 || (pixels * outBytes) % 64 != 0) ++pixels;
  z.pixels = pixels;
  z.inVectors = pixels * inBytes / 64;
  z.outVectors = pixels * outBytes / 64;
  for (int v = 0; v < z.outVectors; ++v) {
    // Pair k of the vector holds input vectors lo + 2k and the one after (the last two at
    // the end of the block).
    int lo = z.inVectors, hi = -1;
    for (int j = 0; j < 64; ++j) {
      const int sb = blockSourceByte(pixels, channels, dstSample, dstPixel, mirror, swap, 64 * v + j);
      if (sb >= 0) lo = std::min(lo, sb / 64), hi = std::max(hi, sb / 64);
    }
    if (hi < 0) continue;
    z.pairs[v] = (hi - lo + 2) / 2;
    if (z.pairs[v] > ZmmShuffle::kMaxPairs) return ZmmShuffle{};  // no such block: the 128-bit form does all
    for (int k = 0; k < z.pairs[v]; ++k) z.first[v][k] = std::max(0, std::min(lo + 2 * k, z.inVectors - 2));
    for (int j = 0; j < 64; ++j) {
      const int sb = blockSourceByte(pixels, channels, dstSample, dstPixel, mirror, swap, 64 * v + j);
      if (sb < 0) continue;
      const int pair = std::min((sb / 64 - lo) / 2, z.pairs[v] - 1);
      z.written[v] |= uint64_t{1} << j;
      z.index[v][pair][j] = static_cast<uint8_t>(sb - 64 * z.first[v][pair]);
      z.lanes[v][pair] |= uint64_t{1} << j;
    }
  }
  return z;
}

// dstPixel 3 or 4 bytes.
HighShuffle makeHighShuffle(int dstPixel, bool mirror, bool swap) {
  HighShuffle h;
  h.outVectors = dstPixel;
  h.inOrder = dstPixel == 3;
  for (int v = 0; v < h.outVectors; ++v) {
    bool first = false, last = false;
    for (int j = 0; j < 64; ++j) {
      const int sb = blockSourceByte(64, 3, 1, dstPixel, mirror, swap, 64 * v + j);
      if (sb < 0) continue;
      first = first || sb / 128 == 0;
      last = last || sb / 128 == 2;
      h.inOrder = h.inOrder && sb / 2 == 64 * v + j;
    }
    h.from[v] = (first || !last ? 1 : 0) | (last ? 2 : 0);
    for (int j = 0; j < 64; ++j) {
      const int sb = blockSourceByte(64, 3, 1, dstPixel, mirror, swap, 64 * v + j);
      if (sb < 0) continue;
      const int k = sb / 2;  // the sample's place among the gathered bytes
      const bool fromLast = k / 64 == 2 || (k / 64 == 1 && h.from[v] == 2);
      h.written[v] |= uint64_t{1} << j;
      if (fromLast) h.later[v] |= uint64_t{1} << j;
      h.index[v][fromLast ? 1 : 0][j] = static_cast<uint8_t>(fromLast ? k - 64 : k);
    }
  }
  return h;
}

BlockShuffle makeBlockShuffle(int pixels, int channels, int dstSample, int dstPixel, bool mirror, bool swap) {
  BlockShuffle b;
  b.pixels = pixels;
  b.inVectors = pixels * channels * 2 / 16;
  b.outVectors = pixels * dstPixel * dstSample / 16;
  std::memset(b.mask, -1, sizeof b.mask);
  std::memset(b.keep, 0, sizeof b.keep);
  for (int ob = 0; ob < b.outVectors * 16; ++ob) {
    const int sb = blockSourceByte(pixels, channels, dstSample, dstPixel, mirror, swap, ob);
    if (sb < 0) {
      b.keep[ob / 16][ob % 16] = -1;
      b.keeps = true;
      continue;
    }
    b.mask[ob / 16][sb / 16][ob % 16] = static_cast<int8_t>(sb % 16);
    b.used[ob / 16][sb / 16] = true;
  }
  b.zmm = zmmShufflesRun();
  if (b.zmm && channels == 3 && dstSample == 1) b.highForm = makeHighShuffle(dstPixel, mirror, swap);
  else if (b.zmm) b.zmmForm = makeZmmShuffle(channels, dstSample, dstPixel, mirror, swap);
  return b;
}

// 8-bit rows of three-byte source pixels, unshifted: the live and still paths.
// Four pixels a step through one byte shuffle where the processor has it; a
// 16-byte load or store never passes the row's end, and a four-byte pixel's
// fourth byte is written back as it was.
#if defined(__x86_64__)
constexpr char kNone = -1;

// Byte k of destination pixel q (of four) comes from source pixel q, or 3 - q
// mirrored, of a block whose first pixel is at byte `base` of the load.
__attribute__((target("ssse3"))) __m128i pixelShuffle(int dp, bool mirror, bool swap, int base) {
  alignas(16) char m[16];
  for (int q = 0; q < 4; ++q)
    for (int k = 0; k < 4; ++k) {
      const int source = mirror ? 3 - q : q;
      const int byte = base + 3 * source + swapped(k < 3 ? k : 0, swap);
      if (dp == 4) m[4 * q + k] = k < 3 ? static_cast<char>(byte) : kNone;
      else if (k < 3) m[3 * q + k] = static_cast<char>(byte);
    }
  if (dp == 3)
    for (int b = 12; b < 16; ++b) m[b] = kNone;
  return _mm_load_si128(reinterpret_cast<const __m128i*>(m));
}

// The next row at this point: one destination line per 16 pixels, their source and beyond.
inline void prefetchRow(const uint8_t* nextD, const uint8_t* nextS) {
  _mm_prefetch(reinterpret_cast<const char*>(nextS), _MM_HINT_T0);
  _mm_prefetch(reinterpret_cast<const char*>(nextS + 64), _MM_HINT_T0);
  _mm_prefetch(reinterpret_cast<const char*>(nextS + 128), _MM_HINT_T0);
  _mm_prefetch(reinterpret_cast<const char*>(nextD), _MM_HINT_T0);
}

// Returns the destination pixels done; the rest go through the row loop.
// With ahead, nextD and nextS are the row the loop takes next: fetched along this one, as
// a turned frame's rows jump against the way they are read and the prefetchers lose
// track. Without, the loop holds nothing else (a test in it costs a third of its speed).
template <bool ahead>
__attribute__((target("ssse3"))) uint64_t copyRowRgb8Ssse3(uint8_t* d, int dp, const uint8_t* s, uint64_t width,
                                                           bool mirror, bool swap, const uint8_t* nextD,
                                                           const uint8_t* nextS) {
  if (width < 8) return 0;
  // Mirrored blocks are loaded 4 bytes early so that the load ends with the block.
  const int base = mirror ? 4 : 0;
  const __m128i shuffle = pixelShuffle(dp, mirror, swap, base);
  const __m128i keep = dp == 4 ? _mm_set1_epi32(static_cast<int>(0xFF000000u)) : _mm_setzero_si128();
  // Six pixels ahead keep every 16-byte access inside the row: the source load
  // (4 bytes early when mirrored) and a store of 16 bytes, whose extra bytes
  // on a three-byte row are written again by the next step or the tail.
  uint64_t j = 0;
  for (; j + 6 <= width; j += 4) {
    // Source pixels of this step: j..j+3, or width-4-j..width-1-j mirrored.
    const uint8_t* block = mirror ? s + 3 * (width - 4 - j) - base : s + 3 * j;
    if (ahead && j % 16 == 0) prefetchRow(nextD + static_cast<uint64_t>(dp) * j, nextS + (block - s));
    const __m128i colour = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block)), shuffle);
    __m128i* out = reinterpret_cast<__m128i*>(d + static_cast<uint64_t>(dp) * j);
    if (dp == 4)
      _mm_storeu_si128(out, _mm_or_si128(colour, _mm_and_si128(_mm_loadu_si128(out), keep)));
    else
      _mm_storeu_si128(out, colour);
  }
  return j;
}

// Eight pixels a step: each 128-bit lane does what one step of the four-pixel kernel
// does, the lane of destination pixels 0-3 taking the block's first four source pixels
// (its last four mirrored). Ten pixels ahead keep every access inside the row; a
// three-byte row stores exactly its 24 bytes.
template <bool ahead>
__attribute__((target("avx2"))) uint64_t copyRowRgb8Avx2(uint8_t* d, int dp, const uint8_t* s, uint64_t width,
                                                          bool mirror, bool swap, const uint8_t* nextD,
                                                          const uint8_t* nextS) {
  if (width < 10) return 0;
  const int base = mirror ? 4 : 0;
  const __m256i shuffle = _mm256_broadcastsi128_si256(pixelShuffle(dp, mirror, swap, base));
  const __m256i keep = dp == 4 ? _mm256_set1_epi32(static_cast<int>(0xFF000000u)) : _mm256_setzero_si256();
  // The 12 bytes of each lane side by side.
  const __m256i together = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  uint64_t j = 0;
  for (; j + 10 <= width; j += 8) {
    const uint8_t* block = mirror ? s + 3 * (width - 8 - j) - base : s + 3 * j;
    if (ahead && j % 16 == 0) prefetchRow(nextD + static_cast<uint64_t>(dp) * j, nextS + (block - s));
    const auto* first = reinterpret_cast<const __m128i*>(block);
    const auto* second = reinterpret_cast<const __m128i*>(block + 12);
    const __m256i v = mirror ? _mm256_loadu2_m128i(first, second) : _mm256_loadu2_m128i(second, first);
    const __m256i colour = _mm256_shuffle_epi8(v, shuffle);
    uint8_t* out = d + static_cast<uint64_t>(dp) * j;
    if (dp == 4) {
      auto* wide = reinterpret_cast<__m256i*>(out);
      _mm256_storeu_si256(wide, _mm256_or_si256(colour, _mm256_and_si256(_mm256_loadu_si256(wide), keep)));
    } else {
      const __m256i packed = _mm256_permutevar8x32_epi32(colour, together);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(packed, 1));
    }
  }
  return j;
}

// The widest row kernel the processor has, lowered (never raised) by SENCOR_USBCORE_SIMD:
// "plain" for the row loop alone, "ssse3" for the four-pixel kernel, "avx2" for the
// eight-pixel one, so every path runs here. CapCopyLevel lowers it from then on.
enum class RowLevel { Plain, Ssse3, Avx2, Avx512 };

RowLevel capOf(RowLevel top, const char* cap) {
  if (cap && std::strcmp(cap, "plain") == 0) return RowLevel::Plain;
  if (cap && std::strcmp(cap, "ssse3") == 0) return std::min(top, RowLevel::Ssse3);
  if (cap && std::strcmp(cap, "avx2") == 0) return std::min(top, RowLevel::Avx2);
  return top;
}

RowLevel topLevel() {
  static const RowLevel level = [] {
    RowLevel top = RowLevel::Plain;
    if (__builtin_cpu_supports("ssse3")) top = RowLevel::Ssse3;
    if (top == RowLevel::Ssse3 && __builtin_cpu_supports("avx2")) top = RowLevel::Avx2;
    if (top == RowLevel::Avx2 && pixroutines::HasSpreadRgbRow16()) top = RowLevel::Avx512;
    return capOf(top, std::getenv("SENCOR_USBCORE_SIMD"));
  }();
  return level;
}

std::atomic<RowLevel>& cappedLevel() {
  static std::atomic<RowLevel> level{topLevel()};
  return level;
}

RowLevel rowLevel() { return cappedLevel().load(std::memory_order_relaxed); }

uint64_t copyRowRgb8Fast(uint8_t* d, int dp, const uint8_t* s, uint64_t width, bool mirror, bool swap,
                         const uint8_t* nextD, const uint8_t* nextS) {
  switch (rowLevel()) {
    case RowLevel::Avx512: {
      // Sixteen pixels a step with masked stores, which leave the fourth bytes unread; the
      // eight-pixel kernel takes what is left of the row.
      const uint64_t done = pixroutines::SpreadRgbRow16(d, dp, s, 3, width, mirror, swap, nextD, nextS);
      return done + copyRowRgb8Avx2<false>(d + done * static_cast<uint64_t>(dp), dp, mirror ? s : s + 3 * done,
                                           width - done, mirror, swap, nullptr, nullptr);
    }
    case RowLevel::Avx2:
      return nextD ? copyRowRgb8Avx2<true>(d, dp, s, width, mirror, swap, nextD, nextS)
                   : copyRowRgb8Avx2<false>(d, dp, s, width, mirror, swap, nullptr, nullptr);
    case RowLevel::Ssse3:
      return nextD ? copyRowRgb8Ssse3<true>(d, dp, s, width, mirror, swap, nextD, nextS)
                   : copyRowRgb8Ssse3<false>(d, dp, s, width, mirror, swap, nullptr, nullptr);
    case RowLevel::Plain: break;
  }
  return 0;
}

// Destination pixels 0 .. done - 1 of a row of width pixels, returned; shift applies to 16-bit output.
// With Ahead, next holds the row the loop takes next, fetched along this one (see copyRowRgb8Ssse3).
template <int In, int Out, bool Ahead>
__attribute__((target("ssse3"))) uint64_t shuffleRowSsse3(uint8_t* d, const uint8_t* s, uint64_t width,
                                                           const BlockShuffle& b, bool mirror, int shift, bool wide,
                                                           const NextRow& next) {
  const uint64_t p = static_cast<uint64_t>(b.pixels);
  const uint64_t srcPixel = In * 16 / p, dstPixel = Out * 16 / p;
  // Locals throughout: the byte stores could otherwise alias the shape and force a reload each step.
  __m128i mask[Out][In], keep[Out];
  bool used[Out][In];
  const bool keeps = b.keeps;
  for (int v = 0; v < Out; ++v) {
    keep[v] = _mm_load_si128(reinterpret_cast<const __m128i*>(b.keep[v]));
    for (int u = 0; u < In; ++u) {
      mask[v][u] = _mm_load_si128(reinterpret_cast<const __m128i*>(b.mask[v][u]));
      used[v][u] = b.used[v][u];
    }
  }
  const __m128i count = _mm_cvtsi32_si128(shift);
  uint64_t j = 0;
  for (; j + p <= width; j += p) {
    const uint8_t* block = s + (mirror ? width - p - j : j) * srcPixel;
    if (Ahead) {
      const uint8_t* nextBlock = next.s + (block - s);
      _mm_prefetch(reinterpret_cast<const char*>(nextBlock), _MM_HINT_T0);
      if (In > 1) _mm_prefetch(reinterpret_cast<const char*>(nextBlock + 64), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(next.d + j * dstPixel), _MM_HINT_T0);
    }
    __m128i in[In];
#pragma GCC unroll 8
    for (int u = 0; u < In; ++u) in[u] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * u));
    uint8_t* outBlock = d + j * dstPixel;
#pragma GCC unroll 4
    for (int v = 0; v < Out; ++v) {
      __m128i o = _mm_setzero_si128();
#pragma GCC unroll 8
      for (int u = 0; u < In; ++u)
        if (used[v][u]) o = _mm_or_si128(o, _mm_shuffle_epi8(in[u], mask[v][u]));
      if (wide) o = _mm_sll_epi16(o, count);
      auto* out = reinterpret_cast<__m128i*>(outBlock + 16 * v);
      if (keeps) o = _mm_or_si128(o, _mm_and_si128(_mm_loadu_si128(out), keep[v]));
      _mm_storeu_si128(out, o);
    }
  }
  return j;
}

// run(In, Out) with the block's vector counts as constants, for the counts the copies' blocks
// have (of 8 or 16 pixels at 128 bits, of 32 or 64 at 512); 0 pixels done for others.
template <class Run>
uint64_t byShape(int inVectors, int outVectors, Run run) {
  const auto at = [&](auto in, auto out) { return run(in, out); };
  using std::integral_constant;
  switch (inVectors * 8 + outVectors) {
    case 3 * 8 + 3: return at(integral_constant<int, 3>(), integral_constant<int, 3>());
    case 6 * 8 + 3: return at(integral_constant<int, 6>(), integral_constant<int, 3>());
    case 6 * 8 + 4: return at(integral_constant<int, 6>(), integral_constant<int, 4>());
    case 3 * 8 + 2: return at(integral_constant<int, 3>(), integral_constant<int, 2>());
    case 1 * 8 + 1: return at(integral_constant<int, 1>(), integral_constant<int, 1>());
    default: return 0;
  }
}

template <bool Ahead>
uint64_t shuffleRowAt(uint8_t* d, const uint8_t* s, uint64_t width, const BlockShuffle& b, bool mirror, int shift,
                      bool wide, const NextRow& next) {
  return byShape(b.inVectors, b.outVectors, [&](auto in, auto out) {
    return shuffleRowSsse3<decltype(in)::value, decltype(out)::value, Ahead>(d, s, width, b, mirror, shift, wide,
                                                                             next);
  });
}

// As shuffleRowSsse3 in the 512-bit form.
template <int In, int Out, bool Ahead>
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) uint64_t shuffleRowZmm(uint8_t* d, const uint8_t* s,
                                                                              uint64_t width, const ZmmShuffle& z,
                                                                              bool mirror, int shift, bool wide,
                                                                              const NextRow& next) {
  const uint64_t p = static_cast<uint64_t>(z.pixels);
  const uint64_t srcPixel = In * 64 / p, dstPixel = Out * 64 / p;
  __m512i index[Out][ZmmShuffle::kMaxPairs];
  __mmask64 lanes[Out][ZmmShuffle::kMaxPairs], written[Out];
  int first[Out][ZmmShuffle::kMaxPairs], pairs[Out];
  bool whole = true;
  for (int v = 0; v < Out; ++v) {
    pairs[v] = z.pairs[v];
    written[v] = z.written[v];
    whole = whole && written[v] == ~__mmask64{0};
    for (int k = 0; k < ZmmShuffle::kMaxPairs; ++k) {
      index[v][k] = _mm512_load_si512(z.index[v][k]);
      lanes[v][k] = z.lanes[v][k];
      first[v][k] = z.first[v][k];
    }
  }
  const __m128i count = _mm_cvtsi32_si128(shift);
  uint64_t j = 0;
  for (; j + p <= width; j += p) {
    const uint8_t* block = s + (mirror ? width - p - j : j) * srcPixel;
    if (Ahead) {
      const uint8_t* nextBlock = next.s + (block - s);
#pragma GCC unroll 6
      for (int u = 0; u < In; ++u) _mm_prefetch(reinterpret_cast<const char*>(nextBlock + 64 * u), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(next.d + j * dstPixel), _MM_HINT_T0);
    }
    __m512i in[In];
#pragma GCC unroll 6
    for (int u = 0; u < In; ++u) in[u] = _mm512_loadu_si512(block + 64 * u);
    uint8_t* outBlock = d + j * dstPixel;
#pragma GCC unroll 4
    for (int v = 0; v < Out; ++v) {
      // No lambda: it would not take the function's instruction set.
      __m512i o, second = _mm512_setzero_si512();
      if constexpr (In == 1) {
        // The zero-masked form: the plain one trips g++ 12's warning on its undefined operand.
        o = _mm512_maskz_permutexvar_epi8(~__mmask64{0}, index[v][0], in[0]);
      } else {
        const int u = first[v][0], t = first[v][1];
        o = _mm512_permutex2var_epi8(in[u], index[v][0], in[u + 1 < In ? u + 1 : u]);
        if (pairs[v] > 1) second = _mm512_permutex2var_epi8(in[t], index[v][1], in[t + 1 < In ? t + 1 : t]);
      }
      if (pairs[v] > 1) o = _mm512_mask_blend_epi8(lanes[v][1], o, second);
      if (wide) o = _mm512_sll_epi16(o, count);
      if (whole) _mm512_storeu_si512(outBlock + 64 * v, o);
      else _mm512_mask_storeu_epi8(outBlock + 64 * v, written[v], o);
    }
  }
  return j;
}

// As shuffleRowZmm for HighShuffle's blocks. With Ahead, the block eight blocks on (3 KB of
// source; in the next row near the end of this one) is fetched, and every output line of it
// for writing: measured 4 to 9 per cent faster than the row after this one fetched along it,
// which itself ran 5 to 14 per cent faster with all of a block's output lines than with its first.
template <int Out, bool Ahead>
__attribute__((target("avx512f,avx512bw,avx512vbmi,prfchw"))) uint64_t highRowZmm(uint8_t* d, const uint8_t* s,
                                                                                  uint64_t width,
                                                                                  const HighShuffle& h, bool mirror,
                                                                                  const NextRow& next) {
  constexpr uint64_t kAhead = 8, srcPixel = 6, dstPixel = Out;
  __m512i index[Out][2];
  __mmask64 later[Out], written[Out];
  int from[Out];
  bool whole = true;
  const bool inOrder = Out == 3 && h.inOrder;
  for (int v = 0; v < Out; ++v) {
    index[v][0] = _mm512_load_si512(h.index[v][0]);
    index[v][1] = _mm512_load_si512(h.index[v][1]);
    later[v] = h.later[v];
    written[v] = h.written[v];
    from[v] = h.from[v];
    whole = whole && written[v] == ~__mmask64{0};
  }
  alignas(64) uint8_t highBytes[64];
  for (int j = 0; j < 64; ++j) highBytes[j] = static_cast<uint8_t>(2 * j + 1);
  const __m512i high = _mm512_load_si512(highBytes);
  const uint64_t blocks = width / 64;
  for (uint64_t k = 0; k < blocks; ++k) {
    const uint64_t j = 64 * k;
    const uint8_t* block = s + (mirror ? width - 64 - j : j) * srcPixel;
    if (Ahead) {
      const bool here = k + kAhead < blocks;
      const uint64_t ja = 64 * (here ? k + kAhead : std::min(k + kAhead - blocks, blocks - 1));
      const uint8_t* aheadSrc = (here ? s : next.s) + (mirror ? width - 64 - ja : ja) * srcPixel;
      const uint8_t* aheadDst = (here ? d : next.d) + ja * dstPixel;
#pragma GCC unroll 6
      for (int u = 0; u < 6; ++u) _mm_prefetch(reinterpret_cast<const char*>(aheadSrc + 64 * u), _MM_HINT_T0);
#pragma GCC unroll 4
      for (int v = 0; v < Out; ++v) _mm_prefetch(reinterpret_cast<const char*>(aheadDst + 64 * v), _MM_HINT_ET0);
    }
    const __m512i h0 = _mm512_permutex2var_epi8(_mm512_loadu_si512(block), high, _mm512_loadu_si512(block + 64));
    const __m512i h1 =
        _mm512_permutex2var_epi8(_mm512_loadu_si512(block + 128), high, _mm512_loadu_si512(block + 192));
    const __m512i h2 =
        _mm512_permutex2var_epi8(_mm512_loadu_si512(block + 256), high, _mm512_loadu_si512(block + 320));
    uint8_t* outBlock = d + j * dstPixel;
    if (inOrder) {
      _mm512_storeu_si512(outBlock, h0);
      _mm512_storeu_si512(outBlock + 64, h1);
      _mm512_storeu_si512(outBlock + 128, h2);
      continue;
    }
#pragma GCC unroll 4
    for (int v = 0; v < Out; ++v) {
      __m512i o;
      if (from[v] == 1) o = _mm512_permutex2var_epi8(h0, index[v][0], h1);
      else if (from[v] == 2) o = _mm512_permutex2var_epi8(h1, index[v][1], h2);
      else
        o = _mm512_mask_blend_epi8(later[v], _mm512_permutex2var_epi8(h0, index[v][0], h1),
                                   _mm512_permutex2var_epi8(h1, index[v][1], h2));
      if (whole) _mm512_storeu_si512(outBlock + 64 * v, o);
      else _mm512_mask_storeu_epi8(outBlock + 64 * v, written[v], o);
    }
  }
  return blocks * 64;
}

template <bool Ahead>
uint64_t highRowZmmAt(uint8_t* d, const uint8_t* s, uint64_t width, const HighShuffle& h, bool mirror,
                      const NextRow& next) {
  if (h.outVectors == 3) return highRowZmm<3, Ahead>(d, s, width, h, mirror, next);
  if (h.outVectors == 4) return highRowZmm<4, Ahead>(d, s, width, h, mirror, next);
  return 0;
}

template <bool Ahead>
uint64_t shuffleRowZmmAt(uint8_t* d, const uint8_t* s, uint64_t width, const ZmmShuffle& z, bool mirror, int shift,
                         bool wide, const NextRow& next) {
  return byShape(z.inVectors, z.outVectors, [&](auto in, auto out) {
    return shuffleRowZmm<decltype(in)::value, decltype(out)::value, Ahead>(d, s, width, z, mirror, shift, wide, next);
  });
}

bool zmmShufflesRun() { return rowLevel() == RowLevel::Avx512; }

uint64_t shuffleRow(uint8_t* d, const uint8_t* s, uint64_t width, const BlockShuffle& b, bool mirror, int shift,
                    bool wide, const NextRow& next) {
  if (rowLevel() == RowLevel::Plain) return 0;
  uint64_t done = 0;
  if (b.zmm && b.highForm.outVectors != 0)
    done = next.d ? highRowZmmAt<true>(d, s, width, b.highForm, mirror, next)
                  : highRowZmmAt<false>(d, s, width, b.highForm, mirror, next);
  else if (b.zmm)
    done = next.d ? shuffleRowZmmAt<true>(d, s, width, b.zmmForm, mirror, shift, wide, next)
                  : shuffleRowZmmAt<false>(d, s, width, b.zmmForm, mirror, shift, wide, next);
  // The rest of the row by the 128-bit blocks: the first pixels of a mirrored source, the
  // ones after those done otherwise.
  const uint64_t srcPixel = static_cast<uint64_t>(b.inVectors) * 16 / static_cast<uint64_t>(b.pixels);
  const uint64_t dstPixel = static_cast<uint64_t>(b.outVectors) * 16 / static_cast<uint64_t>(b.pixels);
  uint8_t* restD = d + done * dstPixel;
  const uint8_t* restS = mirror ? s : s + done * srcPixel;
  const NextRow restNext = next.d ? NextRow{next.d + (restD - d), next.s + (restS - s)} : next;
  return done + (next.d ? shuffleRowAt<true>(restD, restS, width - done, b, mirror, shift, wide, restNext)
                        : shuffleRowAt<false>(restD, restS, width - done, b, mirror, shift, wide, restNext));
}
#else
uint64_t copyRowRgb8Fast(uint8_t*, int, const uint8_t*, uint64_t, bool, bool, const uint8_t*, const uint8_t*) {
  return 0;
}
uint64_t shuffleRow(uint8_t*, const uint8_t*, uint64_t, const BlockShuffle&, bool, int, bool, const NextRow&) {
  return 0;
}
bool zmmShufflesRun() { return false; }
#endif

}  // namespace

void CapCopyLevel(const char* level) {
#if defined(__x86_64__)
  cappedLevel().store(capOf(topLevel(), level), std::memory_order_relaxed);
#else
  (void)level;
#endif
}

namespace {

// Three-channel 16-bit rows into 16-bit samples shifted left, or into their high bytes: the
// block kernel for the callers' pixel sizes, the row loop for the rest.
template <typename D, class Convert>
int copyRgb16(D* dst, uint32_t dstRowLength, uint32_t dstPixelSize, const uint16_t* src, uint32_t srcRowLength,
              uint32_t srcPixelSize, const Window& w, bool swap, int shift, Convert convert) {
  if (!dst || !src || dstPixelSize < 3 || srcPixelSize < 3 || !windowFits(w, srcRowLength, dstRowLength)) return 0;
  constexpr bool wide = sizeof(D) == 2;
  const bool blocks = srcPixelSize == 3 && (dstPixelSize == 3 || (!wide && dstPixelSize == 4));
  const bool plainRows = wide && blocks && !w.mirror && !swap && shift == 0;
  if constexpr (wide) {
    if (plainRows) {
      copyPlainRows(dst, uint64_t{dstRowLength} * 3, src, srcRowLength, 3, w);
      return 1;
    }
  }
  BlockShuffle b;
  if (blocks) b = makeBlockShuffle(wide ? 8 : 16, 3, wide ? 2 : 1, static_cast<int>(dstPixelSize), w.mirror, swap);
  forEachRow(w, [&](uint64_t i) {
    D* d = dst + at(i, dstRowLength, 0, dstPixelSize);
    const uint16_t* s = src + at(sourceRow(w, i), srcRowLength, w.x0, srcPixelSize);
    const uint64_t done =
        blocks ? shuffleRow(reinterpret_cast<uint8_t*>(d), reinterpret_cast<const uint8_t*>(s), w.width, b, w.mirror,
                            shift, wide,
                            nextRowOf(w, i, dst, uint64_t{dstRowLength} * dstPixelSize, src, srcRowLength,
                                      srcPixelSize))
               : 0;
    const uint64_t rest = w.width - done;
    if (rest != 0)
      copyRowRgb(d + done * dstPixelSize, dstPixelSize, w.mirror ? s : s + done * srcPixelSize, srcPixelSize, rest,
                 w.mirror, swap, convert);
  });
  return 1;
}

int copyRgb8(uint8_t* dst, uint32_t dstRowLength, uint32_t dstPixelSize, const uint8_t* src, uint32_t srcRowLength,
             uint32_t srcPixelSize, const Window& w, bool swap) {
  if (!dst || !src || dstPixelSize < 3 || srcPixelSize < 3 || !windowFits(w, srcRowLength, dstRowLength)) return 0;
  const auto same = [](uint8_t v) { return v; };
  const bool packed = srcPixelSize == 3 && (dstPixelSize == 3 || dstPixelSize == 4);
  forEachRow(w, [&](uint64_t i) {
    uint8_t* d = dst + at(i, dstRowLength, 0, dstPixelSize);
    const uint8_t* s = src + at(sourceRow(w, i), srcRowLength, w.x0, srcPixelSize);
    if (!packed) {
      copyRowRgb(d, dstPixelSize, s, srcPixelSize, w.width, w.mirror, swap, same);
      return;
    }
    if (dstPixelSize == 3 && !w.mirror && !swap) {
      std::memcpy(d, s, static_cast<size_t>(w.width) * 3);
      return;
    }
    const int dp = static_cast<int>(dstPixelSize);
    // The row the loop takes next (this one again at the end): prefetching reads it, never writes.
    const uint64_t next = w.flip == w.mirror ? (i + 1 < w.height ? i + 1 : i) : (i > 0 ? i - 1 : i);
    const uint8_t* nextD = dst + at(next, dstRowLength, 0, dstPixelSize);
    const uint8_t* nextS = src + at(sourceRow(w, next), srcRowLength, w.x0, srcPixelSize);
    // Only a row read against the way the rows go needs the next one fetched ahead.
    const bool ahead = w.flip != w.mirror;
    const uint64_t done = copyRowRgb8Fast(d, dp, s, w.width, w.mirror, swap, ahead ? nextD : nullptr, nextS);
    // The rest: destination pixels done..width-1, from the matching source pixels.
    const uint64_t rest = w.width - done;
    if (rest != 0)
      copyRowRgb(d + done * dstPixelSize, dstPixelSize, w.mirror ? s : s + done * 3, 3, rest, w.mirror, swap, same);
  });
  return 1;
}

int accumulateRgb8(uint8_t* dst, uint32_t dstRowLength, uint32_t dstPixelSize, const uint8_t* src,
                   uint32_t srcRowLength, uint32_t srcPixelSize, const Window& w, int mode, uint32_t count,
                   bool clearFourth) {
  if (!dst || !src || dstPixelSize < 3 || srcPixelSize < 3 || !windowFits(w, srcRowLength, dstRowLength)) return 0;
  walk(w, [&](uint64_t i, uint64_t j, uint64_t sr, uint64_t sc) {
    uint8_t* d = dst + at(i, dstRowLength, j, dstPixelSize);
    const uint8_t* s = src + at(sr, srcRowLength, sc, srcPixelSize);
    for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>(accumulate(d[k], s[2 - k], mode, count, 255));
    if (clearFourth) d[3] = 0;
  });
  return 1;
}

int accumulatePacked10(uint16_t* dst, uint32_t dstRowLength, const uint32_t* src, uint32_t srcRowLength,
                       const Window& w, int shift, int mode, uint32_t count, bool monochrome) {
  if (!dst || !src || !windowFits(w, srcRowLength, dstRowLength)) return 0;
  const int s = tenBitShift(shift);
  const uint64_t samples = monochrome ? 1 : 3;
  walk(w, [&](uint64_t i, uint64_t j, uint64_t sr, uint64_t sc) {
    uint16_t* d = dst + at(i, dstRowLength, j, samples);
    const uint32_t word = src[at(sr, srcRowLength, sc, 1)];
    if (monochrome) {
      *d = static_cast<uint16_t>(accumulate(*d, packedChannel(word, 2) << s, mode, count, 65535));
      return;
    }
    for (int k = 0; k < 3; ++k)
      d[k] = static_cast<uint16_t>(accumulate(d[k], packedChannel(word, k) << s, mode, count, 65535));
  });
  return 1;
}

}  // namespace

int CopyMono16Oriented(uint16_t* dst, uint32_t dstRowLength, const uint16_t* src, uint32_t srcRowLength, uint32_t x0,
                       uint32_t y0, uint32_t width, uint32_t height, int orientation, int shift) {
  const Window w = makeWindow(x0, y0, width, height, orientation, height);
  if (!dst || !src || !windowFits(w, srcRowLength, dstRowLength)) return 0;
  const int s = leftShift(shift);
  if (!w.mirror && s == 0) {
    copyPlainRows(dst, dstRowLength, src, srcRowLength, 1, w);
    return 1;
  }
  const BlockShuffle b = makeBlockShuffle(8, 1, 2, 1, w.mirror, false);
  forEachRow(w, [&](uint64_t i) {
    uint16_t* d = dst + at(i, dstRowLength, 0, 1);
    const uint16_t* p = src + at(sourceRow(w, i), srcRowLength, w.x0, 1);
    const uint64_t done =
        shuffleRow(reinterpret_cast<uint8_t*>(d), reinterpret_cast<const uint8_t*>(p), w.width, b, w.mirror, s, true,
                   nextRowOf(w, i, dst, dstRowLength, src, srcRowLength, 1));
    if (!w.mirror) {
      for (uint64_t j = done; j < w.width; ++j) d[j] = static_cast<uint16_t>(uint32_t{p[j]} << s);
    } else {
      for (uint64_t j = done; j < w.width; ++j) d[j] = static_cast<uint16_t>(uint32_t{p[w.width - 1 - j]} << s);
    }
  });
  return 1;
}

int CopyRgb8Oriented(uint8_t* dst, uint32_t dstRowLength, uint32_t dstPixelSize, const uint8_t* src,
                     uint32_t srcRowLength, uint32_t srcPixelSize, uint32_t x0, uint32_t y0, uint32_t width,
                     uint32_t height, int orientation, int shift, int swap) {
  const int s = leftShift(shift);
  const Window w = makeWindow(x0, y0, width, height, orientation, height);
  if (s == 0) return copyRgb8(dst, dstRowLength, dstPixelSize, src, srcRowLength, srcPixelSize, w, swap == 1);
  return copyRgb(dst, dstRowLength, dstPixelSize, src, srcRowLength, srcPixelSize, w, swap == 1,
                 [s](uint8_t v) { return static_cast<uint8_t>(uint32_t{v} << s); });
}

int CopyRgb16Oriented(uint16_t* dst, uint32_t dstRowLength, uint32_t dstPixelSize, const uint16_t* src,
                      uint32_t srcRowLength, uint32_t srcPixelSize, uint32_t x0, uint32_t y0, uint32_t width,
                      uint32_t height, int orientation, int shift, int swap) {
  const int s = leftShift(shift);
  return copyRgb16(dst, dstRowLength, dstPixelSize, src, srcRowLength, srcPixelSize,
                   makeWindow(x0, y0, width, height, orientation, height), swap == 1, s,
                   [s](uint16_t v) { return static_cast<uint16_t>(uint32_t{v} << s); });
}

int CopyRgb16To8Oriented(uint8_t* dst, uint32_t dstRowLength, uint32_t dstPixelSize, const uint16_t* src,
                         uint32_t srcRowLength, uint32_t srcPixelSize, uint32_t x0, uint32_t y0, uint32_t width,
                         uint32_t height, int orientation, int swap) {
  return copyRgb16(dst, dstRowLength, dstPixelSize, src, srcRowLength, srcPixelSize,
                   makeWindow(x0, y0, width, height, orientation, height), swap == 1, 0,
                   [](uint16_t v) { return static_cast<uint8_t>(v >> 8); });
}

int AccumulateRgb8Oriented(uint8_t* dst, uint32_t dstRowLength, uint32_t dstPixelSize, const uint8_t* src,
                           uint32_t srcRowLength, uint32_t srcHeight, uint32_t srcPixelSize, uint32_t x0, uint32_t y0,
                           uint32_t width, uint32_t height, int mode, uint32_t count, int orientation) {
  if (uint64_t{y0} + height > srcHeight) return 0;
  return accumulateRgb8(dst, dstRowLength, dstPixelSize, src, srcRowLength, srcPixelSize,
                        makeWindow(x0, y0, width, height, orientation, srcHeight), mode, count, false);
}

int AccumulatePacked10Oriented(uint16_t* dst, uint32_t dstRowLength, const uint32_t* src, uint32_t srcRowLength,
                               uint32_t srcHeight, uint32_t x0, uint32_t y0, uint32_t width, uint32_t height, int shift,
                               int mode, uint32_t count, int orientation, int monochrome) {
  if (uint64_t{y0} + height > srcHeight) return 0;
  return accumulatePacked10(dst, dstRowLength, src, srcRowLength,
                            makeWindow(x0, y0, width, height, orientation, srcHeight), shift, mode, count,
                            monochrome == 1);
}

int AccumulateRgb8(uint8_t* dst, uint32_t dstRowLength, const uint8_t* src, uint32_t srcRowLength, uint32_t x0,
                   uint32_t width, uint32_t height, int mode, uint32_t count) {
  return accumulateRgb8(dst, dstRowLength, 3, src, srcRowLength, 3, makeWindow(x0, 0, width, height, 0, height), mode,
                        count, false);
}

int AccumulateRgb8ToRgbx(uint8_t* dst, uint32_t dstRowLength, const uint8_t* src, uint32_t srcRowLength, uint32_t x0,
                         uint32_t width, uint32_t height, int mode, uint32_t count) {
  return accumulateRgb8(dst, dstRowLength, 4, src, srcRowLength, 3, makeWindow(x0, 0, width, height, 0, height), mode,
                        count, true);
}

int AccumulatePacked10(uint16_t* dst, uint32_t dstRowLength, const uint32_t* src, uint32_t srcRowLength, uint32_t x0,
                       uint32_t width, uint32_t height, int shift, int mode, uint32_t count) {
  return accumulatePacked10(dst, dstRowLength, src, srcRowLength, makeWindow(x0, 0, width, height, 0, height), shift,
                            mode, count, false);
}

}  // namespace usbcore

// pixkern_AVX2: 16 samples per step with AVX2 and FMA. The loader picks it
// only when the system saves the AVX state and the processor has both.
#include <immintrin.h>

#include "isa/lcms_avx2.h"
#include "isa/colour_kernels.h"
#include "isa/processor_base.h"
#include "isa/sharpen_kernels.h"
#include "isa/vector_steps.h"

namespace flt {
namespace {

inline __m256i Load(const u16* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void Store(u16* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
inline __m256i Not(__m256i v) { return _mm256_xor_si256(v, _mm256_set1_epi16(-1)); }

// Sub-multiply of 16 samples in 16-bit lanes, exact for shifts 8 to 16.
inline __m256i SubMul16(__m256i d, __m256i low, __m256i high, u32 shift) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i hiDH = _mm256_mulhi_epu16(d, high), loDH = _mm256_mullo_epi16(d, high);
  const __m256i mid = _mm256_adds_epu16(loDH, _mm256_mulhi_epu16(d, low));
  const __m256i highOver = Not(_mm256_cmpeq_epi16(hiDH, zero));
  if (shift == 16) return _mm256_or_si256(mid, highOver);
  const __m128i wide = _mm_cvtsi32_si128(static_cast<int>(2 * shift - 16));
  const __m256i over = _mm256_or_si256(highOver, Not(_mm256_cmpeq_epi16(_mm256_srl_epi16(mid, wide), zero)));
  const __m256i r =
      _mm256_add_epi16(_mm256_srl_epi16(_mm256_mullo_epi16(d, low), _mm_cvtsi32_si128(static_cast<int>(shift))),
                       _mm256_sll_epi16(mid, _mm_cvtsi32_si128(static_cast<int>(16 - shift))));
  const __m256i limit = _mm256_set1_epi16(static_cast<short>((1u << shift) - 1));
  return _mm256_blendv_epi8(r, limit, over);
}

// The AVX2 table: 32-bit entries, the width the gather reads.
class LUT final : public ILut {
 public:
  LUT(const u16* table, u32 count) {
    entries.reserve(count);
    for (u32 i = 0; i < count; ++i) entries.push_back(table[i]);
  }
  std::vector<u32> entries;
};

}  // namespace

class FltProcessor final : public LcmsSlotsAVX2<ProcessorBase> {
 public:
  PIXKERN_SHARPEN_SLOTS(avx2)
  PIXKERN_COLOUR_SLOTS(AVXSeparator, colour::avx2::SeparateBayerWithLut, ColorTwisterC3f, colour::avx2::ColorTwist16, colour::Avx2Interpolations)
  void ApplyLutInPlace(const LutPlane& plane, const ILut& table) override { ApplyLut(plane, plane, table); }
  void ApplyLut(const LutPlane& source, const LutPlane& destination, const ILut& table) override {
    const int* entries = reinterpret_cast<const int*>(static_cast<const LUT&>(table).entries.data());
    steps::Rows16<16>(source.samples, destination.samples, plain::LutCount(source), [&](const u16* in, u16* out) {
      const __m256i v = Load(in);
      const __m256i lo = _mm256_i32gather_epi32(entries, _mm256_cvtepu16_epi32(_mm256_castsi256_si128(v)), 4);
      const __m256i hi = _mm256_i32gather_epi32(entries, _mm256_cvtepu16_epi32(_mm256_extracti128_si256(v, 1)), 4);
      Store(out, _mm256_permute4x64_epi64(_mm256_packus_epi32(lo, hi), 0xD8));
    });
  }
  std::unique_ptr<ILut>* CreateLut(std::unique_ptr<ILut>* owner, const u16* table, u32 count) override {
    *owner = std::make_unique<LUT>(table, count);
    return owner;
  }
  void ShiftRight(const u16* source, u16* destination, u32 shift, u32 count) override {
    const __m128i s = _mm_cvtsi32_si128(static_cast<int>(shift > 16 ? 16 : shift));
    steps::Rows16<16>(source, destination, count,
                      [&](const u16* in, u16* out) { Store(out, _mm256_srl_epi16(Load(in), s)); });
  }
  void ClampInPlace(u16* row, u32 count, u16 max) override { ClampCopy(row, row, count, max); }
  void ClampCopy(const u16* source, u16* destination, u32 count, u16 max) override {
    const __m256i m = _mm256_set1_epi16(static_cast<short>(max));
    steps::Rows16<16>(source, destination, count,
                      [&](const u16* in, u16* out) { Store(out, _mm256_min_epu16(Load(in), m)); });
  }
  void InterleaveBGR(const u16* a, const u16* b, const u16* c, u32 count, u16* out) override {
    u32 i = 0;
    for (; count - i > 16; i += 16) plain::InterleaveBGR(a + i, b + i, c + i, 16, out + 3 * i);
    plain::InterleaveBGR(a + i, b + i, c + i, count - i, out + 3 * i);
  }
  void SubMulShading(u16* image, const u16* dark, const u16* gainLow, const u16* gainHigh, u32 count,
                     u32 shift) override {
    const bool scale = gainLow && gainHigh;
    if (scale && (shift < 8 || shift > 16)) return plain::SubMulShading(image, dark, gainLow, gainHigh, count, shift);
    const auto step = [&](u16* row, const u16* dk, const u16* lo, const u16* hi) {
      __m256i d = Load(row);
      if (dk) d = _mm256_subs_epu16(d, Load(dk));
      if (lo) d = SubMul16(d, Load(lo), Load(hi), shift);
      Store(row, d);
    };
    steps::SubMulRows<16>(image, dark, gainLow, gainHigh, count, step);
  }
  void ConvertTo8(const u16* source, u8* destination, i32 count, u32 shift) override {
    if (count <= 0) return;
    const __m128i s = _mm_cvtsi32_si128(static_cast<int>(shift > 16 ? 16 : shift));
    const __m256i top = _mm256_set1_epi16(255);
    auto narrow = [&](const u16* in) { return _mm256_min_epu16(_mm256_srl_epi16(Load(in), s), top); };
    auto step = [&](const u16* in, u8* out) {
      const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(narrow(in), narrow(in + 16)), 0xD8);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), packed);
    };
    const u32 n = static_cast<u32>(count);
    u32 i = 0;
    for (; i + 32 <= n; i += 32) step(source + i, destination + i);
    if (i == n) return;
    alignas(32) u16 in[32] = {};
    alignas(32) u8 out[32];
    std::memcpy(in, source + i, (n - i) * 2);
    step(in, out);
    std::memcpy(destination + i, out, n - i);
  }
  void SubSpread(u16* row, u16 low, u16 high, u32 count) override {
    if (count == 0) return;
    if (high <= low) return plain::SubSpread(row, low, high, count);
    const steps::RoundDown roundDown;
    const __m256 scale = _mm256_set1_ps(static_cast<float>(high) / static_cast<float>(high - low));
    const __m256i lowV = _mm256_set1_epi16(static_cast<short>(low));
    const __m256 half = _mm256_set1_ps(0.5f), top = _mm256_set1_ps(65535.0f), bottom = _mm256_setzero_ps();
    auto spread = [&](__m128i d16) {
      __m256 y = _mm256_fmadd_ps(_mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(d16)), scale, half);
      y = _mm256_min_ps(_mm256_max_ps(y, bottom), top);
      return _mm256_cvtps_epi32(y);
    };
    steps::Rows16<16>(row, row, count, [&](const u16* in, u16* out) {
      const __m256i d = _mm256_subs_epu16(Load(in), lowV);
      const __m256i lo = spread(_mm256_castsi256_si128(d)), hi = spread(_mm256_extracti128_si256(d, 1));
      Store(out, _mm256_permute4x64_epi64(_mm256_packus_epi32(lo, hi), 0xD8));
    });
  }
  void Unpack10(const u8* packed, u16* out, u64 count) override {
    // Two five-byte groups per 128-bit lane, each in the low 40 bits of a
    // 64-bit lane, then the four samples moved to the lane's words.
    const __m256i shuffle = _mm256_setr_epi8(0, 1, 2, 3, 4, -1, -1, -1, 5, 6, 7, 8, 9, -1, -1, -1, 0, 1, 2, 3, 4, -1,
                                             -1, -1, 5, 6, 7, 8, 9, -1, -1, -1);
    const __m256i m0 = _mm256_set1_epi64x(0x3ff), m1 = _mm256_set1_epi64x(0x3ffLL << 16),
                  m2 = _mm256_set1_epi64x(0x3ffLL << 32), m3 = _mm256_set1_epi64x(0x3ffLL << 48);
    auto step = [&](const u8* in, u16* o) {
      const __m256i raw = _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in))),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 10)), 1);
      const __m256i g = _mm256_shuffle_epi8(raw, shuffle);
      const __m256i s = _mm256_or_si256(
          _mm256_or_si256(_mm256_and_si256(g, m0), _mm256_and_si256(_mm256_slli_epi64(g, 6), m1)),
          _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi64(g, 12), m2),
                          _mm256_and_si256(_mm256_slli_epi64(g, 18), m3)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), s);
    };
    // A step reads 26 bytes for its 20: whole steps only while they stay inside.
    const u64 bytes = (count * 10 + 7) / 8;
    u64 i = 0;
    for (; i + 16 <= count && i / 16 * 20 + 26 <= bytes; i += 16) step(packed + i / 16 * 20, out + i);
    while (i < count) {
      const u64 rest = count - i < 16 ? count - i : 16;
      alignas(32) u8 staged[32] = {};
      alignas(32) u16 samples[16];
      std::memcpy(staged, packed + i / 16 * 20, (rest * 10 + 7) / 8);
      step(staged, samples);
      std::memcpy(out + i, samples, rest * sizeof(u16));
      i += rest;
    }
  }
};

}  // namespace flt

PIXKERN_DEFINE_GET_PROCESSOR(flt::FltProcessor)

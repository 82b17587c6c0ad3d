// pixkern_SSE2: 8 samples per step with SSE2; the 10-bit unpacking uses one
// SSSE3 byte shuffle when the processor has it.
#include <emmintrin.h>
#include <tmmintrin.h>

#include <cpuid.h>

#include "isa/lcms_sse2.h"
#include "isa/colour_kernels.h"
#include "isa/processor_base.h"
#include "isa/sharpen_kernels.h"
#include "isa/vector_steps.h"

namespace flt {
namespace {

inline __m128i Load(const u16* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(u16* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Unsigned 16-bit minimum from the signed one: both operands' sign bits flipped.
inline __m128i MinU16(__m128i a, __m128i b) {
  const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
  return _mm_xor_si128(_mm_min_epi16(_mm_xor_si128(a, flip), _mm_xor_si128(b, flip)), flip);
}

// Each five-byte group into the low 40 bits of a 64-bit lane, then the four
// samples moved to the lane's 16-bit words.
__attribute__((target("ssse3"))) inline void Unpack10Step(const u8* in, u16* o) {
  const __m128i shuffle = _mm_setr_epi8(0, 1, 2, 3, 4, -1, -1, -1, 5, 6, 7, 8, 9, -1, -1, -1);
  const __m128i m0 = _mm_set1_epi64x(0x3ff), m1 = _mm_set1_epi64x(0x3ffLL << 16),
                m2 = _mm_set1_epi64x(0x3ffLL << 32), m3 = _mm_set1_epi64x(0x3ffLL << 48);
  const __m128i g = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), shuffle);
  const __m128i s = _mm_or_si128(_mm_or_si128(_mm_and_si128(g, m0), _mm_and_si128(_mm_slli_epi64(g, 6), m1)),
                                 _mm_or_si128(_mm_and_si128(_mm_slli_epi64(g, 12), m2),
                                              _mm_and_si128(_mm_slli_epi64(g, 18), m3)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), s);
}

__attribute__((target("ssse3"))) void Unpack10Ssse3(const u8* packed, u16* out, u64 count) {
  // A step reads 16 bytes for its 10: whole steps only while they stay inside.
  const u64 bytes = (count * 10 + 7) / 8;
  u64 i = 0;
  for (; i + 8 <= count && i / 8 * 10 + 16 <= bytes; i += 8) Unpack10Step(packed + i / 8 * 10, out + i);
  while (i < count) {
    const u64 rest = count - i < 8 ? count - i : 8;
    alignas(16) u8 staged[16] = {};
    alignas(16) u16 samples[8];
    std::memcpy(staged, packed + i / 8 * 10, (rest * 10 + 7) / 8);
    Unpack10Step(staged, samples);
    std::memcpy(out + i, samples, rest * sizeof(u16));
    i += rest;
  }
}

// Sub-multiply of 8 samples in 16-bit lanes, exact for shifts 8 to 16.
inline __m128i SubMul8(__m128i d, __m128i low, __m128i high, u32 shift) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i hiDH = _mm_mulhi_epu16(d, high), loDH = _mm_mullo_epi16(d, high);
  const __m128i hiDL = _mm_mulhi_epu16(d, low);
  const __m128i mid = _mm_adds_epu16(loDH, hiDL);
  const __m128i highOver = _mm_xor_si128(_mm_cmpeq_epi16(hiDH, zero), _mm_set1_epi16(-1));
  if (shift == 16) return _mm_or_si128(mid, highOver);
  const __m128i over = _mm_or_si128(
      highOver, _mm_xor_si128(_mm_cmpeq_epi16(_mm_srl_epi16(mid, _mm_cvtsi32_si128(static_cast<int>(2 * shift - 16))),
                                              zero),
                              _mm_set1_epi16(-1)));
  const __m128i loDL = _mm_mullo_epi16(d, low);
  const __m128i r = _mm_add_epi16(_mm_srl_epi16(loDL, _mm_cvtsi32_si128(static_cast<int>(shift))),
                                  _mm_sll_epi16(mid, _mm_cvtsi32_si128(static_cast<int>(16 - shift))));
  const __m128i limit = _mm_set1_epi16(static_cast<short>((1u << shift) - 1));
  return _mm_or_si128(_mm_and_si128(over, limit), _mm_andnot_si128(over, r));
}

// Leaf 1 ECX bit 9; a processor whose highest leaf is 0 has none.
bool HasSsse3() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid_max(0, nullptr) < 1) return false;
  __cpuid(1, a, b, c, d);
  return (c & (1u << 9)) != 0;
}

}  // namespace

class FltProcessor final : public LcmsSlotsSSE2<ScalarLutSlots<ProcessorBase>> {
 public:
  PIXKERN_SHARPEN_SLOTS(sse2)
  PIXKERN_COLOUR_SLOTS(NormalSeparatorBayer, colour::plain::SeparateBayerWithLut, CColorTwisterC3f, colour::sse2::ColorTwist16, colour::Sse2Interpolations)
  FltProcessor() : ssse3_(HasSsse3()) {}

  void ShiftRight(const u16* source, u16* destination, u32 shift, u32 count) override {
    const __m128i s = _mm_cvtsi32_si128(static_cast<int>(shift > 16 ? 16 : shift));
    steps::Rows16<8>(source, destination, count,
                     [&](const u16* in, u16* out) { Store(out, _mm_srl_epi16(Load(in), s)); });
  }
  void ClampInPlace(u16* row, u32 count, u16 max) override { ClampCopy(row, row, count, max); }
  void ClampCopy(const u16* source, u16* destination, u32 count, u16 max) override {
    const __m128i m = _mm_set1_epi16(static_cast<short>(max));
    steps::Rows16<8>(source, destination, count, [&](const u16* in, u16* out) { Store(out, MinU16(Load(in), m)); });
  }
  void InterleaveBGR(const u16* a, const u16* b, const u16* c, u32 count, u16* out) override {
    const u32 blocks = count / 8;
    for (u32 k = 0; k < blocks; ++k) plain::InterleaveBGR(a + 8 * k, b + 8 * k, c + 8 * k, 8, out + 24 * k);
    plain::InterleaveBGR(a + 8 * blocks, b + 8 * blocks, c + 8 * blocks, count - 8 * blocks, out + 24 * blocks);
  }
  void SubMulShading(u16* image, const u16* dark, const u16* gainLow, const u16* gainHigh, u32 count,
                     u32 shift) override {
    const bool scale = gainLow && gainHigh;
    if (scale && (shift < 8 || shift > 16)) return plain::SubMulShading(image, dark, gainLow, gainHigh, count, shift);
    const auto step = [&](u16* row, const u16* dk, const u16* lo, const u16* hi) {
      __m128i d = Load(row);
      if (dk) d = _mm_subs_epu16(d, Load(dk));
      if (lo) d = SubMul8(d, Load(lo), Load(hi), shift);
      Store(row, d);
    };
    steps::SubMulRows<8>(image, dark, gainLow, gainHigh, count, step);
  }
  void ConvertTo8(const u16* source, u8* destination, i32 count, u32 shift) override {
    if (count <= 0) return;
    const __m128i s = _mm_cvtsi32_si128(static_cast<int>(shift > 16 ? 16 : shift));
    const __m128i top = _mm_set1_epi16(255);
    auto narrow = [&](__m128i v) {
      v = _mm_srl_epi16(v, s);
      return _mm_sub_epi16(v, _mm_subs_epu16(v, top));  // min(v, 255)
    };
    auto step = [&](const u16* in, u8* out) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(narrow(Load(in)), narrow(Load(in + 8))));
    };
    const u32 n = static_cast<u32>(count);
    u32 i = 0;
    for (; i + 16 <= n; i += 16) step(source + i, destination + i);
    if (i == n) return;
    alignas(16) u16 in[16] = {};
    alignas(16) u8 out[16];
    std::memcpy(in, source + i, (n - i) * 2);
    step(in, out);
    std::memcpy(destination + i, out, n - i);
  }
  void SubSpread(u16* row, u16 low, u16 high, u32 count) override {
    if (count == 0) return;
    if (high <= low) return plain::SubSpread(row, low, high, count);
    const steps::RoundDown roundDown;
    const __m128 scale = _mm_set1_ps(static_cast<float>(high) / static_cast<float>(high - low));
    const __m128i lowV = _mm_set1_epi16(static_cast<short>(low)), zero = _mm_setzero_si128();
    const __m128 half = _mm_set1_ps(0.5f), top = _mm_set1_ps(65535.0f), bottom = _mm_setzero_ps();
    const __m128i bias = _mm_set1_epi32(32768), flip = _mm_set1_epi16(static_cast<short>(0x8000));
    auto spread = [&](__m128i d32) {
      __m128 y = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(d32), scale), half);
      y = _mm_min_ps(_mm_max_ps(y, bottom), top);
      return _mm_sub_epi32(_mm_cvtps_epi32(y), bias);
    };
    steps::Rows16<8>(row, row, count, [&](const u16* in, u16* out) {
      const __m128i d = _mm_subs_epu16(Load(in), lowV);
      const __m128i r = _mm_packs_epi32(spread(_mm_unpacklo_epi16(d, zero)), spread(_mm_unpackhi_epi16(d, zero)));
      Store(out, _mm_xor_si128(r, flip));
    });
  }
  void Unpack10(const u8* packed, u16* out, u64 count) override {
    if (ssse3_) return Unpack10Ssse3(packed, out, count);
    plain::Unpack10(packed, out, count);
  }

 private:
  bool ssse3_;
};

}  // namespace flt

PIXKERN_DEFINE_GET_PROCESSOR(flt::FltProcessor)

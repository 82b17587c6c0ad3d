// Built with -mssse3; called only after Ssse3Allowed(). Nothing here may be inlined
// into code for other processors, so it uses intrinsics and plain loops only.
#include <tmmintrin.h>

#include <cstdint>

#include "processing/unpack_kernels.h"

namespace img::processing {

namespace {
// The lanes of PfncLaneTables: the right shift by 16 - bits brings each field down from
// the top of its lane with every other bit gone.
template <int bits>
inline __m128i UnpackStep(const uint8_t* s, __m128i shuffle, __m128i scale) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  return _mm_srli_epi16(_mm_mullo_epi16(_mm_shuffle_epi8(x, shuffle), scale), 16 - bits);
}

inline __m128i Shuffle(const PfncLaneTables& t) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.shuffle));
}
inline __m128i Scale(const PfncLaneTables& t) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.scale)); }

template <int bits, int stepBytes, int stepGroups>
uint64_t UnpackSteps(const uint8_t* s, uint64_t groups, uint64_t available, uint8_t* d,
                     __m128i shuffle, __m128i scale, bool stream) {
  uint64_t steps = available >= 16 ? (available - 16) / stepBytes + 1 : 0;
  if (steps > groups / stepGroups) steps = groups / stepGroups;
  if (stream && reinterpret_cast<uintptr_t>(d) % 16 == 0) {
    for (uint64_t i = 0; i < steps; ++i)
      _mm_stream_si128(reinterpret_cast<__m128i*>(d + 16 * i), UnpackStep<bits>(s + stepBytes * i, shuffle, scale));
    _mm_sfence();
    return steps * stepGroups;
  }
  for (uint64_t i = 0; i < steps; ++i)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * i),
                     UnpackStep<bits>(s + stepBytes * i, shuffle, scale));
  return steps * stepGroups;
}
}  // namespace

uint64_t UnpackPfnc10Ssse3(const uint8_t* s, uint64_t groups, uint64_t available, uint8_t* d, bool stream) {
  return UnpackSteps<10, 10, 2>(s, groups, available, d, Shuffle(kPfnc10Lanes), Scale(kPfnc10Lanes), stream);
}

uint64_t UnpackPfnc12Ssse3(const uint8_t* s, uint64_t groups, uint64_t available, uint8_t* d, bool stream) {
  return UnpackSteps<12, 12, 4>(s, groups, available, d, Shuffle(kPfnc12Lanes), Scale(kPfnc12Lanes), stream);
}

uint64_t Unpack10p32Ssse3(const uint8_t* s, uint64_t pixels, uint8_t* d) {
  // Four 32-bit pixels into twelve words: components at bits 0, 10 and 20 of each.
  const __m128i shuffleA = _mm_setr_epi8(0, 1, 1, 2, 2, 3, 4, 5, 5, 6, 6, 7, 8, 9, 9, 10);
  const __m128i scaleA = _mm_setr_epi16(64, 16, 4, 64, 16, 4, 64, 16);
  const __m128i shuffleB =
      _mm_setr_epi8(10, 11, 12, 13, 13, 14, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i scaleB = _mm_setr_epi16(4, 64, 16, 4, 0, 0, 0, 0);
  const uint64_t steps = pixels / 4;
  for (uint64_t i = 0; i < steps; ++i) {
    const uint8_t* in = s + 16 * i;
    uint8_t* out = d + 24 * i;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), UnpackStep<10>(in, shuffleA, scaleA));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), UnpackStep<10>(in, shuffleB, scaleB));
  }
  return steps * 4;
}

}  // namespace img::processing

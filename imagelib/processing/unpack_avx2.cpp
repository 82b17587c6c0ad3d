// Built with -mavx2; reached only through PfncUnpackKernel.
#include <immintrin.h>

#include <cstdint>

#include "processing/unpack_kernels.h"

namespace img::processing {

namespace {
// Each 128-bit half does what one step of the SSSE3 kernel does, the second half on the
// bytes after the first half's: the two halves are loaded apart.
template <int bits, int halfBytes, int halfGroups>
uint64_t Steps(const uint8_t* s, uint64_t groups, uint64_t available, uint8_t* d, const PfncLaneTables& lanes,
               bool stream) {
  constexpr uint64_t stepBytes = 2 * halfBytes;
  // The second load of step i ends at stepBytes * i + halfBytes + 16.
  uint64_t steps = available >= halfBytes + 16 ? (available - halfBytes - 16) / stepBytes + 1 : 0;
  if (steps > groups / (2 * halfGroups)) steps = groups / (2 * halfGroups);
  const __m256i shuffle2 = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes.shuffle)));
  const __m256i scale2 = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes.scale)));
  stream = stream && reinterpret_cast<uintptr_t>(d) % 32 == 0;
  for (uint64_t i = 0; i < steps; ++i) {
    const uint8_t* in = s + stepBytes * i;
    const __m256i x = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + halfBytes)), 1);
    const __m256i words = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_shuffle_epi8(x, shuffle2), scale2), 16 - bits);
    if (stream) _mm256_stream_si256(reinterpret_cast<__m256i*>(d + 32 * i), words);
    else _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32 * i), words);
  }
  if (stream) _mm_sfence();
  return steps * 2 * halfGroups;
}
}  // namespace

uint64_t UnpackPfnc10Avx2(const uint8_t* s, uint64_t groups, uint64_t available, uint8_t* d, bool stream) {
  return Steps<10, 10, 2>(s, groups, available, d, kPfnc10Lanes, stream);
}

uint64_t UnpackPfnc12Avx2(const uint8_t* s, uint64_t groups, uint64_t available, uint8_t* d, bool stream) {
  return Steps<12, 12, 4>(s, groups, available, d, kPfnc12Lanes, stream);
}

}  // namespace img::processing

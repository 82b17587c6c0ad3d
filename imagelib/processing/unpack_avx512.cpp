// Built with AVX-512 F, BW and VBMI; reached only through PfncUnpackKernel, where the
// processor has VBMI.
#include <immintrin.h>

#include <cstdint>

#include "processing/unpack_kernels.h"

namespace img::processing {

namespace {
// 32 pixels a step: word k takes the two bytes that hold bits bits * k to bits * k + bits - 1
// by one byte permute, shifts its field down by its own count and masks it. The load takes
// exactly the step's bytes, so no step reads past the stream.
template <unsigned bits>
uint64_t Steps(const uint8_t* s, uint64_t groups, uint64_t available, uint8_t* d, bool stream) {
  constexpr unsigned stepBytes = 32 * bits / 8, groupPixels = bits == 10 ? 4 : 2;
  alignas(64) uint8_t index[64];
  alignas(64) uint16_t counts[32];
  for (unsigned k = 0; k < 32; ++k) {
    index[2 * k] = uint8_t(bits * k / 8);
    index[2 * k + 1] = uint8_t(bits * k / 8 + 1);
    counts[k] = uint16_t(bits * k % 8);
  }
  const __m512i permute = _mm512_load_si512(index), shift = _mm512_load_si512(counts);
  const __m512i mask = _mm512_set1_epi16(short((1u << bits) - 1));
  const __mmask64 load = (__mmask64{1} << stepBytes) - 1;
  uint64_t steps = groups / (32 / groupPixels);
  if (steps > available / stepBytes) steps = available / stepBytes;
  stream = stream && reinterpret_cast<uintptr_t>(d) % 64 == 0;
  for (uint64_t i = 0; i < steps; ++i) {
    const __m512i x = _mm512_maskz_loadu_epi8(load, s + stepBytes * i);
    // The zero-masked permute: the plain one trips g++ 12's warning on its undefined operand.
    const __m512i pairs = _mm512_maskz_permutexvar_epi8(~__mmask64{0}, permute, x);
    const __m512i words = _mm512_and_si512(_mm512_srlv_epi16(pairs, shift), mask);
    if (stream) _mm512_stream_si512(reinterpret_cast<__m512i*>(d + 64 * i), words);
    else _mm512_storeu_si512(d + 64 * i, words);
  }
  if (stream) _mm_sfence();
  return steps * (32 / groupPixels);
}
}  // namespace

uint64_t UnpackPfnc10Avx512(const uint8_t* s, uint64_t groups, uint64_t available, uint8_t* d, bool stream) {
  return Steps<10>(s, groups, available, d, stream);
}

uint64_t UnpackPfnc12Avx512(const uint8_t* s, uint64_t groups, uint64_t available, uint8_t* d, bool stream) {
  return Steps<12>(s, groups, available, d, stream);
}

}  // namespace img::processing

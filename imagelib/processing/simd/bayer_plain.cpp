// The Bayer rows (3x3, 5x5 and classic) by plain code: the reference of the vector levels.
#include "processing/simd/bayer3x3_kernels.h"
#include "processing/simd/bayer5x5_kernels.h"
#include "processing/simd/bayer_classic_kernels.h"

namespace img::processing::simd {
namespace {
template <RowKind kind, bool swapped>
struct PlainRowOf {
  static void Run(const Row3x3Args& r) { PlainRow<kind, swapped>(r); }
};
template <bool withAlpha, bool bgr>
struct PlainClassicRowOf {
  static void Run(const ClassicRowArgs& r) { PlainClassicRow<withAlpha, bgr>(r); }
};
template <RowKind kind, bool swapped>
struct PlainRow5x5Of {
  static void Run(const Row5x5Args& r) { PlainRow5x5<kind, swapped>(r); }
};
// The byte permutations of the 512-bit colour rows.
bool Avx512Vbmi() {
  static const bool vbmi = __builtin_cpu_supports("avx512vbmi");
  return vbmi;
}
}  // namespace

uint8_t Luminance(uint32_t r, uint32_t g, uint32_t b) {
  // Built without contraction (-ffp-contract=off): no fused multiply-add.
  const float sum = float(r) * 0.299f + float(g) * 0.587f;
  const float y = sum + float(b) * 0.114f;
  return y >= 255.0f ? uint8_t(255) : uint8_t(y);
}

const ClassicRowFn* ClassicRowTable_Plain() { return MakeClassicTable<PlainClassicRowOf>(); }

const ClassicPairFn* ClassicPairTable_Plain() {
  return MakeClassicTable<ClassicRowsOf<PlainClassicRowOf>::Pair, ClassicPairFn>();
}

const Row5x5Fn* Row5x5Table_Plain() { return Make5x5Table<PlainRow5x5Of>(); }

const Row3x3Fn* Row3x3Table_Plain() { return MakeRowTable<PlainRowOf>(); }

ClassicRowFn ClassicRow(SimdLevel level, bool withAlpha, bool bgr) {
  const ClassicRowFn* table = level >= SimdLevel::Avx2  ? ClassicRowTable_Avx2()
                              : level >= SimdLevel::Avx ? ClassicRowTable_Avx()
                                                        : ClassicRowTable_Plain();
  return table[2 * (withAlpha ? 1 : 0) + (bgr ? 1 : 0)];
}

ClassicPairFn ClassicPair(SimdLevel level, bool withAlpha, bool bgr) {
  const ClassicPairFn* table = level >= SimdLevel::Avx2  ? ClassicPairTable_Avx2()
                               : level >= SimdLevel::Avx ? ClassicPairTable_Avx()
                                                         : ClassicPairTable_Plain();
  return table[2 * (withAlpha ? 1 : 0) + (bgr ? 1 : 0)];
}

Row5x5Fn Row5x5(SimdLevel level, RowKind kind, bool swapped) {
  if (level >= SimdLevel::Avx512 && Avx512Vbmi() && (kind == RowKind::Bytes3 || kind == RowKind::Bytes4))
    return Row5x5Table_Avx512()[2 * int(kind) + (swapped ? 1 : 0)];
  const Row5x5Fn* table = level >= SimdLevel::Avx2  ? Row5x5Table_Avx2()
                          : level >= SimdLevel::Avx ? Row5x5Table_Avx()
                                                    : Row5x5Table_Plain();
  return table[2 * int(kind) + (swapped ? 1 : 0)];
}

Row3x3Fn Row3x3(SimdLevel level, RowKind kind, bool swapped) {
  // The 256-bit luminance multiplies by fused multiply-add.
  static const bool fma = zorpu::GetCpuFeatures().fma;
  if (kind == RowKind::Mono8 && level >= SimdLevel::Avx2 && !fma) level = SimdLevel::Avx;
  if (level >= SimdLevel::Avx512 &&
      (kind == RowKind::Mono8 || (Avx512Vbmi() && (kind == RowKind::Bytes3 || kind == RowKind::Bytes4))))
    return Row3x3Table_Avx512()[2 * int(kind) + (swapped ? 1 : 0)];
  const Row3x3Fn* table = level >= SimdLevel::Avx2  ? Row3x3Table_Avx2()
                          : level >= SimdLevel::Avx ? Row3x3Table_Avx()
                                                    : Row3x3Table_Plain();
  return table[2 * int(kind) + (swapped ? 1 : 0)];
}

uint32_t SampleBits16(const uint8_t* p, uint64_t n) {
  uint32_t bits = 0;
  for (uint64_t i = 0; i < n; ++i) bits |= At<uint16_t>(p, i);
  return bits;
}

}  // namespace img::processing::simd

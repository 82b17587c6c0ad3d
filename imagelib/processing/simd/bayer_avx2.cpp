// The Bayer rows (3x3, 5x5 and classic) in 256-bit blocks. Built with -mavx2; reached only through
// the dispatcher.
#include "processing/simd/bayer3x3_kernels.h"
#include "processing/simd/bayer5x5_kernels.h"
#include "processing/simd/bayer_classic_kernels.h"

namespace img::processing::simd {
namespace {
template <RowKind kind, bool swapped>
struct Avx2RowOf {
  static void Run(const Row3x3Args& r) { VectorRow<V256, kind, swapped>(r); }
};
template <bool withAlpha, bool bgr>
struct Avx2ClassicRowOf {
  static void Run(const ClassicRowArgs& r) { VectorClassicRow<V256, withAlpha, bgr>(r); }
};
template <bool withAlpha, bool bgr>
struct Avx2ClassicPairOf {
  static void Run(const ClassicPairArgs& p) { VectorClassicPair<V256, withAlpha, bgr>(p); }
};
template <RowKind kind, bool swapped>
struct Avx2Row5x5Of {
  static void Run(const Row5x5Args& r) { VectorRow5x5<V256, kind, swapped>(r); }
};
}  // namespace

const ClassicRowFn* ClassicRowTable_Avx2() { return MakeClassicTable<Avx2ClassicRowOf>(); }

const ClassicPairFn* ClassicPairTable_Avx2() {
  return MakeClassicTable<Avx2ClassicPairOf, ClassicPairFn>();
}

const Row5x5Fn* Row5x5Table_Avx2() { return Make5x5Table<Avx2Row5x5Of>(); }

const Row3x3Fn* Row3x3Table_Avx2() { return MakeRowTable<Avx2RowOf>(); }

}  // namespace img::processing::simd

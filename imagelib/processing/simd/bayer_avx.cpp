// The Bayer rows (3x3, 5x5 and classic) in 128-bit blocks. Built with -mavx; reached only through
// the dispatcher.
#include "processing/simd/bayer3x3_kernels.h"
#include "processing/simd/bayer5x5_kernels.h"
#include "processing/simd/bayer_classic_kernels.h"

namespace img::processing::simd {
namespace {
template <RowKind kind, bool swapped>
struct AvxRowOf {
  static void Run(const Row3x3Args& r) { VectorRow<V128, kind, swapped>(r); }
};
template <bool withAlpha, bool bgr>
struct AvxClassicRowOf {
  static void Run(const ClassicRowArgs& r) { VectorClassicRow<V128, withAlpha, bgr>(r); }
};
template <bool withAlpha, bool bgr>
struct AvxClassicPairOf {
  static void Run(const ClassicPairArgs& p) { VectorClassicPair<V128, withAlpha, bgr>(p); }
};
template <RowKind kind, bool swapped>
struct AvxRow5x5Of {
  static void Run(const Row5x5Args& r) { VectorRow5x5<V128, kind, swapped>(r); }
};
}  // namespace

const ClassicRowFn* ClassicRowTable_Avx() { return MakeClassicTable<AvxClassicRowOf>(); }

const ClassicPairFn* ClassicPairTable_Avx() {
  return MakeClassicTable<AvxClassicPairOf, ClassicPairFn>();
}

const Row5x5Fn* Row5x5Table_Avx() { return Make5x5Table<AvxRow5x5Of>(); }

const Row3x3Fn* Row3x3Table_Avx() { return MakeRowTable<AvxRowOf>(); }

}  // namespace img::processing::simd

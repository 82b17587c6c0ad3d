// The 3x3 rows in 128-bit blocks. Built with -mavx; reached only through the dispatcher.
#include "processing/simd/bayer3x3_kernels.h"

namespace img::processing::simd {
namespace {
template <RowKind kind, bool swapped>
struct AvxRowOf {
  static void Run(const Row3x3Args& r) { VectorRow<V128, kind, swapped>(r); }
};
}  // namespace

const Row3x3Fn* Row3x3Table_Avx() { return MakeRowTable<AvxRowOf>(); }

}  // namespace img::processing::simd

#pragma once
// Evaluation of expression trees: single-value forms, vector forms over an
// instruction set's operations (IsaOps<Tag>, defined by the source that
// includes this header), row procedures, band runs and means.
//
// Every helper lives in an unnamed namespace: each source compiled with its
// own instruction-set flags keeps its own copies. The entry templates of a
// tag are instantiated in that tag's source only.
#include <emmintrin.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "floatshading/expr.h"
#include "platform/parallel.h"

namespace simd_et {

namespace {

// ---- Leaves: widths and row steps.
template <class N>
struct Leaves;
template <int A, class T>
struct Leaves<CImgAccessor<A, T>> {
  static int Width(const CImgAccessor<A, T>& a) { return a.width; }
  static void Prefetch(const CImgAccessor<A, T>& a, int c) {
    _mm_prefetch(reinterpret_cast<const char*>(a.data + c), _MM_HINT_T0);
  }
  static void Step(CImgAccessor<A, T>& a, int rows) { a.data += static_cast<std::ptrdiff_t>(rows) * a.stride; }
};
template <int N>
struct Leaves<Ct32fEx<N>> {
  static int Width(const Ct32fEx<N>&) { return INT_MAX; }
  static void Prefetch(const Ct32fEx<N>&, int) {}
  static void Step(Ct32fEx<N>&, int) {}
};
template <class L, class R, class Op>
struct Leaves<BinOp<L, R, Op>> {
  static int Width(const BinOp<L, R, Op>& n) { return std::min(Leaves<L>::Width(n.left), Leaves<R>::Width(n.right)); }
  static void Prefetch(const BinOp<L, R, Op>& n, int c) {
    Leaves<L>::Prefetch(n.left, c);
    Leaves<R>::Prefetch(n.right, c);
  }
  static void Step(BinOp<L, R, Op>& n, int rows) {
    Leaves<L>::Step(n.left, rows);
    Leaves<R>::Step(n.right, rows);
  }
};
template <class X, class Op>
struct Leaves<SingleOp<X, Op>> {
  static int Width(const SingleOp<X, Op>& n) { return Leaves<X>::Width(n.operand); }
  static void Prefetch(const SingleOp<X, Op>& n, int c) { Leaves<X>::Prefetch(n.operand, c); }
  static void Step(SingleOp<X, Op>& n, int rows) { Leaves<X>::Step(n.operand, rows); }
};
template <class X, class Op>
struct Leaves<ReducerOp<X, Op>> {
  static int Width(const ReducerOp<X, Op>& n) { return Leaves<X>::Width(n.operand); }
  static void Prefetch(const ReducerOp<X, Op>& n, int c) { Leaves<X>::Prefetch(n.operand, c); }
  static void Step(ReducerOp<X, Op>& n, int rows) { Leaves<X>::Step(n.operand, rows); }
};

template <class N>
int WidthOf(const N& n) {
  return Leaves<N>::Width(n);
}
template <class N>
void StepRows(N& n, int rows) {
  Leaves<N>::Step(n, rows);
}

// ---- Single-value forms (row tails and the standard path).
template <class Op>
struct ScalarOp;
template <>
struct ScalarOp<Mul32f> {
  static float Apply(float a, float b) { return a * b; }
};
template <>
struct ScalarOp<Add32f> {
  static float Apply(float a, float b) { return a + b; }
};
template <>
struct ScalarOp<Subs32f> {
  static float Apply(float a, float b) { return a > b ? a - b : 0.0f; }
};
template <>
struct ScalarOp<Min32f> {
  static float Apply(float a, float b) { return a < b ? a : b; }
};
template <>
struct ScalarOp<Max32f> {
  static float Apply(float a, float b) { return a > b ? a : b; }
};
template <>
struct ScalarOp<Div32f> {
  static float Apply(float a, float b) { return a / b; }
};

template <class N>
struct One;
template <int A, class T>
struct One<CImgAccessor<A, T>> {
  static T At(const CImgAccessor<A, T>& a, int c) { return a.data[c]; }
};
template <int N>
struct One<Ct32fEx<N>> {
  static float At(const Ct32fEx<N>& k, int) { return k.value; }
};
template <class L, class R, class Op>
struct One<BinOp<L, R, Op>> {
  static float At(const BinOp<L, R, Op>& n, int c) {
    return ScalarOp<Op>::Apply(One<L>::At(n.left, c), One<R>::At(n.right, c));
  }
};
template <class X>
struct One<SingleOp<X, Cvt32To32f>> {
  static float At(const SingleOp<X, Cvt32To32f>& n, int c) { return static_cast<float>(One<X>::At(n.operand, c)); }
};
template <class X>
struct One<SingleOp<X, Cvt32fTo32>> {
  // Truncation; NaN and values outside the int range give INT_MIN.
  static int At(const SingleOp<X, Cvt32fTo32>& n, int c) {
    return _mm_cvttss_si32(_mm_set_ss(One<X>::At(n.operand, c)));
  }
};
template <class X>
struct One<ReducerOp<X, Cvt32To16>> {
  static std::uint16_t At(const ReducerOp<X, Cvt32To16>& n, int c) {
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(One<X>::At(n.operand, c)));
  }
};

// ---- Vector forms over IsaOps<ISA>.
template <class ISA, class N>
struct Lanes;
template <class ISA, int A>
struct Lanes<ISA, CImgAccessor<A, float>> {
  static auto At(const CImgAccessor<A, float>& a, int c) { return IsaOps<ISA>::template LoadF<A>(a.data + c); }
};
template <class ISA, int A>
struct Lanes<ISA, CImgAccessor<A, int>> {
  static auto At(const CImgAccessor<A, int>& a, int c) { return IsaOps<ISA>::template LoadI<A>(a.data + c); }
};
// The run's own broadcast of the constant: nothing process-wide, so runs with
// different constants may overlap.
template <class ISA, int N>
struct Lanes<ISA, Ct32fEx<N>> {
  static auto At(const Ct32fEx<N>& k, int) { return IsaOps<ISA>::Set1(k.value); }
};
template <class ISA, class L, class R, class Op>
struct Lanes<ISA, BinOp<L, R, Op>> {
  static auto At(const BinOp<L, R, Op>& n, int c) {
    return IsaOps<ISA>::Apply(Op{}, Lanes<ISA, L>::At(n.left, c), Lanes<ISA, R>::At(n.right, c));
  }
};
template <class ISA, class X>
struct Lanes<ISA, SingleOp<X, Cvt32To32f>> {
  static auto At(const SingleOp<X, Cvt32To32f>& n, int c) { return IsaOps<ISA>::ToFloat(Lanes<ISA, X>::At(n.operand, c)); }
};
template <class ISA, class X>
struct Lanes<ISA, SingleOp<X, Cvt32fTo32>> {
  static auto At(const SingleOp<X, Cvt32fTo32>& n, int c) { return IsaOps<ISA>::ToInt(Lanes<ISA, X>::At(n.operand, c)); }
};
// Eight 16-bit results for columns c to c + 7 on every instruction set.
template <class ISA, class X>
struct Lanes<ISA, ReducerOp<X, Cvt32To16>> {
  static __m128i At(const ReducerOp<X, Cvt32To16>& n, int c) {
    if constexpr (IsaOps<ISA>::kLanes == 4)
      return IsaOps<ISA>::Narrow(Lanes<ISA, X>::At(n.operand, c), Lanes<ISA, X>::At(n.operand, c + 4));
    else
      return IsaOps<ISA>::Narrow(Lanes<ISA, X>::At(n.operand, c));
  }
};

// ---- Row procedures.

constexpr int kPrefetchAhead = 256;  // elements

// One row of a 16-bit formula: vector steps of 8 up to V, single values to W.
// An output whose rows start on 16 bytes is written past the caches: the
// kernel never reads it back, and the bandwidth goes to the three inputs.
template <class ISA, int OA, class E>
inline void Row16(const E& e, std::uint16_t* out, int vectorEnd, int width) {
  int c = 0;
  for (; c < vectorEnd; c += 8) {
    // Reads run ahead of the loads by a few cache lines per input.
    if (c % 16 == 0) Leaves<E>::Prefetch(e, c + kPrefetchAhead);
    auto* at = reinterpret_cast<__m128i*>(out + c);
    if constexpr (OA == 1)
      _mm_stream_si128(at, Lanes<ISA, E>::At(e, c));
    else
      _mm_storeu_si128(at, Lanes<ISA, E>::At(e, c));
  }
  for (; c < width; ++c) out[c] = One<E>::At(e, c);
}

// One row of a float formula: steps of the tag's lanes.
template <class ISA, class E>
inline void RowFloat(const E& e, float* out, int vectorEnd, int width) {
  constexpr int kLanes = IsaOps<ISA>::kLanes;
  int c = 0;
  for (; c < vectorEnd; c += kLanes) IsaOps<ISA>::StoreF(out + c, Lanes<ISA, E>::At(e, c));
  for (; c < width; ++c) out[c] = One<E>::At(e, c);
}

template <class ISA, class T>
constexpr int VectorStep() {
  return std::is_same_v<T, std::uint16_t> ? 8 : IsaOps<ISA>::kLanes;
}

template <class ISA, class E, int OA, class T>
void VectorRows(CImgAccessor<OA, T> dst, E e, int first, int end) {
  const int width = WidthOf(e);
  const int vectorEnd = width / VectorStep<ISA, T>() * VectorStep<ISA, T>();
  StepRows(dst, first);
  StepRows(e, first);
  for (int r = first; r < end; ++r) {
    if constexpr (std::is_same_v<T, std::uint16_t>)
      Row16<ISA, OA>(e, dst.data, vectorEnd, width);
    else
      RowFloat<ISA>(e, dst.data, vectorEnd, width);
    StepRows(dst, 1);
    StepRows(e, 1);
  }
  if constexpr (OA == 1 && std::is_same_v<T, std::uint16_t>) _mm_sfence();
}

// The standard path: the destination's width bounds the columns.
template <class E, int OA, class T>
void StandardRows(CImgAccessor<OA, T> dst, E e, int first, int end) {
  StepRows(dst, first);
  StepRows(e, first);
  for (int r = first; r < end; ++r) {
    for (int c = 0; c < dst.width; ++c) dst.data[c] = static_cast<T>(One<E>::At(e, c));
    StepRows(dst, 1);
    StepRows(e, 1);
  }
}

template <class Body>
void ForBands(int rows, int bands, Body body) {
  platform::parallelFor(static_cast<std::uint32_t>(bands), [&](std::uint32_t i) {
    const BandRows b = BandOf(rows, bands, static_cast<int>(i));
    if (b.first < b.end) body(b.first, b.end);
  });
}

// ---- Vector mean of one band: lane accumulators over the first V columns,
// a tail accumulator for the rest.
template <class ISA, class E>
void MeanBand(E e, int first, int end, double& laneSum, double& tailSum) {
  constexpr int kLanes = IsaOps<ISA>::kLanes;
  const int width = WidthOf(e);
  const int vectorEnd = width / kLanes * kLanes;
  auto lanes = IsaOps<ISA>::Set1(0.0f);
  float tail = 0.0f;
  StepRows(e, first);
  for (int r = first; r < end; ++r) {
    for (int c = 0; c < vectorEnd; c += kLanes) lanes = IsaOps<ISA>::Apply(Add32f{}, lanes, Lanes<ISA, E>::At(e, c));
    for (int c = vectorEnd; c < width; ++c) tail += One<E>::At(e, c);
    StepRows(e, 1);
  }
  laneSum = static_cast<double>(IsaOps<ISA>::ReduceLanes(lanes));
  tailSum = static_cast<double>(tail);
}

}  // namespace

// ---- Entry templates.

template <class ISA, class E, int OA, class T>
void AssignImg(CImgAccessor<OA, T>& dst, const Expr<E>& expr, int rows) {
  if (rows <= 0) return;
  VectorRows<ISA>(dst, expr.root, 0, rows);
}

template <class ISA, class E, int OA, class T>
void AssignImgMT(const CImgAccessor<OA, T>& dst, const Expr<E>& expr, int rows, int bands) {
  const CImgAccessor<OA, T> out = dst;
  const E e = expr.root;
  ForBands(rows, bands, [&](int first, int end) { VectorRows<ISA>(out, e, first, end); });
}

template <class ISA, class E, int OA, class T>
void AssignImgAuto(CImgAccessor<OA, T>& dst, const Expr<E>& expr, int rows, int bands) {
  if (bands <= 1)
    AssignImg<ISA>(dst, expr, rows);
  else
    AssignImgMT<ISA>(dst, expr, rows, bands);
}

template <class E, class T>
void AssignImgStandard(CImgAccessor<0, T>& dst, const Expr<E>& expr, int rows) {
  if (rows <= 0) return;
  StandardRows(dst, expr.root, 0, rows);
}

template <class E, class T, int Unaligned = 0>
void AssignImgStandardMT(const CImgAccessor<Unaligned, T>& dst, const Expr<E>& expr, int rows, int bands) {
  const CImgAccessor<Unaligned, T> out = dst;
  const E e = expr.root;
  ForBands(rows, bands, [&](int first, int end) { StandardRows(out, e, first, end); });
}

template <class E, class T>
void AssignImgStandardAuto(CImgAccessor<0, T>& dst, const Expr<E>& expr, int rows, int bands) {
  if (bands <= 1)
    AssignImgStandard(dst, expr, rows);
  else
    AssignImgStandardMT(dst, expr, rows, bands);
}

template <class E>
float ComputeMeanNoOptMTEx(const Expr<E>& expr, int rows, int bands) {
  std::vector<float> sums(static_cast<std::size_t>(bands), 0.0f);
  const E e = expr.root;
  const int width = WidthOf(e);
  platform::parallelFor(static_cast<std::uint32_t>(bands), [&](std::uint32_t i) {
    const BandRows b = BandOf(rows, bands, static_cast<int>(i));
    E band = e;
    StepRows(band, b.first);
    float sum = 0.0f;
    for (int r = b.first; r < b.end; ++r) {
      for (int c = 0; c < width; ++c) sum += static_cast<float>(One<E>::At(band, c));
      StepRows(band, 1);
    }
    sums[i] = sum;
  });
  std::sort(sums.begin(), sums.end());
  float total = 0.0f;
  for (float s : sums) total += s;
  return total / static_cast<float>(rows * width);
}

template <class ISA, class E>
float ComputeMeanOptMTEx(const Expr<E>& expr, int rows, int bands) {
  std::vector<double> laneSums(static_cast<std::size_t>(bands), 0.0), tailSums(static_cast<std::size_t>(bands), 0.0);
  const E e = expr.root;
  platform::parallelFor(static_cast<std::uint32_t>(bands), [&](std::uint32_t i) {
    const BandRows b = BandOf(rows, bands, static_cast<int>(i));
    if (b.first < b.end) MeanBand<ISA>(e, b.first, b.end, laneSums[i], tailSums[i]);
  });
  double tail = 0.0, lanes = 0.0;
  for (double t : tailSums) tail += t;
  for (double l : laneSums) lanes += l;
  return static_cast<float>((lanes + tail) / static_cast<double>(rows * WidthOf(e)));
}

}  // namespace simd_et

#pragma once
// The shading dispatchers of one instruction set: alignment flags of every
// image, the formula's tree, and the instance of those flags run in bands.
// Included by each instruction set's source, which instantiates them.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "floatshading/engine.h"

namespace simd_et {
namespace {

template <int A>
using Flag = std::integral_constant<int, A>;

// True when the first row and the one after it both start on `boundary`.
template <class T>
bool RowsAligned(const T* first, int stride, std::size_t boundary) {
  const auto at = reinterpret_cast<std::uintptr_t>(first);
  const auto next = at + static_cast<std::uintptr_t>(static_cast<std::ptrdiff_t>(stride) * sizeof(T));
  return at % boundary == 0 && next % boundary == 0;
}

// Calls f with one integral constant per flag.
template <class F>
void WithFlags(F f) {
  f();
}
template <class F, class... Rest>
void WithFlags(F f, bool flag, Rest... rest) {
  if (flag)
    WithFlags([&](auto... more) { f(Flag<1>{}, more...); }, rest...);
  else
    WithFlags([&](auto... more) { f(Flag<0>{}, more...); }, rest...);
}

template <int A, class T>
CImgAccessor<A, T> View(const T* data, int width, int stride) {
  return {const_cast<T*>(data), width, stride};
}

const float* RegionOf(const float* image, int x, int y, int stride) {
  return image + static_cast<std::ptrdiff_t>(y) * stride + x;
}

// ---- Trees of the formulas from their images and constants.
template <int G, int R, int D>
Expr<GainDarkExpr<G, R, D>> MakeGainDarkExpr(CImgAccessor<G, float> gain, CImgAccessor<R, int> raw,
                                             CImgAccessor<D, float> dark, float k5, float k6, float k7) {
  const BinOp<CImgAccessor<G, float>, Ct32fEx<6>, Mul32f> scaledGain{gain, {k6}};
  const BinOp<Raw<R>, BinOp<CImgAccessor<D, float>, Ct32fEx<5>, Mul32f>, Subs32f> lifted{{raw}, {dark, {k5}}};
  return {{{{{scaledGain, lifted}, {k7}}}}};
}

template <int R, int D>
Expr<DarkExpr<R, D>> MakeDarkExpr(CImgAccessor<R, int> raw, CImgAccessor<D, float> dark, float k5, float k7) {
  const BinOp<Raw<R>, BinOp<CImgAccessor<D, float>, Ct32fEx<5>, Mul32f>, Subs32f> lifted{{raw}, {dark, {k5}}};
  return {{{{lifted, {k7}}}}};
}

template <int R, int D>
BinOp<Raw<R>, BinOp<Ct32fEx<9>, BinOp<Ct32fEx<5>, CImgAccessor<D, float>, Mul32f>, Add32f>, Subs32f> OffsetLifted(
    CImgAccessor<R, int> raw, CImgAccessor<D, float> dark, float k9, float k5) {
  return {{raw}, {{k9}, {{k5}, dark}}};
}

template <int G, int R, int D>
Expr<GainDarkOffsetExpr<G, R, D>> MakeGainDarkOffsetExpr(CImgAccessor<G, float> gain, CImgAccessor<R, int> raw,
                                                         CImgAccessor<D, float> dark, float k9, float k5, float k6,
                                                         float k7) {
  const BinOp<CImgAccessor<G, float>, Ct32fEx<6>, Mul32f> scaledGain{gain, {k6}};
  return {{{{{k7}, {scaledGain, OffsetLifted(raw, dark, k9, k5)}}}}};
}

template <int R, int D>
Expr<DarkOffsetExpr<R, D>> MakeDarkOffsetExpr(CImgAccessor<R, int> raw, CImgAccessor<D, float> dark, float k9,
                                              float k5, float k7) {
  return {{{{OffsetLifted(raw, dark, k9, k5), {k7}}}}};
}

template <int R>
Expr<OffsetGainExpr<R>> MakeOffsetGainExpr(CImgAccessor<R, int> raw, float k8, float k6, float k7) {
  return {{{{{k7}, {{{raw}, {k8}}, {k6}}}}}};
}

template <int R>
Expr<DarkImageExpr<R>> MakeDarkImageExpr(CImgAccessor<R, int> darkFrame, float k) {
  return {{{darkFrame}, {k}}};
}

template <int R, int D>
Expr<GainImageExpr<R, D>> MakeGainImageExpr(CImgAccessor<R, int> bright, CImgAccessor<D, float> darkImage, float k,
                                            float percentile, float bins) {
  return {{{percentile}, {{1.0f}, {{{bright}, {bins}}, {darkImage, {k}}}}}};
}

// Boundaries a tag tests: its image vectors, and 16 bytes for the output.
template <class ISA>
constexpr std::size_t kImageBoundary = IsaOps<ISA>::kLanes * 4;
constexpr std::size_t kOutputBoundary = 16;

template <class ISA, class Args>
bool OutputAligned(const Args& a) {
  return RowsAligned(a.output, a.outputStride, kOutputBoundary);
}

}  // namespace

template <class ISA>
bool RunShadingGain(const ShadingGainArgs& a) {
  const float* dark = RegionOf(a.dark, a.x, a.y, a.calibrationStride);
  const float* gain = RegionOf(a.gain, a.x, a.y, a.calibrationStride);
  constexpr std::size_t v = kImageBoundary<ISA>;
  WithFlags(
      [&](auto g, auto r, auto d, auto o) {
        CImgAccessor<o(), std::uint16_t> dst{a.output, a.width, a.outputStride};
        const auto expr = MakeGainDarkExpr(View<g()>(gain, a.width, a.calibrationStride),
                                           View<r()>(a.raw, a.width, a.rawStride),
                                           View<d()>(dark, a.width, a.calibrationStride), a.darkFactor, a.gainFactor,
                                           a.maximum);
        AssignImgAuto<ISA>(dst, expr, a.height, a.bands);
      },
      RowsAligned(gain, a.calibrationStride, v), RowsAligned(a.raw, a.rawStride, v),
      RowsAligned(dark, a.calibrationStride, v), OutputAligned<ISA>(a));
  return true;
}

template <class ISA>
bool RunShadingDark(const ShadingDarkArgs& a) {
  const float* dark = RegionOf(a.dark, a.x, a.y, a.calibrationStride);
  constexpr std::size_t v = kImageBoundary<ISA>;
  WithFlags(
      [&](auto r, auto d, auto o) {
        CImgAccessor<o(), std::uint16_t> dst{a.output, a.width, a.outputStride};
        const auto expr = MakeDarkExpr(View<r()>(a.raw, a.width, a.rawStride),
                                       View<d()>(dark, a.width, a.calibrationStride), a.darkFactor, a.maximum);
        AssignImgAuto<ISA>(dst, expr, a.height, a.bands);
      },
      RowsAligned(a.raw, a.rawStride, v), RowsAligned(dark, a.calibrationStride, v), OutputAligned<ISA>(a));
  return true;
}

template <class ISA>
bool RunShadingOffsetGain(const ShadingOffsetGainArgs& a) {
  const float* dark = RegionOf(a.dark, a.x, a.y, a.calibrationStride);
  const float* gain = RegionOf(a.gain, a.x, a.y, a.calibrationStride);
  constexpr std::size_t v = kImageBoundary<ISA>;
  WithFlags(
      [&](auto g, auto r, auto d, auto o) {
        CImgAccessor<o(), std::uint16_t> dst{a.output, a.width, a.outputStride};
        const auto expr = MakeGainDarkOffsetExpr(View<g()>(gain, a.width, a.calibrationStride),
                                                 View<r()>(a.raw, a.width, a.rawStride),
                                                 View<d()>(dark, a.width, a.calibrationStride), a.offset,
                                                 a.darkFactor, a.gainFactor, a.maximum);
        AssignImgAuto<ISA>(dst, expr, a.height, a.bands);
      },
      RowsAligned(gain, a.calibrationStride, v), RowsAligned(a.raw, a.rawStride, v),
      RowsAligned(dark, a.calibrationStride, v), OutputAligned<ISA>(a));
  return true;
}

template <class ISA>
bool RunShadingOffsetDark(const ShadingOffsetDarkArgs& a) {
  const float* dark = RegionOf(a.dark, a.x, a.y, a.calibrationStride);
  constexpr std::size_t v = kImageBoundary<ISA>;
  WithFlags(
      [&](auto r, auto d, auto o) {
        CImgAccessor<o(), std::uint16_t> dst{a.output, a.width, a.outputStride};
        const auto expr =
            MakeDarkOffsetExpr(View<r()>(a.raw, a.width, a.rawStride), View<d()>(dark, a.width, a.calibrationStride),
                               a.offset, a.darkFactor, a.maximum);
        AssignImgAuto<ISA>(dst, expr, a.height, a.bands);
      },
      RowsAligned(a.raw, a.rawStride, v), RowsAligned(dark, a.calibrationStride, v), OutputAligned<ISA>(a));
  return true;
}

template <class ISA>
bool RunStandardProcessing(const StandardProcessingArgs& a) {
  WithFlags(
      [&](auto r, auto o) {
        CImgAccessor<o(), std::uint16_t> dst{a.output, a.width, a.outputStride};
        const auto expr =
            MakeOffsetGainExpr(View<r()>(a.raw, a.width, a.rawStride), a.blackLevel, a.gain, a.maximum);
        AssignImgAuto<ISA>(dst, expr, a.height, a.bands);
      },
      RowsAligned(a.raw, a.rawStride, kImageBoundary<ISA>), OutputAligned<ISA>(a));
  return true;
}

namespace {

// The two float images of the sub/mul computation on one thread; the
// destination's alignment selects nothing.
template <class ISA>
void DarkImageOn(const DarkImageArgs& a) {
  WithFlags(
      [&](auto r) {
        CImgAccessor<0, float> dst{a.darkImage, a.width, a.floatStride};
        AssignImg<ISA>(dst, MakeDarkImageExpr(View<r()>(a.darkFrame, a.width, a.rawStride), a.k), a.height);
      },
      RowsAligned(a.darkFrame, a.rawStride, kImageBoundary<ISA>));
}

template <class ISA>
void GainImageOn(const GainImageArgs& a) {
  WithFlags(
      [&](auto r, auto d) {
        CImgAccessor<0, float> dst{a.gainImage, a.width, a.floatStride};
        const auto expr = MakeGainImageExpr(View<r()>(a.bright, a.width, a.rawStride),
                                            View<d()>(a.darkImage, a.width, a.floatStride), a.k, a.percentile, a.bins);
        AssignImg<ISA>(dst, expr, a.height);
      },
      RowsAligned(a.bright, a.rawStride, kImageBoundary<ISA>),
      RowsAligned(a.darkImage, a.floatStride, kImageBoundary<ISA>));
}

// A mean over an image leaf, an int image converted to float.
template <int A, class T>
auto MeanExpr(const CImgAccessor<A, T>& image) {
  if constexpr (std::is_same_v<T, int>)
    return Expr<Raw<A>>{{image}};
  else
    return Expr<CImgAccessor<A, T>>{image};
}

}  // namespace

template <class ISA, int Aligned, class T>
float ComputeMeanOptMT(const CImgAccessor<Aligned, T>& image, int rows, int bands) {
  return ComputeMeanOptMTEx<ISA>(MeanExpr(image), rows, bands);
}

}  // namespace simd_et

// Explicit instances of one tag's dispatchers and means, inside namespace simd_et.
#define SIMD_ET_DISPATCHERS(TAG)                                               \
  template bool RunShadingGain<TAG>(const ShadingGainArgs&);                   \
  template bool RunShadingDark<TAG>(const ShadingDarkArgs&);                   \
  template bool RunShadingOffsetGain<TAG>(const ShadingOffsetGainArgs&);       \
  template bool RunShadingOffsetDark<TAG>(const ShadingOffsetDarkArgs&);       \
  template bool RunStandardProcessing<TAG>(const StandardProcessingArgs&);
#define SIMD_ET_MEANS(TAG)                                                                \
  template float ComputeMeanOptMT<TAG, 0, int>(const CImgAccessor<0, int>&, int, int);     \
  template float ComputeMeanOptMT<TAG, 1, int>(const CImgAccessor<1, int>&, int, int);     \
  template float ComputeMeanOptMT<TAG, 0, float>(const CImgAccessor<0, float>&, int, int); \
  template float ComputeMeanOptMT<TAG, 1, float>(const CImgAccessor<1, float>&, int, int);

#pragma once
// The expression kernels of the floating-point shading correction: image
// accessors, constants and operator nodes whose type is the formula, the run
// records of the shading dispatchers and the entry points per instruction
// set. This header holds data and declarations only; each instruction set's
// code lives in its own source with its own compiler flags, so no copy of a
// vector routine can be picked up by another instruction set's caller.
#include <climits>
#include <cstdint>

namespace simd_et {

// Instruction-set tags.
struct SSE2 {};   // 4 lanes; minimum as lane minimum; narrowing keeps each lane's low 16 bits
struct SSE42 {};  // 4 lanes; SSE4.1 compare-and-blend minimum, unsigned-saturating pack
struct AVX {};    // 8 lanes of 256-bit float arithmetic, 128-bit integer narrowing
struct SSE {};    // 4 lanes, for means and float outputs

// The vector operations of a tag, defined only in that tag's own source.
template <class ISA>
struct IsaOps;

// A row-wise image view: Aligned = 1 promises that every row start is on the
// tested vector boundary (it selects loads only, never values).
template <int Aligned, class T>
struct CImgAccessor {
  T* data;
  int width;   // elements a row offers
  int stride;  // elements from one row start to the next
};

// A float constant; N names its role (5 dark factor, 6 gain factor, 7
// maximum, 8 black level, 9 offset). Runs carry their own broadcast copies.
template <int N>
struct Ct32fEx {
  float value;
};

// Operators.
struct Mul32f {};
struct Add32f {};
struct Subs32f {};  // max(a - b, +0)
struct Min32f {};
struct Max32f {};
struct Div32f {};
struct Cvt32To32f {};  // int to float
struct Cvt32fTo32 {};  // float to int: rounded in vector lanes, truncated in single values
struct Cvt32To16 {};   // narrowing of 8 results to 16-bit elements

// Nodes hold their operands by value, in operand order.
template <class L, class R, class Op>
struct BinOp {
  L left;
  R right;
};
template <class X, class Op>
struct SingleOp {
  X operand;
};
template <class X, class Op>
struct ReducerOp {
  X operand;
};
template <class E>
struct Expr {
  E root;
};

// Rows [first, end) of band i of n over rows R: R i / n up to min(R (i + 1) / n, R).
struct BandRows {
  int first;
  int end;
};
inline BandRows BandOf(int rows, int bands, int i) {
  const long long r = rows;
  const long long first = r * i / bands;
  long long end = r * (i + 1) / bands;
  if (end > r) end = r;
  return {static_cast<int>(first), static_cast<int>(end)};
}

// ---- The formulas. raw is int, dark and gain float, the output 16-bit.
template <int R>
using Raw = SingleOp<CImgAccessor<R, int>, Cvt32To32f>;
template <class Value>
using To16 = ReducerOp<SingleOp<Value, Cvt32fTo32>, Cvt32To16>;

template <int G, int R, int D>
using GainDarkExpr = To16<BinOp<BinOp<BinOp<CImgAccessor<G, float>, Ct32fEx<6>, Mul32f>,
                                      BinOp<Raw<R>, BinOp<CImgAccessor<D, float>, Ct32fEx<5>, Mul32f>, Subs32f>, Mul32f>,
                                Ct32fEx<7>, Min32f>>;
template <int R, int D>
using DarkExpr = To16<BinOp<BinOp<Raw<R>, BinOp<CImgAccessor<D, float>, Ct32fEx<5>, Mul32f>, Subs32f>, Ct32fEx<7>, Min32f>>;
template <int G, int R, int D>
using GainDarkOffsetExpr =
    To16<BinOp<Ct32fEx<7>,
               BinOp<BinOp<CImgAccessor<G, float>, Ct32fEx<6>, Mul32f>,
                     BinOp<Raw<R>, BinOp<Ct32fEx<9>, BinOp<Ct32fEx<5>, CImgAccessor<D, float>, Mul32f>, Add32f>, Subs32f>,
                     Mul32f>,
               Min32f>>;
template <int R, int D>
using DarkOffsetExpr =
    To16<BinOp<BinOp<Raw<R>, BinOp<Ct32fEx<9>, BinOp<Ct32fEx<5>, CImgAccessor<D, float>, Mul32f>, Add32f>, Subs32f>,
               Ct32fEx<7>, Min32f>>;
template <int R>
using OffsetGainExpr =
    To16<BinOp<Ct32fEx<7>, BinOp<BinOp<Raw<R>, Ct32fEx<8>, Subs32f>, Ct32fEx<6>, Mul32f>, Min32f>>;

// The float formulas of the sub/mul computation: k the dark factor, P the
// percentile level, F = 1.0 and B the bin count (roles 1 to 4).
template <int R>
using DarkImageExpr = BinOp<Raw<R>, Ct32fEx<1>, Mul32f>;
template <int R, int D>
using GainImageExpr =
    BinOp<Ct32fEx<2>,
          BinOp<Ct32fEx<3>, BinOp<BinOp<Raw<R>, Ct32fEx<4>, Min32f>, BinOp<CImgAccessor<D, float>, Ct32fEx<1>, Mul32f>, Subs32f>,
                Max32f>,
          Div32f>;

// ---- Run records, filled by the exports.
struct ShadingGainArgs {
  const int* raw;
  int width, height, rawStride;
  const float* dark;
  int x, y, calibrationStride;
  const float* gain;
  unsigned short* output;
  int outputStride;
  float darkFactor, gainFactor, maximum;
  int bands;
};
struct ShadingDarkArgs {
  const int* raw;
  int width, height, rawStride;
  const float* dark;
  int x, y, calibrationStride;
  unsigned short* output;
  int outputStride;
  float darkFactor, gainFactor, maximum;
  int bands;
};
struct ShadingOffsetGainArgs {
  const int* raw;
  int width, height, rawStride;
  const float* dark;
  int x, y, calibrationStride;
  const float* gain;
  unsigned short* output;
  int outputStride;
  float offset, darkFactor, gainFactor, maximum;
  int bands;
};
struct ShadingOffsetDarkArgs {
  const int* raw;
  int width, height, rawStride;
  const float* dark;
  int x, y, calibrationStride;
  unsigned short* output;
  int outputStride;
  float offset, darkFactor, gainFactor, maximum;
  int bands;
};
struct StandardProcessingArgs {
  const int* raw;
  int width, height, rawStride;
  float blackLevel, gain, maximum;
  unsigned short* output;
  int outputStride;
  int bands;
};
struct DarkImageArgs {
  const int* darkFrame;
  int width, height, rawStride, floatStride;
  float* darkImage;
  float k;
};
struct GainImageArgs {
  float* gainImage;
  const float* darkImage;
  float percentile;
  const int* bright;
  int width, height, rawStride, floatStride;
  float k;
  float bins;
};

// ---- Dispatchers: tag SSE2, SSE42 or AVX (each instantiated in its own
// source); the standard path takes the same records.
template <class ISA>
bool RunShadingGain(const ShadingGainArgs& args);
template <class ISA>
bool RunShadingDark(const ShadingDarkArgs& args);
template <class ISA>
bool RunShadingOffsetGain(const ShadingOffsetGainArgs& args);
template <class ISA>
bool RunShadingOffsetDark(const ShadingOffsetDarkArgs& args);
template <class ISA>
bool RunStandardProcessing(const StandardProcessingArgs& args);

bool RunShadingGainStandard(const ShadingGainArgs& args);
bool RunShadingDarkStandard(const ShadingDarkArgs& args);
bool RunShadingOffsetGainStandard(const ShadingOffsetGainArgs& args);
bool RunShadingOffsetDarkStandard(const ShadingOffsetDarkArgs& args);
bool RunStandardProcessingStandard(const StandardProcessingArgs& args);

// The two images of the sub/mul computation on one thread.
void ComputeDarkImageSSE(const DarkImageArgs& args);
void ComputeGainImageSSE(const GainImageArgs& args);
void ComputeDarkImageAVX(const DarkImageArgs& args);
void ComputeGainImageAVX(const GainImageArgs& args);
void ComputeDarkImageStandard(const DarkImageArgs& args);
void ComputeGainImageStandard(const GainImageArgs& args);

// Means over rows x width values in bands: the plain sum (band sums added
// smallest first) and the vector sum (tag SSE or AVX). T is int or float.
template <class T>
float ComputeMeanNoOptMT(const CImgAccessor<0, T>& image, int rows, int bands);
template <class ISA, int Aligned, class T>
float ComputeMeanOptMT(const CImgAccessor<Aligned, T>& image, int rows, int bands);

}  // namespace simd_et

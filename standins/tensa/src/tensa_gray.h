#pragma once
// The gray value of the vector kernels, over the float lanes of one instruction set: V
// gives its float and integer vectors and their operations. Included only by the
// per-level sources, each compiled with its own instruction-set flags.
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace tensa {
namespace {

// ((w0 x c0 + w1 x c1) + w2 x c2) + 0.5, clamped to [0, top], truncated: the plain
// loop's float operations in its order (the sources fuse no multiply and add). With
// weights small enough that every sum stays far inside int32, the kernels leave the clamp
// to the saturating integer steps after the truncation: the same values, two operations
// fewer.
template <class V>
struct GrayWeights {
  using F = typename V::F;
  using I = typename V::I;
  F w0, w1, w2, top;
  bool bounded;
  GrayWeights(const float* w, float top)
      : w0(V::Set1(w[0])), w1(V::Set1(w[1])), w2(V::Set1(w[2])), top(V::Set1(top)),
        bounded(std::fabs(w[0]) + std::fabs(w[1]) + std::fabs(w[2]) < 16384.0f) {}
  template <bool clamp>
  I Gray(I c0, I c1, I c2) const {
    return OfProducts<clamp>(V::Mul(w0, V::Float(c0)), V::Mul(w1, V::Float(c1)), V::Mul(w2, V::Float(c2)));
  }
  // The same from the three products w0 x c0, w1 x c1 and w2 x c2.
  template <bool clamp>
  I OfProducts(F p0, F p1, F p2) const {
    F v = V::Add(V::Add(p0, p1), p2);
    v = V::Add(v, V::Set1(0.5f));
    if constexpr (clamp) v = V::Min(V::Max(v, V::Set1(0.0f)), top);
    return V::Truncate(v);
  }
};

// row(clamp, weights) with clamp a std::bool_constant, chosen once for the weights.
template <class V, class Row>
std::uint64_t WithWeights(const float* w, float top, Row row) {
  const GrayWeights<V> weights(w, top);
  return weights.bounded ? row(std::false_type(), weights) : row(std::true_type(), weights);
}

}  // namespace
}  // namespace tensa

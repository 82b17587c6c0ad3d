#pragma once
// The colour-managed grid object of the vector modules: a transform's 16-bit
// 3-D grid widened to 16-byte cells (channels 0, 1, 2 as 32-bit values and a
// zero), and its tetrahedral interpolation in fixed point. The plain form
// below defines the result; the SSE2 and AVX2 kernels equal it exactly.
#include <algorithm>
#include <cstring>
#include <memory>

#include "pixkern/flt_processor.h"

namespace flt::lcms {

// Grid shape as the colour-management library reports it: values per point,
// per row, per plane and in all. Indices are formed in 16 bits, so at most 40
// points per axis; the interpolation needs two. 0 for any other shape.
inline i32 PointsPerAxis(const u16* values, i32 point, i32 row, i32 plane, i32 total) {
  if (!values || point != 3 || row % 3 != 0) return 0;
  const i32 n = row / 3;
  if (n < 2 || n > 40 || plane != row * n || total != plane * n) return 0;
  return n;
}

// Cells of the grid's points in order (red slowest, blue fastest).
inline void FillCells(i32* cells, const u16* values, i32 n) {
  const i32 points = n * n * n;
  for (i32 p = 0; p < points; ++p) {
    cells[4 * p] = values[3 * p];
    cells[4 * p + 1] = values[3 * p + 1];
    cells[4 * p + 2] = values[3 * p + 2];
    cells[4 * p + 3] = 0;
  }
}

// What a kernel reads of the object.
struct GridView {
  const i32* cells;
  i32 strideY;  // n
  i32 strideZ;  // n * n
  i32 domain;   // n - 1
};

// Corner numbers of each tetrahedron (bit 0 steps along blue, bit 1 green,
// bit 2 red), indexed by case = 4 (wG <= wR) + 2 (wB <= wR) + (wB <= wG).
// Cases 2 and 5 cannot occur; their terms are zero.
struct CornerTables {
  i32 redMin[8], redSub[8], greenMin[8], greenSub[8], blueMin[8], blueSub[8];
};
inline constexpr CornerTables kCorners = {
    {7, 7, 0, 6, 5, 0, 4, 4}, {3, 3, 0, 2, 1, 0, 0, 0}, {3, 2, 0, 2, 7, 0, 7, 6},
    {1, 0, 0, 0, 5, 0, 5, 4}, {1, 3, 0, 7, 1, 0, 5, 7}, {0, 2, 0, 6, 0, 0, 4, 6}};

inline i32 CaseOf(u32 wR, u32 wG, u32 wB) { return 4 * (wG <= wR) + 2 * (wB <= wR) + (wB <= wG); }

// One position: 16-bit inputs in, the three 16-bit outputs (red, green,
// blue) out: C0 + floor((S + 32767) / 65536) with S exact. The kernels form S
// in 32-bit lanes, which may wrap where a cell's corners span 32768 or more;
// the low 16 bits of their result are this value all the same.
inline void EvaluatePoint(const GridView& g, u32 vB, u32 vG, u32 vR, u32 out[3]) {
  const u32 pB = vB * static_cast<u32>(g.domain), pG = vG * static_cast<u32>(g.domain),
            pR = vR * static_cast<u32>(g.domain);
  const u32 wB = pB & 0xFFFF, wG = pG & 0xFFFF, wR = pR & 0xFFFF;
  const u32 base = ((pB >> 16) + (pG >> 16) * static_cast<u32>(g.strideY) + (pR >> 16) * static_cast<u32>(g.strideZ)) &
                   0xFFFF;
  const i32* c[8];
  for (u32 k = 0; k < 8; ++k)
    c[k] = g.cells + 4 * (base + (k & 1) + ((k >> 1) & 1) * static_cast<u32>(g.strideY) +
                          (k >> 2) * static_cast<u32>(g.strideZ));
  const i32 cs = CaseOf(wR, wG, wB);
  for (int j = 0; j < 3; ++j) {
    const long long s = static_cast<long long>(wR) * (c[kCorners.redMin[cs]][j] - c[kCorners.redSub[cs]][j]) +
                        static_cast<long long>(wG) * (c[kCorners.greenMin[cs]][j] - c[kCorners.greenSub[cs]][j]) +
                        static_cast<long long>(wB) * (c[kCorners.blueMin[cs]][j] - c[kCorners.blueSub[cs]][j]);
    const long long value = static_cast<long long>(c[0][j]) + ((s + 32767) >> 16);  // floor division
    out[j] = static_cast<u32>(std::clamp(value, 0LL, 65535LL));  // a weighted mean: never clamped
  }
}

// Rows in place. scaleInputs: samples of `bits` bits moved to 16 first (the
// BGR form); the Bayer form takes 16-bit samples. Outputs have `bits` bits.
inline void TransformRows(const GridView& g, u16* b, u16* gr, u16* r, i32 count, i32 bits, bool scaleInputs) {
  const u32 shift = static_cast<u32>(16 - bits);
  for (i32 t = 0; t < count; ++t) {
    u32 vB = b[t], vG = gr[t], vR = r[t];
    if (scaleInputs) {
      vB = (vB << shift) & 0xFFFF;
      vG = (vG << shift) & 0xFFFF;
      vR = (vR << shift) & 0xFFFF;
    }
    u32 out[3];
    EvaluatePoint(g, vB, vG, vR, out);
    r[t] = static_cast<u16>(out[0] >> shift);
    gr[t] = static_cast<u16>(out[1] >> shift);
    b[t] = static_cast<u16>(out[2] >> shift);
  }
}

// Whole steps of N positions in place, then the rest through zeroed staging
// blocks (zeros index the first cell), so no step reads or writes past a row.
template <int N, class Step>
inline void StagedRows(u16* b, u16* g, u16* r, i32 count, Step step) {
  i32 i = 0;
  for (; i + N <= count; i += N) step(b + i, g + i, r + i);
  if (i >= count) return;
  const std::size_t rest = static_cast<std::size_t>(count - i) * sizeof(u16);
  alignas(32) u16 sb[N] = {}, sg[N] = {}, sr[N] = {};
  std::memcpy(sb, b + i, rest);
  std::memcpy(sg, g + i, rest);
  std::memcpy(sr, r + i, rest);
  step(sb, sg, sr);
  std::memcpy(b + i, sb, rest);
  std::memcpy(g + i, sg, rest);
  std::memcpy(r + i, sr, rest);
}

// CreateLcms of a module: an empty owner for a grid the kernels cannot take,
// else Object(n) with its cells filled and the strides set.
template <class Object>
inline std::unique_ptr<ILcms>* MakeGridObject(std::unique_ptr<ILcms>* owner, const u16* table, i32 a, i32 b, i32 c,
                                              i32 count) {
  owner->reset();
  const i32 n = PointsPerAxis(table, a, b, c, count);
  if (n == 0) return owner;
  auto object = std::make_unique<Object>(n);
  FillCells(object->CellData(), table, n);
  object->strideX = 1;
  object->strideY = n;
  object->strideZ = n * n;
  object->domain = n - 1;
  *owner = std::move(object);
  return owner;
}

}  // namespace flt::lcms

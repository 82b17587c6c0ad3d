#include "colour/tables.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "core/library.h"
#include "pixkern/pixkern.h"

namespace pixkern::classic {

void BuildGainOffsetTable(u16* table, unsigned count, double start, double step, u16 max) {
  fltMakeGainOffsetLUT(table, count, start, step, max);
}

void BuildToneTable(u16* table, unsigned count, double start, double step, double gamma, u16 max) {
  double v = start, base = start / max;
  const double baseStep = step / max;
  for (unsigned i = 0; i < count; ++i, v += step, base += baseStep) {
    if (v <= 0.00001)
      table[i] = 0;
    else if (v > max)
      table[i] = max;
    else if (gamma == 1.0)
      table[i] = static_cast<u16>(v + 0.5);
    else
      table[i] = static_cast<u16>(std::lround(max * std::pow(base, gamma)));
  }
}

void ComposeTables(u16* destination, const u16* source, const u16* table, unsigned count) {
  for (unsigned i = 0; i < count; ++i) destination[i] = table[source[i]];
}

namespace {
std::int16_t T(double v) { return static_cast<std::int16_t>(static_cast<int>(v)); }
}  // namespace

tColorMatrix16 BuildGainCrossMatrix(int black, double x, int o2, int o1, int o0, double g2, double g1, double g0,
                                    double k21, double k12, double k01, double k10, double k02, double k20) {
  tColorMatrix16 m{};
  m.m[0] = T(256 * x * g0), m.m[1] = T(256 * x * g0 * k01), m.m[2] = T(256 * x * g0 * k02);
  m.m[4] = T(256 * x * g1 * k10), m.m[5] = T(256 * x * g1), m.m[6] = T(256 * x * g1 * k12);
  m.m[8] = T(256 * x * g2 * k20), m.m[9] = T(256 * x * g2 * k21), m.m[10] = T(256 * x * g2);
  const int o[3] = {o0, o1, o2};
  const double g[3] = {g0, g1, g2};
  for (int j = 0; j < 3; ++j) {
    const int sum = m.m[4 * j] + m.m[4 * j + 1] + m.m[4 * j + 2];
    m.m[4 * j + 3] = static_cast<std::int16_t>(-static_cast<int>(black * static_cast<double>(sum) / 256 + o[j] * g[j]));
  }
  return m;
}

tColorMatrix16 BuildSaturationMatrix(int c2, int c1, int c0, double x, double d, double e, double s) {
  tColorMatrix16 m{};
  m.m[0] = T(256 * (1 + s) * e), m.m[1] = T(-256 * s * d), m.m[2] = 0;
  m.m[4] = T(-128 * s * e), m.m[5] = T(256 * (1 + s) * d), m.m[6] = T(-128 * s * x);
  m.m[8] = 0, m.m[9] = T(-256 * s * d), m.m[10] = T(256 * (1 + s) * x);
  m.m[3] = static_cast<std::int16_t>(-static_cast<int>((1 + s) * e * c0 - s * d * c1));
  m.m[7] = static_cast<std::int16_t>(-static_cast<int>((1 + s) * d * c1 - (s / 2) * (x * c2 + e * c0)));
  m.m[11] = static_cast<std::int16_t>(-static_cast<int>((1 + s) * x * c2 - s * d * c1));
  return m;
}

tColorMatrix16 ConvertMatrix34(const double (&src)[3][4]) {
  tColorMatrix16 m{};
  for (int j = 0; j < 3; ++j) {
    for (int c = 0; c < 3; ++c) m.m[4 * j + c] = T(256 * src[j][c]);
    m.m[4 * j + 3] = T(src[j][3]);
  }
  return m;
}

void CorrectInterleavedRow(u16* row, unsigned count, u16 max, const tColorMatrix16& matrix, int shift) {
  if (auto* impl = CurrentImpl()) impl->CorrectInterleaved(row, count, max, matrix, shift);
}

void Filter5x5Row(const u16* const (&rows)[5], i16* destination, unsigned count, const int (&k)[5][5], int shift) {
  // A cursor set of its own: the kernel advances the pointers it is given.
  const u16* cursor[5] = {rows[0], rows[1], rows[2], rows[3], rows[4]};
  if (auto* impl = CurrentImpl()) impl->Filter5x5Symmetric(cursor, destination, count, k, shift);
}

void PackCellsToTriples(const u16* r, const u16* g1, const u16* g2, const u16* b, u16* t, unsigned count) {
  for (unsigned i = 0; i < count; ++i, t += 3) {
    t[0] = b[i];
    t[1] = static_cast<u16>((g1[i] + g2[i]) >> 1);
    t[2] = r[i];
  }
}

void PackCellsToTriplesLut(const u16* r, const u16* g1, const u16* g2, const u16* b, u16* t, unsigned count,
                           const u16* tableR, const u16* tableG, const u16* tableB) {
  for (unsigned i = 0; i < count; ++i, t += 3) {
    t[0] = tableB[b[i]];
    t[1] = static_cast<u16>((tableG[g1[i]] + tableG[g2[i]]) >> 1);
    t[2] = tableR[r[i]];
  }
}

void PackMosaicToTriplesLut(const u16* even, const u16* odd, u16* t, unsigned count, const u16* tableR,
                            const u16* tableG, const u16* tableB) {
  for (unsigned i = 0; i < count; ++i, t += 3) {
    t[0] = tableB[odd[2 * i + 1]];
    t[1] = static_cast<u16>((tableG[even[2 * i + 1]] + tableG[odd[2 * i]]) >> 1);
    t[2] = tableR[even[2 * i]];
  }
}

void ApplyMosaicTables(u16* even, u16* odd, unsigned count, const u16* tableR, const u16* tableG, const u16* tableB) {
  for (unsigned i = 0; i < count; ++i) {
    even[2 * i] = tableR[even[2 * i]];
    even[2 * i + 1] = tableG[even[2 * i + 1]];
    odd[2 * i] = tableG[odd[2 * i]];
    odd[2 * i + 1] = tableB[odd[2 * i + 1]];
  }
}

void UnpackTriplesToMosaic(const u16* t, u16* even, u16* odd, unsigned count, unsigned shift) {
  for (unsigned i = 0; i < count; ++i, t += 3) {
    even[2 * i] = static_cast<u16>(t[2] >> shift);
    even[2 * i + 1] = odd[2 * i] = static_cast<u16>(t[1] >> shift);
    odd[2 * i + 1] = static_cast<u16>(t[0] >> shift);
  }
}

void UnpackTriplesToPlanes(const u16* t, u16* r, u16* g1, u16* g2, u16* b, unsigned count, unsigned shift) {
  for (unsigned i = 0; i < count; ++i, t += 3) {
    b[i] = static_cast<u16>(t[0] >> shift);
    g1[i] = g2[i] = static_cast<u16>(t[1] >> shift);
    r[i] = static_cast<u16>(t[2] >> shift);
  }
}

void ExpandPlanesToTriples(const u16* b, const u16* g, const u16* r, u16* t, unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    for (unsigned k = 0; k < 2; ++k, t += 3) {
      t[0] = b[i];
      t[1] = g[i];
      t[2] = r[i];
    }
  }
}

void SumCells(const u16* p, const u16* q, const u16* r, const u16* s, u16* out, unsigned cells) {
  for (unsigned k = 0; k < cells; ++k) {
    out[2 * k] = static_cast<u16>(std::min(p[k] + q[k] + r[k] + s[k], 65535));
    out[2 * k + 1] = static_cast<u16>(std::min(p[k + 1] + q[k] + r[k + 1] + s[k], 65535));
  }
}

void ReduceRow(const u16* source, u16* destination, unsigned count, unsigned n) {
  for (unsigned i = 0; i < count; ++i) {
    const u16* g = source + static_cast<std::size_t>(i) * n;
    if (n >= 2 && n <= 4) {
      destination[i] = n == 4 ? static_cast<u16>(g[0] & 0x3FFF) : g[0];
    } else {
      unsigned sum = 0;
      for (unsigned k = 0; k < n; ++k) sum += g[k];
      destination[i] = static_cast<u16>(sum / n);
    }
  }
}

void AverageRows(const u16* const* rows, u16* destination, unsigned count, unsigned n) {
  for (unsigned x = 0; x < count; ++x) {
    unsigned sum = 0;
    for (unsigned k = 0; k < n; ++k) sum += rows[k][x];
    destination[x] = static_cast<u16>(sum / n);
  }
}

namespace {
RowSet AllocateRows(unsigned count, int n) {
  RowSet set;
  const std::size_t row = (2 * static_cast<std::size_t>(count) + 63) / 64 * 64;
  auto* block = static_cast<std::uint8_t*>(std::aligned_alloc(64, row * n + (row == 0 ? 64 : 0)));
  if (!block) return set;
  set.block = {block, [](std::uint8_t* p) { std::free(p); }};
  for (int k = 0; k < n; ++k) set.rows[k] = reinterpret_cast<u16*>(block + row * k);
  return set;
}
}  // namespace

RowSet AllocateRows3(unsigned count) { return AllocateRows(count, 3); }
RowSet AllocateRows6(unsigned count) { return AllocateRows(count, 6); }

}  // namespace pixkern::classic

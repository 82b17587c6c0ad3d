#pragma once
// Shared table, matrix and row functions of the classic colour code. None
// is exported; none checks its arguments.
#include <cstdint>
#include <memory>

#include "core/impl.h"

namespace pixkern::classic {

// Tables: count entries; the running value advances by repeated addition.
void BuildGainOffsetTable(u16* table, unsigned count, double start, double step, u16 max);
void BuildToneTable(u16* table, unsigned count, double start, double step, double gamma, u16 max);
void ComposeTables(u16* destination, const u16* source, const u16* table, unsigned count);

// Fixed-point matrices (coefficients x 256, truncated).
tColorMatrix16 BuildGainCrossMatrix(int black, double gain, int o2, int o1, int o0, double g2, double g1, double g0,
                                    double k21, double k12, double k01, double k10, double k02, double k20);
tColorMatrix16 BuildSaturationMatrix(int c2, int c1, int c0, double x, double d, double e, double s);
tColorMatrix16 ConvertMatrix34(const double (&m)[3][4]);

// Through the implementation in force.
void CorrectInterleavedRow(u16* row, unsigned count, u16 max, const tColorMatrix16& matrix, int shift);
void Filter5x5Row(const u16* const (&rows)[5], i16* destination, unsigned count, const int (&k)[5][5], int shift);

// Row packers; triples are B, G, R.
void PackCellsToTriples(const u16* r, const u16* g1, const u16* g2, const u16* b, u16* triples, unsigned count);
void PackCellsToTriplesLut(const u16* r, const u16* g1, const u16* g2, const u16* b, u16* triples, unsigned count,
                           const u16* tableR, const u16* tableG, const u16* tableB);
// even: R G1 pairs, odd: G2 B pairs; count cells.
void PackMosaicToTriplesLut(const u16* even, const u16* odd, u16* triples, unsigned count, const u16* tableR,
                            const u16* tableG, const u16* tableB);
void ApplyMosaicTables(u16* even, u16* odd, unsigned count, const u16* tableR, const u16* tableG, const u16* tableB);
void UnpackTriplesToMosaic(const u16* triples, u16* even, u16* odd, unsigned count, unsigned shift);
void UnpackTriplesToPlanes(const u16* triples, u16* r, u16* g1, u16* g2, u16* b, unsigned count, unsigned shift);
// Three plane rows (B, G, R) to 2 x count triples, each plane sample used twice.
void ExpandPlanesToTriples(const u16* b, const u16* g, const u16* r, u16* triples, unsigned count);
void SumCells(const u16* p, const u16* q, const u16* r, const u16* s, u16* out, unsigned cells);

// Binning: n 2, 3 or 4 keeps the first of each group (n 4 masked to 14
// bits); any other n the truncated mean. AverageRows: truncated mean.
void ReduceRow(const u16* source, u16* destination, unsigned count, unsigned n);
void AverageRows(const u16* const* rows, u16* destination, unsigned count, unsigned n);

// Rows of 2 x count bytes rounded up to 64, each 64-byte aligned, in one
// block; all null when it cannot be had.
struct RowSet {
  std::unique_ptr<std::uint8_t[], void (*)(std::uint8_t*)> block{nullptr, nullptr};
  u16* rows[6] = {};
};
RowSet AllocateRows3(unsigned count);
RowSet AllocateRows6(unsigned count);

}  // namespace pixkern::classic

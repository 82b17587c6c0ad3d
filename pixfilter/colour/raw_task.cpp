#include "colour/raw_task.h"

#include <algorithm>

#include "colour/tables.h"
#include "core/library.h"
#include "lcmsext/lcms1.h"
#include "shading/submul.h"
#include "tensa/rows.h"

using namespace pixkern::classic;

CFltTransformRawCmsTask::CFltTransformRawCmsTask(const tRawTaskSetup& setup) : s_(setup) {
  cmsEnableSIMDTransform(1);
  double m[3][4];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) m[r][c] = s_.coefficients[r][c];
  matrix16_ = ConvertMatrix34(m);
  const std::size_t wide = static_cast<std::size_t>(kChunk) * std::max(s_.binH, 1);
  for (int p = 0; p < 4; ++p) {
    read_[p].resize(wide);
    sum_[p].resize(wide);
    planes_[p].resize(kChunk);
  }
  triples_.resize(3 * kChunk);
  if (s_.binV > 1) binned_.resize(4 * wide * static_cast<std::size_t>(s_.binV));
}

void CFltTransformRawCmsTask::Run() {
  for (int i = 0; i < s_.rows; ++i) {
    for (int x = 0; x < s_.width; x += kChunk) {
      const int n = std::min(kChunk, s_.width - x);
      std::uint16_t* planes[4] = {planes_[0].data(), planes_[1].data(), planes_[2].data(), planes_[3].data()};
      Read(s_.firstRow + i, x, n, planes);
      Shade(i, x, n, planes);
      Colour(n, planes);
      const std::uint16_t* rows[4] = {planes[0], planes[1], planes[2], planes[3]};
      s_.output->WriteRows(x, s_.firstRow + i, n, rows);
    }
  }
}

// Binned rows averaged vertically, then reduced horizontally, into planes[].
void CFltTransformRawCmsTask::Read(int row, int x, int n, std::uint16_t* planes[4]) {
  const int h = std::max(s_.binH, 1), v = std::max(s_.binV, 1);
  const int wide = n * h;
  std::uint16_t* buffers[4] = {read_[0].data(), read_[1].data(), read_[2].data(), read_[3].data()};
  const std::uint16_t* rows[4];
  const std::uint16_t* got[4];
  if (v == 1) {
    s_.source->GetRows(got, x * h, row, wide, buffers);
  } else {
    // The v rows of each plane kept side by side, then averaged into sum_.
    const std::size_t span = static_cast<std::size_t>(wide);
    for (int j = 0; j < v; ++j) {
      s_.source->GetRows(rows, x * h, v * row + j, wide, buffers);
      for (int p = 0; p < 4; ++p) std::copy_n(rows[p], wide, binned_.begin() + (static_cast<std::size_t>(p) * v + j) * span);
    }
    std::vector<const std::uint16_t*> group(static_cast<std::size_t>(v));
    for (int p = 0; p < 4; ++p) {
      for (int j = 0; j < v; ++j) group[static_cast<std::size_t>(j)] = binned_.data() + (static_cast<std::size_t>(p) * v + j) * span;
      AverageRows(group.data(), sum_[p].data(), static_cast<unsigned>(wide), static_cast<unsigned>(v));
      got[p] = sum_[p].data();
    }
  }
  for (int p = 0; p < 4; ++p) {
    if (h > 1)
      ReduceRow(got[p], planes[p], static_cast<unsigned>(n), static_cast<unsigned>(h));
    else
      std::copy_n(got[p], n, planes[p]);
  }
}

void CFltTransformRawCmsTask::Shade(int i, int x, int n, std::uint16_t* planes[4]) {
  const tShadingRGGB& sh = s_.shading;
  const auto max = static_cast<std::uint16_t>((1u << s_.bits) - 1);
  for (int p = 0; p < 4; ++p) {
    if (!sh.planes[p]) continue;
    const std::uint16_t* subMul =
        sh.planes[p] + static_cast<std::ptrdiff_t>(s_.firstRow + i) * sh.stride + 2 * static_cast<std::ptrdiff_t>(x);
    // No gain step without an offset at unit gain (1 << shift) or without both.
    const bool unit = sh.offsets[p] == 0 && (sh.gains[p] == 0 || sh.gains[p] == (1u << sh.shift));
    if (unit)
      pixkern::shading::SubMulRow16(planes[p], planes[p], subMul, static_cast<unsigned>(n), sh.shift, max);
    else
      pixkern::shading::SubMulRowBlackGain(planes[p], planes[p], subMul, sh.offsets[p], sh.gains[p],
                                           static_cast<unsigned>(n), sh.shift, max);
  }
}

void CFltTransformRawCmsTask::ApplyMatrix(int n) {
  if (s_.cmsTransform || s_.bits > 12) {
    tensa::transform(triples_.data(), s_.coefficients, static_cast<std::size_t>(n));
  } else {
    CorrectInterleavedRow(triples_.data(), static_cast<unsigned>(n), static_cast<std::uint16_t>((1u << s_.bits) - 1),
                          matrix16_, 8);
  }
}

void CFltTransformRawCmsTask::Colour(int n, std::uint16_t* planes[4]) {
  const std::uint16_t* const* t = s_.tables;  // B, G, R
  if (s_.cmsTransform || s_.matrixMode != 0) {
    if (t[0] && t[1] && t[2])
      PackCellsToTriplesLut(planes[0], planes[1], planes[2], planes[3], triples_.data(), static_cast<unsigned>(n),
                            t[2], t[1], t[0]);
    else
      PackCellsToTriples(planes[0], planes[1], planes[2], planes[3], triples_.data(), static_cast<unsigned>(n));
    if (s_.matrixMode == 1) ApplyMatrix(n);
    if (s_.cmsTransform) cmsDoTransform(s_.cmsTransform, triples_.data(), triples_.data(), static_cast<cmsUInt32Number>(n));
    if (s_.matrixMode == 2) ApplyMatrix(n);
    const unsigned shift = s_.cmsTransform && s_.bits < 16 ? static_cast<unsigned>(16 - s_.bits) : 0u;
    UnpackTriplesToPlanes(triples_.data(), planes[0], planes[1], planes[2], planes[3], static_cast<unsigned>(n), shift);
    return;
  }
  auto* impl = pixkern::CurrentImpl();
  if (!impl) return;
  const std::uint16_t* byPlane[4] = {t[2], t[1], t[1], t[0]};  // R, G1, G2, B
  for (int p = 0; p < 4; ++p)
    if (byPlane[p]) impl->ApplyLutInPlace(planes[p], static_cast<unsigned>(n), byPlane[p]);
}

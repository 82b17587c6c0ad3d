#include "colour/unpack_task.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "colour/bayer_task.h"
#include "colour/tables.h"
#include "core/library.h"
#include "lcmsext/lcms1.h"

using namespace pixkern::classic;

CFltUnpackCmsTask::CFltUnpackCmsTask() { cmsEnableSIMDTransform(1); }

int CFltUnpackCmsTask::SourceRow(int y, int height, int fieldOffset) {
  while (y < 0) y += 2;
  while (y >= height) y -= 2;
  return fieldOffset != 0 ? (y & 1) * fieldOffset + y / 2 : y;
}

bool CFltUnpackCmsTask::SetUp(const tUnpackCmsSetup& setup) {
  s_ = setup;
  if (!s_.hasCoefficients) s_.matrixMode = 0;
  double m[3][4];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) m[r][c] = s_.coefficients[r][c];
  matrix16_ = ConvertMatrix34(m);
  // Column c sits at index c + 2: two samples of margin before, six after
  // (the kernel reads up to four past the last column of an even width).
  const auto width4 = static_cast<std::size_t>((std::max(s_.width, 0) + 3) & ~3);
  rowSamples_ = width4 + 8;
  bgrSamples_ = 3 * rowSamples_;
  const std::size_t need = 6 * rowSamples_ + 4 * bgrSamples_;
  if (need > capacity_) {
    block_.reset(new (std::nothrow) u16[need]);
    capacity_ = block_ ? need : 0;
    if (!block_) return false;
  }
  std::fill_n(block_.get(), need, u16{0});
  u16* p = block_.get();
  for (auto& r : mosaic_) r = p, p += rowSamples_;
  for (auto& r : bgr_) r = p, p += bgrSamples_;
  triples_ = p;
  return true;
}

void CFltUnpackCmsTask::ReadRow(int y, u16* row) {
  const u16* w = s_.source + static_cast<std::ptrdiff_t>(SourceRow(y, s_.height, s_.fieldOffset)) * s_.stride;
  u16* out = row + 2;
  const int groups = (s_.width + 3) / 4;
  for (int q = 0; q < groups; ++q, w += 3, out += 4) {
    out[0] = static_cast<u16>((w[0] & 15) | ((w[1] & 15) << 4) | ((w[2] & 15) << 8));
    out[1] = static_cast<u16>(w[0] >> 4);
    out[2] = static_cast<u16>(w[1] >> 4);
    out[3] = static_cast<u16>(w[2] >> 4);
  }
  row[0] = row[2], row[1] = row[3];
  for (std::size_t i = static_cast<std::size_t>(s_.width) + 2; i < rowSamples_; ++i) row[i] = row[i - 2];
}

void CFltUnpackCmsTask::ReadPair(int y, u16* even, u16* odd) {
  ReadRow(y, even);
  ReadRow(y + 1, odd);
  const auto cells = static_cast<unsigned>(rowSamples_ / 2);
  if (s_.onMosaic && (s_.cmsTransform || s_.matrixMode != 0)) {
    PackMosaicToTriplesLut(even, odd, triples_, cells, s_.tables[2], s_.tables[1], s_.tables[0]);
    const unsigned shift = ColourCells(triples_, cells, s_.coefficients, s_.matrixMode, s_.cmsTransform, matrix16_);
    UnpackTriplesToMosaic(triples_, even, odd, cells, shift);
  } else {
    ApplyMosaicTables(even, odd, cells, s_.tables[2], s_.tables[1], s_.tables[0]);
  }
}

void CFltUnpackCmsTask::Run() {
  CPixfiltImplBase* impl = pixkern::CurrentImpl();
  if (!impl || !block_ || !s_.source || !s_.destination || s_.rows <= 0 || s_.destinationWidth < 1) return;
  const int gain = s_.sharpness * 256 / 100;
  const auto pitch = static_cast<std::ptrdiff_t>((s_.destinationWidth * 3 + 3) & ~3);
  const int pixels = std::min(s_.destinationWidth, s_.width);
  const auto count = static_cast<unsigned>(s_.width + 6);
  const int last = s_.firstRow + s_.rows;
  const auto emit = [&](const u16* bgr, int y) {
    if (y < s_.firstRow || y >= last) return;
    std::memcpy(triples_, bgr + 6, static_cast<std::size_t>(pixels) * 6);  // column 0 is pixel 2
    u8* out8 = s_.sixteen ? nullptr : static_cast<u8*>(s_.destination) + y * pitch;
    u16* out16 = s_.sixteen ? static_cast<u16*>(s_.destination) + y * pitch : nullptr;
    WriteBgrTriples(triples_, static_cast<unsigned>(pixels), out8, out16, s_.matrixMode, s_.cmsTransform,
                    s_.onMosaic, matrix16_);
  };
  int y = s_.firstRow;
  ReadPair(y - 2, mosaic_[0], mosaic_[1]);
  ReadPair(y, mosaic_[2], mosaic_[3]);
  int slot = 0;  // pair slot of row y - 2
  int first = 0;  // BGR row taking output row y - 1
  for (; y - 1 < last; y += 2, slot = (slot + 1) % 3, first = (first + 2) % 3) {
    const int next = (slot + 2) % 3;
    ReadPair(y + 2, mosaic_[2 * next], mosaic_[2 * next + 1]);
    const int mid = (slot + 1) % 3;
    impl->DemosaicSharpen(mosaic_[2 * slot], mosaic_[2 * slot + 1], mosaic_[2 * mid], mosaic_[2 * mid + 1],
                          mosaic_[2 * next], mosaic_[2 * next + 1], bgr_[first], bgr_[(first + 1) % 3],
                          bgr_[(first + 2) % 3], count, gain, 10, 4095);
    emit(bgr_[first], y - 1);
    emit(bgr_[(first + 1) % 3], y);
  }
}

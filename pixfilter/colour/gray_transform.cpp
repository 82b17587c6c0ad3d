#include "colour/gray_transform.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "colour/tables.h"
#include "core/library.h"
#include "tensa/rows.h"
#include "tensa/tensa.h"

using pixkern::classic::BuildGainOffsetTable;
using pixkern::classic::BuildToneTable;
using pixkern::classic::ComposeTables;

void CFltGrayTransform::Reset() {
  tone_[0] = 0.0, tone_[1] = 1.0, tone_[2] = 0.5, tone_[3] = 1.0;
  offset_ = 0.0, gain_ = 1.0;
  horizontal_ = 1;
  source_ = {};
  destination_ = {};
  dirty_ = true;
}

bool CFltGrayTransform::SetSource(const std::uint16_t* data, int width, int height, int stride, int bits) {
  if (bits < 9 || bits > 16) return false;
  if (bits != source_.bits) dirty_ = true;
  source_ = {const_cast<std::uint16_t*>(data), width, height, stride, bits};
  return true;
}

bool CFltGrayTransform::SetDestination(void* data, int width, int height, int stride, int bits) {
  if (bits < 8 || bits > 16) return false;
  if (bits != destination_.bits) dirty_ = true;
  destination_ = {data, width, height, stride, bits};
  return true;
}

void CFltGrayTransform::SetBinning(int horizontal, int) { horizontal_ = horizontal; }
void CFltGrayTransform::GetBinning(int* horizontal, int* vertical) {
  if (horizontal) *horizontal = horizontal_;
  if (vertical) *vertical = 1;
}

void CFltGrayTransform::SetToneCurve(const double tone[4]) {
  if (!std::equal(tone, tone + 4, tone_)) {
    std::copy(tone, tone + 4, tone_);
    dirty_ = true;
  }
}
void CFltGrayTransform::GetToneCurve(double tone[4]) { std::copy(tone_, tone_ + 4, tone); }

bool BuildGrayTable(std::uint16_t* table, int S, int D, double gain, double offset, const double tone[4]) {
  const auto m = static_cast<std::uint16_t>((1u << S) - 1);
  const double s = std::ldexp(1.0, S - D);
  std::unique_ptr<std::uint16_t[]> curve(new (std::nothrow) std::uint16_t[65536]);
  if (!curve) return false;
  BuildToneTable(curve.get(), 65536, (1 - tone[1]) * (std::ldexp(1.0, S) * tone[2]) + s * tone[0], tone[1], tone[3],
                 m);
  BuildGainOffsetTable(table, 65536, -s * offset * gain, gain, m);
  ComposeTables(table, table, curve.get(), 65536);
  if (D < S) tensa::sr(table, static_cast<std::uint32_t>(S - D), 65536);
  if (D > S) tensa::sl(table, static_cast<std::uint32_t>(D - S), 65536);
  return true;
}

bool CFltGrayTransform::PrepareTable() {
  if (!table_) {
    table_.reset(new (std::nothrow) std::uint16_t[65536]);
    if (!table_) return false;
    dirty_ = true;
  }
  if (!dirty_) return true;
  if (!BuildGrayTable(table_.get(), source_.bits, destination_.bits, gain_, offset_, tone_)) return false;
  dirty_ = false;
  ++builds_;
  return true;
}

int CFltGrayTransform::SamplesPerRow() const {
  return std::max(0, std::min(destination_.width, source_.width / std::max(horizontal_, 1)));
}

void CFltGrayTransform::MapRow(const std::uint16_t* row, int n, int outRow, int column) {
  const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(outRow) * destination_.stride + column;
  if (destination_.bits == 8) {
    auto* out = static_cast<std::uint8_t*>(destination_.data) + at;
    std::uint16_t mapped[512];
    for (int x = 0; x < n; x += 512) {
      const int c = std::min(512, n - x);
      tensa::lut(row + x, table_.get(), mapped, static_cast<std::size_t>(c));
      if (auto* impl = pixkern::CurrentImpl()) impl->PackShifted(mapped, out + x, static_cast<unsigned>(c), 0);
    }
  } else {
    tensa::lut(row, table_.get(), static_cast<std::uint16_t*>(destination_.data) + at, static_cast<std::size_t>(n));
  }
}

void CFltGrayTransform::PlainRun() {
  const int rows = std::min(source_.height, destination_.height), n = SamplesPerRow();
  const auto* src = static_cast<const std::uint16_t*>(source_.data);
  const unsigned h = static_cast<unsigned>(std::max(horizontal_, 1));
  std::uint16_t reduced[512];
  for (int y = 0; y < rows; ++y) {
    const std::uint16_t* row = src + static_cast<std::ptrdiff_t>(y) * source_.stride;
    if (h == 1) {
      MapRow(row, n, y, 0);
      continue;
    }
    // Chunks of 512 output samples, each reduced from 512 x h source samples.
    for (int x = 0; x < n; x += 512) {
      const int c = std::min(512, n - x);
      pixkern::classic::ReduceRow(row + static_cast<std::ptrdiff_t>(x) * h, reduced, static_cast<unsigned>(c), h);
      MapRow(reduced, c, y, x);
    }
  }
}

bool CFltGrayTransform::Run() {
  if (!PrepareTable()) return false;
  PlainRun();
  return true;
}

void CFltBinnedGrayTransform::SetBinning(int horizontal, int vertical) {
  horizontal_ = horizontal;
  vertical_ = vertical;
}
void CFltBinnedGrayTransform::GetBinning(int* horizontal, int* vertical) {
  if (horizontal) *horizontal = horizontal_;
  if (vertical) *vertical = vertical_;
}

bool CFltBinnedGrayTransform::Run() {
  if (!PrepareTable()) return false;
  const int h = std::max(horizontal_, 1), v = std::max(vertical_, 1);
  if (h == 1 && v == 1) {
    PlainRun();
    return true;
  }
  auto* impl = pixkern::CurrentImpl();
  if (!impl) return true;
  const int f = std::min(source_.height, destination_.height), n = SamplesPerRow();
  accumulator_.resize(std::max<std::size_t>(accumulator_.size(), static_cast<std::size_t>(n)));
  const auto* src = static_cast<const std::uint16_t*>(source_.data);
  // Whole groups of v source rows only: a last, partial group would read
  // rows past the source.
  int outRow = 0;
  for (int consumed = 0; consumed + v <= f; consumed += v, ++outRow) {
    std::fill_n(accumulator_.begin(), n, std::uint16_t{0});
    for (int k = 0; k < v; ++k) {
      const std::uint16_t* row = src + static_cast<std::ptrdiff_t>(consumed + k) * source_.stride;
      if (h > 1)
        impl->HBin(row, accumulator_.data(), static_cast<unsigned>(n), static_cast<unsigned>(h));
      else
        impl->AddS(row, accumulator_.data(), static_cast<unsigned>(n));
    }
    MapRow(accumulator_.data(), n, outRow, 0);
  }
  return true;
}

IFltGrayTransform* CreatePixfiltGrayTransform(EGrayTransformType type) {
  if (type == GrayTransformPlain) return new (std::nothrow) CFltGrayTransform;
  return new (std::nothrow) CFltBinnedGrayTransform;
}

// Raw data sources (split planes, mosaic, packed 12-bit) and outputs (split
// planes, mosaic) with their factories.
#include "core/raw_data.h"

#include <algorithm>
#include <new>

#include "core/library.h"
#include "tensa/rows.h"
#include "tensa/tensa.h"

namespace {

int Clamp(int y, int height) { return std::clamp(y, 0, std::max(height - 1, 0)); }

}  // namespace

void CFltSplitDataSource::Release() { delete this; }
IFltRawDataSource* CFltSplitDataSource::Clone() { return new (std::nothrow) CFltSplitDataSource(*this); }
const std::uint16_t* const* CFltSplitDataSource::GetRows(const std::uint16_t* rows[4], int x, int y, int,
                                                         std::uint16_t* const*) {
  const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(Clamp(y, height_)) * stride_ + x;
  for (int p = 0; p < 4; ++p) rows[p] = planes_.planes[p] + at;
  return rows;
}
void CFltSplitDataSource::GetSize(int* w, int* h) {
  if (w) *w = width_;
  if (h) *h = height_;
}
void CFltSplitDataSource::SetPlanes(const tRawRGGB& planes, int w, int h, int stride) {
  planes_ = planes, width_ = w, height_ = h, stride_ = stride;
}

void CFltMosaicDataSource::Release() { delete this; }
IFltRawDataSource* CFltMosaicDataSource::Clone() { return new (std::nothrow) CFltMosaicDataSource(*this); }
const std::uint16_t* const* CFltMosaicDataSource::GetRows(const std::uint16_t* rows[4], int x, int y, int count,
                                                          std::uint16_t* const buffers[4]) {
  const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(y) * pitch_ + 2 * x;
  tensa::separate_2(even_ + at, buffers[0], buffers[1], static_cast<std::size_t>(count));
  tensa::separate_2(odd_ + at, buffers[2], buffers[3], static_cast<std::size_t>(count));
  for (int p = 0; p < 4; ++p) rows[p] = buffers[p];
  return rows;
}
void CFltMosaicDataSource::GetSize(int* w, int* h) {
  if (w) *w = width_;
  if (h) *h = height_;
}
void CFltMosaicDataSource::SetPlanes(const std::uint16_t* even, const std::uint16_t* odd, int w, int h, int pitch) {
  even_ = even, odd_ = odd, width_ = w, height_ = h, pitch_ = pitch;
}
void CFltMosaicDataSource::SetData(const std::uint16_t* data, int w, int h, int stride) {
  SetPlanes(data, data ? data + stride : nullptr, w, h, 2 * stride);
}

void CFltPackedDataSource::Release() { delete this; }
IFltRawDataSource* CFltPackedDataSource::Clone() {
  auto* clone = new (std::nothrow) CFltPackedDataSource;
  if (clone) clone->SetData(data_, width_, height_, stride_);
  return clone;
}
void CFltPackedDataSource::Unpack12(const std::uint8_t* bytes, std::uint16_t* out, int pairs) {
  for (int i = 0; i < pairs; ++i, bytes += 3) {
    out[2 * i] = static_cast<std::uint16_t>(bytes[0] | (bytes[1] & 15) << 8);
    out[2 * i + 1] = static_cast<std::uint16_t>(bytes[1] >> 4 | bytes[2] << 4);
  }
}
const std::uint16_t* const* CFltPackedDataSource::GetRows(const std::uint16_t* rows[4], int x, int y, int count,
                                                          std::uint16_t* const buffers[4]) {
  y = Clamp(y, height_);
  const int first = x & ~1, end = (x + count + 1) & ~1;
  const auto* base = reinterpret_cast<const std::uint8_t*>(data_);
  for (int half = 0; half < 2; ++half) {
    const std::uint8_t* row = base + (static_cast<std::ptrdiff_t>(2 * y + half) * stride_) * 2;
    for (int span = first; span < end; span += 256) {
      const int columns = std::min(256, end - span);
      Unpack12(row + 3 * static_cast<std::ptrdiff_t>(span), unpacked_, columns);
      // The part of the span this call asked for, split into the row's planes.
      const int from = std::max(span, x), to = std::min(span + columns, x + count);
      if (to <= from) continue;
      const std::uint16_t* pairs = unpacked_ + 2 * (from - span);
      for (int i = 0; i < to - from; ++i) {
        buffers[2 * half][from - x + i] = pairs[2 * i];
        buffers[2 * half + 1][from - x + i] = pairs[2 * i + 1];
      }
    }
  }
  for (int p = 0; p < 4; ++p) rows[p] = buffers[p];
  return rows;
}
void CFltPackedDataSource::GetSize(int* w, int* h) {
  if (w) *w = width_;
  if (h) *h = height_;
}
void CFltPackedDataSource::SetData(const std::uint16_t* data, int w, int h, int stride) {
  data_ = data, width_ = w, height_ = h, stride_ = stride;
}

void CFltSplitDataOutput::Release() { delete this; }
bool CFltSplitDataOutput::WriteRows(int x, int y, int count, const std::uint16_t* const rows[4]) {
  const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(y) * stride_ + x;
  for (int p = 0; p < 4; ++p)
    if (!tensa::copy(rows[p], planes_.planes[p] + at, static_cast<std::size_t>(count))) return false;
  return true;
}
void CFltSplitDataOutput::GetSize(int* w, int* h) {
  if (w) *w = width_;
  if (h) *h = height_;
}
void CFltSplitDataOutput::SetPlanes(const tRawRGGB& planes, int w, int h, int stride) {
  planes_ = planes, width_ = w, height_ = h, stride_ = stride;
}

void CFltMosaicDataOutput::Release() { delete this; }
bool CFltMosaicDataOutput::WriteRows(int x, int y, int count, const std::uint16_t* const rows[4]) {
  const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(y) * pitch_ + 2 * x;
  const bool even = tensa::combine_2(rows[0], rows[1], even_ + at, static_cast<std::size_t>(count));
  const bool odd = tensa::combine_2(rows[2], rows[3], odd_ + at, static_cast<std::size_t>(count));
  return even && odd;
}
void CFltMosaicDataOutput::GetSize(int* w, int* h) {
  if (w) *w = width_;
  if (h) *h = height_;
}
void CFltMosaicDataOutput::SetPlanes(std::uint16_t* even, std::uint16_t* odd, int w, int h, int pitch) {
  even_ = even, odd_ = odd, width_ = w, height_ = h, pitch_ = pitch;
}
void CFltMosaicDataOutput::SetData(std::uint16_t* data, int w, int h, int stride) {
  SetPlanes(data, data ? data + stride : nullptr, w, h, 2 * stride);
}

IFltSplitDataSource* fltCreateSplitRawDataSource(const tRawRGGB& planes, int w, int h, int stride) {
  auto* s = new (std::nothrow) CFltSplitDataSource;
  if (s) s->SetPlanes(planes, w, h, stride);
  return s;
}
IFltMosaicDataSource* fltCreateMosaicRawDataSource(const std::uint16_t* data, int w, int h, int stride) {
  // The pipelined colour transform reads the whole frame of its own source.
  if (pixkern::IsModernTransformEnabled()) return fltCreateMosaicRawDataSourceModern(data, w, h, stride);
  auto* s = new (std::nothrow) CFltMosaicDataSource;
  if (s) s->SetData(data, w, h, stride);
  return s;
}
IFltMosaicDataSource* fltCreateMosaicRawDataSource(const std::uint16_t* even, const std::uint16_t* odd, int w, int h,
                                                   int pitch) {
  auto* s = new (std::nothrow) CFltMosaicDataSource;
  if (s) s->SetPlanes(even, odd, w, h, pitch);
  return s;
}
IFltPackedDataSource* fltCreatePackedRawDataSource(const std::uint16_t* data, int w, int h, int stride) {
  auto* s = new (std::nothrow) CFltPackedDataSource;
  if (s) s->SetData(data, w, h, stride);
  return s;
}
IFltSplitDataOutput* fltCreateSplitRawDataOutput(const tRawRGGB& planes, int w, int h, int stride) {
  auto* o = new (std::nothrow) CFltSplitDataOutput;
  if (o) o->SetPlanes(planes, w, h, stride);
  return o;
}
IFltMosaicDataOutput* fltCreateMosaicRawDataOutput(std::uint16_t* data, int w, int h, int stride) {
  auto* o = new (std::nothrow) CFltMosaicDataOutput;
  if (o) o->SetData(data, w, h, stride);
  return o;
}
IFltMosaicDataOutput* fltCreateMosaicRawDataOutput(std::uint16_t* even, std::uint16_t* odd, int w, int h, int pitch) {
  auto* o = new (std::nothrow) CFltMosaicDataOutput;
  if (o) o->SetPlanes(even, odd, w, h, pitch);
  return o;
}

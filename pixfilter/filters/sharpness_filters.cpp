// The portable region filters of the sharpness filter and the border stages.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "filters/sharpness_filters.h"
#include "tensa/resample.h"

using sharpness::RowOf;

namespace sharpness {

void CopyBand(const tFilterRect& region, std::int32_t r, const BlurParams& buffers) {
  for (std::int32_t y = region.top; y <= region.bottom; ++y) {
    const std::uint16_t* in = RowOf(buffers.source, buffers.sourceStride, y);
    std::uint16_t* out = RowOf(buffers.target, buffers.targetStride, y);
    const bool edgeRow = y < region.top + r || y > region.bottom - r;
    if (edgeRow) {
      std::memmove(out + region.left, in + region.left, sizeof(std::uint16_t) * (region.right - region.left + 1));
      continue;
    }
    const std::int32_t leftEnd = std::min(region.left + r, region.right + 1);
    for (std::int32_t x = region.left; x < leftEnd; ++x) out[x] = in[x];
    for (std::int32_t x = std::max(region.right - r + 1, leftEnd); x <= region.right; ++x) out[x] = in[x];
  }
}

}  // namespace sharpness

namespace {

std::int32_t Mirror(std::int32_t i, std::int32_t n) {
  if (i < 0) return -i;
  if (i >= n) return 2 * (n - 1) - i;
  return i;
}

// Whether a region has filtered samples: the whole window inside it somewhere.
bool HasInterior(const tFilterRect& region, std::int32_t r) {
  return region.right - region.left + 1 > 2 * r && region.bottom - region.top + 1 > 2 * r;
}

}  // namespace

bool CBorderReplicatorProcessFilter::Process(const tFilterRects& regions, tFilterRects&,
                                             const IEMSharpnessFilter::stParams& params, const BlurParams& buffers) {
  const std::int32_t r = params.radius;
  for (const auto& region : regions) {
    const std::int32_t w = region.right - region.left + 1, h = region.bottom - region.top + 1;
    for (std::int32_t ty = 0; ty < h + 2 * r; ++ty) {
      const std::uint16_t* in = RowOf(buffers.source, buffers.sourceStride, Mirror(ty - r, h));
      std::uint16_t* out = RowOf(buffers.target, buffers.targetStride, ty);
      for (std::int32_t j = 0; j < r; ++j) out[r - 1 - j] = in[1 + j];
      std::memcpy(out + r, in, sizeof(std::uint16_t) * w);
      for (std::int32_t j = 0; j < r; ++j) out[r + w + j] = in[w - 2 - j];
    }
  }
  return true;
}

bool CBorderExtractorFilter::Process(const tFilterRects& regions, tFilterRects&,
                                     const IEMSharpnessFilter::stParams& params, const BlurParams& buffers) {
  const std::int32_t r = params.radius;
  for (const auto& region : regions) {
    const std::int32_t w = region.right - region.left + 1, h = region.bottom - region.top + 1;
    for (std::int32_t y = 0; y < h; ++y)
      std::memcpy(RowOf(buffers.target, buffers.targetStride, y),
                  RowOf(buffers.source, buffers.sourceStride, r + y) + r, sizeof(std::uint16_t) * w);
  }
  return true;
}

bool CFilterNxNC::Process(const tFilterRects& regions, tFilterRects&, const IEMSharpnessFilter::stParams& params,
                          const BlurParams& buffers) {
  const std::int32_t r = params.radius, k = 2 * r + 1;
  std::vector<std::int32_t> columns;
  for (const auto& region : regions) {
    if (HasInterior(region, r)) {
      const std::int32_t w = region.right - region.left + 1;
      columns.assign(w, 0);
      // Column sums of the K rows of the window, moved down one row at a time.
      for (std::int32_t j = 0; j < k - 1; ++j) {
        const std::uint16_t* in = RowOf(buffers.source, buffers.sourceStride, region.top + j) + region.left;
        for (std::int32_t x = 0; x < w; ++x) columns[x] += in[x];
      }
      for (std::int32_t y = region.top + r; y <= region.bottom - r; ++y) {
        const std::uint16_t* entering = RowOf(buffers.source, buffers.sourceStride, y + r) + region.left;
        for (std::int32_t x = 0; x < w; ++x) columns[x] += entering[x];
        std::uint16_t* out = RowOf(buffers.target, buffers.targetStride, y) + region.left;
        std::int32_t sum = 0;
        for (std::int32_t x = 0; x < k - 1; ++x) sum += columns[x];
        for (std::int32_t x = r; x < w - r; ++x) {
          sum += columns[x + r];
          out[x] = static_cast<std::uint16_t>(sum / (k * k));
          sum -= columns[x - r];
        }
        const std::uint16_t* leaving = RowOf(buffers.source, buffers.sourceStride, y - r) + region.left;
        for (std::int32_t x = 0; x < w; ++x) columns[x] -= leaving[x];
      }
    }
    sharpness::CopyBand(region, r, buffers);
  }
  return true;
}

bool CFilterNxNIPP::Process(const tFilterRects& regions, tFilterRects&, const IEMSharpnessFilter::stParams& params,
                            const BlurParams& buffers) {
  const std::int32_t r = params.radius, k = 2 * r + 1;
  for (const auto& region : regions) {
    if (HasInterior(region, r)) {
      const std::int32_t w = region.right - region.left + 1, h = region.bottom - region.top + 1;
      ippiFilterBox_16u_C1R(RowOf(buffers.source, buffers.sourceStride, region.top + r) + region.left + r,
                            static_cast<int>(buffers.sourceStride),
                            RowOf(buffers.target, buffers.targetStride, region.top + r) + region.left + r,
                            static_cast<int>(buffers.targetStride), IppiSize{w - 2 * r, h - 2 * r}, IppiSize{k, k},
                            IppiPoint{r, r});
    }
    sharpness::CopyBand(region, r, buffers);
  }
  return true;
}

void GaussScratch::Free::operator()(float* p) const { std::free(p); }

void GaussScratch::Reserve(const tFilterRects& regions) {
  std::int32_t width = 0, left = 0, height = 0, top = 0;
  for (const auto& region : regions) {
    width = std::max(width, region.right - region.left + 1);
    left = std::max(left, region.left);
    height = std::max(height, region.bottom - region.top + 1);
    top = std::max(top, region.top);
  }
  const std::size_t rowFloats = (static_cast<std::size_t>(width + left) + 7) & ~std::size_t{7};
  const std::size_t rows = static_cast<std::size_t>(height + top);
  if (rowFloats <= m_rowFloats && rows <= m_rows && m_data) return;
  const std::size_t newRowFloats = std::max(rowFloats, m_rowFloats);
  const std::size_t newRows = std::max(rows, m_rows);
  const std::size_t bytes = std::max<std::size_t>(newRowFloats * newRows * sizeof(float), 16);
  auto* data = static_cast<float*>(std::aligned_alloc(16, (bytes + 15) & ~std::size_t{15}));
  if (!data) throw std::bad_alloc();
  std::memset(data, 0, bytes);
  m_data.reset(data);
  m_rowFloats = newRowFloats;
  m_rows = newRows;
}

std::vector<float> GaussKernel(std::int32_t radius) {
  std::vector<float> kernel(2 * radius + 1);
  for (std::int32_t i = 0; i <= 2 * radius; ++i) {
    const float offset = static_cast<float>(i - radius);
    kernel[i] = std::exp(-(offset * offset) / 8.0f) / 5.0132565f;
  }
  return kernel;
}

bool CFilterGaussC::Process(const tFilterRects& regions, tFilterRects&, const IEMSharpnessFilter::stParams& params,
                            const BlurParams& buffers) {
  const std::int32_t r = params.radius;
  const std::vector<float> kernel = GaussKernel(r);
  m_scratch.Reserve(regions);
  for (const auto& region : regions) {
    if (HasInterior(region, r)) {
      const std::int32_t x0 = region.left + r, x1 = region.right - r;
      for (std::int32_t y = region.top; y <= region.bottom; ++y) {
        const std::uint16_t* in = RowOf(buffers.source, buffers.sourceStride, y);
        float* h = m_scratch.Row(y);
        for (std::int32_t x = x0; x <= x1; ++x) {
          float sum = 0.0f;
          for (std::int32_t i = 0; i <= 2 * r; ++i) sum += kernel[i] * static_cast<float>(in[x - r + i]);
          h[x] = sum;
        }
      }
      for (std::int32_t y = region.top + r; y <= region.bottom - r; ++y) {
        std::uint16_t* out = RowOf(buffers.target, buffers.targetStride, y);
        for (std::int32_t x = x0; x <= x1; ++x) {
          float sum = 0.0f;
          for (std::int32_t j = 0; j <= 2 * r; ++j) sum += kernel[j] * m_scratch.Row(y - r + j)[x];
          out[x] = static_cast<std::uint16_t>(std::min(sum, 65535.0f));
        }
      }
    }
    sharpness::CopyBand(region, r, buffers);
  }
  return true;
}

bool CFilterBlendC::Process(const tFilterRects& regions, tFilterRects&, const IEMSharpnessFilter::stParams& params,
                            const BlendParams& buffers) {
  const double a = params.amount / 100.0;
  for (const auto& region : regions) {
    for (std::int32_t y = region.top; y <= region.bottom; ++y) {
      std::uint16_t* row = RowOf(buffers.image, buffers.imageStride, y);
      const std::uint16_t* blurred = RowOf(buffers.blurred, buffers.blurredStride, y);
      for (std::int32_t x = region.left; x <= region.right; ++x)
        row[x] = sharpness::BlendSample(row[x], blurred[x], a, params.threshold, buffers.maximum, true);
    }
  }
  return true;
}

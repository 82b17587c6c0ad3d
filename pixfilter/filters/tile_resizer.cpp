// CTileResizer: bands of destination rows, each zoomed from its own source rows.
#include <algorithm>
#include <cmath>

#include "pixkern/resizer.h"

CTileResizer::CTileResizer() = default;
CTileResizer::~CTileResizer() = default;

void CTileResizer::SetProcessingData(const _FRAME_BUFFER& source, _FRAME_BUFFER& destination) {
  m_sourceData = source.data;
  m_sourceStride = source.stride;
  m_destinationData = destination.data;
  m_destinationStride = destination.stride;
}

void CTileResizer::Init(const _FRAME_BUFFER& source, _FRAME_BUFFER& destination, unsigned bandCount) {
  SetProcessingData(source, destination);
  m_bytesPerSample = source.bytesPerSample;
  m_channels = source.channels;
  m_sourceWidth = source.width;
  m_sourceHeight = source.height;
  m_destinationWidth = destination.width;
  const unsigned n = std::clamp(bandCount, 1u, kMaxBands);
  m_bands.assign(n, {0, 0});
  const bool empty = source.width == 0 || source.height == 0 || destination.width == 0 || destination.height == 0;
  if (empty) {
    // Nothing to scale: every band stays (0, 0).
    m_scale = 0.0;
    return;
  }
  m_scale = std::max(static_cast<double>(destination.height) / source.height,
                     static_cast<double>(destination.width) / source.width);
  const std::uint32_t q = destination.height / n;
  for (unsigned i = 0; i + 1 < n; ++i) m_bands[i] = {i * q, q};
  m_bands[n - 1] = {(n - 1) * q, destination.height - (n - 1) * q};
}

std::pair<std::uint32_t, std::uint32_t> CTileResizer::SourceRows(unsigned band) const {
  if (band >= m_bands.size() || m_scale <= 0.0) return {0, 0};
  const auto [first, count] = m_bands[band];
  const auto firstSource = static_cast<std::uint32_t>(first / m_scale + 0.5);
  const auto rows = static_cast<std::uint32_t>(std::ceil(count / m_scale));
  // The last band's rounding may reach past the source's last row.
  if (firstSource >= m_sourceHeight) return {firstSource, 0};
  return {firstSource, std::min(rows, m_sourceHeight - firstSource)};
}

void CTileResizer::operator()(unsigned band) const {
  if (band >= m_bands.size()) return;
  const auto [first, count] = m_bands[band];
  const auto [firstSource, sourceRows] = SourceRows(band);
  if (count == 0 || sourceRows == 0) return;
  const std::uint8_t* in = m_sourceData + firstSource * m_sourceStride;
  std::uint8_t* out = m_destinationData + first * m_destinationStride;
  const tensa::count_d_t sourceSize{m_sourceWidth, sourceRows};
  const tensa::count_d_t destinationSize{m_destinationWidth, count};
  const auto stride = static_cast<std::int64_t>(m_sourceStride);
  const auto outStride = static_cast<std::int64_t>(m_destinationStride);
  tensa::CRegister& scratch = m_registers[band];
  constexpr auto linear = tensa::INTERPOLATION_LINEAR;
  if (m_bytesPerSample == 2) {
    const tensa::tDataDes<const std::uint16_t> s{reinterpret_cast<const std::uint16_t*>(in), stride};
    const tensa::tDataDes<std::uint16_t> d{reinterpret_cast<std::uint16_t*>(out), outStride};
    if (m_channels == 3)
      tensa::zoom_3(s, sourceSize, d, destinationSize, m_scale, m_scale, 0.0, 0.0, linear, scratch);
    else
      tensa::zoom(s, sourceSize, d, destinationSize, m_scale, m_scale, 0.0, 0.0, linear, scratch);
  } else {
    const tensa::tDataDes<const std::uint8_t> s{in, stride};
    const tensa::tDataDes<std::uint8_t> d{out, outStride};
    if (m_channels == 3)
      tensa::zoom_3(s, sourceSize, d, destinationSize, m_scale, m_scale, 0.0, 0.0, linear, scratch);
    else
      tensa::zoom(s, sourceSize, d, destinationSize, m_scale, m_scale, 0.0, 0.0, linear, scratch);
  }
}

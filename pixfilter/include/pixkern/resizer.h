#pragma once
// The tile resizer: one image scaled into another, cut into bands of
// destination rows that may run on several threads at once.
#include <cstdint>
#include <utility>
#include <vector>

#include "pixkern/pixkern.h"
#include "tensa/resample.h"

// One image in memory, filled by the caller. channels 3 means interleaved
// three-sample pixels (anything else one sample); bytesPerSample 2 means
// 16-bit samples (anything else 8-bit).
struct _FRAME_BUFFER {
  std::uint8_t* data;
  std::uint16_t width;
  std::uint16_t height;
  std::uint16_t stride;
  std::uint16_t channels;
  std::uint16_t bytesPerSample;
};

class PIXKERN_API CTileResizer {
 public:
  static constexpr unsigned kMaxBands = 16;

  CTileResizer();
  ~CTileResizer();
  CTileResizer(const CTileResizer&) = delete;
  CTileResizer& operator=(const CTileResizer&) = delete;

  // Prepares one frame. The band count is held to 1..16 (one register each);
  // an empty source or destination leaves every band with nothing to do.
  void Init(const _FRAME_BUFFER& source, _FRAME_BUFFER& destination, unsigned bandCount);
  // Scales band `band` (0 to the count given to Init minus one); bands may run
  // at once on different threads. An index outside the table does nothing.
  void operator()(unsigned band) const;

  // What Init worked out, for callers that check the cut.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>>& Bands() const { return m_bands; }
  double Scale() const { return m_scale; }
  // First source row and source row count that band `band` reads.
  std::pair<std::uint32_t, std::uint32_t> SourceRows(unsigned band) const;

 private:
  void SetProcessingData(const _FRAME_BUFFER& source, _FRAME_BUFFER& destination);

  const std::uint8_t* m_sourceData = nullptr;
  std::uint64_t m_sourceStride = 0;
  std::uint8_t* m_destinationData = nullptr;
  std::uint64_t m_destinationStride = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> m_bands;  // first destination row, row count
  std::uint32_t m_sourceWidth = 0;
  std::uint32_t m_destinationWidth = 0;
  std::uint32_t m_bytesPerSample = 0;
  std::uint32_t m_channels = 0;
  double m_scale = 0.0;
  mutable tensa::CRegister m_registers[kMaxBands];
  std::uint32_t m_sourceHeight = 0;  // bands never read past it
};

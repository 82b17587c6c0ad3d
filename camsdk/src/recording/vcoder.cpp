#include "recording/vcoder.h"

#include "entry/sdkframe.h"

CVCoder::CVCoder() { SENCOR_COVER(); }

CVCoder::~CVCoder() = default;

int CVCoder::Open(const char*) { return 0; }

int CVCoder::OpenOn(const char*, int) { return 0; }

int CVCoder::SetStartTime(int32_t ms) {
  m_lStartTime = ms;
  return 1;
}

int CVCoder::WriteFrame(uint8_t*) { return 0; }

int CVCoder::SetFrameTime(int32_t ms) {
  m_lFrameTime = ms;
  return 1;
}

int CVCoder::Close() { return 0; }

int CVCoder::FlushFile() { return 0; }

uint32_t CVCoder::GetEstimatedFileSize() { return 0; }

uint32_t CVCoder::GetFrameNumber() { return m_dwFrameNumber; }

uint32_t CVCoder::SetImageSize(const tagSIZE*) { return 0; }

uint32_t CVCoder::SetFrameRate(uint32_t rate, uint32_t scale) {
  if (rate == 0 || rate >= 60) {
    SENCOR_COVER();
    rate = 60;
  }
  m_dwFrameRate = rate;
  m_dwRateScale = scale;
  return rate;
}

int CVCoder::SetColorDepth(int) { return 24; }

uint32_t CVCoder::GetErrorCode() { return m_dwError; }

uint32_t CVCoder::NextPosition(uint32_t framesWritten) {
  if (framesWritten == 0) m_lStartTime = m_lFrameTime;
  // Wrapping difference of two 32-bit times; a frame time before the start counts as 0.
  const int32_t elapsed = static_cast<int32_t>(static_cast<uint32_t>(m_lFrameTime) - static_cast<uint32_t>(m_lStartTime));
  // To the nearest position: a frame time a little short of two ticks takes two, not one.
  const uint64_t byTime = elapsed > 0 ? (static_cast<uint64_t>(elapsed) * m_dwFrameRate + 500) / 1000 : 0;
  const uint64_t next = framesWritten != 0 ? uint64_t{m_dwFrameNumber} + 1 : 0;
  const uint64_t position = byTime > next ? byTime : next;
  m_dwFrameNumber = static_cast<uint32_t>(position > UINT32_MAX ? UINT32_MAX : position);
  return m_dwFrameNumber;
}

uint32_t StoreImageSize(const tagSIZE* size, int depth, int32_t& width, int32_t& height, uint32_t& frameBytes) {
  if (size == nullptr) return 0;
  width = size->cx;
  height = size->cy;
  const uint64_t rows = static_cast<uint64_t>(height < 0 ? 0 : height);
  frameBytes = static_cast<uint32_t>(BitmapRowBytes(width, depth) * rows);
  return static_cast<uint32_t>(BitmapRowBytes(width, 24) * rows);
}

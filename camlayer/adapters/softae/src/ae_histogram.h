#pragma once
// The soft auto-exposure adapter's frame services: its histogram object,
// filled by the source or computed over a region of a frame, and the digital
// gain that multiplies a delivered frame in place.

#include <cstdint>
#include <vector>

#include "kvi/cam/types.h"
#include "tensa/tensa.h"

namespace kvi::cam {

class CAEHistogram final : public ICamHistogram {
 public:
  // A histogram the source fills, as its mode describes it.
  explicit CAEHistogram(const tHistogramDescription& description);
  // A histogram computed over a rectangle of a frame.
  CAEHistogram(const CCamFrame& frame, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);

  std::uint32_t GetKind() const override { return kind_; }
  bool GetChannel(std::uint32_t index, std::uint32_t** bins, std::int32_t* binCount, std::int32_t* channelId) override;
  std::uint32_t GetChannelCount() const override { return channels_; }

  std::uint32_t Levels() const { return levels_; }
  std::uint32_t DescriptionLevels() const { return descriptionLevels_; }
  std::uint16_t DescriptionChannels() const { return descriptionChannels_; }
  // Whether a histogram computed from this frame would have our shape.
  bool Fits(const CCamFrame& frame) const;

  // Fills the histogram from the part of the rectangle inside the frame and
  // tops each channel up to the rectangle's pixel count in its last bin.
  void ComputeRegion(const CCamFrame& frame, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);

 private:
  void SetIdentifiers();

  tensa::CRegister bins_;
  std::vector<std::int32_t> ids_;
  std::uint16_t channels_ = 0;
  std::uint32_t levels_ = 0;
  std::uint32_t kind_ = 0;
  std::uint32_t descriptionLevels_ = 0;
  std::uint16_t descriptionChannels_ = 0;
};

// Multiplies the frame's samples by the gain in place through one integer
// multiplier and shift, clamped to the significant bits; false for a gain
// below 1 or above 255, an unknown sample size or a frame without memory.
bool ApplyDigitalGain(double gain, CCamFrame& frame);

}  // namespace kvi::cam

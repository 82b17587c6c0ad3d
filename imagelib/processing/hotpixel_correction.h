#pragma once
// The adaptive hot-pixel corrector: finds pixels that stand out from their same-colour
// neighbours in all four directions, keeps them as a list, and repairs listed pixels in
// a copy of a frame. The work is done by a typed module per (input, output) format pair;
// fifteen pairs (one unpacked mono or Bayer format on both sides) implement it.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/geometry.h"
#include "core/timing.h"
#include "processing/conversion_module.h"

namespace img::processing {

// Settings, flags and results of one corrector; its typed modules read and write it.
struct HotpixelCorrectionParameters {
  int32_t thresholdB = 3;   // threshold part that grows with the pixel's value
  int32_t thresholdA = 16;  // constant threshold part, in squared sample units
  int32_t gainFactorPercent = 100;
  uint64_t hotpixelCount = 0;  // entries the last detection listed
  std::vector<Position> hits;
  bool forceRedetect = false;
  bool detectOnly = false;
  int32_t sensitivity = 3;
};

struct EffectiveThresholds {
  uint32_t slope;
  uint32_t offset;
};

// The detection thresholds for samples of 8 + shift bits (unsigned 32-bit arithmetic,
// the bit-depth scaling after the division).
EffectiveThresholds EffectiveThresholdsOf(const HotpixelCorrectionParameters& p, unsigned shift);

enum class HotpixelLayout {
  Mono,
  BayerGreenEven,  // green where x + y is even: GR, GB
  BayerGreenOdd,   // green where x + y is odd: RG, BG
};

struct HotpixelPass {
  HotpixelLayout layout;
  unsigned sampleBytes;  // 1 or 2
  unsigned shift;        // 0, 2 or 4: the format's bits above 8
};

// The pass of the fifteen implemented pairs; nothing for every other pair.
std::optional<HotpixelPass> HotpixelPassOf(PixelFormatId input, PixelFormatId output);

// The typed module of one (input, output) pair of the 49 image formats.
class TAdaptiveHotpixelCorrection final : public IfcConversionProcessingModule {
 public:
  TAdaptiveHotpixelCorrection(PixelFormatId in, PixelFormatId out)
      : in(in), out(out), pass(HotpixelPassOf(in, out)) {}
  static std::unique_ptr<IfcConversionProcessingModule> Make(PixelFormatId in, PixelFormatId out);

  // Copies the input into the output unless only detection is asked for, then detects
  // and corrects (implemented pairs) or refuses the pair with status 7.
  void Process(const IfcImage& input, IfcImage& output) override;
  ImageFormat OutputImageFormat(const ImageFormat& input) const override {
    return ImageFormat(input.GetPosition(), input.GetSize(), out);
  }
  bool IsInputFormatSupported(PixelFormatId format) const override { return format == in; }

  // The owner's record; valid once the owner has linked this module to it.
  HotpixelCorrectionParameters& HotpixelParameters() const;
  // Lists the input's hot pixels in raster order and sets their count.
  void DetectHotpixels(const IfcImage& input);
  // Repairs, in list order and in place, each listed pixel that still stands out.
  void CorrectHotpixels(IfcImage& image);
  void ProcessRaw(const IfcImage& input, IfcImage& output);

 private:
  [[noreturn]] void RefusePair() const;

  PixelFormatId in;
  PixelFormatId out;
  std::optional<HotpixelPass> pass;
};

class AdaptiveHotpixelCorrection final : public Wrapper_ConversionProcessingModule {
 public:
  AdaptiveHotpixelCorrection();

  // Levels 1 (fewest hits) to 5 select the threshold parts; 0 is refused; any other
  // level is stored and keeps the parts in force.
  void SetSensitivity(int32_t level);
  // Timed dispatch to the typed module of the images' formats.
  void Process(const IfcImage& input, IfcImage& output) override;
  ImageFormat OutputImageFormat(const ImageFormat& input) const override { return input; }
  // Every mono and Bayer format, packed ones included.
  bool IsInputFormatSupported(PixelFormatId format) const override;
  const void* GetParameters() const override { return &hotpixelParameters; }

  HotpixelCorrectionParameters& Parameters() { return hotpixelParameters; }
  // Held by each exported call for its whole length: the record and the typed module
  // are shared by every thread that has the handle.
  std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(mutex_); }

 protected:
  std::unique_ptr<IfcConversionProcessingModule> CreateFormatModule(PixelFormatId input,
                                                                    PixelFormatId output) override;

 private:
  zorpu::TimingStatistics* timing_;
  std::mutex mutex_;
  HotpixelCorrectionParameters hotpixelParameters;
};

}  // namespace img::processing

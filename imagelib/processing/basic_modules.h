#pragma once
// The processing objects behind the binning, gain, gamma and colour-corrector handles.
// Each draws its output images from the buffer factory it was made with.
#include <cstdint>
#include <memory>

#include "core/geometry.h"
#include "core/image.h"

namespace img::processing {

class Binning {
 public:
  virtual ~Binning() = default;
  virtual uint8_t GetBinningMax() const = 0;
  virtual uint8_t GetBinningMin() const = 0;
  virtual uint8_t GetBinningX() const = 0;
  virtual uint8_t GetBinningY() const = 0;
  virtual uint16_t GetMode() const = 0;
  virtual void SetBinningX(uint8_t factor) = 0;
  virtual void SetBinningY(uint8_t factor) = 0;
  virtual void SetMode(uint16_t mode) = 0;
  virtual bool IsPixelFormatSupported(PixelFormatId format) const = 0;
  virtual Size ExpectedOutputSize(const Size& input, PixelFormatId format) const = 0;
  virtual std::shared_ptr<IfcImage> Process(const IfcImage& input) = 0;
};

class Gain {
 public:
  virtual ~Gain() = default;
  virtual float GetMasterGainValue() const = 0;
  virtual float GetRedGainValue() const = 0;
  virtual float GetGreenGainValue() const = 0;
  virtual float GetBlueGainValue() const = 0;
  virtual float GetMasterGainMin() const = 0;
  virtual float GetRedGainMin() const = 0;
  virtual float GetGreenGainMin() const = 0;
  virtual float GetBlueGainMin() const = 0;
  virtual float GetMasterGainMax() const = 0;
  virtual float GetRedGainMax() const = 0;
  virtual float GetGreenGainMax() const = 0;
  virtual float GetBlueGainMax() const = 0;
  virtual void SetMasterGainValue(float gain) = 0;
  virtual void SetRedGainValue(float gain) = 0;
  virtual void SetGreenGainValue(float gain) = 0;
  virtual void SetBlueGainValue(float gain) = 0;
  virtual bool IsPixelFormatSupported(PixelFormatId format) const = 0;
  virtual std::shared_ptr<IfcImage> applyGain(const IfcImage& input) = 0;
  virtual void applyGainInPlace(IfcImage& image) = 0;
};

class GammaCorrector {
 public:
  virtual ~GammaCorrector() = default;
  virtual float GetGammaCorrectionValue() const = 0;
  virtual float GetGammaCorrectionMin() const = 0;
  virtual float GetGammaCorrectionMax() const = 0;
  virtual void SetGammaCorrectionValue(float gamma) = 0;
  virtual bool IsPixelFormatSupported(PixelFormatId format) const = 0;
  virtual std::shared_ptr<IfcImage> applyGammaCorrection(const IfcImage& input) = 0;
  virtual void applyGammaCorrectionInPlace(IfcImage& image) = 0;
};

class ColorCorrector {
 public:
  virtual ~ColorCorrector() = default;
  virtual void SetColorCorrectionFactors(const float* factors) = 0;  // nine, row order
  virtual const float* GetColorCorrectionFactors() const = 0;
  // The nine factors copied out as one consistent set.
  virtual void CopyColorCorrectionFactors(float* out) const {
    const float* f = GetColorCorrectionFactors();
    for (int i = 0; i < 9; ++i) out[i] = f[i];
  }
  virtual bool IsPixelFormatSupported(PixelFormatId format) const = 0;
  virtual std::shared_ptr<IfcImage> Process(const IfcImage& input) = 0;
  virtual void ProcessInPlace(IfcImage& image) = 0;
};

}  // namespace img::processing

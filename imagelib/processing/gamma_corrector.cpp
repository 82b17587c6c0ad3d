// Gamma correction: the power curve evaluated into one table per bit depth whenever the
// gamma changes; applying it is one lookup per sample.
#include <cmath>
#include <cstring>
#include <mutex>

#include "capi/modules.h"
#include "core/pixel_format.h"
#include "core/status.h"

namespace img::processing {
namespace {

using pxcore::internal::ImgStatusCode;
using pxcore::internal::Location;
using pxcore::internal::MakeDefaultException;

template <class T, size_t N>
void FillCurve(T (&table)[N], float gamma) {
  const float max = float(N - 1);
  const float e = 1.0f / gamma;
  for (size_t i = 0; i < N; ++i) {
    const float x = float(i) / max;
    table[i] = static_cast<T>(powf(x, e) * max);
  }
}

class GammaCorrectorModule final : public GammaCorrector {
 public:
  explicit GammaCorrectorModule(std::shared_ptr<buffer::IfcBufferFactory> factory)
      : bufferFactory_(std::move(factory)) {
    UpdateLookupTables();
  }

  float GetGammaCorrectionValue() const override {
    std::lock_guard lock(mutex_);
    return gammaValue_;
  }
  float GetGammaCorrectionMin() const override { return kGammaMin; }
  float GetGammaCorrectionMax() const override { return kGammaMax; }

  void SetGammaCorrectionValue(float gamma) override {
    if (!(gamma >= kGammaMin && gamma <= kGammaMax))
      throw MakeDefaultException(
          ImgStatusCode::InvalidArgument,
          Location("img::processing::GammaCorrector::SetGammaCorrectionValue()@", __LINE__),
          "img::processing::GammaCorrector::SetGammaCorrectionValue: Gamma value not supported!");
    std::lock_guard lock(mutex_);
    gammaValue_ = gamma;
    UpdateLookupTables();
  }

  bool IsPixelFormatSupported(PixelFormatId format) const override {
    if (format == 0) return false;
    return !PixelFormatInfo_IsPacked(format) || format == pf::RGB10p32;
  }

  std::shared_ptr<IfcImage> applyGammaCorrection(const IfcImage& input) override {
    CheckFormat(input.PixelFormat(), "img::processing::GammaCorrector::applyGammaCorrection()@",
                __LINE__);
    std::lock_guard lock(mutex_);
    if (NearOne()) return input.Clone(*bufferFactory_);
    const PixelFormatId format = input.PixelFormat();
    // A fourth channel arrives in the output through the clone; the walk never writes it.
    std::shared_ptr<IfcImage> out =
        PixelFormatInfo_PixelComponents(format) == 4
            ? std::shared_ptr<IfcImage>(input.Clone(*bufferFactory_))
            : bufferFactory_->CreateBuffer(format, {input.Width(), input.Height()})->CreateImage();
    Apply(input, *out);
    return out;
  }

  void applyGammaCorrectionInPlace(IfcImage& image) override {
    CheckFormat(image.PixelFormat(),
                "img::processing::GammaCorrector::applyGammaCorrectionInPlace()@", __LINE__);
    std::lock_guard lock(mutex_);
    if (NearOne()) return;
    Apply(image, image);
  }

 private:
  static constexpr float kGammaMin = 0.3f;
  static constexpr float kGammaMax = 3.0f;

  void CheckFormat(PixelFormatId format, const char* where, int line) const {
    if (!IsPixelFormatSupported(format))
      throw MakeDefaultException(ImgStatusCode::ImageFormatNotSupported, Location(where, line),
                                 "Pixel format " + PixelFormatInfo_Name(format) +
                                     " is not supported!");
  }

  bool NearOne() const { return gammaValue_ >= 0.999f && gammaValue_ <= 1.001f; }

  void UpdateLookupTables() {
    FillCurve(lookup8_, gammaValue_);
    FillCurve(lookup10_, gammaValue_);
    FillCurve(lookup12_, gammaValue_);
  }

  template <class T, class Table>
  static void LookupOne(const uint8_t* s, uint8_t* d, uint64_t i, const Table& table,
                        uint32_t mask) {
    T v;
    std::memcpy(&v, s + i * sizeof(T), sizeof v);
    v = static_cast<T>(table[v & mask]);
    std::memcpy(d + i * sizeof(T), &v, sizeof v);
  }

  // Pixels of `channels` samples, of which the first `changed` go through the table.
  // 16-bit samples are masked to the table's range, so a sample with bits above the
  // format's depth never indexes past it.
  template <class T, class Table>
  static void Walk(const IfcImage& src, IfcImage& dst, unsigned channels, unsigned changed,
                   const Table& table, uint32_t mask) {
    const uint64_t width = src.Width(), height = src.Height();
    for (uint64_t y = 0; y < height; ++y) {
      const uint8_t* s = src.PixelPointer(0, y);
      uint8_t* d = dst.PixelPointer(0, y);
      if (changed == channels) {
        // Every sample changes: one run over the row.
        for (uint64_t i = 0; i < width * channels; ++i) LookupOne<T>(s, d, i, table, mask);
      } else {
        for (uint64_t x = 0; x < width; ++x)
          for (unsigned k = 0; k < changed; ++k) LookupOne<T>(s, d, x * channels + k, table, mask);
      }
    }
  }

  void Apply(const IfcImage& src, IfcImage& dst) const {
    const PixelFormatId format = src.PixelFormat();
    const uint64_t width = src.Width(), height = src.Height();
    if (width == 0 || height == 0) return;
    if (format == pf::RGB10p32) {
      for (uint64_t y = 0; y < height; ++y) {
        const uint8_t* s = src.PixelPointer(0, y);
        uint8_t* d = dst.PixelPointer(0, y);
        for (uint64_t x = 0; x < width; ++x) {
          uint32_t w;
          std::memcpy(&w, s + 4 * x, 4);
          w = uint32_t(lookup10_[(w >> 20) & 1023]) << 20 |
              uint32_t(lookup10_[(w >> 10) & 1023]) << 10 | lookup10_[w & 1023];
          std::memcpy(d + 4 * x, &w, 4);
        }
      }
      return;
    }
    const unsigned channels = PixelFormatInfo_PixelComponents(format);
    const unsigned changed = channels == 4 ? 3 : channels;
    const uint32_t bits = PixelFormatInfo_ComponentSignificantBits(format);
    if (PixelFormatInfo_ComponentStorageBits(format) == 8)
      Walk<uint8_t>(src, dst, channels, changed, lookup8_, 0xFF);
    else if (bits == 12)
      Walk<uint16_t>(src, dst, channels, changed, lookup12_, 4095);
    else
      Walk<uint16_t>(src, dst, channels, changed, lookup10_, 1023);
  }

  // One lock serialises the setter and the apply operations, so the tables are never
  // rewritten under a running image.
  mutable std::mutex mutex_;
  float gammaValue_ = 1.0f;
  std::shared_ptr<buffer::IfcBufferFactory> bufferFactory_;
  uint8_t lookup8_[256];
  uint16_t lookup10_[1024];
  uint16_t lookup12_[4096];
};

}  // namespace
}  // namespace img::processing

namespace pxcore::internal::seams {
std::shared_ptr<img::processing::GammaCorrector> MakeGammaCorrector(
    std::shared_ptr<img::buffer::IfcBufferFactory> factory) {
  return std::make_shared<img::processing::GammaCorrectorModule>(std::move(factory));
}
}  // namespace pxcore::internal::seams

// Binning: each block of binningX x binningY samples of one colour pooled into one output
// sample by a saturating sum or a truncating average.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "capi/modules.h"
#include "core/pixel_format.h"
#include "core/status.h"

namespace img::processing {
namespace {

using pxcore::internal::ImgStatusCode;
using pxcore::internal::Location;
using pxcore::internal::MakeDefaultException;

constexpr PixelFormatId kColorFormats[] = {pf::RGB8,   pf::BGR8,   pf::RGBa8,  pf::BGRa8, pf::RGB10,
                                           pf::BGR10,  pf::RGBa10, pf::BGRa10, pf::RGB10p32,
                                           pf::RGB12,  pf::BGR12,  pf::RGBa12, pf::BGRa12};

bool IsMono(PixelFormatId f) { return f == pf::Mono8 || f == pf::Mono10 || f == pf::Mono12; }

template <class T>
T Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class T>
void Store(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

class BinningModule final : public Binning {
 public:
  explicit BinningModule(std::shared_ptr<buffer::IfcBufferFactory> factory)
      : bufferFactory_(std::move(factory)) {}

  uint8_t GetBinningMax() const override { return kBinningMax; }
  uint8_t GetBinningMin() const override { return 1; }
  uint8_t GetBinningX() const override {
    std::lock_guard lock(mutex_);
    return binningX_;
  }
  uint8_t GetBinningY() const override {
    std::lock_guard lock(mutex_);
    return binningY_;
  }
  uint16_t GetMode() const override {
    std::lock_guard lock(mutex_);
    return mode_;
  }
  void SetBinningX(uint8_t value) override {
    SetFactor(binningX_, value, "img::processing::Binning::SetBinningX()@", __LINE__,
              "img::processing::Binning::SetBinningX: binning value not supported!");
  }
  void SetBinningY(uint8_t value) override {
    SetFactor(binningY_, value, "img::processing::Binning::SetBinningY()@", __LINE__,
              "img::processing::Binning::SetBinningY: binning value not supported!");
  }
  void SetMode(uint16_t value) override {
    if (value > 1)
      throw MakeDefaultException(ImgStatusCode::InvalidArgument,
                                 Location("img::processing::Binning::SetMode()@", __LINE__),
                                 "img::processing::Binning::SetMode: mode not supported!");
    std::lock_guard lock(mutex_);
    mode_ = value;
  }

  bool IsPixelFormatSupported(PixelFormatId format) const override {
    if (IsMono(format)) return true;
    if (PixelFormatInfo_IsBayered(format) && !PixelFormatInfo_IsPacked(format)) return true;
    return std::find(std::begin(kColorFormats), std::end(kColorFormats), format) !=
           std::end(kColorFormats);
  }

  Size ExpectedOutputSize(const Size& input, PixelFormatId format) const override {
    if (!IsPixelFormatSupported(format))
      throw MakeDefaultException(
          ImgStatusCode::InvalidArgument,
          Location("img::processing::Binning::ExpectedOutputSize()@", __LINE__),
          "img::processing::Binning::ExpectedOutputSize: pixelFormat value not supported!");
    std::lock_guard lock(mutex_);
    return OutputSize(input, format);
  }

  std::shared_ptr<IfcImage> Process(const IfcImage& in) override {
    const PixelFormatId format = in.PixelFormat();
    if (!IsPixelFormatSupported(format))
      throw MakeDefaultException(ImgStatusCode::ImageFormatNotSupported,
                                 Location("img::processing::Binning::Process()@", __LINE__),
                                 "Pixel format " + PixelFormatInfo_Name(format) +
                                     " is not supported!");
    std::lock_guard lock(mutex_);
    if (binningX_ == 1 && binningY_ == 1) return in.Clone(*bufferFactory_);
    const Size size = OutputSize({in.Width(), in.Height()}, format);
    if (size.width == 0 || size.height == 0)
      throw MakeDefaultException(ImgStatusCode::InvalidArgument,
                                 Location("img::processing::Binning::Process()@", __LINE__),
                                 "img::processing::Binning::Process: The image is too small!");
    std::shared_ptr<IfcImage> out = bufferFactory_->CreateBuffer(format, size)->CreateImage();
    const uint32_t max = PixelFormatInfo_ComponentMaxValue(format);
    if (PixelFormatInfo_IsBayered(format) || IsMono(format)) {
      const bool bayer = !IsMono(format);
      if (PixelFormatInfo_ComponentStorageBits(format) == 8)
        applySampleBinning<uint8_t>(in, *out, max, bayer);
      else
        applySampleBinning<uint16_t>(in, *out, max, bayer);
    } else {
      applyOtherBinning(in, *out, max);
    }
    return out;
  }

 private:
  static constexpr uint8_t kBinningMax = 8;

  void SetFactor(uint8_t& factor, uint8_t value, const char* where, int line, const char* text) {
    if (value < 1 || value > kBinningMax)
      throw MakeDefaultException(ImgStatusCode::InvalidArgument, Location(where, line), text);
    std::lock_guard lock(mutex_);
    factor = value;
  }

  Size OutputSize(const Size& in, PixelFormatId format) const {
    const bool bayer = PixelFormatInfo_IsBayered(format);
    const uint64_t w = in.width / binningX_, h = in.height / binningY_;
    return bayer ? Size{w / 8 * 8, h / 4 * 4} : Size{w / 4 * 4, h / 2 * 2};
  }

  uint32_t Combine(uint32_t sum, uint32_t max) const {
    return mode_ == 1 ? std::min(sum, max) : sum / (uint32_t(binningX_) * binningY_);
  }

  // Combine, with the average's division as an exact multiply and shift: block sums stay
  // below 2^22 (8 x 8 whole 16-bit words) and the divisor at most 64.
  struct Combiner {
    bool sum;
    uint32_t max;
    uint64_t reciprocal;
    Combiner(uint16_t mode, uint32_t blockSize, uint32_t max)
        : sum(mode == 1), max(max), reciprocal(((uint64_t{1} << 40) + blockSize - 1) / blockSize) {}
    uint32_t operator()(uint32_t s) const {
      return sum ? std::min(s, max) : uint32_t((s * reciprocal) >> 40);
    }
  };

  // The sums of one output row's input rows, per input sample: the rows are added in
  // place of walking each block, so every sample is read once.
  template <class T>
  static void AddRows(std::vector<uint32_t>& sums, const IfcImage& in, uint64_t y0, uint64_t step,
                      uint64_t rows, uint64_t samples) {
    std::fill(sums.begin(), sums.end(), 0u);
    uint32_t* __restrict s = sums.data();
    for (uint64_t m = 0; m < rows; ++m) {
      const T* __restrict row = reinterpret_cast<const T*>(in.PixelPointer(0, y0 + step * m));
      for (uint64_t i = 0; i < samples; ++i) s[i] += row[i];
    }
  }

  // Mono and Bayer: one sample per pixel. A Bayer output site pools the sites of its own
  // colour from the doubled block, so the mosaic keeps its pattern.
  template <class T>
  void applySampleBinning(const IfcImage& in, IfcImage& out, uint32_t max, bool bayer) const {
    switch (binningX_) {
      case 1: return SampleRows<T, 1>(in, out, max, bayer);
      case 2: return SampleRows<T, 2>(in, out, max, bayer);
      case 3: return SampleRows<T, 3>(in, out, max, bayer);
      case 4: return SampleRows<T, 4>(in, out, max, bayer);
      case 5: return SampleRows<T, 5>(in, out, max, bayer);
      case 6: return SampleRows<T, 6>(in, out, max, bayer);
      case 7: return SampleRows<T, 7>(in, out, max, bayer);
      default: return SampleRows<T, 8>(in, out, max, bayer);
    }
  }

  template <class T, uint64_t bx>
  void SampleRows(const IfcImage& in, IfcImage& out, uint32_t max, bool bayer) const {
    const uint64_t by = binningY_;
    const uint64_t width = out.Width(), height = out.Height();
    const Combiner combine(mode_, uint32_t(bx * by), max);
    std::vector<uint32_t> sums(width * bx);
    for (uint64_t oy = 0; oy < height; ++oy) {
      const uint64_t r = bayer ? oy & 1 : 0;
      AddRows<T>(sums, in, by * (oy - r) + r, bayer ? 2 : 1, by, sums.size());
      T* __restrict dst = reinterpret_cast<T*>(out.PixelPointer(0, oy));
      const uint32_t* s = sums.data();
      if (bayer) {
        // Output columns in pairs: each takes every second sum of the doubled block.
        for (uint64_t ox = 0; ox < width; ox += 2, s += 2 * bx) {
          uint32_t even = 0, odd = 0;
          for (uint64_t e = 0; e < bx; ++e) even += s[2 * e], odd += s[2 * e + 1];
          dst[ox] = T(combine(even));
          dst[ox + 1] = T(combine(odd));
        }
      } else {
        for (uint64_t ox = 0; ox < width; ++ox, s += bx) {
          uint32_t sum = 0;
          for (uint64_t e = 0; e < bx; ++e) sum += s[e];
          dst[ox] = T(combine(sum));
        }
      }
    }
  }

  template <class T>
  void PoolChannels(const IfcImage& in, IfcImage& out, uint32_t max, unsigned channels,
                    bool alpha) const {
    const unsigned components = channels + (alpha ? 1 : 0);
    const uint64_t bx = binningX_, by = binningY_;
    const Combiner combine(mode_, uint32_t(bx * by), max);
    std::vector<uint32_t> sums(out.Width() * bx * components);
    for (uint64_t oy = 0; oy < out.Height(); ++oy) {
      AddRows<T>(sums, in, oy * by, 1, by, sums.size());
      T* __restrict dst = reinterpret_cast<T*>(out.PixelPointer(0, oy));
      const uint32_t* s = sums.data();
      for (uint64_t ox = 0; ox < out.Width(); ++ox, dst += components) {
        for (unsigned k = 0; k < channels; ++k) {
          uint32_t sum = 0;
          for (uint64_t e = 0; e < bx; ++e) sum += s[e * components + k];
          dst[k] = T(combine(sum));
        }
        if (alpha) dst[channels] = T(max);
        s += bx * components;
      }
    }
  }

  void applyOtherBinning(const IfcImage& in, IfcImage& out, uint32_t max) const {
    const PixelFormatId format = in.PixelFormat();
    if (format == pf::RGB10p32) {
      for (uint64_t oy = 0; oy < out.Height(); ++oy)
        for (uint64_t ox = 0; ox < out.Width(); ++ox) {
          uint32_t sums[3] = {0, 0, 0};
          for (uint64_t m = 0; m < binningY_; ++m)
            for (uint64_t e = 0; e < binningX_; ++e) {
              const uint32_t w =
                  Load<uint32_t>(in.PixelPointer(ox * binningX_ + e, oy * binningY_ + m));
              for (unsigned k = 0; k < 3; ++k) sums[k] += (w >> (10 * k)) & 1023u;
            }
          // The two spare bits are written as 0, never left as the pooled buffer held them.
          uint32_t word = 0;
          for (unsigned k = 0; k < 3; ++k) word |= Combine(sums[k], max) << (10 * k);
          Store<uint32_t>(out.PixelPointer(ox, oy), word);
        }
      return;
    }
    const bool alpha = PixelFormatInfo_PixelComponents(format) == 4;
    const bool bytes = PixelFormatInfo_ComponentStorageBits(format) == 8;
    switch (PixelFormatInfo_Class(format)) {
      case PixelFormatClass::RGB:
      case PixelFormatClass::BGR:
      case PixelFormatClass::RGBa:
      case PixelFormatClass::BGRa:
        if (bytes)
          PoolChannels<uint8_t>(in, out, max, 3, alpha);
        else
          PoolChannels<uint16_t>(in, out, max, 3, alpha);
        return;
      default:
        throw MakeDefaultException(
            ImgStatusCode::ImageFormatNotSupported,
            Location("img::processing::Binning::applyOtherBinning()@", __LINE__),
            "Pixel format " + PixelFormatInfo_Name(format) + " is not supported!");
    }
  }

  // One lock serialises the setters and Process, so a factor never changes mid-image.
  mutable std::mutex mutex_;
  uint8_t binningX_ = 1;
  uint8_t binningY_ = 1;
  uint16_t mode_ = 1;
  std::shared_ptr<buffer::IfcBufferFactory> bufferFactory_;
};

}  // namespace
}  // namespace img::processing

namespace pxcore::internal::seams {
std::shared_ptr<img::processing::Binning> MakeBinning(
    std::shared_ptr<img::buffer::IfcBufferFactory> factory) {
  return std::make_shared<img::processing::BinningModule>(std::move(factory));
}
}  // namespace pxcore::internal::seams

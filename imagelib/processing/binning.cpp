// Binning: each block of binningX x binningY samples of one colour pooled into one output
// sample by a saturating sum or a truncating average.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <vector>

#include "capi/modules.h"
#include "core/pixel_format.h"
#include "core/status.h"
#include "processing/simd/binning_rows.h"
#include "processing/simd/simd_level.h"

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
      const Layout layout = IsMono(format) ? Layout::Mono : Layout::Bayer;
      if (PixelFormatInfo_ComponentStorageBits(format) == 8)
        Pool<uint8_t>(in, *out, max, layout);
      else
        Pool<uint16_t>(in, *out, max, layout);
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

  // How a block's sum becomes its value; chosen once per image so the row loops hold no
  // branch: the saturating sum, the average by a shift (block sizes that are powers of two)
  // or by an exact multiply and shift (block sums stay below 2^22, divisors at most 64).
  struct Saturate {
    uint32_t max;
    uint32_t operator()(uint32_t s) const { return std::min(s, max); }
  };
  struct ShiftAverage {
    unsigned shift;
    uint32_t operator()(uint32_t s) const { return s >> shift; }
  };
  struct DivideAverage {
    uint64_t reciprocal;
    uint32_t operator()(uint32_t s) const { return uint32_t((s * reciprocal) >> 40); }
  };

  // The leading values of a 2 x 2 byte row (mono, or C = 3 components) by the vector
  // kernel where the processor has one and the block's value is a shift of its sum
  // (limited to 255 by the kernel); returns how many pixels it did.
  template <unsigned C, class Combine>
  static uint64_t VectorRow2x2(const uint8_t* top, const uint8_t* bottom, uint8_t* dst, uint64_t width, uint32_t max,
                               Combine combine) {
    static const bool avx2 = ActiveSimdLevel() >= SimdLevel::Avx2;
    if (!avx2) return 0;
    constexpr auto row = C == 1 ? &simd::Bin2x2Row8_Avx2 : &simd::Bin2x2Row8x3_Avx2;
    if constexpr (std::is_same_v<Combine, ShiftAverage>) return row(top, bottom, dst, width, combine.shift);
    if constexpr (std::is_same_v<Combine, Saturate>)
      if (combine.max == 255 && max == 255) return row(top, bottom, dst, width, 0);
    return 0;
  }

  // The same for 16-bit mono samples, limited by the kernel to `max` for the saturating sum.
  template <class Combine>
  static uint64_t VectorRow2x2(const uint16_t* top, const uint16_t* bottom, uint16_t* dst, uint64_t width,
                               Combine combine) {
    static const bool avx2 = ActiveSimdLevel() >= SimdLevel::Avx2;
    if (!avx2) return 0;
    if constexpr (std::is_same_v<Combine, ShiftAverage>)
      return simd::Bin2x2Row16_Avx2(top, bottom, dst, width, combine.shift, 0xFFFF);
    if constexpr (std::is_same_v<Combine, Saturate>) return simd::Bin2x2Row16_Avx2(top, bottom, dst, width, 0, combine.max);
    return 0;
  }

  // The sample layouts: mono and Bayer rows of single samples (a Bayer site pools every
  // second sample of its doubled block), colour rows of three or four components.
  enum class Layout { Mono, Bayer, Colour3, Colour4 };

  // Mono, Bayer and colour: every input row of a block is added into per-sample column
  // sums once, then each output value adds its block's columns. Byte samples sum in 16
  // bits (at most 8 x 8 x 255).
  template <class T>
  void Pool(const IfcImage& in, IfcImage& out, uint32_t max, Layout layout) const {
    using S = std::conditional_t<sizeof(T) == 1, uint16_t, uint32_t>;
    const uint32_t block = uint32_t(binningX_) * binningY_;
    if (mode_ == 1) return PoolLayout<T, S>(in, out, max, layout, Saturate{max});
    if ((block & (block - 1)) == 0)
      return PoolLayout<T, S>(in, out, max, layout, ShiftAverage{unsigned(__builtin_ctz(block))});
    return PoolLayout<T, S>(in, out, max, layout, DivideAverage{((uint64_t{1} << 40) + block - 1) / block});
  }

  template <class T, class S, class Combine>
  void PoolLayout(const IfcImage& in, IfcImage& out, uint32_t max, Layout layout, Combine combine) const {
    switch (layout) {
      case Layout::Mono: return PoolFactor<T, S, 1, false>(in, out, max, combine);
      case Layout::Bayer: return PoolFactor<T, S, 1, true>(in, out, max, combine);
      case Layout::Colour3: return PoolFactor<T, S, 3, false>(in, out, max, combine);
      case Layout::Colour4: return PoolFactor<T, S, 4, false>(in, out, max, combine);
    }
  }

  // The common horizontal factors 2 and 4 fixed at compile time, the others at run time.
  template <class T, class S, unsigned C, bool bayer, class Combine>
  void PoolFactor(const IfcImage& in, IfcImage& out, uint32_t max, Combine combine) const {
    switch (binningX_) {
      case 2: return PoolRows<T, S, C, bayer, 2>(in, out, max, combine);
      case 4: return PoolRows<T, S, C, bayer, 4>(in, out, max, combine);
      default: return PoolRows<T, S, C, bayer, 0>(in, out, max, combine);
    }
  }

  template <class T, class S, unsigned C, bool bayer, uint64_t BX, class Combine>
  void PoolRows(const IfcImage& in, IfcImage& out, uint32_t max, Combine combine) const {
    const uint64_t bx = BX ? BX : binningX_, by = binningY_;
    const uint64_t width = out.Width(), samples = width * bx * C;
    std::vector<S> sums(samples);
    S* __restrict s = sums.data();
    for (uint64_t oy = 0; oy < out.Height(); ++oy) {
      const uint64_t r = bayer ? oy & 1 : 0, y0 = by * (oy - r) + r, step = bayer ? 2 : 1;
      if constexpr ((C == 1 || C == 3) && !bayer && BX == 2) {
        if (by == 2) {
          // The commonest blocks, 2 x 2 mono or three components: each value straight
          // from its two row pairs.
          const T* __restrict top = reinterpret_cast<const T*>(in.PixelPointer(0, y0));
          const T* __restrict bottom = reinterpret_cast<const T*>(in.PixelPointer(0, y0 + 1));
          T* __restrict dst = reinterpret_cast<T*>(out.PixelPointer(0, oy));
          uint64_t ox = 0;
          if constexpr (sizeof(T) == 1)
            ox = VectorRow2x2<C>(top, bottom, dst, width, max, combine);
          else if constexpr (C == 1)
            ox = VectorRow2x2(top, bottom, dst, width, combine);
          for (; ox < width; ++ox)
            for (unsigned k = 0; k < C; ++k) {
              const uint64_t i = 2 * C * ox + k;
              dst[C * ox + k] = T(combine(uint32_t(S(top[i] + top[i + C]) + S(bottom[i] + bottom[i + C]))));
            }
          continue;
        }
      }
      for (uint64_t m = 0; m < by; ++m) {
        const T* __restrict row = reinterpret_cast<const T*>(in.PixelPointer(0, y0 + step * m));
        if (m == 0)
          for (uint64_t i = 0; i < samples; ++i) s[i] = S(row[i]);
        else
          for (uint64_t i = 0; i < samples; ++i) s[i] = S(s[i] + row[i]);
      }
      T* __restrict dst = reinterpret_cast<T*>(out.PixelPointer(0, oy));
      if constexpr (bayer) {
        // Output columns in pairs: each takes every second sum of the doubled block.
        for (uint64_t ox = 0; ox < width; ox += 2) {
          uint32_t even = 0, odd = 0;
          for (uint64_t e = 0; e < bx; ++e) even += s[ox * bx + 2 * e], odd += s[ox * bx + 2 * e + 1];
          dst[ox] = T(combine(even));
          dst[ox + 1] = T(combine(odd));
        }
      } else {
        for (uint64_t ox = 0; ox < width; ++ox)
          for (unsigned k = 0; k < C; ++k) {
            uint32_t sum = 0;
            for (uint64_t e = 0; e < bx; ++e) sum += s[(ox * bx + e) * C + k];
            // The fourth component is alpha: opaque, whatever the input held.
            dst[ox * C + k] = T(k == 3 ? max : combine(sum));
          }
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
          Pool<uint8_t>(in, out, max, alpha ? Layout::Colour4 : Layout::Colour3);
        else
          Pool<uint16_t>(in, out, max, alpha ? Layout::Colour4 : Layout::Colour3);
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

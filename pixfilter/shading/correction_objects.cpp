// The shading correction objects: sub/mul images for 8- and 16-bit data, and
// the 32-bit gain images applied on one thread or in bands.
#include <cstdint>
#include <memory>

#include "pixkern/shading.h"

namespace {

// Region inside a prepared frame, the sums formed without wrapping.
bool Inside(unsigned x, unsigned y, unsigned width, unsigned height, unsigned preparedWidth,
            unsigned preparedHeight) {
  return std::uint64_t{x} + width <= preparedWidth && std::uint64_t{y} + height <= preparedHeight;
}

// The sub/mul image of both sample widths: width pairs (sub, mul) per row.
class SubMulImage {
 public:
  // frameStride in 16-bit elements of the frames.
  void Prepare(unsigned short* dark, unsigned short* reference, unsigned width, unsigned height, unsigned bits,
               unsigned frameStride, unsigned short* darkLevels, unsigned short* targetLevels, unsigned shift) {
    const std::uint64_t pairs = std::uint64_t{width} * 2;
    if (pairs > 0xFFFFFFFFull) {
      image_.reset();
      return;
    }
    if (!image_ || image_->GetWidth() != pairs || image_->GetHeight() != height)
      image_ = std::make_unique<CAligned16Bits>(static_cast<unsigned>(pairs), height);
    shift_ = shift;
    bits_ = bits;
    if (!image_->Get()) {
      // No memory: unprepared, so Apply refuses rather than read nothing.
      image_.reset();
      return;
    }
    _fltCreateSubMul(image_->Get(), static_cast<int>(width), static_cast<int>(height), static_cast<int>(frameStride),
                     static_cast<int>(image_->GetRowSize() / 2), dark, reference, darkLevels, targetLevels,
                     static_cast<int>(shift));
  }

  // The pairs at (x, y), or null when the region is not inside the image.
  unsigned short* At(unsigned x, unsigned y, unsigned width, unsigned height) const {
    if (!image_ || !image_->Get()) return nullptr;
    if (!Inside(x, y, width, height, image_->GetWidth() / 2, image_->GetHeight())) return nullptr;
    return image_->Get() + static_cast<std::size_t>(y) * (image_->GetRowSize() / 2) + 2 * std::size_t{x};
  }
  int RowElements() const { return static_cast<int>(image_->GetRowSize() / 2); }
  unsigned Shift() const { return shift_; }
  unsigned Bits() const { return bits_; }

 private:
  unsigned shift_ = 0;
  std::unique_ptr<CAligned16Bits> image_;
  unsigned bits_ = 0;
};

void ApplySubMul(unsigned short* image, unsigned short* pairs, int width, int height, int stride, int pairStride,
                 int shift, unsigned short max) {
  fltApplyShadingRGGB_mosaic_unp16(image, pairs, width, height, stride, pairStride, shift, max);
}
void ApplySubMul(unsigned char* image, unsigned short* pairs, int width, int height, int stride, int pairStride,
                 int shift, unsigned char max) {
  fltApplyShadingRGGB_mosaic_unp8(image, pairs, width, height, stride, pairStride, shift, max);
}

// Both widths: strides in bytes over the sample size, so the 8-bit object
// (whose frames are 16-bit copies of 8-bit frames) takes its stride as it is.
template <class Interface, class Sample>
class SubMulCorrection : public Interface {
 public:
  void Prepare(unsigned short* dark, unsigned short* reference, unsigned width, unsigned height, unsigned bits,
               unsigned, unsigned stride, unsigned short* darkLevels, unsigned short* targetLevels,
               unsigned shift) override {
    image_.Prepare(dark, reference, width, height, bits, stride / sizeof(Sample), darkLevels, targetLevels, shift);
  }
  bool Apply(Sample* image, unsigned x, unsigned y, unsigned width, unsigned height, unsigned stride) override {
    unsigned short* pairs = image_.At(x, y, width, height);
    if (!pairs) return false;
    constexpr unsigned kSampleBits = 8 * sizeof(Sample);
    const unsigned bits = image_.Bits();
    const auto max = static_cast<Sample>(bits >= kSampleBits ? (1u << kSampleBits) - 1 : (1u << bits) - 1);
    ApplySubMul(image, pairs, static_cast<int>(width), static_cast<int>(height),
                static_cast<int>(stride / sizeof(Sample)), image_.RowElements(), static_cast<int>(image_.Shift()),
                max);
    return true;
  }

 private:
  SubMulImage image_;
};

class CSubMulImpl16 final : public SubMulCorrection<IShadingCorrection16, unsigned short> {};
class CSubMulImpl8 final : public SubMulCorrection<IShadingCorrection8, unsigned char> {};

// The 32-bit gain images; Apply of each kind in the derived classes.
class C32BitsBase : public IShadingCorrection16 {
 public:
  C32BitsBase(const CAligned16Bits::AllocFunction& allocate, const CAligned16Bits::ReleaseFunction& release) {
    for (CAligned16Bits* image : {&dark_, &gainHigh_, &gainLow_}) image->SetCustomAllocation(allocate, release);
  }

  void Prepare(unsigned short* dark, unsigned short* reference, unsigned width, unsigned height, unsigned bits,
               unsigned, unsigned stride, unsigned short* darkLevels, unsigned short* targetLevels,
               unsigned) override {
    bits_ = bits;
    preparedWidth_ = width;
    preparedHeight_ = height;
    // A failed computation leaves no valid gains: unprepared until the next
    // Prepare succeeds.
    try {
      prepared_ = fltComputeShadingImages32VBits(dark, reference, width, height, stride, bits, darkLevels,
                                                 targetLevels, gainHigh_, gainLow_, dark_);
    } catch (...) {
      prepared_ = false;
    }
  }

 protected:
  bool Covers(unsigned x, unsigned y, unsigned width, unsigned height) const {
    return prepared_ && Inside(x, y, width, height, gainHigh_.GetWidth(), gainHigh_.GetHeight());
  }

  CAligned16Bits dark_;
  CAligned16Bits gainHigh_;
  CAligned16Bits gainLow_;
  unsigned bits_ = 0;
  unsigned preparedWidth_ = 0;
  unsigned preparedHeight_ = 0;
  bool prepared_ = false;
};

class C32BitsImpl final : public C32BitsBase {
 public:
  using C32BitsBase::C32BitsBase;
  bool Apply(unsigned short* image, unsigned x, unsigned y, unsigned width, unsigned height,
             unsigned stride) override {
    if (!Covers(x, y, width, height)) return false;
    try {
      return fltComputeSC32Bits(image, preparedWidth_, preparedHeight_, stride, x, y, width, height, bits_,
                                gainHigh_, gainLow_, dark_);
    } catch (...) {
      return false;
    }
  }
};

class C32BitsMTImpl final : public C32BitsBase {
 public:
  using C32BitsBase::C32BitsBase;
  bool Apply(unsigned short* image, unsigned x, unsigned y, unsigned width, unsigned height,
             unsigned stride) override {
    if (!Covers(x, y, width, height)) return false;
    try {
      SCMT32Bits(image, x, y, width, height, stride, bits_, dark_, gainLow_, gainHigh_);
      return true;
    } catch (...) {
      return false;
    }
  }
};

}  // namespace

IShadingCorrection16* CreateShadingCorrection16Impl(enShadingCorrectionType16 type,
                                                    CAligned16Bits::AllocFunction allocate,
                                                    CAligned16Bits::ReleaseFunction release) {
  switch (type) {
    case eSubMul16: return new CSubMulImpl16();
    case e32Bits16: return new C32BitsImpl(allocate, release);
    case e32BitsMT16: return new C32BitsMTImpl(allocate, release);
  }
  return nullptr;
}

IShadingCorrection8* CreateShadingCorrection8Impl(enShadingCorrectionType8 type) {
  return type == eSubMul8 ? new CSubMulImpl8() : nullptr;
}

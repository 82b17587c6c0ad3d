// The per-format families of the mirrors and turns. A pixel moves as one unit of the
// bytes by which its image addresses it, so channel and byte order inside it stay.
#include "processing/transform_modules.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "buffer/image_buffer.h"
#include "core/status.h"
#include "processing/image_layout.h"
#include "processing/ensure.h"
#include "processing/inplace_module_impl.h"
#include "processing/simd/turn_kernels.h"

namespace img::processing {

template <template <PixelFormatId> class Family, class Interface>
void TemplateWrapper_TransformationModule<Family, Interface>::Dispatch(const IfcImage& input,
                                                                      IfcImage& output) {
  const PixelFormatId format = input.PixelFormat();
  if (!formatModule || format != currentFormat) {
    auto made = MakeFormatClass<Family, Interface>(format);
    formatModule = std::move(made);
    currentFormat = format;
  }
  formatModule->Process(input, output);
}

namespace {

using pxcore::internal::Ensure;
using pxcore::internal::ImgStatusCode;
using pxcore::internal::Location;
using pxcore::internal::MakeDefaultException;

// Packed rows hold no whole-byte pixels: the families refuse them before touching
// anything, rather than move bytes that miss the packed storage.
template <PixelFormatId fmt>
void RefusePacked(const char* where, int line) {
  if constexpr (FormatTraits<fmt>::IsSubBytePacked)
    throw MakeDefaultException(ImgStatusCode::ImageFormatNotSupported, Location(where, line),
                               "Pixel format " + PixelFormatInfo_Name(fmt) + " is not supported!");
}

// The caller's output must have the input's pixel unit and the transformed size.
void CheckOutput(const IfcImage& in, IfcImage& out, bool swapped, const char* where) {
  const uint64_t w = swapped ? in.Height() : in.Width(), h = swapped ? in.Width() : in.Height();
  Ensure(out.BytesPerPixel() == in.BytesPerPixel() && out.Width() == w && out.Height() == h, where);
}

template <PixelFormatId fmt>
constexpr uint64_t kUnit = FormatTraits<fmt>::BytesPerPixel;

// out(x, y) = in(source(x, y)), row by row of the output; each row is located once.
template <uint64_t B, class Source>
void CopyPixels(const IfcImage& in, IfcImage& out, Source source) {
  std::vector<const uint8_t*> rows(in.Height());
  for (uint64_t y = 0; y < rows.size(); ++y) rows[y] = in.PixelPointer(0, y);
  const uint64_t w = out.Width(), h = out.Height();
  for (uint64_t y = 0; y < h; ++y) {
    uint8_t* d = out.PixelPointer(0, y);
    for (uint64_t x = 0; x < w; ++x) {
      const auto [sx, sy] = source(x, y);
      std::memcpy(d + x * B, rows[sy] + sx * B, B);
    }
  }
}

// A quarter turn of a source of w x h pixels into an h x w target: clockwise
// target(x, y) = source(y, h - 1 - x), counter-clockwise target(x, y) = source(w - 1 - y, x).
// Both are one transposition, d[j][i] = s[i][j], of the source rows taken bottom up
// (clockwise) or into the target rows taken bottom up (counter-clockwise).
template <uint64_t B, bool clockwise>
void QuarterTurn(std::vector<const uint8_t*> s, uint64_t w, std::vector<uint8_t*> d) {
  const uint64_t h = s.size();
  if (clockwise)
    std::reverse(s.begin(), s.end());
  else
    std::reverse(d.begin(), d.end());
  simd::Transpose(unsigned(B), s.data(), w, h, d.data());
}

template <uint64_t B, bool clockwise>
void TurnImage(const IfcImage& in, IfcImage& out) {
  std::vector<const uint8_t*> source(in.Height());
  for (uint64_t y = 0; y < source.size(); ++y) source[y] = in.PixelPointer(0, y);
  std::vector<uint8_t*> target(out.Height());
  for (uint64_t y = 0; y < target.size(); ++y) target[y] = out.PixelPointer(0, y);
  QuarterTurn<B, clockwise>(std::move(source), in.Width(), std::move(target));
}

template <uint64_t B>
void ReverseRow(uint8_t* begin, uint64_t width) {
  if (width < 2) return;
  uint8_t* front = begin;
  uint8_t* back = begin + (width - 1) * B;
  uint8_t unit[B];
  for (; front < back; front += B, back -= B) {
    std::memcpy(unit, front, B);
    std::memcpy(front, back, B);
    std::memcpy(back, unit, B);
  }
}

}  // namespace

// ---------------------------------------------------------------- copying

template <PixelFormatId fmt>
class TImageMirrorX_Impl final : public IfcTransformationProcessingModule {
 public:
  void Process(const IfcImage& in, IfcImage& out) override {
    RefusePacked<fmt>("img::processing::TImageMirrorX_Impl::Process()@", __LINE__);
    CheckOutput(in, out, false, "img::processing::TImageMirrorX_Impl::Process()");
    const uint64_t w = in.Width();
    CopyPixels<kUnit<fmt>>(in, out, [w](uint64_t x, uint64_t y) { return std::pair(w - 1 - x, y); });
  }
};

template <PixelFormatId fmt>
class TImageMirrorY_Impl final : public IfcTransformationProcessingModule {
 public:
  void Process(const IfcImage& in, IfcImage& out) override {
    RefusePacked<fmt>("img::processing::TImageMirrorY_Impl::Process()@", __LINE__);
    CheckOutput(in, out, false, "img::processing::TImageMirrorY_Impl::Process()");
    const uint64_t h = in.Height(), bytes = in.LineByteCount();
    if (bytes == 0) return;  // rows of no bytes have no memory to copy
    for (uint64_t i = 0; i < h; ++i)
      std::memcpy(out.PixelPointer(0, h - 1 - i), in.PixelPointer(0, i), bytes);
  }
};

template <PixelFormatId fmt>
class TImageRotateCounterClockwise90_Impl final : public IfcTransformationProcessingModule {
 public:
  void Process(const IfcImage& in, IfcImage& out) override {
    RefusePacked<fmt>("img::processing::TImageRotateCounterClockwise90_Impl::Process()@", __LINE__);
    CheckOutput(in, out, true, "img::processing::TImageRotateCounterClockwise90_Impl::Process()");
    TurnImage<kUnit<fmt>, false>(in, out);
  }
};

template <PixelFormatId fmt>
class TImageRotate180_Impl final : public IfcTransformationProcessingModule {
 public:
  void Process(const IfcImage& in, IfcImage& out) override {
    RefusePacked<fmt>("img::processing::TImageRotate180_Impl::Process()@", __LINE__);
    CheckOutput(in, out, false, "img::processing::TImageRotate180_Impl::Process()");
    const uint64_t w = in.Width(), h = in.Height();
    CopyPixels<kUnit<fmt>>(in, out,
                           [w, h](uint64_t x, uint64_t y) { return std::pair(w - 1 - x, h - 1 - y); });
  }
};

template <PixelFormatId fmt>
class TImageRotateClockwise90_Impl final : public IfcTransformationProcessingModule {
 public:
  void Process(const IfcImage& in, IfcImage& out) override {
    RefusePacked<fmt>("img::processing::TImageRotateClockwise90_Impl::Process()@", __LINE__);
    CheckOutput(in, out, true, "img::processing::TImageRotateClockwise90_Impl::Process()");
    TurnImage<kUnit<fmt>, true>(in, out);
  }
};

// ---------------------------------------------------------------- in place

template <PixelFormatId fmt>
class TImageMirrorX_Inplace_Impl final : public InplaceProcessingModuleSupported {
 public:
  void Process(IfcImage& image) override {
    RefusePacked<fmt>("img::processing::TImageMirrorX_Inplace_Impl::Process()@", __LINE__);
    const uint64_t w = image.Width(), h = image.Height();
    for (uint64_t y = 0; y < h; ++y) ReverseRow<kUnit<fmt>>(image.PixelPointer(0, y), w);
  }
};

template <PixelFormatId fmt>
class TImageMirrorY_Inplace_Impl final : public InplaceProcessingModuleSupported {
 public:
  void Process(IfcImage& image) override {
    RefusePacked<fmt>("img::processing::TImageMirrorY_Inplace_Impl::Process()@", __LINE__);
    const uint64_t h = image.Height(), bytes = image.LineByteCount();
    if (bytes == 0) return;
    std::vector<uint8_t> row(bytes);
    for (uint64_t i = 0; i < h / 2; ++i) {
      uint8_t* a = image.PixelPointer(0, i);
      uint8_t* b = image.PixelPointer(0, h - 1 - i);
      std::memcpy(row.data(), a, bytes);
      std::memcpy(a, b, bytes);
      std::memcpy(b, row.data(), bytes);
    }
  }
};

template <PixelFormatId fmt>
class TImageRotate180_Inplace_Impl final : public InplaceProcessingModuleSupported {
 public:
  void Process(IfcImage& image) override {
    RefusePacked<fmt>("img::processing::TImageRotate180_Inplace_Impl::Process()@", __LINE__);
    ImageMirrorY_Inplace().Process(image);
    ImageMirrorX_Inplace().Process(image);
  }
};

// Turns straight into the image's own memory, a band of target rows at a time. Before a
// band writes, every source row its target rows cover and not yet put aside has its
// unread columns copied into the scratch, and is read from there on; the rows put aside
// are about half the image, in place of a copy of the whole turned image back over it.
// The scratch is kept between calls: a fresh block of a frame's size would be new pages,
// faulted in and zeroed on every turn.
template <uint64_t B, bool clockwise>
void QuarterTurnInPlace(IfcImage& image, std::vector<uint8_t>& aside, const char* where) {
  // The turned rows lie back to back from the first pixel: only a whole buffer holds them.
  Ensure(CoversItsBuffer(image), where);
  const uint64_t w = image.Width(), h = image.Height(), sourceRow = w * B, targetRow = h * B;
  uint8_t* p = image.PixelPointer(0, 0);
  if (aside.size() < w * h * B) aside.resize(w * h * B);
  // Source row i in reading order is stored row `stored(i)`; target row j lies at `put(j)`.
  const auto stored = [h](uint64_t i) { return clockwise ? h - 1 - i : i; };
  const auto put = [w](uint64_t j) { return clockwise ? j : w - 1 - j; };
  // row[r] holds the columns of stored row r from from[r] on.
  std::vector<const uint8_t*> row(h);
  std::vector<uint64_t> from(h, 0);
  for (uint64_t r = 0; r < h; ++r) row[r] = p + r * sourceRow;
  std::vector<const uint8_t*> source(h);
  std::vector<uint8_t*> target(w);
  for (uint64_t j = 0; j < w; ++j) target[j] = p + put(j) * targetRow;
  // Stored rows are put aside from one end of the image on: [0, next) clockwise,
  // [next, h) counter-clockwise.
  uint64_t next = clockwise ? 0 : h, used = 0;
  const uint64_t band = simd::TransposeBandColumns(unsigned(B));
  for (uint64_t j0 = 0; j0 < w; j0 += band) {
    const uint64_t j1 = std::min(w, j0 + band);
    // The bytes the band writes, [lo, hi) from p, and the stored rows they touch.
    const uint64_t lo = (clockwise ? j0 : w - j1) * targetRow, hi = (clockwise ? j1 : w - j0) * targetRow;
    const uint64_t first = lo / sourceRow, end = (hi + sourceRow - 1) / sourceRow;
    const auto setAside = [&](uint64_t r) {
      const uint64_t bytes = (w - j0) * B;
      std::memcpy(aside.data() + used, p + r * sourceRow + j0 * B, bytes);
      row[r] = aside.data() + used;
      from[r] = j0;
      used += bytes;
    };
    if (clockwise)
      for (; next < end; ++next) setAside(next);
    else
      for (; next > first; --next) setAside(next - 1);
    for (uint64_t i = 0; i < h; ++i) {
      const uint64_t r = stored(i);
      source[i] = row[r] + (j0 - from[r]) * B;
    }
    simd::Transpose(unsigned(B), source.data(), j1 - j0, h, target.data() + j0);
  }
  image.SetSize({h, w});
  image.Buffer()->SetSize({h, w});
}

template <PixelFormatId fmt>
class TImageRotateClockwise90_Inplace_Impl final : public InplaceProcessingModuleSupported {
 public:
  void Process(IfcImage& image) override {
    RefusePacked<fmt>("img::processing::TImageRotateClockwise90_Inplace_Impl::Process()@", __LINE__);
    QuarterTurnInPlace<kUnit<fmt>, true>(image, scratch, "img::processing::TImageRotateClockwise90_Inplace_Impl::Process()");
  }

 private:
  std::vector<uint8_t> scratch;
};

template <PixelFormatId fmt>
class TImageRotateCounterClockwise90_Inplace_Impl final : public InplaceProcessingModuleSupported {
 public:
  void Process(IfcImage& image) override {
    RefusePacked<fmt>("img::processing::TImageRotateCounterClockwise90_Inplace_Impl::Process()@",
                      __LINE__);
    QuarterTurnInPlace<kUnit<fmt>, false>(image, scratch,
                                          "img::processing::TImageRotateCounterClockwise90_Inplace_Impl::Process()");
  }

 private:
  std::vector<uint8_t> scratch;
};

#define PXCORE_COPYING_MODULE(Name)                                                            \
  template class TemplateWrapper_TransformationModule<T##Name##_Impl,                          \
                                                      IfcTransformationProcessingModule>;      \
  Name::Name(const std::string&) {}
PXCORE_COPYING_MODULES(PXCORE_COPYING_MODULE)
#undef PXCORE_COPYING_MODULE

#define PXCORE_INPLACE_MODULE(Name)                                                          \
  template class TemplateWrapper_InplaceProcessingModule<T##Name##_Impl>;                    \
  Name::Name(const std::string& moduleName) : TemplateWrapper_InplaceProcessingModule(moduleName) {}
PXCORE_INPLACE_MODULES(PXCORE_INPLACE_MODULE)
#undef PXCORE_INPLACE_MODULE

}  // namespace img::processing

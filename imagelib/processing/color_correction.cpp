// Per-format pixel correction of the portable colour path.
#include "processing/color_correction.h"

#include <cstring>
#include <string>

#include "core/status.h"
#include "processing/inplace_module_impl.h"

namespace img::pixel_modifier {
namespace {

using pxcore::internal::ImgStatusCode;
using pxcore::internal::Location;
using pxcore::internal::MakeDefaultException;

enum class Shape { None, Units, Fields10, Mono8 };

template <PixelFormatId fmt>
constexpr Shape ShapeOf() {
  using T = FormatTraits<fmt>;
  if (fmt == pf::Mono8) return Shape::Mono8;
  if (fmt == pf::RGB10p32) return Shape::Fields10;
  if (T::Type == PixelFormatType::Color && !T::IsPacked) return Shape::Units;
  return Shape::None;
}

template <PixelFormatId fmt>
constexpr bool BlueFirst() {
  constexpr PixelFormatClass c = FormatTraits<fmt>::Class;
  return c == PixelFormatClass::BGR || c == PixelFormatClass::BGRa;
}

// Below zero (and NaN, which infinite factors can make) gives 0, above the maximum the
// maximum, anything else is truncated.
uint32_t Limit(float r, uint32_t max) {
  if (!(r >= 0.0f)) return 0;
  if (r > static_cast<float>(max)) return max;
  return static_cast<uint32_t>(r);
}

void Correct(const float* m, float r, float g, float b, uint32_t max, uint32_t out[3]) {
  for (int k = 0; k < 3; ++k) {
    const float* row = m + 3 * k;
    float sum = row[0] * r;
    sum = sum + row[1] * g;
    sum = sum + row[2] * b;
    out[k] = Limit(sum + 0.5f, max);
  }
}

[[noreturn]] void ThrowNoRgbAccess(PixelFormatId fmt, int line) {
  throw MakeDefaultException(
      ImgStatusCode::NotImplementedZorpu,
      Location("img::pixel_modifier::CorrectColor<" + std::to_string(fmt) + ">::Process()@", line),
      "No rgb access for format: " + PixelFormatInfo_Name(fmt));
}

}  // namespace

template <PixelFormatId fmt>
void CorrectColor<fmt>::Process(uint8_t* pixel, const float* m) {
  using T = FormatTraits<fmt>;
  constexpr Shape shape = ShapeOf<fmt>();
  uint32_t out[3];
  if constexpr (shape == Shape::None) {
    ThrowNoRgbAccess(fmt, __LINE__);
  } else if constexpr (shape == Shape::Mono8) {
    const float v = pixel[0];
    Correct(m, v, v, v, 255, out);
    pixel[0] = static_cast<uint8_t>(out[2]);
  } else if constexpr (shape == Shape::Fields10) {
    uint32_t w;
    std::memcpy(&w, pixel, 4);
    Correct(m, float(w & 1023), float((w >> 10) & 1023), float((w >> 20) & 1023), 1023, out);
    w = (w & 0xC0000000u) | out[0] | out[1] << 10 | out[2] << 20;
    std::memcpy(pixel, &w, 4);
  } else {
    using Unit = std::conditional_t<T::ComponentStorageBits == 8, uint8_t, uint16_t>;
    constexpr int red = BlueFirst<fmt>() ? 2 : 0, blue = 2 - red;
    Unit u[3];
    std::memcpy(u, pixel, sizeof u);
    Correct(m, u[red], u[1], u[blue], T::ComponentMaxValue, out);
    u[red] = static_cast<Unit>(out[0]);
    u[1] = static_cast<Unit>(out[1]);
    u[blue] = static_cast<Unit>(out[2]);
    std::memcpy(pixel, u, sizeof u);  // a fourth (alpha) unit is never touched
  }
}

}  // namespace img::pixel_modifier

namespace img::processing {

template <PixelFormatId fmt>
void TSimpleColorCorrection_Inplace_Impl<fmt>::Process(IfcImage& image) {
  const auto* factors = static_cast<const float*>(GetParameters());
  if (!factors) return;
  constexpr uint64_t step = FormatTraits<fmt>::BytesPerPixel;
  const uint64_t width = image.Width(), height = image.Height();
  for (uint64_t y = 0; y < height; ++y) {
    uint8_t* end = image.PixelPointer(width, y);
    for (uint8_t* p = image.PixelPointer(0, y); p < end; p += step)
      pixel_modifier::CorrectColor<fmt>::Process(p, factors);
  }
}

#define PXCORE_COLOR_INSTANCE(id) template class TSimpleColorCorrection_Inplace_Impl<id>;
PXCORE_TEMPLATE_FORMATS(PXCORE_COLOR_INSTANCE)
#undef PXCORE_COLOR_INSTANCE

template class TemplateWrapper_InplaceProcessingModule<TSimpleColorCorrection_Inplace_Impl>;

SimpleColorCorrection_Inplace::SimpleColorCorrection_Inplace(const float* f)
    : TemplateWrapper_InplaceProcessingModule("SimpleColorCorrection") {
  std::memcpy(factors, f, sizeof factors);
  moduleParameters = factors;
}

void SimpleColorCorrection_Inplace::SetParameters(void* p) {
  std::memcpy(factors, p, sizeof factors);
}

}  // namespace img::processing

// Shading correction of interleaved colour images whose shading images hold
// one element per pixel: every element applies to all samples of its pixel.
// The vector bodies spread each shading row to three values per pixel in the
// thread's scratch rows, then run straight over the samples.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "core/library.h"
#include "pixkern/shading.h"
#include "shading/sample_rules.h"
#include "shading/scratch_rows.h"
#include "shading/sse2_steps.h"

using std::uint16_t;
using std::uint8_t;
using namespace pixkern::shading;

namespace pixkern::shading {
namespace {
thread_local std::unique_ptr<ScratchRows> t_scratch;
}

ScratchRows* ThreadScratch() { return t_scratch.get(); }

ScratchRows* ReserveScratch(unsigned long long values) {
  if (values > 0xFFFFFFFFull) return nullptr;
  if (!t_scratch) t_scratch = std::make_unique<ScratchRows>();
  ScratchRows& s = *t_scratch;
  if (s.dark.GetWidth() >= values && s.dark.Get()) return &s;
  const auto n = static_cast<unsigned>(values);
  if (!s.dark.Realloc(n, 1) || !s.gainHigh.Realloc(n, 1) || !s.gainLow.Realloc(n, 1)) return nullptr;
  return &s;
}

}  // namespace pixkern::shading

bool InitShadingImageBuffers() {
  t_scratch = std::make_unique<ScratchRows>();
  return true;
}

bool FreeShadingImageBuffers() {
  t_scratch.reset();
  return true;
}

bool ReserveShadingImageBuffers(unsigned int frameWidth, unsigned int samplesPerPixel) {
  return ReserveScratch(std::uint64_t{frameWidth} * samplesPerPixel) != nullptr;
}

namespace {

const uint16_t* ShadingRow(const CAligned16Bits& image, unsigned x, unsigned row) {
  return image.Get() + static_cast<std::size_t>(row) * (image.GetRowSize() / 2) + x;
}

template <class T>
T* ImageRow(T* image, unsigned stride, unsigned row) {
  return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(image) + static_cast<std::size_t>(row) * stride);
}

void Spread3(const uint16_t* values, uint16_t* out, unsigned count) {
  for (unsigned i = 0; i < count; ++i) out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = values[i];
}

// Scalar forms: any number of samples per pixel.
template <class T, class Rule>
void ScalarRows(T* image, unsigned stride, unsigned x, unsigned y, unsigned width, unsigned height, unsigned n,
                const CAligned16Bits* high, const CAligned16Bits* low, const CAligned16Bits& dark, Rule rule) {
  static const uint16_t kNone[1] = {0};
  for (unsigned j = 0; j < height; ++j) {
    T* row = ImageRow(image, stride, j);
    const uint16_t* d = ShadingRow(dark, x, y + j);
    const uint16_t* gh = high ? ShadingRow(*high, x, y + j) : kNone;
    const uint16_t* gl = low ? ShadingRow(*low, x, y + j) : kNone;
    for (unsigned i = 0; i < width; ++i) {
      const std::size_t k = high ? i : 0;
      for (unsigned s = 0; s < n; ++s) row[std::size_t{i} * n + s] = rule(row[std::size_t{i} * n + s], d[i], gh[k], gl[k]);
    }
  }
}

// Dark only, three samples per pixel.
template <unsigned Depth, class T>
void DarkBody(T* image, unsigned stride, unsigned x, unsigned y, unsigned width, unsigned height, uint16_t* scratch,
              const CAligned16Bits& dark) {
  const unsigned samples = 3 * width;
  for (unsigned r = 0; r < height; ++r) {
    Spread3(ShadingRow(dark, x, y + r), scratch, width);
    T* row = ImageRow(image, stride, r);
    unsigned i = 0;
    if constexpr (sizeof(T) == 2) {
      for (; i + 8 <= samples; i += 8)
        sse2::Store(row + i, _mm_subs_epu16(sse2::Load(row + i), sse2::Load(scratch + i)));
      for (; i < samples; ++i) row[i] = Dark16(row[i], scratch[i]);
    } else {
      for (; i + 16 <= samples; i += 16) sse2::Dark8Block<Depth>(row + i, scratch + i);
      for (; i < samples; ++i) row[i] = Dark8(row[i], scratch[i], Depth);
    }
  }
}

// Dark and gain, three samples per pixel. 16-bit results are limited only by
// the sample range, not by the depth.
template <unsigned Depth, class T>
void GainBody(T* image, unsigned stride, unsigned x, unsigned y, unsigned width, unsigned height, ScratchRows& s,
              const CAligned16Bits& gainHigh, const CAligned16Bits& gainLow, const CAligned16Bits& dark) {
  const unsigned samples = 3 * width;
  uint16_t* d = s.dark.Get();
  uint16_t* gl = s.gainLow.Get();
  uint16_t* gh = s.gainHigh.Get();
  for (unsigned r = 0; r < height; ++r) {
    Spread3(ShadingRow(dark, x, y + r), d, width);
    Spread3(ShadingRow(gainLow, x, y + r), gl, width);
    Spread3(ShadingRow(gainHigh, x, y + r), gh, width);
    T* row = ImageRow(image, stride, r);
    unsigned i = 0;
    if constexpr (sizeof(T) == 2) {
      for (; i + 8 <= samples; i += 8)
        sse2::Store(row + i, sse2::Gain16<Depth, 16>(sse2::Load(row + i), sse2::Load(d + i), sse2::Load(gh + i),
                                                     sse2::Load(gl + i)));
      for (; i < samples; ++i) row[i] = Gain16Wide(row[i], d[i], gh[i], gl[i], Depth);
    } else {
      for (; i + 16 <= samples; i += 16) sse2::Gain8Block<Depth>(row + i, d + i, gh + i, gl + i);
      for (; i < samples; ++i) row[i] = Gain8Lifted(row[i], d[i], gh[i], gl[i], Depth);
    }
  }
}

template <class T>
constexpr unsigned kTopDepth = sizeof(T) == 2 ? 16 : 15;

template <class T, unsigned... Ds, class F>
bool ForDepth(unsigned b, std::integer_sequence<unsigned, Ds...>, F f) {
  bool served = false;
  ((b == Ds ? (f(std::integral_constant<unsigned, Ds>{}), served = true) : false), ...);
  return served;
}

using AllDepths = std::integer_sequence<unsigned, 9, 10, 11, 12, 13, 14, 15, 16>;

template <class T>
bool GainIntern(T* image, unsigned frameWidth, unsigned frameHeight, unsigned stride, unsigned x, unsigned y,
                unsigned width, unsigned height, unsigned b, unsigned n, const CAligned16Bits& gainHigh,
                const CAligned16Bits& gainLow, const CAligned16Bits& dark) {
  (void)frameWidth, (void)frameHeight, (void)n;
  if (b < 9 || b > kTopDepth<T>) return false;
  ScratchRows* s = ReserveScratch(std::uint64_t{width} * 3);
  if (!s) return false;
  return ForDepth<T>(b, AllDepths{}, [&](auto depth) {
    if constexpr (depth() <= kTopDepth<T>)
      GainBody<depth()>(image, stride, x, y, width, height, *s, gainHigh, gainLow, dark);
  });
}

template <class T>
bool DarkDispatch(T* image, unsigned frameWidth, unsigned frameHeight, unsigned stride, unsigned x, unsigned y,
                  unsigned width, unsigned height, unsigned b, unsigned n, const CAligned16Bits& dark) {
  if (b < 9 || b > kTopDepth<T>) return false;
  const bool aligned = reinterpret_cast<std::uintptr_t>(image) % 16 == 0 && stride % 16 == 0;
  return ForDepth<T>(b, AllDepths{}, [&](auto depth) {
    if constexpr (depth() <= kTopDepth<T>) {
      if (aligned)
        fltComputeSCDark32BitsInterpSSE_InternEx<depth(), 1, 0>(image, frameWidth, frameHeight, stride, x, y, width,
                                                                height, n, dark);
      else
        fltComputeSCDark32BitsInterpSSE_InternEx<depth(), 0, 0>(image, frameWidth, frameHeight, stride, x, y, width,
                                                                height, n, dark);
    }
  });
}

// The vector forms: bodies for three samples per pixel, the scalar forms for
// any other count.
template <class T>
bool GainSse(T* image, unsigned fw, unsigned fh, unsigned stride, unsigned x, unsigned y, unsigned width,
             unsigned height, unsigned b, unsigned n, const CAligned16Bits& gainHigh, const CAligned16Bits& gainLow,
             const CAligned16Bits& dark) {
  if (!ReserveShadingImageBuffers(fw, n)) return false;
  if (n != 3) return fltComputeSC32BitsInterpC(image, fw, fh, stride, x, y, width, height, b, n, gainHigh, gainLow, dark);
  return GainIntern(image, fw, fh, stride, x, y, width, height, b, n, gainHigh, gainLow, dark);
}

template <class T>
bool DarkSse(T* image, unsigned fw, unsigned fh, unsigned stride, unsigned x, unsigned y, unsigned width,
             unsigned height, unsigned b, unsigned n, const CAligned16Bits& dark) {
  if (!ReserveShadingImageBuffers(fw, n)) return false;
  if (n != 3) return fltComputeSCDark32BitsInterpC(image, fw, fh, stride, x, y, width, height, b, n, dark);
  return DarkDispatch(image, fw, fh, stride, x, y, width, height, b, n, dark);
}

bool UseSse2() { return gCpuFeatures.hasSSE2; }

}  // namespace

template <int Depth, int A, int B, class T>
bool fltComputeSCDark32BitsInterpSSE_InternEx(T* image, unsigned int, unsigned int, unsigned int stride,
                                              unsigned int x, unsigned int y, unsigned int width, unsigned int height,
                                              unsigned int, const CAligned16Bits& dark) {
  ScratchRows* s = ReserveScratch(std::uint64_t{width} * 3);
  if (!s) return false;
  DarkBody<Depth>(image, stride, x, y, width, height, s->dark.Get(), dark);
  return true;
}

#define PIXKERN_DARK_INSTANCES(T, D)                                                                           \
  template PIXKERN_API bool fltComputeSCDark32BitsInterpSSE_InternEx<D, 0, 0, T>(                             \
      T*, unsigned, unsigned, unsigned, unsigned, unsigned, unsigned, unsigned, unsigned, const CAligned16Bits&);   \
  template PIXKERN_API bool fltComputeSCDark32BitsInterpSSE_InternEx<D, 0, 1, T>(                             \
      T*, unsigned, unsigned, unsigned, unsigned, unsigned, unsigned, unsigned, unsigned, const CAligned16Bits&);   \
  template PIXKERN_API bool fltComputeSCDark32BitsInterpSSE_InternEx<D, 1, 0, T>(                             \
      T*, unsigned, unsigned, unsigned, unsigned, unsigned, unsigned, unsigned, unsigned, const CAligned16Bits&);   \
  template PIXKERN_API bool fltComputeSCDark32BitsInterpSSE_InternEx<D, 1, 1, T>(                             \
      T*, unsigned, unsigned, unsigned, unsigned, unsigned, unsigned, unsigned, unsigned, const CAligned16Bits&);
#define PIXKERN_DARK_DEPTHS(T) \
  PIXKERN_DARK_INSTANCES(T, 9) \
  PIXKERN_DARK_INSTANCES(T, 10) \
  PIXKERN_DARK_INSTANCES(T, 11) \
  PIXKERN_DARK_INSTANCES(T, 12) \
  PIXKERN_DARK_INSTANCES(T, 13) \
  PIXKERN_DARK_INSTANCES(T, 14) \
  PIXKERN_DARK_INSTANCES(T, 15)
PIXKERN_DARK_DEPTHS(unsigned char)
PIXKERN_DARK_DEPTHS(unsigned short)
PIXKERN_DARK_INSTANCES(unsigned short, 16)

// ---- Scalar forms.

bool fltComputeSC32BitsInterpC(uint8_t* image, unsigned, unsigned, unsigned stride, unsigned x, unsigned y,
                               unsigned width, unsigned height, unsigned b, unsigned n, const CAligned16Bits& gainHigh,
                               const CAligned16Bits& gainLow, const CAligned16Bits& dark) {
  ScalarRows(image, stride, x, y, width, height, n, &gainHigh, &gainLow, dark,
             [b](uint8_t v, uint16_t d, uint16_t gh, uint16_t gl) { return Gain8LiftedExact(v, d, gh, gl, b); });
  return true;
}

bool fltComputeSC32BitsInterpC(uint16_t* image, unsigned, unsigned, unsigned stride, unsigned x, unsigned y,
                               unsigned width, unsigned height, unsigned b, unsigned n, const CAligned16Bits& gainHigh,
                               const CAligned16Bits& gainLow, const CAligned16Bits& dark) {
  ScalarRows(image, stride, x, y, width, height, n, &gainHigh, &gainLow, dark,
             [b](uint16_t v, uint16_t d, uint16_t gh, uint16_t gl) { return Gain16Wide(v, d, gh, gl, b); });
  return true;
}

bool fltComputeSCDark32BitsInterpC(uint8_t* image, unsigned, unsigned, unsigned stride, unsigned x, unsigned y,
                                   unsigned width, unsigned height, unsigned b, unsigned n,
                                   const CAligned16Bits& dark) {
  ScalarRows(image, stride, x, y, width, height, n, nullptr, nullptr, dark,
             [b](uint8_t v, uint16_t d, uint16_t, uint16_t) { return Dark8(v, d, b); });
  return true;
}

bool fltComputeSCDark32BitsInterpC(uint16_t* image, unsigned, unsigned, unsigned stride, unsigned x, unsigned y,
                                   unsigned width, unsigned height, unsigned, unsigned n, const CAligned16Bits& dark) {
  ScalarRows(image, stride, x, y, width, height, n, nullptr, nullptr, dark,
             [](uint16_t v, uint16_t d, uint16_t, uint16_t) { return Dark16(v, d); });
  return true;
}

// ---- Vector forms, the depth dispatch and the plain names.

#define PIXKERN_SCI_FORMS(T)                                                                                        \
  bool fltComputeSC32BitsInterpSSE(T* image, unsigned fw, unsigned fh, unsigned stride, unsigned x, unsigned y,     \
                                   unsigned width, unsigned height, unsigned b, unsigned n,                        \
                                   const CAligned16Bits& gainHigh, const CAligned16Bits& gainLow,                  \
                                   const CAligned16Bits& dark) {                                                   \
    return GainSse(image, fw, fh, stride, x, y, width, height, b, n, gainHigh, gainLow, dark);                      \
  }                                                                                                                 \
  bool fltComputeSC32BitsInterpSSE_Intern(T* image, unsigned fw, unsigned fh, unsigned stride, unsigned x,          \
                                          unsigned y, unsigned width, unsigned height, unsigned b, unsigned n,      \
                                          const CAligned16Bits& gainHigh, const CAligned16Bits& gainLow,           \
                                          const CAligned16Bits& dark) {                                            \
    return GainIntern(image, fw, fh, stride, x, y, width, height, b, n, gainHigh, gainLow, dark);                   \
  }                                                                                                                 \
  bool fltComputeSCDark32BitsInterpSSE(T* image, unsigned fw, unsigned fh, unsigned stride, unsigned x, unsigned y, \
                                       unsigned width, unsigned height, unsigned b, unsigned n,                    \
                                       const CAligned16Bits& dark) {                                               \
    return DarkSse(image, fw, fh, stride, x, y, width, height, b, n, dark);                                         \
  }                                                                                                                 \
  bool fltComputeSC32BitsInterp(T* image, unsigned fw, unsigned fh, unsigned stride, unsigned x, unsigned y,        \
                                unsigned width, unsigned height, unsigned b, unsigned n,                           \
                                const CAligned16Bits& gainHigh, const CAligned16Bits& gainLow,                     \
                                const CAligned16Bits& dark) {                                                      \
    if (std::uint64_t{fw} * n == dark.GetWidth())                                                                   \
      return fltComputeSC32Bits(image, fw, fh, stride, x, y, width, height, b, gainHigh, gainLow, dark);            \
    if (UseSse2())                                                                                                  \
      return fltComputeSC32BitsInterpSSE(image, fw, fh, stride, x, y, width, height, b, n, gainHigh, gainLow, dark); \
    return fltComputeSC32BitsInterpC(image, fw, fh, stride, x, y, width, height, b, n, gainHigh, gainLow, dark);    \
  }                                                                                                                 \
  bool fltComputeSCDark32BitsInterp(T* image, unsigned fw, unsigned fh, unsigned stride, unsigned x, unsigned y,    \
                                    unsigned width, unsigned height, unsigned b, unsigned n,                       \
                                    const CAligned16Bits& dark) {                                                  \
    if (std::uint64_t{fw} * n == dark.GetWidth())                                                                   \
      return fltComputeSCDark32Bits(image, fw, fh, stride, x, y, width, height, b, dark);                           \
    if (UseSse2()) return fltComputeSCDark32BitsInterpSSE(image, fw, fh, stride, x, y, width, height, b, n, dark);  \
    return fltComputeSCDark32BitsInterpC(image, fw, fh, stride, x, y, width, height, b, n, dark);                   \
  }
PIXKERN_SCI_FORMS(uint8_t)
PIXKERN_SCI_FORMS(uint16_t)
#undef PIXKERN_SCI_FORMS

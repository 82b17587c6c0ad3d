// Dark subtraction and 32-bit gain on a region of an 8- or 16-bit image: the
// scalar forms, the SSE2 forms (one routine per depth) and the choice.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/library.h"
#include "pixkern/shading.h"
#include "shading/sample_rules.h"
#include "shading/sse2_steps.h"

using std::uint16_t;
using std::uint8_t;
using namespace pixkern::shading;

namespace {

struct Shading {
  const CAligned16Bits& high;
  const CAligned16Bits& low;
  const CAligned16Bits& dark;
};

// Walks the region row by row: body(image row, dark row, high row, low row),
// the shading rows at column x of row y + j.
template <class T, class Body>
void ForRows(T* image, unsigned stride, unsigned x, unsigned y, unsigned height, const CAligned16Bits* high,
             const CAligned16Bits* low, const CAligned16Bits& dark, Body body) {
  const auto at = [x, y](const CAligned16Bits* im, unsigned j) -> const uint16_t* {
    if (!im) return nullptr;
    return im->Get() + static_cast<std::size_t>(y + j) * (im->GetRowSize() / 2) + x;
  };
  for (unsigned j = 0; j < height; ++j) {
    T* row = reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(image) + static_cast<std::size_t>(j) * stride);
    body(row, at(&dark, j), at(high, j), at(low, j));
  }
}

// Samples before the first shading column that is a multiple of the step,
// limited to the region.
unsigned Lead(unsigned x, unsigned width, unsigned step) {
  const unsigned lead = (step - x % step) % step;
  return lead < width ? lead : width;
}

// One row of the SSE2 forms: single samples up to the aligned shading column,
// vector blocks, then single samples to the end.
template <unsigned Step, class Single, class Block>
void ThreeStretches(unsigned x, unsigned width, Single single, Block block) {
  const unsigned lead = Lead(x, width, Step);
  unsigned i = 0;
  for (; i < lead; ++i) single(i);
  for (; i + Step <= width; i += Step) block(i);
  for (; i < width; ++i) single(i);
}

template <unsigned B>
void Gain16Rows(uint16_t* image, unsigned stride, unsigned x, unsigned y, unsigned width, unsigned height,
                const Shading& s) {
  ForRows(image, stride, x, y, height, &s.high, &s.low, s.dark,
          [&](uint16_t* row, const uint16_t* d, const uint16_t* gh, const uint16_t* gl) {
            ThreeStretches<8>(
                x, width, [&](unsigned i) { row[i] = Gain16(row[i], d[i], gh[i], gl[i], B); },
                [&](unsigned i) {
                  const __m128i v = sse2::Load(row + i);
                  sse2::Store(row + i, sse2::Gain16<B>(v, sse2::Load(d + i), sse2::Load(gh + i), sse2::Load(gl + i)));
                });
          });
}

template <unsigned B>
void Gain8Rows(uint8_t* image, unsigned stride, unsigned x, unsigned y, unsigned width, unsigned height,
               const Shading& s) {
  ForRows(image, stride, x, y, height, &s.high, &s.low, s.dark,
          [&](uint8_t* row, const uint16_t* d, const uint16_t* gh, const uint16_t* gl) {
            ThreeStretches<16>(
                x, width, [&](unsigned i) { row[i] = Gain8Lifted(row[i], d[i], gh[i], gl[i], B); },
                [&](unsigned i) { sse2::Gain8Block<B>(row + i, d + i, gh + i, gl + i); });
          });
}

template <unsigned B>
void Dark8Rows(uint8_t* image, unsigned stride, unsigned x, unsigned y, unsigned width, unsigned height,
               const CAligned16Bits& dark) {
  ForRows(image, stride, x, y, height, nullptr, nullptr, dark,
          [&](uint8_t* row, const uint16_t* d, const uint16_t*, const uint16_t*) {
            ThreeStretches<16>(
                x, width, [&](unsigned i) { row[i] = Dark8(row[i], d[i], B); },
                [&](unsigned i) { sse2::Dark8Block<B>(row + i, d + i); });
          });
}

void Dark16Rows(uint16_t* image, unsigned stride, unsigned x, unsigned y, unsigned width, unsigned height,
                const CAligned16Bits& dark) {
  ForRows(image, stride, x, y, height, nullptr, nullptr, dark,
          [&](uint16_t* row, const uint16_t* d, const uint16_t*, const uint16_t*) {
            ThreeStretches<8>(
                x, width, [&](unsigned i) { row[i] = Dark16(row[i], d[i]); },
                [&](unsigned i) { sse2::Store(row + i, _mm_subs_epu16(sse2::Load(row + i), sse2::Load(d + i))); });
          });
}

template <template <unsigned> class Routine, unsigned... Bs, class... Args>
bool ByDepth(unsigned b, std::integer_sequence<unsigned, Bs...>, Args&&... args) {
  bool served = false;
  ((b == Bs ? (Routine<Bs>::Run(args...), served = true) : false), ...);
  return served;
}

template <unsigned B>
struct Gain16Routine {
  template <class... A>
  static void Run(A&&... a) { Gain16Rows<B>(a...); }
};
template <unsigned B>
struct Gain8Routine {
  template <class... A>
  static void Run(A&&... a) { Gain8Rows<B>(a...); }
};
template <unsigned B>
struct Dark8Routine {
  template <class... A>
  static void Run(A&&... a) { Dark8Rows<B>(a...); }
};

using Depths9To16 = std::integer_sequence<unsigned, 9, 10, 11, 12, 13, 14, 15, 16>;
using Depths9To15 = std::integer_sequence<unsigned, 9, 10, 11, 12, 13, 14, 15>;

bool UseSse2() { return gCpuFeatures.hasSSE2; }

}  // namespace

// ---- Scalar forms.

bool fltComputeSC32BitsC(uint8_t* image, unsigned, unsigned, unsigned stride, unsigned x, unsigned y, unsigned width,
                         unsigned height, unsigned b, const CAligned16Bits& gainHigh, const CAligned16Bits& gainLow,
                         const CAligned16Bits& dark) {
  ForRows(image, stride, x, y, height, &gainHigh, &gainLow, dark,
          [&](uint8_t* row, const uint16_t* d, const uint16_t* gh, const uint16_t* gl) {
            for (unsigned i = 0; i < width; ++i) row[i] = Gain8C(row[i], d[i], gh[i], gl[i], b);
          });
  return true;
}

bool fltComputeSC32BitsC(uint16_t* image, unsigned, unsigned, unsigned stride, unsigned x, unsigned y,
                         unsigned width, unsigned height, unsigned b, const CAligned16Bits& gainHigh,
                         const CAligned16Bits& gainLow, const CAligned16Bits& dark) {
  ForRows(image, stride, x, y, height, &gainHigh, &gainLow, dark,
          [&](uint16_t* row, const uint16_t* d, const uint16_t* gh, const uint16_t* gl) {
            for (unsigned i = 0; i < width; ++i) row[i] = Gain16(row[i], d[i], gh[i], gl[i], b);
          });
  return true;
}

bool fltComputeSCDark32BitsC(uint8_t* image, unsigned, unsigned, unsigned stride, unsigned x, unsigned y,
                             unsigned width, unsigned height, unsigned b, const CAligned16Bits& dark) {
  ForRows(image, stride, x, y, height, nullptr, nullptr, dark,
          [&](uint8_t* row, const uint16_t* d, const uint16_t*, const uint16_t*) {
            for (unsigned i = 0; i < width; ++i) row[i] = Dark8(row[i], d[i], b);
          });
  return true;
}

bool fltComputeSCDark32BitsC(uint16_t* image, unsigned, unsigned, unsigned stride, unsigned x, unsigned y,
                             unsigned width, unsigned height, unsigned, const CAligned16Bits& dark) {
  ForRows(image, stride, x, y, height, nullptr, nullptr, dark,
          [&](uint16_t* row, const uint16_t* d, const uint16_t*, const uint16_t*) {
            for (unsigned i = 0; i < width; ++i) row[i] = Dark16(row[i], d[i]);
          });
  return true;
}

// ---- SSE2 forms.

bool fltComputeSC32BitsSSE2(uint8_t* image, unsigned, unsigned, unsigned stride, unsigned x, unsigned y,
                            unsigned width, unsigned height, unsigned b, const CAligned16Bits& gainHigh,
                            const CAligned16Bits& gainLow, const CAligned16Bits& dark) {
  const Shading s{gainHigh, gainLow, dark};
  return ByDepth<Gain8Routine>(b, Depths9To15{}, image, stride, x, y, width, height, s);
}

bool fltComputeSC32BitsSSE2(uint16_t* image, unsigned, unsigned, unsigned stride, unsigned x, unsigned y,
                            unsigned width, unsigned height, unsigned b, const CAligned16Bits& gainHigh,
                            const CAligned16Bits& gainLow, const CAligned16Bits& dark) {
  const Shading s{gainHigh, gainLow, dark};
  return ByDepth<Gain16Routine>(b, Depths9To16{}, image, stride, x, y, width, height, s);
}

bool fltComputeSCDark32BitsSSE2(uint8_t* image, unsigned, unsigned, unsigned stride, unsigned x, unsigned y,
                                unsigned width, unsigned height, unsigned b, const CAligned16Bits& dark) {
  return ByDepth<Dark8Routine>(b, Depths9To15{}, image, stride, x, y, width, height, dark);
}

bool fltComputeSCDark32BitsSSE2(uint16_t* image, unsigned, unsigned, unsigned stride, unsigned x, unsigned y,
                                unsigned width, unsigned height, unsigned b, const CAligned16Bits& dark) {
  if (b < 9 || b > 16) return false;
  Dark16Rows(image, stride, x, y, width, height, dark);
  return true;
}

// ---- The plain names.

#define PIXKERN_SC_CHOOSE(T)                                                                                     \
  bool fltComputeSC32Bits(T* image, unsigned fw, unsigned fh, unsigned stride, unsigned x, unsigned y,           \
                          unsigned width, unsigned height, unsigned b, const CAligned16Bits& gainHigh,           \
                          const CAligned16Bits& gainLow, const CAligned16Bits& dark) {                           \
    return UseSse2() ? fltComputeSC32BitsSSE2(image, fw, fh, stride, x, y, width, height, b, gainHigh, gainLow,  \
                                              dark)                                                              \
                     : fltComputeSC32BitsC(image, fw, fh, stride, x, y, width, height, b, gainHigh, gainLow, dark); \
  }                                                                                                              \
  bool fltComputeSCDark32Bits(T* image, unsigned fw, unsigned fh, unsigned stride, unsigned x, unsigned y,       \
                              unsigned width, unsigned height, unsigned b, const CAligned16Bits& dark) {         \
    return UseSse2() ? fltComputeSCDark32BitsSSE2(image, fw, fh, stride, x, y, width, height, b, dark)           \
                     : fltComputeSCDark32BitsC(image, fw, fh, stride, x, y, width, height, b, dark);             \
  }
PIXKERN_SC_CHOOSE(uint8_t)
PIXKERN_SC_CHOOSE(uint16_t)
#undef PIXKERN_SC_CHOOSE

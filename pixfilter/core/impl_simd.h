#pragma once
// The vector implementation objects: CPixfiltImplSSE2<T> overrides thirteen
// operations of T with blocks of 8 or 16 samples and hands the rest of each
// row to T; CPixfiltImplSSE42<T> adds its own 5x5 filter and byte-shuffled
// triples.

#include <algorithm>
#include <cstdint>

#include "core/impl.h"
#include "core/kernels_simd.h"

template <class T>
class CPixfiltImplSSE2 : public T {
 public:
  void CorrectPlanes(const u16* (&src)[3], u16* (&dst)[3], unsigned count, u16 max, const tColorMatrix16& matrix,
                     int matrixShift) override {
    T::CorrectPlanes(src, dst, count, max, matrix, matrixShift);
  }

  bool PackShifted(const u16* src, u8* dst, unsigned count, unsigned shift) override {
    const unsigned done = pixkern::sse2::PackShifted(src, dst, count, shift);
    return T::PackShifted(src + done, dst + done, count - done, shift);
  }

  void InterpolateQuad(const u16* a, const u16* b, const u16* c, u16* out1, u16* out2, unsigned count) override {
    const unsigned done = pixkern::sse2::InterpolateQuad(a, b, c, out1, out2, count);
    T::InterpolateQuad(a + done / 2, b + done / 2, c + done / 2, out1 + done, out2 + done, count - done);
  }

  void Interpolate9331(const u16* a, const u16* b, const u16* c, u16* out1, u16* out2, unsigned count) override {
    // The 256-bit body where the processor and the cap allow it: the same values.
    unsigned done = 0;
    if (pixkern::avx2::Allowed()) {
      done = pixkern::avx2::Interpolate9331(a, b, c, out1, out2, count);
      a += done / 2, b += done / 2, c += done / 2, out1 += done, out2 += done, count -= done;
    }
    done = pixkern::sse2::Interpolate9331(a, b, c, out1, out2, count);
    T::Interpolate9331(a + done / 2, b + done / 2, c + done / 2, out1 + done, out2 + done, count - done);
  }

  void InterpolatePairs(const u16* a, const u16* b, const u16* c, u16* out1, u16* out2, unsigned count) override {
    const unsigned done = pixkern::sse2::InterpolatePairs(a, b, c, out1, out2, count);
    T::InterpolatePairs(a + done / 2, b + done / 2, c + done / 2, out1 + done, out2 + done, count - done);
  }

  void Filter5x5Symmetric(const u16* (&rows)[5], i16* dst, unsigned count, const int (&k)[5][5],
                          int shift) override {
    const unsigned done = pixkern::sse2::Filter5x5Symmetric(rows, dst, count, k, shift);
    T::Filter5x5Symmetric(rows, dst + done, count - done, k, shift);
  }

  void ApplyRgb2Yrgb(const u16* (&src)[3], u16* (&dst)[4], unsigned count) override {
    unsigned done = 0;
    if (Aligned(dst[0]) && Aligned(dst[1]) && Aligned(dst[2]) && Aligned(dst[3])) {
      done = pixkern::sse2::ApplyRgb2Yrgb(src, dst, count);
      for (auto& p : src) p += done;
      for (auto& p : dst) p += done;
    }
    T::ApplyRgb2Yrgb(src, dst, count - done);
  }

  void ApplyMrgb2Rgb(const u16* (&src)[4], u16* (&dst)[3], u16 max, unsigned count) override {
    unsigned done = 0;
    if (Aligned(dst[0]) && Aligned(dst[1]) && Aligned(dst[2])) {
      done = pixkern::sse2::ApplyMrgb2Rgb(src, dst, max, count);
      for (auto& p : src) p += done;
      for (auto& p : dst) p += done;
    }
    T::ApplyMrgb2Rgb(src, dst, max, count - done);
  }

  void SubSpread(u16* row, u16 low, u16 high, unsigned count) override {
    const unsigned done = pixkern::sse2::SubSpread(row, low, high, count);
    T::SubSpread(row + done, low, high, count - done);
  }

  void CvtByteToWord(const u8* src, u16* dst, unsigned count, unsigned bits) override {
    const unsigned done = pixkern::sse2::CvtByteToWord(src, dst, count, bits);
    T::CvtByteToWord(src + done, dst + done, count - done, bits);
  }

  void AddS(const u16* src, u16* dst, unsigned count) override {
    const unsigned done = pixkern::sse2::AddS(src, dst, count);
    T::AddS(src + done, dst + done, count - done);
  }

  void InterleaveTriples(const u16* b, const u16* g, const u16* r, u16* dst, unsigned pixels) override {
    Interleave<pixkern::sse2::InterleaveTriples>(b, g, r, dst, pixels);
  }

  void PackTriplesShifted(const u16* b, const u16* g, const u16* r, u8* dst, unsigned pixels,
                          unsigned shift) override {
    Pack<pixkern::sse2::PackTriplesShifted>(*this, b, g, r, dst, pixels, shift);
  }

 protected:
  using InterleaveBody = unsigned (*)(const u16*, const u16*, const u16*, u16*, unsigned);
  using PackBody = unsigned (*)(const u16*, const u16*, const u16*, u8*, unsigned, unsigned);

  template <InterleaveBody Body>
  void Interleave(const u16* b, const u16* g, const u16* r, u16* dst, unsigned pixels) {
    const unsigned done = Body(b, g, r, dst, pixels);
    T::InterleaveTriples(b + done, g + done, r + done, dst + 3 * done, pixels - done);
  }

  // The pixels after the vector blocks go as triples through this level's
  // PackShifted, whose 16-sample blocks fall where they would over the whole
  // row of triples (a block of 16 pixels is three of them).
  template <PackBody Body>
  static void Pack(CPixfiltImplBase& impl, const u16* b, const u16* g, const u16* r, u8* dst, unsigned pixels,
                   unsigned shift) {
    unsigned done = Body(b, g, r, dst, pixels, shift);
    u16 triples[3 * 16];
    while (done < pixels) {
      const unsigned n = std::min(pixels - done, 16u);
      impl.InterleaveTriples(b + done, g + done, r + done, triples, n);
      impl.PackShifted(triples, dst + 3 * done, 3 * n, shift);
      done += n;
    }
  }

 private:
  static bool Aligned(const void* p) { return (reinterpret_cast<std::uintptr_t>(p) & 15u) == 0; }
};

template <class T>
class CPixfiltImplSSE42 : public CPixfiltImplSSE2<T> {
 public:
  void Filter5x5Symmetric(const u16* (&rows)[5], i16* dst, unsigned count, const int (&k)[5][5],
                          int shift) override {
    const unsigned done = pixkern::sse42::Filter5x5Symmetric(rows, dst, count, k, shift);
    CPixfiltImplSSE2<T>::Filter5x5Symmetric(rows, dst + done, count - done, k, shift);
  }

  void InterleaveTriples(const u16* b, const u16* g, const u16* r, u16* dst, unsigned pixels) override {
    CPixfiltImplSSE2<T>::template Interleave<pixkern::sse42::InterleaveTriples>(b, g, r, dst, pixels);
  }

  void PackTriplesShifted(const u16* b, const u16* g, const u16* r, u8* dst, unsigned pixels,
                          unsigned shift) override {
    CPixfiltImplSSE2<T>::template Pack<pixkern::sse42::PackTriplesShifted>(*this, b, g, r, dst, pixels, shift);
  }
};

#pragma once
// The library-wide row implementation: one interface of 25 row operations,
// a plain variant and vector variants that take blocks of 8 or 16 samples and
// hand the rest of a row to the plain body. The objects hold no data.

#include <cstdint>

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using i16 = std::int16_t;

// m00 m01 m02 o0 m10 m11 m12 o1 m20 m21 m22 o2: channel j of (x0, x1, x2) is
// clamp(oj + ((mj0 x0 + mj1 x1 + mj2 x2) >> shift), 0, max).
struct tColorMatrix16 {
  std::int16_t m[12];
};

class CPixfiltImplBase {
 public:
  virtual ~CPixfiltImplBase() = default;

  virtual void DemosaicSharpenCorrect(const u16* a, const u16* b, const u16* c, const u16* d, const u16* p,
                                      const u16* e, u16* dst1, u16* dst2, u16* dst3, unsigned count, int gain,
                                      int shift, const tColorMatrix16& matrix, int matrixShift, u16 max) = 0;
  virtual void DemosaicSharpen(const u16* a, const u16* b, const u16* c, const u16* d, const u16* p, const u16* e,
                               u16* dst1, u16* dst2, u16* dst3, unsigned count, int gain, int shift, u16 max) = 0;
  virtual void CorrectPlanes(const u16* (&src)[3], u16* (&dst)[3], unsigned count, u16 max,
                             const tColorMatrix16& matrix, int matrixShift) = 0;
  virtual void CorrectInterleaved(u16* row, unsigned pixels, u16 max, const tColorMatrix16& matrix,
                                  int matrixShift) = 0;
  virtual bool PackShifted(const u16* src, u8* dst, unsigned count, unsigned shift) = 0;
  virtual bool ShiftRight(const u16* src, u16* dst, unsigned count, unsigned shift) = 0;
  virtual bool ShiftLeft(const u16* src, u16* dst, unsigned count, unsigned shift) = 0;
  virtual bool SeparatePairs(const u16* src, u16* dst1, u16* dst2, unsigned pairs) = 0;
  virtual void InterpolateQuad(const u16* a, const u16* b, const u16* c, u16* out1, u16* out2, unsigned count) = 0;
  virtual void InterpolateSharp9331(const u16* a, const u16* b, const u16* c, u16* out1, u16* out2, unsigned count,
                                    int gain, int shift, u16 max) = 0;
  virtual void InterpolateSharpPairs(const u16* p, const u16* q, const u16* r, const u16* s, const u16* t, u16* out1,
                                     u16* out2, unsigned count, int gain, int shift, u16 max) = 0;
  virtual void Interpolate9331(const u16* a, const u16* b, const u16* c, u16* out1, u16* out2, unsigned count) = 0;
  virtual void InterpolatePairs(const u16* a, const u16* b, const u16* c, u16* out1, u16* out2, unsigned count) = 0;
  virtual void Filter5x5Symmetric(const u16* (&rows)[5], i16* dst, unsigned count, const int (&k)[5][5],
                                  int shift) = 0;
  virtual void ApplyRgb2Yrgb(const u16* (&src)[3], u16* (&dst)[4], unsigned count) = 0;
  virtual void ApplyMrgb2Rgb(const u16* (&src)[4], u16* (&dst)[3], u16 max, unsigned count) = 0;
  virtual void ApplyLut(const u16* src, u16* dst, unsigned count, const u16* table) = 0;
  virtual void ApplyLutInPlace(u16* row, unsigned count, const u16* table) = 0;
  virtual void ApplyLutTo8(const u16* src, u8* dst, unsigned count, const u8* table) = 0;
  virtual void SubSpread(u16* row, u16 low, u16 high, unsigned count) = 0;
  virtual void CvtByteToWord(const u8* src, u16* dst, unsigned count, unsigned bits) = 0;
  virtual void HBin(const u16* src, u16* dst, unsigned count, unsigned n) = 0;
  virtual void AddS(const u16* src, u16* dst, unsigned count) = 0;
  // B, G and R rows into B, G, R triples, and the same triples through
  // PackShifted in one pass (the vector forms saturate where PackShifted's do).
  virtual void InterleaveTriples(const u16* b, const u16* g, const u16* r, u16* dst, unsigned pixels) = 0;
  virtual void PackTriplesShifted(const u16* b, const u16* g, const u16* r, u8* dst, unsigned pixels,
                                  unsigned shift) = 0;
};

class CPixfiltImplCpp : public CPixfiltImplBase {
 public:
  void DemosaicSharpenCorrect(const u16* a, const u16* b, const u16* c, const u16* d, const u16* p, const u16* e,
                              u16* dst1, u16* dst2, u16* dst3, unsigned count, int gain, int shift,
                              const tColorMatrix16& matrix, int matrixShift, u16 max) override;
  void DemosaicSharpen(const u16* a, const u16* b, const u16* c, const u16* d, const u16* p, const u16* e,
                       u16* dst1, u16* dst2, u16* dst3, unsigned count, int gain, int shift, u16 max) override;
  void CorrectPlanes(const u16* (&src)[3], u16* (&dst)[3], unsigned count, u16 max, const tColorMatrix16& matrix,
                     int matrixShift) override;
  void CorrectInterleaved(u16* row, unsigned pixels, u16 max, const tColorMatrix16& matrix,
                          int matrixShift) override;
  bool PackShifted(const u16* src, u8* dst, unsigned count, unsigned shift) override;
  bool ShiftRight(const u16* src, u16* dst, unsigned count, unsigned shift) override;
  bool ShiftLeft(const u16* src, u16* dst, unsigned count, unsigned shift) override;
  bool SeparatePairs(const u16* src, u16* dst1, u16* dst2, unsigned pairs) override;
  void InterpolateQuad(const u16* a, const u16* b, const u16* c, u16* out1, u16* out2, unsigned count) override;
  void InterpolateSharp9331(const u16* a, const u16* b, const u16* c, u16* out1, u16* out2, unsigned count,
                            int gain, int shift, u16 max) override;
  void InterpolateSharpPairs(const u16* p, const u16* q, const u16* r, const u16* s, const u16* t, u16* out1,
                             u16* out2, unsigned count, int gain, int shift, u16 max) override;
  void Interpolate9331(const u16* a, const u16* b, const u16* c, u16* out1, u16* out2, unsigned count) override;
  void InterpolatePairs(const u16* a, const u16* b, const u16* c, u16* out1, u16* out2, unsigned count) override;
  void Filter5x5Symmetric(const u16* (&rows)[5], i16* dst, unsigned count, const int (&k)[5][5],
                          int shift) override;
  void ApplyRgb2Yrgb(const u16* (&src)[3], u16* (&dst)[4], unsigned count) override;
  void ApplyMrgb2Rgb(const u16* (&src)[4], u16* (&dst)[3], u16 max, unsigned count) override;
  void ApplyLut(const u16* src, u16* dst, unsigned count, const u16* table) override;
  void ApplyLutInPlace(u16* row, unsigned count, const u16* table) override;
  void ApplyLutTo8(const u16* src, u8* dst, unsigned count, const u8* table) override;
  void SubSpread(u16* row, u16 low, u16 high, unsigned count) override;
  void CvtByteToWord(const u8* src, u16* dst, unsigned count, unsigned bits) override;
  void HBin(const u16* src, u16* dst, unsigned count, unsigned n) override;
  void AddS(const u16* src, u16* dst, unsigned count) override;
  void InterleaveTriples(const u16* b, const u16* g, const u16* r, u16* dst, unsigned pixels) override;
  void PackTriplesShifted(const u16* b, const u16* g, const u16* r, u8* dst, unsigned pixels,
                          unsigned shift) override;
};

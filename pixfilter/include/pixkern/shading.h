#pragma once
// Integer shading correction of pixkern: the aligned 16-bit image buffer, the
// sub/mul images, the 32-bit gain images and the functions and objects that
// apply them in place.
//
// Shading images: a dark image and a 32-bit gain split into a gain-high and a
// gain-low image; G = high x 65536 + low with b fraction bits, so G = 2^b is
// unity. Image strides of the correction functions are in bytes.

#include <cstdint>
#include <functional>

#ifndef PIXKERN_API
#define PIXKERN_API __attribute__((visibility("default")))
#endif

// 16-bit elements in rows padded to a multiple of eight elements (16 bytes).
// Memory comes from the caller's allocation function when one is set and it
// gives some, else from the aligned allocator (16 bytes).
class PIXKERN_API CAligned16Bits {
 public:
  using AllocFunction = std::function<unsigned char*(unsigned int)>;
  using ReleaseFunction = std::function<void(unsigned char*)>;

  CAligned16Bits(unsigned int width = 0, unsigned int height = 0);
  CAligned16Bits(const CAligned16Bits& other);
  CAligned16Bits(CAligned16Bits&& other) noexcept;
  const CAligned16Bits& operator=(const CAligned16Bits& other);
  CAligned16Bits& operator=(CAligned16Bits&& other) noexcept;
  ~CAligned16Bits();

  // Defined in the library, so that callers binding them by name find them.
  unsigned short* Get() const;
  unsigned int GetRowSize() const;  // bytes
  unsigned int GetWidth() const;
  unsigned int GetHeight() const;

  // Same dimensions: whether memory is held, contents kept. Otherwise new
  // memory (contents undefined); false when none could be had, including a
  // size beyond 32 bits.
  bool Realloc(unsigned int width, unsigned int height);
  void SetCustomAllocation(AllocFunction allocate, ReleaseFunction release);

 private:
  void Allocate(unsigned long long size);
  void Deallocate();
  void SetRowSize();

  ReleaseFunction m_release;
  AllocFunction m_allocate;
  bool m_fromAllocFunction = false;
  unsigned short* m_data = nullptr;
  unsigned int m_width = 0;
  unsigned int m_height = 0;
  unsigned int m_rowSize = 0;
};

// ---- Sub/mul images: per pixel the pair (sub, mul), mul with `shift`
// fraction bits. Strides in samples of the row type; sub/mul strides count
// 16-bit values (two per pixel).
PIXKERN_API void _fltCreateSubMul(std::uint16_t* subMul, int width, int height, int frameStride, int subMulStride,
                                  std::uint16_t* dark, std::uint16_t* reference, const std::uint16_t* darkConst,
                                  const std::uint16_t* gain, int shift);
PIXKERN_API void fltCreateSubMul_sep(std::uint16_t* const subMul[4], int width, int height, int subMulStride,
                                     std::uint16_t* const dark[4], int darkStride,
                                     std::uint16_t* const reference[4], int referenceStride,
                                     const std::uint16_t* gain, int shift);
PIXKERN_API void fltApplyShadingRGGB_mosaic_unp16(std::uint16_t* image, std::uint16_t* subMul, int width, int rows,
                                                  int imageStride, int subMulStride, int shift, std::uint16_t max);
PIXKERN_API void fltApplyShadingRGGB_mosaic_unp8(std::uint8_t* image, std::uint16_t* subMul, int width, int rows,
                                                 int imageStride, int subMulStride, int shift, std::uint8_t max);

// ---- Shading images from a dark and a reference frame (either may be null).
// Mosaic: four dark and target levels by 2x2 cell (2 x row parity + column
// parity). Colour: three dark levels, 3 x width targets.
PIXKERN_API bool fltComputeShadingImages32VBits(unsigned char* dark, unsigned char* reference, unsigned int width,
                                                unsigned int height, unsigned int stride, unsigned int shift,
                                                const unsigned char* const darkLevels,
                                                const unsigned char* const targetLevels, CAligned16Bits& gainHigh,
                                                CAligned16Bits& gainLow, CAligned16Bits& darkImage);
PIXKERN_API bool fltComputeShadingImages32VBits(unsigned short* dark, unsigned short* reference, unsigned int width,
                                                unsigned int height, unsigned int stride, unsigned int shift,
                                                const unsigned short* const darkLevels,
                                                const unsigned short* const targetLevels, CAligned16Bits& gainHigh,
                                                CAligned16Bits& gainLow, CAligned16Bits& darkImage);
PIXKERN_API bool fltComputeShadingImagesRGB32VBits(unsigned short* dark, unsigned short* reference,
                                                   unsigned int width, unsigned int height, unsigned int stride,
                                                   unsigned int shift, const unsigned short* const darkLevels,
                                                   const unsigned short* const targetLevels,
                                                   CAligned16Bits& gainHigh, CAligned16Bits& gainLow,
                                                   CAligned16Bits& darkImage);

// ---- Correction of a region in place: (image, frame width, frame height,
// stride in bytes, x, y, width, height, b, images). The plain names choose the
// SSE2 form where the processor (and PIXKERN_SIMD) allows, else the C form.
#define PIXKERN_SC_ARGS(T)                                                                                       \
  T *image, unsigned int frameWidth, unsigned int frameHeight, unsigned int stride, unsigned int x, unsigned int y, \
      unsigned int width, unsigned int height, unsigned int bits
#define PIXKERN_SC_DECLARE(name, T)                                                                     \
  PIXKERN_API bool name(PIXKERN_SC_ARGS(T), const CAligned16Bits& gainHigh, const CAligned16Bits& gainLow, \
                        const CAligned16Bits& dark)
#define PIXKERN_SCDARK_DECLARE(name, T) PIXKERN_API bool name(PIXKERN_SC_ARGS(T), const CAligned16Bits& dark)
PIXKERN_SC_DECLARE(fltComputeSC32Bits, unsigned char);
PIXKERN_SC_DECLARE(fltComputeSC32Bits, unsigned short);
PIXKERN_SC_DECLARE(fltComputeSC32BitsC, unsigned char);
PIXKERN_SC_DECLARE(fltComputeSC32BitsC, unsigned short);
PIXKERN_SC_DECLARE(fltComputeSC32BitsSSE2, unsigned char);
PIXKERN_SC_DECLARE(fltComputeSC32BitsSSE2, unsigned short);
PIXKERN_SCDARK_DECLARE(fltComputeSCDark32Bits, unsigned char);
PIXKERN_SCDARK_DECLARE(fltComputeSCDark32Bits, unsigned short);
PIXKERN_SCDARK_DECLARE(fltComputeSCDark32BitsC, unsigned char);
PIXKERN_SCDARK_DECLARE(fltComputeSCDark32BitsC, unsigned short);
PIXKERN_SCDARK_DECLARE(fltComputeSCDark32BitsSSE2, unsigned char);
PIXKERN_SCDARK_DECLARE(fltComputeSCDark32BitsSSE2, unsigned short);

// Interleaved colour images, n samples per pixel, shading images of one
// element per pixel (or one per sample: then the functions above serve).
#define PIXKERN_SCI_DECLARE(name, T)                                                                       \
  PIXKERN_API bool name(PIXKERN_SC_ARGS(T), unsigned int samplesPerPixel, const CAligned16Bits& gainHigh, \
                        const CAligned16Bits& gainLow, const CAligned16Bits& dark)
#define PIXKERN_SCIDARK_DECLARE(name, T) \
  PIXKERN_API bool name(PIXKERN_SC_ARGS(T), unsigned int samplesPerPixel, const CAligned16Bits& dark)
PIXKERN_SCI_DECLARE(fltComputeSC32BitsInterp, unsigned char);
PIXKERN_SCI_DECLARE(fltComputeSC32BitsInterp, unsigned short);
PIXKERN_SCI_DECLARE(fltComputeSC32BitsInterpC, unsigned char);
PIXKERN_SCI_DECLARE(fltComputeSC32BitsInterpC, unsigned short);
PIXKERN_SCI_DECLARE(fltComputeSC32BitsInterpSSE, unsigned char);
PIXKERN_SCI_DECLARE(fltComputeSC32BitsInterpSSE, unsigned short);
PIXKERN_SCI_DECLARE(fltComputeSC32BitsInterpSSE_Intern, unsigned char);
PIXKERN_SCI_DECLARE(fltComputeSC32BitsInterpSSE_Intern, unsigned short);
PIXKERN_SCIDARK_DECLARE(fltComputeSCDark32BitsInterp, unsigned char);
PIXKERN_SCIDARK_DECLARE(fltComputeSCDark32BitsInterp, unsigned short);
PIXKERN_SCIDARK_DECLARE(fltComputeSCDark32BitsInterpC, unsigned char);
PIXKERN_SCIDARK_DECLARE(fltComputeSCDark32BitsInterpC, unsigned short);
PIXKERN_SCIDARK_DECLARE(fltComputeSCDark32BitsInterpSSE, unsigned char);
PIXKERN_SCIDARK_DECLARE(fltComputeSCDark32BitsInterpSSE, unsigned short);

// The vector dark-only body of one depth (8-bit: 9..15, 16-bit: 9..16); A and
// B do not change the result. Three samples per pixel; the calling thread's
// scratch rows must hold 3 x width values (ReserveShadingImageBuffers).
template <int Depth, int A, int B, class T>
PIXKERN_API bool fltComputeSCDark32BitsInterpSSE_InternEx(T* image, unsigned int frameWidth, unsigned int frameHeight,
                                                          unsigned int stride, unsigned int x, unsigned int y,
                                                          unsigned int width, unsigned int height,
                                                          unsigned int samplesPerPixel, const CAligned16Bits& dark);

// The scratch rows of the interleaved vector bodies: one set per thread.
PIXKERN_API bool InitShadingImageBuffers();
PIXKERN_API bool FreeShadingImageBuffers();
PIXKERN_API bool ReserveShadingImageBuffers(unsigned int frameWidth, unsigned int samplesPerPixel);

// Dark and gain on 16-bit data, rows cut into one band per worker, each row by
// the best kernel module's row kernel. Note the image order.
PIXKERN_API void SCMT32Bits(unsigned short* image, unsigned int x, unsigned int y, unsigned int width,
                            unsigned int height, unsigned int stride, unsigned int bits, const CAligned16Bits& dark,
                            const CAligned16Bits& gainLow, const CAligned16Bits& gainHigh);

// ---- Shading correction objects, deleted through the virtual destructor.
// Prepare(dark, reference, width, height, bits, bytes per sample, stride,
// dark levels[4], target levels[4], shift); Apply(image, x, y, width, height,
// stride in bytes) is false for a region outside the prepared frame.
class PIXKERN_API IShadingCorrection16 {
 public:
  virtual ~IShadingCorrection16() = default;
  virtual void Prepare(unsigned short* dark, unsigned short* reference, unsigned int width, unsigned int height,
                       unsigned int bits, unsigned int bytesPerSample, unsigned int stride,
                       unsigned short* darkLevels, unsigned short* targetLevels, unsigned int shift) = 0;
  virtual bool Apply(unsigned short* image, unsigned int x, unsigned int y, unsigned int width,
                     unsigned int height, unsigned int stride) = 0;
};

class PIXKERN_API IShadingCorrection8 {
 public:
  virtual ~IShadingCorrection8() = default;
  virtual void Prepare(unsigned short* dark, unsigned short* reference, unsigned int width, unsigned int height,
                       unsigned int bits, unsigned int bytesPerSample, unsigned int stride,
                       unsigned short* darkLevels, unsigned short* targetLevels, unsigned int shift) = 0;
  virtual bool Apply(unsigned char* image, unsigned int x, unsigned int y, unsigned int width, unsigned int height,
                     unsigned int stride) = 0;
};

enum enShadingCorrectionType16 { eSubMul16 = 0, e32Bits16 = 1, e32BitsMT16 = 2 };
enum enShadingCorrectionType8 { eSubMul8 = 0 };

// Owning raw pointers (the callers delete them); null for another type.
PIXKERN_API IShadingCorrection16* CreateShadingCorrection16Impl(enShadingCorrectionType16 type,
                                                                CAligned16Bits::AllocFunction allocate,
                                                                CAligned16Bits::ReleaseFunction release);
PIXKERN_API IShadingCorrection8* CreateShadingCorrection8Impl(enShadingCorrectionType8 type);

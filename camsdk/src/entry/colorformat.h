#pragma once
// CColorFormat: 8-bit image conversion between 32-bit blue-green-red pixels
// (B, G, R, fourth byte) and YUV 4:2:2 (Y0, U, Y1, V per pixel pair), with
// fixed-point tables built once. The tables take about 263 KB: make one
// object on the heap and keep it.
//
// Rows follow each other without padding. A call with a null buffer, a
// non-positive size or an odd row length (the in-place decoder: a pixel count
// that is no multiple of 4) converts nothing.

#include <cstdint>

class CColorFormat {
 public:
  CColorFormat();
  virtual ~CColorFormat();

  // Unsigned YUV (128 = no colour); luminance the plain mean of B, G, R.
  // Mean: chroma from the pair's mean; Simple: chroma from the left pixel.
  void RGB32ToYUV422Mean(const unsigned char* rgb32, int32_t width, int32_t height, unsigned char* yuv) const;
  void RGB32ToYUV422Simple(const unsigned char* rgb32, int32_t width, int32_t height, unsigned char* yuv) const;
  // Signed YUV (two's complement chroma, 0 = no colour), BT.601 weights in fixed point.
  void RGB32ToYUV422Signed(const unsigned char* rgb32, int32_t width, int32_t height, unsigned char* yuv) const;

  // Decoders of unsigned YUV; the fourth byte of each output pixel is left alone.
  void YUV422ToRGB32(const unsigned char* yuv, int32_t width, int32_t height, unsigned char* rgb32) const;
  void YUV422ToRGB32Float(const unsigned char* yuv, int32_t width, int32_t height, unsigned char* rgb32) const;

  // Signed YUV in the first half of the buffer to 32-bit pixels over the whole
  // buffer (4 bytes per pixel), by table look-up only.
  void YUV422SignedToRGB32InPlace(unsigned char* buffer, int32_t width, int32_t height) const;

 private:
  static constexpr int kSaturationLow = -227;
  static constexpr int kSaturationHigh = 480;

  unsigned char saturation_[kSaturationHigh - kSaturationLow + 1];
  int32_t red_[256];
  int32_t blue_[256];
  int32_t green_[65536];

  unsigned char Saturate(int value) const { return saturation_[value - kSaturationLow]; }
};

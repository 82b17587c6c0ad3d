#pragma once
// The colour and gray transforms and their parameter records. The records
// cross the library boundary: their field order and widths are fixed.
#include <cstddef>
#include <cstdint>

#include "pixkern/raw_data.h"

struct tColorCorrection {
  double gains[3];      // R, G, B, after the offset
  double offsets[3];    // R, G, B, output-depth units
  double matrix[3][4];  // rows R, G, B; columns R, G, B, constant
  void* cmsTransform;   // from CreateColorTransform, or null
  double gamma;         // 1 / 2.2 for a display gamma of 2.2
  std::int32_t matrixMode;  // 0 none, 1 before colour management, 2 after
  double contrast;
  double pivot;       // fraction of full scale
  double brightness;  // output-depth units
};
static_assert(offsetof(tColorCorrection, matrix) == 48 && offsetof(tColorCorrection, cmsTransform) == 144 &&
              offsetof(tColorCorrection, gamma) == 152 && offsetof(tColorCorrection, matrixMode) == 160 &&
              offsetof(tColorCorrection, contrast) == 168 && offsetof(tColorCorrection, brightness) == 184 &&
              sizeof(tColorCorrection) == 192);

// The record at its defaults: the identity.
inline tColorCorrection DefaultColorCorrection() {
  return {{1, 1, 1}, {0, 0, 0}, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, nullptr, 1.0, 0, 1.0, 0.5, 0.0};
}

struct tShadingRGGB {
  std::uint16_t* planes[4];  // R, G1, G2, B: (subtract, multiply) pairs; null: uncorrected
  std::int32_t stride;       // 16-bit elements per row (two per pixel)
  std::int32_t shift;        // fraction bits of the multiplies
  std::uint16_t offsets[4];
  std::uint16_t gains[4];
};
static_assert(offsetof(tShadingRGGB, stride) == 32 && offsetof(tShadingRGGB, offsets) == 40 &&
              offsetof(tShadingRGGB, gains) == 48 && sizeof(tShadingRGGB) == 56);

class PIXKERN_API IFltColorTransform {
 public:
  virtual void Release() = 0;
  virtual void Reset() = 0;
  virtual bool SetMosaicSource(IFltRawDataSource* source, int bits) = 0;
  virtual bool SetRawOutput(IFltRawDataOutput* output, int bits) = 0;
  virtual bool SetOutputBuffer(void* buffer, int width, int height, int stride, int bits, bool oddRow,
                               bool oddColumn) = 0;
  virtual bool SetOutputBufferDirect(void* buffer, int width, int height, int stride, int bits, bool oddRow,
                                     bool oddColumn) = 0;
  virtual bool Transform() = 0;
  virtual void SetBinning(int horizontal, int vertical) = 0;
  virtual void GetBinning(int* horizontal, int* vertical) = 0;
  virtual void SetShading(const tShadingRGGB* shading) = 0;
  virtual void GetShading(tShadingRGGB* shading) = 0;
  virtual void SetSharpness(int percent) = 0;
  virtual int GetSharpness() = 0;
  virtual void SetGains(const double gains[3]) = 0;
  virtual void GetGains(double gains[3]) = 0;
  virtual void SetOffsets(const double offsets[3]) = 0;
  virtual void GetOffsets(double offsets[3]) = 0;
  virtual void SetColorMatrix(const double matrix[3][4], int matrixMode) = 0;
  virtual void GetColorMatrix(double matrix[3][4], int* matrixMode) = 0;
  virtual void SetGamma(double gamma) = 0;
  virtual double GetGamma() = 0;
  virtual void SetContrast(double contrast) = 0;
  virtual double GetContrast() = 0;
  virtual void SetContrastPivot(double pivot) = 0;
  virtual double GetContrastPivot() = 0;
  virtual void SetBrightness(double brightness) = 0;
  virtual double GetBrightness() = 0;
  virtual void SetCmsTransform(void* handle, bool onMosaic) = 0;
  virtual void* GetCmsTransform() = 0;
  virtual bool SetColorCorrection(const tColorCorrection* record) = 0;
  virtual void GetColorCorrection(tColorCorrection* record) = 0;
  virtual void SetCmsOnMosaic(bool onMosaic) = 0;
  virtual bool GetCmsOnMosaic() = 0;
  virtual bool Run(int mode) = 0;
  virtual void SetThreading(bool allowed) = 0;
  virtual bool GetThreading() = 0;
  virtual ~IFltColorTransform() = default;

 protected:
  IFltColorTransform() = default;
};

enum EGrayTransformType : std::int32_t { GrayTransformPlain = 0, GrayTransformBinned = 1 };

class PIXKERN_API IFltGrayTransform {
 public:
  virtual void Release() = 0;
  virtual void Reset() = 0;
  virtual bool SetSource(const std::uint16_t* data, int width, int height, int stride, int bits) = 0;
  virtual bool SetDestination(void* data, int width, int height, int stride, int bits) = 0;
  virtual bool Run() = 0;
  virtual void SetBinning(int horizontal, int vertical) = 0;
  virtual void GetBinning(int* horizontal, int* vertical) = 0;
  virtual void SetSharpness(int percent) = 0;
  virtual int GetSharpness() = 0;
  virtual void SetGain(double gain) = 0;
  virtual double GetGain() = 0;
  virtual void SetOffset(double offset) = 0;
  virtual double GetOffset() = 0;
  virtual void SetGamma(double gamma) = 0;
  virtual double GetGamma() = 0;
  virtual void SetContrast(double contrast) = 0;
  virtual double GetContrast() = 0;
  virtual void SetContrastPivot(double pivot) = 0;
  virtual double GetContrastPivot() = 0;
  virtual void SetBrightness(double brightness) = 0;
  virtual double GetBrightness() = 0;
  // brightness, contrast, pivot, gamma
  virtual void SetToneCurve(const double tone[4]) = 0;
  virtual void GetToneCurve(double tone[4]) = 0;
  virtual ~IFltGrayTransform() = default;

 protected:
  IFltGrayTransform() = default;
};

PIXKERN_API IFltColorTransform* CreatePixfiltColorTransform();
// Always the classic transform, whatever the settings say.
PIXKERN_API IFltColorTransform* CreatePixfiltColorTransformClassic();
PIXKERN_API IFltGrayTransform* CreatePixfiltGrayTransform(EGrayTransformType type);
// The pipelined colour transform (tiled filter graph over a source from
// fltCreateMosaicRawDataSourceModern); null when memory runs out. The plain
// form takes threads and tile sizes from "ModernThreadCount" (4),
// "ModernTileWidth" and "ModernTileHeight" (256).
PIXKERN_API IFltColorTransform* CreatePixfiltColorTransformModern();
PIXKERN_API IFltColorTransform* CreatePixfiltColorTransformModernEx(int threads, int tileWidth, int tileHeight);
// The pipelined gray transform (tiled, resampling and sharpening); null when
// memory runs out.
PIXKERN_API IFltGrayTransform* CreatePixfiltGrayTransformModern();

// Raw colour conversions over a source through the library's shared colour
// transform (made on first use, released by the last fltUninitialize); false
// when it cannot be made or the run fails. Calls from several threads take
// turns.
PIXKERN_API bool fltRGGB2RGGB_cms_unp16(IFltRawDataSource* source, std::uint16_t* R, std::uint16_t* G1,
                                        std::uint16_t* G2, std::uint16_t* B, int stride, int planeWidth,
                                        int planeHeight, int binning, tShadingRGGB& shading,
                                        tColorCorrection& colour, bool sixteenBits);
PIXKERN_API bool fltRGGB2BGR_cms_unp16(IFltRawDataSource* source, int width, int height, std::uint8_t* dst,
                                       int dstStride, int sharpness, tColorCorrection& colour, bool cmsOnMosaic,
                                       bool sixteenBits, bool ignored);
PIXKERN_API bool fltRGGB2BGR12_cms_unp16(IFltRawDataSource* source, int width, int height, std::uint16_t* dst,
                                         int dstStride, int sharpness, tColorCorrection& colour, bool cmsOnMosaic,
                                         bool sixteenBits, bool ignored);
PIXKERN_API bool fltRGGB2RGGB_sep_cms_unp16(std::uint16_t* R, std::uint16_t* G1, std::uint16_t* G2, std::uint16_t* B,
                                            int srcStride, std::uint16_t* dstR, std::uint16_t* dstG1,
                                            std::uint16_t* dstG2, std::uint16_t* dstB, int dstStride, int planeWidth,
                                            int planeHeight, int binning, tShadingRGGB& shading,
                                            tColorCorrection& colour, bool sixteenBits);
PIXKERN_API bool fltRGGB2BGR_sep_cms_unp16(std::uint16_t* R, std::uint16_t* G1, std::uint16_t* G2, std::uint16_t* B,
                                           int width, int height, int srcStride, std::uint8_t* dst, int dstStride,
                                           int sharpness, tColorCorrection& colour, bool cmsOnMosaic,
                                           bool sixteenBits, bool ignored);
PIXKERN_API bool fltRGGB2BGR12_sep_cms_unp16(std::uint16_t* R, std::uint16_t* G1, std::uint16_t* G2,
                                             std::uint16_t* B, int width, int height, int srcStride,
                                             std::uint16_t* dst, int dstStride, int sharpness,
                                             tColorCorrection& colour, bool cmsOnMosaic, bool sixteenBits,
                                             bool ignored);

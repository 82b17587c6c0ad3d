#pragma once
// Floating-point shading correction of 32-bit raw images into 16-bit images.
// Strides count elements. The correction images (dark, gain) are float images
// of the whole sensor, addressed from a region offset (x, y). The first call
// that needs the library's tuning context makes it (fltInitializeFloat makes
// it up front); making it measures the machine and takes noticeable time.

#ifndef PIXKERN_API
#define PIXKERN_API __attribute__((visibility("default")))
#endif

// A float image whose rows start on 32 bytes: *stride = width rounded up to
// 8 floats. Null for a null stride pointer, a size below 1 or beyond the int
// range, or no memory.
PIXKERN_API float* AllocBufferFloat32f(int width, int height, int* stride, int unused);
PIXKERN_API void FreeBufferFloat32f(float* buffer);

// dark image = k x dark frame; gain image = P / max(1, min(bright, B) - k x dark image)
// with P the level above which p percent of the bright frame lies (B bins).
// No dark frame: nothing written; no bright frame: the dark image only.
// Always true.
PIXKERN_API bool ComputeSubMul32f(unsigned int* bright, int width, int height, int rawStride, unsigned int* darkFrame,
                                  float* gainImage, int floatStride, float* darkImage, float k, int bins,
                                  float percentile);

// min((gain x gainFactor) x max(raw - dark x darkFactor, 0), maximum); without
// a gain image min(max(raw - dark x darkFactor, 0), maximum). False, nothing
// written, without a dark image.
PIXKERN_API bool ApplyFloatingPointShadingCorrection(unsigned int* raw, int width, int height, int rawStride,
                                                     float* dark, int x, int y, int floatStride, float* gain,
                                                     unsigned short* output, int outputStride, float darkFactor,
                                                     float gainFactor, float maximum);
// The same with offset + darkFactor x dark subtracted.
PIXKERN_API bool ApplyFloatingPointShadingCorrectionWithOffsetCorrection(
    unsigned int* raw, int width, int height, int rawStride, float* dark, int x, int y, int floatStride, float* gain,
    unsigned short* output, int outputStride, float offset, float darkFactor, float gainFactor, float maximum);
// min(maximum, max(raw - black, 0) x gain). Always true.
PIXKERN_API bool ApplyFloatingPointStandardProcessingHV640(unsigned int* raw, int width, int height, int rawStride,
                                                           float black, float gain, float maximum,
                                                           unsigned short* output, int outputStride);
PIXKERN_API bool ComputeFastMeanValueForIntImg(unsigned int* raw, int width, int height, int stride, float& mean);

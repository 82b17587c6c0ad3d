#pragma once
// The EM sharpness filter: an unsharp mask for 16-bit single-channel images,
// built from chains of region filters (fast ones first where the processor
// and the buffers allow, portable ones after).
#include <cstdint>

#include "pixkern/pixkern.h"

class PIXKERN_API IEMSharpnessFilter {
 public:
  struct stParams {
    std::int32_t mode;       // 0 off, 1 box blur, anything else Gaussian blur
    double amount;           // per cent of the difference to the blur added
    std::int32_t radius;     // blur window 2r + 1; also the mirrored border's width
    std::int32_t threshold;  // differences up to this stay as they are
  };

  virtual ~IEMSharpnessFilter();
  // Sharpens the width x height image in place; x and y only enlarge the
  // working images. Samples end at most at `maximum`. A radius below 0, above
  // 90 or not below both width and height changes nothing.
  virtual void Sharpen(std::uint16_t* image, std::int32_t x, std::int32_t y, std::int32_t width,
                       std::int32_t height, std::uint32_t stride, const stParams& params,
                       std::uint16_t maximum) = 0;
  // Writes the blur of the source into the target (rows y.., columns x..).
  virtual void Blur(std::uint16_t* source, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                    std::uint32_t stride, const stParams& params, std::uint16_t* target,
                    std::int32_t targetStride) = 0;
};

// The SSE2-preferring object and the portable one; null without memory.
PIXKERN_API IEMSharpnessFilter* CreateEMSharpnessFilter();
PIXKERN_API IEMSharpnessFilter* CreateEMSharpnessFilterC();

// The source into the target with a mirrored border of (targetWidth - width) / 2
// samples on every side. False, nothing written, when the target cannot hold
// (width + 2r) x (height + 2r) samples or the border is not below width and height.
PIXKERN_API bool SharpnessReplicateBorder(std::uint16_t* source, std::int32_t width, std::int32_t height,
                                          std::int32_t sourceStride, std::uint16_t* target,
                                          std::int32_t targetWidth, std::int32_t targetHeight,
                                          std::int32_t targetStride);

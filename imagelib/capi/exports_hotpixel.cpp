// pxcore_AdaptiveHotpixelCorrector_*: hot-pixel detection and correction.
#include "buffer/vector_buffer.h"
#include "capi/frame.h"
#include "capi/instance_manager.h"
#include "capi/modules.h"
#include "core/image.h"
#include "pxcore/pxcore.h"

using namespace pxcore::internal;

namespace {
InstanceManager& Registry() { return InstanceManager::Instance(); }

// Checks H, I, F0 and FP; 0 when the call may go on.
int32_t CorrectorChecks(const std::shared_ptr<img::processing::AdaptiveHotpixelCorrection>& corrector,
                        const std::shared_ptr<img::buffer::IfcImageBuffer>& buffer) {
  if (!corrector) return InvalidHandle("adaptiveHotpixelCorrectorHandle");
  if (!buffer) return InvalidHandle("imageHandle");
  if (buffer->PixelFormat() == 0)
    return StoreLastError(7, "AdaptiveHotpixelCorrector does not support the invalid pixel format!");
  return RefusePackedFormat(buffer->PixelFormat(), "AdaptiveHotpixelCorrector");
}

template <class Use>
int32_t WithCorrector(pxcore_ADAPTIVE_HOTPIXEL_CORRECTOR_HANDLE h, Use use) {
  return GuardedCall([&]() -> int32_t {
    auto corrector = Registry().GetAdaptiveHotpixelCorrector(h);
    if (!corrector) return InvalidHandle("adaptiveHotpixelCorrectorHandle");
    auto lock = corrector->Lock();
    return use(*corrector);
  });
}

// Copy and repair into the new owned output buffer, registered on success only.
int32_t CorrectInto(img::processing::AdaptiveHotpixelCorrection& corrector, img::buffer::IfcImageBuffer& input,
                    const std::shared_ptr<img::buffer::IfcImageBuffer>& output,
                    pxcore_IMAGE_HANDLE* outputImageHandle) {
  auto in = input.CreateImage();
  auto out = output->CreateImage();
  corrector.Process(*in, *out);
  *outputImageHandle = Registry().AddImageBuffer(output);
  return 0;
}
}  // namespace

pxcore_RETURN_CODE pxcore_AdaptiveHotpixelCorrector_Construct(
    pxcore_ADAPTIVE_HOTPIXEL_CORRECTOR_HANDLE* adaptiveHotpixelCorrectorHandle) {
  return GuardedCall([&]() -> int32_t {
    if (!adaptiveHotpixelCorrectorHandle) return NullPointer("adaptiveHotpixelCorrectorHandle");
    auto corrector = std::make_shared<img::processing::AdaptiveHotpixelCorrection>();
    *adaptiveHotpixelCorrectorHandle = Registry().AddAdaptiveHotpixelCorrector(corrector);
    return 0;
  });
}

pxcore_RETURN_CODE pxcore_AdaptiveHotpixelCorrector_Correct(
    pxcore_ADAPTIVE_HOTPIXEL_CORRECTOR_HANDLE h, pxcore_IMAGE_HANDLE imageHandle,
    const pxcore_HOTPIXEL* detectedHotpixels, uint64_t detectedHotpixelsSize,
    pxcore_IMAGE_HANDLE* outputImageHandle) {
  return GuardedCall([&]() -> int32_t {
    if (detectedHotpixelsSize == 0) return 0;  // nothing to repair, nothing looked at
    auto corrector = Registry().GetAdaptiveHotpixelCorrector(h);
    auto buffer = corrector ? Registry().GetImageBuffer(imageHandle) : nullptr;
    if (int32_t code = CorrectorChecks(corrector, buffer)) return code;
    if (!detectedHotpixels) return NullPointer("detectedHotpixels");
    if (!outputImageHandle) return NullPointer("outputImageHandle");
    auto output = img::buffer::VectorImageBuffer::AllocBuffer(buffer->PixelFormat(), buffer->Size());
    auto lock = corrector->Lock();
    auto& list = corrector->Parameters().hits;
    list.assign(detectedHotpixelsSize, {});
    for (uint64_t i = 0; i < detectedHotpixelsSize; ++i)
      list[i] = {detectedHotpixels[i].x, detectedHotpixels[i].y};
    corrector->Parameters().detectOnly = false;
    corrector->Parameters().forceRedetect = false;
    return CorrectInto(*corrector, *buffer, output, outputImageHandle);
  });
}

pxcore_RETURN_CODE pxcore_AdaptiveHotpixelCorrector_CorrectAdaptive(
    pxcore_ADAPTIVE_HOTPIXEL_CORRECTOR_HANDLE h, pxcore_IMAGE_HANDLE imageHandle,
    pxcore_IMAGE_HANDLE* outputImageHandle) {
  return GuardedCall([&]() -> int32_t {
    auto corrector = Registry().GetAdaptiveHotpixelCorrector(h);
    auto buffer = corrector ? Registry().GetImageBuffer(imageHandle) : nullptr;
    if (int32_t code = CorrectorChecks(corrector, buffer)) return code;
    if (!outputImageHandle) return NullPointer("outputImageHandle");
    // The output buffer first: when it cannot be made, the flags stay as they were.
    auto output = img::buffer::VectorImageBuffer::AllocBuffer(buffer->PixelFormat(), buffer->Size());
    auto lock = corrector->Lock();
    corrector->Parameters().detectOnly = false;
    corrector->Parameters().forceRedetect = true;
    return CorrectInto(*corrector, *buffer, output, outputImageHandle);
  });
}

pxcore_RETURN_CODE pxcore_AdaptiveHotpixelCorrector_Detect(pxcore_ADAPTIVE_HOTPIXEL_CORRECTOR_HANDLE h,
                                                           pxcore_IMAGE_HANDLE imageHandle) {
  return GuardedCall([&]() -> int32_t {
    auto corrector = Registry().GetAdaptiveHotpixelCorrector(h);
    auto buffer = corrector ? Registry().GetImageBuffer(imageHandle) : nullptr;
    if (int32_t code = CorrectorChecks(corrector, buffer)) return code;
    auto lock = corrector->Lock();
    corrector->Parameters().detectOnly = true;
    auto in = buffer->CreateImage();
    auto out = buffer->CreateImage();
    corrector->Process(*in, *out);
    return 0;
  });
}

pxcore_RETURN_CODE pxcore_AdaptiveHotpixelCorrector_Destruct(pxcore_ADAPTIVE_HOTPIXEL_CORRECTOR_HANDLE h) {
  return WithCorrector(h, [&](img::processing::AdaptiveHotpixelCorrection&) {
    Registry().RemoveAdaptiveHotpixelCorrector(h);
    return 0;
  });
}

pxcore_RETURN_CODE pxcore_AdaptiveHotpixelCorrector_GetHotpixels(
    pxcore_ADAPTIVE_HOTPIXEL_CORRECTOR_HANDLE h, pxcore_HOTPIXEL* hotpixels,
    uint64_t* detectedHotpixelsSize) {
  return WithCorrector(h, [&](img::processing::AdaptiveHotpixelCorrection& c) -> int32_t {
    if (!detectedHotpixelsSize) return NullPointer("detectedHotpixelsSize");
    const auto& list = c.Parameters().hits;
    if (!hotpixels) {
      *detectedHotpixelsSize = list.size();
      return 0;
    }
    if (*detectedHotpixelsSize < list.size()) return StoreLastError(4, "*hotpixels is too small!");
    for (std::size_t i = 0; i < list.size(); ++i) hotpixels[i] = {list[i].x, list[i].y};
    *detectedHotpixelsSize = list.size();
    return 0;
  });
}

pxcore_RETURN_CODE pxcore_AdaptiveHotpixelCorrector_GetGainFactorPercent(
    pxcore_ADAPTIVE_HOTPIXEL_CORRECTOR_HANDLE h, int32_t* params) {
  return WithCorrector(h, [&](img::processing::AdaptiveHotpixelCorrection& c) -> int32_t {
    if (!params) return StoreLastError(5, "*params is invalid!");
    *params = c.Parameters().gainFactorPercent;
    return 0;
  });
}

pxcore_RETURN_CODE pxcore_AdaptiveHotpixelCorrector_GetSensitivity(
    pxcore_ADAPTIVE_HOTPIXEL_CORRECTOR_HANDLE h, int32_t* sensitivityLevel) {
  return WithCorrector(h, [&](img::processing::AdaptiveHotpixelCorrection& c) -> int32_t {
    if (!sensitivityLevel) return StoreLastError(5, "*sensitivityLevel is invalid!");
    *sensitivityLevel = c.Parameters().sensitivity;
    return 0;
  });
}

pxcore_RETURN_CODE pxcore_AdaptiveHotpixelCorrector_SetGainFactorPercent(
    pxcore_ADAPTIVE_HOTPIXEL_CORRECTOR_HANDLE h, int32_t gainFactorPercent) {
  return WithCorrector(h, [&](img::processing::AdaptiveHotpixelCorrection& c) {
    c.Parameters().gainFactorPercent = gainFactorPercent;
    return 0;
  });
}

pxcore_RETURN_CODE pxcore_AdaptiveHotpixelCorrector_SetSensitivity(
    pxcore_ADAPTIVE_HOTPIXEL_CORRECTOR_HANDLE h, int32_t sensitivityLevel) {
  return WithCorrector(h, [&](img::processing::AdaptiveHotpixelCorrection& c) {
    c.SetSensitivity(sensitivityLevel);
    return 0;
  });
}

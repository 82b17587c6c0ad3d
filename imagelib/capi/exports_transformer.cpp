// pxcore_ImageTransformer_*: mirrors and rotations into new images or in place.
#include "buffer/buffer_pool.h"
#include "capi/frame.h"
#include "capi/instance_manager.h"
#include "capi/modules.h"
#include "core/image.h"
#include "pxcore/pxcore.h"

using namespace pxcore::internal;

namespace {
InstanceManager& Registry() { return InstanceManager::Instance(); }

// Steps 1 to 3 (and 4 for the copying forms); 0 when the call may go on.
int32_t TransformChecks(const std::shared_ptr<img::processing::ImageTransformer>& transformer,
                        const std::shared_ptr<img::buffer::IfcImageBuffer>& buffer, bool copying,
                        const pxcore_IMAGE_HANDLE* outputImageHandle) {
  if (!transformer) return InvalidHandle("imageTransformerHandle");
  if (!buffer) return InvalidHandle("imageHandle");
  if (int32_t code = RefusePackedFormat(buffer->PixelFormat(), "ImageTransformer")) return code;
  if (copying && !outputImageHandle) return NullPointer("outputImageHandle");
  return 0;
}

template <class Work>
int32_t Copying(uint64_t handle, pxcore_IMAGE_HANDLE imageHandle,
                pxcore_IMAGE_HANDLE* outputImageHandle, Work work) {
  return GuardedCall([&]() -> int32_t {
    auto transformer = Registry().GetImageTransformer(handle);
    auto buffer = transformer ? Registry().GetImageBuffer(imageHandle) : nullptr;
    if (int32_t code = TransformChecks(transformer, buffer, true, outputImageHandle)) return code;
    auto input = buffer->CreateImage();
    std::shared_ptr<img::IfcImage> result = work(*transformer, *input);
    *outputImageHandle = Registry().AddImageBuffer(result->Buffer());
    return 0;
  });
}

template <class Work>
int32_t InPlace(uint64_t handle, pxcore_IMAGE_HANDLE imageHandle, Work work) {
  return GuardedCall([&]() -> int32_t {
    auto transformer = Registry().GetImageTransformer(handle);
    auto buffer = transformer ? Registry().GetImageBuffer(imageHandle) : nullptr;
    if (int32_t code = TransformChecks(transformer, buffer, false, nullptr)) return code;
    auto image = buffer->CreateImage();
    if (auto retyped = work(*transformer, *image))
      Registry().ReplaceImageBuffer(imageHandle, retyped);
    return 0;
  });
}
}  // namespace

pxcore_RETURN_CODE pxcore_ImageTransformer_Construct(pxcore_IMAGE_TRANSFORMER_HANDLE* imageTransformerHandle) {
  return GuardedCall([&]() -> int32_t {
    if (!imageTransformerHandle) return NullPointer("imageTransformerHandle");
    auto pool = img::buffer::MultiFormatBufferPool::Create(
        img::buffer::FixedFormatVectorBufferPool::Factory::Create(), 5);
    auto transformer = seams::MakeImageTransformer(std::move(pool));
    *imageTransformerHandle = Registry().AddImageTransformer(transformer);
    return 0;
  });
}

pxcore_RETURN_CODE pxcore_ImageTransformer_Destruct(pxcore_IMAGE_TRANSFORMER_HANDLE h) {
  return GuardedCall([&]() -> int32_t {
    if (!Registry().GetImageTransformer(h)) return InvalidHandle("imageTransformerHandle");
    Registry().RemoveImageTransformer(h);
    return 0;
  });
}

#define PXCORE_MIRROR(Name, mode)                                                             \
  pxcore_RETURN_CODE pxcore_ImageTransformer_##Name(pxcore_IMAGE_TRANSFORMER_HANDLE h,        \
                                                    pxcore_IMAGE_HANDLE imageHandle,          \
                                                    pxcore_IMAGE_HANDLE* outputImageHandle) { \
    return Copying(h, imageHandle, outputImageHandle,                                         \
                   [](img::processing::ImageTransformer& t, img::IfcImage& i) { return t.mirrorImage(i, mode); }); \
  }                                                                                           \
  pxcore_RETURN_CODE pxcore_ImageTransformer_##Name##InPlace(pxcore_IMAGE_TRANSFORMER_HANDLE h, \
                                                             pxcore_IMAGE_HANDLE imageHandle) { \
    return InPlace(h, imageHandle, [](img::processing::ImageTransformer& t, img::IfcImage& i) {               \
      return t.mirrorImageInPlace(i, mode);                                                   \
    });                                                                                       \
  }
PXCORE_MIRROR(MirrorLeftRight, 1)
PXCORE_MIRROR(MirrorUpDown, 2)
PXCORE_MIRROR(MirrorUpDownLeftRight, 3)
#undef PXCORE_MIRROR

pxcore_RETURN_CODE pxcore_ImageTransformer_Rotate(pxcore_IMAGE_TRANSFORMER_HANDLE h,
                                                  pxcore_IMAGE_HANDLE imageHandle,
                                                  pxcore_IMAGE_HANDLE* outputImageHandle,
                                                  int32_t angle) {
  // The transformer takes the low 16 bits of the angle.
  const auto a = static_cast<uint16_t>(static_cast<uint32_t>(angle) & 0xFFFFu);
  return Copying(h, imageHandle, outputImageHandle,
                 [a](img::processing::ImageTransformer& t, img::IfcImage& i) { return t.rotateImage(i, a); });
}

pxcore_RETURN_CODE pxcore_ImageTransformer_RotateInPlace(pxcore_IMAGE_TRANSFORMER_HANDLE h,
                                                         pxcore_IMAGE_HANDLE imageHandle,
                                                         int32_t angle) {
  const auto a = static_cast<uint16_t>(static_cast<uint32_t>(angle) & 0xFFFFu);
  return InPlace(h, imageHandle,
                 [a](img::processing::ImageTransformer& t, img::IfcImage& i) { return t.rotateImageInPlace(i, a); });
}

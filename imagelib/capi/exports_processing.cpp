// pxcore_Binning_*, pxcore_Gain_*, pxcore_GammaCorrector_*, pxcore_ColorCorrector_*.
#include <algorithm>

#include "buffer/buffer_pool.h"
#include "capi/frame.h"
#include "capi/instance_manager.h"
#include "capi/modules.h"
#include "core/image.h"
#include "pxcore/pxcore.h"

using namespace pxcore::internal;

namespace {
InstanceManager& Registry() { return InstanceManager::Instance(); }

std::shared_ptr<img::buffer::IfcBufferFactory> ObjectPool() {
  return img::buffer::MultiFormatBufferPool::Create(
      img::buffer::FixedFormatVectorBufferPool::Factory::Create(), 5);
}

// The texts and lookups of one family.
template <class Module>
struct Family {
  const char* handleText;      // "<x>Handle" for "... is invalid!"
  const char* getterText;      // getters and setters
  const char* pointerText;     // Construct's out pointer
  const char* packedSubject;
  bool skipPackedForRgb10p32InProcess;
  std::shared_ptr<Module> (InstanceManager::*get)(uint64_t) const;
  uint64_t (InstanceManager::*add)(const std::shared_ptr<Module>&);
  void (InstanceManager::*remove)(uint64_t);
  std::shared_ptr<img::IfcImage> (Module::*process)(const img::IfcImage&);
  void (Module::*processInPlace)(img::IfcImage&);
};

using img::processing::Binning;
using img::processing::ColorCorrector;
using img::processing::Gain;
using img::processing::GammaCorrector;

const Family<Binning> kBinning{"binningHandle", "binningHandle", "binningHandle", "binning",
                               false, &InstanceManager::GetBinning, &InstanceManager::AddBinning,
                               &InstanceManager::RemoveBinning, &Binning::Process, nullptr};
const Family<Gain> kGain{"gainHandle", "gainHandle", "gainHandle", "gain", false,
                         &InstanceManager::GetGain, &InstanceManager::AddGain,
                         &InstanceManager::RemoveGain, &Gain::applyGain, &Gain::applyGainInPlace};
const Family<GammaCorrector> kGamma{"gammaCorrectorHandle", "gammaCorrector",
                                    "gammaCorrectorHandle", "GammaCorrector", true,
                                    &InstanceManager::GetGammaCorrector,
                                    &InstanceManager::AddGammaCorrector,
                                    &InstanceManager::RemoveGammaCorrector,
                                    &GammaCorrector::applyGammaCorrection,
                                    &GammaCorrector::applyGammaCorrectionInPlace};
const Family<ColorCorrector> kColor{"colorCorrectorHandle", "colorCorrector",
                                    "colorCorrectorHandle", "ColorCorrector", true,
                                    &InstanceManager::GetColorCorrector,
                                    &InstanceManager::AddColorCorrector,
                                    &InstanceManager::RemoveColorCorrector, &ColorCorrector::Process,
                                    &ColorCorrector::ProcessInPlace};

template <class Module, class Make>
int32_t Construct(const Family<Module>& f, uint64_t* out, Make make) {
  return GuardedCall([&]() -> int32_t {
    if (!out) return NullPointer(f.pointerText);
    std::shared_ptr<Module> object = make();
    *out = (Registry().*f.add)(object);
    return 0;
  });
}

template <class Module>
int32_t Destruct(const Family<Module>& f, uint64_t handle) {
  return GuardedCall([&]() -> int32_t {
    if (!(Registry().*f.get)(handle)) return InvalidHandle(f.handleText);
    (Registry().*f.remove)(handle);
    return 0;
  });
}

// Getters and setters refuse a null value pointer with 5 rather than crash.
template <class Module, class T, class Read>
int32_t Getter(const Family<Module>& f, uint64_t handle, T* out, const char* name, Read read) {
  return GuardedCall([&]() -> int32_t {
    auto object = (Registry().*f.get)(handle);
    if (!object) return InvalidHandle(f.getterText);
    if (!out) return NullPointer(name);
    *out = read(*object);
    return 0;
  });
}

template <class Module, class T, class Write>
int32_t Setter(const Family<Module>& f, uint64_t handle, const T* in, const char* name, Write write) {
  return GuardedCall([&]() -> int32_t {
    auto object = (Registry().*f.get)(handle);
    if (!object) return InvalidHandle(f.getterText);
    if (!in) return NullPointer(name);
    write(*object, *in);
    return 0;
  });
}

template <class Module>
int32_t IsSupported(const Family<Module>& f, uint64_t handle, int32_t pixelFormat, bool* answer,
                    bool refusePackedButRgb10p32 = false) {
  return GuardedCall([&]() -> int32_t {
    auto object = (Registry().*f.get)(handle);
    if (!object) return InvalidHandle(f.handleText);
    if (!answer) return StoreLastError(2, "isPixelFormatSupported is not a valid pointer!");
    if (refusePackedButRgb10p32 && pixelFormat != img::pf::RGB10p32 &&
        img::PixelFormatInfo_IsPacked(pixelFormat)) {
      *answer = false;
      return 0;
    }
    *answer = object->IsPixelFormatSupported(pixelFormat);
    return 0;
  });
}

// Steps shared by Process and ProcessInPlace up to the object's own work.
template <class Module>
int32_t ProcessChecks(const Family<Module>& f, const std::shared_ptr<Module>& object,
                      const std::shared_ptr<img::buffer::IfcImageBuffer>& buffer,
                      bool skipPackedForRgb10p32, const pxcore_IMAGE_HANDLE* outputImageHandle,
                      bool copying) {
  if (!object) return InvalidHandle(f.handleText);
  if (!buffer) return InvalidHandle("imageHandle");
  const int32_t format = buffer->PixelFormat();
  if (!(skipPackedForRgb10p32 && format == img::pf::RGB10p32))
    if (int32_t code = RefusePackedFormat(format, f.packedSubject)) return code;
  if (copying && !outputImageHandle) return NullPointer("outputImageHandle");
  if (!object->IsPixelFormatSupported(format))
    return StoreLastError(7, "Pixel format " + img::PixelFormatInfo_Name(format) +
                                 " is not supported!");
  return 0;
}

template <class Module>
int32_t Process(const Family<Module>& f, uint64_t handle, pxcore_IMAGE_HANDLE imageHandle,
                pxcore_IMAGE_HANDLE* outputImageHandle) {
  return GuardedCall([&]() -> int32_t {
    auto object = (Registry().*f.get)(handle);
    auto buffer = object ? Registry().GetImageBuffer(imageHandle) : nullptr;
    if (int32_t code = ProcessChecks(f, object, buffer, f.skipPackedForRgb10p32InProcess,
                                     outputImageHandle, true))
      return code;
    auto input = buffer->CreateImage();
    auto output = ((*object).*f.process)(*input);
    *outputImageHandle = Registry().AddImageBuffer(output->Buffer());
    return 0;
  });
}

template <class Module>
int32_t ProcessInPlace(const Family<Module>& f, uint64_t handle, pxcore_IMAGE_HANDLE imageHandle) {
  return GuardedCall([&]() -> int32_t {
    auto object = (Registry().*f.get)(handle);
    auto buffer = object ? Registry().GetImageBuffer(imageHandle) : nullptr;
    if (int32_t code = ProcessChecks(f, object, buffer, true, nullptr, false)) return code;
    auto image = buffer->CreateImage();
    ((*object).*f.processInPlace)(*image);
    return 0;
  });
}
}  // namespace

// ---------------------------------------------------------------- binning

pxcore_RETURN_CODE pxcore_Binning_Construct(pxcore_BINNING_HANDLE* binningHandle) {
  return Construct(kBinning, binningHandle, [] { return seams::MakeBinning(ObjectPool()); });
}
pxcore_RETURN_CODE pxcore_Binning_Destruct(pxcore_BINNING_HANDLE binningHandle) {
  return Destruct(kBinning, binningHandle);
}
pxcore_RETURN_CODE pxcore_Binning_GetBinningMax(pxcore_BINNING_HANDLE h, uint8_t* binningMax) {
  return Getter(kBinning, h, binningMax, "binningMax",
                [](Binning& b) { return b.GetBinningMax(); });
}
pxcore_RETURN_CODE pxcore_Binning_GetBinningMin(pxcore_BINNING_HANDLE h, uint8_t* binningMin) {
  return Getter(kBinning, h, binningMin, "binningMin",
                [](Binning& b) { return b.GetBinningMin(); });
}
pxcore_RETURN_CODE pxcore_Binning_GetBinningX(pxcore_BINNING_HANDLE h, uint8_t* binningX) {
  return Getter(kBinning, h, binningX, "binningX", [](Binning& b) { return b.GetBinningX(); });
}
pxcore_RETURN_CODE pxcore_Binning_GetBinningY(pxcore_BINNING_HANDLE h, uint8_t* binningY) {
  return Getter(kBinning, h, binningY, "binningY", [](Binning& b) { return b.GetBinningY(); });
}
pxcore_RETURN_CODE pxcore_Binning_GetBinningMode(pxcore_BINNING_HANDLE h, uint16_t* binningMode) {
  return Getter(kBinning, h, binningMode, "binningMode",
                [](Binning& b) { return b.GetMode(); });
}
pxcore_RETURN_CODE pxcore_Binning_SetBinningX(pxcore_BINNING_HANDLE h, const uint8_t* binningX) {
  return Setter(kBinning, h, binningX, "binningX",
                [](Binning& b, uint8_t v) { b.SetBinningX(v); });
}
pxcore_RETURN_CODE pxcore_Binning_SetBinningY(pxcore_BINNING_HANDLE h, const uint8_t* binningY) {
  return Setter(kBinning, h, binningY, "binningY",
                [](Binning& b, uint8_t v) { b.SetBinningY(v); });
}
pxcore_RETURN_CODE pxcore_Binning_SetBinningMode(pxcore_BINNING_HANDLE h, const uint16_t* binningMode) {
  return Setter(kBinning, h, binningMode, "binningMode",
                [](Binning& b, uint16_t v) { b.SetMode(v); });
}
pxcore_RETURN_CODE pxcore_Binning_IsPixelformatSupported(pxcore_BINNING_HANDLE h, int32_t pixelFormat,
                                                         bool* isPixelFormatSupported) {
  return IsSupported(kBinning, h, pixelFormat, isPixelFormatSupported);
}
pxcore_RETURN_CODE pxcore_Binning_Process(pxcore_BINNING_HANDLE h, pxcore_IMAGE_HANDLE imageHandle,
                                          pxcore_IMAGE_HANDLE* outputImageHandle) {
  return Process(kBinning, h, imageHandle, outputImageHandle);
}
pxcore_RETURN_CODE pxcore_Binning_ExpectedOutputSize(pxcore_BINNING_HANDLE h, uint64_t* outputWidth,
                                                     uint64_t* outputHeight, uint64_t inputWidth,
                                                     uint64_t inputHeight, int32_t pixelFormat) {
  return GuardedCall([&]() -> int32_t {
    auto binning = Registry().GetBinning(h);
    if (!binning) return InvalidHandle("binningHandle");
    if (!outputWidth) return NullPointer("outputWidth");
    if (!outputHeight) return NullPointer("outputHeight");
    const img::Size out = binning->ExpectedOutputSize({inputWidth, inputHeight}, pixelFormat);
    *outputWidth = out.width;
    *outputHeight = out.height;
    return 0;
  });
}

// ---------------------------------------------------------------- gain

pxcore_RETURN_CODE pxcore_Gain_Construct(pxcore_GAIN_HANDLE* gainHandle) {
  return Construct(kGain, gainHandle, [] { return seams::MakeGain(ObjectPool()); });
}
pxcore_RETURN_CODE pxcore_Gain_Destruct(pxcore_GAIN_HANDLE gainHandle) {
  return Destruct(kGain, gainHandle);
}

#define PXCORE_GAIN_VALUE(Color)                                                               \
  pxcore_RETURN_CODE pxcore_Gain_Get##Color##GainValue(pxcore_GAIN_HANDLE h, float* gainValue) { \
    return Getter(kGain, h, gainValue, "gainValue",                                            \
                  [](Gain& g) { return g.Get##Color##GainValue(); });                          \
  }                                                                                            \
  pxcore_RETURN_CODE pxcore_Gain_Get##Color##GainMin(pxcore_GAIN_HANDLE h, float* gainValue) {   \
    return Getter(kGain, h, gainValue, "gainValue", [](Gain& g) { return g.Get##Color##GainMin(); }); \
  }                                                                                            \
  pxcore_RETURN_CODE pxcore_Gain_Get##Color##GainMax(pxcore_GAIN_HANDLE h, float* gainValue) {   \
    return Getter(kGain, h, gainValue, "gainValue", [](Gain& g) { return g.Get##Color##GainMax(); }); \
  }                                                                                            \
  pxcore_RETURN_CODE pxcore_Gain_Set##Color##GainValue(pxcore_GAIN_HANDLE h,                   \
                                                       const float* gainValue) {               \
    return Setter(kGain, h, gainValue, "gainValue",                                            \
                  [](Gain& g, float v) { g.Set##Color##GainValue(v); });                       \
  }
PXCORE_GAIN_VALUE(Master)
PXCORE_GAIN_VALUE(Red)
PXCORE_GAIN_VALUE(Green)
PXCORE_GAIN_VALUE(Blue)
#undef PXCORE_GAIN_VALUE

pxcore_RETURN_CODE pxcore_Gain_GetIsPixelFormatSupported(pxcore_GAIN_HANDLE h, int32_t pixelFormat,
                                                         bool* isPixelFormatSupported) {
  return IsSupported(kGain, h, pixelFormat, isPixelFormatSupported);
}
pxcore_RETURN_CODE pxcore_Gain_Process(pxcore_GAIN_HANDLE h, pxcore_IMAGE_HANDLE imageHandle,
                                       pxcore_IMAGE_HANDLE* outputImageHandle) {
  return Process(kGain, h, imageHandle, outputImageHandle);
}
pxcore_RETURN_CODE pxcore_Gain_ProcessInPlace(pxcore_GAIN_HANDLE h, pxcore_IMAGE_HANDLE imageHandle) {
  return ProcessInPlace(kGain, h, imageHandle);
}

// ---------------------------------------------------------------- gamma

pxcore_RETURN_CODE pxcore_GammaCorrector_Construct(pxcore_GAMMA_CORRECTOR_HANDLE* gammaCorrectorHandle) {
  return Construct(kGamma, gammaCorrectorHandle,
                   [] { return seams::MakeGammaCorrector(ObjectPool()); });
}
pxcore_RETURN_CODE pxcore_GammaCorrector_Destruct(pxcore_GAMMA_CORRECTOR_HANDLE h) {
  return Destruct(kGamma, h);
}
pxcore_RETURN_CODE pxcore_GammaCorrector_GetGammaCorrectionMax(pxcore_GAMMA_CORRECTOR_HANDLE h,
                                                              float* gammaCorrectionValue) {
  return Getter(kGamma, h, gammaCorrectionValue, "gammaCorrectionValue",
                [](GammaCorrector& g) { return g.GetGammaCorrectionMax(); });
}
pxcore_RETURN_CODE pxcore_GammaCorrector_GetGammaCorrectionMin(pxcore_GAMMA_CORRECTOR_HANDLE h,
                                                              float* gammaCorrectionValue) {
  return Getter(kGamma, h, gammaCorrectionValue, "gammaCorrectionValue",
                [](GammaCorrector& g) { return g.GetGammaCorrectionMin(); });
}
pxcore_RETURN_CODE pxcore_GammaCorrector_GetGammaCorrectionValue(pxcore_GAMMA_CORRECTOR_HANDLE h,
                                                                float* gammaCorrectionValue) {
  return Getter(kGamma, h, gammaCorrectionValue, "gammaCorrectionValue",
                [](GammaCorrector& g) { return g.GetGammaCorrectionValue(); });
}
pxcore_RETURN_CODE pxcore_GammaCorrector_SetGammaCorrectionValue(pxcore_GAMMA_CORRECTOR_HANDLE h,
                                                                const float* gammaCorrectionValue) {
  return Setter(kGamma, h, gammaCorrectionValue, "gammaCorrectionValue",
                [](GammaCorrector& g, float v) { g.SetGammaCorrectionValue(v); });
}
pxcore_RETURN_CODE pxcore_GammaCorrector_GetIsPixelFormatSupported(pxcore_GAMMA_CORRECTOR_HANDLE h,
                                                                  int32_t pixelFormat,
                                                                  bool* isPixelFormatSupported) {
  return IsSupported(kGamma, h, pixelFormat, isPixelFormatSupported);
}
pxcore_RETURN_CODE pxcore_GammaCorrector_Process(pxcore_GAMMA_CORRECTOR_HANDLE h,
                                                 pxcore_IMAGE_HANDLE imageHandle,
                                                 pxcore_IMAGE_HANDLE* outputImageHandle) {
  return Process(kGamma, h, imageHandle, outputImageHandle);
}
pxcore_RETURN_CODE pxcore_GammaCorrector_ProcessInPlace(pxcore_GAMMA_CORRECTOR_HANDLE h,
                                                        pxcore_IMAGE_HANDLE imageHandle) {
  return ProcessInPlace(kGamma, h, imageHandle);
}

// ---------------------------------------------------------------- colour corrector

pxcore_RETURN_CODE pxcore_ColorCorrector_Construct(pxcore_COLOR_CORRECTOR_HANDLE* colorCorrectorHandle) {
  static const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  return Construct(kColor, colorCorrectorHandle,
                   [] { return seams::MakeColorCorrector(ObjectPool(), kIdentity); });
}
pxcore_RETURN_CODE pxcore_ColorCorrector_Destruct(pxcore_COLOR_CORRECTOR_HANDLE h) {
  return Destruct(kColor, h);
}
pxcore_RETURN_CODE pxcore_ColorCorrector_GetColorCorrectionFactors(pxcore_COLOR_CORRECTOR_HANDLE h,
                                                                  float* colorCorrectorFactors,
                                                                  uint64_t* colorCorrectorFactorsSize) {
  return GuardedCall([&]() -> int32_t {
    auto object = Registry().GetColorCorrector(h);
    if (!object) return InvalidHandle("colorCorrector");
    if (!colorCorrectorFactorsSize) return NullPointer("colorCorrectorFactorsSize");
    if (!colorCorrectorFactors) {
      *colorCorrectorFactorsSize = 9;
      return 0;
    }
    if (*colorCorrectorFactorsSize < 9)
      return StoreLastError(4, "*colorCorrectorFactors is too small!");
    object->CopyColorCorrectionFactors(colorCorrectorFactors);
    return 0;
  });
}
pxcore_RETURN_CODE pxcore_ColorCorrector_SetColorCorrectionFactors(pxcore_COLOR_CORRECTOR_HANDLE h,
                                                                  const float* colorCorrectorFactors) {
  return GuardedCall([&]() -> int32_t {
    auto object = Registry().GetColorCorrector(h);
    if (!object) return InvalidHandle("colorCorrector");
    if (!colorCorrectorFactors) return NullPointer("colorCorrectorFactors");
    object->SetColorCorrectionFactors(colorCorrectorFactors);
    return 0;
  });
}
pxcore_RETURN_CODE pxcore_ColorCorrector_GetIsPixelFormatSupported(pxcore_COLOR_CORRECTOR_HANDLE h,
                                                                  int32_t pixelFormat,
                                                                  bool* isPixelFormatSupported) {
  return IsSupported(kColor, h, pixelFormat, isPixelFormatSupported, true);
}
pxcore_RETURN_CODE pxcore_ColorCorrector_Process(pxcore_COLOR_CORRECTOR_HANDLE h,
                                                 pxcore_IMAGE_HANDLE imageHandle,
                                                 pxcore_IMAGE_HANDLE* outputImageHandle) {
  return Process(kColor, h, imageHandle, outputImageHandle);
}
pxcore_RETURN_CODE pxcore_ColorCorrector_ProcessInPlace(pxcore_COLOR_CORRECTOR_HANDLE h,
                                                        pxcore_IMAGE_HANDLE imageHandle) {
  return ProcessInPlace(kColor, h, imageHandle);
}

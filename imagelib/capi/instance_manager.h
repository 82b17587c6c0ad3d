#pragma once
// Registry of the objects handed out as handles. Each handle is a fresh 64-bit value
// that is never handed out again, so a stale or repeated handle can only miss.
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "buffer/image_buffer.h"

namespace img::processing {
class ImageConverter;
struct HistogramData;
struct LineData;
class AdaptiveHotpixelCorrection;
class ColorCorrector;
class Binning;
class Gain;
class GammaCorrector;
class ImageTransformer;
}  // namespace img::processing

namespace pxcore::internal {

uint64_t NextHandle();

template <class T>
class RegistryKind {
 public:
  explicit RegistryKind(const char* name) : name_(name) {}

  uint64_t Add(const std::shared_ptr<T>& object) {
    std::lock_guard lock(mutex_);
    if (byAddress_.count(object.get()))
      throw std::runtime_error("Given " + std::string(name_) + " was already added!");
    const uint64_t handle = NextHandle();
    byAddress_.emplace(object.get(), handle);
    try {
      byHandle_.emplace(handle, object);
    } catch (...) {
      byAddress_.erase(object.get());
      throw;
    }
    return handle;
  }

  std::shared_ptr<T> Get(uint64_t handle) const {
    std::lock_guard lock(mutex_);
    auto it = byHandle_.find(handle);
    return it == byHandle_.end() ? nullptr : it->second;
  }

  void Remove(uint64_t handle) {
    std::shared_ptr<T> released;  // destroyed after the mutex is released
    std::lock_guard lock(mutex_);
    auto it = byHandle_.find(handle);
    if (it == byHandle_.end()) return;
    released = std::move(it->second);
    byAddress_.erase(released.get());
    byHandle_.erase(it);
  }

 private:
  const char* name_;
  mutable std::mutex mutex_;
  std::unordered_map<uint64_t, std::shared_ptr<T>> byHandle_;
  std::unordered_map<const void*, uint64_t> byAddress_;
};

class InstanceManager {
 public:
  struct ImageBufferContainer {
    std::shared_ptr<img::buffer::IfcImageBuffer> buffer;
  };

  static InstanceManager& Instance();

#define PXCORE_REGISTRY_KIND(Name, Type, member)                                          \
  uint64_t Add##Name(const std::shared_ptr<Type>& o) { return member.Add(o); }             \
  std::shared_ptr<Type> Get##Name(uint64_t h) const { return member.Get(h); }              \
  void Remove##Name(uint64_t h) { member.Remove(h); }
  PXCORE_REGISTRY_KIND(ImageConverter, img::processing::ImageConverter, imageConverters_)
  PXCORE_REGISTRY_KIND(AdaptiveHotpixelCorrector, img::processing::AdaptiveHotpixelCorrection, hotpixelCorrectors_)
  PXCORE_REGISTRY_KIND(ColorCorrector, img::processing::ColorCorrector, colorCorrectors_)
  PXCORE_REGISTRY_KIND(Binning, img::processing::Binning, binnings_)
  PXCORE_REGISTRY_KIND(Gain, img::processing::Gain, gains_)
  PXCORE_REGISTRY_KIND(GammaCorrector, img::processing::GammaCorrector, gammaCorrectors_)
  PXCORE_REGISTRY_KIND(HistogramData, img::processing::HistogramData, histograms_)
  PXCORE_REGISTRY_KIND(LineData, img::processing::LineData, lines_)
  PXCORE_REGISTRY_KIND(ImageTransformer, img::processing::ImageTransformer, transformers_)
#undef PXCORE_REGISTRY_KIND

  uint64_t AddImageBuffer(const std::shared_ptr<img::buffer::IfcImageBuffer>& buffer);
  std::shared_ptr<img::buffer::IfcImageBuffer> GetImageBuffer(uint64_t handle) const;
  void RemoveImageBuffer(uint64_t handle);
  void ReplaceImageBuffer(uint64_t handle,
                          const std::shared_ptr<img::buffer::IfcImageBuffer>& buffer);

 private:
  RegistryKind<img::processing::ImageConverter> imageConverters_{"imageConverter"};
  RegistryKind<img::processing::AdaptiveHotpixelCorrection> hotpixelCorrectors_{"adaptiveHotpixelCorrector"};
  RegistryKind<img::processing::ColorCorrector> colorCorrectors_{"colorCorrector"};
  RegistryKind<img::processing::Binning> binnings_{"binning"};
  RegistryKind<img::processing::Gain> gains_{"gain"};
  RegistryKind<img::processing::GammaCorrector> gammaCorrectors_{"gammaCorrector"};
  std::unordered_map<uint64_t, std::shared_ptr<ImageBufferContainer>> images_;
  std::unordered_map<const void*, uint64_t> imageAddresses_;
  RegistryKind<img::processing::HistogramData> histograms_{"histogramData"};
  RegistryKind<img::processing::LineData> lines_{"lineData"};
  RegistryKind<img::processing::ImageTransformer> transformers_{"imageTransformer"};
  mutable std::mutex imagesMutex_;
};

}  // namespace pxcore::internal

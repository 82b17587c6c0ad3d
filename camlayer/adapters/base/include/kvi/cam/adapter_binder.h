#pragma once
// The adapter plug-in's side of binding: the binder that UseAdapter returns,
// the factory that creates the adapter, and the module's current factory.

#include <cstdint>
#include <memory>
#include <type_traits>

#include "kvi/cam/adapter_base.h"
#include "kvi/cam/camera.h"

namespace kvi::cam {

class KVICAM_INTERFACE IAdapterBinder {
 public:
  // True when an adapter now stands in front of `in` and `out` describes it;
  // false with `out` unchanged when nothing was created.
  virtual bool Bind(const tCameraInterfaceSet& in, tCameraInterfaceSet& out, std::uint32_t adapterId) = 0;
  // Deletes the binder.
  virtual void Release() = 0;
  virtual ~IAdapterBinder() = default;
};

class KVICAM_INTERFACE IAdapterFactory {
 public:
  virtual ~IAdapterFactory() = default;
  virtual std::shared_ptr<CAdapterBase> Create(std::shared_ptr<ICamera> camera,
                                               std::shared_ptr<ICameraFrameProcessor> processor,
                                               std::shared_ptr<ICameraReferenceFrameRepository> repository,
                                               std::shared_ptr<ICameraLensCorrector> lensCorrector,
                                               std::shared_ptr<void> extension) = 0;
};

template <typename T, bool = std::is_base_of_v<CAdapterBase, T>>
class CBasicAdapterFactory;

template <typename T>
class CBasicAdapterFactory<T, true> : public IAdapterFactory {
 public:
  std::shared_ptr<CAdapterBase> Create(std::shared_ptr<ICamera> camera, std::shared_ptr<ICameraFrameProcessor> processor,
                                       std::shared_ptr<ICameraReferenceFrameRepository> repository,
                                       std::shared_ptr<ICameraLensCorrector> lensCorrector,
                                       std::shared_ptr<void> extension) override {
    return std::make_shared<T>(std::move(camera), std::move(processor), std::move(repository),
                               std::move(lensCorrector), std::move(extension));
  }
};

// The common binding procedure over the module's one current factory.
class CAdapterBinder {
 public:
  static void SetCurrentFactory(std::shared_ptr<IAdapterFactory> factory);
  static std::shared_ptr<IAdapterFactory> CurrentFactory();

 protected:
  bool BindWithCurrentFactory(const tCameraInterfaceSet& in, tCameraInterfaceSet& out);
};

template <typename T, bool = std::is_base_of_v<CAdapterBase, T>>
class CBasicAdapterBinder;

// Binds adapter class T; the identifier is not read.
template <typename T>
class CBasicAdapterBinder<T, true> : public CAdapterBinder, public IAdapterBinder {
 public:
  bool Bind(const tCameraInterfaceSet& in, tCameraInterfaceSet& out, std::uint32_t) override {
    return BindWithCurrentFactory(in, out);
  }
  void Release() override { delete this; }
};

}  // namespace kvi::cam

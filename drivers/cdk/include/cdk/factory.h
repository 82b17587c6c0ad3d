#pragma once
// Model factories and the plug-in-wide state of a driver plug-in built on the
// kit: the factory list, the camera cache, the configuration directory and the
// cache of reference-frame repositories.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cdk/interfaces.h"

namespace kvi::cdk {

// One per camera model, with static storage duration. Construction puts the
// factory at the head of the plug-in's list, so the list runs in the reverse
// order of construction. Every operation of the interface works on the whole
// list, whichever factory it is called on. Factory operations and both caches
// share one plug-in-wide lock.
class CCameraFactoryBase : public ICameraFactory {
 public:
  CCameraFactoryBase();
  ~CCameraFactoryBase() override;
  CCameraFactoryBase(const CCameraFactoryBase&) = delete;
  CCameraFactoryBase& operator=(const CCameraFactoryBase&) = delete;

  int GetInterfaceVersion() const override { return 2; }
  ResultCode GetCameraName(std::uint32_t index, std::size_t* length, wchar_t* buffer) override;
  ResultCode GetCamera(const wchar_t* modelName, std::uint32_t index, std::shared_ptr<ICamera>& out) override;
  ResultCode CreateFrameProcessor(const wchar_t* modelName, std::uint32_t index,
                                  std::shared_ptr<ICameraFrameProcessor>& out) override;
  ResultCode GetReferenceFrameRepository(const wchar_t* path, std::int32_t id,
                                         std::shared_ptr<ICameraReferenceFrameRepository>& out) override;
  void SetConfigDirectory(const wchar_t* directory) override;
  ResultCode CreateAuxiliaryObject(const wchar_t* modelName, std::uint16_t index,
                                   std::shared_ptr<void>& out) override;
  void NotifyLoaded() override;
  void NotifyUnloading() override;

  // What each model factory provides.
  virtual std::wstring GetModelName() const = 0;
  virtual std::shared_ptr<ICamera> CreateCameraInstance(std::uint32_t index) = 0;
  virtual std::shared_ptr<ICameraFrameProcessor> CreateFrameProcessorInstance(std::uint32_t) { return {}; }
  virtual std::shared_ptr<void> CreateAuxiliaryInstance(std::uint16_t) { return {}; }
  virtual void OnLoaded(bool /*isFirst*/) {}
  virtual void OnUnloading(bool /*isLast*/) {}

  // The camera the cache holds for the name and index; empty when none lives.
  static std::shared_ptr<ICamera> FindCachedCamera(const wchar_t* modelName, int index);
  // The head of the plug-in's factory list, null when it has none.
  static CCameraFactoryBase* Head();

 private:
  static CCameraFactoryBase* FindModel(const wchar_t* modelName);

  CCameraFactoryBase* prev_ = nullptr;
  CCameraFactoryBase* next_ = nullptr;
};

// The plug-in's module instance handle.
ModuleHandle GetModuleInstance();
// A copy of the directory last handed to SetConfigDirectory; none before (or after a null one).
std::optional<std::wstring> GetConfigDirectory();
// The repository cached for the path; the first request creates it with its id.
std::shared_ptr<ICameraReferenceFrameRepository> GetReferenceFrameRepository(const wchar_t* path, int id);

}  // namespace kvi::cdk

// The plug-in's entry, exported by every driver plug-in built on the kit.
extern "C" CDK_EXPORT kvi::cdk::ICameraFactory* cdk_GetICameraFactory();

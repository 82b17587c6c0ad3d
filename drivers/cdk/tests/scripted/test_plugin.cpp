// The kit's test plug-in: scripted model factories, loaded by the tests as
// the camera layer loads a driver.
#include <memory>
#include <mutex>

#include "cdk/factory.h"
#include "cdk/repositories.h"
#include "platform/string_table.h"
#include "scripted_camera.h"
#include "test_plugin.h"

namespace cdktest {
namespace {

class Control : public IPluginControl {
 public:
  std::vector<std::string> FactoryLog() const override {
    std::lock_guard lock(lock_);
    return log_;
  }
  void ClearFactoryLog() override {
    std::lock_guard lock(lock_);
    log_.clear();
  }
  bool IsCameraCached(const wchar_t* model, int index) const override {
    return CCameraFactoryBase::FindCachedCamera(model, index) != nullptr;
  }
  void Add(std::string line) {
    std::lock_guard lock(lock_);
    log_.push_back(std::move(line));
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::string> log_;
};

Control& control() {
  static Control c;
  return c;
}

class ScriptedProcessor : public CCameraFrameProcessorBase {
 public:
  using CCameraFrameProcessorBase::CCameraFrameProcessorBase;
  ResultCode UpdateFromSettings(ICameraSettings*, ICamRawFrame*) override { return Ok; }
};

class ScriptedFactory : public CCameraFactoryBase {
 public:
  ScriptedFactory(const wchar_t* model, std::string tag, bool processors)
      : model_(model), tag_(std::move(tag)), processors_(processors) {
    control();
  }
  std::wstring GetModelName() const override { return model_; }
  std::shared_ptr<ICamera> CreateCameraInstance(std::uint32_t index) override {
    if (index >= 4) return {};  // four cameras of each model are plugged
    return std::make_shared<CScriptedCamera>(model_, static_cast<std::uint16_t>(index), index == 1);
  }
  std::shared_ptr<ICameraFrameProcessor> CreateFrameProcessorInstance(std::uint32_t index) override {
    if (!processors_) return {};
    return std::make_shared<ScriptedProcessor>(model_, static_cast<std::int32_t>(index));
  }
  std::shared_ptr<void> CreateAuxiliaryInstance(std::uint16_t index) override {
    return processors_ ? std::make_shared<int>(index) : nullptr;
  }
  void OnLoaded(bool isFirst) override { control().Add("OnLoaded " + tag_ + " " + std::to_string(isFirst)); }
  void OnUnloading(bool isLast) override { control().Add("OnUnloading " + tag_ + " " + std::to_string(isLast)); }

 private:
  const wchar_t* model_;
  std::string tag_;
  bool processors_;
};

// Constructed in this order: A, B, C.
ScriptedFactory g_modelA(L"Model A", "A", true);
ScriptedFactory g_modelB(L"Model B", "B", false);
ScriptedFactory g_modelC(L"Model C", "C", true);

struct StringTable {
  StringTable() {
    platform::registerStringTable(GetModuleInstance(), 1031,
                                  {
                                      {kDescriptionId, 1033, L"Scripted test camera"},
                                      {kDescriptionId, 1031, L"Skriptkamera"},
                                      {kDescriptionId + 1, 1036, L"Autre"},
                                      {kGermanOnlyId, 1031, L"Nur deutsch"},
                                  });
  }
  ~StringTable() { platform::unregisterStringTable(GetModuleInstance()); }
} g_strings;

}  // namespace
}  // namespace cdktest

extern "C" CDK_EXPORT cdktest::IPluginControl* cdktest_GetControl() { return &cdktest::control(); }

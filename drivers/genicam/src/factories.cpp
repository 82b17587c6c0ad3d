// The plug-in's seven model factories, linked into the kit's list at load:
// each goes to the head, so the list runs from KS524M to ZRM800.
#include "cdk/factory.h"
#include "model_cameras.h"
#include "platform/debug_output.h"

namespace kvi::cdk {
namespace {

template <std::int32_t Type>
class CModelFactory final : public CCameraFactoryBase {
 public:
  std::wstring GetModelName() const override { return GetModelTypeName(Type); }
  std::shared_ptr<ICamera> CreateCameraInstance(std::uint32_t index) override {
    return std::make_shared<CModelCamera<Type>>(static_cast<std::int32_t>(index));
  }
  // No exception leaves the plug-in: a camera API that cannot start is logged.
  void OnLoaded(bool isFirst) override {
    if (isFirst) Logged("StartDeviceUpdateThread", &StartDeviceUpdateThread);
  }
  void OnUnloading(bool isLast) override {
    if (isLast) Logged("StopDeviceUpdateThread", &StopDeviceUpdateThread);
  }

 private:
  static void Logged(const char* operation, void (*run)()) {
    try {
      run();
    } catch (const std::exception& e) {
      platform::outputDebugString(std::string("### ") + operation + ": " + e.what() + "\n");
    }
  }
};

// One translation unit, so the order of construction is the order written here.
CModelFactory<kModelZRM800> g_zrm800Factory;
CModelFactory<kModelQZ430> g_qz430Factory;
CModelFactory<kModelQZ430M> g_qz430mFactory;
CModelFactory<kModelQZ460> g_qz460Factory;
CModelFactory<kModelRB250> g_rb250Factory;
CModelFactory<kModelKS512C> g_ks512cFactory;
CModelFactory<kModelKS524M> g_ks524mFactory;

}  // namespace
}  // namespace kvi::cdk

// The plug-in's entry: UseAdapter, and the one factory made at load.
#include "ae_adapter.h"
#include "kvi/cam/adapter_binder.h"

namespace {

// In place of the process-attach handler: runs once as the module loads.
struct ModuleStart {
  ModuleStart() {
    static const auto factory = std::make_shared<kvi::cam::CBasicAdapterFactory<kvi::cam::CAEAdapter>>();
    kvi::cam::CAdapterBinder::SetCurrentFactory(factory);
  }
} g_moduleStart;

}  // namespace

extern "C" __attribute__((visibility("default"))) kvi::cam::IAdapterBinder* UseAdapter() {
  return new kvi::cam::CBasicAdapterBinder<kvi::cam::CAEAdapter>();
}

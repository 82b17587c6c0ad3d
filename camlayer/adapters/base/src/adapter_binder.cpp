#include "kvi/cam/adapter_binder.h"

#include <mutex>

namespace kvi::cam {

namespace {
// One per plug-in: the base is compiled into each of them.
std::mutex g_factoryLock;
std::shared_ptr<IAdapterFactory> g_currentFactory;
}  // namespace

void CAdapterBinder::SetCurrentFactory(std::shared_ptr<IAdapterFactory> factory) {
  std::lock_guard lock(g_factoryLock);
  g_currentFactory = std::move(factory);
}

std::shared_ptr<IAdapterFactory> CAdapterBinder::CurrentFactory() {
  std::lock_guard lock(g_factoryLock);
  return g_currentFactory;
}

bool CAdapterBinder::BindWithCurrentFactory(const tCameraInterfaceSet& in, tCameraInterfaceSet& out) {
  const auto factory = CurrentFactory();
  if (!factory) return false;
  const std::shared_ptr<CAdapterBase> adapter =
      factory->Create(in.camera, in.processor, in.repository, in.lensCorrector, in.extension);
  if (!adapter) return false;
  adapter->SetSelfReferences(adapter);
  tCameraInterfaceSet result;
  result.extension = adapter->Extension();
  result.lensCorrector = adapter->SelfLensCorrector();
  result.repository = adapter->SelfRepository();
  result.processor = adapter->SelfProcessor();
  result.camera = adapter->SelfCamera();
  out = std::move(result);
  return true;
}

}  // namespace kvi::cam

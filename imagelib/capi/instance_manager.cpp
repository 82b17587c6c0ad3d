#include "capi/instance_manager.h"

#include <atomic>

#include "capi/modules.h"
#include "processing/image_converter.h"
#include "processing/measurement_data.h"

namespace pxcore::internal {

uint64_t NextHandle() {
  // Starts well away from 0 and small integers that callers may pass by mistake.
  static std::atomic<uint64_t> next{0x5000};
  return next.fetch_add(1, std::memory_order_relaxed);
}

InstanceManager& InstanceManager::Instance() {
  static InstanceManager registry;
  return registry;
}

uint64_t InstanceManager::AddImageBuffer(
    const std::shared_ptr<img::buffer::IfcImageBuffer>& buffer) {
  auto container = std::make_shared<ImageBufferContainer>(ImageBufferContainer{buffer});
  std::lock_guard lock(imagesMutex_);
  if (imageAddresses_.count(buffer.get()))
    throw std::runtime_error("Given imageBuffer was already added!");
  const uint64_t handle = NextHandle();
  imageAddresses_.emplace(buffer.get(), handle);
  try {
    images_.emplace(handle, std::move(container));
  } catch (...) {
    imageAddresses_.erase(buffer.get());
    throw;
  }
  return handle;
}

std::shared_ptr<img::buffer::IfcImageBuffer> InstanceManager::GetImageBuffer(uint64_t handle) const {
  std::lock_guard lock(imagesMutex_);
  auto it = images_.find(handle);
  return it == images_.end() ? nullptr : it->second->buffer;
}

void InstanceManager::RemoveImageBuffer(uint64_t handle) {
  std::shared_ptr<ImageBufferContainer> released;  // freed after the mutex
  std::lock_guard lock(imagesMutex_);
  auto it = images_.find(handle);
  if (it == images_.end()) return;
  released = std::move(it->second);
  imageAddresses_.erase(released->buffer.get());
  images_.erase(it);
}

void InstanceManager::ReplaceImageBuffer(
    uint64_t handle, const std::shared_ptr<img::buffer::IfcImageBuffer>& buffer) {
  std::shared_ptr<img::buffer::IfcImageBuffer> old;  // freed after the mutex
  std::lock_guard lock(imagesMutex_);
  auto it = images_.find(handle);
  if (it == images_.end())
    throw std::runtime_error("Cannot replace image buffer since given imageHandle is invalid!");
  imageAddresses_.erase(it->second->buffer.get());
  imageAddresses_.emplace(buffer.get(), handle);
  old = std::move(it->second->buffer);
  it->second->buffer = buffer;
}

}  // namespace pxcore::internal

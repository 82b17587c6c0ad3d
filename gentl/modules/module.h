#pragma once
// A GenTL module: opened and closed, holding a handle while open, knowing its
// parent, and its own port over a local register map.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "capi/producer_info.h"
#include "modules/local_port.h"

namespace VRN_GenTL {

class ModuleInfo {
 public:
  virtual ~ModuleInfo() = default;
  virtual std::string GetID() = 0;
  virtual std::string GetModuleKind() = 0;
  virtual std::string GetPortName() { return GetModuleKind() + "Port"; }
};

class ModulePort : public LocalPort, public ModuleInfo {
 public:
  ~ModulePort() override;
  std::string GetPortID() override { return GetID(); }
  std::string GetPortVendor() override { return GetProducerVendor(); }
  std::string GetPortModel() override { return GetProducerModel(); }
  std::string GetPortModule() override { return GetModuleKind(); }
  std::string GetPortVersion() override { return GetProducerVersion(); }
  std::string GetPortName() override { return ModuleInfo::GetPortName(); }
};

class Module : public ModulePort {
 public:
  using Notification = void (*)(const std::shared_ptr<Object>& module, void* context);

  explicit Module(Module* parent, Notification openNotification = nullptr, Notification closeNotification = nullptr,
                  void* notificationContext = nullptr);
  ~Module() override;

  GC_ERROR Open(void** phModule, uint32_t openFlags);
  GC_ERROR Close();

  std::string GetID() override { return id; }
  Module* Parent() const { return parent; }
  // The parent, kept for as long as the caller holds it; null once it is
  // freed. A call on a child found by its handle holds it: a close of the
  // parent on another thread then frees it only after the call.
  std::shared_ptr<Module> KeptParent() const;
  bool IsOpen() const { return open; }
  bool IsClosing() const { return closing; }

  virtual void NotifyChildren(Module* sender, uint32_t code, void* data);
  virtual void NotifyParent(Module* sender, uint32_t code, void* data);
  virtual uint32_t GetTLTypeCode() = 0;
  // Ends the waits for the camera that calls of other threads on this module
  // are in now, as its close does first; none by default.
  virtual void EndCameraWaits() {}

 protected:
  // Takes the module's lock for its close. Another thread may hold it while
  // it waits for the camera: a module whose calls do so ends them here first.
  virtual void LockForClose(std::unique_lock<VRN_LibUtil::CriticalSection>& guard) { guard.lock(); }
  // That lock for a module whose calls may wait for the camera with it held:
  // each try that fails ends the waits then under way (EndCameraWaits); one
  // that began its wait after the last try is ended by the next.
  void LockEndingCameraWaits(std::unique_lock<VRN_LibUtil::CriticalSection>& guard);
  virtual GC_ERROR OnOpen(uint32_t) { return GenTL::GC_ERR_SUCCESS; }
  virtual GC_ERROR OnOpened() { return GenTL::GC_ERR_SUCCESS; }
  virtual GC_ERROR OnClose() { return GenTL::GC_ERR_SUCCESS; }

  std::string id;

 private:
  Notification openNotification_;
  Notification closeNotification_;
  void* notificationContext_;
  // Read without the lock by a parent's list update while a close runs.
  std::atomic<bool> open{false};
  std::atomic<bool> closing{false};
  Module* parent;
  // The parent's ownership, when it had one at this module's making.
  std::weak_ptr<Object> parentOwner_;
  bool parentOwned_;
};

}  // namespace VRN_GenTL

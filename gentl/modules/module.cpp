#include "modules/module.h"

#include <chrono>
#include <thread>

#include "capi/last_error.h"
#include "capi/producer_state.h"

namespace VRN_GenTL {

using namespace GenTL;
using VRN_LibUtil::Lock;

namespace {

// A close's pause between its tries for the lock.
constexpr auto kCloseLockPoll = std::chrono::milliseconds(1);

}  // namespace

void Module::LockEndingCameraWaits(std::unique_lock<VRN_LibUtil::CriticalSection>& guard) {
  while (!guard.try_lock_for(kCloseLockPoll)) EndCameraWaits();
}

ModulePort::~ModulePort() {
  if (PortInitialised()) {
    LastErrorGuard guard;
    ReleasePort();
  }
}

Module::Module(Module* parent, Notification openNotification, Notification closeNotification,
               void* notificationContext)
    : openNotification_(openNotification),
      closeNotification_(closeNotification),
      notificationContext_(notificationContext),
      parent(parent),
      parentOwner_(parent ? parent->weak_from_this() : std::weak_ptr<Object>()),
      parentOwned_(!parentOwner_.expired()) {}

std::shared_ptr<Module> Module::KeptParent() const {
  if (!parentOwned_) return std::shared_ptr<Module>(std::shared_ptr<Module>(), parent);
  auto owner = parentOwner_.lock();
  return owner ? std::shared_ptr<Module>(owner, parent) : nullptr;
}

Module::~Module() {
  if (open) {
    LastErrorGuard guard;
    Close();
  }
}

GC_ERROR Module::Open(void** phModule, uint32_t openFlags) {
  Lock guard(lock);
  if (!phModule) return Fail(GC_ERR_INVALID_PARAMETER, "Module handle pointer is NULL!");
  if (open) return Fail(GC_ERR_RESOURCE_IN_USE, "Module ", id, " is open already!");
  bool registered = false;
  auto rollBack = [&](GC_ERROR code) {
    LastErrorGuard quiet;
    Deinit();
    ReleasePort();
    OnClose();
    if (registered) {
      Handles().UnregisterObject(this);
      open = false;
    }
    return code;
  };
  GC_ERROR result = InitializePort();
  if (result < 0) return rollBack(result);
  result = OnOpen(openFlags);
  if (result < 0) return rollBack(result);
  result = Init();
  if (result < 0) return rollBack(result);
  uint64_t handle = Handles().Register(this);
  *phModule = reinterpret_cast<void*>(handle);
  registered = true;
  open = true;
  result = OnOpened();
  if (result < 0) return rollBack(result);
  if (openNotification_) openNotification_(shared_from_this(), notificationContext_);
  return result;
}

GC_ERROR Module::Close() {
  std::unique_lock<VRN_LibUtil::CriticalSection> guard(lock, std::defer_lock);
  LockForClose(guard);
  if (!open) return Fail(GC_ERR_NOT_AVAILABLE, "Module ", id, " is not open!");
  // Closing before not open: a parent's close that finds the module not open
  // then sees the close under way and waits for it.
  closing = true;
  open = false;
  Handles().UnregisterObject(this);
  if (closeNotification_) {
    // During destruction no shared reference can be made any more.
    if (auto self = weak_from_this().lock()) closeNotification_(self, notificationContext_);
  }
  GC_ERROR events = Deinit();
  GC_ERROR hooks = OnClose();
  GC_ERROR port = ReleasePort();
  closing = false;
  if (port < 0) return port;
  if (hooks < 0) return hooks;
  return events < 0 ? events : GC_ERR_SUCCESS;
}

void Module::NotifyChildren(Module*, uint32_t, void*) {}

void Module::NotifyParent(Module* sender, uint32_t code, void* data) {
  if (parent) parent->NotifyParent(sender, code, data);
}

}  // namespace VRN_GenTL

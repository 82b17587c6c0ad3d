#pragma once
// The base of every module with a GenTL port (system, interface, device, data
// stream, buffer): its GenTL handle, the producer it belongs to and the Port
// object over that handle. EventSupportingModule adds the shared ownership the
// module tree hands out pointers to.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "once.h"
#include "instance.h"
#include "moduletree/close_once.h"
#include "moduletree/open_children.h"
#include "moduletree/port.h"
#include "producer/gentl_proxy.h"

namespace vision::internal {

class EventSupportingModule;
class NodeMap;

class Module : public Instance {
 public:
  // The port's gate hangs under the gate of the module above (see PortGate).
  Module(void* handle, const std::shared_ptr<GenTLProxy>& producer, const std::shared_ptr<PortGate>& above = nullptr)
      : moduleHandle(handle), port(std::make_shared<Port>(handle, producer, above)) {}
  void* GetGenTLHandle() const { return moduleHandle; }
  std::shared_ptr<Port> GetPort() const { return port; }
  // The module above this one; empty for a system.
  virtual std::shared_ptr<EventSupportingModule> GetParentModule() = 0;
  // Built by the first call that completes: the override file beside the
  // producer first, then one node map per usable port URL.
  std::vector<std::shared_ptr<NodeMap>> GetNodeMaps();
  // The producer's path less its file name; the separator before it stays.
  std::string GetProducerDirectory();

 private:
  void CreateNodeMaps();

  std::vector<std::shared_ptr<NodeMap>> nodeMaps;
  void* moduleHandle;
  std::shared_ptr<Port> port;
  OnceFlag nodeMapsOnce;
};

class EventController;

class EventSupportingModule : public Module, public std::enable_shared_from_this<EventSupportingModule> {
 public:
  EventSupportingModule(void* handle, const std::shared_ptr<GenTLProxy>& producer,
                        const std::shared_ptr<PortGate>& above = nullptr)
      : Module(handle, producer, above), eventProxy(producer) {}
  // Registers the event type anew on every call; the registration lasts as
  // long as the controller, or until the module closes.
  std::shared_ptr<EventController> EnableEvents(std::int32_t eventType);

 protected:
  // Before the module's handle closes: the waits on its events end and the
  // registrations are given back; once the producer has closed the module,
  // the registrations went with it (`unregister` false).
  void CloseEvents(bool unregister = true);

  std::shared_ptr<GenTLProxy> eventProxy;

 private:
  OpenChildren<EventController> eventControllers;
};

// The gate a module's port hangs under: that of the module above, if any.
template <class Above>
std::shared_ptr<PortGate> GateBelow(const std::shared_ptr<Above>& above) {
  return above ? above->GetPort()->GetGate() : nullptr;
}

// Base of the descriptor classes: a module known by its GenTL ID.
class ModuleDescriptor : public Instance {
 public:
  virtual std::string GetID() = 0;
};

}  // namespace vision::internal

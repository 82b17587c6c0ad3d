#pragma once
// One GenTL producer opened for use: loaded, bound and initialised for the
// object's life (GCInitLib at construction, GCCloseLib at destruction). Its
// key is the .cti path exactly as given.

#include <memory>
#include <mutex>
#include <string>

#include "moduletree/close_once.h"
#include "moduletree/open_children.h"
#include "once.h"
#include "instance.h"
#include "producer/gentl_proxy.h"
#include "producer/info_accessor.h"

namespace vision::internal {

class PortGate;
class System;
class SystemDescriptor;

class ProducerLibrary : public Instance,
                        public TGenTLInfoAccessor<GenTL::TL_INFO_CMD_LIST>,
                        public std::enable_shared_from_this<ProducerLibrary> {
 public:
  // Throws the loading failures of GenTLProxy unchanged, and
  // InternalErrorException when GCInitLib refuses.
  explicit ProducerLibrary(const std::string& ctiPath);
  ~ProducerLibrary() override;

  GenTL::GC_ERROR CallGetInfo(std::int32_t command, GenTL::INFO_DATATYPE* type, void* buffer, size_t* size) override;
  std::string GetInfoFunctionName() const override { return "GCGetInfo"; }

  std::string GetKey() const { return ctiPath; }
  std::string GetPath() const { return ctiPath; }
  const std::shared_ptr<GenTLProxy>& GetProxy() const { return proxy; }

  void InitLib();

  // The one descriptor of the producer's system, made on the first call from
  // TL_INFO_ID; a failed first call leaves the next to try again.
  std::shared_ptr<SystemDescriptor> GetSystem();
  // The gate above every port of the producer: GCCloseLib closes them all.
  const std::shared_ptr<PortGate>& GetPortGate() const { return portGate; }
  // Children first: the systems opened from it (and all below them), then
  // GCCloseLib. A second close waits for the first (see CloseOnce).
  void Close();
  // The producer's handle closed now (GCCloseLib, once), which ends every
  // call its cameras keep waiting; the close under way then asks it nothing.
  void EndCameraWaits() { CloseHandle(); }
  void AdoptSystem(const std::shared_ptr<System>& system);

 private:
  void CreateSystemDescriptor();

  std::shared_ptr<GenTLProxy> proxy;
  std::shared_ptr<PortGate> portGate;
  std::string ctiPath;
  std::shared_ptr<SystemDescriptor> systemDescriptor;
  OnceFlag systemDescriptorOnce;
  // GCCloseLib, once; true when the producer answered success.
  bool CloseHandle();

  OpenChildren<System> systems;
  CloseOnce closing;
};

}  // namespace vision::internal

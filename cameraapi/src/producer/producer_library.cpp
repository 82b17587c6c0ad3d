#include "producer/producer_library.h"

#include "guards.h"
#include "moduletree/port.h"
#include "moduletree/system.h"
#include "producer/gentl_call.h"
#include "producer/gentl_error.h"

namespace vision::internal {

ProducerLibrary::ProducerLibrary(const std::string& path) : portGate(std::make_shared<PortGate>()) {
  auto loaded = std::make_shared<GenTLProxy>(path);
  SetInfoProxy(loaded);
  proxy = std::move(loaded);
  ctiPath = path;
  // A refused GCInitLib leaves no producer to close: the members go with the
  // failed construction, and with them the module when nobody else holds it.
  GuardModuleCall([this] { InitLib(); });
}

ProducerLibrary::~ProducerLibrary() { Close(); }

void ProducerLibrary::AdoptSystem(const std::shared_ptr<System>& system) { systems.Add(system); }

// A close on another thread that finds this one waiting past the grace (a
// system's close held by the camera) ends it with GCCloseLib.
void ProducerLibrary::Close() {
  const CloseOnce::Turn turn(closing, [this] { CloseHandle(); });
  if (!turn.First()) return;
  // The systems first: their devices end the calls a camera keeps waiting,
  // which hold this gate too.
  portGate->Shut();
  for (const auto& system : systems.Live()) system->Close();
  portGate->CloseWith([this] { CloseHandle(); });
}

// Destruction goes on; a refused GCCloseLib has nobody to tell.
bool ProducerLibrary::CloseHandle() {
  return portGate->CloseHandle([this] { return GenTLCall::GCCloseLib(*proxy) == GenTL::GC_ERR_SUCCESS; });
}

std::shared_ptr<SystemDescriptor> ProducerLibrary::GetSystem() {
  return GuardModuleCall([this] {
    CallOnce(systemDescriptorOnce, [this] { CreateSystemDescriptor(); });
    return systemDescriptor;
  });
}

void ProducerLibrary::CreateSystemDescriptor() {
  const std::string id = GetInfoString(GenTL::TL_INFO_ID, GenTL::INFO_DATATYPE_STRING);
  systemDescriptor = std::make_shared<SystemDescriptor>(id, shared_from_this(), proxy);
}

GenTL::GC_ERROR ProducerLibrary::CallGetInfo(std::int32_t command, GenTL::INFO_DATATYPE* type, void* buffer,
                                             size_t* size) {
  return GenTLCall::GCGetInfo(*proxy, command, type, buffer, size);
}

void ProducerLibrary::InitLib() {
  const GenTL::GC_ERROR r = GenTLCall::GCInitLib(*proxy);
  if (r != GenTL::GC_ERR_SUCCESS)
    throw InternalErrorException("Could not initialize the library! [Function: GCInitLib | Error-Code: " +
                                 std::to_string(r) + " (" + GenTLErrorCodeToString(r) + ")]");
}

}  // namespace vision::internal

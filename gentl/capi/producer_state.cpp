#include "capi/producer_state.h"

#include <cstring>

#include "modules/system.h"
#include "platform/module.h"

namespace VRN_GenTL {

const char* const U3vDeviceTLType = "U3V";
const char* const U3vInterfaceName = "Corlis USB3 Vision";
const char* const U3vInterfaceTLType = "U3V";

namespace {

// Made when the library is loaded and destroyed when it is unloaded; the
// members in the order the producer relies on.
struct ProcessObjects {
  ProducerState state;
  LastErrorStore lastErrors;
  VRN_LibUtil::HandleManager handles;
  std::shared_ptr<System> system;

  ProcessObjects() = default;
  void Start() { system = MakeSystem(); }
  // The unload hook: the consumer may not have closed the library.
  ~ProcessObjects() {
    LastErrorGuard quiet;  // nobody reads what this close reports
    CloseLibrary();
    system.reset();
  }
};

ProcessObjects g_process;

struct Loader {
  Loader() { g_process.Start(); }
} g_loader;

}  // namespace

ProducerState& State() { return g_process.state; }
LastErrorStore& LastErrors() { return g_process.lastErrors; }
VRN_LibUtil::HandleManager& Handles() { return g_process.handles; }
System* TheSystem() { return g_process.system.get(); }
std::shared_ptr<System> TheSystemShared() { return g_process.system; }

const void* LibraryModuleHandle() { return platform::moduleHandleOf(reinterpret_cast<const void*>(&State)); }

GC_ERROR CloseLibrary() {
  auto& state = State();
  if (!state.initialised.load()) return GenTL::GC_ERR_NOT_INITIALIZED;
  state.closing = true;
  if (auto* system = TheSystem()) {
    uint64_t handle = Handles().HandleFromObject(system);
    if (handle != 0) {
      if (auto object = Handles().ObjectFromHandle(handle)) {
        if (auto* module = dynamic_cast<Module*>(object.get())) module->Close();
      }
    }
  }
  LastErrors().Invalidate();
  state.initialised = false;
  state.closing = false;
  return GenTL::GC_ERR_SUCCESS;
}

void CopyBytes(void* destination, const void* source, size_t n) { std::memcpy(destination, source, n); }
void FillBytes(void* destination, uint8_t value, size_t n) { std::memset(destination, value, n); }
void ZeroBytes(void* destination, size_t n) { std::memset(destination, 0, n); }

size_t BoundedStrLen(const char* text) {
  if (!text) return 65535;
  size_t length = strnlen(text, 512);
  return length < 512 ? length : 65535;
}

}  // namespace VRN_GenTL

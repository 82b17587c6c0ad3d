#pragma once
// The process-wide machinery of the producer: the library state that
// GCInitLib and GCCloseLib switch, and the objects that live from load to
// unload, made in this order and destroyed in the reverse one.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "capi/last_error.h"
#include "libutil/handle_manager.h"

namespace VRN_GenTL {

class System;

struct ProducerState {
  std::atomic<bool> initialised{false};
  std::atomic<bool> closing{false};
};

ProducerState& State();
LastErrorStore& LastErrors();
VRN_LibUtil::HandleManager& Handles();
// The single system module; null only before load and after unload.
System* TheSystem();
std::shared_ptr<System> TheSystemShared();

extern const char* const U3vDeviceTLType;
extern const char* const U3vInterfaceName;
extern const char* const U3vInterfaceTLType;

// The producer's own module (its instance handle).
const void* LibraryModuleHandle();

// The body of GCCloseLib, also run at unload.
GC_ERROR CloseLibrary();

// Full check: initialised and not closing. Initialised check: initialised.
inline bool FullCheck() { return State().initialised.load() && !State().closing.load(); }
inline bool InitialisedCheck() { return State().initialised.load(); }

void CopyBytes(void* destination, const void* source, size_t n);
void FillBytes(void* destination, uint8_t value, size_t n);
void ZeroBytes(void* destination, size_t n);
// 65535 for a null string or one without a terminator in its first 512 characters.
size_t BoundedStrLen(const char* text);

}  // namespace VRN_GenTL

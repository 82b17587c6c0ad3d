#include "descriptors.h"

#include "kernel/support.h"

namespace u3v {
namespace {

kernel::SpinLock* parserLock = nullptr;
std::int32_t parserCount = 0;
void* parserBlock = nullptr;  // only marks that a registration exists

bool registered() {
  if (!parserLock) return false;
  kernel::spinLockAcquire(parserLock);
  const bool yes = parserBlock != nullptr && parserCount > 0;
  kernel::spinLockRelease(parserLock);
  return yes;
}

bool findable(std::uint8_t type) {
  return (type >= 1 && type <= 5) || type == 0x0B || type == 0x24 || type == 0x30;
}

// Calls visit for each descriptor until it returns true; stops at the end of
// the buffer or at a descriptor of length 0.
template <class Visit>
const std::uint8_t* walk(const std::uint8_t* buffer, std::uint32_t length, Visit&& visit) {
  if (!buffer || !registered()) return nullptr;
  // A descriptor reaching past the end also ends the walk.
  for (std::uint32_t at = 0; at + 2 <= length && buffer[at] != 0 && buffer[at] <= length - at; at += buffer[at]) {
    if (visit(buffer + at, length - at)) return buffer + at;
  }
  return nullptr;
}

const std::uint8_t* findInterface(const std::uint8_t* buffer, std::uint32_t length, int cls, int subclass,
                                  int protocol, int number) {
  return walk(buffer, length, [&](const std::uint8_t* d, std::uint32_t left) {
    if (d[1] != 4 || d[0] > left || left < 9) return false;
    if (number >= 0) return d[2] == number;
    return d[5] == cls && d[6] == subclass && d[7] == protocol;
  });
}

std::uint32_t window(const std::uint8_t* buffer, std::uint32_t length, const std::uint8_t* from, std::uint32_t size) {
  const auto left = static_cast<std::uint32_t>(length - (from - buffer));
  return size < left ? size : left;
}

bool endpointOk(const std::uint8_t* e) { return e && e[0] == 7 && e[1] == 5; }
bool companionOk(const std::uint8_t* c, bool checkBurst) {
  return c && c[0] == 6 && c[1] == 0x30 && (!checkBurst || c[2] == 0);
}

const std::uint8_t* companionOf(const std::uint8_t* buffer, std::uint32_t length, const std::uint8_t* endpoint,
                                bool usb3) {
  if (!usb3 || !endpoint) return nullptr;
  return FindDescriptor(endpoint, window(buffer, length, endpoint, 13), 0x30, 1);
}

// The event and stream interfaces: one bulk IN endpoint, a fitting companion.
bool singleEndpointValid(const std::uint8_t* buffer, std::uint32_t length, const std::uint8_t* i, bool usb3,
                         bool checkBurst) {
  if (!i || i[0] != 9 || i[1] != 4 || i[4] != 1) return false;
  const std::uint8_t* e = FindDescriptor(i, window(buffer, length, i, 22), 5, 1);
  if (!endpointOk(e) || e[3] != 2 || !(e[2] & 0x80)) return false;
  const std::uint8_t* c = companionOf(buffer, length, e, usb3);
  return !c || companionOk(c, checkBurst);
}

}  // namespace

NTSTATUS DescParser_Register() {
  if (!parserLock) {
    parserLock = kernel::spinLockCreate();
    if (!parserLock) return STATUS_NO_MEMORY;
    kernel::spinLockInitialize(parserLock);
  }
  kernel::spinLockAcquire(parserLock);
  NTSTATUS status = STATUS_SUCCESS;
  if (parserCount < 0) {
    status = STATUS_UNSUCCESSFUL;
  } else if (parserCount == 0x7FFFFFFF) {
    status = STATUS_ACCESS_DENIED;
  } else if (!parserBlock && !(parserBlock = kernel::allocate(4))) {
    status = STATUS_NO_MEMORY;
  } else {
    ++parserCount;
  }
  kernel::spinLockRelease(parserLock);
  return status;
}

NTSTATUS DescParser_Release() {
  if (!parserLock) return STATUS_UNSUCCESSFUL;
  kernel::spinLockAcquire(parserLock);
  void* block = nullptr;
  NTSTATUS status = STATUS_SUCCESS;
  if (parserCount <= 0 || !parserBlock) {
    status = STATUS_UNSUCCESSFUL;
  } else if (--parserCount == 0) {
    block = parserBlock;
    parserBlock = nullptr;
  }
  kernel::spinLockRelease(parserLock);
  kernel::free(block);
  return status;
}

std::int32_t DescParser_Registrations() {
  if (!parserLock) return 0;
  kernel::spinLockAcquire(parserLock);
  const std::int32_t n = parserCount;
  kernel::spinLockRelease(parserLock);
  return n;
}

const std::uint8_t* FindDescriptor(const std::uint8_t* buffer, std::uint32_t length, std::uint8_t type,
                                   std::uint32_t n) {
  if (!findable(type) || n == 0) return nullptr;
  std::uint32_t seen = 0;
  return walk(buffer, length, [&](const std::uint8_t* d, std::uint32_t) { return d[1] == type && ++seen == n; });
}

const std::uint8_t* FindInterface(const std::uint8_t* buffer, std::uint32_t length, std::uint8_t cls,
                                  std::uint8_t subclass, std::uint8_t protocol) {
  return findInterface(buffer, length, cls, subclass, protocol, -1);
}

const std::uint8_t* FindInterfaceByNumber(const std::uint8_t* buffer, std::uint32_t length, std::uint8_t number) {
  return findInterface(buffer, length, 0, 0, 0, number);
}

DescriptorAnalysis AnalyseDescriptors(const std::uint8_t* buffer, std::uint32_t length, bool usb3) {
  DescriptorAnalysis a;
  a.configuration = FindDescriptor(buffer, length, 2, 1);
  a.association = FindDescriptor(buffer, length, 0x0B, 1);
  a.control = a.association ? FindInterfaceByNumber(buffer, length, a.association[2])
                            : FindInterface(buffer, length, 0xEF, 0x05, 0x00);
  const std::uint8_t* c = a.control;
  const bool controlValid = c && c[0] == 9 && c[1] == 4 && (!a.association || c == a.association + a.association[0]) &&
                            c[5] == 0xEF && c[6] == 0x05 && c[7] == 0x00;
  if (controlValid) {
    const auto rest = window(buffer, length, c, length);
    a.deviceInfo = FindDescriptor(c, rest, 0x24, 1);
    const std::uint8_t* info = a.deviceInfo;
    bool ok = info && !FindDescriptor(c, rest, 0x24, 2) && info[0] == 20 && info[2] == 1 && info[19] != 0 && c[4] == 2;
    const std::uint8_t* slots[2] = {};  // IN, OUT
    const std::uint8_t* companions[2] = {};
    const auto near = window(buffer, length, c, 55);
    for (std::uint32_t k = 1; ok && k <= 2; ++k) {
      const std::uint8_t* e = FindDescriptor(c, near, 5, k);
      if (!e || e[0] < 4 || e[3] != 2) {
        ok = false;
        break;
      }
      const int slot = (e[2] & 0x80) ? 0 : 1;
      if (slots[slot]) {
        ok = false;
        break;
      }
      slots[slot] = e;
      companions[slot] = companionOf(buffer, length, e, usb3);
    }
    ok = ok && endpointOk(slots[0]) && endpointOk(slots[1]) &&
         (!usb3 || !companions[1] || (companionOk(companions[0], true) && companionOk(companions[1], true)));
    if (ok) ++a.count;
  }
  a.event = FindInterface(buffer, length, 0xEF, 0x05, 0x01);
  if (singleEndpointValid(buffer, length, a.event, usb3, true)) ++a.count;
  a.stream = FindInterface(buffer, length, 0xEF, 0x05, 0x02);
  if (singleEndpointValid(buffer, length, a.stream, usb3, false)) ++a.count;
  return a;
}

}  // namespace u3v

#include "requests.h"

#include "bytes.h"
#include "device.h"

namespace u3v {
namespace {

NTSTATUS done(std::uint8_t* record, NTSTATUS status) {
  putLe<std::int32_t>(record, status);
  return status;
}

// A declared data length must lie within the record: nothing is read or
// written outside it.
bool fits(std::size_t length, std::size_t header, std::uint32_t declared) {
  return length >= header && declared <= length - header;
}


// +4 camera address, +12 length, +16 bytes done, +20 data.
NTSTATUS memoryRequest(U3vDevice* d, std::uint8_t* record, std::size_t length, bool write) {
  if (!record || length < 21) return STATUS_INVALID_PARAMETER;
  const std::uint32_t n = getLe<std::uint32_t>(record + 12);
  if (!fits(length, 20, n)) return done(record, STATUS_INVALID_PARAMETER);
  std::uint32_t bytes = 0;
  const std::uint64_t address = getLe<std::uint64_t>(record + 4);
  const NTSTATUS status = write ? WriteMemory(&d->control, address, record + 20, n, &bytes)
                                : ReadMemory(&d->control, address, record + 20, n, &bytes);
  putLe<std::uint32_t>(record + 16, bytes);
  return done(record, status);
}

}  // namespace

NTSTATUS HandleReadMemory(U3vDevice* d, std::uint8_t* record, std::size_t length) {
  return memoryRequest(d, record, length, false);
}

NTSTATUS HandleWriteMemory(U3vDevice* d, std::uint8_t* record, std::size_t length) {
  return memoryRequest(d, record, length, true);
}

NTSTATUS HandlePortUrlCount(U3vDevice* d, std::uint8_t* record, std::size_t length) {
  if (!record || length < 8) return STATUS_INVALID_PARAMETER;
  std::uint32_t count = 0;
  const NTSTATUS status = PortUrlCount(d, &count);
  if (!NT_SUCCESS(status)) return done(record, status);
  putLe<std::uint32_t>(record + 4, count);  // the status word stays as sent
  return status;
}

NTSTATUS HandlePortUrls(U3vDevice* d, std::uint8_t* record, std::size_t length) {
  if (!record || length < 12) return STATUS_INVALID_PARAMETER;
  const std::uint32_t size = getLe<std::uint32_t>(record + 4);
  if (!fits(length, 12, size)) return done(record, STATUS_INVALID_PARAMETER);
  std::uint32_t needed = getLe<std::uint32_t>(record + 8);
  const NTSTATUS status = PortUrls(d, size, &needed, reinterpret_cast<char*>(record + 12));
  putLe<std::uint32_t>(record + 8, needed);
  return done(record, status);
}

NTSTATUS HandlePortUrlInfo(U3vDevice* d, std::uint8_t* record, std::size_t length) {
  if (!record || length < 24) return STATUS_INVALID_PARAMETER;
  const std::uint32_t size = getLe<std::uint32_t>(record + 16);
  if (!fits(length, 24, size)) return done(record, STATUS_INVALID_PARAMETER);
  std::uint32_t type = getLe<std::uint32_t>(record + 12), needed = getLe<std::uint32_t>(record + 20);
  const NTSTATUS status = PortUrlInfo(d, getLe<std::uint32_t>(record + 4), getLe<std::uint32_t>(record + 8), &type,
                                      size, &needed, record + 24);
  putLe<std::uint32_t>(record + 12, type);
  putLe<std::uint32_t>(record + 20, needed);
  return done(record, status);
}

}  // namespace u3v

#include "moduletree/port.h"

#include "guards.h"
#include "producer/gentl_call.h"
#include "producer/gentl_error.h"

namespace vision::internal {

namespace {

// GCReadPort and GCWritePort: the producer's error by its reported code, an
// access the camera never answered or a close ended marked as such, and a
// success that moved fewer bytes than asked as IOException.
void CheckTransfer(const char* function, GenTL::GC_ERROR result, size_t asked, size_t moved,
                   const std::shared_ptr<GenTLProxy>& proxy) {
  if (result != GenTL::GC_ERR_SUCCESS) {
    const GenTLError error = GetGenTLLastError(proxy);
    const std::string text = FormatGenTLError(function, error);
    if (error.code == GenTL::GC_ERR_TIMEOUT) throw Unanswered<InternalErrorException>(text);
    if (error.code == GenTL::GC_ERR_ABORT) throw Unanswered<AbortedException>(text);
    ThrowGenTLError(error.code, text);
  }
  if (moved < asked)
    throw IOException(std::string("[Function: ") + function + " | Error: " + std::to_string(moved) + " of " +
                      std::to_string(asked) + " bytes transferred]");
}

}  // namespace

// ---- PortGate ----

bool PortGate::TryEnter() {
  std::lock_guard<std::mutex> lock(mutex);
  if (closed) return false;
  ++inside;
  return true;
}

void PortGate::Leave() {
  std::lock_guard<std::mutex> lock(mutex);
  if (--inside == 0) left.notify_all();
}

// From the top down: a gate is entered only while every gate above it is open.
bool PortGate::EnterChain() {
  if (parent && !parent->EnterChain()) return false;
  if (TryEnter()) return true;
  if (parent) parent->LeaveChain();
  return false;
}

void PortGate::LeaveChain() {
  Leave();
  if (parent) parent->LeaveChain();
}

PortGate::Pass::Pass(PortGate& entered) : gate(entered) {
  if (!gate.EnterChain()) throw Unanswered<InternalErrorException>("Pointer has expired!");
}

PortGate::Pass::~Pass() { gate.LeaveChain(); }

void PortGate::Shut() {
  std::lock_guard<std::mutex> lock(mutex);
  closed = true;
}

bool PortGate::LeftBy(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex);
  return left.wait_until(lock, deadline, [&] { return inside == 0; });
}

bool PortGate::ReleasedAbove() const {
  for (const PortGate* above = parent.get(); above; above = above->parent.get())
    if (above->handleClose.AnsweredSuccess()) return true;
  return false;
}

void PortGate::WaitForCallsToLeave() {
  std::unique_lock<std::mutex> lock(mutex);
  left.wait(lock, [&] { return inside == 0; });
}

// ---- PortURL ----

PortURL::PortURL(unsigned int urlIndex, const std::shared_ptr<Port>& port, const std::shared_ptr<GenTLProxy>& producer)
    : TGenTLInfoAccessor(producer), proxy(producer), parent(port), index(urlIndex) {}

GenTL::GC_ERROR PortURL::CallGetInfo(std::int32_t command, GenTL::INFO_DATATYPE* type, void* buffer, size_t* size) {
  const auto port = LockOrThrow(parent);
  const PortGate::Pass pass(*port->GetGate());
  return GenTLCall::GCGetPortURLInfo(*proxy, port->GetGenTLHandle(), index, command, type, buffer, size);
}

template <class Body>
decltype(auto) PortURL::Framed(Body&& body) {
  const auto port = LockOrThrow(parent);
  return GuardModuleCall(body);
}

std::string PortURL::GetURL() {
  return Framed([&] { return GetInfoString(GenTL::URL_INFO_URL, GenTL::INFO_DATATYPE_STRING); });
}
std::string PortURL::GetFileName() {
  return Framed([&] { return GetInfoString(GenTL::URL_INFO_FILENAME, GenTL::INFO_DATATYPE_STRING); });
}
std::int32_t PortURL::GetFileSchemaVersionMajor() {
  return Framed([&] { return GetInfoValue<std::int32_t>(GenTL::URL_INFO_SCHEMA_VER_MAJOR, GenTL::INFO_DATATYPE_INT32); });
}
std::int32_t PortURL::GetFileSchemaVersionMinor() {
  return Framed([&] { return GetInfoValue<std::int32_t>(GenTL::URL_INFO_SCHEMA_VER_MINOR, GenTL::INFO_DATATYPE_INT32); });
}
std::int32_t PortURL::GetFileVersionMajor() {
  return Framed([&] { return GetInfoValue<std::int32_t>(GenTL::URL_INFO_FILE_VER_MAJOR, GenTL::INFO_DATATYPE_INT32); });
}
std::int32_t PortURL::GetFileVersionMinor() {
  return Framed([&] { return GetInfoValue<std::int32_t>(GenTL::URL_INFO_FILE_VER_MINOR, GenTL::INFO_DATATYPE_INT32); });
}
std::int32_t PortURL::GetFileVersionSubminor() {
  return Framed(
      [&] { return GetInfoValue<std::int32_t>(GenTL::URL_INFO_FILE_VER_SUBMINOR, GenTL::INFO_DATATYPE_INT32); });
}
std::int32_t PortURL::GetScheme() {
  return Framed([&] { return GetInfoValue<std::int32_t>(GenTL::URL_INFO_SCHEME, GenTL::INFO_DATATYPE_INT32); });
}
std::uint64_t PortURL::GetFileRegisterAddress() {
  return Framed([&] {
    return GetInfoValue<std::uint64_t>(GenTL::URL_INFO_FILE_REGISTER_ADDRESS, GenTL::INFO_DATATYPE_UINT64);
  });
}
std::uint64_t PortURL::GetFileSize() {
  return Framed([&] { return GetInfoValue<std::uint64_t>(GenTL::URL_INFO_FILE_SIZE, GenTL::INFO_DATATYPE_UINT64); });
}
std::vector<std::uint8_t> PortURL::GetFileSHA1Hash() {
  return Framed([&] {
    GenTLRawInfo info = GetRawInfo(GenTL::URL_INFO_FILE_SHA1_HASH);
    CheckInfoDataType(GetInfoFunctionName(), GenTL::URL_INFO_FILE_SHA1_HASH, GenTL::INFO_DATATYPE_BUFFER,
                      info.infoDataType);
    return std::move(info.bytes);
  });
}
GenTLRawInfo PortURL::GetInfo(std::int32_t command) {
  return Framed([&] { return GetRawInfo(command); });
}
std::shared_ptr<Port> PortURL::GetParentPort() const { return LockOrThrow(parent); }

Port::Port(void* portHandle, const std::shared_ptr<GenTLProxy>& producer, const std::shared_ptr<PortGate>& above)
    : TGenTLInfoAccessor(producer),
      TGenTLChildManager(producer),
      proxy(producer),
      handle(portHandle),
      gate(std::make_shared<PortGate>(above)) {}

GenTL::GC_ERROR Port::CallGetInfo(std::int32_t command, GenTL::INFO_DATATYPE* type, void* buffer, size_t* size) {
  const PortGate::Pass pass(*gate);
  return GenTLCall::GCGetPortInfo(*proxy, handle, command, type, buffer, size);
}

// GenTL has no update call for port URLs.
GenTL::GC_ERROR Port::CallUpdateList(GenTL::bool8_t* changed, std::uint64_t) {
  *changed = 0;
  return GenTL::GC_ERR_SUCCESS;
}

GenTL::GC_ERROR Port::CallGetNumChildren(std::uint32_t* count) {
  const PortGate::Pass pass(*gate);
  return GenTLCall::GCGetNumPortURLs(*proxy, handle, count);
}

GenTL::GC_ERROR Port::CallGetChildID(unsigned int position, unsigned int& id) {
  id = position;
  return GenTL::GC_ERR_SUCCESS;
}

void Port::Read(void* buffer, std::uint64_t address, size_t length) {
  GuardModuleCall([&] {
    const PortGate::Pass pass(*gate);
    size_t moved = length;
    const GenTL::GC_ERROR result = GenTLCall::GCReadPort(*proxy, handle, address, buffer, &moved);
    NoteAnswer(result);
    CheckTransfer("GCReadPort", result, length, moved, proxy);
  });
}

void Port::Write(const void* buffer, std::uint64_t address, size_t length) {
  GuardModuleCall([&] {
    const PortGate::Pass pass(*gate);
    size_t moved = length;
    const GenTL::GC_ERROR result = GenTLCall::GCWritePort(*proxy, handle, address, buffer, &moved);
    NoteAnswer(result);
    CheckTransfer("GCWritePort", result, length, moved, proxy);
  });
}

void Port::NoteAnswer(GenTL::GC_ERROR result) {
  if (result == GenTL::GC_ERR_TIMEOUT)
    lastUnanswered = true;
  else if (result != GenTL::GC_ERR_ABORT)
    lastUnanswered = false;
}

std::vector<std::uint8_t> Port::Read(std::uint64_t address, size_t length) {
  return GuardModuleCall([&] {
    std::vector<std::uint8_t> bytes(length, 0);
    Read(bytes.data(), address, length);
    return bytes;
  });
}

void Port::Write(std::uint64_t address, const std::vector<std::uint8_t>& bytes) {
  Write(bytes.data(), address, bytes.size());
}

std::string Port::GetString(std::int32_t command) {
  return GuardModuleCall([&] { return GetInfoString(command, GenTL::INFO_DATATYPE_STRING); });
}

bool Port::GetFlag(std::int32_t command) {
  return GuardModuleCall([&] { return GetInfoValue<bool>(command, GenTL::INFO_DATATYPE_BOOL8); });
}

std::string Port::GetID() { return GetString(GenTL::PORT_INFO_ID); }
std::string Port::GetVendorName() { return GetString(GenTL::PORT_INFO_VENDOR); }
std::string Port::GetModelName() { return GetString(GenTL::PORT_INFO_MODEL); }
std::string Port::GetTLType() { return GetString(GenTL::PORT_INFO_TLTYPE); }
std::string Port::GetModuleName() { return GetString(GenTL::PORT_INFO_MODULE); }
std::string Port::GetVersion() { return GetString(GenTL::PORT_INFO_VERSION); }
std::string Port::GetName() { return GetString(GenTL::PORT_INFO_PORTNAME); }
bool Port::GetIsReadable() { return GetFlag(GenTL::PORT_INFO_ACCESS_READ); }
bool Port::GetIsWritable() { return GetFlag(GenTL::PORT_INFO_ACCESS_WRITE); }
bool Port::GetIsAvailable() { return !GetFlag(GenTL::PORT_INFO_ACCESS_NA); }
bool Port::GetIsImplemented() { return !GetFlag(GenTL::PORT_INFO_ACCESS_NI); }

std::int32_t Port::GetDataEndianness() {
  if (GetFlag(GenTL::PORT_INFO_LITTLE_ENDIAN)) return 1;
  return GetFlag(GenTL::PORT_INFO_BIG_ENDIAN) ? 2 : 0;
}

GenTLRawInfo Port::GetInfo(std::int32_t command) {
  return GuardModuleCall([&] { return GetRawInfo(command); });
}

std::vector<std::shared_ptr<PortURL>> Port::GetURLs() {
  return GuardModuleCall([&] {
    UpdateChildren(0);
    return GetChildren();
  });
}

}  // namespace vision::internal

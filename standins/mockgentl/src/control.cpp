// The MockTL_* control surface.

#include <cstring>

#include "mock.h"

using namespace mock;

#define MOCKTL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(S().mu); }
std::string Str(const char* s) { return s ? std::string(s) : std::string(); }
}  // namespace

MOCKTL_EXPORT void MockTL_Reset(void) {
  auto lock = Lock();
  std::vector<std::thread> joins;
  ResetState(S(), joins);
  lock.unlock();
  JoinAll(joins);
}

MOCKTL_EXPORT void MockTL_SetVersion(uint32_t major, uint32_t minor) {
  auto lock = Lock();
  S().settings.versionMajor = major;
  S().settings.versionMinor = minor;
}

MOCKTL_EXPORT void MockTL_SetSystemID(const char* id) {
  auto lock = Lock();
  S().systemId = Str(id);
}

MOCKTL_EXPORT void MockTL_ClearTree(void) {
  auto lock = Lock();
  S().interfaces.clear();
}

MOCKTL_EXPORT int32_t MockTL_AddInterface(const char* id, const char* displayName, const char* tlType) {
  auto lock = Lock();
  if (!id || FindInterfaceCfg(id)) return GC_ERR_INVALID_ID;
  auto i = std::make_shared<InterfaceCfg>();
  i->id = id;
  i->displayName = displayName ? displayName : id;
  i->tlType = tlType ? tlType : "U3V";
  S().interfaces.push_back(i);
  return GC_ERR_SUCCESS;
}

MOCKTL_EXPORT int32_t MockTL_RemoveInterface(const char* id) {
  auto lock = Lock();
  auto& list = S().interfaces;
  for (auto it = list.begin(); it != list.end(); ++it)
    if ((*it)->id == Str(id)) {
      list.erase(it);
      return GC_ERR_SUCCESS;
    }
  return GC_ERR_INVALID_ID;
}

MOCKTL_EXPORT int32_t MockTL_AddDevice(const char* interfaceId, const MockTL_DeviceInfo* info) {
  auto lock = Lock();
  auto i = FindInterfaceCfg(Str(interfaceId));
  if (!i || !info) return GC_ERR_INVALID_ID;
  auto d = MakeDeviceCfg(*info);
  for (auto& other : i->devices)
    if (other->id == d->id) return GC_ERR_INVALID_ID;
  i->devices.push_back(d);
  return GC_ERR_SUCCESS;
}

MOCKTL_EXPORT int32_t MockTL_RemoveDevice(const char* interfaceId, const char* deviceId) {
  auto lock = Lock();
  auto i = FindInterfaceCfg(Str(interfaceId));
  if (!i) return GC_ERR_INVALID_ID;
  for (auto it = i->devices.begin(); it != i->devices.end(); ++it)
    if ((*it)->id == Str(deviceId)) {
      i->devices.erase(it);
      return GC_ERR_SUCCESS;
    }
  return GC_ERR_INVALID_ID;
}

MOCKTL_EXPORT int32_t MockTL_SetDeviceStreams(const char* interfaceId, const char* deviceId,
                                              const char* const* streamIds, uint32_t count) {
  auto lock = Lock();
  auto d = FindDeviceCfg(Str(interfaceId), Str(deviceId));
  if (!d || (count && !streamIds)) return GC_ERR_INVALID_ID;
  d->streams.clear();
  for (uint32_t k = 0; k < count; ++k) d->streams.push_back(Str(streamIds[k]));
  return GC_ERR_SUCCESS;
}

MOCKTL_EXPORT void MockTL_SetResetDuration(uint32_t milliseconds) {
  auto lock = Lock();
  S().settings.resetMs = milliseconds;
}

MOCKTL_EXPORT void MockTL_InjectError(const char* function, int32_t result, int32_t reportedCode, const char* text,
                                      uint32_t nthCall) {
  auto lock = Lock();
  S().injections.push_back(Injection{Str(function), result, reportedCode ? reportedCode : result, Str(text), nthCall});
}

MOCKTL_EXPORT void MockTL_ClearErrors(void) {
  auto lock = Lock();
  S().injections.clear();
}

MOCKTL_EXPORT void MockTL_OverrideInfo(const char* function, int32_t command, int32_t dataType, const void* bytes,
                                       size_t size) {
  auto lock = Lock();
  const auto* p = static_cast<const uint8_t*>(bytes);
  S().overrides[{Str(function), command}] = InfoOverride{dataType, p ? std::vector<uint8_t>(p, p + size) : std::vector<uint8_t>{}};
}

MOCKTL_EXPORT void MockTL_ClearInfoOverrides(void) {
  auto lock = Lock();
  S().overrides.clear();
}

MOCKTL_EXPORT int32_t MockTL_SetPortInfo(const char* port, const char* tlType, int32_t readable, int32_t writable) {
  auto lock = Lock();
  auto ports = PortsNamed(Str(port));
  for (PortData* p : ports) {
    if (tlType) p->tlType = tlType;
    p->readable = readable != 0;
    p->writable = writable != 0;
  }
  return ports.empty() ? GC_ERR_INVALID_ID : GC_ERR_SUCCESS;
}

MOCKTL_EXPORT int32_t MockTL_WritePortMemory(const char* port, uint64_t address, const void* data, size_t size) {
  if (!data && size) return GC_ERR_INVALID_PARAMETER;
  auto lock = Lock();
  auto ports = PortsNamed(Str(port));
  for (PortData* p : ports) {
    if (p->memory.size() < address + size) p->memory.resize(address + size);
    if (size) std::memcpy(p->memory.data() + address, data, size);
  }
  return ports.empty() ? GC_ERR_INVALID_ID : GC_ERR_SUCCESS;
}

MOCKTL_EXPORT int32_t MockTL_ReadPortMemory(const char* port, uint64_t address, void* data, size_t size) {
  if (!data && size) return GC_ERR_INVALID_PARAMETER;
  auto lock = Lock();
  auto ports = PortsNamed(Str(port));
  if (ports.empty()) return GC_ERR_INVALID_ID;
  const auto& memory = ports.front()->memory;
  if (address > memory.size() || size > memory.size() - address) return GC_ERR_INVALID_ADDRESS;
  if (size) std::memcpy(data, memory.data() + address, size);
  return GC_ERR_SUCCESS;
}

MOCKTL_EXPORT int32_t MockTL_SetPortXML(const char* port, const char* fileName, const char* xml, size_t size,
                                        uint64_t address, int32_t zipped) {
  auto lock = Lock();
  auto ports = PortsNamed(Str(port));
  if (!xml && size) return GC_ERR_INVALID_PARAMETER;
  const std::vector<uint8_t> bytes(xml, xml + size);
  for (PortData* p : ports) SetXml(*p, Str(fileName), bytes, address, zipped != 0);
  return ports.empty() ? GC_ERR_INVALID_ID : GC_ERR_SUCCESS;
}

MOCKTL_EXPORT int32_t MockTL_AddPortURL(const char* port, const char* url, int32_t scheme, const char* fileName,
                                        uint64_t address, uint64_t size) {
  auto lock = Lock();
  auto ports = PortsNamed(Str(port));
  for (PortData* p : ports) p->urls.push_back(Url{Str(url), scheme, Str(fileName), address, size, {}});
  return ports.empty() ? GC_ERR_INVALID_ID : GC_ERR_SUCCESS;
}

MOCKTL_EXPORT int32_t MockTL_ClearPortURLs(const char* port) {
  auto lock = Lock();
  auto ports = PortsNamed(Str(port));
  for (PortData* p : ports) p->urls.clear();
  return ports.empty() ? GC_ERR_INVALID_ID : GC_ERR_SUCCESS;
}

MOCKTL_EXPORT int32_t MockTL_GetCameraXML(int32_t gige, char* buffer, size_t* size) {
  const std::string xml = CameraXml(gige != 0);
  if (!size) return GC_ERR_INVALID_PARAMETER;
  if (buffer) {
    if (*size < xml.size()) return GC_ERR_BUFFER_TOO_SMALL;
    std::memcpy(buffer, xml.data(), xml.size());
  }
  *size = xml.size();
  return GC_ERR_SUCCESS;
}

MOCKTL_EXPORT int32_t MockTL_PostEvent(int32_t type, uint64_t eventId, const void* data, size_t size) {
  auto lock = Lock();
  EventData e;
  e.id = eventId;
  e.bytes.resize(8);
  std::memcpy(e.bytes.data(), &eventId, 8);
  const auto* p = static_cast<const uint8_t*>(data);
  if (p) e.bytes.insert(e.bytes.end(), p, p + size);
  return PostLocked(nullptr, type, std::move(e));
}

MOCKTL_EXPORT int32_t MockTL_PostRawEvent(int32_t type, const void* data, size_t size) {
  auto lock = Lock();
  EventData e;
  const auto* p = static_cast<const uint8_t*>(data);
  if (p) e.bytes.assign(p, p + size);
  return PostLocked(nullptr, type, std::move(e));
}

MOCKTL_EXPORT void MockTL_SetStreamFormat(uint32_t width, uint32_t height, uint32_t pixelFormat) {
  auto lock = Lock();
  for (PortData* p : PortsNamed("Device")) {
    WriteU32(*p, mocktl::kWidthAddress, width);
    WriteU32(*p, mocktl::kHeightAddress, height);
    WriteU32(*p, mocktl::kPixelFormatAddress, pixelFormat);
  }
}

MOCKTL_EXPORT void MockTL_SetFrameRate(double framesPerSecond) {
  auto lock = Lock();
  S().settings.frameRate = framesPerSecond;
}

MOCKTL_EXPORT void MockTL_SetChunkMode(int32_t on) {
  auto lock = Lock();
  S().settings.chunkMode = on != 0;
}

MOCKTL_EXPORT void MockTL_SetMultiPart(uint32_t parts) {
  auto lock = Lock();
  S().settings.multiPart = parts;
}

MOCKTL_EXPORT void MockTL_SetIncompleteEvery(uint32_t n) {
  auto lock = Lock();
  S().settings.incompleteEvery = n;
}

MOCKTL_EXPORT void MockTL_HoldStops(uint32_t count) {
  auto lock = Lock();
  S().settings.stopsToHold = count;
  ++S().holdGeneration;
  S().stopHeld.notify_all();
}

MOCKTL_EXPORT int32_t MockTL_SetReadSequence(const char* port, uint64_t address, const void* blocks, size_t size,
                                             uint32_t count) {
  if (count != 0 && (!blocks || size == 0)) return GC_ERR_INVALID_PARAMETER;
  auto lock = Lock();
  auto ports = PortsNamed(Str(port));
  for (PortData* p : ports) {
    std::erase_if(p->readSequences, [&](const PortData::ReadSequence& r) { return r.address == address; });
    if (count == 0) continue;
    PortData::ReadSequence sequence;
    sequence.address = address;
    for (uint32_t i = 0; i < count; ++i) {
      const auto* first = static_cast<const uint8_t*>(blocks) + i * size;
      sequence.blocks.emplace_back(first, first + size);
    }
    p->readSequences.push_back(std::move(sequence));
    if (p->memory.size() < address + size) p->memory.resize(address + size);
  }
  return ports.empty() ? GC_ERR_INVALID_ID : GC_ERR_SUCCESS;
}

MOCKTL_EXPORT void MockTL_SetPortTransferLimit(size_t bytes) {
  auto lock = Lock();
  S().settings.portTransferLimit = bytes;
}

namespace {
// The lines, one a line, copied out as GenTL's text functions do.
int32_t CopyLines(const std::vector<std::string>& lines, char* buffer, size_t* size) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  if (!size) return GC_ERR_INVALID_PARAMETER;
  if (buffer) {
    if (*size < text.size() + 1) return GC_ERR_BUFFER_TOO_SMALL;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
  }
  *size = text.size() + 1;
  return GC_ERR_SUCCESS;
}
}  // namespace

MOCKTL_EXPORT int32_t MockTL_GetCallLog(char* buffer, size_t* size) {
  auto lock = Lock();
  return CopyLines(S().log, buffer, size);
}

MOCKTL_EXPORT void MockTL_ClearCallLog(void) {
  auto lock = Lock();
  S().log.clear();
  S().misuse.clear();
}

MOCKTL_EXPORT int32_t MockTL_GetMisuseLog(char* buffer, size_t* size) {
  auto lock = Lock();
  return CopyLines(S().misuse, buffer, size);
}

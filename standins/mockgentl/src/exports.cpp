// The 47 required GenTL functions of the mock producer.

#include <algorithm>
#include <cstring>
#include <sstream>

#include "entry.h"
#include "platform/module.h"

using namespace mock;

namespace {

#define MOCK_FIND(var, Type, kind, handle, name)                                            \
  auto* var = Find<Type>(handle, kind);                                                     \
  if (!var) return Fail(GC_ERR_INVALID_HANDLE, std::string(name) + ": invalid handle");

Answer TlAnswer(int32_t cmd, bool& known) {
  auto& s = S();
  known = true;
  switch (cmd) {
    case TL_INFO_ID: return Text(s.systemId);
    case TL_INFO_VENDOR: return Text("Mock");
    case TL_INFO_MODEL: return Text("MockTL");
    case TL_INFO_VERSION: return Text("1.0");
    case TL_INFO_TLTYPE: return Text(s.sharedPorts["TLPort"]->tlType);
    case TL_INFO_NAME: return Text(platform::modulePathOf(reinterpret_cast<const void*>(&S)).filename().string());
    case TL_INFO_PATHNAME: return Text(platform::modulePathOf(reinterpret_cast<const void*>(&S)).string());
    case TL_INFO_DISPLAYNAME: return Text("Mock GenTL producer");
    case TL_INFO_CHAR_ENCODING: return Value<int32_t>(INFO_DATATYPE_INT32, TL_CHAR_ENCODING_ASCII);
    case TL_INFO_GENTL_VER_MAJOR:
    case TL_INFO_GENTL_VER_MINOR:
      // A producer of before GenTL 1.1 may not know these commands.
      known = ReportsVersion();
      return Value<uint32_t>(INFO_DATATYPE_UINT32,
                             cmd == TL_INFO_GENTL_VER_MAJOR ? s.settings.versionMajor : s.settings.versionMinor);
    default: known = false; return {};
  }
}

Answer InterfaceAnswer(const InterfaceCfg& i, int32_t cmd, bool& known) {
  known = true;
  switch (cmd) {
    case INTERFACE_INFO_ID: return Text(i.id);
    case INTERFACE_INFO_DISPLAYNAME: return Text(i.displayName);
    case INTERFACE_INFO_TLTYPE: return Text(i.tlType);
    default: known = false; return {};
  }
}

bool IsOpen(const DeviceCfg& d) {
  for (auto& [h, o] : S().live)
    if (o->kind == Kind::Device && static_cast<DeviceObj*>(o.get())->cfg.get() == &d) return true;
  return false;
}

Answer DeviceAnswer(const DeviceCfg& d, int32_t cmd, bool& known) {
  known = true;
  switch (cmd) {
    case DEVICE_INFO_ID: return Text(d.id);
    case DEVICE_INFO_VENDOR: return Text(d.vendor);
    case DEVICE_INFO_MODEL: return Text(d.model);
    case DEVICE_INFO_TLTYPE: return Text(d.tlType);
    case DEVICE_INFO_DISPLAYNAME: return Text(d.displayName);
    case DEVICE_INFO_ACCESS_STATUS:
      return Value<int32_t>(INFO_DATATYPE_INT32, IsOpen(d) ? DEVICE_ACCESS_STATUS_OPEN_READWRITE : d.accessStatus);
    case DEVICE_INFO_USER_DEFINED_NAME: return Text(d.userName);
    case DEVICE_INFO_SERIAL_NUMBER: return Text(d.serial);
    case DEVICE_INFO_VERSION: return Text(d.version);
    case DEVICE_INFO_TIMESTAMP_FREQUENCY: return Value<uint64_t>(INFO_DATATYPE_UINT64, 1000000000ULL);
    default: known = false; return {};
  }
}

template <class Pred>
bool AnyOpen(Kind kind, Pred pred) {
  for (auto& [h, o] : S().live)
    if (o->kind == kind && o->open && pred(*o)) return true;
  return false;
}

std::shared_ptr<Obj> Keep(void* handle) {
  NoteClosedHandle(handle);
  auto& s = S();
  auto it = s.live.find(handle);
  return it == s.live.end() ? nullptr : it->second;
}

void* Add(std::shared_ptr<Obj> obj) {
  void* h = obj.get();
  S().live[h] = std::move(obj);
  return h;
}

GC_ERROR CloseHandle(std::unique_lock<std::mutex>& lock, void* handle, Kind kind, const char* name) {
  auto keep = Keep(handle);
  if (!keep || keep->kind != kind || !keep->open) return Fail(GC_ERR_INVALID_HANDLE, std::string(name) + ": invalid handle");
  NoteOpenChildren(*keep, name);
  std::vector<std::thread> joins;
  CloseLocked(*keep, joins);
  lock.unlock();
  JoinAll(joins);
  return GC_ERR_SUCCESS;
}

}  // namespace

// ---- Library ----

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE GCGetInfo(TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                                                size_t* piSize) {
  MOCK_ENTER("GCGetInfo", iInfoCmd);
  bool known = false;
  const Answer a = TlAnswer(iInfoCmd, known);
  return Deliver("GCGetInfo", iInfoCmd, known, a, piType, pBuffer, piSize);
}

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE GCGetLastError(GC_ERROR* piErrorCode, char* sErrText, size_t* piSize) {
  MOCK_ENTER("GCGetLastError", sErrText ? "buffer" : "size");
  return LastErrorOfThread(piErrorCode, sErrText, piSize);
}

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE GCInitLib(void) {
  MOCK_ENTER("GCInitLib");
  if (S().initialised) return Fail(GC_ERR_RESOURCE_IN_USE, "GCInitLib: the library is initialised already");
  S().initialised = true;
  S().libraryClosed = false;
  return GC_ERR_SUCCESS;
}

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE GCCloseLib(void) {
  MOCK_ENTER("GCCloseLib");
  MOCK_REQUIRE_INIT("GCCloseLib");
  auto& s = S();
  std::vector<std::shared_ptr<Obj>> open;
  for (auto& [h, o] : s.live) open.push_back(o);
  for (auto& o : open)
    if (o->open && o->kind != Kind::Remote) s.misuse.push_back(std::string("GCCloseLib with an open ") + KindName(o->kind));
  std::vector<std::thread> joins;
  for (auto& o : open) CloseLocked(*o, joins);
  s.initialised = false;
  s.libraryClosed = true;
  lock.unlock();
  JoinAll(joins);
  return GC_ERR_SUCCESS;
}

// ---- Ports ----

// A producer that moves fewer bytes than asked and says so only in the count.
static void LimitTransfer(size_t* size) {
  const size_t limit = S().settings.portTransferLimit;
  if (limit != 0 && *size > limit) *size = limit;
}

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE GCReadPort(PORT_HANDLE hPort, uint64_t iAddress, void* pBuffer,
                                                 size_t* piSize) {
  MOCK_ENTER("GCReadPort", std::hex, iAddress, std::dec, piSize ? *piSize : 0);
  MOCK_REQUIRE_INIT("GCReadPort");
  PortData* port = PortOf(hPort);
  if (!port) return Fail(GC_ERR_INVALID_HANDLE, "GCReadPort: invalid port handle");
  if (!pBuffer || !piSize) return Fail(GC_ERR_INVALID_PARAMETER, "GCReadPort: no buffer");
  if (!port->readable) return Fail(GC_ERR_ACCESS_DENIED, "GCReadPort: the port is not readable");
  if (iAddress > port->memory.size() || *piSize > port->memory.size() - iAddress)
    return Fail(GC_ERR_INVALID_ADDRESS, "GCReadPort: address out of the register space");
  LimitTransfer(piSize);
  BeforeRead(*port, iAddress, *piSize);
  CopyBytes(pBuffer, port->memory.data() + iAddress, *piSize);
  return GC_ERR_SUCCESS;
}

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE GCWritePort(PORT_HANDLE hPort, uint64_t iAddress, const void* pBuffer,
                                                  size_t* piSize) {
  MOCK_ENTER("GCWritePort", std::hex, iAddress, std::dec, piSize ? *piSize : 0);
  MOCK_REQUIRE_INIT("GCWritePort");
  PortData* port = PortOf(hPort);
  if (!port) return Fail(GC_ERR_INVALID_HANDLE, "GCWritePort: invalid port handle");
  if (!pBuffer || !piSize) return Fail(GC_ERR_INVALID_PARAMETER, "GCWritePort: no buffer");
  if (!port->writable) return Fail(GC_ERR_ACCESS_DENIED, "GCWritePort: the port is not writable");
  if (iAddress > port->memory.size() || *piSize > port->memory.size() - iAddress)
    return Fail(GC_ERR_INVALID_ADDRESS, "GCWritePort: address out of the register space");
  auto* remote = Find<RemoteObj>(hPort, Kind::Remote);
  if (remote && remote->device->cfg->tlType == "GEV" && iAddress == mocktl::kGevCmdLengthTestAddress) {
    // A command longer than the producer's command length does not reach the camera.
    const uint32_t length = ReadU32(*remote->device->cfg->localPort, mocktl::kDeviceGevCmdLengthAddress);
    if (*piSize + 36 > length) return Fail(GC_ERR_IO, "GCWritePort: command longer than GevGVCPCMDLength");
  }
  LimitTransfer(piSize);
  CopyBytes(port->memory.data() + iAddress, pBuffer, *piSize);
  if (remote) OnRemoteWrite(*remote->device->cfg, iAddress, *piSize);
  return GC_ERR_SUCCESS;
}

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE GCGetPortURL(PORT_HANDLE hPort, char* sURL, size_t* piSize) {
  MOCK_ENTER("GCGetPortURL");
  MOCK_REQUIRE_INIT("GCGetPortURL");
  PortData* port = PortOf(hPort);
  if (!port) return Fail(GC_ERR_INVALID_HANDLE, "GCGetPortURL: invalid port handle");
  if (port->urls.empty()) return Fail(GC_ERR_NOT_AVAILABLE, "GCGetPortURL: the port has no description");
  return CopyText(port->urls.front().url, sURL, piSize);
}

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE GCGetPortInfo(PORT_HANDLE hPort, PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                                                    void* pBuffer, size_t* piSize) {
  MOCK_ENTER("GCGetPortInfo", iInfoCmd);
  MOCK_REQUIRE_INIT("GCGetPortInfo");
  PortData* port = PortOf(hPort);
  if (!port) return Fail(GC_ERR_INVALID_HANDLE, "GCGetPortInfo: invalid port handle");
  static const std::map<std::string, std::string> kModule = {{"TLPort", "TLSystem"},
                                                             {"InterfacePort", "TLInterface"},
                                                             {"DevicePort", "TLDevice"},
                                                             {"StreamPort", "TLDataStream"},
                                                             {"Device", "Device"}};
  bool known = true;
  Answer a;
  switch (iInfoCmd) {
    case PORT_INFO_ID: a = Text(port->name); break;
    case PORT_INFO_VENDOR: a = Text("Mock"); break;
    case PORT_INFO_MODEL: a = Text("MockTL"); break;
    case PORT_INFO_TLTYPE: a = Text(port->tlType); break;
    case PORT_INFO_MODULE: a = Text(kModule.at(port->name)); break;
    case PORT_INFO_LITTLE_ENDIAN: a = Value<uint8_t>(INFO_DATATYPE_BOOL8, 1); break;
    case PORT_INFO_BIG_ENDIAN: a = Value<uint8_t>(INFO_DATATYPE_BOOL8, 0); break;
    case PORT_INFO_ACCESS_READ: a = Value<uint8_t>(INFO_DATATYPE_BOOL8, port->readable); break;
    case PORT_INFO_ACCESS_WRITE: a = Value<uint8_t>(INFO_DATATYPE_BOOL8, port->writable); break;
    case PORT_INFO_ACCESS_NA: a = Value<uint8_t>(INFO_DATATYPE_BOOL8, !port->readable && !port->writable); break;
    case PORT_INFO_ACCESS_NI: a = Value<uint8_t>(INFO_DATATYPE_BOOL8, 0); break;
    case PORT_INFO_VERSION: a = Text("1.0"); break;
    case PORT_INFO_PORTNAME: a = Text(port->name); break;
    default: known = false;
  }
  return Deliver("GCGetPortInfo", iInfoCmd, known, a, piType, pBuffer, piSize);
}

// ---- Events ----

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE GCRegisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID,
                                                      EVENT_HANDLE* phEvent) {
  MOCK_ENTER("GCRegisterEvent", iEventID);
  MOCK_REQUIRE_INIT("GCRegisterEvent");
  auto src = Keep(hEventSrc);
  if (!src || !src->open || src->kind == Kind::Event || src->kind == Kind::Remote)
    return Fail(GC_ERR_INVALID_HANDLE, "GCRegisterEvent: invalid event source");
  if (!phEvent) return Fail(GC_ERR_INVALID_PARAMETER, "GCRegisterEvent: no event handle pointer");
  if (iEventID == EVENT_NEW_BUFFER && src->kind != Kind::Stream)
    return Fail(GC_ERR_NOT_IMPLEMENTED, "GCRegisterEvent: new-buffer events come from data streams only");
  if (AnyOpen(Kind::Event, [&](Obj& o) {
        auto& e = static_cast<EventObj&>(o);
        return e.source == hEventSrc && e.type == iEventID;
      }))
    return Fail(GC_ERR_RESOURCE_IN_USE, "GCRegisterEvent: the event is registered already");
  auto ev = std::make_shared<EventObj>();
  ev->source = hEventSrc;
  ev->type = iEventID;
  if (iEventID == EVENT_NEW_BUFFER) {
    // Buffers filled before anyone listened are delivered now.
    auto& st = static_cast<StreamObj&>(*src);
    for (BufferObj* b : st.output) {
      EVENT_NEW_BUFFER_DATA d{b, b->priv};
      EventData data;
      data.bytes.assign(reinterpret_cast<uint8_t*>(&d), reinterpret_cast<uint8_t*>(&d) + sizeof d);
      ev->queue.push_back(std::move(data));
      ++ev->fired;
    }
    st.output.clear();
  }
  *phEvent = Add(ev);
  return GC_ERR_SUCCESS;
}

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE GCUnregisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID) {
  MOCK_ENTER("GCUnregisterEvent", iEventID);
  MOCK_REQUIRE_INIT("GCUnregisterEvent");
  NoteClosedHandle(hEventSrc);
  for (auto& [h, o] : S().live) {
    if (o->kind != Kind::Event) continue;
    auto& e = static_cast<EventObj&>(*o);
    if (e.source == hEventSrc && e.type == iEventID) return CloseHandle(lock, h, Kind::Event, "GCUnregisterEvent");
  }
  if (!Keep(hEventSrc)) return Fail(GC_ERR_INVALID_HANDLE, "GCUnregisterEvent: invalid event source");
  return Fail(GC_ERR_NOT_AVAILABLE, "GCUnregisterEvent: the event is not registered");
}

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE EventGetData(EVENT_HANDLE hEvent, void* pBuffer, size_t* piSize,
                                                   uint64_t iTimeout) {
  MOCK_ENTER("EventGetData", iTimeout);
  MOCK_REQUIRE_INIT("EventGetData");
  auto keep = Keep(hEvent);
  if (!keep || keep->kind != Kind::Event || !keep->open) return Fail(GC_ERR_INVALID_HANDLE, "EventGetData: invalid handle");
  auto& ev = static_cast<EventObj&>(*keep);
  if (!piSize) return Fail(GC_ERR_INVALID_PARAMETER, "EventGetData: no size");
  auto ready = [&] { return !ev.queue.empty() || ev.kills > 0 || !ev.open; };
  // Beyond about 30 years a time-out is as good as none.
  if (iTimeout == GENTL_INFINITE || iTimeout > 1000000000000ULL) {
    ev.cv.wait(lock, ready);
  } else {
    ev.cv.wait_until(lock, Clock::now() + std::chrono::milliseconds(iTimeout), ready);
  }
  if (ev.kills > 0) {
    --ev.kills;
    return Fail(GC_ERR_ABORT, "EventGetData: the wait was killed");
  }
  if (!ev.open) return Fail(GC_ERR_ABORT, "EventGetData: the event was unregistered");
  if (ev.queue.empty()) return Fail(GC_ERR_TIMEOUT, "EventGetData: no event within the time-out");
  auto& front = ev.queue.front();
  if (!pBuffer) return Fail(GC_ERR_INVALID_PARAMETER, "EventGetData: no buffer");
  if (*piSize < front.bytes.size()) return Fail(GC_ERR_BUFFER_TOO_SMALL, "EventGetData: buffer too small");
  CopyBytes(pBuffer, front.bytes.data(), front.bytes.size());
  *piSize = front.bytes.size();
  ev.queue.pop_front();
  return GC_ERR_SUCCESS;
}

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE EventGetDataInfo(EVENT_HANDLE hEvent, const void* pInBuffer, size_t iInSize,
                                                       EVENT_DATA_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                                                       void* pOutBuffer, size_t* piOutSize) {
  MOCK_ENTER("EventGetDataInfo", iInfoCmd);
  MOCK_REQUIRE_INIT("EventGetDataInfo");
  MOCK_FIND(ev, EventObj, Kind::Event, hEvent, "EventGetDataInfo");
  if (!pInBuffer) return Fail(GC_ERR_INVALID_PARAMETER, "EventGetDataInfo: no event data");
  const auto* in = static_cast<const uint8_t*>(pInBuffer);
  bool known = true;
  Answer a;
  if (ev->type == EVENT_NEW_BUFFER) {
    if (iInSize < sizeof(EVENT_NEW_BUFFER_DATA)) return Fail(GC_ERR_INVALID_PARAMETER, "EventGetDataInfo: data too short");
    EVENT_NEW_BUFFER_DATA d;
    std::memcpy(&d, in, sizeof d);
    if (iInfoCmd == EVENT_DATA_ID) a = Value<void*>(INFO_DATATYPE_PTR, d.BufferHandle);
    else if (iInfoCmd == EVENT_DATA_VALUE) a = Value<void*>(INFO_DATATYPE_PTR, d.pUserPointer);
    else known = false;
  } else {
    // Other events carry an 8-byte event ID followed by their data.
    if (iInSize < 8) return Fail(GC_ERR_INVALID_PARAMETER, "EventGetDataInfo: data too short");
    if (iInfoCmd == EVENT_DATA_ID) a = Bytes(INFO_DATATYPE_UINT64, in, 8);
    else if (iInfoCmd == EVENT_DATA_VALUE) a = Bytes(INFO_DATATYPE_BUFFER, in + 8, iInSize - 8);
    else if (iInfoCmd == EVENT_DATA_NUMID) a = Value<uint64_t>(INFO_DATATYPE_UINT64, 1);
    else known = false;
  }
  return Deliver("EventGetDataInfo", iInfoCmd, known, a, piType, pOutBuffer, piOutSize);
}

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE EventGetInfo(EVENT_HANDLE hEvent, EVENT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                                                   void* pBuffer, size_t* piSize) {
  MOCK_ENTER("EventGetInfo", iInfoCmd);
  MOCK_REQUIRE_INIT("EventGetInfo");
  MOCK_FIND(ev, EventObj, Kind::Event, hEvent, "EventGetInfo");
  const size_t maxSize = ev->type == EVENT_NEW_BUFFER ? sizeof(EVENT_NEW_BUFFER_DATA) : 8 + 4096;
  bool known = true;
  Answer a;
  switch (iInfoCmd) {
    case EVENT_EVENT_TYPE: a = Value<int32_t>(INFO_DATATYPE_INT32, ev->type); break;
    case EVENT_NUM_IN_QUEUE: a = Value<size_t>(INFO_DATATYPE_SIZET, ev->queue.size()); break;
    case EVENT_NUM_FIRED: a = Value<uint64_t>(INFO_DATATYPE_UINT64, ev->fired); break;
    case EVENT_SIZE_MAX: a = Value<size_t>(INFO_DATATYPE_SIZET, maxSize); break;
    case EVENT_INFO_DATA_SIZE_MAX: a = Value<size_t>(INFO_DATATYPE_SIZET, maxSize); break;
    default: known = false;
  }
  return Deliver("EventGetInfo", iInfoCmd, known, a, piType, pBuffer, piSize);
}

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE EventFlush(EVENT_HANDLE hEvent) {
  MOCK_ENTER("EventFlush");
  MOCK_REQUIRE_INIT("EventFlush");
  MOCK_FIND(ev, EventObj, Kind::Event, hEvent, "EventFlush");
  ev->queue.clear();
  return GC_ERR_SUCCESS;
}

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE EventKill(EVENT_HANDLE hEvent) {
  MOCK_ENTER("EventKill");
  MOCK_REQUIRE_INIT("EventKill");
  MOCK_FIND(ev, EventObj, Kind::Event, hEvent, "EventKill");
  ++ev->kills;
  ev->cv.notify_all();
  return GC_ERR_SUCCESS;
}

// ---- System ----

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE TLOpen(TL_HANDLE* phTL) {
  MOCK_ENTER("TLOpen");
  MOCK_REQUIRE_INIT("TLOpen");
  if (!phTL) return Fail(GC_ERR_INVALID_PARAMETER, "TLOpen: no handle pointer");
  if (S().system) return Fail(GC_ERR_RESOURCE_IN_USE, "TLOpen: the system is open already");
  auto sys = std::make_shared<SystemObj>();
  S().system = sys;
  *phTL = Add(sys);
  return GC_ERR_SUCCESS;
}

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE TLClose(TL_HANDLE hTL) {
  MOCK_ENTER("TLClose");
  MOCK_REQUIRE_INIT("TLClose");
  return CloseHandle(lock, hTL, Kind::System, "TLClose");
}

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE TLGetInfo(TL_HANDLE hTL, TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                                                void* pBuffer, size_t* piSize) {
  MOCK_ENTER("TLGetInfo", iInfoCmd);
  MOCK_REQUIRE_INIT("TLGetInfo");
  MOCK_FIND(sys, SystemObj, Kind::System, hTL, "TLGetInfo");
  bool known = false;
  const Answer a = TlAnswer(iInfoCmd, known);
  return Deliver("TLGetInfo", iInfoCmd, known, a, piType, pBuffer, piSize);
}

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE TLGetNumInterfaces(TL_HANDLE hTL, uint32_t* piNumIfaces) {
  MOCK_ENTER("TLGetNumInterfaces");
  MOCK_REQUIRE_INIT("TLGetNumInterfaces");
  MOCK_FIND(sys, SystemObj, Kind::System, hTL, "TLGetNumInterfaces");
  if (!piNumIfaces) return Fail(GC_ERR_INVALID_PARAMETER, "TLGetNumInterfaces: no count pointer");
  *piNumIfaces = static_cast<uint32_t>(AnnouncedCount("TLGetNumInterfaces", sys->interfaceIds.size()));
  return GC_ERR_SUCCESS;
}

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE TLGetInterfaceID(TL_HANDLE hTL, uint32_t iIndex, char* sID, size_t* piSize) {
  MOCK_ENTER("TLGetInterfaceID", iIndex);
  MOCK_REQUIRE_INIT("TLGetInterfaceID");
  MOCK_FIND(sys, SystemObj, Kind::System, hTL, "TLGetInterfaceID");
  return CopyListedID("TLGetInterfaceID", "TLGetNumInterfaces", sys->interfaceIds, iIndex, sID, piSize);
}

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE TLGetInterfaceInfo(TL_HANDLE hTL, const char* sIfaceID,
                                                         INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                                                         void* pBuffer, size_t* piSize) {
  MOCK_ENTER("TLGetInterfaceInfo", Id(sIfaceID), iInfoCmd);
  MOCK_REQUIRE_INIT("TLGetInterfaceInfo");
  MOCK_FIND(sys, SystemObj, Kind::System, hTL, "TLGetInterfaceInfo");
  auto cfg = sIfaceID ? FindInterfaceCfg(sIfaceID) : nullptr;
  if (!cfg) return Fail(GC_ERR_INVALID_ID, "TLGetInterfaceInfo: unknown interface " + Id(sIfaceID));
  bool known = false;
  const Answer a = InterfaceAnswer(*cfg, iInfoCmd, known);
  return Deliver("TLGetInterfaceInfo", iInfoCmd, known, a, piType, pBuffer, piSize);
}

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE TLOpenInterface(TL_HANDLE hTL, const char* sIfaceID, IF_HANDLE* phIface) {
  MOCK_ENTER("TLOpenInterface", Id(sIfaceID));
  MOCK_REQUIRE_INIT("TLOpenInterface");
  MOCK_FIND(sys, SystemObj, Kind::System, hTL, "TLOpenInterface");
  if (!phIface) return Fail(GC_ERR_INVALID_PARAMETER, "TLOpenInterface: no handle pointer");
  auto cfg = sIfaceID ? FindInterfaceCfg(sIfaceID) : nullptr;
  if (!cfg) return Fail(GC_ERR_INVALID_ID, "TLOpenInterface: unknown interface " + Id(sIfaceID));
  if (AnyOpen(Kind::Interface, [&](Obj& o) { return static_cast<InterfaceObj&>(o).cfg == cfg; }))
    return Fail(GC_ERR_RESOURCE_IN_USE, "TLOpenInterface: the interface is open already");
  auto obj = std::make_shared<InterfaceObj>();
  obj->cfg = cfg;
  obj->parent = sys;
  *phIface = Add(obj);
  return GC_ERR_SUCCESS;
}

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE TLUpdateInterfaceList(TL_HANDLE hTL, bool8_t* pbChanged, uint64_t iTimeout) {
  MOCK_ENTER("TLUpdateInterfaceList", iTimeout);
  MOCK_REQUIRE_INIT("TLUpdateInterfaceList");
  MOCK_FIND(sys, SystemObj, Kind::System, hTL, "TLUpdateInterfaceList");
  std::vector<std::string> ids;
  for (auto& i : S().interfaces) ids.push_back(i->id);
  const bool changed = ids != sys->interfaceIds;
  sys->interfaceIds = std::move(ids);
  if (pbChanged) *pbChanged = changed;
  return GC_ERR_SUCCESS;
}

// ---- Interface ----

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE IFClose(IF_HANDLE hIface) {
  MOCK_ENTER("IFClose");
  MOCK_REQUIRE_INIT("IFClose");
  return CloseHandle(lock, hIface, Kind::Interface, "IFClose");
}

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE IFGetInfo(IF_HANDLE hIface, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                                                void* pBuffer, size_t* piSize) {
  MOCK_ENTER("IFGetInfo", iInfoCmd);
  MOCK_REQUIRE_INIT("IFGetInfo");
  MOCK_FIND(itf, InterfaceObj, Kind::Interface, hIface, "IFGetInfo");
  bool known = false;
  const Answer a = InterfaceAnswer(*itf->cfg, iInfoCmd, known);
  return Deliver("IFGetInfo", iInfoCmd, known, a, piType, pBuffer, piSize);
}

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE IFGetNumDevices(IF_HANDLE hIface, uint32_t* piNumDevices) {
  MOCK_ENTER("IFGetNumDevices");
  MOCK_REQUIRE_INIT("IFGetNumDevices");
  MOCK_FIND(itf, InterfaceObj, Kind::Interface, hIface, "IFGetNumDevices");
  if (!piNumDevices) return Fail(GC_ERR_INVALID_PARAMETER, "IFGetNumDevices: no count pointer");
  *piNumDevices = static_cast<uint32_t>(AnnouncedCount("IFGetNumDevices", itf->deviceIds.size()));
  return GC_ERR_SUCCESS;
}

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE IFGetDeviceID(IF_HANDLE hIface, uint32_t iIndex, char* sIDeviceID,
                                                    size_t* piSize) {
  MOCK_ENTER("IFGetDeviceID", iIndex);
  MOCK_REQUIRE_INIT("IFGetDeviceID");
  MOCK_FIND(itf, InterfaceObj, Kind::Interface, hIface, "IFGetDeviceID");
  return CopyListedID("IFGetDeviceID", "IFGetNumDevices", itf->deviceIds, iIndex, sIDeviceID, piSize);
}

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE IFUpdateDeviceList(IF_HANDLE hIface, bool8_t* pbChanged, uint64_t iTimeout) {
  MOCK_ENTER("IFUpdateDeviceList", iTimeout);
  MOCK_REQUIRE_INIT("IFUpdateDeviceList");
  MOCK_FIND(itf, InterfaceObj, Kind::Interface, hIface, "IFUpdateDeviceList");
  std::vector<std::string> ids;
  const auto now = Clock::now();
  for (auto& d : itf->cfg->devices) {
    if (!d->present && now >= d->backAt) d->present = true;  // back from its reset
    if (d->present) ids.push_back(d->id);
  }
  const bool changed = ids != itf->deviceIds;
  itf->deviceIds = std::move(ids);
  if (pbChanged) *pbChanged = changed;
  return GC_ERR_SUCCESS;
}

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE IFGetDeviceInfo(IF_HANDLE hIface, const char* sDeviceID, DEVICE_INFO_CMD iInfoCmd,
                                                      INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  MOCK_ENTER("IFGetDeviceInfo", Id(sDeviceID), iInfoCmd);
  MOCK_REQUIRE_INIT("IFGetDeviceInfo");
  MOCK_FIND(itf, InterfaceObj, Kind::Interface, hIface, "IFGetDeviceInfo");
  auto cfg = sDeviceID ? FindDeviceCfg(itf->cfg->id, sDeviceID) : nullptr;
  if (!cfg) return Fail(GC_ERR_INVALID_ID, "IFGetDeviceInfo: unknown device " + Id(sDeviceID));
  bool known = false;
  const Answer a = DeviceAnswer(*cfg, iInfoCmd, known);
  return Deliver("IFGetDeviceInfo", iInfoCmd, known, a, piType, pBuffer, piSize);
}

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE IFOpenDevice(IF_HANDLE hIface, const char* sDeviceID,
                                                   DEVICE_ACCESS_FLAGS iOpenFlags, DEV_HANDLE* phDevice) {
  MOCK_ENTER("IFOpenDevice", Id(sDeviceID), iOpenFlags);
  MOCK_REQUIRE_INIT("IFOpenDevice");
  MOCK_FIND(itf, InterfaceObj, Kind::Interface, hIface, "IFOpenDevice");
  if (!phDevice) return Fail(GC_ERR_INVALID_PARAMETER, "IFOpenDevice: no handle pointer");
  auto cfg = sDeviceID ? FindDeviceCfg(itf->cfg->id, sDeviceID) : nullptr;
  if (!cfg || !cfg->present) return Fail(GC_ERR_INVALID_ID, "IFOpenDevice: unknown device " + Id(sDeviceID));
  if (IsOpen(*cfg)) return Fail(GC_ERR_RESOURCE_IN_USE, "IFOpenDevice: the device is open already");
  if (cfg->accessStatus == DEVICE_ACCESS_STATUS_NOACCESS || cfg->accessStatus == DEVICE_ACCESS_STATUS_BUSY)
    return Fail(GC_ERR_ACCESS_DENIED, "IFOpenDevice: the device cannot be opened");
  auto obj = std::make_shared<DeviceObj>();
  obj->cfg = cfg;
  obj->parent = itf;
  *phDevice = Add(obj);
  return GC_ERR_SUCCESS;
}

// ---- Device ----

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE DevGetPort(DEV_HANDLE hDevice, PORT_HANDLE* phRemoteDevice) {
  MOCK_ENTER("DevGetPort");
  MOCK_REQUIRE_INIT("DevGetPort");
  MOCK_FIND(dev, DeviceObj, Kind::Device, hDevice, "DevGetPort");
  if (!phRemoteDevice) return Fail(GC_ERR_INVALID_PARAMETER, "DevGetPort: no handle pointer");
  if (!dev->remote) {
    dev->remote = std::make_shared<RemoteObj>();
    dev->remote->device = dev;
    Add(dev->remote);
  }
  *phRemoteDevice = dev->remote.get();
  return GC_ERR_SUCCESS;
}

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE DevGetNumDataStreams(DEV_HANDLE hDevice, uint32_t* piNumDataStreams) {
  MOCK_ENTER("DevGetNumDataStreams");
  MOCK_REQUIRE_INIT("DevGetNumDataStreams");
  MOCK_FIND(dev, DeviceObj, Kind::Device, hDevice, "DevGetNumDataStreams");
  if (!piNumDataStreams) return Fail(GC_ERR_INVALID_PARAMETER, "DevGetNumDataStreams: no count pointer");
  *piNumDataStreams = static_cast<uint32_t>(AnnouncedCount("DevGetNumDataStreams", dev->cfg->streams.size()));
  return GC_ERR_SUCCESS;
}

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE DevGetDataStreamID(DEV_HANDLE hDevice, uint32_t iIndex, char* sDataStreamID,
                                                         size_t* piSize) {
  MOCK_ENTER("DevGetDataStreamID", iIndex);
  MOCK_REQUIRE_INIT("DevGetDataStreamID");
  MOCK_FIND(dev, DeviceObj, Kind::Device, hDevice, "DevGetDataStreamID");
  return CopyListedID("DevGetDataStreamID", "DevGetNumDataStreams", dev->cfg->streams, iIndex, sDataStreamID, piSize);
}

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE DevOpenDataStream(DEV_HANDLE hDevice, const char* sDataStreamID,
                                                        DS_HANDLE* phDataStream) {
  MOCK_ENTER("DevOpenDataStream", Id(sDataStreamID));
  MOCK_REQUIRE_INIT("DevOpenDataStream");
  MOCK_FIND(dev, DeviceObj, Kind::Device, hDevice, "DevOpenDataStream");
  if (!phDataStream) return Fail(GC_ERR_INVALID_PARAMETER, "DevOpenDataStream: no handle pointer");
  const auto& ids = dev->cfg->streams;
  if (!sDataStreamID || std::find(ids.begin(), ids.end(), sDataStreamID) == ids.end())
    return Fail(GC_ERR_INVALID_ID, "DevOpenDataStream: unknown stream " + Id(sDataStreamID));
  if (AnyOpen(Kind::Stream, [&](Obj& o) {
        auto& st = static_cast<StreamObj&>(o);
        return st.device == dev && st.id == sDataStreamID;
      }))
    return Fail(GC_ERR_RESOURCE_IN_USE, "DevOpenDataStream: the stream is open already");
  auto st = std::make_shared<StreamObj>();
  st->id = sDataStreamID;
  st->device = dev;
  st->cfg = dev->cfg;
  *phDataStream = Add(st);
  return GC_ERR_SUCCESS;
}

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE DevGetInfo(DEV_HANDLE hDevice, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                                                 void* pBuffer, size_t* piSize) {
  MOCK_ENTER("DevGetInfo", iInfoCmd);
  MOCK_REQUIRE_INIT("DevGetInfo");
  MOCK_FIND(dev, DeviceObj, Kind::Device, hDevice, "DevGetInfo");
  bool known = false;
  const Answer a = DeviceAnswer(*dev->cfg, iInfoCmd, known);
  return Deliver("DevGetInfo", iInfoCmd, known, a, piType, pBuffer, piSize);
}

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE DevClose(DEV_HANDLE hDevice) {
  MOCK_ENTER("DevClose");
  MOCK_REQUIRE_INIT("DevClose");
  return CloseHandle(lock, hDevice, Kind::Device, "DevClose");
}

// ---- Data stream ----

namespace {
GC_ERROR Announce(StreamObj& st, uint8_t* base, size_t size, void* priv, bool owned, BUFFER_HANDLE* phBuffer) {
  auto b = std::make_shared<BufferObj>();
  b->stream = &st;
  if (owned) {
    b->owned.assign(size, 0);
    base = b->owned.data();
  }
  b->base = base;
  b->size = size;
  b->priv = priv;
  // Nothing is kept half: the push cannot fail once room is made.
  st.announced.reserve(st.announced.size() + 1);
  *phBuffer = Add(b);
  st.announced.push_back(b);
  return GC_ERR_SUCCESS;
}

BufferObj* StreamBuffer(StreamObj& st, BUFFER_HANDLE h) {
  auto* b = Find<BufferObj>(h, Kind::Buffer);
  return b && b->stream == &st ? b : nullptr;
}

template <typename Visit>
void ForEachNewBufferEvent(StreamObj& st, Visit visit) {
  for (auto& [h, o] : S().live)
    if (o->kind == Kind::Event && static_cast<EventObj*>(o.get())->source == &st &&
        static_cast<EventObj*>(o.get())->type == EVENT_NEW_BUFFER)
      visit(static_cast<EventObj&>(*o));
}

// A filled buffer the consumer has not taken yet: on the output queue, or
// named by a new-buffer event still waiting. It is still the stream's, as on
// the system producer: not to be queued, revoked or flushed to the input.
bool AwaitsDelivery(StreamObj& st, BufferObj* b) {
  bool awaits = std::find(st.output.begin(), st.output.end(), b) != st.output.end();
  ForEachNewBufferEvent(st, [&](EventObj& ev) {
    for (const EventData& e : ev.queue) {
      EVENT_NEW_BUFFER_DATA d{};
      if (e.bytes.size() < sizeof d) continue;
      std::memcpy(&d, e.bytes.data(), sizeof d);
      awaits = awaits || d.BufferHandle == b;
    }
  });
  return awaits;
}
}  // namespace

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE DSAnnounceBuffer(DS_HANDLE hDataStream, void* pBuffer, size_t iSize,
                                                       void* pPrivate, BUFFER_HANDLE* phBuffer) {
  MOCK_ENTER("DSAnnounceBuffer", iSize);
  MOCK_REQUIRE_INIT("DSAnnounceBuffer");
  MOCK_FIND(st, StreamObj, Kind::Stream, hDataStream, "DSAnnounceBuffer");
  if (!pBuffer || iSize == 0 || !phBuffer) return Fail(GC_ERR_INVALID_PARAMETER, "DSAnnounceBuffer: no buffer");
  return Announce(*st, static_cast<uint8_t*>(pBuffer), iSize, pPrivate, false, phBuffer);
}

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE DSAllocAndAnnounceBuffer(DS_HANDLE hDataStream, size_t iSize, void* pPrivate,
                                                               BUFFER_HANDLE* phBuffer) {
  MOCK_ENTER("DSAllocAndAnnounceBuffer", iSize);
  MOCK_REQUIRE_INIT("DSAllocAndAnnounceBuffer");
  MOCK_FIND(st, StreamObj, Kind::Stream, hDataStream, "DSAllocAndAnnounceBuffer");
  if (iSize == 0 || !phBuffer) return Fail(GC_ERR_INVALID_PARAMETER, "DSAllocAndAnnounceBuffer: no size");
  return Announce(*st, nullptr, iSize, pPrivate, true, phBuffer);
}

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE DSFlushQueue(DS_HANDLE hDataStream, ACQ_QUEUE_TYPE iOperation) {
  MOCK_ENTER("DSFlushQueue", iOperation);
  MOCK_REQUIRE_INIT("DSFlushQueue");
  MOCK_FIND(st, StreamObj, Kind::Stream, hDataStream, "DSFlushQueue");
  auto discardOutput = [&] {
    st->output.clear();
    ForEachNewBufferEvent(*st, [](EventObj& ev) { ev.queue.clear(); });
  };
  switch (iOperation) {
    case ACQ_QUEUE_INPUT_TO_OUTPUT:
      while (!st->input.empty()) {
        BufferObj* b = st->input.front();
        st->input.pop_front();
        // Nothing came since it was queued: nothing of its last fill goes out with it.
        b->queued = false;
        b->incomplete = true;
        b->sizeFilled = 0;
        b->frameId = b->timestamp = 0;
        b->chunks.clear();
        b->chunkPayload = 0;
        EVENT_NEW_BUFFER_DATA d{b, b->priv};
        EventData data;
        data.bytes.assign(reinterpret_cast<uint8_t*>(&d), reinterpret_cast<uint8_t*>(&d) + sizeof d);
        if (PostLocked(st, EVENT_NEW_BUFFER, std::move(data)) == 0) st->output.push_back(b);
      }
      break;
    case ACQ_QUEUE_OUTPUT_DISCARD: discardOutput(); break;
    case ACQ_QUEUE_ALL_TO_INPUT:
    case ACQ_QUEUE_UNQUEUED_TO_INPUT:
      if (iOperation == ACQ_QUEUE_ALL_TO_INPUT) discardOutput();
      for (auto& b : st->announced)
        if (!b->queued && (iOperation == ACQ_QUEUE_ALL_TO_INPUT || !AwaitsDelivery(*st, b.get()))) {
          b->queued = true;
          st->input.push_back(b.get());
        }
      st->wake.notify_all();
      break;
    case ACQ_QUEUE_ALL_DISCARD:
      for (BufferObj* b : st->input) b->queued = false;
      st->input.clear();
      discardOutput();
      break;
    default: return Fail(GC_ERR_INVALID_PARAMETER, "DSFlushQueue: unknown operation");
  }
  return GC_ERR_SUCCESS;
}

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE DSStartAcquisition(DS_HANDLE hDataStream, ACQ_START_FLAGS iStartFlags,
                                                         uint64_t iNumToAcquire) {
  MOCK_ENTER("DSStartAcquisition", iStartFlags, iNumToAcquire);
  MOCK_REQUIRE_INIT("DSStartAcquisition");
  MOCK_FIND(st, StreamObj, Kind::Stream, hDataStream, "DSStartAcquisition");
  if (st->acquiring) return Fail(GC_ERR_RESOURCE_IN_USE, "DSStartAcquisition: the acquisition runs already");
  if (st->worker.joinable()) return Fail(GC_ERR_BUSY, "DSStartAcquisition: the last acquisition is still stopping");
  st->acquiring = true;
  st->stopRequested = false;
  st->toAcquire = iNumToAcquire;
  st->deliveredThisRun = 0;
  ++st->started;
  StartWorker(std::static_pointer_cast<StreamObj>(S().live[st]));
  return GC_ERR_SUCCESS;
}

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE DSStopAcquisition(DS_HANDLE hDataStream, ACQ_STOP_FLAGS iStopFlags) {
  MOCK_ENTER("DSStopAcquisition", iStopFlags);
  MOCK_REQUIRE_INIT("DSStopAcquisition");
  MOCK_FIND(st, StreamObj, Kind::Stream, hDataStream, "DSStopAcquisition");
  if (!st->acquiring) return Fail(GC_ERR_NOT_INITIALIZED, "DSStopAcquisition: no acquisition runs");
  auto keep = Keep(hDataStream);
  if (S().settings.stopsToHold > 0) {
    --S().settings.stopsToHold;
    const uint64_t hold = S().holdGeneration;
    S().stopHeld.wait(lock, [&] { return !st->open || S().holdGeneration != hold; });
    if (!st->open) return Fail(GC_ERR_ABORT, "DSStopAcquisition: the stream closed while the stop waited");
    if (!st->acquiring) return GC_ERR_SUCCESS;
  }
  std::thread worker = TakeWorker(*st);
  lock.unlock();
  if (worker.joinable()) worker.join();
  return GC_ERR_SUCCESS;
}

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE DSGetInfo(DS_HANDLE hDataStream, STREAM_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                                                void* pBuffer, size_t* piSize) {
  MOCK_ENTER("DSGetInfo", iInfoCmd);
  MOCK_REQUIRE_INIT("DSGetInfo");
  MOCK_FIND(st, StreamObj, Kind::Stream, hDataStream, "DSGetInfo");
  size_t awaiting = st->output.size();
  for (auto& [h, o] : S().live)
    if (o->kind == Kind::Event && static_cast<EventObj*>(o.get())->source == st &&
        static_cast<EventObj*>(o.get())->type == EVENT_NEW_BUFFER)
      awaiting += static_cast<EventObj*>(o.get())->queue.size();
  bool known = true;
  Answer a;
  switch (iInfoCmd) {
    case STREAM_INFO_ID: a = Text(st->id); break;
    case STREAM_INFO_NUM_DELIVERED: a = Value<uint64_t>(INFO_DATATYPE_UINT64, st->delivered); break;
    case STREAM_INFO_NUM_UNDERRUN: a = Value<uint64_t>(INFO_DATATYPE_UINT64, st->underruns); break;
    case STREAM_INFO_NUM_ANNOUNCED: a = Value<size_t>(INFO_DATATYPE_SIZET, st->announced.size()); break;
    case STREAM_INFO_NUM_QUEUED: a = Value<size_t>(INFO_DATATYPE_SIZET, st->input.size()); break;
    case STREAM_INFO_NUM_AWAIT_DELIVERY: a = Value<size_t>(INFO_DATATYPE_SIZET, awaiting); break;
    case STREAM_INFO_NUM_STARTED: a = Value<uint64_t>(INFO_DATATYPE_UINT64, st->started); break;
    case STREAM_INFO_PAYLOAD_SIZE: a = Value<size_t>(INFO_DATATYPE_SIZET, PayloadSize(*st->device->cfg)); break;
    case STREAM_INFO_IS_GRABBING: a = Value<uint8_t>(INFO_DATATYPE_BOOL8, st->acquiring); break;
    case STREAM_INFO_DEFINES_PAYLOADSIZE: a = Value<uint8_t>(INFO_DATATYPE_BOOL8, 1); break;
    case STREAM_INFO_TLTYPE: a = Text(st->device->cfg->tlType); break;
    case STREAM_INFO_NUM_CHUNKS_MAX: a = Value<size_t>(INFO_DATATYPE_SIZET, 4); break;
    case STREAM_INFO_BUF_ANNOUNCE_MIN: a = Value<size_t>(INFO_DATATYPE_SIZET, 1); break;
    case STREAM_INFO_BUF_ALIGNMENT: a = Value<size_t>(INFO_DATATYPE_SIZET, 1); break;
    default: known = false;
  }
  return Deliver("DSGetInfo", iInfoCmd, known, a, piType, pBuffer, piSize);
}

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE DSClose(DS_HANDLE hDataStream) {
  MOCK_ENTER("DSClose");
  MOCK_REQUIRE_INIT("DSClose");
  return CloseHandle(lock, hDataStream, Kind::Stream, "DSClose");
}

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE DSRevokeBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, void** pBuffer,
                                                     void** pPrivate) {
  MOCK_ENTER("DSRevokeBuffer");
  MOCK_REQUIRE_INIT("DSRevokeBuffer");
  MOCK_FIND(st, StreamObj, Kind::Stream, hDataStream, "DSRevokeBuffer");
  BufferObj* b = StreamBuffer(*st, hBuffer);
  if (!b) return Fail(GC_ERR_INVALID_HANDLE, "DSRevokeBuffer: invalid buffer handle");
  if (b->queued || AwaitsDelivery(*st, b)) return Fail(GC_ERR_BUSY, "DSRevokeBuffer: the buffer is queued");
  if (pBuffer) *pBuffer = b->owned.empty() ? b->base : nullptr;
  if (pPrivate) *pPrivate = b->priv;
  auto keep = Keep(hBuffer);
  st->announced.erase(std::remove(st->announced.begin(), st->announced.end(), keep), st->announced.end());
  std::vector<std::thread> joins;
  CloseLocked(*keep, joins);
  return GC_ERR_SUCCESS;
}

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE DSQueueBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer) {
  MOCK_ENTER("DSQueueBuffer");
  MOCK_REQUIRE_INIT("DSQueueBuffer");
  MOCK_FIND(st, StreamObj, Kind::Stream, hDataStream, "DSQueueBuffer");
  BufferObj* b = StreamBuffer(*st, hBuffer);
  if (!b) return Fail(GC_ERR_INVALID_HANDLE, "DSQueueBuffer: invalid buffer handle");
  // Refused as the system producer refuses it: GC_ERR_ACCESS_DENIED.
  if (b->queued || AwaitsDelivery(*st, b))
    return Fail(GC_ERR_ACCESS_DENIED, "DSQueueBuffer: the buffer is queued already");
  b->queued = true;
  b->filled = false;
  st->input.push_back(b);
  st->wake.notify_all();
  return GC_ERR_SUCCESS;
}

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE DSGetBufferInfo(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer,
                                                      BUFFER_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                                                      size_t* piSize) {
  MOCK_ENTER("DSGetBufferInfo", iInfoCmd);
  MOCK_REQUIRE_INIT("DSGetBufferInfo");
  MOCK_FIND(st, StreamObj, Kind::Stream, hDataStream, "DSGetBufferInfo");
  BufferObj* b = StreamBuffer(*st, hBuffer);
  if (!b) return Fail(GC_ERR_INVALID_HANDLE, "DSGetBufferInfo: invalid buffer handle");
  const bool chunks = !b->chunks.empty();
  bool known = true;
  Answer a;
  auto sz = [](size_t v) { return Value<size_t>(INFO_DATATYPE_SIZET, v); };
  auto flag = [](bool v) { return Value<uint8_t>(INFO_DATATYPE_BOOL8, v ? 1 : 0); };
  auto u64 = [](uint64_t v) { return Value<uint64_t>(INFO_DATATYPE_UINT64, v); };
  switch (iInfoCmd) {
    case BUFFER_INFO_BASE: a = Value<void*>(INFO_DATATYPE_PTR, b->base); break;
    case BUFFER_INFO_SIZE: a = sz(b->size); break;
    case BUFFER_INFO_USER_PTR: a = Value<void*>(INFO_DATATYPE_PTR, b->priv); break;
    case BUFFER_INFO_TIMESTAMP: a = u64(b->timestamp); break;
    case BUFFER_INFO_NEW_DATA: a = flag(b->filled); break;
    case BUFFER_INFO_IS_QUEUED: a = flag(b->queued); break;
    case BUFFER_INFO_IS_ACQUIRING: a = flag(false); break;
    case BUFFER_INFO_IS_INCOMPLETE: a = flag(b->incomplete); break;
    case BUFFER_INFO_TLTYPE: a = Text(st->device->cfg->tlType); break;
    case BUFFER_INFO_SIZE_FILLED: a = sz(b->sizeFilled); break;
    case BUFFER_INFO_WIDTH: a = sz(b->width); break;
    case BUFFER_INFO_HEIGHT: a = sz(b->height); break;
    case BUFFER_INFO_XOFFSET: case BUFFER_INFO_YOFFSET: case BUFFER_INFO_XPADDING: case BUFFER_INFO_YPADDING:
      a = sz(0);
      break;
    case BUFFER_INFO_FRAMEID: a = u64(b->frameId); break;
    case BUFFER_INFO_IMAGEPRESENT: a = flag(b->filled && b->payloadType != PAYLOAD_TYPE_CHUNK_ONLY); break;
    case BUFFER_INFO_IMAGEOFFSET: a = sz(0); break;
    case BUFFER_INFO_PAYLOADTYPE: a = sz(static_cast<size_t>(b->payloadType)); break;
    case BUFFER_INFO_PIXELFORMAT: a = u64(b->pixelFormat); break;
    case BUFFER_INFO_PIXELFORMAT_NAMESPACE: a = u64(PIXELFORMAT_NAMESPACE_PFNC_32BIT); break;
    case BUFFER_INFO_DELIVERED_IMAGEHEIGHT: a = sz(b->incomplete ? b->height / 2 : b->height); break;
    case BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE: a = sz(b->chunkPayload); break;
    // The image size fixes every chunk offset after it.
    case BUFFER_INFO_CHUNKLAYOUTID: a = u64(chunks ? b->imageSize : 0); break;
    case BUFFER_INFO_FILENAME: a = Text(""); break;
    case BUFFER_INFO_PIXEL_ENDIANNESS: a = Value<int32_t>(INFO_DATATYPE_INT32, PIXELENDIANNESS_LITTLE); break;
    case BUFFER_INFO_DATA_SIZE: a = sz(b->sizeFilled); break;
    case BUFFER_INFO_TIMESTAMP_NS: a = u64(b->timestamp); break;
    case BUFFER_INFO_DATA_LARGER_THAN_BUFFER: a = flag(b->largerThanBuffer); break;
    case BUFFER_INFO_CONTAINS_CHUNKDATA: a = flag(chunks); break;
    default: known = false;
  }
  return Deliver("DSGetBufferInfo", iInfoCmd, known, a, piType, pBuffer, piSize);
}

// The 57 GenTL functions: argument checks in their fixed order, the library
// state, the handle lookup, and exactly one operation of the module tree.
// No exception leaves an export.

#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "capi/last_error.h"
#include "capi/producer_info.h"
#include "capi/producer_state.h"
#include "modules/system.h"

using namespace GenTL;
using namespace VRN_GenTL;

namespace {

uint64_t H(const void* handle) { return reinterpret_cast<uint64_t>(handle); }
void* AsHandle(uint64_t value) { return reinterpret_cast<void*>(value); }

template <typename Body>
GC_ERROR Guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    try {
      return Fail(GC_ERR_OUT_OF_MEMORY, "Out of memory!");
    } catch (...) {
      return GC_ERR_OUT_OF_MEMORY;
    }
  } catch (const std::exception& e) {
    try {
      return Fail(GC_ERR_ERROR, e.what());
    } catch (...) {
      return GC_ERR_ERROR;
    }
  } catch (...) {
    try {
      return Fail(GC_ERR_ERROR, "Unknown exception!");
    } catch (...) {
      return GC_ERR_ERROR;
    }
  }
}

// A first check of a function: "GenTL::<function>" and the text.
GC_ERROR FailIn(const char* function, GC_ERROR code, const char* text) {
  return Fail(code, "GenTL::", function, text);
}

// The module-handle check: full library check, handle, lookup, kind; the
// object stays alive for the whole operation.
// Its parents up to the system are kept as well: a close of one of them on
// another thread frees what the call reads of them only after the call.
template <typename Kind, typename Op>
GC_ERROR InvokeOnHandle(const void* handle, Op&& op) {
  if (!FullCheck()) return GC_ERR_NOT_INITIALIZED;
  if (!handle) return Fail(GC_ERR_INVALID_HANDLE, "Module handle is NULL!");
  std::vector<std::shared_ptr<Module>> parents;  // released after the object: children first
  auto object = Handles().ObjectFromHandle(H(handle));
  auto* kind = dynamic_cast<Kind*>(object.get());
  if (!kind) return Fail(GC_ERR_INVALID_HANDLE, "Module handle is invalid!");
  for (const Module* module = dynamic_cast<Module*>(object.get()); module && module->Parent();
       module = parents.back().get()) {
    parents.push_back(module->KeptParent());
    if (!parents.back()) return Fail(GC_ERR_INVALID_HANDLE, "Module handle is invalid: its parent is closed!");
  }
  return op(*kind);
}

// The buffer-handle check that runs before the data stream's.
template <typename Op>
GC_ERROR InvokeOnBuffer(const char* function, const void* hDataStream, const void* hBuffer, Op&& op) {
  if (!hBuffer) return FailIn(function, GC_ERR_INVALID_HANDLE, ": hBuffer is NULL!");
  auto buffer = Handles().ObjectFromHandle(H(hBuffer));
  if (!buffer) return FailIn(function, GC_ERR_INVALID_HANDLE, ": hBuffer is invalid!");
  return InvokeOnHandle<DataStream>(hDataStream, [&](DataStream& stream) { return op(stream, buffer); });
}

// The parent-handle pattern; Pick gives the object whose handle is answered.
template <typename Kind, typename Pick>
GC_ERROR ParentHandle(const char* function, const void* handle, const char* handleName, void** out,
                      const char* outName, Pick&& pick) {
  if (!InitialisedCheck()) return GC_ERR_NOT_INITIALIZED;
  if (!handle) return Fail(GC_ERR_INVALID_HANDLE, "GenTL::", function, ": ", handleName, " is NULL!");
  if (!out) return Fail(GC_ERR_INVALID_PARAMETER, "GenTL::", function, ": ", outName, " is NULL!");
  auto object = Handles().ObjectFromHandle(H(handle));
  auto* kind = dynamic_cast<Kind*>(object.get());
  if (!kind) return Fail(GC_ERR_INVALID_HANDLE, "GenTL::", function, ": ", handleName, " is invalid!");
  *out = AsHandle(Handles().HandleFromObject(pick(*kind)));
  return GC_ERR_SUCCESS;
}

GC_ERROR ChildId(const void* handle, uint32_t index, char* text, size_t* piSize) {
  return InvokeOnHandle<CompositeModule>(handle, [&](CompositeModule& module) {
    std::string id;
    GC_ERROR result = module.GetChildIDByIndex(index, id);
    if (result < 0) return result;
    return CopyTextOut(id, text, piSize);
  });
}

GC_ERROR NumChildren(const void* handle, uint32_t* piCount) {
  return InvokeOnHandle<CompositeModule>(handle, [&](CompositeModule& m) { return m.GetNumChildren(piCount); });
}

// The object's QueryInfo takes the lock it needs: what a stream knows of its driver never waits for its lock.
GC_ERROR Info(const void* handle, int32_t command, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  return InvokeOnHandle<Object>(
      handle, [&](Object& o) { return o.QueryInfo(static_cast<uint32_t>(command), piType, pBuffer, piSize); });
}

// Each close function takes its own kind of handle: another kind closes nothing.
template <class Kind>
GC_ERROR CloseModule(const void* handle) {
  return InvokeOnHandle<Kind>(handle, [](Kind& m) { return m.Close(); });
}

GC_ERROR UpdateList(const void* handle, bool8_t* pbChanged, uint64_t timeout) {
  return InvokeOnHandle<FltrdCompositeModule>(
      handle, [&](FltrdCompositeModule& m) { return m.UpdateChildList(pbChanged, timeout); });
}

}  // namespace

#define GENTL_EXPORT GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE

GENTL_EXPORT GCInitLib() {
  return Guarded([]() -> GC_ERROR {
    if (State().initialised.exchange(true))
      return Fail(GC_ERR_RESOURCE_IN_USE, "GenTL::GCInitLib: Lib initialized already!");
    return GC_ERR_SUCCESS;
  });
}

GENTL_EXPORT GCCloseLib() {
  return Guarded([]() -> GC_ERROR { return CloseLibrary(); });
}

GENTL_EXPORT GCGetInfo(TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  return Guarded([&]() -> GC_ERROR {
    if (!InitialisedCheck()) return GC_ERR_NOT_INITIALIZED;
    return GetProducerInfo(static_cast<uint32_t>(iInfoCmd), piType, pBuffer, piSize);
  });
}

GENTL_EXPORT GCGetLastError(GC_ERROR* piErrorCode, char* sErrText, size_t* piSize) {
  LastErrorGuard quiet;
  return Guarded([&]() -> GC_ERROR {
    if (!InitialisedCheck()) return GC_ERR_NOT_INITIALIZED;
    if (!piErrorCode || !piSize) return GC_ERR_INVALID_PARAMETER;
    GC_ERROR code;
    std::string text;
    LastErrors().Get(code, text);
    *piErrorCode = code;
    if (!sErrText) {
      *piSize = text.size() + 1;
      return GC_ERR_SUCCESS;
    }
    if (*piSize < text.size() + 1) return GC_ERR_BUFFER_TOO_SMALL;
    std::memcpy(sErrText, text.c_str(), text.size() + 1);
    *piSize = text.size() + 1;
    return GC_ERR_SUCCESS;
  });
}

GENTL_EXPORT TLOpen(TL_HANDLE* phTL) {
  return Guarded([&]() -> GC_ERROR {
    if (!InitialisedCheck()) return GC_ERR_NOT_INITIALIZED;
    if (!phTL) return FailIn("TLOpen", GC_ERR_INVALID_PARAMETER, ": phTL is NULL!");
    auto system = TheSystemShared();
    return system->Open(phTL, 0);
  });
}

GENTL_EXPORT TLClose(TL_HANDLE hTL) {
  return Guarded([&]() -> GC_ERROR { return CloseModule<System>(hTL); });
}

GENTL_EXPORT TLGetInfo(TL_HANDLE hTL, TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  return Guarded([&]() -> GC_ERROR { return Info(hTL, iInfoCmd, piType, pBuffer, piSize); });
}

GENTL_EXPORT TLGetNumInterfaces(TL_HANDLE hTL, uint32_t* piNumIfaces) {
  return Guarded([&]() -> GC_ERROR {
    if (!piNumIfaces) return FailIn("TLGetNumInterfaces", GC_ERR_INVALID_PARAMETER, ": piNumIfaces is NULL!");
    return NumChildren(hTL, piNumIfaces);
  });
}

GENTL_EXPORT TLGetInterfaceID(TL_HANDLE hTL, uint32_t iIndex, char* sID, size_t* piSize) {
  return Guarded([&]() -> GC_ERROR { return ChildId(hTL, iIndex, sID, piSize); });
}

GENTL_EXPORT TLGetInterfaceInfo(TL_HANDLE hTL, const char* sIfaceID, INTERFACE_INFO_CMD iInfoCmd,
                                INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  return Guarded([&]() -> GC_ERROR {
    if (!sIfaceID) return FailIn("TLGetInterfaceInfo", GC_ERR_INVALID_PARAMETER, ": sIfaceID is NULL!");
    std::string id(sIfaceID);
    return InvokeOnHandle<System>(hTL, [&](System& s) {
      return s.GetChildInfoByID(id, static_cast<uint32_t>(iInfoCmd), piType, pBuffer, piSize);
    });
  });
}

GENTL_EXPORT TLOpenInterface(TL_HANDLE hTL, const char* sIfaceID, IF_HANDLE* phIface) {
  return Guarded([&]() -> GC_ERROR {
    if (!sIfaceID) return FailIn("TLOpenInterface", GC_ERR_INVALID_PARAMETER, ": sIfaceID is NULL!");
    if (!phIface) return FailIn("TLOpenInterface", GC_ERR_INVALID_PARAMETER, ": phIface is NULL!");
    std::string id(sIfaceID);
    return InvokeOnHandle<CompositeModule>(hTL, [&](CompositeModule& m) { return m.OpenChild(id, phIface, 0); });
  });
}

GENTL_EXPORT TLUpdateInterfaceList(TL_HANDLE hTL, bool8_t* pbChanged, uint64_t iTimeout) {
  return Guarded([&]() -> GC_ERROR { return UpdateList(hTL, pbChanged, iTimeout); });
}

GENTL_EXPORT IFClose(IF_HANDLE hIface) {
  return Guarded([&]() -> GC_ERROR { return CloseModule<Interface>(hIface); });
}

GENTL_EXPORT IFGetInfo(IF_HANDLE hIface, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                       size_t* piSize) {
  return Guarded([&]() -> GC_ERROR { return Info(hIface, iInfoCmd, piType, pBuffer, piSize); });
}

GENTL_EXPORT IFGetNumDevices(IF_HANDLE hIface, uint32_t* piNumDevices) {
  return Guarded([&]() -> GC_ERROR {
    if (!piNumDevices) return FailIn("IFGetNumDevices", GC_ERR_INVALID_PARAMETER, ": piNumDevices is NULL!");
    return NumChildren(hIface, piNumDevices);
  });
}

GENTL_EXPORT IFGetDeviceID(IF_HANDLE hIface, uint32_t iIndex, char* sIDeviceID, size_t* piSize) {
  return Guarded([&]() -> GC_ERROR { return ChildId(hIface, iIndex, sIDeviceID, piSize); });
}

GENTL_EXPORT IFUpdateDeviceList(IF_HANDLE hIface, bool8_t* pbChanged, uint64_t iTimeout) {
  return Guarded([&]() -> GC_ERROR { return UpdateList(hIface, pbChanged, iTimeout); });
}

GENTL_EXPORT IFGetDeviceInfo(IF_HANDLE hIface, const char* sDeviceID, DEVICE_INFO_CMD iInfoCmd,
                             INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  return Guarded([&]() -> GC_ERROR {
    if (!sDeviceID) return FailIn("IFGetDeviceInfo", GC_ERR_INVALID_PARAMETER, ": sDeviceID is NULL!");
    std::string id(sDeviceID);
    return InvokeOnHandle<Interface>(hIface, [&](Interface& i) {
      return i.GetChildInfoByID(id, static_cast<uint32_t>(iInfoCmd), piType, pBuffer, piSize);
    });
  });
}

GENTL_EXPORT IFOpenDevice(IF_HANDLE hIface, const char* sDeviceID, DEVICE_ACCESS_FLAGS iOpenFlags,
                          DEV_HANDLE* phDevice) {
  return Guarded([&]() -> GC_ERROR {
    if (!sDeviceID) return FailIn("IFOpenDevice", GC_ERR_INVALID_PARAMETER, ": sDeviceID is NULL!");
    if (!phDevice) return FailIn("IFOpenDevice", GC_ERR_INVALID_PARAMETER, ": phDevice is NULL!");
    std::string id(sDeviceID);
    return InvokeOnHandle<CompositeModule>(hIface, [&](CompositeModule& m) {
      return m.OpenChild(id, phDevice, static_cast<uint32_t>(iOpenFlags));
    });
  });
}

GENTL_EXPORT IFGetParentTL(IF_HANDLE hIface, TL_HANDLE* phSystem) {
  return Guarded([&]() -> GC_ERROR {
    return ParentHandle<Module>("IFGetParentTL", hIface, "hIface", phSystem, "phSystem",
                                [](Module& m) -> Object* { return m.Parent(); });
  });
}

GENTL_EXPORT DevGetParentIF(DEV_HANDLE hDevice, IF_HANDLE* phIface) {
  return Guarded([&]() -> GC_ERROR {
    return ParentHandle<Module>("DevGetParentIF", hDevice, "hDevice", phIface, "phIface",
                                [](Module& m) -> Object* { return m.Parent(); });
  });
}

GENTL_EXPORT DSGetParentDev(DS_HANDLE hDataStream, DEV_HANDLE* phDevice) {
  return Guarded([&]() -> GC_ERROR {
    return ParentHandle<Module>("DSGetParentDev", hDataStream, "hDataStream", phDevice, "phDevice",
                                [](Module& m) -> Object* { return m.Parent(); });
  });
}

GENTL_EXPORT DevGetPort(DEV_HANDLE hDevice, PORT_HANDLE* phRemoteDevice) {
  return Guarded([&]() -> GC_ERROR {
    return ParentHandle<Device>("DevGetPort", hDevice, "hDevice", phRemoteDevice, "phRemoteDevice",
                                [](Device& d) -> Object* { return d.GetRemotePort(); });
  });
}

GENTL_EXPORT DevGetNumDataStreams(DEV_HANDLE hDevice, uint32_t* piNumDataStreams) {
  return Guarded([&]() -> GC_ERROR {
    if (!piNumDataStreams)
      return FailIn("DevGetNumDataStreams", GC_ERR_INVALID_PARAMETER, ": piNumDataStreams is NULL!");
    return NumChildren(hDevice, piNumDataStreams);
  });
}

GENTL_EXPORT DevGetDataStreamID(DEV_HANDLE hDevice, uint32_t iIndex, char* sDataStreamID, size_t* piSize) {
  return Guarded([&]() -> GC_ERROR { return ChildId(hDevice, iIndex, sDataStreamID, piSize); });
}

GENTL_EXPORT DevOpenDataStream(DEV_HANDLE hDevice, const char* sDataStreamID, DS_HANDLE* phDataStream) {
  return Guarded([&]() -> GC_ERROR {
    if (!sDataStreamID) return FailIn("DevOpenDataStream", GC_ERR_INVALID_PARAMETER, ": sDataStreamID is NULL!");
    if (!phDataStream) return FailIn("DevOpenDataStream", GC_ERR_INVALID_PARAMETER, ": phDataStream is NULL!");
    std::string id(sDataStreamID);
    return InvokeOnHandle<CompositeModule>(hDevice,
                                           [&](CompositeModule& m) { return m.OpenChild(id, phDataStream, 0); });
  });
}

GENTL_EXPORT DevGetInfo(DEV_HANDLE hDevice, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                        size_t* piSize) {
  return Guarded([&]() -> GC_ERROR { return Info(hDevice, iInfoCmd, piType, pBuffer, piSize); });
}

GENTL_EXPORT DevClose(DEV_HANDLE hDevice) {
  return Guarded([&]() -> GC_ERROR { return CloseModule<Device>(hDevice); });
}

GENTL_EXPORT DSAnnounceBuffer(DS_HANDLE hDataStream, void* pBuffer, size_t iSize, void* pPrivate,
                              BUFFER_HANDLE* phBuffer) {
  return Guarded([&]() -> GC_ERROR {
    return InvokeOnHandle<DataStream>(
        hDataStream, [&](DataStream& s) { return s.AnnounceBuffer(pBuffer, iSize, pPrivate, phBuffer); });
  });
}

GENTL_EXPORT DSAllocAndAnnounceBuffer(DS_HANDLE hDataStream, size_t iSize, void* pPrivate, BUFFER_HANDLE* phBuffer) {
  return Guarded([&]() -> GC_ERROR {
    if (iSize == 0) return FailIn("DSAllocAndAnnounceBuffer", GC_ERR_INVALID_PARAMETER, ": iBufferSize is 0!");
    if (!phBuffer) return FailIn("DSAllocAndAnnounceBuffer", GC_ERR_INVALID_PARAMETER, ": phBuffer is NULL!");
    return InvokeOnHandle<DataStream>(
        hDataStream, [&](DataStream& s) { return s.AllocAndAnnounceBuffer(iSize, pPrivate, phBuffer); });
  });
}

GENTL_EXPORT DSFlushQueue(DS_HANDLE hDataStream, ACQ_QUEUE_TYPE iOperation) {
  return Guarded([&]() -> GC_ERROR {
    return InvokeOnHandle<DataStream>(hDataStream, [&](DataStream& s) { return s.FlushQueue(iOperation); });
  });
}

GENTL_EXPORT DSStartAcquisition(DS_HANDLE hDataStream, ACQ_START_FLAGS iStartFlags, uint64_t iNumToAcquire) {
  return Guarded([&]() -> GC_ERROR {
    return InvokeOnHandle<DataStream>(hDataStream,
                                      [&](DataStream& s) { return s.StartAcquisition(iStartFlags, iNumToAcquire); });
  });
}

GENTL_EXPORT DSStopAcquisition(DS_HANDLE hDataStream, ACQ_STOP_FLAGS iStopFlags) {
  return Guarded([&]() -> GC_ERROR {
    // The stop ends what another thread's call under the stream's lock waits for.
    return InvokeOnHandle<DataStream>(hDataStream, [&](DataStream& s) { return s.StopAcquisition(iStopFlags); });
  });
}

GENTL_EXPORT DSGetInfo(DS_HANDLE hDataStream, STREAM_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                       size_t* piSize) {
  return Guarded([&]() -> GC_ERROR { return Info(hDataStream, iInfoCmd, piType, pBuffer, piSize); });
}

GENTL_EXPORT DSGetBufferID(DS_HANDLE hDataStream, uint32_t iIndex, BUFFER_HANDLE* phBuffer) {
  return Guarded([&]() -> GC_ERROR {
    if (!phBuffer) return FailIn("DSGetBufferID", GC_ERR_INVALID_PARAMETER, ": phBuffer is NULL!");
    return InvokeOnHandle<CompositeModule>(
        hDataStream, [&](CompositeModule& m) { return m.GetChildHandleByIndex(iIndex, phBuffer); });
  });
}

GENTL_EXPORT DSClose(DS_HANDLE hDataStream) {
  return Guarded([&]() -> GC_ERROR { return CloseModule<DataStream>(hDataStream); });
}

GENTL_EXPORT DSRevokeBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, void** pBuffer, void** pPrivate) {
  return Guarded([&]() -> GC_ERROR {
    return InvokeOnBuffer("DSRevokeBuffer", hDataStream, hBuffer, [&](DataStream& s, auto& buffer) {
      return s.RevokeBuffer(buffer, pBuffer, pPrivate);
    });
  });
}

GENTL_EXPORT DSQueueBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer) {
  return Guarded([&]() -> GC_ERROR {
    return InvokeOnBuffer("DSQueueBuffer", hDataStream, hBuffer,
                          [&](DataStream& s, auto& buffer) { return s.QueueBuffer(buffer); });
  });
}

GENTL_EXPORT DSGetBufferInfo(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, BUFFER_INFO_CMD iInfoCmd,
                             INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  return Guarded([&]() -> GC_ERROR {
    if (!hBuffer) return FailIn("DSGetBufferInfo", GC_ERR_INVALID_HANDLE, ": hBuffer is NULL!");
    return InvokeOnHandle<DataStream>(hDataStream, [&](DataStream& s) {
      return s.GetBufferInfo(H(hBuffer), static_cast<uint32_t>(iInfoCmd), piType, pBuffer, piSize);
    });
  });
}

GENTL_EXPORT DSGetBufferChunkData(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, SINGLE_CHUNK_DATA* pChunkData,
                                  size_t* piNumChunks) {
  return Guarded([&]() -> GC_ERROR {
    return InvokeOnBuffer("DSGetBufferChunkData", hDataStream, hBuffer, [&](DataStream& s, auto& buffer) {
      return s.GetBufferChunkData(buffer, pChunkData, piNumChunks);
    });
  });
}

GENTL_EXPORT DSGetNumBufferParts(DS_HANDLE hDataStream, BUFFER_HANDLE, uint32_t*) {
  return Guarded([&]() -> GC_ERROR {
    if (!InitialisedCheck()) return GC_ERR_NOT_INITIALIZED;
    if (!hDataStream) return FailIn("DSGetNumBufferParts", GC_ERR_INVALID_HANDLE, ": hDataStream is NULL!");
    return FailIn("DSGetNumBufferParts", GC_ERR_NOT_IMPLEMENTED, ": Not implemented!");
  });
}

GENTL_EXPORT DSGetBufferPartInfo(DS_HANDLE hDataStream, BUFFER_HANDLE, uint32_t, BUFFER_PART_INFO_CMD,
                                 INFO_DATATYPE*, void*, size_t*) {
  return Guarded([&]() -> GC_ERROR {
    if (!InitialisedCheck()) return GC_ERR_NOT_INITIALIZED;
    if (!hDataStream) return FailIn("DSGetBufferPartInfo", GC_ERR_INVALID_HANDLE, ": hDataStream is NULL!");
    return FailIn("DSGetBufferPartInfo", GC_ERR_NOT_IMPLEMENTED, ": Not implemented!");
  });
}

GENTL_EXPORT GCReadPort(PORT_HANDLE hPort, uint64_t iAddress, void* pBuffer, size_t* piSize) {
  return Guarded([&]() -> GC_ERROR {
    return InvokeOnHandle<Port>(hPort, [&](Port& p) { return p.Read(iAddress, pBuffer, piSize); });
  });
}

GENTL_EXPORT GCWritePort(PORT_HANDLE hPort, uint64_t iAddress, const void* pBuffer, size_t* piSize) {
  return Guarded([&]() -> GC_ERROR {
    return InvokeOnHandle<Port>(hPort, [&](Port& p) { return p.Write(iAddress, pBuffer, piSize); });
  });
}

GENTL_EXPORT GCReadPortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries) {
  return Guarded([&]() -> GC_ERROR {
    return InvokeOnHandle<Port>(hPort, [&](Port& p) { return p.ReadStacked(pEntries, piNumEntries); });
  });
}

GENTL_EXPORT GCWritePortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries) {
  return Guarded([&]() -> GC_ERROR {
    return InvokeOnHandle<Port>(hPort, [&](Port& p) { return p.WriteStacked(pEntries, piNumEntries); });
  });
}

GENTL_EXPORT GCGetPortInfo(PORT_HANDLE hPort, PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                           size_t* piSize) {
  return Guarded([&]() -> GC_ERROR {
    return InvokeOnHandle<Port>(hPort, [&](Port& p) { return p.GetPortInfo(iInfoCmd, piType, pBuffer, piSize); });
  });
}

GENTL_EXPORT GCGetPortURL(PORT_HANDLE hPort, char* sURL, size_t* piSize) {
  return Guarded([&]() -> GC_ERROR { return InvokeOnHandle<Port>(hPort, [&](Port& p) { return p.GetUrls(sURL, piSize); }); });
}

GENTL_EXPORT GCGetNumPortURLs(PORT_HANDLE hPort, uint32_t* piNumURLs) {
  return Guarded([&]() -> GC_ERROR { return InvokeOnHandle<Port>(hPort, [&](Port& p) { return p.GetNumUrls(piNumURLs); }); });
}

GENTL_EXPORT GCGetPortURLInfo(PORT_HANDLE hPort, uint32_t iURLIndex, URL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                              void* pBuffer, size_t* piSize) {
  return Guarded([&]() -> GC_ERROR {
    return InvokeOnHandle<Port>(
        hPort, [&](Port& p) { return p.GetUrlInfo(iURLIndex, iInfoCmd, piType, pBuffer, piSize); });
  });
}

GENTL_EXPORT GCRegisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID, EVENT_HANDLE* phEvent) {
  return Guarded([&]() -> GC_ERROR {
    return InvokeOnHandle<EventSource>(hEventSrc, [&](EventSource& s) { return s.RegisterEvent(iEventID, phEvent); });
  });
}

GENTL_EXPORT GCUnregisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID) {
  return Guarded([&]() -> GC_ERROR {
    return InvokeOnHandle<EventSource>(hEventSrc, [&](EventSource& s) { return s.UnregisterEvent(iEventID); });
  });
}

GENTL_EXPORT EventGetData(EVENT_HANDLE hEvent, void* pBuffer, size_t* piSize, uint64_t iTimeout) {
  return Guarded([&]() -> GC_ERROR {
    return InvokeOnHandle<Event>(hEvent, [&](Event& e) { return e.GetData(pBuffer, piSize, iTimeout); });
  });
}

GENTL_EXPORT EventGetDataInfo(EVENT_HANDLE hEvent, const void* pInBuffer, size_t iInSize,
                              EVENT_DATA_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pOutBuffer,
                              size_t* piOutSize) {
  return Guarded([&]() -> GC_ERROR {
    return InvokeOnHandle<Event>(hEvent, [&](Event& e) {
      return e.GetDataInfo(pInBuffer, iInSize, iInfoCmd, piType, pOutBuffer, piOutSize);
    });
  });
}

GENTL_EXPORT EventGetInfo(EVENT_HANDLE hEvent, EVENT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                          size_t* piSize) {
  return Guarded([&]() -> GC_ERROR { return Info(hEvent, iInfoCmd, piType, pBuffer, piSize); });
}

GENTL_EXPORT EventFlush(EVENT_HANDLE hEvent) {
  return Guarded([&]() -> GC_ERROR { return InvokeOnHandle<Event>(hEvent, [](Event& e) { return e.Flush(); }); });
}

GENTL_EXPORT EventKill(EVENT_HANDLE hEvent) {
  return Guarded([&]() -> GC_ERROR { return InvokeOnHandle<Event>(hEvent, [](Event& e) { return e.Kill(); }); });
}

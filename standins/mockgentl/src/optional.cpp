// The GenTL functions that differ between the variants built from these
// sources: mockgentl.cti exports all ten optional ones (GenTL 1.5),
// mockgentl_v10.cti none (GenTL 1.0), mockgentl_v14_noparent.cti all but
// DSGetParentDev while claiming 1.4; mockgentl_noversion.cti answers no
// version query and lacks the required DSGetBufferID.

#include <cstring>

#include "entry.h"

using namespace mock;

namespace mock {
void DefaultVersion(uint32_t& major, uint32_t& minor) {
#if defined(MOCKGENTL_V10)
  major = 1;
  minor = 0;
#elif defined(MOCKGENTL_V14_NOPARENT)
  major = 1;
  minor = 4;
#else
  major = 1;
  minor = 5;
#endif
}

bool ReportsVersion() {
#if defined(MOCKGENTL_NOVERSION)
  return false;
#else
  return true;
#endif
}
}  // namespace mock

#if !defined(MOCKGENTL_NOVERSION)
GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE DSGetBufferID(DS_HANDLE hDataStream, uint32_t iIndex, BUFFER_HANDLE* phBuffer) {
  MOCK_ENTER("DSGetBufferID", iIndex);
  MOCK_REQUIRE_INIT("DSGetBufferID");
  auto* st = Find<StreamObj>(hDataStream, Kind::Stream);
  if (!st) return Fail(GC_ERR_INVALID_HANDLE, "DSGetBufferID: invalid handle");
  if (!phBuffer) return Fail(GC_ERR_INVALID_PARAMETER, "DSGetBufferID: no handle pointer");
  if (iIndex >= st->announced.size()) return Fail(GC_ERR_INVALID_INDEX, "DSGetBufferID: index out of range");
  *phBuffer = st->announced[iIndex].get();
  return GC_ERR_SUCCESS;
}

#endif

#if !defined(MOCKGENTL_V10)

namespace {

GC_ERROR Stacked(const char* name, PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries,
                 bool write) {
  PortData* port = PortOf(hPort);
  if (!port) return Fail(GC_ERR_INVALID_HANDLE, std::string(name) + ": invalid port handle");
  if (!pEntries || !piNumEntries) return Fail(GC_ERR_INVALID_PARAMETER, std::string(name) + ": no entries");
  if (write ? !port->writable : !port->readable) return Fail(GC_ERR_ACCESS_DENIED, std::string(name) + ": no access");
  for (size_t k = 0; k < *piNumEntries; ++k) {
    auto& e = pEntries[k];
    // As the system producer: an entry without a buffer is refused whatever its size.
    if (!e.pBuffer) {
      *piNumEntries = k;
      return Fail(GC_ERR_INVALID_PARAMETER, std::string(name) + ": entry " + std::to_string(k) + " has no buffer");
    }
    if (e.Address > port->memory.size() || e.Size > port->memory.size() - e.Address) {
      *piNumEntries = k;
      return Fail(GC_ERR_INVALID_ADDRESS, std::string(name) + ": address out of the register space");
    }
    if (write) {
      CopyBytes(port->memory.data() + e.Address, e.pBuffer, e.Size);
    } else {
      BeforeRead(*port, e.Address, e.Size);
      CopyBytes(e.pBuffer, port->memory.data() + e.Address, e.Size);
    }
  }
  return GC_ERR_SUCCESS;
}

BufferObj* BufferOf(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer) {
  auto* st = Find<StreamObj>(hDataStream, Kind::Stream);
  auto* b = Find<BufferObj>(hBuffer, Kind::Buffer);
  return st && b && b->stream == st ? b : nullptr;
}

}  // namespace

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE GCGetNumPortURLs(PORT_HANDLE hPort, uint32_t* piNumURLs) {
  MOCK_ENTER("GCGetNumPortURLs");
  MOCK_REQUIRE_INIT("GCGetNumPortURLs");
  PortData* port = PortOf(hPort);
  if (!port) return Fail(GC_ERR_INVALID_HANDLE, "GCGetNumPortURLs: invalid port handle");
  if (!piNumURLs) return Fail(GC_ERR_INVALID_PARAMETER, "GCGetNumPortURLs: no count pointer");
  *piNumURLs = static_cast<uint32_t>(AnnouncedCount("GCGetNumPortURLs", port->urls.size()));
  return GC_ERR_SUCCESS;
}

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE GCGetPortURLInfo(PORT_HANDLE hPort, uint32_t iURLIndex, URL_INFO_CMD iInfoCmd,
                                                       INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  MOCK_ENTER("GCGetPortURLInfo", iURLIndex, iInfoCmd);
  MOCK_REQUIRE_INIT("GCGetPortURLInfo");
  PortData* port = PortOf(hPort);
  if (!port) return Fail(GC_ERR_INVALID_HANDLE, "GCGetPortURLInfo: invalid port handle");
  if (iURLIndex >= port->urls.size()) return Fail(GC_ERR_INVALID_INDEX, "GCGetPortURLInfo: index out of range");
  const Url& u = port->urls[iURLIndex];
  bool known = true;
  Answer a;
  switch (iInfoCmd) {
    case URL_INFO_URL: a = Text(u.url); break;
    case URL_INFO_SCHEMA_VER_MAJOR: a = Value<int32_t>(INFO_DATATYPE_INT32, 1); break;
    case URL_INFO_SCHEMA_VER_MINOR: a = Value<int32_t>(INFO_DATATYPE_INT32, 1); break;
    case URL_INFO_FILE_VER_MAJOR: a = Value<int32_t>(INFO_DATATYPE_INT32, 1); break;
    case URL_INFO_FILE_VER_MINOR: a = Value<int32_t>(INFO_DATATYPE_INT32, 0); break;
    case URL_INFO_FILE_VER_SUBMINOR: a = Value<int32_t>(INFO_DATATYPE_INT32, 0); break;
    case URL_INFO_FILE_SHA1_HASH: a = Bytes(INFO_DATATYPE_BUFFER, u.sha1.data(), u.sha1.size()); break;
    case URL_INFO_FILE_REGISTER_ADDRESS: a = Value<uint64_t>(INFO_DATATYPE_UINT64, u.address); break;
    case URL_INFO_FILE_SIZE: a = Value<uint64_t>(INFO_DATATYPE_UINT64, u.size); break;
    case URL_INFO_SCHEME: a = Value<int32_t>(INFO_DATATYPE_INT32, u.scheme); break;
    case URL_INFO_FILENAME: a = Text(u.fileName); break;
    default: known = false;
  }
  return Deliver("GCGetPortURLInfo", iInfoCmd, known, a, piType, pBuffer, piSize);
}

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE GCReadPortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries,
                                                        size_t* piNumEntries) {
  MOCK_ENTER("GCReadPortStacked", piNumEntries ? *piNumEntries : 0);
  MOCK_REQUIRE_INIT("GCReadPortStacked");
  return Stacked("GCReadPortStacked", hPort, pEntries, piNumEntries, false);
}

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE GCWritePortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries,
                                                         size_t* piNumEntries) {
  MOCK_ENTER("GCWritePortStacked", piNumEntries ? *piNumEntries : 0);
  MOCK_REQUIRE_INIT("GCWritePortStacked");
  return Stacked("GCWritePortStacked", hPort, pEntries, piNumEntries, true);
}

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE DSGetBufferChunkData(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer,
                                                           SINGLE_CHUNK_DATA* pChunkData, size_t* piNumChunks) {
  MOCK_ENTER("DSGetBufferChunkData");
  MOCK_REQUIRE_INIT("DSGetBufferChunkData");
  BufferObj* b = BufferOf(hDataStream, hBuffer);
  if (!b) return Fail(GC_ERR_INVALID_HANDLE, "DSGetBufferChunkData: invalid handle");
  if (!piNumChunks) return Fail(GC_ERR_INVALID_PARAMETER, "DSGetBufferChunkData: no count pointer");
  const uint64_t count = AnnouncedCount("DSGetBufferChunkData", b->chunks.size());
  if (count == 0) return Fail(GC_ERR_NO_DATA, "DSGetBufferChunkData: the buffer holds no chunk data");
  if (pChunkData) {
    if (*piNumChunks < count) return Fail(GC_ERR_BUFFER_TOO_SMALL, "DSGetBufferChunkData: too few entries");
    // Records announced past the buffer's chunks are empty ones, or the one given as command 1.
    SINGLE_CHUNK_DATA extra{};
    if (const auto it = S().overrides.find({"DSGetBufferChunkData", 1}); it != S().overrides.end())
      CopyBytes(&extra, it->second.bytes.data(), std::min(it->second.bytes.size(), sizeof extra));
    for (size_t k = 0; k < count; ++k)
      pChunkData[k] = k < b->chunks.size() ? SINGLE_CHUNK_DATA{b->chunks[k].id,
                                                               static_cast<ptrdiff_t>(b->chunks[k].offset),
                                                               b->chunks[k].length}
                                           : extra;
  }
  *piNumChunks = static_cast<size_t>(count);
  return GC_ERR_SUCCESS;
}

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE IFGetParentTL(IF_HANDLE hIface, TL_HANDLE* phSystem) {
  MOCK_ENTER("IFGetParentTL");
  MOCK_REQUIRE_INIT("IFGetParentTL");
  auto* itf = Find<InterfaceObj>(hIface, Kind::Interface);
  if (!itf) return Fail(GC_ERR_INVALID_HANDLE, "IFGetParentTL: invalid handle");
  if (!phSystem) return Fail(GC_ERR_INVALID_PARAMETER, "IFGetParentTL: no handle pointer");
  *phSystem = itf->parent;
  return GC_ERR_SUCCESS;
}

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE DevGetParentIF(DEV_HANDLE hDevice, IF_HANDLE* phIface) {
  MOCK_ENTER("DevGetParentIF");
  MOCK_REQUIRE_INIT("DevGetParentIF");
  auto* dev = Find<DeviceObj>(hDevice, Kind::Device);
  if (!dev) return Fail(GC_ERR_INVALID_HANDLE, "DevGetParentIF: invalid handle");
  if (!phIface) return Fail(GC_ERR_INVALID_PARAMETER, "DevGetParentIF: no handle pointer");
  *phIface = dev->parent;
  return GC_ERR_SUCCESS;
}

#if !defined(MOCKGENTL_V14_NOPARENT)
GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE DSGetParentDev(DS_HANDLE hDataStream, DEV_HANDLE* phDevice) {
  MOCK_ENTER("DSGetParentDev");
  MOCK_REQUIRE_INIT("DSGetParentDev");
  auto* st = Find<StreamObj>(hDataStream, Kind::Stream);
  if (!st) return Fail(GC_ERR_INVALID_HANDLE, "DSGetParentDev: invalid handle");
  if (!phDevice) return Fail(GC_ERR_INVALID_PARAMETER, "DSGetParentDev: no handle pointer");
  *phDevice = st->device;
  return GC_ERR_SUCCESS;
}
#endif

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE DSGetNumBufferParts(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer,
                                                          uint32_t* piNumParts) {
  MOCK_ENTER("DSGetNumBufferParts");
  MOCK_REQUIRE_INIT("DSGetNumBufferParts");
  BufferObj* b = BufferOf(hDataStream, hBuffer);
  if (!b) return Fail(GC_ERR_INVALID_HANDLE, "DSGetNumBufferParts: invalid handle");
  if (!piNumParts) return Fail(GC_ERR_INVALID_PARAMETER, "DSGetNumBufferParts: no count pointer");
  *piNumParts = static_cast<uint32_t>(AnnouncedCount("DSGetNumBufferParts", b->filled ? b->parts : 0));
  return GC_ERR_SUCCESS;
}

GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE DSGetBufferPartInfo(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer,
                                                          uint32_t iPartIndex, BUFFER_PART_INFO_CMD iInfoCmd,
                                                          INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  MOCK_ENTER("DSGetBufferPartInfo", iPartIndex, iInfoCmd);
  MOCK_REQUIRE_INIT("DSGetBufferPartInfo");
  BufferObj* b = BufferOf(hDataStream, hBuffer);
  if (!b) return Fail(GC_ERR_INVALID_HANDLE, "DSGetBufferPartInfo: invalid handle");
  if (!b->filled || iPartIndex >= b->parts) return Fail(GC_ERR_INVALID_INDEX, "DSGetBufferPartInfo: no such part");
  const size_t offset = iPartIndex * b->imageSize;
  auto sz = [](size_t v) { return Value<size_t>(INFO_DATATYPE_SIZET, v); };
  bool known = true;
  Answer a;
  switch (iInfoCmd) {
    case BUFFER_PART_INFO_BASE: a = Value<void*>(INFO_DATATYPE_PTR, b->base + offset); break;
    case BUFFER_PART_INFO_DATA_SIZE: a = sz(b->imageSize); break;
    case BUFFER_PART_INFO_DATA_TYPE: a = sz(PART_DATATYPE_2D_IMAGE); break;
    case BUFFER_PART_INFO_DATA_FORMAT: a = Value<uint64_t>(INFO_DATATYPE_UINT64, b->pixelFormat); break;
    case BUFFER_PART_INFO_DATA_FORMAT_NAMESPACE:
      a = Value<uint64_t>(INFO_DATATYPE_UINT64, PIXELFORMAT_NAMESPACE_PFNC_32BIT);
      break;
    case BUFFER_PART_INFO_WIDTH: a = sz(b->width); break;
    case BUFFER_PART_INFO_HEIGHT: a = sz(b->height); break;
    case BUFFER_PART_INFO_XOFFSET: case BUFFER_PART_INFO_YOFFSET: case BUFFER_PART_INFO_XPADDING: a = sz(0); break;
    case BUFFER_PART_INFO_SOURCE_ID: a = Value<uint64_t>(INFO_DATATYPE_UINT64, iPartIndex); break;
    case BUFFER_PART_INFO_DELIVERED_IMAGEHEIGHT: a = sz(b->height); break;
    default: known = false;
  }
  return Deliver("DSGetBufferPartInfo", iInfoCmd, known, a, piType, pBuffer, piSize);
}

#endif

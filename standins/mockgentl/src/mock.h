#pragma once
// State of the mock producer: the configured tree, the open modules, ports,
// events, injected failures and the call log, all under one mutex.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "gentl/gentl.h"
#include "mockgentl/mock_tl.h"

namespace mock {

using namespace GenTL;
using Clock = std::chrono::steady_clock;

// The version a build of the mock reports until told otherwise.
void DefaultVersion(uint32_t& major, uint32_t& minor);
// False for the variant that answers no version query.
bool ReportsVersion();

struct Url {
  std::string url;
  int32_t scheme = URL_SCHEME_LOCAL;
  std::string fileName;
  uint64_t address = 0;
  uint64_t size = 0;
  std::vector<uint8_t> sha1;
};

struct PortData {
  std::string name;  // "TLPort", "InterfacePort", "DevicePort", "StreamPort", "Device"
  std::string tlType;
  bool readable = true;
  bool writable = true;
  std::vector<uint8_t> memory;
  std::vector<Url> urls;
  // Registers the camera rewrites by itself: each read over one first finds
  // the next of its blocks there, in turn.
  struct ReadSequence {
    uint64_t address = 0;
    std::vector<std::vector<uint8_t>> blocks;
    size_t next = 0;
  };
  std::vector<ReadSequence> readSequences;
};

struct DeviceCfg {
  std::string id, vendor, model, serial, displayName, userName, tlType, version;
  int32_t accessStatus = DEVICE_ACCESS_STATUS_READWRITE;
  std::vector<std::string> streams;
  bool present = true;
  Clock::time_point backAt{};
  std::shared_ptr<PortData> localPort;   // "DevicePort"
  std::shared_ptr<PortData> remotePort;  // "Device"
  std::map<uint32_t, std::vector<uint8_t>> files;  // by FileSelector value
};

struct InterfaceCfg {
  std::string id, displayName, tlType;
  std::vector<std::shared_ptr<DeviceCfg>> devices;
};

enum class Kind { System, Interface, Device, Remote, Stream, Buffer, Event };

struct Obj {
  explicit Obj(Kind k) : kind(k) {}
  virtual ~Obj() = default;
  Kind kind;
  bool open = true;
};

struct EventObj;
struct StreamObj;

struct SystemObj : Obj {
  SystemObj() : Obj(Kind::System) {}
  std::vector<std::string> interfaceIds;  // as of the last update
};

struct InterfaceObj : Obj {
  InterfaceObj() : Obj(Kind::Interface) {}
  std::shared_ptr<InterfaceCfg> cfg;
  SystemObj* parent = nullptr;
  std::vector<std::string> deviceIds;  // as of the last update
};

struct DeviceObj;
struct RemoteObj : Obj {
  RemoteObj() : Obj(Kind::Remote) {}
  DeviceObj* device = nullptr;
};

struct DeviceObj : Obj {
  DeviceObj() : Obj(Kind::Device) {}
  std::shared_ptr<DeviceCfg> cfg;
  InterfaceObj* parent = nullptr;
  std::shared_ptr<RemoteObj> remote;
};

struct Chunk {
  uint64_t id;
  size_t offset;
  size_t length;
};

struct BufferObj : Obj {
  BufferObj() : Obj(Kind::Buffer) {}
  StreamObj* stream = nullptr;
  uint8_t* base = nullptr;
  size_t size = 0;
  void* priv = nullptr;
  std::vector<uint8_t> owned;
  bool queued = false;
  bool filled = false;  // filled and not yet re-queued
  // Description of the last fill.
  uint64_t frameId = 0, timestamp = 0;
  uint32_t width = 0, height = 0, pixelFormat = 0, parts = 0;
  int32_t payloadType = PAYLOAD_TYPE_IMAGE;
  size_t sizeFilled = 0, imageSize = 0, chunkPayload = 0;
  bool incomplete = false, largerThanBuffer = false;
  std::vector<Chunk> chunks;
};

struct StreamObj : Obj {
  StreamObj() : Obj(Kind::Stream) {}
  std::string id;
  DeviceObj* device = nullptr;
  std::shared_ptr<DeviceCfg> cfg;  // the worker reads the format here
  std::vector<std::shared_ptr<BufferObj>> announced;
  std::deque<BufferObj*> input;
  std::deque<BufferObj*> output;  // filled while no new-buffer event listened
  bool acquiring = false;
  bool stopRequested = false;
  uint64_t toAcquire = 0, deliveredThisRun = 0;
  uint64_t delivered = 0, underruns = 0, started = 0;
  uint64_t nextFrameId = 1;
  std::thread worker;
  std::condition_variable wake;
};

struct EventData {
  uint64_t id = 0;
  std::vector<uint8_t> bytes;
};

struct EventObj : Obj {
  EventObj() : Obj(Kind::Event) {}
  void* source = nullptr;
  int32_t type = 0;
  std::deque<EventData> queue;
  uint64_t fired = 0;
  int kills = 0;
  std::condition_variable cv;
};

struct Injection {
  std::string function;
  int32_t result;
  int32_t code;
  std::string text;
  uint32_t nth;
  uint32_t seen = 0;
};

struct InfoOverride {
  int32_t type;
  std::vector<uint8_t> bytes;
};

struct Settings {
  uint32_t versionMajor = 1, versionMinor = 5;
  uint32_t resetMs = 500;
  double frameRate = 0;
  bool chunkMode = false;
  uint32_t multiPart = 0;
  uint32_t incompleteEvery = 0;
  size_t portTransferLimit = 0;
  uint32_t stopsToHold = 0;
};

struct State {
  std::mutex mu;
  bool initialised = false;
  std::string systemId = "MockSystem";
  std::vector<std::shared_ptr<InterfaceCfg>> interfaces;
  std::map<std::string, std::shared_ptr<PortData>> sharedPorts;  // TLPort, InterfacePort, StreamPort
  std::unordered_map<void*, std::shared_ptr<Obj>> live;
  std::shared_ptr<SystemObj> system;
  std::vector<Injection> injections;
  std::map<std::pair<std::string, int32_t>, InfoOverride> overrides;
  std::vector<std::string> log;
  Settings settings;
  // Held stops wait on it for their stream's close or for the hold's end
  // (a new generation).
  std::condition_variable stopHeld;
  uint64_t holdGeneration = 0;
  // Misuse: the lines, the handles closed lately (their objects kept, so that
  // no new object takes a closed one's address; only the last kKeptClosed,
  // so that opening and closing for ever keeps nothing more), and whether
  // GCCloseLib ended the last initialisation.
  static constexpr std::size_t kKeptClosed = 256;
  std::vector<std::string> misuse;
  std::unordered_map<void*, Kind> closedHandles;
  std::deque<std::shared_ptr<Obj>> closedObjects;
  bool libraryClosed = false;
};

State& S();

// One GenTL call under way. The state outlives the calls: at the module's end
// (or the process's) it waits for them, and a call that comes after is turned
// away without touching it.
class LiveCall {
 public:
  LiveCall();
  ~LiveCall();
  LiveCall(const LiveCall&) = delete;
  LiveCall& operator=(const LiveCall&) = delete;
  bool Admitted() const { return admitted; }
  // Asked again once the state's lock is held: the module may have begun to
  // end while the call waited for it, and then nothing may be opened anew.
  bool StillAdmitted() const;

 private:
  bool admitted;
};

// memcpy that copies nothing for no bytes: an empty vector's data() may be
// null, and memcpy must not be handed a null pointer even then.
inline void CopyBytes(void* to, const void* from, std::size_t size) {
  if (size != 0) std::memcpy(to, from, size);
}

// Per-thread last error.
void SetLastError(int32_t code, const std::string& text);
GC_ERROR Fail(int32_t code, const std::string& text);
GC_ERROR LastErrorOfThread(GC_ERROR* piErrorCode, char* sErrText, size_t* piSize);

// Call entry: logs the call and applies an injected failure. Returns true and
// sets `result` when the call must fail with it. Caller holds the lock.
bool Enter(const char* function, const std::string& args, GC_ERROR& result);

// Info answer helpers.
struct Answer {
  int32_t type = INFO_DATATYPE_UNKNOWN;
  std::vector<uint8_t> bytes;
};
Answer Text(const std::string& s);
Answer Bytes(int32_t type, const void* data, size_t size);
template <class T>
Answer Value(int32_t type, T v) {
  return Bytes(type, &v, sizeof v);
}
// Copies the answer (or its override) out as GenTL info functions do.
GC_ERROR Deliver(const char* function, int32_t command, bool known, const Answer& a, INFO_DATATYPE* piType,
                 void* pBuffer, size_t* piSize);
GC_ERROR CopyText(const std::string& s, char* buffer, size_t* size);
// What a count function announces: the count overridden for it (command 0), any
// count a producer may answer, else the `listed` entries of the tree.
uint64_t AnnouncedCount(const char* countFunction, size_t listed);
// An ID function's answer at index: the listed ID, or past the list but within
// what countFunction announces an ID made up from the index.
GC_ERROR CopyListedID(const char* function, const char* countFunction, const std::vector<std::string>& ids,
                      uint32_t index, char* buffer, size_t* size);

// A misuse line for a call that names a handle already closed.
void NoteClosedHandle(void* handle);
// Misuse lines for a close of obj while modules under it are open.
void NoteOpenChildren(Obj& obj, const char* function);
std::vector<std::shared_ptr<Obj>> OpenChildrenOf(Obj& obj);
const char* KindName(Kind kind);

template <class T>
T* Find(void* handle, Kind kind) {
  NoteClosedHandle(handle);
  auto& s = S();
  auto it = s.live.find(handle);
  if (it == s.live.end() || it->second->kind != kind || !it->second->open) return nullptr;
  return static_cast<T*>(it->second.get());
}

std::shared_ptr<InterfaceCfg> FindInterfaceCfg(const std::string& id);
std::shared_ptr<DeviceCfg> FindDeviceCfg(const std::string& interfaceId, const std::string& deviceId);
std::shared_ptr<DeviceCfg> MakeDeviceCfg(const MockTL_DeviceInfo& info);
// Back to the unscripted tree; modules still open are closed, their
// workers handed out to join.
void ResetState(State& s, std::vector<std::thread>& joins);

// Ports: the port data behind a port handle, or null.
PortData* PortOf(void* handle);
std::vector<PortData*> PortsNamed(const std::string& name);
void SetXml(PortData& port, const std::string& fileName, const std::vector<uint8_t>& xml, uint64_t address,
            bool zipped);
// After a write to a remote device's registers.
void OnRemoteWrite(DeviceCfg& device, uint64_t address, size_t size);
// Before a read of [address, address + size): the registers the camera rewrites take their next block.
void BeforeRead(PortData& port, uint64_t address, size_t size);

// XML descriptions.
std::string CameraXml(bool gige);
std::string DeviceModuleXml();
std::vector<uint8_t> ZipOne(const std::string& name, const std::vector<uint8_t>& data);
std::vector<uint8_t> Sha1(const std::vector<uint8_t>& data);

// Acquisition. Stopping joins the worker, so the lock is released meanwhile.
void StartWorker(const std::shared_ptr<StreamObj>& stream);
std::thread TakeWorker(StreamObj& stream);
// Closes a module and everything under it; threads to join go to `joins`.
void CloseLocked(Obj& obj, std::vector<std::thread>& joins);
void JoinAll(std::vector<std::thread>& joins);
// Delivers event data to the events of that type registered on source (null: any).
int PostLocked(void* source, int32_t type, EventData data);
uint32_t PayloadSize(DeviceCfg& device);

uint32_t ReadU32(const PortData& port, uint64_t address);
void WriteU32(PortData& port, uint64_t address, uint32_t value);
void WriteText(PortData& port, uint64_t address, const std::string& text);

}  // namespace mock

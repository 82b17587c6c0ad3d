#include <atomic>
#include <cstring>
#include <sstream>

#include "mock.h"

namespace mock {

namespace {
struct LastError {
  int32_t code = GC_ERR_SUCCESS;
  std::string text;
};
thread_local LastError tLastError;
}  // namespace

namespace {
// Both outlive the state: plain atomics have nothing to destroy.
std::atomic<int> gCallsUnderWay{0};
std::atomic<bool> gStateGone{false};

// The state lives as long as the module: unloading closes what is still open
// (which wakes the waits), joins the workers and lets the calls under way
// leave before the state goes.
struct Holder {
  State state;
  Holder() {
    std::vector<std::thread> none;
    ResetState(state, none);
  }
  ~Holder() {
    gStateGone = true;
    std::vector<std::thread> joins;
    {
      std::lock_guard<std::mutex> lock(state.mu);
      std::vector<std::shared_ptr<Obj>> open;
      for (auto& [h, o] : state.live) open.push_back(o);
      for (auto& o : open) CloseLocked(*o, joins);
    }
    JoinAll(joins);
    while (gCallsUnderWay.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};
}  // namespace

State& S() {
  static Holder holder;
  return holder.state;
}

LiveCall::LiveCall() {
  ++gCallsUnderWay;
  admitted = !gStateGone.load();
}

bool LiveCall::StillAdmitted() const { return admitted && !gStateGone.load(); }

LiveCall::~LiveCall() { --gCallsUnderWay; }

void SetLastError(int32_t code, const std::string& text) {
  tLastError.code = code;
  tLastError.text = text;
}

GC_ERROR Fail(int32_t code, const std::string& text) {
  SetLastError(code, text);
  return code;
}

GC_ERROR LastErrorOfThread(GC_ERROR* piErrorCode, char* sErrText, size_t* piSize) {
  if (!piErrorCode || !piSize) return GC_ERR_INVALID_PARAMETER;
  const size_t need = tLastError.text.size() + 1;
  if (sErrText) {
    if (*piSize < need) return GC_ERR_BUFFER_TOO_SMALL;
    std::memcpy(sErrText, tLastError.text.c_str(), need);
  }
  *piErrorCode = tLastError.code;
  *piSize = need;
  return GC_ERR_SUCCESS;
}

namespace {
// The GenTL function this thread is in: its name's literal, so that no
// thread-local destructor keeps the module from unloading.
thread_local const char* tFunction = "";
}  // namespace

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::System: return "system";
    case Kind::Interface: return "interface";
    case Kind::Device: return "device";
    case Kind::Remote: return "remote device";
    case Kind::Stream: return "data stream";
    case Kind::Buffer: return "buffer";
    case Kind::Event: return "event";
  }
  return "object";
}

void NoteClosedHandle(void* handle) {
  auto& s = S();
  const auto closed = s.closedHandles.find(handle);
  if (closed != s.closedHandles.end())
    s.misuse.push_back(std::string(tFunction) + " on a closed " + KindName(closed->second));
}

void NoteOpenChildren(Obj& obj, const char* function) {
  for (const auto& child : OpenChildrenOf(obj))
    if (child->kind != Kind::Remote) S().misuse.push_back(std::string(function) + " with an open " + KindName(child->kind));
}

bool Enter(const char* function, const std::string& args, GC_ERROR& result) {
  auto& s = S();
  tFunction = function;
  s.log.push_back(args.empty() ? std::string(function) : std::string(function) + " " + args);
  for (auto it = s.injections.begin(); it != s.injections.end(); ++it) {
    if (it->function != function) continue;
    ++it->seen;
    if (it->nth != 0 && it->seen != it->nth) continue;
    result = it->result;
    if (std::strcmp(function, "GCGetLastError") != 0) SetLastError(it->code, it->text);
    if (it->nth != 0) s.injections.erase(it);
    return true;
  }
  return false;
}

Answer Text(const std::string& s) {
  Answer a;
  a.type = INFO_DATATYPE_STRING;
  a.bytes.assign(s.begin(), s.end());
  a.bytes.push_back(0);
  return a;
}

Answer Bytes(int32_t type, const void* data, size_t size) {
  Answer a;
  a.type = type;
  const auto* p = static_cast<const uint8_t*>(data);
  a.bytes.assign(p, p + size);
  return a;
}

GC_ERROR Deliver(const char* function, int32_t command, bool known, const Answer& answer, INFO_DATATYPE* piType,
                 void* pBuffer, size_t* piSize) {
  auto& s = S();
  const Answer* a = &answer;
  Answer over;
  if (auto it = s.overrides.find({function, command}); it != s.overrides.end()) {
    over.type = it->second.type;
    over.bytes = it->second.bytes;
    a = &over;
    known = true;
  }
  if (!known) return Fail(GC_ERR_INVALID_PARAMETER, std::string(function) + ": unknown info command " + std::to_string(command));
  if (!piSize) return Fail(GC_ERR_INVALID_PARAMETER, std::string(function) + ": no size");
  if (pBuffer) {
    if (*piSize < a->bytes.size()) return Fail(GC_ERR_BUFFER_TOO_SMALL, std::string(function) + ": buffer too small");
    CopyBytes(pBuffer, a->bytes.data(), a->bytes.size());
  }
  *piSize = a->bytes.size();
  if (piType) *piType = a->type;
  return GC_ERR_SUCCESS;
}

uint64_t AnnouncedCount(const char* countFunction, size_t listed) {
  const auto& overrides = S().overrides;
  const auto it = overrides.find({countFunction, 0});
  if (it == overrides.end()) return listed;
  uint64_t count = 0;
  CopyBytes(&count, it->second.bytes.data(), std::min(it->second.bytes.size(), sizeof count));
  return count;
}

GC_ERROR CopyListedID(const char* function, const char* countFunction, const std::vector<std::string>& ids,
                      uint32_t index, char* buffer, size_t* size) {
  if (index >= ids.size() && index >= AnnouncedCount(countFunction, ids.size()))
    return Fail(GC_ERR_INVALID_INDEX, std::string(function) + ": index out of range");
  const std::string id = index < ids.size() ? ids[index] : "Announced" + std::to_string(index);
  // A size announced for every ID, whatever it holds: a buffer that holds the ID still gets it.
  const auto& overrides = S().overrides;
  if (const auto it = overrides.find({function, 0}); it != overrides.end() && !buffer && size) {
    uint64_t announced = 0;
    CopyBytes(&announced, it->second.bytes.data(), std::min(it->second.bytes.size(), sizeof announced));
    *size = static_cast<size_t>(announced);
    return GC_ERR_SUCCESS;
  }
  return CopyText(id, buffer, size);
}

GC_ERROR CopyText(const std::string& text, char* buffer, size_t* size) {
  if (!size) return Fail(GC_ERR_INVALID_PARAMETER, "no size");
  const size_t need = text.size() + 1;
  if (buffer) {
    if (*size < need) return Fail(GC_ERR_BUFFER_TOO_SMALL, "buffer too small");
    std::memcpy(buffer, text.c_str(), need);
  }
  *size = need;
  return GC_ERR_SUCCESS;
}

std::shared_ptr<InterfaceCfg> FindInterfaceCfg(const std::string& id) {
  for (auto& i : S().interfaces)
    if (i->id == id) return i;
  return nullptr;
}

std::shared_ptr<DeviceCfg> FindDeviceCfg(const std::string& interfaceId, const std::string& deviceId) {
  auto i = FindInterfaceCfg(interfaceId);
  if (!i) return nullptr;
  for (auto& d : i->devices)
    if (d->id == deviceId) return d;
  return nullptr;
}

uint32_t ReadU32(const PortData& port, uint64_t address) {
  uint32_t v = 0;
  if (address + 4 <= port.memory.size()) std::memcpy(&v, port.memory.data() + address, 4);
  return v;
}

void WriteU32(PortData& port, uint64_t address, uint32_t value) {
  if (port.memory.size() < address + 4) port.memory.resize(address + 4);
  std::memcpy(port.memory.data() + address, &value, 4);
}

void WriteText(PortData& port, uint64_t address, const std::string& text) {
  if (port.memory.size() < address + mocktl::kStringRegisterLength)
    port.memory.resize(address + mocktl::kStringRegisterLength);
  std::memset(port.memory.data() + address, 0, mocktl::kStringRegisterLength);
  std::memcpy(port.memory.data() + address, text.data(), std::min<size_t>(text.size(), mocktl::kStringRegisterLength - 1));
}

namespace {

std::shared_ptr<PortData> NewPort(const std::string& name, const std::string& tlType) {
  auto p = std::make_shared<PortData>();
  p->name = name;
  p->tlType = tlType;
  return p;
}

std::string Or(const char* text, const std::string& fallback) { return text ? std::string(text) : fallback; }
}  // namespace

std::shared_ptr<DeviceCfg> MakeDeviceCfg(const MockTL_DeviceInfo& info) {
  auto d = std::make_shared<DeviceCfg>();
  d->id = Or(info.id, "Device0");
  d->vendor = Or(info.vendor, "Mock");
  d->model = Or(info.model, "MockCam");
  d->serial = Or(info.serialNumber, "SN0001");
  d->displayName = Or(info.displayName, d->vendor + " " + d->model + " (" + d->serial + ")");
  d->userName = Or(info.userDefinedName, "");
  d->tlType = Or(info.tlType, "U3V");
  d->version = "1.0.0";
  d->accessStatus = info.accessStatus ? info.accessStatus : DEVICE_ACCESS_STATUS_READWRITE;
  d->streams = {"Stream0"};
  const bool gige = d->tlType == "GEV";
  d->localPort = NewPort("DevicePort", d->tlType);
  d->remotePort = NewPort("Device", d->tlType);
  auto& r = *d->remotePort;
  r.memory.resize(mocktl::kXmlAddress);
  WriteU32(r, mocktl::kWidthAddress, 640);
  WriteU32(r, mocktl::kHeightAddress, 480);
  WriteU32(r, mocktl::kPixelFormatAddress, 0x01080001);
  const double exposure = 10000.0;
  std::memcpy(r.memory.data() + mocktl::kExposureTimeAddress, &exposure, sizeof exposure);
  WriteU32(r, mocktl::kGevCmdLengthAddress, 1100);
  WriteText(r, mocktl::kVendorNameAddress, d->vendor);
  WriteText(r, mocktl::kModelNameAddress, d->model);
  WriteText(r, mocktl::kSerialNumberAddress, d->serial);
  WriteText(r, mocktl::kFirmwareVersionAddress, d->version);
  const std::string xml = CameraXml(gige);
  SetXml(r, "Mock.xml", std::vector<uint8_t>(xml.begin(), xml.end()), mocktl::kXmlAddress, false);
  if (gige) {
    WriteU32(*d->localPort, mocktl::kDeviceGevCmdLengthAddress, 576);
    const std::string local = DeviceModuleXml();
    SetXml(*d->localPort, "MockDevice.xml", std::vector<uint8_t>(local.begin(), local.end()), 0x1000, false);
  }
  return d;
}

void ResetState(State& s, std::vector<std::thread>& joins) {
  std::vector<std::shared_ptr<Obj>> open;
  for (auto& [h, o] : s.live) open.push_back(o);
  for (auto& o : open) CloseLocked(*o, joins);
  s.live.clear();
  s.system.reset();
  s.initialised = false;
  s.systemId = "MockSystem";
  s.settings = Settings{};
  DefaultVersion(s.settings.versionMajor, s.settings.versionMinor);
  s.injections.clear();
  s.overrides.clear();
  s.log.clear();
  s.misuse.clear();
  s.closedHandles.clear();
  s.closedObjects.clear();
  s.libraryClosed = false;
  s.sharedPorts.clear();
  s.sharedPorts["TLPort"] = NewPort("TLPort", "Mixed");
  s.sharedPorts["InterfacePort"] = NewPort("InterfacePort", "U3V");
  s.sharedPorts["StreamPort"] = NewPort("StreamPort", "U3V");
  auto iface = std::make_shared<InterfaceCfg>();
  iface->id = "Interface0";
  iface->displayName = "Mock interface 0";
  iface->tlType = "U3V";
  iface->devices.push_back(MakeDeviceCfg(MockTL_DeviceInfo{}));
  s.interfaces.assign(1, iface);
}

PortData* PortOf(void* handle) {
  NoteClosedHandle(handle);
  auto& s = S();
  auto it = s.live.find(handle);
  if (it == s.live.end() || !it->second->open) return nullptr;
  switch (it->second->kind) {
    case Kind::System: return s.sharedPorts["TLPort"].get();
    case Kind::Interface: return s.sharedPorts["InterfacePort"].get();
    case Kind::Stream: return s.sharedPorts["StreamPort"].get();
    case Kind::Device: return static_cast<DeviceObj*>(it->second.get())->cfg->localPort.get();
    case Kind::Remote: return static_cast<RemoteObj*>(it->second.get())->device->cfg->remotePort.get();
    default: return nullptr;
  }
}

std::vector<PortData*> PortsNamed(const std::string& name) {
  auto& s = S();
  std::vector<PortData*> out;
  if (auto it = s.sharedPorts.find(name); it != s.sharedPorts.end()) {
    out.push_back(it->second.get());
    return out;
  }
  const auto colon = name.find(':');
  const std::string kind = name.substr(0, colon);
  const std::string id = colon == std::string::npos ? std::string() : name.substr(colon + 1);
  if (kind != "Device" && kind != "DevicePort") return out;
  for (auto& i : s.interfaces)
    for (auto& d : i->devices)
      if (id.empty() || d->id == id) out.push_back(kind == "Device" ? d->remotePort.get() : d->localPort.get());
  return out;
}

void BeforeRead(PortData& port, uint64_t address, size_t size) {
  for (auto& sequence : port.readSequences) {
    const auto& block = sequence.blocks[sequence.next];
    if (size == 0 || sequence.address >= address + size || address >= sequence.address + block.size()) continue;
    std::memcpy(port.memory.data() + sequence.address, block.data(), block.size());
    sequence.next = (sequence.next + 1) % sequence.blocks.size();
  }
}

void SetXml(PortData& port, const std::string& fileName, const std::vector<uint8_t>& xml, uint64_t address,
            bool zipped) {
  Url u;
  u.fileName = zipped ? fileName + ".zip" : fileName;
  const std::vector<uint8_t> content = zipped ? ZipOne(fileName, xml) : xml;
  if (port.memory.size() < address + content.size()) port.memory.resize(address + content.size());
  std::memcpy(port.memory.data() + address, content.data(), content.size());
  std::ostringstream url;
  url << "local:///" << u.fileName << ";" << std::hex << address << ";" << content.size();
  u.url = url.str();
  u.scheme = URL_SCHEME_LOCAL;
  u.address = address;
  u.size = content.size();
  u.sha1 = Sha1(content);
  port.urls.assign(1, u);
}

void JoinAll(std::vector<std::thread>& joins) {
  for (auto& t : joins)
    if (t.joinable()) t.join();
  joins.clear();
}

std::vector<std::shared_ptr<Obj>> OpenChildrenOf(Obj& obj) {
  std::vector<std::shared_ptr<Obj>> children;
  for (auto& [h, o] : S().live) {
    bool child = false;
    switch (o->kind) {
      case Kind::Interface: child = static_cast<InterfaceObj*>(o.get())->parent == &obj; break;
      case Kind::Device: child = static_cast<DeviceObj*>(o.get())->parent == &obj; break;
      case Kind::Stream: child = static_cast<StreamObj*>(o.get())->device == &obj; break;
      case Kind::Remote: child = static_cast<RemoteObj*>(o.get())->device == &obj; break;
      case Kind::Buffer: child = static_cast<BufferObj*>(o.get())->stream == &obj; break;
      case Kind::Event: child = static_cast<EventObj*>(o.get())->source == &obj; break;
      default: break;
    }
    if (child && o->open) children.push_back(o);
  }
  return children;
}

void CloseLocked(Obj& obj, std::vector<std::thread>& joins) {
  auto& s = S();
  if (!obj.open) return;
  // Children first.
  for (auto& c : OpenChildrenOf(obj)) CloseLocked(*c, joins);
  obj.open = false;
  s.closedHandles[&obj] = obj.kind;
  if (obj.kind == Kind::Stream) {
    auto& st = static_cast<StreamObj&>(obj);
    joins.push_back(TakeWorker(st));
    st.input.clear();
    st.output.clear();
    st.announced.clear();
    s.stopHeld.notify_all();
  }
  if (obj.kind == Kind::Event) static_cast<EventObj&>(obj).cv.notify_all();
  if (obj.kind == Kind::System && s.system.get() == &obj) s.system.reset();
  // The object stays alive in a waiter's hands; the handle goes now.
  for (auto it = s.live.begin(); it != s.live.end(); ++it)
    if (it->second.get() == &obj) {
      s.closedObjects.push_back(it->second);
      s.live.erase(it);
      if (s.closedObjects.size() > State::kKeptClosed) {
        s.closedHandles.erase(s.closedObjects.front().get());
        s.closedObjects.pop_front();
      }
      break;
    }
}

}  // namespace mock

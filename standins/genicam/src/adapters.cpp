// Chunk and event adapters: memory ports over a buffer's chunks or an event's
// data, connected to the node map's chunk and event ports.
#include "GenApi/Adapters.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <map>
#include <vector>

#include "node_map_impl.h"

namespace GenApi_3_2_TAVREN {

using genicam_standin::NodeImpl;
using genicam_standin::NodeMapImpl;
using genicam_standin::PortNode;
using GenICam_3_2_TAVREN::InvalidArgumentException;
using GenICam_3_2_TAVREN::OutOfRangeException;

namespace {

// kDcam: an IIDC camera, whose events come over IEEE 1394.
enum Layout { kGev = 0, kU3v = 1, kDcam = 2, kCl = 3 };

// A read-only port over bytes that live elsewhere (a chunk) or here (an event's data).
class MemoryPort final : public IPort {
public:
  EAccessMode GetAccessMode() const override { return RO; }
  void Read(void* buffer, int64_t address, int64_t length) override {
    if (address < 0 || length < 0 || static_cast<uint64_t>(address) + static_cast<uint64_t>(length) > size_)
      throw OutOfRangeException("Read of " + std::to_string(length) + " bytes at " + std::to_string(address) +
                                " passes the " + std::to_string(size_) + " bytes of the port's data");
    if (length > 0) std::memcpy(buffer, data_ + address, static_cast<size_t>(length));
  }
  void Write(const void*, int64_t, int64_t) override {
    throw GenICam_3_2_TAVREN::AccessException("Chunk and event data cannot be written");
  }
  void Point(const uint8_t* data, uint64_t size) {
    data_ = data;
    size_ = size;
  }
  void Keep(const uint8_t* data, uint64_t size) {
    copy_.assign(data, data + size);
    Point(copy_.data(), copy_.size());
  }

private:
  const uint8_t* data_ = nullptr;
  uint64_t size_ = 0;
  std::vector<uint8_t> copy_;
};

NodeMapImpl& MapOf(INodeMap* nodeMap) {
  auto* map = dynamic_cast<NodeMapImpl*>(nodeMap);
  if (map == nullptr) throw InvalidArgumentException("The adapter needs a node map");
  return *map;
}

std::vector<PortNode*> PortsOf(NodeMapImpl& map) {
  NodeList_t nodes;
  map.GetNodes(nodes);
  std::vector<PortNode*> ports;
  for (INode* node : nodes)
    if (auto* port = dynamic_cast<PortNode*>(node)) ports.push_back(port);
  return ports;
}

uint32_t Read32(const uint8_t* p, bool bigEndian) {
  return bigEndian ? (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]
                   : (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}
uint16_t Read16(const uint8_t* p, bool bigEndian) {
  return static_cast<uint16_t>(bigEndian ? (p[0] << 8) | p[1] : (p[1] << 8) | p[0]);
}

// A chunk ID as the ports keep theirs: 32 upper-case hex digits.
std::string KeyOf(uint32_t id) {
  char text[33];
  std::snprintf(text, sizeof text, "%024X%08X", 0u, id);
  return text;
}
// A GUID as it lies in memory (Data1, Data2, Data3 little-endian, then
// Data4's bytes), in the digit order it is written in.
std::string GuidKeyOf(const uint8_t* p) {
  char text[33];
  std::snprintf(text, sizeof text, "%08X%04X%04X", Read32(p, false), Read16(p + 4, false), Read16(p + 6, false));
  std::string key = text;
  for (int i = 8; i < 16; ++i) {
    std::snprintf(text, sizeof text, "%02X", p[i]);
    key += text;
  }
  return key;
}

struct Chunk {
  std::string key;
  uint64_t offset;
  uint64_t length;
};

constexpr uint64_t kDcamTrailer = 24;  // GUID, length, inverted length
constexpr uint64_t kDcamCrc = 4;       // the quadlet that may close an IIDC buffer

// Walks the trailers back from the end; false unless they cover the extent exactly.
bool ParseTrailers(const uint8_t* buffer, uint64_t length, int layout, std::vector<Chunk>& chunks) {
  chunks.clear();
  if (buffer == nullptr || length == 0) return false;
  uint64_t end = length;
  while (end > 0) {
    std::string key;
    uint64_t size = 0;
    uint64_t trailer = 8;
    if (layout == kDcam) {
      trailer = kDcamTrailer;
      if (end < trailer) return false;
      const uint8_t* t = buffer + end - trailer;
      size = Read32(t + 16, false);
      // The inverted copy tells a trailer from image bytes.
      if (Read32(t + 20, false) != static_cast<uint32_t>(~size)) return false;
      key = GuidKeyOf(t);
    } else {
      if (end < trailer) return false;
      const bool bigEndian = layout == kGev;
      key = KeyOf(Read32(buffer + end - 8, bigEndian));
      size = Read32(buffer + end - 4, bigEndian);
    }
    if (size > end - trailer) return false;
    const uint64_t start = end - trailer - size;
    chunks.push_back({std::move(key), start, size});
    end = start;
  }
  return true;
}

// The closing quadlet of an IIDC buffer: a CRC-16 in its low half, zeros in its high half.
bool DcamHasCrc(const uint8_t* buffer, int64_t length) {
  std::vector<Chunk> chunks;
  if (buffer == nullptr || length < static_cast<int64_t>(kDcamCrc + kDcamTrailer)) return false;
  const uint64_t size = static_cast<uint64_t>(length);
  if (ParseTrailers(buffer, size, kDcam, chunks)) return false;
  if ((Read32(buffer + size - kDcamCrc, false) >> 16) != 0) return false;
  return ParseTrailers(buffer, size - kDcamCrc, kDcam, chunks);
}

// CRC-16 with polynomial 0x1021 and start value 0, most significant bit first.
uint16_t Crc16(const uint8_t* data, uint64_t length) {
  uint32_t crc = 0;
  for (uint64_t i = 0; i < length; ++i) {
    crc ^= uint32_t{data[i]} << 8;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1;
  }
  return static_cast<uint16_t>(crc);
}

// The chunks of a buffer of this layout; an IIDC buffer's CRC quadlet is no chunk.
bool ParseLayout(const uint8_t* buffer, int64_t length, int layout, std::vector<Chunk>& chunks) {
  if (length <= 0) return false;
  uint64_t extent = static_cast<uint64_t>(length);
  if (layout == kDcam && DcamHasCrc(buffer, length)) extent -= kDcamCrc;
  return ParseTrailers(buffer, extent, layout, chunks);
}

}  // namespace

struct CChunkAdapter::Impl {
  NodeMapImpl& map;
  int layout;
  std::vector<Chunk> chunks;
  std::map<PortNode*, MemoryPort> ports;  // the chunk ports that took a chunk

  void Connect(uint8_t* base) {
    std::vector<NodeImpl*> changed;
    for (PortNode* port : PortsOf(map)) {
      if (!port->HasChunkID()) continue;
      IPort* attached = nullptr;
      for (const auto& chunk : chunks) {
        if (chunk.key != port->ChunkKey()) continue;
        auto& memory = ports[port];
        memory.Point(base + chunk.offset, chunk.length);
        attached = &memory;
        break;
      }
      if (attached == nullptr) ports.erase(port);
      port->Attach(attached);
      changed.push_back(port);
    }
    map.Changed(changed, {});
  }
  void Disconnect() {
    std::vector<NodeImpl*> changed;
    for (auto& [port, memory] : ports) {
      port->Attach(nullptr);
      changed.push_back(port);
    }
    ports.clear();
    chunks.clear();
    map.Changed(changed, {});
  }
};

CChunkAdapter::CChunkAdapter(INodeMap* nodeMap, int64_t, int layout)
    : impl_(new Impl{MapOf(nodeMap), layout, {}, {}}) {}

CChunkAdapter::~CChunkAdapter() {
  try {
    AutoLock lock(impl_->map.GetLock());
    for (auto& [port, memory] : impl_->ports) port->Attach(nullptr);
  } catch (...) {
  }
}

bool CChunkAdapter::CheckBufferLayout(uint8_t* buffer, int64_t bufferLength) {
  std::vector<Chunk> chunks;
  return ParseLayout(buffer, bufferLength, impl_->layout, chunks);
}

void CChunkAdapter::AttachBuffer(uint8_t* buffer, int64_t bufferLength, AttachStatistics_t* statistics) {
  AutoLock lock(impl_->map.GetLock());
  std::vector<Chunk> chunks;
  if (!ParseLayout(buffer, bufferLength, impl_->layout, chunks))
    throw InvalidArgumentException("The buffer's " + std::to_string(bufferLength) +
                                   " bytes do not hold a valid chunk layout");
  impl_->chunks = std::move(chunks);
  impl_->Connect(buffer);
  if (statistics != nullptr) {
    statistics->NumChunkPorts = 0;
    for (PortNode* port : PortsOf(impl_->map)) statistics->NumChunkPorts += port->HasChunkID() ? 1 : 0;
    statistics->NumChunks = static_cast<int>(impl_->chunks.size());
    statistics->NumAttachedChunks = static_cast<int>(impl_->ports.size());
  }
}

void CChunkAdapter::DetachBuffer() {
  AutoLock lock(impl_->map.GetLock());
  impl_->Disconnect();
}

void CChunkAdapter::UpdateBuffer(uint8_t* baseOfBuffer) {
  AutoLock lock(impl_->map.GetLock());
  if (impl_->chunks.empty()) throw GenICam_3_2_TAVREN::LogicalErrorException("No buffer is attached");
  impl_->Connect(baseOfBuffer);
}

CChunkAdapterGEV::CChunkAdapterGEV(INodeMap* nodeMap, int64_t maxChunkCacheSize)
    : CChunkAdapter(nodeMap, maxChunkCacheSize, kGev) {}
CChunkAdapterU3V::CChunkAdapterU3V(INodeMap* nodeMap, int64_t maxChunkCacheSize)
    : CChunkAdapter(nodeMap, maxChunkCacheSize, kU3v) {}
CChunkAdapterDcam::CChunkAdapterDcam(INodeMap* nodeMap, int64_t maxChunkCacheSize)
    : CChunkAdapter(nodeMap, maxChunkCacheSize, kDcam) {}

bool CChunkAdapterDcam::HasCRC(uint8_t* buffer, int64_t bufferLength) { return DcamHasCrc(buffer, bufferLength); }

bool CChunkAdapterDcam::CheckCRC(uint8_t* buffer, int64_t bufferLength) {
  if (!DcamHasCrc(buffer, bufferLength)) return false;
  const uint64_t covered = static_cast<uint64_t>(bufferLength) - kDcamCrc;
  return Read32(buffer + covered, false) == Crc16(buffer, covered);
}

struct CEventAdapter::Impl {
  NodeMapImpl& map;
  int layout;
  std::map<PortNode*, MemoryPort> ports;
};

CEventAdapter::CEventAdapter(INodeMap* nodeMap, int layout) : impl_(new Impl{MapOf(nodeMap), layout, {}}) {}

CEventAdapter::~CEventAdapter() {
  try {
    AutoLock lock(impl_->map.GetLock());
    for (auto& [port, memory] : impl_->ports) port->Attach(nullptr);
  } catch (...) {
  }
}

namespace {

// Where a transport's event message keeps the event ID and the data.
struct EventFields {
  uint32_t id;
  uint32_t dataBegin;
  uint32_t dataEnd;
};

// False for a message that is no event of this layout or too short for its header.
bool FieldsOf(int layout, const uint8_t* message, uint32_t numBytes, EventFields& fields) {
  if (message == nullptr) return false;
  switch (layout) {
    case kGev:
      if (numBytes < 24) return false;
      fields = {Read16(message + 10, true), 24, numBytes};
      return true;
    case kU3v:
      if (numBytes < 24) return false;
      fields = {Read16(message + 14, false), 24, numBytes};
      return true;
    case kDcam:  // the IEEE 1394 event of an IIDC camera
      if (numBytes < 12) return false;
      fields = {Read16(message + 2, true), 12, numBytes};
      return true;
    case kCl: {
      constexpr uint16_t kPreamble = 0x0100;
      constexpr uint16_t kEventCommand = 0x0C00;
      constexpr uint32_t kHeader = 16;
      if (numBytes < kHeader + 12) return false;
      if (Read16(message, true) != kPreamble || Read16(message + 10, true) != kEventCommand) return false;
      // The command's own length bounds the data: the serial link may pad the message.
      const uint32_t end = kHeader + Read16(message + 12, true);
      if (end < kHeader + 12 || end > numBytes) return false;
      fields = {Read16(message + 18, true), kHeader + 12, end};
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

void CEventAdapter::DeliverMessage(const uint8_t message[], uint32_t numBytes) {
  EventFields fields{};
  if (!FieldsOf(impl_->layout, message, numBytes, fields)) return;
  AutoLock lock(impl_->map.GetLock());
  std::vector<NodeImpl*> changed;
  for (PortNode* port : PortsOf(impl_->map)) {
    if (!port->HasEventID() || port->EventID() != fields.id) continue;
    auto& memory = impl_->ports[port];
    memory.Keep(message + fields.dataBegin, fields.dataEnd - fields.dataBegin);
    port->Attach(&memory);
    changed.push_back(port);
  }
  impl_->map.Changed(changed, {});
}

CEventAdapterGEV::CEventAdapterGEV(INodeMap* nodeMap) : CEventAdapter(nodeMap, kGev) {}
CEventAdapterU3V::CEventAdapterU3V(INodeMap* nodeMap) : CEventAdapter(nodeMap, kU3v) {}
CEventAdapter1394::CEventAdapter1394(INodeMap* nodeMap) : CEventAdapter(nodeMap, kDcam) {}
CEventAdapterCL::CEventAdapterCL(INodeMap* nodeMap) : CEventAdapter(nodeMap, kCl) {}

}  // namespace GenApi_3_2_TAVREN

// Chunk and event adapters: memory ports over a buffer's chunks or an event's
// data, connected to the node map's chunk and event ports.
#include "GenApi/Adapters.h"

#include <cstring>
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

enum Layout { kGev = 0, kU3v = 1 };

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

struct Chunk {
  uint64_t id;
  uint64_t offset;
  uint64_t length;
};

// Walks the trailers back from the end; false unless they cover the buffer exactly.
bool ParseTrailers(const uint8_t* buffer, int64_t length, bool bigEndian, std::vector<Chunk>& chunks) {
  chunks.clear();
  if (buffer == nullptr || length <= 0) return false;
  uint64_t end = static_cast<uint64_t>(length);
  while (end > 0) {
    if (end < 8) return false;
    const uint32_t id = Read32(buffer + end - 8, bigEndian);
    const uint32_t size = Read32(buffer + end - 4, bigEndian);
    if (size > end - 8) return false;
    const uint64_t start = end - 8 - size;
    chunks.push_back({id, start, size});
    end = start;
  }
  return true;
}

}  // namespace

struct CChunkAdapter::Impl {
  NodeMapImpl& map;
  bool bigEndian;
  std::vector<Chunk> chunks;
  std::map<PortNode*, MemoryPort> ports;  // the chunk ports that took a chunk

  void Connect(uint8_t* base) {
    std::vector<NodeImpl*> changed;
    for (PortNode* port : PortsOf(map)) {
      if (!port->HasChunkID()) continue;
      IPort* attached = nullptr;
      for (const auto& chunk : chunks) {
        if (chunk.id != port->ChunkID()) continue;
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
    : impl_(new Impl{MapOf(nodeMap), layout == kGev, {}, {}}) {}

CChunkAdapter::~CChunkAdapter() {
  try {
    AutoLock lock(impl_->map.GetLock());
    for (auto& [port, memory] : impl_->ports) port->Attach(nullptr);
  } catch (...) {
  }
}

bool CChunkAdapter::CheckBufferLayout(uint8_t* buffer, int64_t bufferLength) {
  std::vector<Chunk> chunks;
  return ParseTrailers(buffer, bufferLength, impl_->bigEndian, chunks);
}

void CChunkAdapter::AttachBuffer(uint8_t* buffer, int64_t bufferLength, AttachStatistics_t* statistics) {
  AutoLock lock(impl_->map.GetLock());
  std::vector<Chunk> chunks;
  if (!ParseTrailers(buffer, bufferLength, impl_->bigEndian, chunks))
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

void CEventAdapter::DeliverMessage(const uint8_t message[], uint32_t numBytes) {
  constexpr uint32_t kDataOffset = 24;
  if (message == nullptr || numBytes < kDataOffset) return;
  const uint32_t eventId = impl_->layout == kGev ? (uint32_t{message[10]} << 8) | message[11]
                                                 : (uint32_t{message[15]} << 8) | message[14];
  AutoLock lock(impl_->map.GetLock());
  std::vector<NodeImpl*> changed;
  for (PortNode* port : PortsOf(impl_->map)) {
    if (!port->HasEventID() || port->EventID() != eventId) continue;
    auto& memory = impl_->ports[port];
    memory.Keep(message + kDataOffset, numBytes - kDataOffset);
    port->Attach(&memory);
    changed.push_back(port);
  }
  impl_->map.Changed(changed, {});
}

CEventAdapterGEV::CEventAdapterGEV(INodeMap* nodeMap) : CEventAdapter(nodeMap, kGev) {}
CEventAdapterU3V::CEventAdapterU3V(INodeMap* nodeMap) : CEventAdapter(nodeMap, kU3v) {}

}  // namespace GenApi_3_2_TAVREN

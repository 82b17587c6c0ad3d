// Chunk and event adapters: memory ports over a buffer's chunks or an event's
// data, connected to the node map's chunk and event ports.
#include "GenApi/Adapters.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <map>
#include <string>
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

uint32_t Read32(const uint8_t* p, bool bigEndian) {
  return bigEndian ? (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]
                   : (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}
uint16_t Read16(const uint8_t* p, bool bigEndian) {
  return static_cast<uint16_t>(bigEndian ? (p[0] << 8) | p[1] : (p[1] << 8) | p[0]);
}

// A chunk ID as 16 bytes in the order of the 32 hex digits a port's ChunkID is
// written in: a 32-bit ID in the last four, a GUID's fields as its text gives them.
using ChunkKey = std::array<uint8_t, 16>;

// A port's ChunkID: 32 hex digits (checked when the description was read).
ChunkKey KeyOfPort(const std::string& digits) {
  ChunkKey key{};
  const auto value = [](char c) { return static_cast<uint8_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10); };
  for (size_t i = 0; i < key.size() && 2 * i + 1 < digits.size(); ++i)
    key[i] = static_cast<uint8_t>(value(digits[2 * i]) << 4 | value(digits[2 * i + 1]));
  return key;
}

void PutBigEndian(uint8_t* at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
}

constexpr uint64_t kTrailer = 8;       // GigE Vision and USB3 Vision: ID, length
constexpr uint64_t kDcamTrailer = 24;  // GUID, length, inverted length
constexpr uint64_t kDcamCrc = 4;       // the quadlet that may close an IIDC buffer

uint64_t TrailerSize(int layout) { return layout == kDcam ? kDcamTrailer : kTrailer; }

// The ID in a trailer of this layout.
ChunkKey KeyOfTrailer(const uint8_t* trailer, int layout) {
  ChunkKey key{};
  if (layout == kDcam) {
    // A GUID as it lies in memory: Data1, Data2, Data3 little-endian, then Data4's bytes.
    PutBigEndian(key.data(), Read32(trailer, false), 4);
    PutBigEndian(key.data() + 4, Read16(trailer + 4, false), 2);
    PutBigEndian(key.data() + 6, Read16(trailer + 6, false), 2);
    std::memcpy(key.data() + 8, trailer + 8, 8);
  } else {
    PutBigEndian(key.data() + 12, Read32(trailer, layout == kGev), 4);
  }
  return key;
}

// Walks the trailers back from the end, handing `visit` each chunk's trailer, data
// offset and length; false unless they cover the extent exactly. An entry that cannot
// be a chunk ends the walk and the buffer holds no layout: a length of 0 (zeros, say,
// which would otherwise pass for one empty chunk every 8 bytes), a length past what is
// left before it, an IIDC trailer whose inverted copy does not match. The walk keeps
// nothing, so no buffer costs more than its reading.
// The chunk length in a trailer of this layout; false when an IIDC trailer's
// inverted copy does not match.
bool LengthOfTrailer(const uint8_t* trailer, int layout, uint64_t& length) {
  if (layout == kDcam) {
    length = Read32(trailer + 16, false);
    return Read32(trailer + 20, false) == static_cast<uint32_t>(~length);
  }
  length = Read32(trailer + 4, layout == kGev);
  return true;
}

template <class Visit>
bool WalkTrailers(const uint8_t* buffer, uint64_t length, int layout, Visit&& visit) {
  if (buffer == nullptr || length == 0) return false;
  const uint64_t trailerSize = TrailerSize(layout);
  uint64_t end = length;
  while (end > 0) {
    if (end < trailerSize) return false;
    const uint8_t* trailer = buffer + end - trailerSize;
    uint64_t size = 0;
    if (!LengthOfTrailer(trailer, layout, size)) return false;
    if (size == 0 || size > end - trailerSize) return false;
    end -= trailerSize + size;
    visit(trailer, end, size);
  }
  return true;
}

bool ValidTrailers(const uint8_t* buffer, uint64_t length, int layout) {
  return WalkTrailers(buffer, length, layout, [](const uint8_t*, uint64_t, uint64_t) {});
}

// The closing quadlet of an IIDC buffer: a CRC-16 in its low half, zeros in its high half.
bool DcamHasCrc(const uint8_t* buffer, int64_t length) {
  if (buffer == nullptr || length < static_cast<int64_t>(kDcamCrc + kDcamTrailer)) return false;
  const uint64_t size = static_cast<uint64_t>(length);
  if (ValidTrailers(buffer, size, kDcam)) return false;
  if ((Read32(buffer + size - kDcamCrc, false) >> 16) != 0) return false;
  return ValidTrailers(buffer, size - kDcamCrc, kDcam);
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

// The extent of a buffer of this layout that holds its chunks (an IIDC buffer's CRC
// quadlet is none), or 0 when it holds no layout.
uint64_t ChunkExtent(const uint8_t* buffer, int64_t length, int layout) {
  if (length <= 0) return 0;
  uint64_t extent = static_cast<uint64_t>(length);
  if (layout == kDcam && DcamHasCrc(buffer, length)) extent -= kDcamCrc;
  return ValidTrailers(buffer, extent, layout) ? extent : 0;
}

// Where a chunk port's chunk lies in the attached buffer, if it took one.
struct Placed {
  bool taken = false;
  uint64_t offset = 0;
  uint64_t length = 0;
};

// A trailer a kept offset rests on: where it lies, and the ID and length it held.
struct KeptTrailer {
  uint64_t at;
  ChunkKey key;
  uint64_t length;
};

}  // namespace

struct CChunkAdapter::Impl {
  Impl(NodeMapImpl& nodeMap, int chunkLayout)
      : map(nodeMap), layout(chunkLayout), chunkPorts(nodeMap.ChunkPorts()),
        changed(chunkPorts.begin(), chunkPorts.end()), memory(chunkPorts.size()) {
    for (size_t i = 0; i < chunkPorts.size(); ++i) byKey[KeyOfPort(chunkPorts[i]->ChunkKey())].push_back(i);
  }

  NodeMapImpl& map;
  int layout;
  // The map's chunk ports, and their places in it by chunk ID: a frame costs
  // what the chunk ports do, whatever the size of the map.
  const std::vector<PortNode*>& chunkPorts;
  std::map<ChunkKey, std::vector<size_t>> byKey;
  const std::vector<NodeImpl*> changed;  // every chunk port, as a frame changes them
  bool attached = false;
  // By the port's place: where its chunk lies, and the memory port over it,
  // which the port holds while attached if it took a chunk. Only the chunks a
  // port takes are kept, so a layout of any number of chunks costs what the
  // node map's chunk ports do.
  std::vector<Placed> placed;
  std::vector<MemoryPort> memory;
  // What a buffer must show for the kept offsets to hold in it: the attached
  // length, the last trailer and each taken chunk's. A camera may keep its layout
  // ID when the image size changes, so the ID alone proves nothing.
  uint64_t attachedLength = 0;
  std::vector<KeptTrailer> trailers;

  bool Fits(const uint8_t* buffer, int64_t length) const {
    if (buffer == nullptr || length <= 0 || static_cast<uint64_t>(length) != attachedLength) return false;
    for (const KeptTrailer& kept : trailers) {
      uint64_t size = 0;
      if (!LengthOfTrailer(buffer + kept.at, layout, size) || size != kept.length ||
          KeyOfTrailer(buffer + kept.at, layout) != kept.key)
        return false;
    }
    return true;
  }

  bool Connected(size_t i) const { return i < placed.size() && placed[i].taken; }

  void Connect(uint8_t* base) {
    for (size_t i = 0; i < chunkPorts.size(); ++i) {
      IPort* attachedPort = nullptr;
      if (Connected(i)) {
        memory[i].Point(base + placed[i].offset, placed[i].length);
        attachedPort = &memory[i];
      }
      chunkPorts[i]->Attach(attachedPort);
    }
    map.Changed(changed, {});
  }
  void Disconnect() {
    std::vector<NodeImpl*> disconnected;
    for (size_t i = 0; i < chunkPorts.size(); ++i) {
      if (!Connected(i)) continue;
      chunkPorts[i]->Attach(nullptr);
      disconnected.push_back(chunkPorts[i]);
    }
    placed.clear();
    trailers.clear();
    attachedLength = 0;
    attached = false;
    map.Changed(disconnected, {});
  }
  void Release() {
    for (size_t i = 0; i < chunkPorts.size(); ++i)
      if (Connected(i)) chunkPorts[i]->Attach(nullptr);
  }
};

CChunkAdapter::CChunkAdapter(INodeMap* nodeMap, int64_t, int layout) : impl_(new Impl(MapOf(nodeMap), layout)) {}

CChunkAdapter::~CChunkAdapter() {
  try {
    AutoLock lock(impl_->map.GetLock());
    impl_->Release();
  } catch (...) {
  }
}

bool CChunkAdapter::CheckBufferLayout(uint8_t* buffer, int64_t bufferLength) {
  return ChunkExtent(buffer, bufferLength, impl_->layout) != 0;
}

void CChunkAdapter::AttachBuffer(uint8_t* buffer, int64_t bufferLength, AttachStatistics_t* statistics) {
  AutoLock lock(impl_->map.GetLock());
  const int layout = impl_->layout;
  const uint64_t extent = ChunkExtent(buffer, bufferLength, layout);
  if (extent == 0) {
    // The ports leave the buffer attached before: its chunks are another frame's.
    if (impl_->attached) impl_->Disconnect();
    throw InvalidArgumentException("The buffer's " + std::to_string(bufferLength) +
                                   " bytes do not hold a valid chunk layout");
  }
  const auto& byKey = impl_->byKey;
  // Walked from the end: of two chunks of one ID, its ports take the later.
  std::vector<Placed> placed(impl_->chunkPorts.size());
  std::vector<KeptTrailer> trailers;
  uint64_t chunks = 0;
  WalkTrailers(buffer, extent, layout, [&](const uint8_t* trailer, uint64_t offset, uint64_t length) {
    ++chunks;
    const ChunkKey key = KeyOfTrailer(trailer, layout);
    const bool last = chunks == 1;
    const auto found = byKey.find(key);
    // The ports of an ID take their chunk together: the first one tells.
    const bool takes = found != byKey.end() && !placed[found->second.front()].taken;
    if (!takes && !last) return;
    trailers.push_back({offset + length, key, length});
    if (!takes) return;
    for (size_t i : found->second) placed[i] = {true, offset, length};
  });
  impl_->placed = std::move(placed);
  impl_->trailers = std::move(trailers);
  impl_->attachedLength = static_cast<uint64_t>(bufferLength);
  impl_->attached = true;
  impl_->Connect(buffer);
  if (statistics != nullptr) {
    statistics->NumChunkPorts = static_cast<int>(impl_->chunkPorts.size());
    statistics->NumChunks = static_cast<int>(std::min<uint64_t>(chunks, std::numeric_limits<int>::max()));
    statistics->NumAttachedChunks = static_cast<int>(
        std::count_if(impl_->placed.begin(), impl_->placed.end(), [](const Placed& p) { return p.taken; }));
  }
}

void CChunkAdapter::DetachBuffer() {
  AutoLock lock(impl_->map.GetLock());
  impl_->Disconnect();
}

void CChunkAdapter::UpdateBuffer(uint8_t* baseOfBuffer) {
  AutoLock lock(impl_->map.GetLock());
  if (!impl_->attached) throw GenICam_3_2_TAVREN::LogicalErrorException("No buffer is attached");
  UpdateBuffer(baseOfBuffer, static_cast<int64_t>(impl_->attachedLength), nullptr);
}

void CChunkAdapter::UpdateBuffer(uint8_t* buffer, int64_t bufferLength, AttachStatistics_t* statistics) {
  AutoLock lock(impl_->map.GetLock());
  if (!impl_->attached) throw GenICam_3_2_TAVREN::LogicalErrorException("No buffer is attached");
  if (impl_->Fits(buffer, bufferLength)) {
    impl_->Connect(buffer);
    return;
  }
  AttachBuffer(buffer, bufferLength, statistics);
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
  for (PortNode* port : impl_->map.EventPorts(fields.id)) {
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

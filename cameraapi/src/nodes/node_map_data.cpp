// Chunk and event data of a node map: GenApi's adapters, chosen by the
// transport-layer type, feed the chunk and event nodes.

#include <algorithm>
#include <limits>

#include "acquisition/data_stream.h"
#include "acquisition/event_controller.h"
#include "moduletree/device.h"
#include "moduletree/port.h"
#include "nodes/node_map.h"
#include "nodes/translate.h"

namespace vision::internal {

namespace {

bool HasChunks(Buffer& buffer) {
  return buffer.GetValue<bool>(GenTL::BUFFER_INFO_CONTAINS_CHUNKDATA, GenTL::INFO_DATATYPE_BOOL8);
}
std::uint8_t* BaseOf(Buffer& buffer) {
  return static_cast<std::uint8_t*>(buffer.GetValue<void*>(GenTL::BUFFER_INFO_BASE, GenTL::INFO_DATATYPE_PTR));
}
// The bytes of the frame last delivered into the buffer. A buffer is sized for
// the largest frame, so a smaller one leaves the end of the buffer holding what
// an earlier frame wrote there: chunk trailers, read from the end, are taken
// from the end of the delivered data. A producer that cannot tell the filled
// size may still tell the payload it delivered; one that tells neither leaves
// the whole buffer. Never more than the buffer.
std::int64_t FilledSizeOf(Buffer& buffer) {
  const size_t whole = buffer.GetValue<size_t>(GenTL::BUFFER_INFO_SIZE, GenTL::INFO_DATATYPE_SIZET);
  size_t filled = whole;
  for (const auto command : {GenTL::BUFFER_INFO_SIZE_FILLED, GenTL::BUFFER_INFO_DATA_SIZE}) {
    try {
      filled = buffer.GetValue<size_t>(command, GenTL::INFO_DATATYPE_SIZET);
      break;
    } catch (const Exception&) {
      // Not known to this producer: the next answer, or the whole buffer.
    }
  }
  return static_cast<std::int64_t>(std::min(filled, whole));
}

std::shared_ptr<EventSupportingModule> ModuleOf(const Event& event) {
  return event.GetParentEventController()->GetParentModule();
}

}  // namespace

void NodeMap::EnsureChunkAdapter(Buffer& buffer) {
  if (chunkAdapter) return;
  const std::string type = buffer.GetString(GenTL::BUFFER_INFO_TLTYPE);
  auto* genApi = nodeMapRef._Ptr();
  if (type == "GEV") {
    chunkAdapter = std::make_unique<GenApi::CChunkAdapterGEV>(genApi, -1);
  } else if (type == "U3V") {
    chunkAdapter = std::make_unique<GenApi::CChunkAdapterU3V>(genApi, -1);
  } else if (type == "IIDC") {
    chunkAdapter = std::make_unique<GenApi::CChunkAdapterDcam>(genApi, -1);
  } else {
    throw InternalErrorException("Chunk adapter for TLType " + type + " not supported!");
  }
}

void NodeMap::EnsureEventAdapter() {
  CallOnce(eventAdapterOnce, [this] {
    const std::string type = port->GetTLType();
    auto* genApi = nodeMapRef._Ptr();
    // IIDC cameras report their port as "1394"; "IIDC" names only their buffers.
    if (type == "1394") {
      eventAdapter = std::make_unique<GenApi::CEventAdapter1394>(genApi);
    } else if (type == "CL") {
      eventAdapter = std::make_unique<GenApi::CEventAdapterCL>(genApi);
    } else if (type == "GEV") {
      eventAdapter = std::make_unique<GenApi::CEventAdapterGEV>(genApi);
    } else if (type == "U3V") {
      eventAdapter = std::make_unique<GenApi::CEventAdapterU3V>(genApi);
    } else {
      throw InternalErrorException("Event adapter for TLType " + type + " not supported!");
    }
  });
}

bool NodeMap::GetHasBufferSupportedChunks(const std::shared_ptr<Buffer>& buffer) {
  if (!HasChunks(*buffer)) return false;
  return BothLayers([&] {
    EnsureGenApiNodeMap();
    GenICam::AutoLock lock(GetLock());
    EnsureChunkAdapter(*buffer);
    std::uint8_t* base = BaseOf(*buffer);
    const std::int64_t size = FilledSizeOf(*buffer);
    UseBuffer(*buffer);
    return chunkAdapter->CheckBufferLayout(base, size);
  });
}

void NodeMap::UpdateChunkNodes(const std::shared_ptr<Buffer>& buffer) {
  if (!HasChunks(*buffer)) return;
  BothLayers([&] {
    EnsureGenApiNodeMap();
    GenICam::AutoLock lock(GetLock());
    EnsureChunkAdapter(*buffer);
    try {
      FeedChunks(buffer);
    } catch (...) {
      // A failed update leaves no chunk value standing: neither the frame's
      // own nor the last frame's.
      DetachAttached();
      throw;
    }
  });
}

// Before the node map reads a buffer's memory, under the node-map lock, and
// after the last question to the producer about it (a query may hold the
// stream's last reference, and tear it down on this very thread): the
// buffer's close or revoke on another thread lets the node map go of it
// (DetachChunks, which waits for this lock) before the memory goes, and one
// that came first leaves the buffer refused here, as a revoked one. Held
// weakly: the node map may end before the buffer it attached. The buffer
// runs these callbacks with no lock of its own held, so the node-map lock
// taken there cannot invert the order taken here.
void NodeMap::UseBuffer(Buffer& buffer) {
  std::weak_ptr<NodeMap> self = weak_from_this();
  const bool used = buffer.AddUser(nodeMapRef._Ptr(), [self](void* revoked, void*, void*) {
    if (const auto nodeMap = self.lock()) nodeMap->DetachChunks(revoked);
  });
  if (!used) throw InternalErrorException("Pointer has expired!");
}

// The caller holds the node-map lock and has made the adapter.
void NodeMap::FeedChunks(const std::shared_ptr<Buffer>& buffer) {
  // Asked once: each is a call into the producer, on every frame.
  std::uint8_t* base = BaseOf(*buffer);
  const std::int64_t size = FilledSizeOf(*buffer);
  // A map whose first chunk buffer came from another transport keeps that
  // transport's adapter, and then has no CRC to check.
  auto* dcam = dynamic_cast<GenApi::CChunkAdapterDcam*>(chunkAdapter.get());
  const bool crcChecked = dcam != nullptr && buffer->GetString(GenTL::BUFFER_INFO_TLTYPE) == "IIDC";
  std::uint64_t layoutId = 0;
  bool layoutKnown = true;
  try {
    layoutId = buffer->GetValue<std::uint64_t>(GenTL::BUFFER_INFO_CHUNKLAYOUTID, GenTL::INFO_DATATYPE_UINT64);
  } catch (const InternalErrorException&) {
    layoutKnown = false;
  }
  UseBuffer(*buffer);
  if (crcChecked && dcam->HasCRC(base, size) && !dcam->CheckCRC(base, size))
    throw InternalErrorException("CChunkAdapterDcam CRC check failed!");
  if (!isBufferAttached || !layoutKnown || layoutId != lastChunkLayoutId) {
    chunkAdapter->AttachBuffer(base, size, &attachStatistics);
    lastChunkLayoutId = layoutId;
    isBufferAttached = true;
  } else {
    // An equal ID keeps the offsets only where they fit this buffer: a camera
    // may keep its ID when the image size changes. The adapter parses again where not.
    chunkAdapter->UpdateBuffer(base, size, &attachStatistics);
  }
  attachedBufferHandle = buffer->GetGenTLHandle();
  // Let go on this very thread while it attached (a node callback that closed
  // the stream): its detach found the buffer not yet recorded.
  if (buffer->WasLetGo()) throw InternalErrorException("Pointer has expired!");
}

void NodeMap::DetachChunks(void* bufferHandle) {
  try {
    GenICam::AutoLock lock(GetLock());
    if (isBufferAttached && bufferHandle == attachedBufferHandle) DetachAttached();
  } catch (const GenICam::GenericException&) {
    // A revocation goes on whatever GenApi says.
    attachedBufferHandle = nullptr;
    isBufferAttached = false;
  }
}

// The caller holds the node-map lock.
void NodeMap::DetachAttached() {
  try {
    if (chunkAdapter) chunkAdapter->DetachBuffer();
  } catch (const GenICam::GenericException&) {
    // Detached whatever GenApi says; the next update attaches again.
  }
  attachedBufferHandle = nullptr;
  isBufferAttached = false;
}

bool NodeMap::GetHasEventSupportedData(const std::shared_ptr<Event>& event) {
  return BothLayers([&] {
    EnsureGenApiNodeMap();
    GenICam::AutoLock lock(GetLock());
    EnsureEventAdapter();
    const std::int32_t type = event->GetType();
    const auto module = ModuleOf(*event);
    if (type == GenTL::EVENT_REMOTE_DEVICE) {
      const auto device = std::dynamic_pointer_cast<Device>(module);
      if (!device) throw InternalErrorException("Violation of GenTL remote device event specification detected!");
      return device->GetRemoteDevice()->GetPort() == port;
    }
    if (module->GetPort() != port) return false;
    return type == GenTL::EVENT_FEATURE_INVALIDATE || type == GenTL::EVENT_FEATURE_CHANGE ||
           type == GenTL::EVENT_MODULE || type >= GenTL::EVENT_CUSTOM_ID;
  });
}

void NodeMap::UpdateEventNodes(const std::shared_ptr<Event>& event) {
  if (!GetHasEventSupportedData(event)) throw InvalidArgumentException("Event does not have supported data!");
  BothLayers([&] {
    EnsureGenApiNodeMap();
    GenICam::AutoLock lock(GetLock());
    EnsureEventAdapter();
    const auto& data = event->GetRawData();
    if (data.size() > std::numeric_limits<std::uint32_t>::max()) throw InternalErrorException("Event size is too large!");
    eventAdapter->DeliverMessage(data.data(), static_cast<std::uint32_t>(data.size()));
  });
}

}  // namespace vision::internal

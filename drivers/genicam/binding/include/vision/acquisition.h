// Data streams, their buffers and chunks, and event waits.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "vision/core.h"

namespace vision::core {

class Device;
class Buffer;
class BufferChunk;

// Milliseconds; all bits set waits without end.
struct Timeout {
  explicit Timeout(uint64_t ms) : milliseconds(ms) {}
  uint64_t milliseconds;
};

enum class AcquisitionStartMode : int32_t { Default = 0 };
enum class AcquisitionStopMode : int32_t { Default = 0, Kill = 1 };
enum class DataStreamFlushMode : int32_t { DiscardAll = 4 };
enum class BufferPayloadType : int32_t { ChunkData = 4 };
enum class EventType : int32_t { RemoteDevice = 4 };

class Event {
 public:
  explicit Event(VISION_EVENT* handle) : handle_(handle) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  ~Event();
  uint64_t ID() const;
  EventType Type() const;
  VISION_EVENT* Handle() const { return handle_; }

 private:
  VISION_EVENT* const handle_;
};

class EventController {
 public:
  explicit EventController(VISION_EVENT_CONTROLLER* handle) : handle_(handle) {}
  EventController(const EventController&) = delete;
  EventController& operator=(const EventController&) = delete;
  ~EventController();
  std::unique_ptr<Event> WaitForEvent(Timeout timeout);
  void KillWait();

 private:
  VISION_EVENT_CONTROLLER* const handle_;
};

class EventSupportingModule : public Module {
 public:
  std::unique_ptr<EventController> EnableEvents(EventType type);

 private:
  virtual VISION_EVENT_SUPPORTING_MODULE* EventSupportingModuleHandle() const = 0;
};

class BufferChunk {
 public:
  ~BufferChunk();
  BufferChunk(const BufferChunk&) = delete;
  BufferChunk& operator=(const BufferChunk&) = delete;
  uint64_t ID() const;
  void* BasePtr() const;
  uint64_t Size() const;

 protected:
  BufferChunk(VISION_BUFFER_CHUNK* handle, const std::weak_ptr<Buffer>& parent) : handle_(handle), parent_(parent) {}

 private:
  VISION_BUFFER_CHUNK* const handle_;
  std::weak_ptr<Buffer> parent_;
};

class DataStream;

class Buffer : public EventSupportingModule, public std::enable_shared_from_this<Buffer> {
 public:
  void* BasePtr() const;
  uint64_t Size() const;
  uint64_t Width() const;
  uint64_t Height() const;
  uint64_t ImageOffset() const;
  uint64_t PixelFormat() const;
  BufferPayloadType PayloadType();
  bool HasImage() const;
  bool HasChunks() const;
  // The producer's marks of what came: a buffer it could not fill whole is incomplete, and the
  // bytes it filled may be fewer than the image needs.
  bool IsIncomplete() const;
  uint64_t DeliveredDataSize() const;
  std::vector<std::shared_ptr<BufferChunk>> Chunks();
  VISION_BUFFER* Handle() const { return handle_; }
  // The stream it was announced to; "Pointer has expired!" once revoked or gone.
  std::shared_ptr<DataStream> ParentDataStream() const;

 protected:
  Buffer(VISION_BUFFER* handle, const std::weak_ptr<DataStream>& parent) : handle_(handle), parent_(parent) {}

 private:
  friend class DataStream;
  VISION_MODULE* ModuleHandle() const override;
  VISION_EVENT_SUPPORTING_MODULE* EventSupportingModuleHandle() const override;

  VISION_BUFFER* const handle_;
  std::weak_ptr<DataStream> parent_;
};

class DataStream : public EventSupportingModule, public std::enable_shared_from_this<DataStream> {
 public:
  using ReleaseFunction = std::function<void(void*, void*)>;

  // Stops a running acquisition, discards every queued buffer and revokes
  // what is still announced before the stream is closed.
  ~DataStream() override;

  std::shared_ptr<Buffer> AnnounceBuffer(void* memory, size_t size, void* userPtr, const ReleaseFunction& release);
  void QueueBuffer(const std::shared_ptr<Buffer>& buffer);
  void RevokeBuffer(const std::shared_ptr<Buffer>& buffer);
  void Flush(DataStreamFlushMode mode);
  void StartAcquisition(AcquisitionStartMode mode, uint64_t count);
  void StopAcquisition(AcquisitionStopMode mode);
  // The same Buffer object the announcement returned.
  std::shared_ptr<Buffer> WaitForFinishedBuffer(Timeout timeout);
  void KillWait();
  bool IsGrabbing() const;
  uint64_t NumBuffersAnnouncedMinRequired() const;
  uint64_t NumBuffersAwaitDelivery() const;
  std::vector<std::shared_ptr<Buffer>> AnnouncedBuffers();
  const std::string& Key() const { return key_; }
  VISION_DATA_STREAM* Handle() const { return handle_; }
  std::shared_ptr<Device> ParentDevice() const;  // "Pointer has expired!" once it is gone

 protected:
  DataStream(VISION_DATA_STREAM* handle, const std::weak_ptr<Device>& parent);

 private:
  static void BufferRevocationTrampoline(void* memory, void* userPtr, void* context);
  VISION_MODULE* ModuleHandle() const override;
  VISION_EVENT_SUPPORTING_MODULE* EventSupportingModuleHandle() const override;

  VISION_DATA_STREAM* const handle_;
  std::weak_ptr<Device> parent_;
  std::vector<std::shared_ptr<Buffer>> announced_;
  std::unordered_map<VISION_BUFFER*, std::shared_ptr<Buffer>> buffersByHandle_;
  std::unordered_map<VISION_BUFFER*, std::unique_ptr<ReleaseFunction>> releaseFunctions_;
  std::mutex bufferMutex_;
  std::mutex releaseMutex_;
  std::string key_;
};

}  // namespace vision::core

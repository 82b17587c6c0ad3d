#pragma once
// An opened data stream with the registry of the buffers announced to it,
// and the Buffer object of one announced buffer.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "acquisition/buffer_pieces.h"
#include "guards.h"
#include "moduletree/device.h"

namespace vision::internal {

class DataStream;
class EventController;

class Buffer : public TGenTLInfoAccessor<GenTL::BUFFER_INFO_CMD_LIST>, public EventSupportingModule {
 public:
  // (buffer handle, memory, private pointer) as DSRevokeBuffer hands them back.
  using RevokeCallback = std::function<void(void*, void*, void*)>;

  Buffer(GenTL::BUFFER_HANDLE handle, const std::shared_ptr<DataStream>& parent,
         const std::shared_ptr<GenTLProxy>& producer);

  GenTL::GC_ERROR CallGetInfo(std::int32_t command, GenTL::INFO_DATATYPE* type, void* buffer, size_t* size) override;
  std::string GetInfoFunctionName() const override { return "DSGetBufferInfo"; }
  std::shared_ptr<EventSupportingModule> GetParentModule() override;
  std::shared_ptr<DataStream> GetParentDataStream() const;

  template <class T>
  T GetValue(std::int32_t command, std::int32_t expectedType) {
    const auto stream = GetParentDataStream();
    return GuardModuleCall([&] { return GetInfoValue<T>(command, expectedType); });
  }
  std::string GetString(std::int32_t command);
  GenTLRawInfo GetInfo(std::int32_t command);

  // The lists as last refreshed; empty until the first refresh.
  std::vector<std::shared_ptr<BufferChunk>> GetChunks() const;
  std::vector<std::shared_ptr<BufferPart>> GetParts() const;
  // Each replaces its whole list; a failure leaves the old one.
  void UpdateChunks();
  void UpdateParts();

  // At most one callback per owner; a second one of the same owner is dropped.
  // A callback that hands memory back runs only once the producer gave the
  // buffer up; one that only lets go of the buffer (a node map's chunk nodes)
  // runs whatever the producer answers, since its memory is about to go.
  enum class RevokeWhen { Revoked, Always };
  void AddRevokeCallback(void* owner, const RevokeCallback& callback, RevokeWhen when = RevokeWhen::Revoked);
  // DSRevokeBuffer, then each callback once; the buffer no longer has a stream.
  // A refused revoke still runs the Always callbacks, then throws.
  void Revoke();
  // The same on a stream being destroyed, which can no longer be locked.
  void RevokeFrom(GenTL::DS_HANDLE streamHandle);
  // The buffer's memory goes without a revoke of ours (its stream closed or
  // its device went): the Always callbacks run, once.
  void LetGo();

 private:
  std::shared_ptr<GenTLProxy> proxy;
  mutable std::mutex parentMutex;  // Revoke empties the link while others read it
  std::weak_ptr<DataStream> parent;
  std::mutex revokeCallbackMutex;
  std::unordered_map<void*, RevokeCallback> revokeCallbacks;
  std::unordered_map<void*, RevokeCallback> alwaysCallbacks;
  mutable std::mutex chunkMutex;
  std::vector<std::shared_ptr<BufferChunk>> chunks;
  mutable std::mutex partMutex;
  std::vector<std::shared_ptr<BufferPart>> parts;
};

class DataStream : public TGenTLInfoAccessor<GenTL::STREAM_INFO_CMD_LIST>, public EventSupportingModule {
 public:
  DataStream(GenTL::DS_HANDLE handle, const std::string& id, const std::shared_ptr<Device>& parent,
             const std::shared_ptr<GenTLProxy>& producer);
  // Stop, flush, revoke every buffer, close: each step is tried whatever the
  // one before it did, so the caller's memory comes back and the stream closes.
  ~DataStream() override;

  GenTL::GC_ERROR CallGetInfo(std::int32_t command, GenTL::INFO_DATATYPE* type, void* buffer, size_t* size) override;
  std::string GetInfoFunctionName() const override { return "DSGetInfo"; }
  std::shared_ptr<EventSupportingModule> GetParentModule() override;
  std::shared_ptr<Device> GetParentDevice() const;
  std::string GetKey() const { return key; }
  std::string GetID() const;

  template <class T>
  T GetValue(std::int32_t command, std::int32_t expectedType) {
    const Call call(*this);
    return GuardModuleCall([&] { return GetInfoValue<T>(command, expectedType); });
  }
  std::string GetTLType();
  GenTLRawInfo GetInfo(std::int32_t command);

  std::shared_ptr<Buffer> AnnounceBuffer(void* memory, size_t size, void* userPtr,
                                         const Buffer::RevokeCallback& callback);
  std::shared_ptr<Buffer> AllocAndAnnounceBuffer(size_t size, void* userPtr);
  void QueueBuffer(const std::shared_ptr<Buffer>& buffer);
  void RevokeBuffer(const std::shared_ptr<Buffer>& buffer);
  void Flush(std::int32_t mode);
  void StartAcquisition(std::int32_t flags, std::uint64_t count);
  void StopAcquisition(std::int32_t flags);

  struct FinishedBuffer {
    std::shared_ptr<Buffer> buffer;
    bool announced = true;  // false: a handle the stream never announced
  };
  FinishedBuffer WaitForFinishedBuffer(std::uint64_t timeout);
  void KillWait();
  // The stream's handle is gone: the waits under way are ended (the
  // producer's event kill) and later ones refused; returns once they have left.
  void EndWaits();

  // The last library close: the calls under way on other threads leave
  // first (a wait among them is killed), then the stream is stopped, flushed,
  // its buffers revoked with their callbacks, and closed, whoever still holds
  // it. Later calls find the library closed.
  void CloseWithLibrary();
  // The same when the device closes: later calls find the stream expired.
  void CloseWithParent();

  // One call on the stream: its device held, and the stream kept open until
  // the call has left.
  class Call {
   public:
    explicit Call(DataStream& stream);
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

   private:
    void Leave();

    DataStream& stream;
    std::shared_ptr<Device> device;
  };

 private:
  void CloseBy(bool library);
  void KillPendingWait();
  // fromDevice: its device closes it, and is not to be locked.
  void Teardown(bool fromDevice);
  std::shared_ptr<EventController> EnableNewBufferEvents();
  std::shared_ptr<Buffer> MakeBuffer(GenTL::BUFFER_HANDLE handle);
  void RegisterBuffer(const std::shared_ptr<Buffer>& buffer);
  // The object of a buffer the producer has just announced, in the registry;
  // when it cannot be made, the announcement is revoked.
  template <class Prepare>
  std::shared_ptr<Buffer> KeepAnnounced(GenTL::BUFFER_HANDLE handle, Prepare&& prepare);
  void UnregisterBuffer(const std::shared_ptr<Buffer>& buffer);
  std::shared_ptr<Buffer> FindBuffer(GenTL::BUFFER_HANDLE handle);
  std::vector<std::shared_ptr<Buffer>> GetAnnouncedBuffers();
  void Shutdown();
  // Every buffer of the stream, announced or not, lets its users go.
  void LetBuffersGo();

  std::shared_ptr<GenTLProxy> proxy;
  std::vector<std::shared_ptr<Buffer>> buffers;
  std::unordered_map<GenTL::BUFFER_HANDLE, std::shared_ptr<Buffer>> buffersByHandle;
  // Finished buffers the stream never announced, one object per handle.
  std::unordered_map<GenTL::BUFFER_HANDLE, std::shared_ptr<Buffer>> foreignBuffers;
  std::weak_ptr<Device> parent;
  std::string key;
  std::string id;
  std::mutex newBufferEventsMutex;  // made once; a failed registration is tried again
  std::shared_ptr<EventController> newBufferEvents;
  bool waitsEnded = false;  // under newBufferEventsMutex
  std::mutex bufferMutex;
  std::mutex callMutex;  // guards callers and closed
  std::condition_variable callLeft;
  std::vector<std::thread::id> callers;  // one entry per call under way
  bool closed = false;
  bool closedWithLibrary = false;
};

}  // namespace vision::internal

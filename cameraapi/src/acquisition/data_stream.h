#pragma once
// An opened data stream with the registry of the buffers announced to it,
// and the Buffer object of one announced buffer.

#include <chrono>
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
  // It hands memory back, so it runs only once the producer gave the buffer up.
  void AddRevokeCallback(void* owner, const RevokeCallback& callback);
  // A user of the buffer's memory (a node map reading its chunks), before it
  // reads it: `letGo` runs when the memory is about to go, whatever the
  // producer answers a revoke. It takes turns with LetGo: added first, it
  // runs there; added after, the memory may be gone already, and false says
  // so (nothing is added). One per owner, as the revoke callbacks.
  bool AddUser(void* owner, const RevokeCallback& letGo);
  // Whether LetGo has run: the memory may be gone.
  bool WasLetGo() const;
  // The revoke callbacks taken out of a buffer with what they hand back, to
  // run once: on the thread that revokes, with no lock of ours held.
  struct HandBack {
    std::unordered_map<void*, RevokeCallback> callbacks;
    GenTL::BUFFER_HANDLE buffer = nullptr;
    void* memory = nullptr;
    void* privatePointer = nullptr;
    void Run() const;
  };
  // DSRevokeBuffer; the buffer no longer has a stream, and its callbacks are
  // handed to the caller. A refused revoke still lets the users go, then throws.
  HandBack Revoke();
  // The same on a stream being destroyed, which can no longer be locked;
  // the callbacks run here.
  void RevokeFrom(GenTL::DS_HANDLE streamHandle);
  // The buffer's memory goes without a revoke of ours (its stream closed or
  // its device went): the users' callbacks run, once, and later users are refused.
  void LetGo();
  // The caller's memory and private pointer as announced, for Released.
  void RememberAnnounced(void* memory, void* userPtr);
  // The producer's close of the stream (or its device) gave the buffer up:
  // as a revoke, with the memory and private pointer it was announced with.
  void Released();

 private:
  HandBack RevokeOn(GenTL::DS_HANDLE streamHandle);
  HandBack TakeHandBack(void* memory, void* privatePointer);

  std::shared_ptr<GenTLProxy> proxy;
  mutable std::mutex parentMutex;  // Revoke empties the link while others read it
  std::weak_ptr<DataStream> parent;
  void* announcedMemory = nullptr;
  void* announcedUserPtr = nullptr;
  mutable std::mutex revokeCallbackMutex;
  std::unordered_map<void*, RevokeCallback> revokeCallbacks;
  std::unordered_map<void*, RevokeCallback> userCallbacks;
  bool letGo = false;  // under revokeCallbackMutex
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

  // The stream handle is destroyed: the waits are ended, and a call the
  // camera keeps waiting past the grace (a start, a stop) is ended by the
  // producer's close of the stream now.
  void EndCallsTheCameraKeeps();
  // The stream's handle closed with the producer, once, now: the calls the
  // camera keeps waiting on it end (its device's DevClose refused).
  void EndCameraWaits() { CloseHandle(); }
  // The stream's handle is destroyed, its camera's calls ended: the calls
  // under way leave (a wait killed), then the teardown. When its device's or
  // the library's close on another thread is closing it, returns once that
  // close has torn it down.
  void Close();

  // The last library close: the calls under way on other threads leave
  // first (a wait among them is killed), then the stream is stopped, flushed,
  // its buffers revoked with their callbacks, and closed, whoever still holds
  // it, with the rest of its device. Later calls find the library closed.
  void CloseWithLibrary();

  // The device's close of its streams, in steps (the device decides between
  // them by what the calls under way do). Later calls are refused (found
  // expired, or the library closed) and the waits under way killed; false
  // when the stream was closing already.
  bool BeginClose(bool library);
  // Whether the calls under way on other threads, waits aside (they are
  // killed meanwhile), have left by `deadline`. A start or a stop the camera
  // keeps waiting leaves only once the producer closes the stream.
  bool SettlesBy(std::chrono::steady_clock::time_point deadline);
  enum class Ending {
    InOrder,        // stop, flush, revoke with the callbacks, events, DSClose
    HandleClosed,   // the producer closed the stream: nothing more is asked of it
  };
  // The calls under way waited for (a wait killed), then the teardown, once.
  // `released`: the producer's close answered success, so it gave the
  // buffers up, and their callbacks run as for a revoke.
  void FinishClose(Ending ending, bool released = false);
  // The producer gave up every buffer still announced (a close of the
  // stream or of its device answered success): each handed back now, those
  // handed back already not again.
  void HandBackReleased();

  // One call on the stream: its device held, and the stream kept open until
  // the call has left. A wait is one the stream's close can end by a kill.
  class Call {
   public:
    explicit Call(DataStream& stream, bool wait = false);
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

   private:
    void Leave();

    DataStream& stream;
    bool wait;
    std::shared_ptr<Device> device;
  };

 private:
  void KillPendingWait();
  // Until the close that began on another thread has torn the stream down.
  void AwaitTeardown();
  // fromDevice: its device closes it, and is not to be locked.
  void Teardown(Ending ending, bool fromDevice, bool released);
  bool TeardownInOrder(bool fromDevice);
  // DSClose, once; true when the producer closed the handle (answered
  // success, or no longer knows it).
  bool CloseHandle();
  // Whether the producer has closed the stream's handle: its own close, or
  // one above, answered success (waits for a close under way to answer).
  bool HandleGone();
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
  std::mutex callMutex;  // guards callers, working and the flags below
  std::condition_variable callLeft;
  std::vector<std::thread::id> callers;  // one entry per call under way
  std::vector<std::thread::id> working;  // the same, the waits aside
  bool closed = false;
  bool closedWithLibrary = false;
  std::thread::id closingOwner;  // the thread of the device's or library's close
  CloseOnce torn;
};

}  // namespace vision::internal

#include "acquisition/data_stream.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "acquisition/ending_waits.h"
#include "acquisition/event_controller.h"
#include "library_state.h"
#include "producer/gentl_call.h"
#include "producer/gentl_error.h"

namespace vision::internal {

namespace {

// This thread's one entry in a list of the calls under way, taken out.
void LeaveList(std::vector<std::thread::id>& list) {
  const auto self = std::find(list.begin(), list.end(), std::this_thread::get_id());
  if (self != list.end()) list.erase(self);
}

}  // namespace

// ---- Buffer ----

Buffer::Buffer(GenTL::BUFFER_HANDLE handle, const std::shared_ptr<DataStream>& stream,
               const std::shared_ptr<GenTLProxy>& producer)
    : TGenTLInfoAccessor(producer),
      EventSupportingModule(handle, producer, GateBelow(stream)),
      proxy(producer),
      parent(stream) {}

std::shared_ptr<DataStream> Buffer::GetParentDataStream() const {
  std::lock_guard<std::mutex> lock(parentMutex);
  return LockOrThrow(parent);
}

std::shared_ptr<EventSupportingModule> Buffer::GetParentModule() { return GetParentDataStream(); }

GenTL::GC_ERROR Buffer::CallGetInfo(std::int32_t command, GenTL::INFO_DATATYPE* type, void* buffer, size_t* size) {
  const auto stream = GetParentDataStream();
  const DataStream::Call call(*stream);
  return GenTLCall::DSGetBufferInfo(*proxy, stream->GetGenTLHandle(), GetGenTLHandle(), command, type, buffer, size);
}

std::string Buffer::GetString(std::int32_t command) {
  const auto stream = GetParentDataStream();
  return GuardModuleCall([&] { return GetInfoString(command, GenTL::INFO_DATATYPE_STRING); });
}

GenTLRawInfo Buffer::GetInfo(std::int32_t command) {
  const auto stream = GetParentDataStream();
  return GuardModuleCall([&] { return GetRawInfo(command); });
}

void Buffer::AddRevokeCallback(void* owner, const RevokeCallback& callback) {
  std::lock_guard<std::mutex> lock(revokeCallbackMutex);
  revokeCallbacks.try_emplace(owner, callback);
}

bool Buffer::AddUser(void* owner, const RevokeCallback& letGoCallback) {
  std::lock_guard<std::mutex> lock(revokeCallbackMutex);
  if (letGo) return false;
  userCallbacks.try_emplace(owner, letGoCallback);
  return true;
}

bool Buffer::WasLetGo() const {
  std::lock_guard<std::mutex> lock(revokeCallbackMutex);
  return letGo;
}

void Buffer::LetGo() {
  std::unordered_map<void*, RevokeCallback> callbacks;
  {
    std::lock_guard<std::mutex> lock(revokeCallbackMutex);
    letGo = true;
    callbacks.swap(userCallbacks);
  }
  for (const auto& [owner, callback] : callbacks)
    if (callback) callback(GetGenTLHandle(), nullptr, nullptr);
}

Buffer::HandBack Buffer::Revoke() { return RevokeOn(GetParentDataStream()->GetGenTLHandle()); }

void Buffer::RevokeFrom(GenTL::DS_HANDLE streamHandle) { RevokeOn(streamHandle).Run(); }

Buffer::HandBack Buffer::RevokeOn(GenTL::DS_HANDLE streamHandle) {
  void* memory = nullptr;
  void* privatePointer = nullptr;
  const GenTL::GC_ERROR result =
      GenTLCall::DSRevokeBuffer(*proxy, streamHandle, GetGenTLHandle(), &memory, &privatePointer);
  // Whatever the producer answers, the caller takes the buffer for gone (its
  // memory may be freed next): nothing of ours keeps reading it.
  LetGo();
  CheckGenTLCall("DSRevokeBuffer", result, proxy);
  return TakeHandBack(memory, privatePointer);
}

void Buffer::RememberAnnounced(void* memory, void* userPtr) {
  announcedMemory = memory;
  announcedUserPtr = userPtr;
}

void Buffer::Released() {
  LetGo();
  TakeHandBack(announcedMemory, announcedUserPtr).Run();
}

// Once: the callbacks are taken out before they run.
Buffer::HandBack Buffer::TakeHandBack(void* memory, void* privatePointer) {
  HandBack handBack{{}, GetGenTLHandle(), memory, privatePointer};
  {
    std::lock_guard<std::mutex> lock(revokeCallbackMutex);
    handBack.callbacks.swap(revokeCallbacks);
  }
  {
    std::lock_guard<std::mutex> lock(parentMutex);
    parent.reset();
  }
  return handBack;
}

// The application's callbacks run with no lock of ours held.
void Buffer::HandBack::Run() const {
  const HandingBack mark;
  for (const auto& [owner, callback] : callbacks)
    if (callback) callback(buffer, memory, privatePointer);
}

// ---- DataStreamDescriptor ----

std::shared_ptr<DataStream> DataStreamDescriptor::OpenDataStream() {
  const auto device = GetParentDevice();
  return GuardModuleCall([&] {
    const std::string streamId = GetID();
    GenTL::DS_HANDLE handle = nullptr;
    const PortGate::Pass pass(*device->GetPort()->GetGate());
    const GenTL::GC_ERROR result = GenTLCall::DevOpenDataStream(*proxy, device->GetGenTLHandle(), streamId.c_str(), &handle);
    if (result != GenTL::GC_ERR_SUCCESS) CheckGenTLCall("DevOpenDataStream", result, proxy);
    try {
      auto stream = std::make_shared<DataStream>(handle, streamId, device, proxy);
      device->AdoptStream(stream);
      return stream;
    } catch (...) {
      // No object owns the new handle: closed here, or never.
      GenTLCall::DSClose(*proxy, handle);
      throw;
    }
  });
}

// ---- DataStream ----

DataStream::DataStream(GenTL::DS_HANDLE handle, const std::string& streamId, const std::shared_ptr<Device>& device,
                       const std::shared_ptr<GenTLProxy>& producer)
    : TGenTLInfoAccessor(producer),
      EventSupportingModule(handle, producer, GateBelow(device)),
      proxy(producer),
      parent(device),
      id(streamId) {
  key = LockOrThrow(parent)->GetKey() + "|" + id;
}

DataStream::~DataStream() { Teardown(Ending::InOrder, false, false); }

// A close on another thread that finds this one waiting past the grace (a
// stop the camera keeps waiting) ends it with the producer's close of the
// stream, and the teardown then asks the producer nothing more.
void DataStream::Teardown(Ending ending, bool fromDevice, bool released) {
  const CloseOnce::Turn turn(torn, [this] { CloseHandle(); });
  if (!turn.First()) return;
  // Its own port's and its buffers' calls: the producer answers them itself.
  const auto& gate = GetPort()->GetGate();
  gate->Shut();
  gate->WaitForCallsToLeave();
  if (ending == Ending::HandleClosed) {
    // Its device's close closed it with the producer; a DevClose the
    // producer refused left it open, and its own close gives the buffers up.
    if (released)
      gate->CloseHandle([] { return true; });
    else
      released = CloseHandle();
    LetBuffersGo();
    CloseEvents(false);
  } else {
    released = TeardownInOrder(fromDevice);
  }
  // What the steps could not revoke the producer gave up with a close
  // beside them: the stream's own on another thread (ending a stop the
  // camera kept waiting), or one of a module above (that one, or a callback
  // of the teardown's, closing it). A revoke refused in order keeps its buffer.
  if (released || gate->ReleasedAbove()) HandBackReleased();
}

// True when a close beside the steps released what they could not revoke.
bool DataStream::TeardownInOrder(bool fromDevice) {
  // A device that can no longer be locked is still closing (its close
  // tears its streams down before DevClose, or closes first and is asked
  // below): the steps go on while its handle is open, each asking first.
  if (!fromDevice) {
    const auto device = parent.lock();
    // A camera that left its last access unanswered would keep the stop in
    // order waiting as long: the producer's close stops the stream within
    // its own bound and gives the buffers up.
    if (device && device->CameraLeftUnanswered()) CloseHandle();
  }
  // Closed already (by the stream's destruct ending a call the camera kept,
  // or by a close on another thread): nothing more is asked of the producer.
  const auto& gate = GetPort()->GetGate();
  if (!gate->HandleCloseBegun() && !gate->ReleasedAbove()) Shutdown();
  LetBuffersGo();
  // The new-buffer registration goes while the stream's handle is still open.
  const bool closedBeside = gate->HandleCloseBegun();
  // The device's handle closed beside the steps took the stream with it:
  // nothing more is asked of the producer, and the teardown hands back for
  // that close.
  if (gate->ReleasedAbove()) {
    CloseEvents(false);
    gate->CloseHandle([] { return false; });
    return false;
  }
  CloseEvents(!closedBeside);
  return CloseHandle() && closedBeside;
}

bool DataStream::HandleGone() {
  const auto& gate = GetPort()->GetGate();
  return gate->HandleClosed() || gate->ReleasedAbove();
}

bool DataStream::CloseHandle() {
  return GetPort()->GetGate()->CloseHandle([this] {
    const GenTL::DS_HANDLE handle = GetGenTLHandle();
    if (GenTLCall::DSClose(*proxy, handle) == GenTL::GC_ERR_SUCCESS) return true;
    // A close that failed on the camera (a switch-off it left unanswered)
    // may still have closed the stream: a handle the producer no longer
    // knows gave up every buffer with it.
    GenTL::INFO_DATATYPE type = GenTL::INFO_DATATYPE_UNKNOWN;
    size_t size = 0;
    return GenTLCall::DSGetInfo(*proxy, handle, GenTL::STREAM_INFO_ID, &type, nullptr, &size) ==
           GenTL::GC_ERR_INVALID_HANDLE;
  });
}

void DataStream::HandBackReleased() {
  for (const auto& buffer : GetAnnouncedBuffers()) buffer->Released();
}

void DataStream::Shutdown() {
  const auto step = [this](auto&& body) {
    // A close beside the steps ends the stop the camera kept: the steps after it would reach a closed handle.
    if (HandleGone()) return;
    try {
      GuardModuleCall(body);
    } catch (...) {
      // Each step is tried whatever the one before it did.
    }
  };
  step([&] {
    if (GetInfoValue<bool>(GenTL::STREAM_INFO_IS_GRABBING, GenTL::INFO_DATATYPE_BOOL8))
      CheckGenTLCall("DSStopAcquisition", GenTLCall::DSStopAcquisition(*proxy, GetGenTLHandle(), 0), proxy);
  });
  step([&] {
    CheckGenTLCall("DSFlushQueue", GenTLCall::DSFlushQueue(*proxy, GetGenTLHandle(), GenTL::ACQ_QUEUE_ALL_DISCARD),
                   proxy);
  });
  for (const auto& buffer : GetAnnouncedBuffers())
    step([&] {
      buffer->RevokeFrom(GetGenTLHandle());
      UnregisterBuffer(buffer);
    });
}

DataStream::Call::Call(DataStream& s, bool waits) : stream(s), wait(waits) {
  {
    std::lock_guard<std::mutex> lock(stream.callMutex);
    if (stream.closed && stream.closedWithLibrary) throw NotInitializedException(kNotInitializedText);
    if (stream.closed) throw InternalErrorException("Pointer has expired!");
    stream.callers.reserve(stream.callers.size() + 1);
    if (!wait) stream.working.reserve(stream.working.size() + 1);
    stream.callers.push_back(std::this_thread::get_id());
    if (!wait) stream.working.push_back(std::this_thread::get_id());
  }
  try {
    device = stream.GetParentDevice();
  } catch (...) {
    Leave();
    throw;
  }
}

DataStream::Call::~Call() { Leave(); }

void DataStream::Call::Leave() {
  std::lock_guard<std::mutex> lock(stream.callMutex);
  LeaveList(stream.callers);
  if (!wait) LeaveList(stream.working);
  stream.callLeft.notify_all();
}

void DataStream::KillPendingWait() {
  std::shared_ptr<EventController> events;
  {
    std::lock_guard<std::mutex> lock(newBufferEventsMutex);
    events = newBufferEvents;
  }
  if (!events) return;
  try {
    events->KillWait();
  } catch (...) {
    // A producer that refuses the kill still ends the wait when the stream closes.
  }
}

bool DataStream::BeginClose(bool library) {
  {
    std::lock_guard<std::mutex> lock(callMutex);
    if (closed) return false;
    closed = true;
    closedWithLibrary = library;
    closingOwner = std::this_thread::get_id();
  }
  KillPendingWait();
  return true;
}

void DataStream::AwaitTeardown() {
  {
    std::lock_guard<std::mutex> lock(callMutex);
    // A callback of the close under way on this thread: that close tears it down.
    if (closingOwner == std::this_thread::get_id()) return;
  }
  // Its device's close tears it down, which may first wait for a stop of
  // another of its streams that the camera keeps waiting.
  if (const auto device = parent.lock()) device->AwaitCloseUnderWay();
  torn.AwaitEnd([this] { CloseHandle(); });
}

void DataStream::Close() {
  {
    std::unique_lock<std::mutex> lock(callMutex);
    if (closed && closingOwner != std::thread::id()) {
      lock.unlock();
      AwaitTeardown();
      return;
    }
    closed = true;
    KillUntilOthersLeft(lock, callLeft, callers, [this] { KillPendingWait(); });
  }
  Teardown(Ending::InOrder, false, false);
}

bool DataStream::SettlesBy(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(callMutex);
  return KillUntilOthersLeftBy(lock, callLeft, working, [this] { KillPendingWait(); }, deadline);
}

void DataStream::FinishClose(Ending ending, bool released) {
  {
    std::unique_lock<std::mutex> lock(callMutex);
    KillUntilOthersLeft(lock, callLeft, callers, [this] { KillPendingWait(); });
  }
  Teardown(ending, true, released);
}

void DataStream::CloseWithLibrary() {
  if (!BeginClose(true)) {
    AwaitTeardown();
    return;
  }
  // The device goes with the library anyway: it closes this stream with it,
  // deciding over every call under way on it and its streams (a register
  // access the camera keeps waiting holds the stream's steps too).
  if (const auto device = parent.lock()) device->Close(PortGate::GraceEnd(), true);
  {
    std::unique_lock<std::mutex> lock(callMutex);
    KillUntilOthersLeft(lock, callLeft, callers, [this] { KillPendingWait(); });
  }
  Teardown(Ending::InOrder, false, false);
}

void DataStream::EndCallsTheCameraKeeps() {
  if (SettlesBy(PortGate::GraceEnd())) return;
  {
    std::lock_guard<std::mutex> lock(callMutex);
    if (closed) return;  // another close ends them
    closed = true;
  }
  // A teardown beside it (its device's close) waits for the answer.
  CloseHandle();
}

GenTL::GC_ERROR DataStream::CallGetInfo(std::int32_t command, GenTL::INFO_DATATYPE* type, void* buffer, size_t* size) {
  return GenTLCall::DSGetInfo(*proxy, GetGenTLHandle(), command, type, buffer, size);
}

std::shared_ptr<EventSupportingModule> DataStream::GetParentModule() { return LockOrThrow(parent); }

std::shared_ptr<Device> DataStream::GetParentDevice() const { return LockOrThrow(parent); }

std::string DataStream::GetID() const {
  const auto device = GetParentDevice();
  return id;
}

std::string DataStream::GetTLType() {
  const Call call(*this);
  return GuardModuleCall([&] { return GetInfoString(GenTL::STREAM_INFO_TLTYPE, GenTL::INFO_DATATYPE_STRING); });
}

GenTLRawInfo DataStream::GetInfo(std::int32_t command) {
  const Call call(*this);
  return GuardModuleCall([&] { return GetRawInfo(command); });
}

std::shared_ptr<Buffer> DataStream::MakeBuffer(GenTL::BUFFER_HANDLE handle) {
  return std::make_shared<Buffer>(handle, std::static_pointer_cast<DataStream>(shared_from_this()), proxy);
}

// All or nothing: a buffer in one table only would be revoked or found wrongly.
void DataStream::RegisterBuffer(const std::shared_ptr<Buffer>& buffer) {
  std::lock_guard<std::mutex> lock(bufferMutex);
  buffers.reserve(buffers.size() + 1);
  buffersByHandle.try_emplace(buffer->GetGenTLHandle(), buffer);
  buffers.push_back(buffer);
}

template <class Prepare>
std::shared_ptr<Buffer> DataStream::KeepAnnounced(GenTL::BUFFER_HANDLE handle, Prepare&& prepare) {
  try {
    auto buffer = MakeBuffer(handle);
    prepare(*buffer);
    RegisterBuffer(buffer);
    return buffer;
  } catch (...) {
    // No object answers for the announced buffer: the producer gives it up
    // now, rather than keep the caller's memory until the stream closes.
    GenTLCall::DSRevokeBuffer(*proxy, GetGenTLHandle(), handle, nullptr, nullptr);
    throw;
  }
}

void DataStream::UnregisterBuffer(const std::shared_ptr<Buffer>& buffer) {
  std::lock_guard<std::mutex> lock(bufferMutex);
  buffers.erase(std::remove(buffers.begin(), buffers.end(), buffer), buffers.end());
  buffersByHandle.erase(buffer->GetGenTLHandle());
}

std::shared_ptr<Buffer> DataStream::FindBuffer(GenTL::BUFFER_HANDLE handle) {
  std::lock_guard<std::mutex> lock(bufferMutex);
  const auto found = buffersByHandle.find(handle);
  return found == buffersByHandle.end() ? nullptr : found->second;
}

std::vector<std::shared_ptr<Buffer>> DataStream::GetAnnouncedBuffers() {
  std::lock_guard<std::mutex> lock(bufferMutex);
  return buffers;
}

void DataStream::LetBuffersGo() {
  std::vector<std::shared_ptr<Buffer>> all;
  {
    std::lock_guard<std::mutex> lock(bufferMutex);
    all = buffers;
    for (const auto& [handle, buffer] : foreignBuffers) all.push_back(buffer);
  }
  for (const auto& buffer : all) buffer->LetGo();
}

std::shared_ptr<Buffer> DataStream::AnnounceBuffer(void* memory, size_t size, void* userPtr,
                                                   const Buffer::RevokeCallback& callback) {
  const Call call(*this);
  return GuardModuleCall([&] {
    if (memory == nullptr) throw InvalidArgumentException("Buffer is a null pointer!");
    GenTL::BUFFER_HANDLE handle = nullptr;
    const GenTL::GC_ERROR result = GenTLCall::DSAnnounceBuffer(*proxy, GetGenTLHandle(), memory, size, userPtr, &handle);
    if (result != GenTL::GC_ERR_SUCCESS) CheckGenTLCall("DSAnnounceBuffer", result, proxy);
    return KeepAnnounced(handle, [&](Buffer& buffer) {
      buffer.RememberAnnounced(memory, userPtr);
      buffer.AddRevokeCallback(this, callback);
    });
  });
}

std::shared_ptr<Buffer> DataStream::AllocAndAnnounceBuffer(size_t size, void* userPtr) {
  const Call call(*this);
  return GuardModuleCall([&] {
    GenTL::BUFFER_HANDLE handle = nullptr;
    const GenTL::GC_ERROR result =
        GenTLCall::DSAllocAndAnnounceBuffer(*proxy, GetGenTLHandle(), size, userPtr, &handle);
    if (result == GenTL::GC_ERR_OUT_OF_MEMORY)
      throw BadAllocException(FormatGenTLError("DSAllocAndAnnounceBuffer", GetGenTLLastError(proxy)));
    if (result != GenTL::GC_ERR_SUCCESS) CheckGenTLCall("DSAllocAndAnnounceBuffer", result, proxy);
    return KeepAnnounced(handle, [](Buffer&) {});
  });
}

void DataStream::QueueBuffer(const std::shared_ptr<Buffer>& buffer) {
  const Call call(*this);
  GuardModuleCall([&] {
    if (!buffer) throw InvalidArgumentException("Buffer is an empty shared pointer!");
    CheckGenTLCall("DSQueueBuffer", GenTLCall::DSQueueBuffer(*proxy, GetGenTLHandle(), buffer->GetGenTLHandle()),
                   proxy);
  });
}

void DataStream::RevokeBuffer(const std::shared_ptr<Buffer>& buffer) {
  Buffer::HandBack handBack;
  {
    const Call call(*this);
    GuardModuleCall([&] {
      if (!buffer) throw InvalidArgumentException("Buffer is an empty shared pointer!");
      handBack = buffer->Revoke();
      UnregisterBuffer(buffer);
    });
  }
  // Once the call has left: a close from inside the callback, which waits
  // for the stream's calls, does not wait for this one.
  handBack.Run();
}

void DataStream::Flush(std::int32_t mode) {
  const Call call(*this);
  GuardModuleCall([&] {
    CheckGenTLCall("DSFlushQueue", GenTLCall::DSFlushQueue(*proxy, GetGenTLHandle(), mode), proxy);
  });
}

std::shared_ptr<EventController> DataStream::EnableNewBufferEvents() {
  std::lock_guard<std::mutex> lock(newBufferEventsMutex);
  if (!newBufferEvents) {
    newBufferEvents = EnableEvents(GenTL::EVENT_NEW_BUFFER);
    if (waitsEnded) newBufferEvents->EndWaits();
  }
  return newBufferEvents;
}

void DataStream::EndWaits() {
  std::shared_ptr<EventController> events;
  {
    std::lock_guard<std::mutex> lock(newBufferEventsMutex);
    waitsEnded = true;
    events = newBufferEvents;
  }
  if (events) events->EndWaits();
}

void DataStream::StartAcquisition(std::int32_t flags, std::uint64_t count) {
  const Call call(*this);
  GuardModuleCall([&] {
    EnableNewBufferEvents();
    CheckGenTLCall("DSStartAcquisition", GenTLCall::DSStartAcquisition(*proxy, GetGenTLHandle(), flags, count),
                   proxy);
  });
}

void DataStream::StopAcquisition(std::int32_t flags) {
  const Call call(*this);
  GuardModuleCall([&] {
    CheckGenTLCall("DSStopAcquisition", GenTLCall::DSStopAcquisition(*proxy, GetGenTLHandle(), flags), proxy);
  });
}

DataStream::FinishedBuffer DataStream::WaitForFinishedBuffer(std::uint64_t timeout) {
  const Call call(*this, true);
  return GuardModuleCall([&] {
    const auto events = EnableNewBufferEvents();
    GenTL::BUFFER_HANDLE handle = nullptr;
    {
      const auto event = events->WaitForEvent(timeout);
      const auto& raw = event->GetRawData();
      if (raw.size() < sizeof handle)
        throw InternalErrorException("The new-buffer event delivered " + std::to_string(raw.size()) +
                                     " bytes, fewer than a buffer handle (" + std::to_string(sizeof handle) + ")!");
      std::memcpy(&handle, raw.data(), sizeof handle);
    }
    if (auto buffer = FindBuffer(handle)) return FinishedBuffer{std::move(buffer), true};
    std::lock_guard<std::mutex> lock(bufferMutex);
    auto& foreign = foreignBuffers[handle];
    if (!foreign) foreign = MakeBuffer(handle);
    return FinishedBuffer{foreign, false};
  });
}

void DataStream::KillWait() {
  const Call call(*this);
  GuardModuleCall([&] {
    EnableNewBufferEvents()->KillWait();
  });
}

}  // namespace vision::internal

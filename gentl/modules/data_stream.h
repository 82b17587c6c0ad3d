#pragma once
// The GenTL data stream module: its announced buffers as children, the
// stream's share of the DS functions with their checks, the STREAM_INFO
// answers, the new-buffer event, and its register map. The transfer work
// belongs to the device's components, which the stream class names.

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "modules/buffer.h"
#include "modules/composite_module.h"
#include "modules/event.h"
#include "u3v/components.h"

namespace VRN_GenTL {

class DataStream : public CompositeModule {
 public:
  // Register addresses of the stream's map.
  enum : uint64_t {
    kStreamID = 0x00,
    kStreamType = 0x40,
    kStreamAnnouncedBufferCount = 0x44,
    kStreamAnnounceBufferMinimum = 0x48,
    kStreamDeliveredFrameCount = 0x4C,
    kStreamLostFrameCount = 0x50,
    kStreamInputBufferCount = 0x54,
    kStreamOutputBufferCount = 0x58,
    kStreamStartedFrameCount = 0x5C,
    kPayloadSize = 0x60,
    kStreamIsGrabbing = 0x64,
    kMaxPacketSizeProposal = 0x6C,
    kLosshandlingMode = 0x70,
    kLosshandlingExtent = 0x74,
    kMinimumBufferFillLevel = 0x78,
    kMaximumBufferFillLevel = 0x7C,
    kMeanBufferFillLevel = 0x80,
    kMinimumResendRequestCount = 0x84,
    kMaximumResendRequestCount = 0x88,
    kMeanResendRequestCount = 0x8C,
    kLossgeneratorExtent = 0x90,
    kFillByte = 0x94,
    kStreamIncompleteFrameCount = 0xAC,
    kStreamPayloadBufferOverflowCount = 0xB0,
    kStreamDroppedFrameCount = 0xB4,
    kDebugWord = 0xB8,
    kTriggerTestCase = 0xBC,
    kDescription = 0xF4,
  };
  static constexpr uint32_t kNoFill = 0xFFFFFFFF;

  using CompositeModule::CompositeModule;
  ~DataStream() override;

  GC_ERROR GetInfo(uint32_t command, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) override;
  // Only the payload size is read from the camera, under the stream's lock
  // as the buffer calls are; every other answer is the driver's count or the
  // stream's own and is given without the stream's lock.
  GC_ERROR QueryInfo(uint32_t command, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) override;
  std::string GetModuleKind() override { return "TLDataStream"; }
  std::string GetPortName() override { return "StreamPort"; }

  GC_ERROR AnnounceBuffer(void* pBuffer, size_t size, void* pPrivate, void** phBuffer);
  GC_ERROR AllocAndAnnounceBuffer(size_t size, void* pPrivate, void** phBuffer);
  GC_ERROR QueueBuffer(const std::shared_ptr<Object>& buffer);
  GC_ERROR RevokeBuffer(const std::shared_ptr<Object>& buffer, void** pBuffer, void** pPrivate);
  // DSGetBufferChunkData and DSGetBufferInfo: the checks, then the buffer
  // answers under its own lock only. Not the stream's: a start or stop
  // holds that while it waits for the camera, and what a delivered frame is
  // never waits for the camera.
  GC_ERROR GetBufferChunkData(const std::shared_ptr<Object>& buffer, GenTL::SINGLE_CHUNK_DATA* pChunkData,
                              size_t* piNumChunks);
  GC_ERROR GetBufferInfo(uint64_t handle, uint32_t command, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
  GC_ERROR FlushQueue(int32_t operation);
  GC_ERROR StartAcquisition(int32_t flags, uint64_t numToAcquire);
  // Ends what another thread's call under the stream's lock waits for in
  // the camera (a start, another stop, the payload size), as a close does, and
  // then takes the lock.
  GC_ERROR StopAcquisition(int32_t flags);

  virtual uint32_t GetPixelEndianness() = 0;
  void EndCameraWaits() override;

 protected:
  GC_ERROR InitRegisters() override;
  uint16_t GetDescriptionResourceId() override { return 109; }
  uint64_t GetDescriptionAddress() override { return kDescription; }
  GC_ERROR OnOpen(uint32_t openFlags) override;
  GC_ERROR OnClose() override;
  GC_ERROR DoUpdateChildList(GenTL::bool8_t* pbChanged, uint64_t timeoutMs) override;
  void DeinitEvents() override;
  GC_ERROR DoRegisterEvent(int32_t type, GenTL::EVENT_HANDLE* phEvent) override;
  GC_ERROR DoUnregisterEvent(int32_t type) override;
  bool IsEventTypeImplemented(int32_t type) override { return type == GenTL::EVENT_NEW_BUFFER; }
  bool IsEventTypeAvailable(int32_t type) override { return type == GenTL::EVENT_NEW_BUFFER; }
  bool IsEventTypeRegistered(int32_t type) override { return type == GenTL::EVENT_NEW_BUFFER && newBufferEvent; }

  virtual GC_ERROR DoGetBufferChunkData(Buffer& buffer, GenTL::SINGLE_CHUNK_DATA* pChunkData, size_t* piNumChunks) = 0;
  virtual bool SupportsInternalBuffers() { return true; }
  virtual bool SupportsExternalBuffers() { return true; }
  virtual IAcquisitionControl* GetAcquisitionControl() = 0;
  virtual IBufferManagement* GetBufferManagement() = 0;
  virtual std::shared_ptr<Event> CreateNewBufferEvent() { return nullptr; }
  virtual GC_ERROR EnableNewBufferEvent() { return GenTL::GC_ERR_SUCCESS; }
  virtual GC_ERROR DisableNewBufferEvent() { return GenTL::GC_ERR_SUCCESS; }
  virtual std::shared_ptr<Buffer> CreateBuffer() = 0;
  virtual void OnBufferListChanged() {}
  virtual VRN_LibUtil::NTSTATUS SetLosshandlingExtent(uint32_t value);
  virtual VRN_LibUtil::NTSTATUS SetLossgeneratorExtent(uint32_t value);
  virtual VRN_LibUtil::NTSTATUS TriggerTestCase(uint32_t value);

  GC_ERROR WriteAccess();
  GC_ERROR OpenCheck();
  // A call of another thread (a start or stop, the payload size read afresh)
  // holds the stream's lock while it waits for the camera: the close ends
  // that wait first and then takes the lock.
  void LockForClose(std::unique_lock<VRN_LibUtil::CriticalSection>& guard) override;
  // Ends what one thread's call on the stream waits for in the device (the
  // transport's), and nothing else that thread or another one waits for.
  virtual void EndCameraCallsOf(std::thread::id) {}

  std::shared_ptr<Event> newBufferEvent;

 private:
  // The checks every buffer operation starts with: write access, open, a buffer.
  GC_ERROR BufferChecks(const std::shared_ptr<Object>& object, Buffer*& buffer);
  GC_ERROR NotFound(uint64_t handle);
  // Whether the buffer is announced here, asked with its lock held: its
  // revoke and close hold that lock too.
  bool Announced(const Buffer& buffer) const { return buffer.Parent() == this && buffer.IsOpen(); }
  // Whether the device still answers for a buffer: it has not let it go.
  static bool DeviceHolds(IBufferManagement& management, Buffer& buffer);
  template <typename Supply>
  GC_ERROR Announce(bool external, Supply supply, void* pPrivate, void** phBuffer, void* address);
  // The event's handle goes, its waiters are woken and have left; then it is dropped.
  void DropNewBufferEvent();
  void SetGrabbingRegister(IAcquisitionControl& acquisition);
  static VRN_LibUtil::NTSTATUS OnRegisterRead(const uint64_t& address, uint32_t& value, void* context);
  static VRN_LibUtil::NTSTATUS OnRegisterWrite(const uint64_t& address, uint32_t& value, void* context);

  // The threads whose calls on the stream may wait for the camera now (a
  // start, a stop, the payload size), most of them with the stream's lock
  // held; the buffer calls never do. A thread is listed for its call only: a
  // close or stop ends what these wait for, never a later request.
  friend class CameraCall;
  std::mutex cameraCallsLock_;
  std::vector<std::thread::id> cameraCalls_;
};

}  // namespace VRN_GenTL

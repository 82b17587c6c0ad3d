#pragma once
// One USB3 Vision camera the kernel driver reports: its device module, whose
// identity comes from the driver's record, and its remote port, which owns
// the connection to the camera's device of the driver.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

#include "capi/last_error.h"
#include "capi/producer_state.h"
#include "modules/device.h"
#include "u3v/components.h"
#include "u3v/driver_file.h"
#include "u3v/event_u3v.h"
#include "u3v/kernel_requests.h"

namespace VRN_GenTL {

class Interface;

class DevPortU3vCore : public RemotePort {
 public:
  DevPortU3vCore(Device* device, uint32_t deviceNumber) : RemotePort(device), file_(deviceNumber) {}
  ~DevPortU3vCore() override;

  GC_ERROR Read(uint64_t address, void* pBuffer, size_t* piSize) override;
  GC_ERROR Write(uint64_t address, const void* pBuffer, size_t* piSize) override;
  GC_ERROR GetNumUrls(uint32_t* piCount) override;
  GC_ERROR GetUrls(char* sText, size_t* piSize) override;
  GC_ERROR GetUrlInfo(uint32_t index, int32_t command, INFO_DATATYPE* piType, void* pBuffer,
                      size_t* piSize) override;

  GC_ERROR OpenDriverFile(uint32_t mode) { return file_.OpenDriverFile(mode); }
  // The request layer the device, stream and event objects send through.
  CameraDriverFile& File() { return file_; }

 private:
  CameraDriverFile file_;
};

class DevU3vCore : public Device, public IAcquisitionControl, public IBufferManagement, public IUsbMonitor {
 public:
  DevU3vCore(const U3vCoreDeviceDescriptor& descriptor, Interface* parent, Notification openNotification,
             Notification closeNotification, void* notificationContext);
  ~DevU3vCore() override;

  // A stream's close is under way (raised and lowered around it): the stop
  // it sends waits for the camera only briefly, as does a device close's.
  void StreamClosing(bool closing) {
    if (closing) {
      ++closingStreams_;
      BeginCloseBound();
    } else {
      EndCloseBound();
      --closingStreams_;
    }
  }
  // StreamClosing(true) for a stream's close that may send its steps now: one
  // beside the device's close waits until that close has ended the requests
  // under way, which would end the stream's steps too.
  void BeginStreamClose();

  GC_ERROR GetInfo(uint32_t command, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) override;
  std::string GetPortTLType() override { return U3vDeviceTLType; }
  uint32_t GetTLTypeCode() override { return 4; }

  GC_ERROR GetSerialNumber(std::string& out) override;
  GC_ERROR GetUserDefinedName(std::string& out, bool fromCamera) override;
  GC_ERROR GetFamilyName(std::string& out) override;
  GC_ERROR GetDeviceVersion(std::string& out) override;
  GC_ERROR GetManufacturerInfo(std::string& out) override;
  int32_t GetOpenAccessStatus() override { return static_cast<int32_t>(openAccessStatus_.load()); }
  uint32_t GetTLVersionMajor() override { return 0; }
  uint32_t GetTLVersionMinor() override { return 0; }
  int32_t GetAccessStatus() override;

  // Acquisition control.
  GC_ERROR OpenStream() override { return WriteChecked([&] { return SendAcquisitionCommand(3); }); }
  // Writes the camera's switch-off still owed, within the close's bound.
  GC_ERROR CloseStream() override;
  GC_ERROR PrepareAcquisition() override { return WriteChecked([&] { return SendAcquisitionCommand(1); }); }
  GC_ERROR CheckAnnouncedBuffers() override;
  GC_ERROR StartAcquisition(uint32_t flags, uint64_t numToAcquire) override;
  GC_ERROR StopAcquisition(uint32_t flags) override;
  GC_ERROR PrepareStopAcquisition() override { return GenTL::GC_ERR_SUCCESS; }
  uint64_t GetDeliveredCount() override { return deliveredCount_.load(); }
  uint64_t GetIncompleteCount() override { return Block().incomplete; }
  uint64_t GetPayloadBufferOverflowCount() override { return 0; }
  uint64_t GetDroppedCount() override { return Block().dropped; }
  uint64_t GetUnderrunCount() override { return Block().lostFrames; }
  uint32_t GetAnnouncedCount() override { return Block().announced; }
  uint32_t GetQueuedCount() override { return Block().inputPool; }
  uint32_t GetAwaitDeliveryCount() override { return Block().outputQueue; }
  uint64_t GetStartedCount() override { return Block().started; }
  GC_ERROR GetPayloadSize(uint32_t& size) override;
  bool IsGrabbing() override { return Block().running != 0; }
  bool DefinesPayloadSize() override { return true; }
  uint32_t GetStreamReserved() override { return Block().reserved; }
  uint32_t GetAnnounceMinimum() override { return Block().announceMinimum; }
  uint32_t GetBufferAlignment() override { return Block().alignment; }
  GC_ERROR GetBufferFillLevelStatistics(void*) override;
  GC_ERROR GetPacketResendStatistics(void*) override;

  // Buffer management.
  GC_ERROR AnnounceBuffer(Buffer* buffer) override;
  GC_ERROR RevokeBuffer(Buffer* buffer) override;
  GC_ERROR QueueBuffer(Buffer* buffer) override;
  GC_ERROR FlushQueue(int32_t queueType) override;
  GC_ERROR GetBufferState(Buffer* buffer, BufferState& state) override;

  // USB monitor.
  GC_ERROR GetPipeOrderErrorCount(uint64_t& count) override;
  GC_ERROR GetPipeTotalErrorCount(uint64_t& count) override;
  GC_ERROR GetPipeErrorRecoveryCount(uint64_t& count) override;

  // Events through the driver: a wait that does not end at once leaves its context pending.
  GC_ERROR RequestEventData(int32_t type, void* data, uint32_t size, std::unique_ptr<EventContext>& context,
                            uint32_t& received);
  GC_ERROR WaitEventContext(EventContext& context, void* data, uint32_t size, uint64_t timeoutMs,
                            uint32_t& received);
  GC_ERROR CancelEventContext(EventContext& context);
  GC_ERROR ReleaseEventContext(std::unique_ptr<EventContext>& context);
  GC_ERROR GetEventInfo(int32_t type, EventInfoRecord& info);
  GC_ERROR FlushEventQueue(int32_t type);
  GC_ERROR EnableEvent(uint32_t event) override;
  GC_ERROR DisableEvent(uint32_t event) override;
  void CountDelivered() { deliveredCount_.fetch_add(1); }

  U3vCoreDeviceDescriptor Descriptor();
  void SetDescriptor(const U3vCoreDeviceDescriptor& descriptor);
  // Set by the interface's update when the driver no longer reports an open camera.
  bool IsLost() const { return lost_.load(); }
  void SetLost() { lost_ = true; }
  DevPortU3vCore& RemoteDevicePort() { return *port_; }
  void EndCameraWaits() override;

 protected:
  GC_ERROR InitRegisters() override;
  // An open or a query of another thread (the user-defined name is read from
  // the camera) holds the device's lock while it waits for the camera: the
  // close ends the register accesses under way first and then takes the lock.
  void LockForClose(std::unique_lock<VRN_LibUtil::CriticalSection>& guard) override;
  GC_ERROR OnOpen(uint32_t openFlags) override;
  GC_ERROR OnClose() override;
  void DeinitEvents() override;
  GC_ERROR DoRegisterEvent(int32_t type, GenTL::EVENT_HANDLE* phEvent) override;
  GC_ERROR DoUnregisterEvent(int32_t type) override;
  bool IsEventTypeImplemented(int32_t type) override { return type == GenTL::EVENT_REMOTE_DEVICE; }
  bool IsEventTypeAvailable(int32_t type) override;
  bool IsEventTypeRegistered(int32_t type) override { return type == GenTL::EVENT_REMOTE_DEVICE && remoteDeviceEvent_; }
  GC_ERROR DoUpdateChildList(GenTL::bool8_t* pbChanged, uint64_t timeoutMs) override;
  GC_ERROR OpenTransport(uint32_t) override { return GenTL::GC_ERR_SUCCESS; }
  void CloseTransport() override {}

 private:
  // "Port write access denied!" unless the device is open read-write, else the body's result.
  template <typename Body>
  GC_ERROR WriteChecked(Body body) {
    if (!IsWritable()) return Fail(GenTL::GC_ERR_ACCESS_DENIED, "Port write access denied!");
    return body();
  }
  // The stream's requests are served while the device closes too: its
  // streams close first and must still stop, flush and revoke in the driver,
  // or the driver goes on filling buffers that their close frees.
  bool ServesStream() const { return IsOpen() || IsClosing(); }
  // The body's requests, cancelled after a short bound while the device or
  // one of its streams closes: a close tells the camera, but does not wait long.
  template <typename Body>
  GC_ERROR BoundInClose(Body body);
  // A close's steps that wait for the camera share one bound, fixed when
  // the first close under way begins and dropped when the last one ends:
  // a silent camera holds a close for that bound in all, not per step.
  void BeginCloseBound();
  void EndCloseBound();
  // The close's steps that may wait for the camera: within the time left of
  // the close's bound, and not sent once it ran out.
  template <typename Body>
  GC_ERROR CameraStepInClose(Body body);
  // One request on the camera's connection with the open check and the
  // status word's check; a refused status gives `refused` (or the mapped status).
  GC_ERROR Exchange(uint32_t code, void* record, uint32_t size, bool mapStatus, bool openCheck = true);
  GC_ERROR SendAcquisitionCommand(uint32_t command);
  GC_ERROR GetStreamParameters(bool refresh, StreamParameterBlock& block);
  // The stream parameter block, read afresh; zeros when the read fails.
  StreamParameterBlock Block();
  GC_ERROR SendBufferCommand(Buffer* buffer, uint32_t subCommand, BufferState* state);
  GC_ERROR EventControl(uint32_t type, uint32_t operation);
  GC_ERROR PipeCounter(size_t offset, uint64_t& count);
  // The remote-device event's handle goes, its waiters are woken and have left; then it is dropped.
  void DropRemoteDeviceEvent();
  static VRN_LibUtil::NTSTATUS ResetPipe(const uint64_t& address, uint32_t& value, void* context);
  // A text field of the record, up to its first zero.
  std::string Field(const char (&field)[64]);

  U3vCoreDeviceDescriptor descriptor_;
  std::shared_ptr<DevPortU3vCore> port_;
  std::atomic<uint32_t> openAccessStatus_{0};
  std::atomic<bool> lost_{false};
  std::atomic<uint64_t> deliveredCount_{0};
  std::atomic<int> closingStreams_{0};
  // The device's close has ended the requests under way; its streams' closes go on.
  std::atomic<bool> requestsEnded_{false};
  std::mutex closeBoundMutex_;
  int closesUnderWay_ = 0;                          // under closeBoundMutex_
  std::chrono::steady_clock::time_point closeDeadline_;  // while closesUnderWay_ > 0
  bool closeStepEnded_ = false;  // the bound ended a step of the closes under way unanswered
  std::shared_ptr<EvtU3vCore> remoteDeviceEvent_;
};

// The GUID text of a record, up to its first zero.
std::string DescriptorGuid(const U3vCoreDeviceDescriptor& descriptor);

}  // namespace VRN_GenTL

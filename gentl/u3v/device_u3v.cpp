#include "u3v/device_u3v.h"

#include <chrono>
#include <cstring>
#include <exception>
#include <thread>

#include "capi/last_error.h"
#include "capi/producer_info.h"
#include "capi/producer_state.h"
#include "u3v/interface_u3v.h"
#include "u3v/stream_u3v.h"

namespace VRN_GenTL {

using namespace GenTL;
using VRN_LibUtil::Lock;

namespace {

template <size_t N>
std::string Text(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// A close's pause while it waits for a stream's close or for the device's.
constexpr auto kStreamClosePoll = std::chrono::milliseconds(1);
constexpr uint64_t kUserDefinedNameAddress = 0x184;  // bootstrap register of the camera

}  // namespace

std::string DescriptorGuid(const U3vCoreDeviceDescriptor& descriptor) { return Text(descriptor.guid); }

// ---- remote port ----

DevPortU3vCore::~DevPortU3vCore() = default;

GC_ERROR DevPortU3vCore::Read(uint64_t address, void* pBuffer, size_t* piSize) {
  return file_.ReadMemory(address, pBuffer, piSize);
}

GC_ERROR DevPortU3vCore::Write(uint64_t address, const void* pBuffer, size_t* piSize) {
  if (const GC_ERROR access = Port::Write(address, pBuffer, piSize); access < 0) return access;
  return file_.WriteMemory(address, pBuffer, piSize);
}

GC_ERROR DevPortU3vCore::GetNumUrls(uint32_t* piCount) { return file_.GetNumUrls(piCount); }

GC_ERROR DevPortU3vCore::GetUrls(char* sText, size_t* piSize) { return file_.GetUrls(sText, piSize); }

GC_ERROR DevPortU3vCore::GetUrlInfo(uint32_t index, int32_t command, INFO_DATATYPE* piType, void* pBuffer,
                                    size_t* piSize) {
  return file_.GetUrlInfo(index, command, piType, pBuffer, piSize);
}

// ---- device ----

DevU3vCore::DevU3vCore(const U3vCoreDeviceDescriptor& descriptor, Interface* parent, Notification openNotification,
                       Notification closeNotification, void* notificationContext)
    : Device(parent, openNotification, closeNotification, notificationContext), descriptor_(descriptor) {
  id = DescriptorGuid(descriptor_);
  vendorName = Text(descriptor_.vendorName);
  modelName = Text(descriptor_.modelName);
  tlType = U3vDeviceTLType;
  displayName = vendorName + " " + modelName + " (" + id + ")";
  port_ = std::make_shared<DevPortU3vCore>(this, uint32_t{descriptor_.deviceId});
  remotePort = port_.get();
}

DevU3vCore::~DevU3vCore() {
  // Closed here, while the remote port is still there for the close to stop.
  if (IsOpen()) {
    LastErrorGuard quiet;
    Close();
  }
  remotePort = nullptr;
}

U3vCoreDeviceDescriptor DevU3vCore::Descriptor() {
  Lock guard(lock);
  return descriptor_;
}

void DevU3vCore::SetDescriptor(const U3vCoreDeviceDescriptor& descriptor) {
  Lock guard(lock);
  descriptor_ = descriptor;
}

std::string DevU3vCore::Field(const char (&field)[64]) {
  Lock guard(lock);
  return Text(field);
}

GC_ERROR DevU3vCore::GetSerialNumber(std::string& out) {
  out = Field(descriptor_.serialNumber);
  return GC_ERR_SUCCESS;
}

GC_ERROR DevU3vCore::GetFamilyName(std::string& out) {
  out = Field(descriptor_.familyName);
  return GC_ERR_SUCCESS;
}

GC_ERROR DevU3vCore::GetDeviceVersion(std::string& out) {
  out = Field(descriptor_.deviceVersion);
  return GC_ERR_SUCCESS;
}

GC_ERROR DevU3vCore::GetManufacturerInfo(std::string& out) {
  out = Field(descriptor_.manufacturerInfo);
  return GC_ERR_SUCCESS;
}

GC_ERROR DevU3vCore::GetUserDefinedName(std::string& out, bool fromCamera) {
  out = "[Not Available]";
  if (fromCamera && IsOpenDevice()) {
    char name[65] = {};
    size_t size = 64;
    const GC_ERROR code = port_->Read(kUserDefinedNameAddress, name, &size);
    if (code == GC_ERR_SUCCESS) out = Text(name);
    return code;
  }
  out = Field(descriptor_.userDefinedName);
  return GC_ERR_SUCCESS;
}

GC_ERROR DevU3vCore::GetInfo(uint32_t command, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  if (command != DEVICE_INFO_TIMESTAMP_FREQUENCY) return Device::GetInfo(command, piType, pBuffer, piSize);
  const uint64_t ticksPerSecond = 1000000000;
  return CopyValueOut(ticksPerSecond, INFO_DATATYPE_UINT64, pBuffer, piSize, piType);
}

int32_t DevU3vCore::GetAccessStatus() {
  if (IsOpenDevice()) return GetOpenAccessStatus();
  auto* iface = dynamic_cast<IfcU3vCore*>(Parent());
  if (!iface) return GC_ERR_ERROR;
  U3vCoreDeviceDescriptor fresh{};
  if (const GC_ERROR code = iface->QueryDeviceDescriptor(Descriptor().deviceId, fresh); code < 0) return code;
  if (fresh.exclusiveHandles != 0) return DEVICE_ACCESS_STATUS_BUSY;
  if (fresh.writeHandles != 0) return DEVICE_ACCESS_STATUS_READONLY;
  return DEVICE_ACCESS_STATUS_READWRITE;
}

GC_ERROR DevU3vCore::OnOpen(uint32_t openFlags) {
  if (const GC_ERROR result = Device::OnOpen(openFlags); result < 0) return result;
  const int32_t possible = GetAccessStatus();
  GC_ERROR result = GC_ERR_SUCCESS;
  uint32_t granted = DEVICE_ACCESS_STATUS_OPEN_READWRITE;
  switch (openFlags) {
    case DEVICE_ACCESS_CONTROL:
      if (possible != DEVICE_ACCESS_STATUS_READWRITE)
        result = Fail(GC_ERR_ACCESS_DENIED,
                      "Control access is not available on the remote device! Possible remote device access: ",
                      possible, ".");
      break;
    case DEVICE_ACCESS_EXCLUSIVE:
      if (possible != DEVICE_ACCESS_STATUS_READWRITE)
        result = Fail(GC_ERR_ACCESS_DENIED,
                      "Exclusive access is not available on the remote device! Possible remote device access: ",
                      possible, ".");
      break;
    default:
      granted = DEVICE_ACCESS_STATUS_OPEN_READONLY;
      if (possible != DEVICE_ACCESS_STATUS_READWRITE && possible != DEVICE_ACCESS_STATUS_READONLY)
        result = Fail(GC_ERR_ACCESS_DENIED,
                      "Readonly access is not available on the remote device! Possible remote device access: ",
                      possible, ".");
      break;
  }
  port_->File().AllowRegisterAccess();
  if (result == GC_ERR_SUCCESS) result = port_->OpenDriverFile(openFlags);
  if (result == GC_ERR_SUCCESS) {
    openAccessStatus_ = granted;
    return GC_ERR_SUCCESS;
  }
  // Back to the closed state, with the first failure as the thread's error.
  LastErrorGuard quiet;
  openAccessStatus_ = 0;
  if (port_->OpenDriverFile(DEVICE_ACCESS_READONLY) < 0) return result;
  DropRemoteDeviceEvent();
  Device::OnClose();
  return result;
}

void DevU3vCore::EndCameraWaits() {
  if (port_->File().RegisterAccessUnderWay()) port_->File().CancelRequests();
}

void DevU3vCore::LockForClose(std::unique_lock<VRN_LibUtil::CriticalSection>& guard) {
  LockEndingCameraWaits(guard);
}

void DevU3vCore::BeginStreamClose() {
  for (;;) {
    StreamClosing(true);
    if (!IsClosing() || requestsEnded_.load()) return;
    StreamClosing(false);
    while (IsClosing() && !requestsEnded_.load()) std::this_thread::sleep_for(kStreamClosePoll);
  }
}

GC_ERROR DevU3vCore::OnClose() {
  BeginCloseBound();
  // Dropped however the close ends: one left counted would refuse the next
  // close's steps at once.
  struct BoundEnd {
    DevU3vCore& device;
    ~BoundEnd() { device.EndCloseBound(); }
  } boundEnd{*this};
  // A stream's close that began first sends its steps before anything is
  // ended or its access taken; their requests are bounded. One that begins
  // now waits for the ending below (BeginStreamClose).
  while (closingStreams_.load() > 0) std::this_thread::sleep_for(kStreamClosePoll);
  // What other threads wait for on the camera ends now, as a handle's close
  // does: a register read the camera keeps extending would hold the close
  // (and the stream's stop behind it) for as long as the camera likes; and
  // none begins beside the close.
  port_->File().EndRegisterAccess();
  requestsEnded_ = true;
  // The streams end first, while the device still grants them write access
  // to stop, flush and revoke in the driver.
  {
    LastErrorGuard quiet;
    CloseAllChildren();
  }
  requestsEnded_ = false;
  openAccessStatus_ = 0;
  const GC_ERROR reverted = port_->OpenDriverFile(DEVICE_ACCESS_READONLY);
  // A camera that is gone cannot be reopened, but the close still ends the
  // streams and the remote port's handle.
  {
    LastErrorGuard quiet;
    DropRemoteDeviceEvent();
    Device::OnClose();
  }
  // Refused only beside the close: the interface still reads a closed
  // camera's name and description file.
  port_->File().AllowRegisterAccess();
  return reverted < 0 ? reverted : GC_ERR_SUCCESS;
}

GC_ERROR DevU3vCore::DoUpdateChildList(bool8_t* pbChanged, uint64_t) {
  bool8_t changed = 0;
  if (Descriptor().streamChannels > 0 && children.empty()) {
    try {
      children.push_back(std::make_shared<StrU3vCore>(this));
    } catch (const std::exception& e) {
      return Fail(GC_ERR_OUT_OF_MEMORY, "Allocation of data stream module failed! Code: ", e.what(), ".");
    }
    changed = 1;
  }
  if (pbChanged) *pbChanged = changed;
  return GC_ERR_SUCCESS;
}

}  // namespace VRN_GenTL

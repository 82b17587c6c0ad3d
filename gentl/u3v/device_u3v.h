#pragma once
// One USB3 Vision camera the kernel driver reports: its device module, whose
// identity comes from the driver's record, and its remote port, which owns
// the connection to the camera's device of the driver.

#include <atomic>
#include <memory>

#include "capi/producer_state.h"
#include "modules/device.h"
#include "u3v/driver_file.h"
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

class DevU3vCore : public Device {
 public:
  DevU3vCore(const U3vCoreDeviceDescriptor& descriptor, Interface* parent, Notification openNotification,
             Notification closeNotification, void* notificationContext);
  ~DevU3vCore() override;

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

  U3vCoreDeviceDescriptor Descriptor();
  void SetDescriptor(const U3vCoreDeviceDescriptor& descriptor);
  // Set by the interface's update when the driver no longer reports an open camera.
  bool IsLost() const { return lost_.load(); }
  void SetLost() { lost_ = true; }
  DevPortU3vCore& RemoteDevicePort() { return *port_; }

 protected:
  GC_ERROR OnOpen(uint32_t openFlags) override;
  GC_ERROR OnClose() override;
  GC_ERROR DoUpdateChildList(GenTL::bool8_t* pbChanged, uint64_t timeoutMs) override;
  GC_ERROR OpenTransport(uint32_t) override { return GenTL::GC_ERR_SUCCESS; }
  void CloseTransport() override {}

 private:
  // A text field of the record, up to its first zero.
  std::string Field(const char (&field)[64]);

  U3vCoreDeviceDescriptor descriptor_;
  std::shared_ptr<DevPortU3vCore> port_;
  std::atomic<uint32_t> openAccessStatus_{0};
  std::atomic<bool> lost_{false};
};

// The GUID text of a record, up to its first zero.
std::string DescriptorGuid(const U3vCoreDeviceDescriptor& descriptor);

}  // namespace VRN_GenTL

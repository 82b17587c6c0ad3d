#include "CUsbDriver.h"

#include <chrono>

#include "wirelink/core_protocol.h"

namespace {
const char* const kPipeNames[] = {"PIPE00", "PIPE01", "PIPE02"};
// The driver answers the packet size from the device's descriptor at once; a
// device that keeps the request longer hangs and is not opened.
constexpr std::chrono::milliseconds kQueryTimeout{2000};
}

CUsbDriver::~CUsbDriver() { Close(); }

bool CUsbDriver::Enum(std::vector<std::string>& list) {
  for (auto& path : platform::deviceInterfaces(core::kDeviceInterfaceClass)) list.push_back(path);
  return !list.empty();
}

bool CUsbDriver::Open(const std::string& path) {
  Close();
  m_hDevice = platform::DeviceHandle::open(path);
  if (!m_hDevice) return false;
  std::uint32_t in = 0, packetSize = 0;
  std::size_t returned = 0;
  const auto status =
      m_hDevice->ioControl(core::kIoctlPacketSize, &in, sizeof in, &packetSize, sizeof packetSize, kQueryTimeout,
                           &returned);
  // Transfers are read in packet units; a size of 0 could read nothing.
  if (status != platform::IoStatus::Success || returned != sizeof packetSize || packetSize == 0) {
    Close();
    return false;
  }
  m_packetSize = packetSize;
  for (int i = 0; i < kPipes; ++i) {
    m_pipes[i].handle = platform::DeviceHandle::open(path + "\\" + kPipeNames[i]);
    if (!m_pipes[i].handle) {
      Close();
      return false;
    }
  }
  return true;
}

bool CUsbDriver::Close() {
  for (auto& pipe : m_pipes) {
    if (!pipe.handle) continue;
    pipe.handle->cancel();
    pipe.handle.reset();
    pipe.event.set();
    pipe.overlapped = {};
  }
  m_hDevice.reset();
  m_packetSize = 0;
  return true;
}

bool CUsbDriver::IsOpen() const { return m_hDevice != nullptr; }

bool CUsbDriver::Cancel() {
  for (auto& pipe : m_pipes) {
    if (pipe.handle) pipe.handle->cancel();
    pipe.event.set();
  }
  return true;
}

bool CUsbDriver::Transfer(PipeIndex index, void* buffer, std::uint32_t bytes, std::uint32_t* done,
                          std::uint32_t timeoutMs) {
  Pipe& pipe = m_pipes[index];
  if (done) *done = 0;
  if (!pipe.handle) return false;
  pipe.overlapped.event = &pipe.event;
  const auto started = index == kCommandPipe ? pipe.handle->write(buffer, bytes, pipe.overlapped)
                                             : pipe.handle->read(buffer, bytes, pipe.overlapped);
  if (started != platform::IoStatus::Success && started != platform::IoStatus::Pending) return false;
  if (started == platform::IoStatus::Pending &&
      !platform::DeviceHandle::wait(pipe.overlapped, std::chrono::milliseconds(timeoutMs))) {
    // Timed out: the pipe must be idle for the next transfer. One that ended
    // just then keeps what it brought (a cancel would lose a container's start).
    if (platform::DeviceHandle::cancel(pipe.overlapped)) return false;
  }
  std::size_t n = 0;
  if (platform::DeviceHandle::result(pipe.overlapped, &n, false) != platform::IoStatus::Success) return false;
  if (index == kCommandPipe && n == 0) return false;
  if (done) *done = static_cast<std::uint32_t>(n);
  return true;
}

bool CUsbDriver::Write(const void* data, std::uint32_t bytes, std::uint32_t* written, std::uint32_t timeoutMs) {
  return Transfer(kCommandPipe, const_cast<void*>(data), bytes, written, timeoutMs);
}

bool CUsbDriver::Read(void* buffer, std::uint32_t bytes, std::uint32_t* read, std::uint32_t timeoutMs) {
  return Transfer(kDataPipe, buffer, bytes, read, timeoutMs);
}

bool CUsbDriver::ReadEvent(void* buffer, std::uint32_t bytes, std::uint32_t* read, std::uint32_t timeoutMs) {
  return Transfer(kEventPipe, buffer, bytes, read, timeoutMs);
}

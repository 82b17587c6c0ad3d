#pragma once
// The camera's kernel driver: device interfaces of the cameras' class, three
// pipes under the device path, overlapped transfers with a time-out.

#include <memory>

#include "UsbDriver.h"
#include "platform/device_io.h"

class CUsbDriver : public IUsbDriver {
 public:
  CUsbDriver() = default;
  ~CUsbDriver() override;

  bool Enum(std::vector<std::string>& list) override;
  bool Open(const std::string& path) override;
  bool Close() override;
  bool IsOpen() const override;
  bool Cancel() override;
  bool Write(const void* data, std::uint32_t bytes, std::uint32_t* written, std::uint32_t timeoutMs) override;
  bool Read(void* buffer, std::uint32_t bytes, std::uint32_t* read, std::uint32_t timeoutMs) override;
  bool ReadEvent(void* buffer, std::uint32_t bytes, std::uint32_t* read, std::uint32_t timeoutMs) override;
  std::uint32_t PacketSize() const override { return m_packetSize; }

 private:
  enum PipeIndex { kCommandPipe, kDataPipe, kEventPipe, kPipes };
  struct Pipe {
    std::unique_ptr<platform::DeviceHandle> handle;
    platform::Event event{platform::Event::Reset::Auto};
    platform::Overlapped overlapped;
  };
  bool Transfer(PipeIndex index, void* buffer, std::uint32_t bytes, std::uint32_t* done, std::uint32_t timeoutMs);

  std::unique_ptr<platform::DeviceHandle> m_hDevice;
  Pipe m_pipes[kPipes];
  std::uint32_t m_packetSize = 0;
};

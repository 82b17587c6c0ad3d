#pragma once
// The USB bus under the framework: back ends (a scripted bus in tests, the
// simulated camera, libusb) present devices here. Each device that arrives
// is offered to every framework driver, whose device-add, prepare-hardware
// and power callbacks run on the thread that reports the arrival; removal
// runs surprise removal, power-down and release the same way.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "kernel/status.h"
#include "kmdf/export.h"

namespace kmdf::bus {

struct SetupPacket {
  std::uint8_t requestType;  // bit 7: device to host
  std::uint8_t request;
  std::uint16_t value;
  std::uint16_t index;
  std::uint16_t length;
};

// The outcome of a transfer: status, USBD status and bytes moved.
struct Completion {
  NTSTATUS status = STATUS_SUCCESS;
  std::int32_t usbdStatus = 0;
  std::uint32_t length = 0;
};

// One asynchronous bulk transfer. The back end calls complete() exactly once,
// from its own thread or within submit.
class QZ_KMDF_API Transfer {
 public:
  Transfer(std::uint8_t endpoint, std::uint8_t* data, std::uint32_t length, std::function<void(const Completion&)> done);
  std::uint8_t endpoint() const { return endpoint_; }
  bool in() const { return endpoint_ & 0x80; }
  std::uint8_t* data() const { return data_; }
  std::uint32_t length() const { return length_; }
  // False when it had completed already.
  bool complete(const Completion& completion);
  bool completed() const;

 private:
  const std::uint8_t endpoint_;
  std::uint8_t* const data_;
  const std::uint32_t length_;
  std::function<void(const Completion&)> done_;
  std::atomic<bool> completed_{false};
};

class QZ_KMDF_API UsbDevice {
 public:
  virtual ~UsbDevice();
  virtual std::vector<std::uint8_t> deviceDescriptor() = 0;         // 18 bytes
  virtual std::vector<std::uint8_t> configurationDescriptor() = 0;  // the whole configuration
  virtual NTSTATUS selectConfiguration(std::uint8_t /*value*/) { return STATUS_SUCCESS; }
  // A control transfer on the default pipe; data goes the way the setup says.
  virtual Completion control(const SetupPacket& setup, std::uint8_t* data, std::chrono::milliseconds timeout) = 0;
  virtual void submit(const std::shared_ptr<Transfer>& transfer) = 0;
  // Ends the transfer with STATUS_CANCELLED unless it has ended.
  virtual void cancel(const std::shared_ptr<Transfer>& transfer) = 0;
  virtual NTSTATUS resetPipe(std::uint8_t endpoint) = 0;
  // Cancels every transfer of the endpoint.
  virtual NTSTATUS abortPipe(std::uint8_t endpoint) = 0;
  virtual bool connected() = 0;
};

// A device arrives: returns its id on the bus.
QZ_KMDF_API std::uint64_t attach(std::shared_ptr<UsbDevice> device);
// A device goes: surprise removal when it was unplugged, else an orderly one.
QZ_KMDF_API void detach(std::uint64_t id, bool surprise = true);
// The system sleeps and wakes: its started devices leave D0 for D3 and come back.
QZ_KMDF_API void suspend(std::uint64_t id);
QZ_KMDF_API void resume(std::uint64_t id);

}  // namespace kmdf::bus

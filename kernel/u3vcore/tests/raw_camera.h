#pragma once
// A camera of the driver module reached as the producer reaches it: raw
// request records through a device handle, buffers in this process's memory.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/device_io.h"
#include "platform/events.h"

namespace u3vtest {

inline constexpr std::uint32_t kBufferCommand = 0x22201C, kAcquisitionCommand = 0x222020, kStreamInfo = 0x222024,
                               kStartAcquisition = 0x222028, kStopAcquisition = 0x22202C, kEventControl = 0x222030,
                               kEventInfo = 0x222034, kWaitEventData = 0x222038, kReadMemoryCode = 0x222004,
                               kWriteMemoryCode = 0x222008;
inline constexpr std::uint64_t kUnlimited = ~0ull;
inline constexpr std::uint64_t kSirm = 0x20000;  // the simulated camera's SIRM

std::uint32_t u32(const std::uint8_t* at);
std::uint64_t u64(const std::uint8_t* at);
void put32(std::uint8_t* at, std::uint32_t v);
void put64(std::uint8_t* at, std::uint64_t v);

// One buffer: payload with a guard behind it, the information area, and the
// buffer record as the driver last returned it.
struct RawBuffer {
  RawBuffer(std::uint64_t id, std::uint32_t size, std::uint32_t guard = 64);
  std::uint64_t id;
  std::uint32_t size;
  std::vector<std::uint8_t> memory;  // size + guard, the guard filled with 0xEE
  std::vector<std::uint8_t> info = std::vector<std::uint8_t>(88, 0);
  std::uint32_t infoSize = 88, trailerOffset = 52;
  std::uint8_t record[96] = {};
  std::uint32_t state() const { return u32(record + 28); }
  bool dataReceived() const { return u32(record + 32) != 0; }
  bool incomplete() const { return u32(record + 36) != 0; }
  std::uint64_t payloadFilled() const { return u64(record + 40); }  // bytes the last block wrote from the start
  std::uint64_t handle() const { return u64(record + 72); }
  bool guardIntact() const;
};

class RawCamera {
 public:
  explicit RawCamera(const std::string& name);
  bool ok() const { return handle_ != nullptr; }
  platform::DeviceHandle& handle() { return *handle_; }

  // Sends the record as input and output; the record comes back as the driver left it.
  std::vector<std::uint8_t> request(std::uint32_t code, std::vector<std::uint8_t> record);
  // The status word of a buffer command on that buffer (1 announce, 2 revoke, 3 queue, 4 query).
  std::uint32_t buffer(std::uint32_t sub, RawBuffer& b);
  std::uint32_t flush(std::uint32_t operation);
  std::uint32_t eventControl(std::uint32_t type, std::uint32_t command);
  struct EventInfo {
    std::uint32_t status, queued;
    std::uint64_t counter;
    std::uint32_t largest;
  };
  EventInfo eventInfo(std::uint32_t type);
  std::uint32_t command(std::uint32_t command);
  std::uint32_t start(std::uint64_t buffers);
  std::uint32_t stop();
  std::vector<std::uint8_t> streamInfo(bool refresh = false);  // the 100-byte block; empty on failure
  std::uint32_t read32(std::uint64_t address, std::uint32_t* status = nullptr);  // the read's status word
  std::uint32_t writes(int camera, std::uint64_t address);  // WRITEMEM lines for that address in the camera's log

 private:
  std::unique_ptr<platform::DeviceHandle> handle_;
};

// An overlapped WAIT_EVENT_DATA with its record.
struct Wait {
  Wait(RawCamera& camera, std::uint32_t type, std::uint32_t size);
  // A wait still pending is cancelled: its record and event go with it.
  ~Wait();
  Wait(const Wait&) = delete;
  Wait& operator=(const Wait&) = delete;
  bool done(int timeoutMs);
  platform::Event event{platform::Event::Reset::Manual};
  platform::Overlapped overlapped;
  platform::IoStatus sent;
  std::vector<std::uint8_t> in, out;
};

std::string cameraName(int number);
// Byte i of block b's image from the simulated camera: the id in the first 8 bytes, then (i + b) mod 251.
bool patternMatches(const std::uint8_t* data, std::size_t size, std::uint64_t block);

}  // namespace u3vtest

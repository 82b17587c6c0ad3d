#pragma once
// The camera simulator's link: the stream pipe (commands out, data and
// responses in), the event pipe the simulator connects to, and the shared
// memory sections that carry containers longer than the staging buffer
// (host-to-camera whole, camera-to-host past their first kStagingBytes).

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "UsbDriver.h"
#include "wirelink/core_protocol.h"
#include "platform/named_pipe.h"
#include "platform/shared_memory.h"

class CUsbDriverSim : public IUsbDriver {
 public:
  CUsbDriverSim() = default;
  ~CUsbDriverSim() override;

  bool Enum(std::vector<std::string>& list) override;
  bool Open(const std::string& path) override;
  bool Close() override;
  bool IsOpen() const override;
  bool Cancel() override;
  bool Write(const void* data, std::uint32_t bytes, std::uint32_t* written, std::uint32_t timeoutMs) override;
  bool Read(void* buffer, std::uint32_t bytes, std::uint32_t* read, std::uint32_t timeoutMs) override;
  bool ReadEvent(void* buffer, std::uint32_t bytes, std::uint32_t* read, std::uint32_t timeoutMs) override;
  std::uint32_t PacketSize() const override;

 private:
  void EventListener();
  // Splits what the event pipe delivered into containers for ReadEvent.
  void TakeEventBytes(const std::uint8_t* bytes, std::size_t n);
  // Reads into the container's start until it holds `bytes` (what came is kept on a time-out).
  bool ReadHead(std::uint32_t bytes, std::chrono::steady_clock::time_point deadline);
  bool ReadStream(std::uint8_t* buffer, std::size_t bytes, std::chrono::steady_clock::time_point deadline);
  // The sequence number of the rest of the container whose header the pipe
  // brought, when the up-stream section holds it; 0 when the pipe brings it.
  std::uint64_t FindRest(const std::uint8_t* header);
  // Copies rest bytes from the container position; false when the section
  // cannot show them or wrote another rest meanwhile.
  bool CopyRest(std::uint8_t* out, std::uint32_t position, std::uint32_t bytes);
  // The container being read ends: its rest in the section is taken.
  void EndReadContainer();
  core::SimUpStreamControl* UpStreamControl() const;

  std::unique_ptr<platform::NamedPipe> m_stream;
  std::unique_ptr<platform::NamedPipe> m_eventPipe;
  std::unique_ptr<platform::SharedMemory> m_sharedMemory;
  std::unique_ptr<platform::SharedMemory> m_upStream;

  // Host to simulator: the container being written.
  std::uint8_t m_staging[1024] = {};
  std::uint32_t m_writePos = 0;
  std::uint32_t m_writeTotal = 0;
  // Simulator to host: the container being read, and its header while it arrives.
  // The start of a container while it arrives: its header, or the whole of a
  // container the read takes whole.
  std::uint8_t m_head[core::kStagingBytes] = {};
  std::uint32_t m_headHave = 0;
  std::uint32_t m_readPos = 0;
  std::uint32_t m_readTotal = 0;
  std::uint64_t m_readRest = 0;  // its rest's sequence number in the up-stream section, 0: all through the pipe

  // Event containers from the listener, handed out one per ReadEvent.
  std::mutex m_eventMutex;
  std::condition_variable m_eventCv;
  std::deque<std::vector<std::uint8_t>> m_events;
  std::vector<std::uint8_t> m_eventBytes;  // the start of a container still arriving
  std::uint64_t m_eventCancels = 0;

  std::thread m_listener;
  std::atomic<bool> m_listenerRun{false};
};

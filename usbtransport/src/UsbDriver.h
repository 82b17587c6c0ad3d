#pragma once
// The pipe driver a connection talks to its camera through: a command pipe
// written, a data pipe and an event pipe read, in transfers of PacketSize bytes.

#include <cstdint>
#include <string>
#include <vector>

class IUsbDriver {
 public:
  virtual ~IUsbDriver() = default;
  // Appends the names of the reachable devices; true when the list is not empty afterwards.
  virtual bool Enum(std::vector<std::string>& list) = 0;
  virtual bool Open(const std::string& path) = 0;
  virtual bool Close() = 0;
  virtual bool IsOpen() const = 0;
  // Ends every pending transfer, from any thread.
  virtual bool Cancel() = 0;
  virtual bool Write(const void* data, std::uint32_t bytes, std::uint32_t* written, std::uint32_t timeoutMs) = 0;
  virtual bool Read(void* buffer, std::uint32_t bytes, std::uint32_t* read, std::uint32_t timeoutMs) = 0;
  virtual bool ReadEvent(void* buffer, std::uint32_t bytes, std::uint32_t* read, std::uint32_t timeoutMs) = 0;
  virtual std::uint32_t PacketSize() const = 0;
};

#pragma once
// Named shared memory between local processes of the same user, in place of a
// Windows file mapping with a name. Names are per user, as named events are, and
// apart for each value of QZ_IPC_NAMESPACE.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/export.h"

namespace platform {

class QZ_PLATFORM_API SharedMemory {
 public:
  // Opens the section of that name, creating it with the size when it does not
  // exist; one that exists but is smaller is grown, so the view always holds
  // at least size bytes. The whole section is mapped. Null with a reason when
  // the name is bad (letters, digits, '_', '-', '.') or the system refuses.
  static std::unique_ptr<SharedMemory> create(std::string_view name, std::size_t size,
                                              std::string* error = nullptr);
  // Opens an existing section only, mapped whole.
  static std::unique_ptr<SharedMemory> open(std::string_view name, std::string* error = nullptr);
  // Removes the name; mappings already made stay valid.
  static bool remove(std::string_view name);

  ~SharedMemory();
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  SharedMemory(std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  static std::unique_ptr<SharedMemory> openImpl(std::string_view name, bool create, std::size_t size,
                                                std::string* error);
  std::uint8_t* data_;
  std::size_t size_;
};

}  // namespace platform

#pragma once
// How results leave a body: every value that is not a handle goes through one
// of these, with the exact name of the caller's out parameter for the texts.
// Each returns 0 or the code it has stored as the calling thread's last error.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "exceptions.h"
#include "library_state.h"

namespace vision::internal {

// A raw GenTL information answer: the data type the producer reported and its
// bytes exactly as delivered.
struct GenTLRawInfo {
  std::int32_t infoDataType = 0;
  std::vector<std::uint8_t> bytes;
};

std::int32_t StoreNullPointer(const std::string& name);

template <class T>
std::int32_t CopyOutValue(const T& value, T* out, const std::string& name) {
  if (out == nullptr) return StoreNullPointer(name);
  *out = value;
  return 0;
}

// The size protocol: null size pointer 8, null buffer asks for the size, a
// smaller size 6 with the size left as it was, else the copy and the size.
std::int32_t CopyOutBytes(const void* data, std::size_t required, void* buffer, std::size_t* size,
                          const std::string& name);

// The text with its terminating NUL.
std::int32_t CopyOutString(const std::string& value, char* buffer, std::size_t* size, const std::string& name);

// The size counts bytes, not elements.
template <class T>
std::int32_t CopyOutVector(const std::vector<T>& value, void* buffer, std::size_t* size, const std::string& name) {
  return CopyOutBytes(value.data(), value.size() * sizeof(T), buffer, size, name);
}

std::int32_t CopyOutInfoBytes(const GenTLRawInfo& info, void* buffer, std::size_t* size, const std::string& name);

// The tail of every GetInfo body: the data type is written first, always (the
// body has tested infoDataType already), then the bytes under the name "info".
std::int32_t CopyOutRawInfo(const GenTLRawInfo& info, std::int32_t* infoDataType, void* buffer, std::size_t* size);

// A string argument: exactly textSize - 1 bytes (the size counts the NUL; no
// search for a NUL). Null text stores 8 with the name; a size of 0, or any size
// past the longest string, fails as the Windows run time does, with
// std::length_error "string too long".
std::int32_t StringIn(const char* text, std::size_t textSize, const std::string& name, std::string& out);

// An element by its index, as the index accessors answer one past the end:
// OutOfRangeException "index is out of range!" (code 12).
template <class Container>
auto IndexAt(Container& container, std::size_t index) -> decltype(container[index]) {
  if (index >= container.size()) throw OutOfRangeException("index is out of range!");
  return container[index];
}

// A bounds-tested element access with the Windows run time's text.
template <class Container>
auto BoundsAt(Container& container, std::size_t index) -> decltype(container[index]) {
  if (index >= container.size()) throw std::out_of_range("invalid vector subscript");
  return container[index];
}

}  // namespace vision::internal

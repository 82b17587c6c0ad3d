#include "copy_out.h"

namespace vision::internal {

std::int32_t StoreNullPointer(const std::string& name) { return StoreLastError(8, name + " is not a valid pointer!"); }

std::int32_t CopyOutBytes(const void* data, std::size_t required, void* buffer, std::size_t* size,
                          const std::string& name) {
  if (size == nullptr) return StoreLastError(8, name + "Size is not a valid pointer!");
  if (buffer == nullptr) {
    *size = required;
    return 0;
  }
  if (*size < required) return StoreLastError(6, name + " is too small!");
  if (required != 0) std::memcpy(buffer, data, required);
  *size = required;
  return 0;
}

std::int32_t CopyOutString(const std::string& value, char* buffer, std::size_t* size, const std::string& name) {
  return CopyOutBytes(value.c_str(), value.size() + 1, buffer, size, name);
}

std::int32_t CopyOutInfoBytes(const GenTLRawInfo& info, void* buffer, std::size_t* size, const std::string& name) {
  return CopyOutBytes(info.bytes.data(), info.bytes.size(), buffer, size, name);
}

std::int32_t CopyOutRawInfo(const GenTLRawInfo& info, std::int32_t* infoDataType, void* buffer, std::size_t* size) {
  *infoDataType = info.infoDataType;
  return CopyOutInfoBytes(info, buffer, size, "info");
}

std::int32_t StringIn(const char* text, std::size_t textSize, const std::string& name, std::string& out) {
  if (text == nullptr) return StoreNullPointer(name);
  // Size 0 asks for the largest length there is; any length past what a
  // string can hold is the same length error, not the library's own text.
  if (textSize == 0 || textSize - 1 > out.max_size()) throw std::length_error("string too long");
  out.assign(text, textSize - 1);
  return 0;
}

}  // namespace vision::internal

#pragma once
// TGenTLInfoAccessor: the GenTL information of one module, by command of one
// *_INFO_CMD_LIST: raw answers, and typed answers checked for their data type
// and size. Every query asks the producer again; nothing is cached.

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "copy_out.h"
#include "exceptions.h"
#include "producer/gentl_error.h"
#include "producer/gentl_proxy.h"

namespace vision::internal {

template <class CommandList>
class TGenTLInfoAccessor {
 public:
  explicit TGenTLInfoAccessor(std::shared_ptr<GenTLProxy> proxy = nullptr) : infoProxy(std::move(proxy)) {}
  virtual ~TGenTLInfoAccessor() = default;

  // The module's raw GenTL information call and its name for texts.
  virtual GenTL::GC_ERROR CallGetInfo(std::int32_t command, GenTL::INFO_DATATYPE* type, void* buffer,
                                      size_t* size) = 0;
  virtual std::string GetInfoFunctionName() const = 0;

  static std::string CommandName(std::int32_t command) { return GenTLInfoCommandToString(CommandList{}, command); }

  GenTLRawInfo GetRawInfo(std::int32_t command) {
    GenTL::INFO_DATATYPE type = 0;
    size_t size = 0;
    Check(command, CallGetInfo(command, &type, nullptr, &size));
    if (size > kMaxProducerAnswerBytes)
      throw InternalErrorException(Prefix(GetInfoFunctionName(), command) + " | Error: " + std::to_string(size) +
                                   " bytes announced, more than the " + std::to_string(kMaxProducerAnswerBytes) +
                                   " an answer may have]");
    // The size is the producer's word: a larger one is asked within
    // kShortProducerAnswerBytes first.
    if (size > kShortProducerAnswerBytes) {
      std::uint8_t first[kShortProducerAnswerBytes] = {};
      GenTL::INFO_DATATYPE firstType = type;
      size_t room = sizeof first;
      const GenTL::GC_ERROR r = CallGetInfo(command, &firstType, first, &room);
      if (r == GenTL::GC_ERR_SUCCESS && room <= sizeof first &&
          (firstType != GenTL::INFO_DATATYPE_STRING || std::memchr(first, 0, room) != nullptr))
        return GenTLRawInfo{firstType, std::vector<std::uint8_t>(first, first + room)};
      if (r != GenTL::GC_ERR_SUCCESS && r != GenTL::GC_ERR_BUFFER_TOO_SMALL) Check(command, r);
    }
    std::vector<std::uint8_t> bytes(size, 0);
    Check(command, CallGetInfo(command, &type, bytes.empty() ? nullptr : bytes.data(), &size));
    return GenTLRawInfo{type, std::move(bytes)};
  }

  // Scalars of 8, 4 or 1 bytes (bool: non-zero is true).
  template <class T>
  T GetInfoValue(std::int32_t command, std::int32_t expectedType) {
    const GenTLRawInfo info = GetRawInfo(command);
    const std::string function = GetInfoFunctionName();
    CheckInfoDataType(function, command, expectedType, info.infoDataType);
    CheckInfoDataSize(function, command, sizeof(T), info.bytes.size());
    if constexpr (std::is_same_v<T, bool>) {
      return info.bytes[0] != 0;
    } else {
      T value;
      std::memcpy(&value, info.bytes.data(), sizeof value);
      return value;
    }
  }

  std::string GetInfoString(std::int32_t command, std::int32_t expectedType) {
    GenTLRawInfo info = GetRawInfo(command);
    CheckInfoDataType(GetInfoFunctionName(), command, expectedType, info.infoDataType);
    if (info.bytes.empty()) throw std::out_of_range("invalid vector subscript");
    if (info.bytes.back() != 0) info.bytes.push_back(0);
    return std::string(reinterpret_cast<const char*>(info.bytes.data()));
  }

  static void CheckInfoDataType(const std::string& function, std::int32_t command, std::int32_t expected,
                                std::int32_t delivered) {
    if (expected == delivered || delivered == GenTL::INFO_DATATYPE_UNKNOWN) return;
    throw InternalErrorException(Prefix(function, command) + " | Error: expectedDataType " + std::to_string(expected) +
                                 " (" + GenTLInfoDataTypeToString(expected) + ") != deliveredDataType " +
                                 std::to_string(delivered) + " (" + GenTLInfoDataTypeToString(delivered) + ")]");
  }

  static void CheckInfoDataSize(const std::string& function, std::int32_t command, size_t expected, size_t delivered) {
    if (expected == delivered) return;
    throw InternalErrorException(Prefix(function, command) + " | Error: expectedDataSize (" +
                                 std::to_string(expected) + ") != deliveredDataSize (" + std::to_string(delivered) +
                                 ")]");
  }

 protected:
  void SetInfoProxy(std::shared_ptr<GenTLProxy> proxy) { infoProxy = std::move(proxy); }
  const std::shared_ptr<GenTLProxy>& GetInfoProxy() const { return infoProxy; }

 private:
  static std::string Prefix(const std::string& function, std::int32_t command) {
    return "[Function: " + function + " | Info-Command: " + std::to_string(command) + " (" + CommandName(command) +
           ")";
  }

  void Check(std::int32_t command, GenTL::GC_ERROR result) {
    if (result == GenTL::GC_ERR_SUCCESS) return;
    const GenTLError error = GetGenTLLastError(infoProxy);
    const std::string text = Prefix(GetInfoFunctionName(), command) + " | Error-Code: " + std::to_string(error.code) +
                             " (" + error.codeName + ") | Error-Text: " + error.text + "]";
    if (error.code == GenTL::GC_ERR_IO) throw IOException(text);
    if (error.code == GenTL::GC_ERR_INVALID_ID) throw NotFoundException(text);
    throw InternalErrorException(text);
  }

  std::shared_ptr<GenTLProxy> infoProxy;
};

}  // namespace vision::internal

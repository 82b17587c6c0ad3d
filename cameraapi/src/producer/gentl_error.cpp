#include "producer/gentl_error.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <utility>
#include <vector>

#include "producer/gentl_call.h"
#include "producer/gentl_proxy.h"

namespace vision::internal {

namespace {

using Names = std::initializer_list<std::pair<std::int32_t, const char*>>;

std::string Lookup(Names names, std::int32_t value) {
  for (const auto& [number, name] : names)
    if (number == value) return name;
  return {};
}

}  // namespace

std::string GenTLErrorCodeToString(std::int32_t code) noexcept {
  static const char* const kNames[] = {
      "GC_ERR_ERROR",           "GC_ERR_NOT_INITIALIZED",   "GC_ERR_NOT_IMPLEMENTED", "GC_ERR_RESOURCE_IN_USE",
      "GC_ERR_ACCESS_DENIED",   "GC_ERR_INVALID_HANDLE",    "GC_ERR_INVALID_ID",      "GC_ERR_NO_DATA",
      "GC_ERR_INVALID_PARAMETER", "GC_ERR_IO",              "GC_ERR_TIMEOUT",         "GC_ERR_ABORT",
      "GC_ERR_INVALID_BUFFER",  "GC_ERR_NOT_AVAILABLE",     "GC_ERR_INVALID_ADDRESS", "GC_ERR_BUFFER_TOO_SMALL",
      "GC_ERR_INVALID_INDEX",   "GC_ERR_PARSING_CHUNK_DATA", "GC_ERR_INVALID_VALUE",  "GC_ERR_RESOURCE_EXHAUSTED",
      "GC_ERR_OUT_OF_MEMORY",   "GC_ERR_BUSY"};
  try {
    if (code == GenTL::GC_ERR_SUCCESS) return "GC_ERR_SUCCESS";
    if (code == GenTL::GC_ERR_CUSTOM_ID) return "GC_ERR_CUSTOM_ID";
    if (code <= GenTL::GC_ERR_ERROR && code >= GenTL::GC_ERR_BUSY) return kNames[GenTL::GC_ERR_ERROR - code];
  } catch (...) {
  }
  return {};
}

std::string GenTLInfoDataTypeToString(std::int32_t type) noexcept {
  try {
    return Lookup({{0, "INFO_DATATYPE_UNKNOWN"},
                   {1, "INFO_DATATYPE_STRING"},
                   {2, "INFO_DATATYPE_STRINGLIST"},
                   {3, "INFO_DATATYPE_INT16"},
                   {4, "INFO_DATATYPE_UINT16"},
                   {5, "INFO_DATATYPE_INT32"},
                   {6, "INFO_DATATYPE_UINT32"},
                   {7, "INFO_DATATYPE_INT64"},
                   {8, "INFO_DATATYPE_UINT64"},
                   {9, "INFO_DATATYPE_FLOAT64"},
                   {10, "INFO_DATATYPE_PTR"},
                   {11, "INFO_DATATYPE_BOOL8"},
                   {12, "INFO_DATATYPE_SIZET"},
                   {13, "INFO_DATATYPE_BUFFER"},
                   // The signed pointer-sized type shares the name of its 8-byte twin.
                   {14, "INFO_DATATYPE_UINT64"},
                   {1000, "INFO_DATATYPE_CUSTOM_ID"}},
                  type);
  } catch (...) {
    return {};
  }
}

std::string GenTLInfoCommandToString(GenTL::TL_INFO_CMD_LIST, std::int32_t command) {
  return Lookup({{0, "TL_INFO_ID"},
                 {1, "TL_INFO_VENDOR"},
                 {2, "TL_INFO_MODEL"},
                 {3, "TL_INFO_VERSION"},
                 {4, "TL_INFO_TLTYPE"},
                 {5, "TL_INFO_NAME"},
                 {6, "TL_INFO_PATHNAME"},
                 {7, "TL_INFO_DISPLAYNAME"},
                 {8, "TL_INFO_CHAR_ENCODING"},
                 {9, "TL_INFO_GENTL_VER_MAJOR"},
                 {10, "TL_INFO_GENTL_VER_MINOR"},
                 {1000, "TL_INFO_CUSTOM_ID"}},
                command);
}

std::string GenTLInfoCommandToString(GenTL::INTERFACE_INFO_CMD_LIST, std::int32_t command) {
  return Lookup({{0, "INTERFACE_INFO_ID"},
                 {1, "INTERFACE_INFO_DISPLAYNAME"},
                 {2, "INTERFACE_INFO_TLTYPE"},
                 {1000, "INTERFACE_INFO_CUSTOM_ID"}},
                command);
}

std::string GenTLInfoCommandToString(GenTL::DEVICE_INFO_CMD_LIST, std::int32_t command) {
  return Lookup({{0, "DEVICE_INFO_ID"},
                 {1, "DEVICE_INFO_VENDOR"},
                 {2, "DEVICE_INFO_MODEL"},
                 {3, "DEVICE_INFO_TLTYPE"},
                 {4, "DEVICE_INFO_DISPLAYNAME"},
                 {5, "DEVICE_INFO_ACCESS_STATUS"},
                 {6, "DEVICE_INFO_USER_DEFINED_NAME"},
                 {7, "DEVICE_INFO_SERIAL_NUMBER"},
                 {8, "DEVICE_INFO_VERSION"},
                 {9, "DEVICE_INFO_TIMESTAMP_FREQUENCY"},
                 {1000, "DEVICE_INFO_CUSTOM_ID"}},
                command);
}

std::string GenTLInfoCommandToString(GenTL::STREAM_INFO_CMD_LIST, std::int32_t command) {
  return Lookup({{0, "STREAM_INFO_ID"},
                 {1, "STREAM_INFO_NUM_DELIVERED"},
                 {2, "STREAM_INFO_NUM_UNDERRUN"},
                 {3, "STREAM_INFO_NUM_ANNOUNCED"},
                 {4, "STREAM_INFO_NUM_QUEUED"},
                 {5, "STREAM_INFO_NUM_AWAIT_DELIVERY"},
                 {6, "STREAM_INFO_NUM_STARTED"},
                 {7, "STREAM_INFO_PAYLOAD_SIZE"},
                 {8, "STREAM_INFO_IS_GRABBING"},
                 {9, "STREAM_INFO_DEFINES_PAYLOADSIZE"},
                 {10, "STREAM_INFO_TLTYPE"},
                 {11, "STREAM_INFO_NUM_CHUNKS_MAX"},
                 {12, "STREAM_INFO_BUF_ANNOUNCE_MIN"},
                 {13, "STREAM_INFO_BUF_ALIGNMENT"},
                 {1000, "STREAM_INFO_CUSTOM_ID"}},
                command);
}

std::string GenTLInfoCommandToString(GenTL::BUFFER_INFO_CMD_LIST, std::int32_t command) {
  static const char* const kNames[] = {
      "BUFFER_INFO_BASE",          "BUFFER_INFO_SIZE",
      "BUFFER_INFO_USER_PTR",      "BUFFER_INFO_TIMESTAMP",
      "BUFFER_INFO_NEW_DATA",      "BUFFER_INFO_IS_QUEUED",
      "BUFFER_INFO_IS_ACQUIRING",  "BUFFER_INFO_IS_INCOMPLETE",
      "BUFFER_INFO_TLTYPE",        "BUFFER_INFO_SIZE_FILLED",
      "BUFFER_INFO_WIDTH",         "BUFFER_INFO_HEIGHT",
      "BUFFER_INFO_XOFFSET",       "BUFFER_INFO_YOFFSET",
      "BUFFER_INFO_XPADDING",      "BUFFER_INFO_YPADDING",
      "BUFFER_INFO_FRAMEID",       "BUFFER_INFO_IMAGEPRESENT",
      "BUFFER_INFO_IMAGEOFFSET",   "BUFFER_INFO_PAYLOADTYPE",
      "BUFFER_INFO_PIXELFORMAT",   "BUFFER_INFO_PIXELFORMAT_NAMESPACE",
      "BUFFER_INFO_DELIVERED_IMAGEHEIGHT", "BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE",
      "BUFFER_INFO_CHUNKLAYOUTID", "BUFFER_INFO_FILENAME",
      "BUFFER_INFO_PIXEL_ENDIANNESS", "BUFFER_INFO_DATA_SIZE",
      "BUFFER_INFO_TIMESTAMP_NS",  "BUFFER_INFO_DATA_LARGER_THAN_BUFFER",
      "BUFFER_INFO_CONTAINS_CHUNKDATA"};
  if (command >= 0 && command <= 30) return kNames[command];
  return command == 1000 ? "BUFFER_INFO_CUSTOM_ID" : "";
}

std::string GenTLInfoCommandToString(GenTL::BUFFER_PART_INFO_CMD_LIST, std::int32_t command) {
  return Lookup({{0, "BUFFER_PART_INFO_BASE"},
                 {1, "BUFFER_PART_INFO_DATA_SIZE"},
                 {2, "BUFFER_PART_INFO_DATA_TYPE"},
                 {3, "BUFFER_PART_INFO_DATA_FORMAT"},
                 {4, "BUFFER_PART_INFO_DATA_FORMAT_NAMESPACE"},
                 {5, "BUFFER_PART_INFO_WIDTH"},
                 {6, "BUFFER_PART_INFO_HEIGHT"},
                 {7, "BUFFER_PART_INFO_XOFFSET"},
                 {8, "BUFFER_PART_INFO_YOFFSET"},
                 {9, "BUFFER_PART_INFO_XPADDING"},
                 {10, "BUFFER_PART_INFO_SOURCE_ID"},
                 {11, "BUFFER_PART_INFO_DELIVERED_IMAGEHEIGHT"},
                 {1000, "BUFFER_PART_INFO_CUSTOM_ID"}},
                command);
}

std::string GenTLInfoCommandToString(GenTL::PORT_INFO_CMD_LIST, std::int32_t command) {
  return Lookup({{0, "PORT_INFO_ID"},
                 {1, "PORT_INFO_VENDOR"},
                 {2, "PORT_INFO_MODEL"},
                 {3, "PORT_INFO_TLTYPE"},
                 {4, "PORT_INFO_MODULE"},
                 {5, "PORT_INFO_LITTLE_ENDIAN"},
                 {6, "PORT_INFO_BIG_ENDIAN"},
                 {7, "PORT_INFO_ACCESS_READ"},
                 {8, "PORT_INFO_ACCESS_WRITE"},
                 {9, "PORT_INFO_ACCESS_NA"},
                 {10, "PORT_INFO_ACCESS_NI"},
                 {11, "PORT_INFO_VERSION"},
                 {12, "PORT_INFO_PORTNAME"},
                 {1000, "PORT_INFO_CUSTOM_ID"}},
                command);
}

std::string GenTLInfoCommandToString(GenTL::URL_INFO_CMD_LIST, std::int32_t command) {
  return Lookup({{0, "URL_INFO_URL"},
                 {1, "URL_INFO_SCHEMA_VER_MAJOR"},
                 {2, "URL_INFO_SCHEMA_VER_MINOR"},
                 {3, "URL_INFO_FILE_VER_MAJOR"},
                 {4, "URL_INFO_FILE_VER_MINOR"},
                 {5, "URL_INFO_FILE_VER_SUBMINOR"},
                 {6, "URL_INFO_FILE_SHA1_HASH"},
                 {7, "URL_INFO_FILE_REGISTER_ADDRESS"},
                 {8, "URL_INFO_FILE_SIZE"},
                 {9, "URL_INFO_SCHEME"},
                 {10, "URL_INFO_FILENAME"},
                 {1000, "URL_INFO_CUSTOM_ID"}},
                command);
}

std::string GenTLInfoCommandToString(GenTL::EVENT_INFO_CMD_LIST, std::int32_t command) {
  return Lookup({{0, "EVENT_EVENT_TYPE"},
                 {1, "EVENT_NUM_IN_QUEUE"},
                 {2, "EVENT_NUM_FIRED"},
                 {3, "EVENT_SIZE_MAX"},
                 {4, "EVENT_INFO_DATA_SIZE_MAX"},
                 {1000, "EVENT_INFO_CUSTOM_ID"}},
                command);
}

std::string GenTLInfoCommandToString(GenTL::EVENT_DATA_INFO_CMD_LIST, std::int32_t command) {
  return Lookup({{0, "EVENT_DATA_ID"}, {1, "EVENT_DATA_VALUE"}, {2, "EVENT_DATA_NUMID"}, {1000, "EVENT_DATA_CUSTOM_ID"}},
                command);
}

std::string AnswerTooLargeText(const std::string& function, std::uint64_t bytes) {
  return "[Function: " + function + " | Error: " + std::to_string(bytes) + " bytes announced, more than the " +
         std::to_string(kMaxProducerAnswerBytes) + " an answer may have]";
}

void RequireAnswerWithinBound(const std::string& function, std::uint64_t bytes) {
  if (bytes > kMaxProducerAnswerBytes) throw InternalErrorException(AnswerTooLargeText(function, bytes));
}

AnnouncedRoom AllocateAnnouncedRoom(size_t size) {
  AnnouncedRoom room(static_cast<char*>(std::calloc(size == 0 ? 1 : size, 1)), &std::free);
  if (!room) throw std::bad_alloc();
  return room;
}

std::string CountTooLargeText(const std::string& function, std::uint64_t count) {
  return "[Function: " + function + " | Error: " + std::to_string(count) + " entries announced, more than the " +
         std::to_string(kMaxProducerCount) + " a list may hold]";
}

void RequireCountWithinBound(const std::string& function, std::uint64_t count) {
  if (count > kMaxProducerCount) throw InternalErrorException(CountTooLargeText(function, count));
}

std::string GCGetLastErrorFailureText(std::int32_t result) {
  return "[Function: GCGetLastError | Error-Code: " + std::to_string(result) + " (" + GenTLErrorCodeToString(result) +
         ")]";
}

GenTLError GetGenTLLastError(GenTLProxy& proxy) {
  GenTLError error;
  error.code = GenTL::GC_ERR_ERROR;
  size_t size = 0;
  GenTL::GC_ERROR r = GenTLCall::GCGetLastError(proxy, &error.code, nullptr, &size);
  if (r != GenTL::GC_ERR_SUCCESS) throw InternalErrorException(GCGetLastErrorFailureText(r));
  RequireAnswerWithinBound("GCGetLastError", size);
  const size_t room = size;
  const AnnouncedRoom text = AllocateAnnouncedRoom(room);
  r = GenTLCall::GCGetLastError(proxy, &error.code, room == 0 ? nullptr : text.get(), &size);
  if (r != GenTL::GC_ERR_SUCCESS) throw InternalErrorException(GCGetLastErrorFailureText(r));
  if (room != 0) error.text.assign(text.get(), ::strnlen(text.get(), room - 1));
  error.codeName = GenTLErrorCodeToString(error.code);
  return error;
}

GenTLError GetGenTLLastError(const std::shared_ptr<GenTLProxy>& proxy) {
  if (!proxy) throw InternalErrorException("Pointer has expired!");
  return GetGenTLLastError(*proxy);
}

std::string FormatGenTLError(const std::string& function, const GenTLError& error) noexcept {
  try {
    return "[Function: " + function + " | Error-Code: " + std::to_string(error.code) + " (" + error.codeName +
           ") | Error-Text: " + error.text + "]";
  } catch (...) {
    return {};
  }
}

void ThrowGenTLError(std::int32_t reportedCode, const std::string& text) {
  switch (reportedCode) {
    case GenTL::GC_ERR_INVALID_VALUE: throw OutOfRangeException(text);
    case GenTL::GC_ERR_INVALID_ADDRESS: throw InvalidAddressException(text);
    case GenTL::GC_ERR_NOT_AVAILABLE: throw NotAvailableException(text);
    case GenTL::GC_ERR_ABORT: throw AbortedException(text);
    case GenTL::GC_ERR_IO: throw IOException(text);
    case GenTL::GC_ERR_ACCESS_DENIED: throw BadAccessException(text);
    case GenTL::GC_ERR_NOT_IMPLEMENTED: throw NotImplementedException(text);
    default: throw InternalErrorException(text);
  }
}

void CheckGenTLCall(const std::string& function, std::int32_t result, const std::shared_ptr<GenTLProxy>& proxy) {
  if (result == GenTL::GC_ERR_SUCCESS) return;
  const GenTLError error = GetGenTLLastError(proxy);
  ThrowGenTLError(error.code, FormatGenTLError(function, error));
}

}  // namespace vision::internal

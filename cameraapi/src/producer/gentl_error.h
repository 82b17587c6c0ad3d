#pragma once
// GenTL failures as the library reports them: the producer's last error, its
// text, the names of GenTL numbers, and the exception a failed call becomes.

#include <cstdint>
#include <memory>
#include <string>

#include "exceptions.h"
#include "gentl/gentl.h"

namespace vision::internal {

class GenTLProxy;

struct GenTLError {
  std::int32_t code = GenTL::GC_ERR_ERROR;
  std::string codeName;
  std::string text;
};

// "GC_ERR_*" of a code; empty for a code without a name.
std::string GenTLErrorCodeToString(std::int32_t code) noexcept;
// "INFO_DATATYPE_*" of a data type; empty for an unknown one.
std::string GenTLInfoDataTypeToString(std::int32_t type) noexcept;

// Command names, one table per command list; empty for an unlisted number.
std::string GenTLInfoCommandToString(GenTL::TL_INFO_CMD_LIST, std::int32_t command);
std::string GenTLInfoCommandToString(GenTL::INTERFACE_INFO_CMD_LIST, std::int32_t command);
std::string GenTLInfoCommandToString(GenTL::DEVICE_INFO_CMD_LIST, std::int32_t command);
std::string GenTLInfoCommandToString(GenTL::STREAM_INFO_CMD_LIST, std::int32_t command);
std::string GenTLInfoCommandToString(GenTL::BUFFER_INFO_CMD_LIST, std::int32_t command);
std::string GenTLInfoCommandToString(GenTL::BUFFER_PART_INFO_CMD_LIST, std::int32_t command);
std::string GenTLInfoCommandToString(GenTL::PORT_INFO_CMD_LIST, std::int32_t command);
std::string GenTLInfoCommandToString(GenTL::URL_INFO_CMD_LIST, std::int32_t command);
std::string GenTLInfoCommandToString(GenTL::EVENT_INFO_CMD_LIST, std::int32_t command);
std::string GenTLInfoCommandToString(GenTL::EVENT_DATA_INFO_CMD_LIST, std::int32_t command);

// The producer's last error on this thread, read right after the failed call.
// A failing GCGetLastError throws InternalErrorException.
GenTLError GetGenTLLastError(const std::shared_ptr<GenTLProxy>& proxy);
GenTLError GetGenTLLastError(GenTLProxy& proxy);

// "[Function: <name> | Error-Code: <code> (<name>) | Error-Text: <text>]"
std::string FormatGenTLError(const std::string& function, const GenTLError& error) noexcept;

// The text of a failing GCGetLastError.
std::string GCGetLastErrorFailureText(std::int32_t result);

// What a producer announces it will hand over (an info value, an ID, an event, its
// error text, a list of chunks) is taken into memory whole, so an answer is bounded as a
// camera's description is: one announced larger is the producer's fault, refused before
// anything is allocated for it.
inline constexpr std::uint64_t kMaxProducerAnswerBytes = std::uint64_t{64} << 20;
// The text of that refusal: "[Function: <name> | Error: <bytes> bytes announced, more
// than the <bound> an answer may have]".
std::string AnswerTooLargeText(const std::string& function, std::uint64_t bytes);
// Throws InternalErrorException with that text for bytes above the bound.
void RequireAnswerWithinBound(const std::string& function, std::uint64_t bytes);
// Real answers (an info value, an ID) are short: one announced larger is first asked
// within this many bytes, and given the room it announced only when it says it needs it.
inline constexpr size_t kShortProducerAnswerBytes = 1024;

// Room for an answer of an announced size, zeroed by the system as its pages are first
// touched rather than all at once: a size announced far past what the producer writes
// costs only what it writes. Throws std::bad_alloc when the room cannot be had.
using AnnouncedRoom = std::unique_ptr<char, void (*)(void*)>;
AnnouncedRoom AllocateAnnouncedRoom(size_t size);

// What a producer counts (interfaces, devices, data streams, port URLs, a buffer's chunks
// or parts) is made one object each, so a count is bounded too: GenTL sets no limit of its
// own, and no real list comes near this one. A count past it is the producer's fault,
// refused before anything is made for it.
inline constexpr std::uint64_t kMaxProducerCount = 65536;
// "[Function: <name> | Error: <count> entries announced, more than the <bound> a list may
// hold]".
std::string CountTooLargeText(const std::string& function, std::uint64_t count);
// Throws InternalErrorException with that text for a count above the bound.
void RequireCountWithinBound(const std::string& function, std::uint64_t count);

// The exception of the common GenTL error table for a reported code.
[[noreturn]] void ThrowGenTLError(std::int32_t reportedCode, const std::string& text);

// Nothing for success; otherwise the producer's last error as the exception
// of the common table, named after the function.
void CheckGenTLCall(const std::string& function, std::int32_t result, const std::shared_ptr<GenTLProxy>& proxy);

}  // namespace vision::internal

#include "u3v/driver_file.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>
#include <algorithm>
#include <chrono>
#include <thread>
#include <cstddef>
#include <mutex>

#include "u3v/kernel_requests.h"

namespace VRN_GenTL {

using namespace GenTL;

namespace {

// A close's pause between its cancels of the register accesses under way.
constexpr auto kClosePoll = std::chrono::milliseconds(1);

}  // namespace

std::string CameraDevicePath(uint32_t deviceNumber) {
  char number[16];
  std::snprintf(number, sizeof number, "%02u", deviceNumber);
  return std::string(kControlDevicePath) + "-" + number;
}

// The request layer opens nothing itself: the connection is open whenever it is used.
CameraDriverFile::CameraDriverFile(uint32_t deviceNumber)
    : deviceNumber_(deviceNumber), layer_(kernel_, [] { return GC_ERR_SUCCESS; }) {}

GC_ERROR CameraDriverFile::OpenDriverFile(uint32_t mode) {
  std::unique_lock lock(connection_);
  return OpenLocked(mode);
}

GC_ERROR CameraDriverFile::OpenLocked(uint32_t mode) {
  if (mode != openMode_) {
    openMode_ = 0;
    kernel_.Close();
  }
  uint32_t access = 0, share = 0;
  switch (mode) {
    case 2: access = platform::kGenericRead, share = platform::kFileShareRead; break;
    case 3: access = platform::kGenericRead | platform::kGenericWrite, share = platform::kFileShareRead; break;
    case 4: access = platform::kGenericRead | platform::kGenericWrite, share = 0; break;
    default: return Fail(GC_ERR_INVALID_PARAMETER, "Invalid open flags: ", Hex{mode}, "!");
  }
  const std::string path = CameraDevicePath(deviceNumber_);
  uint32_t osError = 0;
  const int32_t status = kernel_.OpenWithAccess(path, access, share, osError);
  if (status < 0) {
    openMode_ = 0;
    // Refused because another handle's access excludes this one: what a consumer checks for.
    const GC_ERROR code = osError == platform::kErrorAccessDenied ? GC_ERR_ACCESS_DENIED : StatusToGenTLError(status);
    return Fail(code, "Opening driver file '", path, "' failed! Code ", Hex{uint32_t(status)}, ", OS Code: ",
                Hex{osError}, ".");
  }
  openMode_ = mode;
  return GC_ERR_SUCCESS;
}

GC_ERROR CameraDriverFile::LockOpen(std::shared_lock<std::shared_mutex>& shared) {
  shared = std::shared_lock(connection_);
  while (!kernel_.IsOpen()) {
    shared.unlock();
    {
      std::unique_lock lock(connection_);
      if (!kernel_.IsOpen()) {
        const GC_ERROR code = OpenLocked(2);
        if (code != GC_ERR_SUCCESS) return code;
      }
    }
    shared.lock();
  }
  return GC_ERR_SUCCESS;
}

GC_ERROR CameraDriverFile::SendRequest(uint32_t code, const void* input, uint32_t inputSize, void* output,
                                       uint32_t& outputSize) {
  std::shared_lock<std::shared_mutex> shared;
  if (const GC_ERROR open = LockOpen(shared); open != GC_ERR_SUCCESS) return open;
  return layer_.SendRequest(code, input, inputSize, output, outputSize);
}

GC_ERROR CameraDriverFile::SendRequestAsync(uint32_t code, const void* input, uint32_t inputSize, void* output,
                                            uint32_t& outputSize, AsyncOpPtr& op) {
  std::shared_lock<std::shared_mutex> shared;
  if (const GC_ERROR open = LockOpen(shared); open != GC_ERR_SUCCESS) return open;
  return layer_.SendRequestAsync(code, input, inputSize, output, outputSize, op);
}

// A wait does not hold the connection: a close cancels the request, which ends the wait.
GC_ERROR CameraDriverFile::WaitRequest(AsyncOpPtr op, uint32_t timeoutMs, uint32_t& transferred) {
  return layer_.WaitRequest(std::move(op), timeoutMs, transferred);
}

GC_ERROR CameraDriverFile::CancelRequest(AsyncOpPtr op) {
  std::shared_lock shared(connection_);
  return layer_.CancelRequest(std::move(op));
}

GC_ERROR CameraDriverFile::ReleaseRequest(AsyncOpPtr op) {
  std::shared_lock shared(connection_);
  return layer_.ReleaseRequest(std::move(op));
}

namespace {

// A zeroed record of `header` + `payload` bytes; -1021 when it cannot be made.
GC_ERROR MakeRecord(std::vector<uint8_t>& record, size_t header, size_t payload) {
  try {
    record.assign(header + payload, 0);
  } catch (const std::exception& e) {
    return Fail(GC_ERR_OUT_OF_MEMORY, "Allocation of io data buffer failed! Code: ", e.what(), ".");
  }
  return GC_ERR_SUCCESS;
}

bool FitsRecord(size_t header, size_t payload) { return payload <= UINT32_MAX - header; }

GC_ERROR TooLarge() { return Fail(GC_ERR_INVALID_PARAMETER, "Data buffer size is too large (Maximum: UINT32_MAX)!"); }

template <typename T>
T Field(const std::vector<uint8_t>& record, size_t at) {
  T value;
  std::memcpy(&value, record.data() + at, sizeof value);
  return value;
}

template <typename T>
void SetField(std::vector<uint8_t>& record, size_t at, T value) {
  std::memcpy(record.data() + at, &value, sizeof value);
}

}  // namespace

GC_ERROR CameraDriverFile::Exchange(uint32_t code, std::vector<uint8_t>& record, const char* refused) {
  uint32_t length = static_cast<uint32_t>(record.size());
  if (const GC_ERROR sent = SendRequest(code, record.data(), length, record.data(), length); sent != GC_ERR_SUCCESS)
    return sent;
  const auto status = Field<int32_t>(record, 0);
  if (status >= 0) return GC_ERR_SUCCESS;
  const GC_ERROR mapped = StatusToGenTLError(status);
  return Fail(mapped, refused, mapped, ".");
}

void CameraDriverFile::EndRegisterAccess() {
  registersRefused_ = true;
  // Counted before they look at the refusal: one that did not see it is
  // under way and is cancelled here until it has left.
  for (;;) {
    kernel_.CancelAll();
    if (registerAccesses_.load() == 0) return;
    std::this_thread::sleep_for(kClosePoll);
  }
}

GC_ERROR CameraDriverFile::Transfer(uint32_t code, uint64_t address, void* read, const void* write, size_t* size) {
  ++registerAccesses_;
  struct Leave {
    std::atomic<int>& count;
    ~Leave() { --count; }
  } leave{registerAccesses_};
  if (registersRefused_.load()) return Fail(GC_ERR_ABORT, "Device module is closing!");
  constexpr size_t kHeader = sizeof(MemoryRecordHeader);
  if (!size) return Fail(GC_ERR_INVALID_PARAMETER, "Data buffer size pointer is NULL!");
  if (*size == 0) return Fail(GC_ERR_INVALID_PARAMETER, "Data buffer size is 0!");
  if (*size > UINT32_MAX || !FitsRecord(kHeader, *size)) return TooLarge();
  std::vector<uint8_t> record;
  if (const GC_ERROR made = MakeRecord(record, kHeader, *size); made != GC_ERR_SUCCESS) return made;
  SetField(record, offsetof(MemoryRecordHeader, address), address);
  SetField(record, offsetof(MemoryRecordHeader, length), static_cast<uint32_t>(*size));
  if (write) std::memcpy(record.data() + kHeader, write, *size);
  if (const GC_ERROR sent = Exchange(code, record, read ? "Could not read port! Code: " : "Could not write port! Code: ");
      sent != GC_ERR_SUCCESS)
    return sent;
  const uint32_t done = std::min<uint32_t>(Field<uint32_t>(record, offsetof(MemoryRecordHeader, bytesDone)),
                                           static_cast<uint32_t>(*size));
  if (read) std::memcpy(read, record.data() + kHeader, done);
  *size = done;
  return GC_ERR_SUCCESS;
}

GC_ERROR CameraDriverFile::ReadMemory(uint64_t address, void* buffer, size_t* size) {
  if (!buffer) return Fail(GC_ERR_INVALID_PARAMETER, "Data buffer pointer is NULL!");
  return Transfer(IOCTL_U3VCORE_READ_MEMORY, address, buffer, nullptr, size);
}

GC_ERROR CameraDriverFile::WriteMemory(uint64_t address, const void* buffer, size_t* size) {
  if (!buffer) return Fail(GC_ERR_INVALID_PARAMETER, "Data buffer pointer is NULL!");
  return Transfer(IOCTL_U3VCORE_WRITE_MEMORY, address, nullptr, buffer, size);
}

GC_ERROR CameraDriverFile::GetNumUrls(uint32_t* count) {
  if (!count) return Fail(GC_ERR_INVALID_PARAMETER, "URL count pointer is NULL!");
  PortUrlCountRecord record{};
  uint32_t length = sizeof record;
  if (const GC_ERROR sent = SendRequest(IOCTL_U3VCORE_GET_PORT_URL_COUNT, &record, length, &record, length);
      sent != GC_ERR_SUCCESS)
    return sent;
  if (record.status < 0) {
    const GC_ERROR mapped = StatusToGenTLError(record.status);
    return Fail(mapped, "Could not query number of port URLs! Code: ", mapped, ".");
  }
  *count = record.count;
  return GC_ERR_SUCCESS;
}

GC_ERROR CameraDriverFile::GetUrls(char* text, size_t* size) {
  constexpr size_t kHeader = sizeof(PortUrlsHeader);
  if (!size) return Fail(GC_ERR_INVALID_PARAMETER, "Data buffer size pointer is NULL!");
  const uint32_t capacity = text ? static_cast<uint32_t>(*size) : 0;
  if (!FitsRecord(kHeader, capacity)) return TooLarge();
  std::vector<uint8_t> record;
  if (const GC_ERROR made = MakeRecord(record, kHeader, capacity); made != GC_ERR_SUCCESS) return made;
  SetField(record, offsetof(PortUrlsHeader, capacity), capacity);
  if (const GC_ERROR sent = Exchange(IOCTL_U3VCORE_GET_PORT_URLS, record, "Could not retrieve port URLs! Code: ");
      sent != GC_ERR_SUCCESS)
    return sent;
  const uint32_t answered = Field<uint32_t>(record, offsetof(PortUrlsHeader, size));
  if (text && answered <= *size && answered <= capacity) std::memcpy(text, record.data() + kHeader, answered);
  *size = answered;
  return GC_ERR_SUCCESS;
}

GC_ERROR CameraDriverFile::GetUrlInfo(uint32_t index, int32_t command, GenTL::INFO_DATATYPE* type, void* buffer,
                                      size_t* size) {
  constexpr size_t kHeader = sizeof(PortUrlInfoHeader);
  if (!size) return Fail(GC_ERR_INVALID_PARAMETER, "Data buffer size pointer is NULL!");
  const uint32_t capacity = buffer ? static_cast<uint32_t>(*size) : 0;
  if (!FitsRecord(kHeader, capacity)) return TooLarge();
  std::vector<uint8_t> record;
  if (const GC_ERROR made = MakeRecord(record, kHeader, capacity); made != GC_ERR_SUCCESS) return made;
  SetField(record, offsetof(PortUrlInfoHeader, index), index);
  SetField(record, offsetof(PortUrlInfoHeader, command), static_cast<uint32_t>(command));
  SetField(record, offsetof(PortUrlInfoHeader, dataType), type ? static_cast<uint32_t>(*type) : 0u);
  SetField(record, offsetof(PortUrlInfoHeader, capacity), capacity);
  if (const GC_ERROR sent =
          Exchange(IOCTL_U3VCORE_GET_PORT_URL_INFO, record, "Could not retrieve port URL info! Code: ");
      sent != GC_ERR_SUCCESS)
    return sent;
  const uint32_t answered = Field<uint32_t>(record, offsetof(PortUrlInfoHeader, size));
  if (buffer && answered <= *size && answered <= capacity) std::memcpy(buffer, record.data() + kHeader, answered);
  if (type) *type = static_cast<GenTL::INFO_DATATYPE>(Field<uint32_t>(record, offsetof(PortUrlInfoHeader, dataType)));
  *size = answered;
  return GC_ERR_SUCCESS;
}

}  // namespace VRN_GenTL

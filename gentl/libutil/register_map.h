#pragma once
// The register space of one module: 32-bit words found by address / 4, each
// with an access mode, a stored value and optional callbacks. Outcomes are
// NTSTATUS values; the local port turns them into GenTL codes.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace VRN_LibUtil {

using NTSTATUS = int32_t;
constexpr NTSTATUS STATUS_SUCCESS = 0;
constexpr NTSTATUS STATUS_UNSUCCESSFUL = static_cast<NTSTATUS>(0xC0000001);
constexpr NTSTATUS STATUS_NOT_IMPLEMENTED = static_cast<NTSTATUS>(0xC0000002);
constexpr NTSTATUS STATUS_INVALID_HANDLE = static_cast<NTSTATUS>(0xC0000008);
constexpr NTSTATUS STATUS_INVALID_PARAMETER = static_cast<NTSTATUS>(0xC000000D);
constexpr NTSTATUS STATUS_NO_SUCH_DEVICE = static_cast<NTSTATUS>(0xC000000E);
constexpr NTSTATUS STATUS_NO_MEMORY = static_cast<NTSTATUS>(0xC0000017);
constexpr NTSTATUS STATUS_ACCESS_DENIED = static_cast<NTSTATUS>(0xC0000022);
constexpr NTSTATUS STATUS_IO_TIMEOUT = static_cast<NTSTATUS>(0xC00000B5);
constexpr NTSTATUS STATUS_DEVICE_NOT_READY = static_cast<NTSTATUS>(0xC00000E9);  // stands for I/O failures
constexpr NTSTATUS STATUS_CANCELLED = static_cast<NTSTATUS>(0xC0000120);
constexpr NTSTATUS STATUS_RESOURCE_IN_USE = static_cast<NTSTATUS>(0xC00002A5);

using RegisterWriteCallback = NTSTATUS (*)(const uint64_t& address, uint32_t& value, void* context);
using RegisterReadCallback = NTSTATUS (*)(const uint64_t& address, uint32_t& value, void* context);

constexpr uint32_t kAccessRead = 1;
constexpr uint32_t kAccessWrite = 2;
constexpr uint32_t kAccessReadWrite = 3;

class RegisterMap {
 public:
  explicit RegisterMap(size_t initialCapacity = 100);
  RegisterMap(const RegisterMap&) = delete;
  RegisterMap& operator=(const RegisterMap&) = delete;
  virtual ~RegisterMap();

  NTSTATUS AddRegister(uint64_t address, uint32_t access, uint32_t initial, RegisterWriteCallback write,
                       RegisterReadCallback read, void* context);
  NTSTATUS AddRegisterAlternate(uint64_t address, uint32_t access, uint32_t initial, RegisterWriteCallback write,
                                RegisterReadCallback read, void* context);
  NTSTATUS AddStringRegister(uint64_t address, uint32_t access, const char* text, uint64_t length,
                             RegisterWriteCallback write, RegisterReadCallback read, void* context);
  NTSTATUS AddBlockRegister(uint64_t address, uint32_t access, const void* data, uint64_t length,
                            RegisterWriteCallback write, RegisterReadCallback read, void* context);
  NTSTATUS Clear();

  // Guarded: access modes and callbacks apply.
  NTSTATUS Read(uint64_t address, uint32_t& value);
  NTSTATUS Write(uint64_t address, uint32_t value);
  NTSTATUS ReadBlock(uint64_t address, void* buffer, uint64_t length);
  NTSTATUS WriteBlock(uint64_t address, const void* buffer, uint64_t length);

  // Raw: the module's own access, no check and no callback.
  NTSTATUS GetValue(uint64_t address, uint32_t& value);
  NTSTATUS SetValue(uint64_t address, uint32_t value);
  NTSTATUS GetValues(uint64_t address, void* buffer, uint64_t length);
  NTSTATUS SetValues(uint64_t address, const void* buffer, uint64_t length);
  NTSTATUS SetString(uint64_t address, const char* text);

  static bool IsValidRange(uint64_t address, uint64_t length);

 private:
  struct Register {
    uint32_t access;
    uint32_t value;
    RegisterWriteCallback write;
    RegisterWriteCallback alternateWrite;
    RegisterReadCallback read;
    void* context;
  };

  NTSTATUS Declare(uint64_t address, uint32_t access, uint32_t initial, RegisterWriteCallback write,
                   RegisterWriteCallback alternate, RegisterReadCallback read, void* context);
  Register* Lookup(uint64_t address);
  NTSTATUS ReadWord(uint64_t address, uint32_t& value);
  NTSTATUS WriteWord(uint64_t address, uint32_t value);

  std::vector<std::unique_ptr<Register>> table_;
  std::recursive_mutex lock_;
};

}  // namespace VRN_LibUtil

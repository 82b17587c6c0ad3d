#include "libutil/register_map.h"

#include <cstring>
#include <new>

namespace VRN_LibUtil {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

uint32_t LoadWord(const uint8_t* bytes) {
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

void StoreWord(uint8_t* bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = uint8_t(value >> (8 * i));
}

// The text and its terminating zero, filled up to whole words.
std::vector<uint8_t> TextWords(const char* text, size_t length) {
  std::vector<uint8_t> bytes((length + 1 + 3) / 4 * 4, 0);
  std::memcpy(bytes.data(), text, length);
  return bytes;
}

}  // namespace

RegisterMap::RegisterMap(size_t initialCapacity) { table_.reserve(initialCapacity); }

RegisterMap::~RegisterMap() {
  Guard guard(lock_);
  table_.clear();
}

bool RegisterMap::IsValidRange(uint64_t address, uint64_t length) {
  if (address == ~uint64_t{0} || address % 4 != 0 || length % 4 != 0) return false;
  return address / 4 < std::vector<std::unique_ptr<Register>>().max_size();
}

RegisterMap::Register* RegisterMap::Lookup(uint64_t address) {
  if (!IsValidRange(address, 4)) return nullptr;
  uint64_t index = address / 4;
  if (index >= table_.size()) return nullptr;
  Register* r = table_[index].get();
  return r && r->access != 0 ? r : nullptr;
}

NTSTATUS RegisterMap::Declare(uint64_t address, uint32_t access, uint32_t initial, RegisterWriteCallback write,
                              RegisterWriteCallback alternate, RegisterReadCallback read, void* context) {
  if (access < 1 || access > 3 || !IsValidRange(address, 4)) return STATUS_INVALID_PARAMETER;
  uint64_t index = address / 4;
  if (index >= table_.size()) table_.resize(index + 1);
  table_[index].reset();
  auto* record = new (std::nothrow) Register{access, initial, write, alternate, read, context};
  if (!record) return STATUS_NO_MEMORY;
  table_[index].reset(record);
  return STATUS_SUCCESS;
}

NTSTATUS RegisterMap::AddRegister(uint64_t address, uint32_t access, uint32_t initial, RegisterWriteCallback write,
                                  RegisterReadCallback read, void* context) {
  Guard guard(lock_);
  return Declare(address, access, initial, write, nullptr, read, context);
}

NTSTATUS RegisterMap::AddRegisterAlternate(uint64_t address, uint32_t access, uint32_t initial,
                                           RegisterWriteCallback write, RegisterReadCallback read, void* context) {
  Guard guard(lock_);
  return Declare(address, access, initial, nullptr, write, read, context);
}

NTSTATUS RegisterMap::AddStringRegister(uint64_t address, uint32_t access, const char* text, uint64_t length,
                                        RegisterWriteCallback write, RegisterReadCallback read, void* context) {
  Guard guard(lock_);
  if (!IsValidRange(address, length) || !text || length == 0) return STATUS_INVALID_PARAMETER;
  for (uint64_t i = length / 4; i-- > 0;) {
    NTSTATUS status = Declare(address + 4 * i, access, 0, write, nullptr, read, context);
    if (status < 0) return status;
  }
  size_t textLength = strnlen(text, length);
  if (textLength >= length) textLength = length - 1;  // room for the terminating zero
  auto bytes = TextWords(text, textLength);
  for (size_t k = 0; k < bytes.size(); k += 4) table_[(address + k) / 4]->value = LoadWord(&bytes[k]);
  return STATUS_SUCCESS;
}

NTSTATUS RegisterMap::AddBlockRegister(uint64_t address, uint32_t access, const void* data, uint64_t length,
                                       RegisterWriteCallback write, RegisterReadCallback read, void* context) {
  Guard guard(lock_);
  if (!IsValidRange(address, length) || length == 0) return STATUS_INVALID_PARAMETER;
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (uint64_t i = length / 4; i-- > 0;) {
    uint32_t value = bytes ? LoadWord(bytes + 4 * i) : 0;
    NTSTATUS status = Declare(address + 4 * i, access, value, write, nullptr, read, context);
    if (status < 0) return status;
  }
  return STATUS_SUCCESS;
}

NTSTATUS RegisterMap::Clear() {
  Guard guard(lock_);
  table_.clear();
  return STATUS_SUCCESS;
}

NTSTATUS RegisterMap::ReadWord(uint64_t address, uint32_t& value) {
  Register* r = Lookup(address);
  if (!r) return STATUS_NO_SUCH_DEVICE;
  if (!(r->access & kAccessRead)) return STATUS_ACCESS_DENIED;
  NTSTATUS status = STATUS_SUCCESS;
  if (r->read) {
    status = r->read(address, r->value, r->context);
    if (status < 0) return status;
    r = Lookup(address);  // a callback may have redeclared its own register
    if (!r) return STATUS_NO_SUCH_DEVICE;
  }
  value = r->value;
  return status;
}

NTSTATUS RegisterMap::WriteWord(uint64_t address, uint32_t value) {
  Register* r = Lookup(address);
  if (!r) return STATUS_NO_SUCH_DEVICE;
  if (!(r->access & kAccessWrite)) return STATUS_ACCESS_DENIED;
  NTSTATUS status = STATUS_SUCCESS;
  RegisterWriteCallback callback = r->write ? r->write : r->alternateWrite;
  if (callback) {
    status = callback(address, value, r->context);
    if (status < 0) return status;
    r = Lookup(address);
    if (!r) return STATUS_NO_SUCH_DEVICE;
  }
  r->value = value;
  return status;
}

NTSTATUS RegisterMap::Read(uint64_t address, uint32_t& value) {
  Guard guard(lock_);
  return ReadWord(address, value);
}

NTSTATUS RegisterMap::Write(uint64_t address, uint32_t value) {
  Guard guard(lock_);
  return WriteWord(address, value);
}

NTSTATUS RegisterMap::GetValue(uint64_t address, uint32_t& value) {
  Guard guard(lock_);
  Register* r = Lookup(address);
  if (!r) return STATUS_NO_SUCH_DEVICE;
  value = r->value;
  return STATUS_SUCCESS;
}

NTSTATUS RegisterMap::SetValue(uint64_t address, uint32_t value) {
  Guard guard(lock_);
  Register* r = Lookup(address);
  if (!r) return STATUS_NO_SUCH_DEVICE;
  r->value = value;
  return STATUS_SUCCESS;
}

NTSTATUS RegisterMap::ReadBlock(uint64_t address, void* buffer, uint64_t length) {
  Guard guard(lock_);
  if (!IsValidRange(address, length) || !buffer || length == 0) return STATUS_INVALID_PARAMETER;
  auto* bytes = static_cast<uint8_t*>(buffer);
  NTSTATUS status = STATUS_SUCCESS;
  for (uint64_t k = 0; k < length; k += 4) {
    uint32_t value = 0;
    status = ReadWord(address + k, value);
    if (status < 0) return status;
    StoreWord(bytes + k, value);
  }
  return status;
}

NTSTATUS RegisterMap::WriteBlock(uint64_t address, const void* buffer, uint64_t length) {
  Guard guard(lock_);
  if (!IsValidRange(address, length) || !buffer || length == 0) return STATUS_INVALID_PARAMETER;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  NTSTATUS status = STATUS_SUCCESS;
  for (uint64_t k = 0; k < length; k += 4) {
    status = WriteWord(address + k, LoadWord(bytes + k));
    if (status < 0) return status;
  }
  return status;
}

NTSTATUS RegisterMap::GetValues(uint64_t address, void* buffer, uint64_t length) {
  Guard guard(lock_);
  if (!IsValidRange(address, length) || !buffer || length == 0) return STATUS_INVALID_PARAMETER;
  auto* bytes = static_cast<uint8_t*>(buffer);
  for (uint64_t k = 0; k < length; k += 4) {
    Register* r = Lookup(address + k);
    if (!r) return STATUS_NO_SUCH_DEVICE;
    StoreWord(bytes + k, r->value);
  }
  return STATUS_SUCCESS;
}

NTSTATUS RegisterMap::SetValues(uint64_t address, const void* buffer, uint64_t length) {
  Guard guard(lock_);
  if (!IsValidRange(address, length) || !buffer || length == 0) return STATUS_INVALID_PARAMETER;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  for (uint64_t k = 0; k < length; k += 4) {
    Register* r = Lookup(address + k);
    if (!r) return STATUS_NO_SUCH_DEVICE;
    r->value = LoadWord(bytes + k);
  }
  return STATUS_SUCCESS;
}

NTSTATUS RegisterMap::SetString(uint64_t address, const char* text) {
  Guard guard(lock_);
  if (address % 4 != 0 || !text) return STATUS_INVALID_PARAMETER;
  auto bytes = TextWords(text, std::strlen(text));
  for (size_t k = 0; k < bytes.size(); k += 4) {
    Register* r = Lookup(address + k);
    if (!r) return STATUS_NO_SUCH_DEVICE;
    r->value = LoadWord(&bytes[k]);
  }
  return STATUS_SUCCESS;
}

}  // namespace VRN_LibUtil

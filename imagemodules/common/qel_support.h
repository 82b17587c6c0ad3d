#pragma once
// Small pieces every module shares: the interlocked reference count, the work
// buffers of the common image module, and wide-text helpers.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <new>
#include <string>

#include "qelpixbase/held.h"
#include "qelpixbase/qelpixbase.h"

namespace qel {

// Interlocked count starting at 1; the owner deletes itself when release gives 0.
class RefCount {
 public:
  std::uint32_t add() { return static_cast<std::uint32_t>(++count_); }
  std::uint32_t release() { return static_cast<std::uint32_t>(--count_); }
  // Drops a reference; the last one deletes the owner.
  template <class Owner>
  std::uint32_t release(Owner* owner) {
    const auto left = release();
    if (left == 0) delete owner;
    return left;
  }

 private:
  std::atomic<std::int32_t> count_{1};
};

// A buffer of the common image module (16-bit work buffer or 32-bit long
// buffer by the element type, unless another class of that element size is
// named), released on every path out of the scope that made it.
template <class T>
class ModuleBuffer {
  static_assert(sizeof(T) == 2 || sizeof(T) == 4);

 public:
  ModuleBuffer() = default;
  explicit ModuleBuffer(const Guid& clsid) : clsid_(clsid) {}
  ModuleBuffer(const ModuleBuffer&) = delete;
  ModuleBuffer& operator=(const ModuleBuffer&) = delete;
  ~ModuleBuffer() { reset(); }

  // S_OK, or the module's failure; any earlier block is released first.
  HRESULT allocate(std::uint64_t count) {
    reset();
    void* object = nullptr;
    HRESULT hr = QelPixbase_CreateObject(clsid_, &object);
    if (hr != S_OK) return hr;
    buffer_ = static_cast<IQelBuffer*>(object);
    hr = buffer_->Allocate(count);
    if (hr != S_OK || (count && !buffer_->GetData())) {
      reset();
      return hr != S_OK ? hr : E_OUTOFMEMORY;
    }
    data_ = static_cast<T*>(buffer_->GetData());
    size_ = count;
    return S_OK;
  }
  void reset() {
    if (buffer_) buffer_->Release();
    buffer_ = nullptr;
    data_ = nullptr;
    size_ = 0;
  }
  T* data() const { return data_; }
  std::uint64_t size() const { return size_; }

 private:
  Guid clsid_ = sizeof(T) == 2 ? CLSID_QelWorkBuffer : CLSID_QelLongBuffer;
  IQelBuffer* buffer_ = nullptr;
  T* data_ = nullptr;
  std::uint64_t size_ = 0;
};

using WorkBuffer = ModuleBuffer<std::int16_t>;
using LongBuffer = ModuleBuffer<std::int32_t>;

// Runs `make` (which sets *out), turning an allocation failure into
// E_OUTOFMEMORY and any other exception into E_UNEXPECTED, with *out null.
template <class Make>
HRESULT guardedCreate(void** out, Make&& make) {
  try {
    return make();
  } catch (const std::bad_alloc&) {
    *out = nullptr;
    return E_OUTOFMEMORY;
  } catch (...) {
    *out = nullptr;
    return E_UNEXPECTED;
  }
}

// The factory of a module whose service holds no settings: the names are only
// logged ("<factory> (ClientName = %s . SettingFilePath = %s)\n"); a null out
// pointer logs "<factory>() Input Buffer is Null or invalid\n".
HRESULT refuseFactoryOut(const wchar_t* factory);
void logFactoryNames(const wchar_t* factory, const wchar_t* clientName, const wchar_t* settingFilePath);
template <class Service, class Interface>
HRESULT createPlainService(const wchar_t* factory, Interface** out, const wchar_t* clientName,
                           const wchar_t* settingFilePath) {
  if (!out) return refuseFactoryOut(factory);
  *out = nullptr;
  const HRESULT hr = guardedCreate(reinterpret_cast<void**>(out), [&] {
    *out = new Service();
    return S_OK;
  });
  if (hr == S_OK) logFactoryNames(factory, clientName, settingFilePath);
  return hr;
}

// The work memory every service reports: 104,857,600 bytes, one buffer. A
// null out pointer logs "<service>::QueryWorkBuffInfo()  InputParam is NULL".
HRESULT queryWorkBuffInfo(const wchar_t* service, std::uint64_t* size, std::uint64_t* count);

// Wide text (as the interfaces pass it) to a path and back.
std::filesystem::path widePath(const wchar_t* text);
std::wstring toWide(const std::string& utf8);
std::string toUtf8(const std::wstring& wide);

// Base name of the module that holds the address ("QelLorvan64").
std::wstring moduleNameOf(const void* addressInModule);

}  // namespace qel

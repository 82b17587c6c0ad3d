#pragma once
// The combination module's settings file: the owner names in section "Header".

#include <optional>
#include <string>

#include "qel_support.h"

namespace qel::brevik {

// Missing settings file (WBEM_E_NOT_FOUND).
inline constexpr HRESULT kSettingFileMissing = static_cast<HRESULT>(0x80041002u);

class ISettingModuleInfo {
 public:
  virtual HRESULT QueryInterface(const Guid& iid, void** out) = 0;
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;
  virtual HRESULT Load(const wchar_t* path) = 0;
  virtual HRESULT Save(const wchar_t* path) = 0;
  virtual HRESULT SetMyName(const wchar_t* name) = 0;
  virtual HRESULT GetMyName(const wchar_t** name) = 0;
  virtual HRESULT SetClientName(const wchar_t* name) = 0;
  virtual HRESULT GetClientName(const wchar_t** name) = 0;

 protected:
  ~ISettingModuleInfo() = default;
};

class CSettingModuleInfo final : public ISettingModuleInfo {
 public:
  // MyName starts as the module's own file name.
  CSettingModuleInfo();
  HRESULT QueryInterface(const Guid& iid, void** out) override;
  std::uint32_t AddRef() override { return count_.add(); }
  std::uint32_t Release() override;
  HRESULT Load(const wchar_t* path) override;
  HRESULT Save(const wchar_t* path) override;
  HRESULT SetMyName(const wchar_t* name) override;
  HRESULT GetMyName(const wchar_t** name) override;
  HRESULT SetClientName(const wchar_t* name) override;
  HRESULT GetClientName(const wchar_t** name) override;
  virtual ~CSettingModuleInfo();

 private:
  std::optional<std::wstring> myName_;
  std::optional<std::wstring> clientName_;
  RefCount count_;
};

}  // namespace qel::brevik

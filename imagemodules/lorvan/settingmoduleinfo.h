#pragma once
// The noise reduction module's settings file: owner names and the list of
// parameter files.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qelpixbase/qelpixbase.h"

namespace qel::lorvan {

class CSettingModuleInfo {
 public:
  explicit CSettingModuleInfo(std::wstring myName);
  virtual ~CSettingModuleInfo();
  virtual HRESULT ReadSettingFile(const wchar_t* path);
  virtual HRESULT WriteSettingFile(const wchar_t* path);
  virtual HRESULT SetMyName(const wchar_t* name);
  virtual HRESULT SetClientName(const wchar_t* name);
  virtual HRESULT CheckClientName(const wchar_t* name);
  virtual HRESULT GetTotalCount(std::uint32_t* count);
  virtual HRESULT SetParamFileName(const wchar_t* name, std::uint32_t index);
  virtual HRESULT GetParamFileName(const wchar_t** name, std::uint32_t index);

 private:
  // The refusal of a parameter file count: nothing of the file is kept.
  HRESULT invalidCount();

  std::optional<std::wstring> myName_;
  std::optional<std::wstring> clientName_;
  std::uint32_t totalCount_ = 0;
  std::vector<std::optional<std::wstring>> fileNames_;
};

}  // namespace qel::lorvan

#include "settingmoduleinfo.h"

#include <filesystem>

#include "platform/ini.h"
#include "qel_log.h"
#include "qel_support.h"

namespace qel::lorvan {
namespace {

constexpr const wchar_t* kSource = L"settingmoduleinfo";
constexpr std::size_t kValueBuffer = 2048;
constexpr std::size_t kMaxPath = 259;

// A present, non-empty value of the file, as the 2048-character buffer keeps it.
std::optional<std::wstring> readValue(const std::filesystem::path& file, const char* section, const std::string& key) {
  char buffer[kValueBuffer];
  if (platform::ini::getString(file, section, key, "", buffer, sizeof buffer) == 0) return std::nullopt;
  return toWide(buffer);
}

}  // namespace

CSettingModuleInfo::CSettingModuleInfo(std::wstring myName) : myName_(std::move(myName)) {}
CSettingModuleInfo::~CSettingModuleInfo() = default;

HRESULT CSettingModuleInfo::ReadSettingFile(const wchar_t* path) {
  QEL_COVER(kSource);
  if (!path) return E_INVALIDARG;
  const auto file = widePath(path);
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    OutputDebugLog(L"CreateNoiseReductionServiceInstance() SettingFilePath is invalid\n");
    return E_INVALIDARG;
  }
  if (auto v = readValue(file, "Header", "MyName")) myName_ = *v;
  if (auto v = readValue(file, "Header", "ClientName")) clientName_ = *v;
  if (auto v = readValue(file, "NoiseReductionCmdParameterFile", "TotalCount"))
    totalCount_ = static_cast<std::uint32_t>(platform::ini::getInt(file, "NoiseReductionCmdParameterFile",
                                                                   "TotalCount", 0));
  if (totalCount_ == 0) return S_OK;

  fileNames_.assign(totalCount_, std::nullopt);
  for (std::uint32_t k = 1; k <= totalCount_; ++k) {
    auto v = readValue(file, "NoiseReductionCmdParameterFile", "FileName" + std::to_string(k));
    if (!v) {
      QEL_COVER(kSource);
      fileNames_.clear();
      myName_.reset();
      clientName_.reset();
      totalCount_ = 0;
      OutputDebugLog(L"CreateNoiseReductionServiceInstance() ParameterFileTotalCount is invalid\n");
      return E_INVALIDARG;
    }
    if (v->size() > kMaxPath) v->resize(kMaxPath);
    fileNames_[k - 1] = std::move(*v);
  }
  return S_OK;
}

HRESULT CSettingModuleInfo::WriteSettingFile(const wchar_t* path) {
  QEL_COVER(kSource);
  if (!path) return E_INVALIDARG;
  const auto file = widePath(path);
  auto value = [](const std::optional<std::wstring>& v) {
    return v ? std::optional<std::string>(toUtf8(*v)) : std::nullopt;
  };
  const auto my = value(myName_), client = value(clientName_);
  platform::ini::writeString(file, "Header", "MyName",
                             my ? std::optional<std::string_view>(*my) : std::nullopt);
  platform::ini::writeString(file, "Header", "ClientName",
                             client ? std::optional<std::string_view>(*client) : std::nullopt);
  return S_OK;
}

HRESULT CSettingModuleInfo::SetMyName(const wchar_t* name) {
  if (!name) return E_INVALIDARG;
  myName_ = name;
  return S_OK;
}

HRESULT CSettingModuleInfo::SetClientName(const wchar_t* name) {
  if (!name) return E_INVALIDARG;
  clientName_ = name;
  return S_OK;
}

HRESULT CSettingModuleInfo::CheckClientName(const wchar_t* name) {
  if (!clientName_) return S_OK;
  return name && *clientName_ == name ? S_OK : E_INVALIDARG;
}

HRESULT CSettingModuleInfo::GetTotalCount(std::uint32_t* count) {
  if (!count) return E_INVALIDARG;
  if (totalCount_ == 0) return E_FAIL;
  *count = totalCount_;
  return S_OK;
}

HRESULT CSettingModuleInfo::SetParamFileName(const wchar_t* name, std::uint32_t index) {
  if (!name || index >= totalCount_) return E_INVALIDARG;
  if (fileNames_.size() < totalCount_) fileNames_.resize(totalCount_);
  fileNames_[index] = name;
  return S_OK;
}

HRESULT CSettingModuleInfo::GetParamFileName(const wchar_t** name, std::uint32_t index) {
  if (!name) return E_INVALIDARG;
  if (index >= fileNames_.size() || !fileNames_[index]) return E_FAIL;
  *name = fileNames_[index]->c_str();
  return S_OK;
}

}  // namespace qel::lorvan

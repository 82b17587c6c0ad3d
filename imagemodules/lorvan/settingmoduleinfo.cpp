#include "settingmoduleinfo.h"

#include <cctype>
#include <charconv>
#include <filesystem>
#include <set>

#include "platform/ini.h"
#include "qelmodules/qellorvan.h"
#include "qel_log.h"
#include "qel_support.h"

namespace qel::lorvan {
namespace {

constexpr const wchar_t* kSource = L"settingmoduleinfo";
constexpr std::size_t kValueBuffer = 2048;
constexpr std::size_t kMaxPath = 259;
constexpr const char* kSection = "NoiseReductionCmdParameterFile";

// A present, non-empty value of the file, as the 2048-character buffer keeps it.
std::optional<std::wstring> readValue(const platform::ini::Document& file, const char* section, const std::string& key) {
  std::string value = file.getString(section, key, "");
  if (value.size() > kValueBuffer - 1) value.resize(kValueBuffer - 1);
  if (value.empty()) return std::nullopt;
  return toWide(value.c_str());
}

// How many of the keys FileName1 .. FileName<count> the section holds (key
// names compare as the profile functions compare them, without case).
std::uint32_t fileNameKeys(const platform::ini::Document& file, std::uint32_t count) {
  std::set<std::uint32_t> present;
  for (const std::string& key : file.keys(kSection)) {
    if (key.size() <= 8 || key.size() > 18) continue;
    std::string prefix = key.substr(0, 8);
    for (char& ch : prefix) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const std::string digits = key.substr(8);
    if (prefix != "filename" || digits[0] == '0' ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      continue;
    const std::uint64_t k = std::stoull(digits);
    if (k >= 1 && k <= count) present.insert(static_cast<std::uint32_t>(k));
  }
  return static_cast<std::uint32_t>(present.size());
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
  // One reading of the file for all its keys: up to kMaxParameterFiles of them.
  const platform::ini::Document settings(file);
  if (auto v = readValue(settings, "Header", "MyName")) myName_ = *v;
  if (auto v = readValue(settings, "Header", "ClientName")) clientName_ = *v;
  if (const auto text = settings.find(kSection, "TotalCount"); text && !text->empty()) {
    // A decimal count, no more than the bound and than the FileName keys
    // present: anything else is refused before anything is made for it.
    std::uint32_t count = 0;
    const char* end = text->data() + text->size();
    const auto parsed = std::from_chars(text->data(), end, count);
    if (parsed.ec != std::errc() || parsed.ptr != end || count > QELLORVAN::kMaxParameterFiles ||
        fileNameKeys(settings, count) < count)
      return invalidCount();
    totalCount_ = count;
  }
  if (totalCount_ == 0) return S_OK;

  fileNames_.clear();
  for (std::uint32_t k = 1; k <= totalCount_; ++k) {
    auto v = readValue(settings, kSection, "FileName" + std::to_string(k));
    if (!v) return invalidCount();
    if (v->size() > kMaxPath) v->resize(kMaxPath);
    fileNames_.push_back(std::move(*v));
  }
  return S_OK;
}

HRESULT CSettingModuleInfo::invalidCount() {
  QEL_COVER(kSource);
  fileNames_.clear();
  myName_.reset();
  clientName_.reset();
  totalCount_ = 0;
  OutputDebugLog(L"CreateNoiseReductionServiceInstance() ParameterFileTotalCount is invalid\n");
  return E_INVALIDARG;
}

HRESULT CSettingModuleInfo::WriteSettingFile(const wchar_t* path) {
  QEL_COVER(kSource);
  if (!path) return E_INVALIDARG;
  const auto file = widePath(path);
  auto value = [](const std::optional<std::wstring>& v) {
    return v ? std::optional<std::string>(toUtf8(*v)) : std::nullopt;
  };
  const auto my = value(myName_), client = value(clientName_);
  const platform::ini::SettingsOperation settings("Setting file write");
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

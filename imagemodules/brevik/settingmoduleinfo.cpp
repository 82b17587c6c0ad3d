#include "settingmoduleinfo.h"

#include <filesystem>

#include "platform/ini.h"
#include "qel_log.h"

namespace qel::brevik {
namespace {

constexpr const wchar_t* kSource = L"settingmoduleinfo";
constexpr std::size_t kValueBuffer = 2048;

HRESULT store(std::optional<std::wstring>& field, const wchar_t* text) {
  if (!text) return E_INVALIDARG;
  field = text;
  return S_OK;
}

HRESULT give(const std::optional<std::wstring>& field, const wchar_t** out) {
  if (!out) return E_INVALIDARG;
  if (!field) return E_FAIL;
  *out = field->c_str();
  return S_OK;
}

}  // namespace

CSettingModuleInfo::CSettingModuleInfo() {
  static const int marker = 0;
  std::wstring name = moduleNameOf(&marker);
  if (name.size() > 260) name.resize(260);
  myName_ = std::move(name);
}

CSettingModuleInfo::~CSettingModuleInfo() = default;

HRESULT CSettingModuleInfo::QueryInterface(const Guid&, void** out) {
  if (out) *out = nullptr;
  return E_NOINTERFACE;
}

std::uint32_t CSettingModuleInfo::Release() { return count_.release(this); }

HRESULT CSettingModuleInfo::Load(const wchar_t* path) {
  QEL_COVER(kSource);
  if (!path) return E_INVALIDARG;
  const auto file = widePath(path);
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return kSettingFileMissing;
  char buffer[kValueBuffer];
  for (auto [key, field] : {std::pair{"MyName", &myName_}, std::pair{"ClientName", &clientName_}})
    if (platform::ini::getString(file, "Header", key, "", buffer, sizeof buffer) != 0) *field = toWide(buffer);
  return S_OK;
}

HRESULT CSettingModuleInfo::Save(const wchar_t* path) {
  QEL_COVER(kSource);
  if (!path) return E_INVALIDARG;
  const auto file = widePath(path);
  const platform::ini::SettingsOperation settings("Setting file save");
  for (auto [key, field] : {std::pair{"MyName", &myName_}, std::pair{"ClientName", &clientName_}}) {
    const std::optional<std::string> value = *field ? std::optional(toUtf8(**field)) : std::nullopt;
    platform::ini::writeString(file, "Header", key,
                               value ? std::optional<std::string_view>(*value) : std::nullopt);
  }
  return S_OK;
}

HRESULT CSettingModuleInfo::SetMyName(const wchar_t* name) { return store(myName_, name); }
HRESULT CSettingModuleInfo::GetMyName(const wchar_t** name) { return give(myName_, name); }
HRESULT CSettingModuleInfo::SetClientName(const wchar_t* name) { return store(clientName_, name); }
HRESULT CSettingModuleInfo::GetClientName(const wchar_t** name) { return give(clientName_, name); }

}  // namespace qel::brevik
